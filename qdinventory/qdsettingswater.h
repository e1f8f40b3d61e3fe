/*
 * Declares the abstract water settings class: the values live in the keyed map of QDSettingsBase,
 * and the getters read them from there at each call. Two ids are kept outside the map, the
 * textures of the settings being blended in. A concrete subclass supplies buildClone().
 */
#ifndef QD_QDSETTINGSWATER_H
#define QD_QDSETTINGSWATER_H

#include "qdsettingsbase.h"

// The look of the water plane and of the fog under water.
class QDSettingsWater : public QDSettingsBase
{
public:
    using ptr_t = std::shared_ptr<QDSettingsWater>;

    static const std::string SETTING_BLUR_MULTIPLIER;
    static const std::string SETTING_FOG_COLOR;
    static const std::string SETTING_FOG_DENSITY;
    static const std::string SETTING_FOG_MOD;
    static const std::string SETTING_FRESNEL_OFFSET;
    static const std::string SETTING_FRESNEL_SCALE;
    static const std::string SETTING_TRANSPARENT_TEXTURE;
    static const std::string SETTING_NORMAL_MAP;
    static const std::string SETTING_NORMAL_SCALE;
    static const std::string SETTING_SCALE_ABOVE;
    static const std::string SETTING_SCALE_BELOW;
    static const std::string SETTING_WAVE1_DIR;
    static const std::string SETTING_WAVE2_DIR;

    static const std::string SETTING_LEGACY_BLUR_MULTIPLIER;
    static const std::string SETTING_LEGACY_FOG_COLOR;
    static const std::string SETTING_LEGACY_FOG_DENSITY;
    static const std::string SETTING_LEGACY_FOG_MOD;
    static const std::string SETTING_LEGACY_FRESNEL_OFFSET;
    static const std::string SETTING_LEGACY_FRESNEL_SCALE;
    static const std::string SETTING_LEGACY_NORMAL_MAP;
    static const std::string SETTING_LEGACY_NORMAL_SCALE;
    static const std::string SETTING_LEGACY_SCALE_ABOVE;
    static const std::string SETTING_LEGACY_SCALE_BELOW;
    static const std::string SETTING_LEGACY_WAVE1_DIR;
    static const std::string SETTING_LEGACY_WAVE2_DIR;

    static const QDUUID DEFAULT_ASSET_ID;

    QDSettingsWater();
    explicit QDSettingsWater(const QDSD& data);

    // Has to agree with the type entry that defaults() writes, which is also "water".
    std::string getSettingsType() const override { return "water"; }
    // The same number as QDSettingsType::ST_WATER, written out because this header does not
    // include that enum.
    int getSettingsTypeValue() const override { return 1; }
    void blend(QDSettingsBase::ptr_t end, BlendFactor blendf) override;
    void replaceSettings(const QDSD& settings) override;
    validation_list_t getValidationList() const override { return validationList(); }
    // Lets code that holds only a base pointer clone the object; the pointer to the water class
    // converts to the base pointer on return.
    QDSettingsBase::ptr_t buildDerivedClone() const override { return buildClone(); }
    virtual ptr_t buildClone() const = 0;

    static validation_list_t validationList();
    static QDSD defaults(TrackPosition position = 0.0f);
    static QDSD translateLegacySettings(const QDSD& legacy);

    float getModifiedWaterFogDensity(bool underwater) const;
    // Returns the stored density unchanged, so it can be negative. The underwater adjustment is
    // made only in getModifiedWaterFogDensity().
    float getWaterFogDensity() const { return float(mSettings[SETTING_FOG_DENSITY].asReal()); }
    float getFogMod() const { return float(mSettings[SETTING_FOG_MOD].asReal()); }
    QDUUID getNormalMapID() const { return mSettings[SETTING_NORMAL_MAP].asUUID(); }
    QDUUID getTransparentTextureID() const { return mSettings[SETTING_TRANSPARENT_TEXTURE].asUUID(); }
    // Null unless the last change of settings was a blend() with an end that has a normal map id.
    // The reference points into this object, so the id behind it changes with the next blend() or
    // replaceSettings().
    const QDUUID& getNextNormalMapID() const { return mBlendNormalMapId; }
    const QDUUID& getNextTransparentTextureID() const { return mBlendTransparentTextureId; }

    static const QDUUID& GetDefaultTransparentTextureAssetId();
    static const QDUUID& GetDefaultWaterNormalAssetId();
    static const QDUUID& GetDefaultOpaqueTextureAssetId();

protected:
    // Both ids are written by blend() and nulled by replaceSettings(), so they describe one blend
    // step and are no part of the stored settings.
    QDUUID mBlendTransparentTextureId;
    QDUUID mBlendNormalMapId;
};

#endif
