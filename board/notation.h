// Move text: coordinate notation for the protocol (both directions) and
// standard algebraic notation for the diagram and the search log. Castling
// is internally the king taking its own rook, which is also how Chess960
// writes it; standard chess writes the king's step to the g- or c-file.
#pragma once

#include <string>

#include "board/types.h"

namespace zelvatra {

class Board;

// "e4" style; "-" for NoSquare.
std::string square_name(Square s);

// "e2e4", "e7e8q", "e1g1" (standard castling: the king's square and its
// destination, so f1g1 from f1) or "e1h1" (Chess960 castling: the rook's square);
// "(none)" for NoMove and "0000" for NullMove.
std::string move_to_coordinate(Move m, bool chess960);

// Move word for coordinate text in this position, without a legality test.
// Text whose first four characters are not two square names gives NoMove.
Move coordinate_to_move(const Board& board, const std::string& text);

// SAN of a legal move ("Nbd2", "exd6", "bxa8=Q#", "O-O+"); the move is made
// and taken back to test for check, so the board ends as it was.
std::string write_san(Board& board, Move m);

}  // namespace zelvatra
