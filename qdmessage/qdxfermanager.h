#ifndef QD_QDXFERMANAGER_H
#define QD_QDXFERMANAGER_H

#include "qdmessagetypes.h"
#include "qdthrottle.h"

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
class QDXferManager
{
public:
    QDXferManager();
    virtual ~QDXferManager() = default;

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

private:
    S32 mMaxOutgoingPerCircuit = 10;
    S32 mHardLimitOutgoingPerCircuit = 500;
    S32 mMaxIncoming = 1000;
    S32 mUseAckThrottling = FALSE;
    QDThrottle mAckThrottle{1.f};
    std::multiset<std::string> mExpectedTransfers;
    std::multiset<std::string> mExpectedRequests;
};

// Removes one occurrence of the name; false when there is none.
bool qdFindAndRemove(std::multiset<std::string>& names, const std::string& name);

#endif
