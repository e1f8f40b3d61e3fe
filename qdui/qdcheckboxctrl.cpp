/*
 * Builds a check box from a text box and a toggle button and keeps the two laid out together. The
 * constructor creates and measures the label first, because the button's rectangle is computed
 * from both the box and the label. Value and tentative state are passed on to the button, whose
 * click callback leads to onCommit here. Later text changes and resizes go through reshape, which
 * fits the label again and stretches the button to match.
 */
#include "qdcheckboxctrl.h"

#include <algorithm>
#include <cmath>

#include "qdcontrol.h"
#include "qduiconfig.h"
#include "qduictrlfactory.h"

namespace
{
QDChildRegistry<QDDefaultChildRegistry>::Register<QDCheckBoxCtrl> sRegisterCheckBox("check_box");

// The gap between the box and a wrapped label; the other two spacings are
// declared for the settings editor only.
std::int32_t checkboxHPad()
{
    QDControlGroup* config = qdUIConfigGroup();
    if (!config)
    {
        // Without a settings group the label sits with no gap.
        return 0;
    }
    for (const char* name : {"UICheckboxctrlSpacing", "UICheckboxctrlHPad", "UICheckboxctrlVPad"})
    {
        // Declaring a missing setting first means that the read below finds it, with 0 as its
        // default.
        if (!config->controlExists(name))
        {
            config->declareS32(name, 0, "Declared In Code", QDControlVariable::PERSIST_NO);
        }
    }
    return config->getS32("UICheckboxctrlHPad");
}
} // namespace

void QDCheckBoxCtrl::WordWrap::declareValues()
{
    declare("none", WRAP_NONE);
    declare("up", WRAP_UP);
    declare("down", WRAP_DOWN);
}

QDCheckBoxCtrl::Params::Params() = default;

QDCheckBoxCtrl::QDCheckBoxCtrl(const Params& p)
    : QDUICtrl(p, new QDViewModel()), mFont(p.font()), mTextEnabledColor(p.label_text().text_color()),
      mTextDisabledColor(p.label_text().text_readonly_color()), mWordWrap(p.word_wrap())
{
    getViewModel()->setValue(QDSD(p.initial_value()));
    getViewModel()->resetDirty();
    const std::int32_t hpad = checkboxHPad();

    setUseBoundingRect(true);

    std::string label = p.label();
    if (label.empty())
    {
        // An empty label is replaced by a space, so the text box is built and measured with some
        // text.
        label = " ";
    }

    QDTextBox::Params tbparams = p.label_text();
    tbparams.initial_value = QDSD(label);
    // A font given for the check box itself wins over the one in label_text, but only if its block
    // validates.
    if (p.font.isProvided() && p.font.validateBlock(false))
    {
        tbparams.font = p.font();
    }
    tbparams.fillFrom(QDUICtrlFactory::getInstance()->getDefaultParams<QDTextBox::Params>());
    mLabel = QDUICtrlFactory::createWidgetImpl<QDTextBox>(tbparams, nullptr);
    mLabel->postBuild();

    const QDRectBase<int> box = p.check_button().rect();
    if (mWordWrap != WRAP_NONE)
    {
        mLabel->setWordWrap(true);
        QDRectBase<int> rect = mLabel->getRect();
        const std::int32_t width = p.rect().getWidth();
        // The label gets what the box and the gap leave over: with a width of 200, a box 16 wide
        // and a gap of 5, it is 179 wide.
        rect.mRight = rect.mLeft + (width - box.getWidth() - hpad);
        mLabel->setRect(rect);
    }
    // Fitting must come after the wrap width is set, since the number of lines depends on it.
    mLabel->reshapeToFitText(false);

    QDRectBase<int> label_rect = mLabel->getRect();
    if (mLabel->getLines().size() >= 2 && mWordWrap == WRAP_DOWN)
    {
        float multiple = 1.0f;
        if (tbparams.line_spacing().multiple.isChosen())
        {
            multiple = tbparams.line_spacing().multiple();
        }
        const QDFontGL* font = mLabel->getFont() ? mLabel->getFont() : QDFontGL::getFontSansSerif();
        // Adding 0.5 before floor rounds to the nearest pixel: a line height of 14 with a multiple
        // of 1.25 gives 17.5, which becomes 18.
        const std::int32_t line =
            static_cast<std::int32_t>(std::floor(font->getLineHeight() * multiple + 0.5f));
        // The first line stays where a one-line label would be; the others
        // hang below it.
        const QDRectBase<int> moved(label_rect.mLeft, label_rect.mBottom + line, label_rect.mRight,
                                    2 * label_rect.mBottom - label_rect.mTop + line);
        // With a bottom of 4, a top of 40 and lines of 12, the label moves to a top of 16 and a
        // bottom of -20; its height stays 36.
        mLabel->setRect(moved);
        label_rect = moved;
    }
    addChild(mLabel, 0);

    // The button spans box and label. A box from (2, 2) to (15, 15) and a label from (20, 0) to
    // (80, 16) give a left of 2, a bottom of 0, a width of 78 and a height of 16, so the button
    // ends at (80, 16).
    const std::int32_t left = box.mLeft;
    const std::int32_t bottom = std::min(box.mBottom, label_rect.mBottom);
    const std::int32_t width = std::max(box.mRight, label_rect.mRight - box.mLeft);
    const std::int32_t height = std::max(label_rect.getHeight(), box.mTop);
    const QDRectBase<int> button_rect(left, bottom + height, left + width, bottom);

    QDButton::Params params = p.check_button();
    params.rect = button_rect;
    params.commit_on_return = false;
    params.initial_value = QDSD(p.initial_value());
    params.follows.flags = FOLLOWS_LEFT | FOLLOWS_BOTTOM;
    // The button has toggled by the time the check box commits.
    params.click_callback.function = [this](QDUICtrl*, const QDSD&) { onCommit(); };
    params.fillFrom(QDUICtrlFactory::getInstance()->getDefaultParams<QDButton::Params>());
    mButton = QDUICtrlFactory::createWidgetImpl<QDButton>(params, nullptr);
    mButton->postBuild();
    // The initial value is not a change.
    mButton->resetDirty();
    addChild(mButton, 0);
}

