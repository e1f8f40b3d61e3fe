/*
 * Keeps the state of packet connections, one circuit per host: it numbers packets in and out,
 * resends reliable ones until they are acknowledged or given up, tracks lost ids and measures
 * ping. QDCircuit owns the circuits in a table by host and drives them from its own calls:
 * resendUnackedPackets, sendAcks and updateWatchDogTimers. Its ping set, unacked map, ack map and
 * last-circuit pointer refer to the same objects without owning them, so removal has to clear them
 * all. A reliable packet sits in one of two maps, with retries left or on its last wait, and both
 * share one count and one byte total. Callbacks run in the middle of this work, which is why
 * entries usually leave their map first.
 */
#include "qdcircuit.h"

#include "qderror.h"
#include "qdmessageprehash.h"
#include "qdmessagesystem.h"
#include "qdrand.h"
#include "qdsd.h"
#include "qdtransfermanager.h"

#include <algorithm>
#include <sstream>

// The stored average is clamped between these two, in milliseconds, while getPingDelayAveraged
// applies just the upper one to what it returns.
const F32 QD_AVERAGED_PING_MAX = 2000.f;
const F32 QD_AVERAGED_PING_MIN = 100.f;
const S32 INITIAL_PING_VALUE_MSEC = 1000;
const F32 QD_MINIMUM_RELIABLE_TIMEOUT_SECONDS = 1.f;
const F32 QD_MINIMUM_SEMIRELIABLE_TIMEOUT_SECONDS = 1.f;
const F32 QD_PING_BASED_TIMEOUT_DUMMY = 0.f;
const F32 QD_MAX_LOST_TIMEOUT = 5.f;
const F32 QD_ASSET_STORAGE_TIMEOUT = 5.f;
const F32 CIRCUIT_DUMP_TIMEOUT = 30.f;

namespace
{
// The longest forward jump whose missing ids are noted one by one. With 10 expected, id 25 marks
// 10 to 24 as possibly lost, while id 26 is just logged as out of order.
constexpr S32 MAX_GAP_FILL = 15;
// Compared with the bytes of both reliable maps together, and only while the resend throttle is
// overflowing.
constexpr S32 RESEND_GIVE_UP_BYTES = 512000;
constexpr S32 RESEND_WARN_BYTES = 256000;
constexpr F64 RECENT_RELIABLE_EXPIRY_SECONDS = 60.0;

F64 now_seconds(bool update = false)
{
    return QDMessageSystem::getMessageTimeSeconds(update);
}

U64 now_usecs()
{
    return QDMessageSystem::getMessageTimeUsecs(false);
}

bool verbose()
{
    return gMessageSystem && gMessageSystem->getVerboseLog();
}
} // namespace

// The first packet id expected from the peer is in_id. The random share of the heartbeat spreads
// the first pings of circuits created together, so that they don't all fall due at once.
QDCircuitData::QDCircuitData(const QDHost& host, U32 in_id, F32 circuit_heartbeat_interval, F32 circuit_timeout)
    : mHost(host), mPacketsInID(in_id), mHighestPacketID(in_id), mPingDelay(U32(INITIAL_PING_VALUE_MSEC)),
      mPingDelayAveraged(F32(INITIAL_PING_VALUE_MSEC)), mHeartbeatInterval(circuit_heartbeat_interval),
      mHeartbeatTimeout(circuit_timeout)
{
    const F64 now = now_seconds(true);
    const F32 r = qd_frand();
    mPingTime = now;
    mLastPingSendTime = now + F64(r * mHeartbeatInterval);
    mLastPingReceivedTime = now;
    mNextPingSendTime = mLastPingSendTime + 0.95 * F64(mHeartbeatInterval) + F64(qd_frand(0.1f * mHeartbeatInterval));
    mPeriodTime = now;
    mLocalEndPointID.generate();
}

// Every reliable packet still pending is settled here: its callback gets QD_ERR_CIRCUIT_GONE and
// the packet is deleted. The maps are emptied after their loops, so a callback must not change
// this circuit's packets; QDCircuit takes the circuit out of its table before deleting it, so a
// lookup by host doesn't reach it.
QDCircuitData::~QDCircuitData()
{
    // The host's transfers end before its reliable packets are reported lost.
    gTransferManager.cleanupConnection(mHost);
    std::ostringstream aborted;
    auto settle = [&](std::map<U32, QDReliablePacket*>& packets)
    {
        for (auto& [id, packet] : packets)
        {
            if (gMessageSystem)
            {
                ++gMessageSystem->mFailedResendPackets;
            }
            if (verbose())
            {
                aborted << id << " ";
            }
            if (packet->mCallback)
            {
                packet->mCallback(packet->mCallbackData, QD_ERR_CIRCUIT_GONE);
            }
            --mUnackedPacketCount;
            mUnackedPacketBytes -= packet->mBufferLength;
            delete packet;
        }
        packets.clear();
    };
    settle(mUnackedPackets);
    settle(mFinalRetryPackets);
    if (verbose() && !aborted.str().empty())
    {
        QD_LOG_INFO("Messaging") << "MSG: -> " << mHost << "\tABORTING RELIABLE:\t" << aborted.str();
    }
}

