#include "qdviewerregion.h"

QDViewerRegion::QDViewerRegion(const QDHost& host) : mHost(host)
{
}

QDViewerRegion::~QDViewerRegion() = default;
