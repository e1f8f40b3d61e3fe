/*
 * Gives tests a character with a fixed skeleton and a motion with settable answers, to be plugged
 * into the animation code. The character's constructor builds joints and volumes from the root
 * outwards and then updates their world matrices; its overrides answer from public fields that a
 * test may change at any time. QDTestMotion works the same way: the test fills in its fields, the
 * controller calls its overrides, and counters and lists record what was called. The character
 * owns the joints, so pointers to them, including those inside motions, must not outlive it.
 */
#ifndef QD_QDTESTCHARACTER_H
#define QD_QDTESTCHARACTER_H

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qdcharacter.h"
#include "qdmotion.h"

// A small skeleton built in the test:
//   mPelvis (0) - mTorso (1) - mChest (2) - mNeck (3) - mHead (4)
//   mPelvis - mHipLeft (5) - mKneeLeft (6) - mAnkleLeft (7)
//   mChest - mShoulderLeft (8) - mElbowLeft (9) - mWristLeft (10)
//   mPelvis - mHipRight (11) - mKneeRight (12) - mAnkleRight (13)
//   mHead - mEyeLeft, mEyeRight, mFaceEyeAltLeft, mFaceEyeAltRight (14 to 17)
// with the collision volumes PELVIS (volume 0, under mPelvis), L_FOOT
// (volume 1, under mAnkleLeft), L_HAND (volume 2, under mWristLeft) and
// CHEST (volume 3, under mChest). The legs hang down the z axis, the arm
// goes out along y; the ground lies at z = 0.
class QDTestCharacter : public QDCharacter
{
public:
    // The order of the calls matters twice: a parent must exist before its children, and a joint's
    // number is its place in the order. In this pose the left ankle is at z = 1 - 0.05 - 0.45 -
    // 0.45 = 0.05, which puts L_FOOT at 0, on the ground.
    QDTestCharacter()
    {
        mRoot = std::make_unique<QDJoint>();
        mRoot->setName("mRoot");
        addJoint("mPelvis", "mRoot", QDVector3(0.f, 0.f, 1.f));
        addJoint("mTorso", "mPelvis", QDVector3(0.f, 0.f, 0.1f));
        addJoint("mChest", "mTorso", QDVector3(0.f, 0.f, 0.2f));
        addJoint("mNeck", "mChest", QDVector3(0.f, 0.f, 0.25f));
        addJoint("mHead", "mNeck", QDVector3(0.f, 0.f, 0.1f));
        addJoint("mHipLeft", "mPelvis", QDVector3(0.f, 0.1f, -0.05f));
        addJoint("mKneeLeft", "mHipLeft", QDVector3(0.f, 0.f, -0.45f));
        addJoint("mAnkleLeft", "mKneeLeft", QDVector3(0.f, 0.f, -0.45f));
        addJoint("mShoulderLeft", "mChest", QDVector3(0.f, 0.15f, 0.2f));
        addJoint("mElbowLeft", "mShoulderLeft", QDVector3(0.f, 0.3f, 0.f));
        addJoint("mWristLeft", "mElbowLeft", QDVector3(0.f, 0.25f, 0.f));
        addJoint("mHipRight", "mPelvis", QDVector3(0.f, -0.1f, -0.05f));
        addJoint("mKneeRight", "mHipRight", QDVector3(0.f, 0.f, -0.45f));
        addJoint("mAnkleRight", "mKneeRight", QDVector3(0.f, 0.f, -0.45f));
        addJoint("mEyeLeft", "mHead", QDVector3(0.1f, 0.03f, 0.05f));
        addJoint("mEyeRight", "mHead", QDVector3(0.1f, -0.03f, 0.05f));
        addJoint("mFaceEyeAltLeft", "mHead", QDVector3(0.1f, 0.03f, 0.05f));
        addJoint("mFaceEyeAltRight", "mHead", QDVector3(0.1f, -0.03f, 0.05f));
        addVolume("PELVIS", "mPelvis", QDVector3());
        addVolume("L_FOOT", "mAnkleLeft", QDVector3(0.f, 0.f, -0.05f));
        addVolume("L_HAND", "mWristLeft", QDVector3(0.f, 0.05f, 0.f));
        addVolume("CHEST", "mChest", QDVector3(0.f, 0.f, 0.1f));
        mRoot->updateWorldMatrixChildren();
    }

    // mMotionController is a member of the base class and would be destroyed after mJoints, so the
    // motions have to be deleted here by hand.
    ~QDTestCharacter() override
    {
        // Motions go before the joints they point at.
        mMotionController.deleteAllMotions();
    }

