/*
 * Runs a real AssetCapTestServer on a loopback port and checks its replies through a small
 * blocking HTTP client. The first test sends a table of requests over one connection and then
 * compares the server's counters with the rows sent. The second covers the delivery modes: a body
 * cut short once, then a body held back until the test releases it. The held request runs on a
 * second thread, because a read blocks until the whole reply is in.
 */
#include "qdassetcaptestserver.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast.hpp>
#include <gtest/gtest.h>

#include <future>
#include <string>

using qdtest::AssetCapTestServer;

namespace
{

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;
using Response = http::response<http::string_body>;

const std::string ID = "0a000000-0000-4000-8000-000000000001";

// One keep-alive connection; requests are written as a client would.
class Client
{
public:
    explicit Client(const AssetCapTestServer& server) : mSocket(mIoc)
    {
        mSocket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), server.port()));
    }

    Response get(const std::string& target, const std::string& range = std::string())
    {
        boost::system::error_code ec;
        // The read error ends here, so a caller that cares about a cut-off reply must use the
        // overload that takes ec.
        return get(target, range, ec);
    }

    Response get(const std::string& target, const std::string& range, boost::system::error_code& ec)
    {
        http::request<http::empty_body> req(http::verb::get, target, 11);
        req.set(http::field::host, "127.0.0.1");
        if (!range.empty())
        {
            req.set(http::field::range, range);
        }
        // Only the read reports through ec; a failed write throws.
        http::write(mSocket, req);
        Response res;
        http::read(mSocket, mBuffer, res, ec);
        return res;
    }

private:
    asio::io_context mIoc;
    tcp::socket mSocket;
    // Kept for the life of the connection, since a read may take in bytes beyond the current
    // reply.
    boost::beast::flat_buffer mBuffer;
};

std::string target(const std::string& type, const std::string& id)
{
    return AssetCapTestServer::capPath() + "/?" + type + "_id=" + id;
}

TEST(AssetCapTestServerTest, ServesByTypeAndIdWithRanges)
{
    AssetCapTestServer server;
    server.setAsset("texture", ID, "0123456789");
    EXPECT_EQ("http://127.0.0.1:" + std::to_string(server.port()) + "/cap/viewer-asset", server.capUrl());

    struct Case
    {
        std::string target;
        std::string range;
        unsigned status;
        std::string body;
        std::string contentRange;
    };
    // Both ends of a range count, so 2-4 yields three bytes. An end past the body is cut to the
    // last byte (8-99 becomes 8-9), while a start at 10, one past the last of ten bytes, gives
    // 416.
    const Case cases[] = {
        {target("texture", ID), "", 200, "0123456789", ""},
        {target("texture", ID), "bytes=2-4", 206, "234", "bytes 2-4/10"},
        {target("texture", ID), "bytes=7-", 206, "789", "bytes 7-9/10"},
        {target("texture", ID), "bytes=8-99", 206, "89", "bytes 8-9/10"},
        {target("texture", ID), "bytes=10-12", 416, "", "bytes */10"},
        {target("texture", ID), "bytes=5-2", 416, "", "bytes */10"},
        {target("sound", ID), "", 404, "not found", ""},
        {target("texture", "0a000000-0000-4000-8000-000000000002"), "", 404, "not found", ""},
        {"/elsewhere/?texture_id=" + ID, "", 404, "not found", ""},
    };
    Client client(server);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.target + " " + c.range);
        const Response res = client.get(c.target, c.range);
        EXPECT_EQ(c.status, res.result_int());
        EXPECT_EQ(c.body, res.body());
        // A missing header reads as an empty string, so "" in the table means no Content-Range.
        EXPECT_EQ(c.contentRange, std::string(res[http::field::content_range]));
    }
    // The first six rows count here, the two 416 replies included; the total of nine also takes in
    // the 404s.
    EXPECT_EQ(6u, server.requestsFor("texture", ID));
    EXPECT_EQ(1u, server.requestsFor("sound", ID));
    EXPECT_EQ(9u, server.requestCount());
}

TEST(AssetCapTestServerTest, TruncatedAndSlowBodies)
{
    AssetCapTestServer server;
    server.setAsset("mesh", ID, "abcdefgh", AssetCapTestServer::Delivery::TRUNCATED_ONCE);
    {
        Client client(server);
        boost::system::error_code ec;
        client.get(target("mesh", ID), "", ec);
        EXPECT_EQ(http::error::partial_message, ec);
    }
    // The cut applies to one reply only, so a new connection gets all eight bytes.
    Client client(server);
    EXPECT_EQ("abcdefgh", client.get(target("mesh", ID)).body());

    server.setAsset("sound", ID, "slowbody", AssetCapTestServer::Delivery::SLOW);
    auto reply = std::async(std::launch::async, [&] { return client.get(target("sound", ID)); });
    // Without this wait, the release could come before the request has reached the server.
    ASSERT_TRUE(server.waitForSlowWaiting(1));
    EXPECT_EQ(1u, server.inFlight());
    server.releaseSlow();
    EXPECT_EQ("slowbody", reply.get().body());
    EXPECT_EQ(0u, server.slowWaiting());
    EXPECT_EQ(1u, server.peakInFlight());
}

} // namespace
