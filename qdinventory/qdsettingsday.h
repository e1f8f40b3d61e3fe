/*
 * Declares the abstract base for a day's worth of environment settings, in which time-ordered maps
 * hold shared pointers to the settings due at given positions. Callers edit tracks by index and
 * position, either through the keyframe methods or directly on the map that getCycleTrack hands
 * out. Cloning and the building of sky and water objects are left to a concrete subclass. The
 * bound and near-keyframe queries look a position up on one track without changing it.
 */
#ifndef QD_QDSETTINGSDAY_H
#define QD_QDSETTINGSDAY_H

#include "qdsettingsbase.h"
#include "qdsettingssky.h"
#include "qdsettingswater.h"

#include <array>
#include <map>
#include <utility>
#include <vector>

// A day cycle: a water track and four sky tracks of keyframes over one day,
// stored as frames (complete settings maps) placed on tracks by name.
class QDSettingsDay : public QDSettingsBase
{
public:
    using ptr_t = std::shared_ptr<QDSettingsDay>;
    using CycleTrack_t = std::map<TrackPosition, QDSettingsBase::ptr_t>;
    using CycleList_t = std::array<CycleTrack_t, 5>;
    using TrackBound_t = std::pair<TrackPosition, QDSettingsBase::ptr_t>;

    static const std::string SETTING_KEYID;
    static const std::string SETTING_KEYNAME;
    static const std::string SETTING_KEYKFRAME;
    static const std::string SETTING_KEYHASH;
    static const std::string SETTING_TRACKS;
    static const std::string SETTING_FRAMES;

    static const std::int32_t TRACK_WATER;
    static const std::int32_t TRACK_GROUND_LEVEL;
    static const std::int32_t TRACK_MAX;
    static const std::int32_t FRAME_MAX;
    static const float DEFAULT_FRAME_SLOP_FACTOR;
    static const Seconds DEFAULT_DAYLENGTH;
    static const Seconds DEFAULT_DAYOFFSET;
    static const QDUUID DEFAULT_ASSET_ID;

    explicit QDSettingsDay(const QDSD& data);

    bool initialize(bool validate_frames = false);

    std::string getSettingsType() const override { return "daycycle"; }
    int getSettingsTypeValue() const override { return 2; }
    QDSD getSettings() const override;
    // Day cycles are played, never blended; a call is a programming error.
    void blend(QDSettingsBase::ptr_t, BlendFactor) override;
    // Lets code that holds a base pointer clone the object. It forwards to the subclass's
    // buildClone, so that is the one to implement.
    QDSettingsBase::ptr_t buildDerivedClone() const override { return buildClone(); }
    // Empty on purpose of the override: nothing is derived here, and the base version is not run
    // either.
    void updateSettings() override {}
    // Forwards to the static list, so the same rules can be had with or without an instance.
    validation_list_t getValidationList() const override { return validationList(); }

    virtual ptr_t buildClone() const = 0;
    virtual ptr_t buildDeepCloneAndUncompress() const = 0;
    virtual QDSettingsSky::ptr_t getDefaultSky() const = 0;
    virtual QDSettingsWater::ptr_t getDefaultWater() const = 0;
    virtual QDSettingsSky::ptr_t buildSky(QDSD) const = 0;
    virtual QDSettingsWater::ptr_t buildWater(QDSD) const = 0;

    static validation_list_t validationList();
    static QDSD defaults();
    static const QDUUID& GetDefaultAssetId() { return DEFAULT_ASSET_ID; }

    // Returns the live map, so edits through this reference bypass the keyframe methods below. Use
    // getCycleTrackConst for reading.
    CycleTrack_t& getCycleTrack(std::int32_t track);
    const CycleTrack_t& getCycleTrackConst(std::int32_t track) const;
    bool clearCycleTrack(std::int32_t track);
    bool replaceCycleTrack(std::int32_t track, const CycleTrack_t& source);
    bool isTrackEmpty(std::int32_t track) const;
    bool moveTrackKeyframe(std::int32_t track, const TrackPosition& old_frame, const TrackPosition& new_frame);
    bool removeTrackKeyframe(std::int32_t track, const TrackPosition& frame);
    void setSettingsAtKeyframe(const QDSettingsBase::ptr_t& settings, const TrackPosition& keyframe,
                               std::int32_t track);
    void setWaterAtKeyframe(const QDSettingsWater::ptr_t& water, const TrackPosition& keyframe);
    void setSkyAtKeyframe(const QDSettingsSky::ptr_t& sky, const TrackPosition& keyframe, std::int32_t track);
    TrackBound_t getSettingsNearKeyframe(const TrackPosition& keyframe, std::int32_t track, float fudge) const;
    TrackPosition getUpperBoundFrame(std::int32_t track, const TrackPosition& keyframe) const;
    TrackPosition getLowerBoundFrame(std::int32_t track, const TrackPosition& keyframe) const;

private:
    // Being const, it moves nothing: the caller must use the returned position. A map holds one
    // entry per key, so two frames cannot share a position on a track.
    TrackPosition fixCollision(TrackPosition position, std::int32_t track) const;

    // Indexed by track number, so valid indices run from 0 to 4. Entries are shared pointers:
    // copying a track copies the pointers, and both copies then refer to the same settings
    // objects.
    CycleList_t mDayTracks;
};

#endif
