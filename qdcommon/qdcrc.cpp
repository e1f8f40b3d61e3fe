/*
 * Computes a running CRC-32 with a lookup table built at compile time. The buffer overload
 * advances the register byte by byte; the file overload reads chunks and passes them to it, so
 * successive calls on one object checksum their inputs as if joined together.
 */
#include "qdcrc.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include <sys/types.h>

#include "qderror.h"
#include "qdfile.h"

namespace
{
struct CRCTable
{
    uint32_t mEntries[256];

    constexpr CRCTable() : mEntries()
    {
        for (uint32_t i = 0; i < 256; ++i)
        {
            uint32_t value = i;
            for (int bit = 0; bit < 8; ++bit)
            {
                // One step per bit, lowest first: entry 128 shifts down to 1 in seven steps, and
                // the eighth leaves 0xEDB88320.
                value = (value & 1) ? (value >> 1) ^ 0xEDB88320U : value >> 1;
            }
            mEntries[i] = value;
        }
    }
};
constexpr CRCTable kCRCTable;

// Files are read in chunks so that a large file needs no buffer of its size.
constexpr size_t kReadChunk = 64 * 1024;
} // namespace

void QDCRC::update(unsigned char const* data, unsigned long length)
{
    uint32_t value = mCurrent;
    for (unsigned long i = 0; i < length; ++i)
    {
        value = kCRCTable.mEntries[(value ^ data[i]) & 0xFF] ^ (value >> 8);
    }
    mCurrent = value;
}

void QDCRC::update(const std::string& filename)
{
    if (filename.empty())
    {
        QD_LOG_ERROR() << "No filename specified";
        return;
    }
    FILE* file = QDFile::fopen(filename, "rb");
    if (!file)
    {
        return;
    }
    if (fseeko(file, 0, SEEK_END) != 0)
    {
        QDFile::close(file);
        return;
    }
    const off_t size = ftello(file);
    // Below 1 covers both an empty file and the -1 of a failed ftello, so the buffer gets at least
    // one byte.
    if (size < 1 || fseeko(file, 0, SEEK_SET) != 0)
    {
        QDFile::close(file);
        return;
    }

    std::vector<unsigned char> buffer(std::min<size_t>(kReadChunk, static_cast<size_t>(size)));
    uint64_t total = 0;
    while (total < static_cast<uint64_t>(size))
    {
        const size_t wanted = std::min<uint64_t>(buffer.size(), static_cast<uint64_t>(size) - total);
        const size_t got = fread(buffer.data(), 1, wanted, file);
        update(buffer.data(), got);
        total += got;
        if (got < wanted)
        {
            // Without this a read that yields nothing would loop forever; bytes already read stay
            // in the checksum.
            break;
        }
    }
    QDFile::close(file);
    if (total < static_cast<uint64_t>(size))
    {
        QD_LOG_WARN() << "Short read on " << filename;
    }
}
