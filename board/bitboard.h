// Square sets and the attack tables built once at start-up. Sliding attacks
// use magic multiplication: one multiply, one shift and one load per lookup;
// where the build targets a processor with a fast PEXT, that one instruction
// gives the index instead (the same attack sets, another table layout).
#pragma once

#include "board/types.h"

// Early processors of one maker run PEXT in microcode, slower than magics.
#if defined(__BMI2__) && !defined(__znver1__) && !defined(__znver2__)
#include <immintrin.h>
#define ZELVATRA_PEXT_ATTACKS 1
#endif

namespace zelvatra {

extern Bitboard FileMask[8];
extern Bitboard RankMask[8];
extern Bitboard AdjacentFilesMask[8];
extern Bitboard FileAndAdjacentMask[8];
extern Bitboard RelativeRankMask[2][8];
extern Bitboard AheadMask[2][8];
extern Bitboard SquareMask[65];
extern Bitboard ClearMask[65];
extern Bitboard AheadOnFileMask[2][64];
extern Bitboard PasserSpanMask[2][64];
extern Bitboard FlankSpanMask[2][64];
extern Bitboard StepAttacks[16][64];
extern Bitboard BishopPseudo[64];
extern Bitboard RookPseudo[64];
extern Bitboard QueenPseudo[64];
extern Bitboard BetweenMask[64][64];
extern uint8_t PopCount8[256];

struct MagicEntry {
    Bitboard mask;
    uint64_t magic;
    const Bitboard* attacks;  // start of this square's block
    int shift;
};

extern MagicEntry RookMagics[64];
extern MagicEntry BishopMagics[64];
extern const uint64_t RookMagicNumbers[64];
extern const uint64_t BishopMagicNumbers[64];

void build_bitboard_tables();

// Index of an occupancy in a square's block of attack sets.
inline uint64_t sliding_index(const MagicEntry& e, Bitboard occ) {
#ifdef ZELVATRA_PEXT_ATTACKS
    return _pext_u64(occ, e.mask);
#else
    return ((occ & e.mask) * e.magic) >> e.shift;
#endif
}

inline Bitboard rook_attacks(Square s, Bitboard occ) {
    const MagicEntry& e = RookMagics[s];
    return e.attacks[sliding_index(e, occ)];
}

inline Bitboard bishop_attacks(Square s, Bitboard occ) {
    const MagicEntry& e = BishopMagics[s];
    return e.attacks[sliding_index(e, occ)];
}

inline Bitboard queen_attacks(Square s, Bitboard occ) { return rook_attacks(s, occ) | bishop_attacks(s, occ); }

inline Bitboard piece_attacks(Piece p, Square s, Bitboard occ) {
    switch (p) {
    case 3: case 11: return bishop_attacks(s, occ);
    case 4: case 12: return rook_attacks(s, occ);
    case 5: case 13: return queen_attacks(s, occ);
    default: return StepAttacks[p][s];
    }
}

inline int pop_count(Bitboard b) { return __builtin_popcountll(b); }
// Only exact for at most 15 set bits; kept for the evaluation's small sets.
inline int pop_count_max15(Bitboard b) { return __builtin_popcountll(b); }
inline Square lsb(Bitboard b) { return Square(__builtin_ctzll(b)); }
inline Square pop_lsb(Bitboard& b) {
    Square s = lsb(b);
    b &= b - 1;
    return s;
}
inline bool more_than_one(Bitboard b) { return (b & (b - 1)) != 0; }

inline bool aligned(Square a, Square b, Square c) {
    return ((SquareMask[a] | SquareMask[b] | SquareMask[c]) &
            (BetweenMask[a][b] | BetweenMask[a][c] | BetweenMask[b][c])) != 0;
}

// Software population count by parallel bit sums; the builtin must agree.
int pop_count_software(Bitboard b);
int pop_count_max15_software(Bitboard b);

}  // namespace zelvatra
