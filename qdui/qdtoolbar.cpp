/*
 * Runs a strip of command buttons: builds them from command ids, lays them out in rows, draws
 * them, and handles dragging, dropping and the right-click menu. mButtonCommands and mButtons are
 * parallel lists in display order, and mButtonMap finds a button by command id; whatever adds or
 * removes a button must keep the three in step. Changes set mNeedsLayout, and updateLayoutAsNeeded
 * does the work, at the latest in the next draw. initFromParams has to run first, since it creates
 * the panels that hold the buttons. Buttons carry the enabled and running signals that draw polls.
 */
#include "qdtoolbar.h"

#include <algorithm>
#include <set>

#include "qdcontextmenu.h"
#include "qdfloaterview.h"
#include "qdflashtimer.h"
#include "qdfocusmgr.h"
#include "qdfontgl.h"
#include "qdiconctrl.h"
#include "qdinventory.h"
#include "qdmenuholdergl.h"
#include "qdtrans.h"
#include "qduicolortable.h"
#include "qduictrlfactory.h"

namespace
{
// The left and bottom edges belong to the rectangle, the right and top edges do not. With left 0
// and right 10, x = 0 is inside and x = 10 is not, so two buttons that share an edge cannot both
// match one point.
bool inRect(const QDRectBase<int>& r, std::int32_t x, std::int32_t y)
{
    return r.mLeft <= x && x < r.mRight && r.mBottom <= y && y < r.mTop;
}

std::int32_t clampWidth(std::int32_t width, const QDUI::RangeS32& range)
{
    return width < range.mMinimum ? range.mMinimum : std::min(width, range.mMaximum);
}
} // namespace

QDView::EOrientation QDToolBarEnums::getOrientation(SideType side)
{
    return side == SIDE_LEFT || side == SIDE_RIGHT ? QDView::VERTICAL : QDView::HORIZONTAL;
}

void QDInitParam::TypeValues<QDToolBarEnums::ButtonType>::declareValues()
{
    // onSettingEnable and isSettingChecked compare against these same strings by hand, so renaming
    // or adding a mode has to be done in those two as well.
    declare("icons_with_text", QDToolBarEnums::BTNTYPE_ICONS_WITH_TEXT);
    declare("icons_only", QDToolBarEnums::BTNTYPE_ICONS_ONLY);
}

void QDInitParam::TypeValues<QDToolBarEnums::SideType>::declareValues()
{
    declare("bottom", QDToolBarEnums::SIDE_BOTTOM);
    declare("left", QDToolBarEnums::SIDE_LEFT);
    declare("right", QDToolBarEnums::SIDE_RIGHT);
    declare("top", QDToolBarEnums::SIDE_TOP);
}

QDToolBarButton::Params::Params() = default;

// The original images and colours are copied because setEnabled overwrites the ones the button
// draws with; without the copies a disabled button could not get its look back.
QDToolBarButton::QDToolBarButton(const Params& p)
    : QDButton(p), mWidthRange(p.button_width()), mDesiredHeight(p.desired_height()),
      mOriginalImageSelected(p.image_selected()), mOriginalImageUnselected(p.image_unselected()),
      mOriginalImagePressed(p.image_pressed()), mOriginalImagePressedSelected(p.image_pressed_selected()),
      mOriginalLabelColor(p.label_color()), mOriginalLabelColorSelected(p.label_color_selected()),
      mOriginalImageOverlayColor(p.image_overlay_color()),
      mOriginalImageOverlaySelectedColor(p.image_overlay_selected_color()), mDisabledImage(p.image_disabled()),
      mDisabledImageSelected(p.image_disabled_selected()), mDisabledLabelColor(p.label_color_disabled()),
      mDisabledLabelColorSelected(p.label_color_disabled_selected()),
      mDisabledImageOverlayColor(p.image_overlay_disabled_color())
{
}

QDToolBarButton::~QDToolBarButton() = default;

bool QDToolBarButton::handleMouseDown(std::int32_t x, std::int32_t y, MASK mask)
{
    mMouseDownX = x;
    mMouseDownY = y;
    return QDButton::handleMouseDown(x, y, mask);
}

// Turns a press followed by enough movement into a drag. The first hover beyond the threshold
// calls the start callback and sets mIsDragged; later ones go to the handle callback with the
// command's id. Without mouse capture, or with either callback unset, this is an ordinary button
// hover.
bool QDToolBarButton::handleHover(std::int32_t x, std::int32_t y, MASK mask)
{
    static QDUICachedControl<std::int32_t> drag_threshold("DragAndDropDistanceThreshold", 3);
    const std::int64_t threshold = drag_threshold;
    // Comparing squares avoids a root, and 64 bits give the products room that 32 would not. With
    // the threshold at 3, a move of (2, 2) gives 8, not more than 9, and starts no drag; (3, 1)
    // gives 10 and does.
    const std::int64_t dx = static_cast<std::int64_t>(x) - mMouseDownX;
    const std::int64_t dy = static_cast<std::int64_t>(y) - mMouseDownY;
    if (dx * dx + dy * dy > threshold * threshold && hasMouseCapture() && mStartDragItemCallback &&
        mHandleDragItemCallback)
    {
        if (mIsDragged)
        {
            return mHandleDragItemCallback(x, y, mId.uuid(), QDAssetType::AT_WIDGET);
        }
        mStartDragItemCallback(x, y, this);
        mIsDragged = true;
        return true;
    }
    return QDButton::handleHover(x, y, mask);
}

void QDToolBarButton::onMouseCaptureLost()
{
    mIsDragged = false;
}

