/*
 * Pins the exact layouts written by the binary and the ASCII data packer, mostly by packing
 * fields, comparing the buffer and reading it back through a second packer. A packer keeps one
 * cursor that packing and unpacking both advance, so fields must be read in the order and with the
 * types they were written. The remaining tests work at the limits: overruns, malformed lengths and
 * values, truncated text, and counting without a buffer. Fixed-point reading is shared by both
 * packers and comes last. Misuse that ends the program is checked in death tests, which run the
 * call in a child process.
 */
#include "qddatapacker.h"

#include "messagetemplatetest.h"
#include "qdcolor4.h"
#include "qdcolor4u.h"
#include "qdlogcapture.h"
#include "qduuid.h"
#include "qdvector2.h"
#include "qdvector3.h"
#include "qdvector4.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;

// The common start of the overrun warning; a test adds the field name and an exclamation mark.
const char* const kOverflow = "Buffer overflow in BinaryBuffer length verify, field name ";

// Stops at the cursor, so the untouched rest of the array does not enter the comparison.
Bytes used(const std::uint8_t* buffer, const QDDataPackerBinaryBuffer& packer)
{
    return Bytes(buffer, buffer + packer.getCurrentSize());
}

// Takes the length from the cursor instead of looking for a terminator, so stray bytes before the
// cursor would show up.
std::string text(const char* buffer, const QDDataPackerAsciiBuffer& packer)
{
    return std::string(buffer, std::size_t(packer.getCurrentSize()));
}

// All sixteen bytes differ, so any reordering shows, and ff sets the high bit to catch sign
// extension in the text form.
const QDUUID kId("0102030a-0b0c-0d0e-0f10-11121314ff16");
} // namespace

