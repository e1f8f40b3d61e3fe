#ifndef QD_QDPUMPIO_H
#define QD_QDPUMPIO_H

#include "qdbuffer.h"
#include "qdframetimer.h"
#include "qdiopipe.h"
#include "qdsd.h"

#include <apr_poll.h>
#include <apr_pools.h>

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

// Runs chains of pipes cooperatively on the calling thread. Each step polls
// the sockets that pipes registered and lets every chain whose socket is
// ready, or which has none, process its pipes in order.
class QDPumpIO
{
public:
    typedef std::vector<QDIOPipe::ptr_t> chain_t;

    static constexpr float NEVER_CHAIN_EXPIRY_SECS = 0.0f;
    static constexpr std::int32_t DEFAULT_POLL_TIMEOUT = 0;
    static constexpr float DEFAULT_CHAIN_EXPIRY_SECS = 30.0f;

    explicit QDPumpIO(apr_pool_t* pool = nullptr);
    virtual ~QDPumpIO();
    QDPumpIO(const QDPumpIO&) = delete;
    QDPumpIO& operator=(const QDPumpIO&) = delete;

    bool addChain(const chain_t& chain, float timeout, bool has_curl_request = false);

    // Registers (or, with null, drops) the calling pipe's poll descriptor in
    // the chain being processed.
    bool setConditional(QDIOPipe* pipe, const apr_pollfd_t* poll);

    void pump(std::int32_t poll_timeout);
    void pump() { pump(DEFAULT_POLL_TIMEOUT); }
    void callback();

    static std::string events_2_string(std::uint16_t events);

    struct QDLinkInfo
    {
        QDIOPipe::ptr_t mPipe;
        QDChannelDescriptors mChannels;
    };
    typedef std::vector<QDLinkInfo> links_t;

    struct QDDescriptor
    {
        QDIOPipe::ptr_t mPipe;
        apr_pollfd_t mPollFD;
        std::unique_ptr<std::int32_t> mClientID;
    };
    typedef std::vector<QDDescriptor> conditionals_t;

    struct QDChainInfo
    {
        QDChainInfo();
        void setTimeoutSeconds(float timeout);

        bool mInit;
        bool mEOS;
        bool mHasCurlRequest;
        QDFrameTimer mTimer;
        std::size_t mHead;
        links_t mChainLinks;
        QDIOPipe::buffer_ptr_t mData;
        QDSD mContext;
        conditionals_t mDescriptors;
    };
    typedef std::list<QDChainInfo> running_chains_t;

    // What tests and diagnostics may look at.
    const running_chains_t& runningChains() const { return mRunningChains; }
    std::size_t pendingChainCount() const { return mPendingChains.size(); }
    bool hasPollSet() const { return mPollset != nullptr; }
    apr_pool_t* currentPollSetPool() const { return mCurrentPool; }
    std::int32_t currentPoolRebuilds() const { return mCurrentPoolReallocCount; }

protected:
    void processChain(QDChainInfo& chain);
    bool handleChainError(QDChainInfo& chain, QDIOPipe::EStatus error);
    void rebuildPollset();

private:
    bool mRebuildPollset;
    apr_pollset_t* mPollset;
    std::int32_t mPollsetClientID;
    std::vector<QDChainInfo> mPendingChains;
    running_chains_t mRunningChains;
    QDChainInfo* mCurrentChain;
    std::vector<QDChainInfo> mPendingCallbacks;
    std::vector<QDChainInfo> mCallbacks;
    apr_pool_t* mPool;
    apr_pool_t* mCurrentPool;
    std::int32_t mCurrentPoolReallocCount;
};

#endif
