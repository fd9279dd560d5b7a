#include "search/threads.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <system_error>
#include <thread>

#include "board/position.h"
#include "eval/thread_tables.h"
#include "options/options.h"
#include "search/shared_table_search.h"
#include "search/signals.h"
#include "search/split_search.h"
#include "search/timeman.h"

namespace zelvatra {

void WakeEvent::set() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        signalled_ = true;
    }
    signal_.notify_one();
}

void WakeEvent::wait() {
    std::unique_lock<std::mutex> guard(mutex_);
    signal_.wait(guard, [this] { return signalled_; });
    signalled_ = false;
}

bool WakeEvent::wait_for(std::chrono::microseconds timeout) {
    std::unique_lock<std::mutex> guard(mutex_);
    if (!signal_.wait_for(guard, timeout, [this] { return signalled_; }))
        return false;
    signalled_ = false;
    return true;
}

void WakeEvent::reset() {
    std::lock_guard<std::mutex> guard(mutex_);
    signalled_ = false;
}

namespace {
// Zeroed storage from calloc, aligned for the per-thread cache lines.
void* zeroed_aligned(size_t size, size_t alignment) {
    const uintptr_t p = reinterpret_cast<uintptr_t>(std::calloc(1, size + alignment));
    return reinterpret_cast<void*>((p + alignment - 1) / alignment * alignment);
}
}  // namespace

namespace detail {
// Every split node with its frame stacks exists from the start, so the search
// never allocates. Never destroyed: a fatal error may end the process with
// workers still in their loops, and they must not find their pool gone (nor
// a joinable thread handle stop the exit). The storage comes zeroed from
// calloc: the frame stacks are large and their pages are touched only once a
// split uses them, which keeps start-up fast.
ThreadPool& the_pool = *new (zeroed_aligned(sizeof(ThreadPool), alignof(ThreadPool))) ThreadPool;
}  // namespace detail

namespace {

using detail::the_pool;

std::thread* const os_threads = new std::thread[MaxThreads];

int32_t state_of(int t) { return the_pool.threads[t].thread_state.load(); }
void set_state(int t, ThreadState s) { the_pool.threads[t].thread_state.store(s); }

// Some assistant has not yet left the node.
bool any_joined(const SplitNode& node) {
    int active = the_pool.active_threads.load(std::memory_order_relaxed);
    for (int t = 0; t < active; ++t)
        if (node.joined[t].load() != 0)
            return true;
    return false;
}

// Backs off a little between two turns of a spinning loop, so spinning
// threads leave the processor to searching ones when there are more threads
// than cores. It never blocks.
void spin_pause() { std::this_thread::yield(); }

// Written between searches ("debug"), read by every thread.
std::atomic<bool> idle_stats_on{false};

int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void idle_begin(int t) {
    if (idle_stats_enabled())
        the_pool.idle_clocks[t].idle_since_ns.store(now_ns(), std::memory_order_relaxed);
}

void idle_end(int t) {
    if (!idle_stats_enabled())
        return;
    IdleClock& clock = the_pool.idle_clocks[t];
    const int64_t since = clock.idle_since_ns.load(std::memory_order_relaxed);
    if (since == 0)
        return;
    // A stretch that began before this search counts from its start.
    const int64_t from = std::max(since, the_pool.search_start_ns.load(std::memory_order_relaxed));
    clock.idle_ns.store(clock.idle_ns.load(std::memory_order_relaxed) + std::max<int64_t>(0, now_ns() - from),
                        std::memory_order_relaxed);
    clock.idle_since_ns.store(0, std::memory_order_relaxed);
}

void worker_main(int t) {
    idle_begin(t);
    wait_for_work(t, nullptr);
}

}  // namespace

ThreadPool& thread_pool() { return the_pool; }

uint64_t searched_nodes() {
    uint64_t total = 0;
    const int active = active_threads();
    for (int t = 0; t < active; ++t)
        total += the_pool.node_counts[t].published.load(std::memory_order_relaxed);
    return total;
}

void reset_node_counts() {
    for (NodeCount& count : the_pool.node_counts) {
        count.base.store(0, std::memory_order_relaxed);
        count.published.store(0, std::memory_order_relaxed);
        count.tb_hits.store(0, std::memory_order_relaxed);
    }
}

