#include "_httplibcurl.h"
#include "_httpoprequest.h"
#include "_httppolicyclass.h"
#include "_httppolicyglobal.h"
#include "_httpreplyqueue.h"
#include "httpcommon.h"
#include "httphandler.h"
#include "httprequest.h"
#include "httpresponse.h"
#include "httpstats.h"

#include "qdhttpbench.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Small GET requests per second against the loopback test server with a fixed
// number of requests kept in flight (1, 8 and 64; 1 shows the latency of one
// request): through the HTTP service, and through a bare libcurl multi handle
// doing the same requests on as many connections (the floor). Every
// completion is answered at once by a new request, so items/s is the request
// rate. The service is measured twice: with the issuing thread waiting in
// waitForReplies, which runs the transfers on that thread meanwhile, and with
// the issuing thread only sleeping until the service thread hands the
// replies over (what a thread that polls with update meets).

namespace
{

const long IN_FLIGHT[] = {1, 8, 64};

// The drain after a timed loop waits for the requests still in flight; a
// request that hangs this long means the benchmark is broken.
constexpr auto DRAIN_LIMIT = std::chrono::seconds(30);

// How long the issuing thread waits for a completion per call before it
// looks again.
constexpr auto REPLY_WAIT = std::chrono::milliseconds(1);

qdbench::BenchServer* gServer = nullptr;

// One policy class per concurrency, each allowed exactly that many
// connections, so the service gets the same connection count as the floor.
std::map<long, QDCore::HttpRequest::policy_t> gClasses;

bool createClasses()
{
    for (long inFlight : IN_FLIGHT)
    {
        const QDCore::HttpRequest::policy_t pclass = QDCore::HttpRequest::createPolicyClass();
        if (pclass == QDCore::INVALID_CLASS_ID ||
            !QDCore::HttpRequest::setStaticPolicyOption(QDCore::HttpRequest::OPT_CONNECTION_LIMIT, pclass,
                                                        inFlight, nullptr) ||
            !QDCore::HttpRequest::setStaticPolicyOption(QDCore::HttpRequest::OPT_PER_HOST_CONNECTION_LIMIT,
                                                        pclass, inFlight, nullptr))
        {
            return false;
        }
        gClasses[inFlight] = pclass;
    }
    return true;
}

// Connections the server accepted during the timed loop: 0 when the warm
// connections were reused.
void setConnectionCounter(benchmark::State& state, std::size_t acceptedBefore)
{
    state.counters["new_connections"] = double(gServer->acceptedConnections() - acceptedBefore);
}

class CountingHandler : public QDCore::HttpHandler
{
public:
    void onCompleted(QDCore::HttpHandle, QDCore::HttpResponse* response) override
    {
        ++mDone;
        if (!response->getStatus() || response->getBodySize() != 2)
        {
            ++mFailed;
        }
    }

