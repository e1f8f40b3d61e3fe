/*
 * Runs the experience cache against a local HTTP server and checks retry delays, batching of id
 * lookups, records kept for failed ids, the cache file, and the search, update and permission
 * calls. A test queues work on the cache, then runs frames with a clock it advances itself until a
 * predicate shows that the callbacks have come. Server routes share their state with the test
 * under a mutex. The fixture starts the HTTP service and the frame runner before it takes the
 * cache, and on the way out deletes the cache first, drains the coroutines and stops the HTTP
 * service last.
 */
#include "qdexperiencecache.h"

#include "httprequest.h"
#include "httpservicetest.h"
#include "httpstats.h"
#include "qdcoprocedure.h"
#include "qddir.h"
#include "qdframetimer.h"
#include "qdhttptestserver.h"
#include "qdlogcapture.h"
#include "qdrunframe.h"
#include "qdsdserialize.h"
#include "qdtemphome.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

namespace
{

using qdtest::HttpTestServer;

TEST(QDExperienceCacheRetry, Delays)
{
    struct Case
    {
        int status;
        // Null in either header column leaves that header out of the map.
        const char* retry_after;
        const char* cache_control;
        double seconds;
    };
    // A Retry-After of 120 is used as it stands, but one of 0 gives way to the max-age of 30. A
    // max-age of 0 does count and gives 0. In the fourth case the lookalike name in front keeps
    // max-age=10 from being used, so the result is the 600 that a 503 without headers gets.
    // Without headers 499 gives 10 and 404 gives 3600.
    const Case cases[] = {
        {503, "120", nullptr, 120.0},     {503, "0", "no-cache, max-age=30", 30.0},
        {503, nullptr, "max-age=0", 0.0}, {503, nullptr, "max-agex=5, max-age=10", 600.0},
        {503, nullptr, nullptr, 600.0},   {499, nullptr, nullptr, 10.0},
        {404, nullptr, nullptr, 3600.0},
    };
    for (const Case& c : cases)
    {
        QDSD headers = QDSD::emptyMap();
        if (c.retry_after)
        {
            headers["retry-after"] = c.retry_after;
        }
        if (c.cache_control)
        {
            headers["cache-control"] = c.cache_control;
        }
        EXPECT_EQ(c.seconds, QDExperienceCacheImpl::getErrorRetryDeltaTime(c.status, headers))
            << c.status << " " << (c.cache_control ? c.cache_control : "");
    }
}

// Puts n in the first eight digits as hexadecimal, so ids differ and sort by n: 21 gives an id
// that starts with 00000015.
QDUUID numbered(unsigned n)
{
    // Room for the 36 characters of an id and the terminator.
    char text[37];
    std::snprintf(text, sizeof(text), "%08x-0000-4000-8000-00000000e000", n);
    return QDUUID(std::string(text));
}

// The grid's experience information service: answers known ids, reports
// the others as errors, or fails every request.
class ExperienceService
{
public:
    ExperienceService(HttpTestServer& server, const std::string& cap_path) : mCapability(server.url(cap_path))
    {
        server.setRoute(cap_path + "/id/",
                        [state = mState](const HttpTestServer::Request& request)
                        {
                            std::lock_guard<std::mutex> lock(state->mutex);
                            HttpTestServer::Reply reply;
                            std::vector<QDUUID> ids;
                            // Each pass finds the next "public_id=", reads the 36 characters of id
                            // text behind it, and moves on by 10, the length of that marker, so
                            // the same match is not found again.
                            for (std::size_t at = 0;
                                 (at = request.target.find("public_id=", at)) != std::string::npos; at += 10)
                            {
                                ids.push_back(QDUUID(request.target.substr(at + 10, 36)));
                            }
                            // Recorded before the failure check, so requests that are answered
                            // with an error count as batches too.
                            state->batches.push_back(ids);
                            // Zero means normal answers; any other value is sent as the status of
                            // each request until it is changed.
                            if (state->failStatus)
                            {
                                reply.status = state->failStatus;
                                reply.body = "no";
                                return reply;
                            }
                            std::string keys;
                            std::string errors;
                            for (const QDUUID& id : ids)
                            {
                                // Unknown ids go to error_ids in the same successful reply, so one
                                // batch can mix found and missing ids.
                                auto known = state->names.find(id);
                                if (known == state->names.end())
                                {
                                    errors += "<uuid>" + id.asString() + "</uuid>";
                                    continue;
                                }
                                // The expiration sent here is a span of 3600 seconds, not a point
                                // in time. The cache adds the current frame time when it stores
                                // the record.
                                keys += "<map><key>public_id</key><uuid>" + id.asString() +
                                        "</uuid><key>name</key><string>" + known->second +
                                        "</string><key>expiration</key><real>3600</real>"
                                        "<key>properties</key><integer>8</integer></map>";
                            }
                            reply.body =
                                "<?xml version=\"1.0\" ?><qdsd><map><key>experience_keys</key><array>" +
                                keys + "</array><key>error_ids</key><array>" + errors +
                                "</array></map></qdsd>";
                            reply.headers.emplace_back("Content-Type", "application/xml");
                            return reply;
                        });
    }

