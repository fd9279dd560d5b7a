#include "shell/perft.h"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>

#include "board/movegen.h"
#include "board/position.h"
#include "platform/line_input.h"
#include "search/timeman.h"

namespace zelvatra {

namespace {

// Deeper trees are beyond any run time; the bound only keeps the half-ply
// arithmetic from overflowing.
constexpr long MaxPerftPlies = 1000;

// A subtree this shallow is counted in well under a millisecond, so the
// input is read only between the moves of deeper nodes.
constexpr Depth WatchedDepth = 3 * OnePly;

// Lines that arrive while a tree is counted: "quit" (or the end of input)
// and "stop" end the count; every other line is kept for the command loop,
// to run once the count has ended, as it would without the watch. One look
// reads from the system at most once.
struct InputWatch {
    bool stopped = false;
    bool quit = false;

    bool should_stop() {
        if (stopped)
            return true;
        read_waiting_input();
        std::string line, word;
        for (;;) {
            const LineRead read = take_buffered_line(line);
            if (read == LineRead::Nothing)
                break;
            if (read == LineRead::End)
                line = "quit";
            word.clear();
            std::istringstream(line) >> word;
            if (word == "quit")
                quit = stopped = true;
            else if (word == "stop")
                stopped = true;
            else
                keep_for_command_loop(line);
            if (stopped)
                break;
        }
        return stopped;
    }
};

// The same count as perft, reading the input between moves at every node
// deeper than WatchedDepth; once told to stop the sum is incomplete.
uint32_t count_leaves(Board& board, Depth depth, InputWatch& watch) {
    if (depth <= WatchedDepth)
        return perft(board, depth);
    ScoredMove list[MaxMoves];
    ScoredMove* end = generate_legal(board, list, false);
    UndoRecord record;
    uint32_t leaves = 0;
    for (ScoredMove* it = list; it != end && !watch.should_stop(); ++it) {
        board.make_move(it->move, record);
        leaves += count_leaves(board, depth - OnePly, watch);
        board.unmake_move(it->move);
    }
    return leaves;
}

int64_t clock_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int32_t perft_speed(uint32_t leaves, int64_t elapsed_ms) {
    const double seconds = double(elapsed_ms > 0 ? elapsed_ms : 1) * 0.001;
    const double speed = double(leaves) / seconds;
    if (speed >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return int32_t(speed);
}

bool run_perft(Board& board, std::istream& tokens) {
    std::string token;
    if (!(tokens >> token))
        return true;
    const char* text = token.c_str();
    char* end = nullptr;
    long plies = std::strtol(text, &end, 10);
    if (end == text)
        return true;
    if (plies > MaxPerftPlies)
        plies = MaxPerftPlies;
    if (plies < 0)
        plies = 0;

    InputWatch watch;
    const int64_t start = clock_ms();
    const uint32_t leaves = count_leaves(board, Depth(plies) * OnePly, watch);
    const int64_t elapsed = clock_ms() - start;

    if (watch.quit)
        return false;
    if (!watch.stopped)
        std::cout << "\nNodes " << leaves << "\nTime (ms) " << elapsed << "\nNodes/second "
                  << perft_speed(leaves, elapsed) << "\n"
                  << std::flush;
    return true;
}

}  // namespace zelvatra
