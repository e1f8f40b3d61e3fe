/*
 * Implements the sky settings: their keys, limits and defaults, the conversion of legacy maps,
 * blending towards another sky, and the light values derived from them. Settings live in one map,
 * with the haze values optionally in a nested map that takes precedence over top-level keys.
 * Derived directions and colours are cached and recalculated on demand: the getters call
 * bringUpToDate, which runs updateSettings when a dirty flag is set. Directions must be calculated
 * before light, since the light depends on which body is up. Blending rewrites the map through
 * replaceSettings, which clears the upcoming texture ids, so blend sets them again afterwards.
 */
#include "qdsettingssky.h"

#include "qderror.h"
#include "qdsdserialize.h"

#include <algorithm>
#include <cmath>

// These strings are the literal keys in the settings maps. Changing the text makes existing maps
// look as if they lack the value, and readers such as getColor then fall back to a default without
// an error.
const std::string QDSettingsSky::SETTING_AMBIENT("ambient");
const std::string QDSettingsSky::SETTING_BLOOM_TEXTUREID("bloom_id");
const std::string QDSettingsSky::SETTING_RAINBOW_TEXTUREID("rainbow_id");
const std::string QDSettingsSky::SETTING_HALO_TEXTUREID("halo_id");
const std::string QDSettingsSky::SETTING_BLUE_DENSITY("blue_density");
const std::string QDSettingsSky::SETTING_BLUE_HORIZON("blue_horizon");
const std::string QDSettingsSky::SETTING_DENSITY_MULTIPLIER("density_multiplier");
const std::string QDSettingsSky::SETTING_DISTANCE_MULTIPLIER("distance_multiplier");
const std::string QDSettingsSky::SETTING_HAZE_DENSITY("haze_density");
const std::string QDSettingsSky::SETTING_HAZE_HORIZON("haze_horizon");
const std::string QDSettingsSky::SETTING_CLOUD_COLOR("cloud_color");
const std::string QDSettingsSky::SETTING_CLOUD_POS_DENSITY1("cloud_pos_density1");
const std::string QDSettingsSky::SETTING_CLOUD_POS_DENSITY2("cloud_pos_density2");
const std::string QDSettingsSky::SETTING_CLOUD_SCALE("cloud_scale");
const std::string QDSettingsSky::SETTING_CLOUD_SCROLL_RATE("cloud_scroll_rate");
const std::string QDSettingsSky::SETTING_CLOUD_SHADOW("cloud_shadow");
const std::string QDSettingsSky::SETTING_CLOUD_TEXTUREID("cloud_id");
const std::string QDSettingsSky::SETTING_CLOUD_VARIANCE("cloud_variance");
const std::string QDSettingsSky::SETTING_DOME_OFFSET("dome_offset");
const std::string QDSettingsSky::SETTING_DOME_RADIUS("dome_radius");
const std::string QDSettingsSky::SETTING_GAMMA("gamma");
const std::string QDSettingsSky::SETTING_GLOW("glow");
const std::string QDSettingsSky::SETTING_LIGHT_NORMAL("lightnorm");
const std::string QDSettingsSky::SETTING_MAX_Y("max_y");
const std::string QDSettingsSky::SETTING_MOON_ROTATION("moon_rotation");
const std::string QDSettingsSky::SETTING_MOON_SCALE("moon_scale");
const std::string QDSettingsSky::SETTING_MOON_TEXTUREID("moon_id");
const std::string QDSettingsSky::SETTING_MOON_BRIGHTNESS("moon_brightness");
const std::string QDSettingsSky::SETTING_STAR_BRIGHTNESS("star_brightness");
const std::string QDSettingsSky::SETTING_SUNLIGHT_COLOR("sunlight_color");
const std::string QDSettingsSky::SETTING_SUN_ROTATION("sun_rotation");
const std::string QDSettingsSky::SETTING_SUN_SCALE("sun_scale");
const std::string QDSettingsSky::SETTING_SUN_TEXTUREID("sun_id");
const std::string QDSettingsSky::SETTING_PLANET_RADIUS("planet_radius");
const std::string QDSettingsSky::SETTING_SKY_BOTTOM_RADIUS("sky_bottom_radius");
const std::string QDSettingsSky::SETTING_SKY_TOP_RADIUS("sky_top_radius");
const std::string QDSettingsSky::SETTING_SUN_ARC_RADIANS("sun_arc_radians");
const std::string QDSettingsSky::SETTING_MIE_ANISOTROPY_FACTOR("anisotropy");
const std::string QDSettingsSky::SETTING_RAYLEIGH_CONFIG("rayleigh_config");
const std::string QDSettingsSky::SETTING_MIE_CONFIG("mie_config");
const std::string QDSettingsSky::SETTING_ABSORPTION_CONFIG("absorption_config");
// The five profile keys from here on, and the anisotropy key, belong inside a single layer map of
// the three layer configs, not at the top level of the settings.
const std::string QDSettingsSky::SETTING_DENSITY_PROFILE_WIDTH("width");
const std::string QDSettingsSky::SETTING_DENSITY_PROFILE_EXP_TERM("exp_term");
const std::string QDSettingsSky::SETTING_DENSITY_PROFILE_EXP_SCALE_FACTOR("exp_scale");
const std::string QDSettingsSky::SETTING_DENSITY_PROFILE_LINEAR_TERM("linear_term");
const std::string QDSettingsSky::SETTING_DENSITY_PROFILE_CONSTANT_TERM("constant_term");
const std::string QDSettingsSky::SETTING_SKY_MOISTURE_LEVEL("moisture_level");
const std::string QDSettingsSky::SETTING_SKY_DROPLET_RADIUS("droplet_radius");
const std::string QDSettingsSky::SETTING_SKY_ICE_LEVEL("ice_level");
// Names a nested map, not a value. It can hold the ambient, blue and haze values and both
// multipliers, which getColor and getFloat look for there first.
const std::string QDSettingsSky::SETTING_LEGACY_HAZE("legacy_haze");
// This key and the two after it are inputs to translateLegacySettings. They are turned into
// rotations and a scroll rate and are not copied to the new map under their own names.
const std::string QDSettingsSky::SETTING_LEGACY_EAST_ANGLE("east_angle");
const std::string QDSettingsSky::SETTING_LEGACY_ENABLE_CLOUD_SCROLL("enable_cloud_scroll");
const std::string QDSettingsSky::SETTING_LEGACY_SUN_ANGLE("sun_angle");

