#ifndef QD_QDTRANSFERMANAGER_H
#define QD_QDTRANSFERMANAGER_H

#include "qdhost.h"
#include "qdmessagetypes.h"
#include "qdthrottle.h"
#include "qduuid.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>

class QDDataPacker;
class QDMessageSystem;
class QDTransferConnection;
class QDTransferSourceChannel;
class QDTransferTargetChannel;

// The kinds of channel a host may carry; only the asset channel is opened
// by this program. Statistics are kept for every kind below
// TRANSFER_CHANNEL_COUNT, and no other kind is accepted from a peer.
enum e_transfer_channel_type : S32
{
    TRANSFER_CHANNEL_UNSPECIFIED = 0,
    TRANSFER_CHANNEL_MISC = 1,
    TRANSFER_CHANNEL_ASSET = 2,
    TRANSFER_CHANNEL_COUNT = 3
};

enum e_transfer_source_type : S32
{
    TRANSFER_SOURCE_ASSET = 2,
    TRANSFER_SOURCE_SIM_INV_ITEM = 3,
    TRANSFER_SOURCE_SIM_ESTATE = 4
};

enum e_transfer_target_type : S32
{
    TRANSFER_TARGET_UNSPECIFIED = 0,
    TRANSFER_TARGET_FILE = 1,
    TRANSFER_TARGET_VFILE = 2
};

enum e_status_codes : S32
{
    TRANSFER_OK = 0,
    TRANSFER_DONE = 1,
    // A source without data yet; never sent.
    TRANSFER_SKIP = 2,
    TRANSFER_ABORT = 3,
    TRANSFER_ERROR = -1,
    TRANSFER_UNKNOWN_SOURCE = -2,
    TRANSFER_NO_PERMISSION = -3
};

enum e_estate_type : S32
{
    ESTATE_ASSET_NONE = -1,
    ESTATE_ASSET_COVENANT = 0
};

// Bytes of data a source puts in one packet, and the most a receiver takes.
constexpr S32 QD_TRANSFER_CHUNK_SIZE = 1000;
constexpr S32 QD_TRANSFER_MAX_PACKET_DATA = 2048;
// Largest parameter block either way.
constexpr S32 QD_TRANSFER_MAX_PARAMS = 1024;
// A target refuses to hold more packets than this beyond the expected one.
constexpr S32 QD_TRANSFER_MAX_HELD_PACKETS = 100;
// Sources one peer may have queued on one channel at a time.
constexpr std::size_t QD_TRANSFER_MAX_QUEUED_SOURCES = 256;

// One packet held until the packets before it arrive.
class QDTransferPacket
{
public:
    QDTransferPacket(S32 packet_id, S32 status, const U8* data, S32 size);
    ~QDTransferPacket();
    QDTransferPacket(const QDTransferPacket&) = delete;
    QDTransferPacket& operator=(const QDTransferPacket&) = delete;

    S32 mPacketID;
    S32 mStatus;
    // Owned copy; null when the size is 0.
    U8* mDatap;
    S32 mSize;
};

// What a target asks a source for, packed into the request.
class QDTransferSourceParams
{
public:
    explicit QDTransferSourceParams(S32 source_type) : mType(source_type) {}
    virtual ~QDTransferSourceParams() = default;
    virtual void packParams(QDDataPacker& dp) const = 0;
    virtual bool unpackParams(QDDataPacker& dp) = 0;

    S32 getType() const { return mType; }

protected:
    S32 mType;
};

// Where a target puts what it receives; its kinds add their own fields.
class QDTransferTargetParams
{
public:
    explicit QDTransferTargetParams(S32 target_type) : mType(target_type) {}
    virtual ~QDTransferTargetParams() = default;
    S32 getType() const { return mType; }

protected:
    S32 mType;
};

// The sending end of one transfer, queued on a source channel.
class QDTransferSource
{
public:
    using creator_t = QDTransferSource* (*)(const QDUUID& transfer_id, F32 priority);

    QDTransferSource(S32 source_type, const QDUUID& transfer_id, F32 priority);
    virtual ~QDTransferSource() = default;
    QDTransferSource(const QDTransferSource&) = delete;
    QDTransferSource& operator=(const QDTransferSource&) = delete;

    virtual void initTransfer() = 0;
    virtual void updatePriority() = 0;
    // Hands out packet packet_id of at most max_bytes; when delete_returned
    // is set the caller releases data_handle with delete[].
    virtual S32 dataCallback(S32 packet_id, S32 max_bytes, U8** data_handle, S32& returned_bytes,
                             bool& delete_returned) = 0;
    virtual void completionCallback(S32 status) = 0;
    virtual void packParams(QDDataPacker& dp) const = 0;
    virtual bool unpackParams(QDDataPacker& dp) = 0;
    virtual S32 getNextPacketID() { return mLastPacketID + 1; }
    virtual void setLastPacketID(S32 packet_id) { mLastPacketID = packet_id; }
    // Tells the peer and completes with TRANSFER_ABORT; the caller destroys
    // the source.
    virtual void abortTransfer();

