/*
 * Reads the description of an adjustable parameter from an XML node and runs the parameter's
 * weight, either set directly or eased towards a target. The description supplies limits, default,
 * group and names; a parameter without one falls back on fixed values. Parameters can be chained
 * through mNext, and weights and animation targets are passed down the chain. An animation begins
 * with setAnimationTarget, advances with each animate call and is brought onto its target by
 * stopAnimating.
 */
#include "qdvisualparam.h"

#include <algorithm>
#include <cctype>

#include "qderror.h"
#include "qdxmltree.h"

namespace
{
// Lives as long as the program, so the name getters can return a reference to it when there is no
// description.
const std::string sEmpty;

std::string toLower(const std::string& text)
{
    std::string lower(text);
    for (char& c : lower)
    {
        // The cast matters because std::tolower is undefined for negative values, which a plain
        // char can hold for bytes above 127.
        c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower;
}
} // namespace

// Returns false for an unknown sex or a missing name. What was read up to that point stays in the
// object; nothing is rolled back.
bool QDVisualParamInfo::parseXml(QDXmlTreeNode* node)
{
    // The keys are entered in the shared table once, on the first call, and the pointers are
    // reused for every later node.
    static const std::string* id_string = QDXmlTree::sAttributeKeys.insert("id");
    static const std::string* group_string = QDXmlTree::sAttributeKeys.insert("group");
    static const std::string* value_min_string = QDXmlTree::sAttributeKeys.insert("value_min");
    static const std::string* value_max_string = QDXmlTree::sAttributeKeys.insert("value_max");
    static const std::string* value_default_string = QDXmlTree::sAttributeKeys.insert("value_default");
    static const std::string* sex_string = QDXmlTree::sAttributeKeys.insert("sex");
    static const std::string* name_string = QDXmlTree::sAttributeKeys.insert("name");
    static const std::string* label_string = QDXmlTree::sAttributeKeys.insert("label");
    static const std::string* label_min_string = QDXmlTree::sAttributeKeys.insert("label_min");
    static const std::string* label_max_string = QDXmlTree::sAttributeKeys.insert("label_max");

    node->getFastAttributeS32(id_string, mID);

    std::uint32_t group = 0;
    // The range check comes before the cast, so a number outside the enum leaves mGroup as it was.
    if (node->getFastAttributeU32(group_string, group) && group < NUM_VISUAL_PARAM_GROUPS)
    {
        mGroup = EVisualParamGroup(group);
    }

    // The limits must be read before the default, which is clamped to them.
    node->getFastAttributeF32(value_min_string, mMinWeight);
    node->getFastAttributeF32(value_max_string, mMaxWeight);

    float default_weight = 0.f;
    if (node->getFastAttributeF32(value_default_string, default_weight))
    {
        // With limits 0 and 1, a default of 1.5 is stored as 1 and reported, and the node is still
        // accepted.
        mDefaultWeight = default_weight < mMinWeight ? mMinWeight : std::min(default_weight, mMaxWeight);
        if (mDefaultWeight != default_weight)
        {
            std::string name;
            // Read into a local because mName is not filled until further down.
            node->getFastAttributeString(name_string, name);
            QD_LOG_WARN() << "value_default attribute is out of range in node " << name << " " << default_weight;
        }
    }

    // The preset stands for a node that gives no sex; any other unknown word rejects the node.
    std::string sex = "both";
    node->getFastAttributeString(sex_string, sex);
    if (sex == "both")
    {
        mSex = SEX_BOTH;
    }
    else if (sex == "male")
    {
        mSex = SEX_MALE;
    }
    else if (sex == "female")
    {
        mSex = SEX_FEMALE;
    }
    else
    {
        QD_LOG_WARN() << "Avatar file: <param> has invalid sex attribute: " << sex;
        return false;
    }

    if (!node->getFastAttributeString(name_string, mName))
    {
        QD_LOG_WARN() << "Avatar file: <param> is missing name attribute";
        return false;
    }
    // The spelling from the node is kept so that the label fallback below shows its capitals,
    // while mName is held in lower case.
    std::string written_name = mName;
    mName = toLower(mName);

    if (!node->getFastAttributeString(label_string, mDisplayName))
    {
        mDisplayName = written_name;
    }
    if (!node->getFastAttributeString(label_min_string, mMinName))
    {
        mMinName = "Less";
    }
    if (!node->getFastAttributeString(label_max_string, mMaxName))
    {
        mMaxName = "More";
    }
    return true;
}

// Writes one tab-separated record with a tab after the last field too and no line end, so the
// caller has to separate records. Group and sex go out as their numbers.
void QDVisualParamInfo::toStream(std::ostream& out)
{
    out << mID << "\t";
    out << mName << "\t";
    out << mDisplayName << "\t";
    out << mMinName << "\t";
    out << mMaxName << "\t";
    out << int(mGroup) << "\t";
    out << mMinWeight << "\t";
    out << mMaxWeight << "\t";
    out << mDefaultWeight << "\t";
    out << int(mSex) << "\t";
}

// The copy points to the same next parameter but does not own it, otherwise both destructors would
// delete it. The chain must therefore outlive the copy's use of it.
QDVisualParam::QDVisualParam(const QDVisualParam& other)
    : mCurWeight(other.mCurWeight), mLastWeight(other.mLastWeight), mNext(other.mNext),
      mTargetWeight(other.mTargetWeight), mIsAnimating(other.mIsAnimating), mIsDummy(other.mIsDummy),
      mID(other.mID), mInfo(other.mInfo), mParamLocation(other.mParamLocation), mOwnsNext(false)
{
}

QDVisualParam::~QDVisualParam()
{
    // Deleting an owned next parameter runs its destructor in turn, so the deletion goes on down
    // the chain as far as each link is owned.
    if (mOwnsNext)
    {
        delete mNext;
    }
    mNext = nullptr;
}

const std::string& QDVisualParam::getName() const
{
    return mInfo ? mInfo->mName : sEmpty;
}

const std::string& QDVisualParam::getDisplayName() const
{
    return mInfo ? mInfo->mDisplayName : sEmpty;
}

const std::string& QDVisualParam::getMaxDisplayName() const
{
    return mInfo ? mInfo->mMaxName : sEmpty;
}

const std::string& QDVisualParam::getMinDisplayName() const
{
    return mInfo ? mInfo->mMinName : sEmpty;
}

EVisualParamGroup QDVisualParam::getGroup() const
{
    return mInfo ? mInfo->mGroup : VISUAL_PARAM_GROUP_TWEAKABLE;
}

// Without a description the getters report a range of 0 to 1, yet setWeight does not enforce it in
// that case.
float QDVisualParam::getMinWeight() const
{
    return mInfo ? mInfo->mMinWeight : 0.f;
}

float QDVisualParam::getMaxWeight() const
{
    return mInfo ? mInfo->mMaxWeight : 1.f;
}

float QDVisualParam::getDefaultWeight() const
{
    return mInfo ? mInfo->mDefaultWeight : 0.f;
}

ESex QDVisualParam::getSex() const
{
    return mInfo ? mInfo->mSex : SEX_BOTH;
}

bool QDVisualParam::isTweakable() const
{
    EVisualParamGroup group = getGroup();
    return group == VISUAL_PARAM_GROUP_TWEAKABLE || group == VISUAL_PARAM_GROUP_TWEAKABLE_NO_TRANSMIT;
}

void QDVisualParam::setWeight(float weight)
{
    // While animating, the weight is stored unclamped; for a tweakable parameter the target was
    // already clamped in setAnimationTarget.
    if (mIsAnimating || !mInfo)
    {
        mCurWeight = weight;
    }
    else
    {
        float min_weight = mInfo->mMinWeight;
        mCurWeight = weight < min_weight ? min_weight : std::min(weight, mInfo->mMaxWeight);
    }
    if (mNext)
    {
        // The weight is handed on as received, so each parameter applies its own limits. Given
        // 1.5, one with a maximum of 1 stores 1, while a next one with a maximum of 2 keeps 1.5.
        mNext->setWeight(weight);
    }
}

void QDVisualParam::setAnimationTarget(float target_value)
{
    // A dummy takes the value at once and is not marked as animating. The target is copied from
    // mCurWeight so that it matches the weight after clamping.
    if (mIsDummy)
    {
        setWeight(target_value);
        mTargetWeight = mCurWeight;
        return;
    }
    if (!mInfo)
    {
        mTargetWeight = target_value;
    }
    else if (isTweakable())
    {
        float min_weight = mInfo->mMinWeight;
        mTargetWeight = target_value < min_weight ? min_weight : std::min(target_value, mInfo->mMaxWeight);
    }
    mIsAnimating = true;
    if (mNext)
    {
        mNext->setAnimationTarget(target_value);
    }
}

// Here delta is the fraction of the remaining distance, not a time: from 0 towards 1, two steps of
// 0.5 give 0.5 and then 0.75. Only a delta of 1 lands on the target in one step.
void QDVisualParam::animate(float delta)
{
    if (mIsAnimating)
    {
        setWeight(mCurWeight + (mTargetWeight - mCurWeight) * delta);
    }
}

void QDVisualParam::stopAnimating()
{
    if (mIsAnimating && isTweakable())
    {
        // The flag is cleared first so that setWeight clamps the final value again.
        mIsAnimating = false;
        setWeight(mTargetWeight);
    }
}

// There is nothing to link at this level, so it reports success without using its arguments.
bool QDVisualParam::linkDrivenParams(visual_param_mapper, bool)
{
    return true;
}

void QDVisualParam::resetDrivenParams()
{
}

// Stores the pointer only: a parameter linked before is not deleted, and mOwnsNext keeps its
// value.
void QDVisualParam::setNextParam(QDVisualParam* next)
{
    mNext = next;
}

// Unlinks without deleting, after which the destructor no longer reaches that parameter.
void QDVisualParam::clearNextParam()
{
    mNext = nullptr;
}

void QDVisualParam::setParamLocation(EParamLocation loc)
{
    // A known location is not replaced directly by another known one. To move a parameter, set
    // LOC_UNKNOWN first and then the new location.
    if (loc == LOC_UNKNOWN || mParamLocation == LOC_UNKNOWN)
    {
        mParamLocation = loc;
    }
    else if (mParamLocation != loc)
    {
        QD_LOG_DEBUG() << "param location is already " << int(mParamLocation) << ", not slamming to " << int(loc);
    }
}
