/*
 * Keeps the idle callback list and the holders that let std::function callables run from it. A
 * pass first moves entries queued by other threads into the list, then walks it; removals during
 * the walk only mark entries, and the end of the outermost pass erases them. The list itself has
 * no lock and belongs to the main thread, while mIncomingMutex guards the queue.
 */
#include "qdcallbacklist.h"

#include "qderror.h"
#include "qdthread.h"

#include <algorithm>
#include <memory>

QDCallbackList gIdleCallbacks;

QDCallbackList::~QDCallbackList()
{
    deleteAllFunctions();
}

// Skips marked entries, so a pair removed during a pass counts as absent and can be added again
// before the old entry is erased.
QDCallbackList::List::iterator QDCallbackList::find(callback_t func, void* data)
{
    return std::find_if(mCallbackList.begin(), mCallbackList.end(),
                        [func, data](const Entry& entry)
                        { return !entry.mRemoved && entry.mFunc == func && entry.mData == data; });
}

QDCallbackList::List::const_iterator QDCallbackList::find(callback_t func, void* data) const
{
    return std::find_if(mCallbackList.begin(), mCallbackList.end(),
                        [func, data](const Entry& entry)
                        { return !entry.mRemoved && entry.mFunc == func && entry.mData == data; });
}

void QDCallbackList::addFunction(callback_t func, void* data)
{
    if (!func)
    {
        return;
    }
    // Off the main thread the pair is queued unchecked, because reading the list here would race
    // with its users; takeIncoming() drops duplicates later.
    if (!on_main_thread())
    {
        std::lock_guard<std::mutex> lock(mIncomingMutex);
        mIncoming.push_back(Entry{func, data, false});
        return;
    }
    if (find(func, data) == mCallbackList.end())
    {
        mCallbackList.push_back(Entry{func, data, false});
    }
}

bool QDCallbackList::containsFunction(callback_t func, void* data) const
{
    return find(func, data) != mCallbackList.end();
}

bool QDCallbackList::deleteFunction(callback_t func, void* data)
{
    auto found = find(func, data);
    if (found == mCallbackList.end())
    {
        return false;
    }
    if (mPassDepth > 0)
    {
        found->mRemoved = true;
        mHasRemoved = true;
    }
    else
    {
        mCallbackList.erase(found);
    }
    return true;
}

void QDCallbackList::takeIncoming()
{
    // Swapping the queue out keeps the lock short, and addFunction() then runs without it.
    std::vector<Entry> incoming;
    {
        std::lock_guard<std::mutex> lock(mIncomingMutex);
        incoming.swap(mIncoming);
    }
    for (const Entry& entry : incoming)
    {
        addFunction(entry.mFunc, entry.mData);
    }
}

void QDCallbackList::callFunctions()
{
    takeIncoming();

    // The destructor also runs when a callback throws, so the depth is restored. When a nested
    // pass ends, the depth falls from 2 to 1 and nothing is erased, since the outer walk may still
    // stand on a marked entry.
    struct PassScope
    {
        explicit PassScope(QDCallbackList& list) : mList(list) { ++mList.mPassDepth; }
        ~PassScope()
        {
            if (--mList.mPassDepth == 0 && mList.mHasRemoved)
            {
                mList.mCallbackList.remove_if([](const Entry& entry) { return entry.mRemoved; });
                mList.mHasRemoved = false;
            }
        }
        QDCallbackList& mList;
    } pass(*this);

    // The next entry is taken before each call: an entry appended by the
    // last entry of the pass waits for the next pass.
    for (auto it = mCallbackList.begin(); it != mCallbackList.end();)
    {
        auto next = std::next(it);
        if (!it->mRemoved)
        {
            it->mFunc(it->mData);
        }
        it = next;
    }
}

void QDCallbackList::deleteAllFunctions()
{
    if (mPassDepth > 0)
    {
        for (Entry& entry : mCallbackList)
        {
            entry.mRemoved = true;
        }
        mHasRemoved = !mCallbackList.empty();
    }
    else
    {
        mCallbackList.clear();
    }
    std::lock_guard<std::mutex> lock(mIncomingMutex);
    mIncoming.clear();
}

std::size_t QDCallbackList::size() const
{
    return std::count_if(mCallbackList.begin(), mCallbackList.end(),
                         [](const Entry& entry) { return !entry.mRemoved; });
}

void OnIdleCallbackOneTime::onIdle(void* data)
{
    // Frees the holder even if the callable throws. The pair leaves the list before the call, so a
    // pass started by the callable cannot run it again.
    std::unique_ptr<OnIdleCallbackOneTime> self(static_cast<OnIdleCallbackOneTime*>(data));
    gIdleCallbacks.deleteFunction(&OnIdleCallbackOneTime::onIdle, data);
    self->mCallable();
}

void OnIdleCallbackRepeating::onIdle(void* data)
{
    auto* self = static_cast<OnIdleCallbackRepeating*>(data);
    bool done = true;
    try
    {
        done = self->mCallable();
    }
    catch (...)
    {
        // A callable that throws is not called again.
        gIdleCallbacks.deleteFunction(&OnIdleCallbackRepeating::onIdle, data);
        delete self;
        throw;
    }
    if (done)
    {
        // The pair is removed before the holder is deleted, so no live entry keeps a freed
        // pointer.
        gIdleCallbacks.deleteFunction(&OnIdleCallbackRepeating::onIdle, data);
        delete self;
    }
}

void doOnIdleOneTime(const std::function<void()>& callable)
{
    if (!callable)
    {
        QD_LOG_WARN() << "doOnIdleOneTime needs a callable";
        return;
    }
    // A new holder per call makes the data pointer unique, so the same callable can be registered
    // twice.
    gIdleCallbacks.addFunction(&OnIdleCallbackOneTime::onIdle, new OnIdleCallbackOneTime(callable));
}

void doOnIdleRepeating(const std::function<bool()>& callable)
{
    if (!callable)
    {
        QD_LOG_WARN() << "doOnIdleRepeating needs a callable";
        return;
    }
    gIdleCallbacks.addFunction(&OnIdleCallbackRepeating::onIdle, new OnIdleCallbackRepeating(callable));
}
