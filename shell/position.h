// The "position" command: sets up the command board from the start position
// or a FEN text and plays the game's moves on it.
#pragma once

#include <istream>

namespace zelvatra {

class Board;

// Executes the rest of a "position" line. Prints nothing of its own (a bad
// FEN is reported by the FEN reader). Playing stops at the first token that
// is not a legal move of the position reached; the moves before it stay.
void run_position(Board& board, std::istream& tokens);

}  // namespace zelvatra
