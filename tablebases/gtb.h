// The Gaviota probing library, under the names the engine gives its
// operations. The engine reaches the library only through a GtbComponent, a
// table of these entry points, so that a test can put a fake in its place;
// the library's own header stays in gtb.cpp.
//
// The library is not safe to probe from several threads at once: probes of
// different tables at the same moment get each other's answers. Every entry
// point of the real component therefore takes one lock, probes and the
// start-up and shutdown calls alike.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zelvatra {

// A list of directory texts ended by a null entry, owned by the library.
using GtbPaths = const char**;

// Result codes of the probes; the adapter presets GtbUnknown.
constexpr unsigned GtbDraw = 0;
constexpr unsigned GtbWhiteMates = 1;
constexpr unsigned GtbBlackMates = 2;
constexpr unsigned GtbForbidden = 3;
constexpr unsigned GtbUnknown = 7;

// Castling bits in the library's coding.
constexpr unsigned GtbWhiteShort = 8;
constexpr unsigned GtbWhiteLong = 4;
constexpr unsigned GtbBlackShort = 2;
constexpr unsigned GtbBlackLong = 1;

constexpr unsigned GtbNoSquare = 64;

// The library's header bounds a path at this length (tb_MAXPATHLEN). It
// builds a table's full name (folder, separator, a file name of up to 13
// characters such as "kqrkr.gtb.cp4") in a fixed stack buffer, which a
// longer folder overflows.
constexpr size_t GtbMaxPathLength = 1024;
constexpr size_t GtbLongestFileName = 13;

// The library reads a compressed block into a buffer of this size, and its
// decoders write at most this much.
constexpr size_t GtbMaxBlockBytes = 65536;

// The probes: side to move (0 white), en-passant square, castling bits, each
// colour's piece squares and types (ended by square 64 and type 0); the
// result code and, for the distance-to-mate flavours, the plies to mate.
using GtbDtmProbe = bool (*)(unsigned side, unsigned ep_square, unsigned castles, const unsigned* white_squares,
                             const unsigned* black_squares, const unsigned char* white_types,
                             const unsigned char* black_types, unsigned* result, unsigned* plies);
using GtbWdlProbe = bool (*)(unsigned side, unsigned ep_square, unsigned castles, const unsigned* white_squares,
                             const unsigned* black_squares, const unsigned char* white_types,
                             const unsigned char* black_types, unsigned* result);

struct GtbComponent {
    GtbPaths (*gtb_paths_new)();
    // The text is copied; the updated list is returned.
    GtbPaths (*gtb_paths_add)(GtbPaths list, const char* directory);
    // Releases the list (once only); returns an empty handle.
    GtbPaths (*gtb_paths_free)(GtbPaths list);
    // The library keeps pointers into the list: free it only after gtb_stop.
    void (*gtb_start)(int verbosity, int scheme, GtbPaths list);
    bool (*gtb_cache_start)(int32_t bytes, int wdl_share);
    void (*gtb_stats_reset)();
    void (*gtb_cache_stop)();
    // Once per gtb_start: a second call ends the process.
    void (*gtb_stop)();
    GtbDtmProbe gtb_probe_dtm_hard;
    GtbDtmProbe gtb_probe_dtm_soft;
    GtbWdlProbe gtb_probe_wdl_hard;
    GtbWdlProbe gtb_probe_wdl_soft;
    // Whether size bytes of a block's compressed data of scheme 2 (LZF), 3
    // (zlib) or 4 (LZMA) decompress, through the library's own decoder, to
    // exactly values bytes (at most GtbMaxBlockBytes): the check of a file
    // before the library is given it. Safe on any thread, beside probes.
    bool (*gtb_block_decodes)(int scheme, const unsigned char* data, size_t size, size_t values);
};

// The component in use: the library, unless a test installed a fake.
const GtbComponent& gtb_component();

// Whether that is the library itself, not a test's fake.
bool gtb_component_is_library();

// Installs a fake (it must outlive its use); nullptr puts the library back.
// Only between searches.
void use_gtb_component(const GtbComponent* fake);

}  // namespace zelvatra
