/*
 * Keeps what a region was granted. Capabilities arrive through setCapability and are looked up by
 * name, and setCapabilitiesReceived then announces the finished grant. Lookups before that are
 * answered from what is stored so far.
 */
#include "qdviewerregion.h"

#include "qderror.h"

#include <cstdlib>

QDViewerRegion::QDViewerRegion(const QDHost& host, std::uint64_t handle) : mHost(host), mHandle(handle)
{
}

QDViewerRegion::~QDViewerRegion() = default;

void QDViewerRegion::setCapability(const std::string& name, const std::string& url)
{
    std::string value = url;
    if (name == "ViewerAsset")
    {
        if (const char* overridden = std::getenv("VIEWERASSET"))
        {
            value = overridden;
        }
        mViewerAssetUrl = value;
    }
    mCapabilities[name] = value;
}

std::string QDViewerRegion::getCapability(const std::string& name) const
{
    // These two names are exempt from the warning; the lookup below runs either way.
    if (!capabilitiesReceived() && name != "Seed" && name != "ObjectMedia")
    {
        QD_LOG_WARN() << "getCapability called before caps received for " << name;
    }
    const auto found = mCapabilities.find(name);
    return found == mCapabilities.end() ? std::string() : found->second;
}

bool QDViewerRegion::isCapabilityAvailable(const std::string& name) const
{
    if (!capabilitiesReceived() && name != "Seed" && name != "ObjectMedia")
    {
        QD_LOG_WARN() << "isCapabilityAvailable called before caps received for " << name;
    }
    // A capability stored with an empty URL counts as available here.
    return mCapabilities.find(name) != mCapabilities.end();
}

void QDViewerRegion::setCapabilitiesReceived()
{
    // Set before the signal, so that listeners already see capabilitiesReceived() as true.
    mCapabilitiesState = CAPABILITIES_STATE_RECEIVED;
    mCapabilitiesReceivedSignal(mRegionID, this);
    // Listeners that want a later grant connect again.
    mCapabilitiesReceivedSignal.disconnect_all_slots();
}

boost::signals2::connection QDViewerRegion::setCapabilitiesReceivedCallback(const caps_received_slot_t& cb)
{
    return mCapabilitiesReceivedSignal.connect(cb);
}
