#ifndef QD_QDXFERMANAGER_H
#define QD_QDXFERMANAGER_H

#include "qddir.h"
#include "qdhost.h"
#include "qdmessagetypes.h"
#include "qdthrottle.h"
#include "qdxfer.h"

#include <deque>
#include <list>
#include <memory>
#include <optional>
#include <set>
#include <string>

// Results of an xfer; 0 is success. A peer's abort may carry any other code.
constexpr S32 XFER_ERR_FAILED = -1;
constexpr S32 XFER_ERR_END_OF_FILE = -39;
constexpr S32 XFER_ERR_CANNOT_OPEN_FILE = -42;
constexpr S32 XFER_ERR_FILE_NOT_FOUND = -43;
constexpr S32 XFER_ERR_FILE_EMPTY = -44;
constexpr S32 XFER_ERR_TIMEOUT = -23016;
constexpr S32 XFER_ERR_CIRCUIT_GONE = -23017;

// Packet data sizes: a normal and a big chunk, and the largest data block a
// packet may carry (packet 0 leads with a 4-byte total size).
constexpr S32 XFER_CHUNK_SIZE = 1000;
constexpr S32 XFER_BIG_CHUNK_SIZE = 7680;
constexpr S32 XFER_MAX_DATA_BLOCK = XFER_BIG_CHUNK_SIZE + 4;

// Manages the xfers that move files and cached assets over circuits: the wire
// numbering, the limits on transfers at once, the ack throttle and the checks
// on which local files a peer may ask for.
class QDMessageSystem;

// Uploads to one host: in progress and queued.
struct QDHostStatus
{
    QDHost mHost;
    S32 mActiveCount = 0;
    S32 mPendingCount = 0;
};

// A confirmation waiting for the ack throttle.
struct QDXferAckInfo
{
    U64 mXferID = 0;
    S32 mPacket = 0;
    QDHost mHost;
};

class QDXferManager
{
public:
    // Owned xfers; a list keeps walks valid while callbacks add requests.
    using XferList = std::list<std::unique_ptr<QDXfer>>;

    QDXferManager();
    virtual ~QDXferManager();

    virtual void init();

    virtual void setMaxOutgoingXfersPerCircuit(S32 max) { mMaxOutgoingPerCircuit = max; }
    virtual void setHardLimitOutgoingXfersPerCircuit(S32 max) { mHardLimitOutgoingPerCircuit = max; }
    virtual void setMaxIncomingXfers(S32 max) { mMaxIncoming = max; }
    void setUseAckThrottling(S32 use) { mUseAckThrottling = use; }
    // The ack throttle never goes below what the incoming limit needs.
    void setAckThrottleBPS(F32 bps);

    S32 getMaxOutgoingXfersPerCircuit() const { return mMaxOutgoingPerCircuit; }
    S32 getHardLimitOutgoingXfersPerCircuit() const { return mHardLimitOutgoingPerCircuit; }
    S32 getMaxIncomingXfers() const { return mMaxIncoming; }
    S32 getUseAckThrottling() const { return mUseAckThrottling; }
    const QDThrottle& getAckThrottle() const { return mAckThrottle; }

    virtual U64 getNextID();
    virtual S32 encodePacketNum(S32 packet_num, S32 is_eof);
    virtual S32 decodePacketNum(S32 packet_num);
    virtual BOOL isLastPacket(S32 packet_num);

    // Names a peer may request (transfer) or make us download into (request);
    // each registration is good for one use.
    virtual void expectFileForTransfer(const std::string& filename);
    virtual bool validateFileForTransfer(const std::string& filename);
    virtual void expectFileForRequest(const std::string& filename);
    virtual bool validateFileForRequest(const std::string& filename);

    // The full local path a peer's file request may read, or nothing (with a
    // security warning) when the name and root are not allowed. Consumes a
    // transfer registration when one is what allows it.
    std::optional<std::string> resolveRequestedFile(const std::string& filename, S32 path_root);

    // A temporary file of the cache folder: 5 to 50 characters of letters,
    // digits, '_' and '-', ending in ".tmp".
    static bool isValidCacheFilename(const std::string& filename);

    virtual void cleanup();
    virtual void registerCallbacks(QDMessageSystem* msgsystem);

    // Downloads; a request equal to one already listed returns its id.
    virtual U64 requestFile(const std::string& local_filename, const std::string& remote_filename,
                            EQDPath remote_path, const QDHost& remote_host, BOOL delete_remote_on_completion,
                            QDXferCallback callback, void** user_data, BOOL is_priority = FALSE,
                            BOOL use_big_packets = FALSE);
    virtual void requestVFile(const QDUUID& local_id, const QDUUID& remote_id, QDAssetType::EType type,
                              const QDHost& remote_host, QDXferCallback callback, void** user_data,
                              BOOL is_priority = FALSE);
    void abortRequestById(U64 xfer_id, S32 result_code);
    virtual void startPendingDownloads();

    virtual void processReceiveData(QDMessageSystem* msgsystem, void** user_data);
    virtual void sendConfirmPacket(QDMessageSystem* msgsystem, U64 id, S32 packetnum,
                                   const QDHost& remote_host);
    virtual void processFileRequest(QDMessageSystem* msgsystem, void** user_data);
    virtual void processConfirmation(QDMessageSystem* msgsystem, void** user_data);
    virtual void processAbort(QDMessageSystem* msgsystem, void** user_data);
    virtual void retransmitUnackedPackets();

    virtual void addToList(std::unique_ptr<QDXfer> xfer, XferList& list, BOOL is_priority);
    virtual QDXfer* findXferByID(U64 id, XferList& list);
    virtual void removeXfer(QDXfer* xfer, XferList& list);
    virtual S32 numActiveXfers(const QDHost& host) const;
    virtual S32 numPendingXfers(const QDHost& host) const;
    virtual void changeNumActiveXfers(const QDHost& host, S32 delta);
    virtual void updateHostStatus();
    virtual bool isHostFlooded(const QDHost& host) const;

    XferList& getReceiveList() { return mReceiveList; }
    XferList& getSendList() { return mSendList; }
    std::size_t getAckQueueSize() const { return mAckQueue.size(); }

private:
    // Takes the xfer out of the list, so that it outlives its own callback.
    std::unique_ptr<QDXfer> takeXfer(QDXfer* xfer, XferList& list);
    const QDHostStatus* findHostStatus(const QDHost& host) const;

    XferList mSendList;
    XferList mReceiveList;
    std::list<QDHostStatus> mOutgoingHosts;
    std::deque<QDXferAckInfo> mAckQueue;
    S32 mMaxOutgoingPerCircuit = 10;
    S32 mHardLimitOutgoingPerCircuit = 500;
    S32 mMaxIncoming = 1000;
    S32 mUseAckThrottling = FALSE;
    QDThrottle mAckThrottle{1.f};
    std::multiset<std::string> mExpectedTransfers;
    std::multiset<std::string> mExpectedRequests;
};

extern QDXferManager* gXferManager;
void start_xfer_manager();
void cleanup_xfer_manager();

// Removes one occurrence of the name; false when there is none.
bool qdFindAndRemove(std::multiset<std::string>& names, const std::string& name);

#endif
