/*
 * Connects the OpenJPEG library to the QDImageJ2C engine interface, for reading headers, decoding
 * and encoding. Decoding goes through setupCodeStream, which opens a reader over the image's bytes
 * and parses the header; initDecode then picks components, resolution and area and sizes the raw
 * image, and decodeImpl decodes and copies rows over one or more calls. Between those calls the
 * reader, the codestream and the row position live in members, which borrow from one another and
 * are released together by cleanupCodeStream. Encoding keeps its library handles local and takes
 * its layout from initEncode. Failures are thrown inside and turned into the image's last error by
 * mapError.
 */
#include "qdimagej2ckdu.h"

#include "qderror.h"
#include "qdtimer.h"

#include <boost/exception/diagnostic_information.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <sstream>
#include <vector>

#include <openjpeg.h>

namespace
{

// The last error recorded when a library call fails. The library's own explanation goes to the log
// through the handlers below.
const char* const ERROR_FLUSH_TEXT = "QDKDUMessageError::flush()";

// Library messages become info lines; an error also marks the call failed.
struct MessageSink
{
    bool mErrorSeen = false;
};

// Trailing line ends are cut off because the log line brings its own. A null message is logged as
// empty text.
void logMessage(const char* type, const char* msg)
{
    std::string text(msg ? msg : "");
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
    {
        text.pop_back();
    }
    QD_LOG_INFO() << "OpenJPEG " << type << ": " << text;
}

void onWarning(const char* msg, void*)
{
    logMessage("Warning", msg);
}

void onError(const char* msg, void* client_data)
{
    logMessage("Error", msg);
    if (client_data)
    {
        static_cast<MessageSink*>(client_data)->mErrorSeen = true;
    }
}

// Progress messages are dropped on purpose, to keep the log to warnings and errors.
void onInfo(const char*, void*)
{
}

// The codec keeps the sink's address, so the sink must stay in place for as long as library calls
// can report to it.
void attachHandlers(opj_codec_t* codec, MessageSink* sink)
{
    opj_set_info_handler(codec, &onInfo, sink);
    opj_set_warning_handler(codec, &onWarning, sink);
    opj_set_error_handler(codec, &onError, sink);
}

// Gives text such as (0,0),[512x256] for the error messages.
std::string rectText(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height)
{
    std::ostringstream out;
    out << "(" << left << "," << top << "),[" << width << "x" << height << "]";
    return out.str();
}

// Rounds up, for a of zero or more and b above zero: ceilDiv(5, 2) is 6 / 2 = 3. JPEG 2000 places
// component edges on the reference grid with this rounding.
inline std::int64_t ceilDiv(std::int64_t a, std::int64_t b)
{
    return (a + b - 1) / b;
}

// The same rounding for a power of two: with a = 5 and shift = 1 it gives (5 + 1) >> 1 = 3, and
// with shift = 0 it gives a back.
inline std::int64_t ceilDivPow2(std::int64_t a, std::int32_t shift)
{
    return (a + (std::int64_t(1) << shift) - 1) >> shift;
}

// Codestream numbers are stored high byte first, whatever the byte order of the machine.
inline std::uint32_t read16(const std::uint8_t* p)
{
    return (std::uint32_t(p[0]) << 8) | p[1];
}

inline std::uint32_t read32(const std::uint8_t* p)
{
    return (read16(p) << 16) | read16(p + 2);
}

// Most zero bytes a cut codestream is completed with.
constexpr std::uint64_t MAX_COMPLETION_BYTES = 64u * 1024 * 1024;

} // namespace

// Walks the tile-parts by their stated lengths, finds how far the last one runs past the data, and
// fills that gap with zeros before adding an end marker. Returns false, with out untouched, when
// the data already ends with the marker, when it does not start like a codestream, or when it
// cannot be completed; the caller then reads the original bytes.
bool QDImageJ2CKDU::completeCutCodestream(const std::uint8_t* data, std::size_t size,
                                          std::vector<std::uint8_t>& out)
{
    if (size < 4 || (data[size - 2] == 0xff && data[size - 1] == 0xd9) || read16(data) != 0xff4f)
    {
        return false;
    }
    // Skips the two bytes of the start marker checked above.
    std::size_t offset = 2;
    // Main header: marker segments up to the first tile-part.
    while (true)
    {
        // Four bytes are needed for a marker and its length. If the data ends inside the main
        // header there is nothing to decode, and no completion is tried.
        if (offset + 4 > size)
        {
            return false;
        }
        const std::uint32_t marker = read16(data + offset);
        if (marker == 0xff90)
        {
            break;
        }
        if ((marker & 0xff00) != 0xff00)
        {
            return false;
        }
        // A segment's length counts its own two bytes but not the marker, so a stated length of 41
        // moves the offset by 43.
        offset += 2 + read16(data + offset + 2);
    }
    // The number of input bytes that will be copied. It moves forward over whole tile-parts, so a
    // tile-part header that is itself cut off gets dropped.
    std::size_t keep = offset;
    std::uint64_t padding = 0;
    while (offset < size)
    {
        if (offset + 2 > size || read16(data + offset) != 0xff90)
        {
            // Anything but a tile-part here ends the usable data.
            break;
        }
        // The start segment of a tile-part takes 12 bytes, with the length of the whole part in
        // the four bytes at offset 6.
        if (offset + 12 > size)
        {
            break;
        }
        const std::uint64_t length = read32(data + offset + 6);
        // Besides that segment a tile-part holds at least the two-byte marker that starts its
        // data, which makes 14 the smallest usable length.
        if (length == 0 || length < 14)
        {
            // A last tile-part running to the end cannot be filled up.
            return false;
        }
        if (offset + length <= size)
        {
            offset += std::size_t(length);
            keep = offset;
            continue;
        }
        // With a part at offset 100, a length of 1000 and 600 bytes of data, 500 bytes are
        // missing. All 600 are kept, and the result has 600 + 500 + 2 = 1102 bytes.
        padding = offset + length - size;
        keep = size;
        break;
    }
    // The length comes from the data and can claim up to 4 GiB, so the padding is bounded before
    // any memory is taken for it.
    if (padding > MAX_COMPLETION_BYTES)
    {
        return false;
    }
    out.assign(data, data + keep);
    out.resize(keep + std::size_t(padding), 0);
    out.push_back(0xff);
    out.push_back(0xd9);
    return true;
}

