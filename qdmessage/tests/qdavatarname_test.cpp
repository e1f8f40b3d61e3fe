/*
 * Checks how an avatar name is shown, parsed from a full name, converted to and from QDSD, and
 * ordered. Whether display names and user names appear is set by two static switches that all
 * names share, so TearDown turns both on again for the next test. The frame time is updated before
 * each test because the expiry of a parsed name counts from it.
 */
#include "qdavatarname.h"

#include "qddate.h"
#include "qdframetimer.h"
#include "qdrunframe.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{

class QDAvatarNameTest : public ::testing::Test
{
protected:
    // mClock is a member and already exists here, so the frame time is taken with the test clock
    // in place.
    void SetUp() override { QDFrameTimer::updateFrameTime(); }
    void TearDown() override
    {
        QDAvatarName::setUseDisplayNames(true);
        QDAvatarName::setUseUsernames(true);
    }

    // The display name, user name and legacy name all differ, so each expected string shows which
    // field it was made from.
    static QDAvatarName annie(bool is_default = false)
    {
        QDAvatarName name;
        name.mUsername = "ann.lee";
        name.mDisplayName = "Annie";
        name.mLegacyFirstName = "Ann";
        name.mLegacyLastName = "Lee";
        name.mIsDisplayNameDefault = is_default;
        return name;
    }

    qdtest::TestClock mClock;
};

TEST_F(QDAvatarNameTest, Formatting)
{
    struct Case
    {
        bool display_names;
        bool usernames;
        bool is_default;
        bool parentheses;
        bool force;
        const char* complete;
    };
    // Force overrides both switches: "Annie (ann.lee)" appears even with user names or display
    // names turned off. A default display name drops the user name in every case, forced or not.
    // Without parentheses the user name stands in spaced brackets after two blanks.
    const Case cases[] = {
        {true, true, false, true, false, "Annie (ann.lee)"},
        {true, true, false, false, false, "Annie  [ ann.lee ]"},
        {true, false, false, true, false, "Annie"},
        {true, false, false, true, true, "Annie (ann.lee)"},
        {false, true, false, true, false, "Ann Lee"},
        {false, true, false, true, true, "Annie (ann.lee)"},
        {true, true, true, true, false, "Annie"},
        {true, true, true, true, true, "Annie"},
        {false, true, true, true, false, "Ann Lee"},
        {false, false, true, true, true, "Annie"},
    };
    for (const Case& c : cases)
    {
        QDAvatarName::setUseDisplayNames(c.display_names);
        QDAvatarName::setUseUsernames(c.usernames);
        // The five flags are printed as digits, so a failure names its row: 11010 is the first
        // one.
        EXPECT_EQ(c.complete, annie(c.is_default).getCompleteName(c.parentheses, c.force))
            << c.display_names << c.usernames << c.is_default << c.parentheses << c.force;
    }

    QDAvatarName::setUseDisplayNames(false);
    EXPECT_EQ("Ann Lee", annie().getDisplayName(false));
    EXPECT_EQ("Annie", annie().getDisplayName(true));
    QDAvatarName::setUseDisplayNames(true);
    EXPECT_EQ("Annie", annie().getDisplayName(false));
    EXPECT_EQ("ann.lee", annie().getUserName(true));
    EXPECT_EQ("Ann Lee", annie().getUserName(false));
    EXPECT_EQ("Ann Lee", annie().getLegacyName());

    QDAvatarName bob;
    bob.mUsername = "bob";
    bob.mDisplayName = "Bobby";
    bob.mLegacyFirstName = "Bob";
    bob.mLegacyLastName = "Resident";
    // The last name Resident is left out of the user name, whichever argument is passed, but the
    // legacy name keeps it.
    EXPECT_EQ("Bob", bob.getUserName(true));
    EXPECT_EQ("Bob", bob.getUserName(false));
    EXPECT_EQ("Bob Resident", bob.getLegacyName());

    const QDAvatarName empty;
    // A name that was never filled in has the largest possible expiry, and its texts are empty,
    // with no stray blanks or brackets.
    EXPECT_EQ(std::numeric_limits<double>::max(), empty.mExpires);
    EXPECT_EQ("", empty.getCompleteName());
    EXPECT_EQ("", empty.getUserName());
    EXPECT_EQ("", empty.getLegacyName());
    EXPECT_EQ("", empty.getDisplayName());
}

