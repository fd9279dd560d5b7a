/*
 * Pins down the transposition table through its public calls: how big it gets, which slot a store
 * takes, what a probe finds and what survives ageing. Most cases build keys that share one
 * cluster, fill its four slots, then store a fifth key and look at which earlier key is gone. Age
 * enters only through new_search, so the order of stores and new_search calls decides each
 * expected victim. Later cases check the ply shift of mate scores and let several threads work on
 * the same few clusters.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "search/tt.h"
#include "tests/test_system.h"

namespace zelvatra {
namespace {

// Keys sharing one cluster: the low half picks the cluster, the high half signs the slot.
HashKey key_in_cluster(uint32_t signature, uint32_t cluster = 77) { return (HashKey(signature) << 32) | cluster; }

// Gives each test a fresh 4 MB table, which is 65536 clusters of 64 bytes. Slot addresses taken
// from it hold only until a resize to another cluster count.
class TransTableTest : public ::testing::Test {
protected:
    void SetUp() override { table.resize(4); }

    // The signature 1 is arbitrary here: only the low half of the key picks the cluster, so this
    // reaches the slots of every default key_in_cluster key.
    const TransEntry* slot(int i) const { return &table.first_entry(key_in_cluster(1))->slots[i]; }

    TransTable table;
};

TEST(TransTableSize, HashOptionGivesLargestPowerOfTwoThatFits) {
    const struct {
        int megabytes;
        // 5 MB has room for 81920 clusters of 64 bytes, which rounds down to 65536. A request of 0
        // MB still gives 1024 clusters, so the table is never without storage.
        uint64_t clusters;
    } cases[] = {{32, 524288}, {5, 65536}, {4, 65536}, {1, 16384}, {0, 1024}};
    for (const auto& c : cases) {
        TransTable table;
        table.resize(c.megabytes);
        EXPECT_EQ(table.cluster_count(), c.clusters) << c.megabytes << " MB";
    }
}

// A size that cannot be reserved leaves the table in use as it was, its
// contents gone but working. In a child process: the cap is the process's.
TEST(TransTableSize, AllocationFailureKeepsAWorkingTable) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "sanitizer runtimes reserve the address space themselves";
#else
    if (!testing_support::can_limit_address_space())
        GTEST_SKIP() << "no cap on this process's address space holds here (Windows, an emulator)";
    // The threadsafe style runs the test binary afresh for the child, so the address space cap
    // never touches this process or the tests after it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto allocate_too_much = [] {
        // Room for what the process maps already (thread stacks, heaps), not for 8 GB more.
        testing_support::limit_address_space(size_t(4) << 30);
        TransTable table;
        const bool small = table.resize(16, 4);
        const bool huge = table.resize(8192, 4);
        const HashKey key = 0x0123456789ABCDEFull;
        // Storing after the refused resize shows that the old 16 MB block is still mapped and
        // writable, not merely that its size is still reported.
        table.store(key, 10, BoundExact, 8, 0x1234, 5, 6);
        const TransEntry* e = table.probe(key);
        // The death test matches the child's stderr, so every result has to be printed there;
        // expectations checked in the child would not reach the parent.
        std::fprintf(stderr, "%d %d %llu %d %d\n", small, huge, (unsigned long long)table.cluster_count(),
                     table.megabytes(), e ? int(e->move()) : -1);
        std::exit(0);
    };
    // 1 and 0 are the two resize results, 262144 is 16 MB / 64 bytes, and 4660 is the stored move
    // 0x1234 in decimal.
    EXPECT_EXIT(allocate_too_much(), ::testing::ExitedWithCode(0), "^1 0 262144 16 4660\n$");
#endif
}

TEST_F(TransTableTest, ClustersAreCacheLinesAndProbeStaysInTheKeysCluster) {
    const HashKey key = 0x123456789ABCDEF0ull;
    const TransCluster* cluster = table.first_entry(key);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(cluster) % 64, 0u);
    EXPECT_EQ(table.first_entry(key ^ (HashKey(0xFFFF) << 32)), cluster);  // the high half does not move it
    table.store(key, 10, BoundExact, 8, 0x1234, 5, 6);
    const TransEntry* e = table.probe(key);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e, &cluster->slots[0]);
    // Flipping one bit of the high half stays in the same cluster but changes the signature, so
    // the filled slot must not answer.
    EXPECT_EQ(table.probe(key ^ (HashKey(1) << 32)), nullptr);
}

TEST_F(TransTableTest, StoreWritesEveryFieldIncludingNegativeOnes) {
    const HashKey key = key_in_cluster(0xDEADBEEF);
    table.store(key, -29950, BoundUpper, DepthNone, 0x1FFFF, -1234, NoneValue);
    const TransEntry* e = table.probe(key);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->key32(), 0xDEADBEEFu);
    EXPECT_EQ(e->move(), 0x1FFFFu);
    EXPECT_EQ(e->bound(), BoundUpper);
    EXPECT_EQ(e->generation(), table.generation());
    EXPECT_EQ(e->value(), -29950);
    EXPECT_EQ(e->depth(), DepthNone);
    EXPECT_EQ(e->static_value(), -1234);
    EXPECT_EQ(e->static_margin(), NoneValue);
    // The mask covers bits 17 to 20 and bit 31. The all-ones move and the negative numbers above
    // would show up here if a field spilled over.
    EXPECT_EQ(e->data() & 0x801E0000u, 0u);  // unused bits stay clear
}

TEST_F(TransTableTest, ResizeToTheSameSizeKeepsEntriesAndANewSizeEmpties) {
    const HashKey key = key_in_cluster(42);
    table.store(key, 7, BoundLower, 6, 0x345, 1, 2);
    table.resize(5);  // still 65536 clusters
    EXPECT_NE(table.probe(key), nullptr);
    table.resize(8);
    EXPECT_EQ(table.probe(key), nullptr);
    // The resize emptied the table, so the entry has to go in again for clear() to have something
    // to remove.
    table.store(key, 7, BoundLower, 6, 0x345, 1, 2);
    const uint8_t generation = table.generation();
    table.clear();
    EXPECT_EQ(table.probe(key), nullptr);
    EXPECT_EQ(table.generation(), generation);
}

TEST_F(TransTableTest, StoreWithoutMoveKeepsTheKnownMoveOfTheSamePosition) {
    table.store(key_in_cluster(1), 10, BoundLower, 8, 0x1ABC, 0, 0);
    // The same signature reuses its slot even though depth 4 is below the stored 8. Value and
    // bound are overwritten; only the move is carried over.
    table.store(key_in_cluster(1), 20, BoundUpper, 4, NoMove, 0, 0);
    const TransEntry* e = table.probe(key_in_cluster(1));
    EXPECT_EQ(e->move(), 0x1ABCu);
    EXPECT_EQ(e->value(), 20);
    EXPECT_EQ(e->bound(), BoundUpper);
    table.store(key_in_cluster(1), 20, BoundUpper, 4, 0x0042, 0, 0);
    EXPECT_EQ(table.probe(key_in_cluster(1))->move(), 0x0042u);
}

TEST_F(TransTableTest, MovelessStoreThatReplacesAnotherPositionHasNoMove) {
    // Four equal slots of depth 10 make the next store a tie, which slot 0 loses. Its old move
    // 0x101 belongs to signature 1 and must not pass to signature 9.
    for (uint32_t s = 1; s <= 4; ++s) table.store(key_in_cluster(s), 0, BoundLower, 10, 0x100 + s, 0, 0);
    table.store(key_in_cluster(9), 0, BoundLower, 2, NoMove, 0, 0);
    const TransEntry* e = table.probe(key_in_cluster(9));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e, slot(0));
    EXPECT_EQ(e->move(), NoMove);
}

TEST_F(TransTableTest, ShallowestOfFourCurrentSlotsIsReplacedFirstOfEqualsOnTies) {
    // Slots 1 and 3 tie at depth 6, so signature 2 in slot 1 goes and signature 4 in slot 3 stays.
    const Depth depths[4] = {12, 6, 8, 6};
    for (uint32_t s = 1; s <= 4; ++s) table.store(key_in_cluster(s), 0, BoundLower, depths[s - 1], 0, 0, 0);
    table.store(key_in_cluster(9), 0, BoundLower, 20, 0, 0, 0);
    EXPECT_EQ(table.probe(key_in_cluster(9)), slot(1));
    EXPECT_EQ(table.probe(key_in_cluster(2)), nullptr);
    EXPECT_NE(table.probe(key_in_cluster(4)), nullptr);
}

TEST(TransTableReplacement, AnOlderSlotGoesFirstUnlessItsBoundIsExact) {
    // Slot 0 current and shallow; slot 1 from the previous search and deep;
    // slots 2 and 3 current. Only an exact bound protects the old slot.
    const struct {
        BoundType old_bound;
        uint32_t lost;
    } cases[] = {{BoundLower, 2}, {BoundUpper, 2}, {BoundNone, 2}, {BoundExact, 1}};
    for (const auto& c : cases) {
        TransTable table;
        table.resize(4);
        table.store(key_in_cluster(1), 0, BoundLower, 10, 0, 0, 0);
        table.store(key_in_cluster(2), 0, c.old_bound, 20, 0, 0, 0);
        table.new_search();
        // Storing key 1 again stamps slot 0 with the new generation, leaving slot 1 as the only
        // old one.
        table.store(key_in_cluster(1), 0, BoundLower, 10, 0, 0, 0);
        table.store(key_in_cluster(3), 0, BoundLower, 10, 0, 0, 0);
        table.store(key_in_cluster(4), 0, BoundLower, 10, 0, 0, 0);
        // With a non-exact bound the old slot 1 goes despite its depth of 20. With an exact bound
        // it competes on depth alone, and slot 0 is the first of the three at depth 10.
        table.store(key_in_cluster(9), 0, BoundLower, 30, 0, 0, 0);
        EXPECT_EQ(table.probe(key_in_cluster(c.lost)), nullptr) << "old bound " << c.old_bound;
        for (uint32_t s : {1u, 2u, 3u, 4u, 9u})
            if (s != c.lost) {
                EXPECT_NE(table.probe(key_in_cluster(s)), nullptr) << s;
            }
    }
}

TEST_F(TransTableTest, GenerationWrapsAfter256SearchesAndOldSlotsCountAsCurrentAgain) {
    table.store(key_in_cluster(1), 0, BoundLower, 50, 0, 0, 0);  // written in generation g
    table.new_search();
    for (uint32_t s = 2; s <= 4; ++s) table.store(key_in_cluster(s), 0, BoundLower, 10, 0, 0, 0);

    TransTable twin;  // same history, stopped one search later
    twin.resize(4);
    twin.store(key_in_cluster(1), 0, BoundLower, 50, 0, 0, 0);
    twin.new_search();
    for (uint32_t s = 2; s <= 4; ++s) twin.store(key_in_cluster(s), 0, BoundLower, 10, 0, 0, 0);
    twin.store(key_in_cluster(9), 0, BoundLower, 60, 0, 0, 0);
    EXPECT_EQ(twin.probe(key_in_cluster(1)), nullptr) << "in generation g+1 the deep old slot goes first";

    // One search above plus these 255 make 256, which brings the 8-bit counter back to g. Slot 0
    // now matches it, while the slots written in g+1 no longer do.
    for (int i = 0; i < 255; ++i) table.new_search();  // generation g again
    EXPECT_EQ(table.generation(), slot(0)->generation());
    table.store(key_in_cluster(9), 0, BoundLower, 60, 0, 0, 0);
    EXPECT_NE(table.probe(key_in_cluster(1)), nullptr) << "the slot of generation g counts as current";
    EXPECT_EQ(table.probe(key_in_cluster(2)), nullptr);
}

TEST_F(TransTableTest, RefreshStampsTheCurrentGenerationAndKeepsTheRest) {
    table.store(key_in_cluster(3), -17, BoundUpper, 9, 0x777, 11, 12);
    table.new_search();
    table.new_search();
    TransEntry* e = table.probe(key_in_cluster(3));
    // Two searches have passed since the store, so the stamp really has to change for the next
    // check to hold.
    table.refresh(e);
    EXPECT_EQ(e->generation(), table.generation());
    EXPECT_EQ(e->move(), 0x777u);
    EXPECT_EQ(e->bound(), BoundUpper);
    EXPECT_EQ(e->value(), -17);
    EXPECT_EQ(e->depth(), 9);
    EXPECT_EQ(e->static_value(), 11);
    EXPECT_EQ(e->static_margin(), 12);
}

TEST(TransTableValues, MateDistancesCountFromTheStoringNode) {
    // Mate found two plies below a node at ply 5; read again by a node at ply 7.
    EXPECT_EQ(value_to_table(29993, 5), 29998);
    EXPECT_EQ(value_from_table(29998, 7), 29991);
    EXPECT_EQ(value_to_table(-29993, 5), -29998);
    EXPECT_EQ(value_from_table(-29998, 7), -29991);
    EXPECT_EQ(value_to_table(29900, 3), 29903);
    // 29899 is just below the 29900 shifted above, so these values pin the edge of the mate range:
    // from here inward the ply must not matter.
    for (Value v : {15000, -15000, 29899, -29899, 0})
        for (int ply : {1, 7, 60}) {
            EXPECT_EQ(value_to_table(v, ply), v);
            EXPECT_EQ(value_from_table(v, ply), v);
        }
}

// Several threads hammer a few clusters at once; the sanitizer build checks
// that every access is race-free, and every slot must still decode to a
// value some thread wrote.
TEST(TransTableConcurrency, ConcurrentStoreProbeAndRefreshAreRaceFree) {
    TransTable table;
    table.resize(4);
    constexpr int Threads = 4;
    constexpr int Rounds = 20000;
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t)
        workers.emplace_back([&table, t] {
            // Each thread gets its own nonzero seed; the xorshift steps below would stay at zero
            // for ever if started from zero.
            uint64_t x = 0x9E3779B97F4A7C15ull * uint64_t(t + 1);
            for (int i = 0; i < Rounds; ++i) {
                x ^= x << 13;
                x ^= x >> 7;
                x ^= x << 17;
                // Signatures run from 1 to 16 over clusters 0 to 2, far more keys than slots, so
                // threads constantly replace each other's entries. Signature 0 is never stored.
                const HashKey key = (HashKey(uint32_t(x >> 40) % 16 + 1) << 32) | (x % 3);
                const Depth depth = Depth(x % 40);
                table.store(key, Value(depth * 10), BoundType(x % 4), depth, Move(x & 0xFFF), depth, -depth);
                // Flipping the lowest signature bit looks up a neighbour of the key just stored,
                // so a hit is often another thread's entry.
                if (TransEntry* e = table.probe(key ^ (HashKey(1) << 32))) {
                    // Depth is at most 39 and the value is ten times the depth, so 390 is the
                    // largest value any thread writes.
                    if (e->value() > 390 || e->depth() > 39) std::abort();
                    table.refresh(e);
                }
            }
        });
    // All workers must finish before the slots are read below, since that scan expects a table at
    // rest.
    for (auto& w : workers) w.join();

    for (uint32_t cluster = 0; cluster < 3; ++cluster)
        for (const TransEntry& e : table.first_entry(cluster)->slots) {
            // Signatures start at 1, so a zero here means the slot was never filled.
            if (e.key32() == 0) continue;
            EXPECT_LE(e.key32(), 16u);
            EXPECT_LT(e.depth(), 40);
            EXPECT_LE(e.move(), 0xFFFu);
        }
}

}  // namespace
}  // namespace zelvatra
