/*
 * Exercises what happens to the list of root moves around the search: building and sorting it,
 * writing a variation out as a UCI info line, and passing a variation through the transposition
 * table. The helpers turn coordinate text into moves and copy them into or out of a RootEntry,
 * whose variation ends at NoMove. RootTest resets the transposition table, the history table and
 * the iteration signal before each of its tests, because all three are shared state that would
 * otherwise carry over. The tests on score text, speed and sorting use none of that state and run
 * without the fixture.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "board/movegen.h"
#include "board/notation.h"
#include "board/position.h"
#include "search/history.h"
#include "search/root.h"
#include "search/signals.h"
#include "search/tt.h"
#include "shell/uci.h"

namespace zelvatra {
namespace {

// Reads the texts as one line of play: each is parsed in the position reached by the moves before
// it, so alternatives for the same side need separate calls. The moves are played on a copy, which
// leaves the caller's board as it was.
std::vector<Move> moves_of(const Board& board, const std::vector<std::string>& texts) {
    Board copy;
    copy.copy_for_thread(board, 0);
    // One record per move, sized up front so that no element is relocated while the copy is still
    // being played on.
    std::vector<UndoRecord> records(texts.size());
    std::vector<Move> moves;
    for (size_t i = 0; i < texts.size(); ++i) {
        const Move m = coordinate_to_move(copy, texts[i]);
        EXPECT_TRUE(copy.contains_move(m)) << texts[i];
        moves.push_back(m);
        copy.make_move(m, records[i]);
    }
    return moves;
}

void set_pv(RootEntry& entry, const std::vector<Move>& moves) {
    for (size_t i = 0; i < moves.size(); ++i) entry.pv[i] = moves[i];
    entry.pv[moves.size()] = NoMove;
}

std::vector<Move> pv_of(const RootEntry& entry) {
    std::vector<Move> moves;
    for (int i = 0; entry.pv[i] != NoMove; ++i) moves.push_back(entry.pv[i]);
    return moves;
}

// A pawn is 198 units and the division truncates towards zero: -197 * 100 / 198 is -99.49, written
// as -99. From 29600 on, the distance to 30000 is given in moves instead of plies. A winning
// distance rounds up, so 29997 is 3 plies and mate 2, while a losing one rounds down, so -29997 is
// mate -1.
TEST(ScoreText, CentipawnsAndMateDistances) {
    const struct {
        Value v;
        const char* text;
    } cases[] = {
        {0, "cp 0"},          {198, "cp 100"},       {-99, "cp -50"},       {-197, "cp -99"},
        {29599, "cp 14948"},  {-29599, "cp -14948"}, {29600, "mate 200"},   {29999, "mate 1"},
        {29997, "mate 2"},    {30000, "mate 0"},     {-29998, "mate -1"},   {-29997, "mate -1"},
        {-30000, "mate 0"},   {-29600, "mate -200"},
    };
    for (const auto& c : cases) EXPECT_EQ(score_text(c.v), c.text) << c.v;
}

TEST(NodesPerSecond, ZeroBelowOneMillisecond) {
    EXPECT_EQ(nodes_per_second(5000, 0), 0u);
    EXPECT_EQ(nodes_per_second(5000, -3), 0u);
    EXPECT_EQ(nodes_per_second(5000, 1), 5000000u);
    EXPECT_EQ(nodes_per_second(1234567, 1000), 1234567u);
}

// Both keys sort in descending order. Moves 101 and 103 tie at 30 and keep their insertion order;
// among the 10s, 102 leads with order score -1, and 100 stays before 105 because both have -3.
TEST(RootList, SortsByScoreThenOrderAndKeepsTiesStable) {
    RootList list;
    // Moves stand for themselves here; only their order matters.
    const Value scores[] = {10, 30, 10, 30, 20, 10};
    for (int i = 0; i < 6; ++i) list.add(Move(100 + i), scores[i]);
    list[2].order_score = -1;  // ranked ahead of the other 10s
    list[0].order_score = -3;
    list[5].order_score = -3;
    list.sort();
    const Move expected[] = {101, 103, 104, 102, 100, 105};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(list[i].move(), expected[i]) << i;
    EXPECT_EQ(list.find(104), 2);
    EXPECT_EQ(list.find(999), -1);
}

// Only 5, 7 and 9 are reordered. Move 203 keeps index 3 although its 100 is the highest score of
// all.
TEST(RootList, PrefixSortLeavesTheRestAlone) {
    RootList list;
    const Value scores[] = {5, 7, 9, 100, 50};
    for (int i = 0; i < 5; ++i) list.add(Move(200 + i), scores[i]);
    list.sort_prefix(3);
    const Move expected[] = {202, 201, 200, 203, 204};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(list[i].move(), expected[i]) << i;
}

class RootTest : public ::testing::Test {
protected:
    void SetUp() override {
        transposition_table().resize(4);
        transposition_table().clear();
        history_table().clear();
        // This is the number that the info line test expects after "info depth".
        search_signals().iteration.set(7);
    }
};

TEST_F(RootTest, InfoLineFieldsInOrderWithBounds) {
    Board board(StartFen, false, 0);
    board.nodes = 12345;
    board.tb_hits = 3;
    RootEntry entry;
    set_pv(entry, moves_of(board, {"e2e4", "e7e5", "g1f3"}));
    entry.score = 198;

    // The whole line has to match, including the space after the last move. The index 1 passed in
    // is written as multipv 2, and the time may have any value or sign because the test does not
    // set the clock.
    const std::regex exact(
        "info depth 7 seldepth 3 multipv 2 score cp 100 time -?\\d+ nodes 12345 nps \\d+ tbhits 3 "
        "pv e2e4 e7e5 g1f3 ");
    EXPECT_TRUE(std::regex_match(info_line(entry, board, -InfiniteValue, InfiniteValue, 1), exact))
        << info_line(entry, board, -InfiniteValue, InfiniteValue, 1);

    // A score equal to beta already counts as a lower bound, and below a score equal to alpha
    // counts as an upper bound.
    const std::string lower = info_line(entry, board, 0, 198, 0);
    EXPECT_NE(lower.find(" multipv 1 score cp 100 lowerbound time "), std::string::npos) << lower;
    const std::string upper = info_line(entry, board, 198, 400, 0);
    EXPECT_NE(upper.find(" score cp 100 upperbound time "), std::string::npos) << upper;
    // At or above beta is a lower bound even when also at or below alpha.
    const std::string both = info_line(entry, board, 300, 100, 0);
    EXPECT_NE(both.find(" lowerbound time "), std::string::npos) << both;
    EXPECT_EQ(both.find("upperbound"), std::string::npos) << both;

    entry.score = 29999;
    const std::string mate = info_line(entry, board, -InfiniteValue, InfiniteValue, 0);
    EXPECT_NE(mate.find(" score mate 1 time "), std::string::npos) << mate;
}

TEST_F(RootTest, InfoLineWritesCastlingAsTheBoardPlays) {
    const char* fen = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1";
    Board standard(fen, false, 0);
    Board chess960(fen, true, 0);
    RootEntry entry;
    entry.score = 0;
    // The same stored moves serve both boards: castling is written as the king's two-square step
    // on the standard board and as the king moving to its rook's square on the Chess960 one.
    set_pv(entry, moves_of(standard, {"e1g1", "e8c8"}));
    EXPECT_NE(info_line(entry, standard, -1, 1, 0).find(" pv e1g1 e8c8 "), std::string::npos);
    EXPECT_NE(info_line(entry, chess960, -1, 1, 0).find(" pv e1h1 e8a8 "), std::string::npos);
}

TEST_F(RootTest, VariationGoesIntoTheTableAndComesBack) {
    Board board(StartFen, false, 0);
    const std::string fen = board.to_fen();
    const std::vector<Move> line = moves_of(board, {"e2e4", "c7c5", "g1f3", "d7d6", "d2d4"});
    RootEntry entry;
    set_pv(entry, line);

    insert_pv(board, entry);
    EXPECT_EQ(board.to_fen(), fen);
    // The position after the last move has no slot, so the walk ends there.
    RootEntry back;
    // Only the first move is supplied, so the other four have to come from the table slots.
    back.pv[0] = line[0];
    extract_pv(board, back);
    EXPECT_EQ(pv_of(back), line);
    EXPECT_EQ(board.to_fen(), fen);

    // Inserted slots carry only the move and the static evaluation.
    const TransEntry* slot = transposition_table().probe(board.key());
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->move(), line[0]);
    EXPECT_EQ(slot->bound(), BoundNone);
    EXPECT_EQ(slot->depth(), DepthNone);
    EXPECT_EQ(slot->value(), NoneValue);
}

TEST_F(RootTest, ExtractionStopsAtARepetitionAndAtAnIllegalTableMove) {
    Board board(StartFen, false, 0);
    // Knights out and back: the table leads round in a circle.
    const std::vector<Move> circle = moves_of(board, {"g1f3", "g8f6", "f3g1", "f6g8"});
    RootEntry entry;
    set_pv(entry, circle);
    insert_pv(board, entry);
    {
        // Close the circle: the start position's slot already holds g1f3.
        RootEntry back;
        back.pv[0] = circle[0];
        extract_pv(board, back);
        // The fourth move restores the start position, whose slot would offer g1f3 again, so a
        // walk that ignored repetitions would add a fifth move.
        EXPECT_EQ(pv_of(back), circle);
    }

    // A table move that is not legal where it is found ends the variation.
    transposition_table().clear();
    const std::vector<Move> line = moves_of(board, {"e2e4", "e7e5"});
    set_pv(entry, line);
    insert_pv(board, entry);
    UndoRecord r1, r2;
    board.make_move(line[0], r1);
    board.make_move(line[1], r2);
    // The slot has to be stored while both moves are on the board, since the key belongs to that
    // position. White's own pawn on a2 blocks a1a8, so the expected variation stops after e7e5.
    transposition_table().store(board.key(), 0, BoundExact, 10, make_move_word(0, 56), 0, 0);  // a1a8
    board.unmake_move(line[1]);
    board.unmake_move(line[0]);
    RootEntry back;
    back.pv[0] = line[0];
    extract_pv(board, back);
    EXPECT_EQ(pv_of(back), line);
}

TEST_F(RootTest, RootListHoldsTheSearchMovesBestCaptureFirst) {
    // White can take the queen on d5 with the pawn or the knight.
    Board board("4k3/8/8/3q4/4P3/2N5/8/4K3 w - - 0 1", false, 0);
    // A list that starts with NoMove restricts nothing, so every legal move is expected in the
    // root list.
    const Move none[1] = {NoMove};
    RootList list;
    build_root_list(board, none, list);
    ScoredMove all[MaxMoves];
    EXPECT_EQ(list.size(), int(generate_legal(board, all, false) - all));
    EXPECT_EQ(move_to(list[0].move()), make_square(3, 4));  // whichever takes the queen
    for (int i = 1; i < list.size(); ++i) EXPECT_GE(list[i - 1].score, list[i].score);

    // Both are White moves from the same position, hence two calls. The capture is given second so
    // that finding it first shows the list was sorted and not just copied.
    const std::vector<Move> chosen = {moves_of(board, {"e1f1"})[0], moves_of(board, {"c3d5"})[0]};
    const Move restricted[3] = {chosen[0], chosen[1], NoMove};
    build_root_list(board, restricted, list);
    // The list still held all legal moves from the first build, so a size of two also shows that
    // building replaces the old contents.
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].move(), chosen[1]);
    EXPECT_EQ(list[1].move(), chosen[0]);
    EXPECT_EQ(list[0].order_score, 0);
    EXPECT_EQ(list[0].nodes, 0u);
}

}  // namespace
}  // namespace zelvatra