namespace
{

QDImageJ2CImpl* createEngine()
{
    return new QDImageJ2CKDU();
}

// Write target over a buffer of fixed capacity: a codestream that outgrows it
// fails the encode.
struct QDKDUMemTarget
{
    std::uint8_t* mData = nullptr;
    std::int64_t mCapacity = 0;
    std::int64_t mPosition = 0;
    // The furthest byte written, and so the length of the codestream. It is kept apart from
    // mPosition because the encoder may seek back to fill in earlier fields.
    std::int64_t mEnd = 0;

    static OPJ_SIZE_T write(void* buffer, OPJ_SIZE_T count, void* user)
    {
        auto* self = static_cast<QDKDUMemTarget*>(user);
        // Compares with the room that is left, without adding to the position. The result of -1
        // tells the library that the write failed, and the encode ends with an error.
        if (std::int64_t(count) > self->mCapacity - self->mPosition)
        {
            return OPJ_SIZE_T(-1);
        }
        std::memcpy(self->mData + self->mPosition, buffer, count);
        self->mPosition += std::int64_t(count);
        self->mEnd = std::max(self->mEnd, self->mPosition);
        return count;
    }

    // Moves the position without raising mEnd, so skipped bytes count towards the length once
    // something is written after them.
    static OPJ_OFF_T skip(OPJ_OFF_T count, void* user)
    {
        auto* self = static_cast<QDKDUMemTarget*>(user);
        if (self->mPosition + count < 0 || self->mPosition + count > self->mCapacity)
        {
            return -1;
        }
        self->mPosition += count;
        return count;
    }

    static OPJ_BOOL seek(OPJ_OFF_T position, void* user)
    {
        auto* self = static_cast<QDKDUMemTarget*>(user);
        if (position < 0 || position > self->mCapacity)
        {
            return OPJ_FALSE;
        }
        self->mPosition = position;
        return OPJ_TRUE;
    }
};

} // namespace

// Sequential reader over the image's data, stopping at the byte limit.
class QDKDUMemSource
{
public:
    // Borrows the bytes without copying them, so the buffer must stay alive and in place while the
    // reader is in use.
    QDKDUMemSource(const std::uint8_t* data, std::int32_t size) : mData(data), mSize(size) {}

    // Must be called before reading, since the limit starts at zero and an unset reader yields
    // nothing. A limit outside 0..mSize is pulled into that range.
    void reset(std::int32_t limit)
    {
        mPosition = 0;
        mLimit = std::clamp(limit, 0, mSize);
    }
    std::int32_t limit() const { return mLimit; }

    std::int32_t read(std::uint8_t* buffer, std::int32_t count)
    {
        const std::int32_t n = std::min(count, mLimit - mPosition);
        if (n <= 0)
        {
            return 0;
        }
        std::memcpy(buffer, mData + mPosition, std::size_t(n));
        mPosition += n;
        return n;
    }

    static OPJ_SIZE_T readFn(void* buffer, OPJ_SIZE_T count, void* user)
    {
        auto* self = static_cast<QDKDUMemSource*>(user);
        const std::int32_t n = self->read(static_cast<std::uint8_t*>(buffer),
                                          std::int32_t(std::min<OPJ_SIZE_T>(count, 0x7fffffff)));
        // OpenJPEG takes -1, not 0, as the end of the stream.
        return n > 0 ? OPJ_SIZE_T(n) : OPJ_SIZE_T(-1);
    }

    static OPJ_OFF_T skipFn(OPJ_OFF_T count, void* user)
    {
        auto* self = static_cast<QDKDUMemSource*>(user);
        // A skip past either end stops there and reports the distance really moved: from 90 with a
        // limit of 100, a skip of 50 returns 10.
        const std::int64_t target = std::clamp<std::int64_t>(self->mPosition + count, 0, self->mLimit);
        const std::int64_t moved = target - self->mPosition;
        self->mPosition = std::int32_t(target);
        return moved;
    }

    static OPJ_BOOL seekFn(OPJ_OFF_T position, void* user)
    {
        auto* self = static_cast<QDKDUMemSource*>(user);
        // The limit itself is a valid position; a read from there reports the end of the stream.
        if (position < 0 || position > self->mLimit)
        {
            return OPJ_FALSE;
        }
        self->mPosition = std::int32_t(position);
        return OPJ_TRUE;
    }

private:
    const std::uint8_t* mData;
    std::int32_t mSize;
    std::int32_t mPosition = 0;
    std::int32_t mLimit = 0;
};

// The open codestream: codec, stream and the image its header describes.
struct QDKDUCodeStreamHolder
{
    opj_codec_t* mCodec = nullptr;
    opj_stream_t* mStream = nullptr;
    opj_image_t* mImage = nullptr;
    // Lives beside the codec so that the address given to the handlers stays good when ownership
    // of the holder moves from setupCodeStream into mCodeStream.
    MessageSink mSink;

