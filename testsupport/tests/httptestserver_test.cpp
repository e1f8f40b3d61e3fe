/*
 * Starts a real HttpTestServer for each test and compares what comes over a loopback socket with
 * the documented paths, from canned statuses to ranges, held replies and odd status lines. Most
 * requests go through Client, which sends one request and blocks for the parsed reply; tests that
 * care about exact bytes, partial bodies or pipelining write to its socket directly. Replies held
 * by the server need a fixed order: wait until the server reports one waiting, check, then
 * release. The TLS tests open their own streams so that each can choose what it trusts.
 */
#include "qdhttptestserver.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using qdtest::HttpTestServer;

namespace
{

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;
using Response = http::response<http::string_body>;

// A keep-alive client connection to the server.
class Client
{
public:
    explicit Client(const HttpTestServer& server)
        : mSocket(mIoc)
    {
        mSocket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server.port()));
    }

    // Sends one request and blocks until the complete reply is parsed; network and parse errors
    // throw. It can be called again on the same connection as long as neither side has asked to
    // close it.
    Response fetch(http::verb method, const std::string& target,
                   const std::vector<std::pair<std::string, std::string>>& headers = {},
                   const std::string& body = {}, bool keepAlive = true)
    {
        http::request<http::string_body> req(method, target, 11);
        req.set(http::field::host, "127.0.0.1");
        for (const auto& [name, value] : headers)
        {
            // set() replaces an earlier field of the same name, so a name repeated in headers
            // keeps its last value.
            req.set(name, value);
        }
        if (!body.empty())
        {
            req.body() = body;
        }
        req.keep_alive(keepAlive);
        // Works out Content-Length from the body, so it must come after the body is assigned.
        req.prepare_payload();
        http::write(mSocket, req);
        Response res;
        http::read(mSocket, mBuffer, res);
        return res;
    }

    tcp::socket& socket() { return mSocket; }

private:
    asio::io_context mIoc;
    tcp::socket mSocket;
    beast::flat_buffer mBuffer;
};

// Opens a new connection for each call and closes it on return, so calls share only what the
// server itself remembers.
Response get(const HttpTestServer& server, const std::string& target,
             const std::vector<std::pair<std::string, std::string>>& headers = {})
{
    Client client(server);
    return client.fetch(http::verb::get, target, headers);
}

} // namespace

TEST(HttpTestServer, CannedStatusesCarryTheirBodiesAndHeaders)
{
    HttpTestServer server;
    struct Case
    {
        std::string target;
        unsigned status;
        std::string body;
        std::string headerName;
        std::string headerValue;
    };
    // The bodies tell two kinds of 404 apart: "status 404" is the canned reply asked for, "not
    // found" means that no path matched, as for the non-numeric /status/abc.
    const std::vector<Case> cases = {
        {"/status/200", 200, "ok", "", ""},
        {"/status/204", 204, "", "", ""},
        {"/status/404", 404, "status 404", "", ""},
        {"/status/499", 499, "status 499", "", ""},
        {"/status/503", 503, "status 503", "Retry-After", "2"},
        {"/redirect", 302, "moved", "Location", server.url("/status/200")},
        {"/status/abc", 404, "not found", "", ""},
        {"/nowhere", 404, "not found", "", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.target);
        const Response res = get(server, c.target);
        EXPECT_EQ(res.result_int(), c.status);
        EXPECT_EQ(res.body(), c.body);
        // Rows without a header name leave the headers unchecked.
        if (!c.headerName.empty())
        {
            EXPECT_EQ(std::string(res[c.headerName]), c.headerValue);
        }
    }

    // The new value applies to a server that is already running and replaces the 2 seen in the
    // table.
    server.setRetryAfter("120");
    EXPECT_EQ(std::string(get(server, "/status/503")["Retry-After"]), "120");
}

