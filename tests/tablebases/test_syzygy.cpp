// Syzygy tables through Debian's Fathom, on the project's copies of a few 3-
// and 4-piece tables: the moves the root keeps and the tree's values over a
// table of positions, checked against the fathom command where it is
// installed; bad folders and paths are left out and never crash.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "board/movegen.h"
#include "board/notation.h"
#include "board/position.h"
#include "options/options.h"
#include "shell/uci.h"
#include "tablebases/probe.h"
#include "tablebases/paths.h"
#include "tablebases/syzygy.h"
#include "tablebases/syzygy_file.h"
#include "tablebases/tablebases.h"

namespace zelvatra {
namespace {

namespace fs = std::filesystem;

const std::string Tables = ZELVATRA_TEST_DATA "/syzygy";
const char* const Fathom = "/usr/games/fathom";

std::string setoption(const std::string& rest) {
    testing::internal::CaptureStdout();
    std::istringstream tokens(rest);
    run_setoption(tokens);
    return testing::internal::GetCapturedStdout();
}

void use_path(const std::string& path) {
    assign_option("SyzygyPath", path);
    configure_syzygy();
}

class SyzygyTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::internal::CaptureStdout();
        use_path(Tables);
        found_ = testing::internal::GetCapturedStdout();
    }
    void TearDown() override {
        testing::internal::CaptureStdout();
        use_path("<empty>");
        testing::internal::GetCapturedStdout();
    }
    std::string found_;
};

// The short algebraic names of moves, without check marks, sorted.
std::set<std::string> san_set(Board& board, const Move* moves, int n) {
    std::set<std::string> names;
    for (int i = 0; i < n; ++i) {
        std::string san = write_san(board, moves[i]);
        san.erase(std::remove_if(san.begin(), san.end(), [](char c) { return c == '+' || c == '#'; }), san.end());
        names.insert(san);
    }
    return names;
}

std::set<std::string> split_names(const std::string& text) {
    std::set<std::string> names;
    std::istringstream in(text);
    for (std::string name; std::getline(in, name, ',');) {
        name.erase(0, name.find_first_not_of(' '));
        if (!name.empty()) names.insert(name);
    }
    return names;
}

// fathom's winning, drawing and losing moves of a position (under the
// fifty-move rule, from the position's own count); empty when not installed.
std::vector<std::set<std::string>> fathom_classes(const std::string& fen) {
    if (access(Fathom, X_OK) != 0) return {};
    const std::string command = std::string(Fathom) + " --path=" + Tables + " '" + fen + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {};
    std::vector<std::set<std::string>> classes(3);
    char line[4096];
    const char* const tags[3] = {"[WinningMoves \"", "[DrawingMoves \"", "[LosingMoves \""};
    while (fgets(line, sizeof line, pipe)) {
        const std::string text = line;
        for (int c = 0; c < 3; ++c)
            if (text.rfind(tags[c], 0) == 0) {
                const size_t begin = std::string(tags[c]).size();
                classes[size_t(c)] = split_names(text.substr(begin, text.rfind('"') - begin));
            }
    }
    pclose(pipe);
    return classes;
}

TEST_F(SyzygyTest, FoundTablesAreReported) {
    EXPECT_EQ(found_, "info string Found 8 Syzygy tables, up to 4 pieces\n");
    EXPECT_EQ(syzygy_largest(), 4);
}

