/*
 * Carries event objects from an observable to its listeners. QDObservable::fireEvent hands the
 * event to its QDEventDispatcher, which forwards to its Impl; QDSimpleDispatcher, the Impl made by
 * the constructor, keeps the attachments and calls handleEvent. Attaching and detaching call back
 * into the listener, and QDSimpleListener uses those calls to keep its own list of dispatchers in
 * step. Both lists hold plain pointers, so each side's destructor detaches from the other.
 */
#include "qdoldevents.h"

#include <algorithm>

namespace QDOldEvents
{

QDEvent::~QDEvent() = default;

QDSD QDEvent::getValue()
{
    return QDSD();
}

bool QDEvent::accept(QDEventListener*)
{
    return true;
}

const std::string& QDEvent::desc()
{
    return mDesc;
}

QDEventListener::~QDEventListener() = default;

bool QDEventListener::handleAttach(QDEventDispatcher*)
{
    return true;
}

bool QDEventListener::handleDetach(QDEventDispatcher*)
{
    return true;
}

QDSimpleListener::~QDSimpleListener()
{
    // During this destructor the virtual handleDetach still reaches this class's version, so
    // removeListener normally shortens the list itself.
    while (!mDispatchers.empty())
    {
        QDEventDispatcher* dispatcher = mDispatchers.front();
        dispatcher->removeListener(this);
        // Drops the entry when the dispatcher did not call handleDetach; the loop would otherwise
        // never end.
        if (!mDispatchers.empty() && mDispatchers.front() == dispatcher)
        {
            mDispatchers.erase(mDispatchers.begin());
        }
    }
}

bool QDSimpleListener::handleAttach(QDEventDispatcher* dispatcher)
{
    if (std::find(mDispatchers.begin(), mDispatchers.end(), dispatcher) == mDispatchers.end())
    {
        mDispatchers.push_back(dispatcher);
    }
    return true;
}

bool QDSimpleListener::handleDetach(QDEventDispatcher* dispatcher)
{
    mDispatchers.erase(std::remove(mDispatchers.begin(), mDispatchers.end(), dispatcher), mDispatchers.end());
    return true;
}

QDEventDispatcher::Impl::~Impl() = default;

bool QDEventDispatcher::Impl::engage(QDObservable*)
{
    return true;
}

void QDEventDispatcher::Impl::disengage(QDObservable*)
{
}

// Defined here because the header declares QDSimpleDispatcher only after this class. The
// implementation gets a plain pointer back to its owner.
QDEventDispatcher::QDEventDispatcher() : mImpl(std::make_unique<QDSimpleDispatcher>(this))
{
}

QDEventDispatcher::~QDEventDispatcher() = default;

bool QDEventDispatcher::engage(QDObservable* observable)
{
    return mImpl->engage(observable);
}

void QDEventDispatcher::disengage(QDObservable* observable)
{
    mImpl->disengage(observable);
}

void QDEventDispatcher::addListener(QDEventListener* listener, const QDSD& filter, const QDSD& userdata)
{
    mImpl->addListener(listener, filter, userdata);
}

void QDEventDispatcher::removeListener(QDEventListener* listener)
{
    mImpl->removeListener(listener);
}

std::vector<QDListenerEntry> QDEventDispatcher::getListeners() const
{
    return mImpl->getListeners();
}

bool QDEventDispatcher::fireEvent(QDPointer<QDEvent> event, const QDSD& filter)
{
    return mImpl->fireEvent(event, filter);
}

QDObservable::QDObservable() : mDispatcher(new QDEventDispatcher())
{
}

QDObservable::~QDObservable()
{
    if (mDispatcher.notNull())
    {
        // Disengaging comes before the reference is dropped, as other holders may keep the
        // dispatcher alive after this observable is gone.
        mDispatcher->disengage(this);
        mDispatcher = nullptr;
    }
}

bool QDObservable::setDispatcher(QDPointer<QDEventDispatcher> dispatcher)
{
    // The parameter holds a reference of its own, so passing the current dispatcher works: it is
    // disengaged, survives the release and is engaged again.
    if (mDispatcher.notNull())
    {
        mDispatcher->disengage(this);
        mDispatcher = nullptr;
    }
    if (dispatcher.notNull() && dispatcher->engage(this))
    {
        mDispatcher = dispatcher;
        return true;
    }
    return false;
}

QDPointer<QDEventDispatcher> QDObservable::getDispatcher()
{
    return mDispatcher;
}

void QDObservable::fireEvent(QDPointer<QDEvent> event, const QDSD& filter)
{
    // Held for the firing: a listener may drop the observable's reference.
    QDPointer<QDEventDispatcher> dispatcher = mDispatcher;
    if (dispatcher.notNull())
    {
        dispatcher->fireEvent(event, filter);
    }
}

} // namespace QDOldEvents

