#ifndef QD_QDCOMMON_H
#define QD_QDCOMMON_H

namespace QDTrace
{
class ThreadRecorder;
}

// Starts and stops the process-wide services of the common library. Both may
// be called again: each step checks whether its service is already up.
class QDCommon
{
public:
    // Must run on the main thread.
    static void initClass();
    static void cleanupClass();

private:
    static bool sAprInitialized;
    static QDTrace::ThreadRecorder* sMasterThreadRecorder;
};

#endif
