/*
 * Carries the outcome of one HTTP request as plain data: setters store the status, headers, body,
 * range, retry counts, request details and transfer figures, and getters hand them back unchanged.
 * The body is reference-counted by hand, while the transfer figures travel in a shared pointer. No
 * accessor takes a lock, so a response must be filled before another thread reads it.
 */
#ifndef QDCORE_HTTPRESPONSE_H
#define QDCORE_HTTPRESPONSE_H

#include "_refcounted.h"
#include "bufferarray.h"
#include "httpcommon.h"
#include "httpheaders.h"

#include <cstdint>
#include <memory>
#include <string>

namespace QDCore
{

// What a completion handler receives. Created on the requesting thread; the
// library holds its reference only for the duration of the handler's call.
class HttpResponse : public QDCoreInt::RefCounted
{
public:
    struct TransferStats
    {
        using ptr_t = std::shared_ptr<TransferStats>;

        double mSizeDownload = 0.0;
        double mTotalTime = 0.0;
        double mSpeedDownload = 0.0;
    };

    HttpResponse();

    // The reference points into the response, so copy the value if it must outlive the response.
    const HttpStatus& getStatus() const { return mStatus; }
    void setStatus(const HttpStatus& status) { mStatus = status; }

    // The body without adding a reference; may be null.
    BufferArray* getBody() const { return mBufferArray; }
    std::size_t getBodySize() const;
    // Holds one reference on the new body and releases the old one.
    void setBody(BufferArray* body);

    const HttpHeaders::ptr_t& getHeaders() const { return mHeaders; }
    void setHeaders(const HttpHeaders::ptr_t& headers) { mHeaders = headers; }

    // All three pointers are written through without a test, so none may be null.
    void getRange(std::uint32_t* offset, std::uint32_t* length, std::uint32_t* full) const
    {
        *offset = mReplyOffset;
        *length = mReplyLength;
        *full = mReplyFullLength;
    }
    void setRange(std::uint32_t offset, std::uint32_t length, std::uint32_t full)
    {
        mReplyOffset = offset;
        mReplyLength = length;
        mReplyFullLength = full;
    }

    const std::string& getContentType() const { return mContentType; }
    void setContentType(const std::string& type) { mContentType = type; }

    // A null pointer skips that count, so a caller may ask for just one.
    void getRetries(std::uint32_t* retries, std::uint32_t* retries503) const
    {
        if (retries)
        {
            *retries = mRetries;
        }
        if (retries503)
        {
            *retries503 = m503Retries;
        }
    }
    void setRetries(std::uint32_t retries, std::uint32_t retries503)
    {
        mRetries = retries;
        m503Retries = retries503;
    }

    const std::string& getRequestURL() const { return mRequestUrl; }
    void setRequestURL(const std::string& url) { mRequestUrl = url; }

    const std::string& getRequestMethod() const { return mRequestMethod; }
    void setRequestMethod(const std::string& method) { mRequestMethod = method; }

    // Null unless figures were set, so test it before reading them.
    const TransferStats::ptr_t& getTransferStats() const { return mStats; }
    void setTransferStats(const TransferStats::ptr_t& stats) { mStats = stats; }

protected:
    // Protected, so outside code cannot delete a response or place it on the stack; dropping the
    // last reference ends it.
    ~HttpResponse() override;

private:
    HttpStatus mStatus;
    std::uint32_t mReplyOffset;
    std::uint32_t mReplyLength;
    std::uint32_t mReplyFullLength;
    // Either null or a reference counted for this object; assign it only through setBody, or the
    // counts go wrong.
    BufferArray* mBufferArray;
    HttpHeaders::ptr_t mHeaders;
    std::string mContentType;
    std::uint32_t mRetries;
    std::uint32_t m503Retries;
    std::string mRequestUrl;
    std::string mRequestMethod;
    TransferStats::ptr_t mStats;
};

} // namespace QDCore

#endif
