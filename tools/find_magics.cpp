// Finds magic multipliers for the sliding-attack tables by a seeded random
// search and prints them as C++ arrays (board/magics.cpp was made with it).
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// The seed must not be zero, because the xorshift steps map zero to zero. It is fixed, and both
// calls to find() draw from this one sequence, so the bishop numbers depend on the rook search
// having run first.
uint64_t state = 0x9E3779B97F4A7C15ULL;
uint64_t next_random() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 2685821657736338717ULL;
}
// Each bit survives three ANDs with a chance of 1/8, so about 8 of 64 bits are set.
uint64_t sparse_random() { return next_random() & next_random() & next_random(); }

struct Dir { int df, dr; };
const Dir Rook[4] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}};
const Dir Bishop[4] = {{1, 1}, {-1, 1}, {1, -1}, {-1, -1}};

uint64_t mask_of(int s, const Dir* dirs) {
    uint64_t m = 0;
    for (int d = 0; d < 4; ++d) {
        int f = (s & 7) + dirs[d].df, r = (s >> 3) + dirs[d].dr;
        // Only the coordinate that changes is held to 1..6, since a piece on the last square of a
        // ray cannot block anything behind it. A rook on square 0 still gets 6 squares up and 6
        // across, 12 bits in all.
        while ((dirs[d].df == 0 || (f >= 1 && f <= 6)) && (dirs[d].dr == 0 || (r >= 1 && r <= 6))) {
            m |= 1ULL << (f | r << 3);
            f += dirs[d].df, r += dirs[d].dr;
        }
    }
    return m;
}

uint64_t attacks_of(int s, uint64_t occ, const Dir* dirs) {
    uint64_t a = 0;
    for (int d = 0; d < 4; ++d) {
        int f = (s & 7) + dirs[d].df, r = (s >> 3) + dirs[d].dr;
        while (f >= 0 && f <= 7 && r >= 0 && r <= 7) {
            uint64_t b = 1ULL << (f | r << 3);
            a |= b;
            // The blocker's own square is already in the set, as it can be captured.
            if (occ & b) break;
            f += dirs[d].df, r += dirs[d].dr;
        }
    }
    return a;
}

void find(const char* name, const Dir* dirs) {
    std::printf("const uint64_t %s[64] = {\n", name);
    for (int s = 0; s < 64; ++s) {
        uint64_t mask = mask_of(s, dirs);
        int bits = __builtin_popcountll(mask);
        std::vector<uint64_t> occ, att;
        uint64_t sub = 0;
        do {
            occ.push_back(sub);
            att.push_back(attacks_of(s, sub, dirs));
            // Steps through every subset of the mask and returns to 0 after the last. With mask
            // 101 in binary, sub runs 000, 001, 100, 101, then 000.
            sub = (sub - mask) & mask;
        } while (sub);
        std::vector<uint64_t> used(size_t(1) << bits);
        // Holds the number of the try that last wrote each slot, so a new candidate needs no
        // clearing. Tries start at 1, which leaves 0 to mean never written.
        std::vector<int> stamp(size_t(1) << bits, 0);
        for (int tries = 1;; ++tries) {
            uint64_t magic = sparse_random();
            if (__builtin_popcountll((mask * magic) >> 56) < 6) continue;
            bool ok = true;
            for (size_t i = 0; i < occ.size() && ok; ++i) {
                size_t idx = (occ[i] * magic) >> (64 - bits);
                // Two occupancies may share a slot as long as their attack sets are equal; only
                // differing sets reject the candidate.
                if (stamp[idx] != tries) stamp[idx] = tries, used[idx] = att[i];
                else if (used[idx] != att[i]) ok = false;
            }
            if (ok) {
                std::printf("    0x%016llXULL,%s", (unsigned long long)magic, (s % 4 == 3) ? "\n" : "");
                break;
            }
        }
    }
    std::printf("};\n\n");
}

}  // namespace

int main() {
    find("RookMagicNumbers", Rook);
    find("BishopMagicNumbers", Bishop);
}
