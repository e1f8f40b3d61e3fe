/*
 * Holds the heavier operations of the three-float vector: conversion, normalisation, limiting,
 * quantising, rounding, rotation and parsing, plus two box helpers. The rotation overloads that
 * take an angle funnel into the quaternion one, which replaces the vector by its product with the
 * quaternion. clampLength() uses normalize() to get the direction and then scales it, and both
 * quantize methods pass the components through one shared helper.
 */
#include "qdvector3.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "qdmatrix3.h"
#include "qdquaternion.h"
#include "qdsd.h"
#include "qdvector4a.h"

namespace
{

// Floors value within [lower, upper] onto steps + 1 levels and restores it;
// a result closer to zero than one step becomes exactly zero.
float quantize(float value, float lower, float upper, float steps, float inv_steps)
{
    float delta = upper - lower;
    value = qd_clamp(value, lower, upper);
    // Position in the range as a level number, rounded down. For 0.5 in [-1, 1] with 255 steps,
    // 0.75 * 255 = 191.25 gives level 191, which is restored below as about 0.498.
    float scaled = std::floor((value - lower) / delta * steps);
    // An empty or inverted range gives no usable step; treat it as step 0
    // rather than convert a NaN to an integer.
    auto q = static_cast<std::uint16_t>(scaled >= 0.f && scaled <= steps ? static_cast<int>(scaled) : 0);
    value = static_cast<float>(q) * inv_steps * delta + lower;
    // A range symmetric about zero has no level at 0: in [-1, 1] with 255 steps, an input of 0
    // lands on level 127, about -0.0039. That is closer to zero than the step of about 0.0078, so
    // it is put back to 0.
    if (std::fabs(value) < delta * inv_steps)
    {
        value = 0.f;
    }
    return value;
}

} // namespace

QDVector3::QDVector3(const QDVector4a& v) : mV{v[VX], v[VY], v[VZ]}
{
}

QDVector3::QDVector3(const QDSD& sd)
{
    setValue(sd);
}

QDSD QDVector3::getValue() const
{
    QDSD ret;
    ret[0] = double(mV[VX]);
    ret[1] = double(mV[VY]);
    ret[2] = double(mV[VZ]);
    return ret;
}

void QDVector3::setValue(const QDSD& sd)
{
    mV[VX] = static_cast<float>(sd[0].asReal());
    mV[VY] = static_cast<float>(sd[1].asReal());
    mV[VZ] = static_cast<float>(sd[2].asReal());
}

float QDVector3::normalize()
{
    float len = length();
    if (len > QD_FP_MAG_THRESHOLD)
    {
        float inv = 1.f / len;
        mV[VX] *= inv;
        mV[VY] *= inv;
        mV[VZ] *= inv;
    }
    else
    {
        clear();
    }
    return len;
}

bool QDVector3::clamp(float min, float max)
{
    bool changed = false;
    for (float& c : mV)
    {
        if (c < min)
        {
            c = min;
            changed = true;
        }
    }
    // Running after the lower pass, this limit wins when min exceeds max. NaN fails both
    // comparisons and stays.
    for (float& c : mV)
    {
        if (c > max)
        {
            c = max;
            changed = true;
        }
    }
    return changed;
}

bool QDVector3::clampLength(float limit)
{
    float len = length();
    float target = std::max(limit, 0.f);
    if (qd_is_finite(len))
    {
        // For a negative limit this holds at any finite length, and the target of 0 then gives the
        // zero vector.
        if (len > limit)
        {
            normalize();
            *this *= target;
            return true;
        }
        return false;
    }

    // An infinite or NaN component leaves no usable direction to keep.
    if (!isFinite())
    {
        clear();
        return true;
    }

    // The squares overflowed: bring the components into range first.
    float largest = std::max(std::max(std::fabs(mV[VX]), std::fabs(mV[VY])), std::fabs(mV[VZ]));
    // Normalising at once would multiply by 1 / infinity and wipe the vector out. Dividing by the
    // largest magnitude keeps the direction: (3e20, 4e20, 0) becomes (0.75, 1, 0), with length
    // 1.25, and normalises to (0.6, 0.8, 0).
    mV[VX] /= largest;
    mV[VY] /= largest;
    mV[VZ] /= largest;
    normalize();
    *this *= target;
    return false;
}

