#ifndef QD_QDVIEWERSTATS_H
#define QD_QDVIEWERSTATS_H

#include "qdsingleton.h"
#include "qdtrace.h"
#include "qdtracerecording.h"
#include "qdunits.h"

namespace QDStatViewer
{
// Packets lost in percent of those received, sampled once per frame.
extern QDTrace::SampleStatHandle<QDUnit<float, QDUnits::Percent>> PACKETS_LOST_PERCENT;
} // namespace QDStatViewer

// The viewer's statistics recording.
class QDViewerStats : public QDSingleton<QDViewerStats>
{
    QDSINGLETON(QDViewerStats);

public:
    QDTrace::Recording& getRecording() { return mRecording; }
    // Clears what was accumulated; the recording goes on running.
    void resetStats();

private:
    QDTrace::Recording mRecording;
};

#endif
