/*
 * Tests queued file reads and writes, run either on the caller's thread by updateClass or on a
 * worker thread. A test starts the class with initClass, queues requests through sLocal, lets them
 * run and then compares file contents and the byte counts its responders received. Buffers and the
 * completion log mostly belong to the fixture because they must outlive the requests that use
 * them. TearDown shuts the class down where a test has not.
 */
#include "qdlfsthread.h"

#include "qdapr.h"
#include "qdlogcapture.h"
#include "qdtemphome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace
{

// Records every completion, in order, under a shared lock.
struct Completions
{
    // Guards calls while a worker may be adding to it. Tests read the list without the lock, but
    // only in unthreaded mode or after cleanupClass.
    std::mutex mutex;
    std::vector<std::pair<std::string, std::int32_t>> calls;
};

// Holds only a reference to the log, so the log must outlive every responder.
class RecordingResponder : public QDLFSThread::Responder
{
public:
    RecordingResponder(Completions& log, std::string name) : mLog(log), mName(std::move(name)) {}

    // May run on the worker thread. The entry is added before the promise is fulfilled, so a test
    // woken by the future finds it in the log. With a promise in place, a second completion would
    // throw from set_value.
    void completed(std::int32_t bytes) override
    {
        std::lock_guard<std::mutex> lock(mLog.mutex);
        mLog.calls.emplace_back(mName, bytes);
        if (mPromise)
        {
            mPromise->set_value(bytes);
        }
    }

    // Must be called before the request is queued. Otherwise the worker could complete it first
    // and the future would never become ready.
    std::future<std::int32_t> future()
    {
        mPromise.emplace();
        return mPromise->get_future();
    }

private:
    Completions& mLog;
    std::string mName;
    std::optional<std::promise<std::int32_t>> mPromise;
};

class QDLFSThreadTest : public qdtest::TempHomeTest
{
protected:
    void SetUp() override { qd_init_apr(); }

    // A test that has already cleaned up leaves sLocal null. For the others the worker has to end
    // here, before the buffers and the log are destroyed with the fixture.
    void TearDown() override
    {
        if (QDLFSThread::sLocal)
        {
            QDLFSThread::cleanupClass();
        }
    }

    std::string path(const std::string& name) const { return mHome.path(name); }

    static std::string contents(const std::string& p)
    {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    static void put(const std::string& p, const std::string& data)
    {
        std::ofstream(p, std::ios::binary | std::ios::trunc) << data;
    }

    QDPointer<RecordingResponder> responder(const std::string& name)
    {
        return QDPointer<RecordingResponder>(new RecordingResponder(mCompletions, name));
    }

    // Queues a write of data, which the test keeps alive.
    QDLFSThread::handle_t write(const std::string& file, const std::string& data, std::int32_t offset,
                                const std::string& name, std::uint32_t priority = 0)
    {
        // A list never moves its elements, so pointers into earlier buffers stay good as more are
        // added. A growing vector could move short strings along with their characters.
        mBuffers.push_back(data);
        auto* buffer = reinterpret_cast<std::uint8_t*>(mBuffers.back().data());
        // The temporary QDPointer lasts until write returns, so by then the request needs a
        // reference of its own. An empty name means no responder at all.
        return QDLFSThread::sLocal->write(file, buffer, offset, static_cast<std::int32_t>(data.size()),
                                          name.empty() ? nullptr : responder(name).get(), priority);
    }

    Completions mCompletions;
    std::list<std::string> mBuffers;
};

// Offset 4 overwrites in place: 4 dots, 10 digits and 86 dots are still 100 bytes. Offset -1
// appends, and creates the file if there is none. The write into a missing folder fails, yet its
// responder is told, with 0 bytes.
TEST_F(QDLFSThreadTest, WritesLandWhereAskedAndReportTheirBytes)
{
    QDLFSThread::initClass(false);
    put(path("existing"), std::string(100, '.'));
    put(path("log"), "start");

    write(path("existing"), "0123456789", 4, "at4");
    write(path("log"), "+end", -1, "append");
    write(path("new"), "abc", -1, "create");
    write(path("nodir/file"), "abc", 0, "nodir");

    // Can start after queueing because without a worker the writes run only inside updateClass.
    qdtest::LogCapture capture;
    EXPECT_EQ(QDLFSThread::updateClass(0), 0);

    EXPECT_EQ(contents(path("existing")), "...." + std::string("0123456789") + std::string(86, '.'));
    EXPECT_EQ(contents(path("log")), "start+end");
    EXPECT_EQ(contents(path("new")), "abc");
    EXPECT_TRUE(capture.contains(QDError::LEVEL_WARN, "QDLFS: Unable to write file: " + path("nodir/file")));

    const std::vector<std::pair<std::string, std::int32_t>> expected = {
        {"at4", 10}, {"append", 4}, {"create", 3}, {"nodir", 0}};
    EXPECT_EQ(mCompletions.calls, expected);
}

// Priority 0 asks for an automatic one, and such requests run in the order queued. The third write
// carries a higher priority of its own and goes first, which gives "3124". The fourth has no
// responder, so only three completions are recorded.
TEST_F(QDLFSThreadTest, AutomaticPrioritiesKeepQueueOrder)
{
    QDLFSThread::initClass(false);
    write(path("a"), "1", -1, "first");
    write(path("a"), "2", -1, "second");
    write(path("a"), "3", -1, "urgent", 0x30000000);
    write(path("a"), "4", -1, "");

    QDLFSThread::updateClass(0);
    EXPECT_EQ(contents(path("a")), "3124");
    ASSERT_EQ(mCompletions.calls.size(), 3u);
    EXPECT_EQ(mCompletions.calls[0].first, "urgent");
    EXPECT_EQ(mCompletions.calls[1].first, "first");
    EXPECT_EQ(mCompletions.calls[2].first, "second");
}

// The warning appears as soon as the request is queued, but the responder hears of its 0 bytes
// only once the queue runs.
TEST_F(QDLFSThreadTest, EmptyRequestWarnsAndCompletesWithNothing)
{
    QDLFSThread::initClass(false);
    qdtest::LogCapture capture;
    write(path("empty"), "", 0, "empty");
    EXPECT_TRUE(capture.contains(QDError::LEVEL_WARN, "QDLFSThread: Request with numbytes = 0"));
    QDLFSThread::updateClass(0);
    ASSERT_EQ(mCompletions.calls.size(), 1u);
    EXPECT_EQ(mCompletions.calls[0].second, 0);
}

// Reading 4 bytes at offset 8 of 10 yields the last 2 and reports 2. Offset -1, which appends when
// writing, reads nothing here, and a missing file gives 0 as well.
TEST_F(QDLFSThreadTest, ReadRequestsFillTheBuffer)
{
    QDLFSThread::initClass(false);
    put(path("src"), "0123456789");
    struct Case
    {
        std::string file;
        std::int32_t offset;
        std::int32_t count;
        std::string read;
    };
    const std::vector<Case> cases = {{path("src"), 2, 4, "2345"},
                                     {path("src"), 8, 4, "89"},
                                     {path("src"), -1, 4, ""},
                                     {path("none"), 0, 4, ""}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file + " " + std::to_string(c.offset));
        mCompletions.calls.clear();
        // This buffer is local to the pass, which works because updateClass(0) finishes the
        // request before the pass ends.
        std::string buffer(static_cast<std::size_t>(c.count), '\0');
        QDLFSThread* lfs = QDLFSThread::sLocal;
        ASSERT_TRUE(lfs->addRequest(new QDLFSThread::Request(
            lfs, lfs->generateHandle(), 0x10000000, QDLFSThread::FILE_READ, c.file,
            reinterpret_cast<std::uint8_t*>(buffer.data()), c.offset, c.count, responder("read").get())));
        QDLFSThread::updateClass(0);
        ASSERT_EQ(mCompletions.calls.size(), 1u);
        EXPECT_EQ(mCompletions.calls[0].second, static_cast<std::int32_t>(c.read.size()));
        EXPECT_EQ(buffer.substr(0, c.read.size()), c.read);
    }
}

// How many requests run depends on timing, so both outcomes pass: one completed with 1 pending, or
// two completed with 0 pending.
TEST_F(QDLFSThreadTest, UnthreadedUpdateRunsAtLeastOneRequest)
{
    QDLFSThread::initClass(false);
    write(path("a"), "x", -1, "one");
    write(path("a"), "y", -1, "two");
    const std::int32_t pending = QDLFSThread::updateClass(1);
    EXPECT_GE(mCompletions.calls.size(), 1u);
    EXPECT_EQ(pending, static_cast<std::int32_t>(2 - mCompletions.calls.size()));
}

TEST_F(QDLFSThreadTest, WorkerThreadCarriesRequestsOut)
{
    QDLFSThread::initClass(true);
    mBuffers.push_back("threaded");
    QDPointer<RecordingResponder> done = responder("threaded");
    // Taken before the write is queued, as the worker may finish it at once.
    std::future<std::int32_t> bytes = done->future();
    QDLFSThread::sLocal->write(path("t"), reinterpret_cast<std::uint8_t*>(mBuffers.back().data()), 0, 8,
                               done.get());
    QDLFSThread::updateClass(1);

    // The limit only guards against a hang. The file is read right after this, so the responder
    // must not be called before the data is written.
    ASSERT_EQ(bytes.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(bytes.get(), 8);
    EXPECT_EQ(contents(path("t")), "threaded");
}

TEST_F(QDLFSThreadTest, CleanupAnswersEveryResponderOnce)
{
    // The unthreaded pass comes first because it checks the whole file. After a threaded pass,
    // leftovers in the same file could precede "abcdef".
    for (bool threaded : {false, true})
    {
        SCOPED_TRACE(threaded);
        mCompletions.calls.clear();
        QDLFSThread::initClass(threaded);
        if (threaded)
        {
            // A paused worker leaves the requests queued, or takes them: either
            // way each responder hears exactly once.
            QDLFSThread::sLocal->pause();
        }
        write(path("c"), "abc", -1, "a");
        write(path("c"), "def", -1, "b");
        // Without a worker, cleanup itself runs what is queued, so both writes reach the file and
        // report 3 bytes. With a paused worker, only the number of answers is certain.
        QDLFSThread::cleanupClass();
        EXPECT_EQ(QDLFSThread::sLocal, nullptr);
        EXPECT_EQ(mCompletions.calls.size(), 2u);
        if (!threaded)
        {
            const std::vector<std::pair<std::string, std::int32_t>> expected = {{"a", 3}, {"b", 3}};
            EXPECT_EQ(mCompletions.calls, expected);
            EXPECT_EQ(contents(path("c")), "abcdef");
        }
    }
}

// GoogleTest runs suites whose names end in DeathTest ahead of the others.
class QDLFSThreadDeathTest : public QDLFSThreadTest
{
protected:
    // Runs in the child: shows the fatal message on standard error.
    static void reportFatal()
    {
        qdtest::reportFatalOnStderr();
    }
};

TEST_F(QDLFSThreadDeathTest, MisuseIsFatal)
{
    // Earlier tests leave threads behind; a forked child must not inherit
    // their locks.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // setQuitting alone puts the class into its closing state while sLocal is still there to be
    // called. The class is started inside the statement, so only the child process has it and
    // TearDown in the parent finds nothing to clean up.
    EXPECT_DEATH(
        {
            reportFatal();
            QDLFSThread::initClass(true);
            QDLFSThread::sLocal->setQuitting();
            std::uint8_t byte = 0;
            QDLFSThread::sLocal->write(path("q"), &byte, 0, 1, nullptr);
        },
        "fatal: QDLFSThread::write called after QDLFSThread::cleanupClass");
    // The cast makes an operation that is neither a read nor a write, and its number comes back in
    // the message.
    EXPECT_DEATH(
        {
            reportFatal();
            QDLFSThread::initClass(false);
            QDLFSThread* lfs = QDLFSThread::sLocal;
            std::uint8_t byte = 0;
            auto* req = new QDLFSThread::Request(lfs, lfs->generateHandle(), 1, QDLFSThread::operation_t(7),
                                                 path("u"), &byte, 0, 1, nullptr);
            lfs->addRequest(req);
            QDLFSThread::updateClass(0);
        },
        "fatal: QDLFSThread::unknown operation: 7");
    // Without a worker or a call to updateClass the request is certain to be still in the queue
    // when deleteRequest is called.
    EXPECT_DEATH(
        {
            reportFatal();
            QDLFSThread::initClass(false);
            QDLFSThread* lfs = QDLFSThread::sLocal;
            std::uint8_t byte = 0;
            auto* req = new QDLFSThread::Request(lfs, lfs->generateHandle(), 1, QDLFSThread::FILE_WRITE,
                                                 path("d"), &byte, 0, 1, nullptr);
            lfs->addRequest(req);
            req->deleteRequest();
        },
        "fatal: Attempt to delete a queued QDLFSThread::Request!");
}

} // namespace
