#include "tablebases/tablebases.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <random>
#include <set>
#include <vector>

#include "board/bitboard.h"
#include "board/movegen.h"
#include "board/position.h"
#include "options/options.h"
#include "tablebases/gtb.h"
#include "tablebases/gtb_file.h"
#include "tablebases/link_folder.h"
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

// A folder of "GaviotaTbPath" and what the library is given of it: the
// folder itself, a folder of links to its sound tables when it holds a bad
// one, or nothing (then given is empty).
struct GaviotaFolder {
    std::string folder;
    std::vector<fs::path> sound;
    bool has_bad = false;
    std::string given;
};

// Folders of links the component reads; removed once it is stopped.
LinkFolders Links("gaviota");

void give_folder(GaviotaFolder& f) {
    if (!f.has_bad)
        f.given = f.folder;
    else
        f.given = f.sound.empty() ? std::string() : Links.make(f.sound);
}

void report_left_out(const std::string& file, GtbFault fault, const GaviotaFolder& f) {
    std::cout << "info string Tablebase file " << file << ' ' << gtb_fault_text(fault) << "; "
              << (f.given.empty() ? f.folder + " left out" : std::string("left out")) << std::endl;
}

// The folder's tables with their checks; the bad ones are named.
GaviotaFolder scan_folder(const std::string& directory, int scheme) {
    GaviotaFolder f{directory, {}, false, {}};
    std::vector<std::pair<std::string, GtbFault>> bad;
    const std::vector<fs::path> files = table_files(directory, scheme);
    const std::vector<GtbFault> faults = gtb_file_faults(files, scheme);
    for (size_t i = 0; i < files.size(); ++i) {
        if (faults[i] == GtbFault::None)
            f.sound.push_back(files[i]);
        else
            bad.emplace_back(files[i].string(), faults[i]);
    }
    f.has_bad = !bad.empty();
    give_folder(f);
    for (const auto& [file, fault] : bad) report_left_out(file, fault, f);
    // A GUI may point the path at a folder of its own at every game.
    if (files.empty()) std::cout << "info string Found no Gaviota tables in " << directory << std::endl;
    return f;
}

// The first table the library reads, of the folders in order, whose values
// do not follow its pieces' moves or cannot be read, with its folder and
// what is wrong; false when there is none.
bool misnamed_table(const std::vector<GaviotaFolder>& folders, int scheme, size_t& folder, size_t& file,
                    GtbFault& fault) {
    const size_t suffix = std::string(tablebase_suffix(scheme)).size();
    std::set<std::string> seen;
    for (folder = 0; folder < folders.size(); ++folder)
        for (file = 0; file < folders[folder].sound.size(); ++file) {
            const std::string name = folders[folder].sound[file].filename().string();
            const std::string material = name.substr(0, name.size() - suffix);
            uint32_t a, b;
            if (!table_materials(material, a, b) || !seen.insert(material).second) continue;
            const TableCheck check = values_follow_moves(material);
            if (check != TableCheck::Agrees) {
                fault = check == TableCheck::Disagrees ? GtbFault::OtherMaterial : GtbFault::Unread;
                return true;
            }
        }
    return false;
}

void start_component(const std::vector<GaviotaFolder>& folders, int32_t mb, int scheme) {
    const GtbComponent& gtb = gtb_component();
    Config.paths = gtb.gtb_paths_new();
    std::fill(Present.begin(), Present.end(), false);
    for (const GaviotaFolder& f : folders) {
        Config.paths = gtb.gtb_paths_add(Config.paths, f.given.c_str());
        note_tables(f.sound, scheme);
    }
    gtb.gtb_start(0, scheme, Config.paths);
    gtb.gtb_cache_start(int32_t(uint32_t(mb) << 20), WdlCacheShare);
    gtb.gtb_stats_reset();
    Config.cache_mb = mb;
    Config.started.store(true, std::memory_order_relaxed);
}

// The component no longer reads any folder of links.
void stop_all() {
    if (Config.cache_mb != 0) stop_component();
    Links.remove_all();
}

void configure_gaviota() {
    const bool use = option_bool("UseGaviotaTb");
    const std::string paths = option_text("GaviotaTbPath");
    const int32_t mb = option_int("GaviotaTbCache");
    const int scheme = tablebase_scheme(option_text("GaviotaTbCompression"));
    Config.chess960.store(option_bool("UCI_Chess960"), std::memory_order_relaxed);

    if (!use) {
        stop_all();
        return;
    }
    if (mb == Config.cache_mb && paths == Config.paths_text && scheme == Config.scheme) return;
    stop_all();

    Config.paths_text = paths;
    Config.scheme = scheme;
    std::vector<GaviotaFolder> folders;
    for (const std::string& directory : split_path_list(paths, GaviotaPathSeparator)) {
        if (!folder_usable(directory)) {
            std::cout << "info string Tablebase folder " << directory << " cannot be read; left out" << std::endl;
            continue;
        }
        GaviotaFolder f = scan_folder(directory, scheme);
        if (!f.given.empty()) folders.push_back(std::move(f));
    }
    start_component(folders, mb, scheme);
    // Probing tells a misnamed table: it is left out and the component
    // started again without it.
    if (!gtb_component_is_library()) return;
    size_t folder, file;
    GtbFault fault;
    while (misnamed_table(folders, scheme, folder, file, fault)) {
        stop_component();
        GaviotaFolder& f = folders[folder];
        const std::string misnamed = f.sound[file].string();
        f.sound.erase(f.sound.begin() + std::ptrdiff_t(file));
        if (f.has_bad) Links.remove(f.given);
        f.has_bad = true;
        give_folder(f);
        report_left_out(misnamed, fault, f);
        if (f.given.empty()) folders.erase(folders.begin() + std::ptrdiff_t(folder));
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
