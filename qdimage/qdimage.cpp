/*
 * Manages image buffers, runs pixel operations on uncompressed images and keeps one shared
 * last-error text. The base class works out a buffer size from its shape, owns a single malloc
 * buffer and flags itself when an allocation fails. The raw class overrides the same virtual calls
 * to keep a byte total, so when the base replaces a buffer its call to deleteData lands in the
 * override. Copies and composites first check that both buffers exist, then branch on channel
 * counts and on whether the sides match: equal sides are handled here directly, differing sides go
 * through the scaled routines.
 */
#include "qdimage.h"

#include "qdcolor4u.h"
#include "qderror.h"
#include "qdmutex.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

bool QDImage::sUseNewByteRange = false;
std::int32_t QDImage::sMinimalReverseByteRangePercent = 75;
// Exists only between initClass and cleanupClass; setLastError also works while it is null.
std::unique_ptr<QDMutex> QDImage::sMutex;
std::string QDImage::sLastErrorMessage;

namespace
{
// Readers copy the text under this lock, so that a writer replacing it on
// another thread never hands them a torn string.
std::mutex sLastErrorReadMutex;
} // namespace

// A second call replaces the mutex, so it must not overlap a setLastError on another thread that
// still holds the old one.
void QDImage::initClass(bool use_new_byte_range, std::int32_t minimal_reverse_byte_range_percent)
{
    sUseNewByteRange = use_new_byte_range;
    sMinimalReverseByteRangePercent = minimal_reverse_byte_range_percent;
    sMutex = std::make_unique<QDMutex>();
}

void QDImage::cleanupClass()
{
    // setLastError keeps a raw pointer to this mutex until it has unlocked it, so no thread may be
    // inside that call here. The last error text is left in place and can still be read.
    sMutex.reset();
}

std::string QDImage::getLastError()
{
    static const std::string noError("No Error");
    std::lock_guard<std::mutex> guard(sLastErrorReadMutex);
    // The returned copy is built before the guard releases the lock. An empty text, as at
    // start-up, reads as "No Error", so storing an empty message acts as a reset.
    return sLastErrorMessage.empty() ? noError : sLastErrorMessage;
}

void QDImage::setLastError(const std::string& message)
{
    // This outer mutex queues writers while the class is initialised. The inner lock is the one
    // shared with readers, and it also keeps writers apart when the outer mutex is null. The order
    // is outer first, then inner; taking them the other way round elsewhere could deadlock.
    QDMutex* mutex = sMutex.get();
    if (mutex)
    {
        mutex->lock();
    }
    {
        std::lock_guard<std::mutex> guard(sLastErrorReadMutex);
        sLastErrorMessage = message;
    }
    if (mutex)
    {
        mutex->unlock();
    }
}

QDImageBase::QDImageBase() = default;

QDImageBase::~QDImageBase()
{
    // Freed directly, because a virtual call made from a destructor would not reach an override. A
    // derived class that counts bytes has to do so in its own destructor, which runs before this
    // one.
    std::free(mData);
    mData = nullptr;
}

void QDImageBase::deleteData()
{
    std::free(mData);
    mData = nullptr;
    mDataSize = 0;
}

