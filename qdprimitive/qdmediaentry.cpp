/*
 * Stores the media settings of a face, converts them to and from QDSD, and decides whether a URL
 * may be visited. Both readers share fromQDSDInternal, which passes the bounded values through the
 * public setters, so data from outside meets the same limits as direct calls. A rejected value
 * leaves its field as it was, while the remaining fields are still read. The URL check splits the
 * candidate and each white list entry into scheme, authority and path and matches them part by
 * part as wildcard patterns.
 */
#include "qdmediaentry.h"

#include <boost/regex.hpp>

#include "qdregex.h"
#include "qduri.h"

const char* QDMediaEntry::ALT_IMAGE_ENABLE_KEY = "alt_image_enable";
const char* QDMediaEntry::CONTROLS_KEY = "controls";
const char* QDMediaEntry::CURRENT_URL_KEY = "current_url";
const char* QDMediaEntry::HOME_URL_KEY = "home_url";
const char* QDMediaEntry::AUTO_LOOP_KEY = "auto_loop";
const char* QDMediaEntry::AUTO_PLAY_KEY = "auto_play";
const char* QDMediaEntry::AUTO_SCALE_KEY = "auto_scale";
const char* QDMediaEntry::AUTO_ZOOM_KEY = "auto_zoom";
const char* QDMediaEntry::FIRST_CLICK_INTERACT_KEY = "first_click_interact";
const char* QDMediaEntry::WIDTH_PIXELS_KEY = "width_pixels";
const char* QDMediaEntry::HEIGHT_PIXELS_KEY = "height_pixels";
const char* QDMediaEntry::WHITELIST_ENABLE_KEY = "whitelist_enable";
const char* QDMediaEntry::WHITELIST_KEY = "whitelist";
const char* QDMediaEntry::PERMS_INTERACT_KEY = "perms_interact";
const char* QDMediaEntry::PERMS_CONTROL_KEY = "perms_control";

// The members already have their default values here, so the assignment works on a complete object
// and the new entry starts without a media ID.
QDMediaEntry::QDMediaEntry(const QDMediaEntry& rhs)
{
    *this = rhs;
}

// Leaves mMediaIDp alone: the target keeps the ID it already has, or generates its own later.
QDMediaEntry& QDMediaEntry::operator=(const QDMediaEntry& rhs)
{
    if (this != &rhs)
    {
        mAltImageEnable = rhs.mAltImageEnable;
        mControls = rhs.mControls;
        mCurrentURL = rhs.mCurrentURL;
        mHomeURL = rhs.mHomeURL;
        mAutoLoop = rhs.mAutoLoop;
        mAutoPlay = rhs.mAutoPlay;
        mAutoScale = rhs.mAutoScale;
        mAutoZoom = rhs.mAutoZoom;
        mFirstClickInteract = rhs.mFirstClickInteract;
        mWidthPixels = rhs.mWidthPixels;
        mHeightPixels = rhs.mHeightPixels;
        mWhiteListEnable = rhs.mWhiteListEnable;
        mWhiteList = rhs.mWhiteList;
        mPermsInteract = rhs.mPermsInteract;
        mPermsControl = rhs.mPermsControl;
    }
    return *this;
}

QDSD QDMediaEntry::asQDSD() const
{
    QDSD sd;
    asQDSD(sd);
    return sd;
}

// Writes into the caller's value and leaves keys that are not listed here in place.
void QDMediaEntry::asQDSD(QDSD& sd) const
{
    sd[ALT_IMAGE_ENABLE_KEY] = mAltImageEnable;
    sd[CONTROLS_KEY] = int(mControls);
    sd[CURRENT_URL_KEY] = mCurrentURL;
    sd[HOME_URL_KEY] = mHomeURL;
    sd[AUTO_LOOP_KEY] = mAutoLoop;
    sd[AUTO_PLAY_KEY] = mAutoPlay;
    sd[AUTO_SCALE_KEY] = mAutoScale;
    sd[AUTO_ZOOM_KEY] = mAutoZoom;
    sd[FIRST_CLICK_INTERACT_KEY] = mFirstClickInteract;
    sd[WIDTH_PIXELS_KEY] = int(mWidthPixels);
    sd[HEIGHT_PIXELS_KEY] = int(mHeightPixels);
    sd[WHITELIST_ENABLE_KEY] = mWhiteListEnable;
    // Drops an old list first, since append would otherwise add to it. With an empty white list
    // the key stays absent, so mergeFromQDSD on this output leaves the receiver's list unchanged.
    sd.erase(WHITELIST_KEY);
    for (const std::string& pattern : mWhiteList)
    {
        sd[WHITELIST_KEY].append(pattern);
    }
    sd[PERMS_INTERACT_KEY] = int(mPermsInteract);
    sd[PERMS_CONTROL_KEY] = int(mPermsControl);
}

bool QDMediaEntry::fromQDSD(const QDSD& sd)
{
    return fromQDSDInternal(sd, true);
}

bool QDMediaEntry::mergeFromQDSD(const QDSD& sd)
{
    return fromQDSDInternal(sd, false);
}

