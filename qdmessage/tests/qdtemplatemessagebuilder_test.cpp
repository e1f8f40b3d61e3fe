/*
 * Drives the template message builder through a real message system and compares the bytes it
 * produces with packets written out by hand. A message goes through newMessage, nextBlock and the
 * add calls, then buildMessage lays it out and compressMessage optionally zero-codes it; send()
 * wraps those last two. The tests cover the layout of numbers, blocks and fields, size limits,
 * taking back a block, and the built and clear states. Calling the steps out of order or with the
 * wrong data is fatal, which the death tests at the end check in child processes.
 */
#include "qdtemplatemessagebuilder.h"
#include "qdtemplatemessagereader.h"

#include "messagetemplatetest.h"
#include "qdlogcapture.h"
#include "qdquaternion.h"
#include "qduuid.h"
#include "qdvector3.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using qdtest::interned;
using Bytes = std::vector<U8>;

// Each test gets its own message system loaded with the test templates. Its one builder is reused
// for several messages within a test, so newMessage has to reset what the previous message left
// behind.
class QDTemplateMessageBuilderTest : public ::testing::Test
{
protected:
    QDTemplateMessageBuilder& builder() { return mSystem->getTemplateBuilder(); }

    // The packet as the message system sends it: built into the send buffer,
    // flags and sequence filled, then zero-coded when the template asks.
    Bytes send(U8 flags = 0x40, U8 extra = 0)
    {
        U8 buffer[8192] = {};
        U32 length = builder().buildMessage(buffer, sizeof(buffer), extra);
        // The flags are written after buildMessage and before compressMessage, which sets the
        // zero-coded bit in this same byte. Byte 5 is not touched here because buildMessage has
        // stored the number of extra header bytes in it.
        buffer[0] = flags;
        buffer[1] = 0;
        buffer[2] = 0;
        buffer[3] = 0;
        buffer[4] = 9;
        // compressMessage takes the pointer and the length by reference. When it codes the packet
        // it points out at the coded bytes, so the result must be copied from out and not from
        // buffer.
        U8* out = buffer;
        builder().compressMessage(out, length);
        return Bytes(out, out + length);
    }

    qdtest::MessageSystemScope mSystem{qdtest::testTemplates()};
};

TEST_F(QDTemplateMessageBuilderTest, ZeroCodedFixedMessage)
{
    builder().newMessage(interned("TestZero"));
    builder().nextBlock(interned("Values"));
    builder().addU32(interned("First"), 1);
    builder().addU32(interned("Second"), 2);
    // The size counts field data only: two U32 make 8, without the packet header or the message
    // number.
    EXPECT_EQ(builder().getMessageSize(), 8);
    // 07 | 01 00 00 00 02 00 00 00, each run of three zeros coded as 00 03.
    EXPECT_EQ(send(), (Bytes{0xC0, 0, 0, 0, 9, 0, 0x07, 0x01, 0x00, 0x03, 0x02, 0x00, 0x03}));
    EXPECT_TRUE(builder().isBuilt());
}

TEST_F(QDTemplateMessageBuilderTest, VariableBlockWithTexts)
{
    builder().newMessage(interned("TestObjects"));
    builder().nextBlock(interned("ObjectData"));
    builder().addU32(interned("LocalID"), 0x01020304);
    builder().addString(interned("Name"), "ab");
    builder().nextBlock(interned("ObjectData"));
    builder().addU32(interned("LocalID"), 5);
    builder().addString(interned("Name"), std::string());
    // After the number FF 03 comes the block count 02. Each LocalID is written low byte first, and
    // each Name has a one-byte length that includes the NUL, so "ab" has length 3. The run of
    // zeros after 05 stays uncoded, as this template does not ask for zero-coding.
    EXPECT_EQ(send(0), (Bytes{0, 0, 0, 0, 9, 0, 0xFF, 0x03, 0x02, 0x04, 0x03, 0x02, 0x01, 0x03, 'a', 'b', 0x00,
                              0x05, 0x00, 0x00, 0x00, 0x00}));

    // An empty C text keeps its NUL; an empty string has no bytes at all.
    builder().newMessage(interned("TestObjects"));
    builder().nextBlock(interned("ObjectData"));
    builder().addU32(interned("LocalID"), 0);
    builder().addString(interned("Name"), "");
    EXPECT_EQ(send(0), (Bytes{0, 0, 0, 0, 9, 0, 0xFF, 0x03, 0x01, 0, 0, 0, 0, 0x01, 0x00}));

    // With no nextBlock at all, a Variable block is still written, as a count of 0.
    builder().newMessage(interned("TestObjects"));
    EXPECT_EQ(send(0), (Bytes{0, 0, 0, 0, 9, 0, 0xFF, 0x03, 0x00}));
}