// Returns the id for the next outgoing packet. The count of packets sent keeps growing, while the
// id is masked and starts again at 0 after its largest value; an id smaller than the last one is
// how the wrap is noticed.
U32 QDCircuitData::nextPacketOutID()
{
    ++mPacketsOut;
    const U32 id = (mPacketsOutID + 1) & PACKET_ID_MASK;
    if (id < mPacketsOutID)
    {
        mWrapID = 0;
    }
    mPacketsOutID = id;
    return id;
}

// Restarts the inbound numbering at this id. The record of reliable ids is dropped because it
// belongs to the old numbering, and mWrapID makes checkPacketInID pass over ids below the new
// start.
void QDCircuitData::setPacketInID(U32 id)
{
    id &= PACKET_ID_MASK;
    mPacketsInID = id;
    mRecentlyReceivedReliablePackets.clear();
    mWrapID = id;
}

// Compares an arriving id with the expected one and updates the highest id, the expected id and
// the list of possibly lost packets. The receive_resent flag matters just for ids that are out of
// order and not on that list: a resent one then changes neither the list nor the expected id.
void QDCircuitData::checkPacketInID(U32 id, BOOL receive_resent)
{
    // 8388608 is half of 2^24, so a larger difference is read as a wrap and not as age. With
    // 16777210 as the highest, id 3 gives 16777207 and becomes the new highest; a late 16777211
    // then gives -16777208 and is ignored.
    const F32 delta = F32(mHighestPacketID) - F32(id);
    if (delta > 8388608.f)
    {
        mHighestPacketID = id;
    }
    else if (delta >= -8388608.f)
    {
        mHighestPacketID = std::max(mHighestPacketID, id);
    }

    mLastPacketInTime = now_seconds();
    const bool first = mPacketsIn == 0;
    ++mPacketsIn;
    U32 gap = 0;
    if (first)
    {
        // The first packet sets the start of the numbering, whatever the constructor was given.
        // Ids below it that arrive later fall under mWrapID and are not taken for gaps.
        setPacketInID(id + 1);
    }
    else if (id == mPacketsInID)
    {
        mPacketsInID = (id + 1) & PACKET_ID_MASK;
    }
    else if (id < mWrapID)
    {
    }
    else
    {
        // The distance is counted back from the expected id under the mask, so with 10 expected a
        // late 8 gives 2.
        gap = (mPacketsInID - id) & PACKET_ID_MASK;
        auto lost = mPotentialLostPackets.find(id);
        if (lost != mPotentialLostPackets.end())
        {
            if (verbose())
            {
                QD_LOG_INFO("Messaging") << "MSG: <- " << mHost << "\tRECOVERING LOST:\t" << id;
            }
            // A packet that was just late no longer counts as lost, and the expected id stays
            // where it is because later packets have already moved it on.
            mPotentialLostPackets.erase(lost);
        }
        else if (!receive_resent)
        {
            const U64 t = now_usecs();
            if (mPacketsInID < id && id - mPacketsInID <= U32(MAX_GAP_FILL))
            {
                for (U32 missing = mPacketsInID; missing < id; ++missing)
                {
                    // The arrival time is stored, not a verdict: updateWatchDogTimers counts the
                    // packet as lost if it is still listed once the timeout has passed.
                    mPotentialLostPackets[missing] = t;
                    if (verbose())
                    {
                        QD_LOG_INFO("Messaging") << "MSG: <- " << mHost << "\tPACKET GAP:\t" << missing;
                    }
                }
            }
            else
            {
                QD_LOG_INFO("Messaging") << "packet_out_of_order - got packet " << id << " expecting "
                                         << mPacketsInID << " from " << mHost;
                if (verbose())
                {
                    QD_LOG_INFO("Messaging") << "MSG: <- " << mHost << "\tPACKET GAP:\t" << id << " expected "
                                             << mPacketsInID;
                }
            }
            // Numbering resumes right after the packet that came, so one gap is noted once and not
            // again for each packet that follows.
            mPacketsInID = (id + 1) & PACKET_ID_MASK;
        }
    }
    mLastPacketGap = gap;
}

