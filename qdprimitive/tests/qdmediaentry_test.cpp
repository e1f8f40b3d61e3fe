/*
 * Checks which values a media entry accepts, keeps or refuses, going through its setters, its
 * keyed form and its URL filter. The limit tests reuse a single entry, so a refused value is
 * recognised by the earlier one still being there. Replacing and merging are set against each
 * other: the first resets fields whose keys are missing, the second leaves them alone. The URL
 * cases use both a bare pattern list and an entry whose switch is on or off.
 */
#include "qdmediaentry.h"

#include <gtest/gtest.h>

TEST(QDMediaEntryTest, BoundsAreCheckedKeyByKey)
{
    QDMediaEntry entry;
    QDSD sd;
    sd[QDMediaEntry::CURRENT_URL_KEY] = std::string(1024, 'a');
    EXPECT_TRUE(entry.mergeFromQDSD(sd));
    EXPECT_EQ(1024u, entry.getCurrentURL().size());
    sd[QDMediaEntry::CURRENT_URL_KEY] = std::string(1025, 'b');
    EXPECT_FALSE(entry.mergeFromQDSD(sd));
    EXPECT_EQ(std::string(1024, 'a'), entry.getCurrentURL());

    struct Case
    {
        const char* key;
        int value;
        bool accepted;
        int stored;
    };
    // Rows build on each other, so their order matters: 2049 is refused and 2048 from the row
    // before stays, and -1 leaves the controls at 1. 2048 + 65536 is cut to sixteen bits before
    // the limit is tested and so passes as 2048. Permissions keep only three bits, turning 15 into
    // 7.
    const Case cases[] = {
        {QDMediaEntry::WIDTH_PIXELS_KEY, 2048, true, 2048},
        {QDMediaEntry::WIDTH_PIXELS_KEY, 2049, false, 2048},
        {QDMediaEntry::HEIGHT_PIXELS_KEY, 2048 + 65536, true, 2048},
        {QDMediaEntry::CONTROLS_KEY, 1, true, 1},
        {QDMediaEntry::CONTROLS_KEY, -1, false, 1},
        {QDMediaEntry::PERMS_INTERACT_KEY, 15, true, 7},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.key);
        QDSD one;
        one[c.key] = c.value;
        EXPECT_EQ(c.accepted, entry.mergeFromQDSD(one));
        EXPECT_EQ(c.stored, entry.asQDSD()[c.key].asInteger());
    }
}

TEST(QDMediaEntryTest, FromQDSDReplacesEverythingAndMergeOnlyWhatIsThere)
{
    QDMediaEntry entry;
    entry.setHomeURL("http://home.example/");
    entry.setWidthPixels(10);
    entry.setWhiteList(std::vector<std::string>{"a.example"});
    EXPECT_TRUE(entry.fromQDSD(QDSD::emptyMap()));
    EXPECT_EQ("", entry.getHomeURL());
    EXPECT_EQ(0, entry.getWidthPixels());
    EXPECT_TRUE(entry.getWhiteList().empty());
    EXPECT_EQ(0, entry.getPermsInteract());
    EXPECT_EQ(0, entry.getPermsControl());
    EXPECT_FALSE(entry.getAutoPlay());

    entry.setHomeURL("http://home.example/");
    QDSD play;
    play[QDMediaEntry::AUTO_PLAY_KEY] = true;
    EXPECT_TRUE(entry.mergeFromQDSD(play));
    EXPECT_TRUE(entry.getAutoPlay());
    EXPECT_EQ("http://home.example/", entry.getHomeURL());

    const QDSD sd = entry.asQDSD();
    EXPECT_FALSE(sd.has(QDMediaEntry::WHITELIST_KEY)) << "an empty white list leaves no key";
    QDMediaEntry copy;
    EXPECT_TRUE(copy.fromQDSD(sd));
    EXPECT_TRUE(copy == entry);
}

