#ifndef QD_QDERRORCONTROL_H
#define QD_QDERRORCONTROL_H

#include "qderror.h"

#include <cstdint>
#include <string>
#include <vector>

class QDSD;

namespace QDError
{

// Installs the application's logging: fresh settings (every earlier recorder
// and level is dropped) at default level INFO with UTC time stamps, a
// standard-error recorder when asked for and standard error is a terminal or
// a pipe, and the log control file (userDir/logcontrol-dev.xml when it exists,
// else appDir/logcontrol.xml), re-read whenever it changes.
void initForApplication(const std::string& userDir, const std::string& appDir, bool logToStderr);

// Applies a log control map: "default-level", "log-always-flush",
// "enabled-log-types-mask" and the "settings" list of levels for functions,
// classes, files and tags. Replaces every level map and the print-once
// counters.
void configure(const QDSD& config);

// ALL, DEBUG, INFO, WARN, ERROR or NONE, in any case; anything else warns and
// gives INFO.
ELevel decodeLevel(std::string name);

void setDefaultLevel(ELevel level);
ELevel getDefaultLevel();
// Bit 2 (4) enables the standard-error recorder, bit 3 (8) the fixed-buffer one.
void setEnabledLogTypesMask(std::uint32_t mask);

// Invalidates every cached decision, installs fresh default settings (level
// DEBUG, no recorders, no time function) and stops watching the log control
// file: the state before initForApplication. Main thread only.
void resetSettings();

// A short trail of function names and lines for crash reports.
class QDCallStacks
{
public:
    static void push(const char* function, int line);
    // Logs the trail, newest entry first, and empties it.
    static void print();
    static void clear();
    static void cleanup();

    static std::vector<std::string> sBuffer;
};

} // namespace QDError

// True when the tag has an entry in the tag level map, at any level.
bool debugLoggingEnabled(const std::string& tag);

#endif
