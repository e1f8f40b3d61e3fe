/*
 * Drives the floater classes through real XUI text, registry entries and simulated mouse and key
 * events, and checks the rectangles, flags, sounds and log lines that result. Each test starts
 * from a fixture that resets the settings and statics, puts a fresh floater view under the root,
 * and drops everything again in a fixed order afterwards. Floaters come from XML strings, from
 * files registered by name, or from a parameter block where the constructor alone decides the
 * outcome. Later groups reuse the same fixture for modal dialogs, and extend it with an anchor
 * view for dockable floaters.
 */
#include "qdfloater.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <vector>

#include "qdbutton.h"
#include "qdcontrol.h"
#include "qddockablefloater.h"
#include "qddockcontrol.h"
#include "qddraghandle.h"
#include "qddraghandletop.h"
#include "qdevents.h"
#include "qdfloaterreg.h"
#include "qdfloaterview.h"
#include "qdfloaterviewtest.h"
#include "qdfocusmgr.h"
#include "qdlogcapture.h"
#include "qdmenugl.h"
#include "qdmenuholdergl.h"
#include "qdmenuholdertest.h"
#include "qdmodaldialog.h"
#include "qdmortician.h"
#include "qdrunframe.h"
#include "qdmultifloater.h"
#include "qdresizebar.h"
#include "qdresizehandle.h"
#include "qdtestimages.h"
#include "qdtextbox.h"
#include "qdtrans.h"
#include "qdui.h"
#include "qduictrlfactory.h"
#include "qduifixture.h"
#include "qduuid.h"
#include "qdwindowheadless.h"
#include "qdxmlnode.h"

#include <gtest/gtest.h>

namespace
{
// These ids only have to differ from one another. Because they do, one comparison of the recorded
// list shows which sounds were played, how many, and in what order.
const QDUUID OPEN_SOUND("11111111-1111-1111-1111-111111111111");
const QDUUID CLOSE_SOUND("22222222-2222-2222-2222-222222222222");
const QDUUID INVALID_SOUND("33333333-3333-3333-3333-333333333333");
// The sounds the shared UI root played.
std::vector<QDUUID>& sSounds = qdtest::UIRoot::played();

// A floater that may refuse to close.
class TestFloater : public QDFloater
{
public:
    // Takes the class defaults unless a block is passed. Properties fixed while the base class is
    // being constructed, such as the side the drag handle is on, can be changed only through that
    // block and not by XML applied later.
    explicit TestFloater(const QDSD& key, const Params& p = getDefaultParams()) : QDFloater(key, p) {}
    bool canClose() override { return mMayClose; }
    // Keeps the key instead of acting on it, so that a test can check that the key given to
    // openFloater() arrives here.
    void onOpen(const QDSD& key) override { mOpenedWith = key; }
    bool mMayClose = true;
    QDSD mOpenedWith;
};

// Shared ground for the floater and dialog tests. A floater needs the global floater view and
// several settings at construction, so SetUp() must have run before a test makes one. Tests that
// change a static or a setting which SetUp() does not rewrite must put it back themselves.
class FloaterTest : public qdtest::UIFixture
{
protected:
    static void SetUpTestSuite()
    {
        UIFixture::SetUpTestSuite();
        // A UI root may already exist when the suite starts. Played sounds are recorded by the
        // root made here, so the flag is set in this branch alone; with another root, heard()
        // accepts any expectation instead of failing on an empty list.
        if (!QDUI::instanceExists())
        {
            qdtest::UIRoot::ensure();
            // Nothing sets this back to false. Suites that run later on the same fixture may find
            // the root already made and skip this branch, yet must still compare sounds.
            sOwnSounds = true;
        }
    }

    void SetUp() override
    {
        UIFixture::SetUp();
        sConfig = QDUI::getInstance()->getSettingsGroup("config");
        sAccount = QDUI::getInstance()->getSettingsGroup("account");
        if (!sConfig || !sAccount)
        {
            // Skipping leaves SetUp() at this point, so nothing below is prepared and the test
            // body does not run. TearDown() still runs and has to cope with that half-built state.
            GTEST_SKIP() << "the UI root has no config or account settings";
        }
        // The expected coordinates in the tests are worked out from these numbers: 16 is the title
        // button size, 5 its distance from the top, 160 the width of a minimised floater and 10
        // the snapping distance.
        const std::pair<const char*, std::int32_t> metrics[] = {
            {"UIFloaterCloseBoxSize", 16}, {"UICloseBoxFromTop", 5}, {"UIMinimizedWidth", 160},
            {"SnapMargin", 10},           {"UITabCntrCloseBtnSize", 16}};
        for (const auto& metric : metrics)
        {
            // Declares a setting just when it is absent, but writes its value every time. The
            // second half matters between tests: one test sets SnapMargin to 3, and the write
            // brings it back to 10 for the next.
            if (!sConfig->controlExists(metric.first))
            {
                sConfig->declareS32(metric.first, metric.second, "test", QDControlVariable::PERSIST_NO);
            }
            sConfig->set<std::int32_t>(metric.first, metric.second);
        }
        const std::pair<const char*, QDUUID> sounds[] = {
            {"UISndWindowOpen", OPEN_SOUND}, {"UISndWindowClose", CLOSE_SOUND}, {"UISndInvalidOp", INVALID_SOUND}};
        for (const auto& sound : sounds)
        {
            if (!sConfig->controlExists(sound.first))
            {
                // The sound settings are declared as strings holding the id's text, and written
                // below with setString(), so both paths store the same form.
                sConfig->declareControl(sound.first, TYPE_STRING, QDSD(sound.second.asString()), "test",
                                        QDControlVariable::PERSIST_NO);
            }
            sConfig->setString(sound.first, sound.second.asString());
        }
        // The floater view must exist before the first floater is constructed, since a new floater
        // takes it as its parent.
        qdtest::addFloaterView(root());
        // Closing a floater with the quitting argument set turns this static on, and it outlives
        // the test. Left on, it would carry the shutdown state into the next test.
        QDFloater::sQuitting = false;
        QDFloater::sHostp = nullptr;
        // Cleared last, so that whatever was played during preparation is not counted against the
        // test.
        sSounds.clear();
    }

    // The sounds played, when this suite made the UI root and hears them.
    static bool heard(const std::vector<QDUUID>& expected) { return !sOwnSounds || sSounds == expected; }

    void TearDown() override
    {
        // The order matters. The registry lets go of its instances while the view tree still
        // stands, then the base fixture takes its part down, then the deferred deletions are
        // carried out. The global view pointer is cleared at the end so that it does not outlast
        // the view it named.
        QDFloaterReg::clear();
        UIFixture::TearDown();
        QDMortician::updateClass();
        gFloaterView = nullptr;
    }

    // Rectangles are given as left, top, right, bottom, with y growing upwards. A floater 120 wide
    // and 100 high at the origin is therefore (0, 100, 120, 0), not (0, 0, 120, 100).
    static QDFloater::Params block(const QDRectBase<int>& rect)
    {
        // Starts from a copy of the class defaults, so the caller's changes to the returned block
        // do not reach other floaters.
        QDFloater::Params p(QDFloater::getDefaultParams());
        p.name = "test floater";
        p.rect = rect;
        return p;
    }

    // A floater built from XUI text, as a floater file is applied.
    template <class T = TestFloater> T* fromXUI(const std::string& xml, const QDSD& key = QDSD())
    {
        // The floater has joined the floater view by the time its constructor returns, which is
        // why getParent() can be passed on below. The caller gets a plain pointer and must not
        // delete it while the view still holds it.
        auto* floater = new T(key);
        QDXMLNodePtr node;
        // EXPECT is used here because the function returns a value, while the ASSERT macros need a
        // function returning void. A bad string therefore marks the test as failed, but the
        // half-built floater is still returned.
        EXPECT_TRUE(QDXMLNode::parseBuffer(xml.data(), static_cast<std::uint32_t>(xml.size()), node, nullptr));
        EXPECT_TRUE(floater->initFloaterXML(node, floater->getParent(), "test.xml"));
        return floater;
    }

    // Registers a floater type whose file is written to the temporary home.
    std::string writeFile(const std::string& name, const std::string& xml)
    {
        // HOME has to be set at this point, because a std::string cannot be built from the null
        // pointer that getenv() gives for a missing variable. An existing file of the same name is
        // overwritten.
        const std::string path = std::string(std::getenv("HOME")) + "/" + name;
        // The stream is a temporary, destroyed at the end of this statement, so the text is
        // flushed and the file closed before the path is handed to anyone who reads it.
        std::ofstream(path) << xml;
        return path;
    }

    void registerType(const std::string& name, const std::string& xml, const std::string& group = "")
    {
        // The registry is given the path and a function that makes the object; nothing is built
        // yet. Each key asked for later leads to a call of this function, followed by the file
        // being applied. Types registered with the same group name share their instances.
        QDFloaterReg::add(name, writeFile(name + ".xml", xml), [](const QDSD& key) { return new TestFloater(key); },
                          group);
    }

