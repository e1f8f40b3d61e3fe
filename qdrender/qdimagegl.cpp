/*
 * Manages GL textures: picks formats, uploads pixels with or without mip levels, replaces parts,
 * reads levels back and keeps memory and bind counts. An upload goes from the raw-image form of
 * createGLTexture, which checks size and format, through the data form, which finds a name, to
 * setImage and setManualImage. setImage also scans the alphas, to decide whether the texture can
 * serve as a cut-out mask and to build a bit mask for picking. Size, format and
 * mCurrentDiscardLevel must be set before it runs. A worker thread with a shared context hands
 * finished names over through the main loop queue.
 */
#include "qdimagegl.h"

#include "qderror.h"
#include "qdformat.h"
#include "qdframetimer.h"
#include "qdimage.h"
#include "qdsingleton.h"
#include "qdthread.h"
#include "qdwindow.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <sstream>
#include <vector>

// Running sum of mTextureMemory in bytes; an upload adds a texture's share and destroyGLTexture
// takes it off again.
std::int32_t QDImageGL::sGlobalTextureMemory = 0;
std::int32_t QDImageGL::sBoundTextureMemory = 0;
// Collects the memory of textures bound in the current frame; updateStats moves it to
// sBoundTextureMemory and starts again from zero.
std::int32_t QDImageGL::sCurBoundTextureMemory = 0;
std::int32_t QDImageGL::sBindCount = 0;
std::int32_t QDImageGL::sUniqueCount = 0;
// Doubles as the frame's stamp: updateBindStats compares a texture's last bind time with it to
// tell the first bind of a frame.
float QDImageGL::sLastFrameTime = 0.f;
std::int32_t QDImageGL::sCount = 0;
// Holds an image from its constructor to its destructor, so that destroyGL and dirtyTexOptions can
// reach them all. The pointers own nothing.
std::set<QDImageGL*> QDImageGL::sImageList;
// readBackRaw refuses to run while this is zero; destroyGL raises it for the length of its loop.
std::int32_t QDImageGL::sAllowReadBackRaw = 0;
bool QDImageGL::sCompressTextures = false;
std::int32_t QDImageGL::sGlobalUseAnisotropic = 0;
std::int32_t QDImageGL::sSkipAnalyzeAlpha = 0;
std::int32_t QDImageGL::sMaxCategories = 1;
QDPointer<QDImageGL> QDImageGL::sDefaultGLTexture;

namespace
{

constexpr std::int32_t NAME_POOL_SIZE = 1024;
// Each thread has a pool of its own, so the main thread and the loader can take names without a
// lock.
thread_local std::uint32_t name_pool[NAME_POOL_SIZE];
thread_local std::int32_t name_count = 0;

std::uint32_t takePooledName()
{
    std::uint32_t name = 0;
    QDImageGL::generateTextures(1, &name);
    return name;
}

std::string hex(std::uint32_t value)
{
    std::ostringstream out;
    out << std::hex << value;
    return out.str();
}

// What the alpha analysis needs of an image of even width and height walked in
// 2x2 blocks: texel counts in the mid range (32 to 207) and the lower half
// (below 128), block sums in the mid range (128 to 831) and the lower half
// (below 512), and the sum of the alphas.
struct AlphaCounts
{
    std::uint64_t texelMid = 0;
    std::uint64_t texelLower = 0;
    std::uint64_t blockMid = 0;
    std::uint64_t blockLower = 0;
    std::uint64_t total = 0;
};

// Sets eight pick bits from the low byte of bits at bit index i.
void storePickBits(std::uint8_t* mask, std::size_t i, std::uint32_t bits)
{
    // A start on a byte boundary takes the eight bits in one go. Otherwise they straddle two
    // bytes: with i = 12, bit 5 goes to bit 17, which is bit 1 of byte 2. Bits are set and not
    // cleared either way, so the mask must start zeroed.
    if (i % 8 == 0)
    {
        mask[i / 8] |= std::uint8_t(bits);
        return;
    }
    for (std::uint32_t b = 0; b < 8; ++b)
    {
        if (bits & (1u << b))
        {
            mask[(i + b) / 8] |= std::uint8_t(1u << ((i + b) % 8));
        }
    }
}

// Counts four texels and then the block as a whole. The block sum catches fine patterns that
// single texels hide: two texels of 0 and two of 255 have no mid-range texel, yet their sum of 510
// falls inside 128 to 831.
void countBlock(AlphaCounts& counts, std::uint32_t s1, std::uint32_t s2, std::uint32_t s3, std::uint32_t s4)
{
    for (std::uint32_t a : {s1, s2, s3, s4})
    {
        // A true comparison adds 1 and a false one 0.
        counts.texelMid += a >= 32 && a < 208;
        counts.texelLower += a < 128;
    }
    std::uint32_t sum = s1 + s2 + s3 + s4;
    counts.blockMid += sum >= 128 && sum < 832;
    counts.blockLower += sum < 512;
    counts.total += sum;
}

// One pass over four-byte texels of even width and height with the alpha at
// the byte offset: the analysis counts (when counts is given) and the pick
// bits, one per block from its first texel's alpha above 32, rowBits to a
// block row (when mask is given).
template <bool TopByte>
void scanTexels(const std::uint8_t* data, std::uint32_t width, std::uint32_t height, std::uint32_t offset,
                AlphaCounts* counts, std::uint8_t* mask, std::size_t rowBits, std::uint32_t firstColumn)
{
    const std::size_t rowBytes = std::size_t(width) * 4;
    // Where the plain loop at the end takes over: firstColumn, or the end of the vector columns
    // when those were walked.
    std::uint32_t x0 = firstColumn;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i byteMask = _mm_set1_epi32(0xff);
    // The alpha is byte number offset of a little-endian 32-bit texel, so a right shift by 8 *
    // offset brings it to the low byte; offset 1 shifts by 8.
    const __m128i shift = _mm_cvtsi32_si128(int(offset * 8));
    const __m128i ones16 = _mm_set1_epi16(1);
    const __m128i lo32 = _mm_set1_epi8(32);
    const __m128i hi207 = _mm_set1_epi8(char(207));
    const __m128i pick33 = _mm_set1_epi8(33);
    const __m128i minusOne = _mm_set1_epi8(-1);
    const __m128i block127 = _mm_set1_epi32(127);
    const __m128i block832 = _mm_set1_epi32(832);
    const __m128i block512 = _mm_set1_epi32(512);
    const __m128i evenBytes = _mm_set1_epi16(0x00ff);
    // Sixteen texels of one row as sixteen alpha bytes.
    auto alphas = [&](const std::uint8_t* p)
    {
        const __m128i* q = reinterpret_cast<const __m128i*>(p);
        __m128i a, b, c, d;
        if constexpr (TopByte)
        {
            // With the alpha in the top byte the shift already clears the other channels, which
            // saves the masking the other branch needs.
            a = _mm_srli_epi32(_mm_loadu_si128(q), 24);
            b = _mm_srli_epi32(_mm_loadu_si128(q + 1), 24);
            c = _mm_srli_epi32(_mm_loadu_si128(q + 2), 24);
            d = _mm_srli_epi32(_mm_loadu_si128(q + 3), 24);
        }
        else
        {
            a = _mm_and_si128(_mm_srl_epi32(_mm_loadu_si128(q), shift), byteMask);
            b = _mm_and_si128(_mm_srl_epi32(_mm_loadu_si128(q + 1), shift), byteMask);
            c = _mm_and_si128(_mm_srl_epi32(_mm_loadu_si128(q + 2), shift), byteMask);
            d = _mm_and_si128(_mm_srl_epi32(_mm_loadu_si128(q + 3), shift), byteMask);
        }
        // Four sets of four 32-bit values shrink to sixteen bytes in column order. The values are
        // at most 255, so the saturating packs leave them unchanged.
        return _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
    };
    // Whole groups of 16 columns from firstColumn on: a width of 40 from column 0 stops at 32, and
    // the plain loop does the last 8.
    const std::uint32_t vectorWidth = firstColumn + ((width - firstColumn) & ~15u);
    __m128i texelMid = zero;
    __m128i texelLower = zero;
    __m128i total = zero;
    __m128i blockMid = zero;
    __m128i blockLower = zero;
    std::uint32_t pending = 0;
    // Summing the differences from zero adds up the eight byte counters in each 64-bit half. A
    // half is at most 8 * 255 = 2040, so its low 32 bits hold it whole.
    auto drain = [&](__m128i& bytes, std::uint64_t& into)
    {
        __m128i sums = _mm_sad_epu8(bytes, zero);
        into += std::uint64_t(_mm_cvtsi128_si32(sums)) +
                std::uint64_t(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
        bytes = zero;
    };
    auto countTexels = [&](__m128i a)
    {
        // SSE2 has no unsigned byte comparison, so a >= 32 is tested as max(a, 32) == a, and a <=
        // 207 as min(a, 207) == a.
        __m128i mid = _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(a, lo32), a),
                                    _mm_cmpeq_epi8(_mm_min_epu8(a, hi207), a));
        // A true lane is all ones, which is -1, so subtracting it counts up by one.
        texelMid = _mm_sub_epi8(texelMid, mid);
        // Read as signed bytes, 0 to 127 lie above -1 while 128 to 255 do not, so this finds the
        // texels below 128.
        texelLower = _mm_sub_epi8(texelLower, _mm_cmpgt_epi8(a, minusOne));
        total = _mm_add_epi64(total, _mm_sad_epu8(a, zero));
    };
    auto countBlocks = [&](__m128i block)
    {
        // Above 127 and below 832 is the range 128 to 831 that countBlock uses.
        __m128i mid = _mm_and_si128(_mm_cmpgt_epi32(block, block127), _mm_cmpgt_epi32(block832, block));
        blockMid = _mm_sub_epi32(blockMid, mid);
        blockLower = _mm_sub_epi32(blockLower, _mm_cmpgt_epi32(block512, block));
    };
    // Rows go in pairs; a last odd row has no partner and is left out.
    for (std::uint32_t y = 0; y + 1 < height; y += 2)
    {
        const std::uint8_t* row0 = data + std::size_t(y) * rowBytes;
        const std::uint8_t* row1 = row0 + rowBytes;
        for (std::uint32_t x = firstColumn; x < vectorWidth; x += 16)
        {
            __m128i a0 = alphas(row0 + std::size_t(x) * 4);
            if (mask)
            {
                // Pick bits from the even columns of the block row's first row.
                __m128i even = _mm_packus_epi16(_mm_and_si128(a0, evenBytes), zero);
                // max(even, 33) == even holds for alphas of 33 and up, the same test as s1 > 32 in
                // the plain loop. The zeroed upper eight bytes fail it and give no bits.
                std::uint32_t bits =
                    std::uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(even, pick33), even))) &
                    0xffu;
                // The bit index is block row y / 2 times the row length, plus block x / 2; sixteen
                // columns give eight bits.
                storePickBits(mask, std::size_t(y / 2) * rowBits + x / 2, bits);
            }
            // Without counts the second row is not needed, since picking looks at the first texel
            // of a block.
            if (!counts)
            {
                continue;
            }
            __m128i a1 = alphas(row1 + std::size_t(x) * 4);
            countTexels(a0);
            countTexels(a1);
            // Column sums of the two rows, then adjacent pairs: the block sums.
            __m128i columnsLow = _mm_add_epi16(_mm_unpacklo_epi8(a0, zero), _mm_unpacklo_epi8(a1, zero));
            __m128i columnsHigh = _mm_add_epi16(_mm_unpackhi_epi8(a0, zero), _mm_unpackhi_epi8(a1, zero));
            // Multiplying by one and adding neighbours turns eight column sums into four 32-bit
            // block sums. The high half gives the other four blocks of these sixteen columns.
            countBlocks(_mm_madd_epi16(columnsLow, ones16));
            countBlocks(_mm_madd_epi16(columnsHigh, ones16));
            // Byte counters take two texels a lane per step: drain before
            // they could wrap.
            if (++pending == 127)
            {
                // After 127 steps a lane holds at most 2 * 127 = 254, and one more step could take
                // it to 256.
                drain(texelMid, counts->texelMid);
                drain(texelLower, counts->texelLower);
                pending = 0;
            }
        }
    }
    if (counts)
    {
        // Adds what has gathered since the last drain. The block counters have 32-bit lanes and
        // need no draining on the way: sides below 65536 give fewer than 2^30 blocks.
        drain(texelMid, counts->texelMid);
        drain(texelLower, counts->texelLower);
        alignas(16) std::uint64_t totals[2];
        _mm_store_si128(reinterpret_cast<__m128i*>(totals), total);
        counts->total += totals[0] + totals[1];
        alignas(16) std::uint32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), blockMid);
        counts->blockMid += std::uint64_t(lanes[0]) + lanes[1] + lanes[2] + lanes[3];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), blockLower);
        counts->blockLower += std::uint64_t(lanes[0]) + lanes[1] + lanes[2] + lanes[3];
    }
    x0 = vectorWidth;
