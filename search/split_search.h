// The split-point search (young-brothers-wait splitting) on the thread pool.
//
// A thread that has searched at least one move of a deep enough node, and
// finds idle threads, turns the node into a SplitNode: the booked assistants
// and the master itself then take the node's remaining moves one at a time
// from the master's MoveSelector, each on its own copy of the board, and
// report their values back under the node's lock. The master, once out of
// moves, waits until every assistant has left, helping meanwhile only at
// nodes that its own assistants split below it. The records (SplitNode,
// SearchThread) and the idle loop belong to the pool (search/threads.h).
#pragma once

#include "board/types.h"
#include "search/params.h"

namespace zelvatra {

class Board;
class MoveSelector;
struct PlyFrame;
struct SplitNode;

// Some thread below active_threads is free to help master. No lock taken.
bool free_thread_exists(int master);
// The booking rule: t is idle, is not master, and either has no open split
// node, or only two threads search, or master helps at t's latest split node
// (so a waiting master helps only those who help it).
bool thread_is_free(int thread, int master);

// A cut-off was found at the thread's current split node or any above it.
bool must_stop(int thread);

// The split conditions the main search tests after each move, before the
// next is fetched: depth, more than one thread, best value below beta, a free
// thread, no abort, no cut-off above, iteration at most 99.
bool split_allowed(int thread, Depth depth, Value best_value, Value beta);

// Splits the node of board's thread: books free threads, searches the node's
// remaining moves together with them and waits until all have left. On
// return alpha and best_value hold the node's results and the board's nodes
// and tb_hits include the assistants' work. Does nothing when, under the pool
// lock, no thread is free any more or the master has 8 open split nodes.
void try_split(Board& board, PlyFrame* frame, int ply, Value& alpha, Value beta, Value& best_value, Depth depth,
               Move threat_move, bool mate_threat, int move_count, MoveSelector& selector, bool pv_node);

// The move loop every thread runs at a split node; search_split_moves by
// default. Tests install a simpler loop; null restores the default.
using SplitMovesFunction = Value (*)(Board& board, PlyFrame* frame, Value alpha, Value beta, Depth depth, int ply,
                                     NodeKind kind);
void set_split_moves_function(SplitMovesFunction f);

// Thread t's share of the work at its current split node, on its own board.
// waiting is the node the thread masters and waits at, if any. Returns the
// node's master, read before the thread leaves the node. Called by the idle
// loop.
int search_at_split_node(int thread, const SplitNode* waiting);

}  // namespace zelvatra
