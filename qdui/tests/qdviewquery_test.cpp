/*
 * Builds small view trees and checks which views the tab-order and focus-root queries return, how
 * they are sorted, and how keyboard focus moves through the results. Child lists run front to back
 * with the most recently added child first, which explains most expected orders. Focus lives in
 * the global gFocusMgr, so the traversal tests read it back after each move.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qduictrl.h"
#include "qdview.h"
#include "qdviewquery.h"

namespace
{
QDView* view(const std::string& name)
{
    QDView::Params p;
    p.name = name;
    return new QDView(p);
}

QDUICtrl* control(const std::string& name, bool tab_stop = true, bool focus_root = false)
{
    QDUICtrl::Params p;
    p.name = name;
    p.tab_stop = tab_stop;
    p.focus_root = focus_root;
    return new QDUICtrl(p);
}

std::vector<std::string> names(const viewList_t& list)
{
    std::vector<std::string> result;
    for (const QDView* v : list)
    {
        result.push_back(v->getName());
    }
    return result;
}

class QDViewQueryTest : public ::testing::Test
{
protected:
    // Focus outlives a single test because the manager is global, so it is cleared before the next
    // one starts.
    void TearDown() override { gFocusMgr.setKeyboardFocus(nullptr); }
};
} // namespace

TEST_F(QDViewQueryTest, TabOrderSelectsLeafTabStops)
{
    QDView root(QDView::Params{});
    QDView* plain = view("plain");
    QDUICtrl* container = control("container");
    QDUICtrl* closed = control("closed", false);
    QDView* hidden = view("hidden");
    root.addChild(hidden);
    root.addChild(closed);
    root.addChild(container);
    root.addChild(plain);
    plain->addChild(control("in_plain"));
    container->addChild(control("in_container"));
    closed->addChild(control("in_closed"));
    hidden->addChild(control("in_hidden"));
    hidden->setVisible(false);
    root.addChild(control("lone"));

    // A control is listed only if no tab stop lies below it, so container gives way to
    // in_container. A plain view is searched but not listed. A control that is no tab stop, or a
    // hidden view, removes its whole subtree.
    EXPECT_EQ(names(QDView::getTabOrderQuery().run(&root)),
              (std::vector<std::string>{"lone", "in_plain", "in_container"}));
}

TEST_F(QDViewQueryTest, TabGroupsSortInTwoBands)
{
    QDView root(QDView::Params{});
    const std::pair<const char*, int> groups[] = {{"g2", 2}, {"g1", 1}, {"g0", 0}, {"gm1", -1}, {"g1b", 1}};
    // Each new child goes to the front, so adding in reverse leaves the child list in the order
    // written above.
    for (auto it = std::rbegin(groups); it != std::rend(groups); ++it)
    {
        root.addChild(control(it->first), it->second);
    }
    viewList_t children(root.beginChild(), root.endChild());
    // Group -1 moves ahead of the rest, which follow in descending order 2, 1, 1, 0. Equal groups
    // keep their relative order, so g1 stays before g1b.
    SortByTabOrder::getInstance()->sort(&root, children);
    EXPECT_EQ(names(children), (std::vector<std::string>{"gm1", "g2", "g1", "g1b", "g0"}));

    // Walked from the back: the upper band in ascending order, then the lower band.
    viewList_t order = QDView::getTabOrderQuery().run(&root);
    std::vector<std::string> visited;
    for (int i = 0; i < 5; ++i)
    {
        // With nothing focused, the first step takes the last entry, g0; each later step moves one
        // place towards the front.
        ASSERT_TRUE(QDView::focusNext(order));
        visited.push_back(dynamic_cast<QDView*>(gFocusMgr.getKeyboardFocus())->getName());
    }
    EXPECT_EQ(visited, (std::vector<std::string>{"g0", "g1b", "g1", "g2", "gm1"}));
    // Backwards from the front entry (gm1) goes to the next one towards the back.
    ASSERT_TRUE(QDView::focusPrev(order));
    EXPECT_EQ(dynamic_cast<QDView*>(gFocusMgr.getKeyboardFocus())->getName(), "g2");
}

TEST_F(QDViewQueryTest, FocusRootsAndListsWithoutControls)
{
    QDView root(QDView::Params{});
    QDUICtrl* floater_a = control("floater_a", true, true);
    QDUICtrl* floater_b = control("floater_b", true, true);
    root.addChild(floater_a);
    root.addChild(floater_b);
    floater_a->addChild(control("inner_root", true, true));
    // The search stops at the first focus root on each branch, so inner_root is not reported.
    // Starting on a focus root returns just that view.
    EXPECT_EQ(names(QDView::getFocusRootsQuery().run(&root)),
              (std::vector<std::string>{"floater_b", "floater_a"}));
    EXPECT_EQ(names(QDView::getFocusRootsQuery().run(floater_a)), (std::vector<std::string>{"floater_a"}));

    viewList_t views{view("x"), view("y")};
    // Views that aren't controls can't take focus, so the call fails instead of picking one. These
    // views have no parent, so the test deletes them itself.
    EXPECT_FALSE(QDView::focusNext(views));
    for (QDView* v : views)
    {
        delete v;
    }
    viewList_t empty;
    EXPECT_FALSE(QDView::focusPrev(empty));
}

TEST_F(QDViewQueryTest, DepthFirstIterationWithSkips)
{
    QDView root(QDView::Params{});
    QDView* a = view("a");
    QDView* b = view("b");
    root.addChild(b);
    root.addChild(a);
    a->addChild(view("a1"));
    b->addChild(view("b1"));
    std::vector<std::string> visited;
    for (auto it = root.beginTreeDFS(); it != root.endTreeDFS(); ++it)
    {
        visited.push_back((*it)->getName());
        if ((*it)->getName() == "a")
        {
            // The skip applies only to the current view: a1 is passed over, but b1 under the next
            // sibling is still visited.
            it.skipDescendants(true);
        }
    }
    EXPECT_EQ(visited, (std::vector<std::string>{"unnamed", "a", "b", "b1"}));
}

namespace
{
class TextField : public QDUICtrl
{
public:
    explicit TextField(const std::string& name) : QDUICtrl(params(name)) {}
    bool acceptsTextInput() const override { return true; }

private:
    // Static because it runs while the base class is still being constructed.
    static Params params(const std::string& name)
    {
        Params p;
        p.name = name;
        return p;
    }
};
} // namespace

TEST_F(QDViewQueryTest, ControlFocusTraversal)
{
    QDUICtrl panel(QDUICtrl::Params{});
    panel.addChild(new TextField("text2"));
    panel.addChild(control("button"));
    panel.addChild(new TextField("text1"));
    std::unique_ptr<QDUICtrl> empty(control("no_stops", false));
    // The control itself doesn't count as an item, so with no children there is nothing to focus.
    EXPECT_FALSE(empty->focusFirstItem());

    // The front child is text1, followed by button and text2.
    ASSERT_TRUE(panel.focusFirstItem(false, false));
    EXPECT_EQ(dynamic_cast<QDView*>(gFocusMgr.getKeyboardFocus())->getName(), "text1");
    EXPECT_TRUE(panel.focusFirstItem());
    // Moving next goes from back to front, so from text1 at the front it wraps round to text2 at
    // the back. With text fields only, button is not a candidate; the following call passes false
    // and steps from text2 to button.
    ASSERT_TRUE(panel.focusNextItem(true));
    EXPECT_EQ(dynamic_cast<QDView*>(gFocusMgr.getKeyboardFocus())->getName(), "text2");
    ASSERT_TRUE(panel.focusNextItem(false));
    EXPECT_EQ(dynamic_cast<QDView*>(gFocusMgr.getKeyboardFocus())->getName(), "button");

    QDUICtrl* outer = control("outer", true, true);
    QDUICtrl* inner = control("inner", true, true);
    QDUICtrl* leaf = control("leaf");
    QDView holder(QDView::Params{});
    holder.addChild(outer);
    outer->addChild(inner);
    inner->addChild(leaf);
    EXPECT_EQ(leaf->findRootMostFocusRoot(), outer);
    // The outermost focus root wins only while it is a tab stop. With that turned off, the answer
    // falls to inner, the next one down.
    outer->setTabStop(false);
    EXPECT_EQ(leaf->findRootMostFocusRoot(), inner);
}
