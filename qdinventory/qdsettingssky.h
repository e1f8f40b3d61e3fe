/*
 * Holds the settings of one sky in the map inherited from the base class and gives typed access to
 * them. Most setters turn a number, colour, vector or rotation into a QDSD value and store it
 * under a string key; the getters convert it back on each call. The older haze values take a
 * separate route through a nested map, and the scattering profiles are arrays of layers of which
 * the short getters read the first. Directions and light colours are kept outside the map in
 * mutable fields, so const methods can recalculate them. The class is abstract: a concrete sky has
 * to supply the clone.
 */
#ifndef QD_QDSETTINGSSKY_H
#define QD_QDSETTINGSSKY_H

#include "qdcolor3.h"
#include "qdcolor4.h"
#include "qdquaternion.h"
#include "qdsettingsbase.h"
#include "qdvector2.h"
#include "qdvector3.h"

// One sky: its keys, defaults and validation, the older haze model, and the
// sun and moon positions and light colours derived from them.
class QDSettingsSky : public QDSettingsBase
{
public:
    using ptr_t = std::shared_ptr<QDSettingsSky>;

    // The setter for this key stores through setLegacyHaze, not setQDSD, and so do those for the
    // six keys from SETTING_BLUE_DENSITY to SETTING_HAZE_HORIZON. A value set that way does not
    // land at the top level of mSettings.
    static const std::string SETTING_AMBIENT;
    static const std::string SETTING_BLOOM_TEXTUREID;
    static const std::string SETTING_RAINBOW_TEXTUREID;
    static const std::string SETTING_HALO_TEXTUREID;
    static const std::string SETTING_BLUE_DENSITY;
    static const std::string SETTING_BLUE_HORIZON;
    static const std::string SETTING_DENSITY_MULTIPLIER;
    static const std::string SETTING_DISTANCE_MULTIPLIER;
    static const std::string SETTING_HAZE_DENSITY;
    static const std::string SETTING_HAZE_HORIZON;
    static const std::string SETTING_CLOUD_COLOR;
    static const std::string SETTING_CLOUD_POS_DENSITY1;
    static const std::string SETTING_CLOUD_POS_DENSITY2;
    static const std::string SETTING_CLOUD_SCALE;
    static const std::string SETTING_CLOUD_SCROLL_RATE;
    static const std::string SETTING_CLOUD_SHADOW;
    static const std::string SETTING_CLOUD_TEXTUREID;
    static const std::string SETTING_CLOUD_VARIANCE;
    static const std::string SETTING_DOME_OFFSET;
    static const std::string SETTING_DOME_RADIUS;
    static const std::string SETTING_GAMMA;
    static const std::string SETTING_GLOW;
    static const std::string SETTING_LIGHT_NORMAL;
    static const std::string SETTING_MAX_Y;
    static const std::string SETTING_MOON_ROTATION;
    static const std::string SETTING_MOON_SCALE;
    static const std::string SETTING_MOON_TEXTUREID;
    static const std::string SETTING_MOON_BRIGHTNESS;
    static const std::string SETTING_STAR_BRIGHTNESS;
    static const std::string SETTING_SUNLIGHT_COLOR;
    static const std::string SETTING_SUN_ROTATION;
    static const std::string SETTING_SUN_SCALE;
    static const std::string SETTING_SUN_TEXTUREID;
    static const std::string SETTING_PLANET_RADIUS;
    static const std::string SETTING_SKY_BOTTOM_RADIUS;
    static const std::string SETTING_SKY_TOP_RADIUS;
    static const std::string SETTING_SUN_ARC_RADIANS;
    // A key inside a Mie layer, not one of the sky's top-level settings: getMieAnisotropy looks it
    // up in the first layer of SETTING_MIE_CONFIG.
    static const std::string SETTING_MIE_ANISOTROPY_FACTOR;
    // The value under this key is an array of layers, as it is for SETTING_MIE_CONFIG and
    // SETTING_ABSORPTION_CONFIG, so a single layer has to be wrapped in an array before it is
    // stored.
    static const std::string SETTING_RAYLEIGH_CONFIG;
    static const std::string SETTING_MIE_CONFIG;
    static const std::string SETTING_ABSORPTION_CONFIG;
    static const std::string SETTING_DENSITY_PROFILE_WIDTH;
    static const std::string SETTING_DENSITY_PROFILE_EXP_TERM;
    static const std::string SETTING_DENSITY_PROFILE_EXP_SCALE_FACTOR;
    static const std::string SETTING_DENSITY_PROFILE_LINEAR_TERM;
    static const std::string SETTING_DENSITY_PROFILE_CONSTANT_TERM;
    static const std::string SETTING_SKY_MOISTURE_LEVEL;
    static const std::string SETTING_SKY_DROPLET_RADIUS;
    static const std::string SETTING_SKY_ICE_LEVEL;
    static const std::string SETTING_LEGACY_HAZE;
    static const std::string SETTING_LEGACY_EAST_ANGLE;
    static const std::string SETTING_LEGACY_ENABLE_CLOUD_SCROLL;
    static const std::string SETTING_LEGACY_SUN_ANGLE;

