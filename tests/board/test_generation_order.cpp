// Emission order of every generator against a slow reference that reads the
// rules square by square, over the trees of varied positions: move ordering
// sorts stably, so this order decides fixed-depth node counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "board/movegen.h"
#include "board/notation.h"
#include "board/position.h"

namespace zelvatra {
namespace {

using Moves = std::vector<Move>;

// Rebuilds each generator's expected move list from one board, in the exact order the generator
// must emit it. The public methods fix the order of the stages; the private helpers fix the order
// within a stage, by square index or by piece-list slot.
class Reference {
public:
    explicit Reference(const Board& board) : b(board) {
        us = b.side();
        them = us ^ 1;
        // Square-index steps seen from the side to move, with east towards the h-file for both
        // colours: a black pawn on e7 (52) takes east on 52 - 7 = 45, f6.
        up = us == White ? 8 : -8;
        east = us == White ? 9 : -7;
        west = us == White ? 7 : -9;
        occ = b.occupied();
        enemy = b.by_color[them];
        empty = ~occ;
    }

    Moves captures() const {
        Moves out;
        for (PieceType pt : {Queen, Rook, Bishop, Knight})
            pieces(out, pt, enemy);
        // Queen promotions belong to this stage even when the pawn just steps onto an empty
        // square.
        promotions(out, enemy, empty, {Queen});
        pawn_captures(out, enemy);
        en_passant(out, ~Bitboard(0));
        pieces(out, King, enemy);
        return out;
    }

    Moves quiets() const {
        Moves out;
        // Under-promotions come here even when they capture, because captures() lists queen
        // promotions only.
        promotions(out, enemy, empty, {Rook, Bishop, Knight});
        pushes(out, ~Bitboard(0), 0);
        for (PieceType pt : {Knight, Bishop, Rook, Queen, King})
            pieces(out, pt, empty);
        castling(out);
        return out;
    }

    Moves all() const {
        Moves out;
        promotions(out, enemy, empty, {Queen});
        pawn_captures(out, enemy);
        en_passant(out, ~Bitboard(0));
        promotions(out, enemy, empty, {Rook, Bishop, Knight});
        pushes(out, ~Bitboard(0), 0);
        // The target is everything but own pieces, so a piece's captures and quiet moves are mixed
        // in square order rather than split into stages.
        for (PieceType pt : {Knight, Bishop, Rook, Queen, King})
            pieces(out, pt, ~b.by_color[us]);
        castling(out);
        return out;
    }

    Moves evasions() const {
        Moves out;
        const Square k = b.king_square(us);
        // Squares the king may not step to because a checking slider still covers them once the
        // king has left. With a rook on e8 and the king on e4, e3 is such a square, although the
        // king shields it now. Squares guarded by pieces that give no check are not removed.
        Bitboard forbidden = 0;
        for (Square s = 0; s < 64; ++s) {
            if (!(b.checkers() & SquareMask[s]))
                continue;
            const PieceType t = type_of(b.piece_on(s));
            const bool straight = rank_of(s) == rank_of(k) || file_of(s) == file_of(k);
            if (t == Bishop)
                forbidden |= BishopPseudo[s];
            else if (t == Rook)
                forbidden |= RookPseudo[s];
            else if (t == Queen)
                forbidden |= straight ? RookPseudo[s] | bishop_attacks(s, occ) : BishopPseudo[s] | rook_attacks(s, occ);
        }
        add_from(out, k, StepAttacks[King][k] & ~b.by_color[us] & ~forbidden);
        // No single capture or block answers two checkers, so the king steps are the whole list.
        if (more_than_one(b.checkers()))
            return out;
        // Other pieces must capture the checker or land between it and the king. For an adjacent
        // checker or a knight the between mask is empty, which leaves only the capture. lsb needs
        // a checker to exist, so this method is called only in check.
        const Bitboard target = BetweenMask[lsb(b.checkers())][k] | b.checkers();
        promotions(out, enemy & target, empty & target, {Queen, Rook, Bishop, Knight});
        pawn_captures(out, enemy & target);
        pushes(out, target, 0);
        en_passant(out, target);
        for (PieceType pt : {Knight, Bishop, Rook, Queen})
            pieces(out, pt, target);
        return out;
    }

