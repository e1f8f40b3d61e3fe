/*
 * Splits a URI into scheme, authority, path and query, converts to and from percent escapes, and
 * builds http URIs from a prefix plus path and query data. The pieces are stored escaped;
 * authority, hostName, path and query decode a piece only after it has been split off, so an
 * escaped delimiter is not taken for a separator. The scheme and the opaque part, which is the
 * text after the scheme's colon, are what asString and != read. The other pieces are copies
 * derived from them, so code that changes a path or query must also bring the opaque part up to
 * date.
 */
#include "qduri.h"

#include "qderror.h"
#include "qdsd.h"
#include "qdstreamtools.h"

#include <algorithm>
#include <ostream>

namespace
{

const std::string& unreserved()
{
    static const std::string sChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
    return sChars;
}

const std::string& sub_delims()
{
    static const std::string sChars = "!$&'()*+,;=";
    return sChars;
}

// Besides letters and digits this list holds '%', '/', '?' and '#', so a whole path that already
// has escapes and delimiters passes through without being escaped twice. A space is not in it and
// becomes %20.
const std::string& path()
{
    static const std::string sChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
                                      "$-_.+!*'(),{}|^~[]<>#%;/?:@&="
                                      "\\`";
    return sChars;
}

// The binary search in escapeWith needs its list in ascending order, which unreserved() is not.
// The sorted copy is made once, on the first call.
const std::string& sortedUnreserved()
{
    static const std::string sChars = []
    {
        std::string chars = unreserved();
        std::sort(chars.begin(), chars.end());
        return chars;
    }();
    return sChars;
}

const char sHexDigits[] = "0123456789ABCDEF";

void appendEscapedByte(std::string& out, char c)
{
    // Where char is signed, a byte of 0x80 or more would be negative and its shifted value would
    // index before sHexDigits. As unsigned, 0xE9 gives digits 14 and 9, "%E9".
    const unsigned char byte = static_cast<unsigned char>(c);
    out += '%';
    out += sHexDigits[byte >> 4];
    out += sHexDigits[byte & 0x0F];
}

// Pass sorted as true only for a list in ascending char order; otherwise the binary search can
// miss allowed characters and escape them. The order affects speed alone when the flag is right.
std::string escapeWith(const std::string& str, const std::string& allowed, bool sorted)
{
    std::string out;
    out.reserve(str.size());
    for (char c : str)
    {
        const bool ok = sorted ? std::binary_search(allowed.begin(), allowed.end(), c)
                               : allowed.find(c) != std::string::npos;
        if (ok)
        {
            out += c;
        }
        else
        {
            appendEscapedByte(out, c);
        }
    }
    return out;
}

std::string escapeUriPath(const std::string& str)
{
    return QDURI::escape(str, path());
}

// Leaves '/', '?', '#' and '%' out of the allowed set, so the text stays one path segment: "a/b"
// becomes "a%2Fb".
std::string escapePathComponent(const std::string& str)
{
    return QDURI::escape(str, unreserved() + sub_delims() + ":@");
}

// Cuts at the first '@', then at the first ':' after it, so a colon in the user part is not taken
// for the port: "u:x@host:80" gives "u:x", "host" and "80". A part that is absent comes back
// empty.
void findAuthorityParts(const std::string& authority, std::string& user, std::string& host, std::string& port)
{
    std::string rest = authority;
    const std::string::size_type at = authority.find('@');
    if (at == std::string::npos)
    {
        user.clear();
    }
    else
    {
        user = authority.substr(0, at);
        rest = authority.substr(at + 1);
    }

    const std::string::size_type colon = rest.find(':');
    if (colon == std::string::npos)
    {
        host = rest;
        port.clear();
    }
    else
    {
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
    }
}

bool isHierarchicalScheme(const std::string& scheme)
{
    return scheme == "http" || scheme == "https" || scheme == "ftp" || scheme == "vantomere" ||
           scheme == "x-grid-location-info";
}

} // namespace

QDURI::QDURI() = default;

