#ifndef QD_NETTESTSUPPORT_H
#define QD_NETTESTSUPPORT_H

#include "httpcommon.h"
#include "httpstats.h"
#include "qdapr.h"
#include "qdmessagesystem.h"
#include "qdtestsimulator.h"

#include <gtest/gtest.h>

// A test whose suite runs libcurl and the HTTP statistics; the statistics are
// made on the main thread before any service counts.
class QDNetHttpTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        QDCore::QDHttp::initialize();
        QDCore::HTTPStats::getInstance();
    }
    static void TearDownTestSuite() { QDCore::QDHttp::cleanup(); }
};

// Starts the message system (gMessageSystem) from the installed template file
// on an ephemeral port.
inline bool qdStartTestMessaging()
{
    if (!gAPRPoolp)
    {
        qd_init_apr();
    }
    return start_messaging_system(qdtest::installed_template_file(), 0, 1, 2, 3, false, "", nullptr, true,
                                  5.f, 100.f);
}

#endif
