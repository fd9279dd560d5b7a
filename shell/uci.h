// The UCI front end: the engine's identity, the one command board and the
// dispatcher that executes one input line at a time.
#pragma once

#include <istream>
#include <string>

namespace zelvatra {

class Board;

constexpr const char* ProductName = "Zelvatra";
constexpr const char* ProductVersion = "2.0.1 RV GTB Tervik";
constexpr const char* WordSizeSuffix = " 64bit";
constexpr const char* AuthorName = "Orvandel";

constexpr const char* StartFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

std::string engine_title();

// The board every command acts on; set up from StartFen on first use.
Board& command_board();

// Executes the rest of a "setoption" line; a line naming an option, with or
// without a value, re-applies the tablebase settings.
void run_setoption(std::istream& tokens);

// Executes one line; false once the engine should shut down.
bool handle_command(const std::string& line);

// Banner, then lines from standard input until "quit" or the end of input.
void run_command_loop();

}  // namespace zelvatra