TEST_F(QDTemplateMessageBuilderTest, MultipleBlockAndLowNumber)
{
    // Capturing has to start before newMessage, since the deprecation warning is logged there.
    qdtest::LogCapture log;
    builder().newMessage(interned("TestPairs"));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Sending deprecated message TestPairs"));
    builder().nextBlock(interned("Pair"));
    builder().addS16(interned("Value"), -2);
    // Given a block name, isMessageFull tells whether that block can take another instance. Pair
    // holds two, so it is full after the second nextBlock.
    EXPECT_FALSE(builder().isMessageFull(interned("Pair")));
    builder().nextBlock(interned("Pair"));
    builder().addS16(interned("Value"), 0x0102);
    EXPECT_TRUE(builder().isMessageFull(interned("Pair")));
    // A Multiple block has no count byte, as the template fixes the number of instances. The
    // values follow the number directly: -2 is 0xFFFE and goes out as FE FF, 0x0102 as 02 01.
    EXPECT_EQ(send(0), (Bytes{0, 0, 0, 0, 9, 0, 0xFF, 0xFF, 0x01, 0x95, 0xFE, 0xFF, 0x02, 0x01}));
}

TEST_F(QDTemplateMessageBuilderTest, NumberFormsAndExtraHeader)
{
    // The length of a message number shows in its leading FF bytes: 05 takes one byte, FF 03 two,
    // and FF FF 01 95 or FF FF FF FB four.
    builder().newMessage(interned("TestEmpty"));
    EXPECT_EQ(send(0), (Bytes{0, 0, 0, 0, 9, 0, 0x05}));
    builder().newMessage(interned("TestFixed"));
    builder().nextBlock(interned("Data"));
    builder().addU8(interned("Value"), 0x11);
    EXPECT_EQ(send(0), (Bytes{0, 0, 0, 0, 9, 0, 0xFF, 0xFF, 0xFF, 0xFB, 0x11}));

    // Extra header bytes are skipped, not written, and counted in the length.
    builder().newMessage(interned("TestEmpty"));
    U8 buffer[64];
    // The fill value makes it visible which bytes buildMessage leaves alone.
    std::fill(std::begin(buffer), std::end(buffer), 0xAA);
    // 6 header bytes, 1 number byte and 3 extra bytes make 10. The number stays at index 6, in
    // front of the extra bytes, which begin at index 7 and still hold the fill.
    EXPECT_EQ(builder().buildMessage(buffer, sizeof(buffer), 3), 10u);
    EXPECT_EQ(buffer[5], 3);
    EXPECT_EQ(buffer[6], 5);
    EXPECT_EQ(buffer[7], 0xAA);
}

