/*
 * Creates, tracks and destroys one shared instance per class, building tracked singletons on the
 * main thread. getInstance() takes the class's recursive lock, reads the init state and either
 * returns the instance, constructs it in place, or releases the lock, sends the same call through
 * QDMainThreadTask and waits. The base class keeps a stack of singletons under construction, and
 * capture() on access feeds the dependency sets that dep_sort() uses to order deletion.
 * QDParamSingleton needs initParamSingleton() before its getInstance(). QDSimpleton stands apart,
 * with no lock, state or tracking.
 */
#ifndef QD_QDSINGLETON_H
#define QD_QDSINGLETON_H

#include "qdlockstatic.h"
#include "qdthread.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <unordered_set>
#include <utility>
#include <vector>

// Runs a callable on the main thread on behalf of another thread and hands
// back its result (or rethrows its exception on the requesting thread). On the
// main thread the callable runs at once.
class QDMainThreadTask
{
public:
    template <typename F> static auto dispatch(F&& callable) -> decltype(callable())
    {
        using result_t = decltype(callable());
        // Posting from the main thread and then waiting would block forever, because the main loop
        // that runs posted jobs could not go on.
        if (on_main_thread())
        {
            return callable();
        }
        // std::function needs a copyable target and a packaged_task can only be moved, so the task
        // sits behind a shared_ptr that the posted lambda can copy.
        auto task = std::make_shared<std::packaged_task<result_t()>>(std::forward<F>(callable));
        std::future<result_t> result = task->get_future();
        post_([task]() { (*task)(); });
        return result.get();
    }

private:
    class Task;

    // Hands the job to the main loop's next event-timer pass.
    static void post_(std::function<void()> job);
};

// Base of every registered singleton: the dependency bookkeeping used to
// delete singletons in an order where dependants go first.
class QDSingletonBase
{
public:
    // DISPATCHED is passed through only when another thread asks for the instance. A failed
    // construction or initSingleton() ends in DELETED, from which QDSingleton can start again but
    // QDParamSingleton cannot.
    enum ESingletonState : std::int32_t
    {
        UNINITIALIZED = 0,
        DISPATCHED = 1,
        CONSTRUCTING = 2,
        INITIALIZING = 3,
        INITIALIZED = 4,
        DELETED = 5
    };

    using set_t = std::unordered_set<QDSingletonBase*>;
    using vec_t = std::vector<QDSingletonBase*>;

    QDSingletonBase(const QDSingletonBase&) = delete;
    QDSingletonBase& operator=(const QDSingletonBase&) = delete;

    // Every registered singleton, dependants before what they depend on, the
    // master list last.
    static vec_t dep_sort();
    // Cleans up and destroys every registered singleton in dep_sort() order.
    static void deleteAll();

    static std::string demangle(const char* type_name);

    static void logdebugs(std::initializer_list<const std::string> parts);
    static void loginfos(std::initializer_list<const std::string> parts);
    static void logwarns(std::initializer_list<const std::string> parts);
    static void logerrs(std::initializer_list<const std::string> parts);

    // constructSingleton() records this depth before it calls the constructor and hands it to
    // reset_initializing() when the constructor throws, since there is then no object left that
    // could pop itself.
    static std::size_t get_initializing_size();
    static void reset_initializing(std::size_t depth);

    // The singletons this one used while it was constructed or initialised.
    const set_t& getDependencies() const { return mDepends; }

protected:
    class MasterList;

    // A null type name constructs without touching the initializing stack
    // (the master list itself).
    explicit QDSingletonBase(const char* type_name);
    virtual ~QDSingletonBase();

    // Runs after the constructor, in state INITIALIZING, so code called from here can already get
    // this instance through getInstance(). The same call made from the constructor returns null.
    virtual void initSingleton() {}
    virtual void cleanupSingleton() {}

    void add_master();
    void remove_master();
    void push_initializing(const char* type_name);
    void pop_initializing();
    void capture_dependency();
    void cleanup_();

private:
    set_t mDepends;

protected:
    // Lets code that has only a base pointer reach the deleteSingleton() of the right class.
    void (*mDeleteSingleton)() = nullptr;
};

