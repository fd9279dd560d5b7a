#include "search/tt.h"

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace zelvatra {

namespace {

constexpr uint64_t MinClusters = 1024;

uint32_t pack_data(Move move, BoundType bound, uint8_t generation) {
    return (move & 0x1FFFF) | (uint32_t(bound) << 21) | (uint32_t(generation) << 23);
}

uint64_t pack16(Value v, int shift) { return uint64_t(uint16_t(int16_t(v))) << shift; }

// Fresh anonymous pages read as zero, but the kernel backs (and clears) each
// one only at its first write. Writing one byte per page now does all of that
// while the table is sized, not inside a search that would pay for it on the
// clock. The pages stay zero-filled.
void touch_pages(void* start, size_t bytes) {
    constexpr size_t SmallPage = 4096;
    volatile char* p = static_cast<volatile char*>(start);
    for (size_t offset = 0; offset < bytes; offset += SmallPage) p[offset] = 0;
}

}  // namespace

void TransEntry::write(uint32_t key32, uint32_t data, Value value, Depth depth, Value static_value,
                       Value static_margin) {
    words_[0].store(uint64_t(key32) | (uint64_t(data) << 32), std::memory_order_relaxed);
    words_[1].store(pack16(value, 0) | pack16(depth, 16) | pack16(static_value, 32) | pack16(static_margin, 48),
                    std::memory_order_relaxed);
}

void TransEntry::restamp(uint8_t generation) {
    // Only if the slot was not rewritten meanwhile: a refresh must not glue
    // an old signature onto another thread's new slot.
    uint64_t old_head = head();
    const uint32_t old_data = uint32_t(old_head >> 32);
    const uint32_t new_data = pack_data(old_data & 0x1FFFF, BoundType((old_data >> 21) & 3), generation);
    const uint64_t new_head = uint64_t(uint32_t(old_head)) | (uint64_t(new_data) << 32);
    words_[0].compare_exchange_strong(old_head, new_head, std::memory_order_relaxed);
}

TransTable::~TransTable() { release(); }

void TransTable::release() {
    platform::release_table_memory(memory_);
    entries_ = &spare_cluster_;
    mask_ = 0;
}

TransCluster TransTable::spare_cluster_;

namespace detail {
TransTable the_transposition_table;
}

void TransTable::resize(int megabytes) {
    const uint64_t bytes = uint64_t(megabytes) << 20;
    uint64_t count = MinClusters;
    while (bytes >= count * 128) count *= 2;
    if (count == cluster_count_) return;

    release();
    cluster_count_ = count;

    const size_t table_bytes = count * sizeof(TransCluster);
    memory_ = platform::reserve_table_memory(table_bytes);
    if (!memory_.start) {
        std::fprintf(stderr, "Failed to allocate %d MB for transposition table.\n", megabytes);
        std::fflush(stderr);
        std::exit(1);
    }
    entries_ = static_cast<TransCluster*>(memory_.start);
    mask_ = count - 1;
    touch_pages(entries_, table_bytes);
}

void TransTable::clear() {
    std::memset(static_cast<void*>(entries_), 0, (mask_ + 1) * sizeof(TransCluster));
}

TransEntry* TransTable::probe(HashKey key) const {
    const uint32_t signature = uint32_t(key >> 32);
    TransEntry* slots = cluster_of(key)->slots;
    for (int i = 0; i < 4; ++i)
        if (slots[i].key32() == signature) return &slots[i];
    return nullptr;
}

void TransTable::store(HashKey key, Value value, BoundType bound, Depth depth, Move move, Value static_value,
                       Value static_margin) {
    const uint32_t signature = uint32_t(key >> 32);
    TransEntry* slots = cluster_of(key)->slots;
    TransEntry* candidate = &slots[0];

    for (int i = 0; i < 4; ++i) {
        TransEntry* slot = &slots[i];
        const uint32_t slot_key = slot->key32();
        if (slot_key == 0 || slot_key == signature) {
            // Never lose a known move to a store that has none.
            if (move == NoMove) move = slot->move();
            candidate = slot;
            break;
        }
        if (i == 0) continue;
        // Older searches go first, exact values count as current, and among
        // equals the shallower result goes; ties keep the earlier slot.
        int score = 0;
        if (candidate->generation() == generation_) score += 2;
        if (slot->generation() == generation_ || slot->bound() == BoundExact) score -= 2;
        if (slot->depth() < candidate->depth()) score += 1;
        if (score > 0) candidate = slot;
    }

    candidate->write(signature, pack_data(move, bound, generation_), value, depth, static_value, static_margin);
}

void TransTable::refresh(TransEntry* entry) const { entry->restamp(generation_); }

int TransTable::hashfull() const {
    const uint64_t clusters = std::min<uint64_t>(cluster_count_, 1000);
    if (clusters == 0) return 0;
    uint64_t used = 0;
    for (uint64_t c = 0; c < clusters; ++c)
        for (const TransEntry& slot : entries_[c].slots)
            used += slot.key32() != 0 && slot.generation() == generation_;
    return int(used * 1000 / (clusters * ClusterSlots));
}

void store_tablebase_value(HashKey key, Value v, Depth depth, int ply) {
    TransTable& table = transposition_table();
    if (v == KnownWinValue)
        table.store(key, v, BoundLower, depth, NoMove, v, 0);
    else if (v == -KnownWinValue)
        table.store(key, v, BoundUpper, depth, NoMove, v, 0);
    else
        table.store(key, value_to_table(v, ply), BoundExact, depth, NoMove, v, 0);
}

}  // namespace zelvatra
