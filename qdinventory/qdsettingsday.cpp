/*
 * Holds a day as tracks of keyframes, each mapping a position from 0 to 1 to a shared sky or water
 * object. initialize turns the serialized "tracks" and "frames" into these tracks and removes them
 * from the map; getSettings builds them again, naming frames by content hash. Positions form a
 * circle, so searches and collision handling wrap from 1 back to 0. Edits work on the tracks
 * directly, and several of them also drop the asset id and mark the object dirty.
 */
#include "qdsettingsday.h"

#include "qderror.h"
#include "qdsdserialize.h"
#include "qdsdutil.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>

const std::string QDSettingsDay::SETTING_KEYID("key_id");
const std::string QDSettingsDay::SETTING_KEYNAME("key_name");
// The position of a track entry; SETTING_KEYNAME beside it names the entry in "frames" that is
// shown there.
const std::string QDSettingsDay::SETTING_KEYKFRAME("key_keyframe");
const std::string QDSettingsDay::SETTING_KEYHASH("key_hash");
const std::string QDSettingsDay::SETTING_TRACKS("tracks");
const std::string QDSettingsDay::SETTING_FRAMES("frames");

// Track 0 holds water and tracks 1 to 4 hold skies, as TRACK_MAX is one past the last index.
// Several checks rely on the water track being 0.
const std::int32_t QDSettingsDay::TRACK_WATER(0);
const std::int32_t QDSettingsDay::TRACK_GROUND_LEVEL(1);
const std::int32_t QDSettingsDay::TRACK_MAX(5);
// The limit for one track, not for the whole day; validation drops entries beyond it.
const std::int32_t QDSettingsDay::FRAME_MAX(56);
const float QDSettingsDay::DEFAULT_FRAME_SLOP_FACTOR(0.02501f);
// Both are in seconds: 14400 is 4 hours and 57600 is 16 hours.
const QDSettingsBase::Seconds QDSettingsDay::DEFAULT_DAYLENGTH(14400.0);
const QDSettingsBase::Seconds QDSettingsDay::DEFAULT_DAYOFFSET(57600.0);
const QDUUID QDSettingsDay::DEFAULT_ASSET_ID("5646d39e-d3d7-6aff-ed71-30fc87d64a91");

