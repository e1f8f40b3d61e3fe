/*
 * Runs the message system without a network. One message with many field types is built through
 * the system's accessors, carried over in the binary or the QDSD form, and read back through the
 * same system's getters. Further tests cover what hangs on a template: handlers, exception
 * callbacks, bans and trust. The rest loads template files and checks which mistakes stop the
 * process and which are only logged.
 */
#include "qdmessagesystem.h"

#include "messagetemplatetest.h"
#include "qdlogcapture.h"
#include "qdmessageconfig.h"
#include "qdquaternion.h"
#include "qdsdmessagebuilder.h"
#include "qdsdmessagereader.h"
#include "qdtemphome.h"
#include "qdtemplatemessagebuilder.h"
#include "qdtemplatemessagereader.h"
#include "qduuid.h"
#include "qdvector3.h"
#include "qdvector3d.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using qdtest::interned;

// Handlers are plain functions and can't capture anything, so they report through these variables.
// They outlive a test, and whoever counts with them has to set them to 0 first.
int sFirstCalls = 0;
int sSecondCalls = 0;
// Keeps the pointer itself, so that a test can compare it with the one it registered.
void** sSeenUserData = nullptr;

void firstHandler(QDMessageSystem*, void**)
{
    ++sFirstCalls;
}

void secondHandler(QDMessageSystem*, void** data)
{
    ++sSecondCalls;
    sSeenUserData = data;
}

// An exception callback gets its user data as a plain void*, here a counter, whereas message
// handlers get a void**.
void exceptionHandler(QDMessageSystem*, void* data, EMessageException)
{
    ++*static_cast<int*>(data);
}

// buildTypes writes through whichever builder newMessage has picked, and checkTypes reads through
// the current reader. The two round trip tests can therefore share both and differ only in the
// encoding in between.
class QDMessageSystemTest : public ::testing::Test
{
protected:
    // Builds TestTypes through the accessors, plain and fast forms mixed.
    void buildTypes()
    {
        // newMessage picks the builder and has to come first. A block must be opened with
        // nextBlock before its fields are added.
        mSystem->newMessage("TestTypes");
        mSystem->nextBlock("Types");
        mSystem->addU8("U8Field", 200);
        mSystem->addU16Fast(interned("U16Field"), 0xBEEF);
        mSystem->addU32("U32Field", 0xDEADBEEF);
        mSystem->addU64("U64Field", 0x0123456789ABCDEFull);
        mSystem->addS8("S8Field", -8);
        mSystem->addS16Fast(interned("S16Field"), -16);
        mSystem->addS32("S32Field", -32);
        // The value goes in as 8 raw bytes. The last one is written \x08 because 8 is not an octal
        // digit and \8 would not be the byte 8.
        mSystem->addBinaryData("S64Field", "\1\2\3\4\5\6\7\x08", 8);
        mSystem->addF32("F32Field", 0.5f);
        mSystem->addF64Fast(interned("F64Field"), 0.25);
        mSystem->addVector3("Vec3Field", QDVector3(1.f, 2.f, 3.f));
        mSystem->addVector3d("Vec3dField", QDVector3d(4.0, 5.0, 6.0));
        // Four-part vectors, IP addresses and ports go straight to the builder, which is given
        // interned names as the Fast forms are.
        mSystem->getCurrentBuilder()->addVector4(interned("Vec4Field"), QDVector4(1.f, 2.f, 3.f, 4.f));
        mSystem->addQuatFast(interned("QuatField"), QDQuaternion(0.f, 0.f, 1.f, 0.f));
        mSystem->addUUID("UUIDField", mId);
        mSystem->addBOOL("BOOLField", 1);
        mSystem->getCurrentBuilder()->addIPAddr(interned("IPAddrField"), 0x0100007F);
        mSystem->getCurrentBuilder()->addIPPort(interned("IPPortField"), 13000);
        mSystem->addBinaryData("FixedField", "abc", 3);
        mSystem->addString("Text2Field", std::string("two"));
        mSystem->addStringFast(interned("Text4Field"), "four");
        // Each call for Optional opens another repeat of the block: block 0 gets the value 1 and
        // block 1 gets 2.
        mSystem->nextBlockFast(interned("Optional"));
        mSystem->addU8Fast(interned("Value"), 1);
        mSystem->nextBlock("Optional");
        mSystem->addU8("Value", 2);
    }

