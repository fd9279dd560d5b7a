// Per-ply search state. Each search thread owns an array of FrameCount frames
// along its current path: frame 0 belongs to the root, the node at ply p
// works in frame p and reads frame p - 1 for the move that led to it. Killers
// and the mate killer of a ply survive between sibling nodes at that ply.
#pragma once

#include "board/types.h"

namespace zelvatra {

struct SplitNode;

// Every field starts at zero, also in frames that are never explicitly
// cleared (the split nodes' stacks beyond the frames copied in): a node
// relies on excluded, no_null and reduction being 0 unless an ancestor set them.
struct PlyFrame {
    Move move = NoMove;         // being searched from this node; NullMove during a null-move search
    Move mate_killer = NoMove;  // a move that mated one ply later from this node
    Move excluded = NoMove;     // left out during a singular test
    Move best = NoMove;         // best move so far, 0 until a move raises alpha
    Move killer1 = NoMove;      // the two latest quiet cut-off moves at this ply, newest first
    Move killer2 = NoMove;
    Depth reduction = 0;        // half-plies by which the move now searched was reduced
    Value static_eval = 0;      // NoneValue when in check
    Value eval_margin = 0;      // NoneValue when in check
    bool no_null = false;
    SplitNode* split_node = nullptr;
};

}  // namespace zelvatra
