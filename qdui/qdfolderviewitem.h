/*
 * Defines the rows of a tree view and the folders that hold them. A folder is itself a row: it
 * overrides the leaf answers of the base class for adding, opening and loading children, so
 * callers can handle both kinds through one interface. Each row shares in the life of its model
 * item through a counted pointer, while its links to the parent folder and to the root are plain
 * pointers. The model sorts a folder through the lists the folder hands out and then asks it to
 * arrange, because a new order in the lists does not by itself move the rows.
 */
#ifndef QD_QDFOLDERVIEWITEM_H
#define QD_QDFOLDERVIEWITEM_H

#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "qdfolderviewmodel.h"
#include "qdpointer.h"
#include "qduicolor.h"
#include "qdview.h"

class QDFontGL;

// Only pointers to these two types are needed by the row class, so a declaration is enough; the
// folder class itself follows further down because it derives from the row.
class QDFolderView;
class QDFolderViewFolder;

// One row of a tree: a label, an icon and, for folders, an arrow, bound to
// one model item from which it takes what it shows.
class QDFolderViewItem : public QDView
{
public:
    // Extends the parameter block of the view by naming it as the base block. The images, the root
    // and the model item are passed as plain pointers, so the block keeps none of them alive.
    struct Params : public QDInitParam::Block<Params, QDView::Params>
    {
        Optional<QDUIImage*> folder_arrow_image{"folder_arrow_image", nullptr};
        Optional<QDUIImage*> selection_image{"selection_image", nullptr};
        Optional<QDFolderView*> root{"", nullptr};
        Optional<QDFolderViewModelItem*> listener{"", nullptr};
        Optional<std::int32_t> folder_indentation{"folder_indentation", 0};
        Optional<std::int32_t> item_height{"item_height", 0};
        Optional<std::int32_t> item_top_pad{"item_top_pad", 0};
        // Carried for the application; rows do not read it.
        Optional<std::int64_t> creation_date{"", 0};
        Optional<bool> allow_wear{"allow_wear", true};
        Optional<bool> allow_drop{"allow_drop", true};
        // The two colours are declared without a default value of their own, unlike the sizes and
        // switches around them.
        Optional<QDUIColor> font_color{"font_color"};
        Optional<QDUIColor> font_highlight_color{"font_highlight_color"};
        Optional<std::int32_t> left_pad{"left_pad", 0};
        Optional<std::int32_t> icon_pad{"icon_pad", 0};
        Optional<std::int32_t> icon_width{"icon_width", 0};
        Optional<std::int32_t> text_pad{"text_pad", 0};
        Optional<std::int32_t> text_pad_right{"text_pad_right", 0};
        Optional<std::int32_t> arrow_size{"arrow_size", 0};
        Optional<std::int32_t> max_folder_item_overlap{"max_folder_item_overlap", 0};
        Optional<bool> single_folder_mode{"single_folder_mode", false};
        Optional<bool> double_click_override{"double_click_override", false};

        Params() = default;
    };

    static constexpr std::int32_t LABEL_RIGHT_MARGIN = 4;
    // Drag-and-drop answers: refused, and accepted with several items droppable.
    static constexpr std::int32_t ACCEPT_NO = 1;
    static constexpr std::int32_t ACCEPT_YES_MULTI = 7;
    // Context-menu flags: the first selected row, and more than one row selected.
    static constexpr std::uint32_t FIRST_SELECTED_ITEM = 0x2;
    // The two flags are separate bits, so a row can carry both at once: 0x2 | 0x4 gives 0x6. Test
    // them with & and not with ==.
    static constexpr std::uint32_t ITEM_IN_MULTI_SELECTION = 0x4;

    static void initClass() {}
    static void cleanupClass();
    // The label font of a style: "SansSerif" "Small" in that style, else the default font.
    static const QDFontGL* getLabelFontForStyle(std::uint8_t style);

    explicit QDFolderViewItem(const Params& p);
    ~QDFolderViewItem() override;

