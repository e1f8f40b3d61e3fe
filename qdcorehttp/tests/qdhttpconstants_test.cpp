/*
 * Pins the exact spelling of header names, content types, cache directives and verb names by
 * comparing each listed constant with a literal in one table-driven test.
 */
#include "qdhttpconstants.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

TEST(QDHttpConstantsTest, ValuesAreExact)
{
    // The first member is a reference, so a row looks at the constant itself and not at a copy.
    // Letter case counts: the outgoing name is "Location" while the incoming one is "location",
    // and swapping the two must fail.
    const std::pair<const std::string&, const char*> cases[] = {
        {HTTP_OUT_HEADER_ACCEPT, "Accept"},
        {HTTP_OUT_HEADER_CONTENT_TYPE, "Content-Type"},
        {HTTP_OUT_HEADER_ETAG, "ETag"},
        {HTTP_OUT_HEADER_TE, "TE"},
        {HTTP_OUT_HEADER_MIME_VERSION, "MIME-Version"},
        {HTTP_OUT_HEADER_CONTENT_ID, "Content-ID"},
        {HTTP_OUT_HEADER_CONTENT_MD5, "Content-MD5"},
        {HTTP_OUT_HEADER_WWW_AUTHENTICATE, "WWW-Authenticate"},
        {HTTP_OUT_HEADER_CONTENT_TRANSFER_ENCODING, "Content-Transfer-Encoding"},
        {HTTP_OUT_HEADER_DESTINATION, "Destination"},
        {HTTP_OUT_HEADER_LOCATION, "Location"},
        {HTTP_OUT_HEADER_USER_AGENT, "User-Agent"},
        {HTTP_IN_HEADER_LOCATION, "location"},
        {HTTP_IN_HEADER_CONTENT_TYPE, "content-type"},
        {HTTP_IN_HEADER_RETRY_AFTER, "retry-after"},
        {HTTP_IN_HEADER_X_FORWARDED_FOR, "x-forwarded-for"},
        {HTTP_IN_HEADER_HOST, "host"},
        {HTTP_CONTENT_QDSD_XML, "application/qdsd+xml"},
        {HTTP_CONTENT_VND_QD_MESH, "application/vnd.qd.mesh"},
        {HTTP_CONTENT_TEXT_HTML_UTF8, "text/html; charset=utf-8"},
        {HTTP_CONTENT_TEXT_PLAIN_UTF8, "text/plain; charset=utf-8"},
        {HTTP_CONTENT_IMAGE_X_J2C, "image/x-j2c"},
        {HTTP_NO_CACHE, "no-cache"},
        {HTTP_NO_CACHE_CONTROL, "no-cache, max-age=0"},
        {HTTP_VERB_INVALID, "(invalid)"},
        {HTTP_VERB_HEAD, "HEAD"},
        {HTTP_VERB_OPTIONS, "OPTIONS"},
        {HTTP_VERB_MOVE, "MOVE"},
    };
    for (const auto& [constant, value] : cases)
    {
        // One side is a std::string, so this compares the characters and not the pointers. A
        // mismatch prints both texts, which is enough to find the row.
        EXPECT_EQ(value, constant);
    }
}

} // namespace
