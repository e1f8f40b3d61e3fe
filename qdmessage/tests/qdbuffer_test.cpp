#include "qdbuffer.h"
#include "qdbufferstream.h"
#include "qdlogcapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

std::vector<std::uint8_t> bytes(std::size_t n, std::uint8_t seed = 0)
{
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
    {
        v[i] = std::uint8_t(seed + i * 7);
    }
    return v;
}

std::vector<std::int32_t> sizesOn(const QDBufferArray& array, std::int32_t channel)
{
    std::vector<std::int32_t> sizes;
    for (const QDSegment& segment : array.segments())
    {
        if (segment.isOnChannel(channel))
        {
            sizes.push_back(segment.size());
        }
    }
    return sizes;
}

std::string readAll(QDBufferArray& array, std::int32_t channel)
{
    std::string text;
    for (const QDSegment& segment : array.segments())
    {
        if (segment.isOnChannel(channel))
        {
            text.append(reinterpret_cast<const char*>(segment.data()), std::size_t(segment.size()));
        }
    }
    return text;
}

} // namespace

TEST(QDHeapBufferTest, HandsOutInOrderAndResetsWhenEveryByteIsBack)
{
    QDHeapBuffer block;
    QDSegment a;
    QDSegment b;
    QDSegment none;
    EXPECT_FALSE(block.createSegment(1, 0, none));
    ASSERT_TRUE(block.createSegment(1, 10000, a));
    ASSERT_TRUE(block.createSegment(2, 10000, b));
    EXPECT_EQ(block.begin(), a.data());
    EXPECT_EQ(a.data() + 10000, b.data());
    EXPECT_EQ(6384, b.size());
    EXPECT_FALSE(block.createSegment(1, 1, none));

    QDSegment foreign(1, reinterpret_cast<std::uint8_t*>(&none), 1);
    EXPECT_FALSE(block.reclaimSegment(foreign));
    EXPECT_TRUE(block.reclaimSegment(a));
    EXPECT_EQ(0, block.bytesLeft());
    EXPECT_TRUE(block.reclaimSegment(b));
    EXPECT_EQ(16384, block.bytesLeft());
    EXPECT_EQ(0, block.reclaimedBytes());
}

TEST(QDHeapBufferTest, OverReclaimWarnsAndStillSucceeds)
{
    QDHeapBuffer block;
    QDSegment a;
    ASSERT_TRUE(block.createSegment(0, 100, a));
    qdtest::LogCapture log;
    EXPECT_TRUE(block.reclaimSegment(a));
    EXPECT_FALSE(log.contains("reclaimed more"));
    EXPECT_TRUE(block.reclaimSegment(QDSegment(0, a.data(), 16384)));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN,
                             "QDHeapBuffer reclaimed more memory than allocated. This is probably programmer error."));
}

TEST(QDBufferArrayTest, AppendRefusesEmptyInput)
{
    QDBufferArray array;
    std::uint8_t byte = 1;
    EXPECT_FALSE(array.append(0, nullptr, 5));
    EXPECT_FALSE(array.append(0, &byte, 0));
    EXPECT_FALSE(array.append(0, &byte, -3));
    EXPECT_EQ(0u, array.segmentCount());
    EXPECT_TRUE(array.buffers().empty());
}

TEST(QDBufferArrayTest, AppendSplitsAcrossBlocksAndFillsFreeSpaceFirst)
{
    QDBufferArray array;
    std::vector<std::uint8_t> data = bytes(40000);
    ASSERT_TRUE(array.append(3, data.data(), 40000));
    EXPECT_EQ(3u, array.buffers().size());
    EXPECT_EQ((std::vector<std::int32_t>{16384, 16384, 7232}), sizesOn(array, 3));
    EXPECT_EQ(std::string(data.begin(), data.end()), readAll(array, 3));

    // The third block's tail takes the next append before a new block is made.
    std::vector<std::uint8_t> more = bytes(10000, 5);
    ASSERT_TRUE(array.append(4, more.data(), 10000));
    EXPECT_EQ(4u, array.buffers().size());
    EXPECT_EQ((std::vector<std::int32_t>{9152, 848}), sizesOn(array, 4));
    EXPECT_EQ(std::string(more.begin(), more.end()), readAll(array, 4));
}

