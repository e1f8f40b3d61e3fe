/*
 * Checks how message.xml decides the way messages are built and who may send them. Each test
 * writes the file into a temporary home directory, loads it with initClass, and compares the
 * answers of QDMessageConfig with the state of a message system made from test templates. Later
 * loads are driven by frames: a test rewrites the file with a newer modification time and advances
 * the frame clock until the change is taken up. The configuration is shared by the whole class, so
 * the fixture clears it after each test.
 */
#include "qdmessageconfig.h"

#include "messagetemplatetest.h"
#include "qdlogcapture.h"
#include "qdrunframe.h"
#include "qdsdmessagebuilder.h"
#include "qdtemphome.h"
#include "qdtemplatemessagebuilder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace
{

using qdtest::interned;

// The entries include odd cases on purpose of the checks below: a flavour spelled with a capital,
// a message with trust but no flavour, a ban set to false and a ban on an unknown message.
const char* const kConfig = R"(<?xml version="1.0" ?>
<qdsd>
<map>
  <key>serverDefaults</key>
  <map><key>viewer</key><string>qdsd</string><key>simulator</key><string>template</string></map>
  <key>messages</key>
  <map>
    <key>TestZero</key><map><key>flavor</key><string>Template</string></map>
    <key>TestObjects</key>
    <map><key>flavor</key><string>template</string><key>trusted-sender</key><boolean>false</boolean></map>
    <key>TestPairs</key><map><key>trusted-sender</key><boolean>true</boolean></map>
    <key>OnlyInQDSD</key><map><key>flavor</key><string>qdsd</string></map>
  </map>
  <key>capBans</key>
  <map><key>SomeCap</key><boolean>true</boolean></map>
  <key>messageBans</key>
  <map>
    <key>trusted</key><map><key>TestPairs</key><boolean>true</boolean></map>
    <key>untrusted</key>
    <map><key>TestObjects</key><boolean>true</boolean><key>TestZero</key><boolean>false</boolean>
      <key>NeverHeardOf</key><boolean>true</boolean></map>
  </map>
</map>
</qdsd>
)";

class QDMessageConfigTest : public qdtest::TempHomeFileTest
{
protected:
    // One frame first, so that the frame clock reads the test clock.
    QDMessageConfigTest() { mRunner.runFrame(); }
    // Runs before the members are destroyed, so the configuration is gone while the message system
    // it acts on still exists.
    ~QDMessageConfigTest() override { QDMessageConfig::cleanupClass(); }

    std::string dir() const { return mHome.root(); }
    void writeConfig(const std::string& text, int age_seconds)
    {
        writeFile("message.xml", text);
        // Modification times count in seconds: date each version apart.
        const auto when = std::filesystem::file_time_type::clock::now() - std::chrono::seconds(age_seconds);
        // A greater age means an older file. The tests go from 100 to 50 to 10 seconds, so each
        // version is newer than the one before and counts as changed.
        std::filesystem::last_write_time(path("message.xml"), when);
    }

    // Declared before the message system, so it is built first and destroyed last; the frame in
    // the constructor body runs when both exist.
    qdtest::FrameRunner mRunner;
    qdtest::MessageSystemScope mSystem{qdtest::testTemplates()};
};

TEST_F(QDMessageConfigTest, WithoutAFileEveryMessageTravelsAsATemplate)
{
    QDMessageConfig::initClass("viewer", dir());
    // Without a file these are answers of "not set" and not errors, and the builder choice below
    // falls back to templates.
    EXPECT_EQ(QDMessageConfig::getMessageFlavor("TestZero"), QDMessageConfig::FLAVOR_NONE);
    EXPECT_EQ(QDMessageConfig::getServerDefaultFlavor(), QDMessageConfig::FLAVOR_NONE);
    EXPECT_EQ(QDMessageConfig::getSenderTrustedness("TestZero"), QDMessageConfig::SENDER_TRUST_NOT_SET);
    EXPECT_FALSE(QDMessageConfig::isValidMessage("TestZero"));
    mSystem->newMessageFast(interned("TestEmpty"));
    EXPECT_EQ(mSystem->getCurrentBuilder(), &mSystem->getTemplateBuilder());
}