TEST(HttpTestServer, RetryPathFailsAGivenNumberOfTimesPerTarget)
{
    HttpTestServer server;
    server.setRetryAfter("1");
    std::vector<std::string> seen;
    // Failures are counted per full target, query included. "/retry?fails=2" therefore fails twice
    // and succeeds the third time, the target with status=500 starts its own count, and fails=0
    // succeeds at once.
    for (const char* target : {"/retry?fails=2", "/retry?fails=2", "/retry?fails=2", "/retry?fails=1&status=500",
                               "/retry?fails=1&status=500", "/retry?fails=0"})
    {
        const Response res = get(server, target);
        seen.push_back(std::to_string(res.result_int()) + " " + std::string(res["Retry-After"]) + " " + res.body());
    }
    // Each entry is status, Retry-After and body joined by spaces, so two spaces in a row mean
    // that the header was absent. The 500 reply has none, although setRetryAfter() was called.
    const std::vector<std::string> expected = {"503 1 status 503", "503 1 status 503", "200  ok",
                                               "500  status 500", "200  ok", "200  ok"};
    EXPECT_EQ(seen, expected);
}

TEST(HttpTestServer, RangeRequestsAnswerWithContentRangeInsideTheBody)
{
    HttpTestServer server;
    struct Case
    {
        std::string range;
        unsigned status;
        std::string contentRange;
        std::size_t offset;
        std::size_t length;
    };
    // An open or overlong range ends at byte 999: 995-2000 yields five bytes. Offset 1000 is one
    // past the end and gives 416 with an empty body, while a unit other than bytes is ignored and
    // the whole body is served.
    const std::vector<Case> cases = {
        {"", 200, "", 0, 1000},
        {"bytes=10-19", 206, "bytes 10-19/1000", 10, 10},
        {"bytes=990-", 206, "bytes 990-999/1000", 990, 10},
        {"bytes=995-2000", 206, "bytes 995-999/1000", 995, 5},
        {"bytes=1000-1005", 416, "bytes */1000", 0, 0},
        {"lines=1-2", 200, "", 0, 1000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.range);
        std::vector<std::pair<std::string, std::string>> headers;
        if (!c.range.empty())
        {
            headers.emplace_back("Range", c.range);
        }
        const Response res = get(server, "/range", headers);
        EXPECT_EQ(res.result_int(), c.status);
        EXPECT_EQ(std::string(res["Content-Range"]), c.contentRange);
        // The pattern depends on the absolute offset, so a slice taken from the wrong place fails
        // even when its length is right.
        EXPECT_EQ(res.body(), HttpTestServer::patternBody(c.offset, c.length));
    }
    // The size in the query sets the total, so an open range from 40 ends at 49.
    const Response sized = get(server, "/range?size=50", {{"Range", "bytes=40-"}});
    EXPECT_EQ(std::string(sized["Content-Range"]), "bytes 40-49/50");
}

TEST(HttpTestServer, SetContentIsServedAtItsPathOnly)
{
    HttpTestServer server;
    // The length is explicit because the text holds a zero byte, at which a plain C string would
    // end. The 15 bytes are the 14 written ones and the literal's closing zero.
    const std::string bytes("OggS\0\x01\xff binary", 15);
    server.setContent("/radio.ogg", "application/ogg", bytes);
    const Response res = get(server, "/radio.ogg");
    EXPECT_EQ(res.result_int(), 200u);
    EXPECT_EQ(res.body(), bytes);
    EXPECT_EQ(res[http::field::content_type], "application/ogg");
    // The query plays no part in finding the content, but the path must match in full: /radio is
    // not enough.
    EXPECT_EQ(get(server, "/radio.ogg?x=1").body(), bytes);
    EXPECT_EQ(get(server, "/radio").result_int(), 404u);
    // A second call for the same path replaces both type and bytes.
    server.setContent("/radio.ogg", "audio/mpeg", "ID3");
    EXPECT_EQ(get(server, "/radio.ogg").body(), "ID3");

    server.setContent("/held", "audio/mpeg", "first-rest", 6);
    // Released before the request is made, the body still arrives whole, so an early release is
    // not lost.
    server.releaseSlow();
    EXPECT_EQ(get(server, "/held").body(), "first-rest");
}

