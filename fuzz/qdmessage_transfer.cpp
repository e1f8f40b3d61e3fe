// Feeds arbitrary bytes as the body of a transfer message from a peer:
// TransferRequest, TransferInfo, TransferPacket or TransferAbort, decoded by
// the template reader, which hands it to the transfer manager, beside a live
// download into the asset cache. The first byte picks the message (low two
// bits), whether its transfer id is replaced by the live download's (bit 2)
// and whether a new download starts first (bit 3). Nothing here may stop
// the program, and the number of held packets stays bounded.
#include "qdfuzz.h"

#include "qddiskcache.h"
#include "qderror.h"
#include "qdmessagesystem.h"
#include "qdtemplatemessagereader.h"
#include "qdtransfersourceasset.h"
#include "qdtransfertargetvfile.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
const char* const kTemplates = R"(version 2.0
{ TransferPacket High 24 NotTrusted Unencoded
  { TransferData Single { TransferID QDUUID } { ChannelType S32 } { Packet S32 } { Status S32 } { Data Variable 2 } }
}
{ TransferAbort Low 398 NotTrusted Zerocoded { TransferInfo Single { TransferID QDUUID } { ChannelType S32 } } }
{ TransferInfo Low 399 NotTrusted Zerocoded
  { TransferInfo Single { TransferID QDUUID } { ChannelType S32 } { TargetType S32 } { Status S32 } { Size S32 }
    { Params Variable 2 } }
}
{ TransferRequest Low 402 NotTrusted Zerocoded
  { TransferInfo Single { TransferID QDUUID } { ChannelType S32 } { SourceType S32 } { Priority F32 }
    { Params Variable 2 } }
}
)";

const QDHost kPeer(0x0100007f, 13000);

struct Setup
{
    Setup()
    {
        qdfuzz::setUp();
        QDError::setFatalFunction(
            [](const std::string& message)
            {
                std::fprintf(stderr, "fatal: %s\n", message.c_str());
                std::abort();
            });
        char dir[] = "/tmp/qdmessage_transfer_XXXXXX";
        if (!::mkdtemp(dir))
        {
            std::abort();
        }
        QDDiskCache::initParamSingleton(dir, 16 * 1024 * 1024, false);
        system = new QDMessageSystem(0);
        system->loadTemplateText(kTemplates);
        gMessageSystem = system;
        gTransferManager.init();
    }

    QDMessageSystem* system = nullptr;
};

Setup& setup()
{
    static Setup s;
    return s;
}

QDTransferTargetChannel* channel()
{
    return gTransferManager.getTargetChannel(kPeer, TRANSFER_CHANNEL_ASSET);
}

void startDownload()
{
    QDTransferSourceParamsInvItem source;
    source.setAsset(QDUUID::generateNewID(), QDAssetType::AT_NOTECARD);
    QDTransferTargetParamsVFile target;
    target.setAsset(QDUUID::generateNewID(), QDAssetType::AT_NOTECARD);
    target.setCallback(QDAssetStorage::downloadInvItemCompleteCallback,
                       QDInvItemRequest(QDUUID::generateNewID(), QDAssetType::AT_NOTECARD));
    channel()->requestTransfer(source, target, 100.f);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Setup& s = setup();
    if (size < 1 || size > 4096)
    {
        return 0;
    }
    const U8 control = data[0];
    if ((control & 0x08) || channel()->getTargets().empty())
    {
        startDownload();
    }
    // Old downloads go, so that the inputs do not pile up.
    if (channel()->getTargetCount() > 8)
    {
        gTransferManager.cleanupConnection(kPeer);
        startDownload();
    }

    static const std::vector<U8> kNumbers[] = {
        {0xFF, 0xFF, 0x01, 0x92}, {0xFF, 0xFF, 0x01, 0x8F}, {0x18}, {0xFF, 0xFF, 0x01, 0x8E}};
    const unsigned kind = control & 0x03;
    std::vector<U8> packet = {0x00, 0x00, 0x00, 0x00, 0x01, 0x00};
    packet.insert(packet.end(), kNumbers[kind].begin(), kNumbers[kind].end());
    const std::size_t body = packet.size();
    packet.insert(packet.end(), data + 1, data + size);
    if ((control & 0x04) && packet.size() >= body + 16 && !channel()->getTargets().empty())
    {
        std::memcpy(packet.data() + body, channel()->getTargets().back()->getID().mData, 16);
    }

    // Reading a message runs its registered handler: the transfer manager's.
    QDTemplateMessageReader& reader = s.system->getTemplateReader();
    s.system->setCurrentReader(&reader);
    s.system->setSender(kPeer);
    if (reader.validateMessage(packet.data(), S32(packet.size()), kPeer))
    {
        reader.readMessage(packet.data(), kPeer);
    }
    s.system->clearReceiveState();
    for (QDTransferTarget* target : channel()->getTargets())
    {
        qdfuzz::check(target->getHeldCount() <= 101, "held packets bounded");
    }
    qdfuzz::check(gTransferManager.getSourceChannel(kPeer, TRANSFER_CHANNEL_ASSET)->getQueueSize() <=
                      QD_TRANSFER_MAX_QUEUED_SOURCES,
                  "queued sources bounded");
    gTransferManager.updateTransfers();
    return 0;
}
