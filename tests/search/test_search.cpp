#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "board/movegen.h"
#include "board/notation.h"
#include "board/position.h"
#include "eval/evaluate.h"
#include "options/options.h"
#include "search/frame.h"
#include "search/history.h"
#include "search/movepick.h"
#include "search/params.h"
#include "search/qsearch.h"
#include "search/search.h"
#include "search/signals.h"
#include "search/threads.h"
#include "search/tt.h"
#include "tests/test_system.h"

namespace zelvatra {
namespace {

// Far more node visits than any test makes: thread 0 never polls unless a
// test asks for it.
constexpr int32_t NoPolling = 1 << 30;

class MainSearchTest : public ::testing::Test {
   protected:
    void SetUp() override {
        transposition_table().resize(4);
        transposition_table().clear();
        history_table().clear();
        set_search_params(SearchParams{});
        begin_search_signals(true, false, 0, 0, 0);
        search_signals().poll_interval.set(NoPolling);
        search_signals().iteration.set(1);
        read_eval_weights(White);
        clear_frames();
    }

    void TearDown() override {
        set_search_params(SearchParams{});
        begin_search_signals(true, false, 0, 0, 0);
    }

    void clear_frames() {
        for (PlyFrame& f : frames) f = PlyFrame{};
        frames[0].static_eval = frames[0].eval_margin = NoneValue;
    }

    // A node at ply 1, as the root search calls it, on fresh frames.
    Value search(Board& board, Value alpha, Value beta, Depth depth, NodeKind kind = PV, int ply = 1) {
        clear_frames();
        return search_node(board, &frames[ply], alpha, beta, depth, ply, kind);
    }

    // Everything a search could have learned is forgotten.
    static void forget() {
        transposition_table().clear();
        history_table().clear();
    }

