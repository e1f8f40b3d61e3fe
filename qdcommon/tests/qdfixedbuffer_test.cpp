/*
 * Checks how QDFixedBuffer drops its oldest lines, measures lines and stamps them with the seconds
 * since creation or the last clear. Text, length and time sit in three parallel containers, which
 * must stay the same size.
 */
#include "qdfixedbuffer.h"
#include "qdtimer.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
std::uint64_t gNow = 0;
std::uint64_t testClock()
{
    return gNow;
}

std::vector<QDWString> linesOf(QDFixedBuffer& buffer)
{
    return std::vector<QDWString>(buffer.mLines.begin(), buffer.mLines.end());
}
} // namespace

TEST(QDFixedBuffer, KeepsTheNewestLines)
{
    struct Case
    {
        std::uint32_t maxLines;
        std::vector<QDWString> expected;
    };
    // A limit of 0 still keeps the newest line, the same as 1.
    const Case cases[] = {{3, {L"b", L"c", L"d"}}, {1, {L"d"}}, {0, {L"d"}}, {10, {L"a", L"b", L"c", L"d"}}};
    for (const Case& c : cases)
    {
        QDFixedBuffer buffer(c.maxLines);
        for (const char* line : {"a", "b", "c", "d"})
            buffer.addLine(line);
        EXPECT_EQ(linesOf(buffer), c.expected) << c.maxLines;
        EXPECT_EQ(buffer.mAddTimes.size(), c.expected.size());
        EXPECT_EQ(buffer.mLineLengths.size(), c.expected.size());
    }
}

TEST(QDFixedBuffer, SetMaxLinesMakesRoomForOneMore)
{
    QDFixedBuffer buffer(3);
    for (const char* line : {"a", "b", "c"})
        buffer.addLine(line);
    // Trims to one below the limit, so 3 full lines become 2; a negative limit empties the buffer.
    buffer.setMaxLines(3);
    EXPECT_EQ(linesOf(buffer), (std::vector<QDWString>{L"b", L"c"}));
    buffer.setMaxLines(-5);
    EXPECT_TRUE(buffer.mLines.empty());
}

TEST(QDFixedBuffer, LengthsCountCharactersAndEmptyLinesAreIgnored)
{
    QDFixedBuffer buffer(5);
    buffer.addLine("");
    EXPECT_TRUE(buffer.mLines.empty());
    buffer.addLine("\xC3\xA9");
    buffer.addWLine(L"wide");
    // The two UTF-8 bytes C3 A9 make one character.
    EXPECT_EQ(buffer.mLineLengths, (std::deque<std::int32_t>{1, 4}));
}

TEST(QDFixedBuffer, AddTimesRestartAfterClear)
{
    gNow = 5000000;
    // Installed before the buffer is built, as its timing starts then; counts are microseconds.
    gClockCountFunction = &testClock;
    QDFixedBuffer buffer(5);
    gNow += 2000000;
    buffer.addLine("late");
    EXPECT_FLOAT_EQ(buffer.mAddTimes.back(), 2.0f);
    buffer.clear();
    EXPECT_TRUE(buffer.mLines.empty());
    gNow += 250000;
    buffer.addLine("after clear");
    EXPECT_FLOAT_EQ(buffer.mAddTimes.back(), 0.25f);
    gClockCountFunction = nullptr;
}
