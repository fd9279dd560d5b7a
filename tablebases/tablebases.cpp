#include "tablebases/tablebases.h"

namespace zelvatra {

// No probing component is linked yet, so there is nothing to configure.
void configure_tablebases() {}

}  // namespace zelvatra