    PlyFrame frames[FrameCount];
};

std::vector<Move> legal_moves(const Board& board) {
    ScoredMove list[MaxMoves];
    ScoredMove* end = generate_legal(board, list, false);
    std::vector<Move> moves;
    for (ScoredMove* it = list; it != end; ++it) moves.push_back(it->move);
    return moves;
}

// Brute force: can the side to move force mate within n of its own moves?
bool forces_mate(Board& board, int n) {
    if (n == 0) return false;
    for (Move m : legal_moves(board)) {
        UndoRecord record;
        board.make_move(m, record);
        bool mates = true;
        const std::vector<Move> replies = legal_moves(board);
        if (replies.empty()) {
            mates = board.in_check();
        } else {
            for (Move reply : replies) {
                UndoRecord reply_record;
                board.make_move(reply, reply_record);
                const bool still = forces_mate(board, n - 1);
                board.unmake_move(reply);
                if (!still) {
                    mates = false;
                    break;
                }
            }
        }
        board.unmake_move(m);
        if (mates) return true;
    }
    return false;
}

TEST_F(MainSearchTest, FindsMateInTwoThatBruteForceConfirms) {
    const struct {
        const char* fen;
        Depth depth;  // the quiet sacrifice of the third needs 6 plies
    } cases[] = {
        {"r2qkb1r/pp2nppp/3p4/2pNN1B1/2BnP3/3P4/PPP2PPP/R2bK2R w KQkq - 1 1", 8},
        {"6k1/pp4p1/2p5/2bp4/8/P5Pb/1P3rrP/2BRRN1K b - - 0 1", 8},
        {"r1bq2r1/b4pk1/p1pp1p2/1p2pP2/1P2P1PB/3P4/1PPQ2P1/R3K2R w - - 0 1", 12},
    };
    for (const auto& c : cases) {
        const char* fen = c.fen;
        Board board(fen, false, 0);
        ASSERT_TRUE(forces_mate(board, 2)) << fen;
        ASSERT_FALSE(forces_mate(board, 1)) << fen;
        forget();
        // Mated at ply 4: the node's move, the reply, the mating move.
        EXPECT_EQ(search(board, -InfiniteValue, InfiniteValue, c.depth), mate_in(4)) << fen;
        const Move best = frames[1].best;
        ASSERT_NE(best, NoMove) << fen;
        UndoRecord record;
        board.make_move(best, record);
        for (Move reply : legal_moves(board)) {
            UndoRecord reply_record;
            board.make_move(reply, reply_record);
            EXPECT_TRUE(forces_mate(board, 1))
                << fen << " " << move_to_coordinate(best, false) << " " << move_to_coordinate(reply, false);
            board.unmake_move(reply);
        }
        board.unmake_move(best);
    }
}

TEST_F(MainSearchTest, WinsMaterialByForkAndSkewer) {
    const struct {
        const char* fen;
        const char* move;
        Value at_least;
    } cases[] = {
        // A knight fork of king and rook; the knight is trapped on a8 later,
        // so the pawns must decide.
        {"r3k3/8/8/1N6/8/8/PPP5/4K3 w - - 0 1", "b5c7", 600},
        {"8/8/8/4k2q/8/1K6/8/R7 w - - 0 1", "a1a5", 1500},           // skewer of king and queen
        {"4k3/p7/8/8/8/1n6/8/R3K3 b Q - 0 1", "b3a1", 1000},         // a rook en prise
        {"6k1/5ppp/8/8/2b5/8/5PPP/3R2K1 w - - 0 1", "d1d8", 29000},  // back-rank mate
    };
    for (const auto& c : cases) {
        Board board(c.fen, false, 0);
        forget();
        const Value v = search(board, -InfiniteValue, InfiniteValue, 8);
        EXPECT_EQ(move_to_coordinate(frames[1].best, false), c.move) << c.fen;
        EXPECT_GE(v, c.at_least) << c.fen;
    }
}

// The rules are the same for both colours, but two things are not: the
// generation order (flipping reverses the ranks), which pruning and
// reductions notice from a few plies on, and the evaluation's rounding of odd
// blends, which makes a black-to-move leaf come out 2 higher than its flip.
// Endgame functions and mates are exact: their values must agree at every
// depth tried; elsewhere, at shallow depth, only by that rounding.
TEST_F(MainSearchTest, ValuesAreSymmetricUnderColourFlip) {
    assign_option("UCI_AnalyseMode", "true");  // the same king-danger weight for both kings
    read_eval_weights(White);
    const struct {
        const char* fen;  // white to move
        bool exact;
        Depth max_depth;
    } cases[] = {
        {"4k3/8/8/3q4/8/8/3R4/4K3 w - - 0 1", true, 12},
        {"8/8/4k3/8/8/8/8/R3K3 w - - 0 1", true, 12},
        {"8/8/8/4k3/8/8/4P3/4K3 w - - 0 1", true, 12},
        {"6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1", true, 12},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false, 4},
        {"r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3", false, 4},
        {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", false, 4},
        {"r1bq1rk1/pp2ppbp/2np1np1/8/3NP3/2N1BP2/PPPQ2PP/R3KB1R w KQ - 0 9", false, 4},
        {"2r3k1/5pp1/p3p2p/1p6/3P4/P3PN2/1P3PPP/6K1 w - - 0 1", false, 4},
    };
    for (const auto& c : cases) {
        Board board(c.fen, false, 0);
        Board flipped;
        flipped.set_flipped(board);
        for (Depth depth = 2; depth <= c.max_depth; depth += 2) {
            forget();
            const Value v = search(board, -InfiniteValue, InfiniteValue, depth);
            forget();
            const Value w = search(flipped, -InfiniteValue, InfiniteValue, depth);
            if (c.exact)
                EXPECT_EQ(w, v) << c.fen << " depth " << depth;
            else
                EXPECT_TRUE(w == v || w == v + 2) << c.fen << " depth " << depth << ": " << v << " " << w;
        }
    }
    assign_option("UCI_AnalyseMode", "false");
    read_eval_weights(White);
}

TEST_F(MainSearchTest, NodeCountsAreReproducible) {
    const char* fens[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    };
    for (const char* fen : fens) {
        uint64_t nodes[2];
        Value values[2];
        Move best[2];
        for (int run = 0; run < 2; ++run) {
            Board board(fen, false, 0);
            forget();
            // Deepening as the root does, so the table and history carry over.
            for (Depth depth = 2; depth <= 12; depth += 2) {
                values[run] = search(board, -InfiniteValue, InfiniteValue, depth);
            }
            nodes[run] = board.nodes;
            best[run] = frames[1].best;
        }
        EXPECT_EQ(nodes[0], nodes[1]) << fen;
        EXPECT_EQ(values[0], values[1]) << fen;
        EXPECT_EQ(best[0], best[1]) << fen;
        EXPECT_GT(nodes[0], 1000u) << fen;
    }
}

TEST_F(MainSearchTest, AbortReturnsAtOnceAndStoresNothing) {
    Board board("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", false, 0);
    frames[3].killer1 = 1234;
    search_signals().abort.set(true);
    for (NodeKind kind : {PV, NonPV}) {
        clear_frames();
        frames[3].killer1 = 1234;
        EXPECT_EQ(search_node(board, &frames[1], -1, kind == PV ? 300 : 0, 10, 1, kind), 0);
    }
    EXPECT_EQ(board.nodes, 0u);
    EXPECT_EQ(transposition_table().probe(board.key()), nullptr);
    EXPECT_EQ(frames[3].killer1, NoMove) << "the frame two plies ahead is still cleared";
}

// The abort raised by the node limit at a poll during the search: the nodes
// still in their move loops run out without storing results.
TEST_F(MainSearchTest, AbortInsideTheTreeEndsTheSearchWithoutStoringItsNodes) {
    // Standard input becomes an empty pipe, so the poll reads nothing.
    testing_support::StdinPipe input;
    ASSERT_TRUE(input.installed());

    Board board("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", false, 0);
    begin_search_signals(false, false, 0, 2000, 0);
    search_signals().poll_interval.set(100);
    clear_frames();
    const Value v = search_node(board, &frames[1], -InfiniteValue, InfiniteValue, 40, 1, PV);

    input.restore();

    EXPECT_TRUE(search_signals().abort.get());
    EXPECT_FALSE(search_signals().quit_requested.get());
    EXPECT_GE(board.nodes, 2000u);
    EXPECT_LT(board.nodes, 5000u) << "the interrupted nodes run out quickly";
    EXPECT_GT(v, -InfiniteValue);
    // The root node stored its evaluation on entry, but no search result.
    const TransEntry* slot = transposition_table().probe(board.key());
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->bound(), BoundNone);
    EXPECT_EQ(slot->depth(), DepthNone);
}

TEST_F(MainSearchTest, MatesStalematesAndTheLimits) {
    // Mated and stalemated nodes, from the side to move.
    Board mated("R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1", false, 0);
    EXPECT_EQ(search(mated, -InfiniteValue, InfiniteValue, 4, PV, 2), mated_in(2));
    EXPECT_EQ(search(mated, -100, -99, 4, NonPV, 2), mated_in(2));
    Board stalemate("k7/2Q5/1K6/8/8/8/8/8 b - - 0 1", false, 0);
    EXPECT_EQ(search(stalemate, -InfiniteValue, InfiniteValue, 4, PV, 3), 0);

    // The ply limit: nothing is looked at.
    Board board("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", false, 0);
    EXPECT_EQ(search(board, -InfiniteValue, InfiniteValue, 10, PV, MaxPly), 0);
    EXPECT_EQ(search(board, 500, 501, 10, NonPV, MaxPly), 0);
    EXPECT_EQ(board.nodes, 0u);
    EXPECT_EQ(transposition_table().probe(board.key()), nullptr);

    // Mate-distance pruning: at ply 3 nothing better than mate at ply 4 exists.
    EXPECT_EQ(search(board, 29996, InfiniteValue, 10, PV, 3), 29996);
    EXPECT_EQ(search(board, 29997, 29998, 10, NonPV, 3), 29997);
    EXPECT_EQ(search(board, -InfiniteValue, mated_in(3), 10, PV, 3), mated_in(3));
    EXPECT_EQ(board.nodes, 0u);

    // A repetition is a draw at once.
    Board repeated("4k3/8/8/8/8/8/8/R3K3 w - - 0 1", false, 0);
    UndoRecord records[4];
    const char* shuffle[] = {"a1a2", "e8d8", "a2a1", "d8e8"};
    for (int i = 0; i < 4; ++i) repeated.make_move(coordinate_to_move(repeated, shuffle[i]), records[i]);
    ASSERT_TRUE(repeated.is_drawn());
    EXPECT_EQ(search(repeated, -InfiniteValue, InfiniteValue, 8, PV, 5), 0);
}

TEST_F(MainSearchTest, MateKillerAndTableEntryOfAPVNode) {
    Board board("6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1", false, 0);
    const Move mate = coordinate_to_move(board, "d1d8");
    EXPECT_EQ(search(board, -InfiniteValue, InfiniteValue, 4), mate_in(2));
    EXPECT_EQ(frames[1].mate_killer, mate);
    EXPECT_EQ(frames[1].best, mate);
    const TransEntry* slot = transposition_table().probe(board.key());
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->move(), mate);
    // Mate-distance pruning made beta the mate one ply below: a lower bound.
    EXPECT_EQ(slot->bound(), BoundLower);
    EXPECT_EQ(slot->depth(), 4);
    EXPECT_EQ(value_from_table(slot->value(), 1), mate_in(2));
    Value margin;
    EXPECT_EQ(slot->static_value(), evaluate(board, margin));
    EXPECT_EQ(slot->static_margin(), margin);

