// The receive and send passes of the message system, its clock and the lock
// on the current reader.

#include "qdmessagesystem.h"

#include "qdassetstorage.h"
#include "qdcorehttpcoroutine.h"
#include "qdcoros.h"
#include "qderror.h"
#include "qdformat.h"
#include "qdmessagestringtable.h"
#include "qdmessageprehash.h"
#include "qdmessagereader.h"
#include "qdpumpio.h"
#include "qdsd.h"
#include "qdsdmessagebuilder.h"
#include "qdtemplatemessagebuilder.h"
#include "qdtemplatemessagereader.h"
#include "qdtimer.h"
#include "qdtransfermanager.h"
#include "qdtransfertargetvfile.h"
#include "qdxfermanager.h"

#include <algorithm>
#include <cstring>
#include <iomanip>
#include <sstream>

namespace
{
// Budget for deciding how many waiting acknowledgements may ride on an outgoing packet. A message
// already longer than this carries none.
constexpr S32 MAX_ACK_BUDGET_BYTES = 1200;
// The number of appended acknowledgements travels in a single trailing byte, so this limit must
// stay below 256.
constexpr S32 MAX_APPENDED_ACKS = 250;
constexpr S32 BIG_MESSAGE_BYTES = 1500;
constexpr S32 EXTRA_BIG_MESSAGE_BYTES = 4000;
constexpr F32 RESEND_DUMP_INTERVAL = 30.f;
constexpr S32 DEFAULT_RELIABLE_RETRIES = 3;
constexpr F32 RELIABLE_TIMEOUT_FACTOR = 5.f;
// Stands in for the measured ping when the host has no circuit. With the factor of 5 it gives 5 *
// 2000 / 1000 = 10 seconds, unless the minimum timeout is higher.
constexpr F32 PING_WITHOUT_CIRCUIT_MSEC = 2000.f;

// Reads the most significant byte first, so 00 00 01 02 gives 258. Each byte is widened to U32
// before its shift; otherwise a top byte of 0x80 or more would be shifted into the sign bit of an
// int.
U32 read_be32(const U8* p)
{
    return (U32(p[0]) << 24) | (U32(p[1]) << 16) | (U32(p[2]) << 8) | U32(p[3]);
}

void write_be32(U8* p, U32 v)
{
    p[0] = U8(v >> 24);
    p[1] = U8(v >> 16);
    p[2] = U8(v >> 8);
    p[3] = U8(v);
}
} // namespace

// Returns the cached clock unless update is set, so code running between two refreshes sees the
// same time. Without a message system there is no cache, and the clock is read directly.
// totalTime() counts microseconds, hence the division.
F64 QDMessageSystem::getMessageTimeSeconds(bool update)
{
    if (!gMessageSystem)
    {
        return F64(totalTime()) / 1000000.0;
    }
    if (update)
    {
        gMessageSystem->mCachedMessageTime = F64(totalTime()) / 1000000.0;
    }
    return gMessageSystem->mCachedMessageTime;
}

// With a message system present, this converts the cached seconds back to microseconds, so it is
// as old as the cache and passes through floating point.
U64 QDMessageSystem::getMessageTimeUsecs(bool update)
{
    if (!gMessageSystem)
    {
        return totalTime();
    }
    return U64(getMessageTimeSeconds(update) * 1000.0 * 1000.0);
}

// Holds the reader lock for the lifetime of the object and makes the template reader current. The
// lock is taken first, so the owner id and the reader pointer are changed only while it is held.
LockMessageChecker::LockMessageChecker(QDMessageSystem* msgsystem)
    : mCurrentReader(&msgsystem->mCurrentReader), mReaderLock(&msgsystem->mReaderLock), mOwnsLock(TRUE),
      mMessageSystem(msgsystem)
{
    mReaderLock->lock();
    msgsystem->mReaderLockOwner = boost::this_fiber::get_id();
    *mCurrentReader = msgsystem->mTemplateReader.get();
}

// Undoes the constructor in reverse. The reader pointer and the owner id are reset before the
// unlock, because once the lock is released another fiber may take it and store its own values.
LockMessageChecker::~LockMessageChecker()
{
    *mCurrentReader = nullptr;
    if (mOwnsLock)
    {
        mMessageSystem->mReaderLockOwner = boost::fibers::fiber::id();
        mReaderLock->unlock();
    }
}

// Gives 0 while no reader is current, as is the case after a LockMessageChecker has gone.
S32 QDMessageSystem::getReceiveSize() const
{
    return mCurrentReader ? mCurrentReader->getMessageSize() : 0;
}

