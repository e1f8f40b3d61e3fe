/*
 * Builds, places, shows and closes floating windows. The constructor makes the drag handle, resize
 * controls and buttons, and initFromParams applies the settings; buildFromFile and initFloaterXML
 * repeat that step with values read from a file and leave the floater hidden. setInstanceName then
 * turns the wish to save state into real setting names, which applyRectControl reads when
 * openFloater places the window and storeRectControl writes when handleReshape sees it move.
 * closeFloater undoes focus, hosting and dependents, then hides the floater or destroys it. Hosts,
 * dependents and snap targets are linked through handles, and changes to mButtonsEnabled become
 * visible through updateTitleButtons.
 */
#include "qdfloater.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "qdbutton.h"
#include "qdcontrol.h"
#include "qddraghandle.h"
#include "qddraghandleleft.h"
#include "qddraghandletop.h"
#include "qdfloaterreg.h"
#include "qdfloaterview.h"
#include "qdfocusmgr.h"
#include "qdhelp.h"
#include "qdmultifloater.h"
#include "qdrender.h"
#include "qdsdutil.h"
#include "qdsmoothinterpolation.h"
#include "qdrender2dutils.h"
#include "qdresizebar.h"
#include "qdresizehandle.h"
#include "qdtrans.h"
#include "qdui.h"
#include "qduicolortable.h"
#include "qduictrlfactory.h"
#include "qduiusage.h"
#include "qdviewereventrecorder.h"
#include "qdxmlnode.h"

namespace
{
constexpr std::int32_t RESIZE_BAR_THICKNESS = 3;
constexpr std::int32_t RESIZE_HANDLE_SIZE = 11;
constexpr std::int32_t LEFT_DRAG_HANDLE_WIDTH = 16;
constexpr std::int32_t NO_MAX_SIZE = std::numeric_limits<std::int32_t>::max();
constexpr const char* DECLARED_IN_CODE = "Declared In Code";
constexpr std::uint8_t SOUND_SILENT = 0;

// A saved position is outside input: anything but a finite value within the
// coordinate range is refused.
bool validPosition(float v)
{
    return std::isfinite(v) && v >= -1.f && v <= 1.f;
}
// Coordinates a sane rectangle never reaches; sizes computed from them
// cannot overflow.
constexpr std::int32_t MAX_COORDINATE = 1 << 20;

// Both ends of the range are accepted. With two edges inside it a width is at most 2097152, far
// below what a 32-bit integer holds.
bool withinCoordinateRange(const QDRectBase<int>& r)
{
    for (std::int32_t v : {r.mLeft, r.mTop, r.mRight, r.mBottom})
    {
        if (v < -MAX_COORDINATE || v > MAX_COORDINATE)
        {
            return false;
        }
    }
    return true;
}


struct RegisterFloaterParams
{
    // Runs during static initialisation, through the file-level object declared with the struct,
    // so the "floater" tag is bound to its class and parameter type without an explicit call.
    RegisterFloaterParams()
    {
        QDUICtrlFactory::registerWidget(typeid(QDFloater), typeid(QDFloater::Params), "floater");
    }
} sRegisterFloaterParams;

// Gives null until the UI singleton exists and has a "config" group. Callers treat null as a sign
// to use their built-in defaults, which lets floater code run before the settings are loaded.
QDControlGroup* uiSettingsGroup(const std::string& name)
{
    if (!QDUI::instanceExists())
    {
        return nullptr;
    }
    QDUI& ui = *QDUI::getInstance();
    if (!ui.getSettingsGroup("config"))
    {
        return nullptr;
    }
    return &ui.getControlControlGroup(name);
}

void playUISound(const char* name)
{
    if (QDUI::instanceExists())
    {
        make_ui_sound(name);
    }
}

void leavePopups(QDView* view)
{
    if (QDUI::instanceExists())
    {
        QDUI::getInstance()->removePopup(view);
    }
}

// Capture is dropped only if it belongs to this view or to something inside it; a drag going on in
// an unrelated view is left alone.
void releaseChildCapture(QDView* view)
{
    if (gFocusMgr.childHasMouseCapture(view))
    {
        gFocusMgr.setMouseCapture(nullptr);
    }
}

// Yields null both for a null pointer and for a view that is not a floater, so callers need one
// test before using the result.
QDFloater* floaterOf(const QDHandle<QDView>& handle)
{
    return dynamic_cast<QDFloater*>(handle.get());
}

// The one-letter marker only says a setting is wanted; it is never a name.
bool isSettingName(const std::string& name)
{
    return name.size() > 1;
}

// Rounds to the nearest integer with halves going up: 14.4 gives 14, 2.5 gives 3 and -2.5 gives
// -2.
std::int32_t roundToInt(float v)
{
    return static_cast<std::int32_t>(std::floor(v + 0.5f));
}
} // namespace

std::int32_t qdFloaterSettingS32(const std::string& name, std::int32_t default_value)
{
    QDControlGroup* group = uiSettingsGroup(name);
    if (!group)
    {
        return default_value;
    }
    // A setting missing from the group is declared with the default first, so the read below finds
    // it. A value that already exists wins over the default passed in, which therefore matters
    // only on first use or when no group is available.
    if (!group->controlExists(name))
    {
        group->declareS32(name, default_value, DECLARED_IN_CODE);
    }
    return group->get<std::int32_t>(name);
}

float qdFloaterSettingF32(const std::string& name, float default_value)
{
    QDControlGroup* group = uiSettingsGroup(name);
    if (!group)
    {
        return default_value;
    }
    if (!group->controlExists(name))
    {
        group->declareF32(name, default_value, DECLARED_IN_CODE);
    }
    return group->get<float>(name);
}

// These are the spellings a floater file may use. POSITIONING_CASCADE_GROUP is not among them:
// applyRectControl and stackWith assign it while the program runs.
void QDInitParam::TypeValues<QDFloaterEnums::EOpenPositioning>::declareValues()
{
    declare("relative", QDFloaterEnums::POSITIONING_RELATIVE);
    declare("cascading", QDFloaterEnums::POSITIONING_CASCADING);
    declare("centered", QDFloaterEnums::POSITIONING_CENTERED);
    declare("specified", QDFloaterEnums::POSITIONING_SPECIFIED);
}

// Floater coordinates.

namespace
{
// The floater view's snap rectangle in window coordinates.
QDRectBase<int> snapRectInWindow()
{
    if (!gFloaterView)
    {
        return QDRectBase<int>();
    }
    QDRectBase<int> snap = gFloaterView->getSnapRect();
    const QDRectBase<int> screen = gFloaterView->calcScreenRect();
    // The snap rectangle is relative to the floater view. Adding the view's screen origin puts it
    // in the same window coordinates that centreOf produces, so the axis conversions can compare
    // the two.
    snap = qdMovedRect(snap, screen.mLeft, screen.mBottom);
    return snap;
}

// Maps the centre of a floater on one axis to a relative position. From -0.5 to 0.5 it lies fully
// between low and high; the outer quarters mean it hangs over an edge. With low 0, high 1000 and
// size 200, a centre of 500 gives an edge of 400 and the result -0.5 + 400 / 800 = 0.
float fromCommonAxis(std::int32_t centre, std::int32_t size, std::int32_t low, std::int32_t high)
{
    const std::int32_t edge = centre - size / 2;
    float a = 0.f;
    float b = 0.f;
    float start = 0.f;
    float scale = 1.f;
    if (edge < low)
    {
        // At the extreme of -1 there are 16 units of the floater left inside the low edge. For
        // size 200 and low 0 the edge runs from -184 at -1 to 0 at -0.5, so the value joins the
        // middle range without a jump.
        a = static_cast<float>(low + 16 - size);
        b = static_cast<float>(low);
        start = -1.f;
        scale = 0.5f;
    }
    else if (edge + size > high)
    {
        // The mirror case at the high side. With high 1000 and size 200 the edge runs from 800 at
        // 0.5 to 984 at 1, so an edge of 892 gives 0.5 + 0.5 * 92 / 184 = 0.75.
        a = static_cast<float>(high - size);
        b = static_cast<float>(high - 16);
        start = 0.5f;
        scale = 0.5f;
    }
    else
    {
        a = static_cast<float>(low);
        b = static_cast<float>(high - size);
        start = -0.5f;
    }
    // The span is empty when the floater exactly fills the range, or when its size is 16 in one of
    // the outer cases. Returning the start of the section avoids a division by zero.
    if (a == b)
    {
        return start;
    }
    return start + scale * (static_cast<float>(edge) - a) / (b - a);
}

// Inverse of fromCommonAxis, with the same three sections. For low 0, high 1000 and size 200, a
// value of 0.75 gives the edge 800 + 184 * 2 * 0.25 = 892 and the centre 992. The two functions
// have to change together, or saved positions drift each time they are restored.
std::int32_t toCommonAxis(float v, std::int32_t size, std::int32_t low, std::int32_t high)
{
    // Values beyond the range would place the floater beyond any screen.
    if (!std::isnan(v))
    {
        v = std::clamp(v, -1.f, 1.f);
    }
    float edge = 0.f;
    if (v < -0.5f)
    {
        const float a = static_cast<float>(low + 16 - size);
        const float b = static_cast<float>(low);
        edge = a + (b - a) * 2.f * (v + 1.f);
    }
    else if (v > 0.5f)
    {
        const float a = static_cast<float>(high - size);
        const float b = static_cast<float>(high - 16);
        edge = a + (b - a) * 2.f * (v - 0.5f);
    }
    else
    {
        // Not-a-number lands here too, and comes out as the low edge's side.
        const float a = static_cast<float>(low);
        const float b = static_cast<float>(high - size);
        edge = a + (b - a) * (std::isnan(v) ? 0.f : v + 0.5f);
    }
    // Adds the same truncated half size that fromCommonAxis subtracts. An odd size such as 201
    // uses 100 in both directions, so the halving adds no error to a round trip.
    return static_cast<std::int32_t>(std::floor(edge + 0.5f)) + size / 2;
}
} // namespace

void QD_COORD_FLOATER::convertFromCommon(const QDCoordCommon& from)
{
    const QDRectBase<int> snap = snapRectInWindow();
    const QDView* floater = mFloater.get();
    // Without a live floater the size counts as zero and the centre is treated as the edge. The
    // floater's current size enters the result, so a position converted before a resize describes
    // another place after it.
    const std::int32_t w = floater ? floater->getWidth() : 0;
    const std::int32_t h = floater ? floater->getHeight() : 0;
    mX = fromCommonAxis(from.mX, w, snap.mLeft, snap.mRight);
    mY = fromCommonAxis(from.mY, h, snap.mBottom, snap.mTop);
}

QDCoordCommon QD_COORD_FLOATER::convertToCommon() const
{
    const QDRectBase<int> snap = snapRectInWindow();
    const QDView* floater = mFloater.get();
    const std::int32_t w = floater ? floater->getWidth() : 0;
    const std::int32_t h = floater ? floater->getHeight() : 0;
    return QDCoordCommon(toCommonAxis(mX, w, snap.mLeft, snap.mRight), toCommonAxis(mY, h, snap.mBottom, snap.mTop));
}

QDCoordFloater::QDCoordFloater(float x, float y, QDFloater& floater)
{
    mX = x;
    mY = y;
    setFloater(floater);
}

// Holds a handle and not a pointer, so the coordinate does not keep the address of a floater that
// has gone.
void QDCoordFloater::setFloater(QDFloater& floater)
{
    mFloater = floater.getHandle();
}

// Parameters and construction.

QDMultiFloater* QDFloater::sHostp = nullptr;
// Set by closeFloater when the application quits. From then on storeVisibilityControl and
// storeDockStateControl write nothing, so tearing the windows down does not overwrite what was
// saved while they were open.
bool QDFloater::sQuitting = false;
// The position in this array is the EFloaterButton value. The tooltip keys, sButtonCallbacks,
// mButtons and mButtonsEnabled use the same index, so a new button needs an entry at the same
// place in each of them.
const std::array<std::string, QDFloater::BUTTON_COUNT> QDFloater::sButtonNames = {
    "qdfloater_close_btn", "qdfloater_restore_btn", "qdfloater_minimize_btn",
    "qdfloater_tear_off_btn", "qdfloater_dock_btn", "qdfloater_help_btn"};
