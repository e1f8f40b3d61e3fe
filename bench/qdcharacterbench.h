/*
 * Supplies a test skeleton, keyframe assets built in memory and a motion class that decodes them,
 * for benchmarks that need no asset files. The names tie them together: the character calls its
 * joints j0, j1 and so on, and qdBenchAsset writes the same names into its data. A benchmark
 * stores the bytes in sAssets under an id, and the motion created for that id finds them when it
 * is initialized.
 */
#ifndef QD_QDCHARACTERBENCH_H
#define QD_QDCHARACTERBENCH_H

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qdcharacter.h"
#include "qdkeyframemotion.h"
#include "qdstillcharacter.h"

// A character with an avatar-sized skeleton: a spine of joints with limbs of
// four joints hanging off it, numbered in creation order.
class QDBenchCharacter : public QDStillCharacter
{
public:
    explicit QDBenchCharacter(int joint_count)
        : QDStillCharacter("bench", 100000.f, QDUUID("be4c0000-0000-0000-0000-000000000001"))
    {
        for (int i = 0; i < joint_count; ++i)
        {
            auto joint = std::make_unique<QDJoint>(i);
            joint->setName("j" + std::to_string(i));
            joint->setPosition(QDVector3(0.f, 0.02f, 0.05f));
            // Joint 0 hangs from the root. Other multiples of 4 start a limb at joint (i / 8) * 4,
            // and the rest follow the joint before them: 4 hangs from 0, 8 and 12 from 4, 13 from
            // 12. The parent's index is smaller than i, so it already exists.
            QDJoint* parent = i == 0 ? &mRoot : mJoints[std::size_t(i % 4 == 0 ? (i / 8) * 4 : i - 1)].get();
            parent->addChild(joint.get());
            // The parent keeps the raw pointer, which stays valid because moving the unique_ptr
            // does not move the joint.
            mJoints.push_back(std::move(joint));
        }
        mRoot.updateWorldMatrixChildren();
    }
};

// A keyframe asset driving joints first_joint .. first_joint + count - 1
// with rotation and position keys.
inline std::vector<std::uint8_t> qdBenchAsset(int first_joint, int count, int keys, std::int32_t priority)
{
    std::vector<std::uint8_t> b;
    auto put = [&b](const void* p, std::size_t n)
    {
        const auto* bytes = static_cast<const std::uint8_t*>(p);
        b.insert(b.end(), bytes, bytes + n);
    };
    auto u16 = [&put](std::uint16_t v) { put(&v, 2); };
    auto u32 = [&put](std::uint32_t v) { put(&v, 4); };
    auto f32 = [&put](float v) { put(&v, 4); };
    // From here on the order and width of the writes are the asset format, without padding and in
    // the machine's own byte order. The part up to the joint count takes 41 bytes.
    u16(1);
    u16(0);
    u32(std::uint32_t(priority));
    f32(3.f);
    b.push_back(0);
    f32(0.f);
    f32(3.f);
    u32(1);
    f32(0.2f);
    f32(0.2f);
    u32(0);
    u32(std::uint32_t(count));
    for (int j = first_joint; j < first_joint + count; ++j)
    {
        std::string name = "j" + std::to_string(j);
        // One byte more than the name, to include its terminating zero.
        put(name.c_str(), name.size() + 1);
        u32(std::uint32_t(-1));
        for (int channel = 0; channel < 2; ++channel)
        {
            u32(std::uint32_t(keys));
            for (int k = 0; k < keys; ++k)
            {
                // Spreads the key times over the full 16-bit range, from 0 for the first to 65535
                // for the last. With 12 keys the second is at 5957. keys must be at least 2,
                // because of the division by keys - 1.
                u16(std::uint16_t(k * 65535 / (keys - 1)));
                u16(std::uint16_t(30000 + 97 * k + j));
                u16(std::uint16_t(32767 - 53 * k));
                u16(std::uint16_t(33000 + 31 * j));
            }
        }
    }
    u32(0);
    return b;
}

// A keyframe motion that decodes its asset from memory.
class QDBenchKeyframeMotion : public QDKeyframeMotion
{
public:
    explicit QDBenchKeyframeMotion(const QDUUID& id) : QDKeyframeMotion(id) {}
    void setCharacter(QDCharacter* character) { mCharacter = character; }
    QDMotionInitStatus onInitialize(QDCharacter* character) override
    {
        mCharacter = character;
        // at throws if nothing was stored under this id, so the asset must be in sAssets before
        // the motion is initialized.
        const std::vector<std::uint8_t>& bytes = sAssets.at(getID());
        return deserialize(bytes.data(), std::int32_t(bytes.size()), getID()) ? STATUS_SUCCESS : STATUS_FAILURE;
    }
    static QDMotion* create(const QDUUID& id) { return new QDBenchKeyframeMotion(id); }

    static inline std::map<QDUUID, std::vector<std::uint8_t>> sAssets;
};

#endif