// Takes a copy of the send parameters into a new packet that this circuit owns until it is
// acknowledged, times out or the circuit goes. Packets with retries left go to the map that is
// resent; with no retries, or no params, a packet just waits for its acknowledgement in the final
// map.
void QDCircuitData::addReliablePacket(S32 socket, U8* buf_ptr, S32 buf_len, QDReliablePacketParams* params)
{
    auto* packet = new QDReliablePacket(socket, buf_ptr, buf_len, params);
    ++mUnackedPacketCount;
    mUnackedPacketBytes += packet->mBufferLength;
    std::map<U32, QDReliablePacket*>& target =
        (params && params->mRetries != 0) ? mUnackedPackets : mFinalRetryPackets;
    // An emplace leaves an existing entry as it is, which keeps the older packet reachable so that
    // its callback, the totals and its memory can be settled before the pointer is replaced.
    auto [it, inserted] = target.emplace(packet->mPacketID, packet);
    if (!inserted)
    {
        // An id still pending from a full wrap of the numbering: the older
        // datagram can no longer be told apart, so it is settled as failed.
        QDReliablePacket* old = it->second;
        if (old->mCallback)
        {
            old->mCallback(old->mCallbackData, QD_ERR_TCP_TIMEOUT);
        }
        --mUnackedPacketCount;
        mUnackedPacketBytes -= old->mBufferLength;
        delete old;
        it->second = packet;
    }
}

// Settles a packet the peer has acknowledged, whichever map it is in. An unknown id is ignored,
// which covers an acknowledgement that comes twice or after the packet was given up.
void QDCircuitData::ackReliablePacket(U32 packet_num)
{
    auto it = mUnackedPackets.find(packet_num);
    std::map<U32, QDReliablePacket*>* owner = &mUnackedPackets;
    if (it == mUnackedPackets.end())
    {
        it = mFinalRetryPackets.find(packet_num);
        owner = &mFinalRetryPackets;
        if (it == mFinalRetryPackets.end())
        {
            return;
        }
    }
    QDReliablePacket* packet = it->second;
    // The entry goes before the callback runs, so the same id acknowledged again from within it
    // finds nothing and the packet is not deleted twice.
    owner->erase(it);
    if (verbose())
    {
        QD_LOG_INFO("Messaging") << "MSG: <- " << mHost << "\tRELIABLE ACKED:\t" << packet_num;
    }
    if (packet->mCallback)
    {
        // A packet with a negative timeout reports QD_ERR_TCP_TIMEOUT even though it was
        // acknowledged.
        packet->mCallback(packet->mCallbackData, packet->mTimeout < 0.f ? QD_ERR_TCP_TIMEOUT : QD_ERR_NOERR);
    }
    --mUnackedPacketCount;
    mUnackedPacketBytes -= packet->mBufferLength;
    delete packet;
}

// Works in two passes: the first resends expired packets as far as the throttle allows and moves
// those without retries to the final map, the second gives up final packets whose last wait is
// over. Returns how many remain in both maps.
S32 QDCircuitData::resendUnackedPackets(F64 now)
{
    bool overflowed = false;
    for (auto it = mUnackedPackets.begin(); it != mUnackedPackets.end();)
    {
        QDReliablePacket* packet = it->second;
        // Once the throttle overflows, nothing more is sent in this pass; the flag stays set and
        // the check isn't repeated.
        if (!overflowed && mThrottles.checkOverflow(TC_RESEND, 0))
        {
            overflowed = true;
        }
        if (overflowed)
        {
            if (mUnackedPacketBytes > RESEND_GIVE_UP_BYTES)
            {
                if (now > packet->mExpirationTime)
                {
                    // Above the give-up limit an expired packet loses its remaining retries
                    // without being sent. Its expiry time is already past, so the second pass
                    // below aborts it in this same call.
                    packet->mRetries = 0;
                    mFinalRetryPackets[it->first] = packet;
                    it = mUnackedPackets.erase(it);
                    continue;
                }
                ++it;
                continue;
            }
            // The packet counter thins the warning out, as it is logged only while mPacketsOut is
            // a multiple of 1024.
            if (mUnackedPacketBytes > RESEND_WARN_BYTES && (mPacketsOut % 1024) == 0)
            {
                QD_LOG_WARN("Messaging") << mHost << " has " << mUnackedPacketBytes
                                         << " bytes of reliable messages waiting";
            }
            break;
        }
        if (now > packet->mExpirationTime)
        {
            --packet->mRetries;
            ++mCurrentResendCount;
            if (gMessageSystem)
            {
                ++gMessageSystem->mResentPackets;
            }
            if (verbose())
            {
                QD_LOG_INFO("Messaging") << "MSG: -> " << packet->mHost << "\tRESENDING RELIABLE:\t"
                                         << packet->mPacketID;
            }
            // The flag is set in the stored buffer, so it stays on for later resends too. It lets
            // the receiver tell a repeat from a new packet that is out of order.
            packet->mBuffer[0] |= PACKET_FLAG_RESENT;
            if (gMessageSystem)
            {
                gMessageSystem->getPacketRing().sendPacket(packet->mSocket,
                                                           reinterpret_cast<const char*>(packet->mBuffer),
                                                           packet->mBufferLength, packet->mHost);
            }
            // The throttle counts bits, so a packet of 1000 bytes is charged as 8000.
            mThrottles.throttleOverflow(TC_RESEND, F32(packet->mBufferLength) * 8.f);
            if (packet->mPingBasedRetry)
            {
                // Waits five averaged pings but at least one second: 400 ms gives 2 seconds, while
                // 100 ms would give half a second and is raised to 1.
                packet->mExpirationTime =
                    now + std::max(F64(QD_MINIMUM_RELIABLE_TIMEOUT_SECONDS), 5.0 * getPingDelayAveraged() / 1000.0);
            }
            else
            {
                packet->mExpirationTime = now + F64(packet->mTimeout);
            }
            if (packet->mRetries == 0)
            {
                // That was the last resend. With its expiry time just renewed, the packet waits
                // once more for an acknowledgement in the final map before it is reported as
                // failed.
                mFinalRetryPackets[it->first] = packet;
                it = mUnackedPackets.erase(it);
                continue;
            }
        }
        ++it;
    }

    for (auto it = mFinalRetryPackets.begin(); it != mFinalRetryPackets.end();)
    {
        QDReliablePacket* packet = it->second;
        if (now <= packet->mExpirationTime)
        {
            ++it;
            continue;
        }
        if (gMessageSystem)
        {
            ++gMessageSystem->mFailedResendPackets;
        }
        if (verbose())
        {
            QD_LOG_INFO("Messaging") << "MSG: -> " << packet->mHost << "\tABORTING RELIABLE:\t" << packet->mPacketID;
        }
        // The entry is erased before the callback, so an acknowledgement handled inside it can't
        // find and delete the same packet.
        it = mFinalRetryPackets.erase(it);
        if (packet->mCallback)
        {
            packet->mCallback(packet->mCallbackData, QD_ERR_TCP_TIMEOUT);
        }
        --mUnackedPacketCount;
        mUnackedPacketBytes -= packet->mBufferLength;
        delete packet;
    }
    return mUnackedPacketCount;
}

