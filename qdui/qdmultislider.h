/*
 * Declares the bar that holds the thumbs, with no label or text field of its own. A Params block
 * gives the starting thumbs and the look, and later calls add, move or delete thumbs by name.
 * Values live in mValue and rectangles in mThumbRects, both keyed by thumb name, so a change to
 * the set of thumbs has to reach both. The current and the hovered thumb are likewise remembered
 * by name, not by pointer.
 */
#ifndef QD_QDMULTISLIDER_H
#define QD_QDMULTISLIDER_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "qdf32uictrl.h"
#include "qduicolor.h"

// A slider bar with several named thumbs sharing one range; its value is a
// map from thumb name to number. One thumb is current: the keyboard and a
// drag move it.
class QDMultiSlider : public QDF32UICtrl
{
public:
    struct SliderParams : public QDInitParam::Block<SliderParams>
    {
        // The name may be left out while the value is mandatory, so code that reads this block has
        // to cope with a thumb that has no name yet.
        Optional<std::string> name{"name"};
        Mandatory<float> value{"value", 0.0f};
    };

    struct Params : public QDInitParam::Block<Params, QDF32UICtrl::Params>
    {
        Optional<std::int32_t> max_sliders{"max_sliders", 1};
        Optional<bool> allow_overlap{"allow_overlap", false};
        Optional<bool> loop_overlap{"loop_overlap", false};
        Optional<bool> draw_track{"draw_track", true};
        Optional<bool> use_triangle{"use_triangle", false};
        Optional<float> overlap_threshold{"overlap_threshold", 0.0f};
        // Of the colours from here down, QDMultiSliderCtrl passes on only thumb_highlight_color;
        // it leaves the others unset in the block it builds for its bar.
        Optional<QDUIColor> track_color{"track_color"};
        Optional<QDUIColor> thumb_disabled_color{"thumb_disabled_color"};
        Optional<QDUIColor> thumb_highlight_color{"thumb_highlight_color"};
        Optional<QDUIColor> thumb_outline_color{"thumb_outline_color"};
        Optional<QDUIColor> thumb_center_color{"thumb_center_color"};
        Optional<QDUIColor> thumb_center_selected_color{"thumb_center_selected_color"};
        Optional<QDUIColor> triangle_color{"triangle_color"};
        Optional<std::string> orientation{"orientation"};
        Optional<std::string> thumb_image{"thumb_image"};
        Optional<std::int32_t> thumb_width{"thumb_width", 0};
        Optional<CommitCallbackParam> mouse_down_callback{"mouse_down_callback"};
        Optional<CommitCallbackParam> mouse_up_callback{"mouse_up_callback"};
        Multiple<SliderParams> sliders{"slider"};
    };

    explicit QDMultiSlider(const Params& p);

    bool addSlider(float value, const std::string& name);
    // The generated name, or empty when the thumb could not be added.
    std::string addSlider(float value);
    void deleteSlider(const std::string& name);
    void clear();

    void setSliderValue(const std::string& name, float value, bool from_event = false);
    float getSliderValue(const std::string& name) const;
    // The reference is to the member itself, so its text changes when another thumb becomes
    // current. Copy it if the old name is still needed afterwards.
    const std::string& getCurSlider() const { return mCurSlider; }
    const std::string& getHoverSlider() const { return mHoverSlider; }
    void setCurSlider(const std::string& name);
    // An empty name stands for no current thumb.
    void resetCurSlider() { mCurSlider.clear(); }
    QDRectBase<int> getSliderThumbRect(const std::string& name) const;
    // Counts rectangles, so it is right only while mThumbRects holds exactly one entry per thumb.
    std::size_t getSliderCount() const { return mThumbRects.size(); }

    float getSliderValueFromPos(std::int32_t x, std::int32_t y) const;
    float getNearestIncrement(float value) const;
    bool findUnusedValue(float& value) const;

    void setValue(const QDSD& value) override;
    QDSD getValue() const override { return mValue; }

    bool handleMouseDown(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleMouseUp(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleHover(std::int32_t x, std::int32_t y, MASK mask) override;
    void onMouseLeave(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleKeyHere(KEY key, MASK mask) override;
    void draw() override;

    boost::signals2::connection setMouseDownCallback(const commit_callback_t& cb);
    boost::signals2::connection setMouseUpCallback(const commit_callback_t& cb);

    // Shared by all bars, not kept per bar.
    static std::int32_t sNameCounter;

private:
    bool isVertical() const { return mOrientation == VERTICAL; }
    // A quarter of the increment is added to the configured threshold, so with a positive
    // increment the distance stays above zero even when the threshold is 0. An increment of 1 and
    // a threshold of 0.5 give 0.25 + 0.5 = 0.75.
    float thresholdDistance() const { return getIncrement() * 0.25f + mOverlapThreshold; }
    std::string thumbAt(std::int32_t x, std::int32_t y) const;

    QDSD mValue;
    std::string mCurSlider;
    std::string mHoverSlider;
    std::int32_t mMaxNumSliders;
    bool mAllowOverlap;
    bool mLoopOverlap;
    float mOverlapThreshold;
    bool mDrawTrack;
    bool mUseTriangle;
    EOrientation mOrientation;
    std::int32_t mThumbWidth;
    // Iteration follows the order of the names, not of the values or positions: a thumb "a" at 0.9
    // comes before a thumb "b" at 0.1.
    std::map<std::string, QDRectBase<int>> mThumbRects;
    std::int32_t mMouseOffset = 0;
    QDRectBase<int> mDragStartThumbRect;
    QDUIColor mTrackColor;
    QDUIColor mThumbOutlineColor;
    QDUIColor mThumbCenterColor;
    QDUIColor mThumbCenterSelectedColor;
    QDUIColor mDisabledThumbColor;
    QDUIColor mTriangleColor;
    std::unique_ptr<commit_signal_t> mMouseDownSignal;
    std::unique_ptr<commit_signal_t> mMouseUpSignal;
};

#endif
