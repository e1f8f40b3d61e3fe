/*
 * Turns keys, mouse, clipboard and input-method events into cursor moves, selections and commands
 * on an undo stack. User edits go through execute(), which runs a command, drops the undone ones
 * and rolls back when the validation callback refuses the result. The front of the stack is the
 * newest command, and mLastCmd marks the newest one still applied. Composition text bypasses the
 * stack through the NoUndo calls until resetPreedit() takes it out. A selection is the pair
 * mSelectionStart and mSelectionEnd, which may come in either order.
 */
#include "qdtexteditor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwctype>

#include "qdclipboard.h"
#include "qdcontextmenu.h"
#include "qdcontrol.h"
#include "qdfocusmgr.h"
#include "qdmenuholdergl.h"
#include "qdrender2dutils.h"
#include "qdscrollcontainer.h"
#include "qdspellcheck.h"
#include "qdui.h"
#include "qduictrlfactory.h"
#include "qduicursor.h"
#include "qdurlregistry.h"
#include "qdviewborder.h"
#include "qdwindow.h"

namespace
{
QDChildRegistry<QDDefaultChildRegistry>::Register<QDTextEditor> sRegisterTextEditor("simple_text_editor");

void playUISound(const char* name)
{
    if (QDUI::instanceExists())
    {
        make_ui_sound(name);
    }
}

void badKeystroke()
{
    playUISound("UISndBadKeystroke");
}

QDWindow* uiWindow()
{
    return QDUI::instanceExists() ? QDUI::getInstance()->getWindow() : nullptr;
}

bool overwriteMode()
{
    return gKeyboard && gKeyboard->getInsertMode() != 0;
}

bool isWordChar(qdwchar c)
{
    return c == L'_' || std::iswalnum(wint_t(c));
}

// Keeps the length unchanged, since selectNext() uses positions found in the lowered copy as
// positions in the real text.
QDWString lowered(QDWString text)
{
    for (qdwchar& c : text)
    {
        c = qdwchar(std::towlower(wint_t(c)));
    }
    return text;
}
} // namespace

// Commands.

QDTextEditor::TextCmd::TextCmd(std::int32_t pos, bool group_with_next, QDTextSegmentPtr segment)
    : mPos(pos), mGroupWithNext(group_with_next)
{
    // A null segment is left out instead of stored, because TextCmdAddChar::canExtend() reads an
    // empty mSegments as plain typed text.
    if (segment.notNull())
    {
        mSegments.push_back(segment);
    }
}

// Inserts a string at a fixed position and keeps it, so that undo can remove that many characters
// and redo can put them back.
class QDTextEditor::TextCmdInsert : public QDTextEditor::TextCmd
{
public:
    TextCmdInsert(std::int32_t pos, bool group_with_next, const QDWString& ws, QDTextSegmentPtr segment)
        : TextCmd(pos, group_with_next, segment), mWString(ws)
    {
    }

    bool execute(QDTextBase* editor, std::int32_t* delta) override
    {
        *delta = editor->insertStringNoUndo(mPos, mWString, &mSegments);
        // If the editor reports fewer characters inserted than offered, the rest is cut off here,
        // or undo() would remove text that was never part of this command. With 3 of 5 accepted,
        // the first 3 stay.
        mWString = mWString.substr(0, std::size_t(std::clamp(*delta, 0, std::int32_t(mWString.size()))));
        return *delta != 0;
    }
    std::int32_t undo(QDTextBase* editor) override
    {
        editor->removeStringNoUndo(mPos, std::int32_t(mWString.length()));
        return mPos;
    }
    std::int32_t redo(QDTextBase* editor) override
    {
        editor->insertStringNoUndo(mPos, mWString, &mSegments);
        return mPos + std::int32_t(mWString.length());
    }

protected:
    QDWString mWString;
};

// Holds a typed character and can grow by more, so a run of typing is one undo step instead of one
// per key.
class QDTextEditor::TextCmdAddChar : public QDTextEditor::TextCmdInsert
{
public:
    TextCmdAddChar(std::int32_t pos, bool group_with_next, qdwchar wc, QDTextSegmentPtr segment)
        : TextCmdInsert(pos, group_with_next, QDWString(1, wc), segment)
    {
    }

    // Only a character typed directly behind the command's text may join it: a command at position
    // 3 holding "ab" can grow at position 5 and nowhere else.
    bool canExtend(std::int32_t pos) const override
    {
        return mSegments.empty() && !mBlockExtensions && pos == mPos + std::int32_t(mWString.length());
    }
    void blockExtensions() override { mBlockExtensions = true; }
    // Stands in for execute() when a character joins the command, so canExtend() must have been
    // true. The string grows only by what was really inserted, which keeps undo() exact.
    bool extendAndExecute(QDTextBase* editor, std::int32_t pos, qdwchar wc, std::int32_t* delta) override
    {
        *delta = editor->insertStringNoUndo(pos, QDWString(1, wc), &mSegments);
        if (*delta > 0)
        {
            mWString += wc;
        }
        return *delta != 0;
    }

private:
    bool mBlockExtensions = false;
};

class QDTextEditor::TextCmdRemove : public QDTextEditor::TextCmd
{
public:
    TextCmdRemove(std::int32_t pos, bool group_with_next, std::int32_t len, const segment_vec_t& segments)
        : TextCmd(pos, group_with_next), mLen(len)
    {
        mSegments = segments;
    }

    bool execute(QDTextBase* editor, std::int32_t* delta) override
    {
        const QDWString& text = editor->getWText();
        // The text is copied before the removal, because undo() needs it. The clamps keep substr()
        // from throwing on a start past the end.
        const std::size_t from = std::min<std::size_t>(std::size_t(std::max(mPos, 0)), text.length());
        mWString = text.substr(from, std::size_t(std::max(mLen, 0)));
        *delta = editor->removeStringNoUndo(mPos, mLen);
        return *delta != 0;
    }
    std::int32_t undo(QDTextBase* editor) override
    {
        editor->insertStringNoUndo(mPos, mWString, &mSegments);
        return mPos + std::int32_t(mWString.length());
    }
    std::int32_t redo(QDTextBase* editor) override
    {
        editor->removeStringNoUndo(mPos, mLen);
        return mPos;
    }

private:
    QDWString mWString;
    std::int32_t mLen;
};

// Construction.

QDTextEditor::Params::Params()
{
    addSynonym(prevalidate_callback, "text_type");
}

QDTextEditor::QDTextEditor(const Params& p)
    : QDTextBase(p), mDefaultColor(p.default_color()), mAutoIndent(p.auto_indent()),
      mIgnoreTab(p.ignore_tab()), mCommitOnFocusLost(p.commit_on_focus_lost()),
      mAllowEmbeddedItems(p.embedded_items()), mShowContextMenu(p.show_context_menu()),
      mEnableTooltipPaste(p.enable_tooltip_paste())
{
    if (p.prevalidate_callback.isProvided() && p.prevalidate_callback())
    {
        mPrevalidateFunc = p.prevalidate_callback();
    }
    mSourceID.generate();

    QDViewBorder::Params border_params;
    border_params.name = "text ed border";
    border_params.rect = getLocalRect();
    border_params.bevel_style = QDViewBorder::BEVEL_IN;
    border_params.border_thickness = 1;
    border_params.visible = p.border_visible();
    border_params.mouse_opaque = false;
    border_params.follows.flags = FOLLOWS_ALL;
    mBorder = new QDViewBorder(border_params);
    addChild(mBorder);

    setText(p.default_text(), QDStyle::Params());
    mParseOnTheFly = true;
}

// Commands are owned through raw pointers and deleted here. The context menu lives in the shared
// menu container, not under this view, so it has to be told to die.
QDTextEditor::~QDTextEditor()
{
    gFocusMgr.releaseFocusIfNeeded(this);
    for (TextCmd* cmd : mUndoStack)
    {
        delete cmd;
    }
    mUndoStack.clear();
    if (QDView* menu = mContextMenuHandle.get())
    {
        menu->die();
    }
    mContextMenuHandle = QDHandle<QDView>();
}

// Turns the view's own flag back on after the base class has run. Here disabled means read-only,
// which setEnabled() keeps in mReadOnly, while typing and deleting refuse to work when
// getEnabled() is false.
void QDTextEditor::initFromParams(const Params& p)
{
    QDTextBase::initFromParams(p);
    QDView::setEnabled(true);
    if (p.commit_on_focus_lost.isProvided())
    {
        mCommitOnFocusLost = p.commit_on_focus_lost();
    }
    updateAllowingLanguageInput();
}

void QDTextEditor::setEnabled(bool enabled)
{
    const bool read_only = !enabled;
    if (read_only != mReadOnly)
    {
        mReadOnly = read_only;
        QDTextBase::updateSegments();
        updateAllowingLanguageInput();
    }
}

// Language input needs both focus and a writable editor, so this is called when either of them
// changes.
void QDTextEditor::updateAllowingLanguageInput()
{
    if (QDWindow* window = uiWindow())
    {
        window->allowLanguageTextInput(this, hasFocus() && !mReadOnly);
    }
}

void QDTextEditor::clear()
{
    getTextViewModel()->setDisplay(QDWString());
    clearSegments();
}

// Does nothing if the validation callback refuses the text. Otherwise the undo stack is emptied
// first, because its commands hold positions in the old text.
void QDTextEditor::setText(const std::string& utf8str, const QDStyle::Params& input_params)
{
    if (mPrevalidateFunc && !mPrevalidateFunc(utf8str_to_wstring(utf8str)))
    {
        return;
    }
    blockUndo();
    deselect();
    mParseOnTheFly = false;
    QDTextBase::setText(utf8str, input_params);
    mParseOnTheFly = true;
    resetDirty();
}

boost::signals2::connection QDTextEditor::setKeystrokeCallback(const keystroke_signal_t::slot_type& callback)
{
    return mKeystrokeSignal.connect(callback);
}

