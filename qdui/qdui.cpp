/*
 * Sets up the services that widgets share and links them to the application's settings, window,
 * sound callbacks and popup functions. The constructor checks the settings groups, registers the
 * named XUI callbacks and hooks the focus manager; the destructor removes those hooks. The window,
 * root view and popup functions arrive later through setters, so the methods that use them allow
 * for their absence. Mouse and size methods convert between pixels and UI units with the one scale
 * factor held in QDRender. Sound and language lookups read the config group.
 */
#include "qdui.h"

#include <cmath>

#include "qdclipboard.h"
#include "qdcommandmanager.h"
#include "qdcontrol.h"
#include "qddir.h"
#include "qdfloaterreg.h"
#include "qdfocusmgr.h"
#include "qdfontfreetype.h"
#include "qdfontgl.h"
#include "qdhelp.h"
#include "qdnotifications.h"
#include "qdrender.h"
#include "qdskinimageprovider.h"
#include "qdtoolbar.h"
#include "qduicolortable.h"
#include "qduri.h"
#include "qduictrl.h"
#include "qdview.h"
#include "qdviewereventrecorder.h"
#include "qdwindow.h"

// The toolbar is entered here rather than beside its class so that every
// program with a UI root can read it from XUI.
static QDChildRegistry<QDDefaultChildRegistry>::Register<QDToolBar> sRegisterToolBar("toolbar");

namespace
{
// Halves go up: 2.5 gives 3 and -2.5 gives -2. A plain cast would cut toward zero and treat
// negative coordinates differently from positive ones.
std::int32_t nearest(float v)
{
    return static_cast<std::int32_t>(std::floor(v + 0.5f));
}
} // namespace

QDUI::QDUI(const settings_map_t& settings, audio_callback_t audio_callback,
           audio_callback_t deferred_audio_callback)
    : QDUI(settings, QDSkinImageProvider::getInstance(), audio_callback, deferred_audio_callback)
{
}

QDUI::QDUI(const settings_map_t& settings, QDImageProviderInterface* image_provider,
           audio_callback_t audio_callback, audio_callback_t deferred_audio_callback)
    : mSettingGroups(settings), mAudioCallback(audio_callback),
      mDeferredAudioCallback(deferred_audio_callback)
{
    mMouseIdleTimer.start();
    QDRender2D::createInstance(image_provider);
    for (const char* required : {"config", "floater", "ignores"})
    {
        auto found = mSettingGroups.find(required);
        if (found == mSettingGroups.end() || !found->second)
        {
            QD_LOG_ERROR() << "Failure to initialize configuration groups";
        }
    }
    QDFontGL::sShadowColor =
        QDUIColorTable::getInstance()->getColor("ColorDropShadow", QDColor4::magenta).get();
    registerStandardCallbacks();

    // The hooks capture this, so they are good only while the object lives. They go through
    // removePopup and clearPopups, which test the stored functions at call time, so setPopupFuncs
    // may come later.
    gFocusMgr.mRemovePopup = [this](QDView* view) { removePopup(view); };
    gFocusMgr.mClearPopups = [this]() { clearPopups(); };
    if (QDViewerEventRecorder* recorder = QDViewerEventRecorder::getInstance())
    {
        recorder->setConfigGroup(mSettingGroups["config"]);
    }
    QDCommandManager::load();
}

void QDUI::registerStandardCallbacks()
{
    // The parameter named in XUI is the floater's name; no key is given.
    auto& commits = QDUICtrl::CommitCallbackRegistry::instance().defaultRegistrar();
    commits.add("Floater.Toggle",
                [](QDUICtrl*, const QDSD& param) { QDFloaterReg::toggleInstance(param.asString(), QDSD()); });
    commits.add("Floater.ToggleOrBringToFront", [](QDUICtrl*, const QDSD& param)
                { QDFloaterReg::toggleInstanceOrBringToFront(param, QDSD()); });
    commits.add("Floater.Show", [](QDUICtrl*, const QDSD& param)
                { QDFloaterReg::showInstance(param.asString(), QDSD(), false); });
    commits.add("Floater.ShowOrBringToFront", [](QDUICtrl*, const QDSD& param)
                { QDFloaterReg::showInstanceOrBringToFront(param, QDSD()); });
    commits.add("Floater.Hide",
                [](QDUICtrl*, const QDSD& param) { QDFloaterReg::hideInstance(param.asString(), QDSD()); });

    auto& checks = QDUICtrl::EnableCallbackRegistry::instance().defaultRegistrar();
    auto visible = [](QDUICtrl*, const QDSD& param)
    { return QDFloaterReg::instanceVisible(param.asString(), QDSD()); };
    checks.add("Floater.Visible", visible);
    checks.add("Floater.IsOpen", visible);
}

