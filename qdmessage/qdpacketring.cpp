/*
 * Moves datagrams between the message system and the UDP socket. A direction with its throttle off
 * passes them straight through; with the throttle on they wait in a first-in, first-out queue of
 * heap buffers and leave as the bandwidth budget allows. Simulated loss applies to incoming
 * datagrams. While the SOCKS 5 relay is up, sending puts a 10-byte header before the payload. The
 * last sender is shared state that a later receive overwrites, so callers read it right after
 * receiving.
 */
#include "qdpacketring.h"

#include "qderror.h"
#include "qdmessagesystem.h"
#include "qdnet.h"
#include "qdproxy.h"
#include "qdrand.h"
#include "qdtimer.h"

#include <cstring>

QDPacketBuffer::QDPacketBuffer(const QDHost& host, const char* datap, S32 size) : mHost(host)
{
    if (size > MAX_BUFFER_SIZE)
    {
        QD_LOG_ERROR() << "Sending packet > " << MAX_BUFFER_SIZE << " of size " << size;
        return;
    }
    // A null pointer or a size of zero or less leaves an empty buffer, as does the oversize case
    // above, so getSize can differ from the size passed in.
    if (datap && size > 0)
    {
        std::memcpy(mData, datap, std::size_t(size));
        mSize = size;
    }
}

QDPacketBuffer::QDPacketBuffer(S32 hSocket)
{
    init(hSocket);
}

void QDPacketBuffer::init(S32 hSocket)
{
    // The receive has to come first: get_sender reports the source of the datagram read last, so
    // another receive in between would pair these bytes with the wrong host.
    mSize = receive_packet(hSocket, mData);
    mHost = get_sender();
    mReceivingIf = get_receiving_interface();
}

QDReliablePacket::QDReliablePacket(S32 socket, const U8* buf_ptr, S32 buf_len, const QDReliablePacketParams* params)
    : mSocket(socket)
{
    if (params)
    {
        mHost = params->mHost;
        mRetries = params->mRetries;
        mPingBasedRetry = params->mPingBasedRetry;
        mTimeout = params->mTimeout;
        mCallback = params->mCallback;
        mCallbackData = params->mCallbackData;
        mMessageName = params->mMessageName;
    }
    else
    {
        mRetries = 0;
        mPingBasedRetry = TRUE;
        mTimeout = 0.f;
        mCallback = nullptr;
        mCallbackData = nullptr;
        mMessageName = nullptr;
    }
    // Dividing totalTime by a million gives seconds, to which the timeout is added: at 5,000,000
    // with a timeout of 2.5 the packet expires at 7.5.
    mExpirationTime = F64(totalTime()) / 1000000.0 + F64(mTimeout);
    if (buf_ptr && buf_len >= 5)
    {
        // The id sits in bytes 1 to 4, high byte first: 00 00 01 02 gives 258. With fewer than
        // five bytes it stays 0.
        mPacketID = (U32(buf_ptr[1]) << 24) | (U32(buf_ptr[2]) << 16) | (U32(buf_ptr[3]) << 8) | U32(buf_ptr[4]);
    }
    if (mRetries != 0 && buf_ptr && buf_len > 0)
    {
        mBuffer = new U8[std::size_t(buf_len)];
        std::memcpy(mBuffer, buf_ptr, std::size_t(buf_len));
        mBufferLength = buf_len;
    }
}

QDReliablePacket::~QDReliablePacket()
{
    mCallback = nullptr;
    delete[] mBuffer;
}

QDPacketRing::QDPacketRing() : mInThrottle(256000.f), mOutThrottle(64000.f)
{
}

QDPacketRing::~QDPacketRing()
{
    cleanup();
}

void QDPacketRing::cleanup()
{
    for (QDPacketBuffer* packet : mReceiveQueue)
    {
        delete packet;
    }
    mReceiveQueue.clear();
    for (QDPacketBuffer* packet : mSendQueue)
    {
        delete packet;
    }
    mSendQueue.clear();
}

bool QDPacketRing::dropThisPacket()
{
    // A random hit adds to the count that dropPackets also feeds, and the block below takes one
    // off, so a hit does not use up a requested burst: with 3 pending, a hit makes 4 and this
    // datagram leaves 3.
    if (mDropPercentage != 0.f && qd_frand(100.f) < mDropPercentage)
    {
        ++mPacketsToDrop;
    }
    if (mPacketsToDrop != 0)
    {
        --mPacketsToDrop;
        return true;
    }
    return false;
}

S32 QDPacketRing::receiveFromRing(S32, char* datap)
{
    if (mInThrottle.checkOverflow(0))
    {
        return 0;
    }
    if (mReceiveQueue.empty())
    {
        return 0;
    }
    QDPacketBuffer* packet = mReceiveQueue.front();
    mReceiveQueue.pop_front();
    const S32 size = packet->getSize();
    std::memcpy(datap, packet->getData(), std::size_t(size));
    // Sender and interface are taken over here rather than when the socket was read, so that they
    // belong to the datagram being returned.
    mLastSender = packet->getHost();
    mLastReceivingIf = packet->getReceivingInterface();
    delete packet;
    mInBufferLength -= size;
    mInThrottle.throttleOverflow(F32(size) * 8.f);
    return size;
}

