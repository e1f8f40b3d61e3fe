/*
 * Declares the editor control and the parameter blocks that configure it. Params carries the
 * settings, with MaxLength nested inside for the size limit, and both the constructor and
 * initFromParams take it. Text, cursor, scroll position and selection form one shared state that
 * keys, mouse, edit menu, spell checking and input-method composition work on, so a change to one
 * usually has to keep the others in step. Rollback copies exactly that state. The composition
 * interface is a protected base, reached from outside through getPreeditor.
 */
#ifndef QD_QDLINEEDITOR_H
#define QD_QDLINEEDITOR_H

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <boost/signals2.hpp>

#include "qdf32uictrl.h"
#include "qdframetimer.h"
#include "qdpreeditor.h"
#include "qdspellcheckmenuhandler.h"
#include "qdtextvalidate.h"
#include "qdtimer.h"
#include "qduicolor.h"
#include "qduiimage.h"
#include "qduictrl.h"
#include "qduistring.h"
#include "qdviewborder.h"

// Forward declarations are enough because this header only uses pointers to these classes; code
// that calls into them must include their own headers.
class QDContextMenu;
class QDFontGL;

// A single-line editable text field. It holds one line of text with a cursor,
// a horizontal scroll position, a selection and an optional history of
// committed lines. Two validators may veto changes: the input validator sees
// each piece of input before it is applied, the whole-text validator the text
// after a change, which is then rolled back from a snapshot.
class QDLineEditor : public QDUICtrl,
                     public QDEditMenuHandler,
                     protected QDPreeditor,
                     public QDSpellCheckMenuHandler
{
public:
    using keystroke_callback_t = std::function<void(QDLineEditor*)>;
    using validate_func_t = std::function<bool(const QDWString&)>;

    // One U+2022 per character of a password text.
    static const std::string PASSWORD_ASTERISK;
    // The longest composition the input method may place in the editor.
    static constexpr std::int32_t MAX_PREEDIT_LENGTH = 1024;

    // The size limit can be given in bytes or in characters, and the two differ for non-ASCII
    // text. In UTF-8 a character such as é takes two bytes, so the default 254 bytes hold 127 of
    // them but 254 ASCII letters.
    struct MaxLength : public QDInitParam::ChoiceBlock<MaxLength>
    {
        Alternative<std::int32_t> bytes{"max_length_bytes", 254};
        Alternative<std::int32_t> chars{"max_length_chars", 0};
        MaxLength();
    };

    // Extends the parameters of QDUICtrl, so those can be set here too. Entries with a second
    // argument have a default; those with only a name have none, and code that reads them has to
    // allow for a value that was not provided.
    struct Params : public QDInitParam::Block<Params, QDUICtrl::Params>
    {
        Optional<std::string> default_text{"default_text"};
        Optional<MaxLength> max_length{""};
        Optional<keystroke_callback_t> keystroke_callback{"keystroke_callback"};
        // The two template arguments let a validator be given as a function or through the named
        // set in ValidateTextNamedFuncs.
        Optional<QDTextValidate::validate_func_t, QDTextValidate::ValidateTextNamedFuncs> prevalidate_callback{
            "prevalidate_callback"};
        Optional<QDTextValidate::validate_func_t, QDTextValidate::ValidateTextNamedFuncs>
            prevalidate_input_callback{"prevalidate_input_callback"};
        Optional<QDViewBorder::Params> border{""};
        Optional<QDUIImage*> background_image{"background_image"};
        Optional<QDUIImage*> background_image_disabled{"background_image_disabled"};
        Optional<QDUIImage*> background_image_focused{"background_image_focused"};
        // The settings from here to use_bg_color all carry defaults, so leaving one out gives a
        // defined behaviour: for instance Escape reverts and loss of focus commits unless turned
        // off.
        Optional<bool> select_on_focus{"select_on_focus", false};
        Optional<bool> revert_on_esc{"revert_on_esc", true};
        Optional<bool> spellcheck{"spellcheck", false};
        Optional<bool> commit_on_focus_lost{"commit_on_focus_lost", true};
        Optional<bool> ignore_tab{"ignore_tab", true};
        Optional<bool> bg_image_always_focused{"bg_image_always_focused", false};
        Optional<bool> is_password{"is_password", false};
        Optional<bool> use_bg_color{"use_bg_color", false};
        Optional<QDUIColor> cursor_color{"cursor_color"};
        Optional<QDUIColor> bg_color{"bg_color"};
        Optional<QDUIColor> text_color{"text_color"};
        Optional<QDUIColor> text_readonly_color{"text_readonly_color"};
        Optional<QDUIColor> text_tentative_color{"text_tentative_color"};
        Optional<QDUIColor> highlight_color{"highlight_color"};
        Optional<QDUIColor> preedit_bg_color{"preedit_bg_color"};
        Optional<std::int32_t> text_pad_left{"text_pad_left", 0};
        Optional<std::int32_t> text_pad_right{"text_pad_right", 0};
        Ignored bg_visible{"bg_visible"};
        Params();
    };

    explicit QDLineEditor(const Params& p);
    ~QDLineEditor() override;
    void initFromParams(const Params& p);

    // Text and value.
    void setText(const std::string& new_text) { setText(new_text, true); }
    // The one-argument overload forwards here with use_size_limit true, so skipping the limit has
    // to be asked for explicitly.
    void setText(const std::string& new_text, bool use_size_limit);
    // Returns a reference into the editor, not a copy. Copy the string before an edit if the old
    // text is still needed afterwards.
    const std::string& getText() const { return mText.getString(); }
    const QDWString& getWText() const { return mText.getWString(); }
    void setValue(const QDSD& value) override;
    QDSD getValue() const override;
    void clear() override;
    bool setTextArg(const std::string& key, const std::string& text) override;
    bool setLabelArg(const std::string& key, const std::string& text) override;
    void setLabel(const std::string& label) { mLabel = label; }
    const std::string& getLabel() const { return mLabel.getString(); }

    // Limits.
    void setMaxTextLength(std::int32_t max_text_length);
    void setMaxTextChars(std::int32_t max_text_chars);
    std::int32_t getMaxTextLength() const { return mMaxLengthBytes; }
    std::int32_t getMaxTextChars() const { return mMaxLengthChars; }
    void setTextPadding(std::int32_t left, std::int32_t right);
    void getTextPadding(std::int32_t* left, std::int32_t* right) const;
    std::int32_t getTextLeftEdge() const { return mTextLeftEdge; }
    std::int32_t getTextRightEdge() const { return mTextRightEdge; }

    // Cursor and scrolling.
    void setCursor(std::int32_t pos);
    std::int32_t getCursor() const { return mCursorPos; }
    std::int32_t getScrollPos() const { return mScrollHPos; }
    void resetScrollPosition();
    void setCursorAtLocalPos(std::int32_t local_mouse_x);
    std::int32_t calcCursorPos(std::int32_t mouse_x);

    // Selection.
    void setSelection(std::int32_t start, std::int32_t end);
    // A selection exists when its two ends differ, whichever is larger: 2 to 5 and 5 to 2 both
    // count, while 3 to 3 is empty. Code that needs the left end must take the smaller of the two.
    bool hasSelection() const { return mSelectionStart != mSelectionEnd; }
    std::int32_t getSelectionStart() const { return mSelectionStart; }
    std::int32_t getSelectionEnd() const { return mSelectionEnd; }
    // Tells whether a selection is in progress, which is a separate flag from having selected
    // text: with both ends equal this can be true while hasSelection is false.
    bool isSelecting() const { return mIsSelecting; }
    void startSelection();
    void endSelection();
    void extendSelection(std::int32_t new_cursor_pos);
    // Reports the selection as a position and a length through the pointers, unlike the getters
    // above, which give the two raw ends in whatever order they are stored.
    void getSelectionRange(std::int32_t* position, std::int32_t* length) const override;

    // Editing primitives; the callers run the validators and notification.
    void addChar(qdwchar c);
    void removeChar();
    void deleteSelection();

    // Validation and notification.
    void setPrevalidate(validate_func_t func);
    void setPrevalidateInput(validate_func_t func);
    void setKeystrokeCallback(const std::function<void(QDLineEditor*, void*)>& callback, void* user_data);
    // There is one callback slot, so this replaces the earlier callback instead of adding a second
    // one. The overload above takes a callback that also wants a user_data pointer.
    void setKeystrokeCallback(const keystroke_callback_t& callback) { mKeystrokeCallback = callback; }
    void setDrawAsterixes(bool b);
    bool getDrawAsterixes() const { return mDrawAsterixes; }

    // History, commit and dirty state.
    void updateHistory();
    // The reference follows the live history, so a later updateHistory may change the list or
    // invalidate iterators into it.
    const std::vector<std::string>& getLineHistory() const { return mLineHistory; }
    bool isDirty() const override;
    void resetDirty() override;
    void onCommit() override;

    // Flags.
    void setHistoryEnabled(bool enabled) { mHaveHistory = enabled; }
    void setArrowKeysIgnored(bool b) { mIgnoreArrowKeys = b; }
    void setDeletePassedOn(bool b) { mPassDelete = b; }
    void setCommitSelectsAll(bool b) { mSelectAllonCommit = b; }
    void setKeystrokeOnRevert(bool b) { mKeystrokeOnEsc = b; }
    void setNewlinesToSpaces(bool b) { mReplaceNewlinesWithSpaces = b; }
    void setCommitOnFocusLost(bool b) { mCommitOnFocusLost = b; }
    void setRevertOnEsc(bool b) { mRevertOnEsc = b; }
    bool getIgnoreTab() const { return mIgnoreTab; }
    bool getReadOnly() const { return mReadOnly; }
    const QDUIColor& getCursorColor() const { return mCursorColor; }

    // Enable and focus.
    void setEnabled(bool enabled) override;
    void setFocus(bool focus) override;
    void onFocusReceived() override;
    void onFocusLost() override;
    void onTabInto() override;
    // Answers true whatever the state, without looking at mReadOnly; a caller that cares about
    // read-only fields must ask getReadOnly as well.
    bool acceptsTextInput() const override { return true; }
    void setRect(const QDRectBase<int>& rect) override;
    void reshape(std::int32_t width, std::int32_t height, bool called_from_parent = true) override;

    // Numbers.
    bool evaluateFloat();
    // Static like the two number helpers below, so text can be checked without an editor at hand.
    static bool postvalidateFloat(const std::string& str);
    // Numbers as the user reads and writes them, with the user's decimal
    // point; the process locale is left alone.
    static float readFloat(const std::string& str);
    static std::string formatFloat(float value, std::int32_t precision);

    // Keys and mouse.
    bool handleKeyHere(KEY key, MASK mask) override;
    bool handleUnicodeCharHere(std::uint32_t uni_char) override;
    bool handleSelectionKey(KEY key, MASK mask);
    bool handleSpecialKey(KEY key, MASK mask);
    bool handleMouseDown(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleMouseUp(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleMiddleMouseDown(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleRightMouseDown(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleDoubleClick(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleHover(std::int32_t x, std::int32_t y, MASK mask) override;
    void onMouseCaptureLost() override;

    // Edit menu.
    void cut() override;
    bool canCut() const override;
    void copy() override;
    bool canCopy() const override;
    void paste() override;
    bool canPaste() const override;
    void updatePrimary();
    void copyPrimary();
    void pastePrimary();
    bool canPastePrimary() const;
    void doDelete() override;
    bool canDoDelete() const override;
    void selectAll() override;
    // Offered even for an empty text, whereas canDeselect below depends on there being a
    // selection.
    bool canSelectAll() const override { return true; }
    void deselect() override;
    bool canDeselect() const override { return hasSelection(); }

    // Spell checking.
    bool getSpellCheck() const override;
    std::string getSuggestion(std::size_t index) const override;
    // Counts what the last gathering left in the list and looks nothing up itself. An index for
    // getSuggestion or replaceWithSuggestion should be below this count and belong to the same
    // gathering.
    std::size_t getSuggestionCount() const override { return mSuggestionList.size(); }
    void replaceWithSuggestion(std::size_t index) override;
    void addToDictionary() override;
    bool canAddToDictionary() const override;
    void addToIgnore() override;
    bool canAddToIgnore() const override;
    std::string getMisspelledWord(std::uint32_t pos) const;
    bool isMisspelledWord(std::uint32_t pos) const;
    void onSpellCheckSettingsChange();
    // The ranges are unsigned while cursor and selection positions are signed. Comparing the two
    // directly turns a signed -1 into 4294967295, so check for negative values or cast first.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& getMisspellRanges() const
    {
        return mMisspellRanges;
    }
    // Gathers the suggestions for the misspelled word at the cursor, as the
    // context menu does before it shows.
    void updateSuggestions();

    // Context menu: the editing and spelling menu at a local point, built on
    // first use; a replaced menu is released.
    void showContextMenu(std::int32_t x, std::int32_t y);
    void setContextMenu(QDContextMenu* menu);
    QDContextMenu* getContextMenu() const;

    // Input-method composition.
    QDPreeditor* getPreeditor() { return this; }
    void resetPreedit() override;
    void updatePreedit(const QDWString& preedit_string, const segment_lengths_t& preedit_segment_lengths,
                       const standouts_t& preedit_standouts, std::int32_t caret) override;
    void markAsPreedit(std::int32_t position, std::int32_t length) override;
    void getPreeditRange(std::int32_t* position, std::int32_t* length) const override;
    bool getPreeditLocation(std::int32_t query_position, QDCoordGL* coord, QDPreeditRect* bounds,
                            QDPreeditRect* control) const override;
    float getPreeditFontSize() const override;
    // The input method sees the whole text of the field here, not just the composition;
    // getPreeditRange tells which part is being composed.
    const QDWString& getPreeditString() const override { return getWText(); }
    // It takes two positions to bound a stretch of text, so an empty list or a single entry counts
    // as no composition. Code that ends a composition must leave at most one entry.
    bool hasPreeditString() const { return mPreeditPositions.size() > 1; }
    // Characters the input method commits arrive like typed ones.
    bool handleUnicodeCharHere(qdwchar uni_char) override
    {
        // The cast picks the 32-bit overload, which does the work. Without it the call would match
        // this same function and recurse without end.
        return handleUnicodeCharHere(static_cast<std::uint32_t>(uni_char));
    }

    // Drawing.
    void setBgImage(QDUIImage* image) { mBgImage = image; }
    void setBgImageFocused(QDUIImage* image) { mBgImageFocused = image; }
    // Hands out the raw pointer held by the smart pointer; no image need be set, so check for null
    // before use.
    QDUIImage* getBgImage() const { return mBgImage.get(); }
    QDUIImage* getBgImageFocused() const { return mBgImageFocused.get(); }
    void draw() override;
    void drawBackground();

private:
    // The state saved before a change so that a veto can undo it. Cursor, scroll and selection are
    // kept with the text because they are positions in it: restoring a shorter text alone could
    // leave a cursor past its end. History, spelling ranges and composition data are not part of
    // it.
    struct Rollback
    {
        std::string mText;
        std::int32_t mCursorPos;
        std::int32_t mScrollHPos;
        bool mIsSelecting;
        std::int32_t mSelectionStart;
        std::int32_t mSelectionEnd;
    };

    // Take this before touching the text and pass it to doRollback if validation fails; a snapshot
    // taken after the edit would restore the rejected text.
    Rollback takeSnapshot() const;
    void doRollback(const Rollback& snapshot);
    void onKeystroke();
    // Gets only the new piece, while validateWholeText takes no argument and judges the text
    // already in the editor. Typing "a" into "12" gives the first "a" and the second "12a", so the
    // first runs before the edit and the second after it.
    bool prevalidateInput(const QDWString& piece) const;
    bool validateWholeText() const;
    // Shared by the ordinary paste and the paste of the primary selection, with the flag telling
    // them apart.
    void pasteHelper(bool is_primary);
    void updateAllowingLanguageInput();
    void updateTextPadding();
    void setTextAndHistoryLine(const std::string& text);
    bool isWordChar(qdwchar c) const;
    std::int32_t prevWordPos(std::int32_t cursor_pos) const;
    std::int32_t nextWordPos(std::int32_t cursor_pos) const;
    std::int32_t textWidth(std::int32_t first, std::int32_t count) const;
    void badKeystroke() const;
    void drawSpellCheck(std::int32_t rendered_chars, float text_bottom);
    bool insertMode() const;

    // One object backs both getText and getWText, so the narrow and wide forms describe the same
    // text.
    QDUIString mText;
    std::string mPrevText;
    QDUIString mLabel;
    // History is off until setHistoryEnabled turns it on; there is no parameter for it.
    bool mHaveHistory = false;
    std::vector<std::string> mLineHistory;
    std::size_t mCurrentHistoryLine = 0;
    QDViewBorder* mBorder = nullptr;
    // This and the other plain members without an initializer, such as the limits, the paddings
    // and several flags, hold no defined value until the constructor sets them. Give a new member
    // an initializer or set it there too.
    const QDFontGL* mGLFont;
    std::int32_t mMaxLengthBytes;
    std::int32_t mMaxLengthChars;
    std::int32_t mCursorPos = 0;
    std::int32_t mScrollHPos = 0;
    QDFrameTimer mScrollTimer;
    std::int32_t mTextPadLeft;
    std::int32_t mTextPadRight;
    std::int32_t mTextLeftEdge = 0;
    std::int32_t mTextRightEdge = 0;
    bool mCommitOnFocusLost;
    bool mRevertOnEsc;
    bool mKeystrokeOnEsc = false;
    keystroke_callback_t mKeystrokeCallback;
    // The flag and the two ends below are saved and restored together by Rollback.
    bool mIsSelecting = false;
    std::int32_t mSelectionStart = 0;
    std::int32_t mSelectionEnd = 0;
    // The -1 in these four fields means nothing has been recorded yet; 0 would not do, since it is
    // a valid coordinate and text position.
    std::int32_t mLastSelectionX = -1;
    std::int32_t mLastSelectionY = -1;
    std::int32_t mLastSelectionStart = -1;
    std::int32_t mLastSelectionEnd = -1;
    bool mSpellCheck;
    // Both ends start at -1, which no stretch of text can have, so the first comparison with a
    // real range finds a difference.
    std::int32_t mSpellCheckStart = -1;
    std::int32_t mSpellCheckEnd = -1;
    QDTimer mSpellCheckTimer;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> mMisspellRanges;
    std::vector<std::string> mSuggestionList;
    validate_func_t mPrevalidateFunc;
    validate_func_t mPrevalidateInputFunc;
    QDFrameTimer mKeystrokeTimer;
    QDTimer mTripleClickTimer;
    QDUIColor mCursorColor;
    QDUIColor mBgColor;
    QDUIColor mFgColor;
    QDUIColor mReadOnlyFgColor;
    QDUIColor mTentativeFgColor;
    QDUIColor mHighlightColor;
    QDUIColor mPreeditBgColor;
    std::int32_t mBorderThickness = 0;
    bool mIgnoreArrowKeys = false;
    bool mIgnoreTab;
    bool mDrawAsterixes;
    bool mSelectAllonFocusReceived;
    // Has no entry in Params and starts as true; setCommitSelectsAll changes it.
    bool mSelectAllonCommit = true;
    bool mPassDelete = false;
    bool mReadOnly = false;
    bool mShowImageFocused;
    bool mUseBgColor;
    QDWString mPreeditWString;
    QDWString mPreeditOverwrittenWString;
    // Positions in the text that bound the composition; see hasPreeditString for how an empty or
    // one-entry list is read.
    std::vector<std::int32_t> mPreeditPositions;
    standouts_t mPreeditStandouts;
    QDPointer<QDUIImage> mBgImage;
    QDPointer<QDUIImage> mBgImageDisabled;
    QDPointer<QDUIImage> mBgImageFocused;
    bool mReplaceNewlinesWithSpaces = true;
    // Disconnects by itself when destroyed. Members are destroyed in reverse order of declaration,
    // so the connection ends before the text and spelling data above it go away, and the signal
    // cannot reach them afterwards. Keep it below the members its slot uses.
    boost::signals2::scoped_connection mSpellCheckConnection;
    // Typed to the general view class, so getContextMenu has to convert it to the menu type.
    QDHandle<QDView> mContextMenuHandle;
};

#endif
