#ifndef QD_LOGCAPTURE_H
#define QD_LOGCAPTURE_H

#include "qderror.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace qdtest
{

// For a death test's child: a fatal error writes "fatal: <message>" to
// standard error, where the test's pattern looks for it, before the program
// stops.
void reportFatalOnStderr();

// Records every log line written while the object lives. Lines carry every
// field a log file shows (level text, tags, location, function, message; the
// time only once a time function is set), with line breaks in the message
// escaped as \n.
//
// Replacing the log settings (QDError::initForApplication or
// Globals::resetSettingsConfig) drops the capture's recorder; make the capture
// after such a call.
class LogCapture
{
public:
    struct Line
    {
        QDError::ELevel level;
        std::string text;

        // The text after the fields, " : " being the separator before it.
        std::string message() const;
    };

    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Line> lines() const;
    // The messages of the captured lines, without the fields, in order.
    std::vector<std::string> messages() const;
    // Whether a line containing the text was logged (at the level, when given).
    bool contains(const std::string& text) const;
    bool contains(QDError::ELevel level, const std::string& text) const;
    // The number of lines containing the text.
    std::size_t count(const std::string& text) const;
    std::size_t size() const;
    void clear();

    // Shared with the recorder, which may outlive the capture by a line.
    struct State;

private:
    std::shared_ptr<State> mState;
    QDError::RecorderPtr mRecorder;
};

} // namespace qdtest

#endif