const std::array<std::string, QDFloater::BUTTON_COUNT> QDFloater::sButtonToolTipsIndex = {
    "BUTTON_CLOSE_DARWIN", "BUTTON_RESTORE", "BUTTON_MINIMIZE", "BUTTON_TEAR_OFF", "BUTTON_DOCK", "BUTTON_HELP"};
std::array<std::string, QDFloater::BUTTON_COUNT> QDFloater::sButtonToolTips;

namespace
{
using button_callback_t = void (*)(QDFloater*);
// Restore and minimise share one handler because onClickMinimize flips the current state.
// updateTitleButtons decides which of the two is on show.
const button_callback_t sButtonCallbacks[QDFloater::BUTTON_COUNT] = {
    &QDFloater::onClickClose, &QDFloater::onClickMinimize, &QDFloater::onClickMinimize,
    &QDFloater::onClickTearOff, &QDFloater::onClickDock, &QDFloater::onClickHelp};
} // namespace

QDFloater::Params::Params()
{
    // The second argument keeps this value from counting as provided, so hidden is a default that
    // a file can still override.
    visible.set(false, false);
}

const QDFloater::Params& QDFloater::getDefaultParams()
{
    return QDUICtrlFactory::getInstance()->getDefaultParams<Params>();
}

void QDFloater::initClass()
{
    // Tooltips are translated here once and reused by buttons built later. A button built before
    // this has run gets an empty tip, since sButtonToolTips starts out empty.
    for (std::size_t i = 0; i < BUTTON_COUNT; ++i)
    {
        sButtonToolTips[i] = QDTrans::getString(sButtonToolTipsIndex[i]);
    }
    if (!QDUI::instanceExists())
    {
        return;
    }
    QDControlGroup* config = QDUI::getInstance()->getSettingsGroup("config");
    if (!config)
    {
        return;
    }
    if (QDControlVariablePtr active = config->getControl("ActiveFloaterTransparency"))
    {
        active->getSignal()->connect([](QDControlVariable*, const QDSD&, const QDSD&)
                                     { updateActiveFloaterTransparency(); });
        // The signal reports later changes only, so the current value is fetched once by hand. The
        // inactive transparency below follows the same pattern.
        updateActiveFloaterTransparency();
    }
    if (QDControlVariablePtr inactive = config->getControl("InactiveFloaterTransparency"))
    {
        inactive->getSignal()->connect([](QDControlVariable*, const QDSD&, const QDSD&)
                                       { updateInactiveFloaterTransparency(); });
        updateInactiveFloaterTransparency();
    }
}

// The base class gets plain panel defaults; the floater's own parameters are applied by
// initFromParams in the body. Members such as mTitle, mDragOnLeft and the minimum sizes are set in
// this list because addDragHandle and addResizeCtrls read them before initFromParams has run.
QDFloater::QDFloater(const QDSD& key, const Params& p)
    : QDPanel(QDPanel::getDefaultParams()), mKey(key), mTitle(p.title()), mShortTitle(p.short_title()),
      mSingleInstance(p.single_instance()),
      mReuseInstance(p.reuse_instance.isProvided() ? p.reuse_instance() : p.single_instance()),
      mReuseInstanceGiven(p.reuse_instance.isProvided()), mCanTearOff(p.can_tear_off()),
      mCanMinimize(p.can_minimize()), mCanClose(p.can_close()), mDragOnLeft(p.can_drag_on_left()),
      mResizable(p.can_resize()), mPositioning(p.positioning()), mMinWidth(p.min_width()),
      mMinHeight(p.min_height()), mHeaderHeight(p.header_height()),
      mLegacyHeaderHeight(p.legacy_header_height()), mDefaultRelativeX(p.rel_x()),
      mDefaultRelativeY(p.rel_y())
{
    mPosition.setFloater(*this);
    setMouseOpaque(true);
    setBackgroundVisible(true);

    // The drag handle and resize controls have to exist before initFromParams, which passes them
    // the title, the size limits and the layout.
    addDragHandle();
    addResizeCtrls();
    initFromParams(p);

    buildButtonsAndPark(p);
}

QDFloater::~QDFloater()
{
    // destroy() takes the registry entry out before it calls die(). This covers a floater that is
    // deleted without going through destroy(), so the registry is not left pointing at freed
    // memory.
    if (!isDead())
    {
        QDFloaterReg::removeInstance(mInstanceName, mKey);
    }
    if (gFocusMgr.childHasKeyboardFocus(this))
    {
        leavePopups(this);
        setFocus(false);
        releaseChildCapture(this);
    }
    // Restores the full size, brings dependents back and tells the minimise listeners. It has to
    // come while the drag handle and resize controls still exist, because restoring lays them out
    // again.
    setMinimized(false);

    if (mDragHandle)
    {
        removeChild(mDragHandle);
        delete mDragHandle;
        // The layout and title helpers test these pointers before using them, so clearing each one
        // after the delete keeps a later call from touching a freed child.
        mDragHandle = nullptr;
    }
    for (std::int32_t i = 0; i < 4; ++i)
    {
        if (mResizeBar[i])
        {
            removeChild(mResizeBar[i]);
            delete mResizeBar[i];
            mResizeBar[i] = nullptr;
        }
        if (mResizeHandle[i])
        {
            removeChild(mResizeHandle[i]);
            delete mResizeHandle[i];
            mResizeHandle[i] = nullptr;
        }
    }
    setVisible(false);
    if (!sQuitting)
    {
        storeVisibilityControl();
        storeDockStateControl();
    }
    mMinimizeSignal.reset();
}

// Runs once from the constructor and again from initFloaterXML with the values of the file. It
// assigns through the setters so that button states and resize controls change together with the
// flags, and lays out the chrome last.
void QDFloater::initFromParams(const Params& p)
{
    // The old value is kept because mPositioning is replaced further down. Follow flags taken over
    // by the panel are cleared unless the floater had a specified position when this call began.
    const QDFloaterEnums::EOpenPositioning positioning_before = mPositioning;
    QDPanel::initFromParams(p);
    if (positioning_before != QDFloaterEnums::POSITIONING_SPECIFIED)
    {
        setFollows(FOLLOWS_NONE);
    }

    mTitle = p.title();
    mShortTitle = p.short_title();
    applyTitle();

    setCanTearOff(p.can_tear_off());
    setCanMinimize(p.can_minimize());
    setCanClose(p.can_close());
    setCanDock(p.can_dock());
    setCanResize(p.can_resize());
    setResizeLimits(p.min_width(), p.min_height());

    mDragOnLeft = p.can_drag_on_left();
    // Header heights come from files: they stay within sane bounds.
    mHeaderHeight = std::clamp(p.header_height(), 0, MAX_COORDINATE);
    mLegacyHeaderHeight = std::clamp(p.legacy_header_height(), 0, MAX_COORDINATE);
    if (mHeaderHeight != p.header_height() || mLegacyHeaderHeight != p.legacy_header_height())
    {
        QD_LOG_WARN() << getName() << ": header heights " << p.header_height() << " and "
                      << p.legacy_header_height() << " are out of range; clamped";
    }
    mSingleInstance = p.single_instance();
    mReuseInstanceGiven = p.reuse_instance.isProvided();
    // Without an explicit reuse_instance a single-instance floater is reused and others are not.
    // mReuseInstanceGiven remembers the difference so that setIsSingleInstance does not override a
    // stated choice.
    mReuseInstance = mReuseInstanceGiven ? p.reuse_instance() : p.single_instance();
    mDefaultRelativeX = p.rel_x();
    mDefaultRelativeY = p.rel_y();
    if (!validPosition(mDefaultRelativeX) || !validPosition(mDefaultRelativeY))
    {
        QD_LOG_WARN() << getName() << ": rel_x " << mDefaultRelativeX << " and rel_y " << mDefaultRelativeY
                      << " are outside -1 to 1; not used";
        // Both values are dropped if one is bad. With rel_x 1.5 and rel_y 0.2 both become 0, which
        // applyRectControl reads as no default position.
        mDefaultRelativeX = 0.f;
        mDefaultRelativeY = 0.f;
    }
    mPositioning = p.positioning();
    mSaveRect = p.save_rect();
    if (p.save_visibility())
    {
        // A marker that visibility is to be saved. setInstanceName swaps it for the declared
        // setting name, so the parameters have to be applied before the instance name is set; the
        // dock state works the same way.
        mVisibilityControl = "t";
    }
    if (p.save_dock_state())
    {
        mDocStateControl = "t";
    }

    if (p.open_callback.isProvided())
    {
        if (commit_callback_t cb = initCommitCallback(p.open_callback()))
        {
            mOpenSignal.connect(cb);
        }
    }
    if (p.close_callback.isProvided())
    {
        if (commit_callback_t cb = initCommitCallback(p.close_callback()))
        {
            mCloseSignal.connect(cb);
        }
    }

    if (mDragHandle)
    {
        mDragHandle->setTitleVisible(p.show_title());
    }
    layoutDragHandle();
    layoutResizeCtrls();
}

// Accepts "floater" and "multi_floater" as root. The file name and build scopes are pushed around
// the build and popped whether or not it succeeds, so a return added between push and pop would
// leave the factory resolving names against the wrong file.
bool QDFloater::buildFromFile(const std::string& filename)
{
    QDXMLNodePtr root;
    if (!QDUICtrlFactory::getLayeredXMLNode(filename, root) || root.isNull())
    {
        QD_LOG_WARN() << "Couldn't find (or parse) floater from: " << filename;
        return false;
    }
    const std::string root_name = root->getNameText();
    if (root_name != "floater" && root_name != "multi_floater")
    {
        QD_LOG_WARN() << "Root node should be named floater in: " << filename;
        return false;
    }
    QD_LOG_DEBUG() << "Building floater " << filename;

    QDUICtrlFactory& factory = *QDUICtrlFactory::getInstance();
    factory.pushFileName(filename);
    pushBuildScopes();
    const bool result = initFloaterXML(root, getParent(), filename);
    setXMLFilename(filename);
    popBuildScopes();
    factory.popFileName();
    return result;
}

