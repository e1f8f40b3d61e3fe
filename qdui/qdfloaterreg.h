#ifndef QD_QDFLOATERREG_H
#define QD_QDFLOATERREG_H

#include <functional>
#include <list>
#include <map>
#include <set>
#include <string>

#include "qdeventapi.h"
#include "qdsd.h"

class QDFloater;

// The registry through which every floater is opened by name: each floater
// type is registered once with its XUI file and a build function, and the
// registry finds or builds, names, places, shows, hides and toggles its
// instances.
class QDFloaterReg
{
public:
    using build_func_t = std::function<QDFloater*(const QDSD& key)>;
    using instance_list_t = std::list<QDFloater*>;

    struct BuildData
    {
        build_func_t mFunc;
        std::string mFile;
    };
    using build_map_t = std::map<std::string, BuildData>;

    static void add(const std::string& name, const std::string& file, const build_func_t& func,
                    const std::string& groupname = std::string());
    static bool isRegistered(const std::string& name);

    static QDFloater* findInstance(const std::string& name, const QDSD& key = QDSD());
    static QDFloater* getInstance(const std::string& name, const QDSD& key = QDSD());
    static QDFloater* removeInstance(const std::string& name, const QDSD& key = QDSD());
    static const instance_list_t& getFloaterList(const std::string& groupname);
    static QDFloater* getLastFloaterInGroup(const std::string& name);
    static QDFloater* getLastFloaterCascading();

    static QDFloater* showInstance(const std::string& name, const QDSD& key = QDSD(), bool focus = false);
    static bool hideInstance(const std::string& name, const QDSD& key = QDSD());
    static bool toggleInstance(const std::string& name, const QDSD& key = QDSD());
    static bool instanceVisible(const std::string& name, const QDSD& key = QDSD());
    static void toggleInstanceOrBringToFront(const QDSD& sdname, const QDSD& key = QDSD());
    static void showInstanceOrBringToFront(const QDSD& sdname, const QDSD& key = QDSD());

    static void showInitialVisibleInstances();
    static void hideVisibleInstances(const std::set<std::string>& exceptions = std::set<std::string>());
    static void registerControlVariables();

    static std::string getRectControlName(const std::string& name);
    static std::string getVisibilityControlName(const std::string& name);
    static std::string getDockStateControlName(const std::string& name);
    static std::string declareRectControl(const std::string& name);
    static std::string declarePosXControl(const std::string& name);
    static std::string declarePosYControl(const std::string& name);
    static std::string declareVisibilityControl(const std::string& name);
    static std::string declareDockStateControl(const std::string& name);

    static const build_map_t& getBuildMap() { return sBuildMap; }

    // Forgets every registration and instance list (for a fresh start).
    static void clear();

    static bool sBlockShowFloaters;

private:
    static bool blocked(const std::string& name);
    static std::string groupOf(const std::string& name);

    static build_map_t sBuildMap;
    static std::map<std::string, std::string> sGroupMap;
    static std::map<std::string, instance_list_t> sInstanceMap;
    static const instance_list_t sNullInstanceList;
    static std::set<std::string> sAlwaysShowableList;
};

// The event API through which other components and child processes open,
// hide, toggle and query registered floaters and press their buttons.
class QDFloaterRegListener : public QDEventAPI
{
public:
    QDFloaterRegListener();

private:
    void getBuildMap(const QDSD& event) const;
    void showInstance(const QDSD& event) const;
    void hideInstance(const QDSD& event) const;
    void toggleInstance(const QDSD& event) const;
    void instanceVisible(const QDSD& event) const;
    void clickButton(const QDSD& event) const;
};

#endif
