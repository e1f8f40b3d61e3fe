#include "qdavatarnamecache.h"

#include "httprequest.h"
#include "httpservicetest.h"
#include "httpstats.h"
#include "qdcachename.h"
#include "qdframetimer.h"
#include "qdhttptestserver.h"
#include "qdlogcapture.h"
#include "qdrunframe.h"
#include "qdtimer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

namespace
{

using qdtest::HttpTestServer;

// Fixes what counts as a usable max-age. The first match wins, blanks around the equals sign are
// accepted and characters after the digits are ignored, so "5s" gives 5. A single 0 is valid but
// 00 is not, and the largest signed 32-bit number is refused. An upper-case name or a longer word
// such as max-ages does not match.
TEST(QDAvatarNameCacheMaxAge, CacheControlValues)
{
    struct Case
    {
        const char* text;
        bool found;
        // Compared only when found is true; in the other rows the 0 is a filler.
        int age;
    };
    const Case cases[] = {
        {"private, max-age=86400", true, 86400},
        {"max-age = 60", true, 60},
        {"no-cache, max-age=60", true, 60},
        {"max-age=60, max-age=120", true, 60},
        {"max-age=5s", true, 5},
        {"max-age=0", true, 0},
        {"max-age", false, 0},
        {"max-age=", false, 0},
        {"max-age=abc", false, 0},
        {"max-age=00", false, 0},
        {"max-age=-5", false, 0},
        {"max-age=2147483647", false, 0},
        {"MAX-AGE=60", false, 0},
        {"max-ages=10", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases)
    {
        // No row expects -1, so a call that reports success without writing the age fails the
        // second check.
        int age = -1;
        EXPECT_EQ(c.found, max_age_from_cache_control(c.text, &age)) << c.text;
        if (c.found)
        {
            EXPECT_EQ(c.age, age) << c.text;
        }
    }
}

// Builds one agent record. The legacy name is "L N" for every id, so a search by legacy name
// cannot tell two agents apart. The expiry date lies in the past, while the tests expect lifetimes
// counted from now, so they do not come from this field. The strings go in unescaped: pass only
// text without XML markup characters.
std::string agentXml(const QDUUID& id, const std::string& username, const std::string& display)
{
    return "<map><key>id</key><uuid>" + id.asString() + "</uuid><key>username</key><string>" + username +
           "</string><key>display_name</key><string>" + display +
           "</string><key>legacy_first_name</key><string>L</string><key>legacy_last_name</key><string>N</"
           "string>"
           "<key>is_display_name_default</key><boolean>0</boolean>"
           "<key>display_name_expires</key><date>2000-01-01T00:00:00Z</date></map>";
}

// The region's name service: answers the ids it knows, lists the others as
// bad, with the Cache-Control the test sets.
class NameService
{
public:
    // The route's lambda holds its own copy of the shared pointer and does not capture this, so
    // the NameService object may go away before the route does. mState is built by its default
    // initializer before the constructor body runs, which is why it can be copied here.
    NameService(HttpTestServer& server, const std::string& path) : mURL(server.url(path))
    {
        server.setRoute(path,
                        [state = mState](const HttpTestServer::Request& request)
                        {
                            std::lock_guard<std::mutex> lock(state->mutex);
                            HttpTestServer::Reply reply;
                            // A failing service returns before any id is read, so idsPerRequest
                            // has entries only for requests answered with a name list.
                            if (state->fail)
                            {
                                reply.status = 500;
                                reply.body = "down";
                                return reply;
                            }
                            std::string agents;
                            std::string bad;
                            std::size_t at = 0;
                            std::size_t ids = 0;
                            // Each id follows an "ids=" in the query, and 36 is the length of a
                            // UUID in text form. Moving on by 4 steps over the marker just found;
                            // without it the next find would return the same position for ever.
                            while ((at = request.target.find("ids=", at)) != std::string::npos)
                            {
                                const QDUUID id(request.target.substr(at + 4, 36));
                                at += 4;
                                ++ids;
                                auto known = state->names.find(id);
                                if (known != state->names.end())
                                {
                                    agents += agentXml(id, known->second, "Display " + known->second);
                                }
                                else
                                {
                                    bad += "<uuid>" + id.asString() + "</uuid>";
                                }
                            }
                            // One entry per answered request, added under the lock; the batch test
                            // reads the list to see how the ids were divided.
                            state->idsPerRequest.push_back(ids);
                            reply.body = "<?xml version=\"1.0\" ?><qdsd><map><key>agents</key><array>" +
                                         agents + "</array><key>bad_ids</key><array>" + bad +
                                         "</array></map></qdsd>";
                            reply.headers.emplace_back("Content-Type", "application/xml");
                            // With no value set the header is left out altogether, so a test can
                            // also serve a reply that states no lifetime.
                            if (!state->cacheControl.empty())
                            {
                                reply.headers.emplace_back("Cache-Control", state->cacheControl);
                            }
                            return reply;
                        });
    }

    void know(const QDUUID& id, const std::string& username)
    {
        std::lock_guard<std::mutex> lock(mState->mutex);
        mState->names[id] = username;
    }
    void setCacheControl(const std::string& value)
    {
        std::lock_guard<std::mutex> lock(mState->mutex);
        mState->cacheControl = value;
    }
    void setFail(bool fail)
    {
        std::lock_guard<std::mutex> lock(mState->mutex);
        mState->fail = fail;
    }
    // Returns a copy taken under the lock, so a caller can sort it while the route may still
    // append to the original.
    std::vector<std::size_t> idsPerRequest()
    {
        std::lock_guard<std::mutex> lock(mState->mutex);
        return mState->idsPerRequest;
    }

    const std::string mURL;

private:
    // Shared with the server's route, which may still answer a retry after
    // the test that made the service has ended.
    struct State
    {
        std::mutex mutex;
        std::map<QDUUID, std::string> names;
        std::string cacheControl;
        bool fail = false;
        std::vector<std::size_t> idsPerRequest;
    };
    std::shared_ptr<State> mState = std::make_shared<State>();
};

// Makes a distinct, repeatable id from a number: 1 becomes 00000001-0000-4000-8000-000000000000.
// The text has 36 characters and the 37th byte holds the terminating null.
QDUUID numbered(unsigned n)
{
    char text[37];
    std::snprintf(text, sizeof(text), "%08x-0000-4000-8000-000000000000", n);
    return QDUUID(std::string(text));
}

class QDAvatarNameCacheTest : public qdtest::HttpSuiteTest
{
protected:
    // gCacheName is set before the singleton is fetched, so the cache finds the legacy names in
    // place from its creation on.
    void SetUp() override
    {
        qdtest::startHttpService();
        mFrames = std::make_unique<qdtest::FrameRunner>();
        mFrames->runFrame();
        mLegacy = std::make_unique<QDCacheName>(nullptr);
        gCacheName = mLegacy.get();
        mCache = QDAvatarNameCache::getInstance();
    }

    // Coroutines end first, while the cache and the HTTP service still exist. The singleton goes
    // before the legacy cache, and gCacheName is cleared before the object behind it is freed, so
    // it does not dangle. The display switches are static and outlive the singleton; one test
    // turns them off, so both are turned on again for the next one.
    void TearDown() override
    {
        mFrames->endCoroutines();
        QDAvatarNameCache::deleteSingleton();
        gCacheName = nullptr;
        mLegacy.reset();
        mFrames.reset();
        QDCore::HttpRequest::destroyService();
        QDAvatarName::setUseDisplayNames(true);
        QDAvatarName::setUseUsernames(true);
    }

    // Frames a little over the request interval apart, with the cache's idle
    // step, until the predicate holds.
    bool runUntil(const std::function<bool()>& predicate)
    {
        return mFrames->runUntilFromOtherThread(
            [&]()
            {
                // The clock moves before idle so that the step sees the interval gone, and the
                // predicate comes last so that it sees what the step delivered. Time therefore
                // runs on while a request is in flight, which is why expiry checks after runUntil
                // allow a difference of 1 or 2 seconds.
                mFrames->clock().advance(0.11);
                mCache->idle();
                return predicate();
            });
    }

    // The legacy cache learns names from its file.
    void legacyKnows(const QDUUID& id, const std::string& first, const std::string& last)
    {
        // The entry is stamped with the present time, in whole seconds, so that it is a new one
        // and not an aged one.
        const std::string ctime = std::to_string(static_cast<std::uint32_t>(QDTimer::getTotalSeconds()));
        std::istringstream file(
            "<?xml version=\"1.0\" ?><qdsd><map><key>agents</key><map><key>" + id.asString() +
            "</key><map><key>first</key><string>" + first + "</string><key>last</key><string>" + last +
            "</string><key>ctime</key><integer>" + ctime + "</integer></map></map></map></qdsd>\n");
        // A failed assertion returns from this helper only: the failure is recorded, but the
        // calling test goes on.
        ASSERT_TRUE(mLegacy->importFile(file));
    }

    HttpTestServer mServer;
    std::unique_ptr<qdtest::FrameRunner> mFrames;
    std::unique_ptr<QDCacheName> mLegacy;
    // Borrowed pointer to the singleton. A test that calls deleteSingleton must fetch it again, as
    // CacheFile does.
    QDAvatarNameCache* mCache = nullptr;
};

TEST_F(QDAvatarNameCacheTest, NamesArriveFromTheServiceWithItsLifetime)
{
    NameService service(mServer, "/names/");
    service.setCacheControl("private, max-age=86400");
    const QDUUID ann = numbered(1);
    service.know(ann, "ann.lee");
    mCache->setNameLookupURL(service.mURL);

    std::vector<QDAvatarName> answers;
    std::vector<std::string> changed;
    mCache->setUserNameChangedCallback([&](QDUUID, const QDAvatarName& av_name)
                                       { changed.push_back(av_name.mUsername); });
    mCache->get(ann, [&](const QDUUID&, const QDAvatarName& av_name) { answers.push_back(av_name); });
    auto cancelled =
        mCache->get(ann, [&](const QDUUID&, const QDAvatarName& av_name) { answers.push_back(av_name); });
    // Both lookups ask for the same id, but this one is disconnected before any frame runs, so
    // exactly one answer may arrive.
    cancelled.disconnect();

    ASSERT_TRUE(runUntil([&]() { return !answers.empty(); }));
    ASSERT_EQ(1u, answers.size());
    EXPECT_EQ("ann.lee", answers[0].mUsername);
    EXPECT_EQ("Display ann.lee", answers[0].mDisplayName);
    // The lifetime is the max-age of 86400 s counted from the answer, not the past date in the
    // record.
    EXPECT_NEAR(QDFrameTimer::getTotalSeconds() + 86400.0, answers[0].mExpires, 2.0);
    EXPECT_EQ(std::vector<std::string>{"ann.lee"}, changed);

    QDAvatarName held;
    // The static form takes no callback; it copies out the record that is held now.
    EXPECT_TRUE(QDAvatarNameCache::get(ann, &held));
    EXPECT_EQ("ann.lee", held.mUsername);
    // The search goes by the legacy name from agentXml; the username finds nothing and gives a
    // null id.
    EXPECT_EQ(ann, mCache->findIdByName("L N"));
    EXPECT_TRUE(mCache->findIdByName("ann.lee").isNull());

    // Fresh: answered at once, without a connection.
    answers.clear();
    EXPECT_FALSE(
        mCache->get(ann, [&](const QDUUID&, const QDAvatarName& av_name) { answers.push_back(av_name); })
            .connected());
    EXPECT_EQ(1u, answers.size());
}

TEST_F(QDAvatarNameCacheTest, BatchesAreCutAtTheUrlLimit)
{
    // A 100-character service URL takes 83 ids per request.
    const std::string base = mServer.url("/");
    // The base already ends in one slash and the path adds one more after the filler, so the URL
    // comes to 100 characters. With a base of 23 characters there are 76 letters, and 23 + 76 + 1
    // = 100.
    const std::string path = "/" + std::string(99 - base.size(), 'p') + "/";
    NameService service(mServer, path);
    ASSERT_EQ(100u, service.mURL.size());
    mCache->setNameLookupURL(service.mURL);
    for (unsigned i = 0; i < 100; ++i)
    {
        service.know(numbered(i + 1), "user" + std::to_string(i));
    }
    QDAvatarName ignored;
    qdtest::LogCapture log;
    // Id 1 is asked for three times, twice here and once in the loop, and each call logs a queue
    // line. The request sizes below still add up to 100 and not 102, so repeats are merged before
    // they are sent.
    mCache->getName(numbered(1), &ignored);
    mCache->getName(numbered(1), &ignored);
    for (unsigned i = 0; i < 100; ++i)
    {
        mCache->getName(numbered(i + 1), &ignored);
    }
    EXPECT_EQ(3u, log.count("QDAvatarNameCache queue request for agent " + numbered(1).asString()));
    ASSERT_TRUE(runUntil([&]() { return mCache->size() == 100; }));
    // Two requests in flight at once may reach the server in either order.
    std::vector<std::size_t> sizes = service.idsPerRequest();
    std::sort(sizes.begin(), sizes.end());
    // 100 ids at 83 per request leave 17 for the second one.
    EXPECT_EQ((std::vector<std::size_t>{17, 83}), sizes);

    // In flight or answered: asked no more.
    log.clear();
    // The pattern counted below names no agent, so a queue line for any id at all would fail the
    // check.
    mCache->getName(numbered(5), &ignored);
    EXPECT_EQ(0u, log.count("queue request"));
}

// The service knows neither id, so both come back as bad. From there they part: an id with an
// expired record keeps that record under a new expiry, while an id without one gets a provisional
// name from the legacy cache.
TEST_F(QDAvatarNameCacheTest, UnresolvedIdsFallBackOnTheLegacyCache)
{
    NameService service(mServer, "/names/");
    mCache->setNameLookupURL(service.mURL);
    const QDUUID cached = numbered(1);
    const QDUUID legacy = numbered(2);
    QDAvatarName old_name;
    old_name.mUsername = "old.name";
    // Expired 10 s ago, so get cannot answer from the record at once and the id goes to the
    // service.
    old_name.mExpires = QDFrameTimer::getTotalSeconds() - 10.0;
    mCache->insert(cached, old_name);
    legacyKnows(legacy, "Bo", "Ng");
    // Lookups find nothing until idle has run once, so one step is taken before the first get.
    mCache->idle();

    std::vector<QDUUID> answered;
    mCache->get(cached, [&](const QDUUID& id, const QDAvatarName&) { answered.push_back(id); });
    mCache->get(legacy, [&](const QDUUID& id, const QDAvatarName&) { answered.push_back(id); });
    ASSERT_TRUE(runUntil([&]() { return !answered.empty(); }));
    // Only the id without a record has been answered by now; keeping the old record did not fire
    // the callback waiting on it.
    EXPECT_EQ(std::vector<QDUUID>{legacy}, answered);

    QDAvatarName name;
    ASSERT_TRUE(mCache->getName(cached, &name));
    EXPECT_EQ("old.name", name.mUsername);
    // The name is unchanged, but its expiry moved from 10 s in the past to 60 s ahead.
    EXPECT_NEAR(QDFrameTimer::getTotalSeconds() + 60.0, name.mExpires, 1.0);
    ASSERT_TRUE(mCache->getName(legacy, &name));
    // The legacy names "Bo" and "Ng" are lowered and joined with a dot to form the username.
    EXPECT_EQ("bo.ng", name.mUsername);
    EXPECT_TRUE(name.mIsProvisional);

    std::ostringstream saved;
    mCache->exportFile(saved);
    // A provisional name is not written to the file, while the kept service record is.
    EXPECT_EQ(std::string::npos, saved.str().find(legacy.asString()));
    EXPECT_NE(std::string::npos, saved.str().find(cached.asString()));
}

// Covers the two ways into the legacy cache other than a bad id: a service that answers with
// status 500, and no service URL at all. They differ in the lifetime given to the name, 60 s
// against 1200 s.
TEST_F(QDAvatarNameCacheTest, FailedRequestAndLegacyPass)
{
    NameService service(mServer, "/names/");
    service.setFail(true);
    mCache->setNameLookupURL(service.mURL);
    const QDUUID id = numbered(7);
    legacyKnows(id, "Cy", "Resident");
    std::vector<QDAvatarName> answers;
    qdtest::LogCapture log;
    mCache->get(id, [&](const QDUUID&, const QDAvatarName& av_name) { answers.push_back(av_name); });
    ASSERT_TRUE(runUntil([&]() { return !answers.empty(); }));
    EXPECT_TRUE(
        log.contains(QDError::LEVEL_WARN, "Error result from QDCoreHttpUtil::HttpCoroHandler. Code "));
    // The last name "Resident" is dropped and the first name keeps its capital, unlike the dotted
    // form that "Bo Ng" takes.
    EXPECT_EQ("Cy", answers[0].mUsername);
    EXPECT_NEAR(QDFrameTimer::getTotalSeconds() + 60.0, answers[0].mExpires, 1.0);

    // Without a service the legacy pass gives names that live 1200 s.
    mCache->setNameLookupURL("");
    // A second id is needed, because the first now holds a name that is fresh for 60 s and would
    // be answered without a lookup.
    const QDUUID other = numbered(8);
    legacyKnows(other, "Di", "Mo");
    answers.clear();
    mCache->get(other, [&](const QDUUID&, const QDAvatarName& av_name) { answers.push_back(av_name); });
    ASSERT_TRUE(runUntil([&]() { return !answers.empty(); }));
    QDAvatarName name;
    ASSERT_TRUE(mCache->getName(other, &name));
    EXPECT_NEAR(QDFrameTimer::getTotalSeconds() + 1200.0, name.mExpires, 1.0);
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "QDAvatarNameCache still using legacy api"));
}

