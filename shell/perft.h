// The "perft" debugging command: counts the leaves of the legal move tree of
// the command board and reports count, time and speed.
#pragma once

#include <cstdint>
#include <istream>

namespace zelvatra {

class Board;

// Executes the rest of a "perft" line; a missing or non-numeric depth does
// nothing. "quit" or the end of input ends a long count and returns false;
// "stop" ends it without a report; other lines that arrive meanwhile are
// executed once it is done.
bool run_perft(Board& board, std::istream& tokens);

// The reported speed: leaves per second, truncated to 32 bits. Zero elapsed
// milliseconds count as one, so a tree counted within the clock's resolution
// reports leaves × 1000 rather than a division by zero; the figure saturates
// at the largest 32-bit value.
int32_t perft_speed(uint32_t leaves, int64_t elapsed_ms);

}  // namespace zelvatra
