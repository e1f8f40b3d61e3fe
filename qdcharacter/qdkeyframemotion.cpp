/*
 * Loads keyframe animations, shares the decoded lists by asset id and plays them onto joint
 * states. onInitialize looks in the cache, then in the local file, and otherwise requests the
 * asset, answering STATUS_HOLD until onLoadComplete settles the status. Joint states run parallel
 * to the list's joint motions, so index i means the same joint in both. onUpdate maps elapsed time
 * to a time inside the loop, applies the curves and then the constraints. Motions hold plain
 * pointers to lists the cache owns, so a setter that edits a list reaches other motions sharing
 * it.
 */
#include "qdkeyframemotion.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "qdanimationlibrary.h"
#include "qdcharacter.h"
#include "qderror.h"
#include "qdfilesystem.h"

QDKeyframeDataCache::keyframe_data_map_t QDKeyframeDataCache::sKeyframeDataMap;

namespace
{
// Lists replaced in the cache by a later decode of the same id; motions may
// still point at them, so they live until the cache is cleared.
std::vector<QDKeyframeMotion::JointMotionList*>& retiredLists()
{
    static std::vector<QDKeyframeMotion::JointMotionList*> sRetired;
    return sRetired;
}

// Characters keep the hand pose of the last keyframe motion they played as
// pointers into its list; a list about to be freed takes those entries
// with it.
void forgetHandPose(QDKeyframeMotion::JointMotionList* list)
{
    for (QDCharacter* character : QDCharacter::sInstances)
    {
        if (character->getAnimationData("Hand Pose") == &list->mHandPose)
        {
            character->removeAnimationData("Hand Pose");
        }
        if (character->getAnimationData("Hand Pose Priority") == &list->mMaxPriority)
        {
            character->removeAnimationData("Hand Pose Priority");
        }
    }
}

void destroyList(QDKeyframeMotion::JointMotionList* list)
{
    if (list)
    {
        forgetHandPose(list);
        delete list;
    }
}

// The local static is built on first use, so a function may be set even during static
// initialisation in another source file.
QDKeyframeMotion::AssetRequestFunction& assetRequestFunction()
{
    static QDKeyframeMotion::AssetRequestFunction sFunction;
    return sFunction;
}

// A curve's value at a time: the nearest key's before the first key and
// after the last, the earlier key's between two when stepped, else mix of
// the two by how far the time lies between them.
template <typename Value, typename Keys, typename ValueOf, typename Mix>
Value curveValue(const Keys& keys, std::int32_t interpolation, float time, ValueOf value_of, Mix mix)
{
    if (keys.empty())
    {
        return Value();
    }
    auto right = keys.lower_bound(time);
    if (right == keys.end())
    {
        return value_of(keys.rbegin()->second);
    }
    if (right == keys.begin() || right->first == time)
    {
        return value_of(right->second);
    }
    auto left = std::prev(right);
    if (interpolation == QDKeyframeMotion::INTERP_STEP)
    {
        return value_of(left->second);
    }
    // Keys at 1.0 and 3.0 with time 1.5 give 0.25. The time lies strictly between the two keys
    // here, so the divisor is not zero.
    float u = (time - left->first) / (right->first - left->first);
    return mix(value_of(left->second), value_of(right->second), u);
}

QDVector3 lerpVector(const QDVector3& a, const QDVector3& b, float u)
{
    return a + (b - a) * u;
}
} // namespace

// The cache takes ownership of data. Adding the list already stored changes nothing; retiring it
// as well would make clear() free it twice.
void QDKeyframeDataCache::addKeyframeData(const QDUUID& id, QDKeyframeMotion::JointMotionList* data)
{
    QDKeyframeMotion::JointMotionList*& entry = sKeyframeDataMap[id];
    if (entry && entry != data)
    {
        retiredLists().push_back(entry);
    }
    entry = data;
}

