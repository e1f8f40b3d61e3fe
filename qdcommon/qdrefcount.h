#ifndef QD_QDREFCOUNT_H
#define QD_QDREFCOUNT_H

#include <atomic>
#include <cstdint>

class QDMutex;

// Base of intrusively counted objects used by one thread at a time.
class QDRefCount
{
public:
    QDRefCount() = default;
    // A copy is a new object with no references of its own.
    QDRefCount(const QDRefCount&) : mRef(0) {}
    QDRefCount& operator=(const QDRefCount&) { return *this; }

    void ref() const { ++mRef; }
    // Deletes the object when the last reference goes.
    std::int32_t unref() const;
    std::int32_t getNumRefs() const { return mRef; }

protected:
    virtual ~QDRefCount();

private:
    // Marks an object that its last unref() is deleting.
    static constexpr std::int32_t DELETING = 1234567890;

    mutable std::int32_t mRef = 0;
};

// Base of intrusively counted objects shared between threads.
class QDThreadSafeRefCount
{
public:
    static void initThreadSafeRefCount();
    static void cleanupThreadSafeRefCount();
    static QDMutex* getMutex() { return sMutex; }

    QDThreadSafeRefCount() = default;
    QDThreadSafeRefCount(const QDThreadSafeRefCount&) : mRef(0) {}
    QDThreadSafeRefCount& operator=(const QDThreadSafeRefCount&) { return *this; }

    void ref() const { mRef.fetch_add(1, std::memory_order_relaxed); }
    std::int32_t unref() const;
    std::int32_t getNumRefs() const { return mRef.load(std::memory_order_relaxed); }

protected:
    virtual ~QDThreadSafeRefCount();

private:
    static QDMutex* sMutex;

    mutable std::atomic<std::int32_t> mRef{0};
};

// An empty thread-safe counted base for responder objects.
class QDResponder : public QDThreadSafeRefCount
{
protected:
    ~QDResponder() override;
};

#endif
