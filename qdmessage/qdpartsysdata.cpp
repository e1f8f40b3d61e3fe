/*
 * Decodes the description of a particle source carried in the "PSBlock" of an object update. A
 * block is fetched from the current message or given as bytes, copied into a 98-byte local buffer
 * and read through a data packer in wire order, so the sequence of the reads matters. Exactly 86
 * bytes are read as the legacy form; other sizes go to the form that states the size of its parts.
 * Decoding writes straight into the members, so a false result can leave them partly changed.
 */
#include "qdpartsysdata.h"

#include "qdcolor4u.h"
#include "qddatapacker.h"
#include "qdmessageprehash.h"
#include "qdmessagesystem.h"

#include <algorithm>
#include <cstring>
#include <ostream>

namespace
{
// Consumes count bytes that are not understood. Stops at the first byte
// that is not there, so a huge count costs one failed read.
void skipBytes(QDDataPacker& packer, std::int32_t count)
{
    std::uint8_t byte = 0;
    for (std::int32_t i = 0; i < count; ++i)
    {
        if (!packer.unpackU8(byte, "whippang"))
        {
            return;
        }
    }
}

// Copies the "PSBlock" of an "ObjectData" block of the message being read;
// its size, negative when there is no such field.
std::int32_t fetchBlock(std::int32_t block_num, std::uint8_t* out)
{
    if (!gMessageSystem)
    {
        return -1;
    }
    const S32 size = gMessageSystem->getSizeFast(_PREHASH_ObjectData, block_num, _PREHASH_PSBlock);
    // A size beyond the buffer is returned without copying anything, so that the callers refuse
    // the block by its size alone.
    if (size > 0 && size <= QDPartSysData::MAX_BLOCK_SIZE)
    {
        gMessageSystem->getBinaryDataFast(_PREHASH_ObjectData, _PREHASH_PSBlock, out, size, block_num,
                                          QDPartSysData::MAX_BLOCK_SIZE);
    }
    return size;
}

std::int32_t readSize(QDDataPacker& packer, const char* name)
{
    std::int32_t size = 0;
    packer.unpackS32(size, name);
    return size;
}
} // namespace

bool QDPartData::readLegacy(QDDataPacker& packer)
{
    bool complete = packer.unpackU32(mFlags, "pdflags");
    // Fixed-point reads name their whole and fraction bits: 8 and 8 take two bytes, 3 and 5 take
    // one. Flags, age, two colours and four scales make 4 + 2 + 8 + 4 = 18, LEGACY_SIZE. Unlike
    // &&, the &= lets later reads run after a failed one.
    complete &= packer.unpackFixed(mMaxAge, "pdmaxage", false, 8, 8);

    // One colour for both reads: an unreadable start colour is opaque black,
    // an unreadable end colour repeats the start colour.
    QDColor4U color;
    complete &= packer.unpackColor4U(color, "pdstartcolor");
    mStartColor.setVec(color);
    complete &= packer.unpackColor4U(color, "pdendcolor");
    mEndColor.setVec(color);

    complete &= packer.unpackFixed(mStartScale.mV[VX], "pdstartscalex", false, 3, 5);
    complete &= packer.unpackFixed(mStartScale.mV[VY], "pdstartscaley", false, 3, 5);
    complete &= packer.unpackFixed(mEndScale.mV[VX], "pdendscalex", false, 3, 5);
    complete &= packer.unpackFixed(mEndScale.mV[VY], "pdendscaley", false, 3, 5);

    // Resets the optional values, so that an object decoded again does not keep glows or blend
    // factors from the block before.
    mStartGlow = 0.f;
    mEndGlow = 0.f;
    mBlendFuncSource = DEFAULT_BLEND_SOURCE;
    mBlendFuncDest = DEFAULT_BLEND_DEST;
    return complete;
}

bool QDPartData::unpackLegacy(QDDataPacker& packer)
{
    readLegacy(packer);
    return true;
}