    // Set anew by each SetUp(), and static like the fixture's other shared state. Both groups are
    // checked for null there, so test bodies use them without checking.
    static inline QDControlGroup* sConfig = nullptr;
    static inline QDControlGroup* sAccount = nullptr;
    static inline bool sOwnSounds = false;
};

// Covers x from 20 to 170 and y from 40 to 140. The minimum of 80 by 50 is well below the size of
// 150 by 100, which leaves room to shrink in the resize tests. Since reuse_instance is absent,
// closing it ends its life.
const char* const PLAIN =
    "<floater name=\"plain\" title=\"Plain\" short_title=\"P\" width=\"150\" height=\"100\" left=\"20\" "
    "bottom=\"40\" can_resize=\"true\" min_width=\"80\" min_height=\"50\" positioning=\"specified\"/>";

TEST_F(FloaterTest, ConstructionBuildsHiddenChromeInTheFloaterView)
{
    TestFloater* floater = fromXUI(PLAIN);
    EXPECT_EQ(floater->getParent(), gFloaterView);
    EXPECT_FALSE(floater->getVisible());
    ASSERT_NE(floater->getDragHandle(), nullptr);
    EXPECT_EQ(floater->getDragHandle()->getName(), "Drag Handle");
    EXPECT_EQ(floater->getTitle(), "Plain");

    // Pairs each part of the frame with its rectangle in the floater's own coordinates.
    struct Case
    {
        QDView* view;
        QDRectBase<int> rect;
    };
    // For a floater of 150 by 100 the bars are 3 thick along each edge, so the right one starts at
    // 150 - 3 = 147. The corner handles are 11 square, so the first, at the bottom right, starts
    // at 150 - 11 = 139. Handles and bars overlap at the corners.
    const Case cases[] = {
        {floater->getResizeBar(QDResizeBar::LEFT), {0, 100, 3, 0}},
        {floater->getResizeBar(QDResizeBar::TOP), {0, 100, 150, 97}},
        {floater->getResizeBar(QDResizeBar::RIGHT), {147, 100, 150, 0}},
        {floater->getResizeBar(QDResizeBar::BOTTOM), {0, 3, 150, 0}},
        {floater->getResizeHandle(0), {139, 11, 150, 0}},
        {floater->getResizeHandle(1), {139, 100, 150, 89}},
        {floater->getResizeHandle(2), {0, 11, 11, 0}},
        {floater->getResizeHandle(3), {0, 100, 11, 89}},
    };
    for (const Case& c : cases)
    {
        ASSERT_NE(c.view, nullptr);
        EXPECT_EQ(c.view->getRect(), c.rect) << c.view->getName();
        EXPECT_TRUE(c.view->getVisible()) << c.view->getName();
    }
    // A vertical edge is limited by the minimum width and a horizontal one by the minimum height,
    // so the left bar carries 80 and the top bar 50.
    EXPECT_EQ(floater->getResizeBar(QDResizeBar::LEFT)->getMinSize(), 80);
    EXPECT_EQ(floater->getResizeBar(QDResizeBar::TOP)->getMinSize(), 50);
}

TEST_F(FloaterTest, TitleButtonsAreOfferedAndLaidOutByTheirRules)
{
    TestFloater* floater = fromXUI("<floater name=\"b\" width=\"300\" height=\"200\" can_close=\"true\" "
                                   "can_minimize=\"true\" can_tear_off=\"true\"/>");
    QDButton* close = floater->getButton(QDFloater::BUTTON_CLOSE);
    QDButton* minimize = floater->getButton(QDFloater::BUTTON_MINIMIZE);
    ASSERT_NE(close, nullptr);
    ASSERT_NE(minimize, nullptr);
    // The row starts 2 in from the right edge: 300 - 2 = 298, less the size of 16 gives 282. The
    // top is 200 - 5 = 195 and the bottom 195 - 16 = 179. The next button leaves a gap of 1, so it
    // ends at 281 and starts at 265, which makes the pitch 17.
    EXPECT_EQ(close->getRect(), QDRectBase<int>(282, 195, 298, 179));
    EXPECT_EQ(minimize->getRect(), QDRectBase<int>(265, 195, 281, 179));
    for (auto e : {QDFloater::BUTTON_RESTORE, QDFloater::BUTTON_TEAR_OFF, QDFloater::BUTTON_DOCK,
                   QDFloater::BUTTON_HELP})
    {
        // Tear-off stays hidden although the file allows it, because this floater has no host.
        // Restore needs a minimised floater, and nothing here makes docking available.
        EXPECT_FALSE(floater->getButton(e)->getVisible()) << e;
    }
    // The title keeps clear of the buttons.
    EXPECT_EQ(floater->getDragHandle()->getButtonsRect().getWidth(), 298 - 265);
    // The floater keeps the title exactly as given, while the handle trims the spaces at both ends
    // for display. Code that compares titles gets the untrimmed text from the floater.
    floater->setTitle("  Spaced title  ");
    EXPECT_EQ(floater->getTitle(), "  Spaced title  ");
    EXPECT_EQ(floater->getDragHandle()->getTitle(), "Spaced title");
    auto* top = dynamic_cast<QDDragHandleTop*>(floater->getDragHandle());
    ASSERT_NE(top, nullptr);
    ASSERT_NE(top->getTitleBox(), nullptr);
    // The box takes what the buttons leave: 300 less a fixed 16, less the button strip of 298 -
    // 265 = 33, gives 251.
    EXPECT_EQ(top->getTitleBox()->getRect().getWidth(), 300 - 16 - (298 - 265));

    TestFloater* bare = fromXUI("<floater name=\"bare\" width=\"100\" height=\"100\" can_close=\"false\" "
                                "can_minimize=\"false\"/>");
    for (std::int32_t i = 0; i < QDFloater::BUTTON_COUNT; ++i)
    {
        EXPECT_FALSE(bare->getButton(static_cast<QDFloater::EFloaterButton>(i))->getVisible()) << i;
    }

    // Hosted: smaller buttons at the same pitch, close always, tear-off
    // instead of help.
    auto* host = new QDMultiFloater(QDSD());
    // The host is built by hand, without a file, so the tab container has to be made explicitly
    // before postBuild() runs and before a guest is given to it.
    host->setRect(QDRectBase<int>(0, 250, 100, 150));
    host->buildTabContainer();
    host->postBuild();
    bare->setHost(host);
    bare->setCanTearOff(true);
    QDButton* bare_close = bare->getButton(QDFloater::BUTTON_CLOSE);
    EXPECT_TRUE(bare_close->getVisible());
    // A hosted floater scales its buttons by 0.9, so 16 becomes 14.4 and is cut to 14. The
    // distance between neighbours is not scaled: it remains 16 + 1 = 17, as checked below. The
    // close button appears although the file said can_close is false.
    EXPECT_EQ(bare_close->getRect().getWidth(), 14);
    const QDRectBase<int> tear = bare->getButton(QDFloater::BUTTON_TEAR_OFF)->getRect();
    EXPECT_EQ(bare_close->getRect().mLeft - tear.mLeft, 17);
    bare->setHost(nullptr);
}

TEST_F(FloaterTest, ClassSetUpReadsToolTipsAndTransparency)
{
    if (!sConfig->controlExists("InactiveFloaterTransparency"))
    {
        sConfig->declareF32("InactiveFloaterTransparency", 0.95f, "test", QDControlVariable::PERSIST_NO);
    }
    // Given a value other than the 0.95 default, so that the check after initClass() cannot pass
    // on a value left there earlier.
    sConfig->set<float>("InactiveFloaterTransparency", 0.5f);
    QDXMLNodePtr strings;
    const char* xml = "<strings><string name=\"BUTTON_MINIMIZE\">Shrink</string></strings>";
    ASSERT_TRUE(QDXMLNode::parseBuffer(xml, static_cast<std::uint32_t>(std::strlen(xml)), strings, nullptr));
    // The strings have to be loaded before initClass(), because that call fills the tool tip table
    // from them. Strings parsed later would not show up in the table.
    ASSERT_TRUE(QDTrans::parseStrings(strings, {}));
    QDFloater::initClass();
    EXPECT_EQ(QDFloater::sButtonToolTips[QDFloater::BUTTON_MINIMIZE], "Shrink");
    EXPECT_FLOAT_EQ(QDUICtrl::sInactiveControlTransparency, 0.5f);
    // A change of the setting reaches the controls at once.
    sConfig->set<float>("InactiveFloaterTransparency", 0.75f);
    EXPECT_FLOAT_EQ(QDUICtrl::sInactiveControlTransparency, 0.75f);
    // Put back by hand, because SetUp() does not list this setting among those it rewrites.
    sConfig->set<float>("InactiveFloaterTransparency", 0.95f);
}

TEST_F(FloaterTest, FileAttributesFollowTheirRules)
{
    // One row holds the extra attributes and the state they should lead to. Each floater is 100 by
    // 100 with its bottom at 0, so its top is 100 unless the row changes it.
    struct Case
    {
        const char* attrs;
        bool reuse;
        bool single;
        std::uint32_t follows;
        std::int32_t top;
    };
    // In the header rows the top rises by the difference of the two heights: 20 - 18 = 2 gives
    // 102. A negative difference, 18 - 20, is ignored and leaves 100. In the last row the
    // subtraction would not fit in 32 bits, so both heights have to be limited before it is done.
    const Case cases[] = {
        // Without reuse_instance it follows single_instance.
        {"single_instance=\"true\"", true, true, QDView::FOLLOWS_NONE, 0 + 100},
        {"single_instance=\"true\" reuse_instance=\"false\"", false, true, QDView::FOLLOWS_NONE, 100},
        // A floater keeps no follows flags from its file.
        {"follows=\"all\"", false, false, QDView::FOLLOWS_NONE, 100},
        // A taller header than the layout was made for raises the top.
        {"header_height=\"20\" legacy_header_height=\"18\"", false, false, QDView::FOLLOWS_NONE, 102},
        {"header_height=\"18\" legacy_header_height=\"20\"", false, false, QDView::FOLLOWS_NONE, 100},
        // Heights out of all proportion are clamped, and the floater held on screen.
        {"header_height=\"2147483647\" legacy_header_height=\"-2147483648\"", false, false,
         QDView::FOLLOWS_NONE, HEIGHT},
    };
    for (const Case& c : cases)
    {
        const std::string xml = std::string("<floater name=\"f\" width=\"100\" height=\"100\" bottom=\"0\" ") +
                                c.attrs + "/>";
        // A fresh floater per row, so no flag set by an earlier row can carry over.
        TestFloater* floater = fromXUI(xml);
        EXPECT_EQ(floater->isReuseInstance(), c.reuse) << c.attrs;
        EXPECT_EQ(floater->isSingleInstance(), c.single) << c.attrs;
        EXPECT_EQ(floater->getFollows(), c.follows) << c.attrs;
        EXPECT_EQ(floater->getRect().mTop, c.top) << c.attrs;
        // A single-instance floater matches any key.
        EXPECT_EQ(floater->matchesKey(QDSD("other")), c.single) << c.attrs;
    }

    // Values out of all proportion are outside input: warned about, never used as they stand.
    qdtest::LogCapture log;
    // Two kinds of bad input in one file. A rel_x of 5 is rejected outright, whereas a left of
    // 2147483647 is clamped, since adding the width of 100 to it would overflow. Afterwards the
    // right edge must still lie within the window.
    TestFloater* wild = fromXUI("<floater name=\"wild\" rel_x=\"5\" rel_y=\"0.5\" left=\"2147483647\" "
                                "bottom=\"0\" width=\"100\" height=\"100\"/>");
    EXPECT_TRUE(log.contains("are outside -1 to 1; not used"));
    EXPECT_TRUE(log.contains("is out of range; clamped"));
    EXPECT_LE(wild->getRect().mRight, WIDTH);

    // An explicit reuse_instance in the file is remembered as a choice. Calling
    // setIsSingleInstance(true) later, which would otherwise turn reuse on as well, must not
    // override it.
    TestFloater* kept = fromXUI("<floater name=\"k\" single_instance=\"true\" reuse_instance=\"false\"/>");
    kept->setIsSingleInstance(true);
    EXPECT_FALSE(kept->isReuseInstance());
}

TEST_F(FloaterTest, ReferencedFilesAndExport)
{
    // The inner file sets its own title and a size of 90 by 70. The outer one repeats only the
    // title, so the merged floater shows both directions: its title comes from the outer text and
    // its width of 90 from the inner.
    const std::string inner = writeFile("inner.xml", "<floater name=\"inner\" title=\"Inner\" width=\"90\" "
                                                     "height=\"70\"><panel name=\"from_inner\"/></floater>");
    TestFloater* outer =
        fromXUI("<floater name=\"outer\" title=\"Outer\" filename=\"" + inner + "\"/>");
    // The main file wins; the referenced one fills the rest and brings its children.
    EXPECT_EQ(outer->getTitle(), "Outer");
    EXPECT_EQ(outer->getRect().getWidth(), 90);
    EXPECT_NE(outer->findChildView("from_inner"), nullptr);

    qdtest::LogCapture log;
    // Written out instead of using fromXUI(), because that helper expects initFloaterXML() to
    // succeed and here it must fail.
    auto* broken = new TestFloater(QDSD());
    const std::string xml = "<floater name=\"broken\" filename=\"" + std::string(std::getenv("HOME")) +
                            "/absent.xml\"><panel name=\"mine\"/></floater>";
    QDXMLNodePtr node;
    ASSERT_TRUE(QDXMLNode::parseBuffer(xml.data(), static_cast<std::uint32_t>(xml.size()), node, nullptr));
    EXPECT_FALSE(broken->initFloaterXML(node, broken->getParent(), "broken.xml"));
    EXPECT_TRUE(log.contains("Couldn't parse panel from: "));
    // The failure comes before any child is made, so even the panel written in the main file is
    // absent.
    EXPECT_EQ(broken->findChildView("mine"), nullptr);

    // A floater that cannot be resized exports its size, not its edges.
    const std::string fixed = "<floater name=\"fixed\" left=\"5\" bottom=\"6\" width=\"80\" height=\"50\" "
                              "min_width=\"40\" min_height=\"30\"/>";
    // The third case passes an output node. Initialisation then also writes the floater's
    // attributes into that node, and the checks below read them from there.
    QDXMLNodePtr in;
    ASSERT_TRUE(QDXMLNode::parseBuffer(fixed.data(), static_cast<std::uint32_t>(fixed.size()), in, nullptr));
    QDXMLNodePtr out = new QDXMLNode("output", false);
    auto* exported = new TestFloater(QDSD());
    EXPECT_TRUE(exported->initFloaterXML(in, exported->getParent(), "fixed.xml", out));
    std::string value;
    EXPECT_TRUE(out->getAttributeString("width", value));
    EXPECT_EQ(value, "80");
    // The file does have left and min_width, so their absence shows that the export left them out,
    // not that there was nothing to write. Neither a fixed floater's position nor its limits are
    // exported.
    EXPECT_FALSE(out->getAttributeString("left", value));
    EXPECT_FALSE(out->getAttributeString("min_width", value));
}

TEST_F(FloaterTest, TransparencyReachesEveryControl)
{
    TestFloater* floater = fromXUI("<floater name=\"t\" width=\"100\" height=\"60\">"
                                   "<button name=\"b\" left=\"5\" bottom=\"5\" width=\"20\" height=\"20\"/>"
                                   "</floater>");
    // The type is passed down to the children, so the button is asked here and not the floater.
    QDFloater::updateTransparency(floater, QDUICtrl::TRANSPARENCY_INACTIVE);
    EXPECT_EQ(floater->getChild<QDButton>("b")->getTransparencyType(), QDUICtrl::TRANSPARENCY_INACTIVE);
    // A null floater is accepted and changes nothing. Opening then makes the floater the active
    // one, which switches its children from inactive to active without another explicit call.
    QDFloater::updateTransparency(nullptr, QDUICtrl::TRANSPARENCY_ACTIVE);
    floater->openFloater();
    EXPECT_EQ(floater->getChild<QDButton>("b")->getTransparencyType(), QDUICtrl::TRANSPARENCY_ACTIVE);
}

TEST_F(FloaterTest, BadFilesAreReportedAndBuildNothing)
{
    qdtest::LogCapture log;
    // A local object, unlike the heap floaters elsewhere, because buildFromFile() is called on it
    // directly and no one else needs to own it.
    TestFloater floater{QDSD()};
    EXPECT_FALSE(floater.buildFromFile(std::string(std::getenv("HOME")) + "/missing.xml"));
    EXPECT_TRUE(log.contains("Couldn't find (or parse) floater from: "));
    // The file exists and parses, but its root element is a panel. That is a different failure
    // from the missing file above and has its own message, so each message is looked for right
    // after its own call.
    EXPECT_FALSE(floater.buildFromFile(writeFile("panel.xml", "<panel name=\"p\"/>")));
    EXPECT_TRUE(log.contains("Root node should be named floater in: "));
    // Constructing the floater put it into the view. It is taken out by hand before the scope
    // ends, so that the view is not left holding a local object as its child.
    gFloaterView->removeChild(&floater);
}

TEST_F(FloaterTest, FloaterCoordinatesTrackTheSnapRectangle)
{
    // The snap rectangle is the whole window; the floater is 100 x 50.
    TestFloater* floater = fromXUI("<floater name=\"c\" width=\"100\" height=\"50\" left=\"0\" bottom=\"0\"/>");
    // Links the floater's left edge to the horizontal coordinate it should give. The width is
    // fixed at 100, so the centre is always left + 50.
    struct Case
    {
        std::int32_t left;
        float x;
    };
    // The scale has three ranges. From -0.5 to 0.5 the floater lies wholly inside, with 0 in the
    // middle. Beyond that it hangs over an edge, and at -1 or 1 just 16 pixels stay in view: at
    // left = 16 - 100 = -84 the right edge is at 16.
    const Case cases[] = {
        {0, -0.5f},
        {WIDTH - 100, 0.5f},
        {16 - 100, -1.f},
        {WIDTH - 16, 1.f},
        {(WIDTH - 100) / 2, 0.f},
    };
    for (const Case& c : cases)
    {
        floater->setRect(QDRectBase<int>(c.left, 50, c.left + 100, 0));
        QDCoordFloater coord(0.f, 0.f, *floater);
        // Converts the centre of the floater, not its corner; 25 is half its height of 50. The way
        // back in the last line must give the same whole pixel, or a saved position would creep
        // with each save and load.
        coord.convertFromCommon(QDCoordCommon(c.left + 50, 25));
        EXPECT_NEAR(coord.mX, c.x, 1e-4f) << c.left;
        EXPECT_EQ(coord.convertToCommon().mX, c.left + 50) << c.left;
    }
    // As wide as the snap rectangle: the middle range has no length.
    floater->setRect(QDRectBase<int>(0, 50, WIDTH, 0));
    QDCoordFloater wide(0.f, 0.f, *floater);
    wide.convertFromCommon(QDCoordCommon(WIDTH / 2, 25));
    // The middle range runs from the leftmost to the rightmost place inside, and here both are the
    // same. Dividing by its length would divide by zero, so the start of the range, -0.5, is the
    // answer.
    EXPECT_FLOAT_EQ(wide.mX, -0.5f);
    // Not a number falls into the middle range's start.
    wide.mX = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(wide.convertToCommon().mX, WIDTH / 2);
}

TEST_F(FloaterTest, ControlNamesAndSettingNames)
{
    // A key adds a suffix just when it is a string with text. The string "3" gives inv_3, but the
    // number 3 gives plain inv, and so does an id. Instances with such keys therefore share one
    // setting name.
    EXPECT_EQ(QDFloater::getControlName("inv", QDSD("3")), "inv_3");
    for (const QDSD& key : {QDSD(), QDSD(""), QDSD(3), QDSD(QDUUID::generateNewID())})
    {
        EXPECT_EQ(QDFloater::getControlName("inv", key), "inv");
    }
    // Spaces become underscores in the setting's name, while its comment keeps the floater's name
    // as written. Declaring also creates the setting in the account group, as the lookups below
    // rely on.
    EXPECT_EQ(QDFloaterReg::declareRectControl("my floater"), "floater_rect_my_floater");
    EXPECT_EQ(QDFloaterReg::declareVisibilityControl("my floater"), "floater_vis_my_floater");
    EXPECT_EQ(sAccount->getControl("floater_rect_my_floater")->getComment(), "Window Size for my floater");
    EXPECT_EQ(sAccount->getControl("floater_vis_my_floater")->getComment(), "Window Visibility for my floater");
}

TEST_F(FloaterTest, OpenCloseMinimiseAndRestore)
{
    TestFloater* floater = fromXUI(PLAIN);
    floater->openFloater(QDSD("k"));
    EXPECT_TRUE(floater->getVisible());
    EXPECT_EQ(floater->mOpenedWith.asString(), "k");
    EXPECT_TRUE(heard({OPEN_SOUND}));

    // Opening a shown floater again is silent.
    sSounds.clear();
    // Cleared just before, so the empty expectation concerns this second call alone. The sound
    // goes with the change from hidden to shown, not with each call of openFloater().
    floater->openFloater(QDSD("k"));
    EXPECT_TRUE(heard({}));

    // Taken before minimising, because the floater itself shrinks and moves to a slot at the top
    // left. Restoring has to bring back exactly this rectangle.
    const QDRectBase<int> expanded = floater->getRect();
    floater->setMinimized(true);
    EXPECT_TRUE(floater->isMinimized());
    // The width comes from UIMinimizedWidth and the height from the header, so only a title strip
    // is left. The strip is in the first slot, with its bottom one header height below the top of
    // the window.
    EXPECT_EQ(floater->getRect().getWidth(), 160);
    EXPECT_EQ(floater->getRect().getHeight(), QDFloater::getDefaultParams().header_height());
    EXPECT_EQ(floater->getRect().mLeft, 0);
    EXPECT_EQ(floater->getRect().mBottom, HEIGHT - QDFloater::getDefaultParams().header_height());
    // The short title from the file is shown while minimised. The floater's own title is
    // unchanged, and the handle returns to "Plain" on restoring.
    EXPECT_EQ(floater->getDragHandle()->getTitle(), "P");
    EXPECT_TRUE(floater->isButtonEnabled(QDFloater::BUTTON_RESTORE));
    EXPECT_FALSE(floater->isButtonEnabled(QDFloater::BUTTON_MINIMIZE));
    // A minimised floater has a fixed size, so its resize bars are switched off as well.
    EXPECT_FALSE(floater->getResizeBar(QDResizeBar::LEFT)->getEnabled());
    if (glReady())
    {
        // Only the title strip shows: below it the window stays clear.
        drawOneFrame(10, 10, 10);
        // Compares a point below the strip with one in the far corner that was merely cleared.
        // Equal colours mean that no background or child was drawn under the title.
        EXPECT_EQ(pixel(5, HEIGHT - 60), pixel(WIDTH - 5, 5));
    }

    // A right press is swallowed; a double click restores and is handled.
    EXPECT_TRUE(floater->handleRightMouseDown(5, 5, MASK_NONE));
    EXPECT_TRUE(floater->handleDoubleClick(5, 5, MASK_NONE));
    EXPECT_FALSE(floater->isMinimized());
    EXPECT_EQ(floater->getRect(), expanded);
    EXPECT_EQ(floater->getDragHandle()->getTitle(), "Plain");
    // Scrolling over a floater is consumed even with nothing to scroll, so that it does not reach
    // whatever lies behind.
    EXPECT_TRUE(floater->handleScrollWheel(5, 5, 1));

    // A floater that refuses stays open; otherwise it is hidden and, not
    // being reused, handed to deferred deletion.
    floater->mMayClose = false;
    // closeFloater() asks canClose() first, and a refusal leaves everything as it was. The
    // argument false means that the program is not quitting.
    floater->closeFloater(false);
    EXPECT_TRUE(floater->getVisible());
    floater->mMayClose = true;
    sSounds.clear();
    floater->closeFloater(false);
    EXPECT_FALSE(floater->getVisible());
    // A dead floater is queued, not yet freed, so the pointer may still be read here. It becomes
    // invalid once QDMortician::updateClass() runs, which TearDown() does.
    EXPECT_TRUE(floater->isDead());
    EXPECT_TRUE(heard({CLOSE_SOUND}));
}

TEST_F(FloaterTest, TitleButtonsAnswerClicks)
{
    TestFloater* floater = fromXUI(PLAIN);
    floater->openFloater();
    const QDRectBase<int> r = floater->getRect();
    QDButton* minimize = floater->getButton(QDFloater::BUTTON_MINIMIZE);
    // Button rectangles are relative to the floater, while mouse events use window coordinates, so
    // the two origins are added. The 4 moves the point off the button's corner into its face.
    const int mx = r.mLeft + minimize->getRect().mLeft + 4;
    const int my = r.mBottom + minimize->getRect().mBottom + 4;
    mouseDown(mx, my);
    mouseUp(mx, my);
    EXPECT_TRUE(floater->isMinimized());

    // A minimised floater takes presses on its restore button first.
    QDButton* restore = floater->getButton(QDFloater::BUTTON_RESTORE);
    ASSERT_TRUE(restore->getVisible());
    // Read again, because minimising moved and shrank the floater; the earlier rectangle would put
    // the press somewhere else. The same goes for the rectangle read before the close button is
    // pressed.
    const QDRectBase<int> m = floater->getRect();
    mouseDown(m.mLeft + restore->getRect().mLeft + 4, m.mBottom + restore->getRect().mBottom + 4);
    mouseUp(m.mLeft + restore->getRect().mLeft + 4, m.mBottom + restore->getRect().mBottom + 4);
    EXPECT_FALSE(floater->isMinimized());

    QDButton* close = floater->getButton(QDFloater::BUTTON_CLOSE);
    const QDRectBase<int> c = floater->getRect();
    mouseDown(c.mLeft + close->getRect().mLeft + 4, c.mBottom + close->getRect().mBottom + 4);
    mouseUp(c.mLeft + close->getRect().mLeft + 4, c.mBottom + close->getRect().mBottom + 4);
    EXPECT_FALSE(floater->getVisible());
}

TEST_F(FloaterTest, DockingSnapMarginAndClosingTheFrontmost)
{
    TestFloater* a = fromXUI("<floater name=\"a\" width=\"60\" height=\"40\" positioning=\"centered\" "
                             "reuse_instance=\"true\"/>");
    // Docking is refused until the floater is allowed to dock, so the order of the next calls
    // matters: the first setDocked() has no effect and the second succeeds.
    a->setDocked(true);
    EXPECT_FALSE(a->isDocked());
    a->setCanDock(true);
    EXPECT_TRUE(a->isButtonEnabled(QDFloater::BUTTON_DOCK));
    a->setDocked(true);
    EXPECT_TRUE(a->isDocked());
    EXPECT_FALSE(a->isButtonEnabled(QDFloater::BUTTON_DOCK));
    // Docking also replaces the centred positioning from the file, so that later layout does not
    // move the floater back to the middle.
    EXPECT_EQ(a->getPositioning(), QDFloaterEnums::POSITIONING_RELATIVE);

    // The snap margin reaches dragging when the next handle is made.
    sConfig->set<std::int32_t>("SnapMargin", 3);
    // The drag handle class holds a static copy of the setting. Writing the setting alone does not
    // change the copy: it stays at 10 until the construction of another floater makes a handle and
    // reads 3.
    EXPECT_EQ(QDDragHandle::sSnapMargin, 10);
    fromXUI("<floater name=\"b\" width=\"60\" height=\"40\"/>");
    EXPECT_EQ(QDDragHandle::sSnapMargin, 3);

    TestFloater* c = fromXUI("<floater name=\"c\" width=\"60\" height=\"40\" can_close=\"false\"/>");
    a->openFloater();
    // Opened last, so this one is in front when closeFrontmostFloater() starts its search. It
    // cannot be closed, and the search has to go on to the one behind instead of giving up.
    c->openFloater();
    QDFloater::closeFrontmostFloater();
    // The frontmost cannot close; the next one is closed.
    EXPECT_TRUE(c->getVisible());
    EXPECT_FALSE(a->getVisible());
}

TEST_F(FloaterTest, DependentsFollowAndCloseWithTheirDependee)
{
    TestFloater* main = fromXUI(PLAIN);
    TestFloater* child = fromXUI("<floater name=\"child\" width=\"60\" height=\"60\" can_minimize=\"false\"/>");
    main->openFloater();
    child->openFloater();
    main->addDependentFloater(child, true);
    // The same pair is linked twice on purpose. The second call must not add another entry, or the
    // dependent would be handled twice when its dependee minimises or closes.
    main->addDependentFloater(child, true);
    EXPECT_EQ(main->getDependents().size(), 1u);
    EXPECT_EQ(child->getDependee(), main);
    // Placed to the right of its dependee, snapped to it.
    EXPECT_EQ(child->getRect().mLeft, main->getRect().mRight);
    EXPECT_EQ(child->getSnappedTo(), main);

    main->setMinimized(true);
    // The child cannot be minimised itself, so it is hidden together with its dependee and shown
    // again when the dependee is restored.
    EXPECT_FALSE(child->getVisible());
    main->setMinimized(false);
    EXPECT_TRUE(child->getVisible());

    // Passing true marks the whole program as quitting through a static, which the next SetUp()
    // resets. The link to the dependee is cleared as part of closing, so the child does not keep a
    // pointer to a floater about to be deleted.
    main->closeFloater(true);
    EXPECT_TRUE(QDFloater::sQuitting);
    EXPECT_FALSE(child->getVisible());
    EXPECT_EQ(child->getDependee(), nullptr);
}

TEST_F(FloaterTest, DraggingTheTitleMovesTheFloaterAndPullingUndocksIt)
{
    TestFloater* floater = fromXUI(PLAIN);
    floater->openFloater();
    const QDRectBase<int> start = floater->getRect();
    // Press in the title area, away from the edges, and drag.
    const int x = start.mLeft + 100;
    const int y = start.mTop - 10;
    EXPECT_TRUE(mouseDown(x, y));
    EXPECT_EQ(gFocusMgr.getMouseCapture(), floater->getDragHandle());
    EXPECT_TRUE(hover(x + 30, y - 20));
    EXPECT_TRUE(mouseUp(x + 30, y - 20));
    EXPECT_EQ(floater->getRect(), qdMovedRect(start, 30, -20));
    // Moving by hand gives up the position specified in the file; from here on the place is kept
    // relative to the window.
    EXPECT_EQ(floater->getPositioning(), QDFloaterEnums::POSITIONING_RELATIVE);

    // Near the floater view's left edge the floater snaps to it, and the
    // mouse keeps its place relative to the floater.
    const QDRectBase<int> before = floater->getRect();
    const int sx = before.mLeft + 100;
    const int sy = before.mTop - 10;
    EXPECT_TRUE(mouseDown(sx, sy));
    // The press was 100 in from the floater's left, so a pointer at x = 106 would put that edge at
    // 6. This is within the margin of 10, and the edge goes to 0.
    EXPECT_TRUE(hover(sx - before.mLeft + 6, sy));
    EXPECT_EQ(floater->getRect().mLeft, 0);
    EXPECT_TRUE(hover(sx - before.mLeft + 6 + 30, sy));
    // With the pointer at 136 the edge is at 136 - 100 = 36. Had the drag gone on from the snapped
    // position, it would be at 0 + 30 = 30, and the pointer would have drifted 6 pixels along the
    // title.
    EXPECT_EQ(floater->getRect().mLeft, 36);
    EXPECT_TRUE(mouseUp(sx, sy));

    floater->setCanDock(true);
    floater->setDocked(true);
    ASSERT_TRUE(floater->isDocked());
    const QDRectBase<int> docked = floater->getRect();
    const int dx = docked.mLeft + 100;
    const int dy = docked.mTop - 10;
    EXPECT_TRUE(mouseDown(dx, dy));
    // A docked floater holds on until it is pulled far enough downwards: 11 pixels are not enough
    // and 12 are. The 40 pixels sideways are the same in both calls and do not count.
    EXPECT_FALSE(hover(dx + 40, dy - 11));
    EXPECT_TRUE(floater->isDocked());
    EXPECT_TRUE(hover(dx + 40, dy - 12));
    EXPECT_FALSE(floater->isDocked());
    // The event that undocks the floater does not move it as well. The rectangle stays as it was
    // while docked, and it takes a later hover to move it.
    EXPECT_EQ(floater->getRect(), docked);
    mouseUp(dx, dy);
}

TEST_F(FloaterTest, TheCornerHandleResizesWithinTheMinimum)
{
    TestFloater* floater = fromXUI(PLAIN);
    floater->openFloater();
    floater->setCanDock(true);
    floater->setDocked(true);
    const QDRectBase<int> start = floater->getRect();
    // 2 in from both edges lies on the corner handle and also within the 3 pixel bars. The handle
    // has to win there, since otherwise just one edge would move.
    const int x = start.mRight - 2;
    const int y = start.mBottom + 2;
    EXPECT_TRUE(mouseDown(x, y));
    // A corner undocks a docked floater and resizes it in the same event.
    EXPECT_TRUE(hover(x + 40, y - 20));
    EXPECT_FALSE(floater->isDocked());
    EXPECT_EQ(floater->getRect(), QDRectBase<int>(start.mLeft, start.mTop, start.mRight + 40, start.mBottom - 20));
    // Within the snap margin of the parent's bottom the edge snaps to it.
    EXPECT_TRUE(hover(x + 40, y - 32));
    EXPECT_EQ(floater->getRect().mBottom, 0);
    mouseUp(x, y);

    // A bar's edge snaps to the parent's edge within the snap margin.
    const QDRectBase<int> now = floater->getRect();
    const int bx = now.mRight - 1;
    // Half way up the side, well clear of the corner handles, so that the right bar receives the
    // press.
    const int by = (now.mTop + now.mBottom) / 2;
    EXPECT_TRUE(mouseDown(bx, by));
    EXPECT_EQ(gFocusMgr.getMouseCapture(), floater->getResizeBar(QDResizeBar::RIGHT));
    // Moves the pointer so that the right edge would be 6 short of the window's edge, within the
    // margin of 10. Snapping stretches the floater; its left edge must not follow.
    EXPECT_TRUE(hover(bx + (WIDTH - 6 - now.mRight), by));
    EXPECT_EQ(floater->getRect().mRight, WIDTH);
    EXPECT_EQ(floater->getRect().mLeft, now.mLeft);
    mouseUp(bx, by);

    // Far past the minimum size: the minimum holds.
    const QDRectBase<int> wide = floater->getRect();
    const int cx = wide.mRight - 2;
    const int cy = wide.mBottom + 2;
    EXPECT_TRUE(mouseDown(cx, cy));
    // A corner drag keeps the opposite corner in place. When the size stops at 80 by 50 the top
    // must not have moved, or pushing on past the minimum would shove the whole floater along.
    EXPECT_TRUE(hover(cx - 1000, cy + 1000));
    EXPECT_EQ(floater->getRect().getWidth(), 80);
    EXPECT_EQ(floater->getRect().getHeight(), 50);
    EXPECT_EQ(floater->getRect().mTop, wide.mTop);
    mouseUp(cx, cy);
}

TEST_F(FloaterTest, TheFloaterViewOrdersAndPlaces)
{
    TestFloater* a = fromXUI("<floater name=\"a\" width=\"100\" height=\"100\" left=\"10\" bottom=\"10\"/>");
    TestFloater* b = fromXUI("<floater name=\"b\" width=\"100\" height=\"100\" left=\"10\" bottom=\"10\"/>");
    a->openFloater();
    b->openFloater();
    // Order 0 is the front and larger numbers lie further back. Opening a floater brings it
    // forward, so the one opened last has 0 until the explicit call below.
    EXPECT_EQ(gFloaterView->getZOrder(b), 0);
    gFloaterView->bringToFront(a, false, false);
    EXPECT_EQ(gFloaterView->getZOrder(a), 0);
    EXPECT_EQ(gFloaterView->getZOrder(b), 1);

    // The minimised grid: down the first column, then the next column.
    std::int32_t left = -1;
    std::int32_t bottom = -1;
    const std::int32_t h = QDFloater::getDefaultParams().header_height();
    // Asking for the slot does not reserve it. The answer moves down by one header height only
    // after a floater has been minimised into the first slot, from HEIGHT - h to HEIGHT - 2h.
    gFloaterView->getMinimizePosition(&left, &bottom);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(bottom, HEIGHT - h);
    a->setMinimized(true);
    gFloaterView->getMinimizePosition(&left, &bottom);
    EXPECT_EQ(bottom, HEIGHT - 2 * h);

    // A resizable floater larger than the screen is narrowed and moved in;
    // a fixed one is only moved.
    TestFloater* big = fromXUI("<floater name=\"big\" width=\"2000\" height=\"100\" can_resize=\"true\" "
                               "min_width=\"100\" left=\"10\" bottom=\"10\"/>");
    EXPECT_EQ(big->getRect().getWidth(), WIDTH);
    EXPECT_EQ(big->getRect().mLeft, 0);
    TestFloater* fixed = fromXUI("<floater name=\"fixed\" width=\"100\" height=\"100\" left=\"-500\" bottom=\"10\"/>");
    EXPECT_EQ(fixed->getRect().getWidth(), 100);
    EXPECT_EQ(fixed->getRect().mLeft, 0);

    qdtest::LogCapture log;
    // A toolbar number out of range is reported in the log and the call returns normally.
    gFloaterView->setToolbarRect(7, QDRectBase<int>());
    EXPECT_TRUE(log.contains("setToolbarRect() passed odd toolbar number 7"));
}

TEST_F(FloaterTest, HiddenFloatersComeBackExceptThoseClosedMeanwhile)
{
    TestFloater* a = fromXUI("<floater name=\"a\" width=\"100\" height=\"100\" reuse_instance=\"true\"/>");
    TestFloater* b = fromXUI("<floater name=\"b\" width=\"100\" height=\"100\" reuse_instance=\"true\"/>");
    a->openFloater();
    b->openFloater();
    // The view remembers which floaters it hid. Closing b meanwhile has to take it off that
    // memory, or showing them again would undo the user's close. Both allow reuse, so b still
    // exists after closing and can be checked.
    gFloaterView->hideAllFloaters();
    EXPECT_FALSE(a->getVisible());
    b->closeFloater(false);
    gFloaterView->showHiddenFloaters();
    EXPECT_TRUE(a->getVisible());
    EXPECT_FALSE(b->getVisible());
}

TEST_F(FloaterTest, TheRegistryBuildsNamesAndKeepsInstances)
{
    registerType("alpha", "<floater name=\"alpha\" width=\"200\" height=\"100\"/>", "grp");
    registerType("beta", "<floater name=\"beta\" width=\"200\" height=\"100\"/>", "grp");
    // Building an instance through the registry leaves it hidden; showing is a separate step. The
    // name it was asked for by is stored in it, as the next check reads back.
    QDFloater* first = QDFloaterReg::getInstance("alpha", QDSD("x"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getInstanceName(), "alpha");
    EXPECT_FALSE(first->getVisible());
    EXPECT_EQ(QDFloaterReg::getInstance("alpha", QDSD("x")), first);
    // Two names of one group share the instance of one key.
    EXPECT_EQ(QDFloaterReg::getInstance("beta", QDSD("x")), first);
    // Within a group the key tells the instances apart, so "y" leads to a second object although
    // the name is the same.
    EXPECT_NE(QDFloaterReg::getInstance("alpha", QDSD("y")), first);

    qdtest::LogCapture log;
    EXPECT_EQ(QDFloaterReg::getInstance("nobody"), nullptr);
    EXPECT_TRUE(log.contains("Floater type: 'nobody' not registered."));
    EXPECT_FALSE(QDFloaterReg::isRegistered("nobody"));

    // Toggling opens and focuses, then closes.
    EXPECT_TRUE(QDFloaterReg::toggleInstance("alpha", QDSD("x")));
    EXPECT_TRUE(QDFloaterReg::instanceVisible("alpha", QDSD("x")));
    EXPECT_TRUE(first->hasFocus());
    EXPECT_FALSE(QDFloaterReg::toggleInstance("alpha", QDSD("x")));
    // The type does not allow reuse, so closing also drops the instance from the registry. Asking
    // for "x" again would build a new one.
    EXPECT_EQ(QDFloaterReg::findInstance("alpha", QDSD("x")), nullptr);

    // A minimised floater is not shown: toggling opens it.
    QDFloater* mini = QDFloaterReg::showInstance("alpha", QDSD("m"));
    mini->setMinimized(true);
    EXPECT_TRUE(QDFloaterReg::toggleInstance("alpha", QDSD("m")));
    EXPECT_FALSE(mini->isMinimized());
    EXPECT_EQ(QDFloaterReg::getLastFloaterCascading(), nullptr);

    // While showing is blocked only always-showable floaters appear.
    QDFloaterReg::sBlockShowFloaters = true;
    EXPECT_EQ(QDFloaterReg::showInstance("alpha", QDSD("z")), nullptr);
    QDFloaterReg::sBlockShowFloaters = false;
    EXPECT_NE(QDFloaterReg::showInstance("alpha", QDSD("z")), nullptr);
}

TEST_F(FloaterTest, BringToFrontFormsAndVisibilityAtStartUp)
{
    registerType("front", "<floater name=\"front\" width=\"100\" height=\"60\" save_visibility=\"true\" "
                          "reuse_instance=\"true\"/>");
    registerType("other", "<floater name=\"other\" width=\"100\" height=\"60\"/>");
    // The toggle works in three steps depending on the state: a missing or hidden floater is
    // shown, one behind another is raised, and the one in front is closed. The calls below go
    // through them in that order.
    QDFloaterReg::toggleInstanceOrBringToFront(QDSD("front"));
    QDFloater* front = QDFloaterReg::findInstance("front");
    ASSERT_NE(front, nullptr);
    EXPECT_TRUE(front->getVisible());
    QDFloaterReg::showInstance("other", QDSD(), true);
    EXPECT_FALSE(front->isFrontmost());
    // Behind another: brought to the front; in front: closed.
    QDFloaterReg::toggleInstanceOrBringToFront(QDSD("front"));
    EXPECT_TRUE(front->isFrontmost());
    // Unlike the toggle, this call never closes. The floater is already in front, so it must stay
    // visible.
    QDFloaterReg::showInstanceOrBringToFront(QDSD("front"));
    EXPECT_TRUE(front->getVisible());
    QDFloaterReg::toggleInstanceOrBringToFront(QDSD("front"));
    EXPECT_FALSE(front->getVisible());

    // The visibility saved for a floater is restored at the next start.
    front->openFloater();
    EXPECT_TRUE(sAccount->getBOOL("floater_vis_front"));
    QDFloaterReg::hideVisibleInstances();
    EXPECT_FALSE(front->getVisible());
    // Written by hand, so that the start-up step does not depend on what hiding the floater may
    // have stored. Removing the instance then forces showInitialVisibleInstances() to build a new
    // one.
    sAccount->setBOOL("floater_vis_front", true);
    QDFloaterReg::removeInstance("front");
    QDFloaterReg::showInitialVisibleInstances();
    QDFloater* restored = QDFloaterReg::findInstance("front");
    ASSERT_NE(restored, nullptr);
    EXPECT_NE(restored, front);
    EXPECT_TRUE(restored->getVisible());

    // A file that fails to build leaves no trace in the registry or the view.
    qdtest::LogCapture log;
    QDFloaterReg::add("broken", writeFile("broken.xml", "<panel name=\"x\"/>"),
                      [](const QDSD& key) { return new TestFloater(key); });
    // The constructor adds a floater to the view before its file is read. When the file then
    // fails, that half-built object has to be removed again; the equal child count shows it.
    const std::size_t children = gFloaterView->getChildList()->size();
    EXPECT_EQ(QDFloaterReg::getInstance("broken"), nullptr);
    EXPECT_TRUE(log.contains("Failed to build floater type: 'broken'."));
    EXPECT_EQ(gFloaterView->getChildList()->size(), children);
}

TEST_F(FloaterTest, LeftDragHandleRunsDownTheLeftSide)
{
    // The kind of handle is fixed by the block the floater is constructed with.
    QDFloater::Params p = block(QDRectBase<int>(0, 100, 120, 0));
    p.can_drag_on_left = true;
    auto* floater = new TestFloater(QDSD(), p);
    QDDragHandle* handle = floater->getDragHandle();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->getName(), "drag");
    // The handle is a strip 16 wide down the side. Its top is at 100 - 1 - 16 = 83, which leaves
    // the corner above it free.
    EXPECT_EQ(handle->getRect(), QDRectBase<int>(0, 100 - 1 - 16, 16, 0));
    EXPECT_TRUE(handle->getTitle().empty());
    // The close button heads a column down the left.
    EXPECT_EQ(floater->getButton(QDFloater::BUTTON_CLOSE)->getRect(), QDRectBase<int>(1, 100 - 5 - 17, 17, 100 - 5 - 17 - 16));
}

TEST_F(FloaterTest, MinimisedFloatersWithoutAGridGoToTheCorner)
{
    // The width of a column is derived from this setting. With 0 there are no columns to search,
    // so the view answers with (0, 0) instead of looking for a slot.
    sConfig->set<std::int32_t>("UIMinimizedWidth", 0);
    std::int32_t left = -1;
    std::int32_t bottom = -1;
    gFloaterView->getMinimizePosition(&left, &bottom);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(bottom, 0);
    sConfig->set<std::int32_t>("UIMinimizedWidth", 160);
}

TEST_F(FloaterTest, TheSecondFloaterOfAGroupStacksOnTheFirst)
{
    registerType("cascade", "<floater name=\"cascade\" width=\"100\" height=\"60\" left=\"20\" bottom=\"150\" "
                            "positioning=\"cascading\" save_rect=\"true\"/>");
    QDFloater* first = QDFloaterReg::showInstance("cascade", QDSD("1"));
    ASSERT_NE(first, nullptr);
    QDFloater* second = QDFloaterReg::showInstance("cascade", QDSD("2"));
    ASSERT_NE(second, nullptr);
    // Each further floater of the group is placed 16 to the right of and 16 below the one before
    // it, which keeps the earlier title bar in reach.
    EXPECT_EQ(second->getRect().mLeft, first->getRect().mLeft + 16);
    EXPECT_EQ(second->getRect().mTop, first->getRect().mTop - 16);
    // The second instance gives up its rectangle setting. Both belong to one type and would
    // otherwise write to the same saved rectangle, so the shifted copy could replace the place of
    // the first.
    EXPECT_TRUE(second->getRectControl().empty());
}

TEST_F(FloaterTest, SavedPositionsSurviveARestartAndBadOnesAreClamped)
{
    const char* xml = "<floater name=\"saved\" width=\"120\" height=\"100\" left=\"10\" bottom=\"10\" "
                      "save_rect=\"true\" save_visibility=\"true\" can_resize=\"true\" min_width=\"100\" "
                      "min_height=\"60\"/>";
    registerType("saved", xml);
    QDFloater* floater = QDFloaterReg::showInstance("saved");
    ASSERT_NE(floater, nullptr);
    // The new shape is 150 wide and 100 high. The second argument marks it as a change by the
    // user, and that is what writes it to the settings at once.
    floater->setShape(QDRectBase<int>(60, 220, 210, 120), true);
    const QDRectBase<int> moved = floater->getRect();
    EXPECT_EQ(sAccount->getRect("floater_rect_saved"), moved);
    EXPECT_TRUE(sAccount->getBOOL("floater_vis_saved"));

    // A fresh registry, as in the next run of the program.
    floater->closeFloater(false);
    // The closed floater has to be deleted for good before the registry is emptied and filled
    // again. Otherwise the next instance might be the old object, and the test would show nothing
    // about the saved values.
    QDMortician::updateClass();
    QDFloaterReg::clear();
    registerType("saved", xml);
    QDFloater* again = QDFloaterReg::showInstance("saved");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->getRect(), moved);
    again->closeFloater(false);
    QDMortician::updateClass();

