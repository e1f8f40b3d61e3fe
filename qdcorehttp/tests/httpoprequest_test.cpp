/*
 * Checks a single HTTP request object without network traffic. A test configures it with one of
 * the setup calls and then takes one of two paths: prepare() gives it a curl easy handle, after
 * which header list and timeouts are read back, or the static libcurl callbacks are called
 * directly with getHandle() as their user pointer, which needs no easy handle. Replies are fed in
 * the order libcurl delivers them, header lines before body bytes, and results are read from the
 * request's public fields. One test follows the data on through visitNotifier() into a recording
 * handler.
 */
#include "_httpoprequest.h"
#include "_httppolicyclass.h"
#include "_httppolicyglobal.h"
#include "bufferarray.h"
#include "httpresponse.h"

#include "qdlogcapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

using QDCore::BufferArray;
using QDCore::HttpHeaders;
using QDCore::HttpOpRequest;
using QDCore::HttpOptions;
using QDCore::HttpStatus;

HttpOpRequest::ptr_t newRequest()
{
    return std::make_shared<HttpOpRequest>();
}

std::vector<std::string> headerLines(const curl_slist* list)
{
    std::vector<std::string> lines;
    for (; list; list = list->next)
    {
        lines.emplace_back(list->data);
    }
    return lines;
}

// Prepares the request on a fresh easy handle, which the request then owns.
void prepare(const HttpOpRequest::ptr_t& op, long pipelining = 1)
{
    QDCore::HttpPolicyGlobal global;
    QDCore::HttpPolicyClass cls;
    cls.mPipelining = pipelining;
    op->setupHandle(curl_easy_init(), global, cls);
}

// Feeds header lines to the request as libcurl would.
void feedHeaders(const HttpOpRequest::ptr_t& op, const std::vector<std::string>& lines)
{
    for (const std::string& line : lines)
    {
        // The callback takes a non-const pointer, hence the copy. It has to return the full byte
        // count, because libcurl treats a different count as an error and aborts the transfer.
        std::string copy(line);
        EXPECT_EQ(copy.size(), HttpOpRequest::headerCallback(copy.data(), 1, copy.size(), op->getHandle()));
    }
}

// Returns the body with one reference, owned by the caller. The setup call takes a reference of
// its own, so the caller releases this one afterwards.
BufferArray* bodyOf(const std::string& text)
{
    BufferArray* body = new BufferArray();
    body->append(text.data(), text.size());
    return body;
}

// Returns an empty string for null, so an absent body and an empty one look the same here.
std::string bodyText(const BufferArray* body)
{
    std::string text(body ? body->size() : 0, '\0');
    if (body)
    {
        body->read(0, text.data(), text.size());
    }
    return text;
}