QDURI::QDURI(const std::string& escaped)
{
    const std::string::size_type colon = escaped.find(':');
    // A leading ":" names no scheme; kept in the opaque part, the text
    // comes back whole from asString.
    if (colon == std::string::npos || colon == 0)
    {
        mEscapedOpaque = escaped;
    }
    else
    {
        mScheme = escaped.substr(0, colon);
        mEscapedOpaque = escaped.substr(colon + 1);
    }

    parseAuthorityAndPathUsingOpaque();

    const std::string::size_type question = mEscapedPath.find('?');
    if (question != std::string::npos)
    {
        // The query must be copied before the erase removes it from the path. Only the first '?'
        // separates; later ones stay in the query.
        mEscapedQuery = mEscapedPath.substr(question + 1);
        mEscapedPath.erase(question);
    }
}

// Fills the authority and path from the opaque part, which it leaves unchanged. For a scheme
// handled by neither branch, or for no scheme, both stay empty and the text is reachable through
// asString.
void QDURI::parseAuthorityAndPathUsingOpaque()
{
    if (isHierarchicalScheme(mScheme))
    {
        if (mEscapedOpaque.compare(0, 2, "//") != 0)
        {
            return;
        }
        const std::string::size_type end = mEscapedOpaque.find_first_of("/?", 2);
        if (end == std::string::npos)
        {
            mEscapedAuthority = mEscapedOpaque.substr(2);
            mEscapedPath.clear();
        }
        else
        {
            mEscapedAuthority = mEscapedOpaque.substr(2, end - 2);
            mEscapedPath = mEscapedOpaque.substr(end);
        }
    }
    else if (mScheme == "about")
    {
        mEscapedPath = mEscapedOpaque;
    }
}

std::string QDURI::asString() const
{
    if (mScheme.empty())
    {
        return mEscapedOpaque;
    }
    return mScheme + ":" + mEscapedOpaque;
}

std::string QDURI::scheme() const
{
    return mScheme;
}

std::string QDURI::authority() const
{
    return unescape(mEscapedAuthority);
}

std::string QDURI::hostName() const
{
    std::string user;
    std::string host;
    std::string port;
    findAuthorityParts(mEscapedAuthority, user, host, port);
    return unescape(host);
}

std::string QDURI::path() const
{
    return unescape(mEscapedPath);
}

// Decoding turns %26 into '&' and %3D into '=', so the result can no longer be split reliably into
// pairs; queryMap works on the escaped query for that reason.
std::string QDURI::query() const
{
    return unescape(mEscapedQuery);
}

std::string QDURI::escape(const std::string& str)
{
    return escapeWith(str, sortedUnreserved(), true);
}

std::string QDURI::escape(const std::string& str, const std::string& allowed, bool isAllowedSorted)
{
    // Sorting a copy pays off only for long input. With the 66 unreserved characters it starts at
    // 133 characters; the result is the same either way.
    if (!isAllowedSorted && str.size() > 2 * allowed.size())
    {
        std::string sorted = allowed;
        std::sort(sorted.begin(), sorted.end());
        return escapeWith(str, sorted, true);
    }
    return escapeWith(str, allowed, isAllowedSorted);
}

void QDURI::encodeCharacter(std::ostream& ostr, char val)
{
    const unsigned char byte = static_cast<unsigned char>(val);
    ostr << '%' << sHexDigits[byte >> 4] << sHexDigits[byte & 0x0F];
    // The digits are written as characters and need no stream flags. Even so, the stream is left
    // with decimal base, no uppercase flag and a space as fill, whatever the caller had set.
    ostr.setf(std::ios_base::dec, std::ios_base::basefield);
    ostr.unsetf(std::ios_base::uppercase);
    ostr.fill(' ');
}

