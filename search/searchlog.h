// Search log: when "Use Search Log" is on, each search appends a readable
// record to the file named by "Search Log Filename": a header with the
// position and the clock, one line per update of the first principal
// variation (score, time, nodes, the variation in SAN) and a footer with the
// totals and the chosen moves. The file is opened and closed by every search;
// a file that cannot be opened makes the writes of that search vanish.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "board/types.h"

namespace zelvatra {

class Board;

enum class LogBound { Lower, Upper, Exact };

// Opens the file for appending and writes the header.
void log_open(const Board& board, int own_clock_ms, int own_increment_ms, int moves_to_go, bool infinite,
              bool ponder);

// Text of one log line (without the line end): iteration, bound, score, time,
// nodes (the board's counter) and the variation (ended by NoMove) in SAN,
// wrapped at 80 columns.
std::string log_line(const Board& board, int64_t elapsed_ms, int iteration, Value score, LogBound bound,
                     const Move* pv);

// Writes log_line(...) and a line end to the open log.
void write_log_line(const Board& board, int64_t elapsed_ms, int iteration, Value score, LogBound bound,
                    const Move* pv);

// Writes the footer (nodes, speed over elapsed_ms, best and ponder move in
// SAN) and closes the file. best may be NoMove.
void log_close(const Board& board, Move best, Move ponder, int64_t elapsed_ms);

// The variation in SAN on a copy of the board, each move followed by a blank,
// wrapped before a move that would pass column 80, continuation lines
// indented by start_column blanks.
std::string san_line(const Board& board, const Move* pv, int start_column);

// Pieces of a log line, exposed for their exact formats.
std::string log_score_text(Value score);
std::string log_time_text(int64_t ms);
std::string log_nodes_text(uint64_t nodes);

}  // namespace zelvatra
