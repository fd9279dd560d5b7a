#include "tablebases/tablebases.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <set>
#include <vector>

#include "board/bitboard.h"
#include "board/movegen.h"
#include "board/position.h"
#include "options/options.h"
#include "tablebases/gtb.h"
#include "tablebases/paths.h"
#include "tablebases/probe.h"
#include "tablebases/quiet_position.h"
#include "tablebases/syzygy.h"

namespace zelvatra {

namespace {

namespace fs = std::filesystem;

// The Gaviota library splits its folder lists here, on every platform.
constexpr char GaviotaPathSeparator = ';';

// Share of the cache, in 128ths, for win/draw/loss data.
constexpr int WdlCacheShare = 124;

// What the component was started with. cache_mb is 0 while it is stopped;
// the two flags are read by the probing threads.
struct TablebaseConfig {
    int32_t cache_mb = 0;
    std::string paths_text;
    int scheme = 4;
    GtbPaths paths = nullptr;
    std::atomic<bool> started{false};
    std::atomic<bool> chess960{false};
};

TablebaseConfig Config;

// Which materials have a table file in the directories handed to the
// component, so that a probe the library can only fail skips its lock. A
// material packs, for white then black, the counts of queens, rooks,
// bishops, knights and pawns, two bits each. Written only between searches.
constexpr int MaterialBits = 20;
constexpr PieceType TableOrder[5] = {Queen, Rook, Bishop, Knight, Pawn};
std::vector<bool> Present(size_t(1) << MaterialBits);

void stop_component() {
    const GtbComponent& gtb = gtb_component();
    gtb.gtb_cache_stop();
    gtb.gtb_stop();
    Config.paths = gtb.gtb_paths_free(Config.paths);
    Config.cache_mb = 0;
    Config.started.store(false, std::memory_order_relaxed);
}

// The entries of a directory whose names end in the scheme's suffix; none
// when it cannot be listed.
std::vector<fs::path> scheme_files(const std::string& directory, int scheme) {
    const std::string suffix = tablebase_suffix(scheme);
    std::vector<fs::path> files;
    std::error_code error;
    fs::directory_iterator it(directory, error);
    for (const fs::directory_iterator end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            files.push_back(it->path());
    }
    return files;
}

uint32_t read_u32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// A compressed table starts with a 40-byte header and the offsets of its
// blocks (one more than there are blocks), the first pointing just past the
// offsets, each at least the one before, the last at the end of the file.
bool block_index_sound(std::ifstream& file, uint64_t size) {
    constexpr uint64_t HeaderBytes = 40;
    unsigned char word[4];
    if (size < HeaderBytes + 8 || !file.seekg(HeaderBytes) || !file.read(reinterpret_cast<char*>(word), 4))
        return false;
    const uint64_t first = read_u32(word);
    if (first < HeaderBytes + 8 || first > size || (first - HeaderBytes) % 4 != 0) return false;
    uint64_t previous = first;
    for (uint64_t at = HeaderBytes + 4; at < first; at += 4) {
        if (!file.read(reinterpret_cast<char*>(word), 4)) return false;
        const uint64_t offset = read_u32(word);
        if (offset < previous || offset > size) return false;
        previous = offset;
    }
    return previous == size;
}

bool usable_table_file(const fs::path& path, int scheme) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return false;
    const uint64_t size = fs::file_size(path, error);
    if (error || size == 0) return false;
    std::ifstream file(path, std::ios::binary);
    char first;
    if (!file || !file.read(&first, 1)) return false;
    // The layout of uncompressed files is not checked beyond this.
    return scheme == 0 || block_index_sound(file, size);
}

// The material of a table name such as "krpkr", in both colourings; false
// for a name that is none.
bool table_materials(const std::string& name, uint32_t& as_named, uint32_t& flipped) {
    const size_t second_king = name.find('k', 1);
    if (name.empty() || name[0] != 'k' || second_king == std::string::npos) return false;
    uint32_t side[2] = {0, 0};
    for (size_t i = 1; i < name.size(); ++i) {
        if (i == second_king) continue;
        const size_t t = std::string("qrbnp").find(name[i]);
        if (t == std::string::npos) return false;
        uint32_t& field = side[i > second_king];
        const int shift = 2 * int(t);
        if (((field >> shift) & 3) == 3) return false;
        field += uint32_t(1) << shift;
    }
    as_named = side[0] | side[1] << 10;
    flipped = side[1] | side[0] << 10;
    return true;
}

void note_tables(const std::vector<fs::path>& files, int scheme) {
    const size_t suffix = std::string(tablebase_suffix(scheme)).size();
    for (const fs::path& file : files) {
        const std::string name = file.filename().string();
        uint32_t a, b;
        if (table_materials(name.substr(0, name.size() - suffix), a, b)) Present[a] = Present[b] = true;
    }
}

}  // namespace

