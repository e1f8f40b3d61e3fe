/*
 * Draws 2D and simple 3D shapes, and textured images, by feeding vertices to the calling thread's
 * gGL renderer. Flat shapes mostly release texture unit 0, set a colour and emit one primitive;
 * round ones rotate a point by a fixed angle; bordered images cut a rectangle into a grid of three
 * by three quads. The y axis points up, so top is normally larger than bottom. Helpers that move
 * the UI origin push the UI matrix and pop it again, and that pairing must survive any early
 * return. Colours set here stay current afterwards.
 */
#include "qdrender2dutils.h"

#include "qderror.h"
#include "qdfontgl.h"
#include "qdgl.h"
#include "qdglslshader.h"
#include "qdgltexture.h"
#include "qdrender.h"
#include "qdrendertarget.h"
#include "qduiimage.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr float TWO_PI = 6.2831853f;

// Flat shapes call this so that the last image drawn does not show through their vertex colours.
void unbindUnit0()
{
    gGL.getTexUnit(0)->unbind(QDTexUnit::TT_TEXTURE);
}

void setColor(const QDColor4& color)
{
    gGL.color4fv(color.mV);
}

// Points of a circle of `radius` about the UI origin, `steps` chords from
// angle `start` through `span`, rotated step by step: a fan from the centre
// when filled, otherwise drawn in `outline_mode` (a strip for an arc, a loop
// for a whole circle).
void draw_circle_steps(float radius, float start, float span, std::int32_t steps, bool filled,
                       std::uint32_t outline_mode)
{
    // The caller must pass at least 1 step, as this divides by it; both callers clamp first.
    const float d = span / float(steps);
    const float sinD = std::sin(d);
    const float cosD = std::cos(d);
    float x = std::cos(start) * radius;
    float y = std::sin(start) * radius;
    // A loop needs no repeated point, since GL adds the closing edge: 4 steps over a full turn
    // give 4 points and 4 chords.
    std::int32_t points = steps;
    if (filled)
    {
        gGL.begin(QDRender::TRIANGLE_FAN);
        gGL.vertex2f(0.f, 0.f);
        // A fan does not close itself, so the rim needs one more point than it has steps. With 4
        // steps over a full turn the fan holds the centre and 5 rim points, making 4 triangles,
        // and the last point falls back on the first.
        ++points;
    }
    else
    {
        gGL.begin(outline_mode);
    }
    for (std::int32_t i = 0; i < points; ++i)
    {
        gGL.vertex2f(x, y);
        // One sine and cosine serve the whole curve, as each point is the previous one turned by
        // d. The new x waits in nx because the line for y still needs the old x.
        const float nx = x * cosD - y * sinD;
        y = x * sinD + y * cosD;
        x = nx;
    }
    gGL.end();
}

} // namespace

// Rounds halves upwards on both sides of zero: 2.5 gives 3 and -2.5 gives -2. A plain cast would
// cut towards zero and shift negative positions differently from positive ones.
std::int32_t qd_round_pixel(float v)
{
    return std::int32_t(std::floor(v + 0.5f));
}

// Maps one unit to one pixel with the origin at the lower left. Both matrices are overwritten in
// place, so a caller that needs the old ones must push them first. Model-view is left as the
// current matrix mode.
void gl_state_for_2d(std::int32_t width, std::int32_t height)
{
    assert_glerror();
    gGL.matrixMode(QDRender::MM_PROJECTION);
    gGL.loadIdentity();
    // A size of 0 would make the two sides of the volume equal and the projection would divide by
    // zero; it is raised to 1.
    gGL.ortho(0.f, float(std::max(width, 1)), 0.f, float(std::max(height, 1)), -1.f, 1.f);
    gGL.matrixMode(QDRender::MM_MODELVIEW);
    gGL.loadIdentity();
    assert_glerror();
}

// Draws in whatever colour is current; the overloads that take a colour set it and come here.
void gl_rect_2d(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom, bool filled)
{
    assert_glerror();
    unbindUnit0();
    if (filled)
    {
        gGL.begin(QDRender::QUADS);
        gGL.vertex2i(left, top);
        gGL.vertex2i(left, bottom);
        gGL.vertex2i(right, bottom);
        gGL.vertex2i(right, top);
        gGL.end();
    }
    else
    {
        // The right and top edges move in by one so that the outline lies on the outermost pixels
        // of the filled shape: a fill from 0 to 10 covers columns 0 to 9, so the right line is
        // drawn at 9. The fifth point repeats the first because a strip does not close.
        gGL.begin(QDRender::LINE_STRIP);
        gGL.vertex2i(left, top - 1);
        gGL.vertex2i(left, bottom);
        gGL.vertex2i(right - 1, bottom);
        gGL.vertex2i(right - 1, top - 1);
        gGL.vertex2i(left, top - 1);
        gGL.end();
    }
    assert_glerror();
}