#endif
    // Covers the columns the vector walks left, or the whole width without SSE2. Starting at x0
    // keeps a block from being counted twice.
    for (std::uint32_t y = 0; y + 1 < height; y += 2)
    {
        const std::uint8_t* row0 = data + std::size_t(y) * rowBytes + offset;
        const std::uint8_t* row1 = row0 + rowBytes;
        for (std::uint32_t x = x0; x + 1 < width; x += 2)
        {
            std::uint32_t s1 = row0[std::size_t(x) * 4];
            if (mask && s1 > 32)
            {
                std::size_t i = std::size_t(y / 2) * rowBits + x / 2;
                mask[i / 8] |= std::uint8_t(1u << (i % 8));
            }
            if (counts)
            {
                // The texels go in column by column, but countBlock treats the four alike, so
                // their order has no effect.
                countBlock(*counts, s1, row1[std::size_t(x) * 4], row0[std::size_t(x) * 4 + 4],
                           row1[std::size_t(x) * 4 + 4]);
            }
        }
    }
}

#if defined(__x86_64__)
// The same walk 32 texels at a time with AVX2, for the alpha in the top byte,
// over the columns below the last multiple of 32; returns the columns done.
__attribute__((target("avx2"))) std::uint32_t scanTopByteAvx2(const std::uint8_t* data, std::uint32_t width,
                                                              std::uint32_t height, AlphaCounts* counts,
                                                              std::uint8_t* mask, std::size_t rowBits)
{
    // A width of 100 gives 96 columns here. The caller passes that 96 on as the first column of
    // the narrower walk, which does the last 4.
    const std::uint32_t vectorWidth = width & ~31u;
    if (vectorWidth == 0 || height < 2)
    {
        // Zero tells the caller that no column is done.
        return 0;
    }
    const std::size_t rowBytes = std::size_t(width) * 4;
    const __m256i zero = _mm256_setzero_si256();
    // Packing works within 128-bit halves: this puts the groups of four
    // texels back in column order.
    const __m256i columnOrder = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const __m256i ones16 = _mm256_set1_epi16(1);
    const __m256i evenBytes = _mm256_set1_epi16(0x00ff);
    const __m256i lo32 = _mm256_set1_epi8(32);
    const __m256i hi207 = _mm256_set1_epi8(char(207));
    const __m256i pick33 = _mm256_set1_epi8(33);
    const __m256i minusOne = _mm256_set1_epi8(-1);
    const __m256i block127 = _mm256_set1_epi32(127);
    const __m256i block832 = _mm256_set1_epi32(832);
    const __m256i block512 = _mm256_set1_epi32(512);
    __m256i texelMid = zero;
    __m256i texelLower = zero;
    __m256i total = zero;
    __m256i blockMid = zero;
    __m256i blockLower = zero;
    std::uint64_t texelMidSum = 0;
    std::uint64_t texelLowerSum = 0;
    std::uint32_t pending = 0;
    for (std::uint32_t y = 0; y + 1 < height; y += 2)
    {
        const std::uint8_t* row0 = data + std::size_t(y) * rowBytes;
        const std::uint8_t* row1 = row0 + rowBytes;
        for (std::uint32_t x = 0; x < vectorWidth; x += 32)
        {
            const __m256i* p0 = reinterpret_cast<const __m256i*>(row0 + std::size_t(x) * 4);
            // Each 128-bit half packs on its own, so a0 holds texels 0-3, 8-11, 16-19, 24-27 and
            // then 4-7, 12-15, 20-23, 28-31. Neighbours within a group of four stay together,
            // which is what the block sums need.
            __m256i a0 =
                _mm256_packus_epi16(_mm256_packs_epi32(_mm256_srli_epi32(_mm256_loadu_si256(p0), 24),
                                                       _mm256_srli_epi32(_mm256_loadu_si256(p0 + 1), 24)),
                                    _mm256_packs_epi32(_mm256_srli_epi32(_mm256_loadu_si256(p0 + 2), 24),
                                                       _mm256_srli_epi32(_mm256_loadu_si256(p0 + 3), 24)));
            if (mask)
            {
                // Picking needs the true column order, as a bit's position follows its column; the
                // counts below come out the same in either order.
                __m256i ordered = _mm256_permutevar8x32_epi32(a0, columnOrder);
                // The pack leaves the even columns of 0 to 15 in bytes 0-7 and those of 16 to 31
                // in bytes 16-23, so the movemask carries them in bits 0-7 and 16-23.
                __m256i even = _mm256_packus_epi16(_mm256_and_si256(ordered, evenBytes), zero);
                std::uint32_t bits = std::uint32_t(
                    _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(even, pick33), even)));
                const std::size_t i = std::size_t(y / 2) * rowBits + x / 2;
                if (i % 8 == 0)
                {
                    // Thirty-two columns are sixteen blocks, two whole mask bytes, the second
                    // taken from bit 16 up.
                    mask[i / 8] |= std::uint8_t(bits);
                    mask[i / 8 + 1] |= std::uint8_t(bits >> 16);
                }
                else
                {
                    storePickBits(mask, i, bits & 0xffu);
                    storePickBits(mask, i + 8, (bits >> 16) & 0xffu);
                }
            }
            if (!counts)
            {
                continue;
            }
            const __m256i* p1 = reinterpret_cast<const __m256i*>(row1 + std::size_t(x) * 4);
            __m256i a1 =
                _mm256_packus_epi16(_mm256_packs_epi32(_mm256_srli_epi32(_mm256_loadu_si256(p1), 24),
                                                       _mm256_srli_epi32(_mm256_loadu_si256(p1 + 1), 24)),
                                    _mm256_packs_epi32(_mm256_srli_epi32(_mm256_loadu_si256(p1 + 2), 24),
                                                       _mm256_srli_epi32(_mm256_loadu_si256(p1 + 3), 24)));
            // Both rows share one texel order, so columns still pair up.
            __m256i mid0 = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_max_epu8(a0, lo32), a0),
                                            _mm256_cmpeq_epi8(_mm256_min_epu8(a0, hi207), a0));
            __m256i mid1 = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_max_epu8(a1, lo32), a1),
                                            _mm256_cmpeq_epi8(_mm256_min_epu8(a1, hi207), a1));
            texelMid = _mm256_sub_epi8(_mm256_sub_epi8(texelMid, mid0), mid1);
            texelLower = _mm256_sub_epi8(_mm256_sub_epi8(texelLower, _mm256_cmpgt_epi8(a0, minusOne)),
                                         _mm256_cmpgt_epi8(a1, minusOne));
            total = _mm256_add_epi64(total,
                                     _mm256_add_epi64(_mm256_sad_epu8(a0, zero), _mm256_sad_epu8(a1, zero)));
            __m256i columnsLow =
                _mm256_add_epi16(_mm256_unpacklo_epi8(a0, zero), _mm256_unpacklo_epi8(a1, zero));
            __m256i columnsHigh =
                _mm256_add_epi16(_mm256_unpackhi_epi8(a0, zero), _mm256_unpackhi_epi8(a1, zero));
            __m256i blocksLow = _mm256_madd_epi16(columnsLow, ones16);
            __m256i blocksHigh = _mm256_madd_epi16(columnsHigh, ones16);
            blockMid = _mm256_sub_epi32(blockMid, _mm256_and_si256(_mm256_cmpgt_epi32(blocksLow, block127),
                                                                   _mm256_cmpgt_epi32(block832, blocksLow)));
            blockMid = _mm256_sub_epi32(blockMid, _mm256_and_si256(_mm256_cmpgt_epi32(blocksHigh, block127),
                                                                   _mm256_cmpgt_epi32(block832, blocksHigh)));
            blockLower = _mm256_sub_epi32(blockLower, _mm256_cmpgt_epi32(block512, blocksLow));
            blockLower = _mm256_sub_epi32(blockLower, _mm256_cmpgt_epi32(block512, blocksHigh));
            // Byte counters take two texels a lane per step: drain before
            // they could wrap.
            if (++pending == 127)
            {
                // The byte counters empty into 64-bit sums here and reach counts after the loop.
                alignas(32) std::uint64_t sums[4];
                _mm256_store_si256(reinterpret_cast<__m256i*>(sums), _mm256_sad_epu8(texelMid, zero));
                texelMidSum += sums[0] + sums[1] + sums[2] + sums[3];
                _mm256_store_si256(reinterpret_cast<__m256i*>(sums), _mm256_sad_epu8(texelLower, zero));
                texelLowerSum += sums[0] + sums[1] + sums[2] + sums[3];
                texelMid = zero;
                texelLower = zero;
                pending = 0;
            }
        }
    }
    if (counts)
    {
        alignas(32) std::uint64_t sums[4];
        _mm256_store_si256(reinterpret_cast<__m256i*>(sums), _mm256_sad_epu8(texelMid, zero));
        // Added to and not set, because scanTexels goes on with the same counts for the columns
        // that are left.
        counts->texelMid += texelMidSum + sums[0] + sums[1] + sums[2] + sums[3];
        _mm256_store_si256(reinterpret_cast<__m256i*>(sums), _mm256_sad_epu8(texelLower, zero));
        counts->texelLower += texelLowerSum + sums[0] + sums[1] + sums[2] + sums[3];
        _mm256_store_si256(reinterpret_cast<__m256i*>(sums), total);
        counts->total += sums[0] + sums[1] + sums[2] + sums[3];
        alignas(32) std::uint32_t lanes[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), blockMid);
        for (std::uint32_t lane : lanes)
        {
            counts->blockMid += lane;
        }
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), blockLower);
        for (std::uint32_t lane : lanes)
        {
            counts->blockLower += lane;
        }
    }
    return vectorWidth;
}
#endif

