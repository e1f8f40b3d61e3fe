/*
 * Carries messages that arrive as QDSD to their registered handlers. A post to /trusted-message/
 * goes to QDTrustedMessageService, which checks the sender where the message calls for it, wraps
 * the input as a map of "sender" and "body", and hands it to dispatchTemplate or dispatch.
 * dispatch finds a node for "/message/" plus the name in the tree of messageRootNode;
 * QDMessageHandlerBridge is the wildcard node there, and it points the shared QDSD reader at the
 * body before calling the handler. The readers, the last sender and the trust checks belong to
 * gMessageSystem, so most paths test it for null before they go on.
 */
#include "qdmessagehandlerbridge.h"

#include "qderror.h"
#include "qdhost.h"
#include "qdmessageconfig.h"
#include "qdmessagestringtable.h"
#include "qdmessagesystem.h"
#include "qdsdmessagereader.h"
#include "qdsdserialize.h"
#include "qdtemplatemessagereader.h"

#include <mutex>

namespace
{
QDHTTPRegistration<QDMessageHandlerBridge> gHTTPRegistrationMessageWildcard("/message/<message-name>");
QDHTTPRegistration<QDHTTPNodeAdapter<QDTrustedMessageService>>
    gHTTPRegistrationTrustedMessageWildcard("/trusted-message/<message-name>");

std::string message_name(const QDSD& context)
{
    return context[CONTEXT_REQUEST][CONTEXT_WILDCARD]["message-name"].asString();
}
} // namespace

QDHTTPNode& messageRootNode()
{
    static QDHTTPNode root_node;
    static bool initialized = false;
    // The tree is built once, on the first call, so a service registered after that call isn't
    // added by later ones.
    if (!initialized)
    {
        QDHTTPRegistrar::buildAllServices(root_node);
        initialized = true;
    }
    return root_node;
}

void QDMessageHandlerBridge::post(ResponsePtr response, const QDSD& context, const QDSD& input) const
{
    QDMessageSystem* system = gMessageSystem;
    const std::string name = message_name(context);
    // Looked up, never interned: the name comes from the network.
    const char* interned = QDMessageStringTable::getInstance()->findString(name.c_str());
    // Being in the string table is a weak test, since field names such as "AgentID" are interned
    // as well. A name that passes here without having a handler is refused below, when callHandler
    // returns false.
    if (!system || !interned)
    {
        QD_LOG_WARN("Messaging") << "QDMessageSystem::callHandler: unknown message " << name;
        response->notFound();
        return;
    }
    QD_LOG_DEBUG("Messaging") << "Setting mLastSender " << input["sender"].asString();
    system->mLastSender = QDHost(input["sender"].asString());
    ++system->mInPackets;
    system->mQDSDReader->setMessage(interned, input["body"]);

    // Held until the end of the function, so the current reader can't be switched by another
    // holder of this lock while the handler is still reading its fields.
    std::lock_guard<boost::fibers::mutex> lock(system->mReaderLock);
    system->mCurrentReader = system->mQDSDReader.get();
    if (system->callHandler(interned, false, gMessageSystem))
    {
        response->result(QDSD());
    }
    else
    {
        response->notFound();
    }
    // Cleared while the lock is still held, as the guard is released after this line.
    system->mCurrentReader = nullptr;
}

void QDMessageSystem::dispatch(const std::string& msg_name, const QDSD& message)
{
    // For callers that don't want the reply: a response object is still needed, because the node's
    // post writes its result to it.
    dispatch(msg_name, message, QDSimpleResponse::create());
}

