/*
 * Resolves Fathom's entry points at run time: it opens the shared library, looks up five symbols
 * by name and reports success only if every one was found.
 */
#include "tablebases/syzygy_library.h"

#include <dlfcn.h>

namespace zelvatra {

bool find_fathom_entries(FathomEntries& f) {
    void* handle = dlopen("libfathom.so.1", RTLD_NOW | RTLD_LOCAL);
    // Tried only when the versioned name does not load; if neither opens, f is left untouched.
    if (!handle) handle = dlopen("libfathom.so", RTLD_NOW | RTLD_LOCAL);
    if (!handle) return false;
    f.init = reinterpret_cast<decltype(f.init)>(dlsym(handle, "tb_init"));
    f.probe_wdl = reinterpret_cast<decltype(f.probe_wdl)>(dlsym(handle, "tb_probe_wdl_impl"));
    f.probe_root_dtz = reinterpret_cast<decltype(f.probe_root_dtz)>(dlsym(handle, "tb_probe_root_dtz"));
    f.probe_root_wdl = reinterpret_cast<decltype(f.probe_root_wdl)>(dlsym(handle, "tb_probe_root_wdl"));
    f.largest = static_cast<const unsigned*>(dlsym(handle, "TB_LARGEST"));
    return f.init && f.probe_wdl && f.probe_root_dtz && f.probe_root_wdl && f.largest;
}

}  // namespace zelvatra
