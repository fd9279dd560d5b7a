// The adapter on Debian's Gaviota library and tables (package gaviotatb):
// known values in every compression, castling rights, answers that stay
// the same when many threads probe at once, and directories that must not
// bring the engine down. Skipped where the tables are not installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "board/movegen.h"
#include "board/position.h"
#include "options/options.h"
#include "tablebases/gtb_file.h"
#include "tablebases/probe.h"
#include "tablebases/tablebases.h"
#include "tests/test_system.h"

namespace zelvatra {
namespace {

namespace fs = std::filesystem;

// A prefix, not a folder: the scheme number is appended, so scheme 4 reads
// /usr/share/gaviotatb/gtb4.
const std::string Tables = "/usr/share/gaviotatb/gtb";
// The index is the scheme number, so the order must match the numbers the library is given.
const char* const Compressions[] = {"Uncompressed", "Huffman (cp1)", "LZF (cp2)", "Zlib-9 (cp3)", "LZMA-5-4k (cp4)"};

// The longest mates with the stronger side to move, found by tools/tb_fixtures.
const char* const LongestKqk = "8/8/8/5k2/8/8/1Q6/K7 w - - 0 1";  // mate in 10
const char* const LongestKrk = "8/8/8/8/8/2k5/1R6/K7 w - - 0 1";  // mate in 16

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping returns from SetUp before the library is pointed at the tables, and the test
        // body does not run.
        if (!fs::exists(Tables + "4")) GTEST_SKIP() << "no tables in " << Tables << "4";
        use(Tables + "4", 4);
    }

    void TearDown() override {
        assign_option("GaviotaTbCompression", Compressions[4]);
        // A lone semicolon names no directory, so tests that run later do not find these tables by
        // accident.
        assign_option("GaviotaTbPath", ";");
        configure_tablebases();
    }

    // Both options are set before the one configuration step. Configuring between them would pair
    // the old scheme with the new directory, or the reverse.
    static void use(const std::string& paths, int scheme) {
        assign_option("GaviotaTbCompression", Compressions[scheme]);
        assign_option("GaviotaTbPath", paths);
        configure_tablebases();
    }

    static Value probe(const char* fen, bool hard = true, bool exact = true) {
        Board board(fen, false, 0);
        return probe_tablebases(board, 0, hard, exact);
    }
};

TEST_F(LibraryTest, KnownValuesInEveryCompression) {
    // Mate values count plies. White mating in 16 moves makes 16 moves and Black 15, so 31 plies;
    // mate in 10 gives 19. With Black to move first the 16 white moves take 32 plies, and the sign
    // turns because the value is for the side to move. A side already mated is at distance 0.
    const struct {
        const char* fen;
        Value exact, wdl;
    } cases[] = {
        {LongestKrk, MateValue - 31, KnownWinValue},
        {LongestKqk, MateValue - 19, KnownWinValue},
        {"8/8/8/8/8/2k5/1R6/K7 b - - 0 1", -(MateValue - 32), -KnownWinValue},
        {"k7/8/1K6/8/8/8/8/7R w - - 0 1", MateValue - 1, KnownWinValue},
        {"k6R/8/K7/8/8/8/8/8 b - - 0 1", -MateValue, -KnownWinValue},  // mated
        {"k7/8/K7/P7/8/8/8/8 w - - 0 1", DrawValue, DrawValue},
        {"8/8/8/4k3/8/8/8/KB6 w - - 0 1", DrawValue, DrawValue},
        {"8/8/8/4k3/8/8/1N6/K7 b - - 0 1", DrawValue, DrawValue},
    };
    for (int scheme = 1; scheme <= 4; ++scheme) {
        use(Tables + std::to_string(scheme), scheme);
        for (const auto& c : cases) {
            EXPECT_EQ(probe(c.fen), c.exact) << c.fen << " cp" << scheme;
            // Without the exact flag the distance is dropped: MateValue - 31 becomes
            // KnownWinValue, while a draw reads the same both ways.
            EXPECT_EQ(probe(c.fen, true, false), c.wdl) << c.fen << " cp" << scheme;
            // What a hard probe read is in the cache for a soft one.
            EXPECT_EQ(probe(c.fen, false, true), c.exact) << c.fen << " cp" << scheme;
        }
    }
}

TEST_F(LibraryTest, WinDrawLossProbesKnowNoCastlingRights) {
    const char* const rights = "4k3/8/8/8/8/8/8/R3K3 w Q - 0 1";
    EXPECT_EQ(probe(rights, true, false), NoneValue);
    EXPECT_EQ(probe(rights, false, false), NoneValue);
    // The same pieces without the right give a win, so the missing answers above come from the
    // castling right and not from a missing table.
    EXPECT_EQ(probe("4k3/8/8/8/8/8/8/R3K3 w - - 0 1", true, false), KnownWinValue);
}

