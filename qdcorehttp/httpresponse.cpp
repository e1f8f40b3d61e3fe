/*
 * Keeps the response's single counted reference on its body: setBody swaps it, the destructor
 * drops it, and a response without a body reports a size of zero.
 */
#include "httpresponse.h"

namespace QDCore
{

HttpResponse::HttpResponse()
    : mReplyOffset(0), mReplyLength(0), mReplyFullLength(0), mBufferArray(nullptr), mRetries(0),
      m503Retries(0)
{
}

HttpResponse::~HttpResponse()
{
    // Passing null releases the held reference without taking another.
    setBody(nullptr);
}

void HttpResponse::setBody(BufferArray* body)
{
    if (body == mBufferArray)
    {
        return;
    }
    // Take the new reference before dropping the old one.
    if (body)
    {
        body->addRef();
    }
    BufferArray* old = mBufferArray;
    mBufferArray = body;
    if (old)
    {
        old->release();
    }
}

std::size_t HttpResponse::getBodySize() const
{
    return mBufferArray ? mBufferArray->size() : 0;
}

} // namespace QDCore
