/*
 * Owns the connected regions and finds them by host or by id with a linear search, the first match
 * winning.
 */
#include "qdworld.h"

#include "qdviewerregion.h"

QDWorld::QDWorld() = default;

QDWorld::~QDWorld() = default;

QDViewerRegion* QDWorld::addRegion(std::uint64_t region_handle, const QDHost& host)
{
    // A known host keeps its region and its old handle; region_handle is then ignored.
    if (QDViewerRegion* existing = getRegion(host))
    {
        return existing;
    }
    // The list holds owning pointers, so region addresses stay put as it grows.
    mRegionList.push_back(std::make_unique<QDViewerRegion>(host, region_handle));
    return mRegionList.back().get();
}

void QDWorld::removeRegion(const QDHost& host)
{
    // Pointers handed out for the region dangle after this.
    mRegionList.remove_if([&](const std::unique_ptr<QDViewerRegion>& region)
                          { return region->getHost() == host; });
}

QDViewerRegion* QDWorld::getRegion(const QDHost& host) const
{
    for (const auto& region : mRegionList)
    {
        if (region->getHost() == host)
        {
            return region.get();
        }
    }
    return nullptr;
}

QDViewerRegion* QDWorld::getRegionFromID(const QDUUID& region_id) const
{
    for (const auto& region : mRegionList)
    {
        if (region->getRegionID() == region_id)
        {
            return region.get();
        }
    }
    return nullptr;
}