// Turns a parsed node into a finished floater: read parameters, merge a referenced file, export if
// asked, bound the numbers, lay out, apply, create children, then restore the saved place. Each
// step relies on the ones before it; postBuild, for one, can look up children because they have
// been created by then.
bool QDFloater::initFloaterXML(QDXMLNodePtr node, QDView* parent, const std::string& filename,
                               QDXMLNodePtr output_node)
{
    QDUICtrlFactory& factory = *QDUICtrlFactory::getInstance();
    QDXUIParser parser;
    Params params(getDefaultParams());
    parser.readXUI(node, params, filename);

    if (params.filename.isProvided() && !params.filename().empty())
    {
        if (output_node.notNull())
        {
            Params output_params;
            parser.readXUI(node, output_params, factory.getCurFileName());
            setupParamsForExport(output_params, parent);
            QDUICtrlFactory::copyName(node, output_node);
            parser.writeXUI(output_node, output_params, QDInitParam::default_parse_rules(), &getDefaultParams());
            // For a node that refers to another file, an export writes the node's own parameters
            // and stops here. The referenced file is not merged into the output and the floater is
            // not built.
            return true;
        }
        const std::string referenced_name = params.filename();
        factory.pushFileName(referenced_name);
        QDXMLNodePtr referenced;
        if (!QDUICtrlFactory::getLayeredXMLNode(referenced_name, referenced) || referenced.isNull())
        {
            QD_LOG_WARN() << "Couldn't parse panel from: " << referenced_name;
            factory.popFileName();
            return false;
        }
        Params referenced_params;
        parser.readXUI(referenced, referenced_params, factory.getCurFileName());
        // Values given in the referencing node take precedence; the referenced file fills in the
        // rest. Its children are created right after this, ahead of the children of the node
        // itself.
        params.fillFrom(referenced_params);
        setShape(params.rect());
        factory.createChildren(this, referenced, QDDefaultChildRegistry::instance());
        factory.popFileName();
    }

    if (output_node.notNull())
    {
        Params output_params(params);
        setupParamsForExport(output_params, parent);
        QDUICtrlFactory::copyName(node, output_node);
        parser.writeXUI(output_node, output_params, QDInitParam::default_parse_rules(), &getDefaultParams());
    }

    // A floater file is outside input: coordinates and sizes stay within
    // bounds that no arithmetic on them can overflow.
    for (auto* value : {&params.rect.left, &params.rect.top, &params.rect.right, &params.rect.bottom,
                        &params.rect.width, &params.rect.height})
    {
        if (value->isProvided() && ((*value)() < -MAX_COORDINATE || (*value)() > MAX_COORDINATE))
        {
            QD_LOG_WARN() << filename << ": rectangle value " << (*value)() << " is out of range; clamped";
            value->set(std::clamp((*value)(), -MAX_COORDINATE, MAX_COORDINATE));
        }
    }
    for (auto* value : {&params.min_width, &params.min_height})
    {
        if ((*value)() < 0 || (*value)() > MAX_COORDINATE)
        {
            QD_LOG_WARN() << filename << ": minimum size " << (*value)() << " is out of range; clamped";
            // Passing the old provided flag back keeps a clamped default from looking like a value
            // stated in the file.
            value->set(std::clamp((*value)(), 0, MAX_COORDINATE), value->isProvided());
        }
    }

    if (!params.rect.top.isProvided() && !params.rect.bottom.isProvided())
    {
        // With neither a top nor a bottom given, the layout step would have no vertical edge to
        // work from. Zero is used as the top, and the left edge is treated in the same way below.
        params.rect.top.set(0);
    }
    if (!params.rect.left.isProvided() && !params.rect.right.isProvided())
    {
        params.rect.left.set(0);
    }
    params.from_xui = true;

    if (parent && parent == gFloaterView)
    {
        // A floater directly inside the floater view is laid out against the snap rectangle and
        // not against the view's whole area; other parents offer their local rectangle.
        QDView::applyXUILayout(params, parent, gFloaterView->getSnapRect());
    }
    else
    {
        QDView::applyXUILayout(params, parent, parent ? parent->getLocalRect() : QDRectBase<int>());
    }

    initFromParams(params);
    // Repeated after the constructor's call because the images and allowed buttons may differ in
    // the file. buildButtons deletes the earlier set first.
    buildButtonsAndPark(params);

    QDMultiFloater* last_host = sHostp;
    if (std::string(node->getNameText()) == "multi_floater")
    {
        // While this is set, openFloater adds floaters that have no host yet to this multi
        // floater. The earlier host is put back after the children are made, so nested multi
        // floaters do not take each other's tabs.
        sHostp = dynamic_cast<QDMultiFloater*>(this);
    }
    factory.createChildren(this, node, QDDefaultChildRegistry::instance(), output_node);
    sHostp = last_host;

    if (mHeaderHeight > mLegacyHeaderHeight)
    {
        QDRectBase<int> rect = getRect();
        // Grows the floater upwards by the difference between the two header heights, leaving the
        // bottom where it is. A header of 25 against a legacy height of 18 adds 7 units. The top
        // is capped first so that the addition cannot overflow.
        rect.mTop = std::min(rect.mTop, MAX_COORDINATE) + (mHeaderHeight - mLegacyHeaderHeight);
        setRect(rect);
    }

    if (!postBuild())
    {
        // A failed postBuild is logged and construction carries on; the method still returns true.
        QD_LOG_ERROR() << "Failed to construct floater " << getName();
    }

    applyRectControl();
    if (gFloaterView)
    {
        gFloaterView->adjustToFitScreen(this, false, false);
    }
    // Children made from the file may cover the resize controls, so those are raised last in order
    // to get mouse events at the edges first.
    moveResizeHandlesToFront();

    if (isSettingName(mDocStateControl))
    {
        if (QDControlGroup* group = getControlGroup())
        {
            if (group->controlExists(mDocStateControl))
            {
                setDocked(group->getBOOL(mDocStateControl), true);
            }
        }
    }
    return true;
}

void QDFloater::setupParamsForExport(Params& p, QDView* parent)
{
    QDView::setupParamsForExport(p, parent);
    const QDRectBase<int> rect = p.rect();
    // The edges are marked as not provided and replaced by width and height, so the output
    // describes the size of the floater and not where it happened to be.
    p.rect.left.setProvided(false);
    p.rect.top.setProvided(false);
    p.rect.right.setProvided(false);
    p.rect.bottom.setProvided(false);
    p.rect.width.set(rect.getWidth());
    p.rect.height.set(rect.getHeight());
    if (!p.can_resize())
    {
        p.min_width.setProvided(false);
        p.min_height.setProvided(false);
    }
}

// Binds the floater to its saved settings. The names are built from mKey as it is at this moment,
// so the key has to be set first; openFloater changes mKey later without renaming them. Setting
// the same name again does nothing.
void QDFloater::setInstanceName(const std::string& name)
{
    if (name == mInstanceName)
    {
        return;
    }
    if (!mInstanceName.empty())
    {
        QD_LOG_ERROR() << "ASSERT (" << "mInstanceName.empty()" << ")";
    }
    mInstanceName = name;
    if (mInstanceName.empty())
    {
        return;
    }
    initRectControl();
    const std::string control_name = getControlName(mInstanceName, mKey);
    // A non-empty value here means saving was asked for, usually as the one-letter marker.
    // Floaters that did not ask keep an empty string and get no setting declared.
    if (!mVisibilityControl.empty())
    {
        mVisibilityControl = QDFloaterReg::declareVisibilityControl(control_name);
    }
    if (!mDocStateControl.empty())
    {
        mDocStateControl = QDFloaterReg::declareDockStateControl(control_name);
    }
}

bool QDFloater::KeyCompare::equate(const QDSD& a, const QDSD& b)
{
    return qdsd_equals(a, b, -1);
}

void QDFloater::setIsSingleInstance(bool single)
{
    mSingleInstance = single;
    if (!mReuseInstanceGiven)
    {
        mReuseInstance = single;
    }
}

// Title bar and buttons.

void QDFloater::addDragHandle()
{
    if (!mDragHandle)
    {
        QDDragHandle::Params p;
        p.name = mDragOnLeft ? "drag" : "Drag Handle";
        p.follows.flags = FOLLOWS_ALL;
        p.label = mTitle.getString();
        p.fillFrom(QDUICtrlFactory::getInstance()->getDefaultParams<QDDragHandle::Params>());
        if (mDragOnLeft)
        {
            mDragHandle = QDUICtrlFactory::createWidgetImpl<QDDragHandleLeft>(p);
        }
        else
        {
            mDragHandle = QDUICtrlFactory::createWidgetImpl<QDDragHandleTop>(p);
        }
        mDragHandle->postBuild();
        addChild(mDragHandle, 0);
    }
    // A second call makes no new handle and only repeats the layout and title.
    layoutDragHandle();
    applyTitle();
}

void QDFloater::layoutDragHandle()
{
    if (!mDragHandle)
    {
        return;
    }
    if (mDragOnLeft)
    {
        // Down the left side, below the column of buttons.
        const std::int32_t close_box = mCanClose ? qdFloaterSettingS32("UIFloaterCloseBoxSize", 0) : 0;
        // Leaves room above the strip for the close button. With height 200 and a box of 16 the
        // strip reaches up to 183. The result is held at zero for floaters shorter than the box.
        const std::int32_t top = std::max(0, getHeight() - 1 - close_box);
        mDragHandle->setShape(QDRectBase<int>(0, top, LEFT_DRAG_HANDLE_WIDTH, 0));
    }
    else
    {
        // A top handle spans the whole floater, which is why updateTitleButtons has to tell it
        // which part the buttons occupy.
        mDragHandle->setShape(getLocalRect());
    }
    updateTitleButtons();
}

void QDFloater::addResizeCtrls()
{
    // Bars are stored in the order left, top, right, bottom, while enableResizeCtrls and
    // setResizeLimits index the array with the QDResizeBar side constants. The two orders have to
    // agree.
    const std::int32_t sides[4] = {QDResizeBar::LEFT, QDResizeBar::TOP, QDResizeBar::RIGHT, QDResizeBar::BOTTOM};
    const char* names[4] = {"resizebar_left", "resizebar_top", "resizebar_right", "resizebar_bottom"};
    for (std::int32_t i = 0; i < 4; ++i)
    {
        QDResizeBar::Params p;
        p.name = names[i];
        p.resizing_view = this;
        p.side = sides[i];
        // The left and right bars change the width, so they are limited by the minimum width; the
        // top and bottom bars take the minimum height.
        p.min_size = (sides[i] == QDResizeBar::LEFT || sides[i] == QDResizeBar::RIGHT) ? mMinWidth : mMinHeight;
        p.fillFrom(QDUICtrlFactory::getInstance()->getDefaultParams<QDResizeBar::Params>());
        mResizeBar[i] = QDUICtrlFactory::createWidgetImpl<QDResizeBar>(p);
        mResizeBar[i]->postBuild();
        addChild(mResizeBar[i], 0);
    }

    const std::int32_t corners[4] = {QDResizeHandle::RIGHT_BOTTOM, QDResizeHandle::RIGHT_TOP,
                                     QDResizeHandle::LEFT_BOTTOM, QDResizeHandle::LEFT_TOP};
    for (std::int32_t i = 0; i < 4; ++i)
    {
        QDResizeHandle::Params p;
        p.mouse_opaque = false;
        p.min_width = mMinWidth;
        p.min_height = mMinHeight;
        p.corner = corners[i];
        p.fillFrom(QDUICtrlFactory::getInstance()->getDefaultParams<QDResizeHandle::Params>());
        mResizeHandle[i] = QDUICtrlFactory::createWidgetImpl<QDResizeHandle>(p);
        mResizeHandle[i]->postBuild();
        addChild(mResizeHandle[i], 0);
    }
    layoutResizeCtrls();
}

void QDFloater::layoutResizeCtrls()
{
    const std::int32_t w = getWidth();
    const std::int32_t h = getHeight();
    const std::int32_t t = RESIZE_BAR_THICKNESS;
    const std::int32_t s = RESIZE_HANDLE_SIZE;
    // Rectangles are given as left, top, right, bottom with y growing upwards, in the same order
    // as the bars and corners in addResizeCtrls. For a floater of 300 by 200 the right bar covers
    // x 297 to 300 and the bottom right handle covers x 289 to 300 and y 0 to 11.
    const QDRectBase<int> bars[4] = {QDRectBase<int>(0, h, t, 0), QDRectBase<int>(0, h, w, h - t),
                                     QDRectBase<int>(w - t, h, w, 0), QDRectBase<int>(0, t, w, 0)};
    const QDRectBase<int> handles[4] = {QDRectBase<int>(w - s, s, w, 0), QDRectBase<int>(w - s, h, w, h - s),
                                        QDRectBase<int>(0, s, s, 0), QDRectBase<int>(0, h, s, h - s)};
    for (std::int32_t i = 0; i < 4; ++i)
    {
        if (mResizeBar[i])
        {
            mResizeBar[i]->setRect(bars[i]);
        }
        if (mResizeHandle[i])
        {
            mResizeHandle[i]->setRect(handles[i]);
        }
    }
}

