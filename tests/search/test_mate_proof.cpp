/*
 * Checks the mate prover against a slow exhaustive search that is simple enough to trust by
 * reading. Random walks from chosen seeds supply positions, both searches must report the same
 * shortest distance, and the prover's line is then played out to a real checkmate. One prover
 * serves the whole suite, so anything a test sets on it lasts until it is set back. Further tests
 * cover fixed distances, restricted root moves and an interrupted search.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "board/movegen.h"
#include "board/notation.h"
#include "board/position.h"
#include "search/mate_proof.h"

namespace zelvatra {
namespace {

// The plain definition, without cache, ordering or the check filter: the
// side to move mates within n moves.
bool mates_within(Board& board, int n) {
    ScoredMove moves[MaxMoves];
    ScoredMove* end = generate_legal(board, moves, false);
    for (ScoredMove* m = moves; m != end; ++m) {
        UndoRecord record;
        board.make_move(m->move, record);
        ScoredMove replies[MaxMoves];
        ScoredMove* replies_end = generate_legal(board, replies, false);
        // Without replies the answer is final: mate if the king is in check, stalemate otherwise.
        // With replies left, n == 1 has already failed, while n > 1 starts as true and the loop
        // below looks for a reply that refutes it. This also keeps the recursion from ever
        // reaching n == 0.
        bool mated = replies == replies_end ? board.in_check() : n > 1;
        // Every reply must lose, so the loop ends at the first one that escapes.
        for (ScoredMove* r = replies; mated && r != replies_end; ++r) {
            UndoRecord reply_record;
            board.make_move(r->move, reply_record);
            mated = mates_within(board, n - 1);
            board.unmake_move(r->move);
        }
        // The move is taken back before returning, so the caller gets its board unchanged on
        // success too.
        board.unmake_move(m->move);
        if (mated) return true;
    }
    return false;
}

// Limits are tried in rising order, so the first success is the shortest mate. A result of 0 means
// there is none within the limit, the same meaning the prover's 0 has in the comparisons below.
int shortest_mate(Board& board, int most) {
    for (int n = 1; n <= most; ++n)
        if (mates_within(board, n)) return n;
    return 0;
}

// Plays the line on a copy: every move legal, 2k - 1 of them, mate at the end.
void expect_mating_line(const Board& board, const Move* pv, int distance) {
    Board copy;
    copy.copy_for_thread(board, 0);
    // One record per ply is kept, because the line is only played forward and never taken back.
    std::vector<UndoRecord> records(MaxPvLength + 1);
    int length = 0;
    for (; pv[length] != NoMove; ++length) {
        ASSERT_TRUE(copy.contains_move(pv[length])) << board.to_fen() << " move " << length;
        copy.make_move(pv[length], records[length]);
    }
    // The mating side makes every move of its own and the defender answers all but the last: a
    // mate in 2 takes 3 plies, a mate in 3 takes 5.
    EXPECT_EQ(length, 2 * distance - 1) << board.to_fen();
    EXPECT_TRUE(copy.is_checkmate()) << board.to_fen();
}

// A linear congruential generator whose unsigned arithmetic wraps modulo 2^32. The low eight bits
// are dropped because they repeat with very short periods. With a fixed starting state, every run
// visits the same positions.
uint32_t next_random(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

// Positions a few random plies from each seed, the seeds themselves included.
std::vector<std::string> walk_positions(const std::vector<std::string>& seeds, int walks, int max_plies) {
    std::vector<std::string> fens;
    uint32_t state = 12345;
    for (const std::string& seed : seeds) {
        for (int w = 0; w < walks; ++w) {
            Board board(seed, false, 0);
            std::vector<UndoRecord> records(max_plies);
            // The first walk has length 0 and yields the seed itself; the others take from 0 to
            // max_plies plies, both included.
            const int plies = w == 0 ? 0 : int(next_random(state) % (max_plies + 1));
            for (int p = 0; p < plies; ++p) {
                ScoredMove moves[MaxMoves];
                ScoredMove* end = generate_legal(board, moves, false);
                // A walk that runs into mate or stalemate stops there and keeps that position.
                // Going on would also divide by zero in the remainder below.
                if (end == moves) break;
                board.make_move(moves[next_random(state) % (end - moves)].move, records[p]);
            }
            fens.push_back(board.to_fen());
        }
    }
    return fens;
}

class MateProof : public ::testing::Test {
protected:
    static void SetUpTestSuite() { prover = std::make_unique<MateProver>(); }
    static void TearDownTestSuite() { prover.reset(); }

    // Converts the coordinate moves in the given position and closes the list with NoMove, which
    // marks its end. An empty list leaves only that end mark, which puts no restriction on the
    // root moves.
    int solve(const std::string& fen, int moves, const std::vector<std::string>& only = {}) {
        Board board(fen, false, 0);
        std::vector<Move> search_moves;
        for (const std::string& text : only) search_moves.push_back(coordinate_to_move(board, text));
        search_moves.push_back(NoMove);
        return prover->solve(board, moves, search_moves.data());
    }

    static std::unique_ptr<MateProver> prover;
};

std::unique_ptr<MateProver> MateProof::prover;
const Move NoMoves[1] = {NoMove};

TEST_F(MateProof, AgreesWithThePlainDefinitionOverManyPositions) {
    const std::vector<std::string> seeds = {
        "r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq - 4 4",
        "r2qkb1r/pp2nppp/3p4/2pNN1B1/2BnP3/3P4/PPP2PPP/R2bK2R w KQkq - 1 1",
        "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1",
        "r5k1/5ppp/8/8/8/8/5PPP/6K1 b - - 0 1",
        "7k/5P2/6K1/8/8/8/8/8 w - - 0 1",
        "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1",
        "5rk1/pp3ppp/8/3Q4/8/1B6/PP3PPP/6K1 w - - 0 1",
        "r1b2rk1/pp3ppp/2n5/3qN3/3P4/2PB4/P4PPP/R2QK2R w KQ - 0 1",
        "3r2k1/5ppp/8/8/1b6/8/2N2PPP/3R2K1 b - - 0 1",
        "1k6/ppp5/8/8/8/8/5Q2/1K2R3 w - - 0 1",
        "4k3/8/4K3/8/8/8/8/7R w - - 0 1",
    };
    // Eleven seeds with 12 walks each give 132 positions.
    int mates = 0, positions = 0;
    for (const std::string& fen : walk_positions(seeds, 12, 4)) {
        Board board(fen, false, 0);
        const int expected = shortest_mate(board, 2);
        ASSERT_EQ(prover->solve(board, 2, NoMoves), expected) << fen;
        if (expected > 0) {
            ++mates;
            expect_mating_line(board, prover->pv(), expected);
        }
        ++positions;
    }
    // Requiring both outcomes keeps the agreement meaningful: a prover that answered 0 everywhere
    // could not pass on a sample without mates.
    EXPECT_GE(mates, 15) << "of " << positions;
    EXPECT_GE(positions - mates, 15);
}

TEST_F(MateProof, AgreesWithThePlainDefinitionInEndingsThreeMovesDeep) {
    // Few pieces, so that the plain search of five plies stays short; the
    // first six are mates in three by the Gaviota tables.
    const std::vector<std::string> seeds = {
        "8/8/8/8/8/8/5K1Q/3k4 w - - 0 1", "3K4/1k6/8/8/3Q4/8/8/8 w - - 0 1",
        "8/8/8/8/8/Q7/8/4K2k w - - 0 1",  "8/8/8/8/5K1R/8/8/4k3 w - - 0 1",
        "8/k2K4/8/8/8/8/8/1R6 w - - 0 1", "8/8/8/4R3/8/3K4/8/1k6 w - - 0 1",
        "7k/8/5K2/8/8/8/6B1/6B1 w - - 0 1", "k7/8/1K6/8/8/8/8/2R5 b - - 0 1",
    };
    int mates = 0, in_three = 0;
    for (const std::string& fen : walk_positions(seeds, 4, 2)) {
        Board board(fen, false, 0);
        const int expected = shortest_mate(board, 3);
        ASSERT_EQ(prover->solve(board, 3, NoMoves), expected) << fen;
        if (expected > 0) {
            ++mates;
            in_three += expected == 3;
            expect_mating_line(board, prover->pv(), expected);
        }
    }
    // The first walk from each seed is the seed itself, so the six seeds that are mates in three
    // already reach this count.
    EXPECT_GE(in_three, 6);
    EXPECT_GE(mates, 10);
}

TEST_F(MateProof, DistancesAndEdges) {
    // The expected value separates two failures: 0 means it is proved that no mate exists within
    // the limit, -1 that nothing was proved. The bare kings show both, with 0 at 20 moves and -1
    // at 60. With no legal move at the root the answer is 0 even for a limit of 1000000.
    const struct {
        const char* name;
        const char* fen;
        int moves;
        int expected;
    } cases[] = {
        {"back-rank mate in one", "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1", 1, 1},
        {"the shortest mate is reported, not the limit", "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1", 5, 1},
        // Nf6+ gxf6 Bxf7 mate, and nothing shorter.
        {"mate in two", "r2qkb1r/pp2nppp/3p4/2pNN1B1/2BnP3/3P4/PPP2PPP/R2bK2R w KQkq - 1 1", 2, 2},
        {"a mate in two is no mate in one",
         "r2qkb1r/pp2nppp/3p4/2pNN1B1/2BnP3/3P4/PPP2PPP/R2bK2R w KQkq - 1 1", 1, 0},
        {"stalemate is no mate", "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", 3, 0},
        {"mated at the root", "R5k1/5ppp/8/8/8/8/5PPP/6K1 b - - 1 1", 1, 0},
        {"no move at the root settles any length", "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", 1000000, 0},
        {"bare kings up to the proof's reach, then nothing proved", "8/8/3k4/8/8/3K4/8/8 w - - 0 1", 60, -1},
        {"bare kings, within reach", "8/8/3k4/8/8/3K4/8/8 w - - 0 1", 20, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(solve(c.fen, c.moves), c.expected) << c.name;
}

TEST_F(MateProof, OnlyTheSearchMovesAreTriedAtTheRoot) {
    const std::string fen = "6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1";
    // The rook move to a8 is the back-rank mate, so allowing only that move still finds it.
    EXPECT_EQ(solve(fen, 1, {"a1a8"}), 1);
    // Any other first move leaves time for a flight square.
    EXPECT_EQ(solve(fen, 2, {"h2h3", "g1f1"}), 0);
}

bool always() { return true; }

TEST_F(MateProof, AStopGivesUp) {
    // The test function answers true at once, so the search is abandoned and must report -1 rather
    // than a proved 0.
    prover->set_stop_test(always);
    EXPECT_EQ(solve("r1bq1rk1/ppp1nppp/4n3/3p3Q/3P4/1BP1B3/PP1N2PP/R4RK1 w - - 1 16", 4), -1);
    // The prover is shared, so a stop test left in place would also end the searches of later
    // tests. The solve that follows shows that an abandoned search does not spoil the next one.
    prover->set_stop_test(nullptr);
    EXPECT_EQ(solve("6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1", 1), 1);
}

}  // namespace
}  // namespace zelvatra
