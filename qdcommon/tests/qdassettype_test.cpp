/*
 * Pins the asset type table by comparing each lookup with an expected copy of its rows. One test
 * walks the rows in both directions, from value to texts and flags and from type name back to
 * value. Another takes the values that have no row and checks the fallback results, and the rest
 * cover inexact names and link types. A change to the real table has to be repeated in sRows, and
 * a new or removed row also alters the count in the test of values without a row.
 */
#include "qdassettype.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

struct AssetRow
{
    int value;
    const char* desc;
    const char* type_name;
    const char* human; // "" where the row has no display name
    // The three flags are the expected results of lookupCanLink(), lookupIsAssetFetchByIDAllowed()
    // and lookupIsAssetIDKnowable(), in this order.
    bool can_link;
    bool fetch;
    bool know;
};

// The order of the rows doesn't matter, since the tests scan the whole array; 49 may stand before
// 40.
const AssetRow sRows[] = {
    {0, "TEXTURE", "texture", "texture", true, false, true},
    {1, "SOUND", "sound", "sound", true, true, true},
    {2, "CALLINGCARD", "callcard", "calling card", true, false, false},
    {3, "LANDMARK", "landmark", "landmark", true, true, true},
    {4, "SCRIPT", "script", "legacy script", true, false, false},
    {5, "CLOTHING", "clothing", "clothing", true, true, true},
    {6, "OBJECT", "object", "object", true, false, false},
    {7, "NOTECARD", "notecard", "note card", true, false, true},
    {8, "CATEGORY", "category", "folder", true, false, false},
    {10, "QSC_TEXT", "qsctext", "qsc2 script", true, false, false},
    {11, "QSC_BYTECODE", "qscbyte", "qsc bytecode", true, false, false},
    {12, "TEXTURE_TGA", "txtr_tga", "tga texture", true, false, false},
    {13, "BODYPART", "bodypart", "body part", true, true, true},
    {17, "SOUND_WAV", "snd_wav", "sound", true, false, false},
    {18, "IMAGE_TGA", "img_tga", "targa image", true, false, false},
    {19, "IMAGE_JPEG", "jpeg", "jpeg image", true, false, false},
    {20, "ANIMATION", "animatn", "animation", true, true, true},
    {21, "GESTURE", "gesture", "gesture", true, true, true},
    {22, "SIMSTATE", "simstate", "simstate", false, false, false},
    {24, "LINK", "link", "sym link", false, false, true},
    {25, "FOLDER_LINK", "link_f", "sym folder link", false, false, true},
    {49, "MESH", "mesh", "mesh", false, false, false},
    {40, "WIDGET", "widget", "widget", false, false, false},
    {45, "PERSON", "person", "person", false, false, false},
    {56, "SETTINGS", "settings", "settings blob", true, true, true},
    {255, "UNKNOWN", "invalid", "", false, false, false},
    {-1, "NONE", "-1", "", false, false, false},
};

// Lets the tests pass any number, including those that no row describes.
QDAssetType::EType type(int value)
{
    return static_cast<QDAssetType::EType>(value);
}

TEST(QDAssetType, EveryRow)
{
    for (const AssetRow& row : sRows)
    {
        SCOPED_TRACE(row.desc);
        QDAssetType::EType t = type(row.value);
        EXPECT_STREQ(row.type_name, QDAssetType::lookup(t));
        EXPECT_EQ(row.desc, QDAssetType::getDesc(t));
        EXPECT_STREQ(row.human, QDAssetType::lookupHumanReadable(t));
        EXPECT_EQ(row.can_link, QDAssetType::lookupCanLink(t));
        EXPECT_EQ(row.fetch, QDAssetType::lookupIsAssetFetchByIDAllowed(t));
        EXPECT_EQ(row.know, QDAssetType::lookupIsAssetIDKnowable(t));
        // The way back works only because type names are unique. Display names are not: values 1
        // and 17 are both shown as "sound".
        EXPECT_EQ(t, QDAssetType::lookup(std::string(row.type_name)));
        EXPECT_EQ(t, QDAssetType::lookup(row.type_name));
    }
}

TEST(QDAssetType, ValuesWithoutARow)
{
    EXPECT_EQ("qdassettype_bad_lookup", QDAssetType::BADLOOKUP);
    int rowless = 0;
    // The range reaches beyond the lowest row, -1, and the highest, 255, and also covers gaps such
    // as 9 and 23.
    for (int value = -2; value <= 300; ++value)
    {
        bool has_row = false;
        for (const AssetRow& row : sRows)
        {
            has_row = has_row || row.value == value;
        }
        if (has_row)
        {
            continue;
        }
        ++rowless;
        SCOPED_TRACE(value);
        QDAssetType::EType t = type(value);
        // Without a row the text lookups give the BADLOOKUP marker and the flag lookups give
        // false.
        EXPECT_EQ(QDAssetType::BADLOOKUP, QDAssetType::lookup(t));
        EXPECT_EQ(QDAssetType::BADLOOKUP, QDAssetType::getDesc(t));
        EXPECT_EQ(QDAssetType::BADLOOKUP, QDAssetType::lookupHumanReadable(t));
        EXPECT_FALSE(QDAssetType::lookupCanLink(t));
        EXPECT_FALSE(QDAssetType::lookupIsAssetFetchByIDAllowed(t));
        EXPECT_FALSE(QDAssetType::lookupIsAssetIDKnowable(t));
    }
    // From -2 to 300 there are 303 values, and 27 of them have a row. The check would fail if a
    // row were duplicated or lay outside the range.
    EXPECT_EQ(303 - 27, rowless);
}

TEST(QDAssetType, NameLookupIsExactOnTypeNames)
{
    // Differences in case, added spaces and shortened names all miss. "TEXTURE" is a description
    // and not a type name, so it misses too.
    const char* misses[] = {
        "Texture", "TEXTURE", " texture", "texture ", "", "textur", "qdassettype_bad_lookup"};
    for (const char* name : misses)
    {
        EXPECT_EQ(QDAssetType::AT_UNKNOWN, QDAssetType::lookup(name)) << '"' << name << '"';
        EXPECT_EQ(QDAssetType::AT_UNKNOWN, QDAssetType::lookup(std::string(name))) << '"' << name << '"';
    }
    EXPECT_EQ(QDAssetType::AT_UNKNOWN, QDAssetType::lookup(static_cast<const char*>(nullptr)));
    // This is a true match, since "invalid" is the type name of that row, though the result equals
    // that of a miss.
    EXPECT_EQ(QDAssetType::AT_UNKNOWN, QDAssetType::lookup("invalid"));
    // Matched as text against the type name of the NONE row, not read as a number.
    EXPECT_EQ(QDAssetType::AT_NONE, QDAssetType::lookup("-1"));
    // An embedded zero is part of the text, not its end.
    EXPECT_EQ(QDAssetType::AT_UNKNOWN, QDAssetType::lookup(std::string("mesh\0x", 6)));
}

TEST(QDAssetType, LinkTypesAreExactlyLinkAndFolderLink)
{
    for (int value = -1; value <= 256; ++value)
    {
        EXPECT_EQ(value == 24 || value == 25, QDAssetType::lookupIsLinkType(type(value))) << value;
    }
}

} // namespace
