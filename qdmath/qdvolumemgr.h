#ifndef QD_QDVOLUMEMGR_H
#define QD_QDVOLUMEMGR_H

#include <cstdint>
#include <map>

#include "qdpointer.h"
#include "qdvolume.h"
#include "qdvolumeparams.h"

class QDMutex;

// The shared volumes of one set of shape parameters: one per detail level,
// each built on its first use, with the outstanding references per level.
class QDVolumeLODGroup
{
public:
    enum
    {
        DETAIL_LEVELS = 4
    };

    explicit QDVolumeLODGroup(const QDVolumeParams& params);
    ~QDVolumeLODGroup();
    QDVolumeLODGroup(const QDVolumeLODGroup&) = delete;
    QDVolumeLODGroup& operator=(const QDVolumeLODGroup&) = delete;

    // Counts one reference to the level and returns its volume, building it
    // on first use.
    QDVolume* refLOD(std::int32_t detail);
    // Gives back one reference to a volume of this group.
    bool derefLOD(QDVolume* volumep);
    std::int32_t getNumRefs() const { return mRefs; }
    const QDVolumeParams* getVolumeParams() const { return &mVolumeParams; }

    // The level for the tangent of the angle an object spans on screen.
    static std::int32_t getDetailFromTan(float tan_angle);
    // The generation scale of a level (0 to 3).
    static float getVolumeScaleFromDetail(std::int32_t detail);
    // The level whose scale a generation scale reaches.
    static std::int32_t getVolumeDetailFromScale(float scale);

    // Forgets outstanding references at shut-down, warning about each; true
    // when there were none.
    bool cleanupRefs();

    static const float mDetailThresholds[DETAIL_LEVELS];
    static const float mDetailScales[DETAIL_LEVELS];

    QDVolumeParams mVolumeParams;
    std::int32_t mRefs = 0;
    std::int32_t mLODRefs[DETAIL_LEVELS] = {0, 0, 0, 0};
    QDPointer<QDVolume> mVolumeLODs[DETAIL_LEVELS];
    std::int32_t mAccessCount[DETAIL_LEVELS] = {0, 0, 0, 0};
};

// Registry of the volumes shared by all objects of equal shape and detail.
class QDVolumeMgr
{
public:
    QDVolumeMgr();
    virtual ~QDVolumeMgr();
    QDVolumeMgr(const QDVolumeMgr&) = delete;
    QDVolumeMgr& operator=(const QDVolumeMgr&) = delete;

    // The group of the parameters, or null.
    virtual QDVolumeLODGroup* getGroup(const QDVolumeParams& volume_params) const;
    // The shared volume of the parameters at the level, with one reference
    // counted for the caller.
    virtual QDVolume* refVolume(const QDVolumeParams& volume_params, std::int32_t detail);
    // Gives back a reference taken by refVolume; a unique volume was never
    // registered and is ignored.
    virtual void unrefVolume(QDVolume* volumep);

    // Creates the mutex that guards the registry, unless there is one.
    void useMutex();

    // Reports and frees every group; true when none had references left.
    bool cleanup();

    std::size_t getGroupCount() const { return mVolumeLODGroups.size(); }

protected:
    // Files a new group with a copy of the parameters; called with the mutex
    // held.
    virtual QDVolumeLODGroup* createNewGroup(const QDVolumeParams& volume_params);

    void lockMutex() const;
    void unlockMutex() const;

    struct ParamsLess
    {
        bool operator()(const QDVolumeParams* a, const QDVolumeParams* b) const { return *a < *b; }
    };
    using volume_lod_group_map_t = std::map<const QDVolumeParams*, QDVolumeLODGroup*, ParamsLess>;

    volume_lod_group_map_t mVolumeLODGroups;
    QDMutex* mDataMutex = nullptr;
};

#endif