// With overwrite set, each key is read whether or not it is present; without it, absent keys leave
// their fields alone. The result is false if at least one setter refused its value, but the fields
// accepted before and after that one stay changed, so a failed call is not rolled back.
bool QDMediaEntry::fromQDSDInternal(const QDSD& sd, bool overwrite)
{
    // Codes are combined with OR, so the sum no longer names a single error (1000 | 1002 is 1002);
    // it serves only for the comparison with STATUS_OK at the end.
    std::uint32_t status = STATUS_OK;
    const auto wanted = [&](const char* key) { return overwrite || sd.has(key); };
    const auto value = [&](const char* key) -> const QDSD& { return sd[key]; };

    if (wanted(ALT_IMAGE_ENABLE_KEY))
        mAltImageEnable = value(ALT_IMAGE_ENABLE_KEY).asBoolean();
    if (wanted(CONTROLS_KEY))
        status |= setControls(value(CONTROLS_KEY).asInteger());
    if (wanted(CURRENT_URL_KEY))
        status |= setCurrentURL(value(CURRENT_URL_KEY).asString());
    if (wanted(HOME_URL_KEY))
        status |= setHomeURL(value(HOME_URL_KEY).asString());
    if (wanted(AUTO_LOOP_KEY))
        mAutoLoop = value(AUTO_LOOP_KEY).asBoolean();
    if (wanted(AUTO_PLAY_KEY))
        mAutoPlay = value(AUTO_PLAY_KEY).asBoolean();
    if (wanted(AUTO_SCALE_KEY))
        mAutoScale = value(AUTO_SCALE_KEY).asBoolean();
    if (wanted(AUTO_ZOOM_KEY))
        mAutoZoom = value(AUTO_ZOOM_KEY).asBoolean();
    if (wanted(FIRST_CLICK_INTERACT_KEY))
        mFirstClickInteract = value(FIRST_CLICK_INTERACT_KEY).asBoolean();
    if (wanted(WIDTH_PIXELS_KEY))
        status |= setWidthPixels(std::uint16_t(value(WIDTH_PIXELS_KEY).asInteger()));
    if (wanted(HEIGHT_PIXELS_KEY))
        status |= setHeightPixels(std::uint16_t(value(HEIGHT_PIXELS_KEY).asInteger()));
    if (wanted(WHITELIST_ENABLE_KEY))
        mWhiteListEnable = value(WHITELIST_ENABLE_KEY).asBoolean();
    if (wanted(WHITELIST_KEY))
        status |= setWhiteList(value(WHITELIST_KEY));
    // The permission setters drop unknown bits instead of failing, so they add nothing to status.
    if (wanted(PERMS_INTERACT_KEY))
        setPermsInteract(std::uint8_t(value(PERMS_INTERACT_KEY).asInteger()));
    if (wanted(PERMS_CONTROL_KEY))
        setPermsControl(std::uint8_t(value(PERMS_CONTROL_KEY).asInteger()));
    return status == STATUS_OK;
}

// The media ID takes no part, so a copy equals its source although each has its own ID.
bool QDMediaEntry::operator==(const QDMediaEntry& rhs) const
{
    return mAltImageEnable == rhs.mAltImageEnable && mControls == rhs.mControls &&
           mCurrentURL == rhs.mCurrentURL && mHomeURL == rhs.mHomeURL && mAutoLoop == rhs.mAutoLoop &&
           mAutoPlay == rhs.mAutoPlay && mAutoScale == rhs.mAutoScale && mAutoZoom == rhs.mAutoZoom &&
           mFirstClickInteract == rhs.mFirstClickInteract && mWidthPixels == rhs.mWidthPixels &&
           mHeightPixels == rhs.mHeightPixels && mWhiteListEnable == rhs.mWhiteListEnable &&
           mWhiteList == rhs.mWhiteList && mPermsInteract == rhs.mPermsInteract &&
           mPermsControl == rhs.mPermsControl;
}

std::uint32_t QDMediaEntry::setControls(std::int32_t v)
{
    // The unsigned cast turns negative numbers into large ones, so one comparison checks both
    // ends: -1 becomes 4294967295 and is refused.
    if (std::uint32_t(v) > MINI)
    {
        return STATUS_BOUNDS_ERROR;
    }
    mControls = v;
    return STATUS_OK;
}

std::uint32_t QDMediaEntry::setCurrentURL(const std::string& url)
{
    // The limit counts bytes and is inclusive: 1024 pass, 1025 are refused and the old URL stays.
    if (url.size() > MAX_URL_LENGTH)
    {
        return STATUS_BOUNDS_ERROR;
    }
    mCurrentURL = url;
    return STATUS_OK;
}

std::uint32_t QDMediaEntry::setHomeURL(const std::string& url)
{
    if (url.size() > MAX_URL_LENGTH)
    {
        return STATUS_BOUNDS_ERROR;
    }
    mHomeURL = url;
    return STATUS_OK;
}