    // Also finds collision volumes, which share the map, but not mRoot. An unknown name throws
    // std::out_of_range. The character keeps ownership.
    QDJoint* joint(const std::string& name) { return mJoints.at(name).get(); }
    void setPreferredPelvisHeight(float height) { mPreferredPelvisHeight = height; }
    // Local rotations identity, positions as built.
    void resetPose()
    {
        // The map holds joints and volumes alike, so both go back to their places. Scales and the
        // root are left as they are.
        for (auto& entry : mJoints)
        {
            entry.second->setRotation(QDQuaternion());
            entry.second->setPosition(mRestPositions[entry.first]);
        }
        mRoot->updateWorldMatrixChildren();
    }

    const char* getAnimationPrefix() override { return "test"; }
    QDJoint* getRootJoint() const override { return mRoot.get(); }
    QDVector3 getCharacterPosition() override { return QDVector3(); }
    QDQuaternion getCharacterRotation() override { return QDQuaternion(); }
    QDVector3 getCharacterVelocity() override { return mVelocity; }
    QDVector3 getCharacterAngularVelocity() override { return mAngularVelocity; }
    // The height is the same everywhere and does not follow mGroundNormal: with a height of 0 the
    // point (2, 3, 5) gives (2, 3, 0), whatever normal is set.
    void getGround(const QDVector3& in_pos, QDVector3& out_pos, QDVector3& out_norm) override
    {
        out_pos = QDVector3(in_pos.mV[0], in_pos.mV[1], mGroundHeight);
        out_norm = mGroundNormal;
    }
    QDJoint* getCharacterJoint(std::uint32_t i) override
    {
        // Numbers 0 to 17 are joints. Volumes are not in this list, so 18 and above give null.
        return i < mJointsByNumber.size() ? mJointsByNumber[i] : nullptr;
    }
    float getTimeDilation() override { return 1.f; }
    float getPixelArea() const override { return mPixelArea; }
    QDPolyMesh* getHeadMesh() override { return nullptr; }
    QDPolyMesh* getUpperBodyMesh() override { return nullptr; }
    QDVector3d getPosGlobalFromAgent(const QDVector3& position) override
    {
        // Global x lies 1000 from agent x, so (1, 2, 3) becomes (1001, 2, 3) and code that mixes
        // up the two frames gets visibly wrong positions. The addition is done in double, and the
        // inverse below subtracts before it narrows to float.
        return QDVector3d(double(position.mV[0]) + 1000.0, double(position.mV[1]), double(position.mV[2]));
    }
    QDVector3 getPosAgentFromGlobal(const QDVector3d& position) override
    {
        return QDVector3(float(position.mdV[0] - 1000.0), float(position.mdV[1]), float(position.mdV[2]));
    }
    void addDebugText(const std::string&) override {}
    const QDUUID& getID() const override { return mID; }
    // Only notes the id, so when a test finds the motion stopped as well, this override did not do
    // it. An id stays usable after the motion is deleted.
    void requestStopMotion(QDMotion* motion) override { mStopRequests.push_back(motion->getID()); }

    // The index counts volumes, not joints. The offset is taken from the volume's own frame to
    // world space: volume 1 with a zero offset gives about (0, 0.1, 0) in the built pose. An index
    // out of range gives the zero vector.
    QDVector3 getVolumePos(std::int32_t joint_index, QDVector3& volume_offset) override
    {
        if (joint_index < 0 || std::size_t(joint_index) >= mVolumes.size())
        {
            return QDVector3();
        }
        return volume_offset * mVolumes[std::size_t(joint_index)]->getWorldMatrix();
    }
    QDJoint* findCollisionVolume(std::int32_t volume_id) override
    {
        // The sign is tested first, because a negative id cast to size_t would turn into a huge
        // number.
        if (volume_id < 0 || std::size_t(volume_id) >= mVolumes.size())
        {
            return nullptr;
        }
        return mVolumes[std::size_t(volume_id)];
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
        // -1 is outside the range that findCollisionVolume and getVolumePos accept, so an unknown
        // name can be passed on to them.
        return -1;
    }

