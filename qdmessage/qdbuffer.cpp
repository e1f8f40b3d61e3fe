/*
 * Stores the bytes of several channels as an ordered list of segments over heap blocks. A
 * QDHeapBuffer hands out its space front to back, a QDSegment merely points into a block and
 * carries a channel number, and QDBufferArray owns the blocks and keeps the list. List order, not
 * address order, is the order of the data, so following a channel means walking mSegments and
 * skipping the other channels. Destroying the array deletes the blocks and leaves copied segments
 * dangling.
 */
#include "qdbuffer.h"

#include "qderror.h"
#include "qdmutex.h"

#include <cstring>
#include <functional>

namespace
{

// Half-open test: one past the last byte is outside, and an empty segment holds nothing. Addresses
// are compared as integers because the built-in order of pointers into different blocks is
// unspecified.
bool holds(const QDSegment& segment, const std::uint8_t* address)
{
    std::uintptr_t a = reinterpret_cast<std::uintptr_t>(address);
    std::uintptr_t d = reinterpret_cast<std::uintptr_t>(segment.data());
    return segment.data() && a >= d && a < d + std::uintptr_t(segment.size());
}

// Scoped lock that does nothing for a null mutex, so threaded and unthreaded arrays share one code
// path. The mutex must outlive the scope.
class OptionalLock
{
public:
    explicit OptionalLock(QDMutex* mutex) : mMutex(mutex)
    {
        if (mMutex)
        {
            mMutex->lock();
        }
    }
    ~OptionalLock()
    {
        if (mMutex)
        {
            mMutex->unlock();
        }
    }
    // A copy would unlock the same mutex a second time.
    OptionalLock(const OptionalLock&) = delete;
    OptionalLock& operator=(const OptionalLock&) = delete;

private:
    QDMutex* mMutex;
};

} // namespace

QDSegment::QDSegment() : mChannel(0), mData(nullptr), mSize(0)
{
}

QDSegment::QDSegment(std::int32_t channel, std::uint8_t* data, std::int32_t data_len)
    : mChannel(channel), mData(data), mSize(data_len)
{
}

bool QDSegment::operator==(const QDSegment& rhs) const
{
    return mChannel == rhs.mChannel && mData == rhs.mData && mSize == rhs.mSize;
}

QDHeapBuffer::QDHeapBuffer()
    : mBuffer(new std::uint8_t[DEFAULT_HEAP_BUFFER_SIZE]),
      mSize(DEFAULT_HEAP_BUFFER_SIZE),
      mNextFree(mBuffer),
      mReclaimedBytes(0)
{
}

QDHeapBuffer::~QDHeapBuffer()
{
    delete[] mBuffer;
}

// May give less than asked: with 30 bytes left and 50 wanted, the segment is 30 long, so callers
// must check its size. On false, segment is unchanged.
bool QDHeapBuffer::createSegment(std::int32_t channel, std::int32_t size, QDSegment& segment)
{
    std::int32_t left = bytesLeft();
    if (size <= 0 || left <= 0)
    {
        return false;
    }
    std::int32_t len = size < left ? size : left;
    segment = QDSegment(channel, mNextFree, len);
    mNextFree += len;
    return true;
}

// Counts returned bytes and tracks no holes, so space is reused only when the count equals the
// block size. In a block of 100, giving back 60 frees nothing; the other 40 then rewind mNextFree.
// Reclaiming one segment twice would spoil the count and could rewind over bytes still in use.
bool QDHeapBuffer::reclaimSegment(const QDSegment& segment)
{
    if (!containsSegment(segment))
    {
        return false;
    }
    mReclaimedBytes += segment.size();
    if (mReclaimedBytes == mSize)
    {
        // Every byte is back: the whole block is used again.
        mReclaimedBytes = 0;
        mNextFree = mBuffer;
    }
    else if (mReclaimedBytes > mSize)
    {
        QD_LOG_WARN() << "QDHeapBuffer reclaimed more memory than allocated. This is probably programmer error.";
    }
    return true;
}

// The segment must lie wholly inside. An empty one just past the last byte passes too, so an empty
// piece left by splitAfter can be reclaimed.
bool QDHeapBuffer::containsSegment(const QDSegment& segment) const
{
    std::uintptr_t d = reinterpret_cast<std::uintptr_t>(segment.data());
    std::uintptr_t b = reinterpret_cast<std::uintptr_t>(mBuffer);
    return segment.data() && d >= b && d + std::uintptr_t(segment.size()) <= b + std::uintptr_t(mSize);
}

QDBufferArray::QDBufferArray() : mNextBaseChannel(0), mMutexp(nullptr)
{
}

QDBufferArray::~QDBufferArray()
{
    for (QDHeapBuffer* buffer : mBuffers)
    {
        delete buffer;
    }
    delete mMutexp;
}

