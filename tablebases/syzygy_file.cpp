#include "tablebases/syzygy_file.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace zelvatra {

namespace {

namespace fs = std::filesystem;

constexpr uint32_t WdlMagic = 0x5D23E871;
constexpr uint32_t DtzMagic = 0xA50C66D7;
// The library's limits: pieces on the board, symbols of one pair table.
constexpr int MaxPieces = 7;
constexpr unsigned MaxSymbols = 4096;
// Bounds far above any real table, which keep the sizes below in range.
constexpr unsigned MaxBlockBits = 32;
constexpr unsigned MaxIndexBits = 32;
// Pawn tables have one encoding per file of the leading pawn (a to d).
constexpr int PawnFiles = 4;
// Piece codes as the header writes them: the type, plus 8 for the pieces
// after the "v" of the name.
constexpr int SecondSide = 8;
constexpr int PawnCode = 1;
constexpr int King = 6;
// Index and size tables up to this size are checked entry by entry: those
// of every 5-piece table, not those of the largest 6- and 7-piece ones.
constexpr uint64_t MaxCheckedTableBytes = uint64_t(4) << 20;
// Every table ends in a 16-byte checksum, after data padded to 64 bytes.
constexpr uint64_t TrailerBytes = 16;

uint64_t binomial(int n, int k) {
    if (k < 0 || n < k) return 0;
    uint64_t r = 1;
    for (int i = 1; i <= k; ++i) r = r * uint64_t(n - k + i) / uint64_t(i);
    return r;
}

uint64_t align(uint64_t at, uint64_t to) { return (at + to - 1) / to * to; }

// The header, read from the file as far as the checks get.
class Header {
public:
    Header(std::ifstream& file, uint64_t size) : file_(file), size_(size) {}
    // Whether bytes [0, end) are in the file; reads them.
    bool has(uint64_t end) {
        if (end > size_) return false;
        if (end <= bytes_.size()) return true;
        const uint64_t want = std::min(size_, std::max<uint64_t>(end, 2 * bytes_.size() + 4096));
        const size_t old = bytes_.size();
        bytes_.resize(size_t(want));
        file_.seekg(std::streamoff(old));
        return bool(file_.read(reinterpret_cast<char*>(bytes_.data() + old), std::streamsize(want - old)));
    }
    unsigned u8(uint64_t at) const { return bytes_[size_t(at)]; }
    unsigned u16(uint64_t at) const { return u8(at) | u8(at + 1) << 8; }
    uint32_t u32(uint64_t at) const { return u16(at) | uint32_t(u16(at + 2)) << 16; }
    uint64_t size() const { return size_; }

private:
    std::ifstream& file_;
    uint64_t size_;
    std::vector<unsigned char> bytes_;
};

// The material of a name, as the header must list it.
struct Material {
    std::vector<int> codes;  // sorted
    int pawns[2] = {0, 0};   // of the leading colour (the fewer, if both have pawns), then the other
    int pawn_codes[2] = {PawnCode, PawnCode + SecondSide};
    bool has_pawns = false;
    bool two_kings_only = false;  // no other piece is alone of its kind
};

int piece_type(char c) {
    const std::string order = "PNBRQK";
    const size_t i = order.find(c);
    return i == std::string::npos ? 0 : int(i) + 1;
}

Material material_of(const std::string& stem) {
    Material m;
    const size_t v = stem.find('v');
    for (size_t i = 0; i < stem.size(); ++i)
        if (i != v) m.codes.push_back(piece_type(stem[i]) + (i > v ? SecondSide : 0));
    std::sort(m.codes.begin(), m.codes.end());
    int first = int(std::count(m.codes.begin(), m.codes.end(), PawnCode));
    int second = int(std::count(m.codes.begin(), m.codes.end(), PawnCode + SecondSide));
    m.has_pawns = first + second > 0;
    m.pawns[0] = first;
    m.pawns[1] = second;
    if (second && (!first || first > second)) {
        std::swap(m.pawns[0], m.pawns[1]);
        std::swap(m.pawn_codes[0], m.pawn_codes[1]);
    }
    int alone = 0;
    for (int code : m.codes) alone += std::count(m.codes.begin(), m.codes.end(), code) == 1;
    m.two_kings_only = !m.has_pawns && alone == 2;
    return m;
}

// Whether piece codes make up a table's material: valid codes, one king
// each side.
bool some_material(const std::vector<int>& codes) {
    for (int code : codes)
        if ((code & 7) == 0 || (code & 7) == 7) return false;
    return std::count(codes.begin(), codes.end(), King) == 1 && std::count(codes.begin(), codes.end(), King + SecondSide) == 1;
}

// One encoding: the order of the pieces and of the index factors. Returns
// the number of positions it indexes, or 0 with the fault when it is not one
// of the name's.
uint64_t encoded_positions(const Header& h, uint64_t at, int shift, int file, const Material& m, SyzygyFault& fault) {
    fault = SyzygyFault::Damaged;
    const int n = int(m.codes.size());
    const bool two_pawn_groups = m.has_pawns && m.pawns[1] > 0;
    std::vector<int> pieces(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) pieces[size_t(i)] = int(h.u8(at + 1 + two_pawn_groups + unsigned(i)) >> shift) & 15;
    std::vector<int> sorted = pieces;
    std::sort(sorted.begin(), sorted.end());
    if (sorted != m.codes) {
        if (some_material(sorted)) fault = SyzygyFault::OtherMaterial;
        return 0;
    }
    // Pieces of a kind stand together: the library fills each kind at once.
    for (int i = 1; i < n; ++i)
        if (pieces[size_t(i)] != pieces[size_t(i - 1)] &&
            std::find(pieces.begin(), pieces.begin() + i, pieces[size_t(i)]) != pieces.begin() + i)
            return 0;

    // The leading group: three (or two) pieces alone of their kind, or the
    // leading colour's pawns, then the other colour's pawns.
    int k;
    uint64_t positions;
    if (!m.has_pawns) {
        k = m.two_kings_only ? 2 : 3;
        for (int i = 0; i < k; ++i)
            if (std::count(m.codes.begin(), m.codes.end(), pieces[size_t(i)]) != 1) return 0;
        // King placements up to the board's symmetries.
        positions = m.two_kings_only ? 462 : 31332;
    } else {
        k = m.pawns[0];
        for (int i = 0; i < k; ++i)
            if (pieces[size_t(i)] != m.pawn_codes[0]) return 0;
        // The leading pawn on this file, ranks 2 to 7; the others of its
        // group on the squares ordered after it.
        positions = 0;
        for (int rank = 0; rank < 6; ++rank) positions += binomial(47 - 12 * file - 2 * rank, k - 1);
        if (two_pawn_groups) {
            for (int i = k; i < k + m.pawns[1]; ++i)
                if (pieces[size_t(i)] != m.pawn_codes[1]) return 0;
            positions *= binomial(48 - k, m.pawns[1]);
            k += m.pawns[1];
        }
    }
    int groups = 1 + two_pawn_groups;
    for (int i = k, free = 64 - k; i < n;) {
        int size = 1;
        while (i + size < n && pieces[size_t(i + size)] == pieces[size_t(i)]) ++size;
        positions *= binomial(free, size);
        free -= size;
        i += size;
        ++groups;
    }
    // Where the leading groups' factors fall among the others.
    const unsigned order = (h.u8(at) >> shift) & 15;
    if (order >= unsigned(groups)) return 0;
    if (two_pawn_groups) {
        const unsigned second = (h.u8(at + 1) >> shift) & 15;
        if (second >= unsigned(groups) || second == order) return 0;
    }
    return positions;
}

// Every pair expands into symbols before it, or after it, but never into
// itself through others: the library expands them recursively.
bool symbols_sound(const Header& h, uint64_t at, unsigned count) {
    auto children = [&](unsigned s, unsigned& left, unsigned& right) {
        const uint64_t w = at + 3 * uint64_t(s);
        right = h.u8(w + 2) << 4 | h.u8(w + 1) >> 4;
        left = (h.u8(w + 1) & 15) << 8 | h.u8(w);
        return right != 0xFFF;
    };
    std::vector<unsigned char> state(count, 0);  // 0 new, 1 being expanded, 2 done
    std::vector<unsigned> stack;
    for (unsigned root = 0; root < count; ++root) {
        if (state[root]) continue;
        stack.push_back(root);
        state[root] = 1;
        while (!stack.empty()) {
            const unsigned s = stack.back();
            unsigned left, right;
            bool pushed = false;
            if (children(s, left, right)) {
                if (left >= count || right >= count) return false;
                for (unsigned c : {left, right}) {
                    if (state[c] == 1) return false;
                    if (state[c] == 0) {
                        state[c] = 1;
                        stack.push_back(c);
                        pushed = true;
                        break;
                    }
                }
            }
            if (!pushed) {
                state[s] = 2;
                stack.pop_back();
            }
        }
    }
    return true;
}

// Every code the lengths' table can decode names a symbol of the table. The
// bases are computed as the decoder does, on 64-bit words.
bool code_lengths_sound(const Header& h, uint64_t offsets, unsigned min_length, unsigned lengths, unsigned symbols) {
    std::vector<uint64_t> base(lengths);
    base[lengths - 1] = 0;
    for (int i = int(lengths) - 2; i >= 0; --i)
        base[size_t(i)] = (base[size_t(i) + 1] + h.u16(offsets + 2 * unsigned(i)) -
                           h.u16(offsets + 2 * unsigned(i) + 2)) / 2;
    using Wide = unsigned __int128;
    Wide upper = Wide(1) << 64;
    for (unsigned i = 0; i < lengths; ++i) {
        const unsigned length = min_length + i;
        if (length < 64 && base[i] >> length) return false;
        const Wide aligned = Wide(base[i] << (64 - length));
        if (upper > aligned) {
            const uint64_t last = h.u16(offsets + 2 * i) + uint64_t((upper - 1 - aligned) >> (64 - length));
            if (last >= symbols) return false;
            upper = aligned;
        }
    }
    return true;
}

struct PairSizes {
    uint64_t index = 0, sizes = 0, blocks = 0;  // bytes
    uint64_t positions = 0;
    unsigned index_bits = 0;
    uint32_t data_blocks = 0, padding_blocks = 0;
};

// One compressed table's header at 'at'; moves 'at' past it. False when it
// is malformed.
bool read_pairs(Header& h, uint64_t& at, uint64_t positions, unsigned& flags, PairSizes& sizes) {
    if (!h.has(at + 2)) return false;
    flags = h.u8(at);
    // A table of one value has no blocks.
    if (flags & 0x80) {
        at += 2;
        return true;
    }
    if (!h.has(at + 10)) return false;
    const unsigned block_bits = h.u8(at + 1), index_bits = h.u8(at + 2), padding_blocks = h.u8(at + 3);
    const uint32_t blocks = h.u32(at + 4);
    const unsigned max_length = h.u8(at + 8), min_length = h.u8(at + 9);
    if (block_bits > MaxBlockBits || index_bits == 0 || index_bits > MaxIndexBits || min_length == 0 ||
        max_length < min_length || max_length > 64)
        return false;
    const unsigned lengths = max_length - min_length + 1;
    if (!h.has(at + 12 + 2 * lengths)) return false;
    const unsigned symbols = h.u16(at + 10 + 2 * lengths);
    const uint64_t patterns = at + 12 + 2 * lengths;
    if (symbols == 0 || symbols >= MaxSymbols || !h.has(patterns + 3 * symbols)) return false;
    if (!symbols_sound(h, patterns, symbols) || !code_lengths_sound(h, at + 10, min_length, lengths, symbols))
        return false;
    at = patterns + 3 * symbols + (symbols & 1);
    sizes.positions = positions;
    sizes.index_bits = index_bits;
    sizes.data_blocks = blocks;
    sizes.padding_blocks = padding_blocks;
    sizes.index = 6 * ((positions + (uint64_t(1) << index_bits) - 1) >> index_bits);
    sizes.sizes = 2 * (uint64_t(blocks) + padding_blocks);
    sizes.blocks = uint64_t(blocks) << block_bits;
    return true;
}

// The distance-to-zeroing value maps after the pair tables.
bool skip_value_maps(Header& h, uint64_t& at, const std::vector<unsigned>& flags) {
    for (unsigned f : flags) {
        if (!(f & 2)) continue;
        const bool wide = f & 16;
        if (wide) at = align(at, 2);
        for (int map = 0; map < 4; ++map) {
            if (!h.has(at + 2)) return false;
            at += wide ? 2 + 2 * uint64_t(h.u16(at)) : 1 + uint64_t(h.u8(at));
        }
    }
    at = align(at, 2);
    return true;
}

// The size table counts each block's values less one, and together they
// are the table's positions; each index entry names the block and offset of
// the middle position of its span. With both right, the decoder's walk from
// an entry never leaves the blocks.
bool index_sound(const Header& h, uint64_t index, uint64_t sizes, const PairSizes& p) {
    // The padding blocks after the data, without data of their own, carry
    // the middle of the last span when it lies beyond the last position.
    const uint64_t blocks = uint64_t(p.data_blocks) + p.padding_blocks;
    std::vector<uint64_t> first(size_t(blocks) + 1, 0);  // the first position of each block
    for (uint64_t b = 0; b < blocks; ++b) first[b + 1] = first[b] + h.u16(sizes + 2 * b) + 1;
    if (first[p.data_blocks] != p.positions) return false;
    const uint64_t span = uint64_t(1) << p.index_bits;
    for (uint64_t e = 0; e < p.index / 6; ++e) {
        const uint32_t block = h.u32(index + 6 * e);
        if (block >= blocks || first[block] + h.u16(index + 6 * e + 4) != e * span + span / 2) return false;
    }
    return true;
}

SyzygyFault header_fault(Header& h, bool wdl, const Material& m) {
    if (!h.has(5) || h.u32(0) != (wdl ? WdlMagic : DtzMagic)) return SyzygyFault::NotATable;
    // Win/draw/loss tables may keep one encoding per side to move.
    const int sides = wdl && (h.u8(4) & 1) ? 2 : 1;
    const int files = m.has_pawns ? PawnFiles : 1;
    const unsigned encoding_bytes = unsigned(m.codes.size()) + 1 + (m.has_pawns && m.pawns[1] > 0);

    uint64_t at = 5;
    if (!h.has(at + uint64_t(files) * encoding_bytes)) return SyzygyFault::Damaged;
    std::vector<uint64_t> positions;
    for (int file = 0; file < files; ++file, at += encoding_bytes)
        for (int side = 0; side < sides; ++side) {
            SyzygyFault fault;
            positions.push_back(encoded_positions(h, at, 4 * side, file, m, fault));
            if (positions.back() == 0) return fault;
        }
    at = align(at, 2);

    std::vector<PairSizes> pairs(positions.size());
    std::vector<unsigned> first_flags;
    for (size_t i = 0; i < pairs.size(); ++i) {
        unsigned flags;
        if (!read_pairs(h, at, positions[i], flags, pairs[i])) return SyzygyFault::Damaged;
        if (i % size_t(sides) == 0) first_flags.push_back(flags);
    }
    if (!wdl && !skip_value_maps(h, at, first_flags)) return SyzygyFault::Damaged;

    uint64_t end = at;
    std::vector<uint64_t> index(pairs.size()), sizes(pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i) index[i] = end, end += pairs[i].index;
    for (size_t i = 0; i < pairs.size(); ++i) sizes[i] = end, end += pairs[i].sizes;
    const uint64_t tables_end = end;
    for (const PairSizes& p : pairs) end = align(end, 64) + p.blocks;
    if (align(end, 64) + TrailerBytes != h.size()) return SyzygyFault::Damaged;
    // The index and size tables are read when small; those of the largest
    // tables would take too long at every start.
    if (tables_end - at > MaxCheckedTableBytes) return SyzygyFault::None;
    if (!h.has(tables_end)) return SyzygyFault::Damaged;
    for (size_t i = 0; i < pairs.size(); ++i)
        if (pairs[i].index && !index_sound(h, index[i], sizes[i], pairs[i])) return SyzygyFault::Damaged;
    return SyzygyFault::None;
}

}  // namespace

