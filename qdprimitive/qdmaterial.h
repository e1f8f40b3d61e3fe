/*
 * Holds the surface settings of one shared material as plain values: two map ids, each with its
 * own offset, repeat and rotation, the specular light values, and the alpha mode with its cutoff.
 * The inline setters store what they are given, with no range check and no notification, so other
 * holders of the same object see a change at their next read. A material can be built from a QDSD
 * value and turned back into one. getShaderMask condenses the settings into a number for the
 * renderer, and isNull goes by content, not by address.
 */
#ifndef QD_QDMATERIAL_H
#define QD_QDMATERIAL_H

#include <cstdint>

#include "qdcolor4u.h"
#include "qdrefcount.h"
#include "qdsd.h"
#include "qduuid.h"

// The normal and specular maps of a face with their placement, the specular
// light settings and the way the diffuse alpha is used. Shared by reference
// between faces and the material manager.
class QDMaterial : public QDRefCount
{
public:
    // The stored modes 0 to 3 fit in two bits, which keeps them clear of the 4 and 8 that
    // getShaderMask adds for the maps: mode 2 with both maps gives 2 + 4 + 8 = 14. A new stored
    // mode above 3 would collide with those bits. DIFFUSE_ALPHA_MODE_DEFAULT has the value of the
    // specular bit, so it belongs in the argument of getShaderMask and not in mDiffuseAlphaMode.
    enum eDiffuseAlphaMode : std::uint8_t
    {
        DIFFUSE_ALPHA_MODE_NONE = 0,
        DIFFUSE_ALPHA_MODE_BLEND = 1,
        DIFFUSE_ALPHA_MODE_MASK = 2,
        DIFFUSE_ALPHA_MODE_EMISSIVE = 3,
        // Asks getShaderMask to use the material's own mode.
        DIFFUSE_ALPHA_MODE_DEFAULT = 4
    };

    static const QDColor4U DEFAULT_SPECULAR_LIGHT_COLOR;
    static constexpr std::uint8_t DEFAULT_SPECULAR_LIGHT_EXPONENT = 51;
    // Only a declaration, since the class is still incomplete here and an object of its own type
    // cannot be defined inside the class body.
    static const QDMaterial null;

    QDMaterial() = default;
    explicit QDMaterial(const QDSD& material_data);
    ~QDMaterial() override = default;

    QDSD asQDSD() const;
    void fromQDSD(const QDSD& material_data);

    // The reference points into this material, so it follows later setNormalID calls and must not
    // outlive the object.
    const QDUUID& getNormalID() const { return mNormalID; }
    void setNormalID(const QDUUID& id) { mNormalID = id; }
    void getNormalOffset(float& x, float& y) const
    {
        x = mNormalOffsetX;
        y = mNormalOffsetY;
    }
    float getNormalOffsetX() const { return mNormalOffsetX; }
    float getNormalOffsetY() const { return mNormalOffsetY; }
    void setNormalOffset(float x, float y)
    {
        mNormalOffsetX = x;
        mNormalOffsetY = y;
    }
    void setNormalOffsetX(float v) { mNormalOffsetX = v; }
    void setNormalOffsetY(float v) { mNormalOffsetY = v; }
    void getNormalRepeat(float& x, float& y) const
    {
        x = mNormalRepeatX;
        y = mNormalRepeatY;
    }
    float getNormalRepeatX() const { return mNormalRepeatX; }
    float getNormalRepeatY() const { return mNormalRepeatY; }
    void setNormalRepeat(float x, float y)
    {
        mNormalRepeatX = x;
        mNormalRepeatY = y;
    }
    void setNormalRepeatX(float v) { mNormalRepeatX = v; }
    void setNormalRepeatY(float v) { mNormalRepeatY = v; }
    float getNormalRotation() const { return mNormalRotation; }
    void setNormalRotation(float v) { mNormalRotation = v; }

