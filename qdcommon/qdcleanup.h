#ifndef QD_QDCLEANUP_H
#define QD_QDCLEANUP_H

#include "qderror.h"

#include <boost/current_function.hpp>

// Announces that a subsystem is about to call a class's cleanupClass(); file,
// line and function are the caller's.
void log_subsystem_cleanup(QDError::ELevel level, const char* file, int line, const char* function,
                           const char* classname);

#define QD_LOG_SUBSYSTEM_CLEANUP(classname)                                                                  \
    log_subsystem_cleanup(QDError::LEVEL_DEBUG, __FILE__, __LINE__, BOOST_CURRENT_FUNCTION, #classname)

#endif
