/*
 * Checks how a face's texture entry, and the list holding one entry per face, store changes and
 * report them. Many setters return a mask of TE_CHANGED_ bits, with 0 for no change, so the
 * expectations cover the return value as well as the stored state. Each test builds its own
 * objects, but its steps lean on one another: a later expectation often needs a value set some
 * lines before. The list tests also depend on how an entry copies itself, since a growing list
 * duplicates one.
 */
#include "qdtextureentry.h"

#include "qdlogcapture.h"
#include "qdmediaentry.h"
#include "qdprimtexturelist.h"
#include "wirebytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

using qdtest::idOf;

// Repeating one byte gives ids that are equal for equal arguments and differ otherwise, so a test
// can name an id by a small number.
QDMaterialID materialIdOf(std::uint8_t byte)
{
    std::uint8_t bytes[16];
    std::fill(std::begin(bytes), std::end(bytes), byte);
    QDMaterialID id;
    id.set(bytes);
    return id;
}

} // namespace

TEST(QDTextureEntryTest, DefaultsAndPlainSetters)
{
    QDTextureEntry te;
    EXPECT_EQ(1.f, te.getScaleS());
    EXPECT_EQ(1.f, te.getScaleT());
    EXPECT_EQ(0.f, te.getOffsetS());
    EXPECT_EQ(0.f, te.getRotation());
    EXPECT_EQ(1.f, te.getColor().mV[3]);
    EXPECT_EQ(0, te.getBumpShinyFullbright());
    EXPECT_EQ(0, te.getMediaTexGen());
    EXPECT_TRUE(te.getID().isNull());
    EXPECT_TRUE(te.getMaterialID().isNull());
    EXPECT_TRUE(te.getMaterialParams().isNull());
    EXPECT_FALSE(te.hasMedia());

    // White is already the default, so a full colour equal to it reports nothing.
    EXPECT_EQ(0, te.setColor(QDColor4(1.f, 1.f, 1.f, 1.f)));
    EXPECT_EQ(TE_CHANGED_COLOR, te.setAlpha(0.25f));
    EXPECT_EQ(0, te.setColor(QDColor3(1.f, 1.f, 1.f))) << "alpha is not compared";
    EXPECT_EQ(0.25f, te.getColor().mV[3]);
    EXPECT_EQ(TE_CHANGED_COLOR, te.setColor(QDColor3(0.5f, 1.f, 1.f)));
    EXPECT_EQ(0.25f, te.getColor().mV[3]) << "alpha is kept";

    EXPECT_EQ(TE_CHANGED_TEXTURE, te.setID(idOf(3)));
    EXPECT_EQ(0, te.setID(idOf(3)));
    EXPECT_EQ(TE_CHANGED_TEXTURE, te.setScale(1.f, 2.f));
    EXPECT_EQ(0, te.setScale(1.f, 2.f));
    EXPECT_EQ(TE_CHANGED_TEXTURE, te.setOffsetT(0.5f));
    // S still has its default 0 and T was just set to 0.5, so the pair matches what is stored.
    EXPECT_EQ(0, te.setOffset(0.f, 0.5f));

    EXPECT_EQ(TE_CHANGED_TEXTURE, te.setRotation(1.f));
    // Rotation refuses values that are not finite and keeps the 1 stored before; glow, further
    // down, does store a NaN.
    EXPECT_EQ(0, te.setRotation(std::numeric_limits<float>::quiet_NaN()));
    EXPECT_EQ(0, te.setRotation(std::numeric_limits<float>::infinity()));
    EXPECT_EQ(1.f, te.getRotation());

    EXPECT_EQ(TE_CHANGED_TEXTURE, te.setGlow(std::numeric_limits<float>::quiet_NaN()));
    EXPECT_TRUE(std::isnan(te.getGlow()));
    EXPECT_EQ(TE_CHANGED_TEXTURE, te.setGlow(std::numeric_limits<float>::quiet_NaN())) << "NaN never equals";
}

