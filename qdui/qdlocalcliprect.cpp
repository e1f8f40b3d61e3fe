/*
 * Keeps a static stack of clip rectangles and sets the GL scissor box from its top. Constructing
 * an enabled object pushes the intersection with the current top; destroying it pops and restores
 * the enclosing box, so objects must be destroyed in reverse order of creation. The local variant
 * first shifts its rectangle by the current drawing origin.
 */
#include "qdlocalcliprect.h"

#include <algorithm>
#include <cmath>

#include "qdfontfreetype.h"
#include "qdfontgl.h"
#include "qdgl.h"
#include "qdrender.h"

std::deque<QDRect> QDScreenClipRect::sClipRectStack;

namespace
{
QDRect toScreen(const QDRect& rect)
{
    return QDRect(rect.mLeft + QDFontGL::sCurOriginX, rect.mTop + QDFontGL::sCurOriginY,
                  rect.mRight + QDFontGL::sCurOriginX, rect.mBottom + QDFontGL::sCurOriginY);
}
} // namespace

QDScreenClipRect::QDScreenClipRect(const QDRect& rect, bool enabled)
    : mScissorState(std::make_unique<QDGLState>(GL_SCISSOR_TEST)), mEnabled(enabled)
{
    if (mEnabled)
    {
        pushClipRect(rect);
        mScissorState->setEnabled(!sClipRectStack.empty());
        updateScissorRegion();
    }
}

QDScreenClipRect::~QDScreenClipRect()
{
    // A disabled object pushed nothing, so it must not pop an entry of an outer one.
    if (mEnabled && !sClipRectStack.empty())
    {
        sClipRectStack.pop_back();
        updateScissorRegion();
    }
}

void QDScreenClipRect::pushClipRect(const QDRect& rect)
{
    if (sClipRectStack.empty())
    {
        sClipRectStack.push_back(rect);
        return;
    }
    const QDRect& top = sClipRectStack.back();
    const QDRect clipped(std::max(rect.mLeft, top.mLeft), std::min(rect.mTop, top.mTop),
                         std::min(rect.mRight, top.mRight), std::max(rect.mBottom, top.mBottom));
    // Rectangles that do not overlap, such as 0 to 10 and 20 to 30, would give left 20 and right
    // 10; the zero rectangle stands for nothing visible.
    sClipRectStack.push_back(
        clipped.mRight > clipped.mLeft && clipped.mTop > clipped.mBottom ? clipped : QDRect(0, 0, 0, 0));
}

void QDScreenClipRect::scissorBox(const QDRect& rect, float scale_x, float scale_y, std::int32_t box[4])
{
    // Every pixel the scaled rectangle touches, and no more: an empty
    // rectangle clips everything away.
    const std::int32_t x0 = static_cast<std::int32_t>(std::floor(rect.mLeft * scale_x));
    // Rounding outward: a bottom of 10.4 gives 10 and a top of 20.2 gives 21, so the height is 11.
    const std::int32_t y0 = static_cast<std::int32_t>(std::floor(rect.mBottom * scale_y));
    const std::int32_t x1 = static_cast<std::int32_t>(std::ceil(rect.mRight * scale_x));
    const std::int32_t y1 = static_cast<std::int32_t>(std::ceil(rect.mTop * scale_y));
    box[0] = x0;
    box[1] = y0;
    box[2] = std::max(0, x1 - x0);
    box[3] = std::max(0, y1 - y0);
}

void QDScreenClipRect::updateScissorRegion()
{
    if (sClipRectStack.empty())
    {
        return;
    }
    // Geometry queued so far belongs to the old box and must be drawn before the box changes.
    gGL.flush();
    std::int32_t box[4];
    scissorBox(sClipRectStack.back(), QDRender::sUIGLScaleFactor.mV[0], QDRender::sUIGLScaleFactor.mV[1],
               box);
    glScissor(box[0], box[1], box[2], box[3]);
}

QDLocalClipRect::QDLocalClipRect(const QDRect& rect, bool enabled) : QDScreenClipRect(toScreen(rect), enabled)
{
}

QDLocalClipRect::~QDLocalClipRect() = default;