    void know(const QDUUID& id, const std::string& name)
    {
        std::lock_guard<std::mutex> lock(mState->mutex);
        mState->names[id] = name;
    }
    void fail(unsigned status)
    {
        std::lock_guard<std::mutex> lock(mState->mutex);
        mState->failStatus = status;
    }
    // Returns a copy made under the lock, so a test can inspect it while the route goes on adding
    // batches.
    std::vector<std::vector<QDUUID>> batches()
    {
        std::lock_guard<std::mutex> lock(mState->mutex);
        return mState->batches;
    }

    const std::string mCapability;

private:
    // Shared with the server's route, which may still answer a retry after
    // the test that made the service has ended.
    struct State
    {
        std::mutex mutex;
        std::map<QDUUID, std::string> names;
        unsigned failStatus = 0;
        std::vector<std::vector<QDUUID>> batches;
    };
    std::shared_ptr<State> mState = std::make_shared<State>();
};

class QDExperienceCacheTest : public qdtest::HttpSuiteTest
{
protected:
    void SetUp() override
    {
        gDirUtilp->initAppDirs("Vantomere", mHome.path("app"));
        qdtest::startHttpService();
        mFrames = std::make_unique<qdtest::FrameRunner>();
        mFrames->runFrame();
        // Taken after the HTTP service and the frame runner are up and one frame has run.
        mCache = QDExperienceCache::getInstance();
    }

    void TearDown() override
    {
        // The coroutines leave on their own, so that no stop has to be thrown
        // into them.
        QDExperienceCache::deleteSingleton();
        QDCoprocedureManager::deleteSingleton();
        // With both singletons gone, frames go on until no coroutine is live, which leaves
        // endCoroutines nothing to interrupt.
        mFrames->runUntilFromOtherThread(
            [&]()
            {
                mFrames->clock().advance(0.5);
                return qdtest::FrameRunner::liveCoroutines() == 0;
            });
        mFrames->endCoroutines();
        mFrames.reset();
        // Comes last because the frames run above may still carry coroutines that wait on an HTTP
        // request.
        QDCore::HttpRequest::destroyService();
    }

    // The lambda holds a copy of the URL, not the service: the service is local to a test body and
    // is gone by the time TearDown runs, while the cache still holds the query. Other capability
    // names get an empty string.
    void useService(const ExperienceService& service)
    {
        const std::string url = service.mCapability;
        mCache->setCapabilityQuery([url](const std::string& name)
                                   { return name == "GetExperienceInfo" ? url : std::string(); });
    }

    // Frames half a second apart (the idle coroutine's period) until the
    // predicate holds.
    bool runUntil(const std::function<bool()>& predicate)
    {
        // The clock moves before the predicate is tested, so each pass costs half a second of
        // frame time. Tests assert the result, so they do not go on with data that never arrived.
        return mFrames->runUntilFromOtherThread(
            [&]()
            {
                mFrames->clock().advance(0.5);
                return predicate();
            });
    }