// Positions met on random walks without captures from a few starts, by
// default of three pieces.
std::vector<std::string> random_pool(size_t size,
                                     const std::vector<std::string>& starts = {LongestKqk, LongestKrk,
                                                                               "8/8/8/4k3/8/8/3P4/4K3 w - - 0 1",
                                                                               "8/8/8/8/3k4/8/P7/K7 b - - 0 1"}) {
    std::mt19937 random(33);
    std::vector<std::string> pool;
    Board board;
    UndoRecord records[64];
    while (pool.size() < size) {
        board.set_from_fen(starts[pool.size() % starts.size()], false);
        for (int ply = 0; ply < 60; ++ply) {
            ScoredMove moves[MaxMoves];
            const int n = int(generate_legal(board, moves, false) - moves);
            if (n == 0) break;
            const Move m = moves[random() % n].move;
            if (board.is_capture(m)) continue;
            board.make_move(m, records[ply]);
            if (ply % 4 == 3) pool.push_back(board.to_fen());
        }
    }
    return pool;
}

TEST_F(LibraryTest, ManyThreadsGetTheAnswersOfOne) {
    const std::vector<std::string> pool = random_pool(4000);
    // Alternating flavours: different tables and caches are in use at once.
    auto probe_all = [&pool](size_t first, std::vector<Value>& out) {
        // Each call has its own board and its own output vector; the pool is shared but just read,
        // so the threads meet in the tablebase code alone.
        Board board;
        out.assign(pool.size(), NoneValue);
        for (size_t k = 0; k < pool.size(); ++k) {
            // Each thread starts elsewhere and wraps around, yet stores under the pool index, so
            // its answers line up with the expected ones.
            const size_t i = (first + k) % pool.size();
            board.set_from_fen(pool[i], false);
            // The kind of probe depends on the index i, not on the step k, so all threads ask the
            // same question about a position: win, draw or loss for 0, 3, 6 and exact for the
            // others.
            out[i] = probe_tablebases(board, 0, true, i % 3 != 0);
        }
    };
    std::vector<Value> expected;
    probe_all(0, expected);
    // Without this check, probes that find nothing would agree with each other and the comparison
    // below would pass.
    EXPECT_EQ(std::count(expected.begin(), expected.end(), NoneValue), 0);

    constexpr int ThreadCount = 8;
    // Sized in full before the first thread starts, so the references handed to the threads stay
    // valid. Thread 1 of 8 would begin at position 500 of 4000.
    std::vector<std::vector<Value>> answers(ThreadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < ThreadCount; ++t)
        threads.emplace_back([&, t] { probe_all(t * pool.size() / ThreadCount, answers[t]); });
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < ThreadCount; ++t) {
        // Counts the differences, so a broken thread gives one message instead of thousands.
        size_t wrong = 0;
        for (size_t i = 0; i < pool.size(); ++i) wrong += answers[t][i] != expected[i];
        EXPECT_EQ(wrong, 0u) << "thread " << t;
    }
}

TEST_F(LibraryTest, UnusableFilesAreFound) {
    const fs::path dir = fs::temp_directory_path() / "zelvatra-tb-files";
    const fs::path good = Tables + "4/kqk.gtb.cp4";
    const uintmax_t size = fs::file_size(good);
    std::vector<char> bytes(size);
    std::ifstream(good, std::ios::binary).read(bytes.data(), std::streamsize(size));
    // Empties the folder first, so each check sees exactly one file; it returns the path expected
    // in the answer.
    auto write = [&dir](const char* name, const char* data, size_t n) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::ofstream(dir / name, std::ios::binary).write(data, std::streamsize(n));
        return (dir / name).string();
    };
    std::vector<char> garbage(size);
    std::mt19937 random(5);
    for (char& c : garbage) c = char(random());

    EXPECT_EQ(unusable_table_file((dir / "missing").string(), 4), "");
    const std::string empty = write("kqk.gtb.cp4", "", 0);
    EXPECT_EQ(unusable_table_file(dir.string(), 4), empty);
    EXPECT_EQ(unusable_table_file(dir.string(), 3), "") << "another scheme's file";
    // The call is given the file's path instead of its folder, and so finds nothing. It also
    // leaves the 30-byte file in place for the next check, so these two lines must stay in this
    // order.
    EXPECT_EQ(unusable_table_file(write("kqk.gtb.cp4", bytes.data(), 30), 4), "") << "the file is not a directory";
    EXPECT_EQ(unusable_table_file(dir.string(), 4), (dir / "kqk.gtb.cp4").string()) << "cut in the header";
    write("kqk.gtb.cp4", bytes.data(), size - 100);
    EXPECT_NE(unusable_table_file(dir.string(), 4), "") << "cut in the blocks";
    // As long as the real table, so the contents have to give it away and not the size.
    write("kqk.gtb.cp4", garbage.data(), size);
    EXPECT_NE(unusable_table_file(dir.string(), 4), "") << "garbage";
    write("kqk.gtb.cp4", bytes.data(), size);
    EXPECT_EQ(unusable_table_file(dir.string(), 4), "") << "a copy of the real table";
    write("kqk.gtb", "", 0);
    EXPECT_NE(unusable_table_file(dir.string(), 0), "") << "empty, uncompressed";
    write("kqk.gtb", bytes.data(), size);
    EXPECT_EQ(unusable_table_file(dir.string(), 0), "") << "uncompressed files are not looked into";
    fs::remove_all(dir);
    fs::create_directories(dir / "krk.gtb.cp4");
    EXPECT_EQ(unusable_table_file(dir.string(), 4), (dir / "krk.gtb.cp4").string()) << "a directory";
    fs::remove_all(dir);
}

