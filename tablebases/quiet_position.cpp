/*
 * Draws whole placements at random and keeps the first that passes the quiet test, giving up after
 * 1000.
 */
#include "tablebases/quiet_position.h"

#include "board/bitboard.h"

namespace zelvatra {

bool quiet_squares(const Piece* pieces, int count, Color us, std::mt19937& random, Piece (&squares)[64]) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
        for (Piece& p : squares) p = 0;
        Bitboard occupied = 0;
        for (int i = 0; i < count; ++i) {
            const Color c = color_of(pieces[i]);
            // White pawns may take squares 8 to 47, black ones 16 to 55, so none can promote at
            // once.
            Square s;
            do s = Square(random() % 64);
            while (squares[s] ||
                   (type_of(pieces[i]) == Pawn && (c == White ? s < 8 || s >= 48 : s < 16 || s >= 56)));
            squares[s] = pieces[i];
            occupied |= Bitboard(1) << s;
        }
        Bitboard attacks[2] = {0, 0}, by_color[2] = {0, 0}, kings = 0;
        // Attacks wait until all pieces stand, since sliders need the full occupancy.
        for (Square s = 0; s < 64; ++s) {
            if (!squares[s]) continue;
            by_color[color_of(squares[s])] |= Bitboard(1) << s;
            attacks[color_of(squares[s])] |= piece_attacks(squares[s], s, occupied);
            if (type_of(squares[s]) == King) kings |= Bitboard(1) << s;
        }
        // Both colours' attacks count against both kings, so one guarded by its own piece fails
        // too.
        if (!((attacks[White] | attacks[Black]) & kings) && !(attacks[us] & by_color[us ^ 1])) return true;
    }
    return false;
}

}  // namespace zelvatra
