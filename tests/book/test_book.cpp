// The opening book against small book files written here: PolyGlot keys,
// the binary search, best and weighted choice, move decoding and the cases
// where the book must give nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "board/notation.h"
#include "board/position.h"
#include "book/book.h"
#include "tests/test_system.h"

namespace zelvatra {
namespace {

const char* const StartFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
constexpr HashKey StartKey = 0x463B96181691FC9CULL;

// A board that plays coordinate moves from a FEN, keeping its records.
struct Game {
    Board board;
    std::vector<UndoRecord> records;

    explicit Game(const std::string& fen) : board(fen, false, 0), records(64) {}
    Game& play(const std::string& text) {
        Move m = coordinate_to_move(board, text);
        EXPECT_TRUE(board.contains_move(m)) << text;
        board.make_move(m, records[board.game_ply() % records.size()]);
        return *this;
    }
};

// PolyGlot move word: destination file and rank, origin file and rank, promotion.
uint16_t book_move(const char* text, int promotion = 0) {
    int to = (text[2] - 'a') | ((text[3] - '1') << 3);
    int from = (text[0] - 'a') | ((text[1] - '1') << 3);
    return uint16_t(to | (from << 6) | (promotion << 12));
}

struct Entry {
    uint64_t key;
    uint16_t move;
    uint16_t weight;
};

void put_big_endian(std::string& out, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out += char((value >> (8 * i)) & 0xFF);
}

// A book file in the test's own directory, removed afterwards.
class BookFile {
public:
    explicit BookFile(const std::vector<Entry>& entries, const std::string& tail = "") {
        path_ = "book_test_" + std::to_string(testing_support::process_id()) + "_" + std::to_string(counter_++) + ".bin";
        rewrite(entries, tail);
    }
    ~BookFile() { std::remove(path_.c_str()); }
    const std::string& path() const { return path_; }

    // Overwrites the file in place, as a book tool would.
    void rewrite(const std::vector<Entry>& entries, const std::string& tail = "") const {
        std::string data;
        for (const Entry& e : entries) {
            put_big_endian(data, e.key, 8);
            put_big_endian(data, e.move, 2);
            put_big_endian(data, e.weight, 2);
            put_big_endian(data, 0, 4);
        }
        data += tail;
        std::ofstream(path_, std::ios::binary | std::ios::trunc) << data;
    }

private:
    std::string path_;
    static inline int counter_ = 0;
};

std::string probe_text(Book& book, const Board& board, bool best) {
    return move_to_coordinate(book.probe(board, best), false);
}

TEST(PolyglotKey, PublishedPositions) {
    struct Case {
        std::vector<std::string> moves;
        HashKey key;
    };
    const Case cases[] = {
        {{}, StartKey},
        {{"e2e4"}, 0x823C9B50FD114196ULL},
        {{"e2e4", "d7d5"}, 0x0756B94461C50FB0ULL},
        {{"e2e4", "d7d5", "e4e5"}, 0x662FAFB965DB29D4ULL},
        // The en-passant file counts: the pawn on e5 can take on f6.
        {{"e2e4", "d7d5", "e4e5", "f7f5"}, 0x22A48B5A8E47FF78ULL},
        {{"e2e4", "d7d5", "e4e5", "f7f5", "e1e2"}, 0x652A607CA3F242C1ULL},
        {{"e2e4", "d7d5", "e4e5", "f7f5", "e1e2", "e8f7"}, 0x00FDD303C946BDD9ULL},
        {{"a2a4", "b7b5", "h2h4", "b5b4", "c2c4"}, 0x3C8123EA7B067637ULL},
        {{"a2a4", "b7b5", "h2h4", "b5b4", "c2c4", "b4c3", "a1a3"}, 0x5C3F9B829B279560ULL},
    };
    for (const Case& c : cases) {
        Game game(StartFen);
        for (const std::string& m : c.moves)
            game.play(m);
        EXPECT_EQ(polyglot_key(game.board), c.key) << c.moves.size() << " moves";
    }
}

TEST(PolyglotKey, SameFromFenAndFromMoves) {
    // After 1.e4 no black pawn can take on e3, so the FEN's "e3" adds nothing.
    Game played(StartFen);
    played.play("e2e4");
    Board with_ep("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1", false, 0);
    Board without("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1", false, 0);
    EXPECT_EQ(polyglot_key(played.board), polyglot_key(with_ep));
    EXPECT_EQ(polyglot_key(with_ep), polyglot_key(without));
    Board no_rights("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - - 0 1", false, 0);
    EXPECT_NE(polyglot_key(no_rights), StartKey);
}

class BookTest : public ::testing::Test {
protected:
    BookTest() : start(StartFen, false, 0), after_e4(StartFen) { after_e4.play("e2e4"); }

