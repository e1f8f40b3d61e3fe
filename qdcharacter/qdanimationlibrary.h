/*
 * Declares the names by which the program refers to animations, and the services that turn those
 * names into ids and text. The id constants and the counted arrays of ids are plain shared data
 * defined elsewhere. One global library maps ids to state names and back, so code can keep ids
 * while people and files use words. A separate table pairs state names with ids for the gesture
 * editor, and a label lookup turns such a state name into localised text through a function
 * installed from a higher layer.
 */
#ifndef QD_QDANIMATIONLIBRARY_H
#define QD_QDANIMATIONLIBRARY_H

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "qdstringtable.h"
#include "qduuid.h"

// Built-in animation ids.
extern const QDUUID ANIM_AGENT_AFRAID;
// The word extern is needed on each of these constants: a const at namespace scope otherwise has
// internal linkage, and the definition in another file would not match. Code should compare
// against the constants rather than copy an id's text, so that an id is spelled out in one place
// only.
extern const QDUUID ANIM_AGENT_AIM_BAZOOKA_R;
extern const QDUUID ANIM_AGENT_AIM_BOW_L;
extern const QDUUID ANIM_AGENT_AIM_HANDGUN_R;
extern const QDUUID ANIM_AGENT_AIM_RIFLE_R;
extern const QDUUID ANIM_AGENT_ANGRY;
extern const QDUUID ANIM_AGENT_AWAY;
extern const QDUUID ANIM_AGENT_BACKFLIP;
extern const QDUUID ANIM_AGENT_BELLY_LAUGH;
extern const QDUUID ANIM_AGENT_BLOW_KISS;
extern const QDUUID ANIM_AGENT_BORED;
extern const QDUUID ANIM_AGENT_BOW;
extern const QDUUID ANIM_AGENT_BRUSH;
extern const QDUUID ANIM_AGENT_DO_NOT_DISTURB;
extern const QDUUID ANIM_AGENT_CLAP;
extern const QDUUID ANIM_AGENT_COURTBOW;
extern const QDUUID ANIM_AGENT_CROUCH;
extern const QDUUID ANIM_AGENT_CROUCHWALK;
extern const QDUUID ANIM_AGENT_CRY;
extern const QDUUID ANIM_AGENT_CUSTOMIZE;
extern const QDUUID ANIM_AGENT_CUSTOMIZE_DONE;
extern const QDUUID ANIM_AGENT_DANCE1;
extern const QDUUID ANIM_AGENT_DANCE2;
extern const QDUUID ANIM_AGENT_DANCE3;
extern const QDUUID ANIM_AGENT_DANCE4;
extern const QDUUID ANIM_AGENT_DANCE5;
extern const QDUUID ANIM_AGENT_DANCE6;
extern const QDUUID ANIM_AGENT_DANCE7;
extern const QDUUID ANIM_AGENT_DANCE8;
extern const QDUUID ANIM_AGENT_DEAD;
extern const QDUUID ANIM_AGENT_DRINK;
extern const QDUUID ANIM_AGENT_EMBARRASSED;
extern const QDUUID ANIM_AGENT_EXPRESS_AFRAID;
extern const QDUUID ANIM_AGENT_EXPRESS_ANGER;
extern const QDUUID ANIM_AGENT_EXPRESS_BORED;
extern const QDUUID ANIM_AGENT_EXPRESS_CRY;
extern const QDUUID ANIM_AGENT_EXPRESS_DISDAIN;
extern const QDUUID ANIM_AGENT_EXPRESS_EMBARRASSED;
extern const QDUUID ANIM_AGENT_EXPRESS_FROWN;
extern const QDUUID ANIM_AGENT_EXPRESS_KISS;
extern const QDUUID ANIM_AGENT_EXPRESS_LAUGH;
extern const QDUUID ANIM_AGENT_EXPRESS_OPEN_MOUTH;
extern const QDUUID ANIM_AGENT_EXPRESS_REPULSED;
extern const QDUUID ANIM_AGENT_EXPRESS_SAD;
extern const QDUUID ANIM_AGENT_EXPRESS_SHRUG;
extern const QDUUID ANIM_AGENT_EXPRESS_SMILE;
extern const QDUUID ANIM_AGENT_EXPRESS_SURPRISE;
extern const QDUUID ANIM_AGENT_EXPRESS_TONGUE_OUT;
extern const QDUUID ANIM_AGENT_EXPRESS_TOOTHSMILE;
extern const QDUUID ANIM_AGENT_EXPRESS_WINK;
extern const QDUUID ANIM_AGENT_EXPRESS_WORRY;
extern const QDUUID ANIM_AGENT_FALLDOWN;
extern const QDUUID ANIM_AGENT_FEMALE_RUN_NEW;
extern const QDUUID ANIM_AGENT_FEMALE_WALK;
extern const QDUUID ANIM_AGENT_FEMALE_WALK_NEW;
extern const QDUUID ANIM_AGENT_FINGER_WAG;
extern const QDUUID ANIM_AGENT_FIST_PUMP;
extern const QDUUID ANIM_AGENT_FLY;
extern const QDUUID ANIM_AGENT_FLYSLOW;
extern const QDUUID ANIM_AGENT_HELLO;
extern const QDUUID ANIM_AGENT_HOLD_BAZOOKA_R;
extern const QDUUID ANIM_AGENT_HOLD_BOW_L;
extern const QDUUID ANIM_AGENT_HOLD_HANDGUN_R;
extern const QDUUID ANIM_AGENT_HOLD_RIFLE_R;
extern const QDUUID ANIM_AGENT_HOLD_THROW_R;
extern const QDUUID ANIM_AGENT_HOVER;
extern const QDUUID ANIM_AGENT_HOVER_DOWN;
extern const QDUUID ANIM_AGENT_HOVER_UP;
extern const QDUUID ANIM_AGENT_IMPATIENT;
extern const QDUUID ANIM_AGENT_JUMP;
extern const QDUUID ANIM_AGENT_JUMP_FOR_JOY;
extern const QDUUID ANIM_AGENT_KISS_MY_BUTT;
extern const QDUUID ANIM_AGENT_LAND;
extern const QDUUID ANIM_AGENT_LAUGH_SHORT;
extern const QDUUID ANIM_AGENT_MEDIUM_LAND;
extern const QDUUID ANIM_AGENT_MOTORCYCLE_SIT;
extern const QDUUID ANIM_AGENT_MUSCLE_BEACH;
extern const QDUUID ANIM_AGENT_NO;
extern const QDUUID ANIM_AGENT_NO_UNHAPPY;
extern const QDUUID ANIM_AGENT_NYAH_NYAH;
extern const QDUUID ANIM_AGENT_ONETWO_PUNCH;
extern const QDUUID ANIM_AGENT_PEACE;
extern const QDUUID ANIM_AGENT_POINT_ME;
extern const QDUUID ANIM_AGENT_POINT_YOU;
extern const QDUUID ANIM_AGENT_PRE_JUMP;
extern const QDUUID ANIM_AGENT_PUNCH_LEFT;
extern const QDUUID ANIM_AGENT_PUNCH_RIGHT;
extern const QDUUID ANIM_AGENT_REPULSED;
extern const QDUUID ANIM_AGENT_ROUNDHOUSE_KICK;
extern const QDUUID ANIM_AGENT_RPS_COUNTDOWN;
extern const QDUUID ANIM_AGENT_RPS_PAPER;
extern const QDUUID ANIM_AGENT_RPS_ROCK;
extern const QDUUID ANIM_AGENT_RPS_SCISSORS;
extern const QDUUID ANIM_AGENT_RUN;
extern const QDUUID ANIM_AGENT_RUN_NEW;
extern const QDUUID ANIM_AGENT_SAD;
extern const QDUUID ANIM_AGENT_SALUTE;
extern const QDUUID ANIM_AGENT_SHOOT_BOW_L;
extern const QDUUID ANIM_AGENT_SHOUT;
extern const QDUUID ANIM_AGENT_SHRUG;
extern const QDUUID ANIM_AGENT_SIT;
extern const QDUUID ANIM_AGENT_SIT_FEMALE;
extern const QDUUID ANIM_AGENT_SIT_GENERIC;
extern const QDUUID ANIM_AGENT_SIT_GROUND;
extern const QDUUID ANIM_AGENT_SIT_GROUND_CONSTRAINED;
extern const QDUUID ANIM_AGENT_SIT_TO_STAND;
extern const QDUUID ANIM_AGENT_SLEEP;
extern const QDUUID ANIM_AGENT_SMOKE_IDLE;
extern const QDUUID ANIM_AGENT_SMOKE_INHALE;
extern const QDUUID ANIM_AGENT_SMOKE_THROW_DOWN;
extern const QDUUID ANIM_AGENT_SNAPSHOT;
extern const QDUUID ANIM_AGENT_STAND;
extern const QDUUID ANIM_AGENT_STANDUP;
extern const QDUUID ANIM_AGENT_STAND_1;
extern const QDUUID ANIM_AGENT_STAND_2;
extern const QDUUID ANIM_AGENT_STAND_3;
extern const QDUUID ANIM_AGENT_STAND_4;
extern const QDUUID ANIM_AGENT_STRETCH;
extern const QDUUID ANIM_AGENT_STRIDE;
extern const QDUUID ANIM_AGENT_SURF;
extern const QDUUID ANIM_AGENT_SURPRISE;
extern const QDUUID ANIM_AGENT_SWORD_STRIKE;
extern const QDUUID ANIM_AGENT_TALK;
extern const QDUUID ANIM_AGENT_TANTRUM;
extern const QDUUID ANIM_AGENT_THROW_R;
extern const QDUUID ANIM_AGENT_TRYON_SHIRT;
extern const QDUUID ANIM_AGENT_TURNLEFT;
extern const QDUUID ANIM_AGENT_TURNRIGHT;
extern const QDUUID ANIM_AGENT_TYPE;
extern const QDUUID ANIM_AGENT_WALK;
extern const QDUUID ANIM_AGENT_WALK_NEW;
extern const QDUUID ANIM_AGENT_WHISPER;
extern const QDUUID ANIM_AGENT_WHISTLE;
extern const QDUUID ANIM_AGENT_WINK;
extern const QDUUID ANIM_AGENT_WINK_HOLLYWOOD;
extern const QDUUID ANIM_AGENT_WORRY;
extern const QDUUID ANIM_AGENT_YES;
extern const QDUUID ANIM_AGENT_YES_HAPPY;
extern const QDUUID ANIM_AGENT_YOGA_FLOAT;

