/*
 * Launches a helper program through QDProcess and checks launch errors, end notices, killing, and
 * data passing through the child's standard streams. Each post on the "mainloop" pump is a tick
 * that moves pipe data and polls for ended children, so a test controls progress by posting. The
 * end of a child arrives on the pump named in the postend parameter, which QDProcessTest collects
 * in mEnds. The last fixture skips the child and drives the pipe classes directly over an APR
 * pipe, where each tick has a predictable result.
 */
#include "qdprocess.h"

#include "qdapr.h"
#include "qderrorcontrol.h"
#include "qdevents.h"
#include "qdlogcapture.h"
#include "qdprocesspipe.h"
#include "qdtemphome.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

// The helper's first argument chooses what it does, such as "exit" with a code, "wait" until its
// input closes, or "echo".
const std::string CHILD = QD_TEST_CHILD;

QDEventPump& mainloop()
{
    return QDEventPumps::getInstance()->obtain("mainloop");
}

// Posts on "mainloop" until the condition holds; false after a generous bound.
bool pumpUntil(const std::function<bool()>& done)
{
    // A steady clock keeps changes of the system time from shortening or stretching the limit.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > bound)
        {
            return false;
        }
        // The posted value does not matter; the post itself makes the pump's listeners do their
        // work.
        mainloop().post(QDSD());
        std::this_thread::yield();
    }
    return true;
}

// Blocks until the child has ended, leaving it to be reaped by APR's poll.
void waitForExit(int pid)
{
    siginfo_t info;
    // WNOWAIT leaves the ended child waitable. Reaping it here would take the exit status away
    // from APR's poll, and the test would see a lost child. An interrupted call is repeated; any
    // other error ends the wait.
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR)
    {
    }
}

QDProcess::Params childParams(const std::vector<std::string>& args)
{
    QDProcess::Params params;
    params.executable = CHILD;
    for (const std::string& arg : args)
    {
        params.args.add(arg);
    }
    return params;
}

void addFiles(QDProcess::Params& params, const std::vector<std::string>& types)
{
    for (const std::string& type : types)
    {
        // The position in the list picks the stream: {"", "pipe"} asks for nothing special on
        // stdin and for a pipe on stdout.
        params.files.add(QDProcess::FileParam(type));
    }
}

// EXC is named by the caller and F is deduced. An exception of another type passes through and
// fails the test, so a match also proves the type.
template <typename EXC, typename F> std::string thrownText(F&& f)
{
    try
    {
        f();
    }
    catch (const EXC& e)
    {
        return e.what();
    }
    return "(nothing thrown)";
}

// Runs at INFO so that the polling loops do not format debug lines.
class QDProcessTest : public qdtest::TempHomeTest
{
protected:
    void SetUp() override
    {
        qd_init_apr();
        // The level is global to the process, so it is saved here and put back in TearDown().
        mLevel = QDError::getDefaultLevel();
        QDError::setDefaultLevel(QDError::LEVEL_INFO);
        // An invented name gives each test its own pump, so a notice from one test cannot reach
        // the listener of another.
        mPostendName = QDEventPump::inventName("postend");
        mPostendConnection = QDEventPumps::getInstance()->obtain(mPostendName).listen(
            "test",
            [this](const QDSD& event)
            {
                mEnds.push_back(event);
                // Pipe listeners add to the same list, which makes the order of output and end
                // comparable.
                mOrder.push_back("end");
                return false;
            });
    }

    void TearDown() override
    {
        // The listener captures this fixture, so it has to be cut off before the fixture is
        // destroyed.
        mPostendConnection.disconnect();
        QDError::setDefaultLevel(mLevel);
    }

    // Without this the child's end is not announced to mEnds, and waitForEnd() would run into its
    // time limit.
    QDProcess::Params withPostend(QDProcess::Params params)
    {
        params.postend = mPostendName;
        return params;
    }

    // Waits for the child first and ticks afterwards, so its output and its exit are both there by
    // the first tick. It stops as soon as mEnds holds anything, so a test that launches a second
    // child must clear mEnds before calling it again.
    bool waitForEnd(const QDProcessPtr& process)
    {
        waitForExit(process->getProcessID());
        return pumpUntil([this] { return !mEnds.empty(); });
    }

    QDError::ELevel mLevel = QDError::LEVEL_DEBUG;
    std::string mPostendName;
    QDBoundListener mPostendConnection;
    std::vector<QDSD> mEnds;
    std::vector<std::string> mOrder;
};

