/*
 * Turns a keyframe animation into a stream of named fields and back, and can dump it to a file.
 * The order of the pack and unpack calls is the format itself, so reading and writing must visit
 * the fields in the same sequence: header, then joints with their rotation and position keys, then
 * constraints. Reading fills a private list and hands it to the motion and the shared cache once
 * everything has been accepted. Writing works from that list, and the same code serves both to
 * count bytes and to fill a buffer. Times, rotations and positions are stored as 16-bit codes over
 * a known range, so both directions must use the same limits.
 */
#include "qdkeyframemotion.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "qdapr.h"
#include "qdcharacter.h"
#include "qddatapacker.h"
#include "qddir.h"
#include "qderror.h"
#include "qdfile.h"

namespace
{
// One code step as a fraction of a range: multiplied by the width of the range it gives the
// distance between two neighbouring codes.
constexpr float U16_INV = 1.f / 65535.f;

// Maps code 0 to lower and 65535 to upper, evenly in between. A result closer to zero than one
// step is taken as zero, because a range centred on zero has no code for it. For -1 to 1 a step is
// about 0.0000305, and codes 32767 and 32768 give about -0.0000153 and 0.0000153; both become 0,
// so a part at rest stays exactly at rest.
float u16ToF32(std::uint16_t code, float lower, float upper)
{
    float delta = upper - lower;
    float value = (float(code) * U16_INV) * delta + lower;
    if (std::fabs(value) < delta * U16_INV)
    {
        value = 0.f;
    }
    return value;
}

// Clamps the value into the range, scales it to 0..1 and rounds down to a code. Zero in the range
// -1 to 1 becomes 0.5 * 65535 = 32767.5, so code 32767, which u16ToF32 turns back into exactly 0.
// Values outside the range end up at code 0 or 65535 and are not reported.
std::uint16_t f32ToU16(float value, float lower, float upper)
{
    value = value < lower ? lower : (value > upper ? upper : value);
    value -= lower;
    value /= (upper - lower);
    // An empty range (a motion of no length) has only the code 0.
    if (!std::isfinite(value))
    {
        // Dividing by a zero width gives NaN here, and converting that to an integer would be
        // undefined. A NaN passed in as value slips through the clamp, since its comparisons are
        // false, and also ends here.
        return 0;
    }
    return std::uint16_t(std::uint32_t(std::floor(value * 65535.f)));
}

// Animations whose loop flag deserialize sets to 0 whatever the data says. They are compared as
// exact text with asset_id.asString(), so an entry has to be spelled just as that call spells it.
const char* const sNonLoopingAssets[] = {"ca1baf4d-0a18-5a1f-0330-e4bd1e71f09e",
                                         "6a9a173b-61fa-3ad5-01fa-a851cfc5f66a"};

// A 16-byte name field: up to the first zero byte, or all 16 bytes.
std::string nameFromFixed(const std::uint8_t (&bytes)[16])
{
    std::size_t length = 0;
    // The length test must come first: a name that fills all 16 bytes has no zero byte to stop at,
    // and the read would run past the field.
    while (length < 16 && bytes[length])
    {
        ++length;
    }
    return std::string(reinterpret_cast<const char*>(bytes), length);
}

// Keeps at most 15 characters, so the last byte of the field is zero. "GROUND" becomes six letters
// and ten zero bytes, while a 16-character name loses its last letter.
void nameToFixed(const std::string& name, std::uint8_t (&bytes)[16])
{
    // Clearing first pads short names with zeros, which is how nameFromFixed finds the end, and
    // keeps stale stack bytes out of the output.
    std::memset(bytes, 0, sizeof(bytes));
    std::memcpy(bytes, name.data(), std::min<std::size_t>(name.size(), 15));
}

// Reads how many keys a curve has and readies the curve for them; a count
// that is missing or negative refuses the animation.
template <typename Curve>
bool readKeyCount(QDDataPacker& dp, const char* field, const char* what, const std::string& id_text,
                  Curve& curve, std::int32_t& count)
{
    count = 0;
    if (!dp.unpackS32(count, field) || count < 0)
    {
        QD_LOG_WARN() << "can't read number of " << what << " keys for animation " << id_text;
        return false;
    }
    // This is the count the data announces. Keys are stored by time, so keys that share a time
    // leave fewer entries in mKeys; serialize therefore writes the size of mKeys and not this
    // number.
    curve.mNumKeys = count;
    curve.mInterpolationType = QDKeyframeMotion::INTERP_LINEAR;
    return true;
}
} // namespace

// Wraps the bytes in a binary packer and leaves all parsing and checking to the overload below.
bool QDKeyframeMotion::deserialize(const std::uint8_t* data, std::int32_t size, const QDUUID& asset_id,
                                   bool allow_unknown_joints)
{
    // Reading never writes through the buffer.
    QDDataPackerBinaryBuffer dp(const_cast<std::uint8_t*>(data), size);
    return deserialize(dp, asset_id, allow_unknown_joints);
}