    long mDone = 0;
    long mFailed = 0;
};

// A request object that can also wait for its replies without driving the
// service: it sleeps on its reply queue until the service thread hands them
// over.
class ServiceThreadRequest : public QDCore::HttpRequest
{
public:
    bool waitForHandOver(std::chrono::microseconds limit) { return getReplyQueue()->waitForOp(limit); }
};

void runHttpRequestGet(benchmark::State& state, bool drive)
{
    const long inFlight = state.range(0);
    const QDCore::HttpRequest::policy_t pclass = gClasses.at(inFlight);
    const std::string url = gServer->url("/status/200");
    ServiceThreadRequest request;
    auto wait = [&]()
    { return drive ? request.waitForReplies(REPLY_WAIT) : request.waitForHandOver(REPLY_WAIT); };
    auto handler = std::make_shared<CountingHandler>();
    auto issue = [&]()
    { return request.requestGet(pclass, 0, url, {}, {}, handler) != QDCore::HTTP_HANDLE_INVALID; };

    long issued = 0;
    auto fill = [&]()
    {
        for (long i = 0; i < inFlight; ++i)
        {
            issued += issue() ? 1 : 0;
        }
    };
    auto drain = [&]()
    {
        const auto limit = std::chrono::steady_clock::now() + DRAIN_LIMIT;
        while (handler->mDone < issued && std::chrono::steady_clock::now() < limit)
        {
            request.update(0);
            if (handler->mDone < issued)
            {
                wait();
            }
        }
        return handler->mDone == issued;
    };

    // One untimed round first, so that the timed loop runs on open
    // connections.
    fill();
    const bool warm = drain();
    const std::size_t acceptedBefore = gServer->acceptedConnections();
    fill();
    long consumed = handler->mDone;
    for (auto _ : state)
    {
        while (handler->mDone == consumed)
        {
            request.update(0);
            if (handler->mDone == consumed)
            {
                wait();
            }
        }
        ++consumed;
        issued += issue() ? 1 : 0;
    }

    const bool drained = drain();
    if (!warm || !drained || issued != consumed + inFlight || handler->mFailed != 0)
    {
        state.SkipWithError("requests were refused, failed or never completed");
        return;
    }
    state.SetItemsProcessed(state.iterations());
    setConnectionCounter(state, acceptedBefore);
}

void BM_HttpRequestGet(benchmark::State& state)
{
    runHttpRequestGet(state, true);
}
BENCHMARK(BM_HttpRequestGet)->Arg(1)->Arg(8)->Arg(64)->UseRealTime();

void BM_HttpRequestGetByServiceThread(benchmark::State& state)
{
    runHttpRequestGet(state, false);
}
BENCHMARK(BM_HttpRequestGetByServiceThread)->Arg(1)->Arg(8)->Arg(64)->UseRealTime();

size_t appendToString(char* data, size_t size, size_t count, void* userdata)
{
    static_cast<std::string*>(userdata)->append(data, size * count);
    return size * count;
}

struct BareTransfer
{
    CURL* mEasy = nullptr;
    std::string mBody;
};

// A multi handle limited to the in-flight count, with one reused easy handle
// per request in flight. Kept for the whole program, as the service keeps its
// class's multi handle, so both reuse warm connections.
class BareClient
{
public:
    BareClient(long inFlight, const std::string& url) : mMulti(curl_multi_init()), mTransfers(inFlight)
    {
        curl_multi_setopt(mMulti, CURLMOPT_MAX_TOTAL_CONNECTIONS, inFlight);
        curl_multi_setopt(mMulti, CURLMOPT_MAX_HOST_CONNECTIONS, 0L);
        for (BareTransfer& transfer : mTransfers)
        {
            transfer.mEasy = curl_easy_init();
            curl_easy_setopt(transfer.mEasy, CURLOPT_URL, url.c_str());
            curl_easy_setopt(transfer.mEasy, CURLOPT_IPRESOLVE, long(CURL_IPRESOLVE_V4));
            curl_easy_setopt(transfer.mEasy, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(transfer.mEasy, CURLOPT_WRITEFUNCTION, appendToString);
            curl_easy_setopt(transfer.mEasy, CURLOPT_WRITEDATA, &transfer.mBody);
            curl_easy_setopt(transfer.mEasy, CURLOPT_PRIVATE, &transfer);
            mIdle.push_back(&transfer);
        }
    }

    ~BareClient()
    {
        for (BareTransfer& transfer : mTransfers)
        {
            curl_multi_remove_handle(mMulti, transfer.mEasy);
            curl_easy_cleanup(transfer.mEasy);
        }
        curl_multi_cleanup(mMulti);
    }

    BareClient(const BareClient&) = delete;
    BareClient& operator=(const BareClient&) = delete;

    bool hasIdle() const { return !mIdle.empty(); }
    std::size_t idleCount() const { return mIdle.size(); }
    long failed() const { return mFailed; }

    // Starts one idle transfer.
    void start()
    {
        BareTransfer* transfer = mIdle.back();
        mIdle.pop_back();
        transfer->mBody.clear();
        curl_multi_add_handle(mMulti, transfer->mEasy);
    }

    // Drives the transfers; waits for socket activity when nothing finished.
    void pump()
    {
        int running = 0;
        curl_multi_perform(mMulti, &running);
        bool finished = false;
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(mMulti, &left))
        {
            if (msg->msg != CURLMSG_DONE)
            {
                continue;
            }
            BareTransfer* transfer = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &transfer);
            long code = 0;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_RESPONSE_CODE, &code);
            if (msg->data.result != CURLE_OK || code != 200 || transfer->mBody != "ok")
            {
                ++mFailed;
            }
            curl_multi_remove_handle(mMulti, msg->easy_handle);
            mIdle.push_back(transfer);
            finished = true;
        }
        if (!finished && running > 0)
        {
            curl_multi_poll(mMulti, nullptr, 0, 100, nullptr);
        }
    }