    // Entries for the start position and for the position after 1.e4, with
    // unrelated keys around them, sorted by key.
    std::vector<Entry> opening_entries(uint16_t w_e4, uint16_t w_d4, uint16_t w_c5, uint16_t w_e5) const {
        HashKey e4_key = polyglot_key(after_e4.board);
        std::vector<Entry> entries = {
            {StartKey, book_move("e2e4"), w_e4},
            {StartKey, book_move("d2d4"), w_d4},
            {e4_key, book_move("c7c5"), w_c5},
            {e4_key, book_move("e7e5"), w_e5},
            {0x0000000000000001ULL, book_move("a2a3"), 5},
            {0xFFFFFFFFFFFFFFFFULL, book_move("h2h3"), 5},
        };
        std::stable_sort(entries.begin(), entries.end(),
                         [](const Entry& a, const Entry& b) { return a.key < b.key; });
        return entries;
    }

    Board start;
    Game after_e4;
};

TEST_F(BookTest, BestMoveIsTheHeaviest) {
    BookFile file(opening_entries(1, 3, 7, 2));
    Book book;
    book.open(file.path());
    EXPECT_EQ(book.open_file_name(), file.path());
    EXPECT_EQ(book.entries(), 6);
    EXPECT_EQ(probe_text(book, start, true), "d2d4");
    EXPECT_EQ(probe_text(book, after_e4.board, true), "c7c5");
}

TEST_F(BookTest, BestMoveTieKeepsTheEarlierEntry) {
    BookFile file(opening_entries(4, 4, 0, 0));
    Book book;
    book.open(file.path());
    EXPECT_EQ(probe_text(book, start, true), "e2e4");
    // Weightless entries are never chosen.
    EXPECT_EQ(book.probe(after_e4.board, true), NoMove);
    EXPECT_EQ(book.probe(after_e4.board, false), NoMove);
}

TEST_F(BookTest, WeightedChoiceFollowsTheWeights) {
    BookFile file(opening_entries(1, 3, 0, 9));
    Book book;
    book.open(file.path());
    book.reseed(0);
    int d4 = 0;
    const int draws = 4000;
    for (int i = 0; i < draws; ++i) {
        std::string m = probe_text(book, start, false);
        ASSERT_TRUE(m == "e2e4" || m == "d2d4") << m;
        d4 += m == "d2d4";
    }
    // Three in four, with a wide margin.
    EXPECT_GT(d4, draws * 70 / 100);
    EXPECT_LT(d4, draws * 80 / 100);
    // A weightless entry after a weighted one is never taken.
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(probe_text(book, after_e4.board, false), "e7e5");
}

TEST_F(BookTest, WeightedChoiceIsFixedBySeed) {
    BookFile file(opening_entries(1, 1, 1, 1));
    Book first, second;
    first.open(file.path());
    second.open(file.path());
    std::string a, b;
    for (int seed : {0, 17}) {
        first.reseed(seed);
        second.reseed(seed);
        for (int i = 0; i < 64; ++i) {
            a += probe_text(first, start, false);
            b += probe_text(second, start, false);
        }
    }
    EXPECT_EQ(a, b);
    EXPECT_NE(a.find("e2e4"), std::string::npos);
    EXPECT_NE(a.find("d2d4"), std::string::npos);
}

TEST_F(BookTest, IllegalOrPromotingChoiceGivesNoMove) {
    // e2e5 is no legal move; the heaviest is chosen, then refused.
    std::vector<Entry> entries = {{StartKey, book_move("e2e5"), 10}, {StartKey, book_move("e2e4"), 1}};
    BookFile file(entries);
    Book book;
    book.open(file.path());
    EXPECT_EQ(book.probe(start, true), NoMove);
    // In random mode the illegal entry, when drawn, is refused too: no
    // fallback to the other move.
    book.reseed(0);
    int refused = 0;
    for (int i = 0; i < 200; ++i) {
        Move m = book.probe(start, false);
        EXPECT_TRUE(m == NoMove || move_to_coordinate(m, false) == "e2e4");
        refused += m == NoMove;
    }
    EXPECT_GT(refused, 150);

    Game promote("8/4P3/8/8/8/8/k7/4K3 w - - 0 1");
    BookFile promoting({{polyglot_key(promote.board), book_move("e7e8", 4), 1}});
    book.open(promoting.path());
    EXPECT_EQ(book.probe(promote.board, true), NoMove);
}

TEST_F(BookTest, CastlingAndEnPassantDecode) {
    Game castle("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
    Game ep(StartFen);
    ep.play("e2e4").play("a7a6").play("e4e5").play("d7d5");
    std::vector<Entry> entries = {
        {polyglot_key(castle.board), book_move("e1h1"), 2},
        {polyglot_key(castle.board), book_move("e1a1"), 1},
        {polyglot_key(ep.board), book_move("e5d6"), 1},
    };
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
    BookFile file(entries);
    Book book;
    book.open(file.path());
    Move short_castle = book.probe(castle.board, true);
    EXPECT_TRUE(is_castling(short_castle));
    EXPECT_EQ(move_to_coordinate(short_castle, false), "e1g1");
    Move take = book.probe(ep.board, true);
    EXPECT_TRUE(is_en_passant(take));
    EXPECT_EQ(move_to_coordinate(take, false), "e5d6");
}

TEST_F(BookTest, PositionNotInTheBook) {
    Game other(StartFen);
    other.play("g1f3");
    BookFile file(opening_entries(1, 1, 1, 1));
    Book book;
    book.open(file.path());
    EXPECT_EQ(book.probe(other.board, true), NoMove);
    EXPECT_EQ(book.probe(other.board, false), NoMove);

    // One entry, with a key below or above the position's.
    for (HashKey key : {HashKey(1), ~HashKey(0), StartKey}) {
        BookFile single({{key, book_move("e2e4"), 1}});
        book.open(single.path());
        EXPECT_EQ(book.probe(start, true) != NoMove, key == StartKey);
    }
}

TEST_F(BookTest, TrailingBytesAreIgnored) {
    BookFile file({{StartKey, book_move("c2c4"), 1}}, std::string(15, '\x7F'));
    Book book;
    book.open(file.path());
    EXPECT_EQ(book.entries(), 1);
    EXPECT_EQ(probe_text(book, start, true), "c2c4");
}

TEST_F(BookTest, MissingFileGivesNoBook) {
    Book book;
    book.open("no_such_book_file.bin");
    EXPECT_EQ(book.open_file_name(), "");
    EXPECT_EQ(book.probe(start, true), NoMove);
    EXPECT_EQ(book.probe(start, false), NoMove);
    // A directory is no book either.
    book.open(".");
    EXPECT_EQ(book.open_file_name(), "");
    EXPECT_EQ(book.probe(start, true), NoMove);
    // An empty file opens but holds nothing.
    BookFile empty({});
    book.open(empty.path());
    EXPECT_EQ(book.open_file_name(), empty.path());
    EXPECT_EQ(book.probe(start, true), NoMove);
}

TEST_F(BookTest, ReopeningSwitchesFiles) {
    BookFile first({{StartKey, book_move("e2e4"), 1}});
    BookFile second({{StartKey, book_move("g1f3"), 1}});
    Book book;
    book.open(first.path());
    EXPECT_EQ(probe_text(book, start, true), "e2e4");
    book.open(second.path());
    EXPECT_EQ(book.open_file_name(), second.path());
    EXPECT_EQ(probe_text(book, start, true), "g1f3");
    book.open("no_such_book_file.bin");
    EXPECT_EQ(book.probe(start, true), NoMove);
}

TEST_F(BookTest, ShortReadGivesNoMove) {
    BookFile file(opening_entries(1, 1, 1, 1));
    Book book;
    book.open(file.path());
    ASSERT_EQ(book.entries(), 6);
    // The file shrinks under the open book: no move, and the process goes on.
    std::filesystem::resize_file(file.path(), 16);
    EXPECT_EQ(book.probe(start, true), NoMove);
    EXPECT_EQ(book.probe(after_e4.board, false), NoMove);
    // Cut inside the entries: the stale count reads past the end and gives
    // no move; reopened, the book uses what is left.
    file.rewrite(opening_entries(1, 5, 1, 1));
    book.open(file.path());
    std::filesystem::resize_file(file.path(), 16 * 2 + 8);
    EXPECT_EQ(book.probe(start, true), NoMove);
    book.refresh(file.path());
    EXPECT_EQ(book.entries(), 2);
    EXPECT_EQ(probe_text(book, start, true), "e2e4");
}

// A book rewritten between two searches is read afresh at the next one:
// shorter, longer, of the same size (only its time tells), emptied, removed
// and created again.
TEST_F(BookTest, RewrittenFileIsReadAfresh) {
    BookFile file(opening_entries(1, 3, 7, 2));
    Book book;
    book.refresh(file.path());
    EXPECT_EQ(probe_text(book, start, true), "d2d4");

    // Each rewrite gets its own modification time, set here so that two
    // rewrites within one tick of the file system's clock still differ.
    auto set_time = [&](int64_t seconds) {
        // C++17 has no conversion between the system and file clocks; their
        // difference now does (the steps are a minute apart).
        using namespace std::chrono;
        const auto since_now = system_clock::time_point(std::chrono::seconds(seconds)) - system_clock::now();
        std::filesystem::last_write_time(file.path(), std::filesystem::file_time_type::clock::now() +
                                                         duration_cast<std::filesystem::file_time_type::duration>(since_now));
    };
    std::vector<Entry> longer;
    for (uint64_t k = 1; k <= 300; ++k)
        longer.push_back({k, book_move("a2a3"), 1});
    longer.push_back({StartKey, book_move("g1f3"), 1});
    longer.push_back({~uint64_t(0), book_move("h2h3"), 1});

    const struct {
        std::vector<Entry> entries;
        int64_t count;
        const char* best;
    } steps[] = {
        {{{StartKey, book_move("c2c4"), 1}}, 1, "c2c4"},
        {longer, 302, "g1f3"},
        {{{StartKey, book_move("b1c3"), 1}}, 1, "b1c3"},
        // Same size as before: only the time tells.
        {{{StartKey, book_move("b2b3"), 1}}, 1, "b2b3"},
        {{}, 0, "(none)"},
    };
    int64_t seconds = 1000000000;
    for (const auto& step : steps) {
        file.rewrite(step.entries);
        set_time(seconds += 60);
        book.refresh(file.path());
        EXPECT_EQ(book.open_file_name(), file.path()) << step.best;
        EXPECT_EQ(book.entries(), step.count) << step.best;
        EXPECT_EQ(probe_text(book, start, true), step.best);
    }

    // Windows removes no file that a program holds open: there a book tool
    // can only rewrite the book.
    if (std::remove(file.path().c_str()) != 0)
        return;
    book.refresh(file.path());
    EXPECT_EQ(book.open_file_name(), "");
    EXPECT_EQ(book.probe(start, true), NoMove);
    file.rewrite({{StartKey, book_move("e2e4"), 1}});
    book.refresh(file.path());
    EXPECT_EQ(probe_text(book, start, true), "e2e4");
}

}  // namespace
}  // namespace zelvatra
