#ifndef QDCORE_HTTPLIBCURL_H
#define QDCORE_HTTPLIBCURL_H

#include "_httpoprequest.h"
#include "_httppolicy.h"
#include "_httppolicyclass.h"
#include "_httpservice.h"
#include "httpcommon.h"
#include "httprequest.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace QDCore
{

// Runs the transfers of the service thread: one libcurl multi handle per
// policy class, a cache of reusable easy handles and the set of requests
// whose transfers are running. Used on the service thread only.
class HttpLibcurl
{
public:
    using opReqPtr_t = std::shared_ptr<HttpOpRequest>;

    // Easy handles kept configured for reuse. Every handle handed out
    // carries the options that are the same for every request (see
    // configureBase); a request sets only what is its own. The first handle
    // given back becomes the template that later handles are duplicated
    // from; it is never handed out itself.
    class HandleCache
    {
    public:
        static constexpr std::size_t STACK_GROWTH = 50;

        HandleCache();
        ~HandleCache();

        HandleCache(const HandleCache&) = delete;
        HandleCache& operator=(const HandleCache&) = delete;

        // None when libcurl fails.
        CURL* getHandle();
        // Takes a handle back. With fullReset every option is reset and the
        // shared ones set again; without, only the options a plain request
        // sets for itself are cleared, which is enough for a handle whose
        // request set nothing beyond them.
        void freeHandle(CURL* handle, bool fullReset = true);

        // The options every request shares, set once per handle.
        static void configureBase(CURL* handle);
        // Clears the options a plain request sets for itself.
        static void clearRequestOptions(CURL* handle);

        CURL* getTemplate() const { return mHandleTemplate; }
        std::size_t cachedCount() const { return mCache.size(); }

        // Makes a handle when neither the stack nor a template can give one;
        // curl_easy_init unless replaced (tests make it fail).
        using HandleMaker = CURL* (*)();
        void setHandleMaker(HandleMaker maker) { mMakeHandle = maker; }

    private:
        HandleMaker mMakeHandle;
        CURL* mHandleTemplate;
        std::vector<CURL*> mCache;
    };

    using MultiOption = std::pair<CURLMoption, long>;

    // Idle connections a class's multi handle may keep: the highest
    // connection limit a class can have.
    static constexpr long CLASS_CONNECTION_CACHE = 256;

    // The multi options that carry a class's connection settings, in the
    // order they are set.
    static std::vector<MultiOption> classMultiOptions(const HttpPolicyClass& options);

    explicit HttpLibcurl(HttpService* service);
    virtual ~HttpLibcurl();

    HttpLibcurl(const HttpLibcurl&) = delete;
    HttpLibcurl& operator=(const HttpLibcurl&) = delete;

    void start(int policyCount);
    void shutdown();

    // Prepares the request and starts its transfer. A request that cannot be
    // started is finished with the failure at once.
    void addOp(const opReqPtr_t& op);

    HttpService::ELoopSpeed processTransport();

    // True when the last processTransport pass finished a transfer.
    bool completedInLastPass() const { return mCompletedInLastPass; }

    // Waits at most the limit for socket activity of the running transfers,
    // or until wakeup is called. Returns at once when nothing runs or when
    // hasWork, asked once the wait can be woken, says there is work already.
    void waitForActivity(std::chrono::milliseconds limit, const std::function<bool()>& hasWork);

    // Ends a wait of the service thread early. The one call of the transport
    // that any thread may make.
    void wakeup();

    // True while the service thread is inside waitForActivity and can be woken.
    bool isWaiting() const;

    bool cancel(HttpHandle handle);

    void policyUpdated(int policyClass);

    int getActiveCount() const { return static_cast<int>(mActiveOps.size()); }
    int getActiveCountInClass(int policyClass) const;

    HandleCache& getHandleCache() { return mHandleCache; }

    // The multi handle of a class; none outside the classes started.
    CURLM* getMultiHandle(int policyClass) const;

    // The scheduler told about class stalls and finished transfers; the
    // service's own unless one was set.
    void setPolicy(HttpPolicy* policy) { mPolicy = policy; }
    HttpPolicy& getPolicy();

protected:
    // True when the request was put back for a retry.
    bool completeRequest(CURLM* multiHandle, CURL* handle, CURLcode status);
    void cancelRequest(const opReqPtr_t& op);

    // Hands a request that could not be started back to its requester.
    void failRequest(const opReqPtr_t& op, const HttpStatus& status);

    // The sockets of the running transfers of every class but skip, for a
    // wait on the multi handle of skip.
    std::vector<curl_waitfd> otherClassSockets(int skip) const;

    HttpService* mService;
    HttpPolicy* mPolicy;
    HandleCache mHandleCache;
    std::set<opReqPtr_t> mActiveOps;
    int mPolicyCount;
    CURLM** mMultiHandles;
    int* mActiveHandles;
    bool* mDirtyPolicy;
    bool mCompletedInLastPass;

    // The multi handle the service thread waits on, none otherwise. A waker
    // calls curl_multi_wakeup on it with the mutex held, so it is never used
    // once the wait has ended and the handle may be cleaned up.
    mutable std::mutex mWaitMutex;
    CURLM* mWaitingMulti;
};

// Sets a multi option, logging a refusal.
void check_curl_multi_setopt(CURLM* handle, CURLMoption option, long value);

} // namespace QDCore

#endif
