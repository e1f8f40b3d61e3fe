/*
 * Exercises conversations with a child process, in which events travel both ways as frames: a
 * decimal length, a colon, then that many bytes of structured text naming a pump and its data. The
 * plain tests check command line splitting, launch failures and the frame reader, which is fed
 * bytes directly. The fixture tests launch a real child that works through a list of steps, the
 * first at once and each later one after a post on the kick pump. Waiting goes through pumpUntil,
 * and a conversation counts as over when its instance has left the tracker.
 */
#include "qdleap.h"

#include "qdapr.h"
#include "qderrorcontrol.h"
#include "qdevents.h"
#include "qdsdutil.h"
#include "qdlogcapture.h"
#include "qdtemphome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

const std::string CHILD = QD_TEST_CHILD;

QDEventPump& pump(const std::string& name)
{
    return QDEventPumps::getInstance()->obtain(name);
}

// Posts on "mainloop" until the condition holds; false after a generous bound.
bool pumpUntil(const std::function<bool()>& done)
{
    // The condition is tested before the clock, so one that already holds succeeds without a post.
    // The steady clock keeps the 60 second bound independent of changes to the system time.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > bound)
        {
            return false;
        }
        pump("mainloop").post(QDSD());
        std::this_thread::yield();
    }
    return true;
}

// The length counts the bytes of the body alone, without the digits or the colon: "[]" becomes
// "2:[]".
std::string frame(const std::string& body)
{
    return std::to_string(body.size()) + ":" + body;
}

// A file that does not exist yet reads as an empty string, so polling loops may call this before
// the child has written anything.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Runs at INFO so that the polling loops do not format debug lines. Each
// test talks to the test child's ZURU peer mode.
class QDZuruTest : public qdtest::TempHomeTest
{
protected:
    void SetUp() override
    {
        qd_init_apr();
        // The level is saved before it is lowered in detail, so that TearDown can put it back. The
        // invented names keep one test's pumps apart from another's, and the count is taken before
        // any launch as the baseline for ended().
        mLevel = QDError::getDefaultLevel();
        QDError::setDefaultLevel(QDError::LEVEL_INFO);
        mKick = QDEventPump::inventName("zurukick");
        mOut = QDEventPump::inventName("zuruout");
        mRecord = mHome.path("frames");
        mCount = QDZuru::instanceCount();
    }

    void TearDown() override
    {
        // Also covers a test that left early on a failed assertion: its conversation is removed
        // here, so it cannot upset the baseline count of the next test.
        QDZuru::instance_snapshot().deleteAll();
        QDError::setDefaultLevel(mLevel);
    }

    // A peer that carries out the steps, recording the frames it reads.
    QDZuru* launch(const std::vector<std::string>& steps, const std::string& desc = "peer")
    {
        // The child's arguments are its mode, the file to record into, the pump to wait on, and
        // then the steps. As the first step needs no kick, a test with n steps kicks n - 1 times
        // to reach the last one.
        std::vector<std::string> words{CHILD, "zuru", mRecord, mKick};
        words.insert(words.end(), steps.begin(), steps.end());
        // The wait below also ends when the conversation is over, since a child whose first step
        // is to exit may be gone before its listener is seen.
        QDZuru* zuru = QDZuru::create(desc, words);
        // The peer's request to hear the kick pump marks it as started.
        if (zuru && !pumpUntil([this] { return ended() || pump(mKick).getListener("kick").connected(); }))
        {
            ADD_FAILURE() << "the peer never asked for " << mKick;
        }
        // The conversation may already have ended and removed itself, so callers compare this
        // pointer with null and do not use it further.
        return zuru;
    }

    // Makes the peer carry out its next step.
    void kick() { pump(mKick).post("go"); }

    // The instance goes away by itself once the child has ended, which brings the count back to
    // the one taken in SetUp. This holds for one conversation at a time.
    bool ended() const { return QDZuru::instanceCount() == mCount; }