namespace
{

// Equals the slop plus FRAME_MARGIN, 0.02501 + 0.005, so a frame moved one step away ends up clear
// of the slop around its neighbour.
constexpr float FRAME_STEP = 0.03001f;
constexpr float FRAME_MARGIN = 0.005f;

bool in_range(std::int32_t track)
{
    return track >= 0 && track < QDSettingsDay::TRACK_MAX;
}

float clamp_position(float position)
{
    return std::clamp(position, 0.0f, 1.0f);
}

// Names a frame by its content, so frames with equal settings share one name and are written once.
std::string hash_name(const QDSettingsBase::ptr_t& settings)
{
    return std::to_string(settings->getHash());
}

// Repairs the tracks by dropping bad entries. It fails only if no water frame or no sky frame is
// left.
bool validateDayCycleTrack(QDSD& value, std::uint32_t)
{
    while (value.size() > std::size_t(QDSettingsDay::TRACK_MAX))
    {
        value.erase(int(value.size() - 1));
    }
    for (std::size_t t = 0; t < value.size(); ++t)
    {
        QDSD& track = value[int(t)];
        int kept = 0;
        // The index moves on only when an entry is kept, because erasing shifts the next entry
        // into the same place.
        for (std::size_t i = 0; i < track.size();)
        {
            QDSD& entry = track[int(i)];
            // An entry goes if the track is full, if its position is missing or not a real, or if
            // it has neither a name nor an id. An integer 0 as a position is dropped as well.
            const bool drop = kept >= QDSettingsDay::FRAME_MAX || !entry.has(QDSettingsDay::SETTING_KEYKFRAME) ||
                              !entry[QDSettingsDay::SETTING_KEYKFRAME].isReal() ||
                              (!entry.has(QDSettingsDay::SETTING_KEYNAME) && !entry.has(QDSettingsDay::SETTING_KEYID));
            if (drop)
            {
                track.erase(int(i));
                continue;
            }
            const double frame = entry[QDSettingsDay::SETTING_KEYKFRAME].asReal();
            if (frame < 0.0 || frame > 1.0)
            {
                entry[QDSettingsDay::SETTING_KEYKFRAME] = std::clamp(frame, 0.0, 1.0);
            }
            ++kept;
            ++i;
        }
    }
    // Read through a const reference, so that looking at a track does not go through the operator
    // that can modify the array.
    const QDSD& const_value = value;
    if (const_value[0].size() == 0)
    {
        QD_LOG_WARN("SETTINGS") << "Missing water track";
        return false;
    }
    // The sky tracks are counted together; one frame in any of them is enough.
    std::size_t skies = 0;
    for (int t = 1; t < QDSettingsDay::TRACK_MAX; ++t)
    {
        skies += const_value[t].size();
    }
    if (!skies)
    {
        QD_LOG_WARN("SETTINGS") << "Missing sky tracks";
        return false;
    }
    return true;
}

// Validates each frame by the rules of its own type. A frame that fails stays in the map and just
// does not count, while an unknown type rejects the whole set at once.
bool validateDayCycleFrames(QDSD& value, std::uint32_t flags)
{
    bool has_sky = false;
    bool has_water = false;
    for (auto it = value.beginMap(); it != value.endMap(); ++it)
    {
        const std::string& name = it->first;
        QDSD& frame = it->second;
        // Reading the type through a const reference avoids the modifying operator, so a frame
        // without a type is not changed by the look.
        const QDSD& const_frame = frame;
        const std::string type = const_frame[QDSettingsBase::SETTING_TYPE].asString();
        if (type == "sky")
        {
            const QDSD result = QDSettingsBase::settingValidation(frame, QDSettingsSky::validationList(), flags != 0);
            if (result["success"].asBoolean())
            {
                has_sky = true;
            }
            else
            {
                QD_LOG_WARN("SETTINGS") << "Sky setting named '" << name << "' validation failed!: " << result;
                QD_LOG_WARN("SETTINGS") << "Sky: " << frame;
            }
        }
        else if (type == "water")
        {
            const QDSD result =
                QDSettingsBase::settingValidation(frame, QDSettingsWater::validationList(), flags != 0);
            if (result["success"].asBoolean())
            {
                has_water = true;
            }
            else
            {
                QD_LOG_WARN("SETTINGS") << "Water setting named '" << name << "' validation failed!: " << result;
                QD_LOG_WARN("SETTINGS") << "Water: " << frame;
            }
        }
        else
        {
            QD_LOG_WARN("SETTINGS") << "Unknown settings block of type '" << type << "' named '" << name << "'";
            return false;
        }
    }
    // A partial day may lack one of the two kinds, so the presence checks are passed over.
    if (flags & QDSettingsBase::Validator::VALIDATION_PARTIAL)
    {
        return true;
    }
    if (!has_sky)
    {
        QD_LOG_WARN("SETTINGS") << "No skies defined.";
        return false;
    }
    if (!has_water)
    {
        QD_LOG_WARN("SETTINGS") << "No waters defined.";
        return false;
    }
    return true;
}

} // namespace

QDSettingsDay::QDSettingsDay(const QDSD& data) : QDSettingsBase(data)
{
}

// Only logs an error and leaves the day unchanged; it exists because the base class requires it.
void QDSettingsDay::blend(QDSettingsBase::ptr_t, BlendFactor)
{
    QD_LOG_ERROR("DAYCYCLE") << "Day cycles are not blendable!";
}

