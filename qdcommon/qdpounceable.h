#ifndef QD_QDPOUNCEABLE_H
#define QD_QDPOUNCEABLE_H

#include <functional>
#include <map>
#include <utility>
#include <vector>

// Tag of pounceables that live for the whole process.
struct QDPounceableStatic
{
};

// The callbacks waiting for each pounceable of value type T, by the
// pounceable's address. Main thread only.
template <typename T> class QDPounceableQueueSingleton
{
public:
    using callback_t = std::function<void(T)>;

    static QDPounceableQueueSingleton& getInstance()
    {
        static QDPounceableQueueSingleton instance;
        return instance;
    }

    void queue(const void* owner, callback_t callback) { mQueues[owner].push_back(std::move(callback)); }

    // Runs the owner's callbacks once each, in queue order, then drops them.
    void fire(const void* owner, T value)
    {
        auto found = mQueues.find(owner);
        if (found == mQueues.end())
        {
            return;
        }
        std::vector<callback_t> callbacks = std::move(found->second);
        mQueues.erase(found);
        for (callback_t& callback : callbacks)
        {
            callback(value);
        }
    }

    std::size_t waiting(const void* owner) const
    {
        auto found = mQueues.find(owner);
        return found == mQueues.end() ? 0 : found->second.size();
    }

private:
    std::map<const void*, std::vector<callback_t>> mQueues;
};

// A value that code may wait for before it exists: callWhenReady runs the
// callback at once when the value is set, else when it is next assigned a
// value other than the empty one. Reads like the value itself.
template <typename T, typename Tag = QDPounceableStatic> class QDPounceable
{
public:
    constexpr QDPounceable() = default;
    QDPounceable(const QDPounceable&) = delete;

    QDPounceable& operator=(T value)
    {
        mHeld = value;
        if (mHeld != mEmpty)
        {
            QDPounceableQueueSingleton<T>::getInstance().fire(this, mHeld);
        }
        return *this;
    }
    QDPounceable& operator=(const QDPounceable& rhs) { return *this = rhs.mHeld; }

    void callWhenReady(std::function<void(T)> callback)
    {
        if (mHeld != mEmpty)
        {
            callback(mHeld);
        }
        else
        {
            QDPounceableQueueSingleton<T>::getInstance().queue(this, std::move(callback));
        }
    }

    T get() const { return mHeld; }
    operator T() const { return mHeld; }
    T operator->() const { return mHeld; }
    explicit operator bool() const { return mHeld != mEmpty; }

private:
    T mHeld{};
    T mEmpty{};
};

#endif