std::uint32_t QDMediaEntry::setWidthPixels(std::uint16_t v)
{
    if (v > MAX_WIDTH_PIXELS)
    {
        return STATUS_BOUNDS_ERROR;
    }
    mWidthPixels = v;
    return STATUS_OK;
}

std::uint32_t QDMediaEntry::setHeightPixels(std::uint16_t v)
{
    if (v > MAX_HEIGHT_PIXELS)
    {
        return STATUS_BOUNDS_ERROR;
    }
    mHeightPixels = v;
    return STATUS_OK;
}

std::uint32_t QDMediaEntry::setWhiteList(const QDSD& whitelist)
{
    // An undefined value means no list and clears the patterns, while any other value that is not
    // an array is an error.
    if (whitelist.isUndefined())
    {
        mWhiteList.clear();
        return STATUS_OK;
    }
    if (!whitelist.isArray())
    {
        return STATUS_NOT_AN_ARRAY;
    }
    // Collected in a local list, so an error halfway through leaves mWhiteList as it was.
    std::vector<std::string> patterns;
    std::size_t total = 0;
    for (auto it = whitelist.beginArray(); it != whitelist.endArray(); ++it)
    {
        std::string pattern = it->asString();
        // Each pattern costs one byte more than its length. 64 patterns of 15 characters use 64 *
        // 16 = 1024 and just fit; one more character in any of them exceeds the limit.
        total += pattern.size() + 1;
        if (patterns.size() + 1 > MAX_WHITELIST_COUNT || total > MAX_WHITELIST_SIZE)
        {
            return STATUS_BOUNDS_ERROR;
        }
        patterns.push_back(std::move(pattern));
    }
    mWhiteList = std::move(patterns);
    return STATUS_OK;
}

std::uint32_t QDMediaEntry::setWhiteList(const std::vector<std::string>& whitelist)
{
    // Starts as an array and not as an undefined value, so an empty vector takes the same path
    // through the array checks and yields an empty list.
    QDSD sd = QDSD::emptyArray();
    for (const std::string& pattern : whitelist)
    {
        sd.append(pattern);
    }
    return setWhiteList(sd);
}

bool QDMediaEntry::checkCandidateUrl(const std::string& url) const
{
    // A disabled white list allows any URL; an enabled but empty one does too, through the first
    // test in checkUrlAgainstWhitelist.
    return !mWhiteListEnable || checkUrlAgainstWhitelist(url, mWhiteList);
}

namespace
{

// Whole-text match where "*" stands for any run of characters, ignoring case.
bool qdPatternMatch(const std::string& candidate, const std::string& pattern)
{
    // An empty pattern part sets no condition, so an entry without a scheme accepts any scheme.
    if (pattern.empty())
    {
        return true;
    }
    std::string expression;
    // Each character becomes at most two, so twice the length is enough.
    expression.reserve(pattern.size() * 2);
    for (char c : pattern)
    {
        switch (c)
        {
        case '$':
        case '(':
        case ')':
        case '+':
        case '.':
        case '?':
        case '[':
        case '\\':
        case '^':
        case '{':
        case '|':
            // Characters with a meaning in regular expressions are escaped to stand for
            // themselves, so "a*.b" becomes "a.*\.b" and its dot matches only a dot.
            expression += '\\';
            expression += c;
            break;
        case '*':
            expression += ".*";
            break;
        default:
            expression += c;
            break;
        }
    }
    try
    {
        // The matcher's own complexity limit throws on runaway patterns; that
        // counts as no match.
        const boost::regex regex(expression, boost::regex::perl | boost::regex::icase);
        return qd_regex_match(candidate, regex);
    }
    catch (const std::exception&)
    {
        return false;
    }
}

} // namespace

bool QDMediaEntry::checkUrlAgainstWhitelist(const std::string& url, const std::vector<std::string>& whitelist)
{
    if (whitelist.empty())
    {
        return true;
    }
    const QDURI candidate(url);
    for (const std::string& entry : whitelist)
    {
        QDURI pattern(entry);
        // Tested before the prefix is added below, so an entry without a scheme is not narrowed to
        // http.
        if (!qdPatternMatch(candidate.scheme(), pattern.scheme()))
        {
            continue;
        }
        if (pattern.scheme().empty())
        {
            // Parsed again with a scheme in front, so that the host part of an entry such as
            // "host/path" is read as the authority. The added scheme is not compared with the
            // candidate.
            pattern = QDURI("http://" + entry);
        }
        // Both parts must match within the same entry; the first entry that fits decides, so the
        // order of the list does not affect the result.
        if (qdPatternMatch(candidate.authority(), pattern.authority()) &&
            qdPatternMatch(candidate.escapedPath(), pattern.escapedPath()))
        {
            return true;
        }
    }
    return false;
}

// The first call creates the ID through a mutable member, so this const getter is not a pure read.
// Later calls return a reference to the same object, which must not be used after the entry is
// gone.
const QDUUID& QDMediaEntry::getMediaID() const
{
    if (!mMediaIDp)
    {
        mMediaIDp = std::make_unique<QDUUID>();
        mMediaIDp->generate();
    }
    return *mMediaIDp;
}
