/*
 * Checks how a Board reads a FEN, prints it back and keeps the values derived from it: keys,
 * packed score, castling masks and piece lists. Most tests compare two boards that should agree,
 * such as one read from a FEN and one read from the text that first board prints. The position key
 * is also recomputed from the Zobrist tables, so a mistake shared by both boards still shows.
 * Tests of error messages and of the diagram capture standard output and compare it as text. Each
 * test builds its own boards, so the tests need no order among themselves.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <string>

#include "board/movegen.h"
#include "board/position.h"

namespace zelvatra {
namespace {

// The two move counters at the end are read but not printed: to_fen stops after the en-passant
// field, so expected texts in these tests have four fields.
const char* const StartPosition = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// Varied positions: castling rights, en passant, promotions pending, endgames.
const char* const VariedFens[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ -",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - -",
    "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6",
    "rnbqkbnr/pppp1ppp/8/8/3Pp3/8/PPP1PPPP/RNBQKBNR b KQkq d3",
    "8/8/8/8/8/8/8/K6k w - -",
    "4k3/8/8/8/8/8/8/4K2R b K -",
    "6k1/5ppp/8/8/8/8/8/R5K1 b - -",
    "8/PPPPPPPk/8/8/8/8/pppppppK/8 w - -",
};

// Key computed straight from the definitions, independent of the board code.
HashKey reference_key(const Board& b) {
    // The table is indexed even when there are no rights, so the entry for 0 is part of the key
    // too.
    HashKey k = ZobristCastle[b.castle_rights()];
    for (Square s = 0; s < 64; ++s)
        if (b.squares[s] != Empty)
            k ^= ZobristPieceSquare[color_of(b.squares[s])][type_of(b.squares[s])][s];
    // A square counts only if the board kept it; one dropped while reading the FEN leaves no trace
    // in the key.
    if (b.ep_square() != NoSquare)
        k ^= ZobristEnPassant[b.ep_square()];
    // White to move adds nothing, so two positions that differ only in the side to move have keys
    // that differ by exactly ZobristSide.
    if (b.side() == Black)
        k ^= ZobristSide;
    return k;
}

// GoogleTest allows one capture at a time, so calls must not be nested. A failed EXPECT inside the
// action reports to standard output as well, and its text then ends up in the returned string.
std::string captured_stdout(const std::function<void()>& action) {
    testing::internal::CaptureStdout();
    action();
    return testing::internal::GetCapturedStdout();
}

TEST(Position, FenRoundTripAndKeysOverVariedPositions) {
    for (const char* fen : VariedFens) {
        Board b(fen, false, 0);
        // This is an exact text comparison, so a FEN added to VariedFens must be in printed form:
        // four fields, castling letters in KQkq order, and an en-passant square only where a pawn
        // can take.
        ASSERT_EQ(b.to_fen(), fen);
        EXPECT_TRUE(b.is_consistent()) << fen;
        EXPECT_EQ(b.key(), reference_key(b)) << fen;
        Board again(b.to_fen(), false, 0);
        EXPECT_EQ(again.key(), b.key());
        EXPECT_EQ(again.material_key(), b.material_key());
        EXPECT_EQ(again.pawn_key(), b.pawn_key());
    }
}

TEST(Position, StartPositionTotals) {
    Board b(StartPosition, false, 0);
    EXPECT_EQ(b.to_fen(), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
    // Both armies stand on mirrored squares and cancel out, so what is left is a term for the side
    // to move. The same position with Black to move, below, gives the negated value.
    EXPECT_EQ(b.psq(), pack_score(24, 11));
    EXPECT_EQ(b.non_pawn_material(White), 8367);
    EXPECT_EQ(b.non_pawn_material(Black), 8367);
    EXPECT_EQ(b.piece_total, 32);
    // Squares count from a1 = 0 as file + 8 * rank, so e8 is 4 + 8 * 7 = 60.
    EXPECT_EQ(b.king_square(Black), 60);
    EXPECT_FALSE(b.in_check());
    Board black_to_move("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1", false, 0);
    EXPECT_EQ(black_to_move.psq(), -pack_score(24, 11));
}

TEST(Position, MaterialKeyDependsOnlyOnCounts) {
    // Both boards hold two kings, a black knight and a white pawn, but on other squares and with
    // the other side to move. The pawn stands on g2 in one and a2 in the other, which the pawn key
    // must tell apart.
    Board a("4k3/1n6/8/8/8/8/6P1/4K3 w - -", false, 0);
    Board b("4k3/8/8/3n4/8/8/P7/4K3 b - -", false, 0);
    EXPECT_EQ(a.material_key(), b.material_key());
    EXPECT_NE(a.pawn_key(), b.pawn_key());
}

TEST(Position, DefaultCastleMaskWithoutRights) {
    Board b("8/8/8/8/8/8/8/K6k w - - 0 1", false, 0);
    EXPECT_EQ(b.castle_rights(), 0);
    // A mask is 15 with the bits of the rights tied to that square cleared. White's short and long
    // rights are 1 and 4, Black's 2 and 8: e1 gives 15 - 1 - 4 = 10, h1 gives 14 and a1 gives 11.
    // Without any rights the masks still follow the standard e, a and h files.
    EXPECT_EQ(b.castle_mask[4], 10);
    EXPECT_EQ(b.castle_mask[7], 14);
    EXPECT_EQ(b.castle_mask[0], 11);
    EXPECT_EQ(b.castle_mask[60], 5);
    EXPECT_EQ(b.castle_mask[63], 13);
    EXPECT_EQ(b.castle_mask[56], 7);
    // d4 is no king or rook home square, so its mask clears nothing.
    EXPECT_EQ(b.castle_mask[27], 15);
    EXPECT_EQ(b.rule50(), 0);
}

TEST(Position, EnPassantOnlyWhenAPawnCanCapture) {
    Board useless("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1", false, 0);
    Board plain("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1", false, 0);
    EXPECT_EQ(useless.ep_square(), NoSquare);
    // If the useless square stayed in the key, the same position would have two keys depending on
    // how it was reached.
    EXPECT_EQ(useless.key(), plain.key());
    Board real("rnbqkbnr/ppp1pppp/8/8/3pP3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1", false, 0);
    // The black pawn on d4 can take on e3, so the square stays: 4 + 8 * 2 = 20.
    EXPECT_EQ(real.ep_square(), 20);
    // A square on the wrong rank for the side to move is not an en-passant square.
    Board wrong_rank("4k3/8/8/8/8/8/3P4/4K3 w - e3 0 1", false, 0);
    // The white pawn on d2 does attack e3, so a search for a capturing pawn alone would accept the
    // square; the rank must be tested as well.
    EXPECT_EQ(wrong_rank.ep_square(), NoSquare);
}

TEST(Position, RookFileCastlingLetters) {
    Board standard("r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", false, 0);
    Board files("r3k2r/8/8/8/8/8/8/R3K2R w HAha -", false, 0);
    EXPECT_EQ(files.castle_rights(), standard.castle_rights());
    EXPECT_EQ(files.short_rook_file, 7);
    EXPECT_EQ(files.long_rook_file, 0);
    EXPECT_EQ(files.key(), standard.key());
    // With the Chess960 flag set, the rights are printed as rook files rather than as KQkq.
    Board c960("r3k2r/8/8/8/8/8/8/R3K2R w HAha -", true, 0);
    EXPECT_EQ(c960.to_fen(), "r3k2r/8/8/8/8/8/8/R3K2R w HAha -");
    Board inner("1r2k1r1/8/8/8/8/8/8/1R2K1R1 w GBgb -", true, 0);
    EXPECT_EQ(inner.short_rook_file, 6);
    EXPECT_EQ(inner.long_rook_file, 1);
    // The cleared bits move with the rooks: g1 now drops White's short right and b1 the long one,
    // as h1 and a1 do in standard chess.
    EXPECT_EQ(inner.castle_mask[6], 14);
    EXPECT_EQ(inner.castle_mask[1], 11);
}

// Castling letters that cannot be castled are dropped on reading, so the
// printed FEN, read again, is the same position: same text, key and moves.
TEST(Position, CastlingFieldRoundTripsThroughThePrintedFen) {
    struct Case {
        std::string fen;
        bool chess960;
        std::string printed;
    };
    // The prefixes end after the side to move, so each case only appends its castling and
    // en-passant fields.
    const std::string kiwipete = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w ";
    const std::string c960 = "bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w ";
    const std::string inner = "1r2k1rr/8/8/8/8/8/8/1R2K1RR w ";
    // Letters are judged one by one, in order. In "EHea" both e's name the king's file and go, H
    // becomes K and a becomes q, giving "Kq". The first right accepted fixes the shared files:
    // with kings on e1 and d8, "KQkq" keeps KQ, while "kqKQ" keeps kq. In "GBhb", G makes g the
    // short rook file, so h goes but b stays.
    const Case cases[] = {
        // Files without a rook, and the king's own file.
        {kiwipete + "BCDEFG - 0 1", false, kiwipete + "- -"},
        {kiwipete + "BCDEFG - 0 1", true, kiwipete + "- -"},
        {kiwipete + "KQkq -", false, kiwipete + "KQkq -"},
        {kiwipete + "HAha -", false, kiwipete + "KQkq -"},
        {kiwipete + "EHea -", false, kiwipete + "Kq -"},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQbg -", false, "r3k2r/8/8/8/8/8/8/R3K2R b KQ -"},
        // King off its back rank; no rook on the named side of the king.
        {"r3k2r/8/8/8/8/8/4K3/R6R w KQkq -", false, "r3k2r/8/8/8/8/8/4K3/R6R w kq -"},
        {"r3k3/8/8/8/8/8/8/R3K3 w KQkq -", false, "r3k3/8/8/8/8/8/8/R3K3 w Qq -"},
        {"4k2r/8/8/8/8/8/8/4K2R w KQkq -", true, "4k2r/8/8/8/8/8/8/4K2R w Hh -"},
        // The colours share king and rook files: a right on other files goes.
        {"r2k3r/8/8/8/8/8/8/R3K2R w KQkq -", false, "r2k3r/8/8/8/8/8/8/R3K2R w KQ -"},
        {"r2k3r/8/8/8/8/8/8/R3K2R w kqKQ -", false, "r2k3r/8/8/8/8/8/8/R3K2R w kq -"},
        {"1r2k2r/8/8/8/8/8/8/1R2K1R1 w GBhb -", true, "1r2k2r/8/8/8/8/8/8/1R2K1R1 w GBb -"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", false, "r3k2r/8/8/8/8/8/8/R3K2R w KQkq -"},
        // Chess960: valid fields as they are, bad letters dropped, KQkq
        // taking the outermost rooks.
        {c960 + "HFhf -", true, c960 + "HFhf -"},
        {c960 + "HFhfAGg -", true, c960 + "HFhf -"},
        {c960 + "KQkq -", true, c960 + "HFhf -"},
        {inner + "GBgb -", true, inner + "GBgb -"},
        {inner + "KQkq -", true, inner + "HBhb -"},
    };
    for (const Case& c : cases) {
        Board b(c.fen, c.chess960, 0);
        const std::string printed = b.to_fen();
        EXPECT_EQ(printed, c.printed) << c.fen;
        EXPECT_TRUE(b.is_consistent()) << c.fen;
        // The text must be read back in the mode that printed it, as the form of the castling
        // letters depends on it.
        Board again(printed, c.chess960, 0);
        EXPECT_EQ(again.to_fen(), printed) << c.fen;
        EXPECT_EQ(again.key(), b.key()) << c.fen;
        // The key, as reference_key builds it, says which rights exist but not where the rooks
        // start, so move counts at one and two plies check the castling moves themselves.
        for (int plies = 1; plies <= 2; ++plies)
            EXPECT_EQ(perft(again, plies * OnePly), perft(b, plies * OnePly)) << c.fen << " depth " << plies;
    }
    Board dropped(kiwipete + "BCDEFG - 0 1", false, 0);
    // With White's rights intact this position has 48 legal moves; losing both castling moves
    // leaves 46.
    EXPECT_EQ(perft(dropped, OnePly), 46u);
}

TEST(Position, MalformedFenIsReportedAndKeepsThePosition) {
    // The later rows are well-formed text but impossible positions: no kings, two white kings, a
    // black king that White could capture at once, a pawn on the last rank, eighteen queens.
    const char* const bad[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x KQkq -",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR wKQkq -",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR ",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkx -",
        "rnbqkbnrr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - -",
        "rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w - -",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR/8 w - -",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN1R w - -",
        "rnbqkbnr/ppp.pppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - -",
        "8/8/8/8/8/8/8/8 w - -",
        "k7/8/8/8/8/8/8/KK6 w - -",
        "k7/8/8/8/8/8/8/R6K w - -",
        "P3k3/8/8/8/8/8/8/4K3 w - -",
        "QQQQQQQQ/QQQQQQQQ/QQk5/8/8/8/8/4K3 w - -",
        "",
        " w - -",
    };
    // One board takes all the bad strings in turn. It starts with pieces and rights unlike theirs,
    // so a partly stored FEN would change its key or its text.
    Board b("r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", false, 0);
    HashKey before = b.key();
    for (const char* fen : bad) {
        std::string out = captured_stdout([&] { EXPECT_FALSE(b.set_from_fen(fen, false)); });
        EXPECT_EQ(out, std::string("Error in FEN string: ") + fen + "\n");
        EXPECT_EQ(b.key(), before) << fen;
        EXPECT_EQ(b.to_fen(), "r3k2r/8/8/8/8/8/8/R3K2R w KQkq -");
    }
}

// Promoted pieces must be paid for by missing pawns; beyond that, sixteen
// queens give over 250 pseudo-legal moves and overflow the packed psq.
TEST(Position, PieceCountsMustBeReachable) {
    struct Case {
        const char* fen;
        bool accepted;
    };
    // Pieces beyond the starting set plus the pawns left may not exceed eight. In the fourth row,
    // four knights are two extra and seven pawns remain, 2 + 7 = 9, so it is refused. In the last
    // row, sixteen queens alone need fifteen promotions.
    const Case cases[] = {
        {"k7/pp6/8/8/8/8/QQQQQQQQ/Q6K w - -", true},    // eight promotions
        {"k7/pp6/8/8/8/8/QQQQQQQQ/QQ5K w - -", false},  // nine
        {"k7/pp6/8/8/8/8/PPPPPPPN/NN5K w - -", true},   // one promotion, one pawn gone
        {"k7/pp6/8/8/8/8/PPPPPPPN/NNN4K w - -", false},
        {"k7/pp6/8/8/8/P7/PPPPPPPP/7K w - -", false},   // nine pawns
        {"BRQ1Q1QB/Q6Q/3Q3Q/Q6Q/Q6Q/3Q1Q1K/BQ4R1/q1Q1QNBk w - -", false},  // 251 moves
    };
    for (const Case& c : cases) {
        Board b;
        const std::string out = captured_stdout([&] { EXPECT_EQ(b.set_from_fen(c.fen, false), c.accepted) << c.fen; });
        // An accepted FEN must print nothing and a refused one must print something.
        EXPECT_EQ(out.empty(), c.accepted) << c.fen;
    }
}

TEST(Position, FlipTwiceRestoresAndFlipMatchesMirroredFen) {
    for (const char* fen : VariedFens) {
        Board b(fen, false, 0), flipped, back;
        flipped.set_flipped(b);
        EXPECT_TRUE(flipped.is_consistent()) << fen;
        back.set_flipped(flipped);
        EXPECT_EQ(back.to_fen(), b.to_fen());
        EXPECT_EQ(back.key(), b.key());
        // The score is counted from White's side, so swapping the colours changes its sign.
        EXPECT_EQ(flipped.psq(), -b.psq());
        Board from_text(flipped.to_fen(), false, 0);
        EXPECT_EQ(from_text.key(), flipped.key()) << fen;
        // The raw comparison covers order and unused slots too, so set_flipped must fill the lists
        // just as reading the FEN does.
        EXPECT_EQ(std::memcmp(from_text.piece_list, flipped.piece_list, sizeof(flipped.piece_list)), 0);
    }
}

TEST(Position, CopyForThreadOwnsItsRecord) {
    Board b("r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", false, 0);
    // A count other than zero makes the reset in the copy visible.
    b.nodes = 99;
    Board copy;
    copy.copy_for_thread(b, 3);
    EXPECT_EQ(copy.thread_id, 3);
    EXPECT_EQ(copy.nodes, 0u);
    // A state pointer copied as it stands would still lead into the source board's record, so the
    // copy must point at its own root_state, with no earlier record behind it.
    EXPECT_EQ(copy.state, &copy.root_state);
    EXPECT_EQ(copy.state->previous, nullptr);
    EXPECT_EQ(copy.key(), b.key());
}

TEST(Position, DiagramRows) {
    Board b(StartPosition, false, 0);
    std::string out = captured_stdout([&] { b.print_board(NoMove); });
    const std::string rule = "+---+---+---+---+---+---+---+---+";
    // Rank 8 comes first. Black pieces are lower-case between equals signs, and a dot marks an
    // empty dark square: a6 is light and blank, a5 is dark and dotted.
    std::string expected = "\n" + rule + "\n|=r=|=n=|=b=|=q=|=k=|=b=|=n=|=r=|\n" + rule +
                           "\n|=p=|=p=|=p=|=p=|=p=|=p=|=p=|=p=|\n" + rule + "\n|   | . |   | . |   | . |   | . |\n" +
                           rule + "\n| . |   | . |   | . |   | . |   |\n" + rule + "\n|   | . |   | . |   | . |   | . |\n" +
                           rule + "\n| . |   | . |   | . |   | . |   |\n" + rule + "\n| P | P | P | P | P | P | P | P |\n" +
                           rule + "\n| R | N | B | Q | K | B | N | R |\n" + rule +
                           "\nFen is: rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -\nKey is: " +
                           std::to_string(b.key()) + "\n";
    EXPECT_EQ(out, expected);
}

}  // namespace
}  // namespace zelvatra
