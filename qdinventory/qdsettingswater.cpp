/*
 * Holds the water settings as a keyed map and supplies what works on that map: default values,
 * range checks, conversion from the legacy key names, blending towards another settings object and
 * the fog density under water. Conversion starts from the defaults and overwrites what the legacy
 * map has. Blending stores the mixed map through replaceSettings() and then records the end's two
 * texture ids, an order that matters because replaceSettings() clears them.
 */
#include "qdsettingswater.h"

#include "qderror.h"

#include <algorithm>
#include <cmath>

// Keys of the current form. defaults(), validationList() and the getters share these constants, so
// a changed spelling here also changes which entries of already stored maps are found.
const std::string QDSettingsWater::SETTING_BLUR_MULTIPLIER("blur_multiplier");
const std::string QDSettingsWater::SETTING_FOG_COLOR("water_fog_color");
const std::string QDSettingsWater::SETTING_FOG_DENSITY("water_fog_density");
const std::string QDSettingsWater::SETTING_FOG_MOD("underwater_fog_mod");
const std::string QDSettingsWater::SETTING_FRESNEL_OFFSET("fresnel_offset");
const std::string QDSettingsWater::SETTING_FRESNEL_SCALE("fresnel_scale");
const std::string QDSettingsWater::SETTING_TRANSPARENT_TEXTURE("transparent_texture");
const std::string QDSettingsWater::SETTING_NORMAL_MAP("normal_map");
const std::string QDSettingsWater::SETTING_NORMAL_SCALE("normal_scale");
const std::string QDSettingsWater::SETTING_SCALE_ABOVE("scale_above");
const std::string QDSettingsWater::SETTING_SCALE_BELOW("scale_below");
const std::string QDSettingsWater::SETTING_WAVE1_DIR("wave1_direction");
const std::string QDSettingsWater::SETTING_WAVE2_DIR("wave2_direction");

// Keys of the legacy form, read only by translateLegacySettings(). They cannot be derived from the
// current keys by a rule: normal_scale pairs with normScale and wave1_direction with wave1Dir. The
// transparent texture has no legacy key.
const std::string QDSettingsWater::SETTING_LEGACY_BLUR_MULTIPLIER("blurMultiplier");
const std::string QDSettingsWater::SETTING_LEGACY_FOG_COLOR("waterFogColor");
const std::string QDSettingsWater::SETTING_LEGACY_FOG_DENSITY("waterFogDensity");
const std::string QDSettingsWater::SETTING_LEGACY_FOG_MOD("underWaterFogMod");
const std::string QDSettingsWater::SETTING_LEGACY_FRESNEL_OFFSET("fresnelOffset");
const std::string QDSettingsWater::SETTING_LEGACY_FRESNEL_SCALE("fresnelScale");
const std::string QDSettingsWater::SETTING_LEGACY_NORMAL_MAP("normalMap");
const std::string QDSettingsWater::SETTING_LEGACY_NORMAL_SCALE("normScale");
const std::string QDSettingsWater::SETTING_LEGACY_SCALE_ABOVE("scaleAbove");
const std::string QDSettingsWater::SETTING_LEGACY_SCALE_BELOW("scaleBelow");
const std::string QDSettingsWater::SETTING_LEGACY_WAVE1_DIR("wave1Dir");
const std::string QDSettingsWater::SETTING_LEGACY_WAVE2_DIR("wave2Dir");

const QDUUID QDSettingsWater::DEFAULT_ASSET_ID("59d1a851-47e7-0e5f-1ed7-6b715154f41a");

namespace
{

const QDUUID DEFAULT_TRANSPARENT_WATER_TEXTURE("2bfd3884-7e27-69b9-ba3a-3e673f680004");
const QDUUID DEFAULT_OPAQUE_WATER_TEXTURE("43c32285-d658-1793-c123-bf86315de055");
const QDUUID DEFAULT_WATER_NORMAL("822ded49-9a6c-f61c-cb89-6df54f42cdf4");

QDSD reals(std::initializer_list<float> values)
{
    QDSD array = QDSD::emptyArray();
    for (float v : values)
    {
        // The values pass through float before they are widened, so 0.149f is stored as the double
        // nearest to that float and not as 0.149. Comparisons with a double literal can therefore
        // fail.
        array.append(QDSD(double(v)));
    }
    return array;
}

// The first n elements of an array, read as reals.
QDSD firstReals(const QDSD& value, int n)
{
    QDSD array = QDSD::emptyArray();
    for (int i = 0; i < n; ++i)
    {
        // Narrowing to float first gives the same stored value as reals() does for the same
        // number. Elements past n are dropped, so a legacy fog colour with four components keeps
        // its first three.
        array.append(QDSD(double(float(value[i].asReal()))));
    }
    return array;
}

} // namespace

