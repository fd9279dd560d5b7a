/*
 * Decides whether the position is drawn by material, by the move counter or by repetition.
 */
#include "board/position.h"

namespace zelvatra {

bool Board::is_drawn() const {
    const UndoRecord& st = *state;
    // Bare kings or a single minor piece cannot mate.
    if (!by_type[Pawn] && st.non_pawn_material[White] + st.non_pawn_material[Black] <= PieceValueMg[Bishop])
        return true;
    // At exactly 100 plies a checkmate on the board still takes precedence over the draw.
    if (st.rule50 > 99 && (st.rule50 > 100 || !is_checkmate()))
        return true;
    int n = st.rule50;
    if (st.game_ply < n)
        n = st.game_ply;
    if (st.plies_from_null < n)
        n = st.plies_from_null;
    // Only even distances have the same side to move, and one earlier occurrence is enough.
    for (int i = 4; i <= n; i += 2)
        if (key_history[(st.game_ply - i) & (KeyHistorySize - 1)] == st.key)
            return true;
    return false;
}

}  // namespace zelvatra
