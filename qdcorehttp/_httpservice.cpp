#include "_httpservice.h"

#include "_httplibcurl.h"
#include "_httpoperation.h"
#include "_httpoprequest.h"
#include "_httppolicyoptions.h"
#include "_httprequestqueue.h"
#include "_httpspin.h"
#include "httpstats.h"

#include "qderror.h"
#include "qderrorcontrol.h"
#include "qdexception.h"
#include "qdmemory.h"
#include "qdthread.h"
#include "qdtimer.h"

#include <algorithm>
#include <mutex>
#include <new>

namespace QDCoreInt
{

HttpThread::HttpThread(thread_func func) : mThreadFunc(std::move(func)), mEnded(false)
{
    mThread = std::thread([this]() { run(); });
}

HttpThread::~HttpThread()
{
    if (mThread.joinable())
    {
        mThread.detach();
    }
}

void HttpThread::run()
{
    addRef();
    struct AtExit
    {
        HttpThread* mThread;
        ~AtExit() { mThread->at_exit(); }
    } atExit{this};
    mThreadFunc(this);
}

void HttpThread::at_exit()
{
    {
        std::lock_guard<std::mutex> lock(mEndMutex);
        mEnded = true;
    }
    mEndCond.notify_all();
    // May be the last reference: nothing of the object is touched after it.
    release();
}

bool HttpThread::timedJoin(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(mEndMutex);
    return mEndCond.wait_for(lock, limit, [this]() { return mEnded; });
}

bool HttpThread::hasEnded() const
{
    std::lock_guard<std::mutex> lock(mEndMutex);
    return mEnded;
}

} // namespace QDCoreInt

