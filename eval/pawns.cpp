/*
 * Scores each side's pawn structure and caches the result under the pawn key. A probe picks a slot
 * from the key's low bits and, when the stored key differs, refills the whole slot: attack sets
 * first, then one pass per colour that sums penalties and bonuses and also records passers and
 * pawnless files. King shelter stays out of that fill because it depends on the king's square; it
 * is worked out on request and kept in the same entry, so a refill discards it.
 */
#include "eval/pawns.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace zelvatra {

namespace {

constexpr TaperedScore S(int mg, int eg) { return pack_score(mg, eg); }

// [opposed][file]
constexpr TaperedScore DoubledPenalty[2][8] = {
    {S(13, 43), S(20, 48), S(23, 48), S(23, 48), S(23, 48), S(23, 48), S(20, 48), S(13, 43)},
    {S(13, 43), S(20, 48), S(23, 48), S(23, 48), S(23, 48), S(23, 48), S(20, 48), S(13, 43)}};

// An unopposed isolated pawn costs more: on the d-file 60 and 52, against 40 and 35 when an enemy
// pawn stands ahead on its file.
constexpr TaperedScore IsolatedPenalty[2][8] = {
    {S(37, 45), S(54, 52), S(60, 52), S(60, 52), S(60, 52), S(60, 52), S(54, 52), S(37, 45)},
    {S(25, 30), S(36, 35), S(40, 35), S(40, 35), S(40, 35), S(40, 35), S(36, 35), S(25, 30)}};

constexpr TaperedScore BackwardPenalty[2][8] = {
    {S(30, 42), S(43, 46), S(49, 46), S(49, 46), S(49, 46), S(49, 46), S(43, 46), S(30, 42)},
    {S(20, 28), S(29, 31), S(33, 31), S(33, 31), S(33, 31), S(33, 31), S(29, 31), S(20, 28)}};

constexpr TaperedScore ChainBonus[8] = {S(11, -1), S(13, -1), S(13, -1), S(14, -1),
                                        S(14, -1), S(13, -1), S(13, -1), S(11, -1)};

// By relative rank 1..8.
constexpr TaperedScore CandidateBonus[8] = {S(0, 0),   S(6, 13),   S(6, 13), S(14, 29),
                                            S(34, 68), S(83, 166), S(0, 0),  S(0, 0)};

constexpr Bitboard NotFileA = ~0x0101010101010101ULL;
constexpr Bitboard NotFileH = ~0x8080808080808080ULL;

// Bits pushed past the last rank drop out, so repeated shifts end in an empty set.
constexpr Bitboard shift_forward(Color c, Bitboard b) { return c == White ? b << 8 : b >> 8; }

// The file masks stop captures from wrapping round the board edge: a white pawn on a2 is bit 8,
// and shifted by 7 it would land on bit 15, h2.
Bitboard pawn_attack_set(Color c, Bitboard pawns) {
    return c == White ? ((pawns & NotFileA) << 7) | ((pawns & NotFileH) << 9)
                      : ((pawns & NotFileH) >> 7) | ((pawns & NotFileA) >> 9);
}

// Rank mask that tolerates ranks off the board (empty there).
Bitboard rank_or_empty(int rank) { return rank >= 0 && rank <= 7 ? RankMask[rank] : 0; }

// Passers are only ever added to the entry here, so it must be zeroed beforehand, as
// compute_pawn_entry does.
TaperedScore evaluate_pawns(Color us, const Board& board, PawnEntry& e) {
    const Color them = us ^ 1;
    const Bitboard ours = board.pieces(us, Pawn);
    const Bitboard theirs = board.pieces(them, Pawn);
    const Piece our_pawn = make_piece(us, Pawn);
    const int behind = us == White ? -1 : 1;
    TaperedScore score = 0;

    e.pawnless_files[us] = 0xFF;
    for (int i = 0; i < board.count(us, Pawn); ++i) {
        const Square s = board.list(us, Pawn)[i];
        const int f = file_of(s), r = rank_of(s);
        const Bitboard neighbours = ours & AdjacentFilesMask[f];

        e.pawnless_files[us] &= ~(1 << f);

        const bool passed = !(theirs & PasserSpanMask[us][s]);
        const bool doubled = (ours & AheadOnFileMask[us][s]) != 0;
        const bool opposed = (theirs & AheadOnFileMask[us][s]) != 0;
        const bool isolated = !neighbours;
        const bool chain = (neighbours & (RankMask[r] | rank_or_empty(r + behind))) != 0;

        // Backward: no neighbour level or behind, and walking the attack squares
        // forward meets an enemy pawn no later than one rank after the first pawn.
        bool backward = false;
        if (!(passed || isolated || chain) && !(ours & FlankSpanMask[them][s]) &&
            !(StepAttacks[our_pawn][s] & theirs)) {
            // For a white pawn on d3 whose only neighbour is on e5, the walk goes from c4 and e4
            // to c5 and e5 and stops. A black pawn on c5, c6 or e6 then makes d3 backward; one on
            // c7 does not.
            Bitboard b = StepAttacks[our_pawn][s];
            while (b && !(b & (ours | theirs)))
                b = shift_forward(us, b);
            backward = ((b | shift_forward(us, b)) & theirs) != 0;
        }

        // Candidate: unopposed, and the pawns that could support its next step
        // are at least as many as the enemy pawns that stand against it.
        bool candidate = false;
        if (!passed && !opposed) {
            // With white pawns on d4 and e4 against a black pawn on d6, e4 has one supporter and
            // one opponent, so it is a candidate and earns S(14, 29).
            const Bitboard supporters = neighbours & (RankMask[r] | AheadMask[them][r]);
            candidate = supporters && pop_count(supporters) >= pop_count(theirs & FlankSpanMask[us][s]);
        }

        if (passed && !doubled)
            e.passers[us] |= SquareMask[s];

        // Isolated, backward and chain exclude one another, so at most one of these three terms
        // applies to a pawn; the doubled and candidate terms are independent of them.
        if (isolated)
            score -= IsolatedPenalty[opposed][f];
        if (doubled)
            score -= DoubledPenalty[opposed][f];
        if (backward)
            score -= BackwardPenalty[opposed][f];
        if (chain)
            score += ChainBonus[f];
        if (candidate)
            score += CandidateBonus[relative_rank(us, s)];
    }
    return score;
}

}  // namespace

