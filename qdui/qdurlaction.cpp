/*
 * Carries out what a link or its menu asks for, either through the installed callbacks or through
 * the window's clipboard. Most menu commands take an identifier or a location out of the given
 * URL, build a new application URL from it and pass that to executeVNURL. A callback that was not
 * installed makes its call do nothing, and a URL lacking the needed part produces no command. The
 * callbacks are static and shared by all callers, so they have to be set before the first link is
 * used.
 */
#include "qdurlaction.h"

#include <vector>

#include "qdsd.h"
#include "qdstring.h"
#include "qdui.h"
#include "qduri.h"
#include "qdurlentry.h"
#include "qdurlregistry.h"
#include "qduuid.h"
#include "qdwindow.h"

QDUrlAction::url_callback_t QDUrlAction::sOpenURLCallback;
QDUrlAction::url_callback_t QDUrlAction::sOpenURLInternalCallback;
QDUrlAction::url_callback_t QDUrlAction::sOpenURLExternalCallback;
QDUrlAction::execute_url_callback_t QDUrlAction::sExecuteVNURLCallback;

namespace
{
void copyToClipboard(const std::string& text)
{
    // Clipboard requests can come while no UI or no window exists; they are dropped then, and the
    // UI is not created just for this.
    if (!QDUI::instanceExists())
    {
        return;
    }
    if (QDWindow* window = QDUI::getInstance()->getWindow())
    {
        window->copyTextToClipboard(utf8str_to_wstring(text));
    }
}
} // namespace

void QDUrlAction::setOpenURLCallback(url_callback_t cb)
{
    sOpenURLCallback = std::move(cb);
}

void QDUrlAction::setOpenURLInternalCallback(url_callback_t cb)
{
    sOpenURLInternalCallback = std::move(cb);
}

void QDUrlAction::setOpenURLExternalCallback(url_callback_t cb)
{
    sOpenURLExternalCallback = std::move(cb);
}

void QDUrlAction::setExecuteVNURLCallback(execute_url_callback_t cb)
{
    sExecuteVNURLCallback = std::move(cb);
}

void QDUrlAction::openURL(std::string url)
{
    if (sOpenURLCallback)
    {
        sOpenURLCallback(url);
    }
}

void QDUrlAction::openURLInternal(std::string url)
{
    if (sOpenURLInternalCallback)
    {
        sOpenURLInternalCallback(url);
    }
}

void QDUrlAction::openURLExternal(std::string url)
{
    if (sOpenURLExternalCallback)
    {
        sOpenURLExternalCallback(url);
    }
}

bool QDUrlAction::executeVNURL(std::string url, bool trusted_content)
{
    // Without a callback the answer is false, which means the URL was not handled.
    return sExecuteVNURLCallback ? sExecuteVNURLCallback(url, trusted_content) : false;
}

void QDUrlAction::clickAction(std::string url, bool trusted_content)
{
    // With no execute callback the click ends here; the URL is not passed on to openURL either.
    if (!sExecuteVNURLCallback)
    {
        return;
    }
    // False means the application did not take the URL as one of its own, so it is opened as a web
    // address.
    if (!sExecuteVNURLCallback(url, trusted_content))
    {
        openURL(url);
    }
}

void QDUrlAction::teleportToLocation(std::string url)
{
    QDUrlMatch match;
    // The null callback is enough because the location is wanted at once and no later label update
    // is. A link without a location gives an empty string and no command.
    if (QDUrlRegistry::getInstance()->findUrl(url, match, QDUrlRegistryNullCallback, false) &&
        !match.getLocation().empty())
    {
        executeVNURL("vantomere:///app/teleport/" + match.getLocation(), true);
    }
}

void QDUrlAction::showLocationOnMap(std::string url)
{
    QDUrlMatch match;
    // Works like teleportToLocation, with the location placed behind the map command instead.
    if (QDUrlRegistry::getInstance()->findUrl(url, match, QDUrlRegistryNullCallback, false) &&
        !match.getLocation().empty())
    {
        executeVNURL("vantomere:///app/worldmap/" + match.getLocation(), true);
    }
}

void QDUrlAction::copyURLToClipboard(std::string url)
{
    copyToClipboard(url);
}

void QDUrlAction::copyLabelToClipboard(std::string url)
{
    QDUrlMatch match;
    if (QDUrlRegistry::getInstance()->findUrl(url, match, QDUrlRegistryNullCallback, false))
    {
        copyToClipboard(match.getLabel());
    }
}

void QDUrlAction::showProfile(std::string url)
{
    const std::vector<std::string> segments = qdUrlPathSegments(url);
    // The path must have four parts, such as app, agent, id, about. The second part is carried
    // over, so a group link opens a group profile and an agent link an agent profile.
    if (segments.size() == 4 && QDUUID::validate(segments[2]))
    {
        executeVNURL("vantomere:///app/" + segments[1] + "/" + segments[2] + "/about", true);
    }
}

std::string QDUrlAction::getUserID(std::string url)
{
    const std::vector<std::string> segments = qdUrlPathSegments(url);
    // Needs exactly four parts, as in app/agent/id/verb; any other count gives an empty string,
    // which agentCommand then rejects.
    return segments.size() == 4 ? segments[2] : std::string();
}

std::string QDUrlAction::getObjectId(std::string url)
{
    const std::vector<std::string> segments = qdUrlPathSegments(url);
    // Accepts three parts or more, because an object link may end with the id and carry the rest
    // in its query.
    return segments.size() >= 3 ? segments[2] : std::string();
}

std::string QDUrlAction::getObjectName(std::string url)
{
    const QDSD query = QDURI(url).queryMap();
    return query.has("name") ? query["name"].asString() : std::string();
}

namespace
{
void agentCommand(const std::string& url, const char* verb)
{
    const std::string id = QDUrlAction::getUserID(url);
    // Only a well-formed id gets into the command, so an empty result of getUserID stops here.
    if (QDUUID::validate(id))
    {
        QDUrlAction::executeVNURL("vantomere:///app/agent/" + id + verb, true);
    }
}
} // namespace

void QDUrlAction::sendIM(std::string url)
{
    agentCommand(url, "/im");
}

void QDUrlAction::addFriend(std::string url)
{
    agentCommand(url, "/requestfriend");
}

void QDUrlAction::removeFriend(std::string url)
{
    agentCommand(url, "/removefriend");
}

void QDUrlAction::reportAbuse(std::string url)
{
    agentCommand(url, "/reportAbuse");
}

void QDUrlAction::blockObject(std::string url)
{
    const std::string id = getObjectId(url);
    if (QDUUID::validate(id))
    {
        // The name is free text and is escaped so that it stays a single path part.
        executeVNURL("vantomere:///app/agent/" + id + "/block/" + QDURI::escape(getObjectName(url)), true);
    }
}

void QDUrlAction::unblockObject(std::string url)
{
    // The name is escaped here too: left raw, a "/" or "?" in an object's
    // name would change which command the URL names.
    const std::string id = getObjectId(url);
    if (QDUUID::validate(id))
    {
        executeVNURL("vantomere:///app/agent/" + id + "/unblock/" + QDURI::escape(getObjectName(url)), true);
    }
}
