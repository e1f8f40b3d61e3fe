/*
 * Runs XML-RPC transactions against local test servers and checks the status, message, reply
 * values and logging they end with, then tests the nesting check on raw XML by itself. A test
 * typically builds a transaction and polls process() until it returns true, while the HTTP service
 * works on its own thread. The fixture starts that service before each of its tests and destroys
 * it afterwards. One test runs without the service to cover a request that cannot be posted.
 */
#include "qdxmlrpctransaction.h"

#include "httpoptions.h"
#include "httprequest.h"
#include "httpstats.h"
#include "nettestsupport.h"
#include "qdlogcapture.h"
#include "qdsettingsgroups.h"
#include "qdtemphome.h"
#include "qdxmlrpctestserver.h"

#include <gtest/gtest.h>

#include <xmlrpc.h>

#include <chrono>
#include <memory>
#include <thread>

namespace
{

// Returns the key itself in angle brackets, so a status message shows which key was looked up. One
// entry has a [HOSTNAME] placeholder in its text.
class KeyBridge : public QDTranslationBridge
{
public:
    std::string getString(const std::string& key) override
    {
        if (key == "couldnt_resolve_host")
        {
            return "Cannot find [HOSTNAME].";
        }
        return "<" + key + ">";
    }
};

// Polls until the transaction ends; the reply comes from the service thread.
bool finish(QDXMLRPCTransaction& transaction)
{
    // A steady clock is unaffected by changes to the system time. After 20 seconds the result is
    // false, so a lost reply fails the test instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!transaction.process())
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

// The password goes in exactly as given, so a test can search for it in the request or pass one
// that the server refuses.
QDXMLRPCValue loginParams(const std::string& password)
{
    QDXMLRPCValue params = QDXMLRPCValue::createStruct();
    params.appendString("first", "Ada");
    params.appendString("last", "Resident");
    params.appendString("passwd", password);
    params.appendInt("last_exec_event", 0);
    QDXMLRPCValue options = QDXMLRPCValue::createArray();
    options.appendString("", "inventory-root");
    params.append(options);
    return params;
}

// A derived fixture that needs its own certificate authority fills mCAFile before calling this
// SetUp(); while it is empty, the option is not set.
class QDXMLRPCTransactionTest : public QDNetHttpTest
{
protected:
    void SetUp() override
    {
        // The CA file is set after the service is created and before its thread starts, so it is
        // in place for the first request.
        QDCore::HttpRequest::createService();
        if (!mCAFile.empty())
        {
            QDCore::HttpRequest::setStaticPolicyOption(QDCore::HttpRequest::OPT_CA_FILE,
                                                       QDCore::GLOBAL_CLASS_ID, mCAFile, nullptr);
        }
        QDCore::HttpRequest::startThread();
        QDXMLRPCTransaction::setTranslationBridge(std::make_shared<KeyBridge>());
    }

    void TearDown() override
    {
        // Transactions are locals of the test bodies and are gone by now, so the service can go
        // first, then the bridge and the settings.
        QDCore::HttpRequest::destroyService();
        QDXMLRPCTransaction::setTranslationBridge(nullptr);
        gSavedSettings.cleanup();
    }

    qdtest::TempHome mHome;
    qdtest::XmlRpcTestServer mServer;
    std::string mCAFile;
};

TEST_F(QDXMLRPCTransactionTest, LoginCallSucceedsAndTheReplyReads)
{
    qdtest::LogCapture log;
    const std::string password = "$1$5ebe2294ecd0e0f08eab7690d2a6ee69";
    QDXMLRPCTransaction transaction(mServer.url("/login"), "login_to_simulator", loginParams(password));
    EXPECT_EQ(QDXMLRPCTransaction::STATUS_NOT_STARTED, transaction.status());
    EXPECT_EQ(0.0, transaction.transferRate());

    // The transaction stays at "not started" until the first process() call, which moves it to
    // waiting.
    EXPECT_FALSE(transaction.process());
    EXPECT_EQ(QDXMLRPCTransaction::STATUS_WAITING, transaction.status());
    EXPECT_EQ("(waiting for server response)", transaction.statusMessage());
    ASSERT_TRUE(finish(transaction));
    // After the end process() keeps returning true, so one poll too many does no harm.
    EXPECT_TRUE(transaction.process());

    // Starts at -1, so the 0 expected below must have been written by status().
    int code = -1;
    EXPECT_EQ(QDXMLRPCTransaction::STATUS_DONE, transaction.status(&code));
    EXPECT_EQ(0, code);
    EXPECT_EQ("(done)", transaction.statusMessage());
    // The rate depends on timing, so only its sign is checked.
    EXPECT_GE(transaction.transferRate(), 0.0);

    QDXMLRPCValue reply = transaction.responseValue();
    ASSERT_TRUE(reply.isValid());
    EXPECT_EQ("true", reply["login"].asString());
    // The quotation marks are part of the value and are not stripped.
    EXPECT_EQ("\"Ada\"", reply["first_name"].asString());
    EXPECT_EQ(1700000000, reply["seconds_since_epoch"].asInt());
    EXPECT_EQ("37b6c6a1-1ac5-4e6b-a2f9-93b0c1b0c0de",
              reply["inventory-root"].rewind()["folder_id"].asString());
    // The list has a single element, so stepping past the first gives an invalid value.
    EXPECT_FALSE(reply["inventory-root"].rewind().next().isValid());
    // A missing member also reads as an empty string, so only isValid() tells it from a member
    // that is present but empty.
    EXPECT_FALSE(reply["no_such_member"].isValid());
    EXPECT_EQ("", reply["no_such_member"].asString());

    const auto requests = mServer.http().requests();
    // Polling process() repeatedly must not post the request again.
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ("POST", requests[0].method);
    EXPECT_EQ("text/xml", requests[0].header("Content-Type"));
    EXPECT_EQ("Vantomere Test 1.0.0 (0)", requests[0].header("User-Agent"));
    EXPECT_NE(std::string::npos, requests[0].body.find("<methodName>login_to_simulator</methodName>"));
    EXPECT_NE(std::string::npos, requests[0].body.find(password));
    // The password has to be in the request body, but no captured log line may contain it.
    for (const std::string& line : log.messages())
    {
        EXPECT_EQ(std::string::npos, line.find(password)) << line;
    }
}

// A refusal still counts as done, because the exchange itself worked. Callers have to read the
// "login" member to learn whether the login succeeded.
TEST_F(QDXMLRPCTransactionTest, LoginRefusedIsADoneReplyWithTheFailureStruct)
{
    QDXMLRPCTransaction transaction(mServer.url("/login"), "login_to_simulator",
                                    loginParams(qdtest::XmlRpcTestServer::BAD_PASSWORD));
    ASSERT_TRUE(finish(transaction));
    EXPECT_EQ(QDXMLRPCTransaction::STATUS_DONE, transaction.status());
    EXPECT_EQ("false", transaction.responseValue()["login"].asString());
    EXPECT_EQ("key", transaction.responseValue()["reason"].asString());
}

// Replies that arrive but cannot be used end in one status and one message, whatever is wrong with
// them. The code is 0 even for the fault, whose number 63 is looked for in the log.
TEST_F(QDXMLRPCTransactionTest, BadRepliesAreXmlRpcErrors)
{
    const char* paths[] = {"/fault", "/malformed", "/truncated", "/deep", "/empty"};
    for (const char* path : paths)
    {
        // A new capture for each path, so a line logged for an earlier path cannot satisfy the
        // checks for this one.
        qdtest::LogCapture log;
        QDXMLRPCTransaction transaction(mServer.url(path), "login_to_simulator", loginParams("x"));
        ASSERT_TRUE(finish(transaction)) << path;
        int code = -1;
        EXPECT_EQ(QDXMLRPCTransaction::STATUS_XMLRPC_ERROR, transaction.status(&code)) << path;
        EXPECT_EQ(0, code);
        EXPECT_EQ("<server_is_down>", transaction.statusMessage()) << path;
        EXPECT_EQ(QDXMLRPCTransaction::STATUS_URL, transaction.statusURI());
        EXPECT_EQ(0.0, transaction.transferRate());
        EXPECT_TRUE(
            log.contains(QDError::LEVEL_WARN, "QDXMLRPCTransaction request URI: " + mServer.url(path)));
        if (std::string(path) == "/fault")
        {
            EXPECT_TRUE(log.contains("QDXMLRPCTransaction XMLRPC fault 63: no such method"));
        }
    }
}

TEST_F(QDXMLRPCTransactionTest, HttpFailureIsATransportError)
{
    qdtest::LogCapture log;
    QDXMLRPCTransaction transaction(mServer.url("/status/404"), "login_to_simulator", loginParams("x"));
    ASSERT_TRUE(finish(transaction));
    int code = 0;
    EXPECT_EQ(QDXMLRPCTransaction::STATUS_TRANSPORT_ERROR, transaction.status(&code));
    // The HTTP status is in the upper 16 bits: 404 << 16 is 0x01940000. The mask leaves the lower
    // half out of the comparison.
    EXPECT_EQ(static_cast<int>(404u << 16), code & static_cast<int>(0xFFFF0000u));
    EXPECT_EQ("<server_is_down>", transaction.statusMessage());
    EXPECT_EQ(QDXMLRPCTransaction::STATUS_URL, transaction.statusURI());
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "QDXMLRPCTransaction error "));
    EXPECT_FALSE(transaction.responseValue().isValid());
}

