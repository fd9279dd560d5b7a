#include "tablebases/syzygy.h"

#include <tbprobe.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <vector>

#include "board/position.h"
#include "options/options.h"
#include "tablebases/paths.h"
#include "tablebases/syzygy_library.h"

namespace zelvatra {

namespace {

namespace fs = std::filesystem;

// "SyzygyPath" as the library was last started with, and the largest table;
// the count is read by every search thread.
std::string LoadedText;
std::atomic<int> Largest{0};
// The folders the library was last started with and what it found there: a
// start again on the same list is skipped (a restart unmaps every table,
// complaining on standard error about those never mapped).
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

// A name such as "KQvKR.rtbw": a king, pieces, "v", a king, pieces.
bool table_name(const std::string& name, std::string& stem, bool& wdl) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string suffix = name.substr(dot);
    if (suffix != ".rtbw" && suffix != ".rtbz") return false;
    wdl = suffix == ".rtbw";
    stem = name.substr(0, dot);
    const size_t v = stem.find('v');
    if (v == std::string::npos || stem.size() < 3 || stem[0] != 'K' || v + 1 >= stem.size() || stem[v + 1] != 'K')
        return false;
    for (size_t i = 0; i < stem.size(); ++i)
        if (i != v && std::string("KQRBNP").find(stem[i]) == std::string::npos) return false;
    return true;
}

// The first file named like a table that is none, or empty; the stems of
// the win/draw/loss tables go into found. False when the folder cannot be
// listed.
bool scan_folder(const std::string& folder, std::string& bad, std::set<std::string>& found) {
    std::error_code error;
    if (!fs::is_directory(folder, error) || error) return false;
    fs::directory_iterator it(folder, error);
    if (error) return false;
    std::set<std::string> stems;
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        if (error) return false;
        std::string stem;
        bool wdl;
        if (!table_name(it->path().filename().string(), stem, wdl)) continue;
        if (!syzygy_file_sound(it->path().string())) {
            bad = it->path().string();
            return true;
        }
        if (wdl) stems.insert(stem);
    }
    found.insert(stems.begin(), stems.end());
    return true;
}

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

}  // namespace

bool syzygy_file_sound(const std::string& path) {
    static const unsigned char WdlMagic[4] = {0x71, 0xE8, 0x23, 0x5D};
    static const unsigned char DtzMagic[4] = {0xD7, 0x66, 0x0C, 0xA5};
    std::error_code error;
    if (!fs::is_regular_file(path, error) || error) return false;
    const uintmax_t size = fs::file_size(path, error);
    if (error || size < 64 || size % 64 != 16) return false;
    std::ifstream file(path, std::ios::binary);
    unsigned char magic[4];
    if (!file.read(reinterpret_cast<char*>(magic), 4)) return false;
    const unsigned char* expected = path.compare(path.size() - 5, 5, ".rtbw") == 0 ? WdlMagic : DtzMagic;
    return std::equal(magic, magic + 4, expected);
}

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
    for (const std::string& folder : split_path_list(text)) {
        std::string bad;
        std::set<std::string> found;
        if (!scan_folder(folder, bad, found)) {
            std::cout << "info string Syzygy folder " << folder << " cannot be read; left out" << std::endl;
            continue;
        }
        if (!bad.empty()) {
            std::cout << "info string Syzygy file " << bad << " is not a table; " << folder << " left out"
                      << std::endl;
            continue;
        }
        if (!accepted.empty()) accepted += PathListSeparator;
        accepted += folder;
        tables.insert(found.begin(), found.end());
    }
    // An empty list would leave the tables of the last start in place.
    if (!accepted.empty()) {
        if (accepted != StartedList) {
            StartedList = accepted;
            StartedLargest = Library.init(accepted.c_str()) ? int(*Library.largest) : 0;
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
