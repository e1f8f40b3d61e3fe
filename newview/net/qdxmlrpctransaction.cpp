/*
 * Posts one XML-RPC call over HTTP and turns the reply into a parsed response, a state, a message
 * and a page address. The request is serialised and posted during construction; after that the
 * owner calls process() repeatedly, and the reply handler runs inside one of those calls. The
 * handler writes its results straight into Impl, where the accessors read them. A reply body has
 * to pass a size limit and an expat scan for well-formedness and depth before the XML-RPC library
 * parses it. The parsed response belongs to the transaction, so values taken from it must not be
 * used after the transaction is deleted.
 */
#include "qdxmlrpctransaction.h"

#include "bufferarray.h"
#include "httpcommon.h"
#include "httphandler.h"
#include "httpheaders.h"
#include "httpoptions.h"
#include "httprequest.h"
#include "httpresponse.h"
#include "qderror.h"
#include "qdhttpconstants.h"
#include "qdnetstrings.h"
#include "qdsettingsgroups.h"
#include "qduri.h"
#include "qdversioninfo.h"

#include <expat.h>
#include <xmlrpc.h>

#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

// Goes with the failures that have a message of their own; STATUS_URL goes with those that fall
// back to the general text in setStatus().
const char* const QDXMLRPCTransaction::SUPPORT_URL = "https://support.vantomere.example/";
const char* const QDXMLRPCTransaction::STATUS_URL = "https://status.vantomere.example/";

namespace
{

std::string localised(const std::string& key)
{
    return QDNetStrings::get(key);
}

// The search resumes behind the inserted text, so a replacement that itself contains the searched
// text is not expanded again. The searched text must not be empty, since an empty one matches at
// every position.
void replaceAll(std::string& text, const std::string& what, const std::string& with)
{
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    {
        text.replace(at, what.size(), with);
    }
}

// libcurl's codes for a failed TLS handshake and an untrusted certificate,
// and for a peer certificate refused outright by older libcurl versions.
constexpr unsigned CURL_COULDNT_RESOLVE_HOST = 6;
constexpr unsigned CURL_SSL_CONNECT_ERROR = 35;
constexpr unsigned CURL_PEER_FAILED_VERIFICATION = 51;
constexpr unsigned CURL_SSL_CACERT = 60;

} // namespace

namespace
{

// Lives on the stack of qdXMLWellFormedWithin() for one parse and reaches the callbacks as expat's
// user data. It carries the parser so that the start callback can stop it.
struct NestingState
{
    XML_Parser mParser;
    int mDepth = 0;
    int mLimit = 0;
    bool mTooDeep = false;
};

// The depth is raised before the comparison, so the limit itself is still allowed: with a limit of
// 200, the 200th nested element passes and the 201st stops the parse.
void XMLCALL nestingStart(void* data, const XML_Char*, const XML_Char**)
{
    auto* state = static_cast<NestingState*>(data);
    if (++state->mDepth > state->mLimit)
    {
        state->mTooDeep = true;
        // XML_FALSE makes the stop final rather than a pause, so XML_Parse returns with an error
        // instead of reading on through the rest of the text.
        XML_StopParser(state->mParser, XML_FALSE);
    }
}

void XMLCALL nestingEnd(void* data, const XML_Char*)
{
    --static_cast<NestingState*>(data)->mDepth;
}

} // namespace

// Scans the text with expat and builds no tree, keeping just a depth counter. The cost in memory
// therefore does not grow with a tree of values, whatever the text holds.
bool qdXMLWellFormedWithin(const char* text, std::size_t length, int limit)
{
    // XML_Parse takes its length as an int, so a longer text could not be passed without the cast
    // below changing its length.
    if (length > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    {
        return false;
    }
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser)
    {
        return false;
    }
    NestingState state;
    state.mParser = parser;
    state.mLimit = limit;
    XML_SetUserData(parser, &state);
    XML_SetElementHandler(parser, nestingStart, nestingEnd);
    // XML_TRUE marks this as the last piece of the document. Elements still open at the end then
    // count as an error rather than as a text awaiting more input.
    const XML_Status status = XML_Parse(parser, text, static_cast<int>(length), XML_TRUE);
    XML_ParserFree(parser);
    return status == XML_STATUS_OK && !state.mTooDeep;
}

