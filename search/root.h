// The root search: what "go" and the benchmark run. It answers from the book
// when it can; otherwise it prepares the search (table, options, weights,
// threads, time budget, poll interval, log), scores every root move with a
// quiescence search, runs iterative deepening with aspiration windows and
// MultiPV, decides between iterations whether to stop, and prints the "info"
// lines and the one "bestmove" line. Thread 0 only.
#pragma once

#include <cstdint>
#include <string>

#include "board/types.h"

namespace zelvatra {

class Board;
struct SearchLimits;

// Room for 101 variation moves and the ending NoMove.
constexpr int MaxPvLength = 101;

struct RootEntry {
    uint64_t nodes = 0;         // below this move, summed over the search's iterations
    Value score = -InfiniteValue;  // from its last search; -InfiniteValue after failing low outside MultiPV
    int32_t order_score = 0;    // move-ordering rank before each pass: -1 first, -2 second, ...
    Move pv[MaxPvLength + 1] = {};  // starts with the move itself, ends with NoMove

    Move move() const { return pv[0]; }
};

// The root moves, kept sorted by descending (score, order_score). The sorts
// are stable insertion sorts: the list is short and nearly sorted, and equal
// keys must keep their order for the node counts to be reproducible.
class RootList {
public:
    void clear() { count_ = 0; }
    void add(Move m, Value score);
    int size() const { return count_; }
    bool empty() const { return count_ == 0; }
    RootEntry& operator[](int i) { return entries_[i]; }
    const RootEntry& operator[](int i) const { return entries_[i]; }
    // Entry index of a move, or -1.
    int find(Move m) const;
    // Becomes a copy of other's entries in use (a whole copy moves every slot).
    void copy_entries(const RootList& other);
    // Drops every entry whose move is not among moves[0, count), keeping the order.
    void keep_only(const Move* moves, int count);

    void sort() { sort_prefix(count_); }
    // Sorts the first k entries only.
    void sort_prefix(int k);

private:
    RootEntry entries_[MaxMoves];
    int count_ = 0;
};

// Runs one "go" on the board; false when "quit" arrived during the search.
bool run_search(Board& board, const SearchLimits& limits);

// Sizes the thread pool from "Threads" and the table from "Hash" (nothing
// happens when those sizes are in use) and clears the table when "Clear
// Hash" was pressed, releasing the button. A "Hash" that cannot be had is
// answered by an "info string" and set back to the size in use. Run when
// the command loop starts, after every "setoption" and by the benchmark
// before its clock, so that no search's clock pays for it; a search runs it
// too.
void apply_table_options();

// Both moves may be NoMove (no legal move at the root).
struct BestMoves {
    Move best = NoMove;
    Move ponder = NoMove;
};

// search_moves ends at its first NoMove; empty means every legal move.
BestMoves iterative_deepening(Board& board, const Move* search_moves);

// One pass (with its fail-high and fail-low re-searches) over the root moves
// at depth half-plies within the window (alpha, beta). Widenings after a fail
// high or low stay inside this call: an iteration that does not recompute the
// window starts again from the last computed one. Returns the final alpha.
Value search_root(Board& board, Value alpha, Value beta, Depth depth, RootList& list);

// "info depth ..." for one root entry; line_index counts from 0.
std::string info_line(const RootEntry& entry, const Board& board, Value alpha, Value beta, int line_index);

// "cp " or "mate " followed by a number.
std::string score_text(Value v);

// Nodes per second over elapsed milliseconds; 0 when less than 1 ms elapsed.
uint64_t nodes_per_second(uint64_t nodes, int32_t elapsed);

// Builds the root list: every legal move (only those of search_moves when
// that list is not empty), scored by a full-window quiescence search, sorted.
// Returns how many of the moves lead to a position whose value is exact
// without a search: found in the tablebases, or drawn by rule.
int build_root_list(Board& board, const Move* search_moves, RootList& list);

// Writes entry's principal variation from the table, starting with its move.
void extract_pv(Board& board, RootEntry& entry);
// Puts the variation back into the table where the table lost or changed it.
void insert_pv(Board& board, const RootEntry& entry);

}  // namespace zelvatra
