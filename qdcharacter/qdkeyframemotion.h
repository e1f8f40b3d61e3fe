#ifndef QD_QDKEYFRAMEMOTION_H
#define QD_QDKEYFRAMEMOTION_H

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qdassettype.h"
#include "qdbbox.h"
#include "qdmotion.h"
#include "qdpointer.h"
#include "qdquaternion.h"
#include "qduuid.h"
#include "qdvector3.h"
#include "qdvector3d.h"

class QDCharacter;
class QDDataPacker;

// Bounds of the keyframe animation asset.
constexpr float KEYFRAME_MOTION_MAX_DURATION = 60.f;
constexpr std::int32_t KEYFRAME_MOTION_MAX_PRIORITY = 6;
constexpr std::int32_t KEYFRAME_MOTION_MAX_CONSTRAINTS = 10;
constexpr std::int32_t KEYFRAME_MOTION_MAX_CHAIN_LENGTH = 3;
// Hand poses run from 0 to this minus one.
constexpr std::uint32_t KEYFRAME_MOTION_NUM_HAND_POSES = 15;

// A motion that plays a keyframe animation asset: curves of rotation and
// position keys per joint, loops, and constraints that pull body points onto
// other body points or the ground. The decoded animation is shared by every
// character that plays the same id through QDKeyframeDataCache.
class QDKeyframeMotion : public QDMotion
{
public:
    enum InterpolationType
    {
        INTERP_STEP = 0,
        INTERP_LINEAR
    };

    enum EConstraintType
    {
        CONSTRAINT_TYPE_POINT = 0,
        CONSTRAINT_TYPE_PLANE,
        NUM_CONSTRAINT_TYPES
    };

    enum EConstraintTargetType
    {
        CONSTRAINT_TARGET_BODY = 0,
        CONSTRAINT_TARGET_GROUND
    };

    enum AssetStatus
    {
        ASSET_READY = 0,
        ASSET_REQUESTED,
        ASSET_TO_FETCH,
        ASSET_FAILED,
        ASSET_UNSET
    };

    struct ScaleKey
    {
        float mTime = 0.f;
        QDVector3 mScale;
    };

    struct RotationKey
    {
        float mTime = 0.f;
        QDQuaternion mRotation;
    };

    struct PositionKey
    {
        float mTime = 0.f;
        QDVector3 mPosition;
    };

    struct ScaleCurve
    {
        QDVector3 getValue(float time, float duration) const;
        std::int32_t mInterpolationType = INTERP_LINEAR;
        std::int32_t mNumKeys = 0;
        std::map<float, ScaleKey> mKeys;
    };

    struct RotationCurve
    {
        QDQuaternion getValue(float time, float duration) const;
        std::int32_t mInterpolationType = INTERP_LINEAR;
        std::int32_t mNumKeys = 0;
        std::map<float, RotationKey> mKeys;
    };

    struct PositionCurve
    {
        QDVector3 getValue(float time, float duration) const;
        std::int32_t mInterpolationType = INTERP_LINEAR;
        std::int32_t mNumKeys = 0;
        std::map<float, PositionKey> mKeys;
    };

    struct JointMotion
    {
        PositionCurve mPositionCurve;
        RotationCurve mRotationCurve;
        ScaleCurve mScaleCurve;
        std::string mJointName;
        std::uint32_t mUsage = 0;
        std::int32_t mPriority = USE_MOTION_PRIORITY;

        void update(QDJointState* joint_state, float time, float duration) const;
    };

    struct JointConstraintDef
    {
        std::int32_t mSourceVolume = 0;
        QDVector3 mSourceOffset;
        std::int32_t mTargetVolume = 0;
        QDVector3 mTargetOffset;
        QDVector3 mTargetDir;
        std::int32_t mChainLength = 0;
        std::vector<std::int32_t> mJointStateIndices;
        float mEaseInStartTime = 0.f;
        float mEaseInStopTime = 0.f;
        float mEaseOutStartTime = 0.f;
        float mEaseOutStopTime = 0.f;
        bool mUseTargetOffset = false;
        EConstraintType mConstraintType = CONSTRAINT_TYPE_POINT;
        EConstraintTargetType mConstraintTargetType = CONSTRAINT_TARGET_BODY;
    };

    struct JointConstraint
    {
        explicit JointConstraint(const JointConstraintDef* def) : mSharedData(def) {}

        const JointConstraintDef* mSharedData;
        float mWeight = 0.f;
        float mTotalLength = 0.f;
        QDVector3 mPositions[KEYFRAME_MOTION_MAX_CHAIN_LENGTH + 1];
        float mJointLengths[KEYFRAME_MOTION_MAX_CHAIN_LENGTH + 1] = {};
        float mJointLengthFractions[KEYFRAME_MOTION_MAX_CHAIN_LENGTH + 1] = {};
        bool mActive = false;
        QDVector3d mGroundPos;
        QDVector3 mGroundNorm;
        QDJoint* mSourceVolume = nullptr;
        QDJoint* mTargetVolume = nullptr;
        float mFixupDistanceRMS = 0.f;
    };

    // The decoded form of one animation asset.
    class JointMotionList
    {
    public:
        JointMotionList() = default;
        ~JointMotionList() = default;
        JointMotionList(const JointMotionList&) = delete;
        JointMotionList& operator=(const JointMotionList&) = delete;

        std::uint32_t getNumJointMotions() const { return std::uint32_t(mJointMotionArray.size()); }
        JointMotion* getJointMotion(std::uint32_t index) const { return mJointMotionArray[index].get(); }