void gl_rect_2d(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                const QDColor4& color, bool filled)
{
    setColor(color);
    gl_rect_2d(left, top, right, bottom, filled);
}

void gl_rect_2d(const QDRect& rect, const QDColor4& color, bool filled)
{
    gl_rect_2d(rect.mLeft, rect.mTop, rect.mRight, rect.mBottom, color, filled);
}

// Draws a rectangle whose edges land on whole device pixels under a fractional UI scale. A
// positive pixelOffset moves each edge outwards by that many device pixels, and a negative one
// moves it inwards.
void gl_rect_2d_offset_local(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                             const QDColor4& color, std::int32_t pixelOffset, bool filled)
{
    setColor(color);
    gGL.pushUIMatrix();
    // The UI frame's translation becomes part of the rectangle so that it can
    // be scaled to whole device pixels on its own.
    QDVector3 origin = gGL.getUITranslation();
    left += std::int32_t(origin.mV[0]);
    right += std::int32_t(origin.mV[0]);
    top += std::int32_t(origin.mV[1]);
    bottom += std::int32_t(origin.mV[1]);
    // The translation is now inside the four edges, so the frame is cleared to keep it from being
    // applied a second time.
    gGL.loadUIIdentity();
    float sx = QDRender::sUIGLScaleFactor.mV[0];
    float sy = QDRender::sUIGLScaleFactor.mV[1];
    // Each edge is scaled and floored by itself. With scale 1.5, origin 10 and offset 1, left 5
    // becomes 15 * 1.5 = 22.5, then 22, then 21, while right 15 becomes 37.5, then 37, then 38.
    gl_rect_2d(std::int32_t(std::floor(left * sx)) - pixelOffset,
               std::int32_t(std::floor(top * sy)) + pixelOffset,
               std::int32_t(std::floor(right * sx)) + pixelOffset,
               std::int32_t(std::floor(bottom * sy)) - pixelOffset, filled);
    gGL.popUIMatrix();
}

// Builds a soft shadow along the right and bottom sides from five quads: two strips and three
// corners. The strips start n units below the top and n units in from the left, which makes the
// shadow look shifted from its box.
void gl_drop_shadow(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                    const QDColor4& startColor, std::int32_t lines)
{
    assert_glerror();
    unbindUnit0();
    std::int32_t r = right - 1;
    std::int32_t b = bottom + 1;
    std::int32_t n = lines + 1;
    // Only alpha drops to 0. Keeping the same red, green and blue means the fade changes opacity
    // and not hue.
    QDColor4 endColor = startColor;
    endColor.mV[3] = 0.f;
    auto v = [](const QDColor4& c, std::int32_t x, std::int32_t y)
    {
        gGL.color4fv(c.mV);
        gGL.vertex2i(x, y);
    };
    gGL.begin(QDRender::QUADS);
    // Right strip, solid at x = r and clear at r + n. For a box from 0 to 100 with 5 lines, r is
    // 99, b is 1 and n is 6, so it spans x 99 to 105 and y 1 to 94.
    v(startColor, r, top - n);
    v(startColor, r, b);
    v(endColor, r + n, b);
    v(endColor, r + n, top - n);

    // Bottom strip, fading downwards from b to b - n; in the same example it covers x 6 to 99 and
    // y 1 to -5.
    v(startColor, r, b);
    v(startColor, left + n, b);
    v(endColor, left + n, b - n);
    v(endColor, r, b - n);

    // Each corner has one solid vertex, where it meets the strips, and three clear ones. Its far
    // point is pulled in by one unit, here to (left + 1, b - lines) instead of (left, b - n),
    // which takes the sharp tip off the corner.
    v(startColor, left + n, b);
    v(endColor, left, b);
    v(endColor, left + 1, b - lines);
    v(endColor, left + n, b - n);

    v(startColor, r, b);
    v(endColor, r, b - n);
    v(endColor, r + lines, b - lines);
    v(endColor, r + n, b);

    v(startColor, r, top - n);
    v(endColor, r + n, top - n);
    v(endColor, r + lines, top - 1);
    v(endColor, r, top);
    gGL.end();
    assert_glerror();
}

void gl_line_2d(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2)
{
    unbindUnit0();
    gGL.begin(QDRender::LINES);
    gGL.vertex2i(x1, y1);
    gGL.vertex2i(x2, y2);
    gGL.end();
}

