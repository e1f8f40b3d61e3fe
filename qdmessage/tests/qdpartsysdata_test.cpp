/*
 * Checks how particle-system blocks are recognised, decoded and printed. Blocks are built from
 * shared byte parts in two layouts: the legacy one is 68 system bytes followed by 18 particle
 * bytes, while the current one puts a 32-bit size in front of both parts and may end with glow and
 * blend bytes. As both layouts reuse the same bytes, expectSystemFields() and
 * expectParticleFields() serve them alike. The last test sends blocks through the message system
 * and reads them back by index.
 */
#include "qdpartsysdata.h"

#include "messagetestsystem.h"
#include "qddatapacker.h"
#include "qdlogcapture.h"
#include "qdmessageprehash.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;

// The 68-byte system part, field by field.
const Bytes kSystem = {
    0x01, 0x02, 0x03, 0x04,                         // pscrc 0x04030201
    0x10, 0x00, 0x00, 0x00,                         // psflags 0x10
    0x02,                                           // pspattern
    0x80, 0x02,                                     // psmaxage 2.5
    0x40, 0x00,                                     // psstartage 0.25
    0x10,                                           // psinnerangle 0.5
    0x20,                                           // psouterangle 1.0
    0x00, 0x00,                                     // psburstrate 0, raised to 0.01
    0x00, 0x01,                                     // psburstradius 1.0
    0x80, 0x00,                                     // psburstspeedmin 0.5
    0x00, 0x03,                                     // psburstspeedmax 3.0
    0x05,                                           // psburstpartcount
    0x00, 0x80,                                     // psangvelx 0
    0x80, 0x80,                                     // psangvely 1
    0x80, 0x7F,                                     // psangvelz -1
    0x00, 0x81,                                     // psaccelx 2
    0x00, 0x00,                                     // psaccely -256
    0x40, 0x80,                                     // psaccelz 0.5
    0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, // psuuid
    0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, //
    0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, // pstargetuuid
    0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, //
};

// The 18-byte particle part with the given third flags byte (0x01 glow,
// 0x02 blend).
Bytes particle(std::uint8_t flag_bits)
{
    // The flags are little-endian, so the third byte lands in bits 16 to 23: 0x03 becomes 0x30000.
    // Scales are bytes in steps of 1/32, so 0xFF gives 255 / 32 = 7.96875. Glow and blend bytes
    // announced by the flags are left for the caller to append.
    return {
        0x00, 0x00, flag_bits, 0x00, // pdflags
        0x00, 0x05,                  // pdmaxage 5.0
        0xFF, 0x00, 0x00,      0xFF, // pdstartcolor red
        0x00, 0x00, 0xFF,      0x00, // pdendcolor clear blue
        0x20, 0x40,                  // pdstartscale 1, 2
        0x10, 0xFF,                  // pdendscale 0.5, 7.96875
    };
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
    {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// count must not exceed the size of bytes, or the end iterator would run past the data.
Bytes first(const Bytes& bytes, std::size_t count)
{
    return Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(count));
}

const Bytes kSize68 = {68, 0, 0, 0};

QDUUID filled(std::uint8_t byte)
{
    QDUUID id;
    std::fill(std::begin(id.mData), std::end(id.mData), byte);
    return id;
}

// How the expected numbers follow from kSystem: the age bytes 0x80 0x02 form 0x0280, and 640 / 256
// = 2.5; the angle byte 0x10 is 16 / 32 = 0.5; the acceleration bytes 0x00 0x81 form 0x8100, and
// 33024 / 128 - 256 = 2, so a stored 0 means -256 and 0x8000 means 0.
void expectSystemFields(const QDPartSysData& d)
{
    EXPECT_EQ(0x04030201u, d.mCRC);
    EXPECT_EQ(0x10u, d.mFlags);
    EXPECT_EQ(2, d.mPattern);
    EXPECT_EQ(2.5f, d.mMaxAge);
    EXPECT_EQ(0.25f, d.mStartAge);
    EXPECT_EQ(0.5f, d.mInnerAngle);
    EXPECT_EQ(1.0f, d.mOuterAngle);
    EXPECT_EQ(0.01f, d.mBurstRate);
    EXPECT_EQ(1.0f, d.mBurstRadius);
    EXPECT_EQ(0.5f, d.mBurstSpeedMin);
    EXPECT_EQ(3.0f, d.mBurstSpeedMax);
    EXPECT_EQ(5, d.mBurstPartCount);
    EXPECT_EQ(QDVector3(0.f, 1.f, -1.f), d.mAngularVelocity);
    EXPECT_EQ(QDVector3(2.f, -256.f, 0.5f), d.mAccel);
    EXPECT_EQ(filled(0x11), d.mImageID);
    EXPECT_EQ(filled(0x22), d.mTargetUUID);
}

// Leaves out flags, glow and blend, which differ between cases and are checked by the callers.
void expectParticleFields(const QDPartData& p)
{
    EXPECT_EQ(5.0f, p.mMaxAge);
    EXPECT_FLOAT_EQ(1.f, p.mStartColor.mV[0]);
    EXPECT_EQ(0.f, p.mStartColor.mV[1]);
    EXPECT_FLOAT_EQ(1.f, p.mStartColor.mV[3]);
    EXPECT_FLOAT_EQ(1.f, p.mEndColor.mV[2]);
    EXPECT_EQ(0.f, p.mEndColor.mV[3]);
    EXPECT_EQ(QDVector2(1.f, 2.f), p.mStartScale);
    EXPECT_EQ(QDVector2(0.5f, 7.96875f), p.mEndScale);
}
} // namespace

