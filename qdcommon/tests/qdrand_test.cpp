#include "qdrand.h"

#include <gtest/gtest.h>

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

TEST(QDRand, ConcurrentUseStaysInRange)
{
    std::vector<std::thread> threads;
    std::vector<int> bad(4, 0);
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back(
            [&bad, t]
            {
                for (int i = 0; i < 20000; ++i)
                {
                    const int32_t r = qd_rand(10);
                    const float f = qd_frand();
                    if (r < 0 || r > 9 || f < 0.0f || f >= 1.0f)
                    {
                        ++bad[t];
                    }
                }
            });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    EXPECT_EQ(bad, std::vector<int>(4, 0));
}
