/*
 * Exercises QDView trees and the global focus manager: reading parameters from XUI, child order
 * and ownership, layout, mouse and key routing, focus changes, edge snapping, export and tree
 * iteration. Views made with new are handed to a parent through addChild, which then owns them, so
 * tests keep just the roots on the stack. Probe and FocusCtrl write to one shared log, which lets
 * a test compare the order of notifications across several views. That log and gFocusMgr outlive a
 * test, so the QDViewTest fixture resets both.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "qdlogcapture.h"
#include "qdrunframe.h"
#include "qduictrl.h"
#include "qdview.h"
#include "qdxmlnode.h"
#include "qdxuiparser.h"

namespace
{
// Reads one XUI element into a Params block, as a layout file would supply it. EXPECT is used
// because ASSERT needs a function returning void, so a parse error is reported and the function
// still returns its block.
QDView::Params paramsFromXUI(const std::string& xml)
{
    QDXMLNodePtr root;
    EXPECT_TRUE(QDXMLNode::parseBuffer(xml.data(), static_cast<std::uint32_t>(xml.size()), root, nullptr));
    QDView::Params p;
    QDXUIParser().readXUI(root, p, "view_test.xml");
    return p;
}

// Rects are written left, top, right, bottom with y growing upwards: {0, 100, 100, 0} is a 100 by
// 100 square standing on the origin.
QDView::Params named(const std::string& name, QDRectBase<int> rect = QDRectBase<int>())
{
    QDView::Params p;
    p.name = name;
    p.rect = rect;
    return p;
}

// A view that records what reaches it.
class Probe : public QDView
{
public:
    // With handles set to false the probe still records each event but reports it as unused, which
    // shows whether opacity alone stops an event.
    explicit Probe(const Params& p, bool handles = true) : QDView(p), mHandles(handles) {}

    bool handleMouseDown(std::int32_t x, std::int32_t y, MASK) override
    {
        mClicks.emplace_back(x, y);
        return mHandles;
    }
    bool handleScrollWheel(std::int32_t, std::int32_t, std::int32_t) override
    {
        ++mWheels;
        return mHandles;
    }
    // Records each key that arrives but claims only mHandledKey, so a test can see which views
    // were asked and which one ended the search.
    bool handleKeyHere(KEY key, MASK) override
    {
        mKeys.push_back(key);
        return mHandles && key == mHandledKey;
    }
    void onFocusReceived() override
    {
        // Logged before the base class runs, so the entry comes ahead of anything the base call
        // sets off.
        sLog.push_back("+" + getName());
        QDView::onFocusReceived();
    }
    void onFocusLost() override
    {
        sLog.push_back("-" + getName());
        QDView::onFocusLost();
    }
    // Answers 1 when the message carries this view's own name, and otherwise lets the base class
    // pass it on to the children.
    std::int32_t notifyChildren(const QDSD& info) override
    {
        sLog.push_back("n" + getName());
        return info.asString() == getName() ? 1 : QDView::notifyChildren(info);
    }
    void onVisibilityChange(bool visible) override
    {
        sLog.push_back(std::string(visible ? "show " : "hide ") + getName());
        QDView::onVisibilityChange(visible);
    }

    bool mHandles;
    KEY mHandledKey = KEY_RETURN;
    std::vector<std::pair<int, int>> mClicks;
    std::vector<KEY> mKeys;
    int mWheels = 0;
    // Static, so entries of different views stand in one sequence in the order they happened.
    static std::vector<std::string> sLog;
};

std::vector<std::string> Probe::sLog;

// The control that receives keyboard focus in these tests. It logs in the same form as Probe and
// can run an action once while it is losing focus.
class FocusCtrl : public QDUICtrl
{
public:
    explicit FocusCtrl(const std::string& name) : QDUICtrl(makeParams(name)) {}
    void onFocusReceived() override
    {
        Probe::sLog.push_back("+" + getName());
        QDUICtrl::onFocusReceived();
    }
    void onFocusLost() override
    {
        Probe::sLog.push_back("-" + getName());
        QDUICtrl::onFocusLost();
        if (mOnLost)
        {
            // Copied and cleared before it runs: the action moves the focus itself, so a nested
            // loss must not start it a second time.
            auto action = mOnLost;
            mOnLost = nullptr;
            action();
        }
    }
    std::function<void()> mOnLost;

private:
    // Static because the base class needs its Params before this object exists.
    static Params makeParams(const std::string& name)
    {
        Params p;
        p.name = name;
        return p;
    }
};

class QDViewTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The order matters: a locked focus refuses to move, and with a default still set,
        // clearing the focus would move it to the default control instead.
        gFocusMgr.unlockFocus();
        gFocusMgr.setDefaultKeyboardFocus(nullptr);
        gFocusMgr.setKeyboardFocus(nullptr);
        gFocusMgr.setMouseCapture(nullptr);
        Probe::sLog.clear();
    }
};
} // namespace

TEST_F(QDViewTest, DefaultsAndFollowsFromXUI)
{
    QDView plain{QDView::Params()};
    EXPECT_EQ(plain.getName(), "unnamed");
    EXPECT_TRUE(plain.getVisible());
    EXPECT_TRUE(plain.getEnabled());
    EXPECT_TRUE(plain.getMouseOpaque());
    EXPECT_EQ(plain.getRect(), QDRectBase<int>(0, 0, 0, 0));
    EXPECT_EQ(plain.getFollows(), 0u);

    // Left is 0x01, right 0x02, top 0x10 and bottom 0x20, so "all" is 0x33. Names are
    // case-sensitive, which leaves "Left" without effect, and the empty part between two bars is
    // skipped. The plain number 34 is 0x22, right and bottom.
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"<view name=\"v\" follows=\"left|top\"/>", 0x11},
        {"<view name=\"v\" follows=\"all\"/>", 0x33},
        {"<view name=\"v\" follows=\"Left\"/>", 0x00},
        {"<view name=\"v\" follows=\"left||right\"/>", 0x03},
        {"<view name=\"v\"><follows flags=\"34\"/></view>", 34},
        {"<view name=\"v\" follows.flags=\"34\"/>", 34},
    };
    for (const auto& c : cases)
    {
        QDView view(paramsFromXUI(c.first));
        EXPECT_EQ(view.getFollows(), c.second) << c.first;
    }
}

TEST_F(QDViewTest, RectAttributesOnTheElementAndTheirPrecedence)
{
    struct Case
    {
        const char* xml;
        QDRectBase<int> rect;
    };
    // Two values per axis fix the third: right 200 minus width 50 gives left 150, top 80 minus
    // height 30 gives bottom 50. If left, right and width are all present, the edges win and the
    // width of 5 is ignored. With sizes alone the rect starts at 0.
    const Case cases[] = {
        {"<view name=\"v\" width=\"100\" height=\"50\"/>", {0, 50, 100, 0}},
        {"<view name=\"v\" right=\"200\" width=\"50\" top=\"80\" height=\"30\"/>", {150, 80, 200, 50}},
        {"<view name=\"v\" left=\"10\" right=\"40\" width=\"5\" bottom=\"1\" top=\"2\"/>", {10, 2, 40, 1}},
        {"<view name=\"v\"><rect left=\"3\" bottom=\"4\" width=\"5\" height=\"6\"/></view>", {3, 10, 8, 4}},
    };
    for (const Case& c : cases)
    {
        QDView view(paramsFromXUI(c.xml));
        EXPECT_EQ(view.getRect(), c.rect) << c.xml;
    }
}

TEST_F(QDViewTest, IgnoredAttributesAndMissingNameAreQuietOrInvalid)
{
    qdtest::LogCapture log;
    // These attributes belong to translation tools and to XML itself, so they are passed over
    // without a parse warning.
    QDView::Params p = paramsFromXUI("<view name=\"v\" translate=\"false\" xmlns=\"x\" xsi:type=\"y\"/>");
    EXPECT_EQ(log.count("Failed to parse parameter"), 0u);
    EXPECT_TRUE(p.validateBlock(false));
    // The name is mandatory: a block without one does not validate.
    EXPECT_FALSE(paramsFromXUI("<view visible=\"true\"/>").validateBlock(false));
}

TEST_F(QDViewTest, ChildListTabOrderAndOwnership)
{
    QDView root(named("root"));
    QDView other(named("other"));
    QDView* a = new QDView(named("a"));
    QDView* b = new QDView(named("b"));
    EXPECT_FALSE(root.addChild(nullptr));
    ASSERT_TRUE(root.addChild(a, 3));
    ASSERT_TRUE(root.addChild(b));
    EXPECT_EQ(root.getLastTabGroup(), 0);
    // A new child goes to the front of the list, so b, added last, comes first.
    EXPECT_EQ(*root.beginChild(), b);
    // Adding again removes the child first, which drops its old tab group.
    root.addChild(a, 5);
    EXPECT_EQ(*root.beginChild(), a);
    EXPECT_EQ(root.getChildList()->size(), 2u);
    EXPECT_EQ(root.getTabOrder().at(a), 5);
    EXPECT_EQ(root.findNextSibling(a), b);
    EXPECT_EQ(root.findPrevSibling(a), nullptr);

    // Adding a child to another parent takes it away from the old one, so it is never listed
    // twice.
    other.addChild(b);
    EXPECT_EQ(root.getChildList()->size(), 1u);
    EXPECT_EQ(b->getParent(), &other);

    {
        qdtest::LogCapture log;
        // Removing a view that belongs elsewhere logs a message and leaves its real parent
        // untouched.
        root.removeChild(b);
        EXPECT_TRUE(log.contains("\"b\" is not a child of root"));
        EXPECT_EQ(b->getParent(), &other);
    }

    // Taken while the view is alive; afterwards it tells that the view was deleted without
    // touching the dangling pointer a.
    const QDHandle<QDView> handle = a->getHandle();
    root.deleteAllChildren();
    // The tab order is keyed by child pointers, so it has to be emptied along with the children.
    EXPECT_TRUE(root.getTabOrder().empty());
    EXPECT_TRUE(handle.isDead());
}

TEST_F(QDViewTest, AddingAViewToItselfIsFatal)
{
    // The threadsafe style runs the statement in a freshly started process, so the fatal function
    // set there does not reach other tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // EXPECT_DEATH matches the standard error output of the dying process, hence the handler that
    // prints the message there.
    EXPECT_DEATH(
        {
            QDError::setFatalFunction([](const std::string& message)
                                      { std::fprintf(stderr, "fatal: %s\n", message.c_str()); });
            QDView view(named("loop"));
            view.addChild(&view);
        },
        "Adding view loop as child of itself");
}

TEST_F(QDViewTest, NamesPathsAndLookup)
{
    QDView root(named("root"));
    QDView* ab = new QDView(named("a/b"));
    QDView* c = new QDView(named("c"));
    QDView* nameless = new QDView(named(""));
    root.addChild(ab);
    ab->addChild(c);
    ab->addChild(nameless);
    // The root adds nothing to a path, and a slash inside a name is written %2F, so "a/b" stays
    // one segment in "/a%2Fb/c".
    EXPECT_EQ(root.getPathname(), "");
    EXPECT_EQ(ab->getPathname(), "/a%2Fb");
    EXPECT_EQ(c->getPathname(), "/a%2Fb/c");
    // A view with an empty name answers to this substitute text.
    EXPECT_EQ(root.findChildView("(no name)"), nameless);
    EXPECT_EQ(root.findChildView("c", false), nullptr);
    EXPECT_EQ(root.findChildView("c"), c);
    EXPECT_TRUE(c->hasAncestor(&root));
    // A view does not count as its own ancestor.
    EXPECT_FALSE(c->hasAncestor(c));
    EXPECT_EQ(c->getRootView(), &root);

    qdtest::LogCapture log;
    QDView* dummy = root.getChildView("missing");
    ASSERT_NE(dummy, nullptr);
    EXPECT_FALSE(dummy->isInVisibleChain());
    EXPECT_EQ(root.getChildView("missing"), dummy);
    EXPECT_EQ(log.count("Making dummy"), 1u);
    EXPECT_EQ(root.findChildView("missing"), nullptr);
}

TEST_F(QDViewTest, VisibilityNotificationsAndNotifyChildren)
{
    QDView root(named("root"));
    Probe* parent = new Probe(named("parent"));
    Probe* child = new Probe(named("child"));
    Probe* hidden = new Probe(named("hidden"));
    hidden->setVisible(false);
    root.addChild(parent);
    parent->addChild(hidden);
    parent->addChild(child);
    // Building the tree writes log entries of its own, which must not mix with those under test.
    Probe::sLog.clear();

    // Setting the value it already has notifies nobody.
    parent->setVisible(true);
    EXPECT_TRUE(Probe::sLog.empty());
    parent->setVisible(false);
    // The news goes down to children that are visible themselves; the hidden one sees no change
    // and is not told.
    EXPECT_EQ(Probe::sLog, (std::vector<std::string>{"hide parent", "hide child"}));
    Probe::sLog.clear();
    // Under a hidden parent the child stays invisible on screen either way, so neither switch is
    // announced.
    child->setVisible(false);
    child->setVisible(true);
    EXPECT_TRUE(Probe::sLog.empty());

    // Children are asked from the front of the list, and the first answer other than 0 ends the
    // round. child was added after hidden, so it is asked first and hidden never is.
    EXPECT_EQ(root.notifyChildren(QDSD("child")), 1);
    EXPECT_EQ(Probe::sLog, (std::vector<std::string>{"nparent", "nchild"}));

    // A pushed visibility is undone by a pop, through the same notifications.
    Probe::sLog.clear();
    hidden->pushVisible(true);
    EXPECT_TRUE(hidden->getVisible());
    hidden->popVisible();
    EXPECT_FALSE(hidden->getVisible());
}

TEST_F(QDViewTest, DrawContextsNestMultiplicatively)
{
    EXPECT_FLOAT_EQ(QDViewDrawContext::getCurrentContext().mAlpha, 1.0f);
    {
        // Each context multiplies its alpha with the current one, 0.5 * 0.5 = 0.25, and its
        // destruction brings the previous value back.
        QDViewDrawContext outer(0.5f);
        QDViewDrawContext inner(0.5f);
        EXPECT_FLOAT_EQ(QDViewDrawContext::getCurrentContext().mAlpha, 0.25f);
    }
    EXPECT_FLOAT_EQ(QDViewDrawContext::getCurrentContext().mAlpha, 1.0f);
}

TEST_F(QDViewTest, ChildrenFollowTheirParentsReshape)
{
    struct Case
    {
        std::uint32_t follows;
        QDRectBase<int> after;
    };
    const QDRectBase<int> start(10, 40, 30, 20);
    // The parent grows by 10 in width and 5 in height. A rect following only the right edge moves
    // by 10, one following left and right stretches by 10. The same goes for top and bottom with
    // 5. Following left or bottom alone changes nothing, because the origin is the lower left
    // corner.
    const Case cases[] = {
        {0x01, {10, 40, 30, 20}}, {0x02, {20, 40, 40, 20}}, {0x03, {10, 40, 40, 20}},
        {0x10, {10, 45, 30, 25}}, {0x30, {10, 45, 30, 20}}, {0x20, {10, 40, 30, 20}},
    };
    for (const Case& c : cases)
    {
        QDView parent(named("p", {0, 100, 100, 0}));
        QDView* child = new QDView(named("c", start));
        child->setFollows(c.follows);
        parent.addChild(child);
        parent.reshape(110, 105);
        EXPECT_EQ(child->getRect(), c.after) << c.follows;
    }
}

TEST_F(QDViewTest, HitTestsConversionsAndKeepingInside)
{
    QDView root(named("root", {0, 200, 200, 0}));
    QDView* mid = new QDView(named("mid", {10, 110, 110, 10}));
    QDView* leaf = new QDView(named("leaf", {5, 25, 25, 5}));
    root.addChild(mid);
    mid->addChild(leaf);
    EXPECT_TRUE(leaf->pointInView(0, 0));
    // The leaf is 20 wide and high, so 0 to 19 lie inside and 20 is already out.
    EXPECT_FALSE(leaf->pointInView(20, 0));
    EXPECT_FALSE(leaf->pointInView(0, 20));
    std::int32_t x = 0;
    std::int32_t y = 0;
    // The offsets of the chain add up: leaf at 5 in mid at 10 makes 15, so the local point (1, 2)
    // lands on (16, 17).
    leaf->localPointToScreen(1, 2, &x, &y);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(16, 17));
    leaf->screenPointToLocal(16, 17, &x, &y);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(1, 2));
    EXPECT_TRUE(leaf->localPointToOtherView(0, 0, &x, &y, mid));
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(5, 5));

    struct Case
    {
        QDRectBase<int> rect;
        bool moved;
        QDRectBase<int> after;
    };
    // Sideways, 10 units must stay inside the rect, so a left edge of 95 is pulled back to 90. The
    // top edge may not rise above it, so 105 comes down to 100. A view that already meets both
    // rules stays put, and the call returns false.
    const Case cases[] = {
        {{95, 105, 115, 85}, true, {90, 100, 110, 80}},
        {{95, 90, 115, 70}, true, {90, 90, 110, 70}},
        {{40, 60, 60, 40}, false, {40, 60, 60, 40}},
    };
    for (const Case& c : cases)
    {
        QDView view(named("v", c.rect));
        EXPECT_EQ(view.translateIntoRect({0, 100, 100, 0}, 10), c.moved);
        EXPECT_EQ(view.getRect(), c.after);
    }
}

TEST_F(QDViewTest, XUILayoutRules)
{
    QDView parent(named("parent", {0, 200, 300, 0}));
    QDView::Params top_left = named("a");
    // In this layout top counts downwards from the parent's top: 200 - 10 = 190, and with a height
    // of 20 the bottom is 170.
    top_left.layout = "topleft";
    top_left.rect.top.set(10);
    top_left.rect.height.set(20);
    top_left.rect.left.set(5);
    top_left.rect.width.set(30);
    QDView::applyXUILayout(top_left, &parent);
    EXPECT_EQ(top_left.rect().mTop, 190);
    EXPECT_EQ(top_left.rect().mBottom, 170);

    QDView::Params no_height = named("b");
    QDView::applyXUILayout(no_height, &parent);
    // A view that names no height gets 10.
    EXPECT_EQ(no_height.rect().getHeight(), 10);

    QDView::Params sibling = named("s", {0, 150, 40, 100});
    // Marks the view as coming from a layout file, which makes it an anchor for the views placed
    // after it.
    sibling.from_xui = true;
    parent.addChild(new QDView(sibling));
    for (const char* layout : {"", "topleft"})
    {
        QDView::Params next = named("n");
        next.layout = layout;
        next.rect.width.set(40);
        next.rect.height.set(20);
        QDView::applyXUILayout(next, &parent);
        // Without a position the view goes under the last sibling with a gap of 4: 100 - 4 = 96,
        // in both layouts. applyXUILayout works on Params alone, so the pass before adds no
        // sibling.
        EXPECT_EQ(next.rect().mTop, 96) << layout;
    }
    QDView::Params beside = named("pad");
    beside.layout = "topleft";
    // left_pad places the view to the right of the sibling, 40 + 5 = 45. At 50 high it then spans
    // the same 100 to 150 as the sibling.
    beside.left_pad = 5;
    beside.rect.width.set(10);
    beside.rect.height.set(50);
    QDView::applyXUILayout(beside, &parent);
    EXPECT_EQ(beside.rect().mLeft, 45);
    EXPECT_EQ(beside.rect().mBottom, 100);
}

TEST_F(QDViewTest, XUILayoutClampsNumbersFromFiles)
{
    QDView parent(named("parent", {0, 200, 300, 0}));
    parent.addChild(new QDView(named("s", {0, 150, 40, 100})));
    qdtest::LogCapture log;
    QDView::Params huge = named("huge");
    huge.rect.height.set(2147483647);
    // The smallest 32-bit integer, written as a difference because its positive counterpart does
    // not fit into int.
    huge.rect.width.set(-2147483647 - 1);
    huge.left_pad = 2147483647;
    QDView::applyXUILayout(huge, &parent);
    // Values are limited to 2^20 before they enter sums and differences, so the extreme numbers
    // from a file cannot overflow the arithmetic.
    EXPECT_EQ(huge.rect().getHeight(), 1 << 20);
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "huge: layout value 2147483647 is out of range"));
}

TEST_F(QDViewTest, MouseRoutingFrontToBackWithOpacity)
{
    QDView root(named("root", {0, 100, 100, 0}));
    Probe* back = new Probe(named("back", {0, 50, 50, 0}));
    Probe* front = new Probe(named("front", {10, 40, 40, 10}), false);
    root.addChild(back);
    // Added last, so it lies in front of back and is asked first.
    root.addChild(front);

    // front does not use the click, but it is opaque, so the click ends there and back never sees
    // it.
    EXPECT_TRUE(root.handleMouseDown(20, 20, 0));
    EXPECT_EQ(front->mClicks.size(), 1u);
    EXPECT_TRUE(back->mClicks.empty());

    front->setMouseOpaque(false);
    EXPECT_TRUE(root.handleMouseDown(20, 20, 0));
    ASSERT_EQ(back->mClicks.size(), 1u);
    // Each view gets the point in its own coordinates: the same click is (20, 20) for back at the
    // origin and (10, 10) for front, which starts at (10, 10).
    EXPECT_EQ(back->mClicks[0], std::make_pair(20, 20));
    EXPECT_EQ(front->mClicks[1], std::make_pair(10, 10));

    // Wheels pass opaque views that do nothing with them.
    front->setMouseOpaque(true);
    EXPECT_TRUE(root.handleScrollWheel(20, 20, 1));
    EXPECT_EQ(back->mWheels, 1);

    // Edges: the right and top edges lie outside.
    back->mClicks.clear();
    EXPECT_FALSE(root.handleMouseDown(50, 5, 0));
    EXPECT_TRUE(back->mClicks.empty());

    // A disabled view no longer takes clicks, but childFromPoint goes by geometry and still finds
    // it.
    back->setEnabled(false);
    EXPECT_FALSE(root.handleMouseDown(5, 5, 0));
    EXPECT_EQ(root.childFromPoint(5, 5), back);

    std::int32_t accept = 0;
    std::string message;
    EXPECT_TRUE(root.handleDragAndDrop(20, 20, 0, true, 0, nullptr, &accept, message));
    EXPECT_EQ(accept, 1);

    // A static switch, so it is turned off again below. While it is on, the handling view leaves
    // its path in the message, with the root left out as in getPathname.
    QDView::sDebugMouseHandling = true;
    QDView::sMouseHandlerMessage.clear();
    QDView panel(named("panel", {0, 100, 100, 0}));
    QDView* inner = new QDView(named("inner", {0, 100, 100, 0}));
    Probe* button = new Probe(named("button", {0, 10, 10, 0}));
    panel.addChild(inner);
    inner->addChild(button);
    EXPECT_TRUE(panel.handleMouseDown(1, 1, 0));
    EXPECT_EQ(QDView::sMouseHandlerMessage, "/inner/button");
    QDView::sDebugMouseHandling = false;
}

TEST_F(QDViewTest, KeysClimbFromTheFocusedViewAndDescendFromAbove)
{
    QDView root(named("root"));
    Probe* panel = new Probe(named("panel"));
    Probe* field = new Probe(named("field"));
    Probe* sibling = new Probe(named("sibling"));
    root.addChild(panel);
    panel->addChild(sibling);
    panel->addChild(field);
    panel->mHandledKey = KEY_TAB;

    // With the last argument false the key starts at the field and climbs to its parents. The
    // field declines KEY_TAB, the panel claims it, and the sibling, which is not on that path, is
    // not asked.
    EXPECT_TRUE(field->handleKey(KEY_TAB, 0, false));
    EXPECT_EQ(field->mKeys.size(), 1u);
    EXPECT_EQ(panel->mKeys.size(), 1u);
    EXPECT_TRUE(sibling->mKeys.empty());
    EXPECT_FALSE(field->handleKey(KEY_ESCAPE, 0, false));

    sibling->mHandledKey = KEY_ESCAPE;
    // With true the key comes from above and descends into the children, which is how it reaches
    // the sibling.
    EXPECT_TRUE(root.handleKey(KEY_ESCAPE, 0, true));
    EXPECT_EQ(sibling->mKeys.back(), KEY_ESCAPE);

    panel->setEnabled(false);
    const std::size_t before = sibling->mKeys.size();
    // A disabled view neither takes the key nor passes it down.
    EXPECT_FALSE(panel->handleKey(KEY_ESCAPE, 0, true));
    EXPECT_EQ(sibling->mKeys.size(), before);
}

namespace
{
// Two floaters under one root, each with a panel and fields.
struct FocusTree
{
    // The pointer members are already set when this body runs; adding them hands each view over to
    // its parent.
    FocusTree()
    {
        root.addChild(floater_a);
        root.addChild(floater_b);
        floater_a->addChild(panel_a);
        panel_a->addChild(field_a1);
        panel_a->addChild(field_a2);
        floater_b->addChild(field_b);
    }

    QDView root{named("root")};
    Probe* floater_a = new Probe(named("floater_a"));
    Probe* floater_b = new Probe(named("floater_b"));
    Probe* panel_a = new Probe(named("panel_a"));
    FocusCtrl* field_a1 = new FocusCtrl("field_a1");
    FocusCtrl* field_a2 = new FocusCtrl("field_a2");
    FocusCtrl* field_b = new FocusCtrl("field_b");
};
} // namespace

TEST_F(QDViewTest, FocusChangesNotifyOnlyTheDistinctPartsOfTheChains)
{
    FocusTree tree;
    gFocusMgr.setKeyboardFocus(tree.field_a1);
    // Gains are reported from the outermost view inwards. The root is a plain QDView, so it leaves
    // no entry.
    EXPECT_EQ(Probe::sLog, (std::vector<std::string>{"+floater_a", "+panel_a", "+field_a1"}));
    Probe::sLog.clear();

    gFocusMgr.setKeyboardFocus(tree.field_a2);
    // Both fields share panel_a and floater_a, which keep the focus in their subtree and are
    // therefore not told.
    EXPECT_EQ(Probe::sLog, (std::vector<std::string>{"-field_a1", "+field_a2"}));
    Probe::sLog.clear();

    gFocusMgr.setKeyboardFocus(tree.field_b);
    EXPECT_EQ(Probe::sLog,
              (std::vector<std::string>{"-field_a2", "-panel_a", "-floater_a", "+floater_b", "+field_b"}));
    EXPECT_EQ(gFocusMgr.getLastKeyboardFocus(), tree.field_a2);
    EXPECT_TRUE(tree.field_b->hasFocus());
    EXPECT_TRUE(tree.root.childHasKeyboardFocus("floater_b"));
    // The question is not limited to the descendants of the view asked: field_a1 sits in the other
    // floater and still answers true, because floater_b contains the focus.
    EXPECT_TRUE(tree.field_a1->childHasKeyboardFocus("floater_b"));
    Probe::sLog.clear();

    gFocusMgr.setKeyboardFocus(nullptr);
    EXPECT_EQ(Probe::sLog, (std::vector<std::string>{"-field_b", "-floater_b"}));
    EXPECT_EQ(gFocusMgr.getKeyboardFocus(), nullptr);

    // The view itself names its group when no focus root lies above it.
    EXPECT_EQ(gFocusMgr.getLastFocusForGroup(tree.field_b), tree.field_b);
    EXPECT_EQ(gFocusMgr.getLastFocusForGroup(&tree.root), nullptr);
}

TEST_F(QDViewTest, FocusMovedFromANotificationEndsTheOuterChange)
{
    FocusTree tree;
    gFocusMgr.setKeyboardFocus(tree.field_a1);
    // Runs in the middle of the change to field_b, when field_a1 has just been told of its loss,
    // and starts a second change from inside the first.
    tree.field_a1->mOnLost = [&tree] { gFocusMgr.setKeyboardFocus(tree.field_a2); };
    Probe::sLog.clear();
    gFocusMgr.setKeyboardFocus(tree.field_b, true);
    // The inner change wins. The outer one must notice this and stop: field_b is never told of a
    // gain, the lock it asked for is not taken, and it is not remembered for its group.
    EXPECT_EQ(gFocusMgr.getKeyboardFocus(), tree.field_a2);
    EXPECT_EQ(std::count(Probe::sLog.begin(), Probe::sLog.end(), "+field_b"), 0);
    EXPECT_FALSE(gFocusMgr.focusLocked());
    EXPECT_EQ(gFocusMgr.getLastFocusForGroup(tree.field_b), nullptr);
}

TEST_F(QDViewTest, LockedFocusStaysInsideTheLockedControl)
{
    FocusTree tree;
    // The second argument locks the focus to this control, so neither clearing it nor choosing a
    // field outside has an effect.
    gFocusMgr.setKeyboardFocus(tree.field_a1, true);
    ASSERT_TRUE(gFocusMgr.focusLocked());
    gFocusMgr.setKeyboardFocus(nullptr);
    gFocusMgr.setKeyboardFocus(tree.field_b);
    EXPECT_EQ(gFocusMgr.getKeyboardFocus(), tree.field_a1);

    // Releasing the locked control itself drops the lock first; otherwise the focus could not be
    // cleared.
    gFocusMgr.releaseFocusIfNeeded(tree.field_a1);
    EXPECT_FALSE(gFocusMgr.focusLocked());
    EXPECT_EQ(gFocusMgr.getKeyboardFocus(), nullptr);

    gFocusMgr.setDefaultKeyboardFocus(tree.field_b);
    gFocusMgr.setKeyboardFocus(tree.field_a2);
    // Null means "back to the default" as long as a default control is set.
    gFocusMgr.setKeyboardFocus(nullptr);
    EXPECT_EQ(gFocusMgr.getKeyboardFocus(), tree.field_b);
}

TEST_F(QDViewTest, MouseCaptureTopControlAndFocusFlash)
{
    struct Captor : public QDView
    {
        using QDView::QDView;
        // Stores who holds the capture at the moment of the call, which shows that the new holder
        // is already in place by then.
        void onMouseCaptureLost() override { mLostWhileCaptor = gFocusMgr.getMouseCapture(); }
        // Starts out as this, the value still expected after capturing twice: a repeated capture
        // by the same view must not report a loss.
        QDMouseHandler* mLostWhileCaptor = this;
    };
    Captor first(named("first"));
    Captor second(named("second"));
    gFocusMgr.setMouseCapture(&first);
    gFocusMgr.setMouseCapture(&first);
    EXPECT_EQ(first.mLostWhileCaptor, &first);
    gFocusMgr.setMouseCapture(&second);
    EXPECT_EQ(first.mLostWhileCaptor, &second);
    EXPECT_TRUE(second.hasMouseCapture());

    qdtest::TestClock clock;
    // Frame timers read the time stored by this call, so it has to follow each step of the test
    // clock.
    QDFrameTimer::updateFrameTime();
    gFocusMgr.triggerFocusFlash();
    EXPECT_FLOAT_EQ(gFocusMgr.getFocusFlashAmt(), 1.f);
    clock.advance(0.15);
    QDFrameTimer::updateFrameTime();
    // After 0.15 seconds half of the flash is gone. At 0.35 seconds it is over, and the amount
    // stays at 0 instead of turning negative.
    EXPECT_NEAR(gFocusMgr.getFocusFlashAmt(), 0.5f, 1e-3);
    clock.advance(0.2);
    QDFrameTimer::updateFrameTime();
    EXPECT_FLOAT_EQ(gFocusMgr.getFocusFlashAmt(), 0.f);
    const float alpha = gFocusMgr.getFocusColor().mV[3];
    gFocusMgr.setAppHasFocus(false);
    // While the application is in the background the focus colour keeps its hue but has 0.4 of its
    // alpha. Coming back starts a new flash.
    EXPECT_FLOAT_EQ(gFocusMgr.getFocusColor().mV[3], alpha * 0.4f);
    gFocusMgr.setAppHasFocus(true);
    EXPECT_FLOAT_EQ(gFocusMgr.getFocusFlashAmt(), 1.f);
}

TEST(QDViewSnapTest, DraggedViewSnapsToParentAndSiblingEdges)
{
    QDView parent(named("parent", QDRectBase<int>(0, 100, 200, 0)));
    QDView* sibling = new QDView(named("sibling", QDRectBase<int>(60, 50, 100, 30)));
    QDView* view = new QDView(named("view"));
    parent.addChild(sibling);
    parent.addChild(view);

    struct Case
    {
        const char* what;
        QDRectBase<int> start;
        // Which edges are tested: x of -1 means the left and 1 the right edge, y of -1 the bottom.
        // A view moving left does not snap with its right edge, however close that is.
        QDCoordGL dir;
        QDView::ESnapType type;
        // Distance kept to a sibling: its right edge at 100 with a pad of 2 makes 102 the snapping
        // line.
        std::int32_t pad;
        QDRectBase<int> expected;
        QDView* snapped;
    };
    // The threshold passed below is 10. A left edge of 8 snaps to 0, and the whole rect moves
    // along without changing size. In "far" the nearest lines are 20 and 25 away, so nothing
    // happens. In "onto sibling" the bottom at 60 is exactly 10 above the sibling's top of 50,
    // which still counts, even though the two do not overlap sideways.
    const Case cases[] = {
        {"left to parent", {8, 50, 48, 30}, {-1, 0}, QDView::SNAP_PARENT, 0, {0, 50, 40, 30}, &parent},
        {"right to parent", {150, 50, 195, 30}, {1, 0}, QDView::SNAP_PARENT, 0, {155, 50, 200, 30}, &parent},
        {"moving away", {150, 50, 195, 30}, {-1, 0}, QDView::SNAP_PARENT, 0, {150, 50, 195, 30}, nullptr},
        // No direction: all four edges tested, moved by the left and bottom edges.
        {"still", {5, 97, 45, 77}, {0, 0}, QDView::SNAP_PARENT, 0, {0, 97, 40, 77}, &parent},
        {"beside sibling",
         {103, 50, 143, 30},
         {-1, 0},
         QDView::SNAP_SIBLINGS,
         2,
         {102, 50, 142, 30},
         sibling},
        {"siblings only", {8, 50, 48, 30}, {-1, 0}, QDView::SNAP_SIBLINGS, 0, {8, 50, 48, 30}, nullptr},
        {"far",
         {120, 90, 160, 75},
         {-1, -1},
         QDView::SNAP_PARENT_AND_SIBLINGS,
         0,
         {120, 90, 160, 75},
         nullptr},
        {"onto sibling",
         {120, 80, 160, 60},
         {-1, -1},
         QDView::SNAP_PARENT_AND_SIBLINGS,
         0,
         {120, 70, 160, 50},
         sibling},
    };
    for (const Case& c : cases)
    {
        view->setRect(c.start);
        QDRectBase<int> result;
        EXPECT_EQ(c.snapped, view->findSnapRect(result, c.dir, c.type, 10, c.pad)) << c.what;
        EXPECT_EQ(c.expected, result) << c.what;
    }

    // A hidden sibling is never snapped to.
    sibling->setVisible(false);
    view->setRect(QDRectBase<int>(103, 50, 143, 30));
    QDRectBase<int> result;
    EXPECT_EQ(nullptr, view->findSnapRect(result, QDCoordGL(-1, 0), QDView::SNAP_SIBLINGS, 10, 2));

    // Without a parent nothing snaps and the edge keeps its value.
    QDView lone(named("lone", QDRectBase<int>(3, 20, 30, 2)));
    // Starts with a value no edge has, so the check shows that the view's own left edge, 3, is
    // written although nothing snapped.
    std::int32_t edge = -1;
    EXPECT_EQ(nullptr, lone.findSnapEdge(edge, QDCoordGL(-1, 0), QDView::SNAP_LEFT, QDView::SNAP_PARENT, 10));
    EXPECT_EQ(3, edge);
}

TEST(QDViewSnapDeathTest, InvalidSnapEdgeIsFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The expected text includes the "fatal: " prefix, which proves that the message came through
    // the handler and not from some other crash.
    EXPECT_DEATH(
        {
            QDError::setFatalFunction([](const std::string& message)
                                      { std::fprintf(stderr, "fatal: %s\n", message.c_str()); });
            QDView parent(named("parent", QDRectBase<int>(0, 100, 200, 0)));
            QDView* view = new QDView(named("view", QDRectBase<int>(5, 20, 30, 5)));
            parent.addChild(view);
            std::int32_t edge = 0;
            view->findSnapEdge(edge, QDCoordGL(0, 0), static_cast<QDView::ESnapEdge>(7), QDView::SNAP_PARENT,
                               10);
        },
        "fatal: Invalid snap edge");
}

TEST(QDViewExportTest, ParamsRewrittenToTopLeftForm)
{
    QDView parent(named("parent", QDRectBase<int>(0, 200, 300, 0)));
    QDView* previous = new QDView(named("previous", QDRectBase<int>(10, 150, 60, 130)));
    // Without this mark the export would not use the view as an anchor.
    previous->setFromXUI(true);
    parent.addChild(previous);

    // Just below the last XUI sibling: written as a pad under it.
    QDView::Params below =
        paramsFromXUI("<view name=\"b\" left=\"10\" bottom=\"100\" width=\"50\" height=\"20\"/>");
    QDView::setupParamsForExport(below, &parent);
    EXPECT_EQ("topleft", below.layout());
    EXPECT_TRUE(below.top_pad.isProvided());
    // The top is 100 + 20 = 120 and the sibling ends at 130, which leaves a pad of 10. Equal left
    // edges give a delta of 0. The absolute top and left must then be withdrawn, or the exported
    // element would state its position twice.
    EXPECT_EQ(10, below.top_pad());
    EXPECT_TRUE(below.left_delta.isProvided());
    EXPECT_EQ(0, below.left_delta());
    EXPECT_FALSE(below.rect.top.isProvided());
    EXPECT_FALSE(below.rect.left.isProvided());

    // Elsewhere: an absolute top counted from the parent's top.
    QDView::Params apart =
        paramsFromXUI("<view name=\"a\" left=\"200\" bottom=\"20\" width=\"50\" height=\"20\"/>");
    QDView::setupParamsForExport(apart, &parent);
    EXPECT_TRUE(apart.rect.top.isProvided());
    // The top edge is at 20 + 20 = 40, and counted from the parent's top of 200 that is 160. The
    // bottom is dropped, because top and height already determine it.
    EXPECT_EQ(200 - 40, apart.rect.top());
    EXPECT_FALSE(apart.rect.bottom.isProvided());

    // Already in top-left form: unchanged.
    QDView::Params top_left = paramsFromXUI("<view name=\"t\" layout=\"topleft\" top=\"10\"/>");
    // Converting again would turn 10 into 190, so a block already in this layout has to be left
    // alone.
    QDView::setupParamsForExport(top_left, &parent);
    EXPECT_EQ(10, top_left.rect.top());

    // A negative top counts from the top already; without a parent the value stays.
    QDView::Params negative = paramsFromXUI("<view name=\"n\" top=\"-20\"/>");
    QDView::setupParamsForExport(negative, &parent);
    EXPECT_EQ(20, negative.rect.top());
    qdtest::LogCapture log;
    QDView::Params orphan = paramsFromXUI("<view name=\"o\" top=\"30\"/>");
    // There is no height to count from, so the top stays as given and a message is logged.
    QDView::setupParamsForExport(orphan, nullptr);
    EXPECT_EQ(30, orphan.rect.top());
    EXPECT_TRUE(log.contains("Attempting to convert layout to top-left with no parent"));
}

TEST(QDViewTreeIterationTest, BreadthFirstDepthFirstAndRootToView)
{
    QDView root(named("root"));
    QDView* a = new QDView(named("a"));
    QDView* b = new QDView(named("b"));
    QDView* a1 = new QDView(named("a1"));
    QDView* a2 = new QDView(named("a2"));
    QDView* b1 = new QDView(named("b1"));
    // addChild puts a child at the front: add in reverse to read a, b.
    root.addChild(b);
    root.addChild(a);
    a->addChild(a2);
    a->addChild(a1);
    b->addChild(b1);

    // Generic parameters, because the three kinds of traversal need not share an iterator type.
    // Each name is followed by a space, the last one too.
    auto names = [](auto begin, auto end)
    {
        std::string out;
        for (auto it = begin; it != end; ++it)
        {
            out += (*it)->getName() + " ";
        }
        return out;
    };
    // Level by level, and within a level in child list order; the depth-first order below finishes
    // a with its children before it turns to b.
    EXPECT_EQ("root a b a1 a2 b1 ", names(root.beginTreeBFS(), root.endTreeBFS()));
    EXPECT_EQ("root a a1 a2 b b1 ", names(root.beginTreeDFS(), root.endTreeDFS()));
    // The path starts at the root and includes the view itself, but leaves out siblings such as
    // a1.
    EXPECT_EQ("root a a2 ", names(a2->beginRootToView(), a2->endRootToView()));
    EXPECT_EQ("root ", names(root.beginRootToView(), root.endRootToView()));
    // Started at a leaf, the traversal stays in that subtree and does not go on to siblings or
    // parents.
    EXPECT_EQ("b1 ", names(b1->beginTreeBFS(), b1->endTreeBFS()));
}
