/*
 * Declares the expression motion, whose fixed timing and priority are answered inline while the
 * morph work hangs on two pointers filled in at different stages.
 */
#ifndef QD_QDEMOTE_H
#define QD_QDEMOTE_H

#include "qdmotion.h"

class QDVisualParam;

// One facial expression: drives the morph named like the motion with the
// motion's blend weight, and relaxes "Express_Closed_Mouth" meanwhile.
class QDEmote : public QDMotion
{
public:
    explicit QDEmote(const QDUUID& id);
    static QDMotion* create(const QDUUID& id) { return new QDEmote(id); }

    bool getLoop() override { return false; }
    float getDuration() override { return 2.8000002f; }
    float getEaseInDuration() override { return 0.3f; }
    float getEaseOutDuration() override { return 1.4f; }
    std::int32_t getPriority() override { return MEDIUM_PRIORITY; }
    QDMotionBlendType getBlendType() override { return NORMAL_BLEND; }
    float getMinPixelArea() override { return 2000.f; }
    bool canDeprecate() override { return false; }
    QDMotionInitStatus onInitialize(QDCharacter* character) override;
    bool onActivate() override;
    bool onUpdate(float time, std::uint8_t* joint_mask) override;
    void onDeactivate() override;

protected:
    // Set in onInitialize and dereferenced unchecked by later callbacks, so initialisation must
    // come first.
    QDCharacter* mCharacter = nullptr;
    // Looked up on each activation; null when the character has no parameter of the motion's name.
    QDVisualParam* mParam = nullptr;
};

#endif
