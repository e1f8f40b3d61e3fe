#ifndef QD_TRANSFERTESTFIXTURE_H
#define QD_TRANSFERTESTFIXTURE_H

#include "qdassetstorage.h"
#include "qdfilesystem.h"
#include "qdmessageprehash.h"
#include "qdtestassetserver.h"
#include "qdtransfermanager.h"
#include "queueingstorage.h"
#include "udptestclient.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace qdtest
{

using Bytes = std::vector<U8>;

// An asset storage whose fetches wait until the test answers them.
class TransferTestStorage : public QueueingStorage
{
public:
    explicit TransferTestStorage(QDMessageSystem* msg) : QueueingStorage(msg) {}

    // Ends the pending fetches of the asset.
    void answer(const QDUUID& id, QDAssetType::EType type, S32 status)
    {
        removeAndCallbackPendingDownloads(id, type, id, type, status, QD_EXSTAT_NONE);
    }

    std::vector<QDUUID> mQueued;

protected:
    void _queueDataRequest(const QDUUID& uuid, QDAssetType::EType type, QDGetAssetCallback callback,
                           void* user_data, bool, bool is_priority) override
    {
        queueDownload(uuid, type, std::move(callback), user_data)->mIsPriority = is_priority;
        mQueued.push_back(uuid);
    }
};

struct AssetOutcome
{
    int calls = 0;
    S32 status = 1;
    QDExtStat ext = 0;
    QDUUID id;
};

inline QDGetAssetCallback recordOutcome(AssetOutcome& outcome)
{
    return [&outcome](const QDUUID& id, QDAssetType::EType, void*, S32 status, QDExtStat ext)
    {
        ++outcome.calls;
        outcome.status = status;
        outcome.ext = ext;
        outcome.id = id;
    };
}

inline void putCached(const QDUUID& id, QDAssetType::EType type, const Bytes& bytes)
{
    QDFileSystem::removeFile(id, type);
    QDFileSystem file(id, type, QDFileSystem::APPEND);
    file.write(bytes.data(), S32(bytes.size()));
}

inline Bytes readCached(const QDUUID& id, QDAssetType::EType type)
{
    if (!QDFileSystem::getExists(id, type))
    {
        return {};
    }
    QDFileSystem file(id, type, QDFileSystem::READ);
    Bytes bytes(std::size_t(std::max(file.getSize(), 0)));
    if (!bytes.empty())
    {
        file.read(bytes.data(), S32(bytes.size()));
    }
    return bytes;
}

// Appends the low `size` bytes of the value, least significant first.
inline void appendLE(Bytes& out, U32 value, int size)
{
    for (int i = 0; i < size; ++i)
    {
        out.push_back(U8(value >> (8 * i)));
    }
}

inline Bytes patterned(std::size_t size, U8 seed = 1)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
    {
        bytes[i] = U8(seed + i * 7);
    }
    return bytes;
}

// The real message system and transfer manager on one side, the test
// simulator with its asset services on the other, a circuit between them
// and an asset storage behind the client.
class TransferFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mStorage = std::make_unique<TransferTestStorage>(&mClient.system());
        gAssetStorage = mStorage.get();
        mClient->enableCircuit(mSim.host(), FALSE);
        // The simulator learns the client's address from its first datagram.
        mClient->newMessageFast(_PREHASH_UseCircuitCode);
        mClient->nextBlockFast(_PREHASH_CircuitCode);
        mClient->addU32Fast(_PREHASH_Code, 1);
        mClient->addUUIDFast(_PREHASH_SessionID, QDUUID());
        mClient->addUUIDFast(_PREHASH_ID, QDUUID());
        mClient->sendMessage(mSim.host());
        mSim.pump();
    }

    void TearDown() override
    {
        // Transfers still running end without callbacks into the test.
        gAssetStorage = nullptr;
        mStorage.reset();
    }

    // Rounds of: the simulator reads and answers, the client receives and
    // runs its acknowledgement pass (which sends for its sources).
    void run(int rounds = 4, double seconds = 0.0)
    {
        for (int i = 0; i < rounds; ++i)
        {
            mSim.pump();
            mClient.pass(seconds);
        }
        mSim.pump();
    }

    void requestItem(const QDUUID& asset_id, AssetOutcome& outcome, bool priority = false,
                     QDAssetType::EType type = QDAssetType::AT_NOTECARD)
    {
        mStorage->getInvItemAsset(mSim.host(), mAgent, mSession, mOwner, mTask, mItem, asset_id, type,
                                  recordOutcome(outcome), nullptr, priority);
    }

    UdpTestClient mClient;
    TestSimulator mSim{installed_template_file()};
    TestAssetServer mServer{mSim};
    std::unique_ptr<TransferTestStorage> mStorage;
    const QDUUID mAgent = QDUUID::generateNewID();
    const QDUUID mSession = QDUUID::generateNewID();
    const QDUUID mOwner = QDUUID::generateNewID();
    const QDUUID mTask = QDUUID::generateNewID();
    const QDUUID mItem = QDUUID::generateNewID();
};

} // namespace qdtest

#endif