TEST(QDProcessNames, Basename)
{
    // Whichever kind of separator comes last counts, so "a/b\c" gives "c", and a path that ends in
    // a separator gives an empty name.
    const std::pair<std::string, std::string> cases[] = {
        {"/usr/bin/tool", "tool"}, {"C:\\Program Files\\app.exe", "app.exe"}, {"tool", "tool"},
        {"/usr/bin/", ""},         {"a/b\\c", "c"},                           {"", ""},
    };
    for (const auto& [path, expected] : cases)
    {
        EXPECT_EQ(expected, QDProcess::basename(path)) << path;
    }
}

TEST(QDProcessNames, WhichFile)
{
    EXPECT_EQ("stdin", QDProcess::whichfile(0));
    EXPECT_EQ("stdout", QDProcess::whichfile(1));
    EXPECT_EQ("stderr", QDProcess::whichfile(2));
    EXPECT_EQ("file slot 7", QDProcess::whichfile(7));
}

TEST(QDProcessNames, PrintedForm)
{
    QDProcess::Params params;
    params.executable = "/usr/bin/tool";
    params.args.add("a b");
    params.args.add("c");
    params.args.add("say \"hi\"");
    params.args.add("\"kept as is\"");
    // A lone quote begins and ends with a quote but does not enclose anything, so it is escaped
    // and quoted, unlike the argument before it, which is printed unchanged.
    params.args.add("\"");
    std::ostringstream out;
    out << params;
    EXPECT_EQ("/usr/bin/tool \"a b\" c \"say \\\"hi\\\"\" \"kept as is\" \"\\\"\"", out.str());

    // The directory is quoted by the same rule as the arguments and printed in front of the
    // command.
    params.cwd = "/tmp/my dir";
    std::ostringstream withDir;
    withDir << params;
    EXPECT_EQ(0u, withDir.str().find("cd \"/tmp/my dir\": /usr/bin/tool "));
}

TEST(QDProcessNames, StatusString)
{
    qd_init_apr();
    struct Case
    {
        std::int32_t state;
        std::int32_t data;
        std::string expected;
    };
    // The meaning of mData depends on mState: an exit code for EXITED, a signal number for KILLED.
    // A state outside the known values is printed with both numbers.
    const Case cases[] = {
        {QDProcess::UNSTARTED, 0, "tool (42) was never launched"},
        {QDProcess::RUNNING, 0, "tool (42) running"},
        {QDProcess::EXITED, 3, "tool (42) exited with code 3"},
        {QDProcess::KILLED, 15, "tool (42) killed by signal 15 (Terminated)"},
        {7, 9, "tool (42) in unknown state 7 (9)"},
    };
    for (const Case& c : cases)
    {
        QDProcess::Status status;
        status.mState = c.state;
        status.mData = c.data;
        EXPECT_EQ(c.expected, QDProcess::getStatusString("tool (42)", status));
    }
}

TEST(QDProcessNames, Getline)
{
    // Trailing carriage returns go as long as something else precedes them: "abc\r\r" becomes
    // "abc", but a line made of carriage returns alone is kept whole. Input without a line feed is
    // returned as it stands.
    const std::pair<std::string, std::string> cases[] = {
        {"abc\r\nrest", "abc"}, {"\r\r\nrest", "\r\r"}, {"abc\r\r\n", "abc"}, {"\nx", ""}, {"no end", "no end"},
    };
    for (const auto& [input, expected] : cases)
    {
        std::istringstream in(input);
        EXPECT_EQ(expected, QDProcess::getline(in)) << input;
    }
}

TEST(QDProcessNames, NullSafeStatics)
{
    EXPECT_FALSE(QDProcess::isRunning(QDProcessPtr()));
    // True means that nothing is left running, which also holds when there is no process.
    EXPECT_TRUE(QDProcess::kill(QDProcessPtr(), "nobody"));
}

