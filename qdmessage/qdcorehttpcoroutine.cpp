/*
 * Lets a coroutine make an HTTP request and wait for its reply as if it were an ordinary call. A
 * public method opens a reply channel with a handler suited to the wanted reply, then goes through
 * an underscore method, which supplies the actual request call, into issueAndSuspend. There the
 * request is polled from the main loop, sent, noted in the adapter and waited for until an event
 * arrives on the channel. The adapter notes one call at a time, and cancelSuspendedOperation works
 * from that note. The callback methods wrap the same path in a coroutine of their own.
 */
#include "qdcorehttpcoroutine.h"

#include "bufferarraystream.h"
#include "qdcorehttputil.h"
#include "qdcoros.h"
#include "qderror.h"
#include "qdeventcoro.h"
#include "qdfilesystem.h"
#include "qdhttpconstants.h"
#include "qdmessagesystem.h"
#include "qdsdjson.h"

#include <json/writer.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

namespace QDCoreHttpUtil
{

// Keys of the result map. The outcome of the request sits in a map of its own under HTTP_RESULTS,
// whether it comes from buildImmediateErrorResult or is read by reportTrivialResult. These strings
// are built during static initialisation, so static initialisers in other source files cannot
// count on them being ready.
const std::string HttpCoroutineAdapter::HTTP_RESULTS("http_result");
const std::string HttpCoroutineAdapter::HTTP_RESULTS_SUCCESS("success");
const std::string HttpCoroutineAdapter::HTTP_RESULTS_TYPE("type");
const std::string HttpCoroutineAdapter::HTTP_RESULTS_STATUS("status");
const std::string HttpCoroutineAdapter::HTTP_RESULTS_MESSAGE("message");
const std::string HttpCoroutineAdapter::HTTP_RESULTS_URL("url");
const std::string HttpCoroutineAdapter::HTTP_RESULTS_HEADERS("headers");
const std::string HttpCoroutineAdapter::HTTP_RESULTS_CONTENT("content");
const std::string HttpCoroutineAdapter::HTTP_RESULTS_RAW("raw");

namespace
{

// The reply channel of one call, named after the adapter and made unique
// when another channel of that name exists. On the way out of the call the
// handler is told to forget it first, so that a completion arriving later
// (the success of a cancel operation) is dropped instead of being posted
// into a channel that is gone.
class ReplyChannel
{
public:
    // Two calls with the same adapter name can overlap, for instance two generic GETs, so the
    // stream has to be allowed to adjust its name.
    explicit ReplyChannel(const std::string& name) : mStream(name, true) {}
    // The body runs before the members are destroyed, so the handler lets go of the stream while
    // the stream still exists. Dropping mHandler alone would not do, because the request may still
    // hold the handler.
    ~ReplyChannel()
    {
        if (mHandler)
        {
            mHandler->releaseReplyPump();
        }
    }

    // With a copy, the first destructor to run would release the handler while the other channel
    // was still waiting on it.
    ReplyChannel(const ReplyChannel&) = delete;
    ReplyChannel& operator=(const ReplyChannel&) = delete;

    // The reference is good only as long as the channel, so the channel has to stay in scope for
    // the whole wait.
    QDEventPump& pump() { return mStream; }