// The alpha in the top byte (the usual RGBA bytes) takes the quicker walks;
// processors with AVX2 take the widest for the columns it covers.
void scanFourByteTexels(const std::uint8_t* data, std::uint32_t width, std::uint32_t height,
                        std::uint32_t offset, AlphaCounts* counts, std::uint8_t* mask, std::size_t rowBits)
{
    // An alpha in another byte takes the walk with the variable shift, from column 0 on.
    if (offset != 3)
    {
        scanTexels<false>(data, width, height, offset, counts, mask, rowBits, 0);
        return;
    }
    std::uint32_t done = 0;
#if defined(__x86_64__)
    // Asked once and kept. The AVX2 walk is compiled for that instruction set whatever the rest is
    // built for, so on a processor without it the call would stop on an illegal instruction.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
    {
        done = scanTopByteAvx2(data, width, height, counts, mask, rowBits);
    }
#endif
    // Runs after the wide walk too, for the columns from done on; a width that is a multiple of 32
    // leaves it nothing to count.
    scanTexels<true>(data, width, height, offset, counts, mask, rowBits, done);
}
} // namespace

// Sets whether uploads skip the alpha analysis, and starts the loader thread if it is asked for
// and there is a window to give it a shared context.
void QDImageGL::initClass(QDWindow* window, std::int32_t, bool skipAnalyzeAlpha, bool threadedTextureLoads)
{
    sSkipAnalyzeAlpha = skipAnalyzeAlpha;
    if (threadedTextureLoads && window)
    {
        QDSimpleton<QDImageGLThread>::createInstance(window);
    }
}

void QDImageGL::cleanupClass()
{
    QDSimpleton<QDImageGLThread>::deleteSingleton();
}

// Closes one frame's bind counting and opens the next. The new stamp and the reset belong
// together: the stamp makes textures count as not yet bound, and the sum must then start from
// zero.
void QDImageGL::updateStats(float currentTime)
{
    sLastFrameTime = currentTime;
    sBoundTextureMemory = sCurBoundTextureMemory;
    sCurBoundTextureMemory = 0;
}

// Gives up the GL textures while the image objects live on. With saveState the pixels are first
// kept in mSavedImage, uncompressed; a failed read leaves that null.
void QDImageGL::destroyGL(bool saveState)
{
    for (std::int32_t i = 0; i < gGLManager.mNumTextureUnits; ++i)
    {
        gGL.getTexUnit(std::uint32_t(i))->unbind(QDTexUnit::TT_TEXTURE);
    }
    sAllowReadBackRaw = 1;
    for (QDImageGL* image : sImageList)
    {
        if (!image->mTexName)
        {
            continue;
        }
        if (saveState && image->mGLTextureCreated && image->mComponents)
        {
            // The read has to come before destroyGLTexture, which drops the name and sets the
            // discard level to -1.
            image->mSavedImage = new QDImageRaw();
            if (!image->readBackRaw(image->mCurrentDiscardLevel, image->mSavedImage.get(), false))
            {
                image->mSavedImage = nullptr;
            }
        }
        image->destroyGLTexture();
        assert_glerror();
    }
    sAllowReadBackRaw = 0;
}

void QDImageGL::dirtyTexOptions()
{
    for (QDImageGL* image : sImageList)
    {
        // Nothing is sent to GL here; the flag marks the address and filter settings as still to
        // be applied.
        image->mTexOptionsDirty = true;
    }
}

bool QDImageGL::checkSize(std::int32_t width, std::int32_t height)
{
    // A power of two has a single set bit, so clearing the lowest one leaves zero: 64 & 63 is 0,
    // but 48 & 47 is 32. Zero passes too.
    auto ok = [](std::int32_t v) { return v >= 0 && (v == 0 || (v & (v - 1)) == 0); };
    return ok(width) && ok(height);
}

bool QDImageGL::isCompressed(std::int32_t format)
{
    switch (format)
    {
    case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT:
    case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT:
    case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT:
    case GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT:
    case GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT:
    case GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT:
        return true;
    default:
        return false;
    }
}

// Gives bits per texel and not bytes, because DXT1 takes half a byte. An unknown format logs an
// error and counts as 0, which makes dataFormatBytes return 0.
std::int32_t QDImageGL::dataFormatBits(std::int32_t format)
{
    switch (format)
    {
    case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT:
    case GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT:
        return 4;
    case GL_COLOR_INDEX:
    case GL_RED:
    case GL_ALPHA:
    case GL_LUMINANCE:
    case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT:
    case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT:
    case GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT:
    case GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT:
        return 8;
    case GL_LUMINANCE_ALPHA:
        return 16;
    case GL_RGB:
    case GL_RGB8:
    case GL_SRGB:
        return 24;
    case GL_RGBA:
    case GL_BGRA:
    case GL_SRGB_ALPHA:
        return 32;
    default:
        QD_LOG_ERROR("render") << "QDImageGL::Unknown format: " << format;
        return 0;
    }
}

std::int32_t QDImageGL::dataFormatBytes(std::int32_t format, std::int32_t width, std::int32_t height)
{
    if (isCompressed(format))
    {
        // These formats store blocks of 4 by 4 texels, so a smaller level still takes a whole
        // block: 2 by 2 in DXT1 counts as 16 texels of 4 bits, 8 bytes.
        width = std::max(width, 4);
        height = std::max(height, 4);
    }
    // Rounds bits up to bytes, then bytes up to a multiple of 4: a 5 by 1 luminance level has 40
    // bits, 5 bytes, and returns 8. The product is 64 bits wide so that a large level does not
    // overflow before the division.
    std::int64_t bytes = (std::int64_t(width) * height * dataFormatBits(format) + 7) / 8;
    bytes = (bytes + 3) & ~std::int64_t(3);
    return std::int32_t(bytes);
}

// Takes names from the calling thread's pool, which is refilled 1024 at a time when empty. A
// request for more than the pool still holds goes straight to GL and leaves the pool as it is.
// Needs a current GL context.
void QDImageGL::generateTextures(std::int32_t count, std::uint32_t* names)
{
    if (name_count == 0)
    {
        glGenTextures(NAME_POOL_SIZE, name_pool);
        name_count = NAME_POOL_SIZE;
    }
    if (name_count < count)
    {
        glGenTextures(count, names);
        return;
    }
    // Names come off the end, so the ones left are the first name_count entries.
    std::copy(name_pool + name_count - count, name_pool + name_count, names);
    name_count -= count;
}

// Makes no GL call while mInited is false, so an image can be torn down when GL is not up.
void QDImageGL::deleteTextures(std::int32_t count, const std::uint32_t* names)
{
    if (gGLManager.mInited)
    {
        glDeleteTextures(count, names);
    }
}

// Uploads one level, or just reserves it when pixels is null. A core profile no longer has the
// alpha and luminance formats, so byte data in them is widened to RGBA first. Otherwise the
// arguments pass through, apart from a compressed internal format when compression is on.
void QDImageGL::setManualImage(std::uint32_t target, std::int32_t level, std::int32_t internalFormat,
                               std::int32_t width, std::int32_t height, std::uint32_t pixformat,
                               std::uint32_t pixtype, const void* pixels, bool allowCompression)
{
    std::unique_ptr<std::uint8_t[]> scratch;
    if (QDRender::sGLCoreProfile && pixtype == GL_UNSIGNED_BYTE &&
        (pixformat == GL_ALPHA || pixformat == GL_LUMINANCE_ALPHA || pixformat == GL_LUMINANCE))
    {
        std::uint32_t from = pixformat;
        // Luminance has no alpha of its own, so RGB8 storage is enough although the pixels go up
        // as RGBA.
        internalFormat = from == GL_LUMINANCE ? GL_RGB8 : GL_RGBA8;
        pixformat = GL_RGBA;
        if (pixels)
        {
            std::size_t count = std::size_t(width) * std::size_t(height);
            scratch.reset(new (std::nothrow) std::uint8_t[count * 4]);
            if (!scratch)
            {
                // Returns before GL is called, so the level keeps what it had.
                QD_LOG_ERROR("render") << "Failed to allocate " << std::uint32_t(count * 4)
                                       << " bytes for a manual image W" << width << " H" << height;
                return;
            }
            const std::uint8_t* in = static_cast<const std::uint8_t*>(pixels);
            for (std::size_t i = 0; i < count; ++i)
            {
                std::uint8_t* out = &scratch[i * 4];
                if (from == GL_ALPHA)
                {
                    out[0] = out[1] = out[2] = 0;
                    out[3] = in[i];
                }
                else if (from == GL_LUMINANCE_ALPHA)
                {
                    // The grey fills red, green and blue: the pair 90, 200 becomes 90, 90, 90,
                    // 200.
                    out[0] = out[1] = out[2] = in[i * 2];
                    out[3] = in[i * 2 + 1];
                }
                else
                {
                    out[0] = out[1] = out[2] = in[i];
                    out[3] = 255;
                }
            }
        }
    }
    if (sCompressTextures && allowCompression)
    {
        // The generic compressed formats leave the choice of the real one to the driver. A format
        // not listed is uploaded as it is, after a warning.
        switch (internalFormat)
        {
        case GL_RED:
        case GL_R8:
            internalFormat = GL_COMPRESSED_RED;
            break;
        case GL_ALPHA:
        case GL_ALPHA8:
            internalFormat = GL_COMPRESSED_ALPHA;
            break;
        case GL_RGB:
        case GL_RGB8:
            internalFormat = GL_COMPRESSED_RGB;
            break;
        case GL_RGBA:
        case GL_RGBA8:
            internalFormat = GL_COMPRESSED_RGBA;
            break;
        case GL_LUMINANCE:
        case GL_LUMINANCE8:
            internalFormat = GL_COMPRESSED_LUMINANCE;
            break;
        case GL_LUMINANCE_ALPHA:
        case GL_LUMINANCE8_ALPHA8:
            internalFormat = GL_COMPRESSED_LUMINANCE_ALPHA;
            break;
        case GL_SRGB:
        case GL_SRGB8:
            internalFormat = GL_COMPRESSED_SRGB;
            break;
        case GL_SRGB_ALPHA:
        case GL_SRGB8_ALPHA8:
            internalFormat = GL_COMPRESSED_SRGB_ALPHA;
            break;
        default:
            QD_LOG_WARN("render") << "Could not compress format: " << hex(std::uint32_t(internalFormat));
            break;
        }
    }
    assert_glerror();
    // GL copies the pixels before it returns, so scratch may go at the end of the function.
    glTexImage2D(target, level, internalFormat, width, height, 0, pixformat, pixtype,
                 scratch ? static_cast<const void*>(scratch.get()) : pixels);
    assert_glerror();
}