TEST_F(QDProcessTest, LaunchFailuresAreReported)
{
    // text is matched as the beginning of the notice, since system error details or the printed
    // parameters may follow it.
    struct Case
    {
        std::string name;
        std::function<QDProcess::Params()> make;
        std::string text;
        std::string desc;
    };
    // The cases fail at different stages: the first two in validation, the third while the streams
    // are set up, and the last two when the system is asked to start the program.
    const Case cases[] = {
        {"no executable", [] { return QDProcess::Params(); }, "not launched: failed parameter validation\n", ""},
        {"four files",
         []
         {
             QDProcess::Params params = childParams({"exit", "0"});
             addFiles(params, {"", "", "", ""});
             return params;
         },
         "not launched: failed parameter validation\n", "qdtestchild"},
        {"bad file type",
         []
         {
             QDProcess::Params params = childParams({"exit", "0"});
             params.files.add(QDProcess::FileParam());
             params.files.add(QDProcess::FileParam("socket", "s"));
             return params;
         },
         "For \"" + CHILD + "\": unsupported FileParam for \"stdout\": type='socket', name='s'", "qdtestchild"},
        {"missing program",
         []
         {
             QDProcess::Params params;
             params.executable = "/nonexistent/program";
             params.desc = "named";
             return params;
         },
         "/nonexistent/program failed", "named"},
        {"missing directory",
         []
         {
             QDProcess::Params params = childParams({"exit", "0"});
             params.cwd = "/nonexistent/dir";
             return params;
         },
         "cd /nonexistent/dir: " + CHILD + " exit 0 failed", "qdtestchild"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case must produce exactly one notice, so those of the case before are dropped.
        mEnds.clear();
        qdtest::LogCapture log;
        // create() answers a failed launch with a null pointer and a notice instead of an
        // exception.
        EXPECT_FALSE(QDProcess::create(withPostend(c.make())));
        ASSERT_EQ(1u, mEnds.size());
        const QDSD& notice = mEnds[0];
        EXPECT_EQ(0u, notice["string"].asString().find(c.text)) << notice["string"].asString();
        EXPECT_EQ(QDProcess::UNSTARTED, notice["state"].asInteger());
        // The description falls back to the base name of the executable, and carries no process id
        // because no child exists.
        EXPECT_EQ(c.desc, notice["desc"].asString());
        // With no child there is neither an id nor an exit code, so the keys are absent and not
        // merely zero.
        EXPECT_FALSE(notice.has("id"));
        EXPECT_FALSE(notice.has("data"));
        // The log is searched for the first line of the expected text, up to any line feed.
        EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, c.text.substr(0, c.text.find('\n'))));
    }
}

TEST_F(QDProcessTest, ValidationFailureShowsTheParameters)
{
    QDProcess::Params params;
    params.args.add("x");
    // Unlike create(), the constructor throws, and its message shows the parameters as they were
    // given.
    const std::string text = thrownText<QDProcessError>([&] { QDProcess process(params); });
    EXPECT_EQ("not launched: failed parameter validation\n{'args':['x']}", text);
}

TEST_F(QDProcessTest, ExitCodeIsReported)
{
    qdtest::LogCapture log;
    QDProcessPtr process = QDProcess::create(withPostend(childParams({"exit", "3"})));
    ASSERT_TRUE(process);
    // The status changes when a tick polls the child, so the process counts as running here even
    // if the child has already exited.
    EXPECT_TRUE(process->isRunning());
    // For a launched child the description is the base name followed by the process id in
    // parentheses.
    const std::string desc = "qdtestchild (" + std::to_string(process->getProcessID()) + ")";
    EXPECT_EQ(desc, process->getDesc());
    EXPECT_TRUE(log.contains(QDError::LEVEL_INFO, desc + ": launched " + CHILD + " exit 3"));

    ASSERT_TRUE(waitForEnd(process));
    ASSERT_EQ(1u, mEnds.size());
    const QDSD& notice = mEnds[0];
    EXPECT_EQ(process->getProcessID(), notice["id"].asInteger());
    EXPECT_EQ(desc, notice["desc"].asString());
    EXPECT_EQ(QDProcess::EXITED, notice["state"].asInteger());
    EXPECT_EQ(3, notice["data"].asInteger());
    EXPECT_EQ(desc + " exited with code 3", notice["string"].asString());
    EXPECT_FALSE(process->isRunning());
    EXPECT_EQ(desc + " exited with code 3", process->getStatusString());
    EXPECT_TRUE(log.contains(QDError::LEVEL_INFO, desc + " exited with code 3"));

    // Later ticks announce nothing more, and polling stops with the last child.
    mainloop().post(QDSD());
    EXPECT_EQ(1u, mEnds.size());
    EXPECT_FALSE(mainloop().getListener("QDProcessListener").connected());
}