namespace
{

const QDUUID IMG_BLOOM1("3c59f7fe-9dc8-47f9-8aaf-a9dd1fbc3bef");
const QDUUID IMG_RAINBOW("11b4c57c-56b3-04ed-1f82-2004363882e4");
const QDUUID IMG_HALO("12149143-f599-91a7-77ac-b52a3c0f59cd");
const QDUUID DEFAULT_CLOUD_ID("1dc1368f-e8fe-f02d-a08d-9d9f11c1af6b");
const QDUUID DEFAULT_MOON_ID("d07f6eed-b96a-47cd-b51d-400ad4a1c428");
const QDUUID DEFAULT_SUN_ID("32bfbcea-24b1-fb9d-1ef9-48a28a63730f");

constexpr float F_PI = 3.1415927f;
constexpr float MIN_PATH_Z = 9.5367431640625e-07f;

const QDColor3 DEFAULT_AMBIENT(0.25f, 0.25f, 0.25f);
const QDColor3 DEFAULT_BLUE_DENSITY(0.2447f, 0.4487f, 0.7599f);
const QDColor3 DEFAULT_BLUE_HORIZON(0.4954f, 0.4954f, 0.6399f);
// The haze defaults here are used by the getters when a value is in neither the nested haze map
// nor the top level. defaults() does not store them, so a fresh map relies on this fallback.
constexpr float DEFAULT_HAZE_DENSITY = 0.7f;
constexpr float DEFAULT_HAZE_HORIZON = 0.19f;
constexpr float DEFAULT_DENSITY_MULTIPLIER = 0.0001f;
constexpr float DEFAULT_DISTANCE_MULTIPLIER = 0.8f;

using Validator = QDSettingsBase::Validator;
using validation_list_t = QDSettingsBase::validation_list_t;

// A bounds array: numbers as Reals, ANY (a NaN) as the unbounded marker "*".
QDSD bounds(std::initializer_list<float> values)
{
    QDSD array = QDSD::emptyArray();
    for (float v : values)
    {
        // A NaN compares unequal to everything, itself included, so the marker has to be found
        // with isnan rather than ==.
        if (std::isnan(v))
        {
            array.append("*");
        }
        else
        {
            array.append(QDSD(double(v)));
        }
    }
    return array;
}

// Must stay a NaN, since bounds() recognises it by that. It leaves one component of a vector
// without a limit.
constexpr float ANY = NAN;

// The x axis turned onto the direction of an azimuth and an altitude.
QDQuaternion convert_azimuth_and_altitude_to_quat(float azimuth, float altitude)
{
    // This vector has unit length by construction, which is what allows its x component to be used
    // as a cosine below. With azimuth 0 and altitude pi/2 it is (0, 0, 1), giving the axis (0, -1,
    // 0) and an angle of pi/2.
    const QDVector3 dir(std::cos(azimuth) * std::cos(altitude), std::sin(azimuth) * std::cos(altitude),
                        std::sin(altitude));
    // (1, 0, 0) x dir
    QDVector3 axis(0.f, -dir.mV[2], dir.mV[1]);
    const float len = axis.length();
    // A direction along the x axis makes the cross product vanish. Dividing by that length would
    // yield NaN or infinity, so a zero axis is used instead.
    if (len > 1e-7f)
    {
        axis = QDVector3(axis.mV[0] / len, axis.mV[1] / len, axis.mV[2] / len);
    }
    else
    {
        axis = QDVector3(0.f, 0.f, 0.f);
    }
    // The cosine of the angle between the x axis and dir is simply dir's x component. Rounding can
    // push it slightly beyond 1, where acos returns NaN, hence the clamp.
    const float angle = std::acos(std::clamp(dir.mV[0], -1.f, 1.f));
    QDQuaternion quat;
    quat.setAngleAxis(angle, axis);
    return quat;
}

// Gives the rules for one layer map. Both lists are built on the first call and then shared by
// reference, so callers must not expect to alter them. The Mie list is the plain list plus the
// anisotropy rule.
const validation_list_t& layerRules(bool with_anisotropy)
{
    const auto build = [](bool mie)
    {
        validation_list_t list;
        list.push_back(
            Validator::floatRange(QDSettingsSky::SETTING_DENSITY_PROFILE_WIDTH, false, 0.f, 32768.f));
        list.push_back(
            Validator::floatRange(QDSettingsSky::SETTING_DENSITY_PROFILE_EXP_TERM, false, 0.f, 2.f));
        list.push_back(
            Validator::floatRange(QDSettingsSky::SETTING_DENSITY_PROFILE_EXP_SCALE_FACTOR, false, -1.f, 1.f));
        list.push_back(
            Validator::floatRange(QDSettingsSky::SETTING_DENSITY_PROFILE_LINEAR_TERM, false, 0.f, 2.f));
        list.push_back(
            Validator::floatRange(QDSettingsSky::SETTING_DENSITY_PROFILE_CONSTANT_TERM, false, 0.f, 1.f));
        if (mie)
        {
            list.push_back(
                Validator::floatRange(QDSettingsSky::SETTING_MIE_ANISOTROPY_FACTOR, false, 0.f, 1.f));
        }
        return list;
    };
    static const validation_list_t sLayer = build(false);
    static const validation_list_t sMie = build(true);
    return with_anisotropy ? sMie : sLayer;
}

// Checks a single map and logs what was found. Warnings make it fail just as errors do, and when
// there are errors the warnings are not logged. Any non-zero flags value is passed on as true.
bool validateOneMap(QDSD& value, std::uint32_t flags, const validation_list_t& rules, const char* name)
{
    const QDSD result = QDSettingsBase::settingValidation(value, rules, flags != 0);
    if (result["errors"].size() > 0)
    {
        QD_LOG_WARN("SETTINGS") << name << " Config Validation errors: " << result["errors"];
        return false;
    }
    if (result["warnings"].size() > 0)
    {
        QD_LOG_WARN("SETTINGS") << name << " Config Validation warnings: " << result["warnings"];
        return false;
    }
    return true;
}

// Nesting of layer arrays is bounded so that hostile input cannot exhaust
// the stack.
constexpr int MAX_LAYER_NESTING = 8;

// Accepts either a bare map, checked directly, or an array of maps that may itself be nested.
// Depth starts at 0 in the public wrappers, so eight levels of arrays are accepted and a ninth is
// refused. An empty array passes.
bool validateLayers(QDSD& value, std::uint32_t flags, const validation_list_t& rules, const char* name, int depth)
{
    if (value.isArray())
    {
        if (depth >= MAX_LAYER_NESTING)
        {
            QD_LOG_WARN("SETTINGS") << name << " Config nested too deeply";
            return false;
        }
        // A failing map clears this flag and the loop goes on, so one pass can log several bad
        // layers.
        bool ok = true;
        for (std::size_t i = 0; i < value.size(); ++i)
        {
            QDSD& element = value[int(i)];
            if (element.isMap())
            {
                if (!validateOneMap(element, flags, rules, name))
                {
                    ok = false;
                }
            }
            else if (element.isArray())
            {
                return validateLayers(element, flags, rules, name, depth + 1);
            }
            else
            {
                // An element that is neither a map nor an array ends the check at once, without a
                // log line of its own.
                return false;
            }
        }
        return ok;
    }
    return validateOneMap(value, flags, rules, name);
}

} // namespace

