/*
 * Counts references atomically, starting with the one the creator holds; the release that brings
 * the count to zero deletes the object.
 */
#include "_refcounted.h"

#include "qderror.h"

namespace QDCoreInt
{

RefCounted::RefCounted() : mRefCount(1)
{
}

RefCounted::~RefCounted() = default;

void RefCounted::addRef() const
{
    const int count = ++mRefCount;
    if (count < 0)
    {
        QD_LOG_ERROR("CoreHttp") << "ASSERT (count >= 0)";
    }
}

void RefCounted::release() const
{
    const int count = mRefCount.load();
    if (count == NOT_REF_COUNTED)
    {
        QD_LOG_ERROR("CoreHttp") << "ASSERT (count != NOT_REF_COUNTED)";
    }
    if (count <= 0)
    {
        QD_LOG_ERROR("CoreHttp") << "ASSERT (count > 0)";
    }
    // Decrement and test are one atomic step, so of several threads releasing at once just one
    // sees zero and deletes.
    if (--mRefCount == 0)
    {
        const_cast<RefCounted*>(this)->deleteSelf();
    }
}

void RefCounted::deleteSelf()
{
    delete this;
}

} // namespace QDCoreInt
