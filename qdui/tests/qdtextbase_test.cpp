/*
 * Checks that a text widget keeps its text, segments, laid-out lines, cursor, selection and link
 * menus in step, by driving real QDTextBase objects under a test root and comparing them with
 * hand-counted indices. The first fixture builds widgets and hands them to the root; tests then
 * set or append text, and call reflow() before they read lines or send clicks. Segments are
 * half-open index ranges that together reach one past the text length, and many expected values
 * rest on that. The second fixture adds a menu holder and swaps the global URL callbacks for
 * recorders, so a picked menu item ends up as a string in a vector. Global state that a test
 * changes, such as those callbacks, the mouse capture or the highlight rules, has to be put back
 * before the next test.
 */
#include "qdtextbase.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "qdframetimer.h"
#include "qdkeywords.h"
#include "qdlogcapture.h"
#include "qdmortician.h"
#include "qdtextparser.h"

#include "qduifixture.h"
#include <cmath>

namespace
{
// The tests depend on real font metrics, so the fixture skips them where no GL context can be had
// instead of letting them fail.
class TextBaseTest : public qdtest::UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        if (!glReady())
        {
            // The skip returns from this function only. GoogleTest then leaves out the test body
            // but still calls TearDown(), so teardown has to cope with a fixture that was set up
            // only in part.
            GTEST_SKIP() << "no GL on this machine: " << qdtest::GLContext::error();
        }
    }

    void TearDown() override
    {
        UIFixture::TearDown();
        // Inline views of destroyed widgets go at the end of a frame.
        QDMortician::updateClass();
    }

    // A text base that owns no scroll container, in a 200 x 100 rectangle.
    QDTextBase* make(bool wrap = false, std::int32_t max_length = 1000, std::int32_t width = 200)
    {
        // The result is a raw pointer to a child of root(). A test that wants the widget gone
        // earlier has to remove it from the root before deleting it, as the link menu tests do.
        QDTextBase::Params p;
        p.name = "text";
        p.rect = QDRect(10, 110, 10 + width, 10);
        p.wrap = wrap;
        // This limit counts encoded bytes, not characters: with 8, the nine-byte text "012345"
        // plus a euro sign loses the sign and keeps six characters.
        p.max_text_length = max_length;
        p.font = QDFontGL::getFontMonospace();
        p.clip_partial = false;
        auto* text = new QDTextBase(p);
        root()->addChild(text);
        return text;
    }

    // Flattens the segments to (start, end) pairs in the order the container holds them, so a
    // whole layout can be compared at once. The end is exclusive, and the last one is the text
    // length plus one.
    static std::vector<std::pair<int, int>> ranges(const QDTextBase& text)
    {
        std::vector<std::pair<int, int>> out;
        for (const QDTextSegmentPtr& seg : text.getSegments())
        {
            out.emplace_back(seg->getStart(), seg->getEnd());
        }
        return out;
    }

    using R = std::vector<std::pair<int, int>>;
};

// The end decides first and the start breaks ties: (2,5) sorts before (3,5), and (0,4) sorts
// before both because 4 is less than 5.
TEST_F(TextBaseTest, SegmentsOrderByEndThenStart)
{
    QDTextBase::compare_segment_end less;
    QDTextBase* text = make();
    QDStyleConstSP style(new QDStyle());
    // These segments are never inserted. The widget is only the owner their constructor asks for,
    // and its text is still empty, so the comparison rests on the indices alone.
    QDTextSegmentPtr a(new QDNormalTextSegment(style, 3, 5, *text));
    QDTextSegmentPtr b(new QDNormalTextSegment(style, 2, 5, *text));
    QDTextSegmentPtr c(new QDNormalTextSegment(style, 0, 4, *text));
    EXPECT_TRUE(less(b, a));
    EXPECT_FALSE(less(a, b));
    EXPECT_TRUE(less(c, b));
}

TEST_F(TextBaseTest, StyleIsALinkWhenItHasATargetUnlessToldOtherwise)
{
    QDStyle::Params p;
    p.link_href = "https://example.com/";
    QDStyleConstSP implied(new QDStyle(p));
    EXPECT_TRUE(implied->isLink());
    // Three states matter here: left unset, the flag follows from the target; set to false, it
    // overrides the target. The first style was built before this change and is not looked at
    // again.
    p.is_link = false;
    QDStyleConstSP refused(new QDStyle(p));
    EXPECT_FALSE(refused->isLink());
    EXPECT_FALSE(QDStyle::getDefault()->isLink());
}

TEST_F(TextBaseTest, InsertionGrowsTheDefaultSegmentAndRemovalShrinksIt)
{
    QDTextBase* text = make();
    // Even an empty text has one segment of length one. It covers the position after the last
    // character, where the cursor can stand, so "abc" gives (0,4) rather than (0,3).
    EXPECT_EQ(ranges(*text), (R{{0, 1}}));
    EXPECT_EQ(text->insertStringNoUndo(0, L"abc"), 3);
    EXPECT_EQ(text->getWText(), L"abc");
    EXPECT_EQ(ranges(*text), (R{{0, 4}}));

    text->setText("abcdef");
    QDStyleConstSP style(new QDStyle());
    // The text has 6 characters, so a segment meant to reach its end has to stop at 7. The default
    // segment gives up that part and shrinks to (0,3).
    text->insertSegment(QDTextSegmentPtr(new QDNormalTextSegment(style, 3, 7, *text)));
    EXPECT_EQ(ranges(*text), (R{{0, 3}, {3, 7}}));
    // Removes "bc", which lies wholly in the first segment: (0,3) loses two and becomes (0,1),
    // while (3,7) only shifts to (1,5). The result is the signed change in length, hence -2.
    EXPECT_EQ(text->removeStringNoUndo(1, 2), -2);
    EXPECT_EQ(text->getWText(), L"adef");
    EXPECT_EQ(ranges(*text), (R{{0, 1}, {1, 5}}));
}

