/*
 * Keeps how one face of a primitive looks: texture, placement, colour, glow, material and optional
 * media. The setters report what they changed through flags that are single bits and so can be
 * combined with OR. Five small settings share two bytes, mBump and mMediaFlags; the TEM_ constants
 * cut them apart, and there are getters both for the single parts and for the whole bytes. Media
 * data sits outside these bytes, behind mMediaEntry, which is null while the face has none.
 */
#ifndef QD_QDTEXTUREENTRY_H
#define QD_QDTEXTUREENTRY_H

#include <cstdint>
#include <string>

#include "qdcolor3.h"
#include "qdcolor4.h"
#include "qdmaterial.h"
#include "qdmaterialid.h"
#include "qdpointer.h"
#include "qdsd.h"
#include "qduuid.h"

class QDMediaEntry;

// Change flags returned by the face setters; 0 means unchanged.
constexpr std::int32_t TE_CHANGED_COLOR = 0x1;
constexpr std::int32_t TE_CHANGED_TEXTURE = 0x2;
constexpr std::int32_t TE_CHANGED_MEDIA = 0x4;
constexpr std::int32_t TE_BLOCK_INVALID = 0x8;

// Layout of mBump: bits 0 to 4 hold the bump, bit 5 the fullbright flag and bits 6 and 7 the
// shine. A byte of 0xA3, for example, splits into bump 3, fullbright 1 and shiny 2.
constexpr std::uint8_t TEM_BUMP_MASK = 0x1F;
// Applied after the shift, unlike TEM_BUMP_MASK: the getter moves the field down to bit 0 first
// and masks second. The same goes for TEM_SHINY_MASK.
constexpr std::uint8_t TEM_FULLBRIGHT_MASK = 0x01;
constexpr std::uint8_t TEM_SHINY_MASK = 0x03;
// 0xDF, every bit but the fullbright one, already in place in the byte; 0xA3 gives 0x83.
constexpr std::uint8_t TEM_BUMP_SHINY_MASK = 0xC0 | 0x1F;
constexpr std::uint8_t TEM_MEDIA_MASK = 0x01;
// Bits 1 and 2 of mMediaFlags, used without a shift, so that they stay clear of the media flag in
// bit 0.
constexpr std::uint8_t TEM_TEX_GEN_MASK = 0x06;
constexpr std::uint8_t TEM_FULLBRIGHT_SHIFT = 5;
constexpr std::uint8_t TEM_SHINY_SHIFT = 6;

extern const char* MEDIA_VERSION_STRING_PREFIX;

// The surface settings of one face of a primitive.
class QDTextureEntry
{
public:
    // The values stand at their place in mMediaFlags, so they compare directly with getTexGen()
    // and must stay within TEM_TEX_GEN_MASK; numbering them 0 to 3 would run into the media bit.
    enum e_texgen : std::uint8_t
    {
        TEX_GEN_DEFAULT = 0x00,
        TEX_GEN_PLANAR = 0x02,
        TEX_GEN_SPHERICAL = 0x04,
        TEX_GEN_CYLINDRICAL = 0x06
    };

    static const char* TEXTURE_MEDIA_DATA_KEY;
    static const QDTextureEntry null;

    QDTextureEntry() = default;
    QDTextureEntry(const QDTextureEntry& rhs);
    QDTextureEntry& operator=(const QDTextureEntry& rhs);
    virtual ~QDTextureEntry();

    static QDTextureEntry* newTextureEntry();
    virtual QDTextureEntry* newBlank() const;
    virtual QDTextureEntry* newCopy() const;
    virtual const QDUUID& getID() const { return mID; }

    QDSD asQDSD() const;
    void asQDSD(QDSD& sd) const;

