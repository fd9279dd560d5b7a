// Search log: the exact field formats, the wrapped SAN variation and the
// whole file written by one search's open, lines and close.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "board/notation.h"
#include "board/position.h"
#include "options/options.h"
#include "search/searchlog.h"
#include "tests/test_system.h"

namespace zelvatra {
namespace {

// Compares the search log's text character by character, from single fields up to finished files.
// The formatting functions return strings, so their tests need only a board and a move list;
// moves_of builds that list, ended by NoMove because callers pass it on as a bare pointer. The
// file tests instead run log_open, write_log_line and log_close in that order and read the result
// back. They share the global "Search Log Filename" option, which their fixture redirects and then
// restores.
const char* const StartFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// Each text is read in the position left by the moves before it, so the moves are played out on a
// copy and the caller's board stays at the start of the variation.
std::vector<Move> moves_of(const Board& board, const std::vector<std::string>& texts) {
    Board copy;
    copy.copy_for_thread(board, 0);
    // Sized once up front, so no record changes its address while later moves are made.
    std::vector<UndoRecord> records(texts.size());
    std::vector<Move> pv;
    for (size_t i = 0; i < texts.size(); ++i) {
        Move m = texts[i] == "0000" ? NullMove : coordinate_to_move(copy, texts[i]);
        if (m == NullMove)
            copy.make_null_move(records[i]);
        else
            copy.make_move(m, records[i]);
        pv.push_back(m);
    }
    pv.push_back(NoMove);
    return pv;
}

// Binary mode keeps line ends as they were written. A file that cannot be opened reads as an empty
// string.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(SearchLog, ScoreText) {
    // Mate scores count plies down from 30000 and print as full moves rounded up: 29995 is 5
    // plies, so #3. 29800 is the last mate score; 29799 is already an ordinary one. Those are
    // divided by 198 per pawn: 99 / 198 = 0.50.
    const std::pair<Value, const char*> cases[] = {
        {29995, "#3"},   {29999, "#1"},  {29800, "#100"}, {-29996, "-#2"}, {-29800, "-#100"},
        {0, "+0.00"},    {99, "+0.50"},  {-198, "-1.00"}, {198, "+1.00"},  {-1, "-0.01"},
        {29799, "+150.50"}, {-99, "-0.50"},
    };
    for (const auto& [score, text] : cases)
        EXPECT_EQ(log_score_text(score), text) << score;
}

TEST(SearchLog, TimeText) {
    // Part seconds are cut off, not rounded: 83500 ms is 01:23. The hours field appears only from
    // one hour on, without a leading zero.
    const std::pair<int64_t, const char*> cases[] = {
        {0, "00:00"}, {5000, "00:05"}, {83500, "01:23"}, {3599999, "59:59"}, {3723000, "1:02:03"},
        {36000000, "10:00:00"},
    };
    for (const auto& [ms, text] : cases)
        EXPECT_EQ(log_time_text(ms), text) << ms;
}

TEST(SearchLog, NodesText) {
    // The field stays nine characters wide, trailing blank included. Thousands begin at 1000000
    // and millions at 1000000000, both cut off: 1234567 gives 1234K.
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "       0 "},        {999999, "  999999 "},   {1000000, "   1000K "},
        {1234567, "   1234K "},   {999999999, " 999999K "}, {1000000000, "   1000M "},
        {123456789012ULL, " 123456M "},
    };
    for (const auto& [nodes, text] : cases)
        EXPECT_EQ(log_nodes_text(nodes), text) << nodes;
}

TEST(SearchLog, LineFields) {
    Board board(StartFen, false, 0);
    board.nodes = 12345;
    std::vector<Move> pv = moves_of(board, {"e2e4", "e7e5", "g1f3"});
    EXPECT_EQ(log_line(board, 5000, 7, 99, LogBound::Lower, pv.data()), " 7  >  +0.50   00:05    12345 e4 e5 Nf3 ");
    board.nodes = 1234567;
    EXPECT_EQ(log_line(board, 3723000, 12, -29996, LogBound::Upper, pv.data()),
              "12  <    -#2 1:02:03    1234K e4 e5 Nf3 ");
    EXPECT_EQ(log_line(board, 0, 1, 0, LogBound::Exact, pv.data()), " 1     +0.00   00:00    1234K e4 e5 Nf3 ");
    // The variation always starts in column 30.
    EXPECT_EQ(log_line(board, 0, 1, 0, LogBound::Exact, pv.data()).find("e4"), 30u);
}

