/*
 * Checks how a material table classifies a position by its piece counts, and how per-thread tables
 * survive changes of the thread count. The fixture sets a board from a FEN, or from its
 * colour-flipped form, probes the table and hands back the entry; the tests then read phase,
 * imbalance, scales and the chosen endgame functions. Exact piece configurations are recognised by
 * dynamic type, generic rules by the address of a function object in a per-colour array. Board and
 * table live for a whole test, so an entry's fields are read before the next probe.
 */
#include <gtest/gtest.h>

#include <string>

#include "board/position.h"
#include "eval/endgame.h"
#include "eval/material.h"
#include "eval/thread_tables.h"

namespace zelvatra {
namespace {

// True only for a function of this exact kind with the expected sides. The cast turns a null
// pointer into null, so an entry without a function fails the check instead of being dereferenced.
template <EndgameKind Kind>
bool is_eval_kind(const EndgameFunctionBase<Value>* f, Color strong) {
    return dynamic_cast<const EvaluationFunction<Kind>*>(f) && f->strong_side == strong && f->weak_side == (strong ^ 1);
}

template <EndgameKind Kind>
bool is_scale_kind(const EndgameFunctionBase<ScaleFactor>* f, Color strong) {
    return dynamic_cast<const ScalingFunction<Kind>*>(f) && f->strong_side == strong &&
           f->weak_side == (strong ^ 1);
}

class MaterialTableTest : public ::testing::Test {
protected:
    // Entry for a FEN, probed on a fresh table so earlier probes cannot matter.
    const MaterialEntry& probe(const std::string& fen) {
        // A failed EXPECT does not stop the test, and ASSERT cannot be used in a method that
        // returns a value, so the probe runs even after a rejected FEN.
        EXPECT_TRUE(board.set_from_fen(fen, false)) << fen;
        return table.probe_material(board);
    }
    const MaterialEntry& probe_flipped(const std::string& fen) {
        Board original(fen, false, 0);
        // The flip gives Black what the FEN gives White, so one FEN can check both colours. The
        // flipped position stays in the fixture's board for callers to inspect.
        board.set_flipped(original);
        return table.probe_material(board);
    }

