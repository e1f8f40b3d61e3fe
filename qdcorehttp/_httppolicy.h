#ifndef QDCORE_HTTPPOLICY_H
#define QDCORE_HTTPPOLICY_H

#include "_httppolicyclass.h"
#include "_httppolicyglobal.h"
#include "httpcommon.h"
#include "httprequest.h"
#include "httpstats.h"

#include "qderror.h"
#include "qdtimer.h"

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <queue>
#include <vector>

namespace QDCore
{

class HttpService;
class HttpOpRequest;
class HttpLibcurl;

// Loop speed reported by each stage of the service loop; the smaller value
// wins.
enum HttpLoopSpeed : int
{
    HTTP_SPEED_NORMAL = 0,
    HTTP_SPEED_IDLE = 1
};

// Orders a retry queue so that its top is the request due first.
struct HttpOpRetryCompare
{
    template <typename PTR> bool operator()(const PTR& lhs, const PTR& rhs) const
    {
        return lhs->mPolicyRetryAt > rhs->mPolicyRetryAt;
    }
};

// The scheduling arithmetic of the policy layer, apart from its queues.
struct HttpPolicyMath
{
    // Back-off before a retry, in microseconds: the minimum doubled per retry
    // already made (the factor stops at 1,024), at most the maximum. A
    // Retry-After of 1 to 29 seconds replaces it and makes it external.
    static std::uint64_t retryDelay(int retries, std::uint64_t minBackoff, std::uint64_t maxBackoff,
                                    int retryAfterSecs, bool* external);

    // The limit of simultaneous transfers of a class.
    static long activeLimit(const HttpPolicyClass& options);
};

// Throttle state of one class: at most the class's rate of starts per
// one-second window, the window opening with the first start after the last
// one ended.
struct HttpThrottle
{
    std::uint64_t mThrottleEnd = 0;
    std::int64_t mThrottleLeft = 0;

    // Accounts for one start at now; false when the class must stop starting
    // requests in this pass. requestCount already includes this start.
    bool step(std::uint64_t now, long rate, std::int64_t requestCount);

