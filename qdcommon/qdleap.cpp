/*
 * Runs a plugin as a child process and bridges its standard streams to event pumps. Each message
 * in either direction is a frame: a decimal byte count, a colon, then a QDSD map with "pump" and
 * "data". Events on connected pumps go through wstdin to the child's input; the child's output
 * goes through drainFrames and the frame reader and is posted to the pump it names. Standard error
 * is only logged. When the child ends, done() deletes the conversation, so code that posts events
 * must check that the object still exists before touching it again.
 */
#include "qdleap.h"

#include "qderror.h"
#include "qdevents.h"
#include "qdleaplistener.h"
#include "qdsd.h"
#include "qdsdserialize.h"
#include "qdstreamtools.h"
#include "qdstring.h"
#include "qdthread.h"
#include "qdtimer.h"
#include "qduuid.h"

#include <boost/signals2/shared_connection_block.hpp>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <istream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// A line of standard error longer than this is logged without waiting for
// its line feed.
const std::size_t MAX_STDERR_LINE = 64 * 1024;
// How long a dying viewer gives its children's input pipes to drain.
const double FATAL_FLUSH_SECONDS = 2.0;

double elapsedSeconds()
{
    // The fallback clock starts at its first use, so only differences between two results mean
    // anything.
    if (QDTimer::sTimer)
    {
        return QDTimer::sTimer->getElapsedTimeF64();
    }
    static QDTimer sClock;
    return sClock.getElapsedTimeF64();
}
}

// Must live on the heap, because done() ends it with delete this.
class QDZuruImpl : public QDZuru
{
    QD_LOG_CLASS(QDZuruImpl);

public:
    explicit QDZuruImpl(const QDProcess::Params& params);
    ~QDZuruImpl() override;

    QDBoundListener connect(QDEventPump& pump, const std::string& listener);
    bool wstdin(const std::string& pump, const QDSD& data);

private:
    bool rstdout(const QDSD& event);
    bool rstdoutData(const QDSD& event);
    bool rstderr(const QDSD& event);
    bool bad_launch(const QDSD& event);
    bool done(const QDSD& event);
    void bad_protocol(const std::string& data);
    void onError(QDError::ELevel level, const std::string& error);

    // Takes complete frames from the child's output while there are any.
    void drainFrames();
    // Blocks the given standard output listener, unblocking the other.
    void block(QDBoundListener& connection);

    std::string mDesc;
    // Receives the event posted when the child ends, or when its launch fails.
    QDEventStream mDonePump;
    // Named by a fresh UUID, so each conversation has its own; whatever is posted here is sent on
    // to the child.
    QDEventStream mReplyPump;
    QDProcessPtr mChild;
    QDBoundListener mReplyConn;
    QDBoundListener mStdoutConn;
    QDBoundListener mStdoutDataConn;
    QDBoundListener mStderrConn;
    // Keeps one of the two standard output listeners blocked, so that an output event does not
    // start both.
    std::unique_ptr<boost::signals2::shared_connection_block> mBlocker;
    QDZuruFrameReader mReader;
    QDError::RecorderPtr mRecorder;
    std::unique_ptr<QDZuruListener> mListener;
    // Expires with this object: handlers test it after a post whose
    // listeners may have deleted the conversation.
    std::shared_ptr<int> mLife = std::make_shared<int>(0);
    // True while the loop in drainFrames runs, including the time spent inside listeners it posts
    // to.
    bool mDraining = false;
};

void QDZuruFrameReader::append(const char* bytes, std::size_t count)
{
    if (mBroken || !count)
    {
        return;
    }
    // Bytes that step() has consumed are dropped here, so the buffer does not grow with the length
    // of the conversation.
    mBuffer.erase(0, mStart);
    mStart = 0;
    mBuffer.append(bytes, count);
}

std::string QDZuruFrameReader::peek(std::size_t len) const
{
    return mBuffer.substr(mStart, len);
}

// The prefix counts the bytes of the serialized map alone, so a 25-byte map goes out as "25:"
// followed by those 25 bytes.
std::string QDZuruFrameReader::format(const std::string& pump, const QDSD& data)
{
    QDSD packet;
    packet["pump"] = pump;
    packet["data"] = data;
    std::ostringstream buffer;
    buffer << QDSDOStreamer<QDSDNotationFormatter>(packet, QDSDFormatter::FORMAT_HEX_BINARY);
    const std::string text = buffer.str();
    return std::to_string(text.length()) + ':' + text;
}

