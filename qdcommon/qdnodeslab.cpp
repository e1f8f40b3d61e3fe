#include "qdnodeslab.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define QD_NO_NODE_SLABS
#endif

namespace
{
constexpr std::size_t ALIGNMENT = 16;

// At the start of every slab. The count starts high and falls by one for
// each block given back; when the owner moves on to a new slab it takes off
// the surplus over the blocks it handed out, so the count reaches zero
// exactly when the last block comes back and the slab is no longer carved.
struct alignas(64) SlabHeader
{
    std::atomic<std::int64_t> mLive;
};

constexpr std::int64_t UNRETIRED = std::int64_t(1) << 48;
constexpr std::size_t FIRST_BLOCK = sizeof(SlabHeader);

std::atomic<std::size_t> gLiveSlabs{0};

#ifndef QD_NO_NODE_SLABS
void releaseSlab(SlabHeader* slab)
{
    slab->~SlabHeader();
    std::free(slab);
    gLiveSlabs.fetch_sub(1, std::memory_order_relaxed);
}

void dropLive(SlabHeader* slab, std::int64_t count)
{
    if (slab->mLive.fetch_sub(count, std::memory_order_acq_rel) == count)
    {
        releaseSlab(slab);
    }
}

// Plain data, so that it stays usable while the thread's other objects are
// destroyed.
struct Current
{
    SlabHeader* mSlab;
    char* mNext;
    char* mEnd;
    std::int64_t mHandedOut;
    bool mEnded;
};

thread_local Current tCurrent = {};

void retire(Current& current)
{
    if (current.mSlab != nullptr)
    {
        dropLive(current.mSlab, UNRETIRED - current.mHandedOut);
        current.mSlab = nullptr;
        current.mNext = current.mEnd = nullptr;
        current.mHandedOut = 0;
    }
}

// Retires the thread's slab when the thread ends; blocks taken after that
// each get a slab that is retired at once.
struct Ender
{
    void arm() {}
    ~Ender()
    {
        retire(tCurrent);
        tCurrent.mEnded = true;
    }
};

thread_local Ender tEnder;

void startSlab(Current& current)
{
    retire(current);
    void* memory = std::aligned_alloc(QDNodeSlab::SLAB_BYTES, QDNodeSlab::SLAB_BYTES);
    if (memory == nullptr)
    {
        throw std::bad_alloc();
    }
    gLiveSlabs.fetch_add(1, std::memory_order_relaxed);
    current.mSlab = new (memory) SlabHeader{UNRETIRED};
    current.mNext = static_cast<char*>(memory) + FIRST_BLOCK;
    current.mEnd = static_cast<char*>(memory) + QDNodeSlab::SLAB_BYTES;
    current.mHandedOut = 0;
    if (!current.mEnded)
    {
        tEnder.arm();
    }
}
#endif
} // namespace

void* QDNodeSlab::take(std::size_t size)
{
#ifndef QD_NO_NODE_SLABS
    if (size <= LARGEST)
    {
        const std::size_t rounded = size == 0 ? ALIGNMENT : (size + ALIGNMENT - 1) & ~(ALIGNMENT - 1);
        Current& current = tCurrent;
        if (current.mSlab == nullptr || std::size_t(current.mEnd - current.mNext) < rounded)
        {
            startSlab(current);
        }
        void* block = current.mNext;
        current.mNext += rounded;
        ++current.mHandedOut;
        if (current.mEnded)
        {
            retire(current);
        }
        return block;
    }
#endif
    return ::operator new(size);
}

void QDNodeSlab::give(void* memory, std::size_t size) noexcept
{
    if (memory == nullptr)
    {
        return;
    }
#ifndef QD_NO_NODE_SLABS
    if (size <= LARGEST)
    {
        auto* slab = reinterpret_cast<SlabHeader*>(reinterpret_cast<std::uintptr_t>(memory) &
                                                   ~std::uintptr_t(SLAB_BYTES - 1));
        dropLive(slab, 1);
        return;
    }
#else
    (void)size;
#endif
    ::operator delete(memory);
}

std::size_t QDNodeSlab::liveSlabs()
{
    return gLiveSlabs.load(std::memory_order_relaxed);
}
