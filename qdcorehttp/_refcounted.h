#ifndef QDCOREINT_REFCOUNTED_H
#define QDCOREINT_REFCOUNTED_H

#include <boost/smart_ptr/intrusive_ptr.hpp>

#include <atomic>

namespace QDCoreInt
{

// Atomic intrusive reference count. A new object carries one reference,
// owned by its creator; the last release deletes it.
class RefCounted
{
public:
    static constexpr int NOT_REF_COUNTED = -1;

    RefCounted();
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;

    void addRef() const;
    // The object must not be touched after a release that may have been the last.
    void release() const;

    int getRefCount() const { return mRefCount.load(); }

protected:
    virtual ~RefCounted();
    virtual void deleteSelf();

private:
    mutable std::atomic<int> mRefCount;
};

inline void intrusive_ptr_add_ref(const RefCounted* p)
{
    p->addRef();
}

inline void intrusive_ptr_release(const RefCounted* p)
{
    p->release();
}

// Owning pointer holding one reference. Adopting the creator's reference of a
// new object takes IntrusivePtr<T>(p, false).
template <typename T> using IntrusivePtr = boost::intrusive_ptr<T>;

} // namespace QDCoreInt

#endif