    // Sends a TransferInfo; a failure status also completes the source and
    // destroys it.
    void sendTransferStatus(S32 status);

    const QDUUID& getID() const { return mID; }
    S32 getType() const { return mType; }
    S32 getSize() const { return mSize; }
    QDTransferSourceChannel* getChannel() const { return mChannelp; }
    void setChannel(QDTransferSourceChannel* channel) { mChannelp = channel; }

    static QDTransferSource* createSource(S32 source_type, const QDUUID& transfer_id, F32 priority);
    static void sSetPriority(QDTransferSource*& source, F32 priority);
    static F32 sGetPriority(QDTransferSource* source);

    // Creators for source types other than the asset source; none is
    // registered by this program.
    static std::map<S32, creator_t> sSourceCreateMap;

protected:
    S32 mType;
    QDUUID mID;
    QDTransferSourceChannel* mChannelp = nullptr;
    F32 mPriority;
    S32 mSize = 0;
    S32 mLastPacketID = -1;
};

// The receiving end of one transfer: puts packets back in order.
class QDTransferTarget
{
public:
    QDTransferTarget(S32 target_type, const QDUUID& transfer_id, S32 source_type);
    virtual ~QDTransferTarget();
    QDTransferTarget(const QDTransferTarget&) = delete;
    QDTransferTarget& operator=(const QDTransferTarget&) = delete;

    // Reads the source's parameter block of the TransferInfo.
    virtual bool unpackParams(QDDataPacker& dp) = 0;
    // Takes the caller's parameters; a kind may move owned parts out of
    // them.
    virtual void applyParams(QDTransferTargetParams& params) = 0;
    virtual S32 dataCallback(S32 packet_id, U8* in_datap, S32 in_size) = 0;
    virtual void completionCallback(S32 status) = 0;
    virtual S32 getNextPacketID() { return mLastPacketID + 1; }
    virtual void setLastPacketID(S32 packet_id) { mLastPacketID = packet_id; }

    // Tells the peer and completes with TRANSFER_ABORT; the caller destroys
    // the target.
    void abortTransfer();
    // Holds a packet that came early; false when too many are held.
    bool addDelayedPacket(S32 packet_id, S32 status, const U8* data, S32 size);

    const QDUUID& getID() const { return mID; }
    S32 getType() const { return mType; }
    S32 getSourceType() const { return mSourceType; }
    bool gotInfo() const { return mGotInfo; }
    void setGotInfo(bool got_info) { mGotInfo = got_info; }
    S32 getSize() const { return mSize; }
    void setSize(S32 size) { mSize = size; }
    QDTransferTargetChannel* getChannel() const { return mChannelp; }
    void setChannel(QDTransferTargetChannel* channel) { mChannelp = channel; }
    std::size_t getHeldCount() const { return mDelayedPacketMap.size(); }

    // Removes and returns the held packet of that number, or null.
    std::unique_ptr<QDTransferPacket> takeDelayedPacket(S32 packet_id);

    // Type 1 is a local file, type 2 the asset cache; null and a warning
    // for any other.
    static QDTransferTarget* createTarget(S32 target_type, const QDUUID& transfer_id, S32 source_type);

protected:
    S32 mType;
    S32 mSourceType;
    QDUUID mID;
    QDTransferTargetChannel* mChannelp = nullptr;
    bool mGotInfo = false;
    S32 mSize = 0;
    S32 mLastPacketID = -1;
    std::map<S32, std::unique_ptr<QDTransferPacket>> mDelayedPacketMap;
};

// Sources to one host on one channel type, served highest priority first.
class QDTransferSourceChannel
{
public:
    QDTransferSourceChannel(S32 channel_type, const QDHost& host);
    virtual ~QDTransferSourceChannel();
    QDTransferSourceChannel(const QDTransferSourceChannel&) = delete;
    QDTransferSourceChannel& operator=(const QDTransferSourceChannel&) = delete;

    // The send pass: packets as far as the circuit's asset budget allows.
    void updateTransfers();
    // Queues a source at its priority and takes ownership.
    void addTransferSource(QDTransferSource* sourcep);
    QDTransferSource* findTransferSource(const QDUUID& transfer_id) const;
    // Destroys a queued source; an unknown one is left alone with a warning.
    void deleteTransfer(QDTransferSource* sourcep);

    S32 getChannelType() const { return mChannelType; }
    const QDHost& getHost() const { return mHost; }
    std::size_t getQueueSize() const { return mTransferSources.size(); }
    // The queue in serving order.
    const std::list<QDTransferSource*>& getSources() const { return mTransferSources; }

private:
    S32 mChannelType;
    QDHost mHost;
    std::list<QDTransferSource*> mTransferSources;
    EThrottleCategory mThrottleID = TC_ASSET;
};

