/*
 * Holds images in their encoded form and keeps a shared count of the bytes they occupy. Data
 * arrives through load, copyData, setData or appendData; load then hands over to updateData, which
 * codec classes such as the JPEG one override to parse the header. Buffer changes made here adjust
 * the counter along with the base class's size, so a new path that swaps the buffer must do the
 * same. Error texts end up in QDImage's last error.
 */
#include "qdimage.h"

#include "qdapr.h"
#include "qderror.h"
#include "qdimagebmp.h"
#include "qdimagedxt.h"
#include "qdimagej2c.h"
#include "qdimagejpeg.h"
#include "qdimagepng.h"
#include "qdimagetga.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

std::atomic<std::int32_t> QDImageFormatted::sGlobalFormattedMemory{0};

QDImageFormatted::QDImageFormatted(std::int8_t codec) : mCodec(codec)
{
}

QDImageFormatted::~QDImageFormatted()
{
    sGlobalFormattedMemory -= mDataSize;
}

// An unrecognised codec gives null, so callers must test the result.
QDImageFormatted* QDImageFormatted::createFromType(std::int8_t codec)
{
    switch (codec)
    {
    case IMAGE_CODEC_BMP:
        return new QDImageBMP();
    case IMAGE_CODEC_TGA:
        return new QDImageTGA();
    case IMAGE_CODEC_JPEG:
        return new QDImageJPEG(75);
    case IMAGE_CODEC_J2C:
        return new QDImageJ2C();
    case IMAGE_CODEC_DXT:
        return new QDImageDXT();
    case IMAGE_CODEC_PNG:
        return new QDImagePNG();
    default:
        return nullptr;
    }
}

void QDImageFormatted::deleteData()
{
    // The size is taken off before the base call drops the buffer it describes.
    sGlobalFormattedMemory -= mDataSize;
    QDImageBase::deleteData();
}

std::uint8_t* QDImageFormatted::allocateData(std::int32_t size)
{
    std::uint8_t* previous = mData;
    std::int32_t previous_size = mDataSize;
    std::uint8_t* data = QDImageBase::allocateData(size);
    // An unchanged pointer and size mean the buffer was kept and its bytes are already counted;
    // adding them again would inflate the total.
    if (data && !(data == previous && previous_size == mDataSize))
    {
        sGlobalFormattedMemory += mDataSize;
    }
    return data;
}

std::uint8_t* QDImageFormatted::reallocateData(std::int32_t size)
{
    // Saved first because the base call changes mDataSize. The total then moves by the difference:
    // growing from 1000 to 1500 bytes adds 500, and a failed call leaves it alone.
    std::int32_t old_size = mDataSize;
    std::uint8_t* data = QDImageBase::reallocateData(size);
    if (data)
    {
        sGlobalFormattedMemory -= old_size;
        sGlobalFormattedMemory += mDataSize;
    }
    return data;
}

void QDImageFormatted::dump()
{
    QDImageBase::dump();
    QD_LOG_INFO() << "QDImageFormatted"
                  << " mDecoding " << mDecoding << " mCodec " << int(mCodec) << " mDecoded " << mDecoded;
}

void QDImageFormatted::sanityCheck()
{
    QDImageBase::sanityCheck();
    if (mCodec >= IMAGE_CODEC_COUNT)
    {
        QD_LOG_ERROR() << "Failed QDImageFormatted::sanityCheck "
                       << "decoding " << mDecoding << "decoded " << mDecoded << "codec " << int(mCodec);
    }
}

std::int32_t QDImageFormatted::calcDataSize(std::int32_t discard_level)
{
    if (discard_level < 0)
    {
        discard_level = mRawDiscardLevel;
    }
    // A level still unset reads as the full picture; shifts stay in range.
    discard_level = std::clamp(discard_level, 0, 31);
    // Each level halves both sides, and neither falls below one: 512x512 with 3 components at
    // level 2 gives 128 * 3 * 128 = 49152 bytes.
    const std::int32_t w = std::max(1, mWidth >> discard_level);
    const std::int32_t h = std::max(1, mHeight >> discard_level);
    return w * mComponents * h;
}

