// The Syzygy probing library's entry points, found one way per system (CMake
// picks the source). Debian's Gaviota library exports a "tb_init" too, so the
// two cannot simply be linked together under their own names:
// - Linux opens Debian's libfathom on its own (RTLD_LOCAL), where its names
//   stay apart. Its tb_free calls "tb_init" through the global names and so
//   reaches Gaviota's: it is never called; tb_init itself releases what a
//   previous start opened.
// - The static builds (Windows, 64-bit ARM) link Fathom's own source, built
//   with its entry points renamed.
#pragma once

#include <tbprobe.h>

namespace zelvatra {

struct FathomEntries {
    decltype(&tb_init) init = nullptr;
    decltype(&tb_probe_wdl_impl) probe_wdl = nullptr;
    decltype(&tb_probe_root_dtz) probe_root_dtz = nullptr;
    decltype(&tb_probe_root_wdl) probe_root_wdl = nullptr;
    const unsigned* largest = nullptr;
};

// False when the library is not there.
bool find_fathom_entries(FathomEntries& entries);

}  // namespace zelvatra
