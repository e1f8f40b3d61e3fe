#ifndef QD_HTTPTESTSERVER_H
#define QD_HTTPTESTSERVER_H

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace qdtest
{

// An HTTP/1.1 server on 127.0.0.1 (ephemeral port) for tests of HTTP
// clients, running on threads of its own inside the test process: one that
// accepts and one per connection. Connections are kept alive as long as the
// client asks for it.
//
// Paths it answers:
//   /status/<code>   that status (200-999): 200 with the body "ok", 204
//                    and 304 without a body, others with "status <code>";
//                    503 with a Retry-After header (setRetryAfter).
//   /retry?fails=N&status=C
//                    the first N requests with this exact target get status
//                    C (default 1 and 503, with Retry-After as above), the
//                    later ones 200 "ok".
//   /redirect        302 to /status/200 on the same server.
//   /range?size=N    the pattern body of N bytes (default 1000): 206 with
//                    Content-Range for a "bytes=a-b" or "bytes=a-" Range
//                    header inside the body, 416 for one outside it, 200
//                    with the whole body without one.
//   /large?size=N    200 with the pattern body of N bytes (default 1 MiB).
//   /echo            200; the body repeats the request: request line, header
//                    lines, an empty line and the request body.
//   /rawstatus/<digits>
//                    a status line with that code as written (up to 6
//                    digits, even 1000 or 099), the body "ok", and the
//                    connection closed.
//   /cookie          200 "ok" with the Set-Cookie header COOKIE.
//   /slow            200 "slow", sent only once releaseSlow() was called.
//   /slow-body       200 with a 10-byte body of which the first 5 bytes go
//                    out at once and the rest after releaseSlow().
//   a path given to setContent
//                    200 with that body and content type (possibly held
//                    back in part until releaseSlow()).
//   anything else    404 "not found", unless a route (setRoute) answers it.
// A HEAD request gets the reply of GET without its body. Every request is
// recorded (requests()).
//
// The TLS variant serves the same over HTTPS with a server certificate for
// 127.0.0.1 and localhost, signed by a CA made when the server starts; the
// CA's PEM file is caFile(). The other-host TLS variant is the same but its
// certificate names only the host OTHER_HOST, so a client that checks host
// names refuses it at 127.0.0.1.
class HttpTestServer
{
public:
    struct Request
    {
        std::string method;
        std::string target;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;

        // The value of the first header of that name (case-insensitive), or
        // empty.
        std::string header(const std::string& name) const;
    };

    // What a route answers. A status of 0 closes the connection without a
    // reply.
    struct Reply
    {
        unsigned status = 200;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
    };
    // Runs on the connection's own thread, so it may block (a long poll).
    using Route = std::function<Reply(const Request&)>;

    enum class Mode
    {
        PLAIN,
        TLS,
        TLS_OTHER_HOST
    };

    static constexpr const char* OTHER_HOST = "other.test";
    static constexpr const char* COOKIE = "qdtest=cookie-secret; Path=/";

    explicit HttpTestServer(Mode mode = Mode::PLAIN);
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    std::uint16_t port() const;
    // "http://127.0.0.1:<port>" or, for the TLS variants,
    // "https://127.0.0.1:<port>".
    std::string baseUrl() const;
    // baseUrl() followed by the path, which starts with '/'.
    std::string url(const std::string& path) const;
    // The CA certificate (PEM) that signed the server's; empty for PLAIN.
    std::string caFile() const;

    // Serves the body, with the content type, at exactly that path (which
    // starts with '/'); replaces what was set for the path before. With
    // holdAfter below the body's size, only that many bytes go out at once
    // and the rest after releaseSlow() (the reply counts as a slow one).
    void setContent(const std::string& path, const std::string& contentType, const std::string& body,
                    std::size_t holdAfter = std::string::npos);

    // The value of the Retry-After header of 503 replies ("2" at start).
    void setRetryAfter(const std::string& value);

    // Lets every waiting and future slow reply go out.
    void releaseSlow();
    // Slow replies now holding back.
    std::size_t slowWaiting() const;
    // Waits (at most the limit) until at least count slow replies hold
    // back; false when the limit passed first.
    bool waitForSlowWaiting(std::size_t count,
                            std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

    // Connections open now, the most ever open at once, and all accepted.
    std::size_t openConnections() const;
    std::size_t peakConnections() const;
    std::size_t acceptedConnections() const;
    // Waits (at most the limit) until exactly count connections are open.
    bool waitForOpenConnections(std::size_t count,
                                std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

    // Answers every request whose path (the target without its query) is
    // exactly the path; a route takes precedence over the built-in paths.
    // Set routes before the first request to them.
    void setRoute(const std::string& path, Route route);

    std::vector<Request> requests() const;
    std::size_t requestCount() const;
    // Waits (at most the limit) until at least count requests were recorded.
    bool waitForRequests(std::size_t count,
                         std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

    // Byte i of every pattern body; bytes [offset, offset + length) of it.
    static char patternByte(std::size_t i);
    static std::string patternBody(std::size_t offset, std::size_t length);

    // The response size of /large when no size is given.
    static constexpr std::size_t DEFAULT_LARGE_SIZE = 1024 * 1024;

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

} // namespace qdtest

#endif