// Shared by the constructors: registers the image and takes the handle on the main loop's queue
// that syncToMainThread posts to.
void QDImageGL::init(bool useMipMaps)
{
    mUseMipMaps = useMipMaps ? 1 : 0;
    mMainLoopQueue = QD::WorkQueue::getInstance("mainloop");
    sImageList.insert(this);
    ++sCount;
}

QDImageGL::QDImageGL(bool useMipMaps)
{
    init(useMipMaps);
}

QDImageGL::QDImageGL(std::uint32_t width, std::uint32_t height, std::uint8_t components, bool useMipMaps)
{
    init(useMipMaps);
    setSize(std::int32_t(width), std::int32_t(height), components, -1);
}

QDImageGL::QDImageGL(const QDImageRaw* image, bool useMipMaps)
{
    init(useMipMaps);
    // A constructor can't return the result; after a failed upload the image exists with mTexName
    // still 0.
    createGLTexture(0, image, 0, true, sMaxCategories - 1);
}

// cleanup runs only while GL is up; the list entry, the pick mask and the count are given back in
// either case.
QDImageGL::~QDImageGL()
{
    if (gGLManager.mInited)
    {
        cleanup();
    }
    sImageList.erase(this);
    freePickMask();
    --sCount;
}

// Drops the GL texture, the pick mask and the saved pixels but keeps the object with its size and
// format.
void QDImageGL::cleanup()
{
    if (!gGLManager.mIsDisabled)
    {
        destroyGLTexture();
    }
    freePickMask();
    mSavedImage = nullptr;
}

void QDImageGL::freePickMask()
{
    mPickMask.reset();
    mPickMaskWidth = mPickMaskHeight = 0;
    mPickMaskSize = 0;
}

void QDImageGL::dump()
{
    QD_LOG_INFO("render") << "mMaxDiscardLevel " << int(mMaxDiscardLevel) << " mLastBindTime "
                          << mLastBindTime << " mTarget " << mTarget << " mBindTarget " << int(mBindTarget)
                          << " mUseMipMaps " << int(mUseMipMaps) << " mHasMipMaps " << int(mHasMipMaps)
                          << " mCurrentDiscardLevel " << int(mCurrentDiscardLevel) << " mFormatInternal "
                          << mFormatInternal << " mFormatPrimary " << mFormatPrimary << " mFormatType "
                          << mFormatType << " mFormatSwapBytes " << mFormatSwapBytes << " mHasExplicitFormat "
                          << mHasExplicitFormat;
    QD_LOG_INFO("render") << " mTextureMemory " << mTextureMemory << "B"
                          << " mTexNames " << mTexName << " mIsResident " << int(mIsResident);
}

// Sets the full size, that of discard level 0, and from it how often the image may be halved. A
// refused size leaves the old one in place.
bool QDImageGL::setSize(std::int32_t width, std::int32_t height, std::int32_t components,
                        std::int32_t discardLevel)
{
    // With nothing changed, the pick mask and mMaxDiscardLevel stay as they are.
    if (width == mWidth && height == mHeight && components == mComponents)
    {
        return true;
    }
    // Sizes come from outside (image files, the network): a texture's side
    // must fit the 16-bit size fields.
    if (!checkSize(width, height) || width > 0xFFFF || height > 0xFFFF)
    {
        QD_LOG_WARN("render") << qdformat("Texture has non power of two dimension: %dx%d", width, height);
        return false;
    }
    // The old mask is laid out for the old size and would be read with the wrong row length.
    freePickMask();
    mWidth = std::uint16_t(width);
    mHeight = std::uint16_t(height);
    mComponents = std::int8_t(components);
    if (components > 0)
    {
        std::int32_t levels = 0;
        std::int32_t w = width;
        std::int32_t h = height;
        // Halves until a side reaches 1 or five levels are counted: 1024 by 512 gives 5, and 16 by
        // 4 gives 2.
        while (w >= 2 && h >= 2 && levels < 5)
        {
            w >>= 1;
            h >>= 1;
            ++levels;
        }
        mMaxDiscardLevel = std::int8_t(levels);
        if (discardLevel > 0)
        {
            // The level the caller is loading must stay within the limit: level 7 of an image that
            // counts 5 raises it to 7.
            mMaxDiscardLevel = std::int8_t(std::max<std::int32_t>(mMaxDiscardLevel, discardLevel));
        }
    }
    else
    {
        // With no component count yet, the full five levels are assumed.
        mMaxDiscardLevel = 5;
    }
    return true;
}

// Fixes the format, so that an upload does not derive it from the component count. The place of
// the alpha depends on format and type and is worked out again here.
// setNeedsAlphaAndPickMask(true) resets that place, so it belongs before this call.
void QDImageGL::setExplicitFormat(std::int32_t internalFormat, std::uint32_t primaryFormat,
                                  std::uint32_t typeFormat, bool swapBytes)
{
    mHasExplicitFormat = 1;
    mFormatInternal = internalFormat;
    mFormatPrimary = primaryFormat;
    mFormatType = typeFormat ? typeFormat : GL_UNSIGNED_BYTE;
    mFormatSwapBytes = swapBytes;
    calcAlphaChannelOffsetAndStride();
}

// Swaps the old name for a fresh one and no more. There is no storage behind the new name until an
// upload, so mGLTextureCreated stays false.
bool QDImageGL::createGLTexture()
{
    if (gGLManager.mIsDisabled)
    {
        QD_LOG_WARN("render") << "Trying to create a texture while GL is disabled!";
        return false;
    }
    mGLTextureCreated = false;
    assert_glerror();
    if (mTexName)
    {
        deleteTextures(1, &mTexName);
        mTexName = 0;
    }
    mTexName = takePooledName();
    if (!mTexName)
    {
        QD_LOG_WARN("render") << "QDImageGL::createGLTexture failed to make an empty texture";
        return false;
    }
    return true;
}

// Checks a raw image, takes over its size and format and passes the pixels on. discardLevel says
// how often the image has already been halved from full size; a negative one means the current
// level, or 0 without one. A useName other than 0 is a texture name the caller has made already.
bool QDImageGL::createGLTexture(std::int32_t discardLevel, const QDImageRaw* image, std::uint32_t useName,
                                bool toCreate, std::int32_t category, bool deferCopy, std::uint32_t* texName)
{
    if (gGLManager.mIsDisabled)
    {
        QD_LOG_WARN("render") << "Trying to create a texture while GL is disabled!";
        return false;
    }
    assert_glerror();
    if (!image || image->isBufferInvalid())
    {
        QD_LOG_WARN("render") << "Trying to create a texture from invalid image data";
        mGLTextureCreated = false;
        return false;
    }
    if (discardLevel < 0)
    {
        discardLevel = std::max<std::int32_t>(mCurrentDiscardLevel, 0);
    }
    // The raw image's size and components come from decoded files: check
    // them before anything is uploaded.
    std::int32_t components = image->getComponents();
    // Scales the image back to full size: 256 by 128 at level 2 means 1024 by 512.
    std::int64_t fullWidth = std::int64_t(image->getWidth()) << discardLevel;
    std::int64_t fullHeight = std::int64_t(image->getHeight()) << discardLevel;
    if (discardLevel > 15 || fullWidth > 0xFFFF || fullHeight > 0xFFFF ||
        !setSize(std::int32_t(fullWidth), std::int32_t(fullHeight), components, discardLevel))
    {
        QD_LOG_WARN("render") << "Trying to create a texture with incorrect dimensions!";
        mGLTextureCreated = false;
        return false;
    }
    // With a buffer shorter than its size claims, GL and the alpha scans would read past its end.
    if (image->getDataSize() < std::int32_t(image->getWidth()) * image->getHeight() * components)
    {
        QD_LOG_WARN("render") << "Trying to create a texture from invalid image data";
        mGLTextureCreated = false;
        return false;
    }
    // GL reads as many components per texel as the format names. RGBA over a 3-component image
    // would run past the data, so the explicit format is dropped and the components decide below.
    if (mHasExplicitFormat &&
        ((mFormatPrimary == GL_RGBA && components < 4) || (mFormatPrimary == GL_RGB && components < 3)))
    {
        QD_LOG_WARN("render") << "Incorrect format: " << hex(mFormatPrimary) << " components: " << components;
        mHasExplicitFormat = 0;
    }
    if (!mHasExplicitFormat)
    {
        switch (components)
        {
        case 1:
            // A single component is taken as luminance; data that is alpha alone needs
            // setExplicitFormat.
            mFormatInternal = GL_LUMINANCE8;
            mFormatPrimary = GL_LUMINANCE;
            break;
        case 2:
            mFormatInternal = GL_LUMINANCE8_ALPHA8;
            mFormatPrimary = GL_LUMINANCE_ALPHA;
            break;
        case 3:
            mFormatInternal = GL_RGB8;
            mFormatPrimary = GL_RGB;
            break;
        case 4:
            mFormatInternal = GL_RGBA8;
            mFormatPrimary = GL_RGBA;
            break;
        default:
            // Images from outside may claim any component count.
            QD_LOG_WARN("render") << "Bad number of components for texture: " << components;
            mGLTextureCreated = false;
            return false;
        }
        mFormatType = GL_UNSIGNED_BYTE;
        // Must follow the choice of format, from which the alpha's offset and stride are taken.
        calcAlphaChannelOffsetAndStride();
    }
    if (!toCreate)
    {
        // Records size, format and level without uploading. destroyGLTexture sets the level to -1,
        // so the new level is stored after it.
        destroyGLTexture();
        mCurrentDiscardLevel = std::int8_t(discardLevel);
        mLastBindTime = sLastFrameTime;
        mGLTextureCreated = false;
        return true;
    }
    mCategory = category;
    return createGLTexture(discardLevel, image->getData(), false, useName, deferCopy, texName);
}

