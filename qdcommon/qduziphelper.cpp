/*
 * Compresses structured data into zlib streams and turns such streams back into data or raw bytes.
 * Each direction works chunk by chunk: zlib fills a fixed buffer, and appendBytes() moves what was
 * produced into a malloc'ed block that grows until the stream ends. Both unzip paths measure the
 * output against the caller's limit before storing it, and the stream versions first read their
 * input through readInput(). The parsing path skips an old text header if present. The blocks are
 * released with free, and each exit after a successful init also ends the zlib stream.
 */
#include "qduziphelper.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <sstream>
#include <vector>

#include "qderror.h"
#include "qdsdserialize.h"
#include "qdstreamtools.h"

namespace
{
constexpr std::size_t ZIP_CHUNK = 65536;
constexpr std::size_t UNZIP_CHUNK = 0x80000;
constexpr std::size_t NAVMESH_CHUNK = 0x4000;
constexpr std::size_t OLD_HEADER_SIZE = 17;
constexpr std::size_t STREAM_READ_CHUNK = 65536;

bool startsWithOldHeader(const std::uint8_t* data, std::size_t size)
{
    // Only the text itself is compared; callers test the length against OLD_HEADER_SIZE before
    // skipping that many bytes.
    static const std::string sHeader = "<? " + QDSD_BINARY_HEADER + " ?>";
    return size >= sHeader.size() && std::memcmp(data, sHeader.data(), sHeader.size()) == 0;
}

struct FreeDeleter
{
    void operator()(void* p) const { std::free(p); }
};

// Grows a malloc'ed buffer by exactly the bytes added; false when memory
// runs out (the buffer is then unchanged).
bool appendBytes(std::uint8_t*& buffer, std::uint32_t& size, const std::uint8_t* bytes, std::uint32_t count)
{
    // Returning early keeps the buffer null while nothing was produced, so a caller can end with a
    // null block of size 0. Callers also have to make sure that size plus count fits 32 bits.
    if (count == 0)
    {
        return true;
    }
    void* grown = std::realloc(buffer, static_cast<std::size_t>(size) + count);
    if (!grown)
    {
        return false;
    }
    buffer = static_cast<std::uint8_t*>(grown);
    std::memcpy(buffer + size, bytes, count);
    size += count;
    return true;
}

// Reads up to size bytes, growing with what the stream actually holds, so a
// wrong byte count cannot make it allocate far beyond the data. False when
// memory runs out.
bool readInput(std::istream& is, std::int32_t size, std::vector<std::uint8_t>& out)
{
    try
    {
        // A negative size counts as 0. With a size of 200000 and only 70000 bytes in the stream,
        // two steps of 65536 are tried, the second delivers 4464, and the failed stream ends the
        // loop.
        std::size_t wanted = size > 0 ? static_cast<std::size_t>(size) : 0;
        while (out.size() < wanted && is)
        {
            std::size_t step = std::min(STREAM_READ_CHUNK, wanted - out.size());
            std::size_t at = out.size();
            out.resize(at + step);
            is.read(reinterpret_cast<char*>(out.data() + at), static_cast<std::streamsize>(step));
            out.resize(at + static_cast<std::size_t>(is.gcount()));
        }
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    return true;
}

std::uint8_t* threadUnzipBuffer()
{
    // One 512 KiB buffer per thread, allocated on first use and kept until the thread ends; the
    // allocation is tried once, so a null result stays null for that thread.
    static thread_local std::unique_ptr<std::uint8_t[]> sBuffer(new (std::nothrow) std::uint8_t[UNZIP_CHUNK]);
    return sBuffer.get();
}
} // namespace

std::string zip_qdsd(const QDSD& data)
{
    std::ostringstream serialized;
    QDSDSerialize::toBinary(data, serialized);
    std::string source = serialized.str();

    // zlib takes the input length as a 32-bit count, so larger data cannot be handed over in one
    // piece. An empty string means failure in this function, as a finished zlib stream has at
    // least its header.
    if (source.size() > 0xFFFFFFFFu)
    {
        QD_LOG_WARN("QDSDZip") << "Failed to compress QDSD block.";
        return std::string();
    }

    z_stream strm{};
    if (deflateInit(&strm, 9) != Z_OK)
    {
        QD_LOG_WARN("QDSDZip") << "Failed to compress QDSD block.";
        return std::string();
    }
    strm.next_in = reinterpret_cast<Bytef*>(source.data());
    strm.avail_in = static_cast<uInt>(source.size());

    std::unique_ptr<std::uint8_t[]> chunk(new (std::nothrow) std::uint8_t[ZIP_CHUNK]);
    if (!chunk)
    {
        deflateEnd(&strm);
        QD_LOG_WARN("QDSDZip") << "Failed to compress QDSD block.";
        return std::string();
    }

    std::uint8_t* output = nullptr;
    std::uint32_t size = 0;
    int ret;
    do
    {
        strm.next_out = chunk.get();
        strm.avail_out = ZIP_CHUNK;
        // All input is present, so Z_FINISH is used from the start; Z_OK then means that the chunk
        // was full and more output follows.
        ret = deflate(&strm, Z_FINISH);
        if (ret != Z_OK && ret != Z_STREAM_END)
        {
            break;
        }
        std::uint32_t have = static_cast<std::uint32_t>(ZIP_CHUNK - strm.avail_out);
        // A round without output must not repeat; it is turned into an error that the check after
        // the loop reports.
        if (have == 0)
        {
            ret = Z_BUF_ERROR;
            break;
        }
        std::uint64_t wanted = static_cast<std::uint64_t>(size) + have;
        if (wanted > 0xFFFFFFFFu || !appendBytes(output, size, chunk.get(), have))
        {
            QD_LOG_WARN("QDSDZip") << "Failed to compress QDSD block: can't reallocate memory, current size: "
                                   << size << " bytes; requested " << wanted << " bytes.";
            deflateEnd(&strm);
            std::free(output);
            return std::string();
        }
    } while (ret == Z_OK);

    deflateEnd(&strm);
    if (ret != Z_STREAM_END)
    {
        std::free(output);
        QD_LOG_WARN("QDSDZip") << "Failed to compress QDSD block.";
        return std::string();
    }
    std::string result(reinterpret_cast<const char*>(output), size);
    std::free(output);
    return result;
}

QDUZipHelper::EUnzipResult QDUZipHelper::unzip_qdsd(QDSD& data, const std::uint8_t* in, std::int32_t size,
                                                    std::uint32_t maxOutput)
{
    std::uint8_t* buffer = threadUnzipBuffer();
    if (!buffer)
    {
        return UNZIP_MEM_ERROR;
    }
    // The parser reads through a stream whose length is a signed 32-bit count.
    maxOutput = std::min<std::uint32_t>(maxOutput, 0x7FFFFFFFu);

    z_stream strm{};
    strm.next_in = const_cast<Bytef*>(in);
    // With no input the first inflate call makes no progress and the result is UNZIP_BUFFER_ERROR;
    // input that stops short of the stream's end finishes the same way.
    strm.avail_in = size > 0 ? static_cast<uInt>(size) : 0;
    int ret = inflateInit(&strm);
    if (ret != Z_OK)
    {
        return ret == Z_MEM_ERROR ? UNZIP_MEM_ERROR : UNZIP_BUFFER_ERROR;
    }

    std::unique_ptr<std::uint8_t, FreeDeleter> output;
    std::uint8_t* raw = nullptr;
    std::uint32_t outSize = 0;
    do
    {
        strm.next_out = buffer;
        strm.avail_out = UNZIP_CHUNK;
        ret = inflate(&strm, Z_NO_FLUSH);
        switch (ret)
        {
        case Z_NEED_DICT:
        case Z_DATA_ERROR:
            inflateEnd(&strm);
            std::free(raw);
            return UNZIP_DATA_ERROR;
        case Z_STREAM_ERROR:
        case Z_BUF_ERROR:
            inflateEnd(&strm);
            std::free(raw);
            return UNZIP_BUFFER_ERROR;
        case Z_MEM_ERROR:
            inflateEnd(&strm);
            std::free(raw);
            return UNZIP_MEM_ERROR;
        default:
            break;
        }
        std::uint32_t have = static_cast<std::uint32_t>(UNZIP_CHUNK - strm.avail_out);
        // outSize never exceeds maxOutput, so the subtraction cannot wrap. With a limit of 1000000
        // and 524288 bytes stored, 475712 are left, and another full chunk is refused before it is
        // copied.
        if (have > maxOutput - outSize)
        {
            QD_LOG_WARN("QDSDZip") << "Decompressed QDSD block exceeds " << maxOutput << " bytes; refused.";
            inflateEnd(&strm);
            std::free(raw);
            return UNZIP_MEM_ERROR;
        }
        if (!appendBytes(raw, outSize, buffer, have))
        {
            inflateEnd(&strm);
            std::free(raw);
            return UNZIP_MEM_ERROR;
        }
    } while (ret == Z_OK);
    inflateEnd(&strm);
    // From here the smart pointer frees the block on each return; raw stays usable for reading
    // until then.
    output.reset(raw);

    if (ret != Z_STREAM_END)
    {
        return UNZIP_DATA_ERROR;
    }

    const std::uint8_t* start = raw;
    std::uint32_t length = outSize;
    // The length has to be greater than the header's, so some data remains: 100 bytes with the
    // header leave 83 to parse.
    if (length > OLD_HEADER_SIZE && startsWithOldHeader(start, length))
    {
        start += OLD_HEADER_SIZE;
        length -= OLD_HEADER_SIZE;
    }

    QDMemoryStream istr(start, static_cast<int>(length));
    if (QDSDSerialize::fromBinary(data, istr, length, UNZIP_DEPTH_LIMIT) <= 0)
    {
        return UNZIP_PARSE_ERROR;
    }
    return UNZIP_OK;
}

QDUZipHelper::EUnzipResult QDUZipHelper::unzip_qdsd(QDSD& data, std::istream& is, std::int32_t size,
                                                    std::uint32_t maxOutput)
{
    std::vector<std::uint8_t> input;
    if (!readInput(is, size, input))
    {
        return UNZIP_MEM_ERROR;
    }
    return unzip_qdsd(data, input.data(), static_cast<std::int32_t>(input.size()), maxOutput);
}

const std::uint8_t* strip_deprecated_header(const std::uint8_t* in, std::uint32_t& size, std::uint32_t* headerSize)
{
    // Nothing is copied or freed: the returned pointer lies inside the caller's buffer, and size
    // shrinks to match. headerSize is written only when a header was found.
    if (size > OLD_HEADER_SIZE && startsWithOldHeader(in, size))
    {
        size -= OLD_HEADER_SIZE;
        if (headerSize)
        {
            *headerSize = OLD_HEADER_SIZE + 1;
        }
        return in + OLD_HEADER_SIZE;
    }
    return in;
}

std::uint8_t* strip_deprecated_header(std::uint8_t* in, std::uint32_t& size, std::uint32_t* headerSize)
{
    // The cast is allowed because the pointer leads into the caller's own writable buffer.
    return const_cast<std::uint8_t*>(
        strip_deprecated_header(static_cast<const std::uint8_t*>(in), size, headerSize));
}

// The caller owns the returned block and releases it with free. A stream that unpacks to nothing
// gives null with valid set to true, so a null pointer alone does not mean failure.
std::uint8_t* unzip_qdsdNavMesh(bool& valid, std::uint64_t& outSize, std::istream& is, std::int32_t size,
                                std::uint32_t maxOutput)
{
    if (size <= 0)
    {
        QD_LOG_WARN("QDSDZip") << "No data to unzip.";
        return nullptr;
    }

    std::vector<std::uint8_t> input;
    if (!readInput(is, size, input))
    {
        QD_LOG_WARN("QDSDZip") << "Memory allocation failure.";
        return nullptr;
    }

    z_stream strm{};
    strm.next_in = input.data();
    strm.avail_in = static_cast<uInt>(input.size());
    // 15 selects the largest window, and adding 32 lets zlib detect a zlib or gzip header by
    // itself.
    if (inflateInit2(&strm, 15 + 32) != Z_OK)
    {
        valid = false;
        return nullptr;
    }

    std::uint8_t chunk[NAVMESH_CHUNK];
    std::uint8_t* output = nullptr;
    std::uint32_t total = 0;
    int ret;
    do
    {
        strm.next_out = chunk;
        strm.avail_out = NAVMESH_CHUNK;
        ret = inflate(&strm, Z_NO_FLUSH);
        // Z_BUF_ERROR is not listed: it ends the loop, and the test for Z_STREAM_END below then
        // treats cut-off input as a failure.
        if (ret == Z_NEED_DICT || ret == Z_DATA_ERROR || ret == Z_MEM_ERROR || ret == Z_STREAM_ERROR)
        {
            inflateEnd(&strm);
            std::free(output);
            valid = false;
            return nullptr;
        }
        std::uint32_t have = static_cast<std::uint32_t>(NAVMESH_CHUNK - strm.avail_out);
        // Summed in 64 bits so that the comparison with the limit cannot wrap.
        std::uint64_t wanted = static_cast<std::uint64_t>(total) + have;
        if (wanted > maxOutput)
        {
            QD_LOG_WARN("QDSDZip") << "Failed to unzip QDSD NavMesh block: output exceeds " << maxOutput
                                   << " bytes; refused.";
            inflateEnd(&strm);
            std::free(output);
            valid = false;
            return nullptr;
        }
        if (!appendBytes(output, total, chunk, have))
        {
            QD_LOG_WARN("QDSDZip") << "Failed to unzip QDSD NavMesh block: can't reallocate memory, current size: "
                                   << total << " bytes; requested " << wanted << " bytes; total syze: ." << size
                                   << " bytes.";
            inflateEnd(&strm);
            std::free(output);
            valid = false;
            return nullptr;
        }
    } while (ret == Z_OK);
    inflateEnd(&strm);

    if (ret != Z_STREAM_END)
    {
        std::free(output);
        valid = false;
        return nullptr;
    }
    outSize = total;
    valid = true;
    return output;
}
