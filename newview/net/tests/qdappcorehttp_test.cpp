/*
 * Tests how the viewer's HTTP core sets up its policy classes from defaults and saved settings,
 * how it switches peer verification, and how its certificate callback turns a store's verdict into
 * an HTTP status. The fixture prepares the application directories and a CA file before a test
 * calls init(), and clears the global settings afterwards. The callback test stands apart: it
 * plants fake certificate objects in gSecAPIHandler and calls the static sslVerify() directly,
 * with no init().
 */
#include "qdappcorehttp.h"

#include "httpoptions.h"
#include "qdappviewer.h"
#include "qddir.h"
#include "qdlogcapture.h"
#include "qdrunframe.h"
#include "qdsecapi.h"
#include "qdsettingsgroups.h"
#include "qdtemphome.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace
{

class QDAppCoreHttpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::string data_dir = mHome.path("appdata");
        std::filesystem::create_directories(data_dir);
        // init() is fatal without a CA file, so one must exist before a test calls it. The
        // temporary stream closes at the end of the statement, which puts the line on disk at
        // once.
        std::ofstream(data_dir + "/ca-bundle.crt") << "-----BEGIN CERTIFICATE-----\n";
        gDirUtilp->initAppDirs("Vantomere", data_dir);
    }

    void TearDown() override
    {
        // Runs a second time after CleanupRequestsTheStopItself, and without an init() in this
        // process after the death test, so cleanup() has to accept both.
        mApp.getAppCoreHttp().cleanup();
        gSavedSettings.cleanup();
        QDCore::HttpOptions::setDefaultSSLVerifyPeer(true);
    }

    QDAppCoreHttp& http() { return mApp.getAppCoreHttp(); }

    qdtest::TempHome mHome;
    qdtest::TestClock mClock;
    QDAppViewer mApp;
};

TEST_F(QDAppCoreHttpTest, DefaultsOfTheTable)
{
    http().init();
    // Indexed by the enum value, so a class added before AP_COUNT needs its limit here in the same
    // position.
    const std::uint32_t limits[] = {8, 8, 32, 8, 2, 2, 32, 4, 2, 2};
    for (int i = 0; i < QDAppCoreHttp::AP_COUNT; ++i)
    {
        const auto cls = static_cast<QDAppCoreHttp::EAppHttpClass>(i);
        EXPECT_EQ(static_cast<std::uint32_t>(i), http().getPolicyClass(cls)) << i;
        EXPECT_EQ(limits[i], http().getConnectionLimit(cls)) << i;
        EXPECT_EQ(i == QDAppCoreHttp::AP_TEXTURE_FETCH || i == QDAppCoreHttp::AP_MESH2_FETCH,
                  http().isClassPipelined(cls))
            << i;
    }
}

TEST_F(QDAppCoreHttpTest, SettingsOverrideWithinBounds)
{
    // Declared before init(), which reads them: 200 is cut to 12 for textures and to 128 for
    // meshes, 0 leaves the default of 8, and 5 is taken as it is.
    gSavedSettings.declareU32("TextureFetchConcurrency", 200, "test");
    gSavedSettings.declareU32("MeshMaxConcurrentRequests", 200, "test");
    gSavedSettings.declareU32("Mesh2MaxConcurrentRequests", 0, "test");
    gSavedSettings.declareU32("Agent", 5, "test");
    qdtest::LogCapture log;
    http().init();
    EXPECT_EQ(12u, http().getConnectionLimit(QDAppCoreHttp::AP_TEXTURE_FETCH));
    EXPECT_EQ(128u, http().getConnectionLimit(QDAppCoreHttp::AP_MESH_FETCH));
    EXPECT_EQ(8u, http().getConnectionLimit(QDAppCoreHttp::AP_MESH2_FETCH));
    EXPECT_EQ(5u, http().getConnectionLimit(QDAppCoreHttp::AP_AGENT));
    EXPECT_TRUE(
        log.contains("Application settings overriding default texture fetch concurrency.  New value:  12"));

    // Changes at run time reach the class through the setting's signal.
    gSavedSettings.setU32("Mesh2MaxConcurrentRequests", 20);
    EXPECT_EQ(20u, http().getConnectionLimit(QDAppCoreHttp::AP_MESH2_FETCH));
    EXPECT_TRUE(http().isClassPipelined(QDAppCoreHttp::AP_MESH2_FETCH));
    // The upper bound holds for changes at run time too: 1000 becomes 32.
    gSavedSettings.setU32("Mesh2MaxConcurrentRequests", 1000);
    EXPECT_EQ(32u, http().getConnectionLimit(QDAppCoreHttp::AP_MESH2_FETCH));
}

TEST_F(QDAppCoreHttpTest, PeerVerificationFollowsTheSetting)
{
    QDCore::HttpOptions::setDefaultSSLVerifyPeer(true);
    // The setting is the inverse of the option: 1 turns verification off. Starting from true shows
    // that init() applied it.
    gSavedSettings.declareBOOL("NoVerifySSLCert", 1, "test");
    http().init();
    EXPECT_FALSE(QDCore::HttpOptions::getDefaultSSLVerifyPeer());
    gSavedSettings.setBOOL("NoVerifySSLCert", 0);
    EXPECT_TRUE(QDCore::HttpOptions::getDefaultSSLVerifyPeer());
}

