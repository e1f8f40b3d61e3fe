#include "qdbutton.h"

#include "qdcontrol.h"
#include "qddockablefloater.h"
#include "qdfloaterreg.h"
#include "qdhelp.h"
#include "qdui.h"

namespace
{
// Named for XUI at program start; a name registered earlier keeps its function.
struct RegisterFloaterToggles
{
    RegisterFloaterToggles()
    {
        auto& commits = QDUICtrl::CommitCallbackRegistry::instance().defaultRegistrar();
        commits.add("Button.SetFloaterToggle", &QDButton::setFloaterToggle);
        commits.add("Button.SetDockableFloaterToggle", &QDButton::setDockableFloaterToggle);
        commits.add("Button.ToggleFloater", &QDButton::toggleFloaterAndSetToggleState);
        commits.add("Button.ShowHelp", &QDButton::showHelp);
    }
} sRegisterFloaterToggles;

// Binds the button's value to the floater's visibility setting, so that it
// shows whether the floater is open.
void bindToVisibility(QDButton* button, const std::string& name)
{
    const std::string setting = QDFloaterReg::declareVisibilityControl(name);
    if (!QDUI::instanceExists())
    {
        return;
    }
    QDControlGroup* account = QDUI::getInstance()->getSettingsGroup("account");
    if (account && account->controlExists(setting))
    {
        button->setControlVariable(account->getControl(setting).get());
    }
}

// Makes the button toggle the named floater when clicked and show whether it is open.
void makeToggle(QDUICtrl* ctrl, const QDSD& sdname, void (*toggle)(const std::string&))
{
    auto* button = dynamic_cast<QDButton*>(ctrl);
    if (!button)
    {
        return;
    }
    const std::string name = sdname.asString();
    bindToVisibility(button, name);
    button->setClickedCallback([name, toggle](QDUICtrl*, const QDSD&) { toggle(name); });
}
} // namespace

void QDButton::setFloaterToggle(QDUICtrl* ctrl, const QDSD& sdname)
{
    makeToggle(ctrl, sdname, [](const std::string& name) { QDFloaterReg::toggleInstance(name, QDSD()); });
}

void QDButton::setDockableFloaterToggle(QDUICtrl* ctrl, const QDSD& sdname)
{
    makeToggle(ctrl, sdname, [](const std::string& name) { QDDockableFloater::toggleInstance(QDSD(name)); });
}

void QDButton::toggleFloaterAndSetToggleState(QDUICtrl* ctrl, const QDSD& sdname)
{
    const bool opened = QDFloaterReg::toggleInstance(sdname.asString(), QDSD());
    if (auto* button = dynamic_cast<QDButton*>(ctrl))
    {
        button->setToggleState(opened);
    }
}

void QDButton::showHelp(QDUICtrl* ctrl, const QDSD&)
{
    qdShowHelpTopic(ctrl);
}