TEST(QDMediaEntryTest, WhiteListLimits)
{
    QDMediaEntry entry;
    const auto list = [](std::size_t count, std::size_t length)
    {
        QDSD sd = QDSD::emptyArray();
        for (std::size_t i = 0; i < count; ++i)
        {
            sd.append(std::string(length, 'x'));
        }
        return sd;
    };
    EXPECT_EQ(QDMediaEntry::STATUS_OK, entry.setWhiteList(list(64, 1)));
    EXPECT_EQ(64u, entry.getWhiteList().size());
    EXPECT_EQ(QDMediaEntry::STATUS_BOUNDS_ERROR, entry.setWhiteList(list(65, 1)));
    EXPECT_EQ(64u, entry.getWhiteList().size()) << "a refused list leaves the old one";
    // Length is limited besides the count: one string of 1023 characters is accepted, one of 1024
    // is not.
    EXPECT_EQ(QDMediaEntry::STATUS_OK, entry.setWhiteList(list(1, 1023)));
    EXPECT_EQ(QDMediaEntry::STATUS_BOUNDS_ERROR, entry.setWhiteList(list(1, 1024)));
    EXPECT_EQ(QDMediaEntry::STATUS_NOT_AN_ARRAY, entry.setWhiteList(QDSD("a.example")));
    // An undefined value is taken as a request to clear the list, unlike a string, which is
    // refused as a non-array.
    EXPECT_EQ(QDMediaEntry::STATUS_OK, entry.setWhiteList(QDSD()));
    EXPECT_TRUE(entry.getWhiteList().empty());
}

TEST(QDMediaEntryTest, UrlsAgainstWhiteList)
{
    QDMediaEntry entry;
    entry.setWhiteListEnable(true);
    EXPECT_TRUE(entry.checkCandidateUrl("http://anything.example/")) << "an empty list allows all";

    struct Case
    {
        const char* pattern;
        const char* url;
        bool allowed;
    };
    // Without a scheme a pattern fits http and https, with one it fits that scheme alone. The dot
    // in *.example.com has to be present in the host, a star in the path also spans slashes, and
    // host case is ignored. The last pattern would send a backtracking regex engine into
    // exponential time on this input; here it has to come back as a plain mismatch.
    const Case cases[] = {
        {"*.example.com", "http://www.example.com/", true},
        {"*.example.com", "https://a.b.example.com/deep/path?q=1", true},
        {"*.example.com", "http://example.com/", false},
        {"http://host.example/docs/*", "http://HOST.EXAMPLE/docs/index.html", true},
        {"http://host.example/docs/*", "https://host.example/docs/index.html", false},
        {"host.example:8080", "http://host.example:8080/", false},
        {"host.example/*.html", "http://host.example/a/b/c.html", true},
        {"host.example/*.html", "http://host.example/a/b/c.htm", false},
        {"(a+)+$", "http://aaaaaaaaaaaaaaaaaaaaaaaaaaaa!/", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.pattern) + " " + c.url);
        EXPECT_EQ(c.allowed, QDMediaEntry::checkUrlAgainstWhitelist(c.url, {c.pattern}));
    }
    entry.setWhiteList(std::vector<std::string>{"*.example.com"});
    EXPECT_FALSE(entry.checkCandidateUrl("http://other.example/"));
    entry.setWhiteListEnable(false);
    EXPECT_TRUE(entry.checkCandidateUrl("http://other.example/"));
}

TEST(QDMediaEntryTest, MediaIdIsNotCopied)
{
    QDMediaEntry entry;
    const QDUUID id = entry.getMediaID();
    EXPECT_TRUE(id.notNull());
    EXPECT_EQ(id, entry.getMediaID());
    QDMediaEntry copy(entry);
    EXPECT_NE(id, copy.getMediaID());
    copy = entry;
    EXPECT_NE(id, copy.getMediaID()) << "an assigned entry keeps its own id";
}
