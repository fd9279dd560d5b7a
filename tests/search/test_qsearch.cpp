#include <gtest/gtest.h>

#include "board/notation.h"
#include "board/position.h"
#include "eval/evaluate.h"
#include "search/frame.h"
#include "search/history.h"
#include "search/qsearch.h"
#include "search/tt.h"

namespace zelvatra {
namespace {

class QuiescenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        transposition_table().resize(4);
        transposition_table().clear();
        history_table().clear();
    }

    Value run(Board& board, Value alpha, Value beta, NodeKind kind, int ply = 1, Depth depth = 0) {
        for (PlyFrame& f : frames) f = PlyFrame{};
        return quiescence(board, &frames[ply], alpha, beta, depth, ply, kind);
    }

    static Value static_eval(const Board& board, Value& margin) { return evaluate(board, margin); }
    static Value static_eval(const Board& board) {
        Value margin;
        return evaluate(board, margin);
    }

    PlyFrame frames[FrameCount];
};

TEST_F(QuiescenceTest, StandPatWhenNothingIsWorthSearching) {
    Board board("r3k3/pp6/8/8/8/8/PP6/R3K3 w - - 0 1", false, 0);
    const Value eval = static_eval(board);
    EXPECT_EQ(run(board, -InfiniteValue, InfiniteValue, PV), eval);
    EXPECT_EQ(frames[1].static_eval, eval);
    EXPECT_EQ(board.nodes, 0u);
    EXPECT_EQ(run(board, eval - 1, eval, NonPV), eval);
}

TEST_F(QuiescenceTest, StandPatCutoffIsStoredOnlyWithoutASlot) {
    Board board("r3k3/pp6/8/8/8/8/PP6/R3K3 w - - 0 1", false, 0);
    Value margin;
    const Value eval = static_eval(board, margin);
    TransTable& table = transposition_table();

    EXPECT_EQ(run(board, eval - 11, eval - 10, NonPV), eval);
    const TransEntry* slot = table.probe(board.key());
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->bound(), BoundLower);
    EXPECT_EQ(slot->depth(), DepthNone);
    EXPECT_EQ(slot->value(), eval);
    EXPECT_EQ(slot->static_value(), eval);
    EXPECT_EQ(slot->static_margin(), margin);

    // A slot too shallow for a cut-off supplies the evaluation and is left alone.
    table.clear();
    table.store(board.key(), 7, BoundUpper, -4, NoMove, eval, margin);
    EXPECT_EQ(run(board, eval - 11, eval - 10, NonPV), eval);
    slot = table.probe(board.key());
    EXPECT_EQ(slot->bound(), BoundUpper);
    EXPECT_EQ(slot->value(), 7);
    EXPECT_EQ(slot->depth(), -4);
}

TEST_F(QuiescenceTest, WinsAHangingPiece) {
    Board board("4k3/8/8/3q4/8/8/3R4/4K3 w - - 0 1", false, 0);
    const Move capture = coordinate_to_move(board, "d2d5");
    const Value before = static_eval(board);
    UndoRecord record;
    board.make_move(capture, record);
    const Value after = -static_eval(board);
    board.unmake_move(capture);
    board.nodes = 0;

    EXPECT_EQ(run(board, -InfiniteValue, InfiniteValue, PV), after);
    EXPECT_GT(after, before + 1000);
    EXPECT_EQ(frames[1].best, capture);
    EXPECT_EQ(run(board, before, before + 1, NonPV), after) << "the same capture also at a null window";
}

TEST_F(QuiescenceTest, MatesInsideQuiescence) {
    // Ra8 is mate: found among the quiet checks of the first level only.
    Board board("6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", false, 0);
    EXPECT_EQ(run(board, -InfiniteValue, InfiniteValue, PV), MateValue - 2);
    EXPECT_EQ(run(board, -InfiniteValue, InfiniteValue, PV, 5), MateValue - 6);
    transposition_table().clear();
    EXPECT_EQ(run(board, 29000, 29001, NonPV), MateValue - 2) << "a check leaving no flight square is searched";
    transposition_table().clear();
    EXPECT_EQ(run(board, -InfiniteValue, InfiniteValue, PV, 1, -4), static_eval(board)) << "no checks so deep";

    // The side to move is mated: ply - 30000 for both kinds.
    Board mated("R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1", false, 0);
    EXPECT_EQ(run(mated, -InfiniteValue, InfiniteValue, PV, 3), 3 - MateValue);
    EXPECT_EQ(run(mated, -100, -99, NonPV, 3, -6), 3 - MateValue);
}

TEST_F(QuiescenceTest, PlyLimitReturnsADraw) {
    // White has a queen against a rook.
    Board board("4k3/8/8/3r4/8/8/3Q4/4K3 w - - 0 1", false, 0);
    EXPECT_EQ(run(board, -InfiniteValue, InfiniteValue, PV, 99), DrawValue);
    EXPECT_EQ(run(board, -InfiniteValue, InfiniteValue, NonPV, 101), DrawValue);
    EXPECT_EQ(board.nodes, 0u);
    // One ply earlier the moves are searched, but every child stops at the limit.
    EXPECT_EQ(run(board, -InfiniteValue, InfiniteValue, PV, 98), static_eval(board));
    EXPECT_GT(board.nodes, 0u);
}

