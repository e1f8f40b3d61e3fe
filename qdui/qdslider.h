/*
 * Declares a slider widget that takes its number, range and increment from QDF32UICtrl and adds a
 * thumb, a track and mouse callbacks. Params carries the look and the optional callbacks into the
 * constructor. Input arrives through the handle methods, while callers use the setters. The thumb
 * rectangle is separate state beside the value, with its own update method.
 */
#ifndef QD_QDSLIDER_H
#define QD_QDSLIDER_H

#include <cstdint>
#include <memory>
#include <string>

#include "qdf32uictrl.h"
#include "qduicolor.h"
#include "qduiimage.h"


// A track with a draggable thumb that edits one number between a minimum and
// a maximum in steps of an increment; horizontal or vertical. It takes the
// mouse, the arrow keys and, when vertical, the scroll wheel.
class QDSlider : public QDF32UICtrl
{
public:
    struct Params : public QDInitParam::Block<Params, QDF32UICtrl::Params>
    {
        // Given as text, while the slider itself stores an EOrientation; horizontal when nothing
        // is provided.
        Optional<std::string> orientation{"orientation", std::string("horizontal")};
        Optional<QDUIColor> thumb_outline_color{"thumb_outline_color"};
        Optional<QDUIColor> thumb_center_color{"thumb_center_color"};
        Optional<QDUIImage*> thumb_image{"thumb_image"};
        Optional<QDUIImage*> thumb_image_pressed{"thumb_image_pressed"};
        Optional<QDUIImage*> thumb_image_disabled{"thumb_image_disabled"};
        // Track and highlight images come in one set per orientation.
        Optional<QDUIImage*> track_image_horizontal{"track_image_horizontal"};
        Optional<QDUIImage*> track_image_vertical{"track_image_vertical"};
        Optional<QDUIImage*> track_highlight_horizontal_image{"track_highlight_horizontal_image"};
        Optional<QDUIImage*> track_highlight_vertical_image{"track_highlight_vertical_image"};
        Optional<CommitCallbackParam> mouse_down_callback{"mouse_down_callback"};
        Optional<CommitCallbackParam> mouse_up_callback{"mouse_up_callback"};
    };

    explicit QDSlider(const Params& p);
    ~QDSlider() override;

    // Clamps to the range and snaps to the nearest step; a step beyond the
    // maximum is pulled back to it.
    void setValue(float value, bool from_event = false);
    // The QDSD overloads exist for callers that hold generic values; the range setters narrow the
    // real number to float and forward to the float versions.
    void setValue(const QDSD& value) override;
    void setMinValue(const QDSD& value) override { setMinValue(static_cast<float>(value.asReal())); }
    void setMaxValue(const QDSD& value) override { setMaxValue(static_cast<float>(value.asReal())); }
    void setMinValue(float min_value) override;
    void setMaxValue(float max_value) override;

    void updateThumbRect();
    const QDRectBase<int>& getThumbRect() const { return mThumbRect; }
    const QDRectBase<int>& getDragStartThumbRect() const { return mDragStartThumbRect; }
    bool isVertical() const { return mOrientation == VERTICAL; }

    // Dropping the returned connection leaves the callback attached. A caller that can be
    // destroyed before the slider has to keep it and disconnect.
    boost::signals2::connection setMouseDownCallback(const commit_callback_t& cb);
    boost::signals2::connection setMouseUpCallback(const commit_callback_t& cb);

    bool handleMouseDown(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleMouseUp(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleHover(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleScrollWheel(std::int32_t x, std::int32_t y, std::int32_t clicks) override;
    bool handleKeyHere(KEY key, MASK mask) override;
    void draw() override;

private:
    // Const, so it works out a stepped value without storing it.
    float snapped(float value) const;
    std::int32_t thumbWidth() const;
    std::int32_t thumbHeight() const;
    void setValueAndCommit(float value);

    std::int32_t mMouseOffset = 0;
    QDRectBase<int> mDragStartThumbRect;
    QDPointer<QDUIImage> mThumbImage;
    QDPointer<QDUIImage> mThumbImagePressed;
    QDPointer<QDUIImage> mThumbImageDisabled;
    QDPointer<QDUIImage> mTrackImageHorizontal;
    QDPointer<QDUIImage> mTrackImageVertical;
    QDPointer<QDUIImage> mTrackHighlightHorizontalImage;
    QDPointer<QDUIImage> mTrackHighlightVerticalImage;
    // There is no initializer here, so the constructor has to set this before isVertical() is
    // asked.
    EOrientation mOrientation;
    QDRectBase<int> mThumbRect;
    QDUIColor mThumbOutlineColor;
    QDUIColor mThumbCenterColor;
    // Owned here, so both signals, and with them their connections, end with the slider.
    std::unique_ptr<commit_signal_t> mMouseDownSignal;
    std::unique_ptr<commit_signal_t> mMouseUpSignal;
};

#endif