// Uploads data for a level, either into the present texture or into a new name that replaces it
// once it is filled. With deferCopy the storage is only reserved and the new name goes out through
// texName, while mTexName stays as it was.
bool QDImageGL::createGLTexture(std::int32_t discardLevel, const std::uint8_t* data, bool dataHasMips,
                                std::uint32_t useName, bool deferCopy, std::uint32_t* texName)
{
    bool mainThread = on_main_thread();
    assert_glerror();
    if (discardLevel < 0)
    {
        discardLevel = mCurrentDiscardLevel;
    }
    discardLevel = std::clamp<std::int32_t>(discardLevel, 0, mMaxDiscardLevel);
    // At an unchanged level the main thread can refill the existing name. On another thread the
    // main one may be drawing with that name meanwhile, so a new one is filled instead.
    if (mainThread && !deferCopy && mTexName && discardLevel == mCurrentDiscardLevel)
    {
        if (texName)
        {
            *texName = mTexName;
        }
        return setImage(data, dataHasMips, 0);
    }
    std::uint32_t oldName = mTexName;
    std::uint32_t newName = useName;
    // A name brought by the caller is used as it is; its level range is not set here.
    if (!newName)
    {
        newName = takePooledName();
        gGL.getTexUnit(0)->bindManual(mBindTarget, newName, false);
        GLenum target = QDTexUnit::getInternalType(mBindTarget);
        glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
        // GL level 0 is the current discard level, so at level 2 of 5 the last GL level is 3.
        // Without the limit GL would expect levels down to 1 by 1 and treat the texture as
        // incomplete under mipmap filtering.
        glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, mMaxDiscardLevel - discardLevel);
    }
    if (texName)
    {
        *texName = newName;
    }
    if (mUseMipMaps)
    {
        mAutoGenerateMips = gGLManager.mHasMipMapGeneration;
    }
    // Comes before setImage, which takes its width and height from the current level.
    mCurrentDiscardLevel = std::int8_t(discardLevel);
    if (!setImage(deferCopy ? nullptr : data, dataHasMips, newName))
    {
        return false;
    }
    QDTexUnit* unit = gGL.getTexUnit(0);
    // A new name starts with GL's default wrapping and filtering, so the stored options are sent
    // while it is still bound.
    unit->setHasMipMaps(mHasMipMaps);
    unit->setTextureAddressMode(mAddressMode);
    unit->setTextureFilteringOption(mFilteringOption);
    unit->unbind(mBindTarget);
    if (oldName)
    {
        // Takes out the old texture's share before mTextureMemory is overwritten below.
        sGlobalTextureMemory -= std::int32_t(mTextureMemory);
    }
    if (!deferCopy)
    {
        if (mainThread)
        {
            if (oldName && oldName != newName)
            {
                // The old name goes only after the new one is filled. If the caller passed in the
                // current name, the two are equal and nothing may be deleted.
                deleteTextures(1, &oldName);
            }
            mTexName = newName;
        }
        else
        {
            // Off the main thread the name is just handed over; mTexName changes when the main
            // loop runs syncTexName.
            syncToMainThread(newName);
        }
    }
    mTextureMemory = std::uint32_t(getMipBytes(mCurrentDiscardLevel));
    sGlobalTextureMemory += std::int32_t(mTextureMemory);
    mTexelCount = getWidth() * getHeight();
    mLastBindTime = sLastFrameTime;
    return true;
}

// Fills a texture name from the current level on. The branch depends on what there is: no data,
// mips stored with the data, mips made by GL or by this code, or a single level. Returns false for
// compressed data that lacks the wanted mips, and when memory for a generated level runs out.
bool QDImageGL::setImage(const std::uint8_t* data, bool dataHasMips, std::uint32_t useName)
{
    bool compressed = isCompressed(std::int32_t(mFormatPrimary));
    QDTexUnit* unit = gGL.getTexUnit(0);
    if (mUseMipMaps)
    {
        unit->unbind(mBindTarget);
        mHasMipMaps = true;
        mTexOptionsDirty = true;
        setFilteringOption(QDTexUnit::TFO_ANISOTROPIC);
    }
    else
    {
        mHasMipMaps = false;
    }
    // A name not installed yet comes in as useName; zero means the current texture.
    std::uint32_t name = useName ? useName : mTexName;
    unit->bindManual(mBindTarget, name, mHasMipMaps);
    auto swapOn = [this]()
    {
        if (mFormatSwapBytes)
        {
            // Pixel store settings belong to the context and not to the texture, so each swapOn is
            // paired with a swapOff; otherwise later uploads would have their bytes swapped too.
            glPixelStorei(GL_UNPACK_SWAP_BYTES, 1);
        }
    };
    auto swapOff = [this]()
    {
        if (mFormatSwapBytes)
        {
            glPixelStorei(GL_UNPACK_SWAP_BYTES, 0);
        }
    };
    std::int32_t w = getWidth();
    std::int32_t h = getHeight();
    if (!data)
    {
        setManualImage(mTarget, 0, mFormatInternal, w, h, mFormatPrimary, mFormatType, nullptr,
                       mCompressionAllowed);
    }
    else if (mUseMipMaps && dataHasMips)
    {
        // data points at the largest level and the smaller ones lie before it in memory, so each
        // step moves back by the size of the level about to be read. For 4 by 4 RGBA the 2 by 2
        // level starts 16 bytes before data, and the 1 by 1 level 4 bytes before that.
        const std::uint8_t* level = data;
        for (std::int32_t d = mCurrentDiscardLevel; d <= mMaxDiscardLevel; ++d)
        {
            std::int32_t lw = getWidth(d);
            std::int32_t lh = getHeight(d);
            // With a current level of 1, discard level 3 becomes GL level 2.
            std::int32_t glLevel = d - mCurrentDiscardLevel;
            mMipLevelCount = std::max(mMipLevelCount, glLevel);
            if (d > mCurrentDiscardLevel)
            {
                level -= dataFormatBytes(std::int32_t(mFormatPrimary), lw, lh);
            }
            if (compressed)
            {
                glCompressedTexImage2D(mTarget, glLevel, mFormatPrimary, lw, lh, 0,
                                       dataFormatBytes(std::int32_t(mFormatPrimary), lw, lh), level);
            }
            else
            {
                swapOn();
                setManualImage(mTarget, glLevel, mFormatInternal, lw, lh, mFormatPrimary, GL_UNSIGNED_BYTE,
                               level, mCompressionAllowed);
                if (glLevel == 0)
                {
                    analyzeAlpha(level, std::uint32_t(lw), std::uint32_t(lh));
                }
                // Each level's mask replaces the one before: only the
                // smallest level's is kept, so only it is made.
                if (d == mMaxDiscardLevel)
                {
                    updatePickMask(lw, lh, level);
                }
                swapOff();
            }
        }
    }
    else if (mUseMipMaps && compressed)
    {
        QD_LOG_ERROR("render")
            << "Compressed Image has mipmaps but data does not (can not auto generate compressed mips)";
        return false;
    }
    else if (mUseMipMaps && mAutoGenerateMips)
    {
        // Counts the halvings until the longer side is 1: 256 by 64 gives log2(256) = 8.
        mMipLevelCount = std::int32_t(std::log2(double(std::max(w, h))));
        if (!QDRender::sGLCoreProfile)
        {
            // Set before the upload, because this older switch makes GL build the mips whenever
            // level 0 is written.
            glTexParameteri(mTarget, GL_GENERATE_MIPMAP, GL_TRUE);
        }
        swapOn();
        setManualImage(mTarget, 0, mFormatInternal, w, h, mFormatPrimary, mFormatType, data,
                       mCompressionAllowed);
        analyzeAlphaAndPickMask(data, w, h);
        swapOff();
        if (QDRender::sGLCoreProfile)
        {
            // The core profile lacks that switch, so the mips are asked for once level 0 is in
            // place.
            glGenerateMipmap(mTarget);
        }
    }
    else if (mUseMipMaps)
    {
        // From the current level to the last, both included: level 1 of 5 gives 5 GL levels.
        mMipLevelCount = mMaxDiscardLevel - mCurrentDiscardLevel + 1;
        // Each level is made from the one before. generated lasts for one turn of the loop, so its
        // buffer moves to held, where the next turn can still read it.
        const std::uint8_t* previous = data;
        std::unique_ptr<std::uint8_t[]> held;
        std::int32_t lw = w;
        std::int32_t lh = h;
        for (std::int32_t level = 0; level < mMipLevelCount; ++level)
        {
            const std::uint8_t* levelData = data;
            std::unique_ptr<std::uint8_t[]> generated;
            if (level > 0)
            {
                generated.reset(new (std::nothrow) std::uint8_t[std::size_t(lw) * lh * mComponents]);
                if (!generated)
                {
                    mGLTextureCreated = false;
                    return false;
                }
                QDImageBase::generateMip(previous, generated.get(), lw, lh, mComponents);
                levelData = generated.get();
            }
            swapOn();
            setManualImage(mTarget, level, mFormatInternal, lw, lh, mFormatPrimary, mFormatType, levelData,
                           mCompressionAllowed);
            if (level == 0)
            {
                analyzeAlphaAndPickMask(levelData, lw, lh);
            }
            swapOff();
            if (generated)
            {
                held = std::move(generated);
                previous = held.get();
            }
            // A side that has reached 1 stays there while the other goes on halving: 4 by 1 is
            // followed by 2 by 1.
            lw = std::max(1, lw / 2);
            lh = std::max(1, lh / 2);
        }
    }
    else
    {
        mMipLevelCount = 0;
        if (compressed)
        {
            glCompressedTexImage2D(mTarget, 0, mFormatPrimary, w, h, 0,
                                   dataFormatBytes(std::int32_t(mFormatPrimary), w, h), data);
        }
        else
        {
            swapOn();
            setManualImage(mTarget, 0, mFormatInternal, w, h, mFormatPrimary, mFormatType, data,
                           mCompressionAllowed);
            swapOff();
            analyzeAlphaAndPickMask(data, w, h);
        }
    }
    assert_glerror();
    mGLTextureCreated = true;
    return true;
}

