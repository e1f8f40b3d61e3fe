/*
 * Tests the block-based byte buffer, the reference counting beneath it and the stream that reads
 * and writes it. Most buffer tests run a table of cases against a plain vector that models the
 * expected bytes, then compare sizes, contents and block layout. Positions are chosen around block
 * boundaries, where a copy or seek has to move from one block to the next. The stream tests work
 * on a buffer they also hold themselves, so they can check the stream's effect on it directly.
 */
#include "bufferarray.h"
#include "bufferarraystream.h"

#include "qderror.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using QDCore::BufferArray;
using QDCore::BufferArrayStream;
using QDCoreInt::IntrusivePtr;

namespace
{

// Cases are written in terms of the real block size, so they keep hitting the boundaries if it
// changes.
const std::size_t BLOCK = BufferArray::BLOCK_ALLOC_SIZE;

// Bytes whose value tells their position, so misplaced copies show.
std::vector<char> pattern(std::size_t len, std::size_t start = 0)
{
    std::vector<char> bytes(len);
    for (std::size_t i = 0; i < len; ++i)
    {
        // Multiplying by 7 alone would repeat every 256 bytes and hide a shift of that length. The
        // second term breaks the repeat: position 0 gives 0, while position 256 gives 1792 + 1,
        // whose low byte is 1.
        bytes[i] = static_cast<char>((start + i) * 7 + (start + i) / 251);
    }
    return bytes;
}

std::vector<std::size_t> blockSizes(const BufferArray& buffer)
{
    std::vector<std::size_t> sizes;
    const char* start = nullptr;
    const char* end = nullptr;
    // Relies on getBlockStartEnd returning false for the first index past the last block; an empty
    // buffer gives an empty list.
    for (int i = 0; buffer.getBlockStartEnd(i, &start, &end); ++i)
    {
        sizes.push_back(static_cast<std::size_t>(end - start));
    }
    return sizes;
}

std::vector<char> contents(const BufferArray& buffer)
{
    std::vector<char> bytes(buffer.size());
    // Asking for exactly size() bytes must return them all, so each use of this helper also checks
    // a full read.
    EXPECT_EQ(bytes.size(), buffer.read(0, bytes.data(), bytes.size()));
    return bytes;
}

IntrusivePtr<BufferArray> makeBuffer()
{
    // A new object already has a count of 1. The false makes the pointer adopt that reference;
    // adding another would keep the buffer from ever being freed.
    return IntrusivePtr<BufferArray>(new BufferArray, false);
}

// Lengths to append in order, and the block sizes expected after the last of them.
struct AppendCase
{
    std::vector<std::size_t> appends;
    std::vector<std::size_t> blocks;
};

TEST(BufferArrayTest, AppendFillsBlocksBeforeStartingNewOnes)
{
    // In {10, BLOCK} the second append puts BLOCK - 10 bytes into the first block and the other 10
    // into a new one, hence {BLOCK, 10}.
    const AppendCase cases[] = {
        {{BLOCK}, {BLOCK}},
        {{BLOCK + 1}, {BLOCK, 1}},
        {{10, BLOCK}, {BLOCK, 10}},
        {{1, 1, BLOCK - 2, 1}, {BLOCK, 1}},
        {{3 * BLOCK + 5}, {BLOCK, BLOCK, BLOCK, 5}},
        // More than five blocks makes the block list grow more than once.
        {{11 * BLOCK}, std::vector<std::size_t>(11, BLOCK)},
        {{0}, {}},
    };
    for (const AppendCase& c : cases)
    {
        auto buffer = makeBuffer();
        std::vector<char> expected;
        for (std::size_t len : c.appends)
        {
            // Starting at the current length continues one pattern across the appends, so a piece
            // stored out of order shows.
            const std::vector<char> bytes = pattern(len, expected.size());
            EXPECT_EQ(len, buffer->append(bytes.data(), len));
            expected.insert(expected.end(), bytes.begin(), bytes.end());
        }
        EXPECT_EQ(c.blocks, blockSizes(*buffer));
        EXPECT_EQ(c.blocks.size(), buffer->blockCount());
        EXPECT_EQ(expected.size(), buffer->size());
        EXPECT_EQ(expected, contents(*buffer));
    }
}

TEST(BufferArrayTest, ReadsClipToTheEndAndCrossBlocks)
{
    auto buffer = makeBuffer();
    const std::vector<char> bytes = pattern(2 * BLOCK + 100);
    buffer->append(bytes.data(), bytes.size());

    struct ReadCase
    {
        std::size_t pos;
        std::size_t len;
        std::size_t expected;
    };
    // A read may touch three blocks: from BLOCK - 1, BLOCK + 2 bytes are one from the first block,
    // the whole second and one from the third. At or past the end the result is 0, not an error.
    const ReadCase cases[] = {
        {0, 0, 0},
        {bytes.size(), 10, 0},
        {bytes.size() + 5, 10, 0},
        {bytes.size() - 10, 100, 10},
        {BLOCK - 3, 6, 6},
        {BLOCK - 1, BLOCK + 2, BLOCK + 2},
        {5, 3 * BLOCK, bytes.size() - 5},
        {2 * BLOCK, 100, 100},
    };
    for (const ReadCase& c : cases)
    {
        // The extra byte gives the check after the loop a place to look even for a zero-length
        // read: it must still hold the filler, or read wrote too much.
        std::vector<char> out(c.len + 1, '\x55');
        ASSERT_EQ(c.expected, buffer->read(c.pos, out.data(), c.len)) << c.pos << " " << c.len;
        for (std::size_t i = 0; i < c.expected; ++i)
        {
            ASSERT_EQ(bytes[c.pos + i], out[i]) << c.pos << " + " << i;
        }
        EXPECT_EQ('\x55', out[c.expected]);
    }
}

TEST(BufferArrayTest, WritesOverwriteExtendAndRefuseGaps)
{
    struct WriteCase
    {
        std::size_t initial;
        std::size_t pos;
        std::size_t len;
        std::size_t written;
    };
    // In the case starting with BLOCK - 4, the write replaces 2 bytes, fills the first block with
    // 4 more, fills a second block and leaves BLOCK - 6 bytes in a third.
    const WriteCase cases[] = {
        {20, 20, 5, 5},   // at the end: appends
        {20, 21, 5, 0},   // past the end: would leave a gap
        {20, 17, 10, 10}, // overwrites 3, extends by 7
        {20, 0, 0, 0},
        {0, 0, 4, 4},
        {BLOCK + 10, BLOCK - 5, 10, 10}, // across a full block into the next
        {BLOCK, BLOCK - 2, 6, 6},        // fills past a full last block
        {BLOCK - 4, BLOCK - 6, 2 * BLOCK, 2 * BLOCK},
        {2 * BLOCK, 3, 2 * BLOCK + 7, 2 * BLOCK + 7},
    };
    for (const WriteCase& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.initial) + " " + std::to_string(c.pos) + " " + std::to_string(c.len));
        auto buffer = makeBuffer();
        std::vector<char> expected = pattern(c.initial);
        buffer->append(expected.data(), expected.size());
        // Starts elsewhere in the pattern, so new bytes can be told from old ones: the initial
        // data begins with 0, this with 91.
        const std::vector<char> bytes = pattern(c.len, 1000);
        ASSERT_EQ(c.written, buffer->write(c.pos, bytes.data(), c.len));
        // For a refused or empty write the model stays as it was, so the comparisons below also
        // prove that the buffer did not change.
        if (c.written)
        {
            // Taking the larger size keeps the tail when the write ends inside the existing data.
            expected.resize(std::max(expected.size(), c.pos + c.len));
            std::copy(bytes.begin(), bytes.end(), expected.begin() + static_cast<std::ptrdiff_t>(c.pos));
        }
        EXPECT_EQ(expected.size(), buffer->size());
        EXPECT_EQ(expected, contents(*buffer));
        const std::vector<std::size_t> sizes = blockSizes(*buffer);
        // Only the last block may be partly filled. Writing the bound as i + 1 avoids the unsigned
        // wrap that size() - 1 would give for an empty list.
        for (std::size_t i = 0; i + 1 < sizes.size(); ++i)
        {
            EXPECT_EQ(BLOCK, sizes[i]) << "block " << i;
        }
    }
}

