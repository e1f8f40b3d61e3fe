/*
 * Puts one tool tip at a time on the screen and decides when it appears, stays and goes. A request
 * passed to the manager's show() is only checked and stored; the next draw of the full-window tool
 * tip view makes the manager build the widget, place it near the mouse and add it as a child of
 * the view. Later draws compare the tip's age with a timeout that depends on where the mouse is.
 * The view's mouse handlers share the manager's blocked flag: presses and scrolls set it, and a
 * real move away clears it. Hiding is gradual, so a tip stays alive and drawn until its fade ends.
 */
#include "qdtooltip.h"

#include <algorithm>
#include <limits>

#include "qdbutton.h"
#include "qdcontrol.h"
#include "qdrender.h"
#include "qdrender2dutils.h"
#include "qdtextbox.h"
#include "qdui.h"
#include "qduicolortable.h"
#include "qduictrlfactory.h"
#include "qduicursor.h"
#include "qdwindow.h"

// While this is null, createToolTip() deletes whatever it builds, because no parent would own it.
QDToolTipView* gToolTipView = nullptr;

namespace
{
QDChildRegistry<QDDefaultChildRegistry>::Register<QDToolTip> sRegisterToolTip("tool_tip");
QDChildRegistry<QDDefaultChildRegistry>::Register<QDToolTipView> sRegisterToolTipView("tooltip_view");

// Inspector parameters are filled from their own template; the tag builds
// nothing by itself.
struct RegisterInspectorParams
{
    RegisterInspectorParams()
    {
        QDUICtrlFactory::registerWidget(typeid(QDInspector), typeid(QDInspector::Params), "inspector");
    }
} sRegisterInspectorParams;

// A time of the "config" settings, read afresh for every block.
float configSeconds(const char* name, float fallback)
{
    // Parameter blocks can be constructed before the UI exists, so a missing UI, settings group or
    // control gives the fallback instead of failing.
    if (!QDUI::instanceExists())
    {
        return fallback;
    }
    QDControlGroup* config = QDUI::getInstance()->getSettingsGroup("config");
    return config && config->controlExists(name) ? config->getF32(name) : fallback;
}

// The right and top edges are outside, so a rectangle of zero width or height contains no point.
// The hover code relies on this when it passes an empty rectangle for "no tool tip".
bool pointInRect(const QDRectBase<int>& rect, std::int32_t x, std::int32_t y)
{
    return x >= rect.mLeft && x < rect.mRight && y >= rect.mBottom && y < rect.mTop;
}

QDRectBase<int> unionOf(const QDRectBase<int>& a, const QDRectBase<int>& b)
{
    // Rectangles are built as left, top, right, bottom with y growing upwards, hence the maximum
    // for the top and the minimum for the bottom.
    return QDRectBase<int>(std::min(a.mLeft, b.mLeft), std::max(a.mTop, b.mTop), std::max(a.mRight, b.mRight),
                           std::min(a.mBottom, b.mBottom));
}

QDRectBase<int> moved(const QDRectBase<int>& rect, std::int32_t dx, std::int32_t dy)
{
    return QDRectBase<int>(rect.mLeft + dx, rect.mTop + dy, rect.mRight + dx, rect.mBottom + dy);
}
} // namespace

QDToolTip::Params::Params()
{
    // The false flag leaves each value marked as not provided, so these count as defaults and not
    // as the caller's own choice.
    delay_time.set(configSeconds("ToolTipDelay", 0.7f), false);
    visible_time_over.set(configSeconds("ToolTipVisibleTimeOver", 1000.f), false);
    visible_time_near.set(configSeconds("ToolTipVisibleTimeNear", 10.f), false);
    visible_time_far.set(configSeconds("ToolTipVisibleTimeFar", 4.f), false);
    chrome.set(true, false);
}

QDInspector::Params::Params() = default;

QDInspector::QDInspector(const Params& p) : QDToolTip(p)
{
}

