#ifndef QD_QDLOCALCLIPRECT_H
#define QD_QDLOCALCLIPRECT_H

#include <cstdint>
#include <deque>
#include <memory>

#include "qdrect.h"

class QDGLState;

// A scoped clip rectangle in screen coordinates; nested ones intersect, and
// the GL scissor box always matches the innermost.
class QDScreenClipRect
{
public:
    QDScreenClipRect(const QDRect& rect, bool enabled = true);
    virtual ~QDScreenClipRect();
    QDScreenClipRect(const QDScreenClipRect&) = delete;
    QDScreenClipRect& operator=(const QDScreenClipRect&) = delete;

    static void pushClipRect(const QDRect& rect);
    static void updateScissorRegion();
    static const std::deque<QDRect>& getClipRectStack() { return sClipRectStack; }

    // The scissor box covering exactly the pixels of the rectangle at the
    // scale: x, y, width, height.
    static void scissorBox(const QDRect& rect, float scale_x, float scale_y, std::int32_t box[4]);

private:
    std::unique_ptr<QDGLState> mScissorState;
    bool mEnabled;
    static std::deque<QDRect> sClipRectStack;
};

// A clip rectangle in the coordinates of the view being drawn.
class QDLocalClipRect : public QDScreenClipRect
{
public:
    QDLocalClipRect(const QDRect& rect, bool enabled = true);
    ~QDLocalClipRect() override;
};

#endif
