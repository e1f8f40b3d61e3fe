/*
 * Checks a segmented byte buffer, from its memory blocks up to the iostream on top. The array cuts
 * 16384-byte blocks into segments, tags each with a channel number and keeps them in one list, so
 * reading a channel means walking the list and skipping the rest. Erasing a segment returns its
 * bytes to its block, and a full block is used again from its start once all its bytes are back. A
 * stream consumes its input channel and appends to its output channel, so one stream can read what
 * another wrote. The expected sizes and addresses follow from the block size.
 */
#include "qdbuffer.h"
#include "qdbufferstream.h"
#include "qdlogcapture.h"
#include "segmentsizes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Byte i is seed + 7 * i modulo 256, so bytes(3, 5) gives 5, 12, 19. As 7 and 256 share no factor,
// the pattern repeats only after 256 bytes, and a lost or shifted piece shows up in a comparison.
std::vector<std::uint8_t> bytes(std::size_t n, std::uint8_t seed = 0)
{
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
    {
        v[i] = std::uint8_t(seed + i * 7);
    }
    return v;
}

// Joins the channel's segments in list order. It only looks: the segments stay in the array,
// whereas reading through a stream takes them out.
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
    // Only 16384 - 10000 = 6384 bytes remain, so the call succeeds with a shorter segment than
    // asked for. A caller has to look at size() to learn how much it got.
    ASSERT_TRUE(block.createSegment(2, 10000, b));
    EXPECT_EQ(block.begin(), a.data());
    EXPECT_EQ(a.data() + 10000, b.data());
    EXPECT_EQ(6384, b.size());
    EXPECT_FALSE(block.createSegment(1, 1, none));

    // This address lies outside the block, so the block refuses to take the segment back.
    QDSegment foreign(1, reinterpret_cast<std::uint8_t*>(&none), 1);
    EXPECT_FALSE(block.reclaimSegment(foreign));
    // The 10000 bytes are counted as returned but cannot be handed out yet, so bytesLeft stays 0
    // while b is out. With b the count reaches 10000 + 6384 = 16384; the block then starts over
    // and the count goes back to 0.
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
    // The only 100 bytes given out come back, so the block starts over without a warning.
    EXPECT_TRUE(block.reclaimSegment(a));
    EXPECT_FALSE(log.contains("reclaimed more"));
    // Now 16384 bytes are returned while none are out. The address lies in the block, so the call
    // still reports true, and only the log shows the mismatch.
    EXPECT_TRUE(block.reclaimSegment(QDSegment(0, a.data(), 16384)));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN,
                             "QDHeapBuffer reclaimed more memory than allocated. This is probably programmer error."));
}

// Null data and lengths of zero or less are refused before a block is made, so the array has
// neither segments nor buffers afterwards.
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
    // 40000 = 16384 + 16384 + 7232: two full blocks and the start of a third.
    EXPECT_EQ((std::vector<std::int32_t>{16384, 16384, 7232}), qdtest::sizesOn(array, 3));
    EXPECT_EQ(std::string(data.begin(), data.end()), readAll(array, 3));

    // The third block's tail takes the next append before a new block is made.
    std::vector<std::uint8_t> more = bytes(10000, 5);
    ASSERT_TRUE(array.append(4, more.data(), 10000));
    EXPECT_EQ(4u, array.buffers().size());
    // The third block has 16384 - 7232 = 9152 bytes free; the other 10000 - 9152 = 848 go into a
    // fourth.
    EXPECT_EQ((std::vector<std::int32_t>{9152, 848}), qdtest::sizesOn(array, 4));
    EXPECT_EQ(std::string(more.begin(), more.end()), readAll(array, 4));
}

