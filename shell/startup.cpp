/*
 * Brings up streams, tables, threads and tablebases in one fixed sequence, and takes down the
 * threads and their tables at the end.
 */
#include "shell/startup.h"

#include "board/bitboard.h"
#include "board/position.h"
#include "eval/kpk.h"
#include "eval/thread_tables.h"
#include "options/options.h"
#include "platform/platform.h"
#include "search/params.h"
#include "search/threads.h"
#include "tablebases/tablebases.h"

namespace zelvatra {

void start_up() {
    platform::ignore_broken_pipe();
    platform::set_up_streams();
    build_bitboard_tables();
    build_option_table();
    init_zobrist();
    init_piece_square();
    ensure_thread_tables(1);
    build_kpk_bitbase();
    build_search_tables();
    start_threads();
    configure_tablebases();
}

void shut_down() {
    // Stopped first, so that no thread is running when its tables are released.
    stop_threads();
    release_thread_tables();
}

}  // namespace zelvatra
