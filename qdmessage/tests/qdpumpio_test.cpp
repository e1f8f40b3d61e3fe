/*
 * Steps a QDPumpIO by hand and checks which pipes of its chains run, in what order, and when a
 * chain is dropped. Most tests use ScriptedPipe, which answers with prepared statuses and counts
 * its calls, so the expected counts tell where a pass started and ended. A chain given to
 * addChain() waits as pending until the next pump(), and a descriptor registered during one step
 * enters the poll set in the next. Time comes from a test clock, while the polling tests use real
 * UDP sockets. Reference counts show that the pump lets go of pipes whichever way a chain ends.
 */
#include "qdpumpio.h"

#include "qdapr.h"
#include "qdbufferstream.h"
#include "qdiosocket.h"
#include "qdlogcapture.h"
#include "qdrunframe.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace
{

// A pipe that returns the statuses of its script in turn (the last one
// forever) and records each call.
class ScriptedPipe : public QDIOPipe
{
public:
    // The script must hold at least one status, because the last entry is repeated. STATUS_ERROR
    // as on_error means that the pipe has no handler of its own.
    explicit ScriptedPipe(std::vector<EStatus> script, EStatus on_error = STATUS_ERROR)
        : mScript(std::move(script)), mOnError(on_error)
    {
    }

    // Records the offered status before answering, so tests can follow an error along the chain.
    // With on_error left at STATUS_ERROR the answer comes from the base class.
    EStatus handleError(EStatus status, QDPumpIO* pump) override
    {
        ++mErrors;
        mLastError = status;
        return mOnError == STATUS_ERROR ? QDIOPipe::handleError(status, pump) : mOnError;
    }

    // Goes up after the hook has run, so inside the hook it is the number of earlier runs, 0 on
    // the first.
    int mCalls = 0;
    int mErrors = 0;
    EStatus mLastError = STATUS_OK;
    // The end-of-stream flag as it was on entry to the latest run.
    bool mSawEOS = false;
    // Optional, and called with the running pump before the status is chosen, so a test can add
    // chains or register descriptors in the middle of a step.
    std::function<void(QDPumpIO*)> mHook;

protected:
    EStatus process_impl(const QDChannelDescriptors&, buffer_ptr_t&, bool& eos, QDSD&, QDPumpIO* pump) override
    {
        mSawEOS = eos;
        if (mHook)
        {
            mHook(pump);
        }
        // Stays on the last entry once the script is used up: with {OK, DONE} the first run uses
        // index 0, and the second, third and later runs use index 1.
        std::size_t index = std::size_t(mCalls) < mScript.size() ? std::size_t(mCalls) : mScript.size() - 1;
        ++mCalls;
        return mScript[index];
    }

private:
    std::vector<EStatus> mScript;
    EStatus mOnError;
};

// The returned pointer owns one reference, so a count of 1 in a test means that the pump holds
// none.
boost::intrusive_ptr<ScriptedPipe> scripted(std::vector<QDIOPipe::EStatus> script,
                                            QDIOPipe::EStatus on_error = QDIOPipe::STATUS_ERROR)
{
    return boost::intrusive_ptr<ScriptedPipe>(new ScriptedPipe(std::move(script), on_error));
}

class QDPumpIOTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qd_init_apr();
        QDFrameTimer::updateFrameTime();
    }

    // Moves frame time on by the given microseconds.
    void advance(std::uint64_t micros)
    {
        // Chain timers go by frame time, which follows the clock only when it is updated, so both
        // calls are needed.
        mClock.advanceMicroseconds(micros);
        QDFrameTimer::updateFrameTime();
    }

    qdtest::TestClock mClock;
    QDPumpIO mPump{gAPRPoolp};
};

} // namespace

