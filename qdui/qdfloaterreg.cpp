/*
 * Turns floater names into live windows through a set of static tables shared by the whole
 * program. Registration fills the build table and the group table; a lookup goes from name to
 * group and then searches that group's instance list by key. Opening a floater takes the existing
 * match or builds, places and lists a new one, whereas hiding and visibility queries work on
 * existing instances alone. The settings helpers derive control names from floater names, which is
 * how a floater is reopened at startup. The event listener at the end unpacks requests and hands
 * them to the same static functions.
 */
#include "qdfloaterreg.h"

#include <algorithm>
#include <cstdio>

#include "qdbutton.h"
#include "qdcontrol.h"
#include "qdevents.h"
#include "qdfloater.h"
#include "qdfloaterview.h"
#include "qdmultifloater.h"
#include "qdrect.h"
#include "qdui.h"

// QDFloaterView::pushVisibleAll() sets this flag and popVisibleAll() resets it. It takes effect
// only where blocked() is consulted.
bool QDFloaterReg::sBlockShowFloaters = false;
QDFloaterReg::build_map_t QDFloaterReg::sBuildMap;
// Holds an entry for each registered name and one for each group, both giving the group, so either
// can be passed to groupOf().
std::map<std::string, std::string> QDFloaterReg::sGroupMap;
// Keyed by group, not by floater name. Each list is in build order with the newest at the back,
// and holds plain pointers that do not delete their floaters when erased.
std::map<std::string, QDFloaterReg::instance_list_t> QDFloaterReg::sInstanceMap;
// getFloaterList() returns a reference, so it needs a lasting empty list to refer to when a group
// has no instances.
const QDFloaterReg::instance_list_t QDFloaterReg::sNullInstanceList;
std::set<std::string> QDFloaterReg::sAlwaysShowableList;

namespace
{
// The parameter is taken by value, so the replacement works on a copy and the caller's name keeps
// its spaces.
std::string spacesToUnderscores(std::string name)
{
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
}

// Replaces the first "%s" by plain text substitution, so percent signs inside the name are never
// read as format codes. A format without the marker comes back unchanged.
std::string describe(const char* format, const std::string& name)
{
    std::string text(format);
    const std::size_t at = text.find("%s");
    if (at != std::string::npos)
    {
        text.replace(at, 2, name);
    }
    return text;
}
} // namespace

void QDFloaterReg::add(const std::string& name, const std::string& file, const build_func_t& func,
                       const std::string& groupname)
{
    // Adding a name again replaces its function and file. Instances already built are not touched
    // and stay in the list they were put in.
    sBuildMap[name] = BuildData{func, file};
    const std::string group = groupname.empty() ? name : groupname;
    sGroupMap[name] = group;
    // The group also maps to itself. Adding "chat_a" with group "chat" stores chat_a -> chat and
    // chat -> chat, so both names lead to the same instance list.
    sGroupMap[group] = group;
}

bool QDFloaterReg::isRegistered(const std::string& name)
{
    // Looks at the build table only, so a name known merely as a group counts as not registered.
    return sBuildMap.count(name) != 0;
}

void QDFloaterReg::clear()
{
    sBuildMap.clear();
    sGroupMap.clear();
    // This drops the pointers without deleting the floaters, which live on but can no longer be
    // found here.
    sInstanceMap.clear();
    sAlwaysShowableList.clear();
    sBlockShowFloaters = false;
}

// An empty result means the name is unknown; callers test for that before they search the instance
// map.
std::string QDFloaterReg::groupOf(const std::string& name)
{
    auto found = sGroupMap.find(name);
    return found == sGroupMap.end() ? std::string() : found->second;
}

QDFloater* QDFloaterReg::findInstance(const std::string& name, const QDSD& key)
{
    const std::string group = groupOf(name);
    if (group.empty())
    {
        return nullptr;
    }
    auto found = sInstanceMap.find(group);
    if (found == sInstanceMap.end())
    {
        return nullptr;
    }
    // The oldest instance is tried first and only the key is compared. Floaters of different names
    // that share a group are searched together, so keys have to tell them apart.
    for (QDFloater* floater : found->second)
    {
        if (floater->matchesKey(key))
        {
            return floater;
        }
    }
    return nullptr;
}