// Gives back the memory share and the name. Size and format stay, but the level becomes -1, which
// getWidth and getHeight treat as level 0.
void QDImageGL::destroyGLTexture()
{
    if (mTexName)
    {
        sGlobalTextureMemory -= std::int32_t(mTextureMemory);
        mTextureMemory = 0;
        deleteTextures(1, &mTexName);
        mCurrentDiscardLevel = -1;
        mTexName = 0;
        mGLTextureCreated = false;
    }
}

// Bytes of a level plus, with mipmaps, those of the smaller ones until a side is 1. RGBA at 4 by 4
// gives 64 + 16 + 4 = 84.
std::int32_t QDImageGL::getMipBytes(std::int32_t discardLevel) const
{
    if (discardLevel < 0)
    {
        discardLevel = mCurrentDiscardLevel;
    }
    std::int32_t w = mWidth >> discardLevel;
    std::int32_t h = mHeight >> discardLevel;
    std::int32_t bytes = dataFormatBytes(std::int32_t(mFormatPrimary), w, h);
    if (mUseMipMaps)
    {
        while (w > 1 && h > 1)
        {
            w = std::max(1, w / 2);
            h = std::max(1, h / 2);
            bytes += dataFormatBytes(std::int32_t(mFormatPrimary), w, h);
        }
    }
    return bytes;
}

// Gives the width at a level, a negative level meaning the current one. The result is at least 1:
// 1024 at level 3 is 128, and 4 at level 5 is 1. With no current level either, it is the full
// width.
std::int32_t QDImageGL::getWidth(std::int32_t discardLevel) const
{
    if (discardLevel < 0)
    {
        discardLevel = mCurrentDiscardLevel;
    }
    return std::max(1, std::int32_t(mWidth) >> std::max(discardLevel, 0));
}

std::int32_t QDImageGL::getHeight(std::int32_t discardLevel) const
{
    if (discardLevel < 0)
    {
        discardLevel = mCurrentDiscardLevel;
    }
    return std::max(1, std::int32_t(mHeight) >> std::max(discardLevel, 0));
}

// Writes a rectangle into an existing texture. xPos and yPos place it in the source and in the
// texture alike, so data is the whole picture. The checks run before GL is called, and a rectangle
// outside either picture is refused with nothing written.
bool QDImageGL::setSubImage(const std::uint8_t* data, std::int32_t dataWidth, std::int32_t dataHeight,
                            std::int32_t xPos, std::int32_t yPos, std::int32_t width, std::int32_t height,
                            bool fastUpdate, std::uint32_t useName)
{
    // An empty rectangle counts as done, even without data or a name.
    if (width == 0 || height == 0)
    {
        return true;
    }
    std::uint32_t name = useName ? useName : mTexName;
    if (!data || !name)
    {
        return false;
    }
    // A whole new picture goes through setImage, which also renews the mips and the alpha results;
    // fastUpdate turns this route off.
    if (!fastUpdate && xPos == 0 && yPos == 0 && width == getWidth() && height == getHeight() &&
        dataWidth == width && dataHeight == height)
    {
        setImage(data, false, name);
        return true;
    }
    // The write below reaches GL level 0 alone, so the smaller levels would keep the old pixels.
    if (mUseMipMaps)
    {
        dump();
        QD_LOG_ERROR("render") << "setSubImage called with mipmapped image (not supported)";
        return false;
    }
    // Positions are in full-size texels, which match the stored level only when nothing has been
    // discarded.
    if (mCurrentDiscardLevel != 0)
    {
        QD_LOG_ERROR("render") << "ASSERT (mCurrentDiscardLevel == 0)";
        return false;
    }
    if (xPos < 0 || yPos < 0)
    {
        QD_LOG_ERROR("render") << "ASSERT (x_pos >= 0 && y_pos >= 0)";
        return false;
    }
    if (xPos + width > getWidth() || yPos + height > getHeight())
    {
        dump();
        QD_LOG_ERROR("render") << "Subimage not wholly in target image!"
                               << " x_pos " << xPos << " y_pos " << yPos << " width " << width << " height "
                               << height << " getWidth() " << getWidth() << " getHeight() " << getHeight();
        return false;
    }
    if (xPos + width > dataWidth || yPos + height > dataHeight)
    {
        dump();
        QD_LOG_ERROR("render") << "Subimage not wholly in source image!"
                               << " x_pos " << xPos << " y_pos " << yPos << " width " << width << " height "
                               << height << " source_width " << dataWidth << " source_height " << dataHeight;
        return false;
    }
    // Source rows are dataWidth texels long although only width of them are copied; GL needs this
    // to find the start of the next row.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, dataWidth);
    if (mFormatSwapBytes)
    {
        glPixelStorei(GL_UNPACK_SWAP_BYTES, 1);
    }
    QDTexUnit* unit = gGL.getTexUnit(0);
    if (!unit->bindManual(mBindTarget, name, false))
    {
        QD_LOG_ERROR("render") << "QDImageGL::setSubImage(): bindTexture failed";
    }
    // The data pointer is moved to the rectangle's first texel: x 16, y 2 in a 256-wide RGBA
    // picture is (2 * 256 + 16) * 4 = 2112 bytes in.
    glTexSubImage2D(mTarget, 0, xPos, yPos, width, height, mFormatPrimary, mFormatType,
                    data + (std::size_t(yPos) * dataWidth + xPos) * mComponents);
    unit->disable();
    if (mFormatSwapBytes)
    {
        glPixelStorei(GL_UNPACK_SWAP_BYTES, 0);
    }
    // Zero makes GL take the row length from the upload's own width again, as setManualImage
    // relies on.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    mGLTextureCreated = true;
    return true;
}

bool QDImageGL::setSubImage(const QDImageRaw* image, std::int32_t xPos, std::int32_t yPos, std::int32_t width,
                            std::int32_t height, bool fastUpdate, std::uint32_t useName)
{
    if (!image)
    {
        return false;
    }
    return setSubImage(image->getData(), image->getWidth(), image->getHeight(), xPos, yPos, width, height,
                       fastUpdate, useName);
}

bool QDImageGL::setSubImageFromFrameBuffer(std::int32_t fbX, std::int32_t fbY, std::int32_t x, std::int32_t y,
                                           std::int32_t width, std::int32_t height)
{
    if (!gGL.getTexUnit(0)->bindManual(mBindTarget, mTexName, mHasMipMaps))
    {
        return false;
    }
    // fbX and fbY go to GL as the position in the texture, and x and y as the corner in the
    // framebuffer.
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, fbX, fbY, x, y, width, height);
    mGLTextureCreated = true;
    assert_glerror();
    return true;
}

// Copies one level from GL into imageRaw, whose buffer is allocated here. A level larger than the
// current one is refused, as it is not in the texture. compressedOk allows the compressed bytes to
// be returned as they are; otherwise GL unpacks them to the primary format.
bool QDImageGL::readBackRaw(std::int32_t discardLevel, QDImageRaw* imageRaw, bool compressedOk) const
{
    if (!sAllowReadBackRaw)
    {
        QD_LOG_ERROR("render") << "ASSERT (sAllowReadBackRaw)";
        return false;
    }
    if (discardLevel < 0)
    {
        discardLevel = mCurrentDiscardLevel;
    }
    if (!mTexName || !imageRaw || discardLevel < mCurrentDiscardLevel || discardLevel > mMaxDiscardLevel)
    {
        return false;
    }
    std::int32_t glLevel = discardLevel - mCurrentDiscardLevel;
    QDTexUnit* unit = gGL.getTexUnit(0);
    unit->unbind(mBindTarget);
    unit->bindManual(mBindTarget, mTexName, false);
    GLint glWidth = 0;
    glGetTexLevelParameteriv(mTarget, glLevel, GL_TEXTURE_WIDTH, &glWidth);
    // A width of 0 means that GL has no such level.
    if (glWidth == 0)
    {
        return false;
    }
    std::int32_t w = getWidth(discardLevel);
    std::int32_t h = getHeight(discardLevel);
    if (mComponents == 0)
    {
        return false;
    }
    // GL would write its own, larger level into a buffer sized for w by h.
    if (w < glWidth)
    {
        QD_LOG_WARN("render") << "texture size is smaller than it should be.";
        QD_LOG_WARN("render") << "width: " << w << " glwidth: " << glWidth << " mWidth: " << mWidth
                              << " mCurrentDiscardLevel: " << int(mCurrentDiscardLevel)
                              << " discard_level: " << discardLevel;
        return false;
    }
    // A level this large is never read back: refused with a warning rather
    // than stopping the program.
    if (mComponents < 1 || mComponents > 4 || w > MAX_READ_BACK_SIZE || h > MAX_READ_BACK_SIZE)
    {
        QD_LOG_WARN("render") << qdformat("QDImageGL::readBackRaw: bogus params: %d x %d x %d", w, h,
                                          int(mComponents));
        return false;
    }
    GLint compressed = 0;
    if (compressedOk)
    {
        glGetTexLevelParameteriv(mTarget, 0, GL_TEXTURE_COMPRESSED, &compressed);
    }
    // Clears errors left by earlier calls, so that the check after the read does not take them for
    // its own.
    for (GLenum error = glGetError(); error != GL_NO_ERROR; error = glGetError())
    {
        QD_LOG_WARN("render") << "GL Error happens before reading back texture. Error code: " << error;
    }
    if (compressed)
    {
        GLint size = 0;
        glGetTexLevelParameteriv(mTarget, glLevel, GL_TEXTURE_COMPRESSED_IMAGE_SIZE, &size);
        // The size comes from GL, since compressed data does not follow w * h * components.
        if (!imageRaw->allocateDataSize(w, h, mComponents, size))
        {
            QD_LOG_WARN("render") << "Memory allocation failed for reading back texture. Size is: " << size;
            QD_LOG_WARN("render") << "width: " << w << "height: " << h << "components: " << int(mComponents);
            return false;
        }
        glGetCompressedTexImage(mTarget, glLevel, imageRaw->getData());
    }
    else
    {
        if (!imageRaw->allocateDataSize(w, h, mComponents))
        {
            QD_LOG_WARN("render") << "Memory allocation failed for reading back texture.";
            QD_LOG_WARN("render") << "width: " << w << "height: " << h << "components: " << int(mComponents);
            return false;
        }
        // Makes GL write rows without padding. The default alignment of 4 would stretch a 2-texel
        // RGB row from 6 to 8 bytes, more than was allocated.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, glLevel, mFormatPrimary, mFormatType, imageRaw->getData());
    }
    GLenum error = glGetError();
    if (error != GL_NO_ERROR)
    {
        QD_LOG_WARN("render") << "GL Error happens after reading back texture. Error code: " << error;
        // Whatever was read can't be relied on after an error, so the buffer is given up and the
        // caller gets no pixels.
        imageRaw->deleteData();
        for (error = glGetError(); error != GL_NO_ERROR; error = glGetError())
        {
            QD_LOG_WARN("render") << "GL Error happens after reading back texture. Error code: " << error;
        }
        return false;
    }
    return true;
}

