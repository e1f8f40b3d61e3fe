/*
 * Declares the bookkeeping behind a datagram message system that talks to many peers, each one
 * known by its host. QDCircuitData holds the state of one peer, and QDCircuit keeps those objects
 * in a map by host, with further maps and a set that point at the same circuits. A message handler
 * finds the circuit through QDCircuit and then reports acknowledgements and pings to it. Periodic
 * work goes the other way: QDCircuit has table-wide passes for watchdog timers, resends and
 * acknowledgements, and QDCircuitData has the matching operations for one circuit. Since several
 * containers share bare circuit pointers, removing a circuit concerns all of them.
 */
#ifndef QD_QDCIRCUIT_H
#define QD_QDCIRCUIT_H

#include "qdhost.h"
#include "qdmessagetypes.h"
#include "qdpacketring.h"
#include "qdthrottle.h"
#include "qdtimer.h"
#include "qduuid.h"

#include <map>
#include <ostream>
#include <set>
#include <vector>

class QDMessageSystem;
class QDSD;

// Twenty-four one bits: masking keeps ids in the range 0 to 0xFFFFFF, so one step past 0xFFFFFF
// comes out as 0.
constexpr U32 PACKET_ID_MASK = 0xFFFFFF;

extern const F32 QD_AVERAGED_PING_MAX;
extern const F32 QD_AVERAGED_PING_MIN;
extern const S32 INITIAL_PING_VALUE_MSEC;
extern const F32 QD_MINIMUM_RELIABLE_TIMEOUT_SECONDS;
extern const F32 QD_MINIMUM_SEMIRELIABLE_TIMEOUT_SECONDS;
extern const F32 QD_PING_BASED_TIMEOUT_DUMMY;
extern const F32 QD_MAX_LOST_TIMEOUT;
extern const F32 QD_ASSET_STORAGE_TIMEOUT;
extern const F32 CIRCUIT_DUMP_TIMEOUT;

using circuit_timeout_callback_t = void (*)(const QDHost& host, void* user_data);

// The state kept for one peer: sequence numbers, loss and duplicate
// detection, reliable datagrams awaiting acknowledgement, acknowledgements
// owed, the heartbeat and traffic statistics.
class QDCircuitData
{
public:
    QDCircuitData(const QDHost& host, U32 in_id, F32 circuit_heartbeat_interval, F32 circuit_timeout);
    ~QDCircuitData();
    // Copies are ruled out because the packet maps hold raw QDReliablePacket pointers, which two
    // circuits would then share.
    QDCircuitData(const QDCircuitData&) = delete;
    QDCircuitData& operator=(const QDCircuitData&) = delete;

    S32 resendUnackedPackets(F64 now);
    void clearDuplicateList(U32 oldest_id);
    void dumpResendCountAndReset();

    U32 nextPacketOutID();
    U32 getPacketOutID() const { return mPacketsOutID; }
    void checkPacketInID(U32 id, BOOL receive_resent);
    void setPacketInID(U32 id);

    void addReliablePacket(S32 socket, U8* buf_ptr, S32 buf_len, QDReliablePacketParams* params);
    // May run a callback that closes this very circuit, so a caller has to look the circuit up
    // again before touching it, as process_packet_ack does.
    void ackReliablePacket(U32 packet_num);
    // Ask this before recordReliableReceived: for packet 42 it is false until 42 is recorded and
    // true from then on, so recording first would make the first copy look like a resend.
    BOOL isDuplicateResend(U32 packetnum) const { return mRecentlyReceivedReliablePackets.contains(packetnum); }
    void recordReliableReceived(U32 packetnum, U64 usecs) { mRecentlyReceivedReliablePackets[packetnum] = usecs; }
    BOOL collectRAck(U32 packet_num);

    BOOL updateWatchDogTimers(QDMessageSystem* msgsys);
    BOOL checkCircuitTimeout();
    void pingTimerStart();
    void pingTimerStop(U8 ping_id);
    F32 getPingDelayAveraged();

