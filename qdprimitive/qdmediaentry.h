/*
 * Describes the media settings of one face together with the limits they must respect. Setters for
 * values with a limit return a status code and keep the old value on failure; the others cannot
 * fail. fromQDSD replaces the settings as a whole, mergeFromQDSD only those whose keys are
 * present, and both report success as a bool. The media ID stands apart from the settings: it is
 * neither written to QDSD nor compared.
 */
#ifndef QD_QDMEDIAENTRY_H
#define QD_QDMEDIAENTRY_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qdsd.h"
#include "qduuid.h"

// The web media settings of one face: URLs, play and display options, size,
// controls, permissions and a white list of URL patterns.
class QDMediaEntry
{
public:
    // setControls uses MINI as its upper bound, so a value added after it would be refused until
    // that check changes.
    enum MediaControls
    {
        STANDARD = 0,
        MINI = 1
    };

    static constexpr std::uint8_t PERM_OWNER = 0x1;
    static constexpr std::uint8_t PERM_GROUP = 0x2;
    static constexpr std::uint8_t PERM_ANYONE = 0x4;
    static constexpr std::uint8_t PERM_ALL = PERM_OWNER | PERM_GROUP | PERM_ANYONE;
    // Applied by both permission setters: 0x0F is stored as 0x07.
    static constexpr std::uint8_t PERM_MASK = PERM_ALL;

    static constexpr std::size_t MAX_URL_LENGTH = 1024;
    static constexpr std::uint16_t MAX_WIDTH_PIXELS = 2048;
    static constexpr std::uint16_t MAX_HEIGHT_PIXELS = 2048;
    // Total over the whole list, counting one extra byte per pattern; MAX_WHITELIST_COUNT applies
    // as well, and whichever limit is reached first stops the list.
    static constexpr std::size_t MAX_WHITELIST_SIZE = 1024;
    static constexpr std::size_t MAX_WHITELIST_COUNT = 64;

    // Status codes of setWhiteList and of the QDSD readers.
    static constexpr std::uint32_t STATUS_OK = 0;
    // The readers OR these codes together, which works because STATUS_OK is 0 and an error
    // therefore cannot vanish in the sum.
    static constexpr std::uint32_t STATUS_NOT_AN_ARRAY = 1000;
    static constexpr std::uint32_t STATUS_BOUNDS_ERROR = 1002;

    static const char* ALT_IMAGE_ENABLE_KEY;
    static const char* CONTROLS_KEY;
    static const char* CURRENT_URL_KEY;
    static const char* HOME_URL_KEY;
    static const char* AUTO_LOOP_KEY;
    static const char* AUTO_PLAY_KEY;
    static const char* AUTO_SCALE_KEY;
    static const char* AUTO_ZOOM_KEY;
    static const char* FIRST_CLICK_INTERACT_KEY;
    static const char* WIDTH_PIXELS_KEY;
    static const char* HEIGHT_PIXELS_KEY;
    static const char* WHITELIST_ENABLE_KEY;
    static const char* WHITELIST_KEY;
    static const char* PERMS_INTERACT_KEY;
    static const char* PERMS_CONTROL_KEY;

    QDMediaEntry() = default;
    // Written by hand because the unique_ptr member rules out the implicit copy. Declaring the
    // copy operations also suppresses the implicit moves, so moving an entry copies it and leaves
    // the media ID behind.
    QDMediaEntry(const QDMediaEntry& rhs);
    QDMediaEntry& operator=(const QDMediaEntry& rhs);
    virtual ~QDMediaEntry() = default;

    QDSD asQDSD() const;
    // Adds to an existing value, so settings can be stored beside other keys.
    void asQDSD(QDSD& sd) const;
    bool fromQDSD(const QDSD& sd);
    bool mergeFromQDSD(const QDSD& sd);

    bool operator==(const QDMediaEntry& rhs) const;
    bool operator!=(const QDMediaEntry& rhs) const { return !(*this == rhs); }

    bool getAltImageEnable() const { return mAltImageEnable; }
    std::int32_t getControls() const { return mControls; }
    const std::string& getCurrentURL() const { return mCurrentURL; }
    const std::string& getHomeURL() const { return mHomeURL; }
    bool getAutoLoop() const { return mAutoLoop; }
    bool getAutoPlay() const { return mAutoPlay; }
    bool getAutoScale() const { return mAutoScale; }
    bool getAutoZoom() const { return mAutoZoom; }
    bool getFirstClickInteract() const { return mFirstClickInteract; }
    std::uint16_t getWidthPixels() const { return mWidthPixels; }
    std::uint16_t getHeightPixels() const { return mHeightPixels; }
    bool getWhiteListEnable() const { return mWhiteListEnable; }
    // Refers to the list inside the entry; a successful setWhiteList changes what the caller sees
    // through it.
    const std::vector<std::string>& getWhiteList() const { return mWhiteList; }
    std::uint8_t getPermsInteract() const { return mPermsInteract; }
    std::uint8_t getPermsControl() const { return mPermsControl; }

    void setAltImageEnable(bool v) { mAltImageEnable = v; }
    std::uint32_t setControls(std::int32_t v);
    std::uint32_t setCurrentURL(const std::string& url);
    std::uint32_t setHomeURL(const std::string& url);
    void setAutoLoop(bool v) { mAutoLoop = v; }
    void setAutoPlay(bool v) { mAutoPlay = v; }
    void setAutoScale(bool v) { mAutoScale = v; }
    void setAutoZoom(bool v) { mAutoZoom = v; }
    void setFirstClickInteract(bool v) { mFirstClickInteract = v; }
    std::uint32_t setWidthPixels(std::uint16_t v);
    std::uint32_t setHeightPixels(std::uint16_t v);
    void setWhiteListEnable(bool v) { mWhiteListEnable = v; }
    std::uint32_t setWhiteList(const QDSD& whitelist);
    std::uint32_t setWhiteList(const std::vector<std::string>& whitelist);
    void setPermsInteract(std::uint8_t v) { mPermsInteract = v & PERM_MASK; }
    void setPermsControl(std::uint8_t v) { mPermsControl = v & PERM_MASK; }

    bool checkCandidateUrl(const std::string& url) const;
    // Static, so a list can be tried against a URL without an entry; it knows nothing of the
    // enable flag, which checkCandidateUrl handles.
    static bool checkUrlAgainstWhitelist(const std::string& url, const std::vector<std::string>& whitelist);

    // Generated on first use and kept for the entry's life; never copied.
    const QDUUID& getMediaID() const;

private:
    // A new setting has to be added here and also in operator=, operator== and asQDSD, or it will
    // be lost on copying, comparing or saving.
    bool fromQDSDInternal(const QDSD& sd, bool overwrite);

    bool mAltImageEnable = false;
    std::int32_t mControls = STANDARD;
    std::string mCurrentURL;
    std::string mHomeURL;
    bool mAutoLoop = false;
    bool mAutoPlay = false;
    bool mAutoScale = false;
    bool mAutoZoom = false;
    bool mFirstClickInteract = false;
    std::uint16_t mWidthPixels = 0;
    std::uint16_t mHeightPixels = 0;
    bool mWhiteListEnable = false;
    std::vector<std::string> mWhiteList;
    // A new entry grants interaction and control to owner, group and anyone until the permissions
    // are narrowed.
    std::uint8_t mPermsInteract = PERM_ALL;
    std::uint8_t mPermsControl = PERM_ALL;
    // Null until getMediaID is first called; mutable so that this const method can fill it.
    mutable std::unique_ptr<QDUUID> mMediaIDp;
};

#endif
