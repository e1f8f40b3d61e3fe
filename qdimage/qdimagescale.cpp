/*
 * Resizes 8-bit images held in QDImageRaw and blends one resized image onto another.
 * qdBilinearScale builds a QDScaleInfo with a start sample and weight for each output column and
 * row, then interpolates along a growing axis and averages along a shrinking one, in integers;
 * copyScaled, scale and scaled rely on it. compositeScaled4onto3 uses float box filters instead,
 * columns first, then rows. The power-of-two helpers pick a target size and hand over to scale.
 * Rows are tightly packed, so a stride is width times components.
 */
#include "qdimage.h"

#include "qderror.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace
{

// One direction of the tables: positions are 16.16 fixed point, computed in
// 64 bits so that sides beyond 32767 pixels do not overflow.
template <class Store>
void fillDirection(std::uint32_t src, std::uint32_t dst, std::int32_t* weights, Store store, bool& up)
{
    // Equal sides count as growing: step is then 65536 and start 0, so samples pass through
    // unchanged.
    up = dst >= src;
    const std::int64_t step = std::int64_t((std::uint64_t(src) << 16) / dst);
    // Growing maps pixel centres, hence the half-pixel shift. For 2 to 4, step is 32768 and start
    // -16384, so the positions -16384, 16384, 49152 and 81920 give indexes 0, 0, 0, 1 and weights
    // 0, 64, 192, 0.
    const std::int64_t start = up ? std::int64_t((std::uint64_t(src) << 15) / dst) - 32768 : 0;
    // Share of one whole source sample, with 16384 standing for a full output pixel. The + 1 keeps
    // boxSum inside the source: for 3 to 1, 5462 spreads as 5462, 5462 and 5460, whereas 5461
    // would leave a remainder of 1 and read a fourth sample. It also keeps the share above zero,
    // without which the loop in boxSum would not end.
    const std::uint32_t a = std::uint32_t((std::uint64_t(dst) << 14) / src) + 1;
    for (std::uint32_t i = 0; i < dst; ++i)
    {
        const std::int64_t p = start + std::int64_t(i) * step;
        const std::int64_t index = p < 0 ? 0 : (p >> 16);
        store(i, index);
        const std::int32_t fraction = std::int32_t((p >> 8) & 255);
        if (up)
        {
            // Positions before the first centre or on the last sample get weight 0, which makes
            // bilinearScale skip the neighbour instead of reading past the edge.
            weights[i] = (p >= 0 && (p >> 16) < std::int64_t(src) - 1) ? fraction : 0;
        }
        else
        {
            // The first sample counts only for the part after the start position. For 3 to 2, the
            // second pixel starts at 1.5, so fraction is 128 and lo is 128 * 10923 >> 8 = 5461;
            // the next sample takes the remaining 10923. Both weights are at most 16384, so they
            // fit in one word.
            const std::uint32_t lo = ((256 - fraction) * a) >> 8;
            weights[i] = std::int32_t((a << 16) | lo);
        }
    }
}

// Sum of a box along a shrinking direction; step is the distance between
// neighbouring samples in bytes.
inline std::uint32_t boxSum(const std::uint8_t* first, std::size_t step, std::uint32_t word)
{
    // The weights add up to exactly 16384 whatever the rounding, since the last sample takes the
    // remainder; the result is the average times 16384. For 4 to 2 the word holds 8193 twice, and
    // the two samples weigh 8193 and 8191.
    const std::uint32_t a = std::uint32_t(word) >> 16;
    const std::uint32_t lo = std::uint32_t(word) & 0xffff;
    std::uint32_t sum = first[0] * lo;
    std::uint32_t rem = 16384 - lo;
    std::size_t k = 1;
    while (rem > a)
    {
        sum += first[k * step] * a;
        rem -= a;
        ++k;
    }
    if (rem > 0)
    {
        sum += first[k * step] * rem;
    }
    return sum;
}

// C is the number of bytes per pixel. Each axis grows or shrinks on its own, which gives four
// cases; wx and wy are fractions from 0 to 255 on a growing axis but packed box weights on a
// shrinking one, so up_x and up_y decide how to read them. Null pointers or a zero side leave dst
// untouched. The buffers must not overlap, because source samples are read again for later pixels.
template <int C>
void bilinearScale(const std::uint8_t* src, std::uint32_t src_width, std::uint32_t src_height,
                   std::uint32_t src_stride, std::uint8_t* dst, std::uint32_t dst_width,
                   std::uint32_t dst_height, std::uint32_t dst_stride)
{
    if (!src || !dst || !src_width || !src_height || !dst_width || !dst_height)
    {
        return;
    }
    QDScaleInfo info(src, src_width, src_height, dst_width, dst_height, src_stride);
    const bool up_x = info.mUpscaleFlags & 1;
    const bool up_y = info.mUpscaleFlags & 2;
    const std::size_t stride = src_stride;
    for (std::uint32_t y = 0; y < dst_height; ++y)
    {
        const std::uint8_t* row = info.mRows[y];
        const std::uint32_t wy = std::uint32_t(info.mRowWeights[y]);
        std::uint8_t* out = dst + std::size_t(y) * dst_stride;
        for (std::uint32_t x = 0; x < dst_width; ++x)
        {
            const std::uint8_t* pixel = row + std::size_t(info.mColumnOffsets[x]) * C;
            const std::uint32_t wx = std::uint32_t(info.mColumnWeights[x]);
            for (int c = 0; c < C; ++c)
            {
                const std::uint8_t* p = pixel + c;
                std::uint32_t value;
                if (up_x && up_y)
                {
                    if (wy > 0)
                    {
                        if (wx > 0)
                        {
                            const std::uint32_t top = p[0] * (256 - wx) + p[C] * wx;
                            const std::uint32_t bottom = p[stride] * (256 - wx) + p[stride + C] * wx;
                            // Two 8-bit weights were multiplied in, hence 16 bits to remove. With
                            // 0 and 255 side by side in both rows and wx = 64, top and bottom are
                            // 16320 and the result is 63.
                            value = ((256 - wy) * top + wy * bottom) >> 16;
                        }
                        else
                        {
                            value = (p[0] * (256 - wy) + p[stride] * wy) >> 8;
                        }
                    }
                    else
                    {
                        value = wx > 0 ? (p[0] * (256 - wx) + p[C] * wx) >> 8 : p[0];
                    }
                }
                else if (up_x)
                {
                    // Average down two neighbouring columns, then mix them. The box adds 14
                    // fraction bits and the mix 8, hence the shift by 22, or by 14 when there is
                    // no mix.
                    const std::uint32_t v0 = boxSum(p, stride, wy);
                    if (wx > 0)
                    {
                        const std::uint32_t v1 = boxSum(p + C, stride, wy);
                        value = std::uint32_t((std::uint64_t(256 - wx) * v0 + std::uint64_t(wx) * v1) >> 22);
                    }
                    else
                    {
                        value = v0 >> 14;
                    }
                }
                else if (up_y)
                {
                    const std::uint32_t h0 = boxSum(p, C, wx);
                    if (wy > 0)
                    {
                        const std::uint32_t h1 = boxSum(p + stride, C, wx);
                        value = std::uint32_t((std::uint64_t(256 - wy) * h0 + std::uint64_t(wy) * h1) >> 22);
                    }
                    else
                    {
                        value = h0 >> 14;
                    }
                }
                else
                {
                    const std::uint32_t a_y = wy >> 16;
                    const std::uint32_t lo_y = wy & 0xffff;
                    // Five bits are dropped from each row sum so that the total fits 32 bits: 255
                    // * 16384 >> 5 is 130560, and times 16384 that is 2139095040. Of the 28
                    // fraction bits 23 remain for the final shift.
                    std::uint32_t acc = (boxSum(p, C, wx) >> 5) * lo_y;
                    std::uint32_t rem = 16384 - lo_y;
                    std::size_t k = 1;
                    while (rem > a_y)
                    {
                        acc += (boxSum(p + k * stride, C, wx) >> 5) * a_y;
                        rem -= a_y;
                        ++k;
                    }
                    if (rem > 0)
                    {
                        acc += (boxSum(p + k * stride, C, wx) >> 5) * rem;
                    }
                    value = acc >> 23;
                }
                out[x * C + c] = static_cast<std::uint8_t>(value > 255 ? 255 : value);
            }
        }
    }
}

// Matches the variants compiled in qdBilinearScale; two-component images are refused.
bool scalableComponents(std::int32_t components)
{
    return components == 1 || components == 3 || components == 4;
}

} // namespace

