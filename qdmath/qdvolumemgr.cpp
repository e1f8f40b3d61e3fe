/*
 * Shares generated volumes between users that ask for equal shape parameters and the same detail
 * level. The manager finds a group by parameter value, and the group builds the volume of a level
 * when that level is first referenced. References are counted per level and in total per group;
 * when unrefVolume finds the total at zero, the group is removed and deleted. Locking does nothing
 * until useMutex has created the mutex.
 */
#include "qdvolumemgr.h"

#include "qderror.h"
#include "qdmutex.h"

const float QDVolumeLODGroup::mDetailThresholds[DETAIL_LEVELS] = {0.03f, 0.06f, 0.24f, 3.0f};
const float QDVolumeLODGroup::mDetailScales[DETAIL_LEVELS] = {1.0f, 1.5f, 2.5f, 4.0f};

namespace
{

void reportFailedCheck(const char* condition)
{
    QD_LOG_ERROR() << "ASSERT (" << condition << ")";
}

} // namespace

QDVolumeLODGroup::QDVolumeLODGroup(const QDVolumeParams& params) : mVolumeParams(params)
{
}

QDVolumeLODGroup::~QDVolumeLODGroup()
{
    for (std::int32_t i = 0; i < DETAIL_LEVELS; ++i)
    {
        if (mLODRefs[i] != 0)
        {
            reportFailedCheck("mLODRefs[i] == 0");
        }
        mVolumeLODs[i] = nullptr;
    }
}

QDVolume* QDVolumeLODGroup::refLOD(std::int32_t detail)
{
    if (detail < 0 || detail >= DETAIL_LEVELS)
    {
        reportFailedCheck("detail >= 0 && detail < DETAIL_LEVELS");
        return nullptr;
    }
    ++mAccessCount[detail];
    ++mRefs;
    // A built volume stays in its slot when its level count returns to zero, so a later reference
    // reuses it while the group lives.
    if (mVolumeLODs[detail].isNull())
    {
        mVolumeLODs[detail] = new QDVolume(mVolumeParams, mDetailScales[detail], false, false);
    }
    ++mLODRefs[detail];
    return mVolumeLODs[detail].get();
}

bool QDVolumeLODGroup::derefLOD(QDVolume* volumep)
{
    if (!(mRefs > 0))
    {
        reportFailedCheck("mRefs > 0");
        return false;
    }
    --mRefs;
    for (std::int32_t i = 0; i < DETAIL_LEVELS; ++i)
    {
        // The level is found by pointer identity, so only a pointer handed out by refLOD of this
        // group matches.
        if (mVolumeLODs[i].get() == volumep)
        {
            if (!(mLODRefs[i] > 0))
            {
                reportFailedCheck("mLODRefs[i] > 0");
                return false;
            }
            --mLODRefs[i];
            return true;
        }
    }
    QD_LOG_ERROR() << "Deref of non-matching LOD in volume LOD group";
    return false;
}

bool QDVolumeLODGroup::cleanupRefs()
{
    if (mRefs == 0)
    {
        return true;
    }
    QD_LOG_WARN() << "Volume group has remaining refs:" << mRefs;
    // Zeroing the counts here also keeps the destructor from reporting the same references again.
    mRefs = 0;
    for (std::int32_t i = 0; i < DETAIL_LEVELS; ++i)
    {
        if (mLODRefs[i] > 0)
        {
            QD_LOG_WARN() << " LOD " << i << " refs = " << mLODRefs[i];
            mLODRefs[i] = 0;
            mVolumeLODs[i] = nullptr;
        }
    }
    QD_LOG_WARN() << mVolumeParams;
    return false;
}

std::int32_t QDVolumeLODGroup::getDetailFromTan(float tan_angle)
{
    std::int32_t i = 0;
    // A value equal to a threshold stays on the lower level. For example, 0.1 passes 0.03 and
    // 0.06, stops at 0.24 and gives level 2; anything above 0.24 gives 3.
    while (i < DETAIL_LEVELS - 1 && tan_angle > mDetailThresholds[i])
    {
        ++i;
    }
    return i;
}