TEST_F(QDProcessTest, LostChildEndsOnce)
{
    QDProcess::Params params = withPostend(childParams({"wait"}));
    addFiles(params, {"pipe"});
    QDProcessPtr process = QDProcess::create(params);
    ASSERT_TRUE(process);
    const int pid = process->getProcessID();
    EXPECT_TRUE(mainloop().getListener("QDProcessListener").connected());

    // A report that the child is running must not be taken for its end.
    process->handle_status(APR_OC_REASON_RUNNING, -1);
    EXPECT_TRUE(process->isRunning());
    // The real exit code is unknown for a lost child, so it is announced as EXITED with -1. The
    // repeated call checks that a second report adds no notice.
    process->handle_status(APR_OC_REASON_LOST, -1);
    process->handle_status(APR_OC_REASON_LOST, -1);
    ASSERT_EQ(1u, mEnds.size());
    EXPECT_EQ(QDProcess::EXITED, mEnds[0]["state"].asInteger());
    EXPECT_EQ(-1, mEnds[0]["data"].asInteger());
    EXPECT_FALSE(mainloop().getListener("QDProcessListener").connected());

    // No longer followed, the child is not killed; it ends with its input.
    qdtest::LogCapture log;
    // Destroying the process closes its pipe, and the end of input lets the waiting child finish
    // so that the waitpid below returns.
    process.reset();
    EXPECT_FALSE(log.contains("killing"));
    ::waitpid(pid, nullptr, 0);
}

TEST_F(QDProcessTest, KillEndsARunningChild)
{
    QDProcess::Params params = withPostend(childParams({"wait"}));
    params.desc = "waiter";
    addFiles(params, {"pipe"});
    QDProcessPtr process = QDProcess::create(params);
    ASSERT_TRUE(process);
    const std::string desc = "waiter (" + std::to_string(process->getProcessID()) + ")";

    qdtest::LogCapture log;
    // False says that the child was still running when the signal was sent; its end is learned
    // from a later tick.
    EXPECT_FALSE(process->kill("tester"));
    EXPECT_TRUE(log.contains(QDError::LEVEL_INFO, "tester killing " + desc));
    ASSERT_TRUE(waitForEnd(process));
    EXPECT_EQ(QDProcess::KILLED, mEnds[0]["state"].asInteger());
    EXPECT_EQ(15, mEnds[0]["data"].asInteger());
    EXPECT_EQ(desc + " killed by signal 15 (Terminated)", mEnds[0]["string"].asString());

    // Drops the first "killing" line, which would otherwise defeat the check that the second call
    // sends nothing.
    log.clear();
    EXPECT_TRUE(QDProcess::kill(process, "tester"));
    EXPECT_FALSE(log.contains("killing"));
}

TEST_F(QDProcessTest, DestructionKillsOnlyAttachedChildren)
{
    struct Case
    {
        bool autokill;
        int attached; // -1: not provided
        bool killed;
    };
    // When attached is not provided, autokill decides. When it is, it wins: autokill false with
    // attached 1 kills, and autokill true with attached 0 does not.
    const Case cases[] = {{true, -1, true}, {false, -1, false}, {false, 1, true}, {true, 0, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "autokill " << c.autokill << " attached " << c.attached);
        QDProcess::Params params = childParams({"wait"});
        params.autokill = c.autokill;
        // Assigning only for 0 and 1 keeps "not provided" distinct from false.
        if (c.attached >= 0)
        {
            params.attached = c.attached == 1;
        }
        addFiles(params, {"pipe"});
        QDProcessPtr process = QDProcess::create(params);
        ASSERT_TRUE(process);
        // Taken now because the object is gone when the child has to be waited for.
        const int pid = process->getProcessID();
        qdtest::LogCapture log;
        process.reset();
        EXPECT_EQ(c.killed, log.contains(QDError::LEVEL_INFO, "destructor killing"));
        // Either way the child ends: killed, or its stdin closed with the pipe.
        waitForExit(pid);
        ::waitpid(pid, nullptr, 0);
    }
    // These parameters name no postend pump, so none of the four ends reaches the fixture.
    EXPECT_TRUE(mEnds.empty());
}

