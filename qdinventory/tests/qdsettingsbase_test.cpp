/*
 * Checks how settings values and maps are mixed, validated, hashed and cloned, first through plain
 * calls on a water object and then through blenders that drive a target over time. Most cases
 * start from the water defaults map, change one or two keys and compare the outcome with numbers
 * worked out by hand. Validation edits the map it is given, so a case that needs the same input
 * twice copies it first. LogCapture stands beside the calls whose only visible sign of trouble is
 * a message. The blender cases read one value, fresnel_offset, back from the target to see how far
 * a blend has got.
 */
#include "qdframetimer.h"
#include "qdlogcapture.h"
#include "qdrunframe.h"
#include "qdsettingsblender.h"
#include "qdsettingstestclasses.h"
#include "qdsettingswater.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

// Each value type has its own mixing rule, and the type of the first operand decides the type of
// the result.
TEST(QDSettingsBaseTest, InterpolatesValuesByType)
{
    QDTestWater water;
    qdtest::LogCapture log;
    const QDSettingsBase::parammapping_t none;
    const QDSettingsBase::stringset_t noslerp;
    // 1.0 + (3.0 - 1.0) * 0.25 = 1.5.
    EXPECT_EQ(water.interpolateSDValue("r", QDSD(1.0), QDSD(3.0), none, 0.25, noslerp).asReal(), 1.5);
    // The midpoint 2.5 comes back as the integer 3: the result is rounded instead of truncated and
    // does not turn into a real.
    const QDSD i = water.interpolateSDValue("i", QDSD(1), QDSD(4), none, 0.5, noslerp);
    EXPECT_TRUE(i.isInteger());
    EXPECT_EQ(i.asInteger(), 3);
    // Strings cannot be mixed, so one side is picked. At exactly 0.5 the first still wins; the
    // switch comes just above it.
    EXPECT_EQ(water.interpolateSDValue("s", QDSD("a"), QDSD("b"), none, 0.5, noslerp).asString(), "a");
    EXPECT_EQ(water.interpolateSDValue("s", QDSD("a"), QDSD("b"), none, 0.51, noslerp).asString(), "b");
    EXPECT_FALSE(log.contains("mismatched"));
    // Integer against real warns and still yields an integer, even at mix 1.0 where the second
    // operand would otherwise win outright. The check before this line shows that the earlier
    // calls gave no such warning.
    const QDSD mixed = water.interpolateSDValue("m", QDSD(1), QDSD(2.0), none, 1.0, noslerp);
    EXPECT_TRUE(mixed.isInteger());
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Setting lerp between mismatched types for 'm'."));
    // The longer array sets the size. Element 0 is (1 + 3) / 2 = 2.0; element 1 has no partner and
    // is mixed with zero, so 2 becomes 1.0.
    const QDSD arr = water.interpolateSDValue("a", qdArrayOf({1, 2}), qdArrayOf({3}), none, 0.5, noslerp);
    ASSERT_EQ(arr.size(), 2u);
    EXPECT_EQ(arr[0].asReal(), 2.0);
    EXPECT_EQ(arr[1].asReal(), 1.0);
    // A null id on the other side never replaces a real one, not even at mix 1.0.
    const QDUUID id("12345678-1234-1234-1234-123456789abc");
    EXPECT_EQ(water.interpolateSDValue("u", QDSD(id), QDSD(QDUUID::null), none, 1.0, noslerp).asUUID(), id);

    // Listing the key in the last argument selects spherical mixing. Halfway between no rotation
    // and a half turn about z is a quarter turn, so z and w are both sqrt(0.5), about 0.707; plain
    // averaging would leave 0.5 in each.
    const QDSD q = water.interpolateSDValue("q", qdArrayOf({0.0, 0.0, 0.0, 1.0}),
                                            qdArrayOf({0.0, 0.0, 1.0, 0.0}), none, 0.5, {"q"});
    EXPECT_NEAR(q[2].asReal(), std::sqrt(0.5), 1e-6);
    EXPECT_NEAR(q[3].asReal(), std::sqrt(0.5), 1e-6);
}

