#include "search/search.h"

#include <algorithm>
#include <cmath>

#include "board/position.h"
#include "eval/evaluate.h"
#include "search/frame.h"
#include "search/history.h"
#include "search/movepick.h"
#include "search/qsearch.h"
#include "search/signals.h"
#include "search/split_search.h"
#include "search/threads.h"
#include "search/timeman.h"
#include "search/tt.h"
#include "tablebases/probe.h"
#include "tablebases/syzygy.h"

namespace zelvatra {

namespace {

// Tablebases inside the tree.
constexpr int TablebasePieceLimit = 5;
constexpr Depth HardProbeDepth = 10;
// Reading the files costs too much once this share of the time is gone.
constexpr int HardProbeTimeDivisor = 16;

// Null move: R plies, one more from depth 10 per 8 half-plies, one more
// when the refined value clears beta by more than a pawn.
constexpr int NullReductionBase = 3;
constexpr Depth NullDeepDepth = 10;
constexpr Value NullExtraReductionMargin = 198;

// Late-move reductions start at three plies.
constexpr Depth ReductionDepth = 6;

// Moves searched at one node, for the history update.
constexpr int MaxSearched = MaxMoves;

bool clear_of_mate_scores(Value beta) { return beta > -MateBoundValue && beta < MateBoundValue; }

bool has_pawn_on_seventh(const Board& board) {
    const Color us = board.side();
    return (board.pieces(us, Pawn) & RelativeRankMask[us][6]) != 0;
}

// Everything one node of the main search works with, gathered so that each
// step of the algorithm can be its own function.
struct Node {
    Board& board;
    PlyFrame* frame;
    Value alpha;
    Value beta;
    Value old_alpha;
    Depth depth;
    int ply;
    bool in_check;
    HashKey key;
    TransEntry* slot;
    Move tt_move;
    Value refined;
    Move threat_move;
    bool mate_threat;
    Value best_value;
    int move_count;
    // Set by a step that settles the node.
    Value result;

    Node(Board& b, PlyFrame* f, Value a, Value bt, Depth d, int p)
        : board(b),
          frame(f),
          alpha(a),
          beta(bt),
          old_alpha(a),
          depth(d),
          ply(p),
          in_check(false),
          key(0),
          slot(nullptr),
          tt_move(NoMove),
          refined(-InfiniteValue),
          threat_move(NoMove),
          mate_threat(false),
          best_value(-InfiniteValue),
          move_count(0),
          result(DrawValue) {}