// Three fields share one byte: bump in the low five bits, fullbright in bit 5 and shiny in the top
// two. Values too wide for their field are cut: shiny 7 becomes 3 (0xC0), and bump 0x25 loses bit
// 5 and becomes 5 (0xC5) without touching fullbright.
TEST(QDTextureEntryTest, BumpByteFieldsStayApart)
{
    QDTextureEntry te;
    EXPECT_EQ(TE_CHANGED_TEXTURE, te.setShiny(7));
    EXPECT_EQ(3, te.getShiny());
    EXPECT_EQ(TE_CHANGED_TEXTURE, te.setBumpmap(0x25));
    EXPECT_EQ(5, te.getBumpmap());
    EXPECT_EQ(0, te.getFullbright());
    EXPECT_EQ(3, te.getShiny());
    EXPECT_EQ(TE_CHANGED_TEXTURE, te.setFullbright(1));
    // The byte is 0xE5 by now; leaving out fullbright's 0x20 gives 0xC5, so nothing differs.
    EXPECT_EQ(0, te.setBumpShiny(0xC5)) << "equal bump and shiny";
    EXPECT_EQ(TE_CHANGED_TEXTURE, te.setBumpShiny(0xFF));
    EXPECT_EQ(1, te.getFullbright()) << "fullbright is outside setBumpShiny";
    EXPECT_EQ(0xFF, te.getBumpShinyFullbright());
    EXPECT_EQ(TE_CHANGED_TEXTURE, te.setBumpShinyFullbright(0));
    EXPECT_EQ(0, te.setBumpShinyFullbright(0));
}

// The media flag and the media entry come and go together, whether the change arrives through the
// flag, the packed byte, an assignment or the media data itself.
TEST(QDTextureEntryTest, MediaFlagOwnsTheMediaEntry)
{
    QDTextureEntry te;
    EXPECT_EQ(TE_CHANGED_MEDIA, te.setMediaFlags(1));
    ASSERT_TRUE(te.hasMedia());
    EXPECT_EQ(0, te.setMediaFlags(1));
    EXPECT_EQ(TE_CHANGED_MEDIA, te.setMediaFlags(0));
    EXPECT_FALSE(te.hasMedia());

    // Bit 0 is the media flag and the rest of 0x03 selects planar mapping, so one call reports
    // both kinds of change.
    EXPECT_EQ(TE_CHANGED_TEXTURE | TE_CHANGED_MEDIA, te.setMediaTexGen(0x03));
    EXPECT_TRUE(te.hasMedia());
    EXPECT_EQ(QDTextureEntry::TEX_GEN_PLANAR, te.getTexGen());
    EXPECT_EQ(0, te.setMediaTexGen(0x03));
    // Changing only the mapping must leave the media bit alone, hence no TE_CHANGED_MEDIA; the
    // entry is used again just below.
    EXPECT_EQ(TE_CHANGED_TEXTURE, te.setTexGen(QDTextureEntry::TEX_GEN_CYLINDRICAL));

    te.getMediaData()->setHomeURL("http://a.example/");
    QDTextureEntry copy(te);
    // Stops the test here if the copy has no media, because the lines below go through its
    // pointer.
    ASSERT_TRUE(copy.hasMedia());
    EXPECT_NE(te.getMediaData(), copy.getMediaData());
    copy.getMediaData()->setHomeURL("http://b.example/");
    EXPECT_EQ("http://a.example/", te.getMediaData()->getHomeURL());

    QDTextureEntry plain;
    // Assigning from an entry without media has to drop the media the target held.
    copy = plain;
    EXPECT_FALSE(copy.hasMedia());

    QDSD media;
    media[QDMediaEntry::HOME_URL_KEY] = "http://c.example/";
    EXPECT_TRUE(plain.updateMediaData(media));
    EXPECT_EQ(1, plain.getMediaFlags());
    EXPECT_EQ("http://c.example/", plain.getMediaData()->getHomeURL());
    // An undefined value removes the entry and clears the flag, and the call then returns false.
    EXPECT_FALSE(plain.updateMediaData(QDSD()));
    EXPECT_FALSE(plain.hasMedia());
    EXPECT_EQ(0, plain.getMediaFlags());

    QDSD merge;
    merge[QDMediaEntry::AUTO_PLAY_KEY] = true;
    // The entry was just removed, so merging has to create a new one before it can apply the key.
    EXPECT_TRUE(plain.mergeIntoMediaData(merge));
    EXPECT_TRUE(plain.getMediaData()->getAutoPlay());
}

