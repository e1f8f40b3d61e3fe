#ifndef QD_QDVISUALPARAM_H
#define QD_QDVISUALPARAM_H

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

class QDXmlTreeNode;

// Which bodies a character or parameter applies to; a bit set.
enum ESex
{
    SEX_FEMALE = 0x01,
    SEX_MALE = 0x02,
    SEX_BOTH = 0x03
};

// Where a live parameter lives.
enum EParamLocation
{
    LOC_UNKNOWN = 0,
    LOC_AV_SELF = 1,
    LOC_AV_OTHER = 2,
    LOC_WEARABLE = 3
};

// Groups 0 and 2 are the ones users tweak.
enum EVisualParamGroup
{
    VISUAL_PARAM_GROUP_TWEAKABLE = 0,
    VISUAL_PARAM_GROUP_ANIMATABLE = 1,
    VISUAL_PARAM_GROUP_TWEAKABLE_NO_TRANSMIT = 2,
    VISUAL_PARAM_GROUP_TRANSMIT_NOT_TWEAKABLE = 3,
    NUM_VISUAL_PARAM_GROUPS
};

// The definition of a visual parameter as read from a <param> element,
// shared by every parameter made from it.
class QDVisualParamInfo
{
    friend class QDVisualParam;

public:
    QDVisualParamInfo() = default;
    virtual ~QDVisualParamInfo() = default;

    virtual bool parseXml(QDXmlTreeNode* node);
    // Every field followed by a tab, no line end.
    virtual void toStream(std::ostream& out);

    std::int32_t getID() const { return mID; }
    const std::string& getName() const { return mName; }
    const std::string& getDisplayName() const { return mDisplayName; }
    const std::string& getMinName() const { return mMinName; }
    const std::string& getMaxName() const { return mMaxName; }
    EVisualParamGroup getGroup() const { return mGroup; }
    float getMinWeight() const { return mMinWeight; }
    float getMaxWeight() const { return mMaxWeight; }
    float getDefaultWeight() const { return mDefaultWeight; }
    ESex getSex() const { return mSex; }

protected:
    std::int32_t mID = -1;
    std::string mName;
    std::string mDisplayName;
    std::string mMinName;
    std::string mMaxName;
    EVisualParamGroup mGroup = VISUAL_PARAM_GROUP_TWEAKABLE;
    float mMinWeight = 0.f;
    float mMaxWeight = 1.f;
    float mDefaultWeight = 0.f;
    ESex mSex = SEX_BOTH;
};

// A live slider of a character's appearance: a weight, an optional
// animation towards a target, and a chain of shared parameters that follow
// its weight. A parameter owns the chain behind it.
class QDVisualParam
{
public:
    using visual_param_mapper = std::function<QDVisualParam*(std::int32_t)>;

    QDVisualParam() = default;
    // Copies every field, the chain link included; the copy does not own
    // the chain (see mOwnsNext).
    QDVisualParam(const QDVisualParam& other);
    QDVisualParam& operator=(const QDVisualParam&) = delete;
    virtual ~QDVisualParam();

    virtual void apply(ESex avatar_sex) = 0;
    virtual void setWeight(float weight);
    virtual void setAnimationTarget(float target_value);
    virtual void animate(float delta);
    virtual void stopAnimating();
    virtual bool linkDrivenParams(visual_param_mapper mapper, bool only_cross_params);
    virtual void resetDrivenParams();
    virtual void setAnimating(bool is_animating) { mIsAnimating = is_animating && !mIsDummy; }

    std::int32_t getID() const { return mID; }
    void setID(std::int32_t id) { mID = id; }
    QDVisualParamInfo* getInfo() const { return mInfo; }
    void setInfo(QDVisualParamInfo* info) { mInfo = info; }
    const std::string& getName() const;
    const std::string& getDisplayName() const;
    const std::string& getMaxDisplayName() const;
    const std::string& getMinDisplayName() const;
    EVisualParamGroup getGroup() const;
    float getMinWeight() const;
    float getMaxWeight() const;
    float getDefaultWeight() const;
    ESex getSex() const;

    // The target while animating, else the current weight.
    float getWeight() const { return mIsAnimating ? mTargetWeight : mCurWeight; }
    float getCurrentWeight() const { return mCurWeight; }
    float getLastWeight() const { return mLastWeight; }
    void setLastWeight(float weight) { mLastWeight = weight; }
    bool isAnimating() const { return mIsAnimating; }
    bool isDummy() const { return mIsDummy; }
    void setIsDummy(bool is_dummy) { mIsDummy = is_dummy; }
    bool isTweakable() const;

    QDVisualParam* getNextParam() const { return mNext; }
    void setNextParam(QDVisualParam* next);
    void clearNextParam();

    void setParamLocation(EParamLocation loc);
    EParamLocation getParamLocation() const { return mParamLocation; }

protected:
    float mCurWeight = 0.f;
    float mLastWeight = 0.f;
    QDVisualParam* mNext = nullptr;
    float mTargetWeight = 0.f;
    bool mIsAnimating = false;
    bool mIsDummy = false;
    std::int32_t mID = -1;
    QDVisualParamInfo* mInfo = nullptr;
    EParamLocation mParamLocation = LOC_UNKNOWN;
    // A copy shares the original's chain; only the original deletes it.
    bool mOwnsNext = true;
};

#endif