// Forgets the spell-checked range and restarts the timer, which can therefore run out only when
// typing pauses.
void QDTextEditor::onKeystroke()
{
    mKeystrokeSignal(this);
    mSpellCheckStart = -1;
    mSpellCheckEnd = -1;
    mSpellCheckTimer.resetWithExpiry(0.5f);
}

void QDTextEditor::onSpellCheckPerformed()
{
    if (isPristine())
    {
        mBaseDocIsPristine = false;
    }
}

// Undo.

std::int32_t QDTextEditor::execute(TextCmd* cmd)
{
    // Takes ownership of cmd. A command that changes nothing is deleted at once and leaves both
    // the undo stack and the redo history alone.
    std::int32_t delta = 0;
    if (!cmd->execute(this, &delta))
    {
        delete cmd;
        return delta;
    }
    // A new command drops everything that was undone.
    discardRedoHistory();
    mUndoStack.push_front(cmd);
    mLastCmd = cmd;

    if (mPrevalidateFunc && !mPrevalidateFunc(getWText()))
    {
        // The refused text is already in the editor, so undo() takes it out. An older command
        // grouped with this one, such as the deletion of a selection being typed over, is reverted
        // too, so the selected text returns.
        undo();
        // undo() only moves mLastCmd, so the command is still on the stack and has to leave it
        // before it is deleted.
        if (!mUndoStack.empty() && mUndoStack.front() == cmd)
        {
            mUndoStack.pop_front();
        }
        if (mLastCmd == cmd)
        {
            mLastCmd = nullptr;
        }
        delete cmd;
        return 0;
    }
    return delta;
}

// Deletes the commands in front of mLastCmd, which are the undone ones. With a null mLastCmd,
// find() returns the end and the whole stack goes, as everything had been undone.
void QDTextEditor::discardRedoHistory()
{
    auto last = std::find(mUndoStack.begin(), mUndoStack.end(), mLastCmd);
    for (auto it = mUndoStack.begin(); it != last; ++it)
    {
        if (*it == mPristineCmd)
        {
            // The saved state cannot be reached any more, and the pointer would dangle.
            mPristineCmd = nullptr;
        }
        delete *it;
    }
    mUndoStack.erase(mUndoStack.begin(), last);
}

bool QDTextEditor::canUndo() const
{
    return !mReadOnly && mLastCmd != nullptr;
}

// Reverts mLastCmd and goes on to older commands while they are grouped with their successor.
// Typing over a selection leaves a grouped deletion below the insertion, so one call reverts both.
// A null mLastCmd then means that nothing applied is left.
void QDTextEditor::undo()
{
    if (!canUndo())
    {
        return;
    }
    deselect();
    std::int32_t pos = 0;
    do
    {
        pos = mLastCmd->undo(this);
        auto it = std::find(mUndoStack.begin(), mUndoStack.end(), mLastCmd);
        if (it != mUndoStack.end())
        {
            ++it;
        }
        mLastCmd = it == mUndoStack.end() ? nullptr : *it;
    } while (mLastCmd && mLastCmd->groupWithNext());
    setCursorPos(pos);
    onKeystroke();
}

bool QDTextEditor::canRedo() const
{
    // The front is the newest command. A null mLastCmd on a filled stack also allows a redo, since
    // everything has been undone.
    return !mReadOnly && !mUndoStack.empty() && mLastCmd != mUndoStack.front();
}

void QDTextEditor::redo()
{
    if (!canRedo())
    {
        return;
    }
    deselect();
    std::int32_t pos = 0;
    do
    {
        if (!mLastCmd)
        {
            // With everything undone, the oldest command, at the back, comes first.
            mLastCmd = mUndoStack.back();
        }
        else
        {
            auto it = std::find(mUndoStack.begin(), mUndoStack.end(), mLastCmd);
            mLastCmd = (it == mUndoStack.begin() || it == mUndoStack.end()) ? nullptr : *std::prev(it);
        }
        if (mLastCmd)
        {
            pos = mLastCmd->redo(this);
        }
    } while (mLastCmd && mLastCmd->groupWithNext() && mLastCmd != mUndoStack.front());
    setCursorPos(pos);
    onKeystroke();
}

// Drops the history together with both pointers into it. Needed when the text changes in a way
// that the recorded positions do not know about.
void QDTextEditor::blockUndo()
{
    mBaseDocIsPristine = false;
    mLastCmd = nullptr;
    mPristineCmd = nullptr;
    for (TextCmd* cmd : mUndoStack)
    {
        delete cmd;
    }
    mUndoStack.clear();
}

// The saved state is remembered as the command that was last applied then. Without one, only the
// text before any command can be it, and mBaseDocIsPristine tells whether it is.
bool QDTextEditor::isPristine() const
{
    if (mPristineCmd)
    {
        return mPristineCmd == mLastCmd;
    }
    return !mLastCmd && mBaseDocIsPristine;
}

void QDTextEditor::makePristine()
{
    mPristineCmd = mLastCmd;
    mBaseDocIsPristine = mLastCmd == nullptr;
    if (mLastCmd)
    {
        // If this command could still grow, the next typed character would join it, mLastCmd would
        // still equal mPristineCmd and the change would go unnoticed.
        mLastCmd->blockExtensions();
    }
}

bool QDTextEditor::isDirty() const
{
    if (mReadOnly)
    {
        return false;
    }
    if (mPristineCmd)
    {
        return mPristineCmd != mLastCmd;
    }
    return mLastCmd != nullptr;
}

// Searches backwards first, then forwards, with i as the net number of steps from the start. With
// 3 steps to undo and 2 undone earlier, i runs to -3 and then up to 2. If no saved state turns up,
// undoing those 2 restores the original place.
bool QDTextEditor::tryToRevertToPristineState()
{
    if (!isPristine())
    {
        deselect();
        std::int32_t i = 0;
        while (!isPristine() && canUndo())
        {
            undo();
            --i;
        }
        while (!isPristine() && canRedo())
        {
            redo();
            ++i;
        }
        if (!isPristine())
        {
            while (i > 0)
            {
                undo();
                --i;
            }
        }
    }
    return isPristine();
}

// Editing primitives.

std::int32_t QDTextEditor::insert(std::int32_t pos, const QDWString& wstr, bool group_with_next_op,
                                  QDTextSegmentPtr segment)
{
    return execute(new TextCmdInsert(pos, group_with_next_op, wstr, segment));
}

// The end is exclusive, hence end - 1 in the second lookup. Without include_partial a segment must
// lie wholly inside: for the range 4 to 10, one from 4 to 8 is taken and one from 8 to 12 is not.
void QDTextEditor::getSegmentsInRange(segment_vec_t& segments, std::int32_t start, std::int32_t end,
                                      bool include_partial) const
{
    auto first = getSegIterContaining(start);
    auto last = getSegIterContaining(end - 1);
    if (last != mSegments.end())
    {
        ++last;
    }
    for (auto it = first; it != last && it != mSegments.end(); ++it)
    {
        const QDTextSegmentPtr& seg = *it;
        if (include_partial || (seg->getStart() >= start && seg->getEnd() <= end))
        {
            segments.push_back(seg);
        }
    }
}

void QDTextEditor::getSelectedSegments(segment_vec_t& segments) const
{
    if (hasSelection())
    {
        getSegmentsInRange(segments, std::min(mSelectionStart, mSelectionEnd),
                           std::max(mSelectionStart, mSelectionEnd), true);
    }
    else
    {
        getSegmentsInRange(segments, mCursorPos, mCursorPos, true);
    }
}

// The ordered set is searched by segment, so a temporary empty one at the cursor serves as the
// key.
QDTextSegmentPtr QDTextEditor::getPreviousSegment() const
{
    QDPointer<QDIndexSegment> probe(new QDIndexSegment());
    probe->setStart(mCursorPos);
    probe->setEnd(mCursorPos);
    auto it = mSegments.lower_bound(QDTextSegmentPtr(probe.get()));
    return it == mSegments.end() ? QDTextSegmentPtr() : *it;
}

// getEditableIndex() decides how far the removal may reach, and nothing happens if that lies
// before pos. Segments wholly inside the range go into the command for undo(). The result is the
// change in length.
std::int32_t QDTextEditor::remove(std::int32_t pos, std::int32_t length, bool group_with_next_op)
{
    const std::int32_t end = getEditableIndex(pos + length, true);
    segment_vec_t segments;
    getSegmentsInRange(segments, pos, pos + length, false);
    if (end >= pos)
    {
        return execute(new TextCmdRemove(pos, group_with_next_op, end - pos, segments));
    }
    return 0;
}

// Leaves the cursor to the caller, who moves it by the result: 0 when the byte limit or the
// validation callback refuses. With a limit of 255 bytes, a text of 62 characters passes
// unmeasured, as 63 times 4 is 252, and from 63 characters on the real size counts.
std::int32_t QDTextEditor::addChar(std::int32_t pos, qdwchar wc)
{
    // Four bytes per character at most: the exact size is needed only near the limit.
    if (std::int64_t(getLength() + 1) * 4 > std::int64_t(mMaxTextByteLength) &&
        wstring_utf8_length(getWText()) + wchar_utf8_length(wc) > mMaxTextByteLength)
    {
        badKeystroke();
        return 0;
    }
    if (mLastCmd && mLastCmd->canExtend(pos))
    {
        // A copy is checked beforehand, because an extended command cannot be rolled back alone:
        // undo() would take out the whole run of typing.
        if (mPrevalidateFunc)
        {
            QDWString test_string = getWText();
            test_string.insert(std::size_t(std::clamp(pos, 0, getLength())), 1, wc);
            if (!mPrevalidateFunc(test_string))
            {
                return 0;
            }
        }
        // The extended command changes what later commands were recorded
        // against, so the commands undone before it can no longer be redone.
        discardRedoHistory();
        std::int32_t delta = 0;
        mLastCmd->extendAndExecute(this, pos, wc, &delta);
        return delta;
    }
    return execute(new TextCmdAddChar(pos, false, wc, QDTextSegmentPtr()));
}

