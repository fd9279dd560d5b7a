// The "go" command: its tokens gathered into SearchLimits, handed with the
// command board to the root search.
#pragma once

#include <istream>

#include "search/limits.h"

namespace zelvatra {

class Board;

// Reads the rest of a "go" line. A malformed number ends the reading with
// what was read before it; unknown tokens are skipped.
SearchLimits parse_go(const Board& board, std::istream& tokens);

// Runs "go": false when "quit" arrived during the search.
bool run_go(Board& board, std::istream& tokens);

}  // namespace zelvatra
