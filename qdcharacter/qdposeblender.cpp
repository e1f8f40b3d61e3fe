/*
 * Blends what several motions want for the same joint into one position, rotation and scale.
 * QDPoseBlender::addMotion files each joint state under its joint's blender, which keeps the
 * states in priority order. The frame then takes one of two paths: blendAndApply writes the joints
 * at once and empties the blenders, while blendAndCache writes private copies that interpolate
 * later moves the joints towards. The second path holds its states until clearBlenders or
 * blendAndApply releases them, so one of these has to run before the next set of motions is added.
 */
#include "qdposeblender.h"

#include <algorithm>
#include <limits>

#include "qdquaternion.h"

namespace
{

// Mixes one more state's vector into a blend: the first is taken as it is,
// later ones only by the share of weight still left.
void blendVector(const QDVector3& value, float weight, bool first, QDVector3& blended, float& sum)
{
    // The first value is taken whole even at a low weight, because there is nothing yet to mix it
    // with; its weight only decides how much room later ones get.
    if (first)
    {
        blended = value;
        sum = weight;
        return;
    }
    // The sum is capped at 1, so higher priorities use up the weight first. With 0.75 stored and
    // 0.5 arriving, new_sum is 1 and t is 0.75, so the new value gets only 0.25. Once the sum is
    // 1, t stays 1 and later values change nothing.
    float new_sum = std::min(1.f, sum + weight);
    float t = sum / new_sum;
    blended = value + (blended - value) * t;
    sum = new_sum;
}

} // namespace

QDJointStateBlender::QDJointStateBlender()
{
    for (int i = 0; i < JSB_NUM_JOINT_STATES; ++i)
    {
        mPriorities[i] = std::numeric_limits<std::int32_t>::min();
        mAdditiveBlends[i] = false;
    }
}

QDJointStateBlender::~QDJointStateBlender() = default;

// Insertion into a list sorted by falling priority. The comparison is strict, so among equal
// priorities the state added first stays ahead and has first call on the weight.
bool QDJointStateBlender::addJointState(const QDPointer<QDJointState>& joint_state, std::int32_t priority,
                                        bool additive_blend)
{
    if (!joint_state->getJoint())
    {
        return false;
    }
    for (int i = 0; i < JSB_NUM_JOINT_STATES; ++i)
    {
        // The null test has to come before the priority test: clear() leaves old priorities behind
        // in emptied slots, and this order keeps them from being compared.
        if (mJointStates[i].isNull())
        {
            mJointStates[i] = joint_state;
            mPriorities[i] = priority;
            mAdditiveBlends[i] = additive_blend;
            return true;
        }
        if (priority > mPriorities[i])
        {
            // Shifting runs from the back so that no entry is overwritten before it is copied.
            // When all slots are taken, the lowest-ranked state drops out.
            for (int j = JSB_NUM_JOINT_STATES - 1; j > i; --j)
            {
                mJointStates[j] = mJointStates[j - 1];
                mPriorities[j] = mPriorities[j - 1];
                mAdditiveBlends[j] = mAdditiveBlends[j - 1];
            }
            mJointStates[i] = joint_state;
            mPriorities[i] = priority;
            mAdditiveBlends[i] = additive_blend;
            return true;
        }
    }
    return false;
}

void QDJointStateBlender::blendJointStates(bool apply_now)
{
    // A blender can be active and still empty, since addMotion lists it even when addJointState
    // refused the state.
    if (mJointStates[0].isNull())
    {
        return;
    }
    QDJoint* target_joint = apply_now ? mJointStates[0]->getJoint() : &mJointCache;

    // Starting from the target's present values means that a channel no state sets is written back
    // unchanged.
    QDVector3 blended_pos = target_joint->getPosition();
    QDQuaternion blended_rot = target_joint->getRotation();
    QDVector3 blended_scale = target_joint->getScale();
    QDVector3 added_pos;
    QDVector3 added_scale;
    QDQuaternion added_rot;
    float sum_pos = 0.f;
    float sum_rot = 0.f;
    float sum_scale = 0.f;
    std::uint32_t seen = 0;

    for (int i = 0; i < JSB_NUM_JOINT_STATES && mJointStates[i].notNull(); ++i)
    {
        QDJointState* state = mJointStates[i].get();
        float weight = state->getWeight();
        // Skipping zero weights also keeps blendVector from dividing by a zero sum, and keeps such
        // a state from counting as the first of its channel.
        if (weight == 0.f)
        {
            continue;
        }
        std::uint32_t usage = state->getUsage();
        if (mAdditiveBlends[i])
        {
            if (usage & QDJointState::POS)
            {
                // An additive state gets only the weight left by the ordinary states ranked above
                // it, and does not raise the sum itself. After an ordinary state of 0.75, an
                // additive one of 0.5 counts for 0.25; after one of 1 it counts for nothing.
                float delta = std::min(1.f, sum_pos + weight) - sum_pos;
                added_pos += state->getPosition() * delta;
            }
            if (usage & QDJointState::SCALE)
            {
                float delta = std::min(1.f, sum_scale + weight) - sum_scale;
                added_scale += state->getScale() * delta;
            }
            if (usage & QDJointState::ROT)
            {
                float delta = std::min(1.f, sum_rot + weight) - sum_rot;
                added_rot = nlerp(delta, added_rot, state->getRotation()) * added_rot;
            }
            continue;
        }
        if (usage & QDJointState::POS)
        {
            blendVector(state->getPosition(), weight, !(seen & QDJointState::POS), blended_pos, sum_pos);
        }
        if (usage & QDJointState::SCALE)
        {
            blendVector(state->getScale(), weight, !(seen & QDJointState::SCALE), blended_scale, sum_scale);
        }
        if (usage & QDJointState::ROT)
        {
            if (!(seen & QDJointState::ROT))
            {
                blended_rot = state->getRotation();
                sum_rot = weight;
            }
            else
            {
                // The same weighting as in blendVector, with t as the share that the rotation
                // blended so far keeps.
                float new_sum = std::min(1.f, sum_rot + weight);
                float t = sum_rot / new_sum;
                blended_rot = nlerp(t, state->getRotation(), blended_rot);
                sum_rot = new_sum;
            }
        }
        // Reached by ordinary states only, so an additive state of higher priority does not stop
        // the next ordinary one from being taken as the base.
        seen |= usage;
    }

    // A scale that is not finite is replaced before it reaches the joint, where it would also
    // spoil later blends that start from the joint's values.
    if (!added_scale.isFinite())
    {
        added_scale.clear();
    }
    if (!blended_scale.isFinite())
    {
        blended_scale.set(1.f, 1.f, 1.f);
    }
    target_joint->setPosition(blended_pos + added_pos);
    target_joint->setScale(blended_scale + added_scale);
    target_joint->setRotation(added_rot * blended_rot);

    // The states are released only after a direct write. After a cached blend they must stay,
    // because interpolate finds the joint through slot 0.
    if (apply_now)
    {
        for (auto& state : mJointStates)
        {
            state = nullptr;
        }
    }
}