void QDFloater::enableResizeCtrls(bool enable, bool width, bool height)
{
    auto apply = [](QDView* view, bool on)
    {
        if (view)
        {
            view->setVisible(on);
            view->setEnabled(on);
        }
    };
    apply(mResizeBar[QDResizeBar::LEFT], enable && width);
    apply(mResizeBar[QDResizeBar::RIGHT], enable && width);
    apply(mResizeBar[QDResizeBar::TOP], enable && height);
    apply(mResizeBar[QDResizeBar::BOTTOM], enable && height);
    for (QDResizeHandle* handle : mResizeHandle)
    {
        // A corner changes both dimensions, so it is offered only when width and height may both
        // change.
        apply(handle, enable && width && height);
    }
}

void QDFloater::moveResizeHandlesToFront()
{
    for (QDResizeBar* bar : mResizeBar)
    {
        if (bar)
        {
            sendChildToFront(bar);
        }
    }
    for (QDResizeHandle* handle : mResizeHandle)
    {
        if (handle)
        {
            sendChildToFront(handle);
        }
    }
}

QDUIImage* QDFloater::getButtonImage(const Params& p, EFloaterButton e)
{
    switch (e)
    {
    case BUTTON_RESTORE:
        return p.restore_image();
    case BUTTON_MINIMIZE:
        return p.minimize_image();
    case BUTTON_TEAR_OFF:
        return p.tear_off_image();
    case BUTTON_DOCK:
        return p.dock_image();
    case BUTTON_HELP:
        return p.help_image();
    default:
        return p.close_image();
    }
}

QDUIImage* QDFloater::getButtonPressedImage(const Params& p, EFloaterButton e)
{
    switch (e)
    {
    case BUTTON_RESTORE:
        return p.restore_pressed_image();
    case BUTTON_MINIMIZE:
        return p.minimize_pressed_image();
    case BUTTON_TEAR_OFF:
        return p.tear_off_pressed_image();
    case BUTTON_DOCK:
        return p.dock_pressed_image();
    case BUTTON_HELP:
        return p.help_pressed_image();
    default:
        return p.close_pressed_image();
    }
}

std::string QDFloater::getButtonTooltip(const Params&, EFloaterButton e, bool is_chrome)
{
    if (e == BUTTON_CLOSE && is_chrome)
    {
        // Translated on the first request for a chrome close button and kept for later ones,
        // independently of the table filled by initClass.
        static const std::string sChromeTip = QDTrans::getString("BUTTON_CLOSE_CHROME");
        return sChromeTip;
    }
    return e >= 0 && e < BUTTON_COUNT ? sButtonToolTips[e] : std::string();
}

// Switches on the buttons the flags allow, builds them and leaves the floater hidden until
// openFloater. A floater without a parent is put into the floater view; one that already has a
// parent stays there. A drag handle on the left side brings no minimise button.
void QDFloater::buildButtonsAndPark(const Params& p)
{
    if (mCanClose)
    {
        mButtonsEnabled[BUTTON_CLOSE] = true;
    }
    mButtonsEnabled[BUTTON_HELP] = false;
    if (!mDragOnLeft && mCanMinimize)
    {
        mButtonsEnabled[BUTTON_MINIMIZE] = true;
    }
    if (mCanDock)
    {
        mButtonsEnabled[BUTTON_DOCK] = true;
    }
    buildButtons(p);
    setVisible(false);
    if (!getParent() && gFloaterView)
    {
        gFloaterView->addChild(this, 0);
    }
}

// Creates one button per EFloaterButton value, including those not offered, so the other methods
// can switch them on without building anything. The places set here count every button;
// updateTitleButtons then packs the visible ones together.
void QDFloater::buildButtons(const Params& p)
{
    const std::int32_t box = qdFloaterSettingS32("UIFloaterCloseBoxSize", 0);
    const std::int32_t from_top = qdFloaterSettingS32("UICloseBoxFromTop", 0);
    const std::int32_t size = roundToInt(static_cast<float>(box) * mButtonScale);
    for (std::int32_t i = 0; i < BUTTON_COUNT; ++i)
    {
        if (mButtons[i])
        {
            // Old buttons are removed so that the method can run again with other images. This
            // happens at least once for floaters loaded from a file, since the constructor has
            // already built a set.
            removeChild(mButtons[i]);
            deleteView(mButtons[i]);
            mButtons[i] = nullptr;
        }

        const std::int32_t n = i + 1;
        QDRectBase<int> rect;
        if (mDragOnLeft)
        {
            const std::int32_t top = getHeight() - from_top - n * (box + 1);
            rect = QDRectBase<int>(1, top, 1 + size, top - size);
        }
        else
        {
            const std::int32_t left = getWidth() - 1 - n * (box + 1);
            rect = QDRectBase<int>(left, getHeight() - from_top, left + size, getHeight() - from_top - size);
        }
        const EFloaterButton e = static_cast<EFloaterButton>(i);
        QDButton::Params bp;
        bp.name = sButtonNames[i];
        bp.rect = rect;
        bp.image_unselected = getButtonImage(p, e);
        bp.image_selected = getButtonPressedImage(p, e);
        bp.image_hover_selected = getButtonPressedImage(p, e);
        bp.hover_glow_amount = 0.33f;
        bp.tab_stop = false;
        bp.follows.flags = FOLLOWS_TOP | FOLLOWS_RIGHT;
        bp.tool_tip = getButtonTooltip(p, e, getIsChrome());
        bp.scale_image = true;
        bp.chrome = true;
        const button_callback_t callback = sButtonCallbacks[i];
        bp.click_callback.function = [this, callback](QDUICtrl*, const QDSD&) { callback(this); };
        bp.fillFrom(QDUICtrlFactory::getInstance()->getDefaultParams<QDButton::Params>());
        QDButton* button = QDUICtrlFactory::createWidgetImpl<QDButton>(bp);
        button->postBuild();
        addChild(button, 0);
        mButtons[i] = button;
    }
    updateTitleButtons();
}

// Turns mButtonsEnabled into visible buttons without gaps. With width 300, a box of 16 and only
// close and dock offered, close starts at x 282 and dock at 265, because hidden buttons do not
// advance the count. Code that changes the flags, the size or the hosting has to call this
// afterwards.
void QDFloater::updateTitleButtons()
{
    const std::int32_t box = qdFloaterSettingS32("UIFloaterCloseBoxSize", 0);
    const std::int32_t from_top = qdFloaterSettingS32("UICloseBoxFromTop", 0);
    // The scale shrinks the button but not the spacing. At 0.9 a box of 16 gives a button of 14
    // units, while the step from one to the next stays 17.
    const std::int32_t size = roundToInt(static_cast<float>(box) * mButtonScale);
    const std::int32_t w = getWidth();
    const std::int32_t h = getHeight();
    std::int32_t shown = 0;
    QDRectBase<int> buttons_rect;
    for (std::int32_t i = 0; i < BUTTON_COUNT; ++i)
    {
        QDButton* button = mButtons[i];
        if (!button)
        {
            continue;
        }
        bool offered = mButtonsEnabled[i];
        // A scale other than 1 means setHost has put the floater into a host. The close button is
        // then offered even if mButtonsEnabled has it switched off.
        if (i == BUTTON_CLOSE && mButtonScale != 1.f)
        {
            offered = true;
        }
        if (i == BUTTON_HELP && (mMinimized || (mButtonsEnabled[BUTTON_TEAR_OFF] && !mTornOff)))
        {
            offered = false;
        }
        button->setEnabled(offered);
        if (!offered)
        {
            button->setVisible(false);
            continue;
        }
        ++shown;
        QDRectBase<int> rect;
        if (mDragOnLeft)
        {
            const std::int32_t top = h - from_top - shown * (box + 1);
            rect = QDRectBase<int>(1, top, 1 + size, top - size);
        }
        else
        {
            const std::int32_t left = w - 1 - shown * (box + 1);
            rect = QDRectBase<int>(left, h - from_top, left + size, h - from_top - size);
        }
        if (shown == 1)
        {
            buttons_rect = rect;
        }
        else if (!mDragOnLeft)
        {
            // The first button fixes the right end and later ones stretch the area to the left, so
            // the rectangle covers the whole row.
            buttons_rect.mLeft = rect.mLeft;
        }
        button->setRect(rect);
        button->setVisible(true);
        button->setTabStop(i == BUTTON_RESTORE);
    }
    if (mDragHandle)
    {
        QDRectBase<int> in_handle;
        // The drag handle has its own coordinates, so the button area is converted before it is
        // handed over.
        localRectToOtherView(buttons_rect, &in_handle, mDragHandle);
        mDragHandle->setButtonsRect(in_handle);
    }
}

void QDFloater::setCanTearOff(bool can_tear_off)
{
    mCanTearOff = can_tear_off;
    // Tearing off needs a host to tear off from. Allowing it on a free floater only records the
    // wish, and setHost shows the button once a host arrives.
    mButtonsEnabled[BUTTON_TEAR_OFF] = mCanTearOff && mHostHandle.notNull();
    updateTitleButtons();
}

void QDFloater::setCanMinimize(bool can_minimize)
{
    if (!can_minimize)
    {
        // Restored before minimising is forbidden; otherwise the floater would stay minimised with
        // its restore button switched off.
        setMinimized(false);
    }
    mCanMinimize = can_minimize;
    mButtonsEnabled[BUTTON_MINIMIZE] = mCanMinimize && !mMinimized;
    mButtonsEnabled[BUTTON_RESTORE] = mCanMinimize && mMinimized;
    updateTitleButtons();
}

void QDFloater::setCanClose(bool can_close)
{
    mCanClose = can_close;
    mButtonsEnabled[BUTTON_CLOSE] = can_close;
    updateTitleButtons();
}

void QDFloater::setCanDock(bool can_dock)
{
    if (can_dock != mCanDock)
    {
        mCanDock = can_dock;
        mButtonsEnabled[BUTTON_DOCK] = mCanDock && !mDocked;
    }
    updateTitleButtons();
}

void QDFloater::setCanResize(bool can_resize)
{
    mResizable = can_resize;
    enableResizeCtrls(mResizable, true, true);
}

void QDFloater::setCanDrag(bool can_drag)
{
    if (mDragHandle && mDragHandle->getEnabled() != can_drag)
    {
        mDragHandle->setEnabled(can_drag);
    }
}

void QDFloater::setTitle(const std::string& title)
{
    mTitle = title;
    applyTitle();
}

void QDFloater::setShortTitle(const std::string& title)
{
    mShortTitle = title;
    applyTitle();
}

std::string QDFloater::getTitle() const
{
    if (!mTitle.empty())
    {
        return mTitle.getString();
    }
    return mDragHandle ? mDragHandle->getTitle() : std::string();
}

std::string QDFloater::getShortTitle() const
{
    if (!mShortTitle.empty())
    {
        return mShortTitle.getString();
    }
    return mDragHandle ? mDragHandle->getTitle() : std::string();
}

void QDFloater::applyTitle()
{
    if (!mDragHandle)
    {
        return;
    }
    // A minimised floater prefers its short title and falls back to the full one if none is set.
    // The state decides the text, so setMinimized calls this after changing it.
    if (mMinimized && !mShortTitle.empty())
    {
        mDragHandle->setTitle(mShortTitle.getString());
    }
    else
    {
        mDragHandle->setTitle(mTitle.getString());
    }
    if (QDMultiFloater* host = getHost())
    {
        host->updateFloaterTitle(this);
    }
}

void QDFloater::onClickClose(QDFloater* self)
{
    if (self)
    {
        self->onClickCloseBtn(false);
    }
}

void QDFloater::onClickMinimize(QDFloater* self)
{
    if (self)
    {
        self->setMinimized(!self->mMinimized);
    }
}

void QDFloater::onClickDock(QDFloater* self)
{
    if (self && self->mCanDock)
    {
        self->setDocked(!self->mDocked, true);
    }
}

void QDFloater::onClickHelp(QDFloater* self)
{
    if (self)
    {
        qdShowHelpTopic(self);
    }
}