    void collect(const std::string& name)
    {
        // The listener keeps a pointer to this vector. Elements of a std::map do not move when
        // others are added, so further calls leave it valid.
        std::vector<QDSD>* events = &mEvents[name];
        mConnections.emplace_back(pump(name).listen("test",
                                                    [events](const QDSD& event)
                                                    {
                                                        events->push_back(event);
                                                        return false;
                                                    }));
    }

    QDError::ELevel mLevel = QDError::LEVEL_DEBUG;
    std::string mKick;
    std::string mOut;
    std::string mRecord;
    std::size_t mCount = 0;
    std::map<std::string, std::vector<QDSD>> mEvents;
    // Declared after mEvents and so destroyed before it; the listeners hold pointers into that
    // map.
    std::vector<QDTempBoundListener> mConnections;
};

TEST(QDZuruNames, CommandLineWords)
{
    // An unclosed quote is kept as an ordinary character, so the blank after it still splits
    // words, and a lone backslash at the end is kept too. Quotes inside a word join on to it, and
    // a pair of quotes with nothing inside gives an empty word, while blanks alone give no words.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"python 'my script.py' -v", {"python", "my script.py", "-v"}},
        {"a\\ b", {"a b"}},
        {"'unclosed x", {"'unclosed", "x"}},
        {"trailing\\", {"trailing\\"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"\"", {""}},
        {" \t\r\n ", {}},
        {"say \"it's\" 'a \"b\"'", {"say", "it's", "a \"b\""}},
    };
    for (const auto& [line, words] : cases)
    {
        EXPECT_EQ(words, QDZuru::tokenize(line)) << line;
    }
}

// Feeds the bytes in pieces of the given size, stepping after each piece
// until nothing more can be read; collects the frames and the first error.
struct FrameReaderRun
{
    std::vector<QDSD> frames;
    std::string error;
    // Counts the steps that completed a length prefix, apart from those that completed a frame.
    std::size_t lengths = 0;
};

FrameReaderRun readFrames(QDZuruFrameReader& reader, const std::string& bytes, std::size_t piece)
{
    FrameReaderRun run;
    // Feeding stops at the first error. The last piece may be shorter, as substr stops at the end
    // of the string.
    for (std::size_t at = 0; at < bytes.size() && run.error.empty(); at += piece)
    {
        reader.append(bytes.substr(at, piece));
        // A single piece can complete several prefixes and frames, so stepping goes on until the
        // reader reports an error or has nothing more to give.
        for (;;)
        {
            QDSD frame;
            std::string error;
            const QDZuruFrameReader::EStep step = reader.step(frame, error);
            if (step == QDZuruFrameReader::STEP_FRAME)
            {
                run.frames.push_back(frame);
            }
            else if (step == QDZuruFrameReader::STEP_LENGTH)
            {
                ++run.lengths;
            }
            else
            {
                if (step == QDZuruFrameReader::STEP_ERROR)
                {
                    run.error = error;
                }
                break;
            }
        }
    }
    return run;
}

TEST(QDZuruFrameReader, FramesArriveInAnyPieces)
{
    // Two frames, the first announcing more than its value so that trailing
    // white space is left for the next prefix, where it is skipped.
    const std::string bytes = "25:{'pump':'a','data':i1}    38:{'data':[i2,'x'],'pump':'b','more':i0}";
    // Pieces of 1 split every prefix and body, while 1000 delivers both frames at once; the
    // results must be the same. The first map is 22 bytes long against the 25 announced.
    for (std::size_t piece : {1u, 2u, 7u, 1000u})
    {
        SCOPED_TRACE(piece);
        QDZuruFrameReader reader;
        const FrameReaderRun run = readFrames(reader, bytes, piece);
        EXPECT_EQ("", run.error);
        ASSERT_EQ(2u, run.frames.size());
        EXPECT_EQ(2u, run.lengths);
        EXPECT_EQ("a", run.frames[0]["pump"].asString());
        EXPECT_EQ(1, run.frames[0]["data"].asInteger());
        EXPECT_EQ("b", run.frames[1]["pump"].asString());
        EXPECT_EQ("x", run.frames[1]["data"][1].asString());
        // Nothing may be left over, and the reader must be back to waiting for a prefix.
        EXPECT_EQ(0u, reader.size());
        EXPECT_FALSE(reader.isExpectingBody());
    }
}

