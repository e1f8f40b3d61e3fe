/*
 * Checks two kinds of reference-counted base class, a plain one through Counted and a thread-safe
 * one through Shared. Objects start with no references, and the unref that brings the count to
 * zero deletes the object. The test classes make that deletion visible from outside, Counted by
 * setting a caller's flag and Shared by raising a global counter. Deleting an object directly is
 * quiet at count zero and fatal while references remain.
 */
#include "qderrorcontrol.h"
#include "qdlogcapture.h"
#include "qdmutex.h"
#include "qdrefcount.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
class Counted : public QDRefCount
{
public:
    explicit Counted(bool* deleted = nullptr) : mDeleted(deleted) {}
    ~Counted() override
    {
        // A null pointer means that no caller is watching for the deletion.
        if (mDeleted)
            *mDeleted = true;
    }

private:
    bool* mDeleted;
};

std::atomic<int> gSharedDeletions{0};

class Shared : public QDThreadSafeRefCount
{
public:
    ~Shared() override { ++gSharedDeletions; }
};
} // namespace

TEST(QDRefCount, CopiesStartUnreferencedAndAssignmentKeepsCounts)
{
    bool deleted = false;
    Counted* original = new Counted(&deleted);
    for (int i = 0; i < 5; ++i)
        original->ref();
    // The copy lives on the stack, so it must keep a count of zero: an unref to zero would delete
    // it, and a copied count of 5 would make its destructor fatal.
    Counted copy(*original);
    EXPECT_EQ(copy.getNumRefs(), 0);
    Counted* other = new Counted;
    other->ref();
    *other = *original;
    EXPECT_EQ(other->getNumRefs(), 1);
    EXPECT_EQ(original->getNumRefs(), 5);
    for (int i = 0; i < 5; ++i)
        original->unref();
    EXPECT_TRUE(deleted);
    other->unref();
}

TEST(QDRefCount, LastUnrefDeletes)
{
    bool deleted = false;
    Counted* object = new Counted(&deleted);
    object->ref();
    object->ref();
    EXPECT_EQ(object->unref(), 1);
    EXPECT_FALSE(deleted);
    EXPECT_EQ(object->unref(), 0);
    EXPECT_TRUE(deleted);
}

TEST(QDRefCount, DeletingUnreferencedObjectLogsNothing)
{
    qdtest::LogCapture capture;
    delete new Counted;
    EXPECT_EQ(capture.size(), 0u);
}

TEST(QDThreadSafeRefCount, LastOfManyThreadsDeletesOnce)
{
    gSharedDeletions = 0;
    Shared* object = new Shared;
    // This reference is held until the workers are joined, so their unref calls can't take the
    // count below 1 and none of them deletes the object.
    object->ref();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back([object] {
            for (int i = 0; i < 1000; ++i)
            {
                object->ref();
                object->unref();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(object->getNumRefs(), 1);
    EXPECT_EQ(gSharedDeletions, 0);
    object->unref();
    EXPECT_EQ(gSharedDeletions, 1);
}

TEST(QDThreadSafeRefCount, ClassMutexLivesBetweenInitAndCleanup)
{
    QDThreadSafeRefCount::initThreadSafeRefCount();
    QDMutex* mutex = QDThreadSafeRefCount::getMutex();
    ASSERT_NE(mutex, nullptr);
    QDThreadSafeRefCount::initThreadSafeRefCount();
    EXPECT_EQ(QDThreadSafeRefCount::getMutex(), mutex);
    QDThreadSafeRefCount::cleanupThreadSafeRefCount();
    EXPECT_EQ(QDThreadSafeRefCount::getMutex(), nullptr);
}

TEST(QDRefCountDeathTest, DeletingReferencedObjectIsFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // EXPECT_DEATH matches its pattern against the child's stderr, so the report has to print
    // there.
    auto report = [](const std::string& message) { std::fprintf(stderr, "fatal: %s\n", message.c_str()); };
    EXPECT_DEATH(
        {
            QDError::setFatalFunction(report);
            Counted* object = new Counted;
            object->ref();
            delete object;
        },
        "fatal: deleting non-zero reference");
    EXPECT_DEATH(
        {
            QDError::setFatalFunction(report);
            Shared* object = new Shared;
            object->ref();
            object->ref();
            delete object;
        },
        "fatal: deleting referenced object mRef = 2");
}