QDUI::~QDUI()
{
    // The focus manager is global; hooks left in place would call through a dangling pointer once
    // this object is gone.
    gFocusMgr.mRemovePopup = nullptr;
    gFocusMgr.mClearPopups = nullptr;
}

void QDUI::setWindow(QDWindow* window)
{
    mWindow = window;
    QDClipboard::getInstance()->setWindow(window);
}

void QDUI::setRootView(QDView* view)
{
    mRootView = view;
    if (QDViewerEventRecorder* recorder = QDViewerEventRecorder::getInstance())
    {
        recorder->setRootView(view);
    }
}

// Replaces all three together; passing an empty function turns that action off.
void QDUI::setPopupFuncs(const add_popup_t& add_popup, const remove_popup_t& remove_popup,
                         const clear_popups_t& clear_popups)
{
    mAddPopupFunc = add_popup;
    mRemovePopupFunc = remove_popup;
    mClearPopupsFunc = clear_popups;
}

void QDUI::addPopup(QDView* viewp)
{
    if (mAddPopupFunc)
    {
        mAddPopupFunc(viewp);
    }
}

void QDUI::removePopup(QDView* viewp)
{
    if (mRemovePopupFunc)
    {
        mRemovePopupFunc(viewp);
    }
}

void QDUI::clearPopups()
{
    if (mClearPopupsFunc)
    {
        mClearPopupsFunc();
    }
}

// Hands out the live value, not a copy: writing through the reference changes every conversion
// here at once.
QDVector2& QDUI::getScaleFactor()
{
    return QDRender::sUIGLScaleFactor;
}

void QDUI::setScaleFactor(const QDVector2& scale_factor)
{
    QDRender::sUIGLScaleFactor = scale_factor;
}

void QDUI::screenPointToGL(std::int32_t screen_x, std::int32_t screen_y, std::int32_t* gl_x,
                           std::int32_t* gl_y) const
{
    const QDVector2& scale = getScaleFactor();
    *gl_x = nearest(static_cast<float>(screen_x) * scale.mV[0]);
    *gl_y = nearest(static_cast<float>(screen_y) * scale.mV[1]);
}

// Each edge is rounded on its own, so rectangles that share an edge still share it after scaling,
// though a width can be off by a pixel. At scale 1.5, edges 1 and 4 become 2 and 6.
void QDUI::screenRectToGL(const QDRectBase<int>& screen, QDRectBase<int>* gl) const
{
    const QDVector2& scale = getScaleFactor();
    *gl = QDRectBase<int>(nearest(screen.mLeft * scale.mV[0]), nearest(screen.mTop * scale.mV[1]),
                          nearest(screen.mRight * scale.mV[0]), nearest(screen.mBottom * scale.mV[1]));
}

void QDUI::positionViewNearMouse(QDView* view, std::int32_t spawn_x, std::int32_t spawn_y)
{
    QDView* parent = view ? view->getParent() : nullptr;
    if (!parent)
    {
        return;
    }
    std::int32_t mouse_x = 0;
    std::int32_t mouse_y = 0;
    getMousePositionScreen(&mouse_x, &mouse_y);
    // One missing coordinate discards the other as well. With the mouse at 100, 200 the spawn
    // point becomes 108, 184.
    if (spawn_x == NO_SPAWN_POINT || spawn_y == NO_SPAWN_POINT)
    {
        spawn_x = mouse_x + 8;
        spawn_y = mouse_y - 16;
    }
    // The cursor's own area, which the view must not cover.
    const QDRectBase<int> mouse_rect(mouse_x - 1, mouse_y + 1, mouse_x + 9, mouse_y - 17);
    std::int32_t local_x = 0;
    std::int32_t local_y = 0;
    parent->screenPointToLocal(spawn_x, spawn_y, &local_x, &local_y);
    QDRectBase<int> rect = view->getRect();
    // The top left corner goes to the spawn point and the size is kept. Since y grows upward, a
    // 200 by 50 view at 108, 184 has its right edge at 308 and its bottom at 134.
    view->setShape(QDRectBase<int>(local_x, local_y, local_x + rect.getWidth(), local_y - rect.getHeight()));
    view->translateIntoRectWithExclusion(parent->getLocalRect(), mouse_rect, NO_SPAWN_POINT);
}

