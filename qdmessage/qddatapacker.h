#ifndef QD_QDDATAPACKER_H
#define QD_QDDATAPACKER_H

#include <cstddef>
#include <cstdint>
#include <string>

class QDColor4;
class QDColor4U;
class QDUUID;
class QDVector2;
class QDVector3;
class QDVector4;

// Writes a sequence of typed, named fields into a buffer the caller owns, or
// reads them back in the same order. Serialising code is written once against
// this interface and works with the compact binary form and the text form
// alike. Every operation returns true on success; callers mostly judge a whole
// block by its own size fields rather than by single results.
class QDDataPacker
{
public:
    virtual ~QDDataPacker() = default;

    virtual void reset();
    virtual void dumpBufferToLog();
    virtual bool hasNext() const = 0;

    virtual bool packString(const std::string& value, const char* name) = 0;
    virtual bool unpackString(std::string& value, const char* name) = 0;

    virtual bool packBinaryData(const std::uint8_t* value, std::int32_t size, const char* name) = 0;
    // The caller's array must hold as many bytes as are left in the buffer.
    virtual bool unpackBinaryData(std::uint8_t* value, std::int32_t& size, const char* name) = 0;

    virtual bool packBinaryDataFixed(const std::uint8_t* value, std::int32_t size, const char* name) = 0;
    virtual bool unpackBinaryDataFixed(std::uint8_t* value, std::int32_t size, const char* name) = 0;

    virtual bool packU8(std::uint8_t value, const char* name) = 0;
    virtual bool unpackU8(std::uint8_t& value, const char* name) = 0;

    virtual bool packU16(std::uint16_t value, const char* name) = 0;
    virtual bool unpackU16(std::uint16_t& value, const char* name) = 0;

    virtual bool packS16(std::int16_t value, const char* name) = 0;
    virtual bool unpackS16(std::int16_t& value, const char* name) = 0;

    virtual bool packU32(std::uint32_t value, const char* name) = 0;
    virtual bool unpackU32(std::uint32_t& value, const char* name) = 0;

    virtual bool packS32(std::int32_t value, const char* name) = 0;
    virtual bool unpackS32(std::int32_t& value, const char* name) = 0;

    virtual bool packF32(float value, const char* name) = 0;
    virtual bool unpackF32(float& value, const char* name) = 0;

    virtual bool packColor4(const QDColor4& value, const char* name) = 0;
    virtual bool unpackColor4(QDColor4& value, const char* name) = 0;

    virtual bool packColor4U(const QDColor4U& value, const char* name) = 0;
    virtual bool unpackColor4U(QDColor4U& value, const char* name) = 0;

    virtual bool packVector2(const QDVector2& value, const char* name) = 0;
    virtual bool unpackVector2(QDVector2& value, const char* name) = 0;

    virtual bool packVector3(const QDVector3& value, const char* name) = 0;
    virtual bool unpackVector3(QDVector3& value, const char* name) = 0;

    virtual bool packVector4(const QDVector4& value, const char* name) = 0;
    virtual bool unpackVector4(QDVector4& value, const char* name) = 0;

    virtual bool packUUID(const QDUUID& value, const char* name) = 0;
    virtual bool unpackUUID(QDUUID& value, const char* name) = 0;

    // Reads an unsigned fixed-point number of int_bits.frac_bits (one more
    // bit when signed, whose zero then lies at 2^(int_bits + frac_bits)) as
    // the smallest integer that holds it. value is untouched when the read
    // fails. More than 31 bits in all is a programming error.
    bool unpackFixed(float& value, const char* name, bool is_signed, std::uint32_t int_bits,
                     std::uint32_t frac_bits);

    // Free for the packer's users; no packer operation touches it.
    std::uint32_t mUserFlags = 0;

protected:
    QDDataPacker() = default;

    // False in counting mode: packing writes nothing and only advances.
    bool mWritable = false;
};

// Little-endian binary form. Every operation checks the bytes it needs
// against the capacity first; a field that does not fit is reported and
// answered with false, leaving buffer and cursor unchanged (S16 excepted: its
// cursor moves by 2 regardless).
class QDDataPackerBinaryBuffer : public QDDataPacker
{
public:
    QDDataPackerBinaryBuffer(std::uint8_t* buffer, std::int32_t size);
    // A packer without a buffer; after reset() it counts the bytes packing
    // would take.
    QDDataPackerBinaryBuffer();

    // Copies the source's whole capacity into this packer's buffer, which
    // must be at least as large; cursor and flags stay.
    QDDataPackerBinaryBuffer& operator=(const QDDataPackerBinaryBuffer& other);
    QDDataPackerBinaryBuffer(const QDDataPackerBinaryBuffer&) = delete;

    void reset() override;
    void dumpBufferToLog() override;
    bool hasNext() const override;

