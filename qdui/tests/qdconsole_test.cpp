/*
 * Checks how a console turns added text into wrapped paragraphs, fades and expires them, limits
 * their number and draws them. Text given to addLine waits until an update takes it in, so the
 * tests update before they look at the paragraphs. Alpha and expiry receive the time as an
 * argument, which lets exact ages be tested without waiting. The line limit is applied by
 * expireParagraphs, the paragraph limit already during the update.
 */
#include "qdconsole.h"

#include "qdfontfreetype.h"
#include "qdfontgl.h"
#include "qdrunframe.h"
#include "qduifixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{

// Wrapping measures text, so every case needs the fonts of the GL fixture.
class ConsoleTest : public qdtest::UIFixture
{
protected:
    // The base fixture has to be set up first, because the checks ask it for GL and the fonts. A
    // skip raised here keeps the test body from running.
    void SetUp() override
    {
        UIFixture::SetUp();
        if (!glReady() || !QDFontGL::getFontSansSerif())
        {
            GTEST_SKIP() << "no GL or fonts on this machine";
        }
    }

    // The console is 100 pixels high with its corner at the origin. A persist time of 0 turns
    // aging off, which keeps it out of the wrapping and limit tests.
    std::unique_ptr<QDConsole> makeConsole(int width, float persist, std::uint32_t max_lines = 100)
    {
        QDConsole::Params p;
        p.name = "console";
        p.rect = QDRectBase<int>(0, 100, width, 0);
        p.persist_time = persist;
        p.max_lines = max_lines;
        return std::make_unique<QDConsole>(p);
    }

    qdtest::TestClock mClock;
};

TEST_F(ConsoleTest, LinesBecomeWrappedParagraphs)
{
    auto console = makeConsole(200, 0.0f);
    ASSERT_NE(console->getFont(), nullptr);
    console->addLine("first\nsecond\n\nthird");
    console->addLine("");
    console->addLine("one two three four five six seven eight nine ten eleven twelve");
    // The static update takes in the waiting lines without a call on this console. Three addLine
    // calls give two paragraphs, because the empty string adds none.
    QDConsole::updateClass();
    ASSERT_EQ(console->getParagraphs().size(), 2u);
    // Line feeds split a paragraph; an empty stretch adds no line.
    EXPECT_EQ(console->getParagraphs()[0].mLines.size(), 3u);
    const QDConsole::Paragraph& wrapped = console->getParagraphs()[1];
    EXPECT_GT(wrapped.mLines.size(), 1u);
    EXPECT_LE(wrapped.mMaxWidth, 200.0f - QDConsole::WRAP_MARGIN);
    // Wrapping happens at word boundaries.
    for (const QDConsole::Line& line : wrapped.mLines)
    {
        // Text of one colour makes one segment per line, so the front segment holds the whole
        // line.
        ASSERT_EQ(line.size(), 1u);
        const QDWString& text = line.front().mText;
        const std::size_t start = &line == &wrapped.mLines.front() ? 0 : text.find_first_not_of(L' ');
        EXPECT_NE(text[start], L' ');
    }
}

TEST_F(ConsoleTest, WrappingEndsForEveryWidth)
{
    // A width of 0 has no room for even one character. Wrapping must still place something on each
    // pass, or its loop would not end and the test would hang.
    for (float width : {0.0f, 1.0f, 29.0f, 31.0f, 35.0f})
    {
        QDConsole::Paragraph paragraph(L"abcdef\n\nghijklmnop qrs", QDColor4::white, 0.0f,
                                       QDFontGL::getFontSansSerif(), width);
        // Every character lands on some line.
        std::size_t placed = 0;
        for (const QDConsole::Line& line : paragraph.mLines)
        {
            for (const QDConsole::LineColorSegment& segment : line)
            {
                placed += segment.mText.size();
            }
        }
        // 6 letters, then 10, a space and 3 more make 20. The line feeds only split the text and
        // are not placed, while the space is.
        EXPECT_EQ(placed, 20u) << width;
    }
}

