#ifndef QD_QDXMLRPCTRANSACTION_H
#define QD_QDXMLRPCTRANSACTION_H

#include "qdsd.h"
#include "qdtranslationbridge.h"

#include <cstddef>
#include <string>

typedef struct _xmlrpc_value* XMLRPC_VALUE;
typedef struct _xmlrpc_request* XMLRPC_REQUEST;

namespace QDCore
{
class HttpOptions;
}

// A plain handle on an XML-RPC value: copying copies the handle, and nothing
// is freed through it. A null handle means "no value".
class QDXMLRPCValue
{
public:
    QDXMLRPCValue() = default;
    explicit QDXMLRPCValue(XMLRPC_VALUE value) : mV(value) {}

    // The member of a struct by name; a null value when absent.
    QDXMLRPCValue operator[](const char* id) const;
    // Empty when the value holds no text.
    std::string asString() const;
    int asInt() const;
    bool asBool() const;
    QDXMLRPCValue rewind() const;
    QDXMLRPCValue next() const;
    bool isValid() const { return mV != nullptr; }

    static QDXMLRPCValue createArray();
    static QDXMLRPCValue createStruct();

    void append(QDXMLRPCValue& value);
    void appendString(const std::string& id, const std::string& value);
    void appendInt(const std::string& id, int value);

    XMLRPC_VALUE getValue() const { return mV; }

private:
    XMLRPC_VALUE mV = nullptr;
};

// One XML-RPC call over the HTTP service: posted at construction, polled by
// its owner with process(), its reply parsed into a response.
class QDXMLRPCTransaction
{
public:
    enum e_status
    {
        STATUS_NOT_STARTED,
        STATUS_WAITING,
        STATUS_READING,
        STATUS_DONE,
        STATUS_TRANSPORT_ERROR,
        STATUS_XMLRPC_ERROR,
        STATUS_OTHER_ERROR
    };

    // The request stays the caller's to free. Recognised HTTP parameters:
    // "timeout", "retries", "DNSCacheTimeout" (integers).
    QDXMLRPCTransaction(const std::string& uri, XMLRPC_REQUEST request, bool use_gzip = true,
                        const QDSD& http_params = QDSD());
    QDXMLRPCTransaction(const std::string& uri, const std::string& method, QDXMLRPCValue params,
                        bool use_gzip = true);
    virtual ~QDXMLRPCTransaction();

    QDXMLRPCTransaction(const QDXMLRPCTransaction&) = delete;
    QDXMLRPCTransaction& operator=(const QDXMLRPCTransaction&) = delete;

    // True once the transaction has finished, successfully or not.
    bool process();

    // The transport code is set only for STATUS_TRANSPORT_ERROR, else 0.
    e_status status(int* curl_code = nullptr);
    std::string statusMessage();
    std::string statusURI();
    QDSD getErrorCertData();

    // Owned by the transaction, and every value taken from it with it.
    XMLRPC_REQUEST response();
    QDXMLRPCValue responseValue();

    // Bits per second of the finished download; 0 unless done.
    double transferRate();

    // The options of the post, for inspection.
    const QDCore::HttpOptions& httpOptions() const;

    // Where localised user messages come from; without one the message keys
    // stand in for their texts.
    static void setTranslationBridge(const QDTranslationBridge::ptr_t& bridge);

    // Web pages shown beside a failure.
    static const char* const SUPPORT_URL;
    static const char* const STATUS_URL;
    // Replies above this size are refused unread.
    static constexpr std::size_t MAX_REPLY_SIZE = 32 * 1024 * 1024;
    // Element nesting above this depth is refused unparsed.
    static constexpr int MAX_REPLY_DEPTH = 200;

    class Handler;
    class Impl;

private:
    Impl* mImpl;
};

// Why a reply is unusable: kind "error " (unreadable) or "fault " (the
// server's XML-RPC fault), with its code and text; an empty kind for a
// usable reply.
struct QDXMLRPCReplyProblem
{
    std::string mKind;
    int mCode = 0;
    std::string mText;
};

// Parses a reply body: the response (to be freed with XMLRPC_RequestFree,
// second argument 1), or null for an empty, oversized, too deeply nested or
// unparseable body.
XMLRPC_REQUEST qdParseXMLRPCReply(const char* data, std::size_t size, QDXMLRPCReplyProblem& problem);

// Whether an XML text is one well-formed document whose elements nest no
// deeper than the limit.
bool qdXMLWellFormedWithin(const char* text, std::size_t length, int limit);

#endif