    QDSettingsSky();
    explicit QDSettingsSky(const QDSD& data);

    std::string getSettingsType() const override { return "sky"; }
    // Zero is the real type number for a sky, so a caller must not treat a zero type as "no
    // settings".
    int getSettingsTypeValue() const override { return 0; }
    void replaceSettings(const QDSD& settings) override;
    // The base class's ptr_t is written out in full because this class declares its own ptr_t,
    // which hides the inherited one; the bare name would give a different signature and the
    // override would not compile. Since the end arrives as a base pointer, sky members can be used
    // on it only after a cast.
    void blend(QDSettingsBase::ptr_t end, BlendFactor blendf) override;
    // Forwards to buildClone, so a concrete sky overrides that one method and callers holding a
    // base pointer get the same copy. The returned pointer converts to the base type.
    QDSettingsBase::ptr_t buildDerivedClone() const override { return buildClone(); }
    void updateSettings() override;
    stringset_t getSkipInterpolateKeys() const override;
    stringset_t getSlerpKeys() const override;
    // The list itself comes from a static function, so it can also be had without a sky object;
    // this virtual form serves callers that hold one through the base class.
    validation_list_t getValidationList() const override { return validationList(); }
    // Smart pointers do not have covariant return types, so an override must return exactly this
    // ptr_t, even when it creates a more derived sky.
    virtual ptr_t buildClone() const = 0;

    static validation_list_t validationList();
    static QDSD defaults(const TrackPosition& position = 0.0f);
    static QDSD translateLegacySettings(const QDSD& legacy);
    static QDSD translateLegacyHazeSettings(const QDSD& legacy);

    // All six arguments are floats, so two passed in the wrong order still compile. The last may
    // be left out and is then 0.
    static QDSD createDensityProfileLayer(float width, float exponential_term, float exponential_scale_factor,
                                          float linear_term, float constant_term, float aniso_factor = 0.0f);
    static QDSD createSingleLayerDensityProfile(float width, float exponential_term, float exponential_scale_factor,
                                                float linear_term, float constant_term, float aniso_factor = 0.0f);
    static QDSD rayleighConfigDefault();
    static QDSD absorptionConfigDefault();
    static QDSD mieConfigDefault();

    // The value comes in by non-const reference, so these validators can change it in place as
    // well as return a verdict. A caller that needs the original must copy it first.
    static bool validateRayleighLayers(QDSD& value, std::uint32_t flags);
    static bool validateAbsorptionLayers(QDSD& value, std::uint32_t flags);
    static bool validateMieLayers(QDSD& value, std::uint32_t flags);
    static bool validateLegacyHaze(QDSD& value, std::uint32_t flags);

    // Static, so these ids do not depend on what a particular sky has set; the id in use comes
    // from the getters below.
    static const QDUUID& GetDefaultBloomTextureId();
    static const QDUUID& GetDefaultCloudNoiseTextureId();
    static const QDUUID& GetDefaultMoonTextureId();
    static const QDUUID& GetBlankSunTextureId();

