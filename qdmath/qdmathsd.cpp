#include "qdmathsd.h"

#include <cstddef>
#include <cstdint>

namespace
{

template <typename T> QDSD arrayOf(const T* values, int count)
{
    QDSD sd;
    for (int i = 0; i < count; ++i)
    {
        sd.append(QDSD(double(values[i])));
    }
    return sd;
}

// A start index below 0 reads nothing, as an index past the end does.
const QDSD& element(const QDSD& sd, int start_index, int k)
{
    static const QDSD sUndefined;
    if (start_index < 0)
    {
        return sUndefined;
    }
    // Widened so that an index near the top of int reads past the end
    // instead of overflowing.
    return sd[static_cast<std::int64_t>(start_index) + k];
}

// Fills values from the array elements of sd from start_index on.
template <typename T, std::size_t N> void readArray(const QDSD& sd, int start_index, T (&values)[N])
{
    for (int k = 0; k < int(N); ++k)
    {
        values[k] = static_cast<T>(element(sd, start_index, k).asReal());
    }
}

} // namespace

QDSD qd_sd_from_vector3(const QDVector3& vec)
{
    return arrayOf(vec.mV, 3);
}

QDVector3 qd_vector3_from_sd(const QDSD& sd, int start_index)
{
    QDVector3 v;
    readArray(sd, start_index, v.mV);
    return v;
}

QDSD qd_sd_from_vector4(const QDVector4& vec)
{
    return arrayOf(vec.mV, 4);
}

QDVector4 qd_vector4_from_sd(const QDSD& sd, int start_index)
{
    QDVector4 v;
    readArray(sd, start_index, v.mV);
    return v;
}

QDSD qd_sd_from_vector3d(const QDVector3d& vec)
{
    return arrayOf(vec.mdV, 3);
}

QDVector3d qd_vector3d_from_sd(const QDSD& sd, int start_index)
{
    QDVector3d v;
    readArray(sd, start_index, v.mdV);
    return v;
}

QDSD qd_sd_from_quaternion(const QDQuaternion& quat)
{
    return arrayOf(quat.mQ, 4);
}

QDQuaternion qd_quaternion_from_sd(const QDSD& sd)
{
    QDQuaternion q;
    for (int k = 0; k < 4; ++k)
    {
        q.mQ[k] = static_cast<float>(sd[k].asReal());
    }
    return q;
}

QDSD qd_sd_from_color4(const QDColor4& c)
{
    return arrayOf(c.mV, 4);
}
