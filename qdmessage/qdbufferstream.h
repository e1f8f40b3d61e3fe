#ifndef QD_QDBUFFERSTREAM_H
#define QD_QDBUFFERSTREAM_H

#include "qdbuffer.h"

#include <iostream>
#include <streambuf>

// A stream buffer over one channel pair of a buffer array: reading consumes
// the input channel's segments, writing fills fresh output segments.
class QDBufferStreamBuf : public std::streambuf
{
public:
    QDBufferStreamBuf(const QDChannelDescriptors& channels, QDBufferArray* buffer);
    ~QDBufferStreamBuf() override;

protected:
    int_type underflow() override;
    int_type overflow(int_type c = traits_type::eof()) override;
    int sync() override;
    pos_type seekoff(off_type off, std::ios::seekdir way, std::ios::openmode which) override;

private:
    int syncLocked();

    QDChannelDescriptors mChannels;
    QDBufferArray* mBuffer;
};

class QDBufferStream : public std::iostream
{
public:
    QDBufferStream(const QDChannelDescriptors& channels, QDBufferArray* buffer);
    ~QDBufferStream() override;

private:
    QDBufferStreamBuf mStreamBuf;
};

#endif
