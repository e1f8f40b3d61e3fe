/*
 * Holds one avatar's names and builds the text forms shown for them. A record is filled either
 * from a structured data map by fromQDSD or from a plain full name by fromString, which derives
 * the username and marks the result provisional. The getters then choose between display name,
 * username and legacy name, guided by two static switches that all records share, so flipping a
 * switch changes the result of later calls without touching any record.
 */
#include "qdavatarname.h"

#include "qddate.h"
#include "qderror.h"
#include "qdframetimer.h"

#include <cctype>
#include <limits>

namespace
{
const std::string USERNAME("username");
const std::string DISPLAY_NAME("display_name");
const std::string LEGACY_FIRST_NAME("legacy_first_name");
const std::string LEGACY_LAST_NAME("legacy_last_name");
const std::string IS_DISPLAY_NAME_DEFAULT("is_display_name_default");
const std::string DISPLAY_NAME_EXPIRES("display_name_expires");
const std::string DISPLAY_NAME_NEXT_UPDATE("display_name_next_update");

// Accounts with a single name carry this last name in the legacy form.
const std::string SINGLE_NAME_LAST("Resident");

// Provisional records from a plain full name live this long.
constexpr double PROVISIONAL_LIFETIME = 60.0;

// Takes its text by value, so the caller's string stays unchanged. The cast to unsigned char is
// needed because std::tolower is undefined for negative values, which bytes above 127 can be where
// char is signed.
std::string lowered(std::string text)
{
    for (char& c : text)
    {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}
} // namespace

bool QDAvatarName::sUseDisplayNames = true;
bool QDAvatarName::sUseUsernames = true;

// A new record has the largest possible expiry, so it does not count as expired until fromQDSD,
// fromString or setExpires sets a real time.
QDAvatarName::QDAvatarName()
    : mExpires(std::numeric_limits<double>::max()), mNextUpdate(0.0), mIsDisplayNameDefault(false),
      mIsProvisional(false)
{
}

// Orders by username, then by display name. Records that agree in both are equivalent to an
// ordered container, even if their legacy names or times differ.
bool QDAvatarName::operator<(const QDAvatarName& rhs) const
{
    if (mUsername == rhs.mUsername)
    {
        return mDisplayName < rhs.mDisplayName;
    }
    return mUsername < rhs.mUsername;
}

void QDAvatarName::setUseDisplayNames(bool use)
{
    sUseDisplayNames = use;
}

bool QDAvatarName::useDisplayNames()
{
    return sUseDisplayNames;
}

void QDAvatarName::setUseUsernames(bool use)
{
    sUseUsernames = use;
}

bool QDAvatarName::useUsernames()
{
    return sUseUsernames;
}

QDSD QDAvatarName::asQDSD() const
{
    QDSD sd;
    sd[USERNAME] = mUsername;
    sd[DISPLAY_NAME] = mDisplayName;
    sd[LEGACY_FIRST_NAME] = mLegacyFirstName;
    sd[LEGACY_LAST_NAME] = mLegacyLastName;
    sd[IS_DISPLAY_NAME_DEFAULT] = mIsDisplayNameDefault;
    QDDate expires;
    expires.secondsSinceEpoch(mExpires);
    sd[DISPLAY_NAME_EXPIRES] = expires;
    QDDate next_update;
    next_update.secondsSinceEpoch(mNextUpdate);
    sd[DISPLAY_NAME_NEXT_UPDATE] = next_update;
    return sd;
}

// Overwrites every field that asQDSD writes; the provisional flag is not in the map and keeps its
// value.
void QDAvatarName::fromQDSD(const QDSD& sd)
{
    mUsername = sd[USERNAME].asString();
    mDisplayName = sd[DISPLAY_NAME].asString();
    mLegacyFirstName = sd[LEGACY_FIRST_NAME].asString();
    mLegacyLastName = sd[LEGACY_LAST_NAME].asString();
    mIsDisplayNameDefault = sd[IS_DISPLAY_NAME_DEFAULT].asBoolean();
    mExpires = sd[DISPLAY_NAME_EXPIRES].asDate().secondsSinceEpoch();
    mNextUpdate = sd[DISPLAY_NAME_NEXT_UPDATE].asDate().secondsSinceEpoch();
    // Display getters return this field directly, so a record without a display name shows its
    // username.
    if (mDisplayName.empty())
    {
        mDisplayName = mUsername;
    }
}

// Splits at the first space: "Jane Doe" gives username "jane.doe" and display name "Jane Doe",
// while "Jane Resident" gives "Jane" for both.
void QDAvatarName::fromString(const std::string& full_name)
{
    mDisplayName = full_name;
    const std::size_t space = full_name.find(' ');
    if (space == std::string::npos)
    {
        mLegacyFirstName = full_name;
        mLegacyLastName.clear();
        mUsername = full_name;
        mDisplayName = full_name;
    }
    else
    {
        mLegacyFirstName = full_name.substr(0, space);
        mLegacyLastName = full_name.substr(space + 1);
        if (mLegacyLastName == SINGLE_NAME_LAST)
        {
            mUsername = mLegacyFirstName;
            mDisplayName = mLegacyFirstName;
        }
        else
        {
            mUsername = lowered(mLegacyFirstName + "." + mLegacyLastName);
        }
    }
    mIsDisplayNameDefault = true;
    mIsProvisional = true;
    setExpires(PROVISIONAL_LIFETIME);
}

// The argument is a lifetime in seconds from now, but the field stores an absolute time.
void QDAvatarName::setExpires(double expires)
{
    mExpires = QDFrameTimer::getTotalSeconds() + expires;
}

std::string QDAvatarName::getCompleteName(bool use_parentheses, bool force_use_complete_name) const
{
    if (!sUseDisplayNames && !force_use_complete_name)
    {
        return getUserName(false);
    }
    // A default display name adds nothing to the username, so it stands alone. Otherwise "JD" with
    // username "jane.doe" becomes "JD (jane.doe)" or "JD  [ jane.doe ]".
    if (mUsername.empty() || mIsDisplayNameDefault)
    {
        return mDisplayName;
    }
    std::string name = mDisplayName;
    if (sUseUsernames || force_use_complete_name)
    {
        name += use_parentheses ? " (" + mUsername + ")" : "  [ " + mUsername + " ]";
    }
    return name;
}

std::string QDAvatarName::getLegacyName() const
{
    if (mLegacyFirstName.empty() && mLegacyLastName.empty())
    {
        return mDisplayName;
    }
    return mLegacyFirstName + " " + mLegacyLastName;
}

std::string QDAvatarName::getDisplayName(bool force_use_display_name) const
{
    if (sUseDisplayNames || force_use_display_name)
    {
        return mDisplayName;
    }
    return getUserName(false);
}

// Built from the legacy names, not from mUsername. The lowercase flag affects two-part names only:
// "Jane Doe" becomes "jane.doe", but a single name keeps its case.
std::string QDAvatarName::getUserName(bool lowercase) const
{
    if (mLegacyLastName.empty() || mLegacyLastName == SINGLE_NAME_LAST)
    {
        return mLegacyFirstName.empty() ? mDisplayName : mLegacyFirstName;
    }
    if (lowercase)
    {
        return lowered(mLegacyFirstName + "." + mLegacyLastName);
    }
    return mLegacyFirstName + " " + mLegacyLastName;
}

void QDAvatarName::dump() const
{
    QD_LOG_DEBUG("AvNameCache") << "QDAvatarName: "
                                << "user '" << mUsername << "' "
                                << "display '" << mDisplayName << "' "
                                << "expires in " << mExpires - QDFrameTimer::getTotalSeconds() << " seconds";
}
