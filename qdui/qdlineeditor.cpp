/*
 * Implements a one-line text field: typing, selection, clipboard, history, spell checking and
 * input-method composition. The text lives in mText, while cursor, selection ends, scroll position
 * and composition bounds are character indexes into its wide form, so they must be brought back
 * into range whenever the text changes. Typed characters, deletions, cuts and pastes follow one
 * path: take a snapshot, change the text, validate the whole, then either roll back or call
 * onKeystroke. setCursor is the usual way to move the cursor because it also scrolls. Drawing
 * starts at the scroll position and refreshes the spell-check results when they have been marked
 * stale.
 */
#include "qdlineeditor.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cwctype>
#include <iomanip>
#include <locale.h>
#include <locale>
#include <sstream>

#include "qdcalc.h"
#include "qdclipboard.h"
#include "qdcontextmenu.h"
#include "qdfocusmgr.h"
#include "qdfontgl.h"
#include "qdformat.h"
#include "qdkeyboard.h"
#include "qdmenuholdergl.h"
#include "qdrender2dutils.h"
#include "qdresmgr.h"
#include "qdspellcheck.h"
#include "qdtextvalidate.h"
#include "qdui.h"
#include "qduictrlfactory.h"
#include "qduicursor.h"
#include "qduiimage.h"
#include "qdwindow.h"

namespace
{
// A static object, so the tag "line_editor" is registered during static initialisation, before
// code that runs from main can build a field by that name.
QDChildRegistry<QDDefaultChildRegistry>::Register<QDLineEditor> sRegisterLineEditor("line_editor");

// Seconds after a double click during which another press counts as the third click and selects
// the whole text.
constexpr float TRIPLE_CLICK_INTERVAL = 0.3f;
// Seconds per character when a drag past the edge scrolls the text; handleHover divides the
// elapsed time by it.
constexpr float AUTO_SCROLL_TIME = 0.05f;
// Seconds for which the word at the cursor is spared its underline after an edit, so a half-typed
// word is not marked at once.
constexpr float SPELLCHECK_DELAY = 0.5f;
// One wide character, but three bytes in UTF-8, the same three as in PASSWORD_ASTERISK. Masked
// text therefore keeps the character indexes of the real text but not its byte length.
constexpr qdwchar PASSWORD_CHAR = 0x2022;
// Takes the place of a line break in pasted text unless mReplaceNewlinesWithSpaces is set, since
// the field has one line.
constexpr qdwchar PILCROW = 0x00B6;

// Gives null while there is no UI root, so callers test the result before they use it.
QDWindow* uiWindow()
{
    return QDUI::instanceExists() ? QDUI::getInstance()->getWindow() : nullptr;
}

// A UI tuning setting, or the fallback while no UI root exists.
template <typename T> T uiSetting(const char* name, T fallback)
{
    if (!QDUI::instanceExists())
    {
        return fallback;
    }
    QDUICachedControl<T> setting(name, fallback);
    return setting();
}

// Replaces the alpha rather than scaling it. A caller that wants to keep the colour's own
// transparency has to multiply first, as drawBackground does.
QDColor4 withAlpha(const QDColor4& color, float alpha)
{
    QDColor4 result = color;
    result.mV[3] = alpha;
    return result;
}

// Complements red, green and blue and keeps alpha: (0.2, 0.5, 1, 0.8) becomes (0.8, 0.5, 0, 0.8).
// Used for text that is drawn on top of the selection bar or the block cursor.
QDColor4 inverted(const QDColor4& color)
{
    return QDColor4(1.f - color.mV[0], 1.f - color.mV[1], 1.f - color.mV[2], color.mV[3]);
}
} // namespace

const std::string QDLineEditor::PASSWORD_ASTERISK("\xE2\x80\xA2");

// A plain "max_length" sets the limit in characters; the byte limit has to be named on its own.
QDLineEditor::MaxLength::MaxLength()
{
    addSynonym(chars, "max_length");
}

QDLineEditor::Params::Params()
{
    addSynonym(select_on_focus, "select_all_on_focus_received");
    addSynonym(border, "border");
    addSynonym(label, "watermark_text");
}

QDLineEditor::QDLineEditor(const Params& p)
    : QDUICtrl(p), mLabel(p.label()), mGLFont(p.font()), mMaxLengthBytes(p.max_length().bytes()),
      mMaxLengthChars(p.max_length().chars()), mTextPadLeft(p.text_pad_left()),
      mTextPadRight(p.text_pad_right()), mCommitOnFocusLost(p.commit_on_focus_lost()),
      mRevertOnEsc(p.revert_on_esc()), mKeystrokeCallback(p.keystroke_callback()), mSpellCheck(p.spellcheck()),
      mCursorColor(p.cursor_color()), mBgColor(p.bg_color()), mFgColor(p.text_color()),
      mReadOnlyFgColor(p.text_readonly_color()), mTentativeFgColor(p.text_tentative_color()),
      mHighlightColor(p.highlight_color()), mPreeditBgColor(p.preedit_bg_color()), mIgnoreTab(p.ignore_tab()),
      mDrawAsterixes(p.is_password()), mSelectAllonFocusReceived(p.select_on_focus()),
      mShowImageFocused(p.bg_image_always_focused()), mUseBgColor(p.use_bg_color()),
      mBgImage(p.background_image()), mBgImageDisabled(p.background_image_disabled()),
      mBgImageFocused(p.background_image_focused())
{
    // The view's own flag stays true, and the disabled state is kept as mReadOnly by this class's
    // setEnabled. That is why a disabled field can still take focus and have its text selected and
    // copied.
    QDView::setEnabled(true);
    setEnabled(p.enabled());

    mScrollTimer.reset();
    mTripleClickTimer.reset();
    // The default text is cut to the limits, but the initial value below is taken whole. With a
    // control name given, the initial value is left out here.
    setText(p.default_text());
    if (p.initial_value.isProvided() && !p.control_name.isProvided())
    {
        setText(p.initial_value().asString(), false);
    }
    mCurrentHistoryLine = 0;

    QDViewBorder::Params border_p(p.border());
    border_p.name = "line_editor_border";
    // The edges are inclusive, hence the minus one: a field of 100 by 20 gets a border with left
    // 0, top 19, right 99 and bottom 0.
    border_p.rect = QDRectBase<int>(0, getRect().getHeight() - 1, getRect().getWidth() - 1, 0);
    border_p.follows.flags = FOLLOWS_ALL;
    border_p.bevel_style = QDViewBorder::BEVEL_IN;
    mBorder = QDUICtrlFactory::create<QDViewBorder>(border_p);
    addChild(mBorder);

    // The text edges have to be known before the cursor is placed at the end, because setCursor
    // scrolls against them.
    updateTextPadding();
    setCursor(static_cast<std::int32_t>(getWText().size()));

    if (mSpellCheck)
    {
        // The callback captures this, so the connection must be cut before the object goes away;
        // the destructor does that.
        mSpellCheckConnection =
            QDSpellChecker::setSettingsChangeCallback([this]() { onSpellCheckSettingsChange(); });
    }
    mSpellCheckTimer.reset();
    // The callbacks go through their setters so that permission for the input method is refreshed
    // as well. Neither setter checks the text that is already in the field.
    if (p.prevalidate_input_callback.isProvided() && p.prevalidate_input_callback())
    {
        setPrevalidateInput(p.prevalidate_input_callback());
    }
    if (p.prevalidate_callback.isProvided() && p.prevalidate_callback())
    {
        setPrevalidate(p.prevalidate_callback());
    }
}

void QDLineEditor::initFromParams(const Params& p)
{
    QDUICtrl::initFromParams(p);
    // The base applied the initial value with the limits; it may be longer.
    if (p.initial_value.isProvided() && !p.control_name.isProvided())
    {
        setText(p.initial_value().asString(), false);
    }
    // Repeats the constructor's split: enabled as a view, with the parameter deciding between
    // writable and read-only.
    QDView::setEnabled(true);
    setEnabled(p.enabled());
}

QDLineEditor::~QDLineEditor()
{
    // Giving up focus below may lead to onFocusLost. With the flag off, that cannot commit a value
    // from an object that is being destroyed.
    mCommitOnFocusLost = false;
    mSpellCheckConnection.disconnect();
    // Cleared just when it points here, because another field may have become the handler in the
    // meantime.
    if (QDEditMenuHandler::gEditMenuHandler == this)
    {
        QDEditMenuHandler::gEditMenuHandler = nullptr;
    }
    if (QDWindow* window = uiWindow())
    {
        window->allowLanguageTextInput(this, false);
    }
    if (QDContextMenu* menu = getContextMenu())
    {
        menu->hide();
    }
    // Passing null makes the old menu die, so the menu does not outlive the field that opened it.
    setContextMenu(nullptr);
    gFocusMgr.releaseFocusIfNeeded(this);
}

// Reports nothing while there is no UI root, so editing code can call it without a check of its
// own.
void QDLineEditor::badKeystroke() const
{
    if (QDUI::instanceExists())
    {
        reportBadKeystroke();
    }
}

// With no keyboard object the answer is true, so editing falls back to inserting.
bool QDLineEditor::insertMode() const
{
    // Overwrite is mode 1 of the shared keyboard.
    return !gKeyboard || gKeyboard->getInsertMode() == 0;
}

// Gives 0 for a negative count. Callers rely on this when they pass "cursor minus scroll position"
// while the cursor lies left of the visible part.
std::int32_t QDLineEditor::textWidth(std::int32_t first, std::int32_t count) const
{
    if (!mGLFont || count <= 0)
    {
        return 0;
    }
    return mGLFont->getWidth(getWText().c_str(), first, count);
}

// Replaces the text from outside, as opposed to an edit by the user: no validation and no
// keystroke callback, and the new text becomes the baseline for isDirty. Text that is too long is
// cut rather than refused. Setting the same text again returns early and so leaves cursor,
// selection and baseline as they were.
void QDLineEditor::setText(const std::string& new_text, bool use_size_limit)
{
    if (new_text == getText())
    {
        return;
    }
    const std::int32_t length = static_cast<std::int32_t>(getWText().size());
    bool all_selected;
    if (length > 0)
    {
        // A full selection is carried over to the new text, whichever end the cursor was at. The
        // lengths must be compared before the text is replaced.
        all_selected = (mSelectionStart == 0 && mSelectionEnd == length) ||
                       (mSelectionStart == length && mSelectionEnd == 0);
    }
    else
    {
        // Empty text has no selection to carry over, so the field's select-on-focus habit decides,
        // and just while it has focus.
        all_selected = hasFocus() && mSelectAllonFocusReceived;
    }

    if (use_size_limit)
    {
        std::string truncated = new_text;
        // Bytes are cut first, then characters. With limits of 5 bytes and 3 characters, "abcdef"
        // becomes "abcde" and then "abc". A character limit of 0 means no limit, whereas the byte
        // limit applies even at 0.
        if (static_cast<std::int32_t>(truncated.size()) > mMaxLengthBytes)
        {
            truncated = utf8str_truncate(truncated, mMaxLengthBytes);
        }
        if (mMaxLengthChars > 0)
        {
            truncated = utf8str_symbol_truncate(truncated, static_cast<std::size_t>(mMaxLengthChars));
        }
        mText.assign(truncated);
    }
    else
    {
        mText.assign(new_text);
    }

    if (all_selected)
    {
        selectAll();
    }
    else
    {
        deselect();
    }
    // The old cursor may lie past the end of a shorter text. Going through setCursor also brings
    // the scroll position back into line.
    setCursor(std::min(mCursorPos, static_cast<std::int32_t>(getWText().size())));
    // Points at the newest entry, so the next Up key starts from the end of the history again.
    mCurrentHistoryLine = mLineHistory.empty() ? 0 : mLineHistory.size() - 1;
    // This baseline is what Escape restores and what onFocusLost compares with, so a text set from
    // code does not count as a pending edit.
    mPrevText = getText();
}

