// Zobrist keys, built once at start-up from a fixed generator.
#include "board/position.h"

namespace zelvatra {

HashKey ZobristPieceSquare[2][8][64];
HashKey ZobristEnPassant[64];
HashKey ZobristCastle[16];
HashKey ZobristSide;
HashKey ExclusionKey;

namespace {

// Small 64-bit generator; its seed and fill order fix every hash key.
struct KeyGenerator {
    uint64_t a = 0xF1EA5EED, b = 0xD4E12C77, c = 0xD4E12C77, d = 0xD4E12C77;

    static uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    uint64_t next() {
        uint64_t e = a - rotl(b, 7);
        a = b ^ rotl(c, 13);
        b = c + rotl(d, 37);
        c = d + e;
        d = e + a;
        return d;
    }
};

}  // namespace

void init_zobrist() {
    KeyGenerator gen;
    for (int i = 0; i < 73; ++i)
        gen.next();
    for (Color c = White; c <= Black; ++c)
        for (PieceType t = 0; t < 8; ++t)
            for (Square s = 0; s < 64; ++s)
                ZobristPieceSquare[c][t][s] = gen.next();
    for (Square s = 0; s < 64; ++s)
        ZobristEnPassant[s] = gen.next();
    for (int r = 0; r < 16; ++r)
        ZobristCastle[r] = gen.next();
    ZobristSide = gen.next();
    ExclusionKey = gen.next();
}

}  // namespace zelvatra
