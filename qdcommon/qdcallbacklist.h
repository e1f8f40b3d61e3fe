#ifndef QD_QDCALLBACKLIST_H
#define QD_QDCALLBACKLIST_H

#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <vector>

// An ordered list of (function, user data) pairs, called in the order they
// were added. An exact pair is held at most once; the list does not own the
// user data. Used on the main thread; only addFunction may also be called
// from another thread, and such an entry joins the list at the start of the
// next pass.
class QDCallbackList
{
public:
    typedef void (*callback_t)(void*);

    QDCallbackList() = default;
    ~QDCallbackList();
    QDCallbackList(const QDCallbackList&) = delete;
    QDCallbackList& operator=(const QDCallbackList&) = delete;

    // Appends the pair unless the function is null or the pair is present.
    void addFunction(callback_t func, void* data = nullptr);
    bool containsFunction(callback_t func, void* data = nullptr) const;
    // Removes the pair; false when it was not there. An entry removed while
    // a pass is running is not called afterwards in that pass.
    bool deleteFunction(callback_t func, void* data = nullptr);
    // Calls every entry from first to last. A function may add or remove
    // entries, its own included, while it runs.
    void callFunctions();
    void deleteAllFunctions();
    std::size_t size() const;

private:
    struct Entry
    {
        callback_t mFunc;
        void* mData;
        bool mRemoved;
    };
    using List = std::list<Entry>;

    List::iterator find(callback_t func, void* data);
    List::const_iterator find(callback_t func, void* data) const;
    void takeIncoming();

    List mCallbackList;
    // Passes in progress: while it is above zero removed entries are only
    // marked, so the walk never touches a freed entry.
    int mPassDepth = 0;
    bool mHasRemoved = false;

    std::mutex mIncomingMutex;
    std::vector<Entry> mIncoming;
};

// The application's idle callbacks, called once per pass of its idle step.
extern QDCallbackList gIdleCallbacks;

// Runs the callable once, at the next pass of gIdleCallbacks.
void doOnIdleOneTime(const std::function<void()>& callable);
// Runs the callable at every pass of gIdleCallbacks until it returns true.
void doOnIdleRepeating(const std::function<bool()>& callable);

// Holders registered in gIdleCallbacks with their own onIdle as the function
// and themselves as the data; each frees itself when done.
class OnIdleCallbackOneTime
{
public:
    explicit OnIdleCallbackOneTime(const std::function<void()>& callable) : mCallable(callable) {}
    static void onIdle(void* data);

private:
    std::function<void()> mCallable;
};

class OnIdleCallbackRepeating
{
public:
    explicit OnIdleCallbackRepeating(const std::function<bool()>& callable) : mCallable(callable) {}
    static void onIdle(void* data);

private:
    std::function<bool()> mCallable;
};

#endif
