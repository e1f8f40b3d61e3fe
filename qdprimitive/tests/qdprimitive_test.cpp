/*
 * Tests a primitive's face entries, its use of shared volumes and the texture entry block that
 * carries all faces in one variable. Message tests pack through a single-block template and read
 * through a variable-block one; the data packer form has its own helper, which also records how
 * many bytes were left. In that block each field is a default value, then runs of a face mask and
 * a value for the faces that differ, then a zero byte, which the last field goes without. A block
 * that breaks off inside a field must leave the faces as they were.
 */
#include "qdprimitive.h"

#include "messagetemplatetest.h"
#include "messagetestsystem.h"
#include "qddatapacker.h"
#include "qdlogcapture.h"
#include "qdmessageprehash.h"
#include "qdvolumemgr.h"
#include "wirebytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
using qdtest::Bytes;
using qdtest::cat;
using qdtest::idOf;

constexpr float PI = 3.14159265f;

Bytes fill(std::size_t n, std::uint8_t byte)
{
    return Bytes(n, byte);
}

// The float 1.0, low byte first: the default of both texture scales.
const Bytes kOneF = {0x00, 0x00, 0x80, 0x3F};

// The block of faces that all hold the default entry: every field is its
// default value alone.
Bytes blankBlock()
{
    return cat({fill(16, 0), {0}, fill(4, 0), {0}, kOneF, {0}, kOneF, {0}, fill(2, 0), {0}, fill(2, 0), {0},
                fill(2, 0),  {0}, {0},        {0}, {0},   {0}, {0},   {0}, fill(16, 0)});
}

// Records the material ids the primitive applies through its virtual setter.
class RecordingPrimitive : public QDPrimitive
{
public:
    // Only calls that the base class makes by virtual dispatch, or that a test makes itself, land
    // here. Passing the call on keeps the real effect, so the pending state can be checked
    // afterwards.
    std::int32_t setTEMaterialID(std::uint8_t te, const QDMaterialID& id) override
    {
        ++mMaterialCalls;
        return QDPrimitive::setTEMaterialID(te, id);
    }
    int mMaterialCalls = 0;
};

// Registers one message for reading and one for writing. The written one has a single block and
// therefore no count byte, which leaves just the variable's length ahead of the packed data.
class QDPrimitiveMessageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mSystem.addTemplate(
            _PREHASH_ObjectUpdate, 12, FREQ_HIGH,
            {{_PREHASH_ObjectData, MBT_VARIABLE, {{_PREHASH_TextureEntry, MVT_VARIABLE, 2}}}});
        mSystem.addTemplate(_PREHASH_ObjectImage, 0xFFFF0000 | 100, FREQ_LOW,
                            {{_PREHASH_ObjectData, MBT_SINGLE, {{_PREHASH_TextureEntry, MVT_VARIABLE, 2}}}});
    }

    // Returns the texture entry data without its length prefix. The pack call is expected to
    // return false both with and without faces, so false is not a sign of failure.
    Bytes packed(const QDPrimitive& prim)
    {
        QDMessageSystem& msg = mSystem.system();
        msg.newMessageFast(_PREHASH_ObjectImage);
        msg.nextBlockFast(_PREHASH_ObjectData);
        EXPECT_FALSE(prim.packTEMessage(&msg));
        // A low frequency message number takes four bytes, against one for a high frequency
        // number.
        const Bytes body = mSystem.builtBody(4);
        if (body.size() < 2)
        {
            return {};
        }
        return Bytes(body.begin() + 2, body.end());
    }

    // Makes an update whose blocks carry the given texture entries current.
    void receive(std::initializer_list<Bytes> blocks)
    {
        Bytes packet = {0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 12, std::uint8_t(blocks.size())};
        for (const Bytes& b : blocks)
        {
            packet.push_back(std::uint8_t(b.size() & 0xFF));
            // The variable was declared with a two-byte length, low byte first, so a block can be
            // at most 65535 bytes long.
            packet.push_back(std::uint8_t(b.size() >> 8));
            packet.insert(packet.end(), b.begin(), b.end());
        }
        ASSERT_TRUE(mSystem.receive(packet));
    }

    // Reads a block through a data packer and returns the change flags. The declared length is
    // passed apart from the block so that a test can make it wrong. A marker byte follows the
    // block, so one byte left over in mPackerRest means the block was consumed exactly.
    std::int32_t unpackPacker(QDPrimitive& prim, const Bytes& block, std::uint32_t declared)
    {
        Bytes buffer = {std::uint8_t(declared), std::uint8_t(declared >> 8), std::uint8_t(declared >> 16),
                        std::uint8_t(declared >> 24)};
        buffer.insert(buffer.end(), block.begin(), block.end());
        buffer.push_back(0xEE);
        QDDataPackerBinaryBuffer dp(buffer.data(), std::int32_t(buffer.size()));
        const std::int32_t result = prim.unpackTEMessage(dp);
        mPackerRest = std::int32_t(buffer.size()) - dp.getCurrentSize();
        return result;
    }

    qdtest::MessageTestSystem mSystem;
    std::int32_t mPackerRest = 0;
};

} // namespace