// Has to run before the tracks can be used. If it fails, "tracks" and "frames" stay in mSettings,
// though mDayTracks may be partly filled. With validate_frames, colliding positions are moved
// apart.
bool QDSettingsDay::initialize(bool validate_frames)
{
    const QDSD tracks = mSettings[SETTING_TRACKS];
    const QDSD frames = mSettings[SETTING_FRAMES];
    QDUUID assetid;
    if (mSettings.has(SETTING_ASSETID))
    {
        assetid = mSettings[SETTING_ASSETID].asUUID();
    }

    // Each named frame is built once. Track entries with the same name share that object, so a
    // change to it shows at every position.
    std::map<std::string, QDSettingsBase::ptr_t> used_frames;
    for (auto it = frames.beginMap(); it != frames.endMap(); ++it)
    {
        const std::string& name = it->first;
        const std::string type = it->second[SETTING_TYPE].asString();
        QDSettingsBase::ptr_t keyframe;
        if (type == "sky")
        {
            keyframe = buildSky(it->second);
        }
        else if (type == "water")
        {
            keyframe = buildWater(it->second);
        }
        else
        {
            QD_LOG_WARN("DAYCYCLE") << "Unknown child setting type '" << type << "' named '" << name << "'";
        }
        // Covers both an unknown type and a builder that returned nothing; track entries naming
        // this frame are passed over later.
        if (!keyframe)
        {
            QD_LOG_WARN("DAYCYCLE") << "Invalid frame data";
            continue;
        }
        used_frames[name] = keyframe;
    }

    bool has_water = false;
    bool has_sky = false;
    for (int i = 0; i < TRACK_MAX && std::size_t(i) < tracks.size(); ++i)
    {
        mDayTracks[i].clear();
        const QDSD& track = tracks[i];
        for (auto entry = track.beginArray(); entry != track.endArray(); ++entry)
        {
            TrackPosition keyframe = clamp_position(float((*entry)[SETTING_KEYKFRAME].asReal()));
            // Frames are found by name only, so an entry that has just an id is passed over.
            if (!entry->has(SETTING_KEYNAME))
            {
                continue;
            }
            const auto found = used_frames.find((*entry)[SETTING_KEYNAME].asString());
            if (found == used_frames.end())
            {
                continue;
            }
            const QDSettingsBase::ptr_t& setting = found->second;
            const std::string type = setting->getSettingsType();
            // The type has to fit the track: water on track 0, sky on the others. A misfit is
            // dropped without failing the load.
            if (i == TRACK_WATER)
            {
                if (type != "water")
                {
                    QD_LOG_WARN("DAYCYCLE") << "Water track referencing " << type << " frame at " << keyframe << ".";
                    continue;
                }
                has_water = true;
            }
            else
            {
                if (type != "sky")
                {
                    QD_LOG_WARN("DAYCYCLE")
                        << "Sky track #" << i << " referencing " << type << " frame at " << keyframe << ".";
                    continue;
                }
                has_sky = true;
            }
            // The first frame of a track has nothing to collide with. Without validation, two
            // entries at the same position leave only the later one.
            if (validate_frames && !mDayTracks[i].empty())
            {
                keyframe = fixCollision(keyframe, i);
            }
            mDayTracks[i][keyframe] = setting;
        }
    }

    if (!has_water || !has_sky)
    {
        QD_LOG_WARN("DAYCYCLE") << "Must have at least one water and one sky frame!";
        return false;
    }
    // From here on mDayTracks holds the frames. Leaving the old copies in the map would let the
    // two drift apart.
    mSettings.erase(SETTING_TRACKS);
    mSettings.erase(SETTING_FRAMES);
    if (assetid.notNull())
    {
        mSettings[SETTING_ASSETID] = assetid;
    }
    return true;
}

