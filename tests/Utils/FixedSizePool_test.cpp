/*
 * Checks FixedSizePool and PooledAllocation. The pool hands out blocks at least as large as asked
 * and rounded to the alignment, distinct and non-overlapping, and grows one chunk of perChunk
 * blocks at a time. A freed block is handed out again before any new chunk. PooledAllocation must
 * give correctly sized, 64-aligned storage both to Pooled and to the larger derived class Larger.
 */
#include "Utils/FixedSizePool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

namespace {

TEST(FixedSizePool, BlocksAreAlignedDistinctReusedAndGrowByChunks)
{
    struct Case {
        size_t size, alignment, perChunk;
    } cases[] = {{1, 8, 4}, {24, 8, 3}, {200, 64, 5}, {64, 64, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        FixedSizePool pool(c.size, c.alignment, c.perChunk);
        EXPECT_EQ(pool.GetBlockSize() % c.alignment, 0u);
        EXPECT_GE(pool.GetBlockSize(), c.size);
        std::vector<void*> blocks;
        std::set<uintptr_t> addresses;
        // 2 * perChunk + 1 blocks need exactly three chunks. With perChunk 4, nine blocks fill 4 +
        // 4 + 1.
        for (size_t i = 0; i < 2 * c.perChunk + 1; ++i) {
            void* block = pool.Allocate();
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % c.alignment, 0u);
            // Every byte is the caller's (AddressSanitizer reports a poisoned one).
            std::fill_n(static_cast<uint8_t*>(block), c.size, uint8_t(i));
            blocks.push_back(block);
            addresses.insert(reinterpret_cast<uintptr_t>(block));
        }
        EXPECT_EQ(addresses.size(), blocks.size());
        EXPECT_EQ(pool.GetChunkCount(), 3u);
        for (size_t i = 0; i < blocks.size(); ++i)
            EXPECT_EQ(static_cast<uint8_t*>(blocks[i])[c.size - 1], uint8_t(i)) << "blocks do not overlap";
        pool.Free(blocks[1]);
        // Freeing block 1 and allocating again returns the same address.
        EXPECT_EQ(pool.Allocate(), blocks[1]);
        EXPECT_EQ(pool.GetChunkCount(), 3u) << "a freed block is used before a new chunk";
        for (void* block : blocks)
            pool.Free(block);
    }
}

// A derived class of another size must not get a block of the base's size.
struct alignas(64) Pooled : PooledAllocation<Pooled> {
    // The virtual destructor makes delete through a Pooled* use the dynamic type's size, so
    // Larger's storage is released as Larger.
    virtual ~Pooled() = default;
    char bytes[40] = {};
};
struct Larger : Pooled {
    // 300 more bytes make Larger far larger than Pooled's 40 bytes plus its vtable pointer.
    char more[300] = {};
};

TEST(PooledAllocation, ObjectsOfTheClassAndOfLargerDerivedClassesLiveAndDie)
{
    std::vector<Pooled*> objects;
    for (int i = 0; i < 600; ++i)
        objects.push_back(i % 3 == 0 ? new Larger() : new Pooled());
    for (Pooled* object : objects) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(object) % 64, 0u);
        // Writing Larger's last byte shows its block covers the whole object.
        if (auto* larger = dynamic_cast<Larger*>(object))
            larger->more[299] = 1;
    }
    for (Pooled* object : objects)
        delete object;
}

}  // namespace