TEST_F(LibraryTest, BadDirectoriesFindNothingAndNeverCrash) {
    const fs::path root = fs::temp_directory_path() / "zelvatra-tb-dirs";
    fs::remove_all(root);
    fs::create_directories(root / "empty");
    fs::create_directories(root / "broken");
    std::ofstream(root / "file").put('x');
    std::ofstream(root / "broken" / "kqk.gtb.cp4").close();
    fs::copy_file(Tables + "4/krk.gtb.cp4", root / "broken" / "krk.gtb.cp4");

    const std::string bad[] = {(root / "missing").string(), (root / "empty").string(), (root / "file").string()};
    testing::internal::CaptureStdout();
    for (const std::string& paths : bad) {
        use(paths, 4);
        EXPECT_EQ(probe(LongestKqk), NoneValue) << paths;
        EXPECT_EQ(probe(LongestKrk, true, false), NoneValue) << paths;
    }
    // The broken file is left out, its sound neighbour read.
    use((root / "broken").string(), 4);
    EXPECT_EQ(probe(LongestKqk), NoneValue);
    EXPECT_EQ(probe(LongestKrk), MateValue - 31);
    // The good tables of a later directory are still found.
    use((root / "broken").string() + ";" + Tables + "4", 4);
    EXPECT_EQ(probe(LongestKqk), MateValue - 19);
    // Windows removes no file the library holds open.
    use(";", 4);
    testing::internal::GetCapturedStdout();
    fs::remove_all(root);
}


std::string file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The last quarter of a file overwritten with noise.
std::string damaged_tail(std::string bytes) {
    std::mt19937 random(5);
    for (size_t i = bytes.size() - bytes.size() / 4; i < bytes.size(); ++i) bytes[i] = char(random());
    return bytes;
}

uint32_t word(const std::string& bytes, size_t at) {
    return uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8 | uint8_t(bytes[at + 2]) << 16 |
           uint32_t(uint8_t(bytes[at + 3])) << 24;
}

void set_word(std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = char(value >> (8 * i));
}