void QDLineEditor::setValue(const QDSD& value)
{
    setText(value.asString());
}

QDSD QDLineEditor::getValue() const
{
    return QDSD(getText());
}

// Unlike setText, this keeps the baseline, so clearing a field whose baseline is not empty leaves
// it dirty.
void QDLineEditor::clear()
{
    mText.clear();
    setCursor(0);
}

bool QDLineEditor::setTextArg(const std::string& key, const std::string& text)
{
    mText.setArg(key, text);
    return true;
}

bool QDLineEditor::setLabelArg(const std::string& key, const std::string& text)
{
    mLabel.setArg(key, text);
    return true;
}

// A negative value becomes 0, which leaves no room for typing. Text already in the field is not
// shortened.
void QDLineEditor::setMaxTextLength(std::int32_t max_text_length)
{
    mMaxLengthBytes = std::max(0, max_text_length);
}

// A negative value becomes 0, which here means no character limit, the reverse of what 0 does to
// the byte limit.
void QDLineEditor::setMaxTextChars(std::int32_t max_text_chars)
{
    mMaxLengthChars = std::max(0, max_text_chars);
}

void QDLineEditor::setTextPadding(std::int32_t left, std::int32_t right)
{
    mTextPadLeft = left;
    mTextPadRight = right;
    updateTextPadding();
}

// Both pointers are written without a test, so neither may be null.
void QDLineEditor::getTextPadding(std::int32_t* left, std::int32_t* right) const
{
    *left = mTextPadLeft;
    *right = mTextPadRight;
}

// Turns the paddings into pixel edges, with negative paddings counted as 0 and large ones held to
// the width. A width of 100 with paddings 10 and 20 gives a left edge of 10 and a right edge of
// 80.
void QDLineEditor::updateTextPadding()
{
    const std::int32_t width = getRect().getWidth();
    mTextLeftEdge = std::min(std::max(mTextPadLeft, 0), width);
    mTextRightEdge = width - std::min(std::max(mTextPadRight, 0), width);
}

void QDLineEditor::setRect(const QDRectBase<int>& rect)
{
    QDUICtrl::setRect(rect);
    if (mBorder)
    {
        QDRectBase<int> border_rect(mBorder->getRect());
        // The border keeps its own left and bottom and takes the new size with inclusive edges: a
        // height of 20 puts its top 19 above its bottom.
        border_rect.mTop = border_rect.mBottom + getRect().getHeight() - 1;
        border_rect.mRight = border_rect.mLeft + getRect().getWidth() - 1;
        mBorder->setRect(border_rect);
    }
}

// The edges are recomputed first; setting the cursor to where it already is then scrolls it back
// into view for the new width.
void QDLineEditor::reshape(std::int32_t width, std::int32_t height, bool called_from_parent)
{
    QDUICtrl::reshape(width, height, called_from_parent);
    updateTextPadding();
    setCursor(mCursorPos);
}

// Clamps the position and scrolls just enough to keep the cursor between the text edges. The
// selection is not touched, so callers that extend one must copy mCursorPos into mSelectionEnd
// afterwards. Code that writes mCursorPos directly gets neither the clamp nor the scrolling.
void QDLineEditor::setCursor(std::int32_t pos)
{
    const std::int32_t old_cursor = mCursorPos;
    const QDWString& wtext = getWText();
    const std::int32_t length = static_cast<std::int32_t>(wtext.size());
    mCursorPos = std::clamp(pos, 0, length);
    if (!mGLFont)
    {
        // Without a font nothing can be measured, so the one rule kept is that the scroll position
        // does not pass the cursor.
        mScrollHPos = std::min(mScrollHPos, mCursorPos);
        return;
    }

    const std::int32_t pixels_after_scroll = mTextLeftEdge + textWidth(mScrollHPos, mCursorPos - mScrollHPos);
    if (pixels_after_scroll > mTextRightEdge)
    {
        const std::int32_t visible_width = mTextRightEdge - mTextLeftEdge;
        const std::int32_t width_before_scroll = textWidth(0, mScrollHPos);
        // Measured from the start of the text: the hidden width plus the visible width tells which
        // character sits at the right edge at present.
        const std::int32_t last_visible =
            mGLFont->maxDrawableChars(wtext.c_str(), static_cast<float>(std::max(0, width_before_scroll + visible_width)),
                                      INT32_MAX, QDFontGL::WRAP_ANYWHERE);
        // The smallest scroll position that still leaves the character before the cursor in view.
        const std::int32_t min_scroll = mGLFont->firstDrawableChar(
            wtext.c_str(), static_cast<float>(visible_width), length, std::max(0, mCursorPos - 1));
        // When the cursor steps on from the right edge, as in typing, the view may move forward
        // but not back. After a jump from elsewhere it goes straight to the smallest fitting
        // scroll.
        if (old_cursor == last_visible)
        {
            mScrollHPos = std::min(length, std::max(min_scroll, mScrollHPos));
        }
        else
        {
            mScrollHPos = min_scroll;
        }
    }
    else if (mCursorPos < mScrollHPos)
    {
        // Stepping left over the edge uncovers some text ahead of the cursor. From scroll 10 with
        // the cursor moving to 9, the scroll becomes min(9, 6) = 6; near the start it stops at 0.
        // A jump instead makes the cursor the first visible character.
        if (old_cursor == mScrollHPos)
        {
            mScrollHPos = std::max(0, std::min(mCursorPos, mScrollHPos - 4));
        }
        else
        {
            mScrollHPos = mCursorPos;
        }
    }
}

// Goes to the start first; setCursor then scrolls forward again if the cursor would be out of view
// there.
void QDLineEditor::resetScrollPosition()
{
    mScrollHPos = 0;
    setCursor(mCursorPos);
}

// The anchor takes the end and the cursor goes to the start. setSelection(2, 5) on ten characters
// gives mSelectionStart 5, mSelectionEnd 2 and the cursor at 2, so code that reads the range must
// order the two ends itself or call getSelectionRange.
void QDLineEditor::setSelection(std::int32_t start, std::int32_t end)
{
    const std::int32_t length = static_cast<std::int32_t>(getWText().size());
    mIsSelecting = true;
    mSelectionStart = std::clamp(end, 0, length);
    mSelectionEnd = std::clamp(start, 0, length);
    setCursor(start);
}

// Puts the anchor at the end and the cursor at 0, which keeps the beginning of a long text in
// view. If the input check refuses the text, the old selection stays. mIsSelecting is left true,
// so a caller that does not want later mouse movement to change the range has to reset it.
void QDLineEditor::selectAll()
{
    if (mPrevalidateInputFunc && !mPrevalidateInputFunc(getWText()))
    {
        return;
    }
    mSelectionStart = static_cast<std::int32_t>(getWText().size());
    mSelectionEnd = 0;
    setCursor(mSelectionEnd);
    mIsSelecting = true;
    updatePrimary();
}

// Drops the range but leaves the cursor where it is.
void QDLineEditor::deselect()
{
    mSelectionStart = 0;
    mSelectionEnd = 0;
    mIsSelecting = false;
}

void QDLineEditor::startSelection()
{
    mIsSelecting = true;
    mSelectionStart = mCursorPos;
    mSelectionEnd = mCursorPos;
}

// Fixes the end at the cursor, but just when a selection is in progress, so a range finished
// earlier is not altered.
void QDLineEditor::endSelection()
{
    if (mIsSelecting)
    {
        mIsSelecting = false;
        mSelectionEnd = mCursorPos;
    }
}

// Moves the cursor while the anchor stays. With no selection in progress a new one starts at the
// cursor, even if an older finished range exists. The covered text has to pass the input check
// before anything moves: anchor 4 and target 1 test the three characters from 1.
void QDLineEditor::extendSelection(std::int32_t new_cursor_pos)
{
    if (!mIsSelecting)
    {
        startSelection();
    }
    const std::int32_t length = static_cast<std::int32_t>(getWText().size());
    const std::int32_t target = std::clamp(new_cursor_pos, 0, length);
    const std::int32_t left = std::min(mSelectionStart, target);
    const std::int32_t right = std::max(mSelectionStart, target);
    if (!prevalidateInput(getWText().substr(static_cast<std::size_t>(left), static_cast<std::size_t>(right - left))))
    {
        return;
    }
    setCursor(new_cursor_pos);
    mSelectionEnd = mCursorPos;
}

// Gives the range in reading order whichever way it was made: anchor 7 and end 3 yield position 3
// and length 4. Without a selection it is the cursor and 0.
void QDLineEditor::getSelectionRange(std::int32_t* position, std::int32_t* length) const
{
    if (hasSelection())
    {
        *position = std::min(mSelectionStart, mSelectionEnd);
        *length = std::abs(mSelectionStart - mSelectionEnd);
    }
    else
    {
        *position = mCursorPos;
        *length = 0;
    }
}

// Judges a piece of text about to be typed, pasted, selected or removed, before the change.
// validateWholeText judges the complete text after it.
bool QDLineEditor::prevalidateInput(const QDWString& piece) const
{
    return !mPrevalidateInputFunc || mPrevalidateInputFunc(piece);
}

bool QDLineEditor::validateWholeText() const
{
    return !mPrevalidateFunc || mPrevalidateFunc(getWText());
}

// Puts one character at the cursor, replacing the selection or, in overwrite mode, the character
// under the cursor. It takes no snapshot and does not validate the whole text;
// handleUnicodeCharHere does both around it.
void QDLineEditor::addChar(qdwchar uni_char)
{
    if (!hasSelection() && !insertMode())
    {
        const QDWString& wtext = getWText();
        const QDWString under_cursor = static_cast<std::size_t>(mCursorPos) < wtext.size()
                                           ? wtext.substr(static_cast<std::size_t>(mCursorPos), 1)
                                           : QDWString();
        if (!prevalidateInput(under_cursor))
        {
            return;
        }
        // Removing the old character first makes room under the limits. With a limit of 5
        // characters, "abcde" and the cursor at 1, typing x passes through "acde" and ends as
        // "axcde".
        mText.erase(mCursorPos, 1);
    }
    if (hasSelection())
    {
        deleteSelection();
    }

    QDWindow* window = uiWindow();
    // Bytes are counted after the removals above, so the space they freed is available. With a
    // limit of 5 bytes, "abcd" plus a two-byte letter would need 6 and is refused, even if the
    // character limit has room.
    const std::int32_t cur_bytes = wstring_utf8_length(getWText());
    if (cur_bytes + wchar_utf8_length(uni_char) > mMaxLengthBytes)
    {
        badKeystroke();
    }
    else if (mMaxLengthChars > 0 && static_cast<std::int32_t>(getWText().size()) >= mMaxLengthChars)
    {
        badKeystroke();
        if (window)
        {
            window->hideCursorUntilMouseMove();
        }
        return;
    }
    else
    {
        mText.insert(mCursorPos, QDWString(1, uni_char));
        setCursor(mCursorPos + 1);
    }
    if (window)
    {
        window->hideCursorUntilMouseMove();
    }
}

