/*
 * Checks how texture animations and volume shapes travel in two forms: as variables of a message
 * block and as fields read in sequence from a data packer. For messages, the fixture registers a
 * template, then either builds a message and cuts out its shape bytes or feeds in a handmade
 * packet whose blocks are read back by index. The two forms order the shape bytes differently and
 * treat zero animation sizes differently, so each has its own tests. Bad input is judged by the
 * return value, the logged warning and the values left in the object.
 */
#include "qdtextureanim.h"
#include "qdvolumemessage.h"

#include "messagetestsystem.h"
#include "qddatapacker.h"
#include "qdlogcapture.h"
#include "qdmessageprehash.h"
#include "wirebytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
using qdtest::Bytes;
using qdtest::cat;
using qdtest::floatBytes;

// Yields the one length the readers accept, 16 bytes: four single bytes and three floats. Start 2,
// length 3 and rate 0.5 are fixed, so a test can tell the three floats apart.
Bytes animBlock(std::uint8_t mode, std::uint8_t face, std::uint8_t sx, std::uint8_t sy)
{
    return cat({{mode, face, sx, sy}, floatBytes(2.f), floatBytes(3.f), floatBytes(0.5f)});
}

// The shape variables of one block, in the order the template lays them out.
struct Shape
{
    std::uint8_t path_curve = 0x10;
    std::uint8_t profile_curve = 0x01;
    // Begin, end and hollow count in steps of 1/50000. An end is stored as its distance from 1,
    // which is why zero here means a path or profile that runs to its full end.
    std::uint16_t path_begin = 0;
    std::uint16_t path_end = 0;
    // A scale is stored reversed as (200 - byte) / 100, so 100 is scale 1, 0 is scale 2 and 175 is
    // 0.25.
    std::uint8_t scale_x = 100;
    std::uint8_t scale_y = 100;
    std::uint8_t shear_x = 0;
    std::uint8_t shear_y = 0;
    std::uint8_t twist = 0;
    std::uint8_t twist_begin = 0;
    std::uint8_t radius_offset = 0;
    std::uint8_t taper_x = 0;
    std::uint8_t taper_y = 0;
    // Turns are 1 + byte * 0.015, so 0 is one turn and 200 is four.
    std::uint8_t revolutions = 0;
    std::uint8_t skew = 0;
    std::uint16_t profile_begin = 0;
    std::uint16_t profile_end = 0;
    std::uint16_t hollow = 0;

    // Writes 23 bytes that must follow the template's variable order, low byte first for the
    // 16-bit values. A variable added to the template has to be added here at the same place.
    Bytes messageBytes() const
    {
        return {path_curve,
                profile_curve,
                std::uint8_t(path_begin),
                std::uint8_t(path_begin >> 8),
                std::uint8_t(path_end),
                std::uint8_t(path_end >> 8),
                scale_x,
                scale_y,
                shear_x,
                shear_y,
                twist,
                twist_begin,
                radius_offset,
                taper_x,
                taper_y,
                revolutions,
                skew,
                std::uint8_t(profile_begin),
                std::uint8_t(profile_begin >> 8),
                std::uint8_t(profile_end),
                std::uint8_t(profile_end >> 8),
                std::uint8_t(hollow),
                std::uint8_t(hollow >> 8)};
    }

    // Holds the same 23 bytes as the message form, except that the profile curve moves from second
    // place to just before the profile begin.
    Bytes packerBytes() const
    {
        return {path_curve,
                std::uint8_t(path_begin),
                std::uint8_t(path_begin >> 8),
                std::uint8_t(path_end),
                std::uint8_t(path_end >> 8),
                scale_x,
                scale_y,
                shear_x,
                shear_y,
                twist,
                twist_begin,
                radius_offset,
                taper_x,
                taper_y,
                revolutions,
                skew,
                profile_curve,
                std::uint8_t(profile_begin),
                std::uint8_t(profile_begin >> 8),
                std::uint8_t(profile_end),
                std::uint8_t(profile_end >> 8),
                std::uint8_t(hollow),
                std::uint8_t(hollow >> 8)};
    }
};