// Reads the fields in stream order and gives up with false at the first one that is missing or
// unacceptable. asset_id serves the log texts and the non-looping test; the finished motion is
// cached under mID. allow_unknown_joints lets a joint name the character doesn't have pass, with a
// joint state that points to no joint.
bool QDKeyframeMotion::deserialize(QDDataPacker& dp, const QDUUID& asset_id, bool allow_unknown_joints)
{
    // Held by a unique_ptr so that each early return below frees the half-filled list.
    auto list = std::make_unique<JointMotionList>();
    const std::string id_text = asset_id.asString();

    std::uint16_t version = 0;
    std::uint16_t sub_version = 0;
    if (!dp.unpackU16(version, "version"))
    {
        QD_LOG_WARN() << "can't read version number for animation " << id_text;
        return false;
    }
    if (!dp.unpackU16(sub_version, "sub_version"))
    {
        QD_LOG_WARN() << "can't read sub version number for animation " << id_text;
        return false;
    }
    bool old_version = false;
    // Two layouts are accepted. 0.1 stores key times and values as floats and rotations as three
    // angles; 1.0 stores them as 16-bit codes. The flag chooses the branch for each key, while the
    // rest of the stream is read the same way for both.
    if (version == 0 && sub_version == 1)
    {
        old_version = true;
    }
    else if (version != 1 || sub_version != 0)
    {
        QD_LOG_WARN() << "Bad animation version " << version << "." << sub_version << " for animation " << id_text;
        return false;
    }

    std::int32_t temp_priority = 0;
    if (!dp.unpackS32(temp_priority, "base_priority"))
    {
        QD_LOG_WARN() << "can't read animation base_priority for animation " << id_text;
        return false;
    }
    // A priority above the maximum is capped and the animation is kept, but one below
    // USE_MOTION_PRIORITY refuses it.
    if (temp_priority >= KEYFRAME_MOTION_MAX_PRIORITY + 1)
    {
        list->mBasePriority = KEYFRAME_MOTION_MAX_PRIORITY;
        list->mMaxPriority = KEYFRAME_MOTION_MAX_PRIORITY;
    }
    else if (temp_priority < USE_MOTION_PRIORITY)
    {
        QD_LOG_WARN() << "bad animation base_priority " << temp_priority << " for animation " << id_text;
        return false;
    }
    else
    {
        list->mBasePriority = temp_priority;
    }

    if (!dp.unpackF32(list->mDuration, "duration"))
    {
        QD_LOG_WARN() << "can't read duration for animation " << id_text;
        return false;
    }
    // A negative length has no meaning and breaks the key time checks.
    if (list->mDuration > KEYFRAME_MOTION_MAX_DURATION || !std::isfinite(list->mDuration) || list->mDuration < 0.f)
    {
        QD_LOG_WARN() << "invalid animation duration for animation " << id_text;
        return false;
    }

    if (!dp.unpackString(list->mEmoteName, "emote_name"))
    {
        QD_LOG_WARN() << "can't read optional_emote_animation for animation " << id_text;
        return false;
    }
    // An animation may not name itself as its own emote.
    if (list->mEmoteName == mID.asString())
    {
        QD_LOG_WARN() << "Malformed animation mEmoteName==mID for animation " << id_text;
        return false;
    }

    if (!dp.unpackF32(list->mLoopInPoint, "loop_in_point") || !std::isfinite(list->mLoopInPoint))
    {
        QD_LOG_WARN() << "can't read loop point for animation " << id_text;
        return false;
    }
    if (!dp.unpackF32(list->mLoopOutPoint, "loop_out_point") || !std::isfinite(list->mLoopOutPoint))
    {
        QD_LOG_WARN() << "can't read loop point for animation " << id_text;
        return false;
    }
    if (!dp.unpackS32(list->mLoop, "loop"))
    {
        QD_LOG_WARN() << "can't read loop for animation " << id_text;
        return false;
    }
    // Done after the loop field has been read, so the stream position is the same for these assets
    // as for others and just the value is replaced.
    for (const char* non_looping : sNonLoopingAssets)
    {
        if (id_text == non_looping)
        {
            QD_LOG_WARN() << "Animation(" << id_text << ") won't be looped.";
            list->mLoop = 0;
        }
    }

    if (!dp.unpackF32(list->mEaseInDuration, "ease_in_duration") || !std::isfinite(list->mEaseInDuration))
    {
        QD_LOG_WARN() << "can't read easeIn for animation " << id_text;
        return false;
    }
    if (!dp.unpackF32(list->mEaseOutDuration, "ease_out_duration") || !std::isfinite(list->mEaseOutDuration))
    {
        QD_LOG_WARN() << "can't read easeOut for animation " << id_text;
        return false;
    }

    std::uint32_t word = 0;
    if (!dp.unpackU32(word, "hand_pose"))
    {
        QD_LOG_WARN() << "can't read hand pose for animation " << id_text;
        return false;
    }
    // The value is unsigned, so this one test also catches a negative number that was stored in
    // the field: it shows up as a very large one.
    if (word >= KEYFRAME_MOTION_NUM_HAND_POSES)
    {
        QD_LOG_WARN() << "invalid QDHandMotion::eHandPose index: " << word << " for animation " << id_text;
        return false;
    }
    list->mHandPose = word;

    std::uint32_t num_motions = 0;
    if (!dp.unpackU32(num_motions, "num_joints"))
    {
        QD_LOG_WARN() << "can't read number of joints for animation " << id_text;
        return false;
    }
    if (num_motions == 0)
    {
        QD_LOG_WARN() << "no joints for animation " << id_text;
        return false;
    }
    // The count comes from the data, so it has to be bounded before the reserve calls below use it
    // as a size.
    if (num_motions > std::uint32_t(QD_CHARACTER_MAX_ANIMATED_JOINTS))
    {
        QD_LOG_WARN() << "too many joints for animation " << id_text;
        return false;
    }

    // mJointStates and mJointMotionArray run in parallel: each pass of the loop adds one entry to
    // both, even when the joint is unknown or omitted. The constraint code further down stores
    // positions in this order, so an entry must not be skipped in one of them.
    mJointStates.clear();
    mJointStates.reserve(num_motions);
    list->mJointMotionArray.reserve(num_motions);

    for (std::uint32_t i = 0; i < num_motions; ++i)
    {
        list->mJointMotionArray.push_back(std::make_unique<JointMotion>());
        // The raw pointer stays valid for the whole pass because the array owns the motion through
        // a unique_ptr; the object itself doesn't move when the array does.
        JointMotion* joint_motion = list->mJointMotionArray.back().get();

        std::string joint_name;
        if (!dp.unpackString(joint_name, "joint_name"))
        {
            QD_LOG_WARN() << "can't read joint name for animation " << id_text;
            return false;
        }
        // These two names are refused before any lookup, whatever allow_unknown_joints says.
        if (joint_name == "mScreen" || joint_name == "mRoot")
        {
            QD_LOG_WARN() << "attempted to animate special " << joint_name << " joint for animation " << id_text;
            return false;
        }

        // Without a character each joint counts as unknown, so such a motion can be read just when
        // allow_unknown_joints is true.
        QDJoint* joint = mCharacter ? mCharacter->getJoint(joint_name) : nullptr;
        if (joint)
        {
            // From here on the name is the one the joint itself reports, which may differ from the
            // text in the data. This is the name that gets stored, written by serialize and
            // compared with "mPelvis" below.
            joint_name = joint->getName();
            std::int32_t joint_num = joint->getJointNum();
            // The cast folds two checks into one: a joint number of -1 becomes 4294967295 and
            // fails the same upper limit as a number that is too big.
            if (std::uint32_t(joint_num) >= std::uint32_t(QD_CHARACTER_MAX_ANIMATED_JOINTS))
            {
                QD_LOG_WARN() << "Joint will be omitted from animation: joint_num " << joint_num
                              << " is outside of legal range [0-" << QD_CHARACTER_MAX_ANIMATED_JOINTS
                              << ") for joint " << joint_name << " for animation " << id_text;
                // The joint is dropped but the animation goes on, even if unknown joints are not
                // allowed. Its priority and keys must still be read, or the next joint would start
                // in the middle of this one's data.
                joint = nullptr;
            }
        }
        else
        {
            QD_LOG_WARN() << "invalid joint name: " << joint_name << " for animation " << id_text;
            if (!allow_unknown_joints)
            {
                return false;
            }
        }
        joint_motion->mJointName = joint_name;

        QDPointer<QDJointState> joint_state = new QDJointState;
        mJointStates.push_back(joint_state);
        joint_state->setJoint(joint);
        // Starts with no usage; the rotation and position sections below each add their bit if
        // they have keys, so a joint with neither is left at 0.
        joint_state->setUsage(0);

        std::int32_t joint_priority = 0;
        if (!dp.unpackS32(joint_priority, "joint_priority"))
        {
            QD_LOG_WARN() << "can't read joint priority. for animation " << id_text;
            return false;
        }
        if (joint_priority < USE_MOTION_PRIORITY)
        {
            QD_LOG_WARN() << "joint priority unknown - too low. for animation " << id_text;
            return false;
        }
        joint_motion->mPriority = joint_priority;
        // USE_MOTION_PRIORITY itself is a legal value for a joint but is left out of the maximum,
        // since it is a marker and not a priority of its own.
        if (joint_priority != USE_MOTION_PRIORITY && joint_priority > list->mMaxPriority)
        {
            list->mMaxPriority = joint_priority;
        }
        joint_state->setPriority(joint_priority);

        std::int32_t num_rot_keys = 0;
        if (!readKeyCount(dp, "num_rot_keys", "rotation", id_text, joint_motion->mRotationCurve,
                          num_rot_keys))
        {
            return false;
        }
        if (num_rot_keys > 0)
        {
            joint_state->setUsage(joint_state->getUsage() | QDJointState::ROT);
        }

        for (std::int32_t k = 0; k < num_rot_keys; ++k)
        {
            RotationKey rot_key;
            if (old_version)
            {
                if (!dp.unpackF32(rot_key.mTime, "time") || !std::isfinite(rot_key.mTime))
                {
                    QD_LOG_WARN() << "can't read rotation key (" << k << ") for animation " << id_text;
                    return false;
                }
                QDVector3 rot_angles;
                if (!dp.unpackVector3(rot_angles, "rot_angles"))
                {
                    QD_LOG_WARN() << "can't read rot_angles in rotation key (" << k << ")";
                    return false;
                }
                if (!rot_angles.isFinite())
                {
                    QD_LOG_WARN() << "non-finite angle in rotation key (" << k << ")";
                    return false;
                }
                // The older layout gives three angles, which are combined in ZYX order. Another
                // order would give a different rotation for the same numbers.
                QDQuaternion::Order ro = StringToOrder("ZYX");
                rot_key.mRotation = mayaQ(rot_angles.mV[VX], rot_angles.mV[VY], rot_angles.mV[VZ], ro);
            }
            else
            {
                std::uint16_t time_short = 0;
                if (!dp.unpackU16(time_short, "time"))
                {
                    QD_LOG_WARN() << "can't read rotation key (" << k << ") for animation " << id_text;
                    return false;
                }
                // The code is a fraction of the duration, so the duration has to be read and
                // checked before any key. In a 10 second animation code 32768 means about 5.00008
                // seconds, and 65535 means the very end.
                rot_key.mTime = u16ToF32(time_short, 0.f, list->mDuration);
                if (rot_key.mTime < 0.f || rot_key.mTime > list->mDuration)
                {
                    QD_LOG_WARN() << "invalid frame time for animation " << id_text;
                    return false;
                }
                std::uint16_t x = 0;
                std::uint16_t y = 0;
                std::uint16_t z = 0;
                if (!dp.unpackU16(x, "rot_angle_x"))
                {
                    QD_LOG_WARN() << "can't read rot_angle_x in rotation key (" << k << ")";
                    return false;
                }
                if (!dp.unpackU16(y, "rot_angle_y"))
                {
                    QD_LOG_WARN() << "can't read rot_angle_y in rotation key (" << k << ")";
                    return false;
                }
                if (!dp.unpackU16(z, "rot_angle_z"))
                {
                    QD_LOG_WARN() << "can't read rot_angle_z in rotation key (" << k << ")";
                    return false;
                }
                // Three numbers stand for the whole rotation; unpackFromVector3 builds the
                // quaternion from them and is the counterpart of packToVector3 in serialize. The
                // limits -1 and 1 must match those used there.
                QDVector3 rot_vec(u16ToF32(x, -1.f, 1.f), u16ToF32(y, -1.f, 1.f), u16ToF32(z, -1.f, 1.f));
                if (!rot_vec.isFinite())
                {
                    QD_LOG_WARN() << "non-finite angle in rotation key (" << k << ") for animation " << id_text;
                    return false;
                }
                rot_key.mRotation.unpackFromVector3(rot_vec);
            }
            // Tested for both layouts after the conversion, because finite input alone doesn't
            // prove that the resulting quaternion is finite.
            if (!rot_key.mRotation.isFinite())
            {
                QD_LOG_WARN() << "non-finite angle in rotation key (" << k << ") for animation " << id_text;
                return false;
            }
            // Stored by time, so a later key with the same time replaces the earlier one. In the
            // 16-bit layout this happens whenever two keys carry the same time code.
            joint_motion->mRotationCurve.mKeys[rot_key.mTime] = rot_key;
        }

        std::int32_t num_pos_keys = 0;
        if (!readKeyCount(dp, "num_pos_keys", "position", id_text, joint_motion->mPositionCurve,
                          num_pos_keys))
        {
            return false;
        }
        if (num_pos_keys > 0)
        {
            joint_state->setUsage(joint_state->getUsage() | QDJointState::POS);
        }

        for (std::int32_t k = 0; k < num_pos_keys; ++k)
        {
            PositionKey pos_key;
            if (old_version)
            {
                if (!dp.unpackF32(pos_key.mTime, "time") || !std::isfinite(pos_key.mTime))
                {
                    QD_LOG_WARN() << "can't read position key (" << k << ") for animation " << id_text;
                    return false;
                }
                if (!dp.unpackVector3(pos_key.mPosition, "pos"))
                {
                    QD_LOG_WARN() << "can't read pos in position key (" << k << ")";
                    return false;
                }
                for (float& c : pos_key.mPosition.mV)
                {
                    // NaN has to be caught before the clamp, which would let it through because
                    // both comparisons are false. Infinity is accepted and clamped: 7.2 and
                    // infinity both become 5, and minus infinity becomes -5. The limits are those
                    // of the 16-bit layout, so a key from the older layout can be written in the
                    // newer one.
                    if (std::isnan(c))
                    {
                        QD_LOG_WARN() << "non-finite position in key for animation " << id_text;
                        return false;
                    }
                    c = c < -5.f ? -5.f : (c > 5.f ? 5.f : c);
                }
            }
            else
            {
                std::uint16_t time_short = 0;
                if (!dp.unpackU16(time_short, "time"))
                {
                    QD_LOG_WARN() << "can't read position key (" << k << ") for animation " << id_text;
                    return false;
                }
                pos_key.mTime = u16ToF32(time_short, 0.f, list->mDuration);
                std::uint16_t x = 0;
                std::uint16_t y = 0;
                std::uint16_t z = 0;
                if (!dp.unpackU16(x, "pos_x"))
                {
                    QD_LOG_WARN() << "can't read pos_x in position key (" << k << ")";
                    return false;
                }
                if (!dp.unpackU16(y, "pos_y"))
                {
                    QD_LOG_WARN() << "can't read pos_y in position key (" << k << ")";
                    return false;
                }
                if (!dp.unpackU16(z, "pos_z"))
                {
                    QD_LOG_WARN() << "can't read pos_z in position key (" << k << ")";
                    return false;
                }
                // Code 0 is -5 and 65535 is 5, so one step is about 0.00015. Codes 32767 and 32768
                // both give 0.
                pos_key.mPosition.set(u16ToF32(x, -5.f, 5.f), u16ToF32(y, -5.f, 5.f), u16ToF32(z, -5.f, 5.f));
            }
            if (!pos_key.mPosition.isFinite())
            {
                QD_LOG_WARN() << "non-finite position in key for animation " << id_text;
                return false;
            }
            joint_motion->mPositionCurve.mKeys[pos_key.mTime] = pos_key;
            // The box grows with each pelvis position key, after clamping or decoding, and so
            // covers the places the keys put the pelvis. Other joints don't count towards it.
            if (joint_motion->mJointName == "mPelvis")
            {
                list->mPelvisBBox.addPoint(pos_key.mPosition);
            }
        }

        // Copied once both curves have been read, when the usage bits are complete.
        joint_motion->mUsage = joint_state->getUsage();
    }

    std::int32_t num_constraints = 0;
    if (!dp.unpackS32(num_constraints, "num_constraints"))
    {
        QD_LOG_WARN() << "can't read number of constraints for animation " << id_text;
        return false;
    }
    // The cast makes a negative count fail as well. A bad count costs the animation its
    // constraints but doesn't refuse it; that works because constraints are the last section, so
    // nothing after them can be misread.
    if (std::uint32_t(num_constraints) > std::uint32_t(KEYFRAME_MOTION_MAX_CONSTRAINTS))
    {
        QD_LOG_WARN() << "Bad number of constraints... ignoring: " << num_constraints << " for animation "
                      << id_text;
        num_constraints = 0;
    }

    for (std::int32_t c = 0; c < num_constraints; ++c)
    {
        auto constraint = std::make_unique<JointConstraintDef>();

        std::uint8_t byte = 0;
        if (!dp.unpackU8(byte, "chain_length"))
        {
            QD_LOG_WARN() << "can't read constraint chain length for animation " << id_text;
            return false;
        }
        constraint->mChainLength = byte;
        // Each step of the chain needs an animated joint of its own, so a chain longer than the
        // list of joint motions could not be resolved below.
        if (std::uint32_t(constraint->mChainLength) > list->getNumJointMotions())
        {
            QD_LOG_WARN() << "invalid constraint chain length for animation " << id_text;
            return false;
        }

        if (!dp.unpackU8(byte, "constraint_type"))
        {
            QD_LOG_WARN() << "can't read constraint type for animation " << id_text;
            return false;
        }
        // Checked while it is still a plain byte, so that an out-of-range number is not turned
        // into an EConstraintType.
        if (byte >= NUM_CONSTRAINT_TYPES)
        {
            QD_LOG_WARN() << "invalid constraint type for animation " << id_text;
            return false;
        }
        constraint->mConstraintType = EConstraintType(byte);

        std::uint8_t bin_data[16];
        if (!dp.unpackBinaryDataFixed(bin_data, 16, "source_volume"))
        {
            QD_LOG_WARN() << "can't read source volume name for animation " << id_text;
            return false;
        }
        std::string str = nameFromFixed(bin_data);
        // -1 stands for no such volume. Without a character the answer is -1 too, so an animation
        // with constraints can't be read without one, even when unknown joints are allowed.
        constraint->mSourceVolume = mCharacter ? mCharacter->getCollisionVolumeID(str) : -1;
        if (constraint->mSourceVolume == -1)
        {
            QD_LOG_WARN() << "not a valid source constraint volume " << str << " for animation " << id_text;
            return false;
        }

        if (!dp.unpackVector3(constraint->mSourceOffset, "source_offset"))
        {
            QD_LOG_WARN() << "can't read constraint source offset for animation " << id_text;
            return false;
        }
        if (!constraint->mSourceOffset.isFinite())
        {
            QD_LOG_WARN() << "non-finite constraint source offset for animation " << id_text;
            return false;
        }

        if (!dp.unpackBinaryDataFixed(bin_data, 16, "target_volume"))
        {
            QD_LOG_WARN() << "can't read target volume name for animation " << id_text;
            return false;
        }
        str = nameFromFixed(bin_data);
        // "GROUND" is a reserved word in this field and is tested before the volume lookup. It
        // needs no volume, so the 0 stored here is a filler; other names must be a volume of the
        // character.
        if (str == "GROUND")
        {
            constraint->mConstraintTargetType = CONSTRAINT_TARGET_GROUND;
            constraint->mTargetVolume = 0;
        }
        else
        {
            constraint->mConstraintTargetType = CONSTRAINT_TARGET_BODY;
            constraint->mTargetVolume = mCharacter ? mCharacter->getCollisionVolumeID(str) : -1;
            if (constraint->mTargetVolume == -1)
            {
                QD_LOG_WARN() << "not a valid target constraint volume " << str << " for animation " << id_text;
                return false;
            }
        }

        if (!dp.unpackVector3(constraint->mTargetOffset, "target_offset"))
        {
            QD_LOG_WARN() << "can't read constraint target offset for animation " << id_text;
            return false;
        }
        if (!constraint->mTargetOffset.isFinite())
        {
            QD_LOG_WARN() << "non-finite constraint target offset for animation " << id_text;
            return false;
        }

        if (!dp.unpackVector3(constraint->mTargetDir, "target_dir"))
        {
            QD_LOG_WARN() << "can't read constraint target direction for animation " << id_text;
            return false;
        }
        if (!constraint->mTargetDir.isFinite())
        {
            QD_LOG_WARN() << "non-finite constraint target direction for animation " << id_text;
            return false;
        }
        // The flag is not part of the stream but is derived from the direction: exactly zero
        // leaves it as constructed, anything else turns it on. Since serialize writes the
        // direction, the flag comes back when the data is read again.
        if (!constraint->mTargetDir.isExactlyZero())
        {
            constraint->mUseTargetOffset = true;
        }

        if (!dp.unpackF32(constraint->mEaseInStartTime, "ease_in_start") ||
            !std::isfinite(constraint->mEaseInStartTime))
        {
            QD_LOG_WARN() << "can't read constraint ease in start time for animation " << id_text;
            return false;
        }
        if (!dp.unpackF32(constraint->mEaseInStopTime, "ease_in_stop") || !std::isfinite(constraint->mEaseInStopTime))
        {
            QD_LOG_WARN() << "can't read constraint ease in stop time for animation " << id_text;
            return false;
        }
        if (!dp.unpackF32(constraint->mEaseOutStartTime, "ease_out_start") ||
            !std::isfinite(constraint->mEaseOutStartTime))
        {
            QD_LOG_WARN() << "can't read constraint ease out start time for animation " << id_text;
            return false;
        }
        if (!dp.unpackF32(constraint->mEaseOutStopTime, "ease_out_stop") ||
            !std::isfinite(constraint->mEaseOutStopTime))
        {
            QD_LOG_WARN() << "can't read constraint ease out stop time for animation " << id_text;
            return false;
        }

        // The joint that carries the source volume is where the walk up the skeleton starts.
        QDJoint* joint = mCharacter ? mCharacter->findCollisionVolume(constraint->mSourceVolume) : nullptr;
        if (!joint)
        {
            return false;
        }
        // Holds one entry more than the chain length, and entry 0 is the parent of the source
        // joint, not the joint itself. With a chain length of 2 there are three entries: parent,
        // grandparent and great-grandparent. The -1 marks a joint that has not been found yet.
        constraint->mJointStateIndices.assign(std::size_t(constraint->mChainLength) + 1, -1);
        for (std::int32_t i = 0; i <= constraint->mChainLength; ++i)
        {
            QDJoint* parent = joint->getParent();
            // Running out of parents means the chain is longer than the skeleton above the source
            // joint, so the animation is refused.
            if (!parent)
            {
                QD_LOG_WARN() << "Joint with no parent: " << joint->getName() << " Emote: " << list->mEmoteName
                              << " for animation " << id_text;
                return false;
            }
            joint = parent;
            constraint->mJointStateIndices[std::size_t(i)] = -1;
            // Looks for the ancestor among the animated joints and keeps its position j. An entry
            // without a joint that comes up before the match refuses the animation, so unknown or
            // omitted joints and constraints can clash.
            for (std::uint32_t j = 0; j < list->getNumJointMotions(); ++j)
            {
                QDJoint* constraint_joint = getJoint(j);
                if (!constraint_joint)
                {
                    QD_LOG_WARN() << "Invalid joint " << j << " for animation " << id_text;
                    return false;
                }
                if (constraint_joint == joint)
                {
                    constraint->mJointStateIndices[std::size_t(i)] = std::int32_t(j);
                    break;
                }
            }
            // An ancestor that the animation doesn't move has no index, and the chain must have
            // one for each of its joints.
            if (constraint->mJointStateIndices[std::size_t(i)] < 0)
            {
                QD_LOG_WARN() << "No joint index for constraint " << i << " for animation " << id_text;
                return false;
            }
        }

        // Adding at the front reverses the order: constraints read as first, second are held as
        // second, first.
        list->mConstraints.push_front(std::move(constraint));
    }

    // Nothing below can refuse the animation any more. The list is handed over only at this point,
    // so a failed read reaches neither mJointMotionList nor the cache. The motion and the cache
    // share this one object from here on.
    mJointMotionList = list.release();
    QDKeyframeDataCache::addKeyframeData(mID, mJointMotionList);
    mAssetStatus = ASSET_READY;
    setupPose();
    return true;
}

