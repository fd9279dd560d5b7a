/*
 * Fills the lookup tables that the inline attack functions and square-set tests in the header
 * read, so build_bitboard_tables has to run before any of those lookups. The build is ordered by
 * dependency: file and rank masks feed the ahead, passer and flank spans, while the sliding tables
 * must exist before the empty-board attack sets are read back through rook_attacks and
 * bishop_attacks. Those sets and SquareMask then decide which pairs of squares get a BetweenMask.
 * The two software population counts stand apart and use no table.
 */
#include "board/bitboard.h"

#include <cstdlib>

namespace zelvatra {

Bitboard FileMask[8];
Bitboard RankMask[8];
Bitboard AdjacentFilesMask[8];
Bitboard FileAndAdjacentMask[8];
Bitboard RelativeRankMask[2][8];
Bitboard AheadMask[2][8];
Bitboard SquareMask[65];
Bitboard ClearMask[65];
Bitboard AheadOnFileMask[2][64];
Bitboard PasserSpanMask[2][64];
Bitboard FlankSpanMask[2][64];
Bitboard StepAttacks[16][64];
Bitboard BishopPseudo[64];
Bitboard RookPseudo[64];
Bitboard QueenPseudo[64];
Bitboard BetweenMask[64][64];
uint8_t PopCount8[256];

MagicEntry RookMagics[64];
MagicEntry BishopMagics[64];

namespace {

// Sized as the sum over all squares of 2^(mask bits). For rooks that is 4 corners * 4096 + 24
// other edge squares * 2048 + 36 inner squares * 1024 = 102400.
Bitboard RookTable[102400];
Bitboard BishopTable[5248];

struct Direction {
    int df, dr;
};

constexpr Direction RookDirections[4] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}};
constexpr Direction BishopDirections[4] = {{1, 1}, {-1, 1}, {1, -1}, {-1, -1}};

Bitboard relevant_mask(Square s, const Direction* dirs) {
    Bitboard mask = 0;
    for (int d = 0; d < 4; ++d) {
        int f = file_of(s) + dirs[d].df, r = rank_of(s) + dirs[d].dr;
        // The last square of a ray is left out because a piece there cannot shorten the attack.
        // The limit applies only to the axis being moved along, so a rook on a1 still gets a2-a7
        // and b1-g1, 12 bits.
        while ((dirs[d].df == 0 || (f >= 1 && f <= 6)) && (dirs[d].dr == 0 || (r >= 1 && r <= 6))) {
            mask |= Bitboard(1) << make_square(f, r);
            f += dirs[d].df;
            r += dirs[d].dr;
        }
    }
    return mask;
}

Bitboard sliding_attacks(Square s, Bitboard occ, const Direction* dirs) {
    Bitboard attacks = 0;
    for (int d = 0; d < 4; ++d) {
        int f = file_of(s) + dirs[d].df, r = rank_of(s) + dirs[d].dr;
        while (f >= 0 && f <= 7 && r >= 0 && r <= 7) {
            Bitboard b = Bitboard(1) << make_square(f, r);
            attacks |= b;
            // The first blocker stays in the set whatever its colour, so callers must mask out
            // their own pieces.
            if (occ & b)
                break;
            f += dirs[d].df;
            r += dirs[d].dr;
        }
    }
    return attacks;
}

void build_sliding(MagicEntry* entries, Bitboard* table, const uint64_t* magics, const Direction* dirs) {
    int offset = 0;
    for (Square s = 0; s < 64; ++s) {
        MagicEntry& e = entries[s];
        e.mask = relevant_mask(s, dirs);
        int bits = pop_count(e.mask);
        // Keeps the top bits of the product: a 12-bit mask gives shift 52 and indexes 0 to 4095.
        e.shift = 64 - bits;
        e.magic = magics[s];
        e.attacks = table + offset;
        // Walk every subset of the mask (carry-rippler).
        Bitboard subset = 0;
        do {
            // Storing through sliding_index keeps the layout in step with the lookups, for magics
            // and PEXT alike. A magic may map two subsets to one slot only if their attack sets
            // are equal.
            table[offset + sliding_index(e, subset)] = sliding_attacks(s, subset, dirs);
            // For mask 1010 in binary this yields 0000, 0010, 1000, 1010 and then 0 again, which
            // ends the walk.
            subset = (subset - e.mask) & e.mask;
        } while (subset);
        offset += 1 << bits;
    }
}

