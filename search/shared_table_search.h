// The shared-table parallel search: beside thread 0, every helper thread runs
// an iterative deepening of its own from the root, on its own board, search
// stack, root list and history table, and meets the others only in the
// transposition table and the search signals. Helpers skip some depths by a
// pattern of their thread number, so that they do not all search the same
// tree in step: what one helper stores, the others and thread 0 find in the
// table at a later depth.
//
// Thread 0 keeps everything a search does besides: the book, the root
// filters (searchmoves, the tablebases), the clock and input, MultiPV, every
// line of output and the move played. Helpers print nothing and never poll;
// the abort flag stops them. A helper's root list is thread 0's, filtered
// moves only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zelvatra {

class Board;
class RootList;

// Hands every active helper the root position and root moves and wakes it,
// when the shared-table mode searches on more than one thread; otherwise
// nothing. Thread 0, once the table and its history are ready for the search.
void start_root_helpers(const Board& board, const RootList& list);

// Tells the helpers started by start_root_helpers to stop, by the abort
// flag, and returns at once: the answer does not wait for a helper that the
// system has not given a processor yet. The flag stays set until every
// helper is idle again (wait_for_root_helpers). Thread 0; nothing when no
// helper was started.
void release_root_helpers();

// Waits until every helper released by release_root_helpers is idle again
// (asleep, or on its way to its event). Thread 0, before anything helpers
// use changes: the next search, the tables, the options, the shutdown.
// Nothing when all are idle already.
void wait_for_root_helpers();

// The node visits of the shared-table helpers in this search, as last
// published; 0 in the split mode, whose assistants' work reaches thread 0's
// board.
uint64_t root_helper_nodes();

// The helpers' tablebase hits in this search, as of their last iterations;
// 0 in the split mode, as for the nodes.
uint64_t root_helper_tb_hits();

// Gives helpers 1 to count - 1 their records (kept ones keep theirs) and
// frees the others. Between searches only (resize_threads).
void ensure_root_helpers(int count);
// The memory one helper's record takes.
size_t root_helper_bytes();

// A helper's whole search from the root; returns once the abort flag is
// set or it has run out of iterations. Run by the idle loop.
void search_from_root(int thread);

}  // namespace zelvatra