TEST(QDBufferArrayTest, FullBlockIsReusedFromItsStartOnceErased)
{
    QDBufferArray array;
    std::vector<std::uint8_t> data = bytes(16384);
    ASSERT_TRUE(array.append(0, data.data(), 8000));
    ASSERT_TRUE(array.append(0, data.data(), 8384));
    EXPECT_EQ(1u, array.buffers().size());
    const std::uint8_t* start = array.buffers().front()->begin();

    while (array.segmentCount() > 0)
    {
        EXPECT_TRUE(array.eraseSegment(array.beginSegment()));
    }
    ASSERT_TRUE(array.append(1, data.data(), 10));
    EXPECT_EQ(1u, array.buffers().size());
    EXPECT_EQ(start, array.segments().front().data());

    // A full block is not reused while any of its bytes is out.
    QDBufferArray second;
    ASSERT_TRUE(second.append(0, data.data(), 16384));
    ASSERT_TRUE(second.append(0, data.data(), 1));
    EXPECT_EQ(2u, second.buffers().size());
}

TEST(QDBufferArrayTest, SplitAfterAndConstructSegmentAfter)
{
    QDBufferArray array;
    const std::uint8_t text[] = "abcdef";
    ASSERT_TRUE(array.append(0, text, 6));
    std::uint8_t* data = array.segments().front().data();

    EXPECT_EQ(array.endSegment(), array.splitAfter(nullptr));
    EXPECT_EQ(array.endSegment(), array.splitAfter(data + 6));

    auto first = array.splitAfter(data + 1);
    ASSERT_NE(array.endSegment(), first);
    EXPECT_EQ((std::vector<std::int32_t>{2, 4}), sizesOn(array, 0));

    // After the segment's last byte an empty piece is left behind it.
    auto again = array.splitAfter(data + 5);
    ASSERT_NE(array.endSegment(), again);
    EXPECT_EQ((std::vector<std::int32_t>{2, 4, 0}), sizesOn(array, 0));

    QDSegment out;
    EXPECT_EQ(array.beginSegment(), array.constructSegmentAfter(nullptr, out));
    EXPECT_EQ(QDSegment(0, data, 2), out);
    array.constructSegmentAfter(data + 2, out);
    EXPECT_EQ(QDSegment(0, data + 3, 3), out);
    array.constructSegmentAfter(data + 1, out);
    EXPECT_EQ(QDSegment(0, data + 2, 4), out);
    auto none = array.constructSegmentAfter(data + 100, out);
    EXPECT_EQ(array.endSegment(), none);
    EXPECT_EQ(QDSegment(), out);
}

TEST(QDBufferArrayTest, SeekOverChannels)
{
    QDBufferArray array;
    const std::uint8_t a[] = "AAAA";
    const std::uint8_t b[] = "BBB";
    const std::uint8_t c[] = "CCCCCC";
    ASSERT_TRUE(array.append(1, a, 4));
    ASSERT_TRUE(array.append(2, b, 3));
    ASSERT_TRUE(array.append(1, c, 6));
    std::uint8_t* pa = array.segments().front().data();
    std::uint8_t* pb = pa + 4;
    std::uint8_t* pc = pb + 3;

    struct Case
    {
        const char* what;
        std::int32_t channel;
        std::uint8_t* start;
        std::int32_t delta;
        std::uint8_t* expected;
    };
    const Case cases[] = {
        {"null start, no move", 1, nullptr, 0, pa},
        {"end marker, no move", 1, END_MARKER, 0, pc + 6},
        {"empty channel, null start", 9, nullptr, 0, nullptr},
        {"empty channel, end marker", 9, END_MARKER, 0, END_MARKER},
        {"held address, no move", 1, pa + 2, 0, pa + 2},
        {"address on another channel, no move", 1, pb, 0, nullptr},
        {"null start, backwards", 1, nullptr, -1, nullptr},
        {"null start, forward scan skips other channels", 1, nullptr, 5, pc + 1},
        {"exactly the rest of the segment", 1, pa + 1, 3, pa + 4},
        {"into the next segment on the channel", 1, pa + 1, 4, pc + 1},
        {"past the end", 1, pa, 100, nullptr},
        {"back inside a segment", 1, pc + 4, -4, pc},
        {"back into the previous segment on the channel", 1, pc + 1, -2, pa + 3},
        {"end marker backwards", 1, END_MARKER, -1, pc + 5},
        {"from another channel's segment", 1, pb + 1, 2, pc + 2},
        {"unheld address forwards", 1, pa + 100000, 1, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.expected, array.seek(c.channel, c.start, c.delta));
    }
}

