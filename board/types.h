// Core vocabulary: squares, colours, pieces, packed moves, the value scale and
// the packed middle-game/endgame score. Plain integers so that tables can be
// indexed directly and moves fit in one word.
#pragma once

#include <cstdint>

namespace zelvatra {

using Square = int;
using Color = int;
using PieceType = int;
using Piece = int;
using Bitboard = uint64_t;
using HashKey = uint64_t;
using Value = int32_t;
using TaperedScore = int32_t;
using Depth = int;
using Move = uint32_t;
using CastleRights = int;

// One past the last square, so it must be tested before indexing a 64-entry table, as key_after
// does with ZobristEnPassant.
constexpr Square NoSquare = 64;

constexpr Color White = 0;
constexpr Color Black = 1;

constexpr PieceType NoPieceType = 0;
constexpr PieceType Pawn = 1;
constexpr PieceType Knight = 2;
constexpr PieceType Bishop = 3;
constexpr PieceType Rook = 4;
constexpr PieceType Queen = 5;
constexpr PieceType King = 6;

constexpr Piece NoPiece = 0;
// Board squares without a piece hold this, not NoPiece. type_of gives 0 for it, but color_of gives
// 2, which is out of range for tables indexed by colour.
constexpr Piece Empty = 16;

// One bit per right, so any combination is a number from 0 to 15 and indexes ZobristCastle
// directly.
constexpr CastleRights WhiteShort = 1;
constexpr CastleRights BlackShort = 2;
constexpr CastleRights WhiteLong = 4;
constexpr CastleRights BlackLong = 8;
constexpr CastleRights AllRights = 15;

constexpr Depth OnePly = 2;

constexpr Value DrawValue = 0;
constexpr Value KnownWinValue = 15000;
constexpr Value MateValue = 30000;
constexpr Value InfiniteValue = 30001;
// Lies outside plus or minus InfiniteValue, so it cannot be confused with a score inside those
// bounds.
constexpr Value NoneValue = 30002;

constexpr int MaxMoves = 256;

// Move word: bits 0-5 destination, 6-11 origin, 12-14 promotion type,
// 15 en passant, 16 castling (destination = the castling rook's square).
constexpr Move NoMove = 0;
// Origin and destination are both square 1 (1 | 1 << 6), which no real move can have, so it stays
// distinct from moves and from NoMove.
constexpr Move NullMove = 65;
constexpr Move PromotionMask = 0x7000;
constexpr Move EnPassantFlag = 0x8000;
constexpr Move CastlingFlag = 0x10000;
constexpr Move SpecialMask = 0x1F000;

constexpr Square move_to(Move m) { return Square(m & 0x3F); }
constexpr Square move_from(Move m) { return Square((m >> 6) & 0x3F); }
constexpr PieceType move_promotion(Move m) { return PieceType((m >> 12) & 7); }
constexpr bool is_special(Move m) { return (m & SpecialMask) != 0; }
constexpr bool is_promotion(Move m) { return (m & PromotionMask) != 0; }
constexpr bool is_en_passant(Move m) { return (m & EnPassantFlag) != 0; }
constexpr bool is_castling(Move m) { return (m & CastlingFlag) != 0; }

constexpr Move make_move_word(Square from, Square to) { return Move(to | (from << 6)); }
constexpr Move make_promotion(Square from, Square to, PieceType p) { return Move(to | (from << 6) | (p << 12)); }
constexpr Move make_en_passant(Square from, Square to) { return Move(to | (from << 6)) | EnPassantFlag; }
// The destination holds the mover's own rook, so an occupied destination does not imply a capture;
// is_capture tests the castling flag for this reason.
constexpr Move make_castling(Square king, Square rook) { return Move(rook | (king << 6)) | CastlingFlag; }

struct ScoredMove {
    Move move;
    int32_t score;
};

// Squares and pieces.
constexpr int file_of(Square s) { return s & 7; }
constexpr int rank_of(Square s) { return s >> 3; }
constexpr Square make_square(int file, int rank) { return Square(file | (rank << 3)); }
// Flips the rank and keeps the file: 12 (e2) becomes 52 (e7).
constexpr Square flip_square(Square s) { return s ^ 56; }
constexpr bool is_dark(Square s) { return ((file_of(s) + rank_of(s)) & 1) == 0; }
constexpr int relative_rank(Color c, Square s) { return c == White ? rank_of(s) : 7 - rank_of(s); }
constexpr Square relative_square(Color c, Square s) { return c == White ? s : s ^ 56; }

constexpr PieceType type_of(Piece p) { return p & 7; }
constexpr Color color_of(Piece p) { return p >> 3; }
constexpr Piece make_piece(Color c, PieceType t) { return (c << 3) | t; }

// Seventeen entries so that Empty (16) can be looked up and is worth 0. Kings are also worth 0,
// which is why exchange_loses tests for a king on the target separately.
constexpr Value PieceValueMg[17] = {0, 198, 817, 836, 1270, 2521, 0, 0, 0, 198, 817, 836, 1270, 2521, 0, 0, 0};
constexpr Value PieceValueEg[17] = {0, 258, 846, 857, 1278, 2558, 0, 0, 0, 258, 846, 857, 1278, 2558, 0, 0, 0};

// Packed score mg * 65536 + eg; a negative endgame half borrows from the upper half.
constexpr TaperedScore pack_score(Value mg, Value eg) { return TaperedScore(uint32_t(mg) * 65536u + uint32_t(eg)); }
constexpr Value eg_part(TaperedScore s) { return Value(int16_t(uint16_t(uint32_t(s) & 0xFFFF))); }
// Adding half a unit undoes the borrow: (655357 + 32768) >> 16 is 10 again. The sum is 64-bit so
// that it cannot overflow near the top of the range.
constexpr Value mg_part(TaperedScore s) { return Value((int64_t(s) + 32768) >> 16); }
// Each half is divided separately, since dividing the packed word would spill the middle-game
// remainder into the endgame half.
constexpr TaperedScore divide_score(TaperedScore s, int n) { return pack_score(mg_part(s) / n, eg_part(s) / n); }

// Shorter mates score higher: mate_in(3) is 29997 and mate_in(5) is 29995.
constexpr Value mate_in(int ply) { return MateValue - ply; }
constexpr Value mated_in(int ply) { return ply - MateValue; }

}  // namespace zelvatra