    // Saved geometry is outside input.
    struct Case
    {
        QDRectBase<int> rect;
        float x, y;
    };
    // In turn: a size far larger than the window; a place far outside it with an unusable x; a
    // rectangle with left 50 and right 10, so its width is -40; and one whose width, largest minus
    // smallest int, does not fit in an int.
    const Case cases[] = {
        {QDRectBase<int>(0, 100000, 100000, 0), 0.f, 0.f},
        {QDRectBase<int>(-90000, 10, -89000, -50000), std::numeric_limits<float>::quiet_NaN(), 7.f},
        {QDRectBase<int>(50, 10, 10, 50), 1e30f, -1e30f},
        {QDRectBase<int>(std::numeric_limits<int>::min(), std::numeric_limits<int>::max(),
                         std::numeric_limits<int>::max(), std::numeric_limits<int>::min()),
         0.f, 0.f},
    };
    for (const Case& c : cases)
    {
        sAccount->setRect("floater_rect_saved", c.rect);
        sAccount->set<float>("floater_pos_saved_x", c.x);
        sAccount->set<float>("floater_pos_saved_y", c.y);
        QDFloater* restored = QDFloaterReg::showInstance("saved");
        ASSERT_NE(restored, nullptr);
        const QDRectBase<int> r = restored->getRect();
        // The floater must lie wholly inside the window and still have at least the 100 by 60 its
        // file asks for. Clamping the position alone would not do, since the saved size may be bad
        // too.
        EXPECT_GE(r.mLeft, 0) << c.rect;
        EXPECT_GE(r.mBottom, 0) << c.rect;
        EXPECT_LE(r.mRight, WIDTH) << c.rect;
        EXPECT_LE(r.mTop, HEIGHT) << c.rect;
        EXPECT_GE(r.getWidth(), 100) << c.rect;
        EXPECT_GE(r.getHeight(), 60) << c.rect;
        restored->closeFloater(false);
        // Deletes the closed instance, so the next round builds a new floater that reads the
        // settings just written.
        QDMortician::updateClass();
    }
}