// Ids of the avatar's procedural motions; the avatar names them in the
// library at start-up.
extern const QDUUID ANIM_AGENT_BODY_NOISE;
// These have the same type as the built-in ids above, so both kinds can be keys of the same
// library map and can be passed to the same motion calls.
extern const QDUUID ANIM_AGENT_BREATHE_ROT;
extern const QDUUID ANIM_AGENT_EDITING;
extern const QDUUID ANIM_AGENT_EYE;
extern const QDUUID ANIM_AGENT_FLY_ADJUST;
extern const QDUUID ANIM_AGENT_HAND_MOTION;
extern const QDUUID ANIM_AGENT_HEAD_ROT;
extern const QDUUID ANIM_AGENT_PELVIS_FIX;
extern const QDUUID ANIM_AGENT_TARGET;
extern const QDUUID ANIM_AGENT_WALK_ADJUST;
extern const QDUUID ANIM_AGENT_PHYSICS_MOTION;

// Each group is a count followed by an array of unknown bound. The size of such an array can't be
// taken with sizeof here, so a loop has to run from 0 to the count minus 1, and whoever changes an
// array must keep its count in step.
extern const std::int32_t NUM_AGENT_WALK_ANIMS;
extern const QDUUID AGENT_WALK_ANIMS[];
extern const std::int32_t NUM_AGENT_GUN_HOLD_ANIMS;
extern const QDUUID AGENT_GUN_HOLD_ANIMS[];
extern const std::int32_t NUM_AGENT_GUN_AIM_ANIMS;
extern const QDUUID AGENT_GUN_AIM_ANIMS[];
extern const std::int32_t NUM_AGENT_NO_ROTATE_ANIMS;
extern const QDUUID AGENT_NO_ROTATE_ANIMS[];
extern const std::int32_t NUM_AGENT_STAND_ANIMS;
extern const QDUUID AGENT_STAND_ANIMS[];

