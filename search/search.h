// The main search: recursive fail-soft alpha-beta below the root, in a PV
// kind (window wider than one, exact value wanted) and a non-PV kind (null
// window, only the side of beta matters). It carries the pruning, reduction
// and extension rules: mate-distance pruning, table cut-offs, tablebase
// probes, razoring, static and real null moves with verification and threat
// detection, internal iterative deepening, the configured and singular
// extensions, move-count and futility pruning, late-move reductions, and the
// offer of the remaining moves of deep nodes to idle threads.
//
// An abort travels only through the shared flag: every node entered after it
// returns 0 at once, a node already in its move loop runs out quickly, and
// neither stores to the table nor updates the history.
#pragma once

#include "board/types.h"
#include "search/params.h"

namespace zelvatra {

class Board;
struct PlyFrame;

// frame is this ply's frame of the calling thread (frame - 1 and frame + 2
// must exist). Requires -InfiniteValue <= alpha < beta <= InfiniteValue,
// depth >= OnePly, ply >= 1; a non-PV call has beta = alpha + 1.
Value search_node(Board& board, PlyFrame* frame, Value alpha, Value beta, Depth depth, int ply, NodeKind kind);

// The move loop of a split node, run by every thread working at it, its
// master included. frame->split_node is the node; alpha, beta, depth and ply
// are the node's. Returns the thread's best value; the node's shared fields
// carry the combined result.
Value search_split_moves(Board& board, PlyFrame* frame, Value alpha, Value beta, Depth depth, int ply,
                         NodeKind kind);

// search_node, or the quiescence search at depth 0 when depth is below one ply.
Value search_or_quiesce(Board& board, PlyFrame* frame, Value alpha, Value beta, Depth depth, int ply,
                        NodeKind kind);

}  // namespace zelvatra