// For callers that don't need the number of bytes.
bool QDKeyframeMotion::serialize(std::uint8_t* buffer, std::int32_t size) const
{
    std::int32_t written = 0;
    return serialize(buffer, size, written);
}

bool QDKeyframeMotion::serialize(std::uint8_t* buffer, std::int32_t size, std::int32_t& bytes_written) const
{
    // Without a buffer the packer only counts.
    QDDataPackerBinaryBuffer dp(buffer, size);
    const bool success = serialize(dp);
    // Set on failure as well, so the caller must look at the returned value before relying on the
    // count.
    bytes_written = dp.getCurrentSize();
    return success;
}

// Writes version 1.0 even if the motion was read from the older layout, so times and values are
// reduced to 16-bit codes. Without a loaded list it packs nothing and returns false.
bool QDKeyframeMotion::serialize(QDDataPacker& dp) const
{
    if (!mJointMotionList)
    {
        return false;
    }
    const JointMotionList& list = *mJointMotionList;
    // Each pack call runs even after one has failed, because &= doesn't short-circuit. The result
    // is false if any of them failed.
    bool success = true;

    QD_LOG_DEBUG("BVH") << "serializing";
    success &= dp.packU16(1, "version");
    success &= dp.packU16(0, "sub_version");
    success &= dp.packS32(list.mBasePriority, "base_priority");
    success &= dp.packF32(list.mDuration, "duration");
    success &= dp.packString(list.mEmoteName, "emote_name");
    success &= dp.packF32(list.mLoopInPoint, "loop_in_point");
    success &= dp.packF32(list.mLoopOutPoint, "loop_out_point");
    success &= dp.packS32(list.mLoop, "loop");
    success &= dp.packF32(list.mEaseInDuration, "ease_in_duration");
    success &= dp.packF32(list.mEaseOutDuration, "ease_out_duration");
    success &= dp.packU32(list.mHandPose, "hand_pose");
    success &= dp.packU32(list.getNumJointMotions(), "num_joints");

    QD_LOG_DEBUG("BVH") << "version " << 1;
    QD_LOG_DEBUG("BVH") << "sub_version " << 0;
    QD_LOG_DEBUG("BVH") << "base_priority " << list.mBasePriority;
    QD_LOG_DEBUG("BVH") << "duration " << list.mDuration;
    QD_LOG_DEBUG("BVH") << "emote_name " << list.mEmoteName;
    QD_LOG_DEBUG("BVH") << "loop_in_point " << list.mLoopInPoint;
    QD_LOG_DEBUG("BVH") << "loop_out_point " << list.mLoopOutPoint;
    QD_LOG_DEBUG("BVH") << "loop " << list.mLoop;
    QD_LOG_DEBUG("BVH") << "ease_in_duration " << list.mEaseInDuration;
    QD_LOG_DEBUG("BVH") << "ease_out_duration " << list.mEaseOutDuration;
    QD_LOG_DEBUG("BVH") << "hand_pose " << list.mHandPose;
    QD_LOG_DEBUG("BVH") << "num_joints " << list.getNumJointMotions();

    for (std::uint32_t i = 0; i < list.getNumJointMotions(); ++i)
    {
        JointMotion* joint_motion = list.getJointMotion(i);
        success &= dp.packString(joint_motion->mJointName, "joint_name");
        success &= dp.packS32(joint_motion->mPriority, "joint_priority");
        // Counts the keys really held, since the loop below writes exactly these; a number that
        // differs would shift everything that follows.
        success &= dp.packS32(std::int32_t(joint_motion->mRotationCurve.mKeys.size()), "num_rot_keys");
        QD_LOG_DEBUG("BVH") << "Joint " << joint_motion->mJointName;

        for (const auto& entry : joint_motion->mRotationCurve.mKeys)
        {
            const RotationKey& rot_key = entry.second;
            // Rounds down to a code of the duration. In a 10 second animation 2.5 becomes
            // 16383.75, so code 16383, which reads back as about 2.49989. An animation of no
            // length gives code 0 for each key.
            success &= dp.packU16(f32ToU16(rot_key.mTime, 0.f, list.mDuration), "time");
            // The rounding is done on a local copy, so the rotation held by the key keeps its full
            // precision.
            QDVector3 rot_angles = rot_key.mRotation.packToVector3();
            rot_angles.quantize16(-1.f, 1.f, -1.f, 1.f);
            success &= dp.packU16(f32ToU16(rot_angles.mV[VX], -1.f, 1.f), "rot_angle_x");
            success &= dp.packU16(f32ToU16(rot_angles.mV[VY], -1.f, 1.f), "rot_angle_y");
            success &= dp.packU16(f32ToU16(rot_angles.mV[VZ], -1.f, 1.f), "rot_angle_z");
            QD_LOG_DEBUG("BVH") << "  rot: t " << rot_key.mTime << " angles " << rot_angles.mV[VX] << ","
                                << rot_angles.mV[VY] << "," << rot_angles.mV[VZ];
        }

        success &= dp.packS32(std::int32_t(joint_motion->mPositionCurve.mKeys.size()), "num_pos_keys");
        for (auto& entry : joint_motion->mPositionCurve.mKeys)
        {
            PositionKey& pos_key = entry.second;
            success &= dp.packU16(f32ToU16(pos_key.mTime, 0.f, list.mDuration), "time");
            pos_key.mPosition.quantize16(-5.f, 5.f, -5.f, 5.f);
            success &= dp.packU16(f32ToU16(pos_key.mPosition.mV[VX], -5.f, 5.f), "pos_x");
            success &= dp.packU16(f32ToU16(pos_key.mPosition.mV[VY], -5.f, 5.f), "pos_y");
            success &= dp.packU16(f32ToU16(pos_key.mPosition.mV[VZ], -5.f, 5.f), "pos_z");
            QD_LOG_DEBUG("BVH") << "  pos: t " << pos_key.mTime << " pos " << pos_key.mPosition.mV[VX] << ","
                                << pos_key.mPosition.mV[VY] << "," << pos_key.mPosition.mV[VZ];
        }
    }

    success &= dp.packS32(std::int32_t(list.mConstraints.size()), "num_constraints");
    QD_LOG_DEBUG("BVH") << "num_constraints " << list.mConstraints.size();
    for (const auto& constraint : list.mConstraints)
    {
        success &= dp.packU8(std::uint8_t(constraint->mChainLength), "chain_length");
        success &= dp.packU8(std::uint8_t(constraint->mConstraintType), "constraint_type");

        std::uint8_t source_volume[16];
        QDJoint* source = mCharacter ? mCharacter->findCollisionVolume(constraint->mSourceVolume) : nullptr;
        nameToFixed(source ? source->getName() : std::string(), source_volume);
        success &= dp.packBinaryDataFixed(source_volume, 16, "source_volume");
        success &= dp.packVector3(constraint->mSourceOffset, "source_offset");

        std::uint8_t target_volume[16];
        if (constraint->mConstraintTargetType == CONSTRAINT_TARGET_GROUND)
        {
            // Must be the same word that deserialize tests for, or the target would be looked up
            // as a volume of the character.
            nameToFixed("GROUND", target_volume);
        }
        else
        {
            QDJoint* target = mCharacter ? mCharacter->findCollisionVolume(constraint->mTargetVolume) : nullptr;
            nameToFixed(target ? target->getName() : std::string(), target_volume);
        }
        success &= dp.packBinaryDataFixed(target_volume, 16, "target_volume");
        success &= dp.packVector3(constraint->mTargetOffset, "target_offset");
        success &= dp.packVector3(constraint->mTargetDir, "target_dir");
        success &= dp.packF32(constraint->mEaseInStartTime, "ease_in_start");
        success &= dp.packF32(constraint->mEaseInStopTime, "ease_in_stop");
        success &= dp.packF32(constraint->mEaseOutStartTime, "ease_out_start");
        success &= dp.packF32(constraint->mEaseOutStopTime, "ease_out_stop");

        QD_LOG_DEBUG("BVH") << "  chain_length " << constraint->mChainLength;
        QD_LOG_DEBUG("BVH") << "  constraint_type " << int(constraint->mConstraintType);
        QD_LOG_DEBUG("BVH") << "  source_volume " << nameFromFixed(source_volume);
        QD_LOG_DEBUG("BVH") << "  source_offset " << constraint->mSourceOffset;
        QD_LOG_DEBUG("BVH") << "  target_volume " << nameFromFixed(target_volume);
        QD_LOG_DEBUG("BVH") << "  target_offset " << constraint->mTargetOffset;
        QD_LOG_DEBUG("BVH") << "  target_dir " << constraint->mTargetDir;
        QD_LOG_DEBUG("BVH") << "  ease_in_start " << constraint->mEaseInStartTime;
        QD_LOG_DEBUG("BVH") << "  ease_in_stop " << constraint->mEaseInStopTime;
        QD_LOG_DEBUG("BVH") << "  ease_out_start " << constraint->mEaseOutStartTime;
        QD_LOG_DEBUG("BVH") << "  ease_out_stop " << constraint->mEaseOutStopTime;
    }
    return success;
}