// Covers keys found on one side only, keys with a registered default, and the two keys, flags and
// hash, that are not averaged.
TEST(QDSettingsBaseTest, InterpolatesMapsWithSkipKeysAndDefaults)
{
    QDTestWater water;
    QDSD own;
    own["only_own"] = 5.0;
    own["flags"] = 1;
    own["hash"] = 11;
    own["both"] = 0.0;
    QDSD other;
    other["only_other"] = 9.0;
    other["with_default"] = 4.0;
    other["nested"] = QDSD().with("x", 2.0);
    other["flags"] = 4;
    other["hash"] = 22;
    other["both"] = 10.0;
    QDSettingsBase::parammapping_t defaults;
    // The default stands in for the value missing from own: halfway from 2.0 to 4.0 gives the 3.0
    // expected below. Without a default, as with only_other, the key is left out of the result.
    defaults["with_default"] = QDSettingsBase::DefaultParam(0, QDSD(2.0));

    const QDSD result = water.interpolateSDMap(own, other, defaults, 0.5);
    EXPECT_EQ(result["only_own"].asReal(), 5.0);
    EXPECT_FALSE(result.has("only_other"));
    EXPECT_EQ(result["with_default"].asReal(), 3.0);
    EXPECT_TRUE(result["nested"].isUndefined()) << "a map only on the other side keeps only its map entries";
    // Flags are combined bit by bit, 1 | 4 = 5, where a numeric mix would give about 2.5. The hash
    // is taken whole from the other side.
    EXPECT_EQ(result["flags"].asInteger(), 5);
    EXPECT_EQ(result["hash"].asInteger(), 22);
    EXPECT_EQ(result["both"].asReal(), 5.0);

    // With both keys gone from own, the values in other are not carried over: flags and hash need
    // an entry on the own side to appear in the result.
    own.erase("flags");
    own.erase("hash");
    const QDSD no_flags = water.interpolateSDMap(own, other, defaults, 0.5);
    EXPECT_FALSE(no_flags.has("flags"));
    EXPECT_FALSE(no_flags.has("hash"));
    EXPECT_TRUE(water.interpolateSDMap(QDSD::emptyMap(), QDSD::emptyMap(), defaults, 0.5).isUndefined());
}