// A negative size means "derive it from the shape"; anything else is taken as a byte count,
// whatever the shape says. The new bytes are not initialised. On failure it returns null, and the
// old buffer and both sides are gone.
std::uint8_t* QDImageBase::allocateData(std::int32_t size)
{
    mAllocationFailed = false;
    bool failed = false;
    if (size < 0)
    {
        // Multiplied in 64 bits because the sides alone can overflow 32: 65535 x 65535 x 4 is
        // about 17.2 billion. The result is narrowed only after the check against 0x7fffffff.
        std::int64_t wanted = std::int64_t(mWidth) * mHeight * mComponents;
        if (wanted <= 0)
        {
            QD_LOG_WARN() << "QDImageBase::allocateData called with bad dimensions: " << mWidth << "x"
                          << mHeight << "x" << int(mComponents);
            failed = true;
        }
        else if (wanted > 0x7fffffff)
        {
            // Beyond what the size field holds, oversize or not.
            QD_LOG_INFO() << "width: " << mWidth << " height: " << mHeight
                          << " components: " << int(mComponents);
            QD_LOG_WARN() << "QDImageBase::allocateData: bad size: " << wanted;
            failed = true;
        }
        else
        {
            size = std::int32_t(wanted);
        }
    }
    // Given and derived sizes are both checked here. The limit itself passes: 16384 x 16384 x 1 is
    // exactly 0x10000000 bytes. Allowing oversize lifts the upper bound only, so a size of zero
    // fails either way.
    if (!failed && (size < 1 || size > QDImage::MAX_IMAGE_DATA_SIZE))
    {
        QD_LOG_INFO() << "width: " << mWidth << " height: " << mHeight << " components: " << int(mComponents);
        if (!mOversizeAllowed || size < 1)
        {
            QD_LOG_WARN() << "QDImageBase::allocateData: bad size: " << size;
            failed = true;
        }
        else
        {
            QD_LOG_INFO() << "Oversize: " << size;
        }
    }
    if (!failed)
    {
        // A buffer of the same byte size is kept with its old contents, even if the shape changed:
        // 4x2 and 2x4 images share a size. Callers must not expect cleared memory.
        if (mData && mDataSize == size)
        {
            return mData;
        }
        // The virtual call lets a derived class subtract the old size while mDataSize still holds
        // it. Freeing before malloc also means the old and new buffers never exist together.
        deleteData();
        mData = static_cast<std::uint8_t*>(std::malloc(size));
        if (mData)
        {
            mDataSize = size;
            return mData;
        }
        QD_LOG_WARN() << "Failed to allocate image data size [" << size << "]";
    }
    // The flag makes getData return null and isBufferInvalid return true until a later allocation
    // succeeds. Zeroing the sides keeps loops over the shape from running over a buffer that is
    // gone; mComponents stays as it was.
    mAllocationFailed = true;
    mWidth = 0;
    mHeight = 0;
    deleteData();
    mData = nullptr;
    mDataSize = 0;
    return nullptr;
}

// Keeps the leading bytes that fit the new size and leaves any added tail uninitialised. The shape
// is not touched, so the caller must keep it in step. On failure the old buffer and its size
// remain valid, unlike in allocateData.
std::uint8_t* QDImageBase::reallocateData(std::int32_t size)
{
    if (size < 0)
    {
        QD_LOG_WARN() << "Out of memory in QDImageBase::reallocateData";
        return nullptr;
    }
    // malloc(0) may return null, which would look like running out of memory, so size 0 still gets
    // one byte while mDataSize records 0.
    auto* new_data = static_cast<std::uint8_t*>(std::malloc(std::max(size, 1)));
    if (!new_data)
    {
        QD_LOG_WARN() << "Out of memory in QDImageBase::reallocateData";
        return nullptr;
    }
    if (mData)
    {
        std::memcpy(new_data, mData, std::min(size, mDataSize));
        std::free(mData);
    }
    mData = new_data;
    mDataSize = size;
    mAllocationFailed = false;
    return mData;
}

std::uint8_t* QDImageBase::getData()
{
    if (mAllocationFailed)
    {
        QD_LOG_WARN() << "Bad memory allocation for the image buffer!";
        return nullptr;
    }
    return mData;
}

const std::uint8_t* QDImageBase::getData() const
{
    if (mAllocationFailed)
    {
        QD_LOG_WARN() << "Bad memory allocation for the image buffer!";
        return nullptr;
    }
    return mData;
}

