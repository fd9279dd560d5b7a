#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "board/position.h"
#include "options/options.h"
#include "search/frame.h"
#include "search/history.h"
#include "search/movepick.h"
#include "search/split_search.h"
#include "search/threads.h"
#include "tests/test_system.h"

namespace zelvatra {
namespace {

const char* const Kiwipete = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1";

TEST(WakeEvent, SetBeforeWaitIsKept) {
    WakeEvent event;
    event.set();
    event.wait();  // returns at once
    event.set();
    std::thread waiter([&event] { event.wait(); });
    waiter.join();
}

TEST(WakeEvent, PingPongLosesNoWakeUp) {
    // Each side sets the other's event and waits on its own; a lost set
    // would hang the exchange.
    WakeEvent ping, pong;
    constexpr int Rounds = 2000;
    std::thread other([&] {
        for (int i = 0; i < Rounds; ++i) {
            ping.wait();
            pong.set();
        }
    });
    for (int i = 0; i < Rounds; ++i) {
        ping.set();
        pong.wait();
    }
    other.join();
}

void expect_workers_in(ThreadState state) {
    ASSERT_GT(thread_count(), 1);
    for (int t = 1; t < thread_count(); ++t)
        EXPECT_EQ(thread_pool().threads[t]->thread_state.load(), state) << "thread " << t;
}

TEST(ThreadPool, StartAndStopRepeatedly) {
    // Workers whatever the processor count, which sets the default.
    const int kept = thread_count();
    ASSERT_EQ(resize_threads(4), 4);
    expect_workers_in(Idle);
    for (int round = 0; round < 20; ++round) {
        stop_threads();
        expect_workers_in(Exited);
        start_threads();
        expect_workers_in(Idle);
        EXPECT_EQ(thread_pool().threads[0]->thread_state.load(), Busy);
        EXPECT_EQ(active_threads(), 1);
    }
    resize_threads(kept);
}

// Threads the system refuses to start are left out, and the pool works on
// with those it has. In a child process: the cap on the address space (which
// thread stacks come from) is the process's.
TEST(ThreadPool, ThreadsTheSystemRefusesAreLeftOut) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "sanitizer runtimes reserve the address space themselves";
#else
    if (!testing_support::can_limit_address_space())
        GTEST_SKIP() << "this system caps no process's address space";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto start_too_many = [] {
        testing_support::limit_address_space(size_t(6) << 30);
        const int got = resize_threads(MaxThreads);
        bool idle = got == thread_count();
        for (int t = 1; t < got; ++t)
            idle = idle && thread_pool().threads[t]->thread_state.load() == Idle;
        const int back = resize_threads(2);
        std::fprintf(stderr, "%s %s %d\n", got > 1 && got < MaxThreads ? "fewer" : "all", idle ? "idle" : "lost",
                     back);
        std::exit(0);
    };
    EXPECT_EXIT(start_too_many(), ::testing::ExitedWithCode(0), "^fewer idle 2\n$");
#endif
}

// Options for one test, restored afterwards; the pool is parked on both ends.
class PoolOptions {
public:
    PoolOptions(int threads, bool sleeping, int per_node, int split_depth = 4,
                const char* mode = "Split Points") {
        assign_option("Parallel Search", mode);
        assign_option("Threads", std::to_string(threads));
        assign_option("Use Sleeping Threads", sleeping ? "true" : "false");
        assign_option("Maximum Number of Threads per Split Point", std::to_string(per_node));
        assign_option("Minimum Split Depth", std::to_string(split_depth));
        resize_threads(threads);
        read_thread_options();
    }
    ~PoolOptions() {
        park_threads();
        for (const char* name :
             {"Threads", "Use Sleeping Threads", "Maximum Number of Threads per Split Point", "Minimum Split Depth",
              "Parallel Search"})
            assign_option(name, option_table().at(name).initial);
        resize_threads(option_int("Threads"));
        read_thread_options();
        park_threads();
    }
};

TEST(ThreadPool, ReadsOptionsAndParks) {
    PoolOptions options(6, true, 4, 5);
    EXPECT_EQ(active_threads(), 6);
    EXPECT_EQ(min_split_depth(), 10);
    EXPECT_EQ(thread_pool().max_threads_per_node.load(), 4);
    EXPECT_TRUE(thread_pool().use_sleeping.load());
    EXPECT_TRUE(free_thread_exists(0));
    park_threads();
    EXPECT_EQ(active_threads(), 1);
    EXPECT_FALSE(free_thread_exists(0));
    EXPECT_FALSE(split_allowed(0, 40, 0, 100));
}

TEST(ThreadPool, SharedTableModeNeverSplits) {
    PoolOptions options(6, false, 4, 4, "Shared Table");
    EXPECT_EQ(parallel_mode(), ParallelMode::SharedTable);
    EXPECT_EQ(active_threads(), 6);
    EXPECT_TRUE(free_thread_exists(0));
    EXPECT_FALSE(split_allowed(0, 2 * MaxPly * OnePly, 0, 100));
}

// What one fake split-node loop saw, written under the node's lock.
struct SplitRecord {
    std::atomic<int> entered{0};
    std::atomic<int> expected{0};
    int taker[1 << 17];
    int taken_by[MaxThreads];
    std::vector<Move> order;
    void reset() {
        entered = 0;
        expected = 0;
        std::fill(std::begin(taker), std::end(taker), -1);
        std::fill(std::begin(taken_by), std::end(taken_by), 0);
        order.clear();
    }
};
SplitRecord record;

Value fake_value(Move m) { return Value((m * 2654435761u) >> 22) % 1000 - 500; }

// Waits until every thread booked at the node has entered the loop, so that
// each of them takes at least one move. Bounded, so a fault fails the test
// instead of hanging it.
void wait_for_all_entered() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (record.entered.load() < record.expected.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
}

// The shared-field protocol of the split-node loop with a trivial "search":
// each move scores fake_value and counts one node.
Value fake_split_moves(Board& board, PlyFrame* frame, Value, Value beta, Depth, int, NodeKind kind) {
    SplitNode& node = *frame->split_node;
    const int t = board.thread_id;
    frame->best = NoMove;
    node.lock.lock();
    // Nobody leaves before all have entered, so the first to enter counts
    // every participant; later ones cannot lower the count.
    int participants = 1;
    for (auto& flag : node.joined)
        participants += flag.load() != 0;
    if (participants > record.expected.load())
        record.expected.store(participants);
    record.entered.fetch_add(1);
    Value best = node.best_value;
    while (node.best_value < beta) {
        Move m = node.selector->next_move();
        if (m == NoMove || must_stop(t))
            break;
        ++node.move_count;
        record.taker[m] = t;
        ++record.taken_by[t];
        record.order.push_back(m);
        node.lock.unlock();

        wait_for_all_entered();
        Value v = fake_value(m);
        ++board.nodes;

        node.lock.lock();
        best = std::max(best, v);
        if (v > node.best_value && !must_stop(t)) {
            node.best_value = v;
            if (v > node.get_alpha()) {
                if (kind == PV && v < beta)
                    node.set_alpha(v);
                else
                    node.set_cut();
                frame->best = m;
                node.parent_frame->best = m;
            }
        }
    }
    node.leave(t);
    node.node_total += board.nodes;
    node.tb_hit_total += board.tb_hits;
    node.lock.unlock();
    return best;
}

// Assistants turn idle just after leaving the node, possibly after the
// master has returned.
bool workers_become_idle(int threads) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int t = 1; t < threads; ++t)
        while (thread_pool().threads[t]->thread_state.load() != Idle) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::yield();
        }
    return true;
}

