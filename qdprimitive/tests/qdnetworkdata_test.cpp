/*
 * Pins the byte layout of five parameter blocks by packing objects into a buffer and by unpacking
 * hand-written bytes into fresh or prefilled objects. Both helpers also expect the call itself to
 * report success, so short and out-of-range bodies count as readable and are judged by the clamped
 * or default values they leave behind. Copying and comparison are checked on the objects the byte
 * tests have already filled.
 */
#include "qdnetworkdata.h"

#include "qddatapacker.h"
#include "wirebytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
using qdtest::Bytes;
using qdtest::cat;
using qdtest::floatBytes;

Bytes packed(const QDNetworkData& data)
{
    // The largest body packed here is the light image's 28 bytes, 16 of id and three floats, so a
    // new type with a longer body may need a bigger buffer.
    std::uint8_t buffer[64] = {};
    QDDataPackerBinaryBuffer dp(buffer, sizeof(buffer));
    EXPECT_TRUE(data.pack(dp));
    return Bytes(buffer, buffer + dp.getCurrentSize());
}

// Taking the bytes by value gives the packer writable storage that lasts through the unpack call.
void unpacked(QDNetworkData& data, Bytes bytes)
{
    QDDataPackerBinaryBuffer dp(bytes.data(), std::int32_t(bytes.size()));
    EXPECT_TRUE(data.unpack(dp));
}

// Base references let two different parameter types meet in one comparison, which must then come
// out false.
bool same(const QDNetworkData& a, const QDNetworkData& b)
{
    return a == b;
}

} // namespace

TEST(QDFlexibleObjectDataTest, DefaultBlockBytes)
{
    const QDFlexibleObjectData flex;
    EXPECT_EQ(QDNetworkData::PARAMS_FLEXIBLE, flex.mType);
    // The low seven bits of the first two bytes count tenths: 0x0A is tension 1 and 0x14 is
    // friction 2. Their top bits, 1 and 0, join to make the section value 2. 0x67 is 103, read as
    // 10.3 less 10 for gravity.
    Bytes expected = {0x8A, 0x14, 0x67, 0x00};
    expected.resize(16, 0);
    EXPECT_EQ(expected, packed(flex));

    QDFlexibleObjectData back;
    // Without a force set beforehand, the final check could not tell a cleared force from an
    // untouched one.
    back.setUserForce(QDVector3(1.f, 2.f, 3.f));
    unpacked(back, expected);
    EXPECT_EQ(2, back.getSimulateLOD());
    EXPECT_EQ(1.f, back.getTension());
    EXPECT_EQ(2.f, back.getAirFriction());
    EXPECT_EQ(0.f, back.getWindSensitivity());
    EXPECT_EQ(103.f / 10.f - 10.f, back.getGravity());
    EXPECT_EQ(0.f, back.getUserForce().mV[0]);
}

TEST(QDFlexibleObjectDataTest, SectionsBitsAndShortBody)
{
    QDFlexibleObjectData flex;
    flex.setUserForce(QDVector3(5.f, 5.f, 5.f));
    // sections 1: the drag byte carries the low bit, tension 0.5, wind 3.
    unpacked(flex, {0x05, 0x80 | 0x0A, 100, 30});
    EXPECT_EQ(1, flex.getSimulateLOD());
    EXPECT_EQ(0.5f, flex.getTension());
    EXPECT_EQ(1.f, flex.getAirFriction());
    EXPECT_EQ(0.f, flex.getGravity());
    EXPECT_EQ(3.f, flex.getWindSensitivity());
    EXPECT_EQ(0.f, flex.getUserForce().mV[2]) << "a four-byte body clears the force";

    QDFlexibleObjectData copy;
    copy.copy(flex);
    EXPECT_TRUE(same(copy, flex));
    EXPECT_FALSE(same(copy, QDLightParams()));
}