// Expands a zero-coded packet into mEncodedRecvBuffer and redirects data and data_size to the
// result. Returns the coded size, or 0 if the packet was not coded and data still points to the
// original bytes. On overflow data_size becomes 0, so callers must look at the size as well as the
// return value.
S32 QDMessageSystem::zeroCodeExpand(U8** data, S32* data_size)
{
    if (*data_size < PHL_OFFSET + 1)
    {
        QD_LOG_WARN("Messaging") << "zeroCodeExpand() called with data_size of " << *data_size;
    }
    mTotalExpandBytesIn += *data_size;
    if (*data_size < PHL_OFFSET || !(**data & PACKET_FLAG_ZEROCODED))
    {
        return 0;
    }
    const S32 in_size = *data_size;
    ++mCompressedPacketsIn;
    mCompressedBytesIn += in_size;
    **data &= U8(~PACKET_FLAG_ZEROCODED);

    const U8* in = *data;
    U8* out = mEncodedRecvBuffer;
    // The header is copied verbatim and expansion starts after it, so zeros in the packet id are
    // not mistaken for runs. The flag was cleared beforehand, so the copy no longer claims to be
    // coded.
    std::memcpy(out, in, PHL_OFFSET);
    S32 n = PHL_OFFSET;
    S32 pos = PHL_OFFSET;
    *data = mEncodedRecvBuffer;

    auto overflow = [&](int which)
    {
        QD_LOG_WARN("Messaging") << "attempt to write past reasonable encoded buffer size " << which;
        callExceptionFunc(MEX_WROTE_PAST_BUFFER_SIZE);
        *data_size = 0;
        return in_size;
    };

    // A zero byte is followed by its run length, and each further zero before that length adds
    // 256. Thus 00 05 becomes 5 zeros, one here and four below, while 00 00 05 becomes 1 + 256 + 4
    // = 261.
    while (pos < in_size)
    {
        if (n >= MAX_BUFFER_SIZE)
        {
            return overflow(1);
        }
        const U8 byte = in[pos++];
        out[n++] = byte;
        if (byte != 0)
        {
            continue;
        }
        while (pos < in_size && in[pos] == 0)
        {
            ++pos;
            // Checked before the write: the extra zero may not land past
            // the buffer either.
            if (n + 1 > MAX_BUFFER_SIZE - 256)
            {
                return overflow(2);
            }
            out[n++] = 0;
            std::memset(out + n, 0, 255);
            n += 255;
        }
        // The input ended inside a run, so there is no length byte to read. The zeros written so
        // far are kept.
        if (pos >= in_size)
        {
            break;
        }
        // The loop above has consumed the zeros, so count is at least 1 and count - 1 cannot go
        // negative. The run's first zero is already in the output.
        const S32 count = in[pos];
        if (n > MAX_BUFFER_SIZE - count)
        {
            return overflow(3);
        }
        std::memset(out + n, 0, std::size_t(count - 1));
        n += count - 1;
        ++pos;
    }
    *data_size = n;
    mUncompressedBytesIn += n;
    return in_size;
}

// Hides circuits that exist but are no longer alive, so null means either unknown or dead. Code
// that must tell the two apart asks mCircuitInfo directly, as sendMessage() does.
QDCircuitData* QDMessageSystem::findCircuit(const QDHost& host, bool)
{
    QDCircuitData* circuit = mCircuitInfo->findCircuit(host);
    if (circuit && circuit->isAlive())
    {
        return circuit;
    }
    return nullptr;
}

// A host without a circuit counts as untrusted.
BOOL QDMessageSystem::isTrustedSender(const QDHost& host) const
{
    QDCircuitData* circuit = mCircuitInfo->findCircuit(host);
    return circuit && circuit->getTrusted();
}

// Appends one record to the table that dumpReceiveCounts() later totals and processAcks() empties.
// When the table is full the packet is only logged, not counted. Template number 0 is stored if no
// template was recognised.
void QDMessageSystem::addCountRecord(BOOL invalid, const char* overflow_text)
{
    if (mNumMessageCounts < MAX_MESSAGE_COUNT_NUM)
    {
        const QDMessageTemplate* msg_template = mTemplateReader->getTemplate();
        MessageCountRecord& record = mMessageCountList[mNumMessageCounts++];
        record.mMessageNum = msg_template ? msg_template->getMessageNumber() : 0;
        record.mMessageBytes = mCurrentReader ? mCurrentReader->getMessageSize() : 0;
        record.mInvalid = invalid;
    }
    else
    {
        QD_LOG_WARN("Messaging") << overflow_text << MAX_MESSAGE_COUNT_NUM << " packets without clearing counts";
    }
}