TEST(HttpOpRequestTest, HeaderLinesGoOutInOrder)
{
    auto headers = std::make_shared<HttpHeaders>();
    headers->append("Accept", "application/qdsd+xml");
    headers->append("X-Two", "2");

    struct Case
    {
        const char* name;
        std::function<void(const HttpOpRequest::ptr_t&)> setup;
        std::vector<std::string> lines;
    };
    // Byte ranges are inclusive, so offset 100 with length 50 ends at 100 + 50 - 1 = 149. Length 0
    // leaves the end open, giving 100-, and offset 0 together with length 0 means the whole
    // resource, for which no Range line is sent.
    const std::vector<Case> cases = {
        {"get",
         [&](const auto& op) { op->setupGet(0, 0, "http://127.0.0.1/", nullptr, headers); },
         {"Connection: keep-alive", "Keep-alive: 300", "Pragma:", "Accept: application/qdsd+xml",
          "X-Two: 2"}},
        {"range",
         [&](const auto& op) { op->setupGetByteRange(0, 0, "http://127.0.0.1/", 100, 50, nullptr, headers); },
         {"Connection: keep-alive", "Keep-alive: 300", "Range: bytes=100-149",
          "Pragma:", "Accept: application/qdsd+xml", "X-Two: 2"}},
        {"open range",
         [](const auto& op) { op->setupGetByteRange(0, 0, "http://127.0.0.1/", 100, 0, nullptr, nullptr); },
         {"Connection: keep-alive", "Keep-alive: 300", "Range: bytes=100-", "Pragma:"}},
        {"no range",
         [](const auto& op) { op->setupGetByteRange(0, 0, "http://127.0.0.1/", 0, 0, nullptr, nullptr); },
         {"Connection: keep-alive", "Keep-alive: 300", "Pragma:"}},
        {"post",
         [](const auto& op) { op->setupPost(0, 0, "http://127.0.0.1/", nullptr, nullptr, nullptr); },
         {"Expect:", "Connection: keep-alive", "Keep-alive: 300", "Pragma:"}},
        {"put",
         [](const auto& op) { op->setupPut(0, 0, "http://127.0.0.1/", nullptr, nullptr, nullptr); },
         {"Expect:", "Connection: keep-alive", "Keep-alive: 300", "Pragma:"}},
        {"patch",
         [](const auto& op) { op->setupPatch(0, 0, "http://127.0.0.1/", nullptr, nullptr, nullptr); },
         {"Expect:", "Connection: keep-alive", "Keep-alive: 300", "Pragma:"}},
        {"delete",
         [](const auto& op) { op->setupDelete(0, 0, "http://127.0.0.1/", nullptr, nullptr); },
         {"Connection: keep-alive", "Keep-alive: 300", "Pragma:"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto op = newRequest();
        c.setup(op);
        prepare(op);
        EXPECT_EQ(c.lines, headerLines(op->mCurlHeaderList));
    }
}

// Offset 0 alone does not make a plain get: with length 10 it is still a range, bytes 0 to 9, and
// its reply has to be scanned.
TEST(HttpOpRequestTest, RangeRequestsScanContentRange)
{
    auto op = newRequest();
    op->setupGetByteRange(0, 0, "u", 0, 0, nullptr, nullptr);
    EXPECT_EQ(0u, op->mProcFlags & HttpOpRequest::FLAG_SCAN_RANGE);
    op = newRequest();
    op->setupGetByteRange(0, 0, "u", 0, 10, nullptr, nullptr);
    EXPECT_NE(0u, op->mProcFlags & HttpOpRequest::FLAG_SCAN_RANGE);
}

// Options hold raw values and the request limits them when it takes them over. Retries of 500
// become 100, and a minimum back-off of 30000000 microseconds becomes 20000000. A maximum below
// the limited minimum is raised to it, so 1000 ends up as 20000000 too, and in the second part
// 1000000 becomes 3000000.
TEST(HttpOpRequestTest, SetupAdoptsOptionsWithinLimits)
{
    auto options = std::make_shared<HttpOptions>();
    options->setRetries(500);
    options->setMinBackoff(30000000);
    options->setMaxBackoff(1000);
    options->setWantHeaders(true);
    options->setUseRetryAfter(true);
    BufferArray* body = bodyOf("abc");

    auto op = newRequest();
    EXPECT_TRUE(bool(op->setupPost(3, 7, "http://127.0.0.1/x", body, options, nullptr)));
    // One reference is the test's and one the request's. After the release below, the request
    // keeps the body alive.
    EXPECT_EQ(2, body->getRefCount());
    body->release();
    EXPECT_EQ(3u, op->mReqPolicy);
    EXPECT_EQ(7u, op->mReqPriority);
    EXPECT_EQ(HttpOpRequest::METHOD_POST, op->mReqMethod);
    EXPECT_EQ(100, op->mPolicyRetryLimit);
    EXPECT_EQ(20000000u, op->mPolicyMinRetryBackoff);
    EXPECT_EQ(20000000u, op->mPolicyMaxRetryBackoff);
    EXPECT_EQ(HttpOpRequest::FLAG_SAVE_HEADERS | HttpOpRequest::FLAG_USE_RETRY_AFTER, op->mProcFlags);

    options = std::make_shared<HttpOptions>();
    options->setMinBackoff(3000000);
    options->setMaxBackoff(1000000);
    op = newRequest();
    op->setupGet(0, 0, "u", options, nullptr);
    EXPECT_EQ(3000000u, op->mPolicyMinRetryBackoff);
    EXPECT_EQ(3000000u, op->mPolicyMaxRetryBackoff);
}

TEST(HttpOpRequestTest, Timeouts)
{
    struct Case
    {
        std::uint32_t timeout;
        std::uint32_t transfer;
        bool withOptions;
        long pipelining;
        long connect;
        long total;
    };
    // Without options both timeouts start at 30 seconds. A transfer timeout of 0 takes over the
    // connect timeout, and 7200 and 9000 are capped at 3600. A pipelining depth above 1 doubles
    // the transfer timeout whatever the depth: depth 3 turns 90 into 180, not 270, and depth 4
    // turns 30 into 60, not 120.
    const Case cases[] = {
        {0, 0, false, 1, 30, 30}, {0, 0, false, 4, 30, 60},      {7200, 0, true, 1, 3600, 3600},
        {20, 0, true, 2, 20, 40}, {20, 9000, true, 1, 20, 3600}, {20, 90, true, 3, 20, 180},
    };
    for (const Case& c : cases)
    {
        auto shared = std::make_shared<HttpOptions>();
        HttpOptions& options = *shared;
        options.setTimeout(c.timeout);
        options.setTransferTimeout(c.transfer);
        long connect = 0;
        long total = 0;
        HttpOpRequest::computeTimeouts(c.withOptions ? &options : nullptr, c.pipelining, &connect, &total);
        EXPECT_EQ(c.connect, connect) << c.timeout << "/" << c.transfer;
        EXPECT_EQ(c.total, total) << c.timeout << "/" << c.transfer;

        // The same values reach the handle from the request's own options
        // and its class's pipelining depth.
        auto op = newRequest();
        op->setupGet(0, 0, "http://127.0.0.1/", c.withOptions ? shared : nullptr, nullptr);
        prepare(op, c.pipelining);
        EXPECT_EQ(c.connect, op->getConnectTimeout()) << c.timeout << "/" << c.transfer;
        EXPECT_EQ(c.total, op->getTransferTimeout()) << c.timeout << "/" << c.transfer;
    }
}

// A Content-Range line has three possible outcomes. A sound range sets the three reply fields, one
// that contradicts itself fails the request, and one that cannot be parsed is ignored, leaving the
// status good and the fields at zero.
TEST(HttpOpRequestTest, ContentRangeReplies)
{
    struct Case
    {
        std::string line;
        bool ok;
        std::uint64_t offset;
        std::uint64_t length;
        std::uint64_t full;
        bool odd;
    };
    // A once-only log stays quiet for a line it has shown: the odd line to
    // look for differs on every run within one process.
    static int sRun = 0;
    const std::string oddUnit = "items" + std::to_string(++sRun);
    // The length counts both ends, so 200-299 is 299 - 200 + 1 = 100 bytes. The last position has
    // to lie below the full length: 999-999/1000 passes and 0-1000/1000 fails. A star as full
    // length is stored as 0, and 10-9 is refused even then. A full length too large for 64 bits
    // makes the line unparsable, which is not a failure.
    const Case cases[] = {
        {"Content-Range: bytes 0-99/1000\r\n", true, 0, 100, 1000, false},
        {"content-range:\tBYTES\t200-299/*\r\n", true, 200, 100, 0, false},
        {"Content-Range: bytes 999-999/1000\r\n", true, 999, 1, 1000, false},
        {"Content-Range: bytes 100-99/1000\r\n", false, 0, 0, 0, false},
        {"Content-Range: bytes 0-1000/1000\r\n", false, 0, 0, 0, false},
        {"Content-Range: bytes 10-9/*\r\n", false, 0, 0, 0, false},
        {"Content-Range: " + oddUnit + " 0-99/1000\r\n", true, 0, 0, 0, true},
        {"Content-Range: bytes */1000\r\n", true, 0, 0, 0, true},
        {"Content-Range: bytes\r\n", true, 0, 0, 0, true},
        {"Content-Range: bytes 0-99/99999999999999999999999\r\n", true, 0, 0, 0, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line);
        qdtest::LogCapture log;
        auto op = newRequest();
        op->setupGetByteRange(0, 0, "u", 0, 100, nullptr, nullptr);
        feedHeaders(op, {"HTTP/1.1 206 Partial Content\r\n", c.line});
        EXPECT_EQ(c.ok, bool(op->mStatus));
        if (!c.ok)
        {
            EXPECT_EQ(HttpStatus(HttpStatus::TYPE_CORE, QDCore::CORE_BAD_CONTENT_RANGE), op->mStatus);
        }
        EXPECT_EQ(c.offset, op->mReplyOffset);
        EXPECT_EQ(c.length, op->mReplyLength);
        EXPECT_EQ(c.full, op->mReplyFullLength);
        // The other odd lines have the same text on a repeated run and may then be silent, so the
        // log is searched just for the line with this run's own unit.
        if (c.odd && c.line.find(oddUnit) != std::string::npos)
        {
            std::string shown(c.line);
            shown.resize(shown.size() - 2);
            EXPECT_TRUE(log.contains(QDError::LEVEL_INFO, "Problem parsing odd Content-Range header:  '" +
                                                              shown + "'.  Ignoring."));
        }
    }
}

TEST(HttpOpRequestTest, ReplyHeadersAreSaved)
{
    auto op = newRequest();
    auto options = std::make_shared<HttpOptions>();
    options->setWantHeaders(true);
    op->setupGet(0, 0, "u", options, nullptr);
    // A name is trimmed on both sides and lower-cased. A value loses its leading blanks but keeps
    // trailing ones, hence the space after text/plain. A line without a colon is saved as a name
    // in its original case with an empty value. The status line and the closing blank line are not
    // saved.
    feedHeaders(op, {"HTTP/1.1 200 OK\r\n", "Content-Type:  text/plain \r\n", "  X-Flag\r\n",
                     " X-Pad \t: \tv\n", "\r\n"});
    ASSERT_TRUE(op->mReplyHeaders);
    std::vector<std::pair<std::string, std::string>> saved(op->mReplyHeaders->begin(),
                                                           op->mReplyHeaders->end());
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"content-type", "text/plain "}, {"X-Flag", ""}, {"x-pad", "v"}};
    EXPECT_EQ(expected, saved);

    // Without the flag nothing is kept.
    op = newRequest();
    op->setupGet(0, 0, "u", nullptr, nullptr);
    feedHeaders(op, {"HTTP/1.1 200 OK\r\n", "Content-Type: text/plain\r\n"});
    EXPECT_FALSE(op->mReplyHeaders);
}