QDCheckBoxCtrl::~QDCheckBoxCtrl() = default;

bool QDCheckBoxCtrl::toggle()
{
    return mButton->toggleState();
}

void QDCheckBoxCtrl::setEnabled(bool enabled)
{
    QDUICtrl::setEnabled(enabled);
    if (mLabel)
    {
        mLabel->setColor(enabled ? mTextEnabledColor : mTextDisabledColor);
    }
}

void QDCheckBoxCtrl::setValue(const QDSD& value)
{
    mButton->setValue(value);
}

QDSD QDCheckBoxCtrl::getValue() const
{
    return mButton->getValue();
}

bool QDCheckBoxCtrl::isDirty() const
{
    // mButton is null until the constructor has built it, hence the test.
    return mButton && mButton->isDirty();
}

void QDCheckBoxCtrl::resetDirty()
{
    if (mButton)
    {
        mButton->resetDirty();
    }
}

void QDCheckBoxCtrl::clear()
{
    setValue(QDSD(0));
}

// A disabled check box commits nothing. Otherwise the tentative mark is cleared and the bound
// setting written before the base class commits, so both are up to date by then.
void QDCheckBoxCtrl::onCommit()
{
    if (!getEnabled())
    {
        return;
    }
    setTentative(false);
    setControlValue(getValue());
    QDUICtrl::onCommit();
}

void QDCheckBoxCtrl::setTentative(bool tentative)
{
    mButton->setTentative(tentative);
}

bool QDCheckBoxCtrl::getTentative() const
{
    return mButton->getTentative();
}

void QDCheckBoxCtrl::setControlName(const std::string& name, QDView* context)
{
    // The button shows and writes the setting.
    mButton->setControlName(name, context);
}

void QDCheckBoxCtrl::setLabel(const std::string& label)
{
    mLabel->setText(label);
    // Reshaping to the unchanged size is what wraps the new text and refits the button around it.
    reshape(getRect().getWidth(), getRect().getHeight(), false);
}

std::string QDCheckBoxCtrl::getLabel() const
{
    return mLabel->getText();
}

bool QDCheckBoxCtrl::setLabelArg(const std::string& key, const std::string& text)
{
    const bool result = mLabel->setTextArg(key, text);
    reshape(getRect().getWidth(), getRect().getHeight(), false);
    return result;
}

// Resizes the control from its bottom left corner, then fits the label to the width right of its
// left edge, and last fits the button around the label. The order matters, because each step reads
// the rectangle left by the one before.
void QDCheckBoxCtrl::reshape(std::int32_t width, std::int32_t height, bool)
{
    const QDRectBase<int>& rect = getRect();
    if (width != rect.getWidth() || height != rect.getHeight())
    {
        setRect(QDRectBase<int>(rect.mLeft, rect.mBottom + height, rect.mLeft + width, rect.mBottom));
    }

    // Taken before the fit, which can move the top edge.
    const std::int32_t label_top = mLabel->getRect().mTop;
    mLabel->reshape(std::max(0, width - mLabel->getRect().mLeft), mLabel->getRect().getHeight(), true);
    mLabel->reshapeToFitText(true);
    QDRectBase<int> label_rect = mLabel->getRect();
    if (label_rect.mTop != label_top && mWordWrap == WRAP_DOWN)
    {
        // Puts the first line back where it was: if the top went from 16 to 28, delta is -12 and
        // both edges move down by 12, so the extra lines hang below.
        const std::int32_t delta = label_top - label_rect.mTop;
        label_rect.mTop += delta;
        label_rect.mBottom += delta;
        mLabel->setRect(label_rect);
    }

    const QDRectBase<int>& box = mButton->getRect();
    const std::int32_t bottom = std::min(box.mBottom, label_rect.mBottom);
    // The width is at least the current one: with a left of 2, a width of 78 and a label now
    // ending at 100, it becomes 98.
    const std::int32_t right = box.mLeft + std::max(box.getWidth(), label_rect.mRight - box.mLeft);
    const std::int32_t top = bottom + std::max(box.getHeight(), label_rect.mTop - box.mBottom);
    mButton->setShape(QDRectBase<int>(box.mLeft, top, right, bottom), false);

    // The children have moved, and the control uses their bounding rectangle.
    updateBoundingRect();
}

std::string QDCheckBoxCtrl::_getSearchText() const
{
    // A search can match the label or the tool tip; the two are joined with nothing between them.
    return getLabel() + getToolTip();
}

void QDCheckBoxCtrl::onSetHighlight() const
{
    if (mLabel)
    {
        // The label shows the match through the button's label colour path;
        // the text box keeps its own colour otherwise.
        mLabel->setColor(getHighlighted() ? QDUIColor(getHighlightColor())
                                          : (getEnabled() ? mTextEnabledColor : mTextDisabledColor));
    }
}
