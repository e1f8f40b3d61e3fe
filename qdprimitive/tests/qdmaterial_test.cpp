/*
 * Pins down the stored form of a material, its id and the table of basic materials. Material tests
 * set fields, turn the object into a keyed value and read it back, so scaling, rounding and the
 * handling of bad fields show up as plain numbers. Id tests go from sixteen raw bytes to text,
 * stream and binary. Table tests read the shared basic table, but the one that renames entries
 * fills a table of its own.
 */
#include "qdmaterial.h"
#include "qdmaterialid.h"
#include "qdmaterialtable.h"

#include "qdlogcapture.h"
#include "qdsoundids.h"

#include <gtest/gtest.h>

#include <sstream>

TEST(QDMaterialTest, QDSDFormScalesAndDefaults)
{
    const QDMaterial material;
    const QDSD sd = material.asQDSD();
    EXPECT_EQ(10000, sd["NormRepeatX"].asInteger());
    EXPECT_EQ(0, sd["NormOffsetX"].asInteger());
    ASSERT_TRUE(sd["SpecColor"].isArray());
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(255, sd["SpecColor"][i].asInteger());
    }
    EXPECT_EQ(51, sd["SpecExp"].asInteger());
    EXPECT_EQ(1, sd["DiffuseAlphaMode"].asInteger());
    EXPECT_TRUE(sd["NormMap"].isUUID());

    QDMaterial offset;
    offset.setNormalOffsetX(0.12345f);
    // Offsets are stored as whole ten-thousandths: 0.12345 becomes 1235 and reads back as 0.1235,
    // so digits past the fourth decimal are lost in a round trip.
    EXPECT_EQ(1235, offset.asQDSD()["NormOffsetX"].asInteger());
    const QDMaterial back(offset.asQDSD());
    EXPECT_EQ(0.1235f, back.getNormalOffsetX());
    EXPECT_TRUE(QDMaterial(material.asQDSD()) == material);
}

TEST(QDMaterialTest, MissingOrMistypedKeysAreDefaulted)
{
    qdtest::LogCapture log;
    const QDMaterial empty{QDSD::emptyMap()};
    EXPECT_EQ(17u, log.count("in material definition"));
    EXPECT_TRUE(empty.getNormalID().isNull());
    EXPECT_EQ(0.f, empty.getNormalRepeatX());
    EXPECT_EQ(QDColor4U(0, 0, 0, 0), empty.getSpecularLightColor());
    EXPECT_EQ(0, empty.getSpecularLightExponent());
    EXPECT_EQ(0, empty.getDiffuseAlphaMode());

    log.clear();
    QDSD sd = QDMaterial().asQDSD();
    // A real where an integer is expected counts as mistyped, so this field falls to 0 with one
    // warning. 300 is an integer and passes without one, but only its low eight bits are kept: 300
    // - 256 = 44.
    sd["NormRepeatX"] = 1.5;
    sd["SpecExp"] = 300;
    const QDMaterial mixed(sd);
    EXPECT_TRUE(
        log.contains(QDError::LEVEL_WARN, "Missing or mistyped field 'NormRepeatX' in material definition"));
    EXPECT_EQ(1u, log.size());
    EXPECT_EQ(0.f, mixed.getNormalRepeatX());
    EXPECT_EQ(1.f, mixed.getNormalRepeatY());
    EXPECT_EQ(44, mixed.getSpecularLightExponent());
}