TEST_F(QDProcessTest, OutputIsAnnouncedBeforeTheEnd)
{
    // The argument holds a backslash and an n, which the child turns into a line feed, as the
    // expected data shows.
    QDProcess::Params params = withPostend(childParams({"out", "hello\\n", "world"}));
    addFiles(params, {"", "pipe"});
    QDProcessPtr process = QDProcess::create(params);
    ASSERT_TRUE(process);
    QDProcess::ReadPipe& out = process->getReadPipe(QDProcess::STDOUT);
    // Larger than the 11 bytes expected, so that notices carry the output in full.
    out.setLimit(100);
    std::vector<QDSD> notices;
    QDTempBoundListener connection = out.getPump().listen(
        "test",
        [&](const QDSD& notice)
        {
            notices.push_back(notice);
            mOrder.push_back("out");
            return false;
        });

    ASSERT_TRUE(waitForEnd(process));
    ASSERT_FALSE(notices.empty());
    // waitForEnd() stops after the tick that announced the end, so "end" in last place shows that
    // the output came before it.
    EXPECT_EQ("end", mOrder.back());
    const QDSD& last = notices.back();
    EXPECT_EQ("hello\nworld", last["data"].asString());
    // Five letters, a line feed and five letters.
    EXPECT_EQ(11, last["len"].asInteger());
    EXPECT_EQ(1, last["slot"].asInteger());
    EXPECT_EQ("stdout", last["name"].asString());
    EXPECT_EQ(process->getDesc() + " stdout", last["desc"].asString());
    // The notices showed the data without consuming it, so it can still be read from the pipe.
    EXPECT_EQ("hello", out.getline());
    // Asking for more than is held returns the five bytes that are left.
    EXPECT_EQ("world", out.read(100));

    // The end of file comes with the next ticks, once, and then nothing.
    ASSERT_TRUE(pumpUntil([&] { return notices.back()["eof"].asBoolean(); }));
    const std::size_t count = notices.size();
    mainloop().post(QDSD());
    EXPECT_EQ(count, notices.size());
}

TEST_F(QDProcessTest, WorkingDirectoryAndStandardError)
{
    QDProcess::Params params = withPostend(childParams({"pwd"}));
    params.cwd = mHome.root();
    addFiles(params, {"", "pipe"});
    QDProcessPtr process = QDProcess::create(params);
    ASSERT_TRUE(process);
    ASSERT_TRUE(waitForEnd(process));
    char real[4096];
    // The child reports its directory with symbolic links resolved, and the temporary directory
    // may be reached through one, so the expected path is resolved as well.
    ASSERT_NE(nullptr, ::realpath(mHome.root().c_str(), real));
    EXPECT_EQ(std::string(real), process->getReadPipe(QDProcess::STDOUT).getline());

    // The first child's notice would otherwise satisfy waitForEnd() before the second child has
    // ended.
    mEnds.clear();
    QDProcess::Params errParams = withPostend(childParams({"err", "oops\\n"}));
    addFiles(errParams, {"", "", "pipe"});
    QDProcessPtr errProcess = QDProcess::create(errParams);
    ASSERT_TRUE(errProcess);
    ASSERT_TRUE(waitForEnd(errProcess));
    // peek() returns the raw bytes, so the line feed is still there, where getline() would have
    // removed it.
    EXPECT_EQ("oops\n", errProcess->getReadPipe(QDProcess::STDERR).peek());
}

TEST_F(QDProcessTest, ChildInheritsOnlyItsStandardStreams)
{
    // Opened without close-on-exec, so a plain fork and exec would pass it on to the child.
    // Numbers 0 to 2 are the standard streams, hence the check for at least 3.
    const int fd = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 3);
    QDProcess::Params params = withPostend(childParams({"fds"}));
    addFiles(params, {"pipe", "pipe", "pipe"});
    QDProcessPtr process = QDProcess::create(params);
    ::close(fd);
    ASSERT_TRUE(process);
    ASSERT_TRUE(waitForEnd(process));
    // An empty line means that the child found no descriptor to report, neither this one nor the
    // parent's pipe ends.
    EXPECT_EQ("", process->getReadPipe(QDProcess::STDOUT).getline());
}

TEST_F(QDProcessTest, EchoRoundTripOfLargeData)
{
    QDProcess::Params params = childParams({"echo"});
    addFiles(params, {"pipe", "pipe"});
    QDProcessPtr process = QDProcess::create(params);
    ASSERT_TRUE(process);
    std::string sent;
    // Far more than a pipe usually buffers, so the data has to pass in both directions over many
    // ticks.
    for (int i = 0; i < 300000; ++i)
    {
        // Cycles through the 43 characters from '0' to 'Z'. A block of 4096 is not a multiple of
        // 43 (the remainder is 11), so a lost or swapped block would change the text.
        sent += static_cast<char>('0' + i % 43);
    }
    QDProcess::WritePipe& in = process->getWritePipe(QDProcess::STDIN);
    in.get_ostream() << sent << std::flush;
    // No tick has run since the write, so all of it is still waiting on this side.
    EXPECT_EQ(sent.size(), in.size());
    QDProcess::ReadPipe& out = process->getReadPipe(QDProcess::STDOUT);
    // Waits for the full size and not for the end of the child, which keeps echoing while its
    // input is open.
    ASSERT_TRUE(pumpUntil([&] { return out.size() >= sent.size(); }));
    EXPECT_EQ(0u, in.size());
    // The request is ten bytes over what arrived; the result must be the data alone, without
    // padding.
    EXPECT_EQ(sent, out.read(sent.size() + 10));
}

