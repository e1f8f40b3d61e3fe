#ifndef QD_QDMOTIONCONTROLLER_H
#define QD_QDMOTIONCONTROLLER_H

#include <cstdint>
#include <list>
#include <map>
#include <set>

#include "qdframetimer.h"
#include "qdjoint.h"
#include "qdmotion.h"
#include "qdposeblender.h"
#include "qduuid.h"

class QDCharacter;

using QDMotionConstructor = QDMotion* (*)(const QDUUID& id);

// The process-wide map from animation id to motion constructor. A null
// constructor marks an id whose motion failed to initialise.
class QDMotionRegistry
{
public:
    // False when the id already has an entry, even a null one.
    bool registerMotion(const QDUUID& id, QDMotionConstructor create);
    void markBad(const QDUUID& id);
    // Null for unknown and bad ids.
    QDMotion* createMotion(const QDUUID& id) const;
    bool hasEntry(const QDUUID& id) const { return mMotionTable.count(id) > 0; }
    void clear() { mMotionTable.clear(); }

private:
    std::map<QDUUID, QDMotionConstructor> mMotionTable;
};

// One character's motions by animation id through their lives (loading,
// loaded, active, deprecated), its animation clock, and the per-frame update
// with ease-in, ease-out and on-screen-size fading, feeding the pose blender.
class QDMotionController
{
public:
    using motion_list_t = std::list<QDMotion*>;
    using motion_set_t = std::set<QDMotion*>;

    QDMotionController();
    ~QDMotionController();
    QDMotionController(const QDMotionController&) = delete;
    QDMotionController& operator=(const QDMotionController&) = delete;

    void setCharacter(QDCharacter* character) { mCharacter = character; }

    bool registerMotion(const QDUUID& id, QDMotionConstructor create);
    QDMotion* createMotion(const QDUUID& id);
    bool startMotion(const QDUUID& id, float start_offset);
    bool stopMotionLocally(const QDUUID& id, bool stop_immediate);
    void removeMotion(const QDUUID& id);
    QDMotion* findMotion(const QDUUID& id) const;
    bool isMotionActive(QDMotion* motion) const { return motion && motion->isActive(); }
    bool isMotionLoading(QDMotion* motion) const { return mLoadingMotions.count(motion) > 0; }

    void updateMotions(bool force_update = false);
    void updateMotionsMinimal();
    void deactivateAllMotions();
    void flushAllMotions();
    void deleteAllMotions();
    void purgeExcessMotions();

    void pauseAllMotions();
    void unpauseAllMotions();
    bool isPaused() const { return mPaused; }
    std::uint32_t getPausedFrame() const { return mPausedFrame; }
    void setTimeFactor(float time_factor);
    float getTimeFactor() const { return mTimeFactor; }
    // Fixed time steps instead of continuous time; 0 switches them off.
    void setTimeStep(float step);
    float getAnimTime() const { return mAnimTime; }
    motion_list_t& getActiveMotions() { return mActiveMotions; }
    QDPoseBlender& getPoseBlender() { return mPoseBlender; }
    std::size_t getLoadedMotionCount() const { return mLoadedMotions.size(); }
    std::size_t getDeprecatedMotionCount() const { return mDeprecatedMotions.size(); }
    bool isDeprecated(QDMotion* motion) const { return mDeprecatedMotions.count(motion) > 0; }

    static QDMotionRegistry sRegistry;
    static float sCurrentTimeFactor;

protected:
    bool activateMotionInstance(QDMotion* motion, float time);
    bool deactivateMotionInstance(QDMotion* motion);
    void deprecateMotionInstance(QDMotion* motion);
    bool stopMotionInstance(QDMotion* motion, bool stop_immediate);
    void removeMotionInstance(QDMotion* motion);
    void updateLoadingMotions();
    void updateIdleMotion(QDMotion* motion);
    void updateMotionsByType(QDMotion::QDMotionBlendType blend_type);
    void sendStopCheck(QDMotion* motion);
    void initFailed(QDMotion* motion);

    float mTimeFactor;
    QDPoseBlender mPoseBlender;
    QDCharacter* mCharacter = nullptr;
    std::map<QDUUID, QDMotion*> mAllMotions;
    motion_set_t mLoadingMotions;
    motion_set_t mLoadedMotions;
    motion_list_t mActiveMotions;
    motion_set_t mDeprecatedMotions;
    QDFrameTimer mTimer;
    float mPrevTimerElapsed = 0.f;
    float mAnimTime = 0.f;
    float mLastTime = 0.f;
    bool mHasRunOnce = false;
    bool mPaused = false;
    std::uint32_t mPausedFrame = 0;
    float mTimeStep = 0.f;
    std::int32_t mTimeStepCount = 0;
    float mLastInterp = 0.f;
    std::uint8_t mJointSignature[2][QD_CHARACTER_MAX_ANIMATED_JOINTS] = {};
    std::uint32_t mLoadedMotionCountAtLastPurge = 0;
};

#endif
