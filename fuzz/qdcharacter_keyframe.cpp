// Feeds keyframe animation assets to the reader of QDKeyframeMotion, on a
// small character with joints and collision volumes, and writes back every
// asset it accepts.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qdcharacter.h"
#include "qderrorcontrol.h"
#include "qdkeyframemotion.h"
#include "qdstillcharacter.h"

namespace
{
// A six-joint skeleton with three collision volumes. It answers volume lookups from its own list,
// by position in that list and not by joint number.
class FuzzCharacter : public QDStillCharacter
{
public:
    FuzzCharacter() : QDStillCharacter("fuzz", 50000.f, QDUUID("0f0f0f0f-0000-0000-0000-000000000001"))
    {
        const char* names[] = {"mPelvis", "mTorso", "mChest", "mHipLeft", "mKneeLeft", "mAnkleLeft"};
        // Each entry is an index into the joints already built, and -1 means the root. A parent
        // has to come before its children, as it is looked up while the list grows: mKneeLeft (4)
        // hangs from 3, mHipLeft.
        const int parents[] = {-1, 0, 1, 0, 3, 4};
        for (int i = 0; i < 6; ++i)
        {
            mJoints.push_back(std::make_unique<QDJoint>(i));
            mJoints.back()->setName(names[i]);
            mJoints.back()->setPosition(QDVector3(0.f, 0.05f * float(i), -0.2f));
            QDJoint* parent = parents[i] < 0 ? &mRoot : mJoints[std::size_t(parents[i])].get();
            parent->addChild(mJoints.back().get());
        }
        const char* volumes[] = {"PELVIS", "L_FOOT", "CHEST"};
        const int owners[] = {0, 5, 2};
        for (int i = 0; i < 3; ++i)
        {
            // Numbers go on after the six joints, giving 6, 7 and 8, while lookups use 0, 1 and 2.
            mVolumes.push_back(std::make_unique<QDJoint>(6 + i));
            mVolumes.back()->setName(volumes[i]);
            mJoints[std::size_t(owners[i])]->addChild(mVolumes.back().get());
        }
    }
    // Motions go before the collision volumes they may point at.
    ~FuzzCharacter() override { mMotionController.deleteAllMotions(); }

    QDVector3 getVolumePos(std::int32_t index, QDVector3& offset) override
    {
        QDJoint* volume = findCollisionVolume(index);
        return volume ? offset * volume->getWorldMatrix() : QDVector3();
    }
    QDJoint* findCollisionVolume(std::int32_t id) override
    {
        // A negative id, such as the -1 given for an unknown name, or one from 3 up gives null,
        // which getVolumePos turns into a default vector.
        return id >= 0 && std::size_t(id) < mVolumes.size() ? mVolumes[std::size_t(id)].get() : nullptr;
    }
    std::int32_t getCollisionVolumeID(std::string& name) override
    {
        for (std::size_t i = 0; i < mVolumes.size(); ++i)
        {
            if (mVolumes[i]->getName() == name)
            {
                return std::int32_t(i);
            }
        }
        return -1;
    }

private:
    std::vector<std::unique_ptr<QDJoint>> mVolumes;
};

class FuzzMotion : public QDKeyframeMotion
{
public:
    FuzzMotion(const QDUUID& id, QDCharacter* character) : QDKeyframeMotion(id) { mCharacter = character; }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The comma expression sets the error level once, on the first call and before the character
    // is built.
    static bool sQuiet = (QDError::setDefaultLevel(QDError::LEVEL_ERROR), true);
    (void)sQuiet;
    static FuzzCharacter sCharacter;
    // Exactly 1048576 bytes still pass, so the casts to 32 bits below cannot overflow.
    if (size > 1 << 20)
    {
        return 0;
    }
    // An exact copy, so that a read past the input is caught.
    std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size ? size : 1]);
    // Empty input may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (size)
    {
        std::memcpy(copy.get(), data, size);
    }
    const QDUUID id("0f0f0f0f-0000-0000-0000-000000000002");
    {
        // The inner block destroys the motion before the keyframe cache is cleared below.
        FuzzMotion motion(id, &sCharacter);
        if (motion.deserialize(copy.get(), std::int32_t(size), id, true))
        {
            std::vector<std::uint8_t> out(motion.getFileSize());
            motion.serialize(out.data(), std::int32_t(out.size()));
            // Played without activation, which would start the emote motion.
            motion.onUpdate(0.5f, nullptr);
            motion.setStopTime(0.75f);
            // One second past the motion's own length, so the update also runs beyond its end.
            motion.onUpdate(motion.getDuration() + 1.f, nullptr);
            motion.onDeactivate();
        }
    }
    // Every input uses the same asset id, so keyframes cached under it must not carry over to the
    // next input.
    QDKeyframeDataCache::clear();
    return 0;
}