TEST(QDPrimitiveTest, PCodeNames)
{
    struct Case
    {
        std::uint8_t pcode;
        const char* name;
    };
    // The low four bits choose the base name and the high four are printed in hex, so 0x3E is
    // "app-30"; 0x10 prints as "hemi" for the cylinder and sphere. Codes ending in F are looked up
    // whole, and an unlisted one is printed in decimal, 0x4F as 79.
    const Case cases[] = {{0x00, "null"},        {0x2F, "avatar"},        {0x4F, "unknown legacy pcode 79"},
                          {0x01, "cube-0"},      {0x15, "cylinder-hemi"}, {0x25, "cylinder-20"},
                          {0x09, "volume-0"},    {0x0E, "app-0"},         {0x3E, "app-30"},
                          {0x17, "sphere-hemi"}, {0xFF, "tree"},          {0x5F, "grass"}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.name, QDPrimitive::pCodeToString(c.pcode)) << int(c.pcode);
    }
    qdtest::LogCapture log;
    // A base without a name still gives a string, with nothing before the dash, and logs a
    // warning.
    EXPECT_EQ("-0", QDPrimitive::pCodeToString(0x08));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Unknown base mask for pcode: 8"));
}

TEST(QDPrimitiveTest, TextureAxesAndMaterialCode)
{
    const std::uint32_t expected[][2] = {{0, 1}, {0, 2}, {1, 2}, {0, 2}, {1, 2}, {0, 1}};
    for (std::uint8_t face = 0; face < 6; ++face)
    {
        // Starting from 9, which is no axis, proves that both outputs are written.
        std::uint32_t s = 9;
        std::uint32_t t = 9;
        QDPrimitive::getTESTAxes(face, &s, &t);
        EXPECT_EQ(expected[face][0], s);
        EXPECT_EQ(expected[face][1], t);
    }
    std::uint32_t s = 9;
    std::uint32_t t = 9;
    // A face beyond the six gets the axes 0 and 1 and is not an error.
    QDPrimitive::getTESTAxes(200, &s, &t);
    EXPECT_EQ(0u, s);
    EXPECT_EQ(1u, t);

    QDPrimitive prim;
    EXPECT_FALSE(prim.setMaterial(0));
    EXPECT_TRUE(prim.setMaterial(3));
    EXPECT_EQ(3, prim.getMaterial());
}

