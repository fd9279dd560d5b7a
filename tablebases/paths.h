// Folder lists of the tablebase options.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace zelvatra {

// Between the folders of a "SyzygyPath" list, as the system's PATH has it.
using platform::PathListSeparator;

// The folders of a list: split at every separator, each trimmed of blanks,
// tabs and line ends, empty pieces dropped.
std::vector<std::string> split_path_list(const std::string& text, char separator = PathListSeparator);

}  // namespace zelvatra