TEST_F(SyzygyTest, RootKeepsTheMovesOfTheBestResult) {
    const struct {
        const char* what;
        const char* fen;
        int best_class;  // 0 win, 1 draw, 2 loss, for the side to move under the fifty-move rule
        const char* kept;  // the moves kept, short algebraic, comma separated
    } cases[] = {
        {"win by a capture", "8/8/8/8/3k4/8/8/KQ3r2 w - - 0 1", 0, "Qxf1"},
        {"win", "8/8/1r6/8/3k4/8/8/KQ6 w - - 0 1", 0, "Qc1, Qd1, Qe1, Qf1, Qg1, Qh1, Qa2, Qc2, Qf5, Qxb6, Qh7"},
        {"win late in the count", "8/8/1r6/8/3k4/8/8/KQ6 w - - 98 1", 0, "Qxb6"},
        {"draw", "8/8/1r6/8/3k4/8/8/KQ6 b - - 0 1", 1, "Rxb1, Ra6"},
        {"loss", "3k4/3r4/8/8/8/8/8/1K3Q2 b - - 0 1", 2,
         "Kc7, Ke7, Kc8, Ke8, Rd1, Rd2, Rd3, Rd4, Rd5, Rd6, Ra7, Rb7, Rc7, Re7, Rf7, Rg7, Rh7"},
        {"cursed win", "3k4/3r4/8/8/8/8/8/1K3Q2 w - - 80 1", 1, nullptr},
        {"blessed loss", "3k4/3r4/8/8/8/8/8/1K3Q2 b - - 70 1", 1, nullptr},
        {"en passant", "8/8/8/2k5/3pP3/8/8/4K3 b - e3 0 1", 1, "Kb4, Kc4, Kb5, Kb6, Kc6, Kd6, dxe3, d3"},
        {"promotion", "8/4P3/8/8/8/8/k7/6K1 w - - 0 1", 0, "Kf1, Kh1, Kf2, Kg2, Kh2, e8=Q, e8=R"},
        {"rook against pawn", "2k5/8/8/8/8/8/6p1/R5K1 w - - 0 1", 0,
         "Kf2, Kxg2, Kh2, Rb1, Rc1, Rd1, Re1, Ra2, Ra3, Ra4, Ra5, Ra6, Ra7, Ra8"},
    };
    int compared = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Board board(c.fen, false, 0);
        // The FEN reader leaves the fifty-move count at 0; a game would have played up to it.
        std::istringstream fields(c.fen);
        std::string field;
        for (int i = 0; i < 5; ++i) fields >> field;
        board.state->rule50 = std::stoi(field);
        ScoredMove list[MaxMoves];
        const int n = int(generate_legal(board, list, false) - list);
        Move moves[MaxMoves];
        for (int i = 0; i < n; ++i) moves[i] = list[i].move;
        Value value = NoneValue;
        const int k = filter_root_moves_by_syzygy(board, true, moves, n, value);
        ASSERT_GT(k, 0);
        EXPECT_EQ(value, (1 - c.best_class) * TablebaseWinValue);
        const std::set<std::string> kept = san_set(board, moves, k);
        if (c.kept) {
            EXPECT_EQ(kept, split_names(c.kept));
        }

        // Every kept move is one of fathom's moves of the best result.
        const auto classes = fathom_classes(c.fen);
        if (classes.empty()) continue;
        ++compared;
        int best = 0;
        while (best < 2 && classes[size_t(best)].empty()) ++best;
        EXPECT_EQ(best, c.best_class);
        for (const std::string& m : kept) EXPECT_EQ(classes[size_t(best)].count(m), 1u) << m;
    }
    if (access(Fathom, X_OK) == 0) {
        EXPECT_EQ(compared, int(std::size(cases)));
    }
}

TEST_F(SyzygyTest, TreeValuesAreBoundedWinsDrawsAndLosses) {
    const struct {
        const char* fen;
        int sign;
    } cases[] = {
        {"8/8/1r6/8/3k4/8/8/KQ6 w - - 0 1", 1},   {"3k4/3r4/8/8/8/8/8/1K3Q2 b - - 0 1", -1},
        {"8/8/1r6/8/3k4/8/8/KQ6 b - - 0 1", 0},   {"8/8/2k5/8/8/2K5/1P6/8 w - - 0 1", 1},
        {"8/8/8/2k5/3pP3/8/8/4K3 b - e3 0 1", 0}, {"2k5/8/8/8/8/8/6p1/R5K1 b - - 0 1", -1},
    };
    for (const auto& c : cases) {
        Board board(c.fen, false, 0);
        const Value v = probe_syzygy_wdl(board, 3, true);
        EXPECT_EQ(v, c.sign * (TablebaseWinValue - 3)) << c.fen;
        EXPECT_EQ(board.tb_hits, 1u);
    }
    // Material without a table: no value, no hit.
    Board board("8/8/1r6/8/3k4/8/8/KQ5Q w - - 0 1", false, 0);
    EXPECT_EQ(probe_syzygy_wdl(board, 0, true), NoneValue);
    EXPECT_EQ(board.tb_hits, 0u);
}

