#ifndef QDCORE_HTTPSPIN_H
#define QDCORE_HTTPSPIN_H

#include <chrono>

namespace QDCoreInt
{

// One step of a short busy wait: tells the processor that the thread spins.
inline void spinPause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Spins until ready() holds or the limit has passed; ready()'s last answer.
// For hand-offs between threads that are usually over within microseconds,
// where sleeping and being woken would cost more than the wait.
template <typename Ready> bool spinUntil(std::chrono::microseconds limit, Ready ready)
{
    if (ready())
    {
        return true;
    }
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until)
    {
        for (int i = 0; i < 16; ++i)
        {
            spinPause();
        }
        if (ready())
        {
            return true;
        }
    }
    return false;
}

} // namespace QDCoreInt

#endif
