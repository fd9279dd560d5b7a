// "go mate N" that can also answer "no": a full-width and/or search of the
// side to move's next N moves, beside the main search, on a thread of its
// own. Every move of the attacker and every reply of the defender is
// searched; the only cuts are exact ones: a mate in one must give check, and
// a position settled for a number of moves is settled for every count on the
// same side of it (the cache keeps, per position, the most moves known not to
// mate and the fewest known to mate). Repetitions and the fifty-move rule
// are not drawn, as in composed problems; a proof of no mate holds with them
// all the more.
//
// The main search knows nothing of it: it only reads the outcome that the
// proof thread publishes in the search signals (see proof_ends_search).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "board/position.h"
#include "board/types.h"
#include "search/root.h"
#include "search/signals.h"

namespace zelvatra {

// The most moves the proof searches; longer questions are proved only up to
// this many moves, which never settles "no".
constexpr int MaxProofMoves = 50;

struct ProofEntry {
    HashKey key;
    Move move;        // the mating move, or the reply that refutes
    uint8_t no_mate;  // no mate within this many moves; 0 when unknown
    uint8_t mate;     // mate within this many moves; 0 when unknown
};

// The search itself, synchronous; one instance per thread that proves.
class MateProver {
public:
    MateProver();

    // Stops the proof (it returns as given up) once stop() is true, asked
    // every few thousand nodes; nullptr never stops.
    void set_stop_test(bool (*stop)()) { stop_ = stop; }

    // Proves whether the side to move of `root` mates within max_moves
    // moves, playing only search_moves at the root (empty: every move).
    // Returns the distance of the shortest mate, 0 when there is none, -1
    // when stopped or when max_moves exceeds MaxProofMoves and no mate came
    // within that. After a mate, pv() holds a mating line (the defence that
    // lasts longest), ending with NoMove.
    int solve(const Board& root, int max_moves, const Move* search_moves);
    // The same in two steps: the root copied, then the proof run from it.
    void set_root(const Board& root, const Move* search_moves);
    int solve(int max_moves);

    const Move* pv() const { return pv_; }
    uint64_t nodes() const { return nodes_; }

private:
    bool attack(int n, int ply);
    bool defend(int n, int ply);
    // The moves of this ply, best first to be tried; returns the count.
    int order_moves(int ply, Move first, bool checks_only);
    const ProofEntry* probe(HashKey key) const;
    void store(HashKey key, int n, bool mate, Move move);
    bool stopped();
    void build_pv(int distance);

    Board board_;
    std::vector<ProofEntry> table_;
    ScoredMove moves_[2 * MaxProofMoves + 2][MaxMoves];
    UndoRecord records_[2 * MaxProofMoves + 2];
    Move killers_[2 * MaxProofMoves + 2];
    Move found_[2 * MaxProofMoves + 2];  // the mating move of the last attack that succeeded
    Move root_moves_[MaxMoves + 1];
    Move pv_[MaxPvLength + 1];
    bool (*stop_)() = nullptr;
    uint64_t nodes_ = 0;
    bool stopped_ = false;
};

// The proof beside one "go mate" search. start_mate_proof begins it on its
// own thread and sets SearchSignals::mate_proof when it ends;
// finish_mate_proof stops it if it is still running, waits for it and
// tells what it found. Thread 0 only, one at a time.
struct MateProofReport {
    ProofOutcome outcome = ProofPending;
    int distance = 0;                 // moves, after ProofMate
    Move pv[MaxPvLength + 1] = {};    // after ProofMate
};

void start_mate_proof(const Board& board, int moves, const Move* search_moves);
bool mate_proof_started();
MateProofReport finish_mate_proof();

}  // namespace zelvatra