// Collects the replies sent to a named event pump, in order of arrival. The listener holds a
// pointer to the recorder, so the recorder must stay in place while it is connected.
class EventRecorder
{
public:
    explicit EventRecorder(const std::string& pump)
        : mConnection(QDEventPumps::getInstance()->obtain(pump).listen(QDEventPump::inventName("rec"),
                                                                       [this](const QDSD& event)
                                                                       {
                                                                           // Stores a copy, so replies can be read after post()
                                                                           // has returned.
                                                                           mEvents.push_back(event);
                                                                           return false;
                                                                       }))
    {
    }
    std::vector<QDSD> mEvents;

private:
    // Declared after mEvents on purpose. Members are constructed in this order and destroyed in
    // reverse, so the list exists before a reply can arrive and outlasts the connection.
    QDTempBoundListener mConnection;
};

TEST_F(FloaterTest, TheEventApiActsOnlyOnRegisteredFloatersAndButtons)
{
    registerType("remote", "<floater name=\"remote\" width=\"200\" height=\"100\">"
                           "<panel name=\"not_a_button\" width=\"10\" height=\"10\"/></floater>");
    QDEventPump& pump = QDEventPumps::getInstance()->obtain("QDFloaterReg");
    EventRecorder replies("floater_test_replies");

    // Builds the part shared by the requests: the operation, the pump to answer on, and a number
    // that the reply carries back. The caller adds the name and other arguments.
    auto request = [](const char* op)
    {
        QDSD r = QDSD::emptyMap();
        r["op"] = op;
        r["reply"] = "floater_test_replies";
        r["reqid"] = 7;
        return r;
    };

    QDSD build = request("getBuildMap");
    pump.post(build);
    // An ASSERT, because the lines below call back() on the list, which is undefined for an empty
    // one.
    ASSERT_EQ(replies.mEvents.size(), 1u);
    EXPECT_TRUE(replies.mEvents.back().has("remote"));
    EXPECT_EQ(replies.mEvents.back()["reqid"].asInteger(), 7);

    QDSD visible = request("instanceVisible");
    visible["name"] = "remote";
    pump.post(visible);
    EXPECT_FALSE(replies.mEvents.back()["visible"].asBoolean());

    QDSD click = request("clickButton");
    click["name"] = "remote";
    click["button"] = "not_a_button";
    pump.post(click);
    // The error text is the same for a missing floater and a missing button; the type field tells
    // them apart. Nothing has built "remote" yet, so the floater is what is missing. Asking for a
    // click must not build it.
    EXPECT_EQ(replies.mEvents.back()["error"].asString(), "NULL");
    EXPECT_EQ(replies.mEvents.back()["type"].asString(), "QDFloater");

    QDSD show = request("showInstance");
    show["name"] = "remote";
    show["focus"] = 0;
    pump.post(show);
    QDFloater* floater = QDFloaterReg::findInstance("remote");
    ASSERT_NE(floater, nullptr);
    EXPECT_TRUE(floater->getVisible());

    pump.post(click);
    EXPECT_EQ(replies.mEvents.back()["error"].asString(), "NULL");
    // The same request again, now with the floater open. A child of that name exists but is a
    // panel, so the search for a button finds nothing and QDButton is reported.
    EXPECT_EQ(replies.mEvents.back()["type"].asString(), "QDButton");

    // Only buttons are pressed, and only available ones.
    QDSD press = request("clickButton");
    press["name"] = "remote";
    press["button"] = "qdfloater_close_btn";
    QDButton* close = floater->getButton(QDFloater::BUTTON_CLOSE);
    close->setEnabled(false);
    pump.post(press);
    EXPECT_EQ(replies.mEvents.back()["error"].asString(), "!isAvailable()");
    EXPECT_TRUE(floater->getVisible());
    close->setEnabled(true);

    floater->setMinimized(true);
    pump.post(click);
    // The name in this request is still that of the panel, yet the answer is about visibility. The
    // floater's state is therefore checked before the button is looked up.
    EXPECT_EQ(replies.mEvents.back()["error"].asString(), "!isShown()");
    floater->setMinimized(false);

    pump.post(press);
    // Success is a reply with nothing but the request number; an error key would make the size
    // larger than 1.
    EXPECT_EQ(replies.mEvents.back().size(), 1);
    EXPECT_EQ(replies.mEvents.back()["reqid"].asInteger(), 7);
    EXPECT_FALSE(floater->getVisible());

    // Unregistered names are the registry's warning, never a build.
    qdtest::LogCapture log;
    QDSD stranger = request("showInstance");
    stranger["name"] = "stranger";
    pump.post(stranger);
    EXPECT_TRUE(log.contains("Floater type: 'stranger' not registered."));

    // A request without its required keys is refused.
    const std::size_t before = replies.mEvents.size();
    QDSD no_name = request("hideInstance");
    pump.post(no_name);
    // Without this check a request that got no answer would be judged by the reply to an earlier
    // one.
    ASSERT_GT(replies.mEvents.size(), before);
    EXPECT_TRUE(replies.mEvents.back().has("error"));
}