    bool packString(const std::string& value, const char* name) override;
    bool unpackString(std::string& value, const char* name) override;
    bool packBinaryData(const std::uint8_t* value, std::int32_t size, const char* name) override;
    bool unpackBinaryData(std::uint8_t* value, std::int32_t& size, const char* name) override;
    bool packBinaryDataFixed(const std::uint8_t* value, std::int32_t size, const char* name) override;
    bool unpackBinaryDataFixed(std::uint8_t* value, std::int32_t size, const char* name) override;
    bool packU8(std::uint8_t value, const char* name) override;
    bool unpackU8(std::uint8_t& value, const char* name) override;
    bool packU16(std::uint16_t value, const char* name) override;
    bool unpackU16(std::uint16_t& value, const char* name) override;
    bool packS16(std::int16_t value, const char* name) override;
    bool unpackS16(std::int16_t& value, const char* name) override;
    bool packU32(std::uint32_t value, const char* name) override;
    bool unpackU32(std::uint32_t& value, const char* name) override;
    bool packS32(std::int32_t value, const char* name) override;
    bool unpackS32(std::int32_t& value, const char* name) override;
    bool packF32(float value, const char* name) override;
    bool unpackF32(float& value, const char* name) override;
    bool packColor4(const QDColor4& value, const char* name) override;
    bool unpackColor4(QDColor4& value, const char* name) override;
    bool packColor4U(const QDColor4U& value, const char* name) override;
    bool unpackColor4U(QDColor4U& value, const char* name) override;
    bool packVector2(const QDVector2& value, const char* name) override;
    bool unpackVector2(QDVector2& value, const char* name) override;
    bool packVector3(const QDVector3& value, const char* name) override;
    bool unpackVector3(QDVector3& value, const char* name) override;
    bool packVector4(const QDVector4& value, const char* name) override;
    bool unpackVector4(QDVector4& value, const char* name) override;
    bool packUUID(const QDUUID& value, const char* name) override;
    bool unpackUUID(QDUUID& value, const char* name) override;

    // Whether data_size more bytes fit; logs the overflow when not. Always
    // true in counting mode.
    bool verifyLength(std::int32_t data_size, const char* name);

    std::int32_t getCurrentSize() const { return mCursor; }
    std::int32_t getBufferSize() const { return mBufferSize; }
    const std::uint8_t* getBuffer() const { return mBufferStart; }

private:
    bool packBytes(const void* bytes, std::int32_t size, const char* name);
    bool unpackBytes(void* bytes, std::int32_t size, const char* name);
    // Float arrays go as consecutive little-endian floats.
    template <std::size_t N> bool packFloats(const float (&values)[N], const char* name);
    template <std::size_t N> bool unpackFloats(float (&values)[N], const char* name);
    // The bounds check of a read, which also refuses a packer without a
    // buffer.
    bool verifyReadLength(std::int32_t data_size, const char* name);

    std::uint8_t* mBufferStart = nullptr;
    // Offset of the next byte to write or read: the bytes used so far.
    std::int32_t mCursor = 0;
    std::int32_t mBufferSize = 0;
};

// Text form: one line per field, optionally "name<TAB>value". Writing clamps
// at one byte before the end of the buffer and never fails (except for a
// UUID that does not fit); reading takes at most 511 characters of a line.
class QDDataPackerAsciiBuffer : public QDDataPacker
{
public:
    QDDataPackerAsciiBuffer(char* buffer, std::int32_t size);
    QDDataPackerAsciiBuffer();

    void reset() override;
    bool hasNext() const override;

    bool packString(const std::string& value, const char* name) override;
    bool unpackString(std::string& value, const char* name) override;
    bool packBinaryData(const std::uint8_t* value, std::int32_t size, const char* name) override;
    bool unpackBinaryData(std::uint8_t* value, std::int32_t& size, const char* name) override;
    bool packBinaryDataFixed(const std::uint8_t* value, std::int32_t size, const char* name) override;
    bool unpackBinaryDataFixed(std::uint8_t* value, std::int32_t size, const char* name) override;
    bool packU8(std::uint8_t value, const char* name) override;
    bool unpackU8(std::uint8_t& value, const char* name) override;
    bool packU16(std::uint16_t value, const char* name) override;
    bool unpackU16(std::uint16_t& value, const char* name) override;
    bool packS16(std::int16_t value, const char* name) override;
    bool unpackS16(std::int16_t& value, const char* name) override;
    bool packU32(std::uint32_t value, const char* name) override;
    bool unpackU32(std::uint32_t& value, const char* name) override;
    bool packS32(std::int32_t value, const char* name) override;
    bool unpackS32(std::int32_t& value, const char* name) override;
    bool packF32(float value, const char* name) override;
    bool unpackF32(float& value, const char* name) override;
    bool packColor4(const QDColor4& value, const char* name) override;
    bool unpackColor4(QDColor4& value, const char* name) override;
    bool packColor4U(const QDColor4U& value, const char* name) override;
    bool unpackColor4U(QDColor4U& value, const char* name) override;
    bool packVector2(const QDVector2& value, const char* name) override;
    bool unpackVector2(QDVector2& value, const char* name) override;
    bool packVector3(const QDVector3& value, const char* name) override;
    bool unpackVector3(QDVector3& value, const char* name) override;
    bool packVector4(const QDVector4& value, const char* name) override;
    bool unpackVector4(QDVector4& value, const char* name) override;
    bool packUUID(const QDUUID& value, const char* name) override;
    bool unpackUUID(QDUUID& value, const char* name) override;

    void setIncludeNames(bool with_names) { mWithNames = with_names; }
    bool getIncludeNames() const { return mWithNames; }

    std::int32_t getCurrentSize() const { return mCursor; }
    std::int32_t getBufferSize() const { return mBufferSize; }

    // Writes "name<TAB>" when names are on.
    void writeIndentedName(const char* name);
    // Consumes the next line and copies its value text (at most out_size - 1
    // characters and a terminator) into out; false when the line's keyword is
    // not the name asked for, or nothing is left to read.
    bool getValueStr(const char* name, char* out, std::int32_t out_size);

private:
    // Puts one formatted chunk at the cursor within the room left, or counts
    // it; returns false when it had to be cut. counted_length replaces the
    // formatted length in counting mode when not negative.
    bool writeChunk(std::int32_t counted_length, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
    std::int32_t roomLeft() const;
    void advance(std::int32_t length);

    char* mBufferStart = nullptr;
    // Offset of the next character to write or read: the bytes used so far.
    std::int32_t mCursor = 0;
    std::int32_t mBufferSize = 0;
    bool mWithNames = false;
};

#endif