int active_threads() { return the_pool.active_threads.load(std::memory_order_relaxed); }

Depth min_split_depth() { return the_pool.min_split_depth.load(std::memory_order_relaxed); }

ParallelMode parallel_mode() { return the_pool.mode.load(std::memory_order_relaxed); }

bool idle_stats_enabled() { return idle_stats_on.load(std::memory_order_relaxed); }

void set_idle_stats(bool on) { idle_stats_on.store(on, std::memory_order_relaxed); }

int idle_shares(double* shares) {
    const int active = active_threads();
    const int64_t now = now_ns();
    const int64_t start = the_pool.search_start_ns.load(std::memory_order_relaxed);
    const double wall = double(std::max<int64_t>(1, now - start));
    for (int t = 0; t < active; ++t) {
        const IdleClock& clock = the_pool.idle_clocks[t];
        int64_t idle = clock.idle_ns.load(std::memory_order_relaxed);
        const int64_t since = clock.idle_since_ns.load(std::memory_order_relaxed);
        if (since != 0)
            idle += now - std::max(since, start);
        shares[t] = std::clamp(double(idle) / wall, 0.0, 1.0);
    }
    return active;
}

void start_threads() {
    ThreadPool& pool = the_pool;
    for (int t = 0; t < MaxThreads; ++t) {
        SearchThread& thread = pool.threads[t];
        pool.wake_events[t].reset();
        thread.current_node.store(nullptr, std::memory_order_relaxed);
        thread.active_nodes.store(0, std::memory_order_relaxed);
        for (SplitNode& node : thread.split_nodes) {
            node.cut_flag.store(false, std::memory_order_relaxed);
            for (auto& flag : node.joined)
                flag.store(0);
        }
    }
    // Safe values until the first search reads the options.
    pool.max_threads_per_node.store(1, std::memory_order_relaxed);
    pool.min_split_depth.store(NeverSplitDepth, std::memory_order_relaxed);
    pool.mode.store(ParallelMode::SplitPoints, std::memory_order_relaxed);
    pool.use_sleeping.store(false, std::memory_order_relaxed);

    pool.all_exit.store(false);
    pool.active_threads.store(1);
    set_state(0, Busy);
    for (int t = 1; t < MaxThreads; ++t)
        set_state(t, Starting);

    // All threads are created before any is waited for: each start costs a
    // scheduler wake-up, and overlapping them keeps start-up short.
    for (int t = 1; t < MaxThreads; ++t) {
        try {
            os_threads[t] = std::thread(worker_main, t);
        } catch (const std::system_error&) {
            std::printf("Failed to create thread number %d\n", t);
            std::fflush(stdout);
            std::exit(1);
        }
    }
    for (int t = 1; t < MaxThreads; ++t)
        while (state_of(t) == Starting)
            spin_pause();
}

void stop_threads() {
    ThreadPool& pool = the_pool;
    pool.all_exit.store(true);
    for (int t = 1; t < MaxThreads; ++t)
        if (os_threads[t].joinable())
            wake_thread(t);
    for (int t = 1; t < MaxThreads; ++t) {
        if (!os_threads[t].joinable())
            continue;
        while (state_of(t) != Exited)
            spin_pause();
        os_threads[t].join();
    }
}

void read_thread_options() {
    ThreadPool& pool = the_pool;
    pool.max_threads_per_node.store(option_int("Maximum Number of Threads per Split Point"),
                                    std::memory_order_relaxed);
    pool.min_split_depth.store(option_int("Minimum Split Depth") * OnePly, std::memory_order_relaxed);
    pool.use_sleeping.store(option_bool("Use Sleeping Threads"), std::memory_order_relaxed);
    // The option table keeps "Threads" in range; the pool's arrays must never
    // be indexed past it whatever the table holds.
    pool.active_threads.store(std::clamp(option_int("Threads"), int32_t(1), int32_t(MaxThreads)));
    const ParallelMode mode =
        option_text("Parallel Search") == "Shared Table" ? ParallelMode::SharedTable : ParallelMode::SplitPoints;
    pool.mode.store(mode, std::memory_order_relaxed);
    // No depth is deep enough to split at: the split conditions stay as cheap as ever.
    if (mode == ParallelMode::SharedTable)
        pool.min_split_depth.store(NeverSplitDepth, std::memory_order_relaxed);
}