TEST_F(FloaterTest, AMultiFloaterHostsItsGuestsAsTabs)
{
    QDFloater::Params hp = block(QDRectBase<int>(10, 250, 60, 200));
    hp.name = "host";
    auto* host = new QDMultiFloater(QDSD(), hp);
    host->setRect(QDRectBase<int>(10, 250, 60, 200));
    host->buildTabContainer();
    host->postBuild();
    host->openFloater();

    TestFloater* guest = fromXUI("<floater name=\"guest\" width=\"150\" height=\"100\" left=\"0\" bottom=\"0\"/>");
    host->addFloater(guest, true);
    // Added again, its data is that of the stripped tab page.
    const std::int32_t page_width = guest->getWidth();
    host->addFloater(guest, true);
    EXPECT_EQ(host->getFloaterCount(), 1);
    EXPECT_EQ(guest->getHost(), host);
    const std::int32_t header = QDFloater::getDefaultParams().header_height();
    // The host starts at 50 by 50 and grows to hold the guest: 150 + 2 = 152 wide, and 100 high
    // plus the header, 16 for the tabs and 1. The top stays at 250, so it grows downwards and to
    // the right.
    EXPECT_EQ(host->getRect().getWidth(), 152);
    EXPECT_EQ(host->getRect().getHeight(), 100 + header + 16 + 1);
    EXPECT_EQ(host->getRect().mTop, 250);
    EXPECT_FLOAT_EQ(guest->getButtonScale(), 0.9f);
    EXPECT_TRUE(guest->isButtonEnabled(QDFloater::BUTTON_TEAR_OFF));

    // Ctrl+W closes the active guest; a guest that cannot close stays.
    guest->setCanClose(false);
    // The key counts as handled even though the guest refuses to close, so it is not passed on to
    // another control.
    EXPECT_TRUE(host->handleKeyHere(87, MASK_CTL));
    EXPECT_EQ(host->getFloaterCount(), 1);

    host->removeFloater(guest);
    EXPECT_EQ(guest->getHost(), nullptr);
    EXPECT_EQ(guest->getRect().getWidth(), page_width);
    EXPECT_EQ(host->getFloaterCount(), 0);
    // The removed guest is given a place in the view tree again, so it does not remain without a
    // parent when the test ends.
    gFloaterView->addChild(guest);
    // With no tabs left the host closes when next drawn.
    host->draw();
    EXPECT_FALSE(host->getVisible());
}

