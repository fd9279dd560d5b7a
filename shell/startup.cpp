#include "shell/startup.h"

#include <csignal>
#include <cstdio>

#include "board/bitboard.h"
#include "board/position.h"
#include "eval/kpk.h"
#include "eval/thread_tables.h"
#include "options/options.h"
#include "search/params.h"
#include "search/threads.h"
#include "tablebases/tablebases.h"

namespace zelvatra {

namespace {

// A front end that closes our output must not kill us with a signal: the
// failed write is seen instead, and the engine ends as "quit" does.
void ignore_broken_pipe() {
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

}  // namespace

void start_up() {
    ignore_broken_pipe();
    // Replies must reach the front end at once, and input must not be read
    // ahead of what the search's polling can see.
    std::setvbuf(stdin, nullptr, _IONBF, 0);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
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
    stop_threads();
    release_thread_tables();
}

}  // namespace zelvatra
