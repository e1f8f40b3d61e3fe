/*
 * Converts a material, with its normal map, specular map and lighting settings, to and from a QDSD
 * map, compares materials and works out a shader mask. Offsets, repeats and rotations travel as
 * integers scaled by 10000, so asQDSD and fromQDSD must agree on keys, types and scale. Reading
 * goes through getMaterialField, which checks the type of a field before its value is used.
 */
#include "qdmaterial.h"

#include <cmath>

#include "qderror.h"

const QDColor4U QDMaterial::DEFAULT_SPECULAR_LIGHT_COLOR(255, 255, 255, 255);
const QDMaterial QDMaterial::null;

namespace
{

constexpr float MATERIALS_MULTIPLIER = 10000.f;

int qdScaled(float v)
{
    // Adding 0.5 and taking the floor rounds to the nearest step, for negative values too: -1.5
    // gives -14999.5, then -15000, where a plain cast would stop at -14999. The product has to fit
    // an int, so v must stay within about 214748 of zero.
    return int(std::floor(v * MATERIALS_MULTIPLIER + 0.5f));
}

float qdUnscaled(int v)
{
    return float(v) / MATERIALS_MULTIPLIER;
}

// A key that is missing or of another type than required reads as the result
// type's default, with a warning; the rest of the map is still read.
template <typename T> T getMaterialField(const QDSD& data, const std::string& field, QDSD::Type type)
{
    if (data.has(field) && data[field].type() == type)
    {
        // The choice is made at compile time because each T needs its own accessor, and just the
        // branch meant for T is compiled.
        if constexpr (std::is_same_v<T, QDUUID>)
        {
            return data[field].asUUID();
        }
        else if constexpr (std::is_same_v<T, std::int32_t>)
        {
            return data[field].asInteger();
        }
        else
        {
            return data[field];
        }
    }
    QD_LOG_WARN("Materials") << "Missing or mistyped field '" << field << "' in material definition";
    return T();
}

} // namespace

QDMaterial::QDMaterial(const QDSD& material_data)
{
    // Every field that fromQDSD handles is assigned, so one absent from the data doesn't keep its
    // member default: a missing NormRepeatX gives a repeat of 0.
    fromQDSD(material_data);
}

QDSD QDMaterial::asQDSD() const
{
    QDSD sd = QDSD::emptyMap();
    sd["NormMap"] = mNormalID;
    sd["NormOffsetX"] = qdScaled(mNormalOffsetX);
    sd["NormOffsetY"] = qdScaled(mNormalOffsetY);
    sd["NormRepeatX"] = qdScaled(mNormalRepeatX);
    sd["NormRepeatY"] = qdScaled(mNormalRepeatY);
    sd["NormRotation"] = qdScaled(mNormalRotation);
    sd["SpecMap"] = mSpecularID;
    sd["SpecOffsetX"] = qdScaled(mSpecularOffsetX);
    sd["SpecOffsetY"] = qdScaled(mSpecularOffsetY);
    sd["SpecRepeatX"] = qdScaled(mSpecularRepeatX);
    sd["SpecRepeatY"] = qdScaled(mSpecularRepeatY);
    sd["SpecRotation"] = qdScaled(mSpecularRotation);
    QDSD color;
    for (int i = 0; i < 4; ++i)
    {
        color.append(int(mSpecularLightColor.mV[i]));
    }
    sd["SpecColor"] = color;
    sd["SpecExp"] = int(mSpecularLightExponent);
    sd["EnvIntensity"] = int(mEnvironmentIntensity);
    sd["DiffuseAlphaMode"] = int(mDiffuseAlphaMode);
    sd["AlphaMaskCutoff"] = int(mAlphaMaskCutoff);
    return sd;
}

void QDMaterial::fromQDSD(const QDSD& data)
{
    const auto integer = [&data](const char* key)
    { return getMaterialField<std::int32_t>(data, key, QDSD::TypeInteger); };
    mNormalID = getMaterialField<QDUUID>(data, "NormMap", QDSD::TypeUUID);
    mNormalOffsetX = qdUnscaled(integer("NormOffsetX"));
    mNormalOffsetY = qdUnscaled(integer("NormOffsetY"));
    mNormalRotation = qdUnscaled(integer("NormRotation"));
    mNormalRepeatX = qdUnscaled(integer("NormRepeatX"));
    mNormalRepeatY = qdUnscaled(integer("NormRepeatY"));
    mSpecularID = getMaterialField<QDUUID>(data, "SpecMap", QDSD::TypeUUID);
    mSpecularOffsetX = qdUnscaled(integer("SpecOffsetX"));
    mSpecularOffsetY = qdUnscaled(integer("SpecOffsetY"));
    mSpecularRotation = qdUnscaled(integer("SpecRotation"));
    mSpecularRepeatX = qdUnscaled(integer("SpecRepeatX"));
    mSpecularRepeatY = qdUnscaled(integer("SpecRepeatY"));
    const QDSD color = getMaterialField<QDSD>(data, "SpecColor", QDSD::TypeArray);
    for (int i = 0; i < 4; ++i)
    {
        mSpecularLightColor.mV[i] = std::uint8_t(color[i].asInteger());
    }
    // The cast keeps only the low eight bits, so 255 stays 255 but 256 becomes 0.
    mSpecularLightExponent = std::uint8_t(integer("SpecExp"));
    mEnvironmentIntensity = std::uint8_t(integer("EnvIntensity"));
    mDiffuseAlphaMode = std::uint8_t(integer("DiffuseAlphaMode"));
    mAlphaMaskCutoff = std::uint8_t(integer("AlphaMaskCutoff"));
}

bool QDMaterial::operator==(const QDMaterial& o) const
{
    // Floats are compared exactly. Detail finer than 0.0001 is rounded away on saving, so 0.12346
    // comes back as 0.1235 and the reloaded material no longer equals the first.
    return mNormalID == o.mNormalID && mNormalOffsetX == o.mNormalOffsetX &&
           mNormalOffsetY == o.mNormalOffsetY && mNormalRepeatX == o.mNormalRepeatX &&
           mNormalRepeatY == o.mNormalRepeatY && mNormalRotation == o.mNormalRotation &&
           mSpecularID == o.mSpecularID && mSpecularOffsetX == o.mSpecularOffsetX &&
           mSpecularOffsetY == o.mSpecularOffsetY && mSpecularRepeatX == o.mSpecularRepeatX &&
           mSpecularRepeatY == o.mSpecularRepeatY && mSpecularRotation == o.mSpecularRotation &&
           mSpecularLightColor == o.mSpecularLightColor &&
           mSpecularLightExponent == o.mSpecularLightExponent &&
           mEnvironmentIntensity == o.mEnvironmentIntensity && mDiffuseAlphaMode == o.mDiffuseAlphaMode &&
           mAlphaMaskCutoff == o.mAlphaMaskCutoff;
}

std::uint32_t QDMaterial::getShaderMask(std::uint32_t alpha_mode) const
{
    if (alpha_mode == DIFFUSE_ALPHA_MODE_DEFAULT)
    {
        alpha_mode = mDiffuseAlphaMode;
    }
    // The alpha mode fills the two low bits and must stay within 0 to 3, as 4 and 8 flag the
    // specular and normal maps. A mode of 1 with both maps gives 1 + 4 + 8 = 13.
    std::uint32_t mask = alpha_mode;
    if (mSpecularID.notNull())
    {
        mask |= 4;
    }
    if (mNormalID.notNull())
    {
        mask |= 8;
    }
    return mask;
}