TEST(QDPrimitiveTest, DeselectingAppliesAPendingMaterialOnce)
{
    RecordingPrimitive prim;
    prim.setAllTESelected(true);
    EXPECT_EQ(0, prim.mMaterialCalls) << "no faces, nothing to do";
    prim.setNumTEs(2);
    prim.setTESelected(0, true);
    std::uint8_t bytes[16] = {1};
    QDMaterialID id;
    id.set(bytes);
    // The id is set on the entry itself, past the primitive's own setter. As the face is selected,
    // the entry marks the change as pending until the face is deselected.
    prim.getTE(0)->setMaterialID(id);
    ASSERT_TRUE(prim.getTE(0)->isMatParameterPending());
    // Face 1 has nothing pending, so deselecting it must not apply face 0's material.
    prim.setTESelected(1, false);
    EXPECT_EQ(0, prim.mMaterialCalls);
    prim.setTESelected(0, false);
    EXPECT_EQ(1, prim.mMaterialCalls);
    EXPECT_FALSE(prim.getTE(0)->isMatParameterPending());
    // Face 7 does not exist: setters do nothing and return 0, and getters return null or a null
    // pointer wrapper.
    prim.setTESelected(7, false);
    EXPECT_EQ(1, prim.mMaterialCalls);
    EXPECT_EQ(0, prim.setTEGlow(7, 1.f));
    EXPECT_EQ(nullptr, prim.getTE(7));
    EXPECT_TRUE(prim.getTEMaterialParams(7).isNull());
}

TEST(QDPrimitiveTest, SharedAndUniqueVolumes)
{
    EXPECT_FALSE(QDPrimitive::cleanupVolumeManager()) << "none installed";
    // The manager is static and outlives the test unless it is cleaned up, so the last lines must
    // remove it again.
    QDPrimitive::setVolumeManager(new QDVolumeMgr());
    {
        QDVolumeParams params;
        params.setType(QD_PCODE_PROFILE_SQUARE, QD_PCODE_PATH_LINE);
        params.setBeginAndEndS(0.f, 1.f);
        params.setBeginAndEndT(0.f, 1.f);
        params.setRatio(1.f, 1.f);

        // These primitives live in an inner scope so that they are destroyed, and let go of their
        // volumes, before the manager is cleaned up.
        QDPrimitive a;
        EXPECT_TRUE(a.setVolume(params, 1));
        EXPECT_TRUE(a.isChanged(QD_CHANGED_GEOMETRY));
        const std::uint8_t faces = a.getNumTEs();
        EXPECT_EQ(a.getVolume()->getNumFaces(), faces);
        EXPECT_GT(faces, 0);
        a.clearChanged(QD_CHANGED_GEOMETRY);
        a.setTETexture(0, idOf(5));
        // Setting equal parameters again reports no change, raises no geometry flag and keeps the
        // textures already on the faces.
        EXPECT_FALSE(a.setVolume(params, 1));
        EXPECT_FALSE(a.isChanged(QD_CHANGED_GEOMETRY));
        EXPECT_EQ(idOf(5), a.getTE(0)->getID());

        QDVolumeLODGroup* group = QDPrimitive::getVolumeManager()->getGroup(params);
        ASSERT_NE(nullptr, group);
        // Taken while the first primitive is already counted, so the second one must add exactly
        // one reference at detail level 1.
        const std::int32_t refs = group->mLODRefs[1];
        QDPrimitive b;
        EXPECT_TRUE(b.setVolume(params, 1));
        EXPECT_EQ(a.getVolume(), b.getVolume());
        EXPECT_EQ(refs + 1, group->mLODRefs[1]);

        QDPrimitive c;
        // With detail -1 the primitive gets a volume of its own. The result is false even though
        // the volume was set and the faces now match it, so callers cannot read false as
        // "unchanged" here.
        EXPECT_FALSE(c.setVolume(params, -1));
        EXPECT_NE(a.getVolume(), c.getVolume());
        EXPECT_EQ(c.getVolume()->getNumFaces(), c.getNumTEs());
        EXPECT_FALSE(c.setVolume(params, -1)) << "always false";

        QDPrimitive d;
        // The third argument asks for an unshared volume, and here the result does tell a first
        // set from a repeat.
        EXPECT_TRUE(d.setVolume(params, 2, true));
        EXPECT_NE(a.getVolume(), d.getVolume());
        EXPECT_FALSE(d.setVolume(params, 2, true));
    }
    EXPECT_TRUE(QDPrimitive::cleanupVolumeManager());
    EXPECT_EQ(nullptr, QDPrimitive::getVolumeManager());
}

