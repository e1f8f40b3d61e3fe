#include "qdcoros.h"

#include "qdapp.h"
#include "qderror.h"
#include "qdhybridcondition.h"
#include "qdtimer.h"

#include <boost/context/stack_traits.hpp>
#include <boost/fiber/fiber.hpp>
#include <boost/fiber/operations.hpp>
#include <boost/fiber/policy.hpp>
#include <boost/fiber/protected_fixedsize_stack.hpp>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include <atomic>
#include <cstddef>
#include <memory>
#include <new>
#include <sstream>

namespace
{

// Numbers the main-routine records of all threads.
std::atomic<int> sMainRecordCount{0};

// The suffix of the next name collision, shared by all prefixes; only the
// launching thread (the main thread) touches it.
int sDistinctNameCount = 0;

// The fiber-local slot never owns the record it points to.
void keepCoroData(QDCoros::CoroData*)
{
}

// A coroutine's stack: exactly the requested size with a guard page below it.
// Under AddressSanitizer the region's shadow is cleared when it is handed out
// and taken back: the last frames of an ended fiber never return, and their
// stale poison would otherwise be met by the next stack mapped at that place.
class CoroStackAllocator
{
public:
    explicit CoroStackAllocator(std::size_t size) : mStack(size) {}

    boost::context::stack_context allocate()
    {
        boost::context::stack_context stack = mStack.allocate();
        unpoison(stack);
        return stack;
    }

    void deallocate(boost::context::stack_context& stack) noexcept
    {
        unpoison(stack);
        mStack.deallocate(stack);
    }

private:
    static void unpoison([[maybe_unused]] const boost::context::stack_context& stack)
    {
#if defined(__SANITIZE_ADDRESS__)
        ASAN_UNPOISON_MEMORY_REGION(static_cast<char*>(stack.sp) - stack.size, stack.size);
#endif
    }

    boost::fibers::protected_fixedsize_stack mStack;
};

// The calling thread's main-routine record, destroyed when the thread ends.
// Fibers still running while the thread's storage is torn down (the fiber
// scheduler runs the ready ones as it is destroyed) get a record that is
// never freed instead of touching a destroyed one.
class MainRecordHolder
{
public:
    ~MainRecordHolder()
    {
        sGone = true;
        delete mRecord;
    }

    QDCoros::CoroData& get()
    {
        if (!mRecord)
        {
            mRecord = new QDCoros::CoroData(sMainRecordCount++);
        }
        return *mRecord;
    }

    static thread_local bool sGone;

private:
    QDCoros::CoroData* mRecord = nullptr;
};

thread_local bool MainRecordHolder::sGone = false;

QDCoros::CoroData& mainRecord()
{
    if (MainRecordHolder::sGone)
    {
        thread_local QDCoros::CoroData* sLateRecord = new QDCoros::CoroData(sMainRecordCount++);
        return *sLateRecord;
    }
    thread_local MainRecordHolder sHolder;
    return sHolder.get();
}

} // namespace

QDCoros::CoroData::CoroData(const std::string& name)
    : QDInstanceTracker<CoroData, std::string>(name), mName(name), mCreationTime(QDTimer::getTotalSeconds())
{
}

QDCoros::CoroData::CoroData(int n)
    : QDInstanceTracker<CoroData, std::string>("main" + std::to_string(n)),
      mCreationTime(QDTimer::getTotalSeconds())
{
}

QDCoros::QDCoros() : mCurrent(&keepCoroData)
{
}

QDCoros::~QDCoros() = default;

void QDCoros::cleanupSingleton()
{
    printActiveCoroutines("at entry to ~QDCoros()");
    for (int i = 0; i < 10 && CoroData::instanceCount() != 0; ++i)
    {
        // A plain fiber yield: no stop check, so the main routine is not
        // refused because the manager is on its way out.
        boost::this_fiber::yield();
    }
    printActiveCoroutines("after pumping");
}

void QDCoros::setStackSize(int stacksize)
{
    // A stack below the context library's minimum would leave the coroutine
    // nothing but its guard page; a negative value would become a huge one.
    if (stacksize < 0 || std::size_t(stacksize) < boost::context::stack_traits::minimum_size())
    {
        QD_LOG_WARN("QDCoros") << "Refusing coroutine stack size " << stacksize << ", keeping " << mStackSize;
        return;
    }
    QD_LOG_DEBUG("QDCoros") << "Setting coroutine stack size to " << stacksize;
    mStackSize = stacksize;
}

