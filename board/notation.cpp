#include "board/notation.h"

#include <cstdlib>

#include "board/movegen.h"
#include "board/position.h"

namespace zelvatra {

namespace {

constexpr const char* PieceLetters = " PNBRQK";

inline bool is_file_char(char c) { return c >= 'a' && c <= 'h'; }
inline bool is_rank_char(char c) { return c >= '1' && c <= '8'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Who else of the same kind could go to the destination: nothing, the file,
// the rank or the whole origin square, whichever tells the moves apart.
std::string disambiguation(const Board& board, Move m) {
    const Square from = move_from(m), to = move_to(m);
    const Piece piece = board.piece_on(from);
    if (board.count(color_of(piece), type_of(piece)) == 1)
        return "";

    ScoredMove list[MaxMoves];
    ScoredMove* end = generate_legal(board, list, false);
    int rivals = 0, same_file = 0, same_rank = 0;
    for (ScoredMove* it = list; it != end; ++it) {
        const Square o = move_from(it->move);
        if (move_to(it->move) != to || board.piece_on(o) != piece)
            continue;
        ++rivals;
        same_file += file_of(o) == file_of(from);
        same_rank += rank_of(o) == rank_of(from);
    }
    if (rivals == 1)
        return "";
    if (rivals == 0)
        return square_name(from);
    if (same_file == 1)
        return std::string(1, char('a' + file_of(from)));
    if (same_rank == 1)
        return std::string(1, char('1' + rank_of(from)));
    return square_name(from);
}

// Standard castling text: the king's step to the g- or c-file of its back
// rank, on the side where it still has the right to castle. NoMove otherwise.
Move standard_castling(const Board& board, Square from, Square to) {
    const Color us = board.side();
    const int back_rank = us == White ? 0 : 7;
    if (rank_of(from) != back_rank || rank_of(to) != back_rank)
        return NoMove;
    const bool short_side = file_of(to) == 6;
    if (!short_side && file_of(to) != 2)
        return NoMove;
    const CastleRights right =
        short_side ? (us == White ? WhiteShort : BlackShort) : (us == White ? WhiteLong : BlackLong);
    if (!board.can_castle(right))
        return NoMove;
    const Square rook = make_square(short_side ? board.short_rook_file : board.long_rook_file, back_rank);
    if (board.piece_on(rook) != make_piece(us, Rook))
        return NoMove;
    return make_castling(from, rook);
}

}  // namespace

std::string square_name(Square s) {
    if (s < 0 || s > 63)
        return "-";
    return std::string{char('a' + file_of(s)), char('1' + rank_of(s))};
}

std::string move_to_coordinate(Move m, bool chess960) {
    if (m == NoMove)
        return "(none)";
    if (m == NullMove)
        return "0000";

    const Square from = move_from(m), to = move_to(m);
    // Standard notation names the king's own destination, the g- or c-file
    // of its rank, whichever file it starts from.
    if (is_castling(m) && !chess960)
        return square_name(from) + square_name(make_square(to > from ? 6 : 2, rank_of(from)));

    std::string text = square_name(from) + square_name(to);
    if (is_promotion(m))
        text += lower(PieceLetters[move_promotion(m)]);
    return text;
}

Move coordinate_to_move(const Board& board, const std::string& text) {
    if (text.size() < 4 || !is_file_char(text[0]) || !is_rank_char(text[1]) || !is_file_char(text[2]) ||
        !is_rank_char(text[3]))
        return NoMove;

    const Color us = board.side();
    const Square from = make_square(text[0] - 'a', text[1] - '1');
    const Square to = make_square(text[2] - 'a', text[3] - '1');
    const Move plain = make_move_word(from, to);
    const Piece piece = board.piece_on(from);

    if (piece == make_piece(us, Pawn)) {
        if (text.size() > 4) {
            switch (lower(text[4])) {
            case 'b': return make_promotion(from, to, Bishop);
            case 'n': return make_promotion(from, to, Knight);
            case 'q': return make_promotion(from, to, Queen);
            case 'r': return make_promotion(from, to, Rook);
            default: break;
            }
        }
        if (to == board.ep_square())
            return make_en_passant(from, to);
        return plain;
    }

    if (piece != make_piece(us, King))
        return plain;

    // Outside Chess960 the standard form is read first: its text may name
    // a square that holds the other castling rook (b1c1 with rooks on a1
    // and c1 castles long).
    if (!board.chess960) {
        const Move castle = standard_castling(board, from, to);
        // From the b-, d- or f-file the text is also a one-square king step;
        // castling is meant unless only the step is legal.
        if (castle != NoMove) {
            if (std::abs(file_of(to) - file_of(from)) == 1 && !board.contains_move(castle) &&
                board.contains_move(plain))
                return plain;
            return castle;
        }
    }

    // The king taking its own rook is Chess960's way of writing castling.
    const Piece rook = make_piece(us, Rook);
    if (board.piece_on(to) == rook)
        return make_castling(from, to);

    const int file_distance = std::abs(file_of(to) - file_of(from));
    const int rank_distance = std::abs(rank_of(to) - rank_of(from));
    if (file_distance <= 1 && rank_distance <= 1)
        return plain;

    // A longer king step along the back rank is standard castling: the rook
    // is the first one met walking that way, possibly beyond the
    // destination ("e1g1" finds h1).
    const int back_rank = us == White ? 0 : 7;
    if (rank_of(from) != back_rank || rank_of(to) != back_rank)
        return NoMove;
    const int step = file_of(to) > file_of(from) ? 1 : -1;
    for (int f = file_of(from) + step; f >= 0 && f <= 7; f += step)
        if (board.piece_on(make_square(f, back_rank)) == rook)
            return make_castling(from, make_square(f, back_rank));
    return NoMove;
}

std::string write_san(Board& board, Move m) {
    if (m == NoMove)
        return "(none)";
    if (m == NullMove)
        return "(null)";

    const Square from = move_from(m), to = move_to(m);
    std::string san;
    if (is_castling(m)) {
        san = to < from ? "O-O-O" : "O-O";
    } else {
        const PieceType pt = type_of(board.piece_on(from));
        if (pt != Pawn)
            san = PieceLetters[pt] + disambiguation(board, m);
        if (board.is_capture(m)) {
            if (pt == Pawn)
                san += char('a' + file_of(from));
            san += 'x';
        }
        san += square_name(to);
        if (is_promotion(m)) {
            san += '=';
            san += PieceLetters[move_promotion(m)];
        }
    }

    UndoRecord record;
    board.make_move(m, record);
    if (board.in_check())
        san += board.is_checkmate() ? '#' : '+';
    board.unmake_move(m);
    return san;
}

}  // namespace zelvatra