TEST_F(QDMessageConfigTest, ReadsFlavoursTrustAndBans)
{
    // Has to be written before initClass, which reads it straight away: no frame is run between
    // here and the checks.
    writeConfig(kConfig, 100);
    qdtest::LogCapture log;
    QDMessageConfig::initClass("viewer", dir());

    EXPECT_EQ(QDMessageConfig::getServerDefaultFlavor(), QDMessageConfig::FLAVOR_QDSD);
    EXPECT_EQ(QDMessageConfig::getMessageFlavor("TestObjects"), QDMessageConfig::FLAVOR_TEMPLATE);
    // The file says "Template" with a capital. Flavours are matched exactly, so this entry counts
    // as having none.
    EXPECT_EQ(QDMessageConfig::getMessageFlavor("TestZero"), QDMessageConfig::FLAVOR_NONE);
    EXPECT_EQ(QDMessageConfig::getMessageFlavor("Unlisted"), QDMessageConfig::FLAVOR_NONE);
    EXPECT_EQ(QDMessageConfig::getSenderTrustedness("TestObjects"), QDMessageConfig::SENDER_UNTRUSTED);
    EXPECT_EQ(QDMessageConfig::getSenderTrustedness("TestPairs"), QDMessageConfig::SENDER_TRUSTED);
    EXPECT_EQ(QDMessageConfig::getSenderTrustedness("TestZero"), QDMessageConfig::SENDER_TRUST_NOT_SET);
    EXPECT_TRUE(QDMessageConfig::isValidMessage("OnlyInQDSD"));
    EXPECT_FALSE(QDMessageConfig::isValidMessage("Unlisted"));
    EXPECT_EQ(QDMessageConfigFile::instance().mCapBans.size(), 1u);

    EXPECT_TRUE(mSystem->findTemplate(interned("TestPairs"))->mBannedFromTrusted);
    EXPECT_FALSE(mSystem->findTemplate(interned("TestPairs"))->mBannedFromUntrusted);
    EXPECT_TRUE(mSystem->findTemplate(interned("TestObjects"))->mBannedFromUntrusted);
    // Listed under untrusted but with the value false, which must not ban it.
    EXPECT_FALSE(mSystem->findTemplate(interned("TestZero"))->mBannedFromUntrusted);
    EXPECT_TRUE(log.contains(QDError::LEVEL_INFO, "    TestObjects banned from  UNTRUSTED "));
    EXPECT_TRUE(log.contains(QDError::LEVEL_INFO, "    TestPairs banned from TRUSTED  "));
    // A ban on a message without a template is merely logged; the bans around it still take
    // effect.
    EXPECT_TRUE(log.contains(QDError::LEVEL_INFO, "    untrusted ban list contains unrecognized message NeverHeardOf"));

    // The server default picks QDSD for a message without settings; its own
    // flavour wins otherwise. Starting a message clears the reliable mark.
    mSystem->setReliablePending(1);
    mSystem->newMessageFast(interned("TestEmpty"));
    EXPECT_EQ(mSystem->getCurrentBuilder(), &mSystem->getQDSDBuilder());
    EXPECT_FALSE(mSystem->getReliablePending());
    mSystem->newMessage("TestObjects");
    EXPECT_EQ(mSystem->getCurrentBuilder(), &mSystem->getTemplateBuilder());
}

TEST_F(QDMessageConfigTest, ReloadsChangesAndKeepsTheLastGoodFile)
{
    writeConfig(kConfig, 100);
    QDMessageConfig::initClass("viewer", dir());
    ASSERT_EQ(QDMessageConfig::getMessageFlavor("TestObjects"), QDMessageConfig::FLAVOR_TEMPLATE);

    qdtest::LogCapture log;
    // The closing tag is cut off, so the text does not parse. The settings loaded before must stay
    // in force.
    writeConfig("<qdsd><map><key>messages</key", 50);
    mRunner.runFrame(5.0);
    EXPECT_EQ(QDMessageConfig::getMessageFlavor("TestObjects"), QDMessageConfig::FLAVOR_TEMPLATE);
    EXPECT_TRUE(log.contains(QDError::LEVEL_INFO, "QDMessageConfigFile::loadFile: file missing, ill-formed, or "
                                                  "simply undefined; not changing the file"));

    // A fixed file without bans or capability bans replaces the settings and
    // leaves the bans of the earlier load in force.
    writeConfig("<qdsd><map><key>messages</key><map><key>TestObjects</key><map><key>flavor</key>"
                "<string>qdsd</string></map></map></map></qdsd>",
                10);
    // Two seconds after the last check the new file is not yet looked at, so the old flavour still
    // holds. Three more bring the time to five, and the next check picks it up.
    mRunner.runFrame(2.0);
    EXPECT_EQ(QDMessageConfig::getMessageFlavor("TestObjects"), QDMessageConfig::FLAVOR_TEMPLATE);
    mRunner.runFrame(3.0);
    EXPECT_EQ(QDMessageConfig::getMessageFlavor("TestObjects"), QDMessageConfig::FLAVOR_QDSD);
    // The new file has no server default, and the earlier "qdsd" must not linger: settings are
    // replaced as a whole, unlike the bans checked below.
    EXPECT_EQ(QDMessageConfig::getServerDefaultFlavor(), QDMessageConfig::FLAVOR_NONE);
    EXPECT_TRUE(log.contains(QDError::LEVEL_INFO, "QDMessageConfigFile::loadMessageBans: missing messageBans section"));
    EXPECT_TRUE(log.contains(QDError::LEVEL_INFO, "QDMessageConfigFile::loadCapBans: missing capBans section"));
    EXPECT_TRUE(mSystem->findTemplate(interned("TestPairs"))->mBannedFromTrusted);
    EXPECT_EQ(QDMessageConfigFile::instance().mCapBans.size(), 1u);
}

TEST(QDMessageConfigDeathTest, ValidityBeforeInitIsFatal)
{
    // In this style the child process runs the test binary afresh instead of continuing from a
    // plain fork, which is sound even if other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            qdtest::reportFatalOnStderr();
            QDMessageConfig::cleanupClass();
            QDMessageConfig::isValidMessage("Anything");
        },
        "fatal: QDMessageConfig::initClass\\(\\) not called");
}

} // namespace