    QDKDUCodeStreamHolder() = default;
    QDKDUCodeStreamHolder(const QDKDUCodeStreamHolder&) = delete;
    QDKDUCodeStreamHolder& operator=(const QDKDUCodeStreamHolder&) = delete;
    // Each handle is tested because setup can throw between any two of them, leaving the later
    // ones null.
    ~QDKDUCodeStreamHolder()
    {
        if (mImage)
        {
            opj_image_destroy(mImage);
        }
        if (mStream)
        {
            opj_stream_destroy(mStream);
        }
        if (mCodec)
        {
            opj_destroy_codec(mCodec);
        }
    }

    // Throws the library's error when a call failed.
    void check(bool ok) const
    {
        if (!ok)
        {
            QD_THROW(KDUError(ERROR_FLUSH_TEXT));
        }
    }
};

// Moves decoded rows into the raw image, bottom row first, a slice of rows
// at a time.
class QDKDUDecodeState
{
public:
    struct Component
    {
        // Points into the image owned by the codestream holder, so the decode state must not be
        // used once that holder is gone.
        const OPJ_INT32* mData;
        std::int32_t mPrecision;
        bool mSigned;
    };

    QDKDUDecodeState(std::vector<Component> components, std::int32_t width, std::int32_t rows,
                     std::uint8_t* buffer)
        : mComponents(std::move(components)), mWidth(width), mRows(rows), mRowsLeft(rows), mBuffer(buffer)
    {
    }

    // True once every row is in place; false when the time limit ran out.
    bool processTileDecode(float time_limit, bool limit_time)
    {
        // The time limit is tested after a row has been moved, so even a call whose time is
        // already used up makes progress. mRowsLeft keeps the place, and the next call goes on
        // from there.
        QDTimer timer;
        const std::size_t count = mComponents.size();
        const std::size_t row_gap = std::size_t(mWidth) * count;
        while (mRowsLeft > 0)
        {
            --mRowsLeft;
            // With 4 rows, the first pass has mRowsLeft = 3 and reads picture row 0 into raw row
            // 3; the last reads picture row 3 into raw row 0.
            const std::int32_t picture_row = mRows - 1 - mRowsLeft;
            // The picture's top row is the raw image's last.
            std::uint8_t* dst = mBuffer + std::size_t(mRowsLeft) * row_gap;
            for (std::size_t k = 0; k < count; ++k)
            {
                const Component& comp = mComponents[k];
                const OPJ_INT32* src = comp.mData + std::size_t(picture_row) * mWidth;
                std::uint8_t* out = dst + k;
                // The usual 8-bit unsigned samples need no scaling, just a clamp, because lossy
                // decoding can overshoot the range.
                if (comp.mPrecision == 8 && !comp.mSigned)
                {
                    for (std::int32_t x = 0; x < mWidth; ++x, out += count)
                    {
                        const OPJ_INT32 v = src[x];
                        *out = std::uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
                    }
                }
                else
                {
                    for (std::int32_t x = 0; x < mWidth; ++x, out += count)
                    {
                        *out = QDImageJ2CKDU::transferSample(src[x], comp.mPrecision, comp.mSigned);
                    }
                }
            }
            if (limit_time && (mRowsLeft % 10) != 0 && timer.getElapsedTimeF32() > time_limit)
            {
                return mRowsLeft == 0;
            }
        }
        return true;
    }

private:
    std::vector<Component> mComponents;
    std::int32_t mWidth;
    std::int32_t mRows;
    std::int32_t mRowsLeft;
    std::uint8_t* mBuffer;
};

// Writes the code in hex and, if it is positive, its bytes as characters too: 0x4b4455 gives
// "kdu_exception 4b4455 (KDU)". Leading zero bytes are skipped, and a zero after the first
// character ends the text.
std::string report_kdu_exception(std::int32_t code)
{
    char hex[16];
    std::snprintf(hex, sizeof(hex), "%x", std::uint32_t(code));
    std::string text = std::string("kdu_exception ") + hex;
    if (code > 0)
    {
        std::string chars;
        bool started = false;
        for (int shift = 24; shift >= 0; shift -= 8)
        {
            const char c = char((std::uint32_t(code) >> shift) & 0xff);
            if (!started && c == 0)
            {
                continue;
            }
            started = true;
            if (c == 0)
            {
                break;
            }
            chars += c;
        }
        text += " (" + chars + ")";
    }
    return text;
}

QDImageJ2CKDU::QDImageJ2CKDU() = default;

QDImageJ2CKDU::~QDImageJ2CKDU()
{
    cleanupCodeStream();
}

void QDImageJ2CKDU::registerEngine()
{
    qdSetJ2CEngineFactory(&createEngine);
}

std::string QDImageJ2CKDU::getEngineInfo() const
{
    return std::string("OpenJPEG ") + opj_version();
}

