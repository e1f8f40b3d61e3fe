#ifndef QD_QDLANDMARK_H
#define QD_QDLANDMARK_H

#include "qdframetimer.h"
#include "qduuid.h"
#include "qdvector3.h"
#include "qdvector3d.h"

#include <cstdint>
#include <functional>
#include <map>

class QDHost;
class QDMessageSystem;

// A remembered place: a global position (version 1) or a position inside a
// region (version 2), with a shared cache of region handles.
class QDLandmark
{
public:
    using region_handle_callback_t = std::function<void(const QDUUID& region_id, std::uint64_t region_handle)>;

    // Reads at most buffer_size bytes. Null when malformed.
    static QDLandmark* constructFromString(const char* buffer, std::int32_t buffer_size);

    bool getGlobalPos(QDVector3d& pos);
    bool getRegionID(QDUUID& region_id) const;
    QDVector3 getRegionPos() const { return mRegionPos; }

    static void registerCallbacks(QDMessageSystem* msg);
    // Calls back at once when the handle is cached (or the id is null), else
    // asks the host reliably and calls back when the reply arrives.
    static void requestRegionHandle(QDMessageSystem* msg, const QDHost& host, const QDUUID& region_id,
                                    region_handle_callback_t callback);
    static void processRegionIDAndHandle(QDMessageSystem* msg, void**);
    static void expireOldEntries();

private:
    QDLandmark() = default;
    explicit QDLandmark(const QDVector3d& pos);
    QDLandmark(const QDUUID& region_id, const QDVector3& region_pos);

    struct CacheInfo
    {
        std::uint64_t mRegionHandle = 0;
        QDFrameTimer mTimer;
    };

    QDUUID mRegionID;
    QDVector3 mRegionPos;
    bool mGlobalPositionKnown = false;
    QDVector3d mGlobalPos;

    static std::map<QDUUID, CacheInfo> mRegions;
    static std::multimap<QDUUID, region_handle_callback_t> sRegionCallbackMap;

    friend class QDLandmarkTest;
};

#endif
