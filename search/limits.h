// What one search may use: the "go" command's clock, depth, node and time
// limits and its list of root moves.
#pragma once

#include <cstdint>

#include "board/types.h"

namespace zelvatra {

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
    int32_t mate = 0;                  // moves: stop once a mate this short is found; 0: none
    bool infinite = false;
    bool ponder = false;
    // Ends at the first NoMove entry; empty means every legal move.
    Move search_moves[MaxSearchMoves + 1] = {};
};

}  // namespace zelvatra
