// The state one search shares between the root, the main search, the input
// poll and the helper threads: stop flags, the poll counter, the iteration,
// the start time and the limits the poll checks.
//
// Thread 0 writes everything. Helper threads read the abort flag and the
// iteration while thread 0 may be writing them, so every field that can
// change during a search is a relaxed atomic word; the rest is written
// before the helpers are woken. One instance, reached through
// search_signals().
#pragma once

#include <atomic>
#include <cstdint>

namespace zelvatra {

// A word read by several threads without a lock. Relaxed ordering is enough:
// each flag is a hint that is polled again, never a hand-over of other data.
template <typename T>
class Relaxed {
public:
    Relaxed() = default;
    Relaxed(const Relaxed& other) noexcept : word_(other.get()) {}
    Relaxed& operator=(const Relaxed& other) noexcept {
        set(other.get());
        return *this;
    }

    T get() const noexcept { return word_.load(std::memory_order_relaxed); }
    void set(T value) noexcept { word_.store(value, std::memory_order_relaxed); }

private:
    std::atomic<T> word_{};
};

// The outcome of the mate proof beside a "go mate" (search/mate_proof.h).
enum ProofOutcome : int32_t {
    ProofPending = 0,  // running, or none was started
    ProofNoMate = 1,   // complete: no mate in N or fewer
    ProofMate = 2,     // a mate found, its distance exact
    ProofGaveUp = 3,   // stopped or past MaxProofMoves: nothing proved
};

struct SearchSignals {
    // Set by "stop", "quit", the time, move-time or node limit; every search
    // function returns at once when it sees it.
    Relaxed<bool> abort;
    Relaxed<bool> quit_requested;
    Relaxed<bool> pondering;
    // The root decided to stop while pondering: "ponderhit" ends the search.
    Relaxed<bool> stop_on_ponder_hit;
    // The first root move of the pass is being searched.
    Relaxed<bool> first_root_move;
    Relaxed<bool> aspiration_fail_low;
    // Raised once a second by the poll; the root prints "info nodes".
    Relaxed<bool> send_node_count;
    Relaxed<bool> infinite;
    // No depth, node or move-time limit and not infinite: the TimeBudget rules.
    Relaxed<bool> clock_governs;

    // How many node visits on thread 0 to allow between two polls.
    Relaxed<int32_t> poll_interval;
    // Thread 0 also polls whenever PollPeriod has passed without a poll. The
    // root search turns it on; off after begin_search_signals, so that tests
    // driving the search directly poll only as they ask.
    Relaxed<bool> poll_by_clock;

    Relaxed<int32_t> iteration;
    // Low 32 bits of now_ms() when the search began.
    Relaxed<int32_t> start_time;
    // Time of the last once-a-second report, in ms since the search start;
    // kept across searches.
    Relaxed<int32_t> last_report;

    // 0 means no limit.
    Relaxed<int32_t> depth_limit;
    Relaxed<int32_t> node_limit;
    // A poll found the node limit reached (also while pondering, which it
    // does not abort).
    Relaxed<bool> node_limit_passed;
    Relaxed<int32_t> move_time;
    // "go mate": the search ends once it proves a mate in this many moves or
    // fewer for the side to move. 0 means none; set after begin_search_signals.
    Relaxed<int32_t> mate_limit;
    // The mate proof beside a "go mate" (search/mate_proof.h): its outcome,
    // written by the proof's thread, and the iteration after which its
    // "no mate" ends the search (0: it does not).
    Relaxed<int32_t> mate_proof;
    Relaxed<int32_t> proof_stop_iteration;
    // "stop" arrived during the search.
    Relaxed<bool> stop_received;
    // Node visits on thread 0 since the last poll. Written at every node, so
    // it has a cache line of its own: the flags above are read at every node
    // by every thread.
    alignas(64) Relaxed<int32_t> poll_counter;
};

// Whether the mate proof's outcome ends the search once `completed`
// iterations are done: a mate at once, no mate after the short search.
inline bool proof_ends_search(const SearchSignals& s, int32_t completed) {
    const int32_t outcome = s.mate_proof.get();
    const int32_t last = s.proof_stop_iteration.get();
    return outcome == ProofMate || (outcome == ProofNoMate && last != 0 && completed >= last);
}

namespace detail {
extern SearchSignals the_search_signals;
}

inline SearchSignals& search_signals() { return detail::the_search_signals; }

// The first step of every search: stop flags cleared, poll counter and every
// thread's node count zeroed, the clock started, the limits recorded and
// whether the clock governs.
void begin_search_signals(bool infinite, bool ponder, int32_t depth_limit, int32_t node_limit,
                          int32_t move_time);

}  // namespace zelvatra
