/*
 * Tilts the pelvis of a landing animation to the ground and brings it upright as the motion plays.
 * onActivate measures the fall speed and the slope once; getEaseInDuration then uses the speed,
 * and onUpdate blends the slope rotation away.
 */
#include "qdkeyframefallmotion.h"

#include "qdcharacter.h"

QDKeyframeFallMotion::QDKeyframeFallMotion(const QDUUID& id) : QDKeyframeMotion(id)
{
}

QDKeyframeFallMotion::~QDKeyframeFallMotion() = default;

QDMotion::QDMotionInitStatus QDKeyframeFallMotion::onInitialize(QDCharacter* character)
{
    mCharacter = character;
    QDMotionInitStatus result = QDKeyframeMotion::onInitialize(character);
    if (result != STATUS_SUCCESS)
    {
        return result;
    }
    for (const QDPointer<QDJointState>& state : mJointStates)
    {
        if (state->getJoint() && state->getJoint()->getName() == "mPelvis")
        {
            mPelvisState = state;
        }
    }
    return STATUS_SUCCESS;
}

bool QDKeyframeFallMotion::onActivate()
{
    mDownwardSpeed = -mCharacter->getCharacterVelocity().mV[VZ];

    QDVector3 ground_pos;
    QDVector3 ground_normal;
    mCharacter->getGround(mCharacter->getCharacterPosition(), ground_pos, ground_normal);
    ground_normal.normalize();
    // The inverse rotation brings the world normal into the character's own frame.
    ground_normal = ground_normal * ~mCharacter->getCharacterRotation();

    QDVector3 forward = QDVector3(1.f, 0.f, 0.f) - ground_normal * ground_normal.mV[VX];
    forward.normalize();
    QDVector3 left = cross(ground_normal, forward);
    mGroundRotation = QDQuaternion(forward, left, ground_normal);
    return QDKeyframeMotion::onActivate();
}

float QDKeyframeFallMotion::getEaseInDuration()
{
    if (mDownwardSpeed == 0.f)
    {
        return 0.4f;
    }
    // Time to drop one pelvis height at the landing speed: 1 m at 5 m/s gives 0.2 s.
    return mCharacter->getPreferredPelvisHeight() / mDownwardSpeed;
}

bool QDKeyframeFallMotion::onUpdate(float time, std::uint8_t* joint_mask)
{
    bool result = QDKeyframeMotion::onUpdate(time, joint_mask);
    if (mPelvisState.notNull())
    {
        // A landing of no length is upright at once.
        float amount = getDuration() > 0.f ? 4.f * (time / getDuration() - 0.5f) : 1.f;
        // Zero up to half the duration and one from three quarters on: at 0.6 of the way it is
        // 0.4, so the full tilt holds first and then fades.
        amount = amount < 0.f ? 0.f : (amount > 1.f ? 1.f : amount);
        QDQuaternion slerp_rot = slerp(amount, mGroundRotation, QDQuaternion());
        mPelvisState->setRotation(mPelvisState->getRotation() * slerp_rot);
    }
    return result;
}