// Returns the averaged ping in milliseconds, raised while pings go unanswered so that timeouts
// grow before a late reply arrives. With an interval of 1 second, one ping out for 0.5 seconds
// gives (1 - 1 + 0.5) * 1000 = 500 ms, which replaces a stored 300.
F32 QDCircuitData::getPingDelayAveraged()
{
    F32 in_transit = 0.f;
    if (mPingsInTransit > 0)
    {
        in_transit = F32(((F64(mPingsInTransit) * mHeartbeatInterval - 1.0) + (now_seconds() - mPingTime)) * 1000.0);
    }
    return std::min(std::max(in_transit, mPingDelayAveraged), QD_AVERAGED_PING_MAX);
}

// Queues an id to be acknowledged to the peer. The first one in an empty list also enters the
// circuit in the ack map, which is where sendAcks looks for work.
BOOL QDCircuitData::collectRAck(U32 packet_num)
{
    if (mAcksToSend.empty() && gMessageSystem)
    {
        gMessageSystem->getCircuitTable().mSendAckMap[mHost] = this;
    }
    mAcksToSend.push_back(packet_num);
    // Zero means that no time is set. The time is that of the oldest waiting id and in circuit
    // age, so ids added later don't postpone the sending.
    if (mAckCreationTime == 0.f)
    {
        mAckCreationTime = getAgeInSeconds();
    }
    return TRUE;
}

// Trims the record of reliable ids already received. With 80 as the highest id and oldest_id 50,
// those below 50 go at once; if oldest_id is not below the highest, the numbering may have wrapped
// and nothing is dropped by order.
void QDCircuitData::clearDuplicateList(U32 oldest_id)
{
    if (oldest_id < mHighestPacketID)
    {
        mRecentlyReceivedReliablePackets.erase(mRecentlyReceivedReliablePackets.begin(),
                                               mRecentlyReceivedReliablePackets.lower_bound(oldest_id));
    }
    const U64 now = now_usecs();
    // Ids above the highest one are left from before a wrap. Order says nothing about them, so
    // they go by age, after 60 seconds.
    for (auto it = mRecentlyReceivedReliablePackets.upper_bound(mHighestPacketID);
         it != mRecentlyReceivedReliablePackets.end();)
    {
        if (it->first - mHighestPacketID < 100)
        {
            QD_LOG_WARN("Messaging") << "Probably incorrectly timing out non-wrapped packets!";
        }
        // The times are unsigned, so an entry stamped later than now is given age 0 instead of a
        // huge one.
        const F64 age = now > it->second ? F64(now - it->second) / 1000000.0 : 0.0;
        if (age > RECENT_RELIABLE_EXPIRY_SECONDS)
        {
            QD_LOG_INFO("Messaging") << "Clearing " << it->first << " from recent list";
            it = mRecentlyReceivedReliablePackets.erase(it);
            continue;
        }
        ++it;
    }
}

