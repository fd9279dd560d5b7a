// Cache hints issued by make_move for the tables the next node will read: the
// transposition-table cluster of the new key and this thread's pawn-table
// entry of the new pawn key. They never change a result.
#pragma once

#include "board/types.h"
#include "search/tt.h"

namespace zelvatra {

// Hints two consecutive 64-byte cache lines starting at the address.
inline void prefetch_lines(const void* address) {
    __builtin_prefetch(address);
    __builtin_prefetch(static_cast<const char*>(address) + 64);
}

// The cluster is exactly one cache line.
inline void prefetch_table_cluster(HashKey key) { transposition_table().prefetch(key); }

// The pawn-table entry of a pawn key in the thread's own table; nothing when
// the thread has no tables.
void prefetch_pawn_entry(int thread_id, HashKey pawn_key);

}  // namespace zelvatra
