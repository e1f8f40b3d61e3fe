#ifndef QD_QDJOINT_H
#define QD_QDJOINT_H

#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "qdmatrix4.h"
#include "qdmatrix4a.h"
#include "qdquaternion.h"
#include "qduuid.h"
#include "qdvector3.h"
#include "qdxform.h"

// The most joints a character animates; joint numbers index per-joint tables
// of this size.
constexpr std::int32_t QD_CHARACTER_MAX_ANIMATED_JOINTS = 216;

// Per rigged mesh, the vector that mesh asks a joint to take. The mesh with
// the greatest id wins, whatever the order in which meshes arrived.
class QDVector3OverrideMap
{
public:
    using map_type = std::map<QDUUID, QDVector3>;

    // False (with a null id and a zero vector) when there is no override.
    bool findActiveOverride(QDUUID& mesh_id, QDVector3& pos) const;
    // Appends " [id: vector]" per entry in key order, "*" after the winner.
    void showJointVector3Overrides(std::ostringstream& os) const;

    std::uint32_t count() const { return std::uint32_t(mMap.size()); }
    void add(const QDUUID& mesh_id, const QDVector3& pos) { mMap[mesh_id] = pos; }
    bool remove(const QDUUID& mesh_id) { return mMap.erase(mesh_id) > 0; }
    void clear() { mMap.clear(); }
    const map_type& getMap() const { return mMap; }

private:
    map_type mMap;
};

// One node of a character's skeleton: a named transform with a parent and
// children whose world values are refreshed lazily, plus the per-mesh
// position and scale overrides of rigged attachments. A joint owns neither
// its parent nor its children.
class QDJoint
{
public:
    enum DirtyFlags : std::uint32_t
    {
        MATRIX_DIRTY = 0x1,
        ROTATION_DIRTY = 0x2,
        POSITION_DIRTY = 0x4,
        ALL_DIRTY = 0x7
    };

    enum SupportCategory : std::uint32_t
    {
        SUPPORT_BASE = 0,
        SUPPORT_EXTENDED = 1
    };

    QDJoint();
    explicit QDJoint(std::int32_t joint_num);
    // A private joint of a motion: numbered -2 and left out of
    // updateWorldMatrixChildren.
    QDJoint(const std::string& name, QDJoint* parent);
    virtual ~QDJoint();
    QDJoint(const QDJoint&) = delete;
    QDJoint& operator=(const QDJoint&) = delete;

    virtual bool isAnimatable() const { return true; }

    void addChild(QDJoint* child);
    void removeAllChildren();
    QDJoint* getRoot();
    QDJoint* findJoint(const std::string& name);

    const std::string& getName() const { return mName; }
    void setName(const std::string& name) { mName = name; }
    QDJoint* getParent() const { return mParent; }
    const std::vector<QDJoint*>& getChildren() const { return mChildren; }
    std::int32_t getJointNum() const { return mJointNum; }
    // Numbers outside -2 to 213 are a programming error (fatal).
    void setJointNum(std::int32_t joint_num);
    SupportCategory getSupport() const { return mSupport; }
    void setSupport(SupportCategory support) { mSupport = support; }
    void setSupport(const std::string& support);
    const QDVector3& getEnd() const { return mEnd; }
    void setEnd(const QDVector3& end) { mEnd = end; }
    bool getUpdateWorldMatrix() const { return mUpdateXform; }
    void setUpdateWorldMatrix(bool update) { mUpdateXform = update; }
    const QDVector3& getDefaultPosition() const { return mDefaultPosition; }
    void setDefaultPosition(const QDVector3& pos) { mDefaultPosition = pos; }
    const QDVector3& getDefaultScale() const { return mDefaultScale; }
    void setDefaultScale(const QDVector3& scale) { mDefaultScale = scale; }
    const QDVector3& getSkinOffset() const { return mSkinOffset; }
    void setSkinOffset(const QDVector3& offset) { mSkinOffset = offset; }
    std::uint32_t getDirtyFlags() const { return mDirtyFlags; }
    QDXformMatrix* getXform() { return &mXform; }