QDKeyframeMotion::JointMotionList* QDKeyframeDataCache::getKeyframeData(const QDUUID& id)
{
    auto it = sKeyframeDataMap.find(id);
    return it == sKeyframeDataMap.end() ? nullptr : it->second;
}

// Frees the list at once, unlike a replacement in addKeyframeData, so no motion may still be using
// it.
void QDKeyframeDataCache::removeKeyframeData(const QDUUID& id)
{
    auto it = sKeyframeDataMap.find(id);
    if (it != sKeyframeDataMap.end())
    {
        destroyList(it->second);
        sKeyframeDataMap.erase(it);
    }
}

// Frees current and retired lists alike, so motions must be done with them by now. Both containers
// are emptied so that no freed pointer is found again.
void QDKeyframeDataCache::clear()
{
    for (auto& entry : sKeyframeDataMap)
    {
        destroyList(entry.second);
    }
    sKeyframeDataMap.clear();
    for (auto* list : retiredLists())
    {
        destroyList(list);
    }
    retiredLists().clear();
}

QDVector3 QDKeyframeMotion::ScaleCurve::getValue(float time, float) const
{
    return curveValue<QDVector3>(
        mKeys, mInterpolationType, time, [](const auto& key) { return key.mScale; }, lerpVector);
}

QDQuaternion QDKeyframeMotion::RotationCurve::getValue(float time, float) const
{
    return curveValue<QDQuaternion>(
        mKeys, mInterpolationType, time, [](const auto& key) { return key.mRotation; },
        [](const QDQuaternion& a, const QDQuaternion& b, float u) { return nlerp(u, a, b); });
}

QDVector3 QDKeyframeMotion::PositionCurve::getValue(float time, float) const
{
    return curveValue<QDVector3>(
        mKeys, mInterpolationType, time, [](const auto& key) { return key.mPosition; }, lerpVector);
}

// A channel is written only when the joint state uses it and its curve has keys; otherwise the
// state keeps its earlier value.
void QDKeyframeMotion::JointMotion::update(QDJointState* joint_state, float time, float duration) const
{
    if (!joint_state)
    {
        return;
    }
    std::uint32_t usage = joint_state->getUsage();
    if ((usage & QDJointState::SCALE) && mScaleCurve.mNumKeys)
    {
        joint_state->setScale(mScaleCurve.getValue(time, duration));
    }
    if ((usage & QDJointState::ROT) && mRotationCurve.mNumKeys)
    {
        joint_state->setRotation(mRotationCurve.getValue(time, duration));
    }
    if ((usage & QDJointState::POS) && mPositionCurve.mNumKeys)
    {
        joint_state->setPosition(mPositionCurve.getValue(time, duration));
    }
}

void QDKeyframeMotion::setAssetRequestFunction(AssetRequestFunction fn)
{
    assetRequestFunction() = std::move(fn);
}

QDKeyframeMotion::QDKeyframeMotion(const QDUUID& id) : QDMotion(id)
{
}

QDKeyframeMotion::~QDKeyframeMotion() = default;

QDMotion* QDKeyframeMotion::create(const QDUUID& id)
{
    return new QDKeyframeMotion(id);
}

QDPointer<QDJointState>& QDKeyframeMotion::getJointState(std::uint32_t index)
{
    if (index >= mJointStates.size())
    {
        QD_LOG_ERROR() << "ASSERT (" << "index < mJointStates.size()" << ")";
    }
    return mJointStates[index];
}

QDJoint* QDKeyframeMotion::getJoint(std::uint32_t index)
{
    if (index >= mJointStates.size())
    {
        QD_LOG_ERROR() << "ASSERT (" << "index < mJointStates.size()" << ")";
    }
    QDJointState* state = mJointStates[index].get();
    return state ? state->getJoint() : nullptr;
}