// Dividing by the scale reverses screenPointToGL, so neither component may be zero. A cursor at
// 150 with scale 1.5 is reported as 100.
void QDUI::getMousePositionScreen(std::int32_t* x, std::int32_t* y) const
{
    QDCoordWindow cursor;
    if (mWindow)
    {
        mWindow->getCursorPosition(&cursor);
    }
    const QDVector2& scale = getScaleFactor();
    *x = nearest(static_cast<float>(cursor.mX) / scale.mV[0]);
    *y = nearest(static_cast<float>(cursor.mY) / scale.mV[1]);
}

void QDUI::setMousePositionScreen(std::int32_t x, std::int32_t y)
{
    if (!mWindow)
    {
        return;
    }
    const QDVector2& scale = getScaleFactor();
    const float ui_size = mWindow->getSystemUISize();
    // Rounding comes once, at the end. An x of 300 at scale 1.5 with a system UI size of 2 gives
    // 225.
    mWindow->setCursorPosition(QDCoordWindow(nearest((static_cast<float>(x) * scale.mV[0]) / ui_size),
                                             nearest((static_cast<float>(y) * scale.mV[1]) / ui_size)));
}

void QDUI::getMousePositionLocal(const QDView* viewp, std::int32_t* x, std::int32_t* y) const
{
    std::int32_t screen_x = 0;
    std::int32_t screen_y = 0;
    getMousePositionScreen(&screen_x, &screen_y);
    viewp->screenPointToLocal(screen_x, screen_y, x, y);
}

void QDUI::setMousePositionLocal(const QDView* viewp, std::int32_t x, std::int32_t y)
{
    std::int32_t screen_x = 0;
    std::int32_t screen_y = 0;
    viewp->localPointToScreen(x, y, &screen_x, &screen_y);
    setMousePositionScreen(screen_x, screen_y);
}

// The result is in UI units and unrounded: 1000 pixels at scale 1.5 is about 666.7.
QDVector2 QDUI::getWindowSize() const
{
    QDCoordWindow size;
    if (mWindow)
    {
        mWindow->getSize(&size);
    }
    const QDVector2& scale = getScaleFactor();
    return QDVector2(static_cast<float>(size.mX) / scale.mV[0], static_cast<float>(size.mY) / scale.mV[1]);
}

QDControlGroup* QDUI::getSettingsGroup(const std::string& name)
{
    // The index operator would add a null entry for an unknown name; find does not.
    auto found = mSettingGroups.find(name);
    return found == mSettingGroups.end() ? nullptr : found->second;
}

// Groups are searched in key order, so if two declare the control, config wins over floater. When
// none does, config is returned and QDUICachedControl declares the setting there; that entry must
// not be null.
QDControlGroup& QDUI::getControlControlGroup(const std::string& controlname)
{
    for (const auto& group : mSettingGroups)
    {
        if (group.second && group.second->controlExists(controlname))
        {
            return *group.second;
        }
    }
    return *mSettingGroups["config"];
}

std::string QDUI::getUILanguage()
{
    QDControlGroup* config = mSettingGroups["config"];
    if (!config)
    {
        return "en";
    }
    // The first usable setting decides. With Language set to default, InstallLanguage empty and
    // SystemLanguage fr, the result is fr.
    for (const char* setting : {"Language", "InstallLanguage", "SystemLanguage"})
    {
        const std::string language =
            config->controlExists(setting) ? config->getString(setting) : std::string();
        if (!language.empty() && language != "default")
        {
            return language;
        }
    }
    return "en";
}

// The first hit wins, so a file in user settings hides one of the same name in a skin or the app
// settings. Callers must handle the empty string returned when nothing is found.
std::string QDUI::locateSkin(const std::string& filename)
{
    if (gDirUtilp->fileExists(filename))
    {
        return filename;
    }
    const std::string user = gDirUtilp->getExpandedFilename(QD_PATH_USER_SETTINGS, filename);
    if (gDirUtilp->fileExists(user))
    {
        return user;
    }
    const std::string skinned = gDirUtilp->findSkinnedFilename(QDDir::XUI, filename);
    if (!skinned.empty())
    {
        return skinned;
    }
    const std::string app = gDirUtilp->getExpandedFilename(QD_PATH_APP_SETTINGS, filename);
    if (gDirUtilp->fileExists(app))
    {
        return app;
    }
    QD_LOG_WARN("QDUI") << "Can't find '" << filename
                        << "' in user settings, any skin directory or app_settings";
    return std::string();
}