// A real change of state restarts the numbering both ways at 0. Setting a live circuit alive again
// keeps its ids but still renews the ping time, forgets pings in transit and lifts the block.
void QDCircuitData::setAlive(BOOL b_alive)
{
    if (mAlive != b_alive)
    {
        mPacketsOutID = 0;
        mPacketsInID = 0;
        mAlive = b_alive;
    }
    if (b_alive)
    {
        mLastPingReceivedTime = now_seconds();
        mPingsInTransit = 0;
        mBlocked = FALSE;
    }
}

void QDCircuitData::dumpResendCountAndReset()
{
    if (mCurrentResendCount)
    {
        QD_LOG_INFO("Messaging") << "Circuit: " << mHost << " resent " << mCurrentResendCount << " packets";
        mCurrentResendCount = 0;
    }
}

void QDCircuitData::pingTimerStart()
{
    mPingTime = now_seconds();
    ++mPingsInTransit;
    // The fourth unanswered ping blocks the circuit, and pingTimerStop lifts that at two or fewer.
    // The space between keeps it from flipping back and forth at one limit.
    if (mPingsInTransit > 3)
    {
        mBlocked = TRUE;
    }
}

void QDCircuitData::pingTimerStop(U8 ping_id)
{
    F64 now = now_seconds();
    F64 t = now - mPingTime;
    if (t == 0.0)
    {
        now = now_seconds(true);
    }
    mLastPingReceivedTime = now;

    // Counts how many pings were sent after the one answered. Ping ids are one byte, so with 2
    // sent last, an answer to 254 gives -252 + 256 = 4.
    S32 delta = S32(mLastPingID) - S32(ping_id);
    if (delta < 0)
    {
        delta += 256;
    }
    // The timer was restarted by the newest ping, so one interval is added for each ping sent
    // since the answered one. With an interval of 5 seconds, a delta of 1 and 0.2 seconds on the
    // timer, the delay is 5200 ms.
    mPingDelay = U32((t + F64(delta) * mHeartbeatInterval) * 1000.0);
    const F32 averaged = getPingDelayAveraged();
    // The average rises at once and falls slowly. If it was 200, a ping of 600 gives 120 + 480 =
    // 600; if it was 600, a ping of 200 gives 40 + 480 = 520.
    mPingDelayAveraged = 0.2f * F32(mPingDelay) + 0.8f * std::max(F32(mPingDelay), averaged);
    mPingDelayAveraged = std::clamp(mPingDelayAveraged, QD_AVERAGED_PING_MIN, QD_AVERAGED_PING_MAX);

    // Pings newer than the answered one are still out. This is set after the average, which still
    // needs the old count.
    mPingsInTransit = delta;
    if (mPingsInTransit <= 2 && mBlocked)
    {
        mBlocked = FALSE;
    }
}

// TRUE means that the circuit stays. After too long a silence it is marked dead first, so the
// callback can save it by making it alive again; without a callback, or if it stays dead, FALSE
// tells the table to remove it.
BOOL QDCircuitData::checkCircuitTimeout()
{
    const F64 elapsed = now_seconds() - mLastPingReceivedTime;
    if (elapsed <= F64(mHeartbeatTimeout))
    {
        return TRUE;
    }
    QD_LOG_WARN("Messaging") << "QDCircuitData::checkCircuitTimeout for " << mHost << " last ping " << elapsed
                             << "s seconds ago.";
    setAlive(FALSE);
    if (mTimeoutCallback)
    {
        QD_LOG_WARN("Messaging") << "QDCircuitData::checkCircuitTimeout for " << mHost << " calling callback.";
        mTimeoutCallback(mHost, mTimeoutUserData);
        if (isAlive())
        {
            return TRUE;
        }
    }
    QD_LOG_WARN("Messaging") << "QDCircuitData::checkCircuitTimeout for " << mHost << " still dead, dropping.";
    return FALSE;
}