TEST_F(ConsoleTest, ParagraphsFadeInTheirLastTwoSecondsAndExpire)
{
    auto console = makeConsole(200, 10.0f);
    console->addLine("hello");
    console->update();
    ASSERT_EQ(console->getParagraphs().size(), 1u);
    const float added = console->getParagraphs()[0].mAddTime;
    struct Case
    {
        float age;
        float alpha;
    };
    // Alpha is the remaining life divided by two seconds, capped at 1. With a life of 10, age 9.5
    // leaves 0.5 and gives 0.25, while age 7.9 leaves 2.1 and stays at 1.
    for (const Case& c : {Case{0.0f, 1.0f}, Case{7.9f, 1.0f}, Case{9.0f, 0.5f}, Case{9.5f, 0.25f}})
    {
        EXPECT_NEAR(console->paragraphAlpha(console->getParagraphs()[0], added + c.age), c.alpha, 1e-3)
            << c.age;
    }
    // A paragraph is kept at age 9.9 and removed as soon as its age equals the persist time.
    console->expireParagraphs(added + 9.9f);
    EXPECT_EQ(console->getParagraphs().size(), 1u);
    console->expireParagraphs(added + 10.0f);
    EXPECT_TRUE(console->getParagraphs().empty());

    // A short life fades from the start.
    console->setLinePersistTime(1.0f);
    console->addLine("brief");
    console->update();
    // One second of life is half the fade span, so alpha begins at 1 / 2 = 0.5.
    EXPECT_NEAR(console->paragraphAlpha(console->getParagraphs()[0], console->getParagraphs()[0].mAddTime),
                0.5f, 1e-3);

    // Without a persist time nothing fades or expires.
    console->setLinePersistTime(0.0f);
    EXPECT_FLOAT_EQ(console->paragraphAlpha(console->getParagraphs()[0], 1e6f), 1.0f);
    console->expireParagraphs(1e6f);
    EXPECT_EQ(console->getParagraphs().size(), 1u);
}

TEST_F(ConsoleTest, LineLimitDropsWholeParagraphsNewestKept)
{
    auto console = makeConsole(200, 0.0f, 5);
    for (const char* text : {"a\nb", "c\nd", "e\nf"})
    {
        console->addLine(text);
    }
    console->update();
    console->expireParagraphs(0.0f);
    // Three paragraphs of two lines make 6 against a limit of 5. The oldest goes as a whole, not
    // just its first line, which leaves 4 lines.
    ASSERT_EQ(console->getParagraphs().size(), 2u);
    EXPECT_EQ(console->getParagraphs()[0].mParagraphText, L"c\nd");

    // A paragraph longer than the limit takes every older one with it.
    console->addLine("1\n2\n3\n4\n5\n6");
    console->update();
    console->expireParagraphs(0.0f);
    EXPECT_TRUE(console->getParagraphs().empty());

    // The paragraph count limit applies when lines are taken in.
    for (int i = 0; i < 8; ++i)
    {
        console->addLine("line " + std::to_string(i));
    }
    console->update();
    EXPECT_EQ(console->getParagraphs().size(), 5u);
    EXPECT_EQ(console->getParagraphs().back().mParagraphText, L"line 7");
}

TEST_F(ConsoleTest, ReshapeOnlyShrinksWithinAMinimum)
{
    auto console = makeConsole(200, 0.0f);
    const int min_height = console->getFont()->getLineHeight() + 15;
    struct Case
    {
        int width, height;
        int expectedWidth, expectedHeight;
    };
    // The rows share one console, so each starts from the size the previous one left, and the
    // request to grow comes first while the console is still 200 by 100.
    const Case cases[] = {
        {400, 400, 200, 100},
        {120, 60, 120, 60},
        {10, 1, 50, min_height},
        {0, 0, 50, min_height},
    };
    for (const Case& c : cases)
    {
        console->reshape(c.width, c.height);
        EXPECT_EQ(console->getRect().getWidth(), c.expectedWidth) << c.width;
        EXPECT_EQ(console->getRect().getHeight(), c.expectedHeight) << c.height;
    }
}

TEST_F(ConsoleTest, DrawsBoxesAndText)
{
    auto console = makeConsole(200, 10.0f);
    console->translate(20, 20);
    root()->addChild(console.get());
    console->addLine("Welcome to the console");
    console->update();
    drawOneFrame();
    // The box starts 14 pixels left of the console and covers the text line.
    EXPECT_NE(pixel(10, 22), 0xff000000u);
    savePicture("console");
    // The unique_ptr owns the console, so the root must let go of it before the pointer deletes
    // it.
    root()->removeChild(console.get());
}

} // namespace
