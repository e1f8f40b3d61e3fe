#ifndef QD_QDSCROLLLISTCTRL_H
#define QD_QDSCROLLLISTCTRL_H

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "qdctrlselectioninterface.h"
#include "qdframetimer.h"
#include "qdscrolllistitem.h"
#include "qduictrl.h"

// A list of selectable rows of cells. This build carries one column of text
// cells: what drop-down lists need.
class QDScrollListCtrl : public QDUICtrl, public QDCtrlListInterface, public QDCtrlScrollInterface
{
    QD_LOG_CLASS(QDScrollListCtrl);

public:
    struct Contents : public QDInitParam::Block<Contents>
    {
        Multiple<QDScrollListItem::Params> rows{"row"};
        Contents();
    };

    struct Params : public QDInitParam::Block<Params, QDUICtrl::Params>
    {
        Optional<bool> multi_select{"multi_select", false};
        Optional<bool> commit_on_keyboard_movement{"commit_on_keyboard_movement", true};
        Optional<bool> commit_on_selection_change{"commit_on_selection_change", false};
        Optional<bool> mouse_wheel_opaque{"mouse_wheel_opaque", false};
        Optional<bool> background_visible{"background_visible", false};
        Optional<std::int32_t> column_padding{"column_padding", 0};
        Optional<std::int32_t> row_padding{"row_padding", 2};
        Optional<std::int32_t> page_lines{"page_lines", 0};
        Optional<std::int32_t> search_column{"search_column", 0};
        Optional<QDUIColor> fg_unselected_color{"fg_unselected_color"};
        Optional<QDUIColor> fg_selected_color{"fg_selected_color"};
        Optional<QDUIColor> bg_selected_color{"bg_selected_color"};
        Optional<QDUIColor> fg_disable_color{"fg_disable_color"};
        Optional<QDUIColor> bg_writeable_color{"bg_writeable_color"};
        Optional<QDUIColor> bg_readonly_color{"bg_readonly_color"};
        Optional<QDUIColor> hovered_color{"hovered_color"};
        Optional<QDUIColor> highlighted_color{"highlighted_color"};
        Optional<Contents> contents{""};

        Params();
    };

    explicit QDScrollListCtrl(const Params& p);
    ~QDScrollListCtrl() override;

    // Rows.
    int getItemCount() const override { return static_cast<int>(mItemList.size()); }
    bool isEmpty() const { return mItemList.empty(); }
    bool addItem(QDScrollListItem* item, EAddPosition pos = ADD_POSITION_BOTTOM);
    QDScrollListItem* addRow(const QDScrollListItem::Params& p, EAddPosition pos = ADD_POSITION_BOTTOM);
    QDScrollListItem* addElement(const QDSD& element, EAddPosition pos = ADD_POSITION_BOTTOM,
                                 void* userdata = nullptr) override;
    using QDCtrlListInterface::addSimpleElement;
    QDScrollListItem* addSimpleElement(const std::string& label, EAddPosition pos,
                                       const QDSD& value) override;
    QDScrollListItem* addSeparator(EAddPosition pos);
    void clearRows() override;
    void deleteSingleItem(std::int32_t index);
    void deleteSelectedItems();
    std::vector<QDScrollListItem*> getAllData() const;
    QDScrollListItem* getItem(const QDSD& value) const;
    std::int32_t getItemIndex(const QDScrollListItem* item) const;
    QDScrollListItem* getItemByLabel(const std::string& label, bool case_sensitive = true,
                                     std::int32_t column = 0) const;

    // Columns: the list keeps one.
    void addColumn(const QDSD& column, EAddPosition pos = ADD_POSITION_BOTTOM) override;
    void clearColumns() override;
    void setColumnLabel(const std::string& column, const std::string& label) override;
    std::int32_t getNumColumns() const { return static_cast<std::int32_t>(mColumnNames.size()); }
    void sortByColumn(const std::string& name, bool ascending) override;
    void sortOnce(std::int32_t column, bool ascending);

