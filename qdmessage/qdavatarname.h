#ifndef QD_QDAVATARNAME_H
#define QD_QDAVATARNAME_H

#include "qdsd.h"

#include <string>

// What is known of one avatar's name: user name, display name, legacy first
// and last names, and when the record goes stale. Every place that shows a
// resident's name formats it through these getters.
class QDAvatarName
{
public:
    QDAvatarName();

    bool operator<(const QDAvatarName& rhs) const;

    QDSD asQDSD() const;
    void fromQDSD(const QDSD& sd);
    // A provisional record from a plain "First Last" name, stale in 60 s.
    void fromString(const std::string& full_name);

    // Stale that many seconds from now.
    void setExpires(double expires);

    // The display name followed by the user name: " (user)" with
    // parentheses, "  [ user ]" without.
    std::string getCompleteName(bool use_parentheses = true, bool force_use_complete_name = false) const;
    std::string getUserName(bool lowercase = false) const;
    std::string getLegacyName() const;
    std::string getDisplayName(bool force_use_display_name = false) const;

    void dump() const;

    static void setUseDisplayNames(bool use);
    static bool useDisplayNames();
    static void setUseUsernames(bool use);
    static bool useUsernames();

    // Seconds since the epoch, on the frame clock.
    double mExpires;
    double mNextUpdate;
    std::string mUsername;
    std::string mDisplayName;
    std::string mLegacyFirstName;
    std::string mLegacyLastName;
    bool mIsDisplayNameDefault;
    // Made from a plain full name; never saved.
    bool mIsProvisional;

private:
    static bool sUseDisplayNames;
    static bool sUseUsernames;
};

#endif
