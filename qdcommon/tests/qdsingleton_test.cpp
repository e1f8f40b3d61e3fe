/*
 * Exercises the life of singletons: creation on first use, recorded dependencies, circular use,
 * failed construction, deletion order, creation requested from a worker thread, and the
 * QDSimpleton that its owner creates and deletes. A dependency arises when the constructor or
 * initSingleton() of one class calls getInstance() of another, and dep_sort() and deleteAll() then
 * put the dependant first. Each of those calls also leaves log lines, which LogCapture lets a test
 * check. Misuse that ends the process runs in death tests, whose child process keeps the damage
 * away from the other tests.
 */
#include "qdsingleton.h"

#include "qderror.h"
#include "qdeventtimer.h"
#include "qdlogcapture.h"
#include "qdthread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace qdsingleton_test
{

// Death tests match their pattern against the stderr of the child process, so log lines must be
// sent there. It is called inside the death statement, which means the recorder is added in the
// child only.
void logToStderr()
{
    QDError::addGenericRecorder([](QDError::ELevel, const std::string& line)
                                { std::cerr << line << std::endl; });
}

// Gives order.size() for a singleton that is not in the list. A missing dependant thus fails an
// EXPECT_LT against any entry, and a missing leaf fails the check against order.size() - 1.
std::size_t indexOf(const QDSingletonBase::vec_t& order, const QDSingletonBase* singleton)
{
    return std::size_t(std::find(order.begin(), order.end(), singleton) - order.begin());
}

// Plain singletons, one class per test so that states do not carry over.
class Leaf : public QDSingleton<Leaf>
{
    QDSINGLETON_EMPTY_CTOR(Leaf);
};

class UsesLeaf : public QDSingleton<UsesLeaf>
{
    // This macro leaves the constructor body to the class, unlike QDSINGLETON_EMPTY_CTOR, which
    // needs none.
    QDSINGLETON(UsesLeaf);
};

UsesLeaf::UsesLeaf()
{
    // Calling this while UsesLeaf is under construction is what records the dependency.
    Leaf::getInstance();
}

TEST(QDSingleton, ConstructorRecordsDependencyAndSortsDependantFirst)
{
    qdtest::LogCapture log;
    UsesLeaf* user = UsesLeaf::getInstance();
    Leaf* leaf = Leaf::getInstance();
    EXPECT_EQ(UsesLeaf::getInstance(), user);
    EXPECT_TRUE(user->getDependencies().count(leaf));
    EXPECT_TRUE(
        log.contains(QDError::LEVEL_DEBUG, "qdsingleton_test::UsesLeaf depends on qdsingleton_test::Leaf"));
    // The stack of singletons being set up must be empty again; a leftover entry would make later
    // calls look as if they came from that singleton.
    EXPECT_EQ(QDSingletonBase::get_initializing_size(), 0u);

    const auto order = QDSingletonBase::dep_sort();
    // The dependant comes first so that it is deleted while the singleton it uses still exists.
    EXPECT_LT(indexOf(order, user), indexOf(order, leaf));
    EXPECT_LT(indexOf(order, leaf), order.size() - 1) << "the master list comes last";
    EXPECT_TRUE(UsesLeaf::instanceExists());
    EXPECT_FALSE(UsesLeaf::wasDeleted());
}

class SelfUser : public QDSingleton<SelfUser>
{
    QDSINGLETON_EMPTY_CTOR(SelfUser);

public:
    // Starts as true, and mFromInit as null, so the test also fails if initSingleton() never runs.
    bool mWasExisting = true;
    SelfUser* mFromInit = nullptr;

private:
    void initSingleton() override
    {
        mWasExisting = instanceExists();
        mFromInit = getInstance();
    }
};

TEST(QDSingleton, InitSingletonMayUseItsOwnClass)
{
    qdtest::LogCapture log;
    SelfUser* self = SelfUser::getInstance();
    EXPECT_EQ(self->mFromInit, self);
    EXPECT_FALSE(self->mWasExisting) << "not yet existing while initialising";
    // A singleton that asks for itself directly is logged at debug level only, whereas a longer
    // circle gives a warning.
    EXPECT_TRUE(log.contains(QDError::LEVEL_DEBUG, "QDSingleton circularity: qdsingleton_test::SelfUser -> "
                                                   "qdsingleton_test::SelfUser"));
    EXPECT_FALSE(log.contains(QDError::LEVEL_WARN, "circularity"));
    // Using itself must not make a singleton its own dependency.
    EXPECT_TRUE(self->getDependencies().empty());
}

class CircleB;

class CircleA : public QDSingleton<CircleA>
{
    QDSINGLETON_EMPTY_CTOR(CircleA);
    void initSingleton() override;
};

class CircleB : public QDSingleton<CircleB>
{
    QDSINGLETON_EMPTY_CTOR(CircleB);

public:
    CircleA* mGot = nullptr;

private:
    void initSingleton() override { mGot = CircleA::getInstance(); }
};

// Defined after CircleB because calling its getInstance() needs the complete class.
void CircleA::initSingleton()
{
    CircleB::getInstance();
}

TEST(QDSingleton, CycleBetweenInitSingletonsWarnsAndHandsOutThePartlyInitialised)
{
    qdtest::LogCapture log;
    // Starting with CircleA fixes the chain in the warning: its initSingleton() asks for CircleB,
    // whose initSingleton() asks for CircleA again and receives the object that is still being
    // initialised.
    CircleA* a = CircleA::getInstance();
    EXPECT_EQ(CircleB::getInstance()->mGot, a);
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "QDSingleton circularity: qdsingleton_test::CircleA -> "
                                                  "qdsingleton_test::CircleB -> qdsingleton_test::CircleA"));
    EXPECT_TRUE(a->getDependencies().count(CircleB::getInstance()));
    // The call that closes the circle is not recorded. Only A to B remains, which keeps the graph
    // free of cycles, and a dependency sort needs that.
    EXPECT_FALSE(CircleB::getInstance()->getDependencies().count(a));
}