// Follows one object through edits, a lerp and a full replacement, then looks at what counts
// towards the hash and what a clone keeps.
TEST(QDSettingsBaseTest, FlagsHashAndCopies)
{
    QDTestWater water(QDSettingsWater::defaults());
    EXPECT_TRUE(water.isDirty());
    EXPECT_FALSE(water.isVeryDirty());
    // Bringing the object up to date here keeps the next dirty check from merely repeating the
    // state left by the constructor.
    water.updateSettings();
    water.setQDSD("asset_id", QDUUID("12345678-1234-1234-1234-123456789abc"));
    EXPECT_TRUE(water.isDirty());
    EXPECT_TRUE(water.getSettings().has("asset_id"));
    // Setting another value drops asset_id from the map, so code that wants to keep the id has to
    // write it last.
    water.setQDSD("scale_above", 0.5);
    EXPECT_FALSE(water.getSettings().has("asset_id"));

    // The id is put back so that the lerp has something to remove.
    water.setQDSD("asset_id", QDUUID("12345678-1234-1234-1234-123456789abc"));
    QDTestWater other(QDSettingsWater::defaults());
    water.lerpSettings(other, 0.5);
    EXPECT_FALSE(water.getSettings().has("asset_id"));

    // Replacing the whole map raises the stronger very-dirty state, which construction did not,
    // and leaves the blend factor at 0.0.
    water.replaceSettings(QDSettingsWater::defaults());
    EXPECT_TRUE(water.isVeryDirty());
    EXPECT_EQ(water.getBlendFactor(), 0.0);

    QDSD a = QDSettingsWater::defaults();
    QDSD b = a;
    // The name, id and hash entries do not affect the computed hash, so two settings that differ
    // only in these compare equal. A real parameter such as scale_above does change it.
    b["name"] = "renamed";
    b["id"] = QDUUID("12345678-1234-1234-1234-123456789abc");
    b["hash"] = 99;
    EXPECT_EQ(QDTestWater(a).getHash(), QDTestWater(b).getHash());
    b["scale_above"] = 0.1;
    EXPECT_NE(QDTestWater(a).getHash(), QDTestWater(b).getHash());
    QDSD text;
    text["v"] = "";
    QDSD binary;
    binary["v"] = QDSD::Binary();
    EXPECT_NE(QDTestWater(text).getHash(), QDTestWater(binary).getHash());

    // The clone takes over flags and arrays with all their elements, but an empty map does not
    // survive as a map.
    QDSD flagged = QDSettingsWater::defaults();
    flagged["flags"] = int(QDSettingsBase::FLAG_NOMOD);
    flagged["empty"] = QDSD::emptyMap();
    const QDSettingsBase::ptr_t clone = QDTestWater(flagged).buildDerivedClone();
    EXPECT_EQ(clone->getFlags(), QDSettingsBase::FLAG_NOMOD);
    EXPECT_TRUE(clone->getSettings()["empty"].isUndefined()) << "empty maps copy as undefined values";
    EXPECT_EQ(clone->getSettings()["wave1_direction"].size(), 2u);
}

// Validation corrects the caller's map in place and reports through the result: corrections become
// warnings and leave success true, while errors turn it false.
TEST(QDSettingsValidationTest, CommonRulesAndStripping)
{
    qdtest::LogCapture log;
    QDSD settings = QDSettingsWater::defaults();
    // 100 characters are cut to 63, and the unknown key foo is removed. Neither makes validation
    // fail.
    settings["name"] = std::string(100, 'n');
    settings["foo"] = 1;
    QDSD result = QDSettingsBase::settingValidation(settings, QDSettingsWater::validationList());
    EXPECT_TRUE(result["success"].asBoolean());
    EXPECT_EQ(settings["name"].asString().size(), 63u);
    EXPECT_FALSE(settings.has("foo"));
    EXPECT_FALSE(settings.has("transparent_texture"));
    EXPECT_EQ(result["warnings"].size(), 2u);

    // An asset id that does not parse is an error and not something to strip, so the offending
    // value stays in the map.
    QDSD bad_asset = QDSettingsWater::defaults();
    bad_asset["asset_id"] = "not an id";
    result = QDSettingsBase::settingValidation(bad_asset, QDSettingsWater::validationList());
    EXPECT_FALSE(result["success"].asBoolean());
    EXPECT_EQ(result["errors"][0].asString(), "Invalid asset Id");
    EXPECT_TRUE(bad_asset.has("asset_id"));

    QDSD missing = QDSettingsWater::defaults();
    missing.erase("scale_below");
    // Copied before the first validation, so that the partial run starts from a map which no
    // earlier call has edited.
    QDSD partial = missing;
    result = QDSettingsBase::settingValidation(missing, QDSettingsWater::validationList());
    EXPECT_FALSE(result["success"].asBoolean());
    EXPECT_EQ(result["errors"][0].asString(),
              "Settings QDSD fails validation and could not be corrected for 'scale_below'!\n");
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Missing required setting 'scale_below' with no default."));
    // The last argument asks for partial validation: a missing required setting is then accepted,
    // and it is not filled in either.
    result = QDSettingsBase::settingValidation(partial, QDSettingsWater::validationList(), true);
    EXPECT_TRUE(result["success"].asBoolean());
    EXPECT_FALSE(partial.has("scale_below"));

    // A real cannot stand for a texture id. The failed entry keeps its 1.5 instead of being erased
    // or defaulted.
    QDSD wrong_type = QDSettingsWater::defaults();
    wrong_type["normal_map"] = 1.5;
    result = QDSettingsBase::settingValidation(wrong_type, QDSettingsWater::validationList());
    EXPECT_FALSE(result["success"].asBoolean());
    EXPECT_TRUE(log.contains("Setting 'normal_map' is incorrect type."));
    EXPECT_EQ(wrong_type["normal_map"].asReal(), 1.5);

    // A key that is present but undefined is treated like a missing one, so the validator's
    // default of 7.0 is written into the map.
    const QDSettingsBase::validation_list_t with_default = {
        QDSettingsBase::Validator("d", true, QDSD::TypeReal, {}, QDSD(7.0))};
    QDSD undefined_value;
    undefined_value["d"] = QDSD();
    QDSettingsBase::settingValidation(undefined_value, with_default);
    EXPECT_EQ(undefined_value["d"].asReal(), 7.0);
}

