#ifndef QD_QDEVENTTIMER_H
#define QD_QDEVENTTIMER_H

#include "qdinstancetracker.h"
#include "qdtimer.h"

#include <functional>
#include <mutex>

// A periodic action run from the main loop: updateClass() calls tick() on
// every live timer once more than its period has passed since its last tick.
class QDEventTimer : public QDInstanceTracker<QDEventTimer>
{
public:
    explicit QDEventTimer(float period);
    virtual ~QDEventTimer();

    // True asks the timer pass to delete this timer after the call.
    virtual bool tick() = 0;

    // One timer pass; called once per frame on the main thread.
    static void updateClass();

    float getPeriod() const { return mPeriod; }

    // Held by code on another thread while it constructs a timer, so that a
    // pass on the main thread never looks at a timer that is registered but
    // not yet fully constructed.
    class ConstructionLock
    {
    public:
        ConstructionLock();
        ~ConstructionLock();
        ConstructionLock(const ConstructionLock&) = delete;
        ConstructionLock& operator=(const ConstructionLock&) = delete;
    };

protected:
    QDTimer mEventTimer;
    float mPeriod;
};

// Runs its callable once, at the first pass after the period, then is deleted.
class NullaryFuncEventTimer : public QDEventTimer
{
public:
    NullaryFuncEventTimer(const std::function<void()>& callable, float seconds)
        : QDEventTimer(seconds), mCallable(callable)
    {
    }

    bool tick() override
    {
        mCallable();
        return true;
    }

private:
    std::function<void()> mCallable;
};

// Runs its callable every period until it returns true, then is deleted.
class BoolFuncEventTimer : public QDEventTimer
{
public:
    BoolFuncEventTimer(const std::function<bool()>& callable, float seconds)
        : QDEventTimer(seconds), mCallable(callable)
    {
    }

    bool tick() override { return mCallable(); }

private:
    std::function<bool()> mCallable;
};

// Self-owning timers; an empty callable is refused with a warning.
void doAfterInterval(const std::function<void()>& callable, float seconds);
void doPeriodically(const std::function<bool()>& callable, float seconds);

#endif
