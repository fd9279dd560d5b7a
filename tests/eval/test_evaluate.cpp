#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "board/position.h"
#include "eval/evaluate.h"
#include "eval/material.h"
#include "eval/thread_tables.h"
#include "options/options.h"

namespace zelvatra {
namespace {

const char* const WeightOptions[] = {
    "Mobility (Middle Game)", "Mobility (Endgame)", "Pawn Structure (Middle Game)", "Pawn Structure (Endgame)",
    "Passed Pawns (Middle Game)", "Passed Pawns (Endgame)", "Space", "Cowardice", "Aggressiveness"};

struct Position {
    const char* fen;
    bool chess960;
};

// Middlegames with attacks on the king, passed pawns, races, scaled endgames.
const Position Positions[] = {
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", false},
    {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", false},
    {"r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - -", false},
    {"r1bq1rk1/ppp2ppp/2n5/3np1N1/2B5/8/PPPP1PPP/RNBQK2R w KQ -", false},
    {"2kr3r/ppp2ppp/2n5/2b1q3/4Q3/2N5/PPP2PPP/R1B2RK1 b - -", false},
    {"r5k1/pp3ppp/8/3q4/8/1Q3N2/PP3PPP/3R2K1 w - -", false},
    {"6k1/pp3pQp/2p3p1/8/8/2P2q2/PP3P1P/4R1K1 b - -", false},
    {"r1b2rk1/pp1n1ppp/2p1pq2/3p4/1bPP4/2NBPN2/PPQ2PPP/R3K2R b KQ -", false},
    {"3r2k1/ppq2pp1/4b2p/8/2Q1N3/6P1/PP3PKP/3R4 w - -", false},
    {"r2q1rk1/pp2ppbp/2n3p1/3N4/3nP3/4B3/PPPQ1PPP/2KR1B1R b - -", false},
    {"r2qkb1r/pp3ppp/2n2n2/3Np3/4P3/8/PPP2PPP/R1BQKB1R w KQkq -", false},
    {"r1bqk2r/pppp1ppp/2n2n2/2b1p3/2B1P3/2N2N2/PPPP1PPP/R1BQ1KR1 w kq -", false},
    {"bqnbrkrn/pppppppp/8/8/8/8/PPPPPPPP/BQNBRKRN w - -", true},
    {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -", false},
    {"8/1P4k1/8/3p4/8/6K1/5p2/8 w - -", false},
    {"8/5pk1/6p1/8/1P6/8/5K2/8 b - -", false},
    {"8/8/4k3/3p4/3P4/4K3/8/8 w - -", false},
    {"4k3/8/8/8/8/8/PPP5/4K3 b - -", false},
    {"8/4k3/3p4/3B4/8/2b5/4PK2/8 w - -", false},
    {"8/3r4/2k5/8/1RP5/1K6/8/8 w - -", false},
    {"6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - -", false},
    {"4k3/8/8/8/8/8/8/4K2R w K -", false},
    {"8/8/2N5/3k4/8/8/2PB4/4K3 b - -", false},
};

// Files a<->h: each rank reversed, the en-passant file mirrored.
std::string mirror_fen(const std::string& fen) {
    std::istringstream in(fen);
    std::string placement, side, castling, ep;
    in >> placement >> side >> castling >> ep;
    std::string out;
    std::istringstream ranks(placement);
    std::string rank;
    while (std::getline(ranks, rank, '/')) {
        std::string expanded;
        for (char c : rank)
            expanded += isdigit(static_cast<unsigned char>(c)) ? std::string(c - '0', '1') : std::string(1, c);
        std::reverse(expanded.begin(), expanded.end());
        std::string packed;
        int empty = 0;
        for (char c : expanded) {
            if (c == '1') {
                ++empty;
                continue;
            }
            if (empty)
                packed += char('0' + empty);
            empty = 0;
            packed += c;
        }
        if (empty)
            packed += char('0' + empty);
        out += (out.empty() ? "" : "/") + packed;
    }
    if (ep != "-")
        ep[0] = char('a' + 'h' - ep[0]);
    return out + " " + side + " " + castling + " " + ep;
}

Value eval_of(const Board& board, Value& margin) { return evaluate(board, margin); }
Value eval_of(const Board& board) {
    Value margin;
    return evaluate(board, margin);
}

class Evaluation : public ::testing::Test {
protected:
    void SetUp() override {
        ensure_thread_tables(1);
        restore_defaults();
    }
    void TearDown() override { restore_defaults(); }

    static void restore_defaults() {
        for (const char* name : WeightOptions)
            assign_option(name, "100");
        assign_option("UCI_AnalyseMode", "false");
        read_eval_weights(White);
    }
    static void set_all_weights(const char* value) {
        for (const char* name : WeightOptions)
            assign_option(name, value);
    }
};

TEST_F(Evaluation, StartPositionIsTheTempoForEitherSide) {
    for (const char* fen : {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
                            "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq -"}) {
        Board board(fen, false, 0);
        read_eval_weights(board.side());
        Value margin = 77;
        EXPECT_EQ(eval_of(board, margin), 24) << fen;
        EXPECT_EQ(margin, 0) << fen;
    }
}

// Values counted by hand, term by term, with the default weights.
TEST_F(Evaluation, HandCountedPositions) {
    // psq (1296,1292), imbalance 19, open file (43,43), rook mobility 14
    // (31,118) weighted to (30,124); phase 0, so the endgame half decides.
    Board rook("4k3/pp4pp/8/8/3R4/8/PP4PP/4K3 w - -", false, 0);
    EXPECT_EQ(eval_of(rook), 1478);

    // psq (166,-136), structure (-15,-5), passed pawns (157,241) and the b-pawn
    // unstoppable one ply away: (0, 1280 - 32).
    Board race("8/1P6/8/8/8/6kp/8/7K w - -", false, 0);
    EXPECT_EQ(eval_of(race), 1348);

    // Black king: knight and queen in the ring (7 weight, 4 hits), h7 guarded
    // by the king alone, shelter 192, a supported queen contact check:
    // 7 + 15 + 0 - 6 + 6 = 22 units, 259 * 193 / 256 = 195.
    Board attack("5rk1/5ppp/8/6NQ/8/8/5PPP/5RK1 b - -", false, 0);
    Value margin;
    eval_of(attack, margin);
    EXPECT_EQ(margin, 195);
}

TEST_F(Evaluation, OppositeBishopsWithOnePawnScaleTheEndgameHalfByAnEighth) {
    // Phase 0. Endgame half: kings 77 - 18, bishops 853 - 798, pawn 250, tempo
    // 11, bishop outpost on c4 (10,10); a registered scaling configuration keeps
    // imbalance 0. Its function has no opinion (pawn on the 6th, path free), so
    // the normal scale turns into 8: 385 * 8 / 64 = 48.
    set_all_weights("0");
    read_eval_weights(White);
    Board board("7k/8/3P4/8/2B5/8/8/b5K1 w - -", false, 0);
    EXPECT_EQ(eval_of(board), 48);
}

TEST_F(Evaluation, QueenChecksFromADistanceAreCountedInFull) {
    // Five queens cover more than fifteen safe squares on the white king's lines,
    // which takes the units to the cap of 99; a count only valid up to 15 comes
    // out far too low here (a margin of 875).
    Board board("2k5/8/5K2/q1q5/1q6/7q/8/3qR3 w - -", false, 0);
    Value margin;
    eval_of(board, margin);
    EXPECT_EQ(margin, mg_part(king_danger(White, 99)));
    EXPECT_EQ(margin, 1235);
}

TEST_F(Evaluation, DefaultWeightsAndAnalyseModeAverage) {
    const EvalWeights& w = eval_weights();
    EXPECT_EQ(w.mobility, pack_score(248, 271));
    EXPECT_EQ(w.pawn_structure, pack_score(233, 201));
    EXPECT_EQ(w.passed_pawns, pack_score(252, 259));
    EXPECT_EQ(w.space, pack_score(46, 0));
    EXPECT_EQ(w.king_danger[White], pack_score(247, 0));
    EXPECT_EQ(w.king_danger[Black], pack_score(259, 0));

    // The side to move at the start of the search is the cowardly one.
    read_eval_weights(Black);
    EXPECT_EQ(w.king_danger[Black], pack_score(247, 0));
    EXPECT_EQ(w.king_danger[White], pack_score(259, 0));

    assign_option("UCI_AnalyseMode", "true");
    read_eval_weights(White);
    EXPECT_EQ(w.king_danger[White], pack_score(253, 0));
    EXPECT_EQ(w.king_danger[Black], pack_score(253, 0));

    // 50% gives 128/256 of 247 = 123, 150% gives 384/256 of 259 = 388; average 255.
    assign_option("Cowardice", "50");
    assign_option("Aggressiveness", "150");
    read_eval_weights(Black);
    EXPECT_EQ(w.king_danger[White], pack_score(255, 0));
    EXPECT_EQ(w.king_danger[Black], pack_score(255, 0));
    EXPECT_EQ(king_danger(White, 99), pack_score(255 * 1280 / 256, 0));
}

TEST_F(Evaluation, DangerCurveAndKingDangerTables) {
    const int expected[][2] = {{0, 0},    {2, 1},    {5, 10},   {9, 32},   {10, 40},  {20, 160},
                               {30, 360}, {38, 577}, {39, 607}, {61, 1267}, {62, 1280}, {99, 1280}};
    for (const auto& e : expected)
        EXPECT_EQ(DangerCurve[e[0]], e[1]) << "units " << e[0];
    for (int i = 1; i < 100; ++i)
        EXPECT_LE(DangerCurve[i] - DangerCurve[i - 1], 30);

    EXPECT_EQ(king_danger(Black, 99), pack_score(1295, 0));
    EXPECT_EQ(king_danger(White, 99), pack_score(247 * 1280 / 256, 0));
    EXPECT_EQ(king_danger(White, 10), pack_score(247 * 40 / 256, 0));
}

TEST_F(Evaluation, WeighTruncatesEachHalfTowardZero) {
    EXPECT_EQ(weigh(pack_score(-5, 3), pack_score(128, 128)), pack_score(-2, 1));
    EXPECT_EQ(weigh(pack_score(100, -100), pack_score(256, 0)), pack_score(100, 0));
}

bool decided_by_endgame_function(const Board& board) {
    return material_table(board.thread_id).probe_material(board).has_eval_function();
}

TEST_F(Evaluation, ValueIsEvenAndUnchangedByColourFlipWhenDangerWeightsAreEqual) {
    assign_option("UCI_AnalyseMode", "true");
    read_eval_weights(White);
    for (const Position& p : Positions) {
        Board board(p.fen, p.chess960, 0);
        Board flipped("8/8/8/8/8/8/8/K6k w - -", p.chess960, 0);  // set_flipped keeps the variant
        flipped.set_flipped(board);
        Value margin, flipped_margin;
        const Value v = eval_of(board, margin);
        const Value vf = eval_of(flipped, flipped_margin);
        EXPECT_EQ(flipped_margin, margin) << p.fen;
        if (decided_by_endgame_function(board)) {
            EXPECT_EQ(vf, v) << p.fen;
            continue;
        }
        // Odd blends round down in white's view, so the version with black to
        // move may come out exactly 2 higher; nothing else may differ.
        EXPECT_EQ(v % 2, 0) << p.fen;
        const Value white_to_move = board.side() == White ? v : vf;
        const Value black_to_move = board.side() == White ? vf : v;
        EXPECT_TRUE(black_to_move == white_to_move || black_to_move == white_to_move + 2)
            << p.fen << ": " << white_to_move << " " << black_to_move;
    }
}

TEST_F(Evaluation, ValueIsUnchangedByMirroringFiles) {
    for (const Position& p : Positions) {
        Board board(p.fen, p.chess960, 0);
        if (board.castle_rights())
            continue;
        const std::string mirrored = mirror_fen(p.fen);
        Board other(mirrored, p.chess960, 0);
        Value margin, mirrored_margin;
        const Value v = eval_of(board, margin);
        EXPECT_EQ(eval_of(other, mirrored_margin), v) << p.fen << " / " << mirrored;
        EXPECT_EQ(mirrored_margin, margin) << p.fen;
    }
}

TEST_F(Evaluation, KingDangerReachesTheMargin) {
    // Margins are the side to move's king danger: never negative, and some of
    // the attacking positions above produce one.
    bool any = false;
    for (const Position& p : Positions) {
        Board board(p.fen, p.chess960, 0);
        Value margin;
        eval_of(board, margin);
        EXPECT_GE(margin, 0) << p.fen;
        any = any || margin > 0;
    }
    EXPECT_TRUE(any);
}

TEST_F(Evaluation, ZeroWeightsRemoveTheWeightedTerms) {
    // Twin positions that differ only in the rook's mobility (rook values do
    // not depend on the rank).
    Board low("4k3/pp4pp/8/8/8/8/PP4PP/3RK3 w - -", false, 0);
    Board high("4k3/pp4pp/8/8/3R4/8/PP4PP/4K3 w - -", false, 0);
    ASSERT_EQ(low.psq(), high.psq());
    EXPECT_NE(eval_of(low), eval_of(high));

    // A pawn ending: only the material half and imbalance would be left.
    Board pawns("8/5pk1/6p1/8/1P6/8/5K2/8 b - -", false, 0);
    const Value with_weights = eval_of(pawns);

    set_all_weights("0");
    read_eval_weights(White);
    EXPECT_EQ(eval_of(low), eval_of(high));

    const MaterialEntry& me = material_table(0).probe_material(pawns);
    ASSERT_EQ(me.phase, 0);
    const Value eg = (eg_part(pawns.psq()) + me.imbalance) & -2;
    EXPECT_EQ(eval_of(pawns), -eg);
    EXPECT_NE(with_weights, -eg);

    for (const Position& p : Positions) {
        Board board(p.fen, p.chess960, 0);
        Value margin = 1;
        eval_of(board, margin);
        EXPECT_EQ(margin, 0) << p.fen;
    }
}

TEST_F(Evaluation, RecognisedEndgameDecidesWithZeroMargin) {
    Board board("4k3/8/8/8/8/8/8/R3K3 w - -", false, 0);
    const MaterialEntry& me = material_table(0).probe_material(board);
    ASSERT_TRUE(me.has_eval_function());
    Value margin = 5;
    EXPECT_EQ(eval_of(board, margin), me.evaluate_endgame(board));
    EXPECT_EQ(margin, 0);
}

TEST_F(Evaluation, OptionChangesWaitForTheNextRead) {
    // Option changes take effect only when the weights are read again.
    Board board("4k3/pp4pp/8/8/3R4/8/PP4PP/4K3 w - -", false, 0);
    const Value before = eval_of(board);
    assign_option("Mobility (Middle Game)", "0");
    assign_option("Mobility (Endgame)", "0");
    EXPECT_EQ(eval_of(board), before);
    read_eval_weights(White);
    EXPECT_NE(eval_of(board), before);
}

}  // namespace
}  // namespace zelvatra