// Decodes in one pass, so "%2541" becomes "%41" and is not decoded again. A '+' stays a '+'. An
// escape cut off by the end of the text, "%" or "%4", is dropped.
std::string QDURI::unescape(const std::string& str)
{
    std::string out;
    out.reserve(str.size());
    const std::string::size_type size = str.size();
    for (std::string::size_type i = 0; i < size; ++i)
    {
        const char c = str[i];
        if (c != '%')
        {
            out += c;
            continue;
        }
        if (i + 1 >= size)
        {
            break;
        }
        const char first = str[i + 1];
        if (!is_char_hex(first))
        {
            // Both characters are copied and consumed, so in "%%41" the second '%' does not start
            // an escape and the text stays as it is.
            out += '%';
            out += first;
            i += 1;
            continue;
        }
        if (i + 2 >= size)
        {
            break;
        }
        const char second = str[i + 2];
        if (is_char_hex(second))
        {
            out += static_cast<char>(hex_as_nybble(first) * 16 + hex_as_nybble(second));
        }
        else
        {
            // A lone hex digit counts as the high half of the byte: "%4G" gives 4 * 16 = 64, '@',
            // followed by "G".
            out += static_cast<char>(hex_as_nybble(first) * 16);
            out += second;
        }
        i += 2;
    }
    return out;
}

std::string QDURI::escapePathAndData(const std::string& str)
{
    if (str.compare(0, 5, "data:") == 0)
    {
        const std::string::size_type comma = str.find(',');
        if (comma != std::string::npos)
        {
            const std::string header = str.substr(0, comma + 1);
            if (header.find("base64") != std::string::npos)
            {
                return str;
            }
            // Allowing '%' keeps escapes already present in the data from being escaped again.
            return header + escape(str.substr(comma + 1), unreserved() + "%");
        }
    }
    else
    {
        std::string::size_type delim = str.find('?');
        if (delim == std::string::npos)
        {
            delim = str.find(';');
        }
        if (delim != std::string::npos)
        {
            std::string query;
            std::string fragment;
            const std::string::size_type hash = str.find('#');
            // A '#' counts as the start of a fragment only behind the delimiter. "/a b?x=1 2#f g"
            // is escaped in three parts and becomes "/a%20b?x=1%202#f%20g".
            if (hash != std::string::npos && hash > delim)
            {
                query = str.substr(delim + 1, hash - delim - 1);
                fragment = str.substr(hash);
            }
            else
            {
                query = str.substr(delim + 1);
            }
            return escapeUriPath(str.substr(0, delim + 1)) + escape(query, unreserved() + ":@?&$;*+=%/") +
                   escapeUriPath(fragment);
        }
    }
    return escapeUriPath(str);
}

// Returns the segments still escaped and skips empty ones: "/a//b/" gives "a" and "b".
QDSD QDURI::pathArray() const
{
    QDSD result;
    std::string::size_type start = 0;
    while (start <= mEscapedPath.size())
    {
        std::string::size_type end = mEscapedPath.find('/', start);
        if (end == std::string::npos)
        {
            end = mEscapedPath.size();
        }
        if (end > start)
        {
            result.append(QDSD(mEscapedPath.substr(start, end - start)));
        }
        start = end + 1;
    }
    return result;
}

QDSD QDURI::queryMap() const
{
    return queryMap(mEscapedQuery);
}

// Expects the query without its leading '?'. Pairs are split before decoding, so an escaped '&' or
// '=' stays part of a key or value. A repeated key keeps its last value: "a=1&b&a=2" gives a as
// "2" and b as true.
QDSD QDURI::queryMap(std::string escapedQuery)
{
    QD_LOG_DEBUG() << "QDURI::queryMap query params: " << escapedQuery;

    QDSD result = QDSD::emptyArray();
    // Walks the pairs by position: erasing each from the front would copy
    // the rest of the query once per pair.
    std::string::size_type start = 0;
    while (start < escapedQuery.size())
    {
        std::string::size_type amp = escapedQuery.find('&', start);
        if (amp == std::string::npos)
        {
            amp = escapedQuery.size();
        }
        const std::string pair = escapedQuery.substr(start, amp - start);
        start = amp + 1;
        if (pair.empty())
        {
            continue;
        }

        // Only the first '=' separates, so "k=a=b" has the value "a=b".
        const std::string::size_type equals = pair.find('=');
        if (equals == std::string::npos)
        {
            const std::string key = unescape(pair);
            QD_LOG_DEBUG() << "inserting key " << key << " value true";
            result[key] = QDSD(true);
        }
        else
        {
            const std::string key = unescape(pair.substr(0, equals));
            const std::string value = unescape(pair.substr(equals + 1));
            QD_LOG_DEBUG() << "inserting key " << key << " value " << value;
            result[key] = QDSD(value);
        }
    }
    return result;
}

