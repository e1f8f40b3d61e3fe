#ifndef QD_QDAGENT_H
#define QD_QDAGENT_H

class QDViewerRegion;

// The user's own avatar and its place in the world.
class QDAgent
{
public:
    // The region the agent is in; null before login and while disconnected.
    QDViewerRegion* getRegion() const { return mRegionp; }
    void setRegion(QDViewerRegion* regionp) { mRegionp = regionp; }

private:
    QDViewerRegion* mRegionp = nullptr;
};

extern QDAgent gAgent;

#endif