// Builds the children only; sizes are settled later in initFromParams(). The text box comes first
// because each icon or button added after it pushes it to the right.
QDToolTip::QDToolTip(const Params& p)
    : QDPanel(p), mHasClickCallback(static_cast<bool>(p.click_callback)), mPadding(p.padding()),
      mMaxWidth(p.max_width())
{
    QDTextBox::Params text;
    text.name = "tooltip_text";
    // A one-pixel placeholder at the padding offset. Its left and bottom position is what gives
    // the tip its padding on those two sides.
    text.rect = QDRectBase<int>(mPadding, mPadding + 1, mPadding + 1, mPadding);
    text.h_pad = 0;
    text.v_pad = 0;
    text.mouse_opaque = false;
    // The text box is read-only: its read-only colour is the one drawn.
    text.text_color.set(p.text_color(), p.text_color.isProvided());
    text.text_readonly_color.set(p.text_color(), p.text_color.isProvided());
    if (p.text_font)
    {
        text.font = p.text_font;
    }
    text.bg_visible = false;
    text.use_ellipses = true;
    text.wrap = p.wrap();
    text.font_valign = QDFontGL::VCENTER;
    text.parse_urls = false;
    mTextBox = QDUICtrlFactory::create<QDTextBox>(text);
    addChild(mTextBox);

    std::int32_t icon_size = 0;
    if (p.image.isProvided() && p.image.isValid())
    {
        QDUIImage* image = p.image();
        // A provided image that is null still reserves a 16-pixel square.
        icon_size = image ? image->getWidth() : 16;
        mInfoButton =
            addButton("tooltip_info", image, image,
                      QDRectBase<int>(mPadding, mPadding + icon_size, mPadding + icon_size, mPadding),
                      p.click_callback);
        moveTextBoxRight(mPadding + icon_size);
    }
    // The slot just right of the info icon. With padding 4 and a 16-pixel icon it spans 24 to 40
    // across and 4 to 20 up; the text box, moved by 20 for the icon and 20 for the button, then
    // starts at 44.
    const QDRectBase<int> media_rect(2 * mPadding + icon_size, mPadding + icon_size,
                                     2 * mPadding + 2 * icon_size, mPadding);
    if (p.time_based_media())
    {
        mPlayMediaButton = addButton("play_media", QDRender2D::getUIImage("button_anim_play.tga").get(),
                                     QDRender2D::getUIImage("button_anim_pause.tga").get(), media_rect,
                                     p.click_playmedia_callback);
        // The toggled state shows the pause picture, so media that is already playing starts out
        // toggled.
        mPlayMediaButton->setToggleState(p.media_playing());
        moveTextBoxRight(mPadding + 16);
    }
    if (p.web_based_media())
    {
        mHomePageButton = addButton("home_page", QDRender2D::getUIImage("map_home.tga").get(), nullptr,
                                    media_rect, p.click_homepage_callback);
        moveTextBoxRight(mPadding + 16);
    }
    if (p.click_callback)
    {
        // Copied so that the handler owns its callback and does not refer to p, which may be gone
        // by the time of the click.
        const Params::click_callback_t callback = p.click_callback;
        setMouseUpCallback([callback](QDUICtrl*, std::int32_t, std::int32_t, MASK) { callback(); });
    }
}

QDButton* QDToolTip::addButton(const std::string& name, QDUIImage* unselected, QDUIImage* selected,
                               const QDRectBase<int>& rect, const Params::click_callback_t& on_commit)
{
    QDButton::Params button;
    button.name = name;
    button.label = std::string();
    button.rect = rect;
    button.image_unselected = unselected;
    // Without a selected picture the button keeps the one from its own defaults.
    if (selected)
    {
        button.image_selected = selected;
    }
    button.scale_image = true;
    button.flash_color = QDUIColorTable::getInstance()->getColor("ButtonUnselectedFgColor");
    QDButton* widget = QDUICtrlFactory::create<QDButton>(button);
    if (on_commit)
    {
        // The lambda holds its own copy of the callback and drops the commit arguments, which the
        // tool tip callbacks do not take.
        widget->setCommitCallback([on_commit](QDUICtrl*, const QDSD&) { on_commit(); });
    }
    addChild(widget);
    return widget;
}