// Removes the character before the cursor. Callers take the snapshot and validate the result,
// since this checks just the removed piece.
void QDLineEditor::removeChar()
{
    if (mCursorPos <= 0)
    {
        badKeystroke();
        return;
    }
    if (!prevalidateInput(getWText().substr(static_cast<std::size_t>(mCursorPos - 1), 1)))
    {
        return;
    }
    mText.erase(mCursorPos - 1, 1);
    setCursor(mCursorPos - 1);
}

// Can leave the text as it is: when read-only, when nothing is selected or when the input check
// refuses the piece. In the last case the selection stays as well.
void QDLineEditor::deleteSelection()
{
    if (mReadOnly || !hasSelection())
    {
        return;
    }
    std::int32_t position = 0;
    std::int32_t length = 0;
    getSelectionRange(&position, &length);
    if (!prevalidateInput(getWText().substr(static_cast<std::size_t>(position), static_cast<std::size_t>(length))))
    {
        return;
    }
    mText.erase(position, length);
    // The old ends no longer fit the shorter text, so they are dropped before the cursor moves to
    // where the removed piece began.
    deselect();
    setCursor(position);
}

QDLineEditor::Rollback QDLineEditor::takeSnapshot() const
{
    // The values are matched by position, so their order has to follow the order of the fields in
    // Rollback.
    return Rollback{getText(), mCursorPos, mScrollHPos, mIsSelecting, mSelectionStart, mSelectionEnd};
}

// Restores the state from before a refused edit and signals it to the user. The fields are written
// directly because they belong together already; setCursor would clamp them against the refused
// text, which is still in place at that point. The restored text also becomes the baseline that
// isDirty compares with.
void QDLineEditor::doRollback(const Rollback& snapshot)
{
    mCursorPos = snapshot.mCursorPos;
    mScrollHPos = snapshot.mScrollHPos;
    mIsSelecting = snapshot.mIsSelecting;
    mSelectionStart = snapshot.mSelectionStart;
    mSelectionEnd = snapshot.mSelectionEnd;
    mText.assign(snapshot.mText);
    mPrevText = snapshot.mText;
    badKeystroke();
}

// Runs after an accepted key, edit or composition. Once the callback returns, the remembered
// spell-check range is set to -1, which no real word position equals, so the next drawSpellCheck
// has to look at the words again.
void QDLineEditor::onKeystroke()
{
    if (mKeystrokeCallback)
    {
        mKeystrokeCallback(this);
    }
    mSpellCheckStart = -1;
    mSpellCheckEnd = -1;
}

// Having a whole-text check turns the input method off for this field, so the permission is worked
// out again.
void QDLineEditor::setPrevalidate(validate_func_t func)
{
    mPrevalidateFunc = std::move(func);
    updateAllowingLanguageInput();
}

void QDLineEditor::setPrevalidateInput(validate_func_t func)
{
    mPrevalidateInputFunc = std::move(func);
    updateAllowingLanguageInput();
}

// Wraps the two-argument callback so that user_data travels with it. The pointer must stay valid
// for as long as the callback is installed, and the callback must be callable, since the wrapper
// invokes it without a test.
void QDLineEditor::setKeystrokeCallback(const std::function<void(QDLineEditor*, void*)>& callback, void* user_data)
{
    mKeystrokeCallback = [callback, user_data](QDLineEditor* editor) { callback(editor, user_data); };
}

void QDLineEditor::setDrawAsterixes(bool b)
{
    mDrawAsterixes = b;
    updateAllowingLanguageInput();
}

// Allows the input method when the field has focus, is writable, shows its text openly and has no
// whole-text check. Code that changes one of these conditions has to call this again, because
// nothing here watches them.
void QDLineEditor::updateAllowingLanguageInput()
{
    QDWindow* window = uiWindow();
    if (!window)
    {
        return;
    }
    const bool allow = hasFocus() && !mReadOnly && !mDrawAsterixes && !mPrevalidateFunc;
    window->allowLanguageTextInput(this, allow);
}

// Stores the current text and keeps one blank entry at the end as the line being written. From
// {"a", ""}, the text "b" gives {"a", "b", ""} with the index at 2. The same text again is not
// stored twice in a row, so calling this for Return and once more on commit is harmless.
void QDLineEditor::updateHistory()
{
    if (!mHaveHistory || getText().empty())
    {
        return;
    }
    if (!mLineHistory.empty())
    {
        if (mLineHistory.back().empty())
        {
            mLineHistory.pop_back();
        }
        else
        {
            QD_LOG_WARN() << "Last line of history was not blank.";
        }
    }
    if (mLineHistory.empty() || mLineHistory.back() != getText())
    {
        mLineHistory.push_back(getText());
    }
    mLineHistory.emplace_back();
    mCurrentHistoryLine = mLineHistory.size() - 1;
}

bool QDLineEditor::isDirty() const
{
    return getText() != mPrevText;
}

void QDLineEditor::resetDirty()
{
    mPrevText = getText();
}

// The baseline moves after the base class has run its commit, so code called from there still sees
// the field as dirty. Without the reset, losing focus later would commit the same text again.
void QDLineEditor::onCommit()
{
    updateHistory();
    setControlValue(getValue());
    QDUICtrl::onCommit();
    resetDirty();
    if (mSelectAllonCommit)
    {
        selectAll();
    }
}

// Sets read-only instead of calling the base class, so the view itself stays enabled. Tab skips a
// read-only field.
void QDLineEditor::setEnabled(bool enabled)
{
    mReadOnly = !enabled;
    setTabStop(enabled);
    updateAllowingLanguageInput();
}

void QDLineEditor::setFocus(bool new_state)
{
    const bool old_state = hasFocus();
    if (new_state)
    {
        // Selects just when focus is gained, so a repeated call does not disturb a selection the
        // user has made since.
        if (!old_state && mSelectAllonFocusReceived)
        {
            selectAll();
            // selectAll leaves the selection in progress; ending it here keeps a following mouse
            // movement from shrinking it.
            mIsSelecting = false;
        }
        QDEditMenuHandler::gEditMenuHandler = this;
        mKeystrokeTimer.reset();
        QDUICtrl::setFocus(true);
        if (QDWindow* window = uiWindow())
        {
            window->allowLanguageTextInput(this, !mPrevalidateFunc);
        }
    }
    else
    {
        if (QDWindow* window = uiWindow())
        {
            window->allowLanguageTextInput(this, false);
        }
        if (QDEditMenuHandler::gEditMenuHandler == this)
        {
            QDEditMenuHandler::gEditMenuHandler = nullptr;
        }
        // Ends a selection in progress at the current cursor before the base class lets go of the
        // focus.
        endSelection();
        QDUICtrl::setFocus(false);
    }
}

void QDLineEditor::onFocusReceived()
{
    QDEditMenuHandler::gEditMenuHandler = this;
    QDUICtrl::onFocusReceived();
    updateAllowingLanguageInput();
}

void QDLineEditor::onFocusLost()
{
    updateAllowingLanguageInput();
    // Commits just a real change: the text has to differ from the baseline set by the last setText
    // or commit.
    if (mCommitOnFocusLost && getText() != mPrevText)
    {
        onCommit();
    }
    // Tested first, since the field that gains focus may already have made itself the handler.
    if (QDEditMenuHandler::gEditMenuHandler == this)
    {
        QDEditMenuHandler::gEditMenuHandler = nullptr;
    }
    if (QDWindow* window = uiWindow())
    {
        window->showCursorFromMouseMove();
    }
    QDUICtrl::onFocusLost();
}

void QDLineEditor::onTabInto()
{
    selectAll();
    QDUICtrl::onTabInto();
}

// Evaluates the text as a formula and puts the result in its place, selected: "2*3" becomes
// "6.000000". On an error the text stays, the cursor goes to the place the calculator reports, and
// the result is false.
bool QDLineEditor::evaluateFloat()
{
    std::string expression = getText();
    QDStringUtil::toUpper(expression);
    float result = 0.f;
    QDCalc* calc = QDCalc::getInstance();
    if (calc->evalString(expression, result))
    {
        setText(qdformat("%f", result));
        selectAll();
        return true;
    }
    setCursor(calc->getLastErrorPos());
    return false;
}

// Scans an optional minus sign, digits and one decimal point, and stops at the first character
// that does not fit. The answer tells whether a digit was seen by then, so "-1.5" passes while "-"
// and a lone point do not.
bool QDLineEditor::postvalidateFloat(const std::string& str)
{
    QDWString trimmed = utf8str_to_wstring(str);
    QDWStringUtil::trim(trimmed);
    // The cast keeps a point character above 0x7f from turning negative when it is widened.
    const qdwchar point = static_cast<unsigned char>(QDTextValidate::getDecimalPoint());
    std::size_t i = 0;
    if (i < trimmed.size() && trimmed[i] == L'-')
    {
        ++i;
    }
    bool seen_point = false;
    bool seen_digit = false;
    for (; i < trimmed.size(); ++i)
    {
        const qdwchar c = trimmed[i];
        if (c == point && !seen_point)
        {
            // A second point does not enter this branch and is no digit either, so it ends the
            // scan.
            seen_point = true;
        }
        else if (c <= 0xff && std::isdigit(static_cast<int>(c)))
        {
            seen_digit = true;
        }
        else
        {
            break;
        }
    }
    return seen_digit;
}

// Reads a number written with the user's decimal point: with a comma as the point, "1,5" gives
// 1.5. Text that does not start with a number gives 0, so callers that must tell the two apart
// have to check the text first.
float QDLineEditor::readFloat(const std::string& str)
{
    std::string plain = str;
    std::replace(plain.begin(), plain.end(), QDTextValidate::getDecimalPoint(), '.');
    // Parsing uses the "C" locale, whatever locale the process has set. The object is created once
    // and kept, as making one for each call would be wasteful.
    static const locale_t sClassic = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return static_cast<float>(::strtod_l(plain.c_str(), nullptr, sClassic));
}

// The counterpart of readFloat. The classic locale avoids grouping marks, and the point is swapped
// in afterwards: 1234.5 with precision 2 and a comma gives "1234,50". Precision is held to between
// 0 and 10.
std::string QDLineEditor::formatFloat(float value, std::int32_t precision)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << std::fixed << std::setprecision(std::clamp(precision, 0, 10)) << value;
    std::string text = out.str();
    std::replace(text.begin(), text.end(), '.', QDTextValidate::getDecimalPoint());
    return text;
}

// Decides where words end for cursor jumps, double clicks and spell checking. Underscore counts as
// part of a word, an apostrophe does not; above ASCII the answer depends on the C locale.
bool QDLineEditor::isWordChar(qdwchar c) const
{
    if (c == L'_')
    {
        return true;
    }
    if (c < 0x80)
    {
        return std::isalnum(static_cast<int>(c)) != 0;
    }
    return std::iswalnum(static_cast<wint_t>(c)) != 0;
}

// Skips spaces to the left, then the word before them: in "foo bar", 7 leads to 4 and 4 leads to
// 0. Other punctuation stops it at once, so the key handlers pass the cursor minus one and still
// move by at least one character.
std::int32_t QDLineEditor::prevWordPos(std::int32_t cursor_pos) const
{
    const QDWString& wtext = getWText();
    cursor_pos = std::clamp(cursor_pos, 0, static_cast<std::int32_t>(wtext.size()));
    while (cursor_pos > 0 && wtext[static_cast<std::size_t>(cursor_pos - 1)] == L' ')
    {
        --cursor_pos;
    }
    while (cursor_pos > 0 && isWordChar(wtext[static_cast<std::size_t>(cursor_pos - 1)]))
    {
        --cursor_pos;
    }
    return cursor_pos;
}

