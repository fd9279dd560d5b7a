#include "shell/perft.h"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <string>

#include "board/movegen.h"
#include "board/position.h"

namespace zelvatra {

namespace {

// Deeper trees are beyond any run time; the bound only keeps the half-ply
// arithmetic from overflowing.
constexpr long MaxPerftPlies = 1000;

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

void run_perft(Board& board, std::istream& tokens) {
    std::string token;
    if (!(tokens >> token))
        return;
    const char* text = token.c_str();
    char* end = nullptr;
    long plies = std::strtol(text, &end, 10);
    if (end == text)
        return;
    if (plies > MaxPerftPlies)
        plies = MaxPerftPlies;
    if (plies < 0)
        plies = 0;

    const int64_t start = clock_ms();
    const uint32_t leaves = perft(board, Depth(plies) * OnePly);
    const int64_t elapsed = clock_ms() - start;

    std::cout << "\nNodes " << leaves << "\nTime (ms) " << elapsed << "\nNodes/second "
              << perft_speed(leaves, elapsed) << "\n"
              << std::flush;
}

}  // namespace zelvatra