QDSettingsWater::QDSettingsWater() = default;

QDSettingsWater::QDSettingsWater(const QDSD& data) : QDSettingsBase(data)
{
}

const QDUUID& QDSettingsWater::GetDefaultTransparentTextureAssetId()
{
    return DEFAULT_TRANSPARENT_WATER_TEXTURE;
}

const QDUUID& QDSettingsWater::GetDefaultWaterNormalAssetId()
{
    return DEFAULT_WATER_NORMAL;
}

const QDUUID& QDSettingsWater::GetDefaultOpaqueTextureAssetId()
{
    return DEFAULT_OPAQUE_WATER_TEXTURE;
}

QDSD QDSettingsWater::defaults(TrackPosition position)
{
    static const QDSD sDefaults = [position]()
    {
        const float offset = position * 0.5f - 0.25f;
        QDSD dfltsetting;
        dfltsetting[SETTING_BLUR_MULTIPLIER] = double(0.04f);
        dfltsetting[SETTING_FOG_COLOR] = reals({0.0156f, 0.149f, 0.2509f});
        dfltsetting[SETTING_FOG_DENSITY] = double(2.0f);
        dfltsetting[SETTING_FOG_MOD] = double(0.25f);
        dfltsetting[SETTING_FRESNEL_OFFSET] = double(0.5f);
        // Stored as a plain double, unlike the other scalars here, which are rounded to float
        // first. A legacy map holding 0.3999 converts to the float-rounded value, which differs
        // slightly from this one.
        dfltsetting[SETTING_FRESNEL_SCALE] = 0.3999;
        dfltsetting[SETTING_TRANSPARENT_TEXTURE] = GetDefaultTransparentTextureAssetId();
        dfltsetting[SETTING_NORMAL_MAP] = GetDefaultWaterNormalAssetId();
        dfltsetting[SETTING_NORMAL_SCALE] = reals({2.0f + offset, 2.0f + offset, 2.0f + offset});
        dfltsetting[SETTING_SCALE_ABOVE] = double(0.0299f);
        dfltsetting[SETTING_SCALE_BELOW] = double(0.2f);
        dfltsetting[SETTING_WAVE1_DIR] = reals({1.04999f, -0.42f});
        dfltsetting[SETTING_WAVE2_DIR] = reals({1.10999f, -1.16f});
        dfltsetting[SETTING_TYPE] = "water";
        return dfltsetting;
    }();
    return sDefaults;
}

QDSettingsBase::validation_list_t QDSettingsWater::validationList()
{
    // Built on the first call and copied out to each caller, so changing a returned list does not
    // affect later calls.
    static const validation_list_t sValidation = []()
    {
        const QDSD unit_lo = reals({0.f, 0.f, 0.f, 1.f});
        const QDSD unit_hi = reals({1.f, 1.f, 1.f, 1.f});
        validation_list_t list;
        list.push_back(Validator::floatRange(SETTING_BLUR_MULTIPLIER, true, -0.5f, 0.5f));
        list.push_back(Validator::vectorRange(SETTING_FOG_COLOR, true, unit_lo, unit_hi));
        // Negative densities pass this check, which is why getModifiedWaterFogDensity() has to
        // deal with a negative base.
        list.push_back(Validator::floatRange(SETTING_FOG_DENSITY, true, -10.f, 10.f));
        list.push_back(Validator::floatRange(SETTING_FOG_MOD, true, 0.f, 20.f));
        list.push_back(Validator::floatRange(SETTING_FRESNEL_OFFSET, true, 0.f, 1.f));
        list.push_back(Validator::floatRange(SETTING_FRESNEL_SCALE, true, 0.f, 1.f));
        list.push_back(Validator(SETTING_NORMAL_MAP, true, QDSD::TypeUUID));
        list.push_back(Validator::vectorRange(SETTING_NORMAL_SCALE, true, reals({0.f, 0.f, 0.f}),
                                              reals({10.f, 10.f, 10.f})));
        list.push_back(Validator::floatRange(SETTING_SCALE_ABOVE, true, 0.f, 3.f));
        list.push_back(Validator::floatRange(SETTING_SCALE_BELOW, true, 0.f, 3.f));
        list.push_back(
            Validator::vectorRange(SETTING_WAVE1_DIR, true, reals({-20.f, -20.f}), reals({20.f, 20.f})));
        list.push_back(
            Validator::vectorRange(SETTING_WAVE2_DIR, true, reals({-20.f, -20.f}), reals({20.f, 20.f})));
        return list;
    }();
    return sValidation;
}

