// Finds test fixtures in the tablebases: for king and queen, and king and
// rook, against the bare king, the longest mate with the stronger side to
// move, by probing every legal placement. Prints the plies, the mate in
// moves and the first such position in FEN.
//
// Usage: tb_fixtures [tablebase directory = /usr/share/gaviotatb/gtb4]
//                    [compression scheme 0 to 4 = 4]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "board/bitboard.h"
#include "board/position.h"
#include "options/options.h"
#include "shell/startup.h"
#include "tablebases/probe.h"
#include "tablebases/tablebases.h"

namespace {

using namespace zelvatra;

std::string fen_of(Square white_king, Square white_piece, char piece, Square black_king) {
    std::string fen;
    for (int rank = 7; rank >= 0; --rank) {
        int empty = 0;
        for (int file = 0; file < 8; ++file) {
            const Square s = make_square(file, rank);
            const char c = s == white_king ? 'K' : s == white_piece ? piece : s == black_king ? 'k' : 0;
            if (!c) {
                ++empty;
                continue;
            }
            if (empty) fen += char('0' + empty);
            empty = 0;
            fen += c;
        }
        if (empty) fen += char('0' + empty);
        if (rank) fen += '/';
    }
    return fen + " w - - 0 1";
}

void longest_mate(char piece) {
    Board board;
    int longest = -1;
    std::string longest_fen;
    long positions = 0;
    for (Square wk = 0; wk < 64; ++wk)
        for (Square wp = 0; wp < 64; ++wp)
            for (Square bk = 0; bk < 64; ++bk) {
                if (wk == wp || wk == bk || wp == bk) continue;
                if (std::abs(file_of(wk) - file_of(bk)) <= 1 && std::abs(rank_of(wk) - rank_of(bk)) <= 1) continue;
                // Black, not to move, must not stand in check.
                const Bitboard occupied = (Bitboard(1) << wk) | (Bitboard(1) << bk);
                const Bitboard attacks = piece == 'Q' ? queen_attacks(wp, occupied) : rook_attacks(wp, occupied);
                if (attacks & (Bitboard(1) << bk)) continue;
                const std::string fen = fen_of(wk, wp, piece, bk);
                if (!board.set_from_fen(fen, false)) continue;
                ++positions;
                const Value v = probe_tablebases(board, 0, true, true);
                if (v == NoneValue || v <= 0) continue;
                const int plies = MateValue - v;
                if (plies > longest) {
                    longest = plies;
                    longest_fen = fen;
                }
            }
    std::printf("K%cK: %ld positions, longest mate %d plies (mate in %d): %s\n", piece, positions, longest,
                (longest + 1) / 2, longest_fen.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    start_up();
    static const char* const Compressions[] = {"Uncompressed", "Huffman (cp1)", "LZF (cp2)", "Zlib-9 (cp3)",
                                               "LZMA-5-4k (cp4)"};
    assign_option("GaviotaTbPath", argc > 1 ? argv[1] : "/usr/share/gaviotatb/gtb4");
    assign_option("GaviotaTbCompression", Compressions[argc > 2 ? std::atoi(argv[2]) % 5 : 4]);
    configure_tablebases();
    longest_mate('Q');
    longest_mate('R');
    shut_down();
    return 0;
}
