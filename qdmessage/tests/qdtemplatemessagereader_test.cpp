/*
 * Feeds packets, most of them written byte by byte, to the template message reader and checks what
 * handlers and getters see. A packet first passes validateMessage, which looks up the number and
 * applies the bans; readMessage then decodes the blocks and calls the handler set for that
 * message. Short or lying packets must decode to zeros and empty fields, with the exception
 * callback counting the reports. Further tests cover zero-code expansion, copying a message into a
 * builder and the dispatcher for data received over HTTP. Misuse by the calling code is fatal and
 * is checked in child processes.
 */
#include "qdtemplatemessagereader.h"

#include "messagetemplatetest.h"
#include "qdlogcapture.h"
#include "qdquaternion.h"
#include "qdsd.h"
#include "qdsdmessagebuilder.h"
#include "qdsdutil.h"
#include "qdtemplatemessagebuilder.h"
#include "qduuid.h"
#include "qdvector3.h"
#include "qdvector3d.h"
#include "qdvector4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{

using qdtest::interned;
using Bytes = std::vector<U8>;

// Record of what the handlers saw. Entries are appended and never reset, so a test that receives
// several messages finds the sum of them here.
struct Handled
{
    int calls = 0;
    std::vector<U32> ids;
    std::vector<std::string> names;
};

// The handlers are plain functions and cannot reach the fixture, so they find its record through
// this pointer. The fixture sets it on construction and clears it on destruction.
Handled* sHandled = nullptr;

// Reads the message the way real handlers do, through the message system and not through the
// reader, and stores each ObjectData instance in packet order.
void objectsHandler(QDMessageSystem* system, void**)
{
    ++sHandled->calls;
    const S32 count = system->getNumberOfBlocksFast(interned("ObjectData"));
    for (S32 i = 0; i < count; ++i)
    {
        U32 id = 0;
        system->getU32Fast(interned("ObjectData"), interned("LocalID"), id, i);
        std::string name;
        system->getStringFast(interned("ObjectData"), interned("Name"), name, i);
        sHandled->ids.push_back(id);
        sHandled->names.push_back(name);
    }
}

// Serves the messages whose fields the tests read themselves after receive() has returned.
void countingHandler(QDMessageSystem*, void**)
{
    ++sHandled->calls;
}

// The data argument is the pointer given to setExceptionFunc, here the fixture's mRanOff counter.
void countException(QDMessageSystem*, void* data, EMessageException kind)
{
    EXPECT_EQ(kind, MEX_RAN_OFF_END_OF_PACKET);
    ++*static_cast<int*>(data);
}

class QDTemplateMessageReaderTest : public ::testing::Test
{
protected:
    QDTemplateMessageReaderTest()
    {
        sHandled = &mHandled;
        mSystem->setHandlerFunc("TestObjects", objectsHandler);
        for (const char* name : {"TestZero", "TestPairs", "TestEmpty", "TestFixed", "TestTypes", "TestBlackListed"})
        {
            mSystem->setHandlerFunc(name, countingHandler);
        }
        mSystem->setExceptionFunc(MEX_RAN_OFF_END_OF_PACKET, countException, &mRanOff);
        // Getters called on the message system are answered by its current reader, so the template
        // reader has to be made current before a handler or a test uses them.
        mSystem->setCurrentReader(&reader());
        mSystem->setSender(mSender);
    }
    ~QDTemplateMessageReaderTest() override { sHandled = nullptr; }

    QDTemplateMessageReader& reader() { return mSystem->getTemplateReader(); }

    // Validates and reads a packet whose header is written here.
    bool receive(const Bytes& body, bool trusted = false, U8 extra = 0)
    {
        // The header is flags 0, sequence 1 and the number of extra header bytes. The packet is
        // kept in a member so that tests can validate the same bytes again or compare with them
        // later.
        mPacket = {0x00, 0, 0, 0, 1, extra};
        mPacket.insert(mPacket.end(), body.begin(), body.end());
        // readMessage is given no length, so validateMessage must come first with the packet size.
        // A false result can come from either step.
        if (!reader().validateMessage(mPacket.data(), static_cast<S32>(mPacket.size()), mSender, trusted))
        {
            return false;
        }
        return reader().readMessage(mPacket.data(), mSender);
    }

