/*
 * Builds animation assets byte by byte, decodes them into keyframe motions and checks the decoded
 * lists, playback, looping, constraints and the writer. Bytes go either through the asset cache,
 * as in normal loading, or straight into deserialize. A list that decodes is kept in a cache
 * shared by all motions with the same asset id, so edits to it are shared, while joints and joint
 * states belong to each motion. The fixture empties that cache after each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "qdanimationlibrary.h"
#include "qdcharactertestsupport.h"
#include "qddatapacker.h"
#include "qdkeyframetestassets.h"
#include "qddir.h"
#include "qdfile.h"
#include "qdfilesystem.h"
#include "qdframetimer.h"
#include "qdkeyframemotion.h"
#include "qdlogcapture.h"
#include "qdrunframe.h"
#include "qdsmoothinterpolation.h"
#include "qdtestcharacter.h"

namespace
{
// The number fills the last twelve digits, padded with zeros, so distinct non-negative numbers
// give distinct ids. The text is 36 characters and a terminator, which fits the buffer.
QDUUID assetId(int n)
{
    char text[40];
    std::snprintf(text, sizeof(text), "a11ce000-0000-0000-0000-%012d", n);
    return QDUUID(text);
}

// Stores the bytes under the id and type that a motion looks for when it initialises. A failed
// ASSERT here ends only this helper, not the test that called it.
void putInAssetCache(const QDUUID& id, const std::vector<std::uint8_t>& bytes)
{
    QDFileSystem file(id, QDAssetType::AT_ANIMATION, QDFileSystem::WRITE);
    ASSERT_TRUE(file.write(bytes.data(), std::int32_t(bytes.size())));
}

// The knee's expected rotation at fraction u of the animation. The last key's x code 49151 decodes
// to about 0.5, and playback blends linearly towards it from no rotation.
QDQuaternion kneeAt(float u)
{
    QDQuaternion end;
    end.unpackFromVector3(QDVector3(49151.f * kCode * 2.f - 1.f, 0.f, 0.f));
    return nlerp(u, QDQuaternion(), end);
}

// Quaternions of opposite sign are the same rotation, hence the absolute value.
void expectSameRotation(const QDQuaternion& actual, const QDQuaternion& expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(std::fabs(dot(actual, expected)), 1.f, tolerance) << actual << " vs " << expected;
}

class QDKeyframeMotionTest : public QDCharacterFrameTest
{
protected:
    // Tests reuse the same few ids, above all assetId(0). Without this, one test would find the
    // list decoded by another and never read its own bytes.
    void TearDown() override { QDKeyframeDataCache::clear(); }

    // A motion of the character decoded straight from bytes.
    std::unique_ptr<QDKeyframeMotion> decode(const std::vector<std::uint8_t>& bytes, bool allow_unknown = true,
                                             const QDUUID& id = assetId(0))
    {
        auto motion = std::make_unique<QDKeyframeMotion>(id);
        putInAssetCache(id, {0});
        // Reaching the file sets the character; the one-byte file itself is
        // refused.
        motion->onInitialize(&mCharacter);
        // The result goes to a member so that callers can still examine the motion after a
        // refusal. Each call overwrites it, so it has to be checked before the next decode.
        mLastResult = motion->deserialize(bytes.data(), std::int32_t(bytes.size()), id, allow_unknown);
        return motion;
    }

    bool mLastResult = false;
};
} // namespace

TEST_F(QDKeyframeMotionTest, DecodesEveryFieldOfAHandWrittenAsset)
{
    AssetFields fields;
    std::vector<std::uint8_t> bytes = fields.build();
    ASSERT_EQ(bytes.size(), 208u);
    auto motion = decode(bytes);
    ASSERT_TRUE(mLastResult);
    const QDKeyframeMotion::JointMotionList* list = motion->getJointMotionList();
    ASSERT_NE(list, nullptr);
    // A successful decode also registers the list under the asset's id, and the motion points at
    // that same list rather than at a copy.
    EXPECT_EQ(QDKeyframeDataCache::getKeyframeData(motion->getID()), list);
    EXPECT_EQ(motion->getAssetStatus(), QDKeyframeMotion::ASSET_READY);
    EXPECT_FLOAT_EQ(list->mDuration, 2.f);
    EXPECT_EQ(list->mBasePriority, 3);
    // The greatest priority is above the base of 3, so a joint's own priority counts towards it.
    // The hand pose is published with this value.
    EXPECT_EQ(list->mMaxPriority, 4);
    EXPECT_EQ(list->mHandPose, 2u);
    ASSERT_EQ(list->getNumJointMotions(), 2u);

    const auto* knee = list->getJointMotion(0);
    EXPECT_EQ(knee->mJointName, "mKneeLeft");
    // Usage follows from which curves have keys: the knee has only rotations and the ankle only
    // positions.
    EXPECT_EQ(knee->mUsage, std::uint32_t(QDJointState::ROT));
    EXPECT_EQ(knee->mPriority, -1);
    ASSERT_EQ(knee->mRotationCurve.mKeys.size(), 2u);
    // Codes 32767 decode to exactly 0.
    EXPECT_EQ(knee->mRotationCurve.mKeys.begin()->second.mRotation, QDQuaternion());
    EXPECT_FLOAT_EQ(knee->mRotationCurve.mKeys.rbegin()->first, 2.f);
    EXPECT_NEAR(knee->mRotationCurve.mKeys.rbegin()->second.mRotation.mQ[0], 0.5f, 1e-4f);

    const auto* ankle = list->getJointMotion(1);
    EXPECT_EQ(ankle->mUsage, std::uint32_t(QDJointState::POS));
    ASSERT_EQ(ankle->mPositionCurve.mKeys.size(), 2u);
    QDVector3 last = ankle->mPositionCurve.mKeys.rbegin()->second.mPosition;
    // Coordinates are stored as quantised codes, so 0.2 and -0.45 come back only within a small
    // tolerance, while y has to be exactly zero.
    EXPECT_NEAR(last.mV[0], 0.2f, 2e-4f);
    EXPECT_EQ(last.mV[1], 0.f);
    EXPECT_NEAR(last.mV[2], -0.45f, 2e-4f);

    ASSERT_EQ(list->mConstraints.size(), 1u);
    const auto& constraint = *list->mConstraints.front();
    EXPECT_EQ(constraint.mChainLength, 1);
    EXPECT_EQ(constraint.mConstraintTargetType, QDKeyframeMotion::CONSTRAINT_TARGET_GROUND);
    EXPECT_EQ(constraint.mTargetVolume, 0);
    EXPECT_EQ(constraint.mSourceVolume, 1);
    // The chain is listed from its source joint upwards: the ankle, index 1, then its parent the
    // knee, index 0. A chain length of 1 therefore means two joint indices.
    EXPECT_EQ(constraint.mJointStateIndices, (std::vector<std::int32_t>{1, 0}));
    EXPECT_FALSE(constraint.mUseTargetOffset);
    EXPECT_EQ(motion->getConstraints().size(), 1u);

    // The size is computed from the decoded list and must equal what was read, because callers
    // allocate the buffer for serialize from it.
    EXPECT_EQ(motion->getFileSize(), 208u);
}

TEST_F(QDKeyframeMotionTest, RejectsMalformedAssetsWithAWarning)
{
    // One way to spoil a good asset, with the warning it must cause. The lambdas capture nothing,
    // so they convert to plain function pointers.
    struct Case
    {
        const char* name;
        void (*mutate)(AssetFields&);
        const char* warning;
    };
    // Several values lie just past a limit: a duration of 60 and hand pose 14 are accepted
    // elsewhere, 60.5 and 15 are not. The emote row works because assetId(0) is also the id that
    // decode() uses by default.
    const Case cases[] = {
        {"version", [](AssetFields& s) { s.version = 2; }, "Bad animation version 2.0"},
        {"priority", [](AssetFields& s) { s.base_priority = -2; }, "bad animation base_priority -2"},
        {"too long", [](AssetFields& s) { s.duration = 60.5f; }, "invalid animation duration"},
        {"nan", [](AssetFields& s) { s.duration = NAN; }, "invalid animation duration"},
        {"negative", [](AssetFields& s) { s.duration = -1.f; }, "invalid animation duration"},
        {"loop point", [](AssetFields& s) { s.loop_out = INFINITY; }, "can't read loop point"},
        {"ease", [](AssetFields& s) { s.ease_out = NAN; }, "can't read easeOut"},
        {"hand pose", [](AssetFields& s) { s.hand_pose = 15; }, "invalid QDHandMotion::eHandPose index: 15"},
        {"no joints", [](AssetFields& s) { s.num_joints = 0; }, "no joints"},
        {"many joints", [](AssetFields& s) { s.num_joints = 217; }, "too many joints"},
        {"root", [](AssetFields& s) { s.knee = "mRoot"; }, "attempted to animate special mRoot joint"},
        {"joint priority", [](AssetFields& s) { s.ankle_priority = -2; }, "joint priority unknown - too low."},
        {"type", [](AssetFields& s) { s.constraint_type = 2; }, "invalid constraint type"},
        {"chain", [](AssetFields& s) { s.chain_length = 3; }, "invalid constraint chain length"},
        {"source", [](AssetFields& s) { s.source_volume = "NOPE"; }, "not a valid source constraint volume NOPE"},
        {"target", [](AssetFields& s) { s.target_volume = "FAR"; }, "not a valid target constraint volume FAR"},
        {"ease time", [](AssetFields& s) { s.ease_out_stop = NAN; }, "can't read constraint ease out stop time"},
        {"emote", [](AssetFields& s) { s.emote = assetId(0).asString(); }, "Malformed animation mEmoteName==mID"},
    };
    for (const Case& c : cases)
    {
        // Fields start out valid in each round and one is changed, so the refusal can only come
        // from that field. The log capture is new as well, so an earlier warning cannot satisfy a
        // later case.
        AssetFields fields;
        c.mutate(fields);
        qdtest::LogCapture log;
        auto motion = decode(fields.build());
        EXPECT_FALSE(mLastResult) << c.name;
        EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, c.warning)) << c.name;
        // A refused asset leaves nothing half decoded behind, neither in the motion nor in the
        // shared cache.
        EXPECT_EQ(motion->getJointMotionList(), nullptr) << c.name;
        EXPECT_EQ(QDKeyframeDataCache::getKeyframeData(assetId(0)), nullptr) << c.name;
    }
}

TEST_F(QDKeyframeMotionTest, EveryTruncationIsRefusedWithoutReadingPastTheEnd)
{
    std::vector<std::uint8_t> bytes = AssetFields().build();
    qdtest::LogCapture log;
    // Cuts the asset at each length from 0 to 207 bytes, so the end falls once inside or before
    // each field.
    for (std::size_t size = 0; size < bytes.size(); ++size)
    {
        // An exact copy on the heap, so that a read past it is caught.
        std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size + 1]);
        std::memcpy(copy.get(), bytes.data(), size);
        QDKeyframeMotion motion(assetId(1));
        motion.onInitialize(&mCharacter);
        EXPECT_FALSE(motion.deserialize(copy.get(), std::int32_t(size), assetId(1))) << size;
    }
    // The shortest copies end within the version, the first field, so the message names it.
    EXPECT_TRUE(log.contains("Buffer overflow in BinaryBuffer length verify, field name version!"));
}

TEST_F(QDKeyframeMotionTest, ReadsAndWritesAtThePackersPosition)
{
    auto motion = decode(AssetFields().build());
    ASSERT_TRUE(mLastResult);
    std::vector<std::uint8_t> plain(motion->getFileSize());
    ASSERT_TRUE(motion->serialize(plain.data(), std::int32_t(plain.size())));

    // The asset embedded after three bytes of something else.
    std::vector<std::uint8_t> framed(3 + plain.size(), 0xEE);
    // Going through a packer, the motion must work from the current position, not from the start
    // of the buffer.
    QDDataPackerBinaryBuffer out(framed.data(), std::int32_t(framed.size()));
    // One byte and two bytes move the packer to offset 3, where the embedded asset begins.
    ASSERT_TRUE(out.packU8(1, "a") && out.packU16(2, "b"));
    ASSERT_TRUE(motion->serialize(out));
    // The packer must stand exactly at the end: a shorter position would mean that the writer and
    // getFileSize disagree.
    EXPECT_EQ(out.getCurrentSize(), std::int32_t(framed.size()));
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), framed.begin() + 3));

    QDDataPackerBinaryBuffer in(framed.data(), std::int32_t(framed.size()));
    std::uint8_t a = 0;
    std::uint16_t b = 0;
    // The same three bytes have to be read first, so that the asset is decoded from where it was
    // written.
    ASSERT_TRUE(in.unpackU8(a, "a") && in.unpackU16(b, "b"));
    QDKeyframeMotion reread(assetId(3));
    reread.onInitialize(&mCharacter);
    EXPECT_TRUE(reread.deserialize(in, assetId(3), false));
    EXPECT_FALSE(in.hasNext()) << "the whole asset and nothing past it";
}

TEST_F(QDKeyframeMotionTest, LimitsAndTolerances)
{
    AssetFields high;
    // Too high a base priority is lowered to 6, unlike one that is too low, which refuses the
    // asset.
    high.base_priority = 7;
    high.duration = 60.f;
    high.hand_pose = 14;
    auto motion = decode(high.build());
    ASSERT_TRUE(mLastResult);
    EXPECT_EQ(motion->getJointMotionList()->mBasePriority, 6);
    EXPECT_EQ(motion->getJointMotionList()->mMaxPriority, 6);

    // With no length every key falls on time 0, one per curve.
    AssetFields still;
    still.duration = 0.f;
    still.loop_out = 0.f;
    still.ease_in_start = still.ease_in_stop = still.ease_out_start = still.ease_out_stop = 0.f;
    motion = decode(still.build());
    ASSERT_TRUE(mLastResult);
    const auto* knee = motion->getJointMotionList()->getJointMotion(0);
    // Keys are kept in a map by time, so the second key replaces the first at time 0. The key
    // count still says 2, as read from the file.
    EXPECT_EQ(knee->mRotationCurve.mKeys.size(), 1u);
    EXPECT_EQ(knee->mRotationCurve.mNumKeys, 2);
    std::vector<std::uint8_t> written(motion->getFileSize());
    ASSERT_TRUE(motion->serialize(written.data(), std::int32_t(written.size())));
    // Header 41 bytes, then the knee's name, priority and key count: its one
    // key's time is code 0.
    EXPECT_EQ(written.size(), 208u - 8u - 8u);
    // The knee's name takes 9 letters and a terminator, its priority and key count 4 bytes each,
    // so the time code is at 41 + 10 + 8 = 59.
    EXPECT_EQ(written[41 + 10 + 8], 0);
    EXPECT_EQ(written[41 + 10 + 9], 0);

    // A bad constraint count drops the constraints and everything after it.
    for (std::int32_t count : {11, -1})
    {
        AssetFields fields;
        fields.num_constraints = count;
        std::vector<std::uint8_t> bytes = fields.build();
        // The builder writes its constraint record whatever the count says. Cutting those 86 bytes
        // makes the data end right after the count.
        bytes.resize(bytes.size() - 86);
        qdtest::LogCapture log;
        motion = decode(bytes);
        EXPECT_TRUE(mLastResult) << count;
        EXPECT_TRUE(motion->getJointMotionList()->mConstraints.empty());
        EXPECT_TRUE(log.contains("Bad number of constraints... ignoring: " + std::to_string(count)));
    }

    // Unknown joints are dropped or refuse the asset.
    AssetFields unknown;
    unknown.knee = "mTail";
    unknown.num_constraints = 0;
    std::vector<std::uint8_t> bytes = unknown.build();
    bytes.resize(bytes.size() - 86);
    motion = decode(bytes, false);
    EXPECT_FALSE(mLastResult);
    motion = decode(bytes, true);
    ASSERT_TRUE(mLastResult);
    // The unknown joint keeps its place in the list so that the other indices stay right, but it
    // has no joint and no state in the pose.
    EXPECT_EQ(motion->getJoint(0), nullptr);
    EXPECT_EQ(motion->getPose()->findJointState("mTail"), nullptr);
    EXPECT_NE(motion->getPose()->findJointState("mAnkleLeft"), nullptr);

    // The chain search meets the unknown joint's record first.
    unknown.num_constraints = 1;
    // Here the constraint needs the knee as the ankle's parent and finds a record without a joint.
    // The asset is refused even though unknown joints are allowed.
    unknown.knee = "mTail";
    qdtest::LogCapture log;
    decode(unknown.build(), true);
    EXPECT_FALSE(mLastResult);
    EXPECT_TRUE(log.contains("Invalid joint 0"));
}

TEST_F(QDKeyframeMotionTest, TwoAssetsNeverLoop)
{
    AssetFields fields;
    fields.loop = 1;
    // The loop flag is set in the bytes, yet for these two ids it is cleared on decoding and a
    // message is logged. The same bytes under another id keep it.
    for (const char* text : {"ca1baf4d-0a18-5a1f-0330-e4bd1e71f09e", "6a9a173b-61fa-3ad5-01fa-a851cfc5f66a"})
    {
        qdtest::LogCapture log;
        auto motion = decode(fields.build(), true, QDUUID(text));
        ASSERT_TRUE(mLastResult);
        EXPECT_EQ(motion->getJointMotionList()->mLoop, 0);
        EXPECT_TRUE(log.contains(std::string("Animation(") + text + ") won't be looped."));
    }
    auto looping = decode(fields.build());
    EXPECT_EQ(looping->getJointMotionList()->mLoop, 1);
}

TEST_F(QDKeyframeMotionTest, OldFormatKeys)
{
    // Version 0.1 stores keys as plain floats instead of 16-bit codes: a time followed by a
    // vector.
    Bytes b;
    b.u16(0).u16(1).s32(2).f32(1.f).str("").f32(0.f).f32(1.f).s32(0).f32(0.f).f32(0.f).u32(0).u32(1);
    b.str("mPelvis").s32(-1).s32(1);
    // The rotation is given as angles in degrees, so 90 about z must become a rotation of pi/2.
    b.f32(0.5f).vec(0.f, 0.f, 90.f);
    b.s32(2);
    // Infinite coordinates are clamped to 5 and -5 rather than refused.
    b.f32(0.f).vec(INFINITY, -INFINITY, 1.f);
    b.f32(1.f).vec(0.f, 0.f, 0.f);
    b.s32(0);
    auto motion = decode(b.mData);
    ASSERT_TRUE(mLastResult);
    const auto* pelvis = motion->getJointMotionList()->getJointMotion(0);
    expectSameRotation(pelvis->mRotationCurve.mKeys.at(0.5f).mRotation,
                       QDQuaternion(1.5707964f, QDVector3(0.f, 0.f, 1.f)));
    EXPECT_EQ(pelvis->mPositionCurve.mKeys.at(0.f).mPosition, QDVector3(5.f, -5.f, 1.f));
    const QDBBoxLocal& box = motion->getPelvisBBox();
    // The box covers both pelvis keys, (5, -5, 1) and (0, 0, 0), so each side takes the smaller or
    // larger coordinate of the two.
    EXPECT_EQ(box.getMin(), QDVector3(0.f, -5.f, 0.f));
    EXPECT_EQ(box.getMax(), QDVector3(5.f, 0.f, 1.f));

    Bytes nan_pos;
    nan_pos.u16(0).u16(1).s32(2).f32(1.f).str("").f32(0.f).f32(1.f).s32(0).f32(0.f).f32(0.f).u32(0).u32(1);
    // A NaN cannot be clamped into range as infinity can, so the whole asset is refused.
    nan_pos.str("mPelvis").s32(-1).s32(0).s32(1).f32(0.f).vec(NAN, 0.f, 0.f).s32(0);
    qdtest::LogCapture log;
    decode(nan_pos.mData);
    EXPECT_FALSE(mLastResult);
    EXPECT_TRUE(log.contains("non-finite position in key"));
}

TEST_F(QDKeyframeMotionTest, PlaysOnTheAnimationClockWithConstraintAndHandPose)
{
    QDUUID id = assetId(7);
    // With the file already in the cache, startMotion can load and activate at once, without an
    // asset request.
    putInAssetCache(id, AssetFields().build());
    mCharacter.mGroundHeight = 0.35f;
    ASSERT_TRUE(mCharacter.startMotion(id, 0.f));
    auto* motion = dynamic_cast<QDKeyframeMotion*>(mCharacter.findMotion(id));
    ASSERT_NE(motion, nullptr);
    EXPECT_TRUE(motion->isActive());
    QDJoint* knee = mCharacter.joint("mKneeLeft");
    QDJoint* ankle = mCharacter.joint("mAnkleLeft");

    update(0.5);
    // After 0.5 s of 2 s the knee is a quarter of the way, and so is the ankle: 0.2 * 0.25 = 0.05.
    expectSameRotation(knee->getRotation(), kneeAt(0.25f));
    EXPECT_NEAR(ankle->getPosition().mV[0], 0.05f, 1e-4f);
    EXPECT_NEAR(ankle->getPosition().mV[2], -0.45f, 2e-4f);
    ASSERT_NE(mCharacter.getAnimationData("Hand Pose"), nullptr);
    // The animation data holds untyped pointers, so each must be cast to the type that was stored:
    // the pose is unsigned, its priority signed.
    EXPECT_EQ(*static_cast<std::uint32_t*>(mCharacter.getAnimationData("Hand Pose")), 2u);
    EXPECT_EQ(*static_cast<std::int32_t*>(mCharacter.getAnimationData("Hand Pose Priority")), 4);

    update(0.5);
    expectSameRotation(knee->getRotation(), kneeAt(0.5f));
    EXPECT_NEAR(ankle->getPosition().mV[0], 0.1f, 1e-4f);

    // In the constraint's span the knee bends the foot towards the ground
    // target above it, further than the keyframes alone.
    update(0.75);
    // World positions are only as fresh as the last update, so the tree is refreshed before the
    // foot is measured.
    mCharacter.getRootJoint()->updateWorldMatrixChildren();
    QDVector3 foot = mCharacter.joint("L_FOOT")->getWorldPosition();
    // The ground target lies straight above or below the foot, at the test character's ground
    // height.
    QDVector3 target(foot.mV[0], foot.mV[1], 0.35f);
    float constrained = dist_vec(foot, target);

    // Puts back what the keyframes alone give at 1.75 s, that is 1.75 / 2 = 0.875 of the way with
    // the ankle unturned, to measure the foot without the constraint.
    knee->setRotation(kneeAt(0.875f));
    ankle->setRotation(QDQuaternion());
    mCharacter.getRootJoint()->updateWorldMatrixChildren();
    QDVector3 free_foot = mCharacter.joint("L_FOOT")->getWorldPosition();
    float unconstrained = dist_vec(free_foot, QDVector3(free_foot.mV[0], free_foot.mV[1], 0.35f));
    // The margin makes sure that the constraint did real work and that the difference is not just
    // rounding.
    EXPECT_LT(constrained, unconstrained - 0.05f) << constrained << " " << unconstrained;
    EXPECT_TRUE(motion->getConstraints().front()->mActive);

    // Past the end the motion asks to be stopped.
    update(0.5);
    // At 2.25 s the two-second animation is over. The motion asks the character to stop it, and
    // its constraint is switched off.
    ASSERT_EQ(mCharacter.mStopRequests.size(), 1u);
    EXPECT_EQ(mCharacter.mStopRequests[0], id);
    EXPECT_FALSE(motion->getConstraints().front()->mActive);
}

TEST_F(QDKeyframeMotionTest, FreedListsTakeTheirHandPoseWithThem)
{
    auto motion = decode(AssetFields().build());
    ASSERT_TRUE(mLastResult);
    // Applying the keyframes is what publishes the hand pose and its priority on the character.
    motion->applyKeyframes(0.f);
    ASSERT_NE(mCharacter.getAnimationData("Hand Pose Priority"), nullptr);
    int other = 5;
    QDTestCharacter second;
    second.setAnimationData("Hand Pose", &other);
    // Dropping the list must also remove the entries published from it, or the character would go
    // on using a freed list's pose. An entry that another owner set on a second character must
    // stay.
    QDKeyframeDataCache::removeKeyframeData(assetId(0));
    EXPECT_EQ(mCharacter.getAnimationData("Hand Pose"), nullptr);
    EXPECT_EQ(mCharacter.getAnimationData("Hand Pose Priority"), nullptr);
    EXPECT_EQ(second.getAnimationData("Hand Pose"), &other);
}

TEST_F(QDKeyframeMotionTest, SecondCharacterSharesTheDecodedList)
{
    QDUUID id = assetId(8);
    putInAssetCache(id, AssetFields().build());
    ASSERT_NE(mCharacter.createMotion(id), nullptr);
    // With the file gone, the second character can get its motion only from the list that the
    // first one decoded.
    ASSERT_TRUE(QDFileSystem::removeFile(id, QDAssetType::AT_ANIMATION));
    QDTestCharacter other;
    auto* shared = dynamic_cast<QDKeyframeMotion*>(other.createMotion(id));
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->getJointMotionList(), QDKeyframeDataCache::getKeyframeData(id));
    // The keyframes are shared, but the joints are looked up again in the second character's own
    // skeleton.
    EXPECT_EQ(shared->getJoint(0), other.joint("mKneeLeft"));
}

TEST_F(QDKeyframeMotionTest, MissingAssetsAreFetchedAndFailuresDropTheMotion)
{
    QDUUID id = assetId(9);
    std::vector<QDUUID> requested;
    // Stands in for the asset service: it writes the file and calls back with status 0 before
    // returning, so the motion must cope with a callback that arrives during the request itself.
    QDKeyframeMotion::setAssetRequestFunction(
        [&](const QDUUID& asset_id, QDAssetType::EType type, QDKeyframeMotion::AssetCallback callback, void* data)
        {
            requested.push_back(asset_id);
            putInAssetCache(asset_id, AssetFields().build());
            callback(asset_id, type, data, 0);
        });
    ASSERT_TRUE(mCharacter.startMotion(id, 0.f));
    QDMotion* motion = mCharacter.findMotion(id);
    // Starting succeeds although nothing is loaded yet; the motion waits in the loading state.
    EXPECT_TRUE(mCharacter.getMotionController().isMotionLoading(motion));
    update(0.1);
    // The first update sends the request and the second finds the file and activates the motion.
    // There must be one request, not one per update.
    EXPECT_EQ(requested, std::vector<QDUUID>{id});
    update(0.1);
    EXPECT_TRUE(motion->isActive());

    QDUUID broken = assetId(10);
    QDKeyframeMotion::setAssetRequestFunction(
        [&](const QDUUID& asset_id, QDAssetType::EType type, QDKeyframeMotion::AssetCallback callback, void* data)
        { callback(asset_id, type, data, -1); });
    qdtest::LogCapture log;
    mCharacter.startMotion(broken, 0.f);
    update(0.1);
    update(0.1);
    // After the failure the motion is removed instead of staying in the loading state for good.
    EXPECT_EQ(mCharacter.findMotion(broken), nullptr);
    EXPECT_TRUE(log.contains("Failed to load asset for animation :" + broken.asString()));
    // The function is static and its lambda captures locals by reference, so it is cleared before
    // the test returns.
    QDKeyframeMotion::setAssetRequestFunction(nullptr);
}

TEST_F(QDKeyframeMotionTest, CurvesSampleAndInterpolate)
{
    QDKeyframeMotion::PositionCurve curve;
    // An empty curve gives a zero position, and an empty rotation curve gives no rotation, instead
    // of reading a key that is not there.
    EXPECT_EQ(curve.getValue(1.f, 2.f), QDVector3());
    curve.mNumKeys = 2;
    curve.mKeys[1.f] = {1.f, QDVector3(1.f, 0.f, 0.f)};
    curve.mKeys[3.f] = {3.f, QDVector3(3.f, 0.f, 0.f)};
    struct Case
    {
        float time;
        float linear;
        float step;
    };
    // Times before the first key or after the last hold that key's value. Between keys the linear
    // curve blends, so time 2 gives 2, while the step curve keeps 1 until the key at 3 is reached.
    const Case cases[] = {{0.f, 1.f, 1.f}, {1.f, 1.f, 1.f}, {2.f, 2.f, 1.f}, {2.999f, 2.999f, 1.f}, {3.f, 3.f, 3.f},
                          {9.f, 3.f, 3.f}};
    for (const Case& c : cases)
    {
        curve.mInterpolationType = QDKeyframeMotion::INTERP_LINEAR;
        EXPECT_NEAR(curve.getValue(c.time, 4.f).mV[0], c.linear, 1e-5f) << c.time;
        curve.mInterpolationType = QDKeyframeMotion::INTERP_STEP;
        EXPECT_EQ(curve.getValue(c.time, 4.f).mV[0], c.step) << c.time;
    }
    EXPECT_EQ(QDKeyframeMotion::RotationCurve().getValue(1.f, 1.f), QDQuaternion());

    QDKeyframeMotion::JointMotion joint_motion;
    QDJointState state;
    state.setUsage(QDJointState::POS | QDJointState::ROT);
    // The state uses both channels but the joint motion has only position keys. The rotation
    // already there must survive instead of being reset.
    state.setRotation(QDQuaternion(0.f, 0.f, 1.f, 0.f));
    joint_motion.mPositionCurve = curve;
    joint_motion.update(&state, 3.f, 4.f);
    EXPECT_EQ(state.getPosition(), QDVector3(3.f, 0.f, 0.f));
    EXPECT_EQ(state.getRotation(), QDQuaternion(0.f, 0.f, 1.f, 0.f));
}

TEST_F(QDKeyframeMotionTest, LoopsAndStops)
{
    AssetFields fields;
    fields.duration = 4.f;
    fields.loop = 1;
    fields.loop_in = 1.f;
    fields.loop_out = 3.f;
    fields.num_constraints = 0;
    std::vector<std::uint8_t> bytes = fields.build();
    bytes.resize(bytes.size() - 86);
    auto motion = decode(bytes);
    ASSERT_TRUE(mLastResult);
    motion->activate(0.f);
    // The loop runs from 1 to 3 and lasts 2. Past the lead-in, 4.5 - 1 = 3.5 leaves 1.5 in the
    // current cycle, so the animation time is 1 + 1.5 = 2.5.
    EXPECT_TRUE(motion->onUpdate(4.5f, nullptr));
    QDJointState* ankle = motion->getJointState(1).get();
    // Animation time 2.5 of 4: the ankle is 0.625 of the way.
    EXPECT_NEAR(ankle->getPosition().mV[0], 0.2f * 0.625f, 1e-4f);
    // A time before the start is taken as 0, which gives the first key.
    EXPECT_TRUE(motion->onUpdate(-1.f, nullptr));
    EXPECT_NEAR(ankle->getPosition().mV[0], 0.f, 1e-6f);

    // Stopping moves the stop past the current cycle and the tail.
    motion->onUpdate(4.5f, nullptr);
    motion->setStopTime(4.5f);
    // The current cycle began at 4.5 - 1.5 = 3, and from loop-in to the end of the animation takes
    // another 4 - 1 = 3, so the stop falls at 6.
    EXPECT_FLOAT_EQ(motion->getStopTime(), 4.5f - 1.5f + 3.f);
    EXPECT_TRUE(motion->onUpdate(5.f, nullptr));
    // Time 5 is 2 past the start of the last cycle, so the animation time is 1 + 2 = 3 of 4.
    EXPECT_NEAR(ankle->getPosition().mV[0], 0.2f * 3.f / 4.f, 1e-4f);
    // A stopping loop plays on to its end and holds there.
    motion->onUpdate(7.f, nullptr);
    EXPECT_NEAR(ankle->getPosition().mV[0], 0.2f, 1e-4f);

    // A loop of no length must not be divided by: the motion holds at time 2 of 4, half of 0.2.
    // The stop is cleared first, because a stopping motion would play on to its end.
    motion->setLoopIn(2.f);
    motion->setLoopOut(2.f);
    motion->setStopped(false);
    motion->onUpdate(3.5f, nullptr);
    EXPECT_NEAR(ankle->getPosition().mV[0], 0.1f, 1e-4f);
}

TEST_F(QDKeyframeMotionTest, WriterRoundTripsAndDumpsOnce)
{
    AssetFields fields;
    fields.loop = 1;
    auto motion = decode(fields.build());
    ASSERT_TRUE(mLastResult);
    // The base goes from 3 to 5 and each joint moves by the same 2: the knee from -1 to 1, while
    // the ankle is held at 4. The joint states must follow, since they carry their own priority.
    motion->setPriority(5);
    const auto* list = motion->getJointMotionList();
    EXPECT_EQ(list->getJointMotion(0)->mPriority, 1);
    EXPECT_EQ(list->getJointMotion(1)->mPriority, 4);
    EXPECT_EQ(motion->getJointState(1)->getPriority(), 4);
    motion->setEaseIn(-1.f);
    EXPECT_EQ(list->mEaseInDuration, 0.f);
    motion->setEmote(ANIM_AGENT_EXPRESS_SMILE);
    EXPECT_EQ(list->mEmoteName, "express_smile");

    std::vector<std::uint8_t> written(motion->getFileSize());
    // Setting the emote lengthens the file by just its letters, as the terminator was already
    // counted for the empty name.
    ASSERT_EQ(written.size(), 208u + std::string("express_smile").size());
    EXPECT_TRUE(motion->serialize(written.data(), std::int32_t(written.size())));
    // A buffer one byte too short must make the writer fail rather than write past its end.
    EXPECT_FALSE(motion->serialize(written.data(), std::int32_t(written.size()) - 1));
    // Header fields as written by hand: version 1.0, base priority 5.
    EXPECT_EQ(written[0], 1);
    EXPECT_EQ(written[2], 0);
    EXPECT_EQ(written[4], 5);

    // Another id makes the bytes decode into a list of their own, to be compared with the edited
    // original.
    auto reread = decode(written, true, assetId(2));
    ASSERT_TRUE(mLastResult);
    const auto* copy = reread->getJointMotionList();
    EXPECT_EQ(copy->mEmoteName, "express_smile");
    EXPECT_EQ(copy->mLoop, 1);
    ASSERT_EQ(copy->mConstraints.size(), 1u);
    EXPECT_EQ(copy->mConstraints.front()->mConstraintTargetType, QDKeyframeMotion::CONSTRAINT_TARGET_GROUND);
    expectSameRotation(copy->getJointMotion(0)->mRotationCurve.mKeys.rbegin()->second.mRotation,
                       list->getJointMotion(0)->mRotationCurve.mKeys.rbegin()->second.mRotation, 1e-6f);

    qdtest::LogCapture log;
    // An empty name makes the dump use the asset id as its file name in the logs directory. The
    // second call finds that file and must fail without overwriting it.
    std::string path = gDirUtilp->getExpandedFilename(QD_PATH_LOGS, assetId(0).asString() + ".anim");
    EXPECT_TRUE(motion->dumpToFile(""));
    EXPECT_TRUE(QDFile::isfile(path));
    EXPECT_FALSE(motion->dumpToFile(""));
    EXPECT_TRUE(log.contains(path + " already exists, write failed"));
}
