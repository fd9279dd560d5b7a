#include "shell/startup.h"

#include "board/bitboard.h"
#include "board/position.h"
#include "search/params.h"

namespace zelvatra {

void start_up() {
    build_bitboard_tables();
    init_zobrist();
    init_piece_square();
    build_search_tables();
}

void shut_down() {}

}  // namespace zelvatra
