#include "qdcond.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace
{

TEST(QDScalarCond, WaitForUnequal)
{
    QDScalarCond<int> cond(1);
    EXPECT_EQ(1, cond.get());
    // Already different: no wait at all.
    EXPECT_TRUE(cond.wait_for_unequal(std::chrono::hours(1), 2));
    // Still equal at the deadline.
    EXPECT_FALSE(cond.wait_for_unequal(std::chrono::milliseconds(1), 1));

    std::thread setter([&cond] { cond.set_all(5); });
    // Woken by the change; the generous bound only guards against a hang.
    EXPECT_TRUE(cond.wait_for_unequal(std::chrono::minutes(1), 1));
    setter.join();
    EXPECT_EQ(5, cond.get());
    EXPECT_TRUE(cond.wait_for_equal(std::chrono::minutes(1), 5));
}

} // namespace