// The one instance of T, created on first use by getInstance() on the main
// thread. T is declared with QDSINGLETON or QDSINGLETON_C11.
template <class T> class QDSingleton : public QDSingletonBase
{
protected:
    // The master list is itself a QDSingleton. It is the registry the others are entered in, so
    // the steps for registration, the initializing stack and dependencies are compiled out for it.
    static constexpr bool sIsMaster = std::is_same_v<T, QDSingletonBase::MasterList>;

    // One set per T, guarded by mMutex. The mutex has to be recursive because a thread enters it
    // again while holding it: initSingleton() may call getInstance(), and deleteSingleton() holds
    // it while ~QDSingleton() locks once more.
    struct SingletonData
    {
        std::recursive_mutex mMutex;
        ESingletonState mInitState = UNINITIALIZED;
        T* mInstance = nullptr;
    };
    using LockStatic = qdthread::LockStatic<SingletonData>;

    QDSingleton() : QDSingletonBase(sIsMaster ? nullptr : typeid(T).name())
    {
        mDeleteSingleton = &QDSingleton<T>::deleteSingleton;
        if constexpr (!sIsMaster)
        {
            add_master();
        }
    }

    // Runs after T's own destructor, so until then the state and mInstance are unchanged. Clearing
    // them here, not in deleteSingleton(), also covers an object that is destroyed by another
    // route.
    virtual ~QDSingleton()
    {
        LockStatic lk;
        lk->mInstance = nullptr;
        lk->mInitState = DELETED;
        if constexpr (!sIsMaster)
        {
            remove_master();
        }
    }

    static std::string classname() { return demangle(typeid(T).name()); }

    static void capture(T* instance)
    {
        if constexpr (!sIsMaster)
        {
            static_cast<QDSingleton<T>*>(instance)->capture_dependency();
        }
    }

    // Called with the class lock held.
    template <typename... Args> static void constructSingleton(LockStatic& lk, Args&&... args);

public:
    virtual void you_must_use_QDSINGLETON_macro() = 0;

    static T* getInstance();
    static void deleteSingleton();

    // Still false while initSingleton() runs, although getInstance() already hands out the
    // instance at that point.
    static bool instanceExists()
    {
        LockStatic lk;
        return lk->mInitState == INITIALIZED;
    }

    // Also true after a failed construction. It turns false again once QDSingleton::getInstance()
    // starts building a new instance.
    static bool wasDeleted()
    {
        LockStatic lk;
        return lk->mInitState == DELETED;
    }
};

// The lock stays held from CONSTRUCTING to INITIALIZED, so other threads wait and do not see a
// half-built object; only re-entry on this thread meets the states in between. The object leaves
// the initializing stack after initSingleton(), so that singletons used there still count as
// dependencies.
template <class T>
template <typename... Args>
void QDSingleton<T>::constructSingleton(LockStatic& lk, Args&&... args)
{
    std::size_t depth = 0;
    if constexpr (!sIsMaster)
    {
        depth = get_initializing_size();
    }
    lk->mInitState = CONSTRUCTING;
    try
    {
        lk->mInstance = new T(std::forward<Args>(args)...);
    }
    catch (const std::exception& e)
    {
        if constexpr (!sIsMaster)
        {
            reset_initializing(depth);
        }
        logwarns({"Error constructing ", classname(), ": ", e.what()});
        // ~QDSingleton() sets this too when T's constructor body throws, but it does not run when
        // the allocation or the base constructor fails.
        lk->mInitState = DELETED;
        throw;
    }
    catch (...)
    {
        // Not left in CONSTRUCTING, which would make every later use fatal.
        if constexpr (!sIsMaster)
        {
            reset_initializing(depth);
        }
        lk->mInitState = DELETED;
        throw;
    }

    T* instance = lk->mInstance;
    lk->mInitState = INITIALIZING;
    try
    {
        static_cast<QDSingleton<T>*>(instance)->initSingleton();
    }
    catch (const std::exception& e)
    {
        if constexpr (!sIsMaster)
        {
            // Has to come before deleteSingleton(), which destroys the object this pointer refers
            // to.
            static_cast<QDSingleton<T>*>(instance)->pop_initializing();
        }
        logwarns({"Error in ", classname(), "::initSingleton(): ", e.what()});
        deleteSingleton();
        throw;
    }
    catch (...)
    {
        if constexpr (!sIsMaster)
        {
            static_cast<QDSingleton<T>*>(instance)->pop_initializing();
        }
        deleteSingleton();
        throw;
    }
    lk->mInitState = INITIALIZED;
    if constexpr (!sIsMaster)
    {
        static_cast<QDSingleton<T>*>(instance)->pop_initializing();
    }
}

