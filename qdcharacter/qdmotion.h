/*
 * Declares what a motion is made of and the interface through which its controller drives it. A
 * motion owns one pose, the pose shares reference-counted joint states with the motion, and the
 * pose's weight sets how strongly they count. The timestamps and weights kept here are mostly
 * written by the controller, which derives easing in, easing out and stopping from them, while
 * derived classes supply durations, priority and the update itself.
 */
#ifndef QD_QDMOTION_H
#define QD_QDMOTION_H

#include <cstdint>
#include <limits>
#include <map>
#include <string>

#include "qdjoint.h"
#include "qdpointer.h"
#include "qdquaternion.h"
#include "qdrefcount.h"
#include "qduuid.h"
#include "qdvector3.h"

class QDCharacter;

// What one motion wants for one joint this frame. A priority of -1 means the
// owning motion's priority.
class QDJointState : public QDRefCount
{
public:
    // Bits that may be combined; each one set claims one row of the motion's joint signature.
    enum BlendPhase : std::uint32_t
    {
        POS = 0x1,
        ROT = 0x2,
        SCALE = 0x4
    };

    QDJointState() = default;
    explicit QDJointState(QDJoint* joint) : mJoint(joint) {}

    QDJoint* getJoint() const { return mJoint; }
    // Set the joint before adding the state to a pose or motion: the name and number are read
    // once, at that point.
    void setJoint(QDJoint* joint) { mJoint = joint; }
    std::uint32_t getUsage() const { return mUsage; }
    void setUsage(std::uint32_t usage) { mUsage = usage; }
    float getWeight() const { return mWeight; }
    void setWeight(float weight) { mWeight = weight; }
    const QDVector3& getPosition() const { return mPosition; }
    void setPosition(const QDVector3& pos) { mPosition = pos; }
    const QDQuaternion& getRotation() const { return mRotation; }
    void setRotation(const QDQuaternion& rot) { mRotation = rot; }
    const QDVector3& getScale() const { return mScale; }
    void setScale(const QDVector3& scale) { mScale = scale; }
    std::int32_t getPriority() const { return mPriority; }
    void setPriority(std::int32_t priority) { mPriority = priority; }

private:
    // A plain pointer that this class never deletes.
    QDJoint* mJoint = nullptr;
    std::uint32_t mUsage = 0;
    // Overwritten by QDPose::setWeight.
    float mWeight = 0.f;
    QDVector3 mPosition;
    QDQuaternion mRotation;
    QDVector3 mScale;
    std::int32_t mPriority = -1;
};

// A motion's joint states by joint name, with one weight for all of them.
class QDPose
{
public:
    using joint_map = std::map<std::string, QDPointer<QDJointState>>;

    // Keeps the first state stored under a joint name.
    bool addJointState(const QDPointer<QDJointState>& joint_state);
    // Null when no state has that name.
    QDJointState* findJointState(const std::string& name);
    void setWeight(float weight);
    float getWeight() const { return mWeight; }

    // Starts the walk over; null when the pose is empty.
    QDJointState* getFirstJointState();
    // Null after the last.
    QDJointState* getNextJointState();

    const joint_map& getJointStates() const { return mJointMap; }

private:
    joint_map mJointMap;
    float mWeight = 0.f;
    // Must be declared after the map it is initialised from. A copied pose would hold an iterator
    // into the source's map until getFirstJointState is called.
    joint_map::iterator mListIter = mJointMap.end();
};

// Priority at which a motion plays.
enum QDJointPriority : std::int32_t
{
    // From zero upwards the value is also the number of the highest bit set in the signature mask,
    // so the order matters and the masks have room for values up to 7.
    USE_MOTION_PRIORITY = -1,
    LOW_PRIORITY = 0,
    MEDIUM_PRIORITY,
    HIGH_PRIORITY,
    HIGHER_PRIORITY,
    HIGHEST_PRIORITY
};

// The base of every animation a character plays, keyframed or procedural.
// Its controller owns it and drives its life: initialise, activate, update
// every frame, stop, deactivate.
class QDMotion
{
public:
    enum QDMotionBlendType : std::int32_t
    {
        NORMAL_BLEND = 0,
        ADDITIVE_BLEND = 1
    };

    enum QDMotionInitStatus : std::int32_t
    {
        STATUS_FAILURE = 0,
        STATUS_SUCCESS = 1,
        // Not ready yet: the controller keeps the motion among the loading ones and calls
        // onInitialize again on later updates, so that method must bear repeated calls.
        STATUS_HOLD = 2
    };