TEST_F(TextBaseTest, InsertionOutsideTheTextChangesNothing)
{
    QDTextBase* text = make();
    text->setText("abc");
    // With three characters the valid positions are 0 to 3. An index past them or below zero is
    // refused with a count of 0 rather than clamped to the nearest end.
    EXPECT_EQ(text->insertStringNoUndo(5, L"xyz"), 0);
    EXPECT_EQ(text->insertStringNoUndo(-1, L"xyz"), 0);
    EXPECT_EQ(text->getWText(), L"abc");
}

TEST_F(TextBaseTest, InsertedSegmentsReplaceWhatTheyCover)
{
    QDTextBase* text = make();
    text->insertStringNoUndo(0, L"012345678");
    QDStyleConstSP style(new QDStyle());
    // Falls in the middle of the default segment (0,10), which has to be split in two: (0,2) stays
    // in front and (4,10) is left behind.
    text->insertSegment(QDTextSegmentPtr(new QDNormalTextSegment(style, 2, 4, *text)));
    EXPECT_EQ(ranges(*text), (R{{0, 2}, {2, 4}, {4, 10}}));

    // Setting the text also discards the earlier segments; otherwise the old boundary at 2 would
    // still show in the ranges below.
    text->setText("0123456789");
    text->insertSegment(QDTextSegmentPtr(new QDNormalTextSegment(style, 3, 6, *text)));
    // Covers exactly the remainder (6,11), so that piece is replaced outright and no empty segment
    // is left at either edge.
    text->insertSegment(QDTextSegmentPtr(new QDNormalTextSegment(style, 6, 11, *text)));
    EXPECT_EQ(ranges(*text), (R{{0, 3}, {3, 6}, {6, 11}}));
    // Swallows (0,3) and (3,6) whole and cuts (6,11) down to its last index, giving (10,11). The
    // end position thus stays covered.
    text->insertSegment(QDTextSegmentPtr(new QDNormalTextSegment(style, 0, 10, *text)));
    EXPECT_EQ(ranges(*text), (R{{0, 10}, {10, 11}}));
}

TEST_F(TextBaseTest, SegmentLookupAtAndPastTheEnd)
{
    QDTextBase* text = make();
    text->setText("ab");
    // Index 2 is the position after "ab" and still belongs to the segment (0,3). Index 3 is
    // outside, and the lookup answers with the end iterator, which must not be dereferenced.
    EXPECT_NE(text->getSegIterContaining(2), text->getSegments().end());
    EXPECT_EQ(text->getSegIterContaining(3), text->getSegments().end());
    QDStyleConstSP style(new QDStyle());
    text->insertSegment(QDTextSegmentPtr(new QDNormalTextSegment(style, 1, 3, *text)));
    // At a boundary the later segment holds the index.
    EXPECT_EQ((*text->getSegIterContaining(1))->getStart(), 1);
    EXPECT_EQ(text->getSegIterContaining(3), text->getSegments().end());
}

// The limit is 8 bytes and the euro sign takes three in UTF-8. Ten digits are cut to eight; seven
// digits plus the sign make 10 bytes, and six plus the sign make 9, so in both cases the sign is
// dropped whole.
TEST_F(TextBaseTest, TextIsCutAtTheByteLimitWithoutSplittingACharacter)
{
    struct Case
    {
        std::wstring inserted;
        std::wstring kept;
    };
    for (const Case& c : {Case{L"0123456789", L"01234567"}, Case{L"0123456\u20ac", L"0123456"},
                          Case{L"012345\u20ac", L"012345"}})
    {
        QDTextBase* text = make(false, 8);
        const std::int32_t added = text->insertStringNoUndo(0, c.inserted);
        EXPECT_EQ(text->getWText(), c.kept);
        // The return value counts the wide characters really inserted, so a caller can move a
        // cursor by it even when the text was cut.
        EXPECT_EQ(added, std::int32_t(c.kept.size()));
        // The segments have to grow by the kept length, not by the requested one; otherwise the
        // last would reach beyond the text.
        EXPECT_EQ(ranges(*text).back().second, std::int32_t(c.kept.size()) + 1);
    }
}

TEST_F(TextBaseTest, SetTextDropsCarriageReturnsAndBreaksLines)
{
    QDTextBase* text = make();
    text->setText("a\r\nb");
    EXPECT_EQ(text->getWText(), L"a\nb");
    EXPECT_EQ(text->getText(), "a\nb");
    text->reflow();
    ASSERT_EQ(text->getLines().size(), 2u);
    EXPECT_EQ(text->getLines()[0].mLineNum, 0);
    EXPECT_EQ(text->getLines()[1].mLineNum, 1);
    // A line's end index is exclusive and includes its line break: "a" and the break take 0 and 1,
    // so the line ends at 2. The last line ends at 4, the length 3 plus the end position.
    EXPECT_EQ(text->getLines()[0].mDocIndexEnd, 2);
    EXPECT_EQ(text->getLines()[1].mDocIndexEnd, 4);
}

