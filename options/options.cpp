/*
 * Holds the engine's options as text in one file-wide table, prints them as UCI option lines and
 * checks text assigned to them. build_option_table has to run first: until then assignments are
 * ignored and the readers assert. Values stay strings, and parse_option_int converts them both for
 * the range check in assign_option and again on each option_int call. Readers and assign_option
 * look names up exactly; find_option_name maps a name typed in another case to its listed
 * spelling.
 */
#include "options/options.h"

#include <algorithm>
#include <cassert>
#include <iostream>
#include <limits>
#include <utility>

#include "platform/platform.h"

namespace zelvatra {

namespace {

OptionTable Options;

// The bounds are used only for spins and the choices only for combos, so other kinds leave them at
// their defaults. The initial text is stored unchecked: it has to lie within the bounds or equal a
// listed choice already.
UciOption& add_option(const std::string& name, const std::string& kind, const std::string& initial,
                      int32_t lower = 0, int32_t upper = 0, std::vector<std::string> choices = {}) {
    UciOption& opt = Options[name];
    opt.initial = initial;
    opt.value = initial;
    opt.kind = kind;
    // Options[name] has inserted the entry by now, so the size counts it: the first option gets
    // order 1, the second 2.
    opt.order = unsigned(Options.size());
    opt.lower = lower;
    opt.upper = upper;
    opt.choices = std::move(choices);
    return opt;
}

void add_check(const std::string& name, bool initial) {
    add_option(name, "check", initial ? "true" : "false");
}

void add_spin(const std::string& name, int32_t initial, int32_t lower, int32_t upper) {
    add_option(name, "spin", std::to_string(initial), lower, upper);
}

void add_string(const std::string& name, const std::string& initial) {
    add_option(name, "string", initial);
}

// Processors we may run on, capped at the largest thread count we run.
int processor_count() { return std::clamp(platform::processor_count(), 1, MaxThreadCount); }

// Changes initial along with value, so list_options announces the computed number as the default.
// The option must already exist, and the value is not checked against its bounds.
void set_default(const std::string& name, int32_t value) {
    UciOption& opt = Options.at(name);
    opt.initial = opt.value = std::to_string(value);
}

// Readers name options that exist; a misspelt name must not create an entry.
const UciOption* find_option(const std::string& name) {
    auto it = Options.find(name);
    // With asserts compiled out, the null result makes the readers fall back to 0, false or an
    // empty string.
    assert(it != Options.end() && "reader names an option that does not exist");
    return it == Options.end() ? nullptr : &it->second;
}

// Unlike std::isspace, this ignores the locale and accepts negative char values.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Blanks, an optional sign, then a digit: text that converts to a number of its own.
bool starts_with_number(const std::string& text) {
    // Tells a real 0 from text that parse_option_int merely turns into 0: " -12x" passes, while
    // "+", "abc" and empty text do not.
    size_t i = 0;
    while (i < text.size() && is_space(text[i]))
        ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    return i < text.size() && text[i] >= '0' && text[i] <= '9';
}

// Bytes outside A..Z come back unchanged, so non-ASCII letters match only when identical.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool same_ignoring_case(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i]))
            return false;
    return true;
}

// The listed spelling of text among choices, or text itself when none matches.
std::string listed_spelling(const std::string& text, const std::vector<std::string>& choices) {
    for (const std::string& choice : choices)
        if (same_ignoring_case(text, choice))
            return choice;
    return text;
}

}  // namespace

const OptionTable& option_table() { return Options; }

std::string find_option_name(const std::string& name) {
    // An exact hit avoids the scan below. An empty result means no option matches in any case.
    if (Options.count(name))
        return name;
    for (const auto& entry : Options)
        if (same_ignoring_case(entry.first, name))
            return entry.first;
    return std::string();
}