// Sides are narrowed to 16 bits, so 65536 would be stored as 0; range checks belong before this
// call. The buffer is neither resized nor freed.
void QDImageBase::setSize(std::int32_t width, std::int32_t height, std::int32_t components)
{
    mWidth = static_cast<std::uint16_t>(width);
    mHeight = static_cast<std::uint16_t>(height);
    mComponents = static_cast<std::int8_t>(components);
}

std::uint8_t* QDImageBase::allocateDataSize(std::int32_t width, std::int32_t height, std::int32_t components,
                                            std::int32_t size)
{
    setSize(width, height, components);
    return allocateData(size);
}

void QDImageBase::dump()
{
    QD_LOG_INFO() << "QDImageBase mComponents " << int(mComponents) << " mData " << static_cast<void*>(mData)
                  << " mDataSize " << mDataSize << " mWidth " << mWidth << " mHeight " << mHeight;
}

// Only reports; nothing is corrected and the caller gets no result. The bounds are tighter than
// what allocateData accepts, so a valid large image can be reported too.
void QDImageBase::sanityCheck()
{
    if (mWidth > 2048 || mHeight > 2048 || mDataSize > 0x2000000 || mComponents > 8)
    {
        QD_LOG_ERROR() << "Failed QDImageBase::sanityCheck "
                       << "width " << mWidth << "height " << mHeight << "datasize " << mDataSize
                       << "components " << int(mComponents) << "data " << static_cast<void*>(mData);
    }
}

// indata must hold 2 * width by 2 * height packed pixels, and mipdata must hold width by height.
// The output is written strictly in sequence, without row padding.
void QDImageBase::generateMip(const std::uint8_t* indata, std::uint8_t* mipdata, std::int32_t width,
                              std::int32_t height, std::int32_t nchannels)
{
    if (nchannels < 1 || nchannels > 4)
    {
        QD_LOG_ERROR() << "generateMmip called with bad num channels";
        return;
    }
    const std::int32_t in_width = width * 2;
    for (std::int32_t h = 0; h < height; ++h)
    {
        const std::uint8_t* row0 = indata + std::size_t(2 * h) * in_width * nchannels;
        const std::uint8_t* row1 = row0 + std::size_t(in_width) * nchannels;
        for (std::int32_t w = 0; w < width; ++w)
        {
            for (std::int32_t c = 0; c < nchannels; ++c)
            {
                // For w = 1 and three channels this reads offsets 6 + c and 9 + c in both rows, so
                // each channel is averaged separately. The shift rounds down: 10, 11, 11 and 11
                // sum to 43 and give 10.
                const std::int32_t a = row0[(2 * w) * nchannels + c];
                const std::int32_t b = row0[(2 * w + 1) * nchannels + c];
                const std::int32_t d = row1[(2 * w) * nchannels + c];
                const std::int32_t e = row1[(2 * w + 1) * nchannels + c];
                *mipdata++ = static_cast<std::uint8_t>((a + b + d + e) >> 2);
            }
        }
    }
}

std::int8_t QDImageBase::getCodecFromExtension(const std::string& extension)
{
    // Several extensions may share a codec. An extension not listed here, including an upper-case
    // one, ends as IMAGE_CODEC_INVALID.
    static const struct
    {
        const char* mExtension;
        std::int8_t mCodec;
    } file_extensions[] = {{"bmp", IMAGE_CODEC_BMP},     {"tga", IMAGE_CODEC_TGA},
                           {"j2c", IMAGE_CODEC_J2C},     {"jp2", IMAGE_CODEC_J2C},
                           {"texture", IMAGE_CODEC_J2C}, {"jpg", IMAGE_CODEC_JPEG},
                           {"jpeg", IMAGE_CODEC_JPEG},   {"mip", IMAGE_CODEC_DXT},
                           {"dxt", IMAGE_CODEC_DXT},     {"png", IMAGE_CODEC_PNG}};
    if (extension.empty())
    {
        return IMAGE_CODEC_INVALID;
    }
    for (const auto& entry : file_extensions)
    {
        if (extension == entry.mExtension)
        {
            return entry.mCodec;
        }
    }
    return IMAGE_CODEC_INVALID;
}