TEST(QDZuruFrameReader, BodyEndsAtItsAnnouncedLength)
{
    // The body's parse may not run into the next frame: "2:i1" is a whole
    // body (not a map), not the start of "i125".
    QDZuruFrameReader reader;
    const FrameReaderRun run = readFrames(reader, "2:i125:{'pump':'a','data':i1}", 100);
    EXPECT_TRUE(run.frames.empty());
    EXPECT_EQ("missing 'pump' or 'data'", run.error);

    // A body cut short by its length is unparseable even when the rest follows.
    QDZuruFrameReader cut;
    // Ten bytes reach as far as {'pump':'a, which stops inside a string.
    EXPECT_EQ("unparseable QDSD data", readFrames(cut, "10:{'pump':'a','data':i1}", 100).error);
}

TEST(QDZuruFrameReader, ProtocolErrorsStopReading)
{
    // Where a colon follows a bad prefix, the text is the number read so far and then the rest:
    // "-5:{}" has no leading digits, hence 0 and "0-5:{}". Too many digits stop at
    // 18446744073709551615, the largest 64-bit value. The limit 67108864 is 64 * 1024 * 1024, and
    // 1025 digits are one more than a prefix may wait for.
    const std::pair<std::string, std::string> cases[] = {
        {"12 :{'data':1}", "12 :{'data':1}"},
        {"plain text\r\n", "plain text"},
        {"-5:{}", "0-5:{}"},
        {"99999999999999999999999:", "18446744073709551615:"},
        {"9999999999:", "announced length 9999999999 exceeds the limit of 67108864 bytes"},
        {std::string(1025, '7'), "no length prefix in the first 1025 bytes"},
        {"0:", "unparseable QDSD data"},
        {"4:{}  ", "missing 'pump' or 'data'"},
    };
    for (const auto& [bytes, text] : cases)
    {
        SCOPED_TRACE(bytes);
        QDZuruFrameReader reader;
        EXPECT_EQ(text, readFrames(reader, bytes, 100).error);
        EXPECT_TRUE(reader.isBroken());
        // The error is final: even a well-formed frame added afterwards is not read, since there
        // is no telling where a frame starts any more.
        reader.append(QDZuruFrameReader::format("p", QDSD(1)));
        QDSD frame;
        std::string error;
        EXPECT_EQ(QDZuruFrameReader::STEP_NONE, reader.step(frame, error));
    }

    // A line feed while no colon is buffered is an error even between frames.
    QDZuruFrameReader between;
    // The piece size of 1 matters: the line feed arrives while the second frame's colon is still
    // to come. The text reported is the single space in front of it.
    EXPECT_EQ(" ", readFrames(between, "22:{'pump':'a','data':i1} \n 22:{'pump':'a','data':i1}", 1).error);

    // A word without a colon or line feed waits until the prefix limit.
    QDZuruFrameReader waiting;
    // 1024 bytes are exactly at the limit, one fewer than the failing case above, so the reader
    // keeps them and waits.
    const FrameReaderRun run = readFrames(waiting, std::string(1024, 'w'), 100);
    EXPECT_EQ("", run.error);
    EXPECT_EQ(1024u, waiting.size());
    EXPECT_EQ("www", waiting.peek(3));
}

TEST(QDZuruFrameReader, WrittenFramesReadBack)
{
    const QDSD data = qdsd::map("n", 3, "list", qdsd::array("x", 2.5, true), "bin", QDSD(std::vector<std::uint8_t>{1, 0xab}));
    const std::string bytes = QDZuruFrameReader::format("some pump", data);
    // Map keys come out sorted whatever order they were given in, and true is written as 1. The 72
    // counts from the first brace to the last.
    EXPECT_EQ("72:{'data':{'bin':b16\"01AB\",'list':['x',r2.5,1],'n':i3},'pump':'some pump'}", bytes);
    QDZuruFrameReader reader;
    // The two copies follow each other with no separator; the announced length alone tells where
    // the second begins.
    const FrameReaderRun run = readFrames(reader, bytes + bytes, 5);
    ASSERT_EQ(2u, run.frames.size());
    for (const QDSD& frame : run.frames)
    {
        EXPECT_TRUE(qdsd_equals(data, frame["data"]));
        EXPECT_EQ("some pump", frame["pump"].asString());
    }
}

