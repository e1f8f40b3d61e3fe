/*
 * Recognises the kinds of links that can occur in text and tells how each is shown: target, label,
 * greyed rest, icon, tooltip, menu and location. Each kind sets its own pattern in its constructor
 * and overrides what differs from QDUrlEntryBase. Names of people, groups, parcels and experiences
 * may not be known yet: getLabel then registers an observer under the id, sends a request and
 * returns a provisional text. When the reply comes, callObservers hands the final label to the
 * links waiting for that id. Observers must be stored under the same spelling of the id that the
 * reply uses.
 */
#include "qdurlentry.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "qdavatarname.h"
#include "qdavatarnamecache.h"
#include "qdcachename.h"
#include "qderror.h"
#include "qdexperiencecache.h"
#include "qdformat.h"
#include "qdmessagesystem.h"
#include "qdregex.h"
#include "qdsd.h"
#include "qdstring.h"
#include "qdtrans.h"
#include "qduicolortable.h"
#include "qduri.h"
#include "qduriparser.h"
#include "qdurlregistry.h"

namespace qdurlhosts
{
const char* const MAP_HOST = "maps.vantomere.com";
const char* const SHORT_HOST = "vnurl.com";
// The parentheses are needed because this is spliced into longer patterns; without them the
// alternatives would split the whole expression.
const char* const COM_NAMES = "(vantomere|orvane|vantopay)";
const char* const NET_NAME = "vantomeregrid";
const char* const IO_NAME = "vantomere";
} // namespace qdurlhosts

