#ifndef QD_QDFOLDERVIEWITEM_H
#define QD_QDFOLDERVIEWITEM_H

#include <cstdint>
#include <list>
#include <set>
#include <string>
#include <vector>

#include "qdfolderviewmodel.h"
#include "qdpointer.h"
#include "qdview.h"

class QDFolderView;
class QDFolderViewFolder;

// One row of a tree: a label, an icon and, for folders, an arrow, bound to
// one model item from which it takes what it shows.
class QDFolderViewItem : public QDView
{
public:
    struct Params : public QDInitParam::Block<Params, QDView::Params>
    {
        Optional<QDFolderView*> root{"", nullptr};
        Optional<QDFolderViewModelItem*> listener{"", nullptr};
        Optional<std::int32_t> folder_indentation{"folder_indentation", 0};
        Optional<std::int32_t> item_height{"item_height", 0};
        Optional<std::int32_t> item_top_pad{"item_top_pad", 0};
        Optional<std::int32_t> icon_pad{"icon_pad", 0};
        Optional<std::int32_t> icon_width{"icon_width", 0};
        Optional<std::int32_t> text_pad{"text_pad", 0};
        Optional<std::int32_t> text_pad_right{"text_pad_right", 0};
        Optional<std::int32_t> arrow_size{"arrow_size", 0};
        Optional<std::int32_t> max_folder_item_overlap{"max_folder_item_overlap", 0};
        Optional<bool> allow_wear{"allow_wear", true};
        Optional<bool> allow_drop{"allow_drop", true};
        Optional<bool> single_folder_mode{"single_folder_mode", false};
        Optional<bool> double_click_override{"double_click_override", false};

        Params() = default;
    };

    static constexpr std::int32_t LABEL_RIGHT_MARGIN = 4;

    explicit QDFolderViewItem(const Params& p);
    ~QDFolderViewItem() override;