TEST(QDMaterialTest, ShaderMaskAndEquality)
{
    QDMaterial material;
    material.setNormalID(QDUUID("11111111-1111-1111-1111-111111111111"));
    material.setSpecularID(QDUUID("22222222-2222-2222-2222-222222222222"));
    material.setDiffuseAlphaMode(QDMaterial::DIFFUSE_ALPHA_MODE_MASK);
    EXPECT_EQ(14u, material.getShaderMask(4));
    EXPECT_EQ(13u, material.getShaderMask(1));
    EXPECT_FALSE(material.isNull());
    EXPECT_TRUE(QDMaterial().isNull());
    QDMaterial nan;
    // NaN differs from itself, so comparing field by field makes such a material unequal even to
    // itself; a byte compare would say equal.
    nan.setNormalRotation(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FALSE(nan == nan);
}

TEST(QDMaterialIDTest, WordsReadLeastSignificantByteFirst)
{
    std::uint8_t bytes[16];
    for (int i = 0; i < 16; ++i)
    {
        bytes[i] = std::uint8_t(i);
    }
    QDMaterialID id;
    id.set(bytes);
    EXPECT_EQ("03020100-07060504-0b0a0908-0f0e0d0c", id.asString());
    std::ostringstream out;
    out << id;
    EXPECT_EQ(id.asString(), out.str());
    const QDSD::Binary binary = id.asQDSD().asBinary();
    EXPECT_EQ(QDSD::Binary(bytes, bytes + 16), binary);
    EXPECT_EQ(id, QDMaterialID(binary));
    EXPECT_EQ(QDMaterialID(), QDMaterialID(QDSD::Binary{})) << "short input is zero filled";

    // The first word decides: a reads as 0x01000000 and b as 0x000000ff, so b sorts first although
    // its first byte is larger. The nines in the second word must not matter.
    std::uint8_t a[16] = {0, 0, 0, 1};
    std::uint8_t b[16] = {255, 0, 0, 0, 9, 9, 9, 9};
    QDMaterialID ida;
    QDMaterialID idb;
    ida.set(a);
    idb.set(b);
    EXPECT_TRUE(idb < ida);
    EXPECT_FALSE(ida < idb);
    EXPECT_FALSE(ida < ida);
    id.clear();
    EXPECT_TRUE(id.isNull());
}

TEST(QDMaterialTableTest, BasicTableLookups)
{
    const QDMaterialTable& table = QDMaterialTable::basic;
    EXPECT_EQ("Metal", table.getName(0x11)) << "only the low four bits count";
    EXPECT_EQ("Wood", table.getName(0x13));
    EXPECT_EQ("", table.getName(9));
    EXPECT_FLOAT_EQ(0.2f, table.getFriction(7));
    EXPECT_FLOAT_EQ(0.7f, table.getRestitution(7));
    EXPECT_FLOAT_EQ(0.5f, table.getFriction(15));
    EXPECT_FLOAT_EQ(0.4f, table.getRestitution(15));
    EXPECT_EQ(3, table.getMCode("Wood"));
    EXPECT_EQ(0, table.getMCode("wood"));
    EXPECT_EQ(0, table.getMCode(""));
    EXPECT_TRUE(table.isCollisionSound(SND_RUBBER_PLASTIC));
    EXPECT_TRUE(table.isCollisionSound(SND_STONE_STONE));
    EXPECT_FALSE(table.isCollisionSound(QDUUID()));
}

TEST(QDMaterialTableTest, TranslatedNames)
{
    QDMaterialTable table;
    table.initBasicTable();
    std::map<std::string, std::string> names;
    // The name at code 6 is missing here, so translation leaves that entry blank, and a search for
    // an empty name then finds 6 instead of the 0 returned for a miss.
    for (const char* name : {"Stone", "Metal", "Glass", "Wood", "Flesh", "Plastic", "Light"})
    {
        names[name] = std::string("x-") + name;
    }
    // Looking up a missing name with operator[] on the caller's map would insert it and raise this
    // count.
    const std::size_t before = names.size();
    table.initTableTransNames(names);
    EXPECT_EQ(before, names.size()) << "the caller's map is unchanged";
    EXPECT_EQ("x-Metal", table.getName(1));
    EXPECT_EQ("", table.getName(6));
    EXPECT_EQ(6, table.getMCode(""));
    EXPECT_EQ(3, table.getMCode("x-Wood"));
}
