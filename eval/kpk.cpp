#include "eval/kpk.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "board/bitboard.h"

namespace zelvatra {

namespace {

// Pawn on files a..d and ranks 2..7: 24 squares, 64 x 64 king squares, two sides to move.
constexpr int KpkPositions = 2 * 64 * 64 * 24;

uint8_t KpkBitbase[KpkPositions / 8];

enum KpkResult : uint8_t { Unknown, Invalid, Win, Loss, Draw };

constexpr Piece WhiteKing = King, BlackKing = King + 8, WhitePawn = Pawn;

constexpr int kpk_index(Square wk, Square bk, Square pawn, Color stm) {
    return stm + 2 * bk + 128 * wk + 8192 * (file_of(pawn) + 4 * (rank_of(pawn) - 1));
}

int distance(Square a, Square b) {
    int df = std::abs(file_of(a) - file_of(b));
    int dr = std::abs(rank_of(a) - rank_of(b));
    return df > dr ? df : dr;
}

KpkResult classify(Square wk, Square bk, Square pawn, Color stm) {
    if (wk == bk || wk == pawn || bk == pawn)
        return Invalid;
    Bitboard bk_attacks = StepAttacks[BlackKing][bk];
    Bitboard wk_attacks = StepAttacks[WhiteKing][wk];
    Bitboard pawn_attacks = StepAttacks[WhitePawn][pawn];
    if (stm == White && ((wk_attacks | pawn_attacks) & SquareMask[bk]))
        return Invalid;
    if (stm == Black && (bk_attacks & SquareMask[wk]))
        return Invalid;

    if (stm == Black) {
        // Stalemate, or the pawn falls.
        if ((bk_attacks & ~(wk_attacks | pawn_attacks)) == 0)
            return Draw;
        if ((bk_attacks & SquareMask[pawn]) && !(wk_attacks & SquareMask[pawn]))
            return Draw;
    } else if (wk == 56 && pawn == 48 && (bk == 50 || bk == 58)) {
        // Ka8, Pa7 against Kc7/Kc8: the king is stuck in front of its pawn.
        return Draw;
    }
    if (stm == White && rank_of(pawn) == 6 &&
        (distance(bk, pawn + 8) > 1 || (wk_attacks & SquareMask[pawn + 8])))
        return Win;
    return Unknown;
}

// Squares with at least one king step into the set.
Bitboard king_reach(Bitboard set) {
    Bitboard east = (set << 1) & ~FileMask[0], west = (set >> 1) & ~FileMask[7];
    Bitboard row = set | east | west;
    return east | west | (row << 8) | (row >> 8);
}

constexpr int PawnSquares = 24;

// Sets of black-king squares, by pawn slot (file + 4 * (rank - 1)) and white king square.
struct KpkSets {
    Bitboard white_valid[PawnSquares][64], white_unknown[PawnSquares][64], white_win[PawnSquares][64];
    Bitboard black_unknown[PawnSquares][64], black_loss[PawnSquares][64];
};

}  // namespace

// The passes settle every unknown entry whose outcome follows from its
// successors; once settled an entry never changes, so the final win and loss
// sets do not depend on the order of the passes. They are computed here for
// all black-king squares at once, 64 positions per bitboard operation.
void build_kpk_bitbase() {
    auto scratch = std::make_unique<KpkSets>();
    KpkSets& sets = *scratch;
    for (int slot = 0; slot < PawnSquares; ++slot) {
        Square pawn = make_square(slot % 4, slot / 4 + 1);
        for (Square wk = 0; wk < 64; ++wk) {
            Bitboard wv = 0, wu = 0, ww = 0, bu = 0;
            for (Square bk = 0; bk < 64; ++bk) {
                KpkResult w = classify(wk, bk, pawn, White), b = classify(wk, bk, pawn, Black);
                wv |= w != Invalid ? SquareMask[bk] : 0;
                wu |= w == Unknown ? SquareMask[bk] : 0;
                ww |= w == Win ? SquareMask[bk] : 0;
                bu |= b == Unknown ? SquareMask[bk] : 0;
            }
            sets.white_valid[slot][wk] = wv;
            sets.white_unknown[slot][wk] = wu;
            sets.white_win[slot][wk] = ww;
            sets.black_unknown[slot][wk] = bu;
            sets.black_loss[slot][wk] = 0;
        }
    }

    for (bool changed = true; changed;) {
        changed = false;
        for (int slot = 0; slot < PawnSquares; ++slot) {
            Square pawn = make_square(slot % 4, slot / 4 + 1);
            for (Square wk = 0; wk < 64; ++wk) {
                // White to move wins when some move reaches a black loss.
                Bitboard reach = 0;
                for (Bitboard b = StepAttacks[WhiteKing][wk]; b;)
                    reach |= sets.black_loss[slot][pop_lsb(b)];
                if (rank_of(pawn) < 6) {
                    reach |= sets.black_loss[slot + 4][wk];
                    if (rank_of(pawn) == 1 && wk != pawn + 8)
                        reach |= sets.black_loss[slot + 8][wk] & ~SquareMask[pawn + 8];
                }
                Bitboard win = sets.white_unknown[slot][wk] & reach & ~sets.white_win[slot][wk];
                if (win) {
                    sets.white_win[slot][wk] |= win;
                    changed = true;
                }
            }
            for (Square wk = 0; wk < 64; ++wk) {
                // Black to move loses when every move reaches a white win.
                Bitboard escapes = sets.white_valid[slot][wk] & ~sets.white_win[slot][wk];
                Bitboard loss = sets.black_unknown[slot][wk] & ~king_reach(escapes) & ~sets.black_loss[slot][wk];
                if (loss) {
                    sets.black_loss[slot][wk] |= loss;
                    changed = true;
                }
            }
        }
    }

    for (int i = 0; i < KpkPositions / 8; ++i)
        KpkBitbase[i] = 0;
    for (int slot = 0; slot < PawnSquares; ++slot)
        for (Square wk = 0; wk < 64; ++wk) {
            Square pawn = make_square(slot % 4, slot / 4 + 1);
            for (Color stm = White; stm <= Black; ++stm) {
                Bitboard won = stm == White ? sets.white_win[slot][wk] : sets.black_loss[slot][wk];
                while (won) {
                    int i = kpk_index(wk, pop_lsb(won), pawn, stm);
                    KpkBitbase[i / 8] |= uint8_t(1u << (i & 7));
                }
            }
        }
}

bool probe_kpk(Square wk, Square bk, Square pawn, Color stm) {
    // A pawn off files a..d or on a first or last rank is not in the table.
    if (file_of(pawn) > 3 || rank_of(pawn) < 1 || rank_of(pawn) > 6)
        return false;
    int i = kpk_index(wk, bk, pawn, stm);
    return (KpkBitbase[i / 8] >> (i & 7)) & 1;
}

}  // namespace zelvatra