// The step starts from where the joint is now, so u is a fraction of the remaining gap: two calls
// with 0.5 leave a quarter of it. The cache must have been filled by blendJointStates(false)
// beforehand.
void QDJointStateBlender::interpolate(float u)
{
    if (mJointStates[0].isNull() || !mJointStates[0]->getJoint())
    {
        return;
    }
    QDJoint* joint = mJointStates[0]->getJoint();
    joint->setPosition(joint->getPosition() + (mJointCache.getPosition() - joint->getPosition()) * u);
    joint->setScale(joint->getScale() + (mJointCache.getScale() - joint->getScale()) * u);
    joint->setRotation(nlerp(u, joint->getRotation(), mJointCache.getRotation()));
}

void QDJointStateBlender::clear()
{
    for (auto& state : mJointStates)
    {
        state = nullptr;
    }
}

// Copies the joint into the cache, so that channels without a state follow the joint in the next
// cached blend instead of keeping the previous result.
void QDJointStateBlender::resetCachedJoint()
{
    if (mJointStates[0].isNull())
    {
        return;
    }
    QDJoint* source = mJointStates[0]->getJoint();
    mJointCache.setPosition(source->getPosition());
    mJointCache.setScale(source->getScale());
    mJointCache.setRotation(source->getRotation());
}

// The pool owns the blenders. The active list holds the same pointers and the joints are mere
// keys, so neither is deleted here.
QDPoseBlender::~QDPoseBlender()
{
    for (auto& entry : mJointStateBlenderPool)
    {
        delete entry.second;
    }
}

bool QDPoseBlender::addMotion(QDMotion* motion)
{
    const QDPose::joint_map& states = motion->getPose()->getJointStates();
    for (const auto& entry : states)
    {
        const QDPointer<QDJointState>& joint_state = entry.second;
        if (joint_state.isNull())
        {
            break;
        }
        QDJoint* joint = joint_state->getJoint();
        // A reference into the map, so the blender created below is stored in the pool and found
        // again for this joint in later frames.
        QDJointStateBlender*& blender = mJointStateBlenderPool[joint];
        if (!blender)
        {
            blender = new QDJointStateBlender();
        }
        std::int32_t priority = joint_state->getPriority();
        // A state can carry its own priority; this marker makes it take the motion's instead, so
        // one motion may rank differently from joint to joint.
        if (priority == USE_MOTION_PRIORITY)
        {
            priority = motion->getPriority();
        }
        blender->addJointState(joint_state, priority, motion->getBlendType() == QDMotion::ADDITIVE_BLEND);
        // Several motions can reach the same joint, and the flag keeps its blender from being
        // listed, and so blended, more than once.
        if (!blender->mInActiveList)
        {
            blender->mInActiveList = true;
            mActiveBlenders.push_back(blender);
        }
    }
    return true;
}

void QDPoseBlender::blendAndApply()
{
    for (auto it = mActiveBlenders.rbegin(); it != mActiveBlenders.rend(); ++it)
    {
        QDJointStateBlender* blender = *it;
        blender->blendJointStates(true);
        // Flag and list must be reset together; with the flag left set, addMotion would not list
        // this blender again and its joint would drop out of later blends.
        blender->mInActiveList = false;
    }
    mActiveBlenders.clear();
}

// Leaves list, flags and states in place, so that interpolate can be called repeatedly on the
// result.
void QDPoseBlender::blendAndCache(bool reset_cached_joints)
{
    for (auto it = mActiveBlenders.rbegin(); it != mActiveBlenders.rend(); ++it)
    {
        QDJointStateBlender* blender = *it;
        // The reset has to precede the blend, which reads the cache as its starting point and then
        // overwrites it.
        if (reset_cached_joints)
        {
            blender->resetCachedJoint();
        }
        blender->blendJointStates(false);
    }
}

void QDPoseBlender::interpolate(float u)
{
    for (auto it = mActiveBlenders.rbegin(); it != mActiveBlenders.rend(); ++it)
    {
        (*it)->interpolate(u);
    }
}

// Drops the collected states without writing any joint. The blenders stay in the pool for reuse.
void QDPoseBlender::clearBlenders()
{
    for (auto it = mActiveBlenders.rbegin(); it != mActiveBlenders.rend(); ++it)
    {
        QDJointStateBlender* blender = *it;
        blender->clear();
        blender->mInActiveList = false;
    }
    mActiveBlenders.clear();
}
