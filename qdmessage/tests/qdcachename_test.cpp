/*
 * Checks the cache that pairs ids with agent and group names, first through its static string
 * conversions and then over a UDP circuit between a client and a simulator. A typical test asks
 * the cache for a name, lets frame() carry the question out, has the simulator answer with reply()
 * and runs further frames until stored names and callbacks can be compared. The ids that reach the
 * simulator collect in mAsked and the names the cache announces in mObserved. Questions leave only
 * once setUpstream() has named a host, so the tests call it before they expect traffic.
 */
#include "qdcachename.h"

#include "udptestclient.h"

#include "qdframetimer.h"
#include "qdlogcapture.h"
#include "qdmessageprehash.h"
#include "qdtemplatemessagebuilder.h"
#include "qdtemplatemessagereader.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace
{

using qdtest::TestSimulator;
using qdtest::UdpTestClient;

TEST(QDCacheNameForms, Names)
{
    // An empty last name and the exact word "Resident" are left out of the full name. The match is
    // case-sensitive, so "resident" with a small r is kept as a real last name.
    struct Case
    {
        const char* first;
        const char* last;
        const char* full;
    };
    const Case full[] = {
        {"John", "Resident", "John"},
        {"John", "", "John"},
        {"John", "resident", "John resident"},
        {"John", "Smith", "John Smith"},
    };
    for (const Case& c : full)
    {
        EXPECT_EQ(c.full, QDCacheName::buildFullName(c.first, c.last));
    }

    // The cut begins at the space before "Resident" and takes the rest of the string with it, so
    // "John Residential" also comes out as "John". A lone "Resident" has no space in front and
    // stays.
    const std::pair<const char*, const char*> clean[] = {{"John Resident", "John"},
                                                         {"John Residential", "John"},
                                                         {"Resident", "Resident"},
                                                         {"John Smith", "John Smith"}};
    for (const auto& [in, out] : clean)
    {
        EXPECT_EQ(out, QDCacheName::cleanFullName(in)) << in;
    }

    const std::pair<const char*, const char*> usernames[] = {{"John Smith", "john.smith"},
                                                             {"John Resident", "john"},
                                                             {"Mary Ann Smith", "mary.ann smith"},
                                                             {"John", "John"},
                                                             {"(\?\?\?) (\?\?\?)", "(\?\?\?)"}};
    for (const auto& [in, out] : usernames)
    {
        EXPECT_EQ(out, QDCacheName::buildUsername(in)) << in;
    }

    // A username in brackets at the end is split at its dot and each part capitalised: "Display
    // (john.smith)" gives "John Smith". Without a last name just "John" remains. Input with no
    // brackets, with text after them or with nothing inside comes back unchanged.
    const std::pair<const char*, const char*> legacy[] = {
        {"Display (john.smith)", "John Smith"}, {"X (john)", "John"},         {"X (john.)", "John"},
        {"john.smith", "john.smith"},           {"X (john) y", "X (john) y"}, {"X ()", "X ()"}};
    for (const auto& [in, out] : legacy)
    {
        EXPECT_EQ(out, QDCacheName::buildLegacyName(in)) << in;
    }
}

TEST(QDCacheNameForms, DefaultNames)
{
    QDCacheName::localizeCacheName("waiting", "(waiting)");
    qdtest::LogCapture log;
    // An empty translation is refused with a warning and the earlier text stays in force, which
    // the check of getDefaultName() below relies on.
    QDCacheName::localizeCacheName("waiting", "");
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, " Error localizing cache key waiting To "));
    EXPECT_EQ("(waiting)", QDCacheName::getDefaultName());
    EXPECT_EQ("", QDCacheName::defaultName("never-set"));
}

// Holds the arguments of one callback by value, so they can be compared after the callback has
// returned.
struct Answer
{
    QDUUID id;
    std::string name;
    bool is_group;
};

class QDCacheNameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The default names are static state shared by all caches in the process, so they are set
        // again here and do not depend on which tests ran before.
        QDCacheName::localizeCacheName("waiting", "(waiting)");
        QDCacheName::localizeCacheName("nobody", "(nobody)");
        QDCacheName::localizeCacheName("none", "(none)");
        mClient.connectTo(mSim);
        // Runs for messages the simulator reads. It notes questions the cache sends upstream as
        // well as answers it gives when the simulator is the one asking, filed under the message
        // name.
        mSim.onMessage(
            [this](const TestSimulator::Received& message, QDTemplateMessageReader& reader)
            {
                if (message.name == "UUIDNameRequest" || message.name == "UUIDGroupNameRequest" ||
                    message.name == "UUIDNameReply" || message.name == "UUIDGroupNameReply")
                {
                    std::vector<QDUUID>& ids = mAsked[message.name];
                    // One message may carry several ids, one in each block, so mAsked counts ids
                    // and not messages.
                    for (S32 i = 0; i < reader.getNumberOfBlocks(_PREHASH_UUIDNameBlock); ++i)
                    {
                        QDUUID id;
                        reader.getUUID(_PREHASH_UUIDNameBlock, _PREHASH_ID, id, i);
                        ids.push_back(id);
                    }
                }
            });
        // Frame time starts again with each test's clock.
        QDFrameTimer::updateFrameTime();
        mCache = std::make_unique<QDCacheName>(&mClient.system());
        // The observer hears of a name when it arrives, apart from the callbacks handed to get().
        // A test can therefore see the arrival before the waiting callers are served.
        mCache->addObserver(
            [this](const QDUUID& id, const std::string& name, bool is_group) {
                mObserved.push_back({id, name, is_group});
            });
        QDFrameTimer::updateFrameTime();
    }

    // Drops the cache while the client, the simulator and mObserved still exist. Left to the
    // destructor, mObserved would go first, since it is declared after mCache, although the
    // observer writes to it.
    void TearDown() override { mCache.reset(); }

    // A frame: time passes, the cache sends and answers, the simulator reads.
    void frame(double seconds = 0.2)
    {
        // The order matters: the frame time must follow the clock before processPending() looks at
        // it, and pump() comes last so that whatever the cache sends in this frame is already in
        // mAsked on return.
        mClient.pass(seconds);
        QDFrameTimer::updateFrameTime();
        mCache->processPending();
        mSim.pump();
    }

    // For a group reply the first argument is the group name and last is ignored, because that
    // message has a single name field.
    void reply(const char* message, const QDUUID& id, const std::string& first, const std::string& last = "")
    {
        QDTemplateMessageBuilder& b = mSim.start(message);
        b.nextBlock(_PREHASH_UUIDNameBlock);
        b.addUUID(_PREHASH_ID, id);
        if (std::string(message) == "UUIDGroupNameReply")
        {
            b.addString(_PREHASH_GroupName, first);
        }
        else
        {
            b.addString(_PREHASH_FirstName, first);
            b.addString(_PREHASH_LastName, last);
        }
        mSim.send(true);
    }

    // Lets the simulator play a host that asks the cache for a name, the reverse of the usual
    // direction.
    void request(const char* message, const QDUUID& id)
    {
        QDTemplateMessageBuilder& b = mSim.start(message);
        b.nextBlock(_PREHASH_UUIDNameBlock);
        b.addUUID(_PREHASH_ID, id);
        mSim.send(true);
    }

    // The callback refers to the caller's vector, which therefore has to outlive any answer still
    // pending.
    QDCacheName::callback_slot_t recorder(std::vector<Answer>& answers)
    {
        return [&answers](const QDUUID& id, const std::string& name, bool is_group) {
            answers.push_back({id, name, is_group});
        };
    }

    UdpTestClient mClient;
    TestSimulator mSim{qdtest::installed_template_file()};
    std::unique_ptr<QDCacheName> mCache;
    std::map<std::string, std::vector<QDUUID>> mAsked;
    std::vector<Answer> mObserved;
};

TEST_F(QDCacheNameTest, UnknownNameIsAskedOnceAndAnswersEveryCaller)
{
    const QDUUID jane("6c8a0f3e-0a51-4a8e-9b1e-0d6f44e2a101");
    std::vector<Answer> answers;
    // The null id is answered inside the call with the "nobody" text and never becomes a question.
    mCache->get(QDUUID::null, false, recorder(answers));
    ASSERT_EQ(1u, answers.size());
    EXPECT_EQ("(nobody)", answers[0].name);
    answers.clear();

    // Nothing goes out before an upstream host is known.
    mCache->get(jane, false, recorder(answers));
    // Second caller for the same id before any answer: both have to be served later, yet the
    // simulator must see the id once.
    mCache->get(jane, false, recorder(answers));
    frame();
    EXPECT_TRUE(mAsked.empty());

    mCache->setUpstream(mSim.host());
    frame();
    ASSERT_EQ(1u, mAsked["UUIDNameRequest"].size());
    EXPECT_EQ(jane, mAsked["UUIDNameRequest"][0]);
    EXPECT_TRUE(answers.empty());

    // The whole name comes in the first field with an empty last name, and is still cleaned to
    // "Jane" before it is stored and announced.
    reply("UUIDNameReply", jane, "Jane Resident", "");
    frame();
    ASSERT_EQ(1u, mObserved.size());
    EXPECT_EQ("Jane", mObserved[0].name);
    // Pending callers are served on the pass after the reply.
    frame();
    ASSERT_EQ(2u, answers.size());
    for (const Answer& answer : answers)
    {
        EXPECT_EQ(jane, answer.id);
        EXPECT_EQ("Jane", answer.name);
        EXPECT_FALSE(answer.is_group);
    }
    QDUUID found;
    EXPECT_TRUE(mCache->getUUID("Jane", found));
    EXPECT_EQ(jane, found);

    // Known now: answered at once.
    answers.clear();
    // The callback has already run inside get(), so there is nothing left to disconnect and the
    // returned connection is not connected.
    EXPECT_FALSE(mCache->get(jane, false, recorder(answers)).connected());
    EXPECT_EQ(1u, answers.size());
}