// The long line has 6 + 5000 = 5006 characters without its line end, and the buffer grows to twice
// that plus one, 10013. It keeps that size for the short line that follows, whose value must come
// out as d with no remains of the long one.
TEST(HttpOpRequestTest, LongHeaderLinesGrowTheScratchBuffer)
{
    auto op = newRequest();
    auto options = std::make_shared<HttpOptions>();
    options->setWantHeaders(true);
    op->setupGet(0, 0, "u", options, nullptr);
    const std::string longValue(5000, 'v');
    feedHeaders(op, {"A: b\r\n", "Long: " + longValue + "\r\n", "C: d\r\n"});
    EXPECT_EQ(2 * (6 + longValue.size()) + 1, op->mCurlTempLen);
    ASSERT_EQ(3u, op->mReplyHeaders->size());
    EXPECT_EQ(longValue, *op->mReplyHeaders->find("long"));
    EXPECT_EQ("d", *op->mReplyHeaders->find("c"));
}

// The value is stored if all of it is a non-negative number of seconds that fits a signed 32-bit
// field. Trailing letters, a date, a negative number and 99999999999, which exceeds 2147483647,
// give 0, the same as no header.
TEST(HttpOpRequestTest, RetryAfter)
{
    struct Case
    {
        const char* value;
        std::int32_t stored;
    };
    const Case cases[] = {{"120", 120},      {"5", 5},     {"0", 0},
                          {"-3", 0},         {"10abc", 0}, {"Fri, 31 Dec 1999 23:59:59 GMT", 0},
                          {"99999999999", 0}};
    for (const Case& c : cases)
    {
        auto op = newRequest();
        auto options = std::make_shared<HttpOptions>();
        options->setUseRetryAfter(true);
        op->setupGet(0, 0, "u", options, nullptr);
        feedHeaders(op, {"HTTP/1.1 503 Busy\r\n", std::string("Retry-After: ") + c.value + "\r\n"});
        EXPECT_EQ(c.stored, op->mReplyRetryAfter) << c.value;
    }

    // A request without options ignores the header, although a default HttpOptions object asks for
    // it to be used.
    auto op = newRequest();
    op->setupGet(0, 0, "u", nullptr, nullptr);
    feedHeaders(op, {"HTTP/1.1 503 Busy\r\n", "Retry-After: 7\r\n"});
    EXPECT_EQ(0, op->mReplyRetryAfter);
}

