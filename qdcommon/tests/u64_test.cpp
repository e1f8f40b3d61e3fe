/*
 * Pins the results of the conversions between decimal text, 64-bit integers and doubles, mostly at
 * the edges: the largest value, wrap-around, text without digits and buffers too short for the
 * number. The warning for text without digits is observed through a log capture.
 */
#include "u64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qdlogcapture.h"

TEST(U64, StrToU64)
{
    // 2^64 wraps to 0, and the string built with length 3 holds a NUL before its 7, where the
    // reader stops, so it gives 0 as well.
    const struct
    {
        std::string text;
        uint64_t value;
    } cases[] = {
        {"abc123def456", 123},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", 0},
        {"  -42", 42},
        {std::string("x\0"
                     "7",
                     3),
         0},
        {"0009", 9},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(str_to_U64(c.text), c.value);
    }

    for (const char* bad : {"", "-", "no digits"})
    {
        qdtest::LogCapture log;
        EXPECT_EQ(str_to_U64(bad), 0u);
        EXPECT_TRUE(
            log.contains(QDError::LEVEL_WARN, "str_to_U64: Bad string to U64 conversion attempt: format"));
    }
}

TEST(U64, U64ToStr)
{
    // Values around 10^7 and 10^14, where the text gains another group of seven digits and inner
    // zeros must be kept.
    const struct
    {
        uint64_t value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {9999999, "9999999"},
        {10000000, "10000000"},
        {100000000000000ULL, "100000000000000"},
        {100000000000001ULL, "100000000000001"},
        {12345670000001ULL, "12345670000001"},
        {UINT64_MAX, "18446744073709551615"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(U64_to_str(c.value), c.text);
        EXPECT_EQ(str_to_U64(U64_to_str(c.value)), c.value);
    }

    char buffer[8];
    std::memset(buffer, '#', sizeof(buffer));
    // Size 4 leaves room for three digits and the NUL at index 3, so index 4 keeps its '#'.
    EXPECT_EQ(U64_to_str(123456, buffer, 4), buffer);
    EXPECT_STREQ(buffer, "123");
    EXPECT_EQ(buffer[4], '#');

    std::memset(buffer, '#', sizeof(buffer));
    U64_to_str(123456, buffer, 0);
    U64_to_str(123456, buffer, -3);
    EXPECT_EQ(buffer[0], '#');
    U64_to_str(123456, buffer, 1);
    EXPECT_STREQ(buffer, "");
    U64_to_str(42, buffer, 8);
    EXPECT_STREQ(buffer, "42");
}

TEST(U64, ToF64AndStrtou64)
{
    EXPECT_EQ(U64_to_F64(0), 0.0);
    EXPECT_EQ(U64_to_F64(7), 7.0);
    EXPECT_EQ(U64_to_F64(UINT64_MAX), 18446744073709551616.0);
    EXPECT_EQ(U64_to_F64(1ULL << 63), 9223372036854775808.0);

    char* end = nullptr;
    const char text[] = "ff rest";
    EXPECT_EQ(qdstrtou64(text, &end, 16), 255u);
    EXPECT_EQ(end, text + 2);
    EXPECT_EQ(qdstrtou64("18446744073709551615", nullptr, 10), UINT64_MAX);
}
