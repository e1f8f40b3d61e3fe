#ifndef QD_WIREBYTES_H
#define QD_WIREBYTES_H

#include "qduuid.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <vector>

// Builders for the bytes the object tests write by hand.
namespace qdtest
{

using Bytes = std::vector<std::uint8_t>;

inline Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
    {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// A float's bytes in the machine's order.
inline Bytes floatBytes(float f)
{
    Bytes out(4);
    std::memcpy(out.data(), &f, 4);
    return out;
}

// An id whose sixteen bytes are all the one given.
inline QDUUID idOf(std::uint8_t byte)
{
    QDUUID id;
    std::fill(std::begin(id.mData), std::end(id.mData), byte);
    return id;
}

} // namespace qdtest

#endif
