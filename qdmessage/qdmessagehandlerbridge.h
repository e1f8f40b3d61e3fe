#ifndef QD_QDMESSAGEHANDLERBRIDGE_H
#define QD_QDMESSAGEHANDLERBRIDGE_H

#include "qdhttpnode.h"

#include <string>

// The node behind "/message/<message-name>": makes the QDSD reader current
// with the posted body and calls the handler registered for the name.
class QDMessageHandlerBridge : public QDHTTPNode
{
public:
    void post(ResponsePtr response, const QDSD& context, const QDSD& input) const override;
    // Any name is routed here; the handler lookup refuses unknown ones.
    bool validate(const std::string&, QDSD&) const override { return true; }
};

// The end point behind "/trusted-message/<message-name>": a trusted peer
// delivers a message over HTTP; messages that need a trusted sender are
// refused unless the sender has a trusted circuit.
class QDTrustedMessageService
{
public:
    bool validate(const std::string& name, QDSD& context) const;
    void post(QDHTTPNode::ResponsePtr response, const QDSD& context, const QDSD& input) const;
};

// A node that forwards post and validate to a fresh service object.
template <class Service> class QDHTTPNodeAdapter : public QDHTTPNode
{
public:
    void post(ResponsePtr response, const QDSD& context, const QDSD& input) const override
    {
        Service().post(response, context, input);
    }
    bool validate(const std::string& name, QDSD& context) const override { return Service().validate(name, context); }
};

// The root of the tree through which QDSD messages reach their handlers;
// the registered services are added on first use.
QDHTTPNode& messageRootNode();

#endif
