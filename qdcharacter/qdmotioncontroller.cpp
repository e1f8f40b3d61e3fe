/*
 * Creates, schedules, blends and destroys the motions of one character. Current instances are
 * owned through mAllMotions by id; an instance that is replaced while it may still be easing out
 * moves to mDeprecatedMotions, and the loading, loaded and active containers only refer to
 * instances owned by one of those two. Each update advances the animation time, retries loading
 * motions, evaluates additive and then normal motions from newest to oldest, and hands the
 * weighted poses to the blender. Deactivating a deprecated instance deletes it, so a pointer may
 * be dead after any call that can deactivate.
 */
#include "qdmotioncontroller.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "qdanimationlibrary.h"
#include "qdcharacter.h"
#include "qderror.h"
#include "qdkeyframemotion.h"

namespace
{
// More loaded instances than this start a purge of the inactive ones.
constexpr std::size_t MAX_MOTION_INSTANCES = 32;
// Above this, after purging, the count is reported.
constexpr std::size_t MAX_MOTION_INSTANCES_WARNING = 64;

// Flat at both ends, so weights start and settle gently: 0.25 gives about 0.16, and 0.5 gives 0.5.
float smoothstep(float u)
{
    return u * u * (3.f - 2.f * u);
}

float clamp01(float u)
{
    return u < 0.f ? 0.f : (u > 1.f ? 1.f : u);
}
} // namespace

// One registry serves all controllers, so an id marked bad by one of them is bad for every
// character.
QDMotionRegistry QDMotionController::sRegistry;
// Read only on construction; setTimeFactor changes a single controller.
float QDMotionController::sCurrentTimeFactor = 1.f;

bool QDMotionRegistry::registerMotion(const QDUUID& id, QDMotionConstructor create)
{
    // An id already in the table keeps its entry and gives false, also when that entry was marked
    // bad.
    return mMotionTable.emplace(id, create).second;
}

void QDMotionRegistry::markBad(const QDUUID& id)
{
    mMotionTable[id] = nullptr;
}

QDMotion* QDMotionRegistry::createMotion(const QDUUID& id) const
{
    auto it = mMotionTable.find(id);
    // Unknown and bad ids look the same to the caller, which then tries a keyframe motion.
    if (it == mMotionTable.end() || !it->second)
    {
        return nullptr;
    }
    return it->second(id);
}

QDMotionController::QDMotionController() : mTimeFactor(sCurrentTimeFactor)
{
}

QDMotionController::~QDMotionController()
{
    deleteAllMotions();
}

bool QDMotionController::registerMotion(const QDUUID& id, QDMotionConstructor create)
{
    return sRegistry.registerMotion(id, create);
}

void QDMotionController::initFailed(QDMotion* motion)
{
    QD_LOG_INFO() << "Motion " << motion->getID() << " init failed.";
    sRegistry.markBad(motion->getID());
}

QDMotion* QDMotionController::createMotion(const QDUUID& id)
{
    auto found = mAllMotions.find(id);
    // At most one current instance exists per id; deprecated ones are no longer in this map.
    if (found != mAllMotions.end() && found->second)
    {
        return found->second;
    }
    QDMotion* motion = sRegistry.createMotion(id);
    if (!motion)
    {
        motion = QDKeyframeMotion::create(id);
    }
    if (!motion)
    {
        return nullptr;
    }
    // The name is set before initialising, so that messages logged there can show it.
    if (const char* name = gAnimLibrary.animStateToString(id))
    {
        motion->setName(name);
    }
    QDMotion::QDMotionInitStatus status = motion->onInitialize(mCharacter);
    switch (status)
    {
    case QDMotion::STATUS_HOLD:
        mLoadingMotions.insert(motion);
        break;
    case QDMotion::STATUS_SUCCESS:
        mLoadedMotions.insert(motion);
        break;
    case QDMotion::STATUS_FAILURE:
        initFailed(motion);
        // The motion is in no container yet, so deleting it here leaves no pointer behind.
        delete motion;
        return nullptr;
    default:
        QD_LOG_ERROR() << "Invalid initialization status";
        break;
    }
    mAllMotions[id] = motion;
    return motion;
}