private:
    CURLM* mMulti;
    std::vector<BareTransfer> mTransfers;
    std::vector<BareTransfer*> mIdle;
    long mFailed = 0;
};

std::map<long, std::unique_ptr<BareClient>> gBareClients;

void BM_BareLibcurlGet(benchmark::State& state)
{
    const long inFlight = state.range(0);
    std::unique_ptr<BareClient>& slot = gBareClients[inFlight];
    if (!slot)
    {
        slot = std::make_unique<BareClient>(inFlight, gServer->url("/status/200"));
    }
    BareClient& client = *slot;
    const long failedBefore = client.failed();
    auto fill = [&]()
    {
        while (client.hasIdle())
        {
            client.start();
        }
    };
    auto drain = [&]()
    {
        const auto limit = std::chrono::steady_clock::now() + DRAIN_LIMIT;
        while (client.idleCount() < std::size_t(inFlight) && std::chrono::steady_clock::now() < limit)
        {
            client.pump();
        }
        return client.idleCount() == std::size_t(inFlight);
    };

    fill();
    const bool warm = drain();
    const std::size_t acceptedBefore = gServer->acceptedConnections();
    fill();
    for (auto _ : state)
    {
        while (!client.hasIdle())
        {
            client.pump();
        }
        client.start();
    }

    const bool drained = drain();
    if (!warm || !drained || client.failed() != failedBefore)
    {
        state.SkipWithError("requests failed or never completed");
        return;
    }
    state.SetItemsProcessed(state.iterations());
    setConnectionCounter(state, acceptedBefore);
}
BENCHMARK(BM_BareLibcurlGet)->Arg(1)->Arg(8)->Arg(64)->UseRealTime();

// The service thread's own work per request around a transfer: a request
// set up on a cached easy handle, which then goes back to the cache. Arg 0
// gives it back with a full reset and the shared options set again (what
// every request paid before handles were kept configured), arg 1 clears only
// the request's own options.
void BM_PrepareRequestOnCachedHandle(benchmark::State& state)
{
    const bool kept = state.range(0) != 0;
    QDCore::HttpLibcurl::HandleCache cache;
    QDCore::HttpPolicyGlobal global;
    QDCore::HttpPolicyClass classOptions;
    // The first handle given back is kept as the template.
    cache.freeHandle(cache.getHandle());
    const std::string url = gServer->url("/status/200");
    for (auto _ : state)
    {
        auto op = std::make_shared<QDCore::HttpOpRequest>();
        op->setupGet(0, 0, url, nullptr, nullptr);
        op->setupHandle(cache.getHandle(), global, classOptions);
        cache.freeHandle(op->mCurlHandle, !(kept && op->mCurlPlain));
        op->mCurlHandle = nullptr;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PrepareRequestOnCachedHandle)->Arg(0)->Arg(1);

} // namespace

int main(int argc, char** argv)
{
    return qdbench::runWithHttpService(argc, argv, gServer, createClasses, []() { gBareClients.clear(); });
}
