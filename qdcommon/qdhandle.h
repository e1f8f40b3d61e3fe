#ifndef QD_QDHANDLE_H
#define QD_QDHANDLE_H

#include "qderror.h"
#include "qdpointer.h"
#include "qdrefcount.h"
#include "qdsingleton.h"

#include <utility>

// A counted pointer that never dereferences to null: an empty one reaches a
// shared, default-constructed object of T.
template <typename T> class QDSafeHandle
{
public:
    QDSafeHandle() = default;
    QDSafeHandle(T* ptr) : mPointer(ptr) { ref(); }
    QDSafeHandle(const QDSafeHandle& other) : mPointer(other.mPointer) { ref(); }
    QDSafeHandle(QDSafeHandle&& other) noexcept : mPointer(std::exchange(other.mPointer, nullptr)) {}

    ~QDSafeHandle() { unref(); }

    QDSafeHandle& operator=(T* ptr)
    {
        // The temporary holds a reference so that assigning the held object,
        // even when it holds the only one, does not delete it.
        QDSafeHandle keep(ptr);
        if (mPointer != ptr)
        {
            unref();
            mPointer = ptr;
            ref();
        }
        return *this;
    }

    QDSafeHandle& operator=(const QDSafeHandle& other) { return *this = other.mPointer; }

    QDSafeHandle& operator=(QDSafeHandle&& other) noexcept
    {
        if (this != &other)
        {
            unref();
            mPointer = std::exchange(other.mPointer, nullptr);
        }
        return *this;
    }

    // The held object, null when empty.
    T* get() const { return mPointer; }
    bool isNull() const { return mPointer == nullptr; }
    bool notNull() const { return mPointer != nullptr; }

    T* operator->() const { return nonNull(); }
    T& operator*() const { return *nonNull(); }

    bool operator==(const QDSafeHandle& other) const { return mPointer == other.mPointer; }
    bool operator<(const QDSafeHandle& other) const { return mPointer < other.mPointer; }

    void unref()
    {
        while (mPointer)
        {
            T* temp = mPointer;
            mPointer = nullptr;
            temp->unref();
            if (mPointer)
            {
                QD_LOG_WARN() << "Unreference did assignment to non-NULL because of destructor";
            }
        }
    }

    class NullInstanceHolder : public QDSingleton<NullInstanceHolder>
    {
        QDSINGLETON_EMPTY_CTOR(NullInstanceHolder);

    public:
        T mNullInstance;
    };

private:
    void ref()
    {
        if (mPointer)
        {
            mPointer->ref();
        }
    }

    T* nonNull() const
    {
        if (mPointer)
        {
            return mPointer;
        }
        return &QDSingleton<NullInstanceHolder>::getInstance()->mNullInstance;
    }

    T* mPointer = nullptr;
};

// The shared record of one handle provider: its address while it lives, null
// afterwards. Handles keep it alive.
class QDTombStone : public QDRefCount
{
public:
    explicit QDTombStone(void* target = nullptr) : mTarget(target) {}

    void* getTarget() const { return mTarget; }
    void setTarget(void* target) { mTarget = target; }

private:
    void* mTarget;
};

template <typename T> class QDHandleProvider;

// A weak reference to an object that derives from QDHandleProvider: reads as
// null once that object is gone. Handles are ordered by their tombstone, so a
// handle whose object died stays a distinct key.
template <typename T> class QDHandle
{
public:
    QDHandle() : mTombStone(getDefaultTombStone()) {}

    T* get() const { return static_cast<T*>(mTombStone->getTarget()); }
    T* operator->() const { return get(); }
    bool isDead() const { return get() == nullptr; }
    bool notNull() const { return get() != nullptr; }
    explicit operator bool() const { return notNull(); }

    // Lets go of the object; the handle becomes empty.
    void markDead() { mTombStone = getDefaultTombStone(); }

    bool operator<(const QDHandle& other) const { return mTombStone.get() < other.mTombStone.get(); }
    bool operator==(const QDHandle& other) const { return mTombStone.get() == other.mTombStone.get(); }
    bool operator!=(const QDHandle& other) const { return !(*this == other); }

    static const QDPointer<QDTombStone>& getDefaultTombStone()
    {
        static const QDPointer<QDTombStone> sDefaultTombStone(new QDTombStone());
        return sDefaultTombStone;
    }

private:
    template <typename U> friend class QDHandleProvider;

    QDPointer<QDTombStone> mTombStone;
};

// Base of an object that hands out weak handles to itself. T is the providing
// class (the class deriving from this base).
template <typename T> class QDHandleProvider
{
public:
    QDHandle<T> getHandle() const
    {
        QDHandle<T> handle;
        handle.mTombStone = bind();
        return handle;
    }

    template <typename U> QDHandle<U> getDerivedHandle() const
    {
        QDHandle<U> handle;
        handle.mTombStone = bind();
        return handle;
    }

protected:
    QDHandleProvider() : mTombStone(QDHandle<T>::getDefaultTombStone()) {}

    // A copy is a different object: it starts without a tombstone of its own
    // and never shares (and so never empties) the original's.
    QDHandleProvider(const QDHandleProvider&) : mTombStone(QDHandle<T>::getDefaultTombStone()) {}
    QDHandleProvider& operator=(const QDHandleProvider&) { return *this; }

    // The tombstone is this object's own (or the shared default, whose target
    // is null anyway).
    ~QDHandleProvider() { mTombStone->setTarget(nullptr); }

private:
    void* self() const { return const_cast<T*>(static_cast<const T*>(this)); }

    const QDPointer<QDTombStone>& bind() const
    {
        if (mTombStone->getTarget() != self())
        {
            mTombStone = new QDTombStone(self());
        }
        return mTombStone;
    }

    mutable QDPointer<QDTombStone> mTombStone;
};

#endif