// Meant to be called again after STATUS_HOLD, with mAssetStatus remembering how far loading got.
// Only ASSET_UNSET goes on to the cache and file lookup below the switch; the other states are
// answered inside it.
QDMotion::QDMotionInitStatus QDKeyframeMotion::onInitialize(QDCharacter* character)
{
    mCharacter = character;
    switch (mAssetStatus)
    {
    case ASSET_READY:
        return STATUS_SUCCESS;
    case ASSET_REQUESTED:
        return STATUS_HOLD;
    case ASSET_FAILED:
        return STATUS_FAILURE;
    case ASSET_TO_FETCH:
    {
        // Set before the request goes out, because the callback can run before this call returns,
        // as it does below with no request function, and a later assignment would overwrite its
        // result.
        mAssetStatus = ASSET_REQUESTED;
        QD_LOG_DEBUG() << "Requesting data fetch for: " << mID;
        // A heap copy of the id, not a pointer to the character, goes with the request, since the
        // character may be gone when it completes. onLoadComplete deletes it.
        QDUUID* character_id = new QDUUID(character->getID());
        if (assetRequestFunction())
        {
            assetRequestFunction()(mID, QDAssetType::AT_ANIMATION, &QDKeyframeMotion::onLoadComplete, character_id);
        }
        else
        {
            // With no way to fetch, the nonzero status makes the callback free the id and, if the
            // character already lists this motion, mark it failed.
            onLoadComplete(mID, QDAssetType::AT_ANIMATION, character_id, -1);
        }
        return STATUS_HOLD;
    }
    case ASSET_UNSET:
        break;
    }

    if (JointMotionList* list = QDKeyframeDataCache::getKeyframeData(mID))
    {
        mJointMotionList = list;
        mJointStates.clear();
        for (std::uint32_t i = 0; i < list->getNumJointMotions(); ++i)
        {
            JointMotion* joint_motion = list->getJointMotion(i);
            QDPointer<QDJointState> joint_state = new QDJointState;
            // Pushed even when the character has no such joint, to keep the indices level with the
            // joint motions; setupPose leaves out a state without a joint.
            mJointStates.push_back(joint_state);
            if (QDJoint* joint = character->getJoint(joint_motion->mJointName))
            {
                joint_state->setJoint(joint);
                joint_state->setUsage(joint_motion->mUsage);
                joint_state->setPriority(joint_motion->mPriority);
            }
        }
        mAssetStatus = ASSET_READY;
        setupPose();
        return STATUS_SUCCESS;
    }

    QDFileSystem anim_file(mID, QDAssetType::AT_ANIMATION, QDFileSystem::READ);
    std::int32_t size = anim_file.getSize();
    if (size <= 0)
    {
        // No local data: the request itself is sent by the next call, through the ASSET_TO_FETCH
        // case.
        mAssetStatus = ASSET_TO_FETCH;
        return STATUS_HOLD;
    }

    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[std::size_t(size)]);
    bool success = false;
    if (!buffer)
    {
        QD_LOG_WARN() << "Failed to allocate buffer: " << size << mID;
    }
    else
    {
        success = anim_file.read(buffer.get(), size) && anim_file.getLastBytesRead() == size;
    }
    if (!success)
    {
        QD_LOG_WARN() << "Can't open animation file " << mID;
        mAssetStatus = ASSET_FAILED;
        return STATUS_FAILURE;
    }
    QD_LOG_DEBUG() << "Loading keyframe data for: " << getName() << ":" << mID << " (" << size << " bytes)";
    if (!deserialize(buffer.get(), size, mID, true))
    {
        QD_LOG_WARN() << "Failed to decode asset for animation " << getName() << ":" << mID;
        mAssetStatus = ASSET_FAILED;
        return STATUS_FAILURE;
    }
    return STATUS_SUCCESS;
}

