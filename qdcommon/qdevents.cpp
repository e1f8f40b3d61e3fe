/*
 * Delivers events to listeners through pumps that are found by name in a shared registry. A pump
 * registers itself when constructed and unregisters when destroyed; pumps built by the registry's
 * factories are also owned by it. Named listeners get a numeric position worked out from their
 * before and after constraints, and the pump's signal calls listeners in that order. A mail drop
 * keeps events nobody handled and offers them to later listeners. The helpers at the end copy a
 * request's id into a reply and post it on the pump that the request names.
 */
#include "qdevents.h"

#include "qderror.h"
#include "qdsdserialize.h"
#include "qdsdutil.h"

#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <utility>

const std::string QDEventPump::ANONYMOUS;
const QDEventPump::NameList QDEventPump::empty;

void QDStopWhenHandled::logContinueError()
{
    QD_LOG_UNHANDLED_EXCEPTION("QDEventPump");
}

QDEventPumps::QDEventPumps()
{
    mFactories["QDEventStream"] = [](const std::string& name, bool tweak) -> QDEventPump*
    { return new QDEventStream(name, tweak); };
    mFactories["QDEventMailDrop"] = [](const std::string& name, bool tweak) -> QDEventPump*
    { return new QDEventMailDrop(name, tweak); };
    mTypes["placeholder"] = "QDEventStream";
}

QDEventPumps::~QDEventPumps()
{
    // Each deletion unregisters the pump, so work on a copy.
    const std::set<QDEventPump*> ours(mOurPumps);
    for (QDEventPump* pump : ours)
    {
        delete pump;
    }
    // Pumps owned elsewhere outlive the registry: leave them inert.
    for (auto& [name, pump] : mPumpMap)
    {
        pump->reset();
    }
}

QDEventPump& QDEventPumps::obtain(const std::string& name)
{
    auto found = mPumpMap.find(name);
    if (found != mPumpMap.end())
    {
        return *found->second;
    }
    auto declared = mTypes.find(name);
    // The lookup has just missed, so the name is free and needs no tweak. An empty type lets
    // make() choose QDEventStream.
    return make(name, false, declared == mTypes.end() ? std::string() : declared->second);
}

QDEventPump& QDEventPumps::make(const std::string& name, bool tweak, const std::string& type)
{
    auto factory = mFactories.find(type.empty() ? std::string("QDEventStream") : type);
    if (factory == mFactories.end())
    {
        QD_THROW(BadType(type));
    }
    // The pump's constructor enters it in mPumpMap, so only the ownership is left to record here.
    QDEventPump* pump = factory->second(name, tweak);
    mOurPumps.insert(pump);
    return *pump;
}

// Unlike obtain(), creates no pump. False can mean either that there is no such pump or that its
// post() returned false.
bool QDEventPumps::post(const std::string& name, const QDSD& message)
{
    auto found = mPumpMap.find(name);
    if (found == mPumpMap.end())
    {
        return false;
    }
    return found->second->post(message);
}

void QDEventPumps::reset()
{
    for (auto& [name, pump] : mPumpMap)
    {
        pump->reset();
    }
}

std::string QDEventPumps::registerNew(const QDEventPump& pump, const std::string& name, bool tweak)
{
    if (mPumpMap.try_emplace(name, const_cast<QDEventPump*>(&pump)).second)
    {
        return name;
    }
    if (!tweak)
    {
        QD_THROW(QDEventPump::DupPumpName("Duplicate QDEventPump name '" + name + "'"));
    }

    // Registered names made of this name and a decimal suffix use up that number.
    std::set<int> used;
    // The map is sorted, so names sharing the prefix lie side by side from lower_bound() on and
    // the scan can stop at the first that differs.
    for (auto it = mPumpMap.lower_bound(name);
         it != mPumpMap.end() && it->first.compare(0, name.size(), name) == 0; ++it)
    {
        const std::string suffix = it->first.substr(name.size());
        // The digit test also keeps out a minus sign, which from_chars() would accept.
        if (suffix.empty() || !std::isdigit(static_cast<unsigned char>(suffix[0])))
        {
            continue;
        }
        int value = 0;
        const char* end = suffix.data() + suffix.size();
        auto [ptr, ec] = std::from_chars(suffix.data(), end, value);
        // The whole suffix must be a number that fits an int: "pump3x" uses up nothing.
        if (ec == std::errc() && ptr == end)
        {
            used.insert(value);
        }
    }
    // Takes the lowest free number: with pump, pump1 and pump3 registered, the new pump becomes
    // pump2.
    int suffix = 1;
    while (used.count(suffix))
    {
        ++suffix;
    }
    return registerNew(pump, name + std::to_string(suffix), true);
}