// Positions of one material met on random walks without captures or
// promotions, each side to move.
std::vector<std::string> walk(const char* start, size_t size) {
    std::mt19937 random(7);
    std::vector<std::string> pool;
    Board board;
    UndoRecord records[40];
    while (pool.size() < size) {
        board.set_from_fen(start, false);
        for (int ply = 0; ply < 40 && pool.size() < size; ++ply) {
            ScoredMove moves[MaxMoves];
            const int n = int(generate_legal(board, moves, false) - moves);
            if (n == 0) break;
            const Move m = moves[random() % unsigned(n)].move;
            if (board.is_capture_or_promotion(m)) continue;
            board.make_move(m, records[ply]);
            pool.push_back(board.to_fen());
        }
    }
    return pool;
}

// Gaviota's 4-piece tables and Syzygy's give the same result (Gaviota knows
// no fifty-move rule, so neither does the Syzygy probe here).
TEST_F(SyzygyTest, GaviotaAgreesOnFourPieces) {
    assign_option("UseGaviotaTb", "true");
    assign_option("GaviotaTbPath", ZELVATRA_TEST_DATA "/gaviota");
    configure_tablebases();
    for (const char* start : {"3k4/3r4/8/8/8/8/8/1K3Q2 w - - 0 1", "8/8/8/8/3k4/8/2p5/K6R w - - 0 1"}) {
        int wins = 0, draws = 0, losses = 0;
        for (const std::string& fen : walk(start, 500)) {
            Board board(fen, false, 0);
            const Value gaviota = probe_tablebases(board, 0, true, false);
            const Value syzygy = probe_syzygy_wdl(board, 0, false);
            ASSERT_NE(gaviota, NoneValue) << fen;
            const int sign = syzygy > 0 ? 1 : syzygy < 0 ? -1 : 0;
            EXPECT_EQ(gaviota, sign * KnownWinValue) << fen;
            (sign > 0 ? wins : sign < 0 ? losses : draws) += 1;
        }
        // The walks meet every result.
        EXPECT_GT(wins, 0) << start;
        EXPECT_GT(losses + draws, 0) << start;
    }
    assign_option("GaviotaTbPath", ";");
    configure_tablebases();
}

// Eight threads probing at once (with no lock of ours) get what one gets.
TEST_F(SyzygyTest, ThreadsAgreeWithOneThread) {
    std::vector<std::string> pool = walk("3k4/3r4/8/8/8/8/8/1K3Q2 w - - 0 1", 300);
    for (const std::string& fen : walk("8/8/8/8/3k4/8/2p5/K6R w - - 0 1", 300)) pool.push_back(fen);
    std::vector<Value> alone;
    for (const std::string& fen : pool) {
        Board board(fen, false, 0);
        alone.push_back(probe_syzygy_wdl(board, 0, true));
    }
    std::vector<std::vector<Value>> together(8);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < together.size(); ++t)
        threads.emplace_back([&, t] {
            // Each thread starts elsewhere in the pool.
            for (size_t i = 0; i < pool.size(); ++i) {
                const size_t j = (i + t * 97) % pool.size();
                Board board(pool[j], false, int(t));
                together[t].push_back(probe_syzygy_wdl(board, 0, true));
            }
        });
    for (std::thread& thread : threads) thread.join();
    for (size_t t = 0; t < together.size(); ++t)
        for (size_t i = 0; i < pool.size(); ++i)
            ASSERT_EQ(together[t][i], alone[(i + t * 97) % pool.size()]) << t << ' ' << i;
}

