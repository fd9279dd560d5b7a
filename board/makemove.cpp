// Making and taking back moves. Every incremental field (keys, psq, material,
// piece lists, checkers, repetition history) is updated by a handful of XORs
// and table lookups; taking a move back only restores the placement and then
// steps to the previous record, which still holds everything else.
#include <cstddef>
#include <cstring>

#include "board/position.h"
#include "board/prefetch.h"

namespace zelvatra {

namespace {

// The part of a record that a move inherits from its predecessor.
constexpr std::size_t InheritedBytes = offsetof(UndoRecord, captured);

// Added to psq for the side that receives the move. The signs alternate, so the bonuses of
// successive moves cancel instead of piling up.
constexpr TaperedScore tempo_for(Color side) { return side == White ? TempoBonus : -TempoBonus; }

// Destinations of king and rook: files g and f for the king's side (rook
// beyond the king), c and d for the queen's side, on the king's rank.
inline void castling_targets(Square king_from, Square rook_from, Square& king_to, Square& rook_to) {
    int rank = rank_of(king_from);
    // A castling move carries the rook's square as its destination, so comparing the two origins
    // gives the wing.
    bool king_side = rook_from > king_from;
    king_to = make_square(king_side ? 6 : 2, rank);
    rook_to = make_square(king_side ? 5 : 3, rank);
}

}  // namespace

// The check test needs the position before the move, so the context is built first.
void Board::make_move(Move m, UndoRecord& record) {
    CheckContext ctx(*this);
    make_move(m, record, ctx, gives_check(m, ctx));
}

// Both ctx and gives must describe the position before m. The record becomes the current state, so
// it has to stay alive until unmake_move steps back from it.
void Board::make_move(Move m, UndoRecord& record, const CheckContext& ctx, bool gives) {
    ++nodes;
    HashKey k = state->key;

    // The "position" command passes the current record itself; then nothing
    // is copied and the record becomes its own predecessor.
    if (&record != state)
        std::memcpy(static_cast<void*>(&record), static_cast<const void*>(state), InheritedBytes);
    record.previous = state;
    state = &record;
    UndoRecord& st = record;

    // The key of the position being left is stored under its own ply, before the ply advances;
    // is_drawn counts back from the new ply. The mask works as a modulo only if KeyHistorySize is
    // a power of two.
    key_history[st.game_ply & (KeyHistorySize - 1)] = k;
    ++st.game_ply;
    k ^= ZobristSide;
    // Counted as reversible for now; a capture or a pawn move further down sets it back to 0.
    ++st.rule50;
    ++st.plies_from_null;

    const Color us = side_to_move, them = us ^ 1;
    const Square from = move_from(m), to = move_to(m);

    if (is_castling(m)) {
        const Square king_from = from, rook_from = to;
        Square king_to, rook_to;
        castling_targets(king_from, rook_from, king_to, rook_to);
        const Piece king = make_piece(us, King), rook = make_piece(us, Rook);
        // This field lies beyond the inherited bytes, so each path has to set it itself.
        st.captured = NoPieceType;

        // Lift both pieces before placing either: in Chess960 one piece's
        // destination may be the other's origin.
        const int king_slot = list_index[king_from], rook_slot = list_index[rook_from];
        const Bitboard lifted = SquareMask[king_from] | SquareMask[rook_from];
        by_color[us] ^= lifted;
        by_type[0] ^= lifted;
        by_type[King] ^= SquareMask[king_from];
        by_type[Rook] ^= SquareMask[rook_from];
        squares[king_from] = Empty;
        squares[rook_from] = Empty;
        const Bitboard placed = SquareMask[king_to] | SquareMask[rook_to];
        by_color[us] |= placed;
        by_type[0] |= placed;
        by_type[King] |= SquareMask[king_to];
        by_type[Rook] |= SquareMask[rook_to];
        squares[king_to] = king;
        squares[rook_to] = rook;
        list_index[king_to] = king_slot;
        list_index[rook_to] = rook_slot;
        piece_list[us][King][king_slot] = king_to;
        piece_list[us][Rook][rook_slot] = rook_to;

        st.psq += PieceSquare[king][king_to] - PieceSquare[king][king_from] + PieceSquare[rook][rook_to] -
                  PieceSquare[rook][rook_from];
        // A piece that already stands on its target contributes the same term twice, which cancels
        // out.
        k ^= ZobristPieceSquare[us][King][king_from] ^ ZobristPieceSquare[us][King][king_to] ^
             ZobristPieceSquare[us][Rook][rook_from] ^ ZobristPieceSquare[us][Rook][rook_to];

        if (st.ep_square != NoSquare) {
            k ^= ZobristEnPassant[st.ep_square];
            st.ep_square = NoSquare;
        }
        k ^= ZobristCastle[st.castle_rights];
        st.castle_rights &= castle_mask[king_from];
        k ^= ZobristCastle[st.castle_rights];
        st.rule50 = 0;

        st.key = k;
        // Scans the finished placement, so gives is not consulted for castling.
        st.checkers = attackers_of(king_square(them)) & by_color[us];
        side_to_move = them;
        st.psq += tempo_for(them);
        // The general path below would take the own rook on the destination square for a captured
        // piece.
        return;
    }

    const Piece piece = squares[from];
    const PieceType pt = type_of(piece);
    Square captured_sq = to;
    PieceType ct;
    if (is_en_passant(m)) {
        captured_sq = us == White ? to - 8 : to + 8;
        // The pawn is not on the destination square, so the mover will not overwrite it and its
        // square is emptied here. White capturing onto e6 (44) removes the pawn on e5 (36).
        squares[captured_sq] = Empty;
        ct = Pawn;
    } else {
        ct = type_of(squares[to]);
    }

    if (ct) {
        if (ct == Pawn)
            st.pawn_key ^= ZobristPieceSquare[them][Pawn][captured_sq];
        else
            st.non_pawn_material[them] -= PieceValueMg[ct];

        // The victim must leave the sets before the mover's XOR below; otherwise that XOR would
        // clear the occupied bit on the destination instead of setting it.
        const Bitboard gone = SquareMask[captured_sq];
        by_color[them] ^= gone;
        by_type[ct] ^= gone;
        by_type[0] ^= gone;
        k ^= ZobristPieceSquare[them][ct][captured_sq];
        st.psq -= PieceSquare[make_piece(them, ct)][captured_sq];

        --piece_total;
        const int last = --piece_count[them][ct];
        // The material key reuses the piece-square numbers with a count in place of the square: n
        // pieces contribute entries 0 to n - 1. Going from three knights to two removes entry 2.
        st.material_key ^= ZobristPieceSquare[them][ct][last];

        // The last piece of the list fills the hole.
        const Square last_sq = piece_list[them][ct][last];
        const int slot = list_index[captured_sq];
        piece_list[them][ct][slot] = last_sq;
        list_index[last_sq] = slot;
        // Cleared last, so that it also works when the captured piece was itself the last entry
        // and was just written back into this slot.
        piece_list[them][ct][last] = NoSquare;

        st.rule50 = 0;
    }

    k ^= ZobristPieceSquare[us][pt][from] ^ ZobristPieceSquare[us][pt][to];

    // An en passant right lasts one ply, so the old one is dropped before a double step can set a
    // new one.
    if (st.ep_square != NoSquare) {
        k ^= ZobristEnPassant[st.ep_square];
        st.ep_square = NoSquare;
    }

    // Both squares count: a king or rook may leave its home square, and a rook may be captured on
    // it.
    const CastleRights kept = castle_mask[from] & castle_mask[to];
    if (kept != AllRights && (st.castle_rights & ~kept)) {
        k ^= ZobristCastle[st.castle_rights];
        st.castle_rights &= kept;
        k ^= ZobristCastle[st.castle_rights];
    }

    // Issued early to give the load time. A promotion or a new en passant square still changes k
    // afterwards, so for those moves the hint misses the final key.
    prefetch_table_cluster(k);

    const Bitboard from_to = SquareMask[from] | SquareMask[to];
    by_type[pt] ^= from_to;
    by_color[us] ^= from_to;
    by_type[0] ^= from_to;
    squares[to] = piece;
    squares[from] = Empty;
    // Has to follow the capture block, which still needs the victim's slot stored under the
    // destination square.
    list_index[to] = list_index[from];
    piece_list[us][pt][list_index[to]] = to;

    if (pt == Pawn) {
        st.rule50 = 0;
        st.pawn_key ^= ZobristPieceSquare[us][Pawn][from] ^ ZobristPieceSquare[us][Pawn][to];
        prefetch_pawn_entry(thread_id, st.pawn_key);

        // Among pawn moves only a double step gives 16: e2 (12) to e4 (28) differs in that one
        // bit, and the average, 20, is e3.
        if ((to ^ from) == 16) {
            const Square passed = (from + to) / 2;
            // Looking from the passed square in the mover's own direction finds the enemy pawns
            // that could capture there: for e3, those on d4 and f4. Without one, no square is
            // recorded, so the key does not differ over a right nobody can use.
            if (StepAttacks[piece][passed] & pieces(them, Pawn)) {
                st.ep_square = passed;
                k ^= ZobristEnPassant[passed];
            }
        } else if (is_promotion(m)) {
            const PieceType promo = move_promotion(m);
            const Piece promoted = make_piece(us, promo);
            // Only the type sets change, since the colour and occupied sets already hold the
            // destination square.
            by_type[Pawn] ^= SquareMask[to];
            by_type[promo] |= SquareMask[to];
            squares[to] = promoted;

            const int pawns_left = --piece_count[us][Pawn];
            const int promo_count = ++piece_count[us][promo];
            // Entries are indexed by count as for captures: promoting one of five pawns to a
            // second queen removes pawn entry 4 and adds queen entry 1.
            st.material_key ^= ZobristPieceSquare[us][Pawn][pawns_left] ^ ZobristPieceSquare[us][promo][promo_count - 1];

            // The pawn leaves its list by the last-slot swap; the new piece
            // is appended to its own list.
            const Square last_sq = piece_list[us][Pawn][pawns_left];
            const int slot = list_index[to];
            piece_list[us][Pawn][slot] = last_sq;
            list_index[last_sq] = slot;
            piece_list[us][Pawn][pawns_left] = NoSquare;
            piece_list[us][promo][promo_count - 1] = to;
            // Must come after the pawn-list swap: if this pawn was last in its list, the swap has
            // just written its old slot under the same square.
            list_index[to] = promo_count - 1;

            // Cancels the destination term added above, so the pawn key only loses the origin
            // square.
            st.pawn_key ^= ZobristPieceSquare[us][Pawn][to];
            k ^= ZobristPieceSquare[us][promo][to] ^ ZobristPieceSquare[us][Pawn][to];
            // The pawn's value on the destination is added again below, leaving the new piece's
            // value there minus the pawn's on its origin.
            st.psq += PieceSquare[promoted][to] - PieceSquare[piece][to];
            st.non_pawn_material[us] += PieceValueMg[promo];
        }
    }

    st.psq += PieceSquare[piece][to] - PieceSquare[piece][from];

    st.captured = ct;
    st.key = k;
    st.checkers = 0;

    if (gives) {
        // Castling has already returned, so this covers en passant and promotion, where the
        // mover's type and origin alone do not reveal every checker.
        if (is_special(m)) {
            st.checkers = attackers_of(king_square(them)) & by_color[us];
        } else {
            if (ctx.check_squares[pt] & SquareMask[to])
                st.checkers = SquareMask[to];
            // Uses the occupancy after the move. The results are added to a direct check, so a
            // double check records both pieces.
            if (ctx.discoverers & SquareMask[from]) {
                // A rook can only uncover a diagonal and a bishop only a line.
                if (pt != Rook)
                    st.checkers |= rook_attacks(ctx.king_sq, by_type[0]) & pieces(us, Rook, Queen);
                if (pt != Bishop)
                    st.checkers |= bishop_attacks(ctx.king_sq, by_type[0]) & pieces(us, Bishop, Queen);
            }
        }
    }

    side_to_move = them;
    st.psq += tempo_for(them);
}

// Expects the move that was made last, and undoes its parts in reverse: promotion, then the step,
// then the capture. Piece lists get their contents back but not always their order: [a, b, c] with
// b captured and restored becomes [a, c, b], so no loop may rely on list positions across a make
// and unmake.
void Board::unmake_move(Move m) {
    const Color them = side_to_move, us = them ^ 1;
    side_to_move = us;
    const Square from = move_from(m), to = move_to(m);

    if (is_castling(m)) {
        const Square king_from = from, rook_from = to;
        Square king_to, rook_to;
        castling_targets(king_from, rook_from, king_to, rook_to);
        // As when castling, the slots are read first because origins and targets may overlap.
        const int king_slot = list_index[king_to], rook_slot = list_index[rook_to];
        const Bitboard lifted = SquareMask[king_to] | SquareMask[rook_to];
        by_color[us] ^= lifted;
        by_type[0] ^= lifted;
        by_type[King] ^= SquareMask[king_to];
        by_type[Rook] ^= SquareMask[rook_to];
        squares[king_to] = Empty;
        squares[rook_to] = Empty;
        const Bitboard placed = SquareMask[king_from] | SquareMask[rook_from];
        by_color[us] |= placed;
        by_type[0] |= placed;
        by_type[King] |= SquareMask[king_from];
        by_type[Rook] |= SquareMask[rook_from];
        squares[king_from] = make_piece(us, King);
        squares[rook_from] = make_piece(us, Rook);
        list_index[king_from] = king_slot;
        list_index[rook_from] = rook_slot;
        piece_list[us][King][king_slot] = king_from;
        piece_list[us][Rook][rook_slot] = rook_from;
        state = state->previous;
        return;
    }

    // Turning the piece back into a pawn on the destination square first lets the general code
    // below move it home as a pawn.
    if (is_promotion(m)) {
        const PieceType promo = move_promotion(m);
        const Piece pawn = make_piece(us, Pawn);
        by_type[promo] ^= SquareMask[to];
        by_type[Pawn] |= SquareMask[to];
        squares[to] = pawn;

        const int last = --piece_count[us][promo];
        const Square last_sq = piece_list[us][promo][last];
        const int slot = list_index[to];
        piece_list[us][promo][slot] = last_sq;
        list_index[last_sq] = slot;
        piece_list[us][promo][last] = NoSquare;

        const int pawn_slot = piece_count[us][Pawn]++;
        piece_list[us][Pawn][pawn_slot] = to;
        list_index[to] = pawn_slot;
    }

    const Piece piece = squares[to];
    const PieceType pt = type_of(piece);
    const Bitboard from_to = SquareMask[from] | SquareMask[to];
    by_type[pt] ^= from_to;
    by_color[us] ^= from_to;
    by_type[0] ^= from_to;
    squares[from] = piece;
    squares[to] = Empty;
    list_index[from] = list_index[to];
    piece_list[us][pt][list_index[from]] = from;

    // Read while state is still the record of the move being undone.
    const PieceType ct = state->captured;
    if (ct) {
        Square captured_sq = to;
        if (is_en_passant(m))
            captured_sq = us == White ? to - 8 : to + 8;
        const Bitboard back = SquareMask[captured_sq];
        // Restored only after the mover has left, because clearing the destination square would
        // otherwise erase the returned piece.
        by_color[them] |= back;
        by_type[ct] |= back;
        by_type[0] |= back;
        squares[captured_sq] = make_piece(them, ct);
        const int slot = piece_count[them][ct]++;
        piece_list[them][ct][slot] = captured_sq;
        list_index[captured_sq] = slot;
        ++piece_total;
    }

    state = state->previous;
}

// Passes the turn within the current record and saves only the fields it changes that cannot be
// counted back. Since checkers is left alone, the side to move must not be in check;
// threatens_mate tests that before calling.
void Board::make_null_move(UndoRecord& backup) {
    UndoRecord& st = *state;
    backup.key = st.key;
    backup.ep_square = st.ep_square;
    backup.psq = st.psq;
    backup.previous = st.previous;
    backup.plies_from_null = st.plies_from_null;
    // Linked only after the old link is saved. The backup must outlive the null move, as
    // unmake_null_move finds it through this pointer.
    st.previous = &backup;

    key_history[st.game_ply & (KeyHistorySize - 1)] = st.key;
    ++st.game_ply;

    if (st.ep_square != NoSquare)
        st.key ^= ZobristEnPassant[st.ep_square];
    st.key ^= ZobristSide;
    prefetch_table_cluster(st.key);

    side_to_move ^= 1;
    st.ep_square = NoSquare;
    ++st.rule50;
    // Stops the repetition search in is_drawn from reaching back across the null move.
    st.plies_from_null = 0;
    st.psq += tempo_for(side_to_move);
}

// All moves played after the null move must be undone first, so that state is again the record
// whose previous link is the backup.
void Board::unmake_null_move() {
    UndoRecord& st = *state;
    const UndoRecord& backup = *st.previous;
    st.key = backup.key;
    st.ep_square = backup.ep_square;
    st.psq = backup.psq;
    st.plies_from_null = backup.plies_from_null;
    st.previous = backup.previous;
    side_to_move ^= 1;
    --st.rule50;
    --st.game_ply;
}

// Copies the current record into the board itself, so that the board no longer depends on records
// owned by callers. The link to earlier positions is cut, so moves made before this call can no
// longer be taken back.
void Board::absorb_state() {
    if (state != &root_state)
        root_state = *state;
    root_state.previous = nullptr;
    state = &root_state;
}

}  // namespace zelvatra