// Brings a sample of any accepted depth to 8 bits. The precision must lie in 1..31, which
// setupCodeStream checks, or the shifts would be undefined.
std::uint8_t QDImageJ2CKDU::transferSample(std::int32_t sample, std::int32_t precision, bool is_signed)
{
    std::int64_t value = sample;
    if (is_signed)
    {
        // Signed samples are centred on zero, so half the range is added: at 8 bits -128 becomes 0
        // and 127 becomes 255. The sum is made in 64 bits because it could overflow 32.
        value += std::int64_t(1) << (precision - 1);
    }
    if (precision >= 8)
    {
        // Adds half of the step about to be shifted away, so the result is rounded: at 12 bits
        // 2048 gives (2048 + 8) >> 4 = 128. The largest sample, 4095, rounds to 256, which the
        // clamp brings to 255.
        const std::int64_t round = precision > 8 ? (std::int64_t(1) << (precision - 9)) : 0;
        value = (value + round) >> (precision - 8);
        return std::uint8_t(std::clamp<std::int64_t>(value, 0, 255));
    }
    // Shallow samples move into the high bits and the low bits stay zero. At 4 bits the largest
    // sample, 15, becomes 240, which is also the upper clamp limit, 256 - 16.
    value <<= (8 - precision);
    return std::uint8_t(std::clamp<std::int64_t>(value, 0, 256 - (std::int64_t(1) << (8 - precision))));
}

// Releases the borrowers before what they borrow from: the decode state points into the
// codestream's image, the stream points to the reader, and the reader may point into mCompleted.
// It can be called at any stage, also when nothing is open.
void QDImageJ2CKDU::cleanupCodeStream()
{
    mDecodeState.reset();
    mCodeStream.reset();
    mInputp.reset();
    mCompleted.clear();
}

// Call it from inside a catch block only: it throws the current exception again to sort it by
// type, and without one in flight the bare throw would end the program.
void QDImageJ2CKDU::mapError(QDImageJ2C& base)
{
    try
    {
        throw;
    }
    catch (const KDUError& error)
    {
        base.setLastError(error.what());
    }
    catch (std::int32_t code)
    {
        base.setLastError(report_kdu_exception(code));
    }
    catch (...)
    {
        base.setLastError("Unknown J2C error: " + boost::current_exception_diagnostic_information());
    }
}

// Opens the image's data, parses the main header and checks that the decoder can handle what it
// describes, then stores size, component count and levels in base. Every problem is thrown, and
// the caller must map the error and clean up.
void QDImageJ2CKDU::setupCodeStream(QDImageJ2C& base, bool keep_codestream, ECodeStreamMode mode)
{
    const std::int32_t data_size = base.getDataSize();
    const std::int32_t max_bytes = base.getMaxBytes();
    // Zero means no byte limit. A limit below the data size cuts the codestream there, and the cut
    // is then completed just as for data that has not fully arrived.
    const std::int32_t limit = max_bytes ? std::min(max_bytes, data_size) : data_size;

    mDecodeState.reset();
    mCodeStream.reset();
    // Always over the present buffer: the image's data may have been replaced
    // since an earlier read.
    mInputp.reset();
    mCompleted.clear();
    if (!base.getData() || limit <= 0)
    {
        QD_THROW(KDUError("QDImageJ2C uninitialized"));
    }
    // A cut codestream (a texture still arriving) is read through a completed
    // copy, so that the library never meets truncated packets.
    if (QDImageJ2CKDU::completeCutCodestream(base.getData(), std::size_t(limit), mCompleted))
    {
        // The completed copy is a member and not a local because this reader goes on pointing into
        // it until the decode is over.
        mInputp = std::make_unique<QDKDUMemSource>(mCompleted.data(), std::int32_t(mCompleted.size()));
        mInputp->reset(std::int32_t(mCompleted.size()));
    }
    else
    {
        mInputp = std::make_unique<QDKDUMemSource>(base.getData(), data_size);
        mInputp->reset(limit);
    }

    // Local until all checks have passed, so that a throw on the way frees the codec, the stream
    // and the image.
    auto holder = std::make_unique<QDKDUCodeStreamHolder>();
    holder->mCodec = opj_create_decompress(OPJ_CODEC_J2K);
    if (!holder->mCodec)
    {
        QD_THROW(KDUError(ERROR_FLUSH_TEXT));
    }
    attachHandlers(holder->mCodec, &holder->mSink);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    holder->check(opj_setup_decoder(holder->mCodec, &parameters));
    // Fast and resilient parsing take a cut codestream as missing data;
    // fussy parsing refuses it.
    // The library's lenient reading of cut codestreams reads past its own
    // buffers: every codestream is parsed strictly, cut ones once completed.
    (void)mode;
    holder->check(opj_decoder_set_strict_mode(holder->mCodec, OPJ_TRUE));

    holder->mStream = opj_stream_create(64 * 1024, OPJ_TRUE);
    if (!holder->mStream)
    {
        QD_THROW(KDUError(ERROR_FLUSH_TEXT));
    }
    // No free function is given, because the reader belongs to mInputp and not to the stream.
    opj_stream_set_user_data(holder->mStream, mInputp.get(), nullptr);
    opj_stream_set_user_data_length(holder->mStream, OPJ_UINT64(mInputp->limit()));
    opj_stream_set_read_function(holder->mStream, &QDKDUMemSource::readFn);
    opj_stream_set_skip_function(holder->mStream, &QDKDUMemSource::skipFn);
    opj_stream_set_seek_function(holder->mStream, &QDKDUMemSource::seekFn);
    holder->check(opj_read_header(holder->mStream, holder->mCodec, &holder->mImage) && holder->mImage);

    opj_image_t* image = holder->mImage;
    if (image->numcomps < 1 || image->numcomps > std::uint32_t(MAX_COMPONENTS))
    {
        QD_THROW(KDUError("Unsupported number of components: " + std::to_string(image->numcomps)));
    }
    // Works out a component's rectangle from the image area and its subsampling. An image 512 wide
    // with dx = 2 has a component 256 wide.
    auto comp_rect = [image](std::uint32_t c, std::int64_t& left, std::int64_t& top, std::int64_t& width,
                             std::int64_t& height)
    {
        const opj_image_comp_t& comp = image->comps[c];
        left = ceilDiv(image->x0, comp.dx);
        top = ceilDiv(image->y0, comp.dy);
        width = ceilDiv(image->x1, comp.dx) - left;
        height = ceilDiv(image->y1, comp.dy) - top;
    };
    std::int64_t left0, top0, width0, height0;
    comp_rect(0, left0, top0, width0, height0);
    // The rows of all components are interleaved into one raw image of a single width and height,
    // so subsampled or shifted components are refused.
    for (std::uint32_t c = 1; c < image->numcomps; ++c)
    {
        std::int64_t left, top, width, height;
        comp_rect(c, left, top, width, height);
        if (left != left0 || top != top0 || width != width0 || height != height0)
        {
            QD_THROW(KDUError(
                "Component " + std::to_string(c) + " dimensions " +
                rectText(std::int32_t(left), std::int32_t(top), std::int32_t(width), std::int32_t(height)) +
                " do not match component 0 dimensions " +
                rectText(std::int32_t(left0), std::int32_t(top0), std::int32_t(width0),
                         std::int32_t(height0)) +
                "!"));
        }
    }
    // Checked before the sizes are narrowed to 32 bits for base and, in initDecode, to 16 bits for
    // the raw image.
    if (width0 < 1 || height0 < 1 || width0 > QDImage::MAX_IMAGE_DIMENSION ||
        height0 > QDImage::MAX_IMAGE_DIMENSION)
    {
        QD_THROW(KDUError("Unsupported image size " + rectText(std::int32_t(left0), std::int32_t(top0),
                                                               std::int32_t(width0), std::int32_t(height0))));
    }
    for (std::uint32_t c = 0; c < image->numcomps; ++c)
    {
        if (image->comps[c].prec < 1 || image->comps[c].prec > 31)
        {
            QD_THROW(KDUError("Unsupported component precision"));
        }
    }

    // Starts at 32 to mark that nothing was found, which ends up as 0 levels. Otherwise the
    // smallest count over the components is taken, since a discard level has to exist in each of
    // them; 6 resolutions mean 5 levels.
    std::int32_t levels = 32;
    if (opj_codestream_info_v2_t* info = opj_get_cstr_info(holder->mCodec))
    {
        if (info->m_default_tile_info.tccp_info)
        {
            for (std::uint32_t c = 0; c < info->nbcomps; ++c)
            {
                levels =
                    std::min(levels, std::int32_t(info->m_default_tile_info.tccp_info[c].numresolutions) - 1);
            }
        }
        opj_destroy_cstr_info(&info);
    }
    mLevels = std::max(levels == 32 ? 0 : levels, 0);
    base.setSizeFromHeader(std::int32_t(width0), std::int32_t(height0), std::int32_t(image->numcomps));
    base.setLevels(std::int8_t(std::min(mLevels, 127)));

    if (keep_codestream)
    {
        mCodeStream = std::move(holder);
    }
    else
    {
        // The stream in the holder has a raw pointer to the reader, so the holder goes first.
        holder.reset();
        mInputp.reset();
    }
}

