#ifndef QDCORE_HTTPPOLICYOPTIONS_H
#define QDCORE_HTTPPOLICYOPTIONS_H

#include "httpcommon.h"
#include "httprequest.h"

namespace QDCore
{

// The properties of the policy options and the checks an option call must
// pass before a value holder is asked.
class HttpPolicyOptions
{
public:
    static constexpr int OPTION_COUNT = 10;

    struct Desc
    {
        bool mIsLong;
        bool mIsDynamic;
        bool mIsGlobal;
        bool mIsClass;
        bool mIsCallback;
    };

    // How an option call passes its value.
    enum EValueType
    {
        VALUE_LONG,
        VALUE_STRING,
        VALUE_CALLBACK
    };

    // Indexed by option value.
    static const Desc sOptionDesc[OPTION_COUNT];

    // The option's properties; null for a value that names no option.
    static const Desc* getDesc(int option);

    // Success when the call may go to a holder, else a TYPE_CORE
    // CORE_INVALID_ARG status: the option must exist, the value type must fit
    // (numbers apart from text and callbacks), GLOBAL_CLASS_ID needs a global
    // option and any other id a class option of a class that exists (at most
    // lastClass, below the class limit), and a set of a static option is
    // refused while the service thread runs.
    static HttpStatus check(int option, HttpRequest::policy_t pclass, EValueType type, bool isSet,
                            bool running, HttpRequest::policy_t lastClass);
};

} // namespace QDCore

#endif
