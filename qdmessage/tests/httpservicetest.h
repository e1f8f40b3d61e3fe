#ifndef QD_HTTPSERVICETEST_H
#define QD_HTTPSERVICETEST_H

#include "httpcommon.h"
#include "httphandler.h"
#include "httprequest.h"
#include "httpstats.h"

#include <gtest/gtest.h>

namespace qdtest
{

// libcurl and the statistics for a test suite that runs the HTTP service;
// the statistics are made on the main thread before any service counts.
inline void setUpHttpSuite()
{
    QDCore::QDHttp::initialize();
    QDCore::HTTPStats::getInstance();
}

inline void tearDownHttpSuite()
{
    QDCore::QDHttp::cleanup();
}

// Makes the HTTP service and starts its worker thread.
inline void startHttpService()
{
    QDCore::HttpRequest::createService();
    QDCore::HttpRequest::startThread();
}

// A test whose suite runs the HTTP service.
class HttpSuiteTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { setUpHttpSuite(); }
    static void TearDownTestSuite() { tearDownHttpSuite(); }
};

// A handler that only notes that its request finished.
class SentinelHandler : public QDCore::HttpHandler
{
public:
    void onCompleted(QDCore::HttpHandle, QDCore::HttpResponse*) override { mDone = true; }

    bool mDone = false;
};

} // namespace qdtest

#endif