// Skips the rest of the word and then the spaces after it, so it lands on the start of the next
// word: in "foo bar", 0 leads to 4 and 4 leads to 7.
std::int32_t QDLineEditor::nextWordPos(std::int32_t cursor_pos) const
{
    const QDWString& wtext = getWText();
    const std::int32_t length = static_cast<std::int32_t>(wtext.size());
    cursor_pos = std::clamp(cursor_pos, 0, length);
    while (cursor_pos < length && isWordChar(wtext[static_cast<std::size_t>(cursor_pos)]))
    {
        ++cursor_pos;
    }
    while (cursor_pos < length && wtext[static_cast<std::size_t>(cursor_pos)] == L' ')
    {
        ++cursor_pos;
    }
    return cursor_pos;
}

// Handles Shift with a movement key. It returns false without Shift, which lets handleKeyHere
// offer the key to handleSpecialKey. It changes no text, so it works in read-only fields as well.
bool QDLineEditor::handleSelectionKey(KEY key, MASK mask)
{
    if (!(mask & MASK_SHIFT))
    {
        return false;
    }
    const std::int32_t length = static_cast<std::int32_t>(getWText().size());
    bool handled = true;
    switch (key)
    {
    case KEY_LEFT:
        if (mCursorPos > 0)
        {
            std::int32_t target = mCursorPos - 1;
            if (mask & MASK_CTL)
            {
                target = prevWordPos(target);
            }
            extendSelection(target);
        }
        else
        {
            badKeystroke();
        }
        break;
    case KEY_RIGHT:
        if (mCursorPos < length)
        {
            std::int32_t target = mCursorPos + 1;
            if (mask & MASK_CTL)
            {
                target = nextWordPos(target);
            }
            extendSelection(target);
        }
        else
        {
            badKeystroke();
        }
        break;
    case KEY_HOME:
    case KEY_PAGE_UP:
        extendSelection(0);
        break;
    case KEY_END:
    case KEY_PAGE_DOWN:
        // With no text there is nothing to extend over, yet the key still counts as handled.
        if (length > 0)
        {
            extendSelection(length);
        }
        break;
    default:
        handled = false;
        break;
    }
    if (handled)
    {
        // Keeps the primary selection in step with what is now selected.
        updatePrimary();
    }
    return handled;
}

void QDLineEditor::setTextAndHistoryLine(const std::string& text)
{
    // A recalled line is an edit: no limits, and the baseline stays.
    mText.assign(text);
    setCursor(static_cast<std::int32_t>(getWText().size()));
    deselect();
}

// Handles editing and movement keys without Shift selection; handleKeyHere takes the snapshot and
// drops the selection around it. The result says whether the key is used up, not whether something
// happened: Return and Escape do their work and still return false, so the key can go on.
bool QDLineEditor::handleSpecialKey(KEY key, MASK mask)
{
    const std::int32_t length = static_cast<std::int32_t>(getWText().size());
    bool handled = false;
    switch (key)
    {
    case KEY_RETURN:
        updateHistory();
        break;
    case KEY_LEFT:
        // Left unhandled so that the key can be used elsewhere. With mIgnoreArrowKeys just the
        // bare key is given up; Ctrl with the arrow still jumps by words.
        if ((mask & MASK_ALT) || (mIgnoreArrowKeys && mask == MASK_NONE))
        {
            break;
        }
        if (hasSelection())
        {
            // Leaves the selection on its left side: for a range from 2 to 5 with the cursor at 5,
            // min(4, 5, 2) is 2. A result of -1 at the start of the text is clamped by setCursor.
            // The range itself is dropped later, in handleKeyHere.
            setCursor(std::min({mCursorPos - 1, mSelectionStart, mSelectionEnd}));
        }
        else if (mCursorPos > 0)
        {
            std::int32_t target = mCursorPos - 1;
            if (mask & MASK_CTL)
            {
                target = prevWordPos(target);
            }
            setCursor(target);
        }
        else
        {
            badKeystroke();
        }
        handled = true;
        break;
    case KEY_RIGHT:
        if ((mask & MASK_ALT) || (mIgnoreArrowKeys && mask == MASK_NONE))
        {
            break;
        }
        if (hasSelection())
        {
            // The mirror image, leaving on the right side: for a range from 2 to 5 with the cursor
            // at 2, max(3, 2, 5) is 5.
            setCursor(std::max({mCursorPos + 1, mSelectionStart, mSelectionEnd}));
        }
        else if (mCursorPos < length)
        {
            std::int32_t target = mCursorPos + 1;
            if (mask & MASK_CTL)
            {
                target = nextWordPos(target);
            }
            setCursor(target);
        }
        else
        {
            badKeystroke();
        }
        handled = true;
        break;
    case KEY_UP:
        // With mIgnoreArrowKeys the history is reached with Ctrl and the arrow, and the bare arrow
        // is passed on.
        if (!mHaveHistory || (mIgnoreArrowKeys && mask != MASK_CTL))
        {
            break;
        }
        // Older lines have lower indexes, and index 0 is the oldest. The test before the decrement
        // matters because the index is an unsigned count.
        if (mCurrentHistoryLine > 0 && !mLineHistory.empty())
        {
            --mCurrentHistoryLine;
            setTextAndHistoryLine(mLineHistory[mCurrentHistoryLine]);
        }
        else
        {
            badKeystroke();
        }
        handled = true;
        break;
    case KEY_DOWN:
        if (!mHaveHistory || (mIgnoreArrowKeys && mask != MASK_CTL))
        {
            break;
        }
        // Written as index + 1 < size, so an empty history cannot lead to a subtraction from zero.
        if (!mLineHistory.empty() && mCurrentHistoryLine + 1 < mLineHistory.size())
        {
            ++mCurrentHistoryLine;
            setTextAndHistoryLine(mLineHistory[mCurrentHistoryLine]);
        }
        else
        {
            badKeystroke();
        }
        handled = true;
        break;
    case KEY_ESCAPE:
        if (mRevertOnEsc && getText() != mPrevText)
        {
            // setText moves the baseline to the text it has set, so a second Escape finds no
            // difference and does nothing.
            setText(mPrevText);
            // Escape is reported as unhandled, so handleKeyHere does not call onKeystroke for it;
            // fields that want the callback get it here.
            if (mKeystrokeOnEsc)
            {
                onKeystroke();
            }
        }
        break;
    case KEY_BACKSPACE:
        // In a read-only field Backspace does nothing but is still used up.
        if (!mReadOnly)
        {
            if (hasSelection())
            {
                deleteSelection();
            }
            else if (mCursorPos > 0)
            {
                removeChar();
            }
            else
            {
                badKeystroke();
            }
        }
        handled = true;
        break;
    case KEY_HOME:
    case KEY_PAGE_UP:
        if (!mIgnoreArrowKeys)
        {
            setCursor(0);
            handled = true;
        }
        break;
    case KEY_END:
    case KEY_PAGE_DOWN:
        if (!mIgnoreArrowKeys)
        {
            if (length > 0)
            {
                setCursor(length);
            }
            handled = true;
        }
        break;
    case KEY_INSERT:
        if (mask == MASK_NONE && gKeyboard)
        {
            // The mode belongs to the shared keyboard, so switching it here changes it for other
            // fields too. Insert with a modifier is used up without switching.
            gKeyboard->toggleInsertMode();
        }
        handled = true;
        break;
    default:
        break;
    }
    return handled;
}

// Runs a key through the selection keys first and then, if the field is writable, the editing
// keys. An accepted key ends in onKeystroke even when it just moved the cursor. The snapshot has
// to come first, since the handlers change text and cursor directly.
bool QDLineEditor::handleKeyHere(KEY key, MASK mask)
{
    if (gFocusMgr.getKeyboardFocus() != this)
    {
        return false;
    }
    const Rollback snapshot = takeSnapshot();
    const bool selection_key = handleSelectionKey(key, mask);
    bool handled = selection_key;
    if (!handled && !mReadOnly)
    {
        handled = handleSpecialKey(key, mask);
    }
    if (handled)
    {
        mKeystrokeTimer.reset();
        // Handled keys other than selection keys drop the range; holding a modifier must not, or
        // the selection would be gone before a shortcut could use it.
        if (!selection_key && key != KEY_SHIFT && key != KEY_CONTROL && key != KEY_ALT && key != KEY_CAPSLOCK)
        {
            deselect();
        }
        // A read-only editor cannot change its text; only refused changes
        // of the text are rolled back.
        if (!validateWholeText() && getText() != snapshot.mText)
        {
            doRollback(snapshot);
        }
        else
        {
            onKeystroke();
            // Starts the delay again so that the word being corrected is not underlined at once.
            if (key == KEY_BACKSPACE && !selection_key)
            {
                mSpellCheckTimer.setTimerExpirySec(SPELLCHECK_DELAY);
            }
        }
    }
    return handled;
}

// Takes typed characters. Control codes and delete (0x7f) are left to the key handling. A
// character refused by a check still returns true, so it does not go on to another view.
bool QDLineEditor::handleUnicodeCharHere(std::uint32_t uni_char)
{
    if (uni_char < 0x20 || uni_char == 0x7f)
    {
        return false;
    }
    if (gFocusMgr.getKeyboardFocus() != this || !getVisible() || mReadOnly)
    {
        return false;
    }
    const Rollback snapshot = takeSnapshot();
    const qdwchar c = static_cast<qdwchar>(uni_char);
    // Tested before addChar, so a refused character does not cost the user the current selection.
    if (!prevalidateInput(QDWString(1, c)))
    {
        return true;
    }
    addChar(c);
    mKeystrokeTimer.reset();
    deselect();
    if (!validateWholeText())
    {
        doRollback(snapshot);
        return true;
    }
    onKeystroke();
    mSpellCheckTimer.setTimerExpirySec(SPELLCHECK_DELAY);
    return true;
}

// Without mPassDelete a writable field claims the key even when there is nothing to delete. With
// it set, no selection and the cursor at the end, the answer is false.
bool QDLineEditor::canDoDelete() const
{
    if (mReadOnly)
    {
        return false;
    }
    if (!mPassDelete || hasSelection())
    {
        return true;
    }
    return mCursorPos < static_cast<std::int32_t>(getWText().size());
}

void QDLineEditor::doDelete()
{
    if (!canDoDelete() || getWText().empty())
    {
        return;
    }
    const Rollback snapshot = takeSnapshot();
    if (hasSelection())
    {
        deleteSelection();
    }
    else if (mCursorPos < static_cast<std::int32_t>(getWText().size()))
    {
        if (!prevalidateInput(getWText().substr(static_cast<std::size_t>(mCursorPos), 1)))
        {
            onKeystroke();
            return;
        }
        // Deletes forward by stepping over the character and removing it backwards: "abc" with the
        // cursor at 1 goes to 2, loses the b and ends as "ac" with the cursor at 1.
        setCursor(mCursorPos + 1);
        removeChar();
    }
    if (!validateWholeText())
    {
        doRollback(snapshot);
        return;
    }
    onKeystroke();
    mSpellCheckTimer.setTimerExpirySec(SPELLCHECK_DELAY);
}

