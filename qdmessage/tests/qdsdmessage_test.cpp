/*
 * Checks messages held as QDSD: a map from block name to an array of instances, each a map from
 * field name to value. The builder tests follow the order the builder needs, newMessage(), then
 * nextBlock(), then the add calls, which fill the instance opened last. The reader test takes
 * fields out again as C types and pins down what happens with wrong sizes and absent names.
 * Further tests convert a message from the binary template builder and show that a block name
 * already holding something other than an array is fatal.
 */
#include "qdsdmessagebuilder.h"
#include "qdsdmessagereader.h"

#include "messagetemplatetest.h"
#include "qdlogcapture.h"
#include "qdmathsd.h"
#include "qdquaternion.h"
#include "qdsdutil.h"
#include "qdtemplatemessagebuilder.h"
#include "qduri.h"
#include "qduuid.h"
#include "qdvector3.h"
#include "qdvector3d.h"
#include "qdvector4.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using qdtest::interned;
using Bytes = std::vector<U8>;

TEST(QDSDMessageBuilderTest, BuildsTheQDSDForm)
{
    QDSDMessageBuilder builder;
    EXPECT_TRUE(builder.isClear());
    builder.newMessage(interned("TestTypes"));
    EXPECT_EQ(builder.getMessageSize(), 0);
    EXPECT_STREQ(builder.getMessageName(), "TestTypes");
    builder.nextBlock(interned("Types"));
    builder.addU8(interned("U8Field"), 200);
    builder.addS16(interned("S16Field"), -5);
    builder.addU32(interned("U32Field"), 0x01020304);
    builder.addU64(interned("U64Field"), 0x0102030405060708ull);
    builder.addIPAddr(interned("IPAddrField"), 0x0100007F);
    builder.addIPPort(interned("IPPortField"), 13000);
    builder.addBOOL(interned("BOOLField"), 1);
    builder.addBOOL(interned("Other"), 2);
    builder.addF32(interned("F32Field"), 1.5f);
    builder.addVector3(interned("Vec3Field"), QDVector3(1.f, 2.f, 3.f));
    builder.addQuat(interned("QuatField"), QDQuaternion(0.f, 0.f, 0.f, 1.f));
    // A null C string is stored as an empty string, not left undefined; the isString() check below
    // depends on that.
    builder.addString(interned("Text"), static_cast<const char*>(nullptr));
    builder.addBinaryData(interned("FixedField"), "xyz", 3);
    // Naming the same block again appends a second instance to its array, and the adds that follow
    // go there. The first instance keeps its U8Field of 200 while this one gets 7.
    builder.nextBlock(interned("Types"));
    builder.addU8(interned("U8Field"), 7);
    // The size counts distinct block names, not instances: "Types" was opened twice and still
    // gives 1.
    EXPECT_EQ(builder.getMessageSize(), 1);

    const QDSD& msg = builder.getMessage();
    ASSERT_EQ(msg["Types"].size(), 2u);
    const QDSD& first = msg["Types"][0];
    EXPECT_EQ(first["U8Field"].asInteger(), 200);
    EXPECT_EQ(first["S16Field"].asInteger(), -5);
    // U32 and U64 are stored as binary, high byte first, so 0x01020304 becomes 1, 2, 3, 4. The
    // narrower U8 and S16 values are stored as plain integers.
    EXPECT_EQ(first["U32Field"].asBinary(), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(first["U64Field"].asBinary(), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    // The address keeps its in-memory byte order. On a little-endian host 0x0100007F lies as 7F 00
    // 00 01, whereas addU32() would have stored 01 00 00 7F.
    EXPECT_EQ(first["IPAddrField"].asBinary(), (Bytes{0x7F, 0, 0, 1}));
    EXPECT_EQ(first["IPPortField"].asInteger(), 13000);
    EXPECT_TRUE(first["BOOLField"].asBoolean());
    EXPECT_TRUE(first["Other"].isBoolean());
    // The value added was 2. Being nonzero is not enough to be stored as true, although the result
    // is still a boolean.
    EXPECT_FALSE(first["Other"].asBoolean());
    EXPECT_EQ(first["F32Field"].asReal(), 1.5);
    EXPECT_EQ(first["Vec3Field"].size(), 3u);
    EXPECT_EQ(first["QuatField"][3].asReal(), 1.0);
    EXPECT_TRUE(first["Text"].isString());
    EXPECT_EQ(first["Text"].asString(), "");
    EXPECT_EQ(first["FixedField"].asBinary(), (Bytes{'x', 'y', 'z'}));
    EXPECT_EQ(msg["Types"][1]["U8Field"].asInteger(), 7);

    // The calls that deal with packed bytes have nothing to do in this form: nothing is written, a
    // block is never reported full here, and no block is removed although two instances exist.
    U8 buffer[16];
    EXPECT_EQ(builder.buildMessage(buffer, sizeof(buffer), 0), 0u);
    EXPECT_FALSE(builder.isMessageFull(interned("Types")));
    EXPECT_FALSE(builder.removeLastBlock());

    QDSD copied;
    copied["Block"] = QDSD::emptyArray();
    // copyFromQDSD() supplies only the blocks. The name comes from newMessage(), and the one
    // copied block, though its array is empty, counts towards the size.
    builder.newMessage(interned("Other"));
    builder.copyFromQDSD(copied);
    EXPECT_EQ(builder.getMessageSize(), 1);
    EXPECT_STREQ(builder.getMessageName(), "Other");

    builder.clearMessage();
    EXPECT_TRUE(builder.isClear());
    // After clearing, the name is an empty string and not null, so it can still be compared as a C
    // string.
    EXPECT_STREQ(builder.getMessageName(), "");
}

TEST(QDSDMessageReaderTest, ReadsFieldsAndToleratesMissingOnes)
{
    QDSD msg;
    QDSD instance;
    instance["U32"] = qd_sd_from_U32(0x01020304);
    instance["Short"] = QDSD::Binary{1, 2, 3};
    instance["Long"] = QDSD::Binary{1, 2, 3, 4, 5};
    instance["Int"] = 70000;
    instance["Bool"] = true;
    instance["Real"] = 2.5;
    instance["Text"] = "hello";
    instance["Vec"] = qd_sd_from_vector3(QDVector3(1.f, 2.f, 3.f));
    instance["Uri"] = QDURI("http://example.invalid/");
    instance["Map"] = QDSD::emptyMap();
    instance["Bin"] = QDSD::Binary{9, 8, 7, 6, 5, 4};
    msg["Block"].append(instance);
    msg["NotAnArray"] = std::string(100000, 'x');

    QDSDMessageReader reader;
    reader.setMessage(interned("Test"), msg);
    EXPECT_STREQ(reader.getMessageName(), "Test");
    const char* block = interned("Block");

    U32 u32 = 0;
    reader.getU32(block, interned("U32"), u32);
    EXPECT_EQ(u32, 0x01020304u);
    // u32 still holds 0x01020304 from the read above, so the 0 shows that three bytes are too few
    // and that the output is overwritten. With five bytes the first four are used and the last is
    // ignored.
    reader.getU32(block, interned("Short"), u32);
    EXPECT_EQ(u32, 0u);
    reader.getU32(block, interned("Long"), u32);
    EXPECT_EQ(u32, 0x01020304u);
    U16 u16 = 0;
    reader.getU16(block, interned("Int"), u16);
    // The value is cut to 16 bits without a range check: 70000 - 65536 = 4464.
    EXPECT_EQ(u16, static_cast<U16>(70000));
    BOOL flag = 0;
    reader.getBOOL(block, interned("Bool"), flag);
    EXPECT_EQ(flag, 1);
    F32 real = 0.f;
    reader.getF32(block, interned("Real"), real);
    EXPECT_EQ(real, 2.5f);
    QDVector3 vec;
    reader.getVector3(block, interned("Vec"), vec);
    EXPECT_EQ(vec, QDVector3(1.f, 2.f, 3.f));

    // The size given to getString() includes the terminator. A size of 1 leaves room only for the
    // zero, and a size of 3 turns "hello" into "he".
    char one[1] = {'?'};
    reader.getString(block, interned("Text"), 1, one);
    EXPECT_EQ(one[0], '\0');
    char three[3];
    reader.getString(block, interned("Text"), 3, three);
    EXPECT_STREQ(three, "he");
    std::string text;
    reader.getString(block, interned("Text"), text);
    EXPECT_EQ(text, "hello");

    U8 bytes[6] = {};
    // Asking for exactly 4 bytes of a 6-byte field copies nothing. With a size of 0 and a limit of
    // 4, as in the next call, the first four bytes are copied and the last two stay zero.
    reader.getBinaryData(block, interned("Bin"), bytes, 4);
    EXPECT_EQ(bytes[0], 0);
    reader.getBinaryData(block, interned("Bin"), bytes, 0, 0, 4);
    EXPECT_EQ(Bytes(bytes, bytes + 6), (Bytes{9, 8, 7, 6, 0, 0}));

    EXPECT_EQ(reader.getSize(block, interned("Uri")), 120);
    EXPECT_EQ(reader.getSize(block, interned("Map")), 0);
    // Counts the characters without a terminator, so a caller's buffer for "hello" needs 6 bytes.
    EXPECT_EQ(reader.getSize(block, interned("Text")), 5);
    EXPECT_EQ(reader.getSize(block, 0, interned("Bin")), 6);

    qdtest::LogCapture log;
    // Starts nonzero so that the reset to 0 is visible. "Block" has one instance, so instance 3
    // does not exist and the field is reported as not found; an unknown block name gets a
    // different warning.
    S32 missing = 5;
    reader.getS32(block, interned("Int"), missing, 3);
    EXPECT_EQ(missing, 0);
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "var Int not found"));
    reader.getS32(interned("Nowhere"), interned("Int"), missing);
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "block Nowhere not found"));

    // Reading leaves the message alone; counting blocks inserts what it asks.
    const QDSD before = reader.getMessage();
    EXPECT_EQ(getQDSD(reader.getMessage(), interned("Nowhere"), interned("Int")).type(), QDSD::TypeUndefined);
    EXPECT_FALSE(reader.getMessage().has("Nowhere"));
    EXPECT_EQ(reader.getNumberOfBlocks(block), 1);
    EXPECT_EQ(reader.getNumberOfBlocks(interned("Absent")), 0);
    // The entry exists but holds a string, and a value that is not an array counts as no blocks.
    EXPECT_EQ(reader.getNumberOfBlocks(interned("NotAnArray")), 0);
    EXPECT_TRUE(reader.getMessage().has("Absent"));
}

