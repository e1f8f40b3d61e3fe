#ifndef QD_ASSETCAPTESTSERVER_H
#define QD_ASSETCAPTESTSERVER_H

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qdtest
{

// A region's asset capability on loopback: GET <capUrl()>/?<type>_id=<id>
// answers the body the test stored for that type name and id, 200 or, for a
// "Range: bytes=a-b" (or "bytes=a-") header, 206 with Content-Range (416
// outside the body). Anything not stored gets 404. An asset may be served
// slowly (the first bytes at once, the rest once released) or truncated (a
// Content-Length larger than what is sent before the connection closes).
// Connections are kept alive. Plain sockets and a thread per connection, so
// that it can serve a benchmark from a process of its own.
class AssetCapTestServer
{
public:
    enum class Delivery
    {
        WHOLE,
        // The first half goes out at once, the rest after releaseSlow().
        SLOW,
        // Half the body, then the connection closes.
        TRUNCATED,
        // Truncated the first time it is asked for, whole afterwards.
        TRUNCATED_ONCE
    };

    AssetCapTestServer();
    // Lets held replies go and closes every connection.
    ~AssetCapTestServer();
    AssetCapTestServer(const AssetCapTestServer&) = delete;
    AssetCapTestServer& operator=(const AssetCapTestServer&) = delete;

    std::uint16_t port() const { return mPort; }
    // The capability URL, without a trailing slash.
    std::string capUrl() const;
    static std::string capPath() { return "/cap/viewer-asset"; }

    // Serves the body for the asset type name ("texture", "sound", ...) and id
    // text; an empty body is served as a 200 without content.
    void setAsset(const std::string& type_name, const std::string& id, const std::string& body,
                  Delivery delivery = Delivery::WHOLE);
    void removeAsset(const std::string& type_name, const std::string& id);

    void releaseSlow();
    std::size_t slowWaiting() const;
    // Waits (at most the limit) until count slow replies hold back.
    bool waitForSlowWaiting(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

    // Request targets so far, in order of arrival.
    std::vector<std::string> targets() const;
    std::size_t requestCount() const;
    // GETs for that type name and id so far.
    std::size_t requestsFor(const std::string& type_name, const std::string& id) const;
    // Requests being answered now, and the most there ever were at once.
    std::size_t inFlight() const;
    std::size_t peakInFlight() const;

private:
    struct Asset
    {
        std::string body;
        Delivery delivery;
    };

    void acceptLoop();
    void serve(int fd);
    // False when the connection must close.
    bool answer(int fd, const std::string& target, const std::string& range);

    int mListenFd = -1;
    std::uint16_t mPort = 0;
    std::thread mAcceptThread;

    mutable std::mutex mMutex;
    mutable std::condition_variable mChanged;
    std::map<std::string, Asset> mAssets;
    std::vector<std::string> mTargets;
    std::vector<int> mConnections;
    std::vector<std::thread> mConnectionThreads;
    std::size_t mInFlight = 0;
    std::size_t mPeakInFlight = 0;
    std::size_t mSlowWaiting = 0;
    bool mReleased = false;
    bool mStopping = false;
};

} // namespace qdtest

#endif