// Works out for the alpha scans how far apart the alphas lie and which byte of a texel holds them.
// Formats without alpha, and layouts it can't place, switch off both the analysis and the pick
// mask.
void QDImageGL::calcAlphaChannelOffsetAndStride()
{
    // setNeedsAlphaAndPickMask(false) leaves -99 as a mark that no masks are wanted, so nothing is
    // worked out.
    if (mAlphaChannelOffset == -99)
    {
        return;
    }
    switch (mFormatPrimary)
    {
    case GL_ALPHA:
    case GL_LUMINANCE:
        // Luminance is treated like alpha, so a one-byte image is judged by its brightness.
        mAlphaChannelStride = 1;
        break;
    case GL_LUMINANCE_ALPHA:
        mAlphaChannelStride = 2;
        break;
    case GL_RGBA:
    case GL_BGRA:
    case GL_SRGB_ALPHA:
        mAlphaChannelStride = 4;
        break;
    case GL_RED:
    case GL_RGB:
    case GL_SRGB:
        mIsAlphaMask = 0;
        mNeedsAlphaAndPickMask = 0;
        return;
    default:
        mAlphaChannelStride = -1;
        break;
    }
    switch (mFormatType)
    {
    case GL_UNSIGNED_BYTE:
        // Alpha comes last in these formats: stride 4 gives offset 3 and stride 1 gives 0. An
        // unknown format's stride of -1 gives -2, which the test below catches.
        mAlphaChannelOffset = std::int8_t(mAlphaChannelStride - 1);
        break;
    case GL_UNSIGNED_INT_8_8_8_8:
        // Alpha is the low byte of the packed integer, which a little-endian machine stores first;
        // the reversed type puts it last.
        mAlphaChannelOffset = 0;
        break;
    case GL_UNSIGNED_INT_8_8_8_8_REV:
        mAlphaChannelOffset = 3;
        break;
    default:
        mAlphaChannelOffset = -1;
        break;
    }
    if (mAlphaChannelStride < 1 || (mFormatPrimary == GL_BGRA && mFormatType != GL_UNSIGNED_BYTE) ||
        mAlphaChannelOffset < 0)
    {
        QD_LOG_WARN("render") << "Cannot analyze alpha for image with format type " << hex(mFormatType);
        mIsAlphaMask = 0;
        mNeedsAlphaAndPickMask = 0;
    }
}

namespace
{

// A mask is an image whose alphas sit at the two ends. It fails if more than one sample in 48 is
// mid-range, if all are low but not all 0, or if all are high but not all 255. Wholly clear and
// wholly opaque images therefore pass.
bool decideAlphaMask(std::uint64_t mid, std::uint64_t lower, std::uint64_t upper, std::uint64_t total,
                     std::uint64_t length)
{
    return !(mid > length / 48 || (lower == length && total != 0) ||
             (upper == length && total != 255 * length));
}

bool decideAlphaMask(const AlphaCounts& counts, std::uint32_t width, std::uint32_t height)
{
    // Every block adds its four texels and four more for its sum.
    const std::uint64_t blocks = std::uint64_t(width / 2) * (height / 2);
    // Four texels and a sum with the weight of four make 8 samples a block: 64 by 64 has 1024
    // blocks and 8192 samples, of which up to 170 may be mid-range.
    const std::uint64_t mid = counts.texelMid + 4 * counts.blockMid;
    const std::uint64_t lower = counts.texelLower + 4 * counts.blockLower;
    // Samples that are not in the lower half are in the upper, so the upper count follows by
    // subtraction. The total is doubled to match the doubled number of samples, so that 255 *
    // length still means all opaque.
    return decideAlphaMask(mid, lower, 8 * blocks - lower, 2 * counts.total,
                           2 * std::uint64_t(width) * height);
}

} // namespace

// Needs the analysis switched on, masks wanted, and a stride and offset that
// calcAlphaChannelOffsetAndStride could work out.
bool QDImageGL::wantsAlphaAnalysis(const void* data) const
{
    return !sSkipAnalyzeAlpha && mNeedsAlphaAndPickMask && data && mAlphaChannelStride >= 1 &&
           mAlphaChannelOffset >= 0;
}

// The mask is read from byte 3 of four-byte texels, hence the demand for byte data in RGBA order.
bool QDImageGL::wantsPickMask() const
{
    return mNeedsAlphaAndPickMask && mFormatType == GL_UNSIGNED_BYTE &&
           (mFormatPrimary == GL_RGBA || mFormatPrimary == GL_SRGB_ALPHA);
}

// Sets mIsAlphaMask from the pixels, or leaves it alone when no analysis is wanted. Four-byte
// texels with even sides take the fast walk; the rest go through a histogram that feeds the same
// decision.
void QDImageGL::analyzeAlpha(const void* data, std::uint32_t width, std::uint32_t height)
{
    if (!wantsAlphaAnalysis(data))
    {
        return;
    }
    if (mAlphaChannelStride == 4 && width >= 2 && height >= 2 && width % 2 == 0 && height % 2 == 0)
    {
        AlphaCounts counts;
        scanFourByteTexels(static_cast<const std::uint8_t*>(data), width, height,
                           std::uint32_t(mAlphaChannelOffset), &counts, nullptr, 0);
        mIsAlphaMask = decideAlphaMask(counts, width, height);
        return;
    }
    // Sixteen bins of 16 alpha values each. A block sum, at most 1020, shares them in steps of 64:
    // a sum of 510 goes to bin 7, like an alpha of 112 to 127.
    std::uint32_t counters[16] = {};
    std::uint64_t total = 0;
    std::uint64_t length = std::uint64_t(width) * height;
    const std::uint8_t* bytes = static_cast<const std::uint8_t*>(data) + mAlphaChannelOffset;
    std::uint32_t stride = std::uint32_t(mAlphaChannelStride);
    auto alpha = [&](std::uint32_t x, std::uint32_t y)
    { return bytes[(std::size_t(y) * width + x) * stride]; };
    // An image one texel wide or high has no 2 by 2 blocks, so its texels are counted alone and
    // length stays width * height.
    if (width < 2 || height < 2)
    {
        for (std::uint64_t i = 0; i < length; ++i)
        {
            std::uint8_t a = bytes[i * stride];
            ++counters[a / 16];
            total += a;
        }
    }
    else
    {
        for (std::uint32_t y = 0; y + 1 < height; y += 2)
        {
            for (std::uint32_t x = 0; x + 1 < width; x += 2)
            {
                std::uint32_t s1 = alpha(x, y);
                std::uint32_t s2 = alpha(x, y + 1);
                std::uint32_t s3 = alpha(x + 1, y);
                std::uint32_t s4 = alpha(x + 1, y + 1);
                ++counters[s1 / 16];
                ++counters[s2 / 16];
                ++counters[s3 / 16];
                ++counters[s4 / 16];
                std::uint32_t sum = s1 + s2 + s3 + s4;
                // Once for the texels and once for the sum, which stands for four more samples.
                total += 2 * sum;
                counters[sum / 64] += 4;
            }
        }
        length = 2 * std::uint64_t(width) * height;
    }
    std::uint64_t mid = 0;
    std::uint64_t lower = 0;
    std::uint64_t upper = 0;
    for (int i = 0; i < 16; ++i)
    {
        // Bins 2 to 12 hold alphas 32 to 207 and sums 128 to 831, the same ranges countBlock uses.
        if (i >= 2 && i <= 12)
        {
            mid += counters[i];
        }
        (i < 8 ? lower : upper) += counters[i];
    }
    mIsAlphaMask = decideAlphaMask(mid, lower, upper, total, length);
}

// Makes a zeroed mask of one bit per 2 by 2 block, so its builders need only set bits. The old
// mask is dropped first, and after a failure there is none.
bool QDImageGL::allocatePickMask(std::int32_t width, std::int32_t height)
{
    freePickMask();
    std::int32_t pickWidth = width / 2;
    std::int32_t pickHeight = height / 2;
    // Allows one row and one column more than there are blocks, because getMask can land on the
    // far edge: 64 by 32 gives 33 * 17 = 561 bits, 71 bytes.
    std::size_t size = (std::size_t(pickWidth + 1) * std::size_t(pickHeight + 1) + 7) / 8;
    mPickMask.reset(new (std::nothrow) std::uint8_t[size]());
    if (!mPickMask)
    {
        return false;
    }
    mPickMaskWidth = std::uint16_t(pickWidth);
    mPickMaskHeight = std::uint16_t(pickHeight);
    mPickMaskSize = size;
    return true;
}

// Builds the mask from the first texel of each block, with an alpha above 32 counting as solid. It
// returns with the old mask untouched when no masks are wanted, and with none when the format does
// not suit.
void QDImageGL::updatePickMask(std::int32_t width, std::int32_t height, const std::uint8_t* data)
{
    if (!mNeedsAlphaAndPickMask)
    {
        return;
    }
    freePickMask();
    if (!wantsPickMask() || !allocatePickMask(width, height) || width <= 0 || height <= 0 || !data)
    {
        return;
    }
    // Blocks per row, rounded up. For an even width this is width / 2, the row length getMask
    // reads by.
    std::int32_t rowBits = (width + 1) / 2;
    if (width % 2 == 0 && height % 2 == 0)
    {
        scanFourByteTexels(data, std::uint32_t(width), std::uint32_t(height), 3, nullptr, mPickMask.get(),
                           std::size_t(rowBits));
        return;
    }
    for (std::int32_t y = 0, r = 0; y < height; y += 2, ++r)
    {
        for (std::int32_t x = 0, c = 0; x < width; x += 2, ++c)
        {
            std::size_t i = std::size_t(r) * rowBits + c;
            // Rows and columns past the mask's bits are never written.
            if (i / 8 >= mPickMaskSize)
            {
                continue;
            }
            if (data[(std::size_t(y) * width + x) * 4 + 3] > 32)
            {
                mPickMask[i / 8] |= std::uint8_t(1u << (i % 8));
            }
        }
    }
}

