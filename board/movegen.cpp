// Pseudo-legal move generation, specialised per colour. Pawn moves are found
// set-wise by shifting the pawn bitboard and emitted per shift group in
// increasing destination order; other pieces are taken in piece-list order,
// each with its destinations in increasing square order.
#include "board/movegen.h"

#include <algorithm>

#include "board/position.h"

namespace zelvatra {

namespace {

// Bit 0 is a1 and a rank step is 8 bits, so this sets one bit in every byte; a shift by 7 turns
// the a-file into the h-file.
constexpr Bitboard FileABits = 0x0101010101010101ULL;
constexpr Bitboard FileHBits = FileABits << 7;
constexpr Bitboard Rank2Bits = 0xFFULL << 8;
constexpr Bitboard Rank3Bits = 0xFFULL << 16;
constexpr Bitboard Rank6Bits = 0xFFULL << 40;
constexpr Bitboard Rank7Bits = 0xFFULL << 48;

// Square deltas of the pawn moves of a colour: east captures go toward the
// h-file, west ones toward the a-file.
template <Color Us>
struct PawnGeometry {
    // A White pawn on e2 (12) steps to 20 and captures on 21 (f3) or 19 (d3); a Black one on e7
    // (52) steps to 44 and captures on 45 (f6) or 43 (d6).
    static constexpr int Up = Us == White ? 8 : -8;
    static constexpr int East = Us == White ? 9 : -7;
    static constexpr int West = Us == White ? 7 : -9;
    static constexpr Bitboard SeventhRank = Us == White ? Rank7Bits : Rank2Bits;
    static constexpr Bitboard ThirdRank = Us == White ? Rank3Bits : Rank6Bits;
};

// Shifts a set by a pawn delta, dropping squares that wrapped around a side.
template <int Delta>
constexpr Bitboard shift(Bitboard b) {
    // A capture from an edge file would land on the opposite edge: h4 (31) shifted by 9 gives 40
    // (a6), which the file mask removes. Vertical shifts need no mask, as bits past the last rank
    // fall off the word. The final branch is meant for -9 and takes any other delta without an
    // error.
    if constexpr (Delta == 8)
        return b << 8;
    else if constexpr (Delta == -8)
        return b >> 8;
    else if constexpr (Delta == 16)
        return b << 16;
    else if constexpr (Delta == -16)
        return b >> 16;
    else if constexpr (Delta == 9)
        return (b << 9) & ~FileABits;
    else if constexpr (Delta == -7)
        return (b >> 7) & ~FileABits;
    else if constexpr (Delta == 7)
        return (b << 7) & ~FileHBits;
    else
        return (b >> 9) & ~FileHBits;
}

template <int Delta>
inline ScoredMove* emit_pawn_moves(Bitboard targets, ScoredMove* list) {
    // The origin is rebuilt as to - Delta, so targets must come from a shift by the same Delta: a
    // double push to 28 (e4) with Delta 16 gives 12 (e2). An empty set returns list unchanged.
    while (targets) {
        const Square to = pop_lsb(targets);
        (list++)->move = make_move_word(to - Delta, to);
    }
    return list;
}

// QueenOnly and UnderOnly split the promotions between pawn_captures and pawn_quiets, so the two
// together give each promotion once. KnightOnly serves quiet_checks and AllPromotions serves
// evasions.
enum PromotionSet { QueenOnly, UnderOnly, KnightOnly, AllPromotions };

// One entry per promotion piece, queen first, before the next destination.
template <int Delta, PromotionSet Set>
inline ScoredMove* emit_promotions(Bitboard targets, ScoredMove* list) {
    while (targets) {
        const Square to = pop_lsb(targets), from = to - Delta;
        if constexpr (Set == QueenOnly || Set == AllPromotions)
            (list++)->move = make_promotion(from, to, Queen);
        if constexpr (Set == UnderOnly || Set == AllPromotions) {
            (list++)->move = make_promotion(from, to, Rook);
            (list++)->move = make_promotion(from, to, Bishop);
        }
        if constexpr (Set != QueenOnly)
            (list++)->move = make_promotion(from, to, Knight);
    }
    return list;
}

inline ScoredMove* emit_from(Square from, Bitboard targets, ScoredMove* list) {
    while (targets)
        (list++)->move = make_move_word(from, pop_lsb(targets));
    return list;
}

template <PieceType Pt>
inline Bitboard attacks_of(Square s, Bitboard occ) {
    // Knight and king steps don't depend on occupancy or colour, so the bare type indexes their
    // table. Slider sets include the first occupied square whichever colour stands there, so
    // callers must mask the result.
    if constexpr (Pt == Knight || Pt == King)
        return StepAttacks[Pt][s];
    else if constexpr (Pt == Bishop)
        return bishop_attacks(s, occ);
    else if constexpr (Pt == Rook)
        return rook_attacks(s, occ);
    else
        return queen_attacks(s, occ);
}

template <PieceType Pt>
inline ScoredMove* piece_moves(const Board& board, Color us, Bitboard targets, ScoredMove* list) {
    // Origins follow the piece list, so two boards with equal squares but differently ordered
    // lists emit the same moves in a different order.
    const Square* squares = board.list(us, Pt);
    const Bitboard occ = board.occupied();
    for (int i = 0, n = board.count(us, Pt); i < n; ++i)
        list = emit_from(squares[i], attacks_of<Pt>(squares[i], occ) & targets, list);
    return list;
}

// Captures, en passant and queen promotions of the pawns.
template <Color Us>
ScoredMove* pawn_captures(const Board& board, Bitboard enemy, ScoredMove* list) {
    using G = PawnGeometry<Us>;
    const Bitboard pawns = board.pieces(Us, Pawn);
    // Pawns about to promote are split off so that none of them yields a plain move onto the last
    // rank.
    const Bitboard seventh = pawns & G::SeventhRank, others = pawns & ~G::SeventhRank;
    const Bitboard empty = ~board.occupied();

    list = emit_promotions<G::East, QueenOnly>(shift<G::East>(seventh) & enemy, list);
    list = emit_promotions<G::West, QueenOnly>(shift<G::West>(seventh) & enemy, list);
    list = emit_promotions<G::Up, QueenOnly>(shift<G::Up>(seventh) & empty, list);
    list = emit_pawn_moves<G::East>(shift<G::East>(others) & enemy, list);
    list = emit_pawn_moves<G::West>(shift<G::West>(others) & enemy, list);

    const Square ep = board.ep_square();
    if (ep != NoSquare) {
        // The squares from which a pawn of Us attacks ep are those an enemy pawn on ep would
        // attack. With ep on e6 White looks at d5 and f5, so up to two captures come out.
        Bitboard capturers = StepAttacks[make_piece(Us ^ 1, Pawn)][ep] & others;
        while (capturers)
            (list++)->move = make_en_passant(pop_lsb(capturers), ep);
    }
    return list;
}

// Under-promotions (capturing or not), single and double pushes.
template <Color Us>
ScoredMove* pawn_quiets(const Board& board, Bitboard enemy, ScoredMove* list) {
    using G = PawnGeometry<Us>;
    const Bitboard pawns = board.pieces(Us, Pawn);
    const Bitboard seventh = pawns & G::SeventhRank, others = pawns & ~G::SeventhRank;
    const Bitboard empty = ~board.occupied();

    // Capturing under-promotions count as quiets in this split, which is why enemy is needed here;
    // the queen versions come from pawn_captures.
    list = emit_promotions<G::East, UnderOnly>(shift<G::East>(seventh) & enemy, list);
    list = emit_promotions<G::West, UnderOnly>(shift<G::West>(seventh) & enemy, list);
    list = emit_promotions<G::Up, UnderOnly>(shift<G::Up>(seventh) & empty, list);
    const Bitboard single = shift<G::Up>(others) & empty;
    list = emit_pawn_moves<G::Up>(single, list);
    // Going on from single tests the first square too: e2-e4 needs e3 in single and e4 empty, and
    // the doubled delta leads back from e4 to e2.
    list = emit_pawn_moves<2 * G::Up>(shift<G::Up>(single & G::ThirdRank) & empty, list);
    return list;
}

// Castling, short then long. A move is written only when fully legal: the
// king's path (its own square included) empty but for king and rook and not
// attacked, the rook's path empty but for king and rook. A right whose rook
// or king is not in place gives nothing (the FEN reader already drops such
// rights; the check stays as a guard).
template <Color Us>
ScoredMove* castling_moves(const Board& board, ScoredMove* list) {
    const int back_rank = Us == White ? 0 : 7;
    const Square ks = board.king_square(Us);
    if (rank_of(ks) != back_rank)
        return list;
    const Color them = Us ^ 1;
    const Bitboard enemy = board.by_color[them];

    for (int long_side = 0; long_side < 2; ++long_side) {
        const CastleRights right = long_side ? (Us == White ? WhiteLong : BlackLong) : (Us == White ? WhiteShort : BlackShort);
        if (!board.can_castle(right))
            continue;
        const Square rs = make_square(long_side ? board.long_rook_file : board.short_rook_file, back_rank);
        if (board.piece_on(rs) != make_piece(Us, Rook) || (long_side ? rs > ks : rs < ks))
            continue;
        // The destinations depend on the side, not on the starting files, so in Chess960 the king
        // or the rook may already stand on its own.
        const Square king_to = make_square(long_side ? 2 : 6, back_rank);
        const Square rook_to = make_square(long_side ? 3 : 5, back_rank);

        bool legal = true;
        // The walk from the lower to the higher square includes ks, so castling out of check is
        // refused; from e1 to g1 it tests e1, f1 and g1. The king stays on the board meanwhile,
        // but a slider behind it on the rank attacks ks as well, so no attack is missed.
        // attackers_of reports both colours, hence the enemy mask.
        for (Square s = std::min(ks, king_to), last = std::max(ks, king_to); s <= last && legal; ++s)
            legal = (board.piece_on(s) == Empty || s == ks || s == rs) && !(board.attackers_of(s) & enemy);
        // Attacks don't matter on the rook's path: for a rook going from a1 to d1, b1 must be
        // empty but may be attacked.
        for (Square s = std::min(rs, rook_to), last = std::max(rs, rook_to); s <= last && legal; ++s)
            legal = board.piece_on(s) == Empty || s == ks || s == rs;
        // A rook leaving file b would expose the king on c to a rook or
        // queen on file a.
        if (legal && long_side && file_of(rs) == 1) {
            // A rook on b hides such an attacker from the path test, because it stops the line
            // before c. One starting on c stands on the king's destination itself, where the test
            // sees an attack along the rank.
            const Piece corner = board.piece_on(make_square(0, back_rank));
            legal = corner != make_piece(them, Rook) && corner != make_piece(them, Queen);
        }
        if (legal)
            (list++)->move = make_castling(ks, rs);
    }
    return list;
}

template <Color Us>
ScoredMove* captures(const Board& board, ScoredMove* list) {
    const Bitboard enemy = board.by_color[Us ^ 1];
    // Together with quiets this gives the same moves as all_moves, but in another order: here the
    // pieces run from queen down to knight, there from knight up to queen.
    list = piece_moves<Queen>(board, Us, enemy, list);
    list = piece_moves<Rook>(board, Us, enemy, list);
    list = piece_moves<Bishop>(board, Us, enemy, list);
    list = piece_moves<Knight>(board, Us, enemy, list);
    list = pawn_captures<Us>(board, enemy, list);
    return piece_moves<King>(board, Us, enemy, list);
}

template <Color Us>
ScoredMove* quiets(const Board& board, ScoredMove* list) {
    const Bitboard empty = ~board.occupied();
    list = pawn_quiets<Us>(board, board.by_color[Us ^ 1], list);
    list = piece_moves<Knight>(board, Us, empty, list);
    list = piece_moves<Bishop>(board, Us, empty, list);
    list = piece_moves<Rook>(board, Us, empty, list);
    list = piece_moves<Queen>(board, Us, empty, list);
    list = piece_moves<King>(board, Us, empty, list);
    return castling_moves<Us>(board, list);
}

template <Color Us>
ScoredMove* all_moves(const Board& board, ScoredMove* list) {
    const Bitboard enemy = board.by_color[Us ^ 1];
    // Leaving out own pieces alone lets one pass cover both captures and quiet moves of a piece,
    // mixed in square order.
    const Bitboard targets = ~board.by_color[Us];
    list = pawn_captures<Us>(board, enemy, list);
    list = pawn_quiets<Us>(board, enemy, list);
    list = piece_moves<Knight>(board, Us, targets, list);
    list = piece_moves<Bishop>(board, Us, targets, list);
    list = piece_moves<Rook>(board, Us, targets, list);
    list = piece_moves<Queen>(board, Us, targets, list);
    list = piece_moves<King>(board, Us, targets, list);
    return castling_moves<Us>(board, list);
}

// Quiet sliding checks of one type from pieces that are not discoverers:
// destinations on the slider's own lines to the enemy king.
template <PieceType Pt>
ScoredMove* direct_slider_checks(const Board& board, Color us, Square ksq, Bitboard dc, ScoredMove* list) {
    const Bitboard occ = board.occupied();
    // The reach of a slider placed on the king's square gives the squares from which the same
    // slider attacks it. With open lines a rook on a1 can check a king on e8 from a8 and e1.
    // Removing occ leaves the quiet moves.
    const Bitboard check_squares = attacks_of<Pt>(ksq, occ) & ~occ;
    const Bitboard* pseudo = Pt == Bishop ? BishopPseudo : Pt == Rook ? RookPseudo : QueenPseudo;
    const Square* squares = board.list(us, Pt);
    for (int i = 0, n = board.count(us, Pt); i < n; ++i) {
        const Square from = squares[i];
        // Bishops and rooks in dc already have their quiet moves from quiet_checks, so adding them
        // here would make duplicates. pseudo holds the empty-board attacks, which contain the real
        // ones, so this quick test drops no check.
        if ((dc & SquareMask[from]) || !(pseudo[from] & check_squares))
            continue;
        list = emit_from(from, attacks_of<Pt>(from, occ) & check_squares, list);
    }
    return list;
}

template <Color Us>
ScoredMove* quiet_checks(const Board& board, ScoredMove* list) {
    using G = PawnGeometry<Us>;
    const Color them = Us ^ 1;
    const Square ksq = board.king_square(them);
    const Bitboard dc = board.discoverer_mask(Us);
    const Bitboard occ = board.occupied(), empty = ~occ, enemy = board.by_color[them];

    // Discovered checks: knights, bishops and rooks leave the line with any
    // move; the king only by leaving every line through the enemy king.
    for (Bitboard b = dc; b;) {
        const Square from = pop_lsb(b);
        const Piece piece = board.piece_on(from);
        const PieceType pt = type_of(piece);
        // Pawns are handled set-wise below. A queen alone between an own slider and the enemy king
        // would already attack that king, which cannot be when Us is to move.
        if (pt == Pawn || pt == Queen)
            continue;
        Bitboard targets = piece_attacks(piece, from, occ) & empty;
        if (pt == King)
            targets &= ~QueenPseudo[ksq];
        list = emit_from(from, targets, list);
    }

    // Pawns: checking knight promotions, then pushes that attack the king or
    // uncover a line (leaving the king's file).
    const Bitboard pawns = board.pieces(Us, Pawn);
    const Bitboard seventh = pawns & G::SeventhRank, others = pawns & ~G::SeventhRank;
    const Bitboard knight_checks = StepAttacks[Knight][ksq];
    list = emit_promotions<G::East, KnightOnly>(shift<G::East>(seventh) & enemy & knight_checks, list);
    list = emit_promotions<G::West, KnightOnly>(shift<G::West>(seventh) & enemy & knight_checks, list);
    list = emit_promotions<G::Up, KnightOnly>(shift<G::Up>(seventh) & empty & knight_checks, list);

    // The enemy pawn's attacks from the king's square give the squares from which a pawn of Us
    // checks.
    const Bitboard pawn_checks = StepAttacks[make_piece(them, Pawn)][ksq];
    const Bitboard single = shift<G::Up>(others) & empty;
    // A pawn on the king's file that shields a line stays on it when pushed, so it is left out;
    // from a rank or diagonal a push opens the line.
    const Bitboard single_discovered = shift<G::Up>(others & dc & ~FileMask[file_of(ksq)]) & empty;
    const Bitboard doubles = shift<G::Up>(single & G::ThirdRank) & empty & pawn_checks;
    const Bitboard doubles_discovered = shift<G::Up>(single_discovered & G::ThirdRank) & empty;
    // Joining the sets before emitting keeps a push that both attacks the king and uncovers a line
    // from appearing twice.
    list = emit_pawn_moves<G::Up>((single & pawn_checks) | single_discovered, list);
    list = emit_pawn_moves<2 * G::Up>(doubles | doubles_discovered, list);

    const Square* knights = board.list(Us, Knight);
    for (int i = 0, n = board.count(Us, Knight); i < n; ++i)
        if (!(dc & SquareMask[knights[i]]))
            list = emit_from(knights[i], StepAttacks[Knight][knights[i]] & knight_checks & empty, list);

    list = direct_slider_checks<Bishop>(board, Us, ksq, dc, list);
    list = direct_slider_checks<Rook>(board, Us, ksq, dc, list);
    return direct_slider_checks<Queen>(board, Us, ksq, dc, list);
}

template <Color Us>
ScoredMove* evasions(const Board& board, ScoredMove* list) {
    using G = PawnGeometry<Us>;
    const Color them = Us ^ 1;
    const Square ksq = board.king_square(Us);
    const Bitboard checkers = board.checkers();
    const Bitboard occ = board.occupied();

    // Squares on a checking slider's lines stay forbidden to the king even
    // where the king itself hides them from the attack test.
    Bitboard forbidden = 0;
    // With a rook on e8 and the king on e2 the real attacks stop at e2, but the empty-board lines
    // reach e1 as well, so the step back is refused. A checker's own square is not on its lines,
    // so the king may still try to take it. Pawns and knights add nothing.
    for (Bitboard b = checkers; b;) {
        const Square s = pop_lsb(b);
        switch (type_of(board.piece_on(s))) {
        case Bishop:
            forbidden |= BishopPseudo[s];
            break;
        case Rook:
            forbidden |= RookPseudo[s];
            break;
        case Queen:
            // The kind of line the king stands on uses empty-board attacks, the other kind real
            // ones, because a piece may shield a square there. When a queen on e5 checks f6, a
            // piece on e6 hides e7 from her, and RookPseudo would forbid that step.
            if (RookPseudo[s] & SquareMask[ksq])
                forbidden |= RookPseudo[s] | bishop_attacks(s, occ);
            else
                forbidden |= BishopPseudo[s] | rook_attacks(s, occ);
            break;
        default:
            break;
        }
    }
    list = emit_from(ksq, StepAttacks[King][ksq] & ~board.by_color[Us] & ~forbidden, list);

    // One move cannot take or block two checkers, so the king steps are the whole answer to a
    // double check.
    if (more_than_one(checkers))
        return list;

    const Square checker = lsb(checkers);
    // Any move but the king's must end here: a rook on e8 against a king on e5 gives e6, e7 and
    // e8. An adjacent checker leaves just its own square.
    const Bitboard target = BetweenMask[checker][ksq] | SquareMask[checker];
    const Bitboard enemy_target = board.by_color[them] & target;
    const Bitboard empty = ~occ;

    const Bitboard pawns = board.pieces(Us, Pawn);
    const Bitboard seventh = pawns & G::SeventhRank, others = pawns & ~G::SeventhRank;
    list = emit_promotions<G::East, AllPromotions>(shift<G::East>(seventh) & enemy_target, list);
    list = emit_promotions<G::West, AllPromotions>(shift<G::West>(seventh) & enemy_target, list);
    list = emit_promotions<G::Up, AllPromotions>(shift<G::Up>(seventh) & empty & target, list);
    list = emit_pawn_moves<G::East>(shift<G::East>(others) & enemy_target, list);
    list = emit_pawn_moves<G::West>(shift<G::West>(others) & enemy_target, list);
    // Double pushes start from every single push onto an empty square.
    const Bitboard single = shift<G::Up>(others) & empty;
    list = emit_pawn_moves<G::Up>(single & target, list);
    // Filtering single by target first would lose blocks: with the king on a4 and a rook on h4,
    // e2-e4 helps though e3 does not.
    list = emit_pawn_moves<2 * G::Up>(shift<G::Up>(single & G::ThirdRank) & empty & target, list);

    // En passant answers a check only by removing the pawn that gave it.
    const Square ep = board.ep_square();
    // ep - G::Up is where the double-pushed pawn stands, for White 44 - 8 = 36 (e5) with ep on e6.
    // The squares between are empty, so it lies in target when this pawn is the checker.
    if (ep != NoSquare && (target & SquareMask[ep - G::Up])) {
        Bitboard capturers = StepAttacks[make_piece(them, Pawn)][ep] & others;
        while (capturers)
            (list++)->move = make_en_passant(pop_lsb(capturers), ep);
    }

    // target holds empty squares and one enemy piece, so no mask for own pieces is needed.
    list = piece_moves<Knight>(board, Us, target, list);
    list = piece_moves<Bishop>(board, Us, target, list);
    list = piece_moves<Rook>(board, Us, target, list);
    return piece_moves<Queen>(board, Us, target, list);
}

}  // namespace

ScoredMove* generate_captures(const Board& board, ScoredMove* list) {
    // The side to move is known at run time but the generators take it as a template argument, so
    // each entry point picks one of two instances.
    return board.side() == White ? captures<White>(board, list) : captures<Black>(board, list);
}

ScoredMove* generate_quiets(const Board& board, ScoredMove* list) {
    return board.side() == White ? quiets<White>(board, list) : quiets<Black>(board, list);
}

ScoredMove* generate_quiet_checks(const Board& board, ScoredMove* list) {
    return board.side() == White ? quiet_checks<White>(board, list) : quiet_checks<Black>(board, list);
}

ScoredMove* generate_evasions(const Board& board, ScoredMove* list) {
    return board.side() == White ? evasions<White>(board, list) : evasions<Black>(board, list);
}

ScoredMove* generate_all(const Board& board, ScoredMove* list) {
    return board.side() == White ? all_moves<White>(board, list) : all_moves<Black>(board, list);
}

ScoredMove* generate_legal(const Board& board, ScoredMove* list, bool pseudo_only) {
    ScoredMove* end = board.in_check() ? generate_evasions(board, list) : generate_all(board, list);
    if (pseudo_only)
        return end;

    const Bitboard pinned = board.pinned_mask(board.side());
    const Square ksq = board.king_square(board.side());
    // After a removal it stays in place, because the move brought in from the end is still
    // untested. With A, B, C, D and B illegal the result is A, D, C.
    for (ScoredMove* it = list; it != end;) {
        // Only pinned pieces, king moves and en passant can be illegal here;
        // is_legal accepts every other move at once.
        const Move m = it->move;
        const Square from = move_from(m);
        // Castling passes through this test too, since its origin is the king's square.
        if (((pinned & SquareMask[from]) || from == ksq || is_en_passant(m)) && !board.is_legal(m, pinned))
            *it = *--end;
        else
            ++it;
    }
    return end;
}

uint32_t perft(Board& board, Depth depth) {
    ScoredMove list[MaxMoves];
    ScoredMove* end = generate_legal(board, list, false);
    if (depth <= OnePly)
        return uint32_t(end - list);

    // The context describes the position before a move. gives_check is evaluated as an argument,
    // so before make_move runs, and unmake_move restores the position, so one context and one
    // record serve the whole loop.
    const CheckContext ctx(board);
    UndoRecord record;
    uint32_t leaves = 0;
    for (ScoredMove* it = list; it != end; ++it) {
        const Move m = it->move;
        board.make_move(m, record, ctx, board.gives_check(m, ctx));
        // From the starting position depth 2 adds 20 replies for each of 20 moves, giving 400.
        leaves += perft(board, depth - OnePly);
        board.unmake_move(m);
    }
    return leaves;
}

}  // namespace zelvatra