void gl_line_2d(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, const QDColor4& color)
{
    setColor(color);
    gl_line_2d(x1, y1, x2, y2);
}

void gl_triangle_2d(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, std::int32_t x3,
                    std::int32_t y3, const QDColor4& color, bool filled)
{
    unbindUnit0();
    setColor(color);
    // Three vertices do for both modes, because LINE_LOOP adds the third side by itself.
    gGL.begin(filled ? QDRender::TRIANGLES : QDRender::LINE_LOOP);
    gGL.vertex2i(x1, y1);
    gGL.vertex2i(x2, y2);
    gGL.vertex2i(x3, y3);
    gGL.end();
}

void gl_draw_x(const QDRect& rect, const QDColor4& color)
{
    unbindUnit0();
    setColor(color);
    gGL.begin(QDRender::LINES);
    gGL.vertex2i(rect.mLeft, rect.mTop);
    gGL.vertex2i(rect.mRight, rect.mBottom);
    gGL.vertex2i(rect.mLeft, rect.mBottom);
    gGL.vertex2i(rect.mRight, rect.mTop);
    gGL.end();
}

// Sets neither colour nor texture: unlike gl_rect_2d it leaves unit 0 alone, so the caller decides
// both. The lower left corner sits at the UI origin.
void gl_rect_2d_simple(std::int32_t width, std::int32_t height)
{
    gGL.begin(QDRender::QUADS);
    gGL.vertex2i(width, height);
    gGL.vertex2i(0, height);
    gGL.vertex2i(0, 0);
    gGL.vertex2i(width, 0);
    gGL.end();
}

// Stretches the whole texture bound by the caller over the rectangle, with (0, 0) at the lower
// left. Each coordinate is set ahead of its vertex because a vertex takes the values current when
// it is emitted.
void gl_rect_2d_simple_tex(std::int32_t width, std::int32_t height)
{
    gGL.begin(QDRender::QUADS);
    gGL.texCoord2f(1.f, 1.f);
    gGL.vertex2i(width, height);
    gGL.texCoord2f(0.f, 1.f);
    gGL.vertex2i(0, height);
    gGL.texCoord2f(0.f, 0.f);
    gGL.vertex2i(0, 0);
    gGL.texCoord2f(1.f, 0.f);
    gGL.vertex2i(width, 0);
    gGL.end();
}

void gl_arc_2d(float centerX, float centerY, float radius, std::int32_t steps, bool filled, float startAngle,
               float endAngle)
{
    steps = std::max(steps, 1);
    // Lets an arc cross angle 0: from 4.71 to 1.57 the end becomes about 7.85, a span of half a
    // turn. Only one turn is added, so an end more than a full turn below the start still gives a
    // negative span.
    if (endAngle < startAngle)
    {
        endAngle += TWO_PI;
    }
    gGL.pushUIMatrix();
    gGL.translateUI(centerX, centerY, 0.f);
    draw_circle_steps(radius, startAngle, endAngle - startAngle, steps, filled, QDRender::LINE_STRIP);
    gGL.popUIMatrix();
}

void gl_circle_2d(float centerX, float centerY, float radius, std::int32_t steps, bool filled)
{
    steps = std::max(steps, 1);
    gGL.pushUIMatrix();
    unbindUnit0();
    gGL.translateUI(centerX, centerY, 0.f);
    draw_circle_steps(radius, 0.f, TWO_PI, steps, filled, QDRender::LINE_LOOP);
    gGL.popUIMatrix();
}

// Makes the side wall of an open cylinder between z = 0 and z = depth, with no caps, in the
// current colour.
void gl_deep_circle(float radius, float depth, std::int32_t steps)
{
    steps = std::max(steps, 1);
    float d = TWO_PI / float(steps);
    float sinD = std::sin(d);
    float cosD = std::cos(d);
    float x = radius;
    float y = 0.f;
    gGL.begin(QDRender::TRIANGLE_STRIP);
    // One pair more than there are steps, since a strip does not close itself: 4 steps give 5
    // pairs, or 10 vertices and 8 triangles, with the last pair back on the first.
    for (std::int32_t i = 0; i <= steps; ++i)
    {
        gGL.vertex3f(x, y, depth);
        gGL.vertex3f(x, y, 0.f);
        float nx = x * cosD - y * sinD;
        y = x * sinD + y * cosD;
        x = nx;
    }
    gGL.end();
}