std::string QDToolBarButton::getToolTip() const
{
    // The label is put in front when the button itself does not show it in full, that is when it
    // is cut short or empty. A command that is no longer known falls back on the button's own
    // unselected label.
    const std::string own = QDButton::getToolTip();
    if (!labelIsTruncated() && !getCurrentLabel().empty())
    {
        return own;
    }
    const QDCommand* command = QDCommandManager::getInstance()->getCommand(mId);
    const std::string label = command ? QDTrans::getString(command->labelRef()) : getLabelUnselected();
    return label + " -- " + own;
}

// Changes the look alone: images, label colours and overlay colours. The refusal to run a disabled
// command comes from askCommand. The pressed states reuse the plain disabled images, so a press
// shows no other picture.
void QDToolBarButton::setEnabled(bool enabled)
{
    if (enabled)
    {
        setImageSelected(mOriginalImageSelected);
        setImageUnselected(mOriginalImageUnselected);
        setImagePressed(mOriginalImagePressed);
        setImagePressedSelected(mOriginalImagePressedSelected);
        setLabelColors(mOriginalLabelColor, mOriginalLabelColorSelected);
        setImageOverlayColors(mOriginalImageOverlayColor, mOriginalImageOverlaySelectedColor);
    }
    else
    {
        setImageSelected(mDisabledImageSelected);
        setImageUnselected(mDisabledImage);
        setImagePressed(mDisabledImage);
        setImagePressedSelected(mDisabledImageSelected);
        setLabelColors(mDisabledLabelColor, mDisabledLabelColorSelected);
        setImageOverlayColors(mDisabledImageOverlayColor, mDisabledImageOverlayColor);
    }
}

// Whatever width the caller asks for is brought into the button's range here, while the height
// passes unchanged. updateLayoutAsNeeded applies the same clamp in its own arithmetic, so that its
// positions agree with the real sizes.
void QDToolBarButton::reshape(std::int32_t width, std::int32_t height, bool called_from_parent)
{
    QDButton::reshape(clampWidth(width, mWidthRange), height, called_from_parent);
}

// The toolbar is not the direct parent: button panel, center panel and stack lie between, hence
// the climb. Null while the button hangs under no toolbar, so callers test the result.
QDToolBar* QDToolBarButton::getParentToolBar() const
{
    for (QDView* parent = getParent(); parent; parent = parent->getParent())
    {
        if (auto* toolbar = dynamic_cast<QDToolBar*>(parent))
        {
            return toolbar;
        }
    }
    return nullptr;
}

void QDToolBarButton::onMouseEnter(std::int32_t x, std::int32_t y, MASK mask)
{
    QDUICtrl::onMouseEnter(x, y, mask);
    // While another control holds the mouse, as in a drag passing over, the button does not light
    // up. The toolbar's enter signal fires either way.
    QDMouseHandler* captor = gFocusMgr.getMouseCapture();
    if (!captor || captor == this)
    {
        setHighlight(true);
    }
    if (QDToolBar* toolbar = getParentToolBar())
    {
        toolbar->fire(toolbar->mButtonEnterSignal, this);
    }
}

void QDToolBarButton::onMouseLeave(std::int32_t x, std::int32_t y, MASK mask)
{
    QDButton::onMouseLeave(x, y, mask);
    if (QDToolBar* toolbar = getParentToolBar())
    {
        toolbar->fire(toolbar->mButtonLeaveSignal, this);
    }
}

// Asks the enabled or running signal with the parameters the command defines for that question. No
// signal means yes, which lets commands without an enabled function run. If the command is unknown
// the signal is still asked, with an empty parameter.
bool QDToolBarButton::askCommand(const std::unique_ptr<enable_signal_t>& signal, bool running) const
{
    if (!signal)
    {
        return true;
    }
    const QDCommand* command = QDCommandManager::getInstance()->getCommand(mId);
    QDSD param;
    if (command)
    {
        param = running ? command->isRunningParameters() : command->isEnabledParameters();
    }
    return (*signal)(const_cast<QDToolBarButton*>(this), param);
}

void QDToolBarButton::onCommit()
{
    if (askCommand(mIsEnabledSignal, false))
    {
        QDButton::onCommit();
    }
}

// The check is made when the callback fires, not when it is connected, so a command that became
// disabled since the last draw is still refused.
void QDToolBarButton::callIfEnabled(const commit_callback_t& commit, QDUICtrl* ctrl, const QDSD& param)
{
    if (commit && askCommand(mIsEnabledSignal, false))
    {
        commit(ctrl, param);
    }
}

QDToolBar::QDCenterLayoutPanel::QDCenterLayoutPanel(const Params& p) : QDLayoutPanel(p)
{
}

QDToolBar::QDCenterLayoutPanel::~QDCenterLayoutPanel() = default;

void QDToolBar::QDCenterLayoutPanel::handleReshape(const QDRectBase<int>& new_rect, bool by_user)
{
    QDLayoutPanel::handleReshape(new_rect, by_user);
    if (!mReshapeCallback || !mButtonPanel)
    {
        return;
    }
    QDRectBase<int> rect = mButtonPanel->getRect();
    if (gFloaterView)
    {
        localRectToOtherView(rect, &rect, gFloaterView);
    }
    // A margin round the buttons keeps floaters from touching them.
    rect.mLeft -= 16;
    rect.mTop += 16;
    rect.mRight += 16;
    rect.mBottom -= 16;
    rect.mLeft = std::min(rect.mLeft, rect.mRight);
    rect.mBottom = std::min(rect.mBottom, rect.mTop);
    mReshapeCallback(mLocationId, rect);
}

QDToolBar::Params::Params() = default;

