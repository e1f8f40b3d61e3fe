/*
 * Defines the packet loss statistic and the viewer's recording, which runs from construction and
 * restarts on reset.
 */
#include "qdviewerstats.h"

namespace QDStatViewer
{
QDTrace::SampleStatHandle<QDUnit<float, QDUnits::Percent>> PACKETS_LOST_PERCENT("packetslostpercentstat");
} // namespace QDStatViewer

QDViewerStats::QDViewerStats() : mRecording(QDTrace::Recording::STATE_RUNNING)
{
}

void QDViewerStats::resetStats()
{
    mRecording.restart();
}