// Sets each field of TestTypes to a value whose bytes differ where possible, so that a swapped or
// misplaced field changes the expected bytes. The UUID and binary data are copied in the order
// given, and the port is the one number sent high byte first.
TEST_F(QDTemplateMessageBuilderTest, EveryFieldTypeIsLaidOutLittleEndian)
{
    builder().newMessage(interned("TestTypes"));
    builder().nextBlock(interned("Types"));
    builder().addU8(interned("U8Field"), 0x01);
    builder().addU16(interned("U16Field"), 0x0203);
    builder().addU32(interned("U32Field"), 0x04050607);
    builder().addU64(interned("U64Field"), 0x08090A0B0C0D0E0Full);
    builder().addS8(interned("S8Field"), -1);
    builder().addS16(interned("S16Field"), -2);
    builder().addS32(interned("S32Field"), -3);
    // The S64 field is filled as raw bytes, so it also shows that addBinaryData does no
    // reordering.
    builder().addBinaryData(interned("S64Field"), "\x10\x11\x12\x13\x14\x15\x16\x17", 8);
    builder().addF32(interned("F32Field"), 1.0f);
    builder().addF64(interned("F64Field"), 2.0);
    builder().addVector3(interned("Vec3Field"), QDVector3(1.f, 0.f, 0.f));
    builder().addVector3d(interned("Vec3dField"), QDVector3d(0.0, 0.0, 1.0));
    builder().addVector4(interned("Vec4Field"), QDVector4(0.f, 0.f, 0.f, -2.f));
    builder().addQuat(interned("QuatField"), QDQuaternion(0.f, 0.f, 0.f, -2.f));
    QDUUID id;
    for (U8 i = 0; i < 16; ++i)
    {
        id.mData[i] = static_cast<U8>(0x20 + i);
    }
    builder().addUUID(interned("UUIDField"), id);
    // A BOOL is reduced to 0 or 1 on the way out: the 7 appears as 01 in the expected bytes.
    builder().addBOOL(interned("BOOLField"), 7);
    builder().addIPAddr(interned("IPAddrField"), 0x0100007F);
    builder().addIPPort(interned("IPPortField"), 8080);
    builder().addBinaryData(interned("FixedField"), "xyz", 3);
    // 300 characters do not fit a one-byte length, so this needs the two-byte prefix: with the NUL
    // the length is 301, or 0x012D, sent as 2D 01.
    std::string long_text(300, 'q');
    builder().addString(interned("Text2Field"), long_text);
    builder().addString(interned("Text4Field"), "t");
    builder().nextBlock(interned("Optional"));
    builder().addU8(interned("Value"), 9);

    U8 buffer[8192];
    const U32 length = builder().buildMessage(buffer, sizeof(buffer), 0);
    Bytes expected = {0xFF, 0xFF, 0x01, 0x96, 0x01, 0x03, 0x02, 0x07, 0x06, 0x05, 0x04, 0x0F, 0x0E, 0x0D, 0x0C,
                      0x0B, 0x0A, 0x09, 0x08, 0xFF, 0xFE, 0xFF, 0xFD, 0xFF, 0xFF, 0xFF, 0x10, 0x11, 0x12, 0x13,
                      0x14, 0x15, 0x16, 0x17, 0x00, 0x00, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0x80, 0x3F,
                      0, 0, 0, 0, 0, 0, 0, 0};
    // QDVector3d (0, 0, 1)
    Bytes vec3d(24, 0);
    // 1.0 as an F64 is 0x3FF0000000000000, so only the last two bytes of the third component are
    // not zero.
    vec3d[22] = 0xF0;
    vec3d[23] = 0x3F;
    expected.insert(expected.end(), vec3d.begin(), vec3d.end());
    // QDVector4 (0, 0, 0, -2)
    expected.insert(expected.end(), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0});
    // The rotation (0, 0, 0, -2) normalised to w = -1, so x, y, z are negated zeros.
    expected.insert(expected.end(), {0, 0, 0, 0x80, 0, 0, 0, 0x80, 0, 0, 0, 0x80});
    for (U8 i = 0; i < 16; ++i)
    {
        expected.push_back(static_cast<U8>(0x20 + i));
    }
    expected.insert(expected.end(), {0x01, 0x7F, 0x00, 0x00, 0x01, 0x1F, 0x90, 'x', 'y', 'z', 0x2D, 0x01});
    expected.insert(expected.end(), 300, 'q');
    // The NUL that ends the 300 characters comes first, then the four-byte length 2 with 't' and
    // its NUL, then one Optional instance holding 9.
    expected.insert(expected.end(), {0x00, 0x02, 0x00, 0x00, 0x00, 't', 0x00, 0x01, 0x09});
    ASSERT_EQ(length, 6 + expected.size());
    // The comparison starts after the header because nothing here fills in the flags and the
    // sequence.
    EXPECT_EQ(Bytes(buffer + 6, buffer + length), expected);
}