    void setAlive(BOOL b_alive);
    BOOL isAlive() const { return mAlive; }
    BOOL isBlocked() const { return mBlocked; }
    BOOL getAllowTimeout() const { return mAllowTimeout; }
    void setAllowTimeout(BOOL allow) { mAllowTimeout = allow; }
    BOOL getTrusted() const { return mTrusted; }
    void setTrusted(BOOL t) { mTrusted = t; }
    // Only the pointer to the user data is kept, so what it points to must last as long as the
    // callback can be called.
    void setTimeoutCallback(circuit_timeout_callback_t callback, void* user_data)
    {
        mTimeoutCallback = callback;
        mTimeoutUserData = user_data;
    }

    U32 getPingDelay() const { return mPingDelay; }
    S32 getPingsInTransit() const { return mPingsInTransit; }
    U32 getPacketsIn() const { return mPacketsIn; }
    U32 getPacketsOut() const { return mPacketsOut; }
    S32 getPacketsLost() const { return mPacketsLost; }
    S32 getBytesIn() const { return mBytesIn; }
    S32 getBytesOut() const { return mBytesOut; }
    S32 getUnackedPacketCount() const { return mUnackedPacketCount; }
    S32 getUnackedPacketBytes() const { return mUnackedPacketBytes; }
    F64 getNextPingSendTime() const { return mNextPingSendTime; }
    U32 getLastPacketGap() const { return mLastPacketGap; }
    F64 getLastPacketInTime() const { return mLastPacketInTime; }
    F32 getAgeInSeconds() const { return mExistenceTimer.getElapsedTimeF32(); }
    const QDHost& getHost() const { return mHost; }
    QDThrottleGroup& getThrottleGroup() { return mThrottles; }
    const QDUUID& getLocalEndPointID() const { return mLocalEndPointID; }
    const QDUUID& getRemoteID() const { return mRemoteID; }
    const QDUUID& getRemoteSessionID() const { return mRemoteSessionID; }
    void setRemoteID(const QDUUID& id) { mRemoteID = id; }
    void setRemoteSessionID(const QDUUID& id) { mRemoteSessionID = id; }
    U32 getExpectedInID() const { return mPacketsInID; }
    std::size_t getPotentialLostCount() const { return mPotentialLostPackets.size(); }
    std::size_t getAcksToSendCount() const { return mAcksToSend.size(); }
    const std::vector<U32>& getAcksToSend() const { return mAcksToSend; }
    // Hands out the live list. A change made through it does not touch QDCircuit::mSendAckMap,
    // which tracks the owing circuits separately.
    std::vector<U32>& acksToSend() { return mAcksToSend; }
    void setAckCreationTime(F32 t) { mAckCreationTime = t; }
    F32 getAckCreationTime() const { return mAckCreationTime; }

    // Feeds the lifetime total and the current period together; 100 and then 50 bytes raise both
    // by 150.
    void addBytesIn(S32 bytes)
    {
        mBytesIn += bytes;
        mBytesInThisPeriod += bytes;
    }
    void addBytesOut(S32 bytes)
    {
        mBytesOut += bytes;
        mBytesOutThisPeriod += bytes;
    }

    void getInfo(QDSD& info) const;
    void dump(std::ostream& s) const;

private:
    // QDCircuit needs this to reach fields that have no public setter, such as mNextPingSendTime.
    friend class QDCircuit;
    void updatePeriodStats(F64 now);