// Chrome floaters do not take keyboard focus. Focus is given up here before the flag is set, and
// setFocus refuses to take it again once the flag is on.
void QDFloater::setIsChrome(bool is_chrome)
{
    if (is_chrome)
    {
        setFocus(false);
        setFocusRoot(false);
        if (mButtons[BUTTON_CLOSE])
        {
            mButtons[BUTTON_CLOSE]->setToolTip(getButtonTooltip(getDefaultParams(), BUTTON_CLOSE, true));
        }
    }
    QDUICtrl::setIsChrome(is_chrome);
}

// Drawing.

void QDFloater::updateActiveFloaterTransparency()
{
    if (QDUI::instanceExists())
    {
        if (QDControlGroup* config = QDUI::getInstance()->getSettingsGroup("config"))
        {
            if (config->controlExists("ActiveFloaterTransparency"))
            {
                QDUICtrl::sActiveControlTransparency = config->get<float>("ActiveFloaterTransparency");
            }
        }
    }
}

void QDFloater::updateInactiveFloaterTransparency()
{
    if (QDUI::instanceExists())
    {
        if (QDControlGroup* config = QDUI::getInstance()->getSettingsGroup("config"))
        {
            if (config->controlExists("InactiveFloaterTransparency"))
            {
                QDUICtrl::sInactiveControlTransparency = config->get<float>("InactiveFloaterTransparency");
            }
        }
    }
}

void QDFloater::updateTransparency(QDUICtrl::ETypeTransparency type)
{
    updateTransparency(this, type);
}

// Walks the view and its children and sets the type on those that are controls. The isCtrl test is
// what makes the static_cast valid.
void QDFloater::updateTransparency(QDView* view, QDUICtrl::ETypeTransparency type)
{
    if (!view)
    {
        return;
    }
    if (view->isCtrl())
    {
        static_cast<QDUICtrl*>(view)->setTransparencyType(type);
    }
    // The child list is copied, so a change to it during the walk does not invalidate the loop.
    const QDView::child_list_t children = *view->getChildList();
    for (QDView* child : children)
    {
        updateTransparency(child, type);
    }
}

void QDFloater::drawShadow(QDPanel* panel)
{
    static const QDUIColor sShadowColor = QDUIColorTable::getInstance()->getColor("ColorDropShadow", QDColor4::magenta);
    QDColor4 color = sShadowColor.get();
    float width = static_cast<float>(qdFloaterSettingS32("DropShadowFloater", 0));
    if (!panel->getBackgroundOpaque())
    {
        // A see-through background gets a fainter shadow: a configured width of 5 becomes 1 and
        // the opacity is halved, before the floater's own transparency is applied as well.
        width *= 0.2f;
        color.mV[3] *= 0.5f;
    }
    color.mV[3] *= getCurrentTransparency();
    gGL.getTexUnit(0)->unbind(QDTexUnit::TT_TEXTURE);
    gl_drop_shadow(1, panel->getHeight() - 1, panel->getWidth() - 1, 1, color, roundToInt(width));
}

// Paints from back to front: shadow, background, title highlight, then children. The highlight
// appears for a focused, non-chrome floater that has a title and no background image.
void QDFloater::draw()
{
    const float alpha = getCurrentTransparency();
    if (getBackgroundVisible())
    {
        drawShadow(this);
        if (QDUIImage* image = getBackgroundImage())
        {
            QDColor4 overlay = getBackgroundImageOverlay().get();
            overlay.mV[3] *= alpha;
            gl_draw_scaled_image_with_border(0, 0, getWidth(), getHeight(), image->getImage(), overlay, false,
                                             image->getClipRegion(), image->getScaleRegion(),
                                             image->getScaleStyle() == QDUIImage::SCALE_INNER);
        }
        else
        {
            QDColor4 color = getBackgroundColor().get();
            color.mV[3] *= alpha;
            gGL.getTexUnit(0)->unbind(QDTexUnit::TT_TEXTURE);
            gl_rect_2d(1, getHeight() - 1, getWidth() - 1, 1, color, true);
        }
        if (!getBackgroundImage() && hasFocus() && !getIsChrome() && mDragHandle && !mDragHandle->getTitle().empty())
        {
            static const QDUIColor sTitleFocus =
                QDUIColorTable::getInstance()->getColor("TitleBarFocusColor", QDColor4::magenta);
            QDColor4 title_color = sTitleFocus.get();
            title_color.mV[3] *= alpha;
            const std::int32_t line = QDFontGL::getFontSansSerif() ? QDFontGL::getFontSansSerif()->getLineHeight() : 0;
            gl_rect_2d_offset_local(0, getHeight(), getWidth(), getHeight() - line - 1, title_color, 0, true);
        }
    }

    if (mMinimized)
    {
        // Only the buttons and the title strip of a minimised floater show.
        for (QDButton* button : mButtons)
        {
            if (button)
            {
                drawChild(button);
            }
        }
        if (mDragHandle)
        {
            drawChild(mDragHandle, 0, 0, true);
        }
    }
    else
    {
        QDView::draw();
    }

    // With both the current and the previous host gone there is nothing to tear off from or return
    // to, so the button is withdrawn. It is checked on each draw because the handles can die
    // without the floater being told.
    if (mCanTearOff && mHostHandle.isDead() && mLastHostHandle.isDead())
    {
        mCanTearOff = false;
        mButtonsEnabled[BUTTON_TEAR_OFF] = false;
        updateTitleButtons();
    }
}

// Draws four shaded quads from the edges of the owner view to the edges of this floater, in the
// floater's own coordinates. The opacity belongs to the caller, who passes the same variable on
// each frame so that the fade can progress.
void QDFloater::drawConeToOwner(float& context_cone_opacity, float max_context_cone_opacity, QDView* owner_view,
                                float context_fade_time, float context_cone_in_alpha, float context_cone_out_alpha)
{
    if (owner_view && owner_view->isInVisibleChain() && hasFocus() && context_cone_opacity > 0.001f &&
        gFocusMgr.childHasKeyboardFocus(this))
    {
        QDRectBase<int> o;
        owner_view->localRectToOtherView(owner_view->getLocalRect(), &o, this);
        const QDRectBase<int> f = getLocalRect();
        const float in_a = context_cone_opacity * context_cone_in_alpha;
        const float out_a = context_cone_opacity * context_cone_out_alpha;
        gGL.getTexUnit(0)->unbind(QDTexUnit::TT_TEXTURE);
        gGL.begin(QDRender::QUADS);
        auto vertex = [](std::int32_t x, std::int32_t y)
        { gGL.vertex2i(x, y); };
        gGL.color4f(0.f, 0.f, 0.f, in_a);
        vertex(o.mLeft, o.mTop);
        vertex(o.mRight, o.mTop);
        gGL.color4f(0.f, 0.f, 0.f, out_a);
        vertex(f.mRight, f.mTop);
        vertex(f.mLeft, f.mTop);

        vertex(f.mLeft, f.mTop);
        vertex(f.mLeft, f.mBottom);
        gGL.color4f(0.f, 0.f, 0.f, in_a);
        vertex(o.mLeft, o.mBottom);
        vertex(o.mLeft, o.mTop);

        gGL.color4f(0.f, 0.f, 0.f, out_a);
        vertex(f.mRight, f.mBottom);
        vertex(f.mRight, f.mTop);
        gGL.color4f(0.f, 0.f, 0.f, in_a);
        vertex(o.mRight, o.mTop);
        vertex(o.mRight, o.mBottom);

        gGL.color4f(0.f, 0.f, 0.f, out_a);
        vertex(f.mLeft, f.mBottom);
        vertex(f.mRight, f.mBottom);
        gGL.color4f(0.f, 0.f, 0.f, in_a);
        vertex(o.mRight, o.mBottom);
        vertex(o.mLeft, o.mBottom);
        gGL.end();
    }
    const bool dragging = mDragHandle && gFocusMgr.getMouseCapture() == mDragHandle;
    const float target = dragging ? max_context_cone_opacity : 0.f;
    // Moves a fraction of the remaining way towards the target on each call, even when nothing was
    // drawn. With a target of 1 and an interpolant of 0.5 the opacity goes 0, 0.5, 0.75. When the
    // handle is not being dragged the target is 0 and the cone fades out.
    context_cone_opacity +=
        (target - context_cone_opacity) * QDSmoothInterpolation::getInterpolant(context_fade_time);
}

// Opening, closing, minimising, docking and hosting.

void QDFloater::openFloater(const QDSD& key)
{
    QD_LOG_INFO() << "Opening floater " << getName() << " full path: " << getPathname();
    if (QDViewerEventRecorder::getInstance())
    {
        QDViewerEventRecorder::getInstance()->logVisibilityChange(getPathname(), getName(), true, "floater");
    }
    mKey = key;

    // Asked before anything is shown, because afterwards a newly opened floater could not be told
    // from one that was already visible. Hosted floaters stay quiet.
    if (getSoundFlags() != SOUND_SILENT && !getHost() && !sHostp && (!getVisible() || mMinimized))
    {
        playUISound("UISndWindowOpen");
    }

    if (sHostp && !getHost())
    {
        sHostp->addFloater(this, sHostp->getVisible(), QDTabContainer::END);
    }

    // A hosted floater is shown through its host and keeps no place of its own. Only a free
    // floater goes through dock state, saved position and cascading.
    if (QDMultiFloater* host = getHost())
    {
        host->setMinimized(false);
        host->setVisibleAndFrontmost(mAutoFocus, QDSD());
        host->showFloater(this, QDTabContainer::END);
    }
    else
    {
        // The floater to cascade from is the last one with the same instance name or, failing
        // that, the last cascading one. applyPositioning copes with finding neither.
        QDFloater* other = QDFloaterReg::getLastFloaterInGroup(mInstanceName);
        if (!other)
        {
            other = QDFloaterReg::getLastFloaterCascading();
        }
        bool docked = false;
        if (isSettingName(mDocStateControl))
        {
            if (QDControlGroup* group = getControlGroup())
            {
                if (group->controlExists(mDocStateControl))
                {
                    docked = group->getBOOL(mDocStateControl);
                    setDocked(docked, true);
                }
            }
        }
        // A docked floater gets no saved position. Both values are tested because setDocked
        // refuses when docking is not allowed; the floater then has to be placed like a free one.
        if (!docked || !mDocked)
        {
            if (!applyRectControl())
            {
                applyPositioning(other, true);
            }
        }
        setMinimized(false);
        setVisibleAndFrontmost(mAutoFocus, QDSD());
    }

    // Listeners and onOpen run after the floater has been placed and shown, listeners first.
    // closeFloater uses the opposite order and calls onClose before its signal.
    mOpenSignal(this, key);
    onOpen(key);
    dirtyRect();
}

void QDFloater::closeFloater(bool app_quitting)
{
    QD_LOG_INFO() << "Closing floater " << getName();
    if (QDViewerEventRecorder::getInstance())
    {
        QDViewerEventRecorder::getInstance()->logVisibilityChange(getPathname(), getName(), false, "floater");
    }
    if (app_quitting)
    {
        sQuitting = true;
    }
    // Done before asking canClose, so a floater that refuses to close has still been restored to
    // full size.
    setMinimized(false);
    if (!canClose())
    {
        return;
    }

    if (QDMultiFloater* host = getHost())
    {
        // Taken out of its host and put back under the floater view, so that a floater which is
        // only hidden further down still has a parent when it is opened again.
        host->removeFloater(this);
        if (gFloaterView)
        {
            gFloaterView->addChild(this, 0);
        }
    }

    if (getSoundFlags() != SOUND_SILENT && getVisible() && !getHost() && !app_quitting)
    {
        playUISound("UISndWindowClose");
    }

    gFocusMgr.clearLastFocusForGroup(this);

    if (hasFocus())
    {
        leavePopups(this);
        setFocus(false);
        releaseChildCapture(this);
        QDFloater* dependee = getDependee();
        if (dependee && !dependee->isDead())
        {
            // Focus goes back to the floater this one depends on. That has to happen before the
            // link is cut just below, since getDependee finds nothing afterwards.
            dependee->setFocus(true);
        }
    }

    if (QDFloater* dependee = getDependee())
    {
        dependee->removeDependentFloater(this);
    }

    while (!mDependents.empty())
    {
        const QDHandle<QDView> handle = *mDependents.begin();
        // The handle is erased before the dependent is closed, so the loop ends even if the
        // dependent refuses, and no iterator is held while closing changes the set.
        mDependents.erase(mDependents.begin());
        if (QDFloater* dependent = floaterOf(handle))
        {
            // With the link cleared, the dependent's own closeFloater does not hand focus back to
            // this closing floater or try to remove itself from the set being emptied.
            dependent->mDependeeHandle = QDHandle<QDView>();
            dependent->closeFloater(app_quitting);
        }
    }
    cleanupHandles();

    dirtyRect();
    onClose(app_quitting);
    mCloseSignal(this, QDSD(app_quitting));

    if (mSingleInstance && getHost())
    {
        getHost()->setVisible(false);
        return;
    }
    setVisible(false);
    // A reusable floater stays registered and hidden for the next opening; others are destroyed.
    // Code after a call to closeFloater should not count on the floater still being alive.
    if (!mReuseInstance)
    {
        destroy();
    }
}