    qdtest::MessageSystemScope mSystem{qdtest::testTemplates()};
    Handled mHandled;
    int mRanOff = 0;
    QDHost mSender{0x0100007F, 13000};
    Bytes mPacket;
};

TEST_F(QDTemplateMessageReaderTest, VariableBlockWrittenByHand)
{
    // The same body that the builder test expects for these values, so the two sides are tied to
    // one layout.
    ASSERT_TRUE(receive({0xFF, 0x03, 0x02, 0x04, 0x03, 0x02, 0x01, 0x03, 'a', 'b', 0x00, 0x05, 0x00, 0x00, 0x00,
                         0x00}));
    EXPECT_EQ(mHandled.calls, 1);
    EXPECT_EQ(mHandled.ids, (std::vector<U32>{0x01020304, 5}));
    EXPECT_EQ(mHandled.names, (std::vector<std::string>{"ab", ""}));
    EXPECT_EQ(mRanOff, 0);
    EXPECT_STREQ(reader().getMessageName(), "TestObjects");
    EXPECT_TRUE(reader().isTrusted());
    // The size of a text is what was sent, NUL included, so "ab" has 3 and a field sent with
    // length 0 has 0. An instance that is not in the message gives -1.
    EXPECT_EQ(reader().getSize(interned("ObjectData"), 0, interned("Name")), 3);
    EXPECT_EQ(reader().getSize(interned("ObjectData"), 1, interned("Name")), 0);
    EXPECT_EQ(reader().getSize(interned("ObjectData"), 2, interned("Name")), -1);
    EXPECT_EQ(mSystem->findTemplate(interned("TestObjects"))->mReceivedCount, 1u);
}

TEST_F(QDTemplateMessageReaderTest, MultipleBlockAndLowNumberWrittenByHand)
{
    ASSERT_TRUE(receive({0xFF, 0xFF, 0x01, 0x95, 0xFE, 0xFF, 0x02, 0x01}));
    // The packet carries no count for Pair; the 2 comes from the template.
    EXPECT_EQ(reader().getNumberOfBlocks(interned("Pair")), 2);
    S16 first = 0;
    S16 second = 0;
    reader().getS16(interned("Pair"), interned("Value"), first, 0);
    reader().getS16(interned("Pair"), interned("Value"), second, 1);
    EXPECT_EQ(first, -2);
    EXPECT_EQ(second, 0x0102);
}

TEST_F(QDTemplateMessageReaderTest, ZeroCodedPacketExpandsAndReads)
{
    const Bytes coded = {0xC0, 0, 0, 0, 1, 0, 0x07, 0x01, 0x00, 0x03, 0x02, 0x00, 0x03};
    U8 expanded[64];
    // Expansion is a step of its own before validateMessage. The two coded runs grow from 2 to 3
    // bytes each, which takes the packet from 13 to 15.
    const S32 size = qdZeroCodeExpand(coded.data(), static_cast<S32>(coded.size()), expanded, sizeof(expanded));
    ASSERT_EQ(size, 15);
    ASSERT_TRUE(reader().validateMessage(expanded, size, mSender));
    ASSERT_TRUE(reader().readMessage(expanded, mSender));
    U32 first = 0;
    U32 second = 0;
    mSystem->getU32Fast(interned("Values"), interned("First"), first);
    mSystem->getU32Fast(interned("Values"), interned("Second"), second);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 2u);
}