void QDEventPumps::unregister(const QDEventPump& pump)
{
    auto found = mPumpMap.find(pump.getName());
    // Compares the pointer as well, so a pump cannot remove another one registered under its name.
    if (found != mPumpMap.end() && found->second == &pump)
    {
        mPumpMap.erase(found);
    }
    mOurPumps.erase(const_cast<QDEventPump*>(&pump));
}

QDEventPump::QDEventPump(const std::string& name, bool tweak)
    : mSignal(std::make_shared<Signal>()), mRegistry(QDEventPumps::getInstance()->getHandle())
{
    // The registered name can differ from the one asked for when tweak is set, so later code must
    // use getName().
    mName = mRegistry->registerNew(*this, name, tweak);
}

QDEventPump::~QDEventPump()
{
    // A pump owned elsewhere can outlive the registry, so there may be nothing left to unregister
    // from.
    if (QDEventPumps* registry = mRegistry.get())
    {
        registry->unregister(*this);
    }
}

std::string QDEventPump::typeName() const
{
    return QDError::Log::demangle(typeid(*this).name());
}

QDBoundListener QDEventPump::getListener(const std::string& name)
{
    auto found = mConnections.find(name);
    return found == mConnections.end() ? QDBoundListener() : found->second;
}

// Leaves mDeps alone, so the departed name still takes part in the ordering checks of later
// listeners.
void QDEventPump::stopListening(const std::string& name)
{
    auto found = mConnections.find(name);
    if (found != mConnections.end())
    {
        found->second.disconnect();
        mConnections.erase(found);
    }
}

void QDEventPump::clear()
{
    // A post() in progress holds the old signal and finishes on it; later posts see the new, empty
    // one.
    mSignal = std::make_shared<Signal>();
    mConnections.clear();
}

void QDEventPump::reset()
{
    // Dropping the signal is not enough while a post() still holds it, so the named listeners are
    // disconnected one by one. Afterwards the pump refuses new listeners and post() returns false.
    for (auto& [name, connection] : mConnections)
    {
        connection.disconnect();
    }
    mConnections.clear();
    mSignal.reset();
}

std::string QDEventPump::inventName(const std::string& prefix)
{
    // One counter serves all prefixes: "a" and then "b" give a0 and b1.
    static std::atomic<std::int64_t> sCount{0};
    return prefix + std::to_string(sCount++);
}

QDBoundListener QDEventPump::listen_impl(const std::string& name, const QDEventListener& listener,
                                         const NameList& after, const NameList& before)
{
    if (!mSignal)
    {
        QD_LOG_WARN("QDEventPump") << "Can't connect listener";
        return QDBoundListener();
    }

    // Unnamed listeners stay at this position, and their after and before lists are not looked at.
    float position = 1.0f;
    if (!name.empty())
    {
        auto existing = mConnections.find(name);
        // A name whose old connection has ended may be used again.
        if (existing != mConnections.end() && existing->second.connected())
        {
            QD_THROW(DupListenerName("Attempt to register duplicate listener name '" + name + "' on " +
                                     typeName() + " '" + getName() + "'"));
        }

        // The -1 is provisional: it is skipped in the walk below and replaced once a position is
        // found. Each refusal removes the node again, so that a rejected name does not constrain
        // later listeners.
        mDeps.add(name, -1.0f, after, before);
        QDDependencies<std::string, float>::sorted_range sorted;
        try
        {
            sorted = mDeps.sort();
        }
        catch (const QDDependenciesBase::Cycle& e)
        {
            mDeps.remove(name);
            QD_THROW(Cycle("New listener '" + name + "' on " + typeName() + " '" + getName() +
                           "' would cause cycle: " + e.what()));
        }

        // Positions never change once given: refuse a constraint that would
        // need a listener already placed to move.
        float previous = 0.0f;
        float beforeNew = 0.0f;
        auto newNode = sorted.end();
        for (auto it = sorted.begin(); it != sorted.end(); ++it)
        {
            if ((*it).first == name)
            {
                newNode = it;
                beforeNew = previous;
                continue;
            }
            // Placed listeners must appear in rising position. With a at 1 and b at 2, a new c
            // after b and before a gives the order b, c, a; at a, previous is 2 and the listener
            // is refused.
            if (previous > (*it).second)
            {
                // Sorting by position restores the present order for the message, to set against
                // the order the new constraints ask for.
                std::set<std::pair<float, std::string>> was;
                std::string now;
                for (const auto& node : sorted)
                {
                    if (node.first != name)
                    {
                        was.emplace(node.second, node.first);
                    }
                    now += (now.empty() ? "" : ", ") + node.first;
                }
                std::string wasText;
                for (const auto& [position, other] : was)
                {
                    wasText += (wasText.empty() ? "" : ", ") + other;
                }
                const std::string moved = (*it).first;
                mDeps.remove(name);
                QD_THROW(OrderChange("New listener '" + name + "' on " + typeName() + " '" + getName() +
                                     "' would move previous listener '" + moved + "'\nwas: " + wasText +
                                     "\nnow: " + now));
            }
            previous = (*it).second;
        }

        auto next = newNode;
        ++next;
        if (next == sorted.end())
        {
            // Last in order: goes to a whole number beyond its predecessor. The first listener
            // gets 1, and one following 1.5 gets 3.
            position = std::ceil(beforeNew) + 1.0f;
        }
        else
        {
            // Halfway between its neighbours: between 1 and 2 gives 1.5, and in front of a first
            // listener at 1 gives 0.5.
            position = (beforeNew + (*next).second) * 0.5f;
        }
        (*newNode).second = position;
    }

    // Listeners sharing a position, as unnamed ones do, run in the order they were connected.
    QDBoundListener connection = mSignal->connect(position, listener, boost::signals2::at_back);
    if (!name.empty())
    {
        mConnections[name] = connection;
    }
    return connection;
}

