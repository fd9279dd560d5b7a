#include "search/signals.h"

#include "search/shared_table_search.h"
#include "search/threads.h"
#include "search/timeman.h"

namespace zelvatra {

namespace detail {
SearchSignals the_search_signals;
}

void begin_search_signals(bool infinite, bool ponder, int32_t depth_limit, int32_t node_limit,
                          int32_t move_time) {
    // The last search's helpers may still be on their way out, and stop only
    // while the abort flag is up; the wait is on this search's clock.
    const int32_t start_time = int32_t(uint32_t(now_ms()));
    wait_for_root_helpers();

    SearchSignals& s = search_signals();
    s.send_node_count.set(false);
    s.aspiration_fail_low.set(false);
    s.quit_requested.set(false);
    s.abort.set(false);
    s.stop_on_ponder_hit.set(false);
    s.first_root_move.set(false);
    s.poll_counter.set(0);
    s.poll_by_clock.set(false);
    reset_node_counts();
    s.start_time.set(start_time);
    s.depth_limit.set(depth_limit);
    s.node_limit.set(node_limit);
    s.node_limit_passed.set(false);
    s.move_time.set(move_time);
    s.mate_limit.set(0);
    s.mate_proof.set(0);
    s.proof_stop_iteration.set(0);
    s.stop_received.set(false);
    s.infinite.set(infinite);
    s.pondering.set(ponder);
    s.clock_governs.set(depth_limit == 0 && node_limit == 0 && move_time == 0 && !infinite);
}

}  // namespace zelvatra