// Runs the cheap checks first and the real parse last. A null result comes with a filled problem,
// but a filled problem does not imply a null result: for a server fault the parsed response is
// returned as well, and the caller has to free it.
XMLRPC_REQUEST qdParseXMLRPCReply(const char* data, std::size_t size, QDXMLRPCReplyProblem& problem)
{
    // Clears what an earlier call may have left, because an empty kind is what tells the caller
    // that the reply is usable.
    problem = QDXMLRPCReplyProblem();
    if (size == 0)
    {
        // Nothing to read a response from.
        problem.mKind = "error ";
        problem.mText = "empty reply";
        return nullptr;
    }
    // The limit itself is accepted: 33554432 bytes pass and one more is refused. This also keeps
    // the later cast of the size to int in range.
    if (size > QDXMLRPCTransaction::MAX_REPLY_SIZE)
    {
        problem.mKind = "error ";
        problem.mText = "reply too large";
        return nullptr;
    }
    // Checked before the XML-RPC library sees it: that library leaks what it
    // built when a document breaks off, and recurses once per level.
    if (!qdXMLWellFormedWithin(data, size, QDXMLRPCTransaction::MAX_REPLY_DEPTH))
    {
        problem.mKind = "error ";
        problem.mText = "reply is not well-formed XML or nests too deeply";
        return nullptr;
    }
    // The parser's error report reads the text as a C string: hand it a
    // terminated copy.
    const std::string terminated(data, size);
    XMLRPC_REQUEST parsed = XMLRPC_REQUEST_FromXML(terminated.c_str(), static_cast<int>(size), nullptr);
    if (!parsed)
    {
        problem.mKind = "error ";
        problem.mText = "reply could not be read";
        return nullptr;
    }
    // An error reported by the library itself takes precedence over a fault sent by the server, so
    // a single reply yields one kind of problem.
    if (XMLRPC_VALUE error = XMLRPC_RequestGetError(parsed))
    {
        problem.mKind = "error ";
        problem.mCode = XMLRPC_VectorGetIntWithID(error, "faultCode");
        // The text may be missing, and building a std::string from a null pointer is undefined,
        // hence the fallback to an empty one.
        const char* text = XMLRPC_VectorGetStringWithID(error, "faultString");
        problem.mText = text ? text : "";
    }
    else if (XMLRPC_ResponseIsFault(parsed))
    {
        // The trailing space is part of the kind: the log line in onCompleted() puts the code
        // directly behind it, as in "fault 4: text".
        problem.mKind = "fault ";
        problem.mCode = XMLRPC_GetResponseFaultCode(parsed);
        const char* text = XMLRPC_GetResponseFaultString(parsed);
        problem.mText = text ? text : "";
    }
    return parsed;
}

// Whether the case of the name matters follows the library's global default, so changing that
// default changes which members are found here.
QDXMLRPCValue QDXMLRPCValue::operator[](const char* id) const
{
    return QDXMLRPCValue(XMLRPC_VectorGetValueWithID_Case(mV, id, XMLRPC_GetDefaultIdCaseComparison()));
}

std::string QDXMLRPCValue::asString() const
{
    const char* text = XMLRPC_GetValueString(mV);
    return text ? std::string(text) : std::string();
}

int QDXMLRPCValue::asInt() const
{
    return XMLRPC_GetValueInt(mV);
}

bool QDXMLRPCValue::asBool() const
{
    return XMLRPC_GetValueBoolean(mV) != 0;
}