// Turns a mouse position in the field into a character index, counted on from the first visible
// character. Without a font that first character is the answer.
std::int32_t QDLineEditor::calcCursorPos(std::int32_t mouse_x)
{
    if (!mGLFont)
    {
        return mScrollHPos;
    }
    const QDWString& wtext = getWText();
    QDWString asterisks;
    if (mDrawAsterixes)
    {
        // A password is measured as the bullets the user sees, since the real letters have other
        // widths. Both strings have the same number of characters, so the index fits the real
        // text.
        asterisks.assign(wtext.size(), PASSWORD_CHAR);
    }
    const QDWString& measured = mDrawAsterixes ? asterisks : wtext;
    const std::int32_t offset = mGLFont->charFromPixelOffset(
        measured.c_str(), mScrollHPos, static_cast<float>(mouse_x - mTextLeftEdge),
        static_cast<float>(mTextRightEdge - mTextLeftEdge + 1), INT32_MAX, true);
    return mScrollHPos + offset;
}

// Moves the cursor to the mouse but does not update mSelectionEnd, which callers do themselves.
// While selecting, the piece between anchor and mouse has to pass the input check, as in
// extendSelection; if refused, the cursor stays.
void QDLineEditor::setCursorAtLocalPos(std::int32_t local_mouse_x)
{
    const std::int32_t pos = calcCursorPos(local_mouse_x);
    if (mIsSelecting && mPrevalidateInputFunc)
    {
        const std::int32_t length = static_cast<std::int32_t>(getWText().size());
        const std::int32_t target = std::clamp(pos, 0, length);
        const std::int32_t left = std::min(mSelectionStart, target);
        const std::int32_t right = std::max(mSelectionStart, target);
        if (!prevalidateInput(
                getWText().substr(static_cast<std::size_t>(left), static_cast<std::size_t>(right - left))))
        {
            return;
        }
    }
    setCursor(pos);
}

bool QDLineEditor::handleMouseDown(std::int32_t x, std::int32_t y, MASK mask)
{
    if (childrenHandleMouseDown(x, y, mask))
    {
        return true;
    }
    // In a field that selects its text on focus, the first click just gives focus. Placing the
    // cursor as well would undo the selection that setFocus is about to make.
    if (!mSelectAllonFocusReceived || gFocusMgr.getKeyboardFocus() == this)
    {
        mLastSelectionStart = -1;
        if (mask & MASK_SHIFT)
        {
            mIsSelecting = true;
            const std::int32_t old_cursor = mCursorPos;
            setCursorAtLocalPos(x);
            if (!hasSelection())
            {
                // Without an earlier range, the place where the cursor stood becomes the anchor;
                // with one, its anchor is kept and just the end moves.
                mSelectionStart = old_cursor;
            }
            mSelectionEnd = mCursorPos;
        }
        else if (mTripleClickTimer.hasExpired())
        {
            // Remembered before the click clears it, so that handleDoubleClick can tell whether
            // the word was selected already.
            mLastSelectionStart = mSelectionStart;
            mLastSelectionEnd = mSelectionEnd;
            setCursorAtLocalPos(x);
            deselect();
            mIsSelecting = true;
            mSelectionStart = mCursorPos;
            mSelectionEnd = mCursorPos;
        }
        else
        {
            // A press while the timer runs is the third click. The selection is marked finished,
            // so moving the mouse does not reduce it.
            selectAll();
            mIsSelecting = false;
        }
        // With the capture, the drag keeps reaching this field when the mouse leaves it, which the
        // scrolling in handleHover depends on.
        gFocusMgr.setMouseCapture(this);
    }
    setFocus(true);
    mKeystrokeTimer.reset();
    return true;
}

bool QDLineEditor::handleDoubleClick(std::int32_t x, std::int32_t y, MASK mask)
{
    setFocus(true);
    // Opens the time window in which handleMouseDown treats the next press as a third click.
    mTripleClickTimer.setTimerExpirySec(TRIPLE_CLICK_INTERVAL);
    const std::int32_t length = static_cast<std::int32_t>(getWText().size());
    if (mSelectionEnd == 0 && mSelectionStart == length && length > 0)
    {
        handleMouseDown(x, y, mask);
    }
    else
    {
        const QDWString& wtext = getWText();
        // The cursor was placed by the press before this. In "foo bar" with the cursor at 5 the
        // loops find 4 and 7. They move mCursorPos directly, so the view does not scroll while
        // they search.
        if (mCursorPos < length && isWordChar(wtext[static_cast<std::size_t>(mCursorPos)]))
        {
            const std::int32_t old_start = mLastSelectionStart;
            const std::int32_t old_end = mLastSelectionEnd;
            while (mCursorPos > 0 && isWordChar(wtext[static_cast<std::size_t>(mCursorPos - 1)]))
            {
                --mCursorPos;
            }
            mIsSelecting = true;
            mSelectionStart = mCursorPos;
            mSelectionEnd = mCursorPos;
            while (mCursorPos < length && isWordChar(wtext[static_cast<std::size_t>(mCursorPos)]))
            {
                ++mCursorPos;
            }
            mSelectionEnd = mCursorPos;
            // Double-clicking a word that was already selected widens the selection to the whole
            // text.
            if (mSelectionStart == old_start && mSelectionEnd == old_end)
            {
                selectAll();
            }
        }
        else
        {
            selectAll();
        }
    }
    // The range stays but counts as finished, so the release or a small movement of the mouse does
    // not change it.
    mIsSelecting = false;
    mKeystrokeTimer.reset();
    updatePrimary();
    return true;
}

bool QDLineEditor::handleHover(std::int32_t x, std::int32_t y, MASK mask)
{
    // During a drag the children are not asked, so the border or another child cannot take the
    // movement away from the selection.
    const bool captured = hasMouseCapture();
    if (!captured && childrenHandleHover(x, y, mask))
    {
        return true;
    }
    if (captured && mIsSelecting)
    {
        mLastSelectionX = x;
        mLastSelectionY = y;
        const std::int32_t length = static_cast<std::int32_t>(getWText().size());
        if (mScrollTimer.hasExpired())
        {
            // The number of steps comes from the time passed, so the speed does not depend on how
            // often the mouse reports: 0.15 seconds give 0.15 / 0.05 = 3 characters.
            const std::int32_t steps =
                static_cast<std::int32_t>(std::lround(mScrollTimer.getElapsedTimeF32() / AUTO_SCROLL_TIME));
            mScrollTimer.reset();
            mScrollTimer.setTimerExpirySec(AUTO_SCROLL_TIME);
            if (x < mTextLeftEdge && mScrollHPos > 0)
            {
                mScrollHPos = std::clamp(mScrollHPos - steps, 0, length);
            }
            else if (x > mTextRightEdge && mCursorPos < length &&
                     mTextLeftEdge + textWidth(mScrollHPos, mCursorPos - mScrollHPos + 1) >= mTextRightEdge)
            {
                mScrollHPos = std::clamp(mScrollHPos + steps, 0, length);
            }
        }
        // Done after the scrolling, so the same mouse position now means a character further on
        // and the selection grows.
        setCursorAtLocalPos(x);
        mSelectionEnd = mCursorPos;
        mKeystrokeTimer.reset();
    }
    qdSetUICursor(UI_CURSOR_IBEAM);
    QD_LOG_DEBUG("UserInput") << "hover handled by " << getName()
                              << (captured && mIsSelecting ? " (active)" : " (inactive)");
    return true;
}

bool QDLineEditor::handleMouseUp(std::int32_t x, std::int32_t y, MASK mask)
{
    bool handled = false;
    if (hasMouseCapture())
    {
        gFocusMgr.setMouseCapture(nullptr);
        handled = true;
    }
    else if (childrenHandleMouseUp(x, y, mask))
    {
        return true;
    }
    // Still selecting after the capture has been given up, so the release position becomes the end
    // of the range.
    if (mIsSelecting)
    {
        setCursorAtLocalPos(x);
        mSelectionEnd = mCursorPos;
        handled = true;
    }
    if (handled)
    {
        mKeystrokeTimer.reset();
        updatePrimary();
    }
    return handled;
}

// However the capture is taken away, the selection ends at the last cursor position instead of
// staying open.
void QDLineEditor::onMouseCaptureLost()
{
    endSelection();
}

// Pastes the primary selection at the mouse position. pasteHelper does not delete a selected range
// in this case.
bool QDLineEditor::handleMiddleMouseDown(std::int32_t x, std::int32_t, MASK)
{
    setFocus(true);
    if (canPastePrimary())
    {
        setCursorAtLocalPos(x);
        pastePrimary();
    }
    return true;
}

bool QDLineEditor::handleRightMouseDown(std::int32_t x, std::int32_t y, MASK mask)
{
    setFocus(true);
    // The base class has the first say; the menu opens just when it did not use the click.
    if (!QDUICtrl::handleRightMouseDown(x, y, mask))
    {
        showContextMenu(x, y);
    }
    return true;
}

// A cast of null gives null, so callers need a single test for both "no menu" and "not a context
// menu".
QDContextMenu* QDLineEditor::getContextMenu() const
{
    return dynamic_cast<QDContextMenu*>(mContextMenuHandle.get());
}

// Makes the previous menu die unless it is the one being set, so a new menu cannot leave an old
// one behind. Null just clears the handle.
void QDLineEditor::setContextMenu(QDContextMenu* menu)
{
    if (QDView* old_menu = mContextMenuHandle.get())
    {
        if (old_menu != menu)
        {
            old_menu->die();
        }
    }
    mContextMenuHandle = menu ? menu->getHandle() : QDHandle<QDView>();
}

void QDLineEditor::showContextMenu(std::int32_t x, std::int32_t y)
{
    QDContextMenu* menu = getContextMenu();
    if (!menu)
    {
        // Without the menu container a menu would have nowhere to show.
        if (QDMenuGL::sMenuContainer)
        {
            // Built on first use and then kept in the handle, so later clicks reuse the same menu.
            menu = QDUICtrlFactory::createFromFile<QDContextMenu>(
                "menu_text_editor.xml", QDMenuGL::sMenuContainer, QDDefaultChildRegistry::instance());
        }
        setContextMenu(menu);
        if (!menu)
        {
            return;
        }
    }

    // The menu's edit items act on whoever is the edit-menu handler.
    QDEditMenuHandler::gEditMenuHandler = this;

    std::int32_t screen_x = 0;
    std::int32_t screen_y = 0;
    localPointToScreen(x, y, &screen_x, &screen_y);
    // Has to come before the spell-check questions below, because they ask about the word at the
    // cursor.
    setCursorAtLocalPos(x);
    if (hasSelection())
    {
        const std::int32_t left = std::min(mSelectionStart, mSelectionEnd);
        const std::int32_t right = std::max(mSelectionStart, mSelectionEnd);
        // A click outside the range drops it, while one inside keeps it for the menu's commands.
        // With 2 to 5 selected, a click at 8 deselects, and a click at 3 moves the cursor to 5.
        if (mCursorPos < left || mCursorPos > right)
        {
            deselect();
        }
        else
        {
            setCursor(right);
        }
    }

    const bool use_spellcheck = getSpellCheck();
    // Refreshes the list that decides the separator's visibility, so it runs before the items are
    // set.
    updateSuggestions();
    const bool is_misspelled =
        use_spellcheck && !getMisspelledWord(static_cast<std::uint32_t>(std::max(0, mCursorPos))).empty();
    menu->setItemVisible("Suggestion Separator", use_spellcheck && !mSuggestionList.empty());
    menu->setItemVisible("Add to Dictionary", is_misspelled);
    menu->setItemVisible("Add to Ignore", is_misspelled);
    menu->setItemVisible("Spellcheck Separator", is_misspelled);
    menu->show(screen_x, screen_y, this);
}

