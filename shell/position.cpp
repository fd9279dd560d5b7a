#include "shell/position.h"

#include <string>

#include "board/notation.h"
#include "board/position.h"
#include "options/options.h"
#include "shell/uci.h"

namespace zelvatra {

void run_position(Board& board, std::istream& tokens) {
    std::string token;
    if (!(tokens >> token))
        return;

    if (token == "startpos") {
        board.set_from_fen(StartFen, false);
        if (!(tokens >> token))
            return;
    } else if (token == "fen") {
        std::string fen;
        while (tokens >> token && token != "moves")
            fen += token + " ";
        // A rejected FEN leaves the previous position; its moves are not
        // played on that.
        if (!board.set_from_fen(fen, option_bool("UCI_Chess960")))
            return;
    } else {
        return;
    }

    if (token != "moves")
        return;

    // One working record serves every move; the board takes its content over
    // at the end so it never refers to this frame afterwards.
    UndoRecord record;
    while (tokens >> token) {
        // make_move assumes a legal move: the first token that is not one
        // ends the list.
        const Move m = coordinate_to_move(board, token);
        if (m == NoMove || !board.contains_move(m))
            break;
        board.make_move(m, record);
        // Repetitions cannot reach back across an irreversible move.
        if (board.rule50() == 0)
            board.clear_game_ply();
        board.count_setup_ply();
    }
    board.absorb_state();
}

}  // namespace zelvatra