// The position is kept in the vector, not in this handle, so handles on the same vector share it
// and nested loops over one vector disturb each other. Loop by calling rewind() once and then
// next() until isValid() is false.
QDXMLRPCValue QDXMLRPCValue::rewind() const
{
    return QDXMLRPCValue(XMLRPC_VectorRewind(mV));
}

QDXMLRPCValue QDXMLRPCValue::next() const
{
    return QDXMLRPCValue(XMLRPC_VectorNext(mV));
}

// The null id leaves the vector unnamed, as fits a top-level value or an array element.
QDXMLRPCValue QDXMLRPCValue::createArray()
{
    return QDXMLRPCValue(XMLRPC_CreateVector(nullptr, xmlrpc_vector_array));
}

QDXMLRPCValue QDXMLRPCValue::createStruct()
{
    return QDXMLRPCValue(XMLRPC_CreateVector(nullptr, xmlrpc_vector_struct));
}

void QDXMLRPCValue::append(QDXMLRPCValue& value)
{
    XMLRPC_AddValueToVector(mV, value.mV);
}

// The length of 0 tells the library to measure the text up to its terminating zero, so a value
// with an embedded zero byte is cut off there.
void QDXMLRPCValue::appendString(const std::string& id, const std::string& value)
{
    XMLRPC_AddValueToVector(mV, XMLRPC_CreateValueString(id.c_str(), value.c_str(), 0));
}

void QDXMLRPCValue::appendInt(const std::string& id, int value)
{
    XMLRPC_AddValueToVector(mV, XMLRPC_CreateValueInt(id.c_str(), value));
}

// Holds the whole state of a transaction. The members are public because both the outer class and
// the reply handler work on them directly.
class QDXMLRPCTransaction::Impl
{
public:
    Impl(const std::string& uri, XMLRPC_REQUEST request, const QDSD& http_params);
    ~Impl();

    bool process();
    void setStatus(e_status code, const std::string& message = std::string(),
                   const std::string& uri = std::string());
    void setHttpStatus(const QDCore::HttpStatus& status);

    QDCore::HttpRequest::ptr_t mRequest;
    e_status mState = STATUS_NOT_STARTED;
    int mTransportCode = 0;
    std::string mMessageText;
    std::string mPageURI;
    QDCore::HttpResponse::TransferStats::ptr_t mStats;
    // Kept so that the destructor can cut the handler's pointer back to this object.
    std::shared_ptr<Handler> mReplyHandler;
    QDCore::HttpHandle mPostHandle = QDCore::HTTP_HANDLE_INVALID;
    std::string mServerURI;
    // Owned here and freed in the destructor. It can be set together with STATUS_XMLRPC_ERROR,
    // namely when the server answered with a fault.
    XMLRPC_REQUEST mParsedResponse = nullptr;
    QDSD mCertErrorData;
    std::shared_ptr<QDCore::HttpOptions> mOptions;

private:
    void init(XMLRPC_REQUEST request, const QDSD& http_params);
};

// Receives the outcome of the post. The handler can outlive the transaction, so mOwner is a plain
// pointer that Impl's destructor sets to null, and it has to be checked before use.
class QDXMLRPCTransaction::Handler : public QDCore::HttpHandler
{
public:
    Handler(const QDCore::HttpRequest::ptr_t& request, Impl* owner) : mOwner(owner), mKeepRequest(request) {}

    void onCompleted(QDCore::HttpHandle handle, QDCore::HttpResponse* response) override;

    Impl* mOwner;

private:
    // Shares ownership of the request, which therefore lives at least as long as this handler.
    QDCore::HttpRequest::ptr_t mKeepRequest;
};