TEST_F(QDAppCoreHttpTest, CleanupRequestsTheStopItself)
{
    http().init();
    qdtest::LogCapture log;
    http().cleanup();
    EXPECT_FALSE(log.contains("without thread shutdown"));
    EXPECT_FALSE(log.contains("thread shutdown incomplete"));
}

using QDAppCoreHttpDeathTest = QDAppCoreHttpTest;

TEST_F(QDAppCoreHttpDeathTest, MissingCertificateAuthorityFileIsFatal)
{
    // The threadsafe style runs the test again in a fresh child process, as a plain fork does not
    // mix well with running threads. EXPECT_DEATH matches the child's stderr, so fatal messages
    // are sent there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::filesystem::remove(gDirUtilp->getCAFile());
    EXPECT_DEATH(
        {
            qdtest::reportFatalOnStderr();
            http().init();
        },
        "fatal: Missing CA File; should be at .*ca-bundle.crt");
}

class FakeChain : public QDCertificateChain
{
};

// Records what the callback asks for, then ends as the chosen outcome says: a plain return
// accepts, an exception refuses.
class FakeStore : public QDCertificateStore
{
public:
    enum Outcome
    {
        ACCEPT,
        UNTRUSTED,
        BAD,
        OTHER
    };
    explicit FakeStore(Outcome outcome) : mOutcome(outcome) {}

    void validate(int policy, QDPointer<QDCertificateChain>, const QDSD& params) override
    {
        // Noted before the switch can throw, so that the test can check them after a refusal as
        // well.
        mPolicy = policy;
        mHostname = params["hostname"].asString();
        QDSD data;
        data["subject"] = "CN=test";
        switch (mOutcome)
        {
        case UNTRUSTED:
            throw QDCertValidationTrustException(data);
        case BAD:
            throw QDCertException(data, "Cert expired");
        case OTHER:
            throw std::runtime_error("store broken");
        default:
            break;
        }
    }

    Outcome mOutcome;
    int mPolicy = 0;
    std::string mHostname;
};

class FakeHandler : public QDSecAPIHandler
{
public:
    explicit FakeHandler(FakeStore* store) : mStore(store) {}
    QDPointer<QDCertificateStore> getCertificateStore(const std::string&) override { return mStore; }
    QDPointer<QDCertificateChain> getCertificateChain(x509_store_ctx_st*) override { return new FakeChain; }

    QDPointer<QDCertificateStore> mStore;
};

TEST(QDAppCoreHttpSslVerify, OutcomesOfTheCertificateStore)
{
    struct Case
    {
        FakeStore::Outcome outcome;
        bool ok;
        short code;
        const char* message;
    };
    // The text of a certificate exception reaches the status, while that of the unrelated
    // runtime_error does not: OTHER expects an empty message.
    const Case cases[] = {
        {FakeStore::ACCEPT, true, 0, ""},
        {FakeStore::UNTRUSTED, false, 60, "Cert not trusted"},
        {FakeStore::BAD, false, 51, "Cert expired"},
        {FakeStore::OTHER, false, 35, ""},
    };
    for (const Case& c : cases)
    {
        FakeStore* store = new FakeStore(c.outcome);
        gSecAPIHandler = new FakeHandler(store);
        const QDCore::HttpStatus status = QDAppCoreHttp::sslVerify("https://login.example.org:12043/cgi",
                                                                   QDCore::HttpHandler::ptr_t(), nullptr);
        EXPECT_EQ(c.ok, static_cast<bool>(status)) << c.outcome;
        if (!c.ok)
        {
            EXPECT_EQ(QDCore::HttpStatus::TYPE_CURL_EASY, status.getType());
            EXPECT_EQ(c.code, status.getStatus());
            EXPECT_EQ(c.message, status.getMessage());
        }
        EXPECT_EQ(59, store->mPolicy);
        // The store gets the bare host name, with scheme, port 12043 and path removed from the
        // URL.
        EXPECT_EQ("login.example.org", store->mHostname);
    }

    // The handler of the last case is still in place and would give 35, so 28 shows that
    // disconnecting takes precedence over the store's verdict.
    gDisconnected = true;
    const QDCore::HttpStatus status =
        QDAppCoreHttp::sslVerify("https://x/", QDCore::HttpHandler::ptr_t(), nullptr);
    EXPECT_EQ(QDCore::HttpStatus(QDCore::HttpStatus::TYPE_CURL_EASY, 28), status);
    gDisconnected = false;

    // Nothing vouches for a chain without a secure store.
    gSecAPIHandler = nullptr;
    EXPECT_FALSE(
        static_cast<bool>(QDAppCoreHttp::sslVerify("https://x/", QDCore::HttpHandler::ptr_t(), nullptr)));
}

} // namespace
