/*
 * Carries a signal from delivery to an orderly quit or a controlled crash. The signal handler sets
 * lock-free flags, the error thread polls them through processPendingSignals(), and setStatus()
 * publishes the outcome in sStatus, in its mirror and on the event pump. For a fatal signal two
 * threads work hand in hand: the one that was hit sleeps in handle_fatal() while the error thread
 * sets the error status, runs the crash handler and sets the stopped status. That last change
 * releases the sleeper, which restores the default dispositions and raises the signal again.
 */
#include "qdapp.h"

#include "qdcleanup.h"
#include "qdcommon.h"
#include "qderror.h"
#include "qderrorcontrol.h"
#include "qdevents.h"
#include "qdlivefile.h"
#include "qdthread.h"
#include "qdtimer.h"

#include <apr_signal.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <map>

#include <sys/types.h>
#include <unistd.h>

const int QD_SMACKDOWN_SIGNAL = SIGUSR1;
const int QD_HEARTBEAT_SIGNAL = SIGUSR2;

// The initial stopped status would end the error thread at once; the constructor sets running
// before startErrorThread() can be called.
QDScalarCond<QDApp::EAppStatus> QDApp::sStatus(QDApp::APP_STATUS_STOPPED);
QDApp* QDApp::sApplication = nullptr;
QDAppErrorHandler QDApp::sErrorHandler = nullptr;
int QDApp::sDisableCrashlogger = 0;
int QDApp::sLogInSignal = 0;
std::atomic<int> QDApp::sErrorThreadRunning(0);

class QDErrorThread : public QDThread
{
public:
    QDErrorThread() : QDThread("Error", nullptr), mUserDatap(nullptr) {}

    void setUserData(void* data) { mUserDatap = data; }
    void* getUserData() const { return mUserDatap; }

    void run() override;

private:
    void* mUserDatap;
};

