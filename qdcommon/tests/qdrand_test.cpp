#include "qdrand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <thread>
#include <vector>

TEST(QDRand, Ranges)
{
    std::set<int32_t> small;
    for (int i = 0; i < 2000; ++i)
    {
        EXPECT_EQ(qd_rand(1), 0);
        EXPECT_EQ(qd_rand(0), 0);
        EXPECT_EQ(qd_frand(0.0f), 0.0f);

        const int32_t r = qd_rand();
        EXPECT_GE(r, 0);
        EXPECT_LE(r, 2147483646);

        const int32_t negative = qd_rand(-5);
        EXPECT_GE(negative, -4);
        EXPECT_LE(negative, 0);
        small.insert(negative);

        const float f = qd_frand();
        EXPECT_GE(f, 0.0f);
        EXPECT_LT(f, 1.0f);

        const float scaled = qd_frand(3.0f);
        EXPECT_GE(scaled, 0.0f);
        EXPECT_LT(scaled, 3.0f);

        const float below = qd_frand(-2.0f);
        EXPECT_GT(below, -2.0f);
        EXPECT_LE(below, 0.0f);
    }
    EXPECT_EQ(small, (std::set<int32_t>{-4, -3, -2, -1, 0}));
}

TEST(QDRand, ConcurrentUseNeverRepeatsTheSequence)
{
    // Threads racing on an unguarded generator read the same state and get
    // the same numbers in the same order (or numbers from a torn state that
    // clamping hides). Two successive 31-bit draws repeating by chance among
    // a few hundred thousand is far too unlikely to happen.
    constexpr int kThreads = 4;
    constexpr int kDraws = 50000;
    std::vector<std::vector<uint64_t>> pairs(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back(
            [&pairs, t]
            {
                uint64_t previous = uint64_t(qd_rand());
                pairs[t].reserve(kDraws);
                for (int i = 0; i < kDraws; ++i)
                {
                    const uint64_t next = uint64_t(qd_rand());
                    pairs[t].push_back(previous << 32 | next);
                    previous = next;
                }
            });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    std::vector<uint64_t> all;
    for (const std::vector<uint64_t>& one : pairs)
    {
        all.insert(all.end(), one.begin(), one.end());
    }
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all.end(), std::adjacent_find(all.begin(), all.end()));
}