    const std::string& getName() const override;
    bool postBuild() override;
    bool handleMouseDown(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleMouseUp(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleRightMouseDown(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleDoubleClick(std::int32_t x, std::int32_t y, MASK mask) override;
    void onMouseLeave(std::int32_t x, std::int32_t y, MASK mask) override;
    void draw() override;

    virtual void addItem(QDFolderViewItem*) {}
    virtual void addFolder(QDFolderViewFolder*) {}
    virtual bool isHighlightAllowed() { return mIsSelected; }
    virtual bool isHighlightActive() { return mIsCurSelection; }
    virtual void openItem();
    virtual void addToFolder(QDFolderViewFolder* folder);
    virtual std::int32_t arrange(std::int32_t* width, std::int32_t* height);
    virtual std::int32_t getItemHeight() const { return mItemHeight; }
    virtual std::int32_t getLabelXPos();
    virtual bool setSelection(QDFolderViewItem* selection, bool open_item, bool take_keyboard_focus);
    virtual bool changeSelection(QDFolderViewItem* selection, bool selected);
    virtual void selectItem();
    virtual std::set<QDFolderViewItem*> getSelectionList() const { return {}; }
    virtual bool isRemovable();
    virtual bool isMovable();
    virtual void destroyView();
    virtual bool isFolderComplete() { return true; }
    virtual bool areChildrenInited() { return true; }
    virtual void setChildrenInited(bool) {}
    virtual void setOpen(bool) {}
    virtual bool isOpen() const { return false; }
    virtual QDFolderView* getRoot() { return mRoot; }
    virtual const QDFolderView* getRoot() const { return mRoot; }
    virtual bool passedFilter(std::int32_t filter_generation = -1);
    virtual bool isPotentiallyVisible(std::int32_t filter_generation = -1);

    void refresh();
    bool rename(const std::string& new_name);
    bool remove();
    bool isInSelection() const;
    QDFolderViewItem* getNextOpenNode(bool include_children = true);
    QDFolderViewItem* getPreviousOpenNode(bool include_children = true);

    bool isSelected() const { return mIsSelected; }
    void setIsSelected(bool selected) { mIsSelected = selected; }
    void setIsCurSelection(bool current) { mIsCurSelection = current; }
    const std::string& getLabel() const { return mLabel; }
    std::int32_t getIndentation() const { return mIndentation; }
    std::int32_t getIconPad() const { return mIconPad; }
    QDFolderViewFolder* getParentFolder() const { return mParentFolder; }
    void setParentFolder(QDFolderViewFolder* folder) { mParentFolder = folder; }
    QDFolderViewModelItem* getViewModelItem() const { return mViewModelItem.get(); }

protected:
    // Selection band and outline of the row's title line.
    void drawHighlight(bool filled);

    // The root passes itself here: it is built before it can be named in its own block.
    void setRootSelf(QDFolderView* root) { mRoot = root; }
    void dirtyLabelWidth() { mLabelWidthDirty = true; }

    std::string mLabel;
    std::string mLabelSuffix;
    std::int32_t mLabelWidth = 0;
    bool mLabelWidthDirty = false;
    bool mSuffixNeedsRefresh = false;
    std::int32_t mLocalIndentation;
    std::int32_t mIndentation = 0;
    std::int32_t mItemHeight;
    std::int32_t mArrowSize;
    std::int32_t mTextPad;
    std::int32_t mIconPad;
    std::int32_t mIconWidth;
    std::int32_t mMaxFolderItemOverlap;
    bool mAllowWear;
    bool mAllowDrop;
    bool mSingleFolderMode;
    bool mDoubleClickOverride;
    bool mIsSelected = false;
    bool mSelectPending = false;
    std::int32_t mDragStartX = 0;
    std::int32_t mDragStartY = 0;
    bool mIsCurSelection = false;
    QDFolderViewFolder* mParentFolder = nullptr;
    QDFolderView* mRoot;
    QDPointer<QDFolderViewModelItem> mViewModelItem;
};

// Applied to a subtree by the folders.
class QDFolderViewFunctor
{
public:
    virtual ~QDFolderViewFunctor() = default;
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
        RECURSE_UP_DOWN = 3
    };
    using items_t = std::list<QDFolderViewItem*>;
    using folders_t = std::list<QDFolderViewFolder*>;

    explicit QDFolderViewFolder(const QDFolderViewItem::Params& p);
    ~QDFolderViewFolder() override;

    void addItem(QDFolderViewItem* item) override;
    void addFolder(QDFolderViewFolder* folder) override;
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
    void extendSelectionTo(QDFolderViewItem* new_selection);
    void draw() override;

    virtual bool isCollapsed() { return false; }
    virtual void extractItem(QDFolderViewItem* item, bool detach_model_item = true);
    virtual void toggleOpen() { setOpen(!isOpen()); }
    virtual void requestArrange();
    virtual void setOpenArrangeRecursively(bool open, ERecurseType recurse = RECURSE_NO);

    bool needsArrange() const;
    bool hasVisibleChildren() const { return mHasVisibleChildren; }
    QDFolderViewItem* getNextFromChild(QDFolderViewItem* item, bool include_children = true);
    QDFolderViewItem* getPreviousFromChild(QDFolderViewItem* item, bool include_children = true);
    void applyFunctorToChildren(QDFolderViewFunctor& functor);
    void applyFunctorRecursively(QDFolderViewFunctor& functor);

    items_t& getItemsList() { return mItems; }
    folders_t& getFoldersList() { return mFolders; }
    float getCurHeight() const { return mCurHeight; }
    float getTargetHeight() const { return mTargetHeight; }

protected:
    bool inArrowZone(std::int32_t x);
    // Rows in display order: sub-folders, then items.
    std::vector<QDFolderViewItem*> displayOrder() const;

    items_t mItems;
    folders_t mFolders;
    bool mIsOpen = false;
    bool mHasVisibleChildren = false;
    float mCurHeight = 0.f;
    float mTargetHeight = 0.f;
    std::int32_t mLastArrangeGeneration = -1;
    std::int32_t mLastCalculatedWidth = 0;
    bool mIsFolderComplete = false;
    bool mAreChildrenInited = false;
};

#endif
