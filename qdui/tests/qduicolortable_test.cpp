/*
 * Loads, links, saves and clears named colours in the QDUIColorTable singleton, using colour files
 * written to a temporary home. loadFromSettings() reads the skin's file and the user's file, while
 * loadFromFilename() fills a map of the caller's, which lets a test inspect a file apart from the
 * table. getColor() returns a handle that follows later changes in the table. The singleton is
 * shared by the tests, so each uses colour names of its own.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "qddir.h"
#include "qdlogcapture.h"
#include "qdtemphome.h"
#include "qduicolortable.h"

namespace
{
class QDUIColorTableTest : public qdtest::TempHomeFileTest
{
protected:
    void SetUp() override
    {
        gDirUtilp->initAppDirs("Vantomere", path("app"));
        gDirUtilp->setSkinFolder("default", "en");
        // Asked for after the directories are set up, since the path depends on them. The folder
        // is created next so that the file can be written.
        mUserFile = gDirUtilp->getExpandedFilename(QD_PATH_USER_SETTINGS, "colors.xml");
        std::filesystem::create_directories(std::filesystem::path(mUserFile).parent_path());
        std::filesystem::create_directories(path("app/skins/default"));
    }

    void writeSkin(const std::string& body)
    {
        writeFile("app/skins/default/colors.xml",
                  "<?xml version=\"1.0\"?>\n<colors>\n" + body + "</colors>\n");
    }

    QDUIColorTable::string_color_map_t mTable;
    std::string mUserFile;
};

const QDColor4 kBlue(0.f, 0.f, 1.f, 1.f);
} // namespace

TEST_F(QDUIColorTableTest, ReferencesCopyTheirTargetAtLoadTime)
{
    // ref_a comes before its target, so references have to be resolved after the whole file has
    // been read.
    writeSkin("<color name=\"ref_a\" reference=\"ref_b\"/>\n<color name=\"ref_b\" value=\"0 0 1\"/>\n");
    QDUIColorTable& table = *QDUIColorTable::getInstance();
    EXPECT_TRUE(table.loadFromSettings());
    const QDUIColor a = table.getColor("ref_a");
    const QDUIColor b = table.getColor("ref_b");
    EXPECT_EQ(a.get(), kBlue);
    // The handle b was fetched earlier and still turns red, whereas ref_a keeps the blue it copied
    // while loading.
    table.setColor("ref_b", QDColor4(1.f, 0.f, 0.f, 1.f));
    EXPECT_EQ(b.get(), QDColor4(1.f, 0.f, 0.f, 1.f));
    EXPECT_EQ(a.get(), kBlue);
    EXPECT_EQ(table.getColor("nowhere", kBlue).get(), kBlue);
    EXPECT_FALSE(table.getColor("nowhere").isReference());
}

TEST_F(QDUIColorTableTest, CyclesAndMissingTargetsAreReported)
{
    struct Case
    {
        const char* body;
        std::vector<std::string> warnings;
        std::vector<std::string> uncoloured;
    };
    // A cycle is written out until its first name returns, and is reported once, not once for each
    // member. In the last case m_a has an existing target, but that target leads nowhere, so both
    // are reported.
    const Case cases[] = {
        {"<color name=\"cy_a\" reference=\"cy_b\"/><color name=\"cy_b\" reference=\"cy_c\"/>"
         "<color name=\"cy_c\" reference=\"cy_a\"/>",
         {"The following colors form a cycle: cy_a->cy_b->cy_c->cy_a"},
         {"cy_a", "cy_b", "cy_c"}},
        {"<color name=\"self\" reference=\"self\"/>",
         {"The following colors form a cycle: self->self"},
         {"self"}},
        {"<color name=\"m_a\" reference=\"m_b\"/><color name=\"m_b\" reference=\"missing\"/>",
         {"m_a references a non-existent color", "m_b references a non-existent color"},
         {"m_a", "m_b"}},
    };
    QDUIColorTable& table = *QDUIColorTable::getInstance();
    for (const Case& c : cases)
    {
        writeSkin(c.body);
        qdtest::LogCapture log;
        // Broken references cost only the colours concerned; the load itself still succeeds.
        EXPECT_TRUE(table.loadFromSettings());
        for (const std::string& warning : c.warnings)
        {
            EXPECT_EQ(log.count(warning), 1u) << warning;
        }
        for (const std::string& name : c.uncoloured)
        {
            // The fallback comes back, which shows that the name was left without a colour.
            EXPECT_EQ(table.getColor(name, kBlue).get(), kBlue) << name;
        }
    }
}

TEST_F(QDUIColorTableTest, BadFilesAreRefusedWithAWarning)
{
    QDUIColorTable& table = *QDUIColorTable::getInstance();
    // The messages also contain the file's path, which changes from run to run, so only the fixed
    // part is compared.
    const std::pair<const char*, const char*> cases[] = {
        {"no markup here", "Unable to parse color file "},
        {"<palette><color name=\"x\" value=\"1 1 1\"/></palette>", " is not a valid color definition file"},
    };
    for (const auto& c : cases)
    {
        writeFile("bad.xml", c.first);
        qdtest::LogCapture log;
        EXPECT_FALSE(table.loadFromFilename(path("bad.xml"), mTable));
        EXPECT_TRUE(log.contains(c.second)) << c.first;
        EXPECT_TRUE(mTable.empty());
    }
    // Without any skin file the result is false even when the user's file loads.
    writeFile(mUserFile.substr(mHome.root().size() + 1),
              "<colors><color name=\"u\" value=\"1 1 1\"/></colors>");
    EXPECT_FALSE(table.loadFromSettings());
    // The user's colour is in the table despite the false result.
    EXPECT_EQ(table.getColor("u").get(), QDColor4(1.f, 1.f, 1.f, 1.f));
}

TEST_F(QDUIColorTableTest, UserColoursSaveAndReloadAndClearTurnsHandlesMagenta)
{
    QDUIColorTable& table = *QDUIColorTable::getInstance();
    table.setColor("saved_one", QDColor4(0.25f, 0.5f, 0.75f, 1.f));
    ASSERT_TRUE(table.saveUserSettings());
    // No temporary file may stay behind after a successful save.
    EXPECT_FALSE(std::filesystem::exists(mUserFile + ".tmp"));

    QDUIColorTable::string_color_map_t reloaded;
    // Read into a separate map, because the table itself already holds the colour and would prove
    // nothing about the file.
    ASSERT_TRUE(table.loadFromFilename(mUserFile, reloaded));
    ASSERT_EQ(reloaded.count("saved_one"), 1u);
    EXPECT_EQ(reloaded["saved_one"].get(), QDColor4(0.25f, 0.5f, 0.75f, 1.f));

    const QDUIColor handle = table.getColor("saved_one");
    table.clear();
    // A handle taken before clear() stays usable and shows magenta in place of its lost colour.
    EXPECT_EQ(handle.get(), QDColor4::magenta);
}
