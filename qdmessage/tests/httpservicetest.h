#ifndef QD_HTTPSERVICETEST_H
#define QD_HTTPSERVICETEST_H

#include "httpcommon.h"
#include "httphandler.h"
#include "httprequest.h"
#include "httpstats.h"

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

// A handler that only notes that its request finished.
class SentinelHandler : public QDCore::HttpHandler
{
public:
    void onCompleted(QDCore::HttpHandle, QDCore::HttpResponse*) override { mDone = true; }

    bool mDone = false;
};

} // namespace qdtest

#endif
