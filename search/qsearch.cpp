/*
 * Scores a position by recursion, trying the cheap answers first: a draw, the tablebases, the
 * transposition table, then the static evaluation. Only a node none of these settles loops over
 * moves, and each child's value comes back negated. Moves are pruned before they are made, and
 * futility and weak-check skips raise the best value to their estimate, so that the fail-soft
 * result accounts for what was left out. Nodes share the transposition and history tables, while
 * each ply writes its own frame, which the next ply reads as its predecessor.
 */
#include "search/qsearch.h"

#include <algorithm>

#include "board/position.h"
#include "eval/evaluate.h"
#include "search/frame.h"
#include "search/history.h"
#include "search/movepick.h"
#include "search/tt.h"
#include "tablebases/probe.h"

namespace zelvatra {

namespace {

constexpr int TablebasePieceLimit = 5;
constexpr Depth HardProbeDepth = 10;
constexpr Depth QsCheckDepth = -2;
constexpr Depth QsNoCheckDepth = -4;

// Reads the mover from its origin square, so it must be called before the move is made. The enemy
// pawns are tested against the span of the destination, so a pawn that becomes passed by this very
// move counts too.
bool is_passed_pawn_push(const Board& board, Move m) {
    const Color us = board.side();
    return type_of(board.piece_on(move_from(m))) == Pawn &&
           !(board.pieces(us ^ 1, Pawn) & PasserSpanMask[us][move_to(m)]);
}

bool has_castling_right(const Board& board) {
    return board.can_castle(board.side() == White ? WhiteShort | WhiteLong : BlackShort | BlackLong);
}

// One body per node kind: a copy specialised for a caller's constant depth
// would double the hottest code in the instruction cache.
#if defined(__GNUC__) && !defined(__clang__)
#define ZELVATRA_NO_CLONE __attribute__((noclone))
#else
#define ZELVATRA_NO_CLONE
#endif

// Kind is a compile-time switch: with PV the pruning branches of the loop drop out and every move
// the selector yields is searched.
template <NodeKind Kind>
ZELVATRA_NO_CLONE Value search_quiescence(Board& board, PlyFrame* frame, Value alpha, Value beta, Depth depth,
                                          int ply) {
    constexpr bool IsPV = Kind == PV;
    TransTable& table = transposition_table();
    HistoryTable& history = history_table();

    // Step 1: draws and the ply limit.
    frame->move = frame->best = NoMove;
    // The ply limit also protects the frame stack: with ply 1 on frame 1, the deepest node uses
    // frame 99 of the 102. Nothing is stored, since the distance from the root belongs to the path
    // and not to the position.
    if (board.is_drawn() || ply >= MaxPly) return DrawValue;

    // Step 2: tablebases.
    const SearchParams& params = search_params();
    if (params.use_tablebases && board.piece_total <= TablebasePieceLimit) {
        // The replies scored by build_root_list arrive at ply 1 and so get the hard probe.
        const bool hard = depth >= HardProbeDepth || ply <= 1;
        // An exact value is asked for only when the window reaches beyond the known-win scores on
        // either side; the full window of build_root_list does.
        const bool exact = alpha < -KnownWinValue || beta > KnownWinValue;
        const Value v = probe_tablebases(board, ply, hard, exact);
        if (v != NoneValue) {
            store_tablebase_value(board.key(), v, depth, ply);
            // build_root_list compares this snapshot before and after its depth 0 call to learn
            // whether the reply itself was found. Deeper nodes have negative depth and must leave
            // it alone.
            if (depth == 0) board.tb_hits_snapshot = board.tb_hits;
            return v;
        }
    }

    // Step 3: table probe.
    const bool in_check = board.in_check();
    // Depths are folded into two classes, so 0 and -2 both give -2, while -4 and below give -4. A
    // result obtained without quiet checks thus does not pass for one that included them. In check
    // every evasion is searched whatever the depth, hence the higher class.
    const Depth table_depth = in_check || depth >= QsCheckDepth ? QsCheckDepth : QsNoCheckDepth;
    const TransEntry* slot = table.probe(board.key());
    const Move tt_move = slot ? slot->move() : NoMove;

    // Step 4: table cut-off.
    if (slot && table_cutoff_allowed(*slot, table_depth, alpha, beta, ply, Kind)) {
        frame->best = tt_move;
        return value_from_table(slot->value(), ply);
    }

    // Step 5: stand pat.
    const Value old_alpha = alpha;
    Value best_value;
    Value futility_base = -InfiniteValue;
    bool enough_material = false;
    if (in_check) {
        // There is no standing pat in check. The value stays at minus infinity until an evasion is
        // searched, which step 8 relies on to recognise mate.
        best_value = -InfiniteValue;
        frame->static_eval = frame->eval_margin = NoneValue;
    } else {
        // A slot's evaluation is reused; one without any (a collision with a
        // position in check) is not trusted as a stand-pat value.
        if (slot && slot->static_value() != NoneValue) {
            frame->static_eval = slot->static_value();
            frame->eval_margin = slot->static_margin();
        } else {
            frame->static_eval = evaluate(board, frame->eval_margin);
        }
        best_value = frame->static_eval;
        record_eval_gain(history, board, frame[-1], frame->static_eval);

        if (best_value >= beta) {
            // Stored only when the position has no slot, so a bare evaluation with the lowest
            // depth does not replace a searched result.
            if (!slot)
                table.store(board.key(), value_to_table(best_value, ply), BoundLower, DepthNone, NoMove,
                            frame->static_eval, frame->eval_margin);
            return best_value;
        }
        // Only alpha moves; old_alpha keeps the caller's bound for step 9. With a window of 10 to
        // 50 and an evaluation of 30 that no move improves, the result is above 10 and is stored
        // as exact. A non-PV node needs no raise, as a value below beta is already at most alpha.
        if (IsPV) {
            alpha = std::max(alpha, best_value);
        } else {
            enough_material = board.non_pawn_material(board.side()) > QsMaterialFloor;
            futility_base = frame->static_eval + frame->eval_margin + QsFutilityMargin;
        }
    }
    const Value static_eval = frame->static_eval;

    // Step 6: the move loop's tools.
    MoveSelector selector(board, tt_move, depth, history, nullptr, -InfiniteValue);
    const CheckContext ctx(board);

    // Step 7: the moves.
    if (alpha < beta) {
        Move m;
        while ((m = selector.next_move()) != NoMove) {
            const bool gives_check = board.gives_check(m, ctx);

            if (!IsPV && !in_check) {
                // Futility: even winning the piece on the destination cannot reach alpha.
                if (!gives_check && m != tt_move && enough_material && !is_promotion(m) &&
                    !is_passed_pawn_push(board, m)) {
                    // With an evaluation and margin of 0 the base is 128, so capturing a piece
                    // worth 300 gives 428. If alpha is 500 the move is skipped and best_value
                    // becomes at least 428, still below alpha. En passant adds the pawn separately
                    // because its destination square is empty.
                    const Value f = futility_base + PieceValueEg[board.piece_on(move_to(m))] +
                                    (is_en_passant(m) ? PieceValueEg[Pawn] : 0);
                    if (f < alpha) {
                        best_value = std::max(best_value, f);
                        continue;
                    }
                }
                // Losing captures, checking or not.
                if (m != tt_move && !is_promotion(m) && board.exchange_loses(m)) continue;
                // Quiet checks that neither trap the king nor win material.
                if (gives_check && m != tt_move && !board.is_capture_or_promotion(m) &&
                    static_eval + QsCheckMargin < beta &&
                    !check_may_be_strong(board, m, futility_base, beta, best_value)) {
                    best_value = std::max(best_value, static_eval + QsCheckMargin);
                    continue;
                }
            }

            if (!IsPV && in_check) {
                // Once a mate is ruled out, losing non-captures need not be tried,
                // unless castling rights make the position unusual.
                const bool prunable = best_value > -MateBoundValue && !board.is_capture(m) && !has_castling_right(board);
                if (prunable && m != tt_move && !is_promotion(m) && board.exchange_loses(m)) continue;
            }

            // Must be set before the recursion: the child passes this frame, as its frame[-1], to
            // record_eval_gain.
            frame->move = m;
            UndoRecord record;
            board.make_move(m, record, ctx, gives_check);
            const Value v = -search_quiescence<Kind>(board, frame + 1, -beta, -alpha, depth - OnePly, ply + 1);
            board.unmake_move(m);

            if (v > best_value) {
                best_value = v;
                if (v > alpha) {
                    frame->best = m;
                    alpha = v;
                    if (v >= beta) break;
                }
            }
        }
    }

    // Step 8: no evasion at all.
    if (in_check && best_value == -InfiniteValue) return mated_in(ply);

    // Step 9: store.
    const BoundType bound = best_value <= old_alpha ? BoundUpper : best_value >= beta ? BoundLower : BoundExact;
    // Stored under the depth class that step 4 asks for, not the real depth, so that nodes of the
    // same class can reuse it.
    table.store(board.key(), value_to_table(best_value, ply), bound, table_depth, frame->best, frame->static_eval,
                frame->eval_margin);
    return best_value;
}

}  // namespace

// Turns the run-time kind into the template argument once; the whole subtree then keeps it.
Value quiescence(Board& board, PlyFrame* frame, Value alpha, Value beta, Depth depth, int ply, NodeKind kind) {
    return kind == PV ? search_quiescence<PV>(board, frame, alpha, beta, depth, ply)
                      : search_quiescence<NonPV>(board, frame, alpha, beta, depth, ply);
}

bool check_may_be_strong(const Board& board, Move move, Value futility_base, Value beta, Value& best_value) {
    const Color them = board.side() ^ 1;
    const Square from = move_from(move);
    const Square to = move_to(move);
    const Square king = board.king_square(them);
    const Bitboard king_steps = StepAttacks[make_piece(them, King)][king];
    const Piece piece = board.piece_on(from);
    // The board is still as before the move. Lifting the king lets a slider's attack run on behind
    // it, so squares further along the line of check do not count as escapes.
    const Bitboard occupancy = board.occupied() & ClearMask[from] & ClearMask[king];
    const Bitboard old_attacks = piece_attacks(piece, from, occupancy);
    const Bitboard new_attacks = piece_attacks(piece, to, occupancy);

    // A king with at most one flight square may be in a mating net.
    const Bitboard escapes = king_steps & ~board.by_color[them] & ~new_attacks & ClearMask[to];
    if (!more_than_one(escapes)) return true;

    // A queen contact check.
    if (type_of(piece) == Queen && (king_steps & SquareMask[to])) return true;

    // A double attack on a piece worth enough to reach beta.
    Value best_gain = best_value;
    // Pieces already attacked from the origin square are left out, as the move adds no threat to
    // them.
    Bitboard victims = board.by_color[them] & new_attacks & ~old_attacks & ClearMask[king];
    while (victims) {
        const Square s = pop_lsb(victims);
        const Value f = futility_base + PieceValueEg[board.piece_on(s)];
        if (f >= beta && !board.exchange_loses(make_move_word(from, s))) return true;
        best_gain = std::max(best_gain, f);
    }
    // Written only after every exit that answers true, so a check that will be searched leaves the
    // caller's value untouched.
    best_value = best_gain;
    return false;
}

}  // namespace zelvatra
