/*
 * Sorts a completed HTTP request into failure or success, and on success tries to turn the reply
 * body into a QDSD for the derived class.
 */
#include "qdsdhttphandler.h"

#include "httpheaders.h"
#include "httpresponse.h"
#include "qdcorehttputil.h"
#include "qderror.h"
#include "qdhttpconstants.h"

void QDHttpSDHandler::onCompleted(QDCore::HttpHandle, QDCore::HttpResponse* response)
{
    const QDCore::HttpStatus status = response->getStatus();
    if (!status)
    {
        onFailure(response, status);
        return;
    }

    QDSD result;
    bool parsed = false;
    if (response->getBodySize() != 0)
    {
        parsed = QDCoreHttpUtil::responseToQDSD(response, false, result);
    }

    // A body that is empty or does not parse still ends in onSuccess. Only a reply labelled as
    // QDSD XML is worth a warning, and an empty one with that label gets it too; other types, or
    // missing headers, pass without a log line.
    if (!parsed)
    {
        const QDCore::HttpHeaders::ptr_t& headers = response->getHeaders();
        const std::string* contentType = headers ? headers->find(HTTP_IN_HEADER_CONTENT_TYPE) : nullptr;
        if (contentType && *contentType == HTTP_CONTENT_QDSD_XML)
        {
            // The body stays out of the warning, as it may hold personal
            // data; its summary goes to the debug log, masked where needed.
            QD_LOG_WARN() << "Failed to deserialize . " << response->getRequestURL()
                          << " [status:" << status.toString() << "] ";
            QD_LOG_DEBUG() << " body: "
                           << QDCoreHttpUtil::maskedBodyForLog(response->getRequestURL(), headers.get(),
                                                               QDCoreHttpUtil::responseToString(response));
        }
    }

    onSuccess(response, result);
}