    std::int32_t setID(const QDUUID& id);
    std::int32_t setColor(const QDColor4& color);
    std::int32_t setColor(const QDColor3& color);
    std::int32_t setAlpha(float alpha);
    std::int32_t setScale(float s, float t);
    std::int32_t setScaleS(float s);
    std::int32_t setScaleT(float t);
    std::int32_t setOffset(float s, float t);
    std::int32_t setOffsetS(float s);
    std::int32_t setOffsetT(float t);
    std::int32_t setRotation(float theta);
    std::int32_t setBumpmap(std::uint8_t bump);
    std::int32_t setFullbright(std::uint8_t fullbright);
    std::int32_t setShiny(std::uint8_t shiny);
    std::int32_t setBumpShiny(std::uint8_t bump_shiny);
    std::int32_t setBumpShinyFullbright(std::uint8_t bump);
    std::int32_t setMediaFlags(std::uint8_t media_flags);
    std::int32_t setTexGen(std::uint8_t tex_gen);
    std::int32_t setMediaTexGen(std::uint8_t media);
    std::int32_t setGlow(float glow);
    std::int32_t setMaterialID(const QDMaterialID& material_id);
    std::int32_t setMaterialParams(const QDPointer<QDMaterial>& material);

    // Returns the previous value.
    bool setSelected(bool sel)
    {
        const bool prev = mSelected;
        mSelected = sel;
        return prev;
    }
    bool isSelected() const { return mSelected; }
    bool isMatParameterPending() const { return mMaterialUpdatePending; }

    const QDColor4& getColor() const { return mColor; }
    float getScaleS() const { return mScaleS; }
    float getScaleT() const { return mScaleT; }
    // Both pointers are written without a test, so neither may be null.
    void getScale(float* s, float* t) const
    {
        *s = mScaleS;
        *t = mScaleT;
    }
    float getOffsetS() const { return mOffsetS; }
    float getOffsetT() const { return mOffsetT; }
    void getOffset(float* s, float* t) const
    {
        *s = mOffsetS;
        *t = mOffsetT;
    }
    float getRotation() const { return mRotation; }
    std::uint8_t getBumpmap() const { return mBump & TEM_BUMP_MASK; }
    std::uint8_t getFullbright() const { return (mBump >> TEM_FULLBRIGHT_SHIFT) & TEM_FULLBRIGHT_MASK; }
    std::uint8_t getShiny() const { return (mBump >> TEM_SHINY_SHIFT) & TEM_SHINY_MASK; }
    std::uint8_t getBumpShiny() const { return mBump & TEM_BUMP_SHINY_MASK; }
    std::uint8_t getBumpShinyFullbright() const { return mBump; }
    std::uint8_t getMediaFlags() const { return mMediaFlags & TEM_MEDIA_MASK; }
    std::uint8_t getTexGen() const { return mMediaFlags & TEM_TEX_GEN_MASK; }
    // Hands out the whole byte, bits 3 to 7 included, where the two getters above mask theirs.
    std::uint8_t getMediaTexGen() const { return mMediaFlags; }
    float getGlow() const { return mGlow; }
    const QDMaterialID& getMaterialID() const { return mMaterialID; }
    const QDPointer<QDMaterial>& getMaterialParams() const { return mMaterial; }

    // Looks at the pointer alone. Bit 0 of mMediaFlags is stored apart from it, so code that
    // changes one has to think of the other.
    bool hasMedia() const { return mMediaEntry != nullptr; }
    QDMediaEntry* getMediaData() const { return mMediaEntry; }
    // An undefined value switches media off; anything else is loaded into
    // the face's media entry.
    bool updateMediaData(const QDSD& media_data);
    bool mergeIntoMediaData(const QDSD& media_fields);

    static bool isMediaVersionString(const std::string& version_string);
    static std::uint32_t getVersionFromMediaVersionString(const std::string& version_string);
    static QDUUID getAgentIDFromMediaVersionString(const std::string& version_string);

private:
    void setMediaBit(bool on);

    float mScaleS = 1.f;
    float mScaleT = 1.f;
    float mOffsetS = 0.f;
    float mOffsetT = 0.f;
    float mRotation = 0.f;
    bool mSelected = false;
    QDUUID mID;
    QDColor4 mColor{1.f, 1.f, 1.f, 1.f};
    std::uint8_t mBump = 0;
    std::uint8_t mMediaFlags = 0;
    float mGlow = 0.f;
    bool mMaterialUpdatePending = false;
    QDMaterialID mMaterialID;
    QDPointer<QDMaterial> mMaterial;
    QDMediaEntry* mMediaEntry = nullptr;
};

#endif