namespace
{

// The signal handler may only touch lock-free atomics: everything it learns
// is recorded here and acted on by the error thread.
static_assert(std::atomic<int>::is_always_lock_free);

// A copy of the status that the signal handler can read without the lock.
std::atomic<int> sStatusMirror(QDApp::APP_STATUS_STOPPED);
// Counts of received signals, for the log lines written later.
std::atomic<int> sSignalCounts[NSIG];
std::atomic<int> sQuitRequested(0);
// The signal to re-raise once the crash handler is done; 0 when no fatal
// signal is being handled.
std::atomic<int> sFatalSignal(0);
// sFatalSignal is never reset, so this flag is what makes processPendingSignals() set the error
// status only once.
std::atomic<int> sFatalFlagged(0);
std::atomic<int> sSmackdown(0);
std::atomic<int> sChildPid(0);
// Kernel thread id of the error thread, 0 while it is not inside run().
std::atomic<pid_t> sErrorThreadTid(0);

// Shared by install_handler() and clear_signals(), so a signal that gets the handler also gets its
// default back.
const int sHandledSignals[] = {SIGABRT,
                               SIGALRM,
                               SIGBUS,
                               SIGFPE,
                               SIGHUP,
                               SIGILL,
                               SIGPIPE,
                               SIGSEGV,
                               SIGSYS,
                               QD_HEARTBEAT_SIGNAL,
                               QD_SMACKDOWN_SIGNAL,
                               SIGCHLD,
                               SIGTERM,
                               SIGINT,
                               SIGQUIT};

const std::map<QDApp::EAppStatus, std::string>& statusDesc()
{
    static const std::map<QDApp::EAppStatus, std::string> desc = {
        {QDApp::APP_STATUS_RUNNING, "running"},
        {QDApp::APP_STATUS_QUITTING, "quitting"},
        {QDApp::APP_STATUS_STOPPED, "stopped"},
        {QDApp::APP_STATUS_ERROR, "error"},
    };
    return desc;
}

void install_handler(void (*handler)(int, siginfo_t*, void*))
{
    struct sigaction act;
    std::memset(&act, 0, sizeof(act));
    act.sa_sigaction = handler;
    act.sa_flags = SA_SIGINFO;
    // With an empty mask only the signal being handled is blocked, so a different fatal signal can
    // still interrupt the handler and enter handle_fatal() again.
    sigemptyset(&act.sa_mask);
    for (int signum : sHandledSignals)
    {
        sigaction(signum, &act, nullptr);
    }
}

// ms must stay below 1000 because all of it goes into the nanosecond field: 10 becomes 10000000.
void signal_safe_sleep_ms(long ms)
{
    struct timespec req = {0, ms * 1000000L};
    struct timespec rem;
    while (nanosleep(&req, &rem) != 0 && errno == EINTR)
    {
        req = rem;
    }
}

// Without the reset the raised signal would land in the handler again. If signum is the signal
// being handled, it is blocked and takes effect only when the handler returns, which is why
// callers return right after this.
void die_with(int signum)
{
    clear_signals();
    raise(signum);
}

void handle_fatal(int reraise)
{
    int expected = 0;
    // Only the first fatal signal swaps 0 for its number; a SIGSEGV on a second thread finds the
    // slot taken.
    bool already_handling = !sFatalSignal.compare_exchange_strong(expected, reraise);
    // A second fatal signal, or one on the error thread itself (which would
    // otherwise wait for itself), dies at once.
    if (already_handling || sStatusMirror.load() == QDApp::APP_STATUS_ERROR ||
        (sErrorThreadTid.load() != 0 && sErrorThreadTid.load() == gettid()))
    {
        die_with(reraise);
        return;
    }
    if (QDApp::isCrashloggerDisabled())
    {
        static const char text[] =
            "Fatal signal received, not handling the crash here, passing back to operating system\n";
        ssize_t written = write(STDERR_FILENO, text, sizeof(text) - 1);
        (void)written;
        die_with(reraise);
        return;
    }
    // The error thread sets the error status, runs the crash handler and
    // then stops the application.
    while (QDApp::sErrorThreadRunning.load() && sStatusMirror.load() != QDApp::APP_STATUS_STOPPED)
    {
        // Both conditions are needed: with no error thread running, nobody would set the stopped
        // status and the wait would not end.
        signal_safe_sleep_ms(10);
    }
    die_with(reraise);
}

// Signals that match no case, such as SIGPIPE, SIGALRM and the heartbeat, are only counted, so the
// process survives them.
void default_unix_signal_handler(int signum, siginfo_t* info, void*)
{
    if (signum > 0 && signum < NSIG)
    {
        sSignalCounts[signum].fetch_add(1);
    }
    switch (signum)
    {
    case SIGHUP:
    case SIGINT:
    case SIGTERM:
        sQuitRequested.store(1);
        return;
    case SIGABRT:
        // Unlike a smackdown, a plain abort does not wait for the crash handler.
        die_with(SIGABRT);
        return;
    case SIGCHLD:
        sChildPid.store(info ? info->si_pid : 0);
        return;
    case SIGQUIT:
    case SIGILL:
    case SIGFPE:
    case SIGBUS:
    case SIGSEGV:
        handle_fatal(signum);
        return;
    default:
        if (signum == QD_SMACKDOWN_SIGNAL)
        {
            // Stored before handle_fatal() records the signal, so that processPendingSignals()
            // sees it together with sFatalSignal. The process then dies of SIGABRT, not of the
            // smackdown signal.
            sSmackdown.store(1);
            handle_fatal(SIGABRT);
        }
        return;
    }
}

void log_received_signals()
{
    for (int signum = 1; signum < NSIG; ++signum)
    {
        // The count is taken even when logging is off, so switching sLogInSignal on later does not
        // report old signals. Three SIGCHLD since the last pass are reported once, with the pid
        // stored last.
        int count = sSignalCounts[signum].exchange(0);
        if (!count || !QDApp::sLogInSignal)
        {
            continue;
        }
        QD_LOG_INFO() << "Signal handler - Got signal " << signum << " - "
                      << apr_signal_description_get(signum);
        switch (signum)
        {
        case SIGHUP:
        case SIGINT:
        case SIGTERM:
            QD_LOG_WARN() << "Signal handler - Got SIGINT, HUP, or TERM, exiting gracefully";
            break;
        case SIGABRT:
            break;
        case SIGCHLD:
            QD_LOG_INFO() << "Signal handler - Got SIGCHLD from " << sChildPid.load();
            break;
        case SIGQUIT:
        case SIGILL:
        case SIGFPE:
        case SIGBUS:
        case SIGSEGV:
            QD_LOG_WARN() << "Signal handler - Handling fatal signal!";
            break;
        default:
            if (signum == QD_SMACKDOWN_SIGNAL)
            {
                QD_LOG_WARN() << "Signal handler - Handling smackdown signal!";
                QD_LOG_WARN() << "Signal handler - Handling fatal signal!";
            }
            else
            {
                QD_LOG_INFO() << "Signal handler - Unhandled signal " << signum << ", ignoring!";
            }
            break;
        }
    }
}

} // namespace