QDSettingsSky::QDSettingsSky() = default;

QDSettingsSky::QDSettingsSky(const QDSD& data) : QDSettingsBase(data)
{
}

// Returns a reference to a constant of this file, so it stays valid for as long as the program
// runs normally.
const QDUUID& QDSettingsSky::GetDefaultBloomTextureId()
{
    return IMG_BLOOM1;
}

const QDUUID& QDSettingsSky::GetDefaultCloudNoiseTextureId()
{
    return DEFAULT_CLOUD_ID;
}

const QDUUID& QDSettingsSky::GetDefaultMoonTextureId()
{
    return DEFAULT_MOON_ID;
}

// This is not what a default sky contains: defaults() stores a null id for the sun texture.
const QDUUID& QDSettingsSky::GetBlankSunTextureId()
{
    return DEFAULT_SUN_ID;
}

// Builds one layer map under the keys that layerRules checks. Floats are widened to double for
// storage, so a value such as 0.8f is stored as the nearest float and not as the double 0.8.
QDSD QDSettingsSky::createDensityProfileLayer(float width, float exponential_term, float exponential_scale_factor,
                                              float linear_term, float constant_term, float aniso_factor)
{
    QDSD layer;
    layer[SETTING_DENSITY_PROFILE_WIDTH] = double(width);
    layer[SETTING_DENSITY_PROFILE_EXP_TERM] = double(exponential_term);
    layer[SETTING_DENSITY_PROFILE_EXP_SCALE_FACTOR] = double(exponential_scale_factor);
    layer[SETTING_DENSITY_PROFILE_LINEAR_TERM] = double(linear_term);
    layer[SETTING_DENSITY_PROFILE_CONSTANT_TERM] = double(constant_term);
    // Zero means that the layer has no anisotropy, and the key is then left out instead of being
    // stored as 0. The Rayleigh and absorption rules have no entry for this key.
    if (aniso_factor != 0.0f)
    {
        layer[SETTING_MIE_ANISOTROPY_FACTOR] = double(aniso_factor);
    }
    return layer;
}

// Wraps the layer in an array even though there is just one, because the configs are validated as
// arrays and firstLayer reads them as such.
QDSD QDSettingsSky::createSingleLayerDensityProfile(float width, float exponential_term,
                                                    float exponential_scale_factor, float linear_term,
                                                    float constant_term, float aniso_factor)
{
    QDSD profile = QDSD::emptyArray();
    profile.append(createDensityProfileLayer(width, exponential_term, exponential_scale_factor, linear_term,
                                             constant_term, aniso_factor));
    return profile;
}

QDSD QDSettingsSky::rayleighConfigDefault()
{
    return createSingleLayerDensityProfile(0.f, 1.f, -1.f / 8000.f, 0.f, 0.f);
}

QDSD QDSettingsSky::absorptionConfigDefault()
{
    QDSD profile = QDSD::emptyArray();
    profile.append(createDensityProfileLayer(25000.f, 0.f, 0.f, -1.f / 25000.f, -2.f / 3.f));
    profile.append(createDensityProfileLayer(0.f, 0.f, 0.f, -1.f / 15000.f, 8.f / 3.f));
    return profile;
}

QDSD QDSettingsSky::mieConfigDefault()
{
    // The last argument is non-zero, so this default layer carries the anisotropy key, which
    // validateMieLayers has a rule for.
    return createSingleLayerDensityProfile(0.f, 1.f, -1.f / 1200.f, 0.f, 0.f, 0.8f);
}

bool QDSettingsSky::validateRayleighLayers(QDSD& value, std::uint32_t flags)
{
    return validateLayers(value, flags, layerRules(false), "Rayleigh", 0);
}

bool QDSettingsSky::validateAbsorptionLayers(QDSD& value, std::uint32_t flags)
{
    return validateLayers(value, flags, layerRules(false), "Absorption", 0);
}

bool QDSettingsSky::validateMieLayers(QDSD& value, std::uint32_t flags)
{
    return validateLayers(value, flags, layerRules(true), "Mie", 0);
}

// Validates the nested haze map as a unit, called through the validator that validationList
// registers for it. The rules are built once, on the first call.
bool QDSettingsSky::validateLegacyHaze(QDSD& value, std::uint32_t flags)
{
    static const validation_list_t sHazeRules = []()
    {
        // Colours are limited to 0 to 3 in their first three components, and the fourth is left
        // free.
        const QDSD lo = bounds({0.f, 0.f, 0.f, ANY});
        const QDSD hi = bounds({3.f, 3.f, 3.f, ANY});
        validation_list_t list;
        list.push_back(Validator::vectorRange(SETTING_AMBIENT, false, lo, hi));
        list.push_back(Validator::vectorRange(SETTING_BLUE_DENSITY, false, lo, hi));
        list.push_back(Validator::vectorRange(SETTING_BLUE_HORIZON, false, lo, hi));
        list.push_back(Validator::floatRange(SETTING_HAZE_DENSITY, false, 0.f, 5.f));
        list.push_back(Validator::floatRange(SETTING_HAZE_HORIZON, false, 0.f, 5.f));
        // The lower limit is the same number as DEFAULT_DENSITY_MULTIPLIER. Raising it would put
        // the default outside the permitted range.
        list.push_back(Validator::floatRange(SETTING_DENSITY_MULTIPLIER, false, 0.0001f, 2.f));
        list.push_back(Validator::floatRange(SETTING_DISTANCE_MULTIPLIER, false, 0.0001f, 1000.f));
        return list;
    }();
    return validateOneMap(value, flags, sHazeRules, "Legacy Haze");
}

