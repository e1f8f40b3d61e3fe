#ifndef QD_QDOLDEVENTS_H
#define QD_QDOLDEVENTS_H

#include "qdpointer.h"
#include "qdrefcount.h"
#include "qdsd.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Object-based events beside the event pumps: an observable owns a
// dispatcher, listeners attach to it under a filter and user data, and the
// observable fires counted event objects to every listener whose filter
// matches. Used on one thread; nothing here takes a lock.
namespace QDOldEvents
{

class QDObservable;
class QDEventDispatcher;

class QDEventListener;

class QDEvent : public QDThreadSafeRefCount
{
public:
    QDEvent(QDObservable* source, const std::string& desc = std::string()) : mSource(source), mDesc(desc) {}
    virtual ~QDEvent();

    // The payload; subclasses return theirs.
    virtual QDSD getValue();
    virtual bool accept(QDEventListener* listener);
    virtual const std::string& desc();

    QDObservable* getSource() const { return mSource; }

protected:
    QDObservable* mSource;
    std::string mDesc;
};

class QDEventListener : public QDThreadSafeRefCount
{
public:
    virtual ~QDEventListener();

    // The result is not used by the dispatcher: every matching listener is
    // called.
    virtual bool handleEvent(QDPointer<QDEvent> event, const QDSD& userdata) = 0;
    virtual bool handleAttach(QDEventDispatcher* dispatcher);
    virtual bool handleDetach(QDEventDispatcher* dispatcher);
};

// A listener that remembers the dispatchers it is attached to and detaches
// itself from all of them when it is destroyed.
class QDSimpleListener : public QDEventListener
{
public:
    ~QDSimpleListener() override;

    bool handleAttach(QDEventDispatcher* dispatcher) override;
    bool handleDetach(QDEventDispatcher* dispatcher) override;

    const std::vector<QDEventDispatcher*>& getDispatchers() const { return mDispatchers; }

protected:
    std::vector<QDEventDispatcher*> mDispatchers;
};

// One attachment of a listener: the listener (not owned), its filter and its
// user data.
struct QDListenerEntry
{
    QDEventListener* listener;
    QDSD filter;
    QDSD userdata;
};

class QDEventDispatcher : public QDThreadSafeRefCount
{
public:
    class Impl
    {
    public:
        virtual ~Impl();
        virtual bool engage(QDObservable* observable);
        virtual void disengage(QDObservable* observable);
        virtual void addListener(QDEventListener* listener, const QDSD& filter, const QDSD& userdata) = 0;
        virtual void removeListener(QDEventListener* listener) = 0;
        virtual std::vector<QDListenerEntry> getListeners() const = 0;
        virtual bool fireEvent(QDPointer<QDEvent> event, const QDSD& filter) = 0;
    };

    // A dispatcher whose implementation is a QDSimpleDispatcher.
    QDEventDispatcher();
    ~QDEventDispatcher() override;

    bool engage(QDObservable* observable);
    void disengage(QDObservable* observable);
    void addListener(QDEventListener* listener, const QDSD& filter, const QDSD& userdata);
    void removeListener(QDEventListener* listener);
    std::vector<QDListenerEntry> getListeners() const;
    bool fireEvent(QDPointer<QDEvent> event, const QDSD& filter);

private:
    std::unique_ptr<Impl> mImpl;
};

class QDObservable
{
public:
    // Owns a new dispatcher with a QDSimpleDispatcher implementation.
    QDObservable();
    virtual ~QDObservable();
    QDObservable(const QDObservable&) = delete;
    QDObservable& operator=(const QDObservable&) = delete;

    // Drops the current dispatcher, then takes the new one when it is not
    // null and accepts this observable; false leaves no dispatcher.
    virtual bool setDispatcher(QDPointer<QDEventDispatcher> dispatcher);
    virtual QDPointer<QDEventDispatcher> getDispatcher();

    void fireEvent(QDPointer<QDEvent> event, const QDSD& filter);

protected:
    QDPointer<QDEventDispatcher> mDispatcher;
};

} // namespace QDOldEvents

// The dispatcher implementation every observable starts with: listeners in
// attachment order, each attached at most once.
class QDSimpleDispatcher : public QDOldEvents::QDEventDispatcher::Impl
{
public:
    explicit QDSimpleDispatcher(QDOldEvents::QDEventDispatcher* parent) : mParent(parent) {}
    ~QDSimpleDispatcher() override;

    void addListener(QDOldEvents::QDEventListener* listener, const QDSD& filter,
                     const QDSD& userdata) override;
    void removeListener(QDOldEvents::QDEventListener* listener) override;
    std::vector<QDOldEvents::QDListenerEntry> getListeners() const override;
    // Calls every listener attached when the firing began whose filter's
    // string form equals the given one (every listener when that is empty),
    // in attachment order, skipping those detached meanwhile. Returns true.
    bool fireEvent(QDPointer<QDOldEvents::QDEvent> event, const QDSD& filter) override;

private:
    struct Attached
    {
        QDOldEvents::QDListenerEntry mEntry;
        std::uint64_t mSerial;
    };

    std::vector<Attached> mListeners;
    QDOldEvents::QDEventDispatcher* mParent;
    std::uint64_t mNextSerial = 0;
};

#endif