// A zero side leaves the zeroed tables as they are, since fillDirection divides by both sides.
// mRows points into src, so the tables are usable only while the source buffer lives.
QDScaleInfo::QDScaleInfo(const std::uint8_t* src, std::uint32_t src_width, std::uint32_t src_height,
                         std::uint32_t dst_width, std::uint32_t dst_height, std::uint32_t src_stride)
    : mColumnOffsets(new std::int32_t[dst_width + 1]()), mRows(new const std::uint8_t*[dst_height + 1]()),
      mColumnWeights(new std::int32_t[dst_width]()), mRowWeights(new std::int32_t[dst_height]())
{
    if (!src_width || !src_height || !dst_width || !dst_height)
    {
        return;
    }
    bool up_x = false;
    bool up_y = false;
    fillDirection(
        src_width, dst_width, mColumnWeights.get(),
        [this](std::uint32_t i, std::int64_t index) { mColumnOffsets[i] = std::int32_t(index); }, up_x);
    fillDirection(
        src_height, dst_height, mRowWeights.get(),
        [this, src, src_stride](std::uint32_t i, std::int64_t index)
        { mRows[i] = src + std::size_t(src_stride) * index; },
        up_y);
    mUpscaleFlags = (up_x ? 1 : 0) | (up_y ? 2 : 0);
}