TEST(QDPrimitiveDeathTest, ProgrammingErrorsAreFatal)
{
    // In this style the child process runs the test program again from the start, so it does not
    // inherit threads or state from tests that ran earlier.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            qdtest::reportFatalOnStderr();
            QDPrimitive::setVolumeManager(nullptr);
        },
        "fatal: QDPrimitive::sVolumeManager attempting to be set to NULL or it already has been set.");
    EXPECT_DEATH(
        {
            qdtest::reportFatalOnStderr();
            std::uint8_t out[4];
            const std::uint8_t in[4] = {};
            htolememcpy(out, in, MVT_F32, 3);
        },
        "fatal: Size argument passed to htolememcpy doesn't match swizzle type size");
}

TEST_F(QDPrimitiveMessageTest, WritesDefaultsAndExceptionRuns)
{
    QDPrimitive prim;
    EXPECT_EQ(Bytes(), packed(prim)) << "no faces: an empty variable";

    prim.setNumTEs(6);
    EXPECT_EQ(blankBlock(), packed(prim));
    EXPECT_EQ(63u, blankBlock().size());

    // Bit 2 of the mask stands for face 2, hence 0x04. The run goes in at offset 16, between the
    // 16-byte image default and the zero that ends the field.
    prim.setTETexture(2, idOf(0xAB));
    Bytes expected = blankBlock();
    const Bytes run = cat({{0x04}, fill(16, 0xAB)});
    expected.insert(expected.begin() + 16, run.begin(), run.end());
    EXPECT_EQ(expected, packed(prim));

    QDPrimitive big;
    // Eleven faces make the mask outgrow one byte. Masks carry seven bits per byte, highest group
    // first, with the top bit set on all but the last byte: 0x84 0x01 is 4 * 128 + 1, or 0x201,
    // for faces 9 and 0.
    big.setNumTEs(11);
    big.setTETexture(0, idOf(0x11));
    big.setTETexture(9, idOf(0x11));
    big.setTETexture(4, idOf(0x22));
    const Bytes block = packed(big);
    // Highest face first: face 9's value (with face 0) before face 4's.
    const Bytes field1 = cat({fill(16, 0), {0x84, 0x01}, fill(16, 0x11), {0x10}, fill(16, 0x22), {0x00}});
    ASSERT_GE(block.size(), field1.size());
    EXPECT_EQ(field1, Bytes(block.begin(), block.begin() + std::ptrdiff_t(field1.size())));
}

TEST_F(QDPrimitiveMessageTest, QuantisesColourOffsetRotationAndGlow)
{
    QDPrimitive prim;
    prim.setNumTEs(1);
    prim.setTEColor(0, QDColor4(1.f, 0.f, 1.f, 0.5f));
    prim.setTEOffset(0, 1.5f, -2.f);
    prim.setTERotation(0, PI);
    prim.setTEGlow(0, 2.f);
    prim.setTEBumpShinyFullbright(0, 0x25);
    prim.setTEMediaTexGen(0, 0x02);
    // Colours are stored inverted, so 1 becomes 0x00 and 0 becomes 0xFF. Offsets are clamped to 1
    // and -1 and scaled by 32767, giving 0x7FFF and 0x8001. Half a turn is half of 32768, or
    // 0x4000, and glow 2 is clamped to 0xFF.
    const Bytes expected = cat({fill(16, 0),  {0},          {0x00, 0xFF, 0x00, 127},
                                {0},          kOneF,        {0},
                                kOneF,        {0},          {0xFF, 0x7F},
                                {0},          {0x01, 0x80}, {0},
                                {0x00, 0x40}, {0},          {0x25},
                                {0},          {0x02},       {0},
                                {0xFF},       {0},          fill(16, 0)});
    EXPECT_EQ(expected, packed(prim));

    prim.setTERotation(0, -PI / 2.f);
    const Bytes minus_half = packed(prim);
    // The sum walks over each field before the rotation, value and closing zero, to offset 38. A
    // quarter turn back is -8192, or 0xE000, with the low byte first.
    EXPECT_EQ(0x00, minus_half[16 + 1 + 4 + 1 + 4 + 1 + 4 + 1 + 2 + 1 + 2 + 1]);
    EXPECT_EQ(0xE0, minus_half[16 + 1 + 4 + 1 + 4 + 1 + 4 + 1 + 2 + 1 + 2 + 1 + 1]);

    receive({expected});
    QDPrimitive back;
    back.setNumTEs(1);
    const std::int32_t flags = back.unpackTEMessage(&mSystem.system(), _PREHASH_ObjectData, 0);
    // Offset, rotation and glow count as texture changes, while the colour has a flag of its own.
    EXPECT_EQ(TE_CHANGED_COLOR | TE_CHANGED_TEXTURE, flags);
    const QDTextureEntry* te = back.getTE(0);
    EXPECT_EQ(1.f, te->getOffsetS());
    EXPECT_EQ(-1.f, te->getOffsetT());
    EXPECT_FLOAT_EQ(PI, te->getRotation());
    EXPECT_EQ(1.f, te->getGlow());
    // Alpha 127 is inverted back to 128, so 0.5 does not survive the round trip exactly.
    EXPECT_EQ(128.f / 255.f, te->getColor().mV[3]);
    EXPECT_EQ(0.f, te->getColor().mV[1]);
    EXPECT_EQ(0x25, te->getBumpShinyFullbright());
    EXPECT_EQ(0x02, te->getTexGen());
}