    qdtest::TempHome mHome;
    HttpTestServer mServer;
    std::unique_ptr<qdtest::FrameRunner> mFrames;
    // Borrowed from the singleton, and dangling once TearDown has deleted it.
    QDExperienceCache* mCache = nullptr;
};

TEST_F(QDExperienceCacheTest, CallersShareOneRequestAndGetTheRecord)
{
    ExperienceService service(mServer, "/cap/exp");
    useService(service);
    const QDUUID id = numbered(1);
    service.know(id, "Treasure Hunt");

    // The null id is never looked up: get returns undefined, and the callback is still uncalled
    // after the frames below have run.
    EXPECT_TRUE(mCache->get(QDUUID::null).isUndefined());
    bool null_called = false;
    mCache->get(QDUUID::null, [&](const QDSD&) { null_called = true; });

    std::vector<std::string> order;
    std::vector<double> expirations;
    // Both callbacks are registered before a frame runs, so they wait for the same request and are
    // called in the order they were added.
    mCache->get(id,
                [&](const QDSD& record)
                {
                    order.push_back("first");
                    expirations.push_back(record["expiration"].asReal());
                });
    mCache->get(id, [&](const QDSD&) { order.push_back("second"); });
    // Without a callback, get on an id that is not cached returns undefined at once and does not
    // wait.
    EXPECT_TRUE(mCache->get(id).isUndefined());
    ASSERT_TRUE(runUntil([&]() { return order.size() == 2; }));
    EXPECT_EQ((std::vector<std::string>{"first", "second"}), order);
    // A caller that had to wait sees the span of 3600 as the service sent it, unlike the stored
    // record checked below, which holds an absolute time.
    EXPECT_EQ(std::vector<double>{3600.0}, expirations);
    EXPECT_EQ(1u, service.batches().size());
    EXPECT_FALSE(null_called);

    const QDSD& stored = mCache->get(id);
    EXPECT_EQ("Treasure Hunt", stored["name"].asString());
    // The margin of 5 seconds allows for the half-second steps that runUntil adds between storing
    // the record and this check.
    EXPECT_NEAR(QDFrameTimer::getTotalSeconds() + 3600.0, stored["expiration"].asReal(), 5.0);

    // Cached: the callback runs before get returns, with the stored record.
    double seen = 0.0;
    mCache->get(id, [&](const QDSD& record) { seen = record["expiration"].asReal(); });
    EXPECT_EQ(stored["expiration"].asReal(), seen);
    // False means nothing was queued, as the record is cached and has not expired.
    EXPECT_FALSE(mCache->fetch(id));
}

TEST_F(QDExperienceCacheTest, BatchesCloseAfterThreeThousandCharacters)
{
    // Capability URL of 83 characters: a batch prefix of 100.
    const std::string base = mServer.url("");
    // Pads the path so that base, the slash and the letters make 83 characters, whatever the
    // length of base. It must not exceed 82, or the unsigned subtraction wraps.
    const std::string cap_path = "/" + std::string(83 - base.size() - 1, 'e');
    ExperienceService service(mServer, cap_path);
    ASSERT_EQ(83u, service.mCapability.size());
    useService(service);
    for (unsigned i = 0; i < 100; ++i)
    {
        service.know(numbered(i + 1), "x");
        // True means the id was queued; no frame runs in this loop, so all 100 ids are waiting
        // before the first request is made.
        EXPECT_TRUE(mCache->fetch(numbered(i + 1)));
    }
    ASSERT_TRUE(runUntil([&]() { return mCache->size() == 100; }));
    auto batches = service.batches();
    ASSERT_EQ(2u, batches.size());
    // Two requests in flight at once may reach the server in either order.
    if (batches[0].size() < batches[1].size())
    {
        std::swap(batches[0], batches[1]);
    }
    // Each id adds 47 characters, "&public_id=" and 36 of id. After 61 ids the URL has 100 + 2867
    // = 2967, still below 3000; the 62nd brings it to 3014 and closes the batch. The other 38 go
    // into the second.
    EXPECT_EQ(62u, batches[0].size());
    EXPECT_EQ(38u, batches[1].size());
    EXPECT_EQ(numbered(1), batches[0].front());
    EXPECT_EQ(numbered(63), batches[1].front());
}

TEST_F(QDExperienceCacheTest, MissingIdsArePlaceholdersThenForgotten)
{
    // The service is told of no ids, so the lookup succeeds as a request but lists this id under
    // error_ids.
    ExperienceService service(mServer, "/cap/exp");
    useService(service);
    const QDUUID id = numbered(5);
    qdtest::LogCapture log;
    mCache->fetch(id);
    // The placeholder counts towards size, which is how the test knows that the reply was handled.
    ASSERT_TRUE(runUntil([&]() { return mCache->size() == 1; }));
    const QDSD record = mCache->get(id);
    EXPECT_TRUE(record["DoesNotExist"].asBoolean());
    EXPECT_EQ(1, record["properties"].asInteger());
    EXPECT_EQ(128, record["quota"].asInteger());
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN,
                             "QDExperienceResponder::result() error result for " + id.asString()));

    std::ostringstream saved;
    // Placeholders stay in memory only; the exported text must not mention the id.
    mCache->exportFile(saved);
    EXPECT_EQ(std::string::npos, saved.str().find(id.asString()));

    // After 601 seconds and one more frame the placeholder has expired, so eraseExpired removes it
    // and logs a warning.
    mFrames->clock().advance(601.0);
    mFrames->runFrame();
    mCache->eraseExpired();
    EXPECT_EQ(0u, mCache->size());
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Removing invalid experience " + id.asString()));
}

