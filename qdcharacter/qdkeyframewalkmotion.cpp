/*
 * Matches walk playback to the character's real movement and banks the pelvis in flight. The walk
 * adjustment compares foot movement with body velocity, smooths the result and publishes a pointer
 * to it under "Walk Speed"; walk motions read that value on each update and use it to advance a
 * clock of their own. The pointer leads into the adjusting motion, so its deactivation has to
 * withdraw it. The flight part shares no data with the other two and only eases a roll angle
 * towards a target.
 */
#include "qdkeyframewalkmotion.h"

#include <algorithm>
#include <cmath>

#include "qdcharacter.h"
#include "qderror.h"
#include "qdmath.h"
#include "qdsmoothinterpolation.h"

const float ANIM_SPEED_MAX = 1.5f;
const float SPEED_ADJUST_MAX_SEC = 2.f;

namespace
{
constexpr float MAX_WALK_PLAYBACK_SPEED = 8.f;
// Share of the body speed that bounds the playback speed from below at low speeds.
constexpr float SPEED_FINAL_SCALING = 0.1f;
constexpr float SPEED_ADJUST_TIME_CONSTANT = 0.1f;
constexpr float DRIFT_COMP_MAX_SPEED = 0.1f;
constexpr float ADJUST_TO_STILL_TIME_CONSTANT = 0.2f;
constexpr float ROLL_TIME_CONSTANT = 0.1f;

// Height is dropped so that lifting a foot does not count as movement over the ground.
QDVector3d flatGlobal(QDCharacter* character, QDJoint* joint)
{
    QDVector3d global = character->getPosGlobalFromAgent(joint->getWorldPosition());
    global.mdV[VZ] = 0.0;
    return global;
}
} // namespace

QDKeyframeWalkMotion::QDKeyframeWalkMotion(const QDUUID& id) : QDKeyframeMotion(id)
{
}

QDKeyframeWalkMotion::~QDKeyframeWalkMotion() = default;

QDMotion::QDMotionInitStatus QDKeyframeWalkMotion::onInitialize(QDCharacter* character)
{
    mCharacter = character;
    return QDKeyframeMotion::onInitialize(character);
}

bool QDKeyframeWalkMotion::onActivate()
{
    // Activation time restarts at zero, so both clocks must restart with it, or the first
    // difference would span the previous run.
    mLastRealTime = 0.f;
    mLastAdjustedTime = 0.f;
    return QDKeyframeMotion::onActivate();
}

void QDKeyframeWalkMotion::onDeactivate()
{
    QDKeyframeMotion::onDeactivate();
}

bool QDKeyframeWalkMotion::onUpdate(float time, std::uint8_t* joint_mask)
{
    // Without an active walk adjustment there is no published value, and the animation plays at
    // its normal rate.
    float speed = 1.f;
    if (float* walk_speed = static_cast<float*>(mCharacter->getAnimationData("Walk Speed")))
    {
        speed = *walk_speed;
    }
    // Only the time since the last update is scaled, so a change of speed never makes the pose
    // jump. With an adjusted time of 3.0, a step of 0.1 and speed 0.5, the new time is 3.05.
    float adjusted_time = mLastAdjustedTime + (time - mLastRealTime) * speed;
    mLastRealTime = time;
    // The unwrapped value is stored; wrapping below affects only the time passed to the base.
    mLastAdjustedTime = adjusted_time;
    // A walk of no length has nothing to wrap into.
    if (adjusted_time < 0.f && getDuration() > 0.f)
    {
        // Backward playback can take the clock below zero. fmod keeps the sign, so with a duration
        // of 2 a time of -5 gives -1 and then 1.
        adjusted_time = getDuration() + std::fmod(adjusted_time, getDuration());
    }
    return QDKeyframeMotion::onUpdate(adjusted_time, joint_mask);
}

QDWalkAdjustMotion::QDWalkAdjustMotion(const QDUUID& id) : QDMotion(id), mPelvisState(new QDJointState)
{
    mName = "walk_adjust";
}

QDMotion::QDMotionInitStatus QDWalkAdjustMotion::onInitialize(QDCharacter* character)
{
    mCharacter = character;
    mLeftAnkleJoint = mCharacter->getJoint("mAnkleLeft");
    mRightAnkleJoint = mCharacter->getJoint("mAnkleRight");
    mPelvisJoint = mCharacter->getJoint("mPelvis");
    // The joint and the usage must be set before addJointState, which takes the name, joint number
    // and signature bits from them.
    mPelvisState->setJoint(mPelvisJoint);
    if (!mPelvisJoint)
    {
        QD_LOG_WARN() << getName() << ": Can't get pelvis joint.";
        return STATUS_FAILURE;
    }
    mPelvisState->setUsage(QDJointState::POS);
    // Although its offset stays zero, this state gives the motion a joint to claim; with none, the
    // controller would stop updating it once it reached full weight.
    addJointState(mPelvisState);
    return STATUS_SUCCESS;
}

bool QDWalkAdjustMotion::onActivate()
{
    mAvgSpeedAdjust = 0.f;
    mAnimSpeed = 0.f;
    mPelvisState->setPosition(QDVector3());
    if (mLeftAnkleJoint && mRightAnkleJoint)
    {
        // Current foot positions are the baseline, so the first update does not measure movement
        // from before the activation.
        mLastLeftFootGlobal = flatGlobal(mCharacter, mLeftAnkleJoint);
        mLastRightFootGlobal = flatGlobal(mCharacter, mRightAnkleJoint);
    }
    return true;
}

