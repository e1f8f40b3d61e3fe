/*
 * Sets up logging at application start and then follows an XML control file. initForApplication()
 * installs default settings under the log mutex, adds standard error output where wanted, then
 * picks the control file, loads it and has it watched by timer. A load that fails returns before
 * QDError::configure(), so the settings in force stay.
 */
#include "qderrorcontrol.h"
#include "qderrorinternal.h"
#include "qderrorrecorders.h"
#include "qdfile.h"
#include "qdlivefile.h"
#include "qdsd.h"
#include "qdsdserialize.h"

#include <cerrno>
#include <fstream>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

using namespace QDErrorInternal;

namespace
{
// The log control file, re-read whenever it changes.
class LogControlFile : public QDLiveFile
{
    QD_LOG_CLASS(LogControlFile);

public:
    explicit LogControlFile(const std::string& filename) : QDLiveFile(filename, 5.0f) {}

protected:
    bool loadFile() override;
};

bool LogControlFile::loadFile()
{
    QDSD configuration;
    {
        std::ifstream file(filename());
        if (!file.is_open())
        {
            QD_LOG_WARN() << filename() << " failed to open file; not changing configuration";
            return false;
        }
        // An empty file holds no value; the XML reader would call it malformed.
        bool empty = file.peek() == std::char_traits<char>::eof();
        if (!empty && QDSDSerialize::fromXMLEmbedded(configuration, file, true) == -1)
        {
            QD_LOG_WARN() << filename() << " parcing error; not changing configuration";
            return false;
        }
        // An empty file skipped the parser and left the configuration undefined, so it is refused
        // here.
        if (!configuration.asBoolean() || !configuration.isMap())
        {
            QD_LOG_WARN() << filename() << " missing, ill-formed, or simply undefined content; not changing configuration";
            return false;
        }
    }
    QDError::configure(configuration);
    QD_LOG_INFO() << "logging reconfigured from " << filename();
    return true;
}

// Watched from the main loop until the process ends or the settings are reset.
LogControlFile* gLogControlFile = nullptr;

// True for a terminal or a pipe. Standard error redirected to a regular file gives false.
bool shouldLogToStderr()
{
    if (isatty(STDERR_FILENO))
        return true;
    struct stat status;
    if (fstat(STDERR_FILENO, &status) != 0)
    {
        // Copied first, because writing to the stream may change errno.
        int error = errno;
        std::cerr << "shouldLogToStderr: fstat(" << STDERR_FILENO << ") failed, errno " << error << std::endl;
        return false;
    }
    return S_ISFIFO(status.st_mode);
}
} // namespace

namespace QDError
{

void initForApplication(const std::string& userDir, const std::string& appDir, bool logToStderr)
{
    QDMutex* logMutex = getMutex<LOG_MUTEX>();
    logMutex->lock();
    Globals& globals = Globals::getInstance();
    globals.resetSettingsConfig();
    globals.invalidateCallSites();
    SettingsConfigPtr settings = globals.getSettingsConfig();
    settings->mDefaultLevel = LEVEL_INFO;
    settings->mLogAlwaysFlush = true;
    settings->mEnabledLogTypesMask = 0xFFFFFFFF;
    settings->mTimeFunction = static_cast<std::string (*)()>(&utcTime);
    logMutex->unlock();

    if (logToStderr && shouldLogToStderr())
        QDError::logToStderr();

    // The choice is made once per call: a user file created later is not picked up. If the
    // fallback is missing too, the defaults stay until it appears.
    std::string filename = userDir + "/logcontrol-dev.xml";
    struct stat status;
    if (QDFile::stat(filename, &status) != 0)
        filename = appDir + "/logcontrol.xml";

    // Removes the watcher of an earlier call, so that one control file at most drives the
    // settings.
    dropLogControlFile();
    gLogControlFile = new LogControlFile(filename);
    // Loads right away, as a first check ignores the refresh period; waiting for the timer would
    // leave startup messages on the defaults.
    gLogControlFile->checkAndReload();
    gLogControlFile->addToEventTimer();
}

} // namespace QDError

// Harmless when nothing is watched, since deleting null does nothing; clearing the pointer allows
// repeated calls.
void QDErrorInternal::dropLogControlFile()
{
    delete gLogControlFile;
    gLogControlFile = nullptr;
}
