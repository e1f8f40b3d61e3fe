/*
 * Exercises landmark assets from their text form to a global position, and the region-handle
 * exchange that a version 2 landmark depends on. Such a landmark knows a region id and a local
 * position, so its global position stays unavailable until a reply has supplied the handle for
 * that region. Handles and waiting callbacks live in static state of QDLandmark, outside the
 * fixtures, and therefore survive from one test to the next. One fixture feeds a hand-built packet
 * straight to the handler, while the other runs requests and replies over a real circuit. Time is
 * driven by a test clock, and expiry depends on the frame time being refreshed after each advance.
 */
#include "messagetestsystem.h"
#include "qdframetimer.h"
#include "qdlandmark.h"
#include "qdlogcapture.h"
#include "qdmessageprehash.h"
#include "qdrunframe.h"
#include "qdtemplatemessagebuilder.h"
#include "qdtemplatemessagereader.h"
#include "udptestclient.h"

#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <string>
#include <vector>

namespace
{

// Takes ownership of the raw pointer, so a rejected text shows up as an empty unique_ptr. The size
// passed excludes the terminating NUL.
std::unique_ptr<QDLandmark> parse(const std::string& text)
{
    return std::unique_ptr<QDLandmark>(QDLandmark::constructFromString(text.c_str(), std::int32_t(text.size())));
}

TEST(QDLandmarkTest, ParsesBothVersions)
{
    const auto v1 = parse("Landmark version 1\nposition 512.5 768.25 30\n");
    ASSERT_TRUE(v1);
    QDVector3d pos;
    ASSERT_TRUE(v1->getGlobalPos(pos));
    // The coordinates are exact binary fractions, which lets the tests compare positions with ==
    // instead of a tolerance.
    EXPECT_EQ(pos, QDVector3d(512.5, 768.25, 30));
    QDUUID region;
    // A version 1 landmark stores a global position and no region, so asking it for a region id
    // must fail rather than return a null id as if it were valid.
    EXPECT_FALSE(v1->getRegionID(region));

    const auto v2 = parse("Landmark version 2\nregion_id 12345678-1234-1234-1234-123456789abc\n"
                          "local_pos 10.5 20.25 30\n");
    ASSERT_TRUE(v2);
    ASSERT_TRUE(v2->getRegionID(region));
    EXPECT_EQ(region, QDUUID("12345678-1234-1234-1234-123456789abc"));
    EXPECT_EQ(v2->getRegionPos(), QDVector3(10.5f, 20.25f, 30.f));
}

TEST(QDLandmarkTest, RejectsBadAssets)
{
    struct Case
    {
        std::string text;
        // -1 stands for the full length of the text; another value passes a shorter size than the
        // text really has.
        std::int32_t size;
        const char* message;
    };
    // Valid as a whole, so the case that passes size 10 fails purely because the parser sees no
    // more than "Landmark v".
    const std::string good_v1 = "Landmark version 1\nposition 1 2 3\n";
    const Case cases[] = {
        {"Landmark version 2\nregion_id 00000000-0000-0000-0000-000000000000\nlocal_pos 1 2 3\n", -1,
         "Bad Landmark Asset: bad _DATA_ block."},
        {"Landmark version 2\nregion_id not-an-id\nlocal_pos 1 2 3\n", -1, "Bad Landmark Asset: bad _DATA_ block."},
        {"Landmark version 2\nregion_id 12345678-1234-1234-1234-123456789abc\nlocal_pos 1 2\n", -1,
         "Bad Landmark Asset: bad _DATA_ block."},
        {"Landmark version 1\nposition x\n", -1, "Bad Landmark Asset: bad _DATA_ block."},
        {"Landmark version 3\nposition 1 2 3\n", -1, "Encountered Unknown landmark version 3"},
        {good_v1, 10, "Bad Landmark Asset: bad _DATA_ block."},
        {"garbage", -1, "Bad Landmark Asset: bad _DATA_ block."},
    };
    // Ten bytes without a terminating NUL: the parser has to stay within the size it is given and
    // can't rely on finding the end of a C string.
    const char unterminated[] = {'L', 'a', 'n', 'd', 'm', 'a', 'r', 'k', ' ', 'v'};
    EXPECT_EQ(QDLandmark::constructFromString(unterminated, std::int32_t(sizeof(unterminated))), nullptr);
    for (const Case& c : cases)
    {
        // A fresh capture for each case keeps a message logged by an earlier one from satisfying
        // the check.
        qdtest::LogCapture log;
        const std::int32_t size = c.size < 0 ? std::int32_t(c.text.size()) : c.size;
        EXPECT_EQ(QDLandmark::constructFromString(c.text.c_str(), size), nullptr) << c.text;
        EXPECT_TRUE(log.contains(QDError::LEVEL_INFO, c.message)) << c.text;
    }
}

class QDLandmarkReplyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The message number must agree with the last four header bytes that reply() writes, FF FF
        // 01 2E, or the packet would not be matched to this template. The field order and sizes
        // likewise fix the layout of the body: 16 bytes of id, then 8 of handle.
        mSystem.addTemplate(_PREHASH_RegionIDAndHandleReply, 0xFFFF012E, FREQ_LOW,
                            {{_PREHASH_ReplyBlock,
                              MBT_SINGLE,
                              {{_PREHASH_RegionID, MVT_QDUUID, 16}, {_PREHASH_RegionHandle, MVT_U64, 8}}}});
    }

    // Builds the packet by hand and calls the handler directly once it has been decoded. A failed
    // ASSERT leaves this helper but not the calling test.
    void reply(const QDUUID& region, std::uint32_t x, std::uint32_t y)
    {
        std::vector<std::uint8_t> p = {0x00, 0, 0, 0, 1, 0, 0xFF, 0xFF, 0x01, 0x2E};
        p.insert(p.end(), std::begin(region.mData), std::end(region.mData));
        // The region's x origin occupies the upper 32 bits of the handle and y the lower 32. The
        // loop below appends it with the low byte first, which doesn't depend on the byte order of
        // the host.
        const std::uint64_t handle = (std::uint64_t(x) << 32) | y;
        for (int i = 0; i < 8; ++i)
        {
            p.push_back(std::uint8_t(handle >> (8 * i)));
        }
        ASSERT_TRUE(mSystem.receive(p));
        QDLandmark::processRegionIDAndHandle(&mSystem.system(), nullptr);
    }

    qdtest::MessageTestSystem mSystem;
};

