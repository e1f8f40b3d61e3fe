/*
 * Converts typed fields to and from a caller-supplied memory buffer, either as little-endian
 * binary or as text with one field per line. Both packers walk the buffer with a single cursor, so
 * fields must be unpacked in the order they were packed. Without a buffer, packing stores nothing
 * and only moves the cursor, which measures the room needed. Binary fields funnel through one pair
 * of bounds-checked byte copies. Text fields are written through one formatting routine and read
 * back line by line, then scanned. Calling reset puts the cursor back at the start, for example to
 * read what was just packed.
 */
#include "qddatapacker.h"

#include "qdcolor4.h"
#include "qdcolor4u.h"
#include "qderror.h"
#include "qduuid.h"
#include "qdvector2.h"
#include "qdvector3.h"
#include "qdvector4.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace
{
// Longest line, and so value text, the text reader takes.
constexpr int MAX_LINE = 511;
// One more than the longest line, for the terminator. The %511s and %511[^\n] widths in
// getValueStr are tied to this size and have to change together with it.
constexpr int VALUE_AREA = MAX_LINE + 1;

// Shifting the value rather than copying its memory makes the byte order independent of the host.
// A negative value is sign-extended to 64 bits first and only its low bytes are kept, so the
// 16-bit value -2 gives FE FF.
template <typename T> void putLE(std::uint8_t* out, T value)
{
    for (std::size_t i = 0; i < sizeof(T); ++i)
    {
        out[i] = std::uint8_t(std::uint64_t(value) >> (8 * i));
    }
}

// Inverse of putLE. The bytes are gathered unsigned and narrowed at the end, so FE FF read as a
// signed 16-bit value becomes 65534 and then -2.
template <typename T> T getLE(const std::uint8_t* in)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
    {
        value |= std::uint64_t(in[i]) << (8 * i);
    }
    return T(value);
}