bool QDMotionController::startMotion(const QDUUID& id, float start_offset)
{
    QDMotion* motion = findMotion(id);
    // An instance that is part way through a blend or was stopped before is retired, so the new
    // one can ease in while the old one eases out. While paused nothing can ease, so the instance
    // is kept.
    if (motion && !mPaused && motion->canDeprecate() && motion->getFadeWeight() > 0.01f &&
        (motion->isBlending() || motion->getStopTime() != 0.f))
    {
        deprecateMotionInstance(motion);
        motion = nullptr;
    }
    if (!motion)
    {
        motion = createMotion(id);
        if (!motion)
        {
            return false;
        }
    }
    // Already playing, so a repeated start changes nothing.
    if (motion->canDeprecate() && motion->isActive())
    {
        return true;
    }
    // An offset puts the activation in the past: at time 10 with offset 2 the motion counts as
    // started at 8 and plays from its second second.
    return activateMotionInstance(motion, mAnimTime - start_offset);
}

bool QDMotionController::stopMotionInstance(QDMotion* motion, bool stop_immediate)
{
    if (!motion)
    {
        return false;
    }
    if (motion->isActive() && !motion->isStopped())
    {
        motion->setStopTime(mAnimTime);
        if (stop_immediate)
        {
            // This deletes a deprecated motion, so callers must not use the pointer after an
            // immediate stop.
            deactivateMotionInstance(motion);
        }
        return true;
    }
    if (isMotionLoading(motion))
    {
        // A loading motion is not active; the flag keeps updateLoadingMotions from starting it
        // when it is ready.
        motion->setStopped(true);
        return true;
    }
    return false;
}

bool QDMotionController::stopMotionLocally(const QDUUID& id, bool stop_immediate)
{
    QDMotion* motion = findMotion(id);
    if (!motion)
    {
        return false;
    }
    // Animation time stands still while paused, so an ease-out would never end and the stop has to
    // be immediate.
    return stopMotionInstance(motion, stop_immediate || mPaused);
}

void QDMotionController::removeMotion(const QDUUID& id)
{
    QDMotion* motion = findMotion(id);
    // Taken out of the map first, because removeMotionInstance leaves the map alone and then
    // deletes. An unknown id passes null, which is ignored there.
    mAllMotions.erase(id);
    removeMotionInstance(motion);
}

QDMotion* QDMotionController::findMotion(const QDUUID& id) const
{
    auto it = mAllMotions.find(id);
    return it == mAllMotions.end() ? nullptr : it->second;
}

void QDMotionController::deprecateMotionInstance(QDMotion* motion)
{
    // From here on this set owns the instance. The stop is not immediate, so the motion still
    // exists when its id is read for the erase.
    mDeprecatedMotions.insert(motion);
    stopMotionInstance(motion, false);
    mAllMotions.erase(motion->getID());
}

bool QDMotionController::activateMotionInstance(QDMotion* motion, float time)
{
    if (!motion)
    {
        return false;
    }
    if (isMotionLoading(motion))
    {
        // Only notes the wish to play; the motion starts from its beginning once loaded, and any
        // start offset is dropped.
        motion->setStopped(false);
        return true;
    }
    // Read before activation, so a restarted motion eases in from the weight it has now.
    motion->setResidualWeight(motion->getPose()->getWeight());
    if (motion->getDuration() == 0.f || motion->getLoop())
    {
        motion->setSendStopTimestamp(std::numeric_limits<float>::max());
    }
    else
    {
        // Started at 10 with a duration of 5 and an ease-out of 1, the motion is stopped at 14 and
        // ends at 15. An ease-out longer than the duration gives the start time itself.
        motion->setSendStopTimestamp(time + std::max(0.f, motion->getDuration() - motion->getEaseOutDuration()));
    }
    if (motion->isActive())
    {
        // Prevents a second entry in the list when an active motion is restarted.
        mActiveMotions.remove(motion);
    }
    // The newest motion goes first and so claims its joints before older ones are looked at.
    mActiveMotions.push_front(motion);
    motion->activate(time);
    motion->onUpdate(0.f, mJointSignature[1]);
    if (mAnimTime >= motion->getSendStopTimestamp())
    {
        // With a large start offset the end may already have passed. The motion is then stopped in
        // the past, and a residual of 1 gives the ease-out a weight to fade from.
        motion->setStopTime(motion->getSendStopTimestamp());
        if (motion->getResidualWeight() == 0.f)
        {
            motion->setResidualWeight(1.f);
        }
    }
    return true;
}

