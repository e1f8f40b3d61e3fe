// URIs and the escaping toolkit: any text is split without harm, a URI built
// from its own text is the same URI, unescaping undoes escaping, and a query
// map written as a query string reads back as the same map. The URL
// normaliser over uriparser gets the same text.

#include "qdfuzz.h"

#include "qdsd.h"
#include "qduri.h"
#include "qduriparser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qdfuzz::setUp();
    const std::string text = qdfuzz::text(data, size);

    const QDURI uri(text);
    const std::string written = uri.asString();
    qdfuzz::check(QDURI(written).asString() == written, "a URI read from its own text is the same", written);
    (void)uri.scheme();
    (void)uri.authority();
    (void)uri.hostName();
    (void)uri.path();
    (void)uri.query();
    (void)uri.pathArray();

    const QDSD query = uri.queryMap();
    if (query.isMap())
    {
        const std::string again = QDURI::mapToQueryString(query);
        if (!again.empty() && again[0] == '?')
        {
            // A key without "=" reads as true, which is written as "=true"
            // and so reads back as text.
            QDSD expected = QDSD::emptyMap();
            for (auto it = query.beginMap(); it != query.endMap(); ++it)
            {
                expected[it->first] = it->second.asString();
            }
            qdfuzz::check(qdfuzz::sameValue(QDURI::queryMap(again.substr(1)), expected),
                          "a query map written as a query string reads back the same", again);
        }
    }

    qdfuzz::check(QDURI::unescape(QDURI::escape(text)) == text, "unescaping undoes escaping", text);
    (void)QDURI::unescape(text);
    (void)QDURI::escapePathAndData(text);

    QDUriParser parser(text);
    if (parser.normalize() == 0)
    {
        parser.extractParts();
        std::string first;
        parser.glueFirst(first);
        (void)parser.normalizedUri();
    }
    return 0;
}
