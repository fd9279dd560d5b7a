#include "shell/uci.h"

#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "board/position.h"
#include "eval/evaluate.h"
#include "options/options.h"
#include "platform/line_input.h"
#include "search/root.h"
#include "search/shared_table_search.h"
#include "search/strength.h"
#include "search/threads.h"
#include "search/timeman.h"
#include "shell/go.h"
#include "shell/perft.h"
#include "shell/position.h"
#include "tablebases/tablebases.h"

namespace zelvatra {

void run_setoption(std::istream& tokens) {
    std::string token;
    if (!(tokens >> token) || token != "name")
        return;

    std::string sent;
    if (!(tokens >> sent))
        return;
    bool has_value = false;
    while (tokens >> token) {
        if (token == "value") {
            has_value = true;
            break;
        }
        sent += " " + token;
    }

    // Front ends differ in the case they send ("MultiPv").
    const std::string name = find_option_name(sent);
    if (name.empty()) {
        std::cout << "No such option: " << sent << std::endl;
        return;
    }

    // A bare name presses a button or switches a check on; switching on
    // "UseGaviotaTb" or "UCI_Chess960" so must reach the tablebases too.
    if (!has_value) {
        assign_option(name, "true");
        configure_tablebases();
        return;
    }

    // A text option is emptied by no value at all or by "<empty>"; "value"
    // alone leaves any other kind as it was.
    const bool text_option = option_table().at(name).kind == "string";
    std::string value;
    if (!(tokens >> value) && !text_option)
        return;
    while (tokens >> token)
        value += " " + token;
    if (text_option && value == "<empty>")
        value.clear();

    assign_option(name, value);
    configure_tablebases();
}

namespace {

// Each command reads the rest of its line from `args`; `line` is the whole
// line as received.
using CommandHandler = bool (*)(std::istringstream& args, const std::string& line);

bool cmd_quit(std::istringstream&, const std::string&) { return false; }

bool cmd_go(std::istringstream& args, const std::string&) { return run_go(command_board(), args); }

bool cmd_uci(std::istringstream&, const std::string&) {
    std::cout << "id name " << engine_title() << "\nid author " << AuthorName << "\n";
    list_options();
    std::cout << "uciok" << std::endl;
    return true;
}

// A new game also draws the limited levels' moves from a new seed.
bool cmd_ucinewgame(std::istringstream&, const std::string&) {
    command_board().set_from_fen(StartFen, false);
    new_strength_game();
    return true;
}

bool cmd_isready(std::istringstream&, const std::string&) {
    std::cout << "readyok" << std::endl;
    return true;
}

bool cmd_position(std::istringstream& args, const std::string&) {
    run_position(command_board(), args);
    return true;
}

// The table's sizing and clearing are done here, not by the next search,
// whose clock would pay for them.
bool cmd_setoption(std::istringstream& args, const std::string&) {
    run_setoption(args);
    apply_table_options();
    return true;
}

bool cmd_display(std::istringstream&, const std::string&) {
    command_board().print_board(NoMove);
    return true;
}

bool cmd_flip(std::istringstream&, const std::string&) {
    Board& board = command_board();
    Board copy;
    copy.copy_for_thread(board, board.thread_id);
    board.set_flipped(copy);
    return true;
}

// The incremental piece-square sum next to the full evaluation, both in
// internal units; the full value is for the side to move.
bool cmd_eval(std::istringstream&, const std::string&) {
    const Board& board = command_board();
    Value margin;
    const Value value = evaluate(board, margin);
    std::cout << "Incremental mg: " << mg_part(board.psq()) << "\nIncremental eg: " << eg_part(board.psq())
              << "\nFull eval: " << value << std::endl;
    return true;
}

bool cmd_key(std::istringstream&, const std::string&) {
    const Board& board = command_board();
    std::cout << std::hex << "key: " << board.key() << "\nmaterial key: " << board.material_key()
              << "\npawn key: " << board.pawn_key() << std::dec << std::endl;
    return true;
}

bool cmd_perft(std::istringstream& args, const std::string&) { return run_perft(command_board(), args); }

// Outside a search there is nothing to stop.
bool cmd_stop(std::istringstream&, const std::string&) { return true; }

// "debug on" adds each thread's idle share before "bestmove". "debug seed N"
// makes the limited levels draw from seed N in every game, for tests, and
// "debug seed off" draws a fresh seed per game again. Anything else after
// "debug" is ignored.
bool cmd_debug(std::istringstream& args, const std::string&) {
    std::string word;
    args >> word;
    if (word == "on" || word == "off") set_idle_stats(word == "on");
    if (word != "seed" || !(args >> word)) return true;
    if (word == "off") {
        free_strength_seed();
        return true;
    }
    try {
        size_t used = 0;
        const uint64_t seed = std::stoull(word, &used);
        if (used == word.size() && word[0] != '-') fix_strength_seed(seed);
    } catch (const std::exception&) {
        // Not a number: nothing changes.
    }
    return true;
}

// No registration to check.
bool cmd_accept(std::istringstream&, const std::string&) { return true; }

// The shared-table helpers of the last search may still be on their way
// out after its "bestmove"; a command that changes what they read (the
// tables, the options, the process itself) waits until they are idle. "go"
// waits in the search's start, on the new search's clock.
struct Command {
    const char* word;
    CommandHandler handler;
    bool waits_for_helpers;
};

const Command Commands[] = {
    {"quit", cmd_quit, true},
    {"go", cmd_go, false},
    {"uci", cmd_uci, false},
    {"ucinewgame", cmd_ucinewgame, true},
    {"isready", cmd_isready, false},
    {"position", cmd_position, false},
    {"setoption", cmd_setoption, true},
    {"d", cmd_display, false},
    {"flip", cmd_flip, false},
    {"eval", cmd_eval, true},
    {"key", cmd_key, false},
    {"perft", cmd_perft, false},
    {"stop", cmd_stop, false},
    {"debug", cmd_debug, true},
    {"register", cmd_accept, false},
};

}  // namespace

std::string engine_title() {
    return std::string(ProductName) + " " + ProductVersion + WordSizeSuffix;
}

Board& command_board() {
    static Board board(StartFen, false, 0);
    return board;
}

bool handle_command(const std::string& line) {
    std::istringstream args(line);
    std::string word;
    if (!(args >> word))
        return true;

    for (const Command& command : Commands)
        if (word == command.word) {
            if (command.waits_for_helpers) wait_for_root_helpers();
            return command.handler(args, line);
        }

    std::cout << "Unknown command: " << line << std::endl;
    return true;
}

void run_command_loop() {
    std::cout << engine_title() << " by " << AuthorName << std::endl;
    // The default table, its pages backed (a few milliseconds) while the
    // front end is still sending its first lines: the first search's clock
    // must not pay for it.
    apply_table_options();

    std::string line;
    bool running = true;
    while (running) {
        // Lines a search read without acting on them come first, in order.
        // The end of input counts as "quit"; a last line without a line
        // feed is still read and executed first.
        if (!next_deferred_line(line) && !read_input_line(line))
            line = "quit";
        running = handle_command(line);
        // Nobody reads our replies any more: end as "quit" does.
        if (output_failed())
            running = false;
    }
}

}  // namespace zelvatra
