// The pool of search threads, shared by both ways of searching in parallel.
//
// Thread 0 runs the command loop and the root search; threads 1 to
// "Threads" - 1 are created at start-up or when "Threads" grows, and live in
// their idle loop until shutdown (or until "Threads" shrinks below them),
// asleep on their event whenever they have nothing to do. What a woken
// thread does depends on the parallel mode:
// - split points (search/split_search.h): a thread that has searched at
//   least one move of a deep enough node, and finds idle threads, turns the
//   node into a SplitNode, whose remaining moves the booked assistants and
//   the master take one at a time, each on its own copy of the board (at
//   most MaxSplitThreads threads take part);
// - shared table (search/shared_table_search.h): every helper runs its own
//   iterative deepening from the root on its own board and stack, and the
//   threads meet only in the transposition and history tables and the stop
//   signal.
//
// Locks: one pool lock (booking, a thread's split-node stack), one lock per
// split node (its selector and results), one sleep lock per thread (paired
// with its wake event). No two are ever held at once. Everything other
// threads read without a lock is an atomic word; thread states and the
// joined flags use sequentially consistent accesses, since a hand-over
// (state) and the sleeping master's check against an assistant's leaving
// (joined, then state) must not be reordered; the rest is relaxed.
//
// Every split node with its per-thread frame stacks exists from start-up,
// and a thread's own record from when "Threads" first reaches it: nothing is
// allocated while searching.
//
// Each thread also publishes how many nodes it has visited in the search, so
// that thread 0's poll can hold a node limit against the work of all threads
// (the root board hears of an assistant's nodes only when its split node
// closes, and never of a shared-table helper's).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "board/types.h"
#include "search/frame.h"
#include "search/params.h"

namespace zelvatra {

class Board;
class MoveSelector;

// "Threads" in the shared-table mode; the split-point mode uses at most
// MaxSplitThreads of them.
constexpr int MaxThreads = 1024;
constexpr int MaxSplitThreads = 16;
constexpr int MaxActiveSplitNodes = 8;
// A minimum split depth that no node reaches.
constexpr Depth NeverSplitDepth = 1 << 30;

// RootSearch: handed a search from the root of its own (shared-table mode).
enum ThreadState : int32_t {
    Starting = 0,
    Busy = 1,
    Idle = 2,
    Reserved = 3,
    WorkAssigned = 4,
    Exited = 5,
    RootSearch = 6
};

// "Parallel Search": how threads beyond the first share the work.
enum class ParallelMode : int32_t { SplitPoints = 0, SharedTable = 1 };

// Auto-reset event: set() lets exactly one wait() through, and a set made
// while nobody waits stays until the next wait consumes it, so a wake-up
// between a thread's check and its wait is never lost. Its own mutex is held
// only inside set() and wait() and nothing else is taken under it.
class WakeEvent {
public:
    void set();
    void wait();
    // As wait(), but gives up after the given time; true when it was set.
    bool wait_for(std::chrono::microseconds timeout);
    void reset();

private:
    std::mutex mutex_;
    std::condition_variable signal_;
    bool signalled_ = false;
};

struct SplitNode {
    // Written by the master before any assistant is handed the node.
    SplitNode* parent;       // the master's current node at the split
    const Board* board;      // the master's board, which assistants copy
    Depth depth;
    bool pv_node;
    bool mate_threat;
    Value beta;
    int ply;
    int master;
    Move threat_move;        // always NoMove at PV nodes
    // Per-thread copies of the search stack; thread t works from frames[t][1].
    PlyFrame frames[MaxSplitThreads][FrameCount];
    MoveSelector* selector;  // shared, used only under lock
    PlyFrame* parent_frame;  // the master's frame at this node; receives the best move

    // Guards selector use and every field below (writes of alpha and
    // cut_flag included).
    std::mutex lock;
    uint64_t node_total;     // nodes of the threads that have left
    uint64_t tb_hit_total;
    std::atomic<Value> alpha;  // read without the lock for search windows; only rises
    Value best_value;
    int move_count;            // moves handed out, the master's earlier ones included
    std::atomic<bool> cut_flag;
    std::atomic<int32_t> joined[MaxSplitThreads];  // non-zero while assistant t works here

