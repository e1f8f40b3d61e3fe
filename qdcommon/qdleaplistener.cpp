/*
 * Answers the requests by which a ZURU child connects itself to event pumps and asks about event
 * APIs. The constructor registers one handler per operation, and each handler builds a Response
 * from the request and fills it in; the reply goes out when that object leaves scope, early
 * returns included. newpump(), listen() and stoplistening() share a map of connections keyed by
 * (source, listener). A second map with the same keys holds the destinations of forwards, which
 * listen() searches to refuse cycles. The destructor cuts the connections still recorded.
 */
#include "qdleaplistener.h"

#include "qderror.h"
#include "qduuid.h"

#include <set>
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
    // The constructor picks these entries by index, so their order must match its addMethod()
    // calls: ops[5] has to stay "getAPI" because that call binds the getAPI handler. A new entry
    // is best added at the end.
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

// For "listen" the result holds the keys "source" and "listener", both with undefined values, so
// it names the required members without giving them a type.
QDSD prototype(const Operation& operation)
{
    QDSD required;
    for (const char* member : operation.required)
    {
        required[member] = QDSD();
    }
    return required;
}

// One map for the whole process, shared by all listeners. It starts out undefined until
// getFeatures() first needs it.
QDSD& featureMap()
{
    static QDSD sFeatures;
    return sFeatures;
}

// Forwarding posts synchronously, so a cycle of forwards that no single
// "listen" request shows (made by several children, or through other
// components) would recurse until the stack ends: past this many nested
// forwards on one thread the event is dropped.
constexpr int MAX_FORWARD_DEPTH = 32;
// Counted per thread because nested posts pile up on one thread's stack; forwards running
// elsewhere must not use up this thread's allowance.
thread_local int tForwardDepth = 0;

bool forward(const std::string& source, const std::string& dest, const QDSD& event)
{
    // The outermost call sees 0 and the 32nd nested one sees 31, so both post; the 33rd sees 32
    // and drops its event.
    if (tForwardDepth >= MAX_FORWARD_DEPTH)
    {
        QD_LOG_WARN("QDZuruListener") << "Dropping an event forwarded from \"" << source << "\" to \"" << dest
                                      << "\": forwarding nested deeper than " << MAX_FORWARD_DEPTH;
        return false;
    }
    ++tForwardDepth;
    // Lowers the count on every way out, also when post() throws. Without it the count would creep
    // up to the limit and later events on this thread would be dropped.
    struct Unwind
    {
        ~Unwind() { --tForwardDepth; }
    } unwind;
    // Found by name on each event, so that a destination pump that goes
    // away is made again rather than used after its end.
    return QDEventPumps::getInstance()->obtain(dest).post(event);
}
}

// A newly generated UUID names each instance, so the listeners of several children can exist side
// by side.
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
    // getFeatures is overloaded, so the cast selects the const member that takes a request rather
    // than the static one.
    addMethod<QDZuruListener>(ops[6].name,
                              "Return an QDSD map of feature strings (deltas from baseline ZURU protocol)",
                              static_cast<void (QDZuruListener::*)(const QDSD&) const>(&QDZuruListener::getFeatures),
                              QDSD());
    addMethod<QDZuruListener>(ops[7].name, "Return the feature value with key [\"feature\"]",
                              &QDZuruListener::getFeature, prototype(ops[7]));

}

// Forwarding functions hold only pump names and do not depend on this object, so their connections
// are cut here explicitly along with the child's own.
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
    // Turns the undefined start value into a map, so that callers get an empty map rather than no
    // value when there are no features.
    if (!features.isDefined())
    {
        features = QDSD::emptyMap();
    }
    return features;
}

// insert() leaves an existing entry as it is and ignores the new connection, so the key should be
// free before this is called, as listen() checks.
void QDZuruListener::saveListener(const std::string& pump_name, const std::string& listener_name,
                                  const QDBoundListener& listener)
{
    mListeners.insert(ListenersMap::value_type(ListenerKey(pump_name, listener_name), listener));
}

// Walks the recorded forwards depth first. With A to B and B to C recorded, a request to forward C
// to A asks forwardsReach(A, C): A leads to B, B to C, and the answer is true. Equal names give
// true at once, so a pump cannot be forwarded to itself.
bool QDZuruListener::forwardsReach(const std::string& from, const std::string& to) const
{
    std::set<std::string> seen;
    std::vector<std::string> pending{from};
    while (!pending.empty())
    {
        const std::string pump = pending.back();
        pending.pop_back();
        if (pump == to)
        {
            return true;
        }
        // Several forwards may meet at one pump; expanding it once is enough and keeps the walk
        // finite.
        if (!seen.insert(pump).second)
        {
            continue;
        }
        // The empty string sorts before every other listener name, so this lands on the pump's
        // first entry, and the entries of one source lie next to each other.
        for (auto it = mForwards.lower_bound(ListenerKey(pump, std::string()));
             it != mForwards.end() && it->first.first == pump; ++it)
        {
            pending.push_back(it->second);
        }
    }
    return false;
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
    // The pump may have been given another name than the one asked for. The connection is saved
    // under the actual name, so "stoplistening" finds it with the returned name and the listener
    // "qdleap".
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
    // Set before the checks, so that each refusal below answers false without further work.
    reply["status"] = false;
    // A repeated request leaves the first connection untouched, even if it names a different
    // "dest".
    if (mListeners.find(ListenerKey(source, listener)) != mListeners.end())
    {
        return;
    }
    // Tests for presence rather than content: an empty "dest" still counts as forwarding.
    const bool forwarding = request["dest"].isDefined();
    if (forwarding && forwardsReach(dest, source))
    {
        reply.error("listen: forwarding \"" + source + "\" to \"" + dest + "\" would make a cycle");
        return;
    }
    // The listener name can be free in mListeners yet taken on the pump by another component. The
    // exception then skips both maps and leaves the status false.
    try
    {
        QDBoundListener connection;
        if (forwarding)
        {
            QDEventPumps::getInstance()->obtain(dest);
            connection = source_pump.listen(listener, [source, dest](const QDSD& event)
                                            { return forward(source, dest, event); });
            // Recorded only once listen() has succeeded, so forwardsReach() sees no forward that
            // was never made.
            mForwards.emplace(ListenerKey(source, listener), dest);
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
        // Does nothing for a listener that was not forwarding. For one that was, a leftover entry
        // would make forwardsReach() refuse later requests over a link that no longer exists.
        mForwards.erase(ListenerKey(source, listener));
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
    // An unknown name is not reported as an error; the reply just lacks "name", "desc", "key" and
    // "ops".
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
    // For an unknown feature the reply carries no "feature" key at all.
    if (features.has(name) && features[name].isDefined())
    {
        reply["feature"] = features[name];
    }
}