QDFloater* QDFloaterReg::getInstance(const std::string& name, const QDSD& key)
{
    if (QDFloater* found = findInstance(name, key))
    {
        return found;
    }
    auto data = sBuildMap.find(name);
    const std::string group = groupOf(name);
    // All three are needed before building: an entry, a callable function (an empty std::function
    // would throw when called) and a group to file the instance under. A name known only as a
    // group fails on the first test.
    if (data == sBuildMap.end() || !data->second.mFunc || group.empty())
    {
        QD_LOG_WARN() << "Floater type: '" << name << "' not registered.";
        return nullptr;
    }
    QDFloater* floater = data->second.mFunc(key);
    if (!floater)
    {
        QD_LOG_WARN() << "Failed to build floater type: '" << name << "'.";
        return nullptr;
    }
    if (!floater->buildFromFile(data->second.mFile))
    {
        QD_LOG_WARN() << "Failed to build floater type: '" << name << "'.";
        // The half-built floater must not stay in the floater view.
        if (QDView* parent = floater->getParent())
        {
            parent->removeChild(floater);
        }
        delete floater;
        return nullptr;
    }
    // A key the floater already has after building is kept; the requested key only fills in an
    // undefined one.
    if (floater->getKey().isUndefined())
    {
        floater->setKey(key);
    }
    floater->setInstanceName(name);

    // Creates the group's list on first use. std::map keeps this reference valid even if other
    // groups are added before the push_back below.
    instance_list_t& list = sInstanceMap[group];
    // The newest floater of the group serves as the reference for placement. This must come before
    // push_back, or back() would be the new floater itself.
    floater->applyControlsAndPosition(list.empty() ? nullptr : list.back());
    // Floaters can be built while no floater view exists; the fit to the screen is then left out.
    if (gFloaterView)
    {
        gFloaterView->adjustToFitScreen(floater, false, false);
    }
    list.push_back(floater);
    return floater;
}

// Takes the first match out of its group's list and hands it back without deleting it. The list
// stays in the map even when it becomes empty.
QDFloater* QDFloaterReg::removeInstance(const std::string& name, const QDSD& key)
{
    const std::string group = groupOf(name);
    if (group.empty())
    {
        return nullptr;
    }
    auto found = sInstanceMap.find(group);
    if (found == sInstanceMap.end())
    {
        return nullptr;
    }
    for (auto it = found->second.begin(); it != found->second.end(); ++it)
    {
        if ((*it)->matchesKey(key))
        {
            // The pointer is saved first because erase() invalidates the iterator.
            QDFloater* floater = *it;
            found->second.erase(it);
            return floater;
        }
    }
    return nullptr;
}

// Expects a group name and does not go through groupOf(). The name of a floater that belongs to a
// differently named group gives the empty list.
const QDFloaterReg::instance_list_t& QDFloaterReg::getFloaterList(const std::string& groupname)
{
    auto found = sInstanceMap.find(groupname);
    return found == sInstanceMap.end() ? sNullInstanceList : found->second;
}

QDFloater* QDFloaterReg::getLastFloaterInGroup(const std::string& name)
{
    const std::string group = groupOf(name);
    if (group.empty())
    {
        return nullptr;
    }
    const instance_list_t& list = getFloaterList(group);
    // Walking from the back yields the most recently built floater that is visible and not
    // minimised.
    for (auto it = list.rbegin(); it != list.rend(); ++it)
    {
        if ((*it)->getVisible() && !(*it)->isMinimized())
        {
            return *it;
        }
    }
    return nullptr;
}