namespace
{
std::string verbose_line(const QDHost& host, S32 size, U32 coded, U32 id, const char* name)
{
    std::ostringstream line;
    // A coded size of 0 means the packet was not zero-coded, so the plain size is printed in both
    // columns.
    line << "MSG: <- " << host << qdformat("\t%6d\t%6d\t%6d ", size, coded ? S32(coded) : size, id)
         << (name ? name : "");
    return line.str();
}
} // namespace

// Called before the message is decoded, so packet ids and bytes are accounted for even if decoding
// then fails. cdp is null for a UseCircuitCode message from a host without a live circuit.
void QDMessageSystem::logValidMsg(QDCircuitData* cdp, const QDHost& host, BOOL recv_reliable, BOOL recv_resent,
                                  BOOL recv_acks)
{
    addCountRecord(FALSE, "Got more than ");
    if (cdp)
    {
        cdp->checkPacketInID(mCurrentRecvPacketID, recv_resent);
        // Counts the bytes as they came off the socket, including appended acknowledgements and
        // before zero expansion.
        cdp->addBytesIn(mTrueReceiveSize);
    }
    if (mVerboseLog)
    {
        QD_LOG_INFO("Messaging") << verbose_line(host, getReceiveSize(), mIncomingCompressedSize,
                                                 mCurrentRecvPacketID, getMessageName())
                                 << (recv_reliable ? " reliable" : "") << (recv_resent ? " resent" : "")
                                 << (recv_acks ? " acks" : "");
    }
}

void QDMessageSystem::logMsgFromInvalidCircuit(const QDHost& host, BOOL recv_reliable)
{
    if (mVerboseLog)
    {
        QD_LOG_INFO("Messaging") << verbose_line(host, getReceiveSize(), mIncomingCompressedSize,
                                                 mCurrentRecvPacketID, getMessageName())
                                 << (recv_reliable ? " reliable" : "") << " REJECTED";
    }
    addCountRecord(TRUE, "Got more than ");
}

void QDMessageSystem::logTrustedMsgFromUntrustedCircuit(const QDHost& host)
{
    const char* name = getMessageName();
    if (name != _PREHASH_RequestTrustedCircuit)
    {
        QD_LOG_WARN("Messaging") << "Received trusted message on untrusted circuit. "
                                 << "Will reply with deny. "
                                 << "Message: " << (name ? name : "") << " Host: " << host;
    }
    addCountRecord(TRUE, "got more than ");
}