TEST(BufferArrayTest, FindBlockAndBlockBounds)
{
    auto buffer = makeBuffer();
    const std::vector<char> bytes = pattern(BLOCK + 10);
    buffer->append(bytes.data(), bytes.size());

    // Each case is a position, the block index expected and the offset within that block.
    // Positions from the length onwards give index -1 and offset 0.
    const std::tuple<std::size_t, int, std::size_t> cases[] = {
        {0, 0, 0},         {BLOCK - 1, 0, BLOCK - 1}, {BLOCK, 1, 0},
        {BLOCK + 9, 1, 9}, {BLOCK + 10, -1, 0},       {BLOCK + 500, -1, 0},
    };
    for (const auto& [pos, block, offset] : cases)
    {
        // A junk value, so the expected 0 for a position not found proves that findBlock wrote it.
        std::size_t found = 12345;
        EXPECT_EQ(block, buffer->findBlock(pos, &found)) << pos;
        EXPECT_EQ(offset, found) << pos;
    }

    const char* start = nullptr;
    const char* end = nullptr;
    ASSERT_TRUE(buffer->getBlockStartEnd(1, &start, &end));
    EXPECT_EQ(10, end - start);
    EXPECT_EQ(bytes[BLOCK], *start);
    // Remembered to show that the failing calls below leave the caller's start pointer alone.
    const char* const untouched = start;
    EXPECT_FALSE(buffer->getBlockStartEnd(2, &start, &end));
    EXPECT_FALSE(buffer->getBlockStartEnd(-1, &start, &end));
    EXPECT_EQ(untouched, start);
}

