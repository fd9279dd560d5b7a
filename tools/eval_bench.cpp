// Evaluation speed: evaluations per second over a fixed set of positions (a
// few varied roots and every position one legal move from them), once with
// the pawn and material tables warm and once with fresh tables before every
// pass. Usage: eval_bench [passes = 200]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "board/movegen.h"
#include "board/position.h"
#include "eval/evaluate.h"
#include "eval/thread_tables.h"
#include "shell/startup.h"

using namespace zelvatra;

namespace {

const char* const Roots[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - -",
    "r1bq1rk1/ppp2ppp/2n5/3np1N1/2B5/8/PPPP1PPP/RNBQK2R w KQ -",
    "2kr3r/ppp2ppp/2n5/2b1q3/4Q3/2N5/PPP2PPP/R1B2RK1 b - -",
    "r1b2rk1/pp1n1ppp/2p1pq2/3p4/1bPP4/2NBPN2/PPQ2PPP/R3K2R b KQ -",
    "3r2k1/ppq2pp1/4b2p/8/2Q1N3/6P1/PP3PKP/3R4 w - -",
    "r2q1rk1/pp2ppbp/2n3p1/3N4/3nP3/4B3/PPPQ1PPP/2KR1B1R b - -",
    "rnbqkb1r/pp2pppp/3p1n2/8/3NP3/8/PPP2PPP/RNBQKB1R w KQkq -",
    "r1bqkbnr/pp1ppppp/2n5/2p5/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq -",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
    "8/5pk1/6p1/8/1P6/8/5K2/8 b - -",
    "8/3r4/2k5/8/1RP5/1K6/8/8 w - -",
    "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - -",
    "8/4k3/3p4/3B4/8/2b5/4PK2/8 w - -",
    "2r3k1/pp3ppp/4p3/3n4/3P4/2N5/PP3PPP/2R3K1 w - -",
};

// Gives each root followed by its successors, without removing duplicates. Every board is built
// afresh from a FEN, so none depends on the root or on an undo record.
std::vector<std::unique_ptr<Board>> collect_positions() {
    std::vector<std::unique_ptr<Board>> boards;
    for (const char* fen : Roots) {
        Board root(fen, false, 0);
        boards.push_back(std::make_unique<Board>(fen, false, 0));
        ScoredMove moves[MaxMoves];
        ScoredMove* end = generate_legal(root, moves, false);
        for (ScoredMove* m = moves; m != end; ++m) {
            // The record lives for one turn of the loop, so the move must be taken back before the
            // turn ends. The FEN has to be read in between, while the move is on the board.
            UndoRecord record;
            root.make_move(m->move, record);
            boards.push_back(std::make_unique<Board>(root.to_fen(), false, 0));
            root.unmake_move(m->move);
        }
    }
    return boards;
}

// The steady clock never runs backwards, so a change of the system time cannot distort a
// measurement.
double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    start_up();
    read_eval_weights(White);
    // atoi gives 0 for text that is no number, so "abc", "0" and "-5" all become one pass, and the
    // rates never divide zero evaluations.
    const int passes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const auto boards = collect_positions();
    // Collects the results and is printed at the end, so the compiler cannot drop the evaluations
    // as unused.
    long long checksum = 0;
    Value margin;

    // Warm: one untimed pass fills the tables.
    for (const auto& b : boards)
        checksum += evaluate(*b, margin);
    auto start = std::chrono::steady_clock::now();
    for (int p = 0; p < passes; ++p)
        for (const auto& b : boards)
            checksum += evaluate(*b, margin) + margin;
    const double warm = seconds_since(start);

    // Cold: fresh tables before every pass; only the evaluations are timed.
    double cold = 0;
    for (int p = 0; p < passes; ++p) {
        release_thread_tables();
        ensure_thread_tables(1);
        // The clock starts only once the new tables stand, which keeps their release and creation
        // out of the time. They are fresh just at the start of a pass: later positions may still
        // find entries left by earlier ones.
        start = std::chrono::steady_clock::now();
        for (const auto& b : boards)
            checksum += evaluate(*b, margin) + margin;
        cold += seconds_since(start);
    }

    // Both timed loops run this many evaluations, so one count serves both rates; the untimed
    // warming pass is not in it. With 500 positions, 200 passes would make 100,000.
    const double evals = double(passes) * double(boards.size());
    std::printf("positions %zu, passes %d, checksum %lld\n", boards.size(), passes, checksum);
    std::printf("warm tables: %.0f evaluations/second\n", evals / warm);
    std::printf("cold tables: %.0f evaluations/second\n", evals / cold);
    shut_down();
    return 0;
}