// Reads just the header, and the codestream is closed again before returning. On failure the
// reason is left in base as its last error.
bool QDImageJ2CKDU::getMetadata(QDImageJ2C& base)
{
    try
    {
        setupCodeStream(base, false, MODE_FAST);
        return true;
    }
    catch (...)
    {
        mapError(base);
        cleanupCodeStream();
        return false;
    }
}

bool QDImageJ2CKDU::initDecode(QDImageJ2C& base, QDImageRaw& raw_image, std::int32_t discard_level,
                               std::int32_t* region)
{
    return initDecode(base, raw_image, 0.f, MODE_FAST, 0, 4, discard_level, region);
}

// Opens the codestream and fixes what will be decoded, but decodes no samples yet. The raw image
// gets its final size here, and decodeImpl later checks the decoded planes against it.
bool QDImageJ2CKDU::initDecode(QDImageJ2C& base, QDImageRaw& raw_image, float, ECodeStreamMode mode,
                               std::int32_t first_channel, std::int32_t max_channel_count,
                               std::int32_t discard_level, std::int32_t* region)
{
    try
    {
        base.resetLastError();
        base.updateRawDiscardLevel();
        setupCodeStream(base, true, mode);
        mRawImagep = &raw_image;
        opj_image_t* image = mCodeStream->mImage;
        const std::int32_t numcomps = std::int32_t(image->numcomps);

        // A negative level asks for the image's own discard level, which was brought up to date
        // above.
        if (discard_level < 0)
        {
            discard_level = base.getRawDiscardLevel();
        }
        // The library keeps at least one resolution.
        discard_level = std::clamp(discard_level, 0, mLevels);

        if (first_channel < 0 || first_channel >= numcomps || max_channel_count < 1)
        {
            QD_THROW(KDUError("Invalid component range"));
        }
        mFirstChannel = first_channel;
        // With 4 components, a first channel of 3 and a maximum of 4, one channel is left to
        // decode.
        mChannelCount = std::min({numcomps - first_channel, max_channel_count, 4});
        // The component transform needs the first three components, so only a
        // range past them is decoded alone.
        mComponentsRestricted = first_channel >= 3;
        if (mComponentsRestricted)
        {
            std::vector<OPJ_UINT32> indices;
            for (std::int32_t c = 0; c < mChannelCount; ++c)
            {
                indices.push_back(OPJ_UINT32(first_channel + c));
            }
            mCodeStream->check(opj_set_decoded_components(mCodeStream->mCodec, OPJ_UINT32(indices.size()),
                                                          indices.data(), OPJ_FALSE));
        }
        mCodeStream->check(opj_set_decoded_resolution_factor(mCodeStream->mCodec, OPJ_UINT32(discard_level)));

        // Without a region the whole image area is used, and these corners still serve for the
        // size computed below.
        std::int64_t x0 = image->x0;
        std::int64_t y0 = image->y0;
        std::int64_t x1 = image->x1;
        std::int64_t y1 = image->y1;
        if (region)
        {
            // Rows count from the picture's bottom, as in the raw image.
            const std::int64_t height = std::int64_t(image->y1) - image->y0;
            const std::int64_t left =
                std::clamp<std::int64_t>(region[0], 0, std::int64_t(image->x1) - image->x0);
            const std::int64_t right =
                std::clamp<std::int64_t>(region[2], left, std::int64_t(image->x1) - image->x0);
            const std::int64_t top = std::clamp<std::int64_t>(region[1], 0, height);
            const std::int64_t bottom = std::clamp<std::int64_t>(region[3], top, height);
            if (right <= left || bottom <= top)
            {
                QD_THROW(KDUError("Empty region"));
            }
            // The region is given in full-resolution pixels relative to the image origin, and its
            // rows have to be flipped. In a picture 256 high, rows 0 to 64 become y0 = 256 - 64 =
            // 192 and y1 = 256.
            x0 = image->x0 + left;
            x1 = image->x0 + right;
            y0 = image->y0 + (height - bottom);
            y1 = image->y0 + (height - top);
            mCodeStream->check(opj_set_decode_area(mCodeStream->mCodec, image, OPJ_INT32(x0), OPJ_INT32(y0),
                                                   OPJ_INT32(x1), OPJ_INT32(y1)));
        }
        const opj_image_comp_t& comp0 = image->comps[0];
        // Both edges are rounded up before subtracting, as the library does, since rounding the
        // difference could be off by one. From 0 to 100 at discard level 3 the width is ceil(100 /
        // 8) = 13.
        const std::int64_t width = ceilDivPow2(ceilDiv(x1, comp0.dx), discard_level) -
                                   ceilDivPow2(ceilDiv(x0, comp0.dx), discard_level);
        const std::int64_t height = ceilDivPow2(ceilDiv(y1, comp0.dy), discard_level) -
                                    ceilDivPow2(ceilDiv(y0, comp0.dy), discard_level);
        // Refuses an oversized result before the raw image is allocated.
        if (width < 1 || height < 1 || width * height > MAX_DECODE_PIXELS)
        {
            QD_THROW(
                KDUError("Decoded image too large: " + std::to_string(width) + "x" + std::to_string(height)));
        }
        raw_image.resize(std::uint16_t(width), std::uint16_t(height), std::int8_t(mChannelCount));
        return true;
    }
    catch (...)
    {
        mapError(base);
        return false;
    }
}

