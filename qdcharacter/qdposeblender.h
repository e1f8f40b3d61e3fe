#ifndef QD_QDPOSEBLENDER_H
#define QD_QDPOSEBLENDER_H

#include <cstdint>
#include <map>
#include <vector>

#include "qdjoint.h"
#include "qdmotion.h"
#include "qdpointer.h"

// The joint states that several motions set for one joint in one frame,
// ordered by priority, and their blend into the joint.
class QDJointStateBlender
{
public:
    static constexpr int JSB_NUM_JOINT_STATES = 6;

    QDJointStateBlender();
    ~QDJointStateBlender();
    QDJointStateBlender(const QDJointStateBlender&) = delete;
    QDJointStateBlender& operator=(const QDJointStateBlender&) = delete;

    // False when the state has no joint or ranks below six stored ones.
    bool addJointState(const QDPointer<QDJointState>& joint_state, std::int32_t priority, bool additive_blend);
    // Into the joint now, or into the private joint cache.
    void blendJointStates(bool apply_now = true);
    // Moves the joint towards the cache by the fraction u.
    void interpolate(float u);
    void clear();
    void resetCachedJoint();

    QDJoint* getCachedJoint() { return &mJointCache; }
    QDJointState* getJointState(int index) const { return mJointStates[index].get(); }
    std::int32_t getPriority(int index) const { return mPriorities[index]; }

private:
    QDPointer<QDJointState> mJointStates[JSB_NUM_JOINT_STATES];
    std::int32_t mPriorities[JSB_NUM_JOINT_STATES];
    bool mAdditiveBlends[JSB_NUM_JOINT_STATES];
    QDJoint mJointCache;

    friend class QDPoseBlender;
    // Whether the pose blender holds it in its active list.
    bool mInActiveList = false;
};

// Collects the joint states of the motions processed in a frame, one blender
// per joint, and writes the blended result into the joints.
class QDPoseBlender
{
public:
    QDPoseBlender() = default;
    ~QDPoseBlender();
    QDPoseBlender(const QDPoseBlender&) = delete;
    QDPoseBlender& operator=(const QDPoseBlender&) = delete;

    bool addMotion(QDMotion* motion);
    void blendAndApply();
    void blendAndCache(bool reset_cached_joints);
    void interpolate(float u);
    void clearBlenders();

    std::size_t getActiveBlenderCount() const { return mActiveBlenders.size(); }

private:
    std::map<QDJoint*, QDJointStateBlender*> mJointStateBlenderPool;
    // The most recently activated last; kept between frames so that its
    // storage is reused.
    std::vector<QDJointStateBlender*> mActiveBlenders;
};

#endif