// Targets receiving from one host on one channel type, in request order.
class QDTransferTargetChannel
{
public:
    QDTransferTargetChannel(S32 channel_type, const QDHost& host);
    ~QDTransferTargetChannel();
    QDTransferTargetChannel(const QDTransferTargetChannel&) = delete;
    QDTransferTargetChannel& operator=(const QDTransferTargetChannel&) = delete;

    // Starts a transfer from the channel's host; the target takes what it
    // owns out of target_params.
    void requestTransfer(const QDTransferSourceParams& source_params, QDTransferTargetParams& target_params,
                         F32 priority);
    QDTransferTarget* findTransferTarget(const QDUUID& transfer_id) const;
    void deleteTransfer(QDTransferTarget* targetp);

    S32 getChannelType() const { return mChannelType; }
    const QDHost& getHost() const { return mHost; }
    std::size_t getTargetCount() const { return mTransferTargets.size(); }
    const std::list<QDTransferTarget*>& getTargets() const { return mTransferTargets; }

private:
    void sendTransferRequest(QDTransferTarget* targetp, const QDTransferSourceParams& params, F32 priority);

    S32 mChannelType;
    QDHost mHost;
    std::list<QDTransferTarget*> mTransferTargets;
};

// The channels of one host.
class QDTransferConnection
{
public:
    explicit QDTransferConnection(const QDHost& host);
    ~QDTransferConnection();
    QDTransferConnection(const QDTransferConnection&) = delete;
    QDTransferConnection& operator=(const QDTransferConnection&) = delete;

    void updateTransfers();
    QDTransferSourceChannel* getSourceChannel(S32 channel_type);
    QDTransferTargetChannel* getTargetChannel(S32 channel_type);
    const std::list<QDTransferSourceChannel*>& getSourceChannels() const { return mTransferSourceChannels; }
    const std::list<QDTransferTargetChannel*>& getTargetChannels() const { return mTransferTargetChannels; }
    const QDHost& getHost() const { return mHost; }

private:
    QDHost mHost;
    std::list<QDTransferSourceChannel*> mTransferSourceChannels;
    std::list<QDTransferTargetChannel*> mTransferTargetChannels;
};

// Streams resources between sources and targets over typed channels per
// host, driven by the message system. Main thread only.
class QDTransferManager
{
public:
    QDTransferManager() = default;
    virtual ~QDTransferManager();
    QDTransferManager(const QDTransferManager&) = delete;
    QDTransferManager& operator=(const QDTransferManager&) = delete;

    // Registers the message handlers on gMessageSystem; a second call while
    // valid is a programming error.
    void init();
    // Aborts every transfer and forgets every host.
    void cleanup();
    // The send pass of every source channel.
    void updateTransfers();
    // Aborts and forgets the transfers of a host whose circuit is going.
    void cleanupConnection(const QDHost& host);

    QDTransferConnection* getTransferConnection(const QDHost& host);
    QDTransferSourceChannel* getSourceChannel(const QDHost& host, S32 channel_type);
    QDTransferTargetChannel* getTargetChannel(const QDHost& host, S32 channel_type);
    QDTransferSource* findTransferSource(const QDUUID& transfer_id);
    // Lookups that create nothing; null when missing.
    QDTransferSourceChannel* findSourceChannel(const QDHost& host, S32 channel_type) const;
    QDTransferTargetChannel* findTargetChannel(const QDHost& host, S32 channel_type) const;

    bool isValid() const { return mValid; }
    std::size_t getConnectionCount() const { return mTransferConnections.size(); }

    // Bits received per channel type since the statistics last took them.
    S32 getTransferBitsIn(S32 channel_type) const;
    void resetTransferBitsIn(S32 channel_type);
    void addTransferBitsIn(S32 channel_type, S32 bits);

    static void processTransferRequest(QDMessageSystem* mesgsys, void**);
    static void processTransferInfo(QDMessageSystem* mesgsys, void**);
    static void processTransferPacket(QDMessageSystem* mesgsys, void**);
    static void processTransferAbort(QDMessageSystem* mesgsys, void**);
    // Delivery result of a TransferPacket; the data is a heap copy of the
    // transfer id.
    static void reliablePacketCallback(void** user_data, S32 result);

    static bool isKnownChannelType(S32 channel_type)
    {
        return channel_type >= 0 && channel_type < TRANSFER_CHANNEL_COUNT;
    }

private:
    bool mValid = false;
    S32 mTransferBitsIn[TRANSFER_CHANNEL_COUNT] = {0, 0, 0};
    std::map<QDHost, std::unique_ptr<QDTransferConnection>> mTransferConnections;
};

extern QDTransferManager gTransferManager;

#endif