void build_option_table() {
    // Drops values set earlier and restarts the order numbers, so a second call restores the
    // defaults. Pointers and references to old entries become invalid.
    Options.clear();

    add_check("Use Search Log", false);
    add_string("Search Log Filename", "SearchLog.txt");
    add_string("Book File", "book.bin");
    add_check("Best Book Move", false);

    add_spin("Mobility (Middle Game)", 100, 0, 200);
    add_spin("Mobility (Endgame)", 100, 0, 200);
    add_spin("Pawn Structure (Middle Game)", 100, 0, 200);
    add_spin("Pawn Structure (Endgame)", 100, 0, 200);
    add_spin("Passed Pawns (Middle Game)", 100, 0, 200);
    add_spin("Passed Pawns (Endgame)", 100, 0, 200);
    add_spin("Space", 100, 0, 200);
    add_spin("Aggressiveness", 100, 0, 200);
    add_spin("Cowardice", 100, 0, 200);

    add_spin("Check Extension (PV nodes)", 2, 0, 2);
    add_spin("Check Extension (non-PV nodes)", 1, 0, 2);
    add_spin("Single Evasion Extension (PV nodes)", 2, 0, 2);
    add_spin("Single Evasion Extension (non-PV nodes)", 2, 0, 2);
    add_spin("Mate Threat Extension (PV nodes)", 2, 0, 2);
    add_spin("Mate Threat Extension (non-PV nodes)", 2, 0, 2);
    add_spin("Pawn Push to 7th Extension (PV nodes)", 1, 0, 2);
    add_spin("Pawn Push to 7th Extension (non-PV nodes)", 1, 0, 2);
    add_spin("Passed Pawn Extension (PV nodes)", 1, 0, 2);
    add_spin("Passed Pawn Extension (non-PV nodes)", 0, 0, 2);
    add_spin("Pawn Endgame Extension (PV nodes)", 2, 0, 2);
    add_spin("Pawn Endgame Extension (non-PV nodes)", 2, 0, 2);

    add_spin("Minimum Split Depth", 4, 4, 7);
    add_spin("Maximum Number of Threads per Split Point", 5, 4, 8);
    add_spin("Threads", 1, 1, MaxThreadCount);
    add_check("Use Sleeping Threads", false);
    add_option("Parallel Search", "combo", "Shared Table", 0, 0, {"Shared Table", "Split Points"});

    add_spin("Hash", 32, 4, MaxHashMegabytes);
    add_option("Clear Hash", "button", "false");

    add_check("UseGaviotaTb", true);
    add_check("ProbeOnlyAtRoot", false);
    // Where Debian's gaviotatb package keeps the tables of the default compression.
    add_string("GaviotaTbPath", platform::default_gaviota_path());
    add_spin("GaviotaTbCache", 32, 4, 1024);
    add_option("GaviotaTbCompression", "combo", "LZMA-5-4k (cp4)", 0, 0,
               {"Uncompressed", "Huffman (cp1)", "LZF (cp2)", "Zlib-9 (cp3)", "LZMA-5-4k (cp4)"});
    add_string("SyzygyPath", "<empty>");
    add_spin("SyzygyProbeDepth", 1, 1, 100);
    add_check("Syzygy50MoveRule", true);
    add_spin("SyzygyProbeLimit", 7, 0, 7);

    add_check("Use smooth scaling", false);
    add_spin("Linear Factor in Centipawns", 18, -500, 500);
    add_spin("Constant Factor in Centipawns", 310, -1500, 1500);
    add_spin("Log Factor in Centipawns", 20, -5000, 5000);

    add_check("Ponder", true);
    add_check("OwnBook", true);
    add_spin("MultiPV", 1, 1, 500);
    add_spin("Emergency Move Horizon", 40, 0, 50);
    add_spin("Emergency Base Time", 200, 0, 60000);
    add_spin("Emergency Move Time", 70, 0, 5000);
    add_spin("Minimum Thinking Time", 20, 0, 5000);
    // What the system and the interface take around each move, off every clock budget.
    add_spin("Move Overhead", 10, 0, 5000);
    // Front ends offer any rating; one out of range plays the nearest level.
    add_check("UCI_LimitStrength", false);
    add_spin("UCI_Elo", 1500, 1200, 3000);
    // A rating of 3500 is stored as 3000 and 900 as 1200, where other spins would ignore the
    // assignment.
    Options.at("UCI_Elo").clamps = true;
    add_check("UCI_ShowWDL", false);
    add_check("UCI_Chess960", false);
    add_check("UCI_AnalyseMode", false);

    // Splitting pays only at greater depths when many threads compete for nodes.
    int processors = processor_count();
    // Replaces the 1 given above. The count is already limited to 1..MaxThreadCount, the same
    // range as this spin.
    set_default("Threads", processors);
    if (processors >= 8)
        set_default("Minimum Split Depth", 7);
}