// Passwords are excluded here and in canCopy, so the hidden text does not reach the clipboard
// through these commands.
bool QDLineEditor::canCut() const
{
    return !mReadOnly && !mDrawAsterixes && hasSelection();
}

bool QDLineEditor::canCopy() const
{
    return !mDrawAsterixes && hasSelection();
}

// The argument picks the source: false for the ordinary clipboard, true for the primary selection.
bool QDLineEditor::canPaste() const
{
    return !mReadOnly && QDClipboard::getInstance()->isTextAvailable(false);
}

bool QDLineEditor::canPastePrimary() const
{
    return !mReadOnly && QDClipboard::getInstance()->isTextAvailable(true);
}

void QDLineEditor::copy()
{
    if (!canCopy())
    {
        return;
    }
    std::int32_t position = 0;
    std::int32_t length = 0;
    getSelectionRange(&position, &length);
    QDClipboard::getInstance()->copyToClipboard(getWText(), position, length, false);
}

void QDLineEditor::copyPrimary()
{
    if (!canCopy())
    {
        return;
    }
    std::int32_t position = 0;
    std::int32_t length = 0;
    getSelectionRange(&position, &length);
    QDClipboard::getInstance()->copyToClipboard(getWText(), position, length, true);
}

// Does nothing when there is nothing to copy, so losing the selection leaves the earlier primary
// content in place.
void QDLineEditor::updatePrimary()
{
    if (canCopy())
    {
        copyPrimary();
    }
}

void QDLineEditor::cut()
{
    if (!canCut())
    {
        return;
    }
    std::int32_t position = 0;
    std::int32_t length = 0;
    getSelectionRange(&position, &length);
    const QDWString piece = getWText().substr(static_cast<std::size_t>(position), static_cast<std::size_t>(length));
    // Asked before the clipboard is written; otherwise a refused cut would already have replaced
    // what the user had copied.
    if (!prevalidateInput(piece))
    {
        return;
    }
    const Rollback snapshot = takeSnapshot();
    QDClipboard::getInstance()->copyToClipboard(getWText(), position, length, false);
    deleteSelection();
    if (!validateWholeText())
    {
        // The snapshot covers the field alone, so the copied text stays on the clipboard even
        // though the removal is undone.
        doRollback(snapshot);
        return;
    }
    onKeystroke();
}

void QDLineEditor::paste()
{
    pasteHelper(false);
}

void QDLineEditor::pastePrimary()
{
    pasteHelper(true);
}

// Shared by both kinds of paste. The text is checked, fitted to one line, cut to the limits and
// then inserted. Text that is too long is shortened with a signal to the user, whereas a failed
// whole-text check undoes the entire paste.
void QDLineEditor::pasteHelper(bool is_primary)
{
    if (is_primary ? !canPastePrimary() : !canPaste())
    {
        return;
    }
    QDWString paste;
    QDClipboard::getInstance()->pasteFromClipboard(paste, is_primary);
    if (paste.empty())
    {
        return;
    }
    if (!prevalidateInput(paste))
    {
        return;
    }
    // Taken before the selection is deleted, so a rollback brings that back as well.
    const Rollback snapshot = takeSnapshot();
    // An ordinary paste replaces the selection. A primary paste keeps it, since the pasted text
    // may be that very selection.
    if (!is_primary && hasSelection())
    {
        deleteSelection();
    }
    QDWStringUtil::replaceTabsWithSpaces(paste, 1);
    const qdwchar newline_replacement = mReplaceNewlinesWithSpaces ? L' ' : PILCROW;
    std::replace(paste.begin(), paste.end(), static_cast<qdwchar>(L'\n'), newline_replacement);

    // Measured after the deletion, so the bytes it freed can be used, and after the replacements
    // above, which can change the number of bytes.
    const std::int32_t available_bytes = mMaxLengthBytes - wstring_utf8_length(getWText());
    if (wstring_utf8_length(paste) > available_bytes)
    {
        std::int32_t used = 0;
        std::size_t keep = 0;
        // Stops between characters, so none is cut in half. With 3 bytes free, a paste of a
        // one-byte, a two-byte and a one-byte character keeps the first two.
        while (keep < paste.size() && used + wchar_utf8_length(paste[keep]) <= available_bytes)
        {
            used += wchar_utf8_length(paste[keep]);
            ++keep;
        }
        paste.resize(keep);
        badKeystroke();
    }
    if (mMaxLengthChars > 0)
    {
        // Text set without limits may already be longer than allowed; the lower bound of 0 keeps
        // the count from turning negative and then into a huge size.
        const std::int32_t available_chars =
            std::max(0, mMaxLengthChars - static_cast<std::int32_t>(getWText().size()));
        if (static_cast<std::int32_t>(paste.size()) > available_chars)
        {
            paste.resize(static_cast<std::size_t>(available_chars));
            badKeystroke();
        }
    }
    mText.insert(mCursorPos, paste);
    setCursor(mCursorPos + static_cast<std::int32_t>(paste.size()));
    deselect();
    if (!validateWholeText())
    {
        doRollback(snapshot);
        return;
    }
    onKeystroke();
}

// Needs the global setting, a writable field and the field's own flag; turning one of them off
// stops the underlines and the menu entries.
bool QDLineEditor::getSpellCheck() const
{
    return QDSpellChecker::getUseSpellCheck() && !mReadOnly && mSpellCheck;
}

std::string QDLineEditor::getSuggestion(std::size_t index) const
{
    return index < mSuggestionList.size() ? mSuggestionList[index] : std::string();
}

// Replaces the misspelled word that holds or touches the cursor. A range from 4 to 8 replaced by
// "there" leaves the cursor at 4 + 5 = 9.
void QDLineEditor::replaceWithSuggestion(std::size_t index)
{
    if (index >= mSuggestionList.size())
    {
        return;
    }
    for (const auto& range : mMisspellRanges)
    {
        if (static_cast<std::int32_t>(range.first) <= mCursorPos && mCursorPos <= static_cast<std::int32_t>(range.second))
        {
            deselect();
            const QDWString suggestion = utf8str_to_wstring(mSuggestionList[index]);
            mText.erase(static_cast<std::int32_t>(range.first), static_cast<std::int32_t>(range.second - range.first));
            mText.insert(static_cast<std::int32_t>(range.first), suggestion);
            setCursor(static_cast<std::int32_t>(range.first + suggestion.size()));
            // The remaining ranges refer to the old text, so the search must not go on after the
            // change.
            break;
        }
    }
    // Marks the ranges as stale; the next drawSpellCheck finds them afresh.
    mSpellCheckStart = -1;
}

// The end counts as inside, so a cursor right behind the last letter still belongs to the word.
bool QDLineEditor::isMisspelledWord(std::uint32_t pos) const
{
    for (const auto& range : mMisspellRanges)
    {
        if (range.first <= pos && pos <= range.second)
        {
            return true;
        }
    }
    return false;
}

// Here too the end counts as inside for the search, but the returned word stops before it. Empty
// means that there is no marked word at this position.
std::string QDLineEditor::getMisspelledWord(std::uint32_t pos) const
{
    for (const auto& range : mMisspellRanges)
    {
        if (range.first <= pos && pos <= range.second)
        {
            return wstring_to_utf8str(getWText().substr(range.first, range.second - range.first));
        }
    }
    return std::string();
}

bool QDLineEditor::canAddToDictionary() const
{
    return getSpellCheck() && mCursorPos >= 0 && isMisspelledWord(static_cast<std::uint32_t>(mCursorPos));
}

bool QDLineEditor::canAddToIgnore() const
{
    return canAddToDictionary();
}

void QDLineEditor::addToDictionary()
{
    if (canAddToDictionary())
    {
        QDSpellChecker::getInstance()->addToCustomDictionary(getMisspelledWord(static_cast<std::uint32_t>(mCursorPos)));
    }
}

void QDLineEditor::addToIgnore()
{
    if (canAddToIgnore())
    {
        QDSpellChecker::getInstance()->addToIgnoreList(getMisspelledWord(static_cast<std::uint32_t>(mCursorPos)));
    }
}

// The old ranges were found under other settings, so they are dropped at once and the next
// drawSpellCheck starts over.
void QDLineEditor::onSpellCheckSettingsChange()
{
    mMisspellRanges.clear();
    mSpellCheckStart = -1;
}

// With spell checking off the earlier list is left as it was, so callers should test getSpellCheck
// as well, as showContextMenu does.
void QDLineEditor::updateSuggestions()
{
    if (!getSpellCheck())
    {
        return;
    }
    mSuggestionList.clear();
    const std::string word = getMisspelledWord(static_cast<std::uint32_t>(std::max(0, mCursorPos)));
    if (!word.empty())
    {
        QDSpellChecker::getInstance()->getSuggestions(word, mSuggestionList);
    }
}

// Takes an unfinished composition out of the text. With no composition a selected range is deleted
// instead, so new composed text replaces it just as typing would.
void QDLineEditor::resetPreedit()
{
    if (hasSelection())
    {
        if (hasPreeditString())
        {
            QD_LOG_WARN() << "Preedit and selection!";
            deselect();
        }
        else
        {
            deleteSelection();
        }
    }
    if (hasPreeditString())
    {
        const std::int32_t first = mPreeditPositions.front();
        const std::int32_t last = mPreeditPositions.back();
        // The stored bounds enclose the composition. If "xy" had overwritten "bc" in "abcd", the
        // erase from 1 to 3 leaves "ad", and putting "bc" back gives "abcd" with the cursor at 1.
        mText.erase(first, last - first);
        mText.insert(first, mPreeditOverwrittenWString);
        setCursor(first);
        mPreeditWString.clear();
        mPreeditOverwrittenWString.clear();
        mPreeditPositions.clear();
    }
}

void QDLineEditor::updatePreedit(const QDWString& preedit_string, const segment_lengths_t& preedit_segment_lengths,
                                 const standouts_t& preedit_standouts, std::int32_t caret)
{
    if (mReadOnly)
    {
        return;
    }
    // The input method's text replaces any earlier composition as a whole, and
    // a composition whose segments do not add up to its text, or that is
    // longer than any line could hold, is refused rather than trusted.
    std::int64_t total = 0;
    for (std::int32_t length : preedit_segment_lengths)
    {
        if (length < 0)
        {
            QD_LOG_WARN() << "Refusing a composition with a negative segment length";
            return;
        }
        // Summed in 64 bits, so large lengths cannot wrap round and match the text size by
        // accident.
        total += length;
    }
    if (total != static_cast<std::int64_t>(preedit_string.size()) ||
        preedit_string.size() > static_cast<std::size_t>(MAX_PREEDIT_LENGTH))
    {
        QD_LOG_WARN() << "Refusing a composition of " << preedit_string.size() << " characters whose segments hold "
                      << total;
        return;
    }
    // Runs after the checks, so a refused composition leaves the previous one in place. It also
    // puts the cursor where the new one has to begin.
    resetPreedit();

    mPreeditWString = preedit_string;
    const std::int32_t insert_position = mCursorPos;
    // Segments need one more bound than their number. Starting at 5 with lengths 2 and 3, the
    // bounds are 5, 7 and 10.
    mPreeditPositions.resize(preedit_segment_lengths.size() + 1);
    std::int32_t position = insert_position;
    for (std::size_t i = 0; i < preedit_segment_lengths.size(); ++i)
    {
        mPreeditPositions[i] = position;
        position += preedit_segment_lengths[i];
    }
    mPreeditPositions.back() = position;

    const std::int32_t count = static_cast<std::int32_t>(preedit_string.size());
    if (!insertMode())
    {
        // The covered text is kept so that resetPreedit can put it back; near the end of the text
        // it is shorter than the composition.
        mPreeditOverwrittenWString = getWText().substr(static_cast<std::size_t>(insert_position),
                                                       static_cast<std::size_t>(count));
        mText.erase(insert_position, count);
    }
    else
    {
        mPreeditOverwrittenWString.clear();
    }
    mText.insert(insert_position, preedit_string);
    mPreeditStandouts = preedit_standouts;

    // Two moves on purpose: the first scrolls the end of the composition into view, the second
    // puts the cursor at the caret, held within the composition.
    setCursor(position);
    setCursor(mPreeditPositions.front() + std::clamp(caret, 0, count));
    mKeystrokeTimer.reset();
    onKeystroke();
    mSpellCheckTimer.setTimerExpirySec(SPELLCHECK_DELAY);
}