// Draws either the outer wall of a ring or its two flat faces, depending on renderCenter, so a
// full ring takes two calls.
void gl_ring(float radius, float width, const QDColor4& centerColor, const QDColor4& sideColor,
             std::int32_t steps, bool renderCenter)
{
    gGL.pushUIMatrix();
    // Moves back by half the width so that the ring is centred on z = 0: a width of 4 runs from -2
    // to 2.
    gGL.translateUI(0.f, 0.f, -width / 2.f);
    if (renderCenter)
    {
        setColor(centerColor);
        gGL.diffuseColor4fv(centerColor.mV);
        gl_deep_circle(radius, width, steps);
    }
    else
    {
        gGL.diffuseColor4fv(sideColor.mV);
        gl_washer_2d(radius, radius - width, steps, sideColor, sideColor);
        gGL.translateUI(0.f, 0.f, width);
        // Swapping the two radii reverses the winding of the strip, so this face points the
        // opposite way along z from the first one.
        gl_washer_2d(radius - width, radius, steps, sideColor, sideColor);
    }
    gGL.popUIMatrix();
}

namespace
{

// Emits outer and inner points in turn, steps + 1 pairs in all, turning both by d. The sign of d
// sets the direction of the sweep, and the colour set before each vertex makes GL blend from rim
// to rim.
void washer(float outerRadius, float innerRadius, float startAngle, float d, std::int32_t steps,
            const QDColor4& innerColor, const QDColor4& outerColor)
{
    float sinD = std::sin(d);
    float cosD = std::cos(d);
    float ox = std::cos(startAngle) * outerRadius;
    float oy = std::sin(startAngle) * outerRadius;
    float ix = std::cos(startAngle) * innerRadius;
    float iy = std::sin(startAngle) * innerRadius;
    unbindUnit0();
    gGL.begin(QDRender::TRIANGLE_STRIP);
    for (std::int32_t i = 0; i <= steps; ++i)
    {
        setColor(outerColor);
        gGL.vertex2f(ox, oy);
        setColor(innerColor);
        gGL.vertex2f(ix, iy);
        float nx = ox * cosD - oy * sinD;
        oy = ox * sinD + oy * cosD;
        ox = nx;
        nx = ix * cosD - iy * sinD;
        iy = ix * sinD + iy * cosD;
        ix = nx;
    }
    gGL.end();
}

} // namespace

void gl_washer_2d(float outerRadius, float innerRadius, std::int32_t steps, const QDColor4& innerColor,
                  const QDColor4& outerColor)
{
    steps = std::max(steps, 1);
    washer(outerRadius, innerRadius, 0.f, TWO_PI / float(steps), steps, innerColor, outerColor);
}

// The angles are used as given, without the extra turn that gl_arc_2d adds: an end below the start
// sweeps clockwise, so 1.0 to 0.0 in 4 steps turns by -0.25 each.
void gl_washer_segment_2d(float outerRadius, float innerRadius, float startRadians, float endRadians,
                          std::int32_t steps, const QDColor4& innerColor, const QDColor4& outerColor)
{
    steps = std::max(steps, 1);
    washer(outerRadius, innerRadius, startRadians, (endRadians - startRadians) / float(steps), steps,
           innerColor, outerColor);
}

// The last parameter has no name and its value is ignored; the line width is fixed.
void gl_stippled_line_3d(const QDVector3& start, const QDVector3& end, const QDColor4& color, float)
{
    QDGLState stipple(GL_LINE_STIPPLE, GL_TRUE);
    gGL.color4f(color.mV[0], color.mV[1], color.mV[2], color.mV[3]);
    // Line width applies when a batch is drawn and not when its vertices are queued, so anything
    // pending goes out before the width changes.
    gGL.flush();
    glLineWidth(2.5f);
    gGL.begin(QDRender::LINES);
    gGL.vertex3fv(start.mV);
    gGL.vertex3fv(end.mV);
    gGL.end();
    // The line itself must be drawn while the wide setting and the stipple object are still in
    // force.
    gGL.flush();
    float sx = QDRender::sUIGLScaleFactor.mV[0];
    float sy = QDRender::sUIGLScaleFactor.mV[1];
    // Goes back to the mean of the two UI scale factors: 1 and 2 give a width of 1.5.
    glLineWidth(1.f * (sx + (sy - sx) * 0.5f));
}