// Runs within process(), by way of the request's update. A failed transfer ends in
// STATUS_TRANSPORT_ERROR and its body is not looked at; otherwise the body is parsed and the state
// becomes STATUS_DONE or STATUS_XMLRPC_ERROR.
void QDXMLRPCTransaction::Handler::onCompleted(QDCore::HttpHandle, QDCore::HttpResponse* response)
{
    if (!mOwner)
    {
        return;
    }
    Impl& owner = *mOwner;
    const QDCore::HttpStatus status = response->getStatus();
    if (!status)
    {
        owner.setHttpStatus(status);
        owner.mCertErrorData = status.getErrorInfo();
        const unsigned code = static_cast<unsigned>(status);
        // A refused certificate is not logged here; the caller can learn about it from the state
        // and getErrorCertData().
        if (code != CURL_PEER_FAILED_VERIFICATION && code != CURL_SSL_CACERT)
        {
            QD_LOG_WARN() << "QDXMLRPCTransaction error " << status.toHex() << ": " << status.toString();
            QD_LOG_WARN() << "QDXMLRPCTransaction request URI: " << owner.mServerURI;
        }
        return;
    }

    // Provisional: a reply that proves unusable replaces this with STATUS_XMLRPC_ERROR below.
    owner.setStatus(STATUS_DONE);
    owner.mStats = response->getTransferStats();

    QDCore::BufferArray* body = response->getBody();
    // A missing body counts as size 0, which the parse function reports as an empty reply without
    // touching the buffer pointer.
    const std::size_t size = body ? body->size() : 0;
    QDXMLRPCReplyProblem problem;
    // Tested before the buffer is allocated, so an oversized body is not copied.
    if (size > MAX_REPLY_SIZE)
    {
        problem.mKind = "error ";
        problem.mText = "reply of " + std::to_string(size) + " bytes is too large";
    }
    else
    {
        std::vector<char> buffer(size);
        if (size)
        {
            body->read(0, buffer.data(), size);
        }
        owner.mParsedResponse = qdParseXMLRPCReply(buffer.data(), size, problem);
    }
    const std::string& kind = problem.mKind;
    const int fault_code = problem.mCode;
    const std::string& fault_string = problem.mText;
    if (!kind.empty())
    {
        // No message is passed, so the user sees the general server text and the status page. The
        // server's own fault text goes to the log alone.
        owner.setStatus(STATUS_XMLRPC_ERROR);
        QD_LOG_WARN() << "QDXMLRPCTransaction XMLRPC " << kind << fault_code << ": " << fault_string;
        QD_LOG_WARN() << "QDXMLRPCTransaction request URI: " << owner.mServerURI;
    }
}

QDXMLRPCTransaction::Impl::Impl(const std::string& uri, XMLRPC_REQUEST request, const QDSD& http_params)
    : mServerURI(uri)
{
    init(request, http_params);
}

QDXMLRPCTransaction::Impl::~Impl()
{
    // A reply still queued is never delivered (only process() delivers), but
    // its handler must not reach back into a deleted transaction.
    if (mReplyHandler)
    {
        mReplyHandler->mOwner = nullptr;
    }
    if (mParsedResponse)
    {
        XMLRPC_RequestFree(mParsedResponse, 1);
    }
}

