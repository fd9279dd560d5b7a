#include "tablebases/syzygy.h"

#include <tbprobe.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "board/bitboard.h"
#include "board/position.h"
#include "options/options.h"
#include "platform/platform.h"
#include "tablebases/link_folder.h"
#include "tablebases/paths.h"
#include "tablebases/quiet_position.h"
#include "tablebases/syzygy_file.h"
#include "tablebases/syzygy_library.h"

namespace zelvatra {

namespace {

namespace fs = std::filesystem;

// "SyzygyPath" as the library was last started with, and the largest table;
// the count is read by every search thread.
std::string LoadedText;
std::atomic<int> Largest{0};
// The folders the library was last started with and what it found there: a
// start again on the same list is skipped (a restart closes every table and
// loads them all again).
std::string StartedList;
int StartedLargest = 0;

FathomEntries Library;

// Finds the library's entry points once; false when it is not there.
bool open_library() {
    static bool tried = false;
    if (tried) return Library.init != nullptr;
    tried = true;
    FathomEntries f;
    if (!find_fathom_entries(f)) return false;
    Library = f;
    return true;
}

bool empty_path(const std::string& text) { return text.empty() || text == "<empty>"; }

// What a folder holds: its table files that pass their checks, the stems of
// the win/draw/loss tables among them, and the others with their faults.
struct FolderTables {
    std::vector<fs::path> sound;
    std::set<std::string> stems;
    std::vector<std::pair<std::string, SyzygyFault>> bad;
};

// False when the folder cannot be listed.
bool scan_folder(const std::string& folder, FolderTables& tables) {
    std::error_code error;
    if (!fs::is_directory(folder, error) || error) return false;
    fs::directory_iterator it(folder, error);
    if (error) return false;
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        if (error) return false;
        std::string stem;
        bool wdl;
        if (!syzygy_table_name(it->path().filename().string(), stem, wdl)) continue;
        const SyzygyFault fault = syzygy_file_fault(it->path().string());
        if (fault != SyzygyFault::None) {
            tables.bad.emplace_back(it->path().string(), fault);
            continue;
        }
        tables.sound.push_back(it->path());
        if (wdl) tables.stems.insert(stem);
    }
    std::sort(tables.bad.begin(), tables.bad.end());
    return true;
}

// Folders of links to the sound files of folders that hold a bad one, in
// use by the library.
LinkFolders Links("syzygy");

// Board in the library's terms.
struct TbPosition {
    uint64_t white, black, kings, queens, rooks, bishops, knights, pawns;
    unsigned ep;
    bool white_to_move;
};

TbPosition tb_position(const Board& board) {
    const Square ep = board.ep_square();
    return {board.by_color[White], board.by_color[Black], board.by_type[King],   board.by_type[Queen],
            board.by_type[Rook],   board.by_type[Bishop], board.by_type[Knight], board.by_type[Pawn],
            ep == NoSquare ? 0u : unsigned(ep), board.side() == White};
}

// Whether a position has occurred twice since the last zeroing move: the
// library then ranks wins by their distance, so that the game moves on.
bool repeated_since_zeroing(const Board& board) {
    const UndoRecord& st = *board.state;
    const int n = std::min({st.rule50, st.game_ply, st.plies_from_null});
    for (int back = 0; back <= n; ++back) {
        const HashKey key = board.key_history[(st.game_ply - back) & (KeyHistorySize - 1)];
        // Plies before a set-up position are unknown and hold no key.
        if (key == 0) continue;
        for (int further = back + 4; further <= n; further += 2)
            if (board.key_history[(st.game_ply - further) & (KeyHistorySize - 1)] == key) return true;
    }
    return false;
}

Move engine_move(TbMove m, const Move* moves, int count) {
    const Square from = Square(TB_MOVE_FROM(m)), to = Square(TB_MOVE_TO(m));
    const unsigned promotes = TB_MOVE_PROMOTES(m);
    // The library numbers queen 1 to knight 4.
    const PieceType promotion = promotes ? PieceType(Queen + 1 - int(promotes)) : PieceType(0);
    for (int i = 0; i < count; ++i)
        if (move_from(moves[i]) == from && move_to(moves[i]) == to &&
            (is_promotion(moves[i]) ? move_promotion(moves[i]) : PieceType(0)) == promotion)
            return moves[i];
    return NoMove;
}

// A quiet position of a table's material (white the side before the "v");
// false when none was met.
bool quiet_position(const std::string& stem, TbPosition& p) {
    std::mt19937 random(1);
    const size_t v = stem.find('v');
    Piece pieces[8];
    int count = 0;
    for (size_t i = 0; i < stem.size() && count < 8; ++i)
        if (i != v) pieces[count++] = make_piece(i < v ? White : Black, PieceType(std::string(" PNBRQK").find(stem[i])));
    Piece squares[64];
    for (Color us : {White, Black}) {
        if (!quiet_squares(pieces, count, us, random, squares)) continue;
        p = {0, 0, 0, 0, 0, 0, 0, 0, 0, us == White};
        Bitboard* by_type[] = {&p.pawns, &p.knights, &p.bishops, &p.rooks, &p.queens, &p.kings};
        for (Square s = 0; s < 64; ++s) {
            if (!squares[s]) continue;
            (color_of(squares[s]) == White ? p.white : p.black) |= Bitboard(1) << s;
            *by_type[type_of(squares[s]) - Pawn] |= Bitboard(1) << s;
        }
        return true;
    }
    return false;
}

// Debian's build of the library takes no lock when a table is first probed,
// which maps its file and sets up its decoding tables: two threads meeting an
// unloaded table at once corrupt each other's set-up, and another thread can
// read a half-built one. Every start unloads all tables, so each
// win/draw/loss table is loaded here, on this one thread, by probing a
// position of its material where no capture can decide the result before the
// table is read. Distance-to-zeroing tables are probed only at the root,
// before the other threads search.
void load_tables(const std::set<std::string>& stems) {
    for (const std::string& stem : stems) {
        TbPosition p;
        if (!quiet_position(stem, p)) continue;
        Library.probe_wdl(p.white, p.black, p.kings, p.queens, p.rooks, p.bishops, p.knights, p.pawns, p.ep,
                          p.white_to_move);
    }
}

}  // namespace