// Advances by at most one length or one body per call, so callers repeat it until STEP_NONE, which
// means that more bytes are needed or the reader has failed.
QDZuruFrameReader::EStep QDZuruFrameReader::step(QDSD& frame, std::string& error)
{
    if (mBroken)
    {
        return STEP_NONE;
    }
    return mExpectingBody ? readBody(frame, error) : readLength(error);
}

// Failure is final: once the count is lost there is no telling where the next frame starts, so
// append() and step() do nothing from then on.
QDZuruFrameReader::EStep QDZuruFrameReader::fail(std::string& error, const std::string& text)
{
    error = text;
    mBroken = true;
    return STEP_ERROR;
}

QDZuruFrameReader::EStep QDZuruFrameReader::readLength(std::string& error)
{
    const std::size_t held = size();
    const char* begin = mBuffer.data() + mStart;
    // Lengths are only read once their ":" has arrived.
    if (!std::char_traits<char>::find(begin, held, ':'))
    {
        // A whole line without a colon is plain text rather than a frame, so that line itself
        // becomes the error message.
        if (std::char_traits<char>::find(begin, held, '\n'))
        {
            QDMemoryStream line(reinterpret_cast<const unsigned char*>(begin),
                                static_cast<int>(std::min<std::size_t>(held, INT_MAX)));
            return fail(error, QDProcess::getline(line));
        }
        // Bounds the wait; output with neither colon nor line feed would otherwise pile up in the
        // buffer without end.
        if (held > MAX_PREFIX_LENGTH)
        {
            return fail(error, "no length prefix in the first " + std::to_string(held) + " bytes");
        }
        return STEP_NONE;
    }

    const int streamed = static_cast<int>(std::min<std::size_t>(held, INT_MAX));
    QDMemoryStream in(reinterpret_cast<const unsigned char*>(begin), streamed);
    unsigned long long expect = 0;
    in >> std::ws;
    // Tested before extraction because reading into an unsigned type accepts a sign, and "-5"
    // would wrap round to a huge length.
    const bool digits = std::isdigit(in.peek()) != 0;
    if (digits)
    {
        in >> expect;
    }
    const bool number = digits && !in.fail();
    // An overflowing number sets the fail bit, which would also stop the next character from being
    // read.
    in.clear();
    char colon = 0;
    in.get(colon);
    if (!number || colon != ':')
    {
        in.clear();
        // Consumed bytes are the stream's length minus what is still available. For "12x:" the
        // message is built from 12, "x" and the remaining ":", giving "12x:"; for "abc:" no number
        // was read, so it starts with 0 and reads "0abc:".
        const std::size_t at = static_cast<std::size_t>(streamed - in.rdbuf()->in_avail());
        std::ostringstream text;
        text << expect << colon << mBuffer.substr(mStart + at, 80);
        return fail(error, text.str());
    }
    // Refused before mExpect is set, so the reader never starts to collect a body over the limit.
    if (expect > MAX_MESSAGE_LENGTH)
    {
        return fail(error, "announced length " + std::to_string(expect) + " exceeds the limit of " +
                               std::to_string(MAX_MESSAGE_LENGTH) + " bytes");
    }
    // Moves past the prefix to the first body byte: with "25:" at mStart, three bytes are skipped.
    mStart += static_cast<std::size_t>(streamed - in.rdbuf()->in_avail());
    mExpect = expect;
    mExpectingBody = true;
    return STEP_LENGTH;
}

