/*
 * Drives the staged move selector through whole sequences and checks which moves come out, in
 * which phase and in what order. The helper functions drain a selector into a list of move texts
 * with their phases, filter that list by phase, and compare it as a multiset with the legal move
 * generator. The fixture tests use small positions whose scores are known from history entries or
 * exchange values, so exact orders can be expected. The property tests run many positions, depths
 * and odd table or killer words, and check completeness and uniqueness instead of order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "board/movegen.h"
#include "board/notation.h"
#include "board/position.h"
#include "search/frame.h"
#include "search/history.h"
#include "search/movepick.h"

namespace zelvatra {
namespace {

// One returned move in coordinate text, with the phase the selector reported right after returning
// it.
struct Drawn {
    std::string move;
    SelectorPhase phase;
};

// Takes the selector by reference and uses it up, so anything read from it before the first move,
// such as generated_count(), must be checked before this call.
std::vector<Drawn> drain(const Board& board, MoveSelector& selector) {
    std::vector<Drawn> out;
    // The loop condition fetches the move before the body reads phase(), so the recorded phase is
    // the one that produced this move. Reading it earlier would pair a move with the phase of its
    // predecessor.
    for (Move m; (m = selector.next_move()) != NoMove;) out.push_back({move_to_coordinate(m, board.chess960), selector.phase()});
    EXPECT_EQ(selector.next_move(), NoMove) << "an exhausted selector stays exhausted";
    return out;
}

// Keeps the drawn order within the phase, so comparing the result with a vector checks order as
// well as content.
std::vector<std::string> moves_in(const std::vector<Drawn>& drawn, SelectorPhase phase) {
    std::vector<std::string> out;
    for (const Drawn& d : drawn)
        if (d.phase == phase) out.push_back(d.move);
    return out;
}

// The reference answer, taken straight from the legal generator. It is a multiset because a set
// would hide a move that appears twice.
std::multiset<std::string> legal_moves(const Board& board) {
    ScoredMove list[MaxMoves];
    ScoredMove* end = generate_legal(board, list, false);
    std::multiset<std::string> out;
    for (ScoredMove* p = list; p < end; ++p) out.insert(move_to_coordinate(p->move, board.chess960));
    return out;
}

// Drops phase and order but keeps repeats, so equality with legal_moves() fails on a missing, an
// illegal and a doubled move alike.
std::multiset<std::string> all_of(const std::vector<Drawn>& drawn) {
    std::multiset<std::string> out;
    for (const Drawn& d : drawn) out.insert(d.move);
    return out;
}

// Value-initialises the frame first, so a field the test does not name never holds a leftover
// value.
PlyFrame frame_with(Move killer1, Move killer2, Move mate_killer = NoMove, Value static_eval = 0) {
    PlyFrame f{};
    f.killer1 = killer1;
    f.killer2 = killer2;
    f.mate_killer = mate_killer;
    f.static_eval = static_eval;
    return f;
}

// GoogleTest builds a new fixture object for each test, so history entries recorded in one test
// cannot change the move order in another.
class MoveSelectorTest : public ::testing::Test {
protected:
    Move move(const Board& board, const char* text) { return coordinate_to_move(board, text); }
    HistoryTable history;
};

TEST_F(MoveSelectorTest, MainSequenceStageOrder) {
    // Nxb5 wins the queen; Nxd5 and Qxd5 lose material to e6xd5; Kf1 walks into the queen.
    Board board("4k3/8/4p3/1q1p4/8/2N5/8/3QK2R w K - 0 1", false, 0);
    // The arguments are the piece, its destination square counted from a1 = 0, and a depth whose
    // square is the credit: square 31 is h4 and 20 * 20 = 400. The 900 given to the illegal king
    // move below would put it ahead of both other quiets if legality were not checked.
    history.record_success(board.piece_on(7), 31, 20);   // Rh1-h4: 400
    history.record_success(board.piece_on(4), 11, 14);   // Ke1-d2: 196
    history.record_success(board.piece_on(4), 5, 30);    // Ke1-f1: 900, but illegal
    const PlyFrame frame = frame_with(move(board, "c3e4"), move(board, "c3b5"));
    MoveSelector selector(board, move(board, "h1h7"), 8, history, &frame, 100);
    // Both checks must run before draining: with a table move to try, the selector starts on it
    // and has generated nothing yet.
    EXPECT_EQ(selector.phase(), TtMoves);
    EXPECT_EQ(selector.generated_count(), 0);

    const std::vector<Drawn> drawn = drain(board, selector);
    EXPECT_EQ(moves_in(drawn, TtMoves), std::vector<std::string>{"h1h7"});
    EXPECT_EQ(moves_in(drawn, GoodCaptures), std::vector<std::string>{"c3b5"});
    EXPECT_EQ(moves_in(drawn, Killers), std::vector<std::string>{"c3e4"}) << "the capturing killer is skipped";
    const std::vector<std::string> quiets = moves_in(drawn, Quiets);
    // An assertion that ends the test here, because the lines below index the first two entries.
    ASSERT_GE(quiets.size(), 2u);
    EXPECT_EQ(quiets[0], "h1h4");
    EXPECT_EQ(quiets[1], "e1d2");
    EXPECT_EQ(std::count(quiets.begin(), quiets.end(), "h1h7"), 0);
    EXPECT_EQ(std::count(quiets.begin(), quiets.end(), "c3e4"), 0);
    // Both captures win a pawn and lose the capturing piece on d5, so the knight's loss is smaller
    // than the queen's and it goes first.
    EXPECT_EQ(moves_in(drawn, BadCaptures), (std::vector<std::string>{"c3d5", "d1d5"})) << "highest exchange value first";
    EXPECT_EQ(drawn.back().phase, BadCaptures);
    EXPECT_EQ(all_of(drawn), legal_moves(board));
}

TEST_F(MoveSelectorTest, KillersEqualToTheTableMoveOrIllegalAreSkipped) {
    Board board("4k3/8/4p3/1q1p4/8/2N5/8/3QK2R w K - 0 1", false, 0);
    const Move illegal = move(board, "a2a3");  // no piece there
    // Each slot tests a different path: the first killer repeats the table move, the second cannot
    // be played, and the mate killer is a legal quiet move.
    const PlyFrame frame = frame_with(move(board, "c3e4"), illegal, move(board, "h1h3"));
    MoveSelector selector(board, move(board, "c3e4"), 8, history, &frame, 100);
    const std::vector<Drawn> drawn = drain(board, selector);
    // The mate killer shares the phase of the table move, so it is expected here and not under
    // Killers.
    EXPECT_EQ(moves_in(drawn, TtMoves), (std::vector<std::string>{"c3e4", "h1h3"})) << "table move, then mate killer";
    EXPECT_TRUE(moves_in(drawn, Killers).empty());
    EXPECT_EQ(all_of(drawn), legal_moves(board));
}

TEST_F(MoveSelectorTest, MateKillerEqualToTheTableMoveAndKillersInCheckAreDropped) {
    Board board("4k3/8/8/4r3/8/2B5/8/3QK3 w - - 0 1", false, 0);
    // All three are legal king steps out of the check. Serving one as a killer and again as an
    // evasion would double it in the multiset comparison below.
    const PlyFrame frame = frame_with(move(board, "e1f2"), move(board, "e1d2"), move(board, "e1f1"));
    MoveSelector selector(board, NoMove, 8, history, &frame, 100);
    EXPECT_EQ(selector.phase(), Evasions) << "in check no mate killer or killers take part";
    EXPECT_EQ(all_of(drain(board, selector)), legal_moves(board));
}

TEST_F(MoveSelectorTest, SlightlyLosingCapturesCountAsGoodOnlyFarBelowBetaAtLowDepth) {
    // Bxe6 gives the bishop for the knight: 817 - 836 = -19.
    Board board("4k3/5p2/4n3/8/2B5/8/8/4K3 w - - 0 1", false, 0);
    const Move capture = move(board, "c4e6");
    // The thresholds below only separate the cases while this value lies between -198 and 0, so a
    // change of piece values stops the test here.
    ASSERT_EQ(board.exchange_sign(capture), -19);
    const struct {
        // Chooses between passing the frame and passing a null pointer, which leaves the selector
        // without a static evaluation.
        bool with_frame;
        Value static_eval, beta;
        Depth depth;
        Value threshold;
        SelectorPhase phase;
    } cases[] = {
        {true, -200, 0, 4, -198, GoodCaptures},  // far below beta at depth 2 plies
        {true, -198, 0, 4, 0, BadCaptures},      // not far enough below
        {true, -200, 0, 6, 0, BadCaptures},      // three plies is too deep
        {false, -200, 0, 4, 0, BadCaptures},     // no frame
    };
    // Depths are in half-plies, so 4 is two plies and 6 is three. With threshold -198 the
    // capture's -19 is high enough to count as good; with threshold 0 it falls below and is
    // postponed. The evaluations -200 and -198 against beta 0 lie on either side of the switch.
    for (const auto& c : cases) {
        const PlyFrame frame = frame_with(NoMove, NoMove, NoMove, c.static_eval);
        MoveSelector selector(board, NoMove, c.depth, history, c.with_frame ? &frame : nullptr, c.beta);
        EXPECT_EQ(selector.bad_capture_threshold(), c.threshold);
        const std::vector<Drawn> drawn = drain(board, selector);
        EXPECT_EQ(moves_in(drawn, c.phase), std::vector<std::string>{"c4e6"}) << c.static_eval << " " << c.depth;
    }
}

TEST_F(MoveSelectorTest, QueenPromotionComesBeforeEvenAPawnTakingTheQueen) {
    Board board("4k3/1P6/8/3q4/4P3/8/8/4K3 w - - 0 1", false, 0);
    MoveSelector selector(board, NoMove, 4, history, nullptr, -InfiniteValue);
    EXPECT_EQ(selector.phase(), GoodCaptures) << "without table moves the sequence starts at the captures";
    // The constructor has already generated the captures, which count the queen promotion and the
    // pawn capture but not the under-promotions.
    EXPECT_EQ(selector.generated_count(), 2);
    const std::vector<std::string> good = moves_in(drain(board, selector), GoodCaptures);
    EXPECT_EQ(good, (std::vector<std::string>{"b7b8q", "e4d5"}));
}

TEST_F(MoveSelectorTest, BestEntryPickKeepsTheFirstOfEqualScores) {
    // Generated as Qxa6 (193), then the two knight captures of a rook (1268 each).
    Board board("7k/8/p7/1r2r3/8/2N2N2/8/Q6K w - - 0 1", false, 0);
    ScoredMove list[MaxMoves];
    // Fixes the generated list first, since the expected order below is built from its positions.
    ASSERT_EQ(generate_captures(board, list) - list, 3);
    ASSERT_EQ(move_to_coordinate(list[0].move, false), "a1a6");
    MoveSelector selector(board, NoMove, 4, history, nullptr, -InfiniteValue);
    // The two rook captures are taken in whatever order the generator gave them, so the test
    // demands only that the earlier of two equal scores wins, and that the lower-scored queen
    // capture comes last.
    const std::vector<std::string> expected = {move_to_coordinate(list[1].move, false),
                                               move_to_coordinate(list[2].move, false), "a1a6"};
    EXPECT_EQ(moves_in(drain(board, selector), GoodCaptures), expected);
}

TEST_F(MoveSelectorTest, BestEntryPickPassesTheBestSoFarOnAndDecidesLaterTies) {
    // Generated as Qxd7 (193), Nxb5 (1268), Nxh5 (1268), axb6 (2520). Picking
    // axb6 leaves Qxd7 where Nxh5 stood, behind Nxb5, so Nxh5 is taken next:
    // neither a stable order nor a swap with the first entry gives this.
    Board board("7k/3p4/1q6/Pr5r/8/2N3N1/3Q4/5K2 w - - 0 1", false, 0);
    MoveSelector selector(board, NoMove, 4, history, nullptr, -InfiniteValue);
    // Traced with a scan that carries the best entry along and drops the former best where a
    // strictly better one stood: Qxd7 lands in the place of Nxb5, and Nxb5 in that of axb6, which
    // is picked. The rest reads Qxd7, Nxh5, Nxb5, so Nxh5 wins the tie, then Nxb5, then Qxd7.
    EXPECT_EQ(moves_in(drain(board, selector), GoodCaptures),
              (std::vector<std::string>{"a5b6", "g3h5", "c3b5", "d2d7"}));
}

TEST_F(MoveSelectorTest, QuietPartitionExchangesFrontAndBackEntries) {
    // Generated: a1b1 a1c1 a1d1 a1a2 .. a1a8 e1d1 e1f1 e1d2 e1e2 e1f2, only
    // a1d1 and e1f2 scored. The exchanges put e1f2 before a1d1 and a1b1 at
    // the end; the stable sorts keep both orders.
    Board board("4k3/8/8/8/8/8/8/R3K3 w - - 0 1", false, 0);
    // Squares 3 and 13 are d1 and f2. Both moves get 10 * 10 = 100, so only their places after the
    // partition decide which comes first.
    history.record_success(board.piece_on(0), 3, 10);
    history.record_success(board.piece_on(4), 13, 10);
    MoveSelector selector(board, NoMove, 4, history, nullptr, -InfiniteValue);
    // The first exchange swaps a1b1 at the front with e1f2 at the back, the second swaps a1c1 with
    // a1d1. That gives e1f2, a1d1, a1c1 and leaves a1b1 last; the other unscored moves stay where
    // they were generated.
    EXPECT_EQ(moves_in(drain(board, selector), Quiets),
              (std::vector<std::string>{"e1f2", "a1d1", "a1c1", "a1a2", "a1a3", "a1a4", "a1a5", "a1a6", "a1a7",
                                        "a1a8", "e1d1", "e1f1", "e1d2", "e1e2", "a1b1"}));
}

TEST_F(MoveSelectorTest, EvasionsByCaptureThenHistoryThenLosingMoves) {
    // Rook check on the e-file: Bxe5 captures, the king steps aside, Qe2 blocks and loses the queen.
    Board board("4k3/8/8/4r3/8/2B5/8/3QK3 w - - 0 1", false, 0);
    history.record_success(board.piece_on(4), 13, 6);  // Ke1-f2
    MoveSelector selector(board, NoMove, 8, history, nullptr, -InfiniteValue);
    EXPECT_EQ(selector.phase(), Evasions);
    const std::vector<Drawn> drawn = drain(board, selector);
    // The five are the bishop capture, three king steps and the queen block. The two king steps
    // without history are tied, so their order is left unchecked and only places 0, 1 and 4 are
    // read.
    ASSERT_EQ(drawn.size(), 5u);
    EXPECT_EQ(drawn[0].move, "c3e5");
    EXPECT_EQ(drawn[1].move, "e1f2");
    EXPECT_EQ(drawn[4].move, "d1e2");
    EXPECT_EQ(all_of(drawn), legal_moves(board));

    // A table move comes first, is not repeated, and leaves the count at 0.
    MoveSelector with_table(board, move(board, "e1d2"), 8, history, nullptr, -InfiniteValue);
    EXPECT_EQ(with_table.phase(), TtMoves);
    EXPECT_EQ(with_table.generated_count(), 0);
    const std::vector<Drawn> again = drain(board, with_table);
    EXPECT_EQ(again.front().move, "e1d2");
    // Equality of multisets also proves that e1d2 is not returned a second time among the
    // evasions.
    EXPECT_EQ(all_of(again), legal_moves(board));
}

// The rook checks along the first rank, the king's own pawns hold g2 and h2, and g1 is attacked,
// so the knight's block on g1 is the only legal reply.
TEST_F(MoveSelectorTest, SingleEvasionIsCountedRightAfterConstruction) {
    Board board("k7/8/8/8/8/7N/6PP/r6K w - - 0 1", false, 0);
    MoveSelector selector(board, NoMove, 8, history, nullptr, -InfiniteValue);
    // Read before the first move is drawn: without a table move the evasions are generated during
    // construction, so a caller can recognise a forced reply at once.
    EXPECT_EQ(selector.generated_count(), 1);
    const std::vector<Drawn> drawn = drain(board, selector);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].move, "h3g1");
}

TEST_F(MoveSelectorTest, QuiescenceSequencesWithAndWithoutChecks) {
    // Nxa3 is the only capture, Rd8+ the only quiet check.
    Board board("4k3/8/8/8/8/p7/8/1N1RK3 w - - 0 1", false, 0);
    const Move quiet = move(board, "d1d4");
    const Move capture = move(board, "b1a3");
    const struct {
        // In half-plies: quiet checks are still tried at 0 and -2 but no longer at -4.
        Depth depth;
        Move tt;
        std::vector<std::string> expected;
        std::vector<SelectorPhase> phases;
    } cases[] = {
        {0, NoMove, {"b1a3", "d1d8"}, {QuiescentCaptures, QuiescentChecks}},
        {-2, NoMove, {"b1a3", "d1d8"}, {QuiescentCaptures, QuiescentChecks}},
        {-4, NoMove, {"b1a3"}, {QuiescentCaptures}},
        {0, quiet, {"d1d4", "b1a3", "d1d8"}, {TtMoves, QuiescentCaptures, QuiescentChecks}},
        {-4, quiet, {"b1a3"}, {QuiescentCaptures}},  // the quiet table move is dropped
        {-4, capture, {"b1a3"}, {TtMoves}},          // a capturing one is kept and not repeated
        {-6, move(board, "d1d8"), {"b1a3"}, {QuiescentCaptures}},
    };
    // Moves and phases are gathered in parallel, so entry i of one belongs to entry i of the
    // other. The last case shows that even a checking table move is dropped when it is quiet and
    // the depth is too low for checks.
    for (const auto& c : cases) {
        MoveSelector selector(board, c.tt, c.depth, history, nullptr, -InfiniteValue);
        const std::vector<Drawn> drawn = drain(board, selector);
        std::vector<std::string> got;
        std::vector<SelectorPhase> phases;
        for (const Drawn& d : drawn) {
            got.push_back(d.move);
            phases.push_back(d.phase);
        }
        EXPECT_EQ(got, c.expected) << "depth " << c.depth;
        EXPECT_EQ(phases, c.phases) << "depth " << c.depth;
    }
}

TEST_F(MoveSelectorTest, QuietsAreSortedByHistoryAndGainAndTiesKeepTheirOrder) {
    Board board("4k3/8/8/8/8/8/8/R3K3 w - - 0 1", false, 0);
    const Piece rook = board.piece_on(0);
    // Square 24 is a4. A failure takes off the square of the depth, which makes this the one quiet
    // below zero.
    history.record_failure(rook, 24, 10);  // a1a4: -100
    history.record_success(rook, 1, 10);   // a1b1: 100
    history.record_success(rook, 2, 10);   // a1c1: 100, same as b1
    history.update_gain(rook, 56, 300);    // a1a8: gain alone
    // The two tied moves are generated first and already have positive scores, so the partition
    // leaves them in place and their order here depends on the sort alone.
    MoveSelector selector(board, NoMove, 4, history, nullptr, -InfiniteValue);
    const std::vector<std::string> quiets = moves_in(drain(board, selector), Quiets);
    ASSERT_GE(quiets.size(), 3u);
    // This move has no history score, so its gain of 300 must by itself outrank the two scores of
    // 100.
    EXPECT_EQ(quiets[0], "a1a8");
    EXPECT_EQ(quiets[1], "a1b1") << "equal scores keep generation order";
    EXPECT_EQ(quiets[2], "a1c1");
    EXPECT_EQ(quiets.back(), "a1a4") << "the only negative score comes last";
}

// The order the quiets are tried in fixes the node counts: the sort must be
// the stable one for every length up to a full move list, ties or not.
TEST(MoveSortProperty, SameOrderAsAStableSortForAllLengths) {
    // A fixed seed makes every run sort the same lists. The unsigned product wraps modulo 2^32 by
    // design, and the shift drops the low bits, which repeat with short periods in such a
    // generator.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    // Starts at the empty list and includes MaxMoves itself, so both end lengths are sorted.
    for (int length = 0; length <= MaxMoves; ++length) {
        // A smaller spread gives more ties: 1 makes every score 0, 3 gives -1 to 1, 40 gives -20
        // to 19, and 20000 leaves few equal scores.
        for (const int32_t spread : {1, 3, 40, 20000}) {
            std::vector<ScoredMove> moves(static_cast<size_t>(length));
            // The index serves as the move word, so entries with equal scores can still be told
            // apart and a wrong tie order shows up.
            for (int i = 0; i < length; ++i) moves[size_t(i)] = {Move(i), int32_t(next() % uint32_t(spread)) - spread / 2};
            std::vector<ScoredMove> expected = moves;
            // The comparison is strict and looks at the score only, so equal entries keep their
            // original order, highest score first.
            std::stable_sort(expected.begin(), expected.end(),
                             [](const ScoredMove& a, const ScoredMove& b) { return a.score > b.score; });
            sort_moves(moves.data(), moves.data() + length);
            for (int i = 0; i < length; ++i)
                ASSERT_EQ(moves[size_t(i)].move, expected[size_t(i)].move) << "length " << length << " spread " << spread;
        }
    }
}

// Every sequence returns only legal moves and none twice; the main and the
// evasion sequences return exactly the legal moves, whatever the table move
// and killers hold.
TEST(MoveSelectorProperty, EveryLegalMoveExactlyOnceOverManyPositions) {
    const struct {
        const char* fen;
        bool chess960;
    } positions[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false},
        {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", false},
        {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", false},
        {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", false},
        {"r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1", false},
        {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", false},
        {"r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10", false},
        {"R6R/3Q4/1Q4Q1/4Q3/2Q4Q/Q4Q2/pp1Q4/kBNN1KB1 w - - 0 1", false},
        {"3k4/8/8/8/8/8/3r4/R2K4 w - - 0 1", false},        // in check
        {"4k3/8/8/8/1b6/8/3P4/r3K2R w K - 0 1", false},     // in check, castling forbidden
        {"4k3/8/8/8/1b6/3n4/8/4K3 w - - 0 1", false},       // double check
        {"8/8/8/2k5/3Pp3/8/8/4K3 b - d3 0 1", false},       // en passant
        {"8/8/8/8/k2Pp2Q/8/8/3K4 b - d3 0 1", false},       // en passant exposing the king
        {"n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1", false},  // promotions both ways
        {"4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", false},
        {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9", true},
        {"1r2k1r1/8/8/8/8/8/8/1R2K1R1 w GBgb - 0 1", true},
        {"2r1kr2/8/8/8/8/8/8/1R2K1R1 w GBfc - 0 1", true},
    };
    HistoryTable history;
    for (const auto& p : positions) {
        Board board(p.fen, p.chess960, 0);
        // Compares only the first eight characters, a quick check that the position was set up
        // from the text before the selector is blamed for a mismatch.
        ASSERT_EQ(board.to_fen().substr(0, 8), std::string(p.fen).substr(0, 8)) << p.fen;
        const std::multiset<std::string> legal = legal_moves(board);
        ScoredMove list[MaxMoves];
        ScoredMove* end = generate_legal(board, list, false);
        std::vector<Move> words;
        for (ScoredMove* q = list; q < end; ++q) words.push_back(q->move);
        // Table moves and killers: none, legal ones, moves of the other side, and junk words.
        std::vector<Move> outside = {NoMove, 0x0FFF, 0x1FFFF, make_castling(4, 7), make_en_passant(35, 44), NullMove};
        // Samples every seventh legal move, indexes 0, 7, 14 and so on, to limit the number of
        // selectors built for each position.
        for (size_t i = 0; i < words.size(); i += 7) outside.push_back(words[i]);
        Board flipped;
        flipped.set_flipped(board);
        ScoredMove other[MaxMoves];
        ScoredMove* other_end = generate_legal(flipped, other, false);
        // Takes at most three moves of the other side and stops sooner if it has fewer.
        for (ScoredMove* q = other; q < other_end && q < other + 3; ++q) outside.push_back(q->move);

        // Each word takes a turn as the table move while the next three, wrapping round, fill both
        // killers and the mate killer. The list starts with six words, so the four always come
        // from different places.
        for (size_t i = 0; i < outside.size(); ++i) {
            const PlyFrame frame =
                frame_with(outside[(i + 1) % outside.size()], outside[(i + 2) % outside.size()], outside[(i + 3) % outside.size()], -500);
            // Positive depths run the main sequence, 0 and -2 quiescence with checks, and -4
            // quiescence without them.
            for (Depth depth : {8, 2, 0, -2, -4}) {
                MoveSelector selector(board, outside[i], depth, history, &frame, 0);
                const std::vector<Drawn> drawn = drain(board, selector);
                const std::multiset<std::string> got = all_of(drawn);
                for (const std::string& m : got) {
                    EXPECT_EQ(got.count(m), 1u) << p.fen << " depth " << depth << " returned twice: " << m;
                    EXPECT_EQ(legal.count(m), 1u) << p.fen << " depth " << depth << " not legal: " << m;
                }
                // Quiescence outside check leaves out quiet moves, so there only legality and
                // uniqueness can be required. In check the evasions must be complete at every
                // depth.
                if (depth > 0 || board.in_check()) {
                    EXPECT_EQ(got, legal) << p.fen << " depth " << depth;
                }
            }
        }
    }
}

TEST(MoveSelectorProperty, PostponedCapturesNeverCollideWithQuietMoves) {
    const struct {
        const char* fen;
        // The first is the exact number of moves, where 0 means it is not checked; the second is
        // the least number of postponed captures.
        size_t moves, bad;
    } cases[] = {
        {"R6R/3Q4/1Q4Q1/4Q3/2Q4Q/Q4Q2/pp1Q4/kBNN1KB1 w - - 0 1", 218, 0},  // the most moves there are
        {"7k/1p1p1p1p/p1p1p1p1/8/Q1Q1Q1Q1/8/8/4K3 w - - 0 1", 0, 10},     // four queens, each pawn defended
    };
    HistoryTable history;
    for (const auto& c : cases) {
        Board board(c.fen, false, 0);
        MoveSelector selector(board, NoMove, 8, history, nullptr, -InfiniteValue);
        const std::vector<Drawn> drawn = drain(board, selector);
        if (c.moves) {
            EXPECT_EQ(drawn.size(), c.moves);
        }
        // A postponed capture overwritten by a quiet move, or the reverse, would show as a missing
        // or doubled move here.
        EXPECT_EQ(all_of(drawn), legal_moves(board));
        const std::vector<std::string> bad = moves_in(drawn, BadCaptures);
        EXPECT_GE(bad.size(), c.bad);
        // Checks that the postponed captures fill the tail of the list without a gap. The
        // subtraction cannot go below zero, because bad is a selection from drawn.
        for (size_t i = drawn.size() - bad.size(); i < drawn.size(); ++i) EXPECT_EQ(drawn[i].phase, BadCaptures);
    }
}

TEST_F(MoveSelectorTest, ACapturingUnderPromotionKillerIsStillReturned) {
    Board board("n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1", false, 0);
    // Both killers are pawn captures that promote to less than a queen. They must not be served as
    // killers, yet must not be left out later as already tried, which the comparison with all
    // legal moves would reveal.
    const PlyFrame frame = frame_with(move(board, "g2f1b"), move(board, "g2h1n"));
    MoveSelector selector(board, NoMove, 8, history, &frame, 100);
    const std::vector<Drawn> drawn = drain(board, selector);
    EXPECT_TRUE(moves_in(drawn, Killers).empty());
    EXPECT_EQ(all_of(drawn), legal_moves(board));
}

}  // namespace
}  // namespace zelvatra
