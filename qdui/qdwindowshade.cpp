/*
 * Builds a notification bar out of nested layout panels and runs it from a queue. initFromParams
 * creates the widgets once, and the other methods find them again by name. show appends to the
 * queue and displayLatestNotification fills the bar from the queue's back; draw then sizes the bar
 * each frame, drops finished entries and brings in the next one when the bar has closed. The
 * close, button and ignore callbacks act on that same back entry, and typed text gathers in
 * mResponseValues until a button sends it.
 */
#include "qdwindowshade.h"

#include <algorithm>
#include <vector>

#include "qdbutton.h"
#include "qdcheckboxctrl.h"
#include "qddate.h"
#include "qdfocusmgr.h"
#include "qdfontgl.h"
#include "qdiconctrl.h"
#include "qdlayoutstack.h"
#include "qdlineeditor.h"
#include "qdnotificationform.h"
#include "qdrender2dutils.h"
#include "qdtextbox.h"
#include "qduicolortable.h"
#include "qduictrlfactory.h"
#include "qdviewmodel.h"

namespace
{
// Runs during static initialisation and ties the tag window_shade to this class, so that layouts
// can create the control by that tag.
QDChildRegistry<QDDefaultChildRegistry>::Register<QDWindowShade> sRegisterWindowShade("window_shade");

// A view of the wrong type gives null just as a failed search does, so callers need a single test.
// The search has to go through nested levels: notification_text lies below the stack, the bar, the
// inner stack and the message panel.
template <class T> T* childNamed(const QDView* parent, const std::string& name)
{
    return dynamic_cast<T*>(parent->findChildView(name, true));
}

// The edges go in the order left, top, right, bottom. The y axis points up, so the top is the
// larger number: 0, 30, 800, 0 is 800 wide and 30 high.
QDRectBase<int> rectOf(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom)
{
    return QDRectBase<int>(left, top, right, bottom);
}
} // namespace

QDWindowShade::Params::Params()
{
    // An idle shade lets the mouse through to what lies under it.
    mouse_opaque.set(false, false);
}

// Sets up state only. The children come from initFromParams, and until that has run the lookups
// find nothing and no notification can be displayed.
QDWindowShade::QDWindowShade(const Params& p)
    : QDUICtrl(p, new QDViewModel()), mResponseValues(QDSD::emptyMap()), mIsModal(p.modal()),
      mShadeTextColor(p.text_color())
{
    setFocusRoot(true);
}

QDWindowShade::~QDWindowShade() = default;