// Builds the top-level rules once and returns a copy, so a caller can extend its list without
// affecting others. The layer configs and the haze map are checked in depth through the function
// pointers given here; their inner keys have no rules in this list.
QDSettingsBase::validation_list_t QDSettingsSky::validationList()
{
    static const validation_list_t sValidation = []()
    {
        validation_list_t list;
        list.push_back(Validator(SETTING_BLOOM_TEXTUREID, true, QDSD::TypeUUID));
        list.push_back(Validator(SETTING_RAINBOW_TEXTUREID, false, QDSD::TypeUUID));
        list.push_back(Validator(SETTING_HALO_TEXTUREID, false, QDSD::TypeUUID));
        list.push_back(Validator::vectorRange(SETTING_CLOUD_COLOR, true, bounds({0.f, 0.f, 0.f, ANY}),
                                              bounds({1.f, 1.f, 1.f, ANY})));
        // The third component may go up to 3 here but only up to 1 in the otherwise identical rule
        // that follows, so the two cannot share their bounds.
        list.push_back(Validator::vectorRange(SETTING_CLOUD_POS_DENSITY1, true, bounds({0.f, 0.f, 0.f, ANY}),
                                              bounds({1.f, 1.f, 3.f, ANY})));
        list.push_back(Validator::vectorRange(SETTING_CLOUD_POS_DENSITY2, true, bounds({0.f, 0.f, 0.f, ANY}),
                                              bounds({1.f, 1.f, 1.f, ANY})));
        list.push_back(Validator::floatRange(SETTING_CLOUD_SCALE, true, 0.001f, 3.f));
        list.push_back(Validator::vectorRange(SETTING_CLOUD_SCROLL_RATE, true, bounds({-50.f, -50.f}),
                                              bounds({50.f, 50.f})));
        list.push_back(Validator::floatRange(SETTING_CLOUD_SHADOW, true, 0.f, 1.f));
        list.push_back(Validator(SETTING_CLOUD_TEXTUREID, false, QDSD::TypeUUID));
        list.push_back(Validator::floatRange(SETTING_CLOUD_VARIANCE, false, 0.f, 1.f));
        list.push_back(Validator::floatRange(SETTING_DOME_OFFSET, false, 0.f, 1.f));
        list.push_back(Validator::floatRange(SETTING_DOME_RADIUS, false, 1000.f, 2000.f));
        list.push_back(Validator::floatRange(SETTING_GAMMA, true, 0.f, 20.f));
        // Only the first and third components are limited. The second and fourth accept any
        // number.
        list.push_back(Validator::vectorRange(SETTING_GLOW, true, bounds({0.2f, ANY, -10.f, ANY}),
                                              bounds({40.f, ANY, 10.f, ANY})));
        list.push_back(Validator::floatRange(SETTING_MAX_Y, true, 0.f, 10000.f));
        list.push_back(Validator(SETTING_MOON_ROTATION, true, QDSD::TypeArray, &Validator::verifyQuaternionNormal));
        list.push_back(Validator::floatRange(SETTING_MOON_SCALE, false, 0.25f, 20.f, QDSD(1.0)));
        list.push_back(Validator(SETTING_MOON_TEXTUREID, false, QDSD::TypeUUID));
        list.push_back(Validator::floatRange(SETTING_MOON_BRIGHTNESS, false, 0.f, 1.f));
        list.push_back(Validator::floatRange(SETTING_STAR_BRIGHTNESS, true, 0.f, 500.f));
        list.push_back(Validator::vectorRange(SETTING_SUNLIGHT_COLOR, true, bounds({0.f, 0.f, 0.f, ANY}),
                                              bounds({3.f, 3.f, 3.f, ANY})));
        list.push_back(Validator(SETTING_SUN_ROTATION, true, QDSD::TypeArray, &Validator::verifyQuaternionNormal));
        list.push_back(Validator::floatRange(SETTING_SUN_SCALE, false, 0.25f, 20.f, QDSD(1.0)));
        list.push_back(Validator(SETTING_SUN_TEXTUREID, false, QDSD::TypeUUID));
        list.push_back(Validator::floatRange(SETTING_PLANET_RADIUS, true, 1000.f, 32768.f));
        list.push_back(Validator::floatRange(SETTING_SKY_BOTTOM_RADIUS, true, 1000.f, 32768.f));
        list.push_back(Validator::floatRange(SETTING_SKY_TOP_RADIUS, true, 1000.f, 32768.f));
        list.push_back(Validator::floatRange(SETTING_SUN_ARC_RADIANS, true, 0.f, 0.1f));
        list.push_back(Validator::floatRange(SETTING_SKY_MOISTURE_LEVEL, false, 0.f, 1.f));
        list.push_back(Validator::floatRange(SETTING_SKY_DROPLET_RADIUS, false, 5.f, 1000.f));
        list.push_back(Validator::floatRange(SETTING_SKY_ICE_LEVEL, false, 0.f, 1.f));
        list.push_back(Validator(SETTING_RAYLEIGH_CONFIG, true, QDSD::TypeArray, &validateRayleighLayers));
        list.push_back(Validator(SETTING_ABSORPTION_CONFIG, true, QDSD::TypeArray, &validateAbsorptionLayers));
        list.push_back(Validator(SETTING_MIE_CONFIG, true, QDSD::TypeArray, &validateMieLayers));
        list.push_back(Validator(SETTING_LEGACY_HAZE, false, QDSD::TypeMap, &validateLegacyHaze));
        return list;
    }();
    return sValidation;
}