TEST(QDPartSysDataTest, Defaults)
{
    const QDPartSysData d;
    EXPECT_EQ(0u, d.mCRC);
    EXPECT_EQ(1, d.mPattern);
    EXPECT_EQ(0.1f, d.mBurstRate);
    EXPECT_EQ(1, d.mBurstPartCount);
    EXPECT_EQ(1.f, d.mBurstSpeedMin);
    EXPECT_EQ(1.f, d.mBurstSpeedMax);
    EXPECT_TRUE(d.mImageID.isNull());
    EXPECT_EQ(10.f, d.mPartData.mMaxAge);
    EXPECT_EQ(QDColor4(1.f, 1.f, 1.f, 1.f), d.mPartData.mEndColor);
    EXPECT_EQ(QDVector2(1.f, 1.f), d.mPartData.mStartScale);
    EXPECT_EQ(7, d.mPartData.mBlendFuncSource);
    EXPECT_EQ(9, d.mPartData.mBlendFuncDest);
}

TEST(QDPartSysDataTest, LegacyBlockDecodesEveryField)
{
    const Bytes block = cat({kSystem, particle(0x03)});
    ASSERT_EQ(86u, block.size());
    QDPartSysData d;
    // Stale values are planted first: a legacy block carries no glow or blend bytes, so decoding
    // has to reset them instead of leaving what was there before.
    d.mPartData.mStartGlow = 0.7f;
    d.mPartData.mBlendFuncSource = 1;
    EXPECT_TRUE(d.unpackBlock(block.data(), std::int32_t(block.size())));
    expectSystemFields(d);
    expectParticleFields(d.mPartData);
    EXPECT_EQ(0x30000u, d.mPartData.mFlags) << "flags kept, but the legacy form has no optional bytes";
    EXPECT_EQ(0.f, d.mPartData.mStartGlow);
    EXPECT_EQ(7, d.mPartData.mBlendFuncSource);
    EXPECT_EQ(9, d.mPartData.mBlendFuncDest);
}

