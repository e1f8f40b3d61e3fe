// Starting and ending the message system: the ready callbacks of the global,
// the template version check, failed start-ups, the prehashed-name files and
// the once-per-frame check.

#include "udptestclient.h"

#include "qdlogcapture.h"
#include "qdmessageprehash.h"
#include "qdtemphome.h"
#include "qdtemplatemessagebuilder.h"
#include "qdtransfermanager.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace
{

// Gives the whole installed template as text, so that a test can change a line and write its own
// copy.
std::string installedText()
{
    std::ifstream file(qdtest::installed_template_file());
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Each test runs with the global message system empty, as before a first start, and the system
// that was there before is put back afterwards. A test may already have ended its own system; the
// destructor ends it again, so ending has to work when none is left.
class QDMessageStartupTest : public qdtest::TempHomeFileTest
{
protected:
    QDMessageStartupTest()
    {
        // The APR pool belongs to the whole process, so it is set up once and later tests find it
        // already there.
        if (!gAPRPoolp)
        {
            qd_init_apr();
        }
        mPrevious = gMessageSystem;
        gMessageSystem = nullptr;
    }
    ~QDMessageStartupTest() override
    {
        // The test's own system has to end before the pointer is put back. The other way round,
        // this call would end the saved system.
        end_messaging_system(false);
        gMessageSystem = mPrevious;
    }

    // Everything but the template path and the fatal flag is fixed. With fatal false, a template
    // file that can't be opened makes start return false instead of stopping the process.
    bool start(const std::string& path, bool fatal = true)
    {
        return start_messaging_system(path, 0, 1, 2, 3, false, "", nullptr, fatal, 5.f, 100.f);
    }

    qdtest::TestClock mClock;
    QDMessageSystem* mPrevious = nullptr;
};

TEST_F(QDMessageStartupTest, ReadyCallbacksRunOnceWhenTheSystemArrives)
{
    int early = 0;
    int late = 0;
    // No system exists yet, so this callback has to wait for start. The one registered further
    // down finds a system and runs at once. Both count only the calls that are given a system.
    gMessageSystem.callWhenReady([&](QDMessageSystem* system) { early += system != nullptr; });
    EXPECT_EQ(early, 0);
    ASSERT_TRUE(start(qdtest::installed_template_file()));
    EXPECT_EQ(early, 1);
    gMessageSystem.callWhenReady([&](QDMessageSystem* system) { late += system != nullptr; });
    EXPECT_EQ(late, 1);
    end_messaging_system(false);
    EXPECT_EQ(gMessageSystem.get(), nullptr);
    EXPECT_EQ(early, 1);
    EXPECT_EQ(late, 1);
}

TEST_F(QDMessageStartupTest, StartAndEndRunTheTransferManager)
{
    ASSERT_TRUE(start(qdtest::installed_template_file()));
    EXPECT_TRUE(gTransferManager.isValid());
    for (const char* name : {_PREHASH_TransferRequest, _PREHASH_TransferInfo, _PREHASH_TransferPacket,
                             _PREHASH_TransferAbort})
    {
        EXPECT_EQ(gMessageSystem->findTemplate(name)->mHandler != nullptr, true) << name;
    }
    // Asks for a channel first, so that the count of 0 below is checked on a manager that has been
    // used.
    gTransferManager.getTargetChannel(QDHost(0x0100007f, 9), TRANSFER_CHANNEL_ASSET);
    end_messaging_system(false);
    EXPECT_FALSE(gTransferManager.isValid());
    EXPECT_EQ(gTransferManager.getConnectionCount(), 0u);
}

TEST_F(QDMessageStartupTest, VersionMismatchIsOnlyLogged)
{
    std::string text = installedText();
    // The old and the new text are both 11 characters long. If the file no longer held the old
    // one, find would give npos and replace would throw.
    text.replace(text.find("version 2.0"), 11, "version 2.5");
    writeFile("message_template.msg", text);
    qdtest::LogCapture log;
    ASSERT_TRUE(start(path("message_template.msg")));
    EXPECT_TRUE(log.contains("Message template version does not match prehash version number"));
    // A handler on a template shows that start went on past the mismatch and made its
    // registrations.
    EXPECT_NE(gMessageSystem->findTemplate(_PREHASH_StartPingCheck)->mHandler, nullptr);
}

TEST_F(QDMessageStartupTest, UnreadableTemplateFileFailsWithoutHandlers)
{
    qdtest::LogCapture log;
    EXPECT_FALSE(start(path("missing.msg"), false));
    // The failed start still leaves a system in the global, with its error flag set and no
    // templates. The fixture ends it.
    ASSERT_NE(gMessageSystem.get(), nullptr);
    EXPECT_TRUE(gMessageSystem->getSystemError());
    EXPECT_TRUE(gMessageSystem->getTemplatesByName().empty());
}

// The flag makes start write the two files relative to the working directory and exit with code 0.
// The child works in a/b and the files appear two levels higher, in orvane/qdmessage, which is
// created beforehand.
TEST_F(QDMessageStartupTest, PrehashFlagWritesTheFilesAndEnds)
{
    const std::string work = path("a/b");
    std::filesystem::create_directories(work);
    std::filesystem::create_directories(path("orvane/qdmessage"));
    EXPECT_EXIT(
        {
            if (::chdir(work.c_str()) != 0)
            {
                // This runs in a child process, so neither the directory change nor the exit
                // touches the other tests. Code 2 means that chdir failed and 1 that start
                // returned; only 0 passes.
                std::exit(2);
            }
            start_messaging_system(qdtest::installed_template_file(), 0, 1, 2, 3, true, "", nullptr, true, 5.f,
                                   100.f);
            std::exit(1);
        },
        ::testing::ExitedWithCode(0), "");
    const std::string header = readFile("orvane/qdmessage/message_prehash.h");
    const std::string source = readFile("orvane/qdmessage/message_prehash.cpp");
    EXPECT_NE(header.find("extern char const* const _PREHASH_UseCircuitCode;\n"), std::string::npos);
    EXPECT_NE(header.find("Generated from message template version number 2.000"), std::string::npos);
    EXPECT_NE(source.find("F32 const gPrehashVersionNumber = 2.000f;"), std::string::npos);
    EXPECT_NE(source.find("char const* const _PREHASH_PacketAck = "
                          "QDMessageStringTable::getInstance()->getString(\"PacketAck\");\n"),
              std::string::npos);
}

TEST(QDMessageCheckAll, ReportsWhetherAMessageWasHandled)
{
    qdtest::UdpTestClient client;
    qdtest::TestSimulator sim(qdtest::installed_template_file());
    client->enableCircuit(sim.host(), FALSE);
    {
        LockMessageChecker lmc(&client.system());
        // Nothing has been received, so the check returns false. The block ends this checker's
        // life before the client goes on to send.
        EXPECT_FALSE(client->checkAllMessages(lmc, 1, nullptr));
    }
    // The simulator learns the client's address from a first datagram.
    client->newMessageFast(_PREHASH_PacketAck);
    client->nextBlockFast(_PREHASH_Packets);
    client->addU32Fast(_PREHASH_ID, 0);
    client->sendMessage(sim.host());
    sim.pump();
    QDTemplateMessageBuilder& ping = sim.start("StartPingCheck");
    ping.nextBlock(_PREHASH_PingID);
    ping.addU8(_PREHASH_PingID, 1);
    ping.addU32(_PREHASH_OldestUnacked, 0);
    sim.send(false);
    LockMessageChecker lmc(&client.system());
    // The ping is handled in this call, which therefore returns true. The next call finds nothing
    // left and returns false.
    EXPECT_TRUE(client->checkAllMessages(lmc, 2, nullptr));
    EXPECT_FALSE(client->checkAllMessages(lmc, 3, nullptr));
}

} // namespace