// Checks for a timeout, sends the next ping with the oldest id still unacknowledged, then counts
// packets that have been missing too long. On FALSE no ping was sent and the caller must remove
// the circuit.
BOOL QDCircuitData::updateWatchDogTimers(QDMessageSystem* msgsys)
{
    const F64 now = now_seconds();
    mLastPingSendTime = now;
    if (!checkCircuitTimeout())
    {
        return FALSE;
    }

    // The oldest id still waiting for the peer's acknowledgement, looking past
    // a wrap of the numbering.
    auto candidate = [this](const std::map<U32, QDReliablePacket*>& packets, bool& wrapped, bool& present)
    {
        present = !packets.empty();
        wrapped = false;
        if (!present)
        {
            return U32(0);
        }
        // An id above the last one sent must date from before a wrap and so is older. With 5 sent
        // last, pending 3 and 16777200 give 16777200; pending 3 and 4 have none above 5, so the
        // first, 3, is taken and wrapped is set.
        auto it = packets.upper_bound(mPacketsOutID);
        if (it == packets.end())
        {
            wrapped = true;
            return packets.begin()->first;
        }
        return it->first;
    };
    bool unacked_wrapped = false;
    bool unacked_present = false;
    bool final_wrapped = false;
    bool final_present = false;
    const U32 unacked_id = candidate(mUnackedPackets, unacked_wrapped, unacked_present);
    const U32 final_id = candidate(mFinalRetryPackets, final_wrapped, final_present);
    // With nothing pending, the ping reports the last id sent.
    U32 oldest = mPacketsOutID;
    if (unacked_wrapped != final_wrapped && unacked_present && final_present)
    {
        // If just one map holds an id from before the wrap, that id is the older one although its
        // number is larger, so a plain minimum would pick wrongly.
        oldest = unacked_wrapped ? final_id : unacked_id;
    }
    else if (unacked_present && final_present)
    {
        oldest = std::min(unacked_id, final_id);
    }
    else if (unacked_present)
    {
        oldest = unacked_id;
    }
    else if (final_present)
    {
        oldest = final_id;
    }

    // Starting the timer counts this ping as in transit, so the averaged ping read below for the
    // loss timeout already includes it.
    pingTimerStart();
    mLastPingID = U8(mLastPingID + 1);
    if (msgsys)
    {
        msgsys->newMessageFast(_PREHASH_StartPingCheck);
        msgsys->nextBlockFast(_PREHASH_PingID);
        msgsys->addU8Fast(_PREHASH_PingID, mLastPingID);
        msgsys->addU32Fast(_PREHASH_OldestUnacked, oldest);
        msgsys->sendMessage(mHost);
    }

    // A missing packet is given 16 averaged pings, at most 5 seconds, here in microseconds: 100 ms
    // gives 1.6 seconds, and from 312.5 ms on the cap applies.
    const U64 timeout =
        U64(std::min(QD_MAX_LOST_TIMEOUT, 16.f * getPingDelayAveraged() / 1000.f) * 1000000.f);
    const U64 now_us = now_usecs();
    for (auto it = mPotentialLostPackets.begin(); it != mPotentialLostPackets.end();)
    {
        if (now_us > it->second && now_us - it->second > timeout)
        {
            ++mPacketsLost;
            if (gMessageSystem)
            {
                ++gMessageSystem->mDroppedPackets;
            }
            if (verbose())
            {
                QD_LOG_INFO("Messaging") << "MSG: <- " << mHost << "\tLOST PACKET:\t" << it->first;
            }
            it = mPotentialLostPackets.erase(it);
            continue;
        }
        ++it;
    }
    return TRUE;
}

// Closes a period once it is longer than 5 seconds. As it is called after a ping, the real length
// varies, so rates divide by it: 10000 bytes in 8 seconds are 10000 bits per second.
void QDCircuitData::updatePeriodStats(F64 now)
{
    const F64 period_length = now - mPeriodTime;
    if (period_length <= 5.0)
    {
        return;
    }
    mPeakBPSIn = std::max(mPeakBPSIn, F32(mBytesInThisPeriod * 8 / period_length));
    mPeakBPSOut = std::max(mPeakBPSOut, F32(mBytesOutThisPeriod * 8 / period_length));
    mBytesInLastPeriod = mBytesInThisPeriod;
    mBytesOutLastPeriod = mBytesOutThisPeriod;
    mBytesInThisPeriod = 0;
    mBytesOutThisPeriod = 0;
    mLastPeriodLength = F32(period_length);
    mPeriodTime = now;
}

void QDCircuitData::getInfo(QDSD& info) const
{
    info["Host"] = mHost.getIPandPort();
    info["Alive"] = S32(mAlive);
    info["Age"] = F64(getAgeInSeconds());
}

