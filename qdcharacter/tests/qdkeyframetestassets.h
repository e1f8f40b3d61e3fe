/*
 * Builds animation assets in memory as exact bytes for tests. A byte buffer appends fields in call
 * order and returns itself, so a record is one chain of calls. A struct of default fields sits on
 * top: a test changes some of them, then asks for the bytes. Both joint records and the constraint
 * are written whatever the count fields say.
 */
#ifndef QD_QDKEYFRAMETESTASSETS_H
#define QD_QDKEYFRAMETESTASSETS_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

constexpr float kCode = 1.f / 65535.f;

// Little-endian fields appended one by one, as the asset lays them out.
class Bytes
{
public:
    Bytes& u8(std::uint8_t v)
    {
        mData.push_back(v);
        return *this;
    }
    Bytes& u16(std::uint16_t v)
    {
        mData.push_back(std::uint8_t(v & 0xFF));
        mData.push_back(std::uint8_t(v >> 8));
        return *this;
    }
    Bytes& u32(std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
        {
            mData.push_back(std::uint8_t(v >> (8 * i)));
        }
        return *this;
    }
    // Conversion to unsigned is modulo 2^32, so -1 is stored as four 0xFF bytes.
    Bytes& s32(std::int32_t v) { return u32(std::uint32_t(v)); }
    // Goes through memcpy because reading a float through an integer pointer is undefined
    // behaviour.
    Bytes& f32(float v)
    {
        std::uint32_t u;
        std::memcpy(&u, &v, 4);
        return u32(u);
    }
    Bytes& vec(float x, float y, float z) { return f32(x).f32(y).f32(z); }
    Bytes& str(const std::string& s)
    {
        mData.insert(mData.end(), s.begin(), s.end());
        mData.push_back(0);
        return *this;
    }
    // Fixed 16-byte field: "GROUND" is followed by ten zero bytes, and a name of 16 or more
    // characters is cut there with no terminator.
    Bytes& name16(const std::string& s)
    {
        std::size_t start = mData.size();
        mData.insert(mData.end(), s.begin(), s.end());
        mData.resize(start + 16, 0);
        return *this;
    }

    std::vector<std::uint8_t> mData;
};

// The fields of a test asset: two joint records and one constraint. The knee
// turns 60 degrees about x over the animation; the ankle slides 0.2 along x.
struct AssetFields
{
    std::uint16_t version = 1;
    std::uint16_t sub_version = 0;
    std::int32_t base_priority = 3;
    float duration = 2.f;
    std::string emote;
    float loop_in = 0.f;
    float loop_out = 2.f;
    std::int32_t loop = 0;
    float ease_in = 0.f;
    float ease_out = 0.f;
    std::uint32_t hand_pose = 2;
    std::uint32_t num_joints = 2;
    std::string knee = "mKneeLeft";
    std::string ankle = "mAnkleLeft";
    std::int32_t ankle_priority = 4;
    std::int32_t num_constraints = 1;
    std::uint8_t chain_length = 1;
    std::uint8_t constraint_type = 0;
    std::string source_volume = "L_FOOT";
    std::string target_volume = "GROUND";
    float ease_in_start = 1.5f;
    float ease_in_stop = 1.6f;
    float ease_out_start = 1.9f;
    float ease_out_stop = 2.f;

    std::vector<std::uint8_t> build() const
    {
        Bytes b;
        b.u16(version).u16(sub_version).s32(base_priority).f32(duration).str(emote);
        b.f32(loop_in).f32(loop_out).s32(loop).f32(ease_in).f32(ease_out).u32(hand_pose).u32(num_joints);
        // Knee: two rotation keys (identity, then x = 0.5 packed), no
        // position keys.
        b.str(knee).s32(-1).s32(2);
        // A key is a time code, with 65535 as the end, then x, y and z. A rotation code c means -1
        // + 2c/65535, so 49151 gives 0.5, the sine of half of 60 degrees.
        b.u16(0).u16(32767).u16(32767).u16(32767);
        b.u16(65535).u16(49151).u16(32767).u16(32767);
        b.s32(0);
        // Ankle: no rotation keys, two position keys (0, 0, -0.45) and
        // (0.2, 0, -0.45).
        b.str(ankle).s32(ankle_priority).s32(0).s32(2);
        // Position codes span -5 to 5: 34078 gives -5 + 10 * 34078 / 65535, about 0.2.
        b.u16(0).u16(32767).u16(32767).u16(29818);
        b.u16(65535).u16(34078).u16(32767).u16(29818);
        b.s32(num_constraints);
        // This record takes 86 bytes: 30 here, 40 for the target and 16 for the four times.
        b.u8(chain_length).u8(constraint_type).name16(source_volume).vec(0.f, 0.f, 0.f);
        b.name16(target_volume).vec(0.f, 0.f, 0.f).vec(0.f, 0.f, 0.f);
        b.f32(ease_in_start).f32(ease_in_stop).f32(ease_out_start).f32(ease_out_stop);
        return b.mData;
    }
};

#endif