QDToolBar::QDToolBar(const Params& p)
    : QDUICtrl(p), mReadOnly(p.read_only()), mSideType(p.side()), mWrap(p.wrap()), mPadLeft(p.pad_left()),
      mPadRight(p.pad_right()), mPadTop(p.pad_top()), mPadBottom(p.pad_bottom()), mPadBetween(p.pad_between()),
      mMinGirth(p.min_girth()), mButtonType(p.button_display_mode())
{
    // Values read as numbers from outside may name no member.
    if (mSideType < QDToolBarEnums::SIDE_BOTTOM || mSideType > QDToolBarEnums::SIDE_TOP)
    {
        QD_LOG_WARN() << "Toolbar " << getName() << ": unknown side " << static_cast<int>(mSideType);
        mSideType = QDToolBarEnums::SIDE_TOP;
    }
    if (mButtonType < QDToolBarEnums::BTNTYPE_ICONS_WITH_TEXT || mButtonType >= QDToolBarEnums::BTNTYPE_COUNT)
    {
        QD_LOG_WARN() << "Toolbar " << getName() << ": unknown button display mode "
                      << static_cast<int>(mButtonType);
        mButtonType = QDToolBarEnums::BTNTYPE_ICONS_WITH_TEXT;
    }
    // Both display modes are kept, so setButtonType can rebuild the buttons from the other set
    // later. mButtonType is the index into this array, which is why a bad value is replaced above.
    mButtonParams[QDToolBarEnums::BTNTYPE_ICONS_WITH_TEXT] = p.button_icon_and_text();
    mButtonParams[QDToolBarEnums::BTNTYPE_ICONS_ONLY] = p.button_icon();
}

QDToolBar::~QDToolBar()
{
    // The menu is placed in the shared menu container, not under the toolbar, so it would not go
    // with the toolbar's children. The handle yields null if the menu has gone already.
    if (QDView* menu = mPopupMenuHandle.get())
    {
        menu->setVisible(false);
        menu->die();
    }
    mPopupMenuHandle = QDHandle<QDView>();
}

// Builds the stack, center panel and button panel from the outside in, then adds the commands. The
// order matters: addCommand puts buttons into mButtonPanel and runs a layout that uses the other
// two.
void QDToolBar::initFromParams(const Params& p)
{
    QDUICtrl::initFromParams(p);
    const QDRectBase<int> local = getLocalRect();
    const bool horizontal = QDToolBarEnums::getOrientation(mSideType) == HORIZONTAL;

    QDLayoutStack::Params stack_params;
    stack_params.name = "centering_stack";
    stack_params.rect = local;
    stack_params.orientation = horizontal ? "horizontal" : "vertical";
    stack_params.mouse_opaque = false;
    mCenteringStack = QDUICtrlFactory::create<QDLayoutStack>(stack_params);
    mCenteringStack->setFollows(FOLLOWS_ALL);
    addChild(mCenteringStack);

    // The same parameters make a panel on both sides of the center one. Those two resize and the
    // center does not, so the spare room is split between them and the buttons stay in the middle.
    QDLayoutPanel::Params border_params;
    border_params.name = "border_panel";
    border_params.rect = local;
    border_params.auto_resize = true;
    border_params.user_resize = false;
    border_params.mouse_opaque = false;
    mCenteringStack->addChild(QDUICtrlFactory::create<QDLayoutPanel>(border_params));

    QDLayoutPanel::Params center_params;
    center_params.name = "center_panel";
    center_params.rect = local;
    center_params.auto_resize = false;
    center_params.user_resize = false;
    center_params.mouse_opaque = false;
    mCenterLayoutPanel = QDUICtrlFactory::create<QDCenterLayoutPanel>(center_params);
    mCenteringStack->addChild(mCenterLayoutPanel);

    QDPanel::Params button_panel_params(p.button_panel());
    button_panel_params.rect = mCenterLayoutPanel->getLocalRect();
    mButtonPanel = QDUICtrlFactory::create<QDPanel>(button_panel_params);
    mButtonPanel->setFollows(FOLLOWS_LEFT | FOLLOWS_BOTTOM);
    mCenterLayoutPanel->addChild(mButtonPanel);
    mCenterLayoutPanel->setButtonPanel(mButtonPanel);

    mCenteringStack->addChild(QDUICtrlFactory::create<QDLayoutPanel>(border_params));

    for (const QDCommandId::Params& command : p.commands)
    {
        const QDCommandId id(command);
        if (!addCommand(id))
        {
            QD_LOG_WARN() << "Toolbar " << getName() << ": unknown command '" << command.name() << "' skipped";
        }
    }
    mNeedsLayout = true;
}

QDContextMenu* QDToolBar::getContextMenu() const
{
    return dynamic_cast<QDContextMenu*>(mPopupMenuHandle.get());
}

QDToolBarButton* QDToolBar::getRightClickedButton() const
{
    return dynamic_cast<QDToolBarButton*>(mRightMouseTargetButton.get());
}

void QDToolBar::fire(const std::unique_ptr<button_signal_t>& signal, QDView* button)
{
    if (signal)
    {
        (*signal)(button);
    }
}

namespace
{
boost::signals2::connection connectButtonSignal(std::unique_ptr<QDToolBar::button_signal_t>& signal,
                                                const QDToolBar::button_callback_t& cb)
{
    if (!signal)
    {
        signal = std::make_unique<QDToolBar::button_signal_t>();
    }
    return signal->connect(cb);
}
} // namespace

boost::signals2::connection QDToolBar::setButtonAddCallback(const button_callback_t& cb)
{
    return connectButtonSignal(mButtonAddSignal, cb);
}

boost::signals2::connection QDToolBar::setButtonEnterCallback(const button_callback_t& cb)
{
    return connectButtonSignal(mButtonEnterSignal, cb);
}