QDZuruFrameReader::EStep QDZuruFrameReader::readBody(QDSD& frame, std::string& error)
{
    // Nothing is consumed until the whole body is held, so each parse starts at the body's first
    // byte and never has to resume.
    if (size() < mExpect)
    {
        return STEP_NONE;
    }
    // The parser sees the body only, so it cannot take bytes of the next frame.
    const int length = static_cast<int>(mExpect);
    QDMemoryStream in(reinterpret_cast<const unsigned char*>(mBuffer.data() + mStart), length);
    QDSD data;
    QDSDNotationParser parser;
    // No depth limit asked: the parser still applies its default bound.
    if (parser.parse(in, data, static_cast<std::int64_t>(mExpect), -1) <= 0)
    {
        return fail(error, "unparseable QDSD data");
    }
    // "data" need only be present, whatever its value, while "pump" must be a string because it
    // selects where the frame is posted.
    if (!data.isMap() || !data["pump"].isString() || !data.has("data"))
    {
        return fail(error, "missing 'pump' or 'data'");
    }
    in.clear();
    mStart += static_cast<std::size_t>(length - in.rdbuf()->in_avail());
    mExpectingBody = false;
    frame = data;
    return STEP_FRAME;
}

QDZuru::QDZuru() = default;

QDZuru::~QDZuru() = default;

// With exc false a launch failure gives null, though exceptions other than Error still pass
// through. The object deletes itself when the child ends, so the returned pointer can go stale.
QDZuru* QDZuru::create(const QDProcess::Params& params, bool exc)
{
    if (exc)
    {
        return new QDZuruImpl(params);
    }
    try
    {
        return new QDZuruImpl(params);
    }
    catch (const Error&)
    {
        return nullptr;
    }
}

QDZuru* QDZuru::create(const std::string& desc, const std::vector<std::string>& plugin, bool exc)
{
    QDProcess::Params params;
    params.desc = desc;
    // An empty command leaves the executable unset, which the constructor reports as an Error.
    if (!plugin.empty())
    {
        params.executable = plugin[0];
        for (std::size_t i = 1; i < plugin.size(); ++i)
        {
            params.args.add(plugin[i]);
        }
    }
    return create(params, exc);
}

QDZuru* QDZuru::create(const std::string& desc, const std::string& plugin, bool exc)
{
    return create(desc, tokenize(plugin), exc);
}

// Passes both quote marks as quoting characters and the backslash as escape, so that a path
// containing blanks can be given as one word.
std::vector<std::string> QDZuru::tokenize(const std::string& plugin)
{
    std::vector<std::string> words;
    QDStringUtilBase<char>::getTokens(plugin, words, " \t\r\n", "", "\"'", "\\");
    return words;
}

QDZuruImpl::QDZuruImpl(const QDProcess::Params& params)
    : mDesc(params.desc()), mDonePump("QDZuru", true), mReplyPump(QDUUID::generateNewID().asString()),
      mListener(new QDZuruListener([this](QDEventPump& pump, const std::string& listener)
                                   { return connect(pump, listener); }))
{
    if (!params.executable.isProvided())
    {
        QD_THROW(Error("no plugin command"));
    }

    // For an interpreter the script says more than the program: "python3" with first argument
    // "foo.py" is described as "foo.py".
    if (mDesc.empty())
    {
        mDesc = QDProcess::basename(params.executable());
        std::string lower(mDesc);
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (params.args.size() && (lower == "python" || lower == "python3" || lower == "python.exe"))
        {
            mDesc = QDProcess::basename(params.args[0]);
        }
    }

    // While the constructor runs, an end event may only be logged, since done() would delete the
    // object being built. The handlers are swapped once the child exists.
    mDonePump.listen("QDZuru", [this](const QDSD& event) { return bad_launch(event); });

    QDProcess::Params child(params);
    child.desc = mDesc;
    // The three standard streams are the conversation's own: entries the
    // caller gave would only push the pipes out of their slots.
    child.files.clear();
    child.files.add(QDProcess::FileParam("pipe"));
    child.files.add(QDProcess::FileParam("pipe"));
    child.files.add(QDProcess::FileParam("pipe"));
    child.postend = mDonePump.getName();

    mChild = QDProcess::create(child);
    if (!mChild)
    {
        QD_THROW(Error("failed to run " + mDesc));
    }

    // Both handlers use the same listener name, so the launch handler has to go before done()
    // takes its place.
    mDonePump.stopListening("QDZuru");
    mDonePump.listen("QDZuru", [this](const QDSD& event) { return done(event); });

    QDProcess::ReadPipe& childout = mChild->getReadPipe(QDProcess::STDOUT);
    QDProcess::ReadPipe& childerr = mChild->getReadPipe(QDProcess::STDERR);
    childout.setLimit(20);
    childerr.setLimit(20);

    mReplyConn = connect(mReplyPump, "QDZuru");

    // Both listeners read the pipe itself and ignore the event. Waiting starts with a length, so
    // the "data" listener is the one blocked first.
    mStdoutConn = childout.getPump().listen("prefix", [this](const QDSD& event) { return rstdout(event); });
    mStdoutDataConn = childout.getPump().listen("data", [this](const QDSD& event) { return rstdoutData(event); });
    mBlocker.reset(new boost::signals2::shared_connection_block(mStdoutDataConn));

    mStderrConn = childerr.getPump().listen("QDZuru", [this](const QDSD& event) { return rstderr(event); });

    mRecorder = QDError::addGenericRecorder([this](QDError::ELevel level, const std::string& message)
                                            { onError(level, message); });

    // The first frame tells the child both names it needs: the frame's own "pump" is the reply
    // pump, and "command" is the pump to send requests to. It is sent last, when the child and all
    // listeners are in place.
    QDSD first;
    first["command"] = mListener->getPumpName();
    first["features"] = QDZuruListener::getFeatures();
    wstdin(mReplyPump.getName(), first);
}

