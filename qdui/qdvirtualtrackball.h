/*
 * Declares a control whose editable state is one quaternion, mValue. setRotation and getRotation
 * reach it directly, while setValue and getValue carry it as QDSD for code that treats controls
 * alike. Settings arrive in a Params block, and the click, hover, mouse and key handlers share the
 * drag mode, the previous pointer position and the two step sizes.
 */
#ifndef QD_QDVIRTUALTRACKBALL_H
#define QD_QDVIRTUALTRACKBALL_H

#include <cstdint>
#include <string>

#include "qdbutton.h"
#include "qdpanel.h"
#include "qdquaternion.h"
#include "qdtextbox.h"
#include "qduictrl.h"
#include "qduiimage.h"
#include "qdviewborder.h"

// Edits a rotation, shown as where it turns the X axis: a sun or moon thumb
// on a sphere, front or back. The rotation is turned by four edge buttons,
// the arrow keys, a drag that puts the thumb under the pointer, or a drag
// with the control modifier that turns it step by step.
class QDVirtualTrackball : public QDUICtrl
{
public:
    enum EThumbMode
    {
        SUN = 0,
        MOON = 1
    };
    enum EDragMode
    {
        DRAG_FREE = 0,
        DRAG_ROTATE = 1
    };

    // Extends the base control's block, so inherited settings and these are filled together.
    struct Params : public QDInitParam::Block<Params, QDUICtrl::Params>
    {
        Optional<QDViewBorder::Params> border{"border"};
        Optional<QDUIImage*> image_moon_back{"image_moon_back"};
        Optional<QDUIImage*> image_moon_front{"image_moon_front"};
        Optional<QDUIImage*> image_sphere{"image_sphere"};
        Optional<QDUIImage*> image_sun_back{"image_sun_back"};
        Optional<QDUIImage*> image_sun_front{"image_sun_front"};
        // Given as text although the control holds an EThumbMode, so the constructor has to map it
        // to a mode.
        Optional<std::string> thumb_mode{"thumb_mode"};
        // With the defaults one button step equals six mouse steps: 3.0 against 0.5.
        Optional<float> increment_angle_mouse{"increment_angle_mouse", 0.5f};
        Optional<float> increment_angle_btn{"increment_angle_btn", 3.0f};
        // The quoted string, not the member name, is what a layout has to use: lbl_north is filled
        // by labelN and btn_rotate_top by button_rotate_top.
        Optional<QDTextBox::Params> lbl_north{"labelN"};
        Optional<QDTextBox::Params> lbl_south{"labelS"};
        Optional<QDTextBox::Params> lbl_west{"labelW"};
        Optional<QDTextBox::Params> lbl_east{"labelE"};
        Optional<QDButton::Params> btn_rotate_top{"button_rotate_top"};
        Optional<QDButton::Params> btn_rotate_bottom{"button_rotate_bottom"};
        Optional<QDButton::Params> btn_rotate_left{"button_rotate_left"};
        Optional<QDButton::Params> btn_rotate_right{"button_rotate_right"};
    };

    explicit QDVirtualTrackball(const Params& p);
    ~QDVirtualTrackball() override;

    bool postBuild() override { return true; }
    void setValue(const QDSD& value) override;
    QDSD getValue() const override;
    // Stores the quaternion as given, without normalising it or signalling a commit.
    void setRotation(const QDQuaternion& rotation) { mValue = rotation; }
    // The reference is to the live member, so it follows later turns; copy it to keep an old
    // rotation.
    const QDQuaternion& getRotation() const { return mValue; }
    // Needs no instance and works on any quaternion; both angles come back through the reference
    // parameters.
    static void getAzimuthAndElevationDeg(const QDQuaternion& quat, float& azimuth, float& elevation);

    void onRotateTopClick();
    void onRotateBottomClick();
    void onRotateLeftClick();
    void onRotateRightClick();
    void onRotateTopMouseEnter();
    void onRotateBottomMouseEnter();
    void onRotateLeftMouseEnter();
    void onRotateRightMouseEnter();

    bool handleMouseDown(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleMouseUp(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleRightMouseDown(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleHover(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleKeyHere(KEY key, MASK mask) override;
    void draw() override;

    EThumbMode getThumbMode() const { return mThumbMode; }
    QDPanel* getTouchArea() const { return mTouchArea; }
    QDButton* getTopButton() const { return mBtnRotateTop; }
    // The X axis turned by the rotation.
    QDVector3 getDirection() const;

private:
    void rotateBy(float angle, float x, float y, float z);
    void buttonStep(float x, float y, float z);
    bool onSphere(std::int32_t x, std::int32_t y) const;

    // The child pointers start as null, so getTopButton and getTouchArea return null until the
    // children are assigned.
    QDButton* mBtnRotateTop = nullptr;
    QDButton* mBtnRotateBottom = nullptr;
    QDButton* mBtnRotateLeft = nullptr;
    QDButton* mBtnRotateRight = nullptr;
    QDTextBox* mLabelN = nullptr;
    QDTextBox* mLabelS = nullptr;
    QDTextBox* mLabelW = nullptr;
    QDTextBox* mLabelE = nullptr;
    QDPanel* mTouchArea = nullptr;
    QDViewBorder* mBorder = nullptr;
    std::int32_t mPrevX = 0;
    std::int32_t mPrevY = 0;
    QDPointer<QDUIImage> mImageMoonBack;
    QDPointer<QDUIImage> mImageMoonFront;
    QDPointer<QDUIImage> mImageSunBack;
    QDPointer<QDUIImage> mImageSunFront;
    QDPointer<QDUIImage> mImageSphere;
    QDQuaternion mValue;
    // Has no default here, and neither do the two increments below, so a constructor must set all
    // three before they are read.
    EThumbMode mThumbMode;
    EDragMode mDragMode = DRAG_FREE;
    float mIncrementMouse;
    float mIncrementBtn;
};

#endif
