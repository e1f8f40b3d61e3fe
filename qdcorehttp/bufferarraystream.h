#ifndef QDCORE_BUFFERARRAYSTREAM_H
#define QDCORE_BUFFERARRAYSTREAM_H

#include "bufferarray.h"

#include <iostream>
#include <streambuf>

namespace QDCore
{

// Stream buffer over a BufferArray with independent read and write
// positions: writes start at the buffer's end, reads at its beginning.
// No get or put area is set up; every byte goes through the overrides.
class BufferArrayStreamBuf : public std::streambuf
{
public:
    explicit BufferArrayStreamBuf(BufferArray* array);
    ~BufferArrayStreamBuf() override;

    BufferArrayStreamBuf(const BufferArrayStreamBuf&) = delete;
    BufferArrayStreamBuf& operator=(const BufferArrayStreamBuf&) = delete;

protected:
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
    std::streamsize showmanyc() override;
    int_type underflow() override;
    int_type uflow() override;
    int_type pbackfail(int_type c) override;
    std::streamsize xsputn(const char_type* src, std::streamsize count) override;
    int_type overflow(int_type c) override;

private:
    BufferArray* mBufferArray;
    std::size_t mReadCurPos;
    int mReadCurBlock;
    const char* mReadBegin;
    const char* mReadCur;
    const char* mReadEnd;
    std::size_t mWriteCurPos;
};

class BufferArrayStream : public std::iostream
{
public:
    explicit BufferArrayStream(BufferArray* array);
    ~BufferArrayStream() override;

    BufferArrayStream(const BufferArrayStream&) = delete;
    BufferArrayStream& operator=(const BufferArrayStream&) = delete;

private:
    BufferArrayStreamBuf mStreamBuf;
};

} // namespace QDCore

#endif