// Reads packets until one is accepted or the socket has nothing left, so a call handles at most
// one accepted message and a caller drains the queue by repeating it while it returns TRUE. The
// lock argument is not used inside, but it obliges the caller to hold a LockMessageChecker, which
// installs the current reader.
BOOL QDMessageSystem::checkMessages(LockMessageChecker&, S64)
{
    QDTransferTargetVFile::updateQueue(false);
    BOOL valid_packet = FALSE;
    // No counts means that nothing has been recorded since processAcks() last reset them, so this
    // marks the start of a new measuring period. Later calls in the same period keep the cached
    // time.
    if (mNumMessageCounts == 0)
    {
        mCachedMessageTime = F64(totalTime()) / 1000000.0;
        mMessageCountTime = getMessageTimeSeconds();
    }

    S32 acks = 0;
    S32 true_rcv_size = 0;
    U8* buffer = mTrueReceiveBuffer;
    do
    {
        clearReceiveState();
        bool recv_reliable = false;
        bool recv_resent = false;
        acks = 0;

        true_rcv_size = mPacketRing.receivePacket(mSocket, reinterpret_cast<char*>(mTrueReceiveBuffer));
        mTrueReceiveSize = true_rcv_size;
        mLastSender = mPacketRing.lastSenderHost();
        mLastReceivingIF = mPacketRing.lastReceivingInterface();

        if (true_rcv_size == 0)
        {
            valid_packet = FALSE;
            // Leaves the loop, whereas the continue statements below jump to its condition. Those
            // must set valid_packet to FALSE first, or the loop could stop on a discarded packet.
            break;
        }
        // Keeps the datagram as received, because zeroCodeExpand() clears a flag in the receive
        // buffer.
        std::memcpy(mLastPacketBytes, mTrueReceiveBuffer, std::size_t(true_rcv_size));
        mLastPacketSize = true_rcv_size;
        if (true_rcv_size < PHL_OFFSET + 1)
        {
            QD_LOG_WARN("Messaging") << "Invalid (too short) packet discarded " << true_rcv_size;
            callExceptionFunc(MEX_PACKET_TOO_SHORT);
            ++mMalformedPackets;
            valid_packet = FALSE;
            continue;
        }

        const QDHost host = mLastSender;
        S32 receive_size = true_rcv_size;
        buffer = mTrueReceiveBuffer;
        if (buffer[0] & PACKET_FLAG_ACKS)
        {
            // The last byte holds the number of acknowledgements, each a 4-byte id placed just
            // before it. A 100-byte packet with 3 of them leaves 100 - 1 - 12 = 87 bytes of
            // message. The check makes sure that at least one byte remains after the header.
            acks = buffer[true_rcv_size - 1];
            if (true_rcv_size <= acks * 4 + PHL_OFFSET + 1)
            {
                QD_LOG_WARN("Messaging") << "Malformed packet received. Packet size " << true_rcv_size - 1
                                         << " with invalid no. of acks " << acks;
                ++mMalformedPackets;
                valid_packet = FALSE;
                continue;
            }
            receive_size = true_rcv_size - 1 - acks * 4;
        }

        // Runs after the acknowledgements are cut off, since they are not part of the zero-coded
        // data. From here on buffer may point to the expansion buffer instead of the receive
        // buffer.
        mIncomingCompressedSize = U32(zeroCodeExpand(&buffer, &receive_size));
        mCurrentRecvPacketID = read_be32(buffer + 1);

        QDCircuitData* cdp = findCircuit(host, true);
        if (cdp && acks > 0)
        {
            // Walks backwards from the count byte, in the receive buffer and not in buffer,
            // because the expanded copy does not contain the acknowledgements.
            const U8* ack_ptr = mTrueReceiveBuffer + true_rcv_size - 1;
            for (S32 i = 0; i < acks; ++i)
            {
                ack_ptr -= 4;
                cdp->ackReliablePacket(read_be32(ack_ptr));
                // An acknowledgement's callback may close circuits.
                cdp = findCircuit(host, false);
                if (!cdp)
                {
                    break;
                }
            }
            if (cdp && !cdp->getUnackedPacketCount())
            {
                // Counterpart of the insertion in sendMessage(): a circuit stays in this map only
                // while it has packets waiting for acknowledgement.
                mCircuitInfo->mUnackedCircuitMap.erase(host);
            }
        }

        recv_reliable = buffer[0] & PACKET_FLAG_RELIABLE;
        recv_resent = buffer[0] & PACKET_FLAG_RESENT;

        if (recv_resent && cdp && cdp->isDuplicateResend(mCurrentRecvPacketID))
        {
            if (recv_reliable)
            {
                // The packet is not handled again, but it is acknowledged again: the sender
                // repeats it because it has not seen an acknowledgement, and would go on doing so.
                cdp->collectRAck(mCurrentRecvPacketID);
            }
            QD_LOG_DEBUG("Messaging") << "Discarding duplicate resend from " << host;
            if (mVerboseLog)
            {
                QD_LOG_INFO("Messaging") << verbose_line(host, receive_size, mIncomingCompressedSize,
                                                         mCurrentRecvPacketID, "(unknown)")
                                         << (recv_reliable ? " reliable" : "") << " resent "
                                         << (acks > 0 ? "acks" : "") << " DISCARD DUPLICATE";
            }
            ++mInPackets;
            valid_packet = FALSE;
            continue;
        }

        valid_packet = mTemplateReader->validateMessage(buffer, receive_size, host, cdp && cdp->getTrusted());
        if (!valid_packet)
        {
            clearReceiveState();
        }
        else if (cdp)
        {
            if (!cdp->getTrusted() && mTemplateReader->isTrusted())
            {
                // Must come before the state is cleared, as the log line and the count record are
                // taken from the current message.
                logTrustedMsgFromUntrustedCircuit(host);
                clearReceiveState();
                // Only queued here; processAcks() sends the reply. As this is a set, several such
                // messages from one host before that lead to a single reply.
                mDenyTrustedCircuitSet.insert(host);
                valid_packet = FALSE;
            }
            else
            {
                logValidMsg(cdp, host, recv_reliable, recv_resent, acks > 0);
                // The sender and packet id are what the handler sees.
                mLastSender = host;
                valid_packet = mTemplateReader->readMessage(buffer, host);
            }
        }
        else if (getMessageName() == _PREHASH_UseCircuitCode)
        {
            logValidMsg(nullptr, host, recv_reliable, recv_resent, acks > 0);
            mLastSender = host;
            valid_packet = mTemplateReader->readMessage(buffer, host);
        }
        else
        {
            logMsgFromInvalidCircuit(host, recv_reliable);
            clearReceiveState();
            valid_packet = FALSE;
        }

        // Looked up again because handling the message may have added or removed circuits, which
        // would leave the earlier pointer out of date. Unlike the first lookup, this one also
        // finds circuits that are not alive.
        cdp = mCircuitInfo->findCircuit(host);
        if (valid_packet)
        {
            ++mInPackets;
            mTotalBytesIn += U64(mTrueReceiveSize);
            // A reliable packet is recorded and acknowledged only after it was read successfully.
            // One that fails validation or decoding gets no acknowledgement here.
            if (recv_reliable && cdp)
            {
                cdp->recordReliableReceived(mCurrentRecvPacketID, getMessageTimeUsecs());
                cdp->collectRAck(mCurrentRecvPacketID);
                ++mReliablePacketsIn;
            }
        }
        else if (!cdp)
        {
            QD_LOG_WARN("Messaging") << "Invalid Packet from invalid circuit " << host;
            ++mOffCircuitPackets;
        }
        else
        {
            ++mInvalidOnCircuitPackets;
        }
        // The loop condition now tests the message size after expansion, so a rejected packet
        // whose expansion overflowed, with size 0, ends the pass.
        true_rcv_size = receive_size;
    } while (!valid_packet && true_rcv_size > 0);

    if (getMessageTimeSeconds() - mCircuitPrintTime > F64(mCircuitPrintFreq))
    {
        dumpCircuitInfo();
        mCircuitPrintTime = getMessageTimeSeconds();
    }
    if (!valid_packet)
    {
        clearReceiveState();
    }
    return valid_packet;
}

