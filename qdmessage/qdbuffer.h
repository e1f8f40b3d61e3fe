#ifndef QD_QDBUFFER_H
#define QD_QDBUFFER_H

#include <cstdint>
#include <list>
#include <vector>

class QDMutex;

// A view of bytes owned by a heap block, tagged with a channel.
class QDSegment
{
public:
    QDSegment();
    QDSegment(std::int32_t channel, std::uint8_t* data, std::int32_t data_len);

    bool isOnChannel(std::int32_t channel) const { return mChannel == channel; }
    std::int32_t getChannel() const { return mChannel; }
    void setChannel(std::int32_t channel) { mChannel = channel; }
    std::uint8_t* data() const { return mData; }
    std::int32_t size() const { return mSize; }
    bool operator==(const QDSegment& rhs) const;

private:
    std::int32_t mChannel;
    std::uint8_t* mData;
    std::int32_t mSize;
};

// A memory block that hands out segments.
class QDBuffer
{
public:
    virtual ~QDBuffer() = default;
    virtual bool createSegment(std::int32_t channel, std::int32_t size, QDSegment& segment) = 0;
    virtual bool reclaimSegment(const QDSegment& segment) = 0;
    virtual bool containsSegment(const QDSegment& segment) const = 0;
    virtual std::int32_t capacity() const = 0;
};

// A fixed heap block handed out in order and reused once every byte of it
// has come back.
class QDHeapBuffer : public QDBuffer
{
public:
    static constexpr std::int32_t DEFAULT_HEAP_BUFFER_SIZE = 16384;

    QDHeapBuffer();
    ~QDHeapBuffer() override;
    QDHeapBuffer(const QDHeapBuffer&) = delete;
    QDHeapBuffer& operator=(const QDHeapBuffer&) = delete;

    bool createSegment(std::int32_t channel, std::int32_t size, QDSegment& segment) override;
    bool reclaimSegment(const QDSegment& segment) override;
    bool containsSegment(const QDSegment& segment) const override;
    std::int32_t capacity() const override { return mSize; }

    // Bytes not yet handed out at the block's tail.
    std::int32_t bytesLeft() const { return std::int32_t(mBuffer + mSize - mNextFree); }
    const std::uint8_t* begin() const { return mBuffer; }
    std::int32_t reclaimedBytes() const { return mReclaimedBytes; }

private:
    std::uint8_t* mBuffer;
    std::int32_t mSize;
    std::uint8_t* mNextFree;
    std::int32_t mReclaimedBytes;
};

// A pair of channels: a pipe reads its input channel and writes its output
// channel, which is the input channel of the next pipe of its chain.
class QDChannelDescriptors
{
public:
    QDChannelDescriptors() : mBaseChannel(0) {}
    explicit QDChannelDescriptors(std::int32_t base) : mBaseChannel(base) {}

    std::int32_t inChannel() const { return mBaseChannel; }
    std::int32_t outChannel() const { return mBaseChannel + 1; }

private:
    std::int32_t mBaseChannel;
};

// An address that no segment can hold; as the start of a seek it means
// "after the last byte".
inline std::uint8_t* const END_MARKER = reinterpret_cast<std::uint8_t*>(std::uintptr_t(0xFFFFFFFFu));

// The byte store of a pipe chain: heap blocks cut into channel-tagged
// segments, ordered in one segment list.
class QDBufferArray
{
public:
    typedef std::list<QDSegment> segment_list_t;
    typedef segment_list_t::iterator segment_iterator_t;
    typedef segment_list_t::const_iterator const_segment_iterator_t;

    QDBufferArray();
    ~QDBufferArray();
    QDBufferArray(const QDBufferArray&) = delete;
    QDBufferArray& operator=(const QDBufferArray&) = delete;

    QDChannelDescriptors nextChannel();

    void setThreaded(bool threaded);
    QDMutex* getMutex() const { return mMutexp; }

    bool append(std::int32_t channel, const std::uint8_t* src, std::int32_t len);
    bool copyIntoBuffers(std::int32_t channel, const std::uint8_t* src, std::int32_t len,
                         std::vector<QDSegment>& segments);

    segment_iterator_t makeSegment(std::int32_t channel, std::int32_t len);
    segment_iterator_t splitAfter(std::uint8_t* address);
    segment_iterator_t getSegment(std::uint8_t* address);
    segment_iterator_t beginSegment() { return mSegments.begin(); }
    segment_iterator_t endSegment() { return mSegments.end(); }
    segment_iterator_t constructSegmentAfter(std::uint8_t* address, QDSegment& segment);
    bool eraseSegment(const segment_iterator_t& iter);

    std::uint8_t* seek(std::int32_t channel, std::uint8_t* start, std::int32_t delta) const;

    // Bytes held by the segments on the channel; the caller holds the mutex
    // of a threaded array.
    std::int64_t bytesOnChannel(std::int32_t channel) const;

    std::size_t segmentCount() const { return mSegments.size(); }
    const segment_list_t& segments() const { return mSegments; }
    const std::vector<QDHeapBuffer*>& buffers() const { return mBuffers; }

private:
    QDHeapBuffer* addBuffer();

    std::int32_t mNextBaseChannel;
    std::vector<QDHeapBuffer*> mBuffers;
    segment_list_t mSegments;
    QDMutex* mMutexp;
};

#endif
