#ifndef QD_QDEVENTPOLL_H
#define QD_QDEVENTPOLL_H

#include "qdhost.h"
#include "qdsd.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace QDCore
{
class HttpRequest;
}
namespace QDCoreHttpUtil
{
class HttpCoroutineAdapter;
}

namespace QDEventPolling
{
namespace Details
{

// The long poll of one region's event queue: a coroutine that posts, waits
// for the held reply, hands each event to the message handlers and posts
// again with the acknowledgement.
class QDEventPollImpl : public std::enable_shared_from_this<QDEventPollImpl>
{
public:
    using ptr_t = std::shared_ptr<QDEventPollImpl>;

    explicit QDEventPollImpl(const QDHost& sender);

    void start(const std::string& url);
    void stop();

    // Events are handed to the handlers only when their body is at most this
    // large in its serialised form.
    static constexpr std::size_t MAX_EVENT_BODY_SIZE = 1024 * 1024;
    // A reply carrying more events than this is refused as a whole.
    static constexpr std::size_t MAX_EVENTS_PER_REPLY = 10000;

    bool isFinished() const { return mFinished; }
    int pollerNumber() const { return mPollerNumber; }

private:
    void eventPollCoro(std::string url);
    void handleMessage(const QDSD& content);

    bool mFinished = false;
    std::shared_ptr<QDCore::HttpRequest> mRequest;
    std::uint32_t mPolicyClass;
    std::string mSenderText;
    std::int32_t mPollerNumber;
    std::weak_ptr<QDCoreHttpUtil::HttpCoroutineAdapter> mAdapterRef;

    static std::int32_t sNextCounter;
};

} // namespace Details
} // namespace QDEventPolling

// Owns the poll of one region's "EventQueueGet" capability; destroying it
// stops the polling.
class QDEventPoll
{
public:
    QDEventPoll(const std::string& poll_url, const QDHost& sender);
    virtual ~QDEventPoll();
    QDEventPoll(const QDEventPoll&) = delete;
    QDEventPoll& operator=(const QDEventPoll&) = delete;

    const QDEventPolling::Details::QDEventPollImpl& impl() const { return *mImplementation; }

private:
    std::shared_ptr<QDEventPolling::Details::QDEventPollImpl> mImplementation;
};

#endif
