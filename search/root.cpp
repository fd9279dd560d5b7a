#include "search/root.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <thread>
#include <vector>

#include "board/movegen.h"
#include "board/notation.h"
#include "board/position.h"
#include "book/book.h"
#include "eval/evaluate.h"
#include "options/options.h"
#include "platform/platform.h"
#include "search/frame.h"
#include "search/mate_proof.h"
#include "search/history.h"
#include "search/limits.h"
#include "search/movepick.h"
#include "search/params.h"
#include "search/qsearch.h"
#include "search/search.h"
#include "search/searchlog.h"
#include "search/shared_table_search.h"
#include "search/signals.h"
#include "search/strength.h"
#include "search/threads.h"
#include "search/timeman.h"
#include "search/tt.h"
#include "search/wdl.h"
#include "tablebases/syzygy.h"

namespace zelvatra {

namespace {

constexpr int MaxIteration = 100;
// Iteration values at least this large are mate scores.
constexpr Value MateScoreBound = 29900;
// Below this, score_text prints centipawns.
constexpr Value MatePrintBound = 29600;
constexpr int TablebasePieceLimit = 5;
// A "go mate" with no other limit whose proof finds no mate plays the best
// move of its own search, ended after this many iterations (or when the
// proof ends, if that is later).
constexpr int ProofShortSearchIterations = 10;

// What one search keeps besides the root list. The aspiration width lives
// on from search to search; it is recomputed only from iteration 6 on.
struct RootState {
    Value iteration_value[MaxIteration + 1];
    int best_move_changes[MaxIteration + 1];
    Value aspiration_width = 0;
    Move easy_move = NoMove;
    bool log_enabled = false;
    bool chess960 = false;
    // The root's result by the Syzygy tables, NoneValue when they do not know it.
    Value syzygy_value = NoneValue;
    // The mate proof's "no mate" ends this search (a "go mate" with no other limit).
    bool proof_short_search = false;
    // Every root move's value is exact (tables or a drawn position).
    bool settled = false;
};

RootState State;
RootList Roots;
// Thread 0's search stack: frame 0 is the root's.
PlyFrame Frames[FrameCount];

void send(const std::string& line) { std::cout << line << std::endl; }

std::string move_text(Move m) { return move_to_coordinate(m, State.chess960); }

void zero_frames() { std::memset(static_cast<void*>(Frames), 0, sizeof Frames); }

bool clock_governs() { return search_signals().clock_governs.get(); }

bool aborted() { return search_signals().abort.get(); }

// Descending score, then descending move-ordering rank.
bool ranks_before(const RootEntry& a, const RootEntry& b) {
    return a.score > b.score || (a.score == b.score && a.order_score > b.order_score);
}

// Thread 0's nodes and those of shared-table helpers.
uint64_t all_nodes(const Board& board) { return board.nodes + root_helper_nodes(); }

std::string node_count_line(const Board& board) {
    const int32_t elapsed = elapsed_ms();
    const uint64_t nodes = all_nodes(board);
    return "info nodes " + std::to_string(nodes) + " nps " + std::to_string(nodes_per_second(nodes, elapsed)) +
           " time " + std::to_string(elapsed);
}

// Whether v is a mate for the side to move short enough to end a "go mate".
bool mate_limit_reached(Value v) {
    const int32_t limit = search_signals().mate_limit.get();
    return limit > 0 && v >= MatePrintBound && (InfiniteValue - v) / 2 <= limit;
}

// "info string idle" and each active thread's idle share of the search in
// percent, for tuning the thread pool (see idle_stats_enabled).
std::string idle_line() {
    std::vector<double> shares(static_cast<size_t>(thread_count()));
    const int n = idle_shares(shares.data());
    std::string line = "info string idle";
    for (int t = 0; t < n; ++t) line += " " + std::to_string(int(shares[t] * 100 + 0.5));
    return line;
}

bool move_listed(const Move* moves, Move m) {
    for (; *moves != NoMove; ++moves)
        if (*moves == m) return true;
    return false;
}

// Line index 0 also goes to the search log.
void print_info_line(const RootEntry& entry, const Board& board, Value alpha, Value beta, int line_index) {
    send(info_line(entry, board, alpha, beta, line_index));
    if (State.log_enabled && line_index == 0) {
        const LogBound bound = entry.score >= beta    ? LogBound::Lower
                               : entry.score <= alpha ? LogBound::Upper
                                                      : LogBound::Exact;
        write_log_line(board, elapsed_ms(), search_signals().iteration.get(), entry.score, bound, entry.pv);
    }
}

void print_lines(const RootList& list, const Board& board, Value alpha, Value beta) {
    const int lines = std::min(shown_pv_lines(), list.size());
    for (int j = 0; j < lines; ++j)
        print_info_line(list[j], board, alpha, beta, j);
}

// The root moves' order from the move ordering, as the tie-break of equal scores.
void assign_order_scores(Board& board, RootList& list) {
    MoveSelector selector(board, NoMove, OnePly, history_table(), nullptr, -InfiniteValue);
    int n = 0;
    for (Move m = selector.next_move(); m != NoMove; m = selector.next_move()) {
        ++n;
        const int i = list.find(m);
        if (i >= 0) list[i].order_score = -n;
    }
}

// A move's subtree searched from frame 1 at ply 1; below one ply the
// quiescence search takes over.
Value search_child(Board& board, Value alpha, Value beta, Depth depth, NodeKind kind) {
    return search_or_quiesce(board, &Frames[1], alpha, beta, depth, 1, kind);
}

// The variation of the first entry followed on through the tablebases, one
// best-scored reply at a time, while the clock leaves room for it.
void extend_pv_by_tablebases(Board& board, RootEntry& entry) {
    auto out_of_time = [] {
        return clock_governs() && elapsed_ms() > time_budget().available() / 16;
    };
    if (out_of_time()) return;

    static RootList replies;
    static UndoRecord records[MaxPvLength + 1];
    const Move none[1] = {NoMove};
    int k = 0;
    for (;;) {
        board.make_move(entry.pv[k], records[k]);
        ++k;
        build_root_list(board, none, replies);
        if (replies.empty() || board.is_drawn() || k > MaxPvLength - 1) {
            entry.pv[k] = NoMove;
            break;
        }
        entry.pv[k] = replies[0].move();
        if (out_of_time()) {
            entry.pv[k] = NoMove;
            break;
        }
    }
    while (k > 0) board.unmake_move(entry.pv[--k]);
}

// The stop rules between iterations of a search under the clock.
bool should_stop(const RootList& list, int iteration, const Board& board) {
    TimeBudget& budget = time_budget();
    const int32_t elapsed = elapsed_ms();
    bool stop = false;

    if (iteration >= 6) {
        if (list.size() == 1) stop = true;
        if (std::abs(State.iteration_value[iteration]) >= MateScoreBound &&
            std::abs(State.iteration_value[iteration - 1]) >= MateScoreBound)
            stop = true;
    }
    if (iteration >= 6 && iteration <= 7)
        budget.add_instability(State.best_move_changes[iteration], State.best_move_changes[iteration - 1]);
    if (iteration >= 8) {
        if (State.easy_move != NoMove && State.easy_move == list[0].move()) {
            const uint64_t first_nodes = list[0].nodes;
            if ((first_nodes > board.nodes * 85 / 100 && elapsed > budget.available() / 16) ||
                (first_nodes > board.nodes * 98 / 100 && elapsed > budget.available() / 32))
                stop = true;
        }
        if (iteration <= 50)
            budget.add_instability(State.best_move_changes[iteration], State.best_move_changes[iteration - 1]);
    }
    if (int64_t(elapsed) > int64_t(budget.available()) * 80 / 128) stop = true;
    return stop;
}

// The aspiration window of the next iteration from the last three values.
void narrow_window(int iteration, Value& alpha, Value& beta) {
    const Value a = State.iteration_value[iteration - 1];
    const Value b = State.iteration_value[iteration - 2];
    const Value c = State.iteration_value[iteration - 3];
    Value width = std::max(std::abs(a - b) + std::abs(b - c) / 2, 16);
    width = (width + 7) / 2 * 2;
    alpha = std::max(a - width, -InfiniteValue);
    beta = std::min(a + width, InfiniteValue);
    State.aspiration_width = width;
}

// The window widened by width doubling with every repeat, clamped to infinity.
Value widened(Value bound, int repeats, int sign) {
    const int64_t v = int64_t(bound) + sign * int64_t(State.aspiration_width) * (int64_t(1) << std::min(repeats, 20));
    return Value(std::clamp<int64_t>(v, -InfiniteValue, InfiniteValue));
}

}  // namespace

void RootList::add(Move m, Value score) {
    RootEntry& e = entries_[count_++];
    e.nodes = 0;
    e.score = score;
    e.order_score = 0;
    e.pv[0] = m;
    e.pv[1] = NoMove;
}

void RootList::keep_only(const Move* moves, int count) {
    int k = 0;
    for (int i = 0; i < count_; ++i)
        if (std::find(moves, moves + count, entries_[i].move()) != moves + count) entries_[k++] = entries_[i];
    count_ = k;
}

void RootList::copy_entries(const RootList& other) {
    std::copy(other.entries_, other.entries_ + other.count_, entries_);
    count_ = other.count_;
}

int RootList::find(Move m) const {
    for (int i = 0; i < count_; ++i)
        if (entries_[i].move() == m) return i;
    return -1;
}

void RootList::sort_prefix(int k) {
    for (int i = 1; i < k; ++i) {
        if (!ranks_before(entries_[i], entries_[i - 1])) continue;
        const RootEntry moving = entries_[i];
        int j = i;
        for (; j > 0 && ranks_before(moving, entries_[j - 1]); --j) entries_[j] = entries_[j - 1];
        entries_[j] = moving;
    }
}

namespace {

// " wdl W D L" for a score at this root, placed after the score and its bound.
std::string wdl_text(Value v, const Board& board, bool known_draw) {
    const WdlFigures f = wdl_of_value(v, wdl_material(board), known_draw);
    return " wdl " + std::to_string(f.win) + " " + std::to_string(f.draw) + " " + std::to_string(f.loss);
}

}  // namespace

std::string score_text(Value v) {
    if (std::abs(v) < MatePrintBound) return "cp " + std::to_string(v * 100 / 198);
    return "mate " + std::to_string(v > 0 ? (InfiniteValue - v) / 2 : (-MateValue - v) / 2);
}

uint64_t nodes_per_second(uint64_t nodes, int32_t elapsed) {
    return elapsed < 1 ? 0 : nodes * 1000 / uint64_t(elapsed);
}

std::string info_line(const RootEntry& entry, const Board& board, Value alpha, Value beta, int line_index) {
    int length = 0;
    while (entry.pv[length] != NoMove) ++length;
    const int32_t elapsed = elapsed_ms();

    // At a root the Syzygy tables know, their result stands for every score
    // short of a mate (the moves kept all share it).
    const bool by_tables = State.syzygy_value != NoneValue && std::abs(entry.score) < MatePrintBound;
    std::string line = "info depth " + std::to_string(search_signals().iteration.get()) + " seldepth " +
                       std::to_string(length) + " multipv " + std::to_string(line_index + 1) + " score " +
                       score_text(by_tables ? State.syzygy_value : entry.score);
    if (entry.score >= beta)
        line += " lowerbound";
    else if (entry.score <= alpha)
        line += " upperbound";
    if (search_params().show_wdl) {
        const Value shown = by_tables ? State.syzygy_value : entry.score;
        const bool known_draw = shown == DrawValue && (by_tables || State.settled);
        line += wdl_text(shown, board, known_draw);
    }
    const uint64_t nodes = all_nodes(board);
    const uint64_t tb_hits = board.tb_hits + root_helper_tb_hits();
    line += " time " + std::to_string(elapsed) + " nodes " + std::to_string(nodes) + " nps " +
            std::to_string(nodes_per_second(nodes, elapsed)) + " tbhits " + std::to_string(tb_hits) + " pv ";
    for (int i = 0; i < length; ++i) line += move_to_coordinate(entry.pv[i], board.chess960) + ' ';
    return line;
}

int build_root_list(Board& board, const Move* search_moves, RootList& list) {
    list.clear();
    ScoredMove moves[MaxMoves];
    ScoredMove* end = generate_legal(board, moves, false);
    const bool restricted = search_moves[0] != NoMove;
    int settled = 0;
    for (ScoredMove* sm = moves; sm != end; ++sm) {
        if (restricted && !move_listed(search_moves, sm->move)) continue;
        UndoRecord record;
        board.make_move(sm->move, record);
        // The snapshot moves only when this very position is found in the tablebases.
        const uint64_t snapshot = board.tb_hits_snapshot;
        const bool drawn = board.is_drawn();
        const Value score = -quiescence(board, &Frames[1], -InfiniteValue, InfiniteValue, 0, 1, PV);
        settled += drawn || board.tb_hits_snapshot != snapshot;
        board.unmake_move(sm->move);
        list.add(sm->move, score);
    }
    list.sort();
    return settled;
}

void extract_pv(Board& board, RootEntry& entry) {
    static UndoRecord records[MaxPvLength];
    int length = 0;
    board.make_move(entry.pv[0], records[length++]);
    for (;;) {
        const TransEntry* slot = transposition_table().probe(board.key());
        if (!slot) break;
        const Move m = slot->move();
        if (m == NoMove || !board.contains_move(m) || length >= MaxPvLength - 1 ||
            (board.is_drawn() && length >= 2))
            break;
        entry.pv[length] = m;
        board.make_move(m, records[length++]);
    }
    entry.pv[length] = NoMove;
    while (length > 0) board.unmake_move(entry.pv[--length]);
}

void insert_pv(Board& board, const RootEntry& entry) {
    static UndoRecord records[MaxPvLength + 1];
    TransTable& table = transposition_table();
    int length = 0;
    for (; entry.pv[length] != NoMove; ++length) {
        const Move m = entry.pv[length];
        const TransEntry* slot = table.probe(board.key());
        if (!slot || slot->move() != m) {
            Value static_value = NoneValue, margin = NoneValue;
            if (!board.in_check()) static_value = evaluate(board, margin);
            table.store(board.key(), NoneValue, BoundNone, DepthNone, m, static_value, margin);
        }
        board.make_move(m, records[length]);
    }
    while (length > 0) board.unmake_move(entry.pv[--length]);
}

Value search_root(Board& board, Value alpha, Value beta, Depth depth, RootList& list) {
    SearchSignals& signals = search_signals();
    const SearchParams& params = search_params();
    const int multi_pv = params.multi_pv;
    const int iteration = signals.iteration.get();

    const CheckContext ctx(board);
    PlyFrame& root = Frames[0];
    root.best = root.move = NoMove;
    root.eval_margin = NoneValue;
    root.static_eval = NoneValue;
    if (!board.in_check()) root.static_eval = evaluate(board, root.eval_margin);

    int fail_highs = 0, fail_lows = 0;

    for (;;) {
        // Each pass fails low against its own alpha: measured against the
        // first pass's, a widened pass whose best move scored exactly that
        // value would count as failing again and repeat for ever.
        const Value old_alpha = alpha;
        assign_order_scores(board, list);
        list.sort();

        for (int i = 0; i < list.size() && !aborted(); ++i) {
            signals.first_root_move.set(i == 0);
            const uint64_t nodes_before = board.nodes;

            if (signals.send_node_count.get()) {
                signals.send_node_count.set(false);
                send(node_count_line(board) + " hashfull " + std::to_string(transposition_table().hashfull()));
            }

            const Move m = list[i].move();
            root.move = m;
            if (elapsed_ms() > 999)
                send("info currmove " + move_text(m) + " currmovenumber " + std::to_string(i + 1));

            const bool gives_check = board.gives_check(m, ctx);
            const bool capture_or_promotion = board.is_capture_or_promotion(m);
            const Extension ext = move_extension(board, m, PV, gives_check, false, false, capture_or_promotion);
            const Depth new_depth = depth + ext.depth;
            Value v = -InfiniteValue;

            // Searched again, with beta widened, as long as it fails high.
            for (;;) {
                UndoRecord record;
                board.make_move(m, record, ctx, gives_check);
                if (i < multi_pv || v > alpha) {
                    if (multi_pv > 1) alpha = -InfiniteValue;
                    v = -search_child(board, -beta, -alpha, new_depth, PV);
                } else {
                    bool full_depth = true;
                    if (depth >= 6 && !ext.dangerous && !capture_or_promotion && !is_castling(m)) {
                        const Depth r = reduction(PV, depth, i - multi_pv + 2);
                        if (r > 0) {
                            root.reduction = r;
                            v = -search_child(board, -alpha - 1, -alpha, new_depth - r, NonPV);
                            full_depth = v > alpha;
                        }
                        root.reduction = 0;
                    }
                    if (full_depth) {
                        v = -search_child(board, -alpha - 1, -alpha, new_depth, NonPV);
                        if (v > alpha) v = -search_child(board, -beta, -alpha, new_depth, PV);
                    }
                }
                board.unmake_move(m);

                if (aborted() || v < beta) break;

                // Fail high: report the bound, then search again with more room.
                RootEntry& entry = list[i];
                root.best = m;
                entry.score = v;
                extract_pv(board, entry);
                print_info_line(entry, board, alpha, beta, 0);
                beta = widened(beta, fail_highs++, +1);
                if (beta > MateValue) beta = InfiniteValue;
            }
            if (aborted()) break;

            RootEntry& entry = list[i];
            entry.nodes += board.nodes - nodes_before;

            if (v > alpha || i < multi_pv) {
                entry.score = v;
                root.best = m;
                extract_pv(board, entry);
                if (multi_pv == 1 && i > 0) ++State.best_move_changes[iteration];
                list.sort_prefix(i + 1);
                print_lines(list, board, alpha, beta);
                alpha = multi_pv == 1 ? std::max(alpha, v) : list[std::min(i, multi_pv - 1)].score;
            } else {
                entry.score = -InfiniteValue;
            }

            const bool fail_low = alpha == old_alpha;
            signals.aspiration_fail_low.set(fail_low);
            if (fail_low) signals.stop_on_ponder_hit.set(false);
        }

        if (aborted() || !signals.aspiration_fail_low.get()) break;
        alpha = widened(alpha, fail_lows++, -1);
    }

    list.sort();
    const int lines = std::min(multi_pv, list.size());
    for (int j = 0; j < lines; ++j) insert_pv(board, list[j]);
    return alpha;
}

BestMoves iterative_deepening(Board& board, const Move* search_moves) {
    SearchSignals& signals = search_signals();
    State.chess960 = board.chess960;

    board.nodes = board.tb_hits = board.tb_hits_snapshot = 0;
    State.syzygy_value = NoneValue;
    State.settled = false;
    zero_frames();
    Frames[0].static_eval = Frames[0].eval_margin = NoneValue;

    RootList& list = Roots;
    const int settled = build_root_list(board, search_moves, list);

    if (list.empty()) {
        const Value v = board.in_check() ? -MateValue : DrawValue;
        send("info depth 1 score " + score_text(v) + (search_params().show_wdl ? wdl_text(v, board, true) : ""));
        return {};
    }

    signals.iteration.set(1);
    if (State.proof_short_search) signals.proof_stop_iteration.set(ProofShortSearchIterations);

    const SearchParams& params = search_params();
    // Settled by the tablebases: only when every root move's value is exact,
    // as a partial set of tables may know some replies and not others.
    if (params.use_tablebases && board.piece_total <= TablebasePieceLimit && board.tb_hits_snapshot != 0 &&
        settled == list.size()) {
        State.settled = true;
        extend_pv_by_tablebases(board, list[0]);
        print_lines(list, board, -InfiniteValue, InfiniteValue);
        // Answer at once, but an infinite or pondering search still waits
        // for "stop" or "ponderhit" unless it looked for this very mate.
        if (!signals.pondering.get() && (!signals.infinite.get() || mate_limit_reached(list[0].score)))
            signals.abort.set(true);
        return {list[0].move(), list[0].pv[1]};
    }

    // Syzygy ranks what the exact mate distances above did not settle: only
    // the moves that keep the best result are searched, so that a won
    // ending is played towards its conversion.
    if (board.piece_total <= params.syzygy_pieces && board.castle_rights() == 0) {
        Move moves[MaxMoves];
        for (int i = 0; i < list.size(); ++i) moves[i] = list[i].move();
        const int kept =
            filter_root_moves_by_syzygy(board, params.syzygy_50_move_rule, moves, list.size(), State.syzygy_value);
        if (kept > 0) list.keep_only(moves, kept);
        else State.syzygy_value = NoneValue;
    }

    transposition_table().new_search();
    history_table().clear();
    zero_frames();
    start_root_helpers(board, list);
    std::fill(std::begin(State.best_move_changes), std::end(State.best_move_changes), 0);
    State.iteration_value[1] = list[0].score;
    send("info depth 1");
    print_info_line(list[0], board, -InfiniteValue, InfiniteValue, 0);
    note_strength_iteration(list, 1);

    State.easy_move = list.size() == 1 || list[0].score > list[1].score + EasyMoveMargin ? list[0].move() : NoMove;

    // The last computed window: an iteration that does not recompute it
    // starts from it again, whatever its search widened.
    Value alpha = -InfiniteValue, beta = InfiniteValue;
    const int32_t depth_limit = signals.depth_limit.get();

    for (int iteration = 1; iteration < MaxIteration;) {
        ++iteration;
        signals.iteration.set(iteration);
        State.best_move_changes[iteration] = 0;
        send("info depth " + std::to_string(iteration));

        if (params.multi_pv == 1 && iteration >= 6 && std::abs(State.iteration_value[iteration - 1]) < KnownWinValue)
            narrow_window(iteration, alpha, beta);

        const Value value = search_root(board, alpha, beta, OnePly * (iteration - 1), list);
        if (aborted()) break;

        State.iteration_value[iteration] = value;
        note_strength_iteration(list, iteration);
        if (State.easy_move != list[0].move()) State.easy_move = NoMove;

        // The mate asked for is found: answer now (the abort flag keeps an
        // infinite search from waiting), or at "ponderhit".
        if (mate_limit_reached(list[0].score)) {
            if (!signals.pondering.get()) {
                signals.abort.set(true);
                break;
            }
            signals.stop_on_ponder_hit.set(true);
        }
        if (proof_ends_search(signals, iteration)) {
            if (!signals.pondering.get()) {
                signals.abort.set(true);
                break;
            }
            signals.stop_on_ponder_hit.set(true);
        }

        if (clock_governs() && should_stop(list, iteration, board)) {
            if (!signals.pondering.get()) break;
            signals.stop_on_ponder_hit.set(true);
        }

        if (depth_limit != 0 && iteration >= depth_limit) break;
    }

    return choose_strength_move(board, {list[0].move(), list[0].pv[1]});
}

void apply_table_options() {
    const int wanted_threads = option_int("Threads");
    const int threads = resize_threads(wanted_threads);
    if (threads < wanted_threads) {
        send("info string Threads: cannot start " + std::to_string(wanted_threads) + " threads, using " +
             std::to_string(threads));
        assign_option("Threads", std::to_string(threads));
    }
    // The table is backed and cleared by as many threads as can run at once.
    const int workers = std::clamp(std::min(threads, platform::processor_count()), 1, MaxThreads);
    TransTable& table = transposition_table();
    const int wanted = option_int("Hash");
    if (!table.resize(wanted, workers)) {
        // The option follows the table, so that the next search does not try again.
        const int kept = table.megabytes();
        send("info string Hash: cannot allocate " + std::to_string(wanted) + " MB, using " + std::to_string(kept) +
             " MB");
        assign_option("Hash", std::to_string(std::max(kept, option_table().at("Hash").lower)));
    }
    if (option_bool("Clear Hash")) {
        assign_option("Clear Hash", "false");
        table.clear(workers);
    }
}

namespace {

// A "go mate" with no other limit whose search ended by itself (its last
// iteration, or a root the tablebases settle) waits for the proof, reading
// input meanwhile; a proof that settles the question ends the search.
void wait_for_mate_proof(const Board& board) {
    SearchSignals& signals = search_signals();
    while (signals.mate_proof.get() == ProofPending && !aborted()) {
        poll_input(board);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const int32_t outcome = signals.mate_proof.get();
    if (outcome == ProofNoMate || outcome == ProofMate) signals.abort.set(true);
}

// The proof's mate, found before the search's own.
void print_proof_mate(const Board& board, const MateProofReport& proof) {
    RootEntry entry;
    entry.score = mate_in(2 * proof.distance - 1);
    std::copy(std::begin(proof.pv), std::end(proof.pv), entry.pv);
    print_info_line(entry, board, -InfiniteValue, InfiniteValue, 0);
}

}  // namespace

bool run_search(Board& board, const SearchLimits& limits) {
    SearchSignals& signals = search_signals();
    const Color us = board.side();
    const int32_t own_clock = limits.clock_ms[us];
    const int32_t own_increment = limits.increment_ms[us];
    // "go mate" with no other limit searches as "infinite" does, until the
    // mate is found or "stop" comes.
    const bool mate_alone = limits.mate > 0 && limits.depth_limit == 0 && limits.node_limit == 0 &&
                            limits.move_time == 0 && own_clock == 0 && own_increment == 0;
    begin_search_signals(limits.infinite || mate_alone, limits.ponder, limits.depth_limit, limits.node_limit,
                         limits.move_time);
    signals.mate_limit.set(std::max(0, limits.mate));
    // "go mate" also proves, on a thread of its own, whether the mate exists.
    const bool prove = limits.mate > 0;
    State.proof_short_search = mate_alone && !limits.infinite;
    State.chess960 = board.chess960;

    // A book move is played at once, without any search.
    if (signals.clock_governs.get() && option_bool("OwnBook")) {
        Book& book = opening_book();
        const std::string file = option_text("Book File");
        book.refresh(file);
        const Move m = book.probe(board, option_bool("Best Book Move"));
        if (m != NoMove) {
            if (signals.pondering.get()) wait_for_stop();
            send("bestmove " + move_text(m));
            return !signals.quit_requested.get();
        }
    }

    apply_table_options();

    read_search_params();
    begin_strength_search();
    State.log_enabled = option_bool("Use Search Log");

    read_eval_weights(board.side());
    read_thread_options();
    // Said at every search, where a front end shows it beside the search's output.
    if (split_threads_capped())
        send("info string Split Points uses at most " + std::to_string(MaxSplitThreads) + " threads; using " +
             std::to_string(MaxSplitThreads));
    wake_threads();

    if (signals.clock_governs.get()) time_budget().init(own_clock, own_increment, limits.moves_to_go, board.setup_plies);

    signals.poll_interval.set(strength_poll_interval(poll_interval_for(own_clock, limits.node_limit)));
    signals.poll_by_clock.set(true);

    if (State.log_enabled)
        log_open(board, own_clock, own_increment, limits.moves_to_go, limits.infinite, limits.ponder);

    if (prove) start_mate_proof(board, limits.mate, limits.search_moves);

    BestMoves result = iterative_deepening(board, limits.search_moves);
    if (prove && State.proof_short_search && !aborted()) wait_for_mate_proof(board);
    // Raised by the search itself, not by the helpers' release below.
    const bool search_stopped = signals.abort.get();
    const bool waits = !search_stopped && (signals.pondering.get() || signals.infinite.get());
    MateProofReport proof;
    if (prove && !waits) proof = finish_mate_proof();
    release_root_helpers();

    const bool search_mated = !Roots.empty() && mate_limit_reached(Roots[0].score);
    if (proof.outcome == ProofMate && !search_mated) {
        print_proof_mate(board, proof);
        result = {proof.pv[0], proof.pv[1]};
    }

    send(node_count_line(board));

    if (State.log_enabled) log_close(board, result.best, result.ponder, elapsed_ms());

    if (idle_stats_enabled()) send(idle_line());
    park_threads();

    if (waits) wait_for_stop();
    if (prove && mate_proof_started()) {
        proof = finish_mate_proof();
        if (proof.outcome == ProofMate && !search_mated) {
            print_proof_mate(board, proof);
            result = {proof.pv[0], proof.pv[1]};
        }
    }
    if (proof.outcome == ProofNoMate)
        send("info string no mate in " + std::to_string(limits.mate));
    else if (prove && proof.outcome != ProofMate && !search_mated && !mate_alone && !limits.infinite &&
             !signals.stop_received.get())
        send("info string no mate in " + std::to_string(limits.mate) + " found within the limit");

    // No ponder part without a ponder move: "(none)" is no move to send back.
    std::string answer = "bestmove " + move_text(result.best);
    if (result.ponder != NoMove) answer += " ponder " + move_text(result.ponder);
    send(answer);
    return !signals.quit_requested.get();
}

}  // namespace zelvatra