QDZuruImpl::~QDZuruImpl()
{
    QD_LOG_DEBUG("QDZuru") << "destroying QDZuru(\"" << mDesc << "\")";
    // Goes first, so that an error logged during teardown cannot call onError() on a
    // half-dismantled object.
    QDError::removeRecorder(mRecorder);
    mListener.reset();
    mRecorder.reset();
    mBlocker.reset();
    mStderrConn.disconnect();
    mStdoutDataConn.disconnect();
    mStdoutConn.disconnect();
    mReplyConn.disconnect();
    // Released after the disconnections, so that its pipes can no longer call handlers here.
    mChild.reset();
}

QDBoundListener QDZuruImpl::connect(QDEventPump& pump, const std::string& listener)
{
    // The name is copied into the lambda, so each event is framed under its source pump's name
    // without using the pump object later.
    const std::string name = pump.getName();
    return pump.listen(listener, [this, name](const QDSD& data) { return wstdin(name, data); });
}

bool QDZuruImpl::wstdin(const std::string& pump, const QDSD& data)
{
    const std::string frame = QDZuruFrameReader::format(pump, data);
    QD_LOG_DEBUG("EventHost") << "Sending: " << (frame.length() <= 80 ? frame : frame.substr(0, 80) + "...");
    if (!mChild)
    {
        return false;
    }
    // The log line above is cut at 80 characters, but the child gets the full frame.
    mChild->getWritePipe(QDProcess::STDIN).get_ostream() << frame << std::flush;
    return false;
}

bool QDZuruImpl::rstdout(const QDSD&)
{
    drainFrames();
    return false;
}

bool QDZuruImpl::rstdoutData(const QDSD&)
{
    drainFrames();
    return false;
}

void QDZuruImpl::drainFrames()
{
    // Both handlers loop here; a call made while a frame is being delivered
    // leaves the rest to the loop already running.
    if (mDraining)
    {
        return;
    }
    // Held on the stack, so it can still be asked after the object itself has been deleted.
    std::weak_ptr<int> alive(mLife);
    mDraining = true;
    // A complete frame takes two passes, STEP_LENGTH and then STEP_FRAME, and a later STEP_NONE
    // ends the loop. A broken reader stops it before any further read.
    while (mChild && !mReader.isBroken())
    {
        QDProcess::ReadPipe& childout = mChild->getReadPipe(QDProcess::STDOUT);
        // Read afresh on each pass, so output that arrived while listeners were running is taken
        // too.
        mReader.append(childout.read(childout.size()));
        QDSD frame;
        std::string error;
        const QDZuruFrameReader::EStep step = mReader.step(frame, error);
        if (step == QDZuruFrameReader::STEP_ERROR)
        {
            bad_protocol(error);
            break;
        }
        if (step == QDZuruFrameReader::STEP_LENGTH)
        {
            QD_LOG_DEBUG("QDZuru") << "got length, waiting for " << mReader.getExpected() << " bytes of data";
            block(mStdoutConn);
        }
        else if (step == QDZuruFrameReader::STEP_FRAME)
        {
            block(mStdoutDataConn);
            // The listeners run before anything more is read; they may end
            // this conversation.
            QDEventPumps::getInstance()->obtain(frame["pump"].asString()).post(frame["data"]);
            // Returns instead of breaking out, because resetting mDraining would write to a
            // deleted object.
            if (alive.expired())
            {
                return;
            }
        }
        else
        {
            break;
        }
    }
    mDraining = false;
}