QDFloater* QDFloaterReg::getLastFloaterCascading()
{
    QDFloater* choice = nullptr;
    // Larger values are higher on the screen, so the smallest top is the lowest floater. The start
    // value is also a limit: a floater whose top is at 100000 or above is not chosen.
    std::int32_t lowest_top = 100000;
    // Several names may map to one group, so a list can be walked more than once. The strict
    // comparison makes that harmless: with tops 700, 640 and 640 the first 640 is kept on each
    // pass.
    for (const auto& entry : sGroupMap)
    {
        for (QDFloater* floater : getFloaterList(entry.second))
        {
            const QDFloaterEnums::EOpenPositioning p = floater->getPositioning();
            if (floater->getVisible() &&
                (p == QDFloaterEnums::POSITIONING_CASCADING || p == QDFloaterEnums::POSITIONING_CASCADE_GROUP) &&
                floater->getRect().mTop < lowest_top)
            {
                lowest_top = floater->getRect().mTop;
                choice = floater;
            }
        }
    }
    return choice;
}

// The exemption goes by the floater's own name; listing its group does not exempt it.
bool QDFloaterReg::blocked(const std::string& name)
{
    return sBlockShowFloaters && !sAlwaysShowableList.count(name);
}

QDFloater* QDFloaterReg::showInstance(const std::string& name, const QDSD& key, bool focus)
{
    // Tested before getInstance(), so a blocked request builds nothing. Callers get null both for
    // a blocked floater and for one that cannot be built.
    if (blocked(name))
    {
        return nullptr;
    }
    QDFloater* floater = getInstance(name, key);
    if (floater)
    {
        floater->openFloater(key);
        if (focus)
        {
            floater->setFocus(true);
        }
    }
    return floater;
}

// The result tells whether an instance was found, not whether it was visible before or has really
// closed.
bool QDFloaterReg::hideInstance(const std::string& name, const QDSD& key)
{
    QDFloater* floater = findInstance(name, key);
    if (!floater)
    {
        return false;
    }
    floater->closeHostedFloater();
    return true;
}

bool QDFloaterReg::toggleInstance(const std::string& name, const QDSD& key)
{
    QDFloater* floater = findInstance(name, key);
    // The pointer may be null here, so isShown() has to answer false for null; the dereference
    // below depends on it.
    if (QDFloater::isShown(floater))
    {
        floater->closeHostedFloater();
        return false;
    }
    // The block is tested only after the closing branch, so a shown floater can still be toggled
    // off while opening is blocked. True is returned only when the floater was opened; closed,
    // blocked and unbuildable all give false.
    if (blocked(name))
    {
        return false;
    }
    floater = getInstance(name, key);
    if (!floater)
    {
        return false;
    }
    floater->openFloater(key);
    floater->setFocus(true);
    return true;
}

bool QDFloaterReg::instanceVisible(const std::string& name, const QDSD& key)
{
    QDFloater* floater = findInstance(name, key);
    return floater && floater->getVisible();
}

namespace
{
// Shows the floater or brings it to the front; returns true when the floater
// was already in front and visible, where the toggling form closes it.
bool bringToFrontOrReport(QDFloater* instance, const QDSD& key)
{
    // For a hosted floater the host's state is tested first. Its own visibility counts only once
    // the host is shown, restored and frontmost, because a hidden tab in a front host still has to
    // be selected.
    if (QDMultiFloater* host = instance->getHost())
    {
        if (host->isMinimized() || !host->isShown() || !host->isFrontmost())
        {
            host->setMinimized(false);
            instance->openFloater(key);
            instance->setVisibleAndFrontmost(true, key);
        }
        else if (!instance->getVisible())
        {
            instance->openFloater(key);
            instance->setVisibleAndFrontmost(true, key);
            instance->setFocus(true);
        }
        else
        {
            return true;
        }
        return false;
    }
    // Minimised is tested before shown, so a minimised floater is restored and raised without
    // going through openFloater() again.
    if (instance->isMinimized())
    {
        instance->setMinimized(false);
        instance->setVisibleAndFrontmost(true, key);
    }
    else if (!instance->isShown())
    {
        instance->openFloater(key);
        instance->setVisibleAndFrontmost(true, key);
    }
    else if (!instance->isFrontmost())
    {
        instance->setVisibleAndFrontmost(true, key);
    }
    else
    {
        return true;
    }
    return false;
}
} // namespace

