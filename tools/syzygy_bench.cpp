// Syzygy speed beside Gaviota's: win/draw/loss probes per second from one
// thread and from 8 threads at once, on 4-piece positions both know (so the
// cheaper one can go first in the tree), and nodes per second of fixed-depth
// 4-piece searches with no tables, with each kind and with both.
//
// Usage: syzygy_bench [Syzygy folder = tests/data/syzygy] [Gaviota folder = tests/data/gaviota] [depth = 16]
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
#include "tablebases/syzygy.h"
#include "tablebases/tablebases.h"

namespace {

using namespace zelvatra;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// KQKR and KRKP positions met on random walks without captures.
std::vector<std::string> random_pool(size_t size) {
    const char* const starts[] = {"3k4/3r4/8/8/8/8/8/1K3Q2 w - - 0 1", "8/8/8/8/3k4/8/2p5/K6R w - - 0 1"};
    // The standard fixes the output of mt19937 for a given seed, and the plain remainder below
    // avoids library-specific distributions, so the walks do not depend on the standard library.
    std::mt19937 random(1);
    std::vector<std::string> pool;
    Board board;
    UndoRecord records[64];
    // The size is checked only between walks, and a walk adds at most 15 positions (plies 3, 7, up
    // to 59). A request for 1000 can therefore return up to 1014.
    while (pool.size() < size) {
        // The pool's current size picks the start: after a first walk that adds 15 positions, 15 %
        // 2 selects the second one.
        board.set_from_fen(starts[pool.size() % 2], false);
        for (int ply = 0; ply < 60; ++ply) {
            ScoredMove moves[MaxMoves];
            const int n = int(generate_legal(board, moves, false) - moves);
            if (n == 0) break;
            const Move m = moves[random() % unsigned(n)].move;
            // A rejected move still uses up a ply, so a walk ends even if captures and promotions
            // are all that is left. Skipping them keeps the material of the starting position.
            if (board.is_capture_or_promotion(m)) continue;
            board.make_move(m, records[ply]);
            if (ply % 4 == 3) pool.push_back(board.to_fen());
        }
    }
    return pool;
}

double probe_rate(const std::vector<std::string>& pool, int thread_count, bool syzygy) {
    // Each thread gets its own copy of every board, so no board is shared between threads. They
    // are all built before the clock starts.
    std::vector<std::vector<std::unique_ptr<Board>>> boards(static_cast<size_t>(thread_count));
    for (auto& own : boards)
        for (const std::string& fen : pool) own.push_back(std::make_unique<Board>(fen, false, 0));
    std::vector<uint64_t> counts(static_cast<size_t>(thread_count));
    const Clock::time_point start = Clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t)
        threads.emplace_back([&, t] {
            // Counted in a local and stored once at the end, so the threads do not keep writing to
            // neighbouring elements of counts.
            uint64_t n = 0;
            // The clock is read once per pass over the pool, so a thread overruns the second by up
            // to one pass. The rate stays right because it divides by the time measured after the
            // joins.
            while (seconds_since(start) < 1.0)
                for (auto& board : boards[size_t(t)])
                    n += (syzygy ? probe_syzygy_wdl(*board, 0, true) : probe_tablebases(*board, 0, true, false)) !=
                         NoneValue;
            counts[size_t(t)] = n;
        });
    for (std::thread& thread : threads) thread.join();
    const double elapsed = seconds_since(start);
    uint64_t total = 0;
    for (uint64_t n : counts) total += n;
    return double(total) / elapsed;
}

// Configures the tablebases after every assignment, so callers can change a path between searches
// without a further step.
void setoption(const std::string& name, const std::string& value) {
    assign_option(name, value);
    configure_tablebases();
}

// Returns the rate and hands back the node and table hit counts through the references.
double search_rate(const char* fen, int depth, uint64_t& nodes, uint64_t& hits) {
    Board board(fen, false, 0);
    SearchLimits limits;
    limits.depth_limit = depth;
    // Without this, a search could reuse the results of the one before, which often has the same
    // position under other settings.
    assign_option("Clear Hash", "true");
    std::ostringstream discarded;
    // Swallows what the search writes to std::cout. The results use printf, which does not pass
    // through this buffer.
    std::streambuf* out = std::cout.rdbuf(discarded.rdbuf());
    const Clock::time_point start = Clock::now();
    run_search(board, limits);
    const double elapsed = seconds_since(start);
    // Must come before the function returns, or std::cout would be left pointing into the
    // destroyed string stream.
    std::cout.rdbuf(out);
    nodes = board.nodes;
    hits = board.tb_hits;
    return double(board.nodes) / elapsed;
}

}  // namespace

int main(int argc, char** argv) {
    // The search polls standard input: an open pipe that never speaks.
    int silent[2];
    // The write end stays open in silent[1] for the whole run. If it were closed, reading standard
    // input would report end of file instead of finding nothing to read.
    if (pipe(silent) != 0 || dup2(silent[0], 0) < 0) return 1;

    start_up();
    const std::string syzygy = argc > 1 ? argv[1] : "tests/data/syzygy";
    const std::string gaviota = argc > 2 ? argv[2] : "tests/data/gaviota";
    const int depth = argc > 3 ? std::atoi(argv[3]) : 16;
    setoption("OwnBook", "false");
    setoption("SyzygyPath", syzygy);
    setoption("GaviotaTbPath", gaviota);

    const std::vector<std::string> pool = random_pool(1000);
    std::printf("Win/draw/loss probes per second (%zu KQKR and KRKP positions):\n", pool.size());
    for (int threads : {1, 8})
        std::printf("  %d thread%s: Syzygy %10.0f   Gaviota (cached) %10.0f\n", threads, threads == 1 ? " " : "s",
                    probe_rate(pool, threads, true), probe_rate(pool, threads, false));

    // Positions with captures ahead into 3-piece tables and pawn moves.
    const char* const searches[] = {"8/8/1Q6/8/6K1/8/6k1/6n1 w - - 0 1", "7k/8/3p4/6R1/8/8/2K5/8 w - - 0 1",
                                    "8/8/8/8/2k5/1n1R2K1/8/8 w - - 0 1"};
    const struct {
        const char* name;
        const char* syzygy;
        const char* gaviota;
    } settings[] = {{"none", "<empty>", ";"}, {"Syzygy", "", ";"}, {"Gaviota", "<empty>", ""}, {"both", "", ""}};
    std::printf("Search, depth %d, nodes per second (nodes, tbhits):\n", depth);
    for (int threads : {1, 8}) {
        // Set outside the inner loops, so the four table settings for a position are compared at
        // the same thread count.
        setoption("Threads", std::to_string(threads));
        for (const char* fen : searches) {
            std::printf("  %d thread%s %-34s\n", threads, threads == 1 ? " " : "s", fen);
            for (const auto& s : settings) {
                // Text in a setting is passed on as it stands; a setting without text selects the
                // folder from the command line. Both paths are set on every pass, so nothing
                // carries over from the previous row.
                setoption("SyzygyPath", *s.syzygy ? s.syzygy : syzygy);
                setoption("GaviotaTbPath", *s.gaviota ? s.gaviota : gaviota);
                uint64_t nodes = 0, hits = 0;
                const double rate = search_rate(fen, depth, nodes, hits);
                std::printf("      %-8s %9.0f (%llu, %llu)\n", s.name, rate, (unsigned long long)nodes,
                            (unsigned long long)hits);
            }
        }
    }
    shut_down();
    return 0;
}