// Atomic because images can be created and dropped on several threads at once; the two counters
// are not updated together as one step.
std::atomic<std::int32_t> QDImageRaw::sGlobalRawMemory{0};
std::atomic<std::int32_t> QDImageRaw::sRawImageCount{0};

QDImageRaw::QDImageRaw()
{
    ++sRawImageCount;
}

// A failed allocation does not throw here; callers find out through isBufferInvalid.
QDImageRaw::QDImageRaw(std::uint16_t width, std::uint16_t height, std::int8_t components)
{
    ++sRawImageCount;
    allocateDataSize(width, height, components);
}

QDImageRaw::QDImageRaw(std::uint8_t* data, std::uint16_t width, std::uint16_t height, std::int8_t components,
                       bool no_copy)
{
    ++sRawImageCount;
    if (no_copy)
    {
        if (data)
        {
            setSize(width, height, components);
            setDataAndSize(data, std::int32_t(width) * height * components);
        }
    }
    else if (allocateDataSize(width, height, components) && data)
    {
        // data must hold width * height * components bytes. With null data the buffer is still
        // allocated, but its contents stay uninitialised.
        std::memcpy(mData, data, std::size_t(width) * height * components);
    }
}

QDImageRaw::~QDImageRaw()
{
    // The base destructor frees the buffer without calling deleteData, so the bytes are subtracted
    // here while mDataSize is still set.
    sGlobalRawMemory -= mDataSize;
    --sRawImageCount;
}

void QDImageRaw::deleteData()
{
    // Must come before the base call, which resets mDataSize to 0. A second call then subtracts
    // nothing.
    sGlobalRawMemory -= mDataSize;
    QDImageBase::deleteData();
}

std::uint8_t* QDImageRaw::allocateData(std::int32_t size)
{
    // Remembered to tell a reused buffer from a new one. The base returns the same pointer and
    // size when it reuses, and those bytes are already counted. Otherwise the old size was
    // subtracted by deleteData inside the base call, leaving only the new size to add.
    std::uint8_t* previous = mData;
    std::int32_t previous_size = mDataSize;
    std::uint8_t* data = QDImageBase::allocateData(size);
    if (data && !(data == previous && previous_size == mDataSize))
    {
        sGlobalRawMemory += mDataSize;
    }
    return data;
}

std::uint8_t* QDImageRaw::reallocateData(std::int32_t size)
{
    // The base version frees the old buffer itself without calling deleteData, so both sides of
    // the count are settled here. On failure the old buffer stays and the total must not move.
    std::int32_t old_size = mDataSize;
    std::uint8_t* data = QDImageBase::reallocateData(size);
    if (data)
    {
        sGlobalRawMemory -= old_size;
        sGlobalRawMemory += mDataSize;
    }
    return data;
}

void QDImageRaw::releaseData()
{
    setSize(0, 0, 0);
    setDataAndSize(nullptr, 0);
}

// An unchanged shape keeps the pixels; any other shape discards them and leaves the new buffer
// uninitialised. Callers that need defined contents must write every pixel or call clear.
bool QDImageRaw::resize(std::uint16_t width, std::uint16_t height, std::int8_t components)
{
    if (width == mWidth && height == mHeight && components == mComponents && !isBufferInvalid())
    {
        return true;
    }
    deleteData();
    allocateDataSize(width, height, components);
    return !isBufferInvalid();
}