float QDVolumeLODGroup::getVolumeScaleFromDetail(std::int32_t detail)
{
    if (detail < 0 || detail >= DETAIL_LEVELS)
    {
        reportFailedCheck("detail >= 0 && detail < DETAIL_LEVELS");
        return mDetailScales[0];
    }
    return mDetailScales[detail];
}

std::int32_t QDVolumeLODGroup::getVolumeDetailFromScale(float scale)
{
    // Finds the first level with a larger scale and steps back one: 2.0 is not below 1.5 but is
    // below 2.5, giving level 1. Scales under 1.0 give 0, and 4.0 or more gives 3.
    for (std::int32_t i = 1; i < DETAIL_LEVELS; ++i)
    {
        if (scale < mDetailScales[i])
        {
            return i - 1;
        }
    }
    return DETAIL_LEVELS - 1;
}

QDVolumeMgr::QDVolumeMgr() = default;

QDVolumeMgr::~QDVolumeMgr()
{
    // Has to run before the mutex is deleted, because cleanup locks it.
    cleanup();
    delete mDataMutex;
    mDataMutex = nullptr;
}

void QDVolumeMgr::lockMutex() const
{
    if (mDataMutex)
    {
        mDataMutex->lock();
    }
}

void QDVolumeMgr::unlockMutex() const
{
    if (mDataMutex)
    {
        mDataMutex->unlock();
    }
}

void QDVolumeMgr::useMutex()
{
    if (!mDataMutex)
    {
        mDataMutex = new QDMutex();
    }
}

bool QDVolumeMgr::cleanup()
{
    bool clean = true;
    lockMutex();
    for (auto& entry : mVolumeLODGroups)
    {
        QDVolumeLODGroup* group = entry.second;
        if (!group->cleanupRefs())
        {
            clean = false;
        }
        delete group;
    }
    // The keys point into the groups just deleted; clearing the map compares no keys, so they are
    // not read again.
    mVolumeLODGroups.clear();
    unlockMutex();
    return clean;
}

QDVolumeLODGroup* QDVolumeMgr::getGroup(const QDVolumeParams& volume_params) const
{
    QDVolumeLODGroup* group = nullptr;
    lockMutex();
    auto it = mVolumeLODGroups.find(&volume_params);
    if (it != mVolumeLODGroups.end())
    {
        group = it->second;
    }
    unlockMutex();
    return group;
}

QDVolume* QDVolumeMgr::refVolume(const QDVolumeParams& volume_params, std::int32_t detail)
{
    lockMutex();
    QDVolumeLODGroup* group = nullptr;
    auto it = mVolumeLODGroups.find(&volume_params);
    if (it == mVolumeLODGroups.end())
    {
        group = createNewGroup(volume_params);
    }
    else
    {
        group = it->second;
    }
    unlockMutex();
    return group->refLOD(detail);
}

void QDVolumeMgr::unrefVolume(QDVolume* volumep)
{
    if (!volumep || volumep->isUnique())
    {
        return;
    }

    lockMutex();
    auto it = mVolumeLODGroups.find(&volumep->getParams());
    if (it == mVolumeLODGroups.end())
    {
        QD_LOG_ERROR() << "Warning! Tried to cleanup unknown volume type! " << volumep->getParams();
        unlockMutex();
        return;
    }
    QDVolumeLODGroup* group = it->second;
    group->derefLOD(volumep);
    if (group->getNumRefs() == 0)
    {
        // The entry goes first because its key points into the group.
        mVolumeLODGroups.erase(it);
        delete group;
    }
    unlockMutex();
}

QDVolumeLODGroup* QDVolumeMgr::createNewGroup(const QDVolumeParams& volume_params)
{
    QDVolumeLODGroup* group = new QDVolumeLODGroup(volume_params);
    // The key is the address of the group's own copy of the parameters, so it stays valid after
    // the caller's object is gone.
    mVolumeLODGroups[group->getVolumeParams()] = group;
    return group;
}
