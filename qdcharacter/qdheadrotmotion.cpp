/*
 * Steers gaze from the character's "LookAtPoint" animation datum, used here as an offset whose
 * length is the distance. One motion turns that direction into a rotation relative to the root,
 * smooths it over time and shares it among torso, neck and head. The other aims the eyeballs
 * relative to the head, adds random jitter and look-aways, and runs a blink cycle on two morph
 * weights. Both register their joint states only once every joint has been found; updates then
 * write rotations into those states.
 */
#include "qdheadrotmotion.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "qdcharacter.h"
#include "qderror.h"
#include "qdrand.h"
#include "qdsmoothinterpolation.h"

namespace
{
constexpr float TORSO_LAG = 0.35f;
constexpr float NECK_LAG = 0.5f;
constexpr float HEAD_LOOKAT_LAG_HALF_LIFE = 0.15f;
constexpr float TORSO_LOOKAT_LAG_HALF_LIFE = 0.27f;
constexpr float HEAD_ROTATION_CONSTRAINT = 1.2566371f;
constexpr float MIN_HEAD_LOOKAT_DISTANCE = 0.3f;
constexpr float EYE_ROT_LIMIT_ANGLE = 0.47123894f;
constexpr float EYE_VERGENCE_BIAS = 0.06981317f;
constexpr float EYE_JITTER_MIN_TIME = 0.3f;
constexpr float EYE_JITTER_MAX_TIME = 2.5f;
constexpr float EYE_JITTER_MAX_YAW = 0.08f;
constexpr float EYE_JITTER_MAX_PITCH = 0.015f;
constexpr float EYE_LOOK_AWAY_MIN_TIME = 5.f;
constexpr float EYE_LOOK_AWAY_MAX_TIME = 15.f;
constexpr float EYE_LOOK_BACK_MIN_TIME = 1.f;
constexpr float EYE_LOOK_BACK_MAX_TIME = 5.f;
constexpr float EYE_LOOK_AWAY_MAX_YAW = 0.15f;
constexpr float EYE_LOOK_AWAY_MAX_PITCH = 0.12f;
constexpr float EYE_BLINK_MIN_TIME = 0.5f;
constexpr float EYE_BLINK_MAX_TIME = 8.f;
constexpr float EYE_BLINK_CLOSE_TIME = 0.03f;
constexpr float EYE_BLINK_SPEED = 0.015f;
constexpr float EYE_BLINK_TIME_DELTA = 0.005f;

float normaliseWithLength(QDVector3& v)
{
    return v.normalize();
}

struct StateJoint
{
    QDJointState* mState;
    const char* mJoint;
    // How the joint is named when it is missing.
    const char* mWhat;
};

// Points each joint state at the character's joint of its name, in order;
// the description of the first joint missing, or null when all are there.
const char* attachJoints(QDCharacter& character, std::initializer_list<StateJoint> joints)
{
    for (const StateJoint& joint : joints)
    {
        joint.mState->setJoint(character.getJoint(joint.mJoint));
        if (!joint.mState->getJoint())
        {
            return joint.mWhat;
        }
    }
    return nullptr;
}
} // namespace

QDHeadRotMotion::QDHeadRotMotion(const QDUUID& id)
    : QDMotion(id), mTorsoState(new QDJointState), mNeckState(new QDJointState), mHeadState(new QDJointState)
{
    mName = "head_rot";
}

QDMotion::QDMotionInitStatus QDHeadRotMotion::onInitialize(QDCharacter* character)
{
    if (!character)
    {
        return STATUS_FAILURE;
    }
    mCharacter = character;

    auto fail = [this](const char* what)
    {
        QD_LOG_INFO() << getName() << ": Can't get " << what << " joint.";
        return STATUS_FAILURE;
    };
    if (!(mPelvisJoint = mCharacter->getJoint("mPelvis")))
    {
        return fail("pelvis");
    }
    if (!(mRootJoint = mCharacter->getJoint("mRoot")))
    {
        return fail("root");
    }
    if (!(mTorsoJoint = mCharacter->getJoint("mTorso")))
    {
        return fail("torso");
    }
    if (!(mHeadJoint = mCharacter->getJoint("mHead")))
    {
        return fail("head");
    }
    if (const char* missing = attachJoints(*mCharacter, {{mTorsoState.get(), "mTorso", "torso"},
                                                         {mNeckState.get(), "mNeck", "neck"},
                                                         {mHeadState.get(), "mHead", "head"}}))
    {
        return fail(missing);
    }
    mTorsoState->setUsage(QDJointState::ROT);
    mNeckState->setUsage(QDJointState::ROT);
    mHeadState->setUsage(QDJointState::ROT);
    addJointState(mTorsoState);
    addJointState(mNeckState);
    addJointState(mHeadState);
    mLastHeadRot.loadIdentity();
    return STATUS_SUCCESS;
}

