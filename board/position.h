// The board: placement, bitboards, piece lists and everything the search asks
// for at every node (keys, psq, non-pawn material, checkers), kept up to date
// incrementally. Per-move state lives in a chain of caller-owned UndoRecords
// so that taking a move back is a step to the previous record.
#pragma once

#include <string>

#include "board/bitboard.h"
#include "board/types.h"

namespace zelvatra {

struct UndoRecord {
    // Copied from the previous record by every move, then adjusted.
    HashKey pawn_key;
    HashKey material_key;
    CastleRights castle_rights;
    int rule50;
    int game_ply;
    int plies_from_null;
    Square ep_square;
    TaperedScore psq;
    Value non_pawn_material[2];
    // Written fresh by every move.
    PieceType captured;
    HashKey key;
    Bitboard checkers;
    UndoRecord* previous;
};

extern HashKey ZobristPieceSquare[2][8][64];
extern HashKey ZobristEnPassant[64];
extern HashKey ZobristCastle[16];
extern HashKey ZobristSide;
extern HashKey ExclusionKey;
extern TaperedScore PieceSquare[16][64];

constexpr TaperedScore TempoBonus = pack_score(48, 22);
constexpr TaperedScore HalfTempo = pack_score(24, 11);

// Ring size of the repetition history: a power of two above the longest
// look-back that matters (100 reversible plies).
constexpr int KeyHistorySize = 256;

void init_zobrist();
void init_piece_square();

class Board;

// Facts about the enemy king computed once per position so that each move's
// check test costs a few lookups.
struct CheckContext {
    Bitboard discoverers;
    Bitboard check_squares[8];
    Square king_sq;

    explicit CheckContext(const Board& board);
};

class Board {
public:
    Piece squares[64];
    Bitboard by_type[8];
    Bitboard by_color[2];
    int piece_count[2][8];
    int piece_total;
    Square piece_list[2][8][16];
    int list_index[64];
    Color side_to_move;
    HashKey key_history[KeyHistorySize];
    CastleRights castle_mask[64];
    UndoRecord root_state;
    int king_file;
    int short_rook_file;
    int long_rook_file;
    bool chess960;
    int setup_plies;
    int thread_id;
    uint64_t nodes;
    uint64_t tb_hits;
    uint64_t tb_hits_snapshot;
    UndoRecord* state;

    Board();
    Board(const std::string& fen, bool is_chess960, int thread);
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    // Set-up and copies. A malformed FEN is reported and leaves the board as it was.
    bool set_from_fen(const std::string& fen, bool is_chess960);
    void copy_for_thread(const Board& other, int thread);
    void set_flipped(const Board& other);
    std::string to_fen() const;
    void print_board(Move m) const;

    // Queries.
    Piece piece_on(Square s) const { return squares[s]; }
    Bitboard occupied() const { return by_type[0]; }
    Bitboard pieces(Color c, PieceType t) const { return by_color[c] & by_type[t]; }
    Bitboard pieces(Color c, PieceType a, PieceType b) const { return by_color[c] & (by_type[a] | by_type[b]); }
    Square king_square(Color c) const { return piece_list[c][King][0]; }
    int count(Color c, PieceType t) const { return piece_count[c][t]; }
    const Square* list(Color c, PieceType t) const { return piece_list[c][t]; }
    Color side() const { return side_to_move; }
    CastleRights castle_rights() const { return state->castle_rights; }
    bool can_castle(CastleRights r) const { return (state->castle_rights & r) != 0; }
    Square ep_square() const { return state->ep_square; }
    int rule50() const { return state->rule50; }
    int game_ply() const { return state->game_ply; }
    int plies_from_null() const { return state->plies_from_null; }
    PieceType captured() const { return state->captured; }
    Bitboard checkers() const { return state->checkers; }
    bool in_check() const { return state->checkers != 0; }
    HashKey key() const { return state->key; }
    // The key after a move, for a prefetch only: exact unless the move
    // castles, promotes, captures en passant, pushes a pawn two squares or
    // changes the castling rights.
    HashKey key_after(Move m) const {
        const Square from = move_from(m), to = move_to(m);
        const Color us = side_to_move;
        HashKey k = state->key ^ ZobristSide ^ ZobristPieceSquare[us][type_of(squares[from])][from] ^
                    ZobristPieceSquare[us][type_of(squares[from])][to];
        if (squares[to] != Empty) k ^= ZobristPieceSquare[us ^ 1][type_of(squares[to])][to];
        if (state->ep_square != NoSquare) k ^= ZobristEnPassant[state->ep_square];
        return k;
    }
    HashKey pawn_key() const { return state->pawn_key; }
    HashKey material_key() const { return state->material_key; }
    TaperedScore psq() const { return state->psq; }
    Value non_pawn_material(Color c) const { return state->non_pawn_material[c]; }
    bool is_capture(Move m) const {
        return (m & (EnPassantFlag | CastlingFlag)) ? !is_castling(m) : squares[move_to(m)] != Empty;
    }
    bool is_capture_or_promotion(Move m) const {
        return is_special(m) ? !is_castling(m) : squares[move_to(m)] != Empty;
    }