    Value get_alpha() const { return alpha.load(std::memory_order_relaxed); }
    void set_alpha(Value v) { alpha.store(v, std::memory_order_relaxed); }
    bool cut() const { return cut_flag.load(std::memory_order_relaxed); }
    void set_cut() { cut_flag.store(true, std::memory_order_relaxed); }
    // Called by assistant t on leaving, under the lock.
    void leave(int thread) { joined[thread].store(0); }
};

// One thread's node visits in the current search, for the node limit: the
// root board counts the assistants' work only once their split nodes close,
// which can be long after it was done. Written only by its own thread (and
// zeroed between searches); on a cache line of its own, since it changes at
// every node.
struct alignas(64) NodeCount {
    std::atomic<uint64_t> published;  // this thread's visits, as of its last node
    // published = base + the nodes of the board the thread works on now.
    std::atomic<int64_t> base;
    // A shared-table helper's tablebase hits, as of its last iteration.
    std::atomic<uint64_t> tb_hits;
};

// Where one thread's time goes, for tuning (see idle_stats_enabled): the
// time it spent idle in this search, and since when it is idle (0: busy).
// Written only by its own thread (reset by thread 0 between searches).
struct alignas(64) IdleClock {
    std::atomic<int64_t> idle_ns;
    std::atomic<int64_t> idle_since_ns;
};

// One thread's record: made before its system thread starts, freed after
// that thread has been joined.
struct SearchThread {
    std::atomic<int32_t> thread_state;
    std::atomic<SplitNode*> current_node;  // where it works or last booked; head of a parent chain
    std::atomic<int32_t> active_nodes;     // 0..8 entries of split_nodes in use, as a stack
    // MaxActiveSplitNodes nodes of the pool's storage; null from thread
    // MaxSplitThreads on, which never splits.
    SplitNode* split_nodes;
    std::mutex sleep_lock;
    WakeEvent wake_event;
    NodeCount node_count;
    IdleClock idle_clock;
    // A shared-table helper's turn (see wait_for_turn); its own thread only.
    bool has_turn;
    int64_t turn_since_us;
};

struct ThreadPool {
    std::atomic<Depth> min_split_depth;        // "Minimum Split Depth" in half-plies
    std::atomic<int32_t> max_threads_per_node;  // master plus assistants at one node
    std::atomic<bool> use_sleeping;
    std::atomic<int32_t> active_threads;       // "Threads" during a search, 1 otherwise
    std::atomic<ParallelMode> mode;            // "Parallel Search"
    std::atomic<bool> crowded;                 // more active threads than processors
    std::atomic<bool> all_exit;
    // Threads that exist, thread 0 included: threads[0, thread_count) are
    // set. Changes only between searches (resize_threads).
    std::atomic<int32_t> thread_count;
    SearchThread* threads[MaxThreads];
    std::mutex pool_lock;
    std::atomic<int64_t> search_start_ns;
    SplitNode split_storage[MaxSplitThreads][MaxActiveSplitNodes];
};

ThreadPool& thread_pool();

namespace detail {
extern ThreadPool& the_pool;
}

// Brings the thread's published node count up to date from the board it
// searches on. Every node of the main search.
inline void publish_nodes(int thread, uint64_t board_nodes) {
    NodeCount& count = detail::the_pool.threads[thread]->node_count;
    count.published.store(uint64_t(count.base.load(std::memory_order_relaxed)) + board_nodes,
                          std::memory_order_relaxed);
}

// The node visits of all threads in this search, as last published.
uint64_t searched_nodes();

// Every thread's node count back to 0; only between searches.
void reset_node_counts();

// Creates threads 1 to "Threads" - 1 (or, after stop_threads, those that
// existed) and waits until each has entered its idle loop. A thread that
// cannot be created ends the process with exit code 1.
void start_threads();
// Makes every worker leave its loop and waits for it; the records stay.
void stop_threads();
// Makes the pool count threads (1 to MaxThreads), creating or ending workers
// and giving each thread its evaluation tables and root-search record; the
// kept threads keep theirs. Fewer when the system refuses a thread or the
// memory available could not hold the threads' tables with half of it to
// spare; returns the count in use. Only while no search runs and every helper is
// idle (setoption time), so that no search pays for it.
int resize_threads(int count);
int thread_count();

// Reads "Maximum Number of Threads per Split Point", "Minimum Split Depth",
// "Use Sleeping Threads", "Threads" and "Parallel Search", in that order.
// Start of every search. In the shared-table mode no node is ever split;
// with split points at most MaxSplitThreads threads search. Never more
// threads than exist (resize_threads).
void read_thread_options();
// Whether the split-point mode cut "Threads" down to MaxSplitThreads in the
// last read_thread_options.
bool split_threads_capped();
// With split points, wakes threads 1 to active_threads - 1 (shared-table
// helpers are woken when the root hands them its moves). Called by the root
// after read_thread_options.
void wake_threads();
// After the search: only thread 0 is active again; the workers go to sleep.
void park_threads();

int active_threads();
// More threads search than the process has processors (read_thread_options).
bool threads_crowded();
Depth min_split_depth();
ParallelMode parallel_mode();

// Idle accounting is kept only after "debug on" (until "debug off");
// otherwise it costs one test of a flag per idle stretch.
bool idle_stats_enabled();
void set_idle_stats(bool on);
// Per active thread, the share (0 to 1) of this search's wall time that it
// spent idle so far. Returns the number of threads filled. Thread 0 only.
int idle_shares(double* shares);

// Turns: with more threads than processors, shared-table helpers search in
// turns, at most (processors - 1) at a time beside thread 0, and wait for
// their next turn asleep. Otherwise the system shares every processor among
// all the helpers, and thread 0 waits behind dozens of them before it reads
// "stop" or the clock; a helper that only sleeps now and then does not help,
// since the system then favours the sleeper over thread 0. Thread 0 never
// waits for a turn nor takes the turns' lock.
//
// Opens the turns for a search with this many helpers: all free, or none
// needed when the threads are not crowded. Thread 0, while every helper is
// idle.
void open_turns(int helpers);
// A helper's turn before it searches: waits for one, or returns false at
// once when no turns are needed or the search is aborted.
bool wait_for_turn(int thread);
// Passes the turn on to a waiting helper, and waits for the next one, when
// the thread has had it for TurnLength. Helpers, every few node visits.
void pass_turn_if_due(int thread);
// Gives the turn back (if the thread has one), at the end of its search.
void end_turn(int thread);
// Wakes every helper waiting for a turn, to see the abort flag. Thread 0,
// once the flag is set.
void wake_turn_waiters();

constexpr std::chrono::microseconds TurnLength{5000};

// Sets the thread's event under its sleep lock.
void wake_thread(int thread);

// The idle loop of thread t. node is null for a worker's permanent loop and
// the master's new split node when called from try_split; then it returns
// once every assistant has left that node.
void wait_for_work(int thread, SplitNode* node);

}  // namespace zelvatra
