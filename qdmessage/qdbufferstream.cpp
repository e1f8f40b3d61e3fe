/*
 * Presents one channel pair of a QDBufferArray as an iostream whose get and put areas point
 * straight into the array's segments. Reads go through underflow, which erases the consumed
 * segment and moves to the next one on the input channel. Writes go through overflow, which takes
 * a fresh output segment, and sync, which cuts that segment down to the bytes written. Flush
 * before another pipe reads the channel, because until then the segment still counts its unwritten
 * tail. The array must outlive the stream, whose destructor still edits it.
 */
#include "qdbufferstream.h"

#include "qdmutex.h"

#include <limits>

namespace
{

// Holds the array's mutex for one scope, so the early returns below release it too. With a null
// array, or one whose getMutex() is null, it does nothing.
class ArrayLock
{
public:
    explicit ArrayLock(QDBufferArray* buffer) : mMutex(buffer ? buffer->getMutex() : nullptr)
    {
        if (mMutex)
        {
            mMutex->lock();
        }
    }
    ~ArrayLock()
    {
        if (mMutex)
        {
            mMutex->unlock();
        }
    }
    ArrayLock(const ArrayLock&) = delete;
    ArrayLock& operator=(const ArrayLock&) = delete;

private:
    QDMutex* mMutex;
};

constexpr std::int32_t PUT_SEGMENT_SIZE = 4096;

} // namespace

QDBufferStreamBuf::QDBufferStreamBuf(const QDChannelDescriptors& channels, QDBufferArray* buffer)
    : mChannels(channels), mBuffer(buffer)
{
}

QDBufferStreamBuf::~QDBufferStreamBuf()
{
    sync();
}

QDBufferStreamBuf::int_type QDBufferStreamBuf::underflow()
{
    if (!mBuffer)
    {
        return traits_type::eof();
    }
    ArrayLock lock(mBuffer);
    QDBufferArray::segment_iterator_t it;
    QDBufferArray::segment_iterator_t end = mBuffer->endSegment();
    QDSegment segment;
    std::uint8_t* read = reinterpret_cast<std::uint8_t*>(gptr());
    if (read)
    {
        // gptr() is one past the last byte consumed, so the split is made at the byte before it.
        it = mBuffer->splitAfter(read - 1);
        if (it == end)
        {
            return traits_type::eof();
        }
        // The first piece holds the bytes already read.
        QDBufferArray::segment_iterator_t done = it++;
        // The iterator was stepped on first, because erasing a list element invalidates iterators
        // to it.
        mBuffer->eraseSegment(done);
        // A segment read to its end leaves an empty piece behind the split;
        // it goes too, or every segment read would leave an entry in the list.
        if (it != end && it->size() == 0)
        {
            QDBufferArray::segment_iterator_t empty = it++;
            mBuffer->eraseSegment(empty);
        }
    }
    else
    {
        it = mBuffer->constructSegmentAfter(nullptr, segment);
    }
    for (; it != end; ++it)
    {
        // Segments of other channels share the list and are passed over. An empty one must be
        // skipped as well, since *start would read a byte outside it.
        if (it->isOnChannel(mChannels.inChannel()) && it->size() > 0)
        {
            char* start = reinterpret_cast<char*>(it->data());
            setg(start, start, start + it->size());
            return traits_type::to_int_type(*start);
        }
    }
    setg(nullptr, nullptr, nullptr);
    return traits_type::eof();
}

QDBufferStreamBuf::int_type QDBufferStreamBuf::overflow(int_type c)
{
    if (!mBuffer)
    {
        return traits_type::eof();
    }
    ArrayLock lock(mBuffer);
    if (traits_type::eq_int_type(c, traits_type::eof()))
    {
        // There is no character to hand back for a flush, so 1 serves as a value that differs from
        // eof.
        return syncLocked() == 0 ? 1 : traits_type::eof();
    }
    QDBufferArray::segment_iterator_t it = mBuffer->makeSegment(mChannels.outChannel(), PUT_SEGMENT_SIZE);
    if (it == mBuffer->endSegment())
    {
        return traits_type::eof();
    }
    char* start = reinterpret_cast<char*>(it->data());
    *start = traits_type::to_char_type(c);
    // The character c already fills the first byte, so a 4096-byte segment has room for 4095 more
    // before overflow is called again.
    setp(start + 1, start + it->size());
    return c;
}