void QDFloater::closeHostedFloater()
{
    if (QDMultiFloater* host = getHost())
    {
        host->closeFloater(false);
    }
    else
    {
        closeFloater(false);
    }
}

void QDFloater::onClickCloseBtn(bool)
{
    closeFloater(false);
}

void QDFloater::destroy()
{
    // Unregistered before die(), so a lookup by name and key no longer returns a floater that is
    // on its way out.
    QDFloaterReg::removeInstance(mInstanceName, mKey);
    die();
}

void QDFloater::closeFrontmostFloater()
{
    if (!gFloaterView)
    {
        return;
    }
    // Works on a copy because closing a floater changes the child list. Children are taken from
    // the front, and floaters that are hidden or may not be closed are skipped until one
    // qualifies.
    const child_list_t children = *gFloaterView->getChildList();
    for (QDView* child : children)
    {
        QDFloater* floater = dynamic_cast<QDFloater*>(child);
        if (floater && floater->isInVisibleChain() && floater->mCanClose)
        {
            floater->closeFloater(false);
            break;
        }
    }
    if (!gFocusMgr.getKeyboardFocus())
    {
        for (QDView* child : *gFloaterView->getChildList())
        {
            if (child->getVisible() && !child->isDead())
            {
                if (QDFloater* floater = dynamic_cast<QDFloater*>(child))
                {
                    floater->setFocus(true);
                }
                // Stops at the first visible child even if it is not a floater. The break also
                // ends the walk over the live list right after setFocus, which may reorder it by
                // bringing the floater to the front.
                break;
            }
        }
    }
}

// Hiding also gives up popups and mouse capture, so an invisible floater does not keep receiving
// input. Dependents take the same visibility, and the saved setting is updated last, once the new
// state is in place.
void QDFloater::setVisible(bool visible)
{
    QDPanel::setVisible(visible);
    if (!visible)
    {
        leavePopups(this);
        releaseChildCapture(this);
    }
    else
    {
        mFirstLook = false;
    }
    for (const QDHandle<QDView>& handle : mDependents)
    {
        if (QDFloater* dependent = floaterOf(handle))
        {
            dependent->setVisible(visible);
        }
    }
    storeVisibilityControl();
}

void QDFloater::onVisibilityChange(bool new_visibility)
{
    if (new_visibility)
    {
        if (QDMultiFloater* host = getHost())
        {
            host->setFloaterFlashing(this, false);
        }
    }
    QDPanel::onVisibilityChange(new_visibility);
}

bool QDFloater::isShown() const
{
    return !mMinimized && isInVisibleChain();
}

void QDFloater::setVisibleAndFrontmost(bool take_focus, const QDSD&)
{
    if (QDUIUsage::instanceExists())
    {
        QDUIUsage::getInstance()->logFloater(mInstanceName);
    }
    if (QDMultiFloater* host = getHost())
    {
        // For a hosted floater the host is what becomes visible; setFrontmost then selects this
        // floater inside it.
        host->setVisible(true);
        host->setFrontmost(take_focus, true);
    }
    else
    {
        setVisible(true);
        setFrontmost(take_focus, true);
    }
}

boost::signals2::connection QDFloater::setMinimizeCallback(const commit_callback_t& cb)
{
    return qdConnectLazily(mMinimizeSignal, cb);
}

// Swaps between the expanded window and a small title strip. Both directions move the floater
// first and fix its size through the reshape at the end. A call that does not change the state
// returns before listeners are told.
void QDFloater::setMinimized(bool minimize)
{
    if (minimize == mMinimized)
    {
        return;
    }
    // Listeners run before anything changes, so they still see the old state and geometry; the
    // value passed, 1 or 0, is the state to come.
    if (mMinimizeSignal)
    {
        (*mMinimizeSignal)(this, QDSD(static_cast<std::int32_t>(minimize)));
    }

    QDRectBase<int> new_size;
    if (minimize)
    {
        mMinimized = true;
        // Saved before the move, as restoring takes both place and size from it. A floater of 300
        // by 200 at 100, 50 returns to that place and size wherever its strip was dragged.
        mExpandedRect = getRect();

        std::int32_t left = 0;
        std::int32_t bottom = 0;
        // A strip the user has dragged goes back to where it was left at the last restore.
        // Otherwise the floater view picks a place.
        if (mHasBeenDraggedWhileMinimized)
        {
            left = mPreviousMinimizedLeft;
            bottom = mPreviousMinimizedBottom;
        }
        else if (gFloaterView)
        {
            gFloaterView->getMinimizePosition(&left, &bottom);
        }
        QDRectBase<int> rect = getRect();
        rect = qdMovedRect(rect, left - rect.mLeft, bottom - rect.mBottom);
        QDView::setRect(rect);

        if (mButtonsEnabled[BUTTON_MINIMIZE])
        {
            mButtonsEnabled[BUTTON_MINIMIZE] = false;
            mButtonsEnabled[BUTTON_RESTORE] = true;
        }
        setBorderVisible(true);

        for (const QDHandle<QDView>& handle : mDependents)
        {
            if (QDFloater* dependent = floaterOf(handle))
            {
                if (dependent->mCanMinimize)
                {
                    dependent->setMinimized(true);
                }
                else if (!dependent->mMinimized)
                {
                    // Dependents that cannot be minimised are hidden instead. Restoring makes
                    // dependents visible again, whichever of the two happened to them.
                    dependent->setVisible(false);
                }
            }
        }

        leavePopups(this);
        setFocus(false);
        releaseChildCapture(this);

        for (std::int32_t i = 0; i < 4; ++i)
        {
            if (mResizeBar[i])
            {
                mResizeBar[i]->setEnabled(false);
            }
            if (mResizeHandle[i])
            {
                mResizeHandle[i]->setEnabled(false);
            }
        }
        new_size = QDRectBase<int>(0, getDefaultParams().header_height(),
                                   qdFloaterSettingS32("UIMinimizedWidth", 0), 0);
    }
    else
    {
        if (mHasBeenDraggedWhileMinimized)
        {
            // The strip's place has to be read now, since the next step moves the floater back to
            // its expanded position.
            mPreviousMinimizedLeft = getRect().mLeft;
            mPreviousMinimizedBottom = getRect().mBottom;
        }
        QDRectBase<int> rect = getRect();
        rect = qdMovedRect(rect, mExpandedRect.mLeft - rect.mLeft, mExpandedRect.mBottom - rect.mBottom);
        QDView::setRect(rect);

        if (mButtonsEnabled[BUTTON_RESTORE])
        {
            mButtonsEnabled[BUTTON_MINIMIZE] = true;
            mButtonsEnabled[BUTTON_RESTORE] = false;
        }
        for (const QDHandle<QDView>& handle : mDependents)
        {
            if (QDFloater* dependent = floaterOf(handle))
            {
                dependent->setMinimized(false);
                dependent->setVisible(true);
            }
        }
        enableResizeCtrls(mResizable, true, true);
        // Cleared before the floater is raised and reshaped, because handleReshape treats geometry
        // changes of a minimised floater as dragging the strip and does not save them.
        mMinimized = false;
        setFrontmost(true, true);
        new_size = QDRectBase<int>(0, mExpandedRect.getHeight(), mExpandedRect.getWidth(), 0);
    }

    reshape(new_size.getWidth(), new_size.getHeight(), true);
    playUISound("UISndWindowClose");
    updateTitleButtons();
    applyTitle();
}

// Does nothing when docking is not allowed, so callers cannot assume that the request took effect
// and should check mDocked, as openFloater does. Docking also restores a minimised floater.
void QDFloater::setDocked(bool docked, bool)
{
    if (docked == mDocked || !mCanDock)
    {
        return;
    }
    mDocked = docked;
    mButtonsEnabled[BUTTON_DOCK] = !mDocked;
    if (mDocked)
    {
        setMinimized(false);
        mPositioning = QDFloaterEnums::POSITIONING_RELATIVE;
    }
    updateTitleButtons();
    storeDockStateControl();
}

// Works in both directions. A hosted floater is taken out and opened on its own; a free one with a
// previous host is put back into it. With neither, only the button state and positioning are
// refreshed.
void QDFloater::onClickTearOff(QDFloater* self)
{
    if (!self)
    {
        return;
    }
    bool torn_off = false;
    if (QDMultiFloater* host = self->getHost())
    {
        host->removeFloater(self);
        if (gFloaterView)
        {
            gFloaterView->addChild(self, 0);
        }
        self->openFloater(self->mKey);
        if (!self->mSaveRect || self->mRectControl.empty() || !self->applyRectControl())
        {
            const QDRectBase<int> host_rect = host->getRect();
            // Without a saved place the floater is set just inside the host's upper left corner.
            // For a host at left 100 and top 600 with a header of 25, it lands at left 105 and top
            // 570.
            const std::int32_t top = host_rect.mTop - self->mHeaderHeight - 5;
            const std::int32_t left = host_rect.mLeft + 5;
            self->setRect(QDRectBase<int>(left, top, left + self->getWidth(), top - self->getHeight()));
        }
        if (gFloaterView)
        {
            gFloaterView->adjustToFitScreen(self, false, false);
        }
        self->setFocus(true);
        torn_off = true;
    }
    else if (QDMultiFloater* last_host = self->getLastHost())
    {
        if (self->mSaveRect)
        {
            // The place is saved while the floater is still free, so the next tear-off can return
            // it there.
            self->storeRectControl();
        }
        self->setMinimized(false);
        last_host->showFloater(self, QDTabContainer::END);
        last_host->openFloater(last_host->getKey());
    }
    self->setTornOff(torn_off);
    self->updateTitleButtons();
    self->mPositioning = QDFloaterEnums::POSITIONING_RELATIVE;
}

QDMultiFloater* QDFloater::getHost() const
{
    return dynamic_cast<QDMultiFloater*>(mHostHandle.get());
}

QDMultiFloater* QDFloater::getLastHost() const
{
    return dynamic_cast<QDMultiFloater*>(mLastHostHandle.get());
}

void QDFloater::setHost(QDMultiFloater* host)
{
    // The 0.9 scale applies while the floater is hosted and doubles as the sign of hosting in
    // updateTitleButtons. Moving straight from one host to another leaves it as it is.
    if (host && mHostHandle.isDead())
    {
        mButtonScale = 0.9f;
        if (mCanTearOff)
        {
            mButtonsEnabled[BUTTON_TEAR_OFF] = true;
        }
    }
    else if (!host && mHostHandle.notNull())
    {
        mButtonScale = 1.f;
    }
    if (host)
    {
        mHostHandle = host->getHandle();
        // Kept when the host is cleared, so that onClickTearOff can put the floater back where it
        // came from.
        mLastHostHandle = host->getHandle();
    }
    else
    {
        mHostHandle = QDHandle<QDView>();
    }
    updateTitleButtons();
}