// Each start of the library unloads every table; the library loads a table
// at its first probe without a lock. Threads released together at once
// after each start, each probing every material, get what one thread gets.
TEST_F(SyzygyTest, ThreadsAgreeRightAfterEachStart) {
    std::vector<std::string> pool;
    for (const char* start : {"3k4/3r4/8/8/8/8/8/1K3Q2 w - - 0 1", "8/8/8/8/3k4/8/2p5/K6R w - - 0 1",
                              "8/8/8/2k5/3pP3/8/8/4K3 b - - 0 1", "8/4P3/8/8/8/8/k7/6K1 w - - 0 1",
                              "8/8/8/8/3k4/8/2Q5/K7 w - - 0 1", "8/8/8/8/3k4/8/2R5/K7 b - - 0 1"})
        for (const std::string& fen : walk(start, 40)) pool.push_back(fen);
    std::vector<Value> alone;
    for (const std::string& fen : pool) {
        Board board(fen, false, 0);
        alone.push_back(probe_syzygy_wdl(board, 0, true));
    }
    constexpr int Threads = 8;
    for (int round = 0; round < 40; ++round) {
        testing::internal::CaptureStdout();
        // Two spellings of one folder: each is a new start.
        use_path(round % 2 ? Tables : Tables + "/.");
        testing::internal::GetCapturedStdout();
        std::atomic<int> waiting{Threads};
        std::vector<std::vector<Value>> together(Threads);
        std::vector<std::thread> threads;
        for (int t = 0; t < Threads; ++t)
            threads.emplace_back([&, t] {
                waiting.fetch_sub(1);
                while (waiting.load() > 0) {
                }
                for (size_t i = 0; i < pool.size(); ++i) {
                    Board board(pool[(i + size_t(t) * 37) % pool.size()], false, t);
                    together[size_t(t)].push_back(probe_syzygy_wdl(board, 0, true));
                }
            });
        for (std::thread& thread : threads) thread.join();
        for (int t = 0; t < Threads; ++t)
            for (size_t i = 0; i < pool.size(); ++i)
                ASSERT_EQ(together[size_t(t)][i], alone[(i + size_t(t) * 37) % pool.size()]) << round << ' ' << t;
    }
}

// Each start closes the tables of the last; the library's words on that (a
// line a table) stay off standard error, which is the engine's again after.
TEST_F(SyzygyTest, ReopensLeaveStandardErrorToTheEngine) {
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    for (int round = 0; round < 4; ++round) use_path(round % 2 ? Tables : Tables + "/.");
    testing::internal::GetCapturedStdout();
    std::cerr << "ours" << std::endl;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ours\n");
}

