#include "search/shared_table_search.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "board/position.h"
#include "eval/evaluate.h"
#include "search/frame.h"
#include "search/history.h"
#include "search/params.h"
#include "search/root.h"
#include "search/search.h"
#include "search/signals.h"
#include "search/threads.h"

namespace zelvatra {

namespace {

constexpr int MaxIteration = 100;
constexpr int AspirationIteration = 6;
constexpr Value MinAspirationWidth = 16;

// Depth skipping by thread number: helper k (thread k + 1) searches
// iteration i unless ((i + SkipPhase[k]) / SkipSize[k]) is odd. The first
// helpers skip every other iteration, out of phase with each other, later
// ones longer runs; beyond the table the pattern repeats.
constexpr int SkipPatterns = 20;
constexpr int SkipSize[SkipPatterns] = {1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4};
constexpr int SkipPhase[SkipPatterns] = {0, 1, 0, 1, 2, 3, 0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 6, 7};

bool skips_iteration(int thread, int iteration) {
    const int k = (thread - 1) % SkipPatterns;
    return (iteration + SkipPhase[k]) / SkipSize[k] % 2 != 0;
}

// What one helper searches with: its board, stack and root moves. Filled by
// the helper itself from the search's start (StartPosition), then its alone.
struct RootHelper {
    Board board;
    PlyFrame frames[FrameCount];
    RootList list;
    // Values of the iterations searched, latest last.
    Value values[MaxIteration + 1];
    int value_count;
    // Cleared at the start of every search, as thread 0's is.
    HistoryTable history;
};

// Each helper's state exists from when "Threads" reaches it
// (ensure_root_helpers): a search allocates nothing. Index 0 is unused.
std::vector<std::unique_ptr<RootHelper>> Helpers;

// The root position and moves of the latest search, written by thread 0
// before it hands out the search, read by the helpers while it runs. Each
// helper copies them itself, so that starting many helpers costs thread 0
// one copy, not one per helper.
struct StartPosition {
    Board board;
    RootList list;
};
StartPosition* const Start = new StartPosition;

// Helpers handed a search by the latest start_root_helpers, thread 0 not
// counted, and those told to stop that may not be idle yet. Thread 0 only.
int StartedHelpers = 0;
int ReleasedHelpers = 0;

bool aborted() { return search_signals().abort.get(); }

void publish_tb_hits(int thread, uint64_t hits) {
    thread_pool().threads[thread]->node_count.tb_hits.store(hits, std::memory_order_relaxed);
}

// The entry at index i moves to the front, the others keep their order.
void move_to_front(RootList& list, int i) {
    const RootEntry best = list[i];
    for (int j = i; j > 0; --j) list[j] = list[j - 1];
    list[0] = best;
}

// One pass over the root moves within (alpha, beta), fail-soft: the first
// move with the whole window, the others with a null window (late quiet ones
// reduced first, as thread 0 does) and again with the whole window when they
// beat alpha. A move that raises alpha goes to the front; a fail high ends
// the pass at once.
Value search_root_moves(RootHelper& helper, Value alpha, Value beta, Depth depth) {
    Board& board = helper.board;
    RootList& list = helper.list;
    PlyFrame& root = helper.frames[0];
    PlyFrame* child = &helper.frames[1];
    const CheckContext ctx(board);
    root.best = root.move = NoMove;
    root.eval_margin = NoneValue;
    root.static_eval = NoneValue;
    if (!board.in_check()) root.static_eval = evaluate(board, root.eval_margin);

    Value best_value = -InfiniteValue;
    for (int i = 0; i < list.size(); ++i) {
        const Move m = list[i].move();
        root.move = m;
        const bool gives_check = board.gives_check(m, ctx);
        const bool capture_or_promotion = board.is_capture_or_promotion(m);
        const Extension ext = move_extension(board, m, PV, gives_check, false, false, capture_or_promotion);
        const Depth new_depth = depth + ext.depth;

        UndoRecord record;
        board.make_move(m, record, ctx, gives_check);
        Value v;
        if (i == 0) {
            v = -search_or_quiesce(board, child, -beta, -alpha, new_depth, 1, PV);
        } else {
            bool full_depth = true;
            v = alpha;
            if (depth >= 6 && !ext.dangerous && !capture_or_promotion && !is_castling(m)) {
                const Depth r = reduction(PV, depth, i + 1);
                if (r > 0) {
                    root.reduction = r;
                    v = -search_or_quiesce(board, child, -alpha - 1, -alpha, new_depth - r, 1, NonPV);
                    full_depth = v > alpha;
                }
                root.reduction = 0;
            }
            if (full_depth) {
                v = -search_or_quiesce(board, child, -alpha - 1, -alpha, new_depth, 1, NonPV);
                if (v > alpha && v < beta) v = -search_or_quiesce(board, child, -beta, -alpha, new_depth, 1, PV);
            }
        }
        board.unmake_move(m);
        if (aborted()) return best_value;

        best_value = std::max(best_value, v);
        if (v > alpha) {
            root.best = m;
            list[i].score = v;
            move_to_front(list, i);
            if (v >= beta) return v;
            alpha = v;
        }
    }
    return best_value;
}

// The aspiration width from the last three values, as thread 0 sets it.
Value aspiration_width(const RootHelper& helper) {
    const Value* v = helper.values + helper.value_count;
    const Value width = std::max(std::abs(v[-1] - v[-2]) + std::abs(v[-2] - v[-3]) / 2, MinAspirationWidth);
    return (width + 7) / 2 * 2;
}

Value widened(Value bound, Value width, int repeats, int sign) {
    const int64_t v = int64_t(bound) + sign * int64_t(width) * (int64_t(1) << std::min(repeats, 20));
    return Value(std::clamp<int64_t>(v, -InfiniteValue, InfiniteValue));
}

// One iteration: from iteration 6 on, the pass within an aspiration window
// around the last value, widened on the failing side until the value falls
// inside.
Value search_iteration(RootHelper& helper, int iteration) {
    const Depth depth = OnePly * (iteration - 1);
    Value alpha = -InfiniteValue, beta = InfiniteValue, width = 0;
    const Value last = helper.values[helper.value_count - 1];
    if (iteration >= AspirationIteration && helper.value_count >= 3 && std::abs(last) < KnownWinValue) {
        width = aspiration_width(helper);
        alpha = std::max(last - width, -InfiniteValue);
        beta = std::min(last + width, InfiniteValue);
    }
    for (int fail_lows = 0, fail_highs = 0;;) {
        const Value v = search_root_moves(helper, alpha, beta, depth);
        if (aborted()) return v;
        if (v <= alpha && alpha > -InfiniteValue)
            alpha = widened(alpha, width, fail_lows++, -1);
        else if (v >= beta && beta < InfiniteValue)
            beta = widened(beta, width, fail_highs++, +1);
        else
            return v;
    }
}

}  // namespace

void start_root_helpers(const Board& board, const RootList& list) {
    StartedHelpers = 0;
    const int active = active_threads();
    if (parallel_mode() != ParallelMode::SharedTable || active < 2) return;
    Start->board.copy_for_thread(board, 0);
    Start->list.copy_entries(list);
    // The state hands the helper the start (sequentially consistent).
    open_turns(active - 1);
    ThreadPool& pool = thread_pool();
    for (int t = 1; t < active; ++t) {
        pool.threads[t]->thread_state.store(RootSearch);
        wake_thread(t);
    }
    StartedHelpers = active - 1;
}

void release_root_helpers() {
    if (StartedHelpers == 0) return;
    search_signals().abort.set(true);
    wake_turn_waiters();
    ReleasedHelpers = StartedHelpers;
    StartedHelpers = 0;
}

void wait_for_root_helpers() {
    if (ReleasedHelpers == 0) return;
    const ThreadPool& pool = thread_pool();
    for (int t = 1; t <= ReleasedHelpers; ++t)
        while (pool.threads[t]->thread_state.load() != Idle) std::this_thread::yield();
    ReleasedHelpers = 0;
}

namespace {

// The sum of one count over the helpers. Every count starts the search at
// 0, so a helper that was not started adds nothing.
uint64_t helper_total(std::atomic<uint64_t> NodeCount::*count) {
    if (parallel_mode() != ParallelMode::SharedTable) return 0;
    uint64_t total = 0;
    const ThreadPool& pool = thread_pool();
    const int active = active_threads();
    for (int t = 1; t < active; ++t) total += (pool.threads[t]->node_count.*count).load(std::memory_order_relaxed);
    return total;
}

}  // namespace

uint64_t root_helper_nodes() { return helper_total(&NodeCount::published); }

uint64_t root_helper_tb_hits() { return helper_total(&NodeCount::tb_hits); }

void ensure_root_helpers(int count) {
    Helpers.resize(size_t(std::max(count, 1)));
    for (size_t t = 1; t < Helpers.size(); ++t)
        if (!Helpers[t]) Helpers[t] = std::make_unique<RootHelper>();
}

size_t root_helper_bytes() { return sizeof(RootHelper); }

void search_from_root(int thread) {
    RootHelper& helper = *Helpers[size_t(thread)];
    helper.board.copy_for_thread(Start->board, thread);
    helper.list.copy_entries(Start->list);
    std::memset(static_cast<void*>(helper.frames), 0, sizeof helper.frames);
    helper.values[0] = helper.list[0].score;
    helper.value_count = 1;
    helper.history.clear();
    use_own_history_table(&helper.history);
    wait_for_turn(thread);
    for (int iteration = 2; iteration < MaxIteration && !aborted(); ++iteration) {
        if (skips_iteration(thread, iteration)) continue;
        const Value v = search_iteration(helper, iteration);
        if (aborted()) break;
        helper.values[helper.value_count++] = v;
        publish_tb_hits(thread, helper.board.tb_hits);
    }
    end_turn(thread);
    publish_nodes(thread, helper.board.nodes);
    publish_tb_hits(thread, helper.board.tb_hits);
    use_own_history_table(nullptr);
}

}  // namespace zelvatra
