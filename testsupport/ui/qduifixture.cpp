/*
 * Gives UI tests a working widget tree without the full application. Graphics are set up at most
 * once per process, and the result is remembered; the widget root, focus state and temporary home
 * are renewed for each test. Input helpers pass events to the view that should get them first, and
 * drawing goes through drawFrame(), after which pixels can be read back or saved. UIRoot holds the
 * settings groups and the record of played ids that the QDUI singleton uses, and these last for
 * the whole process.
 */
#include "qduifixture.h"

#include <algorithm>
#include <cstdlib>

#include "qdcommandmanager.h"
#include "qdcontrol.h"
#include "qddir.h"
#include "qdfocusmgr.h"
#include "qdfontfreetype.h"
#include "qdfontgl.h"
#include "qdfontregistry.h"
#include "qdgl.h"
#include "qdglslshader.h"
#include "qdmousehandler.h"
#include "qdpanel.h"
#include "qdrender.h"
#include "qdrender2dutils.h"
#include "qdrendertarget.h"
#include "qdskinimageprovider.h"
#include "qdui.h"
#include "qduicolortable.h"
#include "qduictrl.h"
#include "qduictrlfactory.h"
#include "qduuid.h"
#include "qdview.h"
#include "qdxmlnode.h"

namespace qdtest
{

namespace
{
// sTried is set by the first attempt and sReady only by a complete one, so a failed setup is not
// tried again.
bool sTried = false;
bool sReady = false;
std::size_t sCommandsLoadedAtStart = 0;

std::string sourceDir()
{
    const char* root = std::getenv("QD_TEST_SOURCE_DIR");
    return root ? root : ".";
}

class UIShaderMgr : public QDShaderMgr
{
public:
    std::string getShaderDirPrefix() override { return sourceDir() + "/newview/app_settings/shaders/class"; }
    void updateShaderUniforms(QDGLSLShader*) override {}
};

// Makes a single opaque white texel. It needs a current GL context and leaves no 2D texture bound.
unsigned whiteTexture()
{
    GLuint name = 0;
    const std::uint8_t white[4] = {255, 255, 255, 255};
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    glBindTexture(GL_TEXTURE_2D, 0);
    return name;
}
} // namespace

QDControlGroup& UIRoot::config()
{
    static QDControlGroup sGroup("TestUIConfig");
    return sGroup;
}

QDControlGroup& UIRoot::ignores()
{
    static QDControlGroup sGroup("TestUIIgnores");
    return sGroup;
}

QDControlGroup& UIRoot::account()
{
    static QDControlGroup sGroup("TestUIAccount");
    return sGroup;
}

std::vector<QDUUID>& UIRoot::played()
{
    static std::vector<QDUUID> sPlayed;
    return sPlayed;
}

int UIRoot::timesPlayed(const QDUUID& id)
{
    // The list is shared by the whole process, so a count may include plays from earlier tests.
    // Compare it before and after an action.
    return static_cast<int>(std::count(played().begin(), played().end(), id));
}

// Sets the value of an existing control, in which case type is ignored, or else declares a new one
// that is not persisted. Call ensure() first, as it hands QDUI the groups that are searched here.
void UIRoot::declare(const std::string& name, e_control_type type, const QDSD& value)
{
    QDControlGroup& group = QDUI::getInstance()->getControlControlGroup(name);
    if (group.controlExists(name))
    {
        group.getControl(name)->setValue(value);
    }
    else
    {
        group.declareControl(name, type, value, "test", QDControlVariable::PERSIST_NO);
    }
}

void UIRoot::ensure()
{
    if (QDUI::instanceExists())
    {
        return;
    }
    // Whichever test comes first, the UI root reads the source tree's
    // installed files, its commands among them.
    useSourceSkin();
    // Commands may exist before the UI root does, so only the difference is kept: with 3 before
    // and 50 after, 47 were loaded at start.
    const std::size_t commands_before = QDCommandManager::getInstance()->commandCount();
    // "config" and "floater" share one group, so a name declared through either is seen by both.
    const QDUI::settings_map_t groups{
        {"config", &config()}, {"floater", &config()}, {"ignores", &ignores()}, {"account", &account()}};
    auto record = [](const QDUUID& id) { played().push_back(id); };
    // The plus sign turns the lambda, which captures nothing, into a plain function pointer. Both
    // callbacks are the same, so their ids land in one list.
    QDUI::initParamSingleton(groups, +record, +record);
    sCommandsLoadedAtStart = QDCommandManager::getInstance()->commandCount() - commands_before;
}

std::size_t UIRoot::commandsLoadedAtStart()
{
    return sCommandsLoadedAtStart;
}

UIFixture::UIFixture() = default;

// Out of line so that tests need not see the complete view class.
UIFixture::~UIFixture() = default;

bool UIFixture::glReady()
{
    return sReady;
}

void UIFixture::SetUpTestSuite()
{
    initUIGraphics();
}

bool initUIGraphics()
{
    if (sTried)
    {
        return sReady;
    }
    // Set before any step can fail, so that later suites get the stored answer and not a second
    // run over a half-made state.
    sTried = true;
    if (!GLContext::get() || !gGLManager.initGL())
    {
        return false;
    }
    gGL.init(true);
    QDTexUnit::sWhiteTexture = whiteTexture();
    // Static because sInstance keeps pointing to it after this function returns.
    static UIShaderMgr manager;
    QDShaderMgr::sInstance = &manager;
    manager.initAttribsAndUniforms();
    // The shared file every program without feature files gets.
    std::int32_t sharedLevel = 1;
    manager.loadShaderFile("objects/nonindexedTextureV.glsl", sharedLevel, GL_VERTEX_SHADER, nullptr, -1);
    gUIProgram.mName = "UI Shader";
    gUIProgram.mShaderLevel = 1;
    gUIProgram.mShaderFiles = {{"interface/uiV.glsl", GL_VERTEX_SHADER},
                               {"interface/uiF.glsl", GL_FRAGMENT_SHADER}};
    gSolidColorProgram.mName = "Solid Color Shader";
    gSolidColorProgram.mShaderLevel = 1;
    gSolidColorProgram.mShaderFiles = {{"interface/solidcolorV.glsl", GL_VERTEX_SHADER},
                                       {"interface/solidcolorF.glsl", GL_FRAGMENT_SHADER}};
    if (!gUIProgram.createShader() || !gSolidColorProgram.createShader())
    {
        return false;
    }
    QDFontManager::initClass();
    QDFontGL::sFontRegistry = new QDFontRegistry(true);
    QDFontGL::sFontRegistry->parseFontInfo(sourceDir() + "/newview/fonts/fonts.xml");
    QDFontGL::initClass(96.f, 1.f, 1.f, sourceDir() + "/newview");
    QDRender2D::createInstance(QDSkinImageProvider::getInstance());
    // Comes last, since drawFrame() takes it to mean that shaders, fonts and the 2D renderer all
    // exist.
    sReady = true;
    return true;
}

void useSourceSkin()
{
    gDirUtilp->initAppDirs("Vantomere", sourceDir() + "/newview");
    gDirUtilp->setSkinFolder("default", "en");
    QDUIColorTable::getInstance()->loadFromSettings();
}

void UIFixture::SetUp()
{
    // The temporary home comes first, so the folders are set up with the environment already
    // pointing into it.
    mHome = std::make_unique<TempHome>();
    const std::string skin_before = gDirUtilp->getSkinDir();
    useSourceSkin();
    if (gDirUtilp->getSkinDir() != skin_before)
    {
        // A test before this one read its own skin: the widget templates
        // it cached must not be handed to this test.
        QDUICtrlFactory::deleteSingleton();
        QDUICtrlFactory::getInstance();
    }

    QDView::Params params;
    params.name = "root";
    // The order is left, top, right, bottom, with y growing upwards from the lower edge.
    params.rect = QDRectBase<int>(0, HEIGHT, WIDTH, 0);
    params.mouse_opaque = false;
    mRoot = std::make_unique<QDView>(params);
}

// The focus manager may hold pointers into the widget tree, so it lets go of them before mRoot is
// destroyed. The lock is lifted first so that it cannot keep the focus in place.
void UIFixture::TearDown()
{
    gFocusMgr.unlockFocus();
    gFocusMgr.setKeyboardFocus(nullptr);
    gFocusMgr.setMouseCapture(nullptr);
    gFocusMgr.setTopCtrl(nullptr);
    mRoot.reset();
    if (sReady)
    {
        gGL.flush();
    }
    mHome.reset();
}

// Returns null when the text does not parse or yields no node. Otherwise the view is created with
// mRoot as its parent.
QDView* UIFixture::buildFromXUI(const std::string& xml)
{
    QDXMLNodePtr node;
    if (!QDXMLNode::parseBuffer(xml.data(), static_cast<std::uint32_t>(xml.size()), node, nullptr) ||
        node.isNull())
    {
        return nullptr;
    }
    return QDUICtrlFactory::getInstance()->createFromXML(node, mRoot.get(), "fixture.xml",
                                                         QDDefaultChildRegistry::instance(), QDXMLNodePtr());
}

namespace
{
// The handler that gets a mouse event first, and the point in its coordinates.
QDMouseHandler* mouseTarget(QDView* root, int x, int y, int& local_x, int& local_y)
{
    // A captor gets the event wherever the pointer is, so its local point may lie outside it.
    if (QDMouseHandler* captor = gFocusMgr.getMouseCapture())
    {
        captor->screenPointToLocal(x, y, &local_x, &local_y);
        return captor;
    }
    // The top control comes next, but only when the point is inside it. Otherwise the root's
    // conversion overwrites the local point written here.
    if (QDUICtrl* top = gFocusMgr.getTopCtrl())
    {
        top->screenPointToLocal(x, y, &local_x, &local_y);
        if (top->pointInView(local_x, local_y))
        {
            return top;
        }
    }
    root->screenPointToLocal(x, y, &local_x, &local_y);
    return root;
}
} // namespace

bool UIFixture::mouseDown(int x, int y, MASK mask)
{
    int lx = 0;
    int ly = 0;
    // mouseTarget() fills in lx and ly before they are read as arguments, because C++17 evaluates
    // the object of a call before its arguments. The other mouse helpers rely on this too.
    return mouseTarget(mRoot.get(), x, y, lx, ly)->handleMouseDown(lx, ly, mask);
}

bool UIFixture::mouseUp(int x, int y, MASK mask)
{
    int lx = 0;
    int ly = 0;
    return mouseTarget(mRoot.get(), x, y, lx, ly)->handleMouseUp(lx, ly, mask);
}

bool UIFixture::hover(int x, int y, MASK mask)
{
    int lx = 0;
    int ly = 0;
    return mouseTarget(mRoot.get(), x, y, lx, ly)->handleHover(lx, ly, mask);
}

bool UIFixture::scroll(int x, int y, int clicks)
{
    int lx = 0;
    int ly = 0;
    return mouseTarget(mRoot.get(), x, y, lx, ly)->handleScrollWheel(lx, ly, clicks);
}

bool UIFixture::key(KEY key, MASK mask)
{
    // The focused element has the final word: a key it declines is not offered to the root. The
    // root gets keys only when nothing has focus.
    if (QDFocusableElement* focus = gFocusMgr.getKeyboardFocus())
    {
        return focus->handleKey(key, mask, false);
    }
    return mRoot->handleKey(key, mask, true);
}

bool UIFixture::typeChar(std::uint32_t uni_char)
{
    if (QDFocusableElement* focus = gFocusMgr.getKeyboardFocus())
    {
        return focus->handleUnicodeChar(uni_char, false);
    }
    return mRoot->handleUnicodeChar(uni_char, true);
}

void UIFixture::drawOneFrame(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    drawFrame(mRoot.get(), r, g, b);
}

void drawFrame(QDView* root, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    // Without graphics this does nothing, so a test that reads pixels should check glReady()
    // first.
    if (!sReady)
    {
        return;
    }
    GLContext* context = GLContext::get();
    context->bindWindow(r, g, b, 255);
    // Tells the render target code which framebuffer and size are now current, matching the window
    // just bound.
    QDRenderTarget::sCurFBO = context->windowFramebuffer();
    QDRenderTarget::sCurResX = GLContext::WIDTH;
    QDRenderTarget::sCurResY = GLContext::HEIGHT;
    gUIProgram.bind();
    gl_state_for_2d(GLContext::WIDTH, GLContext::HEIGHT);
    gGL.setSceneBlendType(QDRender::BT_ALPHA);
    gGL.color4f(1.f, 1.f, 1.f, 1.f);
    gGL.getTexUnit(0)->activate();
    gGL.getTexUnit(0)->enable(QDTexUnit::TT_TEXTURE);
    gGL.getTexUnit(0)->unbind(QDTexUnit::TT_TEXTURE);

    // Marks the whole window as dirty for this frame; the drawing flags are cleared again below so
    // that they do not outlast it.
    QDView::sDirtyRect = QDRectBase<int>(0, GLContext::HEIGHT, GLContext::WIDTH, 0);
    QDView::sIsRectDirty = true;
    QDView::sIsDrawing = true;
    QDRender2D::pushMatrix();
    // Moves the origin to the root's lower left corner, so a root that is not at 0, 0 appears at
    // its own position.
    QDRender2D::translate(static_cast<float>(root->getRect().mLeft),
                          static_cast<float>(root->getRect().mBottom));
    root->draw();
    QDRender2D::popMatrix();
    QDView::sIsDrawing = false;
    QDView::sIsRectDirty = false;
    gGL.flush();
}

std::uint32_t UIFixture::pixel(int x, int y) const
{
    // Drawing still queued in gGL has to reach the framebuffer before it is read.
    gGL.flush();
    return GLContext::get()->pixel(x, y);
}

std::string UIFixture::savePicture(const std::string& name) const
{
    gGL.flush();
    return writeTestPicture(name, GLContext::get()->readRGBA(0, 0, WIDTH, HEIGHT), WIDTH, HEIGHT);
}

} // namespace qdtest