TEST(QDSDMessageBuilderTest, ConvertsTemplateFormMessages)
{
    qdtest::MessageSystemScope system(qdtest::testTemplates());
    QDTemplateMessageBuilder& binary = system->getTemplateBuilder();
    binary.newMessage(interned("TestObjects"));
    binary.nextBlock(interned("ObjectData"));
    binary.addU32(interned("LocalID"), 9);
    binary.addString(interned("Name"), "abc");
    binary.nextBlock(interned("ObjectData"));
    binary.addU32(interned("LocalID"), 10);
    // An empty std::string leaves no terminating zero in the field, which is why this Name comes
    // out below as binary, while "abc" in the first instance comes out as a string.
    binary.addString(interned("Name"), std::string());

    QDSDMessageBuilder builder;
    builder.newMessage(interned("TestObjects"));
    builder.copyFromMessageData(*binary.getMessageData());
    const QDSD& msg = builder.getMessage();
    ASSERT_EQ(msg["ObjectData"].size(), 2u);
    EXPECT_TRUE(msg["ObjectData"][0]["Name"].isString());
    EXPECT_EQ(msg["ObjectData"][0]["Name"].asString(), "abc");
    EXPECT_TRUE(msg["ObjectData"][1]["Name"].isBinary());
    EXPECT_EQ(qd_U32_from_sd(msg["ObjectData"][1]["LocalID"]), 10u);

    binary.newMessage(interned("TestTypes"));
    binary.nextBlock(interned("Types"));
    // Chosen to exceed 32 bits: 4294967296 + 5. The conversion keeps the low 32 bits, so the field
    // reads back as 5.
    const U64 big = (1ull << 32) + 5;
    binary.addBinaryData(interned("S64Field"), &big, 8);
    // Written as a raw byte, since 2 tests the same rule as in the builder: only the form is
    // boolean, and the value is false.
    const U8 two = 2;
    binary.addBinaryData(interned("BOOLField"), &two, 1);
    binary.addIPPort(interned("IPPortField"), 13000);
    binary.addString(interned("Text2Field"), "abc");
    binary.addQuat(interned("QuatField"), QDQuaternion(0.f, 0.f, 0.f, 1.f));
    builder.newMessage(interned("TestTypes"));
    builder.copyFromMessageData(*binary.getMessageData());
    const QDSD& types = builder.getMessage()["Types"][0];
    EXPECT_EQ(types["S64Field"].asInteger(), 5);
    EXPECT_TRUE(types["BOOLField"].isBoolean());
    EXPECT_FALSE(types["BOOLField"].asBoolean());
    EXPECT_EQ(types["IPPortField"].asInteger(), 13000);
    // The same "abc" that became a string in Name stays binary here, with its terminating zero, so
    // the conversion depends on the field and not just on its bytes.
    EXPECT_EQ(types["Text2Field"].asBinary(), (Bytes{'a', 'b', 'c', 0}));
    EXPECT_EQ(types["QuatField"][3].asReal(), 1.0);
}

TEST(QDSDMessageBuilderDeathTest, ABlockOverANonArrayIsFatal)
{
    // The threadsafe style runs the test program anew for the child process instead of continuing
    // from a bare fork, which matters once threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // EXPECT_DEATH matches the child's stderr, so the fatal text has to be sent there before the
    // builder is used. copyFromQDSD() accepts the integer under "Block"; the later nextBlock() is
    // what ends the process.
    EXPECT_DEATH(
        {
            qdtest::reportFatalOnStderr();
            QDSDMessageBuilder builder;
            QDSD msg;
            msg["Block"] = 1;
            builder.copyFromQDSD(msg);
            builder.nextBlock(interned("Block"));
        },
        "fatal: existing block not array");
}

} // namespace