// Links both sides, the set here and the dependee handle in the other floater. With reposition the
// dependent is placed beside this one and snapped to it, which is what makes handleReshape carry
// it along later.
void QDFloater::addDependentFloater(QDFloater* dependent, bool reposition)
{
    if (!dependent)
    {
        return;
    }
    mDependents.insert(dependent->getHandle());
    dependent->mDependeeHandle = getHandle();
    if (reposition && gFloaterView)
    {
        dependent->setRect(gFloaterView->findNeighboringPosition(this, dependent));
        dependent->mSnappedTo = getHandle();
    }
    if (gFloaterView)
    {
        gFloaterView->adjustToFitScreen(dependent, false, true);
        if (dependent->isFrontmost())
        {
            gFloaterView->bringToFront(dependent, true, true);
        }
    }
}

void QDFloater::addDependentFloater(const QDHandle<QDView>& dependent, bool reposition)
{
    addDependentFloater(floaterOf(dependent), reposition);
}

void QDFloater::removeDependentFloater(QDFloater* dependent)
{
    if (!dependent)
    {
        return;
    }
    mDependents.erase(dependent->getHandle());
    dependent->mDependeeHandle = QDHandle<QDView>();
}

void QDFloater::cleanupHandles()
{
    for (auto it = mDependents.begin(); it != mDependents.end();)
    {
        // erase returns the following element, so the walk stays valid while dead handles are
        // removed.
        it = it->isDead() ? mDependents.erase(it) : std::next(it);
    }
}

QDFloater* QDFloater::getDependee() const
{
    return floaterOf(mDependeeHandle);
}

// Taking focus also raises a free floater, returns focus to the child that had it last and
// switches the transparency of the whole tree. Chrome floaters may only give focus up.
void QDFloater::setFocus(bool focus)
{
    if (focus && getIsChrome())
    {
        return;
    }
    // Both values are read before the base class moves the focus. Afterwards the focus manager
    // would describe the new state, and the previously focused child could not be told.
    QDView* last_focus = gFocusMgr.getLastFocusForGroup(this);
    const bool had_focus = gFocusMgr.childHasKeyboardFocus(this);
    QDPanel::setFocus(focus);
    if (focus)
    {
        if (getParent() == gFloaterView && gFloaterView && !getHost() && !gFloaterView->getCycleMode() &&
            !isFrontmost())
        {
            setFrontmost(true, true);
        }
        // The old child gets focus back only if focus came from outside the floater and the child
        // is still enabled and visible.
        if (last_focus && !had_focus && last_focus->isInEnabledChain() && last_focus->isInVisibleChain())
        {
            if (QDUICtrl* ctrl = dynamic_cast<QDUICtrl*>(last_focus))
            {
                ctrl->setFocus(true);
            }
        }
    }
    updateTransparency(focus ? QDUICtrl::TRANSPARENCY_ACTIVE : QDUICtrl::TRANSPARENCY_INACTIVE);
}

void QDFloater::setFrontmost(bool take_focus, bool restore)
{
    if (QDMultiFloater* host = getHost())
    {
        // A hosted floater is shown as a tab of its host, and the stacking and transparency steps
        // below are left out.
        host->showFloater(this, QDTabContainer::END);
        return;
    }
    if (gFloaterView && getParent() == gFloaterView)
    {
        gFloaterView->bringToFront(this, take_focus, restore);
    }
    updateTransparency(hasFocus() || getIsChrome() ? QDUICtrl::TRANSPARENCY_ACTIVE
                                                   : QDUICtrl::TRANSPARENCY_INACTIVE);
}

// The floater view keeps its front child first, so the first visible, living child decides. A
// hosted floater gets false, since the host and not the floater is the child of the view.
bool QDFloater::isFrontmost()
{
    QDView* view = getParent();
    QDFloaterView* floater_view = nullptr;
    while (view && !(floater_view = dynamic_cast<QDFloaterView*>(view)))
    {
        view = view->getParent();
    }
    if (!floater_view || !getVisible())
    {
        return false;
    }
    for (QDView* child : *floater_view->getChildList())
    {
        if (child->getVisible() && !child->isDead())
        {
            return child == this;
        }
    }
    return false;
}

void QDFloater::bringToFront(std::int32_t x, std::int32_t y)
{
    if (!getVisible() || !pointInView(x, y))
    {
        return;
    }
    if (QDMultiFloater* host = getHost())
    {
        host->showFloater(this, QDTabContainer::END);
    }
    else if (gFloaterView && getParent() == gFloaterView)
    {
        gFloaterView->bringToFront(this, true, true);
    }
}

bool QDFloater::handleMouseDown(std::int32_t x, std::int32_t y, MASK mask)
{
    if (mMinimized)
    {
        // The children of a minimised floater are not drawn, so the click is offered straight to
        // the buttons that can show on the strip and then to the drag handle. Coordinates are
        // converted for each button.
        for (std::int32_t i : {BUTTON_CLOSE, BUTTON_RESTORE, BUTTON_TEAR_OFF, BUTTON_DOCK})
        {
            QDButton* button = mButtons[i];
            if (!button || !mButtonsEnabled[i])
            {
                continue;
            }
            std::int32_t bx = 0;
            std::int32_t by = 0;
            localPointToOtherView(x, y, &bx, &by, button);
            if (button->pointInView(bx, by) && button->handleMouseDown(bx, by, mask))
            {
                return true;
            }
        }
        setFrontmost(true, false);
        return mDragHandle ? mDragHandle->handleMouseDown(x, y, mask) : false;
    }
    bringToFront(x, y);
    const bool handled = QDUICtrl::handleMouseDown(x, y, mask);
    if (handled && QDViewerEventRecorder::getInstance())
    {
        QDViewerEventRecorder::getInstance()->updateMouseEventInfo(x, y, -55, -55, getPathname());
    }
    return handled;
}

bool QDFloater::handleMouseUp(std::int32_t x, std::int32_t y, MASK mask)
{
    QD_LOG_DEBUG() << "QDFloater::handleMouseUp calling QDPanel (really QDView)'s handleMouseUp (first "
                      "initialized xui to: "
                   << getPathname() << " )";
    const bool handled = QDUICtrl::handleMouseUp(x, y, mask);
    if (handled && QDViewerEventRecorder::getInstance())
    {
        QDViewerEventRecorder::getInstance()->updateMouseEventInfo(x, y, -55, -55, getPathname());
    }
    return handled;
}

bool QDFloater::handleRightMouseDown(std::int32_t x, std::int32_t y, MASK mask)
{
    bringToFront(x, y);
    if (mMinimized)
    {
        // The click is consumed, so the hidden contents of a minimised floater do not get it.
        return true;
    }
    return QDUICtrl::handleRightMouseDown(x, y, mask);
}

bool QDFloater::handleMiddleMouseDown(std::int32_t x, std::int32_t y, MASK mask)
{
    bringToFront(x, y);
    return QDView::handleMiddleMouseDown(x, y, mask);
}

bool QDFloater::handleDoubleClick(std::int32_t x, std::int32_t y, MASK mask)
{
    // Remembered because setMinimized clears the flag. A double click that restored the floater is
    // used up and not passed on to a child.
    const bool was_minimized = mMinimized;
    setMinimized(false);
    return was_minimized ? true : QDUICtrl::handleDoubleClick(x, y, mask);
}

bool QDFloater::handleScrollWheel(std::int32_t x, std::int32_t y, std::int32_t clicks)
{
    QDView::handleScrollWheel(x, y, clicks);
    // The wheel never reaches what lies behind a floater.
    return true;
}

// Geometry and saved position.

QDControlGroup* QDFloater::getControlGroup()
{
    return QDUI::instanceExists() ? QDUI::getInstance()->getSettingsGroup("account") : nullptr;
}

// A non-empty string key gives each instance its own settings: name "chat" with key "abc" yields
// "chat_abc". With another kind of key, such as the number 5, the name stays "chat" and the
// instances share one set.
std::string QDFloater::getControlName(const std::string& name, const QDSD& key)
{
    std::string control_name = name;
    if (key.isString() && !key.asString().empty())
    {
        control_name += "_" + key.asString();
    }
    return control_name;
}

void QDFloater::initRectControl()
{
    if (!mSaveRect)
    {
        return;
    }
    const std::string control_name = getControlName(mInstanceName, mKey);
    mRectControl = QDFloaterReg::declareRectControl(control_name);
    mPosXControl = QDFloaterReg::declarePosXControl(control_name);
    mPosYControl = QDFloaterReg::declarePosYControl(control_name);
}

// Writes only to settings that have already been declared. The relative coordinates are saved for
// relative positioning alone, so the place of a cascaded floater does not replace a position
// chosen earlier.
void QDFloater::storeRectControl()
{
    QDControlGroup* group = getControlGroup();
    if (!group)
    {
        return;
    }
    if (!mRectControl.empty() && group->controlExists(mRectControl))
    {
        group->setRect(mRectControl, getRect());
    }
    if (mPositioning == QDFloaterEnums::POSITIONING_RELATIVE)
    {
        if (!mPosXControl.empty() && group->controlExists(mPosXControl))
        {
            group->set<float>(mPosXControl, mPosition.mX);
        }
        if (!mPosYControl.empty() && group->controlExists(mPosYControl))
        {
            group->set<float>(mPosYControl, mPosition.mY);
        }
    }
}

void QDFloater::storeVisibilityControl()
{
    if (sQuitting || !isSettingName(mVisibilityControl))
    {
        return;
    }
    if (QDControlGroup* group = getControlGroup())
    {
        if (group->controlExists(mVisibilityControl))
        {
            group->setBOOL(mVisibilityControl, getVisible());
        }
    }
}

void QDFloater::storeDockStateControl()
{
    if (sQuitting || !isSettingName(mDocStateControl))
    {
        return;
    }
    if (QDControlGroup* group = getControlGroup())
    {
        if (group->controlExists(mDocStateControl))
        {
            group->setBOOL(mDocStateControl, mDocked);
        }
    }
}

namespace
{
// Gives the middle in window coordinates, the form the axis conversions expect. A view from x 100
// to 400 has its centre at 250.
QDCoordCommon centreOf(const QDView& view)
{
    const QDRectBase<int> screen = view.calcScreenRect();
    return QDCoordCommon((screen.mLeft + screen.mRight) / 2, (screen.mTop + screen.mBottom) / 2);
}

} // namespace

// Moves the floater by the distance between its present centre and the one mPosition describes;
// its size stays as it is.
void QDFloater::applyRelativePosition()
{
    const QDCoordCommon target = mPosition.convertToCommon();
    const QDCoordCommon centre = centreOf(*this);
    translate(target.mX - centre.mX, target.mY - centre.mY);
}

