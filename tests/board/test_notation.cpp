// Coordinate notation both ways and SAN, including text that is not a move.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "board/movegen.h"
#include "board/notation.h"
#include "board/position.h"

namespace zelvatra {
namespace {

// Checks the text forms of moves in both directions: move words to coordinate text and SAN, and
// coordinate text back to move words. Most tests set up a Board from a FEN, read or generate moves
// on it, and compare the result with a move word or string built by hand. Castling runs through
// all of them, because its move word holds the king's square and the rook's square, while standard
// text names the square where the king lands. Each test builds its own boards, so the order of
// tests does not matter. The sq helper reads exactly two characters and checks neither, so it
// suits only well-formed literals.
Square sq(const char* name) { return make_square(name[0] - 'a', name[1] - '1'); }

TEST(Notation, SquareNames) {
    EXPECT_EQ(square_name(0), "a1");
    EXPECT_EQ(square_name(63), "h8");
    EXPECT_EQ(square_name(sq("e4")), "e4");
    EXPECT_EQ(square_name(NoSquare), "-");
}

TEST(Notation, MoveToCoordinate) {
    const Move white_short = make_castling(sq("e1"), sq("h1"));
    const Move black_long = make_castling(sq("e8"), sq("a8"));
    // The same word prints differently by the flag: the king on e1 with its rook on h1 gives e1g1
    // in standard form and e1h1 in Chess960 form.
    EXPECT_EQ(move_to_coordinate(white_short, false), "e1g1");
    EXPECT_EQ(move_to_coordinate(black_long, false), "e8c8");
    EXPECT_EQ(move_to_coordinate(white_short, true), "e1h1");
    EXPECT_EQ(move_to_coordinate(black_long, true), "e8a8");
    EXPECT_EQ(move_to_coordinate(make_castling(sq("b1"), sq("a1")), true), "b1a1");
    EXPECT_EQ(move_to_coordinate(make_promotion(sq("e7"), sq("e8"), Queen), false), "e7e8q");
    EXPECT_EQ(move_to_coordinate(make_promotion(sq("b2"), sq("a1"), Knight), false), "b2a1n");
    EXPECT_EQ(move_to_coordinate(make_en_passant(sq("e5"), sq("d6")), false), "e5d6");
    EXPECT_EQ(move_to_coordinate(NoMove, false), "(none)");
    EXPECT_EQ(move_to_coordinate(NullMove, false), "0000");
}

TEST(Notation, CoordinateToMove) {
    // White pawns stand on e7 and e5, and the black king on e8 blocks the e7 pawn. The e7e8 cases
    // therefore show that reading text does not test legality: they still yield a move word.
    Board b("r3k2r/4P3/8/3pP3/8/8/8/R3K2R w KQkq d6 0 1", false, 0);
    struct Case {
        const char* text;
        Move expected;
    };
    // Both castling spellings are accepted on a standard board. A promotion letter may be upper or
    // lower case and an unknown one is dropped, but square names must be lower case. The text
    // 0000, which is how NullMove prints, reads back as NoMove.
    const Case cases[] = {
        {"e1g1", make_castling(sq("e1"), sq("h1"))},
        {"e1h1", make_castling(sq("e1"), sq("h1"))},
        {"e1c1", make_castling(sq("e1"), sq("a1"))},
        {"e1a1", make_castling(sq("e1"), sq("a1"))},
        {"e1f1", make_move_word(sq("e1"), sq("f1"))},
        {"e7e8", make_move_word(sq("e7"), sq("e8"))},
        {"e7e8Q", make_promotion(sq("e7"), sq("e8"), Queen)},
        {"e7e8n", make_promotion(sq("e7"), sq("e8"), Knight)},
        {"e7e8x", make_move_word(sq("e7"), sq("e8"))},
        {"e5d6", make_en_passant(sq("e5"), sq("d6"))},
        {"a1a8", make_move_word(sq("a1"), sq("a8"))},
        // A promotion letter on a piece that is not a pawn is ignored.
        {"a1a5q", make_move_word(sq("a1"), sq("a5"))},
        // A king step of two squares off the back rank is no castling.
        {"e1e3", NoMove},
        // Text that does not name two squares.
        {"abc", NoMove},
        {"", NoMove},
        {"0000", NoMove},
        {"e2", NoMove},
        {"zz99", NoMove},
        {"e2e9", NoMove},
        {"i1a1", NoMove},
        {"E2E4", NoMove},
        {"\xff\xfe\x80\x01", NoMove},
        {"a0a1", NoMove},
    };
    for (const Case& c : cases)
        EXPECT_EQ(coordinate_to_move(b, c.text), c.expected) << c.text;
}

TEST(Notation, CoordinateRoundTripOverLegalMoves) {
    for (bool chess960 : {false, true}) {
        // The Chess960 rights name the rook files, here g and b, with the king on f1. Its short
        // castling prints as f1g1, the rook's own square.
        const char* fen = chess960 ? "1r3kr1/8/8/8/8/8/8/1R3KR1 w GBgb - 0 1" : "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -";
        Board b(fen, chess960, 0);
        ScoredMove list[MaxMoves];
        ScoredMove* end = generate_legal(b, list, false);
        for (ScoredMove* it = list; it != end; ++it)
            EXPECT_EQ(coordinate_to_move(b, move_to_coordinate(it->move, chess960)), it->move)
                << move_to_coordinate(it->move, chess960);
    }
}

// Every king file with every pair of rook files around it (or one rook), for
// both colours: each castling move prints as the king's square and its g- or
// c-file destination (or as the rook's square in Chess960) and reads back as
// itself. Pawns shield the back ranks, so a castling is legal unless the
// other rook stands in its way.
TEST(Notation, CastlingTextRoundTripForEveryKingFile) {
    // Castling is blocked when the other rook stands anywhere between the lowest and highest of
    // the four squares involved. With king on file 1, rook on 0 and the other rook on 2, the span
    // is 0 to 3, so it is blocked. An absent rook, passed as -1 or 8, is outside every span.
    auto blocked = [](int king, int rook, int other) {
        const int king_to = rook > king ? 6 : 2, rook_to = rook > king ? 5 : 3;
        const int low = std::min({king, rook, king_to, rook_to}), high = std::max({king, rook, king_to, rook_to});
        return other >= low && other <= high;
    };
    // A long_rook of -1 or a short_rook of 8 means that side has no rook.
    for (int king = 0; king < 8; ++king)
        for (int long_rook = -1; long_rook < king; ++long_rook)
            for (int short_rook = king + 1; short_rook <= 8; ++short_rook) {
                const int expected = (long_rook >= 0 && !blocked(king, long_rook, short_rook)) +
                                     (short_rook < 8 && !blocked(king, short_rook, long_rook));
                // Eight single 1 digits are eight empty squares in FEN, so a piece can overwrite
                // any one of them without recounting the gaps. King 4 with rooks 0 and 7 gives
                // R111K11R and rights AH.
                std::string rank(8, '1'), rights;
                rank[king] = 'K';
                if (long_rook >= 0) {
                    rank[long_rook] = 'R';
                    rights += char('A' + long_rook);
                }
                if (short_rook < 8) {
                    rank[short_rook] = 'R';
                    rights += char('A' + short_rook);
                }
                // With neither rook there is no castling to look for, and the rights field of the
                // FEN would be empty.
                if (rights.empty())
                    continue;
                std::string black = rank, black_rights = rights;
                for (char& c : black) c = char(std::tolower(c));
                for (char& c : black_rights) c = char(std::tolower(c));
                // Black's back rank mirrors White's, so one expected count serves both sides.
                for (const char* side : {" w ", " b "})
                    for (bool chess960 : {false, true}) {
                        const std::string fen =
                            black + "/pppppppp/8/8/8/8/PPPPPPPP/" + rank + side + rights + black_rights + " - 0 1";
                        Board b(fen, chess960, 0);
                        ScoredMove list[MaxMoves];
                        ScoredMove* end = generate_legal(b, list, false);
                        int castlings = 0;
                        for (ScoredMove* it = list; it != end; ++it) {
                            const Move m = it->move;
                            if (!is_castling(m))
                                continue;
                            ++castlings;
                            const std::string text = move_to_coordinate(m, chess960);
                            const Square from = move_from(m);
                            // King and rook share a rank, so comparing their square numbers
                            // compares their files.
                            const Square king_to = make_square(move_to(m) > from ? 6 : 2, rank_of(from));
                            EXPECT_EQ(text, square_name(from) + square_name(chess960 ? move_to(m) : king_to)) << fen;
                            EXPECT_EQ(coordinate_to_move(b, text), m) << fen << " " << text;
                        }
                        // Without this count the loop would pass even if no castling were
                        // generated.
                        EXPECT_EQ(castlings, expected) << fen;
                    }
            }
}

// Standard castling text that is also a one-square king step is castling,
// unless only the step is legal (the king in check).
TEST(Notation, StandardCastlingTextAgainstAKingStep) {
    struct Case {
        const char* fen;
        const char* text;
        const char* expected_from;
        const char* expected_to;
        // Selects which word the text must become: f1g1 is castling with the rook on h1, yet a
        // plain king step when a black rook on f2 gives check.
        bool castling;
    };
    const Case cases[] = {
        {"5k2/8/8/8/8/8/8/5K1R w H - 0 1", "f1g1", "f1", "h1", true},
        {"5k2/8/8/8/8/8/5r2/5K1R w H - 0 1", "f1g1", "f1", "g1", false},
        {"6k1/8/8/8/8/8/8/6KR w H - 0 1", "g1g1", "g1", "h1", true},
        {"3k4/8/8/8/8/8/8/R2K4 w A - 0 1", "d1c1", "d1", "a1", true},
        {"r1k5/8/8/8/8/8/8/2K5 b a - 0 1", "c8c8", "c8", "a8", true},
        // The issue's set-up: the king takes its own rook on g1 either way.
        {"bqnbrkrn/pppppppp/8/8/8/8/PPPPPPPP/BQNBRKRN w GEge - 0 1", "f1g1", "f1", "g1", true},
    };
    for (const Case& c : cases) {
        Board b(c.fen, false, 0);
        const Move m = coordinate_to_move(b, c.text);
        const Move expected = c.castling ? make_castling(sq(c.expected_from), sq(c.expected_to))
                                         : make_move_word(sq(c.expected_from), sq(c.expected_to));
        EXPECT_EQ(m, expected) << c.fen << " " << c.text;
        EXPECT_TRUE(b.contains_move(m)) << c.fen << " " << c.text;
    }
}

TEST(Notation, San) {
    struct Case {
        const char* fen;
        const char* move;
        const char* san;
    };
    // A file letter is tried first, then a rank digit, then both. With queens on a1, c1 and a3 all
    // reaching b2, c1 needs only its file, a3 shares its file but not its rank, and a1 shares
    // both, giving Qa1b2.
    const Case cases[] = {
        {"4k3/8/8/8/8/5N2/8/1N2K3 w - - 0 1", "b1d2", "Nbd2"},
        {"4k3/8/8/8/8/5N2/8/1N2K3 w - - 0 1", "f3d2", "Nfd2"},
        {"4k3/8/8/8/8/5N2/8/1N2K3 w - - 0 1", "f3e5", "Ne5"},
        {"4k3/8/8/R7/8/8/8/R3K3 w - - 0 1", "a1a3", "R1a3"},
        {"4k3/8/8/R7/8/8/8/R3K3 w - - 0 1", "a5a3", "R5a3"},
        {"4k3/8/8/8/8/Q7/8/Q1Q1K3 w - - 0 1", "a1b2", "Qa1b2"},
        {"4k3/8/8/8/8/Q7/8/Q1Q1K3 w - - 0 1", "c1b2", "Qcb2"},
        {"4k3/8/8/8/8/Q7/8/Q1Q1K3 w - - 0 1", "a3b2", "Q3b2"},
        // A pinned rival does not count.
        {"4k3/8/8/8/b7/8/2N3N1/3K4 w - - 0 1", "g2e3", "Ne3"},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", "exd6"},
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", "e1d2", "Kd2"},
        {"r3k3/1P5R/8/8/8/8/8/4K3 w - - 0 1", "b7a8q", "bxa8=Q#"},
        {"r3k3/1P5R/8/8/8/8/8/4K3 w - - 0 1", "b7b8n", "b8=N"},
        {"5k2/8/8/8/8/8/8/4K2R w K - 0 1", "e1g1", "O-O+"},
        {"r3k3/8/8/8/8/8/8/4K3 b q - 0 1", "e8c8", "O-O-O"},
        {"4k3/8/8/8/8/8/8/R3K3 w - - 0 1", "a1a8", "Ra8+"},
    };
    for (const Case& c : cases) {
        Board b(c.fen, false, 0);
        // The FEN and key are kept so that any change write_san leaves behind on the board shows
        // up below.
        const std::string before = b.to_fen();
        const HashKey key = b.key();
        const Move m = coordinate_to_move(b, c.move);
        // ASSERT ends the test here, so write_san is not handed a move the board does not have.
        ASSERT_TRUE(b.contains_move(m)) << c.fen << " " << c.move;
        EXPECT_EQ(write_san(b, m), c.san) << c.fen << " " << c.move;
        EXPECT_EQ(b.to_fen(), before);
        EXPECT_EQ(b.key(), key);
    }
    Board b("4k3/8/8/8/8/8/8/4K3 w - - 0 1", false, 0);
    EXPECT_EQ(write_san(b, NoMove), "(none)");
    // SAN spells the null move differently from the coordinate form, which gives 0000.
    EXPECT_EQ(write_san(b, NullMove), "(null)");
}

TEST(Notation, DiagramShowsTheMoveInSan) {
    Board b("r3k3/1P5R/8/8/8/8/8/4K3 w - - 0 1", false, 0);
    testing::internal::CaptureStdout();
    b.print_board(coordinate_to_move(b, "b7a8q"));
    const std::string text = testing::internal::GetCapturedStdout();
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // output begins with this text.
    EXPECT_EQ(text.rfind("\nMove is: bxa8=Q#\n+---", 0), 0u) << text;
    Board black("r3k3/8/8/8/8/8/8/4K3 b q - 0 1", false, 0);
    testing::internal::CaptureStdout();
    black.print_board(coordinate_to_move(black, "e8c8"));
    // A black move carries two leading dots, and the newline right after it shows that no check
    // sign follows.
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("\nMove is: ..O-O-O\n", 0), 0u);
}

}  // namespace
}  // namespace zelvatra