TEST(QDBufferArrayTest, FullBlockIsReusedFromItsStartOnceErased)
{
    QDBufferArray array;
    std::vector<std::uint8_t> data = bytes(16384);
    // 8000 + 8384 = 16384 fills the block to the last byte, so a later append can use it only
    // after it has started over.
    ASSERT_TRUE(array.append(0, data.data(), 8000));
    ASSERT_TRUE(array.append(0, data.data(), 8384));
    EXPECT_EQ(1u, array.buffers().size());
    const std::uint8_t* start = array.buffers().front()->begin();

    while (array.segmentCount() > 0)
    {
        // Erasing removes the entry from the list, so the first segment is looked up anew on each
        // turn.
        EXPECT_TRUE(array.eraseSegment(array.beginSegment()));
    }
    ASSERT_TRUE(array.append(1, data.data(), 10));
    EXPECT_EQ(1u, array.buffers().size());
    EXPECT_EQ(start, array.segments().front().data());

    // A full block is not reused while any of its bytes is out.
    QDBufferArray second;
    // One segment covers the whole block and is still out, so the next single byte needs a second
    // block.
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

    // Null and the address one past the last byte belong to no segment: the end iterator comes
    // back and nothing is split.
    EXPECT_EQ(array.endSegment(), array.splitAfter(nullptr));
    EXPECT_EQ(array.endSegment(), array.splitAfter(data + 6));

    // The given address becomes the last byte of the front piece, so data + 1 cuts "abcdef" into 2
    // and 4 bytes.
    auto first = array.splitAfter(data + 1);
    ASSERT_NE(array.endSegment(), first);
    EXPECT_EQ((std::vector<std::int32_t>{2, 4}), qdtest::sizesOn(array, 0));

    // After the segment's last byte an empty piece is left behind it.
    auto again = array.splitAfter(data + 5);
    ASSERT_NE(array.endSegment(), again);
    EXPECT_EQ((std::vector<std::int32_t>{2, 4, 0}), qdtest::sizesOn(array, 0));

    QDSegment out;
    // Fills out with the bytes that follow an address, leaving the list as it is; null stands for
    // the start. The pieces are now 2, 4 and 0 long. data + 2 opens the second piece, which leaves
    // 3 bytes from data + 3. data + 1 ends the first piece, so the whole second piece follows. An
    // address that is not held gives the end iterator and a default segment.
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
    // All three segments lie side by side in one block: A at 0 to 3, B at 4 to 6, C at 7 to 12. So
    // pa + 4 is the same address as pb, though it lies on another channel.
    std::uint8_t* pa = array.segments().front().data();
    std::uint8_t* pb = pa + 4;
    std::uint8_t* pc = pb + 3;

    struct Case
    {
        const char* what;
        std::int32_t channel;
        // Null stands for the position before the channel's first byte, END_MARKER for the one
        // after its last.
        std::uint8_t* start;
        std::int32_t delta;
        std::uint8_t* expected;
    };
    // Channel 1 reads AAAACCCCCC. Five on from null passes the four A and one C, giving pc + 1.
    // From pa + 1, three steps use up the segment and stop at its end, pa + 4; a fourth goes on to
    // pc + 1. Two back from pc + 1 reaches pc, then pa + 3. A start inside channel 2 counts none
    // of that segment's bytes, so two on from pb + 1 is pc + 2.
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
    // Each call moves on by one channel: the first pair is 0 and 1, the second 1 and 2. What one
    // stage writes to its output is thus the input of the next.
    QDChannelDescriptors first = array.nextChannel();
    QDChannelDescriptors second = array.nextChannel();
    EXPECT_EQ(0, first.inChannel());
    EXPECT_EQ(1, first.outChannel());
    EXPECT_EQ(first.outChannel(), second.inChannel());

    EXPECT_EQ(nullptr, array.getMutex());
    // The mutex exists only while threading is on. Turning it on twice must keep the same object,
    // since another thread may be using the one it already fetched.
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
    // The last byte is 255, which as a signed char is -1, the usual value of eof. The buffer has
    // to return it as an unsigned value, or the loop below would stop one byte early.
    const std::uint8_t second[] = {'w', 'o', 'r', 'l', 'd', 255};
    ASSERT_TRUE(array.append(channels.inChannel(), first, 6));
    ASSERT_TRUE(array.append(channels.outChannel(), other, 2));
    ASSERT_TRUE(array.append(channels.inChannel(), second, 6));
    {
        // The inner scope destroys the stream before the list is inspected, so what it did on
        // destruction is included.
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
    for (std::int32_t size : qdtest::sizesOn(array, channels.inChannel()))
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
    // 5000 = 4 * 1024 + 904, so the fifth read comes up short and fails although 904 bytes
    // arrived. The gcount test lets those in; the read after it brings none and ends the loop.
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
    // The stream writes into a put segment larger than the text, and its destructor cuts the
    // segment down to the 10 bytes used.
    EXPECT_EQ((std::vector<std::int32_t>{10}), qdtest::sizesOn(array, channels.outChannel()));
    EXPECT_EQ("0123456789", readAll(array, channels.outChannel()));
    ASSERT_EQ(1u, array.buffers().size());
    // The unused rest went back to the block: 10 + 4086 = 4096, the length of the put segment.
    EXPECT_EQ(4086, array.buffers().front()->reclaimedBytes());

    // A second stream writes more in fresh segments; the next pipe reads it all.
    {
        QDBufferStream stream(channels, &array);
        // More than one 4096-byte put segment holds, so the stream has to take another while
        // writing.
        stream << std::string(5000, 'z');
    }
    // This stream's input is the channel the writers used as output, so it reads both writes in
    // the order they were made.
    QDBufferStream reader(QDChannelDescriptors(channels.outChannel()), &array);
    std::string text((std::istreambuf_iterator<char>(reader)), std::istreambuf_iterator<char>());
    EXPECT_EQ("0123456789" + std::string(5000, 'z'), text);
}

TEST(QDBufferStreamTest, NoArrayMeansEndOfFile)
{
    QDBufferStream stream(QDChannelDescriptors(0), nullptr);
    EXPECT_EQ(std::char_traits<char>::eof(), stream.get());
    // The failed get left error bits set, and an insertion would then stop before it reached the
    // buffer. Clearing them lets the write itself fail and set the bad bit.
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
    // One byte before the start and one past the end both fail with -1, and a valid seek still
    // works after them.
    EXPECT_EQ(std::streampos(-1), stream.rdbuf()->pubseekoff(-1, std::ios::beg, std::ios::in));
    EXPECT_EQ(std::streampos(-1), stream.rdbuf()->pubseekoff(1, std::ios::end, std::ios::in));
    EXPECT_NE(std::streampos(-1), stream.rdbuf()->pubseekoff(2, std::ios::beg, std::ios::in));
    EXPECT_EQ('c', stream.get());
}

TEST(QDBufferArrayTest, SegmentsMadeOutsideAppend)
{
    QDBufferArray array;
    // A size of zero or less gives the end iterator and makes no block.
    EXPECT_EQ(array.endSegment(), array.makeSegment(0, 0));
    EXPECT_EQ(array.endSegment(), array.makeSegment(0, -5));
    EXPECT_TRUE(array.buffers().empty());

    // A segment is never longer than a block.
    auto whole = array.makeSegment(0, 20000);
    ASSERT_NE(array.endSegment(), whole);
    EXPECT_EQ(16384, whole->size());
    // The first block is full, so this segment opens a second one.
    auto small = array.makeSegment(1, 100);
    ASSERT_EQ(2u, array.buffers().size());
    EXPECT_EQ(array.buffers()[1]->begin(), small->data());

    // The first block is free again, but the last block is asked first.
    std::uint8_t* after_small = small->data() + 100;
    EXPECT_TRUE(array.eraseSegment(whole));
    EXPECT_EQ(16384, array.buffers()[0]->bytesLeft());
    // Both blocks have room now, but the new segment follows small in the second block instead of
    // going to the empty first one.
    auto next = array.makeSegment(2, 100);
    EXPECT_EQ(after_small, next->data());
    EXPECT_EQ((std::vector<std::int32_t>{100}), qdtest::sizesOn(array, 2));

    // Copied segments are handed back without entering the list.
    std::vector<std::uint8_t> data = bytes(20000);
    std::vector<QDSegment> made;
    // Here the empty first block is filled first, unlike in makeSegment: it takes 16384 bytes, and
    // the other 3616 go behind the 200 already used in the second block. The list keeps its 2
    // entries, small and next, and the copied pieces are found only in made.
    ASSERT_TRUE(array.copyIntoBuffers(3, data.data(), 20000, made));
    EXPECT_EQ(2u, array.segmentCount());
    ASSERT_EQ(2u, made.size());
    EXPECT_EQ(array.buffers()[0]->begin(), made[0].data());
    EXPECT_EQ(16384, made[0].size());
    EXPECT_EQ(after_small + 100, made[1].data());
    EXPECT_EQ(3616, made[1].size());
    EXPECT_EQ(0, std::memcmp(data.data() + 16384, made[1].data(), 3616));
}

TEST(QDBufferStreamTest, ReadingLeavesNoEntriesBehindAndBlocksAreReused)
{
    QDBufferArray array;
    QDChannelDescriptors channels = array.nextChannel();
    // 2000 rounds of 3000 bytes make 6,000,000 bytes, which would fill 367 blocks without reuse.
    // The limit of 4 at the end holds only if emptied blocks are taken again.
    for (int round = 0; round < 2000; ++round)
    {
        SCOPED_TRACE(round);
        std::string sent;
        for (int part = 0; part < 3; ++part)
        {
            std::vector<std::uint8_t> data = bytes(1000, std::uint8_t(round + part));
            ASSERT_TRUE(array.append(channels.inChannel(), data.data(), 1000));
            sent.append(data.begin(), data.end());
        }
        QDBufferStream stream(channels, &array);
        std::string got((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
        ASSERT_EQ(sent, got);
        // The stream is still alive here, so the last segment must leave the list when the end is
        // reached and not just on destruction.
        ASSERT_EQ(0u, array.segmentCount());
    }
    // Six megabytes went through; freed blocks took them in turn.
    EXPECT_LE(array.buffers().size(), 4u);
}

TEST(QDBufferStreamTest, SeekStaysOnItsOwnChannels)
{
    QDBufferArray array;
    QDChannelDescriptors channels = array.nextChannel();
    const std::uint8_t mine[] = "abc";
    const std::uint8_t other[] = "XYZ";
    // Adjacent in memory: one past "abc" is the first byte of "XYZ".
    ASSERT_TRUE(array.append(channels.inChannel(), mine, 3));
    ASSERT_TRUE(array.append(7, other, 3));
    ASSERT_EQ(array.segments().front().data() + 3, array.segments().back().data());

    struct Case
    {
        const char* what;
        std::streamoff offset;
        std::ios::seekdir way;
        bool moves;
        int next;
    };
    // An offset that lands one past "abc" would read the X of channel 7, so it must fail. (1 <<
    // 32) + 1 cut to 32 bits would be 1, a valid offset, so its refusal shows that the high bits
    // are not lost.
    const Case cases[] = {
        {"to one past the channel's last byte", 3, std::ios::beg, false, 0},
        {"to the end", 0, std::ios::end, false, 0},
        {"beyond 32 bits", (std::streamoff(1) << 32) + 1, std::ios::beg, false, 0},
        {"inside the channel", 1, std::ios::beg, true, 'b'},
        {"back from the end", -1, std::ios::end, true, 'c'},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case gets a new stream, so no read position is carried over from the one before.
        QDBufferStream stream(channels, &array);
        std::streampos result = stream.rdbuf()->pubseekoff(c.offset, c.way, std::ios::in);
        EXPECT_EQ(c.moves, result != std::streampos(-1));
        if (c.moves)
        {
            // peek looks at the byte without taking it, so the channel still holds "abc" for the
            // next case and for the check at the end.
            EXPECT_EQ(c.next, stream.peek());
        }
    }
    EXPECT_EQ("abc", readAll(array, channels.inChannel()));
    EXPECT_EQ("XYZ", readAll(array, 7));
}

TEST(QDBufferStreamTest, ThreadedArrayTakesAppendsWhileAStreamReads)
{
    QDBufferArray array;
    // Set before the writer starts, because this call makes the mutex that both threads depend on.
    array.setThreaded(true);
    QDChannelDescriptors channels = array.nextChannel();
    const int chunks = 2000;
    const std::size_t chunk_size = 50;
    std::string expected;
    for (int i = 0; i < chunks; ++i)
    {
        // The same seeds as in the writer, so the reader knows the full 2000 * 50 = 100000 bytes
        // beforehand and can wait by count.
        std::vector<std::uint8_t> data = bytes(chunk_size, std::uint8_t(i));
        expected.append(data.begin(), data.end());
    }
    std::thread writer([&] {
        for (int i = 0; i < chunks; ++i)
        {
            std::vector<std::uint8_t> data = bytes(chunk_size, std::uint8_t(i));
            EXPECT_TRUE(array.append(channels.inChannel(), data.data(), std::int32_t(chunk_size)));
        }
    });
    std::string got;
    {
        QDBufferStream stream(channels, &array);
        while (got.size() < expected.size())
        {
            int c = stream.get();
            // End of file here only means that no byte is waiting at the moment. The stream's
            // error bits stay set until cleared, so without the clear below each later get would
            // fail and the loop would not end.
            if (c == std::char_traits<char>::eof())
            {
                // Caught up with the writer.
                stream.clear();
                std::this_thread::yield();
                continue;
            }
            got.push_back(char(c));
        }
        // One more read takes the last segment out of the list.
        EXPECT_EQ(std::char_traits<char>::eof(), stream.get());
    }
    // The writer uses locals of this test by reference, so it must have ended before they go and
    // before the list is counted.
    writer.join();
    EXPECT_EQ(expected, got);
    EXPECT_EQ(0u, array.segmentCount());
}
