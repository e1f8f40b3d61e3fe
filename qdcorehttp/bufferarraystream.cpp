/*
 * Lets standard stream operations read and write a BufferArray. Reading walks the array block by
 * block through a window of raw pointers into the current block, while a separate count tracks the
 * logical read position; the two must move together. Writing keeps just an offset and goes through
 * the array's own write. Written bytes become readable through the same object, because the read
 * side asks the array for its blocks again whenever the window runs out.
 */
#include "bufferarraystream.h"

namespace QDCore
{

// Holds a reference to the array until destruction; a null array is accepted and makes reads,
// writes and seeks fail. Block -1 means no window yet, so the first read starts its search at
// block 0.
BufferArrayStreamBuf::BufferArrayStreamBuf(BufferArray* array)
    : mBufferArray(array), mReadCurPos(0), mReadCurBlock(-1), mReadBegin(nullptr), mReadCur(nullptr),
      mReadEnd(nullptr), mWriteCurPos(0)
{
    if (mBufferArray)
    {
        mBufferArray->addRef();
        mWriteCurPos = mBufferArray->size();
    }
}

BufferArrayStreamBuf::~BufferArrayStreamBuf()
{
    if (mBufferArray)
    {
        mBufferArray->release();
    }
}

BufferArrayStreamBuf::int_type BufferArrayStreamBuf::underflow()
{
    if (!mBufferArray)
    {
        return traits_type::eof();
    }
    if (mReadCur < mReadEnd)
    {
        return traits_type::to_int_type(*mReadCur);
    }
    // Bytes written since the window was set may have grown its block.
    const char* start = nullptr;
    const char* end = nullptr;
    if (mBufferArray->getBlockStartEnd(mReadCurBlock, &start, &end) && mReadCur < end)
    {
        mReadEnd = end;
        return traits_type::to_int_type(*mReadCur);
    }
    // Reaching the end leaves the window as it was, so a later call still finds bytes appended
    // meanwhile.
    for (int block = mReadCurBlock + 1;; ++block)
    {
        if (!mBufferArray->getBlockStartEnd(block, &start, &end))
        {
            return traits_type::eof();
        }
        if (start != end)
        {
            mReadCurBlock = block;
            mReadBegin = start;
            mReadCur = start;
            mReadEnd = end;
            return traits_type::to_int_type(*mReadCur);
        }
    }
}

BufferArrayStreamBuf::int_type BufferArrayStreamBuf::uflow()
{
    // underflow only peeks; the pointer and the logical position advance here, together.
    const int_type c = underflow();
    if (!traits_type::eq_int_type(c, traits_type::eof()))
    {
        ++mReadCur;
        ++mReadCurPos;
    }
    return c;
}

BufferArrayStreamBuf::int_type BufferArrayStreamBuf::pbackfail(int_type c)
{
    if (!mBufferArray)
    {
        return traits_type::eof();
    }
    // At a block's start the window steps back to the end of the previous non-empty block. That is
    // the same logical position, so a refusal further down loses nothing.
    if (mReadCurBlock < 0 || mReadCur == mReadBegin)
    {
        int block = mReadCurBlock - 1;
        const char* start = nullptr;
        const char* end = nullptr;
        for (; block >= 0; --block)
        {
            if (mBufferArray->getBlockStartEnd(block, &start, &end) && start != end)
            {
                break;
            }
        }
        if (block < 0)
        {
            return traits_type::eof();
        }
        mReadCurBlock = block;
        mReadBegin = start;
        mReadCur = end;
        mReadEnd = end;
    }
    const char previous = mReadCur[-1];
    // An eof argument means step back whatever the byte was; any other value must match it, as
    // stored bytes are not changed here.
    if (!traits_type::eq_int_type(c, traits_type::eof()) && traits_type::to_char_type(c) != previous)
    {
        return traits_type::eof();
    }
    --mReadCur;
    --mReadCurPos;
    return traits_type::to_int_type(previous);
}

std::streamsize BufferArrayStreamBuf::showmanyc()
{
    if (!mBufferArray)
    {
        return -1;
    }
    return static_cast<std::streamsize>(mBufferArray->size() - mReadCurPos);
}

BufferArrayStreamBuf::int_type BufferArrayStreamBuf::overflow(int_type c)
{
    if (!mBufferArray || mWriteCurPos > mBufferArray->size())
    {
        return traits_type::eof();
    }
    // There is no byte to store; not_eof turns the argument into a success value.
    if (traits_type::eq_int_type(c, traits_type::eof()))
    {
        return traits_type::not_eof(c);
    }
    const char byte = traits_type::to_char_type(c);
    const std::size_t written = mBufferArray->write(mWriteCurPos, &byte, 1);
    mWriteCurPos += written;
    return written ? c : traits_type::eof();
}

std::streamsize BufferArrayStreamBuf::xsputn(const char_type* src, std::streamsize count)
{
    if (!mBufferArray || mWriteCurPos > mBufferArray->size() || count <= 0)
    {
        return 0;
    }
    const std::size_t written = mBufferArray->write(mWriteCurPos, src, static_cast<std::size_t>(count));
    mWriteCurPos += written;
    return static_cast<std::streamsize>(written);
}

BufferArrayStreamBuf::pos_type BufferArrayStreamBuf::seekoff(off_type off, std::ios_base::seekdir dir,
                                                             std::ios_base::openmode which)
{
    const pos_type failed(off_type(-1));
    if (!mBufferArray)
    {
        return failed;
    }
    const bool in = (which & std::ios_base::in) != 0;
    const bool out = (which & std::ios_base::out) != 0;
    // One position moves per call, so asking for both or neither fails.
    if (in == out)
    {
        return failed;
    }
    const std::size_t length = mBufferArray->size();
    const std::size_t base = dir == std::ios_base::beg   ? 0
                             : dir == std::ios_base::cur ? (out ? mWriteCurPos : mReadCurPos)
                                                         : length;
    // A negative offset works by unsigned wraparound: from 10, -3 gives 7. Going below zero gives
    // a huge value, which the checks against length then cut down.
    std::size_t target = base + static_cast<std::size_t>(off);

    if (out)
    {
        if (target > length)
        {
            target = length;
        }
        mWriteCurPos = target;
        return pos_type(off_type(target));
    }

    if (target >= length)
    {
        // With an empty array this wraps to the largest size_t, for which findBlock answers -1,
        // and the seek fails.
        target = length - 1;
    }
    std::size_t offset = 0;
    const int block = mBufferArray->findBlock(target, &offset);
    const char* start = nullptr;
    const char* end = nullptr;
    // The read position only moves when the target lies in the buffer, so it
    // never ends up past the end.
    if (block < 0 || !mBufferArray->getBlockStartEnd(block, &start, &end))
    {
        return failed;
    }
    mReadCurBlock = block;
    mReadBegin = start;
    mReadCur = start + offset;
    mReadEnd = end;
    mReadCurPos = target;
    return pos_type(off_type(target));
}

BufferArrayStream::BufferArrayStream(BufferArray* array) : std::iostream(nullptr), mStreamBuf(array)
{
    // The base is built before mStreamBuf, so it starts with no buffer; setting it here also
    // clears the error state that the null one left.
    rdbuf(&mStreamBuf);
}

BufferArrayStream::~BufferArrayStream() = default;

} // namespace QDCore
