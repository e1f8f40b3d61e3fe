/*
 * Parses landmark text and turns a region-relative place into a global position. That conversion
 * needs the region's handle, which comes from the network: requestRegionHandle() sends the
 * question, processRegionIDAndHandle() stores the answer in a cache shared by all landmarks and
 * runs the waiting callbacks, and getGlobalPos() reads the cache. registerCallbacks() has to run
 * first so that replies are routed here. getGlobalPos() sends no request itself, so a caller that
 * gets false has to request the handle and try again.
 */
#include "qdlandmark.h"

#include "qderror.h"
#include "qdmessageprehash.h"
#include "qdmessagesystem.h"

#include <cstdio>
#include <string>

std::map<QDUUID, QDLandmark::CacheInfo> QDLandmark::mRegions;
// A multimap because several callers may wait for the same region; one reply serves them all.
std::multimap<QDUUID, QDLandmark::region_handle_callback_t> QDLandmark::sRegionCallbackMap;

namespace
{

constexpr float CACHE_EXPIRY_SECONDS = 60.f * 10.f;

} // namespace

QDLandmark::QDLandmark(const QDVector3d& pos) : mGlobalPositionKnown(true), mGlobalPos(pos)
{
}

// Leaves mGlobalPositionKnown false, so the global position is worked out later by getGlobalPos().
QDLandmark::QDLandmark(const QDUUID& region_id, const QDVector3& region_pos)
    : mRegionID(region_id), mRegionPos(region_pos)
{
}

// The result is allocated with new and no pointer to it is kept, so the caller owns it.
QDLandmark* QDLandmark::constructFromString(const char* buffer, std::int32_t buffer_size)
{
    if (!buffer || buffer_size <= 0)
    {
        QD_LOG_INFO("Landmark") << "Bad Landmark Asset: bad _DATA_ block.";
        return nullptr;
    }
    // Parse a copy bounded by the given length, so that a buffer without a
    // terminating NUL cannot be read past its end.
    const std::string text(buffer, std::size_t(buffer_size));
    const char* cur = text.c_str();
    int chars_read = 0;
    int count = 0;
    unsigned int version = 0;
    // The %n stores the characters consumed and does not add to count, so count is 1 when the
    // version was read. "Landmark version 2" with its newline is 19 characters; a buffer of
    // exactly 19 has no body and is rejected.
    count = std::sscanf(cur, "Landmark version %u\n%n", &version, &chars_read);
    if (count != 1 || chars_read >= buffer_size)
    {
        QD_LOG_INFO("Landmark") << "Bad Landmark Asset: bad _DATA_ block.";
        return nullptr;
    }
    cur += chars_read;

    if (version == 1)
    {
        QDVector3d pos;
        count = std::sscanf(cur, "position %lf %lf %lf\n%n", &pos.mdV[0], &pos.mdV[1], &pos.mdV[2], &chars_read);
        if (count != 3)
        {
            QD_LOG_INFO("Landmark") << "Bad Landmark Asset: bad _DATA_ block.";
            return nullptr;
        }
        QD_LOG_DEBUG("Landmark") << "Landmark read: " << pos;
        return new QDLandmark(pos);
    }
    if (version == 2)
    {
        char region_id_str[255];
        // The next scan starts at cur and overwrites chars_read with its own count, so the
        // header's length is saved for the total. With a 19-character header and a 47-character
        // region_id line, the buffer must be longer than 66.
        const int consumed = chars_read;
        count = std::sscanf(cur, "region_id %254s\n%n", region_id_str, &chars_read);
        if (count != 1 || consumed + chars_read >= buffer_size || !QDUUID::validate(region_id_str))
        {
            QD_LOG_INFO("Landmark") << "Bad Landmark Asset: bad _DATA_ block.";
            return nullptr;
        }
        QDUUID region_id(region_id_str);
        // Well-formed text can still spell the null id, which getRegionID() and getGlobalPos()
        // take to mean that there is no region.
        if (region_id.isNull())
        {
            QD_LOG_INFO("Landmark") << "Bad Landmark Asset: bad _DATA_ block.";
            return nullptr;
        }
        cur += chars_read;
        QDVector3 pos;
        count = std::sscanf(cur, "local_pos %f %f %f\n%n", &pos.mV[0], &pos.mV[1], &pos.mV[2], &chars_read);
        if (count != 3)
        {
            QD_LOG_INFO("Landmark") << "Bad Landmark Asset: bad _DATA_ block.";
            return nullptr;
        }
        return new QDLandmark(region_id, pos);
    }
    QD_LOG_INFO("Landmark") << "Encountered Unknown landmark version " << version;
    return nullptr;
}