TEST(SearchLog, VariationWrapsAtEightyColumns) {
    Board board(StartFen, false, 0);
    // Twelve knight moves of four characters fill 48 of the 50 columns; the
    // thirteenth starts the continuation line.
    std::vector<std::string> texts;
    for (int i = 0; i < 4; ++i)
        for (const char* m : {"g1f3", "g8f6", "f3g1", "f6g8"})
            texts.push_back(m);
    std::vector<Move> pv = moves_of(board, texts);
    const std::string indent(30, ' ');
    EXPECT_EQ(san_line(board, pv.data(), 30),
              "Nf3 Nf6 Ng1 Ng8 Nf3 Nf6 Ng1 Ng8 Nf3 Nf6 Ng1 Ng8 \n" + indent + "Nf3 Nf6 Ng1 Ng8 ");
    // The budget counts a move's trailing blank: exactly 50 still fits.
    std::vector<Move> fits = moves_of(board, {"g1f3", "g8f6", "f3g1", "f6g8", "g1f3", "g8f6", "f3g1", "f6g8",
                                              "g1f3", "g8f6", "e2e4", "e7e5", "b1c3"});
    // Ten knight moves take 40 columns, e4 and e5 three each and Nc3 four: 50 in all.
    EXPECT_EQ(san_line(board, fits.data(), 30), "Nf3 Nf6 Ng1 Ng8 Nf3 Nf6 Ng1 Ng8 Nf3 Nf6 e4 e5 Nc3 ");
    std::vector<Move> over = moves_of(board, {"g1f3", "g8f6", "f3g1", "f6g8", "g1f3", "g8f6", "f3g1", "f6g8",
                                              "g1f3", "g8f6", "e2e4", "e7e5", "b1c3", "b8c6"});
    EXPECT_EQ(san_line(board, over.data(), 30),
              "Nf3 Nf6 Ng1 Ng8 Nf3 Nf6 Ng1 Ng8 Nf3 Nf6 e4 e5 Nc3 \n" + indent + "Nc6 ");
    // A null move is written and passes the turn.
    std::vector<Move> null_pv = moves_of(board, {"e2e4", "0000", "d2d4"});
    EXPECT_EQ(san_line(board, null_pv.data(), 30), "e4 (null) d4 ");
    // Writing a variation must leave the board as it was, since the search goes on from it.
    EXPECT_EQ(board.to_fen(), Board(StartFen, false, 0).to_fen());
}

TEST(SearchLog, VariationStopsAtAMoveNotInThePosition) {
    Board board(StartFen, false, 0);
    // Both moves are read in the starting position, which moves_of would not do. After the first
    // one e2 is empty, so the second cannot be played.
    Move pv[] = {coordinate_to_move(board, "e2e4"), coordinate_to_move(board, "e2e4"), NoMove};
    EXPECT_EQ(san_line(board, pv, 30), "e4 ");
}

// Gives each test its own log file, named by process id so that parallel test processes do not
// collide.
class SearchLogFile : public ::testing::Test {
protected:
    SearchLogFile() : path("searchlog_test_" + std::to_string(testing_support::process_id()) + ".txt") {
        saved = option_text("Search Log Filename");
        // A second log_open adds to the file, so leftovers from an earlier run would spoil the
        // comparison.
        std::remove(path.c_str());
        assign_option("Search Log Filename", path);
    }
    ~SearchLogFile() override {
        assign_option("Search Log Filename", saved);
        std::remove(path.c_str());
    }
    std::string path, saved;
};

TEST_F(SearchLogFile, OneSearchWritesHeaderLinesAndFooter) {
    Board board("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1", false, 0);
    log_open(board, 60000, 1000, 40, false, true);
    board.nodes = 500;
    std::vector<Move> pv = moves_of(board, {"e7e5", "g1f3"});
    write_log_line(board, 10, 2, -40, LogBound::Exact, pv.data());
    board.nodes = 20000;
    // 20000 nodes in 2000 ms make 10000 per second. The ponder move is a reply to the best move,
    // so its text depends on the position after e5.
    log_close(board, pv[0], pv[1], 2000);
    log_open(board, 0, 0, 0, true, false);
    // Zero elapsed time must give 0 nodes per second rather than a division by zero, and absent
    // moves print as (none).
    log_close(board, NoMove, NoMove, 0);

    const std::string fen = board.to_fen();
    EXPECT_EQ(read_file(path),
              "Searching: " + fen + "\ninfinite: 0 ponder: 1 time: 60000 increment: 1000 moves to go: 40\n" +
                  " 2     -0.20   00:00      500 e5 Nf3 \n"
                  "\nNodes: 20000\nNodes/second: 10000\nBest move: e5\nPonder move: Nf3\n"
                  "Searching: " + fen + "\ninfinite: 1 ponder: 0 time: 0 increment: 0 moves to go: 0\n"
                  "\nNodes: 20000\nNodes/second: 0\nBest move: (none)\nPonder move: (none)\n");
}

TEST_F(SearchLogFile, UnopenableFileWritesNothing) {
    // Opening a file does not create its directory, so log_open fails here and the calls after it
    // must cope with having no file.
    assign_option("Search Log Filename", "no_such_directory/log.txt");
    Board board(StartFen, false, 0);
    std::vector<Move> pv = moves_of(board, {"e2e4"});
    log_open(board, 0, 0, 0, false, false);
    write_log_line(board, 0, 1, 0, LogBound::Exact, pv.data());
    log_close(board, pv[0], NoMove, 0);
    std::ifstream missing("no_such_directory/log.txt");
    EXPECT_FALSE(missing.is_open());
    // Lines outside an open log go nowhere either.
    write_log_line(board, 0, 1, 0, LogBound::Exact, pv.data());
}

}  // namespace
}  // namespace zelvatra
