#include "qdbase64.h"

#include <algorithm>

#include <apr_base64.h>

namespace
{
// The encoder takes a signed 32-bit count; this many bytes (a multiple of 3)
// encode to a text that, with its terminator, still fits that count.
constexpr unsigned long kMaxEncoderInput = 1610612733UL;
} // namespace

std::string QDBase64::encode(unsigned char const* input, unsigned long length)
{
    std::string result;
    if (!input || length == 0)
    {
        return result;
    }
    result.reserve((length + 2) / 3 * 4);
    std::string chunk;
    unsigned long offset = 0;
    while (offset < length)
    {
        const unsigned long count = std::min(kMaxEncoderInput, length - offset);
        chunk.resize(apr_base64_encode_len(static_cast<int>(count)));
        apr_base64_encode_binary(chunk.data(), input + offset, static_cast<int>(count));
        result.append(chunk.data(), (count + 2) / 3 * 4);
        offset += count;
    }
    return result;
}
