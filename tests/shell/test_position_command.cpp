// The "position" command on a board: set-up, move list bookkeeping, and the
// move tokens it must refuse; and the perft speed figure.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "board/position.h"
#include "options/options.h"
#include "shell/perft.h"
#include "shell/position.h"

namespace zelvatra {
namespace {

const char* const AfterE4 = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq -";
const char* const Start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";

class PositionCommand : public ::testing::Test {
protected:
    void SetUp() override { build_option_table(); }
    void TearDown() override { build_option_table(); }

    // Runs the rest of a "position" line; returns what it printed.
    std::string run(const std::string& rest) {
        std::istringstream tokens(rest);
        testing::internal::CaptureStdout();
        run_position(board, tokens);
        return testing::internal::GetCapturedStdout();
    }

    Board board{"8/8/8/8/8/8/8/K6k w - - 0 1", false, 0};
};

TEST_F(PositionCommand, MovesAfterStartpos) {
    EXPECT_EQ(run("startpos moves e2e4 e7e5"), "");
    EXPECT_EQ(board.to_fen(), "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq -");
    EXPECT_EQ(board.rule50(), 0);
    EXPECT_EQ(board.game_ply(), 0);
    EXPECT_EQ(board.setup_plies, 2);
    // The board owns its record again.
    EXPECT_EQ(board.state, &board.root_state);
    EXPECT_EQ(board.state->previous, nullptr);
    EXPECT_TRUE(board.is_consistent());
}

TEST_F(PositionCommand, ReversibleMovesKeepTheHistory) {
    run("startpos moves e2e4 e7e5 g1f3 g8f6 f3g1 f6g8");
    EXPECT_EQ(board.rule50(), 4);
    EXPECT_EQ(board.game_ply(), 4);
    EXPECT_EQ(board.setup_plies, 6);
    EXPECT_TRUE(board.is_drawn());  // the position after 2.e5 is back
    run("startpos moves g1f3 g8f6 f3g1");
    EXPECT_FALSE(board.is_drawn());
}

TEST_F(PositionCommand, CastlingInBothNotations) {
    const char* line = "startpos moves e2e4 e7e5 g1f3 b8c6 f1c4 g8f6 ";
    const char* after = "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQ1RK1 b kq -";
    run(std::string(line) + "e1g1");
    EXPECT_EQ(board.to_fen(), after);
    run(std::string(line) + "e1h1");
    EXPECT_EQ(board.to_fen(), after);
    EXPECT_EQ(board.rule50(), 0);
    EXPECT_EQ(board.game_ply(), 0);
}

TEST_F(PositionCommand, FenWithAndWithoutMoves) {
    const char* fen = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1";
    run(std::string("fen ") + fen);
    EXPECT_EQ(board.to_fen(), "r3k2r/8/8/8/8/8/8/R3K2R w KQkq -");
    run(std::string("fen ") + fen + " moves");
    EXPECT_EQ(board.to_fen(), "r3k2r/8/8/8/8/8/8/R3K2R w KQkq -");
    EXPECT_EQ(board.setup_plies, 0);
    // Runs of blanks between the fields do not matter.
    run("fen   r3k2r/8/8/8/8/8/8/R3K2R    b  KQkq  -   moves   e8c8");
    EXPECT_EQ(board.to_fen(), "2kr3r/8/8/8/8/8/8/R3K2R w KQ -");
}

TEST_F(PositionCommand, ChessNineSixtyFollowsTheOption) {
    const std::string line = "fen rk4r1/8/8/8/8/8/8/RK4R1 w GAga - 0 1 moves b1a1";
    // The king takes its own rook in either mode; the flag decides notation.
    run(line);
    EXPECT_FALSE(board.chess960);
    EXPECT_EQ(board.to_fen(), "rk4r1/8/8/8/8/8/8/2KR2R1 b kq -");
    assign_option("UCI_Chess960", "true");
    run(line);
    EXPECT_TRUE(board.chess960);
    EXPECT_EQ(board.to_fen(), "rk4r1/8/8/8/8/8/8/2KR2R1 b ga -");
    // "startpos" is standard chess whatever the option says.
    run("startpos");
    EXPECT_FALSE(board.chess960);
    EXPECT_EQ(board.to_fen(), Start);
}

TEST_F(PositionCommand, NothingOrUnknownLeavesTheBoard) {
    run("startpos moves e2e4");
    for (const char* rest : {"", "   ", "foo", "moves e7e5", "Startpos"}) {
        EXPECT_EQ(run(rest), "") << rest;
        EXPECT_EQ(board.to_fen(), AfterE4) << rest;
    }
    // A word after "startpos" other than "moves" ends the command there.
    run("startpos foo e2e4");
    EXPECT_EQ(board.to_fen(), Start);
}

TEST_F(PositionCommand, BadFenKeepsThePreviousPositionAndPlaysNothing) {
    run("startpos moves e2e4");
    const std::string output = run("fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq - moves d7d5");
    EXPECT_EQ(output, "Error in FEN string: rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq - \n");
    EXPECT_EQ(board.to_fen(), AfterE4);
    EXPECT_EQ(run("fen").rfind("Error in FEN string: ", 0), 0u);
    EXPECT_EQ(board.to_fen(), AfterE4);
}

// The list stops at the first token that is no legal move of the position
// reached; the moves before it stay played.
TEST_F(PositionCommand, IllegalTokensEndTheMoveList) {
    struct Case {
        const char* moves;
        const char* fen;
    };
    const Case cases[] = {
        {"e2e4 e2e5 d7d5", AfterE4},   // origin empty
        {"e2e5 e2e4", Start},          // no such pawn move
        {"zz99 e2e4", Start},          // not squares
        {"e2 e2e4", Start},            // too short
        {"e2e4 e7e8q", AfterE4},       // promotion from the wrong position
        {"e2e4 e1g1", AfterE4},        // not the mover's king
        {"e1g1", Start},               // castling through pieces
        {"e2e4 0000 e7e5", AfterE4},   // a null move is no move
        {"e2e4 \xff\xfe\x01 e7e5", AfterE4},
        {"e2e4 e7e5x d2d4", "rnbqkbnr/pppp1ppp/8/4p3/3PP3/8/PPP2PPP/RNBQKBNR b KQkq -"},  // extra letter ignored
        {"a2a4 b7b5 a4b5 a7a5 b5a6", "rnbqkbnr/2pppppp/P7/8/8/8/1PPPPPPP/RNBQKBNR b KQkq -"},  // en passant
        {"a2a4 b7b5 a4b5 a7a5 b5a6 a8a6 e1e2", "1nbqkbnr/2pppppp/r7/8/8/8/1PPPPPPP/RNBQKBNR w KQk -"},
        // Leaves the king in check (the e-file pin): refused.
        {"e2e4 e7e5 d1h5 b8c6 h5e5 g8e7 e7d5", "r1bqkb1r/ppppnppp/2n5/4Q3/4P3/8/PPPP1PPP/RNB1KBNR w KQkq -"},
        {"e2e4 e7e5 d1h5 f7f6", "rnbqkbnr/pppp1ppp/8/4p2Q/4P3/8/PPPP1PPP/RNB1KBNR b KQkq -"},  // f7 is pinned
    };
    for (const Case& c : cases) {
        run(std::string("startpos moves ") + c.moves);
        EXPECT_EQ(board.to_fen(), c.fen) << c.moves;
        EXPECT_EQ(board.state, &board.root_state) << c.moves;
        EXPECT_TRUE(board.is_consistent()) << c.moves;
    }
}

TEST(PerftCommand, SpeedFigure) {
    EXPECT_EQ(perft_speed(20, 0), 20000);  // zero milliseconds count as one
    EXPECT_EQ(perft_speed(119060324, 1000), 119060324);
    EXPECT_EQ(perft_speed(4865609, 36), 135155805);
    EXPECT_EQ(perft_speed(4000000000u, 1), 2147483647);  // saturates
}

}  // namespace
}  // namespace zelvatra
