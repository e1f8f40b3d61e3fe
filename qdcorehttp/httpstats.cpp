/*
 * Adds up HTTP traffic and outcomes and formats them as a text report. The record methods change
 * the figures under the object's mutex, and the getters and the report read them under the same
 * one. The static count methods take the singleton's lock first and the object's mutex second, so
 * code that holds the mutex must not ask for the singleton.
 */
#include "httpstats.h"

#include "qderror.h"

#include <cstdio>
#include <sstream>

namespace QDCore
{

namespace
{
// Trailing zeros are dropped and large values turn to an exponent: 1234567 with 6 digits gives
// 1.23457e+06.
std::string generalFormat(double value, int digits)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%.*g", digits, value);
    return text;
}
} // namespace

std::string byte_count_converter(float bytes)
{
    static const char* const suffixes[] = {"B", "K", "M", "G"};
    int divisions = 0;
    // The comparison is strict, so 1024 stays "1024B" while 1536 becomes "1.5K"; the limit of 3
    // keeps the index inside suffixes.
    while (bytes > 1024.0f && divisions < 3)
    {
        bytes /= 1024.0f;
        ++divisions;
    }
    return generalFormat(bytes, 4) + suffixes[divisions];
}

HTTPStats::HTTPStats() : mBytesReceived(0.0f), mBytesSent(0.0f), mRequestCount(0)
{
}

HTTPStats::~HTTPStats() = default;

void HTTPStats::recordBytesReceived(std::size_t bytes)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mBytesReceived += float(bytes);
}

void HTTPStats::recordBytesSent(std::size_t bytes)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mBytesSent += float(bytes);
}

void HTTPStats::recordRequestCreated()
{
    std::lock_guard<std::mutex> lock(mMutex);
    ++mRequestCount;
}

void HTTPStats::recordResultCode(std::int32_t type)
{
    std::lock_guard<std::mutex> lock(mMutex);
    // A type not seen before starts at zero, so its first outcome makes it 1.
    ++mResultCodes[type];
}

template <typename Record> void HTTPStats::withExisting(Record record)
{
    // Held until record returns. Without a live, initialized object the figure is dropped.
    LockStatic lk;
    if (lk->mInitState == INITIALIZED && lk->mInstance)
    {
        record(*lk->mInstance);
    }
}

void HTTPStats::countBytesReceived(std::size_t bytes)
{
    withExisting([bytes](HTTPStats& stats) { stats.recordBytesReceived(bytes); });
}

void HTTPStats::countBytesSent(std::size_t bytes)
{
    withExisting([bytes](HTTPStats& stats) { stats.recordBytesSent(bytes); });
}

void HTTPStats::countResultCode(std::int32_t type)
{
    withExisting([type](HTTPStats& stats) { stats.recordResultCode(type); });
}

std::string HTTPStats::getStatsText() const
{
    // The mutex is not recursive, so the figures are read directly here; calling a getter would
    // deadlock.
    std::lock_guard<std::mutex> lock(mMutex);
    std::ostringstream out;
    out << "HTTP DATA SUMMARY\n";
    out << "HTTP Transfer counts:\n";
    out << "Data Sent: " << byte_count_converter(mBytesSent) << "   (" << generalFormat(mBytesSent, 6)
        << ")\n";
    out << "Data Recv: " << byte_count_converter(mBytesReceived) << "   (" << generalFormat(mBytesReceived, 6)
        << ")\n";
    out << "Total requests: " << mRequestCount << "(request objects created)\n";
    out << "\n";
    out << "Result Codes:\n";
    out << "--- -----\n";
    // The map is ordered, so the lines come out by ascending type.
    for (const auto& entry : mResultCodes)
    {
        out << entry.first << " " << entry.second << "\n";
    }
    return out.str();
}

void HTTPStats::dumpStats()
{
    QD_LOG_WARN("HTTPCore") << getStatsText();
}

float HTTPStats::getBytesReceived() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mBytesReceived;
}

float HTTPStats::getBytesSent() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mBytesSent;
}

std::int32_t HTTPStats::getRequestCount() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mRequestCount;
}

HTTPStats::result_map_t HTTPStats::getResultCodes() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    // Returns a copy, which the caller can walk without the lock.
    return mResultCodes;
}

} // namespace QDCore