    QDUUID mID = QDUUID("11111111-2222-3333-4444-555555555555");
    float mPixelArea = 100000.f;
    float mGroundHeight = 0.f;
    QDVector3 mVelocity;
    QDVector3 mAngularVelocity;
    QDVector3 mGroundNormal = QDVector3(0.f, 0.f, 1.f);
    // Ids in the order of the requests, repeats included; nothing here clears the list.
    std::vector<QDUUID> mStopRequests;

private:
    void addJoint(const std::string& name, const std::string& parent, const QDVector3& pos)
    {
        // The number is taken before the joint is added to the list, so it equals its index there.
        // The raw pointers stay valid after the move into mJoints, since only the owner changes
        // and not the joint's address.
        auto joint = std::make_unique<QDJoint>(std::int32_t(mJointsByNumber.size()));
        joint->setName(name);
        joint->setPosition(pos);
        joint->setDefaultPosition(pos);
        joint->setDefaultScale(QDVector3(1.f, 1.f, 1.f));
        // The root is not in mJoints, hence the special case. Another parent that has not been
        // added yet makes at() throw.
        QDJoint* parent_joint = parent == "mRoot" ? mRoot.get() : mJoints.at(parent).get();
        parent_joint->addChild(joint.get());
        mJointsByNumber.push_back(joint.get());
        mRestPositions[name] = pos;
        mJoints[name] = std::move(joint);
    }

    void addVolume(const std::string& name, const std::string& parent, const QDVector3& pos)
    {
        // Volumes do not enter mJointsByNumber, so each one gets 18, the count of joints. They are
        // told apart by their place in mVolumes instead.
        auto volume = std::make_unique<QDJoint>(std::int32_t(mJointsByNumber.size()));
        volume->setName(name);
        volume->setPosition(pos);
        mJoints.at(parent)->addChild(volume.get());
        mVolumes.push_back(volume.get());
        mRestPositions[name] = pos;
        mJoints[name] = std::move(volume);
    }

    std::unique_ptr<QDJoint> mRoot;
    std::map<std::string, std::unique_ptr<QDJoint>> mJoints;
    std::map<std::string, QDVector3> mRestPositions;
    // This list and mVolumes do not own what they point at; mJoints does.
    std::vector<QDJoint*> mJointsByNumber;
    std::vector<QDJoint*> mVolumes;
};

// A procedural motion whose answers the test sets; it drives the joints it
// is given with fixed targets.
class QDTestMotion : public QDMotion
{
public:
    explicit QDTestMotion(const QDUUID& id) : QDMotion(id) {}

    bool getLoop() override { return mLoop; }
    float getDuration() override { return mDuration; }
    float getEaseInDuration() override { return mEaseIn; }
    float getEaseOutDuration() override { return mEaseOut; }
    std::int32_t getPriority() override { return mPriority; }
    QDMotionBlendType getBlendType() override { return mBlendType; }
    float getMinPixelArea() override { return mMinPixelArea; }
    QDMotionInitStatus onInitialize(QDCharacter* character) override
    {
        // Kept for the test to use; it is null until this call and not owned.
        mCharacter = character;
        QDMotionInitStatus status = mInitStatus;
        if (!mInitAnswers.empty())
        {
            // Listed answers are used up one for each call, and mInitStatus serves once they run
            // out. With {HOLD, HOLD, SUCCESS} the third call succeeds and a fourth returns
            // mInitStatus.
            status = mInitAnswers.front();
            mInitAnswers.erase(mInitAnswers.begin());
        }
        return status;
    }
    bool onActivate() override
    {
        ++mActivations;
        return true;
    }
    bool onUpdate(float time, std::uint8_t*) override
    {
        mUpdateTimes.push_back(time);
        return mUpdateResult;
    }
    void onDeactivate() override { ++mDeactivations; }
    bool canDeprecate() override { return mCanDeprecate; }

    // Adds a state driving the joint's rotation (and position).
    QDPointer<QDJointState> drive(QDJoint* joint, std::uint32_t usage, std::int32_t priority = -1)
    {
        // The caller gets the same state that the motion holds, so a target set on it afterwards,
        // such as a position, is what the motion drives the joint towards.
        QDPointer<QDJointState> state = new QDJointState(joint);
        state->setUsage(usage);
        state->setPriority(priority);
        addJointState(state);
        return state;
    }

    QDCharacter* mCharacter = nullptr;
    bool mLoop = false;
    float mDuration = 0.f;
    float mEaseIn = 0.f;
    float mEaseOut = 0.f;
    std::int32_t mPriority = 0;
    QDMotionBlendType mBlendType = NORMAL_BLEND;
    float mMinPixelArea = 0.f;
    QDMotionInitStatus mInitStatus = STATUS_SUCCESS;
    std::vector<QDMotionInitStatus> mInitAnswers;
    bool mUpdateResult = true;
    // When false, starting the motion again reuses this instance, and mActivations counts up
    // instead of a new object appearing.
    bool mCanDeprecate = true;
    int mActivations = 0;
    int mDeactivations = 0;
    // One entry for each onUpdate, so the size shows whether a frame reached the motion and the
    // last value how long it has played.
    std::vector<float> mUpdateTimes;
};

#endif