// Strides are in bytes. Unsupported component counts do nothing and report nothing, so callers
// test scalableComponents first.
void qdBilinearScale(std::int32_t components, const std::uint8_t* src, std::uint32_t src_width,
                     std::uint32_t src_height, std::uint32_t src_stride, std::uint8_t* dst,
                     std::uint32_t dst_width, std::uint32_t dst_height, std::uint32_t dst_stride)
{
    switch (components)
    {
    case 1:
        bilinearScale<1>(src, src_width, src_height, src_stride, dst, dst_width, dst_height, dst_stride);
        break;
    case 3:
        bilinearScale<3>(src, src_width, src_height, src_stride, dst, dst_width, dst_height, dst_stride);
        break;
    case 4:
        bilinearScale<4>(src, src_width, src_height, src_stride, dst, dst_width, dst_height, dst_stride);
        break;
    default:
        break;
    }
}

// Installs a buffer that scale() got from malloc and keeps the component count. The old buffer is
// dropped first, so the caller must have finished reading from it.
void QDImageRaw::installScaledData(std::uint8_t* data, std::int32_t width, std::int32_t height,
                                   std::int32_t size)
{
    deleteData();
    setDataAndSize(data, size);
    setSize(width, height, mComponents);
    sGlobalRawMemory += size;
}

// Fills this image from src at the size this image already has, allocating nothing. Component
// counts must match, as the filter does not convert between formats.
void QDImageRaw::copyScaled(QDImageRaw* src)
{
    if (!validateSrcAndDst("QDImageRaw::copyScaled", src, this))
    {
        return;
    }
    const std::int32_t components = src->getComponents();
    if (!scalableComponents(components))
    {
        QD_LOG_ERROR() << "ASSERT ((1 == src->getComponents()) || (3 == src->getComponents()) || (4 == "
                          "src->getComponents()))";
        return;
    }
    if (components != mComponents)
    {
        QD_LOG_ERROR() << "ASSERT (src->getComponents() == dst->getComponents())";
        return;
    }
    const std::int64_t src_bytes = std::int64_t(src->getWidth()) * src->getHeight() * components;
    const std::int64_t dst_bytes = std::int64_t(mWidth) * mHeight * components;
    if (src_bytes > src->getDataSize() || dst_bytes > mDataSize)
    {
        return;
    }
    if (src->getWidth() == mWidth && src->getHeight() == mHeight)
    {
        std::memcpy(mData, src->getData(), std::size_t(dst_bytes));
        return;
    }
    qdBilinearScale(components, src->getData(), src->getWidth(), src->getHeight(),
                    src->getWidth() * components, mData, mWidth, mHeight, mWidth * components);
}

