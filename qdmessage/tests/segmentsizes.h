#ifndef QD_SEGMENTSIZES_H
#define QD_SEGMENTSIZES_H

#include "qdbuffer.h"

#include <cstdint>
#include <vector>

namespace qdtest
{

// The sizes of the array's segments on one channel, in order.
inline std::vector<std::int32_t> sizesOn(const QDBufferArray& array, std::int32_t channel)
{
    std::vector<std::int32_t> sizes;
    for (const QDSegment& segment : array.segments())
    {
        if (segment.isOnChannel(channel))
        {
            sizes.push_back(segment.size());
        }
    }
    return sizes;
}

} // namespace qdtest

#endif