// A pending chain must not run early, whether it was added from outside or by a pipe in the middle
// of a step. An empty chain is refused and not queued.
TEST_F(QDPumpIOTest, AddChainQueuesUntilTheNextStep)
{
    EXPECT_FALSE(mPump.addChain({}, 10.0f));
    EXPECT_EQ(0u, mPump.pendingChainCount());

    auto first = scripted({QDIOPipe::STATUS_OK});
    auto added = scripted({QDIOPipe::STATUS_OK});
    // The first pipe runs again in each step, and without this flag its hook would add another
    // chain every time.
    bool once = false;
    first->mHook = [&](QDPumpIO* pump) {
        if (!once)
        {
            once = true;
            EXPECT_TRUE(pump->addChain({added}, QDPumpIO::NEVER_CHAIN_EXPIRY_SECS));
        }
    };
    EXPECT_TRUE(mPump.addChain({first}, QDPumpIO::NEVER_CHAIN_EXPIRY_SECS));
    EXPECT_EQ(1u, mPump.pendingChainCount());
    EXPECT_EQ(0, first->mCalls);

    // This step takes in the first chain, whose hook queues the second. The second is therefore
    // not called until the step after.
    mPump.pump();
    EXPECT_EQ(1, first->mCalls);
    EXPECT_EQ(0, added->mCalls);
    mPump.pump();
    EXPECT_EQ(2, first->mCalls);
    EXPECT_EQ(1, added->mCalls);
    EXPECT_EQ(2u, mPump.runningChains().size());
}

