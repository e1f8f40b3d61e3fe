/*
 * Tests a list that stacks panels, resizes itself to fit them and hides those outside its parent's
 * view. The fixture builds the chain root, holder, list; the holder records each height the list
 * reports through notifyParent, and the panels record their update calls. Panel rectangles are
 * relative to the list and the list's rectangle to the holder, so moving the list changes which
 * panels can be seen.
 */
#include "qdscrollingpanellist.h"

#include "qduictrlfactory.h"
#include "qduifixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

class CountingPanel : public QDScrollingPanel
{
public:
    explicit CountingPanel(const QDPanel::Params& p) : QDScrollingPanel(p) {}
    void updatePanel(bool allow_modify) override { mUpdates.push_back(allow_modify); }
    std::vector<bool> mUpdates;
};

// A parent that records the sizes its list reports.
class SizeListener : public QDView
{
public:
    explicit SizeListener(const QDView::Params& p) : QDView(p) {}
    std::int32_t notifyParent(const QDSD& info) override
    {
        if (info["action"].asString() == "size_changes")
        {
            mHeights.push_back(static_cast<std::int32_t>(info["height"].asInteger()));
            // A size report carries the height alone, even when the list's width changes too.
            EXPECT_FALSE(info.has("width"));
        }
        return 1;
    }
    std::vector<std::int32_t> mHeights;
};

class ScrollingPanelListTest : public qdtest::UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        qdtest::UIRoot::ensure();
        QDView::Params vp;
        vp.name = "holder";
        vp.rect = QDRectBase<int>(0, 100, 200, 0);
        mHolder = new SizeListener(vp);
        root()->addChild(mHolder);
        QDScrollingPanelList::Params lp;
        lp.name = "panels";
        lp.rect = QDRectBase<int>(0, 100, 10, 90);
        mList = new QDScrollingPanelList(lp);
        // The list needs its parent before the first addPanel, or the holder would miss that size
        // report.
        mHolder->addChild(mList);
    }

    CountingPanel* panel(std::int32_t width, std::int32_t height)
    {
        QDPanel::Params p;
        p.name = "p";
        // The left edge starts at 5 so that the tests can see the list move the panel to 0.
        p.rect = QDRectBase<int>(5, height, 5 + width, 0);
        return new CountingPanel(p);
    }

    SizeListener* mHolder = nullptr;
    QDScrollingPanelList* mList = nullptr;
};

TEST_F(ScrollingPanelListTest, NewestPanelOnTopSixPixelsApart)
{
    CountingPanel* first = panel(50, 30);
    CountingPanel* second = panel(80, 40);
    CountingPanel* third = panel(60, 50);
    EXPECT_EQ(mList->addPanel(first), 30);
    // addPanel returns the new total height: 30 + 6 + 40 = 76, then 76 + 6 + 50 = 132.
    EXPECT_EQ(mList->addPanel(second), 76);
    EXPECT_EQ(mList->addPanel(third), 132);
    EXPECT_EQ(mHolder->mHeights, (std::vector<std::int32_t>{30, 76, 132}));

    // The list keeps its top-left corner and is as wide as its widest panel.
    EXPECT_EQ(mList->getRect(), QDRectBase<int>(0, 100, 80, -32));
    EXPECT_EQ(third->getRect(), QDRectBase<int>(0, 132, 60, 82));
    EXPECT_EQ(second->getRect(), QDRectBase<int>(0, 76, 80, 36));
    EXPECT_EQ(first->getRect(), QDRectBase<int>(0, 30, 50, 0));

    mList->updatePanels(true);
    // This panel lies below the holder, at -32 to -2 in its coordinates, and is updated all the
    // same. The single entry also shows that adding a panel does not update it.
    EXPECT_EQ(first->mUpdates, (std::vector<bool>{true}));

    mList->clearPanels();
    EXPECT_TRUE(mList->getPanelList().empty());
    // An empty list shrinks to 1 x 1 at the same top-left corner instead of to nothing.
    EXPECT_EQ(mList->getRect(), QDRectBase<int>(0, 100, 1, 99));
    EXPECT_EQ(mHolder->mHeights.back(), 1);
}

TEST_F(ScrollingPanelListTest, PanelsOutsideTheParentsViewAreHidden)
{
    // Parent 200 x 100: the area runs x 2..194, y 0..94 of the parent.
    mHolder->setRect(QDRectBase<int>(0, 100, 200, 0));
    CountingPanel* low = panel(50, 30);
    CountingPanel* high = panel(50, 40);
    mList->addPanel(low);
    mList->addPanel(high);
    struct Case
    {
        std::int32_t list_bottom;
        bool low_visible;
        bool high_visible;
    };
    // The stack is 76 high: low spans 0..30 and high 36..76 of the list.
    for (const Case& c :
         {Case{0, true, true}, Case{94, false, false}, Case{64, true, false}, Case{-30, false, true}})
    {
        const QDRectBase<int>& rect = mList->getRect();
        // Moves by the difference, so each case sets an absolute bottom wherever the last one left
        // the list.
        mList->translate(0, c.list_bottom - rect.mBottom);
        mList->updatePanelVisiblilty();
        // Touching the area's edge is not enough to be visible. At 94 low starts just where the
        // area ends; at 64 low fills 64 to 94 and high starts at 100; at -30 low ends at 0 and
        // high covers 6 to 46.
        EXPECT_EQ(low->getVisible(), c.low_visible) << c.list_bottom;
        EXPECT_EQ(high->getVisible(), c.high_visible) << c.list_bottom;
    }
}

} // namespace