int tablebase_scheme(const std::string& compression) {
    static const char* const Names[] = {"Uncompressed", "Huffman (cp1)", "LZF (cp2)", "Zlib-9 (cp3)"};
    for (int scheme = 0; scheme < 4; ++scheme)
        if (compression == Names[scheme]) return scheme;
    return 4;
}

const char* tablebase_suffix(int scheme) {
    // Uncompressed files carry no ".cp0": the library looks for ".gtb".
    static const char* const Suffixes[] = {".gtb", ".gtb.cp1", ".gtb.cp2", ".gtb.cp3", ".gtb.cp4"};
    return Suffixes[scheme];
}

std::string unusable_table_file(const std::string& directory, int scheme) {
    for (const fs::path& file : scheme_files(directory, scheme))
        if (!usable_table_file(file, scheme)) return file.string();
    return {};
}

namespace {

// Whether the library can take a folder: it writes each folder with a
// table's file name into a fixed buffer, so a longer name would overflow it,
// and a folder that cannot be listed would only ever fail.
bool folder_usable(const std::string& directory) {
    if (directory.size() + GtbLongestFileName >= GtbMaxPathLength) return false;
    std::error_code error;
    fs::directory_iterator it(directory, error);
    return !error;
}

// The material of a table name ("krpkr") as a FEN of a quiet placement (all
// its moves stay in its own table); empty when none was met.
std::string quiet_fen(const std::string& name, bool white_to_move, std::mt19937& random) {
    const size_t second_king = name.find('k', 1);
    Piece pieces[8];
    const int count = int(std::min<size_t>(name.size(), 8));
    for (int i = 0; i < count; ++i)
        pieces[i] = make_piece(size_t(i) < second_king ? White : Black, PieceType(std::string(" pnbrqk").find(name[i])));
    Piece squares[64];
    if (!quiet_squares(pieces, count, white_to_move ? White : Black, random, squares)) return {};
    std::string fen;
    for (int rank = 7; rank >= 0; --rank) {
        int empty = 0;
        for (int file = 0; file < 8; ++file) {
            const Piece p = squares[rank * 8 + file];
            if (!p) {
                ++empty;
                continue;
            }
            if (empty) fen += char('0' + empty);
            empty = 0;
            const char c = " PNBRQK"[type_of(p)];
            fen += color_of(p) == White ? c : char(c - 'A' + 'a');
        }
        if (empty) fen += char('0' + empty);
        if (rank) fen += '/';
    }
    return fen + (white_to_move ? " w" : " b") + " - - 0 1";
}

// A Gaviota header shows only the layout of the blocks, which every table
// of one shape of material shares: a table copied under another's name
// (kqk.gtb.cp4 over krk.gtb.cp4) passes it, and answers wrongly. Its values
// then disagree with the moves of the named pieces: in a quiet position the
// value is the best of the values after each move. A few such positions of
// each table read tell it.
constexpr int CheckedPositions = 4;

enum class TableCheck { Agrees, Disagrees, Unread };

TableCheck values_follow_moves(const std::string& name) {
    std::mt19937 random(7);
    int checked = 0, read = 0;
    for (int attempt = 0; attempt < 4 * CheckedPositions && checked < CheckedPositions; ++attempt) {
        const std::string fen = quiet_fen(name, attempt % 2 == 0, random);
        if (fen.empty()) return TableCheck::Agrees;
        Board board(fen, false, 0);
        const Value value = probe_tablebases(board, 0, true, true);
        ScoredMove moves[MaxMoves];
        ScoredMove* const end = generate_legal(board, moves, false);
        read += value != NoneValue;
        if (value == NoneValue || end == moves) continue;
        Value best = -InfiniteValue;
        for (const ScoredMove* m = moves; m != end && best != NoneValue; ++m) {
            UndoRecord record;
            board.make_move(m->move, record);
            const Value after = probe_tablebases(board, 1, true, true);
            board.unmake_move(m->move);
            best = after == NoneValue ? NoneValue : std::max(best, Value(-after));
        }
        if (best == NoneValue) continue;
        if (best != value) return TableCheck::Disagrees;
        ++checked;
    }
    // The library refuses some tables it has found: one in an earlier folder
    // then hides a good one in a later folder.
    return read == 0 ? TableCheck::Unread : TableCheck::Agrees;
}

// The first file the library reads, of the folders in order, whose values
// do not follow its pieces' moves or cannot be read, with what is wrong and
// its folder's place in the list; false when there is none.
bool misnamed_table(const std::vector<std::string>& folders, int scheme, std::string& file, TableCheck& fault,
                    size_t& folder) {
    const size_t suffix = std::string(tablebase_suffix(scheme)).size();
    std::set<std::string> seen;
    for (folder = 0; folder < folders.size(); ++folder)
        for (const fs::path& path : scheme_files(folders[folder], scheme)) {
            const std::string name = path.filename().string();
            const std::string material = name.substr(0, name.size() - suffix);
            uint32_t a, b;
            if (!table_materials(material, a, b) || !seen.insert(material).second) continue;
            fault = values_follow_moves(material);
            if (fault != TableCheck::Agrees) {
                file = path.string();
                return true;
            }
        }
    return false;
}

void start_component(const std::vector<std::string>& folders, int32_t mb, int scheme) {
    const GtbComponent& gtb = gtb_component();
    Config.paths = gtb.gtb_paths_new();
    std::fill(Present.begin(), Present.end(), false);
    for (const std::string& folder : folders) {
        Config.paths = gtb.gtb_paths_add(Config.paths, folder.c_str());
        note_tables(scheme_files(folder, scheme), scheme);
    }
    gtb.gtb_start(0, scheme, Config.paths);
    gtb.gtb_cache_start(int32_t(uint32_t(mb) << 20), WdlCacheShare);
    gtb.gtb_stats_reset();
    Config.cache_mb = mb;
    Config.started.store(true, std::memory_order_relaxed);
}

void configure_gaviota() {
    const bool use = option_bool("UseGaviotaTb");
    const std::string paths = option_text("GaviotaTbPath");
    const int32_t mb = option_int("GaviotaTbCache");
    const int scheme = tablebase_scheme(option_text("GaviotaTbCompression"));
    Config.chess960.store(option_bool("UCI_Chess960"), std::memory_order_relaxed);

    if (!use) {
        if (Config.cache_mb != 0) stop_component();
        return;
    }
    if (mb == Config.cache_mb && paths == Config.paths_text && scheme == Config.scheme) return;
    if (Config.cache_mb != 0) stop_component();

    Config.paths_text = paths;
    Config.scheme = scheme;
    std::vector<std::string> folders;
    for (const std::string& directory : split_path_list(paths, GaviotaPathSeparator)) {
        if (!folder_usable(directory)) {
            std::cout << "info string Tablebase folder " << directory << " cannot be read; left out" << std::endl;
            continue;
        }
        // The library would crash on such a file, so its directory stays out.
        const std::string bad = unusable_table_file(directory, scheme);
        if (!bad.empty()) {
            std::cout << "info string Tablebase file " << bad << " is not a table; " << directory << " left out"
                      << std::endl;
            continue;
        }
        // A GUI may point the path at a folder of its own at every game.
        if (scheme_files(directory, scheme).empty())
            std::cout << "info string Found no Gaviota tables in " << directory << std::endl;
        folders.push_back(directory);
    }
    start_component(folders, mb, scheme);
    // Probing tells a misnamed table: its folder is left out and the
    // component started again without it.
    if (!gtb_component_is_library()) return;
    std::string misnamed;
    TableCheck fault;
    for (size_t folder; misnamed_table(folders, scheme, misnamed, fault, folder);) {
        std::cout << "info string Tablebase file " << misnamed
                  << (fault == TableCheck::Disagrees ? " holds other pieces than its name says; "
                                                     : " cannot be read by the library; ")
                  << folders[folder] << " left out" << std::endl;
        folders.erase(folders.begin() + std::ptrdiff_t(folder));
        stop_component();
        start_component(folders, mb, scheme);
    }
}

}  // namespace

void configure_tablebases() {
    configure_gaviota();
    configure_syzygy();
}

bool tablebases_started() { return Config.started.load(std::memory_order_relaxed); }

bool tablebases_chess960() { return Config.chess960.load(std::memory_order_relaxed); }

bool tablebase_present(const Board& board) {
    uint32_t material = 0;
    for (Color c : {White, Black})
        for (int i = 0; i < 5; ++i) {
            const int n = board.count(c, TableOrder[i]);
            if (n > 3) return false;
            material |= uint32_t(n) << (2 * i + 10 * c);
        }
    return Present[material];
}

}  // namespace zelvatra