// Sets the options and headers, turns the request into XML text and posts it. The request is just
// read here, which is why both constructors leave its release to the code that made it.
void QDXMLRPCTransaction::Impl::init(XMLRPC_REQUEST request, const QDSD& http_params)
{
    if (!mRequest)
    {
        mRequest = std::make_shared<QDCore::HttpRequest>();
    }

    mOptions = std::make_shared<QDCore::HttpOptions>();
    mOptions->setMinBackoff(5000000);
    mOptions->setMaxBackoff(20000000);
    // The timeout has a default of its own here, 40, while retries and the DNS cache timeout are
    // set only if given and otherwise keep the defaults of HttpOptions.
    mOptions->setTimeout(http_params.has("timeout") ? http_params["timeout"].asInteger() : 40);
    if (http_params.has("retries"))
    {
        mOptions->setRetries(http_params["retries"].asInteger());
    }
    if (http_params.has("DNSCacheTimeout"))
    {
        mOptions->setDNSCacheTimeout(http_params["DNSCacheTimeout"].asInteger());
    }
    // The setting is looked up only if it exists; without it, both certificate checks stay on.
    const bool no_verify =
        gSavedSettings.controlExists("NoVerifySSLCert") && gSavedSettings.getBOOL("NoVerifySSLCert");
    mOptions->setSSLVerifyPeer(!no_verify);
    mOptions->setSSLVerifyHost(!no_verify);

    auto headers = std::make_shared<QDCore::HttpHeaders>();
    headers->append(HTTP_OUT_HEADER_CONTENT_TYPE, HTTP_CONTENT_TEXT_XML);
    QDVersionInfo* version = QDVersionInfo::getInstance();
    char agent[256];
    // Gives text such as "Channel 1.2.3 (45)"; a long channel name is cut so that the whole fits
    // into 255 characters.
    std::snprintf(agent, sizeof(agent), "%s %d.%d.%d (%d)", version->getChannel().c_str(),
                  version->getMajor(), version->getMinor(), version->getPatch(), version->getBuild());
    headers->append(HTTP_OUT_HEADER_USER_AGENT, agent);

    QDCore::BufferArray* body = new QDCore::BufferArray();
    int length = 0;
    char* text = XMLRPC_REQUEST_ToXML(request, &length);
    if (text)
    {
        body->append(text, static_cast<std::size_t>(length));
        // The text was allocated by the XML-RPC library and has to be returned through its own
        // free function.
        XMLRPC_Free(text);
    }

    mReplyHandler = std::make_shared<Handler>(mRequest, this);
    mPostHandle = mRequest->requestPost(0, 0, mServerURI, body, mOptions, headers, mReplyHandler);
    // Gives up the reference held since the buffer was created.
    body->release();
}

// One polling step, to be repeated until it returns true. The call in which the reply arrives
// still returns false, since the state is examined before the update; the next call reports the
// end.
bool QDXMLRPCTransaction::Impl::process()
{
    // Without a valid handle no reply can arrive, so the caller is told to stop polling.
    if (mPostHandle == QDCore::HTTP_HANDLE_INVALID || !mRequest)
    {
        QD_LOG_WARN() << "transaction failed.";
        return true;
    }
    switch (mState)
    {
    case STATUS_DONE:
    case STATUS_TRANSPORT_ERROR:
    case STATUS_XMLRPC_ERROR:
    case STATUS_OTHER_ERROR:
        return true;
    case STATUS_NOT_STARTED:
        // Has to come before the update, which may already deliver the reply: set afterwards, it
        // would overwrite the final state.
        setStatus(STATUS_WAITING);
        break;
    default:
        break;
    }
    mRequest->update(0);
    return false;
}

// Replaces state, message and page together, so nothing from an earlier state lingers. An empty
// message is filled in from the state.
void QDXMLRPCTransaction::Impl::setStatus(e_status status, const std::string& message, const std::string& uri)
{
    mState = status;
    mMessageText = message;
    mPageURI = uri;
    if (mMessageText.empty())
    {
        switch (mState)
        {
        case STATUS_NOT_STARTED:
            mMessageText = "(not started)";
            break;
        case STATUS_WAITING:
            mMessageText = "(waiting for server response)";
            break;
        case STATUS_READING:
            mMessageText = "(reading server response)";
            break;
        case STATUS_DONE:
            mMessageText = "(done)";
            break;
        default:
            // For failure states without a message, the page passed in is replaced too. A
            // transport code with no text of its own thus arrives with SUPPORT_URL but ends up
            // with STATUS_URL.
            mMessageText = localised("server_is_down");
            mPageURI = STATUS_URL;
            break;
        }
    }
}