TEST_F(QDTemplateMessageReaderTest, ZeroExpansionIsCapped)
{
    U8 out[300];
    // 6 header bytes and a run of 255 zeros need 261 bytes, so a capacity of 260 must fail and 261
    // must do. The flags byte is 0 here, so the expansion does not depend on the zero-coded bit.
    const Bytes runs = {0, 0, 0, 0, 0, 0, 0x00, 0xFF};
    EXPECT_EQ(qdZeroCodeExpand(runs.data(), 8, out, 260), -1);
    EXPECT_EQ(qdZeroCodeExpand(runs.data(), 8, out, 261), 261);
    // The packet ends with a zero that has no run length after it, which is an error.
    const Bytes dangling = {0, 0, 0, 0, 0, 0, 0x05, 0x00};
    EXPECT_EQ(qdZeroCodeExpand(dangling.data(), 8, out, sizeof(out)), -1);
    const Bytes plain = {0, 0, 0, 0, 0, 0, 1, 2, 3};
    EXPECT_EQ(qdZeroCodeExpand(plain.data(), 9, out, 8), -1);
    EXPECT_EQ(qdZeroCodeExpand(plain.data(), 9, out, 9), 9);
    // Five bytes are less than a header, so nothing can be expanded.
    EXPECT_EQ(qdZeroCodeExpand(plain.data(), 5, out, 9), -1);
}

TEST_F(QDTemplateMessageReaderTest, MessageNumbers)
{
    qdtest::LogCapture log;
    // The leading FF bytes decide how many bytes a number needs, so a packet that stops too early
    // is refused as too short. The length in the warning is that of the whole packet: a lone FF
    // gives 7. FF 04 is complete but has no template. A null warning means that the log is not
    // checked.
    const struct
    {
        Bytes body;
        bool known;
        const char* warning;
    } cases[] = {
        {{}, false, "Packet with unusable length received (too short): 6"},
        {{0x05}, true, nullptr},
        {{0xFF}, false, "Packet with unusable length received (too short): 7"},
        {{0xFF, 0x03}, true, nullptr},
        {{0xFF, 0x04}, false, "Message #ff04 received but not registered!"},
        {{0xFF, 0xFF, 0x01}, false, "Packet with unusable length received (too short): 9"},
        {{0xFF, 0xFF, 0xFF, 0xFB}, true, nullptr},
    };
    for (const auto& c : cases)
    {
        Bytes packet = {0, 0, 0, 0, 1, 0};
        packet.insert(packet.end(), c.body.begin(), c.body.end());
        // Without this, a warning from an earlier case could satisfy the check.
        log.clear();
        EXPECT_EQ(reader().validateMessage(packet.data(), static_cast<S32>(packet.size()), mSender) != 0, c.known);
        if (c.warning)
        {
            EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, c.warning)) << c.warning;
        }
    }
    log.clear();
    // A length of 0 has its own warning, separate from the one for packets that are too short.
    const U8 none[1] = {0};
    EXPECT_FALSE(reader().validateMessage(none, 0, mSender));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "No message waiting for decode!"));
}

TEST_F(QDTemplateMessageReaderTest, BansAndBlackListing)
{
    qdtest::LogCapture log;
    QDMessageTemplate* objects = mSystem->findTemplate(interned("TestObjects"));
    objects->mBannedFromUntrusted = true;
    const Bytes body = {0xFF, 0x03, 0x00};
    EXPECT_FALSE(receive(body, false));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "QDMessageSystem::checkMessages received banned message "
                                                  "TestObjects from untrusted 127.0.0.1:13000"));
    // The packet from receive() is validated again as trusted. The two bans are independent, so
    // each refuses one kind of sender and lets the other through.
    EXPECT_TRUE(reader().validateMessage(mPacket.data(), static_cast<S32>(mPacket.size()), mSender, true));
    objects->mBannedFromUntrusted = false;
    objects->mBannedFromTrusted = true;
    EXPECT_FALSE(reader().validateMessage(mPacket.data(), static_cast<S32>(mPacket.size()), mSender, true));
    EXPECT_TRUE(reader().validateMessage(mPacket.data(), static_cast<S32>(mPacket.size()), mSender, false));

    // A blacklisted message is refused although neither ban is set on it.
    EXPECT_FALSE(receive({0x06, 0x01}));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Received UDP black listed message TestBlackListed from "
                                                  "127.0.0.1:13000"));
    // Deprecated for UDP is still accepted.
    EXPECT_TRUE(receive({0xFF, 0xFF, 0x01, 0x95, 1, 0, 2, 0}));
}

