#include "tablebases/probe.h"

namespace zelvatra {

Value probe_tablebases(Board&, int, bool, bool) { return NoneValue; }

}  // namespace zelvatra