// Restores place and size from the settings and returns false if the caller should use
// applyPositioning instead. The rectangle comes first, then a saved relative position or the
// default one. The result is fitted to the screen and written back, so the settings hold what is
// actually shown.
bool QDFloater::applyRectControl()
{
    bool restored = false;
    bool loaded_rect = false;
    mPosition.convertFromCommon(centreOf(*this));

    QDFloater* last_in_group = QDFloaterReg::getLastFloaterInGroup(mInstanceName);
    if (last_in_group && last_in_group != this)
    {
        if (mRectForFirstInGroup)
        {
            // Later floaters of a group that keeps the rectangle for its first member lose the
            // setting name, so moving them does not overwrite the first one's place.
            mRectControl.clear();
        }
        mPositioning = QDFloaterEnums::POSITIONING_CASCADE_GROUP;
        return false;
    }

    QDControlGroup* group = getControlGroup();
    if (group && !mRectControl.empty() && group->controlExists(mRectControl))
    {
        QDRectBase<int> saved = group->getRect(mRectControl);
        // Saved geometry is outside input: a rectangle that is inverted,
        // absurdly far out or larger than the floater view is refused or
        // brought to a sane size here, and its place is held on screen by the
        // floater view afterwards.
        if (!withinCoordinateRange(saved))
        {
            QD_LOG_WARN() << "Saved rectangle of floater " << mInstanceName << " is out of range; ignored";
            saved = QDRectBase<int>();
        }
        if (saved.getWidth() > 0 && saved.getHeight() > 0)
        {
            if (gFloaterView)
            {
                const QDRectBase<int> snap = gFloaterView->getSnapRect();
                // The limit does not go below the minimum size. With a view 1000 wide, a saved
                // rectangle from 0 to 1500 is cut to end at 1000, while its lower left corner
                // stays.
                const std::int32_t max_w = std::max(snap.getWidth(), mMinWidth);
                const std::int32_t max_h = std::max(snap.getHeight(), mMinHeight);
                if (saved.getWidth() > max_w || saved.getHeight() > max_h)
                {
                    QD_LOG_WARN() << "Saved rectangle of floater " << mInstanceName << " is larger than the screen";
                    saved.mRight = saved.mLeft + std::min(saved.getWidth(), max_w);
                    saved.mTop = saved.mBottom + std::min(saved.getHeight(), max_h);
                }
            }
            QDRectBase<int> rect = getRect();
            rect = qdMovedRect(rect, saved.mLeft - rect.mLeft, saved.mBottom - rect.mBottom);
            setRect(rect);
            if (mResizable)
            {
                // A floater that cannot be resized takes over the saved place but keeps the size
                // it was built with.
                reshape(std::max(mMinWidth, saved.getWidth()), std::max(mMinHeight, saved.getHeight()), true);
            }
            mPositioning = QDFloaterEnums::POSITIONING_RELATIVE;
            mPosition.convertFromCommon(centreOf(*this));
            restored = true;
            loaded_rect = true;
        }
        else if (saved.getWidth() < 0 || saved.getHeight() < 0)
        {
            QD_LOG_WARN() << "Saved rectangle of floater " << mInstanceName << " is inverted; ignored";
        }
    }

    QDControlVariablePtr pos_x = group && !mPosXControl.empty() ? group->getControl(mPosXControl)
                                                                 : QDControlVariablePtr();
    QDControlVariablePtr pos_y = group && !mPosYControl.empty() ? group->getControl(mPosYControl)
                                                                 : QDControlVariablePtr();
    // Controls holding no more than one value are passed over. A usable position is applied after
    // the rectangle and so decides the place, while the size restored above remains.
    if (pos_x && pos_y && pos_x->getValueCount() > 1 && pos_y->getValueCount() > 1)
    {
        const float x = static_cast<float>(pos_x->getValue().asReal());
        const float y = static_cast<float>(pos_y->getValue().asReal());
        if (validPosition(x) && validPosition(y))
        {
            mPosition.mX = x;
            mPosition.mY = y;
            mPositioning = QDFloaterEnums::POSITIONING_RELATIVE;
            applyRelativePosition();
            restored = true;
        }
        else
        {
            QD_LOG_WARN() << "Saved position of floater " << mInstanceName << " is out of range; ignored";
        }
    }
    else if (mDefaultRelativeX != 0.f && mDefaultRelativeY != 0.f)
    {
        mPosition.mX = mDefaultRelativeX;
        mPosition.mY = mDefaultRelativeY;
        mPositioning = QDFloaterEnums::POSITIONING_RELATIVE;
        applyRelativePosition();
        restored = true;
    }

    // Whatever the settings said, the floater stays on screen.
    if (restored && gFloaterView && getParent() == gFloaterView)
    {
        gFloaterView->adjustToFitScreen(this, false, false);
    }
    if (loaded_rect)
    {
        storeRectControl();
    }
    if (restored)
    {
        storeRectControl();
        return true;
    }
    return false;
}

void QDFloater::applyControlsAndPosition(QDFloater* other)
{
    if (isSettingName(mDocStateControl))
    {
        if (QDControlGroup* group = getControlGroup())
        {
            if (group->controlExists(mDocStateControl))
            {
                const bool docked = group->getBOOL(mDocStateControl);
                setDocked(docked, true);
                if (docked)
                {
                    return;
                }
            }
        }
    }
    if (!applyRectControl())
    {
        applyPositioning(other, true);
    }
}

// Cascading takes effect only when the floater is being opened. At other times a cascading floater
// keeps its relative position, and one in a cascade group stays where it is, as does one with a
// specified position.
void QDFloater::applyPositioning(QDFloater* other, bool on_open)
{
    bool cascade = false;
    switch (mPositioning)
    {
    case QDFloaterEnums::POSITIONING_RELATIVE:
        applyRelativePosition();
        break;
    case QDFloaterEnums::POSITIONING_CASCADING:
        if (on_open)
        {
            cascade = true;
        }
        else
        {
            applyRelativePosition();
        }
        break;
    case QDFloaterEnums::POSITIONING_CASCADE_GROUP:
        cascade = on_open;
        break;
    case QDFloaterEnums::POSITIONING_CENTERED:
        center();
        break;
    default:
        break;
    }
    if (!cascade)
    {
        return;
    }
    if (other && other != this)
    {
        stackWith(*other);
    }
    else if (gFloaterView)
    {
        const QDRectBase<int> snap = gFloaterView->getSnapRect();
        // With no other floater to stack on, the cascade starts in the upper left corner of the
        // snap rectangle. For a snap area with left 0 and top 700, a floater of 300 by 200 covers
        // y 500 to 700.
        setShape(QDRectBase<int>(snap.mLeft, snap.mTop, snap.mLeft + getWidth(), snap.mTop - getHeight()));
    }
    setFollows(FOLLOWS_LEFT | FOLLOWS_TOP);
}

void QDFloater::center()
{
    if (getHost() || !gFloaterView)
    {
        return;
    }
    centerWithin(gFloaterView->getRect());
}

// Places this floater down and to the right of the other one's upper left corner. With the offset
// at 16, an other floater at left 100 and top 600 puts this one at left 116 and top 584. The
// other's size is not copied.
void QDFloater::stackWith(QDFloater& other)
{
    QDRectBase<int> rect = other.getHost() ? other.getHost()->getRect() : other.getRect();
    const std::int32_t offset = qdFloaterSettingS32("UIFloaterOffset", 16);
    rect = qdMovedRect(rect, offset, -offset);

    QDRectBase<int> saved;
    QDControlGroup* group = getControlGroup();
    if (group && !mRectControl.empty() && group->controlExists(mRectControl))
    {
        saved = group->getRect(mRectControl);
    }
    std::int32_t width = getWidth();
    std::int32_t height = getHeight();
    // Only the size is taken from the saved rectangle, because the place comes from the cascade.
    // It is held to the minimum size and ignored for floaters that cannot be resized.
    if (saved.getWidth() > 0 && saved.getHeight() > 0 && !mRectForFirstInGroup && mResizable)
    {
        width = std::max(mMinWidth, saved.getWidth());
        height = std::max(mMinHeight, saved.getHeight());
    }
    setShape(QDRectBase<int>(rect.mLeft, rect.mTop, rect.mLeft + width, rect.mTop - height));

    if (!other.getHost())
    {
        // The floater stacked on joins the cascade group too, so storeRectControl stops saving
        // relative coordinates for it until it is moved by the user or placed relatively again.
        other.mPositioning = QDFloaterEnums::POSITIONING_CASCADE_GROUP;
        other.setFollows(FOLLOWS_LEFT | FOLLOWS_TOP);
    }
}

void QDFloater::setResizeLimits(std::int32_t min_width, std::int32_t min_height)
{
    mMinWidth = min_width;
    mMinHeight = min_height;
    for (std::int32_t i = 0; i < 4; ++i)
    {
        if (mResizeBar[i])
        {
            const bool horizontal = i == QDResizeBar::LEFT || i == QDResizeBar::RIGHT;
            mResizeBar[i]->setResizeLimits(horizontal ? min_width : min_height, NO_MAX_SIZE);
        }
        if (mResizeHandle[i])
        {
            mResizeHandle[i]->setResizeLimits(min_width, min_height);
        }
    }
}

void QDFloater::reshape(std::int32_t width, std::int32_t height, bool called_from_parent)
{
    QDPanel::reshape(width, height, called_from_parent);
    // Chrome made while the floater had no size cannot follow its edges.
    layoutDragHandle();
    layoutResizeCtrls();
}

void QDFloater::setRect(const QDRectBase<int>& rect)
{
    QDPanel::setRect(rect);
    layoutDragHandle();
    layoutResizeCtrls();
}

// Geometry changes reported here are saved and passed on to snapped dependents. The old rectangle
// is read before the base class replaces it, because the later steps need the difference.
void QDFloater::handleReshape(const QDRectBase<int>& new_rect, bool by_user)
{
    const QDRectBase<int> old_rect = getRect();
    QDPanel::handleReshape(new_rect, by_user);

    if (by_user && !getHost())
    {
        if (QDFloaterView* view = dynamic_cast<QDFloaterView*>(getParent()))
        {
            view->adjustToFitScreen(this, !mMinimized, false);
        }
    }

    if (mMinimized)
    {
        if (new_rect.mLeft != old_rect.mLeft || new_rect.mBottom != old_rect.mBottom)
        {
            mHasBeenDraggedWhileMinimized = true;
        }
        // Returns before saving, so the strip's small size and place do not end up in the settings
        // as the floater's real geometry.
        return;
    }

    if (by_user)
    {
        if (mDocked)
        {
            setDocked(false, false);
        }
        mPositioning = QDFloaterEnums::POSITIONING_RELATIVE;
        // Refreshed before storeRectControl, which saves mPosition. Moving by hand also ends
        // docking and cascading, so that the chosen place is the one remembered.
        mPosition.convertFromCommon(centreOf(*this));
    }
    storeRectControl();

    const QDRectBase<int> now = getRect();
    const std::int32_t old_w = old_rect.getWidth();
    const std::int32_t old_h = old_rect.getHeight();
    for (const QDHandle<QDView>& handle : mDependents)
    {
        QDFloater* dependent = floaterOf(handle);
        if (!dependent || dependent->getSnappedTo() != this)
        {
            continue;
        }
        const QDRectBase<int> d = dependent->getRect();
        std::int32_t dx = 0;
        std::int32_t dy = 0;
        // A dependent attached to the right side also moves by the change in width. If the floater
        // grows from 300 to 340 with its left edge at 0, a dependent at x 300 moves to 340. One on
        // the left gets only the movement of the left edge.
        if (d.mLeft - now.mLeft >= old_w || d.mRight == now.mLeft + old_w)
        {
            dx = now.getWidth() - old_w;
        }
        if (d.mBottom - now.mBottom >= old_h || d.mTop == now.mBottom + old_h)
        {
            dy = now.getHeight() - old_h;
        }
        dx += now.mLeft - old_rect.mLeft;
        dy += now.mBottom - old_rect.mBottom;
        QDRectBase<int> moved = d;
        moved = qdMovedRect(moved, dx, dy);
        dependent->setShape(moved, by_user);
    }
}

bool QDFloater::canSnapTo(const QDView* other_view) const
{
    if (!other_view)
    {
        QD_LOG_WARN() << "other_view is NULL";
        return false;
    }
    if (other_view != getParent())
    {
        if (const QDFloater* other = dynamic_cast<const QDFloater*>(other_view))
        {
            // A dependent already snapped to this floater is refused as a target; otherwise the
            // two would follow each other.
            if (other->getSnappedTo() == this && mDependents.count(other->getHandle()))
            {
                return false;
            }
        }
    }
    return QDPanel::canSnapTo(other_view);
}

// Null or the parent clears the snap target. Another view that is not a floater leaves the earlier
// target in place.
void QDFloater::setSnappedTo(const QDView* snap_view)
{
    if (!snap_view || snap_view == getParent())
    {
        mSnappedTo = QDHandle<QDView>();
        return;
    }
    if (const QDFloater* floater = dynamic_cast<const QDFloater*>(snap_view))
    {
        mSnappedTo = floater->getHandle();
    }
}

QDFloater* QDFloater::getSnappedTo() const
{
    return floaterOf(mSnappedTo);
}