TEST_F(QDProcessTest, PipeLookupErrors)
{
    QDProcess::Params params = childParams({"wait"});
    addFiles(params, {"pipe"});
    QDProcessPtr process = QDProcess::create(params);
    ASSERT_TRUE(process);
    const std::string desc = process->getDesc();

    std::string error;
    // getPipePtr() reports a problem through the string and a null result, and leaves the string
    // empty on success. The get...Pipe() calls below throw NoPipe instead.
    EXPECT_NE(nullptr, process->getPipePtr<QDProcess::WritePipe>(error, QDProcess::STDIN));
    EXPECT_EQ("", error);
    // The cast forms a slot beyond the three streams, which must be refused by a check and not
    // used as an index.
    EXPECT_EQ(nullptr, process->getPipePtr<QDProcess::ReadPipe>(error, static_cast<QDProcess::FILESLOT>(5)));
    EXPECT_EQ(desc + " has no slot 5", error);

    // There is a pipe on stdin, but of the writing kind: the parent writes what the child reads.
    EXPECT_EQ(desc + " stdin not a QDProcess::ReadPipe",
              thrownText<QDProcess::NoPipe>([&] { process->getReadPipe(QDProcess::STDIN); }));
    // One file parameter was given, so stdout has no pipe of any kind.
    EXPECT_EQ(desc + " stdout not a monitored pipe",
              thrownText<QDProcess::NoPipe>([&] { process->getReadPipe(QDProcess::STDOUT); }));
}

TEST_F(QDProcessTest, NamedPipeIsWarnedAndStillMade)
{
    qdtest::LogCapture log;
    QDProcess::Params params = childParams({"wait"});
    params.files.add(QDProcess::FileParam("pipe", "shared"));
    QDProcessPtr process = QDProcess::create(params);
    ASSERT_TRUE(process);
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "For \"" + CHILD +
                                                      "\": internal names for reusing pipes ('shared' for \"stdin\") are "
                                                      "not yet supported -- creating distinct pipe"));
    std::string error;
    // The name has no effect beyond the warning, and the pipe can be looked up by its slot as
    // usual.
    EXPECT_NE(nullptr, process->getPipePtr<QDProcess::WritePipe>(error, QDProcess::STDIN));
}

TEST_F(QDProcessTest, ParametersFromStructuredValue)
{
    // The keys carry the same names as the fields of Params, and the wrapper lets create() take
    // either form.
    QDSD sd;
    sd["executable"] = CHILD;
    sd["args"].append("exit");
    sd["args"].append("5");
    sd["postend"] = mPostendName;
    sd["desc"] = "fromsd";
    QDProcessPtr process = QDProcess::create(QDProcess::QDSDOrParams(sd));
    ASSERT_TRUE(process);
    ASSERT_TRUE(waitForEnd(process));
    EXPECT_EQ(5, mEnds[0]["data"].asInteger());
    EXPECT_EQ(0u, mEnds[0]["desc"].asString().find("fromsd ("));
}

TEST_F(QDProcessTest, ListenerMayDestroyTheChildOnItsEnd)
{
    QDProcessPtr process = QDProcess::create(withPostend(childParams({"exit", "0"})));
    ASSERT_TRUE(process);
    const int pid = process->getProcessID();
    // Resets the last pointer from within the end notice, so the process is destroyed while the
    // code that announces its end is still running. That code must not rely on the object
    // afterwards.
    QDTempBoundListener release = QDEventPumps::getInstance()->obtain(mPostendName).listen(
        "release",
        [&](const QDSD&)
        {
            process.reset();
            return false;
        },
        QDEventPump::NameList{"test"});
    waitForExit(pid);
    ASSERT_TRUE(pumpUntil([&] { return !process; }));
    // Destroying the process on its end must not announce the end again.
    EXPECT_EQ(1u, mEnds.size());
}

