// The transposition table: one process-wide hash table of search results,
// shared by every search thread without a lock.
//
// A cluster is four 16-byte slots in one 64-byte cache line, so a probe
// touches a single line, which the move that reaches the position has already
// prefetched. The low half of the key picks the cluster, the high half is the
// slot's signature. Each slot is two 64-bit words accessed with relaxed
// atomics: a reader may combine the halves of two different stores, which is
// harmless because a table move is only a suggestion that is validated before
// it is played.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "board/types.h"
#include "platform/cpu.h"
#include "platform/platform.h"

namespace zelvatra {

enum BoundType : int { BoundNone = 0, BoundUpper = 1, BoundLower = 2, BoundExact = 3 };

// Depth of slots that were not written by a search.
constexpr Depth DepthNone = -254;

// Mate scores at least this far from zero are stored relative to the node.
constexpr Value MateBoundValue = 29900;

class TransEntry {
public:
    // Word 0: key32 in the low half, data in the high half.
    // Word 1: value, depth, static_value, static_margin as 16-bit fields.
    uint32_t key32() const { return uint32_t(head()); }
    uint32_t data() const { return uint32_t(head() >> 32); }
    Move move() const { return data() & 0x1FFFF; }
    BoundType bound() const { return BoundType((data() >> 21) & 3); }
    uint8_t generation() const { return uint8_t(data() >> 23); }
    Value value() const { return int16_t(uint16_t(body())); }
    Depth depth() const { return int16_t(uint16_t(body() >> 16)); }
    Value static_value() const { return int16_t(uint16_t(body() >> 32)); }
    Value static_margin() const { return int16_t(uint16_t(body() >> 48)); }

private:
    friend class TransTable;

    uint64_t head() const { return words_[0].load(std::memory_order_relaxed); }
    uint64_t body() const { return words_[1].load(std::memory_order_relaxed); }
    void write(uint32_t key32, uint32_t data, Value value, Depth depth, Value static_value, Value static_margin);
    void restamp(uint8_t generation);

    std::atomic<uint64_t> words_[2];
};

static_assert(sizeof(TransEntry) == 16, "a slot is 16 bytes");

constexpr int ClusterSlots = 4;

struct alignas(64) TransCluster {
    TransEntry slots[ClusterSlots];
};

static_assert(sizeof(TransCluster) == 64, "a cluster is one cache line");

class TransTable {
public:
    TransTable() = default;
    ~TransTable();
    TransTable(const TransTable&) = delete;
    TransTable& operator=(const TransTable&) = delete;

    // Sizes the table for "Hash" megabytes; keeps the contents when the
    // cluster count does not change. A new array has all its pages backed
    // before this returns, so no search pays for them. Backing and clearing
    // are shared among up to `workers` threads, the caller one of them. A
    // size that the memory available cannot hold, or that cannot be
    // reserved, leaves the table as it was where it can (otherwise at the
    // smallest size, or at one cluster) and returns false.
    bool resize(int megabytes, int workers = 1);
    void clear(int workers = 1);
    // The size in use, in megabytes (0 before the first sizing).
    int megabytes() const { return int((cluster_count_ * sizeof(TransCluster)) >> 20); }
    void new_search() { generation_ = uint8_t(generation_ + 1); }

    // Address of the key's cluster, for the prefetch issued when a move is made.
    const TransCluster* first_entry(HashKey key) const { return cluster_of(key); }
    void prefetch(HashKey key) const { platform::prefetch_line(cluster_of(key)); }
    // The first slot holding the key's signature, or null.
    TransEntry* probe(HashKey key) const;
    // value is already in table form (value_to_table).
    void store(HashKey key, Value value, BoundType bound, Depth depth, Move move, Value static_value,
               Value static_margin);
    // Marks a slot as used by the current search.
    void refresh(TransEntry* entry) const;

    // Permille of the slots in use by the current search (written or found
    // by it), from the first 1000 clusters: cheap enough for a report.
    int hashfull() const;

    uint64_t cluster_count() const { return cluster_count_; }
    uint8_t generation() const { return generation_; }

private:
    void release();
    // Reserves and backs count clusters; false (and no array) on failure.
    bool allocate(uint64_t count, int workers);
    TransCluster* cluster_of(HashKey key) const { return &entries_[uint32_t(key) & mask_]; }

    // Until the first sizing, every key maps to one spare cluster, so that
    // moves made before any search can prefetch and probe safely.
    static TransCluster spare_cluster_;

    uint64_t cluster_count_ = 0;
    uint64_t mask_ = 0;
    TransCluster* entries_ = &spare_cluster_;
    platform::TableMemory memory_;
    // Written only by the main thread between searches.
    uint8_t generation_ = 0;
};

namespace detail {
extern TransTable the_transposition_table;
}

// The one table of the process.
inline TransTable& transposition_table() { return detail::the_transposition_table; }

// Mate scores are stored counting from the storing node, so that an entry
// stays right when it is reached at another distance from the root.
constexpr Value value_to_table(Value v, int ply) {
    return v >= MateBoundValue ? v + ply : v <= -MateBoundValue ? v - ply : v;
}

constexpr Value value_from_table(Value v, int ply) {
    return v >= MateBoundValue ? v - ply : v <= -MateBoundValue ? v + ply : v;
}

// Stores a tablebase result found at a node by the rule both searches share:
// a win or loss without distance as a bound, anything else as exact.
void store_tablebase_value(HashKey key, Value v, Depth depth, int ply);

}  // namespace zelvatra
