#include "search/threads.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "board/position.h"
#include "eval/thread_tables.h"
#include "options/options.h"
#include "platform/platform.h"
#include "search/shared_table_search.h"
#include "search/signals.h"
#include "search/split_search.h"
#include "search/timeman.h"

namespace zelvatra {

static_assert(MaxThreads == MaxThreadCount, "the pool holds every thread the option allows");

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
// split uses them, which keeps start-up fast. Thread records and system
// threads are made by resize_threads, for the threads in use only.
ThreadPool& the_pool = *new (zeroed_aligned(sizeof(ThreadPool), alignof(ThreadPool))) ThreadPool;
}  // namespace detail

namespace {

using detail::the_pool;

// The system threads, beside the records; thread 0's is the caller's. Thread
// 0 only.
std::vector<std::thread>& os_threads() {
    static auto* const threads = new std::vector<std::thread>(1);
    return *threads;
}

int32_t state_of(int t) { return the_pool.threads[t]->thread_state.load(); }
void set_state(int t, ThreadState s) { the_pool.threads[t]->thread_state.store(s); }

// Thread t is to leave its loop: the process ends, or "Threads" shrank below it.
bool must_exit(int t) { return the_pool.all_exit.load() || t >= the_pool.thread_count.load(); }

// Some assistant has not yet left the node.
bool any_joined(const SplitNode& node) {
    int active = std::min(the_pool.active_threads.load(std::memory_order_relaxed), int32_t(MaxSplitThreads));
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
// See split_threads_capped; thread 0 only.
std::atomic<bool> split_capped{false};

int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void idle_begin(int t) {
    if (idle_stats_enabled())
        the_pool.threads[t]->idle_clock.idle_since_ns.store(now_ns(), std::memory_order_relaxed);
}

void idle_end(int t) {
    if (!idle_stats_enabled())
        return;
    IdleClock& clock = the_pool.threads[t]->idle_clock;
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
        total += the_pool.threads[t]->node_count.published.load(std::memory_order_relaxed);
    return total;
}

void reset_node_counts() {
    const int count_of_threads = thread_count();
    for (int t = 0; t < count_of_threads; ++t) {
        NodeCount& count = the_pool.threads[t]->node_count;
        count.base.store(0, std::memory_order_relaxed);
        count.published.store(0, std::memory_order_relaxed);
        count.tb_hits.store(0, std::memory_order_relaxed);
    }
}

int active_threads() { return the_pool.active_threads.load(std::memory_order_relaxed); }

bool threads_crowded() { return the_pool.crowded.load(std::memory_order_relaxed); }

namespace {

// The turns free to take, or Aborted (and above) once the search is over.
// Waiting is on the word itself, without a lock: a lock would make every
// helper woken at once queue for it, one processor's turn after another.
constexpr int32_t Aborted = 1 << 30;
// A missed wake costs no more than this.
constexpr std::chrono::milliseconds TurnWaitLimit{50};
std::atomic<int32_t> free_turns{0};
std::atomic<bool> turns_in_use{false};

int64_t now_us() { return now_ns() / 1000; }

// Waits until a turn is free and takes it; false once the search is over.
bool take_turn(int t) {
    SearchThread& thread = *the_pool.threads[t];
    int32_t free = free_turns.load();
    for (;;) {
        if (free >= Aborted) {
            thread.has_turn = false;
            return false;
        }
        if (free == 0) {
            platform::wait_on_word(free_turns, 0, TurnWaitLimit);
            free = free_turns.load();
        } else if (free_turns.compare_exchange_weak(free, free - 1)) {
            break;
        }
    }
    thread.has_turn = true;
    thread.turn_since_us = now_us();
    return true;
}

void give_turn_back(SearchThread& thread) {
    thread.has_turn = false;
    free_turns.fetch_add(1);
    platform::wake_word(free_turns, false);
}

}  // namespace

void open_turns(int helpers) {
    turns_in_use.store(threads_crowded() && helpers > 0, std::memory_order_relaxed);
    free_turns.store(std::max(1, platform::processor_count() - 1));
}

bool wait_for_turn(int t) {
    the_pool.threads[t]->has_turn = false;
    return turns_in_use.load(std::memory_order_relaxed) && take_turn(t);
}

void pass_turn_if_due(int t) {
    SearchThread& thread = *the_pool.threads[t];
    if (!thread.has_turn || now_us() - thread.turn_since_us < TurnLength.count())
        return;
    // Nobody waits: the turn goes on.
    if (free_turns.load() != 0) {
        thread.turn_since_us = now_us();
        return;
    }
    give_turn_back(thread);
    // A chance for the helper woken to take the turn before this one is back.
    std::this_thread::yield();
    take_turn(t);
}

void wake_turn_waiters() {
    if (!turns_in_use.load(std::memory_order_relaxed))
        return;
    free_turns.store(Aborted);
    platform::wake_word(free_turns, true);
}

void end_turn(int t) {
    SearchThread& thread = *the_pool.threads[t];
    if (thread.has_turn)
        give_turn_back(thread);
}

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
        const IdleClock& clock = the_pool.threads[t]->idle_clock;
        int64_t idle = clock.idle_ns.load(std::memory_order_relaxed);
        const int64_t since = clock.idle_since_ns.load(std::memory_order_relaxed);
        if (since != 0)
            idle += now - std::max(since, start);
        shares[t] = std::clamp(double(idle) / wall, 0.0, 1.0);
    }
    return active;
}

