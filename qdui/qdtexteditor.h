/*
 * Declares the editable layer over QDTextBase, where a change to the text is a TextCmd object that
 * can execute, undo and redo itself on the text it is handed. The history is a deque of raw
 * command pointers, and mLastCmd and mPristineCmd refer to commands by address, so a command must
 * not be destroyed while either still points at it. Text being composed by an input method is
 * described by separate preedit strings and positions, exposed through the QDPreeditor interface.
 * Construction options arrive in Params, and callbacks can be attached later through setters.
 */
#ifndef QD_QDTEXTEDITOR_H
#define QD_QDTEXTEDITOR_H

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <boost/signals2.hpp>

#include "qdpreeditor.h"
#include "qdtextbase.h"
#include "qdtextvalidate.h"
#include "qduuid.h"

// Only pointers to these two types appear here, so forward declarations are enough; code that
// dereferences them needs the full definitions.
class QDContextMenu;
class QDViewBorder;

// The multi-line editable text widget: every user edit is an undoable
// command; keys, mouse, clipboard, a plain text buffer format and
// input-method composition.
class QDTextEditor : public QDTextBase, public QDPreeditor
{
    QD_LOG_CLASS(QDTextEditor);

public:
    using validate_func_t = std::function<bool(const QDWString&)>;
    using keystroke_signal_t = boost::signals2::signal<void(QDTextEditor*)>;
    using autoreplace_func_t =
        std::function<void(std::int32_t&, std::int32_t&, QDWString&, std::int32_t&, const QDWString&)>;

    // Extends the parameter block of QDTextBase, so one Params object carries the options of both
    // classes.
    struct Params : public QDInitParam::Block<Params, QDTextBase::Params>
    {
        Optional<std::string> default_text{"default_text"};
        Optional<QDTextValidate::validate_func_t, QDTextValidate::ValidateTextNamedFuncs>
            prevalidate_callback{"prevalidate_callback"};
        Optional<bool> embedded_items{"embedded_items", false};
        // On unless the caller says otherwise, as is auto_indent below; the other bool options
        // here start as false.
        Optional<bool> ignore_tab{"ignore_tab", true};
        Optional<bool> commit_on_focus_lost{"commit_on_focus_lost", false};
        Optional<bool> show_context_menu{"show_context_menu", false};
        Optional<bool> enable_tooltip_paste{"enable_tooltip_paste", false};
        Optional<bool> auto_indent{"auto_indent", true};
        Optional<QDUIColor> default_color{"default_color"};

        Params();
    };

    // An undoable edit.
    class TextCmd
    {
    public:
        TextCmd(std::int32_t pos, bool group_with_next, QDTextSegmentPtr segment = QDTextSegmentPtr());
        // Commands are held as TextCmd pointers, so deleting one through the base type needs a
        // virtual destructor to reach the derived part.
        virtual ~TextCmd() = default;
        // Commands are identified by address in mLastCmd and mPristineCmd; a copy would be a
        // different command with the same content.
        TextCmd(const TextCmd&) = delete;
        TextCmd& operator=(const TextCmd&) = delete;

        // Reports success as the result and the change in length through delta, whereas undo and
        // redo return a number directly. The text to change is passed on each call, because the
        // base class stores no editor pointer.
        virtual bool execute(QDTextBase* editor, std::int32_t* delta) = 0;
        virtual std::int32_t undo(QDTextBase* editor) = 0;
        virtual std::int32_t redo(QDTextBase* editor) = 0;
        // By default a command cannot grow, so each further character needs a command of its own.
        // A class that overrides this must override extendAndExecute as well, since the default of
        // that refuses too.
        virtual bool canExtend(std::int32_t) const { return false; }
        virtual void blockExtensions() {}
        // The default returns false without writing to the delta, so a caller has to test the
        // result before reading it.
        virtual bool extendAndExecute(QDTextBase*, std::int32_t, qdwchar, std::int32_t*) { return false; }
        virtual bool hasExtCharValue(qdwchar) const { return false; }

        bool groupWithNext() const { return mGroupWithNext; }
        std::int32_t getPosition() const { return mPos; }

    protected:
        std::int32_t mPos;
        // Ties this command to the one after it, so that a two-step change such as
        // deleteSelection(true) followed by an insertion can be treated as one.
        bool mGroupWithNext;
        QDTextBase::segment_vec_t mSegments;
    };

    class TextCmdInsert;
    class TextCmdAddChar;
    class TextCmdRemove;

    explicit QDTextEditor(const Params& p);
    ~QDTextEditor() override;

    void initFromParams(const Params& p);

