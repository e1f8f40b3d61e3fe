/*
 * Registers canned XML-RPC answers as routes on an HTTP test server. Each handler builds its body
 * on request and passes it through xmlReply, so that even faults and broken bodies arrive as
 * status 200 with type text/xml and the client has to find the problem in the body. The static
 * reply methods are public, so a test can compare against the same text the server sends.
 */
#include "qdxmlrpctestserver.h"

namespace qdtest
{

namespace
{

HttpTestServer::Reply xmlReply(std::string body)
{
    HttpTestServer::Reply reply;
    reply.status = 200;
    reply.body = std::move(body);
    reply.headers.emplace_back("Content-Type", "text/xml");
    return reply;
}

// Both arguments go in unescaped, so they must be valid XML already. The value is the typed inner
// element, such as <int>63</int>; the <value> tags are added here.
std::string member(const std::string& name, const std::string& value)
{
    return "<member><name>" + name + "</name><value>" + value + "</value></member>";
}

std::string methodResponse(const std::string& value)
{
    return "<?xml version=\"1.0\"?>\n<methodResponse><params><param><value>" + value +
           "</value></param></params></methodResponse>\n";
}

} // namespace

XmlRpcTestServer::XmlRpcTestServer(HttpTestServer::Mode mode) : mServer(mode)
{
    mServer.setRoute("/login",
                     [](const HttpTestServer::Request& request)
                     {
                         // A plain search of the raw body, so the marker counts in whichever field
                         // it stands, provided it is sent as clear text.
                         const bool bad = request.body.find(BAD_PASSWORD) != std::string::npos;
                         return xmlReply(bad ? failureReply() : successReply());
                     });
    mServer.setRoute("/fault", [](const HttpTestServer::Request&) { return xmlReply(faultReply()); });
    mServer.setRoute("/malformed",
                     [](const HttpTestServer::Request&) { return xmlReply("this is <not xml at all"); });
    mServer.setRoute("/truncated",
                     [](const HttpTestServer::Request&)
                     {
                         // Half the length falls inside the struct, so the text stops with
                         // elements still open.
                         const std::string whole = successReply();
                         return xmlReply(whole.substr(0, whole.size() / 2));
                     });
    mServer.setRoute("/deep",
                     [](const HttpTestServer::Request&)
                     {
                         std::string body = "<?xml version=\"1.0\"?><methodResponse><params><param>";
                         // Each level opens three elements, so 100000 levels nest 300000 elements
                         // deep in about 4.3 million characters. The XML is well formed; the depth
                         // alone puts the load on a parser, above all a recursive one.
                         for (int i = 0; i < DEEP_NESTING; ++i)
                         {
                             body += "<value><array><data>";
                         }
                         for (int i = 0; i < DEEP_NESTING; ++i)
                         {
                             body += "</data></array></value>";
                         }
                         body += "</param></params></methodResponse>";
                         return xmlReply(body);
                     });
    mServer.setRoute("/empty", [](const HttpTestServer::Request&) { return xmlReply(std::string()); });
}

std::string XmlRpcTestServer::successReply()
{
    // The login flag is a string, not an XML-RPC boolean, and the first name carries literal
    // double quotes as part of its value, so a client has to cope with both.
    return methodResponse(
        "<struct>" + member("login", "<string>true</string>") +
        member("first_name", "<string>\"Ada\"</string>") + member("last_name", "<string>Resident</string>") +
        member("agent_id", "<string>0fd0e798-a54f-40b1-8024-f7b2fb2a1ad4</string>") +
        member("session_id", "<string>b5ab4a9e-10b3-4b55-9bf0-41c3d8a8e2b7</string>") +
        member("seconds_since_epoch", "<int>1700000000</int>") +
        member("inventory-root",
               "<array><data><value><struct>" +
                   member("folder_id", "<string>37b6c6a1-1ac5-4e6b-a2f9-93b0c1b0c0de</string>") +
                   "</struct></value></data></array>") +
        "</struct>");
}

std::string XmlRpcTestServer::failureReply()
{
    return methodResponse("<struct>" + member("login", "<string>false</string>") +
                          member("reason", "<string>key</string>") +
                          member("message", "<string>Sorry! We couldn't log you in.</string>") + "</struct>");
}

std::string XmlRpcTestServer::faultReply()
{
    // Written out in full because a fault stands in place of params, which methodResponse would
    // add.
    return "<?xml version=\"1.0\"?>\n<methodResponse><fault><value><struct>" +
           member("faultCode", "<int>63</int>") + member("faultString", "<string>no such method</string>") +
           "</struct></value></fault></methodResponse>\n";
}

} // namespace qdtest