void QDCircuitData::dump(std::ostream& s) const
{
    const F32 age = getAgeInSeconds();
    s << "Circuit " << mHost << " " << mRemoteID << " " << (mAlive ? "Alive" : "Not Alive") << " "
      << (mAllowTimeout ? "Timeout Allowed" : "Timeout Not Allowed") << "\n";
    s << " Packets Lost: " << mPacketsLost << " Measured Ping: " << mPingDelay << "ms"
      << " Averaged Ping: " << mPingDelayAveraged << "ms\n";
    // Bytes divided by 128 are kilobits, so 12800 bytes over 10 seconds print as 10. An age or
    // period of zero prints 0 instead of dividing by it.
    s << "Global In/Out " << S32(age) << " sec" << " KBytes: " << mBytesIn / 1024 << "/" << mBytesOut / 1024
      << " Kbps: " << S32(age > 0.f ? (mBytesIn / 128) / age : 0.f) << "/"
      << S32(age > 0.f ? (mBytesOut / 128) / age : 0.f) << " Packets: " << mPacketsIn << "/" << mPacketsOut
      << "\n";
    const F32 period = mLastPeriodLength;
    s << "Recent In/Out   " << period << "s" << " KBytes: " << mBytesInLastPeriod / 1024 << "/"
      << mBytesOutLastPeriod / 1024 << " Kbps: " << S32(period > 0.f ? (mBytesInLastPeriod / 128) / period : 0.f)
      << "/" << S32(period > 0.f ? (mBytesOutLastPeriod / 128) / period : 0.f) << " Peak kbps: "
      << S32(mPeakBPSIn / 1024.f) << "/" << S32(mPeakBPSOut / 1024.f);
}

QDCircuit::QDCircuit(F32 circuit_heartbeat_interval, F32 circuit_timeout)
    : mHeartbeatInterval(circuit_heartbeat_interval), mHeartbeatTimeout(circuit_timeout)
{
}

QDCircuit::~QDCircuit()
{
    mLastCircuit = nullptr;
    mPingSet.clear();
    mUnackedCircuitMap.clear();
    mSendAckMap.clear();
    // Each circuit leaves the table before its pending callbacks run, so
    // that a callback never finds a half-destroyed circuit.
    while (!mCircuitData.empty())
    {
        // The loop takes the first entry anew each time because callbacks run by the delete may
        // change the table, which would break an iterator kept across it.
        QDCircuitData* circuit = mCircuitData.begin()->second;
        mCircuitData.erase(mCircuitData.begin());
        mLastCircuit = nullptr;
        delete circuit;
    }
    mLastCircuit = nullptr;
}

// Remembers the last circuit found, as calls for the same host tend to follow each other. Whatever
// deletes a circuit must therefore clear mLastCircuit, or a later lookup would return a dead
// pointer. Returns null for an unknown host.
QDCircuitData* QDCircuit::findCircuit(const QDHost& host) const
{
    if (mLastCircuit && mLastCircuit->mHost == host)
    {
        return mLastCircuit;
    }
    auto it = mCircuitData.find(host);
    if (it == mCircuitData.end())
    {
        return nullptr;
    }
    mLastCircuit = it->second;
    return mLastCircuit;
}

BOOL QDCircuit::isCircuitAlive(const QDHost& host) const
{
    QDCircuitData* circuit = findCircuit(host);
    return circuit ? circuit->isAlive() : FALSE;
}

// The host must have no circuit yet, since the table entry is overwritten without deleting what it
// held. The table owns the new circuit; the ping set just schedules it.
QDCircuitData* QDCircuit::addCircuitData(const QDHost& host, U32 in_id)
{
    QD_LOG_INFO("Messaging") << "QDCircuit::addCircuitData for " << host;
    auto* circuit = new QDCircuitData(host, in_id, mHeartbeatInterval, mHeartbeatTimeout);
    mCircuitData[host] = circuit;
    mPingSet.insert(circuit);
    mLastCircuit = circuit;
    return circuit;
}

void QDCircuit::removeCircuitData(const QDHost& host)
{
    QD_LOG_INFO("Messaging") << "QDCircuit::removeCircuitData for " << host;
    mLastCircuit = nullptr;
    auto it = mCircuitData.find(host);
    if (it != mCircuitData.end())
    {
        QDCircuitData* circuit = it->second;
        mCircuitData.erase(it);
        if (mPingSet.erase(circuit) == 0)
        {
            QD_LOG_WARN("Messaging") << "Couldn't find entry for next ping in ping set!";
        }
        mUnackedCircuitMap.erase(host);
        mSendAckMap.erase(host);
        // The host argument may be a reference into this very circuit, as in updateWatchDogTimers,
        // so it must not be read after the delete. Callbacks run in here may look up other
        // circuits, so the remembered one is cleared again afterwards.
        delete circuit;
    }
    mLastCircuit = nullptr;
}

// Returns through its arguments the packets and bytes still waiting, summed over the circuits
// visited and read after their resends, so packets just given up are not counted.
void QDCircuit::resendUnackedPackets(S32& unacked_list_length, S32& unacked_list_size)
{
    const F64 now = now_seconds();
    unacked_list_length = 0;
    unacked_list_size = 0;
    // A resend's callback may remove circuits, so the map is walked by key.
    std::vector<QDHost> hosts;
    hosts.reserve(mUnackedCircuitMap.size());
    for (auto& [host, circuit] : mUnackedCircuitMap)
    {
        hosts.push_back(host);
    }
    for (const QDHost& host : hosts)
    {
        auto it = mUnackedCircuitMap.find(host);
        if (it == mUnackedCircuitMap.end())
        {
            continue;
        }
        QDCircuitData* circuit = it->second;
        unacked_list_length += circuit->resendUnackedPackets(now);
        unacked_list_size += circuit->getUnackedPacketBytes();
    }
}