// libcurl passes the headers of each response in a redirect chain to the same callback. A new
// status line therefore has to clear what the previous response left: its saved headers, its
// Retry-After and even the failure from its range 5-1, which ends before it starts.
TEST(HttpOpRequestTest, OnlyTheLastResponseCounts)
{
    auto op = newRequest();
    auto options = std::make_shared<HttpOptions>();
    options->setWantHeaders(true);
    options->setUseRetryAfter(true);
    op->setupGetByteRange(0, 0, "u", 0, 100, options, nullptr);
    feedHeaders(op, {"HTTP/1.1 302 Found\r\n", "Location: /b\r\n", "Retry-After: 3\r\n",
                     "Content-Range: bytes 5-1/10\r\n", "\r\n"});
    EXPECT_FALSE(bool(op->mStatus));
    feedHeaders(op, {"HTTP/1.1 206 Partial\r\n", "Content-Range: bytes 0-99/200\r\n", "\r\n"});
    EXPECT_TRUE(bool(op->mStatus));
    EXPECT_EQ(0, op->mReplyRetryAfter);
    EXPECT_EQ(100u, op->mReplyLength);
    ASSERT_EQ(1u, op->mReplyHeaders->size());
    EXPECT_EQ("content-range", op->mReplyHeaders->begin()->first);
}