int QDBufferStreamBuf::sync()
{
    if (!mBuffer)
    {
        return -1;
    }
    ArrayLock lock(mBuffer);
    return syncLocked();
}

// The caller must hold the array lock, which lets overflow flush without taking it twice. After 10
// bytes are written into a 4096-byte segment, last is byte 9, the split leaves pieces of 10 and
// 4086 bytes, and the second is erased. The put area is cleared because its pointers would
// otherwise lead into that returned piece; the next write then goes to overflow.
int QDBufferStreamBuf::syncLocked()
{
    std::uint8_t* write = reinterpret_cast<std::uint8_t*>(pptr());
    setp(nullptr, nullptr);
    std::uint8_t* last = mBuffer->seek(mChannels.outChannel(), write, -1);
    if (!last)
    {
        return 0;
    }
    QDBufferArray::segment_iterator_t it = mBuffer->splitAfter(last);
    if (it == mBuffer->endSegment())
    {
        return -1;
    }
    // Give the unwritten rest of the put segment back to its block.
    ++it;
    if (it != mBuffer->endSegment())
    {
        mBuffer->eraseSegment(it);
    }
    return 0;
}

// The position returned is the target byte's address as an integer, not an offset from the start
// of the stream.
QDBufferStreamBuf::pos_type QDBufferStreamBuf::seekoff(off_type off, std::ios::seekdir way,
                                                       std::ios::openmode which)
{
    const pos_type failed(off_type(-1));
    if (!mBuffer)
    {
        return failed;
    }
    ArrayLock lock(mBuffer);
    // Distances beyond 32 bits would be cut short silently.
    if ((off < 0 && way == std::ios::beg) || (off > 0 && way == std::ios::end) ||
        off < std::numeric_limits<std::int32_t>::min() || off > std::numeric_limits<std::int32_t>::max())
    {
        return failed;
    }
    // While a side has no area its current pointer is null, so a seek from cur then starts where
    // one from beg does.
    auto start_for = [&](char* current) -> std::uint8_t* {
        if (way == std::ios::cur)
        {
            return reinterpret_cast<std::uint8_t*>(current);
        }
        return way == std::ios::end ? END_MARKER : nullptr;
    };
    // The segment holding the target, which must be on the side's channel: an
    // address one past a segment's end may fall in a neighbour on another
    // channel, whose bytes are not this stream's.
    auto segment_for = [&](std::uint8_t* target, std::int32_t channel) {
        QDBufferArray::segment_iterator_t it = target ? mBuffer->getSegment(target) : mBuffer->endSegment();
        if (it != mBuffer->endSegment() && !it->isOnChannel(channel))
        {
            it = mBuffer->endSegment();
        }
        return it;
    };
    pos_type result = failed;
    if (which & std::ios::in)
    {
        std::uint8_t* target = mBuffer->seek(mChannels.inChannel(), start_for(gptr()), std::int32_t(off));
        QDBufferArray::segment_iterator_t it = segment_for(target, mChannels.inChannel());
        if (it == mBuffer->endSegment())
        {
            result = failed;
        }
        else
        {
            char* begin = reinterpret_cast<char*>(it->data());
            setg(begin, reinterpret_cast<char*>(target), begin + it->size());
            result = pos_type(off_type(reinterpret_cast<std::intptr_t>(target)));
        }
    }
    if (which & std::ios::out)
    {
        std::uint8_t* target = mBuffer->seek(mChannels.outChannel(), start_for(pptr()), std::int32_t(off));
        QDBufferArray::segment_iterator_t it = segment_for(target, mChannels.outChannel());
        if (it == mBuffer->endSegment())
        {
            result = failed;
        }
        else
        {
            setp(reinterpret_cast<char*>(target), reinterpret_cast<char*>(it->data() + it->size()));
            result = pos_type(off_type(reinterpret_cast<std::intptr_t>(target)));
        }
    }
    return result;
}

QDBufferStream::QDBufferStream(const QDChannelDescriptors& channels, QDBufferArray* buffer)
    : std::iostream(nullptr), mStreamBuf(channels, buffer)
{
    // The base class is built before mStreamBuf exists, so it starts with a null buffer and its
    // bad bit set; rdbuf attaches the real buffer and clears that state.
    rdbuf(&mStreamBuf);
}

QDBufferStream::~QDBufferStream()
{
    mStreamBuf.pubsync();
}
