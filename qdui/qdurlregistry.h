#ifndef QD_QDURLREGISTRY_H
#define QD_QDURLREGISTRY_H

#include <boost/regex.hpp>

#include <string>
#include <vector>

#include "qdsingleton.h"
#include "qdstring.h"
#include "qdurlentry.h"
#include "qdurlmatch.h"

// A label callback for callers that do not care about late labels.
void QDUrlRegistryNullCallback(const std::string& url, const std::string& label, const std::string& icon);

// Searches a pattern over a C string up to its first NUL. A pattern that did
// not compile, or an engine failure on the text, counts as no match.
bool qd_regex_search(const char* text, boost::cmatch& result, const boost::regex& regex);
bool qd_regex_search(const char* text, const boost::regex& regex);

// Every kind of link that displayed text may hold, tried in a fixed order:
// finds the first link in a text and gathers how it is shown and opened.
class QDUrlRegistry : public QDSingleton<QDUrlRegistry>
{
    QDSINGLETON(QDUrlRegistry);

public:
    ~QDUrlRegistry() override;

    // Takes ownership; null is ignored.
    void registerUrl(QDUrlEntryBase* url, bool force_front = false);

    // On false the match is left as it was.
    bool findUrl(const std::string& text, QDUrlMatch& match, const QDUrlLabelCallback& cb,
                 bool is_content_trusted = false);
    bool findUrl(const QDWString& text, QDUrlMatch& match, const QDUrlLabelCallback& cb);

    bool hasUrl(const std::string& text);
    bool hasUrl(const QDWString& text);
    // True when the whole text is one link.
    bool isUrl(const std::string& text);

private:
    std::vector<QDUrlEntryBase*> mUrlEntry;
    QDUrlEntryBase* mUrlEntryIcon = nullptr;
    QDUrlEntryBase* mUrlEntryInvalidVNURL = nullptr;
    QDUrlEntryBase* mUrlEntryHTTPLabel = nullptr;
    QDUrlEntryBase* mUrlEntryVNLabel = nullptr;
    QDUrlEntryBase* mUrlEntryNoLink = nullptr;
};

#endif
