#ifndef QD_QDSTRIDER_H
#define QD_QDSTRIDER_H

#include <cstddef>
#include <cstdint>

// Strided access to elements of one type inside a larger buffer: element i
// lies at the first element's address plus i times the stride in bytes.
template <class Object> class QDStrider
{
public:
    QDStrider() = default;
    QDStrider(Object* first, std::size_t stride = sizeof(Object)) : mBytes(reinterpret_cast<std::uint8_t*>(first)), mStride(stride) {}

    void setStride(std::size_t stride) { mStride = stride ? stride : sizeof(Object); }
    std::size_t getStride() const { return mStride; }
    Object* get() const { return reinterpret_cast<Object*>(mBytes); }
    bool isNull() const { return mBytes == nullptr; }

    Object& operator[](std::size_t index) const { return *reinterpret_cast<Object*>(mBytes + index * mStride); }
    Object* operator->() const { return get(); }
    Object& operator*() const { return *get(); }
    QDStrider& operator++()
    {
        mBytes += mStride;
        return *this;
    }
    QDStrider operator++(int)
    {
        QDStrider old = *this;
        mBytes += mStride;
        return old;
    }
    QDStrider& operator+=(std::size_t count)
    {
        mBytes += count * mStride;
        return *this;
    }

private:
    std::uint8_t* mBytes = nullptr;
    std::size_t mStride = sizeof(Object);
};

#endif