// allocatePickMask stands last in the test, so the old mask is replaced only when the other
// conditions hold. If the allocation fails, the separate calls at the end take over and the alphas
// are still analysed.
void QDImageGL::analyzeAlphaAndPickMask(const std::uint8_t* data, std::int32_t width, std::int32_t height)
{
    // Both read the same alphas of RGBA bytes: one pass serves them.
    if (wantsAlphaAnalysis(data) && wantsPickMask() && mAlphaChannelStride == 4 && mAlphaChannelOffset == 3 &&
        width >= 2 && height >= 2 && width % 2 == 0 && height % 2 == 0 && allocatePickMask(width, height))
    {
        AlphaCounts counts;
        scanFourByteTexels(data, std::uint32_t(width), std::uint32_t(height), 3, &counts, mPickMask.get(),
                           std::size_t(width / 2));
        mIsAlphaMask = decideAlphaMask(counts, std::uint32_t(width), std::uint32_t(height));
        return;
    }
    analyzeAlpha(data, std::uint32_t(width), std::uint32_t(height));
    updatePickMask(width, height, data);
}

// Tells whether a texture coordinate hits a solid spot. Without a mask the whole texture counts as
// solid. Coordinates wrap as in a repeating texture: u = -0.25 is read at 0.75.
bool QDImageGL::getMask(const QDVector2& tc)
{
    if (!mPickMask)
    {
        return true;
    }
    float u = tc.mV[0];
    float v = tc.mV[1];
    if (!std::isfinite(u) || !std::isfinite(v))
    {
        QD_LOG_WARN_ONCE("render") << "Ugh, non-finite u/v in mask pick";
        // Converting a NaN or an infinity to an integer is undefined, so the first texel is read
        // instead.
        u = v = 0.f;
    }
    else
    {
        // For a tiny negative u rounding can give exactly 1, and x then equals mPickMaskWidth; the
        // spare bits from allocatePickMask keep that read in bounds.
        u -= std::floor(u);
        v -= std::floor(v);
        if (u < 0.f || u > 1.f || v < 0.f || v > 1.f)
        {
            QD_LOG_WARN_ONCE("render") << "Ugh, u/v out of range in image mask pick";
            u = v = 0.f;
        }
    }
    std::int32_t x = std::int32_t(std::floor(u * mPickMaskWidth));
    if (x > mPickMaskWidth)
    {
        QD_LOG_WARN_ONCE("render") << "Ooh, width overrun on pick mask read, that coulda been bad.";
        x = mPickMaskWidth;
    }
    std::int32_t y = std::int32_t(std::floor(v * mPickMaskHeight));
    if (y > mPickMaskHeight)
    {
        QD_LOG_WARN_ONCE("render") << "Ooh, height overrun on pick mask read, that woulda been bad.";
        y = mPickMaskHeight;
    }
    // In a 32 by 16 mask, u 0.75 and v 0.5 give x 24 and y 8, so the bit is 8 * 32 + 24 = 280,
    // which is bit 0 of byte 35.
    std::size_t i = std::size_t(y) * mPickMaskWidth + x;
    return (mPickMask[i / 8] >> (i % 8)) & 1;
}

bool QDImageGL::getIsAlphaMask() const
{
    if (sSkipAnalyzeAlpha)
    {
        // Uploads do not set the value while the analysis is off, hence the error; it is returned
        // all the same.
        QD_LOG_ERROR("render") << "ASSERT (!sSkipAnalyzeAlpha)";
    }
    return mIsAlphaMask;
}

// Turns the mask work on or off, with the offset as the switch: -99 makes
// calcAlphaChannelOffsetAndStride return at once, and 0 lets it run again. The true offset comes
// from its next run, in setExplicitFormat or in an upload without an explicit format.
void QDImageGL::setNeedsAlphaAndPickMask(bool needMask)
{
    if (std::int32_t(needMask) == mNeedsAlphaAndPickMask)
    {
        return;
    }
    mNeedsAlphaAndPickMask = needMask;
    if (needMask)
    {
        mAlphaChannelOffset = 0;
    }
    else
    {
        mAlphaChannelOffset = -99;
        mIsAlphaMask = 0;
    }
}

// Stores the mode and, if the texture is bound to the current unit, applies it there at once.
// Otherwise a change stays pending under the dirty flag.
void QDImageGL::setAddressMode(QDTexUnit::eTextureAddressMode mode)
{
    if (mAddressMode != mode)
    {
        mTexOptionsDirty = true;
        mAddressMode = mode;
    }
    QDTexUnit* unit = gGL.getTexUnit(gGL.getCurrentTexUnitIndex());
    if (mTexName && unit->getCurrTexture() == mTexName)
    {
        unit->setTextureAddressMode(mode);
        mTexOptionsDirty = false;
    }
}

// Follows the same scheme as setAddressMode. setImage calls it for mipmapped images, so such an
// upload puts the filter back to anisotropic.
void QDImageGL::setFilteringOption(QDTexUnit::eTextureFilterOptions option)
{
    if (mFilteringOption != option)
    {
        mTexOptionsDirty = true;
        mFilteringOption = option;
    }
    QDTexUnit* unit = gGL.getTexUnit(gGL.getCurrentTexUnitIndex());
    if (mTexName && unit->getCurrTexture() == mTexName)
    {
        unit->setTextureFilteringOption(option);
        mTexOptionsDirty = false;
    }
}

// Target is what the GL calls get and bindTarget what the texture units get, so the two must name
// the same kind of texture. An existing GL texture is not converted.
void QDImageGL::setTarget(std::uint32_t target, QDTexUnit::eTextureType bindTarget)
{
    mTarget = target;
    mBindTarget = bindTarget;
}

// Returns true for a texture's first bind under the current frame stamp, and adds its memory just
// then, so ten binds of a 4 MB texture in a frame count as 4 MB. sBindCount takes all ten.
bool QDImageGL::updateBindStats(std::int32_t textureMemory)
{
    if (!mTexName)
    {
        return false;
    }
    ++sBindCount;
    if (mLastBindTime != sLastFrameTime)
    {
        ++sUniqueCount;
        sCurBoundTextureMemory += textureMemory;
        mLastBindTime = sLastFrameTime;
        return true;
    }
    return false;
}

// Hands a name filled on this thread to the main loop. The main thread must not draw with it
// before the upload is done; a fence sees to that or, without sync objects, a glFinish that holds
// up this thread.
void QDImageGL::syncToMainThread(std::uint32_t newTexName)
{
    if (gGLManager.mHasSync)
    {
        glFlush();
        GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        // The fence has to be sent off too: if it stayed in this context's buffer, the wait in the
        // other context might not end.
        glFlush();
        QD::WorkQueue::postMaybe(mMainLoopQueue,
                                 [fence]()
                                 {
                                     // This wait holds back the GL command stream and not the
                                     // processor, so the main loop goes on at once.
                                     glWaitSync(fence, 0, GL_TIMEOUT_IGNORED);
                                     glDeleteSync(fence);
                                 });
    }
    else
    {
        glFinish();
    }
    // The reference keeps the image alive until its name is installed.
    QDPointer<QDImageGL> self(this);
    // Posted after the fence wait, so that the name comes into use behind it.
    QD::WorkQueue::postMaybe(mMainLoopQueue,
                             [self, newTexName]() mutable
                             {
                                 self->syncTexName(newTexName);
                                 // Drops the task's reference as soon as the name is in place.
                                 self = nullptr;
                             });
}

// Installs a name filled elsewhere and deletes the one it replaces. A zero name is ignored and the
// old texture kept.
void QDImageGL::syncTexName(std::uint32_t texName)
{
    if (!texName)
    {
        return;
    }
    if (mTexName && mTexName != texName)
    {
        deleteTextures(1, &mTexName);
    }
    mTexName = texName;
}

// The level is reset even when there was no GL texture, for instance after createGLTexture with
// toCreate false, which stores a level without uploading.
void QDImageGL::forceToInvalidateGLTexture()
{
    if (mTexName)
    {
        destroyGLTexture();
    }
    mCurrentDiscardLevel = -1;
}

bool QDImageGLThread::sEnabled = false;
// Atomic because measureFreeVRAM may write it on the loader thread. The 4096 holds until the first
// measurement, and stays when neither memory extension is present.
std::atomic<std::int32_t> QDImageGLThread::sFreeVRAMMegabytes{4096};

// One thread, because a GL context can be current on just one at a time. The shared context is
// made before start, so run finds it ready, and updateClass looks the queue up by the name given
// here.
QDImageGLThread::QDImageGLThread(QDWindow* window)
    : QD::ThreadPool("QDImageGL", 1, 1024 * 1024), mWindow(window), mContext(nullptr)
{
    sEnabled = true;
    mContext = mWindow->createSharedContext();
    start();
}

QDImageGLThread::~QDImageGLThread()
{
    // run uses mWindow and mContext up to its end, so the pool is closed while both members still
    // exist.
    close();
}

// The order matters: the context must be current before gGL.init can make GL calls, and
// gGL.shutdown needs it still there, so it is destroyed last.
void QDImageGLThread::run()
{
    mWindow->makeContextCurrent(mContext);
    gGL.init(false);
    QD::ThreadPool::run();
    gGL.shutdown();
    mWindow->destroySharedContext(mContext);
}

namespace
{

// Both extensions report kilobytes, hence the division by 1024. The ATI query fills four values,
// of which the first is the total free memory. With neither extension the figure is left alone.
void measureFreeVRAM()
{
    if (gGLManager.mHasATIMemInfo)
    {
        GLint meminfo[4] = {0, 0, 0, 0};
        glGetIntegerv(GL_TEXTURE_FREE_MEMORY_ATI, meminfo);
        QDImageGLThread::sFreeVRAMMegabytes = meminfo[0] / 1024;
    }
    else if (gGLManager.mHasNVXMemInfo)
    {
        GLint available = 0;
        glGetIntegerv(GL_GPU_MEMORY_INFO_CURRENT_AVAILABLE_VIDMEM_NVX, &available);
        QDImageGLThread::sFreeVRAMMegabytes = available / 1024;
    }
}

} // namespace

// Refreshes the free memory figure at most once a second. The query goes to the loader thread when
// there is one; otherwise it runs here and needs a GL context current on the calling thread.
void QDImageGLThread::updateClass()
{
    static QDFrameTimer timer;
    if (timer.getElapsedTimeF32() < 1.f)
    {
        return;
    }
    timer.reset();
    auto queue = QD::WorkQueue::getInstance("QDImageGL");
    if (sEnabled && queue)
    {
        try
        {
            // If the post throws the interrupt caught below, this round is skipped and the last
            // figure stands.
            queue->post(measureFreeVRAM);
        }
        catch (const QDThreadSafeQueueInterrupt&)
        {
        }
    }
    else
    {
        measureFreeVRAM();
    }
}