bool QDImageRaw::setSubImage(std::uint32_t x_pos, std::uint32_t y_pos, std::uint32_t width,
                             std::uint32_t height, const std::uint8_t* data, std::uint32_t stride,
                             bool reverse_y)
{
    std::uint8_t* dst = getData();
    if (!data || !dst)
    {
        return false;
    }
    if (height == 0)
    {
        return true;
    }
    // A rectangle reaching outside the image is refused rather than written
    // past the buffer.
    if (std::uint64_t(x_pos) + width > mWidth || std::uint64_t(y_pos) + height > mHeight)
    {
        return false;
    }
    const std::size_t row_bytes = std::size_t(width) * mComponents;
    // A stride of 0 means the source rows are tightly packed. A non-zero stride is in bytes, not
    // pixels.
    const std::size_t src_stride = stride ? stride : row_bytes;
    for (std::uint32_t r = 0; r < height; ++r)
    {
        // With reverse_y and height 3, destination rows 0, 1 and 2 take source rows 2, 1 and 0,
        // which turns a top-first source into this class's bottom-first order.
        const std::uint32_t src_row = reverse_y ? height - 1 - r : r;
        std::memcpy(dst + (std::size_t(x_pos) + std::size_t(y_pos + r) * mWidth) * mComponents,
                    data + src_row * src_stride, row_bytes);
    }
    return true;
}

void QDImageRaw::clear(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a)
{
    if (isBufferInvalid())
    {
        QD_LOG_WARN() << "Invalid image buffer";
        return;
    }
    const std::uint8_t values[4] = {r, g, b, a};
    // Clamped so the division below never sees zero and values is never indexed past its four
    // entries. A one-channel image takes r alone, and a two-channel one takes r and g.
    const std::int32_t components = std::clamp<std::int32_t>(mComponents, 1, 4);
    const std::size_t pixels = std::size_t(mDataSize) / components;
    std::uint8_t* dst = mData;
    for (std::size_t i = 0; i < pixels; ++i)
    {
        for (std::int32_t c = 0; c < components; ++c)
        {
            *dst++ = values[c];
        }
    }
}

void QDImageRaw::verticalFlip()
{
    if (isBufferInvalid())
    {
        return;
    }
    const std::size_t row_bytes = std::size_t(mWidth) * mComponents;
    // The shape can be changed without the buffer, so the rows are checked against the real size
    // before any are moved.
    if (row_bytes * mHeight > std::size_t(mDataSize))
    {
        return;
    }
    std::unique_ptr<std::uint8_t[]> line(new (std::nothrow) std::uint8_t[row_bytes ? row_bytes : 1]);
    if (!line)
    {
        return;
    }
    // Swaps rows from both ends towards the middle through one spare line. With height 5 it swaps
    // 0 with 4 and 1 with 3, and row 2 stays where it is.
    for (std::int32_t i = 0; i < mHeight / 2; ++i)
    {
        std::uint8_t* low = mData + i * row_bytes;
        std::uint8_t* high = mData + (mHeight - 1 - i) * row_bytes;
        std::memcpy(line.get(), low, row_bytes);
        std::memcpy(low, high, row_bytes);
        std::memcpy(high, line.get(), row_bytes);
    }
}

namespace
{

const char* imageState(const QDImageRaw* image)
{
    if (!image)
    {
        return "Null pointer";
    }
    return image->isBufferInvalid() ? "Invalid buffer" : "OK";
}

// Rounds x / 255 to the nearest integer without a division.
inline std::uint32_t div255(std::uint32_t x)
{
    return (x + ((x + 128) >> 8) + 128) >> 8;
}

// Whether a buffer holds the bytes its shape claims.
bool holdsShape(const QDImageRaw* image, std::int32_t components)
{
    return std::int64_t(image->getWidth()) * image->getHeight() * components <= image->getDataSize();
}

} // namespace

// Shared by the unscaled composite and the scaled row blend.
void qdBlend4onto3(const std::uint8_t* src, std::uint8_t* dst)
{
    // Alpha 0 and 255 are settled without arithmetic, leaving the destination as it is or copying
    // the source exactly.
    const std::uint32_t alpha = src[3];
    if (alpha == 0)
    {
        return;
    }
    if (alpha == 255)
    {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
        return;
    }
    const std::uint32_t inverse = 255 - alpha;
    for (int c = 0; c < 3; ++c)
    {
        // Each rounded term is at most its own weight, and the weights add up to 255, so the sum
        // fits a byte. Source 255 over destination 0 at alpha 128 gives div255(32640) = 128.
        dst[c] = static_cast<std::uint8_t>(div255(dst[c] * inverse) + div255(src[c] * alpha));
    }
}