// Finds a free position near the wanted one by stepping away from the neighbour, past further
// frames if need be. With frames at 0.5 and 0.54, a wanted 0.51 is first tried at 0.53001, which
// is too close to 0.54, and ends at 0.57001.
QDSettingsBase::TrackPosition QDSettingsDay::fixCollision(TrackPosition position, std::int32_t track) const
{
    const float slop = DEFAULT_FRAME_SLOP_FACTOR;
    const TrackBound_t near_frame = getSettingsNearKeyframe(position, track, slop);
    if (!near_frame.second)
    {
        return position;
    }
    const CycleTrack_t& cycle = mDayTracks[track];
    const float found = near_frame.first;
    auto iter = cycle.find(found);

    float total = 0.0f;
    float candidate = 0.0f;
    float prev_candidate = found;
    float occupied = found;
    // Moves to the side of the neighbour on which the wanted position lies. The second part sees
    // across the wrap: wanted 0.99 with a frame at 0.005 goes down, to 0.97499. A wanted position
    // equal to a frame goes up.
    const bool downward = (found > position && found - position <= slop) ||
                          (found < position && position - found > slop);
    do
    {
        if (downward)
        {
            candidate = occupied - FRAME_STEP;
            if (candidate < 0.0f)
            {
                candidate += 1.0f;
            }
            iter = iter == cycle.begin() ? std::prev(cycle.end()) : std::prev(iter);
            const float key = iter->first;
            // total is the way travelled round the circle from the first neighbour; the added or
            // removed 1 accounts for crossing 0.
            total += (prev_candidate + FRAME_STEP) - (occupied <= prev_candidate ? occupied : occupied - 1.0f);
            // The gap checked is the slop ahead and the smaller margin behind. The second part
            // finds a frame on the far side of 0: candidate 0.01 collides with a frame at 0.99.
            const bool collides = (candidate - slop <= key && key <= candidate + FRAME_MARGIN) ||
                                  (key > candidate + FRAME_MARGIN && key - 1.0f >= candidate - slop);
            if (!collides)
            {
                break;
            }
            // The next try starts from the frame that was in the way, not from the failed
            // candidate.
            occupied = key;
        }
        else
        {
            candidate = occupied + FRAME_STEP;
            if (candidate > 1.0f)
            {
                candidate -= 1.0f;
            }
            ++iter;
            if (iter == cycle.end())
            {
                iter = cycle.begin();
            }
            const float key = iter->first;
            total += ((prev_candidate <= occupied ? occupied : occupied + 1.0f) + FRAME_STEP) - prev_candidate;
            const bool collides = (candidate - FRAME_MARGIN <= key && key <= candidate + slop) ||
                                  (key < candidate && key + 1.0f <= candidate + slop);
            if (!collides)
            {
                break;
            }
            occupied = key;
        }
        prev_candidate = candidate;
    } while (total < 1.0f);

    // A full circle without a gap means the track is too crowded. The wanted position is returned
    // as it was, and a frame at exactly that key is then replaced by the caller.
    if (total >= 1.0f)
    {
        QD_LOG_WARN("DAYCYCLE") << "Could not fix frame position, adding as is to position: " << position;
        return position;
    }
    return candidate;
}

// Builds the map anew from the members, with the asset id if there is one. The flags are not
// included; cloneSettings adds them.
QDSD QDSettingsDay::getSettings() const
{
    QDSD settings = QDSD::emptyMap();
    for (const std::string* key : {&SETTING_NAME, &SETTING_ID, &SETTING_ASSETID})
    {
        if (mSettings.has(*key))
        {
            settings[*key] = mSettings[*key];
        }
    }
    settings[SETTING_TYPE] = getSettingsType();

    std::map<std::string, QDSettingsBase::ptr_t> in_use;
    QDSD tracks = QDSD::emptyArray();
    // Empty tracks are appended too, so the place in the array stays the track number.
    for (const CycleTrack_t& track : mDayTracks)
    {
        QDSD trackout = QDSD::emptyArray();
        for (const auto& frame : track)
        {
            // Calls into the frame, so a track must not hold a null pointer; setSettingsAtKeyframe
            // turns those away.
            const std::string name = hash_name(frame.second);
            in_use[name] = frame.second;
            QDSD entry;
            entry[SETTING_KEYKFRAME] = double(frame.first);
            entry[SETTING_KEYNAME] = name;
            trackout.append(entry);
        }
        tracks.append(trackout);
    }
    settings[SETTING_TRACKS] = tracks;

    // Name, id and hash are left out of the stored frames. getHash ignores the same keys, so
    // frames merged under one name also have the same stored content.
    QDSD filter;
    filter["*"] = true;
    filter[SETTING_NAME] = false;
    filter[SETTING_ID] = false;
    filter[SETTING_HASH] = false;
    QDSD frames = QDSD::emptyMap();
    for (const auto& frame : in_use)
    {
        frames[frame.first] = qdsd_clone(frame.second->getSettings(), filter);
    }
    settings[SETTING_FRAMES] = frames;
    return settings;
}