    Moves quiet_checks() const {
        Moves out;
        const Square ksq = b.king_square(them);
        const Bitboard dc = b.discoverer_mask(us);
        for (Square s = 0; s < 64; ++s) {
            const PieceType t = type_of(b.piece_on(s));
            // Pawns are handled with the pushes below. A queen on an open line to the enemy king
            // would already be giving check, so it cannot uncover one.
            if (!(dc & SquareMask[s]) || t == Pawn || t == Queen)
                continue;
            Bitboard to = piece_attacks(b.piece_on(s), s, occ) & empty;
            // A king step along the line would keep it blocked, so every square in line with the
            // enemy king is dropped. With rook a1, king d1 and enemy king h1, c1 and e1 go while
            // c2, d2 and e2 stay.
            if (t == King)
                to &= ~QueenPseudo[ksq];
            add_from(out, s, to);
        }
        const Bitboard knight_checks = StepAttacks[Knight][ksq];
        // Knight promotions that capture are included too, since the captures stage does not list
        // them.
        promotions(out, enemy & knight_checks, empty & knight_checks, {Knight});
        Bitboard uncovering = 0;
        // A pawn on the enemy king's file stays on that file when pushed and uncovers nothing, so
        // it gets no free pass.
        for (Square s = 0; s < 64; ++s)
            if ((dc & SquareMask[s]) && file_of(s) != file_of(ksq))
                uncovering |= SquareMask[s];
        // The squares an enemy pawn would attack from the king's square are those from which our
        // pawn attacks the king.
        pushes(out, StepAttacks[make_piece(them, Pawn)][ksq], uncovering);
        for (int i = 0; i < b.count(us, Knight); ++i) {
            const Square s = b.list(us, Knight)[i];
            if (!(dc & SquareMask[s]))
                add_from(out, s, StepAttacks[Knight][s] & knight_checks & empty);
        }
        for (PieceType pt : {Bishop, Rook, Queen}) {
            const Piece piece = make_piece(us, pt);
            // Attacks are symmetric, so looking outwards from the enemy king gives the empty
            // squares from which this piece would check it.
            const Bitboard check_squares = piece_attacks(piece, ksq, occ) & empty;
            const Bitboard* pseudo = pt == Bishop ? BishopPseudo : pt == Rook ? RookPseudo : QueenPseudo;
            for (int i = 0; i < b.count(us, pt); ++i) {
                const Square s = b.list(us, pt)[i];
                if (!(dc & SquareMask[s]) && (pseudo[s] & check_squares))
                    add_from(out, s, piece_attacks(piece, s, occ) & check_squares);
            }
        }
        return out;
    }

private:
    // The board is held by reference while the masks below are copied at construction, so an
    // instance is valid only for the position it was built on.
    const Board& b;
    Color us, them;
    int up, east, west;
    Bitboard occ, enemy, empty;

    // The range test comes first because callers subtract a step from any square and may pass an
    // index off the board, such as 3 - 8 = -5.
    bool own_pawn(Square s) const { return s >= 0 && s < 64 && b.piece_on(s) == make_piece(us, Pawn); }
    bool on_seventh(Square s) const { return rank_of(s) == (us == White ? 6 : 1); }

    static void add_from(Moves& out, Square from, Bitboard to) {
        for (Square s = 0; s < 64; ++s)
            if (to & SquareMask[s])
                out.push_back(make_move_word(from, s));
    }

    // One pawn step of `delta` onto each square of `to`, lowest first.
    void pawn_group(Moves& out, int delta, Bitboard to, bool seventh, std::initializer_list<PieceType> promos) const {
        for (Square s = 0; s < 64; ++s) {
            const Square from = s - delta;
            // The file distance rejects steps that wrap round the edge: h2 (15) plus 9 is a4 (24),
            // seven files away. own_pawn runs before it and filters out indices off the board.
            if (!(to & SquareMask[s]) || !own_pawn(from) || on_seventh(from) != seventh ||
                std::abs(file_of(from) - file_of(s)) > 1)
                continue;
            if (!seventh)
                out.push_back(make_move_word(from, s));
            // All promotion pieces for one target square come out together, in the order given,
            // before the next square is looked at.
            for (PieceType p : promos)
                out.push_back(make_promotion(from, s, p));
        }
    }

    // Captures to the east come first, then to the west, then pushes. A pawn on b7 with targets on
    // c8, a8 and b8 promotes in that order.
    void promotions(Moves& out, Bitboard captures, Bitboard pushes_to, std::initializer_list<PieceType> promos) const {
        pawn_group(out, east, captures, true, promos);
        pawn_group(out, west, captures, true, promos);
        pawn_group(out, up, pushes_to, true, promos);
    }

    void pawn_captures(Moves& out, Bitboard to) const {
        pawn_group(out, east, to, false, {});
        pawn_group(out, west, to, false, {});
    }

    // Single pushes onto `to` or from an `uncovering` pawn, then double pushes alike.
    void pushes(Moves& out, Bitboard to, Bitboard uncovering) const {
        // Double pushes are collected apart so that they all follow the single ones: a2a3 to h2h3,
        // then a2a4 to h2h4.
        Moves doubles;
        for (Square s = 0; s < 64; ++s) {
            const Square from = s - up;
            if (!own_pawn(from) || on_seventh(from) || !(empty & SquareMask[s]))
                continue;
            const bool free = (uncovering & SquareMask[from]) != 0;
            if (free || (to & SquareMask[s]))
                out.push_back(make_move_word(from, s));
            // The double push is tested even if the single one was outside `to`, since only its
            // landing square may block a check. The rank test guards the mask lookup, as it keeps
            // `two` on the board.
            const Square two = s + up;
            if (rank_of(s) == (us == White ? 2 : 5) && (empty & SquareMask[two]) && (free || (to & SquareMask[two])))
                doubles.push_back(make_move_word(from, two));
        }
        std::sort(doubles.begin(), doubles.end(), [](Move a, Move c) { return move_to(a) < move_to(c); });
        out.insert(out.end(), doubles.begin(), doubles.end());
    }