// Calls the verifiers directly. They change the value they are given and return false only when it
// cannot be repaired.
TEST(QDSettingsValidationTest, VerifyFunctions)
{
    using V = QDSettingsBase::Validator;
    const QDSD unit = qdArrayOf({0.0, 1.0});
    struct RangeCase
    {
        QDSD in;
        QDSD out;
    };
    // Values outside 0 to 1 are clamped to the nearer bound. The integer 1 is already in range and
    // must keep its integer type, which is why the loop compares types as well as numbers.
    const RangeCase ranges[] = {{QDSD(2.0), QDSD(1.0)}, {QDSD(-0.5), QDSD(0.0)}, {QDSD(1), QDSD(1)},
                                {QDSD(0.5), QDSD(0.5)}};
    for (const RangeCase& c : ranges)
    {
        QDSD value = c.in;
        EXPECT_TRUE(V::verifyFloatRange(value, 0, unit));
        EXPECT_EQ(value.type(), c.out.type());
        EXPECT_EQ(value.asReal(), c.out.asReal());
    }

    // Each component has its own bounds, and "*" leaves one unbounded, so 9 passes. A clamped
    // component becomes real (4 to 3.0, -1 to 0.0), while one in range keeps its type.
    QDSD vec = qdArrayOf({4, -1, 1, 9});
    V::verifyVectorMinMax(vec, 0, qdArrayOf({0, 0, 0, "*"}), qdArrayOf({3, 3, 3, "*"}));
    EXPECT_TRUE(vec[0].isReal());
    EXPECT_EQ(vec[0].asReal(), 3.0);
    EXPECT_EQ(vec[1].asReal(), 0.0);
    EXPECT_TRUE(vec[2].isInteger());
    EXPECT_EQ(vec[3].asInteger(), 9);
    // The bounds cover only the first component. The third finds no entry and ends up at 0.0, so
    // bounds arrays need to be as long as the vector.
    QDSD past_bounds = qdArrayOf({5.0, 5.0, 5.0});
    V::verifyVectorMinMax(past_bounds, 0, qdArrayOf({0}), qdArrayOf({1}));
    EXPECT_EQ(past_bounds[2].asReal(), 0.0);

    // A zero quaternion has no direction to normalise and becomes the identity, w = 1. Length 2 is
    // divided out, and an array without four components is refused.
    QDSD zero = qdArrayOf({0.0, 0.0, 0.0, 0.0});
    EXPECT_TRUE(V::verifyQuaternionNormal(zero, 0));
    EXPECT_EQ(zero[3].asReal(), 1.0);
    QDSD two = qdArrayOf({0.0, 0.0, 0.0, 2.0});
    EXPECT_TRUE(V::verifyQuaternionNormal(two, 0));
    EXPECT_EQ(two[3].asReal(), 1.0);
    QDSD three = qdArrayOf({0.0, 0.0, 1.0});
    EXPECT_FALSE(V::verifyQuaternionNormal(three, 0));
}

