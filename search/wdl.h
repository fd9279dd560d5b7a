// Win/draw/loss figures for "UCI_ShowWDL": the share of games the side to
// move wins, draws and loses from a score, by a logistic model whose centre
// and slope depend on the material left on the board, fitted on the engine's
// own games by tools/fit_wdl.py.
#pragma once

#include "board/types.h"

namespace zelvatra {

class Board;

// Permille figures that sum to 1000.
struct WdlFigures {
    int win;
    int draw;
    int loss;
};

// P + 3N + 3B + 5R + 9Q of both sides.
int wdl_material(const Board& board);

// The model for a score in pawns from the side to move's view.
WdlFigures wdl_model(double pawns, int material);

// The figures of a search value from the side to move's view: certain for a
// mate, a table win or loss or another known win; a certain draw when
// known_draw (a root the tables or the rules settle as a draw); the model
// on the printed centipawns otherwise.
WdlFigures wdl_of_value(Value v, int material, bool known_draw);

}  // namespace zelvatra
