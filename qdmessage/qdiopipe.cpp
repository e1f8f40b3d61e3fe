/*
 * Holds the default behaviour of a pipe: process forwards to the subclass's process_impl,
 * handleError hands the error back unhandled, and isValid says yes until a subclass overrides it.
 */
#include "qdiopipe.h"

// Starts at zero because the first intrusive_ptr to take the pipe raises the count to one.
QDIOPipe::QDIOPipe() : mReferenceCount(0)
{
}

QDIOPipe::~QDIOPipe() = default;

std::string QDIOPipe::lookupStatusString(EStatus status)
{
    static const char* const success[] = {"STATUS_OK", "STATUS_STOP", "STATUS_DONE", "STATUS_BREAK",
                                          "STATUS_NEED_PROCESS"};
    static const char* const errors[] = {"STATUS_ERROR", "STATUS_NOT_IMPLEMENTED", "STATUS_PRECONDITION_NOT_MET",
                                         "STATUS_NO_CONNECTION", "STATUS_LOST_CONNECTION", "STATUS_EXPIRED"};
    std::int32_t value = status;
    if (value >= 0 && value <= 4)
    {
        return success[value];
    }
    if (value <= -1 && value >= -6)
    {
        // Errors count down from -1, so -1 reads slot 0 and -6 reads slot 5.
        return errors[-value - 1];
    }
    return std::string();
}

QDIOPipe::EStatus QDIOPipe::handleError(EStatus status, QDPumpIO*)
{
    return status;
}

bool QDIOPipe::isValid()
{
    return true;
}

QDIOPipe::EStatus QDIOPipe::process(const QDChannelDescriptors& channels, buffer_ptr_t& buffer, bool& eos,
                                    QDSD& context, QDPumpIO* pump)
{
    return process_impl(channels, buffer, eos, context, pump);
}