    // A quiet cut-off move becomes the first killer and gains history.
    forget();
    clear_frames();
    EXPECT_EQ(search_node(board, &frames[1], 29000, 29001, 4, 1, NonPV), mate_in(2));
    EXPECT_EQ(frames[1].killer1, mate);
    EXPECT_EQ(frames[1].killer2, NoMove);
    EXPECT_EQ(history_table().value(board.piece_on(move_from(mate)), move_to(mate)), 4 * 4);
}

// A singular test at a node whose only legal move is the excluded one finds
// no move and answers its alpha; the position's own entry is untouched.
TEST_F(MainSearchTest, ExcludedOnlyMoveAnswersOldAlpha) {
    Board board("k7/5R2/8/8/8/8/r7/4K2r w - - 0 1", false, 0);
    ASSERT_TRUE(board.in_check());
    const std::vector<Move> moves = legal_moves(board);
    ASSERT_EQ(moves.size(), 1u);
    clear_frames();
    frames[2].excluded = moves[0];
    EXPECT_EQ(search_node(board, &frames[2], -101, -100, 8, 2, NonPV), -101);
    EXPECT_EQ(transposition_table().probe(board.key()), nullptr);
}

// A slot holding the position's signature but no evaluation (a variation
// move put back in check, or another position's slot by a signature
// collision) is not taken for the static evaluation: both searches evaluate
// afresh instead of standing on 30002.
TEST_F(MainSearchTest, SlotWithoutEvaluationIsNotTrustedForIt) {
    Board board("r1bq1rk1/ppp1nppp/4n3/3p3Q/3P4/1BP1B3/PP1N2PP/R4RK1 w - - 1 16", false, 0);
    Value margin;
    const Value eval = evaluate(board, margin);
    const struct {
        const char* name;
        bool main_search;
        NodeKind kind;
    } cases[] = {{"main search, non-PV", true, NonPV}, {"main search, PV", true, PV},
                 {"quiescence, non-PV", false, NonPV}, {"quiescence, PV", false, PV}};
    for (const auto& c : cases) {
        forget();
        clear_frames();
        transposition_table().store(board.key(), NoneValue, BoundNone, DepthNone, NoMove, NoneValue, NoneValue);
        const Value beta = eval + 1;
        const Value alpha = c.kind == PV ? eval - 300 : eval;
        if (c.main_search)
            search_node(board, &frames[1], alpha, beta, 4, 1, c.kind);
        else
            quiescence(board, &frames[1], alpha, beta, 0, 1, c.kind);
        EXPECT_EQ(frames[1].static_eval, eval) << c.name;
        EXPECT_EQ(frames[1].eval_margin, margin) << c.name;
    }
}

