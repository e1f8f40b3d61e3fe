/*
 * Logs each callback's name before calling it, so a hang shows its culprit.
 */
#include "qdinitdestroyclass.h"

#include "qderror.h"

void QDCallbackRegistry::fireCallbacks() const
{
    for (const auto& named : mCallbacks)
    {
        QD_LOG_INFO("QDInitDestroyClass") << "calling " << named.first << "()";
        named.second();
    }
}
