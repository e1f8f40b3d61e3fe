/*
 * Keeps log lines in memory so tests can search them, and sends fatal errors to standard error. A
 * capture registers a recorder when built and removes it when destroyed; in between, the recorder
 * appends lines under a mutex to a state both own. The searches filter the copy that lines()
 * returns, so they hold no lock while comparing.
 */
#include "qdlogcapture.h"

#include <cstdio>

#include <mutex>

namespace qdtest
{

void reportFatalOnStderr()
{
    QDError::setFatalFunction([](const std::string& message) { std::fprintf(stderr, "fatal: %s\n", message.c_str()); });
}

struct LogCapture::State
{
    mutable std::mutex mMutex;
    std::vector<Line> mLines;
};

namespace
{
class CaptureRecorder : public QDError::Recorder
{
public:
    // Sharing ownership keeps the mutex and the lines valid for a recordMessage call still running
    // when the capture is destroyed.
    explicit CaptureRecorder(std::shared_ptr<LogCapture::State> state) : mState(std::move(state)) {}

    void recordMessage(QDError::ELevel level, const std::string& message) override
    {
        std::lock_guard<std::mutex> lock(mState->mMutex);
        mState->mLines.push_back({level, message});
    }

private:
    std::shared_ptr<LogCapture::State> mState;
};
} // namespace

std::string LogCapture::Line::message() const
{
    // The first separator decides: "E : a : b" gives "a : b". Text without one is returned whole.
    std::size_t at = text.find(" : ");
    return at == std::string::npos ? text : text.substr(at + 3);
}

LogCapture::LogCapture() : mState(std::make_shared<State>())
{
    mRecorder.reset(new CaptureRecorder(mState));
    QDError::addRecorder(mRecorder);
}

LogCapture::~LogCapture()
{
    QDError::removeRecorder(mRecorder);
}

std::vector<LogCapture::Line> LogCapture::lines() const
{
    std::lock_guard<std::mutex> lock(mState->mMutex);
    return mState->mLines;
}

std::vector<std::string> LogCapture::messages() const
{
    std::vector<std::string> result;
    for (const Line& line : lines())
        result.push_back(line.message());
    return result;
}

bool LogCapture::contains(const std::string& text) const
{
    return count(text) > 0;
}

bool LogCapture::contains(QDError::ELevel level, const std::string& text) const
{
    for (const Line& line : lines())
    {
        if (line.level == level && line.text.find(text) != std::string::npos)
            return true;
    }
    return false;
}

std::size_t LogCapture::count(const std::string& text) const
{
    std::size_t found = 0;
    for (const Line& line : lines())
    {
        // A line counts once, however often it contains the text.
        if (line.text.find(text) != std::string::npos)
            ++found;
    }
    return found;
}

std::size_t LogCapture::size() const
{
    std::lock_guard<std::mutex> lock(mState->mMutex);
    return mState->mLines.size();
}

void LogCapture::clear()
{
    std::lock_guard<std::mutex> lock(mState->mMutex);
    mState->mLines.clear();
}

} // namespace qdtest
