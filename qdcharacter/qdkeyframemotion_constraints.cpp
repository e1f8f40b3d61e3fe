/*
 * Bends joint chains so that a point on one body volume meets a point on another volume or on the
 * ground. Rest lengths are measured once by initializeConstraint, and applyConstraint uses them on
 * every call, calling activateConstraint to capture the ground target and the chain's pose. The
 * solver poses the real joints temporarily, relaxes the chain's points as springs, turns the
 * result into rotations and writes these to the motion's joint states. Between calls a
 * JointConstraint carries the weight, the pelvis-relative positions and a measure of recent
 * movement, which together smooth the next solve.
 */
#include "qdkeyframemotion.h"

#include <algorithm>
#include <cmath>

#include "qdcharacter.h"
#include "qdmath.h"
#include "qdsmoothinterpolation.h"

namespace
{
constexpr float TARGET_LOOKAHEAD_RATIO = 0.95f;
constexpr float CONSTRAINT_RELEASE_TIME = 0.1f;
constexpr float CONSTRAINT_ATTACH_TIME = 0.3f;
constexpr float POSITION_SPRING = 0.7f;
constexpr float VELOCITY_DAMPING = 0.7f;
// Squared so it can be compared with lengthSquared() without a square root.
constexpr float MIN_ACCELERATION_SQUARED = 0.0005f * 0.0005f;
constexpr float MAX_PIXEL_AREA_CONSTRAINTS = 80000.f;
constexpr float MIN_PIXEL_AREA_CONSTRAINTS = 1000.f;
constexpr float MAX_ITERATIONS = 20.f;
constexpr float MIN_ITERATIONS = 1.f;
// Despite their names, these two bound a rate whose reciprocal is the time constant: 0.2 gives 5
// seconds, 8 gives 0.125.
constexpr float MIN_FIXUP_TIME_CONSTANT = 0.2f;
constexpr float MAX_FIXUP_TIME_CONSTANT = 8.f;
constexpr float FIXUP_RMS_SCALE = 0.5f;
constexpr int MIN_RELAXATION_PASSES = 3;

// World rotations are multiplied by the inverse of this to make them local; a joint without a
// parent gets a default quaternion.
QDQuaternion parentWorldRotation(QDJoint* joint)
{
    return joint->getParent() ? joint->getParent()->getWorldRotation() : QDQuaternion();
}
} // namespace

// Needs mCharacter and the joint states to be set up, as it measures the skeleton in its current
// pose. Chain index 0 is the end joint and index n the root, each entry being the parent of the
// one before. A missing joint or parent ends the setup early, leaving the volume pointers unset.
void QDKeyframeMotion::initializeConstraint(JointConstraint* constraint)
{
    const JointConstraintDef* def = constraint->mSharedData;
    const std::int32_t n = def->mChainLength;
    QDVector3 offset = def->mSourceOffset;
    QDVector3 source_pos = mCharacter->getVolumePos(def->mSourceVolume, offset);

    QDJoint* end_joint = getJoint(std::uint32_t(def->mJointStateIndices[0]));
    if (!end_joint || !end_joint->getParent())
    {
        return;
    }
    // The first segment runs from the source point, not from the end joint, to the end joint's
    // parent, because the solver's position 0 is the source point.
    constraint->mJointLengths[0] = dist_vec(source_pos, end_joint->getParent()->getWorldPosition());
    constraint->mTotalLength = constraint->mJointLengths[0];
    for (std::int32_t k = 1; k < n; ++k)
    {
        QDJoint* joint = getJoint(std::uint32_t(def->mJointStateIndices[std::size_t(k)]));
        if (!joint || !joint->getParent())
        {
            return;
        }
        constraint->mJointLengths[k] = dist_vec(joint->getWorldPosition(), joint->getParent()->getWorldPosition());
        constraint->mTotalLength += constraint->mJointLengths[k];
    }
    // Taken before the total grows below, so these are shares of the segments alone: lengths 0.1,
    // 0.3 and 0.4 give 0.375 for k = 1 and 0.5 for k = 2.
    for (std::int32_t k = 1; k < n; ++k)
    {
        constraint->mJointLengthFractions[k] = constraint->mJointLengths[k] / constraint->mTotalLength;
    }
    constraint->mTotalLength += dist_vec(source_pos, end_joint->getWorldPosition());
    constraint->mSourceVolume = mCharacter->findCollisionVolume(def->mSourceVolume);
    constraint->mTargetVolume = mCharacter->findCollisionVolume(def->mTargetVolume);
}

