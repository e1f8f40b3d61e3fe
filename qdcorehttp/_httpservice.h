#ifndef QDCORE_HTTPSERVICE_H
#define QDCORE_HTTPSERVICE_H

#include "_httppolicy.h"
#include "_refcounted.h"
#include "httpcommon.h"
#include "httprequest.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace QDCore
{
class HttpRequestQueue;
class HttpService;
} // namespace QDCore

namespace QDCoreInt
{

// The service thread. The running thread holds its own reference from its
// start until it ends, so the object outlives the thread's last use of it.
class HttpThread : public RefCounted
{
public:
    using thread_func = std::function<void(HttpThread*)>;

    // Holds the creator's reference and starts the thread.
    explicit HttpThread(thread_func func);

    // Waits up to the given time for the thread function to return; true
    // when it has returned.
    bool timedJoin(std::chrono::milliseconds limit);

    // True once the thread function has returned.
    bool hasEnded() const;

protected:
    ~HttpThread() override;

private:
    void run();
    void at_exit();

    thread_func mThreadFunc;
    std::thread mThread;
    mutable std::mutex mEndMutex;
    std::condition_variable mEndCond;
    bool mEnded;
};

} // namespace QDCoreInt

namespace QDCore
{

// The single service object of the HTTP library: owns the scheduler and the
// transport, holds the request queue and runs the service thread, whose loop
// moves operations from the request queue into the scheduler and the
// transport. Also applies policy option changes.
//
// The staging, the scheduler and the transport are used by one thread at a
// time, the holder of the drive lock: the service thread, or a requesting
// thread that waits for its replies and runs the turns itself meanwhile (a
// guest), so that its requests start and finish without being handed to
// another thread and back. While guests keep driving, the service thread
// stands by and looks again every STANDBY_PERIOD; it takes over the work a
// guest leaves behind once no guest has driven for that long.
class HttpService
{
public:
    enum EState : std::int32_t
    {
        NOT_INITIALIZED = -1,
        INITIALIZED = 0,
        RUNNING = 1,
        STOPPED = 2
    };

    enum ELoopSpeed : int
    {
        SPEED_NORMAL = HTTP_SPEED_NORMAL,
        SPEED_IDLE = HTTP_SPEED_IDLE
    };

    // Fatal when an instance exists or the state is not NOT_INITIALIZED.
    static void init(HttpRequestQueue* queue);
    // Stops a running thread (waiting up to 1 s), then destroys the service.
    static void term();

    static HttpService* instanceOf() { return sInstance; }
    static EState getState() { return sState.load(); }
    static bool isRunning() { return sState.load() == RUNNING; }
    static bool isStopped();

    virtual ~HttpService();

    HttpService(const HttpService&) = delete;
    HttpService& operator=(const HttpService&) = delete;

    HttpRequest::policy_t createPolicyClass();

    // Fatal unless INITIALIZED, or STOPPED with no thread object left over
    // from a run that never ended.
    void startThread();

    void stopRequested() { mExitRequested = 1; }
    bool isExitRequested() const { return mExitRequested.load() != 0; }

    // Cancels a waiting or running operation; true when one was found.
    bool cancel(HttpHandle handle);

    // Cancels everything queued, running and waiting.
    void shutdown();

    HttpPolicy& getPolicy() { return *mPolicy; }
    HttpLibcurl& getTransport() { return *mTransport; }
    HttpRequestQueue* getRequestQueue() const { return mRequestQueue; }
    HttpRequest::policy_t getLastPolicy() const { return mLastPolicy; }

    HttpStatus setPolicyOption(HttpRequest::EPolicyOption opt, HttpRequest::policy_t pclass, long value,
                               long* ret_value);
    HttpStatus setPolicyOption(HttpRequest::EPolicyOption opt, HttpRequest::policy_t pclass,
                               const std::string& value, std::string* ret_value);
    HttpStatus setPolicyOption(HttpRequest::EPolicyOption opt, HttpRequest::policy_t pclass,
                               HttpRequest::SSLVerifyCallback value,
                               HttpRequest::SSLVerifyCallback* ret_value);
    HttpStatus getPolicyOption(HttpRequest::EPolicyOption opt, HttpRequest::policy_t pclass, long* ret_value);
    HttpStatus getPolicyOption(HttpRequest::EPolicyOption opt, HttpRequest::policy_t pclass,
                               std::string* ret_value);

    // One turn's intake: takes every queued operation (waiting for one when
    // idle) and stages it, dropping operations behind a stop request.
    ELoopSpeed processRequestQueue(ELoopSpeed loop);

    // Runs the service's turns on the calling thread until done() holds, the
    // time is past until (a wait on sockets may overrun it by less than a
    // millisecond), or nothing is left that could finish. false, at once,
    // when the thread cannot drive: the service does not run, is stopping,
    // or another requesting thread drives already (and delivers for this one
    // too); also when the drive lock was not handed over before until.
    bool driveAsGuest(const std::function<bool()>& done, std::chrono::steady_clock::time_point until);

    // True while a requesting thread drives or waits to.
    bool isGuestDriving() const;

protected:
    explicit HttpService(HttpRequestQueue* queue);

    void threadRun(QDCoreInt::HttpThread* thread);
    // One turn of the loop after the intake: the scheduler and the transport.
    ELoopSpeed processStages();
    // While work is pending, waits at most LOOP_PAUSE before the next turn.
    void pauseBetweenTurns(ELoopSpeed loop);

    static constexpr std::chrono::milliseconds LOOP_PAUSE{2};
    // How long the service thread stands by after a guest's last drive
    // before it takes the work over again.
    static constexpr std::chrono::microseconds STANDBY_PERIOD{1000};
    // The longest wait of an idle service thread between two looks at its
    // queue; new operations, a stop and guests end it early.
    static constexpr std::chrono::milliseconds IDLE_WAIT{1000};
    // How long the thread watches for the next request after a reply went
    // out, before it sleeps.
    static constexpr std::chrono::microseconds REQUEST_SPIN_LIMIT{50};

private:
    static HttpService* sInstance;
    static std::atomic<EState> sState;

    HttpRequestQueue* mRequestQueue;
    std::atomic<int> mExitRequested;
    QDCoreInt::HttpThread* mThread;
    HttpPolicy* mPolicy;
    HttpLibcurl* mTransport;
    HttpRequest::policy_t mLastPolicy;

    enum EDriver : int
    {
        DRIVER_NONE = 0,
        DRIVER_SERVICE = 1,
        DRIVER_GUEST = 2
    };

    // True when the service thread should leave the work to guests for now.
    bool guestsActive() const;
    // The service thread's wait while guests drive.
    void standBy();

    // Held while staging, scheduling or running transfers.
    std::mutex mDriveMutex;
    std::atomic<int> mDriver{DRIVER_NONE};
    // Guests waiting for the service thread to hand the drive lock over.
    std::atomic<int> mGuestsWaiting{0};
    // When a guest last left the drive lock (steady clock, nanoseconds); 0
    // before any.
    std::atomic<std::int64_t> mLastGuestLeft{0};
    std::mutex mStandbyMutex;
    std::condition_variable mStandbyCond;
    // Where guests wait for the service thread to hand the lock over.
    std::mutex mHandOverMutex;
    std::condition_variable mHandOverCond;
};

} // namespace QDCore

#endif
