/*
 * Hands hand-built HTTP responses straight to the QDSD handler's onCompleted() and checks which
 * callback runs, what content it gets and what is logged. No request is sent, so the handle passed
 * in is the invalid one. A helper builds each response from a status, a body and a content type,
 * and a recording subclass keeps what its callbacks were given. The log capture has to exist
 * before onCompleted() runs, because the warnings under test are written during that call.
 */
#include "qdsdhttphandler.h"

#include "_refcounted.h"
#include "bufferarray.h"
#include "httpheaders.h"
#include "httpresponse.h"
#include "qderrorcontrol.h"
#include "qdlogcapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using QDCore::HttpStatus;

namespace
{

const std::string URL("http://127.0.0.1:1/cap");
const std::string QDSD_XML("application/qdsd+xml");

// An empty body leaves the response with no buffer, and a null contentType leaves it with no
// headers object. The handler therefore meets a response that lacks these parts, not one holding
// empty ones.
QDCoreInt::IntrusivePtr<QDCore::HttpResponse> makeResponse(const HttpStatus& status, const std::string& body,
                                                           const char* contentType)
{
    QDCoreInt::IntrusivePtr<QDCore::HttpResponse> response(new QDCore::HttpResponse, false);
    response->setStatus(status);
    response->setRequestURL(URL);
    if (!body.empty())
    {
        QDCore::BufferArray* buffer = new QDCore::BufferArray;
        buffer->append(body.data(), body.size());
        response->setBody(buffer);
        // Gives up the reference held since new. The response keeps the buffer alive through its
        // own reference, so leaving this out would leak the buffer.
        buffer->release();
    }
    if (contentType)
    {
        auto headers = std::make_shared<QDCore::HttpHeaders>();
        headers->append("content-type", contentType);
        response->setHeaders(headers);
    }
    return response;
}

using LogLine = std::pair<QDError::ELevel, std::string>;

// Reduces the captured lines to level and text, so that a test can compare the whole sequence with
// one ==. An extra line, a lost line or a changed order then fails the comparison.
std::vector<LogLine> levelsAndMessages(const qdtest::LogCapture& log)
{
    std::vector<LogLine> out;
    for (const auto& line : log.lines())
    {
        out.emplace_back(line.level, line.message());
    }
    return out;
}

// Records what the handler was told.
class RecordingHandler : public QDHttpSDHandler
{
public:
    int mSuccesses = 0;
    int mFailures = 0;
    QDSD mContent;
    // Empty until onFailure() runs, which lets a test tell "never called" from a status that was
    // delivered.
    std::optional<HttpStatus> mStatus;
    // Borrowed and compared for identity. The tests declare the response before the handler, so it
    // outlives this pointer.
    QDCore::HttpResponse* mResponse = nullptr;

protected:
    void onSuccess(QDCore::HttpResponse* response, const QDSD& content) override
    {
        ++mSuccesses;
        mResponse = response;
        mContent = content;
    }

