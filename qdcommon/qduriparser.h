#ifndef QD_QDURIPARSER_H
#define QD_QDURIPARSER_H

#include <uriparser/Uri.h>

#include <string>

// Splits and normalises URL text through uriparser. Text without "://" is
// parsed with "http://" put in front, which normalize() takes off again.
class QDUriParser
{
public:
    explicit QDUriParser(const std::string& u);
    ~QDUriParser();
    QDUriParser(const QDUriParser&) = delete;
    QDUriParser& operator=(const QDUriParser&) = delete;

    // 0 on success, the library's error code, or 1 when the library trapped.
    int normalize();
    void extractParts();
    // scheme://host, or the host alone.
    void glueFirst(std::string& uri, bool use_scheme = true) const;

    const char* normalizedUri() const { return mNormalizedUri.c_str(); }
    const char* host() const { return mHost.c_str(); }

    const std::string& scheme() const { return mScheme; }
    const std::string& port() const { return mPort; }
    const std::string& path() const { return mPath; }
    const std::string& query() const { return mQuery; }
    const std::string& fragment() const { return mFragment; }

private:
    std::string mScheme;
    std::string mHost;
    std::string mPort;
    std::string mPath;
    std::string mQuery;
    std::string mFragment;
    std::string mNormalizedUri;
    // The text the record was parsed from; its ranges point into it until
    // normalising gives the record its own copies, so it never changes.
    std::string mParsedText;
    UriUriA mUri;
    int mRes;
    bool mTmpScheme;
    bool mNormalizedTmp;
    bool mParsed;
    // Set when the library trapped while normalising: the record is then in an
    // unknown state and is neither read nor released.
    bool mTrapped;
};

void uri_signal_handler(int signal);

#endif
