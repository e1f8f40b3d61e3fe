/*
 * Keeps the state that a character has whatever its body: its motions, its visual parameters and
 * the data that motions share. Motion calls are handed on to the motion controller, with pausing
 * governed by how many holders a shared handle has. Visual parameters are owned through a map by
 * id, and a second map finds the same objects by interned lower-case name. Setting a weight and
 * showing it are separate steps: the setters store it, and updateVisualParams later applies what
 * has changed. Every character is also listed in a static vector from construction to destruction.
 */
#include "qdcharacter.h"

#include <algorithm>
#include <cctype>

#include "qderror.h"

std::vector<QDCharacter*> QDCharacter::sInstances;
QDStringTable QDCharacter::sVisualParamNames(1024);
// While this is false no character should be created or destroyed, for instance during a walk over
// sInstances. A breach is only logged; the list still changes.
bool QDCharacter::sAllowInstancesChange = true;

namespace
{
// A null pointer becomes an empty string. The cast to unsigned char matters because std::tolower
// is undefined for negative values, which a plain char can hold for non-ASCII bytes.
std::string toLower(const char* text)
{
    std::string lower(text ? text : "");
    for (char& c : lower)
    {
        c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower;
}
} // namespace

QDCharacter::QDCharacter()
{
    // Starts at the end, so getNextVisualParam returns null if it is called before
    // getFirstVisualParam.
    mCurIterator = mVisualParamIndexMap.end();
    if (!sAllowInstancesChange)
    {
        QD_LOG_ERROR() << "ASSERT (" << "sAllowInstancesChange" << ")";
    }
    sInstances.push_back(this);
    mMotionController.setCharacter(this);
    // This pointer is the character's own reference, the one that updateMotions discounts when it
    // looks for outside holders.
    mPauseRequest = new QDPauseRequestHandle();
}

QDCharacter::~QDCharacter()
{
    for (auto& entry : mVisualParamIndexMap)
    {
        if (!entry.second)
        {
            break;
        }
        // Deleting goes through the id map alone. The name map points at the same objects, so
        // deleting through it as well would free them twice.
        delete entry.second;
    }
    mVisualParamIndexMap.clear();
    mVisualParamNameMap.clear();

    // Removal overwrites this entry with the last one and drops the tail, which avoids shifting
    // but doesn't keep the order: destroying A in [A, B, C] leaves [C, B].
    auto it = std::find(sInstances.begin(), sInstances.end(), this);
    if (it == sInstances.end())
    {
        QD_LOG_ERROR() << "ASSERT (" << "i < size" << ")";
        return;
    }
    if (!sAllowInstancesChange)
    {
        QD_LOG_ERROR() << "ASSERT (" << "sAllowInstancesChange" << ")";
    }
    *it = sInstances.back();
    sInstances.pop_back();
}

// Null means either that there is no root joint yet or that the name is unknown; both are logged,
// so callers need only test the result.
QDJoint* QDCharacter::getJoint(const std::string& name)
{
    QDJoint* root = getRootJoint();
    QDJoint* joint = root ? root->findJoint(name) : nullptr;
    if (!joint)
    {
        QD_LOG_WARN() << "Failed to find joint.";
    }
    return joint;
}

bool QDCharacter::registerMotion(const QDUUID& id, QDMotionConstructor create)
{
    return mMotionController.registerMotion(id, create);
}

void QDCharacter::removeMotion(const QDUUID& id)
{
    mMotionController.removeMotion(id);
}

QDMotion* QDCharacter::findMotion(const QDUUID& id)
{
    return mMotionController.findMotion(id);
}

QDMotion* QDCharacter::createMotion(const QDUUID& id)
{
    return mMotionController.createMotion(id);
}

// An id for which the controller has no motion object counts as inactive; the lookup doesn't
// create one.
bool QDCharacter::isMotionActive(const QDUUID& id)
{
    QDMotion* motion = mMotionController.findMotion(id);
    return motion && mMotionController.isMotionActive(motion);
}

bool QDCharacter::startMotion(const QDUUID& id, float start_offset)
{
    return mMotionController.startMotion(id, start_offset);
}

bool QDCharacter::stopMotion(const QDUUID& id, bool stop_immediate)
{
    return mMotionController.stopMotionLocally(id, stop_immediate);
}

// Does nothing here; it is a hook for derived classes.
void QDCharacter::requestStopMotion(QDMotion*)
{
}

void QDCharacter::flushAllMotions()
{
    mMotionController.flushAllMotions();
}

void QDCharacter::deactivateAllMotions()
{
    mMotionController.deactivateAllMotions();
}

void QDCharacter::updateMotions(e_update_t update_type)
{
    if (update_type == HIDDEN_UPDATE)
    {
        mMotionController.updateMotionsMinimal();
        return;
    }
    // A count of 1 means that only mPauseRequest is left. With one outside holder the count is 2
    // and the motions stay paused; when that holder lets go, the next update that isn't hidden
    // resumes them. Hidden updates return before this test, so they never end a pause.
    if (mMotionController.isPaused() && mPauseRequest->getNumRefs() == 1)
    {
        mMotionController.unpauseAllMotions();
    }
    mMotionController.updateMotions(update_type == FORCE_UPDATE);
}

// The caller has to keep the returned pointer for as long as the pause should last. If it is
// dropped at once, the next normal or forced update resumes the motions.
QDPointer<QDPauseRequestHandle> QDCharacter::requestPause()
{
    mMotionController.pauseAllMotions();
    return mPauseRequest;
}

void QDCharacter::setAnimationData(const std::string& name, void* data)
{
    // Only the address is stored, so the data must stay alive until it is replaced or removed, and
    // readers must cast it back to the type that was stored.
    mAnimationData[name] = data;
}

void* QDCharacter::getAnimationData(const std::string& name)
{
    auto it = mAnimationData.find(name);
    return it == mAnimationData.end() ? nullptr : it->second;
}

void QDCharacter::removeAnimationData(const std::string& name)
{
    mAnimationData.erase(name);
}

void QDCharacter::dumpCharacter(QDJoint* joint)
{
    // Null marks the outer call, which prints the frame and starts at the root. The recursive
    // calls below pass real children, so the frame is printed once.
    if (!joint)
    {
        QD_LOG_INFO() << "DEBUG: Dumping Character @" << static_cast<const void*>(this);
        dumpCharacter(getRootJoint());
        QD_LOG_INFO() << "DEBUG: Done.";
        return;
    }
    QD_LOG_INFO() << "DEBUG: " << joint->getName() << " ("
                  << (joint->getParent() ? joint->getParent()->getName() : std::string("ROOT")) << ")";
    for (QDJoint* child : joint->getChildren())
    {
        dumpCharacter(child);
    }
}

QDVector3 QDCharacter::getVolumePos(std::int32_t, QDVector3&)
{
    return QDVector3();
}

QDJoint* QDCharacter::findCollisionVolume(std::int32_t)
{
    return nullptr;
}

std::int32_t QDCharacter::getCollisionVolumeID(std::string&)
{
    return -1;
}

QDVisualParam* QDCharacter::findVisualParamByName(const char* param_name) const
{
    // checkString only looks, so asking for an unknown name doesn't add it to the table. The
    // pointer it returns is the map key itself: "Height" and "HEIGHT" both become "height" and
    // give the same pointer.
    const char* interned = sVisualParamNames.checkString(toLower(param_name));
    if (!interned)
    {
        return nullptr;
    }
    auto it = mVisualParamNameMap.find(interned);
    return it == mVisualParamNameMap.end() ? nullptr : it->second;
}

bool QDCharacter::setVisualParamWeight(const QDVisualParam* which_param, float weight)
{
    // Goes by the id, not the pointer, so a parameter taken from another character sets this
    // character's own one. Unlike the two overloads below, a miss isn't logged.
    auto it = mVisualParamIndexMap.find(which_param->getID());
    if (it == mVisualParamIndexMap.end() || !it->second)
    {
        return false;
    }
    it->second->setWeight(weight);
    return true;
}

bool QDCharacter::setVisualParamWeight(const char* param_name, float weight)
{
    if (QDVisualParam* param = findVisualParamByName(param_name))
    {
        param->setWeight(weight);
        return true;
    }
    QD_LOG_WARN() << "QDCharacter::setVisualParamWeight() Invalid visual parameter: " << param_name;
    return false;
}

bool QDCharacter::setVisualParamWeight(std::int32_t index, float weight)
{
    auto it = mVisualParamIndexMap.find(index);
    if (it != mVisualParamIndexMap.end() && it->second)
    {
        it->second->setWeight(weight);
        return true;
    }
    QD_LOG_WARN() << "QDCharacter::setVisualParamWeight() Invalid visual parameter index: " << index;
    return false;
}

float QDCharacter::getVisualParamWeight(const char* param_name)
{
    if (QDVisualParam* param = findVisualParamByName(param_name))
    {
        return param->getWeight();
    }
    QD_LOG_WARN() << "QDCharacter::getVisualParamWeight() Invalid visual parameter: " << param_name;
    return 0.f;
}

float QDCharacter::getVisualParamWeight(std::int32_t index)
{
    auto it = mVisualParamIndexMap.find(index);
    if (it != mVisualParamIndexMap.end() && it->second)
    {
        return it->second->getWeight();
    }
    QD_LOG_WARN() << "QDCharacter::getVisualParamWeight() Invalid visual parameter index: " << index;
    return 0.f;
}

QDVisualParam* QDCharacter::getVisualParam(const char* param_name)
{
    if (QDVisualParam* param = findVisualParamByName(param_name))
    {
        return param;
    }
    QD_LOG_WARN() << "QDCharacter::getVisualParam() Invalid visual parameter: " << param_name;
    return nullptr;
}

QDVisualParam* QDCharacter::getVisualParam(std::int32_t id) const
{
    auto it = mVisualParamIndexMap.find(id);
    return it == mVisualParamIndexMap.end() ? nullptr : it->second;
}

void QDCharacter::clearVisualParamWeights()
{
    for (auto& entry : mVisualParamIndexMap)
    {
        QDVisualParam* param = entry.second;
        // Parameters that aren't tweakable keep their weight. The defaults are only stored here;
        // updateVisualParams applies them.
        if (param && param->isTweakable())
        {
            param->setWeight(param->getDefaultWeight());
        }
    }
}

// Takes ownership of the parameter. A second one with the same id replaces and deletes the first,
// so pointers to the old one must not be kept.
void QDCharacter::addVisualParam(QDVisualParam* param)
{
    std::int32_t index = param->getID();
    auto inserted = mVisualParamIndexMap.emplace(index, param);
    if (!inserted.second)
    {
        QDVisualParam* existing = inserted.first->second;
        QD_LOG_WARN() << "Visual parameter " << param->getName() << " already exists with same ID as "
                      << (existing ? existing->getName() : std::string());
        // The replaced parameter is no longer the character's; it goes now,
        // unless it is the one being added again.
        if (existing != param)
        {
            // Every name that leads to the old parameter has to go before the delete, since the
            // new one may have a different name and would leave the old key dangling.
            for (auto it = mVisualParamNameMap.begin(); it != mVisualParamNameMap.end();)
            {
                it = it->second == existing ? mVisualParamNameMap.erase(it) : std::next(it);
            }
            delete existing;
        }
        inserted.first->second = param;
    }
    // Without info the parameter can be reached by id only. If two ids share a name, the name
    // leads to the one added last.
    if (param->getInfo())
    {
        const char* interned = sVisualParamNames.addString(toLower(param->getName().c_str()));
        mVisualParamNameMap[interned] = param;
    }
}

// Needs a parameter with this id to have been added first; the new one is hung on the end of its
// chain and enters neither map. If there is none, nothing is linked and the caller still has the
// parameter.
void QDCharacter::addSharedVisualParam(QDVisualParam* param)
{
    std::int32_t index = param->getID();
    QDVisualParam* current = getVisualParam(index);
    if (current)
    {
        while (current->getNextParam())
        {
            current = current->getNextParam();
        }
        current->setNextParam(param);
        return;
    }
    QD_LOG_WARN() << "Shared visual parameter " << param->getName() << " does not already exist with ID "
                  << param->getID();
}

QDVisualParam* QDCharacter::getFirstVisualParam()
{
    // The walk uses one cursor per character, so a second walk begun inside the first moves the
    // outer one too.
    mCurIterator = mVisualParamIndexMap.begin();
    return mCurIterator == mVisualParamIndexMap.end() ? nullptr : mCurIterator->second;
}

QDVisualParam* QDCharacter::getNextVisualParam()
{
    if (mCurIterator == mVisualParamIndexMap.end())
    {
        return nullptr;
    }
    ++mCurIterator;
    return mCurIterator == mVisualParamIndexMap.end() ? nullptr : mCurIterator->second;
}

void QDCharacter::updateVisualParams()
{
    for (auto& entry : mVisualParamIndexMap)
    {
        QDVisualParam* param = entry.second;
        if (!param)
        {
            break;
        }
        if (param->isAnimating())
        {
            continue;
        }
        // The sexes are bit masks. If the parameter's mask shares no bit with the character's, its
        // default weight counts instead of the current one. Comparing with the last weight skips
        // apply for parameters that haven't changed.
        float effective_weight =
            (param->getSex() & mSex) ? param->getCurrentWeight() : param->getDefaultWeight();
        if (effective_weight != param->getLastWeight())
        {
            param->apply(mSex);
        }
    }
}

void QDCharacter::setHoverOffset(const QDVector3& hover_offset, bool)
{
    mHoverOffset = hover_offset;
}
