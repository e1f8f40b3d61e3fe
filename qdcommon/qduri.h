#ifndef QD_QDURI_H
#define QD_QDURI_H

#include <iosfwd>
#include <string>

class QDSD;

// A URI kept as escaped text split into scheme, opaque part, authority, path and
// query. Only a few hierarchical schemes are split into authority and path; the
// accessors unescape on the way out. The static members are the program's
// percent-escaping toolkit.
class QDURI
{
public:
    QDURI();
    explicit QDURI(const std::string& escaped);

    std::string asString() const;
    std::string scheme() const;
    std::string authority() const;
    std::string hostName() const;
    std::string path() const;
    // The path as it stands in the text, escapes kept.
    const std::string& escapedPath() const { return mEscapedPath; }
    std::string query() const;

    // Path segments, still escaped, as an array; undefined when there is none.
    QDSD pathArray() const;
    QDSD queryMap() const;

    static std::string escape(const std::string& str);
    static std::string escape(const std::string& str, const std::string& allowed,
                              bool isAllowedSorted = false);
    static std::string unescape(const std::string& str);
    // Escapes a whole URL (for instance one typed by a user) part by part,
    // keeping the separators and escapes that are already there.
    static std::string escapePathAndData(const std::string& str);
    static void encodeCharacter(std::ostream& ostr, char val);

    static QDSD queryMap(std::string escapedQuery);
    static std::string mapToQueryString(const QDSD& queryMap);
    static QDURI buildHTTP(const std::string& prefix, const QDSD& path);
    static QDURI buildHTTP(const std::string& prefix, const QDSD& path, const QDSD& query);

private:
    void parseAuthorityAndPathUsingOpaque();

    std::string mScheme;
    std::string mEscapedOpaque;
    std::string mEscapedAuthority;
    std::string mEscapedPath;
    std::string mEscapedQuery;
};

bool operator!=(const QDURI& first, const QDURI& second);

#endif