// Works out the wanted head rotation in the root's frame, limits it and gives the torso a share;
// what the neck's parent already turns is then taken off before neck and head split the rest.
bool QDHeadRotMotion::onUpdate(float, std::uint8_t*)
{
    QDQuaternion target_head_rot_world;
    QDQuaternion current_root_rot_world = mRootJoint->getWorldRotation();
    QDQuaternion current_inv_root_rot_world = ~current_root_rot_world;

    float head_slerp_amt = QDSmoothInterpolation::getInterpolant(HEAD_LOOKAT_LAG_HALF_LIFE);
    float torso_slerp_amt = QDSmoothInterpolation::getInterpolant(TORSO_LOOKAT_LAG_HALF_LIFE);

    QDVector3* target_pos = static_cast<QDVector3*>(mCharacter->getAnimationData("LookAtPoint"));
    if (target_pos)
    {
        QDVector3 head_look_at = *target_pos;
        float look_at_distance = normaliseWithLength(head_look_at);
        if (look_at_distance < MIN_HEAD_LOOKAT_DISTANCE)
        {
            target_head_rot_world = mPelvisJoint->getWorldRotation();
        }
        else
        {
            QDVector3 up = QDVector3(0.f, 0.f, 1.f) * current_root_rot_world;
            QDVector3 left = cross(up, head_look_at);
            // With unit vectors the squared length of the cross product is the squared sine of the
            // angle between them, so 0.15 catches directions within about 23 degrees of straight
            // up or down, where left is poorly defined. Mixing in 40% of the root's level forward
            // direction gives a usable sideways axis.
            if (left.lengthSquared() < 0.15f)
            {
                QDVector3 root_at = QDVector3(1.f, 0.f, 0.f) * current_root_rot_world;
                root_at.mV[VZ] = 0.f;
                root_at.normalize();
                head_look_at = head_look_at + (root_at - head_look_at) * 0.4f;
                head_look_at.normalize();
                left = cross(up, head_look_at);
            }
            up = cross(head_look_at, left);
            target_head_rot_world = QDQuaternion(head_look_at, left, up);
        }
    }
    else
    {
        target_head_rot_world = current_root_rot_world;
    }

    // Multiplying by the inverse root rotation expresses the target relative to the root; with no
    // target the product is the identity, so everything drifts back to rest.
    QDQuaternion head_rot_local = target_head_rot_world * current_inv_root_rot_world;
    head_rot_local.constrain(HEAD_ROTATION_CONSTRAINT);

    // For a head turn of 60 degrees the torso aims for about 21, and each update moves it only
    // torso_slerp_amt of the way from its present rotation.
    QDQuaternion torso_rot_local = nlerp(TORSO_LAG, QDQuaternion(), head_rot_local);
    mTorsoState->setRotation(nlerp(torso_slerp_amt, mTorsoState->getRotation(), torso_rot_local));

    // Smoothing happens on the root-relative rotation, before the torso's share is removed, so
    // mLastHeadRot has to be saved at this point and not after the subtraction below.
    head_rot_local = nlerp(head_slerp_amt, mLastHeadRot, head_rot_local);
    mLastHeadRot = head_rot_local;

    QDJoint* neck = mNeckState->getJoint();
    if (neck && neck->getParent())
    {
        // The neck's parent already carries part of the turn. If 50 degrees are wanted and the
        // parent gives 20 about the same axis, 30 remain, and neck and head take 15 each.
        QDQuaternion torso_rot_root = neck->getParent()->getWorldRotation() * current_inv_root_rot_world;
        head_rot_local = head_rot_local * ~torso_rot_root;
        mNeckState->setRotation(nlerp(NECK_LAG, QDQuaternion(), head_rot_local));
        mHeadState->setRotation(nlerp(1.f - NECK_LAG, QDQuaternion(), head_rot_local));
    }
    return true;
}

QDEyeMotion::QDEyeMotion(const QDUUID& id)
    : QDMotion(id), mLeftEyeState(new QDJointState), mRightEyeState(new QDJointState),
      mAltLeftEyeState(new QDJointState), mAltRightEyeState(new QDJointState)
{
    mName = "eye_rot";
}

