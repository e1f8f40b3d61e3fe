/*
 * Plays a facial expression by moving two morph weights in opposite directions: as the motion's
 * blend weight rises, the expression's parameter climbs through its range while the closed-mouth
 * one falls. Activation looks up the expression once; deactivation returns it to its default and
 * closes the mouth fully.
 */
#include "qdemote.h"

#include "qdcharacter.h"
#include "qdvisualparam.h"

namespace
{
constexpr std::int32_t EMOTE_JOINT_NUM = 214;
const char* const CLOSED_MOUTH = "Express_Closed_Mouth";

// The parameter's weight at the fraction of its range.
void setFraction(QDVisualParam* param, float fraction)
{
    // With a range of -1 to 1, a fraction of 0.25 gives -1 + 2 * 0.25 = -0.5.
    param->setWeight(param->getMinWeight() + (param->getMaxWeight() - param->getMinWeight()) * fraction);
}

// Callers test the result for null and then leave the mouth alone.
QDVisualParam* closedMouth(QDCharacter* character)
{
    return character->getVisualParam(CLOSED_MOUTH);
}
} // namespace

QDEmote::QDEmote(const QDUUID& id) : QDMotion(id)
{
    for (auto& row : mJointSignature)
    {
        row[EMOTE_JOINT_NUM] = 0xFF;
    }
}

QDMotion::QDMotionInitStatus QDEmote::onInitialize(QDCharacter* character)
{
    mCharacter = character;
    return STATUS_SUCCESS;
}

bool QDEmote::onActivate()
{
    if (QDVisualParam* mouth = closedMouth(mCharacter))
    {
        mouth->setWeight(mouth->getMaxWeight());
    }
    // A null result here turns onUpdate into a no-op.
    mParam = mCharacter->getVisualParam(getName().c_str());
    if (mParam)
    {
        mParam->setWeight(0.f);
        mCharacter->updateVisualParams();
    }
    return true;
}

bool QDEmote::onUpdate(float, std::uint8_t*)
{
    if (!mParam)
    {
        return true;
    }
    float weight = mPose.getWeight();
    setFraction(mParam, weight);
    if (QDVisualParam* mouth = closedMouth(mCharacter))
    {
        setFraction(mouth, 1.f - weight);
    }
    mCharacter->updateVisualParams();
    return true;
}

void QDEmote::onDeactivate()
{
    if (mParam)
    {
        mParam->setWeight(mParam->getDefaultWeight());
    }
    if (QDVisualParam* mouth = closedMouth(mCharacter))
    {
        mouth->setWeight(mouth->getMaxWeight());
    }
    mCharacter->updateVisualParams();
}