void QDToolTip::moveTextBoxRight(std::int32_t pixels)
{
    mTextBox->translate(pixels, 0);
}

// Needs the text box made by the constructor. The box is first opened to the full width and a very
// large height so that the text wraps and is measured without being cut, then shrunk to fit: with
// a maximum of 200, text 120 pixels wide gives a box of 121, and text 260 wide gives 200.
void QDToolTip::initFromParams(const Params& p)
{
    QDPanel::initFromParams(p);
    mTextBox->reshape(mMaxWidth, 10000);
    // One non-empty run is enough for the styled text to replace the plain message; the two are
    // never mixed.
    const bool styled = std::any_of(p.styled_message.begin(), p.styled_message.end(),
                                    [](const StyledText& run) { return !run.mText.empty(); });
    if (styled)
    {
        mTextBox->setText(std::string());
        for (const StyledText& run : p.styled_message)
        {
            mTextBox->appendText(run.mText, false, run.mStyle);
        }
    }
    else
    {
        mTextBox->setText(p.message());
    }
    mTextBox->reshape(std::min(mMaxWidth, mTextBox->getTextPixelWidth() + 1), mTextBox->getTextPixelHeight());
    snapToChildren();
}

// Only the top and right padding is added here, since the children already sit one padding in from
// the left and bottom. With padding 4 and a single text box reaching 125 across and 20 up, the tip
// becomes 129 by 24. The shift by the tip's own position adds nothing while the tip is at the
// origin, where createToolTip() starts it.
void QDToolTip::snapToChildren()
{
    QDRectBase<int> bounds;
    bool first = true;
    for (QDView* child : *getChildList())
    {
        if (!child->getVisible())
        {
            continue;
        }
        bounds = first ? child->getBoundingRect() : unionOf(bounds, child->getBoundingRect());
        first = false;
    }
    bounds = moved(bounds, getRect().mLeft, getRect().mBottom);
    bounds.mLeft = 0;
    bounds.mBottom = 0;
    bounds.mTop += mPadding;
    bounds.mRight += mPadding;

    // Makes the text box at least as tall as the content, then moves the icon so that the two
    // centres line up. Text from 4 to 44 has its centre at 24 and an icon from 4 to 20 has it at
    // 12, so the icon rises by 12.
    if (mInfoButton)
    {
        const QDRectBase<int> text = mTextBox->getRect();
        mTextBox->reshape(text.getWidth(), std::max(text.getHeight(), bounds.mTop - 2 * mPadding));
        const QDRectBase<int>& text_rect = mTextBox->getRect();
        const QDRectBase<int>& icon_rect = mInfoButton->getRect();
        mInfoButton->translate(0, (text_rect.mTop + text_rect.mBottom) / 2 -
                                      (icon_rect.mTop + icon_rect.mBottom) / 2);
    }
    // The children are already where they belong: they must not follow.
    setRect(bounds);
}

std::string QDToolTip::getText() const
{
    return mTextBox->getText();
}

// Hiding only starts the fade; draw() does the real hiding when it ends. Showing again cancels a
// running fade and restarts the age, while a second hide leaves the fade where it was.
void QDToolTip::setVisible(bool visible)
{
    if (visible)
    {
        mVisibleTimer.start();
        mFadeTimer.stop();
        QDPanel::setVisible(true);
    }
    else
    {
        mVisibleTimer.stop();
        // Stays drawn while it fades.
        if (!mFadeTimer.getStarted())
        {
            mFadeTimer.start();
        }
    }
}

void QDToolTip::draw()
{
    float alpha = 1.f;
    if (mFadeTimer.getStarted())
    {
        static QDUICachedControl<float> sFadeTime("ToolTipFadeTime", 0.2f);
        const float fade_time = sFadeTime();
        if (fade_time > 0.f)
        {
            // Falls in a straight line: 0.05 seconds into a 0.2 second fade gives 0.75.
            alpha = std::clamp(1.f - mFadeTimer.getElapsedTimeF32() / fade_time, 0.f, 1.f);
        }
        if (alpha == 0.f)
        {
            mFadeTimer.stop();
            // Calls the base class directly, because this class's own setVisible(false) would
            // start the fade again.
            QDView::setVisible(false);
            return;
        }
    }
    QDViewDrawContext context(alpha);
    QDPanel::draw();
}