// Housekeeping between receive passes: it drives transfers and timeouts, resends and acknowledges
// packets, answers the queued denials, and closes the measuring period that checkMessages()
// opened.
void QDMessageSystem::processAcks(LockMessageChecker&, F32 collect_time)
{
    const F64 mt_sec = getMessageTimeSeconds();
    gTransferManager.updateTransfers();
    // Xfer uploads resend on the same beat as the circuits' own packets.
    if (gXferManager)
    {
        gXferManager->retransmitUnackedPackets();
    }
    if (gAssetStorage)
    {
        gAssetStorage->checkForTimeouts();
    }
    mCircuitInfo->updateWatchDogTimers(this);
    mCircuitInfo->resendUnackedPackets(mUnackedListDepth, mUnackedListSize);
    mCircuitInfo->sendAcks(collect_time);

    if (!mDenyTrustedCircuitSet.empty())
    {
        QD_LOG_INFO("Messaging") << "Sending queued DenyTrustedCircuit messages.";
        // The hosts are moved to a local set so that entries added while replies go out wait for
        // the next pass and do not disturb the iteration. The explicit clear is needed because a
        // moved-from set is not guaranteed to be empty.
        const std::set<QDHost> hosts = std::move(mDenyTrustedCircuitSet);
        mDenyTrustedCircuitSet.clear();
        for (const QDHost& host : hosts)
        {
            reallySendDenyTrustedCircuit(host);
        }
    }

    // A negative limit switches the respective trigger off, here for the count and below for the
    // elapsed time.
    bool dump = mMaxMessageCounts >= 0 && mNumMessageCounts >= mMaxMessageCounts;
    if (mMaxMessageTime >= 0.f)
    {
        // Refreshes the cached clock, because the cached value may still be the one from the start
        // of the period and would give an elapsed time of zero.
        mReceiveTime = F32(getMessageTimeSeconds(true) - mMessageCountTime);
        if (mReceiveTime > mMaxMessageTime)
        {
            dump = true;
        }
    }
    if (dump)
    {
        dumpReceiveCounts();
    }
    // Reset only after the dump, which reads both the records and the decode times cleared below.
    // A count of zero also tells checkMessages() to start a new period.
    mNumMessageCounts = 0;
    for (auto& [number, msg_template] : mTemplatesByNumber)
    {
        msg_template->mDecodeTimeThisFrame = 0.f;
    }

    if (mt_sec - mResendDumpTime > F64(RESEND_DUMP_INTERVAL))
    {
        mResendDumpTime = mt_sec;
        mCircuitInfo->dumpResends();
    }
}

// Tries the socket first and runs the HTTP pump only when that gave no message. The result then
// tells whether the pump raised the packet count.
BOOL QDMessageSystem::checkAllMessages(LockMessageChecker& lmc, S64 frame_count, QDPumpIO* http_pump)
{
    if (lmc.getMessageSystem()->checkMessages(lmc, frame_count))
    {
        return TRUE;
    }
    // Sampled after checkMessages(), which also counts discarded duplicates, so that only packets
    // arriving through the pump make a difference.
    const U32 packets_in = mInPackets;
    if (http_pump)
    {
        http_pump->pump();
        http_pump->callback();
    }
    return packets_in != mInPackets;
}