TEST(HttpTestServer, LargeBodiesFollowThePattern)
{
    HttpTestServer server;
    const Response sized = get(server, "/large?size=300001");
    ASSERT_EQ(sized.body().size(), 300001u);
    EXPECT_EQ(sized.body(), HttpTestServer::patternBody(0, 300001));
    EXPECT_EQ(get(server, "/large").body().size(), HttpTestServer::DEFAULT_LARGE_SIZE);

    // The pattern is not periodic on a power of two, so a block copied to the
    // wrong place shows.
    EXPECT_NE(HttpTestServer::patternBody(0, 64), HttpTestServer::patternBody(65536, 64));
    EXPECT_EQ(HttpTestServer::patternBody(5, 3).front(), HttpTestServer::patternByte(5));
    // Long bodies must agree with patternByte() at every position, whatever offset they start
    // from. ASSERT stops at the first mismatch instead of reporting up to 10000 of them for each
    // offset.
    for (const std::size_t offset : {std::size_t(0), std::size_t(1260), std::size_t(123457)})
    {
        const std::string body = HttpTestServer::patternBody(offset, 10000);
        for (std::size_t i = 0; i < body.size(); ++i)
        {
            ASSERT_EQ(body[i], HttpTestServer::patternByte(offset + i)) << offset << " + " << i;
        }
    }
}

TEST(HttpTestServer, EchoRepeatsTheRequestAndRecordsIt)
{
    HttpTestServer server;
    Client client(server);
    const Response res =
        client.fetch(http::verb::post, "/echo?x=1", {{"X-Test", "one two"}}, "hello\r\nworld");
    EXPECT_EQ(res.result_int(), 200u);
    // The fields come back in the order the client added them; Content-Length is last because
    // prepare_payload() runs after the others are set. Its 12 counts the line break as two bytes.
    EXPECT_EQ(res.body(),
              "POST /echo?x=1 HTTP/1.1\r\n"
              "Host: 127.0.0.1\r\n"
              "X-Test: one two\r\n"
              "Content-Length: 12\r\n"
              "\r\n"
              "hello\r\nworld");

    const std::vector<HttpTestServer::Request> requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/echo?x=1");
    // Header lookup ignores case, and a missing header gives an empty string.
    EXPECT_EQ(requests[0].header("x-test"), "one two");
    EXPECT_EQ(requests[0].header("X-Missing"), "");
    EXPECT_EQ(requests[0].body, "hello\r\nworld");
}

TEST(HttpTestServer, SlowReplyWaitsForRelease)
{
    HttpTestServer server;
    // Atomic because the test reads it while the client thread is still running. body needs no
    // such care, as it is read only after join().
    std::atomic<bool> answered{false};
    std::string body;
    std::thread client([&] {
        body = get(server, "/slow").body();
        answered = true;
    });
    ASSERT_TRUE(server.waitForSlowWaiting(1));
    // This proves something only after the wait above: the server has the request by now, so the
    // missing answer is due to the hold and not to a slow start.
    EXPECT_FALSE(answered.load());
    server.releaseSlow();
    client.join();
    EXPECT_EQ(body, "slow");
    EXPECT_EQ(server.slowWaiting(), 0u);
}

TEST(HttpTestServer, SlowBodySendsHalfThenTheRestAfterRelease)
{
    HttpTestServer server;
    Client client(server);
    const std::string req = "GET /slow-body HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    // Written and read as raw text, since a parsed read would block until the second half came
    // too.
    asio::write(client.socket(), asio::buffer(req));
    std::string received;
    // read_until() returns the length up to and including the blank line, but received may already
    // hold some of the body as well.
    const std::size_t headEnd = asio::read_until(client.socket(), asio::dynamic_buffer(received), "\r\n\r\n");
    EXPECT_NE(received.find("Content-Length: 10\r\n"), std::string::npos);
    // Fetches just what is missing from the first five body bytes. If two came along with the
    // header block, three more are read; asking for five would block, because the server holds the
    // rest.
    if (received.size() < headEnd + 5)
    {
        asio::read(client.socket(), asio::dynamic_buffer(received),
                   asio::transfer_exactly(headEnd + 5 - received.size()));
    }
    EXPECT_EQ(received.substr(headEnd), HttpTestServer::patternBody(0, 5));
    ASSERT_TRUE(server.waitForSlowWaiting(1));

    server.releaseSlow();
    asio::read(client.socket(), asio::dynamic_buffer(received), asio::transfer_exactly(5));
    EXPECT_EQ(received.substr(headEnd), HttpTestServer::patternBody(0, 10));
}

