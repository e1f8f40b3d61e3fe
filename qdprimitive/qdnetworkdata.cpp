/*
 * Writes five kinds of optional object parameters to a QDDataPacker, reads them back, and compares
 * and copies them. The pack and unpack of a class form a pair and must name the same fields in the
 * same order with matching scaling. Light and sculpt data pass through their setters on reading,
 * so a received block obeys the same limits as a local change, while the other classes store the
 * decoded values directly. The comparisons check mType before they downcast; copy downcasts
 * unchecked, so its caller must pass an object of the same class.
 */
#include "qdnetworkdata.h"

#include <algorithm>
#include <cmath>

#include "qdcolor4u.h"
#include "qddatapacker.h"

// The extern declaration in the header gives this const external linkage; without it the name
// would be local to this source file.
const QDUUID SCULPT_DEFAULT_TEXTURE("be293869-d0d9-0a69-5989-ad27f1946fd4");

namespace
{

// Slightly above ten, so that truncation lands on the intended tenth even when the float falls
// just below it: 2.0 gives 20.02, sent as 20 and read back as 2.0.
constexpr float FLEX_SCALE = 10.01f;

// The low eight bits of the integer part, as the block's bytes carry them.
std::uint8_t qdFlexByte(float v)
{
    const float t = v * FLEX_SCALE;
    // Converting a float that int32 cannot hold is undefined, so NaN, infinities and huge values
    // become 0 before the cast.
    if (!std::isfinite(t) || t >= 2147483648.f || t <= -2147483649.f)
    {
        return 0;
    }
    // Negative input wraps instead of clamping: -1.0 scales to -10.01, truncates to -10 and leaves
    // as 246.
    return std::uint8_t(std::int32_t(t) & 0xFF);
}

std::uint8_t qdColorByte(float channel)
{
    float v = std::floor(channel * 255.f + 0.5f);
    // The negated test also catches NaN, which would slip past a plain v < 0 check and reach the
    // cast.
    if (!(v >= 0.f))
    {
        v = 0.f;
    }
    return std::uint8_t(std::min(v, 255.f));
}

} // namespace

QDFlexibleObjectData::QDFlexibleObjectData()
{
    mType = PARAMS_FLEXIBLE;
}

bool QDFlexibleObjectData::pack(QDDataPacker& dp) const
{
    // The two low bits of the LOD travel in the top bits of the first two bytes. With the
    // defaults, LOD 2 and tension 1.0 give 10 + 128 = 138, and drag 2.0 gives a plain 20.
    const std::uint8_t bit1 = std::uint8_t((mSimulateLOD >> 1) & 1);
    const std::uint8_t bit0 = std::uint8_t(mSimulateLOD & 1);
    dp.packU8(std::uint8_t(qdFlexByte(mTension) + (bit1 << 7)), "tension");
    dp.packU8(std::uint8_t(qdFlexByte(mAirFriction) + (bit0 << 7)), "drag");
    // The bias of 10 lets negative gravity fit an unsigned byte: 0.3 becomes 10.3, is sent as 103,
    // and unpack subtracts the 10 again.
    dp.packU8(qdFlexByte(mGravity + 10.f), "gravity");
    dp.packU8(qdFlexByte(mWindSensitivity), "wind");
    dp.packVector3(mUserForce, "userforce");
    return true;
}

bool QDFlexibleObjectData::unpack(QDDataPacker& dp)
{
    std::uint8_t tension = 0;
    std::uint8_t friction = 0;
    std::uint8_t gravity = 0;
    std::uint8_t wind = 0;
    dp.unpackU8(tension, "tension");
    dp.unpackU8(friction, "drag");
    mTension = float(tension & 0x7F) / 10.f;
    mAirFriction = float(friction & 0x7F) / 10.f;
    // Reverses the split made in pack: the drag byte holds bit 0 and the tension byte bit 1, so
    // 138 and 20 yield LOD 2.
    mSimulateLOD = ((friction & 0x80) ? 1 : 0) + ((tension & 0x80) ? 2 : 0);
    dp.unpackU8(gravity, "gravity");
    mGravity = float(gravity) / 10.f - 10.f;
    dp.unpackU8(wind, "wind");
    mWindSensitivity = float(wind) / 10.f;
    // The force is optional at the end of the block. When nothing follows the wind byte it is
    // reset to zero, so that a force from an earlier read does not linger.
    if (dp.hasNext())
    {
        QDVector3 force;
        dp.unpackVector3(force, "userforce");
        mUserForce = force;
    }
    else
    {
        mUserForce.setVec(0.f, 0.f, 0.f);
    }
    return true;
}