TEST_F(QDTemplateMessageReaderTest, ShortPacketsReadAsZerosWithOneReportPerField)
{
    qdtest::LogCapture log;
    // Only two bytes of First; Second wholly missing.
    ASSERT_TRUE(receive({0x07, 0x01, 0x02}));
    EXPECT_EQ(mHandled.calls, 1);
    // Each field that does not fit is reported once, and the handler still runs.
    EXPECT_EQ(mRanOff, 2);
    // First begins at 7, after 6 header bytes and the one-byte number, and would end at 11 in a
    // packet of 9 bytes.
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Ran off end of packet TestZero from 127.0.0.1:13000 trying to "
                                                  "read 4 bytes at position 7 going past packet end at 9"));
    // Starting from 7 shows that the getter really stored a zero. The two bytes that did arrive
    // are dropped; otherwise the value would be 0x0201.
    U32 first = 7;
    mSystem->getU32Fast(interned("Values"), interned("First"), first);
    EXPECT_EQ(first, 0u);
}

TEST_F(QDTemplateMessageReaderTest, VariableLengthsNeverReadPastTheEnd)
{
    qdtest::LogCapture log;
    // A 2-byte prefix announcing 300 bytes with 10 present.
    Bytes body = {0xFF, 0xFF, 0x01, 0x96};
    // Zeros for the fixed-size fields in template order, 132 bytes in all, so that the next byte
    // is the length of Text2Field. 2C 01 is 0x012C, or 300.
    body.insert(body.end(), 1 + 2 + 4 + 8 + 1 + 2 + 4 + 8 + 4 + 8 + 12 + 24 + 16 + 12 + 16 + 1 + 4 + 2 + 3, 0);
    body.insert(body.end(), {0x2C, 0x01});
    body.insert(body.end(), 10, 'x');
    ASSERT_TRUE(receive(body));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "trying to read 300 bytes at position"));
    EXPECT_EQ(reader().getSize(interned("Types"), interned("Text2Field")), 0);
    // The position moved past the end, so the next prefix ran off too, and the
    // Variable block's count byte lies past the end: no instances.
    EXPECT_EQ(reader().getSize(interned("Types"), interned("Text4Field")), 0);
    EXPECT_EQ(reader().getNumberOfBlocks(interned("Optional")), 0);
    // One report is for the 300 bytes and one for the prefix of Text4Field. The missing count of
    // Optional adds none.
    EXPECT_EQ(mRanOff, 2);

    // A 4-byte prefix of 0xFFFFFFFF must not wrap the position.
    mRanOff = 0;
    // Cuts the body back to the number and the fixed-size fields, which removes the prefix and the
    // ten characters from before.
    body.resize(4 + 1 + 2 + 4 + 8 + 1 + 2 + 4 + 8 + 4 + 8 + 12 + 24 + 16 + 12 + 16 + 1 + 4 + 2 + 3);
    // Text2Field is empty, Text4Field claims 0xFFFFFFFF bytes, and a well-formed Optional instance
    // follows. In 32-bit arithmetic that length would move the position back by one and decoding
    // would go on, whereas here Optional must come out empty.
    body.insert(body.end(), {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x05});
    ASSERT_TRUE(receive(body));
    EXPECT_EQ(mRanOff, 1);
    EXPECT_EQ(reader().getSize(interned("Types"), interned("Text4Field")), 0);
    EXPECT_EQ(reader().getNumberOfBlocks(interned("Optional")), 0);
}

TEST_F(QDTemplateMessageReaderTest, ExtraHeaderIsSkipped)
{
    // The extra header bytes sit between the number and the first block, so First starts at 6 + 1
    // + 4 = 11.
    ASSERT_TRUE(receive({0x07, 0xAA, 0xBB, 0xCC, 0xDD, 0x01, 0, 0, 0, 0x02, 0, 0, 0}, false, 4));
    U32 first = 0;
    mSystem->getU32Fast(interned("Values"), interned("First"), first);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(mRanOff, 0);
}