void list_options() {
    std::vector<std::pair<const std::string*, const UciOption*>> ordered;
    for (const auto& [name, opt] : Options)
        ordered.emplace_back(&name, &opt);
    // Restores the sequence of build_option_table, whatever order the table iterates in. The
    // pointers stay valid because nothing changes the table meanwhile.
    std::sort(ordered.begin(), ordered.end(),
              [](const auto& a, const auto& b) { return a.second->order < b.second->order; });

    std::string out;
    for (const auto& [name, opt] : ordered) {
        // Each line starts with its own break, so the text opens with one and the last line is
        // closed after the loop. Space gives "option name Space type spin default 100 min 0 max
        // 200".
        out += "\noption name " + *name + " type " + opt->kind;
        // Prints initial, not value, so an assigned value does not show up as the default.
        if (opt->kind != "button")
            out += " default " + opt->initial;
        if (opt->kind == "spin")
            out += " min " + std::to_string(opt->lower) + " max " + std::to_string(opt->upper);
        if (opt->kind == "combo")
            for (const std::string& choice : opt->choices)
                out += " var " + choice;
    }
    out += "\n";
    std::cout << out << std::flush;
}

// An unknown name or a rejected value leaves the table as it was, without any report.
void assign_option(const std::string& name, const std::string& text) {
    auto it = Options.find(name);
    if (it == Options.end())
        return;
    UciOption& opt = it->second;

    if (opt.kind == "check" || opt.kind == "button") {
        // Stores "TRUE" as "true", which matters because option_bool compares with the exact
        // lower-case word.
        const std::string value = listed_spelling(text, {"true", "false"});
        if (value != "true" && value != "false")
            return;
        opt.value = value;
        return;
    }
    if (opt.kind == "spin") {
        int32_t v = parse_option_int(text);
        // Without the number test, "abc" would convert to 0 and be clamped to the lower bound;
        // with it, such text falls through to the range check and is refused there.
        if (opt.clamps && starts_with_number(text) && (v < opt.lower || v > opt.upper)) {
            opt.value = std::to_string(std::clamp(v, opt.lower, opt.upper));
            return;
        }
        // A spin within range keeps its text as typed: "+5" stays "+5" and is converted on
        // reading.
        if (v < opt.lower || v > opt.upper)
            return;
    }
    // A combo keeps any text; one of its choices in another case is that choice.
    opt.value = opt.kind == "combo" ? listed_spelling(text, opt.choices) : text;
}

// Skips blanks, takes one optional sign and stops at the first non-digit: " -42x" gives -42, and
// text without digits gives 0.
int32_t parse_option_int(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && is_space(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';

    // Accumulate as a negative number so that the most negative value fits,
    // and saturate instead of overflowing on long digit runs.
    constexpr int64_t Low = std::numeric_limits<int32_t>::min();
    int64_t acc = 0;
    // "42" runs 0, -4, -42. Holding acc at Low - 1 keeps the next multiplication by ten far inside
    // int64_t, however many digits follow.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        acc = std::max(acc * 10 - (text[i] - '0'), Low - 1);
    // acc may be Low - 1 here, one below what int32_t holds, hence the clamp before the cast.
    if (negative)
        return int32_t(std::max(acc, Low));
    // The negation is done in 64 bits, so "3000000000", held at -2147483649, becomes 2147483649
    // and is then cut to 2147483647.
    return int32_t(std::min(-acc, int64_t(std::numeric_limits<int32_t>::max())));
}

int32_t option_int(const std::string& name) {
    const UciOption* opt = find_option(name);
    return opt ? parse_option_int(opt->value) : 0;
}

bool option_bool(const std::string& name) {
    const UciOption* opt = find_option(name);
    // Any value other than the exact text "true" reads as false.
    return opt && opt->value == "true";
}

std::string option_text(const std::string& name) {
    const UciOption* opt = find_option(name);
    return opt ? opt->value : std::string();
}

}  // namespace zelvatra
