// The search's door to the endgame tablebases. Until tablebase files are
// configured, every probe finds nothing.
#pragma once

#include "board/types.h"

namespace zelvatra {

class Board;

// The value of the position from the side to move's view: a draw, a mate
// counted from the root when exact, a known win or loss otherwise, or
// NoneValue when there is no result. hard allows reading the files, not
// only what is cached. A found result counts in the board's tb_hits.
Value probe_tablebases(Board& board, int ply, bool hard, bool exact);

}  // namespace zelvatra
