/*
 * Lets the user turn a sphere that carries a sun or moon thumb, using four buttons, the arrow keys
 * or a mouse drag. The state is the quaternion mValue: applying it to the x axis gives the
 * direction in which the thumb is drawn, with z telling the front half from the back. Buttons and
 * keys go through buttonStep(), while a drag starts in handleMouseDown(), is applied by
 * handleHover() and ends in handleMouseUp(). Each change made by the user is followed by
 * onCommit(), so listeners read the new rotation. The touch area panel supplies the centre and
 * radius for both hit testing and drawing.
 */
#include "qdvirtualtrackball.h"

#include <algorithm>
#include <cmath>

#include "qdfocusmgr.h"
#include "qdrender.h"
#include "qdrender2dutils.h"
#include "qdui.h"
#include "qduictrlfactory.h"

namespace
{
QDChildRegistry<QDDefaultChildRegistry>::Register<QDVirtualTrackball> sRegisterTrackball("sun_moon_trackball");

constexpr float DEG_TO_RAD = 0.017453292f;
constexpr float RAD_TO_DEG = 57.29578f;
constexpr float PI = 3.1415927f;
constexpr float TWO_PI = 6.2831855f;
constexpr float HALF_PI = 1.5707964f;

void playSound(const char* name)
{
    // Stays silent when there is no QDUI instance to play through.
    if (QDUI::instanceExists())
    {
        make_ui_sound(name);
    }
}

void drawImage(const QDPointer<QDUIImage>& image, const QDRectBase<int>& rect, const QDColor4& color)
{
    if (image.isNull())
    {
        return;
    }
    gl_draw_scaled_image_with_border(rect.mLeft, rect.mBottom, rect.getWidth(), rect.getHeight(), image->getImage(),
                                     color, false, image->getClipRegion(), image->getScaleRegion());
}

std::int32_t imageWidth(const QDPointer<QDUIImage>& image)
{
    // A missing image counts as size 0, so the layout and drawing code needs no null checks of its
    // own.
    return image.notNull() ? image->getWidth() : 0;
}

std::int32_t imageHeight(const QDPointer<QDUIImage>& image)
{
    return image.notNull() ? image->getHeight() : 0;
}
} // namespace

