#include "book/book.h"

#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <iostream>

#include "board/movegen.h"
#include "board/position.h"

namespace zelvatra {

namespace {

constexpr HashKey Random64[781] = {
#include "book/random64.inc"
};

constexpr int CastleOffset = 768;
constexpr int EnPassantOffset = 772;
constexpr int TurnOffset = 780;
constexpr int EntrySize = 16;

// Table kind of a piece: black pawn 0, white pawn 1, ... white king 11.
int polyglot_kind(Piece p) {
    return 2 * (type_of(p) - 1) + (color_of(p) == White ? 1 : 0);
}

uint64_t read_big_endian(const unsigned char* bytes, int count) {
    uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

// Only a regular file can be a book; anything else counts as missing.
bool is_regular_file(const std::string& name) {
    std::error_code error;
    return std::filesystem::is_regular_file(name, error);
}

int64_t clock_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

Book TheBook;

}  // namespace

HashKey polyglot_key(const Board& board) {
    HashKey key = 0;
    for (Bitboard b = board.occupied(); b; b &= b - 1) {
        Square s = Square(__builtin_ctzll(b));
        key ^= Random64[64 * polyglot_kind(board.piece_on(s)) + s];
    }
    CastleRights rights = board.castle_rights();
    if (rights & WhiteShort) key ^= Random64[CastleOffset + 0];
    if (rights & WhiteLong) key ^= Random64[CastleOffset + 1];
    if (rights & BlackShort) key ^= Random64[CastleOffset + 2];
    if (rights & BlackLong) key ^= Random64[CastleOffset + 3];
    // The board keeps an en-passant square only when a pawn can take there,
    // which is when the format mixes in the file.
    if (board.ep_square() != NoSquare)
        key ^= Random64[EnPassantOffset + file_of(board.ep_square())];
    if (board.side() == White)
        key ^= Random64[TurnOffset];
    return key;
}

uint64_t Book::Random::next() {
    auto rotl = [](uint64_t x, int k) { return (x << k) | (x >> (64 - k)); };
    uint64_t e = a - rotl(b, 7);
    a = b ^ rotl(c, 13);
    b = c + rotl(d, 37);
    c = d + e;
    d = e + a;
    return d;
}

Book::Book() {
    int32_t low = int32_t(uint32_t(uint64_t(clock_ms())));
    reseed(std::abs(low % 10000));
}

Book::~Book() = default;

void Book::reseed(int extra_draws) {
    rng = Random{0xF1EA5EED, 0xD4E12C77, 0xD4E12C77, 0xD4E12C77};
    for (int i = 0; i < 73 + extra_draws; ++i)
        rng.next();
}

void Book::open(const std::string& name) {
    if (stream.is_open())
        stream.close();
    stream.clear();
    is_open = false;
    entry_count = 0;
    file_name = name;
    // Taken before opening: a rewrite in between shows as a change next time.
    stamp = platform::file_stamp(name);
    if (!is_regular_file(name))
        return;
    stream.open(name, std::ios::in | std::ios::binary);
    if (!stream.is_open()) {
        stream.clear();
        return;
    }
    stream.seekg(0, std::ios::end);
    std::streamoff size = stream.tellg();
    stream.seekg(0, std::ios::beg);
    // A file that cannot even be measured is no book; the next search tries again.
    if (!stream || size < 0) {
        std::cerr << "Failed to open book file " << name << std::endl;
        stream.close();
        stream.clear();
        return;
    }
    is_open = true;
    entry_count = int64_t(size) / EntrySize;
}

void Book::refresh(const std::string& name) {
    if (!is_open || name != file_name || !(platform::file_stamp(name) == stamp))
        open(name);
}

std::string Book::open_file_name() const {
    return is_open ? file_name : std::string();
}

bool Book::read_entry(int64_t i, BookEntry& entry) {
    unsigned char bytes[EntrySize];
    stream.clear();
    stream.seekg(std::streamoff(i) * EntrySize, std::ios::beg);
    stream.read(reinterpret_cast<char*>(bytes), EntrySize);
    if (!stream)
        return false;
    entry.key = read_big_endian(bytes, 8);
    entry.move = uint16_t(read_big_endian(bytes + 8, 2));
    entry.weight = uint16_t(read_big_endian(bytes + 10, 2));
    entry.learn_count = uint16_t(read_big_endian(bytes + 12, 2));
    entry.learn_points = uint16_t(read_big_endian(bytes + 14, 2));
    return true;
}

int64_t Book::find_first(HashKey key) {
    BookEntry entry;
    int64_t lo = 0, hi = entry_count - 1;
    while (lo < hi) {
        int64_t mid = (lo + hi) / 2;
        if (!read_entry(mid, entry))
            return -1;
        if (key <= entry.key)
            hi = mid;
        else
            lo = mid + 1;
    }
    return read_entry(lo, entry) && entry.key == key ? lo : -1;
}

Move Book::probe(const Board& board, bool best) {
    if (!is_open || entry_count == 0)
        return NoMove;
    HashKey key = polyglot_key(board);
    int64_t first = find_first(key);
    if (first < 0)
        return NoMove;

    uint16_t chosen = 0;
    uint32_t best_weight = 0;
    uint64_t sum = 0;
    for (int64_t i = first; i < entry_count; ++i) {
        // The file shrank under the open book: what it no longer holds gives
        // no move, and the next search reopens it.
        BookEntry entry;
        if (!read_entry(i, entry))
            return NoMove;
        if (entry.key != key)
            break;
        uint32_t w = entry.weight;
        if (best) {
            if (w > best_weight) {
                best_weight = w;
                chosen = entry.move;
            }
            continue;
        }
        sum += w;
        // Weightless entries before the first weighted one cannot be chosen
        // and would leave nothing to divide by.
        if (sum == 0)
            continue;
        uint32_t r = uint32_t(rng.next());
        if (r % sum < w)
            chosen = entry.move;
    }
    if (chosen == 0)
        return NoMove;

    // The format's low 12 bits are origin and destination as ours; castling
    // is stored as the king onto its rook, which is our castling move. A
    // promotion keeps its piece bits and so matches nothing.
    ScoredMove list[MaxMoves];
    ScoredMove* end = generate_legal(board, list, false);
    for (ScoredMove* m = list; m != end; ++m)
        if ((m->move & 0xFFF) == chosen)
            return m->move;
    return NoMove;
}

Book& opening_book() {
    return TheBook;
}

}  // namespace zelvatra
