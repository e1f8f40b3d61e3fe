/*
 * Finds the first link in a text by running the pattern of each registered entry and keeping the
 * match that starts earliest. The winning entry then supplies the url, label, icon and the other
 * values that go into the match. Registration order decides between entries that match at the same
 * place, so the order in the constructor is part of the behaviour. The wide-text search and the
 * yes-or-no queries all go through the UTF-8 search.
 */
#include "qdurlregistry.h"

#include "qderror.h"

void QDUrlRegistryNullCallback(const std::string&, const std::string&, const std::string&)
{
}

bool qd_regex_search(const char* text, boost::cmatch& result, const boost::regex& regex)
{
    // A non-zero status marks a pattern that failed to compile, and searching with it would throw.
    if (regex.status() != 0)
    {
        return false;
    }
    // The regex engine can throw on a text that costs it too much work; the error is logged and
    // the caller goes on with its next pattern.
    try
    {
        return boost::regex_search(text, result, regex);
    }
    catch (const std::runtime_error& e)
    {
        QD_LOG_WARN() << "error searching with '" << regex.str() << "': " << e.what() << ":\n'" << text
                      << "'";
        return false;
    }
}

bool qd_regex_search(const char* text, const boost::regex& regex)
{
    boost::cmatch result;
    return qd_regex_search(text, result, regex);
}

QDUrlRegistry::QDUrlRegistry()
{
    // A starting capacity and not a limit: the vector grows as the constructor registers more
    // entries than this.
    mUrlEntry.reserve(20);

    mUrlEntryNoLink = new QDUrlEntryNoLink();
    registerUrl(mUrlEntryNoLink);
    // The vector owns the entry; this second pointer only lets findUrl() recognise it by address
    // and treat it differently.
    mUrlEntryIcon = new QDUrlEntryIcon();
    registerUrl(mUrlEntryIcon);
    mUrlEntryInvalidVNURL = new QDUrlEntryInvalidVNURL();
    registerUrl(mUrlEntryInvalidVNURL);
    registerUrl(new QDUrlEntryVNURL());
    registerUrl(new QDUrlEntryVantomereURL());
    registerUrl(new QDUrlEntrySimpleVantomereURL());
    registerUrl(new QDUrlEntryHTTP());
    mUrlEntryHTTPLabel = new QDUrlEntryHTTPLabel();
    registerUrl(mUrlEntryHTTPLabel);
    registerUrl(new QDUrlEntryAgentCompleteName());
    registerUrl(new QDUrlEntryAgentLegacyName());
    registerUrl(new QDUrlEntryAgentDisplayName());
    registerUrl(new QDUrlEntryAgentUserName());
    registerUrl(new QDUrlEntryAgent());
    registerUrl(new QDUrlEntryChat());
    registerUrl(new QDUrlEntryGroup());
    registerUrl(new QDUrlEntryParcel());
    registerUrl(new QDUrlEntryTeleport());
    registerUrl(new QDUrlEntryRegion());
    registerUrl(new QDUrlEntryWorldMap());
    registerUrl(new QDUrlEntryObjectIM());
    registerUrl(new QDUrlEntryPlace());
    registerUrl(new QDUrlEntryInventory());
    registerUrl(new QDUrlEntryExperienceProfile());
    registerUrl(new QDUrlEntryVN());
    mUrlEntryVNLabel = new QDUrlEntryVNLabel();
    registerUrl(mUrlEntryVNLabel);
    registerUrl(new QDUrlEntryEmail());
    registerUrl(new QDUrlEntryIPv6());
}

QDUrlRegistry::~QDUrlRegistry()
{
    for (QDUrlEntryBase* entry : mUrlEntry)
    {
        delete entry;
    }
    mUrlEntry.clear();
}

void QDUrlRegistry::registerUrl(QDUrlEntryBase* url, bool force_front)
{
    if (!url)
    {
        return;
    }
    if (force_front)
    {
        // In front, the entry also wins ties against the entries registered before it.
        mUrlEntry.insert(mUrlEntry.begin(), url);
    }
    else
    {
        mUrlEntry.push_back(url);
    }
}

namespace
{
bool hasSign(const std::string& text)
{
    // A cheap test before the patterns run: a text with none of these pieces is reported as having
    // no link, so an entry whose links hold none of them would not be found.
    static const char* const signs[] = {"://", "www.", ".com", "<nolink>", "<icon", "@"};
    for (const char* sign : signs)
    {
        if (text.find(sign) != std::string::npos)
        {
            return true;
        }
    }
    return false;
}
} // namespace

