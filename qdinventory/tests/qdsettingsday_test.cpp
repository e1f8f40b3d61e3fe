/*
 * Builds small day cycles in their stored form, turns them into live tracks and checks what
 * survives loading, editing, writing back and validation. In that form, frames sit in a map by
 * name and track entries refer to them by that name; initialize() resolves the names into shared
 * settings objects placed at keyframe positions. Track 0 holds water and the higher tracks hold
 * sky, and many cases test that the two are kept apart. Positions run from 0 to 1 and wrap round,
 * so 0.99 and 0.01 are neighbours.
 */
#include "qderror.h"
#include "qdlogcapture.h"
#include "qdsdserialize.h"
#include "qdsettingsday.h"
#include "qdsettingstestclasses.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace
{

// The position is stored unchecked, so that cases can pass values such as -0.3 or 1.7 and watch
// them being clamped.
QDSD entry(double position, const std::string& name)
{
    QDSD e;
    e["key_keyframe"] = position;
    e["key_name"] = name;
    return e;
}

// Offers just two frames, "w" for water and "s" for sky. Entries that use another name are
// dangling references, which some cases want.
QDSD form(std::initializer_list<std::initializer_list<QDSD>> tracks)
{
    QDSD day;
    day["type"] = "daycycle";
    QDSD frames;
    frames["w"] = QDSettingsWater::defaults();
    frames["s"] = QDSettingsSky::defaults();
    day["frames"] = frames;
    QDSD list = QDSD::emptyArray();
    for (const auto& track : tracks)
    {
        // Starting from an empty array keeps a track without entries as an array in its place, so
        // the tracks after it keep their index.
        QDSD t = QDSD::emptyArray();
        for (const QDSD& e : track)
        {
            t.append(e);
        }
        list.append(t);
    }
    day["tracks"] = list;
    return day;
}

// The smallest day that initialize() accepts: water at 0.0 on track 0 and sky at 0.5 on track 1.
std::shared_ptr<QDTestDay> waterAndSky()
{
    auto day = std::make_shared<QDTestDay>(form({{entry(0.0, "w")}, {entry(0.5, "s")}}));
    EXPECT_TRUE(day->initialize());
    return day;
}

TEST(QDSettingsDayTest, InitializeFromTheStoredForm)
{
    qdtest::LogCapture log;
    // Three water keyframes but no sky: loading fails, and the stored form with its tracks stays
    // readable.
    auto only_water =
        std::make_shared<QDTestDay>(form({{entry(0.1, "w"), entry(0.2, "w"), entry(0.3, "w")}}));
    EXPECT_FALSE(only_water->initialize());
    EXPECT_TRUE(log.contains("Must have at least one water and one sky frame!"));
    EXPECT_TRUE(only_water->getSettings().has("tracks"));

    // On the water track the sky frame and the missing name are dropped, and -0.3 is clamped to
    // 0.0, which leaves one keyframe. On the sky track 1.7 becomes 1.0.
    QDSD stored = form({{entry(0.5, "s"), entry(-0.3, "w"), entry(0.2, "missing")}, {entry(1.7, "s")}});
    stored["asset_id"] = QDUUID("12345678-1234-1234-1234-123456789abc");
    stored["frames"]["odd"] = QDSD().with("type", "cloud");
    auto day = std::make_shared<QDTestDay>(stored);
    ASSERT_TRUE(day->initialize());
    EXPECT_TRUE(log.contains("Water track referencing sky frame at 0.5."));
    EXPECT_TRUE(log.contains("Unknown child setting type 'cloud' named 'odd'"));
    EXPECT_TRUE(log.contains("Invalid frame data"));
    ASSERT_EQ(day->getCycleTrackConst(0).size(), 1u);
    EXPECT_EQ(day->getCycleTrackConst(0).begin()->first, 0.0f);
    EXPECT_EQ(day->getCycleTrackConst(1).begin()->first, 1.0f);

    // The form is rebuilt from the live tracks: all five tracks are written although two were
    // given, and the skipped "odd" frame is gone.
    const QDSD out = day->getSettings();
    EXPECT_EQ(out["type"].asString(), "daycycle");
    EXPECT_EQ(out["asset_id"].asUUID(), QDUUID("12345678-1234-1234-1234-123456789abc"));
    EXPECT_EQ(out["tracks"].size(), 5u);
    EXPECT_EQ(out["frames"].size(), 2u);
    // Frames are written under their hash in decimal, so the names "w" and "s" do not survive a
    // round trip.
    const std::string water_name = out["tracks"][0][0]["key_name"].asString();
    EXPECT_EQ(water_name, std::to_string(day->getCycleTrackConst(0).begin()->second->getHash()));
    EXPECT_TRUE(out["frames"][water_name].has("normal_map"));
}

TEST(QDSettingsDayTest, SharedFramesAreWrittenOnce)
{
    auto day = waterAndSky();
    const QDSettingsBase::ptr_t sky = day->getCycleTrackConst(1).begin()->second;
    // Puts the same sky object on a second track. Both entries then name one frame, which leaves
    // two frames in total: one water, one sky.
    day->setSkyAtKeyframe(std::static_pointer_cast<QDSettingsSky>(sky), 0.25f, 2);
    const QDSD out = day->getSettings();
    EXPECT_EQ(out["frames"].size(), 2u);
    EXPECT_EQ(out["tracks"][1][0]["key_name"].asString(), out["tracks"][2][0]["key_name"].asString());
    EXPECT_EQ(out["tracks"][3].size(), 0u);
}

// Passing true to initialize() moves keyframes that lie too close together instead of keeping
// their stored positions.
TEST(QDSettingsDayTest, CollisionFixing)
{
    qdtest::LogCapture log;
    auto day = std::make_shared<QDTestDay>(
        form({{entry(0.0, "w")}, {entry(0.5, "s"), entry(0.51, "s"), entry(0.49, "s")}}));
    ASSERT_TRUE(day->initialize(true));
    const auto& track = day->getCycleTrackConst(1);
    ASSERT_EQ(track.size(), 3u);
    EXPECT_TRUE(track.count(0.5f));
    // 0.51 is pushed up to 0.53001 and 0.49 down to 0.46999, each away from the keyframe at 0.5.
    // The expected keys are computed in float because the lookup needs an exact match.
    EXPECT_TRUE(track.count(0.5f + 0.03001f));
    EXPECT_TRUE(track.count(0.5f - 0.03001f));

    // 34 keyframes 0.03 apart leave no room anywhere.
    std::vector<QDSD> crowded_entries;
    QDSD crowded = form({{entry(0.0, "w")}, {}});
    for (int i = 0; i < 34; ++i)
    {
        crowded["tracks"][1].append(entry(i * 0.03, "s"));
    }
    // 0.305 falls between 0.30 and 0.33. With no free spot to move to, it is added where it is and
    // a message is logged, so no frame is lost.
    crowded["tracks"][1].append(entry(0.305, "s"));
    auto full = std::make_shared<QDTestDay>(crowded);
    ASSERT_TRUE(full->initialize(true));
    EXPECT_TRUE(full->getCycleTrackConst(1).count(0.305f));
    EXPECT_TRUE(log.contains("Could not fix frame position, adding as is to position: "));
}

TEST(QDSettingsDayTest, NearKeyframesAndBounds)
{
    auto day = waterAndSky();
    day->setSkyAtKeyframe(std::make_shared<QDTestSky>(QDSettingsSky::defaults()), 0.99f, 1);
    // Across the wrap, 0.01 and 0.99 are only 0.02 apart. At 0.25 the nearest keyframe is 0.25
    // away, so the search returns the invalid position and no settings, as it also does for a
    // track that does not exist.
    const auto near = day->getSettingsNearKeyframe(0.01f, 1, QDSettingsDay::DEFAULT_FRAME_SLOP_FACTOR);
    EXPECT_EQ(near.first, 0.99f);
    EXPECT_TRUE(near.second);
    const auto none = day->getSettingsNearKeyframe(0.25f, 1, QDSettingsDay::DEFAULT_FRAME_SLOP_FACTOR);
    EXPECT_EQ(none.first, QDSettingsBase::INVALID_TRACKPOS);
    EXPECT_FALSE(none.second);
    EXPECT_EQ(day->getSettingsNearKeyframe(0.5f, 7, 0.1f).first, QDSettingsBase::INVALID_TRACKPOS);

    // The upper bound is strictly later and wraps, so 0.995 leads to 0.5. The lower bound includes
    // the position itself, and 0.25, which lies before the first keyframe, wraps back to 0.99.
    EXPECT_EQ(day->getUpperBoundFrame(1, 0.995f), 0.5f);
    EXPECT_EQ(day->getUpperBoundFrame(1, 0.5f), 0.99f);
    EXPECT_EQ(day->getLowerBoundFrame(1, 0.25f), 0.99f);
    EXPECT_EQ(day->getLowerBoundFrame(1, 0.5f), 0.5f);
    EXPECT_EQ(day->getLowerBoundFrame(1, 0.7f), 0.5f);
}

TEST(QDSettingsDayTest, KeyframeEdits)
{
    qdtest::LogCapture log;
    auto day = waterAndSky();
    day->updateSettings();
    // A move of a millionth is too small to count and reports false. A target of 1.4 is clamped to
    // 1.0. Moving from 0.3 fails because no keyframe is there.
    EXPECT_FALSE(day->moveTrackKeyframe(1, 0.5f, 0.500001f));
    EXPECT_TRUE(day->moveTrackKeyframe(1, 0.5f, 1.4f));
    EXPECT_TRUE(day->getCycleTrackConst(1).count(1.0f));
    EXPECT_FALSE(day->moveTrackKeyframe(1, 0.3f, 0.6f));
    EXPECT_FALSE(day->moveTrackKeyframe(9, 0.3f, 0.6f));
    EXPECT_TRUE(log.contains("Attempt get track (#9) out of range!"));

    // Water and sky tracks cannot replace each other, and the empty track 3 is refused as a
    // source. A successful copy shares the frame objects, so changing one through either track
    // affects both.
    EXPECT_FALSE(day->replaceCycleTrack(0, day->getCycleTrackConst(1)));
    EXPECT_FALSE(day->replaceCycleTrack(2, day->getCycleTrackConst(0)));
    EXPECT_TRUE(log.contains("Attempt to copy track missmatch"));
    EXPECT_FALSE(day->replaceCycleTrack(2, day->getCycleTrackConst(3)));
    EXPECT_TRUE(day->replaceCycleTrack(2, day->getCycleTrackConst(1)));
    EXPECT_EQ(day->getCycleTrackConst(2).begin()->second, day->getCycleTrackConst(1).begin()->second);
    EXPECT_TRUE(day->isDirty());

    // Frames of the wrong kind are logged and dropped; the count at the end shows that track 0
    // still has just its original keyframe.
    day->setSettingsAtKeyframe(std::make_shared<QDTestWater>(QDSettingsWater::defaults()), 0.2f, 1);
    EXPECT_TRUE(log.contains("Attempt to add frame of type 'water' to sky track!"));
    day->setSettingsAtKeyframe(std::make_shared<QDTestSky>(QDSettingsSky::defaults()), 0.2f, 0);
    EXPECT_TRUE(log.contains("Attempt to add frame of type 'sky' to water track!"));
    day->setSkyAtKeyframe(std::make_shared<QDTestSky>(QDSettingsSky::defaults()), 0.2f, 0);
    EXPECT_TRUE(log.contains("Attempt to set sky track (#0) out of range!"));
    EXPECT_EQ(day->getCycleTrackConst(0).size(), 1u);

    // An index out of range reads as an empty track, while clearing one reports false.
    EXPECT_TRUE(day->removeTrackKeyframe(1, 1.0f));
    EXPECT_TRUE(day->isTrackEmpty(1));
    EXPECT_TRUE(day->isTrackEmpty(-1));
    EXPECT_TRUE(day->clearCycleTrack(0));
    EXPECT_FALSE(day->clearCycleTrack(5));
    EXPECT_TRUE(day->getCycleTrack(12).empty());
}

TEST(QDSettingsDayTest, ValidationOfTheForm)
{
    qdtest::LogCapture log;
    QDSD day = QDSettingsDay::defaults();
    EXPECT_EQ(day["frames"].size(), 16u);
    EXPECT_EQ(day["tracks"][1][7]["key_keyframe"].asReal(), 0.875);
    QDSD result = QDSettingsBase::settingValidation(day, QDSettingsDay::validationList());
    EXPECT_TRUE(result["success"].asBoolean()) << result;

    // Holds more than a day may keep: six tracks are cut to five and 60 entries to 56. On track 2
    // the entry with a text position and the one without a name or id are removed; the last one
    // stays, clamped from 3.0 to 1.0. None of this makes validation fail.
    QDSD crowded = form({{entry(0.0, "w")}, {}, {}, {}, {}, {entry(0.1, "w")}});
    for (int i = 0; i < 60; ++i)
    {
        crowded["tracks"][1].append(entry(i / 60.0, "s"));
    }
    QDSD bad_position;
    bad_position["key_keyframe"] = "0.5";
    bad_position["key_name"] = "s";
    crowded["tracks"][2].append(bad_position);
    crowded["tracks"][2].append(QDSD().with("key_keyframe", 0.5));
    crowded["tracks"][2].append(QDSD().with("key_keyframe", 3.0).with("key_id", 1));
    result = QDSettingsBase::settingValidation(crowded, QDSettingsDay::validationList());
    EXPECT_TRUE(result["success"].asBoolean()) << result;
    EXPECT_EQ(crowded["tracks"].size(), 5u);
    EXPECT_EQ(crowded["tracks"][1].size(), 56u);
    EXPECT_EQ(crowded["tracks"][2].size(), 1u);
    EXPECT_EQ(crowded["tracks"][2][0]["key_keyframe"].asReal(), 1.0);

    QDSD no_sky = form({{entry(0.0, "w")}});
    result = QDSettingsBase::settingValidation(no_sky, QDSettingsDay::validationList());
    EXPECT_FALSE(result["success"].asBoolean());
    EXPECT_TRUE(log.contains("Missing sky tracks"));

    QDSD odd_frame = form({{entry(0.0, "w")}, {entry(0.5, "s")}});
    // A frame that is not a map has no type to read, and unlike surplus entries it makes the whole
    // form fail.
    odd_frame["frames"]["x"] = 5;
    result = QDSettingsBase::settingValidation(odd_frame, QDSettingsDay::validationList());
    EXPECT_FALSE(result["success"].asBoolean());
    EXPECT_TRUE(log.contains("Unknown settings block of type '' named 'x'"));

    // Both tracks have keyframes here, but they refer to water and no sky frame is defined. Full
    // validation rejects that; the partial run below accepts the same form, built afresh because
    // validation edits its input.
    QDSD only_water_frames = form({{entry(0.0, "w")}, {entry(0.5, "w")}});
    only_water_frames["frames"].erase("s");
    result = QDSettingsBase::settingValidation(only_water_frames, QDSettingsDay::validationList());
    EXPECT_FALSE(result["success"].asBoolean());
    EXPECT_TRUE(log.contains("No skies defined."));
    QDSD partial = form({{entry(0.0, "w")}, {entry(0.5, "w")}});
    partial["frames"].erase("s");
    EXPECT_TRUE(
        QDSettingsBase::settingValidation(partial, QDSettingsDay::validationList(), true)["success"].asBoolean());
}

TEST(QDSettingsDayDeathTest, BlendingADayIsFatal)
{
    auto day = waterAndSky();
    const auto report_fatal = []()
    {
        qdtest::reportFatalOnStderr();
    };
    // The comma expression runs report_fatal() inside the child process that EXPECT_DEATH starts,
    // so the test process itself keeps its own handling of fatal errors. The pattern is matched
    // against the child's stderr.
    EXPECT_DEATH((report_fatal(), day->blend(waterAndSky(), 0.5)), "fatal: .*Day cycles are not blendable!");
}

} // namespace