// Bad folders and table files, each in a folder of its own: the folder is
// left out with one line and the good folder after it is still used.
TEST(SyzygyPath, BadFoldersAreLeftOut) {
    const fs::path root = fs::temp_directory_path() / ("zelvatra-syzygy-" + std::to_string(getpid()));
    fs::remove_all(root);
    auto folder = [&](const std::string& name) {
        fs::create_directories(root / name);
        return (root / name).string();
    };
    auto write = [](const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; };
    std::ifstream real(Tables + "/KQvKR.rtbw", std::ios::binary);
    const std::string good_bytes((std::istreambuf_iterator<char>(real)), std::istreambuf_iterator<char>());

    const std::string zero = folder("zero"), truncated = folder("truncated"), random = folder("random"),
                      named = folder("named"), plain = (root / "plain").string(), missing = (root / "missing").string();
    write(zero + "/KQvKR.rtbw", "");
    write(truncated + "/KQvKR.rtbw", good_bytes.substr(0, 5000));
    std::string noise(good_bytes.size(), '\0');
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = char(i * 7919 % 251);
    write(random + "/KQvKR.rtbw", noise);
    fs::create_directory(named + "/KQvKR.rtbz");
    write(plain, "not a folder\n");
    const std::string long_path = "/" + std::string(9999, 'x');

    const struct {
        std::string path, line;
    } cases[] = {
        {missing, "info string Syzygy folder " + missing + " cannot be read; left out\n"},
        {plain, "info string Syzygy folder " + plain + " cannot be read; left out\n"},
        {long_path, "info string Syzygy folder " + long_path + " cannot be read; left out\n"},
        {zero, "info string Syzygy file " + zero + "/KQvKR.rtbw is not a table; left out\n"},
        {truncated, "info string Syzygy file " + truncated + "/KQvKR.rtbw is not a table; left out\n"},
        {random, "info string Syzygy file " + random + "/KQvKR.rtbw is not a table; left out\n"},
        {named, "info string Syzygy file " + named + "/KQvKR.rtbz is not a table; left out\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.substr(0, 80));
        EXPECT_EQ(setoption("name SyzygyPath value " + c.path), c.line + "info string Found no Syzygy tables\n");
        EXPECT_EQ(syzygy_largest(), 0);
        EXPECT_EQ(setoption("name SyzygyPath value " + c.path + ":" + Tables),
                  c.line + "info string Found 8 Syzygy tables, up to 4 pieces\n");
        Board board("8/8/1r6/8/3k4/8/8/KQ6 w - - 0 1", false, 0);
        EXPECT_EQ(probe_syzygy_wdl(board, 0, true), TablebaseWinValue);
    }
    // Off again: nothing is probed and nothing printed.
    EXPECT_EQ(setoption("name SyzygyPath value <empty>"), "");
    EXPECT_EQ(syzygy_largest(), 0);
    fs::remove_all(root);
}

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Damage of the kinds a download or a careless copy gives, made from the
// project's tables: tables copied to another material's name, the magic
// followed by noise, the first 64 bytes kept and the rest noise, and files
// cut to a length of the tables' pattern. Each is refused by its header;
// every intact table passes.
TEST(SyzygyFile, DamagedFilesAreRefusedByTheirHeaders) {
    const fs::path root = fs::temp_directory_path() / ("zelvatra-damaged-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Tables)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        EXPECT_EQ(syzygy_file_fault(Tables + "/" + name), SyzygyFault::None) << name;

    // A copy laid out as the name's material is one of other pieces; one of
    // another piece count or other pawn groups reads as a malformed header.
    const struct {
        const char* from;
        const char* to;
        SyzygyFault fault;
    } copies[] = {
        {"KQvK.rtbw", "KRvK.rtbw", SyzygyFault::OtherMaterial},   {"KRvK.rtbw", "KQvK.rtbw", SyzygyFault::OtherMaterial},
        {"KQvK.rtbz", "KRvK.rtbz", SyzygyFault::OtherMaterial},   {"KQvKR.rtbw", "KRvKP.rtbw", SyzygyFault::OtherMaterial},
        {"KRvKP.rtbz", "KQvKR.rtbz", SyzygyFault::OtherMaterial}, {"KPvKP.rtbw", "KRvKP.rtbw", SyzygyFault::Damaged},
        {"KPvK.rtbw", "KQvK.rtbw", SyzygyFault::OtherMaterial},   {"KBvK.rtbw", "KNvK.rtbw", SyzygyFault::OtherMaterial},
        {"KPvKP.rtbz", "KPvK.rtbz", SyzygyFault::Damaged},        {"KQvKR.rtbw", "KQvK.rtbw", SyzygyFault::Damaged},
    };
    for (const auto& c : copies) {
        write_file(root / c.to, file_bytes(Tables + "/" + c.from));
        EXPECT_EQ(syzygy_file_fault((root / c.to).string()), c.fault) << c.from << " as " << c.to;
    }

    int damaged = 0;
    for (const std::string& name : names) {
        const std::string good = file_bytes(Tables + "/" + name);
        // The 80-byte tables hold one value each, all of it in their first 64 bytes.
        if (good.size() <= 80) continue;
        for (unsigned seed = 1; seed <= 3; ++seed) {
            std::mt19937 random(seed);
            auto noise = [&](std::string bytes, size_t from) {
                for (size_t i = from; i < bytes.size(); ++i) bytes[i] = char(random());
                return bytes;
            };
            const std::pair<const char*, std::string> kinds[] = {
                {"magic then noise", noise(good, 4)},
                {"64 bytes then noise", noise(good, 64)},
                {"cut by 64 bytes", good.substr(0, good.size() - 64 * seed)},
            };
            for (const auto& [kind, bytes] : kinds) {
                write_file(root / name, bytes);
                EXPECT_NE(syzygy_file_fault((root / name).string()), SyzygyFault::None) << name << ": " << kind;
                ++damaged;
            }
        }
    }
    EXPECT_GT(damaged, 90);
    fs::remove_all(root);
}

// Through "SyzygyPath", a damaged table in a full folder is left out alone,
// named in one line; with an intact copy of the set after it, every result
// is the intact one, in the tree and at the root.
TEST(SyzygyPath, DamagedFileIsLeftOutAlone) {
    const fs::path root = fs::temp_directory_path() / ("zelvatra-damaged-set-" + std::to_string(getpid()));
    std::vector<std::string> pool;
    for (const char* start : {"3k4/3r4/8/8/8/8/8/1K3Q2 w - - 0 1", "8/8/8/8/3k4/8/2p5/K6R w - - 0 1",
                              "8/8/8/8/3k4/8/2Q5/K7 w - - 0 1", "8/8/8/8/3k4/8/2R5/K7 b - - 0 1"})
        for (const std::string& fen : walk(start, 30)) pool.push_back(fen);
    auto results = [&] {
        std::vector<Value> values;
        for (const std::string& fen : pool) {
            Board board(fen, false, 0);
            values.push_back(probe_syzygy_wdl(board, 0, true));
            ScoredMove list[MaxMoves];
            const int n = int(generate_legal(board, list, false) - list);
            Move moves[MaxMoves];
            for (int i = 0; i < n; ++i) moves[i] = list[i].move;
            Value value = NoneValue;
            const int k = filter_root_moves_by_syzygy(board, true, moves, n, value);
            values.push_back(value);
            for (int i = 0; i < k; ++i) values.push_back(Value(moves[i]));
        }
        return values;
    };
    setoption("name SyzygyPath value " + Tables);
    const std::vector<Value> intact = results();

    const struct {
        const char* name;
        const char* copy_of;  // or null: the file's first 64 bytes, then noise
        const char* fault;
    } cases[] = {
        {"KRvK.rtbw", "KQvK.rtbw", "holds other pieces than its name says"},
        {"KRvK.rtbz", "KQvK.rtbz", "holds other pieces than its name says"},
        {"KQvKR.rtbw", nullptr, "is damaged: its header, index and length disagree"},
        {"KRvKP.rtbz", nullptr, "is damaged: its header, index and length disagree"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root);
        fs::create_directories(root);
        for (const auto& entry : fs::directory_iterator(Tables)) fs::copy_file(entry.path(), root / entry.path().filename());
        std::string bytes = file_bytes(Tables + "/" + (c.copy_of ? c.copy_of : c.name));
        std::mt19937 random(5);
        if (!c.copy_of)
            for (size_t i = 64; i < bytes.size(); ++i) bytes[i] = char(random());
        fs::remove(root / c.name);
        write_file(root / c.name, bytes);
        const std::string file = (root / c.name).string();
        EXPECT_EQ(setoption("name SyzygyPath value " + root.string()),
                  "info string Syzygy file " + file + " " + c.fault + "; left out\n" +
                      "info string Found " + (std::string(c.name).find(".rtbw") != std::string::npos ? "7" : "8") +
                      " Syzygy tables, up to 4 pieces\n");
        EXPECT_EQ(setoption("name SyzygyPath value " + root.string() + PathListSeparator + Tables),
                  "info string Syzygy file " + file + " " + c.fault + "; left out\n" +
                      "info string Found 8 Syzygy tables, up to 4 pieces\n");
        EXPECT_EQ(results(), intact);
    }
    setoption("name SyzygyPath value <empty>");
    fs::remove_all(root);
}

// The Gaviota library copies each folder into a fixed buffer: a 5,000
// character folder once overflowed it. Through "setoption" as a GUI sends it.
TEST(GaviotaPath, LongFolderIsLeftOut) {
    const std::string long_path = "/" + std::string(4999, 'x');
    assign_option("UseGaviotaTb", "true");
    EXPECT_EQ(setoption("name GaviotaTbPath value " + long_path),
              "info string Tablebase folder " + long_path + " cannot be read; left out\n");
    setoption("name GaviotaTbPath value ;");
}

}  // namespace
}  // namespace zelvatra
