/*
 * Holds each poll of an event queue until the test supplies a reply. The HTTP server runs hold()
 * on the connection's thread, which waits on mChanged, while releaseBody() and releaseStatus()
 * queue replies from the test's thread. Replies are handed out first in, first out, one per poll,
 * and may be queued before a poll arrives.
 */
#include "qdeventqueuetestserver.h"

namespace qdtest
{

EventQueueTestServer::EventQueueTestServer()
{
    mServer.setRoute(path(), [this](const HttpTestServer::Request& request) { return hold(request); });
}

EventQueueTestServer::~EventQueueTestServer()
{
    // Must come before the members are destroyed: mServer, declared last, goes first and joins the
    // threads that may still wait in hold().
    std::lock_guard<std::mutex> lock(mMutex);
    mStopping = true;
    mChanged.notify_all();
}

HttpTestServer::Reply EventQueueTestServer::hold(const HttpTestServer::Request& request)
{
    std::unique_lock<std::mutex> lock(mMutex);
    mPolls.push_back(request.body);
    ++mHeld;
    mChanged.notify_all();
    mChanged.wait(lock, [this] { return mStopping || !mReplies.empty(); });
    --mHeld;
    mChanged.notify_all();
    // Only a stop gets here without a reply; replies still queued are handed out even then.
    if (mReplies.empty())
    {
        HttpTestServer::Reply gone;
        gone.status = 404;
        gone.body = "gone";
        return gone;
    }
    HttpTestServer::Reply reply = std::move(mReplies.front());
    mReplies.pop_front();
    return reply;
}

void EventQueueTestServer::releaseBody(const std::string& qdsd_xml)
{
    HttpTestServer::Reply reply;
    reply.status = 200;
    reply.body = qdsd_xml;
    reply.headers.emplace_back("Content-Type", "application/xml");
    std::lock_guard<std::mutex> lock(mMutex);
    mReplies.push_back(std::move(reply));
    mChanged.notify_all();
}

void EventQueueTestServer::releaseStatus(unsigned status)
{
    HttpTestServer::Reply reply;
    reply.status = status;
    reply.body = "status " + std::to_string(status);
    std::lock_guard<std::mutex> lock(mMutex);
    mReplies.push_back(std::move(reply));
    mChanged.notify_all();
}

std::vector<std::string> EventQueueTestServer::polls() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mPolls;
}

bool EventQueueTestServer::waitForPolls(std::size_t count, std::chrono::milliseconds limit) const
{
    std::unique_lock<std::mutex> lock(mMutex);
    return mChanged.wait_for(lock, limit, [&] { return mPolls.size() >= count; });
}

std::size_t EventQueueTestServer::held() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mHeld;
}

} // namespace qdtest