TEST(QDSettingsWaterTest, DefaultsValidationAndLegacy)
{
    // The argument matters only on the first call in the process. Another test may already have
    // called defaults(), so both scales are accepted here, and the later call with 0.9 must return
    // the same one.
    const QDSD defaults = QDSettingsWater::defaults(0.5f);
    const float scale = float(defaults["normal_scale"][0].asReal());
    EXPECT_TRUE(scale == 2.0f || scale == 1.75f) << "fixed by whichever call came first";
    EXPECT_EQ(QDSettingsWater::defaults(0.9f)["normal_scale"][0].asReal(), scale);
    EXPECT_EQ(defaults["type"].asString(), "water");

    QDSD settings = QDSettingsWater::defaults();
    // Each value lies outside its range and is pulled to the nearest limit: 0.9 to 0.5, 1.5 to
    // 1.0, -0.2 to 0.0 and 25 to 20. The blue component is in range and stays as it is.
    settings["blur_multiplier"] = 0.9;
    settings["water_fog_color"] = qdArrayOf({1.5, -0.2, 0.5});
    settings["wave1_direction"] = qdArrayOf({25, 0});
    EXPECT_TRUE(QDSettingsBase::settingValidation(settings, QDSettingsWater::validationList())["success"].asBoolean());
    EXPECT_EQ(settings["blur_multiplier"].asReal(), 0.5);
    EXPECT_EQ(settings["water_fog_color"][0].asReal(), 1.0);
    EXPECT_EQ(settings["water_fog_color"][1].asReal(), 0.0);
    EXPECT_EQ(settings["water_fog_color"][2].asReal(), 0.5);
    EXPECT_EQ(settings["wave1_direction"][0].asReal(), 20.0);

    QDTestWater object(QDSettingsWater::defaults());
    object.setQDSD("type", QDSD());
    // The replacement map has no type key at all, so the "water" read after validate() must have
    // been put there by validation.
    object.replaceSettings([] {
        QDSD s = QDSettingsWater::defaults();
        s.erase("type");
        return s;
    }());
    EXPECT_TRUE(object.validate());
    EXPECT_EQ(object.getSettings()["type"].asString(), "water");

    // One legacy key is enough to get a full water map: keys not given are filled from the
    // defaults. The expected 0.2f is widened to double because the stored value began as a float
    // and differs from the double 0.2.
    QDSD legacy;
    legacy["fresnelScale"] = 0.7;
    const QDSD translated = QDSettingsWater::translateLegacySettings(legacy);
    EXPECT_NEAR(translated["fresnel_scale"].asReal(), 0.7, 1e-6);
    EXPECT_EQ(translated["scale_below"].asReal(), double(0.2f));
    EXPECT_EQ(translated["transparent_texture"].asUUID(), QDSettingsWater::GetDefaultTransparentTextureAssetId());
    EXPECT_TRUE(QDSettingsWater::translateLegacySettings(QDSD::emptyMap()).isUndefined());

    // Legacy vectors may carry extra components. The fog colour is cut from four to three and the
    // wave direction from three to two.
    QDSD legacy_vectors;
    legacy_vectors["waterFogColor"] = qdArrayOf({0.1, 0.2, 0.3, 1.0});
    legacy_vectors["wave2Dir"] = qdArrayOf({1.0, 2.0, 3.0});
    legacy_vectors["normalMap"] = QDUUID("12345678-1234-1234-1234-123456789abc");
    const QDSD vectors = QDSettingsWater::translateLegacySettings(legacy_vectors);
    EXPECT_EQ(vectors["water_fog_color"].size(), 3u);
    EXPECT_EQ(vectors["wave2_direction"].size(), 2u);
    EXPECT_EQ(vectors["normal_map"].asUUID(), QDUUID("12345678-1234-1234-1234-123456789abc"));
}

