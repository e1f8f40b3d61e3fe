/*
 * Implements a control that edits a two-component vector through two number fields or by dragging
 * in a rectangular area. The pair mValueX and mValueY is the shared state: field edits, drags and
 * setValue all pass through clampAndRound and then update(), which writes the result back to the
 * fields. Edits and drags also commit, while setValue does not. postBuild() computes the
 * logarithmic scales from the size of the touch area, so it must run before pixels and values are
 * converted on a logarithmic axis.
 */
#include "qdxyvector.h"

#include <cmath>
#include <cstring>

#include "qdfocusmgr.h"
#include "qdrender.h"
#include "qdrender2dutils.h"
#include "qdtextvalidate.h"
#include "qdui.h"
#include "qduictrlfactory.h"

namespace
{
QDChildRegistry<QDDefaultChildRegistry>::Register<QDXYVector> sRegisterXYVector("xy_vector");

// In radians, about 30 degrees to either side of the shaft, so the tip opens by about 60.
constexpr float ARROW_ANGLE = 0.5235988f;

void playSound(const char* name)
{
    // Without a QDUI instance the sound is skipped and the control keeps working.
    if (QDUI::instanceExists())
    {
        make_ui_sound(name);
    }
}

void drawArrow(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, const QDColor4& color)
{
    gl_line_2d(x1, y1, x2, y2, color);
    // The head shrinks for short arrows: a span over 9 pixels on either axis gives side length 10,
    // otherwise 6. A shaft from (0,0) to (20,0) has its rear corners near (11,-5) and (11,5).
    const float size = (std::abs(x2 - x1) > 9 || std::abs(y2 - y1) > 9) ? 10.f : 6.f;
    const float angle = static_cast<float>(std::atan2(static_cast<double>(y2 - y1), static_cast<double>(x2 - x1)));
    const float p1x = static_cast<float>(x2) - std::cos(angle + ARROW_ANGLE) * size;
    const float p1y = static_cast<float>(y2) - std::sin(angle + ARROW_ANGLE) * size;
    const float p2x = static_cast<float>(x2) - std::cos(angle - ARROW_ANGLE) * size;
    const float p2y = static_cast<float>(y2) - std::sin(angle - ARROW_ANGLE) * size;
    gl_triangle_2d(x2, y2, static_cast<std::int32_t>(p1x), static_cast<std::int32_t>(p1y),
                   static_cast<std::int32_t>(p2x), static_cast<std::int32_t>(p2y), color, true);
}

// Half-open test with y growing upwards: a rectangle from 10 to 110 contains 10 but not 110.
bool inside(const QDRectBase<int>& rect, std::int32_t x, std::int32_t y)
{
    return rect.mLeft <= x && x < rect.mRight && rect.mBottom <= y && y < rect.mTop;
}
} // namespace

