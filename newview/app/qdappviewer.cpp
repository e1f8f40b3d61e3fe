/*
 * Keeps track of the latest application object and of the disconnecting state, which
 * forceDisconnect sets once; later calls return without logging their message.
 */
#include "qdappviewer.h"

#include "qderror.h"

bool gDisconnected = false;
QDAppViewer* QDAppViewer::sInstance = nullptr;

QDAppViewer::QDAppViewer()
{
    sInstance = this;
}

QDAppViewer::~QDAppViewer()
{
    if (sInstance == this)
    {
        sInstance = nullptr;
    }
}

void QDAppViewer::forceDisconnect(const std::string& message)
{
    if (gDisconnected)
    {
        return;
    }
    QD_LOG_WARN("AppViewer") << "Disconnecting: " << message;
    gDisconnected = true;
}