TEST_F(QDExperienceCacheTest, FailedBatchKeepsOldDataWithANewExpiry)
{
    ExperienceService service(mServer, "/cap/exp");
    useService(service);
    service.fail(404);
    const QDUUID cached = numbered(6);
    const QDUUID fresh = numbered(7);
    QDSD old_record;
    old_record["public_id"] = cached;
    old_record["name"] = "Old";
    // Insert takes the expiration as a span from now, so -10 makes a record that is already out of
    // date.
    old_record["expiration"] = -10.0;
    mCache->insert(old_record);
    // The fetch is accepted although the id is in the cache, so both ids are requested while old
    // data exists for just one of them.
    EXPECT_TRUE(mCache->fetch(cached, true));
    mCache->fetch(fresh);
    // Waits on the fresh id, because the cached one is defined from the start and could not show
    // that the reply has come.
    ASSERT_TRUE(runUntil([&]() { return mCache->get(fresh).isDefined(); }));
    const double now = QDFrameTimer::getTotalSeconds();
    const QDSD& kept = mCache->get(cached);
    EXPECT_EQ("Old", kept["name"].asString());
    EXPECT_EQ(404, kept["error"].asInteger());
    // A placeholder would have properties set. Their absence shows that the old record was kept
    // and only gained the error and a new expiry.
    EXPECT_FALSE(kept.has("properties"));
    // 3600 is the delay for a 404 without headers, as in the table of the Delays test.
    EXPECT_NEAR(now + 3600.0, kept["expiration"].asReal(), 5.0);
    const QDSD& placeholder = mCache->get(fresh);
    EXPECT_EQ(1, placeholder["properties"].asInteger());
    EXPECT_EQ("public_id", placeholder["key_type"].asString());
    EXPECT_EQ(fresh, placeholder["uuid"].asUUID());
    EXPECT_EQ(128, placeholder["quota"].asInteger());
}