void setup_signals()
{
    install_handler(default_unix_signal_handler);
}

void clear_signals()
{
    struct sigaction act;
    std::memset(&act, 0, sizeof(act));
    act.sa_handler = SIG_DFL;
    act.sa_flags = SA_SIGINFO;
    sigemptyset(&act.sa_mask);
    for (int signum : sHandledSignals)
    {
        sigaction(signum, &act, nullptr);
    }
}

void QDApp::processPendingSignals()
{
    log_received_signals();

    if (sQuitRequested.exchange(0))
    {
        if (!isExiting())
        {
            setQuitting();
        }
        else if (sLogInSignal)
        {
            QD_LOG_INFO() << "Signal handler - Already trying to quit, ignoring signal!";
        }
    }

    // Handled after the quit request, so when both are pending the error status is the one that
    // stays.
    if (sFatalSignal.load() && !sFatalFlagged.exchange(1))
    {
        if (sLogInSignal)
        {
            QD_LOG_WARN() << "Signal handler - Flagging error status and waiting for shutdown";
        }
        else if (sSmackdown.load())
        {
            // A forced abort silences the log so nothing is written from here on.
            QDError::setDefaultLevel(QDError::LEVEL_NONE);
        }
        setStatus(APP_STATUS_ERROR);
    }
}

void QDErrorThread::run()
{
    // Stored before the running flag: by the time a crash on this thread could make handle_fatal()
    // wait, the id is there to prevent it.
    sErrorThreadTid.store(gettid());
    QDApp::sErrorThreadRunning.store(1);
    QD_LOG_INFO() << "thread_error - Waiting for an error";

    auto finished = [](QDApp::EAppStatus status)
    { return status == QDApp::APP_STATUS_ERROR || status == QDApp::APP_STATUS_STOPPED; };
    while (true)
    {
        QDApp::processPendingSignals();
        if (finished(QDApp::sStatus.get()))
        {
            break;
        }
        // Wakes at once on a change of status; signals are picked up within
        // 10 ms since the handler cannot notify.
        QDApp::sStatus.wait_for(std::chrono::milliseconds(10), finished);
    }

    // An ordinary shutdown leaves the loop with the stopped status and skips the crash handler.
    if (QDApp::isError())
    {
        QDApp::runErrorHandler();
        if (QDApp::sLogInSignal)
        {
            QD_LOG_WARN() << "Signal handler - App is stopped, reraising signal";
        }
    }
    QDApp::sErrorThreadRunning.store(0);
    sErrorThreadTid.store(0);
}

QDApp::QDApp()
{
    setStatus(APP_STATUS_RUNNING);
    QDCommon::initClass();
    mOptions = QDSD::emptyArray();
    // Five undefined layers; getOption() searches from index 0, so a lower index wins over a
    // higher one.
    for (int i = 0; i < 5; ++i)
    {
        mOptions.append(QDSD());
    }
    sApplication = this;
    std::memset(mMinidumpPath, 0, sizeof(mMinidumpPath));
}

