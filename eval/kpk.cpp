/*
 * Solves king and pawn against king once, then answers lookups from a packed table.
 * build_kpk_bitbase has classify settle what can be judged on sight, runs reclassify over the rest
 * against a temporary table of the results so far, and packs the won entries into KpkBitbase.
 * probe_kpk reads only those bits, so the build must come first, with StepAttacks and SquareMask
 * ready.
 */
#include "eval/kpk.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "board/bitboard.h"

namespace zelvatra {

namespace {

// Pawn on files a..d and ranks 2..7: 24 squares, 64 x 64 king squares, two sides to move.
constexpr int KpkPositions = 2 * 64 * 64 * 24;

uint8_t KpkBitbase[KpkPositions / 8];

// Win and Loss are seen from the side to move: White to move wins, Black to move loses, so both
// mean the pawn's side wins.
enum KpkResult : uint8_t { Unknown, Invalid, Win, Loss, Draw };

constexpr Piece WhiteKing = King, BlackKing = King + 8, WhitePawn = Pawn;

// Must stay the exact inverse of decode. Kings on 43 and 59 with the pawn on 35 give stm + 118 +
// 5504 + 8192 * 15 = 128502 + stm.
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
    // Marking these Invalid is also what stops reclassify from letting the black king step onto an
    // attacked square.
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
    // The pawn promotes and cannot be taken. reclassify does not push from this rank, so wins by
    // promotion have to enter the table here.
    if (stm == White && rank_of(pawn) == 6 &&
        (distance(bk, pawn + 8) > 1 || (wk_attacks & SquareMask[pawn + 8])))
        return Win;
    return Unknown;
}

// One retrograde step for an unknown entry, reading the current table.
KpkResult reclassify(const std::vector<KpkResult>& table, Square wk, Square bk, Square pawn, Color stm) {
    bool unknown = false;
    if (stm == White) {
        for (Bitboard b = StepAttacks[WhiteKing][wk]; b;) {
            KpkResult r = table[kpk_index(pop_lsb(b), bk, pawn, Black)];
            if (r == Loss)
                return Win;
            unknown |= r == Unknown;
        }
        if (rank_of(pawn) < 6) {
            Square push = pawn + 8;
            KpkResult r = table[kpk_index(wk, bk, push, Black)];
            if (r == Loss)
                return Win;
            unknown |= r == Unknown;
            // Only the square passed over needs a test: if a king stands on the landing square,
            // classify has made that entry Invalid, which is neither Loss nor Unknown.
            if (rank_of(push) == 2 && push != wk && push != bk) {
                r = table[kpk_index(wk, bk, push + 8, Black)];
                if (r == Loss)
                    return Win;
                unknown |= r == Unknown;
            }
        }
        return unknown ? Unknown : Draw;
    }
    for (Bitboard b = StepAttacks[BlackKing][bk]; b;) {
        KpkResult r = table[kpk_index(wk, pop_lsb(b), pawn, White)];
        if (r == Draw)
            return Draw;
        unknown |= r == Unknown;
    }
    // Stalemate would also end up as Loss here, but classify has already settled it as Draw.
    return unknown ? Unknown : Loss;
}

struct KpkPosition {
    Square wk, bk, pawn;
    Color stm;
};

KpkPosition decode(int i) {
    int s = (i / 8192) % 24;
    return {Square((i / 128) & 63), Square((i / 2) & 63), make_square(s % 4, s / 4 + 1), Color(i & 1)};
}

}  // namespace

void build_kpk_bitbase() {
    std::vector<KpkResult> table(KpkPositions);
    for (int i = 0; i < KpkPositions; ++i) {
        KpkPosition p = decode(i);
        table[i] = classify(p.wk, p.bk, p.pawn, p.stm);
    }

    // Passes in index order until nothing changes; results are used at once.
    for (bool changed = true; changed;) {
        changed = false;
        for (int i = 0; i < KpkPositions; ++i) {
            // A settled entry never changes, so later entries may build on it within the same
            // pass.
            if (table[i] != Unknown)
                continue;
            KpkPosition p = decode(i);
            KpkResult r = reclassify(table, p.wk, p.bk, p.pawn, p.stm);
            if (r != Unknown) {
                table[i] = r;
                changed = true;
            }
        }
    }

    for (int i = 0; i < KpkPositions / 8; ++i)
        KpkBitbase[i] = 0;
    // Entries still Unknown after the last pass hold no forced win; like Draw and Invalid they
    // keep a clear bit.
    for (int i = 0; i < KpkPositions; ++i)
        if (table[i] == Win || table[i] == Loss)
            KpkBitbase[i / 8] |= uint8_t(1u << (i & 7));
}

// Without the file test a pawn on e2 would share the index of one on a3, as 4 + 4 * 0 equals 0 + 4
// * 1.
bool probe_kpk(Square wk, Square bk, Square pawn, Color stm) {
    // A pawn off files a..d or on a first or last rank is not in the table.
    if (file_of(pawn) > 3 || rank_of(pawn) < 1 || rank_of(pawn) > 6)
        return false;
    int i = kpk_index(wk, bk, pawn, stm);
    return (KpkBitbase[i / 8] >> (i & 7)) & 1;
}

}  // namespace zelvatra
