/*
 * Runs timers from a main-loop pass and creates self-owning ones from callables. updateClass()
 * visits a snapshot of the live timers; the mutex that the two scheduling functions hold while
 * constructing a timer makes the pass wait until that timer is complete. Ticks run after the mutex
 * is released, so a callable may itself schedule another timer without deadlock.
 */
#include "qdeventtimer.h"

#include "qderror.h"

namespace
{

std::mutex& constructionMutex()
{
    static std::mutex sMutex;
    return sMutex;
}

} // namespace

QDEventTimer::ConstructionLock::ConstructionLock()
{
    constructionMutex().lock();
}

QDEventTimer::ConstructionLock::~ConstructionLock()
{
    constructionMutex().unlock();
}

QDEventTimer::QDEventTimer(float period) : mPeriod(period)
{
}

QDEventTimer::~QDEventTimer() = default;

void QDEventTimer::updateClass()
{
    instance_snapshot timers;
    for (auto it = timers.begin(); it != timers.end(); ++it)
    {
        QDEventTimer& timer = *it;
        bool due = false;
        {
            std::lock_guard<std::mutex> guard(constructionMutex());
            due = timer.mEventTimer.getStarted() && timer.mEventTimer.getElapsedTimeF32() > timer.mPeriod;
            if (due)
            {
                // Restarted before the tick, so the time the tick takes counts towards the next
                // period.
                timer.mEventTimer.reset();
            }
        }
        if (due && timer.tick())
        {
            delete &timer;
        }
    }
}

void doAfterInterval(const std::function<void()>& callable, float seconds)
{
    if (!callable)
    {
        QD_LOG_WARN() << "doAfterInterval needs a callable";
        return;
    }
    // May be called off the main thread.
    QDEventTimer::ConstructionLock guard;
    new NullaryFuncEventTimer(callable, seconds);
}

void doPeriodically(const std::function<bool()>& callable, float seconds)
{
    if (!callable)
    {
        QD_LOG_WARN() << "doPeriodically needs a callable";
        return;
    }
    QDEventTimer::ConstructionLock guard;
    new BoolFuncEventTimer(callable, seconds);
}