QDSD QDSettingsWater::translateLegacySettings(const QDSD& legacy)
{
    bool converted = false;
    // Starting from a complete map means a legacy map with only waterFogDensity still yields every
    // default key, with just the density replaced. The transparent texture keeps its default,
    // since nothing below writes it.
    QDSD newsettings = defaults(0.0f);

    const auto scalar = [&](const std::string& legacy_key, const std::string& key)
    {
        if (legacy.has(legacy_key))
        {
            // The value is taken over without a range check; the limits are in validationList().
            newsettings[key] = double(float(legacy[legacy_key].asReal()));
            converted = true;
        }
    };
    const auto vector = [&](const std::string& legacy_key, const std::string& key, int n)
    {
        if (legacy.has(legacy_key))
        {
            newsettings[key] = firstReals(legacy[legacy_key], n);
            converted = true;
        }
    };

    scalar(SETTING_LEGACY_BLUR_MULTIPLIER, SETTING_BLUR_MULTIPLIER);
    vector(SETTING_LEGACY_FOG_COLOR, SETTING_FOG_COLOR, 3);
    scalar(SETTING_LEGACY_FOG_DENSITY, SETTING_FOG_DENSITY);
    scalar(SETTING_LEGACY_FOG_MOD, SETTING_FOG_MOD);
    scalar(SETTING_LEGACY_FRESNEL_OFFSET, SETTING_FRESNEL_OFFSET);
    scalar(SETTING_LEGACY_FRESNEL_SCALE, SETTING_FRESNEL_SCALE);
    if (legacy.has(SETTING_LEGACY_NORMAL_MAP))
    {
        newsettings[SETTING_NORMAL_MAP] = legacy[SETTING_LEGACY_NORMAL_MAP].asUUID();
        converted = true;
    }
    vector(SETTING_LEGACY_NORMAL_SCALE, SETTING_NORMAL_SCALE, 3);
    scalar(SETTING_LEGACY_SCALE_ABOVE, SETTING_SCALE_ABOVE);
    scalar(SETTING_LEGACY_SCALE_BELOW, SETTING_SCALE_BELOW);
    vector(SETTING_LEGACY_WAVE1_DIR, SETTING_WAVE1_DIR, 2);
    vector(SETTING_LEGACY_WAVE2_DIR, SETTING_WAVE2_DIR, 2);

    // A map without any known legacy key gives an undefined QDSD instead of plain defaults, so the
    // caller can tell that nothing was converted.
    return converted ? newsettings : QDSD();
}

void QDSettingsWater::blend(QDSettingsBase::ptr_t end, BlendFactor blendf)
{
    if (end)
    {
        // The mix reads mSettings as its start side, so it has to be finished before
        // replaceSettings() installs the new map.
        const QDSD blenddata = interpolateSDMap(mSettings, end->getSettings(), end->getParameterMap(), blendf);
        replaceSettings(blenddata);
        // Set after replaceSettings(), which nulls both ids; the other way round they would be
        // lost. They name the end's textures, while the map holds the result of the mix.
        mBlendNormalMapId = end->getSettings()[SETTING_NORMAL_MAP].asUUID();
        mBlendTransparentTextureId = end->getSettings()[SETTING_TRANSPARENT_TEXTURE].asUUID();
    }
    else
    {
        QD_LOG_WARN("ENVIRONMENT") << "Could not cast end settings to water. No blend performed.";
    }
    // Recorded in both branches, so the factor changes even when there is no end and the settings
    // stay as they were.
    mBlendFactor = blendf;
}

void QDSettingsWater::replaceSettings(const QDSD& settings)
{
    QDSettingsBase::replaceSettings(settings);
    // New settings end any blend in progress: the next-texture getters return null ids until
    // blend() sets them again.
    mBlendNormalMapId.setNull();
    mBlendTransparentTextureId.setNull();
}

float QDSettingsWater::getModifiedWaterFogDensity(bool underwater) const
{
    float fog_density = getWaterFogDensity();
    float underwater_fog_mod = getFogMod();
    // A modifier of zero or less leaves the density alone. Without this test a zero would reach
    // std::pow, which gives 1 for an exponent of 0 whatever the density is.
    if (underwater && underwater_fog_mod > 0.0f)
    {
        // The validation range lets the modifier go up to 20, but the exponent stops at 10, so 15
        // acts as 10.
        underwater_fog_mod = std::clamp(underwater_fog_mod, 0.0f, 10.0f);
        // std::pow of a negative base with a fractional exponent is NaN. The density is set to 1
        // for that case, and 1 to any power stays 1. Whole exponents are left to std::pow: -2 with
        // a modifier of 2 gives 4, with 3 it gives -8.
        if (fog_density < 0.0f && underwater_fog_mod != std::round(underwater_fog_mod))
        {
            fog_density = 1.0f;
        }
        // With the default density 2 and modifier 0.25 this is the fourth root of 2, about 1.19.
        fog_density = std::pow(fog_density, underwater_fog_mod);
    }
    return fog_density;
}