// The callbacks share mCurlBodyPos, so each step starts where the one before left the position,
// and reordering the steps changes the expected values.
TEST(HttpOpRequestTest, BodyMovesThroughReadSeekAndWrite)
{
    qdtest::LogCapture log;
    auto op = newRequest();
    BufferArray* body = bodyOf("0123456789");
    op->setupPut(0, 0, "u", body, nullptr, nullptr);
    body->release();
    void* user = op->getHandle();

    char buf[16] = {};
    EXPECT_EQ(4u, HttpOpRequest::readCallback(buf, 1, 4, user));
    EXPECT_EQ("0123", std::string(buf, 4));
    // The buffer holds 2 * 8 = 16 bytes but 6 are left. The result counts bytes, not items, and
    // the 0 from the next call tells libcurl that the body has ended.
    EXPECT_EQ(6u, HttpOpRequest::readCallback(buf, 2, 8, user));
    EXPECT_EQ("456789", std::string(buf, 6));
    EXPECT_EQ(0u, HttpOpRequest::readCallback(buf, 1, 16, user));

    struct SeekCase
    {
        curl_off_t offset;
        int origin;
        int result;
        std::uint64_t pos;
    };
    // The reads left the position at 10. Seeking to 2, then 3 further, gives 5, and one before the
    // end gives 9. Position 10 is refused although it equals the body size, and a refused seek
    // leaves the position alone.
    const SeekCase seeks[] = {
        {2, SEEK_SET, CURL_SEEKFUNC_OK, 2},       {3, SEEK_CUR, CURL_SEEKFUNC_OK, 5},
        {-1, SEEK_END, CURL_SEEKFUNC_OK, 9},      {10, SEEK_SET, CURL_SEEKFUNC_CANTSEEK, 9},
        {0, SEEK_END, CURL_SEEKFUNC_CANTSEEK, 9}, {-20, SEEK_CUR, CURL_SEEKFUNC_CANTSEEK, 9},
        {0, 42, CURL_SEEKFUNC_CANTSEEK, 9},
    };
    for (const SeekCase& s : seeks)
    {
        EXPECT_EQ(s.result, HttpOpRequest::seekCallback(user, s.offset, s.origin))
            << s.offset << "/" << s.origin;
        EXPECT_EQ(s.pos, op->mCurlBodyPos);
    }
    // Four seeks are refused but three log this message: the unknown origin 42 fails without it.
    EXPECT_EQ(3u, log.count("Attempt to seek to position outside post body."));
    EXPECT_EQ(1u, HttpOpRequest::readCallback(buf, 1, 16, user));
    EXPECT_EQ('9', buf[0]);

    // Set by hand, since seekCallback() refuses such a position. The read must return 0, as 10 -
    // 11 in unsigned arithmetic would yield a huge count.
    op->mCurlBodyPos = 11;
    EXPECT_EQ(0u, HttpOpRequest::readCallback(buf, 1, 16, user));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN,
                             "Request body position beyond body size.  Truncating request body."));

    char in[] = "reply";
    EXPECT_EQ(5u, HttpOpRequest::writeCallback(in, 1, 5, user));
    EXPECT_EQ(5u, HttpOpRequest::writeCallback(in, 5, 1, user));
    EXPECT_EQ("replyreply", bodyText(op->mReplyBody));

    // Without a body there is nothing to send and nothing to seek.
    auto get = newRequest();
    get->setupGet(0, 0, "u", nullptr, nullptr);
    EXPECT_EQ(0u, HttpOpRequest::readCallback(buf, 1, 16, get->getHandle()));
    EXPECT_EQ(CURL_SEEKFUNC_OK, HttpOpRequest::seekCallback(get->getHandle(), 100, SEEK_SET));
}

