// The "go" command: its tokens gathered into SearchLimits, handed with the
// command board to the root search.
#pragma once

#include <cstdint>
#include <istream>

#include "board/types.h"

namespace zelvatra {

class Board;

// Room for 255 moves and the end marker.
constexpr int MaxSearchMoves = 255;

// Every field starts at zero or false; "go" fills what it names.
struct SearchLimits {
    int32_t clock_ms[2] = {0, 0};      // white's, black's remaining time
    int32_t increment_ms[2] = {0, 0};  // white's, black's increment per move
    int32_t moves_to_go = 0;           // 0: no time control given
    int32_t depth_limit = 0;           // plies; 0: none
    int32_t node_limit = 0;            // 0: none
    int32_t move_time = 0;             // ms; 0: none
    bool infinite = false;
    bool ponder = false;
    // Ends at the first NoMove entry; empty means every legal move.
    Move search_moves[MaxSearchMoves + 1] = {};
};

// Reads the rest of a "go" line. A malformed number ends the reading with
// what was read before it; unknown tokens are skipped.
SearchLimits parse_go(const Board& board, std::istream& tokens);

// Runs "go": false when "quit" arrived during the search.
bool run_go(Board& board, std::istream& tokens);

}  // namespace zelvatra