void QDFloaterReg::toggleInstanceOrBringToFront(const QDSD& sdname, const QDSD& key)
{
    const std::string name = sdname.asString();
    QDFloater* instance = getInstance(name, key);
    if (!instance)
    {
        QD_LOG_DEBUG() << "Unable to get instance of floater '" << name << "'";
        return;
    }
    // A floater that this call has just raised must stay open, so closing happens only when it was
    // in front beforehand. The first call raises a covered floater and a second one closes it.
    if (bringToFrontOrReport(instance, key))
    {
        instance->closeHostedFloater();
    }
}

void QDFloaterReg::showInstanceOrBringToFront(const QDSD& sdname, const QDSD& key)
{
    const std::string name = sdname.asString();
    QDFloater* instance = getInstance(name, key);
    if (!instance)
    {
        QD_LOG_DEBUG() << "Unable to get instance of floater '" << name << "'";
        return;
    }
    // Ignoring the result is what sets this apart from the toggling form: a floater already in
    // front is left as it is.
    bringToFrontOrReport(instance, key);
}

void QDFloaterReg::showInitialVisibleInstances()
{
    QDControlGroup* group = QDFloater::getControlGroup();
    if (!group)
    {
        return;
    }
    for (const auto& entry : sBuildMap)
    {
        const std::string& name = entry.first;
        const std::string setting = getVisibilityControlName(name);
        // The existence test comes first so that getBOOL() is asked only about a declared control.
        // Only names whose stored visibility is true go on to be built.
        if (!group->controlExists(setting) || !group->getBOOL(setting) || blocked(name))
        {
            continue;
        }
        // Uses an undefined key, so at most one instance per registered name is opened here.
        if (QDFloater* floater = getInstance(name, QDSD()))
        {
            floater->openFloater(QDSD());
        }
    }
}

void QDFloaterReg::hideVisibleInstances(const std::set<std::string>& exceptions)
{
    for (auto& entry : sInstanceMap)
    {
        // The map is keyed by group, so the exceptions have to be group names. Floaters in the
        // other groups are hidden, not closed, and stay in their lists.
        if (exceptions.count(entry.first))
        {
            continue;
        }
        for (QDFloater* floater : entry.second)
        {
            floater->setVisible(false);
        }
    }
}

void QDFloaterReg::registerControlVariables()
{
    if (QDControlGroup* group = QDFloater::getControlGroup())
    {
        for (const auto& entry : sBuildMap)
        {
            // Only controls that the group already holds are declared here; names without one gain
            // no setting.
            if (group->controlExists(getRectControlName(entry.first)))
            {
                declareRectControl(entry.first);
            }
            if (group->controlExists(getVisibilityControlName(entry.first)))
            {
                declareVisibilityControl(entry.first);
            }
        }
    }
    // The list of always showable names comes from the UI's settings and is read even when there
    // is no floater control group, but it needs the UI object.
    if (!QDUI::instanceExists())
    {
        return;
    }
    QDControlGroup* config = QDUI::getInstance()->getSettingsGroup("config");
    if (!config || !config->controlExists("always_showable_floaters"))
    {
        return;
    }
    const QDSD names = config->getQDSD("always_showable_floaters");
    if (!names.isArray())
    {
        QD_LOG_WARN() << "always_showable_floaters is not a list of names";
        return;
    }
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        // Names are added to those already present, and repeats collapse in the set. Calling this
        // again does not remove a name; clear() does.
        sAlwaysShowableList.insert(names.get(i).asString());
    }
}

