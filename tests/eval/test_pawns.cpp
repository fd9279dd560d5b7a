#include <gtest/gtest.h>

#include <memory>

#include "board/position.h"
#include "eval/pawns.h"

namespace zelvatra {
namespace {

Bitboard squares_of(std::initializer_list<Square> list) {
    Bitboard b = 0;
    for (Square s : list)
        b |= SquareMask[s];
    return b;
}

constexpr Square A2 = 8, B2 = 9, C3 = 18, D4 = 27, G1 = 6, G5 = 38, G8 = 62;

struct StructureCase {
    const char* fen;
    TaperedScore structure;
    Bitboard white_passers;
    Bitboard black_passers;
};

TEST(PawnStructure, RulesOnSmallStructures) {
    const StructureCase cases[] = {
        // Every pawn in a chain, nothing else: the sides cancel.
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", 0, 0, 0},
        // A lone pawn: passed and isolated.
        {"7k/8/8/8/8/8/P7/7K w - -", -pack_score(37, 45), squares_of({A2}), 0},
        // Doubled and isolated; only the front pawn counts as passed.
        {"7k/8/8/8/8/2P5/2P5/K7 w - -", -pack_score(2 * 60 + 23, 2 * 52 + 48), squares_of({C3}), 0},
        // c3 is backward (b5 guards c4); d4 is passed and in a chain; b5 is isolated.
        {"7k/8/8/1p6/3P4/2P5/8/K7 w - -", pack_score(-49 + 14 + 54, -46 - 1 + 52), squares_of({D4}), 0},
        // c4 is a candidate (one supporter against one opponent), b4 and c4 form a chain,
        // b6 is opposed and isolated.
        {"7k/8/1p6/8/1PP5/8/8/K7 w - -", pack_score(14 + 13 + 13 + 36, 29 - 1 - 1 + 35), 0, 0},
    };
    for (const StructureCase& c : cases) {
        Board board(c.fen, false, 0);
        PawnEntry e;
        compute_pawn_entry(e, board);
        EXPECT_EQ(mg_part(e.structure_score), mg_part(c.structure)) << c.fen;
        EXPECT_EQ(eg_part(e.structure_score), eg_part(c.structure)) << c.fen;
        EXPECT_EQ(e.passers[White], c.white_passers) << c.fen;
        EXPECT_EQ(e.passers[Black], c.black_passers) << c.fen;
    }
}

TEST(PawnStructure, AttacksAndPawnlessFiles) {
    Board start("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", false, 0);
    PawnEntry e;
    compute_pawn_entry(e, start);
    EXPECT_EQ(e.pawn_attacks[White], RankMask[2]);
    EXPECT_EQ(e.pawn_attacks[Black], RankMask[5]);
    EXPECT_EQ(e.pawnless_files[White], 0);
    EXPECT_EQ(e.pawnless_files[Black], 0);

    // Edge pawns attack one square only; no pawns of a colour: every file is pawnless.
    Board edges("7k/8/8/8/8/8/P6P/K7 w - -", false, 0);
    compute_pawn_entry(e, edges);
    EXPECT_EQ(e.pawn_attacks[White], squares_of({17, 22}));
    EXPECT_EQ(e.pawn_attacks[Black], 0u);
    EXPECT_EQ(e.pawnless_files[White], 0x7E);
    EXPECT_EQ(e.pawnless_files[Black], 0xFF);
}

TEST(PawnStructure, KingShelter) {
    struct ShelterCase {
        const char* fen;
        Color us;
        Square king;
        int shelter;
    };
    const ShelterCase cases[] = {
        {"7k/8/8/8/8/8/5PPP/6K1 w - -", White, G1, 192},
        {"7k/8/8/8/7P/6P1/5P2/6K1 w - -", White, G1, 112},
        {"7k/8/8/6K1/8/8/5PPP/8 w - -", White, G5, 0},
        {"6k1/5ppp/8/8/8/8/8/K7 w - -", Black, G8, 192},
        // Pawns two files away do not shelter.
        {"7k/8/8/8/8/8/1P6/3K4 w - -", White, 3, 0},
    };
    for (const ShelterCase& c : cases) {
        Board board(c.fen, false, 0);
        PawnEntry e;
        compute_pawn_entry(e, board);
        const TaperedScore s = e.king_shelter(c.us, board, c.king);
        EXPECT_EQ(mg_part(s), c.shelter) << c.fen;
        EXPECT_EQ(eg_part(s), 0) << c.fen;
        EXPECT_EQ(e.shelter_king_square[c.us], c.king);
    }
}

TEST(PawnTable, ProbeCachesAndRecomputesOnNewKey) {
    auto table = std::make_unique<PawnTable>();

    // A fresh table must not hand out a zeroed entry for the pawnless key 0.
    Board pawnless("4k3/8/8/8/8/8/8/R3K3 w - -", false, 0);
    ASSERT_EQ(pawnless.pawn_key(), 0u);
    PawnEntry& empty = table->probe_pawns(pawnless);
    EXPECT_EQ(empty.pawnless_files[White], 0xFF);
    EXPECT_EQ(empty.pawnless_files[Black], 0xFF);
    EXPECT_EQ(empty.king_shelter(White, pawnless, 4), 0);

    Board a("7k/8/8/8/8/8/5PPP/6K1 w - -", false, 0);
    PawnEntry& first = table->probe_pawns(a);
    EXPECT_EQ(first.key, a.pawn_key());
    EXPECT_EQ(mg_part(first.king_shelter(White, a, G1)), 192);
    // A hit returns the same entry with its shelter cache intact.
    EXPECT_EQ(&table->probe_pawns(a), &first);
    EXPECT_EQ(first.shelter_king_square[White], G1);

    Board b("7k/8/8/8/8/8/1P6/K7 w - -", false, 0);
    PawnEntry& second = table->probe_pawns(b);
    EXPECT_EQ(second.key, b.pawn_key());
    EXPECT_EQ(second.passers[White], squares_of({B2}));
    EXPECT_EQ(second.shelter_king_square[White], NoSquare);
}

}  // namespace
}  // namespace zelvatra
