/*
 * Moves chains of pipes from a queue to their removal: addChain only queues, and each pump call
 * takes over the queued chains, rebuilds the APR poll set if descriptors changed, polls, and then
 * steps the running chains. The cursor shared by all steps is a chain's mHead: processChain starts
 * there, handleChainError moves it after a recovered error, and pump removes the chain once it
 * reaches the number of links. Pipes call back into setConditional while their chain is current,
 * which raises mRebuildPollset for the next pump. No lock guards this state.
 */
#include "qdpumpio.h"

#include "qdapr.h"
#include "qderror.h"

#include <map>

namespace
{

constexpr std::int32_t POLLSET_POOL_RECYCLE_COUNT = 100;
constexpr apr_int16_t POLL_FAILURE_EVENTS = APR_POLLERR | APR_POLLHUP | APR_POLLNVAL;

} // namespace

QDPumpIO::QDChainInfo::QDChainInfo() : mInit(false), mEOS(false), mHasCurlRequest(false), mHead(0)
{
    mTimer.start();
    mTimer.setTimerExpirySec(DEFAULT_CHAIN_EXPIRY_SECS);
}

// A timeout of 0 or below stops the timer. As pump asks getStarted() before hasExpired(), such a
// chain cannot time out.
void QDPumpIO::QDChainInfo::setTimeoutSeconds(float timeout)
{
    if (timeout > 0.0f)
    {
        mTimer.start();
        mTimer.setTimerExpirySec(timeout);
    }
    else
    {
        mTimer.stop();
    }
}

QDPumpIO::QDPumpIO(apr_pool_t* pool)
    : mRebuildPollset(false),
      mPollset(nullptr),
      mPollsetClientID(0),
      mCurrentChain(nullptr),
      mPool(pool),
      mCurrentPool(nullptr),
      mCurrentPoolReallocCount(0)
{
}

QDPumpIO::~QDPumpIO()
{
    // The poll set is allocated from mCurrentPool, so it has to go before that pool. mPool belongs
    // to the caller and is left alone.
    if (mPollset)
    {
        apr_pollset_destroy(mPollset);
        mPollset = nullptr;
    }
    if (mCurrentPool)
    {
        apr_pool_destroy(mCurrentPool);
        mCurrentPool = nullptr;
    }
    mPendingCallbacks.clear();
    mCallbacks.clear();
    mRunningChains.clear();
    mPendingChains.clear();
}

bool QDPumpIO::addChain(const chain_t& chain, float timeout, bool has_curl_request)
{
    // pump and the log line below take the first link without a check, so a chain must have at
    // least one pipe.
    if (chain.empty())
    {
        return false;
    }
    QDChainInfo info;
    info.mHasCurlRequest = has_curl_request;
    info.setTimeoutSeconds(timeout);
    info.mData = std::make_shared<QDBufferArray>();
    info.mData->setThreaded(has_curl_request);
    QD_LOG_DEBUG() << "QDPumpIO::addChain() " << static_cast<const void*>(chain.front().get());
    for (const QDIOPipe::ptr_t& pipe : chain)
    {
        // All links share the one buffer in mData, and each gets its own channel descriptors,
        // drawn in pipe order.
        info.mChainLinks.push_back(QDLinkInfo{pipe, info.mData->nextChannel()});
    }
    mPendingChains.push_back(std::move(info));
    return true;
}

