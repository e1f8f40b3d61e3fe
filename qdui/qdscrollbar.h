/*
 * Declares a scrollbar control whose working state is four numbers: document size, page size,
 * position and step. The owner supplies the sizes, reads the position back and moves its own
 * content to match, since the bar holds no pointer to what it scrolls. Positions run from 0 to the
 * document size less the page size, so both sizes have to be current before a position is set, or
 * it is clamped against a stale range. The unit is whatever the owner uses for all of them;
 * QDScrollContainer passes pixels.
 */
#ifndef QD_QDSCROLLBAR_H
#define QD_QDSCROLLBAR_H

#include <cstdint>
#include <functional>
#include <string>

#include "qdbutton.h"
#include "qduicolor.h"
#include "qduictrl.h"
#include "qduiimage.h"

// A horizontal or vertical strip with an arrow button at each end and a
// draggable thumb on the track between them. It scrolls nothing itself: it
// holds a document size, a page size, a position and a step size and reports
// every change of the position through its change callback.
class QDScrollbar : public QDUICtrl
{
public:
    using callback_t = std::function<void(std::int32_t, QDScrollbar*)>;

    // Sizes and position start at 0, which leaves nothing to scroll until the owner fills them in.
    // Images come in pairs, one for each orientation, and all three colours start as opaque black.
    struct Params : public QDInitParam::Block<Params, QDUICtrl::Params>
    {
        Mandatory<std::string> orientation{"orientation", std::string("horizontal")};
        Mandatory<std::int32_t> doc_size{"doc_size", 0};
        Mandatory<std::int32_t> doc_pos{"doc_pos", 0};
        Mandatory<std::int32_t> page_size{"page_size", 0};
        Optional<callback_t> change_callback{""};
        Optional<std::int32_t> step_size{"step_size", 1};
        // Has no default value. QDScrollContainer provides it only when it has a bar size of its
        // own.
        Optional<std::int32_t> thickness{"thickness"};
        Optional<QDUIImage*> thumb_image_vertical{"thumb_image_vertical"};
        Optional<QDUIImage*> thumb_image_horizontal{"thumb_image_horizontal"};
        Optional<QDUIImage*> track_image_horizontal{"track_image_horizontal"};
        Optional<QDUIImage*> track_image_vertical{"track_image_vertical"};
        Optional<bool> bg_visible{"bg_visible", false};
        Optional<QDUIColor> track_color{"track_color", QDUIColor(QDColor4(0.f, 0.f, 0.f, 1.f))};
        Optional<QDUIColor> thumb_color{"thumb_color", QDUIColor(QDColor4(0.f, 0.f, 0.f, 1.f))};
        Optional<QDUIColor> bg_color{"bg_color", QDUIColor(QDColor4(0.f, 0.f, 0.f, 1.f))};
        Optional<QDButton::Params> up_button{"up_button"};
        Optional<QDButton::Params> down_button{"down_button"};
        Optional<QDButton::Params> left_button{"left_button"};
        Optional<QDButton::Params> right_button{"right_button"};
        Params();
    };

    explicit QDScrollbar(const Params& p);
    ~QDScrollbar() override;

    void setDocParams(std::int32_t size, std::int32_t pos);
    // Clamps to [0, maximum position]; true when the position changed.
    bool setDocPos(std::int32_t pos, bool update_thumb = true);
    void setDocSize(std::int32_t size);
    void setPageSize(std::int32_t page_size);
    // Stores the step as given, without a range check; the position stays and no callback runs.
    void setStepSize(std::int32_t step_size) { mStepSize = step_size; }
    // Replaces the earlier callback and does not report the current position to the new one.
    void setChangeCallback(const callback_t& cb) { mChangeCallback = cb; }
    void pageUp(std::int32_t overlap);
    void pageDown(std::int32_t overlap);
    // Also true for a document that fits its page: the maximum is then 0, and so is a clamped
    // position.
    bool isAtEnd() const { return mDocPos == getDocPosMax(); }
    // A negative thickness takes the "UIScrollbarSize" setting; the caller
    // reshapes the bar afterwards.
    void setThickness(std::int32_t thickness);
    void updateThumbRect();
    void onLineUpBtnPressed(const QDSD& value);
    void onLineDownBtnPressed(const QDSD& value);

    void setValue(const QDSD& value) override;

    EOrientation getOrientation() const { return mOrientation; }
    std::int32_t getDocSize() const { return mDocSize; }
    std::int32_t getDocPos() const { return mDocPos; }
    std::int32_t getPageSize() const { return mPageSize; }
    std::int32_t getStepSize() const { return mStepSize; }
    std::int32_t getThickness() const { return mThickness; }
    // A document of 1000 with a page of 300 gives 700, the position that shows the last full page.
    // A document shorter than its page gives 0 instead of a negative maximum.
    std::int32_t getDocPosMax() const { return std::max(0, mDocSize - mPageSize); }
    // Returns a reference to the member, so a caller that needs the old rectangle after a change
    // has to copy it first.
    const QDRectBase<int>& getThumbRect() const { return mThumbRect; }
    float getCurGlowStrength() const { return mCurGlowStrength; }

    bool handleMouseDown(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleMouseUp(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleDoubleClick(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleHover(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleScrollWheel(std::int32_t x, std::int32_t y, std::int32_t clicks) override;
    bool handleScrollHWheel(std::int32_t x, std::int32_t y, std::int32_t clicks) override;
    bool handleKeyHere(KEY key, MASK mask) override;
    bool handleDragAndDrop(std::int32_t x, std::int32_t y, MASK mask, bool drop, std::int32_t cargo_type,
                           void* cargo_data, std::int32_t* accept, std::string& tooltip_msg) override;
    void reshape(std::int32_t width, std::int32_t height, bool called_from_parent = true) override;
    void draw() override;

private:
    std::int32_t length() const;
    void changed();

    callback_t mChangeCallback;
    EOrientation mOrientation;
    std::int32_t mDocSize;
    // The upper limit comes from mDocSize and mPageSize, so a change to either of them can move
    // the limit below the current position.
    std::int32_t mDocPos;
    std::int32_t mPageSize;
    std::int32_t mStepSize;
    bool mDocChanged = false;
    QDRectBase<int> mThumbRect;
    QDRectBase<int> mOrigRect;
    std::int32_t mDragStartX = 0;
    std::int32_t mDragStartY = 0;
    std::int32_t mLastDelta = 0;
    float mCurGlowStrength = 0.f;
    QDUIColor mTrackColor;
    QDUIColor mThumbColor;
    QDUIColor mBGColor;
    bool mBGVisible;
    QDPointer<QDUIImage> mThumbImageV;
    QDPointer<QDUIImage> mThumbImageH;
    QDPointer<QDUIImage> mTrackImageV;
    QDPointer<QDUIImage> mTrackImageH;
    std::int32_t mThickness = 0;
    QDButton* mLineUpBtn = nullptr;
    QDButton* mLineDownBtn = nullptr;
};

#endif