// Any thumb mode other than exactly "moon" gives the sun. The two increments arrive in degrees and
// are kept in radians, as rotateBy() needs them.
QDVirtualTrackball::QDVirtualTrackball(const Params& p)
    : QDUICtrl(p, new QDViewModel()), mImageMoonBack(p.image_moon_back()), mImageMoonFront(p.image_moon_front()),
      mImageSunBack(p.image_sun_back()), mImageSunFront(p.image_sun_front()), mImageSphere(p.image_sphere()),
      mThumbMode(p.thumb_mode() == "moon" ? MOON : SUN), mIncrementMouse(p.increment_angle_mouse() * DEG_TO_RAD),
      mIncrementBtn(p.increment_angle_btn() * DEG_TO_RAD)
{
    const std::int32_t width = getRect().getWidth();
    const std::int32_t height = getRect().getHeight();
    const std::int32_t cx = width / 2;
    const std::int32_t cy = height / 2;

    QDViewBorder::Params border_p(p.border());
    // The border block is copied so that its rectangle can be replaced by the full local area of
    // this control.
    border_p.rect = getLocalRect();
    mBorder = QDUICtrlFactory::create<QDViewBorder>(border_p);
    addChild(mBorder);

    // Click and held-down share one handler, so holding a button takes the same steps as clicking
    // it. The callbacks capture this and are given to buttons that are added as its children.
    auto makeButton = [this](const QDButton::Params& block, const QDRectBase<int>& rect, void (QDVirtualTrackball::*click)(),
                             void (QDVirtualTrackball::*enter)())
    {
        QDButton::Params button_p(block);
        button_p.rect = rect;
        QDButton* button = QDUICtrlFactory::create<QDButton>(button_p);
        button->setCommitCallback([this, click](QDUICtrl*, const QDSD&) { (this->*click)(); });
        button->setHeldDownCallback([this, click](QDUICtrl*, const QDSD&) { (this->*click)(); });
        button->setMouseEnterCallback([this, enter](QDUICtrl*, const QDSD&) { (this->*enter)(); });
        addChild(button);
        return button;
    };
    auto makeLabel = [this](const QDTextBox::Params& block, const QDRectBase<int>& rect)
    {
        QDTextBox::Params label_p(block);
        label_p.rect = rect;
        // The label text in the block becomes the box's initial value.
        label_p.initial_value = QDSD(block.label());
        QDTextBox* label = QDUICtrlFactory::create<QDTextBox>(label_p);
        addChild(label);
        return label;
    };

    // Rectangles are given as left, top, right, bottom with y growing upwards. Each button is 32
    // by 32, centred on its edge, and shares its rectangle with the compass label. In a control
    // 200 wide, the top one runs from x 84 to 116.
    const QDRectBase<int> top_rect(cx - 16, height, cx + 16, height - 32);
    mBtnRotateTop = makeButton(p.btn_rotate_top(), top_rect, &QDVirtualTrackball::onRotateTopClick,
                               &QDVirtualTrackball::onRotateTopMouseEnter);
    mLabelN = makeLabel(p.lbl_north(), top_rect);
    const QDRectBase<int> right_rect(width - 32, cy + 16, width, cy - 16);
    mBtnRotateRight = makeButton(p.btn_rotate_right(), right_rect, &QDVirtualTrackball::onRotateRightClick,
                                 &QDVirtualTrackball::onRotateRightMouseEnter);
    mLabelE = makeLabel(p.lbl_east(), right_rect);
    const QDRectBase<int> bottom_rect(cx - 16, 32, cx + 16, 0);
    mBtnRotateBottom = makeButton(p.btn_rotate_bottom(), bottom_rect, &QDVirtualTrackball::onRotateBottomClick,
                                  &QDVirtualTrackball::onRotateBottomMouseEnter);
    mLabelS = makeLabel(p.lbl_south(), bottom_rect);
    const QDRectBase<int> left_rect(0, cy + 16, 32, cy - 16);
    mBtnRotateLeft = makeButton(p.btn_rotate_left(), left_rect, &QDVirtualTrackball::onRotateLeftClick,
                                &QDVirtualTrackball::onRotateLeftMouseEnter);
    mLabelW = makeLabel(p.lbl_west(), left_rect);

    const std::int32_t sphere_w = imageWidth(mImageSphere);
    const std::int32_t sphere_h = imageHeight(mImageSphere);
    QDPanel::Params area_p;
    area_p.name = "touch_area";
    // The area is centred and takes its size from the sphere image. Halving drops a remainder, so
    // an image 101 wide gives an area 100 wide; with no image the area is empty and free dragging
    // changes nothing.
    area_p.rect = QDRectBase<int>(cx - sphere_w / 2, cy + sphere_h / 2, cx + sphere_w / 2, cy - sphere_h / 2);
    mTouchArea = QDUICtrlFactory::create<QDPanel>(area_p);
    addChild(mTouchArea);
}

QDVirtualTrackball::~QDVirtualTrackball() = default;

void QDVirtualTrackball::setValue(const QDSD& value)
{
    // Anything but an array of four is ignored and leaves the rotation as it was. The rotation is
    // held in mValue, and neither this method nor getValue() touches the view model passed to the
    // base class.
    if (value.isArray() && value.size() == 4)
    {
        mValue = QDQuaternion(static_cast<float>(value[0].asReal()), static_cast<float>(value[1].asReal()),
                              static_cast<float>(value[2].asReal()), static_cast<float>(value[3].asReal()));
    }
}

QDSD QDVirtualTrackball::getValue() const
{
    return mValue.getValue();
}

QDVector3 QDVirtualTrackball::getDirection() const
{
    return QDVector3(1.f, 0.f, 0.f) * mValue;
}

