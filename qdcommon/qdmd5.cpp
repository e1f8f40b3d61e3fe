/*
 * Computes an MD5 digest incrementally. update hands whole 64-byte blocks to transform and keeps
 * the remainder in mBuffer; finalize appends the padding and the bit count, then copies the
 * chaining state into mDigest. The digest can be read only after finalize, and no more input is
 * accepted from then on. mCount holds the number of bits absorbed and also tells how full the
 * buffer is, so no separate fill level is stored.
 */
#include "qdmd5.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace
{
constexpr uint32_t kSines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Rotation per step: each row serves sixteen steps and repeats four amounts. They lie between 4
// and 23, which keeps both shifts in rotateLeft below 32 and so well defined.
constexpr int kShifts[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                             5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                             4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                             6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

uint32_t rotateLeft(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

// Puts the low byte first whatever the host's byte order: 0x67452301 becomes 01 23 45 67.
void storeLE32(uint8_t* out, uint32_t value)
{
    out[0] = uint8_t(value);
    out[1] = uint8_t(value >> 8);
    out[2] = uint8_t(value >> 16);
    out[3] = uint8_t(value >> 24);
}
} // namespace

QDMD5::QDMD5()
{
    init();
}

QDMD5::QDMD5(unsigned char const* text)
{
    init();
    // A null text counts as length 0. update then reports the input and absorbs nothing, while
    // finalize still produces the digest of no bytes.
    const size_t length = text ? std::strlen(reinterpret_cast<const char*>(text)) : 0;
    update(text, length);
    finalize();
}

void QDMD5::init()
{
    mState[0] = 0x67452301;
    mState[1] = 0xefcdab89;
    mState[2] = 0x98badcfe;
    mState[3] = 0x10325476;
    mCount = 0;
    std::memset(mBuffer, 0, sizeof(mBuffer));
    std::memset(mDigest, 0, sizeof(mDigest));
    mFinalized = false;
}

void QDMD5::update(unsigned char const* input, unsigned long length)
{
    if (mFinalized)
    {
        std::cerr << "QDMD5::update:  Can't update a finalized digest!" << std::endl;
        return;
    }
    if (!input || length == 0)
    {
        std::cerr << "QDMD5::update:  Invalid input!" << std::endl;
        return;
    }
    // Must be taken before mCount grows. With 60 bytes absorbed and 10 arriving, used is 60, 4
    // bytes complete the block and the last 6 go to the buffer's start, matching 70 % 64 = 6 on
    // the next call.
    size_t used = size_t(mCount / 8 % 64);
    mCount += uint64_t(length) * 8;
    size_t offset = 0;
    if (used)
    {
        const size_t take = std::min<size_t>(64 - used, length);
        std::memcpy(mBuffer + used, input, take);
        used += take;
        offset = take;
        if (used < 64)
        {
            return;
        }
        transform(mBuffer);
    }
    for (; offset + 64 <= length; offset += 64)
    {
        transform(input + offset);
    }
    // Reached only with the buffer empty or just consumed, so the tail of at most 63 bytes may
    // overwrite it from the start.
    std::memcpy(mBuffer, input + offset, length - offset);
}

void QDMD5::update(const std::string& text)
{
    update(reinterpret_cast<unsigned char const*>(text.data()), text.size());
}

void QDMD5::finalize()
{
    if (mFinalized)
    {
        std::cerr << "QDMD5::finalize:  Already finalized this digest!" << std::endl;
        return;
    }
    uint8_t bits[8];
    storeLE32(bits, uint32_t(mCount));
    storeLE32(bits + 4, uint32_t(mCount >> 32));

    const size_t used = size_t(mCount / 8 % 64);
    uint8_t padding[64 + 8] = {0x80};
    // Pads so that the 8 count bytes end a block: 3 waiting bytes take 53 + 8 more and fill one
    // block, 60 take 60 + 8 and fill two. The pad runs from 1 (used 55) to 64 (used 56), hence the
    // array of 64 + 8.
    const size_t pad_length = used < 56 ? 56 - used : 120 - used;
    std::memcpy(padding + pad_length, bits, 8);

    // Feeding the padding would add its own length to the bit count, which
    // is already captured above.
    size_t offset = used;
    for (size_t i = 0; i < pad_length + 8; ++i)
    {
        mBuffer[offset++] = padding[i];
        if (offset == 64)
        {
            transform(mBuffer);
            offset = 0;
        }
    }

    for (int i = 0; i < 4; ++i)
    {
        storeLE32(mDigest + 4 * i, mState[i]);
    }
    std::memset(mBuffer, 0, sizeof(mBuffer));
    mFinalized = true;
}

void QDMD5::raw_digest(unsigned char* out) const
{
    if (!mFinalized)
    {
        std::cerr << "QDMD5::raw_digest:  Can't get digest if you haven't "
                  << "finalized the digest!" << std::endl;
        // Only the first byte is written on misuse; the other 15 keep the caller's content.
        out[0] = 0;
        return;
    }
    std::memcpy(out, mDigest, 16);
}

void QDMD5::hex_digest(char* out) const
{
    if (!mFinalized)
    {
        std::cerr << "QDMD5::hex_digest:  Can't get digest if you haven't "
                  << "finalized the digest!" << std::endl;
        out[0] = '\0';
        return;
    }
    for (int i = 0; i < 16; ++i)
    {
        std::snprintf(out + 2 * i, 3, "%02x", mDigest[i]);
    }
    out[32] = '\0';
}

bool operator!=(const QDMD5& a, const QDMD5& b)
{
    // Zeroed because raw_digest sets just one byte for an unfinished digest, and memcmp would
    // otherwise read indeterminate bytes.
    unsigned char digest_a[16] = {};
    unsigned char digest_b[16] = {};
    a.raw_digest(digest_a);
    b.raw_digest(digest_b);
    return std::memcmp(digest_a, digest_b, 16) != 0;
}

void QDMD5::transform(const uint8_t block[64])
{
    uint32_t words[16];
    for (int i = 0; i < 16; ++i)
    {
        words[i] = uint32_t(block[4 * i]) | (uint32_t(block[4 * i + 1]) << 8) |
                   (uint32_t(block[4 * i + 2]) << 16) | (uint32_t(block[4 * i + 3]) << 24);
    }
    uint32_t a = mState[0];
    uint32_t b = mState[1];
    uint32_t c = mState[2];
    uint32_t d = mState[3];
    // The multipliers 5, 3 and 7 are odd, so each group of sixteen steps uses every word once, in
    // its own order: steps 16, 17 and 18 take words 1, 6 and 11.
    for (int i = 0; i < 64; ++i)
    {
        uint32_t f;
        int g;
        if (i < 16)
        {
            f = (b & c) | (~b & d);
            g = i;
        }
        else if (i < 32)
        {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
        }
        else if (i < 48)
        {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        }
        else
        {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        const uint32_t rotated = rotateLeft(a + f + kSines[i] + words[g], kShifts[i]);
        // The order matters: each register must receive its neighbour's old value before that
        // neighbour is overwritten.
        a = d;
        d = c;
        c = b;
        b = b + rotated;
    }
    mState[0] += a;
    mState[1] += b;
    mState[2] += c;
    mState[3] += d;
}
