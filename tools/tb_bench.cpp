// Tablebase speed: probes per second through the engine's adapter, from one
// thread and from 8 threads at once (every probe takes the library's one
// lock), and what the search loses: nodes per second of fixed-depth searches
// of 4-piece positions with Debian's tables, with a directory that holds
// none, and with "UseGaviotaTb" off, at 1 and 8 threads.
//
// Usage: tb_bench [tablebase directory = /usr/share/gaviotatb/gtb4] [search depth = 18, 0 for no search]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board/movegen.h"
#include "board/position.h"
#include "options/options.h"
#include "search/limits.h"
#include "search/root.h"
#include "shell/startup.h"
#include "tablebases/probe.h"
#include "tablebases/tablebases.h"

namespace {

using namespace zelvatra;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Three-piece positions (KQK, KRK, KPK) met on random walks.
std::vector<std::string> random_pool(size_t size) {
    const char* const starts[] = {"8/8/8/5k2/8/8/1Q6/K7 w - - 0 1", "8/8/8/8/8/2k5/1R6/K7 w - - 0 1",
                                  "8/8/8/4k3/8/8/3P4/4K3 w - - 0 1"};
    std::mt19937 random(1);
    std::vector<std::string> pool;
    Board board;
    UndoRecord records[64];
    while (pool.size() < size) {
        board.set_from_fen(starts[pool.size() % 3], false);
        for (int ply = 0; ply < 60; ++ply) {
            ScoredMove moves[MaxMoves];
            const int n = int(generate_legal(board, moves, false) - moves);
            if (n == 0) break;
            const Move m = moves[random() % n].move;
            if (board.is_capture(m)) continue;
            board.make_move(m, records[ply]);
            if (ply % 4 == 3) pool.push_back(board.to_fen());
        }
    }
    return pool;
}

// Probes per second over all threads, each probing its own boards for about a second.
double probe_rate(const std::vector<std::string>& pool, int thread_count, bool exact) {
    std::vector<std::vector<std::unique_ptr<Board>>> boards(thread_count);
    for (auto& own : boards)
        for (const std::string& fen : pool) own.push_back(std::make_unique<Board>(fen, false, 0));
    std::vector<uint64_t> counts(thread_count);
    const Clock::time_point start = Clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t)
        threads.emplace_back([&, t] {
            uint64_t n = 0;
            while (seconds_since(start) < 1.0)
                for (auto& board : boards[t]) n += probe_tablebases(*board, 0, true, exact) != NoneValue;
            counts[t] = n;
        });
    for (std::thread& thread : threads) thread.join();
    const double elapsed = seconds_since(start);
    uint64_t total = 0;
    for (uint64_t n : counts) total += n;
    return double(total) / elapsed;
}

void setoption(const std::string& name, const std::string& value) {
    assign_option(name, value);
    configure_tablebases();
}

// Nodes per second of one fixed-depth search from a fresh table.
double search_rate(const char* fen, int depth, uint64_t& nodes) {
    Board board(fen, false, 0);
    SearchLimits limits;
    limits.depth_limit = depth;
    assign_option("Clear Hash", "true");
    std::ostringstream discarded;
    std::streambuf* out = std::cout.rdbuf(discarded.rdbuf());
    const Clock::time_point start = Clock::now();
    run_search(board, limits);
    const double elapsed = seconds_since(start);
    std::cout.rdbuf(out);
    nodes = board.nodes;
    return double(board.nodes) / elapsed;
}

}  // namespace

int main(int argc, char** argv) {
    // The search polls standard input: an open pipe that never speaks.
    int silent[2];
    if (pipe(silent) != 0 || dup2(silent[0], 0) < 0) return 1;

    start_up();
    const std::string tables = argc > 1 ? argv[1] : "/usr/share/gaviotatb/gtb4";
    const int depth = argc > 2 ? std::atoi(argv[2]) : 18;
    setoption("GaviotaTbPath", tables);
    setoption("OwnBook", "false");

    const std::vector<std::string> pool = random_pool(1000);
    std::printf("Probes per second (%zu positions, hard, cached):\n", pool.size());
    for (bool exact : {true, false})
        for (int threads : {1, 8})
            std::printf("  %-14s %d thread%s: %10.0f\n", exact ? "distance" : "win/draw/loss", threads,
                        threads == 1 ? " " : "s", probe_rate(pool, threads, exact));

    const char* const searches[] = {"8/8/1Q6/8/6K1/8/6k1/6n1 w - - 0 1", "7k/8/3p4/6R1/8/8/2K5/8 w - - 0 1",
                                    "8/8/8/8/2k5/1n1R2K1/8/8 w - - 0 1"};
    const struct {
        const char* name;
        const char* use;
        std::string path;
    } settings[] = {{"tables", "true", tables}, {"no tables", "true", "/nonexistent/gaviotatb"},
                    {"off", "false", tables}};
    if (depth > 0) std::printf("Search, depth %d, nodes per second (nodes):\n", depth);
    for (int threads : {1, 8}) {
        if (depth <= 0) break;
        setoption("Threads", std::to_string(threads));
        for (const char* fen : searches) {
            std::printf("  %d thread%s %-34s", threads, threads == 1 ? " " : "s", fen);
            for (const auto& s : settings) {
                setoption("UseGaviotaTb", s.use);
                setoption("GaviotaTbPath", s.path);
                uint64_t nodes = 0;
                const double rate = search_rate(fen, depth, nodes);
                std::printf("  %s %8.0f (%llu)", s.name, rate, (unsigned long long)nodes);
            }
            std::printf("\n");
        }
    }
    shut_down();
    return 0;
}