// Draws the part of a bordered image between two fractions of its width, 0 at the left and 1 at
// the right, as needed for something like a progress bar. The visible part is split into a left
// cap, a middle and a right cap, and each is sent through column().
void gl_segmented_rect_2d_fragment_tex(const QDRect& rect, std::int32_t textureWidth,
                                       std::int32_t textureHeight, std::int32_t borderSize,
                                       float startFragment, float endFragment, std::uint32_t edges)
{
    float w = float(std::abs(rect.mRight - rect.mLeft));
    float h = float(std::abs(rect.mTop - rect.mBottom));
    // Later steps divide by the width and by both texture sizes. Leaving here, ahead of the push,
    // keeps the UI stack balanced.
    if (w <= 0.f || textureWidth <= 0 || textureHeight <= 0)
    {
        return;
    }
    gGL.pushUIMatrix();
    gGL.translateUI(float(rect.mLeft), float(rect.mBottom), 0.f);
    float bu = float(borderSize) / float(textureWidth);
    float bv = float(borderSize) / float(textureHeight);
    // Opposite borders may not overlap inside the texture, so neither fraction may pass one half.
    // Both shrink by the same factor to keep their proportion: 0.25 and 1.0 become 0.125 and 0.5.
    if (bu > 0.5f)
    {
        float k = 0.5f / bu;
        bu *= k;
        bv *= k;
    }
    if (bv > 0.5f)
    {
        float k = 0.5f / bv;
        bu *= k;
        bv *= k;
    }
    // The drawn border is held to half of the smaller side for the same reason: a border of 8 on a
    // 20 by 10 rectangle becomes 5.
    float s = std::min({float(borderSize), w / 2.f, h / 2.f});
    // A side loses its border only if edges is 0 or holds just the one bit masked out here. The
    // value 4 alone removes the left border and 1 alone the right, while 5 keeps all four.
    QDVector2 L(edges & ~4u ? s : 0.f, 0.f);
    QDVector2 R(edges & ~1u ? s : 0.f, 0.f);
    QDVector2 B(0.f, edges & ~2u ? s : 0.f);
    QDVector2 T(0.f, edges & ~8u ? s : 0.f);
    QDVector2 W(w, 0.f);
    QDVector2 H(0.f, h);
    // Border width as a fraction of the whole, so the caps end at ms and begin at me. With no
    // border ms is 0 and me is 1, and fragments within 0 to 1 then skip both cap branches, which
    // divide by ms.
    float ms = s / w;
    float me = 1.f - ms;
    auto vtx = [](const QDVector2& p, float u, float v)
    {
        gGL.texCoord2f(u, v);
        gGL.vertex2f(p.mV[0], p.mV[1]);
    };
    // Stacks three quads between p0 and p1: bottom border, stretched centre and top border. The v
    // range is cut at bv and 1 - bv to match.
    auto column = [&](const QDVector2& p0, const QDVector2& p1, float u0, float u1)
    {
        vtx(p0, u0, 0.f);
        vtx(p1, u1, 0.f);
        vtx(p1 + B, u1, bv);
        vtx(p0 + B, u0, bv);

        vtx(p0 + B, u0, bv);
        vtx(p1 + B, u1, bv);
        vtx(p1 + H - T, u1, 1.f - bv);
        vtx(p0 + H - T, u0, 1.f - bv);

        vtx(p0 + H - T, u0, 1.f - bv);
        vtx(p1 + H - T, u1, 1.f - bv);
        vtx(p1 + H, u1, 1.f);
        vtx(p0 + H, u0, 1.f);
    };
    gGL.begin(QDRender::QUADS);
    if (startFragment < ms)
    {
        // Rescales the fragments to the cap itself. With ms 0.1, start 0.05 and end 0.5, a is 0.5
        // and b is held at 1, so the right half of the cap is drawn with u from bu / 2 to bu.
        float a = startFragment / ms;
        float b = std::min(endFragment / ms, 1.f);
        column(L * a, L * b, a * bu, b * bu);
    }
    if (endFragment > ms || startFragment < me)
    {
        // Clamping keeps the middle between the caps, and a range wholly inside one cap collapses
        // to zero width. With width 100 and borders of 10, a start of 0.25 gives x = 10 + 100 *
        // 0.15 = 25.
        QDVector2 p0 = L + W * (std::clamp(startFragment, ms, me) - ms);
        QDVector2 p1 = L + W * (std::clamp(endFragment, ms, me) - ms);
        column(p0, p1, bu, 1.f - bu);
    }
    if (endFragment > me)
    {
        // Measured back from the right edge, so 1 is the inner side of the cap and 0 the outer.
        // With width 100, borders of 10, start 0 and end 0.95, a is 1 and b is 0.5, which draws x
        // from 90 to 95.
        float a = 1.f - std::max(0.f, (startFragment - me) / ms);
        float b = 1.f - (endFragment - me) / ms;
        column(W - R * a, W - R * b, 1.f - a * bu, 1.f - b * bu);
    }
    gGL.end();
    gGL.popUIMatrix();
}