TEST(QDBufferArrayTest, ChannelsAndThreading)
{
    QDBufferArray array;
    QDChannelDescriptors first = array.nextChannel();
    QDChannelDescriptors second = array.nextChannel();
    EXPECT_EQ(0, first.inChannel());
    EXPECT_EQ(1, first.outChannel());
    EXPECT_EQ(first.outChannel(), second.inChannel());

    EXPECT_EQ(nullptr, array.getMutex());
    array.setThreaded(true);
    ASSERT_NE(nullptr, array.getMutex());
    QDMutex* mutex = array.getMutex();
    array.setThreaded(true);
    EXPECT_EQ(mutex, array.getMutex());
    array.setThreaded(false);
    EXPECT_EQ(nullptr, array.getMutex());
}

TEST(QDBufferStreamTest, ReadConsumesInputChannelOnly)
{
    QDBufferArray array;
    QDChannelDescriptors channels = array.nextChannel();
    const std::uint8_t first[] = "hello ";
    const std::uint8_t other[] = "xx";
    const std::uint8_t second[] = {'w', 'o', 'r', 'l', 'd', 255};
    ASSERT_TRUE(array.append(channels.inChannel(), first, 6));
    ASSERT_TRUE(array.append(channels.outChannel(), other, 2));
    ASSERT_TRUE(array.append(channels.inChannel(), second, 6));
    {
        QDBufferStream stream(channels, &array);
        std::string text;
        int c;
        while ((c = stream.get()) != std::char_traits<char>::eof())
        {
            text.push_back(char(c));
        }
        EXPECT_EQ(std::string("hello world\xff"), text);
        EXPECT_TRUE(stream.eof());
    }
    // Only empty pieces may stay behind on the input channel.
    for (std::int32_t size : sizesOn(array, channels.inChannel()))
    {
        EXPECT_EQ(0, size);
    }
    EXPECT_EQ("xx", readAll(array, channels.outChannel()));
}

TEST(QDBufferStreamTest, ByteBlocksReadBackAsWritten)
{
    QDBufferArray array;
    QDChannelDescriptors channels = array.nextChannel();
    std::vector<std::uint8_t> data = bytes(5000, 3);
    ASSERT_TRUE(array.append(channels.inChannel(), data.data(), 5000));
    QDBufferStream stream(channels, &array);
    std::string got;
    char block[1024];
    while (stream.read(block, sizeof(block)) || stream.gcount() > 0)
    {
        got.append(block, std::size_t(stream.gcount()));
    }
    EXPECT_EQ(std::string(data.begin(), data.end()), got);
}

TEST(QDBufferStreamTest, WritingTrimsThePutSegmentOnDestruction)
{
    QDBufferArray array;
    QDChannelDescriptors channels = array.nextChannel();
    {
        QDBufferStream stream(channels, &array);
        stream << "0123456789";
    }
    EXPECT_EQ((std::vector<std::int32_t>{10}), sizesOn(array, channels.outChannel()));
    EXPECT_EQ("0123456789", readAll(array, channels.outChannel()));
    ASSERT_EQ(1u, array.buffers().size());
    EXPECT_EQ(4086, array.buffers().front()->reclaimedBytes());

    // A second stream writes more in fresh segments; the next pipe reads it all.
    {
        QDBufferStream stream(channels, &array);
        stream << std::string(5000, 'z');
    }
    QDBufferStream reader(QDChannelDescriptors(channels.outChannel()), &array);
    std::string text((std::istreambuf_iterator<char>(reader)), std::istreambuf_iterator<char>());
    EXPECT_EQ("0123456789" + std::string(5000, 'z'), text);
}

TEST(QDBufferStreamTest, NoArrayMeansEndOfFile)
{
    QDBufferStream stream(QDChannelDescriptors(0), nullptr);
    EXPECT_EQ(std::char_traits<char>::eof(), stream.get());
    stream.clear();
    stream << "abc";
    EXPECT_TRUE(stream.bad());
}

TEST(QDBufferStreamTest, SeekRejectsImpossibleDirectionsAndMovesTheReadPosition)
{
    QDBufferArray array;
    QDChannelDescriptors channels = array.nextChannel();
    const std::uint8_t text[] = "abcdef";
    ASSERT_TRUE(array.append(channels.inChannel(), text, 6));
    QDBufferStream stream(channels, &array);
    EXPECT_EQ(std::streampos(-1), stream.rdbuf()->pubseekoff(-1, std::ios::beg, std::ios::in));
    EXPECT_EQ(std::streampos(-1), stream.rdbuf()->pubseekoff(1, std::ios::end, std::ios::in));
    EXPECT_NE(std::streampos(-1), stream.rdbuf()->pubseekoff(2, std::ios::beg, std::ios::in));
    EXPECT_EQ('c', stream.get());
}