// A selection is deleted as a group with what follows, so one undo brings it back, while overwrite
// mode removes the next character as a step of its own. False means that nothing may be typed.
bool QDTextEditor::makeRoomToType()
{
    if (!getEnabled())
    {
        return false;
    }
    if (hasSelection())
    {
        deleteSelection(true);
    }
    else if (overwriteMode())
    {
        remove(mCursorPos, 1, false);
    }
    return true;
}

void QDTextEditor::addChar(qdwchar wc)
{
    if (!makeRoomToType())
    {
        return;
    }
    setCursorPos(mCursorPos + addChar(mCursorPos, wc));

    if (!mReadOnly && mAutoreplaceCallback)
    {
        std::int32_t replace_start = 0;
        std::int32_t replace_length = 0;
        QDWString replacement;
        std::int32_t new_cursor_pos = mCursorPos;
        mAutoreplaceCallback(replace_start, replace_length, replacement, new_cursor_pos, getWText());
        if (replace_length > 0 || !replacement.empty())
        {
            // Grouped with the insertion below, so the replacement is one undo step.
            remove(replace_start, replace_length, true);
            insert(replace_start, replacement, false);
            setCursorPos(new_cursor_pos);
        }
    }
}

// A line break brings its own segment, so it cannot use the two-argument addChar(), which passes
// none.
void QDTextEditor::addLineBreakChar(bool group_together)
{
    if (!makeRoomToType())
    {
        return;
    }
    QDStyleConstSP style(new QDStyle(QDStyle::Params()));
    QDTextSegmentPtr segment(new QDLineBreakTextSegment(style, mCursorPos));
    setCursorPos(mCursorPos + execute(new TextCmdAddChar(mCursorPos, group_together, L'\n', segment)));
}

// Position and length are read before the removal, and the cursor ends up at the left edge
// whichever way the selection was made.
void QDTextEditor::deleteSelection(bool group_with_next_op)
{
    if (getEnabled() && hasSelection())
    {
        const std::int32_t pos = std::min(mSelectionStart, mSelectionEnd);
        const std::int32_t length = std::abs(mSelectionStart - mSelectionEnd);
        remove(pos, length, group_with_next_op);
        deselect();
        setCursorPos(pos);
    }
}

void QDTextEditor::insertText(const std::string& new_text)
{
    insertText(utf8str_to_wstring(new_text));
}

// Works on a read-only editor too. Both flags have to be lifted for that: getEnabled() guards
// deleteSelection(), and the undo() with which execute() rolls back a refused edit does nothing
// while mReadOnly is set.
void QDTextEditor::insertText(const QDWString& new_text)
{
    const bool enabled = getEnabled();
    const bool read_only = mReadOnly;
    mReadOnly = false;
    QDView::setEnabled(true);
    deleteSelection(true);
    setCursorPos(mCursorPos + insert(mCursorPos, new_text, false));
    mReadOnly = read_only;
    QDView::setEnabled(enabled);
}

// Adds an embedded view at the end, where text stands for it in the string: 5 characters added to
// 100 give a segment from 100 to 105. Selection and cursor are saved first because both change
// during the insertion.
void QDTextEditor::appendWidget(const QDInlineViewSegment::Params& params, const std::string& text,
                                bool allow_undo)
{
    const std::int32_t selection_start = mSelectionStart;
    const std::int32_t selection_end = mSelectionEnd;
    const bool was_selecting = mIsSelecting;
    const std::int32_t cursor_pos = mCursorPos;
    const std::int32_t old_length = getLength();

    deselect();
    setCursorPos(old_length);
    const QDWString widget_wide_text = utf8str_to_wstring(text);
    QDTextSegmentPtr segment(
        new QDInlineViewSegment(params, old_length, old_length + std::int32_t(widget_wide_text.length())));
    insert(getLength(), widget_wide_text, false, segment);

    if (selection_start != selection_end)
    {
        mSelectionStart = selection_start;
        mSelectionEnd = selection_end;
        mIsSelecting = was_selecting;
        setCursorPos(cursor_pos);
    }
    else if (cursor_pos == old_length)
    {
        setCursorPos(getLength());
    }
    else
    {
        setCursorPos(cursor_pos);
    }
    // blockUndo() drops the whole history, not just this insertion.
    if (!allow_undo)
    {
        blockUndo();
    }
}

// Selection and search.

void QDTextEditor::selectAll()
{
    // Selects backwards, from the end to 0, so the cursor lands at the top of the text.
    mSelectionStart = getLength();
    mSelectionEnd = 0;
    setCursorPos(mSelectionEnd);
    updatePrimary();
}

void QDTextEditor::selectByCursorPosition(std::int32_t prev_cursor_pos, std::int32_t next_cursor_pos)
{
    setCursorPos(prev_cursor_pos);
    startSelection();
    setCursorPos(next_cursor_pos);
    endSelection();
}

void QDTextEditor::setCursorAndScrollToEnd()
{
    deselect();
    endOfDoc();
}

void QDTextEditor::getCurrentLineAndColumn(std::int32_t* line, std::int32_t* col, bool include_wordwrap) const
{
    *line = getLineNumFromDocIndex(mCursorPos, include_wordwrap);
    *col = getLineOffsetFromDocIndex(mCursorPos, include_wordwrap);
}

// Selects the next match from the cursor on, its start in mSelectionEnd and its end in
// mSelectionStart. The cursor stays at the start of the match, where the next call expects it. An
// empty search string changes nothing, and a failed search clears the selection.
void QDTextEditor::selectNext(const std::string& search_text_in, bool case_insensitive, bool wrap)
{
    if (search_text_in.empty())
    {
        return;
    }
    QDWString text = getWText();
    QDWString search_text = utf8str_to_wstring(search_text_in);
    if (case_insensitive)
    {
        text = lowered(text);
        search_text = lowered(search_text);
    }
    // The current selection counts only while it lies inside the text.
    const bool selection_inside = mIsSelecting && 0 <= mSelectionEnd && mSelectionEnd <= mSelectionStart &&
                                  mSelectionStart <= std::int32_t(text.length());
    if (selection_inside && text.compare(std::size_t(mSelectionEnd),
                                         std::size_t(mSelectionStart - mSelectionEnd), search_text) == 0)
    {
        // Without this step the search would find the same match again. With "ab" selected at 4,
        // it goes on from 6.
        setCursorPos(mCursorPos + std::int32_t(search_text.length()));
    }
    std::size_t loc = std::size_t(mCursorPos) <= text.length()
                          ? text.find(search_text, std::size_t(mCursorPos))
                          : QDWString::npos;
    if (loc == QDWString::npos && wrap)
    {
        loc = text.find(search_text);
    }
    if (loc == QDWString::npos)
    {
        mIsSelecting = false;
        mSelectionEnd = 0;
        mSelectionStart = 0;
        return;
    }
    setCursorPos(std::int32_t(loc));
    mIsSelecting = true;
    mSelectionEnd = mCursorPos;
    mSelectionStart = std::min(getLength(), mCursorPos + std::int32_t(search_text.length()));
}

// Replaces only a selection that equals the search text, then selects the next match. On a fresh
// search the first call therefore just finds a match and returns false.
bool QDTextEditor::replaceText(const std::string& search_text_in, const std::string& replace_text,
                               bool case_insensitive, bool wrap)
{
    if (search_text_in.empty())
    {
        return false;
    }
    bool replaced = false;
    if (mIsSelecting && 0 <= mSelectionEnd && mSelectionEnd <= mSelectionStart &&
        mSelectionStart <= getLength())
    {
        QDWString selected =
            getWText().substr(std::size_t(mSelectionEnd), std::size_t(mSelectionStart - mSelectionEnd));
        QDWString search_text = utf8str_to_wstring(search_text_in);
        if (case_insensitive)
        {
            selected = lowered(selected);
            search_text = lowered(search_text);
        }
        if (selected == search_text)
        {
            insertText(replace_text);
            replaced = true;
        }
    }
    selectNext(search_text_in, case_insensitive, wrap);
    return replaced;
}

// Searches without wrapping, as replacing "a" by "aa" would otherwise keep finding its own
// results.
void QDTextEditor::replaceTextAll(const std::string& search_text, const std::string& replace_text,
                                  bool case_insensitive)
{
    startOfDoc();
    selectNext(search_text, case_insensitive, false);
    // Each pass replaces one match and moves past it, so the loop ends.
    while (replaceText(search_text, replace_text, case_insensitive, false))
    {
    }
}

void QDTextEditor::updateLinkSegments()
{
    const QDWString& text = getWText();
    const auto segment_text = [&text](const QDTextSegmentPtr& segment)
    {
        const std::size_t start =
            std::min<std::size_t>(std::size_t(std::max(0, segment->getStart())), text.size());
        const std::size_t end =
            std::min<std::size_t>(std::size_t(std::max(0, segment->getEnd())), text.size());
        return end > start ? text.substr(start, end - start) : QDWString();
    };
    QDUrlRegistry& registry = *QDUrlRegistry::getInstance();
    for (auto it = mSegments.begin(); it != mSegments.end(); ++it)
    {
        const QDTextSegmentPtr& segment = *it;
        QDStyleConstSP style = segment->getStyle();
        if (style.isNull() || !style->isLink())
        {
            continue;
        }
        const QDWString label = segment_text(segment);
        const auto next = std::next(it);
        if (next != mSegments.end())
        {
            // Label and following segment can form one address, with the second part as its query.
            // Such a link is left alone, since the label by itself would lose the query.
            const std::string next_text = wstring_to_utf8str(segment_text(*next));
            QDUrlMatch match;
            if (!next_text.empty() &&
                registry.findUrl(wstring_to_utf8str(label) + next_text, match, QDUrlRegistryNullCallback) &&
                match.getQuery() == next_text)
            {
                continue;
            }
        }
        if (acceptsTextInput() && registry.hasUrl(label))
        {
            // The shared style is const, so a changed copy takes its place.
            QDStyle* restyled = new QDStyle(*style);
            restyled->setLinkHREF(utf8str_trim(wstring_to_utf8str(label)));
            segment->setStyle(QDStyleConstSP(restyled));
        }
    }
}