// Changes the size in place. With scale_image_data the pixels are resampled; without it they keep
// their coordinates and the image is cropped or padded with zero bytes.
bool QDImageRaw::scale(std::int32_t new_width, std::int32_t new_height, bool scale_image_data)
{
    const std::int32_t components = mComponents;
    if (!scalableComponents(components))
    {
        QD_LOG_WARN() << "Invalid getComponents value (" << components << ")";
        return false;
    }
    if (isBufferInvalid())
    {
        QD_LOG_WARN() << "Invalid image buffer";
        return false;
    }
    if (new_width == mWidth && new_height == mHeight)
    {
        return true;
    }
    const std::int32_t old_width = mWidth;
    const std::int32_t old_height = mHeight;
    if (std::int64_t(old_width) * old_height * components > mDataSize)
    {
        return false;
    }
    if (scale_image_data)
    {
        const std::int64_t new_size = std::int64_t(new_width) * components * new_height;
        // The signs are tested separately because two negative sides multiply to a positive size.
        // An empty target returns true and leaves the image as it was.
        if (new_size < 1 || new_width < 0 || new_height < 0)
        {
            return true;
        }
        if (new_width > QDImage::MAX_IMAGE_DIMENSION || new_height > QDImage::MAX_IMAGE_DIMENSION ||
            new_size > QDImage::MAX_IMAGE_DATA_SIZE)
        {
            return false;
        }
        // The new buffer is filled before the old one is given up, so a failed allocation leaves
        // the image whole.
        auto* new_data = static_cast<std::uint8_t*>(std::malloc(std::size_t(new_size)));
        if (!new_data)
        {
            return false;
        }
        qdBilinearScale(components, mData, old_width, old_height, old_width * components, new_data, new_width,
                        new_height, new_width * components);
        installScaledData(new_data, new_width, new_height, std::int32_t(new_size));
        return true;
    }

    const std::size_t old_size = std::size_t(old_width) * components * old_height;
    std::unique_ptr<std::uint8_t[]> temp(new (std::nothrow) std::uint8_t[old_size ? old_size : 1]());
    if (!temp)
    {
        QD_LOG_WARN() << "Failed to allocate temporary image buffer";
        return false;
    }
    // The old pixels are set aside because the buffer is about to be reallocated. After setSize
    // the old dimensions survive only in old_width and old_height.
    std::memcpy(temp.get(), mData, old_size);
    setSize(new_width, new_height, components);
    if (!allocateData(-1))
    {
        QD_LOG_WARN() << "Failed to allocate new image data buffer";
        return false;
    }
    const std::size_t new_row = std::size_t(mWidth) * components;
    const std::size_t old_row = std::size_t(old_width) * components;
    // Bytes that old and new rows have in common: widening RGB from 4 to 6 pixels copies 12 bytes
    // and clears 6, while narrowing to 2 copies 6 and clears none.
    const std::size_t keep = std::min(old_row, new_row);
    for (std::int32_t r = 0; r < mHeight; ++r)
    {
        std::uint8_t* out = mData + r * new_row;
        if (r < old_height)
        {
            std::memcpy(out, temp.get() + r * old_row, keep);
            if (new_row > keep)
            {
                std::memset(out + keep, 0, new_row - keep);
            }
        }
        else
        {
            std::memset(out, 0, new_row);
        }
    }
    return true;
}