// May run long after the request, so the character and its motion are looked up by id again, and
// either may have gone. user_data must be the heap QDUUID made in onInitialize; it is freed here
// before the first return.
void QDKeyframeMotion::onLoadComplete(const QDUUID& asset_id, QDAssetType::EType type, void* user_data,
                                      std::int32_t status)
{
    QDUUID* character_id = static_cast<QDUUID*>(user_data);
    QDCharacter* character = nullptr;
    for (QDCharacter* candidate : QDCharacter::sInstances)
    {
        if (candidate->getID() == *character_id)
        {
            character = candidate;
            break;
        }
    }
    delete character_id;
    if (!character)
    {
        return;
    }
    QDKeyframeMotion* motion = dynamic_cast<QDKeyframeMotion*>(character->findMotion(asset_id));
    if (!motion)
    {
        QD_LOG_WARN() << "No existing motion for asset data. UUID: " << asset_id;
        return;
    }
    if (status != 0)
    {
        QD_LOG_WARN() << "Failed to load asset for animation " << motion->getName() << ":" << motion->getID();
        motion->mAssetStatus = ASSET_FAILED;
        return;
    }
    if (motion->mAssetStatus == ASSET_READY)
    {
        return;
    }
    QDFileSystem file(asset_id, type, QDFileSystem::READ);
    std::int32_t size = file.getSize();
    std::unique_ptr<std::uint8_t[]> buffer;
    bool read = false;
    if (size > 0)
    {
        buffer.reset(new (std::nothrow) std::uint8_t[std::size_t(size)]);
        read = buffer && file.read(buffer.get(), size) && file.getLastBytesRead() == size;
    }
    if (read)
    {
        QD_LOG_DEBUG() << "Loading keyframe data for: " << motion->getName() << ":" << motion->getID() << " ("
                       << size << " bytes)";
    }
    if (read && motion->deserialize(buffer.get(), size, asset_id, true))
    {
        motion->mAssetStatus = ASSET_READY;
    }
    else
    {
        QD_LOG_WARN() << "Failed to decode asset for animation " << motion->getName() << ":" << motion->getID();
        motion->mAssetStatus = ASSET_FAILED;
    }
}

// Needs mJointMotionList to be set. Constraints are rebuilt from scratch, so a repeated call does
// not double them. The result is false only when the list has constraints, even skipped ones, and
// no mPelvis joint is found.
bool QDKeyframeMotion::setupPose()
{
    for (const QDPointer<QDJointState>& joint_state : mJointStates)
    {
        if (joint_state->getJoint())
        {
            addJointState(joint_state);
        }
    }
    mConstraints.clear();
    for (const auto& def : mJointMotionList->mConstraints)
    {
        // The solver's work arrays hold chains of up to three links; longer
        // ones are kept in the asset but not played.
        if (def->mChainLength > KEYFRAME_MOTION_MAX_CHAIN_LENGTH)
        {
            continue;
        }
        auto constraint = std::make_unique<JointConstraint>(def.get());
        initializeConstraint(constraint.get());
        // push_front reverses the asset's order, so the last definition is applied first.
        mConstraints.push_front(std::move(constraint));
    }
    if (!mJointMotionList->mConstraints.empty())
    {
        mPelvisp = mCharacter ? mCharacter->getJoint("mPelvis") : nullptr;
        if (!mPelvisp)
        {
            return false;
        }
    }
    return true;
}

void QDKeyframeMotion::applyKeyframes(float time)
{
    if (mJointMotionList->getNumJointMotions() > mJointStates.size())
    {
        QD_LOG_ERROR() << "ASSERT (" << "mJointMotionList->getNumJointMotions() <= mJointStates.size()" << ")";
        return;
    }
    for (std::uint32_t i = 0; i < mJointMotionList->getNumJointMotions(); ++i)
    {
        mJointMotionList->getJointMotion(i)->update(mJointStates[i].get(), time, mJointMotionList->mDuration);
    }
    if (!mCharacter)
    {
        return;
    }
    std::int32_t* current_priority = static_cast<std::int32_t*>(mCharacter->getAnimationData("Hand Pose Priority"));
    // The highest priority sets the hand pose, and a tie goes to the latest motion applied:
    // against a stored 3, a motion of 3 takes over and one of 2 does not. The stored pointers lead
    // into the list itself, which is why destroyList has them removed before freeing it.
    if (!current_priority || mJointMotionList->mMaxPriority >= *current_priority)
    {
        mCharacter->setAnimationData("Hand Pose", &mJointMotionList->mHandPose);
        mCharacter->setAnimationData("Hand Pose Priority", &mJointMotionList->mMaxPriority);
    }
}

