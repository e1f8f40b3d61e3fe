#ifndef QD_QDWORLD_H
#define QD_QDWORLD_H

#include "qdhost.h"
#include "qdsingleton.h"
#include "qduuid.h"

#include <cstdint>
#include <list>
#include <memory>

class QDViewerRegion;

// The regions the viewer is connected to: one for each simulator that
// enabled a circuit to it. The application creates the one instance.
class QDWorld : public QDSimpleton<QDWorld>
{
public:
    QDWorld();
    ~QDWorld();
    QDWorld(const QDWorld&) = delete;
    QDWorld& operator=(const QDWorld&) = delete;

    // The region of that host, created when there is none yet.
    QDViewerRegion* addRegion(std::uint64_t region_handle, const QDHost& host);
    // Removes and deletes the region of that host.
    void removeRegion(const QDHost& host);

    QDViewerRegion* getRegion(const QDHost& host) const;
    QDViewerRegion* getRegionFromID(const QDUUID& region_id) const;

private:
    std::list<std::unique_ptr<QDViewerRegion>> mRegionList;
};

#endif