class CtorLoopB;

class CtorLoopA : public QDSingleton<CtorLoopA>
{
    QDSINGLETON(CtorLoopA);
};

class CtorLoopB : public QDSingleton<CtorLoopB>
{
    QDSINGLETON_EMPTY_CTOR(CtorLoopB);
    void initSingleton() override { CtorLoopA::getInstance(); }
};

CtorLoopA::CtorLoopA()
{
    // Leads back to CtorLoopA through the initSingleton() of CtorLoopB while this constructor is
    // still running. No finished object exists to hand out, so this circle is fatal, unlike the
    // one between two initSingleton() methods.
    CtorLoopB::getInstance();
}

TEST(QDSingletonDeathTest, UseFromOwnConstructorIsFatal)
{
    EXPECT_DEATH(
        {
            logToStderr();
            CtorLoopA::getInstance();
        },
        "Tried to access singleton qdsingleton_test::CtorLoopA from singleton constructor!");
}

class Failing : public QDSingleton<Failing>
{
    QDSINGLETON(Failing);

public:
    // Static, because the count has to survive the object whose constructor throws.
    static inline int sAttempts = 0;
};

Failing::Failing()
{
    // Only the first attempt throws; the second finds the count at 2 and succeeds.
    if (++sAttempts == 1)
    {
        throw std::runtime_error("first time fails");
    }
}

class FailingInit : public QDSingleton<FailingInit>
{
    QDSINGLETON_EMPTY_CTOR(FailingInit);

public:
    static inline int sCleanups = 0;

private:
    void initSingleton() override { throw std::runtime_error("init fails"); }
    // Counts its calls in a static member, since the object is gone by the time the test looks.
    void cleanupSingleton() override { ++sCleanups; }
};

TEST(QDSingleton, FailedConstructionLeavesDeletedAndIsRetried)
{
    qdtest::LogCapture log;
    // The exception is logged and still reaches the caller.
    EXPECT_THROW(Failing::getInstance(), std::runtime_error);
    EXPECT_TRUE(
        log.contains(QDError::LEVEL_WARN, "Error constructing qdsingleton_test::Failing: first time fails"));
    // A failed construction counts as deleted, which is why the retry below logs that it is
    // replacing a deleted singleton.
    EXPECT_TRUE(Failing::wasDeleted());
    EXPECT_FALSE(Failing::instanceExists());
    EXPECT_EQ(QDSingletonBase::get_initializing_size(), 0u);

    Failing* second = Failing::getInstance();
    EXPECT_NE(second, nullptr);
    EXPECT_TRUE(log.contains(
        QDError::LEVEL_WARN,
        "Trying to access deleted singleton qdsingleton_test::Failing -- creating new instance"));
    EXPECT_TRUE(Failing::instanceExists());

    EXPECT_THROW(FailingInit::getInstance(), std::runtime_error);
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN,
                             "Error in qdsingleton_test::FailingInit::initSingleton(): init fails"));
    // Here the object was already constructed when initSingleton() threw, so its cleanup runs once
    // before it is discarded.
    EXPECT_EQ(FailingInit::sCleanups, 1);
    EXPECT_TRUE(FailingInit::wasDeleted());
    EXPECT_EQ(QDSingletonBase::get_initializing_size(), 0u);
}