// Copies the bit pattern through memcpy because reading a float through an integer pointer would
// break the aliasing rules. The bits are carried over unchanged, with no numeric conversion.
std::uint32_t floatBits(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

float bitsFloat(std::uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// Packs count floats little-endian into out.
void putFloats(std::uint8_t* out, const float* values, int count)
{
    for (int i = 0; i < count; ++i)
    {
        putLE(out + 4 * i, floatBits(values[i]));
    }
}

void getFloats(const std::uint8_t* in, float* values, int count)
{
    for (int i = 0; i < count; ++i)
    {
        values[i] = bitsFloat(getLE<std::uint32_t>(in + 4 * i));
    }
}

// Field names may be null. Streaming, formatting with %s or comparing a null pointer is undefined,
// so null is treated as an empty name.
const char* safeName(const char* name)
{
    return name ? name : "";
}
} // namespace

// Fallback for packer types without their own reset: it logs an error and leaves the cursor where
// it was.
void QDDataPacker::reset()
{
    QD_LOG_ERROR() << "Using unimplemented datapacker reset!";
}

void QDDataPacker::dumpBufferToLog()
{
    QD_LOG_ERROR() << "dumpBufferToLog not implemented for this type!";
}

// Reads an unsigned integer of the smallest width that holds the requested bits and scales it to a
// float. Signed values are stored with an offset of 2^int_bits rather than in two's complement.
// With 8 integer bits, 7 fraction bits and a sign, 16 bits are read: raw 32768 / 128 = 256, minus
// 256 gives 0, while raw 0 gives -256. The value is written only on success.
bool QDDataPacker::unpackFixed(float& value, const char* name, bool is_signed, std::uint32_t int_bits,
                               std::uint32_t frac_bits)
{
    // Summed in 64 bits so that huge bit counts cannot wrap into a small total. The limit of 31
    // below also keeps both shifts by int_bits and frac_bits within a 32-bit integer.
    const std::uint64_t total_bits = std::uint64_t(int_bits) + frac_bits + (is_signed ? 1 : 0);
    std::uint32_t raw = 0;
    bool ok = false;
    if (total_bits <= 8)
    {
        std::uint8_t v = 0;
        ok = unpackU8(v, name);
        raw = v;
    }
    else if (total_bits <= 16)
    {
        std::uint16_t v = 0;
        ok = unpackU16(v, name);
        raw = v;
    }
    else if (total_bits <= 31)
    {
        ok = unpackU32(raw, name);
    }
    else
    {
        QD_LOG_ERROR() << "Bad bit count: " << total_bits;
        return false;
    }
    if (!ok)
    {
        return false;
    }
    float result = float(raw) / float(1u << frac_bits);
    if (is_signed)
    {
        result -= float(1u << int_bits);
    }
    value = result;
    return true;
}

QDDataPackerBinaryBuffer::QDDataPackerBinaryBuffer(std::uint8_t* buffer, std::int32_t size)
    : mBufferStart(buffer), mBufferSize(size)
{
    // Writing through a null buffer would crash; such a packer only counts.
    mWritable = buffer != nullptr;
}

QDDataPackerBinaryBuffer::QDDataPackerBinaryBuffer() = default;

// Copies the source's bytes into the target's own storage; the pointer, size and cursor of the
// target stay as they are. A refused assignment is only logged, since the return value is the
// target either way.
QDDataPackerBinaryBuffer& QDDataPackerBinaryBuffer::operator=(const QDDataPackerBinaryBuffer& other)
{
    if (this == &other)
    {
        return *this;
    }
    // A source of size zero passes even when either buffer is null, and then nothing is copied.
    // Otherwise both buffers must exist and the target must be at least as large as the source.
    if (other.mBufferSize > mBufferSize || (other.mBufferSize > 0 && (!mBufferStart || !other.mBufferStart)))
    {
        QD_LOG_ERROR() << "Trying to do an assignment with not enough room in the target.";
        return *this;
    }
    if (other.mBufferSize > 0)
    {
        std::memcpy(mBufferStart, other.mBufferStart, std::size_t(other.mBufferSize));
    }
    return *this;
}

// Rewinds without clearing the contents, so packed data can be unpacked from the same object.
void QDDataPackerBinaryBuffer::reset()
{
    mCursor = 0;
    mWritable = mBufferStart != nullptr;
}

void QDDataPackerBinaryBuffer::dumpBufferToLog()
{
    QD_LOG_WARN() << "Binary Buffer Dump, size: " << mBufferSize;
    if (!mBufferStart)
    {
        return;
    }
    for (std::int32_t offset = 0; offset < mBufferSize; offset += 16)
    {
        // Sixteen bytes take 48 characters at three each, and the offset prefix takes at most 21
        // with eight hex digits, so the line and its terminator need no more than 70 of these 80.
        char line[16 * 3 + 32];
        int length = std::snprintf(line, sizeof(line), "Offset:%x Data:", unsigned(offset));
        // The last row may be short: a 20-byte buffer gives one row of 16 bytes and one of 4.
        const std::int32_t end = std::min(offset + 16, mBufferSize);
        for (std::int32_t i = offset; i < end; ++i)
        {
            length +=
                std::snprintf(line + length, sizeof(line) - std::size_t(length), "%02x ", mBufferStart[i]);
        }
        QD_LOG_WARN() << line;
    }
}

// Tells only that at least one byte is left, not that the next field fits.
bool QDDataPackerBinaryBuffer::hasNext() const
{
    return mCursor < mBufferSize;
}

// Checks that data_size bytes fit between the cursor and the end, without moving the cursor. A
// counting packer has no end to respect, so there the check passes and the cursor may run beyond
// mBufferSize.
bool QDDataPackerBinaryBuffer::verifyLength(std::int32_t data_size, const char* name)
{
    if (!mWritable)
    {
        return true;
    }
    // Computed wide so that no size can wrap the comparison; a negative size
    // is never valid.
    if (data_size < 0 || std::int64_t(mCursor) > std::int64_t(mBufferSize) - data_size)
    {
        QD_LOG_WARN() << "Buffer overflow in BinaryBuffer length verify, field name " << safeName(name)
                      << "!";
        QD_LOG_WARN() << "Current pos: " << mCursor << " Buffer size: " << mBufferSize
                      << " Data size: " << data_size;
        return false;
    }
    return true;
}

// Reads need this extra test because verifyLength accepts any size when there is no buffer, and
// the copy that follows would then read through a null pointer.
bool QDDataPackerBinaryBuffer::verifyReadLength(std::int32_t data_size, const char* name)
{
    if (!mBufferStart)
    {
        QD_LOG_WARN() << "QDDataPackerBinaryBuffer: reading field " << safeName(name) << " without a buffer";
        return false;
    }
    return verifyLength(data_size, name);
}

// Common path of the fixed-size binary writers. A field that does not fit is refused as a whole:
// no byte is written and the cursor stays, so the caller may go on with a smaller field.
bool QDDataPackerBinaryBuffer::packBytes(const void* bytes, std::int32_t size, const char* name)
{
    if (!verifyLength(size, name))
    {
        return false;
    }
    // A zero size skips the copy, so bytes may be null for an empty field.
    if (mWritable && size > 0)
    {
        std::memcpy(mBufferStart + mCursor, bytes, std::size_t(size));
    }
    mCursor += size;
    return true;
}

// Counterpart of packBytes. On failure neither the destination nor the cursor changes.
bool QDDataPackerBinaryBuffer::unpackBytes(void* bytes, std::int32_t size, const char* name)
{
    if (!verifyReadLength(size, name))
    {
        return false;
    }
    if (size > 0)
    {
        std::memcpy(bytes, mBufferStart + mCursor, std::size_t(size));
    }
    mCursor += size;
    return true;
}

// Stores the characters and a closing zero byte without a length, so "abc" takes 4 bytes. The size
// limit leaves room for the terminator in a signed 32-bit count; the -1 sends a longer string to
// the overflow report.
bool QDDataPackerBinaryBuffer::packString(const std::string& value, const char* name)
{
    if (value.size() >= std::size_t(INT32_MAX))
    {
        return verifyLength(-1, name);
    }
    return packBytes(value.c_str(), std::int32_t(value.size()) + 1, name);
}

// Finds the end of the string by searching for the zero byte within the rest of the buffer only.
// The value is assigned after the length check, so a failed read leaves it unchanged.
bool QDDataPackerBinaryBuffer::unpackString(std::string& value, const char* name)
{
    if (!mBufferStart)
    {
        return verifyReadLength(1, name);
    }
    const std::int32_t left = std::max(0, mBufferSize - mCursor);
    // The cursor can stand past the end, since a failed 16-bit signed field still advances it.
    // Clamping keeps the pointer inside the buffer; left is then 0 and the check below fails.
    const std::uint8_t* start = mBufferStart + std::min(mCursor, mBufferSize);
    const void* zero = left > 0 ? std::memchr(start, 0, std::size_t(left)) : nullptr;
    // Without a terminator in the buffer the string runs one byte past it,
    // which the check reports.
    const std::int32_t length = zero ? std::int32_t(static_cast<const std::uint8_t*>(zero) - start) : left;
    if (!verifyLength(length + 1, name))
    {
        return false;
    }
    value.assign(reinterpret_cast<const char*>(start), std::size_t(length));
    mCursor += length + 1;
    return true;
}

// Writes a 4-byte little-endian length followed by the data, so three bytes of data take 7 bytes
// starting with 03 00 00 00. The upper limit on size keeps size + 4 from overflowing.
bool QDDataPackerBinaryBuffer::packBinaryData(const std::uint8_t* value, std::int32_t size, const char* name)
{
    if (size < 0 || size > INT32_MAX - 4)
    {
        return verifyLength(-1, name);
    }
    // Prefix and data are checked together, so a length is never left in the buffer without the
    // data it announces.
    if (!verifyLength(size + 4, name))
    {
        return false;
    }
    if (mWritable)
    {
        putLE(mBufferStart + mCursor, size);
        if (size > 0)
        {
            std::memcpy(mBufferStart + mCursor + 4, value, std::size_t(size));
        }
    }
    mCursor += size + 4;
    return true;
}

// Reads the length prefix, then that many bytes. The two steps are separate: if the data part
// fails, size already holds the stored length and the cursor stays behind the prefix.
bool QDDataPackerBinaryBuffer::unpackBinaryData(std::uint8_t* value, std::int32_t& size, const char* name)
{
    std::uint8_t length_bytes[4];
    if (!unpackBytes(length_bytes, 4, name))
    {
        QD_LOG_WARN() << "QDDataPackerBinaryBuffer::unpackBinaryData would unpack invalid data, aborting!";
        return false;
    }
    size = getLE<std::int32_t>(length_bytes);
    if (!unpackBytes(value, size, name))
    {
        QD_LOG_WARN() << "QDDataPackerBinaryBuffer::unpackBinaryData would unpack invalid data, aborting!";
        return false;
    }
    return true;
}

// No length is stored, so the reader has to ask for exactly the size that was written or the
// following fields shift.
bool QDDataPackerBinaryBuffer::packBinaryDataFixed(const std::uint8_t* value, std::int32_t size,
                                                   const char* name)
{
    return packBytes(value, size, name);
}

bool QDDataPackerBinaryBuffer::unpackBinaryDataFixed(std::uint8_t* value, std::int32_t size, const char* name)
{
    return unpackBytes(value, size, name);
}

bool QDDataPackerBinaryBuffer::packU8(std::uint8_t value, const char* name)
{
    return packBytes(&value, 1, name);
}

bool QDDataPackerBinaryBuffer::unpackU8(std::uint8_t& value, const char* name)
{
    return unpackBytes(&value, 1, name);
}

bool QDDataPackerBinaryBuffer::packU16(std::uint16_t value, const char* name)
{
    std::uint8_t bytes[2];
    putLE(bytes, value);
    return packBytes(bytes, 2, name);
}

bool QDDataPackerBinaryBuffer::unpackU16(std::uint16_t& value, const char* name)
{
    std::uint8_t bytes[2];
    if (!unpackBytes(bytes, 2, name))
    {
        return false;
    }
    value = getLE<std::uint16_t>(bytes);
    return true;
}

bool QDDataPackerBinaryBuffer::packS16(std::int16_t value, const char* name)
{
    std::uint8_t bytes[2];
    putLE(bytes, value);
    if (!packBytes(bytes, 2, name))
    {
        // A signed 16-bit field keeps its place even when it does not fit.
        mCursor += 2;
        return false;
    }
    return true;
}

bool QDDataPackerBinaryBuffer::unpackS16(std::int16_t& value, const char* name)
{
    std::uint8_t bytes[2];
    if (!unpackBytes(bytes, 2, name))
    {
        // Skips the field's two bytes as packS16 does. If this moves the cursor past the end,
        // hasNext turns false and later length checks fail.
        mCursor += 2;
        return false;
    }
    value = getLE<std::int16_t>(bytes);
    return true;
}

bool QDDataPackerBinaryBuffer::packU32(std::uint32_t value, const char* name)
{
    std::uint8_t bytes[4];
    putLE(bytes, value);
    return packBytes(bytes, 4, name);
}

bool QDDataPackerBinaryBuffer::unpackU32(std::uint32_t& value, const char* name)
{
    std::uint8_t bytes[4];
    if (!unpackBytes(bytes, 4, name))
    {
        return false;
    }
    value = getLE<std::uint32_t>(bytes);
    return true;
}

// Shares the unsigned format: the conversion keeps the bit pattern, so -1 is stored as FF FF FF FF
// and converted back by unpackS32.
bool QDDataPackerBinaryBuffer::packS32(std::int32_t value, const char* name)
{
    return packU32(std::uint32_t(value), name);
}

bool QDDataPackerBinaryBuffer::unpackS32(std::int32_t& value, const char* name)
{
    std::uint32_t bits = 0;
    if (!unpackU32(bits, name))
    {
        return false;
    }
    value = std::int32_t(bits);
    return true;
}

bool QDDataPackerBinaryBuffer::packF32(float value, const char* name)
{
    return packU32(floatBits(value), name);
}

bool QDDataPackerBinaryBuffer::unpackF32(float& value, const char* name)
{
    std::uint32_t bits = 0;
    if (!unpackU32(bits, name))
    {
        return false;
    }
    value = bitsFloat(bits);
    return true;
}

// The element count comes from the array's type, so the field width follows the member passed in:
// three floats take 12 bytes. Encoding them into one block first makes the bounds check cover the
// whole vector, and no partial vector is written.
template <std::size_t N> bool QDDataPackerBinaryBuffer::packFloats(const float (&values)[N], const char* name)
{
    std::uint8_t bytes[4 * N];
    putFloats(bytes, values, int(N));
    return packBytes(bytes, std::int32_t(4 * N), name);
}

// Decodes only after the full block has been read, so a short buffer leaves the vector as it was.
template <std::size_t N> bool QDDataPackerBinaryBuffer::unpackFloats(float (&values)[N], const char* name)
{
    std::uint8_t bytes[4 * N];
    if (!unpackBytes(bytes, std::int32_t(4 * N), name))
    {
        return false;
    }
    getFloats(bytes, values, int(N));
    return true;
}

bool QDDataPackerBinaryBuffer::packColor4(const QDColor4& value, const char* name)
{
    return packFloats(value.mV, name);
}

bool QDDataPackerBinaryBuffer::unpackColor4(QDColor4& value, const char* name)
{
    return unpackFloats(value.mV, name);
}

bool QDDataPackerBinaryBuffer::packColor4U(const QDColor4U& value, const char* name)
{
    return packBytes(value.mV, 4, name);
}

bool QDDataPackerBinaryBuffer::unpackColor4U(QDColor4U& value, const char* name)
{
    return unpackBytes(value.mV, 4, name);
}

bool QDDataPackerBinaryBuffer::packVector2(const QDVector2& value, const char* name)
{
    return packFloats(value.mV, name);
}

bool QDDataPackerBinaryBuffer::unpackVector2(QDVector2& value, const char* name)
{
    return unpackFloats(value.mV, name);
}

bool QDDataPackerBinaryBuffer::packVector3(const QDVector3& value, const char* name)
{
    return packFloats(value.mV, name);
}

bool QDDataPackerBinaryBuffer::unpackVector3(QDVector3& value, const char* name)
{
    return unpackFloats(value.mV, name);
}

bool QDDataPackerBinaryBuffer::packVector4(const QDVector4& value, const char* name)
{
    return packFloats(value.mV, name);
}

bool QDDataPackerBinaryBuffer::unpackVector4(QDVector4& value, const char* name)
{
    return unpackFloats(value.mV, name);
}

// Stores the 16 id bytes in memory order; there is no byte swapping as for the integers.
bool QDDataPackerBinaryBuffer::packUUID(const QDUUID& value, const char* name)
{
    return packBytes(value.mData, 16, name);
}

bool QDDataPackerBinaryBuffer::unpackUUID(QDUUID& value, const char* name)
{
    return unpackBytes(value.mData, 16, name);
}

QDDataPackerAsciiBuffer::QDDataPackerAsciiBuffer(char* buffer, std::int32_t size)
    : mBufferStart(buffer), mBufferSize(size)
{
    // A null buffer selects counting, but unlike the binary packer the text packer still uses the
    // given size as its limit, because roomLeft is applied in both modes.
    mWritable = buffer != nullptr;
}

QDDataPackerAsciiBuffer::QDDataPackerAsciiBuffer() = default;

void QDDataPackerAsciiBuffer::reset()
{
    mCursor = 0;
    mWritable = mBufferStart != nullptr;
}

// Needs two bytes from the cursor on, in line with roomLeft, which holds the last byte back. A
// cursor on the final byte therefore counts as the end.
bool QDDataPackerAsciiBuffer::hasNext() const
{
    return mCursor + 1 < mBufferSize;
}

std::int32_t QDDataPackerAsciiBuffer::roomLeft() const
{
    // One byte at the end stays free.
    return std::max(0, mBufferSize - mCursor - 1);
}

void QDDataPackerAsciiBuffer::advance(std::int32_t length)
{
    mCursor += length;
}

// Appends one formatted piece at the cursor, or only measures it when there is no buffer. The
// return value tells whether it fitted. A counted_length of zero or more is taken as the length
// when counting; -1 has the text formatted into nothing to measure it.
bool QDDataPackerAsciiBuffer::writeChunk(std::int32_t counted_length, const char* format, ...)
{
    const std::int32_t room = roomLeft();
    va_list args;
    va_start(args, format);
    int length;
    if (mWritable)
    {
        // The terminator written here lies at the new cursor position and is overwritten by the
        // next chunk, so the buffer holds one continuous string.
        length = std::vsnprintf(mBufferStart + mCursor, std::size_t(room), format, args);
    }
    else
    {
        length = counted_length >= 0 ? counted_length : std::vsnprintf(nullptr, 0, format, args);
    }
    va_end(args);
    // The formatter keeps the last byte of its room for the terminator, so a
    // chunk as long as the room has been cut by one character.
    if (length < 0 || length >= room)
    {
        // Using up the room makes later chunks fail too, so nothing is appended after a cut. With
        // 10 bytes the room is 9: an 8-character chunk fits, while a 9-character one is stored as
        // 8 characters and moves the cursor to 9, leaving a room of 0.
        advance(room);
        return false;
    }
    advance(length);
    return true;
}

// Starts a line with the name and a tab when names are enabled. The reader takes the keyword up to
// the first whitespace, so a name must not contain any. The writer and the reader must agree on
// mWithNames, or names would be taken for values.
void QDDataPackerAsciiBuffer::writeIndentedName(const char* name)
{
    if (!mWithNames)
    {
        return;
    }
    const std::string text = safeName(name);
    if (!writeChunk(std::int32_t(std::min<std::size_t>(text.size() + 1, INT32_MAX)), "%s\t", text.c_str()))
    {
        QD_LOG_WARN() << "QDDataPackerAsciiBuffer::writeIndentedName: truncated: ";
    }
}

// Truncation is logged but still returns true, as in the other text writers except packUUID; the
// cursor then stands at the end of the room. The newline ends the field, so a value holding one
// would be read back as two lines.
bool QDDataPackerAsciiBuffer::packString(const std::string& value, const char* name)
{
    writeIndentedName(name);
    if (!writeChunk(std::int32_t(std::min<std::size_t>(value.size() + 1, INT32_MAX)), "%s\n", value.c_str()))
    {
        QD_LOG_WARN() << "QDDataPackerAsciiBuffer::packString: string truncated: " << value;
    }
    return true;
}

// Writes the size as ten digits and a space, then two hex digits and a space per byte. Bytes 0A 0B
// 0C become "0000000003 0a 0b 0c " and a newline.
bool QDDataPackerAsciiBuffer::packBinaryData(const std::uint8_t* value, std::int32_t size, const char* name)
{
    writeIndentedName(name);
    if (!mWritable)
    {
        // Matches the written form: 11 characters for the size, 3 per byte and the newline, so
        // three bytes count as 21. The sum is made in 64 bits because three times a large size
        // would overflow 32, and it is capped at the room, where writing would stop as well.
        const std::int64_t length = 11 + 3 * std::int64_t(std::max(0, size)) + 1;
        advance(std::int32_t(std::min<std::int64_t>(length, roomLeft())));
        return true;
    }
    if (!writeChunk(-1, "%010d ", size))
    {
        QD_LOG_WARN() << "QDDataPackerAsciiBuffer::packBinaryData: number truncated: " << size;
    }
    for (std::int32_t i = 0; i < size; ++i)
    {
        // Stops at the first byte that does not fit; once the room is used up, the remaining bytes
        // would fail one by one and log each time.
        if (!writeChunk(-1, "%02x ", value[i]))
        {
            QD_LOG_WARN() << "QDDataPackerAsciiBuffer::packBinaryData: data truncated: ";
            return true;
        }
    }
    if (!writeChunk(-1, "\n"))
    {
        QD_LOG_WARN() << "QDDataPackerAsciiBuffer::packBinaryData: newline truncated: ";
    }
    return true;
}

// Same hex pairs as packBinaryData but without the leading size, so the counted length is 3 per
// byte plus the newline.
bool QDDataPackerAsciiBuffer::packBinaryDataFixed(const std::uint8_t* value, std::int32_t size,
                                                  const char* name)
{
    writeIndentedName(name);
    if (!mWritable)
    {
        const std::int64_t length = 3 * std::int64_t(std::max(0, size)) + 1;
        advance(std::int32_t(std::min<std::int64_t>(length, roomLeft())));
        return true;
    }
    for (std::int32_t i = 0; i < size; ++i)
    {
        if (!writeChunk(-1, "%02x ", value[i]))
        {
            QD_LOG_WARN() << "QDDataPackerAsciiBuffer::packBinaryDataFixed: data truncated: ";
            return true;
        }
    }
    if (!writeChunk(-1, "\n"))
    {
        QD_LOG_WARN() << "QDDataPackerAsciiBuffer::packBinaryDataFixed: newline truncated: ";
    }
    return true;
}

// Written as decimal text, so the field's width depends on its value: 5 takes two characters with
// its newline and 255 takes four.
bool QDDataPackerAsciiBuffer::packU8(std::uint8_t value, const char* name)
{
    writeIndentedName(name);
    if (!writeChunk(-1, "%d\n", int(value)))
    {
        QD_LOG_WARN() << "QDDataPackerAsciiBuffer::packU8: val truncated: ";
    }
    return true;
}

bool QDDataPackerAsciiBuffer::packU16(std::uint16_t value, const char* name)
{
    writeIndentedName(name);
    if (!writeChunk(-1, "%d\n", int(value)))
    {
        QD_LOG_WARN() << "QDDataPackerAsciiBuffer::packU16: val truncated: ";
    }
    return true;
}

bool QDDataPackerAsciiBuffer::packS16(std::int16_t value, const char* name)
{
    writeIndentedName(name);
    if (!writeChunk(-1, "%d\n", int(value)))
    {
        QD_LOG_WARN() << "QDDataPackerAsciiBuffer::packS16: val truncated: ";
    }
    return true;
}

bool QDDataPackerAsciiBuffer::packU32(std::uint32_t value, const char* name)
{
    writeIndentedName(name);
    if (!writeChunk(-1, "%u\n", unsigned(value)))
    {
        QD_LOG_WARN() << "QDDataPackerAsciiBuffer::packU32: val truncated: ";
    }
    return true;
}

bool QDDataPackerAsciiBuffer::packS32(std::int32_t value, const char* name)
{
    writeIndentedName(name);
    if (!writeChunk(-1, "%d\n", int(value)))
    {
        QD_LOG_WARN() << "QDDataPackerAsciiBuffer::packS32: val truncated: ";
    }
    return true;
}

// %f writes six decimals, so the text form loses precision: one third becomes 0.333333 and very
// small values become 0.000000. The binary packer keeps the exact bits.
bool QDDataPackerAsciiBuffer::packF32(float value, const char* name)
{
    writeIndentedName(name);
    if (!writeChunk(-1, "%f\n", double(value)))
    {
        QD_LOG_WARN() << "QDDataPackerAsciiBuffer::packF32: val truncated: ";
    }
    return true;
}

bool QDDataPackerAsciiBuffer::packColor4(const QDColor4& value, const char* name)
{
    writeIndentedName(name);
    if (!writeChunk(-1, "%f %f %f %f\n", double(value.mV[0]), double(value.mV[1]), double(value.mV[2]),
                    double(value.mV[3])))
    {
        QD_LOG_WARN() << "QDDataPackerAsciiBuffer::packColor4: truncated: ";
    }
    return true;
}

bool QDDataPackerAsciiBuffer::packColor4U(const QDColor4U& value, const char* name)
{
    writeIndentedName(name);
    if (!writeChunk(-1, "%d %d %d %d\n", int(value.mV[0]), int(value.mV[1]), int(value.mV[2]),
                    int(value.mV[3])))
    {
        QD_LOG_WARN() << "QDDataPackerAsciiBuffer::packColor4U: truncated: ";
    }
    return true;
}

bool QDDataPackerAsciiBuffer::packVector2(const QDVector2& value, const char* name)
{
    writeIndentedName(name);
    if (!writeChunk(-1, "%f %f\n", double(value.mV[0]), double(value.mV[1])))
    {
        QD_LOG_WARN() << "QDDataPackerAsciiBuffer::packVector2: truncated: ";
    }
    return true;
}

bool QDDataPackerAsciiBuffer::packVector3(const QDVector3& value, const char* name)
{
    writeIndentedName(name);
    if (!writeChunk(-1, "%f %f %f\n", double(value.mV[0]), double(value.mV[1]), double(value.mV[2])))
    {
        QD_LOG_WARN() << "QDDataPackerAsciiBuffer::packVector3: truncated: ";
    }
    return true;
}

bool QDDataPackerAsciiBuffer::packVector4(const QDVector4& value, const char* name)
{
    writeIndentedName(name);
    if (!writeChunk(-1, "%f %f %f %f\n", double(value.mV[0]), double(value.mV[1]), double(value.mV[2]),
                    double(value.mV[3])))
    {
        QD_LOG_WARN() << "QDDataPackerAsciiBuffer::packVector4: truncated: ";
    }
    return true;
}

// Unlike the other text writers, this one reports truncation to its caller. When only counting,
// the line is taken as 65 characters whatever the text's length.
bool QDDataPackerAsciiBuffer::packUUID(const QDUUID& value, const char* name)
{
    writeIndentedName(name);
    if (!writeChunk(65, "%s\n", value.asString().c_str()))
    {
        QD_LOG_WARN() << "QDDataPackerAsciiBuffer::packUUID: truncated: ";
        return false;
    }
    return true;
}

// Takes the next line from the buffer, checks its keyword when names are enabled, and copies the
// value text into out. The text unpack methods start here and then scan the result. With names, a
// line of "Count", a tab and "12" gives the value "12" if name is "Count".
bool QDDataPackerAsciiBuffer::getValueStr(const char* name, char* out, std::int32_t out_size)
{
    if (!mBufferStart || mCursor >= mBufferSize)
    {
        QD_LOG_WARN() << "QDDataPackerAsciiBuffer::getValueStr: no more data for " << safeName(name);
        return false;
    }
    // The line ends at a newline, at a terminator or at the end of the
    // buffer, whichever comes first, and is taken up to 511 characters.
    const std::int32_t left = mBufferSize - mCursor;
    const char* start = mBufferStart + mCursor;
    std::int32_t length = 0;
    while (length < left && length < MAX_LINE && start[length] != '\n' && start[length] != '\0')
    {
        ++length;
    }
    char line[VALUE_AREA];
    std::memcpy(line, start, std::size_t(length));
    line[length] = '\0';
    // Steps over the line and its end mark; at the very end of the buffer there is no mark to
    // skip, hence the minimum. This happens before the keyword test, so a line with the wrong name
    // is consumed and the next call reads the following one.
    advance(std::min(length + 1, left));

    char value[VALUE_AREA] = "";
    if (mWithNames)
    {
        char keyword[VALUE_AREA] = "";
        // Splits at the first whitespace. The space in the format skips any run of blanks, so
        // leading blanks of a named value are lost. A line with only a keyword leaves value as the
        // empty string it was set to, which still counts as success.
        std::sscanf(line, "%511s %511[^\n]", keyword, value);
        if (std::strcmp(keyword, safeName(name)) != 0)
        {
            QD_LOG_WARN() << "Data packer expecting keyword of type " << safeName(name) << ", got " << keyword
                          << " instead!";
            return false;
        }
    }
    else
    {
        std::memcpy(value, line, std::size_t(length) + 1);
    }
    // Without an output area the line is checked and consumed, but its value is dropped.
    if (out_size <= 0)
    {
        return true;
    }
    // Copies at most out_size bytes and ends them with a terminator: "12345" with an out_size of 4
    // arrives as "123".
    const std::size_t n = std::min(std::size_t(out_size), std::strlen(value) + 1);
    std::memcpy(out, value, n);
    out[n - 1] = '\0';
    return true;
}

namespace
{
void warnBadValue(const char* operation, const char* value)
{
    QD_LOG_WARN() << "QDDataPackerAsciiBuffer::" << operation << ": bad value: " << value;
}
} // namespace

// An empty value is accepted and gives an empty string; only a missing line or a wrong keyword
// fails.
bool QDDataPackerAsciiBuffer::unpackString(std::string& value, const char* name)
{
    char text[VALUE_AREA];
    if (!getValueStr(name, text, VALUE_AREA))
    {
        return false;
    }
    value = text;
    return true;
}

// Reads the form written by packBinaryData: a decimal size, then hex pairs at fixed places. On a
// bad pair, size and the bytes before it have already been stored.
bool QDDataPackerAsciiBuffer::unpackBinaryData(std::uint8_t* value, std::int32_t& size, const char* name)
{
    char text[VALUE_AREA];
    if (!getValueStr(name, text, VALUE_AREA))
    {
        return false;
    }
    int declared = 0;
    // %d reads decimal in spite of the leading zeros, and the width of ten ends the number before
    // the separating space.
    if (std::sscanf(text, "%010d", &declared) != 1 || declared < 0)
    {
        warnBadValue("unpackBinaryData", text);
        return false;
    }
    size = declared;
    // Only the pairs present in the value text are read; a size asking for
    // more is refused once the text runs out.
    const std::size_t text_length = std::strlen(text);
    for (std::int32_t i = 0; i < declared; ++i)
    {
        // The pairs start after the 11 characters of the size, three characters apart, so byte 2
        // is at 17. Since the text holds at most 511 characters, the last possible pair starts at
        // 509, which limits one field to 167 bytes. Testing at before scanning keeps the pointer
        // within the text.
        const std::size_t at = 11 + 3 * std::size_t(i);
        unsigned byte = 0;
        if (at >= text_length || std::sscanf(text + at, "%02x", &byte) != 1)
        {
            warnBadValue("unpackBinaryData", text);
            return false;
        }
        value[i] = std::uint8_t(byte);
    }
    return true;
}

// The caller's size decides how many pairs are required; text beyond them is ignored. Pairs start
// at offset 0, as no size precedes them.
bool QDDataPackerAsciiBuffer::unpackBinaryDataFixed(std::uint8_t* value, std::int32_t size, const char* name)
{
    char text[VALUE_AREA];
    if (!getValueStr(name, text, VALUE_AREA))
    {
        return false;
    }
    const std::size_t text_length = std::strlen(text);
    for (std::int32_t i = 0; i < size; ++i)
    {
        const std::size_t at = 3 * std::size_t(i);
        unsigned byte = 0;
        if (at >= text_length || std::sscanf(text + at, "%02x", &byte) != 1)
        {
            warnBadValue("unpackBinaryDataFixed", text);
            return false;
        }
        value[i] = std::uint8_t(byte);
    }
    return true;
}

namespace
{
// Scans the value text of one field; a text that does not hold every number
// leaves the target untouched.
template <typename... T>
bool scanValue(const char* operation, const char* text, const char* format, T*... out)
{
    // sscanf returns the number of conversions made, so demanding one per target catches empty,
    // short and non-numeric text. Text after the last number is not looked at. The format must
    // have as many conversions as there are pointers, with matching types.
    if (std::sscanf(text, format, out...) != int(sizeof...(T)))
    {
        warnBadValue(operation, text);
        return false;
    }
    return true;
}
} // namespace

// Scans into a local int first because %d needs an int target, and the caller's value is assigned
// only once the scan has succeeded.
bool QDDataPackerAsciiBuffer::unpackU8(std::uint8_t& value, const char* name)
{
    char text[VALUE_AREA];
    int number = 0;
    if (!getValueStr(name, text, VALUE_AREA) || !scanValue("unpackU8", text, "%d", &number))
    {
        return false;
    }
    // The narrowing keeps the low 8 bits, so a text of 300 gives 44.
    value = std::uint8_t(number);
    return true;
}

bool QDDataPackerAsciiBuffer::unpackU16(std::uint16_t& value, const char* name)
{
    char text[VALUE_AREA];
    int number = 0;
    if (!getValueStr(name, text, VALUE_AREA) || !scanValue("unpackU16", text, "%d", &number))
    {
        return false;
    }
    value = std::uint16_t(number);
    return true;
}

bool QDDataPackerAsciiBuffer::unpackS16(std::int16_t& value, const char* name)
{
    char text[VALUE_AREA];
    int number = 0;
    if (!getValueStr(name, text, VALUE_AREA) || !scanValue("unpackS16", text, "%d", &number))
    {
        return false;
    }
    value = std::int16_t(number);
    return true;
}

bool QDDataPackerAsciiBuffer::unpackU32(std::uint32_t& value, const char* name)
{
    char text[VALUE_AREA];
    unsigned number = 0;
    if (!getValueStr(name, text, VALUE_AREA) || !scanValue("unpackU32", text, "%u", &number))
    {
        return false;
    }
    value = number;
    return true;
}

bool QDDataPackerAsciiBuffer::unpackS32(std::int32_t& value, const char* name)
{
    char text[VALUE_AREA];
    int number = 0;
    if (!getValueStr(name, text, VALUE_AREA) || !scanValue("unpackS32", text, "%d", &number))
    {
        return false;
    }
    value = number;
    return true;
}

bool QDDataPackerAsciiBuffer::unpackF32(float& value, const char* name)
{
    char text[VALUE_AREA];
    float number = 0.f;
    if (!getValueStr(name, text, VALUE_AREA) || !scanValue("unpackF32", text, "%f", &number))
    {
        return false;
    }
    value = number;
    return true;
}

// The components are collected in a local array, so a line with three of the four numbers changes
// nothing in the target.
bool QDDataPackerAsciiBuffer::unpackColor4(QDColor4& value, const char* name)
{
    char text[VALUE_AREA];
    float v[4] = {};
    if (!getValueStr(name, text, VALUE_AREA) ||
        !scanValue("unpackColor4", text, "%f %f %f %f", &v[0], &v[1], &v[2], &v[3]))
    {
        return false;
    }
    value.set(v[0], v[1], v[2], v[3]);
    return true;
}

// %d needs int targets, so the four channels are scanned as int and each is narrowed to a byte
// afterwards.
bool QDDataPackerAsciiBuffer::unpackColor4U(QDColor4U& value, const char* name)
{
    char text[VALUE_AREA];
    int v[4] = {};
    if (!getValueStr(name, text, VALUE_AREA) ||
        !scanValue("unpackColor4U", text, "%d %d %d %d", &v[0], &v[1], &v[2], &v[3]))
    {
        return false;
    }
    value.set(std::uint8_t(v[0]), std::uint8_t(v[1]), std::uint8_t(v[2]), std::uint8_t(v[3]));
    return true;
}

bool QDDataPackerAsciiBuffer::unpackVector2(QDVector2& value, const char* name)
{
    char text[VALUE_AREA];
    float v[2] = {};
    if (!getValueStr(name, text, VALUE_AREA) || !scanValue("unpackVector2", text, "%f %f", &v[0], &v[1]))
    {
        return false;
    }
    value.mV[0] = v[0];
    value.mV[1] = v[1];
    return true;
}

bool QDDataPackerAsciiBuffer::unpackVector3(QDVector3& value, const char* name)
{
    char text[VALUE_AREA];
    float v[3] = {};
    if (!getValueStr(name, text, VALUE_AREA) ||
        !scanValue("unpackVector3", text, "%f %f %f", &v[0], &v[1], &v[2]))
    {
        return false;
    }
    std::copy(v, v + 3, value.mV);
    return true;
}

bool QDDataPackerAsciiBuffer::unpackVector4(QDVector4& value, const char* name)
{
    char text[VALUE_AREA];
    float v[4] = {};
    if (!getValueStr(name, text, VALUE_AREA) ||
        !scanValue("unpackVector4", text, "%f %f %f %f", &v[0], &v[1], &v[2], &v[3]))
    {
        return false;
    }
    std::copy(v, v + 4, value.mV);
    return true;
}

// The scan takes the first word of up to 63 characters, which with the terminator fills id_text.
// Whether that word is a valid id is left to set, whose result is returned.
bool QDDataPackerAsciiBuffer::unpackUUID(QDUUID& value, const char* name)
{
    char text[VALUE_AREA];
    char id_text[64] = "";
    if (!getValueStr(name, text, VALUE_AREA) || !scanValue("unpackUUID", text, "%63s", id_text))
    {
        return false;
    }
    return value.set(id_text, 1);
}
