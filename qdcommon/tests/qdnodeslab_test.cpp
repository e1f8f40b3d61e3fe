#include "qdnodeslab.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace
{

class QDNodeSlabTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "sanitizer builds use the general allocator";
#endif
        mBefore = QDNodeSlab::liveSlabs();
    }

    // Runs the body on a thread of its own, which starts without a slab and
    // retires its slab when it ends.
    template <typename Body> static void onNewThread(Body body) { std::thread(body).join(); }

    std::size_t mBefore = 0;
};

TEST_F(QDNodeSlabTest, BlocksAreDistinctAlignedAndKeepTheirBytes)
{
    onNewThread(
        [this]
        {
            const std::size_t sizes[] = {1, 16, 24, 72, 200, QDNodeSlab::LARGEST};
            std::vector<std::pair<unsigned char*, std::size_t>> blocks;
            for (int round = 0; round < 200; ++round)
            {
                for (std::size_t size : sizes)
                {
                    auto* block = static_cast<unsigned char*>(QDNodeSlab::take(size));
                    EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(block) % 16);
                    std::memset(block, int(blocks.size() & 0xff), size);
                    blocks.emplace_back(block, size);
                }
            }
            // 200 rounds of about 1.4 KB span several slabs.
            EXPECT_GT(QDNodeSlab::liveSlabs(), mBefore + 2);
            for (std::size_t i = 0; i < blocks.size(); ++i)
            {
                const auto [block, size] = blocks[i];
                for (std::size_t at = 0; at < size; ++at)
                {
                    ASSERT_EQ(int(i & 0xff), block[at]) << "block " << i << " byte " << at;
                }
            }
            for (const auto& [block, size] : blocks)
            {
                QDNodeSlab::give(block, size);
            }
            // Only the slab still being carved stays.
            EXPECT_EQ(mBefore + 1, QDNodeSlab::liveSlabs());

            void* large = QDNodeSlab::take(QDNodeSlab::LARGEST + 1);
            EXPECT_EQ(mBefore + 1, QDNodeSlab::liveSlabs());
            QDNodeSlab::give(large, QDNodeSlab::LARGEST + 1);
        });
    EXPECT_EQ(mBefore, QDNodeSlab::liveSlabs());
}

// A slab outlives its thread while blocks of it are in use elsewhere, and
// goes when the last of them comes back.
TEST_F(QDNodeSlabTest, SlabGoesWithTheLastBlockGivenBackOnAnotherThread)
{
    std::vector<void*> blocks;
    onNewThread(
        [&blocks]
        {
            for (int i = 0; i < 3; ++i)
            {
                blocks.push_back(QDNodeSlab::take(48));
            }
        });
    EXPECT_EQ(mBefore + 1, QDNodeSlab::liveSlabs());
    QDNodeSlab::give(blocks[1], 48);
    QDNodeSlab::give(blocks[0], 48);
    EXPECT_EQ(mBefore + 1, QDNodeSlab::liveSlabs());
    QDNodeSlab::give(blocks[2], 48);
    EXPECT_EQ(mBefore, QDNodeSlab::liveSlabs());
}

} // namespace
