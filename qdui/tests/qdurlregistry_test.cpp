/*
 * Pins down how the URL registry finds links in running text and how the entry classes turn them
 * into url, label, query, icon and tool tip. findUrl fills a QDUrlMatch from the entry that
 * recognises the text; other tests call single entries directly. A label that needs a name not yet
 * known comes back as a placeholder, and the real one is delivered later to an observer stored
 * under the id. The fixture swaps the global name cache and seeds one resident, because the labels
 * of people depend on both.
 */
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "qdavatarname.h"
#include "qdavatarnamecache.h"
#include "qdcachename.h"
#include "qdlogcapture.h"
#include "qdtemphome.h"
#include "qdtrans.h"
#include "qdurlentry.h"
#include "qdurlregistry.h"

namespace
{
const std::string AGENT = "12345678-1234-1234-1234-123456789abc";
const std::string GROUP = "aaaaaaaa-1234-1234-1234-123456789abc";

// Opens the protected helpers of the base to the tests.
class ProbeEntry : public QDUrlEntryBase
{
public:
    using QDUrlEntryBase::addObserver;
    using QDUrlEntryBase::escapeUrl;
    using QDUrlEntryBase::getIDStringFromUrl;
    using QDUrlEntryBase::getLabelFromWikiLink;
    using QDUrlEntryBase::getUrlFromWikiLink;
    using QDUrlEntryBase::urlToGreyQuery;
    using QDUrlEntryBase::urlToLabelWithGreyQuery;
};

std::string tr(const char* key)
{
    return QDTrans::getString(key);
}

// Gives each test a name cache of its own and one known resident, AGENT, so labels for that id are
// complete at once.
class QDUrlRegistryTest : public qdtest::TempHomeTest
{
protected:
    void SetUp() override
    {
        qdtest::TempHomeTest::SetUp();
        // The global pointer is saved here and put back in TearDown, after the replacement has
        // been deleted.
        mOldCacheName = gCacheName;
        gCacheName = new QDCacheName(nullptr);
        QDAvatarName name;
        name.mUsername = "jane.doe";
        name.mDisplayName = "Jane";
        name.mLegacyFirstName = "Jane";
        name.mLegacyLastName = "Doe";
        name.mIsDisplayNameDefault = false;
        // A far-off expiry keeps the record from counting as stale while the tests run.
        name.mExpires = 1e12;
        // Kept so that expected labels can be computed with getCompleteName instead of being
        // spelled out.
        mName = name;
        // Names are answered from memory once the cache has started idling.
        QDAvatarNameCache::getInstance()->idle();
        QDAvatarNameCache::getInstance()->insert(QDUUID(AGENT), name);
    }
    void TearDown() override
    {
        // The avatar name cache is a singleton that outlives the fixture, so the seeded record is
        // removed by hand.
        QDAvatarNameCache::getInstance()->erase(QDUUID(AGENT));
        delete gCacheName;
        gCacheName = mOldCacheName;
        qdtest::TempHomeTest::TearDown();
    }

    QDUrlRegistry& registry() { return *QDUrlRegistry::getInstance(); }

    QDCacheName* mOldCacheName = nullptr;
    QDAvatarName mName;
};
} // namespace