    const QDVector3& getPosition() const { return mXform.getPosition(); }
    const QDQuaternion& getRotation() const { return mXform.getRotation(); }
    const QDVector3& getScale() const { return mXform.getScale(); }
    // With use_overrides, an active attachment override wins over pos.
    void setPosition(const QDVector3& pos, bool use_overrides = false);
    // Non-finite rotations are ignored.
    void setRotation(const QDQuaternion& rot);
    void setScale(const QDVector3& scale, bool use_overrides = false);

    QDVector3 getWorldPosition();
    QDVector3 getLastWorldPosition() const { return mXform.getWorldPosition(); }
    QDQuaternion getWorldRotation();
    QDMatrix4 getWorldMatrix();
    const QDMatrix4a& getWorldMatrix4a();
    void setWorldPosition(const QDVector3& pos);
    void setWorldRotation(const QDQuaternion& rot);

    void updateWorldPRSParent();
    void updateWorldMatrixParent();
    void updateWorldMatrix();
    void updateWorldMatrixChildren();
    void touch(std::uint32_t flags = ALL_DIRTY);

    void addAttachmentPosOverride(const QDVector3& pos, const QDUUID& mesh_id, const std::string& av_info,
                                  bool& active_override_changed);
    void removeAttachmentPosOverride(const QDUUID& mesh_id, const std::string& av_info,
                                     bool& active_override_changed);
    bool hasAttachmentPosOverride(QDVector3& pos, QDUUID& mesh_id) const;
    void clearAttachmentPosOverrides();
    void getAllAttachmentPosOverrides(std::int32_t& num_pos_overrides, std::set<QDVector3>& distinct_pos_overrides) const;
    void updatePos(const std::string& av_info);

    void addAttachmentScaleOverride(const QDVector3& scale, const QDUUID& mesh_id, const std::string& av_info);
    void removeAttachmentScaleOverride(const QDUUID& mesh_id, const std::string& av_info);
    bool hasAttachmentScaleOverride(QDVector3& scale, QDUUID& mesh_id) const;
    void clearAttachmentScaleOverrides();
    void updateScale(const std::string& av_info);

    // Whether pos differs from the default position by more than a tenth of
    // a millimetre.
    bool aboveJointPosThreshold(const QDVector3& pos) const;

    const QDVector3OverrideMap& getPosOverrides() const { return mAttachmentPosOverrides; }
    const QDVector3OverrideMap& getScaleOverrides() const { return mAttachmentScaleOverrides; }
    const QDVector3& getPosBeforeOverrides() const { return mPosBeforeOverrides; }
    const QDVector3& getScaleBeforeOverrides() const { return mScaleBeforeOverrides; }

    // Names separated by spaces, colons or commas; empty names are kept.
    static void setDebugJointNames(const std::string& names);
    static const std::set<std::string>& getDebugJointNames() { return sDebugJointNames; }

    static std::int32_t sNumTouches;
    static std::int32_t sNumUpdates;

protected:
    QDMatrix4a mWorldMatrix;
    QDXformMatrix mXform;
    std::string mName;
    SupportCategory mSupport = SUPPORT_BASE;
    QDJoint* mParent = nullptr;
    QDVector3 mDefaultPosition;
    QDVector3 mDefaultScale;
    std::uint32_t mDirtyFlags = ALL_DIRTY;
    bool mUpdateXform = true;
    QDVector3 mSkinOffset;
    QDVector3 mEnd;
    std::int32_t mJointNum = -1;
    std::vector<QDJoint*> mChildren;
    QDVector3OverrideMap mAttachmentPosOverrides;
    QDVector3 mPosBeforeOverrides;
    QDVector3OverrideMap mAttachmentScaleOverrides;
    QDVector3 mScaleBeforeOverrides;

    static std::set<std::string> sDebugJointNames;

private:
    void init();
    void detachFromParent();
};

bool do_debug_joint(const std::string& name);
void showJointPosOverrides(const QDJoint& joint, const std::string& note, const std::string& av_info);
void showJointScaleOverrides(const QDJoint& joint, const std::string& note, const std::string& av_info);

#endif
