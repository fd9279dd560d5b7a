// Questions about a move asked without making it: does it check, is it legal,
// can an outside move word be played here, what does the capture sequence on
// its square win, what does it attack; and the mate tests built on them.
#include <algorithm>

#include "board/movegen.h"
#include "board/position.h"

namespace zelvatra {

namespace {

// Exchange values by piece type; the king counts as ten queens so that a
// capture that exposes it is never worth making.
constexpr Value ExchangeValue[8] = {0, 198, 817, 836, 1270, 2521, 25210, 0};

inline Square en_passant_victim(Square from, Square to) { return make_square(file_of(to), rank_of(from)); }

// One step of an exchange: the side's least valuable attacker takes on to.
// Returns its type; occ loses it and attackers gains the sliders it uncovered.
inline PieceType capture_with_least_valuable(const Bitboard* by_type, Bitboard stm_attackers, Square to,
                                             Bitboard bishops, Bitboard rooks, Bitboard& occ, Bitboard& attackers) {
    PieceType pt = Pawn;
    while (!(stm_attackers & by_type[pt]))
        ++pt;
    occ ^= SquareMask[lsb(stm_attackers & by_type[pt])];
    // Only a capturer that stood on a line with the square can uncover a
    // slider behind it: a pawn a diagonal one, a knight none.
    if (pt == Pawn || pt == Bishop || pt >= Queen)
        attackers |= bishop_attacks(to, occ) & bishops;
    if (pt == Rook || pt >= Queen)
        attackers |= rook_attacks(to, occ) & rooks;
    attackers &= occ;
    return pt;
}

}  // namespace

CheckContext::CheckContext(const Board& board) {
    const Color us = board.side(), them = us ^ 1;
    const Bitboard occ = board.occupied();
    king_sq = board.king_square(them);
    discoverers = board.discoverer_mask(us);
    check_squares[0] = 0;
    check_squares[Pawn] = StepAttacks[make_piece(them, Pawn)][king_sq];
    check_squares[Knight] = StepAttacks[Knight][king_sq];
    check_squares[Bishop] = bishop_attacks(king_sq, occ);
    check_squares[Rook] = rook_attacks(king_sq, occ);
    check_squares[Queen] = check_squares[Bishop] | check_squares[Rook];
    check_squares[King] = 0;
    check_squares[7] = 0;
}

// The direct check is already ruled out.
bool Board::gives_check_slow(Move m, const CheckContext& ctx) const {
    const Square from = move_from(m), to = move_to(m);
    const PieceType pt = type_of(squares[from]);

    // A pawn or king uncovers the line only when it leaves it.
    if ((ctx.discoverers & SquareMask[from]) && ((pt != Pawn && pt != King) || !aligned(from, to, ctx.king_sq)))
        return true;

    if (!is_special(m))
        return false;

    const Color us = side_to_move;
    const Bitboard occ = by_type[0];

    if (is_promotion(m))
        return piece_attacks(make_piece(us, move_promotion(m)), to, occ ^ SquareMask[from]) & SquareMask[ctx.king_sq];

    if (is_en_passant(m)) {
        const Bitboard b = (occ ^ SquareMask[from] ^ SquareMask[en_passant_victim(from, to)]) | SquareMask[to];
        return (rook_attacks(ctx.king_sq, b) & pieces(us, Rook, Queen)) ||
               (bishop_attacks(ctx.king_sq, b) & pieces(us, Bishop, Queen));
    }

    // Castling: only the rook on its new square can give the check.
    const bool king_side = to > from;
    const int rank = rank_of(from);
    const Square king_to = make_square(king_side ? 6 : 2, rank);
    const Square rook_to = make_square(king_side ? 5 : 3, rank);
    const Bitboard b = (occ ^ SquareMask[from] ^ SquareMask[to]) | SquareMask[king_to] | SquareMask[rook_to];
    return rook_attacks(rook_to, b) & SquareMask[ctx.king_sq];
}

bool Board::gives_check_simple(Move m) const {
    CheckContext ctx(*this);
    return gives_check(m, ctx);
}

bool Board::is_legal_slow(Move m, Bitboard pinned) const {
    if (is_castling(m))
        return true;

    const Color us = side_to_move, them = us ^ 1;
    const Square from = move_from(m), to = move_to(m);
    const Square ksq = king_square(us);

    if (is_en_passant(m)) {
        const Bitboard b = (by_type[0] ^ SquareMask[from] ^ SquareMask[en_passant_victim(from, to)]) | SquareMask[to];
        return !(rook_attacks(ksq, b) & pieces(them, Rook, Queen)) && !(bishop_attacks(ksq, b) & pieces(them, Bishop, Queen));
    }

    if (from == ksq)
        return !(attackers_of(to) & by_color[them]);

    return !(pinned & SquareMask[from]) || aligned(from, to, ksq);
}

bool Board::is_legal_evasion(Move m, Bitboard pinned) const {
    const Square from = move_from(m), to = move_to(m);
    const Square ksq = king_square(side_to_move);

    // Castling never leaves check.
    if (is_castling(m))
        return false;
    // A king move that did not come from the evasion generator may step
    // along the checking line, away from the checker; with the king still in
    // place the square behind it looks safe, so look through the king.
    if (from == ksq)
        return !(attackers_of(to, by_type[0] ^ SquareMask[ksq]) & by_color[side_to_move ^ 1]);
    if (is_en_passant(m))
        return is_legal(m, pinned);

    const Bitboard checking = state->checkers;
    if (more_than_one(checking))
        return false;
    const Square checker = lsb(checking);
    if (!((SquareMask[checker] | BetweenMask[checker][ksq]) & SquareMask[to]))
        return false;
    return is_legal(m, pinned);
}

bool Board::is_valid_move(Move m, Bitboard pinned) const {
    const Color us = side_to_move, them = us ^ 1;

    if (is_special(m)) {
        ScoredMove list[MaxMoves];
        ScoredMove* end = in_check() ? generate_evasions(*this, list) : generate_all(*this, list);
        for (ScoredMove* it = list; it != end; ++it)
            if (it->move == m)
                return is_legal(m, pinned);
        return false;
    }

    const Square from = move_from(m), to = move_to(m);
    const Piece piece = squares[from];
    if (piece == Empty || color_of(piece) != us)
        return false;
    if (squares[to] != Empty && color_of(squares[to]) == us)
        return false;

    if (type_of(piece) == Pawn) {
        const int diff = us == White ? to - from : from - to;
        if (diff <= 0 || rank_of(to) == 0 || rank_of(to) == 7)
            return false;
        switch (diff) {
        case 8:
            if (squares[to] != Empty)
                return false;
            break;
        case 16:
            if (rank_of(to) != (us == White ? 3 : 4) || squares[to] != Empty || squares[(from + to) / 2] != Empty)
                return false;
            break;
        case 7:
        case 9:
            if (squares[to] == Empty || color_of(squares[to]) != them || !(StepAttacks[piece][from] & SquareMask[to]))
                return false;
            break;
        default:
            return false;
        }
    } else if (!(piece_attacks_from(piece, from) & SquareMask[to])) {
        return false;
    }

    return in_check() ? is_legal_evasion(m, pinned) : is_legal(m, pinned);
}

bool Board::contains_move(Move m) const {
    ScoredMove list[MaxMoves];
    ScoredMove* end = generate_legal(*this, list, true);
    for (ScoredMove* it = list; it != end; ++it)
        if (it->move == m)
            return is_legal(m, pinned_mask(side_to_move));
    return false;
}

// What both exchange functions start from: the board after the first
// capture and every piece that attacks the square then.
Board::ExchangeStart Board::exchange_start(Square from, Square to) const {
    ExchangeStart start;
    Bitboard occ = by_type[0];
    PieceType captured_type = type_of(squares[to]);
    if (to == state->ep_square && type_of(squares[from]) == Pawn) {
        occ ^= SquareMask[side_to_move == White ? to - 8 : to + 8];
        captured_type = Pawn;
    }
    occ ^= SquareMask[from];

    start.rooks = by_type[Rook] | by_type[Queen];
    start.bishops = by_type[Bishop] | by_type[Queen];
    start.attackers = (rook_attacks(to, occ) & start.rooks) | (bishop_attacks(to, occ) & start.bishops) |
                         (StepAttacks[Knight][to] & by_type[Knight]) | (StepAttacks[King][to] & by_type[King]) |
                         (StepAttacks[make_piece(Black, Pawn)][to] & pieces(White, Pawn)) |
                         (StepAttacks[make_piece(White, Pawn)][to] & pieces(Black, Pawn));
    start.occupied = occ;
    start.captured_type = captured_type;
    return start;
}

Value Board::exchange_value(Move m) const {
    const Square from = move_from(m), to = move_to(m);
    if (type_of(squares[to]) == King)
        return ExchangeValue[King];

    const ExchangeStart start = exchange_start(from, to);
    Bitboard occ = start.occupied;
    const PieceType captured_type = start.captured_type;
    const Bitboard rooks = start.rooks, bishops = start.bishops;
    Bitboard attackers = start.attackers;
    attackers &= occ;  // the moving piece itself is no longer an attacker

    Color stm = color_of(squares[from]) ^ 1;
    Bitboard stm_attackers = attackers & by_color[stm];
    if (!stm_attackers)
        return ExchangeValue[captured_type];

    // Swap list: list[n] is what the side making the n-th capture has gained
    // if the sequence stops after it. At most one entry per piece, plus the
    // closing king entry.
    Value list[34];
    list[0] = ExchangeValue[captured_type];
    Value capturing_value = ExchangeValue[type_of(squares[from])];
    int n = 1;
    for (;;) {
        const PieceType pt = capture_with_least_valuable(by_type, stm_attackers, to, bishops, rooks, occ, attackers);

        list[n] = capturing_value - list[n - 1];
        ++n;
        capturing_value = ExchangeValue[pt];
        stm ^= 1;
        stm_attackers = attackers & by_color[stm];

        // A king may only capture last: if it can be recaptured it is lost.
        if (pt == King) {
            if (stm_attackers)
                list[n++] = ExchangeValue[King];
            break;
        }
        if (!stm_attackers)
            break;
    }

    for (int k = n - 1; k > 0; --k)
        list[k - 1] = std::min(list[k - 1], -list[k]);
    return list[0];
}

// The capture of a cheaper piece that is not the king.
bool Board::exchange_loses_slow(Move m) const {
    const Square from = move_from(m), to = move_to(m);

    // The same captures in the same order as exchange_value.
    const ExchangeStart start = exchange_start(from, to);
    Bitboard occ = start.occupied;
    const PieceType captured_type = start.captured_type;
    const Bitboard rooks = start.rooks, bishops = start.bishops;
    Bitboard attackers = start.attackers;
    attackers &= occ;

    Color stm = color_of(squares[from]) ^ 1;
    Bitboard stm_attackers = attackers & by_color[stm];
    if (!stm_attackers)
        return false;

    // gain is list[n] of exchange_value. Its backward minimum is at least 0
    // exactly when list[0] >= 0 (always) and then, alternately, list[1] <= 0
    // or (list[2] >= 0 and (list[3] <= 0 or ...)), the last entry deciding
    // alone; so the first entry that meets its own test settles the sign.
    Value gain = ExchangeValue[captured_type];
    Value capturing_value = ExchangeValue[type_of(squares[from])];
    for (int n = 1;; ++n) {
        const PieceType pt = capture_with_least_valuable(by_type, stm_attackers, to, bishops, rooks, occ, attackers);

        gain = capturing_value - gain;
        const bool odd = n & 1;
        if (odd ? gain <= 0 : gain < 0)
            return !odd;
        capturing_value = ExchangeValue[pt];
        stm ^= 1;
        stm_attackers = attackers & by_color[stm];

        // A king that can be recaptured adds a last entry worth a king, which
        // fails its test at an odd position and passes at an even one.
        if (pt == King)
            return stm_attackers ? !odd : odd;
        // Here the last entry failed its own test.
        if (!stm_attackers)
            return odd;
    }
}

bool Board::move_threatens(Move m, Square s) const {
    const Square from = move_from(m), to = move_to(m);
    const Piece piece = squares[from];

    if (piece_attacks(piece, to, by_type[0]) & SquareMask[s])
        return true;

    const Bitboard occ = by_type[0] ^ SquareMask[from] ^ SquareMask[to];
    const Bitboard xray = ((rook_attacks(s, occ) & (by_type[Rook] | by_type[Queen])) |
                           (bishop_attacks(s, occ) & (by_type[Bishop] | by_type[Queen]))) &
                          by_color[color_of(piece)];
    return (xray & ~queen_attacks(s, by_type[0])) != 0;
}

bool Board::is_checkmate() const {
    if (!in_check())
        return false;
    ScoredMove list[MaxMoves];
    return generate_legal(*this, list, false) == list;
}

bool Board::threatens_mate() {
    if (in_check())
        return false;

    UndoRecord backup;
    make_null_move(backup);

    ScoredMove list[MaxMoves];
    ScoredMove* end = generate_quiet_checks(*this, list);
    end = generate_captures(*this, end);
    const Bitboard pinned = pinned_mask(side_to_move);
    const CheckContext ctx(*this);

    bool mate = false;
    for (ScoredMove* it = list; it != end && !mate; ++it) {
        const Move m = it->move;
        if (!is_legal(m, pinned) || !gives_check(m, ctx))
            continue;
        UndoRecord record;
        make_move(m, record, ctx, true);
        mate = is_checkmate();
        unmake_move(m);
    }

    unmake_null_move();
    return mate;
}

}  // namespace zelvatra