struct SplitCase {
    int threads;
    bool sleeping;
    int per_node;
};

class SplitTest : public ::testing::TestWithParam<SplitCase> {
protected:
    void SetUp() override {
        record.reset();
        set_split_moves_function(fake_split_moves);
    }
    void TearDown() override { set_split_moves_function(nullptr); }
};

TEST_P(SplitTest, ThreadsShareOneNodesMovesAndCombineTheResult) {
    const SplitCase c = GetParam();
    PoolOptions options(c.threads, c.sleeping, c.per_node);
    wake_threads();

    Board board(Kiwipete, false, 0);
    PlyFrame frames[FrameCount] = {};
    PlyFrame* frame = &frames[1];

    // The single-thread answer: every move of the selector, and the best value.
    std::set<Move> all_moves;
    Value single_best = -InfiniteValue;
    {
        MoveSelector alone(board, NoMove, 20, history_table(), nullptr, -InfiniteValue);
        for (Move m; (m = alone.next_move()) != NoMove;) {
            all_moves.insert(m);
            single_best = std::max(single_best, fake_value(m));
        }
    }
    // The master has searched the first move before splitting.
    MoveSelector selector(board, NoMove, 20, history_table(), nullptr, -InfiniteValue);
    Move first = selector.next_move();
    Value best = fake_value(first), alpha = best;
    const Value beta = InfiniteValue;
    board.nodes = 7;

    ASSERT_TRUE(split_allowed(0, 20, best, beta));
    try_split(board, frame, 3, alpha, beta, best, 20, NoMove, false, 1, selector, true);

    EXPECT_EQ(best, single_best);
    EXPECT_EQ(alpha, single_best);
    EXPECT_EQ(fake_value(frame->best), single_best);
    EXPECT_EQ(selector.next_move(), NoMove);

    std::set<Move> taken(record.order.begin(), record.order.end());
    taken.insert(first);
    EXPECT_EQ(taken, all_moves);
    EXPECT_EQ(record.order.size() + 1, all_moves.size()) << "no move handed out twice";
    EXPECT_EQ(board.nodes, 7 + record.order.size());

    int helpers = 0;
    for (int t = 0; t < MaxThreads; ++t) {
        if (record.taken_by[t] > 0)
            ++helpers;
        if (t >= c.threads) {
            EXPECT_EQ(record.taken_by[t], 0) << "thread " << t << " is not active";
        }
    }
    EXPECT_EQ(helpers, std::min(c.threads, c.per_node)) << "master plus booked assistants, all took moves";
    EXPECT_EQ(record.expected.load(), helpers);

    // The node is closed: the master's stack is empty again and the
    // assistants are free for the next split.
    EXPECT_EQ(thread_pool().threads[0]->active_nodes.load(), 0);
    EXPECT_EQ(thread_pool().threads[0]->current_node.load(), nullptr);
    EXPECT_FALSE(must_stop(0));
    EXPECT_TRUE(workers_become_idle(c.threads));
}