bool QDPumpIO::setConditional(QDIOPipe* pipe, const apr_pollfd_t* poll)
{
    if (!pipe)
    {
        return false;
    }
    // mCurrentChain is set only while pump handles poll results and processes a chain. A call at
    // another time, such as from a timeout handler, registers nothing.
    if (!mCurrentChain)
    {
        return false;
    }
    QD_LOG_DEBUG() << "Setting conditionals (" << (poll ? events_2_string(std::uint16_t(poll->reqevents)) : "null")
                   << ") "
                   << " at " << static_cast<const void*>(pipe);
    // Old entries of the pipe go first, so a chain holds at most one descriptor per pipe and a
    // second call replaces the first.
    conditionals_t& descriptors = mCurrentChain->mDescriptors;
    for (auto it = descriptors.begin(); it != descriptors.end();)
    {
        if (it->mPipe.get() == pipe)
        {
            it = descriptors.erase(it);
            mRebuildPollset = true;
        }
        else
        {
            ++it;
        }
    }
    if (poll)
    {
        QDDescriptor descriptor;
        descriptor.mPipe = pipe;
        descriptor.mPollFD = *poll;
        descriptor.mPollFD.rtnevents = 0;
        if (!descriptor.mPollFD.p)
        {
            descriptor.mPollFD.p = mPool;
        }
        // Counted in unsigned arithmetic so that a long run wraps instead of
        // overflowing.
        mPollsetClientID = std::int32_t(std::uint32_t(mPollsetClientID) + 1u);
        // The id lives on the heap because the poll set keeps its address in client_data, and that
        // address must survive the descriptor being moved when the vector grows.
        descriptor.mClientID = std::make_unique<std::int32_t>(mPollsetClientID);
        descriptor.mPollFD.client_data = descriptor.mClientID.get();
        descriptors.push_back(std::move(descriptor));
    }
    mRebuildPollset = true;
    return true;
}

void QDPumpIO::rebuildPollset()
{
    if (mPollset)
    {
        apr_pollset_destroy(mPollset);
        mPollset = nullptr;
    }
    std::uint32_t count = 0;
    for (const QDChainInfo& chain : mRunningChains)
    {
        count += std::uint32_t(chain.mDescriptors.size());
    }
    // Without descriptors there is no poll set, and pump then skips polling altogether.
    if (count == 0)
    {
        return;
    }
    // The rebuild that creates the pool is not counted. If rebuild 1 creates it, rebuilds 2 to 100
    // bring the counter to 99, and rebuild 101 reaches 100, destroys the pool and starts a new
    // one. The old poll set is already gone by then.
    if (mCurrentPool)
    {
        // Poll sets are carved from a sub-pool thrown away now and then, so
        // that pool memory does not grow without bound.
        if (++mCurrentPoolReallocCount % POLLSET_POOL_RECYCLE_COUNT == 0)
        {
            apr_pool_destroy(mCurrentPool);
            mCurrentPool = nullptr;
            mCurrentPoolReallocCount = 0;
        }
    }
    if (!mCurrentPool)
    {
        apr_status_t status = apr_pool_create(&mCurrentPool, mPool);
        if (status != APR_SUCCESS)
        {
            qd_apr_warn_status(status);
            mCurrentPool = nullptr;
            return;
        }
    }
    apr_status_t status = apr_pollset_create(&mPollset, count, mCurrentPool, 0);
    if (status != APR_SUCCESS)
    {
        qd_apr_warn_status(status);
        mPollset = nullptr;
        return;
    }
    for (QDChainInfo& chain : mRunningChains)
    {
        for (QDDescriptor& descriptor : chain.mDescriptors)
        {
            qd_apr_warn_status(apr_pollset_add(mPollset, &descriptor.mPollFD));
        }
    }
}

