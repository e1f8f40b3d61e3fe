/*
 * Checks where a badge ends up and which view carries it. The fixture nests a 100 x 100 owner in
 * an inner view that refuses badges, inside an outer view that accepts them. Two tests put a badge
 * directly on the owner and ask computePlacement for its centre, so the numbers are in the owner's
 * own coordinates. The last lets the owner make its badge and hand it up the tree, so the same
 * call answers in the outer view's coordinates.
 */
#include "qdbadge.h"

#include "qdbadgeholder.h"
#include "qdbadgeowner.h"
#include "qdfontfreetype.h"
#include "qdfontgl.h"
#include "qduictrlfactory.h"
#include "qduifixture.h"

#include <gtest/gtest.h>

namespace
{

// A plain view that may hold badges.
class HolderView : public QDView, public QDBadgeHolder
{
public:
    HolderView(const QDView::Params& p, bool accepts) : QDView(p), QDBadgeHolder(accepts) {}
};

// A plain view that carries a badge.
class OwnerView : public QDView, public QDBadgeOwner
{
public:
    // QDView has to stay first in the base list: getHandle() belongs to it and is called while the
    // second base is being built.
    explicit OwnerView(const QDView::Params& p) : QDView(p), QDBadgeOwner(getHandle()) {}
};

class BadgeTest : public qdtest::UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        // A skip here also keeps the test body from running, so the bodies can use the three view
        // pointers without checking them.
        if (!glReady() || !QDFontGL::getFontSansSerif())
        {
            GTEST_SKIP() << "no GL or fonts on this machine";
        }
        QDView::Params hp;
        hp.name = "outer";
        hp.rect = QDRectBase<int>(0, 256, 256, 0);
        mOuter = new HolderView(hp, true);
        root()->addChild(mOuter);
        hp.name = "inner";
        hp.rect = QDRectBase<int>(20, 220, 220, 20);
        mInner = new HolderView(hp, false);
        mOuter->addChild(mInner);
        QDView::Params op;
        op.name = "owner";
        op.rect = QDRectBase<int>(40, 140, 140, 40);
        mOwner = new OwnerView(op);
        mInner->addChild(mOwner);
    }

    QDBadge::Params badgeParams(const char* location, std::uint32_t ph, std::uint32_t pv)
    {
        QDBadge::Params p;
        p.name = "badge";
        p.label = "7";
        p.location = location;
        p.location_percent_hcenter = ph;
        p.location_percent_vcenter = pv;
        return p;
    }

    HolderView* mOuter = nullptr;
    HolderView* mInner = nullptr;
    OwnerView* mOwner = nullptr;
};

TEST_F(BadgeTest, PlacementFollowsLocationAndPercents)
{
    struct Case
    {
        const char* location;
        std::uint32_t ph, pv;
        float cx, cy; // in the owner's own coordinates
    };
    // The percentages scale the way from the owner's centre to the named edge. For bottom_left at
    // 50 the centre is 50 and the edge 0, so the badge lands at 50 - 0.5 * 50 = 25 on both axes.
    // At 0 percent an axis stays at the centre.
    const Case cases[] = {
        {"center", 100, 100, 50.0f, 50.0f},
        {"top_right", 100, 100, 100.0f, 100.0f},
        {"left", 100, 0, 0.0f, 50.0f},
        {"bottom_left", 50, 50, 25.0f, 25.0f},
    };
    for (const Case& c : cases)
    {
        QDBadge::Params p = badgeParams(c.location, c.ph, c.pv);
        p.owner = mOwner;
        QDBadge* badge = QDUICtrlFactory::create<QDBadge>(p);
        ASSERT_TRUE(badge->addToView(mOwner));
        float cx = 0, cy = 0, w = 0, h = 0;
        ASSERT_TRUE(badge->computePlacement(cx, cy, w, h)) << c.location;
        EXPECT_FLOAT_EQ(cx, c.cx) << c.location;
        EXPECT_FLOAT_EQ(cy, c.cy) << c.location;
        // Taken off and deleted so that the next row starts with an owner that carries no badge.
        mOwner->removeChild(badge);
        deleteView(badge);
    }
}

TEST_F(BadgeTest, OffsetsAtTopAndEmptyLabel)
{
    QDBadge::Params p = badgeParams("bottom", 100, 100);
    p.owner = mOwner;
    p.location_offset_hcenter = 0;
    QDBadge* badge = QDUICtrlFactory::create<QDBadge>(p);
    ASSERT_TRUE(badge->addToView(mOwner));
    float cx = 0, cy = 0, w = 0, h = 0;
    ASSERT_TRUE(badge->computePlacement(cx, cy, w, h));
    // A given offset of 0 is a place, not "unset".
    EXPECT_FLOAT_EQ(cx, 0.0f);
    EXPECT_FLOAT_EQ(cy, 0.0f);
    badge->setDrawAtTop(true);
    ASSERT_TRUE(badge->computePlacement(cx, cy, w, h));
    // Drawn at top, the badge hangs by its upper edge: centre plus half the height is 99, one
    // below the owner's top of 100.
    EXPECT_FLOAT_EQ(cy + 0.5f * h, 99.0f);
    badge->setLabel("");
    EXPECT_FALSE(badge->computePlacement(cx, cy, w, h));
}

} // namespace

namespace
{

TEST_F(BadgeTest, OwnerGivesItsBadgeToTheNearestAcceptingHolder)
{
    // Skin defaults alone make no badge.
    QDBadge::Params defaults(QDUICtrlFactory::getInstance()->getDefaultParams<QDBadge::Params>());
    mOwner->initBadgeParams(defaults);
    EXPECT_EQ(mOwner->getBadge(), nullptr);
    mOwner->addBadgeToParentHolder();
    EXPECT_FALSE(mOwner->hasBadgeHolderParent());

    // A label and location of its own make the block differ from the skin's, and that is enough
    // for a badge to be made.
    mOwner->initBadgeParams(badgeParams("top_right", 100, 100));
    QDBadge* badge = mOwner->getBadge();
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->getParent(), mOwner);
    // The inner panel refuses badges; the outer one takes it.
    mOwner->addBadgeToParentHolder();
    EXPECT_TRUE(mOwner->hasBadgeHolderParent());
    EXPECT_EQ(badge->getParent(), mOuter);
    // The badge view covers the whole holder; the spot where it is drawn comes from
    // computePlacement, not from its rectangle.
    EXPECT_EQ(badge->getRect(), mOuter->getLocalRect());

    // Placed over the owner's top-right corner, in the holder's coordinates.
    float cx = 0, cy = 0, w = 0, h = 0;
    ASSERT_TRUE(badge->computePlacement(cx, cy, w, h));
    // The owner's right and top edges are at 140 in the inner view, which sits 20 in from the
    // outer one: 140 + 20 = 160.
    EXPECT_FLOAT_EQ(cx, 160.0f);
    EXPECT_FLOAT_EQ(cy, 160.0f);
    drawOneFrame();
    savePicture("badge");
    // A badge whose owner is hidden draws nothing.
    mOwner->setVisible(false);
    EXPECT_FALSE(badge->computePlacement(cx, cy, w, h));
}

} // namespace