// Claims the hover whatever the children answer, so it does not go on to what lies under the tip.
// The hand cursor is set after the panel's handling so that it has the last word.
bool QDToolTip::handleHover(std::int32_t x, std::int32_t y, MASK mask)
{
    if (mInfoButton)
    {
        mInfoButton->setHighlight(true);
    }
    QDPanel::handleHover(x, y, mask);
    if (mHasClickCallback)
    {
        qdSetUICursor(UI_CURSOR_HAND);
    }
    return true;
}

void QDToolTip::onMouseLeave(std::int32_t x, std::int32_t y, MASK mask)
{
    if (mInfoButton)
    {
        mInfoButton->setHighlight(false);
    }
    QDPanel::onMouseLeave(x, y, mask);
}

QDToolTipView::Params::Params()
{
    // The view covers the window, so it must let the mouse through to the views below.
    mouse_opaque.set(false, false);
}

QDToolTipView::QDToolTipView(const Params& p) : QDView(p)
{
}

QDToolTipView::~QDToolTipView()
{
    // The tool tip dies with this view: the manager must not keep it.
    if (QDToolTipMgr::instanceExists())
    {
        QDToolTipMgr& manager = *QDToolTipMgr::getInstance();
        if (manager.getToolTip() && manager.getToolTip()->getParent() == this)
        {
            manager.forgetToolTip();
        }
    }
    // Another view may have taken the global over already; only this view's own entry is cleared.
    if (gToolTipView == this)
    {
        gToolTipView = nullptr;
    }
}

// Blocks before passing the press on. The tip is still there while it fades, so a press on the tip
// itself can reach it.
bool QDToolTipView::handleMouseDown(std::int32_t x, std::int32_t y, MASK mask)
{
    QDToolTipMgr::getInstance()->blockToolTips();
    return QDView::handleMouseDown(x, y, mask);
}

bool QDToolTipView::handleMiddleMouseDown(std::int32_t x, std::int32_t y, MASK mask)
{
    QDToolTipMgr::getInstance()->blockToolTips();
    return QDView::handleMiddleMouseDown(x, y, mask);
}

bool QDToolTipView::handleRightMouseDown(std::int32_t x, std::int32_t y, MASK mask)
{
    QDToolTipMgr::getInstance()->blockToolTips();
    return QDView::handleRightMouseDown(x, y, mask);
}

bool QDToolTipView::handleHover(std::int32_t x, std::int32_t y, MASK mask)
{
    // The first hover only records the position, so it can't count as a move.
    if (!mHoverSeen)
    {
        mHoverSeen = true;
        mLastHoverX = x;
        mLastHoverY = y;
    }
    // Only a move along both axes counts: sliding along an edge of the near
    // rectangle keeps the tool tips blocked.
    if (x != mLastHoverX && y != mLastHoverY)
    {
        QDToolTipMgr& manager = *QDToolTipMgr::getInstance();
        const QDRectBase<int> near_rect =
            manager.toolTipVisible() ? manager.getMouseNearRect() : QDRectBase<int>();
        if (!pointInRect(near_rect, x, y))
        {
            manager.unblockToolTips();
        }
    }
    mLastHoverX = x;
    mLastHoverY = y;
    return QDView::handleHover(x, y, mask);
}

// Does not offer the scroll to the children, and returns false so that the views below can use it.
bool QDToolTipView::handleScrollWheel(std::int32_t, std::int32_t, std::int32_t)
{
    QDToolTipMgr::getInstance()->blockToolTips();
    return false;
}

// This is the manager's clock: without these calls no request is built and no tip times out.
// Updating before drawing lets a new tip appear in the same frame.
void QDToolTipView::draw()
{
    QDToolTipMgr::getInstance()->updateToolTipVisibility();
    QDView::draw();
}