// Keys.

bool QDTextEditor::handleKeyHere(KEY key, MASK mask)
{
    // Line offsets and moves need the current layout.
    reflow();
    if (key == KEY_TAB && mIgnoreTab)
    {
        return false;
    }
    bool handled = false;
    if (mReadOnly)
    {
        // The scroll container gets the key first, so keys it handles scroll the read-only text.
        // Plain cursor moves and edits are not tried at all.
        QDScrollContainer* scroller = getScrollContainer();
        handled = (scroller && scroller->handleKeyHere(key, mask)) || handleSelectionKey(key, mask) ||
                  handleControlKey(key, mask);
    }
    else
    {
        // The order matters: shift with control and an arrow is taken as a word-wise selection and
        // never reaches handleControlKey().
        handled = handleNavigationKey(key, mask) || handleSelectionKey(key, mask) ||
                  handleControlKey(key, mask) || handleSpecialKey(key, mask);
    }
    if (handled)
    {
        resetCursorBlink();
        mScrollNeeded = true;
    }
    return handled;
}

// With a selection, left and right jump to its edges instead of moving by one: for 4 to 9, left
// goes to 4 and right to 9. It is dropped only after the move, because the edges are needed for
// it.
bool QDTextEditor::handleNavigationKey(KEY key, MASK mask)
{
    if (mask != MASK_NONE)
    {
        return false;
    }
    switch (key)
    {
    case KEY_LEFT:
        if (hasSelection())
        {
            setCursorPos(std::min(mSelectionStart, mSelectionEnd));
        }
        else if (mCursorPos > 0)
        {
            setCursorPos(mCursorPos - 1);
        }
        else
        {
            badKeystroke();
        }
        break;
    case KEY_RIGHT:
        if (hasSelection())
        {
            setCursorPos(std::max(mSelectionStart, mSelectionEnd));
        }
        else if (mCursorPos < getLength())
        {
            setCursorPos(mCursorPos + 1);
        }
        else
        {
            badKeystroke();
        }
        break;
    case KEY_UP:
        changeLine(-1);
        break;
    case KEY_DOWN:
        changeLine(1);
        break;
    case KEY_HOME:
        startOfLine();
        break;
    case KEY_END:
        endOfLine();
        break;
    case KEY_PAGE_UP:
        changePage(-1);
        break;
    case KEY_PAGE_DOWN:
        changePage(1);
        break;
    default:
        return false;
    }
    deselect();
    return true;
}

// Each case calls startSelection() before it moves, so that the fixed end stays where the cursor
// was. The shared tail then sets the moving end to the new cursor position.
bool QDTextEditor::handleSelectionKey(KEY key, MASK mask)
{
    if (!(mask & MASK_SHIFT))
    {
        return false;
    }
    const bool control = mask & MASK_CTL;
    switch (key)
    {
    case KEY_LEFT:
        startSelection();
        if (mCursorPos > 0)
        {
            setCursorPos(mCursorPos - 1);
            if (control)
            {
                setCursorPos(prevWordPos(mCursorPos));
            }
        }
        break;
    case KEY_RIGHT:
        startSelection();
        if (mCursorPos < getLength())
        {
            setCursorPos(mCursorPos + 1);
            if (control)
            {
                setCursorPos(nextWordPos(mCursorPos));
            }
        }
        break;
    case KEY_UP:
        startSelection();
        changeLine(-1);
        break;
    case KEY_DOWN:
        startSelection();
        changeLine(1);
        break;
    case KEY_HOME:
        startSelection();
        if (control)
        {
            setCursorPos(0);
        }
        else
        {
            startOfLine();
        }
        break;
    case KEY_END:
        startSelection();
        if (control)
        {
            setCursorPos(getLength());
        }
        else
        {
            endOfLine();
        }
        break;
    case KEY_PAGE_UP:
        startSelection();
        changePage(-1);
        break;
    case KEY_PAGE_DOWN:
        startSelection();
        changePage(1);
        break;
    default:
        return false;
    }
    mSelectionEnd = mCursorPos;
    updatePrimary();
    return true;
}

bool QDTextEditor::handleControlKey(KEY key, MASK mask)
{
    if (!(mask & MASK_CTL))
    {
        return false;
    }
    switch (key)
    {
    case KEY_LEFT:
        if (mCursorPos > 0)
        {
            deselect();
            // The step back makes sure of progress. In "a.b" at position 2 the scan alone would
            // stop at the dot and stay there, but from 1 it reaches 0.
            setCursorPos(prevWordPos(mCursorPos - 1));
        }
        break;
    case KEY_RIGHT:
        if (mCursorPos < getLength())
        {
            deselect();
            setCursorPos(nextWordPos(mCursorPos + 1));
        }
        break;
    case KEY_HOME:
        deselect();
        startOfDoc();
        break;
    case KEY_END:
        deselect();
        endOfDoc();
        break;
    default:
        return false;
    }
    if (!gFocusMgr.getMouseCapture())
    {
        updatePrimary();
    }
    return true;
}

// Skips spaces, then word characters, to the left: from 9, the end of "foo bar" with two spaces
// behind it, to 7 and then 4. Other characters, line breaks among them, stop the scan.
std::int32_t QDTextEditor::prevWordPos(std::int32_t cursor_pos) const
{
    const QDWString& text = getWText();
    while (cursor_pos > 0 && text[std::size_t(cursor_pos) - 1] == L' ')
    {
        --cursor_pos;
    }
    while (cursor_pos > 0 && isWordChar(text[std::size_t(cursor_pos) - 1]))
    {
        --cursor_pos;
    }
    return cursor_pos;
}

// Passes word characters first and spaces second, so it ends at the next word: from 1 in "foo bar"
// to 3 and then 4.
std::int32_t QDTextEditor::nextWordPos(std::int32_t cursor_pos) const
{
    const QDWString& text = getWText();
    const std::int32_t length = getLength();
    while (cursor_pos < length && isWordChar(text[std::size_t(cursor_pos)]))
    {
        ++cursor_pos;
    }
    while (cursor_pos < length && text[std::size_t(cursor_pos)] == L' ')
    {
        ++cursor_pos;
    }
    return cursor_pos;
}

// A handled key ends in onKeystroke() even if the text did not change, such as backspace at
// position 0.
bool QDTextEditor::handleSpecialKey(KEY key, MASK mask)
{
    if (mReadOnly)
    {
        return false;
    }
    bool handled = true;
    switch (key)
    {
    case KEY_RETURN:
        if (mask != MASK_NONE)
        {
            return false;
        }
        if (hasSelection() && !mKeepSelectionOnReturn)
        {
            deleteSelection(false);
        }
        if (mAutoIndent)
        {
            autoIndent();
        }
        break;
    case KEY_BACKSPACE:
        if (hasSelection())
        {
            deleteSelection(false);
        }
        else if (mCursorPos > 0)
        {
            removeCharOrTab();
        }
        else
        {
            badKeystroke();
        }
        break;
    case KEY_INSERT:
        if (mask == MASK_NONE && gKeyboard)
        {
            gKeyboard->toggleInsertMode();
        }
        break;
    case KEY_TAB:
    {
        if (mask & MASK_CTL)
        {
            return false;
        }
        const std::int32_t left = std::min(mSelectionStart, mSelectionEnd);
        const std::int32_t right = std::max(mSelectionStart, mSelectionEnd);
        const QDWString& text = getWText();
        bool multi_line = false;
        // Only a selection with a line break in it is indented as a block. Otherwise tab replaces
        // it like typed text.
        for (std::int32_t i = left; i < right && i < getLength(); ++i)
        {
            if (text[std::size_t(i)] == L'\n')
            {
                multi_line = true;
                break;
            }
        }
        if (hasSelection() && multi_line)
        {
            indentSelectedLines((mask & MASK_SHIFT) ? -spacesPerTab() : spacesPerTab());
        }
        else
        {
            if (hasSelection())
            {
                deleteSelection(false);
            }
            const std::int32_t offset = getLineOffsetFromDocIndex(mCursorPos, true);
            // Fills up to the next tab stop. With 4 spaces per tab, offset 5 gives 4 - 1 = 3, and
            // offset 8, already on a stop, gives a full 4.
            const std::int32_t spaces_needed = spacesPerTab() - (offset % spacesPerTab());
            for (std::int32_t i = 0; i < spaces_needed; ++i)
            {
                addChar(L' ');
            }
        }
        break;
    }
    default:
        handled = false;
        break;
    }
    if (handled)
    {
        onKeystroke();
    }
    return handled;
}

// Deletes back to the previous tab stop if only spaces lie between, or else one character. With 4
// spaces per tab, offset 6 gives 2, while offset 8 has remainder 0 and so gives 4.
void QDTextEditor::removeCharOrTab()
{
    if (!getEnabled())
    {
        return;
    }
    if (mCursorPos < 1)
    {
        badKeystroke();
        return;
    }
    reflow();
    const QDWString& text = getWText();
    std::int32_t chars_to_remove = 1;
    if (text[std::size_t(mCursorPos) - 1] == L' ')
    {
        const std::int32_t offset = getLineOffsetFromDocIndex(mCursorPos, true);
        if (offset > 0)
        {
            chars_to_remove = offset % spacesPerTab();
            if (chars_to_remove == 0)
            {
                chars_to_remove = spacesPerTab();
            }
            for (std::int32_t i = 0; i < chars_to_remove; ++i)
            {
                const std::int32_t at = mCursorPos - i - 1;
                if (at < 0 || text[std::size_t(at)] != L' ')
                {
                    chars_to_remove = 1;
                    break;
                }
            }
        }
    }
    for (std::int32_t i = 0; i < chars_to_remove; ++i)
    {
        setCursorPos(mCursorPos - 1);
        remove(mCursorPos, 1, false);
    }
}