void QDPumpIO::pump(std::int32_t poll_timeout)
{
    // The queue is emptied only here, so a chain that a pipe adds during this call first runs in
    // the next one.
    for (QDChainInfo& chain : mPendingChains)
    {
        mRunningChains.push_back(std::move(chain));
    }
    mPendingChains.clear();

    // This must come before the poll: the old poll set may still hold client_data addresses of ids
    // that were freed with their descriptors or chains.
    if (mRebuildPollset)
    {
        rebuildPollset();
        mRebuildPollset = false;
    }

    // Results are copied out by id, so the loop below does not depend on the poll set's own result
    // array. A timeout or a failed poll leaves the map empty, and then only chains without
    // descriptors are processed.
    std::map<std::int32_t, apr_int16_t> signalled;
    if (mPollset)
    {
        apr_int32_t count = 0;
        const apr_pollfd_t* poll_fd = nullptr;
        apr_status_t status = apr_pollset_poll(mPollset, poll_timeout, &count, &poll_fd);
        if (status == APR_SUCCESS)
        {
            for (apr_int32_t i = 0; i < count; ++i)
            {
                if (poll_fd[i].client_data)
                {
                    signalled[*static_cast<std::int32_t*>(poll_fd[i].client_data)] = poll_fd[i].rtnevents;
                }
            }
        }
    }

    auto remove = [&](running_chains_t::iterator it) {
        mRebuildPollset = true;
        return mRunningChains.erase(it);
    };

    for (auto it = mRunningChains.begin(); it != mRunningChains.end();)
    {
        QDChainInfo& chain = *it;
        // A chain is not timed out before its first processing, even if it waited longer than its
        // timeout.
        if (chain.mInit && chain.mTimer.getStarted() && chain.mTimer.hasExpired())
        {
            if (!handleChainError(chain, QDIOPipe::STATUS_EXPIRED))
            {
                it = remove(it);
                continue;
            }
            // Without a new expiry the recovered chain would time out again on the next pump.
            if (chain.mTimer.getStarted() && chain.mTimer.hasExpired())
            {
                QD_LOG_INFO() << "Error handler forgot to reset timeout. Resetting to "
                              << DEFAULT_CHAIN_EXPIRY_SECS << " seconds.";
                chain.setTimeoutSeconds(DEFAULT_CHAIN_EXPIRY_SECS);
            }
        }
        else if (chain.mHasCurlRequest)
        {
            bool valid = true;
            // One invalid pipe drops the whole chain, without a call to its error handlers.
            for (QDLinkInfo& link : chain.mChainLinks)
            {
                if (!link.mPipe->isValid())
                {
                    valid = false;
                    break;
                }
            }
            if (!valid)
            {
                it = remove(it);
                continue;
            }
        }

        mCurrentChain = &chain;
        // A chain without descriptors runs on every pump; one with descriptors waits until one of
        // them is signalled.
        bool process = chain.mDescriptors.empty();
        for (QDDescriptor& descriptor : chain.mDescriptors)
        {
            auto found = signalled.find(*descriptor.mClientID);
            if (found == signalled.end())
            {
                continue;
            }
            apr_int16_t events = found->second;
            // Failure bits outrank readiness: a descriptor with both read and hangup set goes to
            // the error handlers, and its chain is not processed in this round even if they
            // recover.
            if (events & POLL_FAILURE_EVENTS)
            {
                QDIOPipe::EStatus error =
                    (events & APR_POLLHUP) ? QDIOPipe::STATUS_LOST_CONNECTION : QDIOPipe::STATUS_ERROR;
                if (!handleChainError(chain, error))
                {
                    QD_LOG_WARN() << "Removing pipe " << static_cast<const void*>(chain.mChainLinks.front().mPipe.get())
                                  << " '' because: " << events_2_string(std::uint16_t(events));
                    chain.mHead = chain.mChainLinks.size();
                }
            }
            else
            {
                process = true;
            }
            // Only the first signalled descriptor counts. The loop could not go on anyway, as a
            // handler may call setConditional and change the vector being walked.
            break;
        }
        if (process)
        {
            if (!chain.mInit)
            {
                chain.mHead = 0;
                chain.mInit = true;
            }
            processChain(chain);
        }
        mCurrentChain = nullptr;
        // A cursor at or past the end marks a finished, stopped or failed chain.
        if (chain.mHead >= chain.mChainLinks.size())
        {
            it = remove(it);
        }
        else
        {
            ++it;
        }
    }
    mCurrentChain = nullptr;
}

