/*
 * Holds the part of a motion's life that all motions share: the pose with its joint states, start
 * and stop bookkeeping, the distance fade and the joint signature. Derived motions add their joint
 * states while initialising, which fills both the pose and the signature that the controller later
 * uses to decide whether the motion still affects a joint.
 */
#include "qdmotion.h"

#include "qderror.h"
#include "qdsmoothinterpolation.h"

namespace
{
// Half-life of the fade that levels of detail apply to a motion.
constexpr float FADE_TIME_CONSTANT = 0.15f;
} // namespace

bool QDPose::addJointState(const QDPointer<QDJointState>& joint_state)
{
    // A state without a joint goes under the empty name, so a pose keeps at most one of those.
    const std::string& name = joint_state->getJoint() ? joint_state->getJoint()->getName() : std::string();
    mJointMap.emplace(name, joint_state);
    return true;
}

QDJointState* QDPose::findJointState(const std::string& name)
{
    auto it = mJointMap.find(name);
    return it == mJointMap.end() ? nullptr : it->second.get();
}

void QDPose::setWeight(float weight)
{
    // Each state carries a copy of the weight, so it has to be set through the pose to stay the
    // same everywhere.
    for (auto& entry : mJointMap)
    {
        entry.second->setWeight(weight);
    }
    mWeight = weight;
}

QDJointState* QDPose::getFirstJointState()
{
    // The cursor belongs to the pose, so two walks over the same pose at once would disturb each
    // other.
    mListIter = mJointMap.begin();
    return mListIter == mJointMap.end() ? nullptr : mListIter->second.get();
}

QDJointState* QDPose::getNextJointState()
{
    // Stepping past the end is undefined, so calls after the last state keep returning null.
    if (mListIter == mJointMap.end())
    {
        return nullptr;
    }
    ++mListIter;
    return mListIter == mJointMap.end() ? nullptr : mListIter->second.get();
}

QDMotion::QDMotion(const QDUUID& id) : mID(id)
{
}

QDMotion::~QDMotion() = default;

void QDMotion::setStopTime(float time)
{
    mStopTimestamp = time;
    mStopped = true;
}

bool QDMotion::activate(float time)
{
    // The stop timestamp is left as it was; a value other than zero tells startMotion that this
    // instance has been stopped before.
    mActivationTimestamp = time;
    mStopped = false;
    mActive = true;
    return onActivate();
}

void QDMotion::deactivate()
{
    mActive = false;
    mPose.setWeight(0.f);
    if (mDeactivateCallback)
    {
        // The callback is cleared before it is called, so it runs once and may register a new one.
        // It runs before onDeactivate, with the weight already zero.
        DeactivateCallback cb = mDeactivateCallback;
        void* userdata = mDeactivateCallbackUserData;
        mDeactivateCallback = nullptr;
        mDeactivateCallbackUserData = nullptr;
        cb(userdata);
    }
    onDeactivate();
}

void QDMotion::fadeOut()
{
    // Exponential easing would only approach zero, so the last hundredth is dropped in one step.
    // fadeIn does the same near one.
    if (mFadeWeight > 0.01f)
    {
        mFadeWeight += (0.f - mFadeWeight) * QDSmoothInterpolation::getInterpolant(FADE_TIME_CONSTANT);
    }
    else
    {
        mFadeWeight = 0.f;
    }
}

void QDMotion::fadeIn()
{
    if (mFadeWeight < 0.99f)
    {
        mFadeWeight += (1.f - mFadeWeight) * QDSmoothInterpolation::getInterpolant(FADE_TIME_CONSTANT);
    }
    else
    {
        mFadeWeight = 1.f;
    }
}

void QDMotion::addJointState(const QDPointer<QDJointState>& joint_state)
{
    mPose.addJointState(joint_state);
    std::int32_t priority = joint_state->getPriority();
    if (priority == USE_MOTION_PRIORITY)
    {
        priority = getPriority();
    }
    QDJoint* joint = joint_state->getJoint();
    std::int32_t joint_num = joint ? joint->getJointNum() : -1;
    // The unsigned comparison also catches -1, the number used for a missing joint. Such a state
    // stays in the pose but claims no signature bits.
    if (std::uint32_t(joint_num) >= std::uint32_t(QD_CHARACTER_MAX_ANIMATED_JOINTS))
    {
        QD_LOG_WARN() << "joint_num " << joint_num << " is outside of legal range [0-"
                      << QD_CHARACTER_MAX_ANIMATED_JOINTS << ") for joint " << (joint ? joint->getName() : "");
        return;
    }
    // Every bit up to and including the priority's own; priorities outside
    // 0 to 7 are kept to that range so that the shift stays defined.
    std::int32_t shift = 7 - priority;
    shift = shift < 0 ? 0 : (shift > 8 ? 8 : shift);
    // Priority 2 shifts by 5 and gives 0x07, priority 4 gives 0x1F. A higher mask contains every
    // lower one, so OR-ing in a motion of equal or lower priority changes nothing.
    std::uint8_t mask = std::uint8_t(0xFFu >> shift);
    std::uint32_t usage = joint_state->getUsage();
    mJointSignature[0][joint_num] = (usage & QDJointState::POS) ? mask : 0;
    mJointSignature[1][joint_num] = (usage & QDJointState::ROT) ? mask : 0;
    mJointSignature[2][joint_num] = (usage & QDJointState::SCALE) ? mask : 0;
}
