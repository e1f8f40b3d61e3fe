/*
 * Writes one "Cleanup" log message naming the call site and the class, with empty text in place of
 * any null argument.
 */
#include "qdcleanup.h"

#include <string>

void log_subsystem_cleanup(QDError::ELevel level, const char* file, int line, const char* function,
                           const char* classname)
{
    QD_LOG_LEVEL(level, "Cleanup") << QDError::abbreviateFile(file ? file : "") << "(" << line << "): "
                                   << "calling " << (classname ? classname : "") << "::cleanupClass() in "
                                   << (function ? function : "");
}
