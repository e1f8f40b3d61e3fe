#ifndef QD_QDFLATLISTVIEW_H
#define QD_QDFLATLISTVIEW_H

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "qdctrlselectioninterface.h"
#include "qdf32uictrl.h"
#include "qdpanel.h"
#include "qdscrollcontainer.h"
#include "qdsd.h"
#include "qdtextbox.h"
#include "qduuid.h"

class QDViewBorder;

// Equality used to find items by value: same type, maps compared key by key
// whatever their insertion order, ids as ids, everything else as text.
bool qdsds_are_equal(const QDSD& a, const QDSD& b);

// A vertical, scrollable list of item panels, each paired with a value that
// names it to the program. Keeps a single or multiple selection, tells the
// panels when they are selected, sorts with an exchangeable comparator and
// shows a comment while no item is visible.
class QDFlatListView : public QDScrollContainer, public QDEditMenuHandler
{
public:
    using item_pair_t = std::pair<QDPanel*, QDSD>;
    using pairs_list_t = std::list<item_pair_t*>;
    using commit_signal_t = boost::signals2::signal<void(QDUICtrl*, const QDSD&)>;

    class ItemComparator
    {
    public:
        virtual ~ItemComparator() = default;
        // True when a is shown above b.
        virtual bool compare(const QDPanel* a, const QDPanel* b) const = 0;
    };

    class ItemReverseComparator : public ItemComparator
    {
    public:
        explicit ItemReverseComparator(const ItemComparator& comparator) : mComparator(comparator) {}
        bool compare(const QDPanel* a, const QDPanel* b) const override { return mComparator.compare(b, a); }

    private:
        const ItemComparator& mComparator;
    };

    struct Params : public QDInitParam::Block<Params, QDScrollContainer::Params>
    {
        Optional<bool> allow_select{"allow_select", false};
        Optional<bool> multi_select{"multi_select", false};
        Optional<bool> keep_one_selected{"keep_one_selected", false};
        Optional<bool> keep_selection_visible_on_reshape{"keep_selection_visible_on_reshape", false};
        Optional<std::uint32_t> item_pad{"item_pad", 0};
        Optional<QDTextBox::Params> no_items_text{"no_items_text"};
        Params();
    };

    static const QDSD SELECTED_EVENT;
    static const QDSD UNSELECTED_EVENT;

    explicit QDFlatListView(const Params& p);
    ~QDFlatListView() override;

    bool postBuild() override;
    bool canFocusChildren() const override { return false; }
    QDRectBase<int> getRequiredRect() override { return getItemsRect(); }
    void reshape(std::int32_t width, std::int32_t height, bool called_from_parent = true) override;
    void draw() override;
    bool handleKeyHere(KEY key, MASK mask) override;
    std::int32_t notify(const QDSD& info) override;
    virtual void clear();

    virtual bool addItem(QDPanel* item, const QDSD& value = QDSD(), EAddPosition pos = ADD_POSITION_BOTTOM,
                         bool rearrange = true);
    virtual bool insertItemAfter(QDPanel* after_item, QDPanel* item_to_add, const QDSD& value = QDSD());
    virtual bool removeItem(QDPanel* item, bool rearrange = true);
    virtual bool removeItemByValue(const QDSD& value, bool rearrange = true);
    virtual bool removeItemByUUID(const QDUUID& id, bool rearrange = true);
    virtual QDPanel* getItemByValue(const QDSD& value) const;
    virtual bool selectItem(QDPanel* item, bool select = true);
    virtual bool selectItemByValue(const QDSD& value, bool select = true);
    virtual bool selectItemByUUID(const QDUUID& id, bool select = true);
    virtual void getItems(std::vector<QDPanel*>& items) const;
    virtual void getValues(std::vector<QDSD>& values) const;
    virtual QDSD getSelectedValue() const;
    virtual void getSelectedValues(std::vector<QDSD>& values) const;
    virtual QDUUID getSelectedUUID() const;
    virtual void getSelectedUUIDs(std::vector<QDUUID>& ids) const;
    virtual QDPanel* getSelectedItem() const;
    virtual void getSelectedItems(std::vector<QDPanel*>& items) const;
    virtual void resetSelection(bool no_commit_on_deselection = false);
    virtual void rearrangeItems();
    virtual item_pair_t* getItemPair(QDPanel* item) const;
    virtual item_pair_t* getItemPair(const QDSD& value) const;
    virtual bool selectItemPair(item_pair_t* item_pair, bool select);
    virtual bool selectNextItemPair(bool is_up_direction, bool reset_selection = false);
    bool canSelectAll() const override;
    void selectAll() override;
    virtual bool isSelected(item_pair_t* item_pair) const;
    virtual bool removeItemPair(item_pair_t* item_pair, bool rearrange);
    void onFocusReceived() override;
    void onFocusLost() override;