// Both keys are required and have no default, so a full validation fails without them. The tracks
// are checked before the frames, and no rule here compares the names between the two.
QDSettingsBase::validation_list_t QDSettingsDay::validationList()
{
    static const validation_list_t sValidation = {
        Validator(SETTING_TRACKS, true, QDSD::TypeArray, &validateDayCycleTrack),
        Validator(SETTING_FRAMES, true, QDSD::TypeMap, &validateDayCycleFrames),
    };
    return sValidation;
}

// Built once, on the first call, and then returned from the static. It holds eight water and eight
// sky frames, evenly spaced and lettered a to h; the fourth is d at 0.375.
QDSD QDSettingsDay::defaults()
{
    static const QDSD sDefaults = []()
    {
        QDSD dflt;
        dflt[SETTING_NAME] = DEFAULT_SETTINGS_NAME;
        dflt[SETTING_TYPE] = "daycycle";
        QDSD waters = QDSD::emptyArray();
        QDSD skies = QDSD::emptyArray();
        QDSD frames = QDSD::emptyMap();
        for (int i = 0; i < 8; ++i)
        {
            const std::string letter(1, char('a' + i));
            const TrackPosition position = float(i) * 0.125f;
            const std::string water_name = "water:" + DEFAULT_SETTINGS_NAME + letter;
            const std::string sky_name = "sky:" + DEFAULT_SETTINGS_NAME + letter;
            frames[water_name] = QDSettingsWater::defaults(position);
            frames[sky_name] = QDSettingsSky::defaults(position);
            QDSD water_entry;
            water_entry[SETTING_KEYKFRAME] = double(position);
            water_entry[SETTING_KEYNAME] = water_name;
            waters.append(water_entry);
            QDSD sky_entry;
            sky_entry[SETTING_KEYKFRAME] = double(position);
            sky_entry[SETTING_KEYNAME] = sky_name;
            skies.append(sky_entry);
        }
        QDSD tracks = QDSD::emptyArray();
        // The order matters: the first array becomes track 0, which is water, and the second track
        // 1, a sky track.
        tracks.append(waters);
        tracks.append(skies);
        dflt[SETTING_TRACKS] = tracks;
        dflt[SETTING_FRAMES] = frames;
        return dflt;
    }();
    return sDefaults;
}

// Gives direct access to a track. Changes made through the reference neither mark the day dirty
// nor drop the asset id. An unknown track gives a shared spare that is emptied on each such call,
// so nothing written there lasts.
QDSettingsDay::CycleTrack_t& QDSettingsDay::getCycleTrack(std::int32_t track)
{
    static CycleTrack_t sEmptyTrack;
    if (!in_range(track))
    {
        sEmptyTrack.clear();
        return sEmptyTrack;
    }
    return mDayTracks[track];
}

// An unknown track reads as empty, which the bound searches below rely on for their range check.
const QDSettingsDay::CycleTrack_t& QDSettingsDay::getCycleTrackConst(std::int32_t track) const
{
    static const CycleTrack_t sEmptyTrack;
    return in_range(track) ? mDayTracks[track] : sEmptyTrack;
}

// Also drops the asset id and marks the day dirty, which replaceCycleTrack depends on.
bool QDSettingsDay::clearCycleTrack(std::int32_t track)
{
    if (!in_range(track))
    {
        QD_LOG_WARN("DAYCYCLE") << "Attempt to clear track (#" << track << ") out of range!";
        return false;
    }
    mDayTracks[track].clear();
    mSettings.erase(SETTING_ASSETID);
    mDirty = true;
    return true;
}

