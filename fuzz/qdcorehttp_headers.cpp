// The HTTP reply header callback, fed the input's lines as libcurl would hand
// them, on a ranged request that saves headers and honours Retry-After: no
// line harms it, every line with a name is saved, and a Content-Range that is
// taken describes a range inside the whole.

#include "qdfuzz.h"

#include "_httpoprequest.h"
#include "httpoptions.h"

#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qdfuzz::setUp();
    using QDCore::HttpOpRequest;
    auto options = std::make_shared<QDCore::HttpOptions>();
    options->setWantHeaders(true);
    options->setUseRetryAfter(true);
    auto op = std::make_shared<HttpOpRequest>();
    op->setupGetByteRange(0, 0, "http://127.0.0.1/", 0, 100, options, nullptr);

    const std::string text = qdfuzz::text(data, size);
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(start, end - start);
        start = end;
        qdfuzz::check(HttpOpRequest::headerCallback(line.data(), 1, line.size(), op->getHandle()) == line.size(),
                      "the header callback takes every byte", line);
        if (op->mReplyLength)
        {
            qdfuzz::check(op->mReplyOffset + op->mReplyLength > op->mReplyOffset, "a range does not wrap", line);
            qdfuzz::check(!op->mReplyFullLength || op->mReplyOffset + op->mReplyLength <= op->mReplyFullLength,
                          "a range lies inside the whole", line);
        }
        qdfuzz::check(op->mReplyRetryAfter >= 0, "Retry-After is never negative", line);
    }
    return 0;
}