// Builds the tree from the outside in: a vertical stack holds the bar above the background panel,
// and inside the bar a horizontal stack holds the message, form and close panels. The names given
// here are the ones the lookups search for, so a renamed child must be renamed there too.
void QDWindowShade::initFromParams(const Params& p)
{
    // Has to come first, because the local rect read next depends on the geometry the base takes
    // from the params.
    QDUICtrl::initFromParams(p);
    // The shade's own area, whatever its place in its parent.
    const QDRectBase<int> area = getLocalRect();

    QDLayoutStack::Params stack_params;
    stack_params.name = "notification_stack";
    stack_params.rect = area;
    // The stack and the background panel let the mouse pass; whether the shade catches it is
    // decided by its own flag, switched in displayLatestNotification and draw.
    stack_params.mouse_opaque = false;
    stack_params.orientation = "vertical";
    stack_params.border_size = 0;
    stack_params.follows.flags = FOLLOWS_ALL;
    QDLayoutStack* stack = QDUICtrlFactory::create<QDLayoutStack>(stack_params);
    addChild(stack);

    QDLayoutPanel::Params area_params;
    area_params.name = "notification_area";
    area_params.rect = rectOf(0, BAR_HEIGHT, 800, 0);
    // The bar stays hidden until displayLatestNotification has filled it.
    area_params.visible = false;
    area_params.user_resize = false;
    area_params.auto_resize = false;
    area_params.background_visible = true;
    if (p.bg_image.isProvided())
    {
        area_params.bg_alpha_image = p.bg_image();
    }
    QDLayoutPanel* notification_area = QDUICtrlFactory::create<QDLayoutPanel>(area_params);
    stack->addChild(notification_area);

    QDLayoutPanel::Params background_params;
    background_params.name = "background_area";
    background_params.auto_resize = true;
    background_params.user_resize = false;
    background_params.rect = area;
    background_params.mouse_opaque = false;
    // The shade colour is set below but not drawn until a modal notification turns this panel's
    // background on.
    background_params.background_visible = false;
    background_params.bg_alpha_color = p.shade_color();
    stack->addChild(QDUICtrlFactory::create<QDLayoutPanel>(background_params));

    QDLayoutStack::Params inner_params;
    inner_params.rect = rectOf(0, BAR_HEIGHT, 800, 0);
    inner_params.orientation = "horizontal";
    inner_params.follows.flags = FOLLOWS_ALL;
    QDLayoutStack* inner = QDUICtrlFactory::create<QDLayoutStack>(inner_params);
    notification_area->addChild(inner);

    QDLayoutPanel::Params message_params;
    message_params.rect = rectOf(0, BAR_HEIGHT, 0, 0);
    QDLayoutPanel* message_panel = QDUICtrlFactory::create<QDLayoutPanel>(message_params);
    inner->addChild(message_panel);
    // The message panel has its width before the text is fitted into it.
    inner->updateLayout();

    QDIconCtrl::Params icon_params;
    icon_params.name = "notification_icon";
    icon_params.rect = rectOf(5, 25, 21, 10);
    message_panel->addChild(QDUICtrlFactory::create<QDIconCtrl>(icon_params));

    QDTextBox::Params text_params;
    text_params.name = "notification_text";
    // Leaves 5 pixels free on the right: in a panel 600 wide the box runs from 31 to 595.
    text_params.rect = rectOf(31, 23, message_panel->getRect().getWidth() - 5, 3);
    // Text boxes are read-only: their read-only colour is the one drawn.
    text_params.text_color = mShadeTextColor;
    text_params.text_readonly_color = mShadeTextColor;
    text_params.font = QDFontGL::getFontSansSerifSmallBold();
    text_params.use_ellipses = true;
    text_params.wrap = true;
    text_params.follows.flags = FOLLOWS_ALL;
    message_panel->addChild(QDUICtrlFactory::create<QDTextBox>(text_params));

    // Created empty; addFormRows fills it anew for each notification and sets its width.
    QDLayoutPanel::Params form_params;
    form_params.name = "form_elements";
    form_params.auto_resize = false;
    form_params.user_resize = false;
    form_params.rect = rectOf(0, BAR_HEIGHT, 130, 0);
    inner->addChild(QDUICtrlFactory::create<QDLayoutPanel>(form_params));

    QDLayoutPanel::Params close_params;
    close_params.name = "close_panel";
    close_params.auto_resize = false;
    close_params.user_resize = false;
    close_params.rect = rectOf(0, BAR_HEIGHT, 25, 0);
    // The panel exists even when closing is not allowed, so setCanClose can reveal it later.
    close_params.visible = p.can_close();
    QDLayoutPanel* close_panel = QDUICtrlFactory::create<QDLayoutPanel>(close_params);
    inner->addChild(close_panel);

    QDButton::Params close_button;
    close_button.name = "close_notification";
    close_button.rect = rectOf(5, 23, 21, 7);
    close_button.image_color = QDUIColorTable::getInstance()->getColor("DkGray_66");
    close_button.image_unselected = QDRender2D::getUIImage("Icon_Close_Foreground").get();
    close_button.image_selected = QDRender2D::getUIImage("Icon_Close_Press").get();
    close_button.click_callback.function = [this](QDUICtrl*, const QDSD&) { onCloseNotification(); };
    close_panel->addChild(QDUICtrlFactory::create<QDButton>(close_button));
}

QDLayoutPanel* QDWindowShade::notificationArea() const
{
    return childNamed<QDLayoutPanel>(this, "notification_area");
}

QDLayoutPanel* QDWindowShade::backgroundArea() const
{
    return childNamed<QDLayoutPanel>(this, "background_area");
}

QDLayoutPanel* QDWindowShade::formPanel() const
{
    return childNamed<QDLayoutPanel>(this, "form_elements");
}

// show appends, so the newest entry is at the back. An empty queue gives a null pointer, which
// callers must test.
QDNotificationPtr QDWindowShade::latest() const
{
    return mNotificationQueue.empty() ? QDNotificationPtr() : mNotificationQueue.back();
}

