/*
 * Checks that the common start and stop build and remove the trace recorder, APR, the timer and
 * the reference count mutex together.
 */
#include "qdcommon.h"

#include "qdapr.h"
#include "qdlogcapture.h"
#include "qdrefcount.h"
#include "qdtimer.h"
#include "qdtrace.h"

#include <gtest/gtest.h>

namespace
{

TEST(QDCommon, InitAndCleanupMayRepeat)
{
    // The second round shows that everything can be started again after a cleanup.
    for (int round = 0; round < 2; ++round)
    {
        QDCommon::initClass();
        QDTrace::ThreadRecorder* recorder = QDTrace::get_master_thread_recorder();
        ASSERT_NE(nullptr, recorder);
        QDCommon::initClass();
        EXPECT_EQ(recorder, QDTrace::get_master_thread_recorder());
        EXPECT_TRUE(qd_apr_is_initialized());
        EXPECT_NE(nullptr, gAPRPoolp);
        EXPECT_NE(nullptr, QDTimer::sTimer);
        EXPECT_NE(nullptr, QDThreadSafeRefCount::getMutex());

        qdtest::LogCapture log;
        // One cleanup undoes both calls of initClass(), so starts are not counted.
        QDCommon::cleanupClass();
        EXPECT_FALSE(qd_apr_is_initialized());
        EXPECT_EQ(nullptr, gAPRPoolp);
        EXPECT_EQ(nullptr, QDTimer::sTimer);
        EXPECT_EQ(nullptr, QDThreadSafeRefCount::getMutex());
        EXPECT_EQ(nullptr, QDTrace::get_master_thread_recorder());
        EXPECT_TRUE(log.contains(QDError::LEVEL_DEBUG, "QDTimer"));
    }
}

} // namespace
