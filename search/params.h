// What the main, quiescence and root searches share: the fixed margins and
// limits grouped by technique, the reduction, futility and move-count tables
// computed once at start-up, the parameters copied from the options at every
// "go", and the small decision rules more than one search applies.
#pragma once

#include <cstdint>

#include "board/types.h"

namespace zelvatra {

class Board;
class TransEntry;

// Index of the per-kind tables and extension pairs.
enum NodeKind : int { NonPV = 0, PV = 1 };

// Razoring and static null-move pruning.
constexpr Depth RazorDepth = 8;
constexpr Value razor_margin(Depth depth) { return 512 + 16 * depth; }

// Null move.
constexpr Depth ThreatDepth = 10;
constexpr Depth NullVerifyDepth = 12;

// Internal iterative deepening.
constexpr Depth IidDepthNonPV = 16;
constexpr Depth IidDepthPV = 10;
constexpr Value IidMargin = 256;

// Singular extension.
constexpr Depth SingularDepthNonPV = 16;
constexpr Depth SingularDepthPV = 12;
constexpr Value SingularMargin = 32;

// Quiescence search.
constexpr Value QsFutilityMargin = 128;
constexpr Value QsCheckMargin = 49;
constexpr Value QsMaterialFloor = 1270;

// Root search.
constexpr Value EasyMoveMargin = 512;

// Limits.
constexpr int MaxPly = 99;
constexpr int FrameCount = 102;

// Futility margins this large never prune.
constexpr Value NoFutilityMargin = 2 * InfiniteValue;

// Parameters read from the options at the start of every search; constant
// while it runs. Extension pairs are indexed by NodeKind, in half-plies.
struct SearchParams {
    Depth check_extension[2] = {1, 2};
    Depth single_evasion_extension[2] = {2, 2};
    Depth pawn_push_to_7th_extension[2] = {1, 1};
    Depth passed_pawn_extension[2] = {0, 1};
    Depth pawn_endgame_extension[2] = {2, 2};
    Depth mate_threat_extension[2] = {2, 2};
    bool use_smooth_scaling = false;
    double linear_factor = 0.18;
    double constant_factor = 3.10;
    double log_factor = 0.20;
    int multi_pv = 1;
    bool use_tablebases = true;
    bool probe_only_at_root = false;
    // Syzygy: the most pieces probed (0 without tables), the least depth in
    // plies for a probe of that many, and the fifty-move rule.
    int syzygy_pieces = 0;
    int syzygy_probe_depth = 1;
    bool syzygy_50_move_rule = true;
    // Win/draw/loss figures on every scored info line.
    bool show_wdl = false;
};

namespace detail {
extern SearchParams the_search_params;
}

// Written by the main thread before the helpers are woken; read-only during a search.
inline const SearchParams& search_params() { return detail::the_search_params; }
void read_search_params();
void set_search_params(const SearchParams& params);

void build_search_tables();

extern int8_t ReductionTable[2][64][64];
extern int32_t FutilityMarginTable[16][64];
extern int32_t FutilityMoveCountTable[32];

inline Depth reduction(NodeKind kind, Depth depth, int move_number) {
    const int row = depth / 2 < 63 ? depth / 2 : 63;
    const int column = move_number < 63 ? move_number : 63;
    return ReductionTable[kind][row][column];
}

inline Value futility_margin(Depth depth, int move_number) {
    if (depth >= 14) return NoFutilityMargin;
    return FutilityMarginTable[depth > 1 ? depth : 1][move_number < 63 ? move_number : 63];
}

inline int move_count_limit(Depth depth) { return depth < 32 ? FutilityMoveCountTable[depth] : 512; }

struct Extension {
    Depth depth;
    bool dangerous;
};

// The extension of a move about to be made, at most one ply, and whether the
// move is too dangerous to prune or reduce.
Extension move_extension(const Board& board, Move move, NodeKind kind, bool gives_check, bool single_evasion,
                         bool mate_threat, bool capture_or_promotion);

// Whether a table slot settles the node without a search.
bool table_cutoff_allowed(const TransEntry& slot, Depth required_depth, Value alpha, Value beta, int ply,
                          NodeKind kind);

// The static evaluation sharpened by a table bound that lies on the right side of it.
Value refined_value(const TransEntry* slot, Value static_eval, int ply);

// After a failed null move: is the opponent's threat a consequence of the move
// that led here? Both moves belong to the side not to move.
bool threat_follows_move(const Board& board, Move previous, Move threat);

// Does a candidate move of the side to move answer the opponent's threat?
bool move_meets_threat(const Board& board, Move move, Move threat);

}  // namespace zelvatra
