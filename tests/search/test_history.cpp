/*
 * Checks the history table, which keeps a success counter and an evaluation gain for each pair of
 * piece and target square. The first test follows the arithmetic of both through halving and
 * clearing, the second plays a move on a board and lets record_eval_gain decide whether it teaches
 * anything, and the third updates one table from several threads without a lock.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "board/notation.h"
#include "board/position.h"
#include "search/frame.h"
#include "search/history.h"

namespace zelvatra {
namespace {

TEST(HistoryTableRules, HalvingAndGains) {
    HistoryTable history;
    // The counter moves by the square of the last argument: 10 adds 100 here, and 1 takes off 1
    // below.
    history.record_success(3, 20, 10);
    EXPECT_EQ(history.value(3, 20), 100);
    history.record_failure(5, 7, 1);
    history.record_failure(5, 7, 1);
    history.record_failure(5, 7, 1);
    EXPECT_EQ(history.value(5, 7), -3);
    // 999 * 100 = 99900 stays just under the limit, so the next call is the one that triggers the
    // halving.
    for (int i = 0; i < 999; ++i) history.record_success(10, 63, 10);
    EXPECT_EQ(history.value(10, 63), 99900);
    history.record_success(10, 63, 10);  // reaches 100000: everything halves toward zero
    EXPECT_EQ(history.value(10, 63), 50000);
    EXPECT_EQ(history.value(3, 20), 50);
    // -3 / 2 is -1 in integer division; a right shift would typically give -2.
    EXPECT_EQ(history.value(5, 7), -1);

    for (int i = 0; i < 1000; ++i) history.record_failure(9, 0, 10);  // -100000 halves as well
    EXPECT_EQ(history.value(9, 0), -50000);
    EXPECT_EQ(history.value(10, 63), 25000);

    // A gain at least as large as the stored one replaces it; a smaller one only lowers it by 1,
    // however far below it lies, so -500 takes 38 to 37.
    history.update_gain(2, 18, 40);
    EXPECT_EQ(history.gain(2, 18), 40);
    history.update_gain(2, 18, 10);
    history.update_gain(2, 18, 10);
    EXPECT_EQ(history.gain(2, 18), 38) << "a smaller gain lowers the stored one by 1 per call";
    history.update_gain(2, 18, 38);
    EXPECT_EQ(history.gain(2, 18), 38);
    history.update_gain(2, 18, -500);
    EXPECT_EQ(history.gain(2, 18), 37);
    for (int i = 0; i < 4; ++i) history.record_success(10, 63, 10);
    history.clear();
    EXPECT_EQ(history.value(10, 63), 0);
    EXPECT_EQ(history.gain(2, 18), 0);
}

// The gain of the quiet move that led to a node: minus the sum of both
// evaluations, each from its own side's view; other moves teach nothing.
TEST(HistoryGain, LearnedOnlyFromQuietMovesBetweenTwoEvaluations) {
    // For the first row the gain is -(-40 + -10) = 50. In the second it is -(30 - 10) = -20, below
    // the stored 0, which therefore drops to -1. NoneValue marks a missing evaluation.
    const struct {
        const char* fen;
        const char* move;  // nullptr: a null move
        Value previous_eval, eval;
        Value learned;
    } cases[] = {
        {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", "e2e3", -40, -10, 50},
        {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", "e2e4", 30, -10, -1},  // smaller than the stored 0: lowered by 1
        {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", "e2e3", NoneValue, -10, 0},
        {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", "e2e3", -40, NoneValue, 0},
        {"4k3/8/8/8/8/3p4/4P3/4K3 w - - 0 1", "e2d3", -40, -10, 0},  // capture
        {"4k3/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8q", -40, -10, 0},     // promotion
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", -40, -10, 0},   // en passant
        {"4k3/8/8/8/8/8/8/4K2R w K - 0 1", "e1g1", -40, -10, 0},      // castling
        {"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", nullptr, -40, -10, 0},
    };
    for (const auto& c : cases) {
        Board board(c.fen, false, 0);
        HistoryTable history;
        PlyFrame previous{};
        previous.static_eval = c.previous_eval;
        UndoRecord record;
        if (c.move) {
            // The text is translated before the move is made, since it describes the position
            // before it.
            previous.move = coordinate_to_move(board, c.move);
            board.make_move(previous.move, record);
        } else {
            previous.move = NullMove;
            board.make_null_move(record);
        }
        record_eval_gain(history, board, previous, c.eval);
        // Counts the nonzero gains in the whole table, so a gain written to a wrong square or in
        // addition to the right one is noticed.
        int learned = 0;
        for (Piece p = 0; p < 16; ++p)
            for (Square s = 0; s < 64; ++s) learned += history.gain(p, s) != 0;
        EXPECT_EQ(learned, c.learned != 0) << c.fen << " " << (c.move ? c.move : "null");
        if (c.learned) {
            const Square to = move_to(previous.move);
            // The move has been made, so the piece now on the target square is the one that moved.
            EXPECT_EQ(history.gain(board.piece_on(to), to), c.learned) << c.fen << " " << c.move;
        }
    }
}

// All threads update the same few counters, with halvings in between; the
// sanitizer build checks that every access is race-free. Lost updates are
// allowed, so only the bounds are checked.
TEST(HistoryTableConcurrency, UnlockedUpdatesFromSeveralThreadsAreRaceFree) {
    HistoryTable history;
    std::vector<std::thread> workers;
    // The table is shared by reference, but t is captured by value because the loop changes it
    // while the threads run.
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&history, t] {
            for (int i = 0; i < 20000; ++i) {
                // Pieces 1 to 6 and squares 0 to 3 leave only 24 counters, so the threads collide
                // often.
                const Piece piece = 1 + (i + t) % 6;
                const Square to = (i * 7 + t) % 4;
                if ((i + t) % 3)
                    history.record_success(piece, to, 30);
                else
                    history.record_failure(piece, to, 30);
                // The gains offered run from -100 to 99, so a stored gain above 100 could not come
                // from a proper update.
                history.update_gain(piece, to, (i * 13) % 200 - 100);
                if (history.value(piece, to) > 2 * HistoryMax || history.gain(piece, to) > 100) std::abort();
            }
        });
    // All threads must be joined before the final reads, and before the vector goes, since
    // destroying a joinable thread ends the program.
    for (auto& w : workers) w.join();
    for (Piece p = 1; p <= 6; ++p)
        for (Square s = 0; s < 4; ++s) {
            // The slack allows each of the 4 threads one update of 30 * 30 = 900 past the limit.
            EXPECT_LT(history.value(p, s), HistoryMax + 4 * 900);
            EXPECT_GT(history.value(p, s), -HistoryMax - 4 * 900);
        }
}

}  // namespace
}  // namespace zelvatra