TEST_F(QDXMLRPCTransactionTest, OptionsFromParametersAndSettings)
{
    QDXMLRPCTransaction plain(mServer.url("/login"), "login_to_simulator", loginParams("x"));
    EXPECT_EQ(40u, plain.httpOptions().getTimeout());
    // Compared with a default-constructed HttpOptions, so the test follows the library's default
    // instead of fixing a number.
    EXPECT_EQ(QDCore::HttpOptions().getRetries(), plain.httpOptions().getRetries());
    EXPECT_EQ(5000000u, plain.httpOptions().getMinBackoff());
    EXPECT_EQ(20000000u, plain.httpOptions().getMaxBackoff());
    EXPECT_TRUE(plain.httpOptions().getSSLVerifyPeer());
    EXPECT_TRUE(plain.httpOptions().getSSLVerifyHost());

    XMLRPC_REQUEST request = XMLRPC_RequestNew();
    XMLRPC_RequestSetMethodName(request, "login_to_simulator");
    XMLRPC_RequestSetRequestType(request, xmlrpc_request_call);
    QDSD params = QDSD::emptyMap();
    params["timeout"] = 10;
    // Zero is a real value here and must not be treated as "not given".
    params["retries"] = 0;
    params["DNSCacheTimeout"] = 7;
    // The first transaction was built without this setting and verifies peer and host. The
    // declaration comes before the second is built, because its options are checked straight after
    // construction.
    gSavedSettings.declareBOOL("NoVerifySSLCert", 1, "test");
    QDXMLRPCTransaction tuned(mServer.url("/login"), request, false, params);
    // The test owns the request and frees it before the transaction is first processed, so the
    // constructor must already have taken what it needs.
    XMLRPC_RequestFree(request, 1);
    EXPECT_EQ(10u, tuned.httpOptions().getTimeout());
    EXPECT_EQ(0u, tuned.httpOptions().getRetries());
    EXPECT_EQ(7, tuned.httpOptions().getDNSCacheTimeout());
    EXPECT_FALSE(tuned.httpOptions().getSSLVerifyPeer());
    EXPECT_FALSE(tuned.httpOptions().getSSLVerifyHost());
    ASSERT_TRUE(finish(tuned));
    EXPECT_EQ(QDXMLRPCTransaction::STATUS_DONE, tuned.status());
}

