/*
 * Provides the destinations for log lines (a file, standard error, a line buffer) and the
 * functions that install, replace or find them in the current settings. Each constructor sets the
 * mWants flags that say which parts of a line its recorder asks for. The standard-error and buffer
 * recorders can also be switched off by the log types mask without being removed. The recorder
 * list is guarded by the settings' recorder mutex.
 */
#include "qderrorrecorders.h"

#include "qderrorinternal.h"
#include "qdfixedbuffer.h"

#include <cstdio>
#include <cstdlib>
#include <ios>
#include <unistd.h>

using namespace QDErrorInternal;

namespace
{
std::string colourCode(const char* variable, const char* fallback)
{
    const char* code = std::getenv(variable);
    return code ? code : fallback;
}

std::string ansiColour(const std::string& code)
{
    // Selects a foreground from the 256-colour palette: code "160" gives ESC[38;5;160m.
    return "\033[38;5;" + code + "m";
}

// Removes the first recorder of the given type; its pointer, or null.
template <typename RECORDER> boost::shared_ptr<RECORDER> findRecorder(SettingsConfig& settings, bool remove)
{
    // With remove false the recorder stays in the list. The returned shared pointer keeps it alive
    // after the mutex is released, even when it was erased.
    settings.mRecorderMutex.lock();
    boost::shared_ptr<RECORDER> found;
    for (auto it = settings.mRecorders.begin(); it != settings.mRecorders.end(); ++it)
    {
        found = boost::dynamic_pointer_cast<RECORDER>(*it);
        if (found)
        {
            if (remove)
                settings.mRecorders.erase(it);
            // Must follow the erase at once, since erasing invalidates the iterator.
            break;
        }
    }
    settings.mRecorderMutex.unlock();
    return found;
}

std::uint32_t enabledLogTypesMask()
{
    return Globals::getInstance().getSettingsConfig()->mEnabledLogTypesMask.load();
}
} // namespace