bool QDMotionController::deactivateMotionInstance(QDMotion* motion)
{
    // Comes before any removal, so the callback and onDeactivate run once, on a motion that still
    // exists.
    motion->deactivate();
    auto deprecated = mDeprecatedMotions.find(motion);
    if (deprecated != mDeprecatedMotions.end())
    {
        mDeprecatedMotions.erase(deprecated);
        removeMotionInstance(motion);
    }
    else
    {
        // A current instance stays loaded and can be started again without initialising.
        mActiveMotions.remove(motion);
    }
    return true;
}

// Deletes the motion after taking it out of the three containers that only refer to it. The caller
// must already have removed it from whichever container owned it.
void QDMotionController::removeMotionInstance(QDMotion* motion)
{
    if (!motion)
    {
        return;
    }
    if (motion->isActive())
    {
        motion->deactivate();
    }
    mLoadingMotions.erase(motion);
    mLoadedMotions.erase(motion);
    mActiveMotions.remove(motion);
    delete motion;
}

void QDMotionController::deactivateAllMotions()
{
    // Works on a list of pointers, so the loop does not depend on map iterators while deactivation
    // callbacks run. Deprecated instances are outside the map and are not reached.
    std::vector<QDMotion*> motions;
    for (const auto& entry : mAllMotions)
    {
        motions.push_back(entry.second);
    }
    for (QDMotion* motion : motions)
    {
        deactivateMotionInstance(motion);
    }
}

void QDMotionController::deleteAllMotions()
{
    // The referring containers are emptied first, then each owner deletes its own. No instance is
    // deleted twice, since deprecating takes it out of the map. onDeactivate is not called here.
    mLoadingMotions.clear();
    mLoadedMotions.clear();
    mActiveMotions.clear();
    for (auto& entry : mAllMotions)
    {
        delete entry.second;
    }
    mAllMotions.clear();
    for (QDMotion* motion : mDeprecatedMotions)
    {
        delete motion;
    }
    mDeprecatedMotions.clear();
}

void QDMotionController::flushAllMotions()
{
    std::vector<std::pair<QDUUID, float>> active;
    for (QDMotion* motion : mActiveMotions)
    {
        // Keeps the id and the time played, so each motion resumes where it was: started at 8 and
        // flushed at 10, it restarts with offset 2.
        active.emplace_back(motion->getID(), mAnimTime - motion->getActivationTimestamp());
        // Called directly, because deactivateMotionInstance would change the list under this loop.
        // It also lets motions withdraw published data before they are deleted.
        motion->deactivate();
    }
    mActiveMotions.clear();
    deleteAllMotions();
    if (mCharacter)
    {
        mCharacter->removeAnimationData("Hand Pose");
    }
    for (const auto& entry : active)
    {
        startMotion(entry.first, entry.second);
    }
}

void QDMotionController::purgeExcessMotions()
{
    if (mLoadedMotions.size() > MAX_MOTION_INSTANCES)
    {
        for (auto it = mDeprecatedMotions.begin(); it != mDeprecatedMotions.end();)
        {
            QDMotion* motion = *it;
            if (!motion || !motion->isActive())
            {
                // Erasing yields the next iterator before the motion is deleted. Instances that
                // were already inactive when they were retired are freed here.
                it = mDeprecatedMotions.erase(it);
                removeMotionInstance(motion);
            }
            else
            {
                ++it;
            }
        }
    }
    if (mLoadedMotions.size() > MAX_MOTION_INSTANCES)
    {
        // The blenders have been handed motions that may be deleted below.
        mPoseBlender.clearBlenders();
        std::vector<QDUUID> inactive;
        for (QDMotion* motion : mLoadedMotions)
        {
            if (!motion->isActive())
            {
                // Ids are collected first, because removeMotion erases from the set being walked.
                inactive.push_back(motion->getID());
            }
        }
        for (const QDUUID& id : inactive)
        {
            QDMotion* motion = findMotion(id);
            // Looked up again, since a deprecated instance can share its id with a current one
            // that is playing.
            if (motion && !motion->isActive())
            {
                removeMotion(id);
            }
        }
    }
    std::uint32_t loaded = std::uint32_t(mLoadedMotions.size());
    // Reported only when the count has grown since the last purge, not on every update.
    if (loaded > MAX_MOTION_INSTANCES_WARNING && loaded > mLoadedMotionCountAtLastPurge)
    {
        QD_LOG_WARN_ONCE("Animation") << loaded << " Loaded Motions. Amount of motions is over limit.";
    }
    mLoadedMotionCountAtLastPurge = loaded;
}