// The head is the link where the next pass starts. The cases show how each status moves it, read
// from which pipes are called again.
TEST_F(QDPumpIOTest, StatusesMoveTheHead)
{
    using S = QDIOPipe;
    struct Case
    {
        const char* what;
        std::vector<std::vector<QDIOPipe::EStatus>> scripts;
        // Calls of each pipe after each of three steps, and whether the
        // chain is still running then.
        std::vector<std::vector<int>> calls;
        // Call counts are running totals, indexed by step and then by pipe. In the "done" case,
        // step 0 runs both pipes and moves the head to the second. Step 1 runs only that one,
        // whose DONE ends the chain, so the totals go {1, 1}, {1, 2}, {1, 2}.
        std::vector<bool> running;
    };
    const Case cases[] = {
        {"only pipe done", {{S::STATUS_DONE}}, {{1}, {1}, {1}}, {false, false, false}},
        {"always ok runs from the first link", {{S::STATUS_OK}, {S::STATUS_OK}}, {{1, 1}, {2, 2}, {3, 3}},
         {true, true, true}},
        {"need process resumes at the first pipe that asked",
         {{S::STATUS_OK}, {S::STATUS_NEED_PROCESS}, {S::STATUS_NEED_PROCESS}},
         {{1, 1, 1}, {1, 2, 2}, {1, 3, 3}},
         {true, true, true}},
        {"stop ends the chain at once", {{S::STATUS_STOP}, {S::STATUS_OK}}, {{1, 0}, {1, 0}, {1, 0}},
         {false, false, false}},
        {"break ends the pass, head stays", {{S::STATUS_BREAK}, {S::STATUS_OK}}, {{1, 0}, {2, 0}, {3, 0}},
         {true, true, true}},
        {"done moves the head past the pipe", {{S::STATUS_DONE}, {S::STATUS_OK, S::STATUS_DONE}},
         {{1, 1}, {1, 2}, {1, 2}},
         {true, false, false}},
        {"unknown success code is skipped", {{QDIOPipe::EStatus(7)}, {S::STATUS_DONE}}, {{1, 1}, {1, 1}, {1, 1}},
         {false, false, false}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        QDPumpIO pump(gAPRPoolp);
        // Holds its own references, so the counts can still be read after the pump has dropped the
        // chain.
        std::vector<boost::intrusive_ptr<ScriptedPipe>> pipes;
        QDPumpIO::chain_t chain;
        for (const auto& script : c.scripts)
        {
            pipes.push_back(scripted(script));
            chain.push_back(pipes.back());
        }
        ASSERT_TRUE(pump.addChain(chain, QDPumpIO::NEVER_CHAIN_EXPIRY_SECS));
        for (std::size_t step = 0; step < 3; ++step)
        {
            // Three steps are run even if the chain ends earlier, which shows that a removed chain
            // is not called again.
            pump.pump();
            for (std::size_t i = 0; i < pipes.size(); ++i)
            {
                EXPECT_EQ(c.calls[step][i], pipes[i]->mCalls) << "step " << step << " pipe " << i;
            }
            EXPECT_EQ(c.running[step], !pump.runningChains().empty()) << "step " << step;
        }
    }
}

// The flag is set after the first pipe returns, so that pipe still sees false and the one behind
// it true. It stays set on the chain after the pass.
TEST_F(QDPumpIOTest, DoneSetsEndOfStreamForLaterPipes)
{
    auto first = scripted({QDIOPipe::STATUS_DONE});
    auto second = scripted({QDIOPipe::STATUS_OK});
    ASSERT_TRUE(mPump.addChain({first, second}, QDPumpIO::NEVER_CHAIN_EXPIRY_SECS));
    mPump.pump();
    EXPECT_FALSE(first->mSawEOS);
    EXPECT_TRUE(second->mSawEOS);
    ASSERT_EQ(1u, mPump.runningChains().size());
    EXPECT_TRUE(mPump.runningChains().front().mEOS);
}

// Neither pipe handles the error, so the chain is dropped within the same step.
TEST_F(QDPumpIOTest, UnhandledErrorRemovesTheChainAndReleasesItsPipes)
{
    auto first = scripted({QDIOPipe::STATUS_OK});
    auto failing = scripted({QDIOPipe::STATUS_ERROR});
    ASSERT_TRUE(mPump.addChain({first, failing}, QDPumpIO::NEVER_CHAIN_EXPIRY_SECS));
    qdtest::LogCapture log;
    mPump.pump();
    EXPECT_TRUE(log.contains(QDError::LEVEL_INFO, "Pump generated pipe err: 'STATUS_ERROR'"));
    EXPECT_TRUE(mPump.runningChains().empty());
    // The error was offered from the failing pipe back to the first.
    EXPECT_EQ(1, failing->mErrors);
    EXPECT_EQ(1, first->mErrors);
    // Only the pointer in this test is left, so the chain gave up its reference.
    EXPECT_EQ(1, first->getRefCount());
}

// The handler stands before the failing pipe and answers OK, so the head is put on the link behind
// it. The second step then runs only the failing pipe, which answers DONE and ends the chain,
// giving 1 and 2 calls.
TEST_F(QDPumpIOTest, HandledErrorResumesAfterTheHandler)
{
    auto handler = scripted({QDIOPipe::STATUS_OK}, QDIOPipe::STATUS_OK);
    auto failing = scripted({QDIOPipe::STATUS_NO_CONNECTION, QDIOPipe::STATUS_DONE});
    ASSERT_TRUE(mPump.addChain({handler, failing}, QDPumpIO::NEVER_CHAIN_EXPIRY_SECS));
    mPump.pump();
    ASSERT_EQ(1u, mPump.runningChains().size());
    EXPECT_EQ(QDIOPipe::STATUS_NO_CONNECTION, handler->mLastError);
    mPump.pump();
    EXPECT_EQ(1, handler->mCalls);
    EXPECT_EQ(2, failing->mCalls);
    EXPECT_TRUE(mPump.runningChains().empty());
}

TEST_F(QDPumpIOTest, ChainsExpireInFrameTime)
{
    auto timed = scripted({QDIOPipe::STATUS_OK});
    auto forever = scripted({QDIOPipe::STATUS_OK});
    ASSERT_TRUE(mPump.addChain({timed}, 5.0f));
    ASSERT_TRUE(mPump.addChain({forever}, QDPumpIO::NEVER_CHAIN_EXPIRY_SECS));
    mPump.pump();
    // 4.999 seconds, just short of the limit, so both chains still run.
    advance(4999000);
    mPump.pump();
    EXPECT_EQ(2u, mPump.runningChains().size());
    // One microsecond past the five seconds, so that rounding of frame time
    // cannot hide the expiry.
    advance(1001);
    mPump.pump();
    // The pipe ran in the first two steps. In the third the expiry was reported to it and it was
    // not run.
    EXPECT_EQ(2, timed->mCalls);
    EXPECT_EQ(QDIOPipe::STATUS_EXPIRED, timed->mLastError);
    ASSERT_EQ(1u, mPump.runningChains().size());
    // A hundred thousand seconds, which must not end a chain that was added without an expiry.
    advance(100000000000ull);
    mPump.pump();
    EXPECT_EQ(1u, mPump.runningChains().size());
}

// The chain starts at the handler, so the handler itself is offered the expiry. It answers OK
// without setting a new timer, and the pump then sets one, so that the chain does not expire again
// in the next step.
TEST_F(QDPumpIOTest, HandlerThatKeepsAnExpiredTimerGetsThirtySeconds)
{
    auto handler = scripted({QDIOPipe::STATUS_OK}, QDIOPipe::STATUS_OK);
    auto other = scripted({QDIOPipe::STATUS_OK});
    ASSERT_TRUE(mPump.addChain({handler, other}, 1.0f));
    mPump.pump();
    advance(1000001);
    qdtest::LogCapture log;
    mPump.pump();
    EXPECT_TRUE(log.contains(QDError::LEVEL_INFO, "Error handler forgot to reset timeout. Resetting to 30 seconds."));
    ASSERT_EQ(1u, mPump.runningChains().size());
    // The new limit counts from the current frame time and not from the moment the old timer ran
    // out.
    EXPECT_DOUBLE_EQ(QDFrameTimer::getFrameTime() + 30.0, mPump.runningChains().front().mTimer.getExpiry());
}

// Validity is acted on only for chains added with the third argument true. The plain chain stays
// although its pipe also reports itself invalid.
TEST_F(QDPumpIOTest, InvalidPipeRemovesOnlyHttpRequestChains)
{
    class InvalidPipe : public ScriptedPipe
    {
    public:
        InvalidPipe() : ScriptedPipe({STATUS_OK}) {}
        bool isValid() override { return false; }
    };
    QDIOPipe::ptr_t plain(new InvalidPipe);
    QDIOPipe::ptr_t http(new InvalidPipe);
    ASSERT_TRUE(mPump.addChain({plain}, QDPumpIO::NEVER_CHAIN_EXPIRY_SECS, false));
    ASSERT_TRUE(mPump.addChain({http}, QDPumpIO::NEVER_CHAIN_EXPIRY_SECS, true));
    mPump.pump();
    ASSERT_EQ(1u, mPump.runningChains().size());
    // Both chains look alike from outside, so the pipe is compared to be sure the right one was
    // kept.
    EXPECT_EQ(plain, mPump.runningChains().front().mChainLinks.front().mPipe);
    EXPECT_EQ(nullptr, mPump.runningChains().front().mData->getMutex());
}

// Registration works only while a chain is being run, and needs a pipe. The first call fails
// because no step is under way, the one in the hook because the pipe is null.
TEST_F(QDPumpIOTest, SetConditionalNeedsAPipeAndACurrentChain)
{
    auto pipe = scripted({QDIOPipe::STATUS_OK});
    apr_pollfd_t fd{};
    EXPECT_FALSE(mPump.setConditional(pipe.get(), &fd));
    // Starts true, so the test fails if the hook does not run.
    bool result = true;
    pipe->mHook = [&](QDPumpIO* pump) { result = pump->setConditional(nullptr, &fd); };
    ASSERT_TRUE(mPump.addChain({pipe}, QDPumpIO::NEVER_CHAIN_EXPIRY_SECS));
    mPump.pump();
    EXPECT_FALSE(result);
    EXPECT_TRUE(mPump.runningChains().front().mDescriptors.empty());
    EXPECT_FALSE(mPump.hasPollSet());
}

// The rebuild counter belongs to the current pool: 0 when the pool is new, up to 99, and the next
// rebuild starts a new pool at 0.
TEST_F(QDPumpIOTest, PollSetPoolIsReplacedEveryHundredRebuilds)
{
    QDSocket::ptr_t socket = QDSocket::create(gAPRPoolp, QDSocket::UDP_SOCKET);
    ASSERT_TRUE(socket);
    auto pipe = scripted({QDIOPipe::STATUS_OK});
    // Registering on every run forces a rebuild at every step; a UDP socket
    // is always writable, so the chain runs each time.
    pipe->mHook = [&](QDPumpIO* pump) {
        apr_pollfd_t fd{};
        fd.desc_type = APR_POLL_SOCKET;
        fd.reqevents = APR_POLLOUT;
        fd.desc.s = socket->getAPRSocket();
        EXPECT_TRUE(pump->setConditional(pipe.get(), &fd));
    };
    ASSERT_TRUE(mPump.addChain({pipe}, QDPumpIO::NEVER_CHAIN_EXPIRY_SECS));
    mPump.pump();
    // The first step runs the chain and only then has a descriptor, so nothing has been built yet.
    // The second step builds the first poll set.
    EXPECT_EQ(nullptr, mPump.currentPollSetPool());
    ASSERT_EQ(1u, mPump.runningChains().front().mDescriptors.size());
    mPump.pump();
    ASSERT_NE(nullptr, mPump.currentPollSetPool());
    EXPECT_TRUE(mPump.hasPollSet());
    EXPECT_EQ(0, mPump.currentPoolRebuilds());
    // Ninety-nine more rebuilds from the same pool. With the two steps before them this makes 101
    // calls of the pipe.
    for (int i = 1; i < 100; ++i)
    {
        mPump.pump();
    }
    EXPECT_EQ(99, mPump.currentPoolRebuilds());
    EXPECT_EQ(101, pipe->mCalls);
    mPump.pump();
    EXPECT_EQ(0, mPump.currentPoolRebuilds());
    // Registering the same pipe again replaced its entry; after 102 registrations there is still
    // one.
    EXPECT_EQ(1u, mPump.runningChains().front().mDescriptors.size());
    EXPECT_EQ(102, pipe->mCalls);
}

TEST(QDPumpIONamesTest, EventsAndStatusNames)
{
    struct EventCase
    {
        std::uint16_t events;
        const char* text;
    };
    // The text lists the set bits from the lowest up. 0x45 is 0x01 + 0x04 + 0x40, so read, write
    // and invalid; in 0x7f the bit 0x08 is set too but has no name.
    const EventCase events[] = {
        {0x45, "read,write,invalid"}, {0x0, ""}, {0x21, "read,hangup"}, {0x7f, "read,priority,write,error,hangup,invalid"},
    };
    for (const EventCase& c : events)
    {
        EXPECT_EQ(c.text, QDPumpIO::events_2_string(c.events));
    }
    struct StatusCase
    {
        std::int32_t status;
        const char* name;
    };
    // Named codes run from -6 to 4. The codes 5 and -7 just outside that range, and 7 further out,
    // give an empty string.
    const StatusCase statuses[] = {
        {0, "STATUS_OK"}, {4, "STATUS_NEED_PROCESS"}, {-1, "STATUS_ERROR"}, {-3, "STATUS_PRECONDITION_NOT_MET"},
        {-6, "STATUS_EXPIRED"}, {7, ""}, {-7, ""}, {5, ""},
    };
    for (const StatusCase& c : statuses)
    {
        EXPECT_EQ(c.name, QDIOPipe::lookupStatusString(QDIOPipe::EStatus(c.status)));
    }
}

namespace
{

// Writes "<n>;" for its n-th call to its output channel.
class CountingSource : public QDIOPipe
{
public:
    std::string mSent;

protected:
    EStatus process_impl(const QDChannelDescriptors& channels, buffer_ptr_t& buffer, bool&, QDSD&,
                         QDPumpIO*) override
    {
        // Counts from 0, so the first call writes "0;" and the number matches the step index of
        // the test.
        std::string text = std::to_string(mCalls++) + ";";
        mSent += text;
        buffer->append(channels.outChannel(), reinterpret_cast<const std::uint8_t*>(text.data()),
                       std::int32_t(text.size()));
        // OK leaves the head on the first link, so the source runs again in each step.
        return STATUS_OK;
    }

private:
    int mCalls = 0;
};

// Copies its input channel to its output channel through one stream,
// turning digits into letters.
class Translator : public QDIOPipe
{
protected:
    EStatus process_impl(const QDChannelDescriptors& channels, buffer_ptr_t& buffer, bool&, QDSD&,
                         QDPumpIO*) override
    {
        // One stream reads the input channel and writes the output channel, so the loop does not
        // read back what it has just put.
        QDBufferStream stream(channels, buffer.get());
        // An int, so that the end-of-file value stays distinct from every byte.
        int c;
        while ((c = stream.get()) != std::char_traits<char>::eof())
        {
            // '0' becomes 'a' and '7' becomes 'h', while the semicolon passes unchanged. The
            // sink's text thus proves that the bytes went through this pipe.
            stream.put(c >= '0' && c <= '9' ? char('a' + (c - '0')) : char(c));
        }
        return STATUS_OK;
    }
};

class Sink : public QDIOPipe
{
public:
    std::string mText;

protected:
    EStatus process_impl(const QDChannelDescriptors& channels, buffer_ptr_t& buffer, bool&, QDSD&,
                         QDPumpIO*) override
    {
        QDBufferStream stream(channels, buffer.get());
        // Reads until the channel is empty and appends, so mText collects the output of all steps.
        mText.append(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
        return STATUS_OK;
    }
};

} // namespace

// Compares the sink's whole text after each step, so bytes that were delayed by a step, lost or
// repeated show up at once.
TEST_F(QDPumpIOTest, BytesFlowDownTheChainInOnePassAndTheBufferStaysSmall)
{
    boost::intrusive_ptr<CountingSource> source(new CountingSource);
    boost::intrusive_ptr<Sink> sink(new Sink);
    ASSERT_TRUE(mPump.addChain({source, QDIOPipe::ptr_t(new Translator), sink}, QDPumpIO::NEVER_CHAIN_EXPIRY_SECS));
    std::string expected;
    for (int step = 0; step < 500; ++step)
    {
        mPump.pump();
        std::string text = std::to_string(step) + ";";
        for (char& c : text)
        {
            // Does the same translation as the pipe: step 12 gives "12;" and is expected as "bc;".
            c = c == ';' ? c : char('a' + (c - '0'));
        }
        expected += text;
        ASSERT_EQ(expected, sink->mText) << "step " << step;
    }
    const QDPumpIO::QDChainInfo& chain = mPump.runningChains().front();
    // The sink has read everything, so no segment is left between steps.
    EXPECT_EQ(0u, chain.mData->segmentCount());
    // Blocks are reused once their bytes are back, rather than piling up.
    EXPECT_LE(chain.mData->buffers().size(), 3u);
}

// The failing pipe is asked first, then each earlier one until one settles the matter. A pipe's
// answer, if it is another error, is what the pipe before it gets to see.
TEST_F(QDPumpIOTest, ErrorsWalkBackFromTheFailingPipe)
{
    using S = QDIOPipe;
    struct Case
    {
        const char* what;
        S::EStatus failure;
        S::EStatus second_answer;
        S::EStatus first_answer;
        // Errors offered to the first and second pipe.
        int first_asked;
        int second_asked;
        bool handled;
        const char* info;
    };
    // In "answer passed on", the second pipe gets NO_CONNECTION and answers LOST_CONNECTION, which
    // is what the first pipe gets; its OK then keeps the chain. In the stop, unknown code and
    // expiry cases the first pipe would answer OK too, but is not asked.
    const Case cases[] = {
        {"handled in the middle", S::STATUS_ERROR, S::STATUS_OK, S::STATUS_ERROR, 0, 1, true, nullptr},
        {"answer passed on and handled first", S::STATUS_NO_CONNECTION, S::STATUS_LOST_CONNECTION, S::STATUS_OK, 1,
         1, true, nullptr},
        {"no handler", S::STATUS_ERROR, S::STATUS_ERROR, S::STATUS_ERROR, 1, 1, false, nullptr},
        {"stop from a handler", S::STATUS_ERROR, S::STATUS_STOP, S::STATUS_OK, 0, 1, false, nullptr},
        {"unknown success code from a handler", S::STATUS_ERROR, S::EStatus(9), S::STATUS_OK, 0, 1, false,
         "Unhandled status code: 9:"},
        {"expiry stops at the failing pipe", S::STATUS_EXPIRED, S::STATUS_OK, S::STATUS_OK, 0, 0, false, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        QDPumpIO pump(gAPRPoolp);
        auto first = scripted({S::STATUS_OK}, c.first_answer);
        auto second = scripted({S::STATUS_OK}, c.second_answer);
        // Fails once and then answers OK, so a chain that was kept can complete a further step.
        auto failing = scripted({c.failure, S::STATUS_OK});
        ASSERT_TRUE(pump.addChain({first, second, failing}, QDPumpIO::NEVER_CHAIN_EXPIRY_SECS));
        qdtest::LogCapture log;
        pump.pump();
        EXPECT_TRUE(log.contains(QDError::LEVEL_INFO,
                                 "Pump generated pipe err: '" + QDIOPipe::lookupStatusString(c.failure) + "'"));
        if (c.info)
        {
            EXPECT_TRUE(log.contains(QDError::LEVEL_INFO, c.info));
        }
        // The failing pipe is offered its own error in each case, expiry included.
        EXPECT_EQ(1, failing->mErrors);
        EXPECT_EQ(c.second_asked, second->mErrors);
        EXPECT_EQ(c.first_asked, first->mErrors);
        if (c.second_asked)
        {
            EXPECT_EQ(c.failure, second->mLastError);
        }
        if (c.first_asked)
        {
            EXPECT_EQ(c.second_answer, first->mLastError);
        }
        EXPECT_EQ(c.handled, !pump.runningChains().empty());
        if (c.handled)
        {
            // The pass resumes right after the pipe that handled the error.
            pump.pump();
            EXPECT_EQ(1, first->mCalls);
            // If the second pipe handled the error, the pass resumes at the failing one and this
            // count stays at 1. If the first handled it, the pass resumes here and the count is 2.
            EXPECT_EQ(c.second_asked && c.second_answer == S::STATUS_OK ? 1 : 2, second->mCalls);
            EXPECT_EQ(2, failing->mCalls);
        }
    }
}

namespace
{

// Registers a socket for writability on its first run, then follows its
// script; it may turn invalid after its first run.
class RegisteringPipe : public ScriptedPipe
{
public:
    RegisteringPipe(QDSocket::ptr_t socket, std::vector<EStatus> script, bool invalid_after_first = false)
        : ScriptedPipe(std::move(script)), mSocket(std::move(socket)), mInvalidAfterFirst(invalid_after_first)
    {
        // The hook lives inside this pipe, so the captured pointer cannot outlast it.
        mHook = [this](QDPumpIO* pump) {
            // Registers once only, so that later steps find the descriptors unchanged.
            if (mCalls == 0)
            {
                apr_pollfd_t fd{};
                fd.desc_type = APR_POLL_SOCKET;
                fd.reqevents = APR_POLLOUT;
                fd.desc.s = mSocket->getAPRSocket();
                EXPECT_TRUE(pump->setConditional(this, &fd));
            }
        };
    }

    // Valid up to its first run, so the descriptor is registered before the chain is thrown out.
    bool isValid() override { return !(mInvalidAfterFirst && mCalls > 0); }

private:
    QDSocket::ptr_t mSocket;
    bool mInvalidAfterFirst;
};

} // namespace

// In each case the first step registers a descriptor and the second ends the chain in a different
// way. Both the link and the poll entry must then be gone.
TEST_F(QDPumpIOTest, EveryWayOutReleasesPipesAndPollEntries)
{
    using S = QDIOPipe;
    QDSocket::ptr_t socket = QDSocket::create(gAPRPoolp, QDSocket::UDP_SOCKET);
    ASSERT_TRUE(socket);
    struct Case
    {
        const char* what;
        std::vector<S::EStatus> script;
        float timeout;
        bool http;
        bool invalid;
        // Seconds of frame time to pass between the two steps; only the expiry case, with 6
        // against a timeout of 5, needs them.
        double wait;
    };
    const Case cases[] = {
        {"stop", {S::STATUS_OK, S::STATUS_STOP}, 0.0f, false, false, 0.0},
        {"last pipe done", {S::STATUS_OK, S::STATUS_DONE}, 0.0f, false, false, 0.0},
        {"unhandled error", {S::STATUS_OK, S::STATUS_ERROR}, 0.0f, false, false, 0.0},
        {"expired", {S::STATUS_OK}, 5.0f, false, false, 6.0},
        {"invalid pipe of a request chain", {S::STATUS_OK}, 0.0f, true, true, 0.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Declared outside the pump's block, so that its count can be checked again after the pump
        // is destroyed.
        boost::intrusive_ptr<RegisteringPipe> pipe(new RegisteringPipe(socket, c.script, c.invalid));
        {
            QDPumpIO pump(gAPRPoolp);
            ASSERT_TRUE(pump.addChain({pipe}, c.timeout, c.http));
            pump.pump();
            ASSERT_EQ(1u, pump.runningChains().size());
            EXPECT_EQ(1u, pump.runningChains().front().mDescriptors.size());
            // The chain link and the descriptor each hold the pipe.
            EXPECT_EQ(3, pipe->getRefCount());
            advance(std::uint64_t(c.wait * 1e6));
            pump.pump();
            // The chain is gone, and a count of 1 below means that its descriptor released the
            // pipe too.
            EXPECT_TRUE(pump.runningChains().empty());
            EXPECT_EQ(1, pipe->getRefCount());
            // The next step polls without the socket.
            pump.pump();
            // With the last descriptor gone, the rebuild leaves no poll set at all.
            EXPECT_FALSE(pump.hasPollSet());
        }
        // The pipe is still ours and the pump let go of nothing twice.
        EXPECT_EQ(1, pipe->getRefCount());
    }
}

// Covers a chain that is running with a descriptor and one that is still pending when the pump
// goes.
TEST_F(QDPumpIOTest, DestroyingThePumpReleasesEveryChain)
{
    QDSocket::ptr_t socket = QDSocket::create(gAPRPoolp, QDSocket::UDP_SOCKET);
    ASSERT_TRUE(socket);
    boost::intrusive_ptr<RegisteringPipe> running(new RegisteringPipe(socket, {QDIOPipe::STATUS_OK}));
    auto pending = scripted({QDIOPipe::STATUS_OK});
    {
        QDPumpIO pump(gAPRPoolp);
        ASSERT_TRUE(pump.addChain({running}, QDPumpIO::NEVER_CHAIN_EXPIRY_SECS));
        pump.pump();
        ASSERT_TRUE(pump.addChain({pending, running}, QDPumpIO::NEVER_CHAIN_EXPIRY_SECS));
        // The four are this test's pointer, the link and the descriptor of the running chain, and
        // the link of the pending one.
        EXPECT_EQ(4, running->getRefCount());
    }
    EXPECT_EQ(1, running->getRefCount());
    EXPECT_EQ(1, pending->getRefCount());
    // The pending chain was released without being run.
    EXPECT_EQ(0, pending->mCalls);
}

// The rebuild counter stands still while the chain merely runs, and moves by one when a second
// chain registers.
TEST_F(QDPumpIOTest, PollSetIsRebuiltOnlyWhenDescriptorsChange)
{
    QDSocket::ptr_t socket = QDSocket::create(gAPRPoolp, QDSocket::UDP_SOCKET);
    ASSERT_TRUE(socket);
    boost::intrusive_ptr<RegisteringPipe> first(new RegisteringPipe(socket, {QDIOPipe::STATUS_OK}));
    ASSERT_TRUE(mPump.addChain({first}, QDPumpIO::NEVER_CHAIN_EXPIRY_SECS));
    // The first step registers the socket and the second builds the poll set from it, so the
    // values saved below describe a settled pump.
    mPump.pump();
    mPump.pump();
    ASSERT_TRUE(mPump.hasPollSet());
    apr_pool_t* pool = mPump.currentPollSetPool();
    const std::int32_t rebuilds = mPump.currentPoolRebuilds();
    for (int i = 0; i < 5; ++i)
    {
        mPump.pump();
    }
    EXPECT_EQ(rebuilds, mPump.currentPoolRebuilds());
    // Two steps before the loop and five in it: the chain ran each time although nothing was
    // rebuilt.
    EXPECT_EQ(7, first->mCalls);

    // A second chain registering makes the next step rebuild, from the same
    // sub-pool, with both sockets; both chains run since both are writable.
    QDSocket::ptr_t other = QDSocket::create(gAPRPoolp, QDSocket::UDP_SOCKET);
    boost::intrusive_ptr<RegisteringPipe> second(new RegisteringPipe(other, {QDIOPipe::STATUS_OK}));
    ASSERT_TRUE(mPump.addChain({second}, QDPumpIO::NEVER_CHAIN_EXPIRY_SECS));
    // The first of these two steps takes in the new chain, which registers its socket. The second
    // does the rebuild, bringing the calls to 7 + 2 = 9 and 2.
    mPump.pump();
    mPump.pump();
    EXPECT_EQ(rebuilds + 1, mPump.currentPoolRebuilds());
    // One rebuild more is far from the hundred at which the pool is replaced, so the pool must be
    // the same.
    EXPECT_EQ(pool, mPump.currentPollSetPool());
    EXPECT_EQ(9, first->mCalls);
    EXPECT_EQ(2, second->mCalls);
}
