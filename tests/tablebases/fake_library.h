// A stand-in for the Gaviota library: records every call, checks the order
// the library needs (start only when stopped, stop once, a list freed once
// and only after the stop) and answers probes as the test sets.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "options/options.h"
#include "shell/uci.h"
#include "tablebases/gtb.h"
#include "tablebases/tablebases.h"

namespace zelvatra {

struct FakeLibrary {
    std::vector<std::string> calls;
    bool started = false;
    bool cache_on = false;
    // Lists handed out and their fate: 0 live, 1 given to start, 2 freed.
    int list_state[4096] = {};
    const char* list_slots[4096] = {};
    int lists = 0;
    int started_list = -1;
    std::vector<std::string> directories;
    int scheme = -1;

    // What the next probe answers.
    bool found = true;
    unsigned result = GtbDraw;
    unsigned plies = 0;

    // The last probe's inputs.
    int probes = 0;
    std::string flavour;
    unsigned side = 0, ep_square = 0, castles = 0;
    std::vector<unsigned> white_squares, black_squares;
    std::vector<unsigned> white_types, black_types;
};

inline FakeLibrary Fake;

inline int fake_list_index(GtbPaths list) {
    const long i = list - Fake.list_slots;
    if (list == nullptr || i < 0 || i >= Fake.lists) {
        ADD_FAILURE() << "not a list handed out by gtb_paths_new";
        return -1;
    }
    return int(i);
}

inline GtbPaths fake_paths_new() {
    Fake.calls.push_back("paths_new");
    Fake.directories.clear();
    return &Fake.list_slots[Fake.lists++];
}

inline GtbPaths fake_paths_add(GtbPaths list, const char* directory) {
    Fake.calls.push_back(std::string("paths_add ") + directory);
    const int i = fake_list_index(list);
    if (i >= 0 && Fake.list_state[i] != 0) ADD_FAILURE() << "directory added to a list in use or freed";
    Fake.directories.push_back(directory);
    return list;
}

inline GtbPaths fake_paths_free(GtbPaths list) {
    Fake.calls.push_back("paths_free");
    const int i = fake_list_index(list);
    if (i >= 0 && Fake.list_state[i] == 2) ADD_FAILURE() << "list freed twice";
    if (i >= 0 && i == Fake.started_list && Fake.started) ADD_FAILURE() << "list freed before the stop";
    if (i >= 0) Fake.list_state[i] = 2;
    return nullptr;
}

inline void fake_start(int verbosity, int scheme, GtbPaths list) {
    Fake.calls.push_back("start " + std::to_string(verbosity) + " " + std::to_string(scheme));
    if (Fake.started) ADD_FAILURE() << "started twice";
    const int i = fake_list_index(list);
    if (i >= 0 && Fake.list_state[i] != 0) ADD_FAILURE() << "started with a list in use or freed";
    if (i >= 0) Fake.list_state[i] = 1;
    Fake.started_list = i;
    Fake.started = true;
    Fake.scheme = scheme;
}

inline bool fake_cache_start(int32_t bytes, int wdl_share) {
    Fake.calls.push_back("cache_start " + std::to_string(bytes) + " " + std::to_string(wdl_share));
    if (!Fake.started || Fake.cache_on) ADD_FAILURE() << "cache started out of order";
    Fake.cache_on = true;
    return true;
}

inline void fake_stats_reset() { Fake.calls.push_back("stats_reset"); }

inline void fake_cache_stop() {
    Fake.calls.push_back("cache_stop");
    if (!Fake.cache_on) ADD_FAILURE() << "cache stopped while not started";
    Fake.cache_on = false;
}

inline void fake_stop() {
    Fake.calls.push_back("stop");
    if (!Fake.started) ADD_FAILURE() << "stopped twice";
    if (Fake.cache_on) ADD_FAILURE() << "stopped before the cache";
    Fake.started = false;
}

inline void fake_record(const char* flavour, unsigned side, unsigned ep_square, unsigned castles,
                        const unsigned* white_squares, const unsigned* black_squares,
                        const unsigned char* white_types, const unsigned char* black_types, unsigned* result) {
    ++Fake.probes;
    Fake.flavour = flavour;
    Fake.side = side;
    Fake.ep_square = ep_square;
    Fake.castles = castles;
    // Up to and including the end marker.
    auto copy_squares = [](const unsigned* s, std::vector<unsigned>& out) {
        out.clear();
        do out.push_back(*s); while (*s++ != GtbNoSquare && out.size() < 17);
    };
    auto copy_types = [](const unsigned char* t, std::vector<unsigned>& out) {
        out.clear();
        do out.push_back(*t); while (*t++ != 0 && out.size() < 17);
    };
    copy_squares(white_squares, Fake.white_squares);
    copy_squares(black_squares, Fake.black_squares);
    copy_types(white_types, Fake.white_types);
    copy_types(black_types, Fake.black_types);
    if (*result != GtbUnknown) ADD_FAILURE() << "result code not preset to unknown";
    *result = Fake.result;
}

template <int Flavour>
bool fake_dtm(unsigned side, unsigned ep_square, unsigned castles, const unsigned* ws, const unsigned* bs,
              const unsigned char* wt, const unsigned char* bt, unsigned* result, unsigned* plies) {
    fake_record(Flavour == 0 ? "dtm_hard" : "dtm_soft", side, ep_square, castles, ws, bs, wt, bt, result);
    *plies = Fake.plies;
    return Fake.found;
}

template <int Flavour>
bool fake_wdl(unsigned side, unsigned ep_square, unsigned castles, const unsigned* ws, const unsigned* bs,
              const unsigned char* wt, const unsigned char* bt, unsigned* result) {
    fake_record(Flavour == 0 ? "wdl_hard" : "wdl_soft", side, ep_square, castles, ws, bs, wt, bt, result);
    return Fake.found;
}

// Every block decodes.
inline bool fake_block_decodes(int, const unsigned char*, size_t, size_t) { return true; }

inline const GtbComponent FakeComponent = {
    fake_paths_new,  fake_paths_add,  fake_paths_free, fake_start,  fake_cache_start, fake_stats_reset,
    fake_cache_stop, fake_stop,       fake_dtm<0>,     fake_dtm<1>, fake_wdl<0>,      fake_wdl<1>,
    fake_block_decodes,
};

// A directory of the smallest files that pass for compressed tables of the
// given materials ("krk", ...), so that probes of them reach the fake.
inline std::string fake_table_directory(const std::vector<std::string>& names) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "zelvatra-fake-tables";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // A 40-byte header giving 16384 values a block, then the offsets of two
    // blocks (one for each side to move) of two bytes each.
    unsigned char bytes[56] = {};
    bytes[9] = 0x40;
    bytes[32] = bytes[40] = 52;
    bytes[44] = 54;
    bytes[48] = 56;
    for (const std::string& name : names)
        std::ofstream(dir / (name + ".gtb.cp4"), std::ios::binary).write(reinterpret_cast<char*>(bytes), 56);
    return dir.string();
}