TEST(HttpTestServer, CountsOpenPeakAndAcceptedConnections)
{
    HttpTestServer server;
    {
        // Both clients stay open to the end of the block, which makes the peak 2. The second fetch
        // on first reuses its connection, so three requests come from two accepted connections.
        Client first(server);
        Client second(server);
        EXPECT_EQ(first.fetch(http::verb::get, "/status/200").body(), "ok");
        EXPECT_EQ(first.fetch(http::verb::get, "/status/200").body(), "ok");
        EXPECT_EQ(second.fetch(http::verb::get, "/status/200").body(), "ok");
        EXPECT_EQ(server.openConnections(), 2u);
    }
    // The server learns of a closed socket in its own time, so the count is waited for and not
    // compared at once.
    EXPECT_TRUE(server.waitForOpenConnections(0));
    EXPECT_EQ(server.peakConnections(), 2u);
    EXPECT_EQ(server.acceptedConnections(), 2u);
    EXPECT_EQ(server.requestCount(), 3u);

    // A request without keep-alive ends its connection from the server side.
    Client closing(server);
    const Response res = closing.fetch(http::verb::get, "/status/200", {}, {}, false);
    EXPECT_FALSE(res.keep_alive());
    // The client's socket is still open here, so the count can reach zero only if the server does
    // the closing.
    EXPECT_TRUE(server.waitForOpenConnections(0));
}

TEST(HttpTestServer, StopsWithIdleConnectionsAndHeldReplies)
{
    // Held by pointer so that the server can be destroyed while both clients are still connected.
    auto server = std::make_unique<HttpTestServer>();
    Client idle(*server);
    EXPECT_EQ(idle.fetch(http::verb::get, "/status/204").result_int(), 204u);
    Client held(*server);
    asio::write(held.socket(), asio::buffer(std::string("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n")));
    ASSERT_TRUE(server->waitForSlowWaiting(1));
    // Destruction must return although one connection is idle and another has a reply on hold;
    // nothing has called releaseSlow().
    server.reset();
}

TEST(HttpTestServer, TlsVariantIsTrustedThroughItsCaOnly)
{
    HttpTestServer server(HttpTestServer::Mode::TLS);
    EXPECT_EQ(server.baseUrl(), "https://127.0.0.1:" + std::to_string(server.port()));
    ASSERT_FALSE(server.caFile().empty());

    // Returns the status and Location of a request to /redirect, or a fixed text when the
    // handshake is refused, so that one comparison covers both outcomes.
    const auto handshake = [&](bool trustCa) {
        asio::io_context ioc;
        asio::ssl::context ctx(asio::ssl::context::tls_client);
        if (trustCa)
        {
            // This file is the context's only source of trust, as the system's certificates are
            // not loaded. Without it no chain can be verified.
            ctx.load_verify_file(server.caFile());
        }
        // An OpenSSL client does not check the peer by default, so without this the untrusted
        // handshake would succeed too.
        ctx.set_verify_mode(asio::ssl::verify_peer);
        ctx.set_verify_callback(asio::ssl::host_name_verification("127.0.0.1"));
        asio::ssl::stream<tcp::socket> stream(ioc, ctx);
        stream.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server.port()));
        boost::system::error_code ec;
        stream.handshake(asio::ssl::stream_base::client, ec);
        if (ec)
        {
            return std::string("handshake failed");
        }
        http::request<http::string_body> req(http::verb::get, "/redirect", 11);
        req.set(http::field::host, "127.0.0.1");
        http::write(stream, req);
        beast::flat_buffer buffer;
        Response res;
        http::read(stream, buffer, res);
        return std::to_string(res.result_int()) + " " + std::string(res["Location"]);
    };
    EXPECT_EQ(handshake(true), "302 " + server.url("/status/200"));
    EXPECT_EQ(handshake(false), "handshake failed");
}

