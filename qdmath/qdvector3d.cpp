/*
 * Implements the parts of the three-double vector that need the float vector, the rotation matrix
 * or structured data, along with normalisation and text input and output. Values from the float
 * vector widen without loss, and structured reals are stored without narrowing to float. Rotation
 * by separate axis components forwards to the overload taking an axis vector.
 */
#include "qdvector3d.h"

#include <cstdio>

#include "qdmatrix3.h"
#include "qdsd.h"
#include "qdvector3.h"

QDVector3d::QDVector3d(const QDVector3& v) : mdV{v.mV[VX], v.mV[VY], v.mV[VZ]}
{
}

QDVector3d::QDVector3d(const QDSD& sd)
{
    setValue(sd);
}

void QDVector3d::set(const QDVector3& v)
{
    set(v.mV[VX], v.mV[VY], v.mV[VZ]);
}

QDSD QDVector3d::getValue() const
{
    QDSD ret;
    ret[0] = mdV[VX];
    ret[1] = mdV[VY];
    ret[2] = mdV[VZ];
    return ret;
}

void QDVector3d::setValue(const QDSD& sd)
{
    mdV[VX] = sd[0].asReal();
    mdV[VY] = sd[1].asReal();
    mdV[VZ] = sd[2].asReal();
}

double QDVector3d::normalize()
{
    double len = length();
    // A NaN length fails this test too, so such a vector is cleared.
    if (len > QD_FP_MAG_THRESHOLD)
    {
        double inv = 1.0 / len;
        *this *= inv;
    }
    else
    {
        clear();
    }
    return len;
}

bool QDVector3d::abs()
{
    bool changed = false;
    for (double& c : mdV)
    {
        if (c < 0.0)
        {
            c = -c;
            changed = true;
        }
    }
    return changed;
}

const QDVector3d& QDVector3d::rotVec(double angle, const QDVector3d& axis)
{
    if (angle != 0.0 && !axis.isExactlyZero())
    {
        QDMatrix3 rot(static_cast<float>(angle), axis);
        *this = *this * rot;
    }
    return *this;
}

const QDVector3d& QDVector3d::rotVec(double angle, double ax, double ay, double az)
{
    return rotVec(angle, QDVector3d(ax, ay, az));
}

bool QDVector3d::parseVector3d(const std::string& text, QDVector3d* out)
{
    if (!out || text.empty())
    {
        return false;
    }
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    // The %lf conversion is required for double targets. Locals keep *out unchanged unless three
    // numbers were read; trailing text is ignored.
    if (std::sscanf(text.c_str(), "%lf %lf %lf", &x, &y, &z) != 3)
    {
        return false;
    }
    out->set(x, y, z);
    return true;
}

std::ostream& operator<<(std::ostream& s, const QDVector3d& v)
{
    return s << "{ " << v.mdV[VX] << ", " << v.mdV[VY] << ", " << v.mdV[VZ] << " }";
}