// Draws nine quads on the plane spanned by widthVec and heightVec, starting at the UI origin.
// centerDrawRect is given in fractions of those vectors, while clipRect and centerUV are texture
// coordinates. Colour and texture are the caller's.
void gl_segmented_rect_3d_tex(const QDRectf& clipRect, const QDRectf& centerUV, const QDRectf& centerDrawRect,
                              const QDVector3& widthVec, const QDVector3& heightVec)
{
    // Four grid lines per axis bound three cells, and the u and v tables are cut at matching
    // places. Moving an inner line in only one table changes how the border is stretched.
    const float xs[4] = {0.f, centerDrawRect.mLeft, centerDrawRect.mRight, 1.f};
    const float ys[4] = {0.f, centerDrawRect.mBottom, centerDrawRect.mTop, 1.f};
    const float us[4] = {clipRect.mLeft, centerUV.mLeft, centerUV.mRight, clipRect.mRight};
    const float vs[4] = {clipRect.mBottom, centerUV.mBottom, centerUV.mTop, clipRect.mTop};
    auto vtx = [&](int i, int j)
    {
        gGL.texCoord2f(us[i], vs[j]);
        QDVector3 p = widthVec * xs[i] + heightVec * ys[j];
        gGL.vertex3fv(p.mV);
    };
    gGL.begin(QDRender::QUADS);
    for (int row = 0; row < 3; ++row)
    {
        for (int col = 0; col < 3; ++col)
        {
            vtx(col, row);
            vtx(col + 1, row);
            vtx(col + 1, row + 1);
            vtx(col, row + 1);
        }
    }
    gGL.end();
}

void gl_draw_image(std::int32_t x, std::int32_t y, QDTexture* image, const QDColor4& color,
                   const QDRectf& uvRect)
{
    if (!image)
    {
        QD_LOG_WARN("render") << "image == NULL; aborting function";
        return;
    }
    gl_draw_scaled_rotated_image(x, y, image->getWidth(0), image->getHeight(0), 0.f, image, color, uvRect);
}

void gl_draw_scaled_image(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                          QDTexture* image, const QDColor4& color, const QDRectf& uvRect)
{
    if (!image)
    {
        QD_LOG_WARN("render") << "image == NULL; aborting function";
        return;
    }
    gl_draw_scaled_rotated_image(x, y, width, height, 0.f, image, color, uvRect);
}

// Draws an image, or a render target when no image is given; if both are passed the image wins.
// The width and height are UI units, and the rotation turns about the centre of the rectangle.
void gl_draw_scaled_rotated_image(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                  float degrees, QDTexture* image, const QDColor4& color,
                                  const QDRectf& uvRect, QDRenderTarget* target)
{
    if (!image && !target)
    {
        QD_LOG_WARN("render") << "image == NULL; aborting function";
        return;
    }
    QDGLSUIDefault uiState;
    auto bindSource = [&]()
    {
        if (image)
        {
            gGL.getTexUnit(0)->bind(image, true);
        }
        else
        {
            gGL.getTexUnit(0)->bind(target);
        }
        gGL.color4fv(color.mV);
    };
    bindSource();
    // The unrotated case skips the UI matrix stack and works out final positions itself, which
    // allows the size to be rounded to whole pixels.
    if (degrees == 0.f)
    {
        gGL.begin(QDRender::QUADS);
        QDVector3 scale = gGL.getUIScale();
        // The translation is in unscaled units, so x and y are added before scaling: 10 plus 5 at
        // scale 2 ends at 30.
        QDVector3 translation = gGL.getUITranslation() + QDVector3(float(x), float(y), 0.f);
        translation.scaleVec(scale);
        // Rounds to the nearest whole size: width 33 at scale 1.5 is 49.5 and becomes 50.
        float w = std::floor(float(width) * scale.mV[0] + 0.5f);
        float h = std::floor(float(height) * scale.mV[1] + 0.5f);
        float tx = translation.mV[0];
        float ty = translation.mV[1];
        QDVector3 positions[4] = {QDVector3(tx + w, ty + h, 0.f), QDVector3(tx, ty + h, 0.f),
                                  QDVector3(tx, ty, 0.f), QDVector3(tx + w, ty, 0.f)};
        QDVector2 uvs[4] = {QDVector2(uvRect.mRight, uvRect.mTop), QDVector2(uvRect.mLeft, uvRect.mTop),
                            QDVector2(uvRect.mLeft, uvRect.mBottom),
                            QDVector2(uvRect.mRight, uvRect.mBottom)};
        gGL.vertexBatchPreTransformed(positions, uvs, 4);
        gGL.end();
        return;
    }
    gGL.pushUIMatrix();
    gGL.translateUI(float(x), float(y), 0.f);
    // Moves the origin to the centre, so that the corners can be turned about (0, 0). The halves
    // are whole numbers: a width of 33 gives corners at -16 and 16.
    std::int32_t ox = width / 2;
    std::int32_t oy = height / 2;
    gGL.translateUI(float(ox), float(oy), 0.f);
    // Degrees to radians. A positive angle turns counter-clockwise: at 90 degrees the corner (10,
    // 5) goes to (-5, 10).
    float theta = degrees * 0.017453292f;
    float c = std::cos(theta);
    float s = std::sin(theta);
    bindSource();
    gGL.begin(QDRender::QUADS);
    const float corners[4][2] = {
        {float(ox), float(oy)}, {float(-ox), float(oy)}, {float(-ox), float(-oy)}, {float(ox), float(-oy)}};
    const float uvs[4][2] = {{uvRect.mRight, uvRect.mTop},
                             {uvRect.mLeft, uvRect.mTop},
                             {uvRect.mLeft, uvRect.mBottom},
                             {uvRect.mRight, uvRect.mBottom}};
    for (int i = 0; i < 4; ++i)
    {
        gGL.texCoord2f(uvs[i][0], uvs[i][1]);
        gGL.vertex2f(corners[i][0] * c - corners[i][1] * s, corners[i][0] * s + corners[i][1] * c);
    }
    gGL.end();
    gGL.popUIMatrix();
}

