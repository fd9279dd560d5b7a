/*
 * Sets up board positions from FEN text, from another board or by a colour flip, and writes them
 * back as FEN or as a diagram. put_piece keeps squares, bitboards and piece lists in step, and
 * compute_state then derives keys, checkers, material and psq from them, so it must run after the
 * pieces, side to move, castling rights and en-passant square are in place. A board that was set
 * up or copied here has state pointing at its own root_state. The attack, pin and discovery masks
 * are worked out on demand from the bitboards, and is_consistent derives the stored data again and
 * compares.
 */
#include "board/position.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "board/notation.h"

namespace zelvatra {

namespace {

// Indexed by piece code: White is 1 to 6, Black the same type plus 8 (9 to 14). The blanks fill
// codes that stand for no piece.
constexpr char PieceLetters[] = " PNBRQK  pnbrqk ";

// The blank is excluded because it also fills the unused codes, so a space would otherwise come
// back as piece 7.
Piece piece_from_letter(char c) {
    for (Piece p = 1; p < 16; ++p)
        if (PieceLetters[p] == c && c != ' ')
            return p;
    return NoPiece;
}

// Has no test for NoSquare; to_fen checks for it before calling.
std::string square_text(Square s) {
    return std::string{char('a' + file_of(s)), char('1' + rank_of(s))};
}

// Guards print_board against nested calls.
bool printing_board = false;

}  // namespace

Board::Board() : chess960(false), thread_id(0) { clear(); }

// The board is cleared first because a refused FEN leaves it untouched: the result is then an
// empty board without kings, and the only sign of it is the printed error.
Board::Board(const std::string& fen, bool is_chess960, int thread) : chess960(is_chess960), thread_id(thread) {
    clear();
    thread_id = thread;
    set_from_fen(fen, is_chess960);
    thread_id = thread;
    tb_hits = tb_hits_snapshot = 0;
}

// Leaves chess960 and thread_id alone, so callers set those themselves. No king is on the board
// afterwards, so compute_state must wait until pieces are placed.
void Board::clear() {
    for (Square s = 0; s < 64; ++s) {
        squares[s] = Empty;
        list_index[s] = 0;
        castle_mask[s] = AllRights;
    }
    std::memset(by_type, 0, sizeof(by_type));
    std::memset(by_color, 0, sizeof(by_color));
    std::memset(piece_count, 0, sizeof(piece_count));
    piece_total = 0;
    for (auto& colour : piece_list)
        for (auto& type : colour)
            for (Square& s : type)
                s = NoSquare;
    side_to_move = White;
    std::memset(key_history, 0, sizeof(key_history));
    std::memset(&root_state, 0, sizeof(root_state));
    // Zero is a real square (a1), so the memset alone would leave an en-passant square set.
    root_state.ep_square = NoSquare;
    state = &root_state;
    king_file = 4;
    short_rook_file = 7;
    long_rook_file = 0;
    setup_plies = 0;
    nodes = tb_hits = tb_hits_snapshot = 0;
}

// Appends the square to its piece list and records the slot in list_index, so a piece can be found
// in its list from its square alone. The square must be empty and the list must have a free slot
// among its 16. Keys and sums in the state are not touched.
void Board::put_piece(Piece p, Square s) {
    Color c = color_of(p);
    PieceType t = type_of(p);
    squares[s] = p;
    by_type[t] |= SquareMask[s];
    by_type[0] |= SquareMask[s];
    by_color[c] |= SquareMask[s];
    piece_list[c][t][piece_count[c][t]] = s;
    list_index[s] = piece_count[c][t];
    ++piece_count[c][t];
    ++piece_total;
}

// A king's home square drops both rights of its colour and a rook's home square drops one; other
// squares keep all of them. XOR clears a bit only while it is still set, so each call starts from
// AllRights, and the king file must differ from the file of a rook it can castle with.
void Board::rebuild_castle_mask() {
    for (Square s = 0; s < 64; ++s)
        castle_mask[s] = AllRights;
    castle_mask[make_square(king_file, 0)] ^= WhiteShort | WhiteLong;
    castle_mask[make_square(king_file, 7)] ^= BlackShort | BlackLong;
    castle_mask[make_square(short_rook_file, 0)] ^= WhiteShort;
    castle_mask[make_square(short_rook_file, 7)] ^= BlackShort;
    castle_mask[make_square(long_rook_file, 0)] ^= WhiteLong;
    castle_mask[make_square(long_rook_file, 7)] ^= BlackLong;
}

// Works on whatever state points to and reads castle_rights and ep_square from it, so both must be
// final before the call. The side to move needs its king on the board for the checkers lookup.
void Board::compute_state() {
    UndoRecord& st = *state;
    Color us = side_to_move, them = us ^ 1;
    st.checkers = attackers_of(king_square(us)) & by_color[them];
    st.key = ZobristCastle[st.castle_rights];
    st.pawn_key = 0;
    st.material_key = 0;
    st.psq = 0;
    st.non_pawn_material[White] = st.non_pawn_material[Black] = 0;
    for (Square s = 0; s < 64; ++s) {
        Piece p = squares[s];
        if (p == Empty)
            continue;
        st.key ^= ZobristPieceSquare[color_of(p)][type_of(p)][s];
        if (type_of(p) == Pawn)
            st.pawn_key ^= ZobristPieceSquare[color_of(p)][Pawn][s];
        st.psq += PieceSquare[p][s];
    }
    if (st.ep_square != NoSquare)
        st.key ^= ZobristEnPassant[st.ep_square];
    if (us == Black)
        st.key ^= ZobristSide;
    for (Color c = White; c <= Black; ++c) {
        // The index is the running count, not a square: two white rooks fold in entries 0 and 1
        // wherever they stand. Positions with equal piece counts therefore share a material key.
        // Kings are left out, since there is one on each side.
        for (PieceType t = Pawn; t <= Queen; ++t)
            for (int i = 0; i < piece_count[c][t]; ++i)
                st.material_key ^= ZobristPieceSquare[c][t][i];
        for (PieceType t = Knight; t <= Queen; ++t)
            st.non_pawn_material[c] += piece_count[c][t] * PieceValueMg[t];
    }
    // The tempo term is signed by colour, plus for White and minus for Black, so psq changes with
    // the side to move even when no piece differs.
    st.psq += us == White ? HalfTempo : -HalfTempo;
}

// Copies the current position and key history but not the chain of undo records, so moves made on
// the other board before the copy cannot be taken back here. Thread id and counters come along
// too; callers that want their own set them afterwards.
void Board::copy_from(const Board& other) {
    std::memcpy(squares, other.squares, sizeof(squares));
    std::memcpy(by_type, other.by_type, sizeof(by_type));
    std::memcpy(by_color, other.by_color, sizeof(by_color));
    std::memcpy(piece_count, other.piece_count, sizeof(piece_count));
    piece_total = other.piece_total;
    std::memcpy(piece_list, other.piece_list, sizeof(piece_list));
    std::memcpy(list_index, other.list_index, sizeof(list_index));
    side_to_move = other.side_to_move;
    std::memcpy(key_history, other.key_history, sizeof(key_history));
    std::memcpy(castle_mask, other.castle_mask, sizeof(castle_mask));
    root_state = *other.state;
    // Cuts the link to the other board's records, which may be gone while this copy is still in
    // use.
    root_state.previous = nullptr;
    state = &root_state;
    king_file = other.king_file;
    short_rook_file = other.short_rook_file;
    long_rook_file = other.long_rook_file;
    chess960 = other.chess960;
    setup_plies = other.setup_plies;
    thread_id = other.thread_id;
    nodes = other.nodes;
    tb_hits = other.tb_hits;
    tb_hits_snapshot = other.tb_hits_snapshot;
}

// Reads the first four FEN fields; move counters after them are ignored. On failure it prints the
// text and returns false. On success the thread id is kept, while the counters and setup_plies
// restart at zero.
bool Board::set_from_fen(const std::string& fen, bool is_chess960) {
    // Parse into a scratch board so that bad text leaves this board as it was.
    Board b;
    b.thread_id = thread_id;
    b.chess960 = is_chess960;
    auto fail = [&fen]() {
        std::cout << "Error in FEN string: " << fen << std::endl;
        return false;
    };

    size_t i = 0, n = fen.size();
    int file = 0, rank = 7;
    for (; i < n && fen[i] != ' '; ++i) {
        char c = fen[i];
        if (c >= '0' && c <= '9') {
            // A digit skips that many files: after one piece, "8" gives file 9 and is refused. A
            // rank that stops early leaves its remaining squares empty.
            file += c - '0';
            if (file > 8)
                return fail();
        } else if (c == '/') {
            if (rank == 0)
                return fail();
            --rank;
            file = 0;
        } else {
            Piece p = piece_from_letter(c);
            // The limit of 16 protects put_piece, which writes to the next list slot without
            // checking.
            if (p == NoPiece || file > 7 || b.piece_count[color_of(p)][type_of(p)] == 16)
                return fail();
            if (type_of(p) == Pawn && (rank == 0 || rank == 7))
                return fail();
            b.put_piece(p, make_square(file, rank));
            ++file;
        }
    }
    // Later steps look up each side's king square, so both kings must exist before going on.
    if (b.piece_count[White][King] != 1 || b.piece_count[Black][King] != 1)
        return fail();
    // Piece counts no game can reach are refused: with them the move lists
    // (MaxMoves entries) and the exchange swap list could overflow and the
    // packed psq halves leave their 16-bit range.
    for (Color c = White; c <= Black; ++c) {
        const int* count = b.piece_count[c];
        // Pieces beyond the starting set must have come from pawns. Three queens and three knights
        // make 2 + 1 = 3 promotions, leaving room for at most 5 pawns. Clamping at zero stops a
        // missing knight from paying for an extra queen.
        const int promoted = std::max(count[Knight] - 2, 0) + std::max(count[Bishop] - 2, 0) +
                             std::max(count[Rook] - 2, 0) + std::max(count[Queen] - 1, 0);
        if (count[Pawn] > 8 || promoted > 8 - count[Pawn])
            return fail();
    }

    // Side to move, followed by a blank.
    if (i + 1 >= n)
        return fail();
    ++i;
    if (fen[i] == 'w')
        b.side_to_move = White;
    else if (fen[i] == 'b')
        b.side_to_move = Black;
    else
        return fail();
    ++i;
    // The blank after the side letter is required, but the text may end there; the position then
    // has no castling rights and no en-passant square.
    if (i >= n || fen[i] != ' ')
        return fail();
    ++i;

    // Castling rights: KQkq, or rook files (A-H, a-h) for Chess960 set-ups.
    // A letter counts only if it can be castled: king on its back rank, a rook
    // of its colour on that rank on the named side. Both colours share the
    // king and rook files, so a right whose files differ from those of a right
    // the other colour already holds is dropped too; otherwise the rights held
    // and the files used would disagree with what the FEN writer prints.
    CastleRights rights = 0;
    for (; i < n && fen[i] != ' '; ++i) {
        char c = fen[i];
        if (c == '-')
            continue;
        Color colour = (c >= 'a' && c <= 'z') ? Black : White;
        char letter = char(colour == Black ? c - 'a' + 'A' : c);
        if (letter != 'K' && letter != 'Q' && (letter < 'A' || letter > 'H'))
            return fail();
        const int back = colour == White ? 0 : 7;
        const Square ks = b.king_square(colour);
        if (rank_of(ks) != back)
            continue;
        const int kf = file_of(ks);
        const Piece rook = make_piece(colour, Rook);
        int f = -1;
        // K and Q mean the outermost rook on their side. With the king on e1 and rooks on f1 and
        // h1, K picks h1, and only the file letter F can name the other.
        if (letter == 'K') {
            for (int g = 7; g > kf && f < 0; --g)
                if (b.squares[make_square(g, back)] == rook)
                    f = g;
        } else if (letter == 'Q') {
            for (int g = 0; g < kf && f < 0; ++g)
                if (b.squares[make_square(g, back)] == rook)
                    f = g;
        } else if (letter - 'A' != kf && b.squares[make_square(letter - 'A', back)] == rook)
            f = letter - 'A';
        if (f < 0)
            continue;
        // The side follows from where the rook stands relative to the king, so a file letter needs
        // no side of its own: with the king on e1, F is short and C is long.
        const bool long_side = f < kf;
        const CastleRights right = long_side ? (colour == White ? WhiteLong : BlackLong)
                                             : (colour == White ? WhiteShort : BlackShort);
        const CastleRights theirs = colour == White ? BlackShort | BlackLong : WhiteShort | WhiteLong;
        int& rook_file = long_side ? b.long_rook_file : b.short_rook_file;
        // Before a right is accepted king_file holds only the default from clear(), so it is
        // compared only once the other colour holds one. If White castles from e1, a black king on
        // d8 gets no right.
        if ((rights & theirs) && kf != b.king_file)
            continue;
        // The rook file is shared per side, so only the other colour's right on the same side
        // restricts it: White short with h1 rules out Black short with g8 but leaves Black long
        // open.
        if ((rights & theirs & (long_side ? WhiteLong | BlackLong : WhiteShort | BlackShort)) && f != rook_file)
            continue;
        rights |= right;
        b.king_file = kf;
        rook_file = f;
    }
    b.root_state.castle_rights = rights;

    // En passant: kept only when it can matter, so equal positions get equal keys.
    if (i + 2 < n) {
        char fc = fen[i + 1], rc = fen[i + 2];
        // Accepting only ranks 3 and 6 keeps the squares 8 above and below on the board, so the
        // lookups that follow stay in range.
        if (fc >= 'a' && fc <= 'h' && (rc == '3' || rc == '6')) {
            Color us = b.side_to_move, them = us ^ 1;
            Square ep = make_square(fc - 'a', rc - '1');
            // For White to move and e6, the pushed pawn stands on e5 and came from e7, which must
            // now be empty.
            Square pushed = us == White ? ep - 8 : ep + 8;
            Square origin = us == White ? ep + 8 : ep - 8;
            // Only the rank behind a just-pushed enemy pawn can be an en-passant square.
            bool plausible = relative_rank(us, ep) == 5 && b.squares[ep] == Empty && b.squares[origin] == Empty &&
                             b.squares[pushed] == make_piece(them, Pawn);
            // An enemy pawn's attacks from the en-passant square are the squares our pawns could
            // capture from: for e6, d5 and f5. Pins are not considered here.
            if (plausible && (StepAttacks[make_piece(them, Pawn)][ep] & b.pieces(us, Pawn)))
                b.root_state.ep_square = ep;
        }
    }

    b.rebuild_castle_mask();
    b.compute_state();
    // The side that just moved must not be in check.
    Color them = b.side_to_move ^ 1;
    // Otherwise the side to move could capture the king.
    if (b.attackers_of(b.king_square(them)) & b.by_color[b.side_to_move])
        return fail();

    copy_from(b);
    setup_plies = 0;
    nodes = tb_hits = tb_hits_snapshot = 0;
    return true;
}

// Gives a thread its own board with counters at zero, so its node and tablebase counts start
// afresh.
void Board::copy_for_thread(const Board& other, int thread) {
    copy_from(other);
    thread_id = thread;
    nodes = tb_hits = tb_hits_snapshot = 0;
}

// Mirrors the ranks and swaps the colours, side to move included. The other board must not be this
// one, because clear() wipes the pieces before they are read. The chess960 flag stays this board's
// own, and the key history is left empty.
void Board::set_flipped(const Board& other) {
    bool keep960 = chess960;
    clear();
    chess960 = keep960;
    thread_id = other.thread_id;
    // Same placement order as reading the flipped FEN.
    for (int rank = 7; rank >= 0; --rank)
        for (int file = 0; file < 8; ++file) {
            Square s = make_square(file, rank);
            // XOR with 56 flips the rank and keeps the file (e2 is 12, e7 is 52), and XOR with 8
            // swaps the colour (white pawn 1, black pawn 9).
            Piece p = other.squares[s ^ 56];
            if (p != Empty)
                put_piece(p ^ 8, s);
        }
    side_to_move = other.side_to_move ^ 1;
    CastleRights r = other.state->castle_rights, flipped = 0;
    if (r & WhiteShort) flipped |= BlackShort;
    if (r & BlackShort) flipped |= WhiteShort;
    if (r & WhiteLong) flipped |= BlackLong;
    if (r & BlackLong) flipped |= WhiteLong;
    root_state.castle_rights = flipped;
    // Files are unchanged by the flip and shared by both colours, so they carry over as they are.
    // They must be set before the masks are rebuilt.
    king_file = other.king_file;
    short_rook_file = other.short_rook_file;
    long_rook_file = other.long_rook_file;
    rebuild_castle_mask();
    Square ep = other.state->ep_square;
    root_state.ep_square = ep == NoSquare ? NoSquare : ep ^ 56;
    compute_state();
}

// Writes four fields and no move counters. Runs of empty squares are held back until a piece or
// the rank's end, so a lone pawn on e2 gives "4P3".
std::string Board::to_fen() const {
    std::string fen;
    for (int rank = 7; rank >= 0; --rank) {
        int empty = 0;
        for (int file = 0; file < 8; ++file) {
            Piece p = squares[make_square(file, rank)];
            if (p == Empty) {
                ++empty;
                continue;
            }
            if (empty)
                fen += char('0' + empty);
            fen += PieceLetters[p];
            empty = 0;
        }
        if (empty)
            fen += char('0' + empty);
        if (rank > 0)
            fen += '/';
    }
    fen += side_to_move == White ? " w " : " b ";
    CastleRights r = state->castle_rights;
    if (!r)
        fen += '-';
    const CastleRights order[4] = {WhiteShort, WhiteLong, BlackShort, BlackLong};
    const char standard[4] = {'K', 'Q', 'k', 'q'};
    for (int k = 0; k < 4; ++k) {
        if (!(r & order[k]))
            continue;
        if (!chess960)
            fen += standard[k];
        else {
            // Even entries of order are the short side and the first two are White's, so Black's
            // long right with the rook on the a-file is written as "a".
            int f = (k % 2 == 0) ? short_rook_file : long_rook_file;
            fen += char((k < 2 ? 'A' : 'a') + f);
        }
    }
    fen += state->ep_square == NoSquare ? " -" : " " + square_text(state->ep_square);
    return fen;
}

// The move, if given, must be legal here, because write_san makes it on the copy. Text is gathered
// first and sent out in one write.
void Board::print_board(Move m) const {
    if (printing_board)
        return;
    printing_board = true;
    std::string out;
    if (m != NoMove) {
        // SAN needs to make the move; do it on a copy.
        Board copy;
        copy.copy_for_thread(*this, thread_id);
        out += "\nMove is: ";
        if (color_of(squares[move_from(m)]) == Black)
            out += "..";
        out += write_san(copy, m);
    }
    for (int rank = 7; rank >= 0; --rank) {
        out += "\n+---+---+---+---+---+---+---+---+\n|";
        for (int file = 0; file < 8; ++file) {
            Square s = make_square(file, rank);
            Piece p = squares[s];
            // Black pieces are framed by '=' signs, and dark empty squares show a dot.
            char mark = (p != Empty && color_of(p) == Black) ? '=' : ' ';
            char letter = p == Empty ? (is_dark(s) ? '.' : ' ') : PieceLetters[p];
            out += mark;
            out += letter;
            out += mark;
            out += '|';
        }
    }
    out += "\n+---+---+---+---+---+---+---+---+\nFen is: " + to_fen() + "\nKey is: " + std::to_string(state->key) + "\n";
    std::cout << out << std::flush;
    printing_board = false;
}

// Returns attackers of both colours, so callers mask by side. Pawn tables are used in reverse: a
// white pawn attacks s exactly when a black pawn on s would attack it. occ only decides what
// blocks the sliders; a piece taken out of occ is still reported if it attacks s, so callers that
// remove pieces must mask the result.
Bitboard Board::attackers_of(Square s, Bitboard occ) const {
    return (StepAttacks[make_piece(Black, Pawn)][s] & pieces(White, Pawn)) |
           (StepAttacks[make_piece(White, Pawn)][s] & pieces(Black, Pawn)) |
           (StepAttacks[Knight][s] & by_type[Knight]) | (StepAttacks[King][s] & by_type[King]) |
           (rook_attacks(s, occ) & (by_type[Rook] | by_type[Queen])) |
           (bishop_attacks(s, occ) & (by_type[Bishop] | by_type[Queen]));
}

// Pieces of colour c that alone shield their king from an enemy slider. Candidates are sliders
// that would reach the king on an empty board.
Bitboard Board::pinned_mask(Color c) const {
    Square k = king_square(c);
    Color them = c ^ 1;
    Bitboard pinners = (RookPseudo[k] & pieces(them, Rook, Queen)) | (BishopPseudo[k] & pieces(them, Bishop, Queen));
    Bitboard pinned = 0;
    while (pinners) {
        // Exactly one piece in between, of colour c, makes a pin: king e1, enemy rook e8 and only
        // an own knight on e4 pins the knight. A second blocker frees both, and none at all means
        // check rather than a pin.
        Bitboard between = BetweenMask[pop_lsb(pinners)][k] & by_type[0];
        if (between && !more_than_one(between) && (between & by_color[c]))
            pinned |= between;
    }
    return pinned;
}

// The same walk as pinned_mask, but towards the enemy king from c's own sliders: the pieces found
// uncover a check when they leave the line.
Bitboard Board::discoverer_mask(Color c) const {
    Square k = king_square(c ^ 1);
    Bitboard sliders = (RookPseudo[k] & pieces(c, Rook, Queen)) | (BishopPseudo[k] & pieces(c, Bishop, Queen));
    Bitboard result = 0;
    while (sliders) {
        Bitboard between = BetweenMask[pop_lsb(sliders)][k] & by_type[0];
        if (between && !more_than_one(between) && (between & by_color[c]))
            result |= between;
    }
    return result;
}

// Castling rights, their masks and the en-passant square are not verified: the first and last are
// taken from the current state as given, and the masks are not looked at.
bool Board::is_consistent() const {
    Board fresh;
    fresh.copy_from(*this);
    // Rebuild the derived fields from the squares alone and compare.
    Bitboard types[8] = {}, colours[2] = {};
    int counts[2][8] = {};
    for (Square s = 0; s < 64; ++s) {
        Piece p = squares[s];
        if (p == Empty)
            continue;
        if (type_of(p) < Pawn || type_of(p) > King || color_of(p) > Black)
            return false;
        types[type_of(p)] |= SquareMask[s];
        types[0] |= SquareMask[s];
        colours[color_of(p)] |= SquareMask[s];
        // The slot must point back to this square, which ties list_index and piece_list to each
        // other.
        int slot = list_index[s];
        if (slot < 0 || slot >= 16 || piece_list[color_of(p)][type_of(p)][slot] != s)
            return false;
        ++counts[color_of(p)][type_of(p)];
    }
    if (std::memcmp(types, by_type, sizeof(types)) || std::memcmp(colours, by_color, sizeof(colours)) ||
        std::memcmp(counts, piece_count, sizeof(counts)))
        return false;
    int total = 0;
    for (Color c = White; c <= Black; ++c)
        for (PieceType t = 0; t < 8; ++t) {
            total += counts[c][t];
            // Slots past the count must be NoSquare. With the back-pointer test above, this also
            // proves that the live slots lie within the count.
            for (int i = counts[c][t]; i < 16; ++i)
                if (piece_list[c][t][i] != NoSquare)
                    return false;
        }
    if (total != piece_total || piece_count[White][King] != 1 || piece_count[Black][King] != 1)
        return false;
    // Runs only after the bitboards, counts and kings have passed, since it relies on them. It
    // overwrites the copy's root state, leaving the values held by this board to compare against.
    fresh.compute_state();
    const UndoRecord &a = *state, &b = fresh.root_state;
    return a.key == b.key && a.pawn_key == b.pawn_key && a.material_key == b.material_key && a.psq == b.psq &&
           a.non_pawn_material[0] == b.non_pawn_material[0] && a.non_pawn_material[1] == b.non_pawn_material[1] &&
           a.checkers == b.checkers;
}

}  // namespace zelvatra