// Returns true when the work is over, whether it succeeded or failed, and false when time ran out
// and the caller should call again with the same raw image. Failure is reported through
// base.decodeFailed() and the last error. A decode time of zero or less means no limit.
bool QDImageJ2CKDU::decodeImpl(QDImageJ2C& base, QDImageRaw& raw_image, float decode_time,
                               std::int32_t first_channel, std::int32_t max_channel_count)
{
    QDTimer timer;
    // An open codestream means that initDecode has already run, either by a direct call or in an
    // earlier slice, so its choices are kept.
    if (!mCodeStream)
    {
        if (!initDecode(base, raw_image, decode_time, MODE_FAST, first_channel, max_channel_count, -1,
                        nullptr))
        {
            base.decodeFailed();
            cleanupCodeStream();
            return true;
        }
    }
    try
    {
        if (raw_image.isBufferInvalid())
        {
            base.setLastError("Memory error");
            base.decodeFailed();
            cleanupCodeStream();
            return true;
        }
        // The library decodes the whole image in one go on the first pass, and this step does not
        // heed the time limit; only the copying of rows is sliced.
        if (!mDecodeState)
        {
            opj_image_t* image = mCodeStream->mImage;
            mCodeStream->check(opj_decode(mCodeStream->mCodec, mCodeStream->mStream, image) &&
                               opj_end_decompress(mCodeStream->mCodec, mCodeStream->mStream));
            std::vector<QDKDUDecodeState::Component> components;
            const std::int32_t width = raw_image.getWidth();
            const std::int32_t height = raw_image.getHeight();
            for (std::int32_t c = 0; c < mChannelCount; ++c)
            {
                // After a restricted decode the image holds the chosen components alone, counted
                // from 0. Otherwise all are present and the first channel has to be added.
                const std::uint32_t index = std::uint32_t(mComponentsRestricted ? c : mFirstChannel + c);
                if (index >= image->numcomps)
                {
                    QD_THROW(KDUError("Component missing from the decoded image"));
                }
                const opj_image_comp_t& comp = image->comps[index];
                // The row copy trusts width and height for every plane, so a plane that is missing
                // or differs in size must be stopped here.
                if (!comp.data || std::int32_t(comp.w) != width || std::int32_t(comp.h) != height)
                {
                    QD_THROW(
                        KDUError("Decoded component " + std::to_string(index) + " has an unexpected size"));
                }
                components.push_back({comp.data, std::int32_t(comp.prec), comp.sgnd != 0});
            }
            if (std::int64_t(width) * height * mChannelCount > raw_image.getDataSize())
            {
                QD_THROW(KDUError("Memory error"));
            }
            mDecodeState =
                std::make_unique<QDKDUDecodeState>(std::move(components), width, height, raw_image.getData());
        }
        // The time spent on decoding above is taken off, so the rest can be negative; whether
        // there is a limit at all is therefore decided from decode_time.
        const float time_left = decode_time - timer.getElapsedTimeF32();
        if (!mDecodeState->processTileDecode(time_left, decode_time > 0.f))
        {
            // Nothing is cleaned up here, because the next call resumes from the kept decode
            // state.
            return false;
        }
        cleanupCodeStream();
        return true;
    }
    catch (...)
    {
        mapError(base);
        base.decodeFailed();
        cleanupCodeStream();
        return true;
    }
}

