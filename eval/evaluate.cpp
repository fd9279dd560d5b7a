/*
 * Computes the static score of a position. A recognised endgame is answered by its own function;
 * otherwise packed middlegame and endgame terms are summed as White minus Black, blended by phase
 * and turned to the side to move's view. The terms share one EvalScratch per call, and their order
 * matters: pawn and king attacks come first, then the piece pass of both colours fills the
 * remaining attack sets, and only then can king safety, threats, passed pawns and space read them.
 * The option weights and the king danger table are file-wide state written by read_eval_weights,
 * which has to run before the scores reflect the options.
 */
#include "eval/evaluate.h"

#include <algorithm>
#include <cstdlib>

#include "board/bitboard.h"
#include "board/position.h"
#include "eval/material.h"
#include "eval/pawns.h"
#include "eval/thread_tables.h"
#include "options/options.h"

namespace zelvatra {

namespace {

constexpr TaperedScore S(int mg, int eg) { return pack_score(mg, eg); }

// Mobility by the number of reachable squares in the mobility area.
constexpr TaperedScore KnightMobility[9] = {S(-38, -33), S(-25, -23), S(-12, -13), S(0, -3), S(12, 7),
                                            S(25, 17),   S(31, 22),   S(38, 27),   S(38, 27)};
constexpr TaperedScore BishopMobility[16] = {S(-25, -30), S(-11, -16), S(3, -2),  S(17, 12), S(31, 26), S(45, 40),
                                             S(57, 52),   S(65, 60),   S(71, 65), S(74, 69), S(76, 71), S(78, 73),
                                             S(79, 74),   S(80, 75),   S(81, 76), S(81, 76)};
constexpr TaperedScore RookMobility[16] = {S(-20, -36), S(-14, -19), S(-8, -3),  S(-2, 13),  S(4, 29),   S(10, 46),
                                           S(14, 62),   S(19, 79),   S(23, 95),  S(26, 106), S(27, 111), S(28, 114),
                                           S(29, 116),  S(30, 117),  S(31, 118), S(32, 118)};
// A queen reaches at most 27 squares, so 32 entries cover every count. The score is flat from 15
// squares on.
constexpr TaperedScore QueenMobility[32] = {
    S(-10, -18), S(-8, -13), S(-6, -7), S(-3, -2), S(-1, 3),  S(1, 8),   S(3, 13),  S(5, 19),
    S(8, 23),    S(10, 27),  S(12, 32), S(15, 34), S(16, 35), S(17, 35), S(18, 35), S(20, 35),
    S(20, 35),   S(20, 35),  S(20, 35), S(20, 35), S(20, 35), S(20, 35), S(20, 35), S(20, 35),
    S(20, 35),   S(20, 35),  S(20, 35), S(20, 35), S(20, 35), S(20, 35), S(20, 35), S(20, 35)};

// Outpost bonus by relative square, rank 1 first (a1 = index 0).
constexpr int KnightOutpost[64] = {
    0, 0, 0,  0,  0,  0,  0, 0,  //
    0, 0, 0,  0,  0,  0,  0, 0,  //
    0, 0, 4,  8,  8,  4,  0, 0,  //
    0, 4, 17, 26, 26, 17, 4, 0,  //
    0, 8, 26, 35, 35, 26, 8, 0,  //
    0, 4, 17, 17, 17, 17, 4, 0,  //
    0, 0, 0,  0,  0,  0,  0, 0,  //
    0, 0, 0,  0,  0,  0,  0, 0};
// Same layout as the knight table. A zero, as on the first two and last two ranks, also switches
// off the support bonus in outpost_bonus.
constexpr int BishopOutpost[64] = {
    0, 0,  0,  0,  0,  0,  0,  0,  //
    0, 0,  0,  0,  0,  0,  0,  0,  //
    0, 0,  5,  5,  5,  5,  0,  0,  //
    0, 5,  10, 10, 10, 10, 5,  0,  //
    0, 10, 21, 21, 21, 21, 10, 0,  //
    0, 5,  8,  8,  8,  8,  5,  0,  //
    0, 0,  0,  0,  0,  0,  0,  0,  //
    0, 0,  0,  0,  0,  0,  0,  0};

// Danger of the king's own square by relative square, rank 1 first.
constexpr int KingSquareDanger[64] = {
    2,  0,  2,  5,  5,  2,  0,  2,   //
    2,  2,  4,  8,  8,  4,  2,  2,   //
    7,  10, 12, 12, 12, 12, 10, 7,   //
    15, 15, 15, 15, 15, 15, 15, 15,  //
    15, 15, 15, 15, 15, 15, 15, 15,  //
    15, 15, 15, 15, 15, 15, 15, 15,  //
    15, 15, 15, 15, 15, 15, 15, 15,  //
    15, 15, 15, 15, 15, 15, 15, 15};

// Indexed by piece type.
constexpr TaperedScore AttackedByPawnPenalty[6] = {0, 0, S(56, 70), S(56, 70), S(76, 99), S(86, 118)};
// The weights of all attackers are summed and then multiplied by the number of attackers, so
// danger grows faster than the attackers' own weights.
constexpr int KingAttackWeight[6] = {0, 0, 2, 2, 3, 5};

// [attacker][victim], attacker knight..queen, victim pawn..queen.
constexpr TaperedScore ThreatScore[6][6] = {
    {},
    {},
    {0, S(7, 39), 0, S(24, 49), S(41, 100), S(41, 100)},
    {0, S(7, 39), S(24, 49), 0, S(41, 100), S(41, 100)},
    {0, S(-1, 29), S(15, 49), S(15, 49), 0, S(24, 49)},
    {0, S(15, 39), S(15, 39), S(15, 39), S(15, 39), 0}};

constexpr TaperedScore RookOnSeventh = S(47, 98);
constexpr TaperedScore QueenOnSeventh = S(27, 54);
constexpr TaperedScore RookOnOpenFile = S(43, 43);
constexpr TaperedScore RookOnHalfOpenFile = S(19, 19);
// Each reachable square takes 16 off. rook_file_score leaves early above 6 squares, so the
// smallest value before halving is 180 - 96 = 84 and the penalty cannot turn into a bonus.
constexpr int TrappedRookBase = 180;
constexpr TaperedScore CorneredBishop = S(100, 100);

constexpr Value QueenAndRook = 2521 + 1270;
// Bit 0 is a1: the lowest byte 0x55 sets a1, c1, e1 and g1, and the next byte 0xAA sets b2, d2, f2
// and h2.
constexpr Bitboard DarkSquares = 0xAA55AA55AA55AA55ULL;
// Files c to f on ranks 2 to 4 for White and 5 to 7 for Black. That is 12 squares a side, so the
// counts in space fit pop_count_max15.
constexpr Bitboard SpaceArea[2] = {0x3c3c3c00ULL, 0x3c3c3c00000000ULL};

// Penalty by attack units. The quadratic rules up to 38 units (577), then the step limit of 30
// takes over (607 at 39 instead of 608), and the ceiling of 1280 is reached at 62 units.
constexpr std::array<int, 100> make_danger_curve() {
    std::array<int, 100> t{};
    for (int i = 0; i < 100; ++i) {
        t[i] = int(0.4 * i * i);
        // The limit looks at the previous entry after its own capping, so the table has to be
        // filled in ascending order.
        if (i > 0)
            t[i] = std::min(t[i], t[i - 1] + 30);
        t[i] = std::min(t[i], 1280);
    }
    return t;
}

// evaluate reads these globals without a lock, so read_eval_weights must have finished before any
// thread starts evaluating.
EvalWeights Weights{};
// The first index is the colour whose king is in danger, the second the attack units, 0 to 99.
TaperedScore KingDanger[2][100];

// Internal weights the option percentages are combined with.
constexpr TaperedScore MobilityWeight = S(248, 271);
constexpr TaperedScore PawnStructureWeight = S(233, 201);
constexpr TaperedScore PassedPawnsWeight = S(252, 259);
constexpr TaperedScore SpaceWeight = S(46, 0);
constexpr TaperedScore CowardiceWeight = S(247, 0);
constexpr TaperedScore AggressivenessWeight = S(259, 0);

// Turns percentages into 256ths and applies them to the built-in weight. At 100 the built-in
// weight comes back unchanged; at 50 the factor is 128, and a middlegame weight of 248 becomes
// 124.
TaperedScore option_weight(const char* mg_option, const char* eg_option, TaperedScore internal) {
    const int mg = option_int(mg_option) * 256 / 100;
    const int eg = option_int(eg_option) * 256 / 100;
    return weigh(pack_score(mg, eg), internal);
}

// Everything one evaluation computes once and shares between its terms.
struct EvalScratch {
    // Points at the entry returned by the thread's pawn table; the scratch does not own it.
    PawnEntry* pawns;
    // Pawn and king sets are ready before the piece pass. The other sets, and index 0 above all,
    // are complete for a colour only after its evaluate_pieces has returned.
    Bitboard attacks[2][8];  // by piece type; index 0 = all
    Bitboard king_ring[2];   // where this colour's attacks on the enemy king count
    // Counts pieces that touch the ring, starting from half the number of squares beside the king
    // that pawns attack.
    int ring_attackers[2];
    int ring_weight[2];
    // Counts only hits on squares next to the king, and counts a square again for each piece that
    // attacks it.
    int ring_adjacent_hits[2];
    // The middlegame danger charged against this colour's own king.
    Value margin[2];
};

constexpr int forward(Color c) { return c == White ? 8 : -8; }
// Moves a set one rank towards c's own side; squares pushed off the board drop out.
constexpr Bitboard shift_back(Color c, Bitboard b) { return c == White ? b >> 8 : b << 8; }
// Lets callers ask for a neighbouring rank without reading outside RankMask.
Bitboard rank_or_empty(int rank) { return rank >= 0 && rank <= 7 ? RankMask[rank] : 0; }

// Distance to a square given by coordinates that may lie one rank off the
// board (the square beyond a pawn's block square on the last rank).
int distance(Square a, int file, int rank) {
    return std::max(std::abs(file_of(a) - file), std::abs(rank_of(a) - rank));
}
int distance(Square a, Square b) { return distance(a, file_of(b), rank_of(b)); }

// Step 4: king zones, pawn attacks, and whether this side's attack on the
// enemy king is assessed at all (only with a queen and enough material).
template <Color Us>
void init_scratch(const Board& board, EvalScratch& sc) {
    constexpr Color Them = Us ^ 1;
    sc.attacks[Us][Pawn] = sc.pawns->pawn_attacks[Us];
    sc.margin[Us] = 0;
    if (board.count(Us, Queen) && board.non_pawn_material(Us) >= QueenAndRook) {
        // The enemy king's attack set must already be filled in, which is why evaluate sets both
        // kings' sets before calling this for either colour.
        const Bitboard around = sc.attacks[Them][King];
        // The ring gains one more rank on the attacker's side. With a black king on g8, the
        // squares f8, h8, f7, g7 and h7 are joined by f6, g6 and h6.
        sc.king_ring[Us] = around | shift_back(Us, around);
        // Two squares beside the king attacked by pawns count as one attacker, so three such
        // squares still give 1.
        sc.ring_attackers[Us] = pop_count_max15(sc.attacks[Us][Pawn] & around) / 2;
    } else {
        // With an empty ring the piece pass counts no attackers, and evaluate_king for the other
        // side returns the shelter score alone.
        sc.king_ring[Us] = 0;
        sc.ring_attackers[Us] = 0;
    }
    sc.ring_weight[Us] = sc.ring_adjacent_hits[Us] = 0;
}

template <PieceType T>
TaperedScore mobility_score(int n) {
    return T == Knight ? KnightMobility[n] : T == Bishop ? BishopMobility[n] : T == Rook ? RookMobility[n] : QueenMobility[n];
}

// Sliders see through their own pieces that move the same way.
template <Color Us, PieceType T>
Bitboard piece_attack_set(const Board& board, Square s) {
    if (T == Knight)
        return StepAttacks[make_piece(Us, Knight)][s];
    // Own queens are lifted off the board, so a bishop behind its queen still attacks along the
    // shared diagonal.
    if (T == Bishop)
        return bishop_attacks(s, board.occupied() & ~board.pieces(Us, Queen));
    // Own rooks and queens are both transparent here, which gives doubled heavy pieces credit for
    // the whole line.
    if (T == Rook)
        return rook_attacks(s, board.occupied() & ~board.pieces(Us, Rook, Queen));
    // Queens are the exception: every occupied square stops them.
    return queen_attacks(s, board.occupied());
}

// A minor piece that no enemy pawn can drive away, more so when supported by
// a pawn and no enemy minor can take it.
template <Color Us, PieceType T>
TaperedScore outpost_bonus(const Board& board, const EvalScratch& sc, Square s) {
    constexpr Color Them = Us ^ 1;
    if (board.pieces(Them, Pawn) & FlankSpanMask[Us][s])
        return 0;
    int v = (T == Knight ? KnightOutpost : BishopOutpost)[relative_square(Us, s)];
    if (v && (sc.attacks[Us][Pawn] & SquareMask[s])) {
        // Only a bishop on this square's colour, or a knight, could exchange the piece. A
        // supported knight on White's e5 starts at 35 and gets 35 + 35 + 17 = 87 when no such
        // enemy exists, else 35 + 17 = 52.
        const Bitboard same_colour = (DarkSquares & SquareMask[s]) ? DarkSquares : ~DarkSquares;
        if (!board.pieces(Them, Knight) && !(board.pieces(Them, Bishop) & same_colour))
            v += v + v / 2;
        else
            v += v / 2;
    }
    return pack_score(v, v);
}

// Chess960 only: a bishop in its corner walled in by its own pawn.
template <Color Us>
TaperedScore cornered_bishop_penalty(const Board& board, Square s) {
    if (s != relative_square(Us, 0) && s != relative_square(Us, 7))
        return 0;
    const Piece pawn = make_piece(Us, Pawn);
    // The diagonal step out of the corner: 9 from a1 to b2, 7 from h1 to g2, and -7 from a8 to b7.
    const int d = forward(Us) + (file_of(s) == 0 ? 1 : -1);
    if (board.piece_on(s + d) != pawn)
        return 0;
    // For a bishop on a1 with a pawn on b2, anything on b3 stops that pawn and costs double. If b3
    // is free but an own pawn on c3 would still shut the diagonal, the full penalty applies,
    // otherwise half. The result is positive and the caller subtracts it.
    if (board.piece_on(s + d + forward(Us)) != Empty)
        return 2 * CorneredBishop;
    if (board.piece_on(s + 2 * d) == pawn)
        return CorneredBishop;
    return divide_score(CorneredBishop, 2);
}

// Open and half-open files; a rook with little room, shut in by its own
// king on the side where every file still has an own pawn, is trapped.
template <Color Us>
TaperedScore rook_file_score(const Board& board, const EvalScratch& sc, Square s, int mobility) {
    constexpr Color Them = Us ^ 1;
    const int f = file_of(s);
    if (sc.pawns->file_is_pawnless(Us, f))
        return sc.pawns->file_is_pawnless(Them, f) ? RookOnOpenFile : RookOnHalfOpenFile;
    if (mobility > 6)
        return 0;
    const Square k = board.king_square(Us);
    const int kf = file_of(k);
    // A king that has left its first rank is held to shut the rook in only when both stand on the
    // same rank.
    if (relative_rank(Us, k) != 0 && rank_of(k) != rank_of(s))
        return 0;
    const int pawnless = sc.pawns->pawnless_files[Us];
    // pawnless_files has one bit per file, file a lowest. With the king on g1 and a rook on h1 the
    // shift is 7, so the rook counts as trapped only if the h-file still has an own pawn. On the
    // other wing the mask keeps the files left of the king.
    const bool trapped = (kf >= 4 && f > kf && !(pawnless >> (kf + 1))) ||
                         (kf <= 3 && f < kf && !(pawnless & ((1 << kf) - 1)));
    if (!trapped)
        return 0;
    // A rook with 2 reachable squares pays 180 - 32 = 148, or 74 while castling rights remain,
    // since castling may still free it.
    int penalty = TrappedRookBase - 16 * mobility;
    if (board.can_castle(Us == White ? WhiteShort | WhiteLong : BlackShort | BlackLong))
        penalty /= 2;
    return -pack_score(penalty, 0);
}

// Step 5 for one piece type, in piece-list order.
template <Color Us, PieceType T>
TaperedScore evaluate_piece_kind(const Board& board, EvalScratch& sc, TaperedScore& mobility) {
    constexpr Color Them = Us ^ 1;
    // Needs the enemy pawn attacks, so init_scratch must have run for both colours. Squares held
    // by own pieces do not count as mobility.
    const Bitboard mobility_area = ~(sc.attacks[Them][Pawn] | board.by_color[Us]);
    TaperedScore score = 0;

    for (int i = 0; i < board.count(Us, T); ++i) {
        const Square s = board.list(Us, T)[i];
        const Bitboard a = piece_attack_set<Us, T>(board, s);
        sc.attacks[Us][T] |= a;

        // These counters describe the attack on the enemy king and are read later, when
        // evaluate_king runs for the other colour.
        if (a & sc.king_ring[Us]) {
            sc.ring_attackers[Us]++;
            sc.ring_weight[Us] += KingAttackWeight[T];
            sc.ring_adjacent_hits[Us] += pop_count_max15(a & sc.attacks[Them][King]);
        }

        // Only a queen can reach more than 15 squares, so the other pieces use the limited count.
        const int n = T == Queen ? pop_count(a & mobility_area) : pop_count_max15(a & mobility_area);
        mobility += mobility_score<T>(n);

        if (sc.attacks[Them][Pawn] & SquareMask[s])
            score -= AttackedByPawnPenalty[T];

        if (T == Knight || T == Bishop)
            score += outpost_bonus<Us, T>(board, sc, s);

        // Ranks count from 0 here: the piece stands on its seventh rank and the enemy king is held
        // on the eighth.
        if ((T == Rook || T == Queen) && relative_rank(Us, s) == 6 &&
            relative_rank(Us, board.king_square(Them)) == 7)
            score += T == Rook ? RookOnSeventh : QueenOnSeventh;

        if (T == Bishop && board.chess960)
            score -= cornered_bishop_penalty<Us>(board, s);

        if (T == Rook)
            score += rook_file_score<Us>(board, sc, s, n);
    }
    return score;
}

template <Color Us>
TaperedScore evaluate_pieces(const Board& board, EvalScratch& sc, TaperedScore& mobility) {
    TaperedScore score = evaluate_piece_kind<Us, Knight>(board, sc, mobility);
    score += evaluate_piece_kind<Us, Bishop>(board, sc, mobility);
    score += evaluate_piece_kind<Us, Rook>(board, sc, mobility);
    score += evaluate_piece_kind<Us, Queen>(board, sc, mobility);
    // The union has to wait for all four piece kinds, because later terms take index 0 as
    // everything this colour attacks.
    sc.attacks[Us][0] = sc.attacks[Us][Pawn] | sc.attacks[Us][Knight] | sc.attacks[Us][Bishop] |
                        sc.attacks[Us][Rook] | sc.attacks[Us][Queen] | sc.attacks[Us][King];
    return score;
}

// Step 7: pawn shelter, then the danger of an attack that at least two
// pieces join and that reaches the squares next to the king.
template <Color Us>
TaperedScore evaluate_king(const Board& board, EvalScratch& sc) {
    constexpr Color Them = Us ^ 1;
    const Square ksq = board.king_square(Us);
    const TaperedScore shelter = sc.pawns->king_shelter(Us, board, ksq);
    TaperedScore score = shelter;

    // Leaving here keeps the margin at the 0 that init_scratch set.
    if (sc.ring_attackers[Them] < 2 || !sc.ring_adjacent_hits[Them])
        return score;

    const Bitboard (&ours)[8] = sc.attacks[Us];
    const Bitboard (&theirs)[8] = sc.attacks[Them];
    const Bitboard their_pieces = board.by_color[Them];
    const bool them_to_move = board.side() == Them;

    // Squares beside our king that they attack and that nothing but the king itself defends.
    const Bitboard undefended =
        theirs[0] & ours[King] & ~(ours[Pawn] | ours[Knight] | ours[Bishop] | ours[Rook] | ours[Queen]);

    // A queen and a rook give 2 * (5 + 3) / 2 = 8. With three hits beside the king and one
    // undefended square that adds 12; a king on g1 adds 0 and a shelter of 64 takes off 2, for 18
    // units, which the curve turns into 129 before weighting.
    int units = std::min(25, sc.ring_attackers[Them] * sc.ring_weight[Them] / 2) +
                3 * (sc.ring_adjacent_hits[Them] + pop_count_max15(undefended)) +
                KingSquareDanger[relative_square(Us, ksq)] - mg_part(shelter) / 32;

    // Contact checks by a supported queen or rook.
    Bitboard c = undefended & theirs[Queen] & ~their_pieces;
    // The queen's own set is left out, since she cannot protect herself on the checking square.
    // Without support the king could simply take her.
    c &= theirs[Pawn] | theirs[Knight] | theirs[Bishop] | theirs[Rook];
    units += pop_count_max15(c) * (them_to_move ? 12 : 6);

    // RookPseudo keeps only squares on the king's rank and file, because a rook landing diagonally
    // beside the king gives no check.
    c = undefended & theirs[Rook] & ~their_pieces & RookPseudo[ksq];
    c &= theirs[Pawn] | theirs[Knight] | theirs[Bishop] | theirs[Queen];
    units += pop_count_max15(c) * (them_to_move ? 8 : 4);

    // Checks from a distance onto squares we do not guard. Several queens can
    // cover more than 15 of the king's line squares, so that count is a full one.
    const Bitboard safe = ~(their_pieces | ours[0]);
    // Looking outwards from the king finds the squares from which a slider would check it, with
    // blockers taken into account.
    const Bitboard r = rook_attacks(ksq, board.occupied()) & safe;
    const Bitboard d = bishop_attacks(ksq, board.occupied()) & safe;
    units += 3 * pop_count((r | d) & theirs[Queen]) + 2 * pop_count_max15(r & theirs[Rook]) +
             pop_count_max15(d & theirs[Bishop]) +
             pop_count_max15(StepAttacks[make_piece(Us, Knight)][ksq] & theirs[Knight] & safe);

    // A strong shelter can push the sum below 0 and a heavy attack above 99, and either would
    // index outside KingDanger.
    units = std::clamp(units, 0, 99);
    score -= KingDanger[Us][units];
    sc.margin[Us] += mg_part(KingDanger[Us][units]);
    return score;
}

// Step 8: enemy pieces not defended by a pawn that our pieces attack, once
// per attacker type and victim type.
template <Color Us>
TaperedScore evaluate_threats(const Board& board, const EvalScratch& sc) {
    constexpr Color Them = Us ^ 1;
    const Bitboard weak = board.by_color[Them] & ~sc.attacks[Them][Pawn] & sc.attacks[Us][0];
    TaperedScore score = 0;
    if (!weak)
        return score;
    // The king and pawns are not scored as attackers, although their attacks help to form the weak
    // set.
    for (PieceType attacker = Knight; attacker <= Queen; ++attacker) {
        const Bitboard b = sc.attacks[Us][attacker] & weak;
        if (!b)
            continue;
        // The set b holds enemy pieces only, so by_type needs no colour filter.
        for (PieceType victim = Pawn; victim <= Queen; ++victim)
            if (b & board.by_type[victim])
                score += ThreatScore[attacker][victim];
    }
    return score;
}

// Step 9, for one passed pawn on s: advancement, king proximity, a free
// path to promotion, support from neighbours, rook-pawn adjustment.
template <Color Us>
TaperedScore passed_pawn_score(const Board& board, const EvalScratch& sc, Square s) {
    constexpr Color Them = Us ^ 1;
    // Gives 0 on the second rank and 5 on the seventh. The product rr is then 0, 0, 2, 6, 12 and
    // 20 from the second rank to the seventh, so a pawn on the seventh starts with 400 in the
    // middlegame and 260 in the endgame.
    const int r = relative_rank(Us, s) - 1;
    const int rr = r * (r - 1);
    const int mb = 20 * rr;
    int eb = 10 * (rr + r + 1);

    // From the fourth rank on, kings and the path matter too; below that rr is 0 and every term
    // here would vanish.
    if (rr) {
        const int dir = Us == White ? 1 : -1;
        const int block_file = file_of(s), block_rank = rank_of(s) + dir;
        // On the fifth rank rr is 6: each step our king is from the block square costs 18, while
        // each step of the enemy king is worth 36. The square beyond the block square may lie off
        // the board, so coordinates are passed instead of a square.
        eb -= 3 * rr * distance(board.king_square(Us), block_file, block_rank) +
              rr * distance(board.king_square(Us), block_file, block_rank + dir);
        eb += 6 * rr * distance(board.king_square(Them), block_file, block_rank);

        const bool block_on_board = block_rank >= 0 && block_rank <= 7;
        if (block_on_board && board.piece_on(make_square(block_file, block_rank)) == Empty) {
            const Bitboard path = AheadOnFileMask[Us][s];
            const Bitboard defended = path & sc.attacks[Us][0];
            // A rook or queen behind the pawn attacks its whole path through it.
            const Bitboard behind = AheadOnFileMask[Them][s] & board.pieces(Them, Rook, Queen);
            // The rook attacks from the pawn's square test that the line between the pawn and the
            // piece behind it is clear. If it is not, only squares the enemy attacks or occupies
            // are unsafe.
            const Bitboard unsafe = (behind && (rook_attacks(s, board.occupied()) & behind))
                                        ? path
                                        : path & (sc.attacks[Them][0] | board.by_color[Them]);
            // On the sixth rank, with rr 12, this adds 204 for a path that is safe and wholly
            // defended, 180 if merely safe, 156 if every unsafe square is defended, and 96
            // otherwise.
            if (!unsafe)
                eb += (defended == path ? 17 : 15) * rr;
            else
                eb += ((unsafe & ~defended) == 0 ? 13 : 8) * rr;
            if (!(path & board.by_color[Us]))
                eb += rr;
        }
    }

    // A neighbour on the same rank is worth more than one a rank behind, and only one of the two
    // bonuses is given.
    const Bitboard support = board.pieces(Us, Pawn) & AdjacentFilesMask[file_of(s)];
    if (support & RankMask[rank_of(s)])
        eb += 20 * r;
    else if (support & rank_or_empty(rank_of(s) - (Us == White ? 1 : -1)))
        eb += 12 * r;

    if (file_of(s) == 0 || file_of(s) == 7) {
        // A rook pawn gains a quarter against little enemy material and loses a quarter against a
        // rook or queen; an endgame bonus of 200 becomes 250 or 150.
        if (board.non_pawn_material(Them) <= 817)
            eb += eb / 4;
        else if (board.pieces(Them, Rook, Queen))
            eb -= eb / 4;
    }
    return pack_score(mb, eb);
}

template <Color Us>
TaperedScore evaluate_passed_pawns(const Board& board, const EvalScratch& sc) {
    TaperedScore sum = 0;
    Bitboard b = sc.pawns->passers[Us];
    while (b)
        sum += passed_pawn_score<Us>(board, sc, pop_lsb(b));
    return weigh(sum, Weights.passed_pawns);
}

int moves_to_promote(Color c, Square s) {
    // The double step saves a move from the starting rank, so pawns on e2 and e3 both need 5.
    return 7 - relative_rank(c, s) - (relative_rank(c, s) == 1 ? 1 : 0);
}

// Step 10: a pawn race against a side without pieces. Decides only when one
// side promotes at least three plies earlier and the other cannot make a
// passed pawn of its own in time.
TaperedScore evaluate_unstoppable_pawns(const Board& board, const EvalScratch& sc) {
    // 256 means that the side has no unstoppable pawn. If neither has one, the difference is 0 and
    // the function returns 0.
    int plies[2] = {256, 256};
    const Color stm = board.side();

    for (Color c = White; c <= Black; ++c) {
        const Color other = c ^ 1;
        if (board.non_pawn_material(other))
            continue;
        Bitboard b = sc.pawns->passers[c];
        while (b) {
            const Square s = pop_lsb(b);
            const Square queening = make_square(file_of(s), c == White ? 7 : 0);
            const Bitboard path = AheadOnFileMask[c][s];
            int moves = moves_to_promote(c, s);
            // The enemy king gains a step when it is his turn. A white pawn on e5 needs 3 moves
            // and a black king on a5 is 4 from e8: with White to move the pawn gets through, with
            // Black to move the king arrives in time.
            const int kd = distance(board.king_square(other), queening) - (c != stm ? 1 : 0);
            const bool defended = (path & ~sc.attacks[c][0]) == 0;
            if (moves >= kd && !defended)
                continue;
            // Each piece standing on the path costs a further move, so the race with the king is
            // checked again.
            moves += pop_count_max15(path & board.occupied());
            if (moves >= kd && !defended)
                continue;
            // Three moves are 5 plies for the side to move and 6 for the other.
            plies[c] = std::min(plies[c], 2 * moves - (c == stm ? 1 : 0));
        }
    }

    if (std::abs(plies[White] - plies[Black]) < 3)
        return 0;
    const Color winner = plies[White] < plies[Black] ? White : Black;
    const Color loser = winner ^ 1;
    const int race = plies[winner] + 3;
    const Bitboard loser_pawns = board.pieces(loser, Pawn);

    // Pawns of the loser that might still become passed in time.
    Bitboard candidates = loser_pawns;
    for (Bitboard b = loser_pawns; b;) {
        const Square s = pop_lsb(b);
        const int pt = 2 * moves_to_promote(loser, s) - (loser == stm ? 1 : 0);
        // If the winner needs 5 plies, race is 8 and a loser's pawn needing 8 or more is too slow
        // to matter. A passed pawn that is faster cancels the claim at once, and a pawn behind one
        // of its own on the file is dropped.
        if (race <= pt)
            candidates &= ~SquareMask[s];
        else if (sc.pawns->passers[loser] & SquareMask[s])
            return 0;
        else if (AheadOnFileMask[loser][s] & loser_pawns)
            candidates &= ~SquareMask[s];
    }

    // Can a candidate break through by sacrifices or with its king's help?
    const Bitboard winner_pawns = board.pieces(winner, Pawn);
    for (Bitboard b = candidates; b;) {
        const Square s = pop_lsb(b);
        const int pt = 2 * moves_to_promote(loser, s) - (loser == stm ? 1 : 0);
        Bitboard blockers = winner_pawns & PasserSpanMask[loser][s];
        const Bitboard opposed = blockers & FileMask[file_of(s)];
        int sac = 0, count = 0, min_king = 256;
        while (blockers) {
            const Square bsq = pop_lsb(blockers);
            int m = 256;
            // A blocker on a neighbouring file can be lured away by a fellow candidate, but this
            // is pointless while a pawn on the same file still bars the way.
            if (!opposed && file_of(bsq) != file_of(s)) {
                const int front_rank = rank_of(bsq) + (winner == White ? 1 : -1);
                const Bitboard beyond = front_rank >= 0 && front_rank <= 7 ? AheadMask[winner][front_rank] : 0;
                for (Bitboard x = candidates & AdjacentFilesMask[file_of(s)] & beyond; x;)
                    m = std::min(m, distance(bsq, pop_lsb(x)) - 2);
            }
            for (Bitboard x = candidates & FlankSpanMask[winner][bsq] & ~SquareMask[s]; x;)
                m = std::min(m, distance(bsq, pop_lsb(x)) - 2);
            // A candidate within two steps is already close enough to deal with this blocker, so
            // it costs no time.
            if (m <= 0)
                continue;
            sac += 2 * m;
            count++;
            min_king = std::min(min_king, distance(board.king_square(loser), bsq));
        }
        // The loser may clear the blockers by sacrifices, at two plies for each missing step, or
        // walk his king over and take them one by one. If either could be in time, no win is
        // claimed.
        if (race > pt + sac || race > pt + 2 * (count + min_king))
            return 0;
    }

    // The faster the promotion, the larger the score: 5 plies give 1280 - 160 = 1120, in the
    // endgame half only.
    const TaperedScore score = pack_score(0, 1280 - 32 * plies[winner]);
    return winner == White ? score : -score;
}

// Step 11: safe squares in the centre behind and around our pawns.
template <Color Us>
int space(const Board& board, const EvalScratch& sc) {
    constexpr Color Them = Us ^ 1;
    const Bitboard pawns = board.pieces(Us, Pawn);
    // A square attacked by enemy pieces still counts if we attack it too, but one attacked by an
    // enemy pawn does not.
    const Bitboard safe = SpaceArea[Us] & ~pawns & ~sc.attacks[Them][Pawn] &
                          (sc.attacks[Us][0] | ~sc.attacks[Them][0]);
    // The two shifts together reach three ranks back: a white pawn on e5 covers e4, e3 and e2.
    // Safe squares behind pawns are counted twice in the result.
    Bitboard behind = pawns | shift_back(Us, pawns);
    behind |= Us == White ? behind >> 16 : behind << 16;
    return pop_count_max15(safe) + pop_count_max15(behind & safe);
}

bool opposite_bishops(const Board& board) {
    if (board.count(White, Bishop) != 1 || board.count(Black, Bishop) != 1)
        return false;
    const Bitboard both = board.by_type[Bishop];
    // With exactly one bishop a side, a single one on dark squares means the other is on light
    // squares.
    return pop_count(both & DarkSquares) == 1;
}

// Step 12: how much of the endgame advantage of the side ahead counts.
int scale_factor(const Board& board, const MaterialEntry& me, TaperedScore s) {
    // An endgame half of exactly 0 falls to Black, which makes no difference because scaling 0
    // leaves 0.
    const Color ahead = eg_part(s) > 0 ? White : Black;
    int sf = me.scale_factor(board, ahead);
    // The reduction applies only when the material entry gave the plain factor, so a verdict from
    // a specialised scaling function stands. Factors are out of 64: 32 keeps half of the endgame
    // score and 8 an eighth.
    if (me.phase < 128 && sf == ScaleFactorNormal && opposite_bishops(board)) {
        if (board.non_pawn_material(White) == 836 && board.non_pawn_material(Black) == 836)
            sf = pop_count(board.by_type[Pawn]) == 1 ? 8 : 32;
        else
            sf = 50;
    }
    return sf;
}

}  // namespace

const std::array<int, 100> DangerCurve = make_danger_curve();

// Scales each half by its own weight in 256ths and drops the fraction: 100 at weight 248 becomes
// 96.
TaperedScore weigh(TaperedScore v, TaperedScore w) {
    return pack_score(mg_part(v) * mg_part(w) / 256, eg_part(v) * eg_part(w) / 256);
}

const EvalWeights& eval_weights() { return Weights; }

TaperedScore king_danger(Color c, int units) { return KingDanger[c][units]; }

// Has to run again after each change to Weights.king_danger. The endgame half stays 0, so king
// danger fades as the phase falls.
void build_king_danger() {
    for (Color c = White; c <= Black; ++c)
        for (int i = 0; i < 100; ++i)
            KingDanger[c][i] = pack_score(mg_part(Weights.king_danger[c]) * DangerCurve[i] / 256, 0);
}

void read_eval_weights(Color us) {
    Weights.mobility = option_weight("Mobility (Middle Game)", "Mobility (Endgame)", MobilityWeight);
    Weights.pawn_structure =
        option_weight("Pawn Structure (Middle Game)", "Pawn Structure (Endgame)", PawnStructureWeight);
    Weights.passed_pawns = option_weight("Passed Pawns (Middle Game)", "Passed Pawns (Endgame)", PassedPawnsWeight);
    Weights.space = option_weight("Space", "Space", SpaceWeight);
    // Cowardice scales the danger to the king of us, Aggressiveness the danger to the other king,
    // so the same position can score differently depending on the colour passed in.
    Weights.king_danger[us] = option_weight("Cowardice", "Cowardice", CowardiceWeight);
    Weights.king_danger[us ^ 1] = option_weight("Aggressiveness", "Aggressiveness", AggressivenessWeight);

    // In analysis both kings get the average, so the score does not depend on us. With both
    // options at 100 that is (247 + 259) / 2 = 253.
    if (option_bool("UCI_AnalyseMode")) {
        const TaperedScore a = Weights.king_danger[White], b = Weights.king_danger[Black];
        Weights.king_danger[White] = Weights.king_danger[Black] =
            pack_score((mg_part(a) + mg_part(b)) / 2, (eg_part(a) + eg_part(b)) / 2);
    }
    // Comes last so that the table is built from the averaged weights.
    build_king_danger();
}

Value evaluate(const Board& board, Value& margin) {
    const int thread = board.thread_id;

    // Recognised endgames are decided by their own function.
    MaterialEntry& me = material_table(thread).probe_material(board);
    if (me.has_eval_function()) {
        // The caller's margin must be set on this path as well, since no king danger is computed.
        margin = 0;
        return me.evaluate_endgame(board);
    }

    EvalScratch sc;
    sc.pawns = &pawn_table(thread).probe_pawns(board);

    TaperedScore s = board.psq() + pack_score(me.imbalance, me.imbalance) +
                     weigh(sc.pawns->structure_score, Weights.pawn_structure);

    for (Color c = White; c <= Black; ++c) {
        // The piece pass only adds bits to these sets, so they must start empty.
        for (PieceType t = 0; t < 8; ++t)
            sc.attacks[c][t] = 0;
        sc.attacks[c][King] = StepAttacks[make_piece(c, King)][board.king_square(c)];
    }
    init_scratch<White>(board, sc);
    init_scratch<Black>(board, sc);

    TaperedScore mobility[2] = {0, 0};
    const TaperedScore white_pieces = evaluate_pieces<White>(board, sc, mobility[White]);
    const TaperedScore black_pieces = evaluate_pieces<Black>(board, sc, mobility[Black]);
    // Mobility is weighted as a difference, after both colours have been summed.
    s += white_pieces - black_pieces + weigh(mobility[White] - mobility[Black], Weights.mobility);

    // Each king is judged by the other side's attack sets and ring counters, so both piece passes
    // must be done by now.
    s += evaluate_king<White>(board, sc);
    s -= evaluate_king<Black>(board, sc);

    s += evaluate_threats<White>(board, sc) - evaluate_threats<Black>(board, sc);

    s += evaluate_passed_pawns<White>(board, sc) - evaluate_passed_pawns<Black>(board, sc);

    // With pieces on both sides the race function would skip both colours and return 0.
    if (!board.non_pawn_material(White) || !board.non_pawn_material(Black))
        s += evaluate_unstoppable_pawns(board, sc);

    if (me.space_factor > 0) {
        const int balance = space<White>(board, sc) - space<Black>(board, sc);
        s += pack_score(me.space_factor * balance * mg_part(Weights.space) / 256, 0);
    }

    // Blend by phase, the endgame half scaled for drawish material; odd
    // values round down to even.
    const int sf = scale_factor(board, me, s);
    // Phase 128 is pure middlegame and 0 pure endgame. With halves of 100 and 60, phase 64 and
    // factor 32, the endgame half shrinks to 30 and the blend is (6400 + 1920) / 128 = 65, which
    // becomes 64.
    Value v = (me.phase * mg_part(s) + (128 - me.phase) * (eg_part(s) * sf / 64)) / 128;
    v &= -2;

    margin = sc.margin[board.side()];
    return board.side() == White ? v : -v;
}

}  // namespace zelvatra