// Returns the change in length. A negative count removes only spaces, so a line indented by 2
// loses just 2 when 4 are asked for.
std::int32_t QDTextEditor::indentLine(std::int32_t pos, std::int32_t spaces)
{
    std::int32_t delta_spaces = 0;
    if (spaces >= 0)
    {
        for (std::int32_t i = 0; i < spaces; ++i)
        {
            delta_spaces += addChar(pos, L' ');
        }
    }
    else
    {
        for (std::int32_t i = 0; i < -spaces; ++i)
        {
            const QDWString& text = getWText();
            if (pos < getLength() && text[std::size_t(pos)] == L' ')
            {
                delta_spaces += remove(pos, 1, false);
            }
        }
    }
    return delta_spaces;
}

// Shifts the lines that the selection touches, then selects them whole. cur stands on the line
// break before the current line, or at 0, and last is the end of the block, which moves with every
// indent. Take "ab", "cd" and "ef" on three lines, a selection from 1 to 4 and 4 spaces: last
// starts at 5, grows to 9 and 13, and there the scan meets it and the loop ends. The new selection
// is 0 to 14.
void QDTextEditor::indentSelectedLines(std::int32_t spaces)
{
    if (!hasSelection())
    {
        return;
    }
    QDWString text = getWText();
    const std::int32_t length = getLength();
    const std::int32_t left = std::min(mSelectionStart, mSelectionEnd);
    const std::int32_t right = left + std::abs(mSelectionStart - mSelectionEnd);
    const bool left_to_right = mSelectionStart < mSelectionEnd;

    auto at = [&](std::int32_t i) -> qdwchar
    { return i >= 0 && i < std::int32_t(text.length()) ? text[std::size_t(i)] : 0; };

    std::int32_t cur = left;
    std::int32_t first_line_start = 0;
    for (std::int32_t i = left; i >= 1; --i)
    {
        if (at(i) == L'\n')
        {
            first_line_start = i + 1;
            cur = i;
            break;
        }
        if (i == 1)
        {
            cur = 0;
        }
    }
    if (left < 1)
    {
        cur = 0;
    }

    std::int32_t last;
    // A selection that ends just behind a line break does not touch the next line, so the block
    // ends at that break.
    if (at(right - 1) == L'\n')
    {
        last = right - 1;
    }
    else if (at(right) == L'\n')
    {
        last = right;
    }
    else
    {
        const std::size_t found = text.find(L'\n', std::size_t(std::max(right, 0)));
        // One past the length keeps the final line within the loop's limit; the value is cut back
        // afterwards.
        last = found == QDWString::npos ? length + 1 : std::int32_t(found);
    }

    mParseOnTheFly = false;
    while (true)
    {
        const std::int32_t line_start = at(cur) == L'\n' ? cur + 1 : cur;
        const std::int32_t delta = indentLine(line_start, spaces);
        // at() reads this copy, so it is renewed after each change.
        text = getWText();
        last += delta;
        if (last <= line_start + std::max(delta, 0))
        {
            break;
        }
        // A positive delta stands for new spaces, which the scan skips. A negative one must not
        // move the start into the line before.
        std::int32_t i = line_start + std::max(delta, 0);
        while (i < last && at(i) != L'\n')
        {
            ++i;
        }
        if (i >= last)
        {
            break;
        }
        cur = i;
    }
    mParseOnTheFly = true;

    if (last < getLength() && at(last) == L'\n')
    {
        ++last;
    }
    last = std::min(last, getLength());
    if (left_to_right)
    {
        mSelectionStart = first_line_start;
        mSelectionEnd = last;
        setCursorPos(last);
    }
    else
    {
        mSelectionStart = last;
        mSelectionEnd = first_line_start;
        setCursorPos(first_line_start);
    }
}

// Repeats the leading spaces of the current line, counted up to the cursor, and adds one tab after
// an opening brace. With 4 spaces per tab, a line indented by 2 that ends in { gives 6.
void QDTextEditor::autoIndent()
{
    // The start of the cursor's logical line, read in the text so that
    // wrapped lines above it do not matter.
    const QDWString& text = getWText();
    std::int32_t line_start = mCursorPos;
    while (line_start > 0 && text[std::size_t(line_start) - 1] != L'\n')
    {
        --line_start;
    }
    const std::int32_t offset = mCursorPos - line_start;
    std::int32_t space_count = 0;
    while (space_count < offset && text[std::size_t(line_start + space_count)] == L' ')
    {
        ++space_count;
    }
    if (mCursorPos > 0 && text[std::size_t(mCursorPos) - 1] == L'{')
    {
        space_count += spacesPerTab();
    }
    addLineBreakChar(false);
    for (std::int32_t i = 0; i < space_count; ++i)
    {
        addChar(L' ');
    }
}

// Takes one indent step away, but only if nothing except spaces stands between the line start and
// the cursor.
void QDTextEditor::unindentLineBeforeCloseBrace()
{
    const QDWString& text = getWText();
    if (mCursorPos >= 1 && text[std::size_t(mCursorPos) - 1] == L' ')
    {
        std::int32_t line_start = mCursorPos;
        while (line_start > 0 && text[std::size_t(line_start) - 1] != L'\n')
        {
            --line_start;
        }
        std::int32_t i = line_start;
        while (i < mCursorPos && text[std::size_t(i)] == L' ')
        {
            ++i;
        }
        if (i == mCursorPos)
        {
            removeCharOrTab();
        }
    }
}

bool QDTextEditor::handleUnicodeCharHere(std::uint32_t uni_char)
{
    if (uni_char < 0x20 || uni_char == 0x7F || mReadOnly)
    {
        return false;
    }
    if (mAutoIndent && uni_char == '}')
    {
        // Done before the brace goes in, because afterwards the line would no longer hold spaces
        // only.
        unindentLineBeforeCloseBrace();
    }
    addChar(qdwchar(uni_char));
    if (QDWindow* window = uiWindow())
    {
        window->hideCursorUntilMouseMove();
    }
    resetCursorBlink();
    deselect();
    onKeystroke();
    return true;
}

bool QDTextEditor::canDoDelete() const
{
    // With mDeletePassedOn off this is true even at the end of the text. doDelete() then removes
    // nothing but still reports a keystroke.
    return !mReadOnly && (!mDeletePassedOn || hasSelection() || mCursorPos < getLength());
}

void QDTextEditor::doDelete()
{
    if (!canDoDelete())
    {
        return;
    }
    if (hasSelection())
    {
        deleteSelection(false);
    }
    else if (mCursorPos < getLength())
    {
        const QDWString& text = getWText();
        std::int32_t chars_to_remove = 1;
        // Removes spaces up to the next tab stop: offset 5 with 4 per tab gives 3. The length
        // check keeps the look-ahead, at most one tab wide, inside the text.
        if (text[std::size_t(mCursorPos)] == L' ' && mCursorPos + spacesPerTab() < getLength())
        {
            const std::int32_t offset = getLineOffsetFromDocIndex(mCursorPos, true);
            chars_to_remove = spacesPerTab() - (offset % spacesPerTab());
            for (std::int32_t i = 0; i < chars_to_remove; ++i)
            {
                if (text[std::size_t(mCursorPos + i)] != L' ')
                {
                    chars_to_remove = 1;
                    break;
                }
            }
        }
        for (std::int32_t i = 0; i < chars_to_remove; ++i)
        {
            if (getEnabled())
            {
                remove(mCursorPos, 1, false);
            }
        }
    }
    onKeystroke();
}

// Clipboard.

bool QDTextEditor::canCopy() const
{
    return hasSelection();
}

void QDTextEditor::copy()
{
    if (canCopy())
    {
        const std::int32_t left = std::min(mSelectionStart, mSelectionEnd);
        QDClipboard::getInstance()->copyToClipboard(getWText(), left,
                                                    std::abs(mSelectionStart - mSelectionEnd));
    }
}

void QDTextEditor::copyPrimary()
{
    if (canCopy())
    {
        const std::int32_t left = std::min(mSelectionStart, mSelectionEnd);
        QDClipboard::getInstance()->copyToClipboard(getWText(), left,
                                                    std::abs(mSelectionStart - mSelectionEnd), true);
    }
}

// An empty selection leaves the primary clipboard as it was.
void QDTextEditor::updatePrimary()
{
    if (canCopy())
    {
        copyPrimary();
    }
}

bool QDTextEditor::canCut() const
{
    return !mReadOnly && hasSelection();
}

void QDTextEditor::cut()
{
    if (!canCut())
    {
        return;
    }
    copy();
    deleteSelection(false);
    onKeystroke();
}

bool QDTextEditor::canPaste() const
{
    return !mReadOnly && QDClipboard::getInstance()->isTextAvailable(false);
}

bool QDTextEditor::canPastePrimary() const
{
    return !mReadOnly && QDClipboard::getInstance()->isTextAvailable(true);
}

void QDTextEditor::paste()
{
    pasteHelper(false);
}

void QDTextEditor::pastePrimary()
{
    pasteHelper(true);
}

// A normal paste replaces the selection as one group with the new text. A primary paste leaves the
// selected text in place.
void QDTextEditor::pasteHelper(bool is_primary)
{
    // The destructor turns parsing back on, so none of the early returns can leave it off.
    struct ParseGuard
    {
        explicit ParseGuard(QDTextEditor& editor) : mEditor(editor) { mEditor.mParseOnTheFly = false; }
        ~ParseGuard() { mEditor.mParseOnTheFly = true; }
        QDTextEditor& mEditor;
    } guard(*this);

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
    if (!is_primary && hasSelection())
    {
        deleteSelection(true);
    }
    cleanStringForPaste(paste);
    pasteTextWithLinebreaks(paste);
    deselect();
    onKeystroke();
}

