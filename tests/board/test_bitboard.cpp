/*
 * Checks the bitboard tables, slider attacks, bit counts and packed scores against hand-listed
 * squares, known totals and slower methods. squares_of builds the expected masks, while
 * slow_slider recomputes rook and bishop attacks ray by ray for comparison with the fast lookups
 * on random boards. The random generators have fixed seeds, so a failing case comes back on every
 * run.
 */
#include <gtest/gtest.h>

#include <random>

#include "board/bitboard.h"

namespace zelvatra {
namespace {

Bitboard squares_of(std::initializer_list<Square> list) {
    Bitboard b = 0;
    for (Square s : list)
        b |= SquareMask[s];
    return b;
}

// A square's index is 8 * rank + file, both counted from 0, so f3 is 8 * 2 + 5 = 21.
constexpr Square A1 = 0, B1 = 1, C1 = 2, H1 = 7, A2 = 8, E1 = 4, E2 = 12, E8 = 60, F3 = 21, H8 = 63, D4 = 27;
constexpr Square A3 = 16, B3 = 17, C2 = 10, G8 = 62, G7 = 54, H7 = 55, H2 = 15, G3 = 22, A7 = 48, B6 = 41, A8 = 56;

// Slow reference for sliding attacks: walk each ray until a blocker.
Bitboard slow_slider(Square s, Bitboard occ, bool rook) {
    static const int rd[4][2] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}};
    static const int bd[4][2] = {{1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
    Bitboard result = 0;
    for (int d = 0; d < 4; ++d) {
        int df = rook ? rd[d][0] : bd[d][0], dr = rook ? rd[d][1] : bd[d][1];
        // File and rank are stepped separately, so a ray ends at the board edge instead of
        // wrapping to the next rank. The square is added before the blocker test, because an
        // attack includes the first occupied square.
        for (int f = file_of(s) + df, r = rank_of(s) + dr; f >= 0 && f < 8 && r >= 0 && r < 8; f += df, r += dr) {
            result |= SquareMask[make_square(f, r)];
            if (occ & SquareMask[make_square(f, r)])
                break;
        }
    }
    return result;
}

// OR with the first entry or AND with the second leaves a mask unchanged.
TEST(Bitboard, NoSquareEntriesAreHarmless) {
    EXPECT_EQ(SquareMask[NoSquare], 0u);
    EXPECT_EQ(ClearMask[NoSquare], ~Bitboard(0));
}

TEST(Bitboard, StepAttacks) {
    EXPECT_EQ(StepAttacks[Knight][A1], squares_of({B3, C2}));
    EXPECT_EQ(StepAttacks[make_piece(Black, King)][H8], squares_of({G8, G7, H7}));
    EXPECT_EQ(StepAttacks[Pawn][H2], squares_of({G3}));
    EXPECT_EQ(StepAttacks[make_piece(Black, Pawn)][A7], squares_of({B6}));
    EXPECT_EQ(StepAttacks[Pawn][A8], 0u);
    for (Piece p : {0, 7, 8, 15})
        for (Square s = 0; s < 64; ++s)
            EXPECT_EQ(StepAttacks[p][s], 0u);
}

TEST(Bitboard, SlidingAttacksMatchRayWalkOnRandomOccupancies) {
    EXPECT_EQ(rook_attacks(A1, squares_of({A3, C1, H8})), squares_of({A2, A3, B1, C1}));
    // From d4 the diagonals hold 4 + 3 + 3 + 3 = 13 squares; the rook lines add 14, which gives
    // the queen's 27.
    EXPECT_EQ(pop_count(bishop_attacks(D4, 0)), 13);
    EXPECT_EQ(pop_count(queen_attacks(D4, 0)), 27);
    std::mt19937_64 rng(7);
    for (int i = 0; i < 2000; ++i) {
        // ANDing two random words leaves about a quarter of the squares occupied, so rays of
        // varied length occur.
        Bitboard occ = rng() & rng();
        Square s = Square(rng() % 64);
        ASSERT_EQ(rook_attacks(s, occ), slow_slider(s, occ, true));
        ASSERT_EQ(bishop_attacks(s, occ), slow_slider(s, occ, false));
    }
}

TEST(Bitboard, MaskSizesGiveTheDocumentedShifts) {
    EXPECT_EQ(RookMagics[A1].shift, 52);
    EXPECT_EQ(RookMagics[B1].shift, 53);
    EXPECT_EQ(RookMagics[D4].shift, 54);
    EXPECT_EQ(BishopMagics[D4].shift, 55);
    EXPECT_EQ(BishopMagics[A1].shift, 58);
    int rook_total = 0, bishop_total = 0;
    for (Square s = 0; s < 64; ++s) {
        // 64 - shift is the number of index bits: a shift of 52 leaves 12 bits, or 4096 entries.
        rook_total += 1 << (64 - RookMagics[s].shift);
        bishop_total += 1 << (64 - BishopMagics[s].shift);
    }
    EXPECT_EQ(rook_total, 102400);
    EXPECT_EQ(bishop_total, 5248);
}

TEST(Bitboard, BetweenAndAligned) {
    EXPECT_EQ(BetweenMask[A1][H8], squares_of({9, 18, 27, 36, 45, 54}));
    EXPECT_EQ(BetweenMask[A1][B3], 0u);
    EXPECT_EQ(BetweenMask[E1][E2], 0u);
    for (Square a = 0; a < 64; ++a)
        for (Square b = 0; b < 64; ++b)
            ASSERT_EQ(BetweenMask[a][b], BetweenMask[b][a]);
    EXPECT_TRUE(aligned(E1, E2, E8));
    EXPECT_FALSE(aligned(E1, F3, H8));
}

TEST(Bitboard, SpanMasks) {
    EXPECT_EQ(AheadMask[White][7], 0u);
    EXPECT_EQ(AheadMask[Black][0], 0u);
    EXPECT_EQ(AheadOnFileMask[White][E2], FileMask[4] & ~(RankMask[0] | RankMask[1]));
    EXPECT_EQ(PasserSpanMask[Black][D4], FileAndAdjacentMask[3] & (RankMask[0] | RankMask[1] | RankMask[2]));
    EXPECT_EQ(FlankSpanMask[White][A7], SquareMask[57]);
    EXPECT_EQ(AdjacentFilesMask[0], FileMask[1]);
}

TEST(Bitboard, PopulationCountsAgreeWithSoftwareMethod) {
    std::mt19937_64 rng(11);
    for (int i = 0; i < 1000; ++i) {
        Bitboard b = rng();
        ASSERT_EQ(pop_count(b), pop_count_software(b));
        // The constant has 16 bits set, so the result can exceed the limit of 15 and is tested
        // first.
        Bitboard small = b & 0x8142241818244281ULL & rng();
        if (pop_count(small) <= 15) {
            ASSERT_EQ(pop_count_max15(small), pop_count_max15_software(small));
        }
    }
    EXPECT_EQ(PopCount8[255], 8);
    Bitboard b = squares_of({3, 40});
    EXPECT_EQ(pop_lsb(b), 3);
    EXPECT_EQ(lsb(b), 40);
}

TEST(TaperedScore, PackingAndDivision) {
    // The first part is scaled by 65536 and the second added: -5 * 65536 - 3 = -327683.
    EXPECT_EQ(pack_score(-5, -3), -327683);
    EXPECT_EQ(mg_part(pack_score(-5, -3)), -5);
    EXPECT_EQ(eg_part(pack_score(-5, -3)), -3);
    EXPECT_EQ(divide_score(pack_score(-5, -3), 2), pack_score(-2, -1));
    EXPECT_EQ(pack_score(3, -1), 196607);
    // 196607 is 3 * 65536 - 1, so a plain shift by 16 would give 2; the borrow from the negative
    // low part must be undone.
    EXPECT_EQ(mg_part(196607), 3);
    EXPECT_EQ(eg_part(196607), -1);
    EXPECT_EQ(pack_score(0, -1), -1);
    EXPECT_EQ(mg_part(-1), 0);
    EXPECT_EQ(pack_score(3, 4) + pack_score(-7, -9), pack_score(-4, -5));
}

}  // namespace
}  // namespace zelvatra
