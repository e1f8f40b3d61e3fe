#ifndef QD_QDSDHTTPHANDLER_H
#define QD_QDSDHTTPHANDLER_H

#include "httpcommon.h"
#include "httphandler.h"
#include "qdsd.h"

namespace QDCore
{
class HttpResponse;
}

// Completion handler for requests whose replies carry a QDSD body: a failed
// request goes to onFailure, a successful one to onSuccess with the parsed
// body (undefined when the body is empty or does not parse).
class QDHttpSDHandler : public QDCore::HttpHandler
{
public:
    QDHttpSDHandler() = default;
    ~QDHttpSDHandler() override = default;

    void onCompleted(QDCore::HttpHandle handle, QDCore::HttpResponse* response) override;

protected:
    virtual void onSuccess(QDCore::HttpResponse* response, const QDSD& content) = 0;
    virtual void onFailure(QDCore::HttpResponse* response, QDCore::HttpStatus status) = 0;
};

#endif