TEST_F(TextBaseTest, EmptyWidgetHasOneLineOfTheDefaultFont)
{
    QDTextBase* text = make();
    const std::int32_t h = QDFontGL::getFontMonospace()->getLineHeight();
    // Asked before the test calls reflow(), so this works without relying on laid-out lines. The
    // cursor of an empty widget still needs a height, and gets that of the default font.
    const QDRect before = text->getLocalRectFromDocIndex(0);
    EXPECT_EQ(before.getHeight(), h);
    // Y grows upwards here, so the top of the widget is its height and not zero.
    EXPECT_EQ(before.mTop, text->getRect().getHeight());
    text->reflow();
    ASSERT_EQ(text->getLines().size(), 1u);
    EXPECT_EQ(text->getLines()[0].mDocIndexStart, 0);
    EXPECT_EQ(text->getLines()[0].mDocIndexEnd, 1);
    EXPECT_EQ(text->getLines()[0].mRect.getHeight(), h);
}

// mLineNum numbers the paragraphs between line breaks, not the displayed rows. Wrapped rows of the
// first paragraph therefore all carry 0, and "lambda" after the break carries 1.
TEST_F(TextBaseTest, WrappingSplitsAParagraphIntoLinesOfOneNumberAndReflowsOnResize)
{
    QDTextBase* text = make(true);
    text->setText("alpha beta gamma delta epsilon zeta eta theta iota kappa\nlambda");
    text->reflow();
    const std::size_t wide_lines = text->getLines().size();
    // Three rows mean that the first paragraph has wrapped, which the look at the second row below
    // depends on.
    ASSERT_GE(wide_lines, 3u);
    EXPECT_EQ(text->getLines()[0].mLineNum, 0);
    EXPECT_EQ(text->getLines()[1].mLineNum, 0);
    EXPECT_EQ(text->getLines().back().mLineNum, 1);
    for (const auto& line : text->getLines())
    {
        EXPECT_LE(line.mRect.getWidth(), 200);
    }
    text->reshape(100, 100);
    // A new width can move any wrap point, so the whole document is marked for layout again from
    // index 0. The lines are not counted until the reflow() that follows.
    EXPECT_EQ(text->getReflowIndex(), 0);
    text->reflow();
    EXPECT_GT(text->getLines().size(), wide_lines);
    for (const auto& line : text->getLines())
    {
        EXPECT_LE(line.mRect.getWidth(), 100);
    }
    // Lines stay contiguous over the whole document.
    std::int32_t expected_start = 0;
    for (const auto& line : text->getLines())
    {
        EXPECT_EQ(line.mDocIndexStart, expected_start);
        expected_start = line.mDocIndexEnd;
    }
    // The last row ends one past the text length, as the segments do, so the end position belongs
    // to a row and a cursor there can be placed.
    EXPECT_EQ(expected_start, text->getLength() + 1);
}

TEST_F(TextBaseTest, WithoutWrapALongLineIsNeverBroken)
{
    QDTextBase* text = make(false);
    // Three hundred characters are far wider than the 200 pixel widget but below the 1000 byte
    // limit, so neither cutting nor wrapping can explain the result.
    text->setText(std::string(300, 'x'));
    text->reflow();
    EXPECT_EQ(text->getLines().size(), 1u);
}

TEST_F(TextBaseTest, ClicksMapToIndicesAndPastTheEndOfALine)
{
    QDTextBase* text = make();
    text->setText("abc\ndef");
    text->reflow();
    const auto& lines = text->getLines();
    ASSERT_EQ(lines.size(), 2u);
    const QDRect& doc = text->getDocumentView()->getRect();
    // Line rectangles are relative to the document view, while clicks are relative to the widget.
    // Adding the view's bottom converts one to the other, and the middle of the row avoids its
    // edges.
    const std::int32_t y0 = doc.mBottom + (lines[0].mRect.mTop + lines[0].mRect.mBottom) / 2;
    const std::int32_t y1 = doc.mBottom + (lines[1].mRect.mTop + lines[1].mRect.mBottom) / 2;
    EXPECT_EQ(text->getDocIndexFromLocalCoord(0, y0, false, true), 0);
    // Right of the text: before the line break, and the end on the last line.
    EXPECT_EQ(text->getDocIndexFromLocalCoord(190, y0, true, true), 3);
    // "abc" and its break take 0 to 3 and "def" takes 4 to 6. A click right of the first row stops
    // at the break, 3, so that the cursor stays on that row; the last row has no break and yields
    // 7.
    EXPECT_EQ(text->getDocIndexFromLocalCoord(190, y1, true, true), 7);
    // The index's rectangle and back again.
    const QDRect r = text->getLocalRectFromDocIndex(5);
    // One pixel right of the left edge is inside the character's cell, so the trip from index to
    // point and back has to return the same index.
    EXPECT_EQ(text->getDocIndexFromLocalCoord(r.mLeft + 1, (r.mTop + r.mBottom) / 2, false, true), 5);
    // Below every line: the document length.
    EXPECT_EQ(text->getDocIndexFromLocalCoord(5, doc.mBottom - 50, false, true), text->getLength());
}

TEST_F(TextBaseTest, AppendingFollowsACursorAtTheEndAndKeepsASelection)
{
    QDTextBase* text = make();
    text->setText("abc");
    // The cursor is at 3, the end. Appending carries it along to 6, whereas a cursor elsewhere,
    // such as at 1 below, must stay where the user left it.
    text->endOfDoc();
    text->appendText("def", false);
    EXPECT_EQ(text->getCursorPos(), 6);
    text->setCursorPos(1);
    text->appendText("g", false);
    EXPECT_EQ(text->getCursorPos(), 1);
    text->startSelection();
    text->setCursorPos(3);
    text->endSelection();
    // The second argument asks for a line break before the new text. The selection 1 to 3 lies in
    // front of the insertion, so neither its ends nor the cursor may move.
    text->appendText("h", true);
    EXPECT_EQ(text->getWText(), L"abcdefg\nh");
    EXPECT_EQ(text->getSelectionStart(), 1);
    EXPECT_EQ(text->getSelectionEnd(), 3);
    EXPECT_EQ(text->getCursorPos(), 3);
    // An empty append adds nothing, not even its line break.
    text->appendText("", true);
    EXPECT_EQ(text->getLength(), 9);
}

