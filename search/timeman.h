// Time management and input during a search.
//
// A timed search gets an optimum and a maximum thinking time from the clock,
// the increment, the moves to the next control and how far the game has come
// (a move early in the game matters more than one late in it). The main
// thread's search polls standard input and the clock every few thousand
// nodes, and besides whenever a millisecond has gone by without a poll, also
// while it waits at a split node for its assistants: limits and "stop" are
// then served as promptly on many threads as on one. A poll never blocks, so
// a line that arrives in pieces is gathered across polls (in the input
// buffer that every reader of standard input shares).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "search/signals.h"

namespace zelvatra {

class Board;

// Milliseconds of a monotonic clock (a step of the time of day does not move
// it); search times use its low 32 bits.
int64_t now_ms();

// Milliseconds since the search's start time.
int32_t elapsed_ms();

// How much a move at each game ply matters; plies beyond 511 use entry 511.
extern const int32_t MoveImportance[512];

// Thread 0 writes it; shared-table helpers read available() for their
// tablebase probes while thread 0 changes the extra between iterations, so
// every field is a relaxed word.
struct TimeBudget {
    Relaxed<int32_t> optimum;
    Relaxed<int32_t> maximum;
    Relaxed<int32_t> instability_extra;

    // Reads "Emergency Move Horizon", "Emergency Base Time", "Emergency Move
    // Time", "Minimum Thinking Time", "Ponder", and "Move Overhead" and
    // "Threads" for the reserve, whose thread count is at most the
    // processors we may run on.
    void init(int32_t own_clock, int32_t own_increment, int32_t moves_to_go, int game_ply);

    // Extra time while the best move keeps changing; replaces the previous extra.
    void add_instability(int changes_now, int changes_before);

    int32_t available() const;
};

// Milliseconds a timed search leaves on its clock at the least, for the
// stopping, the answer and the interface's reading that it does not time:
// "Move Overhead" and 1 ms for each thread beyond the first.
int32_t clock_reserve(int32_t move_overhead, int threads);

// Written by thread 0 at the start of a timed search, before any helper is
// woken, and between iterations, while shared-table helpers search on.
TimeBudget& time_budget();

// Nodes between two polls: from the node limit, else from the own clock.
int32_t poll_interval_for(int32_t own_clock, int32_t node_limit);

// Whether a line (or the end of input) can be read without blocking.
bool input_available();

// Thread 0 polls at least this often.
constexpr std::chrono::microseconds PollPeriod{1000};
// Thread 0's node visits between two looks at the clock for an overdue poll.
constexpr int32_t ClockCheckVisits = 64;

// Reads the complete lines waiting on standard input, acting on "quit",
// "stop", "ponderhit" and "isready" and keeping every other line for the
// command loop (lines after one that ends the search are left unread; once
// the search is aborted nothing more is read). One poll makes at most one
// read from the system and takes at most a block's worth of lines, so the
// limits below are checked however much input keeps coming. Standard output
// that can no longer be written counts as "quit". It also raises the
// once-a-second node report and sets the abort flag when a time, move-time
// or node limit is reached. The node limit is compared with the node visits
// of all threads. board is the one thread 0 works on now. Thread 0 only.
void poll_input(const Board& board);

// The same poll when PollPeriod has passed since the last one. On one thread
// the node limit is left to the polls counted in nodes, so that a
// node-limited search ends at the same count every time.
void poll_if_overdue(const Board& board);

// A helper that finds thread 0 has not polled for this long gives its
// processor away: with more threads than free processors, thread 0 would
// otherwise wait a whole round of the system's scheduler before it reads
// "stop" or the clock. Thread 0 polls every PollPeriod while it runs.
constexpr std::chrono::microseconds MainThreadWaitLimit{2000};
// Helper threads' node visits between two looks at thread 0's last poll.
constexpr uint64_t GiveWayCheckVisits = 256;

// Yields the processor when thread 0's last poll is MainThreadWaitLimit
// old during a search. Helper threads, every GiveWayCheckVisits visits.
void give_way_if_main_thread_waits();

// Whether the end of standard input counts as "quit" during a search (the
// default). The benchmark runs on without input.
void set_end_of_input_quits(bool quits);

// Blocks until "stop", "ponderhit" or "quit" (or the end of input, or failed
// output) arrives, answering "isready" and keeping other lines meanwhile.
void wait_for_stop();

// Keeps a line for the command loop, as the poll does: the kept lines are
// capped, and the first one dropped is reported with an "info string".
void keep_for_command_loop(std::string line);

// For the command loop: the oldest line a search kept; false when there is
// none (what follows comes from standard input).
bool next_deferred_line(std::string& line);

// Whether a write to standard output has failed (the reader went away).
bool output_failed();

}  // namespace zelvatra
