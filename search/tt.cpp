#include "search/tt.h"

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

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
void touch_pages(char* start, size_t bytes) {
    constexpr size_t SmallPage = 4096;
    volatile char* p = start;
    for (size_t offset = 0; offset < bytes; offset += SmallPage) p[offset] = 0;
}

void zero_bytes(char* start, size_t bytes) { std::memset(static_cast<void*>(start), 0, bytes); }

// Below this a part is not worth a thread of its own.
constexpr size_t MinPartBytes = size_t(64) << 20;
// Parts start on 2 MB boundaries (the table's start is one), so that no huge
// page is backed by two threads.
constexpr size_t PartAlignment = size_t(2) << 20;

// Runs work over [start, start + bytes) in parts, one per thread, on up to
// `workers` threads; the caller takes the first part. The kernel backs and
// clears pages for each faulting thread in parallel, and memory bandwidth
// grows with the threads writing, so a table of gigabytes is ready in a
// fraction of the time. A thread that cannot be had leaves its part to the
// caller.
void in_parts(char* start, size_t bytes, int workers, void (*work)(char*, size_t)) {
    const size_t wanted = std::clamp<size_t>(bytes / MinPartBytes, 1, size_t(std::max(workers, 1)));
    size_t part = (bytes / wanted + PartAlignment - 1) / PartAlignment * PartAlignment;
    if (part == 0 || wanted == 1) part = bytes;
    std::vector<std::thread> helpers;
    std::vector<std::pair<size_t, size_t>> left;
    for (size_t offset = part; offset < bytes; offset += part) {
        const size_t length = std::min(part, bytes - offset);
        try {
            helpers.emplace_back(work, start + offset, length);
        } catch (const std::system_error&) {
            left.emplace_back(offset, length);
        }
    }
    work(start, std::min(part, bytes));
    for (const auto& [offset, length] : left) work(start + offset, length);
    for (std::thread& helper : helpers) helper.join();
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
    cluster_count_ = 0;
}

TransCluster TransTable::spare_cluster_;

namespace detail {
TransTable the_transposition_table;
}

bool TransTable::allocate(uint64_t count, int workers) {
    const size_t table_bytes = count * sizeof(TransCluster);
    memory_ = platform::reserve_table_memory(table_bytes);
    if (!memory_.start) return false;
    cluster_count_ = count;
    entries_ = static_cast<TransCluster*>(memory_.start);
    mask_ = count - 1;
    in_parts(reinterpret_cast<char*>(entries_), table_bytes, workers, touch_pages);
    return true;
}

bool TransTable::resize(int megabytes, int workers) {
    const uint64_t bytes = uint64_t(std::max(megabytes, 0)) << 20;
    uint64_t count = MinClusters;
    while (bytes >= count * 128) count *= 2;
    if (count == cluster_count_) return true;

    // What the system could back, once this table's own pages are returned.
    const uint64_t own = cluster_count_ * sizeof(TransCluster);
    const uint64_t available = platform::available_memory();
    if (available != 0 && count * sizeof(TransCluster) > available + own) return false;

    const uint64_t old_count = cluster_count_;
    release();
    if (allocate(count, workers)) return true;
    // The old size again, else the smallest; one spare cluster at worst.
    if (!(old_count != 0 && allocate(old_count, workers)) && !allocate(MinClusters, workers)) cluster_count_ = 0;
    return false;
}

void TransTable::clear(int workers) {
    in_parts(reinterpret_cast<char*>(entries_), (mask_ + 1) * sizeof(TransCluster), workers, zero_bytes);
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
