/*
 * Fades between hand shapes by raising one morph weight while lowering another. Each update reads
 * an optional request from the character's animation data, settles on a target pose, then moves
 * both weights a step by the time passed; the target becomes the current pose only when both
 * weights reach their ends. The request is removed after reading, so a motion that wants to hold a
 * pose has to post it again for every update. Pose 0 has no morph of its own and is reached by
 * fading the others out.
 */
#include "qdhandmotion.h"

#include <algorithm>

#include "qdcharacter.h"
#include "qderror.h"

// Indexed by e_hand_pose, so the order must follow the enum; entry 0 is empty and is skipped
// wherever weights are set.
const char* const gHandPoseNames[QDHandMotion::NUM_HAND_POSES] = {
    "",                "Hands_Relaxed",   "Hands_Point",     "Hands_Fist",     "Hands_Relaxed_L",
    "Hands_Point_L",   "Hands_Fist_L",    "Hands_Relaxed_R", "Hands_Point_R",  "Hands_Fist_R",
    "Hands_Salute_R",  "Hands_Typing",    "Hands_Peace_R",   "Hands_Spread_R"};

namespace
{
constexpr float HAND_MORPH_BLEND_TIME = 0.2f;
constexpr std::int32_t HAND_JOINT_NUM = 215;

float clamp01(float v)
{
    return v < 0.f ? 0.f : (v > 1.f ? 1.f : v);
}
} // namespace

QDHandMotion::QDHandMotion(const QDUUID& id) : QDMotion(id)
{
    mName = "hand_motion";
    for (auto& row : mJointSignature)
    {
        row[HAND_JOINT_NUM] = 0xFF;
    }
}

QDMotion::QDMotionInitStatus QDHandMotion::onInitialize(QDCharacter* character)
{
    mCharacter = character;
    return STATUS_SUCCESS;
}

bool QDHandMotion::onActivate()
{
    // Without an upper body mesh the morph weights are left alone, yet activation still succeeds.
    if (!mCharacter->getUpperBodyMesh())
    {
        return true;
    }
    for (std::int32_t pose = 1; pose < NUM_HAND_POSES; ++pose)
    {
        mCharacter->setVisualParamWeight(gHandPoseNames[pose], 0.f);
    }
    if (mCurrentPose != HAND_POSE_SPREAD)
    {
        mCharacter->setVisualParamWeight(gHandPoseNames[mCurrentPose], 1.f);
    }
    mCharacter->updateVisualParams();
    return true;
}

bool QDHandMotion::onUpdate(float time, std::uint8_t*)
{
    float time_delta = time - mLastTime;
    mLastTime = time;

    // A different target while a fade runs: both morphs go back to where the
    // fade began.
    auto resetFade = [this]()
    {
        if (mNewPose != HAND_POSE_SPREAD)
        {
            mCharacter->setVisualParamWeight(gHandPoseNames[mNewPose], 0.f);
        }
        if (mCurrentPose != HAND_POSE_SPREAD)
        {
            mCharacter->setVisualParamWeight(gHandPoseNames[mCurrentPose], 1.f);
        }
    };

    std::int32_t* requested_pose = static_cast<std::int32_t*>(mCharacter->getAnimationData("Hand Pose"));
    if (requested_pose)
    {
        std::int32_t pose = *requested_pose;
        if (pose < 0 || pose >= NUM_HAND_POSES)
        {
            // The previous target stays, so a fade already under way carries on.
            QD_LOG_WARN() << "Requested hand pose out of range. Ignoring requested pose.";
        }
        else
        {
            if (pose != mNewPose && mNewPose != mCurrentPose)
            {
                resetFade();
                // Going back to the current pose starts no fade below, so the reset weights have
                // to be applied here.
                if (mCurrentPose == pose)
                {
                    mCharacter->updateVisualParams();
                }
            }
            mNewPose = pose;
        }
    }
    else
    {
        if (mNewPose != HAND_POSE_RELAXED && mNewPose != mCurrentPose)
        {
            resetFade();
            if (mCurrentPose == HAND_POSE_RELAXED)
            {
                mCharacter->updateVisualParams();
            }
        }
        mNewPose = HAND_POSE_RELAXED;
    }
    mCharacter->removeAnimationData("Hand Pose");
    mCharacter->removeAnimationData("Hand Pose Priority");

    if (mCurrentPose != mNewPose)
    {
        float incoming_weight = 1.f;
        if (mNewPose != HAND_POSE_SPREAD)
        {
            const char* name = gHandPoseNames[mNewPose];
            // A full fade takes HAND_MORPH_BLEND_TIME: a step of 0.05 s moves the weight by 0.05 /
            // 0.2 = 0.25, so about four such updates finish it.
            incoming_weight = clamp01(mCharacter->getVisualParamWeight(name) + time_delta / HAND_MORPH_BLEND_TIME);
            mCharacter->setVisualParamWeight(name, incoming_weight);
        }
        float outgoing_weight = 0.f;
        if (mCurrentPose != HAND_POSE_SPREAD)
        {
            const char* name = gHandPoseNames[mCurrentPose];
            outgoing_weight = clamp01(mCharacter->getVisualParamWeight(name) - time_delta / HAND_MORPH_BLEND_TIME);
            mCharacter->setVisualParamWeight(name, outgoing_weight);
        }
        mCharacter->updateVisualParams();
        // Exact comparison works because clamp01 returns exactly 1 or 0 at the ends, and the
        // spread pose, having no morph, keeps its preset end value.
        if (incoming_weight == 1.f && outgoing_weight == 0.f)
        {
            mCurrentPose = mNewPose;
        }
    }
    return true;
}

std::string QDHandMotion::getHandPoseName(std::int32_t pose)
{
    if (pose < 0 || pose >= NUM_HAND_POSES)
    {
        return std::string();
    }
    return gHandPoseNames[pose];
}

std::int32_t QDHandMotion::getHandPose(const std::string& pose_name)
{
    for (std::int32_t pose = 0; pose < NUM_HAND_POSES; ++pose)
    {
        if (pose_name == gHandPoseNames[pose])
        {
            return pose;
        }
    }
    return 0;
}