QDXYVector::QDXYVector(const Params& p)
    : QDUICtrl(p, new QDViewModel()), mMinValueX(p.min_val_x()), mMaxValueX(p.max_val_x()),
      mIncrementX(p.increment_x()), mMinValueY(p.min_val_y()), mMaxValueY(p.max_val_y()),
      mIncrementY(p.increment_y()), mArrowColor(p.arrow_color()), mAreaColor(p.area_color()),
      mGridColor(p.grid_color()), mLogarithmic(p.logarithmic())
{
    // Without a ghost colour of its own, the ghost is the arrow colour. Either way its alpha is
    // cut to 30 percent.
    QDColor4 ghost = (p.ghost_color.isProvided() ? p.ghost_color() : p.arrow_color()).get();
    ghost.mV[3] *= 0.3f;
    mGhostColor = QDUIColor(ghost);

    const std::int32_t width = getRect().getWidth();
    const std::int32_t height = getRect().getHeight();
    const std::int32_t middle = width / 2;
    const std::int32_t pad = p.padding();
    const std::int32_t label_width = p.label_width();
    const std::int32_t bar = p.edit_bar_height();

    QDViewBorder::Params border_p(p.border());
    border_p.rect = getLocalRect();
    mBorder = QDUICtrlFactory::create<QDViewBorder>(border_p);
    addChild(mBorder);

    QDTextBox::Params x_label_p;
    x_label_p.initial_value = QDSD(p.x_entry().label());
    // The label ends at label_width and the field starts at pad + label_width, which leaves a gap
    // of one pad. With pad 4 and label_width 16 the label spans 4 to 16 and the field starts at
    // 20. The Y pair repeats this from the middle.
    x_label_p.rect = QDRectBase<int>(pad, height - pad, label_width, height - bar);
    mXLabel = QDUICtrlFactory::create<QDTextBox>(x_label_p);
    addChild(mXLabel);

    QDLineEditor::Params x_entry_p(p.x_entry());
    x_entry_p.rect = QDRectBase<int>(pad + label_width, height - pad, middle, height - bar);
    mXEntry = QDUICtrlFactory::create<QDLineEditor>(x_entry_p);
    // Both fields share one handler, which reads the two together, so it does not matter which of
    // them changed.
    mXEntry->setCommitCallback([this](QDUICtrl*, const QDSD&) { onEditChange(); });
    mXEntry->setPrevalidateInput(QDTextValidate::validateFloat);
    addChild(mXEntry);

    QDTextBox::Params y_label_p;
    y_label_p.initial_value = QDSD(p.y_entry().label());
    y_label_p.rect = QDRectBase<int>(middle + pad, height - pad, middle + label_width, height - bar);
    mYLabel = QDUICtrlFactory::create<QDTextBox>(y_label_p);
    addChild(mYLabel);

    QDLineEditor::Params y_entry_p(p.y_entry());
    y_entry_p.rect = QDRectBase<int>(middle + pad + label_width, height - pad, width - pad, height - bar);
    mYEntry = QDUICtrlFactory::create<QDLineEditor>(y_entry_p);
    mYEntry->setCommitCallback([this](QDUICtrl*, const QDSD&) { onEditChange(); });
    mYEntry->setPrevalidateInput(QDTextValidate::validateFloat);
    addChild(mYEntry);

    QDPanel::Params area_p(p.touch_area());
    // Fills the space below the field row. With height 200, bar 25 and pad 4 the row spans 196
    // down to 175 and the area 171 down to 4.
    area_p.rect = QDRectBase<int>(pad, height - bar - pad, width - pad, pad);
    mTouchArea = QDUICtrlFactory::create<QDPanel>(area_p);
    addChild(mTouchArea);
}

QDXYVector::~QDXYVector() = default;

bool QDXYVector::postBuild()
{
    const QDRectBase<int>& area = mTouchArea->getRect();
    const std::int32_t area_width = area.mRight - area.mLeft;
    const std::int32_t area_height = area.mTop - area.mBottom;
    // The scale is ln(max) spread over half the area, since zero sits in the centre. For max 100
    // and width 200 it is about 0.046 per pixel, so 100 pixels from the centre an exact
    // exponential gives 100, less 1.
    mLogScaleX = area_width > 0 ? 2.f * std::log(mMaxValueX) / static_cast<float>(area_width) : 0.f;
    mLogScaleY = area_height > 0 ? 2.f * std::log(mMaxValueY) / static_cast<float>(area_height) : 0.f;
    // A maximum of 1 or less (or none at all) leaves no logarithmic range.
    if (!std::isfinite(mLogScaleX))
    {
        // ln(0) is minus infinity and the logarithm of a negative number is NaN; neither may reach
        // the pixel conversions.
        mLogScaleX = 0.f;
    }
    if (!std::isfinite(mLogScaleY))
    {
        mLogScaleY = 0.f;
    }
    return true;
}

float QDXYVector::clampAndRound(float value, float min_value, float max_value, float increment)
{
    float clamped = value < min_value ? min_value : (max_value < value ? max_value : value);
    // Comparisons with NaN are false, so NaN slips through the clamp above and is caught here.
    if (std::isnan(clamped))
    {
        clamped = min_value;
    }
    // Without a step there is nothing to round to.
    if (!(increment > 0.f))
    {
        return clamped;
    }
    const float inverse = 1.f / increment;
    // Rounds to the nearest multiple of the step, halves upwards: with step 0.25, 0.37 becomes
    // 0.25 and -0.375 becomes -0.25.
    return std::floor(inverse * clamped + 0.5f) * increment;
}

