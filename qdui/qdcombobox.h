/*
 * Declares a control for choosing one item from a popup list or, when text entry is allowed, for
 * typing it into a line editor. The control works through a button, an editor and a list held by
 * pointer, and it presents itself to callers as both a selection and a list interface. Picking the
 * first or nth item goes through setCurrentByIndex, so choosing by position has one path. Settings
 * arrive in a Params block that nests the blocks of the child controls. The child pointers start
 * out null, and the inline helpers that call through them test them first.
 */
#ifndef QD_QDCOMBOBOX_H
#define QD_QDCOMBOBOX_H

#include <cstdint>
#include <memory>
#include <string>

#include "qdbutton.h"
#include "qdctrlselectioninterface.h"
#include "qdlineeditor.h"
#include "qdscrolllistctrl.h"
#include "qdsearchablecontrol.h"
#include "qduictrl.h"
#include "qduistring.h"

// The drop-down chooser: a button, a list of items that opens as a popup
// and, when text entry is allowed, a line editor that completes what is
// typed from the items.
class QDComboBox : public QDUICtrl, public QDCtrlListInterface, public qd::ui::SearchableControl
{
    QD_LOG_CLASS(QDComboBox);

public:
    // Values of the list_position parameter, which falls back to BELOW when it is left out.
    enum e_preferred_position
    {
        ABOVE = 0,
        BELOW = 1
    };

    // The struct passes itself to its base as a template argument, so the base can reach
    // declareValues at compile time without a virtual call.
    struct PreferredPositionValues
        : public QDInitParam::TypeValuesHelper<e_preferred_position, PreferredPositionValues>
    {
        static void declareValues();
    };

    // Builds on the list item's own parameters, so an item element accepts those as well as the
    // label added here.
    struct ItemParams : public QDInitParam::Block<ItemParams, QDScrollListItem::Params>
    {
        Optional<std::string> label{"label"};
    };

    // Adds to the parameters of the base control. Text entry and new values are both off by
    // default, so a caller who wants free typing has to ask for it.
    struct Params : public QDInitParam::Block<Params, QDUICtrl::Params>
    {
        Optional<bool> allow_text_entry{"allow_text_entry", false};
        Optional<bool> show_text_as_tentative{"show_text_as_tentative", true};
        Optional<bool> allow_new_values{"allow_new_values", false};
        Optional<std::int32_t> max_chars{"max_chars", 20};
        Optional<CommitCallbackParam> prearrange_callback{""};
        Optional<CommitCallbackParam> text_entry_callback{""};
        Optional<CommitCallbackParam> text_changed_callback{""};
        Optional<e_preferred_position, PreferredPositionValues> list_position{"list_position", BELOW};
        // Each child control takes a whole block of its own, so its settings can be given here
        // without being declared a second time.
        Optional<QDButton::Params> combo_button{"combo_button"};
        Optional<QDScrollListCtrl::Params> combo_list{"combo_list"};
        Optional<QDLineEditor::Params> combo_editor{"combo_editor"};
        Optional<QDButton::Params> drop_down_button{"drop_down_button"};
        // Repeated item elements collect here in one list, unlike the Optional members, which hold
        // a single value.
        Multiple<ItemParams> items{"item"};

        Params();
    };

    static constexpr std::int32_t MAX_COMBO_WIDTH = 500;

    explicit QDComboBox(const Params& p);
    ~QDComboBox() override;

    void initFromParams(const Params& p);
    bool postBuild() override;

    // Items.
    QDScrollListItem* add(const std::string& label, EAddPosition pos = ADD_POSITION_BOTTOM,
                          bool enabled = true);
    // The type of the second argument picks the overload: an id here, a general value in the next
    // one, a position in the one before. To add a disabled item the position must be written out
    // too, since enabled follows it.
    QDScrollListItem* add(const std::string& label, const QDUUID& id, EAddPosition pos = ADD_POSITION_BOTTOM,
                          bool enabled = true);
    QDScrollListItem* add(const std::string& label, const QDSD& value, EAddPosition pos = ADD_POSITION_BOTTOM,
                          bool enabled = true);
    QDScrollListItem* addSeparator(EAddPosition pos = ADD_POSITION_BOTTOM);
    bool remove(const std::string& label);
    // A number selects this overload and text the other, so remove(3) means position 3 while
    // remove("3") means the item labelled 3.
    bool remove(std::int32_t index);
    void clear() override;
    void sortByName(bool ascending = true);
    bool itemExists(const std::string& label);
    void setEnabledByValue(const QDSD& value, bool enabled);

    // Selection and value.
    void setValue(const QDSD& value) override;
    QDSD getValue() const override;
    bool isDirty() const override;
    void resetDirty() override;
    std::string getSimple() const;
    bool setSimple(const std::string& label);
    void setLabel(const std::string& label);
    void updateLabel();
    // Default arguments follow the static type of the pointer, not the override that runs, so an
    // overriding method should keep 0 as its default column.
    virtual std::string getSelectedItemLabel(std::int32_t column = 0) const;
    bool setCurrentByIndex(std::int32_t index);
    std::int32_t getCurrentIndex() const;
    // Starts at -1, which is no valid position, so test for a negative result before using it as
    // an index.
    std::int32_t getLastSelectedIndex() const { return mLastSelectedIndex; }

