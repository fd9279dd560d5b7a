/*
 * Settles whether a mate can be forced, with two functions that call each other: attack() needs
 * one move that works, defend() needs every reply to fail. solve() asks for mate in 1, 2, 3 and so
 * on, the table carrying results between rounds, and build_pv() then replays the proof to extract
 * a line. The rest runs this on a thread: start_mate_proof() copies the position and launches
 * prove(), which fills a report and then publishes the outcome; finish_mate_proof() stops, joins
 * and returns the report. Each start needs a finish before the next start.
 */
#include "search/mate_proof.h"

#include <algorithm>
#include <thread>

#include "board/movegen.h"
#include "search/signals.h"

namespace zelvatra {

namespace {

// 16 MiB: a few million positions, more than a proof that ends in minutes visits.
constexpr size_t ProofTableEntries = size_t(1) << 20;
constexpr uint64_t StopCheckNodes = 4096;

// Spaced so that the table move outranks the killer and the killer outranks checks, while their
// sum still fits in 32 bits.
constexpr int32_t FirstScore = 1 << 30;
constexpr int32_t KillerScore = 1 << 29;
constexpr int32_t CheckScore = 1 << 20;

// The mask clears the lowest bit too, so a bucket starts at an even index and slot s + 1 stays
// inside the table.
size_t slot_of(HashKey key) { return size_t(key) & (ProofTableEntries - 2); }

// In check: whether any evasion is legal.
bool can_escape(const Board& board) {
    ScoredMove list[MaxMoves];
    const ScoredMove* end = generate_evasions(board, list);
    const Bitboard pinned = board.pinned_mask(board.side());
    for (const ScoredMove* it = list; it != end; ++it)
        if (board.is_legal(it->move, pinned)) return true;
    return false;
}

bool listed(const Move* moves, Move m) {
    for (; *moves != NoMove; ++moves)
        if (*moves == m) return true;
    return false;
}

void sort_descending(ScoredMove* list, int count) {
    for (int i = 1; i < count; ++i) {
        const ScoredMove moving = list[i];
        int j = i;
        // Only strictly lower scores are shifted, so equal moves keep the generator's order.
        for (; j > 0 && list[j - 1].score < moving.score; --j) list[j] = list[j - 1];
        list[j] = moving;
    }
}

}  // namespace

MateProver::MateProver() = default;

const ProofEntry* MateProver::probe(HashKey key) const {
    const size_t s = slot_of(key);
    // An unused slot can match a key of 0, but its zero counts mean unknown and settle nothing,
    // since n is at least 1 at every probe.
    if (table_[s].key == key) return &table_[s];
    if (table_[s + 1].key == key) return &table_[s + 1];
    return nullptr;
}

// Two entries a bucket: the first keeps the larger move count, the second
// takes whatever comes.
void MateProver::store(HashKey key, int n, bool mate, Move move) {
    const size_t s = slot_of(key);
    ProofEntry* e = table_[s].key == key ? &table_[s] : table_[s + 1].key == key ? &table_[s + 1] : nullptr;
    if (!e) {
        const ProofEntry& deep = table_[s];
        // With 3 moves settled in the first slot, a result for 2 goes to the second; a result for
        // 3 or more takes the first and pushes its old entry down.
        e = std::max(deep.no_mate, deep.mate) <= n ? &table_[s] : &table_[s + 1];
        if (e == &table_[s]) table_[s + 1] = table_[s];
        *e = ProofEntry{key, NoMove, 0, 0};
    }
    if (mate) {
        if (e->mate == 0 || n < e->mate) e->mate = uint8_t(n);
    } else {
        e->no_mate = uint8_t(std::max<int>(e->no_mate, n));
    }
    // A result without a move keeps the one stored earlier, which is still useful for ordering.
    if (move != NoMove) e->move = move;
}

bool MateProver::stopped() {
    // Once set, the flag stays set until the next solve(), so all levels of the recursion unwind
    // without asking again.
    if (!stopped_ && stop_ && nodes_ % StopCheckNodes == 0 && stop_()) stopped_ = true;
    return stopped_;
}

int MateProver::order_moves(int ply, Move first, bool checks_only) {
    ScoredMove* list = moves_[ply];
    ScoredMove* end = generate_legal(board_, list, false);
    const CheckContext ctx(board_);
    // The attacker moves at even plies, the root being ply 0.
    const bool attacking = ply % 2 == 0;
    int count = 0;
    for (ScoredMove* it = list; it != end; ++it) {
        const Move m = it->move;
        if (ply == 0 && root_moves_[0] != NoMove && !listed(root_moves_, m)) continue;
        const bool check = board_.gives_check(m, ctx);
        if (checks_only && !check) continue;
        int32_t score = PieceValueMg[board_.piece_on(move_to(m))];
        if (m == first) score += FirstScore;
        else if (m == killers_[ply]) score += KillerScore;
        // The attacker tries checks first; the defender, captures of what attacks.
        if (attacking && check) score += CheckScore;
        list[count++] = ScoredMove{m, score};
    }
    sort_descending(list, count);
    return count;
}

// The attacker to move with n >= 1 moves left: whether it mates within them.
bool MateProver::attack(int n, int ply) {
    ++nodes_;
    if (stopped()) return false;
    const HashKey key = board_.key();
    Move first = NoMove;
    // The root stays out of the table: its moves may be restricted, so its result need not hold
    // for the same position reached deeper.
    if (ply > 0) {
        if (const ProofEntry* e = probe(key)) {
            // A known mate in 2 answers yes for n = 3, and a known absence of mate in 4 answers no
            // for n = 3.
            if (e->mate != 0 && e->mate <= n) {
                found_[ply] = e->move;
                return true;
            }
            if (e->no_mate >= n) return false;
            first = e->move;
        }
    }
    // A last move that mates gives check.
    const int count = order_moves(ply, first, n == 1);
    const CheckContext ctx(board_);
    for (int i = 0; i < count; ++i) {
        const Move m = moves_[ply][i].move;
        board_.make_move(m, records_[ply], ctx, board_.gives_check(m, ctx));
        const bool mates = defend(n - 1, ply + 1);
        board_.unmake_move(m);
        // Tested after the move is taken back, so the board is restored, and before the result is
        // used: an interrupted search returns false, which must not be stored as a refutation.
        if (stopped_) return false;
        if (mates) {
            killers_[ply] = m;
            found_[ply] = m;
            if (ply > 0) store(key, n, true, m);
            return true;
        }
    }
    if (ply > 0) store(key, n, false, NoMove);
    return false;
}

// The defender to move after the attacker's move, the attacker having n
// moves left: whether every reply is mated within them.
bool MateProver::defend(int n, int ply) {
    ++nodes_;
    if (stopped()) return false;
    // The attacker has no moves left, so only a mate already on the board counts; stalemate does
    // not.
    if (n == 0) return board_.in_check() && !can_escape(board_);
    const HashKey key = board_.key();
    Move first = NoMove;
    if (const ProofEntry* e = probe(key)) {
        if (e->mate != 0 && e->mate <= n) return true;
        if (e->no_mate >= n) return false;
        first = e->move;
    }
    const int count = order_moves(ply, first, false);
    // No legal reply: mate when in check, otherwise stalemate, which refutes the attack.
    if (count == 0) return board_.in_check();
    const CheckContext ctx(board_);
    for (int i = 0; i < count; ++i) {
        const Move r = moves_[ply][i].move;
        board_.make_move(r, records_[ply], ctx, board_.gives_check(r, ctx));
        // Replies cost the attacker nothing, so n is passed on unchanged.
        const bool mated = attack(n, ply + 1);
        board_.unmake_move(r);
        if (stopped_) return false;
        if (!mated) {
            killers_[ply] = r;
            // The refuting reply is remembered and tried first when a later round asks with a
            // larger n.
            store(key, n, false, r);
            return false;
        }
    }
    store(key, n, true, NoMove);
    return true;
}

// The mating line from the root, the defender choosing the reply that is
// mated last; each step asks searches the table has nearly settled.
void MateProver::build_pv(int distance) {
    int length = 0;
    pv_[length++] = found_[0];
    int n = distance;
    UndoRecord records[MaxPvLength + 1];
    board_.make_move(found_[0], records[0]);
    // Each round appends a reply and a mating move, and both must fit before the end marker.
    while (n > 1 && length + 2 <= MaxPvLength && !stopped()) {
        ScoredMove replies[MaxMoves];
        const ScoredMove* end = generate_legal(board_, replies, false);
        Move longest = NoMove, mate_move = NoMove;
        int longest_n = 0;
        for (const ScoredMove* it = replies; it != end && !stopped_; ++it) {
            board_.make_move(it->move, records[length]);
            // Counting k upwards finds the shortest mate after each reply. If three replies are
            // mated in 1, 3 and 2 moves, the second is chosen and n becomes 3.
            for (int k = 1; k < n && !stopped_; ++k) {
                if (attack(k, length + 1)) {
                    if (k > longest_n) {
                        longest_n = k;
                        longest = it->move;
                        mate_move = found_[length + 1];
                    }
                    break;
                }
            }
            board_.unmake_move(it->move);
        }
        if (longest == NoMove || stopped_) break;
        board_.make_move(longest, records[length]);
        pv_[length++] = longest;
        board_.make_move(mate_move, records[length]);
        pv_[length++] = mate_move;
        n = longest_n;
    }
    // Taking the moves back in reverse order returns the board to the root and leaves the line in
    // pv_ intact.
    pv_[length] = NoMove;
    while (length > 0) board_.unmake_move(pv_[--length]);
}

void MateProver::set_root(const Board& root, const Move* search_moves) {
    board_.copy_for_thread(root, -1);
    int k = 0;
    for (; k < MaxMoves && search_moves[k] != NoMove; ++k) root_moves_[k] = search_moves[k];
    root_moves_[k] = NoMove;
}

int MateProver::solve(const Board& root, int max_moves, const Move* search_moves) {
    set_root(root, search_moves);
    return solve(max_moves);
}

int MateProver::solve(int max_moves) {
    // Made and cleared here, on the proof's thread, not on the search's clock.
    if (table_.empty()) table_.resize(ProofTableEntries);
    else std::fill(table_.begin(), table_.end(), ProofEntry{});
    std::fill(std::begin(killers_), std::end(killers_), NoMove);
    nodes_ = 0;
    stopped_ = false;
    pv_[0] = NoMove;

    const int last = std::min(max_moves, MaxProofMoves);
    // Since smaller counts have failed before n is tried, the first success is the shortest mate.
    for (int n = 1; n <= last; ++n) {
        if (attack(n, 0)) {
            build_pv(n);
            return n;
        }
        if (stopped_) return -1;
    }
    // With no move at the root nothing mates, however long the question.
    ScoredMove list[MaxMoves];
    if (max_moves > last && generate_legal(board_, list, false) != list) return -1;
    return 0;
}

namespace {

// The prover outlives each run, so its large table is allocated once. A joinable thread marks a
// proof not yet collected.
struct ProofRun {
    std::unique_ptr<MateProver> prover;
    std::thread thread;
    Relaxed<bool> stop;
    MateProofReport report;
};

ProofRun& proof_run() {
    static ProofRun run;
    return run;
}

bool proof_should_stop() { return proof_run().stop.get() || search_signals().abort.get(); }

void prove(int moves) {
    ProofRun& run = proof_run();
    MateProver& prover = *run.prover;
    const int distance = prover.solve(moves);
    MateProofReport& report = run.report;
    // Both "no mate" and "gave up" report distance 0; the outcome tells them apart.
    report.distance = std::max(0, distance);
    report.outcome = distance > 0 ? ProofMate : distance == 0 ? ProofNoMate : ProofGaveUp;
    std::copy(prover.pv(), prover.pv() + MaxPvLength + 1, report.pv);
    search_signals().mate_proof.set(report.outcome);
}

}  // namespace

void start_mate_proof(const Board& board, int moves, const Move* search_moves) {
    ProofRun& run = proof_run();
    if (!run.prover) run.prover = std::make_unique<MateProver>();
    run.stop.set(false);
    run.report = MateProofReport{};
    run.prover->set_stop_test(proof_should_stop);
    // The copy is made here: the search changes its board from now on.
    run.prover->set_root(board, search_moves);
    // Set before the thread exists, or it could overwrite an outcome already published.
    search_signals().mate_proof.set(ProofPending);
    // Assigning to a thread that is still joinable terminates the program, so the previous proof
    // must have been joined.
    run.thread = std::thread(prove, moves);
}

bool mate_proof_started() { return proof_run().thread.joinable(); }

MateProofReport finish_mate_proof() {
    ProofRun& run = proof_run();
    // Without a proof to collect, as on a second call, the report is the default one, still
    // pending.
    if (!run.thread.joinable()) return {};
    run.stop.set(true);
    // The join makes the thread's writes to the report visible here, so it is read only
    // afterwards.
    run.thread.join();
    return run.report;
}

}  // namespace zelvatra
