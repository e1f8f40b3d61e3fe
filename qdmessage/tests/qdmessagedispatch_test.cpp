// Messages that arrive as QDSD: the dispatch through the node tree, the
// handler bridge, the trusted message service; and the message log.

#include "qdapr.h"
#include "qdlogcapture.h"
#include "qdmessageconfig.h"
#include "qdmessagehandlerbridge.h"
#include "qdmessagestringtable.h"
#include "qdmessagesystem.h"
#include "qdrunframe.h"
#include "qdtemphome.h"
#include "qdtestsimulator.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace
{

// What the test handler saw: the number of calls, and the name and sender of the latest one.
struct Seen
{
    int calls = 0;
    std::string message;
    QDHost sender;
};

// The user data is really a pointer to Seen, cast to void** to fit the handler signature. It must
// be registered with that same cast, and the Seen object has to live as long as the registration.
void recordMessage(QDMessageSystem* msg, void** data)
{
    auto* seen = reinterpret_cast<Seen*>(data);
    ++seen->calls;
    seen->message = msg->getMessageName();
    seen->sender = msg->getSender();
}

// Puts its own message system into the global for the length of a test, since the static dispatch
// has no other way to be given one, and puts the former one back afterwards.
class QDMessageDispatchTest : public qdtest::TempHomeFileTest
{
protected:
    QDMessageDispatchTest() : mSystem(0)
    {
        mRunner.runFrame();
        mPrevious = gMessageSystem;
        gMessageSystem = &mSystem;
        mSystem.loadTemplateFile(qdtest::installed_template_file(), true);
        // No message.xml is written in this directory, so no bans or trust settings from a file
        // affect these tests.
        QDMessageConfig::initClass("viewer", mHome.root());
        mSystem.setHandlerFunc("TestMessage", recordMessage, reinterpret_cast<void**>(&mSeen));
    }
    ~QDMessageDispatchTest() override
    {
        // The configuration is cleaned up while the global still points to the system of this
        // test.
        QDMessageConfig::cleanupClass();
        gMessageSystem = mPrevious;
    }

    // Builds the envelope that dispatch expects: the sender as "address:port" and an empty body.
    QDSD message(const std::string& sender) const
    {
        QDSD data;
        data["sender"] = sender;
        data["body"] = QDSD::emptyMap();
        return data;
    }

    // A trusted message of the installed templates.
    std::string trustedName() const
    {
        // Takes the first trusted template in map order, so the tests do not depend on a
        // particular name. The result is empty if there is none, which callers have to check.
        for (const auto& [tname, msg_template] : mSystem.getTemplatesByName())
        {
            if (msg_template->getTrust() == TRUST_TRUSTED)
            {
                return tname;
            }
        }
        return {};
    }

    // Plays the part of the HTTP server: finds the node by its path, fills in the request details
    // and posts the body. The sender is pieced together from the remote host and the port header.
    QDPointer<QDSimpleResponse> postTrusted(const std::string& msg_name, const std::string& port, const QDSD& body)
    {
        QDSD context;
        const QDHTTPNode* node = messageRootNode().traverse("/trusted-message/" + msg_name, context);
        EXPECT_NE(node, nullptr);
        context[CONTEXT_REQUEST]["remote-host"] = "127.0.0.1";
        // Without the header the sender ends up with port 0, as the first check of the trusted
        // service test shows.
        if (!port.empty())
        {
            context[CONTEXT_REQUEST][CONTEXT_HEADERS]["x-vantomere-udp-listen-port"] = port;
        }
        QDPointer<QDSimpleResponse> response = QDSimpleResponse::create();
        if (node)
        {
            node->post(response, context, body);
        }
        return response;
    }

    qdtest::FrameRunner mRunner;
    QDMessageSystem mSystem;
    QDMessageSystem* mPrevious = nullptr;
    Seen mSeen;
};

TEST_F(QDMessageDispatchTest, BridgeCallsTheHandlerWithTheQDSDReader)
{
    QDPointer<QDSimpleResponse> response = QDSimpleResponse::create();
    QDMessageSystem::dispatch("TestMessage", message("127.0.0.1:5000"), response);
    EXPECT_EQ(response->getCode(), 200);
    EXPECT_EQ(mSeen.calls, 1);
    EXPECT_EQ(mSeen.message, "TestMessage");
    // The address is in network byte order: the bytes 7f 00 00 01 read as a little-endian number
    // give 0x0100007f, which is 127.0.0.1.
    EXPECT_EQ(mSeen.sender, QDHost(0x0100007f, 5000));
    EXPECT_EQ(mSystem.mInPackets, 1u);
    // The QDSD reader is current only while the handler runs and must be unset afterwards.
    EXPECT_EQ(mSystem.getCurrentReader(), nullptr);
}

TEST_F(QDMessageDispatchTest, UnknownUnhandledAndBannedMessagesAreNotFound)
{
    qdtest::LogCapture log;
    QDPointer<QDSimpleResponse> unknown = QDSimpleResponse::create();
    QDMessageSystem::dispatch("NoSuchMessageAnywhere", message("127.0.0.1:5000"), unknown);
    EXPECT_EQ(unknown->getCode(), 404);
    EXPECT_EQ(unknown->getMessage(), "Invalid message name");
    EXPECT_TRUE(log.contains("Ignoring unknown message NoSuchMessageAnywhere"));
    // A name that came in from outside must not be added to the string table merely because it was
    // looked up.
    EXPECT_EQ(QDMessageStringTable::getInstance()->findString("NoSuchMessageAnywhere"), nullptr);

    QDPointer<QDSimpleResponse> unhandled = QDSimpleResponse::create();
    // The fixture registers a handler for TestMessage alone, so this one is refused for want of a
    // handler.
    QDMessageSystem::dispatch("ChatFromViewer", message("127.0.0.1:5000"), unhandled);
    EXPECT_EQ(unhandled->getCode(), 404);

    QDSD untrusted_bans;
    untrusted_bans["TestMessage"] = true;
    // The first map holds the bans for trusted senders, the second those for untrusted ones. The
    // sender here has no circuit and so falls under the second.
    mSystem.setMessageBans(QDSD::emptyMap(), untrusted_bans);
    QDPointer<QDSimpleResponse> banned = QDSimpleResponse::create();
    QDMessageSystem::dispatch("TestMessage", message("127.0.0.1:5000"), banned);
    EXPECT_EQ(banned->getCode(), 404);
    EXPECT_TRUE(log.contains("QDMessageSystem::callHandler: banned message TestMessage from untrusted source"));
    EXPECT_EQ(mSeen.calls, 0);
}

TEST_F(QDMessageDispatchTest, TrustedServiceRefusesTrustedMessagesFromUntrustedSenders)
{
    // A message that needs no trust is dispatched from any host.
    EXPECT_EQ(postTrusted("TestMessage", "", QDSD::emptyMap())->getCode(), 200);
    EXPECT_EQ(mSeen.calls, 1);
    EXPECT_EQ(mSeen.sender, QDHost(0x0100007f, 0));

    const std::string trusted = trustedName();
    ASSERT_FALSE(trusted.empty());
    // With a handler in place, the refusal below can come only from the missing trust.
    mSystem.setHandlerFunc(trusted.c_str(), recordMessage, reinterpret_cast<void**>(&mSeen));
    const QDHost peer(0x0100007f, 13005);
    // The circuit is known but not trusted, which must be refused just like an unknown sender.
    mSystem.enableCircuit(peer, FALSE);
    mSystem.clearReceiveState();
    qdtest::LogCapture log;
    QDPointer<QDSimpleResponse> refused = postTrusted(trusted, "13005", QDSD::emptyMap());
    EXPECT_EQ(refused->getCode(), 403);
    EXPECT_EQ(refused->getMessage(), "Unknown or untrusted sender");
    EXPECT_TRUE(log.contains(" from unknown or untrusted sender 127.0.0.1:13005"));
    EXPECT_FALSE(mSystem.getLastMessageFromTrustedService());
    EXPECT_EQ(mSeen.calls, 1);

    mSystem.enableCircuit(peer, TRUE);
    EXPECT_EQ(postTrusted(trusted, "13005", QDSD::emptyMap())->getCode(), 200);
    EXPECT_EQ(mSeen.calls, 2);
    // Trust belongs to address and port together: the same address with port 13006 has no circuit
    // and is refused.
    EXPECT_EQ(postTrusted(trusted, "13006", QDSD::emptyMap())->getCode(), 403);
}

TEST_F(QDMessageDispatchTest, MessageLogSwitchAndPacketDump)
{
    qdtest::LogCapture log;
    // Stopping a log that was not started must write nothing. Likewise, the second of the two
    // stops further down must not add another end line.
    mSystem.stopLogging();
    EXPECT_FALSE(log.contains("END MESSAGE LOG"));
    mSystem.startLogging();
    EXPECT_TRUE(log.contains("START MESSAGE LOG"));
    EXPECT_TRUE(log.contains("\t->\toutgoing message"));
    EXPECT_TRUE(log.contains("     <>        host           size    zero      id name"));
    mSystem.stopLogging();
    mSystem.stopLogging();
    EXPECT_EQ(log.count("END MESSAGE LOG"), 1u);

    std::ostringstream summary;
    mSystem.summarizeLogs(summary);
    const std::string text = summary.str();
    // With no packets at all the share must still print as 0.00, so the total of zero must not be
    // divided by.
    EXPECT_NE(text.find("Total reliable packets:                       0 ( 0.00%)"), std::string::npos) << text;
    EXPECT_NE(text.find("Decoding: \n                            Message     Count      Time       Max       Avg\n"
                        "END MESSAGE LOG SUMMARY\n"),
              std::string::npos)
        << text;
}

TEST(QDPacketDump, ContentsAreShownOnlyWhenAllowed)
{
    qdtest::TestClock clock;
    if (!gAPRPoolp)
    {
        qd_init_apr();
    }
    QDMessageSystem* previous = gMessageSystem;
    // Cleared so that start_messaging_system sets up a system of its own; the former one is
    // restored at the very end.
    gMessageSystem = nullptr;
    ASSERT_TRUE(start_messaging_system(qdtest::installed_template_file(), 0, 1, 0, 0, false, "", nullptr, true, 5.f,
                                       100.f));
    qdtest::TestSimulator sim(qdtest::installed_template_file());
    const QDHost client(0x0100007f, U32(gMessageSystem->getListenPort()));
    std::vector<U8> bytes(20);
    // Fills in a0 to b3. The dump shows 16 bytes a row, so row 0 holds a0 to af, row 1 the
    // remaining four, and there is no row 2.
    for (std::size_t i = 0; i < bytes.size(); ++i)
    {
        bytes[i] = U8(0xA0 + i);
    }
    sim.sendRaw(bytes, client);
    {
        // The packet has to be received before it can be dumped, since the dump shows what the
        // system last read.
        LockMessageChecker lmc(gMessageSystem);
        gMessageSystem->checkMessages(lmc);
    }
    qdtest::LogCapture log;
    gMessageSystem->dumpPacketToLog();
    // The size is logged even while the contents are held back; the switch below affects just the
    // PD rows.
    EXPECT_TRUE(log.contains("Packet Size:20"));
    EXPECT_FALSE(log.contains("PD:"));
    gMessageSystem->setDumpPacketContents(true);
    gMessageSystem->dumpPacketToLog();
    EXPECT_TRUE(log.contains("PD:0PD:a0 a1 a2 a3 a4 a5 a6 a7 a8 a9 aa ab ac ad ae af "));
    EXPECT_TRUE(log.contains("PD:1PD:b0 b1 b2 b3 "));
    EXPECT_FALSE(log.contains("PD:2PD:"));

    qdtest::LogCapture shutdown;
    end_messaging_system(true);
    // Shutting down writes the summary exactly once and leaves the global null.
    EXPECT_EQ(shutdown.count("START MESSAGE LOG SUMMARY"), 1u);
    EXPECT_EQ(gMessageSystem, nullptr);
    gMessageSystem = previous;
}

} // namespace