// The pipe classes over pipes the test makes itself, so that each tick sees
// exactly the bytes the test wrote.
class QDProcessPipeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qd_init_apr();
        // The pool owns both pipe files, so destroying it closes whatever a test left open.
        ASSERT_EQ(APR_SUCCESS, apr_pool_create(&mPool, gAPRPoolp));
        // Both ends are non-blocking, since one thread plays writer and reader, and a blocking
        // call on an empty or full pipe would hang the test.
        ASSERT_EQ(APR_SUCCESS, apr_file_pipe_create_ex(&mRead, &mWrite, APR_FULL_NONBLOCK, mPool));
    }

    // The pipe objects are locals of the test bodies and are gone by now, so none of them still
    // uses the files.
    void TearDown() override { apr_pool_destroy(mPool); }

    void writeRaw(const std::string& text)
    {
        apr_size_t size = text.size();
        ASSERT_EQ(APR_SUCCESS, apr_file_write_full(mWrite, text.data(), size, &size));
    }

    std::string readRaw()
    {
        std::string out;
        char buffer[4096];
        for (;;)
        {
            // The size is both input and output of the read, so it is set back to the full buffer
            // each time.
            apr_size_t size = sizeof(buffer);
            // Any status but success ends the loop, which covers an empty pipe as well as end of
            // file.
            if (apr_file_read(mRead, buffer, &size) != APR_SUCCESS)
            {
                return out;
            }
            out.append(buffer, size);
        }
    }

    apr_pool_t* mPool = nullptr;
    apr_file_t* mRead = nullptr;
    apr_file_t* mWrite = nullptr;
};

TEST_F(QDProcessPipeTest, NoticesCarryLimitedDataAndTheFullLength)
{
    ReadPipeImpl pipe("child (1) stdout", mRead, QDProcess::STDOUT);
    std::vector<QDSD> notices;
    QDTempBoundListener connection = pipe.getPump().listen("test",
                                                           [&](const QDSD& notice)
                                                           {
                                                               notices.push_back(notice);
                                                               return false;
                                                           });

    // A tick that finds nothing to read posts no notice.
    mainloop().post(QDSD());
    EXPECT_TRUE(notices.empty());

    writeRaw("hello world!");
    mainloop().post(QDSD());
    ASSERT_EQ(1u, notices.size());
    // No limit has been set yet, so the notice carries no data, but len still gives the 12 bytes
    // that are waiting.
    EXPECT_EQ("", notices[0]["data"].asString());
    EXPECT_EQ(12, notices[0]["len"].asInteger());
    EXPECT_FALSE(notices[0]["eof"].asBoolean());
    EXPECT_EQ("child (1) stdout", notices[0]["desc"].asString());

    pipe.setLimit(5);
    writeRaw("ab");
    mainloop().post(QDSD());
    ASSERT_EQ(2u, notices.size());
    // The excerpt starts at the beginning of the unread data, not at the bytes that just arrived.
    // len counts everything unread: 12 + 2 = 14.
    EXPECT_EQ("hello", notices[1]["data"].asString());
    EXPECT_EQ(14, notices[1]["len"].asInteger());
}

TEST_F(QDProcessPipeTest, OneTickReadsEverythingInChunks)
{
    ReadPipeImpl pipe("child (1) stdout", mRead, QDProcess::STDOUT);
    std::vector<QDSD> notices;
    QDTempBoundListener connection = pipe.getPump().listen("test",
                                                           [&](const QDSD& notice)
                                                           {
                                                               notices.push_back(notice);
                                                               return false;
                                                           });
    // The 10000 bytes are read as 4096 + 4096 + 1808 within one tick, and announced together in
    // one notice.
    writeRaw(std::string(10000, 'x'));
    qdtest::LogCapture log;
    mainloop().post(QDSD());
    ASSERT_EQ(1u, notices.size());
    EXPECT_EQ(10000, notices[0]["len"].asInteger());
    EXPECT_EQ(2u, log.count("filled 4096 of 4096 bytes from child (1) stdout"));
    EXPECT_EQ(1u, log.count("filled 1808 of 4096 bytes from child (1) stdout"));
}

TEST_F(QDProcessPipeTest, EndOfFileIsAnnouncedOnce)
{
    ReadPipeImpl pipe("child (1) stderr", mRead, QDProcess::STDERR);
    std::vector<QDSD> notices;
    QDTempBoundListener connection = pipe.getPump().listen("test",
                                                           [&](const QDSD& notice)
                                                           {
                                                               notices.push_back(notice);
                                                               return false;
                                                           });
    writeRaw("tail");
    mainloop().post(QDSD());
    // With the last writer closed, the next read reports end of file instead of an empty pipe.
    apr_file_close(mWrite);
    mainloop().post(QDSD());
    mainloop().post(QDSD());
    // One notice for the data and one for the end of file; the third tick adds none.
    ASSERT_EQ(2u, notices.size());
    EXPECT_TRUE(notices[1]["eof"].asBoolean());
    // The end of file leaves unread data alone, so the four bytes still count and can be read
    // afterwards.
    EXPECT_EQ(4, notices[1]["len"].asInteger());
    EXPECT_EQ(2, notices[1]["slot"].asInteger());
    EXPECT_EQ("stderr", notices[1]["name"].asString());
    EXPECT_EQ("tail", pipe.read(10));
}