bool QDFlexibleObjectData::operator==(const QDNetworkData& data) const
{
    if (data.mType != PARAMS_FLEXIBLE)
    {
        return false;
    }
    const auto& flex = static_cast<const QDFlexibleObjectData&>(data);
    // Floats are compared exactly, so a value that lost precision in pack and unpack can differ
    // from its source, and a NaN member makes an object unequal to itself.
    return mSimulateLOD == flex.mSimulateLOD && mGravity == flex.mGravity &&
           mAirFriction == flex.mAirFriction && mWindSensitivity == flex.mWindSensitivity &&
           mTension == flex.mTension && mUserForce.mV[0] == flex.mUserForce.mV[0] &&
           mUserForce.mV[1] == flex.mUserForce.mV[1] && mUserForce.mV[2] == flex.mUserForce.mV[2];
}

void QDFlexibleObjectData::copy(const QDNetworkData& data)
{
    const auto& flex = static_cast<const QDFlexibleObjectData&>(data);
    mSimulateLOD = flex.mSimulateLOD;
    mGravity = flex.mGravity;
    mAirFriction = flex.mAirFriction;
    mWindSensitivity = flex.mWindSensitivity;
    mTension = flex.mTension;
    mUserForce = flex.mUserForce;
}

QDLightParams::QDLightParams()
{
    mType = PARAMS_LIGHT;
}

bool QDLightParams::pack(QDDataPacker& dp) const
{
    // Channels are rounded to eight bits, so 0.5 is sent as 128 and comes back as about 0.502.
    const QDColor4U color(qdColorByte(mColor.mV[0]), qdColorByte(mColor.mV[1]), qdColorByte(mColor.mV[2]),
                          qdColorByte(mColor.mV[3]));
    dp.packColor4U(color, "color");
    dp.packF32(mRadius, "radius");
    dp.packF32(mCutoff, "cutoff");
    dp.packF32(mFalloff, "falloff");
    return true;
}

bool QDLightParams::unpack(QDDataPacker& dp)
{
    QDColor4U color(0, 0, 0, 255);
    dp.unpackColor4U(color, "color");
    setColor(QDColor4(float(color.mV[0]) / 255.f, float(color.mV[1]) / 255.f, float(color.mV[2]) / 255.f,
                      float(color.mV[3]) / 255.f));
    float radius = 0.f;
    float cutoff = 0.f;
    float falloff = 0.f;
    // The values go through locals because the setters do the clamping; reading straight into the
    // members would let out-of-range numbers in.
    dp.unpackF32(radius, "radius");
    setRadius(radius);
    dp.unpackF32(cutoff, "cutoff");
    setCutoff(cutoff);
    dp.unpackF32(falloff, "falloff");
    setFalloff(falloff);
    return true;
}

namespace
{

// A NaN takes the lower bound, so that a read value is always in range.
float qdClampRange(float v, float lo, float hi)
{
    if (!(v >= lo))
    {
        return lo;
    }
    // Positive infinity ends at the upper bound too. A radius of 25 with bounds 0 and 20 becomes
    // 20.
    return v > hi ? hi : v;
}

} // namespace

void QDLightParams::setColor(const QDColor4& color)
{
    for (int i = 0; i < 4; ++i)
    {
        mColor.mV[i] = qdClampRange(color.mV[i], 0.f, 1.f);
    }
}

void QDLightParams::setRadius(float radius)
{
    mRadius = qdClampRange(radius, 0.f, 20.f);
}

void QDLightParams::setFalloff(float falloff)
{
    mFalloff = qdClampRange(falloff, 0.f, 2.f);
}

void QDLightParams::setCutoff(float cutoff)
{
    mCutoff = qdClampRange(cutoff, 0.f, 180.f);
}

bool QDLightParams::operator==(const QDNetworkData& data) const
{
    if (data.mType != PARAMS_LIGHT)
    {
        return false;
    }
    const auto& light = static_cast<const QDLightParams&>(data);
    return mColor.mV[0] == light.mColor.mV[0] && mColor.mV[1] == light.mColor.mV[1] &&
           mColor.mV[2] == light.mColor.mV[2] && mColor.mV[3] == light.mColor.mV[3] &&
           mRadius == light.mRadius && mCutoff == light.mCutoff && mFalloff == light.mFalloff;
}