    const QDUUID& getSpecularID() const { return mSpecularID; }
    void setSpecularID(const QDUUID& id) { mSpecularID = id; }
    void getSpecularOffset(float& x, float& y) const
    {
        x = mSpecularOffsetX;
        y = mSpecularOffsetY;
    }
    float getSpecularOffsetX() const { return mSpecularOffsetX; }
    float getSpecularOffsetY() const { return mSpecularOffsetY; }
    void setSpecularOffset(float x, float y)
    {
        mSpecularOffsetX = x;
        mSpecularOffsetY = y;
    }
    void setSpecularOffsetX(float v) { mSpecularOffsetX = v; }
    void setSpecularOffsetY(float v) { mSpecularOffsetY = v; }
    void getSpecularRepeat(float& x, float& y) const
    {
        x = mSpecularRepeatX;
        y = mSpecularRepeatY;
    }
    float getSpecularRepeatX() const { return mSpecularRepeatX; }
    float getSpecularRepeatY() const { return mSpecularRepeatY; }
    void setSpecularRepeat(float x, float y)
    {
        mSpecularRepeatX = x;
        mSpecularRepeatY = y;
    }
    void setSpecularRepeatX(float v) { mSpecularRepeatX = v; }
    void setSpecularRepeatY(float v) { mSpecularRepeatY = v; }
    float getSpecularRotation() const { return mSpecularRotation; }
    void setSpecularRotation(float v) { mSpecularRotation = v; }

    const QDColor4U& getSpecularLightColor() const { return mSpecularLightColor; }
    void setSpecularLightColor(const QDColor4U& c) { mSpecularLightColor = c; }
    std::uint8_t getSpecularLightExponent() const { return mSpecularLightExponent; }
    void setSpecularLightExponent(std::uint8_t v) { mSpecularLightExponent = v; }
    std::uint8_t getEnvironmentIntensity() const { return mEnvironmentIntensity; }
    void setEnvironmentIntensity(std::uint8_t v) { mEnvironmentIntensity = v; }
    std::uint8_t getDiffuseAlphaMode() const { return mDiffuseAlphaMode; }
    // Takes a plain byte, not the enum, and stores it unchecked; the caller has to keep it within
    // 0 to 3.
    void setDiffuseAlphaMode(std::uint8_t v) { mDiffuseAlphaMode = v; }
    std::uint8_t getAlphaMaskCutoff() const { return mAlphaMaskCutoff; }
    void setAlphaMaskCutoff(std::uint8_t v) { mAlphaMaskCutoff = v; }

    bool operator==(const QDMaterial& other) const;
    bool operator!=(const QDMaterial& other) const { return !(*this == other); }
    // Relies on operator==, so a separate material whose settings compare equal to null also
    // counts as null.
    bool isNull() const { return *this == null; }

    // The renderer's variant: the alpha mode in the low bits, 4 with a
    // specular map, 8 with a normal map.
    std::uint32_t getShaderMask(std::uint32_t alpha_mode = DIFFUSE_ALPHA_MODE_DEFAULT) const;

private:
    QDUUID mNormalID;
    // Offset 0, repeat 1 and rotation 0 place the map unchanged; a repeat of 0 would collapse the
    // coordinates, so it is no neutral default.
    float mNormalOffsetX = 0.f;
    float mNormalOffsetY = 0.f;
    float mNormalRepeatX = 1.f;
    float mNormalRepeatY = 1.f;
    float mNormalRotation = 0.f;

    QDUUID mSpecularID;
    float mSpecularOffsetX = 0.f;
    float mSpecularOffsetY = 0.f;
    float mSpecularRepeatX = 1.f;
    float mSpecularRepeatY = 1.f;
    float mSpecularRotation = 0.f;

    // Written as a literal, so a material with static storage, such as null, can be built before
    // DEFAULT_SPECULAR_LIGHT_COLOR has been initialised.
    QDColor4U mSpecularLightColor{255, 255, 255, 255};
    std::uint8_t mSpecularLightExponent = DEFAULT_SPECULAR_LIGHT_EXPONENT;
    std::uint8_t mEnvironmentIntensity = 0;
    // A default material blends; its mode is 1, not DIFFUSE_ALPHA_MODE_NONE.
    std::uint8_t mDiffuseAlphaMode = DIFFUSE_ALPHA_MODE_BLEND;
    std::uint8_t mAlphaMaskCutoff = 0;
};

#endif