// "my panel" becomes "floater_rect_my_panel". Names that differ only in a space against an
// underscore therefore share one control.
std::string QDFloaterReg::getRectControlName(const std::string& name)
{
    return spacesToUnderscores("floater_rect_" + name);
}

std::string QDFloaterReg::getVisibilityControlName(const std::string& name)
{
    return spacesToUnderscores("floater_vis_" + name);
}

std::string QDFloaterReg::getDockStateControlName(const std::string& name)
{
    return spacesToUnderscores("floater_dock_" + name);
}

// The setting's name is returned even when no control group exists and nothing was declared. The
// other declare functions do the same.
std::string QDFloaterReg::declareRectControl(const std::string& name)
{
    const std::string setting = getRectControlName(name);
    if (QDControlGroup* group = QDFloater::getControlGroup())
    {
        group->declareRect(setting, QDRectBase<int>(), describe("Window Size for %s", name),
                           QDControlVariable::PERSIST_NONDFT);
    }
    return setting;
}

std::string QDFloaterReg::declarePosXControl(const std::string& name)
{
    // The suffix goes after the cleaned name: "my panel" gives "floater_pos_my_panel_x".
    const std::string setting = spacesToUnderscores("floater_pos_" + name) + "_x";
    if (QDControlGroup* group = QDFloater::getControlGroup())
    {
        group->declareF32(setting, 10.f, describe("Window X Position for %s", name),
                          QDControlVariable::PERSIST_NONDFT);
    }
    return setting;
}

std::string QDFloaterReg::declarePosYControl(const std::string& name)
{
    const std::string setting = spacesToUnderscores("floater_pos_" + name) + "_y";
    if (QDControlGroup* group = QDFloater::getControlGroup())
    {
        group->declareF32(setting, 10.f, describe("Window Y Position for %s", name),
                          QDControlVariable::PERSIST_NONDFT);
    }
    return setting;
}

std::string QDFloaterReg::declareVisibilityControl(const std::string& name)
{
    const std::string setting = getVisibilityControlName(name);
    if (QDControlGroup* group = QDFloater::getControlGroup())
    {
        // With false as the default, showInitialVisibleInstances() passes over a floater until its
        // setting has been changed to true.
        group->declareBOOL(setting, false, describe("Window Visibility for %s", name),
                           QDControlVariable::PERSIST_NONDFT);
    }
    return setting;
}

std::string QDFloaterReg::declareDockStateControl(const std::string& name)
{
    const std::string setting = getDockStateControlName(name);
    if (QDControlGroup* group = QDFloater::getControlGroup())
    {
        // The default is true here, the opposite of the visibility control.
        group->declareBOOL(setting, true, describe("Window Docking state for %s", name),
                           QDControlVariable::PERSIST_NONDFT);
    }
    return setting;
}

// The event API.

namespace
{
// Gives each listed key an undefined value, so the map carries only names, with no types or
// defaults.
QDSD required(std::initializer_list<const char*> keys)
{
    QDSD map = QDSD::emptyMap();
    for (const char* key : keys)
    {
        map[key] = QDSD();
    }
    return map;
}

void postReply(QDSD reply, const QDSD& request)
{
    // The reply is this function's own copy and must be stamped from the request before it is
    // sent.
    QDReqID(request).stamp(reply);
    sendReply(reply, request);
}
} // namespace