TEST_F(TextBaseTest, RemoveFirstLineTakesOnlyTheFirstDisplayedLine)
{
    QDTextBase* text = make(true, 1000, 80);
    // The text holds no line break, so removing a whole paragraph would empty the widget. Only the
    // first wrapped row goes, and its exclusive end is also the number of characters removed from
    // the 33.
    text->setText("one two three four five six seven");
    text->reflow();
    ASSERT_GE(text->getLines().size(), 2u);
    const std::int32_t first_end = text->getLines()[0].mDocIndexEnd;
    EXPECT_EQ(text->removeFirstLine(), first_end);
    EXPECT_EQ(text->getLength(), 33 - first_end);
}

TEST_F(TextBaseTest, SetCursorFindsAnOffsetInAWrappedLogicalLine)
{
    QDTextBase* text = make(true, 1000, 80);
    text->setText("a\nb\nccccc ddddd eeeee fffff ggggg");
    text->reflow();
    ASSERT_GT(text->getLines().size(), 3u);
    EXPECT_TRUE(text->setCursor(2, 14));
    EXPECT_EQ(text->getCursorPos(), 4 + 14);
    EXPECT_FALSE(text->setCursor(-1, 0));
    // The third paragraph has 29 characters. An offset beyond it, like a negative line, is
    // reported as false, so callers need to look at the result.
    EXPECT_FALSE(text->setCursor(2, 500));
}

TEST_F(TextBaseTest, LinkSegmentsTakeTheClickAndReportIt)
{
    QDTextBase* text = make();
    int clicks = 0;
    text->setURLClickedCallback([&](QDUICtrl*, const QDSD&) { ++clicks; });
    QDStyle::Params link;
    link.link_href = "https://example.com/";
    text->appendText("go ", false);
    text->appendText("here", false, link);
    text->reflow();
    // "go " takes indices 0 to 2 and "here" 3 to 6, so index 4 is well inside the link. The two
    // extra pixels used below keep the point off the character's edge.
    const QDRect r = text->getLocalRectFromDocIndex(4);
    const std::int32_t y = (r.mTop + r.mBottom) / 2;
    ASSERT_TRUE(text->handleMouseDown(r.mLeft + 2, y, 0));
    // The events are handed to the widget directly, so the test states the capture itself before
    // the release. It has to be cleared at the end, since the focus manager outlives this widget.
    gFocusMgr.setMouseCapture(text);
    EXPECT_TRUE(text->handleMouseUp(r.mLeft + 2, y, 0));
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(text->handleHover(r.mLeft + 2, y, 0));
    // Plain text is not a link.
    const QDRect plain = text->getLocalRectFromDocIndex(0);
    EXPECT_FALSE(text->handleHover(plain.mLeft + 2, (plain.mTop + plain.mBottom) / 2, 0));
    gFocusMgr.setMouseCapture(nullptr);
}

// Each label shrinks from 9 characters to 3, which shifts all that follows it, including the
// second link. The text goes from 25 characters to 13, and the segments must meet without gap or
// overlap up to 14.
TEST_F(TextBaseTest, ReplaceUrlRewritesEveryLinkAndKeepsSegmentsContiguous)
{
    QDTextBase* text = make();
    QDStyle::Params link;
    link.link_href = "vn://agent/1";
    text->appendText("x", false);
    text->appendText("(loading)", false, link);
    text->appendText(" and ", false);
    text->appendText("(loading)", false, link);
    text->appendText(".", false);
    text->replaceUrl("vn://agent/1", "Ann", "");
    EXPECT_EQ(text->getWText(), L"xAnn and Ann.");
    std::int32_t expected = 0;
    for (const QDTextSegmentPtr& seg : text->getSegments())
    {
        EXPECT_EQ(seg->getStart(), expected);
        expected = seg->getEnd();
    }
    EXPECT_EQ(expected, text->getLength() + 1);
}

TEST_F(TextBaseTest, LabelShowsWhileEmptyAndUnfocused)
{
    QDTextBase* text = make();
    text->setLabel("Type here");
    EXPECT_TRUE(text->useLabel());
    ASSERT_EQ(text->getSegments().size(), 1u);
    // While the label stands in for the text, the segments measure the label: nine characters plus
    // the end position make 10, although the text itself is empty.
    EXPECT_EQ((*text->getSegments().begin())->getEnd(), 10);
    text->setLabelArg("X", "y");
    text->setText("a");
    EXPECT_FALSE(text->useLabel());
}

TEST_F(TextBaseTest, TripleClickSelectsTheParagraphUnlessSkipped)
{
    QDTextBase* text = make(true, 1000, 80);
    text->setText("first\nalpha beta gamma delta epsilon\nlast");
    text->reflow();
    // Index 10 is inside the second paragraph, whose 30 characters start at 6.
    text->setCursorPos(10);
    text->handleDoubleClick(5, 5, 0);
    // A triple click has no event of its own: it is a mouse down that soon follows a double click,
    // so the order of these two calls is what is being tested.
    EXPECT_TRUE(text->handleMouseDown(5, 5, 0));
    // The selection may run in either direction depending on which end the cursor is left at, so
    // the smaller and larger ends are compared.
    EXPECT_EQ(std::min(text->getSelectionStart(), text->getSelectionEnd()), 6);
    // The paragraph's line break belongs to it.
    EXPECT_EQ(std::max(text->getSelectionStart(), text->getSelectionEnd()), 6 + 31);

    // Without this the selection from the first half would still be there and hide what the skip
    // flag does.
    text->deselect();
    text->setSkipTripleClick(true);
    text->handleDoubleClick(5, 5, 0);
    EXPECT_TRUE(text->handleMouseDown(5, 5, 0));
    EXPECT_FALSE(text->hasSelection());
}