// While a face is selected, a new material id is stored but marked pending. Setting the same id
// after deselection reports a change once more and clears the mark; only then does a repeat return
// 0.
TEST(QDTextureEntryTest, MaterialIdWaitsWhileSelected)
{
    QDTextureEntry te;
    te.setSelected(true);
    EXPECT_EQ(TE_CHANGED_TEXTURE, te.setMaterialID(materialIdOf(1)));
    EXPECT_TRUE(te.isMatParameterPending());
    EXPECT_EQ(0, te.setMaterialID(materialIdOf(1)));
    EXPECT_TRUE(te.setSelected(false));
    EXPECT_EQ(TE_CHANGED_TEXTURE, te.setMaterialID(materialIdOf(1)));
    EXPECT_FALSE(te.isMatParameterPending());
    EXPECT_EQ(0, te.setMaterialID(materialIdOf(1)));

    QDPointer<QDMaterial> material(new QDMaterial());
    EXPECT_EQ(TE_CHANGED_TEXTURE, te.setMaterialParams(material));
    EXPECT_EQ(TE_CHANGED_TEXTURE, te.setMaterialParams(material)) << "always reported";
    EXPECT_FALSE(te.isMatParameterPending());
    te.setSelected(true);
    te.setMaterialParams(material);
    EXPECT_TRUE(te.isMatParameterPending());

    // A copy takes the material pointer but starts out unselected and with nothing pending.
    QDTextureEntry copy(te);
    EXPECT_EQ(material.get(), copy.getMaterialParams().get()) << "the material is shared";
    EXPECT_FALSE(copy.isSelected());
    EXPECT_FALSE(copy.isMatParameterPending());
}

TEST(QDTextureEntryTest, AsQDSD)
{
    QDTextureEntry te;
    te.setFullbright(1);
    te.setBumpmap(3);
    te.setShiny(2);
    const QDSD sd = te.asQDSD();
    EXPECT_EQ(11u, sd.size());
    // Bump 3 plus shiny 2 shifted into the top bits, 2 * 64, makes 131. Fullbright's 32 is left
    // out because it has its own key.
    EXPECT_EQ(131, sd["bump"].asInteger());
    EXPECT_EQ(1, sd["fullbright"].asInteger());
    EXPECT_FALSE(sd.has("media_data"));

    te.setMediaFlags(1);
    const QDSD with_media = te.asQDSD();
    EXPECT_EQ(12u, with_media.size());
    EXPECT_TRUE(with_media["media_data"].isMap());
}