TEST_F(QDCacheNameTest, UnansweredIdIsAskedAgainAfterFiveMinutes)
{
    const QDUUID id("0c8a0f3e-0a51-4a8e-9b1e-0d6f44e2a102");
    mCache->setUpstream(mSim.host());
    std::vector<Answer> answers;
    mCache->get(id, false, recorder(answers));
    frame();
    // The question is already under way, so this call adds a caller but sends nothing.
    mCache->get(id, false, recorder(answers));
    // In steps, so that the circuit stays alive on pings.
    for (int i = 0; i < 299; ++i)
    {
        frame(1.0);
    }
    // 0.2 + 299 x 1.0 s have passed since the first call, still under 300 s, so no new question
    // may go out. The frame of 2.0 s below takes the total past 301 s, and the next call asks
    // again.
    mCache->get(id, false, recorder(answers));
    frame();
    EXPECT_EQ(1u, mAsked["UUIDNameRequest"].size());
    frame(2.0);
    mCache->get(id, false, recorder(answers));
    frame();
    EXPECT_EQ(2u, mAsked["UUIDNameRequest"].size());
}

TEST_F(QDCacheNameTest, GroupNamesAreScrubbedAndNotSaved)
{
    const QDUUID group("1c8a0f3e-0a51-4a8e-9b1e-0d6f44e2a103");
    const QDUUID agent("2c8a0f3e-0a51-4a8e-9b1e-0d6f44e2a104");
    mCache->setUpstream(mSim.host());
    std::string name;
    // A miss returns false, fills in the waiting text and queues the question, which the next
    // frame sends. The null id counts as known and gives "(none)".
    EXPECT_FALSE(mCache->getGroupName(group, name));
    EXPECT_EQ("(waiting)", name);
    EXPECT_TRUE(mCache->getGroupName(QDUUID::null, name));
    EXPECT_EQ("(none)", name);
    frame();
    EXPECT_EQ(1u, mAsked["UUIDGroupNameRequest"].size());

    // Tab and newline are each replaced by a question mark while the slash stays, giving
    // "Builders?of/?Town".
    reply("UUIDGroupNameReply", group, "Builders\tof/\nTown");
    reply("UUIDNameReply", agent, "Ann", "Lee");
    frame();
    EXPECT_TRUE(mCache->getGroupName(group, name));
    EXPECT_EQ("Builders?of/?Town", name);

    qdtest::LogCapture log;
    log.clear();
    // The id is known, but as an agent. Asking for it as a group is a miss and must not hand out
    // the agent's name.
    EXPECT_FALSE(mCache->getGroupName(agent, name));
    EXPECT_EQ("(waiting)", name);

    std::ostringstream saved;
    mCache->exportFile(saved);
    // A group name learned from a reply is left out of the saved file, unlike one that was loaded
    // from a file, as CacheFile shows.
    EXPECT_EQ(std::string::npos, saved.str().find("Builders")) << saved.str();
    EXPECT_NE(std::string::npos, saved.str().find(agent.asString()));
}

