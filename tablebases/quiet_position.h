// Random placements of a table's material where the table alone decides the
// value: no capture, no check and no promotion at the first move. Used to load
// tables and to check that their values follow their moves.
#pragma once

#include <random>

#include "board/types.h"

namespace zelvatra {

// Squares for the count pieces given (each with its colour), drawn from
// random in that order, where neither king stands in check, the side us
// attacks nothing and every pawn stands on its own second to sixth rank;
// false when 1000 tries met none.
bool quiet_squares(const Piece* pieces, int count, Color us, std::mt19937& random, Piece (&squares)[64]);

}  // namespace zelvatra