TEST_F(QDProcessPipeTest, ReadingAndSearching)
{
    ReadPipeImpl pipe("p", mRead, QDProcess::STDOUT);
    // Eight bytes, with the carriage return at offset 3, the line feed at 4 and "xyz" from 5 to 7.
    writeRaw("abc\r\nxyz");
    mainloop().post(QDSD());
    using P = QDProcess::BasePipe;

    EXPECT_EQ(3u, pipe.find('\r'));
    EXPECT_EQ(3u, pipe.find("\r"));
    EXPECT_EQ(5u, pipe.find("xy"));
    EXPECT_EQ(P::npos, pipe.find("xz"));
    EXPECT_EQ(P::npos, pipe.find('a', 1));
    // An offset beyond the data is not an error: the searches find nothing, and peek() below
    // returns an empty string.
    EXPECT_EQ(P::npos, pipe.find('a', 99));
    EXPECT_EQ(P::npos, pipe.find("ab", 99));
    // Offset first, then length: two bytes from offset 2 are the c and the carriage return.
    EXPECT_EQ("c\r", pipe.peek(2, 2));
    EXPECT_EQ("xyz", pipe.peek(5));
    EXPECT_EQ("", pipe.peek(99));
    EXPECT_EQ("abc\r\nxyz", pipe.peek(0, P::npos));
    EXPECT_EQ(8u, pipe.size());

    EXPECT_EQ("abc", pipe.getline());
    // getline() consumed five bytes, the line and both of its end characters, although it returned
    // three.
    EXPECT_EQ(3u, pipe.size());
    EXPECT_EQ("", pipe.read(0));
    EXPECT_EQ("x", pipe.read(1));

    // A line without its line feed is returned, and leaves the stream at end
    // of file until the caller clears it.
    EXPECT_EQ("yz", pipe.getline());
    EXPECT_TRUE(pipe.get_istream().eof());
    writeRaw("more\n");
    mainloop().post(QDSD());
    // The tick still stores new bytes while the stream is at end of file, but reading returns
    // nothing until the state is cleared.
    EXPECT_EQ(5u, pipe.size());
    EXPECT_EQ("", pipe.read(5));
    pipe.get_istream().clear();
    EXPECT_EQ("more", pipe.getline());
}

TEST_F(QDProcessPipeTest, WritesWhatTheReaderTakesInOrder)
{
    // With a zero timeout a write to a full pipe returns at once. This thread is also the reader,
    // so waiting for room would never end.
    ASSERT_EQ(APR_SUCCESS, apr_file_pipe_timeout_set(mWrite, 0));
    WritePipeImpl pipe("child (1) stdin", mWrite);
    std::string sent;
    // More than a pipe usually holds, so the first tick can place just a part of it.
    for (int i = 0; i < 200000; ++i)
    {
        sent += static_cast<char>('a' + i % 26);
    }
    pipe.get_ostream() << sent << std::flush;
    EXPECT_EQ(sent.size(), pipe.size());

    std::string received;
    // The bound on the rounds turns a stalled transfer into a failed comparison instead of an
    // endless loop.
    for (int round = 0; round < 1000 && received.size() < sent.size(); ++round)
    {
        mainloop().post(QDSD());
        if (round == 0)
        {
            // Some bytes remain and some have gone, which shows that a partial write removes just
            // what the pipe accepted.
            EXPECT_GT(pipe.size(), 0u);
            EXPECT_LT(pipe.size(), sent.size());
        }
        // Draining the pipe makes room for the next tick to continue where the last one stopped.
        received += readRaw();
    }
    EXPECT_EQ(sent, received);
    EXPECT_EQ(0u, pipe.size());
}

TEST_F(QDProcessPipeTest, WriteFailureKeepsTheData)
{
    WritePipeImpl pipe("child (1) stdin", mWrite);
    // Without a reader the write in the next tick fails instead of being buffered by the system.
    apr_file_close(mRead);
    pipe.get_ostream() << "lost?" << std::flush;
    qdtest::LogCapture log;
    mainloop().post(QDSD());
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "apr_file_write(5) on child (1) stdin got"));
    // All five bytes of "lost?" stay queued, since a failed write must not count them as sent.
    EXPECT_EQ(5u, pipe.size());
}

} // namespace