    // HANDLER must derive from HttpCoroHandler and be constructible from the stream. Call this
    // once per channel: a second call replaces mHandler, and the destructor would then release
    // only the later handler.
    template <typename HANDLER> std::shared_ptr<HttpCoroHandler> makeHandler()
    {
        mHandler = std::make_shared<HANDLER>(mStream);
        return mHandler;
    }

private:
    // Declared before the handler so that it is destroyed after it.
    QDEventStream mStream;
    std::shared_ptr<HttpCoroHandler> mHandler;
};

QDCoreInt::IntrusivePtr<QDCore::BufferArray> newBuffer()
{
    return QDCoreInt::IntrusivePtr<QDCore::BufferArray>(new QDCore::BufferArray(), false);
}

// Turns the body into JSON text in a fresh buffer, for the methods that send raw bytes. isPost
// selects only the log tag; the bytes are the same either way. This runs before
// checkDefaultHeaders, so headers may still be null here.
QDCoreInt::IntrusivePtr<QDCore::BufferArray>
jsonBody(const std::string& url, const QDCore::HttpHeaders::ptr_t& headers, const QDSD& body, bool isPost)
{
    Json::StreamWriterBuilder builder;
    // An empty indentation puts everything on one line: an object whose only member a is 1 goes
    // out as {"a":1} plus the line break, 8 bytes.
    builder["indentation"] = "";
    // The compact form ends with a line break.
    const std::string text = Json::writeString(builder, QdsdToJson(body)) + "\n";
    // Request bodies may carry credentials or personal data: debug log
    // only, and credential exchanges masked even there.
    if (isPost)
    {
        QD_LOG_DEBUG("Http::post") << "JSON Generates: \"" << maskedBodyForLog(url, headers.get(), text)
                                   << "\"";
    }
    else
    {
        QD_LOG_DEBUG("Http::put") << "JSON Generates: \"" << maskedBodyForLog(url, headers.get(), text)
                                  << "\"";
    }

    auto buffer = newBuffer();
    buffer->append(text.data(), text.size());
    return buffer;
}

// Makes a new object for each call, so that a change to one request's options cannot reach
// another's.
QDCore::HttpOptions::ptr_t defaultOptions()
{
    return std::make_shared<QDCore::HttpOptions>();
}

} // namespace

// Drives the request for as long as this object lives: each "mainloop" event leads to one
// pollRequest. The listener holds a bare this, so it must be disconnected before the object goes
// away.
HttpRequestPumper::HttpRequestPumper(const QDCore::HttpRequest::ptr_t& request) : mHttpRequest(request)
{
    mBoundListener =
        QDEventPumps::getInstance()
            ->obtain("mainloop")
            .listen(QDEventPump::ANONYMOUS, [this](const QDSD& event) { return pollRequest(event); });
}

// Disconnects first, so that no further main loop event calls into a destroyed object, and only
// then drops the request.
HttpRequestPumper::~HttpRequestPumper()
{
    if (mBoundListener.connected())
    {
        mBoundListener.disconnect();
    }
    mHttpRequest.reset();
}

// Gives the request its chance to make progress and deliver completions to its handler. A request
// that reports itself cancelled is not updated from here any more.
bool HttpRequestPumper::pollRequest(const QDSD&)
{
    const QDCore::HttpStatus cancelled(QDCore::HttpStatus::TYPE_CORE, QDCore::CORE_OP_CANCELLED);
    if (mHttpRequest && mHttpRequest->getStatus() != cancelled)
    {
        mHttpRequest->update(0);
    }
    // False leaves the event unconsumed, so that other main loop listeners, such as the pumper of
    // another call, receive it too.
    return false;
}

// An invalid handle means that no call is waiting. The name serves as the base name of the reply
// channels.
HttpCoroutineAdapter::HttpCoroutineAdapter(const std::string& name, policy_t policyId, priority_t priority)
    : mAdapterName(name), mPriority(priority), mPolicyId(policyId),
      mYieldingHandle(QDCore::HTTP_HANDLE_INVALID)
{
}

// Cancels a call that is still noted; does nothing when the adapter is idle.
HttpCoroutineAdapter::~HttpCoroutineAdapter()
{
    cancelSuspendedOperation();
}

// The pattern of the public methods: the handler type fixes how the reply is treated, and the
// underscore method picks the request call. The channel is a local of this frame, which stays on
// the coroutine's stack during the wait, so the reply pump exists until the result has been
// returned.
QDSD HttpCoroutineAdapter::postAndSuspend(const QDCore::HttpRequest::ptr_t& request, const std::string& url,
                                          const QDSD& body, QDCore::HttpOptions::ptr_t options,
                                          QDCore::HttpHeaders::ptr_t headers)
{
    ReplyChannel channel(mAdapterName);
    auto handler = channel.makeHandler<HttpCoroQDSDHandler>();
    return postAndSuspend_(request, url, body, options, headers, handler, channel.pump());
}

// Fills in default options. The headers may be null, since checkDefaultHeaders creates them before
// the request is issued.
QDSD HttpCoroutineAdapter::postAndSuspend(const QDCore::HttpRequest::ptr_t& request, const std::string& url,
                                          const QDSD& body, QDCore::HttpHeaders::ptr_t headers)
{
    return postAndSuspend(request, url, body, defaultOptions(), std::move(headers));
}

// Sends the caller's bytes unchanged; only the reply goes through the QDSD handler.
QDSD HttpCoroutineAdapter::postAndSuspend(const QDCore::HttpRequest::ptr_t& request, const std::string& url,
                                          const BufferPtr& rawbody, QDCore::HttpOptions::ptr_t options,
                                          QDCore::HttpHeaders::ptr_t headers)
{
    ReplyChannel channel(mAdapterName);
    auto handler = channel.makeHandler<HttpCoroQDSDHandler>();
    return postAndSuspend_(request, url, rawbody, options, headers, handler, channel.pump());
}

// Sends the same request as postAndSuspend with a raw body, but the reply goes through the raw
// handler.
QDSD HttpCoroutineAdapter::postRawAndSuspend(const QDCore::HttpRequest::ptr_t& request,
                                             const std::string& url, const BufferPtr& rawbody,
                                             QDCore::HttpOptions::ptr_t options,
                                             QDCore::HttpHeaders::ptr_t headers)
{
    ReplyChannel channel(mAdapterName);
    auto handler = channel.makeHandler<HttpCoroRawHandler>();
    return postAndSuspend_(request, url, rawbody, options, headers, handler, channel.pump());
}

// Loads the whole file into memory before anything is sent. A file that cannot be opened leaves
// the buffer empty, and the request still goes out, with an empty body.
QDSD HttpCoroutineAdapter::postFileAndSuspend(const QDCore::HttpRequest::ptr_t& request,
                                              const std::string& url, const std::string& fileName,
                                              QDCore::HttpOptions::ptr_t options,
                                              QDCore::HttpHeaders::ptr_t headers)
{
    ReplyChannel channel(mAdapterName);
    auto handler = channel.makeHandler<HttpCoroQDSDHandler>();

    auto fileData = newBuffer();
    {
        // Binary mode keeps line ends as they are on Windows. The enclosing block closes the file
        // before the coroutine suspends, so it is not held open during the wait.
        std::ifstream file(fileName, std::ios::in | std::ios::binary);
        if (file.is_open())
        {
            QDCore::BufferArrayStream out(fileData.get());
            out << file.rdbuf();
        }
    }
    return postAndSuspend_(request, url, fileData, options, headers, handler, channel.pump());
}

// Works like the overload for a file name, but takes the bytes from the asset's entry in the file
// system. A size of zero or less gives an empty body.
QDSD HttpCoroutineAdapter::postFileAndSuspend(const QDCore::HttpRequest::ptr_t& request,
                                              const std::string& url, const QDUUID& assetId,
                                              QDAssetType::EType assetType,
                                              QDCore::HttpOptions::ptr_t options,
                                              QDCore::HttpHeaders::ptr_t headers)
{
    ReplyChannel channel(mAdapterName);
    auto handler = channel.makeHandler<HttpCoroQDSDHandler>();

    auto fileData = newBuffer();
    {
        // The block ends the use of the file before the wait begins.
        QDFileSystem vfile(assetId, assetType, QDFileSystem::READ);
        const std::int32_t fileSize = vfile.getSize();
        if (fileSize > 0)
        {
            // Only the bytes actually read go out: a file that shrank since
            // its size was taken must not be padded out to its old size.
            std::vector<std::uint8_t> fileBuffer(static_cast<std::size_t>(fileSize));
            vfile.read(fileBuffer.data(), fileSize);
            // The count is held between 0 and the buffer's size. With a size of 1000, 600 bytes
            // read gives 600, while a reported count of -1 gives 0; unclamped, the cast would turn
            // -1 into a huge length.
            const std::int32_t bytesRead = std::max(0, std::min(fileSize, vfile.getLastBytesRead()));
            fileData->append(fileBuffer.data(), static_cast<std::size_t>(bytesRead));
        }
    }
    return postAndSuspend_(request, url, fileData, options, headers, handler, channel.pump());
}

// The body is already text when it reaches postAndSuspend_, so the overload for raw buffers
// carries it. Pass JSON Accept and Content-Type headers if the server needs them, because the
// defaults filled in later name QDSD XML.
QDSD HttpCoroutineAdapter::postJsonAndSuspend(const QDCore::HttpRequest::ptr_t& request,
                                              const std::string& url, const QDSD& body,
                                              QDCore::HttpOptions::ptr_t options,
                                              QDCore::HttpHeaders::ptr_t headers)
{
    ReplyChannel channel(mAdapterName);
    auto handler = channel.makeHandler<HttpCoroJSONHandler>();
    auto rawbody = jsonBody(url, headers, body, true);
    return postAndSuspend_(request, url, rawbody, options, headers, handler, channel.pump());
}

QDSD HttpCoroutineAdapter::postJsonAndSuspend(const QDCore::HttpRequest::ptr_t& request,
                                              const std::string& url, const QDSD& body,
                                              QDCore::HttpHeaders::ptr_t headers)
{
    return postJsonAndSuspend(request, url, body, defaultOptions(), std::move(headers));
}

QDSD HttpCoroutineAdapter::putAndSuspend(const QDCore::HttpRequest::ptr_t& request, const std::string& url,
                                         const QDSD& body, QDCore::HttpOptions::ptr_t options,
                                         QDCore::HttpHeaders::ptr_t headers)
{
    // The suffix only shapes the channel's name: an adapter called "AIS" waits on "AISReply".
    // Nothing else in the call depends on it.
    ReplyChannel channel(mAdapterName + "Reply");
    auto handler = channel.makeHandler<HttpCoroQDSDHandler>();
    return putAndSuspend_(request, url, body, options, headers, handler, channel.pump());
}

// Shares its serialising step with postJsonAndSuspend; the false makes the debug log name the put
// instead of the post.
QDSD HttpCoroutineAdapter::putJsonAndSuspend(const QDCore::HttpRequest::ptr_t& request,
                                             const std::string& url, const QDSD& body,
                                             QDCore::HttpOptions::ptr_t options,
                                             QDCore::HttpHeaders::ptr_t headers)
{
    ReplyChannel channel(mAdapterName);
    auto handler = channel.makeHandler<HttpCoroJSONHandler>();
    auto rawbody = jsonBody(url, headers, body, false);
    return putAndSuspend_(request, url, rawbody, options, headers, handler, channel.pump());
}

QDSD HttpCoroutineAdapter::putJsonAndSuspend(const QDCore::HttpRequest::ptr_t& request,
                                             const std::string& url, const QDSD& body,
                                             QDCore::HttpHeaders::ptr_t headers)
{
    return putJsonAndSuspend(request, url, body, defaultOptions(), std::move(headers));
}

QDSD HttpCoroutineAdapter::getAndSuspend(const QDCore::HttpRequest::ptr_t& request, const std::string& url,
                                         QDCore::HttpOptions::ptr_t options,
                                         QDCore::HttpHeaders::ptr_t headers)
{
    ReplyChannel channel(mAdapterName + "Reply");
    auto handler = channel.makeHandler<HttpCoroQDSDHandler>();
    return getAndSuspend_(request, url, options, headers, handler, channel.pump());
}

// Differs from getAndSuspend only in the handler, so the choice between them affects the form of
// the result and not the request.
QDSD HttpCoroutineAdapter::getRawAndSuspend(const QDCore::HttpRequest::ptr_t& request, const std::string& url,
                                            QDCore::HttpOptions::ptr_t options,
                                            QDCore::HttpHeaders::ptr_t headers)
{
    ReplyChannel channel(mAdapterName + "Reply");
    auto handler = channel.makeHandler<HttpCoroRawHandler>();
    return getAndSuspend_(request, url, options, headers, handler, channel.pump());
}

// The JSON handler concerns the reply only. The Accept header still defaults to QDSD XML unless
// the caller has set one.
QDSD HttpCoroutineAdapter::getJsonAndSuspend(const QDCore::HttpRequest::ptr_t& request,
                                             const std::string& url, QDCore::HttpOptions::ptr_t options,
                                             QDCore::HttpHeaders::ptr_t headers)
{
    ReplyChannel channel(mAdapterName + "Reply");
    auto handler = channel.makeHandler<HttpCoroJSONHandler>();
    return getAndSuspend_(request, url, options, headers, handler, channel.pump());
}

QDSD HttpCoroutineAdapter::getJsonAndSuspend(const QDCore::HttpRequest::ptr_t& request,
                                             const std::string& url, QDCore::HttpHeaders::ptr_t headers)
{
    return getJsonAndSuspend(request, url, defaultOptions(), std::move(headers));
}

// Has no body parameter; whatever the server needs to know must be in the URL or the headers.
QDSD HttpCoroutineAdapter::deleteAndSuspend(const QDCore::HttpRequest::ptr_t& request, const std::string& url,
                                            QDCore::HttpOptions::ptr_t options,
                                            QDCore::HttpHeaders::ptr_t headers)
{
    ReplyChannel channel(mAdapterName + "Reply");
    auto handler = channel.makeHandler<HttpCoroQDSDHandler>();
    return deleteAndSuspend_(request, url, options, headers, handler, channel.pump());
}

QDSD HttpCoroutineAdapter::deleteJsonAndSuspend(const QDCore::HttpRequest::ptr_t& request,
                                                const std::string& url, QDCore::HttpOptions::ptr_t options,
                                                QDCore::HttpHeaders::ptr_t headers)
{
    ReplyChannel channel(mAdapterName + "Reply");
    auto handler = channel.makeHandler<HttpCoroJSONHandler>();
    return deleteAndSuspend_(request, url, options, headers, handler, channel.pump());
}

QDSD HttpCoroutineAdapter::deleteJsonAndSuspend(const QDCore::HttpRequest::ptr_t& request,
                                                const std::string& url, QDCore::HttpHeaders::ptr_t headers)
{
    return deleteJsonAndSuspend(request, url, defaultOptions(), std::move(headers));
}

QDSD HttpCoroutineAdapter::patchAndSuspend(const QDCore::HttpRequest::ptr_t& request, const std::string& url,
                                           const QDSD& body, QDCore::HttpOptions::ptr_t options,
                                           QDCore::HttpHeaders::ptr_t headers)
{
    ReplyChannel channel(mAdapterName + "Reply");
    auto handler = channel.makeHandler<HttpCoroQDSDHandler>();
    return patchAndSuspend_(request, url, body, options, headers, handler, channel.pump());
}

// The target of the copy travels in the Destination header, not in the URL or a body.
QDSD HttpCoroutineAdapter::copyAndSuspend(const QDCore::HttpRequest::ptr_t& request, const std::string& url,
                                          const std::string& dest, QDCore::HttpOptions::ptr_t options,
                                          QDCore::HttpHeaders::ptr_t headers)
{
    ReplyChannel channel(mAdapterName + "Reply");
    auto handler = channel.makeHandler<HttpCoroQDSDHandler>();
    // The header is appended before issueAndSuspend fills in defaults, so a null pointer has to be
    // replaced here already.
    if (!headers)
    {
        headers = std::make_shared<QDCore::HttpHeaders>();
    }
    // When the caller passed headers, this changes the caller's own object and the entry stays
    // there after the call. Use fresh headers for a copy to another destination.
    headers->append(HTTP_OUT_HEADER_DESTINATION, dest);
    return copyAndSuspend_(request, url, options, headers, handler, channel.pump());
}

QDSD HttpCoroutineAdapter::postAndSuspend_(const QDCore::HttpRequest::ptr_t& request, const std::string& url,
                                           const QDSD& body, QDCore::HttpOptions::ptr_t& options,
                                           QDCore::HttpHeaders::ptr_t& headers, const HandlerPtr& handler,
                                           QDEventPump& replyPump)
{
    // The lambda captures by reference on purpose: issueAndSuspend may replace null headers before
    // it runs the lambda, and the request must see the new object. The references hold because
    // this frame stays in place until the wait is over.
    return issueAndSuspend(request, url, headers, handler, replyPump,
                           [&]() {
                               return requestPostWithQDSD(request.get(), mPolicyId, mPriority, url, body,
                                                          options, headers, handler);
                           });
}

QDSD HttpCoroutineAdapter::postAndSuspend_(const QDCore::HttpRequest::ptr_t& request, const std::string& url,
                                           const BufferPtr& rawbody, QDCore::HttpOptions::ptr_t& options,
                                           QDCore::HttpHeaders::ptr_t& headers, const HandlerPtr& handler,
                                           QDEventPump& replyPump)
{
    // The body needs no conversion here, so the request method is called directly instead of
    // through the QDSD helper.
    return issueAndSuspend(request, url, headers, handler, replyPump,
                           [&]() {
                               return request->requestPost(mPolicyId, mPriority, url, rawbody.get(), options,
                                                           headers, handler);
                           });
}

QDSD HttpCoroutineAdapter::putAndSuspend_(const QDCore::HttpRequest::ptr_t& request, const std::string& url,
                                          const QDSD& body, QDCore::HttpOptions::ptr_t& options,
                                          QDCore::HttpHeaders::ptr_t& headers, const HandlerPtr& handler,
                                          QDEventPump& replyPump)
{
    // Follows the same path as the QDSD post; only the helper that issues the request differs.
    return issueAndSuspend(request, url, headers, handler, replyPump,
                           [&]() {
                               return requestPutWithQDSD(request.get(), mPolicyId, mPriority, url, body,
                                                         options, headers, handler);
                           });
}

QDSD HttpCoroutineAdapter::putAndSuspend_(const QDCore::HttpRequest::ptr_t& request, const std::string& url,
                                          const BufferPtr& rawbody, QDCore::HttpOptions::ptr_t& options,
                                          QDCore::HttpHeaders::ptr_t& headers, const HandlerPtr& handler,
                                          QDEventPump& replyPump)
{
    return issueAndSuspend(
        request, url, headers, handler, replyPump,
        [&]()
        { return request->requestPut(mPolicyId, mPriority, url, rawbody.get(), options, headers, handler); });
}

QDSD HttpCoroutineAdapter::getAndSuspend_(const QDCore::HttpRequest::ptr_t& request, const std::string& url,
                                          QDCore::HttpOptions::ptr_t& options,
                                          QDCore::HttpHeaders::ptr_t& headers, const HandlerPtr& handler,
                                          QDEventPump& replyPump)
{
    // Without a body, the URL, options and headers describe the whole request.
    return issueAndSuspend(
        request, url, headers, handler, replyPump,
        [&]() { return request->requestGet(mPolicyId, mPriority, url, options, headers, handler); });
}

QDSD HttpCoroutineAdapter::deleteAndSuspend_(const QDCore::HttpRequest::ptr_t& request,
                                             const std::string& url, QDCore::HttpOptions::ptr_t& options,
                                             QDCore::HttpHeaders::ptr_t& headers, const HandlerPtr& handler,
                                             QDEventPump& replyPump)
{
    return issueAndSuspend(
        request, url, headers, handler, replyPump,
        [&]() { return request->requestDelete(mPolicyId, mPriority, url, options, headers, handler); });
}

QDSD HttpCoroutineAdapter::patchAndSuspend_(const QDCore::HttpRequest::ptr_t& request, const std::string& url,
                                            const QDSD& body, QDCore::HttpOptions::ptr_t& options,
                                            QDCore::HttpHeaders::ptr_t& headers, const HandlerPtr& handler,
                                            QDEventPump& replyPump)
{
    // The only patch variant takes a QDSD body, so there is no counterpart for raw buffers as
    // there is for post and put.
    return issueAndSuspend(request, url, headers, handler, replyPump,
                           [&]() {
                               return requestPatchWithQDSD(request.get(), mPolicyId, mPriority, url, body,
                                                           options, headers, handler);
                           });
}

QDSD HttpCoroutineAdapter::copyAndSuspend_(const QDCore::HttpRequest::ptr_t& request, const std::string& url,
                                           QDCore::HttpOptions::ptr_t& options,
                                           QDCore::HttpHeaders::ptr_t& headers, const HandlerPtr& handler,
                                           QDEventPump& replyPump)
{
    // Expects the Destination header to be in place already; copyAndSuspend puts it there.
    return issueAndSuspend(
        request, url, headers, handler, replyPump,
        [&]() { return request->requestCopy(mPolicyId, mPriority, url, options, headers, handler); });
}

// The one place where a request is sent and waited for. It must run on a coroutine, as it suspends
// the caller until the reply pump receives an event, and that event is the result. The issue
// function is called exactly once, before the wait.
QDSD HttpCoroutineAdapter::issueAndSuspend(const QDCore::HttpRequest::ptr_t& request, const std::string& url,
                                           QDCore::HttpHeaders::ptr_t& headers, const HandlerPtr& handler,
                                           QDEventPump& replyPump,
                                           const std::function<QDCore::HttpHandle()>& issue)
{
    // Has to live until the wait ends, since it is what keeps the request updated meanwhile;
    // without it the completion would not be delivered from here. Being a local, it stops polling
    // on every way out.
    HttpRequestPumper pumper(request);
    // Must come before issue(), which reads the headers through the same reference.
    checkDefaultHeaders(headers);

    const QDCore::HttpHandle hhandle = issue();
    // No operation was started, so no reply would come and a wait might not end. The caller gets
    // an error map of the usual shape at once.
    if (hhandle == QDCore::HTTP_HANDLE_INVALID)
    {
        return buildImmediateErrorResult(request, url);
    }

    // The handle is known only after the request has been issued, so cancelling becomes possible
    // from here on.
    saveState(hhandle, request, handler);
    // The record is cleared also when the wait ends by a stop exception, so
    // the adapter is idle again whichever way the call leaves.
    struct Cleaner
    {
        // A bare pointer, so the adapter must outlive the wait. trivialGetCoro and trivialPostCoro
        // see to that by holding the adapter in their own frame.
        HttpCoroutineAdapter* mAdapter;
        ~Cleaner() { mAdapter->cleanState(); }
    } cleaner{this};

    // The request is already on its way, so the event and the pump to send it to are left empty,
    // and the call only waits on replyPump.
    return qdcoro::postAndSuspend(QDSD(), QDEventPumpOrPumpName(), QDEventPumpOrPumpName(replyPump), QDSD());
}

// Notes what a cancel will need. The pointers are weak: the frames of the waiting call keep the
// request and the handler alive, and the note must not prolong that. There is room for one call,
// so a second one started during the wait would overwrite the first.
void HttpCoroutineAdapter::saveState(QDCore::HttpHandle yieldingHandle,
                                     const QDCore::HttpRequest::ptr_t& request, const HandlerPtr& handler)
{
    mWeakRequest = request;
    mWeakHandler = handler;
    mYieldingHandle = yieldingHandle;
}

// May run twice for one call, first from a cancel and then from the cleaner in issueAndSuspend;
// the second run changes nothing.
void HttpCoroutineAdapter::cleanState()
{
    mWeakRequest.reset();
    mWeakHandler.reset();
    mYieldingHandle = QDCore::HTTP_HANDLE_INVALID;
}

// Asks for the noted operation to be cancelled. Does nothing when the adapter is idle or when the
// request or handler is already gone. The waiting coroutine is not unwound here; it goes on when
// an event reaches its reply pump.
void HttpCoroutineAdapter::cancelSuspendedOperation()
{
    // The locked pointers keep both objects alive until this method returns, even if the waiting
    // call ends meanwhile.
    QDCore::HttpRequest::ptr_t request = mWeakRequest.lock();
    HandlerPtr handler = mWeakHandler.lock();
    if (request && handler && mYieldingHandle != QDCore::HTTP_HANDLE_INVALID)
    {
        // The handle is copied first because cleanState resets it. Clearing the note before
        // requestCancel means that a repeated cancel finds nothing left to do.
        const QDCore::HttpHandle yieldingHandle = mYieldingHandle;
        cleanState();
        QD_LOG_INFO() << "Canceling yielding request!";
        request->requestCancel(yieldingHandle, handler);
    }
}

// Starts a coroutine for the request, so the caller need not be on one. The lambda copies the URL
// and both callbacks, because the caller's arguments may be gone while the coroutine waits. Either
// callback may be empty.
void HttpCoroutineAdapter::callbackHttpGet(const std::string& url, policy_t policyId,
                                           completionCallback_t success, completionCallback_t failure)
{
    QDCoros::getInstance()->launch("HttpCoroutineAdapter::genericGetCoro",
                                   [=]() { trivialGetCoro(url, policyId, success, failure); });
}

// Uses policy id 0.
void HttpCoroutineAdapter::callbackHttpGet(const std::string& url, completionCallback_t success,
                                           completionCallback_t failure)
{
    callbackHttpGet(url, 0, std::move(success), std::move(failure));
}

// Copies the post data into the coroutine as well, so later changes by the caller do not affect
// what is sent.
void HttpCoroutineAdapter::callbackHttpPost(const std::string& url, policy_t policyId, const QDSD& postData,
                                            completionCallback_t success, completionCallback_t failure)
{
    QDCoros::getInstance()->launch("HttpCoroutineAdapter::genericPostCoro",
                                   [=]() { trivialPostCoro(url, policyId, postData, success, failure); });
}

void HttpCoroutineAdapter::callbackHttpPost(const std::string& url, const QDSD& postData,
                                            completionCallback_t success, completionCallback_t failure)
{
    callbackHttpPost(url, 0, postData, std::move(success), std::move(failure));
}

// Posts and reports the outcome only as a log message; the reply itself is discarded.
void HttpCoroutineAdapter::messageHttpPost(const std::string& url, const QDSD& postData,
                                           const std::string& successMessage,
                                           const std::string& failureMessage)
{
    // A callback stays empty when its message is empty, and reportTrivialResult skips empty
    // callbacks. With "Saved" for success and nothing for failure, a good reply logs "Saved" and a
    // bad one logs no message from here.
    completionCallback_t success;
    completionCallback_t failure;
    if (!successMessage.empty())
    {
        success = [url, successMessage](const QDSD&)
        { logMessageSuccess("HttpCoroutineAdapter", url, successMessage); };
    }
    if (!failureMessage.empty())
    {
        failure = [url, failureMessage](const QDSD&)
        { logMessageFail("HttpCoroutineAdapter", url, failureMessage); };
    }
    callbackHttpPost(url, 0, postData, success, failure);
}

namespace
{

// Calls at most one of the two callbacks. They receive different things: success gets the whole
// result, with the status part under HTTP_RESULTS, while failure gets that status part alone.
void reportTrivialResult(const QDSD& result, const HttpCoroutineAdapter::completionCallback_t& success,
                         const HttpCoroutineAdapter::completionCallback_t& failure)
{
    const QDSD httpResults = result[HttpCoroutineAdapter::HTTP_RESULTS];
    const QDCore::HttpStatus status = HttpCoroutineAdapter::getStatusFromQDSD(httpResults);
    // A status tests as false when the request failed.
    if (!status)
    {
        if (failure)
        {
            failure(httpResults);
        }
    }
    else if (success)
    {
        success(result);
    }
}

// Asks for the response headers too, which the callbacks of the generic calls can then use.
QDCore::HttpOptions::ptr_t optionsWithHeaders()
{
    auto options = std::make_shared<QDCore::HttpOptions>();
    options->setWantHeaders(true);
    return options;
}

} // namespace

// Takes its parameters by value so that they live in the coroutine's own frame, independent of
// whoever launched it.
void HttpCoroutineAdapter::trivialGetCoro(std::string url, policy_t policyId, completionCallback_t success,
                                          completionCallback_t failure)
{
    // The adapter notes the request only weakly, so these locals are what keeps both alive until
    // the reply has come.
    auto adapter = std::make_shared<HttpCoroutineAdapter>("genericGetCoro", policyId);
    auto request = std::make_shared<QDCore::HttpRequest>();
    auto options = optionsWithHeaders();

    QD_LOG_INFO("HttpCoroutineAdapter", "genericGetCoro") << "Generic GET for " << url;
    const QDSD result =
        adapter->getAndSuspend(request, url, options, std::make_shared<QDCore::HttpHeaders>());
    reportTrivialResult(result, success, failure);
}

// The post counterpart of trivialGetCoro, with the same ownership. The callbacks run on this
// coroutine after the reply, before it ends.
void HttpCoroutineAdapter::trivialPostCoro(std::string url, policy_t policyId, QDSD postData,
                                           completionCallback_t success, completionCallback_t failure)
{
    auto adapter = std::make_shared<HttpCoroutineAdapter>("genericPostCoro", policyId);
    auto request = std::make_shared<QDCore::HttpRequest>();
    auto options = optionsWithHeaders();

    QD_LOG_INFO("HttpCoroutineAdapter", "genericPostCoro") << "Generic POST for " << url;
    const QDSD result =
        adapter->postAndSuspend(request, url, postData, options, std::make_shared<QDCore::HttpHeaders>());
    reportTrivialResult(result, success, failure);
}

// Expects the inner map found under HTTP_RESULTS, not the whole result, so callers extract that
// part first as reportTrivialResult does.
QDCore::HttpStatus HttpCoroutineAdapter::getStatusFromQDSD(const QDSD& httpResults)
{
    return statusFromResultMap(httpResults);
}

// Fills in only what is absent, so headers set by the caller win and reusing the same object adds
// no duplicates. The additions go into the caller's object. The pointer is taken by reference
// because a null one is replaced, and the issuing lambda must see the replacement.
void HttpCoroutineAdapter::checkDefaultHeaders(QDCore::HttpHeaders::ptr_t& headers)
{
    if (!headers)
    {
        headers = std::make_shared<QDCore::HttpHeaders>();
    }
    if (!headers->find(HTTP_OUT_HEADER_ACCEPT))
    {
        headers->append(HTTP_OUT_HEADER_ACCEPT, HTTP_CONTENT_QDSD_XML);
    }
    if (!headers->find(HTTP_OUT_HEADER_CONTENT_TYPE))
    {
        headers->append(HTTP_OUT_HEADER_CONTENT_TYPE, HTTP_CONTENT_QDSD_XML);
    }
    // Tells the server where the client's UDP messages can reach it.
    static const std::string udpListenPort("X-Vantomere-UDP-Listen-Port");
    // Left out while there is no message system. The port is sent as decimal text, so 13000
    // becomes "13000".
    if (gMessageSystem && !headers->find(udpListenPort))
    {
        headers->append(udpListenPort, std::to_string(gMessageSystem->getListenPort()));
    }
}

// Builds a result for a request that could not be issued, shaped so that callers can check it just
// like a reply that came back with an error. It serves each kind of request, although the warning
// speaks of posting.
QDSD HttpCoroutineAdapter::buildImmediateErrorResult(const QDCore::HttpRequest::ptr_t& request,
                                                     const std::string& url)
{
    // The reason for the refusal is read from the request itself, since the invalid handle carries
    // none.
    const QDCore::HttpStatus status = request->getStatus();
    QD_LOG_WARN("CoreHTTP") << "Error posting to " << url << " Status=" << status.getStatus()
                            << " message = " << status.getMessage();

    QDSD httpresults = QDSD::emptyMap();
    // Writes the status, message and URL details through the handler class, so that
    // getStatusFromQDSD can read them back.
    HttpCoroHandler::writeStatusCodes(status, url, httpresults);
    QDSD errorres = QDSD::emptyMap();
    errorres[HTTP_RESULTS] = httpresults;
    return errorres;
}

} // namespace QDCoreHttpUtil
