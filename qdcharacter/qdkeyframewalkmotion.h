#ifndef QD_QDKEYFRAMEWALKMOTION_H
#define QD_QDKEYFRAMEWALKMOTION_H

#include "qdkeyframemotion.h"
#include "qdvector3d.h"

// The largest animation speed the walk adjustment publishes.
extern const float ANIM_SPEED_MAX;
// The largest change of the averaged speed adjustment per second.
extern const float SPEED_ADJUST_MAX_SEC;

// A walking, running or turning animation played at the speed that the walk
// adjustment publishes as "Walk Speed", so that the feet do not slide.
class QDKeyframeWalkMotion : public QDKeyframeMotion
{
public:
    explicit QDKeyframeWalkMotion(const QDUUID& id);
    ~QDKeyframeWalkMotion() override;

    static QDMotion* create(const QDUUID& id) { return new QDKeyframeWalkMotion(id); }

    QDMotionInitStatus onInitialize(QDCharacter* character) override;
    bool onActivate() override;
    void onDeactivate() override;
    bool onUpdate(float time, std::uint8_t* joint_mask) override;

protected:
    float mLastRealTime = 0.f;
    float mLastAdjustedTime = 0.f;
};

// Measures how fast the planted foot moves against the character's velocity
// and publishes the animation speed that stops it sliding.
class QDWalkAdjustMotion : public QDMotion
{
public:
    explicit QDWalkAdjustMotion(const QDUUID& id);
    static QDMotion* create(const QDUUID& id) { return new QDWalkAdjustMotion(id); }

    bool getLoop() override { return true; }
    float getDuration() override { return 0.f; }
    float getEaseInDuration() override { return 0.f; }
    float getEaseOutDuration() override { return 0.f; }
    std::int32_t getPriority() override { return HIGH_PRIORITY; }
    std::int32_t getNumJointMotions() override { return 0; }
    QDMotionBlendType getBlendType() override { return ADDITIVE_BLEND; }
    float getMinPixelArea() override { return 20.f; }
    QDMotionInitStatus onInitialize(QDCharacter* character) override;
    bool onActivate() override;
    bool onUpdate(float time, std::uint8_t* joint_mask) override;
    void onDeactivate() override;

    float getAnimSpeed() const { return mAnimSpeed; }
    float getAvgSpeedAdjust() const { return mAvgSpeedAdjust; }

protected:
    QDCharacter* mCharacter = nullptr;
    QDJoint* mLeftAnkleJoint = nullptr;
    QDJoint* mRightAnkleJoint = nullptr;
    QDPointer<QDJointState> mPelvisState;
    QDJoint* mPelvisJoint = nullptr;
    QDVector3d mLastLeftFootGlobal;
    QDVector3d mLastRightFootGlobal;
    float mLastTime = 0.f;
    float mAvgSpeedAdjust = 0.f;
    float mAnimSpeed = 0.f;
};

// Rolls the pelvis while the character flies fast and turns.
class QDFlyAdjustMotion : public QDMotion
{
public:
    explicit QDFlyAdjustMotion(const QDUUID& id);
    static QDMotion* create(const QDUUID& id) { return new QDFlyAdjustMotion(id); }

    bool getLoop() override { return true; }
    float getDuration() override { return 0.f; }
    float getEaseInDuration() override { return 0.f; }
    float getEaseOutDuration() override { return 0.f; }
    std::int32_t getPriority() override { return HIGHER_PRIORITY; }
    std::int32_t getNumJointMotions() override { return 0; }
    QDMotionBlendType getBlendType() override { return ADDITIVE_BLEND; }
    float getMinPixelArea() override { return 20.f; }
    QDMotionInitStatus onInitialize(QDCharacter* character) override;
    bool onActivate() override;
    bool onUpdate(float time, std::uint8_t* joint_mask) override;
    void onDeactivate() override {}

    float getRoll() const { return mRoll; }

protected:
    QDCharacter* mCharacter = nullptr;
    QDPointer<QDJointState> mPelvisState;
    float mRoll = 0.f;
};

#endif
