/*
 * Checks the engine's option table: its contents and order, how a setoption line changes it, and
 * how it is listed and read as numbers. The table is shared by the whole program, so the fixture
 * rebuilds it before and after each of its tests. A typical check feeds the words after
 * "setoption" to run_setoption, captures what that prints, and then reads the stored value back as
 * text or as a number. A refused value is silent, while an unknown name prints a line.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <iostream>
#include <set>
#include <sstream>

#include "options/options.h"
#include "platform/platform.h"
#include "shell/uci.h"

namespace zelvatra {
namespace {

// Captures what a call writes to standard output.
class CoutCapture {
public:
    // The new buffer is installed and the old one kept in a single step, because rdbuf(x) returns
    // the buffer it replaces. This relies on buffer_ being declared before old_: members are built
    // in declaration order, so buffer_ already exists when old_ is initialised.
    CoutCapture() : old_(std::cout.rdbuf(buffer_.rdbuf())) {}
    // Restoring runs before buffer_ is destroyed; otherwise std::cout would be left pointing at a
    // dead buffer.
    ~CoutCapture() { std::cout.rdbuf(old_); }
    std::string text() const { return buffer_.str(); }

private:
    std::ostringstream buffer_;
    std::streambuf* old_;
};

class OptionsTest : public ::testing::Test {
protected:
    void SetUp() override { build_option_table(); }
    // Rebuilding again afterwards keeps changed values from reaching tests that run later in the
    // same process without this fixture.
    void TearDown() override { build_option_table(); }

    // Takes the line without its leading "setoption" word and returns whatever was printed, so an
    // empty result means the command was silent. The text is copied out before the capture ends.
    static std::string setoption(const std::string& rest) {
        CoutCapture capture;
        std::istringstream tokens(rest);
        run_setoption(tokens);
        return capture.text();
    }
};

TEST_F(OptionsTest, TableHoldsFiftySevenOptionsInOrder) {
    const OptionTable& table = option_table();
    ASSERT_EQ(table.size(), 58u);
    // A set drops duplicates. Finding 58 distinct numbers with smallest 1 and largest 58 therefore
    // proves that the orders run from 1 to 58 with no gap and no repeat.
    std::set<unsigned> orders;
    for (const auto& [name, opt] : table) {
        orders.insert(opt.order);
        EXPECT_EQ(opt.value, opt.initial) << name;
        // Choices must be present for a combo and absent for every other kind; the comparison
        // checks both directions at once.
        EXPECT_EQ(opt.choices.empty(), opt.kind != "combo") << name;
        if (opt.kind != "spin") {
            EXPECT_EQ(opt.lower, 0) << name;
            EXPECT_EQ(opt.upper, 0) << name;
        }
    }
    EXPECT_EQ(*orders.begin(), 1u);
    EXPECT_EQ(*orders.rbegin(), 58u);
    EXPECT_EQ(orders.size(), 58u);
    EXPECT_EQ(table.at("Use Search Log").order, 1u);
    EXPECT_EQ(table.at("Hash").order, 31u);
    // These options are checked relative to their neighbours, so a failure shows which link of the
    // chain broke.
    EXPECT_EQ(table.at("Move Overhead").order, table.at("Minimum Thinking Time").order + 1);
    EXPECT_EQ(table.at("UCI_LimitStrength").order, table.at("Move Overhead").order + 1);
    EXPECT_EQ(table.at("UCI_Elo").order, table.at("UCI_LimitStrength").order + 1);
    EXPECT_EQ(table.at("UCI_ShowWDL").order, table.at("UCI_Elo").order + 1);
    EXPECT_EQ(table.at("UCI_AnalyseMode").order, 58u);
    EXPECT_EQ(table.at("Clear Hash").kind, "button");
    EXPECT_EQ(table.at("Clear Hash").value, "false");
}

TEST_F(OptionsTest, ProcessorCountFixesThreadDefaults) {
    // The expected default follows the machine running the test: a count of 0 gives 1 thread and a
    // count of 2000 gives 1024.
    int processors = std::clamp(platform::processor_count(), 1, 1024);
    EXPECT_EQ(option_int("Threads"), processors);
    EXPECT_EQ(option_table().at("Threads").initial, std::to_string(processors));
    EXPECT_EQ(option_int("Minimum Split Depth"), processors >= 8 ? 7 : 4);
    // The two values lie just outside the range 1 to 1024. Both must leave the default in place
    // without printing anything.
    for (const char* refused : {"name Threads value 1025", "name Threads value 0"}) {
        EXPECT_EQ(setoption(refused), "") << refused;
        EXPECT_EQ(option_int("Threads"), processors) << refused;
    }
}

// For options that are not spins, number is a placeholder 0 that the loop never compares.
struct SetoptionCase {
    const char* line;
    const char* option;
    const char* text;  // the value afterwards
    int32_t number;    // what option_int reads (spin options only)
};

TEST_F(OptionsTest, SetoptionStoresOrRefusesValues) {
    // Several spin rows sit on a limit: Hash takes 131072 but falls back to 32 for 131073. The
    // value -4294967232 is 64 - 2^32, so cutting it to 32 bits would give an acceptable 64; the
    // row demands a refusal. Text after the digits is kept, so "64MB" is stored whole and reads as
    // 64. In "value value" the first word ends the name and the second is the value. Runs of
    // blanks inside names and values shrink to one space.
    const SetoptionCase cases[] = {
        {"name Hash value 64", "Hash", "64", 64},
        {"name Hash value 2", "Hash", "32", 32},
        {"name Hash value big", "Hash", "32", 32},
        {"name Hash value 64MB", "Hash", "64MB", 64},
        {"name Hash value 4", "Hash", "4", 4},
        {"name Hash value 8192", "Hash", "8192", 8192},
        {"name Hash value 131072", "Hash", "131072", 131072},
        {"name Hash value 131073", "Hash", "32", 32},
        {"name Threads value 1024", "Threads", "1024", 1024},
        {"name Hash value 99999999999", "Hash", "32", 32},
        {"name Hash value -4294967232", "Hash", "32", 32},
        {"name Hash value 128 MB", "Hash", "128 MB", 128},
        {"name Linear Factor in Centipawns value -500", "Linear Factor in Centipawns", "-500", -500},
        {"name Linear Factor in Centipawns value -501", "Linear Factor in Centipawns", "18", 18},
        {"name Passed Pawn Extension (non-PV nodes)", "Passed Pawn Extension (non-PV nodes)", "true", 0},
        {"  name   Book    File  value   my    opening\tbook.bin  ", "Book File", "my opening book.bin", 0},
        {"name Search Log Filename value value", "Search Log Filename", "value", 0},
        {"name GaviotaTbCompression value Not A Choice", "GaviotaTbCompression", "Not A Choice", 0},
        // "UCI_Elo" clamps a number out of its range instead of refusing it.
        {"name UCI_Elo value 1850", "UCI_Elo", "1850", 1850},
        {"name UCI_Elo value 3500", "UCI_Elo", "3000", 3000},
        {"name UCI_Elo value 3001", "UCI_Elo", "3000", 3000},
        {"name UCI_Elo value 99999999999", "UCI_Elo", "3000", 3000},
        {"name UCI_Elo value 400", "UCI_Elo", "1200", 1200},
        {"name UCI_Elo value 1000", "UCI_Elo", "1200", 1200},
        {"name UCI_Elo value 1199", "UCI_Elo", "1200", 1200},
        {"name UCI_Elo value -1200", "UCI_Elo", "1200", 1200},
        {"name UCI_Elo value 1200", "UCI_Elo", "1200", 1200},
        {"name UCI_Elo value 2800", "UCI_Elo", "2800", 2800},
        {"name UCI_Elo value 3000", "UCI_Elo", "3000", 3000},
        {"name UCI_Elo value strong", "UCI_Elo", "1500", 1500},
        {"name uci_elo value 1300", "UCI_Elo", "1300", 1300},
        {"name UCI_LimitStrength", "UCI_LimitStrength", "true", 0},
        {"name UCI_LimitStrength value on", "UCI_LimitStrength", "false", 0},
        {"name Ponder value", "Ponder", "true", 0},
        {"name Ponder value false", "Ponder", "false", 0},
        {"name UCI_Chess960 value yes", "UCI_Chess960", "false", 0},
        {"name UCI_Chess960 value TRUE", "UCI_Chess960", "true", 0},
        {"name Ponder value False", "Ponder", "false", 0},
        // Names and choices match in any case and are stored as listed.
        {"name multipv value 3", "MultiPV", "3", 3},
        {"name clear HASH", "Clear Hash", "true", 0},
        {"name GaviotaTbCompression value lzf (CP2)", "GaviotaTbCompression", "LZF (cp2)", 0},
        {"name parallel search value shared TABLE", "Parallel Search", "Shared Table", 0},
        {"name gaviotatbcompression value LZF(cp2)", "GaviotaTbCompression", "LZF(cp2)", 0},
        // A text option is emptied by no value or by "<empty>"; other kinds stay.
        {"name Book File value", "Book File", "", 0},
        {"name Book File value   <empty>  ", "Book File", "", 0},
        {"name Book File value <empty> book", "Book File", "<empty> book", 0},
        {"name Hash value", "Hash", "32", 32},
        {"name Hash value <empty>", "Hash", "32", 32},
        {"name GaviotaTbCompression value", "GaviotaTbCompression", "LZMA-5-4k (cp4)", 0},
        {"name UCI_Chess960 value true", "UCI_Chess960", "true", 0},
        {"name Use Search Log", "Use Search Log", "true", 0},
        {"name Clear Hash", "Clear Hash", "true", 0},
        {"name Clear Hash value maybe", "Clear Hash", "false", 0},
        {"Name Hash value 64", "Hash", "32", 32},
        {"name", "Hash", "32", 32},
        {"", "Hash", "32", 32},
    };
    // Each row starts from a fresh table, so "32" after a refused Hash value is the default and
    // not a leftover from an earlier row.
    for (const SetoptionCase& c : cases) {
        build_option_table();
        // No folder, so that no tablebase line comes from a changed scheme.
        assign_option("GaviotaTbPath", ";");
        // Rows with a refused value, or with no usable name at all, must be just as silent as
        // accepted ones.
        EXPECT_EQ(setoption(c.line), "") << c.line;
        EXPECT_EQ(option_text(c.option), c.text) << c.line;
        if (option_table().at(c.option).kind == "spin") {
            EXPECT_EQ(option_int(c.option), c.number) << c.line;
        }
    }
}

// Near misses must not match: a longer word, an extra word or a missing space each make a
// different name. The report joins the name's words with single spaces, so "Clear   hashes" comes
// back as "Clear hashes".
TEST_F(OptionsTest, UnknownNamesAreReportedAsAssembled) {
    EXPECT_EQ(setoption("name hashes value 64"), "No such option: hashes\n");
    EXPECT_EQ(setoption("name  Clear   hashes"), "No such option: Clear hashes\n");
    EXPECT_EQ(setoption("name Hash extra value 64"), "No such option: Hash extra\n");
    EXPECT_EQ(setoption("name ClearHash"), "No such option: ClearHash\n");
    // The protocol's own words "name" and "value" are exact.
    EXPECT_EQ(setoption("name MultiPV VALUE 3"), "No such option: MultiPV VALUE 3\n");
    // None of the failed commands above may have touched the options whose names they resemble.
    EXPECT_EQ(option_text("Hash"), "32");
    EXPECT_FALSE(option_bool("Clear Hash"));
}

// This test has no fixture, so it must build the table itself. An empty result means no match, and
// a trailing space is enough to prevent one.
TEST(OptionNames, FoundInAnyCaseAsListed) {
    build_option_table();
    EXPECT_EQ(find_option_name("Hash"), "Hash");
    EXPECT_EQ(find_option_name("hASH"), "Hash");
    EXPECT_EQ(find_option_name("uci_chess960"), "UCI_Chess960");
    EXPECT_EQ(find_option_name("move overhead"), "Move Overhead");
    EXPECT_EQ(find_option_name("Hash "), "");
    EXPECT_EQ(find_option_name(""), "");
    // Every listed name finds itself from its lower-case spelling.
    for (const auto& entry : option_table()) {
        std::string lower = entry.first;
        // The cast matters because std::tolower is undefined for negative values other than EOF,
        // which a plain char may hold.
        for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
        // This also proves that no two listed names differ only in case, since both would then
        // give the same lookup result and one comparison would fail.
        EXPECT_EQ(find_option_name(lower), entry.first);
    }
}

// A button is stored like a flag: pressing it sets "true", and setting another option does not
// clear it. Code that acts on the press has to assign "false" itself, or the press stays visible.
TEST_F(OptionsTest, ButtonStaysPressedUntilReset) {
    setoption("name Clear Hash");
    EXPECT_TRUE(option_bool("Clear Hash"));
    setoption("name Hash value 64");
    EXPECT_TRUE(option_bool("Clear Hash"));
    assign_option("Clear Hash", "false");
    EXPECT_FALSE(option_bool("Clear Hash"));
}

TEST_F(OptionsTest, ListingShowsDefaultsNotCurrentValues) {
    setoption("name Hash value 64");
    setoption("name Book File value other.bin");
    CoutCapture capture;
    list_options();
    std::string text = capture.text();
    // The leading newline in the search text ties the match to the start of a line. Hash was set
    // to 64 above, yet the listing must still say 32.
    EXPECT_NE(text.find("\noption name Hash type spin default 32 min 4 max 131072\n"), std::string::npos);
    EXPECT_NE(text.find("\noption name Book File type string default book.bin\n"), std::string::npos);
    EXPECT_NE(text.find("\noption name Clear Hash type button\n"), std::string::npos);
    // That is one newline for each of the 58 options plus one more.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 59);
}

// Leading white space and a single sign are skipped, then digits are read up to the first other
// character, so "12 34" gives 12 and "+-5" gives 0. Results outside 32 bits stop at the nearest
// limit: 2147483648 becomes INT32_MAX. The row of zeros before 64 shows that overflow must be
// judged by value, not by the number of digits.
TEST(OptionInt, ConvertsLikeTheCLibrary) {
    const std::pair<const char*, int32_t> cases[] = {
        {"42", 42},          {"  +12x", 12},        {"\t\n\v\f\r 7", 7},
        {"-7", -7},          {"", 0},               {"abc", 0},
        {"- 5", 0},          {"+-5", 0},            {"12 34", 12},
        {"2147483647", INT32_MAX},                  {"2147483648", INT32_MAX},
        {"-2147483648", INT32_MIN},                 {"-99999999999999999999", INT32_MIN},
        {"000000000000000000000000064", 64},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(parse_option_int(text), expected) << text;
}

}  // namespace
}  // namespace zelvatra