// Sends the queued acknowledgements of circuits whose oldest one has waited longer than
// collect_time, held between 0 and 2 seconds. A longer wait puts more ids in one message; 0 sends
// nearly at once.
void QDCircuit::sendAcks(F32 collect_time)
{
    collect_time = std::clamp(collect_time, 0.f, 2.f);
    for (auto it = mSendAckMap.begin(); it != mSendAckMap.end();)
    {
        QDCircuitData* circuit = it->second;
        const bool has_acks = !circuit->mAcksToSend.empty();
        if (has_acks && circuit->getAgeInSeconds() - circuit->mAckCreationTime <= collect_time)
        {
            ++it;
            continue;
        }
        if (has_acks && gMessageSystem)
        {
            // The list leaves the circuit first: sending may add new acks.
            std::vector<U32> acks;
            acks.swap(circuit->mAcksToSend);
            circuit->mAckCreationTime = 0.f;
            const QDHost host = circuit->mHost;
            std::ostringstream ids;
            std::size_t in_message = 0;
            for (U32 id : acks)
            {
                if (in_message == 0)
                {
                    gMessageSystem->newMessageFast(_PREHASH_PacketAck);
                }
                gMessageSystem->nextBlockFast(_PREHASH_Packets);
                gMessageSystem->addU32Fast(_PREHASH_ID, id);
                if (verbose())
                {
                    ids << id << " ";
                }
                // A full message goes out and the next id opens a new one, so 600 ids leave as
                // 251, 251 and 98.
                if (++in_message == 251)
                {
                    gMessageSystem->sendMessage(host);
                    in_message = 0;
                }
            }
            if (in_message > 0)
            {
                gMessageSystem->sendMessage(host);
            }
            if (verbose())
            {
                QD_LOG_INFO("Messaging") << "MSG: -> " << host << "\tPACKET ACKS:\t" << ids.str();
            }
        }
        it = mSendAckMap.erase(it);
    }
}

void QDCircuit::updateWatchDogTimers(QDMessageSystem* msgsys)
{
    const F64 now = now_seconds();
    // The count is taken at the start because circuits are put back into the set during the loop;
    // it keeps one call from going round endlessly.
    std::size_t count = mPingSet.size();
    while (count-- > 0 && !mPingSet.empty())
    {
        QDCircuitData* circuit = *mPingSet.begin();
        if (!circuit->isAlive())
        {
            // The set is ordered by next ping time, so a circuit is taken out before that time
            // changes and put back after. A dead circuit is moved on by one interval without a
            // ping, so it doesn't hold up the live ones.
            mPingSet.erase(mPingSet.begin());
            circuit->mNextPingSendTime = now + F64(mHeartbeatInterval);
            mPingSet.insert(circuit);
            continue;
        }
        if (circuit->mNextPingSendTime > now)
        {
            // The earliest comes first, so if this one isn't due, none behind it is.
            break;
        }
        if (circuit->updateWatchDogTimers(msgsys))
        {
            mPingSet.erase(circuit);
            // Varies the gap around the interval so that pings of many circuits drift apart; an
            // interval of 5 seconds gives about 4.75 to 5.25.
            circuit->mNextPingSendTime =
                now + 0.95 * F64(mHeartbeatInterval) + F64(qd_frand(0.1f * mHeartbeatInterval));
            mPingSet.insert(circuit);
            circuit->mThrottles.dynamicAdjust();
            circuit->updatePeriodStats(now);
        }
        else
        {
            removeCircuitData(circuit->mHost);
        }
    }
}

void QDCircuit::dumpResends()
{
    for (auto& [host, circuit] : mCircuitData)
    {
        circuit->dumpResendCountAndReset();
    }
}

void QDCircuit::getInfo(QDSD& info) const
{
    QDSD circuits = QDSD::emptyArray();
    for (const auto& [host, circuit] : mCircuitData)
    {
        QDSD one = QDSD::emptyMap();
        circuit->getInfo(one);
        circuits.append(one);
    }
    info["Circuits"] = circuits;
}

std::ostream& operator<<(std::ostream& s, const QDCircuit& circuit)
{
    s << "Circuit Info:" << "\n";
    for (const auto& [host, data] : circuit.mCircuitData)
    {
        data->dump(s);
        s << "\n\n";
    }
    return s;
}