// Takes null pointers as well as images without a usable buffer, and logs the state of both, so
// callers can simply return on false. Sizes and channel counts are not compared.
bool QDImageRaw::validateSrcAndDst(const std::string& name, const QDImageRaw* src, const QDImageRaw* dst)
{
    if (src && dst && !src->isBufferInvalid() && !dst->isBufferInvalid())
    {
        return true;
    }
    QD_LOG_WARN() << name << ": Source: " << imageState(src) << "; Destination: " << imageState(dst) << ".";
    return false;
}

// Handles a 3-channel destination with a 3- or 4-channel source; other combinations return
// silently. An opaque source replaces the destination, while one with alpha is blended onto it.
// Differing sides stretch the source over the whole destination.
void QDImageRaw::composite(QDImageRaw* src)
{
    if (!validateSrcAndDst("QDImageRaw::composite", src, this))
    {
        return;
    }
    if (mComponents != 3)
    {
        return;
    }
    const std::int8_t src_components = src->getComponents();
    if (src_components != 3 && src_components != 4)
    {
        return;
    }
    if (src->getWidth() == mWidth && src->getHeight() == mHeight)
    {
        if (src_components == 3)
        {
            if (holdsShape(src, 3) && holdsShape(this, 3))
            {
                std::memcpy(mData, src->getData(), std::size_t(mWidth) * mHeight * 3);
            }
        }
        else
        {
            compositeUnscaled4onto3(src);
        }
    }
    else if (src_components == 3)
    {
        copyScaled(src);
    }
    else
    {
        compositeScaled4onto3(src);
    }
}

void QDImageRaw::compositeUnscaled4onto3(QDImageRaw* src)
{
    if (!validateSrcAndDst("QDImageRaw::compositeUnscaled4onto3", src, this))
    {
        return;
    }
    // Repeats the tests composite has made because this method is public and can be called
    // directly. The pointer loop below relies on both buffers holding every pixel.
    if (src->getComponents() != 4 || mComponents != 3 || src->getWidth() != mWidth ||
        src->getHeight() != mHeight || !holdsShape(src, 4) || !holdsShape(this, 3))
    {
        return;
    }
    const std::uint8_t* in = src->getData();
    std::uint8_t* out = mData;
    const std::size_t pixels = std::size_t(mWidth) * mHeight;
    for (std::size_t i = 0; i < pixels; ++i, in += 4, out += 3)
    {
        qdBlend4onto3(in, out);
    }
}

// Gives every pixel the fill's first three channels and uses the mask byte as alpha; the fill's
// own alpha is not used. Sides must match, as nothing is scaled.
void QDImageRaw::copyUnscaledAlphaMask(QDImageRaw* src, const QDColor4U& fill)
{
    if (!validateSrcAndDst("QDImageRaw::copyUnscaledAlphaMask", src, this))
    {
        return;
    }
    if (src->getComponents() != 1 || mComponents != 4 || src->getWidth() != mWidth ||
        src->getHeight() != mHeight || !holdsShape(src, 1) || !holdsShape(this, 4))
    {
        return;
    }
    const std::uint8_t* in = src->getData();
    std::uint8_t* out = mData;
    const std::size_t pixels = std::size_t(mWidth) * mHeight;
    for (std::size_t i = 0; i < pixels; ++i, out += 4)
    {
        out[0] = fill.mV[0];
        out[1] = fill.mV[1];
        out[2] = fill.mV[2];
        out[3] = in[i];
    }
}