// Displays the newcomer at once, without waiting for the bar to close. The notification it covers
// stays queued beneath and is displayed again when the newer ones are finished.
void QDWindowShade::show(const QDNotificationPtr& notification)
{
    mNotificationQueue.push_back(notification);
    displayLatestNotification();
}

// Hides the bar but leaves the queue alone, so draw brings a notification that is still open back
// once the bar has slid shut.
void QDWindowShade::hide()
{
    if (QDLayoutPanel* area = notificationArea())
    {
        area->setVisible(false);
    }
}

void QDWindowShade::displayLatestNotification()
{
    const QDNotificationPtr notification = latest();
    QDLayoutPanel* area = notificationArea();
    QDLayoutPanel* form_panel = formPanel();
    if (!notification || !area || !form_panel)
    {
        return;
    }
    // Answers gathered for one notification must not be sent with another. A notification
    // displayed a second time therefore starts without its earlier input.
    mResponseValues = QDSD::emptyMap();
    if (QDIconCtrl* icon = childNamed<QDIconCtrl>(area, "notification_icon"))
    {
        icon->setValue(QDSD(notification->getIcon()));
    }
    if (QDTextBox* text = childNamed<QDTextBox>(area, "notification_text"))
    {
        const std::string message = notification->getMessage();
        text->setValue(QDSD(message));
        // The box may cut a long message with ellipses, so the tooltip carries it whole.
        text->setToolTip(message);
    }

    // The buttons about to go must not stay the panel's default. The old rows
    // die at the end of the frame rather than now: this may run from a
    // response to one of their own buttons (a responder that shows the next
    // notification here), whose click is still being handled.
    form_panel->setDefaultBtn(nullptr);
    // removeChild changes the list of children, so the loop walks a copy.
    const std::vector<QDView*> old_rows(form_panel->getChildList()->begin(), form_panel->getChildList()->end());
    for (QDView* row : old_rows)
    {
        // Done while the row is still in the panel, so that a row on its way out does not keep the
        // keyboard focus.
        gFocusMgr.releaseFocusIfNeeded(row);
        form_panel->removeChild(row);
        row->die();
    }
    // addFormRows adds to the panel's current height, so without this reset the bar would grow
    // with each display.
    form_panel->reshape(form_panel->getRect().getWidth(), BAR_HEIGHT);
    addFormRows(notification->getForm());

    area->setVisible(true);
    if (QDLayoutPanel* background = backgroundArea())
    {
        background->setBackgroundVisible(mIsModal);
    }
    // The shade itself catches the mouse only when modal; otherwise the view beneath stays usable
    // around the bar.
    setMouseOpaque(mIsModal);
}

