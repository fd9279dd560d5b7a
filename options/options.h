// The UCI option table: every tunable of the engine, held as text and read by
// name when needed. One table serves both the "uci" listing and "setoption",
// so the two can never disagree. Built once at start-up, used only by the
// main thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zelvatra {

// The ranges of "Threads" and "Hash" (128 GB).
constexpr int32_t MaxThreadCount = 1024;
constexpr int32_t MaxHashMegabytes = 131072;

struct UciOption {
    std::string initial;
    std::string value;
    std::string kind;              // "check", "spin", "combo", "button" or "string"
    unsigned order = 0;            // position in the listing, from 1
    int32_t lower = 0;             // spin range, inclusive
    int32_t upper = 0;
    std::vector<std::string> choices;  // combo values in listing order
    bool clamps = false;           // a spin that stores values out of range as its nearest bound
};

// Keyed by the exact name as listed; the listing follows `order`.
using OptionTable = std::map<std::string, UciOption>;

const OptionTable& option_table();

// The listed spelling of a name a front end sent, matched without regard to
// ASCII case (as the protocol asks); empty when no option has that name.
std::string find_option_name(const std::string& name);

// (Re)creates every option with its default; the processor count fixes the
// "Threads" and "Minimum Split Depth" defaults.
void build_option_table();

// Writes the option lines of the "uci" reply, each preceded by a line break,
// then one closing line break.
void list_options();

// Stores text as the option's value if the option's kind accepts it; a refused
// text (or an unknown name) is dropped silently. A check's "true" and "false"
// and a combo's choices are recognised in any case and stored as listed. A
// spin refuses numbers out of its range, except one that clamps them.
void assign_option(const std::string& name, const std::string& text);

// Readers. Spin text converts like the C library's decimal conversion: leading
// white space, optional sign, digits up to the first other character, 0 when
// there are none; saturated to the 32-bit range.
int32_t option_int(const std::string& name);
bool option_bool(const std::string& name);
std::string option_text(const std::string& name);

int32_t parse_option_int(const std::string& text);

}  // namespace zelvatra
