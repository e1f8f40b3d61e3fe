// Parameter blocks of transfer requests against bytes written by hand, and
// the file target on its own.

#include "messagetemplatetest.h"
#include "qddatapacker.h"
#include "qdlogcapture.h"
#include "qdtemphome.h"
#include "qdtransfersourceasset.h"
#include "qdtransfertargetfile.h"
#include "qdtransfertargetvfile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace
{

using Bytes = std::vector<U8>;

// Checks how transfer parameter blocks are written and read, which transfer kinds the factories
// know, and what a file target does with its file. For the blocks, pack() gives the bytes the code
// writes and block() gives the same layout built by hand, so the two can be compared whole. A file
// target is driven in a fixed order: applyParams() hands it a file name and a callback,
// dataCallback() feeds it packets, and completionCallback() ends it and settles whether the file
// stays. FileOutcome records what reached the callback.
QDUUID idOf(U8 fill)
{
    QDUUID id;
    std::fill(std::begin(id.mData), std::end(id.mData), fill);
    return id;
}

// Packs into more room than a block needs, then cuts the buffer to the size the packer reports, so
// a comparison also fails on a block that is too long or too short.
Bytes pack(const QDTransferSourceParams& params)
{
    Bytes buffer(1024);
    QDDataPackerBinaryBuffer dp(buffer.data(), S32(buffer.size()));
    params.packParams(dp);
    buffer.resize(std::size_t(dp.getCurrentSize()));
    return buffer;
}

// Each fill stands for a whole 16-byte id, as idOf() makes it, and last follows as four bytes,
// lowest first. block({0xA1}, 1) is sixteen A1 bytes, then 01 00 00 00.
Bytes block(std::initializer_list<U8> fills, S32 last)
{
    Bytes out;
    for (U8 fill : fills)
    {
        out.insert(out.end(), 16, fill);
    }
    for (int i = 0; i < 4; ++i)
    {
        // Going through U32 makes the shift work on plain bits: -1 becomes four FF bytes.
        out.push_back(U8(U32(last) >> (8 * i)));
    }
    return out;
}

TEST(QDTransferParams, BlocksPackAsTheirFieldsInOrder)
{
    QDTransferSourceParamsAsset asset;
    asset.setAsset(idOf(0xA1), QDAssetType::AT_SOUND);
    EXPECT_EQ(pack(asset), block({0xA1}, 1));

    QDTransferSourceParamsInvItem item;
    // Every id gets its own fill, so two fields packed in swapped order would show.
    item.setAgentSession(idOf(1), idOf(2));
    item.setInvItem(idOf(3), idOf(4), idOf(5));
    item.setAsset(idOf(6), QDAssetType::AT_NOTECARD);
    EXPECT_EQ(pack(item), block({1, 2, 3, 4, 5, 6}, 7));

    QDTransferSourceParamsEstate estate;
    estate.setAgentSession(idOf(8), idOf(9));
    estate.setEstateAssetType(ESTATE_ASSET_COVENANT);
    EXPECT_EQ(pack(estate), block({8, 9}, 0));

    // Fresh blocks: null ids and the "none" kinds.
    EXPECT_EQ(pack(QDTransferSourceParamsInvItem()), block({0, 0, 0, 0, 0, 0}, -1));
    EXPECT_EQ(pack(QDTransferSourceParamsEstate()), block({0, 0}, -1));
}

TEST(QDTransferParams, ShortBlocksKeepTheFieldsTheyDoNotReach)
{
    qdtest::LogCapture log;
    Bytes bytes = block({1, 2, 3, 4, 5, 6}, 7);
    QDTransferSourceParamsInvItem item;
    // These values differ from the 6 and 7 in the bytes, so a field left alone can be told from
    // one that was read.
    item.setAsset(idOf(0xEE), QDAssetType::AT_SOUND);
    // Five ids take 80 bytes, so the cut leaves two bytes of the sixth. The item id, fifth, is
    // still read; the asset id and type keep their earlier values, and unpacking still succeeds.
    bytes.resize(82);
    QDDataPackerBinaryBuffer dp(bytes.data(), S32(bytes.size()));
    EXPECT_TRUE(item.unpackParams(dp));
    EXPECT_EQ(item.getItemID(), idOf(5));
    EXPECT_EQ(item.getAssetID(), idOf(0xEE));
    EXPECT_EQ(item.getAssetType(), QDAssetType::AT_SOUND);

    Bytes full = block({8, 9}, 0);
    QDDataPackerBinaryBuffer edp(full.data(), S32(full.size()));
    QDTransferSourceParamsEstate estate;
    EXPECT_TRUE(estate.unpackParams(edp));
    EXPECT_EQ(estate.getSessionID(), idOf(9));
    // The covenant kind is 0 on the wire while a fresh block holds -1, so this shows the field was
    // really read.
    EXPECT_EQ(estate.getEstateAssetType(), ESTATE_ASSET_COVENANT);
}

TEST(QDTransferFactories, UnknownKindsGiveNothing)
{
    qdtest::LogCapture log;
    EXPECT_EQ(QDTransferTarget::createTarget(7, QDUUID::generateNewID(), 2), nullptr);
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Unknown transfer target type: 7"));
    EXPECT_EQ(QDTransferSource::createSource(4, QDUUID::generateNewID(), 1.f), nullptr);
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Unknown transfer source type: 4"));
    std::unique_ptr<QDTransferSource> asset(QDTransferSource::createSource(2, QDUUID::generateNewID(), 1.f));
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->getType(), TRANSFER_SOURCE_ASSET);
    // Nothing is expected of these two calls but that they return.
    QDTransferTargetVFile::updateQueue(false);
    QDTransferTargetVFile::updateQueue(true);
}

