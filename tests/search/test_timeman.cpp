#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <limits>
#include <memory>
#include <string>
#include <thread>

#include "board/position.h"
#include "options/options.h"
#include "platform/line_input.h"
#include "platform/platform.h"
#include "search/signals.h"
#include "search/threads.h"
#include "tests/test_system.h"
#include "search/timeman.h"
#include "shell/uci.h"

namespace zelvatra {
namespace {

// Sets an option for one test and puts the old text back afterwards.
class OptionOverride {
public:
    OptionOverride(const std::string& name, const std::string& text) : name_(name), old_(option_text(name)) {
        assign_option(name, text);
    }
    ~OptionOverride() { assign_option(name_, old_); }

private:
    std::string name_, old_;
};

TimeBudget budget_for(int32_t clock, int32_t increment, int32_t moves_to_go, int game_ply) {
    TimeBudget b;
    b.init(clock, increment, moves_to_go, game_ply);
    return b;
}

TEST(TimeBudget, DefaultCasesFromTheClock) {
    const struct {
        int32_t clock, increment, moves_to_go;
        int ply;
        bool ponder;
        int32_t optimum, maximum;
    } cases[] = {
        {60000, 0, 0, 0, true, 1670, 3795},
        {60000, 0, 0, 0, false, 1336, 3795},
        // One move to the control: everything but the emergency reserve.
        {60000, 0, 1, 0, true, 59750, 59750},
        {60000, 0, 1, 0, false, 59750, 59750},
        {10000, 100, 0, 0, true, 367, 808},
        // From two moves on nothing is left: the minimum thinking time alone.
        {1000, 0, 0, 0, true, 20, 20},
        {1000, 0, 0, 0, false, 20, 20},
        // Less on the clock than the minimum: the clock less its reserve caps
        // both, and with nothing beyond the reserve the answer comes at once.
        {25, 0, 0, 0, true, 15, 15},
        {10, 0, 0, 0, true, 0, 0},
        {0, 0, 0, 0, true, 0, 0},
        {-500, 0, 0, 0, false, -500, -500},
    };
    OptionOverride threads("Threads", "1");
    for (const auto& c : cases) {
        OptionOverride ponder("Ponder", c.ponder ? "true" : "false");
        const TimeBudget b = budget_for(c.clock, c.increment, c.moves_to_go, c.ply);
        EXPECT_EQ(b.optimum.get(), c.optimum) << c.clock << " ms, movestogo " << c.moves_to_go << ", ponder " << c.ponder;
        EXPECT_EQ(b.maximum.get(), c.maximum) << c.clock << " ms, movestogo " << c.moves_to_go << ", ponder " << c.ponder;
        EXPECT_EQ(b.instability_extra.get(), 0);
        EXPECT_EQ(b.available(), b.optimum.get());
    }
}

// A nearly empty clock: whatever the increment, the budget leaves the reserve
// (10 ms, and 1 ms more per extra thread that has a processor to run on) on
// the clock, so the clock cannot drain below it move by move.
TEST(TimeBudget, NearlyEmptyClockKeepsItsReserve) {
    const int32_t clocks[] = {5, 10, 15, 20, 25, 30, 40, 50};
    // running: the threads that have a processor, the smaller of the
    // threads and the processors; a row holds where that is its figure.
    const struct {
        int threads, running;
        int32_t budgets[8];
    } cases[] = {
        {1, 1, {0, 0, 5, 10, 15, 20, 20, 20}},
        {8, 1, {0, 0, 5, 10, 15, 20, 20, 20}},
        {2, 2, {0, 0, 4, 9, 14, 19, 20, 20}},
        {8, 2, {0, 0, 4, 9, 14, 19, 20, 20}},
        {8, 8, {0, 0, 0, 3, 8, 13, 20, 20}},
    };
    const int processors = platform::processor_count();
    for (const char* ponder : {"true", "false"}) {
        OptionOverride p("Ponder", ponder);
        for (const auto& c : cases) {
            const int running = std::min(c.threads, processors);
            if (running != c.running) continue;
            OptionOverride threads("Threads", std::to_string(c.threads));
            for (int32_t increment : {0, 10})
                for (int i = 0; i < 8; ++i) {
                    const TimeBudget b = budget_for(clocks[i], increment, 0, 150);
                    SCOPED_TRACE(testing::Message() << clocks[i] << " ms + " << increment << ", threads "
                                                    << c.threads << ", ponder " << ponder);
                    EXPECT_EQ(b.maximum.get(), c.budgets[i]);
                    EXPECT_EQ(b.optimum.get(), c.budgets[i]);
                    EXPECT_LE(b.maximum.get(), std::max(0, clocks[i] - clock_reserve(10, running)));
                }
        }
    }
    EXPECT_EQ(clock_reserve(10, 1), 10);
    EXPECT_EQ(clock_reserve(10, 16), 25);
    EXPECT_EQ(clock_reserve(0, 1), 0);
    EXPECT_EQ(clock_reserve(5000, 4), 5003);
}

// "Move Overhead" is the reserve's fixed part: its default keeps the budgets
// above, a larger one comes off the maximum wherever the reserve binds.
TEST(TimeBudget, MoveOverheadIsKeptOnTheClock) {
    OptionOverride threads("Threads", "1");
    OptionOverride ponder("Ponder", "false");
    EXPECT_EQ(option_int("Move Overhead"), 10);
    const struct {
        const char* overhead;
        int32_t clock, moves_to_go, optimum, maximum;
    } cases[] = {
        {"1000", 60000, 1, 59000, 59000},
        {"0", 60000, 1, 59750, 59750},
        {"0", 10, 0, 10, 10},
        {"30", 25, 0, 0, 0},
        {"1000", 60000, 0, 1336, 3795},
    };
    for (const auto& c : cases) {
        OptionOverride overhead("Move Overhead", c.overhead);
        const TimeBudget b = budget_for(c.clock, 0, c.moves_to_go, 0);
        EXPECT_EQ(b.optimum.get(), c.optimum) << c.overhead << " ms overhead, " << c.clock << " ms";
        EXPECT_EQ(b.maximum.get(), c.maximum) << c.overhead << " ms overhead, " << c.clock << " ms";
    }
}

TEST(TimeBudget, FollowsTheEmergencyOptions) {
    OptionOverride ponder("Ponder", "false");
    OptionOverride base("Emergency Base Time", "1000");
    OptionOverride min_time("Minimum Thinking Time", "500");
    // movestogo 1: clock - base - one emergency move time + minimum time.
    const TimeBudget b = budget_for(60000, 0, 1, 0);
    EXPECT_EQ(b.optimum.get(), 60000 - 1000 - 70 + 500);
    EXPECT_EQ(b.maximum.get(), b.optimum.get());
}

TEST(TimeBudget, LaterMovesAndIncrementsShiftTheShare) {
    OptionOverride ponder("Ponder", "false");
    // A move deep into the game weighs little against the ones before it was
    // weighed against, so it gets a larger share of the same clock.
    const TimeBudget early = budget_for(60000, 0, 0, 0);
    const TimeBudget late = budget_for(60000, 0, 0, 200);
    EXPECT_GT(late.optimum.get(), early.optimum.get());
    // Plies beyond the table's end read its last entry.
    const TimeBudget end_of_table = budget_for(60000, 0, 0, 511);
    const TimeBudget beyond = budget_for(60000, 0, 0, 5000);
    EXPECT_EQ(beyond.optimum.get(), end_of_table.optimum.get());
    EXPECT_EQ(beyond.maximum.get(), end_of_table.maximum.get());
    // An increment adds to every hypothetical time left.
    EXPECT_GT(budget_for(60000, 1000, 0, 0).optimum.get(), early.optimum.get());
}

// Over a grid of inputs: the optimum never exceeds the maximum, neither
// exceeds the clock less its reserve, and more time on the clock never gives less.
TEST(TimeBudget, OrderedBoundedAndMonotoneInTheClock) {
    OptionOverride threads("Threads", "1");
    const int32_t clocks[] = {0, 1, 19, 20, 21, 300, 999, 1000, 4999, 60000, 3600000, 1 << 30,
                              std::numeric_limits<int32_t>::max()};
    const int32_t increments[] = {0, 100, 5000, std::numeric_limits<int32_t>::max()};
    const int32_t moves[] = {0, 1, 2, 40, 50, 51, 1000};
    const int plies[] = {0, 30, 90, 300, 700};
    for (const char* ponder : {"true", "false"}) {
        OptionOverride p("Ponder", ponder);
        for (int32_t inc : increments)
            for (int32_t mtg : moves)
                for (int ply : plies) {
                    TimeBudget previous;
                    for (int32_t clock : clocks) {
                        const TimeBudget b = budget_for(clock, inc, mtg, ply);
                        SCOPED_TRACE(testing::Message() << clock << " " << inc << " " << mtg << " " << ply << " "
                                                        << ponder);
                        EXPECT_LE(b.optimum.get(), b.maximum.get());
                        EXPECT_LE(b.maximum.get(), std::max(0, clock - clock_reserve(10, 1)));
                        if (clock >= 20 + clock_reserve(10, 1)) {
                            EXPECT_GE(b.optimum.get(), 20);
                        }
                        if (clock != clocks[0]) {
                            EXPECT_GE(b.optimum.get(), previous.optimum.get());
                            EXPECT_GE(b.maximum.get(), previous.maximum.get());
                        }
                        previous = b;
                    }
                }
    }
}

TEST(TimeBudget, InstabilityReplacesTheExtra) {
    OptionOverride ponder("Ponder", "true");
    TimeBudget b = budget_for(60000, 0, 0, 0);
    ASSERT_EQ(b.optimum.get(), 1670);
    b.add_instability(2, 1);
    EXPECT_EQ(b.instability_extra.get(), 2 * 835 + 556);
    EXPECT_EQ(b.available(), 1670 + 2 * 835 + 556);
    b.add_instability(0, 1);
    EXPECT_EQ(b.instability_extra.get(), 556);
    b.add_instability(0, 0);
    EXPECT_EQ(b.available(), 1670);

    TimeBudget huge;
    huge.optimum.set(std::numeric_limits<int32_t>::max());
    huge.maximum.set(std::numeric_limits<int32_t>::max());
    huge.add_instability(1000, 1000);
    EXPECT_EQ(huge.available(), std::numeric_limits<int32_t>::max());
}

TEST(PollInterval, FromNodeLimitOrClock) {
    const struct {
        int32_t clock, nodes, interval;
    } cases[] = {
        {0, 0, 30000},     {999, 0, 1000},   {1000, 0, 5000},     {4999, 0, 5000}, {5000, 0, 30000},
        {-10, 0, 1000},    {0, 5000, 5000},  {500, 100000, 30000}, {0, 1, 1},      {100, -7, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(poll_interval_for(c.clock, c.nodes), c.interval) << c.clock << " ms, nodes " << c.nodes;
}

// A monotonic clock: it counts the time that passes and never goes back.
TEST(Clock, CountsMillisecondsMonotonically) {
    const int64_t t = now_ms();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int64_t later = now_ms();
    EXPECT_GE(later - t, 20);
    EXPECT_LT(later - t, 60000);
}

// Standard input replaced by a pipe the test writes to.
class PollTest : public ::testing::Test {
protected:
    void SetUp() override {
        input_ = std::make_unique<testing_support::StdinPipe>();
        ASSERT_TRUE(input_->installed());
        begin_search_signals(false, false, 0, 0, 0);
        search_signals().last_report.set(0);
        time_budget().optimum.set(1000000);
        time_budget().maximum.set(1000000);
        time_budget().instability_extra.set(0);
    }

    void TearDown() override {
        close_writer();
        // Nothing half-read may leak into the next test.
        std::string rest;
        EXPECT_FALSE(next_deferred_line(rest)) << rest;
        input_.reset();
    }

    void send(const std::string& text) { ASSERT_TRUE(input_->write(text)); }

    void close_writer() { input_->close_writer(); }

    // Output printed by one poll.
    std::string poll_output() {
        testing::internal::CaptureStdout();
        poll_input(board);
        return testing::internal::GetCapturedStdout();
    }

    // Search started `ms` milliseconds ago.
    static void started_ago(int32_t ms) { search_signals().start_time.set(int32_t(uint32_t(now_ms() - ms))); }

    SearchSignals& s = search_signals();
    Board board{StartFen, false, 0};

private:
    std::unique_ptr<testing_support::StdinPipe> input_;
};

TEST_F(PollTest, NothingWaitingChangesNothing) {
    EXPECT_FALSE(input_available());
    EXPECT_EQ(poll_output(), "");
    EXPECT_FALSE(s.abort.get());
    EXPECT_FALSE(s.quit_requested.get());
}

TEST_F(PollTest, StopAndQuitEndThePonder) {
    s.pondering.set(true);
    send("stop\n");
    EXPECT_TRUE(input_available());
    poll_input(board);
    EXPECT_TRUE(s.abort.get());
    EXPECT_FALSE(s.pondering.get());
    EXPECT_FALSE(s.quit_requested.get());

    begin_search_signals(false, true, 0, 0, 0);
    send("quit\n");
    poll_input(board);
    EXPECT_TRUE(s.abort.get());
    EXPECT_TRUE(s.quit_requested.get());
    EXPECT_FALSE(s.pondering.get());
}

TEST_F(PollTest, PonderHitStopsOnlyWhenTheRootHadDecided) {
    begin_search_signals(false, true, 0, 0, 0);
    send("ponderhit\n");
    poll_input(board);
    EXPECT_FALSE(s.pondering.get());
    EXPECT_FALSE(s.abort.get());

    begin_search_signals(false, true, 0, 0, 0);
    s.stop_on_ponder_hit.set(true);
    send("ponderhit\n");
    poll_input(board);
    EXPECT_FALSE(s.pondering.get());
    EXPECT_TRUE(s.abort.get());
}

// A poll reads every complete line waiting, up to one that ends the search;
// "isready" is answered and the search goes on; other lines, near-misses
// included, are kept in order for the command loop. What follows "stop" is
// left unread for it.
TEST_F(PollTest, AllWaitingLinesUpToStopAndOthersKept) {
    send("isready\nposition startpos\nStop\n stop\nstop now\nisready\r\nstop\r\nisready\n");
    EXPECT_EQ(poll_output(), "readyok\nreadyok\n");
    EXPECT_TRUE(s.abort.get());
    EXPECT_EQ(poll_output(), "") << "an aborted search reads no more";
    std::string line;
    for (const char* kept : {"position startpos", "Stop", " stop", "stop now"}) {
        ASSERT_TRUE(next_deferred_line(line));
        EXPECT_EQ(line, kept);
    }
    EXPECT_FALSE(next_deferred_line(line));
    ASSERT_TRUE(read_input_line(line));
    EXPECT_EQ(line, "isready");

    // Many lines queued ahead of "stop" delay it by no poll.
    begin_search_signals(false, false, 0, 0, 0);
    std::string many;
    for (int i = 0; i < 2000; ++i)
        many += "isready\n";
    send(many + "stop\n");
    const std::string out = poll_output();
    EXPECT_EQ(out.size(), 2000 * std::string("readyok\n").size());
    EXPECT_TRUE(s.abort.get());
}

// A flood is taken a block at a time: a poll answers at most a block's worth
// of lines and still looks at the clock, however much keeps coming; every
// line is answered once, in the polls that follow.
TEST_F(PollTest, FloodIsTakenABlockAtATimeWithTheClockStillLookedAt) {
    const std::string ready = "isready\n", answer = "readyok\n";
    const size_t count = 4 * InputBlockBytes / ready.size();
    std::string flood;
    for (size_t i = 0; i < count; ++i)
        flood += ready;
    std::thread writer([&] { send(flood); });

    begin_search_signals(false, false, 0, 0, 50);
    started_ago(100);
    size_t answered = 0;
    const int64_t deadline = now_ms() + 60000;
    while (answered < count && now_ms() < deadline) {
        const std::string out = poll_output();
        ASSERT_LE(out.size(), (InputBlockBytes / ready.size() + 1) * answer.size());
        answered += out.size() / answer.size();
        ASSERT_TRUE(s.abort.get()) << "the move time was up at the first poll";
        begin_search_signals(false, false, 0, 0, 50);
        started_ago(100);
    }
    writer.join();
    EXPECT_EQ(answered, count);
}

TEST_F(PollTest, LineArrivingInPiecesIsGathered) {
    send("st");
    EXPECT_EQ(poll_output(), "");
    EXPECT_FALSE(s.abort.get());
    send("o");
    poll_input(board);
    EXPECT_FALSE(s.abort.get());
    send("p\nis");
    poll_input(board);
    EXPECT_TRUE(s.abort.get());
    // A started line belongs to whoever reads next: here the command loop.
    begin_search_signals(false, false, 0, 0, 0);
    poll_input(board);
    send("ready\n");
    std::string line;
    EXPECT_FALSE(next_deferred_line(line));
    ASSERT_TRUE(read_input_line(line));
    EXPECT_EQ(line, "isready");
}

// The poll never reads past its line: the command loop gets the rest intact.
TEST_F(PollTest, ReadsNothingBeyondItsLine) {
    send("stop\nposition startpos moves e2e4\ngo depth 3\n");
    poll_input(board);
    ASSERT_TRUE(s.abort.get());
    std::string line;
    ASSERT_TRUE(read_input_line(line));
    EXPECT_EQ(line, "position startpos moves e2e4");
    ASSERT_TRUE(read_input_line(line));
    EXPECT_EQ(line, "go depth 3");
}

TEST_F(PollTest, ClosedInputCountsAsQuit) {
    close_writer();
    EXPECT_TRUE(input_available());
    poll_input(board);
    EXPECT_TRUE(s.abort.get());
    EXPECT_TRUE(s.quit_requested.get());
}

TEST_F(PollTest, LastLineWithoutLineFeedStillCounts) {
    send("isready");
    EXPECT_EQ(poll_output(), "");
    close_writer();
    EXPECT_EQ(poll_output(), "readyok\n");
    EXPECT_TRUE(s.abort.get());
    EXPECT_TRUE(s.quit_requested.get()) << "the end of input after it";
}

// The benchmark runs on when its input ends; "quit" still ends it.
TEST_F(PollTest, EndOfInputNeedNotQuit) {
    set_end_of_input_quits(false);
    close_writer();
    poll_input(board);
    const bool aborted = s.abort.get();
    set_end_of_input_quits(true);
    EXPECT_FALSE(aborted);
    poll_input(board);
    EXPECT_TRUE(s.quit_requested.get());
}

TEST_F(PollTest, NodeCountReportOnceASecond) {
    started_ago(500);
    s.last_report.set(7000);  // from an earlier, longer search
    poll_input(board);
    EXPECT_EQ(s.last_report.get(), 0);
    EXPECT_FALSE(s.send_node_count.get());

    started_ago(2500);
    poll_input(board);
    EXPECT_TRUE(s.send_node_count.get());
    const int32_t reported = s.last_report.get();
    EXPECT_GE(reported, 2500);

    s.send_node_count.set(false);
    poll_input(board);
    EXPECT_FALSE(s.send_node_count.get());
    EXPECT_EQ(s.last_report.get(), reported);

    s.last_report.set(reported + 100000);  // later than now: start over
    poll_input(board);
    EXPECT_EQ(s.last_report.get(), 0);
}

TEST_F(PollTest, ClockLimits) {
    started_ago(100);
    time_budget().maximum.set(50);
    s.pondering.set(true);
    poll_input(board);
    EXPECT_FALSE(s.abort.get()) << "a ponder search is never stopped by the clock";

    s.pondering.set(false);
    s.clock_governs.set(false);
    poll_input(board);
    EXPECT_FALSE(s.abort.get()) << "the budget applies only when the clock governs";

    s.clock_governs.set(true);
    poll_input(board);
    EXPECT_TRUE(s.abort.get());
}

TEST_F(PollTest, FirstRootMoveLateUnlessFailingLow) {
    started_ago(100);
    time_budget().optimum.set(50);
    s.first_root_move.set(true);
    s.aspiration_fail_low.set(true);
    poll_input(board);
    EXPECT_FALSE(s.abort.get());
    s.first_root_move.set(false);
    s.aspiration_fail_low.set(false);
    poll_input(board);
    EXPECT_FALSE(s.abort.get());
    s.first_root_move.set(true);
    poll_input(board);
    EXPECT_TRUE(s.abort.get());
}

TEST_F(PollTest, MoveTimeAndNodeLimits) {
    begin_search_signals(false, false, 0, 0, 10000);
    started_ago(100);
    poll_input(board);
    EXPECT_FALSE(s.abort.get());
    begin_search_signals(false, false, 0, 0, 50);
    started_ago(100);
    poll_input(board);
    EXPECT_TRUE(s.abort.get());

    begin_search_signals(false, false, 0, 5000, 0);
    board.nodes = 4999;
    poll_input(board);
    EXPECT_FALSE(s.abort.get());
    board.nodes = 5000;
    poll_input(board);
    EXPECT_TRUE(s.abort.get());

    // Limits hold under infinite too (the root decides which one governs).
    begin_search_signals(true, false, 0, 5000, 0);
    poll_input(board);
    EXPECT_TRUE(s.abort.get());

    // The limit counts every thread's nodes, not only those of thread 0's board.
    begin_search_signals(false, false, 0, 5000, 0);
    board.nodes = 2000;
    // Three threads whatever the processor count, which sets the default.
    const int kept = thread_count();
    ASSERT_EQ(resize_threads(3), 3);
    thread_pool().active_threads.store(3);
    publish_nodes(2, 2999);
    poll_input(board);
    const bool below = s.abort.get();
    publish_nodes(1, 1);
    poll_input(board);
    const bool reached = s.abort.get();
    thread_pool().active_threads.store(1);
    reset_node_counts();
    resize_threads(kept);
    EXPECT_FALSE(below);
    EXPECT_TRUE(reached);
}

TEST_F(PollTest, WaitForStopAnswersReadyAndEndsOnStopOrPonderHit) {
    for (const char* ending : {"stop\n", "ponderhit\n"}) {
        send(std::string("isready\ngo depth 3\nponder\n") + ending + "isready\n");
        testing::internal::CaptureStdout();
        wait_for_stop();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "readyok\n");
        EXPECT_FALSE(s.quit_requested.get());
        std::string line;
        ASSERT_TRUE(read_input_line(line));
        EXPECT_EQ(line, "isready");
        // The other lines are kept for the command loop, in order.
        for (const char* kept : {"go depth 3", "ponder"}) {
            ASSERT_TRUE(next_deferred_line(line));
            EXPECT_EQ(line, kept);
        }
    }
}

TEST_F(PollTest, WaitForStopOnQuitOrEndOfInput) {
    send("quit\n");
    wait_for_stop();
    EXPECT_TRUE(s.quit_requested.get());

    s.quit_requested.set(false);
    send("isready");
    close_writer();
    testing::internal::CaptureStdout();
    wait_for_stop();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "readyok\n");
    EXPECT_TRUE(s.quit_requested.get());
}

// The wait takes over a line the search's last poll had started.
TEST_F(PollTest, WaitForStopCompletesAStartedLine) {
    send("pon");
    poll_input(board);
    send("derhit\n");
    wait_for_stop();
    EXPECT_FALSE(s.quit_requested.get());
    EXPECT_FALSE(input_available());
}

}  // namespace
}  // namespace zelvatra