namespace QDError
{

RecordToFile::RecordToFile(const std::string& filename) : mFilename(filename)
{
    mWantsTime = true;
    mWantsTags = true;
    mWantsLevel = true;
    mWantsLocation = true;
    mWantsFunction = true;
    mWantsMultiline = false;

    // Append mode keeps what earlier runs wrote.
    mFile.open(filename, std::ios_base::out | std::ios_base::app);
    if (!mFile.good())
    {
        QD_LOG_INFO() << "Error setting log file to " << filename;
    }
    else if (!Globals::getInstance().getSettingsConfig()->mLogAlwaysFlush.load())
    {
        // Lets the file output stay buffered.
        std::ios_base::sync_with_stdio(false);
    }
}

RecordToFile::~RecordToFile()
{
    mFile.close();
}

void RecordToFile::recordMessage(ELevel, const std::string& message)
{
    mFile << message;
    // The setting is read for every line, so a change takes effect on a file already open.
    // std::endl flushes, so the line reaches the system before the call returns; a plain newline
    // leaves it in the stream's buffer.
    if (Globals::getInstance().getSettingsConfig()->mLogAlwaysFlush.load())
        mFile << std::endl;
    else
        mFile << '\n';
}

RecordToStderr::RecordToStderr(bool useANSI) : mUseANSI(useANSI)
{
    mWantsTime = true;
    mWantsTags = true;
    mWantsLevel = true;
    mWantsLocation = true;
    mWantsFunction = true;
    mWantsMultiline = true;
}

bool RecordToStderr::enabled()
{
    // A mask of 8 gives 8 & 4 = 0 and silences this recorder, while the fixed-buffer one stays
    // enabled; the default of 255 enables both.
    return (enabledLogTypesMask() & 0x04) != 0;
}

void RecordToStderr::recordMessage(ELevel level, const std::string& message)
{
    std::string errorCode = colourCode("QD_ANSI_ERROR_COLOR_CODE", "160");
    std::string warnCode = colourCode("QD_ANSI_WARN_COLOR_CODE", "33");
    std::string debugCode = colourCode("QD_ANSI_DEBUG_COLOR_CODE", "177");
    // These statics are set by the first call in the process and shared by all instances, so
    // changing the environment variables later has no effect.
    static const std::string s_ansi_error = ansiColour(errorCode);
    static const std::string s_ansi_warn = ansiColour(warnCode);
    static const std::string s_ansi_debug = ansiColour(debugCode);

    if (mUseANSI)
    {
        // Levels other than ERROR and WARN, INFO included, use the debug colour.
        writeANSI(level == LEVEL_ERROR ? s_ansi_error : (level == LEVEL_WARN ? s_ansi_warn : s_ansi_debug), message);
    }
    else
    {
        std::fprintf(stderr, "%s\n", message.c_str());
    }
}

void RecordToStderr::writeANSI(const std::string& colour, const std::string& message)
{
    static const std::string s_ansi_reset = "\033[0m";
    // The reset comes after the newline, so whatever is written next starts in the terminal's
    // normal colour.
    std::fprintf(stderr, "%s%s\n%s", colour.c_str(), message.c_str(), s_ansi_reset.c_str());
}

RecordToFixedBuffer::RecordToFixedBuffer(QDLineBuffer* buffer) : mBuffer(buffer)
{
    mWantsTime = true;
    mWantsTags = false;
    mWantsLevel = true;
    mWantsLocation = false;
    mWantsFunction = true;
    mWantsMultiline = true;
}

bool RecordToFixedBuffer::enabled()
{
    return (enabledLogTypesMask() & 0x08) != 0;
}

void RecordToFixedBuffer::recordMessage(ELevel, const std::string& message)
{
    mBuffer->addLine(message);
}

void logToFile(const std::string& filename)
{
    SettingsConfigPtr settings = Globals::getInstance().getSettingsConfig();
    // The old recorder goes first, so if the new file cannot be opened, file logging ends instead
    // of continuing in the old file.
    findRecorder<RecordToFile>(*settings, true);
    if (filename.empty())
        return;
    boost::shared_ptr<RecordToFile> recorder(new RecordToFile(filename));
    if (recorder->good())
        addRecorder(recorder);
}

std::string logFileName()
{
    SettingsConfigPtr settings = Globals::getInstance().getSettingsConfig();
    boost::shared_ptr<RecordToFile> recorder = findRecorder<RecordToFile>(*settings, false);
    return recorder ? recorder->getFilename() : std::string();
}

void logToStderr()
{
    SettingsConfigPtr settings = Globals::getInstance().getSettingsConfig();
    // Held across both the search and the addition, so two threads cannot each find no recorder
    // and add one. findRecorder locks the same mutex again, which relies on QDMutex being
    // recursive.
    settings->mRecorderMutex.lock();
    if (!findRecorder<RecordToStderr>(*settings, false))
    {
        // Colour needs a terminal; output to a pipe or file stays plain. QD_NO_ANSI_COLOR turns
        // colour off just by being set, whatever its value.
        bool useANSI = isatty(STDERR_FILENO) && !std::getenv("QD_NO_ANSI_COLOR");
        addRecorder(RecorderPtr(new RecordToStderr(useANSI)));
    }
    settings->mRecorderMutex.unlock();
}

void logToFixedBuffer(QDLineBuffer* buffer)
{
    SettingsConfigPtr settings = Globals::getInstance().getSettingsConfig();
    findRecorder<RecordToFixedBuffer>(*settings, true);
    if (buffer)
        addRecorder(RecorderPtr(new RecordToFixedBuffer(buffer)));
}

std::string utcTime(std::time_t when)
{
    struct tm parts;
    char buffer[64];
    // gmtime_r gives null when the year does not fit its field, and strftime gives 0 when the text
    // does not fit the buffer. A time of 0 yields 1970-01-01T00:00:00Z.
    if (!gmtime_r(&when, &parts) || std::strftime(buffer, sizeof(buffer), "%Y-%m-%dT%H:%M:%SZ", &parts) == 0)
        return "time error";
    return buffer;
}

std::string utcTime()
{
    return utcTime(std::time(nullptr));
}

} // namespace QDError