// Writes one field of each kind, checks the complete byte image, then reads it back, so a mistake
// made alike in writing and reading is still caught by the image.
TEST(QDDataPackerBinaryTest, WritesEveryTypeLittleEndian)
{
    std::uint8_t buffer[256] = {};
    QDDataPackerBinaryBuffer packer(buffer, sizeof(buffer));
    const std::uint8_t blob[] = {0xAA, 0xBB};
    ASSERT_TRUE(packer.packString("hi", "s"));
    ASSERT_TRUE(packer.packBinaryData(blob, 2, "b"));
    ASSERT_TRUE(packer.packBinaryDataFixed(blob, 2, "f"));
    ASSERT_TRUE(packer.packU8(0x12, "u8"));
    ASSERT_TRUE(packer.packU16(0x3456, "u16"));
    ASSERT_TRUE(packer.packS16(-2, "s16"));
    ASSERT_TRUE(packer.packU32(0x789ABCDE, "u32"));
    ASSERT_TRUE(packer.packS32(-1, "s32"));
    ASSERT_TRUE(packer.packF32(1.0f, "f32"));
    ASSERT_TRUE(packer.packColor4(QDColor4(1.f, 0.f, -2.f, 0.5f), "c4"));
    ASSERT_TRUE(packer.packColor4U(QDColor4U(1, 2, 3, 4), "c4u"));
    ASSERT_TRUE(packer.packVector2(QDVector2(1.f, 2.f), "v2"));
    ASSERT_TRUE(packer.packVector3(QDVector3(0.f, 1.f, 0.f), "v3"));
    ASSERT_TRUE(packer.packVector4(QDVector4(0.f, 0.f, 0.f, 1.f), "v4"));
    ASSERT_TRUE(packer.packUUID(kId, "id"));

    // Strings end in a zero byte, variable binary data starts with a four-byte length, and fixed
    // data has neither, so its reader must know the size. Numbers go lowest byte first: 0x3456 is
    // 56 34, -2 as S16 is FE FF, and 1.0f, whose bits are 3F800000, is 00 00 80 3F. The colour
    // component -2 is stored as given, not clamped.
    const Bytes expected = {
        'h',  'i',  0x00,                                           // string
        0x02, 0x00, 0x00, 0x00, 0xAA, 0xBB,                         // binary data
        0xAA, 0xBB,                                                 // fixed binary data
        0x12,                                                       // U8
        0x56, 0x34,                                                 // U16
        0xFE, 0xFF,                                                 // S16
        0xDE, 0xBC, 0x9A, 0x78,                                     // U32
        0xFF, 0xFF, 0xFF, 0xFF,                                     // S32
        0x00, 0x00, 0x80, 0x3F,                                     // F32
        0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x00,             // Color4
        0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x3F,             //
        0x01, 0x02, 0x03, 0x04,                                     // Color4U
        0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40,             // Vector2
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3F, 0, 0, 0, 0, // Vector3
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,             // Vector4
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3F,             //
        0x01, 0x02, 0x03, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E,             // UUID
        0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0xFF, 0x16,
    };
    EXPECT_EQ(expected, used(buffer, packer));

    // Its capacity is the number of bytes written, so hasNext() turning false after the last field
    // proves that reading consumed exactly what packing produced.
    QDDataPackerBinaryBuffer reader(buffer, packer.getCurrentSize());
    std::string s;
    // The length comes from the data and no capacity is passed in, so the caller has to provide
    // enough room.
    std::uint8_t data[8] = {};
    std::int32_t size = 0;
    std::uint8_t fixed[2] = {};
    std::uint8_t u8 = 0;
    std::uint16_t u16 = 0;
    std::int16_t s16 = 0;
    std::uint32_t u32 = 0;
    std::int32_t s32 = 0;
    float f32 = 0.f;
    QDColor4 c4;
    QDColor4U c4u;
    QDVector2 v2;
    QDVector3 v3;
    QDVector4 v4;
    QDUUID id;
    // The bytes hold neither names nor types. The calls must repeat the packing order, and the
    // name arguments do not affect the reading.
    EXPECT_TRUE(reader.unpackString(s, "s"));
    EXPECT_TRUE(reader.unpackBinaryData(data, size, "b"));
    EXPECT_TRUE(reader.unpackBinaryDataFixed(fixed, 2, "f"));
    EXPECT_TRUE(reader.unpackU8(u8, "u8"));
    EXPECT_TRUE(reader.unpackU16(u16, "u16"));
    EXPECT_TRUE(reader.unpackS16(s16, "s16"));
    EXPECT_TRUE(reader.unpackU32(u32, "u32"));
    EXPECT_TRUE(reader.unpackS32(s32, "s32"));
    EXPECT_TRUE(reader.unpackF32(f32, "f32"));
    EXPECT_TRUE(reader.unpackColor4(c4, "c4"));
    EXPECT_TRUE(reader.unpackColor4U(c4u, "c4u"));
    EXPECT_TRUE(reader.unpackVector2(v2, "v2"));
    EXPECT_TRUE(reader.unpackVector3(v3, "v3"));
    EXPECT_TRUE(reader.unpackVector4(v4, "v4"));
    EXPECT_TRUE(reader.unpackUUID(id, "id"));
    EXPECT_FALSE(reader.hasNext());
    EXPECT_EQ("hi", s);
    EXPECT_EQ(2, size);
    EXPECT_EQ(0xAA, data[0]);
    EXPECT_EQ(0xBB, fixed[1]);
    EXPECT_EQ(0x12, u8);
    EXPECT_EQ(0x3456, u16);
    EXPECT_EQ(-2, s16);
    EXPECT_EQ(0x789ABCDEu, u32);
    EXPECT_EQ(-1, s32);
    EXPECT_EQ(1.0f, f32);
    EXPECT_EQ(QDColor4(1.f, 0.f, -2.f, 0.5f), c4);
    EXPECT_EQ(QDColor4U(1, 2, 3, 4), c4u);
    EXPECT_EQ(QDVector2(1.f, 2.f), v2);
    EXPECT_EQ(QDVector3(0.f, 1.f, 0.f), v3);
    EXPECT_EQ(QDVector4(0.f, 0.f, 0.f, 1.f), v4);
    EXPECT_EQ(kId, id);
}

TEST(QDDataPackerBinaryTest, EmptyAndInnerZeroStrings)
{
    std::uint8_t buffer[32] = {};
    QDDataPackerBinaryBuffer packer(buffer, sizeof(buffer));
    packer.packString("", "empty");
    packer.packBinaryData(nullptr, 0, "nothing");
    // The explicit length keeps the inner zero byte and all five characters, which are then
    // followed by the usual terminator.
    packer.packString(std::string("ab\0cd", 5), "inner");
    // The first zero is the empty string and the next four are the zero length of the binary
    // field, which has no data after it.
    EXPECT_EQ((Bytes{0, 0, 0, 0, 0, 'a', 'b', 0, 'c', 'd', 0}), used(buffer, packer));

    QDDataPackerBinaryBuffer reader(buffer, packer.getCurrentSize());
    std::string s = "x";
    std::int32_t size = -1;
    EXPECT_TRUE(reader.unpackString(s, "empty"));
    EXPECT_EQ("", s);
    // A null destination is accepted because the length read is zero and there is nothing to copy.
    EXPECT_TRUE(reader.unpackBinaryData(nullptr, size, "nothing"));
    EXPECT_EQ(0, size);
    // Reading stops at the first zero byte, so one packed string with an inner zero comes back as
    // two, "ab" and "cd", and needs a second unpack to reach the next field.
    EXPECT_TRUE(reader.unpackString(s, "inner"));
    EXPECT_EQ("ab", s);
    EXPECT_TRUE(reader.unpackString(s, "rest"));
    EXPECT_EQ("cd", s);
    EXPECT_FALSE(reader.hasNext());
}