// Approximates e^t by building the bits of a double: k lands in the upper word, where each 1048576
// added raises the exponent by one and doubles the result. It is not exact; t = 0 gives about
// 0.97. Keep t within about 700 of zero so that the sum fits a signed 32-bit integer.
float QDXYVector::fastExp(float t)
{
    const float u = t * 0.99999994f * 1512775.375f;
    const std::int32_t k = static_cast<std::int32_t>(std::floor(u + 0.5f));
    const std::uint64_t bits = static_cast<std::uint64_t>(static_cast<std::uint32_t>(k + 1072632447)) << 32;
    double result = 0.0;
    std::memcpy(&result, &bits, sizeof(result));
    return static_cast<float>(result);
}

void QDXYVector::setValue(const QDSD& value)
{
    // Anything but an array leaves the current value untouched.
    if (!value.isArray())
    {
        return;
    }
    mValueX = clampAndRound(static_cast<float>(value[0].asReal()), mMinValueX, mMaxValueX, mIncrementX);
    mValueY = clampAndRound(static_cast<float>(value[1].asReal()), mMinValueY, mMaxValueY, mIncrementY);
    update();
}

QDSD QDXYVector::getValue() const
{
    QDSD value = QDSD::emptyArray();
    value.append(QDSD(static_cast<double>(mValueX)));
    value.append(QDSD(static_cast<double>(mValueY)));
    return value;
}

void QDXYVector::update()
{
    mXEntry->setValue(QDSD(static_cast<double>(mValueX)));
    mYEntry->setValue(QDSD(static_cast<double>(mValueY)));
}

void QDXYVector::onEditChange()
{
    if (!getEnabled())
    {
        return;
    }
    const float x = static_cast<float>(mXEntry->getValue().asReal());
    const float y = static_cast<float>(mYEntry->getValue().asReal());
    // Compares the typed numbers before rounding. With step 1 and value 1, typing 1.2 passes this
    // test, is rewritten as 1 and still commits.
    if (x == mValueX && y == mValueY)
    {
        return;
    }
    mValueX = clampAndRound(x, mMinValueX, mMaxValueX, mIncrementX);
    mValueY = clampAndRound(y, mMinValueY, mMaxValueY, mIncrementY);
    update();
    onCommit();
}

// The centre of the area is zero and its full width stands for twice the maximum; the minimum
// plays no part, so callers must clamp. On a linear axis with max 10 and width 200, 50 pixels
// right of the centre gives 50 * 20 / 200 = 5.
void QDXYVector::pixelToValue(std::int32_t x, std::int32_t y, float& vx, float& vy) const
{
    const QDRectBase<int>& area = mTouchArea->getRect();
    const std::int32_t cx = (area.mLeft + area.mRight) / 2;
    const std::int32_t cy = (area.mTop + area.mBottom) / 2;
    const std::int32_t area_width = area.mRight - area.mLeft;
    const std::int32_t area_height = area.mTop - area.mBottom;
    if (useLogX())
    {
        const float s = x >= cx ? 1.f : -1.f;
        // The exponential works on the distance from the centre and the sign is put back
        // afterwards, so both halves mirror each other. Subtracting 1 undoes the 1 that
        // valueToPixel adds.
        vx = s * (fastExp(static_cast<float>(std::abs(x - cx)) * mLogScaleX) - 1.f);
    }
    else
    {
        vx = area_width > 0 ? static_cast<float>(x - cx) * (mMaxValueX + mMaxValueX) / static_cast<float>(area_width)
                            : 0.f;
    }
    if (useLogY())
    {
        const float s = y >= cy ? 1.f : -1.f;
        vy = s * (fastExp(static_cast<float>(std::abs(y - cy)) * mLogScaleY) - 1.f);
    }
    else
    {
        vy = area_height > 0
                 ? static_cast<float>(y - cy) * (mMaxValueY + mMaxValueY) / static_cast<float>(area_height)
                 : 0.f;
    }
}

