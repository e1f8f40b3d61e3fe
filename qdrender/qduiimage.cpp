#include "qduiimage.h"

#include "qdrender.h"
#include "qdfontgl.h"
#include "qdrender2dutils.h"

#include <algorithm>
#include <cmath>

QDUIImage::QDUIImage(const std::string& name, QDPointer<QDTexture> image)
    : mName(name), mImage(std::move(image))
{
}

QDUIImage::~QDUIImage() = default;

std::int32_t QDUIImage::getWidth() const
{
    return std::int32_t(std::floor((mClipRect.mRight - mClipRect.mLeft) * float(mImage->getWidth(0)) + 0.5f));
}

std::int32_t QDUIImage::getHeight() const
{
    return std::int32_t(
        std::floor((mClipRect.mTop - mClipRect.mBottom) * float(mImage->getHeight(0)) + 0.5f));
}

void QDUIImage::draw(std::int32_t x, std::int32_t y, const QDColor4& color) const
{
    draw(x, y, getWidth(), getHeight(), color);
}

void QDUIImage::draw(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                     const QDColor4& color) const
{
    gl_draw_scaled_image_with_border(x, y, width, height, mImage.get(), color, false, mClipRect, mScaleRect,
                                     mScaleStyle == SCALE_INNER);
}

void QDUIImage::drawSolid(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                          const QDColor4& color) const
{
    gl_draw_scaled_image_with_border(x, y, width, height, mImage.get(), color, true, mClipRect, mScaleRect,
                                     mScaleStyle == SCALE_INNER);
}

void QDUIImage::draw3D(const QDVector3& origin, const QDVector3& xAxis, const QDVector3& yAxis,
                       const QDRect& rect, const QDColor4& color)
{
    float borderHeight = (1.f - (mScaleRect.mTop - mScaleRect.mBottom)) * float(getHeight());
    float borderWidth = (1.f - (mScaleRect.mRight - mScaleRect.mLeft)) * float(getWidth());
    float rectHeight = float(rect.mTop - rect.mBottom);
    float rectWidth = float(rect.mRight - rect.mLeft);
    if (rectHeight <= 0.f || rectWidth <= 0.f)
    {
        return;
    }
    float borderScale = 1.f;
    if (borderHeight > rectHeight || borderWidth > rectWidth)
    {
        borderScale = (borderHeight - rectHeight > borderWidth - rectWidth) ? rectHeight / borderHeight
                                                                            : rectWidth / borderWidth;
    }
    gGL.pushUIMatrix();
    QDVector3 offset = origin + xAxis * float(rect.mLeft) + yAxis * float(rect.mBottom);
    gGL.translateUI(offset.mV[0], offset.mV[1], offset.mV[2]);
    gGL.getTexUnit(0)->bind(mImage.get());
    gGL.color4fv(color.mV);
    float cw = mClipRect.mRight - mClipRect.mLeft;
    float ch = mClipRect.mTop - mClipRect.mBottom;
    QDRectf centerUV(mClipRect.mLeft + mScaleRect.mLeft * cw, mClipRect.mBottom + mScaleRect.mTop * ch,
                     mClipRect.mLeft + mScaleRect.mRight * cw, mClipRect.mBottom + mScaleRect.mBottom * ch);
    float bw = borderWidth * borderScale * 0.5f;
    float bh = borderHeight * borderScale * 0.5f;
    QDRectf centerDraw(bw / rectWidth, (rectHeight - bh) / rectHeight, (rectWidth - bw) / rectWidth,
                       bh / rectHeight);
    gl_segmented_rect_3d_tex(mClipRect, centerUV, centerDraw, xAxis * rectWidth, yAxis * rectHeight);
    gGL.popUIMatrix();
}

boost::signals2::connection QDUIImage::addLoadedCallback(const image_loaded_signal_t::slot_type& cb)
{
    if (!mLoadedSignal)
    {
        mLoadedSignal = std::make_unique<image_loaded_signal_t>();
    }
    return mLoadedSignal->connect(cb);
}

void QDUIImage::onImageLoaded()
{
    if (mLoadedSignal)
    {
        (*mLoadedSignal)();
    }
}

QDImageProviderInterface::~QDImageProviderInterface()
{
    std::vector<callback_t> callbacks;
    callbacks.swap(mOnRemovalCallbacks);
    for (callback_t cb : callbacks)
    {
        cb();
    }
}

void QDImageProviderInterface::removeOnRemovalCallback(callback_t cb)
{
    auto it = std::find(mOnRemovalCallbacks.begin(), mOnRemovalCallbacks.end(), cb);
    if (it != mOnRemovalCallbacks.end())
    {
        mOnRemovalCallbacks.erase(it);
    }
}

void QDUIImageParamValue::updateValueFromBlock()
{
    if (name() == "none")
    {
        mValue = nullptr;
        return;
    }
    // The provider keeps the image: the parameter holds a plain pointer.
    QDPointer<QDUIImage> image = QDRender2D::getUIImage(name(), 0);
    if (image.notNull())
    {
        mValue = image.get();
    }
}

void QDUIImageParamValue::updateBlockFromValue(bool make_block_authoritative)
{
    QDUIImage* image = getValue();
    name.set(image ? image->getName() : std::string("none"), make_block_authoritative);
}
