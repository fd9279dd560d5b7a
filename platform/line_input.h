// Standard input cut into lines. It is read in blocks into a buffer of the
// engine's own, so that one system call brings in many lines and a whole
// line already read is seen without asking the system. Every reader of
// standard input (the command loop, the search's poll, perft's watch) goes
// through here. A line longer than MaxLineBytes is refused with one message
// and skipped to its end: nothing a front end sends comes near it.
#pragma once

#include <cstddef>
#include <string>

namespace zelvatra {

// The most one read from the system asks for.
constexpr size_t InputBlockBytes = size_t(64) << 10;
// The longest line taken (without its line feed); a game of the most moves
// the rules allow is some 70 KB as a "position ... moves" line.
constexpr size_t MaxLineBytes = size_t(1) << 20;

enum class LineRead { Nothing, Line, End };

// Whether a line, or the end of input, can be taken without blocking: a
// complete line in the buffer answers first, then the system is asked.
bool input_line_waiting();

// One read of at most InputBlockBytes, made only when the buffer holds no
// complete line and the system says the read returns at once.
void read_waiting_input();

// The next line from the buffer alone, without its line feed and a "\r"
// before it. A last line without a line feed counts once the input has
// ended; End after it. Nothing while no complete line is buffered.
LineRead take_buffered_line(std::string& line);

// The next line, waiting for it to be complete; false at the end of input.
bool read_input_line(std::string& line);

// Forgets what was read and that the input had ended: standard input was
// replaced (tests).
void reset_line_input();

}  // namespace zelvatra
