#ifndef QD_QDCOREHTTPUTIL_H
#define QD_QDCOREHTTPUTIL_H

#include "bufferarray.h"
#include "httpcommon.h"
#include "httphandler.h"
#include "httpheaders.h"
#include "httpoptions.h"
#include "httprequest.h"
#include "httpresponse.h"
#include "qdsd.h"

#include <cstdint>
#include <functional>
#include <string>

class QDEventStream;

namespace QDCoreHttpUtil
{

using BoolSettingQuery_t = std::function<bool(const std::string&)>;
using BoolSettingUpdate_t = std::function<void(const std::string&, bool, const std::string&)>;

// Key of the status map added to every failed completion; the other result
// keys are constants of the coroutine adapter.
inline constexpr const char* HTTP_RESULTS_ERROR_BODY = "error_body";

// Installs the process-wide setting getter and declarer and declares the
// body-logging setting through the declarer when one is given.
void setPropertyMethods(BoolSettingQuery_t queryfn, BoolSettingUpdate_t updatefn);

// Parses a non-empty QDSD XML body into value; value is left alone on failure.
bool responseToQDSD(QDCore::HttpResponse* response, bool log, QDSD& value);

// A printable summary of the body, at most 1024 characters.
std::string responseToString(QDCore::HttpResponse* response);

QDCore::HttpHandle requestPostWithQDSD(QDCore::HttpRequest* request, QDCore::HttpRequest::policy_t policyId,
                                       QDCore::HttpRequest::priority_t priority, const std::string& url,
                                       const QDSD& body, const QDCore::HttpOptions::ptr_t& options,
                                       const QDCore::HttpHeaders::ptr_t& headers,
                                       const QDCore::HttpHandler::ptr_t& handler);
QDCore::HttpHandle requestPutWithQDSD(QDCore::HttpRequest* request, QDCore::HttpRequest::policy_t policyId,
                                      QDCore::HttpRequest::priority_t priority, const std::string& url,
                                      const QDSD& body, const QDCore::HttpOptions::ptr_t& options,
                                      const QDCore::HttpHeaders::ptr_t& headers,
                                      const QDCore::HttpHandler::ptr_t& handler);
QDCore::HttpHandle requestPatchWithQDSD(QDCore::HttpRequest* request, QDCore::HttpRequest::policy_t policyId,
                                        QDCore::HttpRequest::priority_t priority, const std::string& url,
                                        const QDSD& body, const QDCore::HttpOptions::ptr_t& options,
                                        const QDCore::HttpHeaders::ptr_t& headers,
                                        const QDCore::HttpHandler::ptr_t& handler);

void logMessageSuccess(const std::string& logAuth, const std::string& url, const std::string& message);
void logMessageFail(const std::string& logAuth, const std::string& url, const std::string& message);

// Rebuilds a status from a status map (the value under "http_result"); the
// message is not restored.
QDCore::HttpStatus statusFromResultMap(const QDSD& statusMap);

// Text of a body as it may appear in the log: bodies of credential
// exchanges (login URLs, bodies naming passwords, tokens or cookies, and
// exchanges whose headers carry credentials or cookies) are replaced by a
// placeholder with their length. headers may be null.
std::string maskedBodyForLog(const std::string& url, const QDCore::HttpHeaders* headers,
                             const std::string& body);

// Completion handler of one coroutine request: builds the coroutine result
// and posts it on the call's reply channel. The channel belongs to the call;
// the handler posts into it at most once and never after releaseReplyPump.
class HttpCoroHandler : public QDCore::HttpHandler
{
public:
    using ptr_t = std::shared_ptr<HttpCoroHandler>;
    using wptr_t = std::weak_ptr<HttpCoroHandler>;

    explicit HttpCoroHandler(QDEventStream& reply);
    ~HttpCoroHandler() override;

    void onCompleted(QDCore::HttpHandle handle, QDCore::HttpResponse* response) override;

    // Called by the owner of the reply channel before the channel goes away.
    void releaseReplyPump() { mReplyPump = nullptr; }
    bool hasReplyPump() const { return mReplyPump != nullptr; }

    static void buildStatusEntry(QDCore::HttpResponse* response, const QDCore::HttpStatus& status,
                                 QDSD& result);
    static void writeStatusCodes(const QDCore::HttpStatus& status, const std::string& url, QDSD& result);

protected:
    virtual QDSD handleSuccess(QDCore::HttpResponse* response, QDCore::HttpStatus& status) = 0;
    virtual QDSD parseBody(QDCore::HttpResponse* response, bool& success) = 0;

private:
    QDEventStream* mReplyPump;
};

// Reply body as QDSD XML: a map gives the result's top-level entries, any
// other value goes under "content".
class HttpCoroQDSDHandler : public HttpCoroHandler
{
public:
    explicit HttpCoroQDSDHandler(QDEventStream& reply) : HttpCoroHandler(reply) {}

protected:
    QDSD handleSuccess(QDCore::HttpResponse* response, QDCore::HttpStatus& status) override;
    QDSD parseBody(QDCore::HttpResponse* response, bool& success) override;
};

// Reply body kept as bytes under "raw".
class HttpCoroRawHandler : public HttpCoroHandler
{
public:
    explicit HttpCoroRawHandler(QDEventStream& reply) : HttpCoroHandler(reply) {}

protected:
    QDSD handleSuccess(QDCore::HttpResponse* response, QDCore::HttpStatus& status) override;
    QDSD parseBody(QDCore::HttpResponse* response, bool& success) override;
};

// Reply body as JSON, converted to QDSD: an object gives the result's
// top-level entries, any other value goes under "content". A body that does
// not parse fails a successful reply with status 499.
class HttpCoroJSONHandler : public HttpCoroHandler
{
public:
    explicit HttpCoroJSONHandler(QDEventStream& reply) : HttpCoroHandler(reply) {}

protected:
    QDSD handleSuccess(QDCore::HttpResponse* response, QDCore::HttpStatus& status) override;
    QDSD parseBody(QDCore::HttpResponse* response, bool& success) override;
};

} // namespace QDCoreHttpUtil

#endif
