#include "shell/go.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <string>

#include "board/notation.h"
#include "board/position.h"
#include "search/root.h"

namespace zelvatra {

namespace {

// A decimal integer with an optional sign from the start of the next token,
// saturated to 32 bits. Characters after the digits stay for the next token.
// False, with nothing stored, when the next token does not start with one.
bool read_number(std::istream& tokens, int32_t& field) {
    tokens >> std::ws;
    int sign = 1;
    const int first = tokens.peek();
    if (first == '+' || first == '-') {
        sign = first == '-' ? -1 : 1;
        tokens.get();
    }
    if (!std::isdigit(tokens.peek()))
        return false;
    int64_t magnitude = 0;
    const int64_t cap = int64_t(std::numeric_limits<int32_t>::max()) + 1;
    while (std::isdigit(tokens.peek())) {
        magnitude = std::min(cap, magnitude * 10 + (tokens.get() - '0'));
    }
    const int64_t value = sign * magnitude;
    field = int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                        std::numeric_limits<int32_t>::max()));
    return true;
}

// Where each number-taking token stores its value.
int32_t* number_field(SearchLimits& limits, const std::string& token) {
    if (token == "wtime") return &limits.clock_ms[White];
    if (token == "btime") return &limits.clock_ms[Black];
    if (token == "winc") return &limits.increment_ms[White];
    if (token == "binc") return &limits.increment_ms[Black];
    if (token == "movestogo") return &limits.moves_to_go;
    if (token == "depth") return &limits.depth_limit;
    if (token == "nodes") return &limits.node_limit;
    if (token == "movetime") return &limits.move_time;
    if (token == "mate") return &limits.mate;
    return nullptr;
}

// The rest of the line is the move list. The first token that is no legal
// move ends it, so a list of nothing but junk restricts nothing; the tokens
// after it are still part of the list and read no further. Moves past the
// list's room are dropped.
void read_search_moves(const Board& board, std::istream& tokens, SearchLimits& limits) {
    int count = 0;
    bool ended = false;
    std::string token;
    while (tokens >> token) {
        if (ended)
            continue;
        const Move m = coordinate_to_move(board, token);
        ended = m == NoMove || !board.contains_move(m);
        if (!ended && count < MaxSearchMoves)
            limits.search_moves[count++] = m;
    }
    limits.search_moves[count] = NoMove;
}

}  // namespace

SearchLimits parse_go(const Board& board, std::istream& tokens) {
    SearchLimits limits;
    std::string token;
    while (tokens >> token) {
        if (token == "infinite")
            limits.infinite = true;
        else if (token == "ponder")
            limits.ponder = true;
        else if (token == "searchmoves")
            read_search_moves(board, tokens, limits);
        else if (int32_t* field = number_field(limits, token)) {
            // A malformed number ends the line: search with what came before.
            if (!read_number(tokens, *field))
                break;
        }
    }
    return limits;
}

bool run_go(Board& board, std::istream& tokens) {
    return run_search(board, parse_go(board, tokens));
}

}  // namespace zelvatra