// Blending mixes numbers but keeps both normal maps available, and the fog cases pin down the
// exponent rules.
TEST(QDSettingsWaterTest, BlendAndFogDensity)
{
    QDSD a_map = QDSettingsWater::defaults();
    a_map["fresnel_offset"] = 0.0;
    QDSD b_map = QDSettingsWater::defaults();
    b_map["fresnel_offset"] = 1.0;
    b_map["normal_map"] = QDUUID("12345678-1234-1234-1234-123456789abc");
    auto a = std::make_shared<QDTestWater>(a_map);
    auto b = std::make_shared<QDTestWater>(b_map);
    // fresnel_offset moves from 0.0 to 0.3. Texture ids cannot be mixed, so a keeps its own as the
    // current map and exposes b's as the next one.
    a->blend(b, 0.3);
    EXPECT_NEAR(a->getSettings()["fresnel_offset"].asReal(), 0.3, 1e-6);
    EXPECT_EQ(a->getNormalMapID(), QDSettingsWater::GetDefaultWaterNormalAssetId());
    EXPECT_EQ(a->getNextNormalMapID(), QDUUID("12345678-1234-1234-1234-123456789abc"));
    EXPECT_EQ(a->getBlendFactor(), 0.3);

    qdtest::LogCapture log;
    // Without usable end settings nothing is mixed, yet the new factor 0.6 is still recorded.
    a->blend(nullptr, 0.6);
    EXPECT_TRUE(log.contains("Could not cast end settings to water. No blend performed."));
    EXPECT_EQ(a->getBlendFactor(), 0.6);

    struct FogCase
    {
        double density, mod;
        bool underwater;
        float expected;
    };
    // Under water the density is raised to the modifier: (-2)^2 = 4. A negative density with a
    // fractional modifier has no real power and gives 1, a modifier of 0 leaves 3 unchanged, and
    // 20 is limited to 10, so 2^10 = 1024. Above water the density is returned as it is, even when
    // negative.
    const FogCase fog[] = {{-2, 2.5, true, 1.0f}, {-2, 2, true, 4.0f}, {-2, 2.5, false, -2.0f}, {3, 0, true, 3.0f},
                           {2, 20, true, 1024.0f}};
    for (const FogCase& c : fog)
    {
        QDSD map = QDSettingsWater::defaults();
        map["water_fog_density"] = c.density;
        map["underwater_fog_mod"] = c.mod;
        EXPECT_FLOAT_EQ(QDTestWater(map).getModifiedWaterFogDensity(c.underwater), c.expected)
            << c.density << " " << c.mod;
    }
}

// The settings built here differ only in fresnel_offset, so that single number shows the progress
// of a blend.
class QDSettingsBlenderTest : public ::testing::Test
{
protected:
    static QDSettingsBase::ptr_t water(double fresnel)
    {
        QDSD map = QDSettingsWater::defaults();
        map["fresnel_offset"] = fresnel;
        return std::make_shared<QDTestWater>(map);
    }
    static double fresnel(const QDSettingsBase::ptr_t& settings)
    {
        return settings->getSettings()["fresnel_offset"].asReal();
    }
};