QDSD QDSettingsSky::defaults(const TrackPosition& position)
{
    static const QDSD sDefaults = [&position]()
    {
        const float azimuth = position * F_PI;
        // Angles are in radians, and the altitude runs 80 degrees ahead of the azimuth. At
        // position 0 the azimuth is 0 and the altitude 80 degrees, so the sun direction is about
        // (0.17, 0, 0.98), high above the horizon.
        const float altitude = azimuth + 1.3962634f;
        const QDQuaternion sunquat = convert_azimuth_and_altitude_to_quat(azimuth, altitude);
        // The moon is offset from the sun by pi/8, or 22.5 degrees, in both angles.
        const QDQuaternion moonquat =
            convert_azimuth_and_altitude_to_quat(azimuth + 0.3926991f, altitude + 0.3926991f);

        QDSD dflt;
        dflt[SETTING_BLOOM_TEXTUREID] = IMG_BLOOM1;
        dflt[SETTING_RAINBOW_TEXTUREID] = IMG_RAINBOW;
        dflt[SETTING_HALO_TEXTUREID] = IMG_HALO;
        dflt[SETTING_CLOUD_COLOR] = QDColor4(0.4099f, 0.4099f, 0.4099f, 0.0f).getValue();
        dflt[SETTING_CLOUD_POS_DENSITY1] = QDColor4(1.0f, 0.526f, 1.0f, 0.0f).getValue();
        dflt[SETTING_CLOUD_POS_DENSITY2] = QDColor4(1.0f, 0.526f, 1.0f, 0.0f).getValue();
        dflt[SETTING_CLOUD_SCALE] = 0.4199;
        dflt[SETTING_CLOUD_SCROLL_RATE] = QDVector2(0.0f, 0.0f).getValue();
        dflt[SETTING_CLOUD_SHADOW] = 0.2699;
        dflt[SETTING_CLOUD_TEXTUREID] = DEFAULT_CLOUD_ID;
        dflt[SETTING_CLOUD_VARIANCE] = 0.0;
        dflt[SETTING_DOME_OFFSET] = double(0.96f);
        dflt[SETTING_DOME_RADIUS] = 15000.0;
        dflt[SETTING_GAMMA] = 1.0;
        dflt[SETTING_GLOW] = QDColor4(5.000f, 0.0010f, -0.4799f, 1.0f).getValue();
        dflt[SETTING_MAX_Y] = 1605.0;
        dflt[SETTING_MOON_ROTATION] = moonquat.getValue();
        dflt[SETTING_MOON_TEXTUREID] = DEFAULT_MOON_ID;
        dflt[SETTING_MOON_BRIGHTNESS] = 0.5;
        dflt[SETTING_STAR_BRIGHTNESS] = 250.0;
        dflt[SETTING_SUNLIGHT_COLOR] = QDColor4(0.7342f, 0.7815f, 0.8999f, 0.0f).getValue();
        dflt[SETTING_SUN_ROTATION] = sunquat.getValue();
        // A null id is stored on purpose of having no specific sun texture in the defaults.
        // DEFAULT_SUN_ID is available through GetBlankSunTextureId instead.
        dflt[SETTING_SUN_TEXTUREID] = QDUUID::null;
        dflt[SETTING_PLANET_RADIUS] = 6360.0;
        dflt[SETTING_SKY_BOTTOM_RADIUS] = 6360.0;
        dflt[SETTING_SKY_TOP_RADIUS] = 6420.0;
        dflt[SETTING_SUN_ARC_RADIANS] = double(0.00045f);
        dflt[SETTING_SKY_MOISTURE_LEVEL] = 0.0;
        dflt[SETTING_SKY_DROPLET_RADIUS] = 800.0;
        dflt[SETTING_SKY_ICE_LEVEL] = 0.0;
        dflt[SETTING_RAYLEIGH_CONFIG] = rayleighConfigDefault();
        dflt[SETTING_ABSORPTION_CONFIG] = absorptionConfigDefault();
        dflt[SETTING_MIE_CONFIG] = mieConfigDefault();
        dflt[SETTING_TYPE] = "sky";
        return dflt;
    }();
    return sDefaults;
}

// Collects the haze values of a legacy map into a map of their own. Missing keys are left out, not
// filled in, so that the getters can still supply their defaults. With none present the result has
// size 0, which the caller takes to mean that there is no haze to store.
QDSD QDSettingsSky::translateLegacyHazeSettings(const QDSD& legacy)
{
    QDSD haze;
    for (const std::string* key : {&SETTING_AMBIENT, &SETTING_BLUE_DENSITY, &SETTING_BLUE_HORIZON})
    {
        if (legacy.has(*key))
        {
            haze[*key] = QDColor3(legacy[*key]).getValue();
        }
    }
    for (const std::string* key :
         {&SETTING_DENSITY_MULTIPLIER, &SETTING_DISTANCE_MULTIPLIER, &SETTING_HAZE_DENSITY, &SETTING_HAZE_HORIZON})
    {
        if (legacy.has(*key))
        {
            // Legacy scalars of this kind are kept in an array, with the value at index 0.
            haze[*key] = double(float(legacy[*key][0].asReal()));
        }
    }
    return haze;
}