// Runs with the fake in place of the library, from default options and a
// stopped component; afterwards the library is back as the test main left it.
//
// It runs in a fresh working folder holding the (empty) folders the tests
// name: a folder that cannot be listed is left out before the library sees it.
class FakeLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        home_ = fs::current_path();
        folder_ = fs::temp_directory_path() / ("zelvatra-fake-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        // Names with a drive are folders here on Linux only; on Windows
        // they name other drives.
        for (const char* name : {"a", "b", "tb", "tb0", "tb1", "tb2", "tb3", "tb4", "C:/gtb", "D:/tb5",
                                 "one dir/with blanks"})
            if (fs::path(name).is_relative()) fs::create_directories(folder_ / name);
        fs::current_path(folder_);
        assign_option("UseGaviotaTb", "false");
        configure_tablebases();
        Fake = FakeLibrary{};
        use_gtb_component(&FakeComponent);
        build_option_table();
    }

    void TearDown() override {
        assign_option("UseGaviotaTb", "false");
        configure_tablebases();
        use_gtb_component(nullptr);
        build_option_table();
        assign_option("GaviotaTbPath", ";");
        configure_tablebases();
        std::filesystem::current_path(home_);
        std::filesystem::remove_all(folder_);
    }

    std::filesystem::path home_, folder_;

    // One "setoption" line after "setoption"; returns the calls it made.
    static std::vector<std::string> setoption(const std::string& rest) {
        Fake.calls.clear();
        std::istringstream tokens(rest);
        run_setoption(tokens);
        return Fake.calls;
    }
};

}  // namespace zelvatra
