/*
 * Turns the base text widget into a clickable label with sounds, text arguments and size-to-fit.
 * Mouse events go to the base first, and the click callback runs only for a release that the base
 * left unhandled while this widget held the mouse capture. Text passes through mText, which keeps
 * the template, and the base receives the expanded string.
 */
#include "qdtextbox.h"

#include "qdfocusmgr.h"
#include "qdui.h"
#include "qduicursor.h"
#include "qduictrlfactory.h"

namespace
{
QDChildRegistry<QDDefaultChildRegistry>::Register<QDTextBox> sRegisterTextBox("text");

void playUISound(const char* name)
{
    if (QDUI::instanceExists())
    {
        make_ui_sound(name);
    }
}
} // namespace

QDTextBox::QDTextBox(const Params& p) : QDTextBase(p)
{
    mSkipTripleClick = true;
}

QDTextBox::~QDTextBox() = default;

bool QDTextBox::handleMouseDown(std::int32_t x, std::int32_t y, MASK mask)
{
    const bool handled = QDTextBase::handleMouseDown(x, y, mask);
    // The sound flags are bits: 1 is the press, 2 the release, 3 both.
    if (getSoundFlags() & 1)
    {
        playUISound("UISndClick");
    }
    // Capturing lets the release arrive here even if the pointer has left the widget.
    if (handled || mClickedCallback)
    {
        gFocusMgr.setMouseCapture(this);
        return true;
    }
    return false;
}

bool QDTextBox::handleMouseUp(std::int32_t x, std::int32_t y, MASK mask)
{
    bool handled = QDTextBase::handleMouseUp(x, y, mask);
    if (getSoundFlags() & 2)
    {
        playUISound("UISndClickRelease");
    }
    if (hasMouseCapture())
    {
        // Capture is given up before the callback runs, so a capture taken by the callback
        // survives.
        gFocusMgr.setMouseCapture(nullptr);
        if (!handled && mClickedCallback)
        {
            mClickedCallback();
            handled = true;
        }
    }
    return handled;
}

bool QDTextBox::handleHover(std::int32_t x, std::int32_t y, MASK mask)
{
    if (QDTextBase::handleHover(x, y, mask))
    {
        return true;
    }
    if (mClickedCallback && mShowCursorHand)
    {
        qdSetUICursor(UI_CURSOR_HAND);
        return true;
    }
    return false;
}

void QDTextBox::setEnabled(bool enabled)
{
    const bool read_only = !enabled;
    if (read_only != mReadOnly)
    {
        mReadOnly = read_only;
        updateSegments();
    }
    QDTextBase::setEnabled(enabled);
}

QDSD QDTextBox::getValue() const
{
    return getViewModel()->getValue();
}

bool QDTextBox::setTextArg(const std::string& key, const std::string& text)
{
    mText.setArg(key, text);
    // Calls the base version because this class's setText would overwrite the template with the
    // expanded text.
    QDTextBase::setText(mText.getString(), QDStyle::Params());
    return true;
}

void QDTextBox::setText(const std::string& text, const QDStyle::Params& input_params)
{
    mText.assign(text);
    QDTextBase::setText(mText.getString(), input_params);
}

void QDTextBox::setClickedCallback(void (*cb)(void*), void* userdata)
{
    mClickedCallback = [cb, userdata]() { cb(userdata); };
}

std::int32_t QDTextBox::getTextPixelWidth()
{
    return getTextBoundingRect().getWidth();
}

std::int32_t QDTextBox::getTextPixelHeight()
{
    return getTextBoundingRect().getHeight();
}

void QDTextBox::reshapeToFitText(bool called_from_parent)
{
    reflow();
    // Padding counts on both sides: text 100 wide with mHPad 4 gives 108.
    const std::int32_t width = getTextPixelWidth() + 2 * mHPad;
    const std::int32_t height = getTextPixelHeight() + 2 * mVPad;
    reshape(width, height, called_from_parent);
}