// A leading slash starts at the root view, and an empty segment lets the next name match at any
// depth: a//b takes child a of context, then b anywhere below it. A name that is not found ends
// the walk with null.
QDView* QDUI::resolvePath(QDView* context, const std::string& path) const
{
    std::vector<std::string> segments;
    std::size_t start = 0;
    while (true)
    {
        const std::size_t slash = path.find('/', start);
        // Empty segments are kept because they carry meaning below. Even an empty path yields one,
        // so front is valid and that path returns the root view.
        segments.push_back(
            path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos)
        {
            break;
        }
        start = slash + 1;
    }
    std::size_t index = 0;
    if (segments.front().empty())
    {
        context = mRootView;
        index = 1;
    }
    bool recurse = false;
    for (; index < segments.size() && context; ++index)
    {
        if (segments[index].empty())
        {
            recurse = true;
            continue;
        }
        // Unescaping waits until after the split, so an escaped slash in a name is not taken for a
        // separator. The deep search then ends, as it covers one name only.
        context = context->findChildView(QDURI::unescape(segments[index]), recurse);
        recurse = false;
    }
    return context;
}

// The name is that of a config setting whose text is the sound's id. A null id comes back for an
// unknown name, a silenced sound and malformed text alike, so callers must test for it.
QDUUID QDUI::findUISound(const char* namep)
{
    const std::string name = namep ? namep : "";
    QDControlGroup* config = mSettingGroups["config"];
    if (!config || !config->controlExists(name))
    {
        QD_LOG_WARN() << "tried to make UI sound for unknown sound name: " << name;
        return QDUUID();
    }
    const std::string text = config->getString(name);
    const QDUUID id(text);
    const bool spam =
        config->controlExists("UISndDebugSpamToggle") && config->getBOOL("UISndDebugSpamToggle");
    if (id.isNull())
    {
        // Text that spells the null id means silence and is logged only with the debug setting on;
        // other text giving a null id is warned about.
        if (text == QDUUID().asString())
        {
            if (spam)
            {
                QD_LOG_INFO() << "UI sound name: " << name << " triggered but silent (null uuid)";
            }
        }
        else
        {
            QD_LOG_WARN() << "UI sound named: " << name << " does not translate to a valid uuid";
        }
    }
    else if (mAudioCallback && spam)
    {
        QD_LOG_INFO() << "UI sound name: " << name;
    }
    return id;
}

// The lookup runs first, so its warnings appear even with no callback set. A null deferred
// callback does not fall back to the immediate one; the sound is dropped.
void QDUI::makeUISound(const char* name, bool deferred)
{
    const QDUUID id = findUISound(name);
    audio_callback_t callback = deferred ? mDeferredAudioCallback : mAudioCallback;
    if (id.notNull() && callback)
    {
        callback(id);
    }
}

// This and the two wrappers below do not test that a QDUI exists, as qdShowHelpTopic does, so the
// UI must be set up first.
QDUUID find_ui_sound(const char* name)
{
    return QDUI::getInstance()->findUISound(name);
}

void make_ui_sound(const char* name)
{
    QDUI::getInstance()->makeUISound(name, false);
}

void make_ui_sound_deferred(const char* name)
{
    QDUI::getInstance()->makeUISound(name, true);
}

void reportBadKeystroke()
{
    make_ui_sound("UISndBadKeystroke");
}

QDUI::RangeS32::Params::Params() = default;

QDUI::RangeS32::RangeS32() = default;

QDUI::RangeS32::RangeS32(const Params& p) : mMinimum(p.minimum()), mMaximum(p.maximum())
{
    sanitizeRange();
}

QDUI::RangeS32::RangeS32(std::int32_t minimum, std::int32_t maximum) : mMinimum(minimum), mMaximum(maximum)
{
    sanitizeRange();
}

// Lowers the minimum to the maximum instead of swapping them: 10 to 3 becomes 3 to 3. The fields
// are public, so code that changes them later has to call this again.
void QDUI::RangeS32::sanitizeRange()
{
    if (mMaximum < mMinimum)
    {
        QD_LOG_WARN() << "Bad interval range (" << mMinimum << ", " << mMaximum << ")";
        mMinimum = mMaximum;
    }
}

// The same notification covers every failure: no QDUI, no help set, a null control or no topic
// found. findHelpTopic fills topic, so it has to succeed before showTopic is called.
void qdShowHelpTopic(QDUICtrl* ctrl)
{
    QDHelp* help = QDUI::instanceExists() ? QDUI::getInstance()->getHelpImpl() : nullptr;
    std::string topic;
    if (help && ctrl && ctrl->findHelpTopic(topic))
    {
        help->showTopic(topic);
        return;
    }
    QDNotificationsUtil::add("UnableToFindHelpTopic");
}