TEST_F(FloaterTest, TearingOffAndBackIntoTheHost)
{
    auto* host = new QDMultiFloater(QDSD());
    host->setRect(QDRectBase<int>(20, 240, 200, 100));
    host->buildTabContainer();
    host->postBuild();
    host->openFloater();
    TestFloater* guest = fromXUI("<floater name=\"guest\" width=\"100\" height=\"50\" reuse_instance=\"true\"/>");
    host->addFloater(guest, true);
    // Read after the guest was added, since adding may enlarge the host. The torn-off position is
    // measured from this rectangle: 5 to the right of its left edge, and one header height plus 5
    // below its top.
    const QDRectBase<int> host_rect = host->getRect();

    QDFloater::onClickTearOff(guest);
    EXPECT_EQ(guest->getHost(), nullptr);
    EXPECT_TRUE(guest->isTornOff());
    EXPECT_EQ(guest->getParent(), gFloaterView);
    EXPECT_EQ(guest->getRect().mLeft, host_rect.mLeft + 5);
    EXPECT_EQ(guest->getRect().mTop, host_rect.mTop - guest->getHeaderHeight() - 5);
    // With tear-off offered the help button hides only while hosted.
    EXPECT_TRUE(guest->isButtonEnabled(QDFloater::BUTTON_TEAR_OFF));

    // One callback serves both directions. With a host it tears the floater off; without one it
    // returns it to the host it last had and shows that host.
    QDFloater::onClickTearOff(guest);
    EXPECT_EQ(guest->getHost(), host);
    EXPECT_FALSE(guest->isTornOff());
    EXPECT_TRUE(host->getVisible());

    // A floater whose last host is gone only clears its torn-off state.
    QDFloater::onClickTearOff(guest);
    host->closeFloater();
    // Really deletes the closed host, so the next click meets a guest whose former host no longer
    // exists. It must notice this without touching the old object.
    QDMortician::updateClass();
    QDFloater::onClickTearOff(guest);
    EXPECT_FALSE(guest->isTornOff());
    EXPECT_EQ(guest->getHost(), nullptr);
    // And loses its tear-off ability at its next draw.
    guest->draw();
    EXPECT_FALSE(guest->canTearOff());
}