void QDXYVector::valueToPixel(float vx, float vy, std::int32_t& px, std::int32_t& py) const
{
    const QDRectBase<int>& area = mTouchArea->getRect();
    const std::int32_t cx = (area.mLeft + area.mRight) / 2;
    const std::int32_t cy = (area.mTop + area.mBottom) / 2;
    const float range_x = mMaxValueX + mMaxValueX;
    const float range_y = mMaxValueY + mMaxValueY;
    if (useLogX())
    {
        const std::int32_t s = vx >= 0.f ? 1 : -1;
        // Adding 1 keeps the logarithm defined at zero and its result non-negative. The cast drops
        // the fraction, moving the point towards the centre. The scale is a divisor, so useLogX()
        // must be false while it is 0.
        px = cx + s * static_cast<std::int32_t>(std::log(std::fabs(vx) + 1.f) / mLogScaleX);
    }
    else
    {
        px = range_x != 0.f
                 ? static_cast<std::int32_t>(static_cast<float>(area.mRight - area.mLeft) * vx / range_x +
                                             static_cast<float>(cx))
                 : cx;
    }
    if (useLogY())
    {
        const std::int32_t s = vy >= 0.f ? 1 : -1;
        py = cy + s * static_cast<std::int32_t>(std::log(std::fabs(vy) + 1.f) / mLogScaleY);
    }
    else
    {
        py = range_y != 0.f
                 ? static_cast<std::int32_t>(static_cast<float>(area.mTop - area.mBottom) * vy / range_y +
                                             static_cast<float>(cy))
                 : cy;
    }
}

void QDXYVector::draw()
{
    const QDRectBase<int>& area = mTouchArea->getRect();
    const std::int32_t cx = (area.mLeft + area.mRight) / 2;
    const std::int32_t cy = (area.mTop + area.mBottom) / 2;
    std::int32_t px = 0;
    std::int32_t py = 0;
    valueToPixel(mValueX, mValueY, px, py);

    gl_rect_2d(area, mAreaColor.get(), true);
    gl_line_2d(cx, area.mTop, cx, area.mBottom, mGridColor.get());
    gl_line_2d(area.mLeft, cy, area.mRight, cy, mGridColor.get());
    if (hasMouseCapture())
    {
        // During a drag the ghost position stays as the last draw before the capture left it, so
        // the faint arrow shows where the drag began.
        drawArrow(cx, cy, mGhostX, mGhostY, mGhostColor.get());
    }
    else
    {
        mGhostX = px;
        mGhostY = py;
    }
    if (std::fabs(mValueX) >= mIncrementX || std::fabs(mValueY) >= mIncrementY)
    {
        drawArrow(cx, cy, px, py, mArrowColor.get());
    }
    else
    {
        // The circle below takes no colour argument, so when no arrow is drawn the current colour
        // has to be set here.
        gGL.color4fv(mArrowColor.get().mV);
    }
    gl_circle_2d(static_cast<float>(cx), static_cast<float>(cy), 2.f, 12, true);
    QDUICtrl::draw();
}

bool QDXYVector::handleMouseDown(std::int32_t x, std::int32_t y, MASK mask)
{
    if (inside(mTouchArea->getRect(), x, y))
    {
        // Pressing just takes the capture; the value changes with the next hover event.
        gFocusMgr.setMouseCapture(this);
        playSound("UISndClick");
        return true;
    }
    return QDUICtrl::handleMouseDown(x, y, mask);
}

bool QDXYVector::handleHover(std::int32_t x, std::int32_t y, MASK)
{
    if (!hasMouseCapture())
    {
        return true;
    }
    float vx = 0.f;
    float vy = 0.f;
    // With the capture held, the pointer may be outside the area. The conversion then goes past
    // the maximum and the clamp below brings it back.
    pixelToValue(x, y, vx, vy);
    if (vx == mValueX && vy == mValueY)
    {
        return true;
    }
    mValueX = clampAndRound(vx, mMinValueX, mMaxValueX, mIncrementX);
    mValueY = clampAndRound(vy, mMinValueY, mMaxValueY, mIncrementY);
    update();
    onCommit();
    return true;
}

bool QDXYVector::handleMouseUp(std::int32_t x, std::int32_t y, MASK mask)
{
    if (hasMouseCapture())
    {
        // Released wherever the button comes up, so a drag that ends outside the area does not
        // keep the mouse. No commit is needed, as handleHover commits during the drag.
        gFocusMgr.setMouseCapture(nullptr);
        playSound("UISndClickRelease");
    }
    if (inside(mTouchArea->getRect(), x, y))
    {
        return true;
    }
    return QDUICtrl::handleMouseUp(x, y, mask);
}
