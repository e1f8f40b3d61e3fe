/*
 * Checks two kinds of handle: one that owns a counted reference and so keeps its object alive, and
 * one that only watches a provider and reads null once that provider is destroyed. Lifetimes are
 * made visible through a bool set by a destructor and through owners reset while handles to them
 * are still held. The tests share no state, so they can run in any order.
 */
#include "qdhandle.h"

#include "qdrefcount.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace qdhandle_test
{

class Counted : public QDRefCount
{
public:
    Counted() = default;
    // The bool belongs to the caller and must outlive the object, because the destructor writes
    // through this pointer; a default-built object has none and skips the write.
    explicit Counted(bool* deleted) : mDeleted(deleted) {}
    ~Counted() override
    {
        if (mDeleted)
        {
            *mDeleted = true;
        }
    }

    int mValue = 0;

private:
    bool* mDeleted = nullptr;
};

TEST(QDSafeHandle, EmptyHandlesShareOneNullObject)
{
    QDSafeHandle<Counted> a;
    QDSafeHandle<Counted> b;
    EXPECT_TRUE(a.isNull());
    EXPECT_EQ(a->mValue, 0);
    // Dereferencing an empty handle reaches a shared placeholder object, so only isNull() or get()
    // can tell empty from held.
    EXPECT_EQ(&*a, &*b);
    EXPECT_EQ(a.get(), nullptr);
}

TEST(QDSafeHandle, HoldsAReference)
{
    bool deleted = false;
    {
        QDSafeHandle<Counted> a(new Counted(&deleted));
        a->mValue = 3;
        QDSafeHandle<Counted> b = a;
        EXPECT_EQ(a->getNumRefs(), 2);
        // Assigning the object that b already holds must leave the count at 2, one for a and one
        // for b.
        b = a.get();
        EXPECT_EQ(a->getNumRefs(), 2);
        b.unref();
        EXPECT_TRUE(b.isNull());
        EXPECT_EQ(a->getNumRefs(), 1);
        // Assigning the only held object to its own handle keeps it.
        a = a.get();
        EXPECT_FALSE(deleted);
        EXPECT_EQ(a->mValue, 3);
    }
    EXPECT_TRUE(deleted);
}

class Provider : public QDHandleProvider<Provider>
{
public:
    virtual ~Provider() = default;
    int mValue = 1;
};

class DerivedProvider : public Provider
{
public:
    int mMore = 2;
};

TEST(QDHandle, ReadsNullOnceTheProviderIsGone)
{
    QDHandle<Provider> empty;
    EXPECT_EQ(empty.get(), nullptr);
    EXPECT_TRUE(empty.isDead());

    auto provider = std::make_unique<Provider>();
    QDHandle<Provider> handle = provider->getHandle();
    QDHandle<Provider> again = provider->getHandle();
    EXPECT_EQ(handle.get(), provider.get());
    EXPECT_EQ(handle->mValue, 1);

    std::set<QDHandle<Provider>> keys{handle, again};
    EXPECT_EQ(keys.size(), 1u) << "handles of one provider are one key";

    provider.reset();
    EXPECT_EQ(handle.get(), nullptr);
    EXPECT_EQ(again.get(), nullptr);
    // The set still holds the dead handle; the two empty ones compare equal and add a single key,
    // which makes 2.
    keys.insert(empty);
    keys.insert(QDHandle<Provider>());
    EXPECT_EQ(keys.size(), 2u) << "a dead handle stays distinct from empty ones";
}

TEST(QDHandle, DerivedHandleSharesTheTombStone)
{
    auto provider = std::make_unique<DerivedProvider>();
    QDHandle<DerivedProvider> derived = provider->getDerivedHandle<DerivedProvider>();
    QDHandle<Provider> base = provider->getHandle();
    EXPECT_EQ(derived->mMore, 2);
    EXPECT_EQ(base.get(), provider.get());
    provider.reset();
    EXPECT_EQ(derived.get(), nullptr);
    EXPECT_EQ(base.get(), nullptr);
}

TEST(QDHandle, CopiedProviderKeepsTheOriginalsHandlesAlive)
{
    Provider original;
    QDHandle<Provider> toOriginal = original.getHandle();
    {
        // The copy needs an identity of its own: if it took over the original's, its destruction
        // at the end of this block would also blank toOriginal.
        Provider copy(original);
        QDHandle<Provider> toCopy = copy.getHandle();
        EXPECT_EQ(toCopy.get(), &copy);
        EXPECT_EQ(toOriginal.get(), &original);
        EXPECT_NE(toCopy, toOriginal);
    }
    EXPECT_EQ(toOriginal.get(), &original);

    Provider assigned;
    QDHandle<Provider> toAssigned = assigned.getHandle();
    // Assignment must likewise leave each side's handles pointing at their own object.
    assigned = original;
    EXPECT_EQ(toAssigned.get(), &assigned);
    EXPECT_EQ(toOriginal.get(), &original);
}

} // namespace qdhandle_test
