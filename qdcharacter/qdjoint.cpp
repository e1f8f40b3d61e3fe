/*
 * Keeps a tree of skeleton joints whose world transforms are worked out only when asked for.
 * Setting a position, rotation or scale marks the joint and its descendants dirty through touch;
 * the world getters then climb to the parents, refresh what is dirty from the top down and clear
 * the flags. On top of this sits a layer of overrides keyed by mesh id: the first one saves the
 * joint's own value, the greatest id wins, and removing the last brings the saved value back.
 * Debug joint names choose which joints log these changes.
 */
#include "qdjoint.h"

#include <algorithm>

#include "qderror.h"
#include "qdexception.h"

std::int32_t QDJoint::sNumTouches = 0;
std::int32_t QDJoint::sNumUpdates = 0;
std::set<std::string> QDJoint::sDebugJointNames;

bool do_debug_joint(const std::string& name)
{
    const std::set<std::string>& names = QDJoint::getDebugJointNames();
    if (names.empty())
    {
        return false;
    }
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool QDVector3OverrideMap::findActiveOverride(QDUUID& mesh_id, QDVector3& pos) const
{
    // Both outputs are cleared first, so a false return leaves a null id and a zero vector rather
    // than old contents.
    mesh_id = QDUUID::null;
    pos.clear();
    if (mMap.empty())
    {
        return false;
    }
    // The map is ordered by id, so its last entry holds the greatest.
    const auto& winner = *mMap.rbegin();
    mesh_id = winner.first;
    pos = winner.second;
    return true;
}

void QDVector3OverrideMap::showJointVector3Overrides(std::ostringstream& os) const
{
    QDUUID active_id;
    QDVector3 active_pos;
    bool has_active = findActiveOverride(active_id, active_pos);
    for (const auto& entry : mMap)
    {
        os << " [" << entry.first << ": " << entry.second << "]";
        if (has_active && entry.first == active_id)
        {
            os << "*";
        }
    }
}

QDJoint::QDJoint()
{
    init();
    touch();
}

QDJoint::QDJoint(std::int32_t joint_num) : mJointNum(joint_num)
{
    init();
    touch();
}

QDJoint::QDJoint(const std::string& name, QDJoint* parent)
{
    init();
    // A joint built by name is left out of updateWorldMatrixChildren, along with everything below
    // it, as long as mUpdateXform stays false.
    mUpdateXform = false;
    mJointNum = -2;
    mName = name;
    if (parent)
    {
        parent->addChild(this);
    }
    touch();
}

void QDJoint::init()
{
    mName = "unnamed";
    mXform.setScaleChildOffset(true);
    mXform.setChanged(QDXform::SCALED);
}

// Unlinks this joint on both sides so that no neighbour keeps a pointer to it. The children are
// not deleted; each becomes a root.
QDJoint::~QDJoint()
{
    detachFromParent();
    removeAllChildren();
}

// Marks nothing dirty by itself, so a caller that goes on using the joint must touch it
// afterwards, as addChild does.
void QDJoint::detachFromParent()
{
    if (!mParent)
    {
        return;
    }
    std::vector<QDJoint*>& siblings = mParent->mChildren;
    auto it = std::find(siblings.begin(), siblings.end(), this);
    if (it != siblings.end())
    {
        siblings.erase(it);
    }
    mXform.setParent(nullptr);
    mParent = nullptr;
}

void QDJoint::addChild(QDJoint* child)
{
    // A joint has one parent at most: adding it elsewhere moves it, and adding it to the same
    // parent again puts it last without a duplicate.
    if (child->mParent)
    {
        child->detachFromParent();
        child->touch();
    }
    mChildren.push_back(child);

    // Never link a transform cycle: a child whose transform is already an
    // ancestor of ours keeps no transform parent.
    QDXform* child_xform = &child->mXform;
    if (child_xform->getParent() != &mXform)
    {
        bool is_ancestor = false;
        for (QDXform* up = mXform.getParent(); up; up = up->getParent())
        {
            if (up == child_xform)
            {
                is_ancestor = true;
                break;
            }
        }
        if (!is_ancestor)
        {
            child_xform->setParent(&mXform);
        }
    }
    child->mParent = this;
    child->touch();
}

void QDJoint::removeAllChildren()
{
    for (QDJoint* child : mChildren)
    {
        // Cleared here directly, because detachFromParent would erase from mChildren while the
        // loop runs over it.
        child->mXform.setParent(nullptr);
        child->mParent = nullptr;
        child->touch();
    }
    mChildren.clear();
}

QDJoint* QDJoint::getRoot()
{
    QDJoint* joint = this;
    while (joint->mParent)
    {
        joint = joint->mParent;
    }
    return joint;
}

// Searches depth first, starting with this joint, so of several joints with the same name the
// first one met is returned.
QDJoint* QDJoint::findJoint(const std::string& name)
{
    if (name == mName)
    {
        return this;
    }
    for (QDJoint* child : mChildren)
    {
        if (QDJoint* found = child->findJoint(name))
        {
            return found;
        }
    }
    return nullptr;
}

void QDJoint::setJointNum(std::int32_t joint_num)
{
    mJointNum = joint_num;
    // The sum is compared as unsigned so that one test covers both ends: -2 becomes 0 and passes,
    // while -3 becomes 4294967295 and is reported. The number is already stored by then.
    if (std::uint32_t(joint_num + 2) >= std::uint32_t(QD_CHARACTER_MAX_ANIMATED_JOINTS))
    {
        QD_LOG_INFO() << "QD_CHARACTER_MAX_ANIMATED_JOINTS needs to be increased";
        QD_LOG_ERROR() << "joint_num " << joint_num << " + 2 is too large for "
                       << QD_CHARACTER_MAX_ANIMATED_JOINTS;
    }
}

void QDJoint::setSupport(const std::string& support)
{
    if (support == "extended")
    {
        mSupport = SUPPORT_EXTENDED;
    }
    else
    {
        if (support != "base")
        {
            QD_LOG_WARN() << "unknown support string " << support;
        }
        mSupport = SUPPORT_BASE;
    }
}

namespace
{

// The value a joint is to take: the active attachment override when overrides
// are used and one is active, else the requested one. For a joint being
// debugged, logs the override and any change with its context and stack.
QDVector3 resolve_override(const std::string& joint_name, const char* context_name, const char* label,
                           const QDVector3OverrideMap& overrides, bool use_overrides,
                           const QDVector3& requested, const QDVector3& current)
{
    QDVector3 value(requested);
    QDUUID mesh_id;
    QDVector3 active_override;
    if (use_overrides && overrides.findActiveOverride(mesh_id, active_override))
    {
        if (requested != active_override && do_debug_joint(joint_name))
        {
            QDContextScope context(context_name);
            QD_LOG_DEBUG("Avatar") << " joint " << joint_name << " requested_" << label << " " << requested
                                   << " overriden by attachment " << active_override;
        }
        value = active_override;
    }
    if (value != current && do_debug_joint(joint_name))
    {
        QDContextScope context(context_name);
        QDCallStack cs;
        QD_LOG_DEBUG("Avatar") << " joint " << joint_name << " set " << label << " " << value;
        QD_LOG_DEBUG("Avatar") << "CONTEXT:\n====================\n" << QDContextStatus() << "====================";
        QD_LOG_DEBUG("Avatar") << "STACK:\n====================\n" << cs << "====================";
    }
    return value;
}

// The value overrides give a joint: the active one, else the value from
// before any override. For a joint being debugged, logs the winner.
QDVector3 winning_override(const std::string& joint_name, const std::string& av_info, const char* update_name,
                           const char* label, const QDVector3OverrideMap& overrides, const QDVector3& before)
{
    QDVector3 value;
    QDUUID mesh_id;
    if (overrides.findActiveOverride(mesh_id, value))
    {
        if (do_debug_joint(joint_name))
        {
            QD_LOG_DEBUG("Avatar") << "av " << av_info << " joint " << joint_name << " " << update_name
                                   << ", winner of " << overrides.count() << " is mesh " << mesh_id << " "
                                   << label << " " << value;
        }
        return value;
    }
    if (do_debug_joint(joint_name))
    {
        QD_LOG_DEBUG("Avatar") << "av " << av_info << " joint " << joint_name << " " << update_name
                               << ", winner is " << label << "BeforeOverrides " << before;
    }
    return before;
}

} // namespace

// An active override replaces the requested value without telling the caller. When the result
// equals the present position the method returns early, and the subtree keeps its valid matrices.
void QDJoint::setPosition(const QDVector3& requested_pos, bool use_overrides)
{
    const QDVector3 pos = resolve_override(getName(), "setPosition", "pos", mAttachmentPosOverrides,
                                           use_overrides, requested_pos, getPosition());
    if (pos == getPosition())
    {
        return;
    }
    mXform.setPosition(pos);
    touch(MATRIX_DIRTY | POSITION_DIRTY);
}

void QDJoint::setRotation(const QDQuaternion& rot)
{
    // A NaN or infinite rotation is dropped and the old one kept, since it would otherwise spread
    // to the world transform of each descendant.
    if (!rot.isFinite())
    {
        return;
    }
    mXform.setRotation(rot);
    touch(MATRIX_DIRTY | ROTATION_DIRTY);
}

void QDJoint::setScale(const QDVector3& requested_scale, bool use_overrides)
{
    const QDVector3 scale = resolve_override(getName(), "setScale", "scale", mAttachmentScaleOverrides,
                                             use_overrides, requested_scale, getScale());
    if (scale == getScale())
    {
        return;
    }
    mXform.setScale(scale);
    touch(ALL_DIRTY);
}

QDVector3 QDJoint::getWorldPosition()
{
    updateWorldPRSParent();
    return mXform.getWorldPosition();
}

QDQuaternion QDJoint::getWorldRotation()
{
    updateWorldPRSParent();
    return mXform.getWorldRotation();
}

QDMatrix4 QDJoint::getWorldMatrix()
{
    updateWorldMatrixParent();
    return mXform.getWorldMatrix();
}

// The reference points at the joint's own cached matrix, so its contents change with later updates
// and it must not outlive the joint.
const QDMatrix4a& QDJoint::getWorldMatrix4a()
{
    updateWorldMatrixParent();
    return mWorldMatrix;
}

void QDJoint::setWorldPosition(const QDVector3& pos)
{
    if (!mParent)
    {
        setPosition(pos);
        return;
    }
    // Keeps the joint's world rotation and scale, swaps in the new translation (row 3), and
    // multiplies by the parent's inverse to get the local one. Under a parent that is only moved
    // by (1, 0, 0), a target of (3, 0, 0) gives (2, 0, 0).
    QDMatrix4 temp_matrix = getWorldMatrix();
    temp_matrix.mMatrix[3][0] = pos.mV[VX];
    temp_matrix.mMatrix[3][1] = pos.mV[VY];
    temp_matrix.mMatrix[3][2] = pos.mV[VZ];

    QDMatrix4 parent_world_matrix = mParent->getWorldMatrix();
    QDMatrix4 inv_parent_world_matrix = parent_world_matrix;
    inv_parent_world_matrix.invert();
    temp_matrix *= inv_parent_world_matrix;

    setPosition(QDVector3(temp_matrix.mMatrix[3]));
}

void QDJoint::setWorldRotation(const QDQuaternion& rot)
{
    if (!mParent)
    {
        setRotation(rot);
        return;
    }
    QDMatrix4 temp_mat(rot);
    QDMatrix4 parent_rot_mat = mParent->getWorldMatrix();
    // With the translation cleared, only the parent's rotating part is undone. Under a parent
    // turned 30 degrees about an axis, a target of 90 about the same axis gives a local 60.
    parent_rot_mat.mMatrix[3][0] = 0.f;
    parent_rot_mat.mMatrix[3][1] = 0.f;
    parent_rot_mat.mMatrix[3][2] = 0.f;
    parent_rot_mat.invert();
    temp_mat *= parent_rot_mat;

    setRotation(QDQuaternion(temp_mat));
}

// Climbs only while joints are dirty: touch hands its flags down the tree, so a clean joint has no
// dirty ancestor to visit. The parent is refreshed first because the child's world values build on
// it. MATRIX_DIRTY stays set, as mWorldMatrix isn't rebuilt here.
void QDJoint::updateWorldPRSParent()
{
    if (mDirtyFlags & (ROTATION_DIRTY | POSITION_DIRTY))
    {
        if (mParent)
        {
            mParent->updateWorldPRSParent();
        }
        mXform.update();
        mDirtyFlags &= ~(ROTATION_DIRTY | POSITION_DIRTY);
    }
}

void QDJoint::updateWorldMatrixParent()
{
    if (mDirtyFlags & MATRIX_DIRTY)
    {
        if (mParent)
        {
            mParent->updateWorldMatrixParent();
        }
        updateWorldMatrix();
    }
}

void QDJoint::updateWorldMatrix()
{
    if (mDirtyFlags & MATRIX_DIRTY)
    {
        ++sNumUpdates;
        mXform.updateMatrix(false);
        mWorldMatrix.loadu(mXform.getWorldMatrix());
        mDirtyFlags = 0;
    }
}

// Works downwards and doesn't check upwards, so the ancestors of the starting joint have to be up
// to date already. A joint with mUpdateXform false ends its branch.
void QDJoint::updateWorldMatrixChildren()
{
    if (!mUpdateXform)
    {
        return;
    }
    updateWorldMatrix();
    for (QDJoint* child : mChildren)
    {
        child->updateWorldMatrixChildren();
    }
}

// Adds the flags to this joint and its descendants. When all are set here already the walk stops,
// because the earlier touch passed them down; this keeps repeated changes between two reads cheap.
// That shortcut relies on flags being cleared from the parents first.
void QDJoint::touch(std::uint32_t flags)
{
    std::uint32_t new_flags = mDirtyFlags | flags;
    if (new_flags == mDirtyFlags)
    {
        return;
    }
    ++sNumTouches;
    mDirtyFlags = new_flags;
    std::uint32_t child_flags = flags;
    // Turning a joint moves its children in the world even though their local positions stay the
    // same.
    if (flags & ROTATION_DIRTY)
    {
        child_flags |= POSITION_DIRTY;
    }
    for (QDJoint* child : mChildren)
    {
        child->touch(child_flags);
    }
}

// The flag reports whether the winning position changed, not whether an override was added. With
// an override from a greater id in force, one from a smaller id is stored but leaves the joint
// where it is; the first override sets the flag even if it equals the present position.
void QDJoint::addAttachmentPosOverride(const QDVector3& pos, const QDUUID& mesh_id, const std::string& av_info,
                                       bool& active_override_changed)
{
    active_override_changed = false;
    if (mesh_id.isNull())
    {
        return;
    }
    QDUUID before_id;
    QDVector3 before_pos;
    bool had_before = mAttachmentPosOverrides.findActiveOverride(before_id, before_pos);
    // Saved only before the first override; later the present position may itself be an override
    // and would be the wrong value to go back to.
    if (!mAttachmentPosOverrides.count())
    {
        if (do_debug_joint(getName()))
        {
            QD_LOG_DEBUG("Avatar") << "av " << av_info << " joint " << getName() << " saving m_posBeforeOverrides "
                                   << getPosition();
        }
        mPosBeforeOverrides = getPosition();
    }
    mAttachmentPosOverrides.add(mesh_id, pos);
    QDUUID after_id;
    QDVector3 after_pos;
    mAttachmentPosOverrides.findActiveOverride(after_id, after_pos);
    if (had_before && before_pos == after_pos)
    {
        return;
    }
    active_override_changed = true;
    if (do_debug_joint(getName()))
    {
        QD_LOG_DEBUG("Avatar") << "av " << av_info << " joint " << getName() << " addAttachmentPosOverride for mesh "
                               << mesh_id << " pos " << pos;
    }
    updatePos(av_info);
}

void QDJoint::removeAttachmentPosOverride(const QDUUID& mesh_id, const std::string& av_info,
                                          bool& active_override_changed)
{
    active_override_changed = false;
    if (mesh_id.isNull())
    {
        return;
    }
    QDUUID before_id;
    QDVector3 before_pos;
    mAttachmentPosOverrides.findActiveOverride(before_id, before_pos);
    if (!mAttachmentPosOverrides.remove(mesh_id))
    {
        return;
    }
    QDUUID after_id;
    QDVector3 after_pos;
    // Taking away a mesh that wasn't winning, or one whose successor has the same position,
    // changes nothing visible. With no override left the test fails and updatePos restores the
    // saved position.
    if (mAttachmentPosOverrides.findActiveOverride(after_id, after_pos) && after_pos == before_pos)
    {
        return;
    }
    active_override_changed = true;
    if (do_debug_joint(getName()))
    {
        QD_LOG_DEBUG("Avatar") << "av " << av_info << " joint " << getName() << " removeAttachmentPosOverride for "
                               << mesh_id;
        showJointPosOverrides(*this, "remove", av_info);
    }
    updatePos(av_info);
}

bool QDJoint::hasAttachmentPosOverride(QDVector3& pos, QDUUID& mesh_id) const
{
    return mAttachmentPosOverrides.findActiveOverride(mesh_id, pos);
}

void QDJoint::clearAttachmentPosOverrides()
{
    if (mAttachmentPosOverrides.count())
    {
        mAttachmentPosOverrides.clear();
        setPosition(mPosBeforeOverrides);
    }
}

// The count covers all overrides while the set keeps differing positions only: three meshes with
// two sharing a position give 3 and 2. The set is added to, not cleared, so a caller can gather
// several joints in one.
void QDJoint::getAllAttachmentPosOverrides(std::int32_t& num_pos_overrides,
                                           std::set<QDVector3>& distinct_pos_overrides) const
{
    num_pos_overrides = std::int32_t(mAttachmentPosOverrides.count());
    for (const auto& entry : mAttachmentPosOverrides.getMap())
    {
        distinct_pos_overrides.insert(entry.second);
    }
}

void QDJoint::updatePos(const std::string& av_info)
{
    setPosition(winning_override(getName(), av_info, "updatePos", "pos", mAttachmentPosOverrides,
                                 mPosBeforeOverrides));
}

// Works like the position version but has no changed flag: updateScale runs after each add, and
// setScale returns early when the winning scale is the present one.
void QDJoint::addAttachmentScaleOverride(const QDVector3& scale, const QDUUID& mesh_id, const std::string& av_info)
{
    if (mesh_id.isNull())
    {
        return;
    }
    if (!mAttachmentScaleOverrides.count())
    {
        if (do_debug_joint(getName()))
        {
            QD_LOG_DEBUG("Avatar") << "av " << av_info << " joint " << getName()
                                   << " saving m_scaleBeforeOverrides " << getScale();
        }
        mScaleBeforeOverrides = getScale();
    }
    mAttachmentScaleOverrides.add(mesh_id, scale);
    if (do_debug_joint(getName()))
    {
        QD_LOG_DEBUG("Avatar") << "av " << av_info << " joint " << getName() << " addAttachmentScaleOverride for mesh "
                               << mesh_id << " scale " << scale;
    }
    updateScale(av_info);
}

void QDJoint::removeAttachmentScaleOverride(const QDUUID& mesh_id, const std::string& av_info)
{
    if (mesh_id.isNull())
    {
        return;
    }
    if (!mAttachmentScaleOverrides.remove(mesh_id))
    {
        return;
    }
    if (do_debug_joint(getName()))
    {
        QD_LOG_DEBUG("Avatar") << "av " << av_info << " joint " << getName() << " removeAttachmentScaleOverride for "
                               << mesh_id;
        showJointScaleOverrides(*this, "remove", av_info);
    }
    updateScale(av_info);
}

bool QDJoint::hasAttachmentScaleOverride(QDVector3& scale, QDUUID& mesh_id) const
{
    return mAttachmentScaleOverrides.findActiveOverride(mesh_id, scale);
}

void QDJoint::clearAttachmentScaleOverrides()
{
    if (mAttachmentScaleOverrides.count())
    {
        mAttachmentScaleOverrides.clear();
        setScale(mScaleBeforeOverrides);
    }
}

void QDJoint::updateScale(const std::string& av_info)
{
    setScale(winning_override(getName(), av_info, "updateScale", "scale", mAttachmentScaleOverrides,
                              mScaleBeforeOverrides));
}

bool QDJoint::aboveJointPosThreshold(const QDVector3& pos) const
{
    QDVector3 diff = pos - mDefaultPosition;
    // Compares squares, which needs no square root: an offset of 0.0002 gives 4e-8 against a limit
    // of 1e-8 and counts, 0.00005 gives 2.5e-9 and doesn't.
    const float max_joint_pos_offset = 0.0001f;
    return diff.lengthSquared() > max_joint_pos_offset * max_joint_pos_offset;
}

// Splits at spaces, colons and commas and replaces the whole earlier set: "mHead,mNeck" gives two
// names. Two separators in a row give an empty name as well.
void QDJoint::setDebugJointNames(const std::string& names)
{
    std::set<std::string> names_found;
    std::string::size_type start = 0;
    while (true)
    {
        std::string::size_type sep = names.find_first_of(" :,", start);
        names_found.insert(names.substr(start, sep == std::string::npos ? std::string::npos : sep - start));
        if (sep == std::string::npos)
        {
            break;
        }
        start = sep + 1;
    }
    sDebugJointNames = names_found;
}

// Prints the saved position first, then the overrides in id order with the winner marked.
void showJointPosOverrides(const QDJoint& joint, const std::string& note, const std::string& av_info)
{
    std::ostringstream os;
    os << joint.getPosBeforeOverrides();
    joint.getPosOverrides().showJointVector3Overrides(os);
    QD_LOG_DEBUG("Avatar") << av_info << " joint " << joint.getName() << " " << note << " " << os.str();
}

void showJointScaleOverrides(const QDJoint& joint, const std::string& note, const std::string& av_info)
{
    std::ostringstream os;
    os << joint.getScaleBeforeOverrides();
    joint.getScaleOverrides().showJointVector3Overrides(os);
    QD_LOG_DEBUG("Avatar") << av_info << " joint " << joint.getName() << " " << note << " " << os.str();
}