void QDLightParams::copy(const QDNetworkData& data)
{
    const auto& light = static_cast<const QDLightParams&>(data);
    mType = light.mType;
    mColor = light.mColor;
    mRadius = light.mRadius;
    mFalloff = light.mFalloff;
    mCutoff = light.mCutoff;
}

QDSculptParams::QDSculptParams() : mSculptTexture(SCULPT_DEFAULT_TEXTURE)
{
    mType = PARAMS_SCULPT;
}

bool QDSculptParams::isValidSculptType(std::uint8_t type)
{
    // The first test rejects bits 0x38; the second rejects low values 6 and 7, where bits 0x02 and
    // 0x04 are both set. So 0x45 passes, while 0x08 and 0x06 fail.
    return (type & ~0xC7) == 0 && (type & 0x06) != 0x06;
}

bool QDSculptParams::pack(QDDataPacker& dp) const
{
    dp.packUUID(mSculptTexture, "texture");
    dp.packU8(mSculptType, "type");
    return true;
}

bool QDSculptParams::unpack(QDDataPacker& dp)
{
    QDUUID id;
    std::uint8_t type = 0;
    dp.unpackUUID(id, "texture");
    dp.unpackU8(type, "type");
    setSculptTexture(id, type);
    return true;
}

void QDSculptParams::setSculptTexture(const QDUUID& texture_id, std::uint8_t sculpt_type)
{
    if (isValidSculptType(sculpt_type))
    {
        mSculptTexture = texture_id;
        mSculptType = sculpt_type;
    }
    else
    {
        // Texture and type are replaced together, so a rejected type does not leave the caller's
        // texture paired with a type it was not meant for.
        mSculptTexture = SCULPT_DEFAULT_TEXTURE;
        mSculptType = 1;
    }
}

bool QDSculptParams::operator==(const QDNetworkData& data) const
{
    if (data.mType != PARAMS_SCULPT)
    {
        return false;
    }
    const auto& sculpt = static_cast<const QDSculptParams&>(data);
    return mSculptTexture == sculpt.mSculptTexture && mSculptType == sculpt.mSculptType;
}

void QDSculptParams::copy(const QDNetworkData& data)
{
    const auto& sculpt = static_cast<const QDSculptParams&>(data);
    // Going through the setter repeats the type check on the copied pair.
    setSculptTexture(sculpt.mSculptTexture, sculpt.mSculptType);
}

QDLightImageParams::QDLightImageParams()
{
    mType = PARAMS_LIGHT_IMAGE;
}

bool QDLightImageParams::pack(QDDataPacker& dp) const
{
    dp.packUUID(mLightTexture, "texture");
    dp.packVector3(mParams, "params");
    return true;
}

bool QDLightImageParams::unpack(QDDataPacker& dp)
{
    dp.unpackUUID(mLightTexture, "texture");
    dp.unpackVector3(mParams, "params");
    return true;
}

bool QDLightImageParams::operator==(const QDNetworkData& data) const
{
    if (data.mType != PARAMS_LIGHT_IMAGE)
    {
        return false;
    }
    const auto& image = static_cast<const QDLightImageParams&>(data);
    return mLightTexture == image.mLightTexture && mParams.mV[0] == image.mParams.mV[0] &&
           mParams.mV[1] == image.mParams.mV[1] && mParams.mV[2] == image.mParams.mV[2];
}

void QDLightImageParams::copy(const QDNetworkData& data)
{
    const auto& image = static_cast<const QDLightImageParams&>(data);
    mLightTexture = image.mLightTexture;
    mParams = image.mParams;
}

QDExtendedMeshParams::QDExtendedMeshParams()
{
    mType = PARAMS_EXTENDED_MESH;
}

bool QDExtendedMeshParams::pack(QDDataPacker& dp) const
{
    dp.packU32(mFlags, "flags");
    return true;
}

bool QDExtendedMeshParams::unpack(QDDataPacker& dp)
{
    // The whole word is kept as read, so bits this class has no name for survive a later pack.
    dp.unpackU32(mFlags, "flags");
    return true;
}

bool QDExtendedMeshParams::operator==(const QDNetworkData& data) const
{
    if (data.mType != PARAMS_EXTENDED_MESH)
    {
        return false;
    }
    return mFlags == static_cast<const QDExtendedMeshParams&>(data).mFlags;
}

void QDExtendedMeshParams::copy(const QDNetworkData& data)
{
    mFlags = static_cast<const QDExtendedMeshParams&>(data).mFlags;
}