    // Only when the pawn that just moved is inside `target`.
    void en_passant(Moves& out, Bitboard target) const {
        const Square ep = b.ep_square();
        // ep - up is where the pawn to be captured stands: for White with c6 it is c5. NoSquare is
        // ruled out first, so the index is never computed from it.
        if (ep == NoSquare || !(target & SquareMask[ep - up]))
            return;
        for (Square s = 0; s < 64; ++s)
            if (own_pawn(s) && (StepAttacks[make_piece(us, Pawn)][s] & SquareMask[ep]))
                out.push_back(make_en_passant(s, ep));
    }

    // Pieces come in piece-list order, not square order, so the expected order depends on how
    // earlier captures and promotions rearranged the list. Each piece's targets then rise by
    // square index.
    void pieces(Moves& out, PieceType pt, Bitboard to) const {
        for (int i = 0; i < b.count(us, pt); ++i) {
            const Square s = b.list(us, pt)[i];
            add_from(out, s, piece_attacks(make_piece(us, pt), s, occ) & to);
        }
    }

    // Castling legality has its own tests; here only its place at the end.
    void castling(Moves& out) const {
        // The castling moves are taken from generate_all in the order it emits them.
        ScoredMove list[MaxMoves];
        ScoredMove* end = generate_all(b, list);
        for (ScoredMove* it = list; it != end; ++it)
            if (is_castling(it->move))
                out.push_back(it->move);
    }
};

Moves generated(ScoredMove* (*generate)(const Board&, ScoredMove*), const Board& b) {
    ScoredMove list[MaxMoves];
    ScoredMove* end = generate(b, list);
    Moves moves;
    for (ScoredMove* it = list; it != end; ++it)
        moves.push_back(it->move);
    return moves;
}

struct OrderWalk {
    int failures = 0;

    void expect(const char* what, const Moves& expected, const Moves& actual, const Board& b) {
        // Every mismatch is counted, but only the first five are reported, so one broken generator
        // does not flood the log.
        if (expected == actual || ++failures > 5)
            return;
        std::string text;
        for (Move m : actual)
            text += " " + move_to_coordinate(m, true);
        ADD_FAILURE() << what << " out of order in " << b.to_fen() << ":" << text;
    }

    // Compares the generators that apply to this position, then recurses through its legal moves.
    // The comparison comes before the depth test, so positions at depth 0 are checked as well.
    void walk(Board& b, int plies) {
        const Reference ref(b);
        if (b.in_check()) {
            expect("evasions", ref.evasions(), generated(generate_evasions, b), b);
        } else {
            expect("captures", ref.captures(), generated(generate_captures, b), b);
            expect("quiets", ref.quiets(), generated(generate_quiets, b), b);
            expect("all moves", ref.all(), generated(generate_all, b), b);
            expect("quiet checks", ref.quiet_checks(), generated(generate_quiet_checks, b), b);
        }
        if (plies == 0)
            return;
        ScoredMove list[MaxMoves];
        ScoredMove* end = generate_legal(b, list, false);
        for (ScoredMove* it = list; it != end; ++it) {
            // Lives in this frame because the board keeps using it until the move is taken back,
            // which happens after the whole subtree is done.
            UndoRecord record;
            b.make_move(it->move, record);
            walk(b, plies - 1);
            b.unmake_move(it->move);
        }
    }
};

TEST(MoveGeneration, OrderMatchesTheRulesOverTrees) {
    const struct {
        const char* fen;
        bool chess960;
    } cases[] = {
        {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", false},
        {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -", false},
        {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -", false},
        {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ -", false},
        {"n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - -", false},
        {"8/8/3p4/KPp4r/1R2Pp1k/8/6P1/8 w - c6", false},
        // Discovered checks by pawn pushes, by the king and by a knight.
        {"7k/8/8/8/8/8/1P6/B5K1 w - -", false},
        {"8/8/8/8/8/8/8/R2K3k w - -", false},
        {"7k/8/3N2P1/8/7N/8/8/1K5R w - -", false},
        {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf -", true},
    };
    for (const auto& c : cases) {
        Board b(c.fen, c.chess960, 0);
        // A new walk for each position gives each its own count and its own five reports.
        OrderWalk walk;
        walk.walk(b, 3);
        EXPECT_EQ(walk.failures, 0) << c.fen;
    }
}

}  // namespace
}  // namespace zelvatra
