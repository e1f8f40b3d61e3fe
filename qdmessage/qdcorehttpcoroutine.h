#ifndef QD_QDCOREHTTPCOROUTINE_H
#define QD_QDCOREHTTPCOROUTINE_H

#include "_refcounted.h"
#include "bufferarray.h"
#include "httpcommon.h"
#include "httpheaders.h"
#include "httpoptions.h"
#include "httprequest.h"
#include "qdassettype.h"
#include "qdevents.h"
#include "qdsd.h"
#include "qduuid.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace QDCoreHttpUtil
{

class HttpCoroHandler;

// Keeps one request object's reply queue drained while a coroutine waits on
// it: on every "mainloop" event it delivers the completions that arrived.
class HttpRequestPumper
{
public:
    explicit HttpRequestPumper(const QDCore::HttpRequest::ptr_t& request);
    ~HttpRequestPumper();

    HttpRequestPumper(const HttpRequestPumper&) = delete;
    HttpRequestPumper& operator=(const HttpRequestPumper&) = delete;

    // Always false, so the event goes on to the pump's other listeners.
    bool pollRequest(const QDSD& event);

private:
    QDTempBoundListener mBoundListener;
    QDCore::HttpRequest::ptr_t mHttpRequest;
};

// Lets a coroutine make one HTTP request as a blocking call: each *AndSuspend
// operation issues the request, suspends the calling coroutine until the
// reply is complete and returns the coroutine result, a map holding the
// converted body and the status map under "http_result". One adapter serves
// one coroutine at a time, one request after the other. Main thread only.
class HttpCoroutineAdapter
{
public:
    using ptr_t = std::shared_ptr<HttpCoroutineAdapter>;
    using wptr_t = std::weak_ptr<HttpCoroutineAdapter>;
    using completionCallback_t = std::function<void(const QDSD&)>;
    using policy_t = QDCore::HttpRequest::policy_t;
    using priority_t = QDCore::HttpRequest::priority_t;
    using BufferPtr = QDCoreInt::IntrusivePtr<QDCore::BufferArray>;

    static const std::string HTTP_RESULTS;
    static const std::string HTTP_RESULTS_SUCCESS;
    static const std::string HTTP_RESULTS_TYPE;
    static const std::string HTTP_RESULTS_STATUS;
    static const std::string HTTP_RESULTS_MESSAGE;
    static const std::string HTTP_RESULTS_URL;
    static const std::string HTTP_RESULTS_HEADERS;
    static const std::string HTTP_RESULTS_CONTENT;
    static const std::string HTTP_RESULTS_RAW;

    explicit HttpCoroutineAdapter(const std::string& name, policy_t policyId = 0, priority_t priority = 0);
    ~HttpCoroutineAdapter();

    HttpCoroutineAdapter(const HttpCoroutineAdapter&) = delete;
    HttpCoroutineAdapter& operator=(const HttpCoroutineAdapter&) = delete;

    QDSD postAndSuspend(const QDCore::HttpRequest::ptr_t& request, const std::string& url, const QDSD& body,
                        QDCore::HttpOptions::ptr_t options = QDCore::HttpOptions::ptr_t(),
                        QDCore::HttpHeaders::ptr_t headers = QDCore::HttpHeaders::ptr_t());
    QDSD postAndSuspend(const QDCore::HttpRequest::ptr_t& request, const std::string& url, const QDSD& body,
                        QDCore::HttpHeaders::ptr_t headers);
    QDSD postAndSuspend(const QDCore::HttpRequest::ptr_t& request, const std::string& url,
                        const BufferPtr& rawbody,
                        QDCore::HttpOptions::ptr_t options = QDCore::HttpOptions::ptr_t(),
                        QDCore::HttpHeaders::ptr_t headers = QDCore::HttpHeaders::ptr_t());
    QDSD postRawAndSuspend(const QDCore::HttpRequest::ptr_t& request, const std::string& url,
                           const BufferPtr& rawbody,
                           QDCore::HttpOptions::ptr_t options = QDCore::HttpOptions::ptr_t(),
                           QDCore::HttpHeaders::ptr_t headers = QDCore::HttpHeaders::ptr_t());
    // A file that cannot be opened gives an empty body; the POST still goes out.
    QDSD postFileAndSuspend(const QDCore::HttpRequest::ptr_t& request, const std::string& url,
                            const std::string& fileName,
                            QDCore::HttpOptions::ptr_t options = QDCore::HttpOptions::ptr_t(),
                            QDCore::HttpHeaders::ptr_t headers = QDCore::HttpHeaders::ptr_t());
    // The cached asset's bytes; an asset not in the disk cache gives an empty
    // body, and the POST still goes out.
    QDSD postFileAndSuspend(const QDCore::HttpRequest::ptr_t& request, const std::string& url,
                            const QDUUID& assetId, QDAssetType::EType assetType,
                            QDCore::HttpOptions::ptr_t options = QDCore::HttpOptions::ptr_t(),
                            QDCore::HttpHeaders::ptr_t headers = QDCore::HttpHeaders::ptr_t());
    QDSD postJsonAndSuspend(const QDCore::HttpRequest::ptr_t& request, const std::string& url,
                            const QDSD& body,
                            QDCore::HttpOptions::ptr_t options = QDCore::HttpOptions::ptr_t(),
                            QDCore::HttpHeaders::ptr_t headers = QDCore::HttpHeaders::ptr_t());
    QDSD postJsonAndSuspend(const QDCore::HttpRequest::ptr_t& request, const std::string& url,
                            const QDSD& body, QDCore::HttpHeaders::ptr_t headers);

    QDSD putAndSuspend(const QDCore::HttpRequest::ptr_t& request, const std::string& url, const QDSD& body,
                       QDCore::HttpOptions::ptr_t options = QDCore::HttpOptions::ptr_t(),
                       QDCore::HttpHeaders::ptr_t headers = QDCore::HttpHeaders::ptr_t());
    QDSD putJsonAndSuspend(const QDCore::HttpRequest::ptr_t& request, const std::string& url,
                           const QDSD& body,
                           QDCore::HttpOptions::ptr_t options = QDCore::HttpOptions::ptr_t(),
                           QDCore::HttpHeaders::ptr_t headers = QDCore::HttpHeaders::ptr_t());
    QDSD putJsonAndSuspend(const QDCore::HttpRequest::ptr_t& request, const std::string& url,
                           const QDSD& body, QDCore::HttpHeaders::ptr_t headers);

    QDSD getAndSuspend(const QDCore::HttpRequest::ptr_t& request, const std::string& url,
                       QDCore::HttpOptions::ptr_t options = QDCore::HttpOptions::ptr_t(),
                       QDCore::HttpHeaders::ptr_t headers = QDCore::HttpHeaders::ptr_t());
    QDSD getRawAndSuspend(const QDCore::HttpRequest::ptr_t& request, const std::string& url,
                          QDCore::HttpOptions::ptr_t options = QDCore::HttpOptions::ptr_t(),
                          QDCore::HttpHeaders::ptr_t headers = QDCore::HttpHeaders::ptr_t());
    QDSD getJsonAndSuspend(const QDCore::HttpRequest::ptr_t& request, const std::string& url,
                           QDCore::HttpOptions::ptr_t options = QDCore::HttpOptions::ptr_t(),
                           QDCore::HttpHeaders::ptr_t headers = QDCore::HttpHeaders::ptr_t());
    QDSD getJsonAndSuspend(const QDCore::HttpRequest::ptr_t& request, const std::string& url,
                           QDCore::HttpHeaders::ptr_t headers);

    QDSD deleteAndSuspend(const QDCore::HttpRequest::ptr_t& request, const std::string& url,
                          QDCore::HttpOptions::ptr_t options = QDCore::HttpOptions::ptr_t(),
                          QDCore::HttpHeaders::ptr_t headers = QDCore::HttpHeaders::ptr_t());
    QDSD deleteJsonAndSuspend(const QDCore::HttpRequest::ptr_t& request, const std::string& url,
                              QDCore::HttpOptions::ptr_t options = QDCore::HttpOptions::ptr_t(),
                              QDCore::HttpHeaders::ptr_t headers = QDCore::HttpHeaders::ptr_t());
    QDSD deleteJsonAndSuspend(const QDCore::HttpRequest::ptr_t& request, const std::string& url,
                              QDCore::HttpHeaders::ptr_t headers);

    QDSD patchAndSuspend(const QDCore::HttpRequest::ptr_t& request, const std::string& url, const QDSD& body,
                         QDCore::HttpOptions::ptr_t options = QDCore::HttpOptions::ptr_t(),
                         QDCore::HttpHeaders::ptr_t headers = QDCore::HttpHeaders::ptr_t());

    // The destination travels in a "Destination" header appended to the list.
    QDSD copyAndSuspend(const QDCore::HttpRequest::ptr_t& request, const std::string& url,
                        const std::string& dest,
                        QDCore::HttpOptions::ptr_t options = QDCore::HttpOptions::ptr_t(),
                        QDCore::HttpHeaders::ptr_t headers = QDCore::HttpHeaders::ptr_t());

    // Asks the service to cancel the request a coroutine waits on here and
    // returns at once; the coroutine resumes when the cancelled request's
    // completion arrives. Does nothing while no request is outstanding.
    void cancelSuspendedOperation();

    // Whether a coroutine waits on a request issued through this adapter.
    bool isSuspended() const { return mYieldingHandle != QDCore::HTTP_HANDLE_INVALID; }

    // Fire-and-forget GET or POST (body as QDSD XML) run in a coroutine of
    // their own; the outcome goes to success (the whole result) or failure
    // (the status map alone). Either callable may be empty.
    static void callbackHttpGet(const std::string& url, policy_t policyId, completionCallback_t success,
                                completionCallback_t failure = completionCallback_t());
    static void callbackHttpGet(const std::string& url, completionCallback_t success = completionCallback_t(),
                                completionCallback_t failure = completionCallback_t());
    static void callbackHttpPost(const std::string& url, policy_t policyId, const QDSD& postData,
                                 completionCallback_t success = completionCallback_t(),
                                 completionCallback_t failure = completionCallback_t());
    static void callbackHttpPost(const std::string& url, const QDSD& postData,
                                 completionCallback_t success = completionCallback_t(),
                                 completionCallback_t failure = completionCallback_t());
    // Posts the body without waiting; only the log shows the outcome.
    static void messageHttpPost(const std::string& url, const QDSD& postData,
                                const std::string& successMessage, const std::string& failureMessage);

    // Rebuilds a status from a status map (the value under "http_result").
    static QDCore::HttpStatus getStatusFromQDSD(const QDSD& httpResults);

    // Appends the missing default headers, creating the list when null:
    // "Accept" and "Content-Type" as QDSD XML and, while the message system
    // runs, its UDP port. Headers already in the list are kept as they are.
    static void checkDefaultHeaders(QDCore::HttpHeaders::ptr_t& headers);

    // The result of a request the service refused to issue.
    static QDSD buildImmediateErrorResult(const QDCore::HttpRequest::ptr_t& request, const std::string& url);

private:
    using HandlerPtr = std::shared_ptr<HttpCoroHandler>;

    static void trivialGetCoro(std::string url, policy_t policyId, completionCallback_t success,
                               completionCallback_t failure);
    static void trivialPostCoro(std::string url, policy_t policyId, QDSD postData,
                                completionCallback_t success, completionCallback_t failure);

    QDSD postAndSuspend_(const QDCore::HttpRequest::ptr_t& request, const std::string& url, const QDSD& body,
                         QDCore::HttpOptions::ptr_t& options, QDCore::HttpHeaders::ptr_t& headers,
                         const HandlerPtr& handler, QDEventPump& replyPump);
    QDSD postAndSuspend_(const QDCore::HttpRequest::ptr_t& request, const std::string& url,
                         const BufferPtr& rawbody, QDCore::HttpOptions::ptr_t& options,
                         QDCore::HttpHeaders::ptr_t& headers, const HandlerPtr& handler,
                         QDEventPump& replyPump);
    QDSD putAndSuspend_(const QDCore::HttpRequest::ptr_t& request, const std::string& url, const QDSD& body,
                        QDCore::HttpOptions::ptr_t& options, QDCore::HttpHeaders::ptr_t& headers,
                        const HandlerPtr& handler, QDEventPump& replyPump);
    QDSD putAndSuspend_(const QDCore::HttpRequest::ptr_t& request, const std::string& url,
                        const BufferPtr& rawbody, QDCore::HttpOptions::ptr_t& options,
                        QDCore::HttpHeaders::ptr_t& headers, const HandlerPtr& handler,
                        QDEventPump& replyPump);
    QDSD getAndSuspend_(const QDCore::HttpRequest::ptr_t& request, const std::string& url,
                        QDCore::HttpOptions::ptr_t& options, QDCore::HttpHeaders::ptr_t& headers,
                        const HandlerPtr& handler, QDEventPump& replyPump);
    QDSD deleteAndSuspend_(const QDCore::HttpRequest::ptr_t& request, const std::string& url,
                           QDCore::HttpOptions::ptr_t& options, QDCore::HttpHeaders::ptr_t& headers,
                           const HandlerPtr& handler, QDEventPump& replyPump);
    QDSD patchAndSuspend_(const QDCore::HttpRequest::ptr_t& request, const std::string& url, const QDSD& body,
                          QDCore::HttpOptions::ptr_t& options, QDCore::HttpHeaders::ptr_t& headers,
                          const HandlerPtr& handler, QDEventPump& replyPump);
    QDSD copyAndSuspend_(const QDCore::HttpRequest::ptr_t& request, const std::string& url,
                         QDCore::HttpOptions::ptr_t& options, QDCore::HttpHeaders::ptr_t& headers,
                         const HandlerPtr& handler, QDEventPump& replyPump);

    // The common protocol of every request: pump the request object's
    // replies, add the default headers, issue, wait for the handler's result.
    QDSD issueAndSuspend(const QDCore::HttpRequest::ptr_t& request, const std::string& url,
                         QDCore::HttpHeaders::ptr_t& headers, const HandlerPtr& handler,
                         QDEventPump& replyPump, const std::function<QDCore::HttpHandle()>& issue);

    void saveState(QDCore::HttpHandle yieldingHandle, const QDCore::HttpRequest::ptr_t& request,
                   const HandlerPtr& handler);
    void cleanState();

    std::string mAdapterName;
    priority_t mPriority;
    policy_t mPolicyId;

    QDCore::HttpHandle mYieldingHandle;
    std::weak_ptr<QDCore::HttpRequest> mWeakRequest;
    std::weak_ptr<HttpCoroHandler> mWeakHandler;
};

} // namespace QDCoreHttpUtil

#endif