// Returns a new image and leaves this one alone, even when the size is unchanged. Null means an
// unsupported component count, an invalid source or a side out of range. After a failed allocation
// the returned object exists but its buffer is invalid, so callers need to test both.
QDPointer<QDImageRaw> QDImageRaw::scaled(std::int32_t new_width, std::int32_t new_height)
{
    const std::int32_t components = mComponents;
    if (!scalableComponents(components))
    {
        QD_LOG_WARN() << "Invalid getComponents value (" << components << ")";
        return nullptr;
    }
    if (isBufferInvalid())
    {
        QD_LOG_WARN() << "Invalid image buffer";
        return nullptr;
    }
    if (new_width == mWidth && new_height == mHeight)
    {
        QDPointer<QDImageRaw> result = new QDImageRaw(mWidth, mHeight, mComponents);
        if (!result->isBufferInvalid())
        {
            std::memcpy(result->getData(), mData, std::min(mDataSize, result->getDataSize()));
        }
        else
        {
            QD_LOG_WARN() << "Failed to allocate new image";
        }
        return result;
    }
    if (new_width < 1 || new_height < 1 || new_width > QDImage::MAX_IMAGE_DIMENSION ||
        new_height > QDImage::MAX_IMAGE_DIMENSION)
    {
        return nullptr;
    }
    QDPointer<QDImageRaw> result = new QDImageRaw(new_width, new_height, mComponents);
    if (!result->isBufferInvalid() && std::int64_t(mWidth) * mHeight * components <= mDataSize)
    {
        qdBilinearScale(components, mData, mWidth, mHeight, mWidth * components, result->getData(), new_width,
                        new_height, new_width * components);
    }
    else
    {
        QD_LOG_WARN() << "Failed to allocate new image";
    }
    return result;
}

// Stretches a 4-component src over the whole of this 3-component image. Columns are first resized
// to the target height in temp, then each temp row is resized to the target width and blended. A
// 100 by 50 source on a 200 by 80 target needs 80 * 100 * 4 = 32000 bytes in between.
void QDImageRaw::compositeScaled4onto3(QDImageRaw* src)
{
    QD_LOG_INFO() << "compositeScaled4onto3";
    if (!validateSrcAndDst("QDImageRaw::compositeScaled4onto3", src, this) || src->getComponents() != 4 ||
        mComponents != 3)
    {
        return;
    }
    const std::int64_t temp_data_size = std::int64_t(mHeight) * src->getWidth() * src->getComponents();
    if (temp_data_size <= 0)
    {
        QD_LOG_ERROR() << "ASSERT (temp_data_size > 0)";
        return;
    }
    if (std::int64_t(src->getWidth()) * src->getHeight() * 4 > src->getDataSize() ||
        std::int64_t(mWidth) * mHeight * 3 > mDataSize)
    {
        return;
    }
    std::unique_ptr<std::uint8_t[]> temp(new (std::nothrow) std::uint8_t[std::size_t(temp_data_size)]());
    if (!temp)
    {
        return;
    }
    const std::int32_t src_width = src->getWidth();
    for (std::int32_t col = 0; col < src_width; ++col)
    {
        // Called on src because copyLineScaled takes the component count from its own object, here
        // 4. A step of src_width pixels walks down a column.
        src->copyLineScaled(src->getData() + 4 * col, temp.get() + 4 * col, src->getHeight(), mHeight,
                            src_width, src_width);
    }
    for (std::int32_t row = 0; row < mHeight; ++row)
    {
        compositeRowScaled4onto3(temp.get() + std::size_t(4) * src_width * row,
                                 mData + std::size_t(3) * mWidth * row, src_width, mWidth);
    }
}

// Box filter for one line; the steps are in pixels and let the line be a row or a column. Output
// pixel i averages the source span from i * ratio to (i + 1) * ratio. For 3 to 2 the results are
// (in0 + 0.5 * in1) / 1.5 and (0.5 * in1 + in2) / 1.5. A span inside a single source pixel is
// copied.
void QDImageRaw::copyLineScaled(const std::uint8_t* in, std::uint8_t* out, std::int32_t in_pixel_len,
                                std::int32_t out_pixel_len, std::int32_t in_pixel_step,
                                std::int32_t out_pixel_step)
{
    const std::int32_t components = std::min<std::int32_t>(mComponents, 4);
    if (components < 1 || in_pixel_len < 1 || out_pixel_len < 1)
    {
        return;
    }
    const float ratio = float(in_pixel_len) / float(out_pixel_len);
    const float inverse = 1.f / ratio;
    const std::size_t in_step = std::size_t(in_pixel_step) * components;
    const std::size_t out_step = std::size_t(out_pixel_step) * components;
    for (std::int32_t i = 0; i < out_pixel_len; ++i)
    {
        const float start = float(i) * ratio;
        const float end = float(i + 1) * ratio;
        const std::int32_t s = std::int32_t(std::floor(start));
        const std::int32_t e = std::int32_t(std::floor(end));
        std::uint8_t* o = out + i * out_step;
        if (s == e)
        {
            std::memcpy(o, in + s * in_step, components);
            continue;
        }
        for (std::int32_t c = 0; c < components; ++c)
        {
            float acc = in[s * in_step + c] * (float(s + 1) - start);
            for (std::int32_t k = s + 1; k < e; ++k)
            {
                acc += in[k * in_step + c];
            }
            // On the last output pixel, end reaches in_pixel_len and e would index one past the
            // line.
            if (e < in_pixel_len && end - float(e) != 0.f)
            {
                acc += in[e * in_step + c] * (end - float(e));
            }
            o[c] = static_cast<std::uint8_t>(std::min(255.f, std::floor(acc * inverse + 0.5f)));
        }
    }
}