TEST_F(QDTemplateMessageReaderTest, EmptyVariableBlocksAndEmptyMessages)
{
    qdtest::LogCapture log;
    // With no ObjectData instance, whether the count is 0 or absent, readMessage returns false and
    // the handler is not called. TestEmpty has no blocks in its template and is handled normally.
    EXPECT_FALSE(receive({0xFF, 0x03, 0x00}));
    EXPECT_FALSE(receive({0xFF, 0x03}));
    EXPECT_EQ(mHandled.calls, 0);
    EXPECT_TRUE(receive({0x05}));
    EXPECT_EQ(mHandled.calls, 1);

    // A template with only a Variable block present zero times still reads:
    // getNumberOfBlocks is 0 and a read leaves the destination alone.
    ASSERT_TRUE(receive({0xFF, 0x03, 0x01, 0x01, 0, 0, 0, 0x00}));
    EXPECT_EQ(reader().getNumberOfBlocks(interned("ObjectData")), 1);
    U32 id = 42;
    log.clear();
    // Instances are numbered from 0, so this asks for a second one where the packet has only the
    // first.
    reader().getU32(interned("ObjectData"), interned("LocalID"), id, 1);
    EXPECT_EQ(id, 42u);
    EXPECT_TRUE(log.contains("Block ObjectData #1 not in message TestObjects"));
}