// Declares text that is already in the field to be a composition without changing it; it forms a
// single segment.
void QDLineEditor::markAsPreedit(std::int32_t position, std::int32_t length)
{
    deselect();
    const std::int32_t text_length = static_cast<std::int32_t>(getWText().size());
    position = std::clamp(position, 0, text_length);
    // Relies on the position having been clamped just before: in ten characters, position 8 and
    // length 5 leave 2.
    length = std::clamp(length, 0, text_length - position);
    setCursor(position);
    if (hasPreeditString())
    {
        QD_LOG_WARN() << "markAsPreedit invoked when hasPreeditString is true.";
    }
    mPreeditWString = getWText().substr(static_cast<std::size_t>(position), static_cast<std::size_t>(length));
    if (length > 0)
    {
        mPreeditPositions = {position, position + length};
        mPreeditStandouts = {0};
    }
    else
    {
        mPreeditPositions.clear();
        mPreeditStandouts.clear();
    }
    if (!insertMode())
    {
        // In overwrite mode resetPreedit will thus put the same text back. In insert mode the
        // stored text is empty, so resetPreedit removes the marked text.
        mPreeditOverwrittenWString = mPreeditWString;
    }
    else
    {
        mPreeditOverwrittenWString.clear();
    }
}

void QDLineEditor::getPreeditRange(std::int32_t* position, std::int32_t* length) const
{
    if (hasPreeditString())
    {
        *position = mPreeditPositions.front();
        *length = mPreeditPositions.back() - mPreeditPositions.front();
    }
    else
    {
        *position = mCursorPos;
        *length = 0;
    }
}

// Tells an input method where the composition, or else the cursor, is drawn. Each output may be
// null. The control rectangle is filled in even when the result is false; the other two are
// written just when the asked position can be located.
bool QDLineEditor::getPreeditLocation(std::int32_t query_offset, QDCoordGL* coord, QDPreeditRect* bounds,
                                      QDPreeditRect* control) const
{
    const bool has_preedit = hasPreeditString();
    const std::int32_t first = has_preedit ? mPreeditPositions.front() : mCursorPos;
    const std::int32_t last = has_preedit ? mPreeditPositions.back() : mCursorPos;
    QDUI* ui = QDUI::instanceExists() ? QDUI::getInstance() : nullptr;

    if (control)
    {
        QDRectBase<int> screen;
        localRectToScreen(getLocalRect(), &screen);
        QDRectBase<int> gl = screen;
        if (ui)
        {
            ui->screenRectToGL(screen, &gl);
        }
        control->mLeft = gl.mLeft;
        control->mTop = gl.mTop;
        control->mRight = gl.mRight;
        control->mBottom = gl.mBottom;
    }
    if (last < mScrollHPos)
    {
        return false;
    }
    // The offset counts from the start of the composition, and a negative one asks for the cursor.
    // With a composition from 5 to 9, offset 2 means character 7.
    const std::int32_t query = query_offset >= 0 ? first + query_offset : mCursorPos;
    if (query > last || query < mScrollHPos || query < first)
    {
        return false;
    }
    if (coord)
    {
        const std::int32_t local_x = mTextLeftEdge + textWidth(mScrollHPos, query - mScrollHPos);
        std::int32_t screen_x = 0;
        std::int32_t screen_y = 0;
        localPointToScreen(local_x, getRect().getHeight() / 2, &screen_x, &screen_y);
        std::int32_t gl_x = screen_x;
        std::int32_t gl_y = screen_y;
        if (ui)
        {
            ui->screenPointToGL(screen_x, screen_y, &gl_x, &gl_y);
        }
        coord->mX = gl_x;
        coord->mY = gl_y;
    }
    if (bounds)
    {
        // A start that is scrolled out of view counts as the scroll position. The right side stops
        // at the border and is not allowed left of the left side.
        const std::int32_t left = mTextLeftEdge + textWidth(mScrollHPos, std::max(first, mScrollHPos) - mScrollHPos);
        const std::int32_t right =
            std::max(left, std::min(getRect().getWidth() - mBorderThickness,
                                    mTextLeftEdge + textWidth(mScrollHPos, last - mScrollHPos)));
        QDRectBase<int> screen;
        localRectToScreen(QDRectBase<int>(left, getRect().getHeight(), right, 0), &screen);
        QDRectBase<int> gl = screen;
        if (ui)
        {
            ui->screenRectToGL(screen, &gl);
        }
        bounds->mLeft = gl.mLeft;
        bounds->mTop = gl.mTop;
        bounds->mRight = gl.mRight;
        bounds->mBottom = gl.mBottom;
    }
    return true;
}

// The line height times the vertical UI scale, rounded: 15 at a scale of 1.5 is 22.5 and gives 23.
// Without a font it is 0.
float QDLineEditor::getPreeditFontSize() const
{
    if (!mGLFont)
    {
        return 0.f;
    }
    return std::round(static_cast<float>(mGLFont->getLineHeight()) * QDUI::getScaleFactor().mV[1]);
}

void QDLineEditor::drawBackground()
{
    const float alpha = getCurrentTransparency();
    // A flat colour takes precedence over the images. Its own alpha is multiplied in by hand
    // because withAlpha replaces it.
    if (mUseBgColor)
    {
        gl_rect_2d(getLocalRect(), withAlpha(mBgColor.get(), mBgColor.get().mV[3] * alpha), true);
        return;
    }
    QDUIImage* image = nullptr;
    // Read-only is tested first, so a read-only field keeps the disabled image even with focus.
    if (mReadOnly)
    {
        image = mBgImageDisabled.get();
    }
    else if (hasFocus() || mShowImageFocused)
    {
        image = mBgImageFocused.get();
    }
    else
    {
        image = mBgImage.get();
    }
    if (!image)
    {
        return;
    }
    if (hasFocus())
    {
        // The focus outline is the same image drawn larger behind the real one: a flash amount of
        // 0 gives 1 pixel on each side, 0.5 gives 2.
        const std::int32_t thickness = static_cast<std::int32_t>(std::lround(1.f + 2.f * gFocusMgr.getFocusFlashAmt()));
        const QDRectBase<int> rect = getLocalRect();
        gl_draw_scaled_image_with_border(rect.mLeft - thickness, rect.mBottom - thickness,
                                         rect.getWidth() + 2 * thickness, rect.getHeight() + 2 * thickness,
                                         image->getImage(), withAlpha(gFocusMgr.getFocusColor(), alpha), true,
                                         image->getClipRegion(), image->getScaleRegion());
    }
    image->draw(0, 0, getRect().getWidth(), getRect().getHeight(), QDColor4(1.f, 1.f, 1.f, alpha));
}