TEST(QDLightParamsTest, BytesAndClamps)
{
    const QDLightParams light;
    EXPECT_EQ(cat({{0xFF, 0xFF, 0xFF, 0xFF}, floatBytes(10.f), floatBytes(0.f), floatBytes(0.75f)}),
              packed(light));

    QDLightParams back;
    // Radius 50 drops to 20, cutoff -5 rises to 0 and falloff 3 drops to 2. 0x33 is 51, and 51/255
    // gives 0.2.
    unpacked(back, cat({{0x00, 0x80, 0xFF, 0x33}, floatBytes(50.f), floatBytes(-5.f), floatBytes(3.f)}));
    EXPECT_EQ(0.f, back.getColor().mV[0]);
    EXPECT_EQ(128.f / 255.f, back.getColor().mV[1]);
    EXPECT_EQ(0.2f, back.getColor().mV[3]);
    EXPECT_EQ(20.f, back.getRadius());
    EXPECT_EQ(0.f, back.getCutoff());
    EXPECT_EQ(2.f, back.getFalloff());

    QDLightParams starved;
    unpacked(starved, {});
    EXPECT_EQ(0.f, starved.getColor().mV[0]) << "no colour bytes: opaque black";
    EXPECT_EQ(1.f, starved.getColor().mV[3]);

    EXPECT_FALSE(same(light, QDSculptParams()));
    QDLightParams copy;
    copy.copy(back);
    EXPECT_TRUE(same(copy, back));
}

TEST(QDSculptParamsTest, TypeValidation)
{
    QDSculptParams sculpt;
    EXPECT_EQ(SCULPT_DEFAULT_TEXTURE, sculpt.getSculptTexture());
    EXPECT_EQ(1, sculpt.getSculptType());

    const QDUUID mesh("01234567-89ab-cdef-0123-456789abcdef");
    Bytes body(mesh.mData, mesh.mData + 16);
    body.push_back(0x45);
    EXPECT_EQ(body,
              [&]
              {
                  QDSculptParams p;
                  p.setSculptTexture(mesh, 0x45);
                  return packed(p);
              }());
    unpacked(sculpt, body);
    EXPECT_EQ(mesh, sculpt.getSculptTexture());
    EXPECT_EQ(0x45, sculpt.getSculptType());

    for (std::uint8_t bad : {0x06, 0x07, 0x08})
    {
        SCOPED_TRACE(int(bad));
        // Only the type byte changes, yet the readable id ahead of it must be dropped too: id and
        // type fall back to their defaults together.
        body.back() = bad;
        QDSculptParams p;
        unpacked(p, body);
        EXPECT_EQ(SCULPT_DEFAULT_TEXTURE, p.getSculptTexture());
        EXPECT_EQ(1, p.getSculptType());
    }
}

TEST(QDLightImageAndExtendedMeshTest, BodiesAsWritten)
{
    QDLightImageParams image;
    const QDUUID id("fedcba98-7654-3210-fedc-ba9876543210");
    image.setLightTexture(id);
    image.setParams(QDVector3(1.f, 2.f, 0.5f));
    const Bytes image_body =
        cat({Bytes(id.mData, id.mData + 16), floatBytes(1.f), floatBytes(2.f), floatBytes(0.5f)});
    EXPECT_EQ(image_body, packed(image));
    QDLightImageParams image_back;
    EXPECT_EQ(1.5707964f, image_back.getParams().mV[0]);
    unpacked(image_back, image_body);
    EXPECT_TRUE(same(image_back, image));

    QDExtendedMeshParams ext;
    ext.setFlags(QDExtendedMeshParams::ANIMATED_MESH_ENABLED_FLAG);
    EXPECT_EQ(Bytes({0x01, 0x00, 0x00, 0x00}), packed(ext));
    QDExtendedMeshParams ext_back;
    // The lowest byte comes first, so 04 03 02 01 reads as 0x01020304.
    unpacked(ext_back, {0x04, 0x03, 0x02, 0x01});
    EXPECT_EQ(0x01020304u, ext_back.getFlags());
    EXPECT_FALSE(same(ext_back, image));
}