TEST_F(QDCacheNameTest, RequestsFromOtherHostsAreAnsweredByKind)
{
    const QDUUID agent("3c8a0f3e-0a51-4a8e-9b1e-0d6f44e2a105");
    const QDUUID unknown("4c8a0f3e-0a51-4a8e-9b1e-0d6f44e2a106");
    {
        // The inner scope ends this capture before the next one starts.
        qdtest::LogCapture log;
        request("UUIDNameRequest", agent);
        frame();
        EXPECT_TRUE(
            log.contains(QDError::LEVEL_WARN, "got UUID name/group request, but no upstream provider!"));
    }
    mCache->setUpstream(mSim.host());
    reply("UUIDNameReply", agent, "Ann", "Lee");
    frame();
    mAsked.clear();

    qdtest::LogCapture log;
    // The id is cached as an agent, so a group question about it gets a warning and no reply.
    request("UUIDGroupNameRequest", agent);
    frame();
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN,
                             "QDCacheName - Asked for group name, but found user: " + agent.asString()));
    EXPECT_TRUE(mAsked["UUIDGroupNameReply"].empty());

    request("UUIDNameRequest", agent);
    frame();
    ASSERT_EQ(1u, mAsked["UUIDNameReply"].size());

    // Relayed upstream, and answered once the name arrives.
    request("UUIDNameRequest", unknown);
    // Two frames leave room for the question to arrive and be passed on. The count of 2 at the end
    // is one reply for the known agent and one for this id after its name came in.
    frame();
    frame();
    ASSERT_EQ(1u, mAsked["UUIDNameRequest"].size());
    reply("UUIDNameReply", unknown, "Bo", "Ng");
    frame();
    frame();
    EXPECT_EQ(2u, mAsked["UUIDNameReply"].size());
}

TEST_F(QDCacheNameTest, CacheFile)
{
    const std::uint32_t now = static_cast<std::uint32_t>(QDTimer::getTotalSeconds());
    const std::string fresh = std::to_string(now - 100);
    // 604801 is 7 x 86400 + 1, so this entry is one second older than a week and is skipped on
    // loading.
    const std::string old = std::to_string(now - 604801);
    std::istringstream file(
        "<?xml version=\"1.0\" ?>\n<qdsd><map>"
        "<key>agents</key><map>"
        "<key>5c8a0f3e-0a51-4a8e-9b1e-0d6f44e2a107</key><map><key>first</key><string>Ann</string>"
        "<key>last</key><string>Lee</string><key>ctime</key><integer>" +
        fresh +
        "</integer></map>"
        "<key>6c8a0f3e-0a51-4a8e-9b1e-0d6f44e2a108</key><map><key>first</key><string>Old</string>"
        "<key>last</key><string>Timer</string><key>ctime</key><integer>" +
        old +
        "</integer></map>"
        "<key>7c8a0f3e-0a51-4a8e-9b1e-0d6f44e2a109</key><map><key>first</key><string>No</string>"
        "<key>last</key><string>Time</string></map>"
        "<key>../../etc/passwd</key><map><key>first</key><string>Bad</string>"
        "<key>last</key><string>Key</string><key>ctime</key><integer>" +
        fresh +
        "</integer></map>"
        "</map>"
        "<key>groups</key><map>"
        "<key>8c8a0f3e-0a51-4a8e-9b1e-0d6f44e2a10a</key><map><key>name</key><string>Gardeners</string>"
        "<key>ctime</key><integer>" +
        fresh +
        "</integer></map>"
        "</map></map></qdsd>\n");
    qdtest::LogCapture log;
    ASSERT_TRUE(mCache->importFile(file));
    // One of four agents survives: the others are too old, lack a ctime or have a key that is not
    // an id.
    EXPECT_TRUE(log.contains("QDCacheName loaded 1 agent names"));
    EXPECT_TRUE(log.contains("QDCacheName loaded 1 group names"));

    QDUUID id;
    EXPECT_TRUE(mCache->getUUID("Ann Lee", id));
    EXPECT_EQ(QDUUID("5c8a0f3e-0a51-4a8e-9b1e-0d6f44e2a107"), id);
    EXPECT_FALSE(mCache->getUUID("Old Timer", id));
    EXPECT_FALSE(mCache->getUUID("Bad Key", id));
    std::string group;
    EXPECT_TRUE(mCache->getGroupName(QDUUID("8c8a0f3e-0a51-4a8e-9b1e-0d6f44e2a10a"), group));
    EXPECT_EQ("Gardeners", group);

    std::ostringstream saved;
    mCache->exportFile(saved);
    // A second cache reads back what the first one wrote, which shows that the export carries both
    // the agent and the group in a form importFile() accepts.
    QDCacheName reread(&mClient.system());
    std::istringstream again(saved.str());
    ASSERT_TRUE(reread.importFile(again));
    EXPECT_TRUE(reread.getUUID("Ann Lee", id));
    EXPECT_TRUE(reread.getUUID("Gardeners", id));

    // After clear() the group's id is no longer known, while the lookup from "Ann Lee" to an id
    // still succeeds.
    mCache->clear();
    EXPECT_TRUE(mCache->getUUID("Ann Lee", id));
    EXPECT_FALSE(mCache->getGroupName(QDUUID("8c8a0f3e-0a51-4a8e-9b1e-0d6f44e2a10a"), group));

    std::istringstream garbage("this is no cache file");
    EXPECT_FALSE(mCache->importFile(garbage));
}

} // namespace
