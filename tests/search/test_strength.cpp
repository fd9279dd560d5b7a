#include <gtest/gtest.h>

#include "options/options.h"
#include "search/strength.h"

namespace zelvatra {
namespace {

// Every step up the scale searches at least as much and chooses at least as
// carefully, so the ladder cannot fold back on itself between the rows.
TEST(StrengthLevels, GrowStrongerStepByStepAndClampAtTheEnds) {
    StrengthLevel previous = strength_level(MinStrengthElo);
    EXPECT_GT(previous.nodes, 0);
    EXPECT_GE(previous.candidates, 2);
    for (int elo = MinStrengthElo + 10; elo <= MaxStrengthElo; elo += 10) {
        const StrengthLevel level = strength_level(elo);
        EXPECT_EQ(level.elo, elo);
        EXPECT_GE(level.nodes, previous.nodes) << elo;
        EXPECT_LE(level.candidates, previous.candidates) << elo;
        EXPECT_GE(level.candidates, 1) << elo;
        EXPECT_LE(level.temperature, previous.temperature) << elo;
        EXPECT_GE(level.temperature, 1) << elo;
        EXPECT_LE(level.max_loss, previous.max_loss) << elo;
        EXPECT_EQ(level.tablebases, elo >= TablebaseElo) << elo;
        previous = level;
    }
    EXPECT_GT(strength_level(MaxStrengthElo).nodes, 20 * strength_level(MinStrengthElo).nodes);
    EXPECT_EQ(strength_level(-5000).nodes, strength_level(MinStrengthElo).nodes);
    EXPECT_EQ(strength_level(MinStrengthElo - 1).elo, MinStrengthElo);
    EXPECT_EQ(strength_level(99999).nodes, strength_level(MaxStrengthElo).nodes);
    EXPECT_EQ(strength_level(DefaultStrengthElo).elo, 1500);
}

// Every 200 points within the option's range searches more than the level
// below it, so the ladder climbs at each step; the option offers exactly the
// levels' range, and a value past either end plays the end level.
TEST(StrengthLevels, EveryStepOfTheRangeSearchesMoreUpToTheTop) {
    build_option_table();
    const OptionTable& table = option_table();
    ASSERT_EQ(table.count("UCI_Elo"), 1u);
    EXPECT_EQ(table.at("UCI_Elo").lower, MinStrengthElo);
    EXPECT_EQ(table.at("UCI_Elo").upper, MaxStrengthElo);
    for (int elo = MinStrengthElo; elo + 200 <= MaxStrengthElo; elo += 100) {
        EXPECT_GT(strength_level(elo + 200).nodes, strength_level(elo).nodes) << elo;
    }
    const StrengthLevel top = strength_level(MaxStrengthElo);
    EXPECT_EQ(top.elo, MaxStrengthElo);
    EXPECT_GT(top.nodes, 0);
    EXPECT_TRUE(top.tablebases);
    EXPECT_FALSE(strength_level(MinStrengthElo).tablebases);
    EXPECT_EQ(strength_level(MaxStrengthElo + 1).nodes, top.nodes);
    EXPECT_EQ(strength_level(MinStrengthElo - 1).nodes, strength_level(MinStrengthElo).nodes);
}

}  // namespace
}  // namespace zelvatra