QDSimpleDispatcher::~QDSimpleDispatcher()
{
    // removeListener erases the entry before it calls handleDetach, so every turn shortens the
    // list. The parent is already being destroyed when its mImpl goes; QDSimpleListener only
    // compares that address.
    while (!mListeners.empty())
    {
        removeListener(mListeners.front().mEntry.listener);
    }
}

void QDSimpleDispatcher::addListener(QDOldEvents::QDEventListener* listener, const QDSD& filter,
                                     const QDSD& userdata)
{
    if (listener == nullptr)
    {
        return;
    }
    // Attaching again replaces the old filter and user data, moves the listener to the end and
    // gives it a new serial. A firing in progress that noted serial 0 will not find it under
    // serial 1.
    removeListener(listener);
    mListeners.push_back(Attached{QDOldEvents::QDListenerEntry{listener, filter, userdata}, mNextSerial++});
    listener->handleAttach(mParent);
}

void QDSimpleDispatcher::removeListener(QDOldEvents::QDEventListener* listener)
{
    auto found =
        std::find_if(mListeners.begin(), mListeners.end(),
                     [listener](const Attached& attached) { return attached.mEntry.listener == listener; });
    if (found != mListeners.end())
    {
        mListeners.erase(found);
    }
    // Called even when no entry was found, so a first addListener also sends handleDetach before
    // handleAttach.
    listener->handleDetach(mParent);
}

std::vector<QDOldEvents::QDListenerEntry> QDSimpleDispatcher::getListeners() const
{
    std::vector<QDOldEvents::QDListenerEntry> entries;
    entries.reserve(mListeners.size());
    for (const Attached& attached : mListeners)
    {
        entries.push_back(attached.mEntry);
    }
    return entries;
}

bool QDSimpleDispatcher::fireEvent(QDPointer<QDOldEvents::QDEvent> event, const QDSD& filter)
{
    const std::string filterString = filter.asString();

    // The attachments to call are fixed when the firing begins; each is
    // looked up again before its call, so one detached (or re-attached) by an
    // earlier listener is not called, and one attached meanwhile waits for
    // the next firing.
    std::vector<std::uint64_t> serials;
    for (const Attached& attached : mListeners)
    {
        // An attachment's empty filter is no wildcard: firing with "x" compares "" to "x" and
        // passes it by.
        if (filterString.empty() || attached.mEntry.filter.asString() == filterString)
        {
            serials.push_back(attached.mSerial);
        }
    }
    for (std::uint64_t serial : serials)
    {
        auto found = std::find_if(mListeners.begin(), mListeners.end(),
                                  [serial](const Attached& attached) { return attached.mSerial == serial; });
        if (found == mListeners.end())
        {
            continue;
        }
        QDOldEvents::QDEventListener* listener = found->mEntry.listener;
        // Copied because the listener may detach itself in handleEvent, which erases the entry;
        // found is not used after the call.
        const QDSD userdata = found->mEntry.userdata;
        listener->handleEvent(event, userdata);
    }
    return true;
}
