#ifndef QD_QDTHREADLOCALSINGLETONPOINTER_H
#define QD_QDTHREADLOCALSINGLETONPOINTER_H

// A per-thread pointer to an instance of T. It does not own the instance; the
// code that sets it decides its lifetime.
template <typename T> class QDThreadLocalSingletonPointer
{
public:
    static T* getInstance() { return sInstance; }
    static void setInstance(T* instance) { sInstance = instance; }

private:
    static inline thread_local T* sInstance = nullptr;
};

#endif
