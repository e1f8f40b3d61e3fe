#ifndef QD_QDRESIZEHANDLE_H
#define QD_QDRESIZEHANDLE_H

#include <cstdint>

#include "qduiimage.h"
#include "qdview.h"

// An invisible corner of its parent that moves the two edges meeting there
// when dragged. The parent is always the view it resizes.
class QDResizeHandle : public QDView
{
public:
    enum ECorner
    {
        LEFT_TOP = 0,
        LEFT_BOTTOM = 1,
        RIGHT_TOP = 2,
        RIGHT_BOTTOM = 3
    };

    struct Params : public QDInitParam::Block<Params, QDView::Params>
    {
        Mandatory<std::int32_t> corner{"corner", LEFT_TOP};
        Optional<std::int32_t> min_width{"min_width", 0};
        Optional<std::int32_t> min_height{"min_height", 0};
        Params();
    };

    explicit QDResizeHandle(const Params& p);

    bool handleMouseDown(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleMouseUp(std::int32_t x, std::int32_t y, MASK mask) override;
    bool handleHover(std::int32_t x, std::int32_t y, MASK mask) override;
    void draw() override;
    const QDPointer<QDUIImage>& getImage() const { return mImage; }

    void setResizeLimits(std::int32_t min_width, std::int32_t min_height)
    {
        mMinWidth = min_width;
        mMinHeight = min_height;
    }
    ECorner getCorner() const { return mCorner; }

    // Whether a local point lies in the band that reacts to the mouse.
    bool pointInGrip(std::int32_t x, std::int32_t y) const;

private:
    void showCursor() const;

    std::int32_t mDragLastScreenX = 0;
    std::int32_t mDragLastScreenY = 0;
    std::int32_t mLastMouseScreenX = 0;
    std::int32_t mLastMouseScreenY = 0;
    std::int32_t mLastMouseDirX = 0;
    std::int32_t mLastMouseDirY = 0;
    std::int32_t mMinWidth;
    std::int32_t mMinHeight;
    ECorner mCorner;
    QDPointer<QDUIImage> mImage;
};

#endif