void QDZuruImpl::block(QDBoundListener& connection)
{
    // The new block is made before the old one goes, so that the two
    // listeners are never both unblocked.
    mBlocker.reset(new boost::signals2::shared_connection_block(connection));
}

bool QDZuruImpl::rstderr(const QDSD& event)
{
    if (!mChild)
    {
        return false;
    }
    QDProcess::ReadPipe& childerr = mChild->getReadPipe(QDProcess::STDERR);
    while (childerr.find('\n') != QDProcess::BasePipe::npos)
    {
        // End-of-file or fail bits left by an earlier read would make getline() fail although a
        // full line is waiting.
        childerr.get_istream().clear();
        QD_LOG_INFO("QDZuru") << mDesc << ": " << childerr.getline();
    }
    // An unfinished line normally waits for its line feed; at end of file none will come, and past
    // the size limit it is logged in pieces.
    if (childerr.size() && (event["eof"].asBoolean() || childerr.size() > MAX_STDERR_LINE))
    {
        QD_LOG_INFO("QDZuru") << mDesc << ": " << childerr.read(childerr.size());
    }
    return false;
}

void QDZuruImpl::bad_protocol(const std::string& data)
{
    QD_LOG_WARN("QDZuru") << mDesc << ": invalid protocol: " << data;
    // Only kills the child; the conversation itself goes when the end event reaches done(). mChild
    // is set here because the loop in drainFrames has just tested it.
    mChild->kill("");
}

bool QDZuruImpl::bad_launch(const QDSD& event)
{
    // Logging is enough, since the constructor throws when it finds no child.
    QD_LOG_WARN("QDZuru") << event["string"].asString();
    return false;
}

bool QDZuruImpl::done(const QDSD& event)
{
    QD_LOG_INFO("QDZuru") << event["string"].asString();
    if (mChild)
    {
        QDProcess::ReadPipe& childout = mChild->getReadPipe(QDProcess::STDOUT);
        // Unused output can sit in two places: bytes the reader took without completing a frame,
        // and bytes still in the pipe.
        const std::size_t remaining = mReader.size() + childout.size();
        if (remaining)
        {
            const std::string held = mReader.peek(50);
            // Shows up to 50 bytes across both: with 30 held by the reader, 20 come from the pipe.
            // peek(50) returns at most 50, so the subtraction cannot wrap.
            QD_LOG_WARN("QDZuru") << "Discarding final " << remaining
                                  << " bytes: " << held + childout.peek(0, 50 - held.size()) << "...";
        }
    }
    // Must stay the last use of the object; a drainFrames or onError call further up the stack
    // notices through mLife.
    delete this;
    return false;
}

void QDZuruImpl::onError(QDError::ELevel level, const std::string& error)
{
    if (level < QDError::LEVEL_ERROR)
    {
        return;
    }
    // Pumps and pipes belong to the main thread; a fatal message logged on
    // another thread cannot be passed on safely.
    if (!on_main_thread())
    {
        return;
    }
    QDSD event;
    event["type"] = "error";
    event["error"] = error;
    // Goes out as a frame through the reply pump's listener, which only puts it into the child's
    // input pipe; the loop below waits for it to leave.
    mReplyPump.post(event);

    std::weak_ptr<int> alive(mLife);
    const double deadline = elapsedSeconds() + FATAL_FLUSH_SECONDS;
    QDEventPump& mainloop = QDEventPumps::getInstance()->obtain("mainloop");
    // Expiry is tested first, because a post may have ended the conversation and mChild would then
    // belong to a deleted object. The loop ends when the pipe is empty or two seconds have passed,
    // whichever comes first.
    while (!alive.expired() && mChild && mChild->getWritePipe(QDProcess::STDIN).size() &&
           elapsedSeconds() < deadline)
    {
        // The loop writes nothing itself, so it relies on listeners of "mainloop" to move the
        // pending bytes.
        mainloop.post(QDSD());
    }
}