    bool is_drawn() const;

    // Attacks and pins.
    Bitboard attackers_of(Square s) const { return attackers_of(s, by_type[0]); }
    Bitboard attackers_of(Square s, Bitboard occ) const;
    Bitboard piece_attacks_from(Piece p, Square s) const { return piece_attacks(p, s, by_type[0]); }
    Bitboard pinned_mask(Color c) const;
    Bitboard discoverer_mask(Color c) const;

    // Move tests.
    // Inline for the common answers: a direct check, or a plain move of a
    // piece that uncovers no line.
    bool gives_check(Move m, const CheckContext& ctx) const {
        const Square from = move_from(m);
        if (ctx.check_squares[type_of(squares[from])] & SquareMask[move_to(m)])
            return true;
        if (!(ctx.discoverers & SquareMask[from]) && !is_special(m))
            return false;
        return gives_check_slow(m, ctx);
    }
    bool gives_check_simple(Move m) const;
    // Inline for the common case, a move that is neither a king move, nor
    // en passant, nor a pinned piece's: the selector asks for every move.
    bool is_legal(Move m, Bitboard pinned) const {
        const Square from = move_from(m);
        if (!((pinned | SquareMask[king_square(side_to_move)]) & SquareMask[from]) && !is_en_passant(m))
            return true;
        return is_legal_slow(m, pinned);
    }
    bool is_legal_evasion(Move m, Bitboard pinned) const;
    bool is_valid_move(Move m, Bitboard pinned) const;
    bool contains_move(Move m) const;
    Value exchange_value(Move m) const;
    // Inline for the common answer, a capture of a piece worth at least the
    // capturer: the selector and the searches ask for every capture.
    Value exchange_sign(Move m) const {
        if (PieceValueMg[squares[move_to(m)]] >= PieceValueMg[squares[move_from(m)]])
            return 1;
        return exchange_value(m);
    }
    // exchange_sign(m) < 0, stopping as soon as the sign is settled.
    bool exchange_loses(Move m) const {
        const Square to = move_to(m);
        if (PieceValueMg[squares[to]] >= PieceValueMg[squares[move_from(m)]] || type_of(squares[to]) == King)
            return false;
        return exchange_loses_slow(m);
    }
    struct ExchangeStart {
        Bitboard occupied, rooks, bishops, attackers;
        PieceType captured_type;
    };
    ExchangeStart exchange_start(Square from, Square to) const;
    bool move_threatens(Move m, Square s) const;
    bool is_checkmate() const;
    bool threatens_mate();

    // Changing the board.
    void make_move(Move m, UndoRecord& record, const CheckContext& ctx, bool gives);
    void make_move(Move m, UndoRecord& record);
    void unmake_move(Move m);
    void make_null_move(UndoRecord& backup);
    void unmake_null_move();

    // Bookkeeping for the "position" command.
    void clear_game_ply() { state->game_ply = 0; }
    void count_setup_ply() { ++setup_plies; }
    void absorb_state();

    // Consistency check of every incremental field against a fresh computation.
    bool is_consistent() const;

private:
    bool is_legal_slow(Move m, Bitboard pinned) const;
    bool exchange_loses_slow(Move m) const;
    bool gives_check_slow(Move m, const CheckContext& ctx) const;
    void clear();
    void put_piece(Piece p, Square s);
    void compute_state();
    void rebuild_castle_mask();
    void copy_from(const Board& other);
};

}  // namespace zelvatra