// The two-way table between animation ids and their short lower-case state
// names.
class QDAnimationLibrary
{
public:
    // The library is built once as a global, so the constructor runs during static initialisation,
    // before main.
    QDAnimationLibrary();
    // Nothing is deleted by hand for the char pointers in mAnimMap: the map doesn't own its names,
    // which are interned text kept by the string table.
    ~QDAnimationLibrary() = default;
    // Copying is ruled out because a copied map would still hold pointers to names interned in the
    // other library's string table, and they would dangle once that library went away.
    QDAnimationLibrary(const QDAnimationLibrary&) = delete;
    QDAnimationLibrary& operator=(const QDAnimationLibrary&) = delete;

    // The interned name, or null for the null id and unknown ids.
    const char* animStateToString(const QDUUID& state) const;
    // Case-insensitive; with allow_ids, text that is no known name may be an
    // id's text form. The null id when nothing matches.
    QDUUID stringToAnimState(const std::string& name, bool allow_ids = true);
    // Adds the id under the name as given, or renames it.
    void animStateSetString(const QDUUID& state, const std::string& name);
    // The id's name, or its text form between brackets.
    std::string animationName(const QDUUID& id) const;

private:
    // Declared before mAnimMap, so it is constructed first and destroyed last. The pointers held
    // in the map therefore don't outlive the text they refer to while the library is torn down.
    QDStringTable mAnimStringTable;
    // Keyed by id, so an id has at most one name at a time, and giving it another replaces the
    // first. Going from a name to an id runs against the key order.
    std::map<QDUUID, char*> mAnimMap;
};

