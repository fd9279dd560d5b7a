// Quiescence-search speed: scores every legal move of a fixed list of tactical
// positions with a full-window quiescence search, as the root search does
// before its first iteration, and reports nodes per second. The node count
// is deterministic and changes only when the quiescence search, the move
// ordering or the evaluation change. A second figure times random probes of
// a large transposition table, which cost one cache line each.
//
// Usage: qsearch_bench [rounds = 20]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "board/movegen.h"
#include "board/position.h"
#include "search/frame.h"
#include "search/history.h"
#include "search/params.h"
#include "search/qsearch.h"
#include "search/tt.h"
#include "shell/startup.h"

namespace {

using namespace zelvatra;

const char* const Positions[] = {
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4",
    "2rr3k/pp3pp1/1nnqbN1p/3pN3/2pP4/2P3Q1/PPB4P/R4RK1 w - - 0 1",
    "5rk1/1ppb3p/p1pb4/6q1/3P1p1r/2P1R2P/PP1BQ1P1/5RKN w - - 0 1",
    "r1bq2rk/pp3pbp/2p1p1pQ/7P/3P4/2PB1N2/PP3PPR/2KR4 w - - 0 1",
    "r1b1k2r/ppppnppp/2n2q2/2b5/3NP3/2P1B3/PP3PPP/RN1QKB1R w KQkq - 0 1",
    "r2qk2r/ppp1b1pp/2n1p3/3pP1n1/3P2b1/2PB1NN1/PP4PP/R2QK2R w KQkq - 0 1",
    "3q1rk1/p4pp1/2pb3p/3p4/6Pr/1PNQ4/P1PB1PP1/4RRK1 b - - 0 1",
    "4k2r/1q1p1pp1/p3p3/1pb1P3/2r3P1/P1N1P2p/1PP1Q2P/2R1R1K1 b k - 0 1",
    "6k1/p3q2p/1nr3pB/8/3Q1P2/6P1/PP5P/3R2K1 b - - 0 1",
    "r1bqk2r/pp2bppp/2n1pn2/2pp4/2PP4/2N1PN2/PP1B1PPP/R2QKB1R w KQkq - 0 1",
    "2kr3r/pp1q1ppp/5n2/1Nb5/2Pp1B2/7Q/P4PPP/1R3RK1 w - - 0 1",
};

// Plays each legal move, searches the reply position one frame up and takes the move back, so the
// board ends as it came in. The scores are folded into one number in the order the moves were
// generated.
uint64_t score_root_moves(Board& board, PlyFrame* frames) {
    ScoredMove list[MaxMoves];
    ScoredMove* end = generate_legal(board, list, false);
    // No evaluation is made for the root here, so its frame is marked as having none.
    frames[0].static_eval = frames[0].eval_margin = NoneValue;
    uint64_t checksum = 0;
    for (ScoredMove* p = list; p < end; ++p) {
        UndoRecord record;
        board.make_move(p->move, record);
        frames[0].move = p->move;
        // The reply is scored from the other side's view, hence the minus sign. The child uses the
        // next frame, with the root's frame and its move just below it.
        const Value v = -quiescence(board, frames + 1, -InfiniteValue, InfiniteValue, 0, 1, PV);
        board.unmake_move(p->move);
        // Adding InfiniteValue lifts negative scores to zero or above before the unsigned cast.
        // The factor 31 makes the order count: shifted scores 2 then 5 give 67, while 5 then 2
        // give 157.
        checksum = checksum * 31 + uint64_t(int64_t(v) + InfiniteValue);
    }
    return checksum;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Resizes and clears the table that the searches share, so it has to run after the quiescence
// figures have been taken.
void time_table_probes() {
    TransTable& table = transposition_table();
    table.resize(256);
    table.clear();
    // The state must start above zero, or the generator would return zero for ever.
    uint64_t x = 0x2545F4914F6CDD1Dull;
    auto next = [&x] {
        x ^= x >> 12;
        x ^= x << 25;
        x ^= x >> 27;
        return x * 0x2545F4914F6CDD1Dull;
    };
    // The probes below carry on the same generator sequence, whose states do not repeat within
    // these 14 million draws, so no probed key is one that was stored here.
    for (int i = 0; i < 4000000; ++i) table.store(next(), 0, BoundLower, 2, NoMove, 0, 0);
    constexpr int Probes = 10000000;
    uint64_t found = 0;
    const auto start = std::chrono::steady_clock::now();
    // Counting the hits and printing them keeps the compiler from dropping the loop. The time
    // includes making each key.
    for (int i = 0; i < Probes; ++i) found += table.probe(next()) != nullptr;
    const double elapsed = seconds_since(start);
    std::printf("Table probes:   %d random keys in 256 MB, %.1f ns each (%llu found)\n", Probes, elapsed * 1e9 / Probes,
                static_cast<unsigned long long>(found));
}

}  // namespace

int main(int argc, char** argv) {
    start_up();
    // atoi gives 0 for text that is not a number, so such an argument ends in the usage message as
    // well.
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
    if (rounds < 1) {
        std::fprintf(stderr, "Usage: qsearch_bench [rounds = 20]\n");
        return 1;
    }

    // Static storage keeps the whole array off the stack.
    static PlyFrame frames[FrameCount];
    TransTable& table = transposition_table();
    table.resize(32);

    uint64_t nodes = 0;
    uint64_t checksum = 0;
    double elapsed = 0;
    for (int round = 0; round < rounds; ++round) {
        // Every round starts from empty tables, so every round does the same work.
        table.clear();
        // The history has to go along with the table: scores learned in one round would change the
        // move order, and with it the node count, of the next.
        history_table().clear();
        for (const char* fen : Positions) {
            // A new board for each position means that board.nodes, added up below, holds the
            // nodes of this position alone.
            Board board;
            if (!board.set_from_fen(fen, false)) return 1;
            // Wipes what the previous position left in the frames, before the clock starts so that
            // it is not timed.
            for (PlyFrame& f : frames) f = PlyFrame{};
            const auto start = std::chrono::steady_clock::now();
            const uint64_t sum = score_root_moves(board, frames);
            // Taking only the first round keeps the checksum the same whatever number of rounds is
            // asked for.
            if (round == 0) checksum = checksum * 1000003 + sum;
            elapsed += seconds_since(start);
            nodes += board.nodes;
        }
    }

    const size_t count = sizeof(Positions) / sizeof(Positions[0]);
    std::printf("Quiescence:     %zu positions x %d rounds, %llu nodes (%llu per round), checksum %016llx\n", count,
                rounds, static_cast<unsigned long long>(nodes), static_cast<unsigned long long>(nodes / rounds),
                static_cast<unsigned long long>(checksum));
    std::printf("Time:           %.3f s, %.0f nodes per second\n", elapsed, elapsed > 0 ? nodes / elapsed : 0.0);
    time_table_probes();
    shut_down();
    return 0;
}