void configure_syzygy() {
    const std::string text = option_text("SyzygyPath");
    if (text == LoadedText) return;
    LoadedText = text;
    Largest.store(0, std::memory_order_relaxed);
    if (empty_path(text)) return;
    if (!open_library()) {
        std::cout << "info string Syzygy library libfathom not found" << std::endl;
        return;
    }

    std::string accepted;
    std::set<std::string> tables;
    LinkFolders links("syzygy");
    for (const std::string& folder : split_path_list(text)) {
        FolderTables found;
        if (!scan_folder(folder, found)) {
            std::cout << "info string Syzygy folder " << folder << " cannot be read; left out" << std::endl;
            continue;
        }
        std::string given = folder;
        if (!found.bad.empty()) {
            given = found.sound.empty() ? std::string() : links.make(found.sound);
            const bool whole = given.empty() && !found.sound.empty();
            for (const auto& [file, fault] : found.bad)
                std::cout << "info string Syzygy file " << file << ' ' << syzygy_fault_text(fault) << "; "
                          << (whole ? folder + " left out" : std::string("left out")) << std::endl;
            if (given.empty()) continue;
        }
        if (!accepted.empty()) accepted += PathListSeparator;
        accepted += given;
        tables.insert(found.stems.begin(), found.stems.end());
    }
    // An empty list would leave the tables of the last start in place.
    if (!accepted.empty()) {
        if (accepted != StartedList) {
            StartedList = accepted;
            // The library's Linux code reports each table it closes here as
            // a failed unmap (it reads munmap's result the wrong way round;
            // the unmap succeeds): a line a table on every start after the
            // first, which must not reach a pipe that nobody reads.
            platform::without_standard_error([&] {
                StartedLargest = Library.init(accepted.c_str()) ? int(*Library.largest) : 0;
                load_tables(tables);
            });
            // The tables of the last start are unmapped now.
            Links.replace_with(links);
        }
        Largest.store(StartedLargest, std::memory_order_relaxed);
    }
    const int largest = Largest.load(std::memory_order_relaxed);
    if (largest == 0)
        std::cout << "info string Found no Syzygy tables" << std::endl;
    else
        std::cout << "info string Found " << tables.size() << " Syzygy tables, up to " << largest << " pieces"
                  << std::endl;
}