TEST_F(QuiescenceTest, DepthCodesOfStoredAndRequiredSlots) {
    // Levels that try quiet checks, and every node in check, store and need
    // depth -2; deeper levels -4.
    const struct {
        const char* fen;
        Depth depth, code;
    } cases[] = {
        {"4k3/8/8/3q4/8/8/3R4/4K3 w - - 0 1", 0, -2},
        {"4k3/8/8/3q4/8/8/3R4/4K3 w - - 0 1", -2, -2},
        {"4k3/8/8/3q4/8/8/3R4/4K3 w - - 0 1", -4, -4},
        {"4k3/8/8/3q4/8/8/3R4/4K3 w - - 0 1", -6, -4},
        {"4k3/8/8/8/8/8/4r3/4K3 w - - 0 1", -6, -2},  // in check
    };
    for (const auto& c : cases) {
        Board board(c.fen, false, 0);
        transposition_table().clear();
        const Value v = run(board, -InfiniteValue, InfiniteValue, PV, 1, c.depth);
        const TransEntry* slot = transposition_table().probe(board.key());
        ASSERT_NE(slot, nullptr) << c.fen << " depth " << c.depth;
        EXPECT_EQ(slot->depth(), c.code) << c.fen << " depth " << c.depth;
        EXPECT_EQ(slot->bound(), BoundExact);

        // A slot one code short of the requirement gives no cut-off.
        transposition_table().store(board.key(), v + 7, BoundExact, c.code - 2, NoMove, 0, 0);
        EXPECT_EQ(run(board, -InfiniteValue, InfiniteValue, PV, 1, c.depth), v) << c.fen << " depth " << c.depth;
        transposition_table().store(board.key(), v + 7, BoundExact, c.code, NoMove, 0, 0);
        EXPECT_EQ(run(board, -InfiniteValue, InfiniteValue, PV, 1, c.depth), v + 7) << c.fen << " depth " << c.depth;
    }
}

TEST_F(QuiescenceTest, TableCutoffAtPVNodesNeedsAnExactSlot) {
    Board board("4k3/8/8/3q4/8/8/3R4/4K3 w - - 0 1", false, 0);
    const Move tt_move = coordinate_to_move(board, "e1f1");
    transposition_table().store(board.key(), 123, BoundLower, 0, tt_move, 0, 0);
    EXPECT_NE(run(board, -InfiniteValue, InfiniteValue, PV), 123);
    transposition_table().clear();
    transposition_table().store(board.key(), 123, BoundLower, 0, tt_move, 0, 0);
    EXPECT_EQ(run(board, 100, 101, NonPV), 123);
    EXPECT_EQ(frames[1].best, tt_move);
    transposition_table().store(board.key(), 123, BoundExact, -2, tt_move, 0, 0);
    board.nodes = 0;
    EXPECT_EQ(run(board, -InfiniteValue, InfiniteValue, PV), 123);
    EXPECT_EQ(board.nodes, 0u);
}

TEST_F(QuiescenceTest, FutilityPrunesOnlyAtNonPVNodesAndNeverPassedPawnMoves) {
    // White is two queens down; taking the pawn cannot reach alpha.
    Board board("2qqk3/8/7p/8/8/8/8/R1B1K3 w - - 0 1", false, 0);
    Value margin;
    const Value eval = static_eval(board, margin);
    const Value optimistic = eval + margin + 128 + PieceValueEg[Pawn];
    ASSERT_LT(optimistic, -1);

    EXPECT_EQ(run(board, -1, 0, NonPV), optimistic) << "the pruned capture raises the best value";
    EXPECT_EQ(board.nodes, 0u);
    run(board, -100, 100, PV);
    EXPECT_GT(board.nodes, 0u) << "PV nodes prune nothing";

    // A pawn capture onto a square no enemy pawn can contest is searched;
    // with a pawn on c7 it is pruned.
    const struct {
        const char* fen;
        bool searched;
    } pawn_cases[] = {
        {"2qqk3/8/8/3p4/4P3/8/8/R1B1K3 w - - 0 1", true},
        {"2qqk3/2p5/8/3p4/4P3/8/8/R1B1K3 w - - 0 1", false},
    };
    for (const auto& c : pawn_cases) {
        Board pawns(c.fen, false, 0);
        run(pawns, -1, 0, NonPV);
        EXPECT_EQ(pawns.nodes > 0, c.searched) << c.fen;
    }
}

TEST_F(QuiescenceTest, UselessChecksArePrunedAtNonPVNodes) {
    // Ra8+ leaves the king three flight squares and attacks nothing new.
    Board board("4k3/7p/8/8/8/8/7P/R3K3 w - - 0 1", false, 0);
    const Value eval = static_eval(board);
    EXPECT_EQ(run(board, eval + 100, eval + 101, NonPV), eval + QsCheckMargin);
    EXPECT_EQ(board.nodes, 0u);
    run(board, eval + 100, eval + 300, PV);
    EXPECT_GT(board.nodes, 0u);
}