bool QDWalkAdjustMotion::onUpdate(float time, std::uint8_t*)
{
    float delta_time = time - mLastTime;
    mLastTime = time;

    QDVector3 velocity = mCharacter->getCharacterVelocity() * mCharacter->getTimeDilation();
    velocity.mV[VZ] = 0.f;
    float speed = std::min(MAX_WALK_PLAYBACK_SPEED, velocity.length());
    // The conjugate of a unit quaternion is its inverse; it turns world directions into the root's
    // frame.
    QDQuaternion inv_root_rot = ~mCharacter->getRootJoint()->getWorldRotation();

    // Without both ankles there is no planted foot to measure.
    if (speed > 0.1f && mLeftAnkleJoint && mRightAnkleJoint)
    {
        // The lower bound keeps the division by dt finite when the time difference is zero or
        // negative.
        float dt = qd_clamp(delta_time, 0.001f, 2.f);
        QDVector3d left_global = flatGlobal(mCharacter, mLeftAnkleJoint);
        QDVector3d right_global = flatGlobal(mCharacter, mRightAnkleJoint);
        QDVector3 left_delta(left_global - mLastLeftFootGlobal);
        QDVector3 right_delta(right_global - mLastRightFootGlobal);
        mLastLeftFootGlobal = left_global;
        mLastRightFootGlobal = right_global;

        // The planted foot is taken to be the one that moved least along the velocity, since the
        // swinging foot travels forward.
        QDVector3 planted = dot(left_delta, velocity) <= dot(right_delta, velocity) ? left_delta : right_delta;
        QDVector3 direction = velocity;
        direction.normalize();
        float foot_speed = dot(planted, direction) / dt;

        // The divisor is the foot's backward speed relative to the body. At a body speed of 3, a
        // foot drifting forward at 1 gives 3 / 2 = 1.5, and one slipping backward at 1 gives 3 / 4
        // = 0.75.
        float ratio = speed / (speed - foot_speed);
        // From speed 1 upwards the lower bound is 0.1; at speed 0.5 it is 0.05.
        float lower = std::min(DRIFT_COMP_MAX_SPEED, SPEED_FINAL_SCALING * speed);
        float anim_speed = qd_clamp(ratio, lower, ANIM_SPEED_MAX);

        float b = QDSmoothInterpolation::getInterpolant(SPEED_ADJUST_TIME_CONSTANT);
        float wanted = (1.f - b) * mAvgSpeedAdjust + b * anim_speed;
        // Limits the change on top of the smoothing: a step of 0.05 s allows at most 0.1, so the
        // climb from zero after activation takes several updates.
        float max_change = SPEED_ADJUST_MAX_SEC * dt;
        mAvgSpeedAdjust += qd_clamp(wanted - mAvgSpeedAdjust, -max_change, max_change);

        // The forward component of the direction gives the sign: moving backward plays the walk in
        // reverse, and moving straight sideways brings the speed close to zero.
        mAnimSpeed = (direction * inv_root_rot).mV[VX] * mAvgSpeedAdjust;
    }
    else
    {
        float b = QDSmoothInterpolation::getInterpolant(ADJUST_TO_STILL_TIME_CONSTANT);
        // Eases back to 1, the normal playback rate.
        mAnimSpeed = (1.f - b) * mAnimSpeed + b;
    }
    // Publishes the address of the member, so readers see later changes too. The controller
    // updates additive motions before normal ones, so a normal-blend walk reads the speed of the
    // same frame.
    mCharacter->setAnimationData("Walk Speed", &mAnimSpeed);
    mPelvisState->setPosition(QDVector3());
    return true;
}

void QDWalkAdjustMotion::onDeactivate()
{
    mCharacter->removeAnimationData("Walk Speed");
}

QDFlyAdjustMotion::QDFlyAdjustMotion(const QDUUID& id) : QDMotion(id), mPelvisState(new QDJointState)
{
    mName = "fly_adjust";
}

QDMotion::QDMotionInitStatus QDFlyAdjustMotion::onInitialize(QDCharacter* character)
{
    mCharacter = character;
    QDJoint* pelvis = mCharacter->getJoint("mPelvis");
    mPelvisState->setJoint(pelvis);
    if (!pelvis)
    {
        QD_LOG_WARN() << getName() << ": Can't get pelvis joint.";
        return STATUS_FAILURE;
    }
    mPelvisState->setUsage(QDJointState::POS | QDJointState::ROT);
    addJointState(mPelvisState);
    return STATUS_SUCCESS;
}

bool QDFlyAdjustMotion::onActivate()
{
    mPelvisState->setPosition(QDVector3());
    mPelvisState->setRotation(QDQuaternion());
    mRoll = 0.f;
    return true;
}

bool QDFlyAdjustMotion::onUpdate(float, std::uint8_t*)
{
    float time_dilation = mCharacter->getTimeDilation();
    float turn_rate = mCharacter->getCharacterAngularVelocity().mV[VZ] * time_dilation;
    float speed = mCharacter->getCharacterVelocity().length();
    // Zero up to speed 7, falling to -0.6 at speed 15. At speed 11 it is -0.3, so a turn rate of 2
    // gives a target roll of -0.6.
    float roll_factor = qd_clamp((7.f - speed) * 0.125f * 0.6f, -0.6f, 0.f);
    float target_roll = qd_clamp(turn_rate, -4.f, 4.f) * roll_factor;
    float b = QDSmoothInterpolation::getInterpolant(ROLL_TIME_CONSTANT);
    // Easing towards the target keeps a sudden turn from snapping the pelvis over.
    mRoll = (1.f - b) * mRoll + b * target_roll;
    mPelvisState->setRotation(QDQuaternion(mRoll, QDVector3(0.f, 0.f, 1.f)));
    return true;
}
