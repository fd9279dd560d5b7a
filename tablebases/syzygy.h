// Syzygy tablebases through Debian's Fathom library: the "SyzygyPath"
// folders checked and handed to it, win/draw/loss probes for the search on
// every thread (the library locks nothing on a probe of a table it has
// opened), and the ranking of the root moves by the distance-to-zeroing
// tables, on the root search's thread only.
#pragma once

#include <string>

#include "board/types.h"

namespace zelvatra {

class Board;

// A table win, from the winner's view, is this value less the ply: above
// every evaluation, below every mate score, and never printed as a mate.
constexpr Value TablebaseWinValue = 29000;

// Re-initialises the library when "SyzygyPath" differs from the text it was
// started with and prints what it found. Main thread, between searches only.
void configure_syzygy();

// The most pieces of any table found; 0 when none are loaded.
int syzygy_largest();

// The value of a position without castling rights whose last move zeroed the
// fifty-move counter, from the side to move's view, or NoneValue. With
// rule50, wins and losses that the fifty-move rule spoils are draws. A
// success counts in the board's tb_hits. Safe from every search thread.
Value probe_syzygy_wdl(Board& board, int ply, bool rule50);

// Keeps in moves[0, k) the root moves that preserve the best result (in
// their given order), sets value to that result (a table win, a draw or a
// table loss, at the root) and returns k; returns 0, leaving the moves as
// they are, when the tables do not know every move. Each move ranked counts
// in the board's tb_hits. Root search thread only.
int filter_root_moves_by_syzygy(Board& board, bool rule50, Move* moves, int count, Value& value);

}  // namespace zelvatra