bool syzygy_table_name(const std::string& name, std::string& stem, bool& wdl) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string suffix = name.substr(dot);
    if (suffix != ".rtbw" && suffix != ".rtbz") return false;
    wdl = suffix == ".rtbw";
    stem = name.substr(0, dot);
    const size_t v = stem.find('v');
    if (v == std::string::npos || stem.size() < 3 || stem[0] != 'K' || v + 1 >= stem.size() || stem[v + 1] != 'K' ||
        stem.size() - 1 > size_t(MaxPieces))
        return false;
    for (size_t i = 0; i < stem.size(); ++i)
        if (i != v && piece_type(stem[i]) == 0) return false;
    // One king a side.
    return std::count(stem.begin(), stem.end(), 'K') == 2;
}

SyzygyFault syzygy_file_fault(const std::string& path) {
    std::string stem;
    bool wdl;
    if (!syzygy_table_name(fs::path(path).filename().string(), stem, wdl)) return SyzygyFault::NotATable;
    std::error_code error;
    if (!fs::is_regular_file(path, error) || error) return SyzygyFault::NotATable;
    const uintmax_t size = fs::file_size(path, error);
    if (error || size < 64 || size % 64 != TrailerBytes) return SyzygyFault::NotATable;
    std::ifstream file(path, std::ios::binary);
    if (!file) return SyzygyFault::NotATable;
    Header header(file, size);
    return header_fault(header, wdl, material_of(stem));
}

const char* syzygy_fault_text(SyzygyFault fault) {
    switch (fault) {
        case SyzygyFault::None: return "is sound";
        case SyzygyFault::NotATable: return "is not a table";
        case SyzygyFault::OtherMaterial: return "holds other pieces than its name says";
        default: return "is damaged: its header, index and length disagree";
    }
}

}  // namespace zelvatra