TEST_F(TextBaseTest, LineSpacingMovesTheNextLineDown)
{
    struct Case
    {
        float multiple;
        int pixels;
    };
    const int h = QDFontGL::getFontMonospace()->getLineHeight();
    for (const Case& c : {Case{1.f, 0}, Case{1.5f, 0}, Case{1.f, 3}})
    {
        QDTextBase::Params p;
        p.name = "spaced";
        p.rect = QDRect(0, 100, 200, 0);
        p.font = QDFontGL::getFontMonospace();
        p.clip_partial = false;
        // Only one of the two spacings is given for each case. The pixel case has a multiple of 1,
        // so the shared formula below gives the plain line height plus the pixels.
        if (c.pixels)
        {
            p.line_spacing.pixels = c.pixels;
        }
        else
        {
            p.line_spacing.multiple = c.multiple;
        }
        auto* text = new QDTextBase(p);
        root()->addChild(text);
        text->setText("a\nb");
        text->reflow();
        ASSERT_EQ(text->getLines().size(), 2u);
        // Tops fall from row to row because y grows upwards, so the first minus the second is
        // positive. With a height of 15, for example, a multiple of 1.5 gives 22.5, rounded to 23,
        // and three extra pixels give 18.
        const int step = text->getLines()[0].mRect.mTop - text->getLines()[1].mRect.mTop;
        EXPECT_EQ(step, c.pixels + int(std::floor(float(h) * c.multiple + 0.5f)))
            << c.multiple << " " << c.pixels;
    }
}

TEST_F(TextBaseTest, HorizontalAndVerticalAlignment)
{
    // Builds a 100 x 100 widget with scrolling off, so every expected edge can be worked out from
    // 0 and 100 alone.
    auto make_aligned = [&](QDFontGL::HAlign halign, QDFontGL::VAlign valign)
    {
        QDTextBase::Params p;
        p.name = "aligned";
        p.rect = QDRect(0, 100, 100, 0);
        p.font = QDFontGL::getFontMonospace();
        p.font_halign = halign;
        p.font_valign = valign;
        p.allow_scroll = false;
        p.clip_partial = false;
        auto* text = new QDTextBase(p);
        root()->addChild(text);
        text->setText("abcde");
        text->reflow();
        return text;
    };
    QDTextBase* centred = make_aligned(QDFontGL::HCENTER, QDFontGL::TOP);
    const QDRect& line = centred->getLines()[0].mRect;
    EXPECT_EQ(line.mLeft, (100 - line.getWidth()) / 2);
    QDTextBase* right = make_aligned(QDFontGL::RIGHT, QDFontGL::TOP);
    EXPECT_EQ(right->getLines()[0].mRect.mRight, 100);
    // Bottom alignment puts the last line on the bottom of the widget.
    QDTextBase* bottom = make_aligned(QDFontGL::LEFT, QDFontGL::BOTTOM);
    const QDRect& doc = bottom->getDocumentView()->getRect();
    // Vertical alignment shows up in the place of the document view, so its bottom has to be added
    // to the line's to get a position in the widget.
    EXPECT_EQ(doc.mBottom + bottom->getLines().back().mRect.mBottom, 0);
    QDTextBase* top = make_aligned(QDFontGL::LEFT, QDFontGL::TOP);
    EXPECT_EQ(top->getDocumentView()->getRect().mBottom + top->getLines().front().mRect.mTop, 100);
}

TEST_F(TextBaseTest, AnInlineViewThatForcesANewLineStartsOne)
{
    QDTextBase* text = make();
    text->setText("ab");
    QDView::Params vp;
    vp.name = "inline";
    vp.rect = QDRect(0, 30, 40, 0);
    QDInlineViewSegment::Params ip;
    ip.view = new QDView(vp);
    ip.force_newline = true;
    // The view takes up one index, 2, in the document. The first row therefore ends at 2 without
    // any line break character, and "cd" follows from 3.
    text->appendWidget(ip, " ", false);
    text->appendText("cd", false);
    text->reflow();
    const auto& lines = text->getLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].mDocIndexEnd, 2);
    EXPECT_EQ(lines[1].mDocIndexStart, 2);
    // The row grows to the tallest thing on it, here the 30 pixel view rather than the text beside
    // it.
    EXPECT_EQ(lines[1].mRect.getHeight(), 30);
    // The view sits on the document at its character's place.
    EXPECT_EQ(ip.view->getParent(), text->getDocumentView());
    EXPECT_EQ(ip.view->getRect().mBottom, lines[1].mRect.mBottom);
}