TEST(QDZuruNames, DescriptionsAndLaunchFailures)
{
    qd_init_apr();
    struct Case
    {
        std::string desc;
        std::string command;
        std::string error;
    };
    // Without a description, the name comes from the command: the script's file name when the
    // program is a Python interpreter with an argument, otherwise the program's own file name. A
    // given description wins over both.
    const Case cases[] = {
        {"", "/nonexistent/Python3 /tmp/zuru.py", "failed to run zuru.py"},
        {"", "/nonexistent/python 'my script.py' -v", "failed to run my script.py"},
        {"", "/nonexistent/python", "failed to run python"},
        {"", "/nonexistent/tool/run.sh a", "failed to run run.sh"},
        {"given", "/nonexistent/python x.py", "failed to run given"},
        {"", "", "no plugin command"},
        {"", "  \t ", "no plugin command"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.command);
        qdtest::LogCapture log;
        try
        {
            QDZuru::create(c.desc, c.command);
            ADD_FAILURE() << "nothing thrown";
        }
        catch (const QDZuru::Error& error)
        {
            EXPECT_EQ(c.error, error.what());
        }
        // With false as the last argument the same failure gives a null pointer instead of an
        // exception.
        EXPECT_EQ(nullptr, QDZuru::create(c.desc, c.command, false));
        if (!c.command.empty() && c.error != "no plugin command")
        {
            // The launch failure notice is logged by the conversation too.
            EXPECT_EQ(4u, log.count(c.command.substr(0, c.command.find(' ')) + " "));
        }
    }
    EXPECT_EQ(0u, QDZuru::instanceCount());
}

TEST_F(QDZuruTest, FirstFrameNamesTheCommandPump)
{
    QDZuru* zuru = launch({"!exit"});
    ASSERT_NE(nullptr, zuru);
    ASSERT_TRUE(pumpUntil([this] { return ended(); }));
    const std::string uuid = "[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}";
    const std::regex first("(\\d+):\\{'data':\\{'command':'" + uuid + "','features':\\{\\}\\},'pump':'" + uuid +
                           "'\\}\n");
    std::smatch match;
    const std::string frames = readFile(mRecord);
    ASSERT_TRUE(std::regex_match(frames, match, first)) << frames;
    // Taking away the digits, the colon and the line feed that ends the recorded frame leaves the
    // length of the body, which must equal the announced number.
    EXPECT_EQ(std::to_string(frames.size() - match[1].length() - 2), match[1].str());
}

TEST_F(QDZuruTest, EventsOnConnectedPumpsAreFramedToTheChild)
{
    // The events below are posted on the kick pump, so they count as kicks as well; the two extra
    // empty steps are there for them to use up.
    QDZuru* zuru = launch({"", "", ""});
    ASSERT_NE(nullptr, zuru);
    QDSD binary;
    binary["b"] = QDSD(QDSD::Binary{0x01, 0xab});
    pump(mKick).post("hi");
    pump(mKick).post(binary);
    const std::string expected = frame("{'data':'hi','pump':'" + mKick + "'}") + "\n" +
                                 frame("{'data':{'b':b16\"01AB\"},'pump':'" + mKick + "'}") + "\n";
    ASSERT_TRUE(pumpUntil([&] { return readFile(mRecord).find(expected) != std::string::npos; }))
        << readFile(mRecord);
}