void QDMotionController::sendStopCheck(QDMotion* motion)
{
    // Fires only in the update whose span contains the timestamp. With 4.0 it fires when time goes
    // from 3.9 to 4.1, and not again from 4.1 on.
    if (mAnimTime > motion->getSendStopTimestamp() && motion->getSendStopTimestamp() >= mLastTime)
    {
        if (mCharacter)
        {
            mCharacter->requestStopMotion(motion);
        }
        stopMotionInstance(motion, false);
    }
}

// Keeps the timeline of a motion that is not being evaluated, because others cover it or all are
// paused. It still ends, stops and records residual weights on time, but its pose and weight stay
// untouched. The motion may be deleted by this call.
void QDMotionController::updateIdleMotion(QDMotion* motion)
{
    if (motion->isStopped() && mAnimTime > motion->getStopTime() + motion->getEaseOutDuration())
    {
        deactivateMotionInstance(motion);
    }
    else if (motion->isStopped() && mAnimTime > motion->getStopTime())
    {
        if (motion->getStopTime() >= mLastTime)
        {
            motion->setResidualWeight(motion->getPose()->getWeight());
        }
    }
    else if (mAnimTime > motion->getSendStopTimestamp())
    {
        sendStopCheck(motion);
    }
    else if (mAnimTime >= motion->getActivationTimestamp() && motion->getActivationTimestamp() > mLastTime)
    {
        motion->setResidualWeight(motion->getPose()->getWeight());
    }
}