// When the request leaves the active stage, the body is compared with the length its range header
// promised. Of 100 promised bytes, 50 fail the request and 100 pass. A reply with no body at all
// passes too.
TEST(HttpOpRequestTest, FinishingChecksTheRangeLength)
{
    struct Case
    {
        std::size_t bodyBytes;
        bool ok;
    };
    const Case cases[] = {{50, false}, {100, true}, {0, true}};
    for (const Case& c : cases)
    {
        auto op = newRequest();
        op->setupGetByteRange(0, 0, "u", 0, 100, nullptr, nullptr);
        feedHeaders(op, {"HTTP/1.1 206 Partial\r\n", "Content-Range: bytes 0-99/1000\r\n"});
        const std::string bytes(c.bodyBytes, 'x');
        if (c.bodyBytes)
        {
            HttpOpRequest::writeCallback(const_cast<char*>(bytes.data()), 1, bytes.size(), op->getHandle());
        }
        op->stageFromActive(nullptr);
        EXPECT_EQ(c.ok, bool(op->mStatus)) << c.bodyBytes;
        EXPECT_EQ(nullptr, op->mCurlTemp);
    }
}

// The cut to 200 bytes applies to the input, before escaping. Scrubbing puts one space in place of
// each control character, so the length stays 200. Escaping writes three characters instead: two
// such bytes give 200 + 2 * 2 = 204, and 200 bytes of 0xff give 600.
TEST(HttpOpRequestTest, TraceDataIsCut)
{
    std::string data(500, 'a');
    data[0] = '\n';
    data[1] = '\x7f';
    const std::string scrubbed = HttpOpRequest::escape_libcurl_debug_data(data.data(), data.size(), true);
    EXPECT_EQ(200u, scrubbed.size());
    EXPECT_EQ("  aa", scrubbed.substr(0, 4));

    const std::string escaped = HttpOpRequest::escape_libcurl_debug_data(data.data(), data.size(), false);
    EXPECT_EQ("%0A%7Faa", escaped.substr(0, 8));
    EXPECT_EQ(204u, escaped.size());
    const std::string binary(500, '\xff');
    EXPECT_EQ(600u, HttpOpRequest::escape_libcurl_debug_data(binary.data(), binary.size(), false).size());
}

