/*
 * Gives the header's templates one non-template place to log a key collision, at ERROR level.
 */
#include "qdinstancetracker.h"

#include "qderror.h"

void QDInstanceTrackerPrivate::logerrs(const char* type_name, const std::string& a, const std::string& b,
                                       const std::string& c)
{
    QD_LOG_ERROR("QDInstanceTracker") << QDError::Log::demangle(type_name) << a << b << c;
}