TEST_F(QDSettingsBlenderTest, BlendsOverTimeOnTheTestClock)
{
    qdtest::TestClock clock;
    // Sets the timer's starting point under the test clock, so that the first frame measures only
    // the time advanced below.
    QDFrameTimer::updateFrameTime();
    auto target = water(0.5);
    auto blender = std::make_shared<QDSettingsBlenderTimeDelta>(target, water(0.0), water(1.0), 10.0);
    EXPECT_EQ(fresnel(target), 0.0) << "starts at the initial settings";
    int finished = 0;
    blender->setOnFinished([&finished](const QDSettingsBlender::ptr_t&) { ++finished; });

    // Moves the clock and then refreshes the timer, in that order; otherwise the delta returned
    // would belong to the previous frame. The steps used are exact in a float, so the sums reach
    // the span of 10 exactly.
    const auto frame = [&clock](double seconds)
    {
        clock.advance(seconds);
        QDFrameTimer::updateFrameTime();
        return double(QDFrameTimer::getFrameDeltaTimeF32());
    };
    // 2.5 of 10 seconds gives 0.25; the 5 seconds further down bring it to 7.5 / 10 = 0.75.
    EXPECT_TRUE(blender->applyTimeDelta(frame(2.5)));
    EXPECT_NEAR(fresnel(target), 0.25, 1e-6);
    EXPECT_FALSE(target->isDirty()) << "the blender brings derived state up to date";
    EXPECT_FALSE(blender->applyTimeDelta(frame(0.0)));
    EXPECT_TRUE(blender->applyTimeDelta(frame(5.0)));
    EXPECT_NEAR(fresnel(target), 0.75, 1e-6);
    EXPECT_EQ(finished, 0);
    // Elapsed time is now exactly 10, and the target jumps from 0.75 back to its start for one
    // frame. Only the next step, to 10.5, completes the blend and leaves the end value 1.0.
    EXPECT_TRUE(blender->applyTimeDelta(frame(2.5))) << "exactly the span does not complete";
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(fresnel(target), 0.0) << "the factor wraps to 0 at the span";
    EXPECT_FALSE(blender->applyTimeDelta(frame(0.5)));
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(fresnel(target), 1.0);
    EXPECT_FALSE(blender->applyTimeDelta(frame(0.5)));
    EXPECT_EQ(finished, 2) << "completes again on every later call";

    blender->reset(water(0.2), nullptr);
    EXPECT_EQ(blender->getElapsed(), 0.0);
    EXPECT_EQ(fresnel(target), 0.2);
    EXPECT_TRUE(blender->applyTimeDelta(frame(5.0)));
    EXPECT_NEAR(fresnel(target), 0.2, 1e-6) << "no end blends toward the initial settings";
}

// Sets factors by hand, then takes away the target, the initial settings and the shared ownership
// in turn.
TEST_F(QDSettingsBlenderTest, FactorsAndMissingSettings)
{
    auto target = water(0.5);
    auto blender = std::make_shared<QDSettingsBlender>(target, water(0.0), water(1.0));
    int finished = 0;
    blender->setOnFinished([&finished](const QDSettingsBlender::ptr_t&) { ++finished; });
    // A negative factor gives the initial settings and does not extrapolate to -0.5.
    blender->setBlendFactor(-0.5);
    EXPECT_EQ(fresnel(target), 0.0);
    // Here a factor of exactly 1.0 does complete, unlike the time-driven blender at exactly its
    // span.
    blender->setBlendFactor(1.0);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(fresnel(target), 1.0);
    // Time past the span wraps: 12.5 is 2.5 into the second round, and 2.5 / 10 = 0.25.
    EXPECT_EQ(QDSettingsBlenderTimeDelta::calculateBlend(12.5f, 10.0f), 0.25);

    qdtest::LogCapture log;
    auto no_target = std::make_shared<QDSettingsBlender>(nullptr, water(0.0), water(1.0));
    no_target->setBlendFactor(0.5);
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "No target for settings blender."));
    blender->reset(nullptr, nullptr);
    EXPECT_TRUE(log.contains("Reseting blender with empty initial setting. Expect badness in the future."));
    blender->setBlendFactor(0.5);
    EXPECT_EQ(fresnel(target), 1.0) << "nothing to blend from: the target keeps its map";

    // Completion needs a shared pointer to the blender itself, which an object on the stack cannot
    // supply. Blenders therefore have to be created with make_shared, as in the other cases.
    QDSettingsBlender unowned(target, water(0.0), water(1.0));
    EXPECT_THROW(unowned.triggerComplete(), std::bad_weak_ptr);
}

} // namespace