// The full form is the prefix x-mv:, a version padded to ten digits, a slash and the agent id.
// Padding and agent are optional when reading; a wrong prefix gives version 0, and an unreadable
// agent gives a null id.
TEST(QDTextureEntryTest, MediaVersionStrings)
{
    const QDUUID agent("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9");
    const std::string full = "x-mv:0000000012/" + agent.asString();
    EXPECT_TRUE(QDTextureEntry::isMediaVersionString(full));
    EXPECT_EQ(12u, QDTextureEntry::getVersionFromMediaVersionString(full));
    EXPECT_EQ(agent, QDTextureEntry::getAgentIDFromMediaVersionString(full));

    EXPECT_EQ(12u, QDTextureEntry::getVersionFromMediaVersionString("x-mv:12"));
    EXPECT_TRUE(QDTextureEntry::getAgentIDFromMediaVersionString("x-mv:12").isNull());
    EXPECT_EQ(0u, QDTextureEntry::getVersionFromMediaVersionString(""));
    EXPECT_TRUE(QDTextureEntry::getAgentIDFromMediaVersionString("").isNull());
    EXPECT_FALSE(QDTextureEntry::isMediaVersionString("mv:12/abc"));
    EXPECT_EQ(0u, QDTextureEntry::getVersionFromMediaVersionString("mv:12/abc"));
    EXPECT_TRUE(QDTextureEntry::getAgentIDFromMediaVersionString("x-mv:3/not-an-id").isNull());
}

TEST(QDPrimTextureListTest, GrowsByCopyingTheLastEntry)
{
    QDPrimTextureList list;
    list.setSize(3);
    // getTexture returns null past the end, so a wrong size must stop the test before the loop
    // goes through the pointer.
    ASSERT_EQ(3, list.size());
    for (std::uint8_t i = 0; i < 3; ++i)
    {
        EXPECT_TRUE(list.getTexture(i)->getID().isNull());
    }
    list.setID(2, idOf(9));
    list.setColor(2, QDColor4(0.5f, 0.5f, 0.5f, 1.f));
    list.setScale(2, 3.f, 4.f);
    list.setMediaFlags(2, 1);
    list.setMaterialID(2, materialIdOf(7));
    // Faces 3 and 4 are copies of face 2, the last one before growing, with its media and material
    // id included.
    list.setSize(5);
    ASSERT_EQ(5, list.size());
    for (std::uint8_t i = 3; i < 5; ++i)
    {
        const QDTextureEntry* te = list.getTexture(i);
        EXPECT_EQ(idOf(9), te->getID());
        EXPECT_EQ(0.5f, te->getColor().mV[0]);
        EXPECT_EQ(4.f, te->getScaleT());
        EXPECT_TRUE(te->hasMedia());
        EXPECT_EQ(materialIdOf(7), te->getMaterialID());
    }
    list.setSize(1);
    EXPECT_EQ(1, list.size());
    EXPECT_TRUE(list.getTexture(0)->getID().isNull());
    // A negative size counts as 0 and empties the list.
    list.setSize(-7);
    EXPECT_EQ(0, list.size());
}

TEST(QDPrimTextureListTest, GuardsEveryFaceIndex)
{
    QDPrimTextureList list;
    list.setSize(3);
    QDTextureEntry same;
    EXPECT_EQ(TE_CHANGED_TEXTURE, list.copyTexture(1, same)) << "even when equal";
    {
        qdtest::LogCapture log;
        EXPECT_EQ(0, list.copyTexture(9, same));
        EXPECT_TRUE(log.contains(QDError::LEVEL_WARN,
                                 "ignore copy of index = 9 into texture entry list of size = 3"));
    }
    EXPECT_EQ(nullptr, list.getTexture(200));
    EXPECT_TRUE(list.getMaterialParams(200).isNull());
    // Face 0 exists but has no material, so a null result does not tell a bare face from a bad
    // index.
    EXPECT_TRUE(list.getMaterialParams(0).isNull());
    EXPECT_EQ(0, list.setID(200, idOf(1)));
    EXPECT_EQ(0, list.setColor(200, QDColor4(0.f, 0.f, 0.f, 0.f)));
    EXPECT_EQ(0, list.setGlow(200, 1.f));
    EXPECT_EQ(0, list.setMediaFlags(200, 1));
    EXPECT_EQ(0, list.setMaterialParams(200, QDPointer<QDMaterial>(new QDMaterial())));
    list.setAllIDs(idOf(4));
    for (std::uint8_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(idOf(4), list.getTexture(i)->getID());
    }
}