// Damage to the blocks of Debian's tables in each compression: noise over
// the last quarter (read in silence before: half the table then failed its
// probes, and a Huffman file brought the engine down), a cut, and a block
// emptied in the index. A file is checked again once it has changed.
TEST_F(LibraryTest, DamagedBlocksAreFoundInEveryCompression) {
    const fs::path dir =
        fs::temp_directory_path() / ("zelvatra-tb-blocks-" + std::to_string(testing_support::process_id()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (int scheme = 1; scheme <= 4; ++scheme)
        for (const char* table : {"krk", "kpk"}) {
            const std::string name = std::string(table) + tablebase_suffix(scheme);
            SCOPED_TRACE(name);
            const std::string intact = file_bytes(Tables + std::to_string(scheme) + "/" + name);
            const std::string path = (dir / name).string();
            write_file(path, intact);
            EXPECT_EQ(gtb_file_fault(path, scheme), GtbFault::None);

            std::string emptied = intact;
            set_word(emptied, 48, word(emptied, 44));
            const struct {
                std::string bytes;
                GtbFault fault;
            } cases[] = {
                {damaged_tail(intact), GtbFault::Damaged},
                {intact.substr(0, intact.size() - 100), GtbFault::NotATable},
                {emptied, GtbFault::NotATable},
            };
            for (const auto& c : cases) {
                // The same path, found sound before: the change must be seen.
                write_file(path, c.bytes);
                fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(1));
                EXPECT_EQ(gtb_file_fault(path, scheme), c.fault);
            }
        }
    fs::remove_all(dir);
}

// The table name of a position's material in either colouring ("kqkr" and
// "krkq").
std::pair<std::string, std::string> material_names(const std::string& fen) {
    std::string side[2] = {"k", "k"};
    for (const char piece : {'q', 'r', 'b', 'n', 'p'})
        for (const char c : fen.substr(0, fen.find(' '))) {
            if (c == std::toupper(piece)) side[0] += piece;
            if (c == piece) side[1] += piece;
        }
    return {side[0] + side[1], side[1] + side[0]};
}

// One bad file among the project's good tables, through "GaviotaTbPath":
// it is named and left out alone, every other table of its folder answers
// exactly as the intact set, and with the intact set after it, every answer
// is the intact one (before, a damaged file there was read in place of the
// good one).
TEST(GaviotaPath, ABadFileIsLeftOutAlone) {
    const fs::path tables = ZELVATRA_TEST_DATA "/gaviota";
    const fs::path root =
        fs::temp_directory_path() / ("zelvatra-bad-gaviota-" + std::to_string(testing_support::process_id()));
    assign_option("UseGaviotaTb", "true");
    assign_option("GaviotaTbCompression", Compressions[4]);
    std::vector<std::string> pool = random_pool(
        1500, {LongestKqk, LongestKrk, "8/8/8/4k3/8/8/3P4/4K3 w - - 0 1", "3K4/2Q5/8/8/8/8/8/4r2k w - - 0 1",
               "4K3/7R/5k2/8/6p1/8/8/8 w - - 0 1"});
    // Promotions lead to materials the set does not hold.
    assign_option("GaviotaTbPath", tables.string());
    configure_tablebases();
    pool.erase(std::remove_if(pool.begin(), pool.end(),
                              [](const std::string& fen) {
                                  Board board(fen, false, 0);
                                  return probe_tablebases(board, 0, true, true) == NoneValue;
                              }),
               pool.end());
    ASSERT_GT(pool.size(), 1000u);
    auto results = [&pool](const std::string& paths, std::string& said) {
        assign_option("GaviotaTbPath", paths);
        testing::internal::CaptureStdout();
        configure_tablebases();
        said = testing::internal::GetCapturedStdout();
        std::vector<Value> values;
        for (const std::string& fen : pool) {
            Board board(fen, false, 0);
            values.push_back(probe_tablebases(board, 0, true, true));
            values.push_back(probe_tablebases(board, 0, true, false));
        }
        return values;
    };
    std::string said;
    const std::vector<Value> intact = results(tables.string(), said);
    ASSERT_EQ(said, "");
    ASSERT_EQ(std::count(intact.begin(), intact.end(), NoneValue), 0);

    const struct {
        const char* table;
        std::string bytes;
        const char* fault;
        bool probed;  // found by probing, not by the file's checks
    } cases[] = {
        {"kqk", damaged_tail(file_bytes(tables / "kqk.gtb.cp4")), "is damaged: a block does not decompress", false},
        {"kqkr", damaged_tail(file_bytes(tables / "kqkr.gtb.cp4")), "is damaged: a block does not decompress", false},
        {"krkp", file_bytes(tables / "krkp.gtb.cp4").substr(0, 100000), "is not a table", false},
        {"krk", file_bytes(tables / "kqk.gtb.cp4"), "holds other pieces than its name says", true},
    };
    // Windows removes no file the library holds open.
    auto release = [] {
        assign_option("GaviotaTbPath", ";");
        configure_tablebases();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        release();
        fs::remove_all(root);
        fs::create_directories(root);
        const std::string name = std::string(c.table) + ".gtb.cp4";
        for (const auto& entry : fs::directory_iterator(tables))
            if (entry.path().filename() != name) fs::copy_file(entry.path(), root / entry.path().filename());
        write_file(root / name, c.bytes);
        const std::string line =
            "info string Tablebase file " + (root / name).string() + " " + c.fault + "; left out\n";

        const std::vector<Value> alone = results(root.string(), said);
        EXPECT_EQ(said, line);
        size_t wrong = 0, left_out = 0;
        for (size_t i = 0; i < alone.size(); ++i) {
            const auto [as_named, flipped] = material_names(pool[i / 2]);
            const bool bad = as_named == c.table || flipped == c.table;
            left_out += bad;
            wrong += alone[i] != (bad ? NoneValue : intact[i]);
        }
        EXPECT_GT(left_out, 0u);
        EXPECT_EQ(wrong, 0u);

        EXPECT_EQ(results(root.string() + ";" + tables.string(), said), intact);
        // A misnamed table is found by probing it: the library may read the
        // intact one of the same name instead, or refuse the misnamed one
        // (so on Windows).
        if (c.probed) {
            const std::string refused =
                "info string Tablebase file " + (root / name).string() + " cannot be read by the library; left out\n";
            EXPECT_TRUE(said.empty() || said == line || said == refused) << said;
        } else {
            EXPECT_EQ(said, line);
        }
    }
    release();
    fs::remove_all(root);
}

}  // namespace
}  // namespace zelvatra