void QDMotionController::updateMotionsByType(QDMotion::QDMotionBlendType blend_type)
{
    std::uint8_t joint_mask[QD_CHARACTER_MAX_ANIMATED_JOINTS] = {};
    for (auto it = mActiveMotions.begin(); it != mActiveMotions.end();)
    {
        // The iterator moves on first, because the motion may be taken off the list below.
        QDMotion* motion = *it++;
        if (motion->getBlendType() != blend_type)
        {
            continue;
        }
        QDPose* pose = motion->getPose();

        // Only motions at full weight claim joints; one still blending must let those behind it
        // show through.
        if (!(pose->getWeight() < 1.f))
        {
            bool gained = false;
            const std::uint8_t* pos_sig = motion->getJointSignature(0);
            const std::uint8_t* rot_sig = motion->getJointSignature(1);
            for (int j = 0; j < QD_CHARACTER_MAX_ANIMATED_JOINTS; ++j)
            {
                // Copied before this motion's own bits are added, so the mask shows what newer
                // motions have claimed.
                joint_mask[j] = mJointSignature[1][j];
                std::uint8_t pos = mJointSignature[0][j] | pos_sig[j];
                std::uint8_t rot = mJointSignature[1][j] | rot_sig[j];
                // If newer motions hold 0x07 on a joint, a mask of 0x01 adds nothing there. A
                // motion that adds nothing on any joint would be hidden, so its update is skipped.
                if (pos != mJointSignature[0][j] || rot != mJointSignature[1][j])
                {
                    gained = true;
                }
                mJointSignature[0][j] = pos;
                mJointSignature[1][j] = rot;
            }
            if (!gained)
            {
                updateIdleMotion(motion);
                continue;
            }
        }

        // The first update ignores the pixel area, so motions do not begin by fading out. Without
        // a character the area counts as zero.
        if (mHasRunOnce && motion->getMinPixelArea() > (mCharacter ? mCharacter->getPixelArea() : 0.f))
        {
            motion->fadeOut();
            // A motion too small to see must still stop on time.
            sendStopCheck(motion);
            if (motion->getFadeWeight() < 0.01f)
            {
                if (motion->isStopped() && mAnimTime > motion->getStopTime() + motion->getEaseOutDuration())
                {
                    pose->setWeight(0.f);
                    deactivateMotionInstance(motion);
                }
                continue;
            }
        }
        else
        {
            motion->fadeIn();
        }

        float ease_in = motion->getEaseInDuration();
        float ease_out = motion->getEaseOutDuration();
        float fade = motion->getFadeWeight();
        float activation = motion->getActivationTimestamp();
        float stop = motion->getStopTime();
        bool result = true;

        if (motion->isStopped() && mAnimTime > stop + ease_out)
        {
            // The whole ease-out fell between two updates. The motion gets one last frame in its
            // stop pose, and the next update deactivates it.
            if (stop >= mLastTime)
            {
                pose->setWeight(fade);
                motion->onUpdate(stop - activation, joint_mask);
            }
            else
            {
                pose->setWeight(0.f);
                deactivateMotionInstance(motion);
                continue;
            }
        }
        else
        {
            if (motion->isStopped() && mAnimTime > stop)
            {
                if (stop >= mLastTime)
                {
                    // Taken in the first update after the stop, before the weight below is
                    // overwritten.
                    motion->setResidualWeight(pose->getWeight());
                }
                float weight = 0.f;
                if (ease_out != 0.f)
                {
                    // Halfway through the ease-out u is 0.5, so a residual of 0.8 and a fade of 1
                    // give a weight of 0.4.
                    float u = clamp01(1.f - (mAnimTime - stop) / ease_out);
                    weight = fade * motion->getResidualWeight() * smoothstep(u);
                }
                pose->setWeight(weight);
                result = motion->onUpdate(mAnimTime - activation, joint_mask);
            }
            else if (mAnimTime > activation + ease_in)
            {
                pose->setWeight(fade);
                sendStopCheck(motion);
                result = motion->onUpdate(mAnimTime - activation, joint_mask);
            }
            else if (mAnimTime >= activation)
            {
                if (activation > mLastTime)
                {
                    motion->setResidualWeight(pose->getWeight());
                }
                float residual = motion->getResidualWeight();
                float weight = fade;
                if (ease_in != 0.f)
                {
                    float u = clamp01((mAnimTime - activation) / ease_in);
                    // Rises from the residual to full weight: with residual 0.4 and fade 1, the
                    // halfway weight is 0.5 * 0.6 + 0.4 = 0.7.
                    weight = smoothstep(u) * (1.f - residual) + fade * residual;
                }
                pose->setWeight(weight);
                result = motion->onUpdate(mAnimTime - activation, joint_mask);
            }
            else
            {
                // The activation lies in the future, so the motion waits in its first pose without
                // showing.
                pose->setWeight(0.f);
                result = motion->onUpdate(0.f, joint_mask);
            }

            if (!result && (!motion->isStopped() || motion->getStopTime() > mAnimTime))
            {
                if (mCharacter)
                {
                    mCharacter->requestStopMotion(motion);
                }
                // Not immediate, because the motion is still handed to the blender below and has
                // to exist.
                stopMotionInstance(motion, false);
            }
        }

        mPoseBlender.addMotion(motion);
    }
}

void QDMotionController::updateLoadingMotions()
{
    for (auto it = mLoadingMotions.begin(); it != mLoadingMotions.end();)
    {
        QDMotion* motion = *it++;
        if (!motion)
        {
            continue;
        }
        QDMotion::QDMotionInitStatus status = motion->onInitialize(mCharacter);
        if (status == QDMotion::STATUS_SUCCESS)
        {
            // Must leave the loading set before being activated, since activateMotionInstance only
            // clears the stopped flag of a loading motion.
            mLoadingMotions.erase(motion);
            mLoadedMotions.insert(motion);
            if (!motion->isStopped())
            {
                activateMotionInstance(motion, mAnimTime);
            }
        }
        else if (status == QDMotion::STATUS_FAILURE)
        {
            initFailed(motion);
            mLoadingMotions.erase(motion);
            mDeprecatedMotions.erase(motion);
            auto found = mAllMotions.find(motion->getID());
            // A deprecated instance may fail after its id has passed to a newer one, whose entry
            // must stay.
            if (found != mAllMotions.end() && found->second == motion)
            {
                mAllMotions.erase(found);
            }
            mActiveMotions.remove(motion);
            delete motion;
        }
    }
}