TEST_F(QDZuruTest, FramesFromTheChildArePosted)
{
    const std::string one = frame("{'data':'hi','pump':'" + mOut + "'}");
    const std::string two = frame("{'data':{'n':i2},'extra':i1,'pump':'" + mOut + "'}");
    const std::string three = frame("{'data':[i3],'pump':'" + mOut + "'}");
    // Refers to the same vector that collect fills, and stays valid while the listener adds to it.
    std::vector<QDSD>& events = mEvents[mOut];
    collect(mOut);
    // Split across writes; two frames in one write; a line feed before a
    // length; a frame whose parse leaves a space for the next prefix.
    QDZuru* zuru = launch({one.substr(0, 1), one.substr(1, 6), one.substr(7) + two, "\n" + three, "!exit"});
    ASSERT_NE(nullptr, zuru);
    // Four kicks for steps two to five; the first step, a lone digit of the length, was written at
    // the start.
    kick();
    kick();
    kick();
    kick();
    ASSERT_TRUE(pumpUntil([this] { return ended(); }));
    ASSERT_EQ(3u, events.size());
    EXPECT_EQ("hi", events[0].asString());
    EXPECT_EQ(2, events[1]["n"].asInteger());
    EXPECT_EQ(3, events[2][0].asInteger());
}

TEST_F(QDZuruTest, ProtocolErrorsKillTheChild)
{
    struct Case
    {
        std::string output;
        std::string text;
    };
    const std::string good = frame("{'data':'hi','pump':'somewhere'}");
    // A line feed straight after a good frame is an error with empty text, as nothing stands
    // before it. For the 2000 digits the message gives the bytes buffered, not the limit of 1024.
    const Case cases[] = {
        {"12 :{'data':1}", "12 :{'data':1}"},
        {"plain text\r\n", "plain text"},
        {frame("[]"), "missing 'pump' or 'data'"},
        {frame("{'data':i1,'pump':i3}"), "missing 'pump' or 'data'"},
        {frame("{'pump':'x'}"), "missing 'pump' or 'data'"},
        {frame("{'a':"), "unparseable QDSD data"},
        {good + "\n", ""},
        {"-5:{}", "0-5:{}"},
        {"9999999999:", "announced length 9999999999 exceeds the limit of 67108864 bytes"},
        {std::string(2000, '7'), "no length prefix in the first 2000 bytes"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.output);
        qdtest::LogCapture log;
        // No step tells the child to exit, so the conversation ends because the child is killed.
        // Signal 15 is SIGTERM.
        QDZuru* zuru = launch({c.output});
        ASSERT_NE(nullptr, zuru);
        ASSERT_TRUE(pumpUntil([this] { return ended(); }));
        EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "peer: invalid protocol: " + c.text));
        EXPECT_TRUE(log.contains(QDError::LEVEL_INFO, "killed by signal 15"));
    }
}

TEST_F(QDZuruTest, UnframedWordWaitsAndIsDiscardedAtTheEnd)
{
    qdtest::LogCapture log;
    // 120 bytes stay below the prefix limit, so the word is no protocol error, but exceed the 50
    // that the final warning quotes.
    const std::string word(120, 'w');
    QDZuru* zuru = launch({word, "!exit"});
    ASSERT_NE(nullptr, zuru);
    kick();
    ASSERT_TRUE(pumpUntil([this] { return ended(); }));
    EXPECT_FALSE(log.contains("invalid protocol"));
    EXPECT_TRUE(log.contains(QDError::LEVEL_INFO, "peer (") && log.contains("exited with code 0"));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Discarding final 120 bytes: " + word.substr(0, 50) + "..."));
}

TEST_F(QDZuruTest, StandardErrorIsLoggedByLine)
{
    qdtest::LogCapture log;
    // "part" and "ial" come from separate writes and must be logged as one line. That line has no
    // line feed, so it is logged when the stream ends. The carriage return after "first" is
    // dropped.
    QDZuru* zuru = launch({"!err:first\r\nsecond\npart", "!err:ial", "!exit"});
    ASSERT_NE(nullptr, zuru);
    kick();
    kick();
    ASSERT_TRUE(pumpUntil([this] { return ended(); }));
    const std::vector<std::string> expected = {"peer: first", "peer: second", "peer: partial"};
    std::vector<std::string> lines;
    for (const std::string& message : log.messages())
    {
        // Searching backwards from position 0 matches at the very start alone. This leaves out the
        // status lines, which begin with "peer (".
        if (message.rfind("peer: ", 0) == 0)
        {
            lines.push_back(message);
        }
    }
    EXPECT_EQ(expected, lines);
}