class Deletable : public QDSingleton<Deletable>
{
    QDSINGLETON_EMPTY_CTOR(Deletable);

public:
    static inline int sCleanups = 0;

private:
    void cleanupSingleton() override
    {
        ++sCleanups;
        // Thrown after the count goes up, so the test can tell that cleanup ran and that deletion
        // went on regardless.
        throw std::runtime_error("cleanup trouble");
    }
};

TEST(QDSingleton, DeleteSingletonCleansUpEvenWhenCleanupThrows)
{
    // Deleting before first use does nothing and does not mark the class as deleted.
    Deletable::deleteSingleton();
    EXPECT_EQ(Deletable::sCleanups, 0) << "nothing to delete yet";
    EXPECT_FALSE(Deletable::wasDeleted());

    qdtest::LogCapture log;
    // Kept only to compare addresses later; the object is gone after deleteSingleton() and must
    // not be dereferenced.
    QDSingletonBase* instance = Deletable::getInstance();
    Deletable::deleteSingleton();
    EXPECT_EQ(Deletable::sCleanups, 1);
    EXPECT_TRUE(Deletable::wasDeleted());
    EXPECT_FALSE(Deletable::instanceExists());
    EXPECT_TRUE(
        log.contains(QDError::LEVEL_DEBUG, "calling qdsingleton_test::Deletable::cleanupSingleton()"));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "qdsingleton_test::Deletable::cleanupSingleton()"));
    const auto order = QDSingletonBase::dep_sort();
    EXPECT_EQ(std::count(order.begin(), order.end(), instance), 0) << "no longer registered";
}

class Param : public QDParamSingleton<Param>
{
    // With this macro the class declares its own constructor, here one that takes arguments.
    QDSINGLETON_C11(Param);
    Param(int number, std::string text) : mNumber(number), mText(std::move(text)) {}

public:
    int mNumber;
    std::string mText;
};

class UnsetParam : public QDParamSingleton<UnsetParam>
{
    QDSINGLETON_EMPTY_CTOR(UnsetParam);
};

TEST(QDParamSingleton, InitialisedWithArguments)
{
    // Arguments are given once, here; later getInstance() calls take none and return the same
    // object.
    Param* param = Param::initParamSingleton(3, "three");
    EXPECT_EQ(Param::getInstance(), param);
    EXPECT_EQ(param->mNumber, 3);
    EXPECT_EQ(param->mText, "three");
}

TEST(QDParamSingletonDeathTest, MisuseIsFatal)
{
    EXPECT_DEATH(
        {
            logToStderr();
            UnsetParam::getInstance();
        },
        "Uninitialized param singleton qdsingleton_test::UnsetParam");
    // Each block runs in a child of its own, so the instance created here does not exist in the
    // parent or in the next block.
    EXPECT_DEATH(
        {
            logToStderr();
            UnsetParam::initParamSingleton();
            UnsetParam::initParamSingleton();
        },
        "Tried to initialize singleton qdsingleton_test::UnsetParam twice!");
    // An ordinary singleton is created anew after deletion, but getInstance() has no arguments to
    // rebuild this one from, so the access is fatal.
    EXPECT_DEATH(
        {
            logToStderr();
            UnsetParam::initParamSingleton();
            UnsetParam::deleteSingleton();
            UnsetParam::getInstance();
        },
        "Trying to access deleted param singleton qdsingleton_test::UnsetParam");
}

class FromWorker : public QDSingleton<FromWorker>
{
    QDSINGLETON(FromWorker);

public:
    bool mOnMain = false;
};

// Notes which thread runs the constructor, so the test can tell where the object was really built.
FromWorker::FromWorker() : mOnMain(on_main_thread())
{
}

