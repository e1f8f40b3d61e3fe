/*
 * Keeps rows as raw pointers in one deque and columns in two containers, one by name and one by
 * index, with selection, search, sorting and layout all working on those. Ordering is split in
 * two: inline setters such as setNeedsSort() and setAlternateSort() only change a flag, while the
 * deque and that flag are mutable so that a const call can still move the rows. A row index is
 * therefore good only until the next reordering, insertion or removal. Settings come in through
 * nested parameter blocks that carry most of their own defaults, and outside code is called back
 * through stored function objects and one boost signal.
 */
#ifndef QD_QDSCROLLLISTCTRL_H
#define QD_QDSCROLLLISTCTRL_H

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/signals2.hpp>

#include "qdctrlselectioninterface.h"
#include "qdf32uictrl.h"
#include "qdframetimer.h"
#include "qdscrolllistcolumn.h"
#include "qdscrolllistitem.h"
#include "qduictrl.h"
#include "qdviewborder.h"

// Forward declarations are enough because this header uses both types only through pointers; code
// that calls into them needs their full headers.
class QDContextMenu;
class QDScrollbar;

// A list of selectable rows of cells under named columns; rows are sorted
// lazily by one or more columns, found by typing and copied as text.
class QDScrollListCtrl : public QDUICtrl,
                         public QDEditMenuHandler,
                         public QDCtrlListInterface,
                         public QDCtrlScrollInterface
{
    QD_LOG_CLASS(QDScrollListCtrl);

public:
    // Groups the repeatable "column" and "row" blocks so that a whole table can be handed over as
    // one value inside Params.
    struct Contents : public QDInitParam::Block<Contents>
    {
        Multiple<QDScrollListColumn::Params> columns{"column"};
        Multiple<QDScrollListItem::Params> rows{"row"};
        Contents();
    };

    // Builds on the parameters of QDUICtrl. Entries written with a second argument carry a
    // default; those without one, such as most of the colors, get no default in these
    // declarations.
    struct Params : public QDInitParam::Block<Params, QDUICtrl::Params>
    {
        Optional<bool> multi_select{"multi_select", false};
        Optional<bool> commit_on_keyboard_movement{"commit_on_keyboard_movement", true};
        Optional<bool> commit_on_selection_change{"commit_on_selection_change", false};
        Optional<bool> mouse_wheel_opaque{"mouse_wheel_opaque", false};
        Optional<bool> background_visible{"background_visible", false};
        Optional<bool> draw_border{"draw_border", false};
        Optional<bool> draw_heading{"draw_heading", false};
        Optional<std::int32_t> heading_height{"heading_height", 0};
        Optional<std::int32_t> column_padding{"column_padding", 0};
        Optional<std::int32_t> row_padding{"row_padding", 2};
        Optional<std::int32_t> page_lines{"page_lines", 0};
        Optional<std::int32_t> search_column{"search_column", 0};
        // The default of -1 lies below every column index, since indexes start at 0, so it cannot
        // be mistaken for a request to sort by the first column.
        Optional<std::int32_t> sort_column{"sort_column", -1};
        Optional<bool> sort_ascending{"sort_ascending", true};
        Optional<bool> can_sort{"can_sort", true};
        Optional<std::string> selection_type{"selection_type", "row"};
        Optional<QDUIColor> fg_unselected_color{"fg_unselected_color"};
        Optional<QDUIColor> fg_selected_color{"fg_selected_color"};
        Optional<QDUIColor> bg_selected_color{"bg_selected_color"};
        Optional<QDUIColor> fg_disable_color{"fg_disable_color"};
        Optional<QDUIColor> bg_writeable_color{"bg_writeable_color"};
        Optional<QDUIColor> bg_readonly_color{"bg_readonly_color"};
        Optional<QDUIColor> hovered_color{"hovered_color"};
        Optional<QDUIColor> bg_stripe_color{"bg_stripe_color"};
        Optional<bool> draw_stripes{"draw_stripes", false};
        Optional<QDUIColor> highlighted_color{"highlighted_color"};
        Optional<Contents> contents{""};
        // Unlike the other bool entries in this block, this one has no default here, so "not
        // given" has to be kept apart from a plain false.
        Optional<bool> scroll_bar_bg_visible{"scroll_bar_bg_visible"};
        Optional<QDUIColor> scroll_bar_bg_color{"scroll_bar_bg_color"};
        Optional<QDViewBorder::Params> border{"border"};

        Params();
    };

    // The values are spelled out, so they stay the same if an entry is moved; ROW is also what
    // mSelectionType starts with.
    enum e_selection_type
    {
        ROW = 0,
        CELL = 1,
        HEADER = 2
    };
    // Which name menu a right click on a row opens.
    enum ContextMenuType
    {
        MENU_NONE = 0,
        MENU_AVATAR = 1,
        MENU_GROUP = 2
    };
    // Asked whether an avatar is a friend; no slot gives no answer.
    using is_friend_signal_t = boost::signals2::signal<bool(const QDUUID&)>;
    using sort_column_t = std::pair<std::int32_t, bool>;
    // Answers below 0 put the first row first; answers of every slot are
    // combined by taking the largest.
    using sort_slot_t =
        std::function<int(std::int32_t column, const QDScrollListItem*, const QDScrollListItem*)>;

    // Has to set every plain field that lacks an initializer below, such as mCanSort, mPageLines
    // and the padding values, because nothing else gives them a value before first use.
    explicit QDScrollListCtrl(const Params& p);
    ~QDScrollListCtrl() override;

    // Rows.
    int getItemCount() const override { return static_cast<int>(mItemList.size()); }
    bool isEmpty() const { return mItemList.empty(); }
    // Refuses the row (false, not taken over) once the list holds the maximum.
    bool addItem(QDScrollListItem* item, EAddPosition pos = ADD_POSITION_BOTTOM, bool needs_column = true);
    // A row the list refuses is deleted and null is answered.
    QDScrollListItem* addRow(const QDScrollListItem::Params& p, EAddPosition pos = ADD_POSITION_BOTTOM);
    // The row is the caller's again when it is refused (null answered).
    QDScrollListItem* addRow(QDScrollListItem* item, const QDScrollListItem::Params& p,
                             EAddPosition pos = ADD_POSITION_BOTTOM);
    QDScrollListItem* addStringUUIDItem(const std::string& label, const QDUUID& id,
                                        EAddPosition pos = ADD_POSITION_BOTTOM, bool enabled = true);
    bool setMaxItemCount(std::int32_t count);
    std::int32_t getMaxItemCount() const { return mMaxItemCount; }
    void deleteItems(const QDSD& value);
    void swapWithNext(std::int32_t index);
    void swapWithPrevious(std::int32_t index);
    // The answer is a position in mItemList, not a lasting identity: sorting, swapping, inserting
    // or deleting rows can make the same number mean another row. Keep the id and ask again when
    // needed.
    std::int32_t getItemIndex(const QDUUID& id) const;
    QDScrollListItem* addElement(const QDSD& element, EAddPosition pos = ADD_POSITION_BOTTOM,
                                 void* userdata = nullptr) override;
    using QDCtrlListInterface::addSimpleElement;
    // Declaring this overload would on its own hide the other addSimpleElement() overloads of
    // QDCtrlListInterface; the using line above keeps them callable on a QDScrollListCtrl.
    QDScrollListItem* addSimpleElement(const std::string& label, EAddPosition pos,
                                       const QDSD& value) override;
    QDScrollListItem* addSeparator(EAddPosition pos = ADD_POSITION_BOTTOM);
    void clearRows() override;
    void deleteSingleItem(std::int32_t index);
    void deleteSelectedItems();
    // The vector belongs to the caller but the rows in it do not. It is a snapshot, so its
    // pointers must not be used after the rows they point at have been deleted.
    std::vector<QDScrollListItem*> getAllData() const;
    QDScrollListItem* getItem(const QDSD& value) const;
    std::int32_t getItemIndex(const QDScrollListItem* item) const;
    QDScrollListItem* getItemByLabel(const std::string& label, bool case_sensitive = true,
                                     std::int32_t column = 0) const;

    // Columns.
    void addColumn(const QDScrollListColumn::Params& column, EAddPosition pos = ADD_POSITION_BOTTOM);
    void addColumn(const QDSD& column, EAddPosition pos = ADD_POSITION_BOTTOM) override;
    void clearColumns() override;
    void setColumnLabel(const std::string& column, const std::string& label) override;
    QDScrollListColumn* getColumn(std::int32_t index) const;
    QDScrollListColumn* getColumn(const std::string& name) const;
    // Counts the index list, not the name map, so it is the right upper bound for
    // getColumn(index): with 3 entries there, the valid indexes are 0 to 2.
    std::int32_t getNumColumns() const { return static_cast<std::int32_t>(mColumnsIndexed.size()); }
    void updateStaticColumnWidth(QDScrollListColumn* column, std::int32_t new_width);
    void dirtyColumns();
    void updateColumns(bool force = false);
    std::int32_t getColumnIndexFromOffset(std::int32_t x) const;
    QDRectBase<int> getCellRect(std::int32_t row, std::int32_t column) const;
    // Refers to the member itself, so a kept reference sees later layout changes and must not
    // outlive the list. Copy the rectangle to compare it before and after a layout.
    const QDRectBase<int>& getItemListRect() const { return mItemListRect; }
    std::int32_t getColumnPadding() const { return mColumnPadding; }
    std::int32_t getHeadingHeight() const { return mHeadingHeight; }
    bool getDisplayColumnHeaders() const { return mDisplayColumnHeaders; }

    // Sorting.
    bool setSort(std::int32_t column, bool ascending);
    void sortByColumn(const std::string& name, bool ascending) override;
    void sortByColumnIndex(std::int32_t column, bool ascending);
    // Const because readers need the rows in order too; it can reorder mItemList and set mSorted
    // only because both are mutable. Do not hold an iterator into the rows across this call.
    void updateSort() const;
    void sortOnce(std::int32_t column, bool ascending);
    void onClickColumn(QDScrollListColumn* column);
    std::string getSortColumnName() const;
    // Drops the sort keys only. The rows stay where they are and mSorted keeps its value, so the
    // order last reached remains in place.
    void clearSortOrder() { mSortColumns.clear(); }
    const std::vector<sort_column_t>& getSortColumns() const { return mSortColumns; }
    bool isSorted() const { return mSorted; }
    // Stores the opposite of its argument and moves no rows: setNeedsSort() leaves mSorted false,
    // while setNeedsSort(false) declares the present order good without checking it.
    void setNeedsSort(bool needs = true) { mSorted = !needs; }
    void setAlternateSort(bool alternate)
    {
        mAlternateSort = alternate;
        // Marks the rows unsorted even when the setting did not change, since an order made under
        // the other mode cannot be relied on.
        mSorted = false;
    }
    // Slots pile up: each call appends one, and no handle is given back for removing it. The
    // sorted flag is left alone, so call setNeedsSort() as well when rows already in order have to
    // be ordered again with the new slot.
    void addSortCallback(sort_slot_t slot) { mSortCallback.push_back(std::move(slot)); }
    void setSortChangedCallback(std::function<void()> callback)
    {
        mSortChangedCallback = std::move(callback);
    }
    bool getCanSort() const { return mCanSort; }

    // Search and highlighting.
    std::int32_t searchItems(const std::string& substring, bool case_sensitive = false, bool focus = true);
    std::int32_t searchItems(const QDWString& substring, bool case_sensitive = false, bool focus = true);
    bool highlightMatchingItems(const std::string& filter);
    void clearHighlightedItems();
    bool getNeedsScroll() const { return mNeedsScroll; }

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
    void selectPrevItem(bool extend);
    void selectNextItem(bool extend);
    std::int32_t selectMultiple(std::vector<QDUUID> ids);
    std::int32_t getNumSelected() const;
    // Relies on getFirstSelectedIndex() giving a negative number when nothing is selected; 0 is a
    // real answer, meaning the first row.
    bool hasSelectedItem() const { return getFirstSelectedIndex() >= 0; }
    bool selectItemAt(std::int32_t x, std::int32_t y, MASK mask);
    // A click on a cell; true when the cell took it (a check box).
    bool handleClick(std::int32_t x, std::int32_t y, MASK mask);
    QDScrollListItem* hitItem(std::int32_t x, std::int32_t y);
    // Only stores the limit; rows already selected are not touched by this call, even if there are
    // more of them than the new limit.
    void setMaxSelectable(std::uint32_t max) { mMaxSelectable = max; }
    void setMaxSelectionCallback(std::function<void()> callback)
    {
        mOnMaxSelectionCallback = std::move(callback);
    }
    void setDoubleClickCallback(std::function<void()> callback)
    {
        mOnDoubleClickCallback = std::move(callback);
    }
    void setDoubleClickCallback(void (*callback)(void*), void* userdata)
    {
        // Wraps the C style pair in a closure held by the same member as the overload above, so
        // whichever overload is called last wins. The userdata pointer is copied, not what it
        // points at, so that object must live until the callback is replaced or the list is gone.
        mOnDoubleClickCallback = [callback, userdata]() { callback(userdata); };
    }
    void setAllowKeyboardMovement(bool allow) { mAllowKeyboardMovement = allow; }
    e_selection_type getSelectionType() const { return mSelectionType; }

    // Edit commands.
    void copy() override;
    bool canCopy() const override;
    void cut() override;
    bool canCut() const override;
    void selectAll() override;
    bool canSelectAll() const override;
    void deselect() override;
    bool canDeselect() const override;
    QDUUID getStringUUIDSelectedItem() const;
    bool setSelectedByValue(const QDSD& value, bool selected) override;
    QDSD getSelectedValue() override;
    bool isSelected(const QDSD& value) const override;
    bool operateOnSelection(EOperation op) override;
    bool operateOnAll(EOperation op) override;
    std::string getSelectedItemLabel(std::int32_t column = 0) const;
    bool selectItemByLabel(const std::string& label, bool case_sensitive = true, std::int32_t column = 0);
    bool selectItemByPrefix(const QDWString& target, bool case_sensitive = false, std::int32_t column = -1);
    bool selectItemByPrefix(const std::string& target, bool case_sensitive = false, std::int32_t column = -1);
    void deselectAllItems(bool no_commit_on_change = false);
    // Hands out the stored pointer as it is, which is null before any row has been recorded. Check
    // it before use and do not keep it across the deletion of rows.
    QDScrollListItem* getLastSelectedItem() const { return mLastSelected; }
    void mouseOverHighlightNthItem(std::int32_t index);
    std::int32_t getMouseOverIndex() const { return mMouseOverIndex; }

    // Value and commit.
    void setValue(const QDSD& value) override;
    QDSD getValue() const override;
    bool isDirty() const override;
    void resetDirty() override;
    void setCommitOnKeyboardMovement(bool commit) { mCommitOnKeyboardMovement = commit; }
    void setCommitOnSelectionChange(bool commit) { mCommitOnSelectionChange = commit; }

    // Input.
    bool handleMouseDown(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleMouseUp(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleDoubleClick(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleHover(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleScrollWheel(std::int32_t x, std::int32_t y, std::int32_t clicks) override;
    bool handleScrollHWheel(std::int32_t x, std::int32_t y, std::int32_t clicks) override;
    // A text cell that needs one shows its tool tip over the cell; over the
    // header row the header answers.
    bool handleToolTip(std::int32_t x, std::int32_t y, MASK mask) override;
    // Opens the name menu of a row whose value is an avatar or group id.
    bool handleRightMouseDown(std::int32_t x, std::int32_t y, MASK mask) override;

    // Name menu.
    void setContextMenu(ContextMenuType type) { mContextMenuType = type; }
    ContextMenuType getContextMenuType() const { return mContextMenuType; }
    // The returned connection lets the caller disconnect the slot, which it should do before
    // anything the slot refers to goes away. With boost's default combiner, the last slot called
    // supplies the answer when several are connected.
    boost::signals2::connection setIsFriendCallback(const is_friend_signal_t::slot_type& slot);
    QDContextMenu* getPopupMenu() const;
    // This and the name menu actions below are static and take the id by value, so a call needs no
    // list object and works on its own copy of the id, whatever happens to the row it came from.
    static void showProfile(std::string id, bool is_group);
    static void sendIM(std::string id);
    static void addFriend(std::string id);
    static void removeFriend(std::string id);
    static void reportAbuse(std::string id, bool is_group);
    static void showNameDetails(std::string id, bool is_group);
    static void copyNameToClipboard(std::string id, bool is_group);
    static void copyVNURLToClipboard(std::string id, bool is_group);
    // The height every row needs, with the header row and the border.
    QDRectBase<int> getRequiredRect() override;
    // May be null, since the member starts that way; the same holds for getBorder().
    QDScrollbar* getScrollbar() const { return mScrollbar; }
    QDViewBorder* getBorder() const { return mBorder; }
    void onMouseLeave(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleKeyHere(KEY key, MASK mask) override;
    void setEnabled(bool enabled) override;
    void reshape(std::int32_t width, std::int32_t height, bool called_from_parent = true) override;
    bool handleUnicodeCharHere(std::uint32_t uni_char) override;
    // A list without a selection selects its first row first.
    void setFocus(bool take_focus) override;
    void onFocusReceived() override;
    void onFocusLost() override;
    // The "column" and "row" elements are contents, not child widgets.
    static bool preProcessChildNode(const std::string& element_name);
    // Empties only the typed text. The search timer and any highlighting on rows are not changed
    // here.
    void clearSearchString() { mSearchString.clear(); }
    const QDWString& getSearchString() const { return mSearchString; }

    // Layout and drawing.
    void fitContents(std::int32_t max_width, std::int32_t max_height);
    std::int32_t calcMaxContentWidth();
    void updateLayout();
    // Shown in place of the rows while the list is empty.
    void setCommentText(const std::string& text);
    std::int32_t getLineHeight() const { return mLineHeight; }
    // The tallest cell of any row plus the row padding.
    void updateLineHeight();
    // Reads the list's own stored position and does not ask the scrollbar, so the two have to be
    // kept in step whenever either one moves.
    int getScrollPos() const override { return mScrollLines; }
    void setScrollPos(int pos) override;
    void scrollToShowSelected() override;
    std::int32_t getPageLines() const;
    void draw() override;

    // QDCtrlSelectionInterface is not named among the direct bases, so it is reached through one
    // of them. These three conversions can shift the address because of multiple inheritance; let
    // the compiler convert, and never go through a void pointer to a different base.
    QDCtrlSelectionInterface* getSelectionInterface() { return this; }
    QDCtrlListInterface* getListInterface() { return this; }
    QDCtrlScrollInterface* getScrollInterface() { return this; }

    void selectItem(QDScrollListItem* item, std::int32_t cell, bool select_single_item = true);
    void deselectItem(QDScrollListItem* item);

private:
    std::int32_t rowAt(std::int32_t y) const;
    void commitIfChanged();
    void keyboardCommit();
    QDColor4 typeAheadColor() const;
    std::int32_t searchColumn();
    void clearSearchHighlight(QDScrollListItem* item);
    // Takes the keys as an argument instead of reading mSortColumns, so rows can be compared by
    // keys that are not stored in the list. If it is given to a standard sort, it must answer
    // false for two rows that rank equal, or the sort's behavior is undefined.
    bool itemBefore(const std::vector<sort_column_t>& keys, const QDScrollListItem* a,
                    const QDScrollListItem* b) const;

    // The deque adds cheaply at both ends, which suits adding at top or bottom. It holds raw
    // pointers, so erasing an entry frees nothing: the code that removes a row must also settle
    // its deletion and clear mLastSelected if it points there. Mutable for the sake of the const
    // updateSort().
    mutable std::deque<QDScrollListItem*> mItemList;
    // Owns the columns, keyed by name, so two columns cannot share a name. Erasing an entry
    // destroys its column at once.
    std::map<std::string, std::unique_ptr<QDScrollListColumn>> mColumns;
    // Points at columns owned by mColumns, in index order. It must be cleared or trimmed together
    // with that map, or it is left with dangling pointers.
    std::vector<QDScrollListColumn*> mColumnsIndexed;
    // Each entry pairs a column index with a direction, true being ascending: {2, false} means
    // column 2, descending. Since the entries hold indexes, not names, they go stale if the
    // columns are rebuilt in another order.
    std::vector<sort_column_t> mSortColumns;
    std::vector<sort_slot_t> mSortCallback;
    // This and the two callbacks below start out empty, and calling an empty std::function throws
    // std::bad_function_call, so each needs a test before it is called.
    std::function<void()> mSortChangedCallback;
    std::function<void()> mOnMaxSelectionCallback;
    std::function<void()> mOnDoubleClickCallback;
    void onScrollChange(std::int32_t new_pos, QDScrollbar* scrollbar);

    QDRectBase<int> mItemListRect;
    QDScrollbar* mScrollbar = nullptr;
    QDViewBorder* mBorder = nullptr;
    // The largest 32-bit signed value, so that by default the limit is out of practical reach and
    // an accepted row count still fits the int that getItemCount() answers.
    std::int32_t mMaxItemCount = 2147483647;
    std::uint32_t mMaxSelectable = 0;
    std::int32_t mNumDynamicColumns = 0;
    std::int32_t mTotalStaticColumnWidth = 0;
    std::int32_t mTotalColumnPadding = 0;
    std::int32_t mBorderThickness = 2;
    e_selection_type mSelectionType = ROW;
    // Starts false, so a new list counts as unsorted until something sets the flag.
    mutable bool mSorted = false;
    bool mAlternateSort = false;
    bool mCanSort;
    bool mColumnsDirty = false;
    bool mColumnWidthsDirty = false;
    bool mNeedsScroll = false;
    bool mAllowKeyboardMovement = true;
    bool mDisplayColumnHeaders = false;
    std::int32_t mHeadingHeight = 0;
    QDScrollListItem* mLastSelected = nullptr;
    std::int32_t mLineHeight = 0;
    std::int32_t mScrollLines = 0;
    std::int32_t mPageLines;
    std::int32_t mColumnPadding;
    std::int32_t mRowPadding;
    std::int32_t mSearchColumn;
    // -1 stands for no row, because 0 is already the first one; test for a negative value before
    // using it as an index into mItemList.
    std::int32_t mMouseOverIndex = -1;
    bool mAllowMultipleSelection;
    bool mCommitOnKeyboardMovement;
    bool mCommitOnSelectionChange;
    bool mMouseWheelOpaque;
    bool mBackgroundVisible;
    bool mCanSelect = true;
    bool mSelectionChanged = false;
    bool mDirty = false;
    // Starts at -1, which is no valid row index, so a list that has recorded nothing differs from
    // one whose first row, 0, was recorded.
    std::int32_t mOriginalSelection = -1;
    QDWString mSearchString;
    QDFrameTimer mSearchTimer;
    QDUIColor mFgUnselectedColor;
    QDUIColor mFgSelectedColor;
    QDUIColor mBgSelectedColor;
    QDUIColor mFgDisabledColor;
    QDUIColor mBgWriteableColor;
    QDUIColor mBgReadOnlyColor;
    QDUIColor mBgStripeColor;
    bool mDrawStripes = false;
    QDUICtrl* mCommentText = nullptr;
    ContextMenuType mContextMenuType = MENU_NONE;
    QDHandle<QDView> mPopupMenuHandle;
    // Null until a signal is created, so both the pointer and the optional answer of the signal
    // have to be checked when asking about a friend. Destroying the list destroys the signal and
    // disconnects its slots.
    std::unique_ptr<is_friend_signal_t> mIsFriendSignal;
    QDUIColor mHoveredColor;
    QDUIColor mHighlightedColor;
};

#endif
