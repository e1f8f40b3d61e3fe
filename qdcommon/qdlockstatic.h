#ifndef QD_QDLOCKSTATIC_H
#define QD_QDLOCKSTATIC_H

#include <mutex>

namespace qdthread
{

// Scoped access to a per-type static: a function-local instance of Static,
// constructed thread-safely on first use and destroyed at process exit, whose
// member mMutex is held for the lifetime of the accessor.
template <typename Static> class LockStatic
{
    using mutex_t = decltype(Static::mMutex);

public:
    LockStatic() : mData(getStatic()), mLock(mData.mMutex) {}

    LockStatic(const LockStatic&) = delete;
    LockStatic& operator=(const LockStatic&) = delete;

    Static* get() const { return &mData; }
    Static* operator->() const { return &mData; }
    Static& operator*() const { return mData; }

    void lock() { mLock.lock(); }
    void unlock() { mLock.unlock(); }
    bool owns_lock() const { return mLock.owns_lock(); }

    static Static& getStatic()
    {
        static Static sData;
        return sData;
    }

private:
    Static& mData;
    std::unique_lock<mutex_t> mLock;
};

} // namespace qdthread

#endif