TEST(BufferArrayTest, BlocksOfFreedBuffersComeBackEmpty)
{
    const std::vector<char> full = pattern(2 * BLOCK);
    {
        // The inner scope drops the only reference, so both blocks are freed before the second
        // buffer is made.
        auto first = makeBuffer();
        first->append(full.data(), full.size());
    }
    // A new buffer gets the freed blocks: it holds only what it was given,
    // and its appends fill them from where its own data ends.
    auto second = makeBuffer();
    const std::vector<char> small = pattern(10, 1000);
    second->append(small.data(), small.size());
    EXPECT_EQ(small, contents(*second));
    EXPECT_EQ((std::vector<std::size_t>{10}), blockSizes(*second));
    // BLOCK - 10 of these bytes complete the first block and the last 10 go into a second.
    const std::vector<char> more = pattern(BLOCK, 5);
    second->append(more.data(), more.size());
    std::vector<char> expected = small;
    expected.insert(expected.end(), more.begin(), more.end());
    EXPECT_EQ(expected, contents(*second));
    EXPECT_EQ((std::vector<std::size_t>{BLOCK, 10}), blockSizes(*second));
}

// Adds one to the caller's counter when destroyed, so the counter must outlive the probe.
class CountedProbe : public QDCoreInt::RefCounted
{
public:
    explicit CountedProbe(int* deletions) : mDeletions(deletions) {}

protected:
    ~CountedProbe() override { ++*mDeletions; }

private:
    int* mDeletions;
};

// Keeps the object when the count reaches zero, so a further release can be
// observed.
class UndeletedProbe : public QDCoreInt::RefCounted
{
protected:
    // The probe in the death test lives on the stack, so deleting it here would be invalid as
    // well.
    void deleteSelf() override {}
};

TEST(RefCountedTest, LastReleaseDeletes)
{
    int deletions = 0;
    auto* probe = new CountedProbe(&deletions);
    EXPECT_EQ(1, probe->getRefCount());
    probe->addRef();
    EXPECT_EQ(2, probe->getRefCount());
    probe->release();
    EXPECT_EQ(0, deletions);
    {
        // Built without the second argument, the pointer adds its own reference: 1 for the
        // creator, 1 for held and 1 for copy make 3.
        IntrusivePtr<CountedProbe> held(probe);
        IntrusivePtr<CountedProbe> copy = held;
        EXPECT_EQ(3, probe->getRefCount());
        // Gives up the creator's reference; the two pointers hold the rest, and the object goes
        // when the scope ends. The raw pointer must not be used after that.
        probe->release();
    }
    EXPECT_EQ(1, deletions);

    IntrusivePtr<CountedProbe> adopted(new CountedProbe(&deletions), false);
    EXPECT_EQ(1, adopted->getRefCount());
    adopted.reset();
    EXPECT_EQ(2, deletions);
}

TEST(RefCountedDeathTest, ReleaseAtZeroIsFatal)
{
    // The statement runs in a child process, so the fatal function set there does not reach the
    // other tests. It prints to stderr because that is the text the pattern is matched against.
    // The first release takes the count from 1 to 0, the second finds it at 0 and fails.
    EXPECT_DEATH(
        {
            QDError::setFatalFunction([](const std::string& message)
                                      { std::fprintf(stderr, "fatal: %s\n", message.c_str()); });
            UndeletedProbe probe;
            probe.release();
            probe.release();
        },
        "fatal: ASSERT \\(count > 0\\)");
}

