/*
 * Turns search results into text and appends them to one shared stream. A search calls log_open,
 * then write_log_line for each update, then log_close; the last two write nothing unless the
 * stream is open. log_line joins fixed-width fields from the small text helpers and ends with
 * san_line. Moves are played only on private copies of the board, so the caller's position stays
 * as it was.
 */
#include "search/searchlog.h"

#include <cstdio>
#include <fstream>
#include <vector>

#include "board/notation.h"
#include "board/position.h"
#include "options/options.h"

namespace zelvatra {

namespace {

// The log's stream lives for the whole process and is open only during a
// search that logs.
std::ofstream LogFile;

constexpr int LineWidth = 80;
// Equals the width of the fields log_line puts first: 2 + 2 + 1 + 7 + 8 + 1 + 9 = 30. Change a
// field width there and this must follow, or wrapped lines no longer align.
constexpr int VariationColumn = 30;

std::string right_aligned(const std::string& text, size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string two_digits(int64_t n) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%02lld", static_cast<long long>(n));
    return buf;
}

// Below one millisecond the speed is reported as 0, which avoids dividing by zero; 50000 nodes in
// 250 ms give 200000.
uint64_t nodes_per_second(uint64_t nodes, int64_t elapsed_ms) {
    return elapsed_ms < 1 ? 0 : nodes * 1000 / uint64_t(elapsed_ms);
}

}  // namespace

std::string log_score_text(Value score) {
    // Mate scores turn plies into moves: 29997 gives (30001 - 29997) / 2 = 2, so "#2", and -29998
    // gives "-#1".
    if (score >= 29800)
        return "#" + std::to_string((30001 - score) / 2);
    if (score <= -29800)
        return "-#" + std::to_string((score + 30000) / 2);
    // Pawns in single precision, as a value of 198 is one pawn.
    float pawns = float(score) * 0.005050505f;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", double(pawns));
    return (score >= 0 ? "+" : "") + std::string(buf);
}

// Fractions of a second are dropped and hours appear only when nonzero: 3723000 ms gives
// "1:02:03", 123000 ms gives "02:03".
std::string log_time_text(int64_t ms) {
    int64_t h = ms / 3600000;
    int64_t m = (ms - h * 3600000) / 60000;
    int64_t s = (ms - h * 3600000 - m * 60000) / 1000;
    std::string text = h > 0 ? std::to_string(h) + ":" : "";
    return text + two_digits(m) + ":" + two_digits(s);
}

std::string log_nodes_text(uint64_t nodes) {
    // Each branch yields nine characters while the number fits, so the variation column holds;
    // 1234567 nodes become "1234K", cut rather than rounded.
    if (nodes < 1000000)
        return right_aligned(std::to_string(nodes), 8) + " ";
    if (nodes < 1000000000)
        return right_aligned(std::to_string(nodes / 1000), 7) + "K ";
    return right_aligned(std::to_string(nodes / 1000000), 7) + "M ";
}

std::string san_line(const Board& board, const Move* pv, int start_column) {
    Board copy;
    copy.copy_for_thread(board, board.thread_id);
    size_t count = 0;
    while (pv[count] != NoMove)
        ++count;
    std::vector<UndoRecord> records(count);

    const int budget = LineWidth - start_column;
    int length = 0;
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        Move m = pv[i];
        // A move that does not belong to the position ends the variation
        // rather than corrupting the copy.
        if (m != NullMove && !copy.contains_move(m))
            break;
        // The SAN is written before the move is made, since it depends on the position the move is
        // played from.
        std::string san = write_san(copy, m);
        length += int(san.size()) + 1;
        // The trailing blank counts too: with a budget of 50 and 47 columns used, a three-letter
        // move makes 51 and starts a new line.
        if (length > budget) {
            text += "\n" + std::string(size_t(start_column), ' ');
            length = int(san.size()) + 1;
        }
        text += san + " ";
        if (m == NullMove)
            copy.make_null_move(records[i]);
        else
            copy.make_move(m, records[i]);
    }
    return text;
}

void log_open(const Board& board, int own_clock_ms, int own_increment_ms, int moves_to_go, bool infinite,
              bool ponder) {
    // Opening a file stream that already has a file open fails, so a log left open is closed
    // first.
    if (LogFile.is_open())
        LogFile.close();
    LogFile.clear();
    // Lines end in a line feed on every system, as on standard output.
    LogFile.open(option_text("Search Log Filename"), std::ios::out | std::ios::app | std::ios::binary);
    LogFile << "Searching: " << board.to_fen() << "\n"
            << "infinite: " << (infinite ? 1 : 0) << " ponder: " << (ponder ? 1 : 0) << " time: " << own_clock_ms
            << " increment: " << own_increment_ms << " moves to go: " << moves_to_go << "\n";
}

std::string log_line(const Board& board, int64_t elapsed_ms, int iteration, Value score, LogBound bound,
                     const Move* pv) {
    std::string line = right_aligned(std::to_string(iteration), 2) + "  ";
    line += bound == LogBound::Lower ? ">" : bound == LogBound::Upper ? "<" : " ";
    line += right_aligned(log_score_text(score), 7);
    line += right_aligned(log_time_text(elapsed_ms), 8) + " ";
    line += log_nodes_text(board.nodes);
    line += san_line(board, pv, VariationColumn);
    return line;
}

void write_log_line(const Board& board, int64_t elapsed_ms, int iteration, Value score, LogBound bound,
                    const Move* pv) {
    if (!LogFile.is_open())
        return;
    LogFile << log_line(board, elapsed_ms, iteration, score, bound, pv) << "\n";
}

void log_close(const Board& board, Move best, Move ponder, int64_t elapsed_ms) {
    if (!LogFile.is_open()) {
        // A failed open leaves the stream's error state set; it is reset here and no footer is
        // written.
        LogFile.clear();
        return;
    }
    Board copy;
    copy.copy_for_thread(board, board.thread_id);
    LogFile << "\nNodes: " << board.nodes << "\nNodes/second: " << nodes_per_second(board.nodes, elapsed_ms)
            << "\nBest move: " << write_san(copy, best);
    UndoRecord record;
    // The ponder move answers the best move, so the copy must advance before the ponder move is
    // checked and written. If it does not fit the resulting position, NoMove takes its place.
    if (best != NoMove && best != NullMove && copy.contains_move(best))
        copy.make_move(best, record);
    bool ponder_fits = ponder == NoMove || ponder == NullMove || copy.contains_move(ponder);
    LogFile << "\nPonder move: " << write_san(copy, ponder_fits ? ponder : NoMove) << "\n";
    LogFile.close();
    LogFile.clear();
}

}  // namespace zelvatra
