/*
 * XORs bytes against a private copy of the pad, whose position advances with each byte processed
 * and is never rewound.
 */
#include "qdxorcipher.h"

#include <cstring>

QDXORCipher::QDXORCipher(const std::uint8_t* pad, std::uint32_t pad_len)
{
    if (pad && pad_len > 0)
    {
        mPad = std::make_unique<std::uint8_t[]>(pad_len);
        std::memcpy(mPad.get(), pad, pad_len);
        mPadLen = pad_len;
    }
}

QDXORCipher::~QDXORCipher()
{
    if (mPad)
    {
        std::memset(mPad.get(), 0, mPadLen);
    }
}

std::uint32_t QDXORCipher::encrypt(const std::uint8_t* src, std::uint32_t src_len, std::uint8_t* dst,
                                   std::uint32_t dst_len)
{
    // Refusal comes before mHead moves, so a rejected call leaves the key stream in step.
    if (!src || src_len == 0 || !dst || dst_len == 0 || !mPad || dst_len < src_len)
    {
        return 0;
    }
    for (std::uint32_t i = 0; i < src_len; ++i)
    {
        dst[i] = src[i] ^ mPad[mHead];
        // With a 3-byte pad, five bytes from a fresh object use indexes 0, 1, 2, 0, 1 and leave
        // mHead at 2.
        if (++mHead == mPadLen)
        {
            mHead = 0;
        }
    }
    return src_len;
}

std::uint32_t QDXORCipher::decrypt(const std::uint8_t* src, std::uint32_t src_len, std::uint8_t* dst,
                                   std::uint32_t dst_len)
{
    // XOR undoes itself, but mHead is shared: recovering data takes an object at the position
    // where its encryption began.
    return encrypt(src, src_len, dst, dst_len);
}