TEST_F(QDXMLRPCTransactionTest, DestroyedWhileWaiting)
{
    mServer.http().releaseSlow();
    auto transaction = std::make_unique<QDXMLRPCTransaction>(mServer.url("/status/200"), "login_to_simulator",
                                                             loginParams("x"));
    EXPECT_FALSE(transaction->process());
    // Waits until the request has reached the server, so the transaction is destroyed after
    // posting and without a further process() call. A late reply must then cope with the
    // transaction being gone.
    ASSERT_TRUE(mServer.http().waitForRequests(1));
    transaction.reset();
}

class QDXMLRPCTransactionTlsTest : public QDXMLRPCTransactionTest
{
protected:
    void SetUp() override
    {
        // The servers are members, so they already exist when SetUp() runs. The path has to be
        // stored before the base SetUp(), which reads it while configuring the service.
        mCAFile = mTls.http().caFile();
        QDXMLRPCTransactionTest::SetUp();
    }

    qdtest::XmlRpcTestServer mTls{qdtest::HttpTestServer::Mode::TLS};
    qdtest::XmlRpcTestServer mOtherHost{qdtest::HttpTestServer::Mode::TLS_OTHER_HOST};
};

TEST_F(QDXMLRPCTransactionTlsTest, HostIsVerified)
{
    QDXMLRPCTransaction good(mTls.url("/login"), "login_to_simulator", loginParams("x"));
    ASSERT_TRUE(finish(good));
    EXPECT_EQ(QDXMLRPCTransaction::STATUS_DONE, good.status());

    qdtest::LogCapture log;
    QDXMLRPCTransaction other(mOtherHost.url("/login"), "login_to_simulator", loginParams("x"));
    ASSERT_TRUE(finish(other));
    int code = 0;
    EXPECT_EQ(QDXMLRPCTransaction::STATUS_TRANSPORT_ERROR, other.status(&code));
    // This code is a small number, unlike the HTTP failure above, whose status is in the upper 16
    // bits.
    EXPECT_EQ(60, code);
    EXPECT_EQ("<ssl_connect_error>", other.statusMessage());
    EXPECT_EQ(QDXMLRPCTransaction::SUPPORT_URL, other.statusURI());
    // Certificate failures travel in the status, not the log.
    EXPECT_FALSE(log.contains("QDXMLRPCTransaction error "));
    // The connection is given up before the login request, with its password, reaches the other
    // host.
    EXPECT_EQ(0u, mOtherHost.http().requestCount());
}

