#ifndef QD_HTTPBENCH_H
#define QD_HTTPBENCH_H

#include "httpcommon.h"
#include "httprequest.h"
#include "httpstats.h"

#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qdbench
{

// The loopback test server running in its own process (qdbenchserver), so
// that its threads do not share the benchmark's process.
class BenchServer
{
public:
    BenchServer()
    {
        int toChild[2];
        int fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0)
        {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, toChild[1]);
        posix_spawn_file_actions_addclose(&actions, fromChild[0]);
        char* args[] = {const_cast<char*>(QD_BENCH_SERVER), nullptr};
        const int spawned = posix_spawn(&mChild, QD_BENCH_SERVER, &actions, nullptr, args, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(toChild[0]);
        close(fromChild[1]);
        mToChild = fdopen(toChild[1], "w");
        mFromChild = fdopen(fromChild[0], "r");
        if (spawned != 0)
        {
            mChild = -1;
            return;
        }
        mPort = std::atoi(readLine().c_str());
    }

    ~BenchServer()
    {
        if (mToChild != nullptr)
        {
            std::fclose(mToChild);
        }
        if (mChild > 0)
        {
            int status = 0;
            waitpid(mChild, &status, 0);
        }
        if (mFromChild != nullptr)
        {
            std::fclose(mFromChild);
        }
    }

    BenchServer(const BenchServer&) = delete;
    BenchServer& operator=(const BenchServer&) = delete;

    bool running() const { return mPort > 0; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(mPort) + path; }

    std::size_t acceptedConnections()
    {
        std::fputs("accepted\n", mToChild);
        std::fflush(mToChild);
        return std::size_t(std::strtoull(readLine().c_str(), nullptr, 10));
    }

private:
    std::string readLine()
    {
        std::string line;
        for (int c = std::fgetc(mFromChild); c != EOF && c != '\n'; c = std::fgetc(mFromChild))
        {
            line.push_back(char(c));
        }
        return line;
    }

    pid_t mChild = -1;
    std::FILE* mToChild = nullptr;
    std::FILE* mFromChild = nullptr;
    int mPort = 0;
};

// The main of the HTTP benchmarks: runs the benchmarks named on the command
// line with the HTTP service running and the loopback test server process
// that `server` points at meanwhile. `prepare` runs after the service is made and
// before its thread starts (policy classes); `finish` before the service is
// destroyed. 1 when the service could not start.
inline int runWithHttpService(int argc, char** argv, BenchServer*& server,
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
        BenchServer testServer;
        server = &testServer;
        QDCore::HttpRequest::createService();
        if (testServer.running() && (!prepare || prepare()) && QDCore::HttpRequest::startThread())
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
