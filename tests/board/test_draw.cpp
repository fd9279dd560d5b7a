#include <gtest/gtest.h>

#include <vector>

#include "board/notation.h"
#include "board/position.h"

namespace zelvatra {
namespace {

// Plays coordinate moves onto the board, keeping the records alive.
void play(Board& b, std::vector<UndoRecord>& records, std::initializer_list<const char*> moves) {
    for (const char* text : moves) {
        records.emplace_back();
        b.make_move(coordinate_to_move(b, text), records.back());
    }
}

TEST(Draw, InsufficientMaterial) {
    EXPECT_TRUE(Board("8/8/8/8/8/8/8/K6k w - -", false, 0).is_drawn());
    EXPECT_TRUE(Board("8/8/8/8/8/8/8/KB5k w - -", false, 0).is_drawn());
    EXPECT_FALSE(Board("8/8/8/8/8/8/8/KN4nk w - -", false, 0).is_drawn());
    EXPECT_FALSE(Board("8/8/8/8/8/8/8/KBB4k w - -", false, 0).is_drawn());
    EXPECT_FALSE(Board("8/8/8/8/8/8/P7/K6k w - -", false, 0).is_drawn());
}

TEST(Draw, RepetitionNeedsFourReversiblePlies) {
    Board b("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", false, 0);
    std::vector<UndoRecord> records;
    records.reserve(16);
    play(b, records, {"g1f3", "g8f6", "f3g1"});
    EXPECT_FALSE(b.is_drawn());
    play(b, records, {"f6g8"});
    EXPECT_TRUE(b.is_drawn());
}

TEST(Draw, FiftyMoveRuleSparesCheckmate) {
    // Mated at rule50 = 100: the fifty-move rule does not save the loser.
    Board mated("R5k1/5ppp/8/8/8/8/8/6K1 b - -", false, 0);
    mated.state->rule50 = 100;
    EXPECT_FALSE(mated.is_drawn());
    mated.state->rule50 = 101;
    EXPECT_TRUE(mated.is_drawn());
    Board quiet("6k1/5ppp/8/8/8/8/8/R5K1 b - -", false, 0);
    quiet.state->rule50 = 100;
    EXPECT_TRUE(quiet.is_drawn());
}

TEST(Draw, LongGamesStayInsideTheHistory) {
    // Far past the history's length, a repetition is still found and nothing
    // is written outside it (the sanitizer build checks the latter).
    Board b("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", false, 0);
    b.state->game_ply = 1000;
    std::vector<UndoRecord> records;
    records.reserve(400);
    for (int i = 0; i < 100; ++i)
        play(b, records, {"g1f3", "g8f6", "f3g1", "f6g8"});
    EXPECT_EQ(b.game_ply(), 1400);
    EXPECT_TRUE(b.is_drawn());
    records.clear();
    Board fresh("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", false, 0);
    fresh.state->game_ply = 1000;
    std::vector<UndoRecord> more;
    more.reserve(8);
    play(fresh, more, {"e2e4", "e7e5", "g1f3", "g8f6", "f3g1", "f6g8"});
    EXPECT_TRUE(fresh.is_drawn());
    EXPECT_EQ(fresh.rule50(), 4);
}

}  // namespace
}  // namespace zelvatra