    QDUUID getBloomTextureId() const { return mSettings[SETTING_BLOOM_TEXTUREID].asUUID(); }
    QDUUID getRainbowTextureId() const { return mSettings[SETTING_RAINBOW_TEXTUREID].asUUID(); }
    QDUUID getHaloTextureId() const { return mSettings[SETTING_HALO_TEXTUREID].asUUID(); }
    QDUUID getCloudNoiseTextureId() const { return mSettings[SETTING_CLOUD_TEXTUREID].asUUID(); }
    QDUUID getMoonTextureId() const { return mSettings[SETTING_MOON_TEXTUREID].asUUID(); }
    QDUUID getSunTextureId() const { return mSettings[SETTING_SUN_TEXTUREID].asUUID(); }
    void setCloudNoiseTextureId(const QDUUID& id) { setQDSD(SETTING_CLOUD_TEXTUREID, id); }
    void setMoonTextureId(const QDUUID& id) { setQDSD(SETTING_MOON_TEXTUREID, id); }
    void setSunTextureId(const QDUUID& id) { setQDSD(SETTING_SUN_TEXTUREID, id); }

    QDColor3 getCloudColor() const { return colorAt(SETTING_CLOUD_COLOR); }
    void setCloudColor(const QDColor3& val) { setQDSD(SETTING_CLOUD_COLOR, val.getValue()); }
    QDColor3 getCloudPosDensity1() const { return colorAt(SETTING_CLOUD_POS_DENSITY1); }
    void setCloudPosDensity1(const QDColor3& val) { setQDSD(SETTING_CLOUD_POS_DENSITY1, val.getValue()); }
    QDColor3 getCloudPosDensity2() const { return colorAt(SETTING_CLOUD_POS_DENSITY2); }
    void setCloudPosDensity2(const QDColor3& val) { setQDSD(SETTING_CLOUD_POS_DENSITY2, val.getValue()); }
    float getCloudScale() const { return floatAt(SETTING_CLOUD_SCALE); }
    // Widening a float to double is exact, and floatAt narrows it again on reading, so the
    // conversions themselves do not change the number: 0.5f is passed on as 0.5 and narrows back
    // to 0.5f.
    void setCloudScale(float val) { setQDSD(SETTING_CLOUD_SCALE, double(val)); }
    QDVector2 getCloudScrollRate() const { return QDVector2(mSettings[SETTING_CLOUD_SCROLL_RATE]); }
    void setCloudScrollRate(const QDVector2& val) { setQDSD(SETTING_CLOUD_SCROLL_RATE, val.getValue()); }
    float getCloudShadow() const { return floatAt(SETTING_CLOUD_SHADOW); }
    void setCloudShadow(float val) { setQDSD(SETTING_CLOUD_SHADOW, double(val)); }
    float getCloudVariance() const { return floatAt(SETTING_CLOUD_VARIANCE); }
    void setCloudVariance(float val) { setQDSD(SETTING_CLOUD_VARIANCE, double(val)); }
    // A constant, as is the radius below. Neither reads the map, so changing SETTING_DOME_OFFSET
    // or SETTING_DOME_RADIUS does not change what these return.
    float getDomeOffset() const { return 0.96f; }
    float getDomeRadius() const { return 15000.f; }
    float getGamma() const { return floatAt(SETTING_GAMMA); }
    void setGamma(float val) { setQDSD(SETTING_GAMMA, double(val)); }
    QDColor3 getGlow() const { return colorAt(SETTING_GLOW); }
    void setGlow(const QDColor3& val) { setQDSD(SETTING_GLOW, val.getValue()); }
    float getMaxY() const { return floatAt(SETTING_MAX_Y); }
    void setMaxY(float val) { setQDSD(SETTING_MAX_Y, double(val)); }
    QDQuaternion getMoonRotation() const { return QDQuaternion(mSettings[SETTING_MOON_ROTATION]); }
    void setMoonRotation(const QDQuaternion& val) { setQDSD(SETTING_MOON_ROTATION, val.getValue()); }
    float getMoonScale() const { return floatAt(SETTING_MOON_SCALE); }
    void setMoonScale(float val) { setQDSD(SETTING_MOON_SCALE, double(val)); }
    float getMoonBrightness() const { return floatAt(SETTING_MOON_BRIGHTNESS); }
    void setMoonBrightness(float val) { setQDSD(SETTING_MOON_BRIGHTNESS, double(val)); }
    float getStarBrightness() const { return floatAt(SETTING_STAR_BRIGHTNESS); }
    void setStarBrightness(float val) { setQDSD(SETTING_STAR_BRIGHTNESS, double(val)); }
    QDColor3 getSunlightColor() const { return colorAt(SETTING_SUNLIGHT_COLOR); }
    // Sun and moon share one stored colour, so setSunlightColor changes the moonlight too.
    QDColor3 getMoonlightColor() const { return getSunlightColor(); }
    void setSunlightColor(const QDColor3& val) { setQDSD(SETTING_SUNLIGHT_COLOR, val.getValue()); }
    QDQuaternion getSunRotation() const { return QDQuaternion(mSettings[SETTING_SUN_ROTATION]); }
    void setSunRotation(const QDQuaternion& val) { setQDSD(SETTING_SUN_ROTATION, val.getValue()); }
    float getSunScale() const { return floatAt(SETTING_SUN_SCALE); }
    void setSunScale(float val) { setQDSD(SETTING_SUN_SCALE, double(val)); }
    float getSkyBottomRadius() const { return floatAt(SETTING_SKY_BOTTOM_RADIUS); }
    float getSkyTopRadius() const { return floatAt(SETTING_SKY_TOP_RADIUS); }
    float getSunArcRadians() const { return floatAt(SETTING_SUN_ARC_RADIANS); }
    float getSkyMoistureLevel() const { return floatAt(SETTING_SKY_MOISTURE_LEVEL); }
    void setSkyMoistureLevel(float val) { setQDSD(SETTING_SKY_MOISTURE_LEVEL, double(val)); }
    float getSkyDropletRadius() const { return floatAt(SETTING_SKY_DROPLET_RADIUS); }
    void setSkyDropletRadius(float val) { setQDSD(SETTING_SKY_DROPLET_RADIUS, double(val)); }
    float getSkyIceLevel() const { return floatAt(SETTING_SKY_ICE_LEVEL); }
    void setSkyIceLevel(float val) { setQDSD(SETTING_SKY_ICE_LEVEL, double(val)); }

