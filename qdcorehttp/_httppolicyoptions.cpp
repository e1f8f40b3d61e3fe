#include "_httppolicyoptions.h"

namespace QDCore
{

const HttpPolicyOptions::Desc HttpPolicyOptions::sOptionDesc[OPTION_COUNT] = {
    // long,  dynamic, global, class, callback
    {true, true, true, true, false},    // OPT_CONNECTION_LIMIT
    {true, true, false, true, false},   // OPT_PER_HOST_CONNECTION_LIMIT
    {false, false, true, false, false}, // OPT_CA_PATH
    {false, false, true, false, false}, // OPT_CA_FILE
    {false, true, true, false, false},  // OPT_HTTP_PROXY
    {true, true, true, false, false},   // OPT_USE_QDPROXY
    {true, true, true, false, false},   // OPT_TRACE
    {true, true, false, true, false},   // OPT_PIPELINING_DEPTH
    {true, true, false, true, false},   // OPT_THROTTLE_RATE
    {false, false, true, false, true}   // OPT_SSL_VERIFY_CALLBACK
};

const HttpPolicyOptions::Desc* HttpPolicyOptions::getDesc(int option)
{
    if (option < 0 || option >= OPTION_COUNT)
    {
        return nullptr;
    }
    return &sOptionDesc[option];
}

HttpStatus HttpPolicyOptions::check(int option, HttpRequest::policy_t pclass, EValueType type, bool isSet,
                                    bool running, HttpRequest::policy_t lastClass)
{
    // A fresh status each time: copies share their detail record.
    const auto invalid = []() { return HttpStatus(HttpStatus::TYPE_CORE, CORE_INVALID_ARG); };

    const Desc* desc = getDesc(option);
    if (!desc)
    {
        return invalid();
    }
    // A text option given to the callback call (or the reverse) passes here
    // and is refused by the holder.
    if ((type == VALUE_LONG) != desc->mIsLong)
    {
        return invalid();
    }
    if (pclass == GLOBAL_CLASS_ID)
    {
        if (!desc->mIsGlobal)
        {
            return invalid();
        }
    }
    else if (pclass > lastClass || pclass >= HTTP_POLICY_CLASS_LIMIT || !desc->mIsClass)
    {
        return invalid();
    }
    if (isSet && running && !desc->mIsDynamic)
    {
        return invalid();
    }
    return HttpStatus();
}

} // namespace QDCore
