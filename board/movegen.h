// Move generation. Each generator appends the pseudo-legal moves of one kind
// for the side to move to a caller's list (MaxMoves entries) and returns the
// position after the last entry. The emission order is fixed: move ordering
// sorts stably, so ties keep it and fixed-depth node counts depend on it.
// Legality, except for castling, is left to Board::is_legal.
#pragma once

#include <cstdint>

#include "board/types.h"

namespace zelvatra {

class Board;

// Not in check: captures, en passant and queen promotions.
ScoredMove* generate_captures(const Board& board, ScoredMove* list);
// Not in check: non-captures, under-promotions and castling.
ScoredMove* generate_quiets(const Board& board, ScoredMove* list);
// Not in check: non-captures that give check, and checking knight promotions.
ScoredMove* generate_quiet_checks(const Board& board, ScoredMove* list);
// In check: king steps off the checking lines and, against one checker,
// captures of it and interpositions.
ScoredMove* generate_evasions(const Board& board, ScoredMove* list);
// Not in check: every pseudo-legal move.
ScoredMove* generate_all(const Board& board, ScoredMove* list);
// Evasions in check, else all moves; unless pseudo_only, the illegal ones are
// removed (each hole filled with the list's last move).
ScoredMove* generate_legal(const Board& board, ScoredMove* list, bool pseudo_only);

// Leaf count of the legal move tree; depth in half-plies, the last ply is
// counted without being made. Wraps at 32 bits.
uint32_t perft(Board& board, Depth depth);

}  // namespace zelvatra
