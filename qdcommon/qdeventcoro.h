#ifndef QD_QDEVENTCORO_H
#define QD_QDEVENTCORO_H

#include "qdevents.h"
#include "qdsd.h"

#include <string>

// The pump argument of the coroutine waits: one pump, or none. Made from a
// name, it obtains the pump of that name at once (creating it if needed).
class QDEventPumpOrPumpName
{
public:
    QDEventPumpOrPumpName() = default;
    QDEventPumpOrPumpName(QDEventPump& pump) : mPump(&pump) {}
    QDEventPumpOrPumpName(const std::string& name) : mPump(&QDEventPumps::getInstance()->obtain(name)) {}
    QDEventPumpOrPumpName(const char* name) : QDEventPumpOrPumpName(std::string(name)) {}

    operator QDEventPump&() const { return *mPump; }
    QDEventPump& getPump() const { return *mPump; }

    explicit operator bool() const { return mPump != nullptr; }
    bool operator!() const { return mPump == nullptr; }

private:
    QDEventPump* mPump = nullptr;
};

// Waits for coroutines (and for a thread's main routine, which lets the
// thread's coroutines run meanwhile). Every wait first makes the stop check
// of QDCoros; the event waits also end with QDCoros::Stopping when the
// application status leaves "running", or when the reply pump goes away
// (destroyed, cleared or reset) before a reply came.
//
// Time-outs are measured on the timer clock (get_clock_count()), so a test
// that installs its own clock drives them: while such a clock is installed a
// timed wait yields once per pass of the thread instead of sleeping.
namespace qdcoro
{

// The listener name of the current coroutine: its name, or on a main routine
// an invented "coro" name.
std::string listenerNameForCoro();

// Yields once: the caller runs again at the thread's next pass.
void suspend();

// Sleeps for that long (or until the application leaves "running").
void suspendUntilTimeout(float seconds);

// Posts the event on requestPump when one is given (first writing the reply
// pump's name into a copy of it at replyPumpNamePath, unless that is
// undefined), then waits for the next event on replyPump and returns it.
QDSD postAndSuspend(const QDSD& event, const QDEventPumpOrPumpName& requestPump,
                    const QDEventPumpOrPumpName& replyPump, const QDSD& replyPumpNamePath);

// As postAndSuspend, but returns timeoutResult when no reply comes in time.
QDSD postAndSuspendWithTimeout(const QDSD& event, const QDEventPumpOrPumpName& requestPump,
                               const QDEventPumpOrPumpName& replyPump, const QDSD& replyPumpNamePath,
                               float timeout, const QDSD& timeoutResult);

// The next event on the pump.
inline QDSD suspendUntilEventOn(const QDEventPumpOrPumpName& pump)
{
    return postAndSuspend(QDSD(), QDEventPumpOrPumpName(), pump, QDSD());
}

// The next event on the pump, or timeoutResult.
inline QDSD suspendUntilEventOnWithTimeout(const QDEventPumpOrPumpName& pump, float timeout,
                                           const QDSD& timeoutResult)
{
    return postAndSuspendWithTimeout(QDSD(), QDEventPumpOrPumpName(), pump, QDSD(), timeout, timeoutResult);
}

} // namespace qdcoro

#endif
