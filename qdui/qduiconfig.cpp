/*
 * Looks the group up afresh on each call, falling through when the UI root lacks it.
 */
#include "qduiconfig.h"

#include "qdcontrol.h"
#include "qdui.h"

QDControlGroup* qdUIConfigGroup()
{
    if (QDUI::instanceExists())
    {
        if (QDControlGroup* group = QDUI::getInstance()->getSettingsGroup("config"))
        {
            return group;
        }
    }
    return QDControlGroup::getInstance("config").get();
}