void QDVirtualTrackball::rotateBy(float angle, float x, float y, float z)
{
    QDQuaternion step;
    step.setAngleAxis(angle, x, y, z);
    // The step is multiplied on the right, so it acts after the rotation already held.
    // handleHover() relies on this order when it tilts about y first and then turns about z.
    mValue = mValue * step;
}

void QDVirtualTrackball::buttonStep(float x, float y, float z)
{
    // Covers buttons and arrow keys alike, since both end up here.
    if (!getEnabled())
    {
        return;
    }
    rotateBy(mIncrementBtn, x, y, z);
    // Committed after the rotation so that callbacks see the new value.
    onCommit();
    playSound("UISndClick");
}

void QDVirtualTrackball::onRotateTopClick()
{
    buttonStep(1.f, 0.f, 0.f);
}

void QDVirtualTrackball::onRotateBottomClick()
{
    buttonStep(-1.f, 0.f, 0.f);
}

void QDVirtualTrackball::onRotateLeftClick()
{
    buttonStep(0.f, 1.f, 0.f);
}

void QDVirtualTrackball::onRotateRightClick()
{
    buttonStep(0.f, -1.f, 0.f);
}

void QDVirtualTrackball::onRotateTopMouseEnter()
{
    mBtnRotateTop->setHighlight(true);
}

void QDVirtualTrackball::onRotateBottomMouseEnter()
{
    mBtnRotateBottom->setHighlight(true);
}

void QDVirtualTrackball::onRotateLeftMouseEnter()
{
    mBtnRotateLeft->setHighlight(true);
}

void QDVirtualTrackball::onRotateRightMouseEnter()
{
    mBtnRotateRight->setHighlight(true);
}

// Each arrow key runs the handler of the button on the opposite side: left calls the right
// button's step and up calls the bottom one's. Other keys are reported as unhandled.
bool QDVirtualTrackball::handleKeyHere(KEY key, MASK)
{
    switch (key)
    {
    case KEY_LEFT:
        onRotateRightClick();
        return true;
    case KEY_RIGHT:
        onRotateLeftClick();
        return true;
    case KEY_UP:
        onRotateBottomClick();
        return true;
    case KEY_DOWN:
        onRotateTopClick();
        return true;
    default:
        return false;
    }
}

bool QDVirtualTrackball::onSphere(std::int32_t x, std::int32_t y) const
{
    const QDRectBase<int>& area = mTouchArea->getRect();
    const std::int32_t r = (area.mRight - area.mLeft) / 2;
    const std::int32_t dx = x - (area.mLeft + area.mRight) / 2;
    const std::int32_t dy = y - (area.mTop + area.mBottom) / 2;
    // Compares squared lengths, which avoids a square root, and does so in double so that the
    // products cannot overflow an integer. Points on the rim count as inside: with r 50, an offset
    // of 30, 40 gives 2500 on both sides.
    return static_cast<double>(r) * r >= static_cast<double>(dx) * dx + static_cast<double>(dy) * dy;
}

bool QDVirtualTrackball::handleMouseDown(std::int32_t x, std::int32_t y, MASK mask)
{
    if (onSphere(x, y))
    {
        mPrevX = x;
        mPrevY = y;
        // Capture keeps hover events coming here after the pointer leaves the sphere, and
        // handleHover() treats it as the sign that a drag is under way.
        gFocusMgr.setMouseCapture(this);
        // The mask must be exactly Ctrl; Ctrl with another modifier gives a free drag.
        mDragMode = mask == MASK_CTL ? DRAG_ROTATE : DRAG_FREE;
        playSound("UISndClick");
    }
    return QDView::handleMouseDown(x, y, mask);
}

bool QDVirtualTrackball::handleMouseUp(std::int32_t x, std::int32_t y, MASK mask)
{
    // Only a drag begun on the sphere holds the capture, so other releases just pass to the base
    // class.
    if (hasMouseCapture())
    {
        mPrevX = 0;
        mPrevY = 0;
        gFocusMgr.setMouseCapture(nullptr);
        playSound("UISndClickRelease");
    }
    return QDView::handleMouseUp(x, y, mask);
}

