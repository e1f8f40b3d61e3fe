#ifndef QD_QDLEAP_H
#define QD_QDLEAP_H

#include "qdexception.h"
#include "qdinstancetracker.h"
#include "qdprocess.h"
#include "qdsd.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Takes ZURU frames out of a peer's output as its bytes arrive: a length in
// decimal digits (white space before it is skipped), ":", and a body of that
// many bytes holding QDSD notation. Bytes a body's parse leaves unconsumed
// stay and are read as the start of the next frame. It needs no process, so
// any bytes can be fed to it.
class QDZuruFrameReader
{
public:
    enum EStep
    {
        // Nothing more can be read until more bytes arrive.
        STEP_NONE,
        // A length was read; its body is awaited.
        STEP_LENGTH,
        // A frame was read.
        STEP_FRAME,
        // The peer broke the protocol; nothing more is read.
        STEP_ERROR
    };

    // The longest body a peer may announce. Bigger lengths are protocol
    // errors, refused before anything waits for or buffers that much.
    static constexpr std::size_t MAX_MESSAGE_LENGTH = 64 * 1024 * 1024;
    // The most a peer may write without a ":" before it counts as a protocol
    // error: far more than any length prefix needs.
    static constexpr std::size_t MAX_PREFIX_LENGTH = 1024;

    void append(const char* bytes, std::size_t count);
    void append(const std::string& bytes) { append(bytes.data(), bytes.size()); }

    // Reads a length or a body. A frame is a map whose "pump" is a String and
    // that has a "data" key; an error gives the text to report.
    EStep step(QDSD& frame, std::string& error);

    bool isExpectingBody() const { return mExpectingBody; }
    bool isBroken() const { return mBroken; }
    // The body length awaited once a length was read.
    std::uint64_t getExpected() const { return mExpect; }
    // Bytes held and not yet taken.
    std::size_t size() const { return mBuffer.size() - mStart; }
    std::string peek(std::size_t len) const;

    // The frame that carries the event posted on the named pump.
    static std::string format(const std::string& pump, const QDSD& data);

private:
    EStep readLength(std::string& error);
    EStep readBody(QDSD& frame, std::string& error);
    EStep fail(std::string& error, const std::string& text);

    std::string mBuffer;
    // Bytes before this offset are taken; they are dropped on the next append.
    std::size_t mStart = 0;
    std::uint64_t mExpect = 0;
    bool mExpectingBody = false;
    bool mBroken = false;
};

// One conversation with a ZURU child: a program launched with its standard
// streams on pipes that exchanges framed QDSD events with the viewer's event
// pumps. Each frame is the body's length in decimal digits, ":" and a body
// of QDSD notation holding {"pump": name, "data": event}. The conversation
// owns itself: it ends, and deletes itself, when the child ends; the
// application deletes those still alive at shut-down.
class QDZuru : public QDInstanceTracker<QDZuru>
{
public:
    class Error : public QDException
    {
    public:
        explicit Error(const std::string& what) : QDException(what) {}
    };

    // With exc false a failure gives null instead of throwing Error.
    static QDZuru* create(const QDProcess::Params& params, bool exc = true);
    // The first word is the program, the others its arguments.
    static QDZuru* create(const std::string& desc, const std::vector<std::string>& plugin, bool exc = true);
    // The command line is split into words at unquoted white space; quotes
    // (" or ') group, a backslash makes the next character literal.
    static QDZuru* create(const std::string& desc, const std::string& plugin, bool exc = true);

    // The words of a command line as create() splits them.
    static std::vector<std::string> tokenize(const std::string& plugin);

    ~QDZuru() override;

protected:
    QDZuru();
};

#endif
