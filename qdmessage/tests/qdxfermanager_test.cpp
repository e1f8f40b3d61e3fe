/*
 * Checks the transfer manager's own rules without sending or receiving packets: how a packet
 * number carries the end mark, how the acknowledgement throttle depends on the incoming limit, and
 * which files a peer may ask for. Names are registered by the expect calls and used up by the
 * validate calls, and resolveRequestedFile draws on the same registrations. Steps within a test
 * share one manager, so their order matters.
 */
#include "qdxfermanager.h"

#include "qddir.h"
#include "qdlogcapture.h"
#include "qdtemphome.h"

#include <gtest/gtest.h>

namespace
{

class QDXferManagerTest : public ::testing::Test
{
protected:
    void SetUp() override { gDirUtilp->initAppDirs("Vantomere", mHome.path("app")); }

    std::string cachePath(const std::string& name) const
    {
        return gDirUtilp->getExpandedFilename(QD_PATH_CACHE, name);
    }

    qdtest::TempHome mHome;
    QDXferManager mManager;
};

TEST_F(QDXferManagerTest, PacketNumbersKeepLowBitsAndFlagTheLastPacket)
{
    // The flag is bit 31, so the encoded last packet is negative as an S32; the cast lets it be
    // compared as a plain bit pattern.
    EXPECT_EQ(static_cast<U32>(mManager.encodePacketNum(5, TRUE)), 0x80000005u);
    EXPECT_EQ(mManager.encodePacketNum(5, FALSE), 5);
    // Bits 28 to 30 are ignored; bit 31 alone marks the end.
    EXPECT_EQ(mManager.decodePacketNum(0x70000003), 3);
    EXPECT_FALSE(mManager.isLastPacket(0x70000003));
    EXPECT_EQ(mManager.decodePacketNum(static_cast<S32>(0x80000003u)), 3);
    EXPECT_TRUE(mManager.isLastPacket(static_cast<S32>(0x80000003u)));
    // The low 28 bits are the number, so this is the largest that survives decoding.
    EXPECT_EQ(mManager.decodePacketNum(0x0FFFFFFF), 0x0FFFFFFF);
    EXPECT_NE(mManager.getNextID(), mManager.getNextID());
}

TEST_F(QDXferManagerTest, DefaultsAndAckThrottleFloor)
{
    EXPECT_EQ(mManager.getMaxOutgoingXfersPerCircuit(), 10);
    EXPECT_EQ(mManager.getHardLimitOutgoingXfersPerCircuit(), 500);
    EXPECT_EQ(mManager.getMaxIncomingXfers(), 1000);
    EXPECT_FALSE(mManager.getUseAckThrottling());
    EXPECT_FLOAT_EQ(mManager.getAckThrottle().getRate(), 2933333.5f);

    // The floor follows the incoming limit at the time of the call.
    mManager.setMaxIncomingXfers(3);
    // The floor grows with the incoming limit: 8800 for 3 transfers is about 2933.33 each, which
    // for the default 1000 gives the rate checked above. A request for 1 is raised to the floor.
    mManager.setAckThrottleBPS(1.f);
    EXPECT_FLOAT_EQ(mManager.getAckThrottle().getRate(), 8800.f);
    mManager.setAckThrottleBPS(50000.f);
    EXPECT_FLOAT_EQ(mManager.getAckThrottle().getRate(), 50000.f);
    mManager.setMaxIncomingXfers(1000);
    // Raising the limit afterwards leaves the rate alone, though 50000 is far below the floor for
    // 1000 transfers.
    EXPECT_FLOAT_EQ(mManager.getAckThrottle().getRate(), 50000.f);
}

TEST_F(QDXferManagerTest, RegisteredNamesAreAcceptedOncePerRegistration)
{
    // Registrations are counted, not merged: two allow two transfers of the same name, and the
    // third is refused.
    mManager.expectFileForTransfer("outfit.xml");
    mManager.expectFileForTransfer("outfit.xml");
    EXPECT_TRUE(mManager.validateFileForTransfer("outfit.xml"));
    EXPECT_TRUE(mManager.validateFileForTransfer("outfit.xml"));
    EXPECT_FALSE(mManager.validateFileForTransfer("outfit.xml"));

    // The two sets are separate.
    mManager.expectFileForRequest("inbox.tmp");
    EXPECT_FALSE(mManager.validateFileForTransfer("inbox.tmp"));
    EXPECT_TRUE(mManager.validateFileForRequest("inbox.tmp"));
    EXPECT_FALSE(mManager.validateFileForRequest("inbox.tmp"));
}

TEST_F(QDXferManagerTest, PeerFileRequestsFollowTheNameRule)
{
    mManager.expectFileForTransfer("notes.txt");
    // With the suffix this name has 51 characters, one too many; max_name has 50 and still passes.
    const std::string long_name = std::string(47, 'a') + ".tmp";
    const std::string max_name = std::string(46, 'a') + ".tmp";
    struct Case
    {
        std::string name;
        S32 root;
        std::optional<std::string> served;
        const char* warning;
    };
    // A cache name is letters, digits, '_' or '-', at least one of them, followed by ".tmp".
    // Without a root, a leading "data/" is stripped and the rest must pass the same rule, so
    // "data/a.tmp" is served from the cache and "data/x/y.tmp" is refused.
    const Case cases[] = {
        {"a.tmp", QD_PATH_CACHE, cachePath("a.tmp"), nullptr},
        {"A_z-9.tmp", QD_PATH_CACHE, cachePath("A_z-9.tmp"), nullptr},
        {max_name, QD_PATH_CACHE, cachePath(max_name), nullptr},
        {".tmp", QD_PATH_CACHE, std::nullopt, "SECURITY: Illegal cache filename '.tmp"},
        {long_name, QD_PATH_CACHE, std::nullopt, "SECURITY: Illegal cache filename"},
        {"a.b.tmp", QD_PATH_CACHE, std::nullopt, "SECURITY: Illegal cache filename 'a.b.tmp"},
        {"x/y.tmp", QD_PATH_CACHE, std::nullopt, "SECURITY: Illegal cache filename 'x/y.tmp"},
        {"../a.tmp", QD_PATH_CACHE, std::nullopt, "SECURITY: Illegal cache filename '../a.tmp"},
        {"a.txt", QD_PATH_CACHE, std::nullopt, "SECURITY: Illegal cache filename 'a.txt"},
        {"data/a.tmp", QD_PATH_NONE, cachePath("a.tmp"), nullptr},
        {"data/x/y.tmp", QD_PATH_NONE, std::nullopt, "SECURITY: Illegal cache filename 'x/y.tmp"},
        {"notes.txt", QD_PATH_NONE, std::string("notes.txt"), nullptr},
        // The registration was used up by the previous row.
        {"notes.txt", QD_PATH_NONE, std::nullopt, "SECURITY: Unapproved filename 'notes.txt"},
        {"/etc/passwd", QD_PATH_NONE, std::nullopt, "SECURITY: Unapproved filename '/etc/passwd"},
        {"a.tmp", QD_PATH_USER_SETTINGS, std::nullopt, "SECURITY: Restricted file dir enum: 1"},
        {"a.tmp", 255, std::nullopt, "SECURITY: Restricted file dir enum: 255"},
    };
    for (const Case& c : cases)
    {
        // A new capture for each row keeps an earlier row's warning from satisfying this one.
        qdtest::LogCapture log;
        EXPECT_EQ(mManager.resolveRequestedFile(c.name, c.root), c.served) << c.name << " in " << c.root;
        if (c.warning)
        {
            EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, c.warning)) << c.name;
        }
        else
        {
            EXPECT_FALSE(log.contains(QDError::LEVEL_WARN, "SECURITY")) << c.name;
        }
    }
}

} // namespace