QDMotion::QDMotionInitStatus QDEyeMotion::onInitialize(QDCharacter* character)
{
    mCharacter = character;
    auto fail = [this](const char* what)
    {
        QD_LOG_INFO() << getName() << ": Can't get " << what << " joint.";
        return STATUS_FAILURE;
    };
    mHeadJoint = mCharacter->getJoint("mHead");
    if (!mHeadJoint)
    {
        return fail("head");
    }
    if (const char* missing =
            attachJoints(*mCharacter, {{mLeftEyeState.get(), "mEyeLeft", "left eyeball"},
                                       {mAltLeftEyeState.get(), "mFaceEyeAltLeft", "alt left eyeball"},
                                       {mRightEyeState.get(), "mEyeRight", "right eyeball"},
                                       {mAltRightEyeState.get(), "mFaceEyeAltRight", "alt right eyeball"}}))
    {
        return fail(missing);
    }
    for (QDJointState* state : {mLeftEyeState.get(), mAltLeftEyeState.get(), mRightEyeState.get(),
                                mAltRightEyeState.get()})
    {
        state->setUsage(QDJointState::ROT);
    }
    addJointState(mLeftEyeState);
    addJointState(mAltLeftEyeState);
    addJointState(mRightEyeState);
    addJointState(mAltRightEyeState);
    return STATUS_SUCCESS;
}

// Sets one pair of eyes from a target offset. The aim is taken relative to the head, stripped of
// roll and limited, then each eye gets the vergence turn in opposite directions. mHeadJoint must
// be set before a target is passed, since its world rotation is read.
void QDEyeMotion::adjustEyeTarget(const QDVector3* target_pos, QDJointState& left_eye_state,
                                  QDJointState& right_eye_state)
{
    QDQuaternion vergence_quat;
    QDQuaternion eye_look_at;
    bool has_eye_target = target_pos != nullptr;
    float vergence = 0.f;

    if (has_eye_target)
    {
        QDVector3 eye_look_at_dir = *target_pos;
        float look_at_distance = eye_look_at_dir.normalize();
        QDVector3 up(0.f, 0.f, 1.f);
        QDVector3 left = cross(up, eye_look_at_dir);
        up = cross(eye_look_at_dir, left);
        QDQuaternion look_at_rot(eye_look_at_dir, left, up);
        eye_look_at = look_at_rot * ~mHeadJoint->getWorldRotation();

        float roll = 0.f;
        float pitch = 0.f;
        float yaw = 0.f;
        eye_look_at.getEulerAngles(&roll, &pitch, &yaw);
        // Putting the angles back with zero roll keeps the eyeballs from twisting about the line
        // of sight.
        eye_look_at.setQuat(0.f, pitch, yaw);
        eye_look_at.constrain(EYE_ROT_LIMIT_ANGLE);

        QDJoint* left_joint = left_eye_state.getJoint();
        QDJoint* right_joint = right_eye_state.getJoint();
        float eye_spread = 0.f;
        if (left_joint && right_joint)
        {
            eye_spread = dist_vec(left_joint->getWorldPosition(), right_joint->getWorldPosition());
        }
        // The nearer the target, the larger the angle taken off the bias. Eyes 0.06 apart give
        // 0.0698 - atan(0.03 / 1) = 0.04 at distance 1, but 0.0698 - atan(0.03 / 0.2) = -0.08 at
        // distance 0.2.
        vergence = EYE_VERGENCE_BIAS - std::atan2(eye_spread * 0.5f, look_at_distance);
        vergence_quat.setQuat(vergence, QDVector3(0.f, 0.f, 1.f));
    }

    QDQuaternion eye_jitter_rot;
    // Close targets are held steadily: with eyes 0.06 apart, jitter and look-aways stop once the
    // target is nearer than about 0.25.
    if (!has_eye_target || vergence > -0.05f)
    {
        eye_jitter_rot.setQuat(0.f, mEyeJitterPitch + mEyeLookAwayPitch, mEyeJitterYaw + mEyeLookAwayYaw);
    }
    left_eye_state.setRotation(vergence_quat * eye_jitter_rot * eye_look_at);
    right_eye_state.setRotation(~vergence_quat * eye_jitter_rot * eye_look_at);
}