TEST_F(QDExperienceCacheTest, CacheFileAndCleanup)
{
    QDSD good;
    good["public_id"] = numbered(1);
    good["name"] = "Kept";
    good["expiration"] = 100.0;
    mCache->insert(good);
    QDSD invalid = good;
    invalid["public_id"] = numbered(2);
    // 9 is the 8 of a normal reply with 1 added, the value placeholders carry. Such a record is
    // cached but left out of the file.
    invalid["properties"] = 9;
    mCache->insert(invalid);
    QDSD null_id = good;
    null_id["public_id"] = QDUUID::null;
    // The key is a real id but the record inside has a null public_id, which also keeps it out of
    // the file.
    mCache->processExperience(numbered(3), null_id);
    qdtest::LogCapture log;
    QDSD no_id;
    no_id["name"] = "x";
    mCache->insert(no_id);
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN,
                             ": Ignoring cache insert of experience which is missing public_id"));

    // No frame runs after this, so cleanup is called with a request still pending.
    mCache->fetch(numbered(4));
    // Writes the cache file and marks the cache as shut down, yet records can still be read and
    // imported afterwards, which the rest of the test relies on.
    mCache->cleanup();
    EXPECT_TRUE(QDExperienceCache::isShutdown());
    const std::string file = gDirUtilp->getExpandedFilename(QD_PATH_CACHE, "experience_cache.xml");
    std::ifstream in(file);
    ASSERT_TRUE(in.is_open()) << file;
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(std::string::npos, text.str().find(numbered(1).asString()));
    EXPECT_EQ(std::string::npos, text.str().find(numbered(2).asString()));
    EXPECT_EQ(std::string::npos, text.str().find(numbered(3).asString()));

    // Read back: the kept record with its absolute expiry, nothing else.
    const double expiry = mCache->get(numbered(1))["expiration"].asReal();
    // Replaces the record with an undefined one, so the name and expiry checked below can only
    // come from the file.
    mCache->processExperience(numbered(1), QDSD());
    std::istringstream again(text.str());
    ASSERT_TRUE(mCache->importFile(again));
    EXPECT_EQ("Kept", mCache->get(numbered(1))["name"].asString());
    // The file holds absolute times. Import must take them as they are and not add the current
    // time as insert does.
    EXPECT_DOUBLE_EQ(expiry, mCache->get(numbered(1))["expiration"].asReal());

    std::istringstream garbage("not a cache file");
    EXPECT_FALSE(mCache->importFile(garbage));
}

} // namespace

namespace
{

QDSD parsedBody(const std::string& xml)
{
    QDSD value;
    std::istringstream in(xml);
    QDSDSerialize::fromXMLDocument(value, in);
    return value;
}

// The body has to be one complete element, since it becomes the whole content of the document. The
// status is left at the default of Reply.
HttpTestServer::Reply xmlReply(const std::string& body)
{
    HttpTestServer::Reply reply;
    reply.body = "<?xml version=\"1.0\" ?><qdsd>" + body + "</qdsd>";
    reply.headers.emplace_back("Content-Type", "application/xml");
    return reply;
}

// Keeps the cache and frames of the base fixture but swaps in a capability query that leads each
// named service to a canned route, for the calls that go beyond id lookup.
class QDExperienceServiceTest : public QDExperienceCacheTest
{
protected:
    void SetUp() override
    {
        // Has to run first, as it sets mCache, which is used below.
        QDExperienceCacheTest::SetUp();
        mServer.setRoute("/cap/find",
                         [](const HttpTestServer::Request&)
                         {
                             return xmlReply(
                                 "<map><key>experience_keys</key><array>"
                                 "<map><key>public_id</key><uuid>" +
                                 numbered(21).asString() +
                                 "</uuid><key>name</key><string>Found</string></map></array></map>");
                         });
        mServer.setRoute("/cap/echo", [](const HttpTestServer::Request&) { return xmlReply("<map/>"); });
        mServer.setRoute("/cap/meta", [](const HttpTestServer::Request&) { return xmlReply("<map/>"); });
        const std::string base = mServer.url("/cap/");
        mCache->setCapabilityQuery(
            [base](const std::string& name)
            {
                if (name == "FindExperienceByName")
                {
                    return base + "find";
                }
                if (name == "UpdateExperience" || name == "ExperiencePreferences")
                {
                    return base + "echo";
                }
                if (name == "GetMetadata")
                {
                    return base + "meta";
                }
                if (name == "GroupExperiences")
                {
                    // No route is set for this path, so the group request fails, which the last
                    // test needs.
                    return base + "missing";
                }
                return std::string();
            });
    }