TEST(BufferArrayStreamTest, WritesAppendAndReadsStartAtZero)
{
    auto buffer = makeBuffer();
    buffer->append("hello", 5);
    {
        BufferArrayStream stream(buffer.get());
        // The stream takes its own reference and gives it back when destroyed, as the count of 1
        // after the scope confirms.
        EXPECT_EQ(2, buffer->getRefCount());
        stream << " world " << 42;
        std::string word;
        stream >> word;
        EXPECT_EQ("hello", word);
        stream >> word;
        EXPECT_EQ("world", word);
        int number = 0;
        stream >> number;
        EXPECT_EQ(42, number);
        // Parsing the number ran into the end of the data, which sets eof without making the
        // extraction fail.
        EXPECT_TRUE(stream.eof());
    }
    EXPECT_EQ(1, buffer->getRefCount());
    const std::vector<char> bytes = contents(*buffer);
    EXPECT_EQ("hello world 42", std::string(bytes.begin(), bytes.end()));
}

TEST(BufferArrayStreamTest, ReadsWhatIsWrittenAfterReachingTheEnd)
{
    auto buffer = makeBuffer();
    std::vector<char> bytes = pattern(BLOCK - 1);
    buffer->append(bytes.data(), bytes.size());
    BufferArrayStream stream(buffer.get());
    std::vector<char> out(bytes.size());
    // Reads exactly what is there, which does not yet set eof; the peek below is what runs into
    // the end.
    stream.read(out.data(), static_cast<std::streamsize>(out.size()));
    EXPECT_EQ(std::char_traits<char>::eof(), stream.peek());
    // While eof is set, both the write and the reads below would fail without reaching the buffer.
    stream.clear();

    // The first byte fills the current block, the second starts a new one.
    stream << "ab";
    EXPECT_EQ('a', stream.get());
    EXPECT_EQ('b', stream.get());
    EXPECT_EQ(std::char_traits<char>::eof(), stream.get());
}

TEST(BufferArrayStreamTest, NullBufferReadsEofAndWritesNothing)
{
    BufferArrayStream stream(nullptr);
    EXPECT_EQ(std::char_traits<char>::eof(), stream.get());
    // A second stream is used because the failed read has already put the first into an error
    // state.
    BufferArrayStream writer(nullptr);
    writer << "abc";
    EXPECT_TRUE(writer.bad());
    // -1 says that no data can be had; an empty but present buffer reports 0 instead.
    EXPECT_EQ(-1, stream.rdbuf()->in_avail());
}

TEST(BufferArrayStreamTest, ReadsAndPutBackAcrossBlocks)
{
    auto buffer = makeBuffer();
    std::vector<char> bytes = pattern(BLOCK + 3);
    // 200 does not fit a signed char and would come back as -56 if the stream did not convert
    // through unsigned char.
    bytes[0] = static_cast<char>(200);
    buffer->append(bytes.data(), bytes.size());
    BufferArrayStream stream(buffer.get());

    EXPECT_EQ(200, stream.get());
    EXPECT_TRUE(stream.unget());
    EXPECT_EQ(200, stream.get());
    EXPECT_TRUE(stream.putback(static_cast<char>(200)));
    // After the put-back the position is 0 again, and the count covers both blocks, not just the
    // current one.
    EXPECT_EQ(static_cast<std::streamsize>(bytes.size()), stream.rdbuf()->in_avail());

    std::vector<char> out(bytes.size());
    stream.read(out.data(), static_cast<std::streamsize>(out.size()));
    EXPECT_EQ(bytes, out);
    EXPECT_EQ(std::char_traits<char>::eof(), stream.get());
    // The failed get left the stream in an error state, which would make the last get of this test
    // fail. The calls on rdbuf() do not look at that state.
    stream.clear();

    // Putting back past the start of the second block moves into the first.
    ASSERT_TRUE(stream.rdbuf()->pubseekoff(BLOCK, std::ios_base::beg, std::ios_base::in) ==
                std::streampos(BLOCK));
    EXPECT_EQ(bytes[BLOCK - 1], stream.rdbuf()->sungetc());
    // A character that differs from the stored one is refused and the position stays at BLOCK - 1,
    // so the next call can still put back the right one.
    EXPECT_EQ(std::char_traits<char>::eof(),
              stream.rdbuf()->sputbackc(static_cast<char>(bytes[BLOCK - 2] + 1)));
    EXPECT_EQ(static_cast<unsigned char>(bytes[BLOCK - 2]), stream.rdbuf()->sputbackc(bytes[BLOCK - 2]));
    EXPECT_EQ(static_cast<unsigned char>(bytes[BLOCK - 2]), stream.get());
}

TEST(BufferArrayStreamTest, PutBackBeforeTheFirstByteFails)
{
    auto buffer = makeBuffer();
    buffer->append("ab", 2);
    BufferArrayStream stream(buffer.get());
    // The position is 0, so there is nothing to step back to.
    EXPECT_FALSE(stream.unget());
}