// Picks a message for the codes it knows and leaves it empty for the rest, so that setStatus()
// supplies the general one. Code 6, for instance, names the host that could not be resolved.
void QDXMLRPCTransaction::Impl::setHttpStatus(const QDCore::HttpStatus& status)
{
    const unsigned code = static_cast<unsigned>(status);
    std::string message;
    const std::string uri = SUPPORT_URL;
    switch (code)
    {
    case CURL_COULDNT_RESOLVE_HOST:
        message = localised("couldnt_resolve_host");
        replaceAll(message, "[HOSTNAME]", QDURI(mServerURI).hostName());
        break;
    case CURL_SSL_CONNECT_ERROR:
    case CURL_SSL_CACERT:
        message = localised("ssl_connect_error");
        break;
    default:
        break;
    }
    mTransportCode = static_cast<int>(code);
    setStatus(STATUS_TRANSPORT_ERROR, message, uri);
}

QDXMLRPCTransaction::QDXMLRPCTransaction(const std::string& uri, XMLRPC_REQUEST request, bool,
                                         const QDSD& http_params)
    : mImpl(new Impl(uri, request, http_params))
{
}

// Wraps the method name and parameters in a temporary request, which is needed only until Impl has
// turned it into text and is freed right after.
QDXMLRPCTransaction::QDXMLRPCTransaction(const std::string& uri, const std::string& method,
                                         QDXMLRPCValue params, bool)
{
    XMLRPC_REQUEST request = XMLRPC_RequestNew();
    XMLRPC_RequestSetMethodName(request, method.c_str());
    XMLRPC_RequestSetRequestType(request, xmlrpc_request_call);
    XMLRPC_RequestSetData(request, params.getValue());
    mImpl = new Impl(uri, request, QDSD());
    XMLRPC_RequestFree(request, 1);
}

QDXMLRPCTransaction::~QDXMLRPCTransaction()
{
    delete mImpl;
}

bool QDXMLRPCTransaction::process()
{
    return mImpl->process();
}

QDXMLRPCTransaction::e_status QDXMLRPCTransaction::status(int* curl_code)
{
    if (curl_code)
    {
        *curl_code = mImpl->mState == STATUS_TRANSPORT_ERROR ? mImpl->mTransportCode : 0;
    }
    return mImpl->mState;
}

// Empty until the first process() call that sets a state.
std::string QDXMLRPCTransaction::statusMessage()
{
    return mImpl->mMessageText;
}

std::string QDXMLRPCTransaction::statusURI()
{
    return mImpl->mPageURI;
}

QDSD QDXMLRPCTransaction::getErrorCertData()
{
    return mImpl->mCertErrorData;
}

XMLRPC_REQUEST QDXMLRPCTransaction::response()
{
    return mImpl->mParsedResponse;
}

// A fault reply has a parsed response too, so a valid value does not prove success; check status()
// first.
QDXMLRPCValue QDXMLRPCTransaction::responseValue()
{
    return QDXMLRPCValue(mImpl->mParsedResponse ? XMLRPC_RequestGetData(mImpl->mParsedResponse) : nullptr);
}

// Converts bytes per second to bits: 125000 B/s returns 1000000 and is logged as 1000 Kb/s. A
// reply that failed to parse gives 0 even though its statistics were stored.
double QDXMLRPCTransaction::transferRate()
{
    if (mImpl->mState != STATUS_DONE || !mImpl->mStats)
    {
        return 0.0;
    }
    const QDCore::HttpResponse::TransferStats& stats = *mImpl->mStats;
    QD_LOG_DEBUG("AppInit") << "Transfer size: " << stats.mSizeDownload << " B";
    QD_LOG_DEBUG("AppInit") << "Transfer time: " << stats.mTotalTime << " s";
    QD_LOG_INFO("AppInit") << "Transfer rate: " << stats.mSpeedDownload * 8 / 1000 << " Kb/s";
    return stats.mSpeedDownload * 8;
}

// The options are created during construction, so the reference is valid from then until the
// transaction is deleted.
const QDCore::HttpOptions& QDXMLRPCTransaction::httpOptions() const
{
    return *mImpl->mOptions;
}

// Static, so one bridge serves all transactions rather than a single one.
void QDXMLRPCTransaction::setTranslationBridge(const QDTranslationBridge::ptr_t& bridge)
{
    QDNetStrings::setTranslationBridge(bridge);
}