    QDSD getRayleighConfigs() const { return mSettings[SETTING_RAYLEIGH_CONFIG]; }
    QDSD getAbsorptionConfigs() const { return mSettings[SETTING_ABSORPTION_CONFIG]; }
    QDSD getMieConfigs() const { return mSettings[SETTING_MIE_CONFIG]; }
    // The first layer; an undefined value when the array has none.
    QDSD getRayleighConfig() const { return firstLayer(SETTING_RAYLEIGH_CONFIG); }
    QDSD getAbsorptionConfig() const { return firstLayer(SETTING_ABSORPTION_CONFIG); }
    QDSD getMieConfig() const { return firstLayer(SETTING_MIE_CONFIG); }
    // Layers after the first have no effect here: with factors 0.8 and 0.2 in two Mie layers, the
    // result is 0.8.
    float getMieAnisotropy() const { return float(getMieConfig()[SETTING_MIE_ANISOTROPY_FACTOR].asReal()); }
    // Replaces the whole array, not just the first layer, so layers to be kept must be included in
    // the new value.
    void setRayleighConfigs(const QDSD& configs) { mSettings[SETTING_RAYLEIGH_CONFIG] = configs; }
    void setAbsorptionConfigs(const QDSD& configs) { mSettings[SETTING_ABSORPTION_CONFIG] = configs; }
    void setMieConfigs(const QDSD& configs) { mSettings[SETTING_MIE_CONFIG] = configs; }

    // These return references to members, valid only as long as the sky exists; copy the id if it
    // must outlive the shared pointer. The getters for the current ids return copies instead.
    const QDUUID& getNextSunTextureId() const { return mNextSunTextureId; }
    const QDUUID& getNextMoonTextureId() const { return mNextMoonTextureId; }
    const QDUUID& getNextCloudNoiseTextureId() const { return mNextCloudTextureId; }
    const QDUUID& getNextBloomTextureId() const { return mNextBloomTextureId; }

