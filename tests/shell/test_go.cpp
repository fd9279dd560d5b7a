/*
 * Feeds the text after the word "go" to parse_go() and checks the limits that come back. A table
 * of lines is compared through describe(), which flattens the limits into one string, so a token
 * that changes the wrong field fails as surely as one that is ignored. Separate tests look at the
 * search move list itself: its encoded moves, its capacity and the NoMove that must end it, the
 * last also under random input.
 */
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "board/notation.h"
#include "board/position.h"
#include "shell/go.h"
#include "shell/uci.h"

namespace zelvatra {
namespace {

SearchLimits parse(const Board& board, const std::string& text) {
    std::istringstream tokens(text);
    return parse_go(board, tokens);
}

// The limits as one comparable text.
std::string describe(const SearchLimits& l) {
    std::ostringstream out;
    out << "w " << l.clock_ms[White] << " b " << l.clock_ms[Black] << " wi " << l.increment_ms[White] << " bi "
        << l.increment_ms[Black] << " mtg " << l.moves_to_go << " d " << l.depth_limit << " n " << l.node_limit
        << " mt " << l.move_time << (l.infinite ? " inf" : "") << (l.ponder ? " ponder" : "");
    // The list carries no length, so this loop relies on the NoMove terminator; without one it
    // would read past the array.
    for (int i = 0; l.search_moves[i] != NoMove; ++i)
        out << " " << move_to_coordinate(l.search_moves[i], false);
    return out.str();
}

class GoParseTest : public ::testing::Test {
protected:
    // White is to move and the position is not advanced between search moves. That is why
    // "searchmoves d2d4 e7e5" keeps d2d4 alone: e7e5 is a Black move and ends the list.
    Board board{StartFen, false, 0};
};

TEST_F(GoParseTest, TokensFillTheirFields) {
    const struct {
        const char* line;
        const char* limits;
    } cases[] = {
        {"", "w 0 b 0 wi 0 bi 0 mtg 0 d 0 n 0 mt 0"},
        {"wtime 1000 btime 2000", "w 1000 b 2000 wi 0 bi 0 mtg 0 d 0 n 0 mt 0"},
        {"winc 10 binc 20 movestogo 30 nodes 40 movetime 50 ponder",
         "w 0 b 0 wi 10 bi 20 mtg 30 d 0 n 40 mt 50 ponder"},
        {"depth 5 infinite", "w 0 b 0 wi 0 bi 0 mtg 0 d 5 n 0 mt 0 inf"},
        {"\tdepth\t7  ", "w 0 b 0 wi 0 bi 0 mtg 0 d 7 n 0 mt 0"},
        {"depth 3 depth 9", "w 0 b 0 wi 0 bi 0 mtg 0 d 9 n 0 mt 0"},
        // Unknown tokens, with their numbers, are skipped; names are case-sensitive.
        {"mate 3 depth 4", "w 0 b 0 wi 0 bi 0 mtg 0 d 4 n 0 mt 0"},
        {"Depth 5 INFINITE", "w 0 b 0 wi 0 bi 0 mtg 0 d 0 n 0 mt 0"},
        // Signs, and text glued to a number is the next token.
        {"wtime -250 btime +300", "w -250 b 300 wi 0 bi 0 mtg 0 d 0 n 0 mt 0"},
        {"depth 12infinite", "w 0 b 0 wi 0 bi 0 mtg 0 d 12 n 0 mt 0 inf"},
        {"depth 12abc infinite", "w 0 b 0 wi 0 bi 0 mtg 0 d 12 n 0 mt 0 inf"},
        // A malformed number abandons the rest of the line.
        {"wtime abc btime 2000", "w 0 b 0 wi 0 bi 0 mtg 0 d 0 n 0 mt 0"},
        {"infinite depth x ponder", "w 0 b 0 wi 0 bi 0 mtg 0 d 0 n 0 mt 0 inf"},
        {"depth - 5 infinite", "w 0 b 0 wi 0 bi 0 mtg 0 d 0 n 0 mt 0"},
        {"depth", "w 0 b 0 wi 0 bi 0 mtg 0 d 0 n 0 mt 0"},
        {"movetime 5 nodes", "w 0 b 0 wi 0 bi 0 mtg 0 d 0 n 0 mt 5"},
        // Out-of-range numbers saturate.
        {"wtime 99999999999 btime -99999999999", "w 2147483647 b -2147483648 wi 0 bi 0 mtg 0 d 0 n 0 mt 0"},
        {"nodes 2147483648", "w 0 b 0 wi 0 bi 0 mtg 0 d 0 n 2147483647 mt 0"},
        // Search moves take the rest of the line.
        {"searchmoves e2e4 d2d4", "w 0 b 0 wi 0 bi 0 mtg 0 d 0 n 0 mt 0 e2e4 d2d4"},
        {"depth 2 searchmoves g1f3", "w 0 b 0 wi 0 bi 0 mtg 0 d 2 n 0 mt 0 g1f3"},
        {"searchmoves e2e4 depth 5", "w 0 b 0 wi 0 bi 0 mtg 0 d 0 n 0 mt 0 e2e4"},
        {"searchmoves", "w 0 b 0 wi 0 bi 0 mtg 0 d 0 n 0 mt 0"},
        // The first token that is no legal move ends the list.
        {"searchmoves junk e2e4 zz99 d2d4", "w 0 b 0 wi 0 bi 0 mtg 0 d 0 n 0 mt 0"},
        {"searchmoves e2e5", "w 0 b 0 wi 0 bi 0 mtg 0 d 0 n 0 mt 0"},
        {"searchmoves e2e4 e2e5 d2d4 depth 3", "w 0 b 0 wi 0 bi 0 mtg 0 d 0 n 0 mt 0 e2e4"},
        {"searchmoves d2d4 e7e5", "w 0 b 0 wi 0 bi 0 mtg 0 d 0 n 0 mt 0 d2d4"},
    };
    // The cases are independent, as each parse starts from new limits. A repeated name takes the
    // later number, so "depth 3 depth 9" gives 9. A malformed number leaves its field at 0 but
    // keeps what was read before it: "infinite depth x ponder" is still infinite, yet never
    // reaches ponder.
    for (const auto& c : cases)
        EXPECT_EQ(describe(parse(board, c.line)), c.limits) << "go " << c.line;
}

TEST_F(GoParseTest, SearchMovesAreMoveWords) {
    // The table test sees moves only after they are turned back into text. This one compares the
    // encoded values with those coordinate_to_move() gives for the same board, in the order typed.
    const SearchLimits l = parse(board, "searchmoves e2e4 g1f3 b1c3");
    EXPECT_EQ(l.search_moves[0], coordinate_to_move(board, "e2e4"));
    EXPECT_EQ(l.search_moves[1], coordinate_to_move(board, "g1f3"));
    EXPECT_EQ(l.search_moves[2], coordinate_to_move(board, "b1c3"));
    EXPECT_EQ(l.search_moves[3], NoMove);
}

TEST_F(GoParseTest, SurplusSearchMovesAreDropped) {
    std::string line = "searchmoves";
    for (int i = 0; i < 300; ++i)
        line += i % 2 ? " g1f3" : " e2e4";
    // The 300 words hold just two different moves, so the list can fill up only if duplicates are
    // kept. Moves beyond MaxSearchMoves are dropped, and the terminator needs one element more, at
    // index MaxSearchMoves.
    const SearchLimits l = parse(board, line);
    for (int i = 0; i < MaxSearchMoves; ++i)
        ASSERT_NE(l.search_moves[i], NoMove) << i;
    EXPECT_EQ(l.search_moves[MaxSearchMoves], NoMove);
}

// Random lines from the go vocabulary, numbers and junk: never a crash, and
// the move list always ends inside its room.
TEST_F(GoParseTest, RandomLinesNeverBreakTheLimits) {
    const std::vector<std::string> words = {
        "wtime", "btime", "winc", "binc", "movestogo", "depth", "nodes", "movetime", "infinite", "ponder",
        "searchmoves", "mate", "0", "-1", "+", "-", "42", "99999999999999999999", "e2e4", "a7a8q", "h9h9",
        "x", "", "\t", "e2", "12ab", "-0", "\xff\xfe"};
    // With a fixed seed the standard generator yields the same sequence on every run, so a failing
    // line can be reproduced. About one word in five gets no space after it, which glues tokens
    // together, such as "depth42".
    std::mt19937 rng(20240611);
    for (int n = 0; n < 3000; ++n) {
        std::string line;
        const int length = int(rng() % 40);
        for (int i = 0; i < length; ++i)
            line += words[rng() % words.size()] + (rng() % 5 ? " " : "");
        const SearchLimits l = parse(board, line);
        bool ended = false;
        // Index MaxSearchMoves is included because a full list has its terminator there. The loop
        // stops at the first NoMove, so elements behind it are not examined.
        for (int i = 0; i <= MaxSearchMoves && !ended; ++i)
            ended = l.search_moves[i] == NoMove;
        ASSERT_TRUE(ended) << line;
    }
}

}  // namespace
}  // namespace zelvatra
