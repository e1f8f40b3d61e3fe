/*
 * Keeps a master list of registered singletons and, for each fiber, a stack of those under
 * construction, and derives the order of deletion from them. A constructor given a type name
 * pushes its object and pop_initializing() takes it off; in between, capture_dependency() records
 * a requested singleton as a dependency of the one on top. dep_sort() sorts by these records and
 * deleteAll() deletes in that order. Jobs for the main thread are posted as event timers.
 */
#include "qdsingleton.h"

#include "qddependencies.h"
#include "qderror.h"
#include "qdeventtimer.h"
#include "qdexception.h"

#include <boost/fiber/fss.hpp>

#include <algorithm>
#include <list>

namespace
{

std::string join(std::initializer_list<const std::string> parts)
{
    std::string out;
    for (const std::string& part : parts)
    {
        out += part;
    }
    return out;
}

// Dereferencing makes typeid report the dynamic type, so the object must still be alive.
std::string nameOf(const QDSingletonBase* singleton)
{
    return QDSingletonBase::demangle(typeid(*singleton).name());
}

} // namespace

// The one object that knows every registered singleton, and the stacks of
// singletons that each coroutine is constructing.
class QDSingletonBase::MasterList : public QDSingleton<QDSingletonBase::MasterList>
{
    QDSINGLETON_EMPTY_CTOR(MasterList);

public:
    using list_t = std::list<QDSingletonBase*>;

    ~MasterList() override
    {
        mInitializing.reset(nullptr);
        mMaster.clear();
    }

    // The master lock held, with access to the master list.
    class Lock
    {
    public:
        Lock() : mMasterList(MasterList::getInstance()), mLock(mMasterList->mMutex) {}

        list_t& get() const { return mMasterList->mMaster; }
        MasterList* master() const { return mMasterList; }

    private:
        // Must stay declared before mLock: members are initialised in this order, and mLock takes
        // its mutex from mMasterList.
        MasterList* mMasterList;
        std::unique_lock<std::recursive_mutex> mLock;
    };

    // The master lock held, with the calling coroutine's initializing stack
    // (bottom first). An empty stack is released when the accessor ends.
    class LockedInitializing
    {
    public:
        LockedInitializing() : mMasterList(MasterList::getInstance()), mLock(mMasterList->mMutex)
        {
            mList = mMasterList->get_initializing_();
        }

        ~LockedInitializing()
        {
            // After cleanup_initializing() mList is null, which keeps this from touching a list
            // already deleted.
            if (mList && mList->empty())
            {
                cleanup_initializing();
            }
        }

        list_t& get()
        {
            if (!mList)
            {
                QD_THROW(QDException("Trying to use LockedInitializing after cleanup_initializing()"));
            }
            return *mList;
        }

        // Deletes the calling fiber's list. References from get() are dead afterwards, and get()
        // itself throws; log() still works and shows an empty stack.
        void cleanup_initializing()
        {
            mMasterList->mInitializing.reset(nullptr);
            mList = nullptr;
        }

        void log(const char* verb, const char* name)
        {
            std::string stack;
            if (mList)
            {
                for (auto it = mList->rbegin(); it != mList->rend(); ++it)
                {
                    stack += " " + nameOf(*it);
                }
            }
            logdebugs({verb, " ", demangle(name), ";", stack});
        }

    private:
        MasterList* mMasterList;
        std::unique_lock<std::recursive_mutex> mLock;
        list_t* mList;
    };

    std::recursive_mutex mMutex;
    list_t mMaster;

private:
    list_t* get_initializing_()
    {
        // Made on a fiber's first use; mInitializing owns the list and deletes it on reset or when
        // the fiber ends.
        list_t* current = mInitializing.get();
        if (!current)
        {
            current = new list_t;
            mInitializing.reset(current);
        }
        return current;
    }

    boost::fibers::fiber_specific_ptr<list_t> mInitializing;
};

class QDMainThreadTask::Task : public QDEventTimer
{
public:
    explicit Task(std::function<void()> job) : QDEventTimer(0.0f), mJob(std::move(job)) {}

    bool tick() override
    {
        mJob();
        return true;
    }

private:
    std::function<void()> mJob;
};

void QDMainThreadTask::post_(std::function<void()> job)
{
    // The timer registers itself before its job is stored: keep the main
    // loop's timer pass away from it until it is whole.
    QDEventTimer::ConstructionLock guard;
    new Task(std::move(job));
}

// A null type_name keeps the object off the stack. Pushing calls MasterList::getInstance(), which
// would be re-entered if done while the master list itself is being constructed.
QDSingletonBase::QDSingletonBase(const char* type_name)
{
    if (type_name)
    {
        push_initializing(type_name);
    }
}

QDSingletonBase::~QDSingletonBase() = default;

void QDSingletonBase::add_master()
{
    MasterList::Lock lock;
    lock.get().push_back(this);
}

void QDSingletonBase::remove_master()
{
    MasterList::Lock lock;
    lock.get().remove(this);
    // Another singleton created later at this address must not inherit the
    // dependencies recorded on this one.
    for (QDSingletonBase* other : lock.get())
    {
        // This also keeps dep_sort() from being given a pointer to a destroyed singleton.
        other->mDepends.erase(this);
    }
}

void QDSingletonBase::push_initializing(const char* type_name)
{
    MasterList::LockedInitializing lock;
    // The name is passed in because typeid of this object still gives QDSingletonBase while the
    // base constructor runs. Logging before the push keeps such an entry out of the printed stack.
    lock.log("Pushing", type_name);
    lock.get().push_back(this);
}

