/*
 * Measures how fast a 64 MiB body arrives through the HTTP service and through bare libcurl, with
 * the same three-byte spot check on both results. CannedSender answers from a thread of its own,
 * while main publishes it through gSender and passes gServer to the runner, so both pointers must
 * be set before a benchmark body asks largeUrl for an address. The service path polls update until
 * a BodyCheckingHandler reports completion; the libcurl path blocks in curl_easy_perform and
 * collects the body through a write callback. Failures are gathered in a flag and reported after
 * the timed loop, so a bad run yields an error instead of a rate.
 */
#include "bufferarray.h"
#include "httpcommon.h"
#include "httphandler.h"
#include "httprequest.h"
#include "httpresponse.h"
#include "httpstats.h"

#include "qdhttpbench.h"
#include "qdhttptestserver.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// One 64 MiB download per iteration: through the HTTP service into the
// reply's BufferArray, and through a bare libcurl easy handle into a
// std::vector (the floor). Bytes/s is the download rate. Two sources: the
// loopback test server, which builds the body anew for every request (so its
// own work weighs on both figures), and a sender of one response built ahead,
// which leaves the client's side as the main cost.

namespace
{

constexpr std::size_t BODY_SIZE = 64 * 1024 * 1024;

// A download that takes this long means the benchmark is broken.
constexpr auto DOWNLOAD_LIMIT = std::chrono::seconds(30);

// Answers every connection on 127.0.0.1 with one ready-made 200 response
// carrying the pattern body, then closes it. One connection at a time, on a
// thread of its own.
class CannedSender
{
public:
    CannedSender()
    {
        // Headers and body sit in one string, so serve needs a single send loop. Content-Length is
        // 67108864, the exact size of the pattern body that follows the blank line.
        mResponse = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                    std::to_string(BODY_SIZE) + "\r\nConnection: close\r\n\r\n" +
                    qdtest::HttpTestServer::patternBody(0, BODY_SIZE);
        mListener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays 0 here, which lets bind pick a free one; getsockname then writes the
        // chosen port back into the same structure.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (mListener < 0 || pipe2(mStopPipe, O_CLOEXEC) != 0 ||
            bind(mListener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            listen(mListener, 16) != 0 ||
            getsockname(mListener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        {
            throw std::runtime_error("cannot listen on 127.0.0.1");
        }
        mPort = ntohs(address.sin_port);
        // The thread starts last because serve uses the listener, the stop pipe and the response,
        // which must all be ready by then.
        mThread = std::thread([this]() { serve(); });
    }

    ~CannedSender()
    {
        // The byte is never read back, so the pipe stays readable and every later waitReadable
        // returns false, whichever loop of serve asks.
        const char stop = 0;
        while (write(mStopPipe[1], &stop, 1) < 0 && errno == EINTR)
        {
        }
        // Join before closing: until serve returns, it may still poll or use these descriptors.
        mThread.join();
        close(mListener);
        close(mStopPipe[0]);
        close(mStopPipe[1]);
    }

    CannedSender(const CannedSender&) = delete;
    CannedSender& operator=(const CannedSender&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(mPort) + "/large"; }

private:
    // False once the stop pipe became readable, or when polling fails.
    bool waitReadable(int fd) const
    {
        // Waits without a timeout on both descriptors. If both are ready at once, the stop pipe
        // wins and the result is false.
        pollfd fds[2] = {{fd, POLLIN, 0}, {mStopPipe[0], POLLIN, 0}};
        int ready = poll(fds, 2, -1);
        // A signal can interrupt poll without anything being ready, so EINTR only repeats the
        // wait.
        while (ready < 0 && errno == EINTR)
        {
            ready = poll(fds, 2, -1);
        }
        return ready > 0 && (fds[1].revents & POLLIN) == 0;
    }

    void serve()
    {
        while (waitReadable(mListener))
        {
            const int connection = accept4(mListener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
            {
                continue;
            }
            std::string request;
            char chunk[4096];
            bool open = true;
            // Reads up to the blank line that ends the request headers. The whole text gathered so
            // far is searched, so a terminator split across two chunks is still found. The request
            // is not parsed: any path gets the same answer.
            while (open && request.find("\r\n\r\n") == std::string::npos)
            {
                open = waitReadable(connection);
                // A stop, a closed peer and a receive error all end as got <= 0: nothing is
                // appended, open turns false and the send loop below is skipped.
                const ssize_t got = open ? recv(connection, chunk, sizeof(chunk), 0) : 0;
                open = got > 0;
                request.append(chunk, open ? std::size_t(got) : 0);
            }
            // send may accept only part of the data, so sent marks where the next call resumes.
            // MSG_NOSIGNAL turns a vanished client into an error return instead of a SIGPIPE that
            // would end the process.
            for (std::size_t sent = 0; open && sent < mResponse.size();)
            {
                const ssize_t put =
                    send(connection, mResponse.data() + sent, mResponse.size() - sent, MSG_NOSIGNAL);
                open = put > 0;
                sent += open ? std::size_t(put) : 0;
            }
            shutdown(connection, SHUT_WR);
            close(connection);
        }
    }

    // Written only in the constructor, before the thread exists, so serve reads it without a lock.
    std::string mResponse;
    int mListener = -1;
    int mStopPipe[2] = {-1, -1};
    std::uint16_t mPort = 0;
    std::thread mThread;
};

qdbench::BenchServer* gServer = nullptr;
CannedSender* gSender = nullptr;

enum class Source
{
    TEST_SERVER,
    CANNED
};

std::string largeUrl(Source source)
{
    return source == Source::CANNED ? gSender->url()
                                    : gServer->url("/large?size=" + std::to_string(BODY_SIZE));
}

// Spot checks of the pattern body at both ends and across a block boundary.
template <typename ReadByte> bool looksLikeThePattern(std::size_t size, ReadByte readByte)
{
    // The size comes first: it guarantees that the three offsets below, up to BODY_SIZE - 1, lie
    // inside the body.
    if (size != BODY_SIZE)
    {
        return false;
    }
    for (std::size_t i : {std::size_t(0), std::size_t(QDCore::BufferArray::BLOCK_ALLOC_SIZE), BODY_SIZE - 1})
    {
        if (readByte(i) != qdtest::HttpTestServer::patternByte(i))
        {
            return false;
        }
    }
    return true;
}

class BodyCheckingHandler : public QDCore::HttpHandler
{
public:
    void onCompleted(QDCore::HttpHandle, QDCore::HttpResponse* response) override
    {
        mDone = true;
        QDCore::BufferArray* body = response->getBody();
        // The order matters: a failed status or a null body ends the test before body is
        // dereferenced.
        mGood = response->getStatus() && body &&
                looksLikeThePattern(body->size(),
                                    [body](std::size_t i)
                                    {
                                        char byte = 0;
                                        body->read(i, &byte, 1);
                                        return byte;
                                    });
    }

    bool mDone = false;
    bool mGood = false;
};

void BM_HttpRequestDownload(benchmark::State& state, Source source)
{
    const std::string url = largeUrl(source);
    QDCore::HttpRequest request;
    bool good = true;
    for (auto _ : state)
    {
        // A new handler per iteration starts with both flags false, so an earlier completion
        // cannot end this wait.
        auto handler = std::make_shared<BodyCheckingHandler>();
        if (request.requestGet(0, 0, url, {}, {}, handler) == QDCore::HTTP_HANDLE_INVALID)
        {
            state.SkipWithError("the request was refused");
            return;
        }
        const auto limit = std::chrono::steady_clock::now() + DOWNLOAD_LIMIT;
        while (!handler->mDone && std::chrono::steady_clock::now() < limit)
        {
            // Completion is noticed by polling: update gets a zero time limit and the thread
            // yields between calls, so no sleep interval is added to the measured time.
            request.update(0);
            std::this_thread::yield();
        }
        good = good && handler->mGood;
        if (!handler->mDone)
        {
            state.SkipWithError("the download never completed");
            return;
        }
    }
    if (!good)
    {
        state.SkipWithError("a download failed or came back wrong");
        return;
    }
    // Ten iterations, for example, count as 671088640 bytes.
    state.SetBytesProcessed(state.iterations() * std::int64_t(BODY_SIZE));
}
BENCHMARK_CAPTURE(BM_HttpRequestDownload, test_server, Source::TEST_SERVER)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HttpRequestDownload, canned, Source::CANNED)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// libcurl treats any return value other than size * count as a write error and aborts the
// transfer.
size_t appendToVector(char* data, size_t size, size_t count, void* userdata)
{
    auto* body = static_cast<std::vector<char>*>(userdata);
    body->insert(body->end(), data, data + size * count);
    return size * count;
}

void BM_BareLibcurlDownload(benchmark::State& state, Source source)
{
    const std::string url = largeUrl(source);
    std::vector<char> body;
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    // The canned sender listens on the IPv4 loopback address. Options of this kind are read as
    // long from a variable argument list, hence the casts and the L suffixes.
    curl_easy_setopt(easy, CURLOPT_IPRESOLVE, long(CURL_IPRESOLVE_V4));
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT, long(DOWNLOAD_LIMIT.count()));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, appendToVector);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    bool good = true;
    for (auto _ : state)
    {
        // clear() keeps the capacity: after the first download the vector
        // no longer grows, which makes it the cheapest possible sink.
        body.clear();
        long code = 0;
        // After one failure good stays false and the short circuit skips the transfer in the
        // remaining iterations.
        good = good && curl_easy_perform(easy) == CURLE_OK &&
               curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK && code == 200 &&
               looksLikeThePattern(body.size(), [&body](std::size_t i) { return body[i]; });
    }
    curl_easy_cleanup(easy);
    if (!good)
    {
        state.SkipWithError("a download failed or came back wrong");
        return;
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(BODY_SIZE));
}
BENCHMARK_CAPTURE(BM_BareLibcurlDownload, test_server, Source::TEST_SERVER)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BareLibcurlDownload, canned, Source::CANNED)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Declared before the run so that it outlives every use of gSender; its destructor stops the
    // thread when main returns.
    CannedSender sender;
    gSender = &sender;
    const int result = qdbench::runWithHttpService(argc, argv, gServer);
    gSender = nullptr;
    return result;
}
