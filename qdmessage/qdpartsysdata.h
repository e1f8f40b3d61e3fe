#ifndef QD_QDPARTSYSDATA_H
#define QD_QDPARTSYSDATA_H

#include "qdcolor4.h"
#include "qduuid.h"
#include "qdvector2.h"
#include "qdvector3.h"

#include <cstdint>
#include <iosfwd>

class QDDataPacker;

// How one particle of a source looks and lives.
class QDPartData
{
public:
    // The particle part carries its glow values, and its blend factors.
    static constexpr std::uint32_t PF_GLOW = 0x10000;
    static constexpr std::uint32_t PF_BLEND = 0x20000;

    static constexpr std::int32_t LEGACY_SIZE = 18;
    static constexpr std::uint8_t DEFAULT_BLEND_SOURCE = 7;
    static constexpr std::uint8_t DEFAULT_BLEND_DEST = 9;

    // The 18-byte particle part; glows and blend factors take their defaults.
    bool unpackLegacy(QDDataPacker& packer);
    // A size, the particle part and the optional glow and blend bytes; false
    // unless the part was understood completely and every byte was there.
    bool unpack(QDDataPacker& packer);

    std::uint32_t mFlags = 0;
    float mMaxAge = 10.f;
    QDColor4 mStartColor{1.f, 1.f, 1.f, 1.f};
    QDColor4 mEndColor{1.f, 1.f, 1.f, 1.f};
    QDVector2 mStartScale{1.f, 1.f};
    QDVector2 mEndScale{1.f, 1.f};
    float mStartGlow = 0.f;
    float mEndGlow = 0.f;
    std::uint8_t mBlendFuncSource = DEFAULT_BLEND_SOURCE;
    std::uint8_t mBlendFuncDest = DEFAULT_BLEND_DEST;

private:
    // The particle part; whether every read succeeded.
    bool readLegacy(QDDataPacker& packer);
};

// The parameters of one particle source of an object, as the simulator sends
// them in the "PSBlock" of object updates: the legacy form of exactly 86 bytes,
// or the current form with sizes before the system and the particle parts and
// optional glow and blend bytes. A checksum of zero means no source.
class QDPartSysData
{
public:
    static constexpr std::int32_t SYSTEM_SIZE = 68;
    static constexpr std::int32_t LEGACY_BLOCK_SIZE = SYSTEM_SIZE + QDPartData::LEGACY_SIZE;
    static constexpr std::int32_t MAX_BLOCK_SIZE = 4 + SYSTEM_SIZE + 4 + QDPartData::LEGACY_SIZE + 2 + 2;

    QDPartSysData() = default;

    // The 68-byte system part; true whatever the single reads return.
    bool unpackSystem(QDDataPacker& packer);
    bool unpackLegacy(QDDataPacker& packer);
    // The current form; false, with the bytes skipped, when the sizes are not
    // the ones understood.
    bool unpack(QDDataPacker& packer);

    // Whether the "PSBlock" of the "ObjectData" block block_num of the message
    // being read is empty, and decoding it.
    static bool isNullPS(std::int32_t block_num);
    bool unpackBlock(std::int32_t block_num);

    // Whether a "PSBlock" of these bytes is empty: no bytes, more than any
    // form holds, a system size too large, or a zero checksum.
    static bool isNullPS(const std::uint8_t* data, std::int32_t size);
    // Decodes a "PSBlock", choosing the form by its size.
    bool unpackBlock(const std::uint8_t* data, std::int32_t size);

    std::uint32_t mCRC = 0;
    std::uint32_t mFlags = 0;
    std::uint8_t mPattern = 1;
    float mInnerAngle = 0.f;
    float mOuterAngle = 0.f;
    QDVector3 mAngularVelocity{0.f, 0.f, 0.f};
    float mBurstRate = 0.1f;
    std::uint8_t mBurstPartCount = 1;
    float mBurstRadius = 0.f;
    float mBurstSpeedMin = 1.f;
    float mBurstSpeedMax = 1.f;
    float mMaxAge = 0.f;
    QDUUID mTargetUUID;
    float mStartAge = 0.f;
    QDVector3 mAccel{0.f, 0.f, 0.f};
    QDUUID mImageID;
    QDPartData mPartData;
};

// Leaves the stream in hexadecimal mode.
std::ostream& operator<<(std::ostream& out, const QDPartSysData& data);

#endif