namespace QDCore
{

namespace
{

// Sets a global option and, when asked, reads back the value it took.
template <typename Value>
HttpStatus setGlobalOption(HttpPolicyGlobal& global, HttpRequest::EPolicyOption opt, const Value& value,
                           Value* ret_value)
{
    HttpStatus status = global.set(opt, value);
    if (status && ret_value)
    {
        status = global.get(opt, ret_value);
    }
    return status;
}

} // namespace

HttpService* HttpService::sInstance = nullptr;
std::atomic<HttpService::EState> HttpService::sState{HttpService::NOT_INITIALIZED};

HttpService::HttpService(HttpRequestQueue* queue)
    : mRequestQueue(queue), mExitRequested(0), mThread(nullptr), mPolicy(nullptr), mTransport(nullptr),
      mLastPolicy(0)
{
    mRequestQueue->addRef();
    mPolicy = new HttpPolicy(this);
    mTransport = new HttpLibcurl(this);
    mPolicy->setTransport(mTransport);
    mRequestQueue->setWakeHook([transport = mTransport]() { transport->wakeup(); });
    mRequestQueue->setDriveHook(
        [this](const std::function<bool()>& done, std::chrono::steady_clock::time_point until)
        { return driveAsGuest(done, until); });
}

HttpService::~HttpService()
{
    mExitRequested = 1;
    if (sState.load() == RUNNING && mThread)
    {
        if (mRequestQueue->stopQueue())
        {
            ms_sleep(10);
        }
        if (!mThread->timedJoin(std::chrono::milliseconds(250)))
        {
            QD_LOG_WARN("CoreHttp") << "Destroying HttpService with running thread.  Expect problems.\n"
                                    << "State: " << static_cast<int>(sState.load())
                                    << " Last policy: " << mLastPolicy;
            // The thread still uses the scheduler, the transport and the
            // queue: freeing them now would pull them from under it. It sees
            // the exit request at its next turn, so wait for it.
            while (!mThread->timedJoin(std::chrono::milliseconds(1000)))
            {
                QD_LOG_WARN("CoreHttp") << "Still waiting for the HTTP service thread to end.";
            }
        }
    }

    // Waits for guests still inside a drive; none starts once the exit is
    // requested.
    mRequestQueue->setDriveHook(nullptr);
    mRequestQueue->setWakeHook(nullptr);
    mRequestQueue->release();
    mRequestQueue = nullptr;
    mPolicy->setTransport(nullptr);
    delete mTransport;
    mTransport = nullptr;
    delete mPolicy;
    mPolicy = nullptr;
    if (mThread)
    {
        mThread->release();
        mThread = nullptr;
    }
}

void HttpService::init(HttpRequestQueue* queue)
{
    if (sInstance)
    {
        QD_LOG_ERROR("CoreHttp") << "ASSERT (! sInstance)";
        return;
    }
    if (sState.load() != NOT_INITIALIZED)
    {
        QD_LOG_ERROR("CoreHttp") << "ASSERT (NOT_INITIALIZED == sState)";
        return;
    }
    sInstance = new HttpService(queue);
    sState = INITIALIZED;
}

void HttpService::term()
{
    if (sInstance)
    {
        if (sState.load() == RUNNING && sInstance->mThread)
        {
            sInstance->mExitRequested = 1;
            sInstance->mRequestQueue->stopQueue();
            sInstance->mThread->timedJoin(std::chrono::milliseconds(1000));
        }
        delete sInstance;
        sInstance = nullptr;
    }
    sState = NOT_INITIALIZED;
}

bool HttpService::isStopped()
{
    const EState state = sState.load();
    return state == NOT_INITIALIZED || state == STOPPED;
}

HttpRequest::policy_t HttpService::createPolicyClass()
{
    mLastPolicy = mPolicy->createPolicyClass();
    return mLastPolicy;
}

void HttpService::startThread()
{
    const EState state = sState.load();
    if (mThread && state != STOPPED)
    {
        QD_LOG_ERROR("CoreHttp") << "ASSERT (! mThread || STOPPED == sState)";
        return;
    }
    if (state != INITIALIZED && state != STOPPED)
    {
        QD_LOG_ERROR("CoreHttp") << "ASSERT (INITIALIZED == sState || STOPPED == sState)";
        return;
    }
    if (mThread)
    {
        mThread->release();
        mThread = nullptr;
    }
    // Made here, on the main thread: the service thread only feeds it.
    HTTPStats::getInstance();
    mPolicy->start();
    // A failed class creation leaves INVALID_CLASS_ID as the last id; the
    // classes that exist are the ones the scheduler holds.
    mTransport->start(static_cast<int>(mPolicy->getClassCount()));
    sState = RUNNING;
    mThread = new QDCoreInt::HttpThread([this](QDCoreInt::HttpThread* thread) { threadRun(thread); });
}

bool HttpService::cancel(HttpHandle handle)
{
    bool cancelled = mPolicy->cancel(handle);
    if (!cancelled)
    {
        cancelled = mTransport->cancel(handle);
    }
    return cancelled;
}

void HttpService::shutdown()
{
    mRequestQueue->stopQueue();
    HttpRequestQueue::OpContainer ops;
    mRequestQueue->fetchAll(false, ops);
    for (auto& op : ops)
    {
        op->cancel();
    }
    ops.clear();
    mTransport->shutdown();
    mPolicy->shutdown();
}

void HttpService::threadRun(QDCoreInt::HttpThread*)
{
    QDThread::registerThreadID();
    while (!isExitRequested())
    {
        try
        {
            if (guestsActive())
            {
                standBy();
                continue;
            }
            std::unique_lock<std::mutex> drive(mDriveMutex, std::try_to_lock);
            if (!drive.owns_lock())
            {
                standBy();
                continue;
            }
            // Hands the lock to a guest that waits for it as the turn ends.
            struct Turn
            {
                HttpService* mService;
                std::unique_lock<std::mutex>& mDrive;
                ~Turn()
                {
                    mService->mDriver = DRIVER_NONE;
                    mDrive.unlock();
                    if (mService->mGuestsWaiting.load() > 0)
                    {
                        std::lock_guard<std::mutex> lock(mService->mHandOverMutex);
                        mService->mHandOverCond.notify_all();
                    }
                }
            } turn{this, drive};
            mDriver = DRIVER_SERVICE;
            processRequestQueue(SPEED_NORMAL);
            pauseBetweenTurns(processStages());
        }
        catch (const QDContinueError&)
        {
            QD_LOG_UNHANDLED_EXCEPTION(std::string());
        }
        catch (const std::bad_alloc&)
        {
            QDMemory::logMemoryInfo(true);
            QDError::QDCallStacks::print();
            QD_LOG_ERROR("CoreHttp") << "Bad memory allocation in HttpService::threadRun()!";
        }
        catch (...)
        {
            QD_CRASH_ON_UNHANDLED_EXCEPTION(std::string());
        }
    }
    // Guests leave once the exit is requested; the last one out hands the
    // lock over.
    {
        std::lock_guard<std::mutex> drive(mDriveMutex);
        mDriver = DRIVER_SERVICE;
        shutdown();
        sState = STOPPED;
        mDriver = DRIVER_NONE;
    }
    // A guest waiting for the lock finds the service stopped.
    std::lock_guard<std::mutex> lock(mHandOverMutex);
    mHandOverCond.notify_all();
}

bool HttpService::guestsActive() const
{
    if (mDriver.load() == DRIVER_GUEST || mGuestsWaiting.load() > 0)
    {
        return true;
    }
    const std::int64_t left = mLastGuestLeft.load();
    const std::int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
    return left != 0 && now - left < std::chrono::nanoseconds(STANDBY_PERIOD).count();
}

bool HttpService::isGuestDriving() const
{
    return mDriver.load() == DRIVER_GUEST || mGuestsWaiting.load() > 0;
}

void HttpService::standBy()
{
    // Not woken by new requests: a guest takes them up, or this thread at
    // the end of the period.
    std::unique_lock<std::mutex> lock(mStandbyMutex);
    mStandbyCond.wait_for(lock, STANDBY_PERIOD, [this]() { return isExitRequested(); });
}

bool HttpService::driveAsGuest(const std::function<bool()>& done, std::chrono::steady_clock::time_point until)
{
    if (!isRunning() || isExitRequested() || done())
    {
        return false;
    }
    std::unique_lock<std::mutex> drive(mDriveMutex, std::try_to_lock);
    if (!drive.owns_lock())
    {
        if (mDriver.load() == DRIVER_GUEST)
        {
            return false;
        }
        // The service thread drives: it hands over at the end of its turn,
        // which the wake-up cuts short. Looked at again every period, in
        // case a guest took the lock meanwhile (it delivers for this thread
        // too) or the replies came.
        ++mGuestsWaiting;
        mRequestQueue->wakeAll();
        {
            std::unique_lock<std::mutex> lock(mHandOverMutex);
            while (!drive.owns_lock() && !done() && mDriver.load() != DRIVER_GUEST &&
                   std::chrono::steady_clock::now() < until)
            {
                mHandOverCond.wait_until(lock,
                                         std::min(until, std::chrono::steady_clock::now() + STANDBY_PERIOD),
                                         [&drive]() { return drive.try_lock(); });
            }
        }
        --mGuestsWaiting;
        if (!drive.owns_lock())
        {
            return false;
        }
    }
    if (!isRunning() || isExitRequested())
    {
        return false;
    }
    struct Driving
    {
        HttpService* mService;
        ~Driving()
        {
            mService->mLastGuestLeft = std::chrono::steady_clock::now().time_since_epoch().count();
            mService->mDriver = DRIVER_NONE;
            if (mService->isExitRequested())
            {
                mService->mStandbyCond.notify_all();
            }
        }
    } driving{this};
    mDriver = DRIVER_GUEST;
    auto interrupted = [this]() { return isExitRequested() || mRequestQueue->hasWork(); };
    while (!isExitRequested())
    {
        try
        {
            processRequestQueue(SPEED_NORMAL);
            const ELoopSpeed speed = processStages();
            if (done() || isExitRequested())
            {
                break;
            }
            const auto now = std::chrono::steady_clock::now();
            if (now >= until)
            {
                break;
            }
            // Rounded up: a wait of no time would spin through the rest.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now);
            if (mTransport->getActiveCount() > 0)
            {
                mTransport->waitForActivity(std::min(left, std::chrono::milliseconds(LOOP_PAUSE)),
                                            interrupted);
            }
            else if (speed == SPEED_IDLE)
            {
                // Nothing runs or waits: driving cannot bring a reply.
                break;
            }
            else
            {
                // Retries wait for their time.
                mRequestQueue->waitForWork(std::min(left, std::chrono::milliseconds(LOOP_PAUSE)));
            }
        }
        catch (const QDContinueError&)
        {
            QD_LOG_UNHANDLED_EXCEPTION(std::string());
            break;
        }
        catch (const std::bad_alloc&)
        {
            QDMemory::logMemoryInfo(true);
            QDError::QDCallStacks::print();
            QD_LOG_ERROR("CoreHttp") << "Bad memory allocation in HttpService::driveAsGuest()!";
            break;
        }
    }
    return true;
}

void HttpService::pauseBetweenTurns(ELoopSpeed loop)
{
    auto interrupted = [this]()
    { return isExitRequested() || mRequestQueue->hasWork() || mGuestsWaiting.load() > 0; };
    // A finished transfer may have freed room for a waiting request: the
    // next turn starts it at once.
    if (loop != SPEED_IDLE && mTransport->completedInLastPass() && mPolicy->hasReadyRequests())
    {
        return;
    }
    // A reply just went out and nothing else is in flight: its requester
    // usually answers with a new request within microseconds, which is
    // cheaper to watch for than to be woken for.
    if (mTransport->getActiveCount() == 0 && mTransport->completedInLastPass() &&
        QDCoreInt::spinUntil(REQUEST_SPIN_LIMIT, interrupted))
    {
        return;
    }
    // Transfers run: wait on their sockets, so that their bytes are taken up
    // as they arrive. A new operation, a stop or a waiting guest ends either
    // wait early.
    if (mTransport->getActiveCount() > 0)
    {
        mTransport->waitForActivity(LOOP_PAUSE, interrupted);
    }
    else if (!interrupted())
    {
        // Idle: until the next operation; retries waiting for their time
        // are looked at every LOOP_PAUSE.
        mRequestQueue->waitForWork(loop == SPEED_IDLE ? IDLE_WAIT : LOOP_PAUSE, interrupted);
    }
}

HttpService::ELoopSpeed HttpService::processStages()
{
    int speed = mPolicy->processReadyQueue();
    speed = std::min(speed, static_cast<int>(SPEED_IDLE));
    speed = std::min(speed, static_cast<int>(mTransport->processTransport()));
    return static_cast<ELoopSpeed>(speed);
}

HttpService::ELoopSpeed HttpService::processRequestQueue(ELoopSpeed loop)
{
    HttpRequestQueue::OpContainer ops;
    mRequestQueue->fetchAll(loop == SPEED_IDLE, ops);
    for (auto& op : ops)
    {
        if (isExitRequested())
        {
            continue;
        }
        const long globalTrace = mPolicy->getGlobalOptions().mTrace;
        if (globalTrace > op->mTracing)
        {
            op->mTracing = static_cast<int>(globalTrace);
        }
        if (op->mTracing > TRACE_NONE)
        {
            QD_LOG_INFO("CoreHttp") << "TRACE, FromRequestQueue, Handle:  "
                                    << static_cast<const void*>(op->getHandle());
        }
        // A continuable error of one operation must not lose the rest of
        // the batch, which has already left the request queue.
        try
        {
            op->stageFromRequest(this);
        }
        catch (const QDContinueError&)
        {
            QD_LOG_UNHANDLED_EXCEPTION(std::string());
        }
    }
    return SPEED_IDLE;
}

HttpStatus HttpService::setPolicyOption(HttpRequest::EPolicyOption opt, HttpRequest::policy_t pclass,
                                        long value, long* ret_value)
{
    HttpStatus status =
        HttpPolicyOptions::check(opt, pclass, HttpPolicyOptions::VALUE_LONG, true, isRunning(), mLastPolicy);
    if (!status)
    {
        return status;
    }
    if (pclass == GLOBAL_CLASS_ID)
    {
        return setGlobalOption(mPolicy->getGlobalOptions(), opt, value, ret_value);
    }
    status = mPolicy->getClassOptions(pclass).set(opt, value);
    if (!status)
    {
        return status;
    }
    mTransport->policyUpdated(static_cast<int>(pclass));
    if (ret_value)
    {
        status = mPolicy->getClassOptions(pclass).get(opt, ret_value);
    }
    return status;
}

HttpStatus HttpService::setPolicyOption(HttpRequest::EPolicyOption opt, HttpRequest::policy_t pclass,
                                        const std::string& value, std::string* ret_value)
{
    HttpStatus status = HttpPolicyOptions::check(opt, pclass, HttpPolicyOptions::VALUE_STRING, true,
                                                 isRunning(), mLastPolicy);
    if (!status)
    {
        return status;
    }
    // Text options are global only: the check refuses them for a class.
    return setGlobalOption(mPolicy->getGlobalOptions(), opt, value, ret_value);
}

HttpStatus HttpService::setPolicyOption(HttpRequest::EPolicyOption opt, HttpRequest::policy_t pclass,
                                        HttpRequest::SSLVerifyCallback value,
                                        HttpRequest::SSLVerifyCallback* ret_value)
{
    HttpStatus status = HttpPolicyOptions::check(opt, pclass, HttpPolicyOptions::VALUE_CALLBACK, true,
                                                 isRunning(), mLastPolicy);
    if (!status)
    {
        return status;
    }
    return setGlobalOption(mPolicy->getGlobalOptions(), opt, value, ret_value);
}

HttpStatus HttpService::getPolicyOption(HttpRequest::EPolicyOption opt, HttpRequest::policy_t pclass,
                                        long* ret_value)
{
    HttpStatus status =
        HttpPolicyOptions::check(opt, pclass, HttpPolicyOptions::VALUE_LONG, false, isRunning(), mLastPolicy);
    if (!status)
    {
        return status;
    }
    if (pclass == GLOBAL_CLASS_ID)
    {
        return mPolicy->getGlobalOptions().get(opt, ret_value);
    }
    return mPolicy->getClassOptions(pclass).get(opt, ret_value);
}

HttpStatus HttpService::getPolicyOption(HttpRequest::EPolicyOption opt, HttpRequest::policy_t pclass,
                                        std::string* ret_value)
{
    HttpStatus status = HttpPolicyOptions::check(opt, pclass, HttpPolicyOptions::VALUE_STRING, false,
                                                 isRunning(), mLastPolicy);
    if (!status)
    {
        return status;
    }
    return mPolicy->getGlobalOptions().get(opt, ret_value);
}

} // namespace QDCore
