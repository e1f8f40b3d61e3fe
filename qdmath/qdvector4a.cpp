/*
 * Copies 16-byte-aligned float blocks with SSE moves and defines two shared four-lane constants. A
 * copy first checks alignment and size. Above 64 bytes it then steps up to a 64-byte boundary of
 * the destination and runs an unrolled loop with prefetching, and a plain 16-byte loop finishes
 * the rest.
 */
#include "qdvector4a.h"

#include <cstdint>
#include <xmmintrin.h>

#include "qderror.h"

QDVector4a QD_V4A_ZERO(0.f, 0.f, 0.f, 0.f);
QDVector4a QD_V4A_EPSILON(0.00001f, 0.00001f, 0.00001f, 0.00001f);

namespace
{

inline void copy16(float* dst, const float* src)
{
    _mm_store_ps(dst, _mm_load_ps(src));
}

inline void prefetchNTA(const void* p)
{
    _mm_prefetch(static_cast<const char*>(p), _MM_HINT_NTA);
}

} // namespace

// ORing both addresses with the size lets one mask test the low four bits of the three together.
// dst and src must not overlap.
void QDVector4a::memcpyNonAliased16(float* __restrict dst, const float* __restrict src, std::size_t bytes)
{
    // A misaligned block would fault in the aligned moves, and a size that
    // is not whole 16-byte moves would write past the end of dst.
    if ((reinterpret_cast<std::uintptr_t>(dst) | reinterpret_cast<std::uintptr_t>(src) | bytes) & 0xF)
    {
        // Nothing is copied in this case, and the caller gets no sign of it beyond the log entry.
        QD_LOG_ERROR() << "Unaligned block copy of " << bytes << " bytes";
        return;
    }

    char* out = reinterpret_cast<char*>(dst);
    const char* in = reinterpret_cast<const char*>(src);
    char* const end = out + bytes;

    if (bytes > 64)
    {
        // Rounds out up to a multiple of 64: an address ending in 0x10 goes to 0x40, three moves
        // away. At most 48 bytes are needed, which fits because the block is larger than 64.
        char* b64 =
            reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(out) + 0x3F) & ~std::uintptr_t(0x3F));
        prefetchNTA(b64);
        prefetchNTA(b64 + 64);
        prefetchNTA(b64 + 128);
        prefetchNTA(b64 + 192);

        while (out < b64)
        {
            copy16(reinterpret_cast<float*>(out), reinterpret_cast<const float*>(in));
            out += 16;
            in += 16;
        }

        // Runs only while more than 64 bytes remain, so the last 16 to 64 bytes fall to the loop
        // below.
        while (out < end - 64)
        {
            // Prefetches are hints that do not fault, so these addresses may lie past the end of
            // the blocks.
            prefetchNTA(in + 512);
            prefetchNTA(out + 512);
            copy16(reinterpret_cast<float*>(out), reinterpret_cast<const float*>(in));
            copy16(reinterpret_cast<float*>(out + 16), reinterpret_cast<const float*>(in + 16));
            copy16(reinterpret_cast<float*>(out + 32), reinterpret_cast<const float*>(in + 32));
            copy16(reinterpret_cast<float*>(out + 48), reinterpret_cast<const float*>(in + 48));
            out += 64;
            in += 64;
        }
    }

    while (out < end)
    {
        copy16(reinterpret_cast<float*>(out), reinterpret_cast<const float*>(in));
        out += 16;
        in += 16;
    }
}
