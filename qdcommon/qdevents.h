#ifndef QD_QDEVENTS_H
#define QD_QDEVENTS_H

#include "qddependencies.h"
#include "qdexception.h"
#include "qdhandle.h"
#include "qdsd.h"
#include "qdsingleton.h"

#include <boost/function.hpp>
#include <boost/signals2.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

class QDEventPump;

// A listener returns true when it handled the event, which ends its delivery.
using QDEventListener = boost::function<bool(const QDSD&)>;
using QDBoundListener = boost::signals2::connection;
using QDTempBoundListener = boost::signals2::scoped_connection;

// Calls the listeners in order until one returns true. A listener throwing
// QDContinueError is logged and the delivery goes on.
class QDStopWhenHandled
{
public:
    using result_type = bool;

    template <typename InputIterator> result_type operator()(InputIterator first, InputIterator last) const
    {
        for (; first != last; ++first)
        {
            try
            {
                if (*first)
                {
                    return true;
                }
            }
            catch (const QDContinueError&)
            {
                logContinueError();
            }
        }
        return false;
    }

private:
    static void logContinueError();
};

// The registry of named event pumps. Obtaining a name nobody has used yet
// makes a pump of the type declared for that name (a QDEventStream by
// default), which the registry owns.
class QDEventPumps : public QDSingleton<QDEventPumps>, public QDHandleProvider<QDEventPumps>
{
    QDSINGLETON(QDEventPumps);

public:
    class BadType : public QDException
    {
    public:
        explicit BadType(const std::string& what) : QDException("BadType: " + what) {}
    };

    QDEventPump& obtain(const std::string& name);
    // Always makes a new pump; an empty type means "QDEventStream".
    QDEventPump& make(const std::string& name, bool tweak = false, const std::string& type = std::string());
    // False when no pump of that name is registered (none is made).
    bool post(const std::string& name, const QDSD& message);
    void reset();

    // Called by the pump's constructor and destructor only. Returns the name
    // actually registered.
    std::string registerNew(const QDEventPump& pump, const std::string& name, bool tweak);
    void unregister(const QDEventPump& pump);

private:
    ~QDEventPumps() override;

    using PumpFactory = std::function<QDEventPump*(const std::string&, bool)>;

    std::map<std::string, QDEventPump*> mPumpMap;
    std::set<QDEventPump*> mOurPumps;
    std::map<std::string, PumpFactory> mFactories;
    std::map<std::string, std::string> mTypes;
};

// The listener order of a pump; its descriptions (in cycle messages) give
// each listener name in double quotes.
class QDListenerDependencies : public QDDependencies<std::string, float>
{
protected:
    void writeKey(std::ostream& out, const std::string& key) const override { out << '"' << key << '"'; }
};

// A named channel that delivers QDSD events to listeners in an order given by
// "after" and "before" constraints between listener names.
class QDEventPump : public boost::signals2::trackable
{
public:
    using NameList = std::vector<std::string>;

    static const std::string ANONYMOUS;
    static const NameList empty;

    class DupPumpName : public QDException
    {
    public:
        explicit DupPumpName(const std::string& what) : QDException("DupPumpName: " + what) {}
    };

    class ListenError : public QDException
    {
    public:
        explicit ListenError(const std::string& what) : QDException(what) {}
    };

    class DupListenerName : public ListenError
    {
    public:
        explicit DupListenerName(const std::string& what) : ListenError("DupListenerName: " + what) {}
    };

    class Cycle : public ListenError
    {
    public:
        explicit Cycle(const std::string& what) : ListenError("Cycle: " + what) {}
    };

    class OrderChange : public ListenError
    {
    public:
        explicit OrderChange(const std::string& what) : ListenError("OrderChange: " + what) {}
    };

    // Registers the pump; with tweak a taken name gets a numeric suffix,
    // without it the construction fails with DupPumpName.
    explicit QDEventPump(const std::string& name, bool tweak = false);
    virtual ~QDEventPump();

    QDEventPump(const QDEventPump&) = delete;
    QDEventPump& operator=(const QDEventPump&) = delete;

    std::string getName() const { return mName; }

    QDBoundListener listen(const std::string& name, const QDEventListener& listener,
                           const NameList& after = empty, const NameList& before = empty)
    {
        return listen_impl(name, listener, after, before);
    }

    virtual QDBoundListener getListener(const std::string& name);
    virtual void stopListening(const std::string& name);
    // True when some listener handled the event.
    virtual bool post(const QDSD& event) = 0;
    virtual void enable(bool enabled = true) { mEnabled = enabled; }
    virtual bool enabled() const { return mEnabled; }
    virtual void flush() {}
    // Drops every listener; the pump stays usable.
    virtual void clear();
    // Disconnects every listener and leaves the pump without a signal.
    virtual void reset();

    // The prefix followed by the next value of a process-wide counter.
    static std::string inventName(const std::string& prefix = "pump");

protected:
    using Signal = boost::signals2::signal<bool(const QDSD&), QDStopWhenHandled, float>;

    virtual QDBoundListener listen_impl(const std::string& name, const QDEventListener& listener,
                                        const NameList& after, const NameList& before);

    std::string typeName() const;

    std::shared_ptr<Signal> mSignal;

private:
    QDHandle<QDEventPumps> mRegistry;
    std::string mName;
    bool mEnabled = true;
    std::map<std::string, QDBoundListener> mConnections;
    QDListenerDependencies mDeps;
};

// Delivers each posted event at once.
class QDEventStream : public QDEventPump
{
public:
    explicit QDEventStream(const std::string& name, bool tweak = false) : QDEventPump(name, tweak) {}

    bool post(const QDSD& event) override;
};

// A stream that keeps the events nobody handled and offers them to each new
// listener, oldest first. Events may come from outside the program, so the
// kept list is bounded: past MAX_KEPT the oldest event is dropped.
class QDEventMailDrop : public QDEventStream
{
public:
    static constexpr std::size_t MAX_KEPT = 10000;

    explicit QDEventMailDrop(const std::string& name, bool tweak = false) : QDEventStream(name, tweak) {}

    bool post(const QDSD& event) override;
    void discard() { mEventHistory.clear(); }

protected:
    QDBoundListener listen_impl(const std::string& name, const QDEventListener& listener,
                                const NameList& after, const NameList& before) override;

private:
    std::list<QDSD> mEventHistory;
};

// Listens on a source pump under its own name and passes on what its own
// post() decides to pass.
class QDEventFilter : public QDEventStream
{
public:
    QDEventFilter(QDEventPump& source, const std::string& name, bool tweak = false);

    bool post(const QDSD& event) override = 0;

private:
    QDTempBoundListener mSource;
};

// The "reqid" of one request, to be copied into its replies.
class QDReqID
{
public:
    explicit QDReqID(const QDSD& request);

    // Sets the response's "reqid" entry, keeping a different one already there.
    void stamp(QDSD& response) const;
    QDSD makeResponse() const
    {
        QDSD response;
        stamp(response);
        return response;
    }
    QDSD getReqID() const { return mReqID; }

private:
    QDSD mReqID;
};

// Posts a stamped copy of the reply on the pump named by the request's reply
// key; false, posting nothing, when the request has no such key.
bool sendReply(const QDSD& reply, const QDSD& request, const std::string& replyKey = "reply");

#endif