TEST(QDPartSysDataTest, CurrentForms)
{
    struct Case
    {
        const char* label;
        Bytes block;
        bool result;
        float start_glow;
        float end_glow;
        std::uint8_t blend_source;
        std::uint8_t blend_dest;
    };
    // The particle size covers 18 fixed bytes plus a glow pair and a blend pair, each present when
    // its flag is set, glow first: 18 + 2 + 2 = 22. A size that disagrees with the flags gives
    // false, whether bytes are lacking or left over. Glow is a byte over 255, so 0x33 is 51 / 255
    // = 0.2.
    const Case cases[] = {
        {"no options", cat({kSize68, kSystem, {18, 0, 0, 0}, particle(0)}), true, 0.f, 0.f, 7, 9},
        {"glow flag without its bytes", cat({kSize68, kSystem, {18, 0, 0, 0}, particle(0x01)}), false, 0.f,
         0.f, 7, 9},
        {"glow and blend", cat({kSize68, kSystem, {22, 0, 0, 0}, particle(0x03), {0xFF, 0x33, 0x02, 0x05}}),
         true, 1.f, 0.2f, 2, 5},
        {"glow only", cat({kSize68, kSystem, {20, 0, 0, 0}, particle(0x01), {0x33, 0x00}}), true, 0.2f, 0.f,
         7, 9},
        {"blend only", cat({kSize68, kSystem, {20, 0, 0, 0}, particle(0x02), {0x01, 0x0A}}), true, 0.f, 0.f,
         1, 10},
        {"trailing particle bytes", cat({kSize68, kSystem, {20, 0, 0, 0}, particle(0), {0xAA, 0xBB}}), false,
         0.f, 0.f, 7, 9},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        QDPartSysData d;
        EXPECT_EQ(c.result, d.unpackBlock(c.block.data(), std::int32_t(c.block.size())));
        // Also run for the rows that return false: a wrong option length fails the call, yet the
        // fixed fields stay decoded and the options hold their defaults.
        expectSystemFields(d);
        expectParticleFields(d.mPartData);
        EXPECT_FLOAT_EQ(c.start_glow, d.mPartData.mStartGlow);
        EXPECT_FLOAT_EQ(c.end_glow, d.mPartData.mEndGlow);
        EXPECT_EQ(c.blend_source, d.mPartData.mBlendFuncSource);
        EXPECT_EQ(c.blend_dest, d.mPartData.mBlendFuncDest);

        // Even a failing row has to move the packer to the end of the block. The row with trailing
        // bytes is 4 + 68 + 4 + 20 = 96 bytes long, so the packer must stand at 96.
        Bytes copy = c.block;
        QDDataPackerBinaryBuffer packer(copy.data(), std::int32_t(copy.size()));
        QDPartSysData again;
        again.unpack(packer);
        EXPECT_EQ(std::int32_t(copy.size()), packer.getCurrentSize()) << "the whole block is consumed";
    }
}

