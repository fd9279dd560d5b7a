// Compiled with Fathom's renames (FATHOM_RENAMES), so tb_init here is the
// linked Fathom's, not Gaviota's.
#include "tablebases/syzygy_library.h"

namespace zelvatra {

bool find_fathom_entries(FathomEntries& f) {
    f.init = &tb_init;
    f.probe_wdl = &tb_probe_wdl_impl;
    f.probe_root_dtz = &tb_probe_root_dtz;
    f.probe_root_wdl = &tb_probe_root_wdl;
    f.largest = &TB_LARGEST;
    return true;
}

}  // namespace zelvatra