// The circuit is needed for its local endpoint id, which goes into the reply. It may have
// disappeared since the host was queued, in which case nothing is sent.
void QDMessageSystem::reallySendDenyTrustedCircuit(const QDHost& host)
{
    QDCircuitData* cdp = mCircuitInfo->findCircuit(host);
    if (!cdp)
    {
        QD_LOG_WARN("Messaging") << "Not sending DenyTrustedCircuit to host without a circuit.";
        return;
    }
    QD_LOG_INFO("Messaging") << "Sending DenyTrustedCircuit to " << host;
    newMessageFast(_PREHASH_DenyTrustedCircuit);
    nextBlockFast(_PREHASH_DataBlock);
    addUUIDFast(_PREHASH_EndPointID, cdp->getLocalEndPointID());
    sendMessage(host);
}

// Rebuilds the per-template totals from the records of the current period. They are zeroed first,
// so repeated dumps do not add up.
void QDMessageSystem::dumpReceiveCounts()
{
    for (auto& [number, msg_template] : mTemplatesByNumber)
    {
        msg_template->mReceivedCount = 0;
        msg_template->mReceivedBytes = 0;
        msg_template->mInvalidCount = 0;
    }
    for (S32 i = 0; i < mNumMessageCounts; ++i)
    {
        auto found = mTemplatesByNumber.find(mMessageCountList[i].mMessageNum);
        if (found == mTemplatesByNumber.end())
        {
            // Records without a known template, such as those stored with an unregistered number,
            // have no totals to go into.
            continue;
        }
        ++found->second->mReceivedCount;
        found->second->mReceivedBytes += U32(mMessageCountList[i].mMessageBytes);
        if (mMessageCountList[i].mInvalid)
        {
            ++found->second->mInvalidCount;
        }
    }
    if (mNumMessageCounts > 0)
    {
        QD_LOG_DEBUG("Messaging") << "Dump: " << mNumMessageCounts << " messages processed in " << mReceiveTime
                                  << "s" << " seconds";
        for (auto& [name, msg_template] : mTemplatesByName)
        {
            if (msg_template->mReceivedCount == 0)
            {
                continue;
            }
            // Share of the period spent decoding this message: 0.004 s out of 0.05 s is 8 percent.
            // The test avoids dividing by zero when no time was measured, and the 0.5 added below
            // rounds to the nearest whole number.
            const F32 share = mReceiveTime > 0.f ? msg_template->mDecodeTimeThisFrame * 100.f / mReceiveTime : 0.f;
            std::ostringstream line;
            line << "Num: " << std::setw(3) << msg_template->mReceivedCount << " Bytes: " << std::setw(6)
                 << msg_template->mReceivedBytes << " Invalid: " << std::setw(3) << msg_template->mInvalidCount
                 << " " << name << " " << S32(share + 0.5f) << "%";
            QD_LOG_INFO("Messaging") << line.str();
        }
    }
}

void QDMessageSystem::dumpCircuitInfo()
{
    std::ostringstream text;
    text << *mCircuitInfo;
    QD_LOG_DEBUG("Messaging") << text.str();
}

void QDMessageSystem::clearMessage()
{
    // Without this, a reliable request left over from the discarded message would apply to the
    // next one sent.
    mReliablePending = FALSE;
    if (mCurrentBuilder)
    {
        mCurrentBuilder->clearMessage();
    }
}

BOOL QDMessageSystem::isSendFullFast(const char* blockname)
{
    return mCurrentBuilder->isMessageFull(blockname);
}

BOOL QDMessageSystem::isSendFull(const char* blockname)
{
    // The fast variant is given the string table's own pointer for the name, so a plain string is
    // looked up first. Null is passed through.
    return isSendFullFast(blockname ? QDMessageStringTable::getInstance()->getString(blockname) : nullptr);
}

S32 QDMessageSystem::sendReliable(const QDHost& host)
{
    // The timeout given here is only a placeholder, since the ping-based flag makes the other
    // overload compute its own.
    return sendReliable(host, DEFAULT_RELIABLE_RETRIES, TRUE, QD_PING_BASED_TIMEOUT_DUMMY, nullptr, nullptr);
}