// Only king and pawns: zugzwang makes passing unsound, so neither static
// null-move pruning nor the null move. With a knight both apply: the static
// one answers without making a move, the null move leaves a table entry for
// the position with the other side to move, which two plies cannot reach.
TEST_F(MainSearchTest, NoNullMoveWithoutPieces) {
    for (const char* fen : {"4k3/8/8/8/8/8/4P3/3NK3 w - - 0 1", "4k3/8/8/8/8/8/4P3/4K3 w - - 0 1"}) {
        Board board(fen, false, 0);
        const bool pieces = board.non_pawn_material(White) > 0;
        Value margin;
        const Value eval = evaluate(board, margin);

        forget();
        const Value far_below = eval - 1000;
        const Value v = search(board, far_below - 1, far_below, 4, NonPV);
        if (pieces) {
            EXPECT_EQ(v, eval - futility_margin(4, 0)) << fen;
            EXPECT_EQ(board.nodes, 0u) << fen;
        } else {
            EXPECT_GT(board.nodes, 0u) << fen;
        }

        forget();
        const Value near_below = eval - 100;
        search(board, near_below - 1, near_below, 4, NonPV);
        EXPECT_EQ(transposition_table().probe(board.key() ^ ZobristSide) != nullptr, pieces) << fen;
    }
}