    const std::string& getName() const override;
    bool postBuild() override;
    bool handleMouseDown(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleMouseUp(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleRightMouseDown(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleDoubleClick(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleHover(std::int32_t x, std::int32_t y, MASK mask) override;
    void onMouseLeave(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleDragAndDrop(std::int32_t x, std::int32_t y, MASK mask, bool drop, std::int32_t cargo_type,
                           void* cargo_data, std::int32_t* accept, std::string& tooltip_msg) override;
    void draw() override;

    // A leaf silently ignores children handed to it, and the folder class overrides both calls.
    // Code that calls through a base pointer gets no sign that nothing was added.
    virtual void addItem(QDFolderViewItem*) {}
    virtual void addFolder(QDFolderViewFolder*) {}
    // Selected and current are independent states: setIsSelected() and setIsCurSelection() each
    // write just their own flag, so several rows can be selected while one of them is the current
    // one.
    virtual bool isHighlightAllowed() { return mIsSelected; }
    virtual bool isHighlightActive() { return mIsCurSelection; }
    // Rows whose object was cut to the clipboard fade until the clipboard changes.
    virtual bool isFadeItem();
    virtual bool isFlashing() { return false; }
    virtual void setFlashState(bool) {}
    virtual void openItem();
    virtual void addToFolder(QDFolderViewFolder* folder);
    virtual std::int32_t arrange(std::int32_t* width, std::int32_t* height);
    virtual std::int32_t getItemHeight() const { return mItemHeight; }
    virtual std::int32_t getLabelXPos();
    virtual bool setSelection(QDFolderViewItem* selection, bool open_item, bool take_keyboard_focus);
    virtual bool changeSelection(QDFolderViewItem* selection, bool selected);
    virtual void selectItem();
    // Returns a new, empty set by value. The folder class below inherits this answer, so a class
    // that tracks a selection has to override it.
    virtual std::set<QDFolderViewItem*> getSelectionList() const { return {}; }
    virtual bool isRemovable();
    virtual bool isMovable();
    virtual void destroyView();
    // A plain row has no children to wait for, so it reports itself complete and initialised at
    // once and ignores setChildrenInited(). Folders answer from flags that both start as false.
    virtual bool isFolderComplete() { return true; }
    virtual bool areChildrenInited() { return true; }
    virtual void setChildrenInited(bool) {}
    // A leaf drops the request, so isOpen() still returns false after setOpen(true).
    virtual void setOpen(bool) {}
    virtual bool isOpen() const { return false; }
    virtual QDFolderView* getRoot() { return mRoot; }
    virtual const QDFolderView* getRoot() const { return mRoot; }
    // In the model item a negative generation is replaced by the filter's first success
    // generation. An override should repeat the default of -1, because C++ takes default arguments
    // from the static type of the call and not from the override that runs.
    virtual bool passedFilter(std::int32_t filter_generation = -1);
    virtual bool isPotentiallyVisible(std::int32_t filter_generation = -1);

    virtual void refresh();
    virtual void refreshSuffix();
    void arrangeAndSet(bool set_selection, bool take_keyboard_focus);
    void buildContextMenu(QDMenuGL& menu, std::uint32_t flags);
    bool rename(const std::string& new_name);
    bool remove();
    bool isInSelection() const;
    QDFolderViewItem* getNextOpenNode(bool include_children = true);
    QDFolderViewItem* getPreviousOpenNode(bool include_children = true);

    bool isSelected() const { return mIsSelected; }
    // Writes the flag and nothing else: the parent folder, the root and the model item are not
    // told.
    void setIsSelected(bool selected) { mIsSelected = selected; }
    void setIsCurSelection(bool current) { mIsCurSelection = current; }
    const std::string& getLabel() const { return mLabel; }
    std::int32_t getIndentation() const { return mIndentation; }
    std::int32_t getIconPad() const { return mIconPad; }
    QDFolderViewFolder* getParentFolder() const { return mParentFolder; }
    // Sets the upward link only. The folder's own list is not touched, so the caller has to keep
    // both sides in step.
    void setParentFolder(QDFolderViewFolder* folder) { mParentFolder = folder; }
    // Lends the pointer without handing over a reference. Code that holds the item for longer than
    // the row lives needs a counted pointer of its own. The result is null when the row has no
    // item.
    QDFolderViewModelItem* getViewModelItem() const { return mViewModelItem.get(); }
    const std::string& getLabelSuffix() const { return mLabelSuffix; }
    std::uint8_t getLabelStyle() const { return mLabelStyle; }
    bool getSingleFolderMode() const { return mSingleFolderMode; }
    bool isDragAndDropTarget() const { return mDragAndDropTarget; }
    bool isMouseOverTitle() const { return mIsMouseOverTitle; }
    float getArrowAngle() const { return mArrowAngle; }
    // Lent in the same way as the model item, and null when the row has no icon.
    const QDUIImage* getIcon() const { return mIcon.get(); }

protected:
    // Selection, focus, mouse-over and drop-target highlights of the row.
    void drawHighlight(bool show_context, bool filled, const QDUIColor& selection_color,
                       const QDUIColor& flash_color, const QDUIColor& outline_color,
                       const QDUIColor& mouse_over_color);
    void drawOpenFolderArrow(const Params& default_params, const QDUIColor& color);
    void drawLabel(const Params& default_params, bool filled);

    // The colours every row draws with, read once from the colour table.
    static QDUIColor sFgColor;
    static QDUIColor sHighlightBgColor;
    static QDUIColor sFlashBgColor;
    static QDUIColor sFocusOutlineColor;
    static QDUIColor sMouseOverColor;
    static QDUIColor sFilterBGColor;
    static QDUIColor sFilterTextColor;
    static QDUIColor sSuffixColor;
    static bool sColorSetInitialized;
    // Shared by all rows and keyed by the style byte, so a style has at most one entry. The map
    // holds plain pointers, so erasing an entry does not free the font.
    static std::map<std::uint8_t, const QDFontGL*> sFonts;

    // The root passes itself here: it is built before it can be named in its own block.
    void setRootSelf(QDFolderView* root) { mRoot = root; }
    // Marks the stored width as out of date and measures nothing. Code that changes the label text
    // without this call leaves mLabelWidth describing the old text.
    void dirtyLabelWidth() { mLabelWidthDirty = true; }

    std::string mLabel;
    std::string mLabelSuffix;
    std::int32_t mLabelWidth = 0;
    bool mLabelWidthDirty = false;
    std::uint8_t mLabelStyle = 0;
    bool mSuffixNeedsRefresh = false;
    QDPointer<QDUIImage> mIcon;
    QDPointer<QDUIImage> mIconOpen;
    QDPointer<QDUIImage> mIconOverlay;
    // This size and those below it that have no initialiser must be set by the constructor;
    // reading one before that is undefined behaviour.
    std::int32_t mLocalIndentation;
    std::int32_t mIndentation = 0;
    std::int32_t mItemHeight;
    std::int32_t mArrowSize;
    std::int32_t mTextPad;
    std::int32_t mIconPad;
    std::int32_t mIconWidth;
    std::int32_t mLeftPad;
    std::int32_t mTextPadRight;
    std::int32_t mMaxFolderItemOverlap;
    // 0 closed, -90 open; folders turn it.
    float mArrowAngle = 0.f;
    // Kept in the base row although its getter, hasVisibleChildren(), belongs to the folder class.
    bool mHasVisibleChildren = false;
    bool mDragAndDropTarget = false;
    bool mIsMouseOverTitle = false;
    // These four switches have no initialiser either, so the constructor must set them too.
    bool mAllowWear;
    bool mAllowDrop;
    bool mSingleFolderMode;
    bool mDoubleClickOverride;
    bool mIsSelected = false;
    bool mSelectPending = false;
    std::int32_t mDragStartX = 0;
    std::int32_t mDragStartY = 0;
    bool mIsCurSelection = false;
    bool mIsItemCut = false;
    std::int32_t mCutGeneration = 0;
    QDUIColor mFontColor;
    QDUIColor mFontHighlightColor;
    // Null while the row belongs to no folder. The pointer does not keep the folder alive, so it
    // must be reset or replaced before the folder goes away.
    QDFolderViewFolder* mParentFolder = nullptr;
    QDFolderView* mRoot;
    // The row counts a reference to its item, while the item points back with a plain pointer.
    // With counted pointers both ways the two would keep each other alive for ever.
    QDPointer<QDFolderViewModelItem> mViewModelItem;
};

// Applied to a subtree by the folders.
class QDFolderViewFunctor
{
public:
    virtual ~QDFolderViewFunctor() = default;
    // Folders and plain rows arrive through separate calls, so a functor need not cast a row to
    // learn its kind.
    virtual void doFolder(QDFolderViewFolder* folder) = 0;
    virtual void doItem(QDFolderViewItem* item) = 0;
};

// A row holding other rows: its sub-folders first, then its items, laid
// out below its own title line.
class QDFolderViewFolder : public QDFolderViewItem
{
public:
    enum ERecurseType
    {
        RECURSE_NO = 0,
        RECURSE_UP = 1,
        RECURSE_DOWN = 2,
        // The directions combine as bits: 1 | 2 = 3. A test for RECURSE_UP or RECURSE_DOWN with &
        // therefore also matches this value.
        RECURSE_UP_DOWN = 3
    };
    using items_t = std::list<QDFolderViewItem*>;
    using folders_t = std::list<QDFolderViewFolder*>;

    explicit QDFolderViewFolder(const QDFolderViewItem::Params& p);
    ~QDFolderViewFolder() override;

    void addItem(QDFolderViewItem* item) override;
    void addFolder(QDFolderViewFolder* folder) override;
    // Activating a folder is a toggle, so doing it to an open folder closes it. A subclass that
    // overrides toggleOpen() changes this behaviour as well.
    void openItem() override { toggleOpen(); }
    void addToFolder(QDFolderViewFolder* folder) override;
    std::int32_t arrange(std::int32_t* width, std::int32_t* height) override;
    bool setSelection(QDFolderViewItem* selection, bool open_item, bool take_keyboard_focus) override;
    bool changeSelection(QDFolderViewItem* selection, bool selected) override;
    bool isRemovable() override;
    bool isMovable() override;
    void destroyView() override;
    bool isFolderComplete() override { return mIsFolderComplete; }
    bool areChildrenInited() override { return mAreChildrenInited; }
    void setChildrenInited(bool inited) override { mAreChildrenInited = inited; }
    void setOpen(bool open) override;
    bool isOpen() const override { return mIsOpen; }
    bool handleMouseDown(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleDoubleClick(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleRightMouseDown(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleHover(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleDragAndDrop(std::int32_t x, std::int32_t y, MASK mask, bool drop, std::int32_t cargo_type,
                           void* cargo_data, std::int32_t* accept, std::string& tooltip_msg) override;
    // A drop onto the folder itself, not onto one of its rows.
    bool handleDragAndDropToThisFolder(MASK mask, bool drop, std::int32_t cargo_type, void* cargo_data,
                                       std::int32_t* accept, std::string& tooltip_msg);
    // Shift-click: selects the rows between the current row and the new one.
    void extendSelectionTo(QDFolderViewItem* new_selection);
    // The folder holding both rows (or their ancestors); reverse tells whether b comes first in it.
    static QDFolderViewFolder* getCommonAncestor(QDFolderViewItem* item_a, QDFolderViewItem* item_b,
                                                 bool& reverse);
    // The shown children strictly between start and end (from the first or to the last when null).
    void gatherChildRangeExclusive(QDFolderViewItem* start, QDFolderViewItem* end, bool reverse,
                                   std::vector<QDFolderViewItem*>& items);
    void draw() override;
    // Deletes a tree's root folder.
    void destroyRoot() { delete this; }
    bool descendantsPassedFilter(std::int32_t filter_generation = -1);
    // Turns the arrow towards the open state, or by the auto-open countdown during a drag.
    void updateLabelRotation();
    // Stores the value and does nothing more; the arrow itself is turned by updateLabelRotation().
    void setAutoOpenCountdown(float countdown) { mAutoOpenCountdown = countdown; }
    float getAutoOpenCountdown() const { return mAutoOpenCountdown; }

    virtual bool isCollapsed() { return false; }
    virtual void extractItem(QDFolderViewItem* item, bool detach_model_item = true);
    // Works through two virtual calls: for a closed folder isOpen() is false, so setOpen(true)
    // runs. An override of setOpen() is therefore reached from here and from openItem().
    virtual void toggleOpen() { setOpen(!isOpen()); }
    // The model calls this after sorting a folder, since the sort reorders the lists and leaves
    // the rows where they were laid out.
    virtual void requestArrange();
    virtual void setOpenArrangeRecursively(bool open, ERecurseType recurse = RECURSE_NO);

    bool needsArrange() const;
    bool hasVisibleChildren() const { return mHasVisibleChildren; }
    QDFolderViewItem* getNextFromChild(QDFolderViewItem* item, bool include_children = true);
    QDFolderViewItem* getPreviousFromChild(QDFolderViewItem* item, bool include_children = true);
    void applyFunctorToChildren(QDFolderViewFunctor& functor);
    void applyFunctorRecursively(QDFolderViewFunctor& functor);

    // Hands out the list itself and not a copy, which lets the model's sort reorder it in place.
    // Adding or erasing rows this way bypasses addItem() and extractItem(), so whatever those do
    // for a row is left undone.
    items_t& getItemsList() { return mItems; }
    folders_t& getFoldersList() { return mFolders; }
    float getCurHeight() const { return mCurHeight; }
    float getTargetHeight() const { return mTargetHeight; }

protected:
    bool inArrowZone(std::int32_t x);
    // Rows in display order: sub-folders, then items.
    std::vector<QDFolderViewItem*> displayOrder() const;

    // Items and sub-folders are kept and sorted in separate lists, so the two kinds do not mix
    // however the sorter ranks them.
    items_t mItems;
    folders_t mFolders;
    bool mIsOpen = false;
    float mCurHeight = 0.f;
    float mTargetHeight = 0.f;
    float mAutoOpenCountdown = 0.f;
    std::int32_t mLastArrangeGeneration = -1;
    std::int32_t mLastCalculatedWidth = 0;
    // Both loading flags start as false, the opposite of a plain row's answers, so a new folder
    // counts as incomplete until they are set.
    bool mIsFolderComplete = false;
    bool mAreChildrenInited = false;
};

#endif
