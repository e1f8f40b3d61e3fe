#ifndef QD_XFEROUTCOME_H
#define QD_XFEROUTCOME_H

#include "qdxfer.h"

namespace qdtest
{

// What a transfer's completion callback reported, and how often it ran.
struct XferOutcome
{
    int calls = 0;
    S32 result = 1;
};

// A completion callback whose user data is an XferOutcome.
inline void recordXferOutcome(void** user_data, S32 result, QDExtStat)
{
    auto* outcome = reinterpret_cast<XferOutcome*>(user_data);
    ++outcome->calls;
    outcome->result = result;
}

} // namespace qdtest

#endif
