#ifndef QD_QDCOROS_H
#define QD_QDCOROS_H

#include "qdexception.h"
#include "qdinstancetracker.h"
#include "qdsingleton.h"

#include <boost/fiber/fss.hpp>
#include <boost/function.hpp>

#include <cstdint>
#include <deque>
#include <exception>
#include <string>

// Launches and keeps track of coroutines: cooperative tasks, each on a fiber
// with a stack of its own, that run on the thread that launched them and give
// the processor back whenever they wait (see qdeventcoro.h for the waits).
// No exception escapes a coroutine: stop exceptions end it with an info line,
// anything else is logged as a warning.
class QDCoros : public QDSingleton<QDCoros>
{
    QDSINGLETON(QDCoros);

public:
    using callable_t = boost::function<void()>;

    // The stop exceptions. Stop derives from QDContinueError so that loops
    // catching continuable errors also let a stopping coroutine end.
    class Stop : public QDContinueError
    {
    public:
        explicit Stop(const std::string& what) : QDContinueError(what) {}
    };

    class Stopping : public Stop
    {
    public:
        explicit Stopping(const std::string& what) : Stop(what) {}
    };

    class Stopped : public Stop
    {
    public:
        explicit Stopped(const std::string& what) : Stop(what) {}
    };

    class Shutdown : public Stop
    {
    public:
        explicit Shutdown(const std::string& what) : Stop(what) {}
    };

    struct ExceptionData
    {
        ExceptionData(const std::string& name, std::exception_ptr exception)
            : mName(name), mException(exception)
        {
        }

        std::string mName;
        std::exception_ptr mException;
    };

    // The record of one coroutine, or of a thread's main routine (empty
    // mName, key "main" followed by a number).
    struct CoroData : public QDInstanceTracker<CoroData, std::string>
    {
        explicit CoroData(const std::string& name);
        // A main-routine record numbered n.
        explicit CoroData(int n);

        std::string mName;
        bool mConsuming = false;
        std::string mStatus;
        double mCreationTime;
    };

    // Starts a coroutine under a unique name made from the prefix and returns
    // that name. The coroutine runs at once, up to its first wait.
    std::string launch(const std::string& prefix, const callable_t& callable);

    // For coroutines launched from now on.
    void setStackSize(int stacksize);
    int getStackSize() const { return mStackSize; }

    // The current coroutine's name; empty on a thread's main routine.
    static std::string getName();
    static void setStatus(const std::string& status);
    static std::string getStatus();
    // Whether the reply listener of this coroutine's waits consumes the reply.
    // Only a named coroutine may set it.
    static void set_consuming(bool consuming);
    static bool get_consuming();

    // Raises Shutdown once the manager is deleted; in a named coroutine,
    // Stopped or Stopping once the application has left "running".
    static void checkStop();

    void printActiveCoroutines(const std::string& when = std::string());

    std::string generateDistinctName(const std::string& prefix) const;

    static CoroData& get_CoroData();

    // Exceptions captured from coroutines, oldest first. Nothing takes them
    // out; they are kept until the manager is destroyed.
    const std::deque<ExceptionData>& getExceptions() const { return mExceptionQueue; }

private:
    ~QDCoros() override;
    void cleanupSingleton() override;

    // The outermost function of every launched coroutine. It never touches
    // the manager after the body returns unless the manager still exists,
    // since the manager may have been deleted while the coroutine waited.
    static void toplevel(std::string name, callable_t callable);

    std::deque<ExceptionData> mExceptionQueue;
    std::int32_t mStackSize = 0x80000;
    boost::fibers::fiber_specific_ptr<CoroData> mCurrent;
};

#endif