TEST_F(QDAvatarNameTest, FromString)
{
    struct Case
    {
        std::string full;
        const char* username;
        const char* display;
        const char* first;
        const char* last;
        const char* legacy;
    };
    // The split is at the first blank: "Ann van Lee" gives "Ann" and "van Lee", and the user name
    // is the lower-case "ann.van lee". Only the exact last name "Resident" is dropped; "resident"
    // is kept. A single word has no last name, so its legacy name ends in a blank.
    const Case cases[] = {
        {"Ann Lee", "ann.lee", "Ann Lee", "Ann", "Lee", "Ann Lee"},
        {"Bob Resident", "Bob", "Bob", "Bob", "Resident", "Bob Resident"},
        {"Bob", "Bob", "Bob", "Bob", "", "Bob "},
        {"Ann van Lee", "ann.van lee", "Ann van Lee", "Ann", "van Lee", "Ann van Lee"},
        {"Bob resident", "bob.resident", "Bob resident", "Bob", "resident", "Bob resident"},
    };
    for (const Case& c : cases)
    {
        QDAvatarName name;
        name.fromString(c.full);
        EXPECT_EQ(c.username, name.mUsername) << c.full;
        EXPECT_EQ(c.display, name.mDisplayName) << c.full;
        EXPECT_EQ(c.first, name.mLegacyFirstName) << c.full;
        EXPECT_EQ(c.last, name.mLegacyLastName) << c.full;
        EXPECT_EQ(c.legacy, name.getLegacyName()) << c.full;
        EXPECT_TRUE(name.mIsDisplayNameDefault);
        EXPECT_TRUE(name.mIsProvisional);
        // A parsed name is provisional and lasts 60 seconds from the current frame time.
        EXPECT_DOUBLE_EQ(QDFrameTimer::getTotalSeconds() + 60.0, name.mExpires);
    }
}

TEST_F(QDAvatarNameTest, QDSDForm)
{
    // Written by hand: the keys and types a name service sends.
    QDSD sd;
    sd["username"] = "ann.lee";
    sd["display_name"] = "Annie";
    sd["legacy_first_name"] = "Ann";
    sd["legacy_last_name"] = "Lee";
    sd["is_display_name_default"] = true;
    sd["display_name_expires"] = QDDate(std::string("2024-03-03T14:05:09Z"));
    sd["display_name_next_update"] = QDDate(std::string("2024-04-01T00:00:00Z"));

    QDAvatarName name;
    name.mIsProvisional = true;
    name.fromQDSD(sd);
    EXPECT_EQ("ann.lee", name.mUsername);
    EXPECT_EQ("Annie", name.mDisplayName);
    EXPECT_EQ("Ann", name.mLegacyFirstName);
    EXPECT_EQ("Lee", name.mLegacyLastName);
    EXPECT_TRUE(name.mIsDisplayNameDefault);
    // Dates become seconds since 1970 in UTC: 1709424000 for 3 March 2024 plus 50709 for 14:05:09
    // gives 1709474709.
    EXPECT_DOUBLE_EQ(1709474709.0, name.mExpires);
    EXPECT_DOUBLE_EQ(1711929600.0, name.mNextUpdate);
    // Set before the conversion and still set after it: the QDSD form does not carry this flag, so
    // reading one leaves it alone.
    EXPECT_TRUE(name.mIsProvisional);

    const QDSD back = name.asQDSD();
    EXPECT_EQ(7, back.size());
    for (const char* key : {"username", "display_name", "legacy_first_name", "legacy_last_name",
                            "is_display_name_default", "display_name_expires", "display_name_next_update"})
    {
        // The type is compared as well as the text, since a date sent back as a string could look
        // the same.
        EXPECT_EQ(sd[key].type(), back[key].type()) << key;
        EXPECT_EQ(sd[key].asString(), back[key].asString()) << key;
    }

    QDSD no_display = sd;
    no_display["display_name"] = "";
    name.fromQDSD(no_display);
    // An empty display name falls back to the user name.
    EXPECT_EQ("ann.lee", name.mDisplayName);

    QDAvatarName missing;
    missing.fromQDSD(QDSD::emptyMap());
    // A missing expiry overwrites the large default with 0, the start of 1970, rather than leaving
    // it.
    EXPECT_EQ(0.0, missing.mExpires);
    EXPECT_FALSE(missing.mIsDisplayNameDefault);
}

TEST_F(QDAvatarNameTest, Ordering)
{
    QDAvatarName a;
    a.mUsername = "ann";
    QDAvatarName b;
    b.mUsername = "ann.lee";
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
    QDAvatarName c = b;
    c.mDisplayName = "Z";
    // The user names are equal here, so the display name decides.
    EXPECT_TRUE(b < c);
    // A name must not come before itself, as sorted containers require.
    EXPECT_FALSE(b < b);
}

} // namespace