TEST(HttpTestServer, RawStatusLinesGoOutAsWritten)
{
    HttpTestServer server;
    // 1000 and 099 are not valid HTTP status codes, so the reply is compared as raw text and not
    // passed through a parser that may refuse it.
    for (const std::string code : {"1000", "099", "204"})
    {
        SCOPED_TRACE(code);
        Client client(server);
        const std::string req = "GET /rawstatus/" + code + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        asio::write(client.socket(), asio::buffer(req));
        std::string received;
        boost::system::error_code ec;
        // With no completion condition this reads until the connection ends, so eof is the
        // expected result and received holds the whole reply.
        asio::read(client.socket(), asio::dynamic_buffer(received), ec);
        EXPECT_EQ(ec, asio::error::eof) << "the server closes the connection";
        EXPECT_EQ(received, "HTTP/1.1 " + code +
                                " Odd\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n"
                                "Connection: close\r\n\r\nok");
    }
    // The path has limits of its own: a code of seven digits or one that is not a number gets an
    // ordinary 404.
    EXPECT_EQ(get(server, "/rawstatus/1234567").result_int(), 404u);
    EXPECT_EQ(get(server, "/rawstatus/x").result_int(), 404u);
}

TEST(HttpTestServer, CookiePathSetsTheCookie)
{
    HttpTestServer server;
    const Response res = get(server, "/cookie");
    EXPECT_EQ(res.result_int(), 200u);
    EXPECT_EQ(std::string(res["Set-Cookie"]), HttpTestServer::COOKIE);
}

TEST(HttpTestServer, OtherHostVariantFailsTheHostCheckOnly)
{
    HttpTestServer server(HttpTestServer::Mode::TLS_OTHER_HOST);
    EXPECT_EQ(server.baseUrl(), "https://127.0.0.1:" + std::to_string(server.port()));

    // The CA is trusted on each call and only the expected host name changes, so a refusal comes
    // from the name and not from the chain.
    const auto handshake = [&](const std::string& host) {
        asio::io_context ioc;
        asio::ssl::context ctx(asio::ssl::context::tls_client);
        ctx.load_verify_file(server.caFile());
        ctx.set_verify_mode(asio::ssl::verify_peer);
        ctx.set_verify_callback(asio::ssl::host_name_verification(host));
        asio::ssl::stream<tcp::socket> stream(ioc, ctx);
        stream.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server.port()));
        boost::system::error_code ec;
        stream.handshake(asio::ssl::stream_base::client, ec);
        return !ec;
    };
    EXPECT_TRUE(handshake(HttpTestServer::OTHER_HOST));
    EXPECT_FALSE(handshake("127.0.0.1"));
    EXPECT_FALSE(handshake("localhost"));
}

TEST(HttpTestServer, HeadRepliesCarryNoBody)
{
    HttpTestServer server;
    Client client(server);
    // Both requests go out in one write. The reply to the GET then marks where the reply to the
    // HEAD ends, with no need to wait and see whether a body follows.
    const std::string req = "HEAD /status/404 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
                            "GET /status/200 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    asio::write(client.socket(), asio::buffer(req));
    std::string received;
    // Only the second reply has "ok" right after its blank line, so this returns once both replies
    // are in.
    asio::read_until(client.socket(), asio::dynamic_buffer(received), "\r\n\r\nok");
    const std::size_t second = received.find("HTTP/1.1 200");
    ASSERT_NE(second, std::string::npos);
    const std::string head = received.substr(0, second);
    EXPECT_EQ(head.rfind("HTTP/1.1 404", 0), 0u);
    // The length is that of the body a GET would get, the ten characters of "status 404", though
    // none of them are sent.
    EXPECT_NE(head.find("Content-Length: 10\r\n"), std::string::npos);
    // From the start of the blank line to the second reply there are just the four bytes of
    // "\r\n\r\n".
    EXPECT_EQ(head.size() - head.find("\r\n\r\n"), 4u) << "nothing after the header block";
}