template <class T> T* QDSingleton<T>::getInstance()
{
    LockStatic lk;
    switch (lk->mInitState)
    {
    // Another thread would be waiting on the lock during INITIALIZING, so that state is met only
    // by code that initSingleton() itself calls.
    case INITIALIZING:
    case INITIALIZED:
    {
        T* instance = lk->mInstance;
        capture(instance);
        return instance;
    }
    // Reached by re-entry from T's constructor. mInstance is assigned only after the constructor
    // returns, so there is no pointer to give out yet.
    case CONSTRUCTING:
        logerrs({"Tried to access singleton ", classname(), " from singleton constructor!"});
        return nullptr;
    case DELETED:
        logwarns({"Trying to access deleted singleton ", classname(), " -- creating new instance"});
        break;
    // DISPATCHED must lead on to creation, because that is the state the queued call finds when it
    // arrives on the main thread. A second requesting thread just queues another call, which then
    // returns the finished instance.
    case UNINITIALIZED:
    case DISPATCHED:
        break;
    }

    if (on_main_thread())
    {
        constructSingleton(lk);
        T* instance = lk->mInstance;
        capture(instance);
        return instance;
    }

    lk->mInitState = DISPATCHED;
    // The lock must be free before the wait: the main thread takes it in its own getInstance()
    // call and would otherwise block while this thread waits for it.
    lk.unlock();
    loginfos({classname(), "::getInstance() dispatching to main thread"});
    T* instance = QDMainThreadTask::dispatch(
        []()
        {
            loginfos({classname(), "::getInstance() on main thread"});
            return getInstance();
        });
    capture(instance);
    loginfos({classname(), "::getInstance() returning on requesting thread"});
    return instance;
}

// Without an instance this does nothing, so a second call has no effect.
template <class T> void QDSingleton<T>::deleteSingleton()
{
    LockStatic lk;
    if (lk->mInstance)
    {
        static_cast<QDSingleton<T>*>(lk->mInstance)->cleanup_();
        // Read afresh after cleanup_(): if the instance was destroyed in the meantime, the pointer
        // is null by now and nothing is deleted twice.
        if (lk->mInstance)
        {
            // The cast goes through the virtual destructor of QDSingleton, so T may keep its own
            // destructor private.
            delete static_cast<QDSingleton<T>*>(lk->mInstance);
        }
    }
}

// A singleton that must be created explicitly, with constructor arguments,
// before it is used. It is not recreated after deletion.
template <class T> class QDParamSingleton : public QDSingleton<T>
{
    using super = QDSingleton<T>;
    using LockStatic = typename super::LockStatic;

public:
    // Accepts a single request. Any state but UNINITIALIZED is refused with null, including
    // DISPATCHED from another thread's pending request and DELETED after a failed attempt.
    template <typename... Args> static T* initParamSingleton(Args&&... args);
    // Unlike the base version this does not create anything: callers get null before
    // initialisation, inside the constructor and after deletion.
    static T* getInstance();

private:
    template <typename... Args> static T* initOnMainThread(LockStatic& lk, Args&&... args);
};