// Owns a message system per test, so a template or a received packet does not carry over from one
// test to the next.
class QDObjectMessageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        using T = qdtest::MessageTestSystem;
        const T::Block block{_PREHASH_ObjectData,
                             MBT_VARIABLE,
                             {{_PREHASH_PathCurve, MVT_U8, 1},
                              {_PREHASH_ProfileCurve, MVT_U8, 1},
                              {_PREHASH_PathBegin, MVT_U16, 2},
                              {_PREHASH_PathEnd, MVT_U16, 2},
                              {_PREHASH_PathScaleX, MVT_U8, 1},
                              {_PREHASH_PathScaleY, MVT_U8, 1},
                              {_PREHASH_PathShearX, MVT_U8, 1},
                              {_PREHASH_PathShearY, MVT_U8, 1},
                              {_PREHASH_PathTwist, MVT_S8, 1},
                              {_PREHASH_PathTwistBegin, MVT_S8, 1},
                              {_PREHASH_PathRadiusOffset, MVT_S8, 1},
                              {_PREHASH_PathTaperX, MVT_S8, 1},
                              {_PREHASH_PathTaperY, MVT_S8, 1},
                              {_PREHASH_PathRevolutions, MVT_U8, 1},
                              {_PREHASH_PathSkew, MVT_S8, 1},
                              {_PREHASH_ProfileBegin, MVT_U16, 2},
                              {_PREHASH_ProfileEnd, MVT_U16, 2},
                              {_PREHASH_ProfileHollow, MVT_U16, 2},
                              {_PREHASH_TextureAnim, MVT_VARIABLE, 1}}};
        // Message number 12 at high frequency takes one byte on the wire; the packet built in
        // receive and the body offset in packShape both depend on that.
        mSystem.addTemplate(_PREHASH_ObjectUpdate, 12, FREQ_HIGH, {block});
    }

    // Packs one block and returns its 23 shape bytes, or an empty vector if the body is too short,
    // so that a failed build shows up as a mismatch instead of a read past the end.
    Bytes packShape(const QDVolumeParams* params)
    {
        QDMessageSystem& msg = mSystem.system();
        msg.newMessageFast(_PREHASH_ObjectUpdate);
        msg.nextBlockFast(_PREHASH_ObjectData);
        EXPECT_TRUE(QDVolumeMessage::packVolumeParams(params, &msg));
        // A zero length fills the template's last variable, which packing the shape does not
        // write.
        msg.addBinaryDataFast(_PREHASH_TextureAnim, nullptr, 0);
        Bytes body = mSystem.builtBody(1);
        if (body.size() < 24)
        {
            return {};
        }
        // The first byte is the block count of the variable block, so the shape occupies positions
        // 1 to 23.
        return Bytes(body.begin() + 1, body.begin() + 24);
    }

    // Builds a packet with one block per pair and makes it the message that later reads by index
    // see. The block count and each animation length are single bytes, so neither may exceed 255.
    void receive(std::initializer_list<std::pair<Shape, Bytes>> blocks)
    {
        Bytes packet = {0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 12, std::uint8_t(blocks.size())};
        for (const auto& [shape, anim] : blocks)
        {
            const Bytes b = shape.messageBytes();
            packet.insert(packet.end(), b.begin(), b.end());
            packet.push_back(std::uint8_t(anim.size()));
            packet.insert(packet.end(), anim.begin(), anim.end());
        }
        // A failed assertion here leaves only this helper; the calling test carries on with its
        // reads.
        ASSERT_TRUE(mSystem.receive(packet));
    }

    qdtest::MessageTestSystem mSystem;
};

} // namespace

TEST_F(QDObjectMessageTest, TextureAnimationFromMessage)
{
    receive({{Shape(), animBlock(0x03, 0xFF, 0, 0)},
             {Shape(), animBlock(0x13, 2, 0, 0)},
             {Shape(), {}},
             {Shape(), Bytes(12, 1)}});
    QDTextureAnim anim;
    anim.unpackTAMessage(&mSystem.system(), 0);
    EXPECT_EQ(0x03, anim.mMode);
    // The face byte is signed, so 0xFF becomes -1. The zero sizes of this block are raised to 1.
    EXPECT_EQ(-1, anim.mFace);
    EXPECT_EQ(1, anim.mSizeX);
    EXPECT_EQ(1, anim.mSizeY);
    EXPECT_EQ(2.f, anim.mStart);
    EXPECT_EQ(3.f, anim.mLength);
    EXPECT_EQ(0.5f, anim.mRate);

    anim.unpackTAMessage(&mSystem.system(), 1);
    EXPECT_EQ(0x13, anim.mMode);
    EXPECT_EQ(2, anim.mFace);
    EXPECT_EQ(0, anim.mSizeX) << "smooth animations keep a zero size";

    // Capturing starts only now, so the size check below covers the empty block alone: a missing
    // animation is normal and must not be logged.
    qdtest::LogCapture log;
    anim.unpackTAMessage(&mSystem.system(), 2);
    EXPECT_EQ(0, anim.mMode);
    EXPECT_EQ(0u, log.size());
    // The empty block has already cleared the mode; setting it again makes the next clearing
    // visible.
    anim.mMode = 1;
    anim.unpackTAMessage(&mSystem.system(), 3);
    EXPECT_EQ(0, anim.mMode);
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Bad size 12 for TA block, ignoring."));
    EXPECT_EQ(2, anim.mFace) << "other fields keep their values";

    anim.reset();
    EXPECT_EQ(0, anim.mMode);
    EXPECT_EQ(-1, anim.mFace);
    EXPECT_EQ(4, anim.mSizeX);
    EXPECT_EQ(4, anim.mSizeY);
    EXPECT_EQ(0.f, anim.mStart);
    EXPECT_EQ(0.f, anim.mLength);
    EXPECT_EQ(1.f, anim.mRate);
}