// A field that does not fit is refused with a warning and normally leaves the cursor where it was.
// The S16 functions are the exception: they advance by two even when they return false.
TEST(QDDataPackerBinaryTest, OverrunsFailWithoutMovingExceptS16)
{
    std::uint8_t buffer[8] = {};
    QDDataPackerBinaryBuffer packer(buffer, 8);
    ASSERT_TRUE(packer.packU32(1, "first"));
    // Ending exactly at the capacity is allowed: 4 + 4 = 8.
    ASSERT_TRUE(packer.packU32(2, "exact"));
    EXPECT_FALSE(packer.hasNext());

    // Claims one byte less than the array has, so the second U32 would need 4 + 4 = 8 of 7 bytes.
    QDDataPackerBinaryBuffer shorter(buffer, 7);
    shorter.packU32(1, "first");
    qdtest::LogCapture log;
    EXPECT_FALSE(shorter.packU32(2, "second"));
    EXPECT_EQ(4, shorter.getCurrentSize());
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, std::string(kOverflow) + "second!"));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Current pos: 4 Buffer size: 7 Data size: 4"));
    EXPECT_EQ((Bytes{1, 0, 0, 0, 2, 0, 0, 0}), Bytes(buffer, buffer + 8)) << "nothing written";
    // No sticky error: a smaller field still fits.
    EXPECT_TRUE(shorter.packU16(3, "small"));
    EXPECT_EQ(6, shorter.getCurrentSize());
    // The cursor stands at 6, so two more bytes exceed 7. The call fails, yet the cursor goes on
    // to 8.
    EXPECT_FALSE(shorter.packS16(4, "signed"));
    EXPECT_EQ(8, shorter.getCurrentSize());
    EXPECT_FALSE(shorter.hasNext());
    EXPECT_FALSE(shorter.packU8(5, "after")) << "cursor past the end stays refused";

    std::uint8_t source[3] = {1, 2, 3};
    // Three bytes are too few for a U32, so its target keeps 7 and the cursor stays at 0. The
    // first S16 then reads 01 02 as 0x0201. The second fails, moves the cursor from 2 to 4 and
    // leaves that value alone.
    QDDataPackerBinaryBuffer reader(source, 3);
    std::int16_t s16 = 7;
    std::uint32_t u32 = 7;
    EXPECT_FALSE(reader.unpackU32(u32, "wide"));
    EXPECT_EQ(7u, u32);
    EXPECT_EQ(0, reader.getCurrentSize());
    EXPECT_TRUE(reader.unpackS16(s16, "fits"));
    EXPECT_FALSE(reader.unpackS16(s16, "short"));
    EXPECT_EQ(4, reader.getCurrentSize());
    EXPECT_EQ(0x0201, s16);
    std::string s;
    // The cursor is already beyond the data, so the string read must refuse before it looks for a
    // terminator.
    EXPECT_FALSE(reader.unpackString(s, "past"));
}

// A packer made without a buffer accepts pack calls and merely advances its cursor, so a caller
// can measure a message before allocating room for it.
TEST(QDDataPackerBinaryTest, CountingModeWritesNothing)
{
    QDDataPackerBinaryBuffer counter;
    counter.reset();
    const std::uint8_t blob[5] = {};
    EXPECT_TRUE(counter.packString("abc", "s"));
    EXPECT_TRUE(counter.packBinaryData(blob, 5, "b"));
    EXPECT_TRUE(counter.packUUID(kId, "id"));
    EXPECT_TRUE(counter.packS16(1, "s16"));
    // Three letters and a terminator make 4, the length field and five bytes make 9, the UUID
    // takes 16 and the S16 takes 2, together 31.
    EXPECT_EQ(4 + 9 + 16 + 2, counter.getCurrentSize());

    // Reading needs a buffer.
    qdtest::LogCapture log;
    std::uint8_t u8 = 0;
    std::string s;
    EXPECT_FALSE(counter.unpackU8(u8, "u8"));
    EXPECT_FALSE(counter.unpackString(s, "s"));

    std::uint8_t buffer[4] = {};
    QDDataPackerBinaryBuffer packer(buffer, 4);
    packer.packU16(9, "x");
    // Returns to the start but keeps the buffer, so the next value overwrites the first one.
    packer.reset();
    EXPECT_EQ(0, packer.getCurrentSize());
    EXPECT_TRUE(packer.packU16(8, "x"));
    EXPECT_EQ(8, buffer[0]);
}

