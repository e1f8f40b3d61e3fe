#ifndef QD_QDVIEWERREGION_H
#define QD_QDVIEWERREGION_H

#include "qdhost.h"
#include "qduuid.h"

#include <boost/signals2.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

// A region of the world as the viewer knows it.
class QDViewerRegion
{
public:
    using caps_received_signal_t = boost::signals2::signal<void(const QDUUID&, QDViewerRegion*)>;
    using caps_received_slot_t = caps_received_signal_t::slot_type;

    explicit QDViewerRegion(const QDHost& host, std::uint64_t handle = 0);
    virtual ~QDViewerRegion();
    QDViewerRegion(const QDViewerRegion&) = delete;
    QDViewerRegion& operator=(const QDViewerRegion&) = delete;

    // The simulator the region runs on.
    virtual const QDHost& getHost() const { return mHost; }
    std::uint64_t getHandle() const { return mHandle; }

    const QDUUID& getRegionID() const { return mRegionID; }
    void setRegionID(const QDUUID& region_id) { mRegionID = region_id; }

    // Stores one granted capability. A "ViewerAsset" URL is replaced by the
    // environment variable VIEWERASSET when that is set.
    void setCapability(const std::string& name, const std::string& url);
    // The URL of the capability, or empty.
    std::string getCapability(const std::string& name) const;
    bool isCapabilityAvailable(const std::string& name) const;
    const std::string& getViewerAssetUrl() const { return mViewerAssetUrl; }

    bool capabilitiesReceived() const { return mCapabilitiesState == CAPABILITIES_STATE_RECEIVED; }
    // Marks the grant stored: every connected listener is called once with
    // the region's id and the region, then all of them are disconnected.
    void setCapabilitiesReceived();

    boost::signals2::connection setCapabilitiesReceivedCallback(const caps_received_slot_t& cb);

private:
    enum ECapabilitiesState
    {
        CAPABILITIES_STATE_INIT = 0,
        CAPABILITIES_STATE_ERROR = 1,
        CAPABILITIES_STATE_RECEIVED = 2
    };

    QDHost mHost;
    std::uint64_t mHandle;
    QDUUID mRegionID;
    std::string mViewerAssetUrl;
    ECapabilitiesState mCapabilitiesState = CAPABILITIES_STATE_INIT;
    caps_received_signal_t mCapabilitiesReceivedSignal;
    std::map<std::string, std::string> mCapabilities;
};

#endif