void QDMotionController::updateMotions(bool force_update)
{
    float step = mTimeStep;
    float elapsed = mTimer.getElapsedTimeF32();
    float delta = elapsed - mPrevTimerElapsed;
    // Kept current during a pause too, so that resuming does not add the paused time in one jump.
    mPrevTimerElapsed = elapsed;
    mLastTime = mAnimTime;

    purgeExcessMotions();

    if (!mPaused)
    {
        float new_time = mAnimTime + delta * mTimeFactor;
        if (step == 0.f)
        {
            mAnimTime = new_time;
        }
        else
        {
            float rem = std::fmod(new_time, step);
            // Poses are computed for the end of the current step: with a step of 0.25 and a time
            // of 0.6, rem is 0.1, count is 3 and the animation time becomes 0.75.
            std::int32_t count = std::max(0, std::int32_t(std::floor((new_time - rem) / step))) + 1;
            if (count == mTimeStepCount)
            {
                float fraction = rem / step;
                mPoseBlender.interpolate(fraction - mLastInterp);
                mLastInterp = fraction;
                updateLoadingMotions();
                return;
            }
            // Brings the cached pose to its end before the blenders are emptied for the next one.
            mPoseBlender.interpolate(1.f);
            mPoseBlender.clearBlenders();
            mTimeStepCount = count;
            mAnimTime = float(count) * step;
            mLastInterp = 0.f;
        }
    }

    updateLoadingMotions();
    std::memset(mJointSignature, 0, sizeof(mJointSignature));

    // A forced update while paused evaluates all motions again at the unchanged time.
    if (mPaused && !force_update)
    {
        for (auto it = mActiveMotions.begin(); it != mActiveMotions.end();)
        {
            QDMotion* motion = *it++;
            updateIdleMotion(motion);
        }
    }
    else
    {
        updateMotionsByType(QDMotion::ADDITIVE_BLEND);
        // Cleared between the passes, so additive motions do not hide normal ones that use the
        // same joints.
        std::memset(mJointSignature, 0, sizeof(mJointSignature));
        updateMotionsByType(QDMotion::NORMAL_BLEND);
        if (step != 0.f)
        {
            // With a time step the result is cached, so that interpolate can apply it in parts.
            mPoseBlender.blendAndCache(true);
        }
        else
        {
            mPoseBlender.blendAndApply();
        }
    }
    mHasRunOnce = true;
}

void QDMotionController::updateMotionsMinimal()
{
    // Animation time does not advance here. Following the timer keeps the skipped time from
    // arriving at once in the next full update.
    mPrevTimerElapsed = mTimer.getElapsedTimeF32();
    purgeExcessMotions();
    updateLoadingMotions();
    std::memset(mJointSignature, 0, sizeof(mJointSignature));
    for (auto it = mActiveMotions.begin(); it != mActiveMotions.end();)
    {
        QDMotion* motion = *it++;
        if (motion->isStopped())
        {
            // Stopped motions end without easing out, since no weights are computed here.
            deactivateMotionInstance(motion);
        }
    }
    mHasRunOnce = true;
}

void QDMotionController::pauseAllMotions()
{
    if (!mPaused)
    {
        // A repeated pause keeps the frame number of the first.
        mPaused = true;
        mPausedFrame = QDFrameTimer::getFrameCount();
    }
}

void QDMotionController::unpauseAllMotions()
{
    mPaused = false;
}

void QDMotionController::setTimeFactor(float time_factor)
{
    mTimeFactor = time_factor;
}

void QDMotionController::setTimeStep(float step)
{
    mTimeStep = step;
    if (step != 0.f)
    {
        // A computed count is at least 1, so zero makes the next update start a new step.
        mTimeStepCount = 0;
        mLastInterp = 0.f;
    }
}
