#ifndef QD_QDURLACTION_H
#define QD_QDURLACTION_H

#include <functional>
#include <string>

// What runs when a link is used or one of its menu entries picked. The UI
// library cannot open web pages or run application URLs itself: the
// application installs the four callbacks at start-up.
class QDUrlAction
{
public:
    using url_callback_t = std::function<void(const std::string& url)>;
    using execute_url_callback_t = std::function<bool(const std::string& url, bool trusted_content)>;

    static void setOpenURLCallback(url_callback_t cb);
    static void setOpenURLInternalCallback(url_callback_t cb);
    static void setOpenURLExternalCallback(url_callback_t cb);
    static void setExecuteVNURLCallback(execute_url_callback_t cb);

    static void openURL(std::string url);
    static void openURLInternal(std::string url);
    static void openURLExternal(std::string url);
    static bool executeVNURL(std::string url, bool trusted_content);

    // Tried as an application or location URL first, then as a web address.
    static void clickAction(std::string url, bool trusted_content);
    static void teleportToLocation(std::string url);
    static void showLocationOnMap(std::string url);
    static void copyURLToClipboard(std::string url);
    static void copyLabelToClipboard(std::string url);
    static void showProfile(std::string url);
    static std::string getUserID(std::string url);
    static std::string getObjectId(std::string url);
    static std::string getObjectName(std::string url);
    static void sendIM(std::string url);
    static void addFriend(std::string url);
    static void removeFriend(std::string url);
    static void reportAbuse(std::string url);
    static void blockObject(std::string url);
    static void unblockObject(std::string url);

private:
    static url_callback_t sOpenURLCallback;
    static url_callback_t sOpenURLInternalCallback;
    static url_callback_t sOpenURLExternalCallback;
    static execute_url_callback_t sExecuteVNURLCallback;
};

#endif