bool QDEventStream::post(const QDSD& event)
{
    if (!enabled() || !mSignal)
    {
        return false;
    }
    // Keeps the signal alive should a listener clear or reset this pump.
    std::shared_ptr<Signal> signal(mSignal);
    return (*signal)(event);
}

bool QDEventMailDrop::post(const QDSD& event)
{
    // False covers a disabled or reset pump as well as an event nobody handled; in each case the
    // event is kept.
    if (QDEventStream::post(event))
    {
        return true;
    }
    if (mEventHistory.size() >= MAX_KEPT)
    {
        QD_LOG_WARN_ONCE("QDEventPump") << "QDEventMailDrop '" << getName() << "' keeps at most " << MAX_KEPT
                                        << " events; dropping the oldest";
        mEventHistory.pop_front();
    }
    mEventHistory.push_back(event);
    return false;
}

QDBoundListener QDEventMailDrop::listen_impl(const std::string& name, const QDEventListener& listener,
                                             const NameList& after, const NameList& before)
{
    // Replays the kept events, oldest first, before the listener is connected. Those it handles
    // are removed; the rest wait for a later listener.
    for (auto it = mEventHistory.begin(); it != mEventHistory.end();)
    {
        if (listener(*it))
        {
            it = mEventHistory.erase(it);
        }
        else
        {
            ++it;
        }
    }
    return QDEventStream::listen_impl(name, listener, after, before);
}

QDEventFilter::QDEventFilter(QDEventPump& source, const std::string& name, bool tweak)
    : QDEventStream(name, tweak)
{
    // Uses getName() because tweak may have altered the name. Returning the result of post() tells
    // the source whether a listener of the filter handled the event.
    mSource = source.listen(getName(), [this](const QDSD& event) { return post(event); });
}

QDReqID::QDReqID(const QDSD& request) : mReqID(static_cast<const QDSD&>(request)["reqid"])
{
}

void QDReqID::stamp(QDSD& response) const
{
    if (!(response.isUndefined() || response.isMap()))
    {
        QD_LOG_INFO("QDReqID") << "stamp(" << mReqID << ") leaving non-map response unmodified: " << response;
        return;
    }
    QDSD& entry = response["reqid"];
    // For request id 7, a response without an id gets 7, while one already carrying 9 keeps it and
    // the difference is logged.
    if (entry.isUndefined() || qdsd_equals(entry, mReqID))
    {
        entry = mReqID;
        return;
    }
    QD_LOG_INFO("QDReqID") << "stamp(" << mReqID << ") preserving existing [\"reqid\"] value " << entry
                           << " in response: " << response;
}

bool sendReply(const QDSD& reply, const QDSD& request, const std::string& replyKey)
{
    if (!request.has(replyKey))
    {
        return false;
    }
    QDSD stamped(reply);
    QDReqID(request).stamp(stamped);
    // obtain() creates the reply pump if it does not exist yet. The result is that of post(), so
    // false does not prove that nothing was sent.
    return QDEventPumps::getInstance()->obtain(request[replyKey].asString()).post(stamped);
}