bool QDUrlRegistry::findUrl(const std::string& text, QDUrlMatch& match, const QDUrlLabelCallback& cb,
                            bool is_content_trusted)
{
    if (!hasSign(text))
    {
        return false;
    }

    // The search stops at the first NUL, as a C string would.
    const char* ctext = text.c_str();
    QDUrlEntryBase* winner = nullptr;
    std::size_t match_start = 0;
    std::size_t match_end = 0;
    for (QDUrlEntryBase* entry : mUrlEntry)
    {
        // Icons are looked for only in trusted content, and not when the text holds "Hand"
        // anywhere.
        if (entry == mUrlEntryIcon && (!is_content_trusted || text.find("Hand") != std::string::npos))
        {
            continue;
        }
        boost::cmatch result;
        // An empty match is refused because the inclusive end computed below would fall before its
        // start.
        if (!qd_regex_search(ctext, result, entry->getPattern()) || result[0].length() <= 0)
        {
            continue;
        }
        const std::size_t start = std::size_t(result[0].first - ctext);
        std::size_t end = std::size_t(result[0].second - ctext) - 1;
        const char last = ctext[end];
        if (end > start)
        {
            const std::string inside(ctext + start, end - start);
            if (last == '.' || last == ',')
            {
                --end;
            }
            else if (last == ')' && inside.find('(') == std::string::npos)
            {
                --end;
            }
            else if (last == ']' && inside.find('[') == std::string::npos)
            {
                --end;
            }
        }
        // Only a strictly earlier start replaces the winner, so with two matches at position 5 the
        // entry registered first stays.
        if (winner && start >= match_start)
        {
            continue;
        }
        const std::string found(ctext + start, end - start + 1);
        // This entry stands for malformed links; a well-formed one is left to the entries after
        // it.
        if (entry == mUrlEntryInvalidVNURL && entry->isVNURLvalid(found))
        {
            continue;
        }
        if ((entry == mUrlEntryHTTPLabel || entry == mUrlEntryVNLabel) && !entry->isWikiLinkCorrect(found))
        {
            continue;
        }
        winner = entry;
        match_start = start;
        match_end = end;
    }

    if (!winner)
    {
        return false;
    }
    // An "@" directly before the earliest link turns down the whole text, and later links are not
    // tried.
    if (match_start > 0 && text[match_start - 1] == '@')
    {
        return false;
    }

    // All values are gathered before the match is touched, and both ends are inclusive, hence the
    // + 1.
    const std::string url = text.substr(match_start, match_end - match_start + 1);
    const std::string m_url = winner->getUrl(url);
    const std::string label = winner->getLabel(url, cb);
    const std::string query = winner->getQuery(url);
    const std::string tooltip = winner->getTooltip(url);
    const std::string icon = winner->getIcon(url);
    const QDStyle::Params style = winner->getStyle();
    const std::string menu = winner->getMenuName();
    const std::string location = winner->getLocation(url);
    const QDUUID id = winner->getID(url);
    const bool underline = winner->underlineOnHoverOnly(url);
    const bool trusted = winner->isTrusted();
    match.setValues(std::uint32_t(match_start), std::uint32_t(match_end), m_url, label, query, tooltip, icon,
                    style, menu, location, id, underline, trusted);
    return true;
}

bool QDUrlRegistry::findUrl(const QDWString& text, QDUrlMatch& match, const QDUrlLabelCallback& cb)
{
    const std::string utf8_text = wstring_to_utf8str(text);
    if (!findUrl(utf8_text, match, cb, false))
    {
        return false;
    }
    // Byte positions do not fit wide text, so the link is located again by searching for its url.
    // A link whose url is not written out in the text gives false here.
    const QDWString wurl = utf8str_to_wstring(match.getUrl());
    const std::size_t pos = text.find(wurl);
    if (pos == QDWString::npos || wurl.empty())
    {
        return false;
    }
    // A copy, so that the arguments below do not refer to the fields being overwritten.
    const QDUrlMatch found = match;
    match.setValues(std::uint32_t(pos), std::uint32_t(pos + wurl.size() - 1), found.getUrl(),
                    found.getLabel(), found.getQuery(), found.getTooltip(), found.getIcon(), found.getStyle(),
                    found.getMenuName(), found.getLocation(), found.getID(), found.underlineOnHoverOnly(),
                    false);
    return true;
}

bool QDUrlRegistry::hasUrl(const std::string& text)
{
    QDUrlMatch match;
    return findUrl(text, match, QDUrlRegistryNullCallback, false);
}

bool QDUrlRegistry::hasUrl(const QDWString& text)
{
    QDUrlMatch match;
    return findUrl(text, match, QDUrlRegistryNullCallback);
}

bool QDUrlRegistry::isUrl(const std::string& text)
{
    QDUrlMatch match;
    if (findUrl(text, match, QDUrlRegistryNullCallback, false))
    {
        // The end is inclusive: a 9-byte text is one link when the match runs from 0 to 8.
        // Widening before the + 1 keeps the sum from wrapping.
        return match.getStart() == 0 && std::size_t(match.getEnd()) + 1 >= text.size();
    }
    return false;
}