void QDToolTipView::drawStickyRect()
{
    QDToolTipMgr& manager = *QDToolTipMgr::getInstance();
    const QDRectBase<int> rect = manager.toolTipVisible() ? manager.getMouseNearRect() : QDRectBase<int>();
    // Unbinds the texture so that the outline is drawn in plain colour.
    gGL.getTexUnit(0)->unbind(QDTexUnit::TT_TEXTURE);
    gl_rect_2d(rect.mLeft, rect.mTop, rect.mRight, rect.mBottom, QDColor4::white, false);
}

QDToolTipMgr::QDToolTipMgr() = default;

void QDToolTipMgr::show(const std::string& message)
{
    QDToolTip::Params params;
    params.message = message;
    show(params);
}

// A refused request is not remembered, so the caller has to ask again while the mouse rests. Of
// several accepted before the next draw, the last one decides.
void QDToolTipMgr::show(const QDToolTip::Params& params)
{
    const bool has_styled = std::any_of(params.styled_message.begin(), params.styled_message.end(),
                                        [](const QDToolTip::StyledText& run) { return !run.mText.empty(); });
    const bool has_message = params.message.isProvided() && !params.message().empty();
    const bool has_image = params.image.isProvided() && params.image.isValid();
    if (!has_styled && !has_message && !has_image)
    {
        return;
    }
    // Works on a copy: the caller's block stays as it was, and the widget template supplies what
    // the caller left out.
    QDToolTip::Params request(params);
    request.fillFrom(QDUICtrlFactory::getInstance()->getDefaultParams<QDToolTip::Params>());
    if (!request.validateBlock(true))
    {
        QD_LOG_WARN() << "Could not display tooltip!";
        return;
    }
    if (mToolTipsBlocked)
    {
        return;
    }
    // The mouse must have rested long enough.
    const float idle = QDUI::instanceExists() ? QDUI::getInstance()->getMouseIdleTime() : 0.f;
    // The idle time must exceed the delay: with a delay of 0.7 seconds, exactly 0.7 is still too
    // early.
    if (idle <= request.delay_time())
    {
        return;
    }
    // Only these five values tell requests apart. One that differs in something else, such as its
    // image, counts as the same while the current tip is fully shown.
    const bool changed = request.message() != mLastToolTipParams.message() ||
                         request.pos().mX != mLastToolTipParams.pos().mX ||
                         request.pos().mY != mLastToolTipParams.pos().mY ||
                         request.time_based_media() != mLastToolTipParams.time_based_media() ||
                         request.web_based_media() != mLastToolTipParams.web_based_media();
    // A fading tip counts as gone, so asking for the same text again builds a new one.
    mNeedsToolTip = changed || !mToolTip || !mToolTip->getVisible() || mToolTip->isFading();
    mNextToolTipParams = request;
}