std::string QDCoros::generateDistinctName(const std::string& prefix) const
{
    if (prefix.empty())
    {
        QD_LOG_ERROR("QDCoros") << "QDCoros::launch(): pass non-empty name string";
    }

    std::string name(prefix);
    while (CoroData::getInstance(name))
    {
        name = prefix + std::to_string(sDistinctNameCount++);
    }
    return name;
}

std::string QDCoros::launch(const std::string& prefix, const callable_t& callable)
{
    std::string name = generateDistinctName(prefix);
    try
    {
        boost::fibers::fiber coro(boost::fibers::launch::dispatch, std::allocator_arg,
                                  CoroStackAllocator(std::size_t(mStackSize)), &QDCoros::toplevel, name,
                                  callable);
        coro.detach();
    }
    catch (const std::bad_alloc&)
    {
        QD_LOG_ERROR("QDCoros") << "Bad memory allocation in QDCoros::launch(" << prefix << ")!";
    }
    return name;
}

void QDCoros::toplevel(std::string name, callable_t callable)
{
    // Tells waits on this thread that they must let this coroutine run.
    QDThreadCoroutines::Scope onThisThread;
    CoroData corodata(name);
    getInstance()->mCurrent.reset(&corodata);
    try
    {
        callable();
    }
    catch (const Stop& exc)
    {
        QD_LOG_INFO("QDCoros") << "coroutine " << name << " terminating because " << exc.what();
    }
    catch (const QDContinueError&)
    {
        log_unhandled_exception_(__FILE__, __LINE__,
                                 "void QDCoros::toplevel(std::string, QDCoros::callable_t)",
                                 "coroutine " + name);
    }
    catch (...)
    {
        QD_LOG_WARN("QDCoros") << "Capturing uncaught exception in coroutine " << name;
        if (instanceExists())
        {
            getInstance()->mExceptionQueue.emplace_back(name, std::current_exception());
        }
    }
    if (instanceExists())
    {
        getInstance()->mCurrent.reset(nullptr);
    }
}

QDCoros::CoroData& QDCoros::get_CoroData()
{
    if (!wasDeleted())
    {
        if (CoroData* current = getInstance()->mCurrent.get())
        {
            return *current;
        }
    }
    return mainRecord();
}

std::string QDCoros::getName()
{
    return get_CoroData().mName;
}

void QDCoros::setStatus(const std::string& status)
{
    get_CoroData().mStatus = status;
}

std::string QDCoros::getStatus()
{
    return get_CoroData().mStatus;
}

void QDCoros::set_consuming(bool consuming)
{
    CoroData& data = get_CoroData();
    if (data.mName.empty())
    {
        QD_LOG_ERROR() << "ASSERT ("
                       << "! data.mName.empty()"
                       << ")";
    }
    data.mConsuming = consuming;
}

bool QDCoros::get_consuming()
{
    return get_CoroData().mConsuming;
}

void QDCoros::checkStop()
{
    if (wasDeleted())
    {
        QD_THROW(Shutdown("QDCoros was deleted"));
    }
    if (get_CoroData().mName.empty())
    {
        return;
    }
    if (QDApp::isStopped())
    {
        QD_THROW(Stopped("viewer is stopped"));
    }
    if (!QDApp::isRunning())
    {
        QD_THROW(Stopping("viewer is stopping"));
    }
}

void QDCoros::printActiveCoroutines(const std::string& when)
{
    std::size_t count = CoroData::instanceCount();
    QD_LOG_INFO("QDCoros") << "Number of active coroutines " << when << ": " << count;
    if (count != 0)
    {
        std::ostringstream list;
        list << "-------------- List of active coroutines ------------";
        double now = QDTimer::getTotalSeconds();
        CoroData::instance_snapshot snapshot;
        for (auto it = snapshot.begin(); it != snapshot.end(); ++it)
        {
            const CoroData& data = *it;
            list << '\n' << data.getKey() << ' ' << data.mStatus << " life: " << (now - data.mCreationTime);
        }
        QD_LOG_INFO("QDCoros") << list.str();
    }
    QD_LOG_INFO("QDCoros") << "-----------------------------------------------------";
}
