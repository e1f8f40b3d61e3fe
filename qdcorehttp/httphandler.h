#ifndef QDCORE_HTTPHANDLER_H
#define QDCORE_HTTPHANDLER_H

#include "httpcommon.h"

#include <memory>

namespace QDCore
{

class HttpResponse;

// Receiver of completions, called on the issuing thread from inside its
// request object's update. A long-lived object that is its own handler is
// passed through a shared pointer whose deleter does nothing.
class HttpHandler
{
public:
    using ptr_t = std::shared_ptr<HttpHandler>;

    virtual ~HttpHandler() = default;

    // The library's reference on the response lasts only for this call.
    virtual void onCompleted(HttpHandle handle, HttpResponse* response) = 0;
};

} // namespace QDCore

#endif