        std::vector<std::unique_ptr<JointMotion>> mJointMotionArray;
        float mDuration = 0.f;
        std::int32_t mLoop = 0;
        float mLoopInPoint = 0.f;
        float mLoopOutPoint = 0.f;
        float mEaseInDuration = 0.f;
        float mEaseOutDuration = 0.f;
        std::int32_t mBasePriority = LOW_PRIORITY;
        std::uint32_t mHandPose = 0;
        std::int32_t mMaxPriority = LOW_PRIORITY;
        // Front first; a read asset's constraints stand here in reverse order.
        std::list<std::unique_ptr<JointConstraintDef>> mConstraints;
        QDBBoxLocal mPelvisBBox;
        std::string mEmoteName;
    };

    // Asks the asset service for an animation; the answer comes back on the
    // main thread through the completion (asset id, type, user data, status;
    // status 0 means the asset is in the local asset cache).
    using AssetCallback = void (*)(const QDUUID& asset_id, QDAssetType::EType type, void* user_data,
                                   std::int32_t status);
    using AssetRequestFunction =
        std::function<void(const QDUUID& asset_id, QDAssetType::EType type, AssetCallback callback, void* user_data)>;
    // The application installs its asset storage here; without one a fetch
    // fails at once.
    static void setAssetRequestFunction(AssetRequestFunction fn);

    explicit QDKeyframeMotion(const QDUUID& id);
    ~QDKeyframeMotion() override;

    static QDMotion* create(const QDUUID& id);

    bool getLoop() override { return mJointMotionList ? mJointMotionList->mLoop != 0 : false; }
    float getDuration() override { return mJointMotionList ? mJointMotionList->mDuration : 0.f; }
    float getEaseInDuration() override { return mJointMotionList ? mJointMotionList->mEaseInDuration : 0.f; }
    float getEaseOutDuration() override { return mJointMotionList ? mJointMotionList->mEaseOutDuration : 0.f; }
    std::int32_t getPriority() override { return mJointMotionList ? mJointMotionList->mBasePriority : 0; }
    std::int32_t getNumJointMotions() override
    {
        return mJointMotionList ? std::int32_t(mJointMotionList->getNumJointMotions()) : 0;
    }
    QDMotionBlendType getBlendType() override { return NORMAL_BLEND; }
    float getMinPixelArea() override { return 40.f; }
    QDMotionInitStatus onInitialize(QDCharacter* character) override;
    bool onActivate() override;
    bool onUpdate(float time, std::uint8_t* joint_mask) override;
    void onDeactivate() override;
    void setStopTime(float time) override;

    // Reads an asset into a new list and, when every field was valid,
    // installs it on this motion and in the shared cache. A malformed asset
    // is refused with a warning and changes nothing that was installed.
    bool deserialize(QDDataPacker& dp, const QDUUID& asset_id, bool allow_unknown_joints = true);
    bool deserialize(const std::uint8_t* data, std::int32_t size, const QDUUID& asset_id,
                     bool allow_unknown_joints = true);
    // Writes the list in the current format; with a null buffer only counts.
    // False when a field did not fit. Position keys take their stored
    // 16-bit form.
    bool serialize(QDDataPacker& dp) const;
    bool serialize(std::uint8_t* buffer, std::int32_t size) const;
    std::uint32_t getFileSize() const;
    // Into a new file, by default named after the motion in the log folder.
    // Never overwrites.
    bool dumpToFile(const std::string& name);

    static void onLoadComplete(const QDUUID& asset_id, QDAssetType::EType type, void* user_data,
                               std::int32_t status);

    QDPointer<QDJointState>& getJointState(std::uint32_t index);
    QDJoint* getJoint(std::uint32_t index);
    bool setupPose();
    void applyKeyframes(float time);

    void initializeConstraint(JointConstraint* constraint);
    void activateConstraint(JointConstraint* constraint);
    void applyConstraint(JointConstraint* constraint, float time, std::uint8_t* joint_mask);

    const QDBBoxLocal& getPelvisBBox() const { return mJointMotionList->mPelvisBBox; }
    void setPriority(std::int32_t priority);
    void setEmote(const QDUUID& emote_id);
    void setEaseIn(float ease_in);
    void setEaseOut(float ease_out);
    void setLoop(std::int32_t loop);
    void setLoopIn(float in_point);
    void setLoopOut(float out_point);
    void flushKeyframeCache() {}

    JointMotionList* getJointMotionList() const { return mJointMotionList; }
    AssetStatus getAssetStatus() const { return mAssetStatus; }
    const std::list<std::unique_ptr<JointConstraint>>& getConstraints() const { return mConstraints; }
    std::size_t getJointStateCount() const { return mJointStates.size(); }

protected:
    bool serialize(std::uint8_t* buffer, std::int32_t size, std::int32_t& bytes_written) const;

    JointMotionList* mJointMotionList = nullptr;
    std::vector<QDPointer<QDJointState>> mJointStates;
    QDJoint* mPelvisp = nullptr;
    QDCharacter* mCharacter = nullptr;
    std::list<std::unique_ptr<JointConstraint>> mConstraints;
    std::uint32_t mLastSkeletonSerialNum = 0;
    float mLastUpdateTime = 0.f;
    float mLastLoopedTime = 0.f;
    AssetStatus mAssetStatus = ASSET_UNSET;
};

// The decoded animations of the run, by animation id. Entries own their
// lists.
class QDKeyframeDataCache
{
public:
    using keyframe_data_map_t = std::map<QDUUID, QDKeyframeMotion::JointMotionList*>;

    static void addKeyframeData(const QDUUID& id, QDKeyframeMotion::JointMotionList* data);
    static QDKeyframeMotion::JointMotionList* getKeyframeData(const QDUUID& id);
    static void removeKeyframeData(const QDUUID& id);
    static void clear();

    static keyframe_data_map_t sKeyframeDataMap;
};

#endif