    // Needs the current reader to hold a complete TestTypes message. The numbers start at a value
    // other than the expected one, so a getter that writes nothing makes the check fail.
    void checkTypes()
    {
        U8 u8 = 0;
        mSystem->getU8("Types", "U8Field", u8);
        EXPECT_EQ(u8, 200);
        U16 u16 = 0;
        mSystem->getU16Fast(interned("Types"), interned("U16Field"), u16);
        EXPECT_EQ(u16, 0xBEEF);
        U32 u32 = 0;
        mSystem->getU32("Types", "U32Field", u32);
        EXPECT_EQ(u32, 0xDEADBEEF);
        U64 u64 = 0;
        mSystem->getU64("Types", "U64Field", u64);
        EXPECT_EQ(u64, 0x0123456789ABCDEFull);
        S8 s8 = 0;
        mSystem->getS8("Types", "S8Field", s8);
        EXPECT_EQ(s8, -8);
        S16 s16 = 0;
        mSystem->getS16Fast(interned("Types"), interned("S16Field"), s16);
        EXPECT_EQ(s16, -16);
        S32 s32 = 0;
        mSystem->getS32("Types", "S32Field", s32);
        EXPECT_EQ(s32, -32);
        F32 f32 = 0.f;
        mSystem->getF32("Types", "F32Field", f32);
        EXPECT_EQ(f32, 0.5f);
        F64 f64 = 0.0;
        mSystem->getF64Fast(interned("Types"), interned("F64Field"), f64);
        EXPECT_EQ(f64, 0.25);
        QDVector3 v3;
        mSystem->getVector3("Types", "Vec3Field", v3);
        EXPECT_EQ(v3, QDVector3(1.f, 2.f, 3.f));
        QDVector3d v3d;
        mSystem->getVector3d("Types", "Vec3dField", v3d);
        EXPECT_EQ(v3d.mdV[1], 5.0);
        QDVector4 v4;
        mSystem->getVector4Fast(interned("Types"), interned("Vec4Field"), v4);
        EXPECT_EQ(v4.mV[3], 4.f);
        QDQuaternion q;
        mSystem->getQuat("Types", "QuatField", q);
        EXPECT_EQ(q, QDQuaternion(0.f, 0.f, 1.f, 0.f));
        QDUUID id;
        mSystem->getUUID("Types", "UUIDField", id);
        EXPECT_EQ(id, mId);
        BOOL flag = 0;
        mSystem->getBOOL("Types", "BOOLField", flag);
        EXPECT_EQ(flag, 1);
        U32 ip = 0;
        mSystem->getIPAddrFast(interned("Types"), interned("IPAddrField"), ip);
        EXPECT_EQ(ip, 0x0100007Fu);
        U16 port = 0;
        mSystem->getIPPortFast(interned("Types"), interned("IPPortField"), port);
        EXPECT_EQ(port, 13000);
        std::string text;
        mSystem->getString("Types", "Text2Field", text);
        EXPECT_EQ(text, "two");
        char buffer[8];
        // This form is told the size of the array, 8, which leaves room for the four letters and
        // the terminator.
        mSystem->getString("Types", "Text4Field", sizeof(buffer), buffer);
        EXPECT_STREQ(buffer, "four");
        EXPECT_EQ(mSystem->getNumberOfBlocks("Optional"), 2);
        U8 second = 0;
        // Blocks are counted from 0, so 1 asks for the second Optional block, the one built with
        // the value 2.
        mSystem->getU8("Optional", "Value", second, 1);
        EXPECT_EQ(second, 2);
        EXPECT_TRUE(mSystem->has("Optional"));
    }

    qdtest::MessageSystemScope mSystem{qdtest::testTemplates()};
    QDUUID mId{"01234567-89ab-cdef-0123-456789abcdef"};
};