// Runs the links from mHead on. STATUS_OK does not move mHead, so the next round starts at the
// same link again. With three links where link 0 returns DONE, link 1 OK and link 2 BREAK, mHead
// becomes 1 and the next round skips link 0.
void QDPumpIO::processChain(QDChainInfo& chain)
{
    bool need_process_signaled = false;
    std::size_t index = chain.mHead;
    while (index < chain.mChainLinks.size())
    {
        QDLinkInfo& link = chain.mChainLinks[index];
        // Keep the pipe alive even if it unregisters itself.
        QDIOPipe::ptr_t pipe = link.mPipe;
        QDIOPipe::EStatus status = pipe->process(link.mChannels, chain.mData, chain.mEOS, chain.mContext, this);
        switch (status)
        {
        case QDIOPipe::STATUS_OK:
            ++index;
            break;
        case QDIOPipe::STATUS_STOP:
            chain.mHead = chain.mChainLinks.size();
            return;
        case QDIOPipe::STATUS_DONE:
            ++index;
            chain.mHead = index;
            chain.mEOS = true;
            break;
        case QDIOPipe::STATUS_BREAK:
            return;
        case QDIOPipe::STATUS_NEED_PROCESS:
            // The first pipe asking for more work becomes the next starting point; later requests
            // in the same pass do not move it.
            if (!need_process_signaled)
            {
                need_process_signaled = true;
                chain.mHead = index;
            }
            ++index;
            break;
        default:
            if (QDIOPipe::isError(status))
            {
                QD_LOG_INFO() << "Pump generated pipe err: '" << QDIOPipe::lookupStatusString(status) << "'";
                // handleChainError starts its walk at mHead, so it has to point at the failing
                // pipe.
                chain.mHead = index;
                if (!handleChainError(chain, status))
                {
                    chain.mHead = chain.mChainLinks.size();
                }
                return;
            }
            QD_LOG_INFO() << "Unhandled status code: " << std::int32_t(status) << ":"
                          << QDIOPipe::lookupStatusString(status);
            ++index;
            break;
        }
    }
}

// Offers the error to the pipe at mHead and then to the ones before it, each getting the status
// its successor returned. If link 2 fails and link 1 answers STATUS_OK, mHead becomes 2 and
// processing resumes there. False means that nobody recovered and the caller should drop the
// chain.
bool QDPumpIO::handleChainError(QDChainInfo& chain, QDIOPipe::EStatus error)
{
    if (chain.mChainLinks.empty())
    {
        return false;
    }
    std::size_t index = chain.mHead;
    if (index >= chain.mChainLinks.size())
    {
        index = chain.mChainLinks.size() - 1;
    }
    while (true)
    {
        QDIOPipe::ptr_t pipe = chain.mChainLinks[index].mPipe;
        error = pipe->handleError(error, this);
        switch (error)
        {
        case QDIOPipe::STATUS_OK:
            chain.mHead = index + 1;
            return true;
        case QDIOPipe::STATUS_STOP:
        case QDIOPipe::STATUS_DONE:
        case QDIOPipe::STATUS_BREAK:
        case QDIOPipe::STATUS_NEED_PROCESS:
        case QDIOPipe::STATUS_EXPIRED:
            return false;
        default:
            if (std::int32_t(error) > 4)
            {
                QD_LOG_INFO() << "Unhandled status code: " << std::int32_t(error) << ":"
                              << QDIOPipe::lookupStatusString(error);
                return false;
            }
            if (index == 0)
            {
                return false;
            }
            --index;
            break;
        }
    }
}

// Each chain gets a single pass from its first link with end of stream set, and is dropped
// afterwards whatever its pipes returned.
void QDPumpIO::callback()
{
    for (QDChainInfo& chain : mPendingCallbacks)
    {
        mCallbacks.push_back(std::move(chain));
    }
    mPendingCallbacks.clear();
    for (QDChainInfo& chain : mCallbacks)
    {
        chain.mHead = 0;
        chain.mInit = true;
        chain.mEOS = true;
        processChain(chain);
    }
    mCallbacks.clear();
}

// APR_POLLIN with APR_POLLHUP gives "read,hangup"; no known bit gives an empty string.
std::string QDPumpIO::events_2_string(std::uint16_t events)
{
    std::string text;
    if (events & APR_POLLIN)
    {
        text += "read,";
    }
    if (events & APR_POLLPRI)
    {
        text += "priority,";
    }
    if (events & APR_POLLOUT)
    {
        text += "write,";
    }
    if (events & APR_POLLERR)
    {
        text += "error,";
    }
    if (events & APR_POLLHUP)
    {
        text += "hangup,";
    }
    if (events & APR_POLLNVAL)
    {
        text += "invalid,";
    }
    if (!text.empty())
    {
        text.pop_back();
    }
    return text;
}