TEST_F(QDLandmarkReplyTest, GlobalPositionFromTheRegionHandle)
{
    // The clock has to exist before the frame time is first read, so that the entries are stamped
    // with test time and the later advances count from there.
    qdtest::TestClock clock;
    QDFrameTimer::updateFrameTime();
    const QDUUID region("12345678-1234-1234-1234-123456789abc");
    auto landmark = parse("Landmark version 2\nregion_id 12345678-1234-1234-1234-123456789abc\n"
                          "local_pos 10.5 20.25 30\n");
    ASSERT_TRUE(landmark);
    QDVector3d pos;
    EXPECT_FALSE(landmark->getGlobalPos(pos)) << "handle not known yet";

    // The handle is known now, but its y origin is 0, and one zero coordinate is enough to refuse
    // a position.
    reply(region, 512, 0);
    EXPECT_FALSE(landmark->getGlobalPos(pos)) << "a zero origin is no position";

    reply(region, 512, 768);
    ASSERT_TRUE(landmark->getGlobalPos(pos));
    // The result is region origin plus local position: 512 + 10.5 = 522.5 and 768 + 20.25 =
    // 788.25, with the height taken over as 30. It also shows that a later reply replaces the
    // stored handle.
    EXPECT_EQ(pos, QDVector3d(522.5, 788.25, 30));

    // Entries outlive ten minutes only until the next sweep.
    clock.advance(599.0);
    // Advancing the clock isn't enough by itself; the new time takes effect once the frame time is
    // updated, and the sweep has to follow that.
    QDFrameTimer::updateFrameTime();
    QDLandmark::expireOldEntries();
    // This landmark has never been asked before, so its answer can come only from the handle kept
    // for the region. The entry is 599 seconds old here and 601 after the next step, on either
    // side of the 600-second limit.
    auto again = parse("Landmark version 2\nregion_id 12345678-1234-1234-1234-123456789abc\nlocal_pos 1 1 1\n");
    EXPECT_TRUE(again->getGlobalPos(pos));
    clock.advance(2.0);
    QDFrameTimer::updateFrameTime();
    QDLandmark::expireOldEntries();
    auto expired = parse("Landmark version 2\nregion_id 12345678-1234-1234-1234-123456789abc\nlocal_pos 1 1 1\n");
    EXPECT_FALSE(expired->getGlobalPos(pos));
}