boost::signals2::connection QDToolBar::setButtonLeaveCallback(const button_callback_t& cb)
{
    return connectButtonSignal(mButtonLeaveSignal, cb);
}

boost::signals2::connection QDToolBar::setButtonRemoveCallback(const button_callback_t& cb)
{
    return connectButtonSignal(mButtonRemoveSignal, cb);
}

// Returns false and changes nothing if the command is unknown or no button can be made. Otherwise
// the button enters the panel, the map and both lists, and the layout runs before the add signal,
// so listeners find it in place.
bool QDToolBar::addCommand(const QDCommandId& id, std::int32_t rank)
{
    if (!QDCommandManager::getInstance()->getCommand(id))
    {
        return false;
    }
    QDToolBarButton* button = createButton(id);
    if (!button)
    {
        return false;
    }
    mButtonPanel->addChild(button);
    // emplace leaves an existing entry alone: when a command is added twice, the map keeps leading
    // to the first button.
    mButtonMap.emplace(id.uuid(), button);
    const std::size_t count = mButtonCommands.size();
    // A negative rank or one past the end appends. With three commands, rank 1 makes the new one
    // second, while -1, 3 and 9 put it last.
    const std::size_t position = rank < 0 || static_cast<std::size_t>(rank) >= count ? count : rank;
    mButtonCommands.insert(mButtonCommands.begin() + position, id);
    mButtons.insert(mButtons.begin() + position, button);
    mNeedsLayout = true;
    updateLayoutAsNeeded();
    fire(mButtonAddSignal, button);
    return true;
}

void QDToolBar::destroyButton(QDToolBarButton* button)
{
    // Listeners are told while the button is still whole and has its parent. Callers take it out
    // of the lists and the map beforehand, so a listener that looks the command up does not find
    // this pointer.
    fire(mButtonRemoveSignal, button);
    if (getRightClickedButton() == button)
    {
        mRightMouseTargetButton = QDHandle<QDView>();
    }
    if (QDView* parent = button->getParent())
    {
        parent->removeChild(button);
    }
    delete button;
}

// Returns the rank the button had, or -1 if the command was not here. addCommand accepts that
// rank, so a caller can put the command back where it stood.
std::int32_t QDToolBar::removeCommand(const QDCommandId& command_id)
{
    // A copy: the caller's id may belong to the button that goes below.
    const QDCommandId id = command_id;
    if (id == QDCommandId::null)
    {
        return -1;
    }
    auto found = mButtonMap.find(id.uuid());
    if (found == mButtonMap.end())
    {
        return -1;
    }
    QDToolBarButton* button = found->second;
    mButtonMap.erase(found);
    std::int32_t rank = -1;
    const auto listed = std::find(mButtons.begin(), mButtons.end(), button);
    if (listed != mButtons.end())
    {
        // One index serves both lists, which stand in the same order; erasing from one alone would
        // pair the later buttons with the wrong commands.
        rank = static_cast<std::int32_t>(listed - mButtons.begin());
        mButtonCommands.erase(mButtonCommands.begin() + rank);
        mButtons.erase(listed);
    }
    destroyButton(button);
    // A command added twice keeps its other button reachable, so that it can
    // be removed in turn.
    for (QDToolBarButton* other : mButtons)
    {
        if (other->getCommandId() == id)
        {
            mButtonMap.emplace(id.uuid(), other);
            break;
        }
    }
    mNeedsLayout = true;
    return rank;
}

bool QDToolBar::hasCommand(const QDCommandId& id) const
{
    return id != QDCommandId::null && mButtonMap.count(id.uuid()) > 0;
}

void QDToolBar::clearCommandsList()
{
    mButtonCommands.clear();
    createButtons();
}

bool QDToolBar::enableCommand(const QDCommandId& id, bool enabled)
{
    if (id == QDCommandId::null)
    {
        return false;
    }
    auto found = mButtonMap.find(id.uuid());
    if (found == mButtonMap.end())
    {
        return false;
    }
    // A button with an enabled signal gets its state from that signal again at the next draw, so
    // this setting lasts for commands that have none.
    found->second->setEnabled(enabled);
    return true;
}

// True means that the command has a stop function and a button here, even if it was not running
// and nothing was done.
bool QDToolBar::stopCommandInProgress(const QDCommandId& id)
{
    if (id == QDCommandId::null)
    {
        return false;
    }
    const QDCommand* command = QDCommandManager::getInstance()->getCommand(id);
    if (!command || command->executeStopFunctionName().empty())
    {
        return false;
    }
    auto found = mButtonMap.find(id.uuid());
    if (found == mButtonMap.end())
    {
        return false;
    }
    QDToolBarButton* button = found->second;
    if (button->mIsRunningSignal && (*button->mIsRunningSignal)(button, command->isRunningParameters()))
    {
        button->onCommit();
    }
    return true;
}

bool QDToolBar::flashCommand(const QDCommandId& id, bool flash, bool force_flashing)
{
    if (id == QDCommandId::null)
    {
        return false;
    }
    auto found = mButtonMap.find(id.uuid());
    if (found == mButtonMap.end())
    {
        return false;
    }
    found->second->setFlashing(flash, force_flashing);
    return true;
}

void QDToolBar::setButtonType(QDToolBarEnums::ButtonType button_type)
{
    if (button_type < QDToolBarEnums::BTNTYPE_ICONS_WITH_TEXT || button_type >= QDToolBarEnums::BTNTYPE_COUNT)
    {
        QD_LOG_WARN() << "Toolbar " << getName() << ": unknown button display mode " << static_cast<int>(button_type);
        return;
    }
    if (button_type != mButtonType)
    {
        mButtonType = button_type;
        createButtons();
    }
}