// Runs three things in turn: the gaze timers, the blink cycle, and the aim of both eye pairs.
// Look-away time is measured on the jitter timer, not on one of its own.
bool QDEyeMotion::onUpdate(float, std::uint8_t*)
{
    float jitter_elapsed = mEyeJitterTimer.getElapsedTimeF32();
    if (jitter_elapsed > mEyeJitterTime)
    {
        mEyeJitterTime = EYE_JITTER_MIN_TIME + qd_frand(EYE_JITTER_MAX_TIME - EYE_JITTER_MIN_TIME);
        mEyeJitterYaw = (qd_frand(2.f) - 1.f) * EYE_JITTER_MAX_YAW;
        mEyeJitterPitch = (qd_frand(2.f) - 1.f) * EYE_JITTER_MAX_PITCH;
        // Resetting the timer would lose the time already waited, so it is taken off the look-away
        // wait first. With 6 s to wait and a jitter after 2 s, 4 s remain.
        mEyeLookAwayTime -= std::max(0.f, jitter_elapsed);
        mEyeJitterTimer.reset();
    }
    else if (jitter_elapsed > mEyeLookAwayTime)
    {
        if (qd_frand() > 0.1f)
        {
            // Makes the next lid movement due at once, so the code below starts it in this same
            // update.
            mEyeBlinkTime = mEyeBlinkTimer.getElapsedTimeF32();
        }
        // Any offset counts as looking away, NaN included, and the gaze returns to centre; with no
        // offset a new one is picked and held for a shorter time.
        if (mEyeLookAwayYaw != 0.f || mEyeLookAwayPitch != 0.f || std::isnan(mEyeLookAwayYaw) ||
            std::isnan(mEyeLookAwayPitch))
        {
            mEyeLookAwayYaw = 0.f;
            mEyeLookAwayPitch = 0.f;
            mEyeLookAwayTime = EYE_LOOK_AWAY_MIN_TIME + qd_frand(EYE_LOOK_AWAY_MAX_TIME - EYE_LOOK_AWAY_MIN_TIME);
        }
        else
        {
            mEyeLookAwayYaw = (qd_frand(2.f) - 1.f) * EYE_LOOK_AWAY_MAX_YAW;
            mEyeLookAwayPitch = (qd_frand(2.f) - 1.f) * EYE_LOOK_AWAY_MAX_PITCH;
            mEyeLookAwayTime = EYE_LOOK_BACK_MIN_TIME + qd_frand(EYE_LOOK_BACK_MAX_TIME - EYE_LOOK_BACK_MIN_TIME);
        }
    }

    float blink_elapsed = mEyeBlinkTimer.getElapsedTimeF32();
    if (blink_elapsed >= mEyeBlinkTime)
    {
        // The right lid trails the left by EYE_BLINK_TIME_DELTA. At t = 0.01 while closing, left_u
        // is 0.667 and right_u is 0.333, and both lids are shut from about t = 0.02.
        float t = blink_elapsed - mEyeBlinkTime;
        float left_u = t / EYE_BLINK_SPEED;
        float right_u = (t - EYE_BLINK_TIME_DELTA) / EYE_BLINK_SPEED;
        float left_weight;
        float right_weight;
        if (mEyesClosed)
        {
            left_weight = left_u < 0.f ? 1.f : 1.f - std::min(1.f, left_u);
            right_weight = right_u < 0.f ? 1.f : 1.f - std::min(1.f, right_u);
        }
        else
        {
            left_weight = left_u < 0.f ? 0.f : std::min(1.f, left_u);
            right_weight = right_u < 0.f ? 0.f : std::min(1.f, right_u);
        }
        mCharacter->setVisualParamWeight("Blink_Left", left_weight);
        mCharacter->setVisualParamWeight("Blink_Right", right_weight);
        mCharacter->updateVisualParams();

        // The right lid finishes last, so its weight alone decides when the phase ends. Closed
        // eyes rest for EYE_BLINK_CLOSE_TIME before opening; open ones wait a random time.
        if (mEyesClosed && right_weight == 0.f)
        {
            mEyesClosed = false;
            mEyeBlinkTime = EYE_BLINK_MIN_TIME + qd_frand(EYE_BLINK_MAX_TIME - EYE_BLINK_MIN_TIME);
            mEyeBlinkTimer.reset();
        }
        else if (!mEyesClosed && right_weight == 1.f)
        {
            mEyesClosed = true;
            mEyeBlinkTime = EYE_BLINK_CLOSE_TIME;
            mEyeBlinkTimer.reset();
        }
    }

    QDVector3* target_pos = static_cast<QDVector3*>(mCharacter->getAnimationData("LookAtPoint"));
    adjustEyeTarget(target_pos, *mLeftEyeState, *mRightEyeState);
    adjustEyeTarget(target_pos, *mAltLeftEyeState, *mAltRightEyeState);
    return true;
}

void QDEyeMotion::onDeactivate()
{
    // Writes to the joints themselves rather than the states, so the eyes don't keep their last
    // aim.
    for (QDJointState* state : {mLeftEyeState.get(), mAltLeftEyeState.get(), mRightEyeState.get(),
                                mAltRightEyeState.get()})
    {
        if (QDJoint* joint = state->getJoint())
        {
            joint->setRotation(QDQuaternion::DEFAULT);
        }
    }
}
