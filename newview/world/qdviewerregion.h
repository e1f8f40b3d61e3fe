#ifndef QD_QDVIEWERREGION_H
#define QD_QDVIEWERREGION_H

#include "qdhost.h"

// A region of the world as the viewer knows it.
class QDViewerRegion
{
public:
    explicit QDViewerRegion(const QDHost& host);
    virtual ~QDViewerRegion();
    QDViewerRegion(const QDViewerRegion&) = delete;
    QDViewerRegion& operator=(const QDViewerRegion&) = delete;

    // The simulator the region runs on.
    virtual const QDHost& getHost() const { return mHost; }

private:
    QDHost mHost;
};

#endif