// Copies the positions but shares the frame objects with the source. The type is judged by the
// first frame alone, so the source must hold a single kind.
bool QDSettingsDay::replaceCycleTrack(std::int32_t track, const CycleTrack_t& source)
{
    if (source.empty())
    {
        QD_LOG_WARN("DAYCYCLE") << "Attempt to copy an empty track.";
        return false;
    }
    const std::string type = source.begin()->second->getSettingsType();
    if ((type == "water" && track != TRACK_WATER) || (type == "sky" && track == TRACK_WATER))
    {
        QD_LOG_WARN("DAYCYCLE") << "Attempt to copy track missmatch";
        return false;
    }
    // Copying a track onto itself has to stop here, since clearing it would empty the source
    // before the copy. The range is tested first to keep the index valid.
    if (in_range(track) && &source == &mDayTracks[track])
    {
        return true;
    }
    // Also turns away an unknown track, so the index below is in range.
    if (!clearCycleTrack(track))
    {
        return false;
    }
    mDayTracks[track] = source;
    return true;
}

// An unknown track counts as empty.
bool QDSettingsDay::isTrackEmpty(std::int32_t track) const
{
    if (!in_range(track))
    {
        QD_LOG_WARN("DAYCYCLE") << "Attempt to test track (#" << track << ") out of range!";
        return true;
    }
    return mDayTracks[track].empty();
}

// The old position must equal the stored key exactly, as find compares floats without tolerance. A
// frame already at the new position is replaced.
bool QDSettingsDay::moveTrackKeyframe(std::int32_t track, const TrackPosition& old_frame,
                                      const TrackPosition& new_frame)
{
    if (!in_range(track))
    {
        QD_LOG_WARN("DAYCYCLE") << "Attempt get track (#" << track << ") out of range!";
        return false;
    }
    if (std::fabs(old_frame - new_frame) < 0.00001f)
    {
        return false;
    }
    CycleTrack_t& cycle = mDayTracks[track];
    const auto iter = cycle.find(old_frame);
    if (iter == cycle.end())
    {
        return false;
    }
    // A copy of the pointer, not a reference, because erasing the entry destroys the one in the
    // map.
    const QDSettingsBase::ptr_t settings = iter->second;
    cycle.erase(iter);
    cycle[clamp_position(new_frame)] = settings;
    return true;
}

// Needs the exact stored key; a position that is merely close removes nothing and returns false.
bool QDSettingsDay::removeTrackKeyframe(std::int32_t track, const TrackPosition& frame)
{
    if (!in_range(track))
    {
        QD_LOG_WARN("DAYCYCLE") << "Attempt get track (#" << track << ") out of range!";
        return false;
    }
    return mDayTracks[track].erase(frame) > 0;
}

void QDSettingsDay::setSettingsAtKeyframe(const QDSettingsBase::ptr_t& settings, const TrackPosition& keyframe,
                                          std::int32_t track)
{
    if (!in_range(track))
    {
        QD_LOG_WARN("DAYCYCLE") << "Attempt to set track (#" << track << ") out of range!";
        return;
    }
    // A null pointer gets a type that fits neither kind of track, so the checks below turn it
    // away.
    const std::string type = settings ? settings->getSettingsType() : std::string();
    if (track != TRACK_WATER && type != "sky")
    {
        QD_LOG_WARN("DAYCYCLE") << "Attempt to add frame of type '" << type << "' to sky track!";
        return;
    }
    if (track == TRACK_WATER && type != "water")
    {
        QD_LOG_WARN("DAYCYCLE") << "Attempt to add frame of type '" << type << "' to water track!";
        return;
    }
    // Positions outside 0 to 1 are moved to the nearest end, and a frame already at the key is
    // replaced. No collision check is made here.
    mDayTracks[track][clamp_position(keyframe)] = settings;
    mDirty = true;
    mSettings.erase(SETTING_ASSETID);
}