TEST_F(QDTemplateMessageReaderTest, TypedGetters)
{
    // The layout is the one from the builder test, up to and including an S64 field of zeros. The
    // remaining fields are appended below in template order.
    Bytes body = {0xFF, 0xFF, 0x01, 0x96, 0x01, 0x03, 0x02, 0x07, 0x06, 0x05, 0x04, 0x0F, 0x0E, 0x0D, 0x0C, 0x0B,
                  0x0A, 0x09, 0x08, 0xFF, 0xFE, 0xFF, 0xFD, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};
    const F32 nan = std::numeric_limits<F32>::quiet_NaN();
    // Appends the memory of a value as it is, which gives the packet's byte order on a
    // little-endian machine.
    auto put = [&body](const void* data, std::size_t size)
    {
        const U8* bytes = static_cast<const U8*>(data);
        body.insert(body.end(), bytes, bytes + size);
    };
    put(&nan, 4);
    const F64 two = 2.0;
    put(&two, 8);
    // One bad component is enough: the getter must return the zero vector, not just replace y.
    const F32 vec3[3] = {1.f, nan, 0.f};
    put(vec3, 12);
    const F64 vec3d[3] = {1.0, 2.0, 3.0};
    put(vec3d, 24);
    const F32 vec4[4] = {1.f, 2.f, 3.f, 4.f};
    put(vec4, 16);
    const F32 quat[3] = {1.f, 0.f, 0.f};
    put(quat, 12);
    for (U8 i = 0; i < 16; ++i)
    {
        body.push_back(static_cast<U8>(0x20 + i));
    }
    // After the NUL of "hello" come four zero bytes as the length of Text4Field and one as the
    // count of Optional.
    body.insert(body.end(), {0x02, 0x7F, 0, 0, 1, 0x1F, 0x90, 'x', 'y', 'z', 0x06, 0x00, 'h', 'e', 'l', 'l', 'o',
                             0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    qdtest::LogCapture log;
    ASSERT_TRUE(receive(body));
    EXPECT_EQ(mRanOff, 0);

    const char* types = interned("Types");
    U8 u8 = 0;
    mSystem->getU8Fast(types, interned("U8Field"), u8);
    EXPECT_EQ(u8, 1);
    U16 u16 = 0;
    mSystem->getU16Fast(types, interned("U16Field"), u16);
    EXPECT_EQ(u16, 0x0203);
    U64 u64 = 0;
    mSystem->getU64Fast(types, interned("U64Field"), u64);
    EXPECT_EQ(u64, 0x08090A0B0C0D0E0Full);
    S8 s8 = 0;
    mSystem->getS8Fast(types, interned("S8Field"), s8);
    EXPECT_EQ(s8, -1);
    S32 s32 = 0;
    mSystem->getS32Fast(types, interned("S32Field"), s32);
    EXPECT_EQ(s32, -3);
    // The nonzero start value shows that a NaN is replaced by 0 and that the variable is not
    // simply left alone.
    F32 f32 = 5.f;
    mSystem->getF32Fast(types, interned("F32Field"), f32);
    EXPECT_EQ(f32, 0.f);
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "non-finite in getF32Fast Types F32Field"));
    F64 f64 = 0.0;
    mSystem->getF64Fast(types, interned("F64Field"), f64);
    EXPECT_EQ(f64, 2.0);
    QDVector3 v3(9.f, 9.f, 9.f);
    mSystem->getVector3Fast(types, interned("Vec3Field"), v3);
    EXPECT_EQ(v3, QDVector3(0.f, 0.f, 0.f));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "non-finite in getVector3Fast Types Vec3Field"));
    QDVector3d v3d;
    mSystem->getVector3d("Types", "Vec3dField", v3d);
    EXPECT_EQ(v3d.mdV[2], 3.0);
    QDVector4 v4;
    mSystem->getVector4Fast(types, interned("Vec4Field"), v4);
    EXPECT_EQ(v4.mV[3], 4.f);
    QDQuaternion q;
    mSystem->getQuatFast(types, interned("QuatField"), q);
    // Only x, y and z are in the packet. w follows from unit length: with x = 1 nothing is left
    // for it, so it is 0.
    EXPECT_EQ(q, QDQuaternion(1.f, 0.f, 0.f, 0.f));
    QDUUID id;
    mSystem->getUUIDFast(types, interned("UUIDField"), id);
    EXPECT_EQ(id.mData[15], 0x2F);
    BOOL flag = 0;
    mSystem->getBOOLFast(types, interned("BOOLField"), flag);
    // The byte is passed on as received and not reduced to 1, so code that compares a BOOL with
    // TRUE would miss this value.
    EXPECT_EQ(flag, 2);
    U32 ip = 0;
    mSystem->getIPAddrFast(types, interned("IPAddrField"), ip);
    EXPECT_EQ(ip, 0x0100007Fu);
    U16 port = 0;
    mSystem->getIPPortFast(types, interned("IPPortField"), port);
    EXPECT_EQ(port, 8080);
    // Three bytes are copied without a terminator; the fourth, zeroed here, ends the text.
    char fixed[4] = {};
    mSystem->getBinaryDataFast(types, interned("FixedField"), fixed, 3);
    EXPECT_STREQ(fixed, "xyz");

    // The size covers the terminator, so a buffer of 4 receives three characters and a NUL. The
    // field counts as 6 bytes because its own NUL was sent.
    char small[4] = {'?', '?', '?', '?'};
    mSystem->getStringFast(types, interned("Text2Field"), sizeof(small), small);
    EXPECT_STREQ(small, "hel");
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Msg TestTypes variable Text2Field is size 6 but truncated to "
                                                  "max size of 4"));
    char one[1] = {'?'};
    mSystem->getStringFast(types, interned("Text2Field"), 1, one);
    EXPECT_EQ(one[0], '\0');
    char untouched[2] = {'?', '?'};
    log.clear();
    // With a size of 0 there is no room even for a terminator, so nothing is written and a warning
    // is logged.
    mSystem->getStringFast(types, interned("Text2Field"), 0, untouched);
    EXPECT_EQ(untouched[0], '?');
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "buffer_size <= 0"));
    std::string text;
    mSystem->getString("Types", "Text2Field", text);
    EXPECT_EQ(text, "hello");

    // A Variable field whose length differs from what the handler asks for
    // is bad input: a warning, and the buffer is left alone.
    char exact[8] = "unset";
    log.clear();
    mSystem->getBinaryDataFast(types, interned("Text2Field"), exact, 8);
    EXPECT_STREQ(exact, "unset");
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "is size 6 but copying into buffer of size 8"));
    EXPECT_EQ(mSystem->getSize("Types", "Text2Field"), 6);
    // The two errors can be told apart: -2 means that the block is there but has no such field, -1
    // that the block itself was not found.
    EXPECT_EQ(mSystem->getSize("Types", "NoSuchField"), -2);
    EXPECT_EQ(mSystem->getSize("NoSuchBlock", "Value"), -1);
    EXPECT_TRUE(mSystem->has("Types"));
    // Optional is part of the template, but with no instance in the packet it does not count as
    // present.
    EXPECT_FALSE(mSystem->has("Optional"));
}