    // View and control.
    bool handleMouseDown(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleMouseUp(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleMiddleMouseDown(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleRightMouseDown(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleDoubleClick(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleHover(std::int32_t x, std::int32_t y, MASK mask) override;
    void onMouseCaptureLost() override;
    void setEnabled(bool enabled) override;
    void draw() override;
    bool handleKeyHere(KEY key, MASK mask) override;
    bool handleUnicodeCharHere(std::uint32_t uni_char) override;
    // Widens the character and forwards it, so both character types end in one handler. Overriding
    // both overloads also matters because declaring just one would hide the other inherited name.
    bool handleUnicodeCharHere(qdwchar uni_char) override
    {
        return handleUnicodeCharHere(std::uint32_t(uni_char));
    }
    void setFocus(bool new_state) override;
    bool isDirty() const;
    void onCommit() override;
    void clear();
    void onFocusReceived() override;
    void onFocusLost() override;
    void onSpellCheckPerformed() override;
    // A default argument of a virtual function is picked from the static type of the caller's
    // pointer or reference, so this one should stay equal to that of the base declaration.
    void setText(const std::string& utf8str,
                 const QDStyle::Params& input_params = QDStyle::Params()) override;
    void appendWidget(const QDInlineViewSegment::Params& params, const std::string& text,
                      bool allow_undo) override;

    // Edit menu.
    void undo() override;
    bool canUndo() const override;
    void redo() override;
    bool canRedo() const override;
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
    // True even for an empty document, so the command stays available whatever the text holds.
    bool canSelectAll() const override { return true; }

    // Refuses for a read-only editor; a subclass can override it to apply a different rule.
    virtual bool canLoadOrSaveToFile() const { return !mReadOnly; }
    void makePristine();
    bool isPristine() const;
    bool tryToRevertToPristineState();
    void blockUndo();
    virtual bool importBuffer(const char* buffer, std::int32_t length);
    virtual bool exportBuffer(std::string& buffer);
    virtual bool handleSpecialKey(KEY key, MASK mask);
    // Hook for subclasses that store pasted items under another character; the base hands back the
    // character it was given.
    virtual qdwchar pasteEmbeddedItem(qdwchar ext_char) { return ext_char; }

    // The editing and spelling menu at a local point; built on first use.
    void showContextMenu(std::int32_t x, std::int32_t y);
    QDContextMenu* getContextMenu() const;

    // Input-method composition.
    void resetPreedit() override;
    void updatePreedit(const QDWString& preedit_string, const segment_lengths_t& preedit_segment_lengths,
                       const standouts_t& preedit_standouts, std::int32_t caret) override;
    void markAsPreedit(std::int32_t position, std::int32_t length) override;
    void getPreeditRange(std::int32_t* position, std::int32_t* length) const override;
    void getSelectionRange(std::int32_t* position, std::int32_t* length) const override;
    bool getPreeditLocation(std::int32_t query_offset, QDCoordGL* coord, QDPreeditRect* bounds,
                            QDPreeditRect* control) const override;
    float getPreeditFontSize() const override;
    // Returns the whole document text, not just the composed part. A caller that wants the
    // composition has to cut it out with the range from getPreeditRange.
    const QDWString& getPreeditString() const override { return getWText(); }
    // Positions act as boundaries, so it takes at least two of them to enclose text: 5 and 8
    // enclose characters 5 to 7, while a single entry encloses nothing.
    bool hasPreeditString() const { return mPreeditPositions.size() > 1; }
    const std::vector<std::int32_t>& getPreeditPositions() const { return mPreeditPositions; }

    // Editing primitives; each returns the signed number of characters added.
    std::int32_t insert(std::int32_t pos, const QDWString& wstr, bool group_with_next_op,
                        QDTextSegmentPtr segment = QDTextSegmentPtr());
    // The result is negative for text taken out: removing three characters gives -3, which a
    // caller can add to a running position or length.
    std::int32_t remove(std::int32_t pos, std::int32_t length, bool group_with_next_op);
    std::int32_t addChar(std::int32_t pos, qdwchar wc);
    void addChar(qdwchar wc);
    void addLineBreakChar(bool group_together = false);
    void deleteSelection(bool group_with_next_op);
    void insertText(const std::string& new_text);
    void insertText(const QDWString& new_text);

    void selectNext(const std::string& search_text_in, bool case_insensitive, bool wrap = true);
    bool replaceText(const std::string& search_text, const std::string& replace_text, bool case_insensitive,
                     bool wrap = true);
    void replaceTextAll(const std::string& search_text, const std::string& replace_text,
                        bool case_insensitive);
    void selectByCursorPosition(std::int32_t prev_cursor_pos, std::int32_t next_cursor_pos);
    void setCursorAndScrollToEnd();
    void getCurrentLineAndColumn(std::int32_t* line, std::int32_t* col, bool include_wordwrap) const;
    void getSelectedSegments(segment_vec_t& segments) const;
    // The first segment ending at or after the cursor; null when none does.
    QDTextSegmentPtr getPreviousSegment() const;
    void getSegmentsInRange(segment_vec_t& segments, std::int32_t start, std::int32_t end,
                            bool include_partial) const;
    // Points every link segment whose text was edited into another address
    // at that address; a label followed by its own greyed rest is kept.
    void updateLinkSegments();

    // Adds a listener beside those already connected and returns its connection, which the caller
    // can keep to disconnect it. The prevalidate and autoreplace setters below replace their
    // single callback instead.
    boost::signals2::connection setKeystrokeCallback(const keystroke_signal_t::slot_type& callback);
    void setPrevalidate(const validate_func_t& func) { mPrevalidateFunc = func; }
    // The callback answers by writing to its four non-const reference arguments; the last string
    // is input only.
    void setAutoreplaceCallback(const autoreplace_func_t& func) { mAutoreplaceCallback = func; }
    void setCommitOnFocusLost(bool commit) { mCommitOnFocusLost = commit; }
    void setDeletePassedOn(bool pass_on) { mDeletePassedOn = pass_on; }
    void setParseOnTheFly(bool parse) { mParseOnTheFly = parse; }
    bool getParseOnTheFly() const { return mParseOnTheFly; }
    void updateAllowingLanguageInput();
    void focusLostHelper();
    std::size_t getUndoStackSize() const { return mUndoStack.size(); }
    const QDUUID& getSourceID() const { return mSourceID; }

    static constexpr std::int32_t spacesPerTab() { return 4; }

protected:
    std::int32_t execute(TextCmd* cmd);
    // Destroys the commands newer than the last command in effect.
    void discardRedoHistory();
    // Before a typed character: drops the selection, or in overwrite mode the
    // character at the cursor; false when the editor is disabled.
    bool makeRoomToType();
    void onKeystroke();
    bool handleNavigationKey(KEY key, MASK mask);
    bool handleSelectionKey(KEY key, MASK mask);
    bool handleControlKey(KEY key, MASK mask);
    void pasteHelper(bool is_primary);
    void cleanStringForPaste(QDWString& clean_string);
    void pasteTextWithLinebreaks(const QDWString& clean_string);
    void removeCharOrTab();
    std::int32_t indentLine(std::int32_t pos, std::int32_t spaces);
    void indentSelectedLines(std::int32_t spaces);
    void autoIndent();
    void unindentLineBeforeCloseBrace();
    std::int32_t prevWordPos(std::int32_t cursor_pos) const;
    std::int32_t nextWordPos(std::int32_t cursor_pos) const;
    void drawPreeditMarker();

    autoreplace_func_t mAutoreplaceCallback;
    QDWString mPreeditWString;
    QDWString mPreeditOverwrittenWString;
    std::vector<std::int32_t> mPreeditPositions;
    std::vector<std::int32_t> mPreeditStandouts;
    QDUIColor mDefaultColor;
    bool mAutoIndent;
    bool mParseOnTheFly = true;
    QDViewBorder* mBorder = nullptr;
    QDHandle<QDView> mContextMenuHandle;
    // Starts true with no commands and a null mPristineCmd: the clean state of a new editor is its
    // text before the first command. A null pointer alone could not express that, hence the
    // separate flag.
    bool mBaseDocIsPristine = true;
    TextCmd* mPristineCmd = nullptr;
    // Null while no command is in effect. After three edits and one undo it refers to the second
    // command, and the third is redo history that discardRedoHistory would destroy.
    TextCmd* mLastCmd = nullptr;
    // A deque of raw pointers does not delete what they refer to, so taking a command off the
    // stack and destroying it are two separate steps.
    std::deque<TextCmd*> mUndoStack;
    // This flag and the next four, like mAutoIndent, have no initialiser here, so construction has
    // to set them before anything reads them.
    bool mIgnoreTab;
    bool mCommitOnFocusLost;
    bool mAllowEmbeddedItems;
    bool mShowContextMenu;
    bool mEnableTooltipPaste;
    bool mDeletePassedOn = false;
    bool mKeepSelectionOnReturn = false;
    QDUUID mSourceID;
    keystroke_signal_t mKeystrokeSignal;
    // Calling an empty std::function throws, so test this and mAutoreplaceCallback before use.
    validate_func_t mPrevalidateFunc;
};

#endif
