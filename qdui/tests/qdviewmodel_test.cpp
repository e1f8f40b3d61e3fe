/*
 * Checks two helpers around views: a text model that keeps a value and its display text in step,
 * and a predicate that steers mouse events down the parent chain to one chosen view. The second
 * test first calls the predicate directly, then installs it as the global drill-down test and
 * clicks.
 */
#include <gtest/gtest.h>

#include "qdpointer.h"
#include "qdview.h"
#include "qdviewmodel.h"

TEST(QDViewModelTest, TextModelConvertsLazily)
{
    QDPointer<QDTextViewModel> model = new QDTextViewModel();
    EXPECT_TRUE(model->isDirty());
    EXPECT_TRUE(model->getValue().isBoolean());
    EXPECT_FALSE(model->getValue().asBoolean());
    EXPECT_TRUE(model->getDisplay().empty());

    // Setting a value refreshes the display, so 5 shows as "5" and an undefined value shows as
    // empty text.
    model->setValue(QDSD(5));
    EXPECT_EQ(wstring_to_utf8str(model->getDisplay()), "5");
    model->setValue(QDSD());
    EXPECT_TRUE(model->getDisplay().empty());

    model->resetDirty();
    model->setDisplay(utf8str_to_wstring("typed"));
    EXPECT_TRUE(model->isDirty());
    // The first read converts the typed text into the value; the second confirms that the
    // converted result stays.
    EXPECT_EQ(model->getValue().asString(), "typed");
    EXPECT_EQ(model->getValue().asString(), "typed");

    // A later setValue must cancel the pending conversion, or reading the value would bring back
    // the discarded text.
    model->setDisplay(utf8str_to_wstring("discarded"));
    model->setValue(QDSD("kept"));
    EXPECT_EQ(model->getValue().asString(), "kept");
}

namespace
{
// Consumes the click, which gives the dispatch a definite handler to report.
class Clickable : public QDView
{
public:
    using QDView::QDView;
    bool handleMouseDown(std::int32_t, std::int32_t, MASK) override { return true; }
};
} // namespace

TEST(QDViewModelTest, TargetEventFollowsThePathToOneView)
{
    auto named = [](const char* name)
    {
        QDView::Params p;
        p.name = name;
        p.rect = QDRectBase<int>(0, 10, 10, 0);
        return p;
    };
    QDView root(named("root"));
    QDView* a = new QDView(named("a"));
    QDView* b = new QDView(named("b"));
    QDView* target = new Clickable(named("target"));
    QDView* sibling = new QDView(named("sibling"));
    root.addChild(a);
    a->addChild(b);
    b->addChild(target);
    b->addChild(sibling);
    QDView other(named("other"));

    const qdview::TargetEvent to_target(target);
    for (const QDView* on_path : {static_cast<const QDView*>(&root), static_cast<const QDView*>(a),
                                  static_cast<const QDView*>(b), static_cast<const QDView*>(target)})
    {
        EXPECT_TRUE(to_target(on_path, 0, 0)) << on_path->getName();
    }
    EXPECT_FALSE(to_target(sibling, 0, 0));
    EXPECT_FALSE(to_target(&other, 0, 0));
    // With no target, even a root view is refused.
    EXPECT_FALSE(qdview::TargetEvent(nullptr)(&root, 0, 0));

    // Installed as the drill-down test, a click far from the target still reaches it.
    const QDView::drilldown_func_t previous = QDView::sDrilldown;
    // These are static members shared by all views, so the drill-down and debug settings are put
    // back before the views are destroyed.
    QDView::sDrilldown = to_target;
    QDView::sDebugMouseHandling = true;
    QDView::sMouseHandlerMessage.clear();
    // The point (500, 500) lies outside every 10 by 10 rectangle here, so only the predicate can
    // let the click through. The reported path starts below root.
    root.handleMouseDown(500, 500, 0);
    EXPECT_EQ(QDView::sMouseHandlerMessage, "/a/b/target");
    QDView::sDebugMouseHandling = false;
    QDView::sDrilldown = previous;
}