// Stores the layout for the next encodeImpl. A size of -1 leaves the choice to the library, and
// other sizes are brought down to a power of two.
bool QDImageJ2CKDU::initEncode(QDImageJ2C& base, QDImageRaw&, std::int32_t blocks_size,
                               std::int32_t precincts_size, std::int32_t levels)
{
    // Halves from the largest allowed size until the value is no longer exceeded: 300 with a
    // largest of 2048 gives 256. Anything below 4 becomes 4, the smallest code block side in JPEG
    // 2000.
    auto power_below = [](std::int32_t value, std::int32_t largest)
    {
        std::int32_t result = largest;
        while (result > value && result > 0)
        {
            result >>= 1;
        }
        return std::max(result, 4);
    };
    mPrecinctsSize = precincts_size != -1 ? power_below(precincts_size, 2048) : -1;
    if (blocks_size != -1)
    {
        mBlocksSize = power_below(blocks_size, 64);
        if (mPrecinctsSize != -1)
        {
            // A code block cannot reach across a precinct, so it is made no larger than one.
            mBlocksSize = std::min(mBlocksSize, mPrecinctsSize);
        }
    }
    else
    {
        mBlocksSize = -1;
    }
    mLevels = levels;
    // Zero is kept and makes encodeImpl use its own 5. Other requests are raised to at least 5, so
    // 3 becomes 5, and encodeImpl may lower the number again for small images.
    if (levels != 0)
    {
        mLevels = std::clamp(levels, 5, 32);
        base.setLevels(std::int8_t(mLevels));
    }
    return true;
}