TEST(HttpOpRequestTest, TraceHidesCredentials)
{
    // The mask has a fixed eight characters, so it does not show the length of the value. Header
    // names match in either case, and line ends and neighbouring headers are kept.
    EXPECT_EQ("GET / HTTP/1.1\r\nAuthorization: ********\r\nHost: a\r\ncookie: ********\r\n\r\n",
              HttpOpRequest::maskCredentials(
                  "GET / HTTP/1.1\r\nAuthorization: Basic dXNlcjpwdw==\r\nHost: a\r\ncookie: s=1\r\n\r\n"));
    EXPECT_EQ("Set-Cookie: ********\nProxy-Authorization : ********",
              HttpOpRequest::maskCredentials("Set-Cookie: id=7\nProxy-Authorization : Basic x"));

    qdtest::LogCapture log;
    auto op = newRequest();
    op->mTracing = QDCore::TRACE_BODIES;
    op->setupPost(0, 0, "https://127.0.0.1/login", nullptr, nullptr, nullptr);
    std::string header = "Cookie: secret=1\r\n";
    HttpOpRequest::debugCallback(nullptr, CURLINFO_HEADER_OUT, header.data(), header.size(), op->getHandle());
    std::string login = "{\"passwd\":\"hunter2\"}";
    // The outgoing body of this post must stay out of the log even at the body tracing level,
    // while the reply body below is shown.
    HttpOpRequest::debugCallback(nullptr, CURLINFO_DATA_OUT, login.data(), login.size(), op->getHandle());
    std::string reply = "ok";
    HttpOpRequest::debugCallback(nullptr, CURLINFO_DATA_IN, reply.data(), reply.size(), op->getHandle());
    struct TextCase
    {
        std::string text;
        std::string shown;
    };
    // The quoted value is masked in libcurl's cookie messages, up to the end of the text if the
    // closing quote is missing. Quotes in other messages are left alone. The trailing newline
    // shows up as a space.
    const TextCase texts[] = {
        {"Added cookie s=\"secret\" for domain a, path /, expire 0\n",
         "Added cookie s=******** for domain a, path /, expire 0 "},
        {"Replaced cookie s=\"secret\" for domain a\n", "Replaced cookie s=******** for domain a "},
        {"Added cookie s=\"secret", "Added cookie s=********"},
        {"Connected to \"a\" port 80\n", "Connected to \"a\" port 80 "},
    };
    for (const TextCase& t : texts)
    {
        std::string text = t.text;
        HttpOpRequest::debugCallback(nullptr, CURLINFO_TEXT, text.data(), text.size(), op->getHandle());
        EXPECT_TRUE(log.contains(QDError::LEVEL_INFO, ", Type:  TEXT, Data:  " + t.shown)) << t.text;
    }
    EXPECT_FALSE(log.contains("secret"));
    EXPECT_FALSE(log.contains("hunter2"));
    EXPECT_TRUE(log.contains(QDError::LEVEL_INFO, ", Type:  HEADEROUT, Data:  Cookie: ********  "));
    EXPECT_TRUE(log.contains(", Type:  DATAIN, Data:  ok"));

    // Emptied so that the size check counts just the next two calls. At the header level a body is
    // reported by its size, and the encrypted data produces no line.
    log.clear();
    op->mTracing = QDCore::TRACE_HEADERS;
    std::string big(500, 'z');
    HttpOpRequest::debugCallback(nullptr, CURLINFO_DATA_IN, big.data(), big.size(), op->getHandle());
    HttpOpRequest::debugCallback(nullptr, CURLINFO_SSL_DATA_IN, big.data(), big.size(), op->getHandle());
    ASSERT_EQ(1u, log.size());
    EXPECT_TRUE(log.contains("TRACE, LibcurlDebug, Handle:  "));
    EXPECT_TRUE(log.contains(", Type:  DATAIN, Data:  500 Bytes"));
}

// Copies what the response offers while onCompleted() runs, because the test looks at it after
// visitNotifier() has returned. Headers and statistics are held through shared pointers, which
// keep them alive.
class RecordingHandler : public QDCore::HttpHandler
{
public:
    void onCompleted(QDCore::HttpHandle handle, QDCore::HttpResponse* response) override
    {
        mHandle = handle;
        mStatus = response->getStatus();
        mMethod = response->getRequestMethod();
        mUrl = response->getRequestURL();
        mBody = bodyText(response->getBody());
        response->getRange(&mOffset, &mLength, &mFull);
        mContentType = response->getContentType();
        response->getRetries(&mRetries, &mRetries503);
        mHeaders = response->getHeaders();
        mStats = response->getTransferStats();
    }

    QDCore::HttpHandle mHandle = nullptr;
    HttpStatus mStatus;
    std::string mMethod;
    std::string mUrl;
    std::string mBody;
    std::uint32_t mOffset = 0;
    std::uint32_t mLength = 0;
    std::uint32_t mFull = 0;
    std::string mContentType;
    std::uint32_t mRetries = 0;
    std::uint32_t mRetries503 = 0;
    HttpHeaders::ptr_t mHeaders;
    QDCore::HttpResponse::TransferStats::ptr_t mStats;
};

