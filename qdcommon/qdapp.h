#ifndef QD_QDAPP_H
#define QD_QDAPP_H

#include "qdcond.h"
#include "qdrunner.h"
#include "qdsd.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

class QDErrorThread;
class QDLiveFile;

typedef void (*QDAppErrorHandler)();

// Signals besides the standard ones: a forced abort and a heartbeat.
extern const int QD_SMACKDOWN_SIGNAL;
extern const int QD_HEARTBEAT_SIGNAL;

// Install the application's signal handler, or the default disposition, for
// every signal the application handles.
void setup_signals();
void clear_signals();

// Abstract base of the one application object of a process. It owns the
// process-wide application status, announces every change of it on the event
// pump "QDApp", installs the signal handlers and runs the error thread that
// calls the crash handler after a fatal signal.
class QDApp
{
public:
    typedef enum e_app_status : std::int32_t
    {
        APP_STATUS_RUNNING,
        APP_STATUS_QUITTING,
        APP_STATUS_STOPPED,
        APP_STATUS_ERROR
    } EAppStatus;

    QDApp();
    virtual ~QDApp();
    QDApp(const QDApp&) = delete;
    QDApp& operator=(const QDApp&) = delete;

    virtual bool init() = 0;
    virtual bool cleanup() = 0;
    virtual bool frame() = 0;

    static QDApp* instance();
    static int getPid();

    static void setStatus(EAppStatus status);
    // Requests an orderly quit unless one is already under way or a fatal
    // signal is being handled.
    static void setQuitting();
    static bool isRunning();
    static bool isQuitting();
    static bool isStopped();
    static bool isError();
    // Quitting or error.
    static bool isExiting();

    // The value of the first option layer that defines the name; undefined
    // when none does.
    QDSD getOption(const std::string& name) const;

    void setupErrorHandling(bool second_instance = false);
    void startErrorThread();
    void setErrorHandler(QDAppErrorHandler handler);
    static void runErrorHandler();
    void disableCrashlogger();
    static bool isCrashloggerDisabled();
    void writeMiniDump();
    const char* getMiniDumpFilename() const { return mMinidumpPath; }

    // Plain concatenation: the caller supplies the trailing separator.
    void setDebugFileNames(const std::string& path);
    const std::string& getStaticDebugFile() const { return mStaticDebugFileName; }
    const std::string& getDynamicDebugFile() const { return mDynamicDebugFileName; }

    // The application takes ownership; live files are deleted with it.
    void addLiveFile(QDLiveFile* livefile);

    QDRunner& getRunner() { return mRunner; }

    // Carries out what signals asked for since the last call: an orderly
    // quit, or the error status after a fatal signal. The signal handler only
    // records them; the error thread calls this on every pass.
    static void processPendingSignals();

    // The status; change it only through setStatus().
    static QDScalarCond<EAppStatus> sStatus;

    static QDApp* sApplication;
    static QDAppErrorHandler sErrorHandler;
    static int sDisableCrashlogger;
    // Lets the error thread log the signals it acts on; off by default.
    static int sLogInSignal;
    // Read by the signal handler, hence lock-free.
    static std::atomic<int> sErrorThreadRunning;

protected:
    char mMinidumpPath[256];
    std::string mStaticDebugFileName;
    std::string mDynamicDebugFileName;
    std::unique_ptr<QDErrorThread> mThreadErrorp;
    QDRunner mRunner;
    QDSD mOptions;
    std::list<std::unique_ptr<QDLiveFile>> mLiveFiles;
};

#endif
