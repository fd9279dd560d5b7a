#include <gtest/gtest.h>

#include "board/position.h"
#include "search/wdl.h"

namespace zelvatra {
namespace {

// Over every material count and a fine grid of scores: the figures sum to
// 1000, the win share never falls and the loss share never rises as the
// score grows, and a score and its negation give mirrored figures.
TEST(WdlModel, MonotoneSymmetricAndWhole) {
    for (int material = 0; material <= 90; ++material) {
        WdlFigures last{-1, 0, 1001};
        for (int cp = -1500; cp <= 1500; cp += 3) {
            const WdlFigures f = wdl_model(cp / 100.0, material);
            const WdlFigures mirrored = wdl_model(-cp / 100.0, material);
            ASSERT_EQ(f.win + f.draw + f.loss, 1000) << material << " " << cp;
            ASSERT_GE(f.draw, 0) << material << " " << cp;
            ASSERT_GE(f.win, last.win) << material << " " << cp;
            ASSERT_LE(f.loss, last.loss) << material << " " << cp;
            ASSERT_EQ(f.win, mirrored.loss) << material << " " << cp;
            ASSERT_EQ(f.draw, mirrored.draw) << material << " " << cp;
            last = f;
        }
        // A level score has a share of draws, and a large edge wins.
        const WdlFigures level = wdl_model(0, material);
        EXPECT_GT(level.draw, 100) << material;
        EXPECT_GT(wdl_model(8, material).win, 950) << material;
    }
}

TEST(WdlModel, CertainOutcomes) {
    const struct {
        Value v;
        bool known_draw;
        WdlFigures expected;
    } cases[] = {
        {MateValue - 1, false, {1000, 0, 0}},   // mate in 1
        {-MateValue + 2, false, {0, 0, 1000}},  // mated in 1
        {-MateValue, false, {0, 0, 1000}},      // checkmated
        {29000 - 3, false, {1000, 0, 0}},       // a table win
        {-29000 + 3, false, {0, 0, 1000}},      // a table loss
        {KnownWinValue, false, {1000, 0, 0}},   // a known win
        {-KnownWinValue, false, {0, 0, 1000}},
        {DrawValue, true, {0, 1000, 0}},        // a settled draw
    };
    for (const auto& c : cases) {
        const WdlFigures f = wdl_of_value(c.v, 40, c.known_draw);
        EXPECT_EQ(f.win, c.expected.win) << c.v;
        EXPECT_EQ(f.draw, c.expected.draw) << c.v;
        EXPECT_EQ(f.loss, c.expected.loss) << c.v;
    }
    // A score of 0 the search found is not a certain draw.
    EXPECT_GT(wdl_of_value(DrawValue, 40, false).win, 0);
    // Values below the known wins use the model on the printed centipawns.
    const WdlFigures f = wdl_of_value(396, 40, false), g = wdl_model(2.0, 40);
    EXPECT_EQ(f.win, g.win);
    EXPECT_EQ(f.loss, g.loss);
}

TEST(WdlMaterial, CountsBothSides) {
    const struct {
        const char* fen;
        int material;
    } cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 78},
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", 0},
        {"4k3/pp6/8/8/8/8/6N1/3QK2R b K - 0 1", 2 + 3 + 9 + 5},
    };
    for (const auto& c : cases) {
        const Board board(c.fen, false, 0);
        EXPECT_EQ(wdl_material(board), c.material) << c.fen;
    }
}

}  // namespace
}  // namespace zelvatra