// Makes a button but does not attach it: the caller adds it to the panel, the lists and the map.
// Null if the command is unknown or the factory fails.
QDToolBarButton* QDToolBar::createButton(const QDCommandId& id)
{
    const QDCommand* command = QDCommandManager::getInstance()->getCommand(id);
    if (!command)
    {
        return nullptr;
    }
    QDToolBarButton::Params params;
    params.name = command->name();
    params.label = QDTrans::getString(command->labelRef());
    params.tool_tip = QDTrans::getString(command->tooltipRef());
    params.image_overlay = QDRender2D::getUIImage(command->icon()).get();
    params.button_flash_enable = command->isFlashingAllowed();
    params.overwriteFrom(mButtonParams[mButtonType]);
    QDToolBarButton* button = QDUICtrlFactory::create<QDToolBarButton>(params);
    if (!button)
    {
        return nullptr;
    }
    // Rows are placed from the top of the button panel, which is resized
    // after them: the buttons must move with its top.
    if (!mButtonParams[mButtonType].follows.isProvided())
    {
        button->setFollows(FOLLOWS_LEFT | FOLLOWS_TOP);
    }
    if (!mReadOnly)
    {
        if (!command->isEnabledFunctionName().empty())
        {
            EnableCallbackParam enabled;
            enabled.function_name = command->isEnabledFunctionName();
            enabled.parameter = command->isEnabledParameters();
            button->mIsEnabledSignal = std::make_unique<enable_signal_t>();
            button->mIsEnabledSignal->connect(initEnableCallback(enabled));
        }
        // A command with a stop function works while held: mouse down runs it and mouse up stops
        // it. Without one, a single commit callback runs it. Both ways go through callIfEnabled.
        if (!command->executeStopFunctionName().empty())
        {
            CommitCallbackParam execute;
            execute.function_name = command->executeFunctionName();
            execute.parameter = command->executeParameters();
            const commit_callback_t execute_func = initCommitCallback(execute);
            button->setFunctionName(command->executeFunctionName());
            QD_LOG_DEBUG() << "button function name a -> " << button->getFunctionName();
            CommitCallbackParam stop;
            stop.function_name = command->executeStopFunctionName();
            stop.parameter = command->executeStopParameters();
            const commit_callback_t stop_func = initCommitCallback(stop);
            button->setMouseDownCallback([button, execute_func](QDUICtrl* ctrl, const QDSD& value)
                                         { button->callIfEnabled(execute_func, ctrl, value); });
            button->setMouseUpCallback([button, stop_func](QDUICtrl* ctrl, const QDSD& value)
                                       { button->callIfEnabled(stop_func, ctrl, value); });
        }
        else
        {
            CommitCallbackParam execute;
            execute.function_name = command->executeFunctionName();
            execute.parameter = command->executeParameters();
            button->setFunctionName(command->executeFunctionName());
            QD_LOG_DEBUG() << "button function name b -> " << button->getFunctionName();
            // A mouse click commits without passing through onCommit, so the
            // command's enabled check travels with the function itself.
            const commit_callback_t execute_func = button->initCommitCallback(execute);
            button->setCommitCallback([button, execute_func](QDUICtrl* ctrl, const QDSD& value)
                                      { button->callIfEnabled(execute_func, ctrl, value); });
        }
        if (!command->isRunningFunctionName().empty())
        {
            EnableCallbackParam running;
            running.function_name = command->isRunningFunctionName();
            running.parameter = command->isRunningParameters();
            button->mIsRunningSignal = std::make_unique<enable_signal_t>();
            button->mIsRunningSignal->connect(initEnableCallback(running));
        }
    }
    button->mStartDragItemCallback = mStartDragItemCallback;
    button->mHandleDragItemCallback = mHandleDragItemCallback;
    // askCommand finds the command through this id, so it must be set before the button is used.
    button->mId = id;
    return button;
}

// Rebuilds the buttons from mButtonCommands after a change of display mode or when the list was
// cleared. Flashing would be lost with the old buttons, so the ids of flashing ones are noted
// first and set flashing again on the new.
void QDToolBar::createButtons()
{
    std::set<QDUUID> flashing;
    for (QDToolBarButton* button : mButtons)
    {
        if (button->getFlashTimer() && button->getFlashTimer()->isFlashingInProgress())
        {
            flashing.insert(button->getCommandId().uuid());
        }
    }
    // The lists, the map and the right-click target are emptied before a button is destroyed, so
    // remove listeners that ask the toolbar do not meet buttons about to go. The copy keeps the
    // pointers to work through.
    const std::vector<QDToolBarButton*> old_buttons = mButtons;
    mButtons.clear();
    mButtonMap.clear();
    mRightMouseTargetButton = QDHandle<QDView>();
    for (QDToolBarButton* button : old_buttons)
    {
        destroyButton(button);
    }

    // A command that is no longer known leaves no entry without a button.
    std::vector<QDCommandId> commands;
    for (const QDCommandId& id : mButtonCommands)
    {
        QDToolBarButton* button = createButton(id);
        if (!button)
        {
            QD_LOG_WARN() << "Toolbar " << getName() << ": dropping a command that is no longer known";
            continue;
        }
        commands.push_back(id);
        mButtons.push_back(button);
        mButtonPanel->addChild(button);
        mButtonMap.emplace(id.uuid(), button);
        fire(mButtonAddSignal, button);
        if (flashing.count(id.uuid()))
        {
            button->setFlashing(true, false);
        }
    }
    mButtonCommands = std::move(commands);
    mNeedsLayout = true;
}

void QDToolBar::reshape(std::int32_t width, std::int32_t height, bool called_from_parent)
{
    QDUICtrl::reshape(width, height, called_from_parent);
    // Just marks the toolbar: the layout calls this method itself, so laying out from here would
    // recurse.
    mNeedsLayout = true;
}

