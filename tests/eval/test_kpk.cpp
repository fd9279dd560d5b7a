/*
 * Checks the king-and-pawn bitbase three ways: hand-picked positions, a full comparison with a
 * slow solver, and the evaluation built on it, fed from FEN strings. The solver fills its win
 * table in the constructor, so lookups need no further setup. Its legality test gates both the
 * solving and the comparison, which keeps impossible placements out of the counts. Probes take the
 * pawn as White's and on files a to d, while the evaluation cases use either colour and wing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "board/position.h"
#include "eval/endgame.h"
#include "eval/kpk.h"

namespace zelvatra {
namespace {

constexpr Square sq(const char* name) { return make_square(name[0] - 'a', name[1] - '1'); }

TEST(KpkBitbase, KnownCases) {
    // White is stalemated: b7 and b8 are next to the king on c7, and the pawn fills a7.
    EXPECT_FALSE(probe_kpk(sq("a8"), sq("c7"), sq("a7"), White));  // king stuck in front of its pawn
    EXPECT_TRUE(probe_kpk(sq("b6"), sq("h8"), sq("c7"), White));
    EXPECT_FALSE(probe_kpk(sq("h1"), sq("e5"), sq("d4"), Black));  // the pawn falls
    // King on a key square wins whoever moves.
    EXPECT_TRUE(probe_kpk(sq("d6"), sq("d8"), sq("c4"), White));
    EXPECT_TRUE(probe_kpk(sq("d6"), sq("d8"), sq("c4"), Black));
    // Opposition in front of the pawn.
    EXPECT_FALSE(probe_kpk(sq("d5"), sq("d7"), sq("d4"), White));
    EXPECT_TRUE(probe_kpk(sq("d5"), sq("d7"), sq("d4"), Black));
    // A rook pawn with the defending king in the corner.
    EXPECT_FALSE(probe_kpk(sq("b5"), sq("a8"), sq("a5"), White));
    EXPECT_FALSE(probe_kpk(sq("b5"), sq("a8"), sq("a5"), Black));
    // Outside the pawn's square.
    EXPECT_TRUE(probe_kpk(sq("h1"), sq("h5"), sq("c5"), Black));
    // From f5 the king is three steps from c8 and the pawn needs three moves, so moving first the
    // king catches it; from h5 it needs five.
    EXPECT_FALSE(probe_kpk(sq("h1"), sq("f5"), sq("c5"), Black));
}

TEST(KpkBitbase, SquaresOutsideTheTableAreNeverWins) {
    EXPECT_FALSE(probe_kpk(sq("b6"), sq("h8"), sq("f7"), White));  // unmirrored e..h pawn
    // The first and last ranks cannot hold a pawn, so c8 and c1 must give false as well.
    EXPECT_FALSE(probe_kpk(sq("e1"), sq("e8"), sq("c8"), White));
    EXPECT_FALSE(probe_kpk(sq("e1"), sq("e8"), sq("c1"), White));
}

// A second solver written from the moves of the game rather than from the
// bitbase's index arithmetic: win-in-n sets grown until they stop changing,
// with the same conventions (a promotion whose queen cannot be taken wins,
// a lost pawn or a stalemate is a draw).
class KpkReference {
public:
    // Everything starts as not won, so a draw is simply an entry that solve() never sets.
    KpkReference() : win_(2 * 64 * 64 * 64, false) { solve(); }

    bool white_wins(Square wk, Square bk, Square pawn, Color stm) const { return win_[index(wk, bk, pawn, stm)]; }

    static bool legal(Square wk, Square bk, Square pawn, Color stm) {
        if (wk == bk || wk == pawn || bk == pawn || rank_of(pawn) < 1 || rank_of(pawn) > 6)
            return false;
        if (distance(wk, bk) <= 1)
            return false;
        // The pawn may give check only when Black is to move; with White to move, Black would have
        // left the king in check.
        return stm == Black || !pawn_attacks(pawn, bk);
    }

private:
    static int distance(Square a, Square b) {
        return std::max(std::abs(file_of(a) - file_of(b)), std::abs(rank_of(a) - rank_of(b)));
    }
    static bool pawn_attacks(Square pawn, Square s) {
        return rank_of(s) == rank_of(pawn) + 1 && std::abs(file_of(s) - file_of(pawn)) == 1;
    }
    // Gives each placement and side its own slot. Pawn 8, white king 0 and black king 2 give ((8 *
    // 64 + 0) * 64 + 2) * 2 = 65540, plus the side to move.
    static int index(Square wk, Square bk, Square pawn, Color stm) { return ((pawn * 64 + wk) * 64 + bk) * 2 + stm; }

    template <typename F>
    static void king_steps(Square from, F visit) {
        for (int df = -1; df <= 1; ++df)
            for (int dr = -1; dr <= 1; ++dr) {
                int f = file_of(from) + df, r = rank_of(from) + dr;
                // File and rank are bounded separately, so a step off the h-file cannot wrap round
                // to the a-file.
                if ((df || dr) && f >= 0 && f < 8 && r >= 0 && r < 8)
                    visit(make_square(f, r));
            }
    }

    bool white_to_move_wins(Square wk, Square bk, Square pawn) const {
        Square promo = pawn + 8;
        // The new queen survives if the black king is not next to it or the white king guards it.
        // A black king on the promotion square fails both tests, since legal() keeps the kings
        // apart.
        if (rank_of(pawn) == 6 && promo != wk && (distance(bk, promo) > 1 || distance(wk, promo) <= 1))
            return true;
        bool wins = false;
        king_steps(wk, [&](Square to) {
            if (to != pawn && distance(to, bk) > 1 && win_[index(to, bk, pawn, Black)])
                wins = true;
        });
        // The double step is nested in here because a piece in front of the pawn blocks both
        // pushes. Seventh-rank pawns are left out, as their only push is the promotion handled
        // above.
        if (rank_of(pawn) < 6 && promo != wk && promo != bk) {
            if (win_[index(wk, bk, promo, Black)])
                wins = true;
            if (rank_of(pawn) == 1 && promo + 8 != wk && promo + 8 != bk && win_[index(wk, bk, promo + 8, Black)])
                wins = true;
        }
        return wins;
    }

    // Black loses only if at least one move exists and each one leads to a known win; without
    // has_move, a stalemate would count as a loss.
    bool black_to_move_loses(Square wk, Square bk, Square pawn) const {
        bool has_move = false, escapes = false;
        king_steps(bk, [&](Square to) {
            if (distance(to, wk) <= 1 || pawn_attacks(pawn, to))
                return;
            has_move = true;
            // Taking the pawn draws at once; the distance test above has already ruled out a pawn
            // guarded by its king.
            if (to == pawn || !win_[index(wk, to, pawn, White)])
                escapes = true;
        });
        return has_move && !escapes;
    }

    void solve() {
        for (bool changed = true; changed;) {
            changed = false;
            // Each sweep reads win_ and writes to a copy, so it adds only wins one move deeper,
            // whatever the loop order. Entries never go back to false, so the sweeps must end.
            std::vector<bool> next = win_;
            for (Square pawn = 8; pawn < 56; ++pawn)
                for (Square wk = 0; wk < 64; ++wk)
                    for (Square bk = 0; bk < 64; ++bk)
                        for (Color stm : {White, Black}) {
                            int i = index(wk, bk, pawn, stm);
                            // Skipped illegal placements stay false, so no move can count one as a
                            // win.
                            if (win_[i] || !legal(wk, bk, pawn, stm))
                                continue;
                            bool w = stm == White ? white_to_move_wins(wk, bk, pawn) : black_to_move_loses(wk, bk, pawn);
                            if (w) {
                                next[i] = true;
                                changed = true;
                            }
                        }
            win_.swap(next);
        }
    }

    std::vector<bool> win_;
};

TEST(KpkBitbase, AgreesWithAnIndependentSolver) {
    KpkReference reference;
    int checked = 0, wins = 0;
    for (Square pawn = 8; pawn < 56; ++pawn) {
        // The probe answers false for files e to h, so only the a to d half can be compared.
        if (file_of(pawn) > 3)
            continue;
        for (Square wk = 0; wk < 64; ++wk)
            for (Square bk = 0; bk < 64; ++bk)
                for (Color stm : {White, Black}) {
                    if (!KpkReference::legal(wk, bk, pawn, stm))
                        continue;
                    bool expected = reference.white_wins(wk, bk, pawn, stm);
                    ASSERT_EQ(probe_kpk(wk, bk, pawn, stm), expected)
                        << "wk " << wk << " bk " << bk << " pawn " << pawn << " stm " << stm;
                    ++checked;
                    wins += expected;
                }
    }
    // Guards against a loop that skips nearly everything: 24 pawn squares * 64 * 64 * 2 gives
    // 196608 combinations before the illegal ones drop out.
    EXPECT_GT(checked, 150000);
    EXPECT_GT(wins, checked / 2);
}

// The KPK evaluation normalises colour and wing before probing.
TEST(KpkEvaluation, ValueFromEitherSideAndWing) {
    // Values are from the side to move's view, so the same win turns negative when the defender is
    // to move. A pawn three ranks further back scores three less, 15261 against 15264.
    struct Case {
        const char* fen;
        Value value;
    } const cases[] = {
        {"7k/2P5/1K6/8/8/8/8/8 w - -", 15264},
        {"7k/2P5/1K6/8/8/8/8/8 b - -", -15264},
        {"k7/5P2/6K1/8/8/8/8/8 w - -", 15264},   // mirrored onto the king's wing
        {"8/8/8/8/8/1k6/2p5/7K b - -", 15264},   // colours exchanged
        {"8/4k3/8/4K3/4P3/8/8/8 w - -", 0},
        {"8/4k3/8/4K3/4P3/8/8/8 b - -", -15261},
        {"8/8/8/4k3/3P4/8/8/7K b - -", 0},
    };
    for (const Case& c : cases) {
        Board board;
        ASSERT_TRUE(board.set_from_fen(c.fen, false)) << c.fen;
        // The function is built for the pawn's owner, whichever side is to move.
        const EvaluationFunction<KPK> kpk(board.count(White, Pawn) ? White : Black);
        EXPECT_EQ(kpk.apply(board), c.value) << c.fen;
    }
}

}  // namespace
}  // namespace zelvatra
