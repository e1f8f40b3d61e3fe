#ifndef QD_QDERROR_H
#define QD_QDERROR_H

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <sstream>
#include <string>
#include <typeinfo>

// Log statements:
//
//     QD_LOG_WARN("Tag1", "Tag2") << "message text " << value;
//     QD_LOG_INFO() << "no tags";
//     QD_LOG_LEVEL(level, "Tag") << ...;
//     QD_LOG_WARN_ONCE("Tag") << ...;
//
// Each statement owns a static call site that decides once, against the
// current configuration, whether it logs; a silenced statement costs two byte
// tests and never evaluates its operands. A passing QD_LOG_ERROR statement
// ends the process after its line is recorded.
//
// A class that wants its name in its log lines declares it at the start of its
// body (the declaration leaves the following members private):
//
//     class Foo
//     {
//         QD_LOG_CLASS(Foo);
//     public:
//         ...
//     };
namespace QDError
{

enum ELevel : std::int32_t
{
    LEVEL_DEBUG = 0,
    LEVEL_INFO = 1,
    LEVEL_WARN = 2,
    LEVEL_ERROR = 3,
    // Never the level of a statement; as a threshold it silences everything.
    LEVEL_NONE = 4
};

// Stands for "no log class" in call sites outside classes that declare one.
class NoClassInfo
{
};

// The static record of one log statement.
class CallSite
{
public:
    CallSite(ELevel level, const char* file, int line, const std::type_info& classInfo, const char* function,
             bool printOnce, const char* const* tags, std::size_t tagCount);
    CallSite(ELevel level, const char* file, int line, const std::type_info& classInfo, const char* function,
             bool printOnce, std::initializer_list<const char*> tags);
    ~CallSite();
    CallSite(const CallSite&) = delete;
    CallSite& operator=(const CallSite&) = delete;

    // The statement's filter: the cached decision, or a fresh one.
    bool test();

    const ELevel mLevel;
    const char* const mFile;
    const int mLine;
    const std::type_info& mClassInfo;
    const char* const mFunction;
    const char** mTags;
    std::size_t mTagCount;
    bool mPrintOnce;

    const char* mLevelString;
    std::string mLocationString;
    std::string mFunctionString;
    std::string mTagString;

    // Written under the log mutex, read without it.
    std::atomic<bool> mCached{false};
    std::atomic<bool> mShouldLog{false};

private:
    void init(const char* const* tags, std::size_t tagCount);
};

class Log
{
public:
    // Decides whether the site logs under the current configuration and caches
    // the answer; false without caching when the log mutex cannot be had.
    static bool shouldLog(CallSite& site);
    // Hands the message built in the stream to every enabled recorder.
    static void flush(const std::ostringstream& out, const CallSite& site);
    // The demangled type name, or the input when it cannot be demangled.
    static std::string demangle(const char* mangled);
};

inline bool CallSite::test()
{
    return mCached.load(std::memory_order_acquire) ? mShouldLog.load(std::memory_order_relaxed)
                                                   : Log::shouldLog(*this);
}

// An output sink of finished log lines.
class Recorder
{
public:
    Recorder();
    virtual ~Recorder();

    // Receives one finished line.
    virtual void recordMessage(ELevel level, const std::string& message) = 0;
    // Consulted before each line is built for this recorder.
    virtual bool enabled() { return true; }

    void showTags(bool show) { mWantsTags = show; }
    void showLocation(bool show) { mWantsLocation = show; }
    void showMultiline(bool show) { mWantsMultiline = show; }

    bool wantsTime() const { return mWantsTime; }
    bool wantsTags() const { return mWantsTags; }
    bool wantsLevel() const { return mWantsLevel; }
    bool wantsLocation() const { return mWantsLocation; }
    bool wantsFunction() const { return mWantsFunction; }
    bool wantsMultiline() const { return mWantsMultiline; }

protected:
    bool mWantsTime;
    bool mWantsTags;
    bool mWantsLevel;
    bool mWantsLocation;
    bool mWantsFunction;
    bool mWantsMultiline;
};

using RecorderPtr = boost::shared_ptr<Recorder>;

// Appends to the recorder list; null is ignored.
void addRecorder(RecorderPtr recorder);
// Removes every entry holding the recorder; null is ignored.
void removeRecorder(RecorderPtr recorder);

// Forwards every line to a callable taking (ELevel, const std::string&).
template <typename CALLABLE> class GenericRecorder : public Recorder
{
public:
    explicit GenericRecorder(const CALLABLE& callable) : mCallable(callable) {}
    void recordMessage(ELevel level, const std::string& message) override { mCallable(level, message); }

private:
    CALLABLE mCallable;
};

// Adds a recorder that calls the callable with each line; keep the result to
// remove it later.
template <typename CALLABLE> RecorderPtr addGenericRecorder(const CALLABLE& callable)
{
    RecorderPtr recorder(new GenericRecorder<CALLABLE>(callable));
    addRecorder(recorder);
    return recorder;
}

std::string abbreviateFile(const std::string& path);
// The text after the first occurrence of prefix; the whole text when it does
// not occur. The text is not modified.
std::string removePrefix(std::string& text, const std::string& prefix);

using FatalFunction = boost::function<void(const std::string&)>;
void setFatalFunction(const FatalFunction& function);
// The last message flushed at ERROR.
std::string getFatalMessage();

// The end of a statement: flushes what was streamed and ends the process after
// an ERROR.
class LogEnd
{
public:
    explicit LogEnd(const CallSite& site) : mSite(site) {}
    void operator&(std::ostream& out) const;

private:
    const CallSite& mSite;
};

// The stream a statement writes into; lives until the statement's end.
class LogStream
{
public:
    std::ostream& stream() { return mStream; }

private:
    std::ostringstream mStream;
};

// Lets a statement's body run once, when its site decides to log.
class LogGate
{
public:
    explicit LogGate(CallSite& site) : mSite(site) {}
    bool open() { return mPending && mSite.test(); }
    void close() { mPending = false; }
    const CallSite& site() const { return mSite; }

private:
    CallSite& mSite;
    bool mPending = true;
};

inline CallSite& levelSite(CallSite* sites, int level)
{
    return sites[level < LEVEL_DEBUG ? LEVEL_DEBUG : (level > LEVEL_ERROR ? LEVEL_ERROR : level)];
}

} // namespace QDError

