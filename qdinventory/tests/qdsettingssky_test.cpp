/*
 * Checks the sky settings class from its defaults through validation, haze and light maths,
 * blending and the translation of legacy maps. The tests start from a settings map, change a few
 * members, and then look either at the map that validation returns or at the getters of a
 * QDTestSky built on it. Helpers at the top turn values into text for comparison, run the
 * validation and build rotations. Cases that should produce a message keep a LogCapture alive
 * around the call.
 */
#include "qdlogcapture.h"
#include "qdsdserialize.h"
#include "qdsettingssky.h"
#include "qdsettingstestclasses.h"
#include "qdsettingswater.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>

namespace
{

// Whole maps and arrays are compared through their streamed text, so a mismatch prints both values
// in full.
std::string notation(const QDSD& value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

// The map is taken by value, so the repairs land in this copy and the caller's map stays as it
// was. The success check does not stop the test, so rejected maps are returned as well and their
// contents can still be compared.
QDSD validated(QDSD map, bool expect_success = true, bool partial = false)
{
    const QDSD result = QDSettingsBase::settingValidation(map, QDSettingsSky::validationList(), partial);
    EXPECT_EQ(result["success"].asBoolean(), expect_success) << result["errors"];
    return map;
}

// A rotation that turns the x axis onto the given direction.
QDSD rotationTo(float x, float y, float z)
{
    const QDVector3 dir(x, y, z);
    // This is the cross product of the x axis with dir, and its length is the sine of the angle
    // between them. The direction must have unit length, because acos below takes dir.x as the
    // cosine. For (0, 0, 1) the axis is (0, -1, 0) and the angle a quarter turn.
    QDVector3 axis(0.f, -dir.mV[2], dir.mV[1]);
    const float len = axis.length();
    QDQuaternion q;
    if (len > 1e-7f)
    {
        q.setAngleAxis(std::acos(dir.mV[0]), QDVector3(0.f, axis.mV[1] / len, axis.mV[2] / len));
    }
    else if (x < 0.f)
    {
        // Opposite to the x axis the cross product vanishes and gives no axis, so a half turn
        // about z is used instead. For the x axis itself q stays as constructed.
        q.setAngleAxis(3.1415927f, QDVector3(0.f, 0.f, 1.f));
    }
    return q.getValue();
}

TEST(QDSettingsSkyTest, DefaultsAndValidation)
{
    const QDSD dflt = QDSettingsSky::defaults(0.0f);
    EXPECT_EQ(dflt["type"].asString(), "sky");
    // Compared exactly: this is the float 0.4099f widened to double, while cloud_scale below is
    // expected as the plain double 0.4199.
    EXPECT_EQ(dflt["cloud_color"][0].asReal(), 0.4099000096321106);
    EXPECT_EQ(dflt["dome_offset"].asReal(), 0.9599999785423279);
    EXPECT_EQ(dflt["cloud_scale"].asReal(), 0.4199);
    EXPECT_FALSE(dflt.has("sun_scale"));
    // Index 1 is y and index 3 is w: -sin(40°) and cos(40°), which is a turn of -80 degrees about
    // the y axis.
    EXPECT_NEAR(dflt["sun_rotation"][1].asReal(), -0.64279, 1e-5);
    EXPECT_NEAR(dflt["sun_rotation"][3].asReal(), 0.76604, 1e-5);
    EXPECT_NEAR(dflt["moon_rotation"][1].asReal(), -0.77181, 1e-5);
    EXPECT_NEAR(dflt["moon_rotation"][2].asReal(), -0.06548, 1e-5);
    EXPECT_NEAR(dflt["moon_rotation"][3].asReal(), 0.63247, 1e-5);

    const QDSD full = validated(dflt);
    // The defaults lack sun_scale, so the 1.0 must have been filled in by validation. A partial
    // validation, further down, leaves the member out.
    EXPECT_EQ(full["sun_scale"].asReal(), 1.0);
    EXPECT_EQ(full["moon_scale"].asReal(), 1.0);
    EXPECT_EQ(full["dome_radius"].asReal(), 2000.0);
    EXPECT_EQ(full["absorption_config"][0]["linear_term"].asReal(), 0.0);
    EXPECT_EQ(full["absorption_config"][1]["constant_term"].asReal(), 1.0);
    EXPECT_EQ(notation(full["rayleigh_config"]), notation(dflt["rayleigh_config"]));
    EXPECT_EQ(notation(full["mie_config"]), notation(dflt["mie_config"]));
    const QDSD partial = validated(dflt, true, true);
    EXPECT_FALSE(partial.has("sun_scale"));

    QDTestSky sky(dflt);
    // The sky is built on the unvalidated defaults, so it reports 15000 here where the validated
    // copy above holds 2000.
    EXPECT_EQ(sky.getDomeRadius(), 15000.f);
    EXPECT_EQ(sky.getDomeOffset(), 0.96f);
    EXPECT_TRUE(sky.getSunTextureId().isNull());
    EXPECT_EQ(sky.getCloudVariance(), 0.0f);
}

TEST(QDSettingsSkyTest, ValidationRepairsAndRejects)
{
    struct Case
    {
        const char* key;
        QDSD value;
        // The flag that validation must report. On rejection, expected repeats the input, since a
        // value of the wrong shape or type stays in the map unchanged.
        bool success;
        QDSD expected;
    };
    // Numbers out of range are pulled to the nearest limit element by element: in glow, 50 becomes
    // 40 and -20 becomes -10 while 7 and 9 stay. A rotation of length 2 is normalised. The
    // sun_arc_radians limit is a float, hence double(0.1f) and not 0.1. An id given as a string is
    // rejected, even when its text has the form of a UUID.
    const Case cases[] = {
        {"cloud_scale", 5.0, true, 3.0},
        {"gamma", -1.0, true, 0.0},
        {"sun_arc_radians", 0.5, true, double(0.1f)},
        {"glow", qdArrayOf({50, 7, -20, 9}), true, qdArrayOf({40.0, 7, -10.0, 9})},
        {"cloud_pos_density1", qdArrayOf({2, 2, 2, 5}), true, qdArrayOf({1.0, 1.0, 2, 5})},
        {"sun_rotation", qdArrayOf({0.0, 0.0, 0.0, 2.0}), true, qdArrayOf({0.0, 0.0, 0.0, 1.0})},
        {"sun_rotation", qdArrayOf({0.0, 0.0, 1.0}), false, qdArrayOf({0.0, 0.0, 1.0})},
        {"sun_rotation", 1.0, false, 1.0},
        {"bloom_id", "3c59f7fe-9dc8-47f9-8aaf-a9dd1fbc3bef", false, "3c59f7fe-9dc8-47f9-8aaf-a9dd1fbc3bef"},
    };
    for (const Case& c : cases)
    {
        // Each case starts from fresh defaults, so the reported success depends on the one changed
        // member.
        QDSD map = QDSettingsSky::defaults();
        map[c.key] = c.value;
        const QDSD out = validated(map, c.success);
        EXPECT_EQ(notation(out[c.key]), notation(c.expected)) << c.key;
    }

    // A missing planet_radius fails validation, whereas a missing dome_radius is accepted and is
    // not filled in.
    QDSD missing = QDSettingsSky::defaults();
    missing.erase("planet_radius");
    validated(missing, false);
    QDSD optional = QDSettingsSky::defaults();
    optional.erase("dome_radius");
    EXPECT_FALSE(validated(optional).has("dome_radius"));

    // Members that the validation list does not accept are dropped without failing the map.
    QDSD extra = QDSettingsSky::defaults();
    extra["ambient"] = qdArrayOf({1, 1, 1});
    extra["east_angle"] = 1.0;
    const QDSD stripped = validated(extra);
    EXPECT_FALSE(stripped.has("ambient"));
    EXPECT_FALSE(stripped.has("east_angle"));
}

TEST(QDSettingsSkyTest, DensityProfileLayers)
{
    EXPECT_EQ(QDSettingsSky::createDensityProfileLayer(1, 2, 3, 4, 5).size(), 5u);
    EXPECT_EQ(QDSettingsSky::createDensityProfileLayer(1, 2, 3, 4, 5, 0.5f).size(), 6u);

    qdtest::LogCapture log;
    // Anisotropy has no place in a Rayleigh layer: the member is removed, a warning is logged and
    // the call returns false.
    QDSD rayleigh_with_aniso = qdArrayOf({QDSettingsSky::createDensityProfileLayer(0, 1, 0, 0, 0, 0.5f)});
    EXPECT_FALSE(QDSettingsSky::validateRayleighLayers(rayleigh_with_aniso, 0));
    EXPECT_FALSE(rayleigh_with_aniso[0].has("anisotropy"));
    EXPECT_TRUE(log.contains("Rayleigh Config Validation warnings: "));

    QDSD wide = QDSD::emptyArray();
    // A number out of range is a repair and not an error, so 40000 becomes 32768 and the result is
    // still true.
    wide.append(QDSD().with("width", 40000.0));
    EXPECT_TRUE(QDSettingsSky::validateMieLayers(wide, 0));
    EXPECT_EQ(wide[0]["width"].asReal(), 32768.0);

    QDSD with_number = qdArrayOf({QDSettingsSky::createDensityProfileLayer(0, 1, 0, 0, 0), 5});
    EXPECT_FALSE(QDSettingsSky::validateAbsorptionLayers(with_number, 0));

    QDSD bad_then_good = qdArrayOf({QDSD().with("width", "wide"), QDSD().with("width", 40000.0)});
    EXPECT_FALSE(QDSettingsSky::validateRayleighLayers(bad_then_good, 0));
    EXPECT_EQ(bad_then_good[1]["width"].asReal(), 32768.0) << "the later layer is still repaired";

    // Arrays inside arrays are followed down to their layers, where exp_term is cut from 3 to 2.
    QDSD nested = qdArrayOf({qdArrayOf({QDSD().with("exp_term", 3.0)})});
    EXPECT_TRUE(QDSettingsSky::validateRayleighLayers(nested, 0));
    EXPECT_EQ(nested[0][0]["exp_term"].asReal(), 2.0);

    // Wrapping the layer in 100 arrays goes past the depth that validation is willing to follow.
    QDSD deep = QDSettingsSky::createDensityProfileLayer(0, 1, 0, 0, 0);
    for (int i = 0; i < 100; ++i)
    {
        deep = qdArrayOf({deep});
    }
    EXPECT_FALSE(QDSettingsSky::validateRayleighLayers(deep, 0)) << "nesting is bounded";

    QDSD haze;
    haze["density_multiplier"] = 0.0;
    // Just the first element is changed, from 5 to 3. The fourth keeps its 7 although it is larger
    // than that limit.
    haze["ambient"] = qdArrayOf({5, 1, 1, 7});
    EXPECT_TRUE(QDSettingsSky::validateLegacyHaze(haze, 0));
    EXPECT_EQ(haze["density_multiplier"].asReal(), double(0.0001f));
    EXPECT_EQ(notation(haze["ambient"]), notation(qdArrayOf({3.0, 1, 1, 7})));
}

TEST(QDSettingsSkyTest, HazeValuesAndLightPath)
{
    // With an empty map the getters fall back on their built-in haze values.
    QDTestSky bare(QDSD::emptyMap());
    EXPECT_FLOAT_EQ(bare.getHazeDensity(), 0.7f);
    EXPECT_FLOAT_EQ(bare.getBlueDensity().mV[1], 0.4487f);
    // Total density is blue density plus haze density, in green 0.4487 + 0.7 = 1.1487.
    const QDColor3 total = bare.getTotalDensity();
    EXPECT_NEAR(total.mV[0], 0.9447, 1e-5);
    EXPECT_NEAR(total.mV[2], 1.4599, 1e-5);
    // Attenuation counts a quarter of the haze density: in green (0.4487 + 0.7 * 0.25) * 0.0001 *
    // 1000 = 0.06237, where 0.0001 is the density multiplier.
    const QDColor3 atten = bare.getLightAttenuation(1000.f);
    EXPECT_NEAR(atten.mV[0], 0.04197, 1e-5);
    EXPECT_NEAR(atten.mV[1], 0.06237, 1e-5);
    EXPECT_NEAR(atten.mV[2], 0.09349, 1e-5);
    // Transmittance is exp(-total density * multiplier * distance): in green exp(-1.1487 * 0.1) =
    // 0.89148. The fast variant takes the total ready-made and must agree to the last bit.
    const QDColor3 trans = bare.getLightTransmittance(1000.f);
    EXPECT_NEAR(trans.mV[0], 0.90986, 1e-5);
    EXPECT_NEAR(trans.mV[1], 0.89148, 1e-5);
    EXPECT_NEAR(trans.mV[2], 0.86417, 1e-5);
    const QDColor3 fast = QDSettingsSky::getLightTransmittanceFast(total, bare.getDensityMultiplier(), 1000.f);
    EXPECT_EQ(fast.mV[1], trans.mV[1]);
    EXPECT_EQ(bare.getLightAttenuation(0.f).mV[0], 0.f);
    EXPECT_EQ(bare.getLightTransmittance(0.f).mV[2], 1.f);

    QDSD both;
    // A value inside legacy_haze wins over the same name at the top level, so 1.5 beats 2.5. The
    // horizon is missing there and is taken from the top level.
    both["legacy_haze"] = QDSD().with("haze_density", 1.5);
    both["haze_density"] = 2.5;
    both["haze_horizon"] = 0.3;
    QDTestSky layered(both);
    EXPECT_FLOAT_EQ(layered.getHazeDensity(), 1.5f);
    EXPECT_FLOAT_EQ(layered.getHazeHorizon(), 0.3f);

    QDSD with_asset;
    with_asset["asset_id"] = QDUUID("12345678-1234-1234-1234-123456789abc");
    QDTestSky setter(with_asset);
    setter.updateSettings();
    // Changing a value drops asset_id, and the new legacy_haze holds the one member that was set,
    // with no defaults copied in beside it.
    setter.setHazeDensity(2.f);
    EXPECT_TRUE(setter.isDirty());
    EXPECT_FALSE(setter.getSettings().has("asset_id"));
    EXPECT_EQ(setter.getSettings()["legacy_haze"].size(), 1u);
    EXPECT_EQ(setter.getSettings()["legacy_haze"]["haze_density"].asReal(), 2.0);

    const QDColor3 gc = QDSettingsSky::gammaCorrect(QDColor3(0.25f, 0.6f, -1.f), 7.f);
    // The results match doubling and then limiting to 0..1: 0.25 gives 0.5, 0.6 gives 1.2 and so
    // 1, and -1 gives 0.
    EXPECT_EQ(gc, QDColor3(0.5f, 1.f, 0.f));
}

TEST(QDSettingsSkyTest, HeavenlyBodiesAndLight)
{
    struct Case
    {
        const char* label;
        QDSD sun;
        QDSD moon;
        bool sun_up;
        float light_z;
        float glow;
    };
    // The directions have unit length, for example 0.75 + 0.25 = 1. With the sun down, the light
    // comes from the moon at z = 0.2. With both down it points straight down, although the sun's
    // own z is -0.5.
    const Case cases[] = {
        {"sun overhead", rotationTo(0, 0, 1), rotationTo(0, 0, -1), true, 1.f, 1.f},
        {"moon only", rotationTo(0, std::sqrt(0.75f), -0.5f), rotationTo(0, std::sqrt(0.96f), 0.2f), false, 0.2f,
         0.5f * 0.25f},
        {"both down", rotationTo(0, std::sqrt(0.75f), -0.5f), rotationTo(0, 0, -1), false, -1.f, 0.f},
    };
    for (const Case& c : cases)
    {
        QDSD map = QDSettingsSky::defaults();
        map["sun_rotation"] = c.sun;
        map["moon_rotation"] = c.moon;
        // This brightness is the 0.5 in the glow expected for the moon, 0.5 * 0.25.
        map["moon_brightness"] = 0.5;
        QDTestSky sky(map);
        EXPECT_EQ(sky.getIsSunUp(), c.sun_up) << c.label;
        EXPECT_NEAR(sky.getLightDirection().mV[2], c.light_z, 1e-5) << c.label;
        EXPECT_NEAR(sky.getSunMoonGlowFactor(), c.glow, 1e-6) << c.label;
    }

    QDSD no_path = QDSettingsSky::defaults();
    // With max_y at zero the sunlight colour comes through undimmed.
    no_path["max_y"] = 0.0;
    QDTestSky flat(no_path);
    EXPECT_EQ(flat.getSunDiffuse(), flat.getSunlightColor());
    EXPECT_EQ(flat.getTotalAmbient(), QDColor4(0.25f, 0.25f, 0.25f, 1.f));

    QDTestSky changing(QDSettingsSky::defaults());
    // Reading the value before the change makes the sky work out its derived colours once, so
    // stale ones would show up afterwards.
    const QDColor3 before = changing.getSunDiffuse();
    changing.setSunlightColor(QDColor3(0.f, 0.f, 0.f));
    EXPECT_EQ(changing.getSunlightColor(), QDColor3(0.f, 0.f, 0.f));
    EXPECT_NE(changing.getSunDiffuse(), before) << "derived values follow the change";
    EXPECT_EQ(changing.getMoonlightColor(), changing.getSunlightColor());

    qdtest::LogCapture log;
    QDSD degenerate = QDSettingsSky::defaults();
    // A rotation of all zeros gives no direction. The sky reports it in the log and still counts
    // the sun as up.
    degenerate["sun_rotation"] = qdArrayOf({0.0, 0.0, 0.0, 0.0});
    QDTestSky zero(degenerate);
    EXPECT_TRUE(zero.getIsSunUp());
    EXPECT_TRUE(log.contains("Zero length sun direction."));
}

TEST(QDSettingsSkyTest, BlendsTowardAnotherSky)
{
    QDSD a_map = QDSettingsSky::defaults();
    a_map.erase("cloud_id");
    a_map["gamma"] = 1.0;
    QDSD b_map = QDSettingsSky::defaults();
    b_map["gamma"] = 3.0;
    b_map["cloud_shadow"] = 0.8;
    b_map["sun_id"] = QDUUID("12345678-1234-1234-1234-123456789abc");
    auto a = std::make_shared<QDTestSky>(a_map);
    auto b = std::make_shared<QDTestSky>(b_map);
    // A quarter of the way from a to b: gamma goes from 1 to 1 + 0.25 * 2 = 1.5, and the cloud
    // shadow reaches 0.25 * 0.8 = 0.2. Textures are not mixed; the one of b is kept as the next
    // texture.
    a->blend(b, 0.25);
    EXPECT_EQ(a->getCloudNoiseTextureId(), QDSettingsSky::GetDefaultCloudNoiseTextureId());
    EXPECT_NEAR(a->getCloudShadow(), 0.2, 1e-6);
    EXPECT_EQ(a->getNextCloudNoiseTextureId(), QDSettingsSky::GetDefaultCloudNoiseTextureId());
    EXPECT_FLOAT_EQ(a->getGamma(), 1.5f);
    EXPECT_EQ(a->getNextSunTextureId(), QDUUID("12345678-1234-1234-1234-123456789abc"));
    EXPECT_EQ(a->getBlendFactor(), 0.25);
    EXPECT_TRUE(a->isVeryDirty());
    // Replacing the settings, even with the sky's own, forgets the next textures left by the
    // blend.
    a->replaceSettings(a->getSettings());
    EXPECT_TRUE(a->getNextSunTextureId().isNull());

    qdtest::LogCapture log;
    // Water cannot be an end for a sky: nothing is mixed, yet the blend factor still takes the new
    // 0.5.
    a->blend(std::make_shared<QDTestWater>(), 0.5);
    EXPECT_TRUE(log.contains("Could not cast end settings to sky. No blend performed."));
    EXPECT_EQ(a->getBlendFactor(), 0.5);

    QDSD haze_map = QDSettingsSky::defaults();
    haze_map["legacy_haze"] = QDSD().with("haze_density", 1.0);
    auto c = std::make_shared<QDTestSky>(QDSettingsSky::defaults());
    c->blend(std::make_shared<QDTestSky>(haze_map), 0.5);
    EXPECT_TRUE(c->getSettings()["legacy_haze"].has("ambient")) << "ambient follows the end sky into legacy_haze";
}

TEST(QDSettingsSkyTest, LegacyTranslation)
{
    QDSD angles;
    angles["east_angle"] = 0.0;
    // Half of pi puts the sun at the zenith and the moon exactly opposite.
    angles["sun_angle"] = 1.5707964;
    const QDSD sky = QDSettingsSky::translateLegacySettings(angles);
    ASSERT_TRUE(sky.isMap());
    QDTestSky translated(sky);
    EXPECT_NEAR(translated.getSunDirection().mV[2], 1.0, 1e-5);
    EXPECT_NEAR(translated.getMoonDirection().mV[2], -1.0, 1e-5);
    EXPECT_EQ(notation(sky["gamma"]), notation(QDSettingsSky::defaults()["gamma"]));

    // An east angle alone gives nothing to translate, and the result is undefined and not a map of
    // defaults.
    QDSD east_only;
    east_only["east_angle"] = 1.0;
    EXPECT_TRUE(QDSettingsSky::translateLegacySettings(east_only).isUndefined());

    QDSD legacy;
    // Legacy scroll rates are stored with 10 added, so 10.5 means 0.5. The x rate would be 0.2 but
    // is switched off by the flag below; once the flags are erased, 0.2 comes through.
    legacy["cloud_scroll_rate"] = qdArrayOf({10.2, 10.5});
    legacy["enable_cloud_scroll"] = qdArrayOf({false, true});
    // The star brightness is scaled by 250, from 2 to 500.
    legacy["star_brightness"] = 2.0;
    // Legacy scalars come as arrays whose first element counts, and haze values move into
    // legacy_haze.
    legacy["haze_density"] = qdArrayOf({0.7, 0, 0, 1});
    legacy["sunlight_color"] = qdArrayOf({0.1, 0.2, 0.3, 0.4});
    legacy["gamma"] = qdArrayOf({2.0});
    const QDSD out = QDSettingsSky::translateLegacySettings(legacy);
    EXPECT_NEAR(out["cloud_scroll_rate"][0].asReal(), 0.0, 1e-6);
    EXPECT_NEAR(out["cloud_scroll_rate"][1].asReal(), 0.5, 1e-6);
    EXPECT_EQ(out["star_brightness"].asReal(), 500.0);
    EXPECT_NEAR(out["legacy_haze"]["haze_density"].asReal(), 0.7, 1e-6);
    EXPECT_EQ(out["sunlight_color"].size(), 4u);
    EXPECT_EQ(out["gamma"].asReal(), 2.0);
    legacy.erase("enable_cloud_scroll");
    EXPECT_NEAR(QDSettingsSky::translateLegacySettings(legacy)["cloud_scroll_rate"][0].asReal(), 0.2, 1e-6);
    validated(out);
}

} // namespace