// Places the ignore checkbox and the buttons side by side from x = 10, while each text field takes
// a row of its own. x is the next free position in the row at y, and width tracks the widest row
// including its right margin.
void QDWindowShade::addFormRows(const QDNotificationFormPtr& form)
{
    QDLayoutPanel* form_panel = formPanel();
    std::int32_t x = 10;
    std::int32_t width = 10;
    std::int32_t y = ROW_TOP;

    if (form && form->getIgnoreType() != QDNotificationForm::IGNORE_KIND_NONE)
    {
        QDCheckBoxCtrl::Params check_params;
        check_params.name = "ignore_check";
        check_params.rect = rectOf(10, ROW_TOP, 10, 3);
        check_params.label = form->getIgnoreMessage();
        QDTextBox::Params label_text;
        label_text.text_color = QDUIColor(QDColor4::black);
        label_text.text_readonly_color = QDUIColor(QDColor4::black);
        check_params.label_text = label_text;
        check_params.initial_value = form->getIgnored();
        check_params.commit_callback.function = [this](QDUICtrl* ctrl, const QDSD&) { onClickIgnore(ctrl); };
        QDCheckBoxCtrl* check = QDUICtrlFactory::create<QDCheckBoxCtrl>(check_params);
        // The rect given above has no width, from 10 to 10, so the checkbox takes its contents'
        // bounds before its right edge is used.
        check->setRect(check->getBoundingRect());
        form_panel->addChild(check);
        x = check->getRect().mRight + 10;
        width = std::max(10, x);
    }

    // A null form counts as having no elements, which leaves the panel 10 wide and at its height
    // of 30.
    const std::int32_t count = form ? form->getNumElements() : 0;
    for (std::int32_t i = 0; i < count; ++i)
    {
        const QDSD element = form->getElement(i);
        const std::string type = element["type"].asString();
        const std::string name = element["name"].asString();
        if (type == "button")
        {
            QDButton::Params button_params;
            button_params.name = name;
            button_params.label = element["text"].asString();
            button_params.rect = rectOf(x, y, x, y - ROW_HEIGHT);
            button_params.auto_resize = true;
            // The name is captured by value because the callback runs long after this loop pass
            // has ended.
            button_params.click_callback.function = [this, name](QDUICtrl*, const QDSD&)
            { onClickNotificationButton(name); };
            QDButton* button = QDUICtrlFactory::create<QDButton>(button_params);
            // The button was made with no width, so it must be resized before x can move past its
            // right edge.
            button->autoResize();
            form_panel->addChild(button);
            if (element["default"].asBoolean())
            {
                form_panel->setDefaultBtn(button);
            }
            x = button->getRect().mRight + 10;
            width = std::max(width, x);
        }
        else if (type == "text" || type == "password")
        {
            // x is still 10 only when nothing stands in the current row. The field then uses that
            // row, otherwise it drops to the next: a first field has its top at 27 and a second at
            // 0, but after a checkbox even the first starts at 0.
            const std::int32_t top = x == 10 ? y : y - ROW_STEP;

            QDTextBox::Params label_params;
            label_params.name = name + "_label";
            label_params.rect = rectOf(10, top, 130, top - ROW_HEIGHT);
            label_params.initial_value = element["text"];
            label_params.text_color = mShadeTextColor;
            label_params.text_readonly_color = mShadeTextColor;
            label_params.font_valign = QDFontGL::VCENTER;
            label_params.v_pad = 5;
            QDTextBox* label = QDUICtrlFactory::create<QDTextBox>(label_params);
            label->reshapeToFitText();
            // Fitting sets the width from the text, and the height then goes back to 24 so that
            // the label lines up with its editor.
            label->reshape(label->getRect().getWidth(), ROW_HEIGHT);
            form_panel->addChild(label);
            const std::int32_t label_right = label->getRect().mRight;

            QDLineEditor::Params editor_params;
            editor_params.name = name;
            editor_params.is_password = type == "password";
            editor_params.rect = rectOf(label_right + 10, top, label_right + 130, top - ROW_HEIGHT);
            // Each keystroke records the text, so the answers are current whenever a button is
            // clicked. A field never typed in is absent from them.
            editor_params.keystroke_callback = [this, name](QDLineEditor* editor)
            { onEnterNotificationText(editor, name); };
            form_panel->addChild(QDUICtrlFactory::create<QDLineEditor>(editor_params));

            width = std::max(width, label_right + 140);
            y = top - ROW_STEP;
            x = 10;
        }
    }

    // The rows were laid out downward from the top row; the panel grows to
    // hold them and they are moved up into it. Where they end up does not
    // depend on the sides each child follows while the panel is reshaped.
    const std::int32_t height = form_panel->getRect().getHeight() - y + ROW_TOP;
    // With one text field y ends at 0: the height is 30 - 0 + 27 = 57, and a shift of 27 lifts the
    // field's top from 27 to 54. With buttons alone y stays 27, so the height stays 30 and nothing
    // moves.
    const std::int32_t shift = ROW_TOP - y;
    // Kept for draw, which weighs it against the height of the message.
    mFormPanelHeight = height;
    std::vector<std::pair<QDView*, std::int32_t>> bottoms;
    for (QDView* child : *form_panel->getChildList())
    {
        bottoms.emplace_back(child, child->getRect().mBottom);
    }
    form_panel->reshape(width, height);
    form_panel->setMinDim(width);
    for (const auto& [child, bottom] : bottoms)
    {
        // Moves by the difference between the wanted and the present bottom. A child at 3 with a
        // shift of 27 belongs at 30; if the reshape already took it there, it moves by 0.
        child->translate(0, bottom + shift - child->getRect().mBottom);
    }
}