void QDTextEditor::cleanStringForPaste(QDWString& clean_string)
{
    std::string utf8 = wstring_to_utf8str(clean_string);
    std::replace(utf8.begin(), utf8.end(), '\r', '\n');
    clean_string = utf8str_to_wstring(utf8);
    QDWStringUtil::replaceTabsWithSpaces(clean_string, std::size_t(spacesPerTab()));
    // Remaining control characters become question marks here, and code points from 0x100000 up
    // are swapped by pasteEmbeddedItem().
    if (mAllowEmbeddedItems)
    {
        for (qdwchar& c : clean_string)
        {
            if (c < 0x20 && c != L'\n')
            {
                c = L'?';
            }
            else if (c >= 0x100000 && c <= 0x10FFFF)
            {
                c = pasteEmbeddedItem(c);
            }
        }
    }
}

// Steps other than the last are grouped with their successor, so one undo reverts the paste: for
// "a", a break and "b", only "b" is not grouped.
void QDTextEditor::pasteTextWithLinebreaks(const QDWString& clean_string)
{
    std::size_t start = 0;
    std::size_t pos = clean_string.find(L'\n', start);
    while (pos != QDWString::npos && pos != clean_string.length() - 1)
    {
        if (pos != start)
        {
            setCursorPos(mCursorPos + insert(mCursorPos, clean_string.substr(start, pos - start), true));
        }
        addLineBreakChar(true);
        start = pos + 1;
        pos = clean_string.find(L'\n', start);
    }
    // The rest may still end in a line break, which then goes in with its text. The positions are
    // equal only when a final break stands alone.
    if (pos != start)
    {
        setCursorPos(mCursorPos + insert(mCursorPos, clean_string.substr(start), false));
    }
    else
    {
        addLineBreakChar(false);
    }
}

// Mouse.

bool QDTextEditor::handleMouseDown(std::int32_t x, std::int32_t y, MASK mask)
{
    if (hasTabStop())
    {
        setFocus(true);
    }
    if (!QDTextBase::handleMouseDown(x, y, mask))
    {
        // Without a selection the old cursor position becomes its fixed end. An existing one keeps
        // mSelectionStart, and only the other end moves to the pointer.
        if (mask & MASK_SHIFT)
        {
            const std::int32_t old_cursor_pos = mCursorPos;
            setCursorAtLocalPos(x, y, true);
            if (!hasSelection())
            {
                mSelectionStart = old_cursor_pos;
            }
            mSelectionEnd = mCursorPos;
            mIsSelecting = true;
        }
        else
        {
            deselect();
            setCursorAtLocalPos(x, y, true);
            startSelection();
        }
    }
    resetCursorBlink();
    // Capture keeps the drag coming here when the pointer leaves the editor. It is not taken from
    // a view that already holds it.
    if (!gFocusMgr.getMouseCapture())
    {
        gFocusMgr.setMouseCapture(this);
    }
    return true;
}

namespace
{
void clampToRect(std::int32_t& x, std::int32_t& y, const QDRect& rect)
{
    // The larger edge as upper limit covers an inverted rectangle, for which std::clamp() would be
    // undefined.
    x = std::clamp(x, rect.mLeft, std::max(rect.mLeft, rect.mRight));
    y = std::clamp(y, rect.mBottom, std::max(rect.mBottom, rect.mTop));
}
} // namespace

bool QDTextEditor::handleHover(std::int32_t x, std::int32_t y, MASK mask)
{
    if (hasMouseCapture())
    {
        if (mIsSelecting)
        {
            if (QDScrollContainer* scroller = getScrollContainer())
            {
                // Gets the position before clamping, which would hide that the pointer has left
                // the visible text.
                scroller->autoScroll(x, y);
            }
            clampToRect(x, y, mVisibleTextRect);
            setCursorAtLocalPos(x, y, true);
            mSelectionEnd = mCursorPos;
        }
        qdSetUICursor(UI_CURSOR_IBEAM);
        resetCursorBlink();
        return true;
    }
    if (QDTextBase::handleHover(x, y, mask))
    {
        resetCursorBlink();
        return true;
    }
    qdSetUICursor(UI_CURSOR_IBEAM);
    return true;
}

bool QDTextEditor::handleMouseUp(std::int32_t x, std::int32_t y, MASK mask)
{
    bool handled = false;
    // A release that ends a drag is kept from the base class, so it cannot act as a click on the
    // text under it.
    if ((mIsSelecting && hasMouseCapture()) || !QDTextBase::handleMouseUp(x, y, mask))
    {
        if (mIsSelecting)
        {
            if (QDScrollContainer* scroller = getScrollContainer())
            {
                scroller->autoScroll(x, y);
            }
            clampToRect(x, y, mVisibleTextRect);
            setCursorAtLocalPos(x, y, true);
            endSelection();
        }
        updatePrimary();
        handled = true;
    }
    resetCursorBlink();
    if (hasMouseCapture())
    {
        gFocusMgr.setMouseCapture(nullptr);
        handled = true;
    }
    return handled;
}

// Selects the word under the pointer: the cursor runs back to its start, the selection begins
// there and the cursor runs on to the end. In "say foo_bar" a double-click on the b selects 4 to
// 11, as the underscore counts as a letter. Another visible character is selected alone.
bool QDTextEditor::handleDoubleClick(std::int32_t x, std::int32_t y, MASK mask)
{
    if (QDTextBase::handleDoubleClick(x, y, mask))
    {
        return true;
    }
    setCursorAtLocalPos(x, y, false);
    deselect();
    const QDWString& text = getWText();
    if (mCursorPos < getLength() && isWordChar(text[std::size_t(mCursorPos)]))
    {
        std::int32_t pos = mCursorPos;
        while (pos > 0 && isWordChar(text[std::size_t(pos) - 1]))
        {
            if (!setCursorPos(pos - 1))
            {
                break;
            }
            --pos;
        }
        startSelection();
        while (mCursorPos < getLength() && isWordChar(text[std::size_t(mCursorPos)]))
        {
            // If the move is refused, the loop condition could stay true for good.
            if (!setCursorPos(mCursorPos + 1))
            {
                break;
            }
        }
        mSelectionEnd = mCursorPos;
    }
    else if (mCursorPos < getLength() && !std::iswspace(wint_t(text[std::size_t(mCursorPos)])))
    {
        startSelection();
        setCursorPos(mCursorPos + 1);
        mSelectionEnd = mCursorPos;
    }
    // handleHover() extends a selection only while this is set, so clearing it keeps the word as
    // it is when the pointer moves.
    mIsSelecting = false;
    resetCursorBlink();
    updatePrimary();
    return true;
}

bool QDTextEditor::handleMiddleMouseDown(std::int32_t x, std::int32_t y, MASK mask)
{
    if (hasTabStop())
    {
        setFocus(true);
    }
    if (!QDTextBase::handleMouseDown(x, y, mask) && canPastePrimary())
    {
        setCursorAtLocalPos(x, y, true);
        pastePrimary();
    }
    return true;
}

bool QDTextEditor::handleRightMouseDown(std::int32_t x, std::int32_t y, MASK mask)
{
    if (hasTabStop())
    {
        setFocus(true);
    }
    bool show = false;
    if (hasSelection())
    {
        const std::int32_t index = getDocIndexFromLocalCoord(x, y, false, true);
        // A press strictly inside the selection goes for the editor's menu without asking the base
        // class. A position on either edge counts as outside.
        show = std::min(mSelectionStart, mSelectionEnd) < index &&
               index < std::max(mSelectionStart, mSelectionEnd);
    }
    if (!show)
    {
        // A link under the pointer shows its own menu instead.
        show = !QDTextBase::handleRightMouseDown(x, y, mask);
    }
    if (show && mShowContextMenu)
    {
        showContextMenu(x, y);
    }
    return true;
}

QDContextMenu* QDTextEditor::getContextMenu() const
{
    return dynamic_cast<QDContextMenu*>(mContextMenuHandle.get());
}

void QDTextEditor::showContextMenu(std::int32_t x, std::int32_t y)
{
    // The menu is created once and found again through its handle. If the handle gives null, a new
    // one is made.
    QDContextMenu* menu = getContextMenu();
    if (!menu)
    {
        // Without the menu container a menu would have nowhere to show.
        if (QDMenuGL::sMenuContainer)
        {
            menu = QDUICtrlFactory::createFromFile<QDContextMenu>(
                "menu_text_editor.xml", QDMenuGL::sMenuContainer, QDDefaultChildRegistry::instance());
        }
        if (!menu)
        {
            QD_LOG_WARN() << "Failed to create menu for QDTextEditor: " << getName();
            return;
        }
        mContextMenuHandle = menu->getHandle();
    }

    // The menu's edit items act on whoever is the edit-menu handler.
    QDEditMenuHandler::gEditMenuHandler = this;

    std::int32_t screen_x = 0;
    std::int32_t screen_y = 0;
    localPointToScreen(x, y, &screen_x, &screen_y);
    setCursorAtLocalPos(x, y, false);
    if (hasSelection())
    {
        const std::int32_t left = std::min(mSelectionStart, mSelectionEnd);
        const std::int32_t right = std::max(mSelectionStart, mSelectionEnd);
        // A click outside the selection drops it. One inside keeps it, so the menu's edit items
        // still have something to act on.
        if (mCursorPos < left || mCursorPos > right)
        {
            deselect();
        }
        else
        {
            setCursorPos(right);
        }
    }

    const bool use_spellcheck = getSpellCheck();
    bool is_misspelled = false;
    if (use_spellcheck)
    {
        mSuggestionList.clear();
        const std::string word = getMisspelledWord(static_cast<std::uint32_t>(std::max(0, mCursorPos)));
        is_misspelled = !word.empty();
        if (is_misspelled)
        {
            QDSpellChecker::getInstance()->getSuggestions(word, mSuggestionList);
        }
    }
    menu->setItemVisible("Suggestion Separator", use_spellcheck && !mSuggestionList.empty());
    menu->setItemVisible("Add to Dictionary", use_spellcheck && is_misspelled);
    menu->setItemVisible("Add to Ignore", use_spellcheck && is_misspelled);
    menu->setItemVisible("Spellcheck Separator", use_spellcheck && is_misspelled);
    menu->show(screen_x, screen_y, this);
}