void QDLineEditor::draw()
{
    const float alpha = QDViewDrawContext::getCurrentContext().mAlpha;
    const std::int32_t text_length = static_cast<std::int32_t>(getWText().size());
    std::string saved_text;
    // Bullets take the place of the real text for the time of drawing, so that measuring and
    // rendering below agree with what is shown. The end of this method puts the text back, so a
    // return in between would leave the bullets as the field's value.
    if (mDrawAsterixes)
    {
        saved_text = getText();
        mText.assign(wstring_to_utf8str(QDWString(static_cast<std::size_t>(text_length), PASSWORD_CHAR)));
    }
    // Taken after the exchange, so it refers to the text to be shown.
    const QDWString& wtext = getWText();

    QDRectBase<int> background(getLocalRect());
    background.mLeft += mBorderThickness;
    background.mRight -= mBorderThickness;
    background.mTop -= mBorderThickness;
    background.mBottom = std::min(mBorderThickness, background.mTop);
    const std::int32_t line_height = mGLFont ? mGLFont->getLineHeight() : 0;
    // Centres the line: 18 pixels of space and a line of 12 leave 3 below it. With spell checking
    // the text sits one pixel higher.
    std::int32_t vertical_pad = (background.getHeight() - line_height) / 2;
    if (mSpellCheck)
    {
        ++vertical_pad;
    }
    const float text_bottom = static_cast<float>(background.mBottom + vertical_pad);
    const std::int32_t bar_top = background.mTop - 1;
    const std::int32_t bar_bottom = background.mBottom + 2;

    drawBackground();

    const QDColor4& base_color =
        mReadOnly ? mReadOnlyFgColor.get() : (getTentative() ? mTentativeFgColor.get() : mFgColor.get());
    const QDColor4 text_color = withAlpha(base_color, alpha);
    const QDColor4 label_color = withAlpha(mTentativeFgColor.get(), alpha);

    // Draws a bar for each visible segment of the composition, with a different look for the
    // segments that stand out.
    if (hasPreeditString() && !mPreeditStandouts.empty())
    {
        const std::int32_t segments = static_cast<std::int32_t>(mPreeditPositions.size()) - 1;
        for (std::int32_t i = 0; i < segments; ++i)
        {
            const std::int32_t seg_left = mPreeditPositions[static_cast<std::size_t>(i)];
            const std::int32_t seg_right = mPreeditPositions[static_cast<std::size_t>(i) + 1];
            // Segments run from left to right, so one that ends before the visible part is
            // skipped, while the first one past the right edge ends the loop.
            if (seg_right <= mScrollHPos)
            {
                continue;
            }
            const std::int32_t left =
                mTextLeftEdge + textWidth(mScrollHPos, std::max(seg_left, mScrollHPos) - mScrollHPos);
            if (left >= background.mRight)
            {
                break;
            }
            const std::int32_t right =
                std::min(background.mRight, mTextLeftEdge + textWidth(mScrollHPos, seg_right - mScrollHPos));
            // The list of standouts comes from the caller and may be shorter than the segments;
            // missing entries count as ordinary.
            const bool standout = static_cast<std::size_t>(i) < mPreeditStandouts.size() &&
                                  mPreeditStandouts[static_cast<std::size_t>(i)];
            const float brightness = standout ? uiSetting<float>("UIPreeditStandoutBrightness", 0.f)
                                              : uiSetting<float>("UIPreeditMarkerBrightness", 0.f);
            const std::int32_t gap = standout ? uiSetting<std::int32_t>("UIPreeditStandoutGap", 0)
                                              : uiSetting<std::int32_t>("UIPreeditMarkerGap", 0);
            const std::int32_t position = standout ? uiSetting<std::int32_t>("UIPreeditStandoutPosition", 0)
                                                   : uiSetting<std::int32_t>("UIPreeditMarkerPosition", 0);
            const std::int32_t thickness = standout ? uiSetting<std::int32_t>("UIPreeditStandoutThickness", 0)
                                                    : uiSetting<std::int32_t>("UIPreeditMarkerThickness", 0);
            const QDColor4& bg = mPreeditBgColor.get();
            // Mixes text and composition colour: a brightness of 0.25 takes a quarter of the text
            // colour and three quarters of the other.
            QDColor4 marker(text_color.mV[0] * brightness + bg.mV[0] * (1.f - brightness),
                            text_color.mV[1] * brightness + bg.mV[1] * (1.f - brightness),
                            text_color.mV[2] * brightness + bg.mV[2] * (1.f - brightness), alpha);
            gl_rect_2d(left + gap, background.mBottom + position, right - gap - 1,
                       background.mBottom + position - thickness, marker, true);
        }
    }

    std::int32_t rendered_chars = 0;
    if (mGLFont)
    {
        float x = static_cast<float>(mTextLeftEdge);
        // Each call continues where the one before ended, by moving x and adding to
        // rendered_chars. The count later tells how much of the text is visible.
        auto renderPiece = [&](std::int32_t first, std::int32_t count, const QDColor4& color)
        {
            float right_x = x;
            const std::int32_t max_pixels = mTextRightEdge - static_cast<std::int32_t>(std::lround(x));
            const std::int32_t drawn = mGLFont->render(wtext, first, x, text_bottom, color, QDFontGL::LEFT,
                                                       QDFontGL::BOTTOM, QDFontGL::NORMAL, QDFontGL::SHADOW_NONE,
                                                       count, max_pixels, &right_x);
            rendered_chars += drawn;
            x = right_x;
        };
        const bool show_selection = hasFocus() && hasSelection();
        if (!show_selection)
        {
            renderPiece(mScrollHPos, INT32_MAX, text_color);
        }
        else
        {
            // Draws up to three pieces. With no scrolling, eight characters and a selection from 2
            // to 5, these are 0 to 2, 2 to 5 on the bar in inverted colour, and 5 to 8.
            const std::int32_t left = std::min(mSelectionStart, mSelectionEnd);
            const std::int32_t right = std::max(mSelectionStart, mSelectionEnd);
            if (mScrollHPos < left)
            {
                renderPiece(mScrollHPos, left - mScrollHPos, text_color);
            }
            // The selection may begin left of the visible part; its drawing then starts at the
            // scroll position.
            const std::int32_t start = std::max(left, mScrollHPos);
            if (mScrollHPos + rendered_chars < text_length && x < static_cast<float>(mTextRightEdge) && start < right)
            {
                const std::int32_t round_x = static_cast<std::int32_t>(std::lround(x));
                const std::int32_t width = std::min(textWidth(start, right - start), mTextRightEdge - round_x);
                gl_rect_2d(round_x, bar_top, round_x + width, bar_bottom, withAlpha(mHighlightColor.get(), alpha), true);
                renderPiece(start, right - start, inverted(text_color));
            }
            const std::int32_t next = mScrollHPos + rendered_chars;
            if (next < text_length && x < static_cast<float>(mTextRightEdge))
            {
                renderPiece(next, INT32_MAX, text_color);
            }
        }
    }

    mBorder->setVisible(false);

    if (getSpellCheck())
    {
        // Has to follow the rendering, since it needs the number of characters that were drawn.
        drawSpellCheck(rendered_chars, text_bottom);
    }

    if (hasFocus())
    {
        if (!mReadOnly && gFocusMgr.getAppHasFocus())
        {
            const float elapsed = mKeystrokeTimer.getElapsedTimeF32();
            // The cursor is solid for a second after the last input and then changes every half
            // second: at 1.2 seconds 2.4 is cut to 2 and it is hidden, at 1.6 seconds 3.2 is cut
            // to 3 and it shows.
            if (elapsed < 1.0f || (static_cast<std::int32_t>(elapsed * 2.f) & 1))
            {
                const std::int32_t thickness = uiSetting<std::int32_t>("UILineEditorCursorThickness", 0);
                const std::int32_t cursor_left =
                    mTextLeftEdge + textWidth(mScrollHPos, mCursorPos - mScrollHPos) - thickness / 2;
                std::int32_t cursor_right = cursor_left + thickness;
                const bool block = !insertMode() && !hasSelection();
                if (block && mGLFont)
                {
                    const std::int32_t space_width = mGLFont->getWidth(std::string(" "));
                    const std::int32_t char_width =
                        mCursorPos < text_length ? textWidth(mCursorPos, 1) + 1 : 1;
                    // The block is at least as wide as a space, so it stays visible at the end of
                    // the text and on narrow letters.
                    cursor_right = cursor_left + std::max(space_width, char_width);
                }
                gl_rect_2d(cursor_left, bar_top, cursor_right, bar_bottom, text_color, true);
                if (block && mGLFont && mCursorPos < text_length)
                {
                    // The block has covered the character, so it is drawn again on top in the
                    // inverted colour.
                    mGLFont->render(wtext, mCursorPos, static_cast<float>(cursor_left + thickness / 2), text_bottom,
                                    inverted(text_color), QDFontGL::LEFT, QDFontGL::BOTTOM, QDFontGL::NORMAL,
                                    QDFontGL::SHADOW_NONE, 1);
                }
                if (QDWindow* window = uiWindow())
                {
                    const QDRectBase<int> screen = calcScreenRect();
                    const QDVector2& scale = QDUI::getScaleFactor();
                    const float ime_x =
                        static_cast<float>(screen.mLeft + mTextLeftEdge + textWidth(mScrollHPos, mCursorPos - mScrollHPos));
                    const float ime_y = static_cast<float>(screen.mTop - vertical_pad);
                    // Tells the window where the input method should appear, with UI units scaled
                    // to window pixels.
                    window->setLanguageTextInput(QDCoordGL(static_cast<std::int32_t>(ime_x * scale.mV[0]),
                                                           static_cast<std::int32_t>(ime_y * scale.mV[1])));
                }
            }
        }
        // With focus the label shows just in a read-only field; a writable one makes room for
        // typing.
        if (text_length == 0 && mReadOnly && mGLFont)
        {
            mGLFont->render(mLabel.getWString(), 0, static_cast<float>(mTextLeftEdge), text_bottom, label_color,
                            QDFontGL::LEFT, QDFontGL::BOTTOM, QDFontGL::NORMAL, QDFontGL::SHADOW_NONE, INT32_MAX,
                            mTextRightEdge - mTextLeftEdge);
        }
        mBorder->setKeyboardFocusHighlight(true);
        QDView::draw();
        mBorder->setKeyboardFocusHighlight(false);
    }
    else
    {
        if (text_length == 0 && mGLFont)
        {
            mGLFont->render(mLabel.getWString(), 0, static_cast<float>(mTextLeftEdge), text_bottom, label_color,
                            QDFontGL::LEFT, QDFontGL::BOTTOM, QDFontGL::NORMAL, QDFontGL::SHADOW_NONE, INT32_MAX,
                            mTextRightEdge - mTextLeftEdge);
        }
        QDView::draw();
    }

    if (mDrawAsterixes)
    {
        // Puts the real text back after the last use of the bullets.
        mText.assign(saved_text);
    }
}

// Finds misspelled words in the visible text and underlines them. The words are looked up again
// just when the visible range has changed or onKeystroke has marked it stale; the underlines are
// placed on each call, since scrolling moves them.
void QDLineEditor::drawSpellCheck(std::int32_t rendered_chars, float text_bottom)
{
    const QDWString& wtext = getWText();
    const std::int32_t length = static_cast<std::int32_t>(wtext.size());
    if (length <= 2)
    {
        return;
    }
    // Widened to whole words on both sides, so a word cut by the edge of the field is not checked
    // as a fragment.
    const std::int32_t start = prevWordPos(mScrollHPos);
    const std::int32_t end = nextWordPos(mScrollHPos + rendered_chars);
    if (start != mSpellCheckStart || end != mSpellCheckEnd)
    {
        const QDWString visible = wtext.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
        const std::int32_t visible_length = static_cast<std::int32_t>(visible.size());
        auto isAlpha = [](qdwchar c) { return c < 0x80 ? std::isalpha(static_cast<int>(c)) != 0 : std::iswalpha(static_cast<wint_t>(c)) != 0; };
        auto isAlnum = [](qdwchar c) { return c < 0x80 ? std::isalnum(static_cast<int>(c)) != 0 : std::iswalnum(static_cast<wint_t>(c)) != 0; };
        std::int32_t word_start = 0;
        while (word_start < visible_length && !isAlpha(visible[static_cast<std::size_t>(word_start)]))
        {
            ++word_start;
        }
        mMisspellRanges.clear();
        QDSpellChecker* checker = QDSpellChecker::getInstance();
        while (word_start < visible_length)
        {
            std::int32_t word_end = word_start + 1;
            while (word_end < visible_length)
            {
                const qdwchar c = visible[static_cast<std::size_t>(word_end)];
                if (isWordChar(c))
                {
                    ++word_end;
                }
                else if (c == L'\'' && word_end + 1 < visible_length && isAlnum(visible[static_cast<std::size_t>(word_end - 1)]) &&
                         isAlnum(visible[static_cast<std::size_t>(word_end + 1)]))
                {
                    ++word_end;
                }
                else
                {
                    break;
                }
            }
            const std::string word = wstring_to_utf8str(
                visible.substr(static_cast<std::size_t>(word_start), static_cast<std::size_t>(word_end - word_start)));
            // The size is in UTF-8 bytes, so a short word such as "of" is not looked up.
            if (word.size() >= 3 && !checker->checkSpelling(word))
            {
                // Stored as indexes into the whole text, hence the added start; isMisspelledWord
                // and replaceWithSuggestion depend on that.
                mMisspellRanges.emplace_back(static_cast<std::uint32_t>(start + word_start),
                                             static_cast<std::uint32_t>(start + word_end));
            }
            // The character at word_end has just ended the word, so the search for the next one
            // begins behind it.
            word_start = word_end + 1;
            while (word_start < visible_length && !isWordChar(visible[static_cast<std::size_t>(word_start)]))
            {
                ++word_start;
            }
        }
        mSpellCheckStart = start;
        mSpellCheckEnd = end;
    }

    const std::int32_t width = getRect().getWidth();
    for (const auto& range : mMisspellRanges)
    {
        const std::int32_t s = static_cast<std::int32_t>(range.first);
        const std::int32_t e = static_cast<std::int32_t>(range.second);
        if (s > end || e < start)
        {
            continue;
        }
        // The word at the cursor is left alone until the delay after the last edit has run out.
        if (!mSpellCheckTimer.hasExpired() && mCursorPos >= s && mCursorPos <= e)
        {
            continue;
        }
        // A word that begins left of the visible part gets a width of 0 from textWidth, so its
        // line starts at the text edge.
        const std::int32_t misspell_left = mTextLeftEdge + textWidth(mScrollHPos, s - mScrollHPos);
        if (misspell_left > width)
        {
            continue;
        }
        const std::int32_t misspell_right = std::min(width, mTextLeftEdge + textWidth(mScrollHPos, e - mScrollHPos));
        const QDColor4 squiggle(1.f, 0.f, 0.f, 200.f / 255.f);
        const std::int32_t y = static_cast<std::int32_t>(text_bottom + (mGLFont ? mGLFont->getDescenderHeight() : 0.f));
        // Draws a zigzag of two short strokes for every 4 pixels. The second stroke is left out
        // when it would pass the end of the word.
        for (std::int32_t x = misspell_left; x + 1 < misspell_right; x += 4)
        {
            gl_line_2d(x, y, x + 2, y - 2, squiggle);
            if (x + 3 < misspell_right)
            {
                gl_line_2d(x + 2, y - 3, x + 4, y - 1, squiggle);
            }
        }
    }
}
