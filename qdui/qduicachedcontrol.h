#ifndef QD_QDUICACHEDCONTROL_H
#define QD_QDUICACHEDCONTROL_H

#include <string>

#include "qdcontrol.h"
#include "qdui.h"

// A cached setting in whichever UI settings group holds it, so that a widget
// can name a tuning setting without knowing which group declares it; declared
// in the UI's default group with the default when no group has it.
template <class T> class QDUICachedControl : public QDCachedControl<T>
{
public:
    QDUICachedControl(const std::string& name, const T& default_value,
                      const std::string& comment = "Declared In Code")
        : QDCachedControl<T>(QDUI::getInstance()->getControlControlGroup(name), name, default_value, comment)
    {
    }
};

#endif