// Encodes the raw image in memory and hands the codestream to base. The order matters: the layers
// are planned from the byte budget, the codec is set up, and only then is the stream attached and
// the compression run.
bool QDImageJ2CKDU::encodeImpl(QDImageJ2C& base, const QDImageRaw& raw_image, const char* comment_text, float,
                               bool reversible)
{
    opj_image_t* image = nullptr;
    opj_codec_t* codec = nullptr;
    opj_stream_t* stream = nullptr;
    std::uint8_t* output = nullptr;
    // Frees whatever has been made so far and sets the pointers to null, so the success path and
    // the catch block can share it without freeing twice.
    auto release = [&]()
    {
        if (stream)
        {
            opj_stream_destroy(stream);
        }
        if (codec)
        {
            opj_destroy_codec(codec);
        }
        if (image)
        {
            opj_image_destroy(image);
        }
        delete[] output;
        stream = nullptr;
        codec = nullptr;
        image = nullptr;
        output = nullptr;
    };
    try
    {
        const std::int32_t width = raw_image.getWidth();
        const std::int32_t height = raw_image.getHeight();
        const std::int32_t components = raw_image.getComponents();
        const std::uint8_t* raw = raw_image.getData();
        if (!raw || width < 1 || height < 1 || components < 1 || components > 4 ||
            std::int64_t(width) * height * components > raw_image.getDataSize())
        {
            QD_THROW(KDUError("Invalid raw image"));
        }
        base.setSizeFromHeader(width, height, components);

        std::vector<opj_image_cmptparm_t> parameters(static_cast<std::size_t>(components));
        for (opj_image_cmptparm_t& p : parameters)
        {
            std::memset(&p, 0, sizeof(p));
            p.dx = 1;
            p.dy = 1;
            p.w = OPJ_UINT32(width);
            p.h = OPJ_UINT32(height);
            p.prec = 8;
            p.sgnd = 0;
        }
        image = opj_image_create(OPJ_UINT32(components), parameters.data(),
                                 components >= 3 ? OPJ_CLRSPC_SRGB : OPJ_CLRSPC_GRAY);
        if (!image)
        {
            QD_THROW(KDUError(ERROR_FLUSH_TEXT));
        }
        image->x0 = 0;
        image->y0 = 0;
        image->x1 = OPJ_UINT32(width);
        image->y1 = OPJ_UINT32(height);
        // The raw image's first row becomes the coded picture's bottom row.
        for (std::int32_t k = 0; k < components; ++k)
        {
            OPJ_INT32* dst = image->comps[k].data;
            for (std::int32_t row = 0; row < height; ++row)
            {
                // The interleaved rows are read from the last one up into separate planes: with 4
                // rows, coded row 0 comes from raw row 3.
                const std::uint8_t* src = raw + (std::size_t(height - 1 - row) * width) * components + k;
                for (std::int32_t x = 0; x < width; ++x, src += components)
                {
                    *dst++ = *src;
                }
            }
        }

        opj_cparameters_t p;
        opj_set_default_encoder_parameters(&p);

        const std::uint32_t raw_bytes = std::uint32_t(width) * height * components;
        const std::uint32_t max_bytes = std::uint32_t(float(raw_bytes) * base.getRate());
        // Sizes in bytes that the successive quality layers should reach, so that a short download
        // already gives a picture. For 512x512x3 (786432 bytes) and a rate of 0.125 the budget is
        // 98304, and the targets are 600, 2000, 8000, 32000 and 98304.
        std::vector<std::uint32_t> targets{600};
        if (max_bytes >= 2001)
        {
            std::uint32_t value = 2000;
            while (value < max_bytes && targets.size() <= 62)
            {
                targets.push_back(value);
                value *= 4;
            }
        }
        if (targets.back() < max_bytes)
        {
            targets.push_back(max_bytes);
        }
        if (reversible && (width >= 32 || height >= 32))
        {
            // Zero stands for a last layer without a limit, which keeps everything that a
            // reversible encode needs to be lossless.
            targets.push_back(0);
        }
        // The library counts layers by compression ratio to the raw size; a
        // target at or above the raw size has nothing left to limit.
        std::vector<float> rates;
        for (std::uint32_t target : targets)
        {
            // 786432 raw bytes against a target of 98304 give a ratio of 8. For 256 raw bytes the
            // target of 600 gives a ratio below 1, which becomes 0, the library's value for no
            // limit.
            float rate = target ? float(raw_bytes) / float(target) : 0.f;
            if (rate <= 1.f)
            {
                rate = 0.f;
            }
            // After a layer without a limit there is nothing left for later ones, so the list ends
            // there.
            if (!rates.empty() && (rates.back() == 0.f))
            {
                break;
            }
            rates.push_back(rate);
        }
        p.tcp_numlayers = int(rates.size());
        for (std::size_t i = 0; i < rates.size(); ++i)
        {
            p.tcp_rates[i] = rates[i];
        }
        // Makes the library share out the bytes by the rates set above.
        p.cp_disto_alloc = 1;
        p.irreversible = reversible ? 0 : 1;
        // The colour transform works on the first three components together, so it needs at least
        // three.
        p.tcp_mct = components >= 3 ? 1 : 0;

        std::int32_t levels = mLevels ? mLevels : 5;
        const std::int32_t smallest_side = std::min(width, height);
        // Stops halving before the shorter side would fall below one pixel: with a side of 20, 5
        // levels would need 32, so 4 are used. A side of 1 ends at 0 levels.
        while (levels > 0 && (std::int64_t(1) << levels) > smallest_side)
        {
            --levels;
        }
        p.numresolution = levels + 1;
        const bool layout = mBlocksSize != -1 || mPrecinctsSize != -1;
        if (mPrecinctsSize != -1)
        {
            // This flag makes the library use the precinct sizes, which are then given for each
            // resolution.
            p.csty |= 0x01;
            p.res_spec = p.numresolution;
            for (int r = 0; r < p.numresolution; ++r)
            {
                p.prcw_init[r] = mPrecinctsSize;
                p.prch_init[r] = mPrecinctsSize;
            }
        }
        if (mBlocksSize != -1)
        {
            p.cblockw_init = mBlocksSize;
            p.cblockh_init = mBlocksSize;
        }
        if (layout)
        {
            // Packet lengths are written (below), but no tile-part per
            // resolution: the library cannot code those beside precincts in
            // this progression order.
            p.prog_order = OPJ_LRCP;
        }
        // The parameters take a non-const pointer, so the text is copied into a string that lives
        // until the end of the encode.
        std::string comment = comment_text ? comment_text : "";
        if (comment_text)
        {
            p.cp_comment = comment.data();
        }

        MessageSink sink;
        codec = opj_create_compress(OPJ_CODEC_J2K);
        if (!codec)
        {
            QD_THROW(KDUError(ERROR_FLUSH_TEXT));
        }
        attachHandlers(codec, &sink);
        if (!opj_setup_encoder(codec, &p, image))
        {
            QD_THROW(KDUError(ERROR_FLUSH_TEXT));
        }
        if (layout)
        {
            const char* const options[] = {"PLT=YES", nullptr};
            if (!opj_encoder_set_extra_options(codec, options))
            {
                QD_THROW(KDUError(ERROR_FLUSH_TEXT));
            }
        }

        // The raw size is the most that the codestream may take, but at least 1000 bytes, so that
        // the headers of a tiny image still fit.
        const std::int64_t capacity = std::max<std::int64_t>(raw_bytes, 1000);
        output = new std::uint8_t[std::size_t(capacity)];
        QDKDUMemTarget target;
        target.mData = output;
        target.mCapacity = capacity;
        stream = opj_stream_create(64 * 1024, OPJ_FALSE);
        if (!stream)
        {
            QD_THROW(KDUError(ERROR_FLUSH_TEXT));
        }
        opj_stream_set_user_data(stream, &target, nullptr);
        opj_stream_set_write_function(stream, &QDKDUMemTarget::write);
        opj_stream_set_skip_function(stream, &QDKDUMemTarget::skip);
        opj_stream_set_seek_function(stream, &QDKDUMemTarget::seek);
        if (!opj_start_compress(codec, image, stream) || !opj_encode(codec, stream) ||
            !opj_end_compress(codec, stream))
        {
            QD_THROW(KDUError(ERROR_FLUSH_TEXT));
        }
        opj_stream_destroy(stream);
        stream = nullptr;
        // The length is the furthest byte written, not the capacity. The buffer is deleted by
        // release() right after, so base must not hold on to this pointer.
        base.copyData(output, std::int32_t(target.mEnd));
        release();
        base.updateData();
        return true;
    }
    catch (...)
    {
        mapError(base);
        release();
        return false;
    }
}