S32 QDPacketRing::receivePacket(S32 socket, char* datap)
{
    if (!mUseInThrottle)
    {
        S32 size = 0;
        if (QDProxy::sUDPProxyEnabled)
        {
            char buffer[MAX_BUFFER_SIZE + SOCKS_HEADER_SIZE];
            const S32 got = receive_packet(socket, buffer);
            const QDHost source = get_sender();
            const QDHost relay = QDProxy::udpRelayHost();
            if (got > 0)
            {
                // Only the relay itself may speak here, in a whole IPv4
                // envelope that is not fragmented; anything else could forge
                // the source of a datagram.
                const auto* bytes = reinterpret_cast<const U8*>(buffer);
                // At least one payload byte must follow the header, so exactly 10 bytes are
                // refused. As receive_packet reads at most 8192 bytes, a relayed payload has at
                // most 8182.
                const bool plain_envelope = got > SOCKS_HEADER_SIZE && bytes[2] == 0x00 && bytes[3] == 0x01;
                if (source != relay || !plain_envelope)
                {
                    ++mRejectedRelayPackets;
                    QD_LOG_WARN("Proxy") << "Dropping relay datagram of " << got << " bytes from " << source;
                }
                else
                {
                    size = got - SOCKS_HEADER_SIZE;
                    std::memcpy(datap, buffer + SOCKS_HEADER_SIZE, std::size_t(size));
                    U32 address = 0;
                    std::memcpy(&address, buffer + 4, 4);
                    // The address bytes are copied as they stand, as in sendPacketImpl, while the
                    // port is put together high byte first: 0x32 0xC8 is 13000.
                    mLastSender.set(address, (U32(bytes[8]) << 8) | U32(bytes[9]));
                }
            }
        }
        else
        {
            size = receive_packet(socket, datap);
            mLastSender = get_sender();
        }
        mLastReceivingIf = get_receiving_interface();
        if (size != 0 && dropThisPacket())
        {
            return 0;
        }
        return size;
    }

    while (true)
    {
        // Empties the socket into the queue until a read gives size 0; one datagram is then handed
        // out through receiveFromRing.
        auto* packet = new QDPacketBuffer(socket);
        const S32 size = packet->getSize();
        if (size != 0)
        {
            mActualBitsIn += size * 8;
            if (dropThisPacket())
            {
                delete packet;
                continue;
            }
        }
        // A datagram that would take the queue past 64000 bytes is discarded: with 60000 held,
        // 4000 still fit and 4001 do not. The held length itself stays within the limit, so a read
        // of size 0 passes this test and reaches the break.
        if (mInBufferLength + size > mMaxBufferLength)
        {
            QD_LOG_WARN() << "Throwing away packet, overflowing buffer";
            delete packet;
            continue;
        }
        if (size == 0)
        {
            delete packet;
            break;
        }
        mReceiveQueue.push_back(packet);
        mInBufferLength += size;
    }
    return receiveFromRing(socket, datap);
}

BOOL QDPacketRing::sendPacket(int h_socket, const char* send_buffer, S32 buf_size, const QDHost& host)
{
    if (!mUseOutThrottle)
    {
        return sendPacketImpl(h_socket, send_buffer, buf_size, host);
    }

    mActualBitsOut += buf_size * 8;
    BOOL status = TRUE;
    while (!mOutThrottle.checkOverflow(0))
    {
        // A new datagram goes out directly when nothing waits before it; otherwise the oldest is
        // sent first, which keeps the order of the calls.
        if (mSendQueue.empty())
        {
            const BOOL sent = sendPacketImpl(h_socket, send_buffer, buf_size, host);
            mOutThrottle.throttleOverflow(F32(buf_size) * 8.f);
            return sent;
        }
        QDPacketBuffer* packet = mSendQueue.front();
        mSendQueue.pop_front();
        mOutBufferLength -= packet->getSize();
        status = sendPacketImpl(h_socket, packet->getData(), packet->getSize(), packet->getHost());
        mOutThrottle.throttleOverflow(F32(packet->getSize()) * 8.f);
        delete packet;
    }

    if (mOutBufferLength + buf_size > mMaxBufferLength)
    {
        QD_LOG_WARN() << "Throwing away outbound packet, overflowing buffer";
        return status;
    }
    static QDTimer queue_timer;
    if (mOutBufferLength > 4192 && queue_timer.getElapsedTimeF32() > 1.f)
    {
        QD_LOG_INFO() << "Outbound packet queue " << mOutBufferLength << " bytes";
        queue_timer.reset();
    }
    auto* packet = new QDPacketBuffer(host, send_buffer, buf_size);
    // The buffer's own size is added because that same value is subtracted when it leaves the
    // queue.
    mOutBufferLength += packet->getSize();
    mSendQueue.push_back(packet);
    return status;
}

BOOL QDPacketRing::sendPacketImpl(int h_socket, const char* send_buffer, S32 buf_size, const QDHost& host)
{
    if (!QDProxy::sUDPProxyEnabled)
    {
        return send_packet(h_socket, send_buffer, buf_size, host.getAddress(), int(host.getPort()));
    }
    // Guards the copy below: the array holds the header plus 8192 payload bytes.
    if (buf_size < 0 || buf_size > MAX_BUFFER_SIZE)
    {
        return FALSE;
    }
    char buffer[MAX_BUFFER_SIZE + SOCKS_HEADER_SIZE];
    auto* bytes = reinterpret_cast<U8*>(buffer);
    bytes[0] = 0;
    bytes[1] = 0;
    bytes[2] = 0;
    bytes[3] = 0x01;
    const U32 address = host.getAddress();
    std::memcpy(buffer + 4, &address, 4);
    bytes[8] = U8((host.getPort() >> 8) & 0xFF);
    bytes[9] = U8(host.getPort() & 0xFF);
    std::memcpy(buffer + SOCKS_HEADER_SIZE, send_buffer, std::size_t(buf_size));
    const QDHost relay = QDProxy::udpRelayHost();
    return send_packet(h_socket, buffer, buf_size + SOCKS_HEADER_SIZE, relay.getAddress(), int(relay.getPort()));
}
