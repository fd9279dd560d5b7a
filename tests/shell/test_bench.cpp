// Benchmark pieces that do not need a search: the limits each limit type
// sets, the reported speed, and the built-in positions.
#include <gtest/gtest.h>

#include <limits>

#include "board/position.h"
#include "shell/bench.h"

namespace zelvatra {
namespace {

TEST(Bench, LimitsByType) {
    struct Case {
        const char* limit;
        const char* type;
        int32_t depth, nodes, move_time;
    };
    const Case cases[] = {
        {"12", "depth", 12, 0, 0},
        {"2", "time", 0, 0, 2000},
        {"5000", "nodes", 0, 5000, 0},
        {"5000", "anything", 0, 5000, 0},
        {"5", "perft", 0, 0, 0},
        // Read as an option number: leading blanks, digits up to the first other character.
        {" 7x", "depth", 7, 0, 0},
        {"abc", "depth", 0, 0, 0},
        // Seconds beyond the 32-bit millisecond range saturate.
        {"3000000", "time", 0, 0, std::numeric_limits<int32_t>::max()},
    };
    for (const Case& c : cases) {
        SearchLimits limits = bench_limits(c.limit, c.type);
        EXPECT_EQ(limits.depth_limit, c.depth) << c.limit << " " << c.type;
        EXPECT_EQ(limits.node_limit, c.nodes) << c.limit << " " << c.type;
        EXPECT_EQ(limits.move_time, c.move_time) << c.limit << " " << c.type;
        EXPECT_FALSE(limits.infinite);
        EXPECT_FALSE(limits.ponder);
        EXPECT_EQ(limits.clock_ms[0] | limits.clock_ms[1] | limits.increment_ms[0] | limits.increment_ms[1], 0);
        EXPECT_EQ(limits.moves_to_go, 0);
        EXPECT_EQ(limits.search_moves[0], NoMove);
    }
}

TEST(Bench, Speed) {
    EXPECT_EQ(bench_speed(1000, 1000), 1000);
    EXPECT_EQ(bench_speed(12345, 2000), 6172);
    // Zero milliseconds count as one instead of dividing by zero.
    EXPECT_EQ(bench_speed(1000, 0), 1000000);
    EXPECT_EQ(bench_speed(~uint64_t(0), 1), std::numeric_limits<int32_t>::max());
}

TEST(Bench, BuiltInPositionsAreValid) {
    const auto& fens = bench_positions();
    ASSERT_EQ(fens.size(), 17u);
    EXPECT_EQ(fens.front(), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    EXPECT_EQ(fens.back(), "8/k7/8/4Kn2/8/P7/8/1n6 b - - 0 1");
    for (const std::string& fen : fens) {
        Board board;
        EXPECT_TRUE(board.set_from_fen(fen, false)) << fen;
    }
}

}  // namespace
}  // namespace zelvatra
