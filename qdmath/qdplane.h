#ifndef QD_QDPLANE_H
#define QD_QDPLANE_H

#include <cstdint>
#include <ostream>

#include "qdvector3.h"
#include "qdvector4a.h"

// A plane (a, b, c, d) in one aligned vector: normal (a, b, c) and distance
// term d. A point p has the signed value n·p + d.
class alignas(16) QDPlane
{
public:
    QDPlane() : mV(0.f, 0.f, 0.f, 0.f) {}
    QDPlane(float a, float b, float c, float d) : mV(a, b, c, d) {}
    // The plane through the point with the given normal.
    QDPlane(const QDVector3& point, const QDVector3& normal)
        : mV(normal.mV[VX], normal.mV[VY], normal.mV[VZ], -dot(normal, point))
    {
    }
    explicit QDPlane(const QDVector4a& v) : mV(v) {}

    void setVec(float a, float b, float c, float d) { mV.set(a, b, c, d); }
    void setVec(const QDVector3& point, const QDVector3& normal)
    {
        mV.set(normal.mV[VX], normal.mV[VY], normal.mV[VZ], -dot(normal, point));
    }

    QDVector3 getNormal() const { return QDVector3(mV[0], mV[1], mV[2]); }
    float getDistanceTerm() const { return mV[3]; }
    const QDVector4a& getVector4a() const { return mV; }
    float operator[](int i) const { return mV[i]; }

    // n·p + d: positive on the side the normal points to.
    float dist(const QDVector3& p) const
    {
        return mV[0] * p.mV[VX] + mV[1] * p.mV[VY] + mV[2] * p.mV[VZ] + mV[3];
    }

    // Bit 0 set when a >= 0, bit 1 when b >= 0, bit 2 when c >= 0.
    std::uint8_t calcPlaneMask() const
    {
        std::uint8_t mask = 0;
        for (int i = 0; i < 3; ++i)
        {
            if (mV[i] >= 0.f)
            {
                mask |= std::uint8_t(1u << i);
            }
        }
        return mask;
    }

private:
    QDVector4a mV;
};

inline std::ostream& operator<<(std::ostream& s, const QDPlane& p)
{
    return s << p.getVector4a();
}

#endif