// Places buttons along the toolbar's side and, if wrapping is on, starts a new row when one is
// full. Length runs along the side and girth across it, so one loop serves both orientations.
// Afterwards the toolbar takes the girth its rows need, and the center panel and stack follow.
void QDToolBar::updateLayoutAsNeeded()
{
    if (!mNeedsLayout || !mButtonPanel)
    {
        return;
    }
    const bool horizontal = QDToolBarEnums::getOrientation(mSideType) == HORIZONTAL;
    const std::int32_t start_pad = horizontal ? mPadLeft : mPadTop;
    const std::int32_t end_pad = horizontal ? mPadRight : mPadBottom;
    const std::int32_t girth_start_pad = horizontal ? mPadTop : mPadLeft;
    const std::int32_t girth_end_pad = horizontal ? mPadBottom : mPadRight;
    const std::int32_t max_length = (horizontal ? getRect().getWidth() : getRect().getHeight()) - start_pad - end_pad;
    // Positions are measured down from the panel's top as it is now; the panel is resized further
    // down, and buttons that follow the top move along with it.
    const std::int32_t panel_top = mButtonPanel->getLocalRect().mTop;

    std::int32_t cur_start = start_pad;
    std::int32_t cur_row = girth_start_pad;
    std::int32_t row_girth = 0;
    std::int32_t max_row_length = 0;
    std::vector<QDToolBarButton*> row;

    // Evens out a finished row: a horizontal row gives its buttons the height of the tallest, a
    // vertical one gives them the width of the widest.
    auto finishRow = [&](std::int32_t girth)
    {
        for (QDToolBarButton* button : row)
        {
            const std::int32_t width = clampWidth(button->getRect().getWidth(), button->getWidthRange());
            if (horizontal)
            {
                button->reshape(width, girth);
            }
            else
            {
                button->reshape(girth, button->getRect().getHeight());
            }
        }
    };

    for (QDToolBarButton* button : mButtons)
    {
        button->reshape(button->getWidthRange().mMinimum, button->getDesiredHeight());
        button->autoResize();
        const std::int32_t width = clampWidth(button->getRect().getWidth(), button->getWidthRange());
        const std::int32_t height = button->getRect().getHeight();
        const std::int32_t length = horizontal ? width : height;
        const std::int32_t girth = horizontal ? height : width;

        // The first button of a row does not wrap, however long, or it would leave an empty row
        // behind. With length 100, pads of 2 and 3 between, max_length is 96: buttons of 40 start
        // at 2 and 45, and a third, at 88, would reach 128 and wraps.
        if (mWrap && cur_start != start_pad && cur_start + length > max_length)
        {
            const std::int32_t girth_of_row =
                horizontal ? row_girth : clampWidth(row_girth, button->getWidthRange());
            finishRow(girth_of_row);
            max_row_length = std::max(max_row_length, cur_start);
            cur_row += girth_of_row + mPadBetween;
            cur_start = start_pad;
            row_girth = 0;
            row.clear();
        }

        QDRectBase<int> rect;
        if (horizontal)
        {
            rect = QDRectBase<int>(cur_start, panel_top - cur_row, cur_start + width, panel_top - cur_row - height);
        }
        else
        {
            rect = QDRectBase<int>(cur_row, panel_top - cur_start, cur_row + width, panel_top - cur_start - height);
        }
        button->setShape(rect);

        row.push_back(button);
        cur_start += length + mPadBetween;
        row_girth = std::max(row_girth, girth);
    }

    const std::int32_t total_girth = std::max(mMinGirth, cur_row + girth_end_pad + row_girth);
    // The gap after the last button is taken off and the end pad put in its place. In the example
    // above the second row counts 45 - 3 + 2 = 44, and the longer first row wins with 88.
    max_row_length = std::max(max_row_length, cur_start - mPadBetween + end_pad);
    finishRow(row_girth);

    // Keep the edge that touches the window's side.
    const QDRectBase<int> rect = getRect();
    if (mSideType == QDToolBarEnums::SIDE_RIGHT)
    {
        // The reshape below keeps the left edge, so the toolbar is shifted first. With width 60
        // and girth 40 it moves 20 to the right, then shrinks to 40, and its right edge is where
        // it was.
        translate(rect.getWidth() - total_girth, 0);
    }
    else if (mSideType == QDToolBarEnums::SIDE_TOP)
    {
        translate(0, rect.getHeight() - total_girth);
    }
    if (horizontal)
    {
        reshape(getRect().getWidth(), total_girth);
        mButtonPanel->reshape(max_row_length, total_girth);
    }
    else
    {
        reshape(total_girth, getRect().getHeight());
        mButtonPanel->reshape(total_girth, max_row_length);
    }

    mCenterLayoutPanel->setShape(mButtonPanel->getLocalRect());
    mCenteringStack->updateLayout();

    if (!mButtons.empty())
    {
        mButtonPanel->setVisible(true);
        mButtonPanel->setMouseOpaque(true);
    }
    // Cleared last, since the reshape calls above set it again; cleared earlier, the layout would
    // be repeated at the next draw.
    mNeedsLayout = false;
}