// Also called repeatedly while the constraint eases in, so the ground target and remembered pose
// follow the body until the ease-in ends and stay as captured after that, apart from the solver's
// own updates.
void QDKeyframeMotion::activateConstraint(JointConstraint* constraint)
{
    const JointConstraintDef* def = constraint->mSharedData;
    const std::int32_t n = def->mChainLength;
    constraint->mActive = true;

    if (def->mConstraintTargetType == CONSTRAINT_TARGET_GROUND)
    {
        QDVector3 offset = def->mSourceOffset;
        QDVector3 source_pos = mCharacter->getVolumePos(def->mSourceVolume, offset);
        QDVector3 ground_pos;
        mCharacter->getGround(source_pos, ground_pos, constraint->mGroundNorm);
        // Held in global coordinates and converted back to agent coordinates on each use.
        constraint->mGroundPos = mCharacter->getPosGlobalFromAgent(ground_pos + def->mTargetOffset);
    }

    for (std::int32_t k = 1; k < n; ++k)
    {
        QDJoint* joint = getJoint(std::uint32_t(def->mJointStateIndices[std::size_t(k)]));
        if (!joint || !mPelvisp)
        {
            return;
        }
        // Stored relative to the pelvis and in its frame, so walking or turning does not count as
        // movement of the limb.
        constraint->mPositions[k] =
            (joint->getWorldPosition() - mPelvisp->getWorldPosition()) * ~mPelvisp->getWorldRotation();
    }
    constraint->mWeight = 1.f;
}