    // With no request yet it returns an empty one, so comparisons fail cleanly where back() on an
    // empty list would be undefined.
    HttpTestServer::Request lastRequest()
    {
        const auto requests = mServer.requests();
        return requests.empty() ? HttpTestServer::Request() : requests.back();
    }
};

TEST_F(QDExperienceServiceTest, SearchStoresTheResultsFirst)
{
    bool cached_first = false;
    bool called = false;
    mCache->findExperienceByName("a b", 2,
                                 [&](const QDSD& reply)
                                 {
                                     called = true;
                                     // Read inside the callback because the order matters: the
                                     // found record must already be cached when the caller hears
                                     // of it.
                                     cached_first = mCache->size() == 1;
                                     EXPECT_FALSE(reply.has("http_result"));
                                 });
    ASSERT_TRUE(runUntil([&]() { return called; }));
    EXPECT_TRUE(cached_first);
    // The page size of 30 comes from the cache, not the caller, and the blank in the name is sent
    // as %20.
    EXPECT_EQ("/cap/find?page=2&page_size=30&query=a%20b", lastRequest().target);
}

TEST_F(QDExperienceServiceTest, UpdateAndPermissionBodies)
{
    QDSD record;
    record["public_id"] = numbered(22);
    record["name"] = "Edited";
    record["quota"] = 5;
    record["expiration"] = 10.0;
    record["agent_id"] = numbered(23);
    bool done = false;
    mCache->updateExperience(record, [&](const QDSD&) { done = true; });
    ASSERT_TRUE(runUntil([&]() { return done; }));
    EXPECT_EQ("POST", lastRequest().method);
    const QDSD sent = parsedBody(lastRequest().body);
    EXPECT_EQ("Edited", sent["name"].asString());
    EXPECT_FALSE(sent.has("quota") || sent.has("expiration") || sent.has("agent_id"));
    // The fields were removed from a copy; the caller's record still has its quota.
    EXPECT_TRUE(record.has("quota"));

    // Without this reset runUntil would stop on its first pass, and lastRequest could still show
    // the earlier POST.
    done = false;
    mCache->setExperiencePermission(numbered(22), "Block", [&](const QDSD&) { done = true; });
    ASSERT_TRUE(runUntil([&]() { return done; }));
    EXPECT_EQ("PUT", lastRequest().method);
    const QDSD put = parsedBody(lastRequest().body);
    // The body is a map with one key, the id as text, whose value holds the permission.
    EXPECT_EQ(1, put.size());
    EXPECT_EQ("Block", put[numbered(22).asString()]["permission"].asString());

    done = false;
    mCache->forgetExperiencePermission(numbered(22), [&](const QDSD&) { done = true; });
    ASSERT_TRUE(runUntil([&]() { return done; }));
    EXPECT_EQ("DELETE", lastRequest().method);
    // A DELETE names the experience in the URL: the bare id is the whole query, without a
    // parameter name.
    EXPECT_EQ("/cap/echo?" + numbered(22).asString(), lastRequest().target);
}

TEST_F(QDExperienceServiceTest, FailuresAndMissingExperience)
{
    QDSD associated;
    bool got_associated = false;
    mCache->fetchAssociatedExperience(numbered(30), numbered(31),
                                      [&](const QDSD& reply)
                                      {
                                          associated = reply;
                                          got_associated = true;
                                      });
    bool group_called = false;
    // Starts as an empty map so that the undefined value checked below must have come from the
    // callback.
    QDSD group = QDSD::emptyMap();
    mCache->getGroupExperiences(numbered(32),
                                [&](const QDSD& reply)
                                {
                                    group_called = true;
                                    group = reply;
                                });
    ASSERT_TRUE(runUntil([&]() { return got_associated && group_called; }));
    // The metadata route answers with an empty map, so the code -1 and the message are made by the
    // cache and not by the server.
    EXPECT_EQ(-1, associated["error"].asInteger());
    EXPECT_EQ("no experience", associated["message"].asString());
    EXPECT_TRUE(group.isUndefined());

    // An empty function, unlike one that returns an empty URL: each of the two calls below logs a
    // warning and drops its callback.
    mCache->setCapabilityQuery(QDExperienceCache::CapabilityQuery_t());
    qdtest::LogCapture log;
    bool called = false;
    mCache->getExperienceAdmin(numbered(33), [&](const QDSD&) { called = true; });
    mCache->findExperienceByName("x", 1, [&](const QDSD&) { called = true; });
    EXPECT_EQ(2u, log.count("Capability query method not set."));
    // One more frame gives any queued work a chance to run before the check that neither callback
    // was called.
    mFrames->runFrame(1.0);
    EXPECT_FALSE(called);
}

} // namespace