// The length is read before the data is checked against it, so a failed read can still have moved
// the cursor past the length field and stored the bad length in the caller's size.
TEST(QDDataPackerBinaryTest, MalformedBinaryDataLengths)
{
    struct Case
    {
        const char* label;
        Bytes bytes;
        std::int32_t size_after;
        std::int32_t cursor_after;
    };
    // In the first row the length says 5 but two bytes follow: size becomes 5 and the cursor 4.
    // The huge length must be rejected without adding it to the cursor in 32-bit signed
    // arithmetic, where 4 + 0x7FFFFFFF overflows. If the length field itself is cut, size keeps
    // its 99 and the cursor stays at 0.
    const Case cases[] = {
        {"length past the end", {5, 0, 0, 0, 1, 2}, 5, 4},
        {"negative length", {0xFF, 0xFF, 0xFF, 0xFF, 1}, -1, 4},
        {"huge length", {0xFF, 0xFF, 0xFF, 0x7F, 1}, 0x7FFFFFFF, 4},
        {"length field cut", {1, 0, 0}, 99, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        // A copy, because the packer takes a pointer to writable bytes and the table is const.
        Bytes bytes = c.bytes;
        QDDataPackerBinaryBuffer reader(bytes.data(), std::int32_t(bytes.size()));
        qdtest::LogCapture log;
        std::uint8_t out[16] = {};
        std::int32_t size = 99;
        EXPECT_FALSE(reader.unpackBinaryData(out, size, "blob"));
        EXPECT_EQ(c.size_after, size);
        EXPECT_EQ(c.cursor_after, reader.getCurrentSize());
        EXPECT_TRUE(
            log.contains(QDError::LEVEL_WARN,
                         "QDDataPackerBinaryBuffer::unpackBinaryData would unpack invalid data, aborting!"));
    }

    std::uint8_t buffer[16] = {};
    QDDataPackerBinaryBuffer packer(buffer, 16);
    qdtest::LogCapture log;
    // A negative length is refused before the length field goes out, so no half-written field is
    // left and the cursor stays at 0.
    EXPECT_FALSE(packer.packBinaryData(buffer, -3, "negative"));
    EXPECT_FALSE(packer.packBinaryDataFixed(buffer, -3, "negative"));
    EXPECT_EQ(0, packer.getCurrentSize());
}

// Assignment copies the source's bytes over its full capacity, no matter how far its cursor got,
// and leaves the target with its own buffer and cursor.
TEST(QDDataPackerBinaryTest, AssignmentCopiesWholeCapacity)
{
    std::uint8_t source_bytes[4] = {1, 2, 3, 4};
    std::uint8_t target_bytes[6] = {9, 9, 9, 9, 9, 9};
    QDDataPackerBinaryBuffer source(source_bytes, 4);
    QDDataPackerBinaryBuffer target(target_bytes, 6);
    // Moves the target's cursor to 1, which shows below that assignment does not take over the
    // source's 0.
    target.packU8(0, "x");
    target = source;
    // Four bytes are replaced, including the one just packed; the two beyond the source's capacity
    // keep their 9.
    EXPECT_EQ((Bytes{1, 2, 3, 4, 9, 9}), Bytes(target_bytes, target_bytes + 6));
    EXPECT_EQ(1, target.getCurrentSize());

    // In this style the child process runs the test program again from its start instead of going
    // on from a fork, which suits a program that may have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The target holds 3 bytes and the source 4, and the call must end the program instead of
    // copying a part.
    EXPECT_DEATH(
        {
            qdtest::reportFatalOnStderr();
            QDDataPackerBinaryBuffer small(target_bytes, 3);
            small = source;
        },
        "fatal: Trying to do an assignment with not enough room in the target.");
}

// Nothing was packed, yet all 18 bytes are printed: the dump goes by capacity and ignores the
// cursor.
TEST(QDDataPackerBinaryTest, DumpsWholeCapacityInRowsOfSixteen)
{
    std::uint8_t buffer[18];
    for (int i = 0; i < 18; ++i)
    {
        buffer[i] = std::uint8_t(i);
    }
    QDDataPackerBinaryBuffer packer(buffer, 18);
    qdtest::LogCapture log;
    packer.dumpBufferToLog();
    // The size is printed in decimal but the offset in hexadecimal, so the second row, starting at
    // byte 16, reads "Offset:10". Rows keep the space after their last byte.
    const std::vector<std::string> expected = {
        "Binary Buffer Dump, size: 18",
        "Offset:0 Data:00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f ",
        "Offset:10 Data:10 11 ",
    };
    EXPECT_EQ(expected, log.messages());

    log.clear();
    QDDataPackerBinaryBuffer empty(buffer, 0);
    empty.dumpBufferToLog();
    EXPECT_EQ(std::vector<std::string>{"Binary Buffer Dump, size: 0"}, log.messages());
}

// In text form a field is a line holding the name and a tab, if names are on, and then the value.
// The text is compared in full first and then parsed again.
TEST(QDDataPackerTextTest, WritesOneLinePerField)
{
    char buffer[512] = {};
    QDDataPackerAsciiBuffer packer(buffer, sizeof(buffer));
    // Writer and reader must agree on this setting, since the text itself does not say whether its
    // lines begin with names.
    packer.setIncludeNames(true);
    const std::uint8_t blob[] = {0x0A, 0xFF};
    packer.packU8(7, "count");
    packer.packBinaryData(blob, 2, "data");
    packer.packBinaryDataFixed(blob, 2, "fixed");
    packer.packString("two words", "s");
    packer.packS16(-5, "s16");
    packer.packU32(4000000000u, "u32");
    packer.packF32(1.5f, "f32");
    packer.packColor4U(QDColor4U(1, 2, 3, 4), "c4u");
    packer.packVector3(QDVector3(1.f, 2.f, 3.f), "v3");
    packer.packUUID(kId, "id");
    // Variable binary data starts with its length padded to ten digits, then hex pairs with a
    // space after each. Floats have six decimals, so smaller fractions would be lost in a round
    // trip; the values here survive it exactly.
    EXPECT_EQ("count\t7\n"
              "data\t0000000002 0a ff \n"
              "fixed\t0a ff \n"
              "s\ttwo words\n"
              "s16\t-5\n"
              "u32\t4000000000\n"
              "f32\t1.500000\n"
              "c4u\t1 2 3 4\n"
              "v3\t1.000000 2.000000 3.000000\n"
              "id\t0102030a-0b0c-0d0e-0f10-11121314ff16\n",
              text(buffer, packer));

    QDDataPackerAsciiBuffer reader(buffer, packer.getCurrentSize());
    reader.setIncludeNames(true);
    std::uint8_t u8 = 0;
    std::uint8_t data[4] = {};
    std::int32_t size = 0;
    std::uint8_t fixed[2] = {};
    std::string s;
    std::int16_t s16 = 0;
    std::uint32_t u32 = 0;
    float f32 = 0;
    QDColor4U c4u;
    QDVector3 v3;
    QDUUID id;
    EXPECT_TRUE(reader.unpackU8(u8, "count"));
    EXPECT_TRUE(reader.unpackBinaryData(data, size, "data"));
    EXPECT_TRUE(reader.unpackBinaryDataFixed(fixed, 2, "fixed"));
    // The value runs to the end of the line, so the space inside the text is kept.
    EXPECT_TRUE(reader.unpackString(s, "s"));
    EXPECT_TRUE(reader.unpackS16(s16, "s16"));
    EXPECT_TRUE(reader.unpackU32(u32, "u32"));
    EXPECT_TRUE(reader.unpackF32(f32, "f32"));
    EXPECT_TRUE(reader.unpackColor4U(c4u, "c4u"));
    EXPECT_TRUE(reader.unpackVector3(v3, "v3"));
    EXPECT_TRUE(reader.unpackUUID(id, "id"));
    EXPECT_FALSE(reader.hasNext());
    EXPECT_EQ(7, u8);
    EXPECT_EQ(2, size);
    EXPECT_EQ((Bytes{0x0A, 0xFF}), Bytes(data, data + 2));
    EXPECT_EQ((Bytes{0x0A, 0xFF}), Bytes(fixed, fixed + 2));
    EXPECT_EQ("two words", s);
    EXPECT_EQ(-5, s16);
    EXPECT_EQ(4000000000u, u32);
    EXPECT_EQ(1.5f, f32);
    EXPECT_EQ(QDColor4U(1, 2, 3, 4), c4u);
    EXPECT_EQ(QDVector3(1.f, 2.f, 3.f), v3);
    EXPECT_EQ(kId, id);
}

// The reader accepts more than the packer writes, such as floats with fewer decimals. Names are
// off unless switched on, so the lines hold bare values.
TEST(QDDataPackerTextTest, ReadsHandWrittenLines)
{
    char lines[] = "300\n"
                   "0.25 0.5 0.75 1\n"
                   "\n"
                   "3 4\n"
                   "0000000003 01 02 03 \n";
    // Leaves the terminating zero of the literal out of the data; otherwise hasNext() would still
    // see one byte at the end.
    QDDataPackerAsciiBuffer reader(lines, sizeof(lines) - 1);
    std::uint8_t u8 = 0;
    QDColor4 c4;
    std::string empty = "x";
    QDVector2 v2;
    std::uint8_t data[3] = {};
    std::int32_t size = 0;
    EXPECT_TRUE(reader.unpackU8(u8, "ignored without names"));
    // The number is larger than a U8 and is reduced to its low byte, 300 - 256 = 44, without the
    // read failing.
    EXPECT_EQ(300 & 0xFF, u8);
    EXPECT_TRUE(reader.unpackColor4(c4, "c"));
    EXPECT_EQ(QDColor4(0.25f, 0.5f, 0.75f, 1.f), c4);
    // An empty line is a valid empty string, not the end of the data, so the reader goes on with
    // the next line.
    EXPECT_TRUE(reader.unpackString(empty, "e"));
    EXPECT_EQ("", empty);
    EXPECT_TRUE(reader.unpackVector2(v2, "v"));
    EXPECT_EQ(QDVector2(3.f, 4.f), v2);
    EXPECT_TRUE(reader.unpackBinaryData(data, size, "d"));
    EXPECT_EQ((Bytes{1, 2, 3}), Bytes(data, data + 3));
    EXPECT_FALSE(reader.hasNext());

    qdtest::LogCapture log;
    EXPECT_FALSE(reader.unpackU8(u8, "past the end"));
}

// On a name mismatch the read fails, but its line is used up. Asking for "size" again therefore
// succeeds on the second line, and a caller cannot retry the first one under another name.
TEST(QDDataPackerTextTest, WrongKeywordConsumesTheLine)
{
    char lines[] = "count\t7\nsize\t9\n";
    QDDataPackerAsciiBuffer reader(lines, sizeof(lines) - 1);
    reader.setIncludeNames(true);
    qdtest::LogCapture log;
    std::uint8_t value = 0;
    EXPECT_FALSE(reader.unpackU8(value, "size"));
    EXPECT_TRUE(
        log.contains(QDError::LEVEL_WARN, "Data packer expecting keyword of type size, got count instead!"));
    EXPECT_EQ(0, value);
    EXPECT_TRUE(reader.unpackU8(value, "size"));
    EXPECT_EQ(9, value);
}

// Runs bad text through readers for several types. A read has to return false, leave a warning,
// keep the cursor inside the data and respect the size of the caller's buffer.
TEST(QDDataPackerTextTest, MalformedValuesFailAndStayInBounds)
{
    std::uint8_t out[4] = {};
    std::int32_t size = 0;
    std::uint16_t u16 = 77;
    QDVector3 v3;
    QDUUID id;
    using Read = std::function<bool(QDDataPackerAsciiBuffer&)>;
    const Read number = [&](QDDataPackerAsciiBuffer& r) { return r.unpackU16(u16, "n"); };
    const Read vector = [&](QDDataPackerAsciiBuffer& r) { return r.unpackVector3(v3, "v"); };
    const Read binary = [&](QDDataPackerAsciiBuffer& r) { return r.unpackBinaryData(out, size, "b"); };
    const Read fixed = [&](QDDataPackerAsciiBuffer& r) { return r.unpackBinaryDataFixed(out, 4, "f"); };
    const Read uuid = [&](QDDataPackerAsciiBuffer& r) { return r.unpackUUID(id, "i"); };
    struct Case
    {
        const char* label;
        std::string lines;
        Read read;
        const char* warning;
    };
    // None may read past the text or write past the caller's four bytes.
    const Case cases[] = {
        {"word for a number", "seven\n", number, "QDDataPackerAsciiBuffer::unpackU16: bad value: seven"},
        {"too few floats", "1 2\n", vector, "QDDataPackerAsciiBuffer::unpackVector3: bad value: 1 2"},
        {"binary size beyond its pairs", "0000000200 01 02 03 04\n", binary, "unpackBinaryData: bad value"},
        {"negative binary size", "-000000002 01 02\n", binary, "unpackBinaryData: bad value"},
        {"not hex", "0000000002 zz yy \n", binary, "unpackBinaryData: bad value"},
        {"fixed size beyond its pairs", "01 02 03", fixed, "unpackBinaryDataFixed: bad value"},
        {"bad id", "not-an-id\n", uuid, "Bad UUID string"},
        {"nothing left", "", number, "getValueStr: no more data for n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        // Holds exactly the characters of the case with no zero after them, so the parser has to
        // stop by the given size and cannot rely on a terminator.
        std::vector<char> bytes(c.lines.begin(), c.lines.end());
        qdtest::LogCapture log;
        QDDataPackerAsciiBuffer reader(bytes.data(), std::int32_t(bytes.size()));
        EXPECT_FALSE(c.read(reader));
        EXPECT_LE(reader.getCurrentSize(), std::int32_t(bytes.size()));
        EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, c.warning)) << testing::PrintToString(log.messages());
    }
    // Covers both rows that use the number reader, the word and the empty input.
    EXPECT_EQ(77, u16) << "a failed read leaves its target";
}