TEST_F(TextBaseTest, LineMovesKeepTheDesiredColumn)
{
    QDTextBase* text = make();
    text->setText("abcdef\nxy\nuvwxyz");
    text->reflow();
    text->setCursorPos(4);
    // There is no row above the first, so the cursor keeps its place instead of jumping to the
    // start.
    text->changeLine(-1);
    EXPECT_EQ(text->getCursorPos(), 4);
    text->changeLine(1);
    // The row "xy" runs from 7 to 9 and is too short for column 4, so the cursor stops before its
    // break. The wanted column is still remembered: the next move down gives 10 + 4 = 14.
    EXPECT_EQ(text->getCursorPos(), 9);
    text->changeLine(1);
    EXPECT_EQ(text->getCursorPos(), 14);
    text->startOfLine();
    EXPECT_EQ(text->getCursorPos(), 10);
    text->endOfLine();
    EXPECT_EQ(text->getCursorPos(), 16);
    text->setCursorPos(1);
    text->endOfLine();
    // On a row that ends in a break the end is in front of that break, 6, and not the first index
    // of the next row.
    EXPECT_EQ(text->getCursorPos(), 6);
}

TEST_F(TextBaseTest, HoverUnderlinedLinksSwitchStyleUnlessSkipped)
{
    QDTextBase* text = make();
    QDStyleConstSP hovered(new QDStyle());
    QDStyle::Params normal_params;
    normal_params.link_href = "https://example.com/";
    QDStyleConstSP normal(new QDStyle(normal_params));
    QDPointer<QDOnHoverChangeableTextSegment> seg(
        new QDOnHoverChangeableTextSegment(hovered, normal, 0, 4, *text));
    text->setText("link");
    EXPECT_EQ(seg->getStyle(), normal);
    seg->handleHover(0, 0, 0);
    EXPECT_EQ(seg->getStyle(), hovered);
    // The segment already exists and shows its hover style. The flag must still count at the next
    // hover, so it cannot be something read once at construction.
    text->setSkipLinkUnderline(true);
    seg->handleHover(0, 0, 0);
    EXPECT_EQ(seg->getStyle(), normal);
}

TEST_F(TextBaseTest, KeywordTokenToolTipsCannotBeReplaced)
{
    QDTextBase* text = make();
    // The segment gets the address of this token. Being declared first, the token is destroyed
    // after the test's hold on the segment has ended.
    QDKeywordToken token(QDKeywordToken::TOKEN_WORD, QDColor4(), L"word", L"about word", L"");
    QDPointer<QDNormalTextSegment> seg(new QDNormalTextSegment(QDStyleConstSP(new QDStyle()), 0, 4, *text));
    seg->setToolTip("plain");
    EXPECT_EQ(seg->getToolTip(), "plain");
    seg->setToken(&token);
    qdtest::LogCapture log;
    // Once a token is set the tooltip belongs to the keyword: the call is refused with a warning
    // and the earlier text stays.
    seg->setToolTip("other");
    EXPECT_EQ(seg->getToolTip(), "plain");
    EXPECT_TRUE(log.contains("QDTextSegment::setToolTip: cannot replace keyword tooltip."));
    EXPECT_TRUE(seg->handleToolTip(0, 0, 0));
}

TEST_F(TextBaseTest, HighlightRulesColourAppendedRuns)
{
    QDTextBase::Params p;
    p.name = "chat";
    p.rect = QDRect(0, 100, 200, 0);
    p.font = QDFontGL::getFontMonospace();
    p.parse_highlights = true;
    auto* text = new QDTextBase(p);
    root()->addChild(text);
    // Rules are an array of maps, one per rule, and have to be in the parser before the append,
    // because the text is split into coloured runs as it is added.
    QDSD rules = QDSD::emptyArray();
    QDSD r;
    r["pattern"] = QDSD("bob");
    r["condition"] = QDSD(0);
    r["color"] = QDColor4(1.f, 0.f, 0.f, 1.f).getValue();
    rules.append(r);
    QDTextParser::getInstance()->setHighlights(rules);
    QDStyle::Params style;
    style.color = QDUIColor(QDColor4(0.f, 1.f, 0.f, 1.f));
    text->appendText("hi bob.", false, style);
    std::vector<std::pair<int, int>> red;
    for (const QDTextSegmentPtr& seg : text->getSegments())
    {
        if (seg->getColor() == QDColor4(1.f, 0.f, 0.f, 1.f))
        {
            red.emplace_back(seg->getStart(), seg->getEnd());
        }
    }
    // "bob" takes indices 3 to 5 of "hi bob.", so exactly one red segment (3,6) is expected. The
    // green style passed in must not win there, nor red spread to the full stop.
    EXPECT_EQ(red, (std::vector<std::pair<int, int>>{{3, 6}}));
    EXPECT_EQ(text->getWText(), L"hi bob.");
    // The parser is shared by the whole process, so leaving it alive would carry this rule into
    // later tests.
    QDTextParser::deleteSingleton();
}

} // namespace

#include "qdtesttextmenus.h"
#include "qdurlaction.h"

namespace
{
const std::string AGENT_ID = "12345678-1234-1234-1234-123456789abc";

// Link menus: a menu holder, and the URL actions recorded instead of run.
class TextBaseLinkMenuTest : public TextBaseTest
{
protected:
    void SetUp() override
    {
        TextBaseTest::SetUp();
        // A skip in the base SetUp() returns only from that function, so this one has to look for
        // it before it builds menus that need the UI.
        if (IsSkipped())
        {
            return;
        }
        qdtest::UIRoot::ensure();
        mMenus = std::make_unique<qdtest::TextMenus>(root());
        // These callbacks are global and capture this fixture, so TearDown() has to clear them
        // before the object goes; a later URL action would otherwise write into a dead vector.
        QDUrlAction::setOpenURLCallback([this](const std::string& url)
                                        { mActions.push_back("open " + url); });
        QDUrlAction::setOpenURLExternalCallback([this](const std::string& url)
                                                { mActions.push_back("external " + url); });
        QDUrlAction::setExecuteVNURLCallback(
            [this](const std::string& url, bool trusted)
            {
                // The trust flag is stored in front of the URL so that the tests can check both
                // with one string comparison.
                mActions.push_back(std::string(trusted ? "trusted " : "untrusted ") + url);
                return true;
            });
    }

