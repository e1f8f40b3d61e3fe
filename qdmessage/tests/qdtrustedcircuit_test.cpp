/*
 * Exercises how a circuit becomes trusted through an MD5 digest built from a shared secret, a
 * time-window number and two endpoint ids. The first tests call the digest functions of a bare
 * QDMessageSystem; the fixture then exchanges CreateTrustedCircuit and DenyTrustedCircuit between
 * a client and a simulator. Both ends live in one process and read the same global secret, so a
 * SecretScope must be in place before a digest is made or checked. In the fixture tests the
 * simulator sends, mClient.pass() handles and answers, and mSim.pump() must run before received()
 * can count the answers.
 */
#include "udptestclient.h"

#include "qdlogcapture.h"
#include "qdmd5.h"
#include "qdtemplatemessagereader.h"
#include "qdmessageprehash.h"
#include "qdtemplatemessagebuilder.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

namespace
{

using qdtest::TestSimulator;
using qdtest::UdpTestClient;

// Swaps the global secret for the lifetime of the object and puts the previous value back in the
// destructor, so a test that leaves early through an ASSERT does not leak its secret into the next
// one.
class SecretScope
{
public:
    explicit SecretScope(const std::string& secret) : mPrevious(g_shared_secret) { g_shared_secret = secret; }
    ~SecretScope() { g_shared_secret = mPrevious; }

private:
    std::string mPrevious;
};

TEST(QDTrustedDigest, AdjacentWindowsMatchInThePeersOrderOnly)
{
    SecretScope secret("a shared secret");
    QDMessageSystem system(0);
    QDUUID local;
    local.generate();
    QDUUID remote;
    remote.generate();
    // A window long enough that the test cannot straddle two of them.
    const S32 window = 1 << 30;
    // With a window of 2^30 seconds, a time of 1,700,000,000 gives n = 1. U32 arithmetic wraps, so
    // n - 2 becomes 0xFFFFFFFF and still names a window that must not match.
    const U32 n = U32(std::time(nullptr)) / U32(window);
    char digest[33];
    for (S32 offset : {-1, 0, 1})
    {
        // Generated with remote first and checked with local first: each side puts its own id
        // first, so the checker has to swap the pair.
        system.generateDigestForNumberAndUUIDs(digest, n + U32(offset), remote, local);
        EXPECT_TRUE(system.isMatchingDigestForWindowAndUUIDs(digest, window, local, remote)) << offset;
    }
    for (S32 offset : {-2, 2})
    {
        system.generateDigestForNumberAndUUIDs(digest, n + U32(offset), remote, local);
        EXPECT_FALSE(system.isMatchingDigestForWindowAndUUIDs(digest, window, local, remote)) << offset;
    }
    // The window number is the current one here, so the order of the ids alone causes the
    // mismatch.
    system.generateDigestForNumberAndUUIDs(digest, n, local, remote);
    EXPECT_FALSE(system.isMatchingDigestForWindowAndUUIDs(digest, window, local, remote));

    // A window of zero seconds cannot divide the time. The generator must report failure without
    // writing to the buffer, and the check must fail too.
    char untouched[33] = "unchanged";
    EXPECT_FALSE(system.generateDigestForWindowAndUUIDs(untouched, 0, local, remote));
    EXPECT_STREQ(untouched, "unchanged");
    EXPECT_FALSE(system.isMatchingDigestForWindowAndUUIDs(digest, 0, local, remote));
}

TEST(QDTrustedDigest, DigestIsTheMd5OfTheJoinedText)
{
    SecretScope secret("s");
    QDMessageSystem system(0);
    const QDUUID a("00000000-0000-0000-0000-000000000001");
    const QDUUID b("00000000-0000-0000-0000-000000000002");
    char digest[33];
    // 2^31 and above is written as the negative value of the same bits.
    system.generateDigestForNumberAndUUIDs(digest, 0x80000000u, a, b);
    // The expected text is secret, signed window number, first id and second id, joined by colons;
    // 0x80000000 therefore appears as -2147483648.
    QDMD5 md5;
    md5.update(std::string("s:-2147483648:00000000-0000-0000-0000-000000000001:"
                           "00000000-0000-0000-0000-000000000002"));
    md5.finalize();
    char expected[33];
    md5.hex_digest(expected);
    EXPECT_STREQ(digest, expected);
}

class QDTrustedCircuitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mClient.connectTo(mSim);
        mSimId.generate();
    }

    // Looked up afresh on each call and dereferenced directly by the tests, so SetUp must have
    // left a circuit to mSim.
    QDCircuitData* circuit() { return mClient->getCircuitTable().findCircuit(mSim.host()); }

    void sendCreate(const char* digest)
    {
        QDTemplateMessageBuilder& b = mSim.start("CreateTrustedCircuit");
        b.nextBlock(_PREHASH_DataBlock);
        b.addUUID(_PREHASH_EndPointID, mSimId);
        // Exactly 32 hex characters go out, without the terminating NUL that the 33-byte buffers
        // hold.
        b.addBinaryData(_PREHASH_Digest, digest, 32);
        mSim.send(false);
    }

    std::size_t received(const std::string& name)
    {
        std::size_t n = 0;
        for (const TestSimulator::Received& r : mSim.received())
        {
            n += r.name == name;
        }
        return n;
    }

    UdpTestClient mClient;
    TestSimulator mSim{qdtest::installed_template_file()};
    QDUUID mSimId;
};