// One read takes at most 511 characters of a line. The character after them is passed over as if
// it were the newline, and the next read goes on from there within the same line.
TEST(QDDataPackerTextTest, LongLinesAreReadInPiecesOf511)
{
    std::string lines(600, 'a');
    // Marks the character at index 511. It appears in neither piece, which proves that it is
    // dropped: the first piece covers 0 to 510, the second 512 to 599.
    lines[511] = 'b';
    lines += "\n";
    QDDataPackerAsciiBuffer reader(lines.data(), std::int32_t(lines.size()));
    std::string value;
    EXPECT_TRUE(reader.unpackString(value, "s"));
    EXPECT_EQ(std::string(511, 'a'), value);
    EXPECT_EQ(512, reader.getCurrentSize()) << "the 512th character is skipped";
    EXPECT_TRUE(reader.unpackString(value, "s"));
    // The remaining 88 characters end at the real newline, which is consumed too.
    EXPECT_EQ(std::string(600 - 512, 'a'), value);
    EXPECT_FALSE(reader.hasNext());
}

// Text that does not fit is cut, and the cursor then goes to one less than the capacity, however
// few characters were kept.
TEST(QDDataPackerTextTest, TruncatesAtOneBeforeTheEnd)
{
    struct Case
    {
        const char* label;
        std::int32_t size;
        bool with_names;
        std::string expected_text;
        const char* warning;
    };
    // The text and one further byte have to fit into size - 1. "123456" with its newline has seven
    // characters, so a size of 9 is just enough and a size of 8 loses the newline. A name can be
    // cut in the same way before any value is written.
    const Case cases[] = {
        {"value cut", 6, false, "1234", "QDDataPackerAsciiBuffer::packU32: val truncated: "},
        {"newline cut", 8, false, "123456", "QDDataPackerAsciiBuffer::packU32: val truncated: "},
        {"value fits", 9, false, "123456\n", nullptr},
        {"name cut", 4, true, "na", "QDDataPackerAsciiBuffer::writeIndentedName: truncated: "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        // The filler makes it visible whether the last byte was touched.
        std::vector<char> buffer(std::size_t(c.size), '#');
        QDDataPackerAsciiBuffer packer(buffer.data(), c.size);
        packer.setIncludeNames(c.with_names);
        qdtest::LogCapture log;
        // Truncation still returns true, so a caller learns of it from the warning alone.
        EXPECT_TRUE(packer.packU32(123456, "name"));
        EXPECT_EQ(c.expected_text, std::string(buffer.data(), c.expected_text.size()));
        // Without truncation the cursor counts six digits and the newline, 7 in all.
        EXPECT_EQ(c.warning ? c.size - 1 : 7, packer.getCurrentSize());
        EXPECT_EQ('#', buffer.back()) << "the last byte is never written";
        if (c.warning)
        {
            EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, c.warning));
        }
        else
        {
            EXPECT_EQ(0u, log.size());
        }
    }

    char small[20] = {};
    QDDataPackerAsciiBuffer packer(small, 20);
    qdtest::LogCapture log;
    // Here truncation does return false, unlike for the number above. The id needs 36 characters
    // and a newline, while the buffer has 20 bytes.
    EXPECT_FALSE(packer.packUUID(kId, "id"));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "QDDataPackerAsciiBuffer::packUUID: truncated: "));
    EXPECT_EQ(19, packer.getCurrentSize());

    const std::uint8_t blob[] = {1, 2, 3, 4};
    char tiny[16] = {};
    QDDataPackerAsciiBuffer bin(tiny, 16);
    EXPECT_TRUE(bin.packBinaryData(blob, 4, "b"));
    // The length and its space take 11 characters and the first pair 3, which makes 14. A second
    // pair would reach 17, beyond the 15 usable bytes, so whole pairs are dropped and never split.
    EXPECT_EQ("0000000004 01 ", std::string(tiny, 14));
    EXPECT_EQ(15, bin.getCurrentSize()) << "bytes that do not fit and the newline are dropped";
    EXPECT_TRUE(
        log.contains(QDError::LEVEL_WARN, "QDDataPackerAsciiBuffer::packBinaryData: data truncated: "));
}

