#include "qdsettingsgroups.h"

// One translation unit, so that the groups are built in this order and
// destroyed in the reverse one.
QDControlGroup gSavedSettings("Global");
QDControlGroup gSavedPerAccountSettings("PerAccount");
QDControlGroup gCrashSettings("CrashSettings");
QDControlGroup gWarningSettings("Warnings");

std::string gLastRunVersion;