    // GoogleTest creates a new fixture for each test, so the table starts empty there, while the
    // probes inside one test share it.
    MaterialTable table;
    Board board;
};

TEST_F(MaterialTableTest, StartPosition) {
    const MaterialEntry& e = probe("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
    // The board still holds the probed position, so its key must be the one stored in the entry.
    EXPECT_EQ(e.key, board.material_key());
    EXPECT_EQ(e.phase, 128);
    EXPECT_EQ(e.imbalance, 0);
    EXPECT_EQ(e.space_factor, 64);
    EXPECT_EQ(e.default_scale[White], 64);
    EXPECT_EQ(e.default_scale[Black], 64);
    EXPECT_EQ(e.eval_function, nullptr);
    EXPECT_EQ(e.scale_function[White], nullptr);
    EXPECT_EQ(e.scale_function[Black], nullptr);
}

TEST_F(MaterialTableTest, ImbalanceOfBishopPairAgainstBishopAndKnight) {
    // Read against the FEN below, the first four slots are bishop pair, pawns, knights and
    // bishops: White has the pair, 8 pawns and 2 bishops, Black 8 pawns, one knight and one
    // bishop.
    int white[6] = {1, 8, 0, 2, 0, 0};
    int black[6] = {0, 8, 1, 1, 0, 0};
    EXPECT_EQ(imbalance_of(white, black) - imbalance_of(black, white), 716);

    const MaterialEntry& e = probe("1n2kb2/pppppppp/8/8/8/8/PPPPPPPP/2B1KB2 w - -");
    // The difference of 716 is divided by 16, giving 44.75, and the fraction is dropped.
    EXPECT_EQ(e.imbalance, 44);
    // Colours exchanged: the same size with the other sign (truncation towards zero).
    EXPECT_EQ(probe_flipped("1n2kb2/pppppppp/8/8/8/8/PPPPPPPP/2B1KB2 w - -").imbalance, -44);
}

// The expected values fit a straight line from 0 at 3998 to 128 at 15581, clamped at both ends and
// truncated: 9790 gives 5792 * 128 / 11583 = 64.005, so 64, and 15580 gives 127.99, so 127.
TEST(MaterialPhase, Boundaries) {
    EXPECT_EQ(material_phase(0), 0);
    EXPECT_EQ(material_phase(3998), 0);
    EXPECT_EQ(material_phase(3999), 0);
    EXPECT_EQ(material_phase(9790), 64);
    EXPECT_EQ(material_phase(15580), 127);
    EXPECT_EQ(material_phase(15581), 128);
    EXPECT_EQ(material_phase(16734), 128);
}

TEST_F(MaterialTableTest, RookAgainstBareKingUsesTheGenericMateFunction) {
    const MaterialEntry& e = probe("4k3/8/8/8/8/8/8/R3K3 w - -");
    EXPECT_EQ(e.eval_function, &MateLoneKingFunctions[White]);
    EXPECT_EQ(e.phase, 0);
    EXPECT_EQ(probe_flipped("4k3/8/8/8/8/8/8/R3K3 w - -").eval_function, &MateLoneKingFunctions[Black]);
    // The strong side may keep pawns.
    EXPECT_EQ(probe("4k3/8/8/8/8/8/PP6/R3K3 w - -").eval_function, &MateLoneKingFunctions[White]);
}

TEST_F(MaterialTableTest, RookPawnAgainstRookFillsOnlyTheStrongSlot) {
    const MaterialEntry& e = probe("4k3/r7/8/8/8/4P3/8/R3K3 w - -");
    EXPECT_TRUE(is_scale_kind<KRPKR>(e.scale_function[White], White));
    EXPECT_EQ(e.scale_function[Black], nullptr);
    EXPECT_EQ(e.eval_function, nullptr);
    EXPECT_EQ(e.imbalance, 0);
    EXPECT_EQ(e.space_factor, 0);
    EXPECT_EQ(e.default_scale[White], 64);
    // Black has no pawn yet keeps 64: the registered scaling function completes the entry before
    // the reductions for pawnless sides can apply.
    EXPECT_EQ(e.default_scale[Black], 64);

    const MaterialEntry& f = probe_flipped("4k3/r7/8/8/8/4P3/8/R3K3 w - -");
    EXPECT_EQ(f.scale_function[White], nullptr);
    EXPECT_TRUE(is_scale_kind<KRPKR>(f.scale_function[Black], Black));
}

// With one pawn each, either side may be the one trying to win, so both slots are set, unlike in
// the rook ending above.
TEST_F(MaterialTableTest, PawnAgainstPawnFillsBothSlots) {
    const MaterialEntry& e = probe("4k3/4p3/8/8/8/8/3P4/4K3 w - -");
    EXPECT_EQ(e.scale_function[White], &PawnVsPawnFunctions[White]);
    EXPECT_EQ(e.scale_function[Black], &PawnVsPawnFunctions[Black]);
    EXPECT_EQ(e.phase, 0);
}

TEST_F(MaterialTableTest, BishopAgainstBareKingIsMinorsOnly) {
    const MaterialEntry& e = probe("4k3/8/8/8/8/8/8/2B1K3 w - -");
    EXPECT_EQ(e.eval_function, &MinorsOnlyFunctions[White]);
    // This call needs the board still set to the bishop ending, so it has to come before the next
    // probe. The result 0 is a draw score.
    EXPECT_EQ(e.evaluate_endgame(board), 0);
    // Two bishops are enough to mate: the generic mate rule comes first.
    EXPECT_EQ(probe("4k3/8/8/8/8/8/8/2B1KB2 w - -").eval_function, &MateLoneKingFunctions[White]);
}

TEST_F(MaterialTableTest, GenericScalingRules) {
    // One bishop and pawns, for each side independently.
    const MaterialEntry& a = probe("4k3/p7/8/8/8/8/7P/2B1K3 w - -");
    EXPECT_EQ(a.scale_function[White], &BishopAndPawnsFunctions[White]);
    EXPECT_EQ(a.scale_function[Black], nullptr);
    const MaterialEntry& b = probe("2b1k3/p7/8/8/8/8/7P/2B1K3 w - -");
    EXPECT_EQ(b.scale_function[White], &BishopAndPawnsFunctions[White]);
    EXPECT_EQ(b.scale_function[Black], &BishopAndPawnsFunctions[Black]);
    // Queen against rook and pawns.
    EXPECT_EQ(probe("4k3/4p3/3r4/8/8/8/8/3QK3 w - -").scale_function[White], &QueenVsRookPawnsFunctions[White]);
    EXPECT_EQ(probe_flipped("4k3/4p3/3r4/8/8/8/8/3QK3 w - -").scale_function[Black],
              &QueenVsRookPawnsFunctions[Black]);
    // Pawns against a bare king.
    const MaterialEntry& c = probe("4k3/8/8/8/8/8/PP6/4K3 w - -");
    // Two pawns are used because a single pawn against a bare king is the exact KPK case, which
    // sets an evaluation function instead.
    EXPECT_EQ(c.scale_function[White], &PawnsVsKingFunctions[White]);
    EXPECT_EQ(c.scale_function[Black], nullptr);
}

// Each side has its own scale, with 64 as the unreduced value, so one entry can damp the advantage
// of one side and leave the other's alone.
TEST_F(MaterialTableTest, DefaultScalesWithoutPawns) {
    // Three bishops against rook and bishop: the bishops' side keeps 64.
    const MaterialEntry& a = probe("3rkb2/8/8/8/8/8/8/1BBBK3 w - -");
    EXPECT_EQ(a.default_scale[White], 64);
    EXPECT_EQ(a.default_scale[Black], 12);
    // Rook and knight against rook: both sides 6.
    const MaterialEntry& b = probe("3rk3/8/8/8/8/8/8/1N1RK3 w - -");
    // The extra knight does not spare White the reduction: without pawns even the side that is
    // ahead gets 6 of 64.
    EXPECT_EQ(b.default_scale[White], 6);
    EXPECT_EQ(b.default_scale[Black], 6);
    // Equal material, no pawns: both 0.
    const MaterialEntry& c = probe("3rk3/8/8/8/8/8/8/3RK3 w - -");
    EXPECT_EQ(c.default_scale[White], 0);
    EXPECT_EQ(c.default_scale[Black], 0);
    // Two bishops against rook and pawn: the pawnless bishops' side gets 32.
    const MaterialEntry& d = probe("3rk3/p7/8/8/8/8/8/2B1KB2 w - -");
    // Only White lacks pawns here, so the reduction applies to it alone.
    EXPECT_EQ(d.default_scale[White], 32);
    EXPECT_EQ(d.default_scale[Black], 64);
}

TEST_F(MaterialTableTest, RegistryRecognisesEveryExactConfigurationForBothColours) {
    struct Case {
        const char* fen;
        // A plain function pointer lets each row use its own template instance; the lambdas
        // capture nothing, so they convert to it.
        bool (*check)(const MaterialEntry&, Color);
    };
    // Rows such as KBPKB also fit the generic rule for one bishop and pawns, so they show that the
    // exact configuration wins over the generic rule.
    const Case cases[] = {
        {"4k3/8/8/8/8/8/8/1NN1K3 w - -", [](const MaterialEntry& e, Color c) { return is_eval_kind<KNNK>(e.eval_function, c); }},
        {"4k3/8/8/8/8/8/4P3/4K3 w - -", [](const MaterialEntry& e, Color c) { return is_eval_kind<KPK>(e.eval_function, c); }},
        {"4k3/8/8/8/8/8/8/1BN1K3 w - -", [](const MaterialEntry& e, Color c) { return is_eval_kind<KBNK>(e.eval_function, c); }},
        {"4k3/4p3/8/8/8/8/8/R3K3 w - -", [](const MaterialEntry& e, Color c) { return is_eval_kind<KRKP>(e.eval_function, c); }},
        {"4kb2/8/8/8/8/8/8/R3K3 w - -", [](const MaterialEntry& e, Color c) { return is_eval_kind<KRKB>(e.eval_function, c); }},
        {"4kn2/8/8/8/8/8/8/R3K3 w - -", [](const MaterialEntry& e, Color c) { return is_eval_kind<KRKN>(e.eval_function, c); }},
        {"4kr2/8/8/8/8/8/8/Q3K3 w - -", [](const MaterialEntry& e, Color c) { return is_eval_kind<KQKR>(e.eval_function, c); }},
        {"4kn2/8/8/8/8/8/8/1BB1K3 w - -", [](const MaterialEntry& e, Color c) { return is_eval_kind<KBBKN>(e.eval_function, c); }},
        {"4k3/8/8/8/8/8/4P3/1N2K3 w - -", [](const MaterialEntry& e, Color c) { return is_scale_kind<KNPK>(e.scale_function[c], c); }},
        {"4kr2/8/8/8/8/8/4P3/R3K3 w - -", [](const MaterialEntry& e, Color c) { return is_scale_kind<KRPKR>(e.scale_function[c], c); }},
        {"4kb2/8/8/8/8/8/4P3/2B1K3 w - -", [](const MaterialEntry& e, Color c) { return is_scale_kind<KBPKB>(e.scale_function[c], c); }},
        {"4kb2/8/8/8/8/8/3PP3/2B1K3 w - -", [](const MaterialEntry& e, Color c) { return is_scale_kind<KBPPKB>(e.scale_function[c], c); }},
        {"4kn2/8/8/8/8/8/4P3/2B1K3 w - -", [](const MaterialEntry& e, Color c) { return is_scale_kind<KBPKN>(e.scale_function[c], c); }},
        {"4kr2/4p3/8/8/8/8/3PP3/R3K3 w - -", [](const MaterialEntry& e, Color c) { return is_scale_kind<KRPPKRP>(e.scale_function[c], c); }},
    };
    for (const Case& c : cases) {
        const MaterialEntry& e = probe(c.fen);
        EXPECT_TRUE(c.check(e, White)) << c.fen;
        // Rows with an evaluation function skip this block; the rest have their scaling function
        // in White's slot.
        if (!e.eval_function) {
            // A registered scaling function completes the entry at once.
            EXPECT_EQ(e.scale_function[Black], nullptr) << c.fen;
            EXPECT_EQ(e.imbalance, 0) << c.fen;
            EXPECT_EQ(e.default_scale[White], 64) << c.fen;
            EXPECT_EQ(e.default_scale[Black], 64) << c.fen;
        }
        const MaterialEntry& f = probe_flipped(c.fen);
        EXPECT_TRUE(c.check(f, Black)) << "flipped " << c.fen;
    }
}

TEST_F(MaterialTableTest, ProbeHitsReturnTheStoredEntry) {
    // The address is kept, not the contents, so the next check shows that squares and side to move
    // play no part in the lookup.
    const MaterialEntry* first = &probe("4k3/8/8/8/8/8/8/R3K3 w - -");
    // Same material elsewhere on the board: same entry.
    EXPECT_EQ(&probe("8/8/3k4/8/8/8/6R1/1K6 b - -"), first);
    // Bare kings have material key 0, like an empty slot, yet get a real entry.
    const MaterialEntry& kk = probe("8/8/8/8/8/8/8/K6k w - -");
    // A lookup that relied on equal keys alone would take a zeroed slot for a hit here and return
    // an entry without a function.
    EXPECT_EQ(board.material_key(), 0u);
    EXPECT_EQ(kk.eval_function, &MinorsOnlyFunctions[White]);
}

// Addresses taken before a resize are compared with those after it: growing to 3 and shrinking to
// 2 and then 1 must not move a table that remains in range.
TEST(ThreadTables, SlotsFollowTheThreadCount) {
    MaterialTable* zero = &material_table(0);
    PawnTable* zero_pawns = &pawn_table(0);
    ensure_thread_tables(3);
    EXPECT_EQ(&material_table(0), zero);  // existing tables keep their contents
    EXPECT_EQ(&pawn_table(0), zero_pawns);
    EXPECT_NE(&material_table(1), &material_table(2));
    MaterialTable* one = &material_table(1);
    ensure_thread_tables(2);
    EXPECT_EQ(&material_table(1), one);
    // From here only slot 0 is compared, because slot 1 is outside the new count.
    ensure_thread_tables(1);
    EXPECT_EQ(&material_table(0), zero);
}

}  // namespace
}  // namespace zelvatra
