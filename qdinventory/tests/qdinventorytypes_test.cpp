/*
 * Pins down the tables that tie folder, asset, inventory and settings kinds to names, flags and
 * icons. The expectations go through static lookups in both directions: a number to its name, and
 * a name back to its number. Much of the checking sits at the edges, where a number has no entry
 * or a name is spelled differently, because each lookup has its own answer for a miss. The
 * settings tests also share a process-wide singleton, so the order in which the suites run matters
 * to them.
 */
#include "qdfoldertype.h"
#include "qdinventorytype.h"
#include "qdlogcapture.h"
#include "qdsettingstype.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace
{

using FT = QDFolderType;
using IT = QDInventoryType;
using AT = QDAssetType;

// Name lookup is exact and case-sensitive: "trash" is found, while "Trash" falls back to FT_NONE,
// the same answer an empty name gets. A caller therefore can't tell an unknown name from the real
// entry "none" by the result alone.
TEST(QDFolderTypeTest, NamesAndLookups)
{
    EXPECT_EQ(FT::lookup(FT::FT_NONE), "-1");
    EXPECT_EQ(FT::lookup(std::string("-1")), FT::FT_NONE);
    EXPECT_EQ(FT::lookup(std::string("none")), FT::FT_NONE);
    // One name stands for several numbers: "ensemble" reads back as 26, yet 30 is also written as
    // "ensemble", so a trip from number to name and back can change the number.
    EXPECT_EQ(FT::lookup(std::string("ensemble")), FT::EType(26));
    EXPECT_EQ(FT::lookup(FT::EType(30)), "ensemble");
    EXPECT_EQ(FT::lookup(std::string("Trash")), FT::FT_NONE);
    EXPECT_EQ(FT::lookup(std::string("trash")), FT::FT_TRASH);
    EXPECT_EQ(FT::lookup(std::string("")), FT::FT_NONE);
    EXPECT_EQ(FT::lookup(std::string("settings")), FT::FT_SETTINGS);
    for (int missing : {4, 9, 57, -2})
    {
        EXPECT_EQ(FT::lookup(FT::EType(missing)), "qdfoldertype_bad_lookup") << missing;
        // Comparing addresses shows that a miss hands out a reference to the one shared string, so
        // a caller can detect it by identity as well as by text.
        EXPECT_EQ(&FT::lookup(FT::EType(missing)), &FT::badLookup());
    }
}

TEST(QDFolderTypeTest, Flags)
{
    struct Case
    {
        int type;
        bool is_protected, automatic, singleton;
    };
    const Case cases[] = {
        {-1, false, false, false}, {4, true, true, true},   {3, true, false, false},  {2, true, true, false},
        {14, true, false, true},   {30, false, false, false}, {53, false, false, false}, {56, true, false, true},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(FT::lookupIsProtectedType(FT::EType(c.type)), c.is_protected) << c.type;
        EXPECT_EQ(FT::lookupIsAutomaticType(FT::EType(c.type)), c.automatic) << c.type;
        EXPECT_EQ(FT::lookupIsSingletonType(FT::EType(c.type)), c.singleton) << c.type;
    }
    // The ensemble range is closed at both ends: 26 and 45 are inside it, 25 and 46 just outside.
    EXPECT_FALSE(FT::lookupIsEnsembleType(FT::EType(25)));
    EXPECT_TRUE(FT::lookupIsEnsembleType(FT::EType(26)));
    EXPECT_TRUE(FT::lookupIsEnsembleType(FT::EType(45)));
    EXPECT_FALSE(FT::lookupIsEnsembleType(FT::EType(46)));
}

TEST(QDFolderTypeTest, AssetTypeToFolderTypeWarnsOnlyForUnknownNumbers)
{
    qdtest::LogCapture log;
    EXPECT_EQ(FT::assetTypeToFolderType(AT::AT_ANIMATION), FT::FT_ANIMATION);
    EXPECT_EQ(FT::assetTypeToFolderType(AT::AT_CATEGORY), FT::FT_ROOT_INVENTORY);
    EXPECT_EQ(FT::assetTypeToFolderType(AT::AT_WIDGET), FT::EType(40));
    EXPECT_FALSE(log.contains("Converting to unknown folder type"));
    // An unknown asset number isn't replaced by FT_NONE. It is carried over unchanged as folder
    // type 255, and the warning is the sole sign of it, which is why the log must still be free of
    // that text one line earlier.
    EXPECT_EQ(FT::assetTypeToFolderType(AT::AT_UNKNOWN), FT::EType(255));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Converting to unknown folder type 255"));
}

TEST(QDInventoryTypeTest, Names)
{
    EXPECT_EQ(IT::lookup(IT::IT_ROOT_CATEGORY), "root");
    EXPECT_EQ(IT::lookupHumanReadable(IT::IT_CATEGORY), "folder");
    EXPECT_EQ(IT::lookupHumanReadable(IT::IT_NOTECARD), "note card");
    // Gaps inside the numbering, such as 4 and 16, answer like the values outside it, with an
    // empty name rather than a marker string as for folders.
    for (int missing : {4, 16, 21, 26, 255, -1})
    {
        EXPECT_EQ(IT::lookup(IT::EType(missing)), "") << missing;
        EXPECT_EQ(IT::lookupHumanReadable(IT::EType(missing)), "") << missing;
    }
    EXPECT_EQ(IT::lookup(std::string("attach")), IT::IT_ATTACHMENT);
    EXPECT_EQ(IT::lookup(std::string("attachment")), IT::IT_NONE);
    EXPECT_EQ(IT::lookup(std::string("Texture")), IT::IT_NONE);
    // The human-readable names aren't accepted as input: "folder" is how IT_CATEGORY is shown, but
    // "category" is the name that reads back.
    EXPECT_EQ(IT::lookup(std::string("folder")), IT::IT_NONE);
    EXPECT_EQ(IT::lookup(std::string("category")), IT::IT_CATEGORY);
}

TEST(QDInventoryTypeTest, MatchingAndDefaults)
{
    EXPECT_TRUE(inventory_and_asset_types_match(IT::IT_WEARABLE, AT::AT_CLOTHING));
    EXPECT_TRUE(inventory_and_asset_types_match(IT::IT_WEARABLE, AT::AT_BODYPART));
    EXPECT_FALSE(inventory_and_asset_types_match(IT::IT_WEARABLE, AT::AT_OBJECT));
    EXPECT_TRUE(inventory_and_asset_types_match(IT::IT_SNAPSHOT, AT::AT_TEXTURE));
    EXPECT_FALSE(inventory_and_asset_types_match(IT::IT_TEXTURE, AT::AT_TEXTURE_TGA));
    EXPECT_FALSE(inventory_and_asset_types_match(IT::IT_CATEGORY, AT::AT_CATEGORY));
    // A link can point at anything, so both link asset types match whatever the inventory type is,
    // even numbers such as -1 and 100.
    for (int inv : {-1, 100, 8, 0})
    {
        EXPECT_TRUE(inventory_and_asset_types_match(IT::EType(inv), AT::AT_LINK)) << inv;
        EXPECT_TRUE(inventory_and_asset_types_match(IT::EType(inv), AT::AT_FOLDER_LINK)) << inv;
    }

    struct Case
    {
        int asset;
        int inv;
    };
    // Pairs of asset number and expected inventory number. Two different results mean that there
    // is no ordinary default: 55 gives -1, while 57, 255 and -1 give 255. Several assets may share
    // one default, as 0 and 12 both give 0.
    const Case defaults[] = {{56, 25}, {55, -1}, {57, 255}, {255, 255}, {-1, 255}, {14, 8},
                             {0, 0},   {12, 0},  {4, 10},   {13, 18},   {20, 19},  {49, 22}};
    for (const Case& c : defaults)
    {
        EXPECT_EQ(IT::defaultForAssetType(AT::EType(c.asset)), IT::EType(c.inv)) << c.asset;
    }
    for (int inv = -1; inv < 30; ++inv)
    {
        EXPECT_EQ(IT::cannotRestrictPermissions(IT::EType(inv)), inv == 2 || inv == 3) << inv;
    }
}

// Death tests run before the other suites, so the parameter singleton is not
// initialised yet here.
TEST(QDSettingsTypeDeathTest, UseBeforeInitialisationIsFatal)
{
    ASSERT_FALSE(QDSettingsType::instanceExists());
    const auto report_fatal = []()
    {
        qdtest::reportFatalOnStderr();
    };
    // The statement runs in a child process, so the redirected fatal report and the abort leave
    // this process untouched. The redirection has to come first in the comma expression, or the
    // message would not be on stderr for the pattern to match.
    EXPECT_DEATH((report_fatal(), QDSettingsType::getDefaultName(QDSettingsType::ST_SKY)),
                 "fatal: .*Uninitialized param singleton");
}

class FixedBridge : public QDTranslationBridge
{
public:
    std::string getString(const std::string& key) override { return key == "sky" ? "Himmel" : ""; }
};

TEST(QDSettingsTypeTest, KindsIconsAndNames)
{
    // The singleton outlives the test that creates it, so it is set up here only if nothing has
    // done so yet.
    if (!QDSettingsType::instanceExists())
    {
        QDSettingsType::initParamSingleton(std::make_shared<FixedBridge>());
    }
    using ST = QDSettingsType;
    // 258 is 0x102: a flag set above the low byte doesn't keep the settings kind from being
    // recognised.
    EXPECT_EQ(ST::fromInventoryFlags(258), ST::ST_DAYCYCLE);
    EXPECT_EQ(ST::getIconName(ST::fromInventoryFlags(258)), IT::ICONNAME_SETTINGS_DAY);
    EXPECT_EQ(ST::getDefaultName(ST::fromInventoryFlags(258)), "New Day");
    EXPECT_EQ(ST::fromInventoryFlags(255), ST::ST_INVALID);
    EXPECT_EQ(ST::getIconName(ST::ST_INVALID), IT::ICONNAME_SETTINGS);
    // A kind outside the table, such as 7, gets the generic name and icon, just as ST_NONE does.
    EXPECT_EQ(ST::getDefaultName(ST::type_e(7)), "New Settings");
    EXPECT_EQ(ST::getIconName(ST::type_e(7)), IT::ICONNAME_SETTINGS);
    EXPECT_EQ(ST::getIconName(ST::ST_NONE), IT::ICONNAME_SETTINGS);
    EXPECT_EQ(ST::getDefaultName(ST::ST_NONE), "New Settings");
    EXPECT_EQ(ST::getDefaultName(ST::ST_WATER), "New Water");
    EXPECT_EQ(ST::getIconName(ST::ST_SKY), IT::ICONNAME_SETTINGS_SKY);
    EXPECT_EQ(ST::getInstance()->translate("sky"), "Himmel");
    // A key for which the bridge has no text comes back as it was given, so the user sees the key
    // rather than nothing.
    EXPECT_EQ(ST::getInstance()->translate("water"), "water");
}

} // namespace