TEST_F(QDPrimitiveMessageTest, ReadsRunsAndIgnoresFacesBeyondTheCount)
{
    // Image field: default 0x01, then faces 1 and 9 take 0x02 (mask 0x202),
    // then the other fields at their blank defaults; no material field.
    Bytes block = cat({fill(16, 0x01), {0x84, 0x02}, fill(16, 0x02), {0}});
    Bytes rest = blankBlock();
    // Drops the image field of the blank block, 16 bytes and its closing zero, since the block
    // already has its own.
    rest.erase(rest.begin(), rest.begin() + 17);
    // Cuts the last 17 bytes, the zero after the glow and the material ids, so the block stops
    // right after the glow default.
    rest.resize(rest.size() - 17);
    block.insert(block.end(), rest.begin(), rest.end());

    std::uint8_t material_bytes[16] = {9};
    QDMaterialID material;
    material.set(material_bytes);
    QDPrimitive prim;
    // Three faces take in face 1 of the mask but not face 9, whose bit has to be skipped without
    // harm.
    prim.setNumTEs(3);
    // The last face needs a material beforehand, or the clearing checked below could not be seen.
    prim.setTEMaterialID(2, material);
    receive({block, {}});
    EXPECT_NE(0, prim.unpackTEMessage(&mSystem.system(), _PREHASH_ObjectData, 0));
    EXPECT_EQ(idOf(1), prim.getTE(0)->getID());
    EXPECT_EQ(idOf(2), prim.getTE(1)->getID());
    EXPECT_EQ(idOf(1), prim.getTE(2)->getID());
    EXPECT_TRUE(prim.getTE(2)->getMaterialID().isNull()) << "a missing material field clears the ids";
    EXPECT_EQ(0, prim.unpackTEMessage(&mSystem.system(), _PREHASH_ObjectData, 1)) << "empty variable";

    QDPrimitive none;
    EXPECT_EQ(0, none.unpackTEMessage(&mSystem.system(), _PREHASH_ObjectData, 0));
}