QDChannelDescriptors QDBufferArray::nextChannel()
{
    return QDChannelDescriptors(mNextBaseChannel++);
}

// Switching off deletes the mutex, so no thread may be holding it or waiting for it then.
void QDBufferArray::setThreaded(bool threaded)
{
    if (threaded && !mMutexp)
    {
        mMutexp = new QDMutex;
    }
    else if (!threaded && mMutexp)
    {
        delete mMutexp;
        mMutexp = nullptr;
    }
}

QDHeapBuffer* QDBufferArray::addBuffer()
{
    QDHeapBuffer* buffer = new QDHeapBuffer;
    mBuffers.push_back(buffer);
    return buffer;
}

// Segments are linked only after the whole copy has succeeded, so a refused call leaves the data
// as it was.
bool QDBufferArray::append(std::int32_t channel, const std::uint8_t* src, std::int32_t len)
{
    OptionalLock lock(mMutexp);
    std::vector<QDSegment> segments;
    if (!copyIntoBuffers(channel, src, len, segments))
    {
        return false;
    }
    mSegments.insert(mSegments.end(), segments.begin(), segments.end());
    return true;
}

// Uses up room in existing blocks before adding new ones, so one call can yield several segments.
// With 30 bytes free and 50 to copy, the first segment takes 30 and a new block with enough room
// takes 20.
bool QDBufferArray::copyIntoBuffers(std::int32_t channel, const std::uint8_t* src, std::int32_t len,
                                    std::vector<QDSegment>& segments)
{
    if (!src || len <= 0)
    {
        return false;
    }
    std::int32_t remaining = len;
    QDSegment segment;
    for (QDHeapBuffer* buffer : mBuffers)
    {
        if (remaining <= 0)
        {
            break;
        }
        if (buffer->createSegment(channel, remaining, segment))
        {
            std::memcpy(segment.data(), src, std::size_t(segment.size()));
            src += segment.size();
            remaining -= segment.size();
            segments.push_back(segment);
        }
    }
    while (remaining > 0)
    {
        QDHeapBuffer* buffer = addBuffer();
        if (!buffer->createSegment(channel, remaining, segment))
        {
            return false;
        }
        std::memcpy(segment.data(), src, std::size_t(segment.size()));
        src += segment.size();
        remaining -= segment.size();
        segments.push_back(segment);
    }
    return true;
}

// Reserves space without filling it, trying the newest block first. The first block with any room
// wins, so the segment can be shorter than len.
QDBufferArray::segment_iterator_t QDBufferArray::makeSegment(std::int32_t channel, std::int32_t len)
{
    QDSegment segment;
    for (auto it = mBuffers.rbegin(); it != mBuffers.rend(); ++it)
    {
        if ((*it)->createSegment(channel, len, segment))
        {
            return mSegments.insert(mSegments.end(), segment);
        }
    }
    // Tested before a block is added, since createSegment would refuse such a length and the block
    // would be added for nothing.
    if (len <= 0)
    {
        return mSegments.end();
    }
    if (!addBuffer()->createSegment(channel, len, segment))
    {
        return mSegments.end();
    }
    return mSegments.insert(mSegments.end(), segment);
}

QDBufferArray::segment_iterator_t QDBufferArray::getSegment(std::uint8_t* address)
{
    if (!address)
    {
        return mSegments.end();
    }
    for (auto it = mSegments.begin(); it != mSegments.end(); ++it)
    {
        if (holds(*it, address))
        {
            return it;
        }
    }
    return mSegments.end();
}

// Cuts so that address is the last byte of the first piece. With 10 bytes and address at offset 3,
// the pieces are 4 and 6 long. No bytes move, and an address no segment holds changes nothing.
QDBufferArray::segment_iterator_t QDBufferArray::splitAfter(std::uint8_t* address)
{
    segment_iterator_t it = getSegment(address);
    if (it == mSegments.end())
    {
        return it;
    }
    std::int32_t first = std::int32_t(address - it->data()) + 1;
    QDSegment rest(it->getChannel(), address + 1, it->size() - first);
    *it = QDSegment(it->getChannel(), it->data(), first);
    auto next = it;
    ++next;
    // The second piece is kept even when empty: the stream's sync erases it.
    mSegments.insert(next, rest);
    // Returned after an insertion, so mSegments needs a container whose iterators survive one, as
    // those of std::list do.
    return it;
}

// Describes the data following address without changing the list. In a 10-byte segment with
// address at offset 3, segment covers the last 6 bytes and the iterator names the segment they lie
// in; from the last byte it moves to the next entry, whatever its channel. A null address means
// the start.
QDBufferArray::segment_iterator_t QDBufferArray::constructSegmentAfter(std::uint8_t* address, QDSegment& segment)
{
    if (!address)
    {
        if (mSegments.empty())
        {
            segment = QDSegment();
            return mSegments.end();
        }
        segment = mSegments.front();
        return mSegments.begin();
    }
    segment_iterator_t it = getSegment(address);
    if (it == mSegments.end())
    {
        segment = QDSegment();
        return it;
    }
    std::uint8_t* last = it->data() + it->size() - 1;
    if (address != last)
    {
        segment = QDSegment(it->getChannel(), address + 1, std::int32_t(last - address));
        return it;
    }
    ++it;
    if (it == mSegments.end())
    {
        segment = QDSegment();
        return it;
    }
    segment = *it;
    return it;
}

