/*
 * Checks that the map builds one default-constructed object per requested type, returns that same
 * object on later requests and deletes them all with itself.
 */
#include "qdheteromap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

std::vector<std::string> sDeleted;

template <int N> struct Tracked
{
    ~Tracked() { sDeleted.push_back("Tracked" + std::to_string(N)); }
    int value = N;
};

TEST(QDHeteroMap, OneObjectPerTypeDeletedWithTheMap)
{
    sDeleted.clear();
    {
        QDHeteroMap map;
        Tracked<1>& first = map.obtain<Tracked<1>>();
        first.value = 42;
        EXPECT_EQ(&first, &map.obtain<Tracked<1>>());
        EXPECT_EQ(42, map.obtain<Tracked<1>>().value);
        EXPECT_EQ(2, map.obtain<Tracked<2>>().value);
        EXPECT_EQ("", map.obtain<std::string>());
        EXPECT_TRUE(sDeleted.empty());
    }
    ASSERT_EQ(2u, sDeleted.size());
    // Deletion order is left open; the two entries only have to differ.
    EXPECT_NE(sDeleted[0], sDeleted[1]);
}

} // namespace
