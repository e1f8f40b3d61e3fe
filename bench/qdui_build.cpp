// Building a panel of 200 widgets from XUI, drawing a frame of it on
// llvmpipe, and routing mouse events through a tree of 1,000 views.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "qdpanel.h"
#include "qdtemphome.h"
#include "qduictrlfactory.h"
#include "qduibench.h"
#include "qduifixture.h"
#include "qdview.h"
#include "qdxmlnode.h"

namespace
{
// 10 rows of panels, each holding 19 views and one nested view: 200 widgets.
std::string panelXUI()
{
    // The tree is 10 rows of 20 widgets: the row panel, 9 cells with an inner view each, and the
    // tail, so 1 + 18 + 1. The outer panel comes on top of those 200.
    std::string xml = "<panel name=\"bench\" left=\"0\" bottom=\"0\" width=\"256\" height=\"256\" "
                      "background_visible=\"true\" bg_alpha_color=\"Slate\">";
    for (int row = 0; row < 10; ++row)
    {
        // Rows are 24 high at steps of 25, so the last starts at 225 and ends at 249, inside the
        // 256 of the outer panel.
        xml += "<panel name=\"row" + std::to_string(row) + "\" layout=\"topleft\" left=\"0\" top=\"" +
               std::to_string(row * 25) +
               "\" width=\"256\" height=\"24\" background_visible=\"true\" "
               "bg_alpha_color=\"DkGrey\">";
        for (int col = 0; col < 9; ++col)
        {
            // Nine cells of 24 and a tail of 10, each with 2 of padding, take 246 of the row's 256
            // width.
            xml += "<panel name=\"cell" + std::to_string(col) +
                   "\" layout=\"topleft\" left_pad=\"2\" width=\"24\" "
                   "height=\"20\" background_visible=\"true\" bg_alpha_color=\"Azure\"><view "
                   "name=\"inner\"/></panel>";
        }
        xml += "<view name=\"tail\" layout=\"topleft\" left_pad=\"2\" width=\"10\" height=\"10\"/>";
        xml += "</panel>";
    }
    xml += "</panel>";
    return xml;
}

// Parses the text anew on each call, so the parsing is part of what a timed call costs. The new
// panel is created with root as its parent.
QDView* buildPanel(QDView* root, const std::string& xml)
{
    QDXMLNodePtr node;
    QDXMLNode::parseBuffer(xml.data(), static_cast<std::uint32_t>(xml.size()), node, nullptr);
    return QDUICtrlFactory::getInstance()->createFromXML(node, root, "bench.xml",
                                                         QDDefaultChildRegistry::instance(), QDXMLNodePtr());
}

// Counts the view itself plus everything below it by recursion; view must not be null.
std::size_t countViews(const QDView* view)
{
    std::size_t count = 1;
    for (const QDView* child : *view->getChildList())
    {
        count += countViews(child);
    }
    return count;
}

// A round covers making the root, parsing, building, counting, and freeing the root at the end of
// the loop body.
void BM_BuildPanelOf200Widgets(benchmark::State& state)
{
    qdtest::TempHome home;
    qdtest::useSourceSkin();
    const std::string xml = panelXUI();
    std::size_t widgets = 0;
    for (auto _ : state)
    {
        std::unique_ptr<QDView> root = qdBenchUIRoot();
        QDView* panel = buildPanel(root.get(), xml);
        // Less one for the outer panel, so the counter shows the widgets inside it.
        widgets = countViews(panel) - 1;
        benchmark::DoNotOptimize(panel);
    }
    state.counters["widgets"] = static_cast<double>(widgets);
}
BENCHMARK(BM_BuildPanelOf200Widgets)->Unit(benchmark::kMillisecond);

void BM_DrawFrameOf200Widgets(benchmark::State& state)
{
    qdtest::TempHome home;
    if (!qdBenchUIReady(state))
    {
        return;
    }
    std::unique_ptr<QDView> root = qdBenchUIRoot();
    // Built once before the loop, so the rounds time drawing and not construction.
    buildPanel(root.get(), panelXUI());
    for (auto _ : state)
    {
        qdtest::drawFrame(root.get());
        // GL may queue draw calls and return early, while a pixel read has to wait for the drawing
        // before it, so the rendering counts in the round.
        qdtest::GLContext::get()->pixel(0, 0);
    }
}
BENCHMARK(BM_DrawFrameOf200Widgets)->Unit(benchmark::kMillisecond);

// A view that takes clicks, so routing goes down to the leaves.
class Leaf : public QDView
{
public:
    using QDView::QDView;
    bool handleMouseDown(std::int32_t, std::int32_t, MASK) override { return true; }
};

// Sends 10,000 clicks a round from the root down through column, panel and leaf. Rectangles are
// given as left, top, right, bottom in the parent's coordinates, which is why the panels of each
// column start again at 0.
void BM_RouteMouseEventsThrough1000Views(benchmark::State& state)
{
    // 10 columns of 10 panels of 9 leaves, plus the columns and panels: 1,000 views.
    std::unique_ptr<QDView> root = qdBenchUIRoot();
    root->setShape(QDRectBase<int>(0, 1000, 1000, 0));
    int views = 1;
    for (int c = 0; c < 10; ++c)
    {
        QDView::Params cp;
        cp.name = "column";
        cp.rect = QDRectBase<int>(c * 100, 1000, c * 100 + 100, 0);
        QDView* column = new QDView(cp);
        root->addChild(column);
        ++views;
        for (int p = 0; p < 10; ++p)
        {
            QDView::Params pp;
            pp.name = "panel";
            pp.rect = QDRectBase<int>(0, p * 100 + 100, 100, p * 100);
            QDView* panel = new QDView(pp);
            column->addChild(panel);
            ++views;
            // The limit on views cuts the last column short: its ninth panel gets 8 leaves and its
            // tenth none. The tenth panel is still counted, so views ends at 1001.
            for (int l = 0; l < 9 && views < 1000; ++l)
            {
                QDView::Params lp;
                lp.name = "leaf";
                // Leaves form a 3 by 3 grid of 33 unit squares: leaf 5 spans 66 to 99 across and
                // 33 to 66 up. The grid covers 99 of 100 units, so a click on the last strip meets
                // the panel but no leaf.
                lp.rect = QDRectBase<int>((l % 3) * 33, (l / 3) * 33 + 33, (l % 3) * 33 + 33, (l / 3) * 33);
                panel->addChild(new Leaf(lp));
                ++views;
            }
        }
    }
    std::int64_t handled = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < 10000; ++i)
        {
            // 37 and 91 share no factor with 1000, so the clicks visit 1,000 different points and
            // then repeat. For i = 10 the point is (370, 910): column 3, panel 9, and there (70,
            // 10), which is leaf 2.
            handled += root->handleMouseDown((i * 37) % 1000, (i * 91) % 1000, 0);
        }
    }
    state.counters["events/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 10000, benchmark::Counter::kIsRate);
    state.counters["views"] = views;
    benchmark::DoNotOptimize(handled);
}
BENCHMARK(BM_RouteMouseEventsThrough1000Views)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