// The request goes out reliably over a real circuit to the test simulator,
// and its reply is dispatched through the handler registered at start-up.
class QDLandmarkRequestTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The handler must be registered before a reply arrives, since reply() in this fixture
        // relies on normal dispatch and never calls it directly.
        QDLandmark::registerCallbacks(&mClient.system());
        mClient->enableCircuit(mSim.host(), FALSE);
        QDFrameTimer::updateFrameTime();
    }

    // Pairs the nth request received with the nth id that the test's onMessage handler stored in
    // mRequested. That handler has to be installed before the pump; without it, at() throws
    // instead of returning a wrong id.
    std::vector<QDUUID> sentRequests()
    {
        std::vector<QDUUID> ids;
        for (const auto& r : mSim.received())
        {
            if (r.name == "RegionHandleRequest")
            {
                EXPECT_TRUE(r.flags & PACKET_FLAG_RELIABLE);
                ids.push_back(mRequested.at(ids.size()));
            }
        }
        return ids;
    }

    // Fields are added in the block's order, and the client is given a pass afterwards so that the
    // reply has been handled by the time this returns.
    void reply(const QDUUID& region, std::uint64_t handle)
    {
        QDTemplateMessageBuilder& b = mSim.start("RegionIDAndHandleReply");
        b.nextBlock(_PREHASH_ReplyBlock);
        b.addUUID(_PREHASH_RegionID, region);
        b.addU64(_PREHASH_RegionHandle, handle);
        mSim.send(true);
        mClient.pass();
    }

    qdtest::UdpTestClient mClient;
    qdtest::TestSimulator mSim{qdtest::installed_template_file()};
    std::vector<QDUUID> mRequested;
    // One entry for each callback run: the tag given to record(), then the region id and handle it
    // was called with.
    std::vector<std::tuple<int, QDUUID, std::uint64_t>> mCalls;
};

TEST_F(QDLandmarkRequestTest, RequestsGoUpstreamUntilTheReplyAndThenComeFromTheCache)
{
    mSim.onMessage(
        [this](const qdtest::TestSimulator::Received& received, QDTemplateMessageReader& reader)
        {
            if (received.name == "RegionHandleRequest")
            {
                QDUUID id;
                reader.getUUID(_PREHASH_RequestBlock, _PREHASH_RegionID, id);
                mRequested.push_back(id);
            }
        });
    const QDUUID region("0badc0de-1111-2222-3333-444455556666");
    const std::uint64_t handle = (std::uint64_t(512) << 32) | 768;
    auto record = [this](int tag)
    {
        // The tag is captured by value because the callback runs long after record() has returned;
        // a reference would dangle.
        return [this, tag](const QDUUID& id, std::uint64_t h) { mCalls.emplace_back(tag, id, h); };
    };

    QDLandmark::requestRegionHandle(&mClient.system(), mSim.host(), region, record(1));
    QDLandmark::requestRegionHandle(&mClient.system(), mSim.host(), region, record(2));
    // An empty callback is a valid way to ask just for the cache to be filled. It still sends a
    // message but adds nothing to the waiting list.
    QDLandmark::requestRegionHandle(&mClient.system(), mSim.host(), region, {});
    mSim.pump();
    EXPECT_EQ(sentRequests(), std::vector<QDUUID>(3, region)) << "one message per request, pending or not";
    EXPECT_TRUE(mCalls.empty());

    reply(region, handle);
    ASSERT_EQ(mCalls.size(), 2u) << "each waiting callback exactly once, the empty one never stored";
    EXPECT_EQ(mCalls[0], std::make_tuple(1, region, handle)) << "in the order they were added";
    EXPECT_EQ(mCalls[1], std::make_tuple(2, region, handle));
    // A repeated reply finds no waiting callbacks, so the count stays at two.
    reply(region, handle);
    EXPECT_EQ(mCalls.size(), 2u);

    // Cached now: answered at once, nothing sent. A null id answers zero.
    mCalls.clear();
    mSim.clearReceived();
    // Callbacks run inside requestRegionHandle itself when the answer is known, so a caller must
    // be ready for them before the call returns.
    QDLandmark::requestRegionHandle(&mClient.system(), mSim.host(), region, record(3));
    QDLandmark::requestRegionHandle(&mClient.system(), mSim.host(), QDUUID::null, record(4));
    mSim.pump();
    EXPECT_TRUE(mSim.received().empty());
    const std::vector<std::tuple<int, QDUUID, std::uint64_t>> expected = {{3, region, handle}, {4, QDUUID::null, 0}};
    EXPECT_EQ(mCalls, expected);

    // Past ten minutes the next request sweeps the entry and asks again.
    mClient.clock().advance(601.0);
    QDFrameTimer::updateFrameTime();
    // The expired entry still answers this request, and the sweep that goes with it then removes
    // the entry. The second, identical call therefore finds nothing and is the one that reaches
    // the simulator.
    QDLandmark::requestRegionHandle(&mClient.system(), mSim.host(), region, {});
    QDLandmark::requestRegionHandle(&mClient.system(), mSim.host(), region, {});
    mSim.pump();
    std::size_t asked = 0;
    for (const auto& r : mSim.received())
    {
        asked += r.name == "RegionHandleRequest";
    }
    EXPECT_EQ(asked, 1u) << "the first request still hits the stale entry, then sweeps it";
}

} // namespace