bool QDVirtualTrackball::handleRightMouseDown(std::int32_t x, std::int32_t y, MASK mask)
{
    return QDView::handleRightMouseDown(x, y, mask);
}

bool QDVirtualTrackball::handleHover(std::int32_t x, std::int32_t y, MASK)
{
    if (!hasMouseCapture())
    {
        return true;
    }
    if (mDragMode == DRAG_ROTATE)
    {
        // The rotate mode works from movement since the last event, at one mouse increment per
        // pixel. A dx of -4 turns four increments about negative y, and movements of a single
        // pixel cause no turn.
        const std::int32_t dx = x - mPrevX;
        if (std::abs(dx) > 1)
        {
            rotateBy(static_cast<float>(std::abs(dx)) * mIncrementMouse, 0.f, dx > 0 ? 1.f : -1.f, 0.f);
        }
        const std::int32_t dy = y - mPrevY;
        if (std::abs(dy) > 1)
        {
            rotateBy(static_cast<float>(std::abs(dy)) * mIncrementMouse, dy > 0 ? -1.f : 1.f, 0.f, 0.f);
        }
    }
    else
    {
        const QDRectBase<int>& area = mTouchArea->getRect();
        const std::int32_t r = (area.mRight - area.mLeft) / 2;
        const std::int32_t dx = x - (area.mLeft + area.mRight) / 2;
        const std::int32_t dy = y - (area.mTop + area.mBottom) / 2;
        // Outside the sphere the thumb stays where it is and nothing is committed. The radius test
        // also protects the division by r below.
        if (static_cast<double>(r) * r < static_cast<double>(dx) * dx + static_cast<double>(dy) * dy || r <= 0)
        {
            return true;
        }
        const float dist = std::sqrt(static_cast<float>(dx * dx + dy * dy));
        // At the very centre any turn about the view axis gives the same direction.
        float phi = dist > 0.f ? std::acos(std::clamp(static_cast<float>(dx) / dist, -1.f, 1.f)) : 0.f;
        phi = std::clamp(phi, 0.f, PI);
        // acos covers just the upper half turn, so points below the centre are mirrored. For an
        // offset of 0, -50 it gives 90 degrees, which becomes 270.
        if (dy < 0)
        {
            phi = TWO_PI - phi;
        }
        // The tilt out of the view plane is 0 at the rim and 90 degrees at the centre. With r 100
        // and a distance of 50 it is acos(0.5), or 60 degrees.
        const float theta = std::clamp(std::acos(std::clamp(dist / static_cast<float>(r), -1.f, 1.f)), 0.f, HALF_PI);
        float theta_prime = theta;
        if (getDirection().mV[VZ] >= 0.f)
        {
            // A negative tilt keeps the thumb on the front half if it was there before the move.
            // At the rim the tilt would be zero, so a tiny negative angle is used to hold z just
            // above zero and keep the thumb from changing sides.
            theta_prime = (theta > -0.00001f && theta < 0.00001f) ? -0.00001f : -theta;
        }
        // This replaces the old rotation outright: the free drag places the thumb under the
        // pointer and does not accumulate steps.
        mValue.setAngleAxis(theta_prime, 0.f, 1.f, 0.f);
        rotateBy(phi, 0.f, 0.f, 1.f);
    }

    // Rounding in the products makes the length drift away from 1, and a rotation needs a unit
    // quaternion. A length near zero cannot be divided by, so the value is reset to the default
    // instead.
    const float m = std::sqrt(mValue.mQ[VX] * mValue.mQ[VX] + mValue.mQ[VY] * mValue.mQ[VY] +
                              mValue.mQ[VZ] * mValue.mQ[VZ] + mValue.mQ[VW] * mValue.mQ[VW]);
    if (m <= 0.0000001f)
    {
        mValue = QDQuaternion();
    }
    else if (std::fabs(1.f - m) > 0.000001f)
    {
        for (float& component : mValue.mQ)
        {
            component /= m;
        }
    }
    mPrevX = x;
    mPrevY = y;
    onCommit();
    return true;
}

