#ifndef QD_QDACCORDIONCTRL_H
#define QD_QDACCORDIONCTRL_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <boost/signals2.hpp>

#include "qdpanel.h"
#include "qdtextbox.h"

class QDAccordionCtrlTab;
class QDScrollbar;

// A panel that stacks collapsible tabs from top to bottom. It sizes and
// places them, keeps at most one open in single-expansion mode, scrolls the
// stack with a bar of its own when the tabs are taller than it is (and by
// itself while something is dragged near its edges), moves the keyboard
// between tabs, remembers the selected tab, sorts the tabs by the owner's
// order and shows a help text while no tab is visible.
class QDAccordionCtrl : public QDPanel
{
public:
    // The owner's order of tabs; the owner keeps it alive while it is set.
    class QDTabComparator
    {
    public:
        virtual ~QDTabComparator() = default;
        // True when the first tab belongs before the second.
        virtual bool compare(const QDAccordionCtrlTab* first, const QDAccordionCtrlTab* second) const = 0;
    };

    // A comparator as the ordering function of a standard sort.
    class QDComparatorAdaptor
    {
    public:
        explicit QDComparatorAdaptor(const QDTabComparator& comparator) : mComparator(comparator) {}
        bool operator()(const QDAccordionCtrlTab* first, const QDAccordionCtrlTab* second) const
        {
            return mComparator.compare(first, second);
        }

    private:
        const QDTabComparator& mComparator;
    };

    struct Params : public QDInitParam::Block<Params, QDPanel::Params>
    {
        Optional<bool> single_expansion{"single_expansion", false};
        Optional<bool> fit_parent{"fit_parent", false};
        Optional<QDTextBox::Params> no_matched_tabs_text{"no_matched_tabs_text"};
        Optional<QDTextBox::Params> no_visible_tabs_text{"no_visible_tabs_text"};
    };

    explicit QDAccordionCtrl(const Params& p);
    ~QDAccordionCtrl() override;

    bool handleRightMouseDown(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleScrollWheel(std::int32_t x, std::int32_t y, std::int32_t clicks) override;
    bool postBuild() override;
    void onUpdateScrollToChild(const QDView* child) override;
    void reshape(std::int32_t width, std::int32_t height, bool called_from_parent = true) override;
    bool handleDragAndDrop(std::int32_t x, std::int32_t y, MASK mask, bool drop, std::int32_t cargo_type,
                           void* cargo_data, std::int32_t* accept, std::string& tooltip_msg) override;
    void draw() override;
    bool handleKeyHere(KEY key, MASK mask) override;
    std::int32_t notifyParent(const QDSD& info) override;
    void onOpen(const QDSD& key) override;
    void removeChild(QDView* view) override;

    void setTabComparator(const QDTabComparator* comparator) { mTabComparator = comparator; }

    // Adopts an accordion tab (any other view is ignored) at the bottom of
    // the stack and lays the stack out again.
    void addCollapsibleCtrl(QDView* view);
    // Lets a tab go without destroying it; the caller arranges afterwards.
    void removeCollapsibleCtrl(QDView* view);
    void arrange();
    void expandDefaultTab();
    QDAccordionCtrlTab* getExpandedTab() const;
    void sort();
    void reset();
    void setFilterSubString(const std::string& filter);

    const std::vector<QDAccordionCtrlTab*>& getTabs() const { return mAccordionTabs; }
    std::size_t size() const { return mAccordionTabs.size(); }
    QDAccordionCtrlTab* getSelectedTab() const { return mSelectedTab; }
    bool getFitParent() const { return mFitParent; }
    bool getSingleExpansion() const { return mSingleExpansion; }
    QDScrollbar* getScrollbar() const { return mScrollbar; }
    QDTextBox* getHelpTextBox() const { return mNoVisibleTabsHelpText; }
    const QDRectBase<int>& getInnerRect() const { return mInnerRect; }
    float getAutoScrollRate() const { return mAutoScrollRate; }
    // Scrolls the stack so that the rectangle, in local coordinates, is shown.
    void scrollToShowRect(const QDRectBase<int>& rect);
    bool autoScroll(std::int32_t x, std::int32_t y);

private:
    void initNoTabsWidget(const QDTextBox::Params& tb_params);
    void updateNoTabsHelpTextVisibility();
    void arrangeSingle();
    void arrangeMultiple();
    void finishArrange();
    void updateLayout(std::int32_t width, std::int32_t height);
    void showScrollbar(std::int32_t width, std::int32_t height);
    void hideScrollbar(std::int32_t width, std::int32_t height);
    void onScrollPosChangeCallback(std::int32_t pos, QDScrollbar* bar);
    void onCollapseCtrlCloseOpen(const QDUICtrl* ctrl);
    void forgetTab(const QDView* view);
    std::int32_t focusedTabIndex() const;
    bool anyTabVisible() const;
    std::int32_t scrollPos() const;
    bool scrollbarShown() const;

    std::vector<QDAccordionCtrlTab*> mAccordionTabs;
    std::map<const QDView*, boost::signals2::scoped_connection> mTabConnections;
    QDRectBase<int> mInnerRect;
    QDScrollbar* mScrollbar = nullptr;
    bool mSingleExpansion;
    bool mFitParent;
    bool mAutoScrolling = false;
    float mAutoScrollRate = 0.f;
    QDTextBox* mNoVisibleTabsHelpText = nullptr;
    std::string mNoMatchedTabsOrigString;
    std::string mNoVisibleTabsOrigString;
    QDAccordionCtrlTab* mSelectedTab = nullptr;
    const QDTabComparator* mTabComparator = nullptr;
};

#endif