// Unlike composite, this never blends: going from 4 to 3 channels drops alpha, and going from 3 to
// 4 sets it to 255. Other differing channel counts are ignored without a log line.
void QDImageRaw::copy(QDImageRaw* src)
{
    if (!validateSrcAndDst("QDImageRaw::copy", src, this))
    {
        return;
    }
    const std::int8_t src_components = src->getComponents();
    const bool same_components = src_components == mComponents;
    const bool three_onto_four = src_components == 3 && mComponents == 4;
    const bool four_onto_three = src_components == 4 && mComponents == 3;
    if (!same_components && !three_onto_four && !four_onto_three)
    {
        return;
    }
    if (src->getWidth() == mWidth && src->getHeight() == mHeight)
    {
        if (!holdsShape(src, src_components) || !holdsShape(this, mComponents))
        {
            return;
        }
        const std::uint8_t* in = src->getData();
        std::uint8_t* out = mData;
        const std::size_t pixels = std::size_t(mWidth) * mHeight;
        if (same_components)
        {
            std::memcpy(out, in, pixels * mComponents);
        }
        else if (three_onto_four)
        {
            for (std::size_t i = 0; i < pixels; ++i, in += 3, out += 4)
            {
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
                out[3] = 255;
            }
        }
        else
        {
            for (std::size_t i = 0; i < pixels; ++i, in += 4, out += 3)
            {
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
            }
        }
        return;
    }
    if (same_components)
    {
        copyScaled(src);
    }
    else if (three_onto_four)
    {
        copyScaled3onto4(src);
    }
    else
    {
        copyScaled4onto3(src);
    }
}

void QDImageRaw::copyScaled3onto4(QDImageRaw* src)
{
    if (!validateSrcAndDst("QDImageRaw::copyScaled3onto4", src, this) || src->getComponents() != 3 ||
        !holdsShape(src, 3))
    {
        return;
    }
    // Converts at the source size first, so that copyScaled gets equal channel counts on both
    // sides. The counted pointer releases the temporary on every return path.
    QDPointer<QDImageRaw> temp = new QDImageRaw(src->getWidth(), src->getHeight(), 4);
    if (temp->isBufferInvalid())
    {
        // Called only for its log line, since the temporary is already known to be invalid.
        validateSrcAndDst("QDImageRaw::copyScaled", temp.get(), this);
        return;
    }
    const std::uint8_t* in = src->getData();
    std::uint8_t* out = temp->getData();
    const std::size_t pixels = std::size_t(src->getWidth()) * src->getHeight();
    for (std::size_t i = 0; i < pixels; ++i, in += 3, out += 4)
    {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        out[3] = 255;
    }
    copyScaled(temp.get());
}

void QDImageRaw::copyScaled4onto3(QDImageRaw* src)
{
    if (!validateSrcAndDst("QDImageRaw::copyScaled4onto3", src, this) || src->getComponents() != 4 ||
        !holdsShape(src, 4))
    {
        return;
    }
    // Alpha is dropped before scaling, so it has no influence on how neighbouring colours mix.
    QDPointer<QDImageRaw> temp = new QDImageRaw(src->getWidth(), src->getHeight(), 3);
    if (temp->isBufferInvalid())
    {
        validateSrcAndDst("QDImageRaw::copyScaled", temp.get(), this);
        return;
    }
    const std::uint8_t* in = src->getData();
    std::uint8_t* out = temp->getData();
    const std::size_t pixels = std::size_t(src->getWidth()) * src->getHeight();
    for (std::size_t i = 0; i < pixels; ++i, in += 4, out += 3)
    {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
    }
    copyScaled(temp.get());
}

// Copies only when someone else also holds a reference; a sole holder gets this same object back.
// The result is therefore meant to be changed by that one holder, and a caller must not assume it
// differs from the original.
QDPointer<QDImageRaw> QDImageRaw::duplicate()
{
    if (getNumRefs() < 2)
    {
        return this;
    }
    return new QDImageRaw(mData, mWidth, mHeight, mComponents);
}
