#ifndef QD_XMLRPCTESTSERVER_H
#define QD_XMLRPCTESTSERVER_H

#include "qdhttptestserver.h"

#include <string>

namespace qdtest
{

// An XML-RPC peer on loopback that answers a login-like call. The replies
// are written by hand, not by any XML-RPC library.
//
// Paths (POST):
//   /login      a method response holding one struct: the success struct
//               (login "true", names, ids, a "seconds_since_epoch" integer
//               and a one-element "inventory-root" array) unless the request
//               body holds BAD_PASSWORD, then the failure struct (login
//               "false", reason "key", message).
//   /fault      an XML-RPC fault, faultCode 63, faultString "no such method".
//   /malformed  200 with text that is not XML.
//   /truncated  200 with a method response cut off in the middle.
//   /deep       200 with values nested DEEP_NESTING levels deep.
//   /empty      200 with an empty body.
// and every path of HttpTestServer (status codes, slow replies...).
class XmlRpcTestServer
{
public:
    static constexpr const char* BAD_PASSWORD = "wrong-password";
    static constexpr int DEEP_NESTING = 100000;

    explicit XmlRpcTestServer(HttpTestServer::Mode mode = HttpTestServer::Mode::PLAIN);

    HttpTestServer& http() { return mServer; }
    std::string url(const std::string& path) const { return mServer.url(path); }

    static std::string successReply();
    static std::string failureReply();
    static std::string faultReply();

private:
    HttpTestServer mServer;
};

} // namespace qdtest

#endif