TEST(QDSingleton, WorkerThreadHandsConstructionToMainThread)
{
    // The loop below does the work of the main thread, so the test makes no sense on another one.
    ASSERT_TRUE(on_main_thread());
    qdtest::LogCapture log;
    // Atomic because the worker writes it while the main thread polls it.
    std::atomic<FromWorker*> fromWorker{nullptr};
    std::thread worker([&]() { fromWorker = FromWorker::getInstance(); });
    // The worker waits until the main thread has built the object, which happens inside
    // updateClass(). Joining first would leave both threads waiting for each other.
    while (!fromWorker)
    {
        QDEventTimer::updateClass();
        std::this_thread::yield();
    }
    worker.join();
    EXPECT_EQ(FromWorker::getInstance(), fromWorker.load());
    EXPECT_TRUE(fromWorker.load()->mOnMain);
    // These are the three stages of the handover; contains() checks that each was logged, not
    // their order.
    for (const char* text : {"qdsingleton_test::FromWorker::getInstance() dispatching to main thread",
                             "qdsingleton_test::FromWorker::getInstance() on main thread",
                             "qdsingleton_test::FromWorker::getInstance() returning on requesting thread"})
    {
        EXPECT_TRUE(log.contains(QDError::LEVEL_INFO, text)) << text;
    }
}

class WorkerParam : public QDParamSingleton<WorkerParam>
{
    QDSINGLETON_C11(WorkerParam);
    explicit WorkerParam(int number) : mNumber(number), mOnMain(on_main_thread()) {}

public:
    int mNumber;
    bool mOnMain;
};

TEST(QDParamSingleton, InitialisedFromWorkerThreadOnMainThread)
{
    ASSERT_TRUE(on_main_thread());
    qdtest::LogCapture log;
    std::atomic<WorkerParam*> made{nullptr};
    // The argument has to travel with the request, as the constructor runs on the main thread and
    // not here.
    std::thread worker([&]() { made = WorkerParam::initParamSingleton(9); });
    while (!made)
    {
        QDEventTimer::updateClass();
        std::this_thread::yield();
    }
    worker.join();
    EXPECT_EQ(WorkerParam::getInstance(), made.load());
    EXPECT_EQ(made.load()->mNumber, 9);
    EXPECT_TRUE(made.load()->mOnMain);
    EXPECT_TRUE(log.contains(QDError::LEVEL_INFO,
                             "qdsingleton_test::WorkerParam::initParamSingleton() on main thread"));
}

class First : public QDSingleton<First>
{
    QDSINGLETON_EMPTY_CTOR(First);
    void cleanupSingleton() override { std::cerr << "cleanup First" << std::endl; }
};

class Second : public QDSingleton<Second>
{
    QDSINGLETON(Second);
    void cleanupSingleton() override { std::cerr << "cleanup Second" << std::endl; }
};

Second::Second()
{
    // Together with the constructor of Third this forms the chain Third, Second, First.
    First::getInstance();
}

class Third : public QDSingleton<Third>
{
    QDSINGLETON(Third);
    void cleanupSingleton() override { std::cerr << "cleanup Third" << std::endl; }
};

Third::Third()
{
    Second::getInstance();
}

TEST(QDSingletonDeathTest, DeleteAllDeletesDependantsFirstAndMasterListLast)
{
    // First is created before the others, yet must go last of the three, so the order follows the
    // dependencies. Creating Third brings in Second, which depends on First although that exists
    // already. The pattern lists the messages in sequence and so checks the order too, and the
    // explicit exit gives EXPECT_EXIT a status of 0 to compare.
    EXPECT_EXIT(
        {
            logToStderr();
            First::getInstance();
            Third::getInstance();
            QDSingletonBase::deleteAll();
            const bool allGone = First::wasDeleted() && Second::wasDeleted() && Third::wasDeleted();
            std::cerr << (allGone ? "all deleted" : "some left") << std::endl;
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "cleanup Third.*cleanup Second.*cleanup First.*calling "
        "QDSingletonBase::MasterList::deleteSingleton\\(\\).*all deleted");
}

TEST(QDSimpleton, OwnerCreatesAndDeletes)
{
    struct Value
    {
        explicit Value(int v) : mValue(v) {}
        int mValue;
    };
    // There is no creation on first use here: getInstance() returns null until createInstance()
    // has been called, and again after deletion.
    EXPECT_EQ(QDSimpleton<Value>::getInstance(), nullptr);
    Value* value = QDSimpleton<Value>::createInstance(5);
    EXPECT_EQ(QDSimpleton<Value>::getInstance(), value);
    EXPECT_EQ(value->mValue, 5);
    QDSimpleton<Value>::deleteSingleton();
    EXPECT_EQ(QDSimpleton<Value>::getInstance(), nullptr);
    // Deleting once more with no instance left must be harmless.
    QDSimpleton<Value>::deleteSingleton();
}

} // namespace qdsingleton_test