    void TearDown() override
    {
        QDUrlAction::setOpenURLCallback(nullptr);
        QDUrlAction::setOpenURLExternalCallback(nullptr);
        QDUrlAction::setExecuteVNURLCallback(nullptr);
        // The menus were built on root(), so they are released before the base class takes its UI
        // down.
        mMenus.reset();
        TextBaseTest::TearDown();
    }

    // "see " followed by a link to the URL and " now".
    QDTextBase* makeWithLink(const std::string& url)
    {
        // "see " takes indices 0 to 3 and the link 4 to 11. The tests rely on this: index 1 hits
        // plain text and index 6 hits the link.
        QDTextBase* text = make();
        QDStyle::Params link;
        link.link_href = url;
        text->appendText("see ", false);
        text->appendText("the link", false, link);
        text->appendText(" now", false);
        text->reflow();
        return text;
    }

    // Needs a text that has been laid out, since the click point comes from the index's rectangle.
    // The result says whether the click was handled, not whether a menu opened.
    static bool rightClickAt(QDTextBase* text, std::int32_t index)
    {
        const QDRect r = text->getLocalRectFromDocIndex(index);
        return text->handleRightMouseDown(r.mLeft + 2, (r.mTop + r.mBottom) / 2, 0);
    }

    // Clicks the named item of a shown menu as the user would.
    void pick(QDContextMenu* menu, const std::string& name)
    {
        QDMenuItemGL* item = qdtest::TextMenus::item(menu, name);
        // A failed ASSERT in a helper returns from the helper only, so the calling test goes on;
        // it then fails on the missing action.
        ASSERT_NE(item, nullptr) << name;
        ASSERT_TRUE(item->getVisible() && item->getEnabled()) << name;
        std::int32_t x = 0;
        std::int32_t y = 0;
        item->localPointToScreen(10, item->getRect().getHeight() / 2, &x, &y);
        // The click goes through screen coordinates like a real one, so the menus must lie in
        // front of whatever else covers that point.
        mMenus->raise();
        mouseDown(x, y);
        mouseUp(x, y);
    }

    std::unique_ptr<qdtest::TextMenus> mMenus;
    std::vector<std::string> mActions;
};

TEST_F(TextBaseLinkMenuTest, EveryLinkMenuFileBuildsWithItsCommandsBound)
{
    const char* const files[] = {
        "menu_url_http.xml",      "menu_url_email.xml",  "menu_url_vnurl.xml",      "menu_url_teleport.xml",
        "menu_url_map.xml",       "menu_url_parcel.xml", "menu_url_agent.xml",      "menu_url_group.xml",
        "menu_url_inventory.xml", "menu_url_vnapp.xml",  "menu_url_experience.xml", "menu_url_objectim.xml",
    };
    for (const char* file : files)
    {
        qdtest::LogCapture log;
        QDUICtrl::CommitCallbackRegistry::ScopedRegistrar commands;
        for (const char* name :
             {"Url.Open", "Url.OpenInternal", "Url.OpenExternal", "Url.Execute", "Url.Block", "Url.Unblock",
              "Url.Teleport", "Url.ShowProfile", "Url.AddFriend", "Url.RemoveFriend", "Url.ReportAbuse",
              "Url.SendIM", "Url.ShowOnMap", "Url.CopyLabel", "Url.CopyUrl"})
        {
            commands.add(name, [](QDUICtrl*, const QDSD&) {});
        }
        QDUICtrl::CommitCallbackRegistry::instance().pushScope(&commands);
        auto* menu = QDUICtrlFactory::createFromFile<QDContextMenu>(file, mMenus->holder());
        // The scope is popped before the first ASSERT. An early return with the scope still pushed
        // would leave the registry pointing at a destroyed local.
        QDUICtrl::CommitCallbackRegistry::instance().popScope(&commands);
        ASSERT_NE(menu, nullptr) << file;
        EXPECT_GT(menu->getItemCount(), 1) << file;
        EXPECT_FALSE(log.contains("No callback found")) << file;
        menu->die();
    }
}

TEST_F(TextBaseLinkMenuTest, RightClickOnALinkOpensItsMenuBoundToTheLink)
{
    const std::string url = "https://example.com/page";
    QDTextBase* text = makeWithLink(url);

    // Plain text opens nothing.
    rightClickAt(text, 1);
    EXPECT_EQ(text->getPopupMenu(), nullptr);

    ASSERT_TRUE(rightClickAt(text, 6));
    QDContextMenu* menu = text->getPopupMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->getVisible());
    EXPECT_EQ(menu->getParent(), mMenus->holder());
    pick(menu, "url_open");
    EXPECT_EQ(mActions, (std::vector<std::string>{"open " + url}));
    EXPECT_FALSE(menu->getVisible());

