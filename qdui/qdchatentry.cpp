/*
 * Runs a text editor that fits its height to its text and recalls lines committed earlier. When
 * the entry is expandable, each draw lays the text out again and then calls expandText, which
 * reads the fresh line data to choose a new height. The line count and limit of earlier passes are
 * kept between draws, so an unchanged count causes no second resize. A commit stores the text in
 * the history before the base class commits, and the history keys walk that list through one
 * shared iterator.
 */
#include "qdchatentry.h"

#include <algorithm>
#include <cstdlib>

#include "qdscrollcontainer.h"
#include "qdui.h"
#include "qduictrlfactory.h"

namespace
{
QDChildRegistry<QDDefaultChildRegistry>::Register<QDChatEntry> sRegisterChatEntry("chat_editor");

void badKeystroke()
{
    // Without a UI root the keystroke goes unreported.
    if (QDUI::instanceExists())
    {
        reportBadKeystroke();
    }
}
} // namespace

QDChatEntry::Params::Params() = default;

// The iterator starts at the end of the empty history, which stands for "no recalled line on
// show". This relies on mLineHistory being declared, and so built, before mCurrentHistoryLine.
QDChatEntry::QDChatEntry(const Params& p)
    : QDTextEditor(p), mCurrentHistoryLine(mLineHistory.end()), mHasHistory(p.has_history()),
      mIsExpandable(p.is_expandable()), mExpandLinesCount(p.expand_lines_count())
{
    mAutoIndent = false;
    mKeepSelectionOnReturn = true;
}

QDChatEntry::~QDChatEntry() = default;

void QDChatEntry::draw()
{
    if (mIsExpandable)
    {
        reflow();
        expandText();
    }
    QDTextEditor::draw();
}

void QDChatEntry::expandText()
{
    const std::int32_t line_limit = mSingleLineMode ? 1 : mExpandLinesCount;
    const auto visible = getVisibleLines(true);
    const std::int32_t visible_lines = std::abs(visible.second - visible.first);
    const std::int32_t line_count = std::int32_t(mLineInfoList.size());
    // A lowered limit also asks for a resize, which is why the limit of the previous pass is kept.
    const bool needs_resize = line_count <= line_limit || line_limit < mPrevExpandedLineCount;
    mPrevExpandedLineCount = line_limit;
    if (!mIsExpandable)
    {
        return;
    }
    const bool needs_expand = line_count > line_limit && visible_lines < line_limit;
    if (!(needs_resize || needs_expand || mSingleLineMode))
    {
        return;
    }
    // The count is stored only after a resize, so this stops the entry from being reshaped on
    // every draw.
    if (line_count == mPrevLinesCount || line_count == 0)
    {
        return;
    }
    const line_info& top_line = mLineInfoList[std::size_t(needs_expand ? line_count - line_limit : 0)];
    // The lines show inside the borders of the entry and of its scroll
    // container: without room for them the last line would be cut, and the
    // entry, counting one line too few as fully visible, would grow again to
    // the height it already has.
    const std::int32_t borders = getRect().getHeight() - computeVisibleTextRect().getHeight();
    const std::int32_t new_height =
        top_line.mRect.mTop - mLineInfoList.back().mRect.mBottom + 2 * mVPad + std::max(0, borders);
    QDRect rect = getRect();
    // The bottom edge stays put, so the entry grows upward.
    rect.mTop = rect.mBottom + new_height;
    setShape(rect);
    mPrevLinesCount = line_count;
    if (mTextExpandedSignal)
    {
        (*mTextExpandedSignal)(this, QDSD());
    }
    needsReflow(0);
}

void QDChatEntry::onCommit()
{
    updateHistory();
    QDTextEditor::onCommit();
}

void QDChatEntry::updateHistory()
{
    if (!mHasHistory || getLength() == 0)
    {
        return;
    }
    const std::string line = getText();
    // Sending the same line twice in a row stores it once; the same text further back does not
    // count.
    if (mLineHistory.empty() || mLineHistory.back() != line)
    {
        mLineHistory.push_back(line);
    }
    // Back at the end, so the next Control+Up recalls the newest line.
    mCurrentHistoryLine = mLineHistory.end();
}

bool QDChatEntry::handleSpecialKey(KEY key, MASK mask)
{
    // Only the two history keys make this return true, and only when history is on.
    QDTextEditor::handleSpecialKey(key, mask);
    if (key == KEY_DOWN && mask == MASK_CTL)
    {
        if (!mHasHistory)
        {
            return false;
        }
        if (mLineHistory.empty() || mCurrentHistoryLine == mLineHistory.end())
        {
            badKeystroke();
            return true;
        }
        ++mCurrentHistoryLine;
        // Stepping past the newest line reaches the end, which must not be dereferenced; the entry
        // is emptied instead.
        if (mCurrentHistoryLine != mLineHistory.end())
        {
            setText(*mCurrentHistoryLine);
        }
        else
        {
            setText(std::string());
            needsReflow(0);
        }
        endOfDoc();
        return true;
    }
    if (key == KEY_UP && mask == MASK_CTL)
    {
        if (!mHasHistory)
        {
            return false;
        }
        if (mLineHistory.empty() || mCurrentHistoryLine == mLineHistory.begin())
        {
            badKeystroke();
            return true;
        }
        --mCurrentHistoryLine;
        setText(*mCurrentHistoryLine);
        endOfDoc();
        return true;
    }
    if (key == KEY_RETURN && mask == MASK_NONE)
    {
        needsReflow(0);
    }
    return false;
}

void QDChatEntry::enableSingleLineMode(bool single_line_mode)
{
    // One line needs no bars; otherwise the configured thickness.
    if (QDScrollContainer* scroller = getScrollContainer())
    {
        scroller->setSize(single_line_mode ? 0 : -1);
    }
    mSingleLineMode = single_line_mode;
    // No real line count equals -1, so the next expandText is not stopped by its comparison with
    // the previous count.
    mPrevLinesCount = -1;
    setWordWrap(!single_line_mode);
}

boost::signals2::connection QDChatEntry::setTextExpandedCallback(const text_expanded_signal_t::slot_type& cb)
{
    return qdConnectLazily(mTextExpandedSignal, cb);
}

bool QDChatEntry::useLabel() const
{
    return getLength() == 0 && !mLabel.empty();
}

void QDChatEntry::beforeValueChange()
{
    // Segments are cleared only while there is no text and a label is set; onValueChange sets the
    // label up again after the change.
    if (getLength() == 0 && !mLabel.empty())
    {
        clearSegments();
    }
}

void QDChatEntry::onValueChange(std::int32_t, std::int32_t)
{
    resetLabel();
}

void QDChatEntry::onFocusReceived()
{
    QDUICtrl::onFocusReceived();
    updateAllowingLanguageInput();
}

void QDChatEntry::onFocusLost()
{
    focusLostHelper();
    QDUICtrl::onFocusLost();
}
