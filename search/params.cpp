/*
 * Supplies the search with its tunable numbers and with judgements about single moves and table
 * entries. read_search_params() turns the options into one parameter set and build_search_tables()
 * fills the reduction and futility tables, which must happen before a search reads them. The
 * remaining functions change nothing: they decide how far to extend a move, whether a stored
 * result may end a node, and how a move relates to a threat.
 */
#include "search/params.h"

#include <algorithm>
#include <cmath>

#include "board/position.h"
#include "options/options.h"
#include "search/tt.h"
#include "tablebases/syzygy.h"

namespace zelvatra {

int8_t ReductionTable[2][64][64];
int32_t FutilityMarginTable[16][64];
int32_t FutilityMoveCountTable[32];

namespace detail {
SearchParams the_search_params;
}

namespace {

bool is_slider(Piece p) {
    const PieceType t = type_of(p);
    return t == Bishop || t == Rook || t == Queen;
}

}  // namespace

void set_search_params(const SearchParams& params) { detail::the_search_params = params; }

void read_search_params() {
    auto pair = [](Depth (&field)[2], const char* pv_name, const char* non_pv_name) {
        field[PV] = option_int(pv_name);
        field[NonPV] = option_int(non_pv_name);
    };
    // Filled aside and assigned as a whole at the end, so a value not set here falls back to its
    // default.
    SearchParams p;
    pair(p.check_extension, "Check Extension (PV nodes)", "Check Extension (non-PV nodes)");
    pair(p.single_evasion_extension, "Single Evasion Extension (PV nodes)",
         "Single Evasion Extension (non-PV nodes)");
    pair(p.pawn_push_to_7th_extension, "Pawn Push to 7th Extension (PV nodes)",
         "Pawn Push to 7th Extension (non-PV nodes)");
    pair(p.passed_pawn_extension, "Passed Pawn Extension (PV nodes)", "Passed Pawn Extension (non-PV nodes)");
    pair(p.pawn_endgame_extension, "Pawn Endgame Extension (PV nodes)", "Pawn Endgame Extension (non-PV nodes)");
    pair(p.mate_threat_extension, "Mate Threat Extension (PV nodes)", "Mate Threat Extension (non-PV nodes)");
    p.use_smooth_scaling = option_bool("Use smooth scaling");
    p.linear_factor = option_int("Linear Factor in Centipawns") * 0.01;
    p.constant_factor = option_int("Constant Factor in Centipawns") * 0.01;
    p.log_factor = option_int("Log Factor in Centipawns") * 0.01;
    p.multi_pv = option_int("MultiPV");
    p.use_tablebases = option_bool("UseGaviotaTb");
    p.probe_only_at_root = option_bool("ProbeOnlyAtRoot");
    // The piece limit is capped by the largest tablebase available, whatever the option asks for.
    p.syzygy_pieces = std::min(syzygy_largest(), option_int("SyzygyProbeLimit"));
    p.syzygy_probe_depth = option_int("SyzygyProbeDepth");
    p.syzygy_50_move_rule = option_bool("Syzygy50MoveRule");
    p.show_wdl = option_bool("UCI_ShowWDL");
    detail::the_search_params = p;
}

void build_search_tables() {
    for (int d = 0; d < 64; ++d)
        for (int m = 0; m < 64; ++m) {
            ReductionTable[NonPV][d][m] = ReductionTable[PV][d][m] = 0;
            // The logarithm of 0 is not finite, so row and column 0 keep no reduction.
            if (d == 0 || m == 0) continue;
            const double ln_d = std::log(double(d));
            const double ln_m = std::log(double(m));
            const double non_pv = 0.4444444444444444 * ln_d * ln_m + 0.33;
            const double pv = (ln_d * 0.3333333333333333) * ln_m;
            // For d = m = 16 the formulas give about 3.75 and 2.56, stored doubled and rounded
            // down as 7 and 5. Results below 1 stay 0, so the smallest reduction stored is 2.
            if (non_pv >= 1.0) ReductionTable[NonPV][d][m] = int8_t(std::floor(2.0 * non_pv));
            if (pv >= 1.0) ReductionTable[PV][d][m] = int8_t(std::floor(2.0 * pv));
        }

    const double inverse_ln2 = 1.0 / std::log(2.0);
    for (int m = 0; m < 64; ++m) FutilityMarginTable[0][m] = 0;
    for (int d = 1; d < 16; ++d) {
        // This is the base-2 logarithm of d * d / 2, plus one, rounded down; the extra 0.001 keeps
        // exact powers of two from falling a step short. For d = 4 it gives 4 steps, and with m =
        // 10 the margin is 448 - 80 + 45 = 413.
        const int steps = int(std::log(double(d * d) * 0.5) * inverse_ln2 + 1.001);
        for (int m = 0; m < 64; ++m) FutilityMarginTable[d][m] = 112 * steps - 8 * m + 45;
    }

    // Depth 4 gives 7 moves and depth 8 gives 19.
    for (int d = 0; d < 32; ++d) FutilityMoveCountTable[d] = int(3.001 + 0.25 * d * d);
}

// Expects the board before the move is made: the mover is read from its origin and the victim from
// its destination. The dangerous flag can be set even when the extension is 0.
Extension move_extension(const Board& board, Move move, NodeKind kind, bool gives_check, bool single_evasion,
                         bool mate_threat, bool capture_or_promotion) {
    const SearchParams& p = search_params();
    const Square from = move_from(move);
    const Square to = move_to(move);
    const Color us = board.side();
    Depth e = 0;
    bool dangerous = gives_check || single_evasion || mate_threat;

    if (dangerous) {
        // A check that loses material earns no extension here but still counts as dangerous.
        if (gives_check && !board.exchange_loses(move)) e = p.check_extension[kind];
        if (single_evasion) e += p.single_evasion_extension[kind];
        if (mate_threat) e += p.mate_threat_extension[kind];
    }

    if (type_of(board.piece_on(from)) == Pawn) {
        if (relative_rank(us, to) == 6) {
            e += p.pawn_push_to_7th_extension[kind];
            dangerous = true;
        }
        // No enemy pawn in the span of the destination square means the pawn is passed once it
        // arrives. A push to the seventh can collect both extensions.
        if (!(board.pieces(us ^ 1, Pawn) & PasserSpanMask[us][to])) {
            e += p.passed_pawn_extension[kind];
            dangerous = true;
        }
    }

    const Piece victim = board.piece_on(to);
    if (capture_or_promotion && type_of(victim) != Pawn) {
        // Taking the last piece leaves a pawn ending, which needs a deeper look.
        const Value remaining = board.non_pawn_material(White) + board.non_pawn_material(Black) - PieceValueMg[victim];
        // A promotion puts a new piece on the board and en passant takes a pawn, so neither counts
        // as trading off the last piece.
        if (remaining == 0 && !is_promotion(move) && !is_en_passant(move)) {
            e += p.pawn_endgame_extension[kind];
            dangerous = true;
        }
        if (kind == PV && !board.exchange_loses(move)) {
            e += 1;
            dangerous = true;
        }
    }

    // The reasons add up, but the total is capped at 2 half-plies, one full ply.
    return {e < 2 ? e : 2, dangerous};
}

bool table_cutoff_allowed(const TransEntry& slot, Depth required_depth, Value alpha, Value beta, int ply,
                          NodeKind kind) {
    const Value v = value_from_table(slot.value(), ply);
    const BoundType bound = slot.bound();
    if (kind == PV)
        return bound == BoundExact &&
               (slot.depth() >= required_depth || v >= MateBoundValue || v <= -MateBoundValue);
    const bool deep_enough = slot.depth() >= required_depth || v >= std::max(beta, MateBoundValue) ||
                             v <= std::min(alpha, -MateBoundValue);
    // The bound must point the right way: with alpha 20 and beta 21, a lower bound of 35 cuts off,
    // while an upper bound of 35 proves nothing.
    return deep_enough && (((bound & BoundLower) && v >= beta) || ((bound & BoundUpper) && v <= alpha));
}

Value refined_value(const TransEntry* slot, Value static_eval, int ply) {
    if (!slot) return static_eval;
    const Value v = value_from_table(slot->value(), ply);
    const BoundType bound = slot->bound();
    // Against a static value of 40, a lower bound of 60 replaces it; an upper bound of 60 does not
    // contradict it, so 40 stays.
    if (((bound & BoundLower) && v >= static_eval) || ((bound & BoundUpper) && v < static_eval)) return v;
    return static_eval;
}

bool threat_follows_move(const Board& board, Move previous, Move threat) {
    const Square p_from = move_from(previous), p_to = move_to(previous);
    const Square t_from = move_from(threat), t_to = move_to(threat);

    // The cases run from simple to costly: the same piece moves again, the threat lands on the
    // vacated square, or a slider passes through it.
    if (t_from == p_to) return true;
    if (t_to == p_from) return true;
    if (is_slider(board.piece_on(t_from)) && (BetweenMask[t_from][t_to] & SquareMask[p_from])) return true;

    // The square the previous move reached may be empty (a castling rook's
    // original square): an empty square attacks nothing.
    const Piece moved = board.piece_on(p_to);
    if (moved == Empty) return false;
    // The piece that just moved bears on the threat's target from its new square.
    if (board.piece_attacks_from(moved, p_to) & SquareMask[t_to]) return true;

    if (is_slider(moved)) {
        const Bitboard line = BetweenMask[p_to][board.king_square(board.side())];
        const Color opponent = board.side() ^ 1;
        // The threatening piece stands between the moved slider and the king and leaves that line,
        // so the threat uncovers a check.
        if ((line & SquareMask[t_from]) && !(line & SquareMask[t_to]) &&
            (board.discoverer_mask(opponent) & SquareMask[t_from]))
            return true;
    }
    return false;
}

bool move_meets_threat(const Board& board, Move move, Move threat) {
    const Square m_from = move_from(move), m_to = move_to(move);
    const Square t_from = move_from(threat), t_to = move_to(threat);

    // The threatened piece moves away.
    if (m_from == t_to) return true;

    const Piece attacker = board.piece_on(t_from);
    // Guarding the target helps only when the capturer is worth at least as much, as with a rook
    // taking a knight, or is a king, which cannot take a guarded piece.
    if (board.is_capture(threat) &&
        (PieceValueMg[attacker] >= PieceValueMg[board.piece_on(t_to)] || type_of(attacker) == King) &&
        board.move_threatens(move, t_to))
        return true;

    // Otherwise the move may block the slider's path, provided the blocker is not simply lost
    // there.
    return is_slider(attacker) && (BetweenMask[t_from][t_to] & SquareMask[m_to]) && !board.exchange_loses(move);
}

}  // namespace zelvatra
