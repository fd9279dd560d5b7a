# The tablebase components of the static builds (Windows, 64-bit ARM),
# cross-compiled from their upstream sources. tools/debian_source.sh fetches
# each with Debian's own client (checked against the checksum its .dsc
# lists) into this build directory; none of their code is in our tree.
enable_language(C)

function(fetch_debian_source package result)
  execute_process(
    COMMAND ${CMAKE_SOURCE_DIR}/tools/debian_source.sh ${package} ${CMAKE_BINARY_DIR}/debian-sources
    OUTPUT_VARIABLE folder OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
  if(failed OR NOT IS_DIRECTORY "${folder}")
    message(FATAL_ERROR "Could not fetch the source of Debian's ${package}")
  endif()
  set(${result} ${folder} PARENT_SCOPE)
endfunction()

# zlib, which Gaviota's zlib scheme calls: Debian's libz-mingw-w64-dev for
# Windows; elsewhere compiled from Debian's source (its compression and
# decompression only), so that no foreign-architecture package is needed.
if(WIN32)
  find_library(STATIC_ZLIB NAMES libz.a z REQUIRED)
else()
  fetch_debian_source(zlib ZLIB_SOURCE)
  set(ZL ${ZLIB_SOURCE})
  add_library(static_zlib STATIC
    ${ZL}/adler32.c ${ZL}/compress.c ${ZL}/crc32.c ${ZL}/deflate.c ${ZL}/infback.c ${ZL}/inffast.c
    ${ZL}/inflate.c ${ZL}/inftrees.c ${ZL}/trees.c ${ZL}/uncompr.c ${ZL}/zutil.c)
  target_include_directories(static_zlib PUBLIC ${ZL})
  target_compile_options(static_zlib PRIVATE -w)
  set(STATIC_ZLIB static_zlib)
endif()

# Gaviota: the probing code, its own compressors except zlib.
fetch_debian_source(gaviotatb GAVIOTATB_SOURCE)
set(GTB ${GAVIOTATB_SOURCE})
add_library(gaviotatb STATIC
  ${GTB}/gtb-probe.c ${GTB}/gtb-dec.c ${GTB}/gtb-att.c ${GTB}/sysport/sysport.c ${GTB}/compression/wrap.c
  ${GTB}/compression/huffman/hzip.c ${GTB}/compression/liblzf/lzf_c.c ${GTB}/compression/liblzf/lzf_d.c
  ${GTB}/compression/lzma/LzmaEnc.c ${GTB}/compression/lzma/LzmaDec.c ${GTB}/compression/lzma/Alloc.c
  ${GTB}/compression/lzma/LzFind.c ${GTB}/compression/lzma/Lzma86Enc.c ${GTB}/compression/lzma/Lzma86Dec.c
  ${GTB}/compression/lzma/Bra86.c)
target_include_directories(gaviotatb PRIVATE ${GTB}/sysport ${GTB}/compression ${GTB}/compression/liblzf
  ${GTB}/compression/lzma ${GTB}/compression/huffman)
# MINGW selects its Windows code; its LZF code spells the 64-bit type the
# Microsoft way.
if(WIN32)
  target_compile_definitions(gaviotatb PRIVATE MINGW _int64=__int64)
endif()
target_compile_options(gaviotatb PRIVATE -w)
target_link_libraries(gaviotatb PUBLIC ${STATIC_ZLIB})
set(GAVIOTATB_INCLUDE_DIR ${GTB})
set(GAVIOTATB_LIBRARY gaviotatb)

# Fathom (Syzygy tables): a static library with its header, ready for the
# Syzygy adapter to link. Gaviota defines a tb_init of its own, so Fathom's
# entry points are renamed; the adapter's source compiles with the same
# definitions (FATHOM_RENAMES) and so calls Fathom's under its usual names.
fetch_debian_source(fathom FATHOM_SOURCE)
set(FATHOM_RENAMES tb_init=fathom_tb_init tb_free=fathom_tb_free)
add_library(fathom STATIC ${FATHOM_SOURCE}/src/tbprobe.c)
target_include_directories(fathom PUBLIC ${FATHOM_SOURCE}/src)
target_compile_definitions(fathom PRIVATE ${FATHOM_RENAMES})
target_compile_options(fathom PRIVATE -w)
set(FATHOM_INCLUDE_DIR ${FATHOM_SOURCE}/src)