void QDToolBar::draw()
{
    const bool has_buttons = !mButtons.empty();
    mButtonPanel->setVisible(has_buttons);
    mButtonPanel->setMouseOpaque(has_buttons);

    if (!mReadOnly)
    {
        QDCommandManager* manager = QDCommandManager::getInstance();
        for (QDToolBarButton* button : mButtons)
        {
            const QDCommand* command = manager->getCommand(button->getCommandId());
            if (!command)
            {
                continue;
            }
            if (button->mIsEnabledSignal)
            {
                button->setEnabled((*button->mIsEnabledSignal)(button, command->isEnabledParameters()));
            }
            if (button->mIsRunningSignal)
            {
                button->setToggleState((*button->mIsRunningSignal)(button, command->isRunningParameters()));
            }
        }
    }

    updateLayoutAsNeeded();

    // The layout may have moved the toolbar: draw from where it is now.
    QDRender2D::popMatrix();
    QDRender2D::pushMatrix();
    QDRender2D::translate(static_cast<float>(getRect().mLeft), static_cast<float>(getRect().mBottom));

    if (!mCaretSearched)
    {
        mCaretSearched = true;
        if (QDIconCtrl* caret = getChild<QDIconCtrl>("caret"))
        {
            mCaretIcon = caret->getHandle();
        }
    }
    QDView* caret = mCaretIcon.get();
    if (caret)
    {
        caret->setVisible(false);
        if (mDragAndDropTarget && !mButtonCommands.empty())
        {
            caret->setShape(getCaretRect());
            caret->setVisible(true);
        }
    }

    QDUICtrl::draw();

    if (caret)
    {
        caret->setVisible(false);
    }
    // The flag lasts one frame: handleDragAndDrop must set it again as the drag goes on, otherwise
    // the caret disappears.
    mDragAndDropTarget = false;
}

// Keeps the icon's thickness and stretches it across the row by mDragGirth. In a horizontal bar,
// an icon 6 wide and mDragx 50 give a half of 3 and a caret from 48 to 54. The position comes from
// getRankFromPosition, which must have run first.
QDRectBase<int> QDToolBar::getCaretRect() const
{
    const QDView* caret = mCaretIcon.get();
    const std::int32_t icon_width = caret ? caret->getRect().getWidth() : 0;
    const std::int32_t icon_height = caret ? caret->getRect().getHeight() : 0;
    if (QDToolBarEnums::getOrientation(mSideType) == HORIZONTAL)
    {
        const std::int32_t half = icon_width / 2;
        return QDRectBase<int>(mDragx - half + 1, mDragy, mDragx + half + 1, mDragy - mDragGirth);
    }
    const std::int32_t half = icon_height / 2;
    return QDRectBase<int>(mDragx, mDragy + half, mDragx + mDragGirth, mDragy - half);
}

// Finds the rank a command dropped at this point would take, and as a side effect stores the
// caret's place and girth for getCaretRect. Returns -1 for a toolbar without buttons and leaves
// the caret values as they were.
std::int32_t QDToolBar::getRankFromPosition(std::int32_t x, std::int32_t y)
{
    if (mButtons.empty())
    {
        return -1;
    }
    std::int32_t px = x;
    std::int32_t py = y;
    localPointToOtherView(x, y, &px, &py, mButtonPanel);

    const std::int32_t count = static_cast<std::int32_t>(mButtons.size());
    std::int32_t rank = 0;
    QDToolBarButton* found = nullptr;
    for (QDToolBarButton* button : mButtons)
    {
        const QDRectBase<int>& r = button->getRect();
        // Buttons stand in reading order, so the first one whose right and bottom edges, pads
        // included, lie beyond the point is the one under it or next to it.
        if (px < r.mRight + mPadRight && py > r.mBottom - mPadBottom)
        {
            found = button;
            break;
        }
        ++rank;
    }
    const QDRectBase<int>& b = (found ? found : mButtons.back())->getRect();

    std::int32_t caret_x = 0;
    std::int32_t caret_y = 0;
    if (QDToolBarEnums::getOrientation(mSideType) == HORIZONTAL)
    {
        // Before the middle of the button the drop goes in front of it, from the middle on behind
        // it. For a first button from 0 to 40 the middle is 20: x = 10 gives rank 0 and x = 30
        // gives rank 1. Past the last button the rank is the count.
        if (!found)
        {
            rank = count;
            caret_x = b.mRight + mPadRight;
        }
        else if (px < (b.mLeft + b.mRight) / 2)
        {
            caret_x = b.mLeft - mPadLeft;
        }
        else
        {
            ++rank;
            caret_x = b.mRight + mPadRight - 1;
        }
        caret_y = b.mTop + mPadTop;
        mDragGirth = b.getHeight() + mPadTop + mPadBottom;
    }
    else
    {
        if (!found)
        {
            rank = count;
            caret_y = b.mBottom - mPadBottom;
        }
        else if (py > (b.mTop + b.mBottom) / 2)
        {
            caret_y = b.mTop + mPadTop;
        }
        else
        {
            ++rank;
            caret_y = b.mBottom - mPadBottom + 1;
        }
        caret_x = b.mLeft - mPadLeft;
        mDragGirth = b.getWidth() + mPadLeft + mPadRight;
    }
    // The caret was worked out in the button panel's coordinates; x - px and y - py are the
    // offsets back to the toolbar's.
    mDragx = caret_x + (x - px);
    mDragy = caret_y + (y - py);
    return rank;
}