void QDMessageSystem::dispatch(const std::string& msg_name, const QDSD& message, QDHTTPNode::ResponsePtr responsep)
{
    const char* interned = QDMessageStringTable::getInstance()->findString(msg_name.c_str());
    // Either a message template or an entry in message.xml makes a name acceptable. A name missing
    // from the string table can't have a template here, so it depends on message.xml alone.
    const bool has_template = gMessageSystem && interned && gMessageSystem->findTemplate(interned);
    if (!has_template && !QDMessageConfig::isValidMessage(msg_name))
    {
        QD_LOG_WARN("Messaging") << "Ignoring unknown message " << msg_name;
        responsep->notFound("Invalid message name");
        return;
    }
    const std::string path = "/message/" + msg_name;
    QDSD context;
    // traverse gets an empty context to fill; the bridge later reads the message name from the
    // wildcard part of it, so the same context must go on to post.
    const QDHTTPNode* handler = messageRootNode().traverse(path, context);
    if (!handler)
    {
        QD_LOG_WARN("Messaging") << "QDMessageService::dispatch > no handler for " << path;
        return;
    }
    QD_LOG_DEBUG("Messaging") << "< \"" << msg_name << "\"";
    QD_LOG_DEBUG("Messaging") << "context: " << context;
    QD_LOG_DEBUG("Messaging") << "message: " << message;
    handler->post(responsep, context, message);
}

// Dereferences gMessageSystem without a test, so the caller must have made sure that it exists, as
// QDTrustedMessageService::post does.
void QDMessageSystem::dispatchTemplate(const std::string& msg_name, const QDSD& message,
                                       QDHTTPNode::ResponsePtr responsep)
{
    QDTemplateMessageDispatcher dispatcher(*gMessageSystem->mTemplateReader);
    dispatcher.dispatch(msg_name, message, responsep);
}

// Accepts any name, since the decision needs the sender too and is made in post.
bool QDTrustedMessageService::validate(const std::string&, QDSD&) const
{
    return true;
}

void QDTrustedMessageService::post(QDHTTPNode::ResponsePtr response, const QDSD& context, const QDSD& input) const
{
    const std::string name = context[CONTEXT_REQUEST][CONTEXT_WILDCARD]["message-name"].asString();
    const std::string sender_ip = context[CONTEXT_REQUEST]["remote-host"].asString();
    // The port is the one the peer states in its header, not that of the HTTP connection, so that
    // ip:port names the UDP host that isTrustedSender is asked about.
    const std::string sender_port =
        context[CONTEXT_REQUEST][CONTEXT_HEADERS]["x-vantomere-udp-listen-port"].asString();
    const std::string sender = sender_ip + ":" + sender_port;

    QDSD message_data;
    message_data["sender"] = sender;
    message_data["body"] = input;

    bool needs_trust = false;
    // An explicit setting in message.xml wins; the message system's own opinion counts just when
    // the file says nothing about this message.
    switch (QDMessageConfig::getSenderTrustedness(name))
    {
    case QDMessageConfig::SENDER_TRUSTED:
        needs_trust = true;
        break;
    case QDMessageConfig::SENDER_UNTRUSTED:
        needs_trust = false;
        break;
    default:
        needs_trust = gMessageSystem && gMessageSystem->isTrustedMessage(name);
        break;
    }
    // A missing message system counts as an untrusted sender, so a message that needs trust gets
    // 403 in that case, while one that doesn't gets the not-found answer below.
    if (needs_trust && !(gMessageSystem && gMessageSystem->isTrustedSender(QDHost(sender))))
    {
        QD_LOG_WARN("Messaging") << "trusted message POST to /trusted-message/" << name
                                 << " from unknown or untrusted sender " << sender;
        response->status(403, "Unknown or untrusted sender");
        return;
    }
    if (!gMessageSystem)
    {
        response->notFound();
        return;
    }
    gMessageSystem->receivedMessageFromTrustedSender();
    // The original input decides the path, but message_data is what travels on, because the bridge
    // expects the "sender" and "body" keys.
    if (input.has("binary-template-data"))
    {
        QD_LOG_INFO("Messaging") << "Dispatching template: " << name;
        QD_LOG_DEBUG("Messaging") << "Dispatching template: " << input;
        QDMessageSystem::dispatchTemplate(name, message_data, response);
    }
    else
    {
        QD_LOG_INFO("Messaging") << "Dispatching without template: " << name;
        QD_LOG_DEBUG("Messaging") << "Dispatching without template: " << input;
        QDMessageSystem::dispatch(name, message_data, response);
    }
}
