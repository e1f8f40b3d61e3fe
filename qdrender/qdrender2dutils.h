/*
 * Declares the drawing helpers of the UI: outlined and filled shapes, lines and textured images,
 * with a pixel rounding helper at the end. The functions share no object here; they work from
 * their arguments and the current gGL state. Shapes without a position parameter, such as the ring
 * and the washers, are described only by radii, angles and step counts. Image functions take a
 * texture pointer plus a colour and a UV rectangle, which mostly have defaults for the plain case.
 */
#ifndef QD_QDRENDER2DUTILS_H
#define QD_QDRENDER2DUTILS_H

#include "qdcolor4.h"
#include "qdrect.h"
#include "qdvector3.h"

#include <cstdint>

// Only pointers to these two types appear below, so a forward declaration is enough; code that
// uses their members must include the full definitions.
class QDRenderTarget;
class QDTexture;

// User-interface drawing through gGL, in UI coordinates: origin at the
// lower-left corner of the current UI frame, y upward, rectangles as (left,
// top, right, bottom).
void gl_state_for_2d(std::int32_t width, std::int32_t height);
// With y upward, top is the larger value: a rectangle 10 wide and 20 high at the origin is (0, 20,
// 10, 0).
void gl_rect_2d(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom, bool filled = true);
void gl_rect_2d(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom, const QDColor4& color,
                bool filled = true);
void gl_rect_2d(const QDRect& rect, const QDColor4& color, bool filled = true);
void gl_rect_2d_offset_local(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                             const QDColor4& color, std::int32_t pixelOffset, bool filled);
void gl_drop_shadow(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                    const QDColor4& startColor, std::int32_t lines);
void gl_line_2d(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2);
void gl_line_2d(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, const QDColor4& color);
void gl_triangle_2d(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, std::int32_t x3,
                    std::int32_t y3, const QDColor4& color, bool filled);
void gl_draw_x(const QDRect& rect, const QDColor4& color);
void gl_rect_2d_simple(std::int32_t width, std::int32_t height);
void gl_rect_2d_simple_tex(std::int32_t width, std::int32_t height);
void gl_arc_2d(float centerX, float centerY, float radius, std::int32_t steps, bool filled, float startAngle,
               float endAngle);
void gl_circle_2d(float centerX, float centerY, float radius, std::int32_t steps, bool filled);
void gl_deep_circle(float radius, float depth, std::int32_t steps);
void gl_ring(float radius, float width, const QDColor4& centerColor, const QDColor4& sideColor, std::int32_t steps,
             bool renderCenter);
// The argument order flips: the outer radius comes before the inner one, but the inner colour
// comes before the outer. Each pair shares a type, so a swapped call still compiles.
void gl_washer_2d(float outerRadius, float innerRadius, std::int32_t steps, const QDColor4& innerColor,
                  const QDColor4& outerColor);
void gl_washer_segment_2d(float outerRadius, float innerRadius, float startRadians, float endRadians,
                          std::int32_t steps, const QDColor4& innerColor, const QDColor4& outerColor);
void gl_stippled_line_3d(const QDVector3& start, const QDVector3& end, const QDColor4& color, float phase = 0.f);
void gl_segmented_rect_2d_fragment_tex(const QDRect& rect, std::int32_t textureWidth, std::int32_t textureHeight,
                                       std::int32_t borderSize, float startFragment, float endFragment,
                                       std::uint32_t edges = 15);
void gl_segmented_rect_3d_tex(const QDRectf& clipRect, const QDRectf& centerUV, const QDRectf& centerDrawRect,
                              const QDVector3& widthVec, const QDVector3& heightVec);

// The default colour is opaque white, and the default UV rectangle spans 0 to 1 on both axes with
// v growing upward, so it covers the whole image. The left half alone would be QDRectf(0.f, 1.f,
// 0.5f, 0.f).
void gl_draw_image(std::int32_t x, std::int32_t y, QDTexture* image, const QDColor4& color = QDColor4(1.f, 1.f, 1.f, 1.f),
                   const QDRectf& uvRect = QDRectf(0.f, 1.f, 1.f, 0.f));
void gl_draw_scaled_image(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, QDTexture* image,
                          const QDColor4& color = QDColor4(1.f, 1.f, 1.f, 1.f),
                          const QDRectf& uvRect = QDRectf(0.f, 1.f, 1.f, 0.f));
// Defaults fill in from the right, so a caller that passes target must also spell out color and
// uvRect.
void gl_draw_scaled_rotated_image(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                  float degrees, QDTexture* image, const QDColor4& color = QDColor4(1.f, 1.f, 1.f, 1.f),
                                  const QDRectf& uvRect = QDRectf(0.f, 1.f, 1.f, 0.f), QDRenderTarget* target = nullptr);
void gl_draw_scaled_image_with_border(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                      QDTexture* image, const QDColor4& color, bool solidColor = false,
                                      const QDRectf& uvRect = QDRectf(0.f, 1.f, 1.f, 0.f),
                                      const QDRectf& scaleRect = QDRectf(0.f, 1.f, 1.f, 0.f), bool scaleInner = true);

// Drawing with the UI scale in effect: whole pixels after scaling.
std::int32_t qd_round_pixel(float v);

#endif
