// The history table: which quiet moves, by moving piece and destination, have
// produced cut-offs lately, and how much such a move tends to raise the static
// evaluation. It scores quiet moves for the move ordering and feeds the
// futility margins. One table is shared by thread 0 and the split-point
// assistants without a lock: each entry is a relaxed atomic and an update
// racing with another may be lost, which costs nothing worse than a slightly
// different move order. A shared-table helper, which searches a tree of its
// own, keeps a table of its own (it is written at almost every node, and
// threads writing one table stall each other's caches).
#pragma once

#include <atomic>

#include "board/types.h"

namespace zelvatra {

constexpr int HistoryMax = 100000;

class HistoryTable {
public:
    HistoryTable() { clear(); }
    HistoryTable(const HistoryTable&) = delete;
    HistoryTable& operator=(const HistoryTable&) = delete;

    void clear();

    // depth in half-plies; the counter moves by depth squared.
    void record_success(Piece piece, Square to, Depth depth);
    void record_failure(Piece piece, Square to, Depth depth);
    void update_gain(Piece piece, Square to, Value gain);

    int value(Piece piece, Square to) const { return history_value[piece][to].load(std::memory_order_relaxed); }
    int gain(Piece piece, Square to) const { return history_gain[piece][to].load(std::memory_order_relaxed); }

private:
    void halve_values();

    std::atomic<int> history_value[16][64];
    std::atomic<int> history_gain[16][64];
};

namespace detail {
extern HistoryTable the_history_table;
extern thread_local HistoryTable* own_history_table;
}

// The calling thread's table: the shared one, unless the thread searches
// with one of its own (use_own_history_table).
inline HistoryTable& history_table() {
    HistoryTable* own = detail::own_history_table;
    return own ? *own : detail::the_history_table;
}

// From now on the calling thread uses table; null: the shared one again.
inline void use_own_history_table(HistoryTable* table) { detail::own_history_table = table; }

class Board;
struct PlyFrame;

// Learns how much the quiet move that led to this node changed the static
// evaluation (both evaluations are from their own side's view, hence the sum).
void record_eval_gain(HistoryTable& history, const Board& board, const PlyFrame& previous, Value static_eval);

}  // namespace zelvatra