template <class T> T* QDParamSingleton<T>::getInstance()
{
    LockStatic lk;
    switch (lk->mInitState)
    {
    case super::INITIALIZING:
    case super::INITIALIZED:
    {
        T* instance = lk->mInstance;
        super::capture(instance);
        return instance;
    }
    case super::CONSTRUCTING:
        super::logerrs(
            {"Tried to access param singleton ", super::classname(), " from singleton constructor!"});
        break;
    case super::DELETED:
        super::logerrs({"Trying to access deleted param singleton ", super::classname()});
        break;
    case super::UNINITIALIZED:
    case super::DISPATCHED:
        super::logerrs({"Uninitialized param singleton ", super::classname()});
        break;
    }
    return nullptr;
}

template <class T>
template <typename... Args>
T* QDParamSingleton<T>::initOnMainThread(LockStatic& lk, Args&&... args)
{
    super::logdebugs({super::classname(), "::initParamSingleton()"});
    super::constructSingleton(lk, std::forward<Args>(args)...);
    return lk->mInstance;
}

template <class T> template <typename... Args> T* QDParamSingleton<T>::initParamSingleton(Args&&... args)
{
    LockStatic lk;
    if (lk->mInitState != super::UNINITIALIZED)
    {
        super::logerrs({"Tried to initialize singleton ", super::classname(), " twice!"});
        return nullptr;
    }
    if (on_main_thread())
    {
        return initOnMainThread(lk, std::forward<Args>(args)...);
    }

    // Set before the lock is dropped, so that a second caller is refused while the job is queued.
    // For the same reason the job calls initOnMainThread() directly; initParamSingleton() would
    // refuse it too.
    lk->mInitState = super::DISPATCHED;
    lk.unlock();
    super::loginfos({super::classname(), "::initParamSingleton() dispatching to main thread"});
    // The job owns decayed copies of the arguments in a tuple and moves them into the constructor.
    // T's constructor therefore receives rvalues here, even where the caller passed lvalues.
    T* instance = QDMainThreadTask::dispatch(
        [held = std::make_tuple(std::decay_t<Args>(std::forward<Args>(args))...)]() mutable
        {
            super::loginfos({super::classname(), "::initParamSingleton() on main thread"});
            LockStatic mainLock;
            return std::apply(
                [&mainLock](auto&&... a) { return initOnMainThread(mainLock, std::move(a)...); }, held);
        });
    super::loginfos({super::classname(), "::initParamSingleton() returning on requesting thread"});
    return instance;
}

// A bare holder of one instance that its owner creates and destroys.
template <class T> class QDSimpleton
{
public:
    // The stored pointer is simply replaced, so the owner calls deleteSingleton() before creating
    // another instance.
    template <typename... Args> static T* createInstance(Args&&... args)
    {
        sInstance = new T(std::forward<Args>(args)...);
        return sInstance;
    }

    // Null before createInstance() and after deleteSingleton().
    static T* getInstance() { return sInstance; }

    static void deleteSingleton()
    {
        delete sInstance;
        sInstance = nullptr;
    }

private:
    static inline T* sInstance = nullptr;
};

// Declares DERIVED_CLASS as a singleton with a private default constructor.
// Leaves the class in its private section.
#define QDSINGLETON(DERIVED_CLASS)                                                                           \
private:                                                                                                     \
    DERIVED_CLASS();                                                                                         \
    QDSINGLETON_C11(DERIVED_CLASS)

// The same, for a class that declares its own constructors.
#define QDSINGLETON_C11(DERIVED_CLASS)                                                                       \
private:                                                                                                     \
    friend class QDSingleton<DERIVED_CLASS>;                                                                 \
    friend class QDParamSingleton<DERIVED_CLASS>;                                                            \
                                                                                                             \
public:                                                                                                      \
    void you_must_use_QDSINGLETON_macro() override                                                           \
    {                                                                                                        \
    }                                                                                                        \
                                                                                                             \
private:

// A singleton whose default constructor has an empty body.
#define QDSINGLETON_EMPTY_CTOR(DERIVED_CLASS)                                                                \
private:                                                                                                     \
    DERIVED_CLASS()                                                                                          \
    {                                                                                                        \
    }                                                                                                        \
    QDSINGLETON_C11(DERIVED_CLASS)

#endif