// Draws an image with a border. scaleRect marks the centre as fractions of uvRect, and scaleInner
// chooses whether the centre or the border takes up the change in size.
void gl_draw_scaled_image_with_border(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                      QDTexture* image, const QDColor4& color, bool solidColor,
                                      const QDRectf& uvRect, const QDRectf& scaleRect, bool scaleInner)
{
    assert_glerror();
    if (!image)
    {
        QD_LOG_WARN("render") << "image == NULL; aborting function";
        return;
    }
    if (solidColor)
    {
        gSolidColorProgram.bind();
    }
    // A centre that covers the whole image leaves no border to keep apart, so the plain path is
    // enough.
    if (scaleRect.mLeft == 0.f && scaleRect.mRight == 1.f && scaleRect.mBottom == 0.f &&
        scaleRect.mTop == 1.f)
    {
        gl_draw_scaled_image(x, y, width, height, image, color, uvRect);
    }
    else
    {
        QDVector3 scale = gGL.getUIScale();
        QDVector3 translation = gGL.getUITranslation() + QDVector3(float(x), float(y), 0.f);
        translation.scaleVec(scale);
        float uw = uvRect.mRight - uvRect.mLeft;
        float uh = uvRect.mTop - uvRect.mBottom;
        QDRectf centerUV(uvRect.mLeft + scaleRect.mLeft * uw, uvRect.mBottom + scaleRect.mTop * uh,
                         uvRect.mLeft + scaleRect.mRight * uw, uvRect.mBottom + scaleRect.mBottom * uh);
        float iw = float(image->getWidth(0));
        float ih = float(image->getHeight(0));
        float nw = std::floor(iw * uw + 0.5f);
        float nh = std::floor(ih * uh + 0.5f);
        QDRectf draw(centerUV.mLeft * iw, centerUV.mTop * ih, centerUV.mRight * iw, centerUV.mBottom * ih);
        if (scaleInner)
        {
            // Stretches the centre and leaves the borders at their natural size. For a 64 pixel
            // image with its centre from 16 to 48, a width of 100 moves the right line to 84 and
            // keeps 16 on each side.
            draw.mRight += float(width) - nw;
            draw.mTop += float(height) - nh;
            // Too small a target makes the lines cross. In that example a width of 20 puts the
            // right line at 4, left of 16, an overlap of 12 against 32 pixels of border, so the
            // ratio is 0.375.
            float overlapX = std::max(0.f, draw.mLeft - draw.mRight);
            float overlapY = std::max(0.f, draw.mBottom - draw.mTop);
            float spanX = scaleRect.mRight - scaleRect.mLeft;
            float spanY = scaleRect.mTop - scaleRect.mBottom;
            // A centre as wide as the image has no border to shrink, and the division would be by
            // zero.
            float ratioX = spanX == 1.f ? 0.f : overlapX / (nw * (1.f - spanX));
            float ratioY = spanY == 1.f ? 0.f : overlapY / (nh * (1.f - spanY));
            // The worse axis sets one factor for both, so corners keep their shape. In the example
            // k is 0.625, and both lines meet at 10: 16 * 0.625 from the left and 20 - 16 * 0.625
            // from the right.
            float k = 1.f - std::max(ratioX, ratioY);
            draw.mLeft *= k;
            draw.mBottom *= k;
            draw.mRight = float(width) + (draw.mRight - float(width)) * k;
            draw.mTop = float(height) + (draw.mTop - float(height)) * k;
        }
        else
        {
            // Keeps the centre at its natural size and lets the borders stretch. It shrinks only
            // when it does not fit, by one factor for both axes: a 32 by 32 centre in a 24 by 40
            // target gets 0.75 and becomes 24 by 24.
            float f = std::min(
                {float(width) / (draw.mRight - draw.mLeft), float(height) / (draw.mTop - draw.mBottom), 1.f});
            float cw = (draw.mRight - draw.mLeft) * f;
            float ch = (draw.mTop - draw.mBottom) * f;
            // Places the centre at the same relative position it has in the texture: a centre
            // midway across lands at 100 in a width of 200.
            float cx = (centerUV.mLeft + centerUV.mRight) / 2.f * float(width);
            float cy = (centerUV.mTop + centerUV.mBottom) / 2.f * float(height);
            draw.mLeft = cx - cw / 2.f;
            draw.mRight = draw.mLeft + cw;
            draw.mBottom = cy - ch / 2.f;
            draw.mTop = draw.mBottom + ch;
        }
        float tx = translation.mV[0];
        float ty = translation.mV[1];
        // The inner lines are rounded to whole pixels after scaling, so the seams between border
        // and centre stay sharp.
        auto sx = [&](float v) { return std::floor(tx + v * scale.mV[0] + 0.5f); };
        auto sy = [&](float v) { return std::floor(ty + v * scale.mV[1] + 0.5f); };
        const float xs[4] = {tx, sx(draw.mLeft), sx(draw.mRight), tx + float(width) * scale.mV[0]};
        const float ys[4] = {ty, sy(draw.mBottom), sy(draw.mTop), ty + float(height) * scale.mV[1]};
        const float us[4] = {uvRect.mLeft, centerUV.mLeft, centerUV.mRight, uvRect.mRight};
        const float vs[4] = {uvRect.mBottom, centerUV.mBottom, centerUV.mTop, uvRect.mTop};

        QDGLSUIDefault uiState;
        gGL.getTexUnit(0)->bind(image, true);
        gGL.color4fv(color.mV);
        // Nine cells of four vertices fill these arrays exactly; a change to the grid has to
        // change both sizes and the count passed below.
        QDVector3 positions[36];
        QDVector2 uvs[36];
        int n = 0;
        for (int row = 0; row < 3; ++row)
        {
            for (int col = 0; col < 3; ++col)
            {
                const int corner[4][2] = {{col, row}, {col + 1, row}, {col + 1, row + 1}, {col, row + 1}};
                for (const auto& k : corner)
                {
                    positions[n] = QDVector3(xs[k[0]], ys[k[1]], 0.f);
                    uvs[n] = QDVector2(us[k[0]], vs[k[1]]);
                    ++n;
                }
            }
        }
        gGL.begin(QDRender::QUADS);
        gGL.vertexBatchPreTransformed(positions, uvs, 36);
        gGL.end();
    }
    // The null check returns before the solid colour program is bound, and both drawing paths come
    // through here, so the UI program is put back whenever it was replaced.
    if (solidColor)
    {
        gUIProgram.bind();
    }
}