    // The next right click replaces the menu. The commands live on in the
    // items only: the registry no longer knows them.
    ASSERT_TRUE(rightClickAt(text, 6));
    QDContextMenu* second = text->getPopupMenu();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, menu);
    // The old menu is only marked dead here, and the test reads it through a raw pointer. That
    // works as long as QDMortician has not yet run, which the fixture does in TearDown().
    EXPECT_TRUE(menu->isDead());
    pick(second, "url_open_external");
    EXPECT_EQ(mActions, (std::vector<std::string>{"open " + url, "external " + url}));
    EXPECT_EQ(QDUICtrl::CommitCallbackRegistry::instance().getValue("Url.Open"), nullptr);

    // Hiding the text hides its menu; destroying the text retires it.
    ASSERT_TRUE(rightClickAt(text, 6));
    QDContextMenu* third = text->getPopupMenu();
    ASSERT_NE(third, nullptr);
    EXPECT_TRUE(third->getVisible());
    text->setVisible(false);
    EXPECT_FALSE(third->getVisible());
    // Deleting the text alone is not the point to start from: the root takes it off its list of
    // children first, and then the test owns it.
    root()->removeChild(text);
    delete text;
    EXPECT_TRUE(third->isDead());
}

TEST_F(TextBaseLinkMenuTest, ItemsOfEachKindOfLinkActOnTheLink)
{
    const std::string agent = "vantomere:///app/agent/" + AGENT_ID + "/about";
    const std::string chat = "vantomere:///app/chat/5/hello";
    struct Case
    {
        std::string url;
        std::string item;
        std::string action;
    };
    // The first group shares one profile link, and the last part of its path is exchanged for the
    // chosen command: "about" becomes "im", for instance. Showing the profile and running a
    // command pass the link on unchanged.
    const Case cases[] = {
        {agent, "send_im", "trusted vantomere:///app/agent/" + AGENT_ID + "/im"},
        {agent, "show_agent", "trusted " + agent},
        {agent, "add_friend", "trusted vantomere:///app/agent/" + AGENT_ID + "/requestfriend"},
        {agent, "report_abuse", "trusted vantomere:///app/agent/" + AGENT_ID + "/reportAbuse"},
        {chat, "run_command", "trusted " + chat},
    };
    for (const Case& c : cases)
    {
        QDTextBase* text = makeWithLink(c.url);
        mActions.clear();
        ASSERT_TRUE(rightClickAt(text, 6)) << c.url;
        ASSERT_NE(text->getPopupMenu(), nullptr) << c.url;
        pick(text->getPopupMenu(), c.item);
        EXPECT_EQ(mActions, (std::vector<std::string>{c.action})) << c.item;
        // Each text is made in the same rectangle, so the old one is taken away before the next
        // case clicks there.
        root()->removeChild(text);
        delete text;
    }
}

TEST_F(TextBaseLinkMenuTest, FriendAndBlockQueriesShapeTheMenu)
{
    QDTextBase* text = makeWithLink("vantomere:///app/agent/" + AGENT_ID + "/about");
    bool is_friend = true;
    QDUUID asked;
    text->setIsFriendCallback(
        [&](const QDUUID& id)
        {
            asked = id;
            return is_friend;
        });
    for (bool friendly : {true, false})
    {
        is_friend = friendly;
        // The menu is opened afresh for each answer, since the friend query is made when the menu
        // comes up. A friend can be removed but not added, and the other way round.
        ASSERT_TRUE(rightClickAt(text, 6));
        QDContextMenu* menu = text->getPopupMenu();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(asked, QDUUID(AGENT_ID));
        EXPECT_EQ(qdtest::TextMenus::item(menu, "add_friend")->getEnabled(), !friendly);
        EXPECT_EQ(qdtest::TextMenus::item(menu, "remove_friend")->getEnabled(), friendly);
    }

    QDTextBase* object =
        makeWithLink("vantomere:///app/objectim/" + AGENT_ID + "/?name=Big%20Box&owner=" + AGENT_ID);
    bool blocked = false;
    std::string asked_name;
    object->setIsObjectBlockedCallback(
        [&](const QDUUID&, const std::string& name)
        {
            asked_name = name;
            return blocked;
        });
    for (bool is_blocked : {false, true})
    {
        blocked = is_blocked;
        ASSERT_TRUE(rightClickAt(object, 6));
        QDContextMenu* menu = object->getPopupMenu();
        ASSERT_NE(menu, nullptr);
        // The name is decoded from the link before it reaches the callback, "Big%20Box" becoming
        // "Big Box". The action at the end of the test has it encoded again.
        EXPECT_EQ(asked_name, "Big Box");
        EXPECT_EQ(qdtest::TextMenus::item(menu, "block_object")->getVisible(), !is_blocked);
        EXPECT_EQ(qdtest::TextMenus::item(menu, "unblock_object")->getVisible(), is_blocked);
    }
    mActions.clear();
    // The loop ended with the object blocked and its menu still open, so the unblock item is the
    // visible one; pick() refuses hidden items.
    pick(object->getPopupMenu(), "unblock_object");
    EXPECT_EQ(mActions, (std::vector<std::string>{"trusted vantomere:///app/agent/" + AGENT_ID +
                                                  "/unblock/Big%20Box"}));
}

TEST_F(TextBaseLinkMenuTest, LinksWithoutAMenuOrContainerShowNothing)
{
    // Text that holds no link at all.
    QDTextBase* text = makeWithLink("nothing to see");
    // The click counts as handled although no menu comes up, because the target is not a URL that
    // has one.
    EXPECT_TRUE(rightClickAt(text, 6));
    EXPECT_EQ(text->getPopupMenu(), nullptr);

    QDTextBase* web = makeWithLink("https://example.com/");
    // The container is a static shared by all menus. The checks that follow are EXPECTs, which do
    // not return early, so the last line is reached and restores it.
    QDMenuGL::sMenuContainer = nullptr;
    qdtest::LogCapture log;
    EXPECT_TRUE(rightClickAt(web, 6));
    EXPECT_EQ(web->getPopupMenu(), nullptr);
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "No menu container"));
    QDMenuGL::sMenuContainer = mMenus->holder();
}

} // namespace