struct FileOutcome
{
    int calls = 0;
    S32 status = 99;
};

// The pointer must be the FileOutcome given to setCallback(), and that object has to outlive the
// completion. Counting the calls shows a completion reported twice.
void recordFile(S32 status, void* user_data)
{
    auto* outcome = static_cast<FileOutcome*>(user_data);
    ++outcome->calls;
    outcome->status = status;
}

class QDTransferTargetFileTest : public qdtest::TempHomeFileTest
{
protected:
    std::unique_ptr<QDTransferTargetFile> target(const std::string& name, FileOutcome& outcome)
    {
        auto t = std::make_unique<QDTransferTargetFile>(QDUUID::generateNewID(), TRANSFER_SOURCE_ASSET);
        QDTransferTargetParamsFile params;
        params.setFilename(path(name));
        params.setCallback(recordFile, &outcome);
        t->applyParams(params);
        return t;
    }
};

TEST_F(QDTransferTargetFileTest, AbortsAndErrorsRemoveThePartialFileOtherFailuresKeepIt)
{
    const struct
    {
        S32 status;
        bool kept;
    } cases[] = {{TRANSFER_DONE, true},
                 {TRANSFER_UNKNOWN_SOURCE, true},
                 {TRANSFER_NO_PERMISSION, true},
                 {TRANSFER_ABORT, false},
                 {TRANSFER_ERROR, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.status);
        FileOutcome outcome;
        auto t = target("out.bin", outcome);
        U8 data[] = {1, 2, 3};
        EXPECT_EQ(t->dataCallback(0, data, 3), TRANSFER_OK);
        // An empty packet is accepted as well and does not end the transfer.
        EXPECT_EQ(t->dataCallback(1, data, 0), TRANSFER_OK);
        t->completionCallback(c.status);
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(std::filesystem::exists(path("out.bin")), c.kept);
        // The cases share one file name, so a kept file must go before the next case; removing a
        // file that is already gone does no harm.
        std::filesystem::remove(path("out.bin"));
    }
}

TEST_F(QDTransferTargetFileTest, AnUnwritableFileFailsAndOtherParametersAreRefused)
{
    qdtest::LogCapture log;
    FileOutcome outcome;
    // The directory does not exist, so opening the file fails at the first packet.
    auto t = target("missing/dir/out.bin", outcome);
    U8 data[] = {1};
    EXPECT_EQ(t->dataCallback(0, data, 1), TRANSFER_ERROR);
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "for write by QDTransferTargetFile"));
    t->completionCallback(TRANSFER_ERROR);

    QDTransferTargetParamsVFile other;
    // Parameters of another target kind are refused with a warning.
    t->applyParams(other);
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Target parameter type doesn't match!"));
}

TEST_F(QDTransferTargetFileTest, DestroyingAnOpenFileTargetIsAProgrammingError)
{
    // The statement runs in a child process. The packet opens the file, and reset() then destroys
    // the target with no completionCallback() before it.
    EXPECT_DEATH(
        {
            qdtest::reportFatalOnStderr();
            FileOutcome outcome;
            auto t = target("open.bin", outcome);
            U8 data[] = {1};
            t->dataCallback(0, data, 1);
            t.reset();
        },
        "fatal: QDTransferTargetFile::~QDTransferTargetFile - Should have been cleaned up in completion "
        "callback");
}

} // namespace
