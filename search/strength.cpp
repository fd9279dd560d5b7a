#include "search/strength.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <random>

#include "board/movegen.h"
#include "board/position.h"
#include "options/options.h"
#include "search/params.h"
#include "search/root.h"
#include "search/signals.h"

namespace zelvatra {

namespace {

// The calibrated rows, weakest first; tools/calibrate_elo.py measures them.
// UCI_Elo X is meant to score about 50% against an engine rated X on the
// blitz lists: the rows are fitted to games at 60+0.6 (one thread each)
// against Fairy-Max 5.0 (taken as 1950), Phalanx XXV (2450) and Toga II 3.0
// (2900). Below Fairy-Max the rows follow the self-play ladder, its steps
// shrunk by the ratio of the lists' distance between the outer anchors to
// the ladder's, so that the bottom of the scale is not stretched. Budgets
// are node visits per move; temperature and loss in internal units (about
// 200 to a pawn).
struct LevelRow {
    int elo;
    int32_t nodes;
    int candidates;
    Value temperature;
    Value max_loss;
};

constexpr LevelRow LevelRows[] = {
    {1200, 2399, 5, 95, 245},     {1400, 5710, 5, 70, 188},     {1600, 9612, 4, 56, 155},
    {1800, 17948, 4, 42, 120},    {2000, 39359, 3, 29, 85},     {2200, 103891, 3, 17, 49},
    {2400, 299223, 2, 8, 22},     {2600, 409545, 1, 1, 0},      {2800, 772523, 1, 1, 0},
    {3000, 1457206, 1, 1, 0},
};
constexpr int RowCount = int(sizeof LevelRows / sizeof LevelRows[0]);

// A move's budget varies by up to this factor either way, so that games from
// one position differ even where the draw has only one move to choose.
constexpr double NodeJitter = 1.25;

// The node budget is checked this many times over its length.
constexpr uint64_t PollsPerBudget = 16;

// A stalemate is refused when the best candidate is at least this far ahead.
constexpr Value StalemateRefusal = 100;

// Iteration values at least this large are mate scores.
constexpr Value MateScoreBound = 29900;

// splitmix64: small, fast, and every seed gives a good sequence.
class Generator {
public:
    void seed(uint64_t s) { state_ = s; }
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1).
    double unit() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }

private:
    uint64_t state_ = 0;
};

uint64_t fresh_seed() {
    std::random_device device;
    const uint64_t time = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    return ((uint64_t(device()) << 32) ^ device()) ^ time;
}

struct StrengthState {
    Generator generator;
    bool seeded = false;
    bool seed_fixed = false;
    uint64_t fixed_seed = 0;

    // This search.
    bool active = false;
    StrengthLevel level;
    int user_multi_pv = 1;
    uint64_t budget = 0;

    // The candidates of the last iteration within the budget, best first.
    RootEntry kept[MaxMoves];
    int kept_count = 0;
    int kept_iteration = 0;
};

StrengthState Strength;

Generator& generator() {
    if (!Strength.seeded) new_strength_game();
    return Strength.generator;
}

int interpolate(int a, int b, double f) { return int(std::lround(a + (b - a) * f)); }

// Mate or stalemate after the candidate: a score from the scored root list
// alone need not show it.
enum class Outcome { Open, Mate, Stalemate };

Outcome outcome_after(Board& board, Move m) {
    UndoRecord record;
    board.make_move(m, record);
    ScoredMove replies[MaxMoves];
    const bool none = generate_legal(board, replies, false) == replies;
    const bool check = board.in_check();
    board.unmake_move(m);
    if (!none) return Outcome::Open;
    return check ? Outcome::Mate : Outcome::Stalemate;
}

// The kept candidate to play, by the level's draw.
int draw_candidate(Board& board) {
    StrengthState& s = Strength;
    Value scores[MaxMoves];
    bool stalemates[MaxMoves];
    for (int i = 0; i < s.kept_count; ++i) {
        const Outcome outcome = outcome_after(board, s.kept[i].move());
        if (outcome == Outcome::Mate) return i;
        stalemates[i] = outcome == Outcome::Stalemate;
        scores[i] = stalemates[i] ? DrawValue : s.kept[i].score;
    }
    const int top = int(std::max_element(scores, scores + s.kept_count) - scores);
    const Value best = scores[top];
    // A mate found is played, whatever the level.
    if (best >= MateScoreBound) return top;

    double weights[MaxMoves];
    double total = 0;
    for (int i = 0; i < s.kept_count; ++i) {
        const Value loss = best - scores[i];
        const bool refused = loss > s.level.max_loss || (scores[i] <= -MateScoreBound && best > -MateScoreBound) ||
                             (stalemates[i] && best >= StalemateRefusal);
        weights[i] = refused ? 0.0 : std::exp(-double(loss) / s.level.temperature);
        total += weights[i];
    }
    double r = generator().unit() * total;
    for (int i = 0; i < s.kept_count; ++i) {
        if (weights[i] > 0 && r < weights[i]) return i;
        r -= weights[i];
    }
    return top;
}

