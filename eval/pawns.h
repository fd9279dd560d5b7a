// Pawn-structure knowledge cached per pawn structure. Everything here depends
// only on the pawns (and, for the shelter, on one king square), so one probe
// per evaluation replaces the per-pawn rules on all but the first visit of a
// structure. One table per search thread; entries are always replaced.
#pragma once

#include "board/position.h"
#include "board/types.h"

namespace zelvatra {

struct PawnEntry {
    HashKey key;
    Bitboard passers[2];          // frontmost passed pawn of each file only
    Bitboard pawn_attacks[2];
    int shelter_king_square[2];   // NoSquare until a shelter is asked for
    TaperedScore structure_score;  // white's minus black's
    int pawnless_files[2];        // bit f set: no own pawn on file f
    TaperedScore shelter_score[2];  // middle-game half only

    // Shelter of colour us's king on ksq, cached for one king square per colour.
    TaperedScore king_shelter(Color us, const Board& board, Square ksq) {
        if (shelter_king_square[us] == ksq)
            return shelter_score[us];
        return compute_shelter(us, board, ksq);
    }

    bool file_is_pawnless(Color c, int file) const { return (pawnless_files[c] >> file) & 1; }

private:
    TaperedScore compute_shelter(Color us, const Board& board, Square ksq);
};

static_assert(sizeof(PawnEntry) == 72, "pawn entry layout");

class PawnTable {
public:
    static constexpr int Size = 16384;
    static constexpr size_t Bytes = Size * sizeof(PawnEntry);

    PawnTable();  // ends the program when memory cannot be had
    ~PawnTable();
    PawnTable(const PawnTable&) = delete;
    PawnTable& operator=(const PawnTable&) = delete;

    PawnEntry& probe_pawns(const Board& board);

    // Cache hint for the entry a pawn key maps to; no effect on results.
    void prefetch(HashKey pawn_key) const {
        const char* p = reinterpret_cast<const char*>(&entries[pawn_key & (Size - 1)]);
        __builtin_prefetch(p);
        __builtin_prefetch(p + 64);
    }

private:
    PawnEntry* entries;
};

// Fills an entry from scratch; exposed for tests that check the rules alone.
void compute_pawn_entry(PawnEntry& e, const Board& board);

}  // namespace zelvatra
