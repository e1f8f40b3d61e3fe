#ifndef QD_QDAGENT_H
#define QD_QDAGENT_H

#include "qduuid.h"

class QDViewerRegion;

// The user's own avatar and its place in the world.
class QDAgent
{
public:
    // The region the agent is in; null before login and while disconnected.
    QDViewerRegion* getRegion() const { return mRegionp; }
    void setRegion(QDViewerRegion* regionp) { mRegionp = regionp; }

    // Sends the message being built reliably to the agent's region; drops
    // it while disconnecting or without a region.
    void sendReliableMessage();

    // The secure session id of the login reply; asset ids of uploads are
    // made from it and the transaction id.
    const QDUUID& getSecureSessionID() const { return mSecureSessionID; }
    void setSecureSessionID(const QDUUID& id) { mSecureSessionID = id; }

private:
    QDViewerRegion* mRegionp = nullptr;
    QDUUID mSecureSessionID;
};

extern QDAgent gAgent;
extern QDUUID gAgentID;
extern QDUUID gAgentSessionID;

#endif
