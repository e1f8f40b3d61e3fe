// Asset traffic of the message system against the test simulator beyond
// the transfer protocol: upload completions written by hand, and files
// fetched by xfer.

#include "transfertestfixture.h"

#include "qddir.h"
#include "qdlogcapture.h"
#include "qdtemphome.h"
#include "qdxfermanager.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace
{

using qdtest::Bytes;

// "AssetUploadComplete" (Low 26), not zero-coded.
Bytes uploadComplete(U32 packet_id, const QDUUID& id, S8 type, bool success)
{
    Bytes b;
    // 10 bytes of header and message number, 16 of id, one of type and one of success make 28.
    b.reserve(28);
    // The packet id goes out high byte first: 9001 is 0x2329 and becomes 00 00 23 29. The last
    // four bytes hold the message number, 0x1A being 26.
    for (U8 byte : {U8(0x00), U8(packet_id >> 24), U8(packet_id >> 16), U8(packet_id >> 8), U8(packet_id),
                    U8(0x00), U8(0xFF), U8(0xFF), U8(0x00), U8(0x1A)})
    {
        b.push_back(byte);
    }
    for (U8 byte : id.mData)
    {
        b.push_back(byte);
    }
    b.push_back(U8(type));
    b.push_back(success ? 1 : 0);
    return b;
}

class SimulatorAssetsTest : public qdtest::TransferFixture
{
};

TEST_F(SimulatorAssetsTest, UploadCompletionsArriveByMessage)
{
    std::vector<std::pair<QDUUID, S32>> done;
    auto record = [&](const QDUUID& id, void*, S32 status, QDExtStat) { done.emplace_back(id, status); };
    const QDUUID good = QDUUID::generateNewID();
    const QDUUID bad = QDUUID::generateNewID();
    mStorage->storeAssetData(good, QDAssetType::AT_NOTECARD, record, nullptr, false, false, false, false,
                             0.0);
    mStorage->storeAssetData(bad, QDAssetType::AT_NOTECARD, record, nullptr, false, false, false, false, 0.0);
    // Shares its id with the notecard upload above, so a completion has to match on type as well
    // as id to pick the right one.
    mStorage->storeAssetData(bad, QDAssetType::AT_SOUND, record, nullptr, false, false, false, false, 0.0);

    const QDHost client = mSim.client();
    mSim.sendRaw(uploadComplete(9001, good, S8(QDAssetType::AT_NOTECARD), true), client);
    mSim.sendRaw(uploadComplete(9002, bad, S8(QDAssetType::AT_NOTECARD), false), client);
    // Another type of the same id is another upload.
    mSim.sendRaw(uploadComplete(9003, QDUUID::generateNewID(), S8(QDAssetType::AT_SOUND), true), client);
    mClient.receive();
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0], std::make_pair(good, 0));
    EXPECT_EQ(done[1], std::make_pair(bad, -1));
    // The sound upload is still pending: 9002 named its id with another type, and 9003 named its
    // type with another id.
    EXPECT_EQ(mStorage->getNumPendingUploads(), 1);

    // Once the storage is gone its handler is too.
    gAssetStorage = nullptr;
    // Destroying the storage finishes the pending sound upload through its callback, which still
    // writes to the local done vector.
    mStorage.reset();
    mSim.sendRaw(uploadComplete(9004, bad, S8(QDAssetType::AT_SOUND), true), client);
    mClient.receive();
    // The third entry comes from the teardown, as its status shows: had packet 9004 been handled,
    // a success would have been recorded with 0.
    EXPECT_EQ(done.size(), 3u);
    EXPECT_EQ(done.back().second, -23017);
}

struct XferOutcome
{
    int calls = 0;
    // Starts at a value neither test expects, so a callback that never ran cannot pass for
    // success.
    S32 result = 1;
};

// user_data is the address of the XferOutcome itself, cast to void** by the caller, and not a
// pointer to a pointer. The outcome has to live until the transfer ends.
void onXferDone(void** user_data, S32 result, QDExtStat)
{
    auto* outcome = reinterpret_cast<XferOutcome*>(user_data);
    ++outcome->calls;
    outcome->result = result;
}

class SimulatorXferTest : public qdtest::TransferFixture
{
protected:
    // The base class goes first, because the transfer manager registers its callbacks with the
    // client's message system.
    void SetUp() override
    {
        TransferFixture::SetUp();
        gDirUtilp->initAppDirs("Vantomere", mHome.path("app"));
        start_xfer_manager();
        gXferManager->registerCallbacks(&mClient.system());
    }

    // Runs in the reverse order, so the manager is gone before the fixture it registered with is
    // taken down.
    void TearDown() override
    {
        cleanup_xfer_manager();
        TransferFixture::TearDown();
    }

    // A file that cannot be opened reads as empty bytes, so a test for absence has to ask the file
    // system instead.
    Bytes readFile(const std::string& name)
    {
        std::ifstream in(name, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    qdtest::TempHome mHome;
};

TEST_F(SimulatorXferTest, FilesComeOverTheCircuitPacketByPacket)
{
    const Bytes contents = qdtest::patterned(3500);
    mServer.addFile("region.dat", contents);
    XferOutcome outcome;
    const std::string local = mHome.path("region.dat");
    gXferManager->requestFile(local, "region.dat", QD_PATH_NONE, mSim.host(), FALSE, onXferDone,
                              reinterpret_cast<void**>(&outcome), FALSE);
    run(8);
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(readFile(local), contents);
    ASSERT_EQ(mServer.filesCompleted().size(), 1u);
    // Four packets, each confirmed once, in order.
    ASSERT_EQ(mServer.confirmations().size(), 4u);
    // The 3500 bytes take four packets, numbered from 0, so confirmation i must carry number i.
    for (U32 i = 0; i < 4; ++i)
    {
        EXPECT_EQ(mServer.confirmations()[i].second, i);
    }
}

TEST_F(SimulatorXferTest, AFileThePeerDoesNotHaveFailsAndLeavesNothing)
{
    XferOutcome outcome;
    const std::string local = mHome.path("absent.dat");
    gXferManager->requestFile(local, "absent.dat", QD_PATH_NONE, mSim.host(), FALSE, onXferDone,
                              reinterpret_cast<void**>(&outcome), FALSE);
    run(4);
    EXPECT_EQ(outcome.calls, 1);
    // The failure reaches the callback once, with a negative result, and the check below shows
    // that no partial or empty local file stays behind.
    EXPECT_EQ(outcome.result, -43);
    EXPECT_FALSE(std::filesystem::exists(local));
}

} // namespace