void send(const std::string& line) { std::cout << line << std::endl; }

}  // namespace

StrengthLevel strength_level(int elo) {
    elo = std::clamp(elo, MinStrengthElo, MaxStrengthElo);
    int i = 0;
    while (i + 2 < RowCount && LevelRows[i + 1].elo <= elo) ++i;
    const LevelRow& lo = LevelRows[i];
    const LevelRow& hi = LevelRows[i + 1];
    const double f = std::clamp(double(elo - lo.elo) / (hi.elo - lo.elo), 0.0, 1.0);

    StrengthLevel level;
    level.elo = elo;
    level.nodes = int32_t(std::lround(lo.nodes * std::pow(double(hi.nodes) / lo.nodes, f)));
    level.candidates = interpolate(lo.candidates, hi.candidates, f);
    level.temperature = std::max(1, interpolate(lo.temperature, hi.temperature, f));
    level.max_loss = interpolate(lo.max_loss, hi.max_loss, f);
    level.tablebases = elo >= TablebaseElo;
    return level;
}

void new_strength_game() {
    Strength.generator.seed(Strength.seed_fixed ? Strength.fixed_seed : fresh_seed());
    Strength.seeded = true;
}

void fix_strength_seed(uint64_t seed) {
    Strength.seed_fixed = true;
    Strength.fixed_seed = seed;
    new_strength_game();
}

void free_strength_seed() {
    Strength.seed_fixed = false;
    new_strength_game();
}

void begin_strength_search() {
    StrengthState& s = Strength;
    SearchSignals& signals = search_signals();
    s.kept_count = 0;
    s.kept_iteration = 0;
    s.active = option_bool("UCI_LimitStrength") && !signals.infinite.get();
    if (!s.active) return;

    s.level = strength_level(option_int("UCI_Elo"));
    SearchParams params = search_params();
    s.user_multi_pv = params.multi_pv;
    params.multi_pv = std::max(params.multi_pv, s.level.candidates);
    if (!s.level.tablebases) {
        params.use_tablebases = false;
        params.syzygy_pieces = 0;
    }
    set_search_params(params);

    const double jitter = std::pow(NodeJitter, 2 * generator().unit() - 1);
    s.budget = std::max<uint64_t>(1, uint64_t(std::llround(s.level.nodes * jitter)));
    const int32_t asked = signals.node_limit.get();
    if (asked > 0) s.budget = std::min<uint64_t>(s.budget, uint64_t(asked));
    // The clock still governs as well: the budget only ends a search sooner.
    signals.node_limit.set(int32_t(s.budget));
}

int32_t strength_poll_interval(int32_t usual) {
    if (!Strength.active) return usual;
    const uint64_t often = std::max<uint64_t>(1, Strength.budget / PollsPerBudget);
    return int32_t(std::min<uint64_t>(uint64_t(std::max(usual, 0)), often));
}

int shown_pv_lines() { return Strength.active ? Strength.user_multi_pv : search_params().multi_pv; }

void note_strength_iteration(const RootList& list, int iteration) {
    StrengthState& s = Strength;
    // Without pondering the budget's poll ends the search; a pondering one
    // runs on, and what it finds past that poll is not this level's.
    if (!s.active || search_signals().node_limit_passed.get()) return;
    const int n = std::min(list.size(), s.level.candidates);
    s.kept_count = 0;
    for (int i = 0; i < n; ++i)
        if (list[i].score != -InfiniteValue) s.kept[s.kept_count++] = list[i];
    s.kept_iteration = iteration;
}

BestMoves choose_strength_move(Board& board, const BestMoves& found) {
    StrengthState& s = Strength;
    if (!s.active || s.kept_count == 0) return found;

    const int chosen = draw_candidate(board);
    RootEntry& played = s.kept[chosen];
    if (outcome_after(board, played.move()) == Outcome::Stalemate) played.score = DrawValue;

    // The line of the move played, at the depth that chose it.
    SearchSignals& signals = search_signals();
    const int iteration = signals.iteration.get();
    signals.iteration.set(s.kept_iteration);
    send(info_line(played, board, -InfiniteValue, InfiniteValue, 0));
    signals.iteration.set(iteration);
    return {played.move(), played.pv[1]};
}

}  // namespace zelvatra