TEST_F(FloaterTest, DependentsComeToTheFrontWithTheirDependee)
{
    TestFloater* main = fromXUI("<floater name=\"main\" width=\"60\" height=\"60\" left=\"10\" bottom=\"10\"/>");
    TestFloater* one = fromXUI("<floater name=\"one\" width=\"30\" height=\"30\"/>");
    TestFloater* two = fromXUI("<floater name=\"two\" width=\"30\" height=\"30\"/>");
    TestFloater* other = fromXUI("<floater name=\"other\" width=\"30\" height=\"30\"/>");
    for (TestFloater* f : {main, one, two, other})
    {
        f->openFloater();
    }
    // Linked without moving them, so that the test is about order alone. Both are dependents of
    // main, and "other" is the unrelated floater the group has to pass.
    main->addDependentFloater(one, false);
    main->addDependentFloater(two, false);
    two->setMinimized(true);
    main->setMinimized(true);
    gFloaterView->bringToFront(other, false, false);
    // Raising a dependent raises its whole family. "one" ends at 0, and both main and its other
    // dependent come before "other", although they were minimised at the time.
    gFloaterView->bringToFront(one, false, false);
    // The dependent first, then its dependee's group; the dependee is restored.
    EXPECT_EQ(gFloaterView->getZOrder(one), 0);
    EXPECT_LT(gFloaterView->getZOrder(main), gFloaterView->getZOrder(other));
    EXPECT_LT(gFloaterView->getZOrder(two), gFloaterView->getZOrder(other));
    EXPECT_FALSE(main->isMinimized());

    // A neighbour goes to the right when there is room, else elsewhere.
    const QDRectBase<int> spot = gFloaterView->findNeighboringPosition(main, other);
    // Placing a neighbour takes main's visible dependents into account: the spot starts to the
    // right of whichever reaches further, so the new floater does not cover "one".
    EXPECT_EQ(spot.mLeft, std::max(main->getRect().mRight, one->getRect().mRight));
    EXPECT_EQ(spot.getWidth(), 30);
}

TEST_F(FloaterTest, AnEmptyFloaterViewStillPlaces)
{
    // A window without any area leaves no grid and no room. The calls below must still give
    // definite results instead of dividing by a zero size or looping.
    gFloaterView->reshape(0, 0);
    std::int32_t left = -1;
    std::int32_t bottom = -1;
    gFloaterView->getMinimizePosition(&left, &bottom);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(bottom, 0);
    TestFloater* floater = fromXUI("<floater name=\"f\" width=\"60\" height=\"40\" can_resize=\"true\" "
                                   "min_width=\"20\" min_height=\"20\"/>");
    gFloaterView->adjustToFitScreen(floater, true, false);
    // With no width available the floater shrinks as far as it may, from 60 to its minimum of 20,
    // and no further.
    EXPECT_EQ(floater->getRect().getWidth(), 20);
    if (glReady())
    {
        drawOneFrame();
    }
}

TEST_F(FloaterTest, PictureOfAFloater)
{
    if (!glReady())
    {
        GTEST_SKIP() << "no GL on this machine";
    }
    // Installed before the floater is made, because the names of the images in the text are looked
    // up while it is being built.
    qdtest::SolidImageProvider::install();
    TestFloater* floater = fromXUI(
        "<floater name=\"picture\" title=\"A floater\" width=\"216\" height=\"160\" left=\"20\" bottom=\"40\" "
        "can_resize=\"true\" background_opaque=\"true\" close_image=\"RedClose\" "
        "minimize_image=\"YellowMinimize\">"
        "<button name=\"ok\" label=\"OK\" left=\"20\" bottom=\"20\" width=\"60\" height=\"23\" "
        "image_unselected=\"GreenButton\"/>"
        "<check_box name=\"check\" label=\"Remember\" left=\"20\" bottom=\"60\" width=\"120\"/>"
        "<panel name=\"box\" left=\"150\" bottom=\"20\" width=\"50\" height=\"60\" background_visible=\"true\" "
        "bg_alpha_color=\"Azure\"/>"
        "</floater>");
    floater->openFloater();
    drawOneFrame(30, 30, 30);
    // The opaque background covers the middle; the green button is drawn.
    EXPECT_NE(pixel(20 + 100, 40 + 120), pixel(5, 5));
    // The button's corner is at (40, 60) in the window. 5 further in both ways is on its face but
    // near the corner, away from the middle of the button.
    const std::uint32_t button = pixel(20 + 20 + 5, 40 + 20 + 5);
    EXPECT_NE(button, pixel(20 + 100, 40 + 120));
    EXPECT_FALSE(savePicture("floater").empty());
}

using ModalDialogTest = FloaterTest;

// A dialog of a given size, as a derived dialog builds itself.
QDModalDialog* makeDialog(bool modal, const char* name)
{
    auto* dialog = new QDModalDialog(QDSD(), modal);
    dialog->setName(name);
    // Besides setting the size, this centres the dialog in the window, so tests need not place it.
    dialog->reshape(100, 60);
    return dialog;
}

TEST_F(ModalDialogTest, ModalDialogsStackAndTakeCaptureAndFocus)
{
    QDModalDialog* a = makeDialog(true, "a");
    QDModalDialog* b = makeDialog(true, "b");
    EXPECT_FALSE(a->isCloseable());
    EXPECT_FALSE(a->canMinimize());
    a->openFloater();
    EXPECT_EQ(gFocusMgr.getMouseCapture(), a);
    EXPECT_TRUE(a->hasFocus());
    b->openFloater();
    EXPECT_FALSE(a->getVisible());
    EXPECT_EQ(gFocusMgr.getMouseCapture(), b);
    // The front of the list is the top of the stack. Opening b hides a but keeps it listed, so a
    // can come back when b goes.
    EXPECT_EQ(QDModalDialog::getModalStack(), (std::list<QDModalDialog*>{b, a}));

    // Reopening moves a dialog to the top, once.
    a->openFloater();
    EXPECT_EQ(QDModalDialog::getModalStack(), (std::list<QDModalDialog*>{a, b}));
    b->openFloater();

    // Closing the one below leaves the top shown; closing the top shows the next.
    a->closeFloater();
    EXPECT_EQ(QDModalDialog::getActiveModalCount(), 1);
    EXPECT_TRUE(b->getVisible());
    b->closeFloater();
    EXPECT_EQ(QDModalDialog::getActiveModalCount(), 0);
    QDMortician::updateClass();
}

TEST_F(ModalDialogTest, KeysClicksAndEscape)
{
    qdtest::TestClock clock;
    // The frame timer keeps a copy of the time and does not read the clock itself. It is updated
    // after the test clock is put in place and after each advance; otherwise the dialog's age
    // would not change.
    QDFrameTimer::updateFrameTime();
    QDModalDialog* modal = makeDialog(true, "modal");
    modal->openFloater();
    EXPECT_TRUE(modal->handleKeyHere('A', MASK_NONE));
    EXPECT_TRUE(modal->handleKeyHere(KEY_ESCAPE, MASK_NONE));
    // A modal dialog swallows keys so that nothing behind it reacts, with Ctrl+Q as an exception
    // that is passed on. The exception is exact: with Shift added the key is swallowed again.
    EXPECT_FALSE(modal->handleKeyHere('Q', MASK_CTL));
    EXPECT_TRUE(modal->handleKeyHere('Q', MASK_CTL | MASK_SHIFT));

    // A click anywhere reaches the captor; outside the dialog it is refused.
    sSounds.clear();
    // The press is far outside the dialog, but an open modal holds the mouse capture and so
    // receives it anyway. It answers with the sound for an invalid operation.
    EXPECT_TRUE(mouseDown(WIDTH - 2, HEIGHT - 2));
    EXPECT_TRUE(heard({INVALID_SOUND}));
    modal->closeFloater();

    // A plain dialog ignores Escape during its first second of life.
    QDModalDialog* plain = makeDialog(false, "plain");
    plain->openFloater();
    EXPECT_FALSE(plain->handleKeyHere(KEY_ESCAPE, MASK_NONE));
    clock.advance(1.5);
    QDFrameTimer::updateFrameTime();
    qdtest::LogCapture log;
    EXPECT_TRUE(plain->handleKeyHere(KEY_ESCAPE, MASK_NONE));
    EXPECT_FALSE(plain->getVisible());
    EXPECT_EQ(QDModalDialog::getActiveModalCount(), 0);
    // A dialog that is not modal never enters the stack. Closing it must not try to remove it from
    // there, which would log this message.
    EXPECT_FALSE(log.contains("stopModal not in list"));
    QDMortician::updateClass();
}

TEST_F(ModalDialogTest, ReshapeCentresAndShutdownEmptiesTheStack)
{
    QDModalDialog* dialog = makeDialog(true, "centred");
    const QDVector2 size = QDUI::getInstance()->getWindowSize();
    // The second size is odd both ways, so that the rounding shows.
    for (const auto& wh : {std::pair{100, 60}, std::pair{37, 13}})
    {
        dialog->reshape(wh.first, wh.second);
        const std::int32_t w = static_cast<std::int32_t>(std::floor(size.mV[0] + 0.5f));
        const std::int32_t h = static_cast<std::int32_t>(std::floor(size.mV[1] + 0.5f));
        EXPECT_EQ(dialog->getRect().mLeft, (w - wh.first) / 2);
        // Division cuts towards zero, so the sign matters. In a window 256 high, height 13 gives
        // 256 + (-269 / 2) = 256 - 134 = 122, whereas (256 - 13) / 2 would give 121. For height 60
        // both ways give 98.
        EXPECT_EQ(dialog->getRect().mBottom, h + (0 - h - wh.second) / 2);
    }
    dialog->openFloater();
    QDModalDialog::shutdownModals();
    EXPECT_EQ(QDModalDialog::getActiveModalCount(), 0);
    // The call empties the stack without closing or hiding anything. With the stack empty, the
    // later deletion of this dialog no longer counts as deleting an active modal.
    EXPECT_TRUE(dialog->getVisible());

    qdtest::LogCapture log;
    dialog->stopModal();
    EXPECT_TRUE(log.contains("QDModalDialog::stopModal not in list!"));
}