bool QDPartData::unpack(QDDataPacker& packer)
{
    std::int32_t size = 0;
    // A block cut short is not understood, whatever its sizes say.
    bool complete = packer.unpackS32(size, "partsize");
    complete &= readLegacy(packer);
    // Widened to 64 bits because subtracting 18 from a very low negative wire value would overflow
    // 32. The rest is for the optional bytes: a size of 22 leaves 4, enough for both glow and
    // blend.
    std::int64_t remaining = std::int64_t(size) - LEGACY_SIZE;

    if (mFlags & PF_GLOW)
    {
        if (remaining < 2)
        {
            return false;
        }
        std::uint8_t glow = 0;
        complete &= packer.unpackU8(glow, "pdstartglow");
        mStartGlow = glow / 255.f;
        glow = 0;
        complete &= packer.unpackU8(glow, "pdendglow");
        mEndGlow = glow / 255.f;
        remaining -= 2;
    }

    if (mFlags & PF_BLEND)
    {
        if (remaining < 2)
        {
            return false;
        }
        complete &= packer.unpackU8(mBlendFuncSource, "pdblendsource");
        complete &= packer.unpackU8(mBlendFuncDest, "pdblenddest");
        remaining -= 2;
    }

    // Surplus bytes are consumed to move the packer behind the part, but the result is false: a
    // size of 25 with both flags leaves 3.
    if (remaining > 0)
    {
        skipBytes(packer, std::int32_t(remaining));
        return false;
    }
    return complete;
}

bool QDPartSysData::unpackSystem(QDDataPacker& packer)
{
    // The reads add up to SYSTEM_SIZE: 24 bytes up to the particle count, 12 for two vectors at 16
    // bits per component, and 32 for two ids. Adding, removing or widening a field means changing
    // that constant, on which both size checks depend.
    packer.unpackU32(mCRC, "pscrc");
    packer.unpackU32(mFlags, "psflags");
    packer.unpackU8(mPattern, "pspattern");
    packer.unpackFixed(mMaxAge, "psmaxage", false, 8, 8);
    packer.unpackFixed(mStartAge, "psstartage", false, 8, 8);
    packer.unpackFixed(mInnerAngle, "psinnerangle", false, 3, 5);
    packer.unpackFixed(mOuterAngle, "psouterangle", false, 3, 5);
    packer.unpackFixed(mBurstRate, "psburstrate", false, 8, 8);
    // Sets a floor: the wire value counts steps of 1/256, so 0, 1 and 2 become 0.01 while 3, about
    // 0.0117, stays.
    mBurstRate = std::max(0.01f, mBurstRate);
    packer.unpackFixed(mBurstRadius, "psburstradius", false, 8, 8);
    packer.unpackFixed(mBurstSpeedMin, "psburstspeedmin", false, 8, 8);
    packer.unpackFixed(mBurstSpeedMax, "psburstspeedmax", false, 8, 8);
    packer.unpackU8(mBurstPartCount, "psburstpartcount");
    packer.unpackFixed(mAngularVelocity.mV[VX], "psangvelx", true, 8, 7);
    packer.unpackFixed(mAngularVelocity.mV[VY], "psangvely", true, 8, 7);
    packer.unpackFixed(mAngularVelocity.mV[VZ], "psangvelz", true, 8, 7);
    packer.unpackFixed(mAccel.mV[VX], "psaccelx", true, 8, 7);
    packer.unpackFixed(mAccel.mV[VY], "psaccely", true, 8, 7);
    packer.unpackFixed(mAccel.mV[VZ], "psaccelz", true, 8, 7);
    packer.unpackUUID(mImageID, "psuuid");
    packer.unpackUUID(mTargetUUID, "pstargetuuid");
    return true;
}

bool QDPartSysData::unpackLegacy(QDDataPacker& packer)
{
    unpackSystem(packer);
    mPartData.unpackLegacy(packer);
    return true;
}

