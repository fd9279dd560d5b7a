/*
 * Plays one list of positions through the search or perft and sums their nodes and time into a
 * report on standard error. run_benchmark first fills in missing arguments, then assigns the
 * engine options, sizes the tables, builds the limits and loads the positions, all before the
 * clock starts. Each position then gets its own board, and its node count is added to one total.
 * The report is printed after the last position or an early quit, and the function then waits for
 * input before it returns.
 */
#include "shell/bench.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>

#include "board/movegen.h"
#include "board/position.h"
#include "options/options.h"
#include "platform/line_input.h"
#include "search/root.h"
#include "search/timeman.h"

namespace zelvatra {

namespace {

// In command-line order, counted from the third program argument. Entries 2 and 4 belong together:
// a limit of 12 of the type "depth".
const char* const DefaultArguments[6] = {"128", "1", "12", "default", "depth", "1"};

// Perft deeper than this is beyond any run time; the bound keeps the
// half-ply depth from overflowing.
constexpr int32_t MaxPerftPlies = 1000;

bool is_directory(const std::string& name) {
    // The error_code overload does not throw. A name that cannot be examined counts as no
    // directory, so the open that follows fails and reports it.
    std::error_code error;
    return std::filesystem::is_directory(name, error);
}

std::vector<std::string> read_positions_file(const std::string& name) {
    std::ifstream in;
    // On some platforms a directory opens as a stream and only its reads fail, which would look
    // like an empty list. Left unopened, it takes the error path below.
    if (!is_directory(name))
        in.open(name);
    if (!in.is_open()) {
        std::cerr << "Unable to open positions file " << name << std::endl;
        std::exit(1);
    }
    std::vector<std::string> fens;
    std::string line;
    while (std::getline(in, line)) {
        // A line ending written as CR LF is still one line ending.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            fens.push_back(line);
    }
    return fens;
}

}  // namespace

const std::vector<std::string>& bench_positions() {
    // Built on the first call and kept until the process ends, so the returned reference stays
    // valid.
    static const std::vector<std::string> positions = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
        "4rrk1/pp1n3p/3q2pQ/2p1pb2/2PP4/2P3N1/P2B2PP/4RRK1 b - - 7 19",
        "rq3rk1/ppp2ppp/1bnpb3/3N2B1/3NP3/7P/PPPQ1PP1/2KR3R w - - 7 14",
        "r1bq1r1k/1pp1n1pp/1p1p4/4p2Q/4Pp2/1BNP4/PPP2PPP/3R1RK1 w - - 2 14",
        "r3r1k1/2p2ppp/p1p1bn2/8/1q2P3/2NPQN2/PPP3PP/R4RK1 b - - 2 15",
        "r1bbk1nr/pp3p1p/2n5/1N4p1/2Np1B2/8/PPP2PPP/2KR1B1R w kq - 0 13",
        "r1bq1rk1/ppp1nppp/4n3/3p3Q/3P4/1BP1B3/PP1N2PP/R4RK1 w - - 1 16",
        "4r1k1/r1q2ppp/ppp2n2/4P3/5Rb1/1N1BQ3/PPP3PP/R5K1 w - - 1 17",
        "2rqkb1r/ppp2p2/2npb1p1/1N1Nn2p/2P1PP2/8/PP2B1PP/R1BQK2R b KQ - 0 11",
        "r1bq1r1k/b1p1npp1/p2p3p/1p6/3PP3/1B2NN2/PP3PPP/R2Q1RK1 w - - 1 16",
        "3r1rk1/p5pp/bpp1pp2/8/q1PP1P2/b3P3/P2NQRPP/1R2B1K1 b - - 6 22",
        "r1q2rk1/2p1bppp/2Pp4/p6b/Q1PNp3/4B3/PP1R1PPP/2K4R w - - 2 18",
        "4k2r/1pb2ppp/1p2p3/1R1p4/3P4/2r1PN2/P4PPP/1R4K1 b - - 3 22",
        "3q2k1/pb3p1p/4pbp1/2r5/PpN2N2/1P2P2P/5PP1/Q2R2K1 b - - 4 26",
        "8/k7/8/4Kn2/8/P7/8/1n6 b - - 0 1",
    };
    return positions;
}

