/*
 * Checks QDBase64::encode() on short and long input, on bytes outside ASCII, and on null or
 * zero-length data.
 */
#include "qdbase64.h"

#include <gtest/gtest.h>

#include <string>

TEST(QDBase64, Encode)
{
    // One, two and three bytes end with two, one and no "="; 60 bytes become 80 characters without
    // a line break.
    const struct
    {
        std::string input;
        const char* text;
    } cases[] = {
        {"a", "YQ=="},
        {"ab", "YWI="},
        {"abc", "YWJj"},
        {std::string("\0\xff\xfe\x3f", 4), "AP/+Pw=="},
        {std::string(60, 'x'),
         "eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(QDBase64::encode(reinterpret_cast<const unsigned char*>(c.input.data()), c.input.size()),
                  c.text);
    }
    EXPECT_EQ(QDBase64::encode(nullptr, 3), "");
    EXPECT_EQ(QDBase64::encode(reinterpret_cast<const unsigned char*>("abc"), 0), "");
}
