// The probe adapter against a fake library: the position as the library
// sees it, the flavour chosen by the flags, and the answer as a value.
#include <gtest/gtest.h>

#include "board/position.h"
#include "tablebases/probe.h"
#include "tests/tablebases/fake_library.h"

namespace zelvatra {
namespace {

// Every test starts with the path set to a folder that lists just four materials, and the
// positions are chosen to fit: krpkn for the square order, kpkp for en passant, krrkrr for
// castling. Dropping a name would keep the matching probes from reaching the fake library.
class ProbeTest : public FakeLibraryTest {
protected:
    void SetUp() override {
        FakeLibraryTest::SetUp();
        assign_option("GaviotaTbPath", fake_table_directory({"krk", "krpkn", "kpkp", "krrkrr"}));
        configure_tablebases();
    }
};

// The library names the colour that mates, while the adapter answers for the side to move, so one
// code has opposite signs for the two positions.
TEST_F(ProbeTest, ResultCodesBecomeValuesFromTheSideToMove) {
    const char* const WhiteToMove = "8/8/8/8/8/2k5/1R6/K7 w - - 0 1";
    const char* const BlackToMove = "8/8/8/8/8/2k5/1R6/K7 b - - 0 1";
    const struct {
        const char* fen;
        bool found;
        unsigned result;
        // A mate 11 plies away, probed 3 plies from the root, is worth MateValue - 14, so a nearer
        // mate scores higher. The wdl value carries neither distance.
        Value exact, wdl;
    } cases[] = {
        {WhiteToMove, true, GtbWhiteMates, MateValue - 11 - 3, KnownWinValue},
        {BlackToMove, true, GtbWhiteMates, -(MateValue - 11 - 3), -KnownWinValue},
        {BlackToMove, true, GtbBlackMates, MateValue - 11 - 3, KnownWinValue},
        {WhiteToMove, true, GtbBlackMates, -(MateValue - 11 - 3), -KnownWinValue},
        {WhiteToMove, true, GtbDraw, DrawValue, DrawValue},
        {WhiteToMove, true, GtbForbidden, NoneValue, NoneValue},
        {WhiteToMove, true, GtbUnknown, NoneValue, NoneValue},
        {WhiteToMove, false, GtbWhiteMates, NoneValue, NoneValue},
    };
    for (const auto& c : cases) {
        Board board(c.fen, false, 0);
        // A failed probe outweighs the code: the last row offers a white mate and still expects
        // NoneValue.
        Fake.found = c.found;
        Fake.result = c.result;
        Fake.plies = 11;
        EXPECT_EQ(probe_tablebases(board, 3, true, true), c.exact) << c.fen << " code " << c.result;
        // Second probe of the same board, which makes the expected hit count 2.
        EXPECT_EQ(probe_tablebases(board, 3, false, false), c.wdl) << c.fen << " code " << c.result;
        // Every successful probe counts, whatever it answered.
        EXPECT_EQ(board.tb_hits, c.found ? 2u : 0u) << c.fen << " code " << c.result;
    }
}

TEST_F(ProbeTest, FlagsPickTheFlavour) {
    Board board("8/8/8/8/8/2k5/1R6/K7 w - - 0 1", false, 0);
    const struct {
        bool hard, exact;
        const char* flavour;
    } cases[] = {
        {true, true, "dtm_hard"}, {false, true, "dtm_soft"}, {true, false, "wdl_hard"}, {false, false, "wdl_soft"}};
    for (const auto& c : cases) {
        // The value is dropped, as only the table flavour requested matters here: exact picks dtm
        // over wdl, and hard picks the ending.
        probe_tablebases(board, 0, c.hard, c.exact);
        EXPECT_EQ(Fake.flavour, c.flavour);
    }
}

TEST_F(ProbeTest, PiecesGoInSquareOrderWithEndMarkers) {
    Board board("8/8/3k4/8/2P5/8/1K2R3/7n w - - 0 1", false, 0);
    probe_tablebases(board, 0, true, true);
    EXPECT_EQ(Fake.side, 0u);
    // Squares count from a1 = 0 along the ranks, so c4 is 3 * 8 + 2 = 26. The list ends with 64,
    // one past h8, and the list of types with 0.
    EXPECT_EQ(Fake.white_squares, (std::vector<unsigned>{9, 12, 26, 64}));  // b2, e2, c4
    EXPECT_EQ(Fake.white_types, (std::vector<unsigned>{King, Rook, Pawn, 0}));
    // The order is by square alone: the knight on h1 comes before the king on d6.
    EXPECT_EQ(Fake.black_squares, (std::vector<unsigned>{7, 43, 64}));  // h1, d6
    EXPECT_EQ(Fake.black_types, (std::vector<unsigned>{Knight, King, 0}));
    EXPECT_EQ(Fake.ep_square, GtbNoSquare);
    EXPECT_EQ(Fake.castles, 0u);

    Board passant("8/8/8/3pP3/8/8/8/K6k w - d6 0 1", false, 0);
    probe_tablebases(passant, 0, false, false);
    // The first check ties the library's square to the board's own, the second pins the numbering
    // itself: d6 is 5 * 8 + 3 = 43.
    EXPECT_EQ(Fake.ep_square, unsigned(passant.ep_square()));
    EXPECT_EQ(Fake.ep_square, 43u);
    Board black("8/8/8/8/8/2k5/1R6/K7 b - - 0 1", false, 0);
    probe_tablebases(black, 0, false, false);
    EXPECT_EQ(Fake.side, 1u);
}

TEST_F(ProbeTest, CastlingRightsInTheLibrarysBits) {
    // Each right is tried alone, so that two swapped bits would show; the last row expects all
    // four together, 1 + 2 + 4 + 8 = 15.
    const struct {
        const char* rights;
        unsigned bits;
    } cases[] = {{"K", GtbWhiteShort}, {"Q", GtbWhiteLong}, {"k", GtbBlackShort}, {"q", GtbBlackLong}, {"KQkq", 15}};
    for (const auto& c : cases) {
        Board board(std::string("r3k2r/8/8/8/8/8/8/R3K2R w ") + c.rights + " - 0 1", false, 0);
        probe_tablebases(board, 0, true, true);
        EXPECT_EQ(Fake.castles, c.bits) << c.rights;
    }
}

TEST_F(ProbeTest, Chess960PositionsWithCastlingRightsAreNeverHandedOver) {
    setoption("name UCI_Chess960 value true");
    Fake.result = GtbWhiteMates;
    // The two boards differ only in the castling right, so nothing else can explain a refusal.
    Board rights("4k3/8/8/8/8/8/8/R3K3 w Q - 0 1", true, 0);
    Board none("4k3/8/8/8/8/8/8/R3K3 w - - 0 1", true, 0);
    for (bool hard : {true, false})
        for (bool exact : {true, false}) {
            EXPECT_EQ(probe_tablebases(rights, 0, hard, exact), NoneValue);
            EXPECT_EQ(Fake.probes, 0);
            EXPECT_NE(probe_tablebases(none, 0, hard, exact), NoneValue);
            // The probe of the board without rights has raised the count, and the next combination
            // expects 0 again.
            Fake.probes = 0;
        }
    EXPECT_EQ(rights.tb_hits, 0u);
}

// A material counts as present whichever colour is the stronger, but a larger table does not stand
// in for a smaller one: krrkrr is listed and krrk is still skipped.
TEST_F(ProbeTest, MaterialsWithoutATableFileSkipTheLibrary) {
    const struct {
        const char* fen;
        bool probed;
    } cases[] = {
        {"8/8/8/8/8/2k5/1R6/K7 w - - 0 1", true},      // krk
        {"8/8/8/8/8/2k5/1r6/K7 w - - 0 1", true},      // the same, colours exchanged
        {"8/8/3K4/8/2p5/8/1k2r3/7N w - - 0 1", true},  // krpkn, black the stronger
        {"8/8/8/8/8/2k5/1Q6/K7 w - - 0 1", false},     // kqk
        {"8/8/8/8/8/2k5/1RR5/K7 w - - 0 1", false},    // krrk
        {"8/8/8/8/8/2k5/PPPP4/K7 w - - 0 1", false},   // four pawns
    };
    for (const auto& c : cases) {
        Board board(c.fen, false, 0);
        Fake.probes = 0;
        probe_tablebases(board, 0, true, true);
        EXPECT_EQ(Fake.probes, c.probed ? 1 : 0) << c.fen;
    }
}

TEST_F(ProbeTest, NothingIsProbedWhileStopped) {
    setoption("name UseGaviotaTb value false");
    // This krk position has a table and is probed in the other tests, so only the option can stop
    // it here.
    Board board("8/8/8/8/8/2k5/1R6/K7 w - - 0 1", false, 0);
    EXPECT_EQ(probe_tablebases(board, 0, true, true), NoneValue);
    EXPECT_EQ(Fake.probes, 0);
}

}  // namespace
}  // namespace zelvatra
