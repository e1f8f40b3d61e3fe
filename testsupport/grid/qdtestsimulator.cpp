/*
 * Acts as the far end of a UDP circuit on the loopback interface, for testing a client's
 * messaging. pump() drains the socket, and handle() takes off acknowledgements, expands
 * zero-coding, filters repeats, decodes, and answers pings before it passes the message to the
 * callbacks and the received list. Outgoing messages begin with start(), are filled in through the
 * one shared builder and leave by send(), or by build() and sendRaw(), so finish one before
 * starting the next. Reliable datagrams stay in mUnacked until the client acknowledges them.
 */
#include "qdtestsimulator.h"

#include "qdmessageprehash.h"
#include "qdmessagestringtable.h"
#include "qdmessagesystem.h"
#include "qdtemplatemessagebuilder.h"
#include "qdtemplatemessagereader.h"
#include "qdtemplateparser.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qdtest
{

namespace
{
U32 read_be32(const U8* p)
{
    return (U32(p[0]) << 24) | (U32(p[1]) << 16) | (U32(p[2]) << 8) | U32(p[3]);
}


// Zero-code expansion written for the peer on its own: runs of zeros are
// 00 followed by their count.
bool expand(const U8* in, int size, std::vector<U8>& out)
{
    // The first six bytes are not zero-coded and are copied as they stand. The input must be at
    // least that long, which handle() ensures.
    out.assign(in, in + 6);
    for (int i = 6; i < size; ++i)
    {
        if (in[i] != 0)
        {
            out.push_back(in[i]);
            continue;
        }
        // A zero at the very end has no count and stands for itself. Otherwise 00 05 becomes five
        // zeros, and a count of 0 is taken as one.
        if (i + 1 >= size)
        {
            out.push_back(0);
            break;
        }
        const int count = in[++i];
        out.insert(out.end(), std::size_t(count == 0 ? 1 : count), 0);
        // Bounds the growth, as two input bytes can become 255.
        if (out.size() > 8192)
        {
            return false;
        }
    }
    return true;
}
} // namespace

// QD_TEST_SOURCE_DIR in the environment takes precedence over the compiled-in path.
std::string installed_template_file()
{
    const char* source = std::getenv("QD_TEST_SOURCE_DIR");
    return std::string(source ? source : QD_SOURCE_DIR) + "/newview/app_settings/message_template.msg";
}

TestSimulator::TestSimulator(const std::string& template_file) : mRandom(1)
{
    std::ifstream file(template_file, std::ios::binary);
    if (!file)
    {
        throw std::runtime_error("no template file " + template_file);
    }
    std::ostringstream text;
    text << file.rdbuf();
    QDTemplateTokenizer tokens(text.str());
    QDTemplateParser parsed(tokens);
    for (auto it = parsed.getMessagesBegin(); it != parsed.getMessagesEnd(); ++it)
    {
        // The simulator takes the template over: the parser's slot is nulled, and the destructor
        // deletes the template through mByName.
        QDMessageTemplate* msg_template = *it;
        *it = nullptr;
        msg_template->mHandler = null_message_callback;
        mByName[msg_template->getName()] = msg_template;
        mByNumber[msg_template->getMessageNumber()] = msg_template;
    }
    mBuilder = std::make_unique<QDTemplateMessageBuilder>(mByName);
    mReader = std::make_unique<QDTemplateMessageReader>(mByNumber);

    mSocket = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free one, which getsockname() reads back, so several
    // simulators can run side by side.
    addr.sin_port = 0;
    if (mSocket < 0 || ::bind(mSocket, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0)
    {
        throw std::runtime_error("simulator socket");
    }
    socklen_t len = sizeof(addr);
    ::getsockname(mSocket, reinterpret_cast<sockaddr*>(&addr), &len);
    mPort = ntohs(addr.sin_port);
    ::fcntl(mSocket, F_SETFL, O_NONBLOCK);
    // Room for bursts that arrive between calls to pump(); the system may grant less.
    int size = 4 * 1024 * 1024;
    ::setsockopt(mSocket, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
}

TestSimulator::~TestSimulator()
{
    if (mSocket >= 0)
    {
        ::close(mSocket);
    }
    // Both were made over the template maps, so they go before the templates. The two maps share
    // the same objects, so deleting through one is enough.
    mBuilder.reset();
    mReader.reset();
    for (auto& [name, msg_template] : mByName)
    {
        delete msg_template;
    }
}

QDHost TestSimulator::host() const
{
    return QDHost(htonl(INADDR_LOOPBACK), mPort);
}

// The rates are probabilities from 0 to 1. Reseeding lets the same traffic meet the same faults on
// each run.
void TestSimulator::setFaults(float drop_in, float drop_out, float duplicate_out, float reorder_out, unsigned seed)
{
    mDropIn = drop_in;
    mDropOut = drop_out;
    mDuplicateOut = duplicate_out;
    mReorderOut = reorder_out;
    mRandom.seed(seed);
}

// Returns the number of datagrams read, including those dropped on purpose. The socket does not
// block, so the loop ends when nothing is waiting; the acknowledgements for the whole batch
// follow.
int TestSimulator::pump()
{
    int count = 0;
    U8 buffer[8192 + 64];
    while (true)
    {
        sockaddr_in from{};
        socklen_t len = sizeof(from);
        const ssize_t got =
            ::recvfrom(mSocket, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (got <= 0)
        {
            break;
        }
        ++count;
        std::uniform_real_distribution<float> chance(0.f, 1.f);
        if (mDropIn > 0.f && chance(mRandom) < mDropIn)
        {
            ++mDropped;
            continue;
        }
        handle(buffer, int(got), QDHost(from.sin_addr.s_addr, ntohs(from.sin_port)));
    }
    flushAcks();
    return count;
}

void TestSimulator::handle(const U8* data, int size, const QDHost& from)
{
    if (size < 7)
    {
        ++mMalformed;
        return;
    }
    if (!mClient.isValid())
    {
        mClient = from;
    }
    int body_size = size;
    if (data[0] & PACKET_FLAG_ACKS)
    {
        const int acks = data[size - 1];
        // The last byte counts the ids, which take 4 bytes each before it. With 20 bytes and 2 ids
        // the body is 11 bytes and the ids start at 11 and 15. This check leaves a body of at
        // least 7 bytes.
        if (size < 4 * acks + 8)
        {
            ++mMalformed;
            return;
        }
        body_size = size - 1 - 4 * acks;
        for (int i = 0; i < acks; ++i)
        {
            mUnacked.erase(read_be32(data + body_size + 4 * i));
        }
    }
    std::vector<U8> message;
    if (data[0] & PACKET_FLAG_ZEROCODED)
    {
        if (!expand(data, body_size, message))
        {
            ++mMalformed;
            return;
        }
    }
    else
    {
        message.assign(data, data + body_size);
    }
    const U8 flags = data[0];
    const U32 id = read_be32(data + 1);
    if (flags & PACKET_FLAG_RELIABLE)
    {
        // Owed even for a repeat: the earlier acknowledgement may have been lost, and the client
        // would go on resending.
        mAcksOwed.push_back(id);
        if (!mSeenReliable.insert(id).second)
        {
            ++mDuplicates;
            return;
        }
    }
    if (!mReader->validateMessage(message.data(), S32(message.size()), from) ||
        !mReader->readMessage(message.data(), from))
    {
        ++mMalformed;
        return;
    }
    Received received;
    received.name = mReader->getMessageName();
    received.packetId = id;
    received.flags = flags;
    received.bytes.assign(data, data + size);

    const char* name = mReader->getMessageName();
    // Compares pointers, not characters, so it relies on the reader returning the same shared name
    // strings as the _PREHASH_ constants.
    if (name == _PREHASH_UseCircuitCode)
    {
        mReader->getU32(_PREHASH_CircuitCode, _PREHASH_Code, mCircuitCode);
        mClient = from;
    }
    else if (name == _PREHASH_StartPingCheck)
    {
        U8 ping_id = 0;
        mReader->getU8(_PREHASH_PingID, _PREHASH_PingID, ping_id);
        start(_PREHASH_CompletePingCheck).nextBlock(_PREHASH_PingID);
        mBuilder->addU8(_PREHASH_PingID, ping_id);
        send(false);
        ++mPingsAnswered;
    }
    else if (name == _PREHASH_PacketAck)
    {
        const S32 blocks = mReader->getNumberOfBlocks(_PREHASH_Packets);
        for (S32 i = 0; i < blocks; ++i)
        {
            U32 acked = 0;
            mReader->getU32(_PREHASH_Packets, _PREHASH_ID, acked, i);
            mUnacked.erase(acked);
        }
    }
    // The one reader is reused for the next datagram, so callbacks must copy what they want to
    // keep. The message joins mReceived only after they have run.
    if (mOnMessage)
    {
        mOnMessage(received, *mReader);
    }
    for (const auto& observer : mObservers)
    {
        observer(received, *mReader);
    }
    mReceived.push_back(std::move(received));
}

QDTemplateMessageBuilder& TestSimulator::start(const char* name)
{
    mBuilder->newMessage(QDMessageStringTable::getInstance()->getString(name));
    return *mBuilder;
}

U32 TestSimulator::send(bool reliable)
{
    transmit(build(reliable), mClient, true);
    return mNextId;
}

// Takes the next packet id, kept to 24 bits so that 0xFFFFFF is followed by 0, and writes it
// big-endian. A reliable datagram is recorded here, before sending, so it can be resent even if
// transmit() drops it.
std::vector<U8> TestSimulator::build(bool reliable)
{
    std::vector<U8> buffer(QDTemplateMessageBuilder::ENCODE_BUFFER_SIZE);
    const U32 size = mBuilder->buildMessage(buffer.data(), U32(buffer.size()), 0);
    buffer.resize(size);
    mNextId = (mNextId + 1) & 0xFFFFFF;
    buffer[0] = reliable ? PACKET_FLAG_RELIABLE : 0;
    buffer[1] = U8(mNextId >> 24);
    buffer[2] = U8(mNextId >> 16);
    buffer[3] = U8(mNextId >> 8);
    buffer[4] = U8(mNextId);
    if (reliable)
    {
        mUnacked[mNextId] = buffer;
    }
    return buffer;
}

void TestSimulator::flushAcks()
{
    if (mAcksOwed.empty() || !mClient.isValid())
    {
        return;
    }
    std::size_t done = 0;
    // Up to 200 ids go in a message: 450 leave as 200, 200 and 50. They are sent unreliably, so
    // they need no acknowledgement themselves.
    while (done < mAcksOwed.size())
    {
        start("PacketAck");
        const std::size_t batch = std::min<std::size_t>(mAcksOwed.size() - done, 200);
        for (std::size_t i = 0; i < batch; ++i)
        {
            mBuilder->nextBlock(_PREHASH_Packets);
            mBuilder->addU32(_PREHASH_ID, mAcksOwed[done + i]);
        }
        done += batch;
        send(false);
    }
    mAcksOwed.clear();
}

void TestSimulator::resendUnacked()
{
    for (auto& [id, datagram] : mUnacked)
    {
        // The packet id stays the same, so the receiver can recognise a repeat; the flag stays set
        // in the stored copy.
        datagram[0] |= PACKET_FLAG_RESENT;
        ++mResends;
        transmit(datagram, mClient, true);
    }
}

void TestSimulator::sendRaw(const std::vector<U8>& datagram, const QDHost& to, bool faults)
{
    transmit(datagram, to, faults);
}

// Draws for loss, then for holding back, then for repetition. One datagram is held at a time: with
// A held, the next one sent, B, goes first and A follows. Without faults a datagram goes straight
// out and a held one stays held.
void TestSimulator::transmit(const std::vector<U8>& datagram, const QDHost& to, bool faults)
{
    if (!faults)
    {
        rawSend(datagram, to);
        return;
    }
    std::uniform_real_distribution<float> chance(0.f, 1.f);
    if (mDropOut > 0.f && chance(mRandom) < mDropOut)
    {
        ++mDropped;
        return;
    }
    if (!mHolding && mReorderOut > 0.f && chance(mRandom) < mReorderOut)
    {
        mHeld = datagram;
        mHeldTo = to;
        mHolding = true;
        return;
    }
    rawSend(datagram, to);
    if (mDuplicateOut > 0.f && chance(mRandom) < mDuplicateOut)
    {
        rawSend(datagram, to);
    }
    if (mHolding)
    {
        mHolding = false;
        rawSend(mHeld, mHeldTo);
    }
}

void TestSimulator::rawSend(const std::vector<U8>& datagram, const QDHost& to)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // The address is already in network order, as host() and pump() give it to QDHost; only the
    // port needs converting.
    addr.sin_addr.s_addr = to.getAddress();
    addr.sin_port = htons(U16(to.getPort()));
    ::sendto(mSocket, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr));
}

} // namespace qdtest