    // Selection.
    bool getCanSelect() const override { return mCanSelect; }
    bool selectFirstItem() override;
    bool selectNthItem(int index) override;
    bool selectItemRange(int first, int last) override;
    int getFirstSelectedIndex() const override;
    QDScrollListItem* getFirstSelected() const;
    std::vector<QDScrollListItem*> getAllSelected() const;
    bool setCurrentByID(const QDUUID& id) override { return selectByID(id); }
    QDUUID getCurrentID() const override { return getStringUUIDSelectedItem(); }
    bool selectByID(const QDUUID& id);
    QDUUID getStringUUIDSelectedItem() const;
    bool setSelectedByValue(const QDSD& value, bool selected) override;
    QDSD getSelectedValue() override;
    bool isSelected(const QDSD& value) const override;
    bool operateOnSelection(EOperation op) override;
    bool operateOnAll(EOperation op) override;
    std::string getSelectedItemLabel(std::int32_t column = 0) const;
    bool selectItemByLabel(const std::string& label, bool case_sensitive = true, std::int32_t column = 0);
    bool selectItemByPrefix(const QDWString& target, bool case_sensitive = false, std::int32_t column = -1);
    void deselectAllItems(bool no_commit_on_change = false);
    void deselect() { deselectAllItems(false); }
    QDScrollListItem* getLastSelectedItem() const { return mLastSelected; }
    void mouseOverHighlightNthItem(std::int32_t index);
    std::int32_t getMouseOverIndex() const { return mMouseOverIndex; }

    // Value and commit.
    void setValue(const QDSD& value) override;
    QDSD getValue() const override;
    bool isDirty() const override;
    void resetDirty() override;
    void setCommitOnKeyboardMovement(bool commit) { mCommitOnKeyboardMovement = commit; }

    // Input.
    bool handleMouseDown(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleMouseUp(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleDoubleClick(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleHover(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleScrollWheel(std::int32_t x, std::int32_t y, std::int32_t clicks) override;
    void onMouseLeave(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleKeyHere(KEY key, MASK mask) override;
    bool handleUnicodeCharHere(std::uint32_t uni_char) override;
    void clearSearchString() { mSearchString.clear(); }
    const QDWString& getSearchString() const { return mSearchString; }

    // Layout and drawing.
    void fitContents(std::int32_t max_width, std::int32_t max_height);
    std::int32_t calcMaxContentWidth() const;
    std::int32_t getLineHeight() const { return mLineHeight; }
    int getScrollPos() const override { return mScrollLines; }
    void setScrollPos(int pos) override;
    void scrollToShowSelected() override;
    std::int32_t getPageLines() const;
    void draw() override;

    QDCtrlSelectionInterface* getSelectionInterface() { return this; }
    QDCtrlListInterface* getListInterface() { return this; }
    QDCtrlScrollInterface* getScrollInterface() { return this; }

private:
    std::int32_t rowAt(std::int32_t y) const;
    void selectItem(QDScrollListItem* item, bool select_single_item = true);
    void deselectItem(QDScrollListItem* item);
    void commitIfChanged();
    std::int32_t searchColumn() const;
    bool selectAndCommitByKeyboard(std::int32_t index);

    std::deque<QDScrollListItem*> mItemList;
    std::vector<std::string> mColumnNames;
    QDScrollListItem* mLastSelected = nullptr;
    std::int32_t mLineHeight = 0;
    std::int32_t mScrollLines = 0;
    std::int32_t mPageLines;
    std::int32_t mColumnPadding;
    std::int32_t mRowPadding;
    std::int32_t mSearchColumn;
    std::int32_t mMouseOverIndex = -1;
    bool mAllowMultipleSelection;
    bool mCommitOnKeyboardMovement;
    bool mCommitOnSelectionChange;
    bool mMouseWheelOpaque;
    bool mBackgroundVisible;
    bool mCanSelect = true;
    bool mSelectionChanged = false;
    bool mDirty = false;
    std::int32_t mOriginalSelection = -1;
    QDWString mSearchString;
    QDFrameTimer mSearchTimer;
    QDUIColor mFgUnselectedColor;
    QDUIColor mFgSelectedColor;
    QDUIColor mBgSelectedColor;
    QDUIColor mFgDisabledColor;
    QDUIColor mBgWriteableColor;
    QDUIColor mHoveredColor;
    QDUIColor mHighlightedColor;
};

#endif