    // Takes the pairs it inserts; the others stay the caller's.
    bool addItemPairs(pairs_list_t panel_list, bool rearrange = true);
    QDRectBase<int> getItemsRect() const;
    std::uint32_t size(bool only_visible_items = true) const;
    void sort();
    void notifyParentItemsRectChanged();
    // Hands back the panels that agree to leave, without destroying them.
    void detachItems(std::vector<QDPanel*>& detached);
    void setNoItemsCommentText(const std::string& text);
    void setComparator(const ItemComparator* comparator) { mItemComparator = comparator; }
    void setCommitOnSelectionChange(bool b) { mCommitOnSelectionChange = b; }
    void selectFirstItem();
    void selectLastItem();
    void scrollToShowFirstSelectedItem();
    boost::signals2::connection setReturnCallback(const commit_signal_t::slot_type& cb)
    {
        return mReturnSignal.connect(cb);
    }

    const pairs_list_t& getItemPairs() const { return mItemPairs; }
    const pairs_list_t& getSelectedItemPairs() const { return mSelectedItemPairs; }
    QDViewBorder* getSelectionBorder() const { return mSelectionBorder; }
    QDTextBox* getNoItemsCommentTextbox() const { return mNoItemsCommentTextbox; }
    QDPanel* getItemsPanel() const { return mItemsPanel; }
    bool getArrowKeySelection() const { return mArrowKeySelection; }

protected:
    void onItemMouseClick(item_pair_t* item_pair, MASK mask);
    void onItemRightMouseClick(item_pair_t* item_pair, MASK mask);

private:
    bool isInList(const QDPanel* item) const;
    void wireItem(item_pair_t* item_pair, bool tab_stop_off);
    void unwireItem(item_pair_t* item_pair);
    void disposeItem(item_pair_t* item_pair);
    QDRectBase<int> getLastSelectedItemRect() const;
    void updateSelectionBorder();
    void scrollItemIntoView(const QDPanel* item);
    void selectItemsRange(item_pair_t* clicked);

    QDPanel* mItemsPanel = nullptr;
    pairs_list_t mItemPairs;
    pairs_list_t mSelectedItemPairs;
    const ItemComparator* mItemComparator = nullptr;
    std::uint32_t mItemPad;
    bool mAllowSelection;
    bool mMultipleSelection;
    bool mKeepOneItemSelected;
    bool mKeepSelectionVisibleOnReshape;
    bool mCommitOnSelectionChange = false;
    bool mArrowKeySelection = false;
    std::int32_t mBorderThickness = 0;
    std::int32_t mItemsNoScrollWidth = 0;
    QDRectBase<int> mLastNotifiedItemsRect;
    QDTextBox* mNoItemsCommentTextbox = nullptr;
    QDViewBorder* mSelectionBorder = nullptr;
    commit_signal_t mReturnSignal;
    // The panels' click connections, cut when a pair goes away so that a
    // panel handed back to its owner never calls into a freed pair.
    std::map<const item_pair_t*, std::vector<boost::signals2::connection>> mItemConnections;
};

// A flat list whose item panels are filtered by a text; shows one message
// while the list is empty and another, naming the search term, while
// everything is filtered out.
class QDFlatListViewEx : public QDFlatListView
{
public:
    struct Params : public QDInitParam::Block<Params, QDFlatListView::Params>
    {
        Optional<std::string> no_items_msg{"no_items_msg"};
        Optional<std::string> no_filtered_items_msg{"no_filtered_items_msg"};
        Params();
    };

    explicit QDFlatListViewEx(const Params& p);

    void setFilterSubString(const std::string& filter);
    const std::string& getFilterSubString() const { return mFilterSubString; }
    void filterItems();
    void updateItemVisibility(QDPanel* item, const QDSD& action);
    void updateNoItemsMessage(const std::string& filter);
    void setForceShowingUnmatchedItems(bool show) { mForceShowingUnmatchedItems = show; }
    bool hasMatchedItems() const { return mHasMatchedItems; }

private:
    std::string mNoFilteredItemsMsg;
    std::string mNoItemsMsg;
    std::string mFilterSubString;
    bool mForceShowingUnmatchedItems = false;
    bool mHasMatchedItems = false;
};

#endif
