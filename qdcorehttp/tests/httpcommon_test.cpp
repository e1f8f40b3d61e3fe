/*
 * Checks how HttpStatus derives its success flag, text, short form, packed hex value and retry
 * decision from a type and a code, and how the QDHttp helpers report libcurl errors and the
 * libcurl version. The larger tests walk a table of statuses and compare results, with rows placed
 * on both sides of the limits where an answer changes. Other tests look at the message and error
 * info that a status carries beside its code, which take no part in equality but are shared
 * between copies. The log checks capture the output of a single helper call and compare the whole
 * line.
 */
#include "httpcommon.h"

#include "qdlogcapture.h"

#include <gtest/gtest.h>

#include <string>

using QDCore::HttpStatus;

namespace
{

// One status with the results expected from its conversions. The short form also names the row in
// failure output, so it should stay distinct from row to row.
struct StatusCase
{
    HttpStatus status;
    bool success;
    const char* text;
    const char* terse;
    const char* hex;
};

TEST(HttpStatusTest, TextsTerseFormsAndPackedValues)
{
    // The hex form holds the type in the upper 16 bits and the code in the lower 16. A
    // one-argument status stores 0 for a 2xx code and 1 otherwise, so 404 (0x0194) packs to
    // 01940001 and 200 (0xc8) to 00c80000. A negative code fills the upper half as well: core type
    // 2 with -2 gives fffffffe, while the short form prints just the low 16 bits, 65534. Types
    // outside 100 to 999 print as Unknown with the code, not the type, so 1000 becomes Unknown_1.
    const StatusCase cases[] = {
        {HttpStatus(), true, "", "Core_0", "00020000"},
        {HttpStatus(200), true, "", "Http_200", "00c80000"},
        {HttpStatus(204), true, "", "Http_204", "00cc0000"},
        {HttpStatus(299), true, "", "Http_299", "012b0000"},
        {HttpStatus(404), false, "Not Found", "Http_404", "01940001"},
        {HttpStatus(302), false, "Found", "Http_302", "012e0001"},
        {HttpStatus(100), false, "Continue", "Http_100", "00640001"},
        {HttpStatus(505), false, "HTTP Version not supported", "Http_505", "01f90001"},
        {HttpStatus(499), false, "Quarve Catch-All", "Http_499", "01f30001"},
        {HttpStatus(418), false, "Unknown error", "Http_418", "01a20001"},
        {HttpStatus(1000), false, "Unknown error", "Unknown_1", "03e80001"},
        {HttpStatus(HttpStatus::TYPE_CORE, 11), false, "Unknown error", "Core_11", "0002000b"},
        {HttpStatus(HttpStatus::TYPE_CORE, -2), false, "Unknown error", "Core_65534", "fffffffe"},
        {HttpStatus(HttpStatus::TYPE_CORE, QDCore::CORE_BAD_CONTENT_RANGE), false,
         "Invalid Content-Range header encountered", "Core_4", "00020004"},
        {HttpStatus(HttpStatus::TYPE_CORE, QDCore::CORE_BAD_ALLOC), false, "Could not allocate required resource",
         "Core_10", "0002000a"},
        {HttpStatus(HttpStatus::TYPE_CORE, QDCore::CORE_OP_CANCELLED), false, "Operation canceled", "Core_3",
         "00020003"},
        {HttpStatus(HttpStatus::TYPE_CURL_EASY, CURLE_COULDNT_CONNECT), false,
         curl_easy_strerror(CURLE_COULDNT_CONNECT), "Easy_7", "00000007"},
        {HttpStatus(HttpStatus::TYPE_CURL_MULTI, -1), false, curl_multi_strerror(CURLM_CALL_MULTI_PERFORM),
         "Multi_65535", "ffffffff"},
        {HttpStatus(HttpStatus::TYPE_CURL_EASY, 0), true, "", "Easy_0", "00000000"},
        {HttpStatus(50, 3), false, "Unknown error", "Unknown_3", "00320003"},
    };
    for (const StatusCase& c : cases)
    {
        SCOPED_TRACE(c.terse);
        EXPECT_EQ(c.success, static_cast<bool>(c.status));
        // Negation is checked apart from the bool conversion, so that the two cannot drift apart.
        EXPECT_EQ(!c.success, !c.status);
        // A success has an empty text here, even for 200, whose reason phrase exists but is looked
        // up for failures.
        EXPECT_EQ(c.text, c.status.toString());
        EXPECT_EQ(c.terse, c.status.toTerseString());
        EXPECT_EQ(c.hex, c.status.toHex());
    }
}

TEST(HttpStatusTest, EveryReasonPhraseIsFoundByBisection)
{
    // The last five rows are codes without a phrase: below the first entry (99), in gaps between
    // entries (102 and 306), and above the last (506 and 999). They make the search end on each
    // side of its range without a match.
    const std::pair<int, const char*> reasons[] = {
        {100, "Continue"}, {101, "Switching Protocols"}, {200, "OK"}, {201, "Created"}, {202, "Accepted"},
        {203, "Non-Authoritative Information"}, {204, "No Content"}, {205, "Reset Content"}, {206, "Partial Content"},
        {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"},
        {304, "Not Modified"}, {305, "Use Proxy"}, {307, "Temporary Redirect"}, {400, "Bad Request"},
        {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"}, {404, "Not Found"},
        {405, "Method Not Allowed"}, {406, "Not Acceptable"}, {407, "Proxy Authentication Required"},
        {408, "Request Time-out"}, {409, "Conflict"}, {410, "Gone"}, {411, "Length Required"},
        {412, "Precondition Failed"}, {413, "Request Entity Too Large"}, {414, "Request-URI Too Large"},
        {415, "Unsupported Media Type"}, {416, "Requested range not satisfiable"}, {417, "Expectation Failed"},
        {499, "Quarve Catch-All"}, {500, "Internal Server Error"}, {501, "Not Implemented"},
        {502, "Bad Gateway"}, {503, "Service Unavailable"}, {504, "Gateway Time-out"},
        {505, "HTTP Version not supported"},
        {99, "Unknown error"}, {102, "Unknown error"}, {306, "Unknown error"}, {506, "Unknown error"},
        {999, "Unknown error"},
    };
    // Built as failures so that the 2xx rows, whose successes have no text,
    // are looked up too.
    for (const auto& [code, text] : reasons)
    {
        // The explicit code 1 makes the status a failure whatever its type, so type 200 yields
        // "OK" here, where HttpStatus(200) alone would yield an empty text.
        EXPECT_EQ(text, HttpStatus(static_cast<HttpStatus::type_enum_t>(code), 1).toString()) << code;
    }
}

TEST(HttpStatusTest, CoreCodeTexts)
{
    // The position in the array is the core code, so the order matters. Code 0 is success and has
    // no text.
    const char* const texts[] = {
        "",
        "HTTP error reply status",
        "Services shutting down",
        "Operation canceled",
        "Invalid Content-Range header encountered",
        "Request handle not found",
        "Invalid datatype for argument or option",
        "Option has not been explicitly set",
        "Option is not dynamic and must be set early",
        "Invalid HTTP status code received from server",
        "Could not allocate required resource",
    };
    // The upper limit is the last index of the array above; a text added there is not checked
    // until this limit moves too.
    for (short code = 0; code <= 10; ++code)
    {
        EXPECT_EQ(texts[code], HttpStatus(HttpStatus::TYPE_CORE, code).toString()) << code;
    }
}

TEST(HttpStatusTest, CatchAllPrefersItsMessage)
{
    // For 499 a message given by the server side of the code replaces the generic phrase, and an
    // empty message falls back to it.
    EXPECT_EQ("Body does not parse", HttpStatus(499, "Body does not parse").toString());
    EXPECT_EQ("Quarve Catch-All", HttpStatus(499, "").toString());
    // Only 499 takes its text from the message.
    EXPECT_EQ("Not Found", HttpStatus(404, "something else").toString());
    // The message is still stored for other codes, although toString() passes over it.
    EXPECT_EQ("something else", HttpStatus(404, "something else").getMessage());
}

TEST(HttpStatusTest, RetryableStatuses)
{
    // The HTTP rows mark the retry range as 499 to 599, with 498 and 600 just outside. The type
    // counts as much as the number: the timeout code is retryable as an easy error but not as a
    // multi error, and the number of CURLE_COULDNT_CONNECT is not retryable under the core type.
    const std::pair<HttpStatus, bool> cases[] = {
        {HttpStatus(499), true},
        {HttpStatus(500), true},
        {HttpStatus(503), true},
        {HttpStatus(599), true},
        {HttpStatus(498), false},
        {HttpStatus(404), false},
        {HttpStatus(302), false},
        {HttpStatus(600), false},
        {HttpStatus(HttpStatus::TYPE_CURL_EASY, CURLE_COULDNT_CONNECT), true},
        {HttpStatus(HttpStatus::TYPE_CURL_EASY, CURLE_COULDNT_RESOLVE_PROXY), true},
        {HttpStatus(HttpStatus::TYPE_CURL_EASY, CURLE_COULDNT_RESOLVE_HOST), true},
        {HttpStatus(HttpStatus::TYPE_CURL_EASY, CURLE_SEND_ERROR), true},
        {HttpStatus(HttpStatus::TYPE_CURL_EASY, CURLE_RECV_ERROR), true},
        {HttpStatus(HttpStatus::TYPE_CURL_EASY, CURLE_UPLOAD_FAILED), true},
        {HttpStatus(HttpStatus::TYPE_CURL_EASY, CURLE_OPERATION_TIMEDOUT), true},
        {HttpStatus(HttpStatus::TYPE_CURL_EASY, CURLE_HTTP_POST_ERROR), true},
        {HttpStatus(HttpStatus::TYPE_CURL_EASY, CURLE_PARTIAL_FILE), true},
        {HttpStatus(HttpStatus::TYPE_CURL_EASY, CURLE_SSL_CONNECT_ERROR), false},
        {HttpStatus(HttpStatus::TYPE_CURL_MULTI, CURLE_OPERATION_TIMEDOUT), false},
        {HttpStatus(HttpStatus::TYPE_CORE, QDCore::CORE_BAD_HTTP_STATUS), true},
        {HttpStatus(HttpStatus::TYPE_CORE, QDCore::CORE_BAD_CONTENT_RANGE), true},
        {HttpStatus(HttpStatus::TYPE_CORE, QDCore::CORE_OP_CANCELLED), false},
        {HttpStatus(HttpStatus::TYPE_CORE, QDCore::CORE_SHUTTING_DOWN), false},
        {HttpStatus(HttpStatus::TYPE_CORE, CURLE_COULDNT_CONNECT), false},
    };
    for (const auto& [status, retryable] : cases)
    {
        EXPECT_EQ(retryable, status.isRetryable()) << status.toTerseString();
    }
}

TEST(HttpStatusTest, EqualityIgnoresMessageAndCopiesShareDetails)
{
    HttpStatus first(404, "one");
    HttpStatus second(404, "two");
    EXPECT_TRUE(first == second);
    EXPECT_FALSE(first != second);
    EXPECT_FALSE(first == HttpStatus(405));
    // Equal codes under different types are different statuses.
    EXPECT_FALSE(HttpStatus(HttpStatus::TYPE_CORE, 1) == HttpStatus(HttpStatus::TYPE_CURL_EASY, 1));
    EXPECT_TRUE(HttpStatus(200) == HttpStatus(200));

    // The copy refers to the same details as its source, so the message and error info set through
    // the copy below are read back through the first status.
    HttpStatus copy = first;
    copy.setMessage("changed");
    QDSD info;
    info["why"] = std::string("because");
    copy.setErrorInfo(info);
    EXPECT_EQ("changed", first.getMessage());
    EXPECT_EQ("because", first.getErrorInfo()["why"].asString());

    // Starts as a default status, so the checks prove that assignment replaces type and code as
    // well as the details.
    HttpStatus assigned;
    assigned = first;
    EXPECT_EQ(404, assigned.getType());
    EXPECT_EQ(1, assigned.getStatus());
    EXPECT_EQ("changed", assigned.getMessage());
    EXPECT_TRUE(HttpStatus().getErrorInfo().isUndefined());
}

TEST(HttpStatusTest, HttpCodeRange)
{
    // Both ends of the range belong to it: 100 and 999 are HTTP codes, 99 and 1000 are not. A
    // default status has the core type and therefore is none either.
    EXPECT_FALSE(HttpStatus(99).isHttpCode());
    EXPECT_TRUE(HttpStatus(100).isHttpCode());
    EXPECT_TRUE(HttpStatus(999).isHttpCode());
    EXPECT_FALSE(HttpStatus(1000).isHttpCode());
    EXPECT_FALSE(HttpStatus().isHttpCode());
    EXPECT_EQ(0x01940001u, static_cast<unsigned int>(HttpStatus(404)));
}

TEST(QDHttpTest, CurlCodeCheckWarnsOnlyOnFailure)
{
    qdtest::LogCapture log;
    QDCore::QDHttp::check_curl_code(CURLE_OK, 10002);
    EXPECT_EQ(0u, log.size());

    QDCore::QDHttp::check_curl_code(CURLE_COULDNT_CONNECT, 10002);
    // Stops the test when the count is wrong, since the next checks index the first entry.
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ(QDError::LEVEL_WARN, log.lines()[0].level);
    EXPECT_EQ(std::string("libcurl error detected:  ") + curl_easy_strerror(CURLE_COULDNT_CONNECT) +
                  ", curl_easy_setopt option:  10002",
              log.messages()[0]);
}

TEST(QDHttpTest, VersionIsLibcurlsText)
{
    EXPECT_EQ(std::string(curl_version()), QDCore::QDHttp::getCURLVersion());
    // A result of 0 means that the text begins with the library name, rather than merely
    // containing it.
    EXPECT_EQ(0u, QDCore::QDHttp::getCURLVersion().find("libcurl/"));
}

} // namespace
