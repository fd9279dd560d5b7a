// Opening book in the PolyGlot format: a file of 16-byte big-endian entries
// (key, move, weight, learn) sorted by key. The file stays open between
// searches and is opened afresh when a book tool rewrites it; each probe
// finds the position's first entry by binary search and reads its entries in
// order. A file that cannot be read costs a book move, never the game. The
// book draws its random choices from its own generator, so they never
// disturb the hash keys.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

#include "board/types.h"
#include "platform/platform.h"

namespace zelvatra {

class Board;

// PolyGlot hash of the position (pieces, castling rights, en-passant file,
// white to move), from the published 781-entry table.
HashKey polyglot_key(const Board& board);

struct BookEntry {
    uint64_t key;
    uint16_t move;
    uint16_t weight;
    uint16_t learn_count;
    uint16_t learn_points;
};

class Book {
public:
    // Seeds the generator from the clock.
    Book();
    ~Book();
    Book(const Book&) = delete;
    Book& operator=(const Book&) = delete;

    // Closes any open file and opens name; a missing file leaves no book.
    void open(const std::string& name);
    // Opens name unless it is the open file and still the same on disk
    // (size and modification time as when it was opened). Called once per
    // search before probing.
    void refresh(const std::string& name);
    // The open file's name, or empty text when no file is open, so that a
    // failed open is retried at the next search.
    std::string open_file_name() const;
    // The book move for the position, or NoMove: the move of largest weight
    // when best, else a random one weighted by the stored weights.
    Move probe(const Board& board, bool best);

    int64_t entries() const { return entry_count; }
    // Restarts the generator as if construction had discarded extra_draws
    // draws after the fixed ones instead of a clock-derived count.
    void reseed(int extra_draws);

private:
    struct Random {
        uint64_t a, b, c, d;
        uint64_t next();
    };

    // False when the file no longer holds the whole entry.
    bool read_entry(int64_t i, BookEntry& entry);
    // Index of the key's first entry, or -1 (also when a read fails).
    int64_t find_first(HashKey key);


    std::ifstream stream;
    std::string file_name;
    bool is_open = false;
    int64_t entry_count = 0;
    // What the file on disk looked like when it was opened.
    platform::FileStamp stamp;
    Random rng{};
};

// The program-wide book.
Book& opening_book();

}  // namespace zelvatra