TEST(BufferArrayStreamTest, Seeking)
{
    auto buffer = makeBuffer();
    const std::vector<char> bytes = pattern(BLOCK + 20);
    buffer->append(bytes.data(), bytes.size());
    BufferArrayStream stream(buffer.get());
    std::streambuf* buf = stream.rdbuf();
    const std::streamoff length = static_cast<std::streamoff>(bytes.size());
    // The value a stream buffer returns for a seek it cannot do.
    const std::streampos failed(std::streamoff(-1));

    // Read side: the end lands on the last byte.
    EXPECT_EQ(std::streampos(length - 1), buf->pubseekoff(0, std::ios_base::end, std::ios_base::in));
    EXPECT_EQ(static_cast<unsigned char>(bytes.back()), stream.get());
    EXPECT_EQ(std::streampos(BLOCK - 2), buf->pubseekoff(BLOCK - 2, std::ios_base::beg, std::ios_base::in));
    // Counts from BLOCK - 2, so 3 more crosses into the second block at BLOCK + 1.
    EXPECT_EQ(std::streampos(BLOCK + 1), buf->pubseekoff(3, std::ios_base::cur, std::ios_base::in));
    EXPECT_EQ(static_cast<unsigned char>(bytes[BLOCK + 1]), stream.get());
    // A target before the start does not stop at 0: it lands on the last byte too, leaving one
    // byte to read.
    EXPECT_EQ(std::streampos(length - 1), buf->pubseekoff(-5, std::ios_base::beg, std::ios_base::in));
    EXPECT_EQ(1, buf->in_avail());

    // Write side: clamped to the end.
    EXPECT_EQ(std::streampos(length), buf->pubseekoff(1000, std::ios_base::end, std::ios_base::out));
    EXPECT_EQ(std::streampos(2), buf->pubseekoff(2, std::ios_base::beg, std::ios_base::out));
    // Replaces positions 2 and 3 and leaves the write position at 4, from which the next seek
    // moves 1 further to 5.
    stream << "XY";
    EXPECT_EQ(std::streampos(5), buf->pubseekoff(1, std::ios_base::cur, std::ios_base::out));
    EXPECT_EQ(std::streampos(length), buf->pubseekoff(-1, std::ios_base::beg, std::ios_base::out));
    // The write lay inside the existing data, so the length must not have grown.
    EXPECT_EQ(static_cast<std::size_t>(length), buffer->size());
    char out[4] = {};
    // Reads one byte on either side of the two written, to show that the neighbours kept their
    // values.
    buffer->read(1, out, 4);
    EXPECT_EQ(bytes[1], out[0]);
    EXPECT_EQ('X', out[1]);
    EXPECT_EQ('Y', out[2]);
    EXPECT_EQ(bytes[4], out[3]);

    // Reading and writing have separate positions, so a seek must name exactly one of them; both
    // or neither is refused.
    EXPECT_EQ(failed, buf->pubseekoff(0, std::ios_base::beg, std::ios_base::in | std::ios_base::out));
    EXPECT_EQ(failed, buf->pubseekoff(0, std::ios_base::beg, std::ios_base::openmode()));
    // Absolute seeks through pubseekpos are refused for either side, so seekg and seekp work only
    // in their form with an offset and a direction.
    EXPECT_EQ(failed, buf->pubseekpos(0, std::ios_base::in));
    EXPECT_EQ(failed, buf->pubseekpos(0, std::ios_base::out));
}

TEST(BufferArrayStreamTest, SeekingEmptyOrMissingBufferFails)
{
    auto buffer = makeBuffer();
    BufferArrayStream stream(buffer.get());
    const std::streampos failed(std::streamoff(-1));
    // A read seek lands on an existing byte, and an empty buffer has none, so it fails; the write
    // seek below can still clamp to the end at 0.
    EXPECT_EQ(failed, stream.rdbuf()->pubseekoff(0, std::ios_base::end, std::ios_base::in));
    EXPECT_EQ(failed, stream.rdbuf()->pubseekoff(4, std::ios_base::cur, std::ios_base::in));
    EXPECT_EQ(0, stream.rdbuf()->in_avail());
    EXPECT_EQ(std::streampos(0), stream.rdbuf()->pubseekoff(7, std::ios_base::end, std::ios_base::out));

    BufferArrayStream none(nullptr);
    // Without a buffer even the write seek fails, because there is no end to clamp to.
    EXPECT_EQ(failed, none.rdbuf()->pubseekoff(0, std::ios_base::beg, std::ios_base::out));
}

} // namespace