    // True when the class may not start anything at now.
    bool blocked(std::uint64_t now, long rate) const
    {
        return rate > 0 && now < mThrottleEnd && mThrottleLeft <= 0;
    }
};

// The scheduler of the service thread: the ready and retry queues of every
// policy class, their limits, retries with back-off, and cancellation of
// waiting requests. REQUEST is the request operation, TRANSPORT what reports
// the running transfers of a class. Runs on the service thread only.
template <typename REQUEST, typename TRANSPORT> class HttpPolicyT
{
public:
    using opReqPtr_t = std::shared_ptr<REQUEST>;
    using OpReadyQueue = std::deque<opReqPtr_t>;
    using OpRetryQueue = std::priority_queue<opReqPtr_t, std::vector<opReqPtr_t>, HttpOpRetryCompare>;

    struct ClassState
    {
        OpReadyQueue mReadyQueue;
        OpRetryQueue mRetryQueue;
        HttpPolicyClass mOptions;
        HttpThrottle mThrottle;
        std::int64_t mRequestCount = 0;
        bool mStallStaging = false;
    };

    explicit HttpPolicyT(HttpService* service) : mService(service), mTransport(nullptr)
    {
        mClasses.push_back(std::make_unique<ClassState>());
    }

    virtual ~HttpPolicyT()
    {
        shutdown();
        mClasses.clear();
    }

    HttpPolicyT(const HttpPolicyT&) = delete;
    HttpPolicyT& operator=(const HttpPolicyT&) = delete;

    // The transport asked for active counts; none counts as no transfers.
    void setTransport(TRANSPORT* transport) { mTransport = transport; }

    HttpRequest::policy_t createPolicyClass()
    {
        if (mClasses.size() >= HTTP_POLICY_CLASS_LIMIT)
        {
            return INVALID_CLASS_ID;
        }
        const HttpRequest::policy_t id = static_cast<HttpRequest::policy_t>(mClasses.size());
        mClasses.push_back(std::make_unique<ClassState>());
        return id;
    }

    void start() {}

    // A request naming a class that does not exist is refused here and
    // replied at once with CORE_INVALID_ARG, so that nothing indexes the
    // class list with it. Returns whether the request was queued.
    bool addOp(const opReqPtr_t& op)
    {
        op->mPolicyRetries = 0;
        op->mPolicy503Retries = 0;
        if (op->mReqPolicy >= mClasses.size())
        {
            QD_LOG_WARN("CoreHttp") << "HTTP request " << static_cast<const void*>(op->getHandle())
                                    << " names unknown policy class " << op->mReqPolicy << ".";
            op->mStatus = HttpStatus(HttpStatus::TYPE_CORE, CORE_INVALID_ARG);
            op->addAsReply();
            return false;
        }
        mClasses[op->mReqPolicy]->mReadyQueue.push_back(op);
        return true;
    }

    HttpLoopSpeed processReadyQueue()
    {
        const std::uint64_t now = totalTime();
        HttpLoopSpeed result = HTTP_SPEED_IDLE;
        for (std::size_t policyClass = 0; policyClass < mClasses.size(); ++policyClass)
        {
            ClassState& state = *mClasses[policyClass];
            if (state.mStallStaging)
            {
                result = HTTP_SPEED_NORMAL;
                continue;
            }
            if (state.mReadyQueue.empty() && state.mRetryQueue.empty())
            {
                continue;
            }
            const long rate = state.mOptions.mThrottleRate;
            if (state.mThrottle.blocked(now, rate))
            {
                result = HTTP_SPEED_NORMAL;
                continue;
            }
            const int active =
                mTransport ? mTransport->getActiveCountInClass(static_cast<int>(policyClass)) : 0;
            std::int32_t needed =
                static_cast<std::int32_t>(HttpPolicyMath::activeLimit(state.mOptions) - active);
            bool stop = needed <= 0;
            while (!stop && needed > 0 && !state.mRetryQueue.empty())
            {
                opReqPtr_t op = state.mRetryQueue.top();
                if (op->mPolicyRetryAt > now)
                {
                    break;
                }
                state.mRetryQueue.pop();
                stop = !startOne(state, op, now, &needed);
            }
            while (!stop && needed > 0 && !state.mReadyQueue.empty())
            {
                opReqPtr_t op = state.mReadyQueue.front();
                state.mReadyQueue.pop_front();
                stop = !startOne(state, op, now, &needed);
            }
            if (!state.mReadyQueue.empty() || !state.mRetryQueue.empty())
            {
                result = HTTP_SPEED_NORMAL;
            }
        }
        return result;
    }

    // A request whose class does not exist is finished with CORE_INVALID_ARG
    // instead.
    void retryOp(const opReqPtr_t& op)
    {
        if (op->mReqPolicy >= mClasses.size())
        {
            QD_LOG_WARN("CoreHttp") << "HTTP request " << static_cast<const void*>(op->getHandle())
                                    << " names unknown policy class " << op->mReqPolicy << ".";
            op->mStatus = HttpStatus(HttpStatus::TYPE_CORE, CORE_INVALID_ARG);
            op->stageFromActive(mService);
            return;
        }
        const std::uint64_t now = totalTime();
        bool external = false;
        const std::uint64_t delta =
            HttpPolicyMath::retryDelay(op->mPolicyRetries, op->mPolicyMinRetryBackoff,
                                       op->mPolicyMaxRetryBackoff, op->mReplyRetryAfter, &external);
        op->mPolicyRetryAt = now + delta;
        ++op->mPolicyRetries;
        if (op->mStatus == HttpStatus(503))
        {
            ++op->mPolicy503Retries;
        }
        QD_LOG_DEBUG("CoreHttp") << "HTTP request " << static_cast<const void*>(op->getHandle()) << " retry "
                                 << op->mPolicyRetries << " scheduled in " << (delta / 1000) << " mS ("
                                 << (external ? "external" : "internal")
                                 << ").  Status:  " << op->mStatus.toTerseString();
        if (op->mTracing >= TRACE_STAGES)
        {
            QD_LOG_INFO("CoreHttp") << "TRACE, ToRetryQueue, Handle:  "
                                    << static_cast<const void*>(op->getHandle())
                                    << ", Delta:  " << (delta / 1000) << ", Retries:  " << op->mPolicyRetries;
        }
        mClasses[op->mReqPolicy]->mRetryQueue.push(op);
    }

    bool stageAfterCompletion(const opReqPtr_t& op)
    {
        const bool knownClass = op->mReqPolicy < mClasses.size();
        if (!op->mStatus && knownClass && op->mPolicyRetries < op->mPolicyRetryLimit &&
            op->mStatus.isRetryable())
        {
            retryOp(op);
            return true;
        }
        if (!op->mStatus)
        {
            QD_LOG_WARN("CoreHttp") << "HTTP request " << static_cast<const void*>(op->getHandle())
                                    << " failed after " << op->mPolicyRetries
                                    << " retries.  Reason:  " << op->mStatus.toString() << " ("
                                    << op->mStatus.toTerseString() << ")";
        }
        else if (op->mPolicyRetries > 0)
        {
            QD_LOG_DEBUG("CoreHttp") << "HTTP request " << static_cast<const void*>(op->getHandle())
                                     << " succeeded on retry " << op->mPolicyRetries << ".";
        }
        op->stageFromActive(mService);
        countOutcome(op->mStatus);
        return false;
    }

    bool cancel(HttpHandle handle)
    {
        for (auto& state : mClasses)
        {
            if (cancelInRetryQueue(*state, handle))
            {
                return true;
            }
            for (auto it = state->mReadyQueue.begin(); it != state->mReadyQueue.end(); ++it)
            {
                if ((*it)->getHandle() == handle)
                {
                    opReqPtr_t op = *it;
                    state->mReadyQueue.erase(it);
                    finishCancelled(op);
                    return true;
                }
            }
        }
        return false;
    }

    void shutdown()
    {
        for (auto& state : mClasses)
        {
            while (!state->mRetryQueue.empty())
            {
                opReqPtr_t op = state->mRetryQueue.top();
                state->mRetryQueue.pop();
                finishCancelled(op);
            }
            while (!state->mReadyQueue.empty())
            {
                opReqPtr_t op = state->mReadyQueue.front();
                state->mReadyQueue.pop_front();
                finishCancelled(op);
            }
        }
    }

    HttpPolicyClass& getClassOptions(HttpRequest::policy_t pclass)
    {
        if (pclass >= mClasses.size())
        {
            QD_LOG_ERROR("CoreHttp") << "ASSERT (pclass >= 0 && pclass < mClasses.size())";
            std::abort();
        }
        return mClasses[pclass]->mOptions;
    }

    HttpPolicyGlobal& getGlobalOptions() { return mGlobalOptions; }

    int getReadyCount(HttpRequest::policy_t pclass) const
    {
        if (pclass >= mClasses.size())
        {
            return 0;
        }
        const ClassState& state = *mClasses[pclass];
        return static_cast<int>(state.mReadyQueue.size() + state.mRetryQueue.size());
    }

    bool stallPolicy(HttpRequest::policy_t pclass, bool stall)
    {
        if (pclass >= mClasses.size())
        {
            return false;
        }
        const bool previous = mClasses[pclass]->mStallStaging;
        mClasses[pclass]->mStallStaging = stall;
        return previous;
    }

    std::size_t getClassCount() const { return mClasses.size(); }

    // True when a new request waits on a ready queue.
    bool hasReadyRequests() const
    {
        for (const auto& state : mClasses)
        {
            if (!state->mReadyQueue.empty())
            {
                return true;
            }
        }
        return false;
    }

protected:
    // Starts one request; false when the throttle ends the class's pass.
    bool startOne(ClassState& state, const opReqPtr_t& op, std::uint64_t now, std::int32_t* needed)
    {
        op->stageFromReady(mService);
        ++state.mRequestCount;
        --*needed;
        if (state.mOptions.mThrottleRate <= 0)
        {
            return true;
        }
        return state.mThrottle.step(now, state.mOptions.mThrottleRate, state.mRequestCount);
    }

    // Removes the request with the handle from the retry queue, keeping the
    // others in their order, and cancels it.
    bool cancelInRetryQueue(ClassState& state, HttpHandle handle)
    {
        std::vector<opReqPtr_t> kept;
        opReqPtr_t found;
        while (!state.mRetryQueue.empty())
        {
            opReqPtr_t op = state.mRetryQueue.top();
            state.mRetryQueue.pop();
            if (!found && op->getHandle() == handle)
            {
                found = op;
            }
            else
            {
                kept.push_back(op);
            }
        }
        for (auto& op : kept)
        {
            state.mRetryQueue.push(op);
        }
        if (!found)
        {
            return false;
        }
        finishCancelled(found);
        return true;
    }

    // Finishes a waiting request as cancelled; its outcome counts like that
    // of a finished transfer.
    void finishCancelled(const opReqPtr_t& op)
    {
        op->cancel();
        countOutcome(op->mStatus);
    }

    // Into an existing statistics object only: the service makes it before
    // its thread starts.
    static void countOutcome(const HttpStatus& status) { HTTPStats::countResultCode(status.getType()); }

    HttpPolicyGlobal mGlobalOptions;
    std::vector<std::unique_ptr<ClassState>> mClasses;
    HttpService* mService;
    TRANSPORT* mTransport;
};

// The scheduler of the service.
using HttpPolicy = HttpPolicyT<HttpOpRequest, HttpLibcurl>;

} // namespace QDCore

#endif