// On false, pos is left untouched.
bool QDLandmark::getGlobalPos(QDVector3d& pos)
{
    if (mGlobalPositionKnown)
    {
        pos = mGlobalPos;
        return true;
    }
    if (mRegionID.isNull())
    {
        return false;
    }
    const auto it = mRegions.find(mRegionID);
    if (it == mRegions.end())
    {
        return false;
    }
    // The handle packs the region's origin, x in the upper 32 bits and y in the lower. For
    // 0x0003E8000003E900 that is x 256000 and y 256256, so a local position of 128, 20 becomes
    // 256128, 256276.
    const std::uint64_t handle = it->second.mRegionHandle;
    const std::uint32_t origin_x = std::uint32_t(handle >> 32);
    const std::uint32_t origin_y = std::uint32_t(handle & 0xFFFFFFFFu);
    if (origin_x == 0 || origin_y == 0)
    {
        return false;
    }
    mGlobalPos.mdV[0] = double(float(origin_x) + mRegionPos.mV[0]);
    mGlobalPos.mdV[1] = double(float(origin_y) + mRegionPos.mV[1]);
    mGlobalPos.mdV[2] = mRegionPos.mV[2];
    // From here on the result no longer depends on the cache entry, which may expire.
    mGlobalPositionKnown = true;
    pos = mGlobalPos;
    return true;
}

bool QDLandmark::getRegionID(QDUUID& region_id) const
{
    if (mRegionID.isNull())
    {
        return false;
    }
    region_id = mRegionID;
    return true;
}

void QDLandmark::registerCallbacks(QDMessageSystem* msg)
{
    msg->setHandlerFuncFast(_PREHASH_RegionIDAndHandleReply, processRegionIDAndHandle);
}

void QDLandmark::requestRegionHandle(QDMessageSystem* msg, const QDHost& host, const QDUUID& region_id,
                                     region_handle_callback_t callback)
{
    if (region_id.isNull())
    {
        QD_LOG_DEBUG("Landmark") << "requestRegionHandle: null";
        if (callback)
        {
            callback(region_id, 0);
        }
    }
    else if (const auto it = mRegions.find(region_id); it != mRegions.end())
    {
        if (callback)
        {
            QD_LOG_DEBUG("Landmark") << "requestRegionHandle: ready";
            callback(region_id, it->second.mRegionHandle);
        }
    }
    else
    {
        QD_LOG_DEBUG("Landmark") << "requestRegionHandle: upstream";
        // Without a callback the request is still sent, and its reply fills the cache that
        // getGlobalPos() reads.
        if (callback)
        {
            sRegionCallbackMap.emplace(region_id, std::move(callback));
        }
        QD_LOG_DEBUG("Landmark") << "Landmark requesting information about: " << region_id;
        msg->newMessageFast(_PREHASH_RegionHandleRequest);
        msg->nextBlockFast(_PREHASH_RequestBlock);
        msg->addUUIDFast(_PREHASH_RegionID, region_id);
        msg->sendReliable(host);
    }
    // Swept after the lookup, so an entry past its time can still answer this one call before it
    // is removed.
    expireOldEntries();
}

void QDLandmark::processRegionIDAndHandle(QDMessageSystem* msg, void**)
{
    QDUUID region_id;
    msg->getUUIDFast(_PREHASH_ReplyBlock, _PREHASH_RegionID, region_id);
    // emplace() keeps an existing entry, so the old one must go first or the new handle and timer
    // would be dropped.
    mRegions.erase(region_id);
    CacheInfo info;
    info.mTimer.setTimerExpirySec(CACHE_EXPIRY_SECONDS);
    msg->getU64Fast(_PREHASH_ReplyBlock, _PREHASH_RegionHandle, info.mRegionHandle);
    const std::uint64_t handle = info.mRegionHandle;
    mRegions.emplace(region_id, info);

    // The search starts afresh each round because a callback may call requestRegionHandle() and
    // change the map. Each callback is copied and its entry erased before it runs, so it cannot be
    // found a second time.
    for (auto it = sRegionCallbackMap.find(region_id); it != sRegionCallbackMap.end();
         it = sRegionCallbackMap.find(region_id))
    {
        region_handle_callback_t callback = it->second;
        sRegionCallbackMap.erase(it);
        callback(region_id, handle);
    }
}

void QDLandmark::expireOldEntries()
{
    for (auto it = mRegions.begin(); it != mRegions.end();)
    {
        if (it->second.mTimer.hasExpired())
        {
            // erase() returns the next valid iterator; incrementing the erased one would be
            // undefined.
            it = mRegions.erase(it);
        }
        else
        {
            ++it;
        }
    }
}
