/*
 * Deletes an object when its last reference is released and logs one destroyed while still
 * referenced.
 */
#include "qdrefcount.h"

#include "qderror.h"
#include "qdmutex.h"

QDMutex* QDThreadSafeRefCount::sMutex = nullptr;

std::int32_t QDRefCount::unref() const
{
    if (--mRef == 0)
    {
        // Marks the deletion as expected for the destructor's check.
        mRef = DELETING;
        delete this;
        return 0;
    }
    return mRef;
}

QDRefCount::~QDRefCount()
{
    if (mRef != 0 && mRef != DELETING)
    {
        QD_LOG_ERROR() << "deleting non-zero reference";
    }
}

void QDThreadSafeRefCount::initThreadSafeRefCount()
{
    if (!sMutex)
        sMutex = new QDMutex;
}

void QDThreadSafeRefCount::cleanupThreadSafeRefCount()
{
    delete sMutex;
    sMutex = nullptr;
}

std::int32_t QDThreadSafeRefCount::unref() const
{
    // fetch_sub returns the old count, so 1 gives 0 left. The acquire-release order makes other
    // threads' earlier writes visible before the deletion.
    std::int32_t left = mRef.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return left;
}

QDThreadSafeRefCount::~QDThreadSafeRefCount()
{
    std::int32_t count = mRef.load(std::memory_order_relaxed);
    if (count != 0)
    {
        QD_LOG_ERROR() << "deleting referenced object mRef = " << count;
    }
}

QDResponder::~QDResponder() = default;