TEST(QDTextureAnimTest, TextureAnimationFromPacker)
{
    // Puts a declared length of four bytes, low byte first, before the field and a marker byte
    // after it. The result is the byte at the reader's position afterwards, so 0xEE means exactly
    // the field was consumed, and -1 means nothing was left. Declared and real length are separate
    // so that a test can make them disagree.
    const auto read = [](const Bytes& field, std::uint32_t declared, QDTextureAnim& anim)
    {
        Bytes buffer = cat({{std::uint8_t(declared), std::uint8_t(declared >> 8),
                             std::uint8_t(declared >> 16), std::uint8_t(declared >> 24)},
                            field,
                            {0xEE}});
        QDDataPackerBinaryBuffer dp(buffer.data(), std::int32_t(buffer.size()));
        anim.unpackTAMessage(dp);
        std::uint8_t next = 0;
        return dp.unpackU8(next, "next") ? int(next) : -1;
    };
    QDTextureAnim anim;
    EXPECT_EQ(0xEE, read(animBlock(0x03, 1, 0, 0), 16, anim));
    EXPECT_EQ(0x03, anim.mMode);
    EXPECT_EQ(0, anim.mSizeX) << "the packer form keeps zero sizes";

    qdtest::LogCapture log;
    // The marker is still found, so a field of the wrong size is stepped over in full and whatever
    // follows it stays readable.
    EXPECT_EQ(0xEE, read(Bytes(20, 0x7F), 20, anim));
    EXPECT_EQ(0, anim.mMode);
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Bad size 20 for TA block, ignoring."));
    EXPECT_EQ(1, anim.mFace) << "a long field is never copied into the block";

    anim.mMode = 1;
    // Almost 2 GB are declared while a single byte follows. Only the cleared mode is checked, not
    // where the reader stops.
    read({}, 0x7FFFFFFF, anim);
    EXPECT_EQ(0, anim.mMode);
}