// Derives both angles from the direction that the rotation gives the x axis. Azimuth is wrapped to
// start at 0 and grows towards negative y: direction (1, 0, 0) gives 0, (0, -1, 0) gives 90 and
// (0, 1, 0) gives 270. Elevation runs from -90 to 90.
void QDVirtualTrackball::getAzimuthAndElevationDeg(const QDQuaternion& quat, float& azimuth, float& elevation)
{
    const QDVector3 d = QDVector3(1.f, 0.f, 0.f) * quat;
    float a = 0.f;
    if (d.mV[VX] > -0.00001f && d.mV[VX] < 0.00001f && d.mV[VY] > -0.00001f && d.mV[VY] < 0.00001f)
    {
        // Straight up or down has no azimuth, so a fixed one is chosen, which the wrap below turns
        // into 270 degrees.
        a = -HALF_PI;
    }
    else
    {
        a = std::atan2(d.mV[VX], d.mV[VY]) - HALF_PI;
    }
    if (a < 0.f)
    {
        a += TWO_PI;
    }
    // The clamp guards asin against a z that rounding has pushed slightly past 1.
    const float e = std::asin(std::clamp(d.mV[VZ], -1.f, 1.f));
    azimuth = a * RAD_TO_DEG;
    elevation = e * RAD_TO_DEG;
}

void QDVirtualTrackball::draw()
{
    const QDVector3 d = getDirection();
    const QDRectBase<int>& area = mTouchArea->getRect();
    // Maps a component from -1..1 onto the touch area. With the area from 10 to 110, an x of 0.5
    // lands at 10 + 50 * 1.5 = 85.
    const float tx = static_cast<float>(area.mLeft + static_cast<double>((area.mRight - area.mLeft) / 2) * (d.mV[VX] + 1.0));
    const float ty =
        static_cast<float>(area.mBottom + static_cast<double>((area.mTop - area.mBottom) / 2) * (d.mV[VY] + 1.0));
    const bool front = d.mV[VZ] >= 0.f;

    QDColor4 sphere_color(1.f, 1.f, 1.f, 1.f);
    if (!front)
    {
        // The sphere is drawn at half opacity while the thumb is on its far side, and the thumb
        // switches to its back image.
        sphere_color.mV[3] *= 0.5f;
    }
    drawImage(mImageSphere, area, sphere_color);

    const QDPointer<QDUIImage>& thumb =
        mThumbMode == MOON ? (front ? mImageMoonFront : mImageMoonBack) : (front ? mImageSunFront : mImageSunBack);
    const std::int32_t itx = static_cast<std::int32_t>(tx);
    const std::int32_t ity = static_cast<std::int32_t>(ty);
    const std::int32_t w = imageWidth(thumb);
    const std::int32_t h = imageHeight(thumb);
    drawImage(thumb, QDRectBase<int>(itx - w / 2, ity + h / 2, itx + w / 2, ity - h / 2), QDColor4(1.f, 1.f, 1.f, 1.f));

    if (QDView::sDebugRects)
    {
        gGL.color4fv(QDColor4::red.mV);
        gl_circle_2d(static_cast<float>((area.mLeft + area.mRight) / 2), static_cast<float>((area.mTop + area.mBottom) / 2),
                     static_cast<float>(imageWidth(mImageSphere) / 2), 60, false);
        gl_circle_2d(tx, ty, static_cast<float>(imageWidth(mImageSunFront) / 2), 12, false);
    }

    // The compass labels follow the enabled state on every frame, and are set before the base
    // class draws so that the change shows at once.
    const bool enabled = isInEnabledChain();
    for (QDTextBox* label : {mLabelN, mLabelE, mLabelS, mLabelW})
    {
        label->setVisible(enabled);
    }
    QDUICtrl::draw();
}