// The split-node move loop on a hand-built split node with no other thread:
// it draws every move from the shared selector and reports into the node.
// A node split inside a singular test leaves the excluded move out.
TEST_F(MainSearchTest, SplitLoopReportsIntoTheSplitNode) {
    const struct {
        const char* fen;
        NodeKind kind;
        Value alpha, beta;
        const char* best;
        bool cut;
        const char* excluded;
    } cases[] = {
        {"6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1", PV, -InfiniteValue, InfiniteValue, "d1d8", false, nullptr},
        {"4k3/8/8/3q4/8/8/3R4/4K3 w - - 0 1", NonPV, 499, 500, "d2d5", true, nullptr},
        {"4k3/8/8/3q4/8/8/3R4/4K3 w - - 0 1", NonPV, 29000, 29001, nullptr, false, nullptr},
        {"4k3/8/8/3q4/8/8/3R4/4K3 w - - 0 1", NonPV, 499, 500, nullptr, false, "d2d5"},
    };
    for (const auto& c : cases) {
        Board board(c.fen, false, 0);
        forget();
        auto split = std::make_unique<SplitNode>();
        PlyFrame parent{};
        PlyFrame* frame = &split->frames[0][1];
        for (int i = 0; i < FrameCount; ++i) split->frames[0][i] = PlyFrame{};
        split->frames[0][0].static_eval = split->frames[0][0].eval_margin = NoneValue;
        frame->static_eval = evaluate(board, frame->eval_margin);
        frame->split_node = split.get();
        const Move excluded = c.excluded ? coordinate_to_move(board, c.excluded) : NoMove;
        frame->excluded = excluded;
        const Depth depth = 6;
        MoveSelector selector(board, NoMove, depth, history_table(), frame, c.kind == PV ? -InfiniteValue : c.beta);

        split->parent = nullptr;
        split->board = &board;
        split->depth = depth;
        split->pv_node = c.kind == PV;
        split->mate_threat = false;
        split->beta = c.beta;
        split->ply = 1;
        split->master = 0;
        split->threat_move = NoMove;
        split->selector = &selector;
        split->parent_frame = &parent;
        split->node_total = split->tb_hit_total = 0;
        split->set_alpha(c.alpha);
        split->best_value = -InfiniteValue;
        split->move_count = 0;
        split->cut_flag.store(false);
        for (auto& j : split->joined) j.store(0);
        split->joined[0].store(1);

        const Value v = search_split_moves(board, frame, c.alpha, c.beta, depth, 1, c.kind);
        EXPECT_EQ(v, split->best_value) << c.fen;
        EXPECT_EQ(split->cut(), c.cut) << c.fen;
        EXPECT_EQ(split->joined[0].load(), 0) << c.fen;
        EXPECT_EQ(split->node_total, board.nodes) << c.fen;
        EXPECT_GT(split->move_count, 0) << c.fen;
        if (c.best) {
            EXPECT_EQ(move_to_coordinate(parent.best, false), c.best) << c.fen;
            EXPECT_EQ(frame->best, parent.best) << c.fen;
            EXPECT_GT(v, c.alpha) << c.fen;
        } else {
            EXPECT_EQ(parent.best, NoMove) << c.fen;
            EXPECT_LE(v, c.alpha) << c.fen;
            EXPECT_EQ(split->move_count, int(legal_moves(board).size()) - (excluded ? 1 : 0))
                << "every move but the excluded one was handed out";
        }
        if (c.kind == PV) {
            EXPECT_EQ(split->get_alpha(), mate_in(2)) << c.fen;
            EXPECT_EQ(frame->mate_killer, parent.best) << c.fen;
        }
    }
}

// The split nodes' frame stacks are only partly copied in; the rest must
// start out neutral (no excluded move, no null-move ban, no reduction).
TEST(PlyFrameStart, FramesOfTheSplitNodesStartAtZero) {
    for (const auto& nodes : thread_pool().split_storage)
        for (const SplitNode& node : nodes)
            for (const auto& stack : node.frames)
                for (const PlyFrame& f : stack) {
                    ASSERT_EQ(f.excluded, NoMove);
                    ASSERT_FALSE(f.no_null);
                    ASSERT_EQ(f.reduction, 0);
                }
}

}  // namespace
}  // namespace zelvatra