namespace {

// A fresh record for thread t: Busy for thread 0, Starting for a worker
// until its loop runs.
SearchThread* new_thread_record(int t) {
    SearchThread* thread = new SearchThread;
    thread->thread_state.store(t == 0 ? Busy : Starting);
    thread->current_node.store(nullptr, std::memory_order_relaxed);
    thread->active_nodes.store(0, std::memory_order_relaxed);
    thread->split_nodes = t < MaxSplitThreads ? the_pool.split_storage[t] : nullptr;
    thread->node_count.published.store(0, std::memory_order_relaxed);
    thread->node_count.base.store(0, std::memory_order_relaxed);
    thread->node_count.tb_hits.store(0, std::memory_order_relaxed);
    thread->idle_clock.idle_ns.store(0, std::memory_order_relaxed);
    thread->idle_clock.idle_since_ns.store(0, std::memory_order_relaxed);
    thread->has_turn = false;
    thread->turn_since_us = 0;
    return thread;
}

// Starts the system threads of workers [from, to), whose records exist, and
// waits until each has entered its idle loop. All are created before any is
// waited for: each start costs a scheduler wake-up, and overlapping them
// keeps start-up short. Returns the end of the threads started: where the
// system refused one, the pool ends there, and the later records are gone.
int launch_workers(int from, int to) {
    std::vector<std::thread>& threads = os_threads();
    if (int(threads.size()) < to)
        threads.resize(size_t(to));
    for (int t = from; t < to; ++t) {
        SearchThread& thread = *the_pool.threads[t];
        thread.wake_event.reset();
        thread.current_node.store(nullptr, std::memory_order_relaxed);
        thread.active_nodes.store(0, std::memory_order_relaxed);
        set_state(t, Starting);
    }
    int started = to;
    for (int t = from; t < to; ++t) {
        try {
            threads[size_t(t)] = std::thread(worker_main, t);
        } catch (const std::system_error&) {
            started = t;
            break;
        }
    }
    if (started < to) {
        the_pool.thread_count.store(started);
        for (int t = started; t < to; ++t) {
            delete the_pool.threads[t];
            the_pool.threads[t] = nullptr;
        }
        threads.resize(size_t(started));
    }
    for (int t = from; t < started; ++t)
        while (state_of(t) == Starting)
            spin_pause();
    return started;
}

// Wakes workers [from, to), which must_exit, and joins them.
void join_workers(int from, int to) {
    std::vector<std::thread>& threads = os_threads();
    to = std::min(to, int(threads.size()));
    for (int t = from; t < to; ++t)
        if (threads[size_t(t)].joinable())
            wake_thread(t);
    for (int t = from; t < to; ++t) {
        if (!threads[size_t(t)].joinable())
            continue;
        while (state_of(t) != Exited)
            spin_pause();
        threads[size_t(t)].join();
    }
}

}  // namespace

void start_threads() {
    ThreadPool& pool = the_pool;
    for (SplitNode(&nodes)[MaxActiveSplitNodes] : pool.split_storage)
        for (SplitNode& node : nodes) {
            node.cut_flag.store(false, std::memory_order_relaxed);
            for (auto& flag : node.joined)
                flag.store(0);
        }
    // Safe values until the first search reads the options.
    pool.max_threads_per_node.store(1, std::memory_order_relaxed);
    pool.min_split_depth.store(NeverSplitDepth, std::memory_order_relaxed);
    pool.mode.store(ParallelMode::SplitPoints, std::memory_order_relaxed);
    pool.use_sleeping.store(false, std::memory_order_relaxed);

    pool.all_exit.store(false);
    pool.active_threads.store(1);
    const int existing = pool.thread_count.load();
    if (existing == 0) {
        pool.threads[0] = new_thread_record(0);
        pool.thread_count.store(1);
        resize_threads(std::clamp(option_int("Threads"), int32_t(1), int32_t(MaxThreads)));
        return;
    }
    set_state(0, Busy);
    if (launch_workers(1, existing) < existing) {
        ensure_thread_tables(thread_count());
        ensure_root_helpers(thread_count());
    }
}