// An emote named in the list is started beside this motion, unless it is already active, so a
// running one is not started again.
bool QDKeyframeMotion::onActivate()
{
    if (mJointMotionList && !mJointMotionList->mEmoteName.empty() && mCharacter)
    {
        QDUUID emote_anim_id = gAnimLibrary.stringToAnimState(mJointMotionList->mEmoteName, true);
        if (emote_anim_id.notNull() && !mCharacter->isMotionActive(emote_anim_id))
        {
            mCharacter->startMotion(emote_anim_id);
        }
    }
    mLastLoopedTime = 0.f;
    return true;
}

bool QDKeyframeMotion::onUpdate(float time, std::uint8_t* joint_mask)
{
    if (!mJointMotionList)
    {
        return false;
    }
    float t = time < 0.f ? 0.f : time;
    const JointMotionList& list = *mJointMotionList;
    float anim_time;
    if (!list.mLoop)
    {
        anim_time = t;
    }
    else if (list.mDuration == 0.f)
    {
        anim_time = 0.f;
        t = 0.f;
    }
    else if (mStopped)
    {
        // A stopping loop no longer wraps: it moves on from its last position by the time since
        // the last update, past the loop-out point and up to the end at most. Last position 1.8
        // with t going from 10.4 to 10.5 gives 1.9.
        anim_time = std::min(list.mDuration, mLastLoopedTime + t - mLastUpdateTime);
    }
    else if (t > list.mLoopOutPoint)
    {
        float span = list.mLoopOutPoint - list.mLoopInPoint;
        if (span == 0.f)
        {
            // fmod by zero would give NaN, so equal loop points hold the pose at that time.
            anim_time = list.mLoopOutPoint;
        }
        else
        {
            // With in 1, out 3 and t 6.5, the 3.5 past the out point leaves 1.5 after whole passes
            // of 2, which gives 2.5.
            anim_time = list.mLoopInPoint + std::fmod(t - list.mLoopOutPoint, span);
        }
    }
    else
    {
        anim_time = t;
    }

    mLastLoopedTime = anim_time;
    applyKeyframes(anim_time);

    if (mCharacter && mCharacter->getSkeletonSerialNum() != mLastSkeletonSerialNum)
    {
        mLastSkeletonSerialNum = mCharacter->getSkeletonSerialNum();
        for (auto& constraint : mConstraints)
        {
            initializeConstraint(constraint.get());
        }
    }
    for (auto& constraint : mConstraints)
    {
        applyConstraint(constraint.get(), anim_time, joint_mask);
    }
    // Written last, since the stopped branch above needs the previous update's value.
    mLastUpdateTime = t;
    // A non-looping motion of 2 s returns true at 2.0 and false at 2.1. A stopped loop is capped
    // at the duration, so it keeps returning true.
    return list.mDuration >= anim_time;
}

// The constraints stay in mConstraints and are only marked inactive. A ground constraint's target
// volume keeps its update flag.
void QDKeyframeMotion::onDeactivate()
{
    for (auto& constraint : mConstraints)
    {
        if (constraint->mSourceVolume)
        {
            constraint->mSourceVolume->setUpdateWorldMatrix(false);
        }
        if (constraint->mSharedData->mConstraintTargetType != CONSTRAINT_TARGET_GROUND && constraint->mTargetVolume)
        {
            constraint->mTargetVolume->setUpdateWorldMatrix(false);
        }
        constraint->mActive = false;
    }
}