// Runs the full serialize with a packer that has no buffer, so the size follows from the same
// calls that later write the data and can't drift from the format. It costs a whole pass over the
// keys.
std::uint32_t QDKeyframeMotion::getFileSize() const
{
    QDDataPackerBinaryBuffer counter;
    serialize(counter);
    return std::uint32_t(counter.getCurrentSize());
}

// Serializes into memory before opening the file, so a motion that can't be written leaves no
// empty file behind. Returns true only if all bytes went out.
bool QDKeyframeMotion::dumpToFile(const std::string& name)
{
    if (!mJointMotionList)
    {
        return false;
    }
    std::string filename = name;
    // The name is the one given, else the motion's own name, else the text of its id.
    if (filename.empty())
    {
        filename = getName().empty() ? mID.asString() : getName();
    }
    // "walk" becomes "walk.anim", while a name that already has an extension keeps it.
    if (gDirUtilp->getExtension(filename).empty())
    {
        filename += ".anim";
    }
    std::string path = filename;
    // A bare file name goes to the logs directory; a name with a directory is used as it stands.
    if (gDirUtilp->getDirName(filename).empty())
    {
        path = gDirUtilp->getExpandedFilename(QD_PATH_LOGS, filename);
    }
    // An existing file is left alone and the dump fails.
    if (QDFile::isfile(path))
    {
        QD_LOG_WARN() << path << " already exists, write failed";
        return false;
    }

    std::int32_t file_size = std::int32_t(getFileSize());
    // The nothrow form gives a null pointer when memory runs out, which the test below turns into
    // false; plain new would throw instead.
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[std::size_t(file_size)]);
    if (!buffer)
    {
        return false;
    }
    QD_LOG_DEBUG("BVH") << "Dumping " << path;
    if (!serialize(buffer.get(), file_size))
    {
        return false;
    }
    QDAPRFile outfile;
    outfile.open(path, APR_READ | APR_WRITE | APR_CREATE | APR_TRUNCATE | APR_BINARY);
    if (!outfile.getFileHandle())
    {
        return false;
    }
    std::int32_t written = outfile.write(buffer.get(), file_size);
    outfile.close();
    // A short write counts as failure, but the partly written file stays on disk, and a second
    // dump to that name is then refused.
    return written == file_size;
}