TEST(QDPartSysDataTest, RefusedBlocks)
{
    struct Case
    {
        const char* label;
        Bytes block;
    };
    // Read little-endian, 0xFF 0xFF 0xFF 0x7F claims 2147483647 bytes, and four 0xFF bytes are -1
    // as a signed number. The cut at 80 leaves 4 of the 18 particle bytes, after 4 + 68 + 4 = 76.
    // A length of 99 is one more than the longest current block, 76 + 22 = 98.
    const Case cases[] = {
        {"system size not 68", cat({{70, 0, 0, 0}, kSystem, {0, 0}, {18, 0, 0, 0}, particle(0)})},
        {"huge system size", cat({{0xFF, 0xFF, 0xFF, 0x7F}, kSystem, {18, 0, 0, 0}, particle(0)})},
        {"negative part size", cat({kSize68, kSystem, {0xFF, 0xFF, 0xFF, 0xFF}, particle(0x01), {1, 2}})},
        {"cut inside the particle part", first(cat({kSize68, kSystem, {18, 0, 0, 0}, particle(0)}), 80)},
        {"one byte", {0x44}},
        {"too long", Bytes(99, 0x01)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        qdtest::LogCapture log;
        QDPartSysData d;
        d.mCRC = 0x1234;
        EXPECT_FALSE(d.unpackBlock(c.block.data(), std::int32_t(c.block.size())));
        // Stepping through a claimed size of two billion bytes with a message per failed read
        // would flood the log; the bound catches that.
        EXPECT_LE(log.count("Buffer overflow in BinaryBuffer length verify"), 20u)
            << "skipping stops at the end of the block";
    }

    const Bytes other = cat({{70, 0, 0, 0}, kSystem, {0, 0}, {18, 0, 0, 0}, particle(0)});
    QDPartSysData untouched;
    // With a system size other than 68 the part is not decoded, so the defaults survive: decoding
    // would have set the burst rate to 0.01 and the checksum to 0x04030201.
    untouched.unpackBlock(other.data(), std::int32_t(other.size()));
    EXPECT_EQ(0u, untouched.mCRC);
    EXPECT_EQ(0.1f, untouched.mBurstRate);
}

TEST(QDPartSysDataTest, NullBlocks)
{
    struct Case
    {
        const char* label;
        Bytes block;
        bool null;
    };
    Bytes zero_crc = cat({kSystem, particle(0)});
    zero_crc[0] = zero_crc[1] = zero_crc[2] = zero_crc[3] = 0;
    // The null check does not ask whether a block would decode: five bytes starting with checksum
    // 1 are not null. 99 bytes are null despite their non-zero start. In the current layout a
    // system size other than 68 also means null, and the checksum sits at offset 4 instead of 0.
    const Case cases[] = {
        {"empty", {}, true},
        {"99 bytes", Bytes(99, 0x01), true},
        {"legacy, zero checksum", zero_crc, true},
        {"legacy", cat({kSystem, particle(0)}), false},
        {"current", cat({kSize68, kSystem, {18, 0, 0, 0}, particle(0)}), false},
        {"current, system size 69", cat({{69, 0, 0, 0}, kSystem, {18, 0, 0, 0}, particle(0)}), true},
        {"current, zero checksum",
         cat({kSize68, {0, 0, 0, 0}, Bytes(kSystem.begin() + 4, kSystem.end()), {18, 0, 0, 0}, particle(0)}),
         true},
        {"short, checksum present", {1, 0, 0, 0, 9}, false},
        {"too short for a checksum", {1, 2, 3}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        qdtest::LogCapture log;
        EXPECT_EQ(c.null, QDPartSysData::isNullPS(c.block.data(), std::int32_t(c.block.size())));
    }
}

TEST(QDPartSysDataTest, PrintsInHex)
{
    QDPartSysData d;
    d.mFlags = 0x1F;
    d.mPattern = 10;
    d.mStartAge = 0.5f;
    d.mMaxAge = 2.f;
    d.mBurstPartCount = 17;
    d.mAngularVelocity.set(1.f, 0.f, -1.5f);
    std::ostringstream out;
    out << d;
    // Hexadecimal affects the integers and leaves the floats decimal: pattern 10 prints as a, and
    // part count 17 as 11. No separator stands between the flags and Pattern.
    EXPECT_EQ("Flags: 1fPattern: a\n"
              "Source Age: [0.5, 2]\n"
              "Particle Age: 10\n"
              "Angle: [0, 0]\n"
              "Burst Rate: 0.1\n"
              "Burst Radius: 0\n"
              "Burst Speed: [1, 1]\n"
              "Burst Part Count: 11\n"
              "Angular Velocity: { 1, 0, -1.5 }\n"
              "Accel: { 0, 0, 0 }",
              out.str());
    out << 255;
    EXPECT_EQ("ff", out.str().substr(out.str().size() - 2)) << "the stream stays in hexadecimal";
}

TEST(QDPartSysDataMessageTest, ReadsTheBlocksOfAnObjectUpdate)
{
    qdtest::MessageTestSystem system;
    // PSBlock is a variable field with a one-byte length, so the blocks in the packet start with
    // their length: 86 is 68 + 18, and 98 is 4 + 68 + 4 + 22.
    system.addTemplate(_PREHASH_ObjectUpdate, 12, FREQ_HIGH,
                       {{_PREHASH_ObjectData, MBT_VARIABLE, {{_PREHASH_PSBlock, MVT_VARIABLE, 1}}}});
    const Bytes packet = cat({{0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 12}, // header, message number
                              {4},                                      // four ObjectData blocks
                              {0},                                      // no particle source
                              {86},
                              kSystem,
                              particle(0),
                              {98},
                              kSize68,
                              kSystem,
                              {22, 0, 0, 0},
                              particle(0x03),
                              {0xFF, 0x33, 0x02, 0x05},
                              {99},
                              Bytes(99, 0x01)});
    ASSERT_TRUE(system.receive(packet));

    qdtest::LogCapture log;
    // Indices 0 to 3 are the blocks in the packet: empty, legacy, current, over-long. Index 4 is
    // one past the last and must count as null and refuse to unpack.
    const bool expected_null[] = {true, false, false, true, true};
    const bool expected_result[] = {false, true, true, false, false};
    for (int i = 0; i < 5; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected_null[i], QDPartSysData::isNullPS(i));
        QDPartSysData d;
        EXPECT_EQ(expected_result[i], d.unpackBlock(i));
        if (expected_result[i])
        {
            expectSystemFields(d);
            expectParticleFields(d.mPartData);
        }
    }
    QDPartSysData full;
    full.unpackBlock(2);
    EXPECT_FLOAT_EQ(1.f, full.mPartData.mStartGlow);
    EXPECT_FLOAT_EQ(0.2f, full.mPartData.mEndGlow);
    EXPECT_EQ(2, full.mPartData.mBlendFuncSource);
    EXPECT_EQ(5, full.mPartData.mBlendFuncDest);
}
