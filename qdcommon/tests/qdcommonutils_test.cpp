/*
 * Checks that computeDifference() splits two unsorted id lists into what only the first and only
 * the second holds, in sorted order.
 */
#include "qdcommonutils.h"

#include "qduuid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{

TEST(QDCommonUtils, ComputeDifference)
{
    QDUUID a("00000000-0000-0000-0000-00000000000a");
    QDUUID b("00000000-0000-0000-0000-00000000000b");
    QDUUID c("00000000-0000-0000-0000-00000000000c");
    ASSERT_TRUE(a < b && b < c);

    typedef std::vector<QDUUID> ids;
    // Duplicates count one by one: {a, a, b} against {a} leaves {a, b}.
    struct
    {
        ids first, second, only_first, only_second;
    } cases[] = {
        {{a, a, b}, {a}, {a, b}, {}},     {{}, {}, {}, {}},
        {{c, a}, {}, {a, c}, {}},         {{}, {b, a, b}, {}, {a, b, b}},
        {{c, b, a}, {b, c, c}, {a}, {c}}, {{a, b}, {b, a}, {}, {}},
    };
    for (const auto& t : cases)
    {
        // Both outputs start with old ids, which the call must discard.
        ids only_first{c, c, c, c, c, c};
        ids only_second{c};
        QDCommonUtils::computeDifference(t.first, t.second, only_first, only_second);
        EXPECT_EQ(t.only_first, only_first);
        EXPECT_EQ(t.only_second, only_second);
    }
}

} // namespace
