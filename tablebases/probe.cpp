/*
 * Translates a board into the library's arguments, runs one probe through the active component and
 * turns the white or black result into a score for the side to move. Positions that cannot be
 * answered are refused before the call. The piece lists and results live on the caller's stack, so
 * concurrent probes do not share them.
 */
#include "tablebases/probe.h"

#include "board/position.h"
#include "tablebases/gtb.h"
#include "tablebases/tablebases.h"

namespace zelvatra {

namespace {

// Up to 16 pieces of one colour and the end marker.
struct PieceLists {
    unsigned squares[17];
    unsigned char types[17];
};

// Squares and piece types are passed on as the engine numbers them, so both numberings must agree
// with the library's.
void fill_lists(const Board& board, Color c, PieceLists& lists) {
    int n = 0;
    for (Bitboard b = board.by_color[c]; b;) {
        const Square s = pop_lsb(b);
        lists.squares[n] = unsigned(s);
        lists.types[n++] = static_cast<unsigned char>(type_of(board.piece_on(s)));
    }
    lists.squares[n] = GtbNoSquare;
    lists.types[n] = 0;
}

// Maps each right by itself, since the two codings need not match: WhiteShort with BlackLong gives
// 8 | 1 = 9.
unsigned library_castles(CastleRights rights) {
    return (rights & WhiteShort ? GtbWhiteShort : 0) | (rights & WhiteLong ? GtbWhiteLong : 0) |
           (rights & BlackShort ? GtbBlackShort : 0) | (rights & BlackLong ? GtbBlackLong : 0);
}

}  // namespace

Value probe_tablebases(Board& board, int ply, bool hard, bool exact) {
    if (!tablebases_started() || !tablebase_present(board)) return NoneValue;

    PieceLists white, black;
    fill_lists(board, White, white);
    fill_lists(board, Black, black);
    const unsigned side = unsigned(board.side());
    const unsigned ep_square = unsigned(board.ep_square());

    // The library knows only the standard castling moves.
    const CastleRights rights = board.castle_rights();
    // Without castling rights a Chess960 position is like any other and is still probed.
    if (rights != 0 && tablebases_chess960()) return NoneValue;
    const unsigned castles = library_castles(rights);

    const GtbComponent& gtb = gtb_component();
    // If a probe reports success but leaves the code unset, GtbUnknown leads to NoneValue below.
    unsigned result = GtbUnknown, plies = 0;
    bool found;
    if (exact)
        found = (hard ? gtb.gtb_probe_dtm_hard : gtb.gtb_probe_dtm_soft)(
            side, ep_square, castles, white.squares, black.squares, white.types, black.types, &result, &plies);
    else
        found = (hard ? gtb.gtb_probe_wdl_hard : gtb.gtb_probe_wdl_soft)(
            side, ep_square, castles, white.squares, black.squares, white.types, black.types, &result);
    if (!found) return NoneValue;
    ++board.tb_hits;

    if (result == GtbDraw) return DrawValue;
    if (result != GtbWhiteMates && result != GtbBlackMates) return NoneValue;
    // True when winner and mover agree: with Black mating and Black to move both comparisons are
    // false, hence equal.
    const bool we_mate = (result == GtbWhiteMates) == (board.side() == White);
    // A mate 5 plies away found at ply 3 scores MateValue - 8, so nearer mates rank higher; the
    // loser gets the negation.
    const Value win = exact ? MateValue - Value(plies) - ply : KnownWinValue;
    return we_mate ? win : -win;
}

}  // namespace zelvatra
