#ifndef QD_QDEXCEPTION_H
#define QD_QDEXCEPTION_H

#include "qdcleanup.h"

#include <boost/exception/exception.hpp>
#include <boost/exception/info.hpp>
#include <boost/stacktrace/stacktrace.hpp>
#include <boost/throw_exception.hpp>

#include <iosfwd>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

// Base of the program's own exceptions: a what-text plus Boost error
// information, so that a stack trace can be attached where it is thrown.
class QDException : public std::runtime_error, public boost::exception
{
public:
    explicit QDException(const std::string& what) : std::runtime_error(what) {}
};

// An error after which the catching loop carries on with its next unit of work.
class QDContinueError : public QDException
{
public:
    explicit QDContinueError(const std::string& what) : QDException(what) {}
};

using errinfo_stacktrace_ = boost::error_info<struct errinfo_stacktrace_tag_, boost::stacktrace::stacktrace>;

// Renders an attached stack trace as bare frame addresses, without symbol
// lookup, when Boost prints an exception's diagnostic information.
std::string to_string(const errinfo_stacktrace_& info);

// Attaches the calling thread's stack trace to the exception.
void annotate_exception_(boost::exception& exc);

// Throws the exception with Boost error information, the throwing function's
// signature, file and line, and the current stack trace attached.
#define QD_THROW(x)                                                                                          \
    do                                                                                                       \
    {                                                                                                        \
        auto qdThrowException_ = boost::enable_error_info(x);                                                \
        annotate_exception_(qdThrowException_);                                                              \
        boost::throw_exception(qdThrowException_, BOOST_CURRENT_LOCATION);                                   \
    } while (0)

// Report the exception currently being handled: as a warning, or fatally.
void log_unhandled_exception_(const char* file, int line, const char* pretty_function,
                              const std::string& context);
void crash_on_unhandled_exception_(const char* file, int line, const char* pretty_function,
                                   const std::string& context);

#define QD_LOG_UNHANDLED_EXCEPTION(context)                                                                  \
    log_unhandled_exception_(__FILE__, __LINE__, BOOST_CURRENT_FUNCTION, context)
#define QD_CRASH_ON_UNHANDLED_EXCEPTION(context)                                                             \
    crash_on_unhandled_exception_(__FILE__, __LINE__, BOOST_CURRENT_FUNCTION, context)

// Context texts of the calling thread, with a use count each, for debug output.
// Each thread has its own table; no lock is needed.
class QDContextStrings
{
public:
    static void addContextString(const std::string& str);
    static void removeContextString(const std::string& str);
    // Writes "text[count]" and a line feed per entry, in text order.
    static void output(std::ostream& os);

private:
    std::map<std::string, int> mContextStrings;
};

// Streaming this writes the calling thread's context table.
class QDContextStatus
{
};

std::ostream& operator<<(std::ostream& os, const QDContextStatus& context_status);

// Marks what the current scope is doing for as long as it lives. Must end on the
// thread that made it.
class QDContextScope
{
public:
    explicit QDContextScope(const std::string& str) : mContext(str)
    {
        QDContextStrings::addContextString(mContext);
    }
    ~QDContextScope() { QDContextStrings::removeContextString(mContext); }
    QDContextScope(const QDContextScope&) = delete;
    QDContextScope& operator=(const QDContextScope&) = delete;

private:
    std::string mContext;
};

// A call-stack record for diagnostics; this build collects no frames.
class QDCallStack
{
public:
    QDCallStack(int skip_count = 0, bool verbose = false);

    friend std::ostream& operator<<(std::ostream& s, const QDCallStack& call_stack);

private:
    std::vector<std::string> mStack;
    [[maybe_unused]] bool mIsVerbose;
    [[maybe_unused]] int mSkipCount;
};

// Collects nothing in this build: returns false and leaves the lines alone.
bool qd_get_stack_trace(std::vector<std::string>& lines);

#endif