    // The older haze model, inside "legacy_haze" (or at the top level of a
    // map not yet validated), with a fallback for each value.
    QDColor3 getColor(const std::string& key, const QDColor3& default_value) const;
    float getFloat(const std::string& key, float default_value) const;
    QDColor3 getAmbientColor() const;
    QDColor3 getBlueDensity() const;
    QDColor3 getBlueHorizon() const;
    float getHazeDensity() const;
    float getHazeHorizon() const;
    float getDensityMultiplier() const;
    float getDistanceMultiplier() const;
    void setAmbientColor(const QDColor3& val) { setLegacyHaze(SETTING_AMBIENT, val.getValue()); }
    void setBlueDensity(const QDColor3& val) { setLegacyHaze(SETTING_BLUE_DENSITY, val.getValue()); }
    void setBlueHorizon(const QDColor3& val) { setLegacyHaze(SETTING_BLUE_HORIZON, val.getValue()); }
    // Read this back with getHazeDensity, not floatAt: setHazeDensity(0.5f) puts 0.5 in the haze
    // map, while floatAt looks only at the top level of mSettings.
    void setHazeDensity(float val) { setLegacyHaze(SETTING_HAZE_DENSITY, double(val)); }
    void setHazeHorizon(float val) { setLegacyHaze(SETTING_HAZE_HORIZON, double(val)); }
    void setDensityMultiplier(float val) { setLegacyHaze(SETTING_DENSITY_MULTIPLIER, double(val)); }
    void setDistanceMultiplier(float val) { setLegacyHaze(SETTING_DISTANCE_MULTIPLIER, double(val)); }

    QDColor3 getTotalDensity() const;
    QDColor3 getLightAttenuation(float distance) const;
    QDColor3 getLightTransmittance(float distance) const;
    // Static, so it cannot consult a sky: the caller supplies the density and multiplier, and can
    // fetch them once and reuse them for many distances.
    static QDColor3 getLightTransmittanceFast(const QDColor3& total_density, float density_multiplier,
                                              float distance);
    // Uses the gamma passed in, not the sky's own setting; pass getGamma() to apply that.
    static QDColor3 gammaCorrect(const QDColor3& in, const float& gamma);

    // The directions and light colours have no setters because they follow from the settings; to
    // change them, change the settings they are derived from.
    QDVector3 getSunDirection() const;
    QDVector3 getMoonDirection() const;
    bool getIsSunUp() const;
    bool getIsMoonUp() const;
    QDVector3 getLightDirection() const;
    float getSunMoonGlowFactor() const;
    QDColor3 getSunDiffuse() const;
    QDColor4 getTotalAmbient() const;

protected:
    // Const even though they produce new state: the results go into mutable fields, which lets
    // const code trigger the calculation.
    void calculateHeavenlyBodyPositions() const;
    void calculateLightSettings() const;

private:
    // Takes no fallback, unlike getFloat, so it suits settings expected at the top level of the
    // map.
    float floatAt(const std::string& key) const { return float(mSettings[key].asReal()); }
    QDColor3 colorAt(const std::string& key) const { return QDColor3(mSettings[key]); }
    QDSD firstLayer(const std::string& key) const;
    void setLegacyHaze(const std::string& key, const QDSD& value);
    void bringUpToDate() const;

    // Kept apart from mSettings, so a copy of the map alone does not carry these ids along.
    QDUUID mNextSunTextureId;
    QDUUID mNextMoonTextureId;
    QDUUID mNextCloudTextureId;
    QDUUID mNextBloomTextureId;

    // Derived values, not settings. Being mutable, they can change during a const call, so a const
    // sky is not necessarily an unchanging one.
    mutable QDVector3 mSunDirection;
    mutable QDVector3 mMoonDirection;
    mutable QDColor3 mSunDiffuse;
    // Starts as zero with a fourth component of 1, so it holds a defined value even before the
    // first calculation.
    mutable QDColor4 mTotalAmbient = QDColor4(0.f, 0.f, 0.f, 1.f);
};

#endif
