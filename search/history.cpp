/*
 * Scores quiet moves by piece and destination, moving an entry up or down by the depth squared.
 * When an entry reaches either limit the whole table is halved, which keeps the proportions
 * between moves. Gains follow another rule: they jump up at once and sink by one.
 */
#include "search/history.h"

#include "board/position.h"
#include "search/frame.h"

namespace zelvatra {

namespace detail {
HistoryTable the_history_table;
thread_local HistoryTable* own_history_table = nullptr;
}

void HistoryTable::clear() {
    for (int p = 0; p < 16; ++p)
        for (int s = 0; s < 64; ++s) {
            history_value[p][s].store(0, std::memory_order_relaxed);
            history_gain[p][s].store(0, std::memory_order_relaxed);
        }
}

void HistoryTable::halve_values() {
    for (auto& row : history_value)
        for (auto& entry : row) entry.store(entry.load(std::memory_order_relaxed) / 2, std::memory_order_relaxed);
}

void HistoryTable::record_success(Piece piece, Square to, Depth depth) {
    std::atomic<int>& entry = history_value[piece][to];
    const int v = entry.load(std::memory_order_relaxed) + depth * depth;
    entry.store(v, std::memory_order_relaxed);
    // At depth 10 an entry of 99950 becomes 100050, and the halving leaves it at 50025.
    if (v >= HistoryMax) halve_values();
}

void HistoryTable::record_failure(Piece piece, Square to, Depth depth) {
    std::atomic<int>& entry = history_value[piece][to];
    const int v = entry.load(std::memory_order_relaxed) - depth * depth;
    entry.store(v, std::memory_order_relaxed);
    if (v <= -HistoryMax) halve_values();
}

void HistoryTable::update_gain(Piece piece, Square to, Value gain) {
    std::atomic<int>& entry = history_gain[piece][to];
    const int old = entry.load(std::memory_order_relaxed);
    // Against an old gain of 25, a new 40 is stored as 40, while a new 10 lowers it to 24.
    entry.store(gain >= old ? gain : old - 1, std::memory_order_relaxed);
}

void record_eval_gain(HistoryTable& history, const Board& board, const PlyFrame& previous, Value static_eval) {
    const Move m = previous.move;
    if (m == NoMove || m == NullMove || previous.static_eval == NoneValue || static_eval == NoneValue) return;
    if (board.captured() != NoPieceType || is_special(m)) return;
    const Square to = move_to(m);
    // The move is already made, so its piece stands on the destination. Evaluations of 20 before
    // and -50 now give a gain of 30.
    history.update_gain(board.piece_on(to), to, -(previous.static_eval + static_eval));
}

}  // namespace zelvatra