TEST_F(QuiescenceTest, NonPVPruningKeepsItsExceptions) {
    // alpha = evaluation + margin + offset; beta = alpha + 1.
    const struct {
        const char* fen;
        const char* tt_move;
        Value offset;
        bool searched;
    } cases[] = {
        // Rxa4 cannot reach alpha, but futility needs more than a rook of material.
        {"5kqq/8/8/8/p7/8/8/R3K3 w - - 0 1", nullptr, 500, true},
        {"5kqq/8/8/8/p7/8/8/RB2K3 w - - 0 1", nullptr, 500, false},
        // En passant counts the captured pawn: 128 + 258 just reaches alpha.
        {"4k3/4p3/8/3pP3/8/8/8/R1B1K3 w - d6 0 1", nullptr, 128 + 258, true},
        {"4k3/4p3/8/3pP3/8/8/8/R1B1K3 w - d6 0 1", nullptr, 128 + 258 + 1, false},
        // Qxd6 loses the queen: pruned, unless it is the table move.
        {"4k3/2p5/3p4/8/8/8/8/3QK3 w - - 0 1", nullptr, 100, false},
        {"4k3/2p5/3p4/8/8/8/8/3QK3 w - - 0 1", "d1d6", 100, true},
    };
    for (const auto& c : cases) {
        Board board(c.fen, false, 0);
        Value margin;
        const Value eval = static_eval(board, margin);
        transposition_table().clear();
        if (c.tt_move)
            transposition_table().store(board.key(), 0, BoundNone, DepthNone, coordinate_to_move(board, c.tt_move),
                                        eval, margin);
        const Value alpha = eval + margin + c.offset;
        run(board, alpha, alpha + 1, NonPV);
        EXPECT_EQ(board.nodes > 0, c.searched) << c.fen << " offset " << c.offset;
    }

    // A useless check is pruned only while the evaluation + 49 stays below beta.
    Board checks("4k3/7p/8/8/8/8/7P/R3K3 w - - 0 1", false, 0);
    const Value eval = static_eval(checks);
    run(checks, eval + 48, eval + 49, NonPV);
    EXPECT_GT(checks.nodes, 0u);

    // In check, the first evasion is searched even when it loses material:
    // only Bb1 and Bf1 answer the rook, and both give up the bishop.
    Board evasions("k7/8/8/8/8/3B4/6PP/r6K w - - 0 1", false, 0);
    EXPECT_GT(run(evasions, 0, 1, NonPV), -MateBoundValue);
}

TEST_F(QuiescenceTest, EvasionsArePrunedOnlyWithoutCastlingRights) {
    // After a king step, Qe2 blocks the check at the cost of the queen.
    const struct {
        const char* fen;
        uint64_t more_nodes;
    } cases[] = {
        {"4k3/8/8/4r3/8/8/8/3QK2R w - - 0 1", 0},
        {"4k3/8/8/4r3/8/8/8/3QK2R w K - 0 1", 1},
    };
    uint64_t nodes[2];
    for (int i = 0; i < 2; ++i) {
        Board board(cases[i].fen, false, 0);
        transposition_table().clear();
        run(board, 5000, 5001, NonPV);
        nodes[i] = board.nodes;
    }
    EXPECT_GT(nodes[1], nodes[0]);
}

TEST(CheckMayBeStrong, FlightSquaresContactChecksAndForks) {
    const struct {
        const char* fen;
        const char* move;
        Value futility_base, beta;
        bool strong;
        Value best_after;
    } cases[] = {
        {"6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", "a1a8", 0, 100, true, -5000},     // no flight square
        {"6k1/6pp/8/8/8/8/8/R5K1 w - - 0 1", "a1a8", 0, 100, true, -5000},      // one flight square
        {"7k/8/8/8/8/8/8/R5K1 w - - 0 1", "a1a8", 0, 100, false, -5000},        // two: g7, h7
        {"8/8/8/4k3/8/8/8/3Q3K w - - 0 1", "d1d6", 0, 100, true, -5000},        // queen contact check
        {"8/8/8/4k3/8/8/8/3R3K w - - 0 1", "d1d5", 0, 100, false, -5000},       // rook beside the king
        {"r3k3/8/8/1N6/8/8/8/4K3 w - - 0 1", "b5c7", 0, 1000, true, -5000},     // fork winning the rook
        {"r3k3/8/8/1N6/8/8/8/4K3 w - - 0 1", "b5c7", -2000, 1000, false, -722},  // fork not enough
        {"r3k3/8/1n6/1N6/8/8/8/4K3 w - - 0 1", "b5c7", 0, 1000, true, -5000},   // defended rook, still a gain
    };
    for (const auto& c : cases) {
        Board board(c.fen, false, 0);
        Value best = -5000;
        EXPECT_EQ(check_may_be_strong(board, coordinate_to_move(board, c.move), c.futility_base, c.beta, best),
                  c.strong)
            << c.fen;
        EXPECT_EQ(best, c.best_after) << c.fen;
    }
}

}  // namespace
}  // namespace zelvatra