int syzygy_largest() { return Largest.load(std::memory_order_relaxed); }

Value probe_syzygy_wdl(Board& board, int ply, bool rule50) {
    const TbPosition p = tb_position(board);
    // The caller has seen a zero fifty-move count and no castling rights.
    const unsigned wdl = Library.probe_wdl(p.white, p.black, p.kings, p.queens, p.rooks, p.bishops, p.knights,
                                           p.pawns, p.ep, p.white_to_move);
    if (wdl == TB_RESULT_FAILED) return NoneValue;
    ++board.tb_hits;
    const Value win = TablebaseWinValue - ply;
    switch (wdl) {
        case TB_WIN: return win;
        case TB_CURSED_WIN: return rule50 ? DrawValue : win;
        case TB_BLESSED_LOSS: return rule50 ? DrawValue : -win;
        case TB_LOSS: return -win;
        default: return DrawValue;
    }
}

int filter_root_moves_by_syzygy(Board& board, bool rule50, Move* moves, int count, Value& value) {
    // About 100 kB: kept out of the stack.
    static TbRootMoves ranked;
    const TbPosition p = tb_position(board);
    const unsigned castling = unsigned(board.castle_rights());
    ranked.size = 0;
    bool ok = Library.probe_root_dtz(p.white, p.black, p.kings, p.queens, p.rooks, p.bishops, p.knights, p.pawns,
                                unsigned(board.rule50()), castling, p.ep, p.white_to_move,
                                repeated_since_zeroing(board), rule50, &ranked) != 0;
    // Without a distance-to-zeroing file the win/draw/loss tables rank alone.
    if (!ok) {
        ranked.size = 0;
        ok = Library.probe_root_wdl(p.white, p.black, p.kings, p.queens, p.rooks, p.bishops, p.knights, p.pawns,
                               unsigned(board.rule50()), castling, p.ep, p.white_to_move, rule50, &ranked) != 0;
    }
    if (!ok) return 0;
    // Each root move's rank came from a probe of the tables.
    board.tb_hits += ranked.size;

    std::vector<int> rank(size_t(count), 0);
    std::vector<bool> known(size_t(count), false);
    for (unsigned j = 0; j < ranked.size; ++j) {
        const Move m = engine_move(ranked.moves[j].move, moves, count);
        for (int i = 0; i < count; ++i)
            if (moves[i] == m && m != NoMove) {
                rank[size_t(i)] = ranked.moves[j].tbRank;
                known[size_t(i)] = true;
            }
    }
    int best = rank[0];
    for (int i = 0; i < count; ++i) {
        if (!known[size_t(i)]) return 0;
        best = std::max(best, rank[size_t(i)]);
    }

    // Ranks at or above the bound are wins, at or below its negation losses;
    // a win or loss beyond the fifty-move rule ranks in between, as a draw.
    const int bound = rule50 ? 900 : 1;
    auto kept = [&](int r) {
        if (best >= bound) return r == best;         // the surest, or once repeated the quickest, win
        if (best > -bound) return r > -bound && r >= std::min(best, 0);  // a draw, keeping a cursed win's chances
        return true;                                 // every move loses: the search picks the toughest
    };
    value = best >= bound ? TablebaseWinValue : best > -bound ? DrawValue : -TablebaseWinValue;
    int k = 0;
    for (int i = 0; i < count; ++i) {
        const Move m = moves[i];
        if (kept(rank[size_t(i)])) moves[k++] = m;
    }
    return k;
}

}  // namespace zelvatra