bool QDVector3::abs()
{
    bool changed = false;
    for (float& c : mV)
    {
        if (c < 0.f)
        {
            c = -c;
            changed = true;
        }
    }
    return changed;
}

void QDVector3::quantize16(float lower_xy, float upper_xy, float lower_z, float upper_z)
{
    constexpr float steps = 65535.f;
    constexpr float inv_steps = 1.f / 65535.f;
    mV[VX] = quantize(mV[VX], lower_xy, upper_xy, steps, inv_steps);
    mV[VY] = quantize(mV[VY], lower_xy, upper_xy, steps, inv_steps);
    mV[VZ] = quantize(mV[VZ], lower_z, upper_z, steps, inv_steps);
}

void QDVector3::quantize8(float lower_xy, float upper_xy, float lower_z, float upper_z)
{
    constexpr float steps = 255.f;
    constexpr float inv_steps = 0.003921569f;
    mV[VX] = quantize(mV[VX], lower_xy, upper_xy, steps, inv_steps);
    mV[VY] = quantize(mV[VY], lower_xy, upper_xy, steps, inv_steps);
    mV[VZ] = quantize(mV[VZ], lower_z, upper_z, steps, inv_steps);
}

void QDVector3::snap(int digits)
{
    float factor = 1.f;
    // Zero or negative digits leave the factor at 1, so components round to whole numbers.
    for (int i = 0; i < digits; ++i)
    {
        factor *= 10.f;
    }
    for (float& c : mV)
    {
        // The cast below truncates toward zero, so half a unit is added away from zero first: with
        // two digits, -1.236 becomes -124.1, then -124 and finally -1.24.
        float scaled = c > 0.f ? c * factor + 0.5f : c * factor - 0.5f;
        // Beyond 2^62 a float is already a whole number, and NaN or infinity
        // have no integer part: keep those as they are.
        if (std::fabs(scaled) < 4.6e18f)
        {
            c = static_cast<float>(static_cast<std::int64_t>(scaled)) / factor;
        }
    }
}

const QDVector3& QDVector3::rotVec(const QDMatrix3& m)
{
    *this = *this * m;
    return *this;
}

const QDVector3& QDVector3::rotVec(const QDQuaternion& q)
{
    *this = *this * q;
    return *this;
}

const QDVector3& QDVector3::rotVec(float angle, const QDVector3& axis)
{
    if (angle != 0.f && !axis.isExactlyZero())
    {
        rotVec(QDQuaternion(angle, axis));
    }
    return *this;
}

const QDVector3& QDVector3::rotVec(float angle, float ax, float ay, float az)
{
    return rotVec(angle, QDVector3(ax, ay, az));
}

bool QDVector3::parseVector3(const std::string& text, QDVector3* out)
{
    if (!out || text.empty())
    {
        return false;
    }
    float x = 0.f;
    float y = 0.f;
    float z = 0.f;
    // Parsing into locals keeps *out unchanged on failure. Text after the third number is ignored.
    if (std::sscanf(text.c_str(), "%f %f %f", &x, &y, &z) != 3)
    {
        return false;
    }
    out->set(x, y, z);
    return true;
}

QDVector3& operator*=(QDVector3& v, const QDQuaternion& q)
{
    v = v * q;
    return v;
}

QDVector3 point_to_box_offset(const QDVector3& point, const QDVector3* box)
{
    QDVector3 offset;
    for (int i = 0; i < 3; ++i)
    {
        if (point.mV[i] < box[0].mV[i])
        {
            // Negative below the minimum and positive above the maximum: for a side from 0 to 10,
            // -3 gives -3 and 12 gives 2.
            offset.mV[i] = point.mV[i] - box[0].mV[i];
        }
        else if (point.mV[i] > box[1].mV[i])
        {
            offset.mV[i] = point.mV[i] - box[1].mV[i];
        }
    }
    return offset;
}

bool box_valid_and_non_zero(const QDVector3* box)
{
    if (!box[0].isFinite() || !box[1].isFinite())
    {
        return false;
    }
    return !box[0].isExactlyZero() || !box[1].isExactlyZero();
}

std::ostream& operator<<(std::ostream& s, const QDVector3& v)
{
    return s << "{ " << v.mV[VX] << ", " << v.mV[VY] << ", " << v.mV[VZ] << " }";
}