    using DeactivateCallback = void (*)(void* userdata);

    explicit QDMotion(const QDUUID& id);
    virtual ~QDMotion();
    QDMotion(const QDMotion&) = delete;
    QDMotion& operator=(const QDMotion&) = delete;

    // isBlending, deactivate and addJointState use mPose directly, so an override returning
    // another pose would not be seen by them.
    virtual QDPose* getPose() { return &mPose; }
    virtual void setStopTime(float time);
    virtual bool getLoop() = 0;
    virtual float getDuration() = 0;
    // During this time the weight rises to full; zero means full weight at once.
    virtual float getEaseInDuration() = 0;
    virtual float getEaseOutDuration() = 0;
    virtual std::int32_t getPriority() = 0;
    virtual std::int32_t getNumJointMotions() { return 0; }
    virtual QDMotionBlendType getBlendType() = 0;
    // When the character covers fewer pixels than this on screen, the motion fades out and is no
    // longer evaluated.
    virtual float getMinPixelArea() = 0;
    virtual QDMotionInitStatus onInitialize(QDCharacter* character) = 0;
    // Time since activation; joint_mask holds one byte per joint number.
    // False when the motion has finished and wants to be stopped.
    virtual bool onUpdate(float time, std::uint8_t* joint_mask) = 0;
    virtual void onDeactivate() = 0;
    // True lets startMotion retire an instance that is still blending and run a new one beside it;
    // false makes it restart the same instance.
    virtual bool canDeprecate() { return true; }
    virtual bool onActivate() = 0;

    // Clears the stopped flag before onActivate runs. The controller puts the motion on its active
    // list itself, so calling this alone does not make it play.
    bool activate(float time);
    void deactivate();
    // True also for a motion at weight zero, such as one that has not played yet.
    bool isBlending() const { return mPose.getWeight() < 1.f; }
    void fadeOut();
    void fadeIn();
    void addJointState(const QDPointer<QDJointState>& joint_state);

    const std::string& getName() const { return mName; }
    void setName(const std::string& name) { mName = name; }
    const QDUUID& getID() const { return mID; }
    bool isStopped() const { return mStopped; }
    void setStopped(bool stopped) { mStopped = stopped; }
    bool isActive() const { return mActive; }
    float getActivationTimestamp() const { return mActivationTimestamp; }
    void setActivationTimestamp(float time) { mActivationTimestamp = time; }
    float getStopTime() const { return mStopTimestamp; }
    // The moment at which the controller stops the motion by itself, early enough for the ease-out
    // to end with the animation.
    float getSendStopTimestamp() const { return mSendStopTimestamp; }
    void setSendStopTimestamp(float time) { mSendStopTimestamp = time; }
    // The pose weight at the moment an ease began; the ease starts from there, so that an
    // interrupted blend does not jump.
    float getResidualWeight() const { return mResidualWeight; }
    void setResidualWeight(float weight) { mResidualWeight = weight; }
    float getFadeWeight() const { return mFadeWeight; }
    void setFadeWeight(float weight) { mFadeWeight = weight; }
    // Holds a single callback, which replaces any earlier one and is dropped once it has been
    // called.
    void setDeactivateCallback(DeactivateCallback cb, void* userdata)
    {
        mDeactivateCallback = cb;
        mDeactivateCallbackUserData = userdata;
    }
    // Row 0 position, row 1 rotation, row 2 scale.
    const std::uint8_t* getJointSignature(int row) const { return mJointSignature[row]; }

protected:
    QDPose mPose;
    // Starts out stopped, so a motion that finishes loading plays only if a start was asked for
    // meanwhile.
    bool mStopped = true;
    bool mActive = false;
    std::string mName;
    QDUUID mID;
    float mActivationTimestamp = 0.f;
    float mStopTimestamp = 0.f;
    // The largest float means that the motion never stops by itself.
    float mSendStopTimestamp = std::numeric_limits<float>::max();
    float mResidualWeight = 0.f;
    float mFadeWeight = 1.f;
    std::uint8_t mJointSignature[3][QD_CHARACTER_MAX_ANIMATED_JOINTS] = {};
    DeactivateCallback mDeactivateCallback = nullptr;
    void* mDeactivateCallbackUserData = nullptr;
};

#endif