void wake_threads() {
    int active = active_threads();
    ensure_thread_tables(active);
    if (idle_stats_enabled()) {
        const int64_t now = now_ns();
        the_pool.search_start_ns.store(now, std::memory_order_relaxed);
        // Workers are idle from now until they are first booked; a worker
        // still in its loop from the last search keeps its own stamp.
        for (int t = 0; t < active; ++t) {
            IdleClock& clock = the_pool.idle_clocks[t];
            clock.idle_ns.store(0, std::memory_order_relaxed);
            if (t == 0)
                clock.idle_since_ns.store(0, std::memory_order_relaxed);
        }
    }
    if (parallel_mode() == ParallelMode::SplitPoints)
        for (int t = 1; t < active; ++t)
            wake_thread(t);
}

void park_threads() { the_pool.active_threads.store(1); }

void wake_thread(int t) {
    std::lock_guard<std::mutex> guard(the_pool.sleep_locks[t]);
    the_pool.wake_events[t].set();
}

void wait_for_work(int t, SplitNode* node) {
    ThreadPool& pool = the_pool;
    auto sleeping = [&pool] { return pool.use_sleeping.load(std::memory_order_relaxed); };
    // A shared-table helper has nothing to spin for: its next search comes
    // with a wake-up.
    auto sleeps_when_idle = [&] { return sleeping() || parallel_mode() == ParallelMode::SharedTable; };
    // Thread 0 reads input and the clock; waiting for its assistants must not
    // make it deaf to "stop" or blind to the time.
    const bool polls = t == 0 && node;
    while (true) {
        if (pool.all_exit.load()) {
            set_state(t, Exited);
            return;
        }

        // Sleep while not taking part in the search, and, with sleeping
        // threads or a shared table, while idle. Otherwise an active idle
        // thread spins. A helper handed a root search runs it even when that
        // search is already over (it then returns at once): thread 0 waits
        // for it to be idle again.
        auto left_out = [&] { return t >= active_threads() && state_of(t) != RootSearch; };
        while (left_out() || state_of(t) == Starting || (sleeps_when_idle() && state_of(t) == Idle)) {
            if (state_of(t) == Starting)
                set_state(t, Idle);
            std::mutex& sleep_lock = pool.sleep_locks[t];
            sleep_lock.lock();
            if ((node && !any_joined(*node)) || pool.all_exit.load()) {
                sleep_lock.unlock();
                break;
            }
            if (left_out() || state_of(t) == Idle) {
                sleep_lock.unlock();
                if (polls) {
                    pool.wake_events[t].wait_for(PollPeriod);
                    poll_if_overdue(*node->board);
                } else {
                    pool.wake_events[t].wait();
                }
                sleep_lock.lock();
            }
            sleep_lock.unlock();
        }

        if (state_of(t) == WorkAssigned) {
            idle_end(t);
            set_state(t, Busy);
            int master = search_at_split_node(t, node);
            set_state(t, Idle);
            idle_begin(t);
            if (sleeping() && t != master && state_of(master) == Idle)
                wake_thread(master);
        } else if (state_of(t) == RootSearch) {
            idle_end(t);
            set_state(t, Busy);
            search_from_root(t);
            set_state(t, Idle);
            idle_begin(t);
        }

        // A master returns once its last assistant has left. It cannot be
        // booked elsewhere then (its bookers would still be at its node), but
        // a booking in flight must never be dropped.
        int32_t state = state_of(t);
        if (node && !any_joined(*node) && state != Reserved && state != WorkAssigned) {
            // The last assistant may still be inside the node's locked region.
            node->lock.lock();
            node->lock.unlock();
            idle_end(t);
            set_state(t, Busy);
            return;
        }
        if (polls)
            poll_if_overdue(*node->board);
        spin_pause();
    }
}

}  // namespace zelvatra
