#ifndef QD_QDALIGNEDARRAY_H
#define QD_QDALIGNEDARRAY_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "qderror.h"

// Allocates n bytes on an alignment boundary. The address the allocator
// returned sits in the pointer-sized slot just before the block. Null when
// the allocation failed.
template <std::size_t Alignment> inline void* qd_aligned_malloc(std::size_t n)
{
    static_assert(Alignment >= sizeof(void*) && (Alignment & (Alignment - 1)) == 0);
    void* raw = std::malloc(n + Alignment + 7);
    if (!raw)
    {
        return nullptr;
    }
    std::uintptr_t addr = reinterpret_cast<std::uintptr_t>(raw) + sizeof(void*);
    addr = (addr + Alignment - 1) & ~static_cast<std::uintptr_t>(Alignment - 1);
    reinterpret_cast<void**>(addr)[-1] = raw;
    return reinterpret_cast<void*>(addr);
}

inline void qd_aligned_free(void* block)
{
    if (block)
    {
        std::free(static_cast<void**>(block)[-1]);
    }
}

// A growable array of plain elements in one aligned block. Elements are
// copied bytewise; constructors and destructors of the elements never run.
template <class T, std::size_t Alignment = 64> class QDAlignedArray
{
public:
    QDAlignedArray() = default;
    ~QDAlignedArray()
    {
        qd_aligned_free(mArray);
        mArray = nullptr;
        mCount = 0;
        mCapacity = 0;
    }
    QDAlignedArray(const QDAlignedArray&) = delete;
    QDAlignedArray& operator=(const QDAlignedArray&) = delete;

    // Safe for an element of this very array: the new element is copied
    // before the old block goes.
    void push_back(const T& elem)
    {
        T* old = nullptr;
        if (mCount >= mCapacity)
        {
            mCapacity = 2 * mCapacity + 2;
            T* block = allocate(mCapacity);
            if (block && mArray)
            {
                std::memcpy(static_cast<void*>(block), static_cast<const void*>(mArray), sizeof(T) * mCount);
            }
            old = mArray;
            mArray = block;
        }
        if (mArray)
        {
            std::memcpy(static_cast<void*>(mArray + mCount), static_cast<const void*>(&elem), sizeof(T));
        }
        qd_aligned_free(old);
        ++mCount;
    }

    // New elements are left uninitialised; shrinking keeps the block.
    void resize(std::uint32_t n)
    {
        if (mCapacity < n)
        {
            mCapacity = n + 2 * mCapacity;
            T* block = mCapacity ? allocate(mCapacity) : nullptr;
            if (block && mArray)
            {
                std::memcpy(static_cast<void*>(block), static_cast<const void*>(mArray), sizeof(T) * mCount);
            }
            qd_aligned_free(mArray);
            mArray = block;
        }
        mCount = n;
    }

    T& operator[](int idx)
    {
        checkIndex(idx);
        return mArray[idx];
    }
    const T& operator[](int idx) const
    {
        checkIndex(idx);
        return mArray[idx];
    }

    std::uint32_t size() const { return mCount; }
    std::uint32_t capacity() const { return mCapacity; }
    bool empty() const { return mCount == 0; }
    T* data() { return mArray; }
    const T* data() const { return mArray; }

private:
    static T* allocate(std::uint32_t n)
    {
        return static_cast<T*>(qd_aligned_malloc<Alignment>(sizeof(T) * n));
    }

    void checkIndex(int idx) const
    {
        if (idx < 0 || static_cast<std::uint32_t>(idx) >= mCount)
        {
            QD_LOG_ERROR() << "Out of bounds QDAlignedArray, requested: " << idx << " size: " << mCount;
        }
    }

    T* mArray = nullptr;
    std::uint32_t mCount = 0;
    std::uint32_t mCapacity = 0;
};

#endif