// A headless window whose cursor stands where the test puts it.
class CursorWindow : public QDWindowHeadless
{
public:
    CursorWindow() : QDWindowHeadless(nullptr, "t", "t", 0, 0, 256, 256, 0, false, false, false, false, false) {}
    // Dialogs ask the window for the cursor in addition to getting coordinates with an event.
    // Tests must therefore set mCursor to the same point as the event they send.
    bool getCursorPosition(QDCoordWindow* position) override
    {
        *position = mCursor;
        return true;
    }
    QDCoordWindow mCursor{0, 0};
};

TEST_F(ModalDialogTest, MenusOpenedFromADialogCloseOnOutsideClicksAndTakeHovers)
{
    CursorWindow window;
    // The UI keeps this pointer to a local object, so it has to be reset before the test returns.
    // The checks are EXPECTs, which let the function run on to that clean-up after a failure.
    QDUI::getInstance()->setWindow(&window);
    auto* holder = qdtest::addMenuHolder(root());

    // Makes a menu with two entries in the holder, which owns it from then on. arrange() works out
    // the real size from the entries, so positions are taken from calcScreenRect() afterwards and
    // not from the rectangle set here.
    auto showMenu = [&]()
    {
        QDMenuGL::Params mp;
        mp.name = "menu";
        mp.rect = QDRectBase<int>(10, HEIGHT - 10, 110, HEIGHT - 60);
        auto* menu = new QDMenuGL(mp);
        for (const char* label : {"One", "Two"})
        {
            QDMenuItemCallGL::Params ip;
            ip.name = label;
            ip.label = label;
            menu->append(new QDMenuItemCallGL(ip));
        }
        menu->postBuild();
        holder->addChild(menu);
        menu->arrange();
        menu->setVisible(true);
        return menu;
    };

    QDModalDialog* dialog = makeDialog(true, "menus");
    dialog->openFloater();
    QDMenuGL* menu = showMenu();
    const QDRectBase<int> inside = menu->calcScreenRect();
    const int in_x = inside.mLeft + 5;
    const int in_y = inside.mTop - 5;

    // Hovers over the menu reach it, and the dialog lets go of the mouse so
    // that the menu can be used. The menu highlights once the mouse moves.
    for (int dy : {0, 3})
    {
        // The hover takes the capture away from the dialog, so each round has to give it back
        // first. The second round is 3 pixels lower, which is the movement that the highlight
        // needs.
        gFocusMgr.setMouseCapture(dialog);
        window.mCursor = QDCoordWindow(in_x, in_y - dy);
        EXPECT_TRUE(hover(in_x, in_y - dy));
        EXPECT_EQ(gFocusMgr.getMouseCapture(), nullptr);
    }
    EXPECT_NE(menu->getHighlightedItem(), nullptr);

    // A press inside the menu leaves it open; one outside closes it.
    gFocusMgr.setMouseCapture(dialog);
    mouseDown(in_x, in_y);
    mouseUp(in_x, in_y);
    EXPECT_TRUE(menu->getVisible());
    window.mCursor = QDCoordWindow(WIDTH - 2, 2);
    mouseDown(WIDTH - 2, 2);
    mouseUp(WIDTH - 2, 2);
    EXPECT_EQ(holder->getVisibleMenu(), nullptr);

    // A right click closes menus wherever it lands.
    menu->setVisible(true);
    window.mCursor = QDCoordWindow(in_x, in_y);
    dialog->handleRightMouseDown(in_x, in_y, MASK_NONE);
    EXPECT_EQ(holder->getVisibleMenu(), nullptr);

    dialog->closeFloater();
    // The menu holder belongs to the root that TearDown() takes down, so the static pointer to it
    // is cleared here, as is the pointer to the local window.
    QDMenuGL::sMenuContainer = nullptr;
    QDUI::getInstance()->setWindow(nullptr);
    QDMortician::updateClass();
}

TEST_F(ModalDialogTest, ADeletedDefaultButtonIsForgotten)
{
    QDModalDialog* dialog = makeDialog(false, "defaults");
    QDButton::Params bp;
    bp.name = "go";
    bp.rect = QDRectBase<int>(10, 30, 60, 10);
    auto* button = QDUICtrlFactory::create<QDButton>(bp);
    int pressed = 0;
    button->setClickedCallback([&pressed](QDUICtrl*, const QDSD&) { ++pressed; });
    dialog->addChild(button);
    // Named by its string, so the button has to be a child of the dialog already when this is
    // called.
    dialog->setDefaultBtn("go");
    dialog->openFloater();
    ASSERT_EQ(dialog->getDefaultBtn(), button);
    gFocusMgr.setKeyboardFocus(dialog);
    // Return is sent to the dialog, which presses the default button as if it had been clicked.
    // The counter shows that this happens once.
    dialog->handleKeyHere(KEY_RETURN, MASK_NONE);
    EXPECT_EQ(pressed, 1);

    dialog->removeChild(button);
    // After removal the test owns the button and deletes it. The dialog must notice that by
    // itself: it reports no default button, and a further Return leaves the counter at 1 instead
    // of calling into freed memory.
    delete button;
    EXPECT_EQ(dialog->getDefaultBtn(), nullptr);
    dialog->handleKeyHere(KEY_RETURN, MASK_NONE);
    EXPECT_EQ(pressed, 1);
    dialog->closeFloater();
    QDMortician::updateClass();
}

TEST_F(ModalDialogTest, DeletingADialogStillOnTheStackIsFatal)
{
    // In this style the death test starts the program anew for the child process instead of just
    // forking, which suits a program that may have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in the child process, so the dialog left on the stack does not affect later
    // tests. The expected text is matched against the child's error output, which is why the fatal
    // handler prints the message there.
    EXPECT_DEATH(
        {
            QDError::setFatalFunction([](const std::string& message)
                                      { std::fprintf(stderr, "fatal: %s\n", message.c_str()); });
            QDModalDialog* dialog = makeDialog(true, "doomed");
            dialog->openFloater();
            gFloaterView->removeChild(dialog);
            delete dialog;
        },
        "Attempt to delete dialog while still in sModalStack!");
}

// Adds a small view to dock against: 40 wide and 20 high, with its centre at (120, 110). The
// expected positions in the tests are derived from that centre and its edges.
class DockableFloaterTest : public FloaterTest
{
protected:
    void SetUp() override
    {
        FloaterTest::SetUp();
        // A skip in the base SetUp() returns only from that function, so this one has to check for
        // it. Without the check it would go on with a fixture that is not ready.
        if (IsSkipped())
        {
            return;
        }
        QDView::Params p;
        p.name = "dock widget";
        p.rect = QDRectBase<int>(100, 120, 140, 100);
        mWidget = new QDView(p);
        root()->addChild(mWidget);
    }

    // Makes a floater 40 high and docks it to the widget on the given side. The callback names the
    // area the floater should stay in, fixed at 256 by 256 so that the results do not depend on
    // the window.
    QDDockableFloater* makeDockable(QDDockControl::DocAt side, bool unique = false, std::int32_t width = 80)
    {
        QDFloater::Params p = block(QDRectBase<int>(0, 40, width, 0));
        p.can_dock = true;
        auto* floater = new QDDockableFloater(nullptr, unique, QDSD(), p);
        floater->postBuild();
        // The floater is docked as soon as it gets a control, without a call to setDocked(). The
        // control refers to both the widget and the floater.
        floater->setDockControl(new QDDockControl(mWidget, floater, QDPointer<QDUIImage>(), side,
                                                  [](QDRectBase<int>& r) { r = QDRectBase<int>(0, 256, 256, 0); }));
        return floater;
    }

    QDView* mWidget = nullptr;
};

TEST_F(DockableFloaterTest, ADockedFloaterStaysBesideItsWidget)
{
    struct Case
    {
        QDDockControl::DocAt side;
        std::int32_t width;
        QDRectBase<int> expected;
    };
    // On top, a width of 80 centred on x = 120 runs from 80 to 160 and rests on the widget's top
    // at 120. At the sides the height of 40 is centred on 110, from 90 to 130. A width of 300
    // would run from -30 to 270; moved back by 14 to end at 256, it starts at -44.
    const Case cases[] = {
        {QDDockControl::TOP, 80, {80, 160, 160, 120}},
        {QDDockControl::BOTTOM, 80, {80, 100, 160, 60}},
        {QDDockControl::LEFT, 80, {20, 130, 100, 90}},
        {QDDockControl::RIGHT, 80, {140, 130, 220, 90}},
        // Wider than the allowed area: the right edge wins.
        {QDDockControl::TOP, 300, {-44, 160, 256, 120}},
    };
    for (const Case& c : cases)
    {
        QDDockableFloater* floater = makeDockable(c.side, false, c.width);
        ASSERT_TRUE(floater->isDocked()) << c.side;
        floater->setVisible(true);
        EXPECT_EQ(floater->getRect(), c.expected) << c.side;
        floater->setVisible(false);
    }
}

TEST_F(DockableFloaterTest, AHiddenWidgetUndocksAndMinimisingHides)
{
    QDDockableFloater* floater = makeDockable(QDDockControl::TOP);
    floater->setVisible(true);
    mWidget->setVisible(false);
    // The control looks at the widget's visibility when it repositions, so the call is made by
    // hand after each change. Showing the widget again gives back the ability to dock but does not
    // dock the floater.
    floater->getDockControl()->repositionDockable();
    EXPECT_FALSE(floater->isDocked());
    EXPECT_FALSE(floater->canDock());
    mWidget->setVisible(true);
    floater->getDockControl()->repositionDockable();
    EXPECT_TRUE(floater->canDock());
    EXPECT_FALSE(floater->isDocked());

    // Undocking with pop-up while the widget shows moves the floater up.
    floater->setDocked(true);
    const QDRectBase<int> docked = floater->getRect();
    floater->setDocked(false, true);
    // The pop-up raises the floater by 12 pixels, so that it visibly comes away from the widget.
    EXPECT_EQ(floater->getRect(), qdMovedRect(docked, 0, 12));

    floater->setDocked(true);
    // A docked floater has no minimised form. The request hides it, and the minimised flag stays
    // off, so showing it later brings back the full floater.
    floater->setMinimized(true);
    EXPECT_FALSE(floater->isMinimized());
    EXPECT_FALSE(floater->getVisible());
}

TEST_F(DockableFloaterTest, UniqueDockingHidesTheFloaterDockedBefore)
{
    QDDockableFloater* first = makeDockable(QDDockControl::TOP, true);
    first->setVisible(true);
    QDDockableFloater* second = makeDockable(QDDockControl::TOP, true);
    second->setVisible(true);
    EXPECT_FALSE(first->getVisible());

    // An undocked floater is left alone.
    first->setVisible(true);
    EXPECT_FALSE(second->getVisible());
    first->setDocked(false, false);
    second->setVisible(true);
    EXPECT_TRUE(first->getVisible());
}

} // namespace
