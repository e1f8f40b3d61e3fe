// Reads arbitrary bytes as the reply body of an XML-RPC call, as the login
// call does with what the login service sends, and walks every value.

#include "qderrorcontrol.h"
#include "qdxmlrpctransaction.h"

#include <xmlrpc.h>

#include <cstdint>

namespace
{

void walk(QDXMLRPCValue value, int depth)
{
    if (!value.isValid() || depth > 64)
    {
        return;
    }
    value.asString();
    value.asInt();
    value.asBool();
    value["login"].asString();
    int count = 0;
    for (QDXMLRPCValue child = value.rewind(); child.isValid() && count < 4096; child = value.next(), ++count)
    {
        walk(child, depth + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    QDError::setDefaultLevel(QDError::LEVEL_NONE);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QDXMLRPCReplyProblem problem;
    XMLRPC_REQUEST reply = qdParseXMLRPCReply(reinterpret_cast<const char*>(data), size, problem);
    if (reply)
    {
        walk(QDXMLRPCValue(XMLRPC_RequestGetData(reply)), 0);
        XMLRPC_RequestFree(reply, 1);
    }
    return 0;
}
