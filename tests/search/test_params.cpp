#include <gtest/gtest.h>

#include "board/position.h"
#include "search/params.h"
#include "search/tt.h"

namespace zelvatra {
namespace {

TEST(SearchTables, ReductionRowsMatchTheFormula) {
    const int columns[13] = {1, 2, 3, 4, 5, 6, 8, 10, 12, 16, 20, 32, 63};
    const struct {
        int row;
        int non_pv[13];
        int pv[13];
    } rows[] = {
        {1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {2, {0, 0, 0, 0, 0, 0, 0, 2, 2, 2, 2, 2, 3}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {3, {0, 0, 0, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 2, 3}},
        {4, {0, 0, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5}, {0, 0, 0, 0, 0, 0, 0, 2, 2, 2, 2, 3, 3}},
        {6, {0, 0, 2, 2, 3, 3, 3, 4, 4, 5, 5, 6, 7}, {0, 0, 0, 0, 0, 2, 2, 2, 2, 3, 3, 4, 4}},
        {10, {0, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 9}, {0, 0, 0, 2, 2, 2, 3, 3, 3, 4, 4, 5, 6}},
        {16, {0, 2, 3, 4, 4, 5, 5, 6, 6, 7, 8, 9, 10}, {0, 0, 2, 2, 2, 3, 3, 4, 4, 5, 5, 6, 7}},
        {63, {0, 3, 4, 5, 6, 7, 8, 9, 9, 10, 11, 13, 15}, {0, 0, 3, 3, 4, 4, 5, 6, 6, 7, 8, 9, 11}},
    };
    for (const auto& r : rows)
        for (int i = 0; i < 13; ++i) {
            // Looked up by depth in half-plies; the odd half-ply falls in the same row.
            EXPECT_EQ(reduction(NonPV, 2 * r.row, columns[i]), r.non_pv[i]) << "row " << r.row << " col " << columns[i];
            EXPECT_EQ(reduction(NonPV, 2 * r.row + 1, columns[i]), r.non_pv[i]);
            EXPECT_EQ(reduction(PV, 2 * r.row, columns[i]), r.pv[i]) << "row " << r.row << " col " << columns[i];
        }
    for (int d = 0; d < 64; ++d) {
        EXPECT_EQ(ReductionTable[NonPV][d][0], 0);
        EXPECT_EQ(ReductionTable[PV][d][1], 0);
        EXPECT_EQ(ReductionTable[NonPV][0][d], 0);
    }
    // Rows and columns beyond 63 read the last ones.
    EXPECT_EQ(reduction(NonPV, 500, 200), 15);
    EXPECT_EQ(reduction(PV, 127, 64), 11);
}

TEST(SearchTables, FutilityMarginsAndMoveCountLimits) {
    EXPECT_EQ(futility_margin(1, 0), 45);
    EXPECT_EQ(futility_margin(2, 0), 269);
    EXPECT_EQ(futility_margin(13, 63), 325);
    EXPECT_EQ(futility_margin(13, 100), 325);
    EXPECT_EQ(futility_margin(0, 0), 45);    // depths below one read row 1
    EXPECT_EQ(futility_margin(-3, 2), 29);
    EXPECT_EQ(futility_margin(14, 0), 60002);
    EXPECT_EQ(futility_margin(40, 10), 60002);
    const int bases[16] = {0, 0, 224, 336, 448, 448, 560, 560, 672, 672, 672, 672, 784, 784, 784, 784};
    for (int d = 1; d < 16; ++d) EXPECT_EQ(FutilityMarginTable[d][5], bases[d] - 40 + 45) << d;

    const int counts[32] = {3,  3,  4,  5,  7,  9,   12,  15,  19,  23,  28,  33,  39,  45,  52,  59,
                            67, 75, 84, 93, 103, 113, 124, 135, 147, 159, 172, 185, 199, 213, 228, 243};
    for (int d = 0; d < 32; ++d) EXPECT_EQ(move_count_limit(d), counts[d]) << d;
    EXPECT_EQ(move_count_limit(32), 512);
    EXPECT_EQ(move_count_limit(90), 512);
}

TEST(SearchParams, DefaultsEqualTheOptionDefaults) {
    const SearchParams before = search_params();
    read_search_params();
    const SearchParams& p = search_params();
    const SearchParams d;
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(p.check_extension[k], d.check_extension[k]);
        EXPECT_EQ(p.single_evasion_extension[k], d.single_evasion_extension[k]);
        EXPECT_EQ(p.pawn_push_to_7th_extension[k], d.pawn_push_to_7th_extension[k]);
        EXPECT_EQ(p.passed_pawn_extension[k], d.passed_pawn_extension[k]);
        EXPECT_EQ(p.pawn_endgame_extension[k], d.pawn_endgame_extension[k]);
        EXPECT_EQ(p.mate_threat_extension[k], d.mate_threat_extension[k]);
    }
    EXPECT_EQ(p.check_extension[PV], 2);
    EXPECT_EQ(p.check_extension[NonPV], 1);
    EXPECT_EQ(p.passed_pawn_extension[NonPV], 0);
    EXPECT_FALSE(p.use_smooth_scaling);
    EXPECT_DOUBLE_EQ(p.linear_factor, 0.18);
    EXPECT_DOUBLE_EQ(p.constant_factor, 3.10);
    EXPECT_DOUBLE_EQ(p.log_factor, 0.20);
    EXPECT_EQ(p.multi_pv, 1);
    EXPECT_TRUE(p.use_tablebases);
    EXPECT_FALSE(p.probe_only_at_root);
    set_search_params(before);
}

// Search formulas are evaluated in double precision one operation at a time:
// a fused multiply-add would shift the last bit and could move a truncated
// reduction across an integer, so node counts would depend on the processor.
TEST(SearchArithmetic, ProductsAndSumsRoundOneByOne) {
    volatile double linear = 0.18, constant = 3.10;
    volatile int depth = 13;
    const double r = linear * depth + constant;
    EXPECT_EQ(r, 5.4399999999999995);  // fused: 5.4400000000000004
}

// A slot with the given bound and depth holding v (already in table form).
class TableRuleTest : public ::testing::Test {
protected:
    void SetUp() override { table.resize(4); }
    const TransEntry& slot(Value v, BoundType bound, Depth depth) {
        table.store(Key, v, bound, depth, NoMove, 0, 0);
        return *table.probe(Key);
    }
    static constexpr HashKey Key = 0x0123456700000042ull;
    TransTable table;
};

TEST_F(TableRuleTest, CutoffNeedsDepthOrAMateBeyondTheWindowAndABoundOnTheRightSide) {
    const struct {
        Value v;
        BoundType bound;
        Depth depth;
        Value alpha, beta;
        NodeKind kind;
        bool allowed;
    } cases[] = {
        {100, BoundLower, 6, 49, 50, NonPV, true},
        {100, BoundLower, 5, 49, 50, NonPV, false},  // too shallow
        {100, BoundUpper, 6, 49, 50, NonPV, false},  // bound on the wrong side
        {20, BoundUpper, 6, 49, 50, NonPV, true},
        {49, BoundExact, 6, 49, 50, NonPV, true},
        {50, BoundExact, 6, 49, 50, NonPV, true},
        {20, BoundNone, 6, 49, 50, NonPV, false},
        {29950, BoundLower, 0, 49, 50, NonPV, true},  // a mate above beta needs no depth
        {-29950, BoundUpper, 0, 49, 50, NonPV, true},
        {29899, BoundLower, 0, 49, 50, NonPV, false},
        {29920, BoundUpper, 0, 29950, 29951, NonPV, false},  // a mate below alpha is no proof of depth
        {-29920, BoundLower, 0, -29951, -29950, NonPV, false},
        {100, BoundExact, 6, 0, 200, PV, true},
        {100, BoundExact, 5, 0, 200, PV, false},
        {100, BoundLower, 6, 0, 200, PV, false},  // only exact slots at PV nodes
        {29950, BoundExact, 0, 0, 200, PV, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(table_cutoff_allowed(slot(c.v, c.bound, c.depth), 6, c.alpha, c.beta, 0, c.kind), c.allowed)
            << c.v << " bound " << c.bound << " depth " << c.depth << " kind " << c.kind;

    // The mate test reads the value back at the node's ply: 29905 stored at
    // ply 10 is 29895 there, no longer a mate score.
    EXPECT_FALSE(table_cutoff_allowed(slot(29905, BoundLower, 0), 6, 49, 50, 10, NonPV));
}

TEST_F(TableRuleTest, RefinedValueTakesABoundOnTheRightSideOfTheEvaluation) {
    EXPECT_EQ(refined_value(nullptr, 30, 3), 30);
    EXPECT_EQ(refined_value(&slot(80, BoundLower, 4), 30, 3), 80);
    EXPECT_EQ(refined_value(&slot(10, BoundLower, 4), 30, 3), 30);
    EXPECT_EQ(refined_value(&slot(10, BoundUpper, 4), 30, 3), 10);
    EXPECT_EQ(refined_value(&slot(30, BoundUpper, 4), 30, 3), 30);
    EXPECT_EQ(refined_value(&slot(10, BoundExact, 4), 30, 3), 10);
    EXPECT_EQ(refined_value(&slot(10, BoundNone, 4), 30, 3), 30);
    EXPECT_EQ(refined_value(&slot(29998, BoundLower, 4), 30, 5), 29993);
}

Square square_of(const char* text) { return make_square(text[0] - 'a', text[1] - '1'); }
Move move_of(const char* text) { return make_move_word(square_of(text), square_of(text + 2)); }

TEST(MoveExtension, FollowsTheOptionsAndIsCappedAtOnePly) {
    const struct {
        const char* fen;
        Move move;
        NodeKind kind;
        bool single_evasion, mate_threat;
        Depth extension;
        bool dangerous;
    } cases[] = {
        // A quiet passed pawn to the seventh: 1 + 1 at PV nodes, 1 + 0 at non-PV nodes.
        {"4k3/8/2P5/8/8/8/8/4K3 w - - 0 1", move_of("c6c7"), PV, false, false, 2, true},
        {"4k3/8/2P5/8/8/8/8/4K3 w - - 0 1", move_of("c6c7"), NonPV, false, false, 1, true},
        // The same push with a safe check on top is still capped at 2.
        {"3k4/8/1KP5/8/8/8/8/8 w - - 0 1", move_of("c6c7"), PV, false, false, 2, true},
        // Neither passed nor to the seventh: nothing.
        {"4k3/2p5/8/8/8/8/2P5/4K3 w - - 0 1", move_of("c2c3"), PV, false, false, 0, false},
        // Black's pawn to its seventh rank.
        {"4k3/8/8/8/8/2p5/8/4K3 b - - 0 1", move_of("c3c2"), NonPV, false, false, 1, true},
        // A passed pawn move without an extension at non-PV nodes is still dangerous.
        {"4k3/8/8/8/8/2P5/8/4K3 w - - 0 1", move_of("c3c4"), NonPV, false, false, 0, true},
        // A safe check: 2 at PV, 1 at non-PV nodes.
        {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", move_of("a1a8"), PV, false, false, 2, true},
        {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", move_of("a1a8"), NonPV, false, false, 1, true},
        // A check that loses the rook: no check extension, but dangerous.
        {"3k4/8/8/8/8/8/8/2R1K3 w - - 0 1", move_of("c1c8"), PV, false, false, 0, true},
        // Single evasion or mate threat.
        {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", move_of("e1d2"), NonPV, true, false, 2, true},
        {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", move_of("e1d2"), NonPV, false, true, 2, true},
        // Taking the last piece leaves a pawn ending, by the king or by a pawn.
        {"4k3/8/8/8/8/8/3n4/4K3 w - - 0 1", move_of("e1d2"), NonPV, false, false, 2, true},
        {"4k3/8/8/3n4/4P3/8/8/4K3 w - - 0 1", move_of("e4d5"), NonPV, false, false, 2, true},
        // A rook taking the last black piece still leaves itself: no pawn ending.
        {"4k3/8/8/3n4/8/8/8/3RK3 w - - 0 1", move_of("d1d5"), NonPV, false, false, 0, false},
        // A winning capture gets one half-ply at PV nodes only.
        {"4k3/8/8/3n4/8/8/8/R2RK3 w - - 0 1", move_of("d1d5"), PV, false, false, 1, true},
        // Taking a pawn is never a pawn-ending capture.
        {"4k3/8/8/3p4/8/8/8/3RK3 w - - 0 1", move_of("d1d5"), NonPV, false, false, 0, false},
        // Neither by en passant nor with promotion (both pawn moves onto passed squares).
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", make_en_passant(square_of("e5"), square_of("d6")), NonPV, false,
         false, 0, true},
        {"1n6/P7/8/7k/8/8/8/4K3 w - - 0 1", make_promotion(square_of("a7"), square_of("b8"), Queen), NonPV, false,
         false, 0, true},
    };
    for (const auto& c : cases) {
        Board board(c.fen, false, 0);
        const bool gives = board.gives_check_simple(c.move);
        const Extension e = move_extension(board, c.move, c.kind, gives, c.single_evasion, c.mate_threat,
                                           board.is_capture_or_promotion(c.move));
        EXPECT_EQ(e.depth, c.extension) << c.fen << " kind " << c.kind;
        EXPECT_EQ(e.dangerous, c.dangerous) << c.fen << " kind " << c.kind;
    }
}

TEST(ThreatRules, ThreatFollowsMove) {
    // White to move; the previous move and the threat are black's.
    const struct {
        const char* fen;
        Move previous, threat;
        bool follows;
    } cases[] = {
        // The threat moves the piece that just moved.
        {"4k3/8/8/8/3n4/8/8/4K2R w - - 0 1", move_of("c6d4"), move_of("d4f3"), true},
        // The threat goes to the square the previous move vacated.
        {"b3k3/8/8/8/3n4/8/8/4K3 w - - 0 1", move_of("c6d4"), move_of("a8c6"), true},
        // The previous move opened the threatening slider's line.
        {"r3k3/8/8/8/8/2n5/8/R3K3 w - - 0 1", move_of("a4c3"), move_of("a8a1"), true},
        // The moved piece covers the threat's destination.
        {"4k3/8/8/4n3/8/8/8/3RK3 w - - 0 1", move_of("g6e5"), move_of("e8d7"), true},
        {"4k3/8/8/4n3/8/8/8/3RK3 w - - 0 1", move_of("g6e5"), move_of("e8f8"), false},
        // The moved slider stands behind a discovered check.
        {"4r2k/8/8/4n3/8/8/8/4K3 w - - 0 1", move_of("b8e8"), move_of("e5c4"), true},
        {"4r2k/8/8/4n3/8/8/8/3K4 w - - 0 1", move_of("b8e8"), move_of("e5c4"), false},
        {"4r2k/8/8/4p3/8/8/8/4K3 w - - 0 1", move_of("b8e8"), move_of("e5e4"), false},  // stays on the line
        // Unrelated moves.
        {"4k3/p7/7p/8/8/8/8/R3K3 w - - 0 1", move_of("h7h6"), move_of("a7a6"), false},
        // After castling the castling word's destination is empty.
        {"5rk1/p7/8/8/8/8/8/4K3 w - - 0 1", make_castling(square_of("e8"), square_of("h8")), move_of("a7a6"),
         false},
    };
    for (const auto& c : cases) {
        Board board(c.fen, false, 0);
        EXPECT_EQ(threat_follows_move(board, c.previous, c.threat), c.follows) << c.fen;
    }
}

TEST(ThreatRules, MoveMeetsThreat) {
    const struct {
        const char* fen;
        Move move, threat;
        bool meets;
    } cases[] = {
        // The threatened piece moves away.
        {"4k3/8/8/8/8/8/1b6/R3K3 w - - 0 1", move_of("a1a5"), move_of("b2a1"), true},
        // Defending a piece attacked by one of equal value.
        {"r3k3/8/5B2/8/8/8/8/R3K3 w - - 0 1", move_of("f6d4"), move_of("a8a1"), true},
        // Defending does not help against a cheaper attacker.
        {"4k3/8/5B2/8/8/1n6/8/R3K3 w - - 0 1", move_of("f6d4"), move_of("b3a1"), false},
        // A king's capture is met by defending the piece.
        {"8/8/8/4k3/3N4/8/8/R3K3 w - - 0 1", move_of("a1a4"), move_of("e5d4"), true},
        // Blocking the slider's line with a move that does not lose material.
        {"r3k3/8/8/8/8/8/2N5/R3K3 w - - 0 1", move_of("c2a3"), move_of("a8a1"), true},
        {"r3k3/8/8/2b5/8/8/2N5/R3K3 w - - 0 1", move_of("c2a3"), move_of("a8a1"), false},  // the block loses the knight
        {"r3k3/8/8/8/8/8/8/R3K3 w - - 0 1", move_of("e1f1"), move_of("a8a1"), false},
    };
    for (const auto& c : cases) {
        Board board(c.fen, false, 0);
        EXPECT_EQ(move_meets_threat(board, c.move, c.threat), c.meets) << c.fen;
    }
}

}  // namespace
}  // namespace zelvatra
