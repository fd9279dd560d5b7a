/*
 * Keeps one heap-allocated pair of pawn and material tables per thread number in a file-local
 * vector. ensure_thread_tables must have covered a thread before pawn_table or material_table is
 * called for it, since those two only assert the index.
 */
#include "eval/thread_tables.h"

#include <cassert>
#include <memory>
#include <vector>

#include "board/prefetch.h"
#include "eval/material.h"
#include "eval/pawns.h"

namespace zelvatra {

namespace {

struct ThreadTables {
    PawnTable pawns;
    MaterialTable material;
};

// Index: thread number. Resized only between searches.
std::vector<std::unique_ptr<ThreadTables>> Tables;

}  // namespace

void ensure_thread_tables(int count) {
    // A negative count acts as 0. Growing appends null pointers for the loop to fill; tables
    // already there stay at their addresses.
    Tables.resize(size_t(count < 0 ? 0 : count));
    for (auto& tables : Tables)
        if (!tables)
            tables = std::make_unique<ThreadTables>();
}

size_t thread_table_bytes() { return PawnTable::Bytes + sizeof(MaterialEntry) * MaterialTableSize; }

void release_thread_tables() {
    Tables.clear();
    Tables.shrink_to_fit();
}

PawnTable& pawn_table(int thread) {
    assert(thread >= 0 && size_t(thread) < Tables.size());
    return Tables[size_t(thread)]->pawns;
}

void prefetch_pawn_entry(int thread_id, HashKey pawn_key) {
    // A hint may be dropped, so a thread number without tables is ignored.
    if (thread_id >= 0 && size_t(thread_id) < Tables.size())
        Tables[size_t(thread_id)]->pawns.prefetch(pawn_key);
}

MaterialTable& material_table(int thread) {
    assert(thread >= 0 && size_t(thread) < Tables.size());
    return Tables[size_t(thread)]->material;
}

}  // namespace zelvatra
