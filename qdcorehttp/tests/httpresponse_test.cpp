/*
 * Checks the response object as a plain holder of results: its defaults, the round trip of its
 * fields, and above all its share in the reference count of the body. The body is counted
 * intrusively, so the tests read the count directly after each change of owner. Headers and
 * transfer statistics are held through std::shared_ptr instead.
 */
#include "httpresponse.h"

#include "bufferarray.h"

#include <gtest/gtest.h>

#include <memory>

using QDCore::BufferArray;
using QDCore::HttpResponse;
using QDCoreInt::IntrusivePtr;

namespace
{

TEST(HttpResponseTest, InitialValues)
{
    // The false makes the pointer take over the reference a new object is born with, which is why
    // the count is 1 and not 2.
    IntrusivePtr<HttpResponse> response(new HttpResponse, false);
    EXPECT_EQ(1, response->getRefCount());
    EXPECT_TRUE(static_cast<bool>(response->getStatus()));
    EXPECT_EQ(QDCore::HttpStatus(), response->getStatus());
    // Starting at 9 proves that getRange writes all three values: an output left alone would not
    // read 0.
    std::uint32_t offset = 9, length = 9, full = 9;
    response->getRange(&offset, &length, &full);
    EXPECT_EQ(0u, offset);
    EXPECT_EQ(0u, length);
    EXPECT_EQ(0u, full);
    EXPECT_EQ(nullptr, response->getBody());
    EXPECT_EQ(0u, response->getBodySize());
    EXPECT_EQ(nullptr, response->getHeaders());
    EXPECT_EQ("", response->getContentType());
    std::uint32_t retries = 9, retries503 = 9;
    response->getRetries(&retries, &retries503);
    EXPECT_EQ(0u, retries);
    EXPECT_EQ(0u, retries503);
    EXPECT_EQ("", response->getRequestURL());
    EXPECT_EQ("", response->getRequestMethod());
    EXPECT_EQ(nullptr, response->getTransferStats());
}

TEST(HttpResponseTest, FieldsRoundTrip)
{
    IntrusivePtr<HttpResponse> response(new HttpResponse, false);
    response->setStatus(QDCore::HttpStatus(206));
    response->setRange(100, 50, 0);
    response->setContentType("image/x-j2c");
    response->setRetries(3, 2);
    response->setRequestURL("http://127.0.0.1:1/x");
    response->setRequestMethod("GET");
    auto headers = std::make_shared<QDCore::HttpHeaders>();
    response->setHeaders(headers);
    auto stats = std::make_shared<HttpResponse::TransferStats>();
    stats->mSizeDownload = 50.0;
    response->setTransferStats(stats);

    EXPECT_EQ(206, response->getStatus().getType());
    // The full length was set to 0, so it starts at 7 here to show that the zero really comes from
    // the response.
    std::uint32_t offset = 0, length = 0, full = 7;
    response->getRange(&offset, &length, &full);
    EXPECT_EQ(100u, offset);
    EXPECT_EQ(50u, length);
    EXPECT_EQ(0u, full);
    EXPECT_EQ("image/x-j2c", response->getContentType());
    std::uint32_t retries = 0, retries503 = 0;
    response->getRetries(&retries, &retries503);
    EXPECT_EQ(3u, retries);
    EXPECT_EQ(2u, retries503);
    EXPECT_EQ("http://127.0.0.1:1/x", response->getRequestURL());
    EXPECT_EQ("GET", response->getRequestMethod());
    EXPECT_EQ(headers, response->getHeaders());
    // One reference is the local pointer, the other the response's: the headers are shared, not
    // copied.
    EXPECT_EQ(2, headers.use_count());
    EXPECT_EQ(50.0, response->getTransferStats()->mSizeDownload);
}

TEST(HttpResponseTest, BodyReferences)
{
    IntrusivePtr<BufferArray> first(new BufferArray, false);
    IntrusivePtr<BufferArray> second(new BufferArray, false);
    first->append("abc", 3);
    {
        IntrusivePtr<HttpResponse> response(new HttpResponse, false);
        response->setBody(first.get());
        EXPECT_EQ(2, first->getRefCount());
        // Setting the same body again must leave the count at 2: one for the local pointer, one
        // for the response.
        response->setBody(first.get());
        EXPECT_EQ(2, first->getRefCount());
        EXPECT_EQ(3u, response->getBodySize());

        // Replacing the body moves the response's reference: the first buffer falls back to 1 and
        // the second, still empty, rises to 2.
        response->setBody(second.get());
        EXPECT_EQ(1, first->getRefCount());
        EXPECT_EQ(2, second->getRefCount());
        EXPECT_EQ(0u, response->getBodySize());

        response->setBody(nullptr);
        EXPECT_EQ(1, second->getRefCount());
        EXPECT_EQ(nullptr, response->getBody());

        // Leaves a body in place, so that the end of the scope has a reference to drop.
        response->setBody(first.get());
    }
    // Destroying the response drops its body reference.
    EXPECT_EQ(1, first->getRefCount());
}

// The response being the last holder of its body must not free it early.
TEST(HttpResponseTest, BodyHeldOnlyByTheResponse)
{
    // A raw pointer is used to control the count by hand: 1 at creation, 2 after setBody, 1 again
    // after release. From then on the response owns the buffer, and the test must not release it
    // again.
    auto* body = new BufferArray;
    body->append("xyz", 3);
    IntrusivePtr<HttpResponse> response(new HttpResponse, false);
    response->setBody(body);
    body->release();
    EXPECT_EQ(1, body->getRefCount());
    char out[3] = {};
    EXPECT_EQ(3u, response->getBody()->read(0, out, 3));
    EXPECT_EQ('z', out[2]);
}

} // namespace
