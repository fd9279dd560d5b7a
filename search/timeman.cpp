#include "search/timeman.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <iostream>
#include <limits>
#include <thread>

#include "board/position.h"
#include "options/options.h"
#include "platform/line_input.h"
#include "platform/platform.h"
#include "search/signals.h"
#include "search/threads.h"

namespace zelvatra {

// A non-increasing curve over the game ply: early moves get a larger share.
const int32_t MoveImportance[512] = {
    7780, 7780, 7780, 7780, 7780, 7780, 7780, 7780, 7780, 7780, 7780, 7780, 7780, 7780, 7780, 7780,
    7780, 7780, 7780, 7780, 7778, 7778, 7776, 7776, 7776, 7773, 7770, 7768, 7766, 7763, 7757, 7751,
    7743, 7735, 7724, 7713, 7696, 7689, 7670, 7656, 7627, 7605, 7571, 7549, 7522, 7493, 7462, 7425,
    7385, 7350, 7308, 7272, 7230, 7180, 7139, 7094, 7055, 7010, 6959, 6902, 6841, 6778, 6705, 6651,
    6569, 6508, 6435, 6378, 6323, 6253, 6152, 6085, 5995, 5931, 5859, 5794, 5717, 5646, 5544, 5462,
    5364, 5282, 5172, 5078, 4988, 4901, 4831, 4764, 4688, 4609, 4536, 4443, 4365, 4293, 4225, 4155,
    4085, 4005, 3927, 3844, 3765, 3693, 3634, 3560, 3479, 3404, 3331, 3268, 3207, 3146, 3077, 3011,
    2947, 2894, 2828, 2776, 2727, 2676, 2626, 2589, 2538, 2490, 2442, 2394, 2345, 2302, 2243, 2192,
    2156, 2115, 2078, 2043, 2004, 1967, 1922, 1893, 1845, 1809, 1772, 1736, 1702, 1674, 1640, 1605,
    1566, 1536, 1509, 1479, 1452, 1423, 1388, 1362, 1332, 1304, 1289, 1266, 1250, 1228, 1206, 1180,
    1160, 1134, 1118, 1100, 1080, 1068, 1051, 1034, 1012, 1001, 980, 960, 945, 934, 916, 900,
    888, 878, 865, 852, 828, 807, 787, 770, 753, 744, 731, 722, 706, 700, 683, 676,
    671, 664, 652, 641, 634, 627, 613, 604, 591, 582, 568, 560, 552, 540, 534, 529,
    519, 509, 495, 484, 474, 467, 460, 450, 438, 427, 419, 410, 406, 399, 394, 387,
    382, 377, 372, 366, 359, 353, 348, 343, 337, 333, 328, 321, 315, 309, 303, 298,
    293, 287, 284, 281, 277, 273, 265, 261, 255, 251, 247, 241, 240, 235, 229, 218,
    217, 213, 212, 208, 206, 197, 193, 191, 189, 185, 184, 180, 177, 172, 170, 170,
    170, 166, 163, 159, 158, 156, 155, 151, 146, 141, 138, 136, 132, 130, 128, 125,
    123, 122, 118, 118, 118, 117, 115, 114, 108, 107, 105, 105, 105, 102, 97, 97,
    95, 94, 93, 91, 88, 86, 83, 80, 80, 79, 79, 79, 78, 76, 75, 72,
    72, 71, 70, 68, 65, 63, 61, 61, 59, 59, 59, 58, 56, 55, 54, 54,
    52, 49, 48, 48, 48, 48, 45, 45, 45, 44, 43, 41, 41, 41, 41, 40,
    40, 38, 37, 36, 34, 34, 34, 33, 31, 29, 29, 29, 28, 28, 28, 28,
    28, 28, 28, 27, 27, 27, 27, 27, 24, 24, 23, 23, 22, 21, 20, 20,
    19, 19, 19, 19, 19, 18, 18, 18, 18, 17, 17, 17, 17, 17, 16, 16,
    15, 15, 14, 14, 14, 12, 12, 11, 9, 9, 9, 9, 9, 9, 9, 8,
    8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
    8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 7, 6, 6, 6,
    6, 6, 6, 6, 6, 6, 6, 6, 5, 4, 4, 4, 4, 4, 4, 4,
    4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,
    4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,
    4, 4, 3, 3, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1,
};

namespace {

constexpr int MaxHorizon = 50;

// Left on the clock by every timed search besides "Move Overhead", in ms:
// helpers take longer to stop.
constexpr int32_t ClockReservePerThread = 1;

TimeBudget the_time_budget;

int32_t saturate(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
}

int32_t importance(int ply) { return MoveImportance[std::clamp(ply, 0, 511)]; }

// The share of the hypothetical time left that this move may use, when the
// time must last for `moves` more of our moves.
void limit_by_horizon(TimeBudget& b, int64_t own_clock, int64_t own_increment, int moves, int game_ply,
                      int64_t base_time, int64_t move_horizon, int64_t move_time, int64_t min_time) {
    const int32_t t = importance(game_ply);
    int32_t o = 0;
    for (int i = 1; i < moves; ++i)
        o += importance(game_ply + 2 * i);

    const int64_t left = std::max<int64_t>(0, own_clock + (moves - 1) * own_increment - base_time -
                                                  std::min<int64_t>(moves, move_horizon) * move_time);

    // Single precision throughout: the last bit decides some floors.
    const float ft = float(t), fo = float(o);
    const float r1 = std::min(ft / (fo + ft), ft / float(o + t));
    const float r2 = std::min(float(3 * t) / float(3 * t + o), (ft + 0.33f * fo) / float(t + o));
    const float fleft = float(left);
    const int64_t t1 = int64_t(std::floor(fleft * r1)) + min_time;
    const int64_t t2 = int64_t(std::floor(fleft * r2)) + min_time;

    b.optimum.set(saturate(std::min<int64_t>(b.optimum.get(), t1)));
    b.maximum.set(saturate(std::min<int64_t>(b.maximum.get(), t2)));
}

// Complete lines the search read but does not act on, oldest first: they
// belong to the command loop, which runs them once the search is over. A
// front end sends a few; a flood is cut short, and what comes after the cut
// is dropped until the command loop has taken every kept line, so that what
// runs is a prefix of what was sent, in order.
constexpr size_t MaxKeptLines = 5000;
constexpr size_t MaxKeptBytes = size_t(4) << 20;

struct KeptLines {
    std::deque<std::string> lines;
    size_t bytes = 0;
    bool dropping = false;
};

KeptLines kept;

// Keeps a line; the first one dropped adds its notice to replies.
void keep_line(std::string& line, std::string& replies) {
    if (!kept.dropping && kept.lines.size() < MaxKeptLines && kept.bytes + line.size() <= MaxKeptBytes) {
        kept.bytes += line.size();
        kept.lines.push_back(std::move(line));
        return;
    }
    if (!kept.dropping)
        replies += "info string More than " + std::to_string(MaxKeptLines) + " lines or " +
                   std::to_string(MaxKeptBytes >> 20) + " MB waiting: later lines dropped\n";
    kept.dropping = true;
}

// Lines that the poll takes from the buffer at most, in bytes: its own
// read brings no more, and the clock is looked at however much keeps coming.
constexpr size_t PollLineBytes = InputBlockBytes;

// What "quit" does to a search; replies that can no longer be written do the same.
void quit_search(SearchSignals& s) {
    s.pondering.set(false);
    s.abort.set(true);
    s.quit_requested.set(true);
}

bool end_of_input_quits = true;

// The steady clock in microseconds at thread 0's last poll. Written by
// thread 0; helpers read it to tell whether thread 0 is getting a processor.
std::atomic<int64_t> last_poll_us{0};

int64_t steady_us() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// Acts on the lines waiting, as many as one read brings; false when the
// search must end at once ("quit"). The replies of one poll are written
// together.
bool read_waiting_lines(SearchSignals& s) {
    if (output_failed()) {
        quit_search(s);
        return false;
    }
    if (s.abort.get())
        return true;
    read_waiting_input();
    std::string replies, line;
    bool go_on = true;
    for (size_t taken = 0; go_on && !s.abort.get() && taken < PollLineBytes;) {
        const LineRead read = take_buffered_line(line);
        if (read == LineRead::Nothing || (read == LineRead::End && !end_of_input_quits))
            break;
        taken += line.size() + 1;
        if (read == LineRead::End || line == "quit") {
            quit_search(s);
            go_on = false;
        } else if (line == "stop") {
            s.stop_received.set(true);
            s.pondering.set(false);
            s.abort.set(true);
        } else if (line == "ponderhit") {
            s.pondering.set(false);
            if (s.stop_on_ponder_hit.get())
                s.abort.set(true);
        } else if (line == "isready") {
            replies += "readyok\n";
        } else {
            keep_line(line, replies);
        }
    }
    if (!replies.empty())
        std::cout << replies << std::flush;
    return go_on;
}

void poll(const Board& board, bool check_node_limit) {
    SearchSignals& s = search_signals();
    last_poll_us.store(steady_us(), std::memory_order_relaxed);
    const int32_t t = elapsed_ms();

    if (!read_waiting_lines(s))
        return;

    // Once a second the root reports the node count.
    const int32_t last = s.last_report.get();
    if (t < 1000 || last > t)
        s.last_report.set(0);
    else if (t - last >= 1000) {
        s.last_report.set(t);
        s.send_node_count.set(true);
    }

    // A pondering search notes where the node limit would have stopped it.
    const int32_t node_limit = s.node_limit.get();
    if (node_limit != 0 && check_node_limit) {
        publish_nodes(board.thread_id, board.nodes);
        if (int64_t(searched_nodes()) >= node_limit) {
            s.node_limit_passed.set(true);
            if (!s.pondering.get())
                s.abort.set(true);
        }
    }

    if (s.pondering.get())
        return;
    const TimeBudget& budget = time_budget();
    const bool first_move_late =
        s.first_root_move.get() && !s.aspiration_fail_low.get() && t > budget.available();
    const bool time_up = t > budget.maximum.get() || first_move_late;
    const int32_t move_time = s.move_time.get();
    if ((s.clock_governs.get() && time_up) || (move_time != 0 && t >= move_time))
        s.abort.set(true);
    if (proof_ends_search(s, s.iteration.get() - 1))
        s.abort.set(true);
}

}  // namespace

int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int32_t elapsed_ms() {
    // Both readings are the clock's low 32 bits; the difference survives a wrap.
    return int32_t(uint32_t(now_ms()) - uint32_t(search_signals().start_time.get()));
}

void TimeBudget::init(int32_t own_clock, int32_t own_increment, int32_t moves_to_go, int game_ply) {
    optimum.set(own_clock);
    maximum.set(own_clock);
    instability_extra.set(0);

    const int64_t base_time = option_int("Emergency Base Time");
    const int64_t move_horizon = option_int("Emergency Move Horizon");
    const int64_t move_time = option_int("Emergency Move Time");
    const int64_t min_time = option_int("Minimum Thinking Time");

    const int horizon = moves_to_go != 0 ? std::min(moves_to_go, MaxHorizon) : MaxHorizon;
    for (int h = 1; h <= horizon; ++h)
        limit_by_horizon(*this, own_clock, own_increment, h, game_ply, base_time, move_horizon, move_time,
                         min_time);

    // Never the whole clock: stopping, answering and the interface's own
    // reading take time the search does not see. With nearly nothing left
    // the answer comes at once.
    // Only threads that have a processor of their own slow the stop.
    const int running = std::min<int>(option_int("Threads"), platform::processor_count());
    const int32_t reserve = clock_reserve(option_int("Move Overhead"), running);
    const int32_t max_time = std::min(maximum.get(), std::max(0, saturate(int64_t(own_clock) - reserve)));
    maximum.set(max_time);

    // Pondering gains time on the opponent's clock.
    int32_t opt_time = optimum.get();
    if (option_bool("Ponder"))
        opt_time = saturate(int64_t(opt_time) + opt_time / 4);
    optimum.set(std::min(opt_time, max_time));
}

int32_t clock_reserve(int32_t move_overhead, int threads) {
    return saturate(int64_t(move_overhead) + std::max(0, threads - 1) * ClockReservePerThread);
}

void TimeBudget::add_instability(int changes_now, int changes_before) {
    const int32_t opt = optimum.get();
    instability_extra.set(saturate(int64_t(changes_now) * (opt / 2) + int64_t(changes_before) * (opt / 3)));
}

int32_t TimeBudget::available() const { return saturate(int64_t(optimum.get()) + instability_extra.get()); }

TimeBudget& time_budget() { return the_time_budget; }

int32_t poll_interval_for(int32_t own_clock, int32_t node_limit) {
    if (node_limit != 0)
        return std::clamp(node_limit, 0, 30000);
    if (own_clock == 0) return 30000;
    if (own_clock < 1000) return 1000;
    if (own_clock < 5000) return 5000;
    return 30000;
}

bool input_available() { return input_line_waiting(); }

void poll_input(const Board& board) { poll(board, true); }

void poll_if_overdue(const Board& board) {
    if (search_signals().poll_by_clock.get() &&
        steady_us() - last_poll_us.load(std::memory_order_relaxed) >= PollPeriod.count())
        poll(board, active_threads() > 1);
}

void give_way_if_main_thread_waits() {
    if (search_signals().poll_by_clock.get() &&
        steady_us() - last_poll_us.load(std::memory_order_relaxed) >= MainThreadWaitLimit.count())
        std::this_thread::yield();
}

void set_end_of_input_quits(bool quits) { end_of_input_quits = quits; }

void wait_for_stop() {
    SearchSignals& s = search_signals();
    std::string line;
    for (;;) {
        if (output_failed() || !read_input_line(line) || line == "quit") {
            s.quit_requested.set(true);
            return;
        }
        if (line == "ponderhit" || line == "stop")
            return;
        std::string replies;
        if (line == "isready")
            replies = "readyok\n";
        else
            keep_line(line, replies);
        if (!replies.empty())
            std::cout << replies << std::flush;
    }
}

void keep_for_command_loop(std::string line) {
    std::string replies;
    keep_line(line, replies);
    if (!replies.empty())
        std::cout << replies << std::flush;
}

bool next_deferred_line(std::string& line) {
    if (kept.lines.empty()) {
        kept.dropping = false;
        return false;
    }
    line = std::move(kept.lines.front());
    kept.lines.pop_front();
    kept.bytes -= line.size();
    return true;
}

bool output_failed() { return !std::cout.good(); }

}  // namespace zelvatra