// Without a buffer the text packer still measures, but the capacity it was given keeps limiting
// the count.
TEST(QDDataPackerTextTest, CountingModeMeasuresWithinTheCapacity)
{
    QDDataPackerAsciiBuffer counter(nullptr, 1000);
    counter.setIncludeNames(true);
    const std::uint8_t blob[3] = {};
    counter.packU8(7, "count");           // "count\t" + "7\n"
    counter.packString("abc", "s");       // 2 + 4
    // The value part is ten digits and a space, three pairs of three characters, and the newline:
    // 21.
    counter.packBinaryData(blob, 3, "b"); // 2 + 11 + 9 + 1
    // Counting reserves 65 characters for an id although the written line has 37, so the measured
    // size can be larger than the text that is finally packed.
    counter.packUUID(kId, "id");          // 3 + 65
    EXPECT_EQ(6 + 2 + 2 + 4 + 2 + 21 + 3 + 65, counter.getCurrentSize());

    QDDataPackerAsciiBuffer limited(nullptr, 10);
    qdtest::LogCapture log;
    EXPECT_FALSE(limited.packUUID(kId, "id"));
    // The id's 65 characters exceed the capacity of 10, and the cursor goes to 9, one before the
    // end, as it does when writing is cut.
    EXPECT_EQ(9, limited.getCurrentSize());
}