void QDTextEditor::onMouseCaptureLost()
{
    endSelection();
}

// Focus and commit.

void QDTextEditor::setFocus(bool new_state)
{
    const bool old_state = hasFocus();
    if (new_state == old_state)
    {
        return;
    }
    if (new_state)
    {
        QDTextBase::setFocus(true);
        QDEditMenuHandler::gEditMenuHandler = this;
        resetCursorBlink();
    }
    else
    {
        if (QDWindow* window = uiWindow())
        {
            // Switched off directly, because updateAllowingLanguageInput() would still see the
            // focus here.
            window->allowLanguageTextInput(this, false);
        }
        QDTextBase::setFocus(false);
        // Another editor may have taken over the edit menu by now, so only an own entry is
        // cleared.
        if (QDEditMenuHandler::gEditMenuHandler == this)
        {
            QDEditMenuHandler::gEditMenuHandler = nullptr;
        }
        endSelection();
    }
}

void QDTextEditor::onFocusReceived()
{
    QDTextBase::onFocusReceived();
    updateAllowingLanguageInput();
}

void QDTextEditor::focusLostHelper()
{
    updateAllowingLanguageInput();
    if (QDEditMenuHandler::gEditMenuHandler == this)
    {
        QDEditMenuHandler::gEditMenuHandler = nullptr;
    }
    if (mCommitOnFocusLost)
    {
        onCommit();
    }
    if (QDWindow* window = uiWindow())
    {
        window->showCursorFromMouseMove();
    }
}

void QDTextEditor::onFocusLost()
{
    focusLostHelper();
    QDTextBase::onFocusLost();
}

void QDTextEditor::onCommit()
{
    QDTextBase::onCommit();
}

void QDTextEditor::draw()
{
    QDTextBase::draw();
    // Drawn after the base class so that the marks lie over the text.
    drawPreeditMarker();
    if (mBorder)
    {
        mBorder->setKeyboardFocusHighlight(hasFocus());
    }
}

// Buffer format.

bool QDTextEditor::exportBuffer(std::string& buffer)
{
    // The length counts UTF-8 bytes, not characters, because importBuffer() reads that many bytes.
    // The closing brace follows the text directly, so "ab" is written with length 2 and then as
    // ab}.
    const std::string text = getText();
    buffer = "Quarve text version 1\n{\nText length " + std::to_string(text.size()) + "\n" + text + "}\n";
    return true;
}

namespace
{
// Reads lines of at most 254 characters from a buffer that stops at its
// given size or at its first NUL, whichever comes first. A longer line puts
// the reader into a failed state in which every later line is empty.
class QDBufferLineReader
{
public:
    QDBufferLineReader(const char* buffer, std::size_t size) : mBuffer(buffer), mSize(size) {}

    // An empty result can mean an empty line, the end of the buffer or the failed state, so
    // callers check for the content they expect.
    std::string getLine()
    {
        std::string line;
        if (mFailed)
        {
            return line;
        }
        while (mPos < mSize && mBuffer[mPos] != '\0')
        {
            const char c = mBuffer[mPos++];
            if (c == '\n')
            {
                return line;
            }
            // A line of exactly 254 characters still passes; the 255th sets the failed state.
            if (line.size() >= 254)
            {
                mFailed = true;
                return std::string();
            }
            line.push_back(c);
        }
        return line;
    }

    // Up to count bytes, stopping at a NUL or the end of the buffer.
    std::string read(std::size_t count)
    {
        std::string out;
        if (mFailed)
        {
            return out;
        }
        while (out.size() < count && mPos < mSize && mBuffer[mPos] != '\0')
        {
            out.push_back(mBuffer[mPos++]);
        }
        return out;
    }

private:
    const char* mBuffer;
    std::size_t mSize;
    std::size_t mPos = 0;
    bool mFailed = false;
};
} // namespace

// Reads the layout that exportBuffer() writes. The text is set only when the closing brace has
// been found, so a failed import keeps the old text, although failures from the text part on still
// move the cursor to the start.
bool QDTextEditor::importBuffer(const char* buffer, std::int32_t length)
{
    if (!buffer || length < 0)
    {
        QD_LOG_WARN() << "Invalid Quarve text file header ";
        return false;
    }
    QDBufferLineReader reader(buffer, std::size_t(length));

    int version = 0;
    std::string line = reader.getLine();
    if (std::sscanf(line.c_str(), "Quarve text version %d", &version) != 1)
    {
        QD_LOG_WARN() << "Invalid Quarve text file header ";
        return false;
    }
    if (version != 1)
    {
        QD_LOG_WARN() << "Invalid Quarve text file version: " << version;
        return false;
    }
    line = reader.getLine();
    if (line.empty() || line[0] != '{')
    {
        QD_LOG_WARN() << "Invalid Quarve text file format";
        return false;
    }
    int text_len = 0;
    line = reader.getLine();
    if (std::sscanf(line.c_str(), "Text length %d", &text_len) != 1)
    {
        QD_LOG_WARN() << "Invalid Quarve text length field";
        return false;
    }
    // Checked before the cast to size_t below, which would turn a negative length into a huge one.
    if (text_len > mMaxTextByteLength || text_len < 0)
    {
        QD_LOG_WARN() << "Invalid Quarve text length: " << text_len;
        return false;
    }

    bool success = true;
    const std::string text = reader.read(std::size_t(text_len));
    // read() stops at a NUL or the end of the buffer, so a length that claims too much shows up
    // here.
    if (std::int32_t(text.size()) != text_len)
    {
        char message[64];
        std::snprintf(message, sizeof(message), "Invalid text length: %d != %d ", int(text.size()), text_len);
        QD_LOG_WARN() << message;
        success = false;
    }
    line = reader.getLine();
    if (success && (line.empty() || line[0] != '}'))
    {
        QD_LOG_WARN() << "Invalid Quarve text file format: missing terminal }";
        success = false;
    }
    if (success)
    {
        setText(text, QDStyle::Params());
    }
    startOfDoc();
    deselect();
    return success;
}

// Composition.

void QDTextEditor::resetPreedit()
{
    // Composed text replaces a selection, which is deleted as a group with the next command. While
    // a composition is still present, the selection is only dropped.
    if (hasSelection())
    {
        if (hasPreeditString())
        {
            QD_LOG_WARN() << "Preedit and selection!";
            deselect();
        }
        else
        {
            deleteSelection(true);
        }
    }
    if (hasPreeditString())
    {
        if (hasSelection())
        {
            QD_LOG_WARN() << "Preedit and selection!";
            deselect();
        }
        // updatePreedit() works without the undo stack, so its text comes out the same way and the
        // characters covered in overwrite mode go back in. Otherwise the positions in earlier
        // commands would not fit the text any more.
        setCursorPos(mPreeditPositions.front());
        removeStringNoUndo(mCursorPos, mPreeditPositions.back() - mCursorPos);
        insertStringNoUndo(mCursorPos, mPreeditOverwrittenWString);
        mPreeditWString.clear();
        mPreeditOverwrittenWString.clear();
        mPreeditPositions.clear();
    }
}

// Expects resetPreedit() to have removed an earlier composition: mPreeditPositions is rebuilt from
// the cursor, and text still in place would no longer be known as composed.
void QDTextEditor::updatePreedit(const QDWString& preedit_string,
                                 const segment_lengths_t& preedit_segment_lengths,
                                 const standouts_t& preedit_standouts, std::int32_t caret)
{
    if (mReadOnly)
    {
        return;
    }
    if (QDWindow* window = uiWindow())
    {
        window->hideCursorUntilMouseMove();
    }
    // A composition whose clause lengths do not add up to its text, or that
    // would not fit the text's size limit, is refused whole.
    std::int64_t total = 0;
    // The 64-bit sum cannot overflow into a total that happens to match, and a negative length is
    // refused because it could offset the others.
    for (std::int32_t length : preedit_segment_lengths)
    {
        if (length < 0)
        {
            QD_LOG_WARN() << "Refused a composition with a negative clause length";
            return;
        }
        total += length;
    }
    if (total != std::int64_t(preedit_string.length()) ||
        wstring_utf8_length(getWText()) + wstring_utf8_length(preedit_string) > mMaxTextByteLength)
    {
        QD_LOG_WARN() << "Refused a composition that does not fit its clauses or the text limit";
        return;
    }

    const std::int32_t insert_preedit_at = mCursorPos;
    mPreeditWString = preedit_string;
    // One entry more than clauses, with the end of the last one as final element. Clauses of 2 and
    // 1 characters at cursor 5 give 5, 7 and 8.
    mPreeditPositions.resize(preedit_segment_lengths.size() + 1);
    std::int32_t position = insert_preedit_at;
    for (std::size_t i = 0; i < preedit_segment_lengths.size(); ++i)
    {
        mPreeditPositions[i] = position;
        position += preedit_segment_lengths[i];
    }
    mPreeditPositions.back() = position;

    if (overwriteMode())
    {
        // Kept so that resetPreedit() can bring the covered characters back. Near the end of the
        // text there are fewer of them than composed ones, so the removal uses this string's
        // length.
        mPreeditOverwrittenWString =
            getWText().substr(std::size_t(insert_preedit_at), mPreeditWString.length());
        removeStringNoUndo(insert_preedit_at, std::int32_t(mPreeditOverwrittenWString.length()));
    }
    else
    {
        mPreeditOverwrittenWString.clear();
    }
    segment_vec_t segments;
    insertStringNoUndo(insert_preedit_at, mPreeditWString, &segments);
    mPreeditStandouts = preedit_standouts;
    setCursorPos(insert_preedit_at + std::clamp(caret, 0, std::int32_t(mPreeditWString.length())));
    resetCursorBlink();
    onKeystroke();
}