TEST_F(QDUrlRegistryTest, FindsEachKindOfLinkInText)
{
    struct Case
    {
        // A std::string because one text contains a NUL: its explicit length 22 (3 + 1 + 18) keeps
        // the part behind the NUL, which a plain literal would lose.
        std::string text;
        bool trusted;
        bool found;
        std::uint32_t start;
        std::uint32_t end;
        std::string url;
        std::string label;
        std::string query;
    };
    const std::string agent_about = "vantomere:///app/agent/" + AGENT + "/about";
    const std::string group_about = "x-grid-location-info://grid.example.net/app/group/" + GROUP + "/about";
    const std::vector<Case> cases = {
        // Near-misses: no sign, capital "WWW." is no sign, text after a NUL is not searched.
        {"hello world", false, false, 0, 0, "", "", ""},
        {"WWW.example.org", false, false, 0, 0, "", "", ""},
        {std::string("abc\0http://example.com", 22), false, false, 0, 0, "", "", ""},
        {"ftp://example.com", false, false, 0, 0, "", "", ""},
        // Web addresses and the punctuation that ends them.
        {"see http://example.com/path. ok", false, true, 4, 26, "http://example.com/path",
         "http://example.com", "/path"},
        {"(http://example.com)", false, true, 1, 18, "http://example.com", "http://example.com", ""},
        {"http://example.com/a_(b)", false, true, 0, 23, "http://example.com/a_(b)", "http://example.com",
         "/a_(b)"},
        {"go https://example.com/a b", false, true, 3, 23, "https://example.com/a", "https://example.com",
         "/a"},
        {"http://example.com/a%20b c", false, true, 0, 23, "http://example.com/a%20b", "http://example.com",
         "/a b"},
        {"http://[::1]:8080/x", false, true, 0, 18, "http://[::1]:8080/x", "http://[::1]", ":8080/x"},
        {"https://www.vantomere.com/", false, true, 0, 25, "https://www.vantomere.com/",
         "https://www.vantomere.com", "/"},
        // A link glued to a preceding "@" is no link at all.
        {"x@http://example.com", false, false, 0, 0, "", "", ""},
        // E-mail.
        {"mail bob@example.org now", false, true, 5, 19, "mailto:bob@example.org", "bob@example.org", ""},
        // Locations.
        {"https://maps.vantomere.com/vantomere/Region%20Name/10/20/30", false, true, 0, 58,
         "https://maps.vantomere.com/vantomere/Region%20Name/10/20/30", "Region Name (10,20,30)", ""},
        {"vantomere://Region/10/20/30", false, true, 0, 26, "vantomere://Region/10/20/30",
         "Region (10,20,30)", ""},
        {"vantomere://Region/300/20/5", false, true, 0, 26, "vantomere://Region/300/20/5",
         "vantomere://Region/300/20/5", ""},
        {"vantomere:///app/teleport/Region/1/2/3", false, true, 0, 37,
         "vantomere:///app/teleport/Region/1/2/3", tr("VNurlLabelTeleport") + " Region (1,2,3)", ""},
        {"vantomere:///app/worldmap/Region", false, true, 0, 31, "vantomere:///app/worldmap/Region",
         tr("VNurlLabelShowOnMap") + " Region (128,128,0)", ""},
        {"vantomere:///app/region/My%20Place/5/6", false, true, 0, 37,
         "vantomere:///app/region/My%20Place/5/6", "My Place (5,6)", ""},
        // People, groups, objects, chat and other application links.
        {"hi " + agent_about, false, true, 3, std::uint32_t(3 + agent_about.size() - 1), agent_about,
         mName.getCompleteName(true, false), ""},
        {"vantomere:///app/agent/" + AGENT + "/username", false, true, 0, 67,
         "vantomere:///app/agent/" + AGENT + "/username", "jane.doe", ""},
        {"vantomere:///app/agent/00000000-0000-0000-0000-000000000000/about", false, true, 0, 64,
         "vantomere:///app/agent/00000000-0000-0000-0000-000000000000/about", tr("AvatarNameNobody"), ""},
        {"vantomere:///app/objectim/" + AGENT + "?name=Box%20One&owner=x", false, true, 0, 84,
         "vantomere:///app/objectim/" + AGENT + "?name=Box%20One&owner=x", "Box One", ""},
        {"vantomere:///app/inventory/" + AGENT + "/select?name=My%20Hat", false, true, 0, 83,
         "vantomere:///app/inventory/" + AGENT + "/select?name=My%20Hat", "My Hat", ""},
        {"vantomere:///app/chat/5/hello", false, true, 0, 28, "vantomere:///app/chat/5/hello",
         "vantomere:///app/chat/5/hello", ""},
        {"vantomere:///app/login?x=1", false, true, 0, 25, "vantomere:///app/login?x=1",
         "vantomere:///app/login?x=1", ""},
        // Labelled links, and labels that spell another address.
        {"[http://example.com Example]", false, true, 0, 27, "http://example.com", "Example", ""},
        {"[http://evil.com www.good.com]", false, true, 1, 15, "http://evil.com", "http://evil.com", ""},
        {"[http://evil.com good\xEF\xBC\x8E"
         "com]",
         false, true, 1, 15, "http://evil.com", "http://evil.com", ""},
        {"[http://evil.com g\xE2\x80\x8Bo\xE2\x80\x8Bod.com]", false, true, 1, 15, "http://evil.com",
         "http://evil.com", ""},
        {"[vantomere:///app/chat/5/x Chat here]", false, true, 0, 36, "vantomere:///app/chat/5/x",
         "Chat here", ""},
        // A user part in front of the host never makes the label show it.
        {"http://vantomere.com@evil.com/x", false, true, 0, 30, "http://vantomere.com@evil.com/x",
         "http://evil.com", "/x"},
        // Markup.
        {"<NoLink>http://a.com</nolink>", false, true, 0, 28, "http://a.com", "http://a.com", ""},
        {"<icon>Generic_Person</icon>", false, false, 0, 0, "", "", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        // A fresh match for each case, so that a text without a link must leave it empty.
        QDUrlMatch match;
        // ASSERT ends the whole test at the first wrong answer, since the fields checked below
        // mean nothing then; the trace above names the text.
        ASSERT_EQ(registry().findUrl(c.text, match, QDUrlRegistryNullCallback, c.trusted), c.found);
        if (!c.found)
        {
            EXPECT_TRUE(match.empty());
            continue;
        }
        EXPECT_EQ(match.getStart(), c.start);
        EXPECT_EQ(match.getEnd(), c.end);
        EXPECT_EQ(match.getUrl(), c.url);
        EXPECT_EQ(match.getLabel(), c.label);
        EXPECT_EQ(match.getQuery(), c.query);
        // Holds for <nolink> text as well: its style carries the address although it is not drawn
        // as a link.
        EXPECT_EQ(match.getStyle().link_href(), c.url);
    }
}

TEST_F(QDUrlRegistryTest, MatchAnswersOfTrustedAndMarkupKinds)
{
    // One match serves the whole test; each successful findUrl overwrites what the search before
    // it left.
    QDUrlMatch match;
    ASSERT_TRUE(
        registry().findUrl("https://maps.vantomere.com/vantomere/R/1/2/3", match, QDUrlRegistryNullCallback));
    // An address on the maps host makes the match trusted without the caller asking for it.
    EXPECT_TRUE(match.isTrusted());
    EXPECT_EQ(match.getIcon(), "Hand");
    EXPECT_EQ(match.getLocation(), "R/1/2/3");
    EXPECT_EQ(match.getMenuName(), "menu_url_vnurl.xml");

    // Icons only for trusted text, and never in a text that mentions "Hand".
    ASSERT_TRUE(registry().findUrl("<icon> Generic_Person </icon>", match, QDUrlRegistryNullCallback, true));
    // Spaces around the icon name are trimmed. The empty tag below still counts as a match, with
    // an empty icon name.
    EXPECT_EQ(match.getIcon(), "Generic_Person");
    EXPECT_EQ(match.getLabel(), "");
    ASSERT_TRUE(registry().findUrl("<icon></icon>", match, QDUrlRegistryNullCallback, true));
    EXPECT_EQ(match.getIcon(), "");
    EXPECT_FALSE(registry().findUrl("Hand <icon>x</icon>", match, QDUrlRegistryNullCallback, true));

    ASSERT_TRUE(registry().findUrl("<nolink> a  b </NOLINK>", match, QDUrlRegistryNullCallback));
    // Inside <nolink> the spaces are kept as they are, and the tags are recognised in either case.
    EXPECT_EQ(match.getLabel(), " a  b ");
    EXPECT_FALSE(match.getStyle().is_link());

    const std::string agent = "vantomere:///app/agent/" + AGENT;
    ASSERT_TRUE(registry().findUrl(agent + "/pay", match, QDUrlRegistryNullCallback));
    // The verb of the link goes in front of the resident's name; /about, by contrast, shows the
    // name alone.
    EXPECT_EQ(match.getLabel(), tr("VNappAgentPay") + " " + mName.getCompleteName(true, false));
    EXPECT_EQ(match.getTooltip(), tr("TooltipAgentPay"));
    EXPECT_EQ(match.getID(), QDUUID(AGENT));
    EXPECT_FALSE(match.underlineOnHoverOnly());
    ASSERT_TRUE(registry().findUrl(agent + "/removefriend", match, QDUrlRegistryNullCallback));
    EXPECT_EQ(match.getLabel(), tr("VNappAgentRemoveFriend") + " " + mName.getCompleteName(true, false));
    // This verb shares the general agent tool tip, unlike /pay and /inspect.
    EXPECT_EQ(match.getTooltip(), tr("TooltipAgentUrl"));
    ASSERT_TRUE(registry().findUrl(agent + "/about", match, QDUrlRegistryNullCallback));
    EXPECT_TRUE(match.underlineOnHoverOnly());
    EXPECT_EQ(match.getIcon(), "Generic_Person");
    ASSERT_TRUE(registry().findUrl(agent + "/displayname", match, QDUrlRegistryNullCallback));
    // The name-only form is shown as plain text, so its style is no link.
    EXPECT_FALSE(match.getStyle().is_link());

    // A labelled application link takes the tool tip and underlining of the link inside it.
    ASSERT_TRUE(registry().findUrl("[" + agent + "/inspect Someone]", match, QDUrlRegistryNullCallback));
    EXPECT_EQ(match.getLabel(), "Someone");
    EXPECT_EQ(match.getTooltip(), tr("TooltipAgentInspect"));
    EXPECT_TRUE(match.underlineOnHoverOnly());
}

TEST_F(QDUrlRegistryTest, WholeTextsAndWideTexts)
{
    // True only when the match spans the text from its first to its last character. A leading
    // space shifts the start, and a closing full stop is not part of the link, so both fail below.
    EXPECT_TRUE(registry().isUrl("http://example.com"));
    EXPECT_FALSE(registry().isUrl(" http://example.com"));
    EXPECT_FALSE(registry().isUrl("http://example.com."));
    EXPECT_FALSE(registry().isUrl(""));

    QDUrlMatch narrow;
    ASSERT_TRUE(registry().findUrl("\xC3\xA9 http://example.com", narrow, QDUrlRegistryNullCallback));
    // Narrow offsets count bytes: the accented letter takes two and the space one, so the link
    // starts at 3. In the wide text the letter is one character, giving a start of 2 and an end of
    // 2 + 18 - 1 = 19.
    EXPECT_EQ(narrow.getStart(), 3u);
    QDUrlMatch wide;
    ASSERT_TRUE(registry().findUrl(utf8str_to_wstring("\xC3\xA9 http://example.com"), wide,
                                   QDUrlRegistryNullCallback));
    EXPECT_EQ(wide.getStart(), 2u);
    EXPECT_EQ(wide.getEnd(), 19u);
    EXPECT_FALSE(wide.isTrusted());

    // The escaped url of a non-ASCII address does not occur in the wide text.
    EXPECT_TRUE(registry().hasUrl(std::string("http://example.com/\xC3\xA9")));
    EXPECT_FALSE(registry().hasUrl(utf8str_to_wstring("http://example.com/\xC3\xA9")));
    EXPECT_FALSE(registry().hasUrl(QDWString()));
}

TEST_F(QDUrlRegistryTest, BaseHelpers)
{
    ProbeEntry entry;
    // Spaces and non-ASCII bytes are encoded, but an existing "%", "#" or "?" is left alone;
    // otherwise %41 would turn into %2541 when an escaped url passes through again.
    EXPECT_EQ(entry.escapeUrl("a b%41\xC3\xA9#?"), "a%20b%41%C3%A9#?");

    const std::string agent = "vantomere:///app/agent/" + AGENT;
    EXPECT_EQ(entry.getIDStringFromUrl(agent + "/about"), AGENT);
    // A closing slash makes no difference, but a further segment after the verb, as in the next
    // check, gives an empty id.
    EXPECT_EQ(entry.getIDStringFromUrl(agent + "/about/"), AGENT);
    EXPECT_EQ(entry.getIDStringFromUrl(agent + "/about/more"), "");
    EXPECT_EQ(entry.getIDStringFromUrl("x-grid-location-info://g.net/app/agent/" + AGENT + "/im"), AGENT);

    // Two spaces separate url and label; both are skipped, and %20 in the label is decoded.
    const std::string wiki = "[" + agent + "/about  Some%20Name]";
    EXPECT_EQ(entry.getUrlFromWikiLink(wiki), agent + "/about");
    EXPECT_EQ(entry.getLabelFromWikiLink(wiki), "Some Name");
    // Texts the patterns never hand over still stay within their bounds.
    for (const char* odd : {"", "[", " ", "[x", "[x ", "[x y"})
    {
        SCOPED_TRACE(odd);
        entry.getUrlFromWikiLink(odd);
        entry.getLabelFromWikiLink(odd);
    }
    EXPECT_EQ(entry.getLabelFromWikiLink("[x y"), "");
    EXPECT_EQ(entry.getUrlFromWikiLink(" x"), "");

    EXPECT_EQ(entry.urlToLabelWithGreyQuery("http://example.com/a?b#c"), "http://example.com");
    EXPECT_EQ(entry.urlToGreyQuery("http://example.com/a?b#c"), "/a?b#c");
    EXPECT_EQ(entry.urlToGreyQuery("http://example.com"), "");

    EXPECT_TRUE(entry.isWikiLinkCorrect("[http://a.com plain]"));
    EXPECT_FALSE(entry.isWikiLinkCorrect("[http://a.com www.b.org]"));
    // The label spells "://" with the full-width forms U+FF1A and U+FF0F and must still be
    // recognised as an address.
    EXPECT_FALSE(entry.isWikiLinkCorrect("[http://a.com http\xEF\xBC\x9A\xEF\xBC\x8F\xEF\xBC\x8F"
                                         "b.org]"));

    // An empty token returns the whole text, a token that does not occur returns nothing.
    EXPECT_EQ(getStringAfterToken("abc", ""), "abc");
    EXPECT_EQ(getStringAfterToken("a://b", "://"), "b");
    EXPECT_EQ(getStringAfterToken("ab", "x"), "");

    QDUrlEntryNoLink nolink;
    // An opening tag with nothing behind it must give an empty url.
    EXPECT_EQ(nolink.getUrl("<nolink>"), "");
}

TEST_F(QDUrlRegistryTest, ObserversDeliverLateLabelsOnce)
{
    ProbeEntry entry;
    std::vector<std::string> seen;
    const auto record = [&seen](const std::string& url, const std::string& label, const std::string& icon)
    { seen.push_back(url + "|" + label + "|" + icon); };
    // Records are kept per id, and one id may have several. callObservers serves those of its id
    // and drops them, so the second call finds nobody while "other" keeps waiting.
    entry.addObserver("id", "u1", record);
    entry.addObserver("id", "u2", record);
    entry.addObserver("other", "u3", record);
    entry.callObservers("id", "Name", "Icon");
    EXPECT_EQ(seen, (std::vector<std::string>{"u1|Name|Icon", "u2|Name|Icon"}));
    entry.callObservers("id", "Again", "");
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(entry.pendingObservers("other"), 1u);

    // Residents: each record gets the verb of its own url.
    QDUrlEntryAgent agent;
    const std::string other_id = "bbbbbbbb-1234-1234-1234-123456789abc";
    const std::string base = "vantomere:///app/agent/" + other_id;
    // This id is not in the name cache, so getLabel answers with the placeholder and stores the
    // callback together with the url.
    EXPECT_EQ(agent.getLabel(base + "/im", record), tr("LoadingData"));
    EXPECT_EQ(agent.getLabel(base + "/mute", record), tr("LoadingData"));
    seen.clear();
    // One name arrives for two waiting links, and each label is built from the stored url: /im and
    // /mute put different verbs before "Bob".
    agent.callObservers(other_id, "Bob", "Generic_Person");
    EXPECT_EQ(seen,
              (std::vector<std::string>{base + "/im|" + tr("VNappAgentIM") + " Bob|Generic_Person",
                                        base + "/mute|" + tr("VNappAgentMute") + " Bob|Generic_Person"}));
}

TEST_F(QDUrlRegistryTest, LabelsWithoutANameService)
{
    QDCacheName* names = gCacheName;
    // Without the global cache even AGENT, whose name SetUp stored in the avatar name cache, gets
    // the loading text.
    gCacheName = nullptr;
    QDUrlEntryAgent agent;
    QDUrlEntryGroup group;
    const auto none = QDUrlRegistryNullCallback;
    EXPECT_EQ(agent.getLabel("vantomere:///app/agent/" + AGENT + "/about", none), tr("LoadingData"));
    EXPECT_EQ(group.getLabel("vantomere:///app/group/" + GROUP + "/about", none), tr("LoadingData"));
    // Restored before the checks go on and before TearDown, which deletes whatever gCacheName
    // points to. The checks above use EXPECT, so a failure there does not skip this line.
    gCacheName = names;
    // The null id needs no lookup and is answered at once; a url without a usable id comes back
    // unchanged as its own label.
    EXPECT_EQ(group.getLabel("vantomere:///app/group/00000000-0000-0000-0000-000000000000/about", none),
              tr("GroupNameNone"));
    EXPECT_EQ(group.getLabel("vantomere:///app/group/x", none), "vantomere:///app/group/x");
    EXPECT_EQ(group.getID("vantomere:///app/group/" + GROUP + "/about"), QDUUID(GROUP));
}

TEST_F(QDUrlRegistryTest, LocationChecks)
{
    QDUrlEntryInvalidVNURL entry;
    const std::string map = "https://maps.vantomere.com/vantomere/R";
    // x and y may go up to 256 inclusive, z has no such upper limit, and none may be negative.
    // Missing coordinates are fine. 4294967297 is 2^32 + 1 and would wrap to 1 in 32 bits, so it
    // must be rejected before any narrowing.
    const std::vector<std::pair<std::string, bool>> cases = {
        {map + "/256/256/0", true},
        {map + "/257/1/1", false},
        {map + "/1/-1/1", false},
        {map + "/1/1/-1", false},
        {map + "/1/1/100000", true},
        {map + "/1/1", true},
        {map + "/1", true},
        {map + "/1/4294967297/1", false},
        {"vantomere:///app/teleport/R/10", true},
        {"vantomere://R/300", false},
        {"vantomere://R/10/20", true},
        {"vantomere://R/a/b/c/d", false},
    };
    for (const auto& [url, valid] : cases)
    {
        SCOPED_TRACE(url);
        EXPECT_EQ(entry.isVNURLvalid(url), valid);
    }

    QDUrlEntryPlace place;
    EXPECT_EQ(place.getLabel("vantomere://Region/1/2", QDUrlRegistryNullCallback), "Region (1,2)");
    const std::string grid = "x-grid-location-info://g.net/region/Region/1/2/3";
    // The place entry does not take this grid form apart and returns the url as label, while the
    // teleport entry below shows the grid host in front of the region.
    EXPECT_EQ(place.getLabel(grid, QDUrlRegistryNullCallback), grid);
    QDUrlEntryTeleport teleport;
    EXPECT_EQ(teleport.getLabel("x-grid-location-info://g.net/app/teleport/R/1", QDUrlRegistryNullCallback),
              tr("VNurlLabelTeleport") + " g.net R (1)");
    QDUrlEntryVNURL vnurl;
    const std::string deep = "https://maps.vantomere.com/vantomere/R/1/2/3/4";
    // A fourth number after the region fits no location form, so the label falls back to the url.
    EXPECT_EQ(vnurl.getLabel(deep, QDUrlRegistryNullCallback), deep);

    // The capture has to exist before the call whose message it looks for.
    qdtest::LogCapture log;
    QDUrlEntryRegion region;
    EXPECT_EQ(region.getLabel("vantomere:///app/region", QDUrlRegistryNullCallback),
              "vantomere:///app/region");
    EXPECT_TRUE(log.contains("Failed to parse url [vantomere:///app/region]"));
}

TEST_F(QDUrlRegistryTest, ParcelNamesArriveFromReplies)
{
    QDUrlEntryParcel parcel;
    const std::string id = "cccccccc-1234-1234-1234-123456789abc";
    // The id is in capitals here and in lower case in the reply, and the reply must still find the
    // waiting record.
    const std::string url = "vantomere:///app/parcel/CCCCCCCC-1234-1234-1234-123456789ABC/about";
    std::vector<std::string> labels;
    const auto record = [&labels](const std::string&, const std::string& label, const std::string&)
    { labels.push_back(label); };
    // No region yet: nothing is sent, the decoded url stands in.
    EXPECT_EQ(parcel.getLabel(url, record), url);

    QDUrlEntryParcel::QDParcelData data;
    data.parcel_id = QDUUID(id);
    data.sim_name = "Sim";
    // Global positions are reduced to the region by the remainder of 256 and then rounded: 385.6
    // leaves 129.6, shown as 130; 128.2 becomes 128 and 23.5 becomes 24.
    data.global_x = 385.6f;
    data.global_y = 128.2f;
    data.global_z = 23.5f;
    QDUrlEntryParcel::processParcelInfo(data);
    EXPECT_EQ(labels, (std::vector<std::string>{"Sim (130, 128, 24)"}));

    // A reply uses up the waiting record, so the label has to be requested again before each
    // further reply.
    parcel.getLabel(url, record);
    data.global_x = -385.6f;
    data.name = "";
    // With neither a parcel name nor a region name there is nothing to show but the error text.
    data.sim_name = "";
    QDUrlEntryParcel::processParcelInfo(data);
    EXPECT_EQ(labels.back(), tr("RegionInfoError"));

    parcel.getLabel(url, record);
    // With a region name but no parcel name, the label is region and position. The remainder keeps
    // its sign: -385.6 leaves -129.6, shown as -130.
    data.sim_name = "Sim";
    QDUrlEntryParcel::processParcelInfo(data);
    EXPECT_EQ(labels.back(), "Sim (-130, 128, 24)");
}

TEST_F(QDUrlRegistryTest, RegisteringNoEntryChangesNothing)
{
    QDUrlRegistry& reg = registry();
    // A null entry must be ignored; the search below would otherwise run into it.
    reg.registerUrl(nullptr);
    QDUrlMatch match;
    EXPECT_TRUE(reg.findUrl("http://example.com", match, QDUrlRegistryNullCallback));
    EXPECT_EQ(match.getMenuName(), "menu_url_http.xml");
}
