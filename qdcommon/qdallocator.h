#ifndef QD_QDALLOCATOR_H
#define QD_QDALLOCATOR_H

// Held by the application; allocation profiling does not exist here.
class QDAllocator
{
public:
    void setProfilingEnabled(bool) {}
};

#endif