// Headers and body go through the callbacks, while status, content type, retry counts and download
// size are written straight into the request, as no transfer takes place that could fill them.
TEST(HttpOpRequestTest, DeliveryBuildsTheResponse)
{
    auto handler = std::make_shared<RecordingHandler>();
    auto op = newRequest();
    auto options = std::make_shared<HttpOptions>();
    options->setWantHeaders(true);
    op->setupGetByteRange(0, 0, "http://127.0.0.1/r", 10, 5, options, nullptr);
    op->setReplyPath(nullptr, handler);
    feedHeaders(op, {"HTTP/1.1 206 Partial\r\n", "Content-Range: bytes 10-14/20\r\n"});
    char bytes[] = "abcde";
    HttpOpRequest::writeCallback(bytes, 1, 5, op->getHandle());
    op->mStatus = HttpStatus(206);
    op->mReplyConType = "text/plain";
    op->mPolicyRetries = 2;
    op->mPolicy503Retries = 1;
    op->mStatsSizeDownload = 5.0;
    op->visitNotifier(nullptr);

    EXPECT_EQ(op->getHandle(), handler->mHandle);
    EXPECT_EQ(HttpStatus(206), handler->mStatus);
    EXPECT_EQ("GET", handler->mMethod);
    EXPECT_EQ("http://127.0.0.1/r", handler->mUrl);
    EXPECT_EQ("abcde", handler->mBody);
    EXPECT_EQ(10u, handler->mOffset);
    EXPECT_EQ(5u, handler->mLength);
    EXPECT_EQ(20u, handler->mFull);
    EXPECT_EQ("text/plain", handler->mContentType);
    EXPECT_EQ(2u, handler->mRetries);
    EXPECT_EQ(1u, handler->mRetries503);
    ASSERT_TRUE(handler->mHeaders);
    EXPECT_EQ(1u, handler->mHeaders->size());
    ASSERT_TRUE(handler->mStats);
    EXPECT_EQ(5.0, handler->mStats->mSizeDownload);

    // The array index is the numeric method value, so a changed method number shows up here as a
    // wrong name.
    const char* names[] = {"GET", "POST", "PUT", "DELETE", "PATCH", "COPY"};
    for (std::uint32_t m = 0; m < 6; ++m)
    {
        EXPECT_STREQ(names[m], HttpOpRequest::methodName(m));
    }
}

// The return value says that cancelling worked, while the request's own status records the
// cancellation. The two must not be confused.
TEST(HttpOpRequestTest, CancelRepliesWithCancelled)
{
    auto op = newRequest();
    op->setupGet(0, 0, "u", nullptr, nullptr);
    EXPECT_TRUE(bool(op->cancel()));
    EXPECT_EQ(HttpStatus(HttpStatus::TYPE_CORE, QDCore::CORE_OP_CANCELLED), op->mStatus);
}

// A failed request is started again as the same object, so preparation has to drop the old reply.
// The write callback appends, and a body left in place would end up in front of the new one.
TEST(HttpOpRequestTest, PreparationResetsThePreviousAttempt)
{
    auto op = newRequest();
    auto options = std::make_shared<HttpOptions>();
    options->setWantHeaders(true);
    op->setupGet(0, 0, "http://127.0.0.1/", options, nullptr);
    feedHeaders(op, {"HTTP/1.1 500 Bad\r\n", "X: y\r\n"});
    char bytes[] = "old";
    HttpOpRequest::writeCallback(bytes, 1, 3, op->getHandle());
    op->mStatus = HttpStatus(500);
    op->mReplyConType = "text/html";
    prepare(op);
    EXPECT_TRUE(bool(op->mStatus));
    EXPECT_EQ(nullptr, op->mReplyBody);
    EXPECT_FALSE(op->mReplyHeaders);
    EXPECT_EQ("", op->mReplyConType);
    EXPECT_NE(nullptr, op->mCurlHandle);
}

TEST(HttpOpRequestDeathTest, InvalidMethodIsFatal)
{
    // The statement runs in a child process, so the replaced fatal function does not reach other
    // tests. It prints to stderr, where the pattern is matched, and returns, so the process still
    // has to end by itself. Method 9 lies outside the values 0 to 5 that have names.
    EXPECT_DEATH(
        {
            QDError::setFatalFunction([](const std::string& message)
                                      { std::fprintf(stderr, "fatal: %s\n", message.c_str()); });
            auto op = newRequest();
            op->setupGet(0, 0, "u", nullptr, nullptr);
            op->mReqMethod = 9;
            prepare(op);
        },
        "fatal: Invalid HTTP method in request:  9\\.  Can't recover\\.");
}

} // namespace
