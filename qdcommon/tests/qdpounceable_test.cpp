/*
 * Checks that callbacks given to callWhenReady() wait while the holder is null, run once in order
 * when a value arrives, and run at once if a value is already present.
 */
#include "qdpounceable.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

TEST(QDPounceable, QueuedCallbacksRunOnceInOrderWhenAValueArrives)
{
    static QDPounceable<int*> holder;
    int value = 7;
    std::vector<int> order;
    holder.callWhenReady([&](int* p) { order.push_back(*p); });
    holder.callWhenReady([&](int* p) { order.push_back(*p + 1); });
    holder = nullptr;
    EXPECT_TRUE(order.empty());
    holder = &value;
    EXPECT_EQ(order, (std::vector<int>{7, 8}));
    holder = nullptr;
    holder = &value;
    EXPECT_EQ(order.size(), 2u);
    holder.callWhenReady([&](int* p) { order.push_back(*p + 2); });
    EXPECT_EQ(order, (std::vector<int>{7, 8, 9}));
    EXPECT_EQ(*holder.get(), 7);
    // The static holder outlives value, so it must not keep the address of that local.
    holder = nullptr;
}

} // namespace
