/*
 * Checks that the printf-style formatters cut their result at 1023 bytes and otherwise leave it
 * whole.
 */
#include "qdformat.h"

#include <gtest/gtest.h>

#include <string>

TEST(QDFormat, CutsExpansionsAt1023Bytes)
{
    const std::string longText(2000, 'x');
    EXPECT_EQ(qdformat("%s", longText.c_str()), std::string(1023, 'x'));
    // 1023 bytes still fit; one more is dropped.
    const std::string exact(1023, 'y');
    EXPECT_EQ(qdformat("%s", exact.c_str()), exact);
    const std::string over(1024, 'z');
    EXPECT_EQ(qdformat_to_utf8("%s", over.c_str()), std::string(1023, 'z'));
}

TEST(QDFormat, FormatsLikePrintf)
{
    EXPECT_EQ(qdformat("%s(%d)", "qdcommon/qderror", 42), "qdcommon/qderror(42)");
    EXPECT_EQ(qdformat("%s", ""), "");
}