    QDHost mHost;
    QDUUID mRemoteID;
    QDUUID mRemoteSessionID;
    QDThrottleGroup mThrottles;
    U32 mWrapID = 0;
    U32 mPacketsOutID = 0;
    // This field and mHighestPacketID have no default value, unlike mPacketsOutID, so the
    // constructor must set both. The same goes for the two ping delays and the two heartbeat
    // settings.
    U32 mPacketsInID;
    U32 mHighestPacketID;
    circuit_timeout_callback_t mTimeoutCallback = nullptr;
    void* mTimeoutUserData = nullptr;
    BOOL mTrusted = FALSE;
    BOOL mAllowTimeout = TRUE;
    BOOL mAlive = TRUE;
    BOOL mBlocked = FALSE;
    F64 mPingTime = 0.0;
    F64 mLastPingSendTime = 0.0;
    F64 mLastPingReceivedTime = 0.0;
    // Sort key of QDCircuit::mPingSet. It must not change while the circuit is in the set: take
    // the circuit out, change the time, put it back. Otherwise the set's order breaks and a later
    // find or erase can miss the circuit.
    F64 mNextPingSendTime = 0.0;
    S32 mPingsInTransit = 0;
    U8 mLastPingID = 0;
    U32 mPingDelay;
    F32 mPingDelayAveraged;
    std::map<U32, U64> mPotentialLostPackets;
    std::map<U32, U64> mRecentlyReceivedReliablePackets;
    std::vector<U32> mAcksToSend;
    F32 mAckCreationTime = 0.f;
    std::map<U32, QDReliablePacket*> mUnackedPackets;
    std::map<U32, QDReliablePacket*> mFinalRetryPackets;
    // process_packet_ack takes the circuit out of mUnackedCircuitMap once this reads zero, so it
    // must stay in step with the packets pending.
    S32 mUnackedPacketCount = 0;
    S32 mUnackedPacketBytes = 0;
    F64 mLastPacketInTime = 0.0;
    QDUUID mLocalEndPointID;
    U32 mPacketsOut = 0;
    U32 mPacketsIn = 0;
    S32 mPacketsLost = 0;
    S32 mBytesIn = 0;
    S32 mBytesOut = 0;
    F32 mLastPeriodLength = -1.f;
    S32 mBytesInLastPeriod = 0;
    S32 mBytesOutLastPeriod = 0;
    S32 mBytesInThisPeriod = 0;
    S32 mBytesOutThisPeriod = 0;
    F32 mPeakBPSIn = 0.f;
    F32 mPeakBPSOut = 0.f;
    F64 mPeriodTime = 0.0;
    QDTimer mExistenceTimer;
    S32 mCurrentResendCount = 0;
    U32 mLastPacketGap = 0;
    F32 mHeartbeatInterval;
    F32 mHeartbeatTimeout;
};

// All circuits by host, with the side indexes that keep each pass's work
// to the circuits that need it.
class QDCircuit
{
public:
    QDCircuit(F32 circuit_heartbeat_interval, F32 circuit_timeout);
    ~QDCircuit();
    QDCircuit(const QDCircuit&) = delete;
    QDCircuit& operator=(const QDCircuit&) = delete;

    QDCircuitData* findCircuit(const QDHost& host) const;
    BOOL isCircuitAlive(const QDHost& host) const;
    QDCircuitData* addCircuitData(const QDHost& host, U32 in_id);
    // Pointers obtained earlier from findCircuit must not be used after this call.
    void removeCircuitData(const QDHost& host);

    void updateWatchDogTimers(QDMessageSystem* msgsys);
    void resendUnackedPackets(S32& unacked_list_length, S32& unacked_list_size);
    void sendAcks(F32 collect_time);
    void dumpResends();
    void getInfo(QDSD& info) const;

    std::size_t size() const { return mCircuitData.size(); }
    const std::map<QDHost, QDCircuitData*>& circuits() const { return mCircuitData; }

    // Circuits with reliable datagrams pending, and circuits owing acks.
    std::map<QDHost, QDCircuitData*> mUnackedCircuitMap;
    // Like the map above it, this holds bare pointers, so an entry left behind after its circuit
    // is deleted would dangle.
    std::map<QDHost, QDCircuitData*> mSendAckMap;

private:
    struct PingOrder
    {
        bool operator()(const QDCircuitData* a, const QDCircuitData* b) const
        {
            if (a->getNextPingSendTime() != b->getNextPingSendTime())
            {
                return a->getNextPingSendTime() < b->getNextPingSendTime();
            }
            // Two circuits due at the same moment, say both at 5.0, are told apart by address.
            // Without this tie-break the set would take them for equal and refuse the second,
            // which would then get no place in the ping order.
            return a > b;
        }
    };

    std::map<QDHost, QDCircuitData*> mCircuitData;
    std::set<QDCircuitData*, PingOrder> mPingSet;
    // Mutable so that const lookups such as findCircuit can change it. It must not keep pointing
    // at a circuit that has been removed.
    mutable QDCircuitData* mLastCircuit = nullptr;
    F32 mHeartbeatInterval;
    F32 mHeartbeatTimeout;

    friend std::ostream& operator<<(std::ostream& s, const QDCircuit& circuit);
};

std::ostream& operator<<(std::ostream& s, const QDCircuit& circuit);

#endif
