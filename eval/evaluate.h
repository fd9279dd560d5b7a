// The static evaluation: a middle-game and an endgame score built from the
// board's incremental piece-square sum, material imbalance, pawn structure
// and the piece, king, threat, passed-pawn and space terms, blended by game
// phase. Five groups of terms are scaled by weights the user sets through
// options; the weights are read once per search, never during one, so every
// search thread reads them without locking.
#pragma once

#include <array>

#include "board/types.h"

namespace zelvatra {

class Board;

struct EvalWeights {
    TaperedScore mobility;
    TaperedScore pawn_structure;
    TaperedScore passed_pawns;
    TaperedScore space;
    TaperedScore king_danger[2];  // indexed by the colour of the king in danger
};

// Both halves multiplied by the weight's halves / 256, truncating.
TaperedScore weigh(TaperedScore v, TaperedScore w);

// Reads the weight options; us is the side to move at the start of the
// search, whose king gets the "Cowardice" weight. Also rebuilds KingDanger.
void read_eval_weights(Color us);
const EvalWeights& eval_weights();

// Penalty curve of the king-danger units 0..99 before weighting.
extern const std::array<int, 100> DangerCurve;
void build_king_danger();
// KingDanger[c][units]: the weighted penalty for colour c's king.
TaperedScore king_danger(Color c, int units);

// Value for the side to move, always even; margin gets the middle-game size
// of the king-danger penalty of the side to move's king. Uses the pawn and
// material tables of the board's thread, which must exist.
Value evaluate(const Board& board, Value& margin);

}  // namespace zelvatra