void build_step_attacks() {
    static const int PawnW[] = {7, 9}, PawnB[] = {-7, -9};
    static const int KnightD[] = {17, 15, 10, 6, -6, -10, -15, -17};
    static const int BishopD[] = {9, 7, -7, -9};
    static const int RookD[] = {8, 1, -1, -8};
    static const int QueenD[] = {9, 7, -7, -9, 8, 1, -1, -8};
    struct Row {
        const int* deltas;
        int count;
    };
    // Rows left unset have count 0 and so produce empty sets.
    Row rows[16] = {};
    rows[1] = {PawnW, 2};
    rows[9] = {PawnB, 2};
    rows[2] = rows[10] = {KnightD, 8};
    rows[3] = rows[11] = {BishopD, 4};
    rows[4] = rows[12] = {RookD, 4};
    rows[5] = rows[13] = rows[6] = rows[14] = {QueenD, 8};
    for (int p = 0; p < 16; ++p)
        for (Square s = 0; s < 64; ++s) {
            Bitboard b = 0;
            for (int i = 0; i < rows[p].count; ++i) {
                int t = s + rows[p].deltas[i];
                // Rejects steps that wrap around the board side: h1 + 1 lands on a2, seven files
                // away, while a real step changes the file by at most two.
                if (t >= 0 && t <= 63 && std::abs(file_of(s) - file_of(t)) < 3)
                    b |= Bitboard(1) << t;
            }
            StepAttacks[p][s] = b;
        }
}

}  // namespace

void build_bitboard_tables() {
    for (int f = 0; f < 8; ++f)
        FileMask[f] = 0x0101010101010101ULL << f;
    for (int r = 0; r < 8; ++r)
        RankMask[r] = 0xFFULL << (8 * r);
    for (int f = 0; f < 8; ++f) {
        AdjacentFilesMask[f] = (f > 0 ? FileMask[f - 1] : 0) | (f < 7 ? FileMask[f + 1] : 0);
        FileAndAdjacentMask[f] = AdjacentFilesMask[f] | FileMask[f];
    }
    for (int r = 0; r < 8; ++r) {
        RelativeRankMask[White][r] = RankMask[r];
        RelativeRankMask[Black][r] = RankMask[7 - r];
        // Indexed by the absolute rank for both colours, unlike RelativeRankMask; Black's ahead is
        // toward rank 0.
        AheadMask[White][r] = AheadMask[Black][r] = 0;
        for (int k = r + 1; k < 8; ++k)
            AheadMask[White][r] |= RankMask[k];
        for (int k = 0; k < r; ++k)
            AheadMask[Black][r] |= RankMask[k];
    }

    for (Square s = 0; s < 64; ++s) {
        SquareMask[s] = Bitboard(1) << s;
        ClearMask[s] = ~SquareMask[s];
    }
    // The extra entry lets NoSquare act as an empty set, and clearing it changes nothing.
    SquareMask[NoSquare] = 0;
    ClearMask[NoSquare] = ~Bitboard(0);

    for (Color c = White; c <= Black; ++c)
        for (Square s = 0; s < 64; ++s) {
            AheadOnFileMask[c][s] = AheadMask[c][rank_of(s)] & FileMask[file_of(s)];
            PasserSpanMask[c][s] = AheadMask[c][rank_of(s)] & FileAndAdjacentMask[file_of(s)];
            FlankSpanMask[c][s] = AheadMask[c][rank_of(s)] & AdjacentFilesMask[file_of(s)];
        }

    for (int i = 0; i < 256; ++i)
        PopCount8[i] = uint8_t(__builtin_popcount(unsigned(i)));

    build_step_attacks();

    build_sliding(RookMagics, RookTable, RookMagicNumbers, RookDirections);
    build_sliding(BishopMagics, BishopTable, BishopMagicNumbers, BishopDirections);

    for (Square s = 0; s < 64; ++s) {
        RookPseudo[s] = rook_attacks(s, 0);
        BishopPseudo[s] = bishop_attacks(s, 0);
        QueenPseudo[s] = RookPseudo[s] | BishopPseudo[s];
    }

    for (Square a = 0; a < 64; ++a)
        for (Square b = 0; b < 64; ++b) {
            BetweenMask[a][b] = 0;
            // Also skips a == b, which would otherwise divide by zero below.
            if (!(QueenPseudo[a] & SquareMask[b]))
                continue;
            int fd = std::abs(file_of(a) - file_of(b)), rd = std::abs(rank_of(a) - rank_of(b));
            // From a1 (0) to d4 (27) the step is 27 / 3 = 9, giving squares 9 and 18; both ends
            // stay out.
            int step = (b - a) / (fd > rd ? fd : rd);
            for (Square t = a + step; t != b; t += step)
                BetweenMask[a][b] |= SquareMask[t];
        }
}

int pop_count_software(Bitboard b) {
    b = b - ((b >> 1) & 0x5555555555555555ULL);
    b = (b & 0x3333333333333333ULL) + ((b >> 2) & 0x3333333333333333ULL);
    b = (b + (b >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    // The multiplication adds all eight byte counts into the top byte, where the maximum of 64
    // fits.
    return int((b * 0x0101010101010101ULL) >> 56);
}

int pop_count_max15_software(Bitboard b) {
    b = b - ((b >> 1) & 0x5555555555555555ULL);
    b = (b & 0x3333333333333333ULL) + ((b >> 2) & 0x3333333333333333ULL);
    // Sums 4-bit counts straight into the top nibble, saving the byte step; a total above 15 does
    // not fit there.
    return int((b * 0x1111111111111111ULL) >> 60);
}

}  // namespace zelvatra