TEST_F(QDAvatarNameCacheTest, LookupsBeforeTheFirstIdleAndSwitches)
{
    const QDUUID id = numbered(3);
    QDAvatarName name;
    name.mUsername = "eve";
    name.mExpires = QDFrameTimer::getTotalSeconds() + 100.0;
    mCache->insert(id, name);
    QDAvatarName out;
    // The record is held and has 100 s to live, yet it is not given out before the first idle.
    EXPECT_FALSE(mCache->getName(id, &out));
    mCache->idle();
    EXPECT_TRUE(mCache->getName(id, &out));
    mCache->erase(id);
    EXPECT_FALSE(mCache->getName(id, &out));

    int fired = 0;
    mCache->addUseDisplayNamesCallback([&]() { ++fired; });
    // The switch is already on, so nothing fires. Display names off then makes one call and
    // usernames off a second; repeating the latter changes nothing, so the count ends at 2. One
    // callback list serves both switches.
    mCache->setUseDisplayNames(true);
    EXPECT_EQ(0, fired);
    mCache->setUseDisplayNames(false);
    mCache->setUseUsernames(false);
    mCache->setUseUsernames(false);
    EXPECT_EQ(2, fired);
    EXPECT_FALSE(QDAvatarName::useDisplayNames());
}

TEST_F(QDAvatarNameCacheTest, CacheFile)
{
    const double now = QDFrameTimer::getTotalSeconds();
    auto make = [&](const std::string& username, double expires, bool provisional)
    {
        QDAvatarName name;
        name.mUsername = username;
        name.mDisplayName = username;
        name.mExpires = expires;
        name.mIsProvisional = provisional;
        return name;
    };
    // Of these four, the fresh record and the one stale for 600 s survive the trip through the
    // file. The one stale for 1300 s and the provisional one are gone, hence the size of 2 after
    // the import.
    mCache->insert(numbered(1), make("fresh", now + 100, false));
    mCache->insert(numbered(2), make("recently.stale", now - 600, false));
    mCache->insert(numbered(3), make("long.stale", now - 1300, false));
    mCache->insert(numbered(4), make("provisional", now + 100, true));
    std::ostringstream saved;
    mCache->exportFile(saved);

    // A new singleton starts without records, so whatever it holds later came from the file. The
    // old pointer is dead after the delete and must be fetched again.
    QDAvatarNameCache::deleteSingleton();
    mCache = QDAvatarNameCache::getInstance();
    std::istringstream file(saved.str());
    ASSERT_TRUE(mCache->importFile(file));
    EXPECT_EQ(2u, mCache->size());
    mCache->idle();
    QDAvatarName name;
    // A record that expired 600 s ago is still given out, with its old expiry and not a renewed
    // one.
    ASSERT_TRUE(mCache->getName(numbered(2), &name));
    EXPECT_EQ("recently.stale", name.mUsername);
    EXPECT_NEAR(now - 600, name.mExpires, 1.0);
    EXPECT_FALSE(mCache->getName(numbered(3), &name));

    // Empty: "agents" is undefined and reads back as no records.
    QDAvatarNameCache::deleteSingleton();
    mCache = QDAvatarNameCache::getInstance();
    std::ostringstream empty;
    mCache->exportFile(empty);
    std::istringstream empty_in(empty.str());
    EXPECT_TRUE(mCache->importFile(empty_in));
    EXPECT_EQ(0u, mCache->size());

    qdtest::LogCapture log;
    // The text breaks off inside an element, so parsing fails: the import returns false and logs a
    // warning.
    std::istringstream garbage("<qdsd><map><key>agents");
    EXPECT_FALSE(mCache->importFile(garbage));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "avatar name cache data xml parse failed"));
}

// One idle is enough to drop the record that expired 5000 s ago, while the one that expired 100 s
// ago stays. Both go in before the first idle, like records loaded from a file.
TEST_F(QDAvatarNameCacheTest, SweepDropsLongStaleLoadedRecords)
{
    const double now = QDFrameTimer::getTotalSeconds();
    QDAvatarName name;
    name.mUsername = "gone";
    name.mExpires = now - 5000;
    mCache->insert(numbered(9), name);
    name.mUsername = "kept";
    name.mExpires = now - 100;
    mCache->insert(numbered(10), name);
    mCache->idle();
    EXPECT_EQ(1u, mCache->size());
}

} // namespace
