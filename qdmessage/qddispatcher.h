#ifndef QD_QDDISPATCHER_H
#define QD_QDDISPATCHER_H

#include <map>
#include <string>
#include <vector>

class QDDispatcher;
class QDMessageSystem;
class QDUUID;

// Serves one method of the generic method-call messages.
class QDDispatchHandler
{
public:
    using sparam_t = std::vector<std::string>;

    virtual ~QDDispatchHandler() = default;
    virtual bool operator()(const QDDispatcher* dispatcher, const std::string& key, const QDUUID& invoice,
                            const sparam_t& strings) = 0;
};

// Calls the handler registered under a method name. Several messages carry a
// method call as a name, an invoice id and a list of parameters (text or raw
// bytes); their handlers unpack that triple here and dispatch it. The
// dispatcher does not own its handlers. Main thread only.
class QDDispatcher
{
public:
    using key_t = std::string;
    using sparam_t = QDDispatchHandler::sparam_t;

    // The longest parameter the short form keeps.
    static constexpr int MAX_PARAMETER_LENGTH = 254;

    QDDispatcher() = default;
    virtual ~QDDispatcher() = default;

    QDDispatcher(const QDDispatcher&) = delete;
    QDDispatcher& operator=(const QDDispatcher&) = delete;

    bool isHandlerPresent(const key_t& name) const;
    // Registers the handler under the name, replacing and returning the one
    // there before (or null); a null handler only unregisters.
    QDDispatchHandler* addHandler(const key_t& name, QDDispatchHandler* handler);
    // False, with a warning, when nothing is registered under the name.
    bool dispatch(const key_t& name, const QDUUID& invoice, const sparam_t& strings) const;

    // Reads the method, the invoice and the parameters of the message being
    // read, appending the parameters to the vector. The short form keeps each
    // parameter's bytes (without a text's terminator), the large form reads
    // them as texts.
    static bool unpackMessage(QDMessageSystem* msg, key_t& method, QDUUID& invoice, sparam_t& parameters);
    static bool unpackLargeMessage(QDMessageSystem* msg, key_t& method, QDUUID& invoice,
                                   sparam_t& parameters);

private:
    std::map<key_t, QDDispatchHandler*> mHandlers;
};

#endif