SearchLimits bench_limits(const std::string& limit_text, const std::string& type) {
    SearchLimits limits;
    const int32_t limit = parse_option_int(limit_text);
    if (type == "depth") {
        limits.depth_limit = limit;
    } else if (type == "time") {
        // Seconds to milliseconds, widened first because the product can pass 32 bits: 3,000,000 s
        // become 3,000,000,000 ms, which the clamp turns into 2,147,483,647.
        const int64_t ms = int64_t(limit) * 1000;
        limits.move_time = int32_t(std::max<int64_t>(std::min<int64_t>(ms, std::numeric_limits<int32_t>::max()),
                                                     std::numeric_limits<int32_t>::min()));
    } else if (type != "perft") {
        limits.node_limit = limit;
    }
    return limits;
}

int32_t bench_speed(uint64_t nodes, int64_t elapsed_ms) {
    // A run within the clock's resolution counts as one millisecond.
    const double seconds = double(elapsed_ms > 0 ? elapsed_ms : 1) * 0.001;
    const double speed = double(nodes) / seconds;
    // Tested while still a double, since converting an out-of-range double to int32_t is
    // undefined. 3,000,000 nodes in 1 ms make 3,000,000,000 per second and report 2,147,483,647.
    if (speed >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return int32_t(speed);
}

void run_benchmark(const std::vector<std::string>& args) {
    std::string arg[6];
    // Skips the program name and "bench". With only "64" after them, arg[0] is "64" and the other
    // five take their defaults; arguments past the sixth are ignored.
    for (int i = 0; i < 6; ++i)
        arg[i] = size_t(i) + 2 < args.size() ? args[size_t(i) + 2] : DefaultArguments[i];
    const std::string& limit_text = arg[2];
    const std::string& file_name = arg[3];
    const std::string& limit_type = arg[4];

    assign_option("Hash", arg[0]);
    assign_option("Threads", arg[1]);
    assign_option("OwnBook", "false");
    // The count must not depend on the tables a machine has installed.
    assign_option("UseGaviotaTb", "false");
    assign_option("SyzygyProbeLimit", "0");
    assign_option("Use Search Log", "true");
    assign_option("Search Log Filename", "bench.txt");
    assign_option("MultiPV", arg[5]);
    // Sized before the clock starts, so that the speed is the search's.
    apply_table_options();

    const SearchLimits limits = bench_limits(limit_text, limit_type);
    const bool perft_only = limit_type == "perft";
    // Held to 0..1000: "-3" counts at depth 0, "5000" at 1000.
    const int32_t perft_plies = std::min(std::max(parse_option_int(limit_text), 0), MaxPerftPlies);

    const std::vector<std::string> fens = file_name == "default" ? bench_positions() : read_positions_file(file_name);
    // A file with no usable lines gives zero here: the loop is skipped and the report shows no
    // nodes.
    const size_t n = fens.size();

    // Nobody need type while the benchmark runs: its input may be empty or
    // closed, and only an explicit "quit" ends it early.
    set_end_of_input_quits(false);
    const int64_t start = now_ms();
    uint64_t total = 0;
    for (size_t i = 0; i < n; ++i) {
        Board board;
        board.thread_id = 0;
        // run_position passes UCI_Chess960 in place of this false; here that option has no
        // influence on how a position is read.
        const bool valid = board.set_from_fen(fens[i], false);
        std::cerr << "\nBench position: " << i + 1 << "/" << n << "\n\n" << std::flush;
        // The FEN reader has reported bad text; an unset board cannot be searched.
        if (!valid)
            continue;
        if (perft_only) {
            const uint32_t count = perft(board, Depth(perft_plies) * OnePly);
            std::cerr << "\nPerft " << parse_option_int(limit_text) << " result (nodes searched): " << count
                      << "\n\n"
                      << std::flush;
            total += count;
        } else {
            // False means "quit" arrived. Leaving before the addition keeps the interrupted
            // position's nodes out of the total, and the report is still printed.
            if (!run_search(board, limits))
                break;
            total += board.nodes;
        }
    }
    // Taken before the report and the wait for input, so neither counts towards the speed.
    const int64_t elapsed = now_ms() - start;

    std::cerr << "==============================="
              << "\nTotal time (ms) : " << elapsed << "\nNodes searched  : " << total
              << "\nNodes/second    : " << bench_speed(total, elapsed) << "\n\n"
              << "Press any key to exit" << std::endl;
    // Any word, or the end of input.
    std::string line, word;
    // A blank line leaves word empty, so the loop reads another.
    while (word.empty() && read_input_line(line))
        std::istringstream(line) >> word;
}

}  // namespace zelvatra
