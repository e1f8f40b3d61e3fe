#ifndef QD_HTTPBENCH_H
#define QD_HTTPBENCH_H

#include "httpcommon.h"
#include "httprequest.h"
#include "httpstats.h"

#include "qdhttptestserver.h"

#include <benchmark/benchmark.h>

#include <functional>

namespace qdbench
{

// The main of the HTTP benchmarks: runs the benchmarks named on the command
// line with the HTTP service running and a loopback test server that
// `server` points at meanwhile. `prepare` runs after the service is made and
// before its thread starts (policy classes); `finish` before the service is
// destroyed. 1 when the service could not start.
inline int runWithHttpService(int argc, char** argv, qdtest::HttpTestServer*& server,
                              const std::function<bool()>& prepare = {},
                              const std::function<void()>& finish = {})
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
    {
        return 1;
    }
    QDCore::QDHttp::initialize();
    // Made here, on the main thread, before the service thread can count.
    QDCore::HTTPStats::getInstance();
    int result = 0;
    {
        qdtest::HttpTestServer testServer;
        server = &testServer;
        QDCore::HttpRequest::createService();
        if ((!prepare || prepare()) && QDCore::HttpRequest::startThread())
        {
            benchmark::RunSpecifiedBenchmarks();
        }
        else
        {
            result = 1;
        }
        if (finish)
        {
            finish();
        }
        QDCore::HttpRequest::destroyService();
        server = nullptr;
    }
    benchmark::Shutdown();
    QDCore::QDHttp::cleanup();
    return result;
}

} // namespace qdbench

#endif
