#ifndef QD_QDPROCESS_H
#define QD_QDPROCESS_H

#include "qderror.h"
#include "qdexception.h"
#include "qdinitparam.h"
#include "qdsd.h"
#include "qdsdparam.h"

#include <apr_pools.h>
#include <apr_thread_proc.h>

#include <boost/core/demangle.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <typeinfo>

class QDEventPump;
class QDProcess;
using QDProcessPtr = std::shared_ptr<QDProcess>;

// Thrown by the QDProcess constructor when the child cannot be launched.
class QDProcessError : public QDException
{
public:
    explicit QDProcessError(const std::string& what) : QDException(what) {}
};

// One child program, launched from a parameter block and followed until it
// ends. Its end is noticed by polling once per "mainloop" post, and reported
// on the pump named by "postend". Pipes to the child's standard streams are
// read and written without blocking on the same posts.
class QDProcess
{
    QD_LOG_CLASS(QDProcess);

public:
    // How one of the child's standard streams is connected: empty type
    // inherits the program's own handle, "pipe" makes a monitored pipe.
    struct FileParam : public QDInitParam::Block<FileParam>
    {
        Optional<std::string> type;
        Optional<std::string> name;

        FileParam(const std::string& tp = std::string(), const std::string& nm = std::string());
    };

    struct Params : public QDInitParam::Block<Params>
    {
        Mandatory<std::string> executable;
        Multiple<std::string> args;
        Optional<std::string> cwd;
        Optional<bool> autokill;
        Optional<bool> attached;
        Multiple<FileParam, AtMost<3>> files;
        Optional<std::string> postend;
        Optional<std::string> desc;

        Params();
    };
    using QDSDOrParams = QDSDParamAdapter<Params>;

    enum FILESLOT
    {
        STDIN = 0,
        STDOUT = 1,
        STDERR = 2,
        NSLOTS = 3
    };

    enum state : std::int32_t
    {
        UNSTARTED = 0,
        RUNNING = 1,
        EXITED = 2,
        KILLED = 3
    };

    struct Status
    {
        std::int32_t mState = UNSTARTED;
        // Exit code, signal number, or raw wait status; 0 until the end.
        std::int32_t mData = 0;
    };

    class BasePipe
    {
    public:
        using size_type = std::size_t;
        static const size_type npos;

        virtual ~BasePipe();
        // Bytes buffered: still to send (write pipe), received and not yet
        // consumed (read pipe).
        virtual size_type size() const = 0;
    };

    class WritePipe : public BasePipe
    {
    public:
        // What is written here is sent to the child on later ticks.
        virtual std::ostream& get_ostream() = 0;
    };

    class ReadPipe : public BasePipe
    {
    public:
        // Reading through the stream consumes. Its end-of-file state is never
        // cleared by the pipe: test with find() or size() before reading.
        virtual std::istream& get_istream() = 0;
        virtual std::string getline() = 0;
        virtual std::string read(size_type len) = 0;
        virtual std::string peek(size_type offset = 0, size_type len = npos) const = 0;
        virtual size_type find(const std::string& seek, size_type offset = 0) const = 0;
        virtual size_type find(char seek, size_type offset = 0) const = 0;
        // Data notices: "data" (at most getLimit() bytes), "len", "slot",
        // "name", "desc", "eof".
        virtual QDEventPump& getPump() = 0;
        virtual void setLimit(size_type limit) = 0;
        virtual size_type getLimit() const = 0;
    };

    class NoPipe : public QDException
    {
    public:
        explicit NoPipe(const std::string& what) : QDException(what) {}
    };

    // An empty pointer when the launch failed: the failure is logged and, when
    // the parameters name a postend pump, posted there.
    static QDProcessPtr create(const QDSDOrParams& params);

    explicit QDProcess(const QDSDOrParams& params);
    virtual ~QDProcess();

    QDProcess(const QDProcess&) = delete;
    QDProcess& operator=(const QDProcess&) = delete;

    bool isRunning() const { return mStatus.mState == RUNNING; }
    static bool isRunning(const QDProcessPtr& process) { return process && process->isRunning(); }

    // Asks a running child to end (SIGTERM). True when the child is known to
    // have ended already; the end of a running child arrives later.
    bool kill(const std::string& who = std::string());
    static bool kill(const QDProcessPtr& process, const std::string& who = std::string())
    {
        return !process || process->kill(who);
    }

    Status getStatus() const { return mStatus; }
    std::string getStatusString() const;
    static std::string getStatusString(const std::string& desc, const Status& status);
    std::int32_t getProcessID() const { return mProcess.pid; }
    std::string getDesc() const { return mDesc; }

    static std::string basename(const std::string& path);
    static std::string whichfile(int index);

    template <class PIPETYPE> PIPETYPE* getPipePtr(std::string& error, FILESLOT slot)
    {
        if (slot < 0 || slot >= NSLOTS)
        {
            error = mDesc + " has no slot " + std::to_string(static_cast<int>(slot));
            return nullptr;
        }
        if (!mPipes[slot])
        {
            error = mDesc + " " + whichfile(slot) + " not a monitored pipe";
            return nullptr;
        }
        PIPETYPE* pipe = dynamic_cast<PIPETYPE*>(mPipes[slot].get());
        if (!pipe)
        {
            error = mDesc + " " + whichfile(slot) + " not a " + boost::core::demangle(typeid(PIPETYPE).name());
            return nullptr;
        }
        error.clear();
        return pipe;
    }

    template <class PIPETYPE> PIPETYPE& getPipe(FILESLOT slot)
    {
        std::string error;
        PIPETYPE* pipe = getPipePtr<PIPETYPE>(error, slot);
        if (!pipe)
        {
            QD_THROW(NoPipe(error));
        }
        return *pipe;
    }

    ReadPipe& getReadPipe(FILESLOT slot) { return getPipe<ReadPipe>(slot); }
    WritePipe& getWritePipe(FILESLOT slot) { return getPipe<WritePipe>(slot); }

    // One line without its line feed and trailing carriage returns; a line
    // made only of carriage returns is returned unchanged.
    static std::string getline(std::istream& in);

    // Registered with APR's other-child registry.
    static void status_callback(int reason, void* data, int status);
    void handle_status(int reason, int status);

private:
    friend class QDProcessListener;

    // The pipe reads and the termination notice of an ended child.
    void finishEnd();

    std::string mDesc;
    std::string mPostend;
    apr_proc_t mProcess;
    bool mAutokill;
    bool mAttached;
    Status mStatus;
    std::array<std::unique_ptr<BasePipe>, NSLOTS> mPipes;
    // Holds the launch attributes, the pipe handles and the registration; its
    // destruction closes the program's ends of the pipes.
    apr_pool_t* mPool = nullptr;
};

// The printed form of a launch: "cd DIR: " when a directory is given, then
// the program and its arguments, each quoted when it holds a space or quote.
std::ostream& operator<<(std::ostream& out, const QDProcess::Params& params);

#endif
