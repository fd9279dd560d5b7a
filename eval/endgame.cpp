#include "eval/endgame.h"

#include <cstdlib>

#include "board/bitboard.h"
#include "board/position.h"
#include "eval/kpk.h"

namespace zelvatra {

namespace {

// Tables below read like the board: rank 8 on the first row, file a first.
constexpr int on_board(const int (&table)[64], Square s) { return table[s ^ 56]; }

// Drives the losing king towards any edge.
constexpr int Edge[64] = {
    100, 90, 80, 70, 70, 80, 90, 100,
     90, 70, 60, 50, 50, 60, 70,  90,
     80, 60, 40, 30, 30, 40, 60,  80,
     70, 50, 30, 20, 20, 30, 50,  70,
     70, 50, 30, 20, 20, 30, 50,  70,
     80, 60, 40, 30, 30, 40, 60,  80,
     90, 70, 60, 50, 50, 60, 70,  90,
    100, 90, 80, 70, 70, 80, 90, 100,
};

// Drives the losing king towards a1 or h8, the corners a dark bishop controls.
constexpr int Corner[64] = {
    130, 140, 150, 160, 170, 180, 190, 200,
    140, 130, 140, 150, 160, 170, 180, 190,
    150, 140, 125, 140, 140, 155, 170, 180,
    160, 150, 140, 110, 120, 140, 160, 170,
    170, 160, 140, 120, 110, 140, 150, 160,
    180, 170, 155, 140, 140, 125, 140, 150,
    190, 180, 170, 160, 150, 140, 130, 140,
    200, 190, 180, 170, 160, 150, 140, 130,
};

// Bonus for the winning king standing close to the losing one, by distance.
constexpr int Closeness[8] = {0, 0, 100, 80, 60, 40, 20, 10};

// Bonus for the losing king and its knight drifting apart, by distance 1..7.
constexpr int KnightDistance[8] = {0, 10, 14, 20, 30, 42, 58, 80};

constexpr Square A7 = 48, A8 = 56, G7 = 54, H7 = 55, H8 = 63;
constexpr Square H5 = 39;

int distance(Square a, Square b) {
    int df = std::abs(file_of(a) - file_of(b));
    int dr = std::abs(rank_of(a) - rank_of(b));
    return df > dr ? df : dr;
}

constexpr Square mirror(Square s) { return s ^ 7; }

bool same_colour(Square a, Square b) { return is_dark(a) == is_dark(b); }

// One square towards promotion for colour c.
constexpr Square pawn_push(Color c, Square s) { return c == White ? s + 8 : s - 8; }

Value for_side_to_move(const Board& board, Color strong, Value v) { return board.side() == strong ? v : -v; }

// King, pawn and side to move seen as white with the pawn on files a..d, as
// the bitbase stores them.
struct NormalisedKpk {
    Square wk, bk, pawn;
    Color stm;
};

NormalisedKpk normalise_kpk(const Board& board, Color strong) {
    NormalisedKpk n;
    if (strong == White) {
        n.wk = board.king_square(White);
        n.bk = board.king_square(Black);
        n.pawn = board.list(White, Pawn)[0];
        n.stm = board.side();
    } else {
        n.wk = flip_square(board.king_square(Black));
        n.bk = flip_square(board.king_square(White));
        n.pawn = flip_square(board.list(Black, Pawn)[0]);
        n.stm = board.side() ^ 1;
    }
    if (file_of(n.pawn) >= 4) {
        n.wk = mirror(n.wk);
        n.bk = mirror(n.bk);
        n.pawn = mirror(n.pawn);
    }
    return n;
}

}  // namespace

const EvaluationFunction<MateLoneKing> MateLoneKingFunctions[2] = {EvaluationFunction<MateLoneKing>(White),
                                                                   EvaluationFunction<MateLoneKing>(Black)};
const EvaluationFunction<MinorsOnly> MinorsOnlyFunctions[2] = {EvaluationFunction<MinorsOnly>(White),
                                                               EvaluationFunction<MinorsOnly>(Black)};
const ScalingFunction<BishopAndPawns> BishopAndPawnsFunctions[2] = {ScalingFunction<BishopAndPawns>(White),
                                                                    ScalingFunction<BishopAndPawns>(Black)};
const ScalingFunction<QueenVsRookPawns> QueenVsRookPawnsFunctions[2] = {ScalingFunction<QueenVsRookPawns>(White),
                                                                        ScalingFunction<QueenVsRookPawns>(Black)};
const ScalingFunction<PawnsVsKing> PawnsVsKingFunctions[2] = {ScalingFunction<PawnsVsKing>(White),
                                                              ScalingFunction<PawnsVsKing>(Black)};
const ScalingFunction<PawnVsPawn> PawnVsPawnFunctions[2] = {ScalingFunction<PawnVsPawn>(White),
                                                            ScalingFunction<PawnVsPawn>(Black)};

// Bare king against a mating force: push the king to the edge and close in.
template <>
Value EvaluationFunction<MateLoneKing>::apply(const Board& board) const {
    Square w = board.king_square(strong_side), l = board.king_square(weak_side);
    Value v = board.non_pawn_material(strong_side) + PieceValueEg[Pawn] * board.count(strong_side, Pawn) +
              on_board(Edge, l) + Closeness[distance(w, l)];
    if (board.count(strong_side, Queen) || board.count(strong_side, Rook) || board.count(strong_side, Bishop) > 1)
        v += KnownWinValue;
    return for_side_to_move(board, strong_side, v);
}

// Bishop and knight mate only in a corner of the bishop's colour.
template <>
Value EvaluationFunction<KBNK>::apply(const Board& board) const {
    Square w = board.king_square(strong_side), l = board.king_square(weak_side);
    if (!is_dark(board.list(strong_side, Bishop)[0])) {
        w = mirror(w);
        l = mirror(l);
    }
    Value v = KnownWinValue + Closeness[distance(w, l)] + on_board(Corner, l);
    return for_side_to_move(board, strong_side, v);
}

template <>
Value EvaluationFunction<KPK>::apply(const Board& board) const {
    NormalisedKpk n = normalise_kpk(board, strong_side);
    if (!probe_kpk(n.wk, n.bk, n.pawn, n.stm))
        return DrawValue;
    Value v = KnownWinValue + PieceValueEg[Pawn] + rank_of(n.pawn);
    return for_side_to_move(board, strong_side, v);
}

// Rook against pawn: won unless the weak king escorts the pawn far enough.
template <>
Value EvaluationFunction<KRKP>::apply(const Board& board) const {
    Square wk = board.king_square(strong_side), bk = board.king_square(weak_side);
    Square wr = board.list(strong_side, Rook)[0], bp = board.list(weak_side, Pawn)[0];
    if (strong_side == Black) {
        wk = flip_square(wk);
        wr = flip_square(wr);
        bk = flip_square(bk);
        bp = flip_square(bp);
    }
    int tempo = board.side() == strong_side ? 1 : 0;
    Square queening = make_square(file_of(bp), 0);
    Square front = bp - 8;
    Value v;
    if (wk < bp && file_of(wk) == file_of(bp))
        v = PieceValueEg[Rook] - distance(wk, bp);
    else if (distance(bk, bp) - (1 - tempo) >= 3 && distance(bk, wr) >= 3)
        v = PieceValueEg[Rook] - distance(wk, bp);
    else if (rank_of(bk) <= 2 && distance(bk, bp) == 1 && rank_of(wk) >= 3 && distance(wk, bp) - tempo > 2)
        v = 80 - 8 * distance(wk, bp);
    else
        v = 200 - 8 * distance(wk, front) + 8 * distance(bk, front) + 8 * distance(bp, queening);
    return for_side_to_move(board, strong_side, v);
}

template <>
Value EvaluationFunction<KRKB>::apply(const Board& board) const {
    return for_side_to_move(board, strong_side, on_board(Edge, board.king_square(weak_side)));
}

// Rook against knight: the chances lie in separating king and knight.
template <>
Value EvaluationFunction<KRKN>::apply(const Board& board) const {
    Square l = board.king_square(weak_side);
    Square n = board.list(weak_side, Knight)[0];
    Value v = on_board(Edge, l) + KnightDistance[distance(l, n)];
    return for_side_to_move(board, strong_side, v);
}

template <>
Value EvaluationFunction<KQKR>::apply(const Board& board) const {
    Square w = board.king_square(strong_side), l = board.king_square(weak_side);
    Value v = PieceValueEg[Queen] - PieceValueEg[Rook] + on_board(Edge, l) + Closeness[distance(w, l)];
    return for_side_to_move(board, strong_side, v);
}

// Two bishops against knight: a win when the knight is cut off and short of squares.
template <>
Value EvaluationFunction<KBBKN>::apply(const Board& board) const {
    Square w = board.king_square(strong_side), l = board.king_square(weak_side);
    Square n = board.list(weak_side, Knight)[0];
    Value v = PieceValueEg[Bishop] + Closeness[distance(w, l)] + 32 * distance(l, n) +
              8 * (8 - pop_count(StepAttacks[make_piece(weak_side, Knight)][n]));
    return for_side_to_move(board, strong_side, v);
}

template <>
Value EvaluationFunction<KNNK>::apply(const Board&) const {
    return DrawValue;
}

template <>
Value EvaluationFunction<MinorsOnly>::apply(const Board&) const {
    return DrawValue;
}

// A rook pawn with a bishop that does not control the queening square is a
// draw when the defending king gets there first.
template <>
ScaleFactor ScalingFunction<BishopAndPawns>::apply(const Board& board) const {
    Bitboard pawns = board.pieces(strong_side, Pawn);
    int file = file_of(board.list(strong_side, Pawn)[0]);
    if ((file != 0 && file != 7) || (pawns & ~FileMask[file]))
        return ScaleFactorNone;

    Square queening = relative_square(strong_side, make_square(file, 7));
    Square l = board.king_square(weak_side);
    if (same_colour(board.list(strong_side, Bishop)[0], queening) || std::abs(file_of(l) - file) > 1)
        return ScaleFactorNone;

    Square most_advanced = strong_side == White ? Square(63 - __builtin_clzll(pawns)) : lsb(pawns);
    int advance = relative_rank(strong_side, most_advanced);
    if (distance(l, queening) <= 1 || relative_rank(strong_side, l) >= advance)
        return ScaleFactorDraw;
    return ScaleFactorNone;
}

// A rook on its third rank guarded by a pawn, with the king behind, holds the queen off.
template <>
ScaleFactor ScalingFunction<QueenVsRookPawns>::apply(const Board& board) const {
    Square l = board.king_square(weak_side), w = board.king_square(strong_side);
    Bitboard weak_pawns = board.pieces(weak_side, Pawn);
    if (relative_rank(weak_side, l) <= 1 && relative_rank(weak_side, w) >= 3 &&
        (board.pieces(weak_side, Rook) & RelativeRankMask[weak_side][2]) &&
        (weak_pawns & RelativeRankMask[weak_side][1]) &&
        (StepAttacks[make_piece(weak_side, King)][l] & weak_pawns) &&
        (StepAttacks[make_piece(strong_side, Pawn)][board.list(weak_side, Rook)[0]] & weak_pawns))
        return ScaleFactorDraw;
    return ScaleFactorNone;
}

// Rook and pawn against rook: the known drawing set-ups and winning races.
template <>
ScaleFactor ScalingFunction<KRPKR>::apply(const Board& board) const {
    Square w = board.king_square(strong_side), l = board.king_square(weak_side);
    Square wr = board.list(strong_side, Rook)[0], wp = board.list(strong_side, Pawn)[0];
    Square br = board.list(weak_side, Rook)[0];
    if (strong_side == Black) {
        w = flip_square(w);
        wr = flip_square(wr);
        wp = flip_square(wp);
        l = flip_square(l);
        br = flip_square(br);
    }
    if (file_of(wp) >= 4) {
        w = mirror(w);
        wr = mirror(wr);
        wp = mirror(wp);
        l = mirror(l);
        br = mirror(br);
    }
    int f = file_of(wp), r = rank_of(wp);
    Square q = make_square(f, 7);
    int tempo = board.side() == strong_side ? 1 : 0;

    // Defending king in front of the pawn, rook cutting the attacking king off from behind.
    if (r <= 4 && distance(l, q) <= 1 && w <= H5 && (rank_of(br) == 5 || (r <= 2 && rank_of(wr) != 5)))
        return ScaleFactorDraw;
    if (r == 5 && distance(l, q) <= 1 && rank_of(w) + tempo <= 5 &&
        (rank_of(br) == 0 || (!tempo && std::abs(file_of(br) - f) >= 3)))
        return ScaleFactorDraw;
    if (r >= 5 && l == q && rank_of(br) == 0 && (!tempo || distance(w, wp) >= 2))
        return ScaleFactorDraw;
    // Rook in front of an a7 pawn, defending king on g7/h7, rook behind the pawn.
    if (wp == A7 && wr == A8 && (l == H7 || l == G7) && file_of(br) == 0 &&
        (rank_of(br) <= 2 || file_of(w) >= 3 || rank_of(w) <= 4))
        return ScaleFactorDraw;
    // Defending king blockades, attacking king too far away.
    if (r <= 4 && l == wp + 8 && distance(w, wp) - tempo >= 2 && distance(w, br) - tempo >= 2)
        return ScaleFactorDraw;
    // Attacking king wins the race to the queening square.
    if (r == 6 && f != 0 && file_of(wr) == f && wr != q && distance(w, q) < distance(l, q) - 2 + tempo &&
        distance(w, q) < distance(l, wr) + tempo)
        return ScaleFactor(ScaleFactorMax - 2 * distance(w, q));
    if (f != 0 && file_of(wr) == f && wr < wp && distance(w, q) < distance(l, q) - 2 + tempo &&
        distance(w, wp + 8) < distance(l, wp + 8) - 2 + tempo &&
        (distance(l, wr) + tempo >= 3 ||
         (distance(w, q) < distance(l, wr) + tempo && distance(w, wp + 8) < distance(l, wr) + tempo)))
        return ScaleFactor(ScaleFactorMax - 8 * distance(wp, q) - 2 * distance(w, q));
    // Pawn not yet far, defending king in front of it.
    if (r <= 3 && l > wp) {
        if (file_of(l) == f)
            return ScaleFactor(10);
        if (std::abs(file_of(l) - f) == 1 && distance(w, l) > 2)
            return ScaleFactor(24 - 2 * distance(w, l));
    }
    return ScaleFactorNone;
}

// Two pawns against one on the same wing, defending king in front: drawish.
template <>
ScaleFactor ScalingFunction<KRPPKRP>::apply(const Board& board) const {
    Square p1 = board.list(strong_side, Pawn)[0], p2 = board.list(strong_side, Pawn)[1];
    Bitboard weak_pawns = board.pieces(weak_side, Pawn);
    if (!(PasserSpanMask[strong_side][p1] & weak_pawns) || !(PasserSpanMask[strong_side][p2] & weak_pawns))
        return ScaleFactorNone;

    int r1 = relative_rank(strong_side, p1), r2 = relative_rank(strong_side, p2);
    int r = r1 > r2 ? r1 : r2;
    Square l = board.king_square(weak_side);
    if (std::abs(file_of(l) - file_of(p1)) <= 1 && std::abs(file_of(l) - file_of(p2)) <= 1 &&
        relative_rank(strong_side, l) > r) {
        constexpr uint8_t ByRank[8] = {255, 10, 10, 15, 20, 40, 255, 255};
        return ScaleFactor(ByRank[r]);
    }
    return ScaleFactorNone;
}

// Rook pawns only, defending king in the corner or in front of them: a draw.
template <>
ScaleFactor ScalingFunction<PawnsVsKing>::apply(const Board& board) const {
    Bitboard pawns = board.pieces(strong_side, Pawn);
    Square l = board.king_square(weak_side);
    for (int file : {0, 7}) {
        if (pawns & ~FileMask[file])
            continue;
        Square corner = relative_square(strong_side, make_square(file, 7));
        if (distance(l, corner) <= 1 || (file_of(l) == file && !(pawns & AheadMask[strong_side][rank_of(l)])))
            return ScaleFactorDraw;
        return ScaleFactorNone;
    }
    return ScaleFactorNone;
}

// Bishop and pawn against bishop: blockades, above all with opposite bishops.
template <>
ScaleFactor ScalingFunction<KBPKB>::apply(const Board& board) const {
    Square p = board.list(strong_side, Pawn)[0];
    Square sb = board.list(strong_side, Bishop)[0], wb = board.list(weak_side, Bishop)[0];
    Square l = board.king_square(weak_side);
    if (file_of(l) == file_of(p) && relative_rank(strong_side, p) < relative_rank(strong_side, l) &&
        (!same_colour(l, sb) || relative_rank(strong_side, l) <= 5))
        return ScaleFactorDraw;
    if (same_colour(sb, wb))
        return ScaleFactorNone;
    if (relative_rank(strong_side, p) <= 4)
        return ScaleFactorDraw;
    Bitboard path = AheadOnFileMask[strong_side][p];
    if (path & SquareMask[l])
        return ScaleFactorDraw;
    if ((bishop_attacks(wb, board.occupied()) & path) && distance(wb, p) >= 3)
        return ScaleFactorDraw;
    return ScaleFactorNone;
}

// Two pawns with opposite bishops: a draw when the defending king blocks them.
template <>
ScaleFactor ScalingFunction<KBPPKB>::apply(const Board& board) const {
    Square sb = board.list(strong_side, Bishop)[0], wb = board.list(weak_side, Bishop)[0];
    if (same_colour(sb, wb))
        return ScaleFactorNone;

    Square p1 = board.list(strong_side, Pawn)[0], p2 = board.list(strong_side, Pawn)[1];
    Square k = board.king_square(weak_side);
    Bitboard weak_bishops = board.pieces(weak_side, Bishop);
    Square block1, block2;
    if (relative_rank(strong_side, p1) > relative_rank(strong_side, p2)) {
        block1 = pawn_push(strong_side, p1);
        block2 = make_square(file_of(p2), rank_of(p1));
    } else {
        block1 = pawn_push(strong_side, p2);
        block2 = make_square(file_of(p1), rank_of(p2));
    }

    switch (std::abs(file_of(p1) - file_of(p2))) {
    case 0:
        if (file_of(k) == file_of(block1) && relative_rank(strong_side, k) >= relative_rank(strong_side, block1) &&
            !same_colour(k, sb))
            return ScaleFactorDraw;
        return ScaleFactorNone;
    case 1:
        if (k == block1 && !same_colour(k, sb) &&
            (wb == block2 || (bishop_attacks(block2, board.occupied()) & weak_bishops) ||
             std::abs(rank_of(p1) - rank_of(p2)) >= 2))
            return ScaleFactorDraw;
        if (k == block2 && !same_colour(k, sb) &&
            (wb == block1 || (bishop_attacks(block1, board.occupied()) & weak_bishops)))
            return ScaleFactorDraw;
        return ScaleFactorNone;
    default:
        return ScaleFactorNone;
    }
}

// The knight's king in front of the pawn on a square the bishop cannot reach.
template <>
ScaleFactor ScalingFunction<KBPKN>::apply(const Board& board) const {
    Square p = board.list(strong_side, Pawn)[0], sb = board.list(strong_side, Bishop)[0];
    Square l = board.king_square(weak_side);
    if (file_of(l) == file_of(p) && relative_rank(strong_side, p) < relative_rank(strong_side, l) &&
        (!same_colour(l, sb) || relative_rank(strong_side, l) <= 5))
        return ScaleFactorDraw;
    return ScaleFactorNone;
}

// A rook pawn on the seventh with the defending king in the corner cannot be forced through.
template <>
ScaleFactor ScalingFunction<KNPK>::apply(const Board& board) const {
    Square p = board.list(strong_side, Pawn)[0], l = board.king_square(weak_side);
    if (p == relative_square(strong_side, A7) && distance(l, relative_square(strong_side, A8)) <= 1)
        return ScaleFactorDraw;
    if (p == relative_square(strong_side, H7) && distance(l, relative_square(strong_side, H8)) <= 1)
        return ScaleFactorDraw;
    return ScaleFactorNone;
}

// One pawn each: if the strong pawn alone does not win against the bare king,
// the other pawn will not help it.
template <>
ScaleFactor ScalingFunction<PawnVsPawn>::apply(const Board& board) const {
    NormalisedKpk n = normalise_kpk(board, strong_side);
    if (rank_of(n.pawn) >= 4 && file_of(n.pawn) != 0)
        return ScaleFactorNone;
    return probe_kpk(n.wk, n.bk, n.pawn, n.stm) ? ScaleFactorNone : ScaleFactorDraw;
}

}  // namespace zelvatra