// Turns a legacy map into a complete settings map. It starts from the defaults and overwrites what
// the legacy map provides, so absent keys keep usable values. If nothing was recognised it returns
// an undefined value rather than plain defaults, and callers have to check for that.
QDSD QDSettingsSky::translateLegacySettings(const QDSD& legacy)
{
    QDSD newsettings = defaults(0.0f);
    // Set by each step that takes over a value. It separates a real conversion from an untouched
    // set of defaults at the end.
    bool converted = false;

    const QDSD haze = translateLegacyHazeSettings(legacy);
    if (haze.size() > 0)
    {
        newsettings[SETTING_LEGACY_HAZE] = haze;
        converted = true;
    }

    const auto color3 = [&](const std::string& key)
    {
        if (legacy.has(key))
        {
            newsettings[key] = QDColor3(legacy[key]).getValue();
            converted = true;
        }
    };
    // For scalars stored as the first element of an array. The real helper below is for those
    // stored as a bare number, so the choice between them depends on the legacy layout of the key.
    const auto first = [&](const std::string& key)
    {
        if (legacy.has(key))
        {
            newsettings[key] = double(float(legacy[key][0].asReal()));
            converted = true;
        }
    };
    const auto real = [&](const std::string& key)
    {
        if (legacy.has(key))
        {
            newsettings[key] = double(float(legacy[key].asReal()));
            converted = true;
        }
    };

    color3(SETTING_CLOUD_COLOR);
    color3(SETTING_CLOUD_POS_DENSITY1);
    color3(SETTING_CLOUD_POS_DENSITY2);
    first(SETTING_CLOUD_SCALE);
    if (legacy.has(SETTING_CLOUD_SCROLL_RATE))
    {
        QDVector2 rate(legacy[SETTING_CLOUD_SCROLL_RATE]);
        // Legacy rates are stored with 10 added, so 10 means standing still: 12.5 becomes 2.5 and
        // 8 becomes -2.
        rate.mV[0] -= 10.0f;
        rate.mV[1] -= 10.0f;
        // The switch is applied after the offset has been removed. Zeroing a disabled axis before
        // the subtraction would leave it scrolling at -10.
        if (legacy.has(SETTING_LEGACY_ENABLE_CLOUD_SCROLL))
        {
            const QDSD& enabled = legacy[SETTING_LEGACY_ENABLE_CLOUD_SCROLL];
            if (!enabled[0].asBoolean())
            {
                rate.mV[0] = 0.0f;
            }
            if (!enabled[1].asBoolean())
            {
                rate.mV[1] = 0.0f;
            }
        }
        newsettings[SETTING_CLOUD_SCROLL_RATE] = rate.getValue();
        converted = true;
    }
    first(SETTING_CLOUD_SHADOW);
    first(SETTING_GAMMA);
    color3(SETTING_GLOW);
    first(SETTING_MAX_Y);
    if (legacy.has(SETTING_STAR_BRIGHTNESS))
    {
        // Rescales to the new range: a legacy 1.0 becomes 250, and 2.0 becomes 500, the upper
        // limit in validationList.
        newsettings[SETTING_STAR_BRIGHTNESS] = double(float(legacy[SETTING_STAR_BRIGHTNESS].asReal()) * 250.0f);
        converted = true;
    }
    if (legacy.has(SETTING_SUNLIGHT_COLOR))
    {
        newsettings[SETTING_SUNLIGHT_COLOR] = QDColor4(legacy[SETTING_SUNLIGHT_COLOR]).getValue();
        converted = true;
    }
    real(SETTING_PLANET_RADIUS);
    real(SETTING_SKY_BOTTOM_RADIUS);
    real(SETTING_SKY_TOP_RADIUS);
    real(SETTING_SUN_ARC_RADIANS);

    // Both angles are needed to form a direction. If just one is present it is ignored, the
    // default rotations remain, and it does not count as a conversion.
    if (legacy.has(SETTING_LEGACY_EAST_ANGLE) && legacy.has(SETTING_LEGACY_SUN_ANGLE))
    {
        const float east = float(legacy[SETTING_LEGACY_EAST_ANGLE].asReal());
        const float sun = float(legacy[SETTING_LEGACY_SUN_ANGLE].asReal());
        newsettings[SETTING_SUN_ROTATION] = convert_azimuth_and_altitude_to_quat(-east, sun).getValue();
        // Places the moon exactly opposite the sun. Turning the azimuth by pi and negating the
        // altitude negates all three components: with east 0 and sun 0.5, the sun is at about
        // (0.88, 0, 0.48) and the moon at (-0.88, 0, -0.48).
        newsettings[SETTING_MOON_ROTATION] = convert_azimuth_and_altitude_to_quat(F_PI - east, -sun).getValue();
        return newsettings;
    }
    return converted ? newsettings : QDSD();
}

// Clears the ids of the textures being blended towards, since they belong to the settings being
// replaced. Code that needs them across this call, as blend does, must save them and assign them
// again.
void QDSettingsSky::replaceSettings(const QDSD& settings)
{
    QDSettingsBase::replaceSettings(settings);
    mNextSunTextureId.setNull();
    mNextMoonTextureId.setNull();
    mNextCloudTextureId.setNull();
    mNextBloomTextureId.setNull();
}

// Lists the keys that interpolation must leave alone. The layer configs are arrays of maps, not
// plain numbers, and the cloud shadow is calculated separately in blend. The set is complete as
// written here and does not draw on the base class.
QDSettingsBase::stringset_t QDSettingsSky::getSkipInterpolateKeys() const
{
    static const stringset_t sSkip = []()
    {
        stringset_t skip = {SETTING_FLAGS, SETTING_HASH};
        skip.insert(SETTING_RAYLEIGH_CONFIG);
        skip.insert(SETTING_MIE_CONFIG);
        skip.insert(SETTING_ABSORPTION_CONFIG);
        skip.insert(SETTING_CLOUD_SHADOW);
        return skip;
    }();
    return sSkip;
}

// Rotations are interpolated along the sphere. Blending their four components linearly would not
// keep unit length.
QDSettingsBase::stringset_t QDSettingsSky::getSlerpKeys() const
{
    static const stringset_t sSlerp = {SETTING_SUN_ROTATION, SETTING_MOON_ROTATION};
    return sSlerp;
}

// Moves this sky towards end by the given factor, changing its own settings in place; the other
// sky is only read. A null pointer or another kind of settings fails the cast, and then the factor
// is recorded but the settings stay as they are.
void QDSettingsSky::blend(QDSettingsBase::ptr_t end, BlendFactor blendf)
{
    const ptr_t other = std::dynamic_pointer_cast<QDSettingsSky>(end);
    if (!other)
    {
        QD_LOG_WARN("ENVIRONMENT") << "Could not cast end settings to sky. No blend performed.";
        mBlendFactor = blendf;
        return;
    }

    // Const references make the lookups below use the const operator, so testing for a nested key
    // is a read. They refer to the live maps, so own_map reflects the edits made in the branches.
    const QDSD& end_map = other->mSettings;
    const QDSD& own_map = mSettings;
    // The ambient colour may sit in the haze map or at the top level. Before interpolating, the
    // effective value of this side is written out to suit the end map, so that the blend has a
    // starting colour to work from.
    if (end_map.has(SETTING_LEGACY_HAZE))
    {
        if (!own_map[SETTING_LEGACY_HAZE].has(SETTING_AMBIENT))
        {
            setAmbientColor(getAmbientColor());
        }
    }
    else if (own_map[SETTING_LEGACY_HAZE].has(SETTING_AMBIENT))
    {
        mSettings[SETTING_AMBIENT] = getAmbientColor().getValue();
        // The nested copy has to go, because getColor looks there first and would keep returning
        // it instead of the top-level value.
        mSettings[SETTING_LEGACY_HAZE].erase(SETTING_AMBIENT);
    }

    const auto lerp = [](float a, float b, float f) { return a + (b - a) * f; };
    const float fblend = float(blendf);
    const QDUUID cloud_noise_id = getCloudNoiseTextureId();
    const QDUUID cloud_noise_id_next = other->getCloudNoiseTextureId();
    // When one side has no cloud texture, clouds fade out or in through the shadow value instead
    // of switching abruptly. With a shadow of 0.4 and a factor of 0.25, fading out gives 0.3 and
    // fading in gives 0.1.
    float cloud_shadow = 0.0f;
    if (cloud_noise_id.notNull() && cloud_noise_id_next.isNull())
    {
        cloud_shadow = lerp(getCloudShadow(), 0.0f, fblend);
        // Keeps the present texture as the target too, so the clouds that are fading out do not
        // turn into a null texture.
        mNextCloudTextureId = cloud_noise_id;
    }
    else if (cloud_noise_id.isNull() && cloud_noise_id_next.notNull())
    {
        cloud_shadow = lerp(0.0f, other->getCloudShadow(), fblend);
        // Adopts the incoming texture at once, with the shadow starting from 0. This must precede
        // the interpolation, which takes mSettings as its starting point.
        setCloudNoiseTextureId(cloud_noise_id_next);
        mNextCloudTextureId = cloud_noise_id_next;
    }
    else
    {
        cloud_shadow = lerp(getCloudShadow(), other->getCloudShadow(), fblend);
        // Covers both ids being set and both being null. In the latter case the target is null as
        // well.
        mNextCloudTextureId = cloud_noise_id_next;
    }
    // Saved in a local because replaceSettings below sets the member to null.
    const QDUUID next_cloud = mNextCloudTextureId;

    QDSD blenddata = interpolateSDMap(mSettings, end_map, other->getParameterMap(), blendf);
    // Written after the interpolation, which skips this key, and before replaceSettings, so the
    // shadow calculated above is part of the new map.
    blenddata[SETTING_CLOUD_SHADOW] = double(cloud_shadow);
    replaceSettings(blenddata);

    // These assignments must follow replaceSettings, which would clear them again.
    mNextSunTextureId = end_map[SETTING_SUN_TEXTUREID].asUUID();
    mNextMoonTextureId = end_map[SETTING_MOON_TEXTUREID].asUUID();
    mNextBloomTextureId = end_map[SETTING_BLOOM_TEXTUREID].asUUID();
    mNextCloudTextureId = next_cloud;
    mBlendFactor = blendf;
}

