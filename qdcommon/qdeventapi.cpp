/*
 * Registers a named API as an event listener and collects each request's reply in a Response,
 * which warn and error add to and the destructor sends.
 */
#include "qdeventapi.h"

#include "qderror.h"
#include "qdevents.h"
#include "qdexception.h"

QDEventAPI::QDEventAPI(const std::string& name, const std::string& desc, const std::string& field)
    : QDDispatchListener(name, field), tracker(name), mDesc(desc)
{
}

QDEventAPI::~QDEventAPI() = default;

QDEventAPI::Response::Response(const QDSD& seed, const QDSD& request, const std::string& replyKey)
    : mResp(seed), mReq(request), mKey(replyKey)
{
}

QDEventAPI::Response::~Response()
{
    // Destructors are noexcept by default, so an exception leaving this one would terminate the
    // process before it could be reported here.
    try
    {
        sendReply(mResp, mReq, mKey);
    }
    catch (...)
    {
        QD_CRASH_ON_UNHANDLED_EXCEPTION("QDEventAPI::Response");
    }
}

void QDEventAPI::Response::warn(const std::string& warning)
{
    QD_LOG_WARN("QDEventAPI::Response") << warning;
    mResp["warnings"].append(warning);
}

void QDEventAPI::Response::error(const std::string& error)
{
    QD_LOG_WARN("QDEventAPI::Response") << error;
    mResp["error"] = error;
}
