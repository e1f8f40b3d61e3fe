#ifndef QD_EVENTQUEUETESTSERVER_H
#define QD_EVENTQUEUETESTSERVER_H

#include "qdhttptestserver.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace qdtest
{

// A region's event queue capability on loopback: every POST to path() is a
// long poll held open until the test releases a reply for it (events, a
// status, or nothing at all for a stalled poll). The "ack" and "done" of
// each poll are recorded as the XML text of their values.
class EventQueueTestServer
{
public:
    struct Poll
    {
        std::string body;
    };

    EventQueueTestServer();
    // Lets every held poll go with a 404 so that pollers end.
    ~EventQueueTestServer();
    EventQueueTestServer(const EventQueueTestServer&) = delete;
    EventQueueTestServer& operator=(const EventQueueTestServer&) = delete;

    std::string url() const { return mServer.url(path()); }
    static std::string path() { return "/cap/event-queue"; }
    HttpTestServer& http() { return mServer; }

    // The next held poll (or the next to come) gets this body with status
    // 200: a QDSD XML document written by the test.
    void releaseBody(const std::string& qdsd_xml);
    // The next held poll gets this status with a short text body.
    void releaseStatus(unsigned status);

    // Request bodies of every poll so far, in order.
    std::vector<std::string> polls() const;
    // Waits (at most the limit) until count polls have arrived.
    bool waitForPolls(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    // Polls held open now.
    std::size_t held() const;

private:
    HttpTestServer::Reply hold(const HttpTestServer::Request& request);

    mutable std::mutex mMutex;
    mutable std::condition_variable mChanged;
    std::deque<HttpTestServer::Reply> mReplies;
    std::vector<std::string> mPolls;
    std::size_t mHeld = 0;
    bool mStopping = false;
    HttpTestServer mServer;
};

} // namespace qdtest

#endif