    bool settle(Value v) {
        result = v;
        return true;
    }
};

// What the move loop knows of a move before making it.
struct MoveFacts {
    Move move;
    bool gives_check;
    bool capture_or_promotion;
    bool dangerous;
    Depth extension;
    Depth new_depth;
};

// What the pruning tests of a move need of its node.
struct PruneContext {
    Depth depth;
    Move tt_move;
    Move threat_move;
    Value futility_base;
    Value beta;
    bool in_check;
};

bool search_aborted() { return search_signals().abort.get(); }

bool stop_here(const Board& board) { return search_aborted() || must_stop(board.thread_id); }

// Step 2: every thread publishes its node count for the node limit; only
// thread 0 reads input and the clock, and the others make way for it when
// it has not had a processor for a while.
void poll_if_due(const Board& board) {
    publish_nodes(board.thread_id, board.nodes);
    if (board.thread_id != 0) {
        if (board.nodes % GiveWayCheckVisits == 0) {
            pass_turn_if_due(board.thread_id);
            give_way_if_main_thread_waits();
        }
        return;
    }
    SearchSignals& s = search_signals();
    const int32_t count = s.poll_counter.get() + 1;
    if (count > s.poll_interval.get()) {
        s.poll_counter.set(0);
        poll_input(board);
    } else {
        s.poll_counter.set(count);
        if (count % ClockCheckVisits == 0) poll_if_overdue(board);
    }
}

// Step 1.
void enter_node(Node& node) {
    PlyFrame* frame = node.frame;
    frame->best = frame->move = NoMove;
    frame[2].mate_killer = frame[2].killer1 = frame[2].killer2 = NoMove;
    node.in_check = node.board.in_check();
}

// Step 3: stops, draws and the ply limit.
bool leaves_at_once(Node& node) { return stop_here(node.board) || node.board.is_drawn() || node.ply >= MaxPly; }

// Step 4: no mate shorter than one already found can be reached from here.
bool prune_mate_distance(Node& node) {
    node.alpha = std::max(mated_in(node.ply), node.alpha);
    node.beta = std::min(mate_in(node.ply + 1), node.beta);
    node.old_alpha = node.alpha;
    return node.alpha >= node.beta && node.settle(node.alpha);
}

// Step 5: a singular test searches the same position under its own key.
void probe_table(Node& node) {
    node.key = node.board.key() ^ (node.frame->excluded ? ExclusionKey : 0);
    node.slot = transposition_table().probe(node.key);
    node.tt_move = node.slot ? node.slot->move() : NoMove;
}

// Step 6.
template <NodeKind Kind>
bool take_table_cutoff(Node& node) {
    if (!node.slot || !table_cutoff_allowed(*node.slot, node.depth, node.alpha, node.beta, node.ply, Kind))
        return false;
    transposition_table().refresh(node.slot);
    node.frame->best = node.tt_move;
    return node.settle(value_from_table(node.slot->value(), node.ply));
}

// Step 7, Syzygy: the win/draw/loss tables know positions whose fifty-move
// count is zero, so only after a capture or pawn move. The node takes the
// value as it stands (the search does not look for a mate behind a table
// win); the table keeps it as what it is, a bound for a win or loss (the
// true value may be a mate) and exact for a draw. Probed before Gaviota:
// the library maps its files and takes no lock, cheaper where both know
// the position.
bool probe_syzygy(Node& node) {
    const SearchParams& params = search_params();
    Board& board = node.board;
    if (board.piece_total > params.syzygy_pieces || board.rule50() != 0 || board.castle_rights() != 0 ||
        (node.depth < params.syzygy_probe_depth * OnePly && board.piece_total == params.syzygy_pieces) ||
        node.frame->excluded)
        return false;
    const Value v = probe_syzygy_wdl(board, node.ply, params.syzygy_50_move_rule);
    if (v == NoneValue) return false;
    const BoundType bound = v > DrawValue ? BoundLower : v < DrawValue ? BoundUpper : BoundExact;
    transposition_table().store(node.key, v, bound, node.depth, NoMove, NoneValue, NoneValue);
    return node.settle(v);
}

// Step 7, Gaviota: a hard probe reads the files, so only near the root or at depth,
// and not once the clock is running short.
bool probe_tree_tablebases(Node& node) {
    const SearchParams& params = search_params();
    Board& board = node.board;
    if (!params.use_tablebases || params.probe_only_at_root || board.piece_total > TablebasePieceLimit) return false;
    const SearchSignals& s = search_signals();
    const bool short_of_time = s.clock_governs.get() && elapsed_ms() > time_budget().available() / HardProbeTimeDivisor;
    const bool hard = (node.depth >= HardProbeDepth || node.ply <= 1) && !short_of_time;
    const bool exact = node.alpha < -KnownWinValue || node.beta > KnownWinValue;
    const Value v = probe_tablebases(board, node.ply, hard, exact);
    if (v == NoneValue) return false;
    store_tablebase_value(node.key, v, node.depth, node.ply);
    return node.settle(v);
}

// Step 8: the evaluation comes from the slot when there is one; a fresh one
// is stored at once so that later visits need not repeat it.
template <NodeKind Kind>
void evaluate_node(Node& node) {
    PlyFrame* frame = node.frame;
    if (node.in_check) {
        frame->static_eval = frame->eval_margin = NoneValue;
        node.refined = -InfiniteValue;
        return;
    }
    if (node.slot && node.slot->static_value() != NoneValue) {
        frame->static_eval = node.slot->static_value();
        frame->eval_margin = node.slot->static_margin();
    } else {
        // A slot without an evaluation can only be another position's
        // (signatures collide); its pair is not trusted.
        frame->static_eval = evaluate(node.board, frame->eval_margin);
        if (!node.slot)
            transposition_table().store(node.key, NoneValue, BoundNone, DepthNone, NoMove, frame->static_eval,
                                        frame->eval_margin);
    }
    if (Kind == NonPV) node.refined = refined_value(node.slot, frame->static_eval, node.ply);
}

// Step 10: far below beta at low depth, only captures can save the node.
bool try_razoring(Node& node) {
    if (node.depth >= RazorDepth || node.in_check || node.tt_move || !clear_of_mate_scores(node.beta) ||
        has_pawn_on_seventh(node.board))
        return false;
    const Value r = node.beta - razor_margin(node.depth);
    if (node.refined >= r) return false;
    const Value v = quiescence(node.board, node.frame, r - 1, r, 0, node.ply, NonPV);
    return v < r && node.settle(v);
}

// Without pieces, zugzwang makes passing unsound.
bool may_pass(const Node& node) {
    return !node.in_check && clear_of_mate_scores(node.beta) && node.board.non_pawn_material(node.board.side()) > 0;
}

// Step 12: so far above beta at low depth that no quiet move can lose it.
bool try_static_null_move(Node& node) {
    if (node.depth >= RazorDepth || !may_pass(node)) return false;
    const Value margin = futility_margin(node.depth, 0);
    return node.refined >= node.beta + margin && node.settle(node.refined - margin);
}

// Step 13.1: the null-move reduction in plies.
int null_reduction(const Node& node) {
    const SearchParams& params = search_params();
    const Value excess = node.refined - node.beta;
    if (!params.use_smooth_scaling)
        return NullReductionBase + (node.depth >= NullDeepDepth ? node.depth / 8 : 0) +
               (excess > NullExtraReductionMargin ? 1 : 0);
    const double depth = node.depth;
    const double scaled = params.linear_factor * depth + params.constant_factor +
                          params.log_factor * std::log(std::max(1.0, double(excess)));
    // Negative factors are allowed, but the null search is never deeper than
    // its node: along chains of null moves the depth would grow without end.
    return int(std::max(0.0, std::min(depth, scaled)));
}

// Step 13: let the opponent move twice; if that still fails high, so does
// the node. A failure names the threat the move loop must respect.
bool try_null_move(Node& node) {
    if (node.depth <= OnePly || node.refined < node.beta || !may_pass(node)) return false;
    Board& board = node.board;
    PlyFrame* frame = node.frame;

    const Depth null_depth = node.depth - OnePly * null_reduction(node);
    frame->move = NullMove;
    UndoRecord backup;
    board.make_null_move(backup);
    frame[1].no_null = true;
    Value v = -search_or_quiesce(board, frame + 1, -node.beta, -node.alpha, null_depth, node.ply + 1, NonPV);
    frame[1].no_null = false;
    board.unmake_null_move();

    if (v >= node.beta) {
        // An unproven mate is not returned.
        if (v >= MateBoundValue) v = node.beta;
        if (node.depth < NullVerifyDepth) return node.settle(v);
        // Deep fail-highs are confirmed without the pass, against zugzwang.
        frame->no_null = true;
        const Value w = search_or_quiesce(board, frame, node.alpha, node.beta, null_depth, node.ply, NonPV);
        frame->no_null = false;
        return w >= node.beta && node.settle(v);
    }

    node.threat_move = frame[1].best;
    node.mate_threat = v == mated_in(node.ply + 2);
    // The reduced move that led here allowed the threat: let the parent
    // search it again at full depth.
    return node.depth < ThreatDepth && frame[-1].reduction != 0 && node.threat_move &&
           threat_follows_move(board, frame[-1].move, node.threat_move) && node.settle(node.beta - 1);
}

// Steps 10 to 14: the forward pruning of non-PV nodes.
bool prune_before_moves(Node& node) {
    if (try_razoring(node)) return true;
    if (node.frame->no_null) return false;
    if (try_static_null_move(node)) return true;
    return try_null_move(node);
}

// Step 15: without a table move, a shallower search finds one to try first.
template <NodeKind Kind>
void internal_iterative_deepening(Node& node) {
    if (node.tt_move) return;
    PlyFrame* frame = node.frame;
    if (Kind == NonPV) {
        if (node.depth < IidDepthNonPV || node.in_check || frame->static_eval < node.beta - IidMargin) return;
        frame->no_null = true;
        search_or_quiesce(node.board, frame, node.alpha, node.beta, node.depth / 2, node.ply, NonPV);
        frame->no_null = false;
    } else {
        if (node.depth < IidDepthPV) return;
        frame->no_null = true;
        search_or_quiesce(node.board, frame, node.alpha, node.beta, node.depth - 2 * OnePly, node.ply, PV);
        frame->no_null = false;
    }
    node.tt_move = frame->best;
    node.slot = transposition_table().probe(node.key);
}

// Step 17: a table move that held as a lower bound at nearly this depth may
// be the only good move.
template <NodeKind Kind>
bool is_singular_candidate(const Node& node) {
    const TransEntry* slot = node.slot;
    return node.depth >= (Kind == PV ? SingularDepthPV : SingularDepthNonPV) && slot && slot->move() &&
           !node.frame->excluded && (slot->bound() & BoundLower) && slot->depth() >= node.depth - 3 * OnePly;
}

// Step 18.3: extend the table move when every alternative falls clearly short.
Depth singular_extension(Node& node, Move m, Depth e) {
    const TransEntry* slot = node.slot;
    if (m != slot->move() || e >= OnePly) return e;
    const Value t = value_from_table(slot->value(), node.ply);
    if (std::abs(t) >= KnownWinValue) return e;
    PlyFrame* frame = node.frame;
    frame->excluded = m;
    frame->no_null = true;
    const Value v = search_or_quiesce(node.board, frame, t - SingularMargin - 1, t - SingularMargin, node.depth / 2,
                                      node.ply, NonPV);
    frame->no_null = false;
    frame->excluded = NoMove;
    frame->best = NoMove;
    return v < t - SingularMargin ? OnePly : e;
}

// Steps 18.1 and 18.2; the new depth is filled in once the extension is final.
MoveFacts examine_move(const Board& board, Move m, const CheckContext& ctx, NodeKind kind, bool single_evasion,
                       bool mate_threat) {
    MoveFacts facts;
    facts.move = m;
    facts.gives_check = board.gives_check(m, ctx);
    facts.capture_or_promotion = board.is_capture_or_promotion(m);
    const Extension ext =
        move_extension(board, m, kind, facts.gives_check, single_evasion, mate_threat, facts.capture_or_promotion);
    facts.dangerous = ext.dangerous;
    facts.extension = ext.depth;
    facts.new_depth = 0;
    return facts;
}

enum class Pruned { No, Skip, Futile };

// Step 18.5: quiet, harmless moves late in the list or far below beta at
// non-PV nodes. best_value is raised to a futile move's optimistic value.
inline Pruned prune_move(const Board& board, const MoveFacts& facts, const PruneContext& node, int move_number,
                  Value& best_value) {
    const Move m = facts.move;
    if (facts.capture_or_promotion || node.in_check || facts.dangerous || m == node.tt_move || is_castling(m))
        return Pruned::No;

    if (move_number >= move_count_limit(node.depth) &&
        !(node.threat_move && move_meets_threat(board, m, node.threat_move)) && best_value > -MateBoundValue)
        return Pruned::Skip;

    const Depth predicted = facts.new_depth - reduction(NonPV, node.depth, move_number);
    const Square from = move_from(m), to = move_to(m);
    const Value f =
        node.futility_base + futility_margin(predicted, move_number) + history_table().gain(board.piece_on(from), to);
    if (f < node.beta) {
        best_value = std::max(best_value, f);
        return Pruned::Futile;
    }

    if (predicted < 2 * OnePly && best_value > -MateBoundValue && board.exchange_loses(m)) return Pruned::Skip;
    return Pruned::No;
}

// Step 18.7: the first PV move with the full window; later moves with a null
// window, reduced when late and quiet, and again with the full window at PV
// nodes when they land inside it. alpha is read at each call, since at a
// split node another thread may have raised it.
template <NodeKind Kind, typename AlphaSource>
Value search_move(Board& board, PlyFrame* frame, const MoveFacts& facts, bool full_window_first, AlphaSource alpha_now,
                  Value beta, Depth depth, int ply, int move_number) {
    PlyFrame* child = frame + 1;
    const Depth new_depth = facts.new_depth;
    if (Kind == PV && full_window_first)
        return -search_or_quiesce(board, child, -beta, -alpha_now(), new_depth, ply + 1, PV);

    Value v = 0;
    bool full_depth = true;
    const Move m = facts.move;
    if (depth >= ReductionDepth && !facts.capture_or_promotion && !facts.dangerous && !is_castling(m) &&
        m != frame->killer1 && m != frame->killer2) {
        const Depth r = reduction(Kind, depth, move_number);
        if (r > 0) {
            frame->reduction = r;
            const Value a = alpha_now();
            v = -search_or_quiesce(board, child, -a - 1, -a, new_depth - r, ply + 1, NonPV);
            full_depth = v > a;
            frame->reduction = 0;
        }
    }
    if (full_depth) {
        const Value a = alpha_now();
        v = -search_or_quiesce(board, child, -a - 1, -a, new_depth, ply + 1, NonPV);
        if (Kind == PV) {
            const Value a2 = alpha_now();
            if (v > a2 && v < beta) v = -search_or_quiesce(board, child, -beta, -a2, new_depth, ply + 1, PV);
        }
    }
    return v;
}

// Step 18.10: hand the remaining moves of a deep node to idle threads.
template <NodeKind Kind>
void offer_split(Node& node, MoveSelector& selector) {
    if (!split_allowed(node.board.thread_id, node.depth, node.best_value, node.beta)) return;
    try_split(node.board, node.frame, node.ply, node.alpha, node.beta, node.best_value, node.depth, node.threat_move,
              node.mate_threat, node.move_count, selector, Kind == PV);
}

// Step 18.
template <NodeKind Kind>
void search_moves(Node& node, Move* searched) {
    constexpr bool IsPV = Kind == PV;
    Board& board = node.board;
    PlyFrame* frame = node.frame;

    MoveSelector selector(board, node.tt_move, node.depth, history_table(), frame, IsPV ? -InfiniteValue : node.beta);
    const CheckContext ctx(board);
    frame->best = NoMove;
    const bool single_evasion = node.in_check && selector.generated_count() == 1;
    const PruneContext prune{node.depth, node.tt_move, node.threat_move, frame->static_eval + frame->eval_margin,
                             node.beta,  node.in_check};
    const bool singular_candidate = is_singular_candidate<Kind>(node);

    if (node.beta <= -InfiniteValue) return;
    while (node.best_value < node.beta) {
        const Move m = selector.next_move();
        if (m == NoMove || must_stop(board.thread_id)) break;
        if (m == frame->excluded) continue;
        // The child's cluster is asked for now, before the move's tests, so
        // that its probe rarely waits for memory. Captures were asked for
        // when they were scored.
        if (!board.is_capture(m)) transposition_table().prefetch(board.key_after(m));
        searched[node.move_count++] = m;
        const int move_number = node.move_count;

        MoveFacts facts = examine_move(board, m, ctx, Kind, single_evasion, node.mate_threat);
        if (singular_candidate) facts.extension = singular_extension(node, m, facts.extension);
        facts.new_depth = node.depth - OnePly + facts.extension;
        frame->move = m;

        if (!IsPV && prune_move(board, facts, prune, move_number, node.best_value) != Pruned::No) continue;

        UndoRecord record;
        board.make_move(m, record, ctx, facts.gives_check);
        const Value v = search_move<Kind>(
            board, frame, facts, move_number == 1, [&node] { return node.alpha; }, node.beta, node.depth, node.ply,
            move_number);
        board.unmake_move(m);

        if (v > node.best_value) {
            node.best_value = v;
            if (v > node.alpha) {
                if (IsPV && v < node.beta) node.alpha = v;
                if (v == mate_in(node.ply + 1)) frame->mate_killer = m;
                frame->best = m;
            }
        }

        offer_split<Kind>(node, selector);
    }
}

// Step 19.4: the cut-off move gains, the quiet moves tried before it lose.
void update_history_and_killers(const Node& node, const Move* searched) {
    PlyFrame* frame = node.frame;
    const Board& board = node.board;
    const Move best = frame->best;
    if (node.best_value < node.beta || best == NoMove || board.is_capture_or_promotion(best)) return;
    HistoryTable& history = history_table();
    history.record_success(board.piece_on(move_from(best)), move_to(best), node.depth);
    for (int i = 0; i + 1 < node.move_count; ++i) {
        const Move m = searched[i];
        if (!board.is_capture_or_promotion(m))
            history.record_failure(board.piece_on(move_from(m)), move_to(m), node.depth);
    }
    if (best != frame->killer1) {
        frame->killer2 = frame->killer1;
        frame->killer1 = best;
    }
}

// Step 19.
Value finish_node(Node& node, const Move* searched) {
    PlyFrame* frame = node.frame;
    if (node.move_count == 0) return frame->excluded ? node.old_alpha : node.in_check ? mated_in(node.ply) : DrawValue;
    if (stop_here(node.board)) return node.best_value;

    BoundType bound;
    Move move;
    if (node.best_value <= node.old_alpha) {
        bound = BoundUpper;
        move = NoMove;
    } else {
        bound = node.best_value >= node.beta ? BoundLower : BoundExact;
        move = frame->best;
    }
    transposition_table().store(node.key, value_to_table(node.best_value, node.ply), bound, node.depth, move,
                                frame->static_eval, frame->eval_margin);
    update_history_and_killers(node, searched);
    return node.best_value;
}

template <NodeKind Kind>
Value search(Board& board, PlyFrame* frame, Value alpha, Value beta, Depth depth, int ply) {
    constexpr bool IsPV = Kind == PV;
    Node node(board, frame, alpha, beta, depth, ply);

    enter_node(node);
    poll_if_due(board);
    if (leaves_at_once(node)) return DrawValue;
    if (prune_mate_distance(node)) return node.result;
    probe_table(node);
    if (take_table_cutoff<Kind>(node)) return node.result;
    if (probe_syzygy(node) || probe_tree_tablebases(node)) return node.result;
    evaluate_node<Kind>(node);
    record_eval_gain(history_table(), board, frame[-1], frame->static_eval);
    if (!IsPV && prune_before_moves(node)) return node.result;
    internal_iterative_deepening<Kind>(node);
    if (IsPV) node.mate_threat = board.threatens_mate();

    Move searched[MaxSearched];
    search_moves<Kind>(node, searched);
    return finish_node(node, searched);
}

// search_split_moves for one node kind: moves come from the split node's
// shared selector, results go back under its lock.
template <NodeKind Kind>
Value search_split(Board& board, PlyFrame* frame, Value beta, Depth depth, int ply) {
    constexpr bool IsPV = Kind == PV;
    SplitNode& split = *frame->split_node;
    const int thread = board.thread_id;

    // Step 1.
    const bool mate_threat = split.mate_threat;
    const Move threat_move = split.threat_move;
    const bool in_check = board.in_check();
    const CheckContext ctx(board);
    const PruneContext prune{depth, NoMove, threat_move, frame->static_eval + frame->eval_margin, beta, in_check};
    frame->best = NoMove;
    auto shared_alpha = [&split] { return split.get_alpha(); };

    // Steps 2 and 3.
    split.lock.lock();
    Value best_value = split.best_value;
    while (split.best_value < beta) {
        const Move m = split.selector->next_move();
        if (m == NoMove || must_stop(thread)) break;
        // A node split inside a singular test must leave its excluded move
        // out here too, or the test would measure the move it excludes.
        if (m == frame->excluded) continue;
        const bool first_move = split.move_count == 0;
        const int move_number = ++split.move_count;
        split.lock.unlock();

        // Step 4.
        MoveFacts facts = examine_move(board, m, ctx, Kind, false, mate_threat);
        facts.new_depth = depth - OnePly + facts.extension;
        frame->move = m;

        // Step 5.
        if (!IsPV) {
            Value raised = best_value;
            const Pruned pruned = prune_move(board, facts, prune, move_number, raised);
            if (pruned != Pruned::No) {
                split.lock.lock();
                if (pruned == Pruned::Futile && raised > split.best_value) split.best_value = raised;
                best_value = std::max(best_value, raised);
                continue;
            }
        }

        // Step 6.
        UndoRecord record;
        board.make_move(m, record, ctx, facts.gives_check);
        const Value v = search_move<Kind>(board, frame, facts, first_move, shared_alpha, beta, depth, ply, move_number);
        board.unmake_move(m);

        // Step 7.
        split.lock.lock();
        best_value = split.best_value;
        if (v > best_value && !must_stop(thread)) {
            best_value = split.best_value = v;
            if (v > split.get_alpha()) {
                if (IsPV && v < beta)
                    split.set_alpha(v);
                else
                    split.set_cut();
                if (v == mate_in(ply + 1)) frame->mate_killer = m;
                frame->best = m;
                split.parent_frame->best = m;
            }
        }
    }

    // Step 9.
    split.leave(thread);
    split.node_total += board.nodes;
    split.tb_hit_total += board.tb_hits;
    split.lock.unlock();
    return best_value;
}

}  // namespace

Value search_or_quiesce(Board& board, PlyFrame* frame, Value alpha, Value beta, Depth depth, int ply, NodeKind kind) {
    if (depth < OnePly) return quiescence(board, frame, alpha, beta, 0, ply, kind);
    return search_node(board, frame, alpha, beta, depth, ply, kind);
}

Value search_node(Board& board, PlyFrame* frame, Value alpha, Value beta, Depth depth, int ply, NodeKind kind) {
    return kind == PV ? search<PV>(board, frame, alpha, beta, depth, ply)
                      : search<NonPV>(board, frame, alpha, beta, depth, ply);
}

Value search_split_moves(Board& board, PlyFrame* frame, Value, Value beta, Depth depth, int ply, NodeKind kind) {
    return kind == PV ? search_split<PV>(board, frame, beta, depth, ply)
                      : search_split<NonPV>(board, frame, beta, depth, ply);
}

}  // namespace zelvatra