// Serves both the hover of a drag and its drop. A drop goes to the callback, whose answer is
// returned. A hover over an editable toolbar returns true for widget cargo and works out whether
// the caret should show.
bool QDToolBar::handleDragAndDrop(std::int32_t x, std::int32_t y, MASK, bool drop, std::int32_t cargo_type,
                                  void* cargo_data, std::int32_t* accept, std::string&)
{
    bool handled = static_cast<bool>(mHandleDropCallback);
    if (drop && handled)
    {
        handled = mHandleDropCallback(cargo_data, x, y, this);
    }
    if (accept)
    {
        *accept = handled ? ACCEPT_YES_SINGLE : ACCEPT_NO;
    }
    mDragAndDropTarget = false;

    if (!drop && !mReadOnly && handled)
    {
        if (cargo_type != DAD_WIDGET || !cargo_data)
        {
            return false;
        }
        // Commands travel as inventory objects whose id is the command's.
        const QDCommandId dragged(static_cast<const QDInventoryObject*>(cargo_data)->getUUID());
        std::int32_t orig_rank = -1;
        if (hasCommand(dragged))
        {
            const auto it = std::find(mButtonCommands.begin(), mButtonCommands.end(), dragged);
            orig_rank = static_cast<std::int32_t>(it - mButtonCommands.begin());
        }
        const std::int32_t rank = getRankFromPosition(x, y);
        // Dropping a command right before or right after itself moves nothing: for one at rank 2,
        // ranks 2 and 3 show no caret, while 1 and 4 do.
        mDragAndDropTarget = orig_rank == -1 || (rank != orig_rank && rank != orig_rank + 1);
        return true;
    }
    return handled;
}

bool QDToolBar::handleRightMouseDown(std::int32_t x, std::int32_t y, MASK)
{
    if (mReadOnly)
    {
        return false;
    }
    QDRectBase<int> panel_rect;
    mButtonPanel->localRectToOtherView(mButtonPanel->getLocalRect(), &panel_rect, this);
    if (!inRect(panel_rect, x, y))
    {
        return false;
    }
    // Cleared first, so a click between buttons leaves no target from an earlier click and the
    // remove entry is disabled.
    mRightMouseTargetButton = QDHandle<QDView>();
    for (QDToolBarButton* button : mButtons)
    {
        QDRectBase<int> button_rect;
        button->localRectToOtherView(button->getLocalRect(), &button_rect, this);
        if (inRect(button_rect, x, y))
        {
            mRightMouseTargetButton = button->getHandle();
            break;
        }
    }
    createContextMenu();
    if (QDContextMenu* menu = getContextMenu())
    {
        menu->show(x, y, this);
        menu->showPopup(this, x, y, 0, 0);
    }
    return true;
}

// Builds the menu on first use, or again if the old one has gone, then sets the remove entry to
// match the present right-click target. The target must be chosen before this runs.
void QDToolBar::createContextMenu()
{
    if (!getContextMenu())
    {
        // The menu's items keep these functions and may outlive the toolbar
        // until the menu's deferred deletion: they reach it through a handle.
        const QDHandle<QDView> self = getHandle();
        auto toolbar = [self]() { return dynamic_cast<QDToolBar*>(self.get()); };
        CommitCallbackRegistry::ScopedRegistrar commits;
        EnableCallbackRegistry::ScopedRegistrar enables;
        commits.add("Toolbars.EnableSetting",
                    [toolbar](QDUICtrl*, const QDSD& value)
                    {
                        if (QDToolBar* bar = toolbar())
                        {
                            bar->onSettingEnable(value);
                        }
                    });
        commits.add("Toolbars.RemoveSelectedCommand",
                    [toolbar](QDUICtrl*, const QDSD&)
                    {
                        if (QDToolBar* bar = toolbar())
                        {
                            bar->onRemoveSelectedCommand();
                        }
                    });
        enables.add("Toolbars.CheckSetting", [toolbar](QDUICtrl*, const QDSD& value)
                    { return toolbar() && toolbar()->isSettingChecked(value); });
        // The menu's functions are found by name while the file is loaded, so both registries are
        // in scope just for the load and are popped in reverse order.
        CommitCallbackRegistry::instance().pushScope(&commits);
        EnableCallbackRegistry::instance().pushScope(&enables);
        QDContextMenu* menu = QDUICtrlFactory::createFromFile<QDContextMenu>("menu_toolbars.xml",
                                                                            QDMenuGL::sMenuContainer,
                                                                            QDDefaultChildRegistry::instance());
        EnableCallbackRegistry::instance().popScope(&enables);
        CommitCallbackRegistry::instance().popScope(&commits);
        if (!menu)
        {
            QD_LOG_WARN() << "Unable to load toolbars context menu.";
            return;
        }
        menu->setBackgroundColor(QDUIColorTable::getInstance()->getColor("MenuPopupBgColor", QDColor4::magenta));
        mPopupMenuHandle = menu->getHandle();
        if (QDView* item = menu->findChildView("Remove button", true))
        {
            mRemoveButtonHandle = item->getHandle();
        }
    }
    if (QDView* item = mRemoveButtonHandle.get())
    {
        item->setEnabled(getRightClickedButton() != nullptr);
    }
}

void QDToolBar::onSettingEnable(const QDSD& userdata)
{
    // Other strings are ignored and the mode stays as it is.
    const std::string setting = userdata.asString();
    if (setting == "icons_with_text")
    {
        setButtonType(QDToolBarEnums::BTNTYPE_ICONS_WITH_TEXT);
    }
    else if (setting == "icons_only")
    {
        setButtonType(QDToolBarEnums::BTNTYPE_ICONS_ONLY);
    }
}

bool QDToolBar::isSettingChecked(const QDSD& userdata)
{
    const std::string setting = userdata.asString();
    if (setting == "icons_with_text")
    {
        return mButtonType == QDToolBarEnums::BTNTYPE_ICONS_WITH_TEXT;
    }
    if (setting == "icons_only")
    {
        return mButtonType == QDToolBarEnums::BTNTYPE_ICONS_ONLY;
    }
    return false;
}

void QDToolBar::onRemoveSelectedCommand()
{
    QDToolBarButton* button = getRightClickedButton();
    if (!button)
    {
        return;
    }
    // The target is given up before the button it names is deleted; the local pointer still serves
    // to read the id.
    mRightMouseTargetButton = QDHandle<QDView>();
    removeCommand(button->getCommandId());
}
