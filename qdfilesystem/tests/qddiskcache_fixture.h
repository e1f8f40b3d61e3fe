#ifndef QD_QDDISKCACHE_FIXTURE_H
#define QD_QDDISKCACHE_FIXTURE_H

#include <cstdint>
#include <ctime>
#include <string>

namespace qdtest
{

// The disk cache singleton of this test program exists from before the
// first test: its directory lies in a temporary home kept for the whole run,
// its limit is CACHE_LIMIT bytes and it logs its purges in detail.
constexpr std::uint64_t CACHE_LIMIT = 100;
const std::string& cacheDir();

// Deletes every entry of the cache directory, so that each test starts with
// an empty cache.
void emptyCacheDir();

// Writes a file of that many bytes with the given last-write time (seconds
// since the epoch); 0 leaves the time as written.
void writeFile(const std::string& path, std::size_t bytes, std::time_t mtime = 0);
std::time_t lastWriteTime(const std::string& path);
bool exists(const std::string& path);

// Makes every timer read the given wall-clock second for its lifetime.
class FixedWallClock
{
public:
    explicit FixedWallClock(std::time_t now);
    ~FixedWallClock();
    FixedWallClock(const FixedWallClock&) = delete;
    FixedWallClock& operator=(const FixedWallClock&) = delete;
};

} // namespace qdtest

#endif