TEST_F(QDPrimitiveMessageTest, MalformedBlocksChangeNothing)
{
    const Bytes blank = blankBlock();
    struct Case
    {
        const char* what;
        Bytes block;
        const char* warning;
    };
    // Image, colour and the first scale with the zeros between them come to 26 bytes; the closing
    // zero of that scale and everything after it are missing.
    const std::size_t after_scale_s_default = 16 + 1 + 4 + 1 + 4;
    const Case cases[] = {
        {"ends after the default of field 3", Bytes(blank.begin(), blank.begin() + after_scale_s_default),
         "Buffer exhausted! Requires 4 + 1 bytes for default, 0 bytes remaning."},
        // The zero the reader appends ends the mask; its value is then missing.
        {"mask without its last byte", cat({fill(16, 1), {0x81, 0x80}}), "Buffer exhausted! Requires 16 + 1"},
        {"mask without its value", cat({fill(16, 1), {0x01}, fill(3, 2)}),
         "Buffer exhausted! Requires 16 + 1"},
        {"short default", fill(10, 1), "Buffer exhausted! Requires 16 + 1 bytes for default"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        receive({c.block});
        QDPrimitive prim;
        prim.setNumTEs(2);
        qdtest::LogCapture log;
        EXPECT_EQ(0, prim.unpackTEMessage(&mSystem.system(), _PREHASH_ObjectData, 0));
        EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, c.warning));
        EXPECT_TRUE(log.contains(QDError::LEVEL_WARN,
                                 "Failure parsing Texture Entry Message due to malformed TE "
                                 "Field! Dropping changes on the floor."));
        // In the two mask cases the image default of ones was read in full, yet no face has it:
        // values reach the faces only after the whole block has been parsed.
        EXPECT_TRUE(prim.getTE(0)->getID().isNull());
        EXPECT_TRUE(prim.getTE(1)->getID().isNull());
    }
}

TEST_F(QDPrimitiveMessageTest, OversizedBlocksAreCut)
{
    // A valid block padded past the limit: the first 4095 bytes decode.
    Bytes block = blankBlock();
    // Marks the default image id, so the check after the cut proves that the start of the block
    // was decoded and not merely tolerated.
    block[0] = 0x07;
    block.resize(5000, 0x00);
    receive({block});
    QDPrimitive prim;
    prim.setNumTEs(1);
    qdtest::LogCapture log;
    EXPECT_NE(0, prim.unpackTEMessage(&mSystem.system(), _PREHASH_ObjectData, 0));
    EXPECT_TRUE(
        log.contains(QDError::LEVEL_WARN, "Excessive buffer size detected in Texture Entry! Truncating."));
    EXPECT_EQ(0x07, prim.getTE(0)->getID().mData[0]);

    log.clear();
    QDPrimitive packed_prim;
    packed_prim.setNumTEs(1);
    EXPECT_NE(0, unpackPacker(packed_prim, block, std::uint32_t(block.size())));
    EXPECT_TRUE(
        log.contains(QDError::LEVEL_WARN, "Excessive buffer size detected in Texture Entry! Truncating."));
    EXPECT_EQ(1, mPackerRest) << "the read position moves past the whole block";
    EXPECT_EQ(0x07, packed_prim.getTE(0)->getID().mData[0]);
}

TEST_F(QDPrimitiveMessageTest, DataPackerForm)
{
    QDPrimitive source;
    source.setNumTEs(4);
    source.setTETexture(3, idOf(0x33));
    source.setTEScale(1, 2.f, 3.f);
    const Bytes block = packed(source);

    QDPrimitive prim;
    prim.setNumTEs(4);
    EXPECT_EQ(TE_CHANGED_TEXTURE, unpackPacker(prim, block, std::uint32_t(block.size())));
    EXPECT_EQ(1, mPackerRest);
    EXPECT_EQ(idOf(0x33), prim.getTE(3)->getID());
    EXPECT_EQ(3.f, prim.getTE(1)->getScaleT());
    // Flags report differences from the current state, not the presence of data, so the same block
    // gives 0 the second time.
    EXPECT_EQ(0, unpackPacker(prim, block, std::uint32_t(block.size()))) << "nothing changes the second time";

    qdtest::LogCapture log;
    // A declared length far beyond the buffer has its own result code, unlike the empty and the
    // cut block below, which just report no changes.
    EXPECT_EQ(TE_BLOCK_INVALID, unpackPacker(prim, block, 0x7FFFFFF0));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Bad texture entry block!  Abort!"));
    EXPECT_EQ(0, unpackPacker(prim, {}, 0));
    // Twenty bytes end inside the image field, which needs 16 for the default and 17 more for the
    // face that differs.
    EXPECT_EQ(0, unpackPacker(prim, Bytes(block.begin(), block.begin() + 20), 20));
}