// The result starts with '?' unless it is empty, as it is for an empty map or a value that is not
// a map.
std::string QDURI::mapToQueryString(const QDSD& queryMap)
{
    std::string result;
    if (queryMap.type() != QDSD::TypeMap)
    {
        return result;
    }
    // Keys must escape '=' because queryMap splits at the first one; values may keep it. Neither
    // list allows '&' or '%', which would change how the text is read back.
    const std::string keyAllowed = unreserved() + ":@!$'()*+,";
    const std::string valueAllowed = unreserved() + ":@!$'()*+,=";
    bool first = true;
    for (auto it = queryMap.beginMap(); it != queryMap.endMap(); ++it)
    {
        result += first ? '?' : '&';
        first = false;
        result += escape(it->first, keyAllowed);
        // An undefined value writes the key alone, which queryMap reads back as true; an empty
        // string still writes "key=".
        if (it->second.type() != QDSD::TypeUndefined)
        {
            result += '=';
            result += escape(it->second.asString(), valueAllowed);
        }
    }
    return result;
}

// A prefix containing "://" is parsed as a URI and the new segments go behind its path; otherwise
// it is taken as the authority of an http URI.
QDURI QDURI::buildHTTP(const std::string& prefix, const QDSD& path)
{
    QDURI result;
    if (prefix.find("://") != std::string::npos)
    {
        result = QDURI(prefix);
    }
    else
    {
        result.mScheme = "http";
        result.mEscapedAuthority = escape(prefix, unreserved() + sub_delims() + ":");
    }

    switch (path.type())
    {
    case QDSD::TypeArray:
        for (auto it = path.beginArray(); it != path.endArray(); ++it)
        {
            QD_LOG_DEBUG() << "PATH: inserting " << it->asString();
            // An element is one segment even if it contains '/', which is escaped; in the string
            // form below, '/' separates segments.
            result.mEscapedPath += "/" + escapePathComponent(it->asString());
        }
        break;
    case QDSD::TypeString:
    {
        const std::string text = path.asString();
        std::string::size_type start = 0;
        while (start <= text.size())
        {
            std::string::size_type end = text.find('/', start);
            if (end == std::string::npos)
            {
                end = text.size();
            }
            if (end > start)
            {
                result.mEscapedPath += "/" + escapePathComponent(text.substr(start, end - start));
            }
            start = end + 1;
        }
        // The loop drops empty pieces and with them a final slash, so it is put back here: "a//b/"
        // adds "/a/b/".
        if (!text.empty() && text.back() == '/')
        {
            result.mEscapedPath += "/";
        }
        break;
    }
    case QDSD::TypeUndefined:
        break;
    default:
        QD_LOG_WARN() << "Valid path arguments to buildHTTP are array, string, or undef, you passed type"
                      << static_cast<int>(path.type());
        break;
    }

    // asString reads the opaque part, so without this step the added path would not show in the
    // text.
    result.mEscapedOpaque = "//" + result.mEscapedAuthority + result.mEscapedPath;
    return result;
}

QDURI QDURI::buildHTTP(const std::string& prefix, const QDSD& path, const QDSD& query)
{
    QDURI result = buildHTTP(prefix, path);
    const std::string queryString = mapToQueryString(query);
    result.mEscapedOpaque += queryString;
    // The stored query has no '?', unlike the text added to the opaque part. The check for empty
    // is needed because substr(1) throws on an empty string.
    result.mEscapedQuery = queryString.empty() ? std::string() : queryString.substr(1);
    return result;
}

// Compares the escaped text, so URIs that differ only in how a character is written, such as "A"
// and "%41", count as different.
bool operator!=(const QDURI& first, const QDURI& second)
{
    return first.asString() != second.asString();
}
