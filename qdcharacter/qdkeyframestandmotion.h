#ifndef QD_QDKEYFRAMESTANDMOTION_H
#define QD_QDKEYFRAMESTANDMOTION_H

#include "qdjoint.h"
#include "qdjointsolverrp3.h"
#include "qdkeyframemotion.h"

// A standing animation whose feet stay on the ground: each frame the legs
// are rebuilt in a private copy, bent by one IK solver per leg so that the
// ankles reach the ground, and the feet laid flat on it.
class QDKeyframeStandMotion : public QDKeyframeMotion
{
public:
    explicit QDKeyframeStandMotion(const QDUUID& id);
    ~QDKeyframeStandMotion() override;

    static QDMotion* create(const QDUUID& id) { return new QDKeyframeStandMotion(id); }

    QDMotionInitStatus onInitialize(QDCharacter* character) override;
    bool onActivate() override;
    bool onUpdate(float time, std::uint8_t* joint_mask) override;

    std::int32_t getFrameCount() const { return mFrameCount; }

protected:
    QDJoint mLegPelvis;
    QDJoint mLegHipLeft;
    QDJoint mLegKneeLeft;
    QDJoint mLegAnkleLeft;
    QDJoint mFootTargetLeft;
    QDJoint mLegHipRight;
    QDJoint mLegKneeRight;
    QDJoint mLegAnkleRight;
    QDJoint mFootTargetRight;
    QDPointer<QDJointState> mPelvisState;
    QDPointer<QDJointState> mHipLeftState;
    QDPointer<QDJointState> mKneeLeftState;
    QDPointer<QDJointState> mAnkleLeftState;
    QDPointer<QDJointState> mHipRightState;
    QDPointer<QDJointState> mKneeRightState;
    QDPointer<QDJointState> mAnkleRightState;
    QDJointSolverRP3 mIKLeft;
    QDJointSolverRP3 mIKRight;
    QDVector3 mGroundPosLeft;
    QDVector3 mGroundPosRight;
    QDVector3 mGroundNormalLeft;
    QDVector3 mGroundNormalRight;
    QDQuaternion mFootRotationLeft;
    QDQuaternion mFootRotationRight;
    std::int32_t mFrameCount = 0;
};

#endif
