/*
 * Declares the hand-pose motion together with its pose numbering and the shared name table. The
 * motion is a small state machine: a current pose, a target pose and the time of the last update,
 * with a fade running whenever the two poses differ.
 */
#ifndef QD_QDHANDMOTION_H
#define QD_QDHANDMOTION_H

#include <string>

#include "qdmotion.h"

// Keeps one hand-pose morph at full weight and cross-fades to the pose that
// other motions request each frame through "Hand Pose".
class QDHandMotion : public QDMotion
{
public:
    // The values index gHandPoseNames, so a pose added here needs its name at the same place
    // there, and NUM_HAND_POSES has to stay last because it sizes the table and bounds the checks.
    enum e_hand_pose
    {
        HAND_POSE_SPREAD,
        HAND_POSE_RELAXED,
        HAND_POSE_POINT,
        HAND_POSE_FIST,
        HAND_POSE_RELAXED_L,
        HAND_POSE_POINT_L,
        HAND_POSE_FIST_L,
        HAND_POSE_RELAXED_R,
        HAND_POSE_POINT_R,
        HAND_POSE_FIST_R,
        HAND_POSE_SALUTE_R,
        HAND_POSE_TYPING,
        HAND_POSE_PEACE_R,
        HAND_POSE_PALM_R,
        NUM_HAND_POSES
    };

    explicit QDHandMotion(const QDUUID& id);
    static QDMotion* create(const QDUUID& id) { return new QDHandMotion(id); }

    bool getLoop() override { return true; }
    float getDuration() override { return 0.f; }
    float getEaseInDuration() override { return 0.f; }
    float getEaseOutDuration() override { return 0.f; }
    std::int32_t getPriority() override { return MEDIUM_PRIORITY; }
    QDMotionBlendType getBlendType() override { return NORMAL_BLEND; }
    float getMinPixelArea() override { return 10000.f; }
    bool canDeprecate() override { return false; }
    QDMotionInitStatus onInitialize(QDCharacter* character) override;
    bool onActivate() override;
    bool onUpdate(float time, std::uint8_t* joint_mask) override;
    void onDeactivate() override {}

    // The empty string outside 0 to 13.
    static std::string getHandPoseName(std::int32_t pose);
    // 0 for names not in the table.
    static std::int32_t getHandPose(const std::string& pose_name);

    std::int32_t getCurrentPose() const { return mCurrentPose; }
    std::int32_t getNewPose() const { return mNewPose; }

protected:
    QDCharacter* mCharacter = nullptr;
    float mLastTime = 0.f;
    // Changes only when a fade completes, so it still names the outgoing pose during one.
    std::int32_t mCurrentPose = HAND_POSE_RELAXED;
    std::int32_t mNewPose = HAND_POSE_RELAXED;
};

extern const char* const gHandPoseNames[QDHandMotion::NUM_HAND_POSES];

#endif