// iter must name a real entry, as it is read before removal. The entry goes even when no block
// owns its memory; the result only tells whether bytes were given back.
bool QDBufferArray::eraseSegment(const segment_iterator_t& iter)
{
    bool reclaimed = false;
    for (QDHeapBuffer* buffer : mBuffers)
    {
        if (buffer->reclaimSegment(*iter))
        {
            reclaimed = true;
            break;
        }
    }
    mSegments.erase(iter);
    return reclaimed;
}

// Summed in 64 bits because the total of many 32-bit sizes may not fit in 32.
std::int64_t QDBufferArray::bytesOnChannel(std::int32_t channel) const
{
    std::int64_t total = 0;
    for (const QDSegment& segment : mSegments)
    {
        if (segment.isOnChannel(channel))
        {
            total += segment.size();
        }
    }
    return total;
}

// Moves by delta bytes counted on one channel only. A null start means the front, and null comes
// back when the channel runs out first.
std::uint8_t* QDBufferArray::seek(std::int32_t channel, std::uint8_t* start, std::int32_t delta) const
{
    auto forward_scan = [&](const_segment_iterator_t it, std::int64_t remaining) -> std::uint8_t* {
        for (; it != mSegments.end(); ++it)
        {
            if (!it->isOnChannel(channel))
            {
                continue;
            }
            // Equality counts as arrival, so a seek ending on a boundary returns one past this
            // segment's last byte, not the first byte of the next.
            if (remaining <= it->size())
            {
                return it->data() + remaining;
            }
            remaining -= it->size();
        }
        return nullptr;
    };
    // Walks the segments before the given position, towards the front.
    auto backward_scan = [&](const_segment_iterator_t it, std::int64_t remaining) -> std::uint8_t* {
        while (it != mSegments.begin())
        {
            --it;
            if (!it->isOnChannel(channel))
            {
                continue;
            }
            if (remaining <= it->size())
            {
                return it->data() + it->size() - remaining;
            }
            remaining -= it->size();
        }
        return nullptr;
    };

    if (delta == 0)
    {
        if (!start)
        {
            for (const QDSegment& segment : mSegments)
            {
                if (segment.isOnChannel(channel))
                {
                    return segment.data();
                }
            }
            return nullptr;
        }
        if (start == END_MARKER)
        {
            for (auto it = mSegments.rbegin(); it != mSegments.rend(); ++it)
            {
                if (it->isOnChannel(channel))
                {
                    return it->data() + it->size();
                }
            }
            // Nothing is on the channel, so the end stays the end.
            return END_MARKER;
        }
        for (const QDSegment& segment : mSegments)
        {
            if (segment.isOnChannel(channel) && holds(segment, start))
            {
                return start;
            }
        }
        return nullptr;
    }

    // Widened so that negating the lowest 32-bit delta can't overflow.
    std::int64_t distance = delta;
    if (!start)
    {
        return distance < 0 ? nullptr : forward_scan(mSegments.begin(), distance);
    }

    const_segment_iterator_t it = mSegments.begin();
    for (; it != mSegments.end(); ++it)
    {
        if (holds(*it, start))
        {
            break;
        }
    }
    // A start that no segment holds counts as the end of the data: nothing lies ahead, and going
    // back begins with the last segment.
    if (it == mSegments.end())
    {
        return distance > 0 ? nullptr : backward_scan(mSegments.end(), -distance);
    }
    // Starting inside another channel's segment, none of its bytes count; each scan passes over
    // it.
    if (!it->isOnChannel(channel))
    {
        return distance > 0 ? forward_scan(it, distance) : backward_scan(it, -distance);
    }
    if (distance > 0)
    {
        std::int64_t room = it->data() + it->size() - start;
        std::int64_t step = distance < room ? distance : room;
        if (step == distance)
        {
            return start + step;
        }
        // With channel segments of 4 and 6 bytes, offset 1 and delta 5, the first has room for 3
        // and the scan lands 2 bytes into the second.
        auto next = it;
        ++next;
        return forward_scan(next, distance - step);
    }
    std::int64_t back = -distance;
    std::int64_t room = start - it->data();
    std::int64_t step = back < room ? back : room;
    if (step == back)
    {
        return start - step;
    }
    // The reverse case: from offset 1 of the second segment with delta -3, one byte is used here
    // and the other two lead to offset 2 of the first.
    return backward_scan(it, back - step);
}