void QDSettingsDay::setWaterAtKeyframe(const QDSettingsWater::ptr_t& water, const TrackPosition& keyframe)
{
    setSettingsAtKeyframe(water, keyframe, TRACK_WATER);
}

// Rejects track 0 here with a message about sky tracks, before the general check on types.
void QDSettingsDay::setSkyAtKeyframe(const QDSettingsSky::ptr_t& sky, const TrackPosition& keyframe,
                                     std::int32_t track)
{
    if (track < 1 || track >= TRACK_MAX)
    {
        QD_LOG_WARN("DAYCYCLE") << "Attempt to set sky track (#" << track << ") out of range!";
        return;
    }
    setSettingsAtKeyframe(sky, keyframe, track);
}

// Looks for a frame within fudge on either side of the position, wrapping at 0. If there is none,
// it returns INVALID_TRACKPOS with a null pointer, so callers can test the second member.
QDSettingsDay::TrackBound_t QDSettingsDay::getSettingsNearKeyframe(const TrackPosition& keyframe,
                                                                   std::int32_t track, float fudge) const
{
    if (!in_range(track))
    {
        QD_LOG_WARN("DAYCYCLE") << "Attempt to get track (#" << track << ") out of range!";
        return TrackBound_t(INVALID_TRACKPOS, QDSettingsBase::ptr_t());
    }
    const CycleTrack_t& cycle = mDayTracks[track];
    if (cycle.empty())
    {
        QD_LOG_INFO("DAYCYCLE") << "Empty track";
        return TrackBound_t(INVALID_TRACKPOS, QDSettingsBase::ptr_t());
    }
    // The search begins at the low edge of the window. For 0.01 with a fudge of 0.02501 that is
    // -0.01501, which wraps to 0.98499; a frame at 0.02 is then 0.03501 further on and is found.
    float start = keyframe - fudge;
    if (start < 0.0f)
    {
        start += 1.0f;
    }
    auto it = cycle.upper_bound(start);
    if (it == cycle.end())
    {
        it = cycle.begin();
    }
    float distance = 0.0f;
    if (it->first > start)
    {
        distance = it->first - start;
    }
    else if (it->first < start)
    {
        // The frame lies past the wrap, so a full turn is added to keep the distance positive.
        distance = it->first - start + 1.0f;
    }
    if (distance <= FRAME_MARGIN && std::next(it) != cycle.end())
    {
        ++it;
        return TrackBound_t(it->first, it->second);
    }
    // Measured from the low edge, the window is twice the fudge wide.
    if (distance <= fudge * 2.0f)
    {
        return TrackBound_t(it->first, it->second);
    }
    return TrackBound_t(INVALID_TRACKPOS, QDSettingsBase::ptr_t());
}

QDSettingsBase::TrackPosition QDSettingsDay::getUpperBoundFrame(std::int32_t track,
                                                                const TrackPosition& keyframe) const
{
    const CycleTrack_t& cycle = getCycleTrackConst(track);
    if (cycle.empty())
    {
        return INVALID_TRACKPOS;
    }
    auto it = cycle.upper_bound(keyframe);
    if (it == cycle.end())
    {
        it = cycle.begin();
    }
    return it->first;
}

// Returns the frame at or before the position, so unlike the upper bound an exact hit returns
// itself. With frames at 0.2 and 0.7, 0.5 gives 0.2, and 0.1 wraps back to 0.7.
QDSettingsBase::TrackPosition QDSettingsDay::getLowerBoundFrame(std::int32_t track,
                                                                const TrackPosition& keyframe) const
{
    const CycleTrack_t& cycle = getCycleTrackConst(track);
    if (cycle.empty())
    {
        return INVALID_TRACKPOS;
    }
    auto it = cycle.lower_bound(keyframe);
    if (it != cycle.end() && it->first == keyframe)
    {
        return it->first;
    }
    // Nothing lies at or before the position, so the last frame of the circle is still in force.
    if (it == cycle.begin())
    {
        return std::prev(cycle.end())->first;
    }
    return std::prev(it)->first;
}
