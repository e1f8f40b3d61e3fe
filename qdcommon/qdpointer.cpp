/*
 * Logs the reassignment warning here, keeping qderror.h out of the template's header.
 */
#include "qdpointer.h"

#include "qderror.h"

namespace qdpointer_detail
{
void warnReassignedByDestructor()
{
    QD_LOG_WARN() << "Unreference did assignment to non-NULL because of destructor";
}
} // namespace qdpointer_detail