TEST_P(SplitTest, CutOffStopsEveryThreadAtItsNextMove) {
    const SplitCase c = GetParam();
    PoolOptions options(c.threads, c.sleeping, c.per_node);
    wake_threads();

    Board board(Kiwipete, false, 0);
    PlyFrame frames[FrameCount] = {};
    MoveSelector selector(board, NoMove, 20, history_table(), nullptr, -InfiniteValue);
    selector.next_move();
    // Null window just above the worst score: the first move searched cuts.
    Value best = -600, alpha = -600;
    const Value beta = -599;
    try_split(board, &frames[1], 3, alpha, beta, best, 20, NoMove, false, 1, selector, false);

    EXPECT_GE(best, beta);
    EXPECT_EQ(alpha, -600) << "a null-window node never raises alpha";
    // Every participant took one move before the cut (they wait for each
    // other), and none took a second.
    EXPECT_EQ(int(record.order.size()), record.expected.load());
    EXPECT_EQ(thread_pool().threads[0]->active_nodes.load(), 0);
    EXPECT_TRUE(workers_become_idle(c.threads));
}

INSTANTIATE_TEST_SUITE_P(Pools, SplitTest,
                         ::testing::Values(SplitCase{2, false, 5}, SplitCase{4, true, 5}, SplitCase{8, false, 4},
                                           SplitCase{16, true, 8}));

TEST(ThreadPool, TryLimitsAndBookingRules) {
    PoolOptions options(3, false, 5);
    ThreadPool& pool = thread_pool();
    SearchThread& helper = *pool.threads[2];
    // Thread 2 waits as master of one node where thread 1 helps.
    SplitNode& node = helper.split_nodes[0];
    for (auto& flag : node.joined)
        flag.store(0);
    node.joined[1].store(1);
    helper.active_nodes.store(1);

    EXPECT_TRUE(thread_is_free(2, 1)) << "helps a thread that helps it";
    EXPECT_FALSE(thread_is_free(2, 0)) << "but no one else";
    EXPECT_FALSE(thread_is_free(1, 1)) << "never itself";
    pool.active_threads.store(2);
    EXPECT_TRUE(thread_is_free(2, 0)) << "with two threads anyone";
    pool.active_threads.store(3);

    node.joined[1].store(0);
    helper.active_nodes.store(0);
    EXPECT_TRUE(thread_is_free(2, 0));

    // A master with 8 open nodes searches on alone.
    SearchThread& master = *pool.threads[0];
    master.active_nodes.store(MaxActiveSplitNodes);
    Board board(Kiwipete, false, 0);
    PlyFrame frames[FrameCount] = {};
    MoveSelector selector(board, NoMove, 20, history_table(), nullptr, -InfiniteValue);
    Value alpha = 0, best = 0;
    try_split(board, &frames[1], 3, alpha, 100, best, 20, NoMove, false, 1, selector, true);
    master.active_nodes.store(0);
    EXPECT_NE(selector.next_move(), NoMove) << "no thread took a move";
    EXPECT_EQ(master.current_node.load(), nullptr);

    EXPECT_FALSE(split_allowed(0, 7, 0, 100)) << "below Minimum Split Depth";
    EXPECT_TRUE(split_allowed(0, 8, 0, 100));
    EXPECT_FALSE(split_allowed(0, 8, 100, 100)) << "already at beta";
}

TEST(ThreadPool, MustStopFollowsTheParentChain) {
    // Nodes taken from a thread that is not searching: outer <- middle <- inner.
    SplitNode* owned = thread_pool().split_storage[MaxSplitThreads - 1];
    SplitNode& outer = owned[0];
    SplitNode& middle = owned[1];
    SplitNode& inner = owned[2];
    outer.parent = nullptr;
    middle.parent = &outer;
    inner.parent = &middle;
    for (SplitNode* n : {&outer, &middle, &inner})
        n->cut_flag.store(false);

    SearchThread& worker = *thread_pool().threads[0];
    worker.current_node.store(&inner);
    EXPECT_FALSE(must_stop(0));
    for (SplitNode* cut : {&outer, &middle, &inner}) {
        cut->set_cut();
        EXPECT_TRUE(must_stop(0));
        worker.current_node.store(&outer);
        EXPECT_EQ(must_stop(0), cut == &outer) << "a cut below does not stop the nodes above";
        worker.current_node.store(&inner);
        cut->cut_flag.store(false);
    }
    worker.current_node.store(nullptr);
    EXPECT_FALSE(must_stop(0));
}

}  // namespace
}  // namespace zelvatra
