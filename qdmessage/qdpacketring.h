#ifndef QD_QDPACKETRING_H
#define QD_QDPACKETRING_H

#include "qdhost.h"
#include "qdmessagetypes.h"
#include "qdthrottle.h"

#include <cstdint>
#include <deque>

constexpr S32 MAX_BUFFER_SIZE = 8192;
constexpr S32 SOCKS_HEADER_SIZE = 10;

// One datagram held in a queue of the ring.
class QDPacketBuffer
{
public:
    // An outgoing datagram for host; a size above 8192 is a caller's error.
    QDPacketBuffer(const QDHost& host, const char* datap, S32 size);
    // One datagram read from the socket (size 0 when none waited).
    explicit QDPacketBuffer(S32 hSocket);

    const char* getData() const { return mData; }
    S32 getSize() const { return mSize; }
    const QDHost& getHost() const { return mHost; }
    const QDHost& getReceivingInterface() const { return mReceivingIf; }

private:
    void init(S32 hSocket);

    char mData[MAX_BUFFER_SIZE];
    S32 mSize = 0;
    QDHost mHost;
    QDHost mReceivingIf;
};

using reliable_callback_t = void (*)(void**, S32);

// What the reliable send path hands to the circuit for one datagram.
struct QDReliablePacketParams
{
    QDHost mHost;
    S32 mRetries = 0;
    BOOL mPingBasedRetry = TRUE;
    F32 mTimeout = 0.f;
    reliable_callback_t mCallback = nullptr;
    void** mCallbackData = nullptr;
    const char* mMessageName = nullptr;

    void clear() { *this = QDReliablePacketParams(); }
};

// A reliable datagram kept by its circuit until acknowledged or given up.
class QDReliablePacket
{
public:
    QDReliablePacket(S32 socket, const U8* buf_ptr, S32 buf_len, const QDReliablePacketParams* params);
    ~QDReliablePacket();
    QDReliablePacket(const QDReliablePacket&) = delete;
    QDReliablePacket& operator=(const QDReliablePacket&) = delete;

    S32 mSocket;
    QDHost mHost;
    S32 mRetries;
    BOOL mPingBasedRetry;
    F32 mTimeout;
    reliable_callback_t mCallback;
    void** mCallbackData;
    const char* mMessageName;
    U8* mBuffer = nullptr;
    S32 mBufferLength = 0;
    U32 mPacketID = 0;
    F64 mExpirationTime;
};

// The only door between the message system and its socket: simulated loss
// and bandwidth on top of the plain socket calls, and the SOCKS 5 relay
// envelope while the relay is up.
class QDPacketRing
{
public:
    QDPacketRing();
    ~QDPacketRing();
    QDPacketRing(const QDPacketRing&) = delete;
    QDPacketRing& operator=(const QDPacketRing&) = delete;

    void cleanup();

    void dropPackets(U32 num_to_drop) { mPacketsToDrop += num_to_drop; }
    void setDropPercentage(F32 percent_to_drop) { mDropPercentage = percent_to_drop; }
    void setUseInThrottle(BOOL use_throttle) { mUseInThrottle = use_throttle; }
    void setUseOutThrottle(BOOL use_throttle) { mUseOutThrottle = use_throttle; }
    void setInBandwidth(F32 bps) { mInThrottle.setRate(bps); }
    void setOutBandwidth(F32 bps) { mOutThrottle.setRate(bps); }

    // data must hold 8192 bytes; 0 when nothing is available.
    S32 receivePacket(S32 socket, char* datap);
    S32 receiveFromRing(S32 socket, char* datap);
    BOOL sendPacket(int h_socket, const char* send_buffer, S32 buf_size, const QDHost& host);

    QDHost lastSenderHost() const { return mLastSender; }
    QDHost lastReceivingInterface() const { return mLastReceivingIf; }

    S32 takeBitsIn()
    {
        const S32 bits = mActualBitsIn;
        mActualBitsIn = 0;
        return bits;
    }
    S32 takeBitsOut()
    {
        const S32 bits = mActualBitsOut;
        mActualBitsOut = 0;
        return bits;
    }

    // Relay datagrams refused: from another source than the relay, too short
    // or not a plain IPv4 envelope.
    U32 getRejectedRelayPackets() const { return mRejectedRelayPackets; }
    S32 getInBufferLength() const { return mInBufferLength; }
    S32 getOutBufferLength() const { return mOutBufferLength; }
    std::size_t getReceiveQueueLength() const { return mReceiveQueue.size(); }
    std::size_t getSendQueueLength() const { return mSendQueue.size(); }

private:
    BOOL sendPacketImpl(int h_socket, const char* send_buffer, S32 buf_size, const QDHost& host);
    // True when the datagram must be discarded as simulated loss.
    bool dropThisPacket();

    BOOL mUseInThrottle = FALSE;
    BOOL mUseOutThrottle = FALSE;
    QDThrottle mInThrottle;
    QDThrottle mOutThrottle;
    S32 mActualBitsIn = 0;
    S32 mActualBitsOut = 0;
    S32 mMaxBufferLength = 64000;
    S32 mInBufferLength = 0;
    S32 mOutBufferLength = 0;
    F32 mDropPercentage = 0.f;
    U32 mPacketsToDrop = 0;
    U32 mRejectedRelayPackets = 0;
    std::deque<QDPacketBuffer*> mReceiveQueue;
    std::deque<QDPacketBuffer*> mSendQueue;
    QDHost mLastSender;
    QDHost mLastReceivingIf;
};

#endif