TEST_F(QDTemplateMessageBuilderTest, WidthOneTextsAreClampedTo255Bytes)
{
    qdtest::LogCapture log;
    builder().newMessage(interned("TestObjects"));
    builder().nextBlock(interned("ObjectData"));
    builder().addU32(interned("LocalID"), 1);
    const std::string text(300, 'z');
    builder().addBinaryData(interned("Name"), text.data(), 300);
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Field Name is a Variable 1 but program attempted to stuff more "
                                                  "than 255 bytes in (300).  Clamping size and truncating data."));
    // The U32 and the clamped text are counted, the length byte of the text is not.
    EXPECT_EQ(builder().getMessageSize(), 4 + 255);
    U8 buffer[8192];
    const U32 length = builder().buildMessage(buffer, sizeof(buffer), 0);
    // Header 6, number 2, block count 1, LocalID 4, length byte 1 and 255 bytes of text. The
    // length byte is therefore at index 13 and the text starts at 14.
    ASSERT_EQ(length, 6u + 2 + 1 + 4 + 1 + 255);
    EXPECT_EQ(buffer[13], 255);
    EXPECT_EQ(buffer[14], 'z');
    EXPECT_EQ(buffer[14 + 253], 'z');
    // Clamping overwrites the last of the 255 bytes with a NUL, so 254 characters of the text
    // survive.
    EXPECT_EQ(buffer[14 + 254], 0);
}

TEST_F(QDTemplateMessageBuilderTest, ZeroCodingRuns)
{
    // An empty coded list means that the packet must come back unchanged, because coding would not
    // make it shorter: 00 01 would grow to 00 01 01, and 00 00 would become 00 02. One run holds
    // at most 255 zeros, so 300 zeros are split into 255 and 45 (0x2D).
    const struct
    {
        Bytes body;
        Bytes coded;
    } cases[] = {
        {{0x01, 0, 0, 0, 0x02}, {0x01, 0x00, 0x03, 0x02}},
        {{0x00, 0x01}, {}},
        {{0x00, 0x00}, {}},
        {Bytes(255, 0), {0x00, 0xFF}},
        {Bytes(256, 0), {0x00, 0xFF, 0x00, 0x01}},
        {Bytes(300, 0), {0x00, 0xFF, 0x00, 0x2D}},
    };
    for (const auto& c : cases)
    {
        // Whether to code depends on the current message, so one with a zero-coded template is
        // selected. The bytes to be coded come from the packet made below, not from the builder.
        builder().newMessage(interned("TestZero"));
        Bytes packet = {0x40, 1, 2, 3, 4, 0};
        packet.insert(packet.end(), c.body.begin(), c.body.end());
        U8* data = packet.data();
        U32 length = static_cast<U32>(packet.size());
        builder().compressMessage(data, length);
        if (c.coded.empty())
        {
            // Both the pointer and the length must be untouched, and the zero-coded bit must stay
            // off.
            EXPECT_EQ(data, packet.data());
            EXPECT_EQ(length, packet.size());
            EXPECT_EQ(packet[0], 0x40);
            continue;
        }
        Bytes expected = {0xC0, 1, 2, 3, 4, 0};
        expected.insert(expected.end(), c.coded.begin(), c.coded.end());
        EXPECT_EQ(Bytes(data, data + length), expected);

        // Expansion gives the packet back (the flag bit aside).
        U8 expanded[1024];
        const S32 size = qdZeroCodeExpand(data, static_cast<S32>(length), expanded, sizeof(expanded));
        ASSERT_EQ(size, static_cast<S32>(packet.size()));
        EXPECT_EQ(Bytes(expanded + 1, expanded + size), Bytes(packet.begin() + 1, packet.end()));
    }
}