// The log class of code outside a class that declares its own.
using QDErrorLogClass = QDError::NoClassInfo;

#define QD_LOG_CLASS(name)                                                                                     \
public:                                                                                                        \
    using QDErrorLogClass = name;                                                                              \
                                                                                                               \
private:                                                                                                       \
    static_assert(true, "")

// A statement is a one-pass loop rather than an if/else, so that an unbraced
// "if (x) QD_LOG_...;" compiles without dangling-else warnings. The lambda
// holds the statement's static call site.
#define QD_LOG_IMPL_(level, once, ...)                                                                         \
    for (QDError::LogGate qd_log_gate_([](const char* qd_log_function_) -> QDError::CallSite& {                \
             static QDError::CallSite qd_log_site_(level, __FILE__, __LINE__, typeid(QDErrorLogClass),         \
                                                   qd_log_function_, once, {__VA_ARGS__});                     \
             return qd_log_site_;                                                                              \
         }(__func__));                                                                                         \
         qd_log_gate_.open(); qd_log_gate_.close())                                                            \
    QDError::LogEnd(qd_log_gate_.site()) & QDError::LogStream().stream()

#define QD_LOG_DEBUG(...) QD_LOG_IMPL_(QDError::LEVEL_DEBUG, false, __VA_ARGS__)
#define QD_LOG_INFO(...) QD_LOG_IMPL_(QDError::LEVEL_INFO, false, __VA_ARGS__)
#define QD_LOG_WARN(...) QD_LOG_IMPL_(QDError::LEVEL_WARN, false, __VA_ARGS__)
#define QD_LOG_ERROR(...) QD_LOG_IMPL_(QDError::LEVEL_ERROR, false, __VA_ARGS__)
#define QD_LOG_DEBUG_ONCE(...) QD_LOG_IMPL_(QDError::LEVEL_DEBUG, true, __VA_ARGS__)
#define QD_LOG_INFO_ONCE(...) QD_LOG_IMPL_(QDError::LEVEL_INFO, true, __VA_ARGS__)
#define QD_LOG_WARN_ONCE(...) QD_LOG_IMPL_(QDError::LEVEL_WARN, true, __VA_ARGS__)

// The level is chosen at run time; values above ERROR log at ERROR. The four
// sites are built together on first use.
#define QD_LOG_LEVEL(level, ...)                                                                               \
    for (QDError::LogGate qd_log_gate_(QDError::levelSite(                                                     \
             [](const char* qd_log_function_) -> QDError::CallSite* {                                          \
                 static QDError::CallSite qd_log_sites_[4] = {                                                 \
                     {QDError::LEVEL_DEBUG, __FILE__, __LINE__, typeid(QDErrorLogClass), qd_log_function_,     \
                      false, {__VA_ARGS__}},                                                                   \
                     {QDError::LEVEL_INFO, __FILE__, __LINE__, typeid(QDErrorLogClass), qd_log_function_,      \
                      false, {__VA_ARGS__}},                                                                   \
                     {QDError::LEVEL_WARN, __FILE__, __LINE__, typeid(QDErrorLogClass), qd_log_function_,      \
                      false, {__VA_ARGS__}},                                                                   \
                     {QDError::LEVEL_ERROR, __FILE__, __LINE__, typeid(QDErrorLogClass), qd_log_function_,     \
                      false, {__VA_ARGS__}}};                                                                  \
                 return qd_log_sites_;                                                                         \
             }(__func__),                                                                                      \
             int(level)));                                                                                     \
         qd_log_gate_.open(); qd_log_gate_.close())                                                            \
    QDError::LogEnd(qd_log_gate_.site()) & QDError::LogStream().stream()

#endif