TEST_F(QDTemplateMessageReaderTest, QuaternionsAreRebuilt)
{
    // w is rebuilt from x, y and z so that the length is 1: three zeros give w = 1, and x = 1
    // gives w = 0. A NaN must give the identity rotation.
    const struct
    {
        F32 packed[3];
        QDQuaternion expected;
    } cases[] = {
        {{0.f, 0.f, 0.f}, QDQuaternion(0.f, 0.f, 0.f, 1.f)},
        {{1.f, 0.f, 0.f}, QDQuaternion(1.f, 0.f, 0.f, 0.f)},
        {{std::numeric_limits<F32>::quiet_NaN(), 0.f, 0.f}, QDQuaternion(0.f, 0.f, 0.f, 1.f)},
    };
    for (const auto& c : cases)
    {
        QDTemplateMessageBuilder& builder = mSystem->getTemplateBuilder();
        builder.newMessage(interned("TestTypes"));
        builder.nextBlock(interned("Types"));
        // buildMessage is fatal if a field is unset, so the loop walks the template and fills each
        // one with zeros, apart from the rotation under test.
        for (const QDMessageVariable* variable : mSystem->findTemplate(interned("TestTypes"))
                                                     ->getBlock(interned("Types"))
                                                     ->getVariables())
        {
            // A Variable field has no fixed size to fill, so it gets an empty text.
            if (variable->getType() == MVT_VARIABLE)
            {
                builder.addString(variable->getName(), "");
                continue;
            }
            Bytes zeros(variable->getSize(), 0);
            // Comparing pointers is enough because the template's names are interned too.
            if (variable->getName() == interned("QuatField"))
            {
                std::memcpy(zeros.data(), c.packed, 12);
            }
            builder.addBinaryData(variable->getName(), zeros.data(), variable->getSize());
        }
        U8 buffer[512] = {};
        const U32 length = builder.buildMessage(buffer, sizeof(buffer), 0);
        ASSERT_TRUE(reader().validateMessage(buffer, static_cast<S32>(length), mSender));
        ASSERT_TRUE(reader().readMessage(buffer, mSender));
        // The start value matches none of the expected results, so a getter that stored nothing
        // would fail the check.
        QDQuaternion q(5.f, 5.f, 5.f, 5.f);
        mSystem->getQuatFast(interned("Types"), interned("QuatField"), q);
        EXPECT_EQ(q, c.expected);
    }
}