// Uses the span arithmetic of copyLineScaled on packed 4-byte pixels, but the average, fourth
// channel included, goes to sample and is blended with what out already holds. Running it twice
// over a row would therefore blend twice.
void QDImageRaw::compositeRowScaled4onto3(const std::uint8_t* in, std::uint8_t* out,
                                          std::int32_t in_pixel_len, std::int32_t out_pixel_len)
{
    if (in_pixel_len < 1 || out_pixel_len < 1)
    {
        return;
    }
    const float ratio = float(in_pixel_len) / float(out_pixel_len);
    const float inverse = 1.f / ratio;
    for (std::int32_t i = 0; i < out_pixel_len; ++i)
    {
        const float start = float(i) * ratio;
        const float end = float(i + 1) * ratio;
        const std::int32_t s = std::int32_t(start);
        const std::int32_t e = std::int32_t(end);
        std::uint8_t sample[4];
        if (s == e)
        {
            std::memcpy(sample, in + 4 * s, 4);
        }
        else
        {
            for (std::int32_t c = 0; c < 4; ++c)
            {
                float acc = in[4 * s + c] * (float(s + 1) - start);
                for (std::int32_t k = s + 1; k < e; ++k)
                {
                    acc += in[4 * k + c];
                }
                if (e < in_pixel_len && end - float(e) != 0.f)
                {
                    acc += in[4 * e + c] * (end - float(e));
                }
                sample[c] = static_cast<std::uint8_t>(std::min(255.f, std::floor(acc * inverse + 0.5f)));
            }
        }
        qdBlend4onto3(sample, out + 3 * i);
    }
}

// Each side becomes the first power of two, from 4 up, that reaches the side or max_dim: with a
// limit of 1024, 300 becomes 512 and 3000 becomes 1024. The sides are treated separately, so
// proportions can change.
bool QDImageRaw::expandToPowerOfTwo(std::int32_t max_dim, bool scale_image)
{
    auto expand = [max_dim](std::int32_t side)
    {
        std::int32_t result = 4;
        while (result < side && result < max_dim)
        {
            result *= 2;
        }
        return result;
    };
    return scale(expand(mWidth), expand(mHeight), scale_image);
}

// Halves max_dim until it no longer exceeds curr_dim or is down to 4, then takes the next larger
// step only above a ratio of 1.75. With a limit of 1024, 200 gives 128 (ratio 1.56) and 230 gives
// 256 (ratio 1.80). A side above the limit gives max_dim. The result is a power of two only if
// max_dim is one.
std::int32_t QDImageRaw::biasedDimToPowerOfTwo(std::int32_t curr_dim, std::int32_t max_dim)
{
    std::int32_t larger = max_dim;
    std::int32_t smaller = max_dim;
    while (smaller > curr_dim && smaller > 4)
    {
        larger = smaller;
        smaller = std::int32_t(std::uint32_t(smaller) / 2);
    }
    return float(curr_dim) / float(smaller) > 1.75f ? larger : smaller;
}

bool QDImageRaw::biasedScaleToPowerOfTwo(std::int32_t max_dim)
{
    return scale(biasedDimToPowerOfTwo(mWidth, max_dim), biasedDimToPowerOfTwo(mHeight, max_dim), true);
}
