/*
 * Declares two gaze motions that read the same look-at datum but keep separate state: one
 * remembers its smoothed head rotation, the other its timers, gaze offsets and blink phase. Both
 * hold plain pointers to the character and joints, filled in by onInitialize, which therefore has
 * to succeed before any update.
 */
#ifndef QD_QDHEADROTMOTION_H
#define QD_QDHEADROTMOTION_H

#include "qdframetimer.h"
#include "qdmotion.h"

// Turns the torso, neck and head towards the character's "LookAtPoint", and
// lets them settle back to the root's orientation when there is none.
class QDHeadRotMotion : public QDMotion
{
public:
    explicit QDHeadRotMotion(const QDUUID& id);
    static QDMotion* create(const QDUUID& id) { return new QDHeadRotMotion(id); }

    bool getLoop() override { return true; }
    float getDuration() override { return 0.f; }
    float getEaseInDuration() override { return 1.f; }
    float getEaseOutDuration() override { return 1.f; }
    std::int32_t getPriority() override { return MEDIUM_PRIORITY; }
    QDMotionBlendType getBlendType() override { return NORMAL_BLEND; }
    float getMinPixelArea() override { return 500.f; }
    QDMotionInitStatus onInitialize(QDCharacter* character) override;
    bool onActivate() override { return true; }
    bool onUpdate(float time, std::uint8_t* joint_mask) override;
    void onDeactivate() override {}

protected:
    QDCharacter* mCharacter = nullptr;
    QDJoint* mTorsoJoint = nullptr;
    QDJoint* mHeadJoint = nullptr;
    QDJoint* mRootJoint = nullptr;
    QDJoint* mPelvisJoint = nullptr;
    QDPointer<QDJointState> mTorsoState;
    QDPointer<QDJointState> mNeckState;
    QDPointer<QDJointState> mHeadState;
    // Head rotation relative to the root after smoothing, kept between updates as the start of the
    // next step. It still contains the part the torso takes over.
    QDQuaternion mLastHeadRot;
};

// Aims both pairs of eyeballs at the "LookAtPoint" with a small vergence,
// adds gaze jitter and look-aways, and blinks through the "Blink_Left" and
// "Blink_Right" parameters.
class QDEyeMotion : public QDMotion
{
public:
    explicit QDEyeMotion(const QDUUID& id);
    static QDMotion* create(const QDUUID& id) { return new QDEyeMotion(id); }

    bool getLoop() override { return true; }
    float getDuration() override { return 0.f; }
    float getEaseInDuration() override { return 0.5f; }
    float getEaseOutDuration() override { return 0.5f; }
    std::int32_t getPriority() override { return MEDIUM_PRIORITY; }
    QDMotionBlendType getBlendType() override { return NORMAL_BLEND; }
    float getMinPixelArea() override { return 25000.f; }
    QDMotionInitStatus onInitialize(QDCharacter* character) override;
    bool onActivate() override { return true; }
    bool onUpdate(float time, std::uint8_t* joint_mask) override;
    void onDeactivate() override;

    // A null target looks straight ahead.
    void adjustEyeTarget(const QDVector3* target_pos, QDJointState& left_eye_state, QDJointState& right_eye_state);

    bool getEyesClosed() const { return mEyesClosed; }
    float getBlinkTime() const { return mEyeBlinkTime; }
    // Fixes the jitter offset by pushing both waits to 1e9, so onUpdate won't draw new values in
    // any normal run. A look-away offset already in force stays, and blinking goes on.
    void setJitter(float yaw, float pitch)
    {
        mEyeJitterYaw = yaw;
        mEyeJitterPitch = pitch;
        mEyeJitterTime = 1e9f;
        mEyeLookAwayTime = 1e9f;
    }

protected:
    QDCharacter* mCharacter = nullptr;
    QDJoint* mHeadJoint = nullptr;
    QDPointer<QDJointState> mLeftEyeState;
    QDPointer<QDJointState> mRightEyeState;
    QDPointer<QDJointState> mAltLeftEyeState;
    QDPointer<QDJointState> mAltRightEyeState;
    QDFrameTimer mEyeJitterTimer;
    float mEyeJitterTime = 0.f;
    float mEyeJitterYaw = 0.f;
    float mEyeJitterPitch = 0.f;
    // Shortened by the elapsed time whenever the jitter timer is reset, so it holds what is left
    // of the wait.
    float mEyeLookAwayTime = 0.f;
    float mEyeLookAwayYaw = 0.f;
    float mEyeLookAwayPitch = 0.f;
    QDFrameTimer mEyeBlinkTimer;
    // A wait counted from the last reset of mEyeBlinkTimer; 0 makes the first lid movement due on
    // the first update.
    float mEyeBlinkTime = 0.f;
    // Set once both lids are fully down and cleared once both are up; in between it tells which
    // way they are moving.
    bool mEyesClosed = false;
};

#endif