// Uses the same server that is refused in the test above; only the setting differs, and it is
// declared before the transaction is built.
TEST_F(QDXMLRPCTransactionTlsTest, VerificationSwitchedOff)
{
    gSavedSettings.declareBOOL("NoVerifySSLCert", 1, "test");
    QDXMLRPCTransaction other(mOtherHost.url("/login"), "login_to_simulator", loginParams("x"));
    ASSERT_TRUE(finish(other));
    EXPECT_EQ(QDXMLRPCTransaction::STATUS_DONE, other.status());
}

// Without the fixture no HTTP service exists, so the post fails. process() returns true, which
// ends a polling loop, yet the status is still "not started"; a caller cannot take true to mean
// success.
TEST(QDXMLRPCTransactionNoService, ProcessReportsAFailedPost)
{
    qdtest::LogCapture log;
    QDXMLRPCTransaction transaction("http://127.0.0.1:1/", "login_to_simulator",
                                    QDXMLRPCValue::createStruct());
    EXPECT_TRUE(transaction.process());
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "transaction failed."));
    EXPECT_EQ(QDXMLRPCTransaction::STATUS_NOT_STARTED, transaction.status());
}

TEST(QDXMLWellFormed, DepthAndForm)
{
    struct Case
    {
        std::string text;
        int limit;
        bool within;
    };
    // The root counts as depth 1 and siblings do not add up: three b elements inside a need a
    // limit of 2, while a, b and c nested need 3. Tags inside comments and CDATA are not counted.
    // Crossed tags and a second root fail even with a limit of 5.
    const Case cases[] = {
        {"<?xml version=\"1.0\"?><a><b/><c>x</c></a>", 2, true},
        {"<a><b><c></c></b></a>", 2, false},
        {"<a><b></b><b></b><b></b></a>", 2, true},
        {"<!-- <x><y><z> --><a/>", 1, true},
        {"<a><b></a></b>", 5, false},
        {"<a></a><b></b>", 5, false},
        {"<a><![CDATA[<x><y>]]></a>", 1, true},
        {"", 0, false},
        {"<a", 0, false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.within, qdXMLWellFormedWithin(c.text.data(), c.text.size(), c.limit)) << c.text;
    }
}

} // namespace