QDApp::~QDApp()
{
    mLiveFiles.clear();

    setStatus(APP_STATUS_STOPPED);

    if (mThreadErrorp)
    {
        // The error thread leaves its loop as soon as it sees the status;
        // give it a moment so that stopping the thread finds it finished.
        for (int i = 0; i < 20 && sErrorThreadRunning.load(); ++i)
        {
            // At most 20 sleeps of 1 ms, which is longer than one 10 ms wait of the error thread.
            ms_sleep(1);
        }
        mThreadErrorp.reset();
    }

    log_subsystem_cleanup(QDError::LEVEL_DEBUG, __FILE__, __LINE__, "virtual QDApp::~QDApp()", "QDCommon");
    QDCommon::cleanupClass();

    // Another QDApp may have been constructed since; its registration is left alone.
    if (sApplication == this)
    {
        sApplication = nullptr;
    }
}

QDApp* QDApp::instance()
{
    return sApplication;
}

int QDApp::getPid()
{
    return static_cast<int>(getpid());
}

// Not for use in the signal handler: it locks sStatus and posts an event, so the handler leaves
// the change to the error thread.
void QDApp::setStatus(EAppStatus status)
{
    sStatus.update_all(
        [status](EAppStatus& data)
        {
            data = status;
            // Stored within the update of sStatus, so two threads changing the status cannot leave
            // the mirror on the older value.
            sStatusMirror.store(status);
        });

    // Once the pumps are gone, a late change still updates the status but is not announced.
    if (QDEventPumps::wasDeleted())
    {
        return;
    }

    QDSD value;
    auto found = statusDesc().find(status);
    if (found != statusDesc().end())
    {
        value = QDSD(found->second);
    }
    else
    {
        value = QDSD(static_cast<int>(status));
    }
    QDSD event = QDSD::emptyMap();
    event["status"] = value;
    QDEventPumps::getInstance()->obtain("QDApp").post(event);
}

void QDApp::setQuitting()
{
    if (isExiting())
    {
        return;
    }
    QD_LOG_INFO() << "Setting app state to QUITTING";
    setStatus(APP_STATUS_QUITTING);
}

bool QDApp::isRunning()
{
    return sStatus.get() == APP_STATUS_RUNNING;
}

bool QDApp::isQuitting()
{
    return sStatus.get() == APP_STATUS_QUITTING;
}

bool QDApp::isStopped()
{
    return sStatus.get() == APP_STATUS_STOPPED;
}

bool QDApp::isError()
{
    return sStatus.get() == APP_STATUS_ERROR;
}

bool QDApp::isExiting()
{
    return isQuitting() || isError();
}

QDSD QDApp::getOption(const std::string& name) const
{
    for (int i = 0; i < static_cast<int>(mOptions.size()); ++i)
    {
        QDSD value = mOptions.get(i).get(name);
        if (value.isDefined())
        {
            return value;
        }
    }
    return QDSD();
}

void QDApp::setupErrorHandling(bool)
{
    // A fatal signal that arrives before the error thread is running ends the process without the
    // crash handler.
    setup_signals();
    startErrorThread();
}

void QDApp::startErrorThread()
{
    // A second call does nothing while the first thread object exists.
    if (mThreadErrorp)
    {
        return;
    }
    QD_LOG_INFO() << "Starting error thread";
    mThreadErrorp = std::make_unique<QDErrorThread>();
    mThreadErrorp->setUserData(this);
    mThreadErrorp->start();
}

void QDApp::setErrorHandler(QDAppErrorHandler handler)
{
    sErrorHandler = handler;
}

void QDApp::runErrorHandler()
{
    if (sErrorHandler)
    {
        sErrorHandler();
    }
    // Set even when no handler is installed, since handle_fatal() waits for it.
    setStatus(APP_STATUS_STOPPED);
}

void QDApp::disableCrashlogger()
{
    sDisableCrashlogger = 1;
}

bool QDApp::isCrashloggerDisabled()
{
    return sDisableCrashlogger == 1;
}

void QDApp::writeMiniDump()
{
}

void QDApp::setDebugFileNames(const std::string& path)
{
    mStaticDebugFileName = path + "static_debug_info.log";
    mDynamicDebugFileName = path + "dynamic_debug_info.log";
}

void QDApp::addLiveFile(QDLiveFile* livefile)
{
    if (livefile)
    {
        mLiveFiles.emplace_back(livefile);
    }
}