S32 QDMessageSystem::sendReliable(const QDHost& host, S32 retries, BOOL ping_based_timeout, F32 timeout,
                                  reliable_callback_t callback, void** callback_data)
{
    if (ping_based_timeout)
    {
        QDCircuitData* cdp = mCircuitInfo->findCircuit(host);
        const F32 ping = cdp ? cdp->getPingDelayAveraged() : PING_WITHOUT_CIRCUIT_MSEC;
        // Ping is in milliseconds and the timeout in seconds: an average of 400 ms gives 5 * 400 /
        // 1000 = 2 seconds, raised to the minimum if that is larger. The caller's timeout is
        // ignored in this branch.
        timeout = std::max(QD_MINIMUM_RELIABLE_TIMEOUT_SECONDS, RELIABLE_TIMEOUT_FACTOR * ping / 1000.f);
    }
    mReliablePending = TRUE;
    mReliablePacketParams.mHost = host;
    mReliablePacketParams.mRetries = retries;
    mReliablePacketParams.mPingBasedRetry = ping_based_timeout;
    mReliablePacketParams.mTimeout = timeout;
    mReliablePacketParams.mCallback = callback;
    mReliablePacketParams.mCallbackData = callback_data;
    mReliablePacketParams.mMessageName = mCurrentBuilder ? mCurrentBuilder->getMessageName() : nullptr;
    return sendMessage(host);
}

// Packs the pending callback for the HTTP path, which has no packet acknowledgement to trigger it.
// The pointers are copied into the lambda, so it still works after sendMessage() clears the
// parameters. Empty if the send is not reliable or has no callback.
std::function<void(S32)> QDMessageSystem::pendingReliableCompletion() const
{
    if (!mReliablePending || !mReliablePacketParams.mCallback)
    {
        return {};
    }
    const reliable_callback_t callback = mReliablePacketParams.mCallback;
    void** data = mReliablePacketParams.mCallbackData;
    return [callback, data](S32 status) { callback(data, status); };
}

// Returns the bytes of the packet including appended acknowledgements, 1 for a message launched
// over HTTP, or 0 if the host is invalid or its circuit is missing or dead.
S32 QDMessageSystem::sendMessage(const QDHost& host)
{
    // A message that is already built is reused, so it can go to several hosts in turn; only the
    // header is rewritten for each.
    if (!mCurrentBuilder->isBuilt())
    {
        mSendSize = S32(mCurrentBuilder->buildMessage(mSendBuffer, MAX_BUFFER_SIZE, 0));
    }
    if (!host.isValid())
    {
        return 0;
    }
    const char* name = mCurrentBuilder->getMessageName();
    QDCircuitData* cdp = mCircuitInfo->findCircuit(host);
    if (!cdp)
    {
        if (mVerboseLog)
        {
            QD_LOG_INFO_ONCE("Messaging") << "MSG: -> " << host << "\tUNKNOWN CIRCUIT:\t" << (name ? name : "");
        }
        QD_LOG_WARN_ONCE("Messaging") << "sendMessage - Trying to send " << (name ? name : "")
                                      << " on unknown circuit " << host;
        return 0;
    }
    if (!cdp->isAlive())
    {
        if (mVerboseLog)
        {
            QD_LOG_INFO("Messaging") << "MSG: -> " << host << "\tDEAD CIRCUIT\t\t" << (name ? name : "");
        }
        QD_LOG_WARN("Messaging") << "sendMessage - Trying to send message " << (name ? name : "")
                                 << " to dead circuit " << host;
        return 0;
    }

    // Structured messages go over HTTP and skip packet ids, compression and resending. The
    // completion is created before the reliable state is reset, as it is built from that state.
    if (mCurrentBuilder == mQDSDBuilder.get())
    {
        const QDSD message = mQDSDBuilder->getMessage();
        launchUntrustedSimulatorMessage(host, name ? name : "", message, pendingReliableCompletion());
        mReliablePending = FALSE;
        mReliablePacketParams.clear();
        return 1;
    }

    // Clears the flag byte and the 4-byte packet id, since an earlier send of the same built
    // message may have left its flags there.
    std::memset(mSendBuffer, 0, 5);
    cdp->nextPacketOutID();
    write_be32(mSendBuffer + 1, cdp->getPacketOutID());

    U8* buf_ptr = mSendBuffer;
    U32 buffer_length = U32(mSendSize);
    // From here on the packet is described by buf_ptr and length. mSendSize keeps the uncompressed
    // size for the log and for the next host.
    mTemplateBuilder->compressMessage(buf_ptr, buffer_length);
    S32 length = S32(buffer_length);

    if (length > BIG_MESSAGE_BYTES && name != _PREHASH_ChildAgentUpdate && name != _PREHASH_SendXferPacket)
    {
        QD_LOG_WARN("Messaging") << "sendMessage - Trying to send "
                                 << (length > EXTRA_BIG_MESSAGE_BYTES ? "EXTRA " : "") << "BIG message "
                                 << (name ? name : "") << " - " << length;
    }

    if (mReliablePending)
    {
        buf_ptr[0] |= PACKET_FLAG_RELIABLE;
        if (!cdp->getUnackedPacketCount())
        {
            mCircuitInfo->mUnackedCircuitMap[host] = cdp;
        }
        // Registered before acknowledgements are appended and their flag is set, so the length
        // given for resending covers the message alone.
        cdp->addReliablePacket(mSocket, buf_ptr, length, &mReliablePacketParams);
        ++mReliablePacketsOut;
    }

    std::ostringstream appended;
    // A length of 1190 leaves room for 10 / 4 = 2 ids; one of 1300 gives a negative number and
    // therefore none. PacketAck messages are left out below.
    const S32 space_left = (MAX_ACK_BUDGET_BYTES - length) / 4;
    std::vector<U32>& pending = cdp->acksToSend();
    if (space_left > 0 && !pending.empty() && name != _PREHASH_PacketAck)
    {
        const S32 count = std::min({space_left, S32(pending.size()), MAX_APPENDED_ACKS});
        buf_ptr[0] |= PACKET_FLAG_ACKS;
        for (S32 i = 0; i < count; ++i)
        {
            write_be32(buf_ptr + length, pending[std::size_t(i)]);
            length += 4;
            if (mVerboseLog)
            {
                appended << pending[std::size_t(i)] << " ";
            }
        }
        pending.erase(pending.begin(), pending.begin() + count);
        // The count goes last, because the receiver finds the ids by starting from the final byte
        // of the packet.
        buf_ptr[length++] = U8(count);
    }

    if (mPacketRing.sendPacket(mSocket, reinterpret_cast<const char*>(buf_ptr), length, host))
    {
        cdp->addBytesOut(length);
    }
    else
    {
        ++mSendPacketFailureCount;
    }

    if (mVerboseLog)
    {
        QD_LOG_INFO("Messaging") << "MSG: -> " << host
                                 << qdformat("\t%6d\t%6d\t%6d ", mSendSize, length, cdp->getPacketOutID())
                                 << (name ? name : "") << (mReliablePending ? " reliable " : "")
                                 << (appended.str().empty() ? "" : "\tACKS:\t") << appended.str();
    }

    ++mOutPackets;
    mTotalBytesOut += length;
    mReliablePending = FALSE;
    mReliablePacketParams.clear();
    return length;
}