    void onFailure(QDCore::HttpResponse* response, HttpStatus status) override
    {
        ++mFailures;
        mResponse = response;
        mStatus = status;
    }
};

TEST(QDHttpSDHandlerTest, SuccessfulRepliesReachOnSuccess)
{
    struct Case
    {
        const char* name;
        std::string body;
        const char* contentType;
        bool warns;
    };
    // Each row has status 200 and must reach onSuccess() with undefined content, whether or not a
    // warning is logged. The warning depends on an exact match of the content type:
    // "application/qdsd+xml" warns, while the same type with a charset suffix or in upper case
    // does not.
    const Case cases[] = {
        {"empty, no type", "", nullptr, false},
        {"empty, qdsd type", "", "application/qdsd+xml", true},
        {"not xml, qdsd type", "not xml at all", "application/qdsd+xml", true},
        {"not xml, text type", "not xml at all", "text/plain", false},
        {"not xml, no type", "not xml at all", nullptr, false},
        {"not xml, qdsd type with charset", "not xml at all", "application/qdsd+xml; charset=utf-8", false},
        {"not xml, qdsd type in upper case", "not xml at all", "APPLICATION/QDSD+XML", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto response = makeResponse(HttpStatus(200), c.body, c.contentType);
        RecordingHandler handler;
        qdtest::LogCapture log;
        handler.onCompleted(QDCore::HTTP_HANDLE_INVALID, response.get());
        EXPECT_EQ(handler.mSuccesses, 1);
        EXPECT_EQ(handler.mFailures, 0);
        EXPECT_EQ(handler.mResponse, response.get());
        EXPECT_TRUE(handler.mContent.isUndefined());
        EXPECT_EQ(log.count("Failed to deserialize . "), c.warns ? 1u : 0u);
    }
}

TEST(QDHttpSDHandlerTest, WarningNamesUrlAndStatusAndBodyGoesToDebugLog)
{
    struct Case
    {
        const char* name;
        std::string body;
        std::string debugLine;
    };
    // The debug line takes three shapes: the body itself, a marker for an empty body, and a mask
    // when the body names a token. The mask gives only the length: "bad token=abc" is 13
    // characters, hence "[masked 13 bytes]".
    const Case cases[] = {
        {"plain body", "not xml at all", " body: not xml at all"},
        {"empty body", "", " body: [Empty]"},
        {"body naming a token", "bad token=abc", " body: [masked 13 bytes]"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto response = makeResponse(HttpStatus(200), c.body, QDSD_XML.c_str());
        RecordingHandler handler;
        // The default level is global to the process, so it is saved here and put back right after
        // the call, before the checks. Without debug level the body line would not be captured.
        const QDError::ELevel saved = QDError::getDefaultLevel();
        QDError::setDefaultLevel(QDError::LEVEL_DEBUG);
        qdtest::LogCapture log;
        handler.onCompleted(QDCore::HTTP_HANDLE_INVALID, response.get());
        QDError::setDefaultLevel(saved);

        const std::string warning =
            "Failed to deserialize . " + URL + " [status:" + HttpStatus(200).toString() + "] ";
        // The warning carries URL and status but not the body, which appears only in the debug
        // line that follows it.
        const std::vector<LogLine> expected = {{QDError::LEVEL_WARN, warning},
                                               {QDError::LEVEL_DEBUG, c.debugLine}};
        EXPECT_EQ(levelsAndMessages(log), expected);
        EXPECT_EQ(handler.mSuccesses, 1);
    }
}

TEST(QDHttpSDHandlerTest, ParsesQDSDBody)
{
    const std::string body = "<?xml version=\"1.0\" ?><qdsd><map><key>a</key><integer>5</integer>"
                             "<key>b</key><string>two</string></map></qdsd>";
    // A well-formed body is parsed under text/plain as well, so the content type decides about the
    // warning and not about whether parsing is tried.
    for (const char* type : {"application/qdsd+xml", "text/plain"})
    {
        SCOPED_TRACE(type);
        auto response = makeResponse(HttpStatus(200), body, type);
        RecordingHandler handler;
        qdtest::LogCapture log;
        handler.onCompleted(QDCore::HTTP_HANDLE_INVALID, response.get());
        // Stops the test here if onSuccess() did not run, as the lookups below would otherwise
        // read content that was never delivered.
        ASSERT_EQ(handler.mSuccesses, 1);
        EXPECT_EQ(handler.mContent["a"].asInteger(), 5);
        EXPECT_EQ(handler.mContent["b"].asString(), "two");
        EXPECT_EQ(log.count("Failed to deserialize"), 0u);
    }
}

TEST(QDHttpSDHandlerTest, FailuresReachOnFailureUnparsed)
{
    // The body is valid QDSD with the matching type, so only the status can send the response to
    // onFailure().
    const std::string body = "<qdsd><integer>5</integer></qdsd>";
    // Two HTTP errors and one curl error, so that failures of the transfer itself take the same
    // path. The 500 has its own reason text, which the toString() comparison below checks in
    // addition to ==.
    const HttpStatus statuses[] = {HttpStatus(404), HttpStatus(500, "server broke"),
                                   HttpStatus(HttpStatus::TYPE_CURL_EASY, 7)};
    for (const HttpStatus& status : statuses)
    {
        SCOPED_TRACE(status.toString());
        auto response = makeResponse(status, body, QDSD_XML.c_str());
        RecordingHandler handler;
        qdtest::LogCapture log;
        handler.onCompleted(QDCore::HTTP_HANDLE_INVALID, response.get());
        EXPECT_EQ(handler.mSuccesses, 0);
        ASSERT_EQ(handler.mFailures, 1);
        EXPECT_EQ(handler.mResponse, response.get());
        // Must stop the test when empty, because the next lines dereference the optional.
        ASSERT_TRUE(handler.mStatus.has_value());
        EXPECT_TRUE(*handler.mStatus == status);
        EXPECT_EQ(handler.mStatus->toString(), status.toString());
        EXPECT_EQ(log.count("Failed to deserialize"), 0u);
    }
}

} // namespace
