/*
 * Defines the interface of a chain stage and the reference counting that owns it. Callers use the
 * non-virtual process, which forwards to the subclass's process_impl, and the sign of the returned
 * status separates errors from successes. Holders keep a pipe through ptr_t, whose two hook
 * functions change the count and delete the pipe when it reaches zero.
 */
#ifndef QD_QDIOPIPE_H
#define QD_QDIOPIPE_H

#include "qdbuffer.h"
#include "qdsd.h"

#include <boost/intrusive_ptr.hpp>

#include <cstdint>
#include <memory>
#include <string>

class QDPumpIO;

// One processing stage of a pump chain. Pipes live on the pump's thread; their
// reference count is not atomic.
class QDIOPipe
{
public:
    typedef boost::intrusive_ptr<QDIOPipe> ptr_t;
    typedef std::shared_ptr<QDBufferArray> buffer_ptr_t;

    // The sign carries meaning for isError and isSuccess, and lookupStatusString indexes its
    // tables by these values, so a new code needs a table entry and a wider range check there.
    enum EStatus : std::int32_t
    {
        STATUS_OK = 0,
        STATUS_STOP = 1,
        STATUS_DONE = 2,
        STATUS_BREAK = 3,
        STATUS_NEED_PROCESS = 4,
        STATUS_ERROR = -1,
        STATUS_NOT_IMPLEMENTED = -2,
        STATUS_PRECONDITION_NOT_MET = -3,
        STATUS_NO_CONNECTION = -4,
        STATUS_LOST_CONNECTION = -5,
        STATUS_EXPIRED = -6,
    };

    static std::string lookupStatusString(EStatus status);
    static bool isError(EStatus status) { return status < 0; }
    static bool isSuccess(EStatus status) { return status >= 0; }

    // The status the pump goes on with; STATUS_OK means handled.
    virtual EStatus handleError(EStatus status, QDPumpIO* pump);
    virtual ~QDIOPipe();
    virtual bool isValid();

    EStatus process(const QDChannelDescriptors& channels, buffer_ptr_t& buffer, bool& eos, QDSD& context,
                    QDPumpIO* pump);

    std::int32_t getRefCount() const { return mReferenceCount; }

protected:
    QDIOPipe();
    QDIOPipe(const QDIOPipe&) = delete;
    QDIOPipe& operator=(const QDIOPipe&) = delete;

    virtual EStatus process_impl(const QDChannelDescriptors& channels, buffer_ptr_t& buffer, bool& eos,
                                 QDSD& context, QDPumpIO* pump) = 0;

private:
    friend void intrusive_ptr_add_ref(QDIOPipe* pipe);
    friend void intrusive_ptr_release(QDIOPipe* pipe);

    std::int32_t mReferenceCount;
};

inline void intrusive_ptr_add_ref(QDIOPipe* pipe)
{
    ++pipe->mReferenceCount;
}

// Deletes the pipe with its last holder, so a pipe held by ptr_t must have been made with new.
inline void intrusive_ptr_release(QDIOPipe* pipe)
{
    if (--pipe->mReferenceCount == 0)
    {
        delete pipe;
    }
}

#endif
