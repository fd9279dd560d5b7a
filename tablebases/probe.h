// The search's door to the endgame tablebases: the position in the library's
// terms, one of its four probes, the answer as a search value.
#pragma once

#include "board/types.h"

namespace zelvatra {

class Board;

// The value of the position from the side to move's view: a draw, a mate
// counted from the root when exact, a known win or loss otherwise, or
// NoneValue when there is no result. hard allows reading the files, not
// only what is cached. Every successful probe counts in the board's tb_hits.
// Safe from every search thread at once.
Value probe_tablebases(Board& board, int ply, bool hard, bool exact);

}  // namespace zelvatra