TEST_F(QDTrustedCircuitTest, WithoutASecretNothingHappens)
{
    SecretScope secret("");
    qdtest::LogCapture log;
    sendCreate("0123456789abcdef0123456789abcdef");
    mClient.pass(0.1);
    EXPECT_FALSE(circuit()->getTrusted());
    EXPECT_FALSE(log.contains("digest"));
    QDTemplateMessageBuilder& b = mSim.start("DenyTrustedCircuit");
    b.nextBlock(_PREHASH_DataBlock);
    b.addUUID(_PREHASH_EndPointID, mSimId);
    mSim.send(false);
    mClient.pass(0.1);
    mSim.pump();
    EXPECT_EQ(received("CreateTrustedCircuit"), 0u);
}

TEST_F(QDTrustedCircuitTest, GoodDigestTrustsAndBadOnesAreDeniedOnce)
{
    SecretScope secret("grid secret");
    qdtest::LogCapture log;
    sendCreate("0123456789abcdef0123456789abcdef");
    sendCreate("fedcba9876543210fedcba9876543210");
    // One pass handles both bad digests, yet the peer must get a single denial rather than one per
    // message.
    mClient.pass(0.1);
    mSim.pump();
    EXPECT_FALSE(circuit()->getTrusted());
    EXPECT_EQ(received("DenyTrustedCircuit"), 1u);
    EXPECT_FALSE(log.contains("grid secret"));

    char digest[33];
    // Made as the simulator would make it: sender's id first, the client's endpoint id second.
    mClient->generateDigestForWindowAndUUIDs(digest, TRUST_TIME_WINDOW, mSimId, circuit()->getLocalEndPointID());
    sendCreate(digest);
    mClient.pass(0.1);
    EXPECT_TRUE(circuit()->getTrusted());
    EXPECT_TRUE(mClient->isTrustedSender(mSim.host()));

    // A bad digest on a trusted circuit leaves it trusted, without a denial.
    mSim.clearReceived();
    sendCreate("0123456789abcdef0123456789abcdef");
    mClient.pass(0.1);
    mSim.pump();
    EXPECT_TRUE(circuit()->getTrusted());
    EXPECT_EQ(received("DenyTrustedCircuit"), 0u);
}

TEST_F(QDTrustedCircuitTest, DenialIsAnsweredWithADigestThePeerAccepts)
{
    SecretScope secret("grid secret");
    QDTemplateMessageBuilder& b = mSim.start("DenyTrustedCircuit");
    b.nextBlock(_PREHASH_DataBlock);
    b.addUUID(_PREHASH_EndPointID, mSimId);
    mSim.send(false);
    char answer[33] = {};
    // The callback runs while pump() decodes the datagram, so it must be registered before that
    // call and copy the digest out there. Only 32 of the 33 zeroed bytes are filled, which leaves
    // the terminator.
    mSim.onMessage(
        [&](const TestSimulator::Received& r, QDTemplateMessageReader& reader)
        {
            if (r.name == "CreateTrustedCircuit")
            {
                reader.getBinaryData(_PREHASH_DataBlock, _PREHASH_Digest, answer, 32);
            }
        });
    mClient.pass(0.1);
    mSim.pump();
    ASSERT_EQ(received("CreateTrustedCircuit"), 1u);
    // Checked as the peer checks: its own id first, the sender's second.
    EXPECT_TRUE(mClient->isMatchingDigestForWindowAndUUIDs(answer, TRUST_TIME_WINDOW, mSimId,
                                                           circuit()->getLocalEndPointID()));
}

} // namespace
