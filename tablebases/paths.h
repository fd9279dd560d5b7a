// Folder lists of the tablebase options.
#pragma once

#include <string>
#include <vector>

namespace zelvatra {

// Between the folders of a "SyzygyPath" list, as the shell's PATH has it.
constexpr char PathListSeparator = ':';

// The folders of a list: split at every separator, each trimmed of blanks,
// tabs and line ends, empty pieces dropped.
std::vector<std::string> split_path_list(const std::string& text, char separator = PathListSeparator);

}  // namespace zelvatra
