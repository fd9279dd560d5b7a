# The Windows build's end-to-end tests: the same scripts as on Linux, run
# under Wine against zelvatra.exe through the input relay (relay.cpp says
# why), plus the benchmark's node count against the Linux build's.
add_executable(relay ${CMAKE_SOURCE_DIR}/tests/windows/relay.cpp)

# The harness starts this launcher as it would the engine. The engine's own
# path goes to the relay in Windows form (Wine's drive Z: is the Linux root).
string(REPLACE "/" "\\\\" ZELVATRA_EXE_WINDOWS "Z:${CMAKE_BINARY_DIR}/zelvatra.exe")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/launch/zelvatra-wine CONTENT [[#!/bin/sh
exec "@CMAKE_SOURCE_DIR@/tools/wine_run.sh" "@CMAKE_BINARY_DIR@/relay.exe" "@ZELVATRA_EXE_WINDOWS@" "$@"
]] @ONLY)
file(COPY ${CMAKE_BINARY_DIR}/launch/zelvatra-wine DESTINATION ${CMAKE_BINARY_DIR}
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(ZELVATRA_E2E_ENGINE ${CMAKE_BINARY_DIR}/zelvatra-wine)
set(ZELVATRA_E2E_ENVIRONMENT ZELVATRA_TEST_SYSTEM=windows)

# The default "GaviotaTbPath" is the gtb folder beside the executable: here
# Debian's tables, so that the benchmark searches with the same tables as
# the Linux build's.
set(DEBIAN_GTB_TABLES /usr/share/gaviotatb/gtb4)
if(IS_DIRECTORY ${DEBIAN_GTB_TABLES})
  file(CREATE_LINK ${DEBIAN_GTB_TABLES} ${CMAKE_BINARY_DIR}/gtb SYMBOLIC)
endif()

set(ZELVATRA_LINUX_ENGINE "" CACHE FILEPATH "The Linux build's engine, whose bench node count the .exe must print")
if(ZELVATRA_LINUX_ENGINE)
  add_test(NAME win_bench_equal COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/cross/same_search.py
           ${ZELVATRA_LINUX_ENGINE} ${ZELVATRA_E2E_ENGINE})
  set_tests_properties(win_bench_equal PROPERTIES LABELS e2e TIMEOUT 300)
endif()