// Recalculates the cached values in order of dependence: directions first, then the light. The
// light calculation calls getters that go through bringUpToDate, so the dirty flags must be clear
// by the end of the base call, or this method would call itself without end.
void QDSettingsSky::updateSettings()
{
    QDSettingsBase::updateSettings();
    calculateHeavenlyBodyPositions();
    calculateLightSettings();
}

// Makes the derived values current before a getter returns them. The getters are const, but the
// first one called after a change does the whole recalculation and writes to the object, so it is
// not a plain read.
void QDSettingsSky::bringUpToDate() const
{
    if (mDirty || mVeryDirty)
    {
        const_cast<QDSettingsSky*>(this)->updateSettings();
    }
}

// Turns the x axis by each stored rotation, the inverse of how
// convert_azimuth_and_altitude_to_quat builds one. The results are written to the cache from a
// const method.
void QDSettingsSky::calculateHeavenlyBodyPositions() const
{
    const auto direction = [](const QDQuaternion& rotation)
    {
        QDVector3 dir = QDVector3(1.f, 0.f, 0.f) * rotation;
        const float len = dir.length();
        // Normalises only when there is a usable length. Otherwise the zero vector is returned, so
        // the result has length 1 or 0 and the warnings below pick out the second case.
        if (len > 1e-7f)
        {
            return QDVector3(dir.mV[0] / len, dir.mV[1] / len, dir.mV[2] / len);
        }
        return QDVector3(0.f, 0.f, 0.f);
    };
    mSunDirection = direction(getSunRotation());
    mMoonDirection = direction(getMoonRotation());
    if (mSunDirection.lengthSquared() < 0.01f)
    {
        QD_LOG_WARN("SETTINGS") << "Zero length sun direction. Wailing and gnashing of teeth may follow... or not.";
    }
    if (mMoonDirection.lengthSquared() < 0.01f)
    {
        QD_LOG_WARN("SETTINGS") << "Zero length moon direction. Wailing and gnashing of teeth may follow... or not.";
    }
}

// Derives the sunlight colour that gets through the atmosphere, and the ambient colour with an
// alpha of 1. The sunlight colour is used even when the moon supplies the direction.
void QDSettingsSky::calculateLightSettings() const
{
    const QDColor3 sunlight = getSunlightColor();
    const QDColor3 ambient = getAmbientColor();
    const float z = getLightDirection().mV[2];
    const float max_y = getMaxY();

    const QDColor3 light_atten = getLightAttenuation(max_y);
    const QDColor3 light_transmittance = getLightTransmittance(max_y);

    const float abs_z = std::fabs(z);
    // The lower the light stands, the longer its way through the air: a height of 0.5 doubles the
    // path. The absolute value makes the (0, 0, -1) fallback direction count as a path of 1.
    const float path = abs_z >= MIN_PATH_Z ? 1.0f / abs_z : MIN_PATH_Z;
    for (int i = 0; i < 3; ++i)
    {
        // With the default haze values, a max_y of 1605 and a light height of 0.985, red
        // attenuation is about 0.067 and this factor about 0.934. A red sunlight of 0.7342 times
        // that and a transmittance of 0.859 ends at about 0.589.
        const float t2 = std::exp(-(path * light_atten.mV[i]));
        mSunDiffuse.mV[i] = (sunlight.mV[i] * t2) * light_transmittance.mV[i];
    }
    mTotalAmbient = QDColor4(ambient, 1.0f);
}

QDVector3 QDSettingsSky::getSunDirection() const
{
    bringUpToDate();
    return mSunDirection;
}

QDVector3 QDSettingsSky::getMoonDirection() const
{
    bringUpToDate();
    return mMoonDirection;
}

// The horizon itself counts as up. So does a zero direction, whose height is 0.
bool QDSettingsSky::getIsSunUp() const
{
    return getSunDirection().mV[2] >= 0.0f;
}

bool QDSettingsSky::getIsMoonUp() const
{
    return getMoonDirection().mV[2] >= 0.0f;
}

// The sun takes precedence when both bodies are up. With neither up the light points straight down
// the z axis, which keeps the vector at unit length for the path calculation.
QDVector3 QDSettingsSky::getLightDirection() const
{
    if (getIsSunUp())
    {
        return getSunDirection();
    }
    if (getIsMoonUp())
    {
        return getMoonDirection();
    }
    return QDVector3(0.f, 0.f, -1.f);
}

