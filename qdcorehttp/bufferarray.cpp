#include "bufferarray.h"

#include "qderror.h"
#include "qderrorcontrol.h"
#include "qdmemory.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

namespace QDCore
{

namespace
{

const std::size_t BLOCK_LIST_GROWTH = 5;

// Blocks kept for reuse, at most this many (4 MiB). A reply's body block is
// made where the transfer runs and freed on the thread that took the reply;
// going through the allocator each time grows and trims the heap, so that
// every reply faults fresh pages in. The replies of one pass arrive together
// and are freed together: the pool covers 64 of them, the most connections a
// class is usually given.
const std::size_t SPARE_BLOCK_LIMIT = 64;

} // namespace

struct BufferArray::Block
{
    std::size_t mUsed;
    std::size_t mAlloced;
    char mData[BLOCK_ALLOC_SIZE];

    // Copies len bytes (at most a block) to the start. Nothing reads past
    // mUsed, so the rest stays as it is: most bodies are small, and writing
    // the whole block would make every reply touch all of its pages.
    static Block* alloc(const char* src, std::size_t len)
    {
        Block* block = takeSpare();
        if (!block)
        {
            block = new Block;
        }
        block->mUsed = len;
        block->mAlloced = BLOCK_ALLOC_SIZE;
        std::memcpy(block->mData, src, len);
        return block;
    }

    static void release(Block* block)
    {
        Spares& spares = sparesOf();
        {
            std::lock_guard<std::mutex> lock(spares.mMutex);
            if (spares.mBlocks.size() < SPARE_BLOCK_LIMIT)
            {
                spares.mBlocks.push_back(block);
                return;
            }
        }
        delete block;
    }

private:
    struct Spares
    {
        Spares() { mBlocks.reserve(SPARE_BLOCK_LIMIT); }

        std::mutex mMutex;
        std::vector<Block*> mBlocks;
    };

    // Never destroyed: buffers may still be released while the program
    // exits.
    static Spares& sparesOf()
    {
        static Spares* spares = new Spares;
        return *spares;
    }

    static Block* takeSpare()
    {
        Spares& spares = sparesOf();
        std::lock_guard<std::mutex> lock(spares.mMutex);
        if (spares.mBlocks.empty())
        {
            return nullptr;
        }
        Block* block = spares.mBlocks.back();
        spares.mBlocks.pop_back();
        return block;
    }
};

BufferArray::BufferArray() : mLen(0)
{
}

BufferArray::~BufferArray()
{
    for (Block* block : mBlocks)
    {
        Block::release(block);
    }
}

std::size_t BufferArray::append(const void* src, std::size_t len)
{
    if (len == 0)
    {
        return 0;
    }
    const char* from = static_cast<const char*>(src);
    std::size_t remaining = len;

    if (!mBlocks.empty())
    {
        Block& last = *mBlocks.back();
        const std::size_t count = std::min(last.mAlloced - last.mUsed, remaining);
        if (count)
        {
            std::memcpy(last.mData + last.mUsed, from, count);
            last.mUsed += count;
            mLen += count;
            from += count;
            remaining -= count;
        }
    }

    try
    {
        while (remaining)
        {
            if (mBlocks.size() == mBlocks.capacity())
            {
                mBlocks.reserve(mBlocks.size() + BLOCK_LIST_GROWTH);
            }
            const std::size_t count = std::min(remaining, BLOCK_ALLOC_SIZE);
            Block* block = Block::alloc(from, count);
            mBlocks.push_back(block);
            mLen += count;
            from += count;
            remaining -= count;
        }
    }
    catch (const std::bad_alloc&)
    {
        QDMemory::logMemoryInfo(true);
        QDError::QDCallStacks::print();
        QD_LOG_WARN("CoreHttp") << "Bad memory allocation in thrown by Block::alloc in read!";
    }
    return len - remaining;
}

std::size_t BufferArray::read(std::size_t pos, void* dst, std::size_t len) const
{
    if (pos >= mLen)
    {
        return 0;
    }
    const std::size_t count = std::min(len, mLen - pos);
    if (count == 0)
    {
        return 0;
    }
    std::size_t offset = 0;
    const int first = findBlock(pos, &offset);
    char* to = static_cast<char*>(dst);
    std::size_t copied = 0;
    for (std::size_t i = static_cast<std::size_t>(first); i < mBlocks.size() && copied < count; ++i)
    {
        const Block& block = *mBlocks[i];
        const std::size_t chunk = std::min(block.mUsed - offset, count - copied);
        std::memcpy(to + copied, block.mData + offset, chunk);
        copied += chunk;
        offset = 0;
    }
    return copied;
}

std::size_t BufferArray::write(std::size_t pos, const void* src, std::size_t len)
{
    if (len == 0 || pos > mLen)
    {
        return 0;
    }
    const char* from = static_cast<const char*>(src);
    std::size_t written = 0;

    if (pos < mLen)
    {
        std::size_t offset = 0;
        const int first = findBlock(pos, &offset);
        for (std::size_t i = static_cast<std::size_t>(first); i < mBlocks.size() && written < len; ++i)
        {
            Block& block = *mBlocks[i];
            const std::size_t chunk = std::min(block.mUsed - offset, len - written);
            std::memcpy(block.mData + offset, from + written, chunk);
            written += chunk;
            offset = 0;
        }
    }

    if (written < len && !mBlocks.empty())
    {
        Block& last = *mBlocks.back();
        const std::size_t chunk = std::min(last.mAlloced - last.mUsed, len - written);
        if (chunk)
        {
            std::memcpy(last.mData + last.mUsed, from + written, chunk);
            last.mUsed += chunk;
            mLen += chunk;
            written += chunk;
        }
    }

    if (written < len)
    {
        written += append(from + written, len - written);
    }
    return written;
}

int BufferArray::findBlock(std::size_t pos, std::size_t* blockOffset) const
{
    *blockOffset = 0;
    if (pos >= mLen)
    {
        return -1;
    }
    for (std::size_t i = 0; i < mBlocks.size(); ++i)
    {
        if (pos < mBlocks[i]->mUsed)
        {
            *blockOffset = pos;
            return static_cast<int>(i);
        }
        pos -= mBlocks[i]->mUsed;
    }
    return -1;
}

bool BufferArray::getBlockStartEnd(int block, const char** start, const char** end) const
{
    if (block < 0 || static_cast<std::size_t>(block) >= mBlocks.size())
    {
        return false;
    }
    const Block& found = *mBlocks[static_cast<std::size_t>(block)];
    *start = found.mData;
    *end = found.mData + found.mUsed;
    return true;
}

} // namespace QDCore