void stop_threads() {
    the_pool.all_exit.store(true);
    join_workers(1, thread_count());
}

int resize_threads(int count) {
    ThreadPool& pool = the_pool;
    count = std::clamp(count, 1, MaxThreads);
    // Every thread's tables are backed at once: a count whose tables the
    // memory cannot hold gets as many threads as it can.
    const uint64_t available = platform::available_memory();
    const uint64_t per_thread = thread_table_bytes() + root_helper_bytes();
    const int old = thread_count();
    if (available != 0 && count > old)
        count = int(std::min<uint64_t>(uint64_t(count), old + available / 2 / per_thread));
    if (count < old) {
        pool.thread_count.store(count);
        join_workers(count, old);
        for (int t = count; t < old; ++t) {
            delete pool.threads[t];
            pool.threads[t] = nullptr;
        }
        os_threads().resize(size_t(count));
    }
    ensure_thread_tables(count);
    ensure_root_helpers(count);
    if (count > old) {
        for (int t = old; t < count; ++t)
            pool.threads[t] = new_thread_record(t);
        pool.thread_count.store(count);
        const int started = launch_workers(old, count);
        if (started < count) {
            ensure_thread_tables(started);
            ensure_root_helpers(started);
        }
    }
    return thread_count();
}

int thread_count() { return the_pool.thread_count.load(std::memory_order_relaxed); }

void read_thread_options() {
    ThreadPool& pool = the_pool;
    pool.max_threads_per_node.store(option_int("Maximum Number of Threads per Split Point"),
                                    std::memory_order_relaxed);
    pool.min_split_depth.store(option_int("Minimum Split Depth") * OnePly, std::memory_order_relaxed);
    pool.use_sleeping.store(option_bool("Use Sleeping Threads"), std::memory_order_relaxed);
    const ParallelMode mode =
        option_text("Parallel Search") == "Shared Table" ? ParallelMode::SharedTable : ParallelMode::SplitPoints;
    pool.mode.store(mode, std::memory_order_relaxed);
    // Never more threads than exist, whatever the table holds, and the split
    // nodes have room for MaxSplitThreads.
    const int wanted = std::clamp(option_int("Threads"), int32_t(1), int32_t(thread_count()));
    const int limit = mode == ParallelMode::SplitPoints ? MaxSplitThreads : MaxThreads;
    split_capped.store(wanted > limit, std::memory_order_relaxed);
    pool.active_threads.store(std::min(wanted, limit));
    pool.crowded.store(std::min(wanted, limit) > platform::processor_count(), std::memory_order_relaxed);
    // No depth is deep enough to split at: the split conditions stay as cheap as ever.
    if (mode == ParallelMode::SharedTable)
        pool.min_split_depth.store(NeverSplitDepth, std::memory_order_relaxed);
}

bool split_threads_capped() { return split_capped.load(std::memory_order_relaxed); }

void wake_threads() {
    int active = active_threads();
    // Nothing to do unless a caller changed the tables behind the pool's back.
    ensure_thread_tables(thread_count());
    if (idle_stats_enabled()) {
        const int64_t now = now_ns();
        the_pool.search_start_ns.store(now, std::memory_order_relaxed);
        // Workers are idle from now until they are first booked; a worker
        // still in its loop from the last search keeps its own stamp.
        for (int t = 0; t < active; ++t) {
            IdleClock& clock = the_pool.threads[t]->idle_clock;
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
    SearchThread& thread = *the_pool.threads[t];
    std::lock_guard<std::mutex> guard(thread.sleep_lock);
    thread.wake_event.set();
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
    SearchThread& self = *pool.threads[t];
    while (true) {
        if (must_exit(t)) {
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
            std::mutex& sleep_lock = self.sleep_lock;
            sleep_lock.lock();
            if ((node && !any_joined(*node)) || must_exit(t)) {
                sleep_lock.unlock();
                break;
            }
            if (left_out() || state_of(t) == Idle) {
                sleep_lock.unlock();
                if (polls) {
                    self.wake_event.wait_for(PollPeriod);
                    poll_if_overdue(*node->board);
                } else {
                    self.wake_event.wait();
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