void gl_rect_2d_checkerboard(const QDRect& rect, float alpha)
{
    QDPointer<QDUIImage> checker = QDRender2D::getUIImage("Checker", 0);
    // Without the checker image there is nothing to tile: a plain grey fill.
    if (checker.isNull() || !checker->getImage())
    {
        gl_rect_2d(rect, QDColor4(0.5f, 0.5f, 0.5f, alpha));
        return;
    }
    // The pointer is borrowed from checker, which holds its reference until the function returns.
    QDTexture* texture = checker->getImage();
    QDTexUnit* unit = gGL.getTexUnit(0);
    unit->bind(texture);
    unit->setTextureAddressMode(QDTexUnit::TAM_WRAP);
    unit->setTextureFilteringOption(QDTexUnit::TFO_POINT);
    QDColor4 color(1.f, 1.f, 1.f, alpha);
    std::int32_t width = rect.mRight - rect.mLeft;
    std::int32_t height = rect.mTop - rect.mBottom;
    // One repeat of the image for each 32 units: a rectangle of 96 by 64 shows 3 by 2 repeats.
    // Coordinates above 1 depend on the wrap mode set above, and point filtering keeps the squares
    // hard-edged.
    QDRectf uv(0.f, 0.f, float(width) / 32.f, float(height) / 32.f);
    gl_draw_scaled_image(rect.mLeft, rect.mBottom, width, height, texture, color, uv);
    // Draws the quad at once, before later code can change the wrap and filter settings it was
    // queued with.
    gGL.flush();
}