// Makes text that is already in the editor a composition of one clause, without changing a
// character.
void QDTextEditor::markAsPreedit(std::int32_t position, std::int32_t length)
{
    deselect();
    setCursorPos(position);
    if (hasPreeditString())
    {
        QD_LOG_WARN() << "markAsPreedit invoked when hasPreeditString is true.";
    }
    position = std::clamp(position, 0, getLength());
    // Clamped after the position, because the room left depends on it: position 8 and length 5 in
    // a text of 10 give 2.
    length = std::clamp(length, 0, getLength() - position);
    mPreeditWString = getWText().substr(std::size_t(position), std::size_t(length));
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
    // In overwrite mode resetPreedit() puts the same text back, while in insert mode it removes
    // the text for good.
    mPreeditOverwrittenWString = overwriteMode() ? mPreeditWString : QDWString();
}

void QDTextEditor::getPreeditRange(std::int32_t* position, std::int32_t* length) const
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

void QDTextEditor::getSelectionRange(std::int32_t* position, std::int32_t* length) const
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

namespace
{
QDPreeditRect toPreeditRect(const QDView& view, const QDRect& local)
{
    QDRect screen;
    view.localRectToScreen(local, &screen);
    QDRect gl = screen;
    if (QDUI::instanceExists())
    {
        QDUI::getInstance()->screenRectToGL(screen, &gl);
    }
    QDPreeditRect out;
    out.mLeft = gl.mLeft;
    out.mTop = gl.mTop;
    out.mRight = gl.mRight;
    out.mBottom = gl.mBottom;
    return out;
}
} // namespace

// query_offset counts from the start of the composition, and a negative one asks for the cursor.
// Output pointers may be null. The result is false when the position is outside the composition or
// above the first visible line, but control is filled even then.
bool QDTextEditor::getPreeditLocation(std::int32_t query_offset, QDCoordGL* coord, QDPreeditRect* bounds,
                                      QDPreeditRect* control) const
{
    if (control)
    {
        *control = toPreeditRect(*this, mVisibleTextRect);
    }
    std::int32_t preedit_left = mCursorPos;
    std::int32_t preedit_right = mCursorPos;
    if (hasPreeditString())
    {
        preedit_left = mPreeditPositions.front();
        preedit_right = mPreeditPositions.back();
    }
    const std::int32_t query = query_offset >= 0 ? preedit_left + query_offset : mCursorPos;
    if (query < preedit_left || query > preedit_right)
    {
        return false;
    }
    const std::int32_t first_visible_line = getFirstVisibleLine();
    if (query < getLineStart(first_visible_line))
    {
        return false;
    }
    std::int32_t current_line = first_visible_line;
    std::int32_t current_line_start = 0;
    std::int32_t current_line_end = 0;
    const std::int32_t line_count = std::int32_t(mLineInfoList.size());
    while (true)
    {
        current_line_start = getLineStart(current_line);
        current_line_end =
            current_line + 1 < line_count ? getLineStart(current_line + 1) : current_line_start;
        // The last line has no successor and gets its own start as end. That equality stops the
        // loop, so current_line cannot run past the list.
        if ((current_line_start <= query && query < current_line_end) ||
            current_line_start == current_line_end)
        {
            break;
        }
        ++current_line;
    }
    const QDFontGL* font = mFont ? mFont : QDStyle::getDefault()->getFont();
    const std::int32_t line_height = font ? font->getLineHeight() : 0;
    const QDWString& text = getWText();
    auto width = [&](std::int32_t from, std::int32_t to)
    { return font && to > from ? std::int32_t(font->getWidthF32(text.c_str(), from, to - from)) : 0; };
    if (coord)
    {
        const std::int32_t x = mVisibleTextRect.mLeft + width(current_line_start, query);
        // Half a line down puts the point at mid-height: the third visible line with height 16
        // gives 2 * 16 + 8 = 40 below the top.
        const std::int32_t y =
            mVisibleTextRect.mTop - (current_line - first_visible_line) * line_height - line_height / 2;
        const QDPreeditRect r = toPreeditRect(*this, QDRect(x, y, x, y));
        coord->mX = r.mLeft;
        coord->mY = r.mTop;
    }
    if (bounds)
    {
        const std::int32_t left =
            mVisibleTextRect.mLeft +
            (preedit_left > current_line_start ? width(current_line_start, preedit_left) : 0);
        const std::int32_t right =
            mVisibleTextRect.mLeft + width(current_line_start, std::min(preedit_right, current_line_end));
        const std::int32_t top = mVisibleTextRect.mTop - (current_line - first_visible_line) * line_height;
        *bounds = toPreeditRect(*this, QDRect(left, top, right, top - line_height));
    }
    return true;
}

// Rounds by adding a half: a line height of 15 at a vertical scale of 1.25 is 18.75 and gives 19.
float QDTextEditor::getPreeditFontSize() const
{
    const QDFontGL* font = mFont ? mFont : QDStyle::getDefault()->getFont();
    const float height = font ? float(font->getLineHeight()) : 0.f;
    return std::floor(height * QDUI::getScaleFactor().mV[1] + 0.5f);
}

// Draws a bar under each clause, line by line from the first visible one, so a wrapped clause gets
// a bar on each line it touches. The loop ends with the visible area, the text or the composition,
// whichever comes first.
void QDTextEditor::drawPreeditMarker()
{
    if (!hasPreeditString())
    {
        return;
    }
    const QDWString& text = getWText();
    const std::int32_t line_count = std::int32_t(mLineInfoList.size());
    std::int32_t cur_line = getFirstVisibleLine();
    if (cur_line >= line_count)
    {
        return;
    }
    const QDFontGL* font = mFont ? mFont : QDStyle::getDefault()->getFont();
    if (!font)
    {
        return;
    }
    const std::int32_t line_height = font->getLineHeight();
    std::int32_t line_start = getLineStart(cur_line);
    std::int32_t line_y = mVisibleTextRect.mTop - line_height;
    const QDRect& doc = mDocumentView->getRect();
    auto setting = [](const char* name) -> float
    {
        if (QDUI::instanceExists())
        {
            if (QDControlVariable* control = QDView::findControl(name))
            {
                return float(control->getValue().asReal());
            }
        }
        return 0.f;
    };
    while (line_y >= mVisibleTextRect.mBottom && cur_line < line_count)
    {
        // Here -1 marks the last line, which ends at the text length. line_start takes that value
        // too, but the line count ends the loop before it is used.
        const std::int32_t next_start = cur_line + 1 < line_count ? getLineStart(cur_line + 1) : -1;
        std::int32_t line_end = next_start >= 0 ? next_start : getLength();
        if (line_end > 0 && line_end - 1 < std::int32_t(text.length()) &&
            text[std::size_t(line_end) - 1] == L'\n')
        {
            // A line break at the end has no width to underline, so it is left out.
            --line_end;
        }
        if (line_start >= mPreeditPositions.back())
        {
            break;
        }
        if (mPreeditPositions.front() < line_end)
        {
            // Clause i - 1 lies between positions i - 1 and i. Going by the shorter list is needed
            // because updatePreedit() does not compare the number of standout flags with the
            // clauses.
            for (std::size_t i = 1; i < mPreeditPositions.size() && i - 1 < mPreeditStandouts.size(); ++i)
            {
                const std::int32_t left = mPreeditPositions[i - 1];
                const std::int32_t right = mPreeditPositions[i];
                if (right <= line_start || left >= line_end)
                {
                    continue;
                }
                const line_info& line = mLineInfoList[std::size_t(cur_line)];
                const std::int32_t base_x = doc.mLeft + line.mRect.mLeft;
                const std::int32_t text_bottom = doc.mBottom + line.mRect.mBottom;
                const std::int32_t preedit_left =
                    base_x +
                    (left > line_start
                         ? std::int32_t(font->getWidthF32(text.c_str(), line_start, left - line_start))
                         : 0);
                const std::int32_t preedit_right =
                    base_x + std::int32_t(font->getWidthF32(text.c_str(), line_start,
                                                            std::min(right, line_end) - line_start));
                const bool standout = mPreeditStandouts[i - 1] != 0;
                const float gap = setting(standout ? "UIPreeditStandoutGap" : "UIPreeditMarkerGap");
                const float thickness =
                    setting(standout ? "UIPreeditStandoutThickness" : "UIPreeditMarkerThickness");
                const float brightness =
                    setting(standout ? "UIPreeditStandoutBrightness" : "UIPreeditMarkerBrightness");
                const QDColor4& cursor = mCursorColor.get();
                const QDColor4& bg = mWriteableBgColor.get();
                // Mixes the cursor colour into the background: at brightness 0.25, a cursor
                // channel of 0 on a background of 1 gives 0.75.
                const QDColor4 color(cursor.mV[0] * brightness + bg.mV[0] * (1.f - brightness),
                                     cursor.mV[1] * brightness + bg.mV[1] * (1.f - brightness),
                                     cursor.mV[2] * brightness + bg.mV[2] * (1.f - brightness), 1.f);
                const float descender = font->getDescenderHeight();
                gl_rect_2d(preedit_left + std::int32_t(gap),
                           std::int32_t(float(text_bottom) + descender - 1.f),
                           preedit_right - std::int32_t(gap) - 1,
                           std::int32_t(float(text_bottom) + descender - 1.f - thickness), color, true);
            }
        }
        line_y -= line_height;
        line_start = next_start;
        ++cur_line;
    }
}