void QDSingletonBase::pop_initializing()
{
    MasterList::LockedInitializing lock;
    auto& list = lock.get();
    if (list.empty())
    {
        logerrs({"Underflow in stack of currently-initializing QDSingletons at ", nameOf(this),
                 "::getInstance()"});
        return;
    }
    QDSingletonBase* back = list.back();
    list.pop_back();
    if (list.empty())
    {
        lock.cleanup_initializing();
    }
    // On a mismatch the top entry is gone all the same; the error is only logged.
    if (back != this)
    {
        logerrs({"Push/pop mismatch in stack of currently-initializing QDSingletons: ", nameOf(this),
                 "::getInstance() trying to pop ", nameOf(back)});
    }
    lock.log("Popping", typeid(*back).name());
}

std::size_t QDSingletonBase::get_initializing_size()
{
    MasterList::LockedInitializing lock;
    return lock.get().size();
}

// Cuts the stack back to a depth such as get_initializing_size() returns: depth 2 drops the top
// two of 4 entries. A depth at or above the present size removes nothing.
void QDSingletonBase::reset_initializing(std::size_t depth)
{
    MasterList::LockedInitializing lock;
    auto& list = lock.get();
    while (list.size() > depth)
    {
        list.pop_back();
    }
    if (list.empty())
    {
        lock.cleanup_initializing();
    }
}

void QDSingletonBase::capture_dependency()
{
    MasterList::LockedInitializing lock;
    auto& initializing = lock.get();
    // Nothing is under construction on this fiber, so no singleton can be said to depend on this
    // one.
    if (initializing.empty())
    {
        return;
    }
    // Being on the stack already means a cycle: with A, B and C on it, bottom first, asking for B
    // logs "B -> C -> B". No dependency is recorded for such a request.
    auto found = std::find(initializing.begin(), initializing.end(), this);
    if (found != initializing.end())
    {
        std::string chain;
        for (auto it = found; it != initializing.end(); ++it)
        {
            chain += nameOf(*it) + " -> ";
        }
        // On top means the singleton was asked for during its own construction, which rates a
        // debug line; a longer loop is a warning.
        if (std::next(found) == initializing.end())
        {
            logdebugs({"QDSingleton circularity: ", chain, nameOf(this)});
        }
        else
        {
            logwarns({"QDSingleton circularity: ", chain, nameOf(this)});
        }
        return;
    }
    QDSingletonBase* top = initializing.back();
    if (top->mDepends.insert(this).second)
    {
        logdebugs({nameOf(top), " depends on ", nameOf(this)});
    }
}

void QDSingletonBase::cleanup_()
{
    const std::string name = nameOf(this);
    logdebugs({"calling ", name, "::cleanupSingleton()"});
    try
    {
        cleanupSingleton();
    }
    catch (...)
    {
        QD_LOG_UNHANDLED_EXCEPTION(name + "::cleanupSingleton()");
    }
}

QDSingletonBase::vec_t QDSingletonBase::dep_sort()
{
    MasterList::Lock lock;
    QDDependencies<QDSingletonBase*, QDDependenciesEmpty> sdeps;
    for (QDSingletonBase* singleton : lock.get())
    {
        sdeps.add(singleton, QDDependenciesEmpty(), {},
                  vec_t(singleton->mDepends.begin(), singleton->mDepends.end()));
    }
    vec_t ret;
    ret.reserve(lock.get().size() + 1);
    for (const auto& node : sdeps.sort())
    {
        ret.push_back(node.first);
    }
    // The master list goes last because deleteAll() locks it before each deletion.
    ret.push_back(lock.master());
    return ret;
}

void QDSingletonBase::deleteAll()
{
    const vec_t sorted = dep_sort();
    for (QDSingletonBase* singleton : sorted)
    {
        {
            // A clean-up earlier in this pass may have deleted this one.
            MasterList::Lock lock;
            // Compares pointers only, since the singleton may already be destroyed. The master
            // list is exempt because dep_sort() adds it separately. The lock ends with this block,
            // so it is not held while the master list and its mutex are deleted.
            const auto& list = lock.get();
            if (singleton != lock.master() && std::find(list.begin(), list.end(), singleton) == list.end())
            {
                continue;
            }
        }
        // Copied before the deletion, because the handlers below still need it when the object may
        // be gone.
        const std::string name = nameOf(singleton);
        if (!singleton->mDeleteSingleton)
        {
            logwarns({name, "::mDeleteSingleton not initialized!"});
            continue;
        }
        try
        {
            logdebugs({"calling ", name, "::deleteSingleton()"});
            singleton->mDeleteSingleton();
        }
        catch (const std::exception& e)
        {
            logwarns({"Exception in ", name, "::deleteSingleton(): ", e.what()});
        }
        catch (...)
        {
            logwarns({"Unknown exception in ", name, "::deleteSingleton()"});
        }
    }
}

std::string QDSingletonBase::demangle(const char* type_name)
{
    return QDError::Log::demangle(type_name);
}

// The four log functions differ only in level; the braced list lets literals and strings mix in
// one call.
void QDSingletonBase::logdebugs(std::initializer_list<const std::string> parts)
{
    QD_LOG_DEBUG("QDSingleton") << join(parts);
}

void QDSingletonBase::loginfos(std::initializer_list<const std::string> parts)
{
    QD_LOG_INFO("QDSingleton") << join(parts);
}

void QDSingletonBase::logwarns(std::initializer_list<const std::string> parts)
{
    QD_LOG_WARN("QDSingleton") << join(parts);
}

void QDSingletonBase::logerrs(std::initializer_list<const std::string> parts)
{
    QD_LOG_ERROR("QDSingleton") << join(parts);
}
