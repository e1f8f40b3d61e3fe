#ifndef QD_QDAPPVIEWER_H
#define QD_QDAPPVIEWER_H

#include "qdappcorehttp.h"

#include <string>

// True while the viewer is disconnecting from the grid.
extern bool gDisconnected;

// The running application.
class QDAppViewer
{
public:
    QDAppViewer();
    virtual ~QDAppViewer();
    QDAppViewer(const QDAppViewer&) = delete;
    QDAppViewer& operator=(const QDAppViewer&) = delete;

    // Disconnects from the grid, telling the user why.
    virtual void forceDisconnect(const std::string& message);

    QDAppCoreHttp& getAppCoreHttp() { return mAppCoreHttp; }

    static QDAppViewer* sInstance;

private:
    QDAppCoreHttp mAppCoreHttp;
};

#endif
