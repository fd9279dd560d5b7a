#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "board/bitboard.h"
#include "board/position.h"
#include "eval/endgame.h"
#include "eval/material.h"

namespace zelvatra {
namespace {

struct ValueCase {
    const char* fen;
    Value value;
};

struct ScaleCase {
    const char* fen;
    int scale;  // of the white function
};

template <EndgameKind Kind>
void expect_values(std::initializer_list<ValueCase> cases) {
    for (const ValueCase& c : cases) {
        Board board;
        ASSERT_TRUE(board.set_from_fen(c.fen, false)) << c.fen;
        EXPECT_EQ(EvaluationFunction<Kind>(White).apply(board), c.value) << c.fen;
    }
}

template <EndgameKind Kind>
void expect_scales(std::initializer_list<ScaleCase> cases) {
    for (const ScaleCase& c : cases) {
        Board board;
        ASSERT_TRUE(board.set_from_fen(c.fen, false)) << c.fen;
        EXPECT_EQ(int(ScalingFunction<Kind>(White).apply(board)), c.scale) << c.fen;
    }
}

TEST(EndgameValues, MateLoneKing) {
    expect_values<MateLoneKing>({
        {"4k3/8/8/8/8/8/8/R3K3 w - -", 16350},  // 1270 + 70 + 10 + 15000
        {"4k3/8/8/8/8/8/8/R3K3 b - -", -16350},
        {"8/8/8/8/8/8/8/k1K1B1N1 w - -", 1653 + 100 + 100},  // bishop and knight: no known win
        {"8/8/8/8/8/8/PPP5/k1K1B1B1 w - -", 15000 + 1672 + 3 * 258 + 100 + 100},
    });
}

TEST(EndgameValues, BishopAndKnightDriveToTheBishopsCorner) {
    expect_values<KBNK>({
        {"k7/8/8/8/4K3/8/3B4/6N1 w - -", 15000 + 60 + 130},  // dark bishop, a8 is the wrong corner
        {"8/8/8/8/4K3/8/3B4/k5N1 w - -", 15000 + 60 + 200},
        {"k7/8/8/8/4K3/8/2B5/6N1 w - -", 15000 + 60 + 200},  // light bishop: a8 is right
        {"8/8/8/8/4K3/8/2B5/k5N1 w - -", 15000 + 60 + 130},
        {"8/8/8/8/4K3/8/2B5/k5N1 b - -", -15190},
    });
}

TEST(EndgameValues, RookAndQueenEndings) {
    expect_values<KRKN>({
        {"kn6/8/8/8/8/8/8/4K2R w - -", 100 + 10},  // knight next to its king
        {"k7/8/8/8/8/8/8/4K1nR b - -", -(100 + 80)},
    });
    expect_values<KRKB>({{"8/8/8/3k4/8/8/2b5/R3K3 w - -", 20}});
    expect_values<KQKR>({{"8/8/8/3k4/8/3r4/8/Q3K3 w - -", 1280 + 20 + 60}});
    expect_values<KBBKN>({{"n6k/8/8/8/8/8/8/2B1KB2 w - -", 857 + 10 + 32 * 7 + 8 * 6}});
    expect_values<KNNK>({{"4k3/8/8/8/8/8/8/1NN1K3 w - -", 0}});
}

TEST(EndgameValues, RookAgainstPawn) {
    expect_values<KRKP>({
        {"8/8/8/8/3k4/3p4/8/3K3R w - -", 1278 - 2},                          // king in front of the pawn
        {"8/8/8/8/8/k7/2p5/4K1R1 w - -", 200 - 8 * 2 + 8 * 2 + 8 * 1},      // pawn escorted
        {"R7/8/8/8/8/1K6/6p1/6k1 b - -", -(200 - 8 * 5 + 8 * 0 + 8 * 1)},  // the king blocks its pawn
        {"7k/8/8/4K3/8/3p4/8/R7 w - -", 1278 - 2},                            // defending king too far
        {"7R/3K4/8/8/8/3p4/2k5/8 w - -", 80 - 8 * 4},                         // pawn escorted, king far
        {"7R/3K4/8/8/8/3p4/2k5/8 b - -", -(80 - 8 * 4)},
    });
}

TEST(EndgameScales, RookPawnAndRookAgainstRook) {
    expect_scales<KRPKR>({
        {"R7/P5k1/8/8/8/8/r7/4K3 w - -", 0},   // rook in front of the a7 pawn
        {"R7/P5k1/8/8/8/8/r7/4K3 b - -", 0},
        {"8/2PK4/8/r7/8/7k/8/2R5 w - -", 126},  // king escorts the seventh-rank pawn
        {"8/2PK4/8/r7/8/7k/8/2R5 b - -", 126},
        {"3k4/8/8/3P4/8/8/r7/3RK3 w - -", 255},
        {"4k3/8/7r/8/4P3/8/8/R2K4 w - -", 0},   // third-rank defence, seen mirrored
        {"3k4/8/2P5/7r/8/8/R3K3/8 b - -", 0},   // sixth-rank pawn, rook checks from the side
        {"3k4/8/2P5/7r/8/8/R3K3/8 w - -", 255},  // ... unless the pawn's side is to move
        {"1k6/1P6/8/4K3/8/8/8/3R3r w - -", 0},  // king on the queening square, rook behind
        {"r7/8/8/8/2k5/2P5/4R3/7K w - -", 0},   // blockade, attacking king far away
        {"8/8/4K3/3P4/8/8/7k/r2R4 w - -", 100},  // rook behind, king wins the race
        {"r7/8/2k5/8/8/2P5/8/4K2R w - -", 10},  // defending king ahead on the file
        {"r7/8/3k4/8/8/2P5/7R/7K w - -", 14},   // ... or on the next file
    });
}

TEST(EndgameScales, PawnVsPawnProbesRookPawnsOnTheFifthRank) {
    expect_scales<PawnVsPawn>({
        {"8/1k5p/8/P7/8/8/8/7K w - -", 0},   // rook pawn, defending king reaches the corner
        {"8/3k3p/8/3P4/8/8/8/7K w - -", 255},  // not a rook pawn: no opinion
        {"8/7p/8/8/1k6/8/P7/4K3 w - -", 0},
        {"7k/2P4p/1K6/8/8/8/8/8 w - -", 255},  // the pawn wins on its own
    });
}

TEST(EndgameScales, BishopAndRookPawns) {
    expect_scales<BishopAndPawns>({
        {"7k/8/8/7P/7P/8/8/3BK3 w - -", 0},    // light bishop, dark corner, king there
        {"7k/8/8/7P/7P/8/8/2B1K3 w - -", 255},  // bishop controls the corner
        {"8/8/3k4/7P/8/8/8/3BK3 w - -", 255},   // king too far from the file
        {"8/8/6k1/8/7P/8/8/3BK3 w - -", 0},     // king ahead of the pawn on the next file
        {"8/8/8/6kP/8/8/8/3BK3 w - -", 0},      // level with the pawn is enough
        {"8/8/7P/6k1/8/7P/8/3BK3 w - -", 255},  // behind the most advanced pawn
        {"8/8/8/7P/6k1/1B6/8/4K3 w - -", 255},
        {"7k/8/8/6PP/8/8/8/3BK3 w - -", 255},   // pawns on two files
    });
}

TEST(EndgameScales, QueenAgainstRookFortress) {
    expect_scales<QueenVsRookPawns>({
        {"6k1/5p2/4r3/8/8/3K4/8/3Q4 w - -", 0},
        {"6k1/5p2/4r3/8/3K4/8/8/3Q4 w - -", 0},
        {"6k1/5p2/4r3/3K4/8/8/8/3Q4 w - -", 0},
        {"6k1/2K2p2/4r3/8/8/8/8/3Q4 w - -", 255},  // white king already behind the rook
        {"6k1/5p2/3r4/8/8/3K4/8/3Q4 w - -", 255},  // rook not guarded by the pawn
    });
}

TEST(EndgameScales, PawnsAgainstKing) {
    expect_scales<PawnsVsKing>({
        {"k7/8/P7/P7/8/8/8/4K3 w - -", 0},
        {"8/8/8/8/k7/8/P7/4K3 w - -", 0},     // king in front on the file
        {"8/8/8/P7/8/k7/8/4K3 w - -", 255},   // king behind the pawn
        {"8/8/1k6/8/P7/8/8/4K3 w - -", 255},  // king beside the file
        {"7k/8/8/8/8/8/7P/4K3 w - -", 0},
        {"k7/8/8/8/8/8/1P6/4K3 w - -", 255},
    });
}

TEST(EndgameScales, OppositeBishopsAndMinorPieceBlockades) {
    expect_scales<KBPKB>({
        {"8/8/4k3/4P3/8/8/8/2B1K1b1 w - -", 0},     // king in front of the pawn
        {"8/4k3/8/4P3/8/8/8/2B1K1b1 w - -", 255},   // on the seventh and on the bishop's colour
        {"8/8/8/1k2P3/8/8/8/2B1K2b w - -", 0},      // opposite bishops, pawn not past the fifth
        {"8/8/4P3/1k5b/8/8/8/2B1K3 w - -", 0},      // weak bishop covers the path from afar
        {"8/5b2/4P3/1k6/8/8/8/2B1K3 w - -", 255},   // ... but not from close by
        {"8/8/4P3/1k6/8/8/8/2B1K1b1 w - -", 255},   // same-coloured bishops
    });
    expect_scales<KBPPKB>({
        {"8/4k3/8/3PP3/8/8/8/2B1K1b1 w - -", 255},
        {"8/2k5/8/3PP3/8/8/8/3BK1b1 w - -", 255},
        {"8/8/4k3/4P3/4P3/8/8/2B1Kb2 w - -", 0},    // doubled pawns blocked on a square the bishop misses
        {"8/8/4k3/4P3/4P3/8/8/3BK1b1 w - -", 255},  // the blockade square is the bishop's colour
        {"8/8/3k4/3Pb3/4P3/8/2B5/6K1 w - -", 0},    // king blocks the front pawn, bishop the other
        {"8/8/3b4/3Pk3/4P3/8/2B5/6K1 w - -", 0},    // king and bishop the other way round
        {"1b6/8/3k4/3P4/4P3/8/2B5/6K1 w - -", 255},  // the rear pawn's square is not covered
    });
    expect_scales<KBPKN>({
        {"4k3/8/8/4P3/8/8/8/2B1K1n1 w - -", 0},
        {"8/8/8/4P3/4k3/8/8/2B1K1n1 w - -", 255},
    });
    expect_scales<KNPK>({
        {"k7/P7/8/8/8/8/8/4K1N1 w - -", 0},
        {"8/6kP/8/8/8/8/8/4K1N1 w - -", 0},
        {"8/P7/2k5/8/8/8/8/4K1N1 w - -", 255},
    });
    expect_scales<KRPPKRP>({
        {"8/5k2/5p2/P4P2/8/8/r7/R3K3 w - -", 255},  // the a-pawn is passed
        {"8/5k2/5p2/4PP2/8/8/r7/R3K3 w - -", 20},
        {"8/8/5k2/5p2/4P1P1/8/r7/R3K3 w - -", 15},
        {"8/8/8/5p2/4PkP1/8/r7/R3K3 w - -", 255},   // king not in front
    });
}

// Random legal placements of a material code, the first side white.
class PositionMaker {
public:
    bool make(const std::string& code, Board& board) {
        Piece squares[64];
        for (Piece& p : squares)
            p = Empty;
        Bitboard occ = 0;
        Color colour = Black;
        for (char ch : code) {
            if (ch == 'K')
                colour ^= 1;
            PieceType t = std::string(" PNBRQK").find(ch);
            Square s;
            do {
                s = Square(next() % 64);
            } while ((occ & SquareMask[s]) || (t == Pawn && (rank_of(s) == 0 || rank_of(s) == 7)));
            squares[s] = make_piece(colour, t);
            occ |= SquareMask[s];
        }
        Color stm = Color(next() % 2);
        // The side not to move must not stand in check.
        for (Square s = 0; s < 64; ++s)
            if (squares[s] != Empty && color_of(squares[s]) == stm)
                for (Bitboard a = piece_attacks(squares[s], s, occ); a;)
                    if (squares[pop_lsb(a)] == make_piece(stm ^ 1, King))
                        return false;
        std::string fen;
        for (int rank = 7; rank >= 0; --rank) {
            int empty = 0;
            for (int file = 0; file < 8; ++file) {
                Piece p = squares[make_square(file, rank)];
                if (p == Empty) {
                    ++empty;
                    continue;
                }
                if (empty)
                    fen += char('0' + empty);
                empty = 0;
                fen += " PNBRQK  pnbrqk"[p];
            }
            if (empty)
                fen += char('0' + empty);
            if (rank)
                fen += '/';
        }
        fen += stm == White ? " w - -" : " b - -";
        return board.set_from_fen(fen, false);
    }

private:
    uint64_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    uint64_t state = 0x9E3779B97F4A7C15ull;
};

// Exchanging the colours (and the side to move) changes nothing from the
// side to move's view: evaluation values stay equal, and the scale for a
// colour equals the flipped position's scale for the other colour.
TEST(EndgameSymmetry, ColourFlipKeepsEveryFunctionsAnswer) {
    const char* codes[] = {
        "KRK", "KQK", "KBBK", "KBK", "KNKB", "KNNK", "KPK", "KBNK", "KRKP", "KRKB", "KRKN", "KQKR", "KBBKN",
        "KNPK", "KRPKR", "KBPKB", "KBPPKB", "KBPKN", "KRPPKRP", "KBPK", "KBPPKN", "KQKRP", "KQKRPP", "KPPK",
        "KPPPK", "KPKP", "KBPKBP", "KRRPKRP",
    };
    MaterialTable table, flipped_table;
    PositionMaker maker;
    Board board, flipped;
    int functions_seen = 0;
    for (const char* code : codes) {
        for (int made = 0; made < 300;) {
            if (!maker.make(code, board))
                continue;
            ++made;
            flipped.set_flipped(board);
            const MaterialEntry& e = table.probe_material(board);
            const MaterialEntry& f = flipped_table.probe_material(flipped);
            ASSERT_EQ(e.phase, f.phase);
            ASSERT_EQ(e.imbalance, -f.imbalance) << board.to_fen();
            ASSERT_EQ(!e.eval_function, !f.eval_function) << board.to_fen();
            if (e.eval_function) {
                ++functions_seen;
                ASSERT_EQ(e.eval_function->apply(board), f.eval_function->apply(flipped)) << board.to_fen();
                continue;
            }
            for (Color c : {White, Black}) {
                ASSERT_EQ(e.default_scale[c], f.default_scale[c ^ 1]) << board.to_fen();
                ASSERT_EQ(!e.scale_function[c], !f.scale_function[c ^ 1]) << board.to_fen();
                if (e.scale_function[c]) {
                    ++functions_seen;
                    ASSERT_EQ(e.scale_factor(board, c), f.scale_factor(flipped, c ^ 1)) << board.to_fen();
                }
            }
        }
    }
    EXPECT_GT(functions_seen, 6000);
}

}  // namespace
}  // namespace zelvatra