// Also does the queue's upkeep, so an answer, a cancellation or an expiry that happens elsewhere
// is noticed on the next frame without a callback.
void QDWindowShade::draw()
{
    QDLayoutPanel* area = notificationArea();
    if (!area)
    {
        QDView::draw();
        return;
    }
    if (QDTextBox* text = childNamed<QDTextBox>(area, "notification_text"))
    {
        const std::int32_t needed = text->getTextBoundingRect().getHeight() + 15;
        const std::int32_t lowest = std::max(BAR_HEIGHT, mFormPanelHeight);
        // Without form rows, text 10 high needs 25 and gets the minimum of 30, text 40 high gets
        // 55, and text 120 high needs 135 but is held to 100.
        const std::int32_t height = needed < lowest ? lowest : std::min(needed, MAX_BAR_HEIGHT);
        area->reshape(area->getRect().getWidth(), height);
    }

    QDView::draw();

    // Only a run of finished entries at the back is removed. One that finishes beneath an open
    // notification stays until it becomes the newest.
    while (!mNotificationQueue.empty() && isDone(mNotificationQueue.back()))
    {
        mNotificationQueue.pop_back();
        area->setVisible(false);
    }
    if (!mNotificationQueue.empty())
    {
        // The next one comes in only once the bar has slid shut.
        if (area->getVisibleAmount() < 0.01f)
        {
            displayLatestNotification();
        }
    }
    else
    {
        area->setVisible(false);
    }

    // The dimming and the mouse catching last until the bar has slid away completely. The visible
    // flag is tested too, since a bar just made visible can still report an amount near zero.
    if (!area->getVisible() && area->getVisibleAmount() < 0.001f)
    {
        if (QDLayoutPanel* background = backgroundArea())
        {
            background->setBackgroundVisible(false);
        }
        setMouseOpaque(false);
    }
}

bool QDWindowShade::isDone(const QDNotificationPtr& notification) const
{
    // A null entry cannot be shown or answered: it goes like a finished one.
    if (!notification)
    {
        return true;
    }
    const QDDate& expiry = notification->getExpiration();
    // An expiry of zero seconds since the epoch stands for a notification that does not expire.
    return notification->isCancelled() || notification->isRespondedTo() ||
           (expiry.secondsSinceEpoch() != 0.0 && expiry < QDDate::now());
}

void QDWindowShade::setBackgroundImage(QDUIImage* image)
{
    if (QDLayoutPanel* area = notificationArea())
    {
        area->setAlphaBackgroundImage(image);
    }
}

void QDWindowShade::setTextColor(const QDColor4& color)
{
    if (QDTextBox* text = childNamed<QDTextBox>(this, "notification_text"))
    {
        text->setColor(color);
        text->setReadOnlyColor(color);
    }
}

void QDWindowShade::setCanClose(bool can_close)
{
    if (QDLayoutPanel* close_panel = childNamed<QDLayoutPanel>(this, "close_panel"))
    {
        close_panel->setVisible(can_close);
    }
}

// Leaves the queue alone: the notification becomes cancelled, and draw then drops it and closes
// the bar.
void QDWindowShade::onCloseNotification()
{
    if (const QDNotificationPtr notification = latest())
    {
        QDNotifications::getInstance()->cancel(notification);
    }
}

// Adds the clicked button as true to the typed text and sends the whole map; buttons not clicked
// are absent from it. The response may display another notification here and reset the map, so
// nothing is read from it afterwards.
void QDWindowShade::onClickNotificationButton(const std::string& name)
{
    if (const QDNotificationPtr notification = latest())
    {
        mResponseValues[name] = true;
        notification->respond(mResponseValues);
    }
}

void QDWindowShade::onEnterNotificationText(QDUICtrl* ctrl, const std::string& name)
{
    if (ctrl)
    {
        mResponseValues[name] = ctrl->getValue().asString();
    }
}

// Stores the choice at once but does not answer the notification, which stays open.
void QDWindowShade::onClickIgnore(QDUICtrl* ctrl)
{
    const QDNotificationPtr notification = latest();
    if (notification && ctrl)
    {
        notification->setIgnored(ctrl->getValue().asBoolean());
    }
}