// The text packer has no dump of its own and falls back to one that ends the program, so callers
// must know which kind of packer they hold.
TEST(QDDataPackerTextTest, BaseDumpIsFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            qdtest::reportFatalOnStderr();
            char buffer[4];
            QDDataPackerAsciiBuffer packer(buffer, 4);
            packer.dumpBufferToLog();
        },
        "fatal: dumpBufferToLog not implemented for this type!");
}

// The stored integer is divided by two to the power of the fraction bits, and signed values then
// have two to the power of the integer bits subtracted. The sum of the bits, with one more for a
// sign, chooses a field of one, two or four bytes.
TEST(QDDataPackerFixedTest, ReadsFixedPointLayouts)
{
    struct Case
    {
        Bytes bytes;
        bool is_signed;
        std::uint32_t int_bits;
        std::uint32_t frac_bits;
        float expected;
    };
    // For 80 7F signed 8.7 the integer is 0x7F80 = 32640; divided by 128 that is 255, and minus
    // 256 gives -1. For 80 01 unsigned 8.8 it is 384 / 256 = 1.5. The last row needs 24 bits and
    // takes four bytes.
    const Case cases[] = {
        {{0x00, 0x80}, true, 8, 7, 0.f},
        {{0x00, 0x00}, true, 8, 7, -256.f},
        {{0x80, 0x80}, true, 8, 7, 1.f},
        {{0x80, 0x7F}, true, 8, 7, -1.f},
        {{0x80, 0x01}, false, 8, 8, 1.5f},
        {{0xFF, 0xFF}, false, 8, 8, 255.99609375f},
        {{0xFF}, false, 3, 5, 7.96875f},
        {{0x20}, false, 3, 5, 1.f},
        {{0x00, 0x00, 0x01, 0x00}, false, 8, 16, 1.f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << c.int_bits << "." << c.frac_bits << (c.is_signed ? " signed" : ""));
        Bytes bytes = c.bytes;
        QDDataPackerBinaryBuffer reader(bytes.data(), std::int32_t(bytes.size()));
        float value = -99.f;
        EXPECT_TRUE(reader.unpackFixed(value, "fixed", c.is_signed, c.int_bits, c.frac_bits));
        // Exact comparison works because these results are binary fractions that a float holds
        // without rounding.
        EXPECT_EQ(c.expected, value);
        EXPECT_FALSE(reader.hasNext());
    }

    // The text packer reads the same integer in decimal, so the scaling gives 384 / 256 = 1.5
    // again.
    char line[] = "384\n";
    QDDataPackerAsciiBuffer text_reader(line, 4);
    float value = 0.f;
    EXPECT_TRUE(text_reader.unpackFixed(value, "fixed", false, 8, 8));
    EXPECT_EQ(1.5f, value);

    // The format needs 16 bits but a single byte is there, so the read fails before the caller's
    // value is changed.
    std::uint8_t one = 1;
    QDDataPackerBinaryBuffer short_reader(&one, 1);
    value = 42.f;
    qdtest::LogCapture log;
    EXPECT_FALSE(short_reader.unpackFixed(value, "fixed", false, 8, 8));
    EXPECT_EQ(42.f, value);
}

// The bit count may be at most 31, whatever the buffer holds; its four bytes would be enough for
// the data itself.
TEST(QDDataPackerFixedTest, MoreThan31BitsIsFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::uint8_t buffer[4] = {};
    QDDataPackerBinaryBuffer reader(buffer, 4);
    float value = 0.f;
    EXPECT_DEATH(
        {
            qdtest::reportFatalOnStderr();
            reader.unpackFixed(value, "fixed", false, 16, 16);
        },
        "fatal: Bad bit count: 32");
    // The sign takes a bit as well: 1 + 15 + 16 = 32, so this signed format is refused although
    // its two parts add up to 31.
    EXPECT_DEATH(
        {
            qdtest::reportFatalOnStderr();
            reader.unpackFixed(value, "fixed", true, 15, 16);
        },
        "fatal: Bad bit count: 32");
}
