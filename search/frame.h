// Per-ply search state. Each search thread owns an array of FrameCount frames
// along its current path: frame 0 belongs to the root, the node at ply p
// works in frame p and reads frame p - 1 for the move that led to it. Killers
// and the mate killer of a ply survive between sibling nodes at that ply.
#pragma once

#include "board/types.h"

namespace zelvatra {

struct SplitNode;

// Frames start zeroed: the root clears its stack before every search, and the
// split nodes' stacks live in zero-filled storage. A node relies on excluded,
// no_null and reduction being 0 unless an ancestor set them (and that ancestor
// resets them), so stale frames from earlier subtrees are harmless.
struct PlyFrame {
    Move move;         // being searched from this node; NullMove during a null-move search
    Move mate_killer;  // a move that mated one ply later from this node
    Move excluded;     // left out during a singular test
    Move best;         // best move so far, 0 until a move raises alpha
    Move killer1;      // the two latest quiet cut-off moves at this ply, newest first
    Move killer2;
    Depth reduction;   // half-plies by which the move now searched was reduced
    Value static_eval; // NoneValue when in check
    Value eval_margin; // NoneValue when in check
    bool no_null;
    SplitNode* split_node;
};

}  // namespace zelvatra
