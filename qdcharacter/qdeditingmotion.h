/*
 * Declares two looping motions that steer a limb or the torso towards a point which other code
 * publishes on the character. The editing motion replaces the pose of the left arm with normal
 * blending, while the targeting motion adds a turn to whatever the torso is already doing. Each
 * has a static create function that can be registered as its constructor, and each reads its point
 * afresh at every update, so the point may move while the motion runs.
 */
#ifndef QD_QDEDITINGMOTION_H
#define QD_QDEDITINGMOTION_H

#include "qdjoint.h"
#include "qdjointsolverrp3.h"
#include "qdmotion.h"

// Raises the left arm towards the point the avatar edits ("PointAtPoint"),
// solving a private copy of the arm, and asks for a relaxed right hand.
class QDEditingMotion : public QDMotion
{
public:
    explicit QDEditingMotion(const QDUUID& id);
    // Returns a new object that belongs to the caller.
    static QDMotion* create(const QDUUID& id) { return new QDEditingMotion(id); }

    bool getLoop() override { return true; }
    float getDuration() override { return 0.f; }
    float getEaseInDuration() override { return 0.f; }
    float getEaseOutDuration() override { return 0.5f; }
    std::int32_t getPriority() override { return HIGH_PRIORITY; }
    QDMotionBlendType getBlendType() override { return NORMAL_BLEND; }
    float getMinPixelArea() override { return 500.f; }
    QDMotionInitStatus onInitialize(QDCharacter* character) override;
    bool onActivate() override;
    bool onUpdate(float time, std::uint8_t* joint_mask) override;
    void onDeactivate() override {}

    const QDJoint& getTargetJoint() const { return mTarget; }

    // Static so that their addresses, stored as animation data, stay valid after the motion object
    // is gone.
    static std::int32_t sHandPose;
    static std::int32_t sHandPosePriority;

protected:
    void copyArm();

    QDJoint mParentJoint;
    // The solver is given the addresses of these members, so they have to stay in place for as
    // long as it is used.
    QDJoint mShoulderJoint;
    QDJoint mElbowJoint;
    QDJoint mWristJoint;
    QDJoint mTarget;
    QDJointSolverRP3 mIKSolver;
    QDCharacter* mCharacter = nullptr;
    QDVector3 mWristOffset;
    // Used for reading the shoulder's parent; it isn't among the animated joint states.
    QDPointer<QDJointState> mParentState;
    QDPointer<QDJointState> mShoulderState;
    QDPointer<QDJointState> mElbowState;
    QDPointer<QDJointState> mWristState;
    QDPointer<QDJointState> mTorsoState;
    // Relative to the character's position, so a remembered point moves along with the character.
    QDVector3 mLastSelectPt;
};

// Turns the torso additively so that the right hand's aiming axis points at
// the "LookAtPoint".
class QDTargetingMotion : public QDMotion
{
public:
    explicit QDTargetingMotion(const QDUUID& id);
    static QDMotion* create(const QDUUID& id) { return new QDTargetingMotion(id); }

    bool getLoop() override { return true; }
    float getDuration() override { return 0.f; }
    float getEaseInDuration() override { return 0.3f; }
    float getEaseOutDuration() override { return 0.5f; }
    std::int32_t getPriority() override { return HIGH_PRIORITY; }
    // Additive, so onUpdate must store a difference from the torso's own rotation and not a full
    // rotation.
    QDMotionBlendType getBlendType() override { return ADDITIVE_BLEND; }
    float getMinPixelArea() override { return 1000.f; }
    QDMotionInitStatus onInitialize(QDCharacter* character) override;
    bool onActivate() override { return true; }
    bool onUpdate(float time, std::uint8_t* joint_mask) override;
    void onDeactivate() override {}

protected:
    QDCharacter* mCharacter = nullptr;
    QDPointer<QDJointState> mTorsoState;
    // These joints belong to the skeleton and are only borrowed; onInitialize fails if one of the
    // three is missing.
    QDJoint* mPelvisJoint = nullptr;
    QDJoint* mTorsoJoint = nullptr;
    QDJoint* mRightHandJoint = nullptr;
};

#endif
