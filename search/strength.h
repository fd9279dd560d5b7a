// Playing strength a person can face: "UCI_LimitStrength" and "UCI_Elo".
//
// A level is weakened in two ways that do not depend on the machine: each
// move's search gets a node budget, and the move played is drawn among the
// best few root moves, which the search scores exactly for this (an
// internal MultiPV). A worse move's chance falls off exponentially with
// what it loses, more steeply the higher the level, and moves that lose
// more than the level's limit are never drawn. Whatever the level, a mate
// in one (or any mate the search found) is played, a move that stalemates
// while ahead is refused, and the clock's limits stay in force, so a level
// never thinks longer than full strength would. The tablebases are probed
// only from TablebaseElo up. "go infinite" and "go mate" alone are
// analysis and stay at full strength.
//
// The draws come from one generator, seeded afresh at every "ucinewgame"
// (and before the first game), or from a fixed seed set with
// "debug seed N", for reproducible tests. Everything here runs on thread 0.
#pragma once

#include <cstdint>

#include "board/types.h"

namespace zelvatra {

class Board;
class RootList;
struct BestMoves;

constexpr int MinStrengthElo = 1200;
constexpr int MaxStrengthElo = 3000;
constexpr int DefaultStrengthElo = 1500;
// From this level up the tablebases are probed as at full strength.
constexpr int TablebaseElo = 2200;

// What one level does; see strength_level.
struct StrengthLevel {
    int elo = MaxStrengthElo;
    int32_t nodes = 0;      // node budget per move, before its jitter
    int candidates = 1;     // root moves scored exactly and open to the draw
    Value temperature = 1;  // a move losing this much is e times less likely
    Value max_loss = 0;     // moves losing more are never drawn
    bool tablebases = true;
};

// The level of an Elo, clamped to the option's range, interpolated between
// the calibrated rows (node budgets geometrically).
StrengthLevel strength_level(int elo);

// A new game: a fresh seed, or the fixed one again when one is set.
void new_strength_game();
// Every game (and the next move) draws from this seed.
void fix_strength_seed(uint64_t seed);
// Back to a fresh seed for every game.
void free_strength_seed();

// Reads the two options at the start of a search, after the search
// parameters and the signals are set: with the limit on, widens MultiPV to
// the level's candidates, drops the tablebases below TablebaseElo and sets
// the node limit to the move's budget (or a smaller "go nodes").
void begin_strength_search();

// The poll interval of this search: a limited one polls often enough to
// end near its budget (the poll counts only the main search's visits).
int32_t strength_poll_interval(int32_t usual);

// How many principal variations the info lines show: the user's MultiPV,
// also when the search scores more of them internally.
int shown_pv_lines();

// After each completed iteration (iteration 1 is the scored root list):
// keeps its best candidates until a poll finds the budget spent, so that
// pondering past the budget does not make a level stronger.
void note_strength_iteration(const RootList& list, int iteration);

// The move a limited search plays, drawn among the kept candidates; prints
// the info line of that move, its own score and variation. found comes
// back unchanged at full strength.
BestMoves choose_strength_move(Board& board, const BestMoves& found);

}  // namespace zelvatra
