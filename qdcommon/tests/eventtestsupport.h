#ifndef QD_EVENTTESTSUPPORT_H
#define QD_EVENTTESTSUPPORT_H

#include "qdevents.h"
#include "qdsdserialize.h"
#include "qdsdutil.h"

#include <sstream>
#include <string>
#include <vector>

namespace qdtest
{
// A value written in notation.
inline QDSD sd(const std::string& notation)
{
    std::istringstream in(notation);
    return QDSDSerialize::fromNotation(in, -1);
}

inline std::string text(const QDSD& value)
{
    return qd_stream_notation_sd(value);
}

// Records every event posted on a pump, under a listener that stays connected
// for the life of the object.
class PumpRecorder
{
public:
    explicit PumpRecorder(const std::string& pump)
        : mConnection(QDEventPumps::getInstance()->obtain(pump).listen(QDEventPump::inventName("rec"),
                                                                       [this](const QDSD& event)
                                                                       {
                                                                           mEvents.push_back(event);
                                                                           return false;
                                                                       }))
    {
    }

    std::vector<QDSD> mEvents;

private:
    QDTempBoundListener mConnection;
};
} // namespace qdtest

#endif