// Replaces the current tip at once, without waiting for a fade. The old widget is taken out of its
// parent before it is deleted, so the parent keeps no pointer to it.
void QDToolTipMgr::createToolTip(const QDToolTip::Params& params)
{
    if (mToolTip)
    {
        mToolTip->setVisible(false);
        if (mToolTip->getParent())
        {
            mToolTip->getParent()->removeChild(mToolTip);
        }
        deleteView(mToolTip);
        mToolTip = nullptr;
    }
    // Stops hovering from asking for the same tip over and over. The block ends when the mouse
    // moves out of the near rectangle or the tip times out.
    mToolTipsBlocked = true;

    QDToolTip::Params tooltip_params(params);
    // A clickable tip has to receive the mouse, unless the caller has decided otherwise.
    if (params.click_callback && !params.mouse_opaque.isProvided())
    {
        tooltip_params.mouse_opaque = true;
    }
    tooltip_params.rect = QDRectBase<int>(0, 1, 1, 0);
    // Lets the caller supply a tip of a derived class; a null result is handled below.
    if (tooltip_params.create_callback)
    {
        mToolTip = tooltip_params.create_callback(tooltip_params);
    }
    else
    {
        mToolTip = QDUICtrlFactory::create<QDToolTip>(tooltip_params);
    }
    if (!mToolTip || !gToolTipView)
    {
        if (mToolTip)
        {
            deleteView(mToolTip);
            mToolTip = nullptr;
        }
        return;
    }
    gToolTipView->addChild(mToolTip);

    // Stands for "no position given" in both coordinates.
    constexpr std::int32_t no_point = std::numeric_limits<std::int32_t>::max();
    const bool has_pos = params.pos.isProvided() && params.pos.isValid();
    std::int32_t mouse_x = 0;
    std::int32_t mouse_y = 0;
    if (QDUI::instanceExists())
    {
        QDUI& ui = *QDUI::getInstance();
        ui.positionViewNearMouse(mToolTip, has_pos ? params.pos().mX : no_point,
                                 has_pos ? params.pos().mY : no_point);
        ui.getMousePositionLocal(gToolTipView->getParent() ? gToolTipView->getParent() : gToolTipView,
                                 &mouse_x, &mouse_y);
    }
    if (params.sticky_rect.isProvided() && params.sticky_rect.isValid())
    {
        mMouseNearRect = params.sticky_rect();
    }
    else
    {
        // A box of three by three pixels round the mouse: at (100, 50) it covers 99 to 101 across
        // and 49 to 51 up.
        mMouseNearRect = QDRectBase<int>(mouse_x - 1, mouse_y + 2, mouse_x + 2, mouse_y - 1);
    }
    // Stretches the near rectangle over the tip so that the mouse can travel to it and click
    // without unblocking other tips. This must follow the positioning above, which settles the
    // tip's rectangle.
    if (params.click_callback)
    {
        mMouseNearRect = unionOf(mMouseNearRect, mToolTip->getRect());
    }
}

void QDToolTipMgr::blockToolTips()
{
    if (mToolTip)
    {
        mToolTip->setVisible(false);
    }
    mToolTipsBlocked = true;
}

// Still true during a fade, as the tip stays visible until draw() ends it.
bool QDToolTipMgr::toolTipVisible() const
{
    return mToolTip && mToolTip->isInVisibleChain();
}

QDRectBase<int> QDToolTipMgr::getToolTipRect() const
{
    return mToolTip && mToolTip->getVisible() ? mToolTip->getRect() : QDRectBase<int>();
}

void QDToolTipMgr::getToolTipMessage(std::string& message) const
{
    // Leaves the caller's string untouched when no tip is visible.
    if (toolTipVisible())
    {
        message = mToolTip->getText();
    }
}

void QDToolTipMgr::updateToolTipVisibility()
{
    if (mNeedsToolTip)
    {
        // Cleared before building, so a build that yields no tip is not repeated every frame.
        mNeedsToolTip = false;
        createToolTip(mNextToolTipParams);
        // Kept for the comparison in show() and for the timeouts below.
        mLastToolTipParams = mNextToolTipParams;
        return;
    }
    QDWindow* window = QDUI::instanceExists() ? QDUI::getInstance()->getWindow() : nullptr;
    if (window && window->isCursorHidden())
    {
        blockToolTips();
        return;
    }
    if (!toolTipVisible() || !gToolTipView)
    {
        return;
    }
    std::int32_t x = 0;
    std::int32_t y = 0;
    QDUI::getInstance()->getMousePositionLocal(gToolTipView, &x, &y);
    // The mouse's place picks the timeout: by the fallback values, 4 seconds away from the near
    // rectangle, 10 inside it, and 1000 when it is over the tip as well. Being over the tip counts
    // only inside the near rectangle.
    float timeout = mLastToolTipParams.visible_time_far();
    if (pointInRect(mMouseNearRect, x, y))
    {
        timeout = mLastToolTipParams.visible_time_near();
        const QDRectBase<int> tip_rect =
            mToolTip->getUseBoundingRect() ? mToolTip->getBoundingRect() : mToolTip->getRect();
        if (pointInRect(tip_rect, x, y))
        {
            timeout = mLastToolTipParams.visible_time_over();
        }
    }
    // A fading tip reports an age of zero, so it does not time out twice.
    if (mToolTip->getVisibleTime() > timeout)
    {
        mToolTip->setVisible(false);
        // Lifts the block set when the tip was built, so that new requests are accepted without a
        // mouse move.
        mToolTipsBlocked = false;
    }
}