TEST_F(QDTemplateMessageBuilderTest, FullnessAndTakingBackBlocks)
{
    builder().newMessage(interned("TestObjects"));
    // The count of a Variable block is one byte, so 255 instances are the most it can hold.
    for (int i = 0; i < 255; ++i)
    {
        EXPECT_FALSE(builder().isMessageFull(interned("ObjectData")));
        builder().nextBlock(interned("ObjectData"));
        builder().addU32(interned("LocalID"), i);
    }
    EXPECT_TRUE(builder().isMessageFull(interned("ObjectData")));
    // With a null name the question is about the total size instead of one block. 255 LocalIDs
    // come to 1020 bytes, which is still under the limit.
    EXPECT_FALSE(builder().isMessageFull(nullptr));

    builder().newMessage(interned("TestTypes"));
    builder().nextBlock(interned("Types"));
    // 1199 characters and the NUL make exactly 1200 bytes, which does not yet count as full; the
    // one byte added next does.
    builder().addString(interned("Text2Field"), std::string(1199, 'a'));
    EXPECT_EQ(builder().getMessageSize(), 1200);
    EXPECT_FALSE(builder().isMessageFull(nullptr));
    builder().addU8(interned("U8Field"), 1);
    EXPECT_EQ(builder().getMessageSize(), 1201);
    EXPECT_TRUE(builder().isMessageFull(nullptr));

    qdtest::LogCapture log;
    builder().newMessage(interned("TestObjects"));
    builder().nextBlock(interned("ObjectData"));
    builder().addU32(interned("LocalID"), 1);
    builder().addString(interned("Name"), "a");
    // The only instance of a block is never taken back. The call warns and returns false, and the
    // data stays in the message.
    EXPECT_FALSE(builder().removeLastBlock());
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN,
                             "not blowing away the only block of message TestObjects. Block: ObjectData. Number: 1"));
    builder().nextBlock(interned("ObjectData"));
    builder().addU32(interned("LocalID"), 2);
    builder().addString(interned("Name"), "b");
    // With two instances the last one goes, values included, so the packet below has count 1 and
    // holds only LocalID 1 and "a".
    EXPECT_TRUE(builder().removeLastBlock());
    U8 buffer[64];
    const U32 length = builder().buildMessage(buffer, sizeof(buffer), 0);
    EXPECT_EQ(Bytes(buffer + 6, buffer + length), (Bytes{0xFF, 0x03, 0x01, 0x01, 0, 0, 0, 0x02, 'a', 0}));
}

TEST_F(QDTemplateMessageBuilderTest, BuiltAndClearStates)
{
    // Follows the two flags through a full cycle. A started message is neither clear nor built,
    // sending makes it built, the next newMessage takes that back, and clearMessage also drops the
    // name.
    EXPECT_TRUE(builder().isClear());
    builder().newMessage(interned("TestEmpty"));
    EXPECT_FALSE(builder().isClear());
    EXPECT_FALSE(builder().isBuilt());
    send();
    EXPECT_TRUE(builder().isBuilt());
    builder().newMessage(interned("TestEmpty"));
    EXPECT_FALSE(builder().isBuilt());
    builder().clearMessage();
    EXPECT_TRUE(builder().isClear());
    EXPECT_EQ(builder().getMessageName(), nullptr);
}

using QDTemplateMessageBuilderDeathTest = QDTemplateMessageBuilderTest;

