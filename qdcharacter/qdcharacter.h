/*
 * Defines the base on which avatar classes build a character. It answers what can be answered from
 * its own members and leaves questions about position, ground, meshes and joints to pure virtual
 * functions, so it can't be instantiated by itself. Motions receive a pointer to this class and
 * use it to find joints and exchange named data. A frame is expected to drive two separate paths,
 * updateMotions for the skeleton and updateVisualParams for the shape.
 */
#ifndef QD_QDCHARACTER_H
#define QD_QDCHARACTER_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "qdjoint.h"
#include "qdmotion.h"
#include "qdmotioncontroller.h"
#include "qdpointer.h"
#include "qdquaternion.h"
#include "qdrefcount.h"
#include "qdstringtable.h"
#include "qduuid.h"
#include "qdvector3.h"
#include "qdvector3d.h"
#include "qdvisualparam.h"

class QDPolyMesh;

// Held by whoever wants a character's motions paused; only its count
// matters.
class QDPauseRequestHandle : public QDThreadSafeRefCount
{
public:
    QDPauseRequestHandle() = default;
};

// The abstract animated character: a skeleton of joints, a motion
// controller, visual parameters and named animation data that motions share.
// What needs the world (position, ground, screen size, joints) is supplied by
// the avatar layers that derive it.
class QDCharacter
{
public:
    // HIDDEN_UPDATE takes the controller's minimal path and skips the pause check; the other two
    // differ only in the flag given to the controller.
    enum e_update_t
    {
        NORMAL_UPDATE = 0,
        HIDDEN_UPDATE = 1,
        FORCE_UPDATE = 2
    };

    QDCharacter();
    // Virtual, so that deleting an avatar through a QDCharacter pointer runs the derived
    // destructor as well.
    virtual ~QDCharacter();
    // A copy would share the parameters that the destructor deletes, and would be missing from
    // sInstances.
    QDCharacter(const QDCharacter&) = delete;
    QDCharacter& operator=(const QDCharacter&) = delete;

    virtual const char* getAnimationPrefix() = 0;
    virtual QDJoint* getRootJoint() const = 0;
    virtual QDJoint* getJoint(const std::string& name);
    virtual QDVector3 getCharacterPosition() = 0;
    virtual QDQuaternion getCharacterRotation() = 0;
    virtual QDVector3 getCharacterVelocity() = 0;
    virtual QDVector3 getCharacterAngularVelocity() = 0;
    virtual void getGround(const QDVector3& inPos, QDVector3& outPos, QDVector3& outNorm) = 0;
    virtual QDJoint* getCharacterJoint(std::uint32_t i) = 0;
    virtual float getTimeDilation() = 0;
    virtual float getPixelArea() const = 0;
    virtual QDPolyMesh* getHeadMesh() = 0;
    virtual QDPolyMesh* getUpperBodyMesh() = 0;
    virtual QDVector3d getPosGlobalFromAgent(const QDVector3& position) = 0;
    virtual QDVector3 getPosAgentFromGlobal(const QDVector3d& position) = 0;
    virtual void updateVisualParams();
    virtual void addDebugText(const std::string& text) = 0;
    virtual const QDUUID& getID() const = 0;
    // Default arguments follow the static type of the call, not the override that runs, so an
    // override should repeat the same defaults.
    virtual bool startMotion(const QDUUID& id, float start_offset = 0.f);
    virtual bool stopMotion(const QDUUID& id, bool stop_immediate = false);
    virtual void requestStopMotion(QDMotion* motion);
    virtual void flushAllMotions();
    virtual void deactivateAllMotions();
    virtual void dumpCharacter(QDJoint* joint = nullptr);
    virtual float getPreferredPelvisHeight() { return mPreferredPelvisHeight; }
    virtual QDVector3 getVolumePos(std::int32_t joint_index, QDVector3& volume_offset);
    virtual QDJoint* findCollisionVolume(std::int32_t volume_id);
    virtual std::int32_t getCollisionVolumeID(std::string& name);
    // A derived class that overrides just one of these three overloads hides the other two from
    // callers using the derived type, unless it brings them in with a using declaration.
    virtual bool setVisualParamWeight(const QDVisualParam* which_param, float weight);
    virtual bool setVisualParamWeight(const char* param_name, float weight);
    virtual bool setVisualParamWeight(std::int32_t index, float weight);
    // The base stores the offset and ignores send_update; acting on the flag is left to an
    // override.
    virtual void setHoverOffset(const QDVector3& hover_offset, bool send_update = true);

    bool registerMotion(const QDUUID& id, QDMotionConstructor create);
    void removeMotion(const QDUUID& id);
    QDMotion* findMotion(const QDUUID& id);
    QDMotion* createMotion(const QDUUID& id);
    bool isMotionActive(const QDUUID& id);
    void updateMotions(e_update_t update_type);
    QDPointer<QDPauseRequestHandle> requestPause();

    void setAnimationData(const std::string& name, void* data);
    void* getAnimationData(const std::string& name);
    void removeAnimationData(const std::string& name);

    float getVisualParamWeight(const char* param_name);
    float getVisualParamWeight(std::int32_t index);
    QDVisualParam* getVisualParam(const char* param_name);
    QDVisualParam* getVisualParam(std::int32_t id) const;
    void clearVisualParamWeights();
    void addVisualParam(QDVisualParam* param);
    void addSharedVisualParam(QDVisualParam* param);
    QDVisualParam* getFirstVisualParam();
    // Null after the last.
    QDVisualParam* getNextVisualParam();
    // Counts distinct ids. Parameters chained on by addSharedVisualParam aren't included.
    std::int32_t getVisualParamCount() const { return std::int32_t(mVisualParamIndexMap.size()); }

    QDMotionController& getMotionController() { return mMotionController; }
    ESex getSex() const { return mSex; }
    // Only stores the value; the next updateVisualParams chooses weights by it.
    void setSex(ESex sex) { mSex = sex; }
    std::uint32_t getSkeletonSerialNum() const { return mSkeletonSerialNum; }
    void setSkeletonSerialNum(std::uint32_t num) { mSkeletonSerialNum = num; }
    const QDVector3& getHoverOffset() const { return mHoverOffset; }

    static std::vector<QDCharacter*> sInstances;
    // Shared by all characters, so one name has the same interned pointer in each of them.
    static QDStringTable sVisualParamNames;
    static bool sAllowInstancesChange;

protected:
    QDMotionController mMotionController;
    // The pointers are borrowed: neither removing an entry nor destroying the character frees what
    // they refer to.
    std::map<std::string, void*> mAnimationData;
    // Zero until a derived class sets it.
    float mPreferredPelvisHeight = 0.f;
    ESex mSex = SEX_FEMALE;
    std::uint32_t mSkeletonSerialNum = 0;
    QDPointer<QDPauseRequestHandle> mPauseRequest;

private:
    QDVisualParam* findVisualParamByName(const char* param_name) const;

    // Declared ahead of the map it walks, so it is given its value in the constructor's body, when
    // the map already exists.
    std::map<std::int32_t, QDVisualParam*>::iterator mCurIterator;
    // The owning map. It is ordered by id, which is also the order in which parameters are walked
    // and applied.
    std::map<std::int32_t, QDVisualParam*> mVisualParamIndexMap;
    // Compares addresses, not text, so a key must come from sVisualParamNames; an equal string
    // stored elsewhere finds nothing.
    std::map<const char*, QDVisualParam*> mVisualParamNameMap;
    QDVector3 mHoverOffset;
};

#endif
