/*
 * Maps method names to handlers and turns a received method-call message into the arguments a
 * handler takes. A caller first unpacks the message with one of the two static functions, which do
 * not touch the map, and then passes the resulting name, invoice and parameters to dispatch. The
 * map holds plain pointers, so a handler has to be unregistered before it is destroyed.
 */
#include "qddispatcher.h"

#include "qderror.h"
#include "qdmessageprehash.h"
#include "qdmessagesystem.h"
#include "qduuid.h"

#include <algorithm>

bool QDDispatcher::isHandlerPresent(const key_t& name) const
{
    return mHandlers.find(name) != mHandlers.end();
}

QDDispatchHandler* QDDispatcher::addHandler(const key_t& name, QDDispatchHandler* handler)
{
    QDDispatchHandler* previous = nullptr;
    auto found = mHandlers.find(name);
    if (found != mHandlers.end())
    {
        previous = found->second;
        mHandlers.erase(found);
    }
    // The old entry had to go first, because emplace leaves an existing key as it is.
    if (handler)
    {
        mHandlers.emplace(name, handler);
    }
    return previous;
}

bool QDDispatcher::dispatch(const key_t& name, const QDUUID& invoice, const sparam_t& strings) const
{
    auto found = mHandlers.find(name);
    if (found == mHandlers.end() || !found->second)
    {
        QD_LOG_WARN() << "Unable to find handler for Generic message: " << name;
        return false;
    }
    return (*found->second)(this, name, invoice, strings);
}

namespace
{
void unpackMethod(QDMessageSystem* msg, std::string& method, QDUUID& invoice)
{
    msg->getStringFast(_PREHASH_MethodData, _PREHASH_Method, method);
    msg->getUUIDFast(_PREHASH_MethodData, _PREHASH_Invoice, invoice);
}
} // namespace

bool QDDispatcher::unpackMessage(QDMessageSystem* msg, key_t& method, QDUUID& invoice, sparam_t& parameters)
{
    unpackMethod(msg, method, invoice);
    const S32 count = msg->getNumberOfBlocksFast(_PREHASH_ParamList);
    for (S32 i = 0; i < count; ++i)
    {
        // A block with a negative size adds nothing, so later parameters move up and the list can
        // be shorter than count.
        const S32 size = msg->getSizeFast(_PREHASH_ParamList, i, _PREHASH_Parameter);
        if (size < 0)
        {
            continue;
        }
        char buffer[MAX_PARAMETER_LENGTH + 2] = {};
        msg->getBinaryDataFast(_PREHASH_ParamList, _PREHASH_Parameter, buffer, 0, i, MAX_PARAMETER_LENGTH);
        // A parameter cut to the limit keeps all the bytes it has: its own
        // last byte was not seen.
        S32 length = std::min(size, S32(MAX_PARAMETER_LENGTH));
        // The length comes from the size, not from a search for a zero, so zeros inside raw bytes
        // survive. Size 5 holding "abcd" and a terminator gives 4 bytes; size 300 gives 254.
        if (size <= MAX_PARAMETER_LENGTH && length > 0 && buffer[length - 1] == '\0')
        {
            --length;
        }
        parameters.emplace_back(buffer, std::size_t(length));
    }
    return true;
}

bool QDDispatcher::unpackLargeMessage(QDMessageSystem* msg, key_t& method, QDUUID& invoice,
                                      sparam_t& parameters)
{
    unpackMethod(msg, method, invoice);
    const S32 count = msg->getNumberOfBlocksFast(_PREHASH_ParamList);
    for (S32 i = 0; i < count; ++i)
    {
        std::string parameter;
        msg->getStringFast(_PREHASH_ParamList, _PREHASH_Parameter, parameter, i);
        parameters.push_back(std::move(parameter));
    }
    return true;
}
