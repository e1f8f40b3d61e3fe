/*
 * Brings up APR, the timer, thread-safe reference counting and the master trace recorder in that
 * order, and takes them down in reverse. The flag and the pointer are reset on cleanup, so a later
 * initClass() starts APR and builds a recorder again.
 */
#include "qdcommon.h"

#include "qdapr.h"
#include "qdcleanup.h"
#include "qderror.h"
#include "qdrefcount.h"
#include "qdthread.h"
#include "qdtimer.h"
#include "qdtrace.h"

bool QDCommon::sAprInitialized = false;
QDTrace::ThreadRecorder* QDCommon::sMasterThreadRecorder = nullptr;

void QDCommon::initClass()
{
    if (!sAprInitialized)
    {
        qd_init_apr();
        sAprInitialized = true;
    }
    QDTimer::initClass();
    QDThreadSafeRefCount::initThreadSafeRefCount();
    assert_main_thread();
    // Without this test a repeated call would leak the recorder already in use.
    if (!sMasterThreadRecorder)
    {
        sMasterThreadRecorder = new QDTrace::ThreadRecorder();
        QDTrace::set_master_thread_recorder(sMasterThreadRecorder);
    }
}

void QDCommon::cleanupClass()
{
    delete sMasterThreadRecorder;
    sMasterThreadRecorder = nullptr;
    QDTrace::set_master_thread_recorder(nullptr);
    QDThreadSafeRefCount::cleanupThreadSafeRefCount();
    log_subsystem_cleanup(QDError::LEVEL_DEBUG, __FILE__, __LINE__, __PRETTY_FUNCTION__, "QDTimer");
    QDTimer::cleanupClass();
    if (sAprInitialized)
    {
        qd_cleanup_apr();
        sAprInitialized = false;
    }
}
