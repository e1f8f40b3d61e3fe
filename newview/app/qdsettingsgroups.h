#ifndef QD_QDSETTINGSGROUPS_H
#define QD_QDSETTINGSGROUPS_H

#include "qdcontrol.h"

#include <string>

// The application's settings groups, alive from static initialisation to
// process exit; the settings files and the command line fill them.
extern QDControlGroup gSavedSettings;           // "Global"
extern QDControlGroup gSavedPerAccountSettings; // "PerAccount"
extern QDControlGroup gCrashSettings;           // "CrashSettings"
extern QDControlGroup gWarningSettings;         // "Warnings"

// The version of the previous run, copied from "LastRunVersion" at start-up.
extern std::string gLastRunVersion;

#endif
