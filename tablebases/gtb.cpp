#include "tablebases/gtb.h"

#include <gtb-probe.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/cpu.h"

// The library's block decoders, which its probes call: exported by Debian's
// build and compiled into the static ones, but declared only in its own
// sources (compression/wrap.h). None keeps state between calls, so they
// need not take the probe lock.
extern "C" {
int lzf_decode(const unsigned char* in, size_t in_len, unsigned char* out, size_t* out_len, size_t out_max);
int zlib_decode(const unsigned char* in, size_t in_len, unsigned char* out, size_t* out_len, size_t out_max);
int lzma_decode(const unsigned char* in, size_t in_len, unsigned char* out, size_t* out_len, size_t out_max);
}

namespace zelvatra {

namespace {

// One lock for every call into the library (see the header). A probe holds
// it for well under a microsecond, so waiting threads spin for a while
// before they yield: a sleeping mutex lost three quarters of the probe rate
// of 8 threads at once.
class ProbeLock {
public:
    void lock() {
        for (int attempt = 0;; ++attempt) {
            if (!locked_.exchange(true, std::memory_order_acquire)) return;
            for (int spin = 0; spin < SpinsBeforeYield && locked_.load(std::memory_order_relaxed); ++spin)
                platform::cpu_relax();
            if (locked_.load(std::memory_order_relaxed)) std::this_thread::yield();
        }
    }
    void unlock() { locked_.store(false, std::memory_order_release); }

private:
    static constexpr int SpinsBeforeYield = 256;
    // Records no owner, so the lock is not recursive: a thread that locks again while holding it
    // spins forever. A locked wrapper must therefore not call another one.
    std::atomic<bool> locked_{false};
};

ProbeLock LibraryLock;

using Guard = std::lock_guard<ProbeLock>;

GtbPaths gtb_paths_new() { return tbpaths_init(); }

GtbPaths gtb_paths_add(GtbPaths list, const char* directory) { return tbpaths_add(list, directory); }

GtbPaths gtb_paths_free(GtbPaths list) { return tbpaths_done(list); }

void gtb_start(int verbosity, int scheme, GtbPaths list) {
    Guard guard(LibraryLock);
    tb_init(verbosity, scheme, list);
}

bool gtb_cache_start(int32_t bytes, int wdl_share) {
    Guard guard(LibraryLock);
    // The size must not be negative, since the conversion to size_t would turn it into an enormous
    // request.
    return tbcache_init(size_t(bytes), wdl_share) != 0;
}

void gtb_stats_reset() {
    Guard guard(LibraryLock);
    tbstats_reset();
}

void gtb_cache_stop() {
    Guard guard(LibraryLock);
    tbcache_done();
}

void gtb_stop() {
    Guard guard(LibraryLock);
    tb_done();
}

bool gtb_probe_dtm_hard(unsigned side, unsigned ep_square, unsigned castles, const unsigned* white_squares,
                        const unsigned* black_squares, const unsigned char* white_types,
                        const unsigned char* black_types, unsigned* result, unsigned* plies) {
    Guard guard(LibraryLock);
    return tb_probe_hard(side, ep_square, castles, white_squares, black_squares, white_types, black_types, result,
                         plies) != 0;
}

bool gtb_probe_dtm_soft(unsigned side, unsigned ep_square, unsigned castles, const unsigned* white_squares,
                        const unsigned* black_squares, const unsigned char* white_types,
                        const unsigned char* black_types, unsigned* result, unsigned* plies) {
    Guard guard(LibraryLock);
    return tb_probe_soft(side, ep_square, castles, white_squares, black_squares, white_types, black_types, result,
                         plies) != 0;
}

bool gtb_probe_wdl_hard(unsigned side, unsigned ep_square, unsigned castles, const unsigned* white_squares,
                        const unsigned* black_squares, const unsigned char* white_types,
                        const unsigned char* black_types, unsigned* result) {
    Guard guard(LibraryLock);
    return tb_probe_WDL_hard(side, ep_square, castles, white_squares, black_squares, white_types, black_types,
                             result) != 0;
}

bool gtb_probe_wdl_soft(unsigned side, unsigned ep_square, unsigned castles, const unsigned* white_squares,
                        const unsigned* black_squares, const unsigned char* white_types,
                        const unsigned char* black_types, unsigned* result) {
    Guard guard(LibraryLock);
    return tb_probe_WDL_soft(side, ep_square, castles, white_squares, black_squares, white_types, black_types,
                             result) != 0;
}

bool gtb_block_decodes(int scheme, const unsigned char* data, size_t size, size_t values) {
    using Decoder = int (*)(const unsigned char*, size_t, unsigned char*, size_t*, size_t);
    Decoder decoder = scheme == 2 ? lzf_decode : scheme == 3 ? zlib_decode : scheme == 4 ? lzma_decode : nullptr;
    if (!decoder || values == 0 || values > GtbMaxBlockBytes) return false;
    std::vector<unsigned char> out(GtbMaxBlockBytes);
    size_t written = 0;
    // The library gives LZMA the exact length it wants, the others all the room.
    const bool decoded = decoder(data, size, out.data(), &written, scheme == 4 ? values : GtbMaxBlockBytes) != 0;
    return decoded && written == values;
}

const GtbComponent Library = {
    gtb_paths_new,      gtb_paths_add,      gtb_paths_free,     gtb_start,
    gtb_cache_start,    gtb_stats_reset,    gtb_cache_stop,     gtb_stop,
    gtb_probe_dtm_hard, gtb_probe_dtm_soft, gtb_probe_wdl_hard, gtb_probe_wdl_soft,
    gtb_block_decodes,
};

// Read by every probing thread; changed only between searches.
std::atomic<const GtbComponent*> Active{&Library};

// The library's codes are the engine's: a mismatch would be a wrong answer.
static_assert(GtbDraw == tb_DRAW && GtbWhiteMates == tb_WMATE && GtbBlackMates == tb_BMATE &&
              GtbForbidden == tb_FORBID && GtbUnknown == tb_UNKNOWN);
static_assert(GtbWhiteShort == tb_WOO && GtbWhiteLong == tb_WOOO && GtbBlackShort == tb_BOO &&
              GtbBlackLong == tb_BOOO && GtbNoSquare == tb_NOSQUARE);
static_assert(GtbMaxPathLength == tb_MAXPATHLEN);

}  // namespace

// Relaxed order is enough because the pointer does not change while searches run. A caller keeps
// the table it was given for as long as it holds the reference.
const GtbComponent& gtb_component() { return *Active.load(std::memory_order_relaxed); }

bool gtb_component_is_library() { return &gtb_component() == &Library; }

void use_gtb_component(const GtbComponent* fake) { Active.store(fake ? fake : &Library, std::memory_order_relaxed); }

}  // namespace zelvatra