TEST_F(QDObjectMessageTest, PacksQuantisedShape)
{
    // Without parameters a fixed shape is written. 0xC2EC is 49900, which as a distance from the
    // end puts the path end at 0.002.
    const Bytes null_shape = {16, 0, 0, 0, 0xEC, 0xC2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(null_shape, packShape(nullptr));

    QDVolumeParams params;
    params.getProfileParams().setCurveType(0x01);
    params.getProfileParams().setBegin(0.25f);
    params.getProfileParams().setEnd(1.f);
    params.getPathParams().setCurveType(0x20);
    params.getPathParams().setEnd(1.f);
    params.getPathParams().setScale(1.f, 0.5f);
    params.getPathParams().setShear(-0.3f, 0.f);
    params.getPathParams().setRevolutions(4.f);
    params.getPathParams().setSkew(-0.5f);
    const Bytes shape = packShape(&params);
    // Scale 0.5 becomes 150, shear -0.3 becomes -30 or 0xE2, four turns become 200 and skew -0.5
    // becomes -50 or 0xCE. Profile begin 0.25 is 12500, or 0x30D4, sent low byte first.
    const Bytes expected = {0x20, 0x01, 0, 0,   0,    0,    100,  150, 0xE2, 0, 0, 0,
                            0,    0,    0, 200, 0xCE, 0xD4, 0x30, 0,   0,    0, 0};
    EXPECT_EQ(expected, shape);
}

TEST_F(QDObjectMessageTest, UnpacksAndConstrainsShape)
{
    Shape good;
    good.profile_begin = 12500;
    good.shear_x = 0xE2;
    Shape begin_full;
    // 50000 is the last raw value in range and 50001 the first outside it; the two blocks test
    // both sides of that limit.
    begin_full.profile_begin = 50000;
    Shape begin_over;
    begin_over.profile_begin = 50001;
    Shape end_zero_scale;
    end_zero_scale.profile_end = 0;
    end_zero_scale.scale_x = 0;
    Shape end_over;
    end_over.profile_end = 60000;
    Shape scale_wrapped;
    // 255 gives a scale of (200 - 255) / 100, or -0.55, which has to be constrained.
    scale_wrapped.scale_x = 255;
    Shape revs;
    // 255 gives 1 + 3.825 turns, above the limit of four.
    revs.revolutions = 255;
    Shape revs_max;
    revs_max.revolutions = 200;
    revs_max.path_curve = 0x20;
    revs_max.scale_y = 175;
    receive({{good, {}},
             {begin_full, {}},
             {begin_over, {}},
             {end_zero_scale, {}},
             {end_over, {}},
             {scale_wrapped, {}},
             {revs, {}},
             {revs_max, {}}});
    QDMessageSystem* msg = &mSystem.system();

    qdtest::LogCapture log;
    // One object is reused for all the full unpacks, so each block must overwrite what the last
    // one left.
    QDVolumeParams params;
    EXPECT_TRUE(QDVolumeMessage::unpackVolumeParams(&params, msg, _PREHASH_ObjectData, 0));
    EXPECT_EQ(0u, log.size());
    EXPECT_EQ(0.25f, params.getProfileParams().getBegin());
    EXPECT_EQ(1.f, params.getProfileParams().getEnd());
    EXPECT_EQ(1.f, params.getPathParams().getEnd());
    EXPECT_FLOAT_EQ(-0.3f, params.getPathParams().getShearX());
    EXPECT_EQ(1.f, params.getPathParams().getScaleX());

    EXPECT_TRUE(QDVolumeMessage::unpackVolumeParams(&params, msg, _PREHASH_ObjectData, 1));
    // A begin at the very limit is accepted, but it comes out as 0, not as 1.
    EXPECT_EQ(0.f, params.getProfileParams().getBegin());

    // The range failure alone makes the result false; the begin falls back to 0 and the end, in
    // its own case below, to 1.
    EXPECT_FALSE(QDVolumeMessage::unpackVolumeParams(&params, msg, _PREHASH_ObjectData, 2));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Profile begin out of range: "));
    EXPECT_EQ(0.f, params.getProfileParams().getBegin());

    log.clear();
    EXPECT_TRUE(QDVolumeMessage::unpackVolumeParams(&params, msg, _PREHASH_ObjectData, 3));
    EXPECT_EQ(1.f, params.getProfileParams().getEnd());
    EXPECT_EQ(2.f, params.getPathParams().getScaleX());

    EXPECT_FALSE(QDVolumeMessage::unpackVolumeParams(&params, msg, _PREHASH_ObjectData, 4));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Profile end out of range: "));
    EXPECT_EQ(1.f, params.getProfileParams().getEnd());

    log.clear();
    EXPECT_FALSE(QDVolumeMessage::unpackVolumeParams(&params, msg, _PREHASH_ObjectData, 5));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "forced to constrain incoming volume params: 0x0040"));
    EXPECT_GE(params.getPathParams().getScaleX(), 0.f);

    log.clear();
    EXPECT_FALSE(QDVolumeMessage::unpackVolumeParams(&params, msg, _PREHASH_ObjectData, 6));
    // Four turns also raise the zero skew above its lower bound.
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "forced to constrain incoming volume params: 0x0a00"));
    EXPECT_EQ(4.f, params.getPathParams().getRevolutions());

    // Reads the path half alone, into a fresh object: 200 gives 1 + 3 turns and 175 gives scale
    // 0.25.
    QDPathParams path;
    QDVolumeMessage::unpackPathParams(&path, msg, _PREHASH_ObjectData, 7);
    EXPECT_FLOAT_EQ(4.f, path.getRevolutions());
    EXPECT_FLOAT_EQ(0.25f, path.getScaleY());
}

TEST(QDVolumeMessageTest, DataPackerForm)
{
    Shape shape;
    shape.profile_begin = 12500;
    shape.hollow = 60000;
    Bytes bytes = shape.packerBytes();
    QDDataPackerBinaryBuffer dp(bytes.data(), std::int32_t(bytes.size()));
    qdtest::LogCapture log;
    QDVolumeParams params;
    // Hollow 60000 lies above 50000, so the call reports false, yet the other fields are still
    // taken over, as the begin of 12500/50000 shows.
    EXPECT_FALSE(QDVolumeMessage::unpackVolumeParams(&params, dp));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Profile hollow out of range: "));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Clamping to 0.0"));
    EXPECT_EQ(0.f, params.getProfileParams().getHollow());
    EXPECT_EQ(0.25f, params.getProfileParams().getBegin());
    EXPECT_EQ(0x10, params.getPathParams().getCurveType());
    EXPECT_EQ(0x01, params.getProfileParams().getCurveType());

    // Five bytes hold the path curve, begin and end and nothing more, so scales, turns and the
    // whole profile find no data.
    Bytes cut(bytes.begin(), bytes.begin() + 5);
    QDDataPackerBinaryBuffer short_dp(cut.data(), std::int32_t(cut.size()));
    QDVolumeParams constrained;
    QDVolumeMessage::unpackVolumeParams(&constrained, short_dp);
    EXPECT_GE(constrained.getProfileParams().getEnd(), constrained.getProfileParams().getBegin() + 0.02f)
        << "a starved packer still yields a valid shape";
}