namespace
{
// Both forms put "app" first in the path, since the grid's host is not a path part. Segment
// positions are therefore the same for both: 0 is app, 1 the kind, 2 the id or name. The outer
// group keeps the alternation from spilling into what is appended.
const char* const APP_PREFIX = "((x-grid-location-info://[-\\w\\.]+/app)|(vantomere:///app))";

bool endsWith(const std::string& text, const std::string& suffix)
{
    // The size test comes first because the subtraction would wrap for a text shorter than the
    // suffix.
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A fixed set instead of std::isspace, which depends on the locale and is undefined for negative
// char values such as UTF-8 bytes.
bool isCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A coordinate as a 32-bit integer; false for anything that is not one.
bool readCoordinate(const std::string& text, long& value)
{
    // Twelve characters are enough for any 32-bit value, as "-2147483648" has eleven.
    if (text.empty() || text.size() > 12)
    {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // The end pointer must reach the end of the text, so "12a" is refused although strtoll reads
    // 12 from it.
    if (errno != 0 || end != text.c_str() + text.size() || v < INT_MIN || v > INT_MAX)
    {
        return false;
    }
    value = long(v);
    return true;
}

QDStyle::Params plainTextStyle()
{
    QDStyle::Params style;
    style.is_link = false;
    return style;
}
} // namespace

// Searches for the first occurrence. With the token "app/teleport/", the text
// "/app/teleport/Foo/10/20" gives "Foo/10/20"; a missing token gives an empty string.
std::string getStringAfterToken(const std::string& str, const std::string& token)
{
    const std::size_t pos = str.find(token);
    return pos == std::string::npos ? std::string() : str.substr(pos + token.size());
}

std::string localize_vnapp_label(const std::string& url, const std::string& full_name)
{
    static const std::pair<const char*, const char*> verbs[] = {
        {"/mute", "VNappAgentMute"},
        {"/unmute", "VNappAgentUnmute"},
        {"/im", "VNappAgentIM"},
        {"/pay", "VNappAgentPay"},
        {"/offerteleport", "VNappAgentOfferTeleport"},
        {"/requestfriend", "VNappAgentRequestFriend"},
        {"/removefriend", "VNappAgentRemoveFriend"},
    };
    // The slash belongs to the suffix, so "/unmute" is not taken for "/mute". A URL with no listed
    // verb, such as one ending in "/about", gets the bare name.
    for (const auto& [suffix, key] : verbs)
    {
        if (endsWith(url, suffix))
        {
            return QDTrans::getString(key) + " " + full_name;
        }
    }
    return full_name;
}

// Empty parts are dropped, so doubled or trailing slashes do not shift the positions the callers
// rely on: "/app/region/Foo/10/" gives app, region, Foo, 10.
std::vector<std::string> qdUrlPathSegments(const std::string& url)
{
    std::vector<std::string> segments;
    const QDSD path = QDURI(url).pathArray();
    for (std::size_t i = 0; i < path.size(); ++i)
    {
        const std::string segment = path[i].asString();
        if (!segment.empty())
        {
            segments.push_back(segment);
        }
    }
    return segments;
}

QDUrlEntryBase::QDUrlEntryBase() = default;

QDUrlEntryBase::~QDUrlEntryBase() = default;

// Matching ignores case in all entries. Boost throws on a malformed pattern, so an error in one
// shows up when the entry is constructed.
void QDUrlEntryBase::setPattern(const std::string& pattern)
{
    mPattern.assign(pattern, boost::regex::perl | boost::regex::icase);
}

std::string QDUrlEntryBase::getUrl(const std::string& string) const
{
    return escapeUrl(string);
}

// The default label is the URL itself and is final, so the callback is not kept. Entries that must
// wait for a name store it through addObserver.
std::string QDUrlEntryBase::getLabel(const std::string& url, const QDUrlLabelCallback&)
{
    return url;
}

std::string QDUrlEntryBase::getQuery(const std::string&) const
{
    return std::string();
}

std::string QDUrlEntryBase::getIcon(const std::string&)
{
    return mIcon;
}

QDStyle::Params QDUrlEntryBase::getStyle() const
{
    QDStyle::Params style;
    // Looked up on each call, so a style fetched later follows a change in the colour table.
    const QDUIColor link = QDUIColorTable::getInstance()->getColor("HTMLLinkColor");
    style.color = link;
    style.readonly_color = link;
    return style;
}

std::string QDUrlEntryBase::getTooltip(const std::string&) const
{
    return mTooltip;
}

std::string QDUrlEntryBase::getLocation(const std::string&) const
{
    return std::string();
}

bool QDUrlEntryBase::underlineOnHoverOnly(const std::string&) const
{
    return false;
}

bool QDUrlEntryBase::isTrusted() const
{
    return false;
}

QDUUID QDUrlEntryBase::getID(const std::string&) const
{
    return QDUUID::null;
}

bool QDUrlEntryBase::isVNURLvalid(const std::string&) const
{
    return true;
}

std::string QDUrlEntryBase::escapeUrl(const std::string& url) const
{
    // The set contains "%", so text that is already escaped is not escaped twice: "a b%20c"
    // becomes "a%20b%20c". Square brackets are not in it, which matters for IPv6 hosts. It is
    // built once, on first use.
    static const std::string allowed = []
    {
        std::string chars =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~!$?&()*+,@:;=/%#";
        std::sort(chars.begin(), chars.end());
        return chars;
    }();
    return QDURI::escape(url, allowed, true);
}

// Fits paths of the form app/kind/id/verb. Any other number of parts gives an empty string, which
// the label methods take as a URL they cannot resolve.
std::string QDUrlEntryBase::getIDStringFromUrl(const std::string& url) const
{
    const std::vector<std::string> segments = qdUrlPathSegments(url);
    return segments.size() == 4 ? segments[2] : std::string();
}

// Takes the link with its brackets, skips the first character and stops at the first white space:
// "[abc Shop]" gives "abc".
std::string QDUrlEntryBase::getUrlFromWikiLink(const std::string& text) const
{
    std::size_t end = 0;
    while (end < text.size() && !isCSpace(text[end]))
    {
        ++end;
    }
    // Covers empty text and text that starts with white space, for which end - 1 would wrap.
    if (end < 1)
    {
        return std::string();
    }
    return escapeUrl(text.substr(1, end - 1));
}

// Skips the target and the blanks after it, then drops the closing bracket. In "[abc Shop]", of
// size 10, start ends at 5 and the four characters "Shop" are left.
std::string QDUrlEntryBase::getLabelFromWikiLink(const std::string& text) const
{
    std::size_t start = 0;
    while (start < text.size() && !isCSpace(text[start]))
    {
        ++start;
    }
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t'))
    {
        ++start;
    }
    // The test for empty text must come first, as size() - 1 would wrap. The second test catches
    // links with nothing between the blanks and the bracket.
    if (text.empty() || start >= text.size() - 1)
    {
        return std::string();
    }
    return QDURI::unescape(text.substr(start, text.size() - 1 - start));
}

// Answers whether the label is free of anything that reads as a link. Characters that only look
// like a dot, colon or slash are turned into the plain ones first, and invisible zero-width spaces
// are removed, so that the registry sees the label as a reader does.
bool QDUrlEntryBase::isWikiLinkCorrect(const std::string& labeled_url) const
{
    QDWString wlabel = utf8str_to_wstring(getLabelFromWikiLink(labeled_url));
    wlabel.erase(std::remove(wlabel.begin(), wlabel.end(), qdwchar(0x200B)), wlabel.end());
    for (qdwchar& c : wlabel)
    {
        switch (c)
        {
        case 0x05C5:
        case 0x2024:
        case 0xFE52:
        case 0xFF0E:
            c = '.';
            break;
        case 0x02D0:
        case 0x2236:
        case 0xFE55:
        case 0xFF1A:
            c = ':';
            break;
        case 0xFF0F:
            c = '/';
            break;
        default:
            break;
        }
    }
    std::string label = wstring_to_utf8str(wlabel);
    if ((label.find(".com") != std::string::npos || label.find("www.") != std::string::npos) &&
        label.find("://") == std::string::npos)
    {
        label = "http://" + label;
    }
    return !QDUrlRegistry::getInstance()->hasUrl(label);
}

// Gives the leading part of the URL, shown in the normal link colour. urlToGreyQuery supplies what
// follows it, so the two have to be changed together.
std::string QDUrlEntryBase::urlToLabelWithGreyQuery(const std::string& url) const
{
    QDUriParser up(escapeUrl(url));
    up.normalize();
    up.extractParts();
    std::string label;
    up.glueFirst(label);
    return QDURI::unescape(label);
}

std::string QDUrlEntryBase::urlToGreyQuery(const std::string& url) const
{
    const std::string escaped = escapeUrl(url);
    // Not normalised, unlike in the label: the host is searched for in the escaped text below and
    // must be spelled as it stands there.
    QDUriParser up(escaped);
    up.extractParts();
    std::string host;
    up.glueFirst(host, false);
    // Search for the host where it really stands, after any user part of the
    // authority, so that the label and the greyed rest spell the whole target.
    std::size_t from = 0;
    const std::size_t scheme_end = escaped.find("://");
    if (scheme_end != std::string::npos)
    {
        from = scheme_end + 3;
        const std::size_t authority_end = escaped.find_first_of("/?#", from);
        const std::size_t at =
            escaped.rfind('@', authority_end == std::string::npos ? escaped.size() : authority_end);
        if (at != std::string::npos && at >= from)
        {
            from = at + 1;
        }
    }
    const std::size_t pos = escaped.find(host, from);
    if (pos == std::string::npos)
    {
        return std::string();
    }
    return QDURI::unescape(escaped.substr(pos + host.size()));
}

// Expects the whole bracketed link: "[abc Shop]" gives "Shop", but "abc" if the registry
// recognises the label as a link.
std::string QDUrlEntryBase::wikiLinkLabel(const std::string& text) const
{
    // A label that is itself a link would hide the real target: show the target.
    const std::string label = getLabelFromWikiLink(text);
    return QDUrlRegistry::getInstance()->hasUrl(label) ? getUrl(text) : label;
}

// Several links may wait for one id, each with its own URL and signal, and callObservers serves
// them all.
void QDUrlEntryBase::addObserver(const std::string& id, const std::string& url, const QDUrlLabelCallback& cb)
{
    QDUrlEntryObserver observer;
    observer.url = url;
    observer.signal = std::make_unique<QDUrlLabelSignal>();
    observer.signal->connect(cb);
    mObservers.emplace(id, std::move(observer));
}

// Shared by the agent entries. Unusable input is sorted out first: no name cache, no id in the
// URL, a null id. A cached name is answered at once through label_of; otherwise the link is
// registered, the name requested and the loading text returned. on_name runs with the reply and
// has to end in callObservers.
std::string QDUrlEntryBase::agentLabel(const std::string& url, const QDUrlLabelCallback& cb,
                                       AvatarNameRequests& requests,
                                       const std::function<std::string(const QDAvatarName&)>& label_of,
                                       std::function<void(const QDUUID&, const QDAvatarName&)> on_name)
{
    if (!gCacheName)
    {
        return QDTrans::getString("LoadingData");
    }
    const std::string id_text = getIDStringFromUrl(url);
    if (id_text.empty())
    {
        return QDURI::unescape(url);
    }
    const QDUUID agent_id(id_text);
    if (agent_id.isNull())
    {
        return QDTrans::getString("AvatarNameNobody");
    }
    QDAvatarName av_name;
    if (QDAvatarNameCache::get(agent_id, &av_name))
    {
        return label_of(av_name);
    }
    // A newer request replaces an older one for the same agent.
    requests.erase(agent_id);
    // Registered before the request goes out, so the reply finds it. Observers of an earlier
    // request for this agent stay in the list and are served by the same reply. asString gives the
    // canonical spelling, so an id written in capitals still matches.
    addObserver(agent_id.asString(), url, cb);
    requests[agent_id] = QDAvatarNameCache::get(agent_id, std::move(on_name));
    return QDTrans::getString("LoadingData");
}

// Has to run before the observers are called: a callback may ask for the same agent again, and
// that new request must not be erased here. An unknown id is ignored.
void QDUrlEntryBase::endAgentRequest(AvatarNameRequests& requests, const QDUUID& id)
{
    auto found = requests.find(id);
    if (found != requests.end())
    {
        found->second.disconnect();
        requests.erase(found);
    }
}

void QDUrlEntryBase::callObservers(const std::string& id, const std::string& label, const std::string& icon)
{
    // Taken out first: a callback may ask for a new label of the same id.
    auto [first, last] = mObservers.equal_range(id);
    std::vector<QDUrlEntryObserver> pending;
    for (auto it = first; it != last; ++it)
    {
        // Moving takes over the signal, so it outlives the erase below and can still be fired.
        pending.push_back(std::move(it->second));
    }
    mObservers.erase(first, last);
    for (QDUrlEntryObserver& observer : pending)
    {
        (*observer.signal)(observer.url, label, icon);
    }
}

QDUrlEntryHTTP::QDUrlEntryHTTP()
{
    // Needs a scheme and a host with at least one dot. Anything after the host or port must begin
    // with a slash, so a query directly behind the host is not part of the match.
    setPattern("https?://([^\\s/?\\.#]+\\.?)+\\.\\w+(:\\d+)?(/\\S*)?");
    mMenuName = "menu_url_http.xml";
    mTooltip = QDTrans::getString("TooltipHttpUrl");
}

std::string QDUrlEntryHTTP::getUrl(const std::string& string) const
{
    // Text without a scheme gets one, so that the result can be opened as it is.
    if (string.find("://") == std::string::npos)
    {
        return "http://" + escapeUrl(string);
    }
    return escapeUrl(string);
}

std::string QDUrlEntryHTTP::getLabel(const std::string& url, const QDUrlLabelCallback&)
{
    return urlToLabelWithGreyQuery(url);
}

std::string QDUrlEntryHTTP::getQuery(const std::string& url) const
{
    return urlToGreyQuery(url);
}

std::string QDUrlEntryHTTP::getTooltip(const std::string& url) const
{
    return QDURI::unescape(url);
}

QDUrlEntryHTTPLabel::QDUrlEntryHTTPLabel()
{
    // Target and label must be separated by blanks or tabs, and the label ends at the first
    // closing bracket.
    setPattern("\\[https?://\\S+[ \t]+[^\\]]+\\]");
    mMenuName = "menu_url_http.xml";
    mTooltip = QDTrans::getString("TooltipHttpUrl");
}

std::string QDUrlEntryHTTPLabel::getUrl(const std::string& string) const
{
    return getUrlFromWikiLink(string);
}

std::string QDUrlEntryHTTPLabel::getLabel(const std::string& url, const QDUrlLabelCallback&)
{
    return wikiLinkLabel(url);
}

std::string QDUrlEntryHTTPLabel::getTooltip(const std::string& string) const
{
    // Shows the real target, since the label may be any text.
    return getUrl(string);
}

// The host part is kept apart from the full pattern because getLabel and getQuery use it alone to
// cut the URL in two.
QDUrlEntryIPv6::QDUrlEntryIPv6() : mHostPath("https?://\\[([a-f0-9:]+:+)+[a-f0-9]+]")
{
    setPattern(mHostPath + "(:\\d{1,5})?(/\\S*)?");
    mMenuName = "menu_url_http.xml";
    mTooltip = QDTrans::getString("TooltipHttpUrl");
}

std::string QDUrlEntryIPv6::getUrl(const std::string& string) const
{
    // Returned unchanged, because escapeUrl would escape the square brackets around the address.
    return string;
}

std::string QDUrlEntryIPv6::getLabel(const std::string& url, const QDUrlLabelCallback&)
{
    const boost::regex host(mHostPath, boost::regex::perl | boost::regex::icase);
    boost::cmatch found;
    if (qd_regex_search(url.c_str(), found, host))
    {
        // The length is counted from the start of the URL, so the URL must begin with the matched
        // host, as text matched by this entry's pattern does. Port and path are left to getQuery.
        return url.substr(0, std::size_t(found[0].length()));
    }
    return url;
}

std::string QDUrlEntryIPv6::getQuery(const std::string& url) const
{
    const boost::regex host(mHostPath, boost::regex::perl | boost::regex::icase);
    try
    {
        return boost::regex_replace(url, host, "");
    }
    catch (const std::runtime_error&)
    {
        // Boost reports a match that grows too complex as a std::runtime_error; the link then has
        // no greyed part.
        return std::string();
    }
}

QDUrlEntryEmail::QDUrlEntryEmail()
{
    setPattern("(mailto:)?[\\w\\.\\-]+@[\\w\\.\\-]+\\.[a-z]{2,63}");
    mMenuName = "menu_url_email.xml";
    mTooltip = QDTrans::getString("TooltipEmail");
}

std::string QDUrlEntryEmail::getUrl(const std::string& string) const
{
    // Written with or without the prefix, an address gives the same target.
    if (string.find("mailto:") == std::string::npos)
    {
        return "mailto:" + escapeUrl(string);
    }
    return escapeUrl(string);
}

std::string QDUrlEntryEmail::getLabel(const std::string& url, const QDUrlLabelCallback&)
{
    const std::size_t pos = url.find("mailto:");
    // 7 is the length of "mailto:", so the label is the bare address.
    return escapeUrl(pos == std::string::npos ? url : url.substr(pos + 7));
}

QDUrlEntryNoLink::QDUrlEntryNoLink()
{
    // The lazy ".*?" stops at the first closing tag; a greedy one would swallow everything between
    // two such blocks on a line.
    setPattern("<nolink>.*?</nolink>");
}

std::string QDUrlEntryNoLink::getUrl(const std::string& string) const
{
    // The opening tag has 8 characters and the closing one 9, 17 together; a shorter text cannot
    // hold both, and the subtraction below would wrap. "<nolink>abc</nolink>" has 20 characters,
    // so 3 are taken from position 8.
    if (string.size() < 17)
    {
        return std::string();
    }
    return string.substr(8, string.size() - 17);
}

std::string QDUrlEntryNoLink::getLabel(const std::string& url, const QDUrlLabelCallback&)
{
    return getUrl(url);
}

QDStyle::Params QDUrlEntryNoLink::getStyle() const
{
    // The text was marked as not being a link, so it must not look like one.
    return plainTextStyle();
}

QDUrlEntryIcon::QDUrlEntryIcon()
{
    setPattern("<icon\\s*>\\s*([^<]*)?\\s*</icon\\s*>");
}

// Target and label are both empty, so that only the icon named between the tags remains.
std::string QDUrlEntryIcon::getUrl(const std::string&) const
{
    return std::string();
}

std::string QDUrlEntryIcon::getLabel(const std::string&, const QDUrlLabelCallback&)
{
    return std::string();
}

std::string QDUrlEntryIcon::getIcon(const std::string& url)
{
    boost::smatch found;
    // The result goes into mIcon and is replaced on each call, so the entry remembers only the
    // last icon asked for. Text that does not match as a whole clears it.
    mIcon = qd_regex_match(url, found, mPattern) && found[1].matched ? std::string(found[1]) : std::string();
    // The group also takes in blanks before the closing tag, which would otherwise end up in the
    // icon name.
    QDStringUtilBase<char>::trim(mIcon);
    return mIcon;
}

QDUrlEntryVNURL::QDUrlEntryVNURL()
{
    setPattern(std::string("https?://(") + qdurlhosts::MAP_HOST + "|" + qdurlhosts::SHORT_HOST +
               ")/vantomere/[^ /]+(/\\d+){0,3}(/?(\\?title|\\?img|\\?msg)=\\S*)?/?");
    mMenuName = "menu_url_vnurl.xml";
    mTooltip = QDTrans::getString("TooltipVNURL");
    mIcon = "Hand";
}

std::string QDUrlEntryVNURL::getLabel(const std::string& url, const QDUrlLabelCallback&)
{
    const std::vector<std::string> s = qdUrlPathSegments(url);
    // The first part is the fixed path word, the second the region, the rest are coordinates:
    // "/vantomere/Foo/10/20/30" has four more parts than none and five in all, giving "Foo
    // (10,20,30)". Other counts show the URL.
    switch (s.size())
    {
    case 2:
        return QDURI::unescape(s[1]);
    case 3:
        return QDURI::unescape(s[1]) + " (" + s[2] + ")";
    case 4:
        return QDURI::unescape(s[1]) + " (" + s[2] + "," + s[3] + ")";
    case 5:
        return QDURI::unescape(s[1]) + " (" + s[2] + "," + s[3] + "," + s[4] + ")";
    default:
        return url;
    }
}

std::string QDUrlEntryVNURL::getLocation(const std::string& url) const
{
    const std::string token = "/vantomere";
    const std::size_t pos = url.find(token);
    // The extra 1 is the slash behind the token. A URL that ends with the token has no location,
    // and substr must not start past its end.
    if (pos == std::string::npos || pos + token.size() + 1 > url.size())
    {
        return std::string();
    }
    return url.substr(pos + token.size() + 1);
}

QDUrlEntryInvalidVNURL::QDUrlEntryInvalidVNURL()
{
    // Accepts negative and oversized coordinates on purpose of matching only; isVNURLvalid judges
    // the numbers afterwards. At least one coordinate is required.
    setPattern(std::string("(https?://(") + qdurlhosts::MAP_HOST + "|" + qdurlhosts::SHORT_HOST +
               ")/vantomere/|vantomere://(/app/(worldmap|teleport)/)?)[^ "
               "/]+(/-?[0-9]+){1,3}(/?(\\?title|\\?img|\\?msg)="
               "\\S*)?/?");
    mMenuName = "menu_url_http.xml";
    mTooltip = QDTrans::getString("TooltipHttpUrl");
}

std::string QDUrlEntryInvalidVNURL::getUrl(const std::string& string) const
{
    return escapeUrl(string);
}

std::string QDUrlEntryInvalidVNURL::getLabel(const std::string& url, const QDUrlLabelCallback&)
{
    // Shows the address itself instead of a place name built from its parts.
    return escapeUrl(url);
}

std::string QDUrlEntryInvalidVNURL::getTooltip(const std::string& url) const
{
    return QDURI::unescape(url);
}

// Works out how many path parts the form has with all three coordinates, then uses the actual
// count to tell which are present. "/app/teleport/Foo/10/300" has 5 of 6 parts, so the last two
// are x and y, and 300 makes it invalid.
bool QDUrlEntryInvalidVNURL::isVNURLvalid(const std::string& url) const
{
    // The short form names the region as the host, so its path holds just the three coordinates.
    std::size_t expected = 3;
    if (url.find(".com/vantomere/") != std::string::npos)
    {
        // The path word, the region and three coordinates.
        expected = 5;
    }
    else if (url.find("/app/") != std::string::npos)
    {
        // The word app, the command, the region and three coordinates.
        expected = 6;
    }
    const std::vector<std::string> s = qdUrlPathSegments(url);
    const std::size_t n = s.size();
    const auto in_range = [](const std::string& text, bool no_upper)
    {
        long v = 0;
        // x and y may run from 0 to 256 inclusive; for z only the lower limit applies. Text that
        // is not a number fails as well.
        return readCoordinate(text, v) && v >= 0 && (no_upper || v <= 256);
    };
    if (n == expected)
    {
        return in_range(s[n - 3], false) && in_range(s[n - 2], false) && in_range(s[n - 1], true);
    }
    if (n + 1 == expected)
    {
        return in_range(s[n - 2], false) && in_range(s[n - 1], false);
    }
    if (n + 2 == expected && n >= 1)
    {
        return in_range(s[n - 1], false);
    }
    return false;
}

QDUrlEntryVantomereURL::QDUrlEntryVantomereURL()
{
    // The optional part must end in a dot, so a longer name that merely ends like one of the
    // listed ones does not match.
    const std::string any_sub = "([-\\w\\.]*\\.)?";
    const std::string com = any_sub + qdurlhosts::COM_NAMES + "\\.com";
    const std::string net = any_sub + qdurlhosts::NET_NAME + "\\.net";
    const std::string io = any_sub + qdurlhosts::IO_NAME + "\\.io";
    const std::string port = "(:\\d{1,5})?";
    // A slash must follow the host or port directly, which keeps the name from being just the
    // beginning of a longer host. For the first two name groups a port is accepted with https
    // only.
    setPattern("(http://" + com + "|http://" + net + "|https://" + com + port + "|https://" + net + port +
               "|https?://" + io + port + ")\\/\\S*");
    mMenuName = "menu_url_http.xml";
    mTooltip = QDTrans::getString("TooltipHttpUrl");
    mIcon = "Hand";
}

std::string QDUrlEntryVantomereURL::getUrl(const std::string& string) const
{
    if (string.find("://") == std::string::npos)
    {
        return "https://" + escapeUrl(string);
    }
    return escapeUrl(string);
}

std::string QDUrlEntryVantomereURL::getLabel(const std::string& url, const QDUrlLabelCallback&)
{
    return urlToLabelWithGreyQuery(url);
}

std::string QDUrlEntryVantomereURL::getQuery(const std::string& url) const
{
    return urlToGreyQuery(url);
}

std::string QDUrlEntryVantomereURL::getTooltip(const std::string& url) const
{
    return url;
}

QDUrlEntrySimpleVantomereURL::QDUrlEntrySimpleVantomereURL()
{
    const std::string any_sub = "https?://([-\\w\\.]*\\.)?";
    // The lookahead demands white space or the end of the text after the name. This covers
    // addresses without a path, which the pattern of QDUrlEntryVantomereURL leaves out because it
    // needs a slash.
    setPattern(any_sub + qdurlhosts::COM_NAMES + "\\.com(?!\\S)|" + any_sub + qdurlhosts::NET_NAME +
               "\\.net(?!\\S)");
}

QDUrlEntryPlace::QDUrlEntryPlace()
{
    setPattern(
        "((x-grid-location-info://[-\\w\\.]+/region/)|(vantomere://))\\S+/?(\\d+/\\d+/\\d+|\\d+/\\d+)/?");
    mMenuName = "menu_url_vnurl.xml";
    mTooltip = QDTrans::getString("TooltipVNURL");
}

std::string QDUrlEntryPlace::getLabel(const std::string& url, const QDUrlLabelCallback&)
{
    // The region stands where a host would, so it does not appear among the path segments. With
    // region Foo and path "/10/20" the label is "Foo (10,20)"; path lengths other than 2 and 3
    // show the URL.
    const std::string host = QDURI::unescape(QDURI(url).hostName());
    const std::vector<std::string> s = qdUrlPathSegments(url);
    if (s.size() == 2)
    {
        return host + " (" + s[0] + "," + s[1] + ")";
    }
    if (s.size() == 3)
    {
        return host + " (" + s[0] + "," + s[1] + "," + s[2] + ")";
    }
    return url;
}

std::string QDUrlEntryPlace::getLocation(const std::string& url) const
{
    // Region and coordinates together, still escaped as in the URL.
    return getStringAfterToken(url, "://");
}

QDUrlEntryRegion::QDUrlEntryRegion()
{
    setPattern("vantomere:///app/region/[A-Za-z0-9()_%]+(/\\d+)?(/\\d+)?(/\\d+)?/?");
    mMenuName = "menu_url_vnurl.xml";
    mTooltip = QDTrans::getString("TooltipVNURL");
}

std::string QDUrlEntryRegion::getLabel(const std::string& url, const QDUrlLabelCallback&)
{
    const std::vector<std::string> s = qdUrlPathSegments(url);
    // The name is the third part, after app and region, so fewer than three parts leave nothing to
    // show.
    if (s.size() <= 2)
    {
        QD_LOG_WARN() << "Failed to parse url [" << url << "]";
        return url;
    }
    std::string label = QDURI::unescape(s[2]);
    // The bracket is opened only if there is a coordinate, and takes as many of the three as the
    // URL has: "/app/region/Foo/10/20" gives "Foo (10,20)".
    if (s.size() > 3)
    {
        label += " (" + s[3];
        if (s.size() > 4)
        {
            label += "," + s[4];
            if (s.size() > 5)
            {
                label += "," + s[5];
            }
        }
        label += ")";
    }
    return label;
}

std::string QDUrlEntryRegion::getLocation(const std::string& url) const
{
    const std::vector<std::string> s = qdUrlPathSegments(url);
    // Only the region name, unescaped; the coordinates are left out.
    return s.size() > 2 ? QDURI::unescape(s[2]) : std::string();
}

QDUrlEntryTeleport::QDUrlEntryTeleport()
{
    setPattern(std::string(APP_PREFIX) + "/teleport/\\S+(/\\d+)?(/\\d+)?(/\\d+)?/?\\S*");
    mMenuName = "menu_url_teleport.xml";
    mTooltip = QDTrans::getString("TooltipTeleportUrl");
}

std::string QDUrlEntryTeleport::getLabel(const std::string& url, const QDUrlLabelCallback&)
{
    const std::vector<std::string> s = qdUrlPathSegments(url);
    std::string label = QDTrans::getString("VNurlLabelTeleport");
    const std::string host = QDURI(url).hostName();
    // The short form of the URL has no host. In the grid form the host is added, so that the label
    // shows which grid the link leads to.
    if (!host.empty())
    {
        label += " " + host;
    }
    // Three parts are app, teleport and the region; up to three coordinates may follow. Anything
    // else shows the URL.
    switch (s.size())
    {
    case 3:
        return label + " " + QDURI::unescape(s[2]);
    case 4:
        return label + " " + QDURI::unescape(s[2]) + " (" + s[3] + ")";
    case 5:
        return label + " " + QDURI::unescape(s[2]) + " (" + s[3] + "," + s[4] + ")";
    case 6:
        return label + " " + QDURI::unescape(s[2]) + " (" + s[3] + "," + s[4] + "," + s[5] + ")";
    default:
        return url;
    }
}

std::string QDUrlEntryTeleport::getLocation(const std::string& url) const
{
    // Keeps the coordinates and the escaping, so the result can be put behind a command path
    // again, as QDUrlAction::teleportToLocation does with a location.
    return getStringAfterToken(url, "app/teleport/");
}

QDUrlEntryWorldMap::QDUrlEntryWorldMap()
{
    setPattern(std::string(APP_PREFIX) + "/worldmap/\\S+/?(\\d+)?/?(\\d+)?/?(\\d+)?/?\\S*");
    mMenuName = "menu_url_map.xml";
    mTooltip = QDTrans::getString("TooltipMapUrl");
}

std::string QDUrlEntryWorldMap::getLabel(const std::string& url, const QDUrlLabelCallback&)
{
    const std::vector<std::string> s = qdUrlPathSegments(url);
    if (s.size() < 3)
    {
        return url;
    }
    // Missing coordinates are filled in, so the label always shows three: "/app/worldmap/Foo/10"
    // reads "Foo (10,128,0)".
    const std::string x = s.size() > 3 ? s[3] : "128";
    const std::string y = s.size() > 4 ? s[4] : "128";
    const std::string z = s.size() > 5 ? s[5] : "0";
    return QDTrans::getString("VNurlLabelShowOnMap") + " " + QDURI::unescape(s[2]) + " (" + x + "," + y +
           "," + z + ")";
}

std::string QDUrlEntryWorldMap::getLocation(const std::string& url) const
{
    return getStringAfterToken(url, "app/worldmap/");
}

// Connection data shared by all parcel entries; sendParcelInfoRequest needs it to address and sign
// its message.
QDUUID QDUrlEntryParcel::sAgentID;
QDUUID QDUrlEntryParcel::sSessionID;
QDHost QDUrlEntryParcel::sRegionHost;
bool QDUrlEntryParcel::sDisconnected = false;
// Plain pointers that own nothing. Constructor and destructor keep the set equal to the living
// entries, which processParcelInfo depends on.
std::set<QDUrlEntryParcel*> QDUrlEntryParcel::sParcelInfoObservers;

QDUrlEntryParcel::QDUrlEntryParcel()
{
    setPattern(std::string(APP_PREFIX) + "/parcel/[\\da-f-]+/about");
    mMenuName = "menu_url_parcel.xml";
    mTooltip = QDTrans::getString("TooltipParcelUrl");
    sParcelInfoObservers.insert(this);
}

QDUrlEntryParcel::~QDUrlEntryParcel()
{
    sParcelInfoObservers.erase(this);
}

std::string QDUrlEntryParcel::getLabel(const std::string& url, const QDUrlLabelCallback& cb)
{
    const std::vector<std::string> s = qdUrlPathSegments(url);
    if (s.size() <= 2)
    {
        QD_LOG_WARN() << "Failed to parse url [" << url << "]";
        return url;
    }
    // Replies carry the id in its canonical lower-case form: wait under that.
    const std::string id_text = QDURI::unescape(s[2]);
    const QDUUID parcel_id(id_text);
    // An invalid id is kept as written, since its parsed form would no longer tell which text it
    // came from.
    addObserver(QDUUID::validate(id_text) ? parcel_id.asString() : id_text, url, cb);
    sendParcelInfoRequest(parcel_id);
    // The URL serves as the label until the reply arrives, and remains it if no request could be
    // sent.
    return QDURI::unescape(url);
}

void QDUrlEntryParcel::sendParcelInfoRequest(const QDUUID& parcel_id)
{
    // Without a known region host, a connection and a message system there is nobody to ask, so
    // the request is dropped without an error.
    if (sRegionHost.getAddress() == 0 || sRegionHost.getPort() == 0 || sDisconnected || !gMessageSystem)
    {
        return;
    }
    QDMessageSystem* msg = gMessageSystem;
    msg->newMessage("ParcelInfoRequest");
    msg->nextBlock("AgentData");
    msg->addUUID("AgentID", sAgentID);
    msg->addUUID("SessionID", sSessionID);
    msg->nextBlock("Data");
    msg->addUUID("ParcelID", parcel_id);
    msg->sendReliable(sRegionHost);
}

// Takes one reply and tells all parcel entries; those with no observer under this id do nothing.
// The label is the parcel name, else the region with coordinates, else empty, which
// onParcelInfoReceived turns into an error text.
void QDUrlEntryParcel::processParcelInfo(const QDParcelData& parcel_data)
{
    std::string label;
    if (!parcel_data.name.empty())
    {
        label = parcel_data.name;
    }
    else if (!parcel_data.sim_name.empty())
    {
        // Rounds to the nearest whole number. The remainder by 256 then turns a global coordinate
        // into one within the region: 256010.4 becomes 256010 and then 10. Height is not reduced.
        const auto round = [](float v) { return std::int32_t(std::floor(double(v) + 0.5)); };
        label = qdformat("%s (%d, %d, %d)", parcel_data.sim_name.c_str(), round(parcel_data.global_x) % 256,
                         round(parcel_data.global_y) % 256, round(parcel_data.global_z));
    }
    // Copied: an observer may destroy an entry while being told.
    const std::set<QDUrlEntryParcel*> observers = sParcelInfoObservers;
    for (QDUrlEntryParcel* entry : observers)
    {
        // An entry destroyed by an earlier callback has left the live set, so its copied pointer
        // must not be used.
        if (sParcelInfoObservers.count(entry))
        {
            entry->onParcelInfoReceived(parcel_data.parcel_id.asString(), label);
        }
    }
}

void QDUrlEntryParcel::onParcelInfoReceived(const std::string& id, const std::string& label)
{
    callObservers(id, label.empty() ? QDTrans::getString("RegionInfoError") : label, mIcon);
}

namespace
{
// Id of a link as the name caches answer it: the canonical text of the id
// when it is one, else the text as written.
std::string canonicalId(const std::string& id_text)
{
    return QDUUID::validate(id_text) ? QDUUID(id_text).asString() : id_text;
}
} // namespace

QDUrlEntryAgent::QDUrlEntryAgent()
{
    // The last part may be any word, so links ending in "/completename" and the like fit here too.
    // The pattern alone does not decide which entry handles them.
    setPattern(std::string(APP_PREFIX) + "/agent/[\\da-f-]+/\\w+");
    mMenuName = "menu_url_agent.xml";
    mIcon = "Generic_Person";
}

std::string QDUrlEntryAgent::getLabel(const std::string& url, const QDUrlLabelCallback& cb)
{
    // The first lambda may hold url by reference because agentLabel calls it only before
    // returning. The second is stored until the reply comes, so it must not refer to url.
    return agentLabel(
        url, cb, mAvatarNameCacheConnections,
        [&url](const QDAvatarName& name) { return localize_vnapp_label(url, name.getCompleteName(true, false)); },
        [this](const QDUUID& id, const QDAvatarName& name) { onAvatarNameCache(id, name); });
}

void QDUrlEntryAgent::onAvatarNameCache(const QDUUID& id, const QDAvatarName& av_name)
{
    endAgentRequest(mAvatarNameCacheConnections, id);
    // Passes the bare name; the override of callObservers below adds the wording of the verb.
    callObservers(id.asString(), av_name.getCompleteName(true, false), mIcon);
}

// Differs from the base version in building the label per observer. Links ending in "/im" and
// "/pay" may wait for the same agent, and each needs its own verb in front of the name. The
// observers are again taken out before any callback runs.
void QDUrlEntryAgent::callObservers(const std::string& id, const std::string& label, const std::string& icon)
{
    auto [first, last] = mObservers.equal_range(id);
    std::vector<QDUrlEntryObserver> pending;
    for (auto it = first; it != last; ++it)
    {
        pending.push_back(std::move(it->second));
    }
    mObservers.erase(first, last);
    for (QDUrlEntryObserver& observer : pending)
    {
        (*observer.signal)(observer.url, localize_vnapp_label(observer.url, label), icon);
    }
}

std::string QDUrlEntryAgent::getIcon(const std::string&)
{
    return mIcon;
}

QDStyle::Params QDUrlEntryAgent::getStyle() const
{
    return QDUrlEntryBase::getStyle();
}

std::string QDUrlEntryAgent::getTooltip(const std::string& string) const
{
    static const std::pair<const char*, const char*> verbs[] = {
        {"/inspect", "TooltipAgentInspect"},
        {"/mute", "TooltipAgentMute"},
        {"/unmute", "TooltipAgentUnmute"},
        {"/im", "TooltipAgentIM"},
        {"/pay", "TooltipAgentPay"},
        {"/offerteleport", "TooltipAgentOfferTeleport"},
        {"/requestfriend", "TooltipAgentRequestFriend"},
    };
    const std::string url = getUrl(string);
    for (const auto& [suffix, key] : verbs)
    {
        if (endsWith(url, suffix))
        {
            return QDTrans::getString(key);
        }
    }
    // Verbs that are not listed, such as "/about", get the general text.
    return QDTrans::getString("TooltipAgentUrl");
}

// Links that just show who someone is stay free of a permanent underline; those that start an
// action do not.
bool QDUrlEntryAgent::underlineOnHoverOnly(const std::string& string) const
{
    const std::string url = getUrl(string);
    return endsWith(url, "/about") || endsWith(url, "/inspect");
}

QDUUID QDUrlEntryAgent::getID(const std::string& string) const
{
    const std::string id_text = getIDStringFromUrl(string);
    // Checked before parsing, so a malformed id gives the null id.
    return QDUUID::validate(id_text) ? QDUUID(id_text) : QDUUID::null;
}

QDUrlEntryAgentName::QDUrlEntryAgentName() = default;

// Same course as QDUrlEntryAgent, but the label is the name alone. getName is used here and in
// onAvatarNameCache, so a cached name and one that arrives later have the same form.
std::string QDUrlEntryAgentName::getLabel(const std::string& url, const QDUrlLabelCallback& cb)
{
    return agentLabel(
        url, cb, mAvatarNameCacheConnections, [this](const QDAvatarName& name) { return getName(name); },
        [this](const QDUUID& id, const QDAvatarName& name) { onAvatarNameCache(id, name); });
}

void QDUrlEntryAgentName::onAvatarNameCache(const QDUUID& id, const QDAvatarName& av_name)
{
    endAgentRequest(mAvatarNameCacheConnections, id);
    callObservers(id.asString(), getName(av_name), mIcon);
}

QDStyle::Params QDUrlEntryAgentName::getStyle() const
{
    // These entries stand for a name within running text, so it is not drawn as a link.
    return plainTextStyle();
}

QDUrlEntryAgentCompleteName::QDUrlEntryAgentCompleteName()
{
    // The four name entries from here on differ only in the last word of their path and in the
    // form of the name that getName returns.
    setPattern(std::string(APP_PREFIX) + "/agent/[\\da-f-]+/completename");
}

std::string QDUrlEntryAgentCompleteName::getName(const QDAvatarName& avatar_name)
{
    return avatar_name.getCompleteName(true, true);
}

QDUrlEntryAgentLegacyName::QDUrlEntryAgentLegacyName()
{
    setPattern(std::string(APP_PREFIX) + "/agent/[\\da-f-]+/legacyname");
}

std::string QDUrlEntryAgentLegacyName::getName(const QDAvatarName& avatar_name)
{
    return avatar_name.getLegacyName();
}

QDUrlEntryAgentDisplayName::QDUrlEntryAgentDisplayName()
{
    setPattern(std::string(APP_PREFIX) + "/agent/[\\da-f-]+/displayname");
}

std::string QDUrlEntryAgentDisplayName::getName(const QDAvatarName& avatar_name)
{
    return avatar_name.getDisplayName(true);
}

QDUrlEntryAgentUserName::QDUrlEntryAgentUserName()
{
    setPattern(std::string(APP_PREFIX) + "/agent/[\\da-f-]+/username");
}

std::string QDUrlEntryAgentUserName::getName(const QDAvatarName& avatar_name)
{
    // The account name as stored, with no formatting applied.
    return avatar_name.mUsername;
}

QDUrlEntryGroup::QDUrlEntryGroup()
{
    setPattern(std::string(APP_PREFIX) + "/group/[\\da-f-]+/\\w+");
    mMenuName = "menu_url_group.xml";
    mTooltip = QDTrans::getString("TooltipGroupUrl");
    mIcon = "Generic_Group";
}

// Follows the steps of agentLabel, but asks gCacheName, which keeps group names. A null id means
// no group and has a text of its own.
std::string QDUrlEntryGroup::getLabel(const std::string& url, const QDUrlLabelCallback& cb)
{
    if (!gCacheName)
    {
        return QDTrans::getString("LoadingData");
    }
    const std::string id_text = getIDStringFromUrl(url);
    if (id_text.empty())
    {
        return QDURI::unescape(url);
    }
    const QDUUID group_id(id_text);
    if (group_id.isNull())
    {
        return QDTrans::getString("GroupNameNone");
    }
    std::string name;
    if (gCacheName->getGroupName(group_id, name))
    {
        return name;
    }
    // Stored before the request under the canonical id, which is also what onGroupNameReceived
    // looks up.
    addObserver(group_id.asString(), url, cb);
    // One connection per group: a newer request takes the place of the older one, while the links
    // already waiting stay registered.
    mGroupNameConnections[group_id] =
        gCacheName->getGroup(group_id, [this](const QDUUID& id, const std::string& full_name, bool is_group)
                             { onGroupNameReceived(id, full_name, is_group); });
    return QDTrans::getString("LoadingData");
}

void QDUrlEntryGroup::onGroupNameReceived(const QDUUID& id, const std::string& name, bool)
{
    auto found = mGroupNameConnections.find(id);
    if (found != mGroupNameConnections.end())
    {
        // Released after this call returns: the signal is still running it.
        found->second.release();
        mGroupNameConnections.erase(found);
    }
    // Called after the finished connection is removed, so a callback that asks for the same group
    // again does not lose its new one.
    callObservers(id.asString(), name, mIcon);
}

QDStyle::Params QDUrlEntryGroup::getStyle() const
{
    return QDUrlEntryBase::getStyle();
}

QDUUID QDUrlEntryGroup::getID(const std::string& string) const
{
    const std::string id_text = getIDStringFromUrl(string);
    return QDUUID::validate(id_text) ? QDUUID(id_text) : QDUUID::null;
}

QDUrlEntryInventory::QDUrlEntryInventory()
{
    setPattern(std::string(APP_PREFIX) + "/inventory/[\\da-f-]+/\\w+\\S*");
    mMenuName = "menu_url_inventory.xml";
}

std::string QDUrlEntryInventory::getLabel(const std::string& url, const QDUrlLabelCallback&)
{
    // Takes everything behind the first "name=" up to the end of the URL, so the name is expected
    // to come last. Without one the URL is shown.
    const std::string label = getStringAfterToken(url, "name=");
    return QDURI::unescape(label.empty() ? url : label);
}

QDUrlEntryObjectIM::QDUrlEntryObjectIM()
{
    setPattern("vantomere:///app/objectim/[\\da-f-]+?\\S*\\w");
    mMenuName = "menu_url_objectim.xml";
}

std::string QDUrlEntryObjectIM::getLabel(const std::string& url, const QDUrlLabelCallback&)
{
    const QDSD query = QDURI(url).queryMap();
    // The name is read from the parsed query, so its place among the parameters does not matter.
    if (query.has("name"))
    {
        return query["name"].asString();
    }
    return QDURI::unescape(url);
}

std::string QDUrlEntryObjectIM::getLocation(const std::string& url) const
{
    const QDSD query = QDURI(url).queryMap();
    // The object's place travels in a query parameter of the link, not in its path; without that
    // parameter the location is empty.
    return query.has("vnurl") ? query["vnurl"].asString() : std::string();
}

QDUrlEntryChat::QDUrlEntryChat()
{
    setPattern("vantomere:///app/chat/\\d+/\\S+");
    mMenuName = "menu_url_vnapp.xml";
    mTooltip = QDTrans::getString("TooltipVNAPP");
}

std::string QDUrlEntryChat::getLabel(const std::string& url, const QDUrlLabelCallback&)
{
    return QDURI::unescape(url);
}

QDUrlEntryVN::QDUrlEntryVN()
{
    // Very broad: host and port are optional and any path will do, so links of the more specific
    // application entries match here as well.
    setPattern("vantomere://(\\w+)?(:\\d+)?/\\S+");
    mMenuName = "menu_url_vnapp.xml";
    mTooltip = QDTrans::getString("TooltipVNAPP");
}

std::string QDUrlEntryVN::getLabel(const std::string& url, const QDUrlLabelCallback&)
{
    return QDURI::unescape(url);
}

QDUrlEntryVNLabel::QDUrlEntryVNLabel()
{
    // The bracketed form of an application link, built like the one for web links and taken apart
    // by the same helpers.
    setPattern("\\[vantomere://\\S+[ \t]+[^\\]]+\\]");
    mMenuName = "menu_url_vnapp.xml";
    mTooltip = QDTrans::getString("TooltipVNAPP");
}

std::string QDUrlEntryVNLabel::getUrl(const std::string& string) const
{
    return getUrlFromWikiLink(string);
}

std::string QDUrlEntryVNLabel::getLabel(const std::string& url, const QDUrlLabelCallback&)
{
    return wikiLinkLabel(url);
}

std::string QDUrlEntryVNLabel::getTooltip(const std::string& string) const
{
    QDUrlMatch match;
    // The target inside the brackets is looked up on its own, so a labelled agent link shows the
    // same tooltip as a plain one. The general text is used if no entry knows the target.
    if (QDUrlRegistry::getInstance()->findUrl(getUrl(string), match, QDUrlRegistryNullCallback, false))
    {
        return match.getTooltip();
    }
    return mTooltip;
}

bool QDUrlEntryVNLabel::underlineOnHoverOnly(const std::string& string) const
{
    QDUrlMatch match;
    // Follows the entry of the inner target, as the tooltip does.
    if (QDUrlRegistry::getInstance()->findUrl(getUrl(string), match, QDUrlRegistryNullCallback, false))
    {
        return match.underlineOnHoverOnly();
    }
    return false;
}

QDUrlEntryExperienceProfile::QDUrlEntryExperienceProfile()
{
    setPattern(std::string(APP_PREFIX) + "/experience/[\\da-f-]+/profile");
    mMenuName = "menu_url_experience.xml";
    mIcon = "Generic_Experience";
}

std::string QDUrlEntryExperienceProfile::getLabel(const std::string& url, const QDUrlLabelCallback& cb)
{
    if (!gCacheName)
    {
        return QDTrans::getString("LoadingData");
    }
    const std::string id_text = getIDStringFromUrl(url);
    if (id_text.empty())
    {
        return QDURI::unescape(url);
    }
    const QDUUID experience_id(id_text);
    if (experience_id.isNull())
    {
        return QDTrans::getString("ExperienceNameNull");
    }
    QDExperienceCache* cache = QDExperienceCache::getInstance();
    const QDSD& details = cache->get(experience_id);
    // Undefined details mean the experience is not cached yet. Known details with an empty name
    // are a final answer and get the untitled text.
    if (details.isDefined())
    {
        const std::string name = details[QDExperienceCache::NAME].asString();
        return name.empty() ? QDTrans::getString("ExperienceNameUntitled") : name;
    }
    // The reply is matched by the id inside its details, so the observer waits under the canonical
    // spelling and is registered before the request.
    addObserver(canonicalId(id_text), url, cb);
    cache->get(experience_id,
               [this](const QDSD& experience_details) { onExperienceDetails(experience_details); });
    return QDTrans::getString("LoadingData");
}

void QDUrlEntryExperienceProfile::onExperienceDetails(const QDSD& experience_details)
{
    // Uses the same fallback as getLabel, so an unnamed experience reads the same whether it was
    // cached or fetched.
    std::string name = experience_details[QDExperienceCache::NAME].asString();
    if (name.empty())
    {
        name = QDTrans::getString("ExperienceNameUntitled");
    }
    callObservers(experience_details[QDExperienceCache::EXPERIENCE_ID].asString(), name, std::string());
}
