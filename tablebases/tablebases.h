// Tablebase configuration: turns the tablebase options into start, restart or
// stop of the probing component. Called at start-up and after every valued
// "setoption"; it does nothing while the settings are unchanged.
#pragma once

namespace zelvatra {

void configure_tablebases();

}  // namespace zelvatra
