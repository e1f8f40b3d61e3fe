/*
 * Keeps a long poll open to one server and passes the events it returns to the message system.
 * QDEventPoll owns the implementation, starting it on construction and stopping it on destruction;
 * the work runs in a coroutine that posts, suspends until the reply, dispatches the events and
 * posts again with the reply's id as acknowledgement. stop() reaches the coroutine through
 * mFinished and the weakly held mAdapterRef.
 */
#include "qdeventpoll.h"

#include "httpheaders.h"
#include "httpoptions.h"
#include "httprequest.h"
#include "qdagent.h"
#include "qdappviewer.h"
#include "qdcorehttpcoroutine.h"
#include "qdcoros.h"
#include "qderror.h"
#include "qdeventcoro.h"
#include "qdmessagesystem.h"
#include "qdnetstrings.h"
#include "qdsdserialize.h"
#include "qdviewerregion.h"

#include <sstream>

namespace QDEventPolling
{
namespace Details
{

// Gives each poller a number that tells its log lines apart.
std::int32_t QDEventPollImpl::sNextCounter = 1;

namespace
{

// libcurl's "operation timed out": the server held the poll past our time-out.
constexpr short CURL_OPERATION_TIMEDOUT = 28;
// Ten errors in a row are retried; the eleventh gives up.
constexpr int MAX_CONSECUTIVE_ERRORS = 10;

// The application's long-poll class; the default class without an
// application (tools and tests).
std::uint32_t longPollPolicyClass()
{
    return QDAppViewer::sInstance
               ? QDAppViewer::sInstance->getAppCoreHttp().getPolicyClass(QDAppCoreHttp::AP_LONG_POLL)
               : 0;
}

std::string asStreamText(const QDSD& value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

// Writes the value out in binary form to learn its size, so the cost grows with the body.
std::size_t serialisedSize(const QDSD& value)
{
    std::ostringstream text;
    QDSDSerialize::toBinary(value, text);
    return static_cast<std::size_t>(text.tellp());
}

} // namespace

QDEventPollImpl::QDEventPollImpl(const QDHost& sender)
    : mRequest(std::make_shared<QDCore::HttpRequest>()), mPolicyClass(longPollPolicyClass()),
      mSenderText(sender.getIPandPort()), mPollerNumber(sNextCounter)
{
    ++sNextCounter;
}

void QDEventPollImpl::start(const std::string& url)
{
    if (url.empty())
    {
        return;
    }
    // The lambda's copy keeps this object alive until the coroutine ends, even if the owner has
    // gone. shared_from_this() needs an existing shared pointer, so start() cannot be called from
    // the constructor.
    ptr_t self = shared_from_this();
    const std::string name = QDCoros::getInstance()->launch("QDEventPollImpl::eventPollCoro",
                                                            [self, url]() { self->eventPollCoro(url); });
    QD_LOG_INFO("QDEventPollImpl") << name << " with  url '" << url;
}

void QDEventPollImpl::stop()
{
    // Set before the cancel, so that the coroutine finds it when it wakes.
    mFinished = true;
    // The adapter lives as long as the coroutine holds it; a failed lock means the coroutine has
    // ended or has not yet created it.
    if (auto adapter = mAdapterRef.lock())
    {
        QD_LOG_INFO() << "requesting stop for event poll coroutine <" << mPollerNumber << ">";
        adapter->cancelSuspendedOperation();
    }
    else
    {
        QD_LOG_INFO() << "Coroutine for poll <" << mPollerNumber << "> previously stopped.  No action taken.";
    }
}

// Wraps one event for dispatch under its own message name. A body of exactly MAX_EVENT_BODY_SIZE
// still passes.
void QDEventPollImpl::handleMessage(const QDSD& content)
{
    const std::string msg_name = content["message"].asString();
    const QDSD& body = content["body"];
    // Bodies beyond any real message are refused rather than dispatched.
    if (serialisedSize(body) > MAX_EVENT_BODY_SIZE)
    {
        QD_LOG_WARN("QDEventPollImpl") << " <" << mPollerNumber << "> dropping oversized event " << msg_name;
        return;
    }
    QDSD message;
    // The sender is the host given at construction, not anything claimed in the reply.
    message["sender"] = mSenderText;
    message["body"] = body;
    QDMessageSystem::dispatch(msg_name, message);
}

// Takes url by value so that the coroutine has its own copy across suspensions. It ends on stop,
// disconnect, cancellation, 404, a non-HTTP error other than a time-out, or too many HTTP errors.
void QDEventPollImpl::eventPollCoro(std::string url)
{
    auto adapter = std::make_shared<QDCoreHttpUtil::HttpCoroutineAdapter>("EventPoller", mPolicyClass);
    mAdapterRef = adapter;
    // Undefined until the first good reply, so the first post acknowledges nothing.
    QDSD acknowledge;
    int consecutive_errors = 0;
    QD_LOG_DEBUG("QDEventPollImpl") << " <" << mPollerNumber << "> entering coroutine.";

    while (!mFinished)
    {
        QDSD request;
        request["ack"] = acknowledge;
        request["done"] = mFinished;
        QD_LOG_DEBUG("QDEventPollImpl") << " <" << mPollerNumber << "> posting and yielding.";
        const QDSD result =
            adapter->postAndSuspend(mRequest, url, request, std::make_shared<QDCore::HttpOptions>(),
                                    std::make_shared<QDCore::HttpHeaders>());
        // The connection may have been dropped while suspended; the reply's events are then
        // discarded undispatched.
        if (gDisconnected)
        {
            QD_LOG_INFO("QDEventPollImpl") << "Dropping event messages";
            break;
        }

        const QDSD& http_results = result[QDCoreHttpUtil::HttpCoroutineAdapter::HTTP_RESULTS];
        const QDCore::HttpStatus status =
            QDCoreHttpUtil::HttpCoroutineAdapter::getStatusFromQDSD(http_results);
        if (!status)
        {
            if (status == QDCore::HttpStatus(QDCore::HttpStatus::TYPE_CURL_EASY, CURL_OPERATION_TIMEDOUT))
            {
                QD_LOG_DEBUG("QDEventPollImpl")
                    << "All is very quiet on target server. It may have gone idle?";
                // A time-out is the normal end of a quiet poll, so it clears the count and posts
                // again at once with the same acknowledgement.
                consecutive_errors = 0;
                continue;
            }
            // Cancellation is what stop() can cause; a 404 is likewise taken as final and not
            // retried.
            if (status == QDCore::HttpStatus(QDCore::HttpStatus::TYPE_CORE, QDCore::CORE_OP_CANCELLED) ||
                status == QDCore::HttpStatus(404))
            {
                QD_LOG_WARN("QDEventPollImpl") << "Canceling coroutine";
                break;
            }
            if (!status.isHttpCode())
            {
                QD_LOG_WARN("QDEventPollImpl")
                    << "Critical error from poll request returned from libraries.  Canceling coroutine.";
                break;
            }
            QD_LOG_WARN("QDEventPollImpl")
                << "<" << mPollerNumber << "> Error result from QDCoreHttpUtil::HttpCoroHandler. Code "
                << status.toTerseString() << ": '" << http_results["message"].asString() << "'";
            if (consecutive_errors >= MAX_CONSECUTIVE_ERRORS)
            {
                mFinished = true;
                QDViewerRegion* regionp = gAgent.getRegion();
                // Only the poll of the agent's current region forces a disconnect; a poll for
                // another host just ends.
                if (regionp && regionp->getHost().getIPandPort() == mSenderText)
                {
                    QD_LOG_WARN("QDEventPollImpl")
                        << "< " << mPollerNumber
                        << "> Forcing disconnect due to stalled main region event poll.";
                    if (QDAppViewer::sInstance)
                    {
                        QDAppViewer::sInstance->forceDisconnect(QDNetStrings::get("AgentLostConnection"));
                    }
                }
                break;
            }
            ++consecutive_errors;
            // The count is already raised, so the waits run 20, 25, 30 and so on up to 65 seconds,
            // 425 in all before giving up.
            const float wait_secs = 15.f + 5.f * static_cast<float>(consecutive_errors);
            QD_LOG_WARN("QDEventPollImpl") << "<" << mPollerNumber << "> Retrying in " << wait_secs
                                           << " seconds, error count is now " << consecutive_errors;
            qdcoro::suspendUntilTimeout(wait_secs);
            // Either flag may have changed during the wait, so both are tested before another
            // post.
            if (mFinished || gDisconnected)
            {
                break;
            }
            QD_LOG_INFO("QDEventPollImpl") << "<" << mPollerNumber << "> About to retry request.";
            continue;
        }

        // A malformed reply, or one with more than MAX_EVENTS_PER_REPLY events, is dropped whole.
        // The acknowledgement keeps its old value, so the dropped reply's id is not confirmed.
        if (!result.isMap() || !result.has("events") || !result["events"].isArray() || !result.has("id") ||
            result["events"].size() > static_cast<int>(MAX_EVENTS_PER_REPLY))
        {
            QD_LOG_WARN("QDEventPollImpl")
                << " <" << mPollerNumber
                << "> received event poll with no events or id key: " << asStreamText(result);
            consecutive_errors = 0;
            continue;
        }

        // Goes out with the next post, by which time the events below have been handed on.
        acknowledge = result["id"];
        const QDSD events = result["events"];
        if (acknowledge.isUndefined())
        {
            QD_LOG_WARN("QDEventPollImpl") << " id undefined";
        }
        QD_LOG_DEBUG("QDEventPollImpl") << " <" << mPollerNumber << "> " << events.size() << "events (id "
                                        << asStreamText(acknowledge) << ")";
        // Events are dispatched in the order received; entries without a "message" key are
        // skipped.
        for (auto it = events.beginArray(); it != events.endArray(); ++it)
        {
            if (it->has("message"))
            {
                handleMessage(*it);
            }
        }
        consecutive_errors = 0;
    }
    QD_LOG_DEBUG("QDEventPollImpl") << " <" << mPollerNumber << "> Leaving coroutine.";
}

} // namespace Details
} // namespace QDEventPolling

QDEventPoll::QDEventPoll(const std::string& poll_url, const QDHost& sender)
    : mImplementation(std::make_shared<QDEventPolling::Details::QDEventPollImpl>(sender))
{
    // Called here, once make_shared has finished, because start() needs the shared pointer to
    // exist.
    mImplementation->start(poll_url);
}

QDEventPoll::~QDEventPoll()
{
    // Does not wait for the coroutine, which holds its own reference and leaves at its next check.
    mImplementation->stop();
}
