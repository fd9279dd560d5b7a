// The quiescence search settles the tactics left at the main search's
// horizon: the static evaluation is a lower bound for the side to move (stand
// pat) and only captures, queen promotions, quiet checks on the first two
// levels and, in check, every evasion are searched. The non-PV kind also
// drops captures that cannot reach alpha, losing captures and checks that
// cannot matter. Depth falls by 2 per ply and the ply limit ends recursion,
// so there is no abort test: a running subtree is short and finishes.
#pragma once

#include "board/types.h"
#include "search/params.h"

namespace zelvatra {

class Board;
struct PlyFrame;

// frame is this ply's frame of the calling thread; frame - 1 must exist.
// depth <= 0; a non-PV call has beta = alpha + 1. Fail-soft.
Value quiescence(Board& board, PlyFrame* frame, Value alpha, Value beta, Depth depth, int ply, NodeKind kind);

// Whether a quiet check may still be worth searching. When it answers false it
// may raise best_value to what the newly attacked pieces could still bring.
bool check_may_be_strong(const Board& board, Move move, Value futility_base, Value beta, Value& best_value);

}  // namespace zelvatra