// A loop with a tail after its out point may finish: the stop is put off until the current pass
// has run from the in point to the end of the animation, less the ease-out. With activation 0, in
// 1, out 3, duration 4, ease-out 0.5 and time 6, the pass began at 5, so the stop is 5 + 3 - 0.5 =
// 7.5.
void QDKeyframeMotion::setStopTime(float time)
{
    QDMotion::setStopTime(time);
    if (!mJointMotionList)
    {
        return;
    }
    const JointMotionList& list = *mJointMotionList;
    if (list.mLoop && list.mLoopOutPoint != list.mDuration)
    {
        float start_loop_time = mActivationTimestamp + list.mLoopInPoint;
        float loop_fraction_time = 0.f;
        if (list.mLoopOutPoint != list.mLoopInPoint)
        {
            loop_fraction_time = std::fmod(time - start_loop_time, list.mLoopOutPoint - list.mLoopInPoint);
        }
        float stop_time =
            (time - loop_fraction_time) + (list.mDuration - list.mLoopInPoint) - getEaseOutDuration();
        // Where the ease-out is longer than what is left to play, the requested time stands, so
        // the stop is not moved before it.
        mStopTimestamp = std::max(time, stop_time);
    }
}

// Moves the joints by the same amount, so they keep their differences: a base going from 2 to 3
// takes a joint at 1 to 2. Values are clamped between LOW_PRIORITY and HIGHEST_PRIORITY, and
// differences lost there do not come back with a later call.
void QDKeyframeMotion::setPriority(std::int32_t priority)
{
    if (!mJointMotionList)
    {
        return;
    }
    std::int32_t delta = priority - mJointMotionList->mBasePriority;
    mJointMotionList->mBasePriority = priority;
    mJointMotionList->mMaxPriority = priority;
    for (std::uint32_t i = 0; i < mJointMotionList->getNumJointMotions(); ++i)
    {
        JointMotion* joint_motion = mJointMotionList->getJointMotion(i);
        std::int32_t joint_priority = joint_motion->mPriority + delta;
        joint_priority = joint_priority < LOW_PRIORITY ? LOW_PRIORITY
                                                       : (joint_priority > HIGHEST_PRIORITY ? HIGHEST_PRIORITY
                                                                                            : joint_priority);
        joint_motion->mPriority = joint_priority;
        if (i < mJointStates.size())
        {
            mJointStates[i]->setPriority(joint_priority);
        }
    }
}

void QDKeyframeMotion::setEmote(const QDUUID& emote_id)
{
    const char* name = gAnimLibrary.animStateToString(emote_id);
    // A missing name becomes an empty one, which onActivate reads as no emote.
    mJointMotionList->mEmoteName = name ? name : "";
}

void QDKeyframeMotion::setEaseIn(float ease_in)
{
    if (mJointMotionList)
    {
        mJointMotionList->mEaseInDuration = std::max(ease_in, 0.f);
    }
}

void QDKeyframeMotion::setEaseOut(float ease_out)
{
    if (mJointMotionList)
    {
        mJointMotionList->mEaseOutDuration = std::max(ease_out, 0.f);
    }
}

// Also moves the send-stop time to the largest float, so a time set earlier no longer applies.
void QDKeyframeMotion::setLoop(std::int32_t loop)
{
    if (mJointMotionList)
    {
        mJointMotionList->mLoop = loop;
        mSendStopTimestamp = std::numeric_limits<float>::max();
    }
}

void QDKeyframeMotion::setLoopIn(float in_point)
{
    if (mJointMotionList)
    {
        mJointMotionList->mLoopInPoint = in_point;
    }
}

// An out point equal to the duration leaves no tail, and setStopTime then does not put off the
// stop. One equal to the in point makes onUpdate hold the loop there once it is passed.
void QDKeyframeMotion::setLoopOut(float out_point)
{
    if (mJointMotionList)
    {
        mJointMotionList->mLoopOutPoint = out_point;
    }
}