QDFloaterRegListener::QDFloaterRegListener()
    : QDEventAPI("QDFloaterReg", "QDFloaterReg listener to (e.g.) show/hide QDFloater instances")
{
    // Only the keys given to required() are mandatory. "key" and "focus" are read by the handlers
    // but not demanded here.
    addMethod<QDFloaterRegListener>("getBuildMap",
                                    "Return on [\"reply\"] data about all registered QDFloaterReg floater names",
                                    &QDFloaterRegListener::getBuildMap, required({"reply"}));
    addMethod<QDFloaterRegListener>("showInstance", "Ask to display the floater specified in [\"name\"]",
                                    &QDFloaterRegListener::showInstance, required({"name"}));
    addMethod<QDFloaterRegListener>("hideInstance", "Ask to hide the floater specified in [\"name\"]",
                                    &QDFloaterRegListener::hideInstance, required({"name"}));
    addMethod<QDFloaterRegListener>("toggleInstance", "Ask to toggle the state of the floater specified in [\"name\"]",
                                    &QDFloaterRegListener::toggleInstance, required({"name"}));
    addMethod<QDFloaterRegListener>("instanceVisible",
                                    "Return on [\"reply\"] an event whose [\"visible\"] indicates the visibility "
                                    "of the floater specified in [\"name\"]",
                                    &QDFloaterRegListener::instanceVisible, required({"name"}));
    addMethod<QDFloaterRegListener>("clickButton",
                                    "Simulate clicking the named [\"button\"] in the visible floater named in "
                                    "[\"name\"]",
                                    &QDFloaterRegListener::clickButton, required({"name", "button"}));
}

void QDFloaterRegListener::getBuildMap(const QDSD& event) const
{
    QDSD reply = QDSD::emptyMap();
    for (const auto& entry : QDFloaterReg::getBuildMap())
    {
        reply[entry.first] = entry.second.mFile;
    }
    postReply(reply, event);
}

void QDFloaterRegListener::showInstance(const QDSD& event) const
{
    // Any nonzero "focus" asks for keyboard focus. The returned floater is dropped, so the sender
    // is not told whether it was opened.
    QDFloaterReg::showInstance(event["name"].asString(), event["key"], event["focus"].asInteger() != 0);
}

void QDFloaterRegListener::hideInstance(const QDSD& event) const
{
    QDFloaterReg::hideInstance(event["name"].asString(), event["key"]);
}

void QDFloaterRegListener::toggleInstance(const QDSD& event) const
{
    QDFloaterReg::toggleInstance(event["name"].asString(), event["key"]);
}

void QDFloaterRegListener::instanceVisible(const QDSD& event) const
{
    QDSD reply = QDSD::emptyMap();
    // A floater that was never built and one that is hidden both answer false.
    reply["visible"] = QDFloaterReg::instanceVisible(event["name"].asString(), event["key"]);
    postReply(reply, event);
}

void QDFloaterRegListener::clickButton(const QDSD& event) const
{
    QDSD reply = QDSD::emptyMap();
    // Stamped before the outcome is known, so success and failure replies alike carry the
    // request's mark.
    QDReqID(event).stamp(reply);

    // Looks up without building, so a click request cannot open a floater. The error text
    // separates a missing instance ("NULL") from one that is not shown.
    QDFloater* floater = QDFloaterReg::findInstance(event["name"].asString(), event["key"]);
    if (!QDFloater::isShown(floater))
    {
        reply["type"] = "QDFloater";
        reply["name"] = event["name"];
        reply["key"] = event["key"];
        reply["error"] = floater ? "!isShown()" : "NULL";
    }
    else
    {
        // Only a button can be pressed from outside, never any other control.
        QDView* child = floater->findChildView(event["button"].asString(), true);
        // The cast gives null both for a missing child and for one that is not a button, so both
        // are reported as "NULL".
        QDButton* button = dynamic_cast<QDButton*>(child);
        if (button && button->isAvailable())
        {
            // The button's handler could close the floater, so neither pointer is used after this
            // call.
            button->onCommit();
        }
        else
        {
            reply["type"] = "QDButton";
            reply["name"] = event["button"];
            reply["error"] = button ? "!isAvailable()" : "NULL";
        }
    }
    // A reply goes out only if the request named a pump. Success is shown by the absence of
    // "error".
    if (event["reply"].isString())
    {
        QDEventPumps::getInstance()->obtain(event["reply"].asString()).post(reply);
    }
}

namespace
{
// Built during static initialisation. The registry's tables are defined earlier in this file, so
// they are constructed before the listener and destroyed after it.
QDFloaterRegListener sFloaterRegListener;
} // namespace