TEST_F(QDTemplateMessageReaderTest, CopyToBuilders)
{
    ASSERT_TRUE(receive({0xFF, 0x03, 0x02, 0x04, 0x03, 0x02, 0x01, 0x03, 'a', 'b', 0x00, 0x05, 0x00, 0x00, 0x00,
                         0x00}));
    QDTemplateMessageBuilder& builder = mSystem->getTemplateBuilder();
    // copyToBuilder adds blocks and fields to the message in progress, so newMessage has to come
    // first.
    builder.newMessage(interned("TestObjects"));
    reader().copyToBuilder(builder);
    U8 buffer[64] = {};
    const U32 length = builder.buildMessage(buffer, sizeof(buffer), 0);
    // Equal from the message number on. The headers are left out since the received packet has
    // sequence 1 and nothing sets one in the new packet.
    EXPECT_EQ(Bytes(buffer + 6, buffer + length), Bytes(mPacket.begin() + 6, mPacket.end()));

    // From received data every Variable field becomes binary.
    QDSDMessageBuilder& sd = mSystem->getQDSDBuilder();
    sd.newMessage(interned("TestObjects"));
    reader().copyToBuilder(sd);
    const QDSD& message = sd.getMessage();
    ASSERT_EQ(message["ObjectData"].size(), 2u);
    EXPECT_TRUE(message["ObjectData"][0]["Name"].isBinary());
    // The NUL is kept as part of the binary data, unlike when the field is read into a
    // std::string.
    EXPECT_EQ(message["ObjectData"][0]["Name"].asBinary(), (Bytes{'a', 'b', 0}));
    EXPECT_EQ(qd_U32_from_sd(message["ObjectData"][1]["LocalID"]), 5u);
}

TEST_F(QDTemplateMessageReaderTest, DispatcherReadsTemplateDataFromHttpAsTrusted)
{
    QDTemplateMessageDispatcher dispatcher(reader());
    QDSD message;
    // The HTTP message carries a complete template packet, with header and number, as binary data.
    const Bytes packet = {0, 0, 0, 0, 1, 0, 0xFF, 0x03, 0x01, 0x07, 0, 0, 0, 0x02, 'z', 0};
    message["body"]["binary-template-data"] = QDSD::Binary(packet);
    // The ban on untrusted senders is set to prove the point: the handler runs only if the packet
    // is treated as trusted.
    mSystem->findTemplate(interned("TestObjects"))->mBannedFromUntrusted = true;
    dispatcher.dispatch("TestObjects", message, QDHTTPNode::ResponsePtr());
    EXPECT_EQ(mHandled.ids, (std::vector<U32>{7}));
    EXPECT_EQ(mHandled.names, (std::vector<std::string>{"z"}));

    mSystem->findTemplate(interned("TestObjects"))->mBannedFromTrusted = true;
    // Once trusted senders are banned too, the same message is dropped, so the count stays at 1.
    // The same goes for a message without the binary data.
    dispatcher.dispatch("TestObjects", message, QDHTTPNode::ResponsePtr());
    EXPECT_EQ(mHandled.calls, 1);
    dispatcher.dispatch("TestObjects", QDSD(), QDHTTPNode::ResponsePtr());
    EXPECT_EQ(mHandled.calls, 1);
}

using QDTemplateMessageReaderDeathTest = QDTemplateMessageReaderTest;

TEST_F(QDTemplateMessageReaderDeathTest, ReadsOutsideAHandlerOrOfTheWrongSizeAreFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statements run in the child, so clearing the reader here has no effect on the checks
    // that follow.
    EXPECT_DEATH(
        {
            qdtest::reportFatalOnStderr();
            reader().clearMessage();
            U32 value = 0;
            reader().getU32(interned("Values"), interned("First"), value);
        },
        "fatal: No message waiting for decode 2!");
    // First has a fixed size of 4 in the template, so asking for 2 bytes is a mistake in the
    // handler and fatal. With a Variable field the sender chooses the length, and a mismatch is
    // only a warning.
    EXPECT_DEATH(
        {
            qdtest::reportFatalOnStderr();
            receive({0x07, 1, 0, 0, 0, 2, 0, 0, 0});
            U16 value = 0;
            reader().getU16(interned("Values"), interned("First"), value);
        },
        "fatal: Msg TestZero variable First is size 4 but copying into buffer of size 2");
    // The short form of getSize is for Single blocks. It is refused here because of the block's
    // type, even though the packet has just one instance.
    EXPECT_DEATH(
        {
            qdtest::reportFatalOnStderr();
            receive({0xFF, 0x03, 0x01, 0x01, 0, 0, 0, 0x00});
            reader().getSize(interned("ObjectData"), interned("Name"));
        },
        "fatal: Block ObjectData isn't type MBT_SINGLE, use getSize with blocknum argument!");
}

} // namespace
