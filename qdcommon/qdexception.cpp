/*
 * Logs the exception being handled, attaches stack traces to exceptions, and keeps a counted table
 * of context strings for each thread. A thread's table is made by its first addContextString()
 * call and reached through a thread-local pointer, while a separate thread-local owner frees it at
 * thread exit. Removing or printing on a thread without a table does nothing. The call-stack
 * functions at the end give fixed results.
 */
#include "qdexception.h"

#include "qderror.h"
#include "qdthreadlocalsingletonpointer.h"

#include <boost/exception/diagnostic_information.hpp>

#include <cstdio>
#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>

namespace
{

// Owns the calling thread's context table and clears the thread-local pointer
// before the table goes, so late users at thread exit find no table.
struct ContextStringsOwner
{
    std::unique_ptr<QDContextStrings> mTable;

    // The body runs before mTable is destroyed, which is what puts the clearing ahead of the
    // freeing.
    ~ContextStringsOwner() { QDThreadLocalSingletonPointer<QDContextStrings>::setInstance(nullptr); }
};

thread_local ContextStringsOwner sContextStringsOwner;

// Shared by both reporting functions so that they use one set of call sites.
void log_unhandled_exception_(QDError::ELevel level, const char* file, int line, const char* pretty_function,
                              const std::string& context)
{
    // The diagnostic text comes from the exception currently being handled, so callers must be
    // inside a catch handler. Null file and function names become empty text, since streaming a
    // null char pointer is undefined.
    QD_LOG_LEVEL(level, "QDException")
        << QDError::abbreviateFile(file ? file : "") << "(" << line << "): Unhandled exception caught in "
        << (pretty_function ? pretty_function : "") << (context.empty() ? std::string() : ": " + context)
        << ":\n"
        << boost::current_exception_diagnostic_information(true);
}

} // namespace

std::string to_string(const errinfo_stacktrace_& info)
{
    std::string text;
    const boost::stacktrace::stacktrace& trace = info.value();
    for (std::size_t i = 0; i < trace.size(); ++i)
    {
        char buffer[64];
        // The index is padded to two places, so that 0 and 10 line up; snprintf cuts off whatever
        // exceeds the buffer.
        std::snprintf(buffer, sizeof(buffer), "%2zu# %p\n", i, trace[i].address());
        text += buffer;
    }
    return text;
}

void annotate_exception_(boost::exception& exc)
{
    // Skips one frame at the top of the stack and records at most 100.
    exc << errinfo_stacktrace_(boost::stacktrace::stacktrace(1, 100));
}

void log_unhandled_exception_(const char* file, int line, const char* pretty_function,
                              const std::string& context)
{
    log_unhandled_exception_(QDError::LEVEL_WARN, file, line, pretty_function, context);
}

void crash_on_unhandled_exception_(const char* file, int line, const char* pretty_function,
                                   const std::string& context)
{
    log_unhandled_exception_(QDError::LEVEL_ERROR, file, line, pretty_function, context);
}

void QDContextStrings::addContextString(const std::string& str)
{
    QDContextStrings* table = QDThreadLocalSingletonPointer<QDContextStrings>::getInstance();
    if (!table)
    {
        sContextStringsOwner.mTable = std::make_unique<QDContextStrings>();
        table = sContextStringsOwner.mTable.get();
        QDThreadLocalSingletonPointer<QDContextStrings>::setInstance(table);
    }
    ++table->mContextStrings[str];
}

void QDContextStrings::removeContextString(const std::string& str)
{
    QDContextStrings* table = QDThreadLocalSingletonPointer<QDContextStrings>::getInstance();
    if (!table)
    {
        return;
    }
    auto it = table->mContextStrings.find(str);
    // A text added twice has a count of 2: the first removal leaves it at 1, the second reaches 0
    // and erases the entry. A text that is not in the table is ignored.
    if (it != table->mContextStrings.end() && --it->second <= 0)
    {
        table->mContextStrings.erase(it);
    }
}

void QDContextStrings::output(std::ostream& os)
{
    const QDContextStrings* table = QDThreadLocalSingletonPointer<QDContextStrings>::getInstance();
    if (!table)
    {
        return;
    }
    for (const auto& [text, count] : table->mContextStrings)
    {
        os << text << "[" << count << "]"
           << "\n";
    }
}

std::ostream& operator<<(std::ostream& os, const QDContextStatus&)
{
    QDContextStrings::output(os);
    return os;
}

namespace
{

// Stands for the platform's stack collector, which this build does not have.
struct QDCallStackImpl
{
};

std::unique_ptr<QDCallStackImpl> s_impl;
std::once_flag sCallStackImplOnce;

} // namespace

QDCallStack::QDCallStack(int skip_count, bool verbose) : mIsVerbose(verbose), mSkipCount(skip_count)
{
    std::call_once(sCallStackImplOnce, [] { s_impl = std::make_unique<QDCallStackImpl>(); });
}

std::ostream& operator<<(std::ostream& s, const QDCallStack&)
{
    s << "UNAVAILABLE IN RELEASE";
    return s;
}

bool qd_get_stack_trace(std::vector<std::string>&)
{
    return false;
}