// Finds the sharpest level whose raw size fits in bytes, or -1 if even level 11 is too large. For
// 512x512 with 3 components and 200000 bytes, level 0 needs 786432 and level 1 needs 196608, so
// the result is 1.
std::int8_t QDImageFormatted::calcDiscardLevelBytes(std::int32_t bytes)
{
    for (std::int32_t level = 0; level <= 11; ++level)
    {
        if (calcDataSize(level) <= bytes)
        {
            return static_cast<std::int8_t>(level);
        }
    }
    return -1;
}

bool QDImageFormatted::decodeChannels(QDImageRaw* raw_image, float decode_time, std::int32_t, std::int32_t)
{
    return decode(raw_image, decode_time);
}

void QDImageFormatted::resetLastError()
{
    QDImage::setLastError(std::string());
}

void QDImageFormatted::setLastError(const std::string& message, const std::string& filename)
{
    std::string error = message;
    if (!filename.empty())
    {
        error += " FILE: " + filename;
    }
    QDImage::setLastError(error);
}

bool QDImageFormatted::copyData(const std::uint8_t* data, std::int32_t size)
{
    // The object's own buffer must not get as far as deleteData, which would free the source
    // before the copy.
    if (!data || (data == mData && size == mDataSize))
    {
        return true;
    }
    deleteData();
    if (allocateData(size) && size > 0)
    {
        std::memcpy(mData, data, size);
    }
    return true;
}

void QDImageFormatted::setData(std::uint8_t* data, std::int32_t size)
{
    // The buffer is adopted, not copied, so the caller gives up ownership. Null and the buffer
    // already held are ignored.
    if (data && data != mData)
    {
        deleteData();
        setDataAndSize(data, size);
        sGlobalFormattedMemory += size;
    }
}

// Consumes data: an empty object adopts the buffer, otherwise its bytes are copied and it is
// freed. It must therefore come from malloc, and the caller must not use it afterwards.
void QDImageFormatted::appendData(std::uint8_t* data, std::int32_t size)
{
    if (!data)
    {
        return;
    }
    if (!mData)
    {
        setData(data, size);
        return;
    }
    const std::int32_t old_size = mDataSize;
    // The sum is formed in 64 bits, so two large sizes cannot wrap round to a small allocation.
    if (size > 0 && std::int64_t(old_size) + size <= 0x7fffffff && reallocateData(old_size + size))
    {
        std::memcpy(mData + old_size, data, size);
    }
    std::free(data);
}

bool QDImageFormatted::load(const std::string& filename, std::int32_t load_size)
{
    resetLastError();
    std::int32_t file_size = 0;
    QDAPRFile infile;
    infile.open(filename, APR_READ | APR_BINARY, nullptr, &file_size);
    if (!infile.isOpen())
    {
        setLastError("Unable to open file for reading", filename);
        return false;
    }
    if (file_size == 0)
    {
        setLastError("File is empty", filename);
        return false;
    }
    std::int32_t bytes = file_size;
    // A positive load_size below the file size reads just the start of the file; other values read
    // it whole.
    if (load_size > 0 && load_size < file_size)
    {
        bytes = load_size;
    }
    if (!allocateData(bytes))
    {
        setLastError("Allocation failure", filename);
        return false;
    }
    apr_size_t got = apr_size_t(bytes);
    apr_status_t status = apr_file_read(infile.getFileHandle(), mData, &got);
    // A short read counts as a failure, so updateData is not given a partly filled buffer.
    if (status != APR_SUCCESS || got < apr_size_t(bytes))
    {
        deleteData();
        setLastError("Unable to read file", filename);
        return false;
    }
    return updateData();
}

bool QDImageFormatted::save(const std::string& filename)
{
    resetLastError();
    QDAPRFile outfile;
    outfile.open(filename, APR_WRITE | APR_CREATE | APR_TRUNCATE | APR_BINARY);
    if (!outfile.isOpen())
    {
        setLastError("Unable to open file for writing", filename);
        return false;
    }
    outfile.write(mData, mDataSize);
    outfile.close();
    return true;
}