bool QDPartSysData::unpack(QDDataPacker& packer)
{
    const std::int32_t system_size = readSize(packer, "syssize");
    // Another system size means an unknown layout, so both parts are passed over by their stated
    // sizes and the members keep their values.
    if (system_size == SYSTEM_SIZE)
    {
        unpackSystem(packer);
        return mPartData.unpack(packer);
    }
    skipBytes(packer, system_size);
    skipBytes(packer, readSize(packer, "partsize"));
    return false;
}

bool QDPartSysData::isNullPS(std::int32_t block_num)
{
    std::uint8_t block[MAX_BLOCK_SIZE] = {};
    return isNullPS(block, fetchBlock(block_num, block));
}

bool QDPartSysData::unpackBlock(std::int32_t block_num)
{
    std::uint8_t block[MAX_BLOCK_SIZE] = {};
    return unpackBlock(block, fetchBlock(block_num, block));
}

bool QDPartSysData::isNullPS(const std::uint8_t* data, std::int32_t size)
{
    if (!data || size <= 0 || size > MAX_BLOCK_SIZE)
    {
        return true;
    }
    std::uint8_t block[MAX_BLOCK_SIZE];
    std::memcpy(block, data, std::size_t(size));
    QDDataPackerBinaryBuffer packer(block, size);
    // Past 86 bytes the block is taken as the current form, whose checksum follows a 4-byte size;
    // in the legacy form the checksum comes first.
    if (size > LEGACY_BLOCK_SIZE)
    {
        std::int32_t system_size = 0;
        packer.unpackS32(system_size, "syssize");
        if (system_size > SYSTEM_SIZE)
        {
            return true;
        }
    }
    std::uint32_t crc = 0;
    if (!packer.unpackU32(crc, "crc"))
    {
        return true;
    }
    return crc == 0;
}

bool QDPartSysData::unpackBlock(const std::uint8_t* data, std::int32_t size)
{
    if (!data || size < 0 || size > MAX_BLOCK_SIZE)
    {
        return false;
    }
    std::uint8_t block[MAX_BLOCK_SIZE];
    std::memcpy(block, data, std::size_t(size));
    QDDataPackerBinaryBuffer packer(block, size);
    // Even without optional bytes the current form takes 4 + 68 + 4 + 18 = 94 bytes, so a length
    // of 86 tells the legacy form apart.
    if (size == LEGACY_BLOCK_SIZE)
    {
        return unpackLegacy(packer);
    }
    return unpack(packer);
}

std::ostream& operator<<(std::ostream& out, const QDPartSysData& data)
{
    const auto vector = [&out](const QDVector3& v)
    { out << "{ " << v.mV[VX] << ", " << v.mV[VY] << ", " << v.mV[VZ] << " }"; };
    out << std::hex;
    out << "Flags: " << data.mFlags;
    // The cast prints a number where a uint8_t would print as a character. The hex mode changes
    // whole numbers but not the floats: a pattern of 16 shows as 10.
    out << "Pattern: " << unsigned(data.mPattern) << "\n";
    out << "Source Age: [" << data.mStartAge << ", " << data.mMaxAge << "]\n";
    out << "Particle Age: " << data.mPartData.mMaxAge << "\n";
    out << "Angle: [" << data.mInnerAngle << ", " << data.mOuterAngle << "]\n";
    out << "Burst Rate: " << data.mBurstRate << "\n";
    out << "Burst Radius: " << data.mBurstRadius << "\n";
    out << "Burst Speed: [" << data.mBurstSpeedMin << ", " << data.mBurstSpeedMax << "]\n";
    out << "Burst Part Count: " << unsigned(data.mBurstPartCount) << "\n";
    out << "Angular Velocity: ";
    vector(data.mAngularVelocity);
    out << "\n";
    out << "Accel: ";
    vector(data.mAccel);
    return out;
}