// The one library that the program shares. C++ leaves the order of dynamic initialisation between
// source files open, so the constructor of a static object in another file must not rely on this
// one being ready.
extern QDAnimationLibrary gAnimLibrary;

// A plain aggregate, so that a table of entries can be written as a braced list.
struct QDAnimStateEntry
{
    // A bare pointer that the entry doesn't own, so the text has to last as long as the table; a
    // string literal does.
    const char* mName;
    // Kept beside the name so that a choice from the table gives the id directly, without a search
    // through the library.
    QDUUID mID;
};

// The animations offered to users, in the order of the gesture editor.
extern const std::int32_t gUserAnimStatesCount;
// Position matters here: sorting this table or inserting into it changes the order that users see.
// Its length is gUserAnimStatesCount, not something that can be measured from this declaration.
extern const QDAnimStateEntry gUserAnimStates[];

// The user-visible label of a state name.
class QDAnimStateLabels
{
public:
    // Looks up "anim_" + name in the localised strings.
    static std::string getStateLabel(const char* anim_name);

    // The localised strings live in a higher layer, which installs its
    // lookup here; without one a key is reported missing.
    using TranslateFunction = std::function<std::string(const std::string& key)>;
    // The function is static, so one lookup serves all labels and has to be installed before the
    // first label is wanted. For a state named "wave" it is asked for the key "anim_wave".
    // Anything the callable captures by reference must stay alive while it is installed.
    static void setTranslateFunction(TranslateFunction fn);
};

#endif
