// Time management and input during a search.
//
// A timed search gets an optimum and a maximum thinking time from the clock,
// the increment, the moves to the next control and how far the game has come
// (a move early in the game matters more than one late in it). The main
// thread's search polls standard input and the clock every few thousand
// nodes; it never blocks there, so a line that arrives in pieces is gathered
// across polls.
#pragma once

#include <cstdint>
#include <string>

namespace zelvatra {

class Board;

// Wall-clock milliseconds since 1970; search times use its low 32 bits.
int64_t now_ms();

// Milliseconds since the search's start time.
int32_t elapsed_ms();

// How much a move at each game ply matters; plies beyond 511 use entry 511.
extern const int32_t MoveImportance[512];

struct TimeBudget {
    int32_t optimum = 0;
    int32_t maximum = 0;
    int32_t instability_extra = 0;

    // Reads "Emergency Move Horizon", "Emergency Base Time", "Emergency Move
    // Time", "Minimum Thinking Time", "Ponder" and "Threads" (for the reserve).
    void init(int32_t own_clock, int32_t own_increment, int32_t moves_to_go, int game_ply);

    // Extra time while the best move keeps changing; replaces the previous extra.
    void add_instability(int changes_now, int changes_before);

    int32_t available() const;
};

// Milliseconds a timed search leaves on its clock at the least, for the
// stopping, the answer and the interface's reading that it does not time.
int32_t clock_reserve(int threads);

// Written by thread 0 before the helpers are woken and between iterations.
TimeBudget& time_budget();

// Nodes between two polls: from the node limit, else from the own clock.
int32_t poll_interval_for(int32_t own_clock, int32_t node_limit);

// Whether a line (or the end of input) can be read without blocking.
bool input_available();

// Reads "quit", "stop", "ponderhit" and "isready" from standard input if any
// is waiting, raises the once-a-second node report and sets the abort flag
// when a time, move-time or node limit is reached. Thread 0 only.
void poll_input(const Board& board);

// Blocks until "stop", "ponderhit" or "quit" (or the end of input) arrives,
// answering "isready" meanwhile.
void wait_for_stop();

// After a search: the rest of a line whose start the poll had already read,
// read blocking; false when no partial line is pending.
bool finish_pending_line(std::string& line);

}  // namespace zelvatra