// Expects a chain length of at most KEYFRAME_MOTION_MAX_CHAIN_LENGTH, which sizes the local
// arrays, and one more joint state index than that length. Times before the ease-in leave
// everything untouched; times past the ease-out release the constraint once.
void QDKeyframeMotion::applyConstraint(JointConstraint* constraint, float time, std::uint8_t* joint_mask)
{
    const JointConstraintDef* def = constraint->mSharedData;
    if (!def || time < def->mEaseInStartTime)
    {
        return;
    }
    if (time > def->mEaseOutStopTime)
    {
        if (constraint->mActive)
        {
            if (constraint->mSourceVolume)
            {
                constraint->mSourceVolume->setUpdateWorldMatrix(false);
            }
            if (def->mConstraintTargetType != CONSTRAINT_TARGET_GROUND && constraint->mTargetVolume)
            {
                constraint->mTargetVolume->setUpdateWorldMatrix(false);
            }
            constraint->mActive = false;
        }
        return;
    }
    if (!constraint->mActive || time < def->mEaseInStopTime)
    {
        activateConstraint(constraint);
    }

    const std::int32_t n = def->mChainLength;
    QDJoint* joints[KEYFRAME_MOTION_MAX_CHAIN_LENGTH + 1] = {};
    QDJointState* states[KEYFRAME_MOTION_MAX_CHAIN_LENGTH + 1] = {};
    for (std::int32_t k = 0; k <= n; ++k)
    {
        std::uint32_t index = std::uint32_t(def->mJointStateIndices[std::size_t(k)]);
        joints[k] = getJoint(index);
        states[k] = getJointState(index).get();
    }

    QDJoint* root_joint = joints[n];
    if (!root_joint)
    {
        return;
    }
    QDVector3 root_pos = root_joint->getWorldPosition();

    // A higher priority gives a wider mask: priority 4 shifts by 3 and gives 0x1F, priority 6
    // gives 0x7F. A joint whose mask entry is already at least this large belongs to an equal or
    // higher priority, and the whole constraint is given up.
    std::int32_t shift = 7 - getPriority();
    shift = shift < 0 ? 0 : (shift > 8 ? 8 : shift);
    const std::uint8_t owned_mask = std::uint8_t(0xFFu >> shift);
    QDQuaternion saved_rotations[KEYFRAME_MOTION_MAX_CHAIN_LENGTH + 1];
    for (std::int32_t k = 0; k <= n; ++k)
    {
        QDJoint* joint = joints[k];
        if (!joint)
        {
            return;
        }
        std::int32_t joint_num = joint->getJointNum();
        if (joint_mask && std::uint32_t(joint_num) < std::uint32_t(QD_CHARACTER_MAX_ANIMATED_JOINTS) &&
            joint_mask[joint_num] >= owned_mask)
        {
            return;
        }
        // The joints take on this motion's own rotations so that the world positions read below
        // describe its pose and not the one currently shown. This must come before the source
        // position is computed.
        saved_rotations[k] = joint->getRotation();
        joint->setRotation(states[k]->getRotation());
    }

    QDVector3 source_offset = def->mSourceOffset;
    QDVector3 source_pos = mCharacter->getVolumePos(def->mSourceVolume, source_offset);
    QDVector3 target_pos;
    if (def->mConstraintTargetType == CONSTRAINT_TARGET_BODY)
    {
        QDVector3 target_offset = def->mTargetOffset;
        target_pos = mCharacter->getVolumePos(def->mTargetVolume, target_offset);
    }
    else if (def->mConstraintTargetType == CONSTRAINT_TARGET_GROUND)
    {
        target_pos = mCharacter->getPosAgentFromGlobal(constraint->mGroundPos);
    }

    if (def->mConstraintType == CONSTRAINT_TYPE_PLANE)
    {
        QDVector3 norm;
        if (def->mConstraintTargetType == CONSTRAINT_TARGET_BODY)
        {
            QDJoint* target_volume = mCharacter->findCollisionVolume(def->mTargetVolume);
            if (target_volume)
            {
                norm = target_pos - target_volume->getWorldPosition();
            }
            // With no usable direction from the target volume's centre, the reversed source
            // offset, turned into world space, serves as the normal.
            if (!target_volume || norm.isExactlyZero())
            {
                norm = -def->mSourceOffset;
                if (QDJoint* source_volume = mCharacter->findCollisionVolume(def->mSourceVolume))
                {
                    norm = norm * source_volume->getWorldRotation();
                }
            }
            norm.normalize();
        }
        else if (def->mConstraintTargetType == CONSTRAINT_TARGET_GROUND)
        {
            norm = constraint->mGroundNorm;
        }
        // Keeps only the distance along the normal, so the source may slide freely in the plane:
        // source (1, 2, 5), target (0, 0, 3) and normal (0, 0, 1) give (1, 2, 3).
        target_pos = source_pos + norm * dot(target_pos - source_pos, norm);
    }

    // Out of reach, the weight decays towards 0; otherwise it climbs back to 1 more slowly. The
    // ratio scales the squared distance, so with a total length of 1 the release starts at a
    // distance of about 1.026.
    if (n != 0 && dist_vec_squared(root_pos, target_pos) * TARGET_LOOKAHEAD_RATIO >
                      constraint->mTotalLength * constraint->mTotalLength)
    {
        float b = QDSmoothInterpolation::getInterpolant(CONSTRAINT_RELEASE_TIME);
        constraint->mWeight = (1.f - b) * constraint->mWeight;
    }
    else
    {
        float b = QDSmoothInterpolation::getInterpolant(CONSTRAINT_ATTACH_TIME);
        constraint->mWeight = (1.f - b) * constraint->mWeight + b;
    }

    float ease = 1.f;
    if (def->mEaseOutStopTime != 0.f)
    {
        float ramp_in = 0.f;
        if (def->mEaseInStopTime != def->mEaseInStartTime)
        {
            ramp_in = qd_clamp(
                (time - def->mEaseInStartTime) / (def->mEaseInStopTime - def->mEaseInStartTime), 0.f, 1.f);
        }
        float ramp_out = 1.f;
        if (def->mEaseOutStopTime != def->mEaseOutStartTime)
        {
            ramp_out = qd_clamp(1.f - (time - def->mEaseOutStartTime) /
                                          (def->mEaseOutStopTime - def->mEaseOutStartTime),
                                0.f, 1.f);
        }
        // The smaller ramp wins. With ease-in from 1 to 2 and ease-out from 3 to 5, time 1.5 gives
        // 0.5 and time 4 gives 0.5 as well.
        ease = std::min(ramp_in, ramp_out);
    }
    const float weight = constraint->mWeight * ease;
    const QDVector3 delta = target_pos - source_pos;

    // Without a chain there is nothing to bend, so the joint itself is moved, provided its state
    // animates position. The world-space move is turned into the parent's frame first.
    if (n == 0)
    {
        if (!(states[0]->getUsage() & QDJointState::POS))
        {
            return;
        }
        QDJoint* joint = joints[0];
        QDVector3 move = delta * weight * ~parentWorldRotation(joint);
        states[0]->setPosition(joint->getPosition() + move);
        return;
    }

    // Read before the chain is bent, so the end joint can be given the same world orientation
    // afterwards.
    const QDQuaternion end_world_rot = joints[0]->getWorldRotation();
    QDVector3 positions[KEYFRAME_MOTION_MAX_CHAIN_LENGTH + 1];
    // The two ends stay fixed during relaxation: the weighted goal and the root. Only the points
    // between them move.
    positions[0] = source_pos + delta * weight;
    positions[n] = root_pos;
    if (n >= 2 && !mPelvisp)
    {
        return;
    }
    for (std::int32_t k = 1; k < n; ++k)
    {
        QDJoint* joint = joints[k];
        QDVector3 kinematic = joint->getWorldPosition() + delta * constraint->mJointLengthFractions[k];
        QDVector3 remembered =
            constraint->mPositions[k] * mPelvisp->getWorldRotation() + mPelvisp->getWorldPosition();
        // The more the chain moved in the last solve, the faster it follows: an RMS of 0 gives a
        // time constant of 5 seconds, 0.25 about 0.24, and 0.5 or more 0.125. This damps jitter in
        // a nearly still limb.
        float time_constant =
            1.f / qd_clamp(MIN_FIXUP_TIME_CONSTANT + (MAX_FIXUP_TIME_CONSTANT - MIN_FIXUP_TIME_CONSTANT) *
                                                         (constraint->mFixupDistanceRMS / FIXUP_RMS_SCALE),
                           MIN_FIXUP_TIME_CONSTANT, MAX_FIXUP_TIME_CONSTANT);
        positions[k] = remembered + (kinematic - remembered) *
                                        QDSmoothInterpolation::getInterpolant(time_constant, false);
    }

    float area_fraction = (mCharacter->getPixelArea() - MIN_PIXEL_AREA_CONSTRAINTS) /
                          (MAX_PIXEL_AREA_CONSTRAINTS - MIN_PIXEL_AREA_CONSTRAINTS);
    // Larger characters on screen get more passes: an area of 1000 or less gives 1, 40500 gives
    // 10.5, rounded to 11, and 80000 or more gives 20.
    float iterations_f = qd_clamp(MIN_ITERATIONS + (MAX_ITERATIONS - MIN_ITERATIONS) * area_fraction,
                                  MIN_ITERATIONS, MAX_ITERATIONS);
    int iterations = int(std::floor(iterations_f + 0.5f));

    QDVector3 velocities[KEYFRAME_MOTION_MAX_CHAIN_LENGTH];
    for (int pass = 0; pass < iterations; ++pass)
    {
        std::int32_t done = 0;
        for (std::int32_t k = 1; k < n; ++k)
        {
            // Each neighbour pulls when its segment is longer than its rest length and pushes when
            // shorter. Positions change in place, so the next point already sees this one's move.
            QDVector3 to_prev = positions[k - 1] - positions[k];
            QDVector3 to_next = positions[k + 1] - positions[k];
            QDVector3 acceleration =
                (to_prev * (to_prev.length() - constraint->mJointLengths[k - 1]) +
                 to_next * (to_next.length() - constraint->mJointLengths[k])) *
                POSITION_SPRING;
            if (acceleration.lengthSquared() < MIN_ACCELERATION_SQUARED)
            {
                ++done;
            }
            velocities[k - 1] = velocities[k - 1] * VELOCITY_DAMPING;
            positions[k] += velocities[k - 1] + acceleration * 0.5f;
            velocities[k - 1] += acceleration;
        }
        // Stops early only when every inner point has settled in the same pass. A single-segment
        // chain has no inner points and so meets this at the third pass.
        if (pass + 1 >= MIN_RELAXATION_PASSES && done == n - 1)
        {
            break;
        }
    }

    // Must go from the root towards the end, because each rotation moves all joints below it and
    // the next step reads their new world transforms.
    for (std::int32_t k = n; k >= 1; --k)
    {
        QDJoint* cur = joints[k];
        QDJoint* child = joints[k - 1];
        if (!cur || !child)
        {
            break;
        }
        QDVector3 want = positions[k - 1] - positions[k];
        QDVector3 have;
        if (k == 1)
        {
            // The last segment aims the source point itself, not the end joint's origin, at the
            // goal.
            QDVector3 offset = def->mSourceOffset;
            have = mCharacter->getVolumePos(def->mSourceVolume, offset) - cur->getWorldPosition();
        }
        else
        {
            have = child->getPosition() * cur->getWorldRotation();
        }
        QDQuaternion arc;
        arc.shortestArc(have, want);
        // Applies the arc in world space, then removes the parent's rotation to get the local
        // rotation that the state holds.
        QDQuaternion new_rot = cur->getWorldRotation() * arc * ~parentWorldRotation(cur);
        if (weight != 1.f)
        {
            new_rot = nlerp(weight, states[k]->getRotation(), new_rot);
        }
        states[k]->setRotation(new_rot);
        cur->setRotation(new_rot);
    }

    // The parent's world rotation has changed by now, so the saved orientation is made local
    // again; a foot or hand keeps its facing while the limb bends.
    QDQuaternion end_local_rot = end_world_rot * ~parentWorldRotation(joints[0]);
    states[0]->setRotation(weight == 1.f ? end_local_rot : nlerp(weight, states[0]->getRotation(), end_local_rot));

    constraint->mFixupDistanceRMS = 0.f;
    if (n >= 2)
    {
        // The floor of 0.02 avoids dividing by a tiny step, and the absolute value covers time
        // jumping back when the animation loops.
        float dt = std::max(0.02f, std::fabs(time - mLastUpdateTime));
        float sum = 0.f;
        for (std::int32_t k = 1; k < n; ++k)
        {
            QDVector3 rel = (positions[k] - mPelvisp->getWorldPosition()) * ~mPelvisp->getWorldRotation();
            sum += dist_vec_squared(rel, constraint->mPositions[k]) / dt;
            constraint->mPositions[k] = rel;
        }
        // Feeds the time constant of the next call. One inner point that moved 0.1 in 0.02 seconds
        // with a total length of 1 gives sqrt(0.5), about 0.71, enough for the fastest rate.
        constraint->mFixupDistanceRMS = std::sqrt(sum / (float(n - 1) * constraint->mTotalLength));
    }

    for (std::int32_t k = 0; k <= n; ++k)
    {
        if (!joints[k])
        {
            break;
        }
        // The solved pose leaves through the joint states; the joints themselves return to the
        // rotations they had before the solve.
        joints[k]->setRotation(saved_rotations[k]);
    }
}