// Takes the message through the steps of a packet, from building and compressing to expanding,
// validating and reading, with no socket involved.
TEST_F(QDMessageSystemTest, AccessorsRoundTripThroughTheBinaryForm)
{
    buildTypes();
    // In the binary form the total grows with the content. The QDSD form in the next test reports
    // just 1 for the same message.
    EXPECT_GT(mSystem->getCurrentSendTotal(), 100);
    U8 buffer[8192];
    U32 length = mSystem->getCurrentBuilder()->buildMessage(buffer, sizeof(buffer), 0);
    U8* sent = buffer;
    // From here on the packet is read through sent and length and not through buffer, so the test
    // holds wherever the compressed bytes lie.
    mSystem->getCurrentBuilder()->compressMessage(sent, length);
    // Makes sure that the message really was compressed, since only then does the expansion below
    // have something to undo.
    ASSERT_NE(sent[0] & 0x80, 0);
    U8 expanded[8192];
    const S32 size = qdZeroCodeExpand(sent, static_cast<S32>(length), expanded, sizeof(expanded));
    ASSERT_GT(size, 0);

    QDTemplateMessageReader& reader = mSystem->getTemplateReader();
    // getMessageName and checkTypes ask the system, which turns to its current reader, so the
    // reader has to be set before them.
    mSystem->setCurrentReader(&reader);
    const QDHost sender(0x0100007F, 1);
    // Validation comes before reading. Both are asserted, because without a message that was read
    // the field checks below would mean nothing.
    ASSERT_TRUE(reader.validateMessage(expanded, size, sender));
    ASSERT_TRUE(reader.readMessage(expanded, sender));
    EXPECT_STREQ(mSystem->getMessageName(), "TestTypes");
    checkTypes();
}

TEST_F(QDMessageSystemTest, AccessorsRoundTripThroughTheQDSDForm)
{
    qdtest::TempHome home;
    // This configuration selects the qdsd form for the viewer. Without it, newMessage would pick
    // the binary builder, as in the test above.
    home.writeFile("message.xml", "<qdsd><map><key>serverDefaults</key><map><key>viewer</key>"
                                  "<string>qdsd</string></map></map></qdsd>");
    QDMessageConfig::initClass("viewer", home.root());
    buildTypes();
    // The builder was chosen in newMessage, so the configuration can go once the message is built.
    // The next line checks that the choice still stands.
    QDMessageConfig::cleanupClass();
    ASSERT_EQ(mSystem->getCurrentBuilder(), &mSystem->getQDSDBuilder());
    EXPECT_EQ(mSystem->getCurrentSendTotal(), 1);

    QDSDMessageReader& reader = mSystem->getQDSDReader();
    // No bytes lie in between here: the reader is handed the builder's data directly, and the
    // message name has to be given along with it.
    reader.setMessage(interned("TestTypes"), mSystem->getQDSDBuilder().getMessage());
    mSystem->setCurrentReader(&reader);
    EXPECT_STREQ(mSystem->getMessageName(), "TestTypes");
    checkTypes();
}

TEST_F(QDMessageSystemTest, HandlersAndExceptionCallbacks)
{
    sFirstCalls = 0;
    sSecondCalls = 0;
    void* marker = nullptr;
    mSystem->setHandlerFuncFast(interned("TestEmpty"), firstHandler);
    // A second registration replaces the first, so only secondHandler runs. It has to receive the
    // very pointer that is registered here.
    mSystem->setHandlerFunc("TestEmpty", secondHandler, &marker);
    EXPECT_TRUE(mSystem->callHandler(interned("TestEmpty"), false));
    EXPECT_EQ(sFirstCalls, 0);
    EXPECT_EQ(sSecondCalls, 1);
    EXPECT_EQ(sSeenUserData, &marker);
    // The message is known but has no handler, which gives false without being an error.
    EXPECT_FALSE(mSystem->callHandler(interned("TestZero"), false));
    qdtest::LogCapture log;
    // The ban concerns untrusted senders only. With false as the second argument the call is
    // refused with a warning; with true it still reaches the handler.
    mSystem->findTemplate(interned("TestEmpty"))->mBannedFromUntrusted = true;
    EXPECT_FALSE(mSystem->callHandler("TestEmpty", false));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "QDMessageSystem::callHandler: banned message TestEmpty from "
                                                  "untrusted source"));
    EXPECT_TRUE(mSystem->callHandler("TestEmpty", true));
    EXPECT_FALSE(mSystem->callHandler("NeverInternedMessageName", false));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "QDMessageSystem::callHandler: unknown message "
                                                  "NeverInternedMessageName"));
    // Asking for an unknown name must not intern it, or such names would use up the fixed number
    // of slots in the string table.
    EXPECT_EQ(QDMessageStringTable::getInstance()->findString("NeverInternedMessageName"), nullptr);

    int raised = 0;
    // The result tells whether a callback is set for this exception. Registering null takes it
    // away again, so raised stays at 1.
    EXPECT_FALSE(mSystem->callExceptionFunc(MEX_PACKET_TOO_SHORT));
    mSystem->setExceptionFunc(MEX_PACKET_TOO_SHORT, exceptionHandler, &raised);
    EXPECT_TRUE(mSystem->callExceptionFunc(MEX_PACKET_TOO_SHORT));
    EXPECT_EQ(raised, 1);
    mSystem->setExceptionFunc(MEX_PACKET_TOO_SHORT, nullptr, nullptr);
    EXPECT_FALSE(mSystem->callExceptionFunc(MEX_PACKET_TOO_SHORT));
    EXPECT_EQ(raised, 1);
}

