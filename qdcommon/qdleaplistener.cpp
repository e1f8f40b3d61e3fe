#include "qdleaplistener.h"

#include "qderror.h"
#include "qduuid.h"

#include <utility>
#include <vector>

namespace
{
struct Operation
{
    const char* name;
    std::vector<const char*> required;
};

// The operations and the members each requires, in registration order.
const std::vector<Operation>& operations()
{
    static const std::vector<Operation> sOperations = {
        {"newpump", {"name"}},
        {"listen", {"source", "listener"}},
        {"stoplistening", {"source", "listener"}},
        {"ping", {}},
        {"getAPIs", {}},
        {"getAPI", {"api"}},
        {"getFeatures", {}},
        {"getFeature", {"feature"}},
    };
    return sOperations;
}

QDSD prototype(const Operation& operation)
{
    QDSD required;
    for (const char* member : operation.required)
    {
        required[member] = QDSD();
    }
    return required;
}

QDSD& featureMap()
{
    static QDSD sFeatures;
    return sFeatures;
}
}

QDZuruListener::QDZuruListener(const ConnectFunc& connect)
    : QDEventAPI(QDUUID::generateNewID().asString(),
                 "Operations relating to the QDSD Event API Plugin (ZURU) protocol", "op"),
      mConnect(connect)
{
    const std::vector<Operation>& ops = operations();
    addMethod<QDZuruListener>(ops[0].name,
                              "Instantiate a new QDEventPump named like [\"name\"] and listen to it.\n"
                              "[\"type\"] == \"QDEventStream\", \"QDEventMailDrop\" et al.\n"
                              "Events sent through new QDEventPump will be decorated with [\"pump\"]=name.\n"
                              "Returns actual name in [\"name\"] (may be different if collision).",
                              &QDZuruListener::newpump, prototype(ops[0]));
    addMethod<QDZuruListener>(ops[1].name,
                              "Listen to an existing QDEventPump named [\"source\"], with listener name\n"
                              "[\"listener\"].\n"
                              "By default, send events on [\"source\"] to the plugin, decorated\n"
                              "with [\"pump\"]=[\"source\"].\n"
                              "If [\"dest\"] specified, send undecorated events on [\"source\"] to the\n"
                              "QDEventPump named [\"dest\"].\n"
                              "Returns [\"status\"] boolean indicating whether the connection was made.",
                              &QDZuruListener::listen, prototype(ops[1]));
    addMethod<QDZuruListener>(ops[2].name,
                              "Disconnect a connection previously established by \"listen\".\n"
                              "Pass same [\"source\"] and [\"listener\"] arguments.\n"
                              "Returns [\"status\"] boolean indicating whether such a listener existed.",
                              &QDZuruListener::stoplistening, prototype(ops[2]));
    addMethod<QDZuruListener>(ops[3].name, "No arguments, just a round-trip sanity check.", &QDZuruListener::ping,
                              QDSD());
    addMethod<QDZuruListener>(ops[4].name, "Enumerate all QDEventAPI instances by name and description.",
                              &QDZuruListener::getAPIs, QDSD());
    addMethod<QDZuruListener>(ops[5].name,
                              "Get name, description, dispatch key and operations for QDEventAPI [\"api\"].",
                              &QDZuruListener::getAPI, prototype(ops[5]));
    addMethod<QDZuruListener>(ops[6].name,
                              "Return an QDSD map of feature strings (deltas from baseline ZURU protocol)",
                              static_cast<void (QDZuruListener::*)(const QDSD&) const>(&QDZuruListener::getFeatures),
                              QDSD());
    addMethod<QDZuruListener>(ops[7].name, "Return the feature value with key [\"feature\"]",
                              &QDZuruListener::getFeature, prototype(ops[7]));

}

QDZuruListener::~QDZuruListener()
{
    for (auto& entry : mListeners)
    {
        entry.second.disconnect();
    }
}

QDSD QDZuruListener::getFeatures()
{
    QDSD& features = featureMap();
    if (!features.isDefined())
    {
        features = QDSD::emptyMap();
    }
    return features;
}

void QDZuruListener::saveListener(const std::string& pump_name, const std::string& listener_name,
                                  const QDBoundListener& listener)
{
    mListeners.insert(ListenersMap::value_type(ListenerKey(pump_name, listener_name), listener));
}

void QDZuruListener::newpump(const QDSD& request)
{
    Response reply(QDSD(), request);
    std::string name = request["name"].asString();
    const std::string type = request["type"].asString();
    QDEventPump* pump = nullptr;
    try
    {
        pump = &QDEventPumps::getInstance()->make(name, true, type);
    }
    catch (const QDEventPumps::BadType& error)
    {
        reply.error(error.what());
        return;
    }
    name = pump->getName();
    reply["name"] = name;
    saveListener(name, "qdleap", mConnect(*pump, "qdleap"));
}

void QDZuruListener::listen(const QDSD& request)
{
    Response reply(QDSD(), request);
    const std::string source = request["source"].asString();
    const std::string dest = request["dest"].asString();
    const std::string listener = request["listener"].asString();
    QDEventPump& source_pump = QDEventPumps::getInstance()->obtain(source);
    reply["status"] = false;
    if (mListeners.find(ListenerKey(source, listener)) != mListeners.end())
    {
        return;
    }
    try
    {
        QDBoundListener connection;
        if (request["dest"].isDefined())
        {
            QDEventPumps::getInstance()->obtain(dest);
            // Found by name on each event, so that a destination pump that
            // goes away is made again rather than used after its end.
            connection = source_pump.listen(listener, [dest](const QDSD& event)
                                            { return QDEventPumps::getInstance()->obtain(dest).post(event); });
        }
        else
        {
            connection = mConnect(source_pump, listener);
        }
        saveListener(source, listener, connection);
        reply["status"] = true;
    }
    catch (const QDEventPump::DupListenerName&)
    {
    }
}

void QDZuruListener::stoplistening(const QDSD& request)
{
    Response reply(QDSD(), request);
    const std::string source = request["source"].asString();
    const std::string listener = request["listener"].asString();
    reply["status"] = false;
    auto found = mListeners.find(ListenerKey(source, listener));
    if (found != mListeners.end())
    {
        reply["status"] = true;
        found->second.disconnect();
        mListeners.erase(found);
    }
}

void QDZuruListener::ping(const QDSD& request) const
{
    Response reply(QDSD(), request);
}

void QDZuruListener::getAPIs(const QDSD& request) const
{
    Response reply(QDSD(), request);
    for (QDEventAPI& api : QDEventAPI::instance_snapshot())
    {
        QDSD info;
        info["desc"] = api.getDesc();
        reply[api.getKey()] = info;
    }
}

void QDZuruListener::getAPI(const QDSD& request) const
{
    Response reply(QDSD(), request);
    QDEventAPI::ptr_t found = QDEventAPI::getInstance(request["api"].asString());
    if (!found)
    {
        return;
    }
    reply["name"] = found->getKey();
    reply["desc"] = found->getDesc();
    reply["key"] = found->getDispatchKey();
    QDSD ops;
    for (const auto& name_desc : *found)
    {
        ops.append(found->getMetadata(name_desc.first));
    }
    reply["ops"] = ops;
}

void QDZuruListener::getFeatures(const QDSD& request) const
{
    Response reply(getFeatures(), request);
}

void QDZuruListener::getFeature(const QDSD& request) const
{
    Response reply(QDSD(), request);
    const std::string name = request["feature"].asString();
    const QDSD features = getFeatures();
    if (features.has(name) && features[name].isDefined())
    {
        reply["feature"] = features[name];
    }
}
