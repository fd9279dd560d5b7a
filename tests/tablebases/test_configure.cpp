// The configuration step against a fake library: which calls each option
// change makes, in which order, and that no sequence of "setoption" lines
// can stop, start or free anything twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "platform/platform.h"
#include "tests/test_system.h"
#include "tests/tablebases/fake_library.h"

namespace zelvatra {
namespace {

using Calls = std::vector<std::string>;

// The calls of one complete start with untouched options. The last number of "start" is the
// compression scheme, 4 for LZMA-5-4k (cp4), and the cache option counts mebibytes: 32 * 1024 *
// 1024 = 33554432 bytes.
const Calls StartDefault = {"paths_new", "paths_add " + platform::default_gaviota_path(), "start 0 4",
                            "cache_start 33554432 124", "stats_reset"};
// A stop undoes the start in reverse: the cache goes before the library, and the path list is
// freed last, once nothing uses it.
const Calls Stop = {"cache_stop", "stop", "paths_free"};

// The first list is taken by value, so appending to it leaves shared constants such as Stop
// unchanged.
Calls joined(Calls a, const Calls& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(FakeLibraryTest, StartsWithTheDefaultsInOrder) {
    configure_tablebases();
    // Whole lists are compared, so an extra, missing or swapped call fails as well as a wrong
    // argument.
    EXPECT_EQ(Fake.calls, StartDefault);
    EXPECT_TRUE(tablebases_started());
}

TEST_F(FakeLibraryTest, PathTextIsSplitAtSemicolonsAndTrimmed) {
    // The third text splits into five pieces, of which two are blank after "a" and "b" are trimmed
    // out: " \ta \r\n", "\t ", " b", "" and "". Blank pieces are dropped instead of being handed
    // over as folders.
    const struct {
        const char* text;
        std::vector<std::string> directories;
    } cases[] = {
        {"C:/gtb; D:/tb5", {"C:/gtb", "D:/tb5"}},
        {"C:/gtb;", {"C:/gtb"}},
        {" \ta \r\n;\t ; b;;", {"a", "b"}},
        {"one dir/with blanks", {"one dir/with blanks"}},
        {"", {}},
        {" ; ", {}},
    };
    for (const auto& c : cases) {
        assign_option("GaviotaTbPath", c.text);
        configure_tablebases();
        // Folders that do not exist are left out: on Windows the drive names
        // are other drives, which Wine has only in part.
        std::vector<std::string> present;
        // Filtering keeps the order of the text, which matters because the lists are compared
        // element by element.
        for (const std::string& d : c.directories)
            if (std::filesystem::is_directory(d)) present.push_back(d);
        EXPECT_EQ(Fake.directories, present) << '"' << c.text << '"';
        // Holds for the empty texts too: with no folder at all the library is still started.
        EXPECT_TRUE(Fake.started) << c.text;
    }
}

TEST_F(FakeLibraryTest, RestartsOnlyOnARealChange) {
    // The first start happens here, so what setoption returns below is only the calls its own line
    // caused.
    configure_tablebases();
    // Any valued line re-applies the settings; unchanged ones do nothing.
    EXPECT_EQ(setoption("name Hash value 64"), Calls{});
    EXPECT_EQ(setoption("name GaviotaTbCache value 32"), Calls{});
    EXPECT_EQ(setoption("name GaviotaTbPath value " + platform::default_gaviota_path()), Calls{});
    EXPECT_EQ(setoption("name GaviotaTbCompression value LZMA-5-4k (cp4)"), Calls{});
    EXPECT_EQ(setoption("name Clear Hash"), Calls{});

    // A changed setting is applied by a full stop and a full start, never by adjusting the running
    // library. Here 64 * 1024 * 1024 = 67108864.
    Calls restart = Stop;
    restart.insert(restart.end(), {"paths_new", "paths_add " + platform::default_gaviota_path(), "start 0 4",
                                   "cache_start 67108864 124", "stats_reset"});
    EXPECT_EQ(setoption("name GaviotaTbCache value 64"), restart);
    // The comparison is with the settings last applied, not with the defaults, so repeating 64
    // does nothing.
    EXPECT_EQ(setoption("name GaviotaTbCache value 64"), Calls{});
    // A refused value leaves the option, and so the component, alone.
    EXPECT_EQ(setoption("name GaviotaTbCache value 2000"), Calls{});

    // The cache stays at 64 MiB from the earlier line: a restart uses all current options, not
    // just the one that changed.
    EXPECT_EQ(setoption("name GaviotaTbPath value a; b"),
              joined(Stop, {"paths_new", "paths_add a", "paths_add b", "start 0 4", "cache_start 67108864 124",
                            "stats_reset"}));
    EXPECT_EQ(setoption("name GaviotaTbCompression value Huffman (cp1)"),
              joined(Stop, {"paths_new", "paths_add a", "paths_add b", "start 0 1", "cache_start 67108864 124",
                            "stats_reset"}));
}

TEST_F(FakeLibraryTest, UseFalseReleasesAndTrueStartsAgain) {
    configure_tablebases();
    EXPECT_EQ(setoption("name UseGaviotaTb value false"), Stop);
    EXPECT_FALSE(tablebases_started());
    // A second stop would free the path list again, so switching off what is already off must make
    // no call.
    EXPECT_EQ(setoption("name UseGaviotaTb value false"), Calls{});
    // Changes while switched off take effect when switched on.
    EXPECT_EQ(setoption("name GaviotaTbPath value tb"), Calls{});
    // One start picks up the path set meanwhile; scheme and cache size still have their defaults.
    EXPECT_EQ(setoption("name UseGaviotaTb value true"),
              (Calls{"paths_new", "paths_add tb", "start 0 4", "cache_start 33554432 124", "stats_reset"}));
    EXPECT_TRUE(tablebases_started());
}

TEST_F(FakeLibraryTest, BareLinesReachTheTablebasesToo) {
    configure_tablebases();
    setoption("name UseGaviotaTb value false");
    // A line without a value turns the option on, so it gives the same start as "value true".
    EXPECT_EQ(setoption("name UseGaviotaTb"), StartDefault);
    EXPECT_FALSE(tablebases_chess960());
    // The Chess960 setting needs no library call; it changes only the flag that
    // tablebases_chess960() returns, so no restart is expected.
    EXPECT_EQ(setoption("name UCI_Chess960"), Calls{});
    EXPECT_TRUE(tablebases_chess960());
    EXPECT_EQ(setoption("name UCI_Chess960 value false"), Calls{});
    EXPECT_FALSE(tablebases_chess960());
}

TEST_F(FakeLibraryTest, CompressionTextsGiveTheirSchemes) {
    const struct {
        const char* text;
        int scheme;
    } cases[] = {
        {"Uncompressed", 0}, {"Huffman (cp1)", 1},  {"LZF (cp2)", 2},         {"Zlib-9 (cp3)", 3},
        {"LZMA-5-4k (cp4)", 4}, {"Not A Choice", 4},
    };
    for (const auto& c : cases) {
        assign_option("GaviotaTbPath", "tb" + std::to_string(c.scheme));
        setoption(std::string("name GaviotaTbCompression value ") + c.text);
        EXPECT_EQ(Fake.scheme, c.scheme) << c.text;
        // Asks the mapping directly as well. For "Not A Choice" the case before it has already
        // left the library at scheme 4, so this check is the one that shows unknown text mapping
        // to 4.
        EXPECT_EQ(tablebase_scheme(c.text), c.scheme) << c.text;
    }
    // The scheme reads the stored text exactly; "setoption" stores a choice
    // sent in another case as listed.
    EXPECT_EQ(tablebase_scheme("huffman (cp1)"), 4);
    setoption("name GaviotaTbCompression value huffman (cp1)");
    EXPECT_EQ(Fake.scheme, 1);
}

// A random walk over option lines, checked after each step. At the end list_state is 1 for a list
// in use and 2 for a freed one; if the walk ends switched off, the last list must be 2 too.
TEST_F(FakeLibraryTest, NoSequenceOfLinesStopsOrStartsTwice) {
    const char* const lines[] = {
        "name UseGaviotaTb value false",
        "name UseGaviotaTb value true",
        "name UseGaviotaTb",
        "name GaviotaTbCache value 4",
        "name GaviotaTbCache value 1024",
        "name GaviotaTbCache value 0",
        "name GaviotaTbPath value a",
        "name GaviotaTbPath value a;b",
        "name GaviotaTbCompression value Zlib-9 (cp3)",
        "name GaviotaTbCompression value Unknown",
        "name Hash value 16",
        "name UCI_Chess960 value true",
        "name Clear Hash",
    };
    configure_tablebases();
    // The fixed seed gives the same sequence on each run, so the step number in a failure message
    // can be reproduced.
    std::mt19937 random(8);
    for (int i = 0; i < 2000; ++i) {
        setoption(lines[random() % std::size(lines)]);
        ASSERT_EQ(Fake.started, option_bool("UseGaviotaTb")) << i;
        ASSERT_EQ(tablebases_started(), Fake.started) << i;
        ASSERT_EQ(Fake.cache_on, Fake.started) << i;
        // A failed ASSERT leaves the test by itself; this ends the loop after a failure that was
        // recorded without leaving, for instance during setoption.
        if (HasFailure()) break;
    }
    // Every list but the one in use was freed, each once.
    for (int i = 0; i < Fake.lists; ++i)
        EXPECT_EQ(Fake.list_state[i], i == Fake.lists - 1 && Fake.started ? 1 : 2) << i;
}

TEST_F(FakeLibraryTest, FoldersTheLibraryCannotTakeAreLeftOut) {
    if (!testing_support::long_paths_allowed())
        GTEST_SKIP() << "the folders are longer than this system's paths";
    // Folders of a given length, in steps below the longest name a folder may have.
    auto nested = [](size_t length, char c) {
        // Builds a path of exactly the given length from names of at most 200 characters, counting
        // the slashes. For 450: 200, then a slash and 200 make 401, then a slash and 48 make 450.
        std::string path;
        while (path.size() < length) path += (path.empty() ? "" : "/") + std::string(std::min<size_t>(200, length - path.size() - !path.empty()), c);
        std::filesystem::create_directories(path);
        return path;
    };
    // The two lengths lie on either side of the limit: a folder must be shorter than
    // GtbMaxPathLength - GtbLongestFileName, so this one is refused and the next, one character
    // shorter, is accepted.
    const std::string too_long = nested(GtbMaxPathLength - GtbLongestFileName, 'x');
    const std::string longest = nested(GtbMaxPathLength - GtbLongestFileName - 1, 'y');
    ASSERT_EQ(too_long.size(), longest.size() + 1);
    // An ordinary file, to show that existing is not enough: the name must be a folder.
    std::ofstream("plain").close();
    testing::internal::CaptureStdout();
    setoption("name GaviotaTbPath value missing;plain;" + too_long + ";a;" + longest);
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(Fake.directories, (std::vector<std::string>{"a", longest}));
    // Messages follow the order of the path text. A folder without tables is reported but still
    // handed over, unlike the three that cannot be read.
    EXPECT_EQ(output, "info string Tablebase folder missing cannot be read; left out\n"
                      "info string Tablebase folder plain cannot be read; left out\n"
                      "info string Tablebase folder " + too_long + " cannot be read; left out\n"
                      "info string Found no Gaviota tables in a\n"
                      "info string Found no Gaviota tables in " + longest + "\n");
}

TEST_F(FakeLibraryTest, ADirectoryWithABrokenTableIsLeftOut) {
    const std::filesystem::path root = std::filesystem::temp_directory_path() / "zelvatra-tb-configure";
    // Clears what an interrupted earlier run may have left, which would change the messages
    // expected below.
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "bad");
    std::filesystem::create_directories(root / "good");
    // An empty file under a table's name: it matches the scheme in use but has no table content.
    std::ofstream(root / "bad" / "kqk.gtb.cp4").close();
    std::ofstream(root / "good" / "kqk.gtb.cp1").close();  // another scheme's file does not matter

    const std::string bad = (root / "bad").string(), good = (root / "good").string();
    testing::internal::CaptureStdout();
    setoption("name GaviotaTbPath value " + bad + ";" + good);
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(Fake.directories, std::vector<std::string>{good});
    EXPECT_EQ(output, "info string Tablebase file " + (root / "bad" / "kqk.gtb.cp4").string() + " is not a table; " +
                          bad + " left out\n" + "info string Found no Gaviota tables in " + good + "\n");
    // The same file is the scheme's own under Huffman compression.
    testing::internal::CaptureStdout();
    // The roles swap: the empty cp1 file now rules out "good", while the cp4 file in "bad" is
    // ignored, so "bad" is the folder handed over.
    setoption("name GaviotaTbCompression value Huffman (cp1)");
    EXPECT_NE(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(Fake.directories, std::vector<std::string>{bad});
    std::filesystem::remove_all(root);
}


// A folder holding a bad table is handed over as a folder of links to its
// other tables, which lives while the component reads it.
TEST_F(FakeLibraryTest, AFolderWithABadTableIsReadThroughLinks) {
    namespace fs = std::filesystem;
    const std::string dir = fake_table_directory({"krk", "kpk"});
    std::ofstream(fs::path(dir) / "kqk.gtb.cp4").close();
    testing::internal::CaptureStdout();
    setoption("name GaviotaTbPath value " + dir);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "info string Tablebase file " + (fs::path(dir) / "kqk.gtb.cp4").string() + " is not a table; left out\n");
    ASSERT_EQ(Fake.directories.size(), 1u);
    const std::string links = Fake.directories[0];
    EXPECT_NE(links, dir);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(links)) names.push_back(entry.path().filename().string());
    // Directory iteration has no specified order, so the names are sorted before comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"kpk.gtb.cp4", "krk.gtb.cp4"}));
    // file_size follows links, so equal sizes show that the link reaches the original table.
    EXPECT_EQ(fs::file_size(fs::path(links) / "krk.gtb.cp4"), fs::file_size(fs::path(dir) / "krk.gtb.cp4"));

    // A restart reads a new folder of links; the old one is gone, and so is
    // the last once the component is stopped.
    setoption("name GaviotaTbCache value 64");
    ASSERT_EQ(Fake.directories.size(), 1u);
    EXPECT_NE(Fake.directories[0], links);
    EXPECT_FALSE(fs::exists(links));
    // Copied, because the name is still needed after the component has stopped and its folder is
    // gone.
    const std::string second = Fake.directories[0];
    EXPECT_TRUE(fs::exists(second));
    setoption("name UseGaviotaTb value false");
    EXPECT_FALSE(fs::exists(second));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace zelvatra