void QDMessageSystem::launchUntrustedSimulatorMessage(const QDHost& host, const std::string& name, const QDSD& body,
                                                      std::function<void(S32)> completion)
{
    const std::string url = host.getUntrustedMessageCap();
    // The lambda copies its values and does not capture this, since the coroutine can outlive the
    // call that launched it.
    QDCoros::getInstance()->launch("QDMessageSystem::sendUntrustedSimulatorMessageCoro",
                                   [url, name, body, completion]()
                                   { sendUntrustedSimulatorMessageCoro(url, name, body, completion); });
}

S32 QDMessageSystem::sendMessage(const QDHost& host, const char* name, const QDSD& message)
{
    if (!host.isValid())
    {
        QD_LOG_WARN("Messaging") << "trying to send message to invalid host";
        return 0;
    }
    launchUntrustedSimulatorMessage(host, name ? name : "", message, pendingReliableCompletion());
    // Means that the request was launched, not that it arrived; the outcome is reported through
    // the completion.
    return 1;
}

// Parameters are taken by value so they remain valid while the coroutine is suspended waiting for
// the HTTP response.
void QDMessageSystem::sendUntrustedSimulatorMessageCoro(std::string url, std::string message, QDSD body,
                                                        std::function<void(S32)> callback)
{
    auto adapter = std::make_shared<QDCoreHttpUtil::HttpCoroutineAdapter>("untrustedSimulatorMessage", 0, 0);
    auto request = std::make_shared<QDCore::HttpRequest>();
    if (url.empty())
    {
        QD_LOG_WARN("Messaging") << "sendUntrustedSimulatorMessageCoro called with empty capability!";
        return;
    }
    QD_LOG_INFO("Messaging") << "sendUntrustedSimulatorMessageCoro: message " << message << " to cap " << url;
    QDSD post_data = QDSD::emptyMap();
    post_data["message"] = message;
    post_data["body"] = body;
    const QDSD result = adapter->postAndSuspend(request, url, post_data);
    const QDSD http_results = result[QDCoreHttpUtil::HttpCoroutineAdapter::HTTP_RESULTS];
    const QDCore::HttpStatus status = QDCoreHttpUtil::HttpCoroutineAdapter::getStatusFromQDSD(http_results);
    if (callback)
    {
        // Translates the HTTP result into the status codes of the reliable callbacks. Every failed
        // request is reported as a timeout, whatever its actual HTTP status.
        callback(status ? QD_ERR_NOERR : QD_ERR_TCP_TIMEOUT);
    }
}
