#ifndef QD_QDPOINTER_H
#define QD_QDPOINTER_H

#include <cstddef>
#include <functional>
#include <utility>

namespace qdpointer_detail
{
// Logs that an object's destructor stored a new object into the pointer
// releasing it.
void warnReassignedByDestructor();
}

// Owning pointer to an intrusively counted object (QDRefCount or
// QDThreadSafeRefCount): the object lives as long as some pointer holds it.
template <class Type> class QDPointer
{
public:
    using element_type = Type;

    QDPointer() = default;
    QDPointer(std::nullptr_t) {}
    QDPointer(Type* ptr) : mPointer(ptr) { ref(); }
    QDPointer(const QDPointer& other) : mPointer(other.mPointer) { ref(); }
    QDPointer(QDPointer&& other) noexcept : mPointer(other.mPointer) { other.mPointer = nullptr; }
    template <class Subclass> QDPointer(const QDPointer<Subclass>& other) : mPointer(other.get()) { ref(); }
    ~QDPointer() { unref(); }

    QDPointer& operator=(Type* ptr)
    {
        // Hold the new object first: releasing the old one may release the
        // last other reference to the new one.
        QDPointer keep(ptr);
        if (mPointer != ptr)
        {
            unref();
            mPointer = ptr;
            ref();
        }
        return *this;
    }
    QDPointer& operator=(const QDPointer& other) { return *this = other.mPointer; }
    QDPointer& operator=(QDPointer&& other) noexcept
    {
        if (this != &other)
        {
            Type* taken = other.mPointer;
            other.mPointer = nullptr;
            QDPointer old(std::move(*this));
            mPointer = taken;
        }
        return *this;
    }
    template <class Subclass> QDPointer& operator=(const QDPointer<Subclass>& other) { return *this = other.get(); }
    QDPointer& operator=(std::nullptr_t)
    {
        unref();
        return *this;
    }

    Type* get() const { return mPointer; }
    bool isNull() const { return mPointer == nullptr; }
    bool notNull() const { return mPointer != nullptr; }
    explicit operator bool() const { return mPointer != nullptr; }
    Type* operator->() const { return mPointer; }
    Type& operator*() const { return *mPointer; }

    // Releases the held reference; when the object's destructor stored a new
    // object into this very pointer, that one is released as well.
    void unref()
    {
        while (mPointer)
        {
            Type* released = mPointer;
            mPointer = nullptr;
            released->unref();
            if (mPointer)
                qdpointer_detail::warnReassignedByDestructor();
        }
    }

    template <class Other> bool operator==(const QDPointer<Other>& other) const { return mPointer == other.get(); }
    bool operator==(const Type* ptr) const { return mPointer == ptr; }
    bool operator==(std::nullptr_t) const { return mPointer == nullptr; }
    template <class Other> bool operator<(const QDPointer<Other>& other) const { return mPointer < other.get(); }

private:
    void ref()
    {
        if (mPointer)
            mPointer->ref();
    }

    Type* mPointer = nullptr;
};

// The same over a const object.
template <class Type> using QDConstPointer = QDPointer<const Type>;

template <class Type> struct std::hash<QDPointer<Type>>
{
    std::size_t operator()(const QDPointer<Type>& ptr) const noexcept { return std::hash<const Type*>()(ptr.get()); }
};

#endif