// GoogleTest runs suites whose names end in DeathTest before the others, which is why the fixture
// gets a second name.
TEST_F(QDTemplateMessageBuilderDeathTest, MisuseIsFatal)
{
    // The threadsafe style starts the test program anew for each death check instead of only
    // forking, so it also works when other threads are running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Runs the steps in a child process and expects it to die with the given message. Nothing the
    // steps do reaches the parent, so each case starts from a builder without a message.
    auto fatal = [this](auto&& steps, const char* message)
    {
        EXPECT_DEATH(
            {
                qdtest::reportFatalOnStderr();
                steps(builder());
            },
            message);
    };
    fatal([](QDTemplateMessageBuilder& b) { b.newMessage(interned("NoSuchMessage")); },
          "fatal: newMessage - Message NoSuchMessage not registered");
    fatal([](QDTemplateMessageBuilder& b) { b.nextBlock(interned("Values")); },
          "fatal: newMessage not called prior to setBlock");
    fatal(
        [](QDTemplateMessageBuilder& b)
        {
            b.newMessage(interned("TestZero"));
            b.nextBlock(interned("Nope"));
        },
        "fatal: QDTemplateMessageBuilder::nextBlock Nope not a block in TestZero");
    fatal(
        [](QDTemplateMessageBuilder& b)
        {
            b.newMessage(interned("TestZero"));
            b.nextBlock(interned("Values"));
            b.nextBlock(interned("Values"));
        },
        "fatal: QDTemplateMessageBuilder::nextBlock called multiple times for Values but is type MBT_SINGLE");
    fatal(
        [](QDTemplateMessageBuilder& b)
        {
            b.newMessage(interned("TestPairs"));
            // The third call fails. The text says 2 because it counts the instances that were
            // already there.
            for (int i = 0; i < 3; ++i)
            {
                b.nextBlock(interned("Pair"));
            }
        },
        "fatal: QDTemplateMessageBuilder::nextBlock called 2 times for Pair exceeding 2 specified in type "
        "MBT_MULTIPLE.");
    fatal(
        [](QDTemplateMessageBuilder& b)
        {
            b.newMessage(interned("TestObjects"));
            // 255 instances fit, so the last pass of the loop is the one that dies.
            for (int i = 0; i < 256; ++i)
            {
                b.nextBlock(interned("ObjectData"));
            }
        },
        "fatal: Trying to pack too many blocks into MBT_VARIABLE type \\(limited to 255\\)");
    fatal(
        [](QDTemplateMessageBuilder& b)
        {
            b.newMessage(interned("TestZero"));
            b.addU32(interned("First"), 1);
        },
        "fatal: setBlock not called prior to addData");
    fatal(
        [](QDTemplateMessageBuilder& b)
        {
            b.newMessage(interned("TestZero"));
            b.nextBlock(interned("Values"));
            b.addU32(interned("Third"), 1);
        },
        "fatal: Third not a variable in block Values of TestZero");
    fatal(
        [](QDTemplateMessageBuilder& b)
        {
            b.newMessage(interned("TestZero"));
            b.nextBlock(interned("Values"));
            // The size of a fixed field must match the template exactly; a smaller value is not
            // widened.
            b.addU16(interned("First"), 1);
        },
        "fatal: First is type MVT_FIXED but request size 2 doesn't match template size 4");
    fatal(
        [](QDTemplateMessageBuilder& b)
        {
            b.newMessage(interned("TestZero"));
            b.nextBlock(interned("Values"));
            b.addU32(interned("First"), 1);
            U8 buffer[64];
            // An unset field is noticed only when the message is built, not when the next block or
            // message is started.
            b.buildMessage(buffer, sizeof(buffer), 0);
        },
        "fatal: The variable Second in block Values of message TestZero wasn't set prior to buildMessage call");
    fatal(
        [](QDTemplateMessageBuilder& b)
        {
            b.newMessage(interned("TestPairs"));
            b.nextBlock(interned("Pair"));
            b.addS16(interned("Value"), 1);
            U8 buffer[64];
            // Unlike a Variable block, which may be empty, a Multiple block must have exactly the
            // number of instances in its template.
            b.buildMessage(buffer, sizeof(buffer), 0);
        },
        "fatal: Block Pair is type MBT_MULTIPLE but only has data for 1 out of its 2 blocks");
    fatal(
        [](QDTemplateMessageBuilder& b)
        {
            b.newMessage(interned("TestObjects"));
            b.nextBlock(interned("ObjectData"));
            b.addU32(interned("LocalID"), 1);
            b.addString(interned("Name"), "longer than the buffer");
            // The packet needs 6 + 2 + 1 + 4 + 1 + 23 = 37 bytes, so 16 are not enough. Matching
            // the start of the message is sufficient, as the pattern may match a part of the
            // output.
            U8 buffer[16];
            b.buildMessage(buffer, sizeof(buffer), 0);
        },
        "fatal: buildBlock failed. Attempted to pack");
}

} // namespace
