#include "search/split_search.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "board/position.h"
#include "search/frame.h"
#include "search/search.h"
#include "search/signals.h"
#include "search/threads.h"

namespace zelvatra {

namespace {

using detail::the_pool;

std::atomic<SplitMovesFunction> split_moves_function{search_split_moves};

void set_state(int t, ThreadState s) { the_pool.threads[t]->thread_state.store(s); }

// Iterations beyond this search alone (their depths exceed the frame stacks).
constexpr int LastSplitIteration = 99;

// Thread t's share of the work at its current split node, on its own board.
// waiting is the node the thread masters and waits at, if any: its own
// board there is the one it returns to. Returns the node's master, read
// before the thread leaves the node (the master may reuse the entry at once
// afterwards).
}  // namespace

int search_at_split_node(int t, const SplitNode* waiting) {
    SplitNode* node = the_pool.threads[t]->current_node.load(std::memory_order_relaxed);
    int master = node->master;
    // The node count follows the thread from board to board; see NodeCount.
    NodeCount& count = the_pool.threads[t]->node_count;
    const int64_t own_board = waiting ? int64_t(waiting->board->nodes) : 0;
    count.base.store(count.base.load(std::memory_order_relaxed) + own_board, std::memory_order_relaxed);
    Board board;
    board.copy_for_thread(*node->board, t);
    PlyFrame* frame = &node->frames[t][1];
    frame->split_node = node;
    SplitMovesFunction run = split_moves_function.load(std::memory_order_relaxed);
    run(board, frame, node->get_alpha(), node->beta, node->depth, node->ply, node->pv_node ? PV : NonPV);
    // The base may have changed meanwhile: nodes this thread split below
    // added the others' work to the board.
    const int64_t own = count.base.load(std::memory_order_relaxed) + int64_t(board.nodes);
    count.base.store(own - own_board, std::memory_order_relaxed);
    count.published.store(uint64_t(own), std::memory_order_relaxed);
    return master;
}

void set_split_moves_function(SplitMovesFunction f) {
    split_moves_function.store(f ? f : search_split_moves, std::memory_order_relaxed);
}

bool thread_is_free(int t, int master) {
    const SearchThread& thread = *the_pool.threads[t];
    if (t == master || thread.thread_state.load() != Idle)
        return false;
    int open = thread.active_nodes.load(std::memory_order_relaxed);
    if (open == 0 || active_threads() == 2)
        return true;
    return thread.split_nodes[open - 1].joined[master].load() != 0;
}

bool free_thread_exists(int master) {
    int active = active_threads();
    for (int t = 0; t < active; ++t)
        if (thread_is_free(t, master))
            return true;
    return false;
}

bool must_stop(int t) {
    for (const SplitNode* node = the_pool.threads[t]->current_node.load(std::memory_order_relaxed); node;
         node = node->parent)
        if (node->cut())
            return true;
    return false;
}

bool split_allowed(int t, Depth depth, Value best_value, Value beta) {
    const SearchSignals& signals = search_signals();
    return depth >= min_split_depth() && active_threads() > 1 && best_value < beta && free_thread_exists(t) &&
           !signals.abort.get() && !must_stop(t) && signals.iteration.get() <= LastSplitIteration;
}

void try_split(Board& board, PlyFrame* frame, int ply, Value& alpha, Value beta, Value& best_value, Depth depth,
               Move threat_move, bool mate_threat, int move_count, MoveSelector& selector, bool pv_node) {
    ThreadPool& pool = the_pool;
    const int m = board.thread_id;
    SearchThread& master = *pool.threads[m];

    pool.pool_lock.lock();
    int open = master.active_nodes.load(std::memory_order_relaxed);
    if (!free_thread_exists(m) || open == MaxActiveSplitNodes) {
        pool.pool_lock.unlock();
        return;
    }

    SplitNode& node = master.split_nodes[open];
    master.active_nodes.store(open + 1, std::memory_order_relaxed);
    node.cut_flag.store(false, std::memory_order_relaxed);
    node.set_alpha(alpha);
    node.best_value = best_value;
    node.move_count = move_count;
    node.node_total = 0;
    node.tb_hit_total = 0;
    node.beta = beta;
    node.parent = master.current_node.load(std::memory_order_relaxed);
    node.master = m;
    node.ply = ply;
    node.depth = depth;
    node.threat_move = threat_move;
    node.mate_threat = mate_threat;
    node.pv_node = pv_node;
    node.selector = &selector;
    node.board = &board;
    node.parent_frame = frame;
    for (auto& flag : node.joined)
        flag.store(0);
    master.current_node.store(&node, std::memory_order_relaxed);

    // Book the free threads in number order, up to the per-node limit.
    const int active = active_threads();
    const int limit = pool.max_threads_per_node.load(std::memory_order_relaxed);
    bool booked[MaxSplitThreads] = {};
    for (int t = 0, count = 1; t < active && count < limit; ++t)
        if (thread_is_free(t, m)) {
            SearchThread& helper = *pool.threads[t];
            set_state(t, Reserved);
            helper.current_node.store(&node, std::memory_order_relaxed);
            node.joined[t].store(1);
            booked[t] = true;
            ++count;
        }
    pool.pool_lock.unlock();

    // Each thread gets the search stack from the previous ply on. All copies
    // are made before anyone starts: a started thread writes the best move
    // into the master's frame.
    booked[m] = true;
    for (int t = 0; t < active; ++t)
        if (booked[t])
            std::copy(frame - 1, frame + 3, node.frames[t]);
    for (int t = 0; t < active; ++t) {
        if (!booked[t])
            continue;
        set_state(t, WorkAssigned);
        if (t != m && pool.use_sleeping.load(std::memory_order_relaxed))
            wake_thread(t);
    }

    wait_for_work(m, &node);

    pool.pool_lock.lock();
    alpha = node.get_alpha();
    best_value = node.best_value;
    master.active_nodes.store(open, std::memory_order_relaxed);
    master.current_node.store(node.parent, std::memory_order_relaxed);
    board.nodes += node.node_total;
    board.tb_hits += node.tb_hit_total;
    pool.pool_lock.unlock();
    // The master's own count stays what it was: the node total is the others' work.
    NodeCount& count = pool.threads[m]->node_count;
    count.base.store(count.base.load(std::memory_order_relaxed) - int64_t(node.node_total),
                     std::memory_order_relaxed);
}

}  // namespace zelvatra