TEST_F(QDZuruTest, RequestsReachTheCommandPumpAndRepliesComeBack)
{
    std::vector<QDSD>& events = mEvents["zurutest"];
    collect("zurutest");
    QDZuru* zuru = launch({"!ping"});
    ASSERT_NE(nullptr, zuru);
    ASSERT_TRUE(pumpUntil([&] { return !events.empty(); }));
    // The peer echoes the reply frame it got: the reply pump and the reply.
    EXPECT_EQ(7, events[0]["data"]["reqid"].asInteger());
    // 36 characters are 32 hexadecimal digits and 4 hyphens, the form of the pump names in the
    // first frame.
    EXPECT_EQ(36u, events[0]["pump"].asString().size());
}

TEST_F(QDZuruTest, FatalErrorIsSentToTheChild)
{
    // This style starts the test program again and runs the test from its beginning, SetUp
    // included. In that second run setenv finds the variable already set and, with 0 as its last
    // argument, keeps the first run's path.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The dying process is a fresh run of this test with a home of its own:
    // the file the peer records into is handed over by name.
    ::setenv("QD_ZURU_RECORD", mRecord.c_str(), 0);
    EXPECT_DEATH(
        {
            mRecord = std::getenv("QD_ZURU_RECORD");
            qdtest::reportFatalOnStderr();
            QDZuru* zuru = launch({""});
            if (zuru)
            {
                QD_LOG_ERROR("Test") << "viewer gives up";
            }
        },
        "fatal: viewer gives up");
    ::unsetenv("QD_ZURU_RECORD");
    // The child may still be writing after the process that launched it has died, so the file is
    // polled and not read once.
    ASSERT_TRUE(pumpUntil([&] { return readFile(mRecord).find("'type':'error'") != std::string::npos; }))
        << readFile(mRecord);
    EXPECT_NE(std::string::npos, readFile(mRecord).find("viewer gives up"));
}

TEST_F(QDZuruTest, ChildCannotForwardAPumpToItself)
{
    qdtest::LogCapture log;
    // Asks for events on "loop" to be forwarded to "loop". The request must be refused with a
    // warning, after which a post on that pump goes through and the child still exits normally.
    const std::string cycle = "{'pump':'@command@','data':{'op':'listen','source':'loop','dest':'loop','listener':'l'}}";
    const std::string post = frame("{'pump':'loop','data':i1}");
    QDZuru* zuru = launch({"!frame:" + cycle, post, "!exit"}, "looper");
    ASSERT_NE(nullptr, zuru);
    kick();
    kick();
    ASSERT_TRUE(pumpUntil([this] { return ended(); }));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "listen: forwarding \"loop\" to \"loop\" would make a cycle"));
    EXPECT_TRUE(log.contains(QDError::LEVEL_INFO, "exited with code 0"));
}

TEST_F(QDZuruTest, CallerFilesAreReplacedByThePipes)
{
    QDProcess::Params params;
    params.executable = CHILD;
    // The two dashes fill the places where launch passes the record file and the kick pump. The
    // single step runs without a kick, so neither is needed.
    for (const char* arg : {"zuru", "-", "-", "!exit"})
    {
        params.args.add(arg);
    }
    // Both entries come from the caller; the conversation has to put its own pipes in their place
    // to reach the child.
    params.files.add(QDProcess::FileParam("pipe"));
    params.files.add(QDProcess::FileParam("pipe"));
    qdtest::LogCapture log;
    ASSERT_NE(nullptr, QDZuru::create(params));
    ASSERT_TRUE(pumpUntil([this] { return ended(); }));
    EXPECT_TRUE(log.contains(QDError::LEVEL_INFO, "exited with code 0"));
}

} // namespace