TEST_F(QDMessageSystemTest, BansFromTheLoginReply)
{
    qdtest::LogCapture log;
    // The name arrives as plain text and has to lead to the template filed under the interned
    // name. An unknown name gives a warning and stays out of the string table, as with
    // callHandler.
    mSystem->banUdpMessage("TestZero");
    EXPECT_EQ(mSystem->findTemplate(interned("TestZero"))->getDeprecation(), DEPRECATION_UDP_BLACKLISTED);
    mSystem->banUdpMessage("NotAMessageOfAnyKind");
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Attempted to ban an unknown message: NotAMessageOfAnyKind."));
    EXPECT_EQ(QDMessageStringTable::getInstance()->findString("NotAMessageOfAnyKind"), nullptr);
    EXPECT_TRUE(mSystem->isTrustedMessage("TestObjects"));
    EXPECT_FALSE(mSystem->isTrustedMessage("TestZero"));
}

TEST(QDMessageSystemFileTest, TemplateFiles)
{
    qdtest::TempHome home;
    home.writeFile("message_template.msg", qdtest::testTemplates());
    QDMessageSystem system(0);
    system.loadTemplateFile(home.path("message_template.msg"), true);
    EXPECT_FALSE(system.getSystemError());
    EXPECT_EQ(system.getTemplateVersion(), 2.0f);
    EXPECT_EQ(system.getTemplatesByName().size(), 7u);
    // Templates are filed under their full 32-bit number, here 0xFFFF in the upper half and
    // 0x0195, which is 405, in the lower.
    ASSERT_TRUE(system.getTemplatesByNumber().contains(0xFFFF0195));
    EXPECT_STREQ(system.getTemplatesByNumber().at(0xFFFF0195)->getName(), "TestPairs");

    qdtest::LogCapture log;
    QDMessageSystem missing(0);
    // With false, a file that can't be opened sets the error flag and logs a warning. The last
    // death test below shows the same failure with true.
    missing.loadTemplateFile(home.path("absent.msg"), false);
    EXPECT_TRUE(missing.getSystemError());
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Failed to open template: "));
}

// Each case runs in a child process with a system of its own, so the fixture isn't needed.
// reportFatalOnStderr comes first in each, because EXPECT_DEATH looks for its text on stderr.
TEST(QDMessageSystemDeathTest, ProgrammingErrorsAreFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            qdtest::reportFatalOnStderr();
            qdtest::MessageSystemScope system(qdtest::testTemplates());
            system->setHandlerFunc("NoSuchMessageHere", firstHandler);
        },
        "fatal: NoSuchMessageHere is not a known message name!");
    // The added line gives TestZero a second template, so the failure comes while the scope object
    // is still being built. The pattern follows the logged text exactly, both spaces included.
    EXPECT_DEATH(
        {
            qdtest::reportFatalOnStderr();
            qdtest::MessageSystemScope system(std::string(qdtest::testTemplates()) +
                                              "{ TestZero High 9 NotTrusted Unencoded }\n");
        },
        "fatal: TestZero already  used as a template name!");
    // Without a template there is no layout to build from, so an unregistered name is fatal here,
    // while callHandler only warns about one.
    EXPECT_DEATH(
        {
            qdtest::reportFatalOnStderr();
            qdtest::MessageSystemScope system(qdtest::testTemplates());
            system->newMessage("AlsoNotAMessage");
        },
        "fatal: newMessage - Message AlsoNotAMessage not registered");
    EXPECT_DEATH(
        {
            qdtest::reportFatalOnStderr();
            QDMessageSystem system(0);
            system.loadTemplateFile("/nonexistent/message_template.msg", true);
        },
        "fatal: Failed to open template: /nonexistent/message_template.msg");
}

} // namespace