    // Selection and list interfaces.
    bool getCanSelect() const override { return true; }
    int getItemCount() const override;
    // Passes position 0 on and returns the answer unchanged, so an empty list is dealt with in
    // setCurrentByIndex and not here.
    bool selectFirstItem() override { return setCurrentByIndex(0); }
    bool selectNthItem(int index) override { return setCurrentByIndex(index); }
    bool selectItemRange(int first, int last) override;
    // The current item stands for the whole selection, so its index is also the first selected
    // one.
    int getFirstSelectedIndex() const override { return getCurrentIndex(); }
    bool setCurrentByID(const QDUUID& id) override;
    QDUUID getCurrentID() const override;
    bool setSelectedByValue(const QDSD& value, bool selected) override;
    QDSD getSelectedValue() override;
    bool isSelected(const QDSD& value) const override;
    bool operateOnSelection(EOperation op) override;
    bool operateOnAll(EOperation op) override;
    void addColumn(const QDSD& column, EAddPosition pos = ADD_POSITION_BOTTOM) override;
    void clearColumns() override;
    void setColumnLabel(const std::string& column, const std::string& label) override;
    QDScrollListItem* addElement(const QDSD& value, EAddPosition pos = ADD_POSITION_BOTTOM,
                                 void* userdata = nullptr) override;
    using QDCtrlListInterface::addSimpleElement;
    // Declaring this overload hides the others of the same name in the base class; the using line
    // above makes them callable again.
    QDScrollListItem* addSimpleElement(const std::string& value, EAddPosition pos, const QDSD& id) override;
    void clearRows() override;
    void sortByColumn(const std::string& name, bool ascending) override;
    // Returns this same object seen through a base class, so the pointer must not be used after
    // the combo box is gone.
    QDCtrlSelectionInterface* getSelectionInterface() { return this; }
    QDCtrlListInterface* getListInterface() { return this; }

    void onCommit() override;

    // Text entry.
    void setTextEntry(const std::string& text);
    void setKeystrokeOnEsc(bool on);
    void setLeftTextPadding(std::int32_t pad);
    void setButtonVisible(bool visible);
    void prearrangeList(const std::string& filter = std::string());
    // Answers from the setting and not from the editor pointer, so code that goes on to use
    // getTextEntry must still test for null.
    bool acceptsTextInput() const override { return mAllowTextEntry; }
    // Typed text that matches no item is shown as undecided.
    bool isTextTentative() const { return mTextEntry && mTextEntry->getTentative(); }
    QDLineEditor* getTextEntry() const { return mTextEntry; }

    // The list.
    virtual void showList();
    virtual void hideList();
    // The pointer is tested first, so a combo box that has no list yet counts as closed.
    bool isListVisible() const { return mList && mList->getVisible(); }
    QDScrollListCtrl* getList() const { return mList; }
    QDButton* getButton() const { return mButton; }

    // Connecting adds a callback and leaves earlier ones in place: after two calls both run. Keep
    // the returned connection if the callback has to be removed later.
    boost::signals2::connection setReturnCallback(const commit_callback_t& cb)
    {
        return mOnReturnSignal.connect(cb);
    }

    // Input and focus.
    bool handleToolTip(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleKeyHere(KEY key, MASK mask) override;
    bool handleUnicodeCharHere(std::uint32_t uni_char) override;
    void setFocus(bool take_focus) override;
    void onFocusLost() override;
    virtual void onTextEntry(QDLineEditor* line_editor);

protected:
    std::string _getSearchText() const override;
    void onSetHighlight() const override;

    void onButtonMouseDown();
    void onItemSelected();
    void onTextCommit();
    void updateSelection();
    void imageLoaded();
    std::int32_t arrowWidth() const;
    // Does nothing when there is no editor, so callers can use it whether or not text entry is
    // allowed.
    void setEditorTentative(bool tentative)
    {
        if (mTextEntry)
        {
            mTextEntry->setTentative(tentative);
        }
    }

    QDButton* mButton = nullptr;
    QDLineEditor* mTextEntry = nullptr;
    QDScrollListCtrl* mList = nullptr;
    // Has no initializer here, and neither do the text entry settings below, so each constructor
    // must set them before they are read.
    e_preferred_position mListPosition;
    QDPointer<QDUIImage> mArrowImage;
    QDUIString mLabel;
    bool mHasAutocompletedText = false;
    bool mAllowTextEntry;
    bool mAllowNewValues;
    std::int32_t mMaxChars;
    bool mTextEntryTentative;
    commit_callback_t mPrearrangeCallback;
    commit_callback_t mTextEntryCallback;
    commit_callback_t mTextChangedCallback;
    // A plain signals2 connection does not disconnect when it is destroyed, unlike a scoped one;
    // the link lasts until it is disconnected or the signal goes away.
    boost::signals2::connection mTopLostSignalConnection;
    boost::signals2::connection mImageLoadedConnection;
    // Dies with the control, which also ends the connections that setReturnCallback handed out.
    commit_signal_t mOnReturnSignal;
    std::int32_t mLastSelectedIndex = -1;
};

#endif
