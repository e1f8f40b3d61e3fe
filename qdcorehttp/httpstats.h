#ifndef QDCORE_HTTPSTATS_H
#define QDCORE_HTTPSTATS_H

#include "qdsingleton.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace QDCore
{

// A byte count in short form: divided by 1,024 while above 1,024, at most
// three times, four significant digits, then "B", "K", "M" or "G".
std::string byte_count_converter(float bytes);

// Process-wide figures of the HTTP service, written to the log as one report.
// Fed from the requesting threads and the service thread while the report may
// be written on the main thread, so every figure is guarded by one mutex.
class HTTPStats : public QDSingleton<HTTPStats>
{
    QDSINGLETON(HTTPStats);

public:
    using result_map_t = std::map<std::int32_t, std::int32_t>;

    void recordBytesReceived(std::size_t bytes);
    void recordBytesSent(std::size_t bytes);
    void recordRequestCreated();
    // Counts one final outcome under its status type.
    void recordResultCode(std::int32_t type);

    // The same figures, counted only into an object that exists already; the
    // object is never created here. For the service thread: made there, it
    // would wait for the main thread, which may itself be waiting for the
    // service thread to end.
    static void countBytesReceived(std::size_t bytes);
    static void countBytesSent(std::size_t bytes);
    static void countResultCode(std::int32_t type);

    // Writes the report as one warning.
    void dumpStats();
    // The report's text.
    std::string getStatsText() const;

    float getBytesReceived() const;
    float getBytesSent() const;
    std::int32_t getRequestCount() const;
    result_map_t getResultCodes() const;

private:
    ~HTTPStats() override;

    // Runs record on the object while it exists, holding the singleton's own
    // lock so that it cannot be deleted meanwhile.
    template <typename Record> static void withExisting(Record record);

    mutable std::mutex mMutex;
    float mBytesReceived;
    float mBytesSent;
    std::int32_t mRequestCount;
    result_map_t mResultCodes;
};

} // namespace QDCore

#endif
