#ifndef QD_QDKEYFRAMEFALLMOTION_H
#define QD_QDKEYFRAMEFALLMOTION_H

#include "qdkeyframemotion.h"

// A landing animation tilted to the slope of the ground, with an ease-in
// timed from the fall speed.
class QDKeyframeFallMotion : public QDKeyframeMotion
{
public:
    explicit QDKeyframeFallMotion(const QDUUID& id);
    ~QDKeyframeFallMotion() override;

    static QDMotion* create(const QDUUID& id) { return new QDKeyframeFallMotion(id); }

    float getEaseInDuration() override;
    QDMotionInitStatus onInitialize(QDCharacter* character) override;
    bool onActivate() override;
    bool onUpdate(float time, std::uint8_t* joint_mask) override;

    const QDQuaternion& getGroundRotation() const { return mGroundRotation; }

protected:
    float mDownwardSpeed = 0.f;
    QDPointer<QDJointState> mPelvisState;
    QDQuaternion mGroundRotation;
};

#endif