float QDSettingsSky::getSunMoonGlowFactor() const
{
    if (getIsSunUp())
    {
        return 1.0f;
    }
    if (getIsMoonUp())
    {
        // Moonlight glows at a quarter of its brightness setting at most: the default brightness
        // of 0.5 gives 0.125, against 1 for the sun.
        return getMoonBrightness() * 0.25f;
    }
    return 0.0f;
}

QDColor3 QDSettingsSky::getSunDiffuse() const
{
    bringUpToDate();
    return mSunDiffuse;
}

QDColor4 QDSettingsSky::getTotalAmbient() const
{
    bringUpToDate();
    return mTotalAmbient;
}

// Returns a copy of the first layer of a config. A missing key, a value that is not an array and
// an empty array all give an undefined value, so the caller needs no check of its own before
// asking.
QDSD QDSettingsSky::firstLayer(const std::string& key) const
{
    const QDSD& layers = mSettings[key];
    if (!layers.isArray() || layers.size() == 0)
    {
        return QDSD();
    }
    return layers[0];
}

// Looks in the nested haze map, then at the top level, then falls back to the default. The order
// matters: a nested value hides a top-level one with the same key. getFloat follows the same rule
// and has to stay in step.
QDColor3 QDSettingsSky::getColor(const std::string& key, const QDColor3& default_value) const
{
    if (mSettings.has(SETTING_LEGACY_HAZE) && mSettings[SETTING_LEGACY_HAZE].has(key))
    {
        return QDColor3(mSettings[SETTING_LEGACY_HAZE][key]);
    }
    if (mSettings.has(key))
    {
        return QDColor3(mSettings[key]);
    }
    return default_value;
}

float QDSettingsSky::getFloat(const std::string& key, float default_value) const
{
    if (mSettings.has(SETTING_LEGACY_HAZE) && mSettings[SETTING_LEGACY_HAZE].has(key))
    {
        return float(mSettings[SETTING_LEGACY_HAZE][key].asReal());
    }
    if (mSettings.has(key))
    {
        return float(mSettings[key].asReal());
    }
    return default_value;
}

QDColor3 QDSettingsSky::getAmbientColor() const
{
    return getColor(SETTING_AMBIENT, DEFAULT_AMBIENT);
}

QDColor3 QDSettingsSky::getBlueDensity() const
{
    return getColor(SETTING_BLUE_DENSITY, DEFAULT_BLUE_DENSITY);
}

QDColor3 QDSettingsSky::getBlueHorizon() const
{
    return getColor(SETTING_BLUE_HORIZON, DEFAULT_BLUE_HORIZON);
}

float QDSettingsSky::getHazeDensity() const
{
    return getFloat(SETTING_HAZE_DENSITY, DEFAULT_HAZE_DENSITY);
}

float QDSettingsSky::getHazeHorizon() const
{
    return getFloat(SETTING_HAZE_HORIZON, DEFAULT_HAZE_HORIZON);
}

float QDSettingsSky::getDensityMultiplier() const
{
    return getFloat(SETTING_DENSITY_MULTIPLIER, DEFAULT_DENSITY_MULTIPLIER);
}

float QDSettingsSky::getDistanceMultiplier() const
{
    return getFloat(SETTING_DISTANCE_MULTIPLIER, DEFAULT_DISTANCE_MULTIPLIER);
}

// Writes to the nested map, where getColor and getFloat look first, so the new value takes effect
// over any top-level one. Setting mDirty makes the next getter recalculate the light.
void QDSettingsSky::setLegacyHaze(const std::string& key, const QDSD& value)
{
    mSettings[SETTING_LEGACY_HAZE][key] = value;
    mDirty = true;
    if (mSettings.has(SETTING_ASSETID))
    {
        // The changed settings no longer carry the id of the asset, so they are not taken for its
        // unmodified content.
        mSettings.erase(SETTING_ASSETID);
    }
}

// Adds the full haze density to each blue density channel. The defaults give 0.9447, 1.1487 and
// 1.4599.
QDColor3 QDSettingsSky::getTotalDensity() const
{
    const QDColor3 blue_density = getBlueDensity();
    const float haze_density = getHazeDensity();
    return QDColor3(blue_density.mV[0] + haze_density, blue_density.mV[1] + haze_density,
                    blue_density.mV[2] + haze_density);
}

// Returns the exponent, not the fraction of light left: calculateLightSettings scales it by the
// path length and applies exp. It grows linearly with distance.
QDColor3 QDSettingsSky::getLightAttenuation(float distance) const
{
    const QDColor3 blue_density = getBlueDensity();
    // Haze counts for a quarter here, but in full in getTotalDensity, so the two densities are not
    // interchangeable. The default 0.7 becomes 0.175, and red then totals 0.4197.
    const float haze_density = getHazeDensity() * 0.25f;
    const float density_multiplier = getDensityMultiplier();
    QDColor3 atten;
    for (int i = 0; i < 3; ++i)
    {
        atten.mV[i] = distance * (density_multiplier * (blue_density.mV[i] + haze_density));
    }
    return atten;
}

// Returns the fraction of light left after a distance, per channel. With the defaults and a
// distance of 1605, k is -0.1605 and red comes to exp(-0.1516), about 0.859. At distance 0 the
// result is 1.
QDColor3 QDSettingsSky::getLightTransmittance(float distance) const
{
    const QDColor3 total_density = getTotalDensity();
    const float k = -(getDensityMultiplier() * distance);
    QDColor3 transmittance;
    for (int i = 0; i < 3; ++i)
    {
        transmittance.mV[i] = std::exp(k * total_density.mV[i]);
    }
    return transmittance;
}

// The same formula as getLightTransmittance, with the density and multiplier passed in. A caller
// that needs many distances can fetch them once and skip the map lookups. Changes to one formula
// must be made in the other.
QDColor3 QDSettingsSky::getLightTransmittanceFast(const QDColor3& total_density, float density_multiplier,
                                                  float distance)
{
    const float k = -(density_multiplier * distance);
    QDColor3 transmittance;
    for (int i = 0; i < 3; ++i)
    {
        transmittance.mV[i] = std::exp(total_density.mV[i] * k);
    }
    return transmittance;
}

QDColor3 QDSettingsSky::gammaCorrect(const QDColor3& in, const float&)
{
    QDColor3 v;
    for (int i = 0; i < 3; ++i)
    {
        float c = in.mV[i] * 2.0f;
        c = std::min(c, 1.0f);
        c = std::max(c, 0.0f);
        v.mV[i] = (c - 1.0f) + 1.0f;
    }
    return v;
}