void compute_pawn_entry(PawnEntry& e, const Board& board) {
    std::memset(static_cast<void*>(&e), 0, sizeof(e));
    e.key = board.pawn_key();
    // Zero is a real square, so without this a king standing there would match the wiped entry and
    // get a shelter of 0 that was never computed.
    e.shelter_king_square[White] = e.shelter_king_square[Black] = NoSquare;
    e.pawn_attacks[White] = pawn_attack_set(White, board.pieces(White, Pawn));
    e.pawn_attacks[Black] = pawn_attack_set(Black, board.pieces(Black, Pawn));
    const TaperedScore white = evaluate_pawns(White, board, e);
    const TaperedScore black = evaluate_pawns(Black, board, e);
    e.structure_score = white - black;
}

TaperedScore PawnEntry::compute_shelter(Color us, const Board& board, Square ksq) {
    int shelter = 0;
    // The limit also keeps the three ranks in front of the king on the board. They weigh 64, 32
    // and 16 per pawn: a white king on g1 behind f2, g2 and h3 gets 2 * 64 + 32 = 160. A king
    // further up caches 0.
    if (relative_rank(us, ksq) <= 3) {
        const Bitboard pawns = board.pieces(us, Pawn) & FileAndAdjacentMask[file_of(ksq)];
        const int step = us == White ? 1 : -1;
        for (int i = 1; i <= 3; ++i)
            shelter += pop_count_max15(pawns & RankMask[rank_of(ksq) + i * step]) * (128 >> i);
    }
    shelter_king_square[us] = ksq;
    shelter_score[us] = pack_score(shelter, 0);
    return shelter_score[us];
}

PawnTable::PawnTable() {
    entries = static_cast<PawnEntry*>(::operator new(Bytes, std::align_val_t(64), std::nothrow));
    if (!entries) {
        std::fprintf(stderr, "Failed to allocate %zu bytes for pawn hash table.\n", Bytes);
        std::exit(1);
    }
    std::memset(static_cast<void*>(entries), 0, Bytes);
    // Key 0 is the structure without pawns; its slot starts as that entry so a
    // fresh table never hands out zeroed file masks for pawnless positions.
    PawnEntry& pawnless = entries[0];
    pawnless.shelter_king_square[White] = pawnless.shelter_king_square[Black] = NoSquare;
    pawnless.pawnless_files[White] = pawnless.pawnless_files[Black] = 0xFF;
}

// Memory from the aligned operator new must go back through the aligned delete.
PawnTable::~PawnTable() { ::operator delete(entries, std::align_val_t(64)); }

PawnEntry& PawnTable::probe_pawns(const Board& board) {
    // Size is a power of two, so the mask is a remainder: keys 0x1 and 0x4001 share slot 1, and
    // only the full key tells them apart. A later probe may therefore overwrite the entry behind a
    // returned reference.
    PawnEntry& e = entries[board.pawn_key() & (Size - 1)];
    if (e.key != board.pawn_key())
        compute_pawn_entry(e, board);
    return e;
}

}  // namespace zelvatra
