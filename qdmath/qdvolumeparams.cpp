/*
 * Implements the volume shape parameters: a profile outline, the path it follows, and an optional
 * sculpt id. Values enter in two ways. Setters snap what they are given into range, store it in
 * any case and return false when it was too far off, while the fromQDSD readers replace non-finite
 * numbers, clamp the rest and report any change. Some setters take their limits from fields
 * already stored, so set the types first, then ratio, taper and revolutions, and radius offset and
 * skew last. The comparison operators give an exact equality and ordering, and isConvex judges the
 * shape from the stored numbers alone.
 */
#include "qdvolumeparams.h"

#include <cmath>

#include "qderror.h"
#include "qdsd.h"

namespace
{

// Snaps v into [lo, hi]; false when v lay beyond a bound by more than tol.
bool qd_limit(float& v, float lo, float hi, float tol)
{
    if (v < lo)
    {
        // Decided before v is overwritten, since afterwards the distance to the bound is lost.
        // With lo 0 and tol 0.001, -0.0005 becomes 0 and returns true, while -0.5 also becomes 0
        // but returns false.
        bool rejected = v < lo - tol;
        v = lo;
        if (rejected)
        {
            return false;
        }
    }
    if (v > hi)
    {
        bool rejected = v > hi + tol;
        v = hi;
        if (rejected)
        {
            return false;
        }
    }
    return true;
}

// Truncates to five decimals, the precision the cut and hollow are stored at.
// A value that already is a five-decimal step stays as it is: its product
// with 100000 can fall just below the whole number, and truncating that
// would move a stored value one step down each time it is read back.
float qd_quantize(float x)
{
    // Multiplying in double and rounding finds the closest five-decimal step; if x equals the
    // float for that step, it is already quantized.
    const float nearest = static_cast<float>(std::lround(static_cast<double>(x) * 100000.0)) / 100000.f;
    if (nearest == x)
    {
        return x;
    }
    // Truncation goes towards zero: 0.123456 gives 12345.6, then 12345, then 0.12345. The product
    // has to fit in 32 bits, so callers bring x into its small range first.
    return static_cast<float>(static_cast<std::int32_t>(x * 100000.f)) / 100000.f;
}

// A begin of 1 or more would leave nothing of the outline after it, so it wraps round to 0, the
// start.
float qd_quantize_begin(float b)
{
    return b >= 1.f ? 0.f : qd_quantize(b);
}

// The counterpart for the end: 0 or less would leave nothing before it, so it becomes 1, the full
// outline.
float qd_quantize_end(float e)
{
    return e <= 0.f ? 1.f : qd_quantize(e);
}

// Parameters that come from outside are brought into the ranges the setters
// keep, so that generation never sees a value that makes it allocate without
// bound or fail. A value that is not a number takes the default.
bool qd_sanitize(float& v, float lo, float hi, float fallback)
{
    // Must come before the range tests, because a NaN compares false with both bounds and would
    // pass through them unchanged.
    if (!std::isfinite(v))
    {
        v = fallback;
        return false;
    }
    if (v < lo)
    {
        v = lo;
        return false;
    }
    if (v > hi)
    {
        v = hi;
        return false;
    }
    return true;
}

// Applies the same range and fallback to both components and returns true only if neither was
// changed.
bool qd_sanitize(QDVector2& v, float lo, float hi, float fallback)
{
    bool ok = qd_sanitize(v.mV[VX], lo, hi, fallback);
    // The Y call stands to the left of && so that it runs even when X was already bad; swapped, Y
    // could stay out of range.
    return qd_sanitize(v.mV[VY], lo, hi, fallback) && ok;
}

// Both in one place so that setType and the readers of outside data agree.
bool qd_check_profile_type(std::uint8_t& profile)
{
    // The byte holds two values, the outline shape under the profile mask and the hole shape under
    // the hole mask. A bad outline replaces the whole byte, so the hole choice that came with it
    // is dropped as well.
    if ((profile & QD_PCODE_PROFILE_MASK) > QD_PCODE_PROFILE_MAX)
    {
        QD_LOG_WARN() << "QDVolumeParams::setType changing bad profile type ("
                      << static_cast<char>(profile & QD_PCODE_PROFILE_MASK)
                      << ") to be QD_PCODE_PROFILE_SQUARE";
        profile = QD_PCODE_PROFILE_SQUARE;
        return false;
    }
    // Compares the whole byte with the highest hole type combined with all profile bits set, so a
    // valid outline never pushes a valid hole type over the limit. Only the hole bits are cleared
    // on failure; the outline is kept.
    if (profile > (QD_PCODE_HOLE_MAX | QD_PCODE_PROFILE_MASK))
    {
        QD_LOG_WARN() << "QDVolumeParams::setType changing bad hole type ("
                      << static_cast<char>(profile & QD_PCODE_HOLE_MASK) << ") to be QD_PCODE_HOLE_SAME";
        profile &= QD_PCODE_PROFILE_MASK;
        return false;
    }
    return true;
}

// Unlike the profile, the path type is one plain value checked against a minimum and a maximum.
// The caller's byte is corrected in place, so it can be stored whatever the result.
bool qd_check_path_type(std::uint8_t& path)
{
    if (path < QD_PCODE_PATH_MIN || path > QD_PCODE_PATH_MAX)
    {
        QD_LOG_WARN() << "QDVolumeParams::setType changing bad path (" << static_cast<char>(path)
                      << ") to be QD_PCODE_PATH_LINE";
        path = QD_PCODE_PATH_LINE;
        return false;
    }
    return true;
}

} // namespace

// Floats are compared exactly, without a tolerance, so two profiles that differ by one quantizing
// step count as different.
bool QDProfileParams::operator==(const QDProfileParams& rhs) const
{
    return mCurveType == rhs.mCurveType && mBegin == rhs.mBegin && mEnd == rhs.mEnd && mHollow == rhs.mHollow;
}

// The keys must match those read in fromQDSD. Widening a float to double is exact, so no precision
// is lost here.
QDSD QDProfileParams::asQDSD() const
{
    QDSD sd;
    sd["curve"] = static_cast<int>(mCurveType);
    sd["begin"] = static_cast<double>(mBegin);
    sd["end"] = static_cast<double>(mEnd);
    sd["hollow"] = static_cast<double>(mHollow);
    return sd;
}

// Reads into locals, repairs them and then stores them, so the object ends up with usable values
// even when the result is false. False means that something had to be changed.
bool QDProfileParams::fromQDSD(const QDSD& sd)
{
    // Only the low eight bits are kept, so 257 is read as 1 before the type check sees it.
    std::uint8_t curve = static_cast<std::uint8_t>(sd["curve"].asInteger() & 0xff);
    float begin = static_cast<float>(sd["begin"].asReal());
    float end = static_cast<float>(sd["end"].asReal());
    float hollow = static_cast<float>(sd["hollow"].asReal());

    // Kept apart from in_range because the type check logs its own warning; the warning below is
    // only about clamped numbers.
    bool valid = qd_check_profile_type(curve);
    bool in_range = qd_sanitize(begin, 0.f, 1.f, 0.f);
    in_range = qd_sanitize(end, 0.f, 1.f, 1.f) && in_range;
    in_range = qd_sanitize(hollow, QD_HOLLOW_MIN, QD_HOLLOW_MAX, 0.f) && in_range;
    if (!in_range)
    {
        QD_LOG_WARN() << "QDProfileParams::fromQDSD clamped out of range profile values";
    }

    mCurveType = curve;
    mBegin = qd_quantize_begin(begin);
    // An end of 0 passes the range check above but is stored as 1, just as a begin of 1 is stored
    // as 0.
    mEnd = qd_quantize_end(end);
    mHollow = qd_quantize(hollow);
    return valid && in_range;
}

std::ostream& operator<<(std::ostream& s, const QDProfileParams& params)
{
    // The cast makes the type print as a number; a std::uint8_t would be written to the stream as
    // a character.
    s << "{type=" << static_cast<unsigned>(params.mCurveType) << ", begin=" << params.mBegin
      << ", end=" << params.mEnd << ", hollow=" << params.mHollow << "}";
    return s;
}

bool QDPathParams::operator==(const QDPathParams& rhs) const
{
    return mCurveType == rhs.mCurveType && mBegin == rhs.mBegin && mEnd == rhs.mEnd &&
           mScale.mV[VX] == rhs.mScale.mV[VX] && mScale.mV[VY] == rhs.mScale.mV[VY] &&
           mShear.mV[VX] == rhs.mShear.mV[VX] && mShear.mV[VY] == rhs.mShear.mV[VY] &&
           mTwistBegin == rhs.mTwistBegin && mTwistEnd == rhs.mTwistEnd &&
           mRadiusOffset == rhs.mRadiusOffset && mTaper.mV[VX] == rhs.mTaper.mV[VX] &&
           mTaper.mV[VY] == rhs.mTaper.mV[VY] && mRevolutions == rhs.mRevolutions && mSkew == rhs.mSkew;
}

// Orders by curve type, then by the first float that differs. Both arrays must list the fields in
// the same order, and a field added to operator== belongs in both of them too; otherwise two
// unequal paths could each be not less than the other and count as the same key in a sorted
// container.
bool QDPathParams::operator<(const QDPathParams& rhs) const
{
    if (mCurveType != rhs.mCurveType)
    {
        return mCurveType < rhs.mCurveType;
    }
    const float lhs_fields[] = {mScale.mV[VX], mScale.mV[VY], mBegin,      mEnd,          mShear.mV[VX],
                                mShear.mV[VY], mTwistEnd,     mTwistBegin, mRadiusOffset, mTaper.mV[VX],
                                mTaper.mV[VY], mRevolutions,  mSkew};
    const float rhs_fields[] = {rhs.mScale.mV[VX], rhs.mScale.mV[VY], rhs.mBegin,        rhs.mEnd,
                                rhs.mShear.mV[VX], rhs.mShear.mV[VY], rhs.mTwistEnd,     rhs.mTwistBegin,
                                rhs.mRadiusOffset, rhs.mTaper.mV[VX], rhs.mTaper.mV[VY], rhs.mRevolutions,
                                rhs.mSkew};
    for (std::size_t i = 0; i < std::size(lhs_fields); ++i)
    {
        if (lhs_fields[i] != rhs_fields[i])
        {
            return lhs_fields[i] < rhs_fields[i];
        }
    }
    return false;
}

// One stored scale per axis describes both ends of the path. A value above 1 shrinks the beginning
// by the excess: 1.5 gives 0.5 here and 1 from getEndScale. At 1 or below, the beginning keeps its
// full size.
QDVector2 QDPathParams::getBeginScale() const
{
    QDVector2 begin_scale(1.f, 1.f);
    if (mScale.mV[VX] > 1.f)
    {
        begin_scale.mV[VX] = 2.f - mScale.mV[VX];
    }
    if (mScale.mV[VY] > 1.f)
    {
        begin_scale.mV[VY] = 2.f - mScale.mV[VY];
    }
    return begin_scale;
}

QDVector2 QDPathParams::getEndScale() const
{
    QDVector2 end_scale(1.f, 1.f);
    if (mScale.mV[VX] < 1.f)
    {
        end_scale.mV[VX] = mScale.mV[VX];
    }
    if (mScale.mV[VY] < 1.f)
    {
        end_scale.mV[VY] = mScale.mV[VY];
    }
    return end_scale;
}

QDSD QDPathParams::asQDSD() const
{
    QDSD sd;
    sd["curve"] = static_cast<int>(mCurveType);
    sd["begin"] = static_cast<double>(mBegin);
    sd["end"] = static_cast<double>(mEnd);
    sd["scale_x"] = static_cast<double>(mScale.mV[VX]);
    sd["scale_y"] = static_cast<double>(mScale.mV[VY]);
    sd["shear_x"] = static_cast<double>(mShear.mV[VX]);
    sd["shear_y"] = static_cast<double>(mShear.mV[VY]);
    // The key "twist" holds the end twist; the begin twist has a key of its own. fromQDSD reads
    // them back the same way.
    sd["twist"] = static_cast<double>(mTwistEnd);
    sd["twist_begin"] = static_cast<double>(mTwistBegin);
    sd["radius_offset"] = static_cast<double>(mRadiusOffset);
    sd["taper_x"] = static_cast<double>(mTaper.mV[VX]);
    sd["taper_y"] = static_cast<double>(mTaper.mV[VY]);
    sd["revolutions"] = static_cast<double>(mRevolutions);
    sd["skew"] = static_cast<double>(mSkew);
    return sd;
}

// Works like the profile reader: read everything, repair it, then store it, returning false if
// anything was changed. Begin and end are not quantized here, unlike those of the profile.
bool QDPathParams::fromQDSD(const QDSD& sd)
{
    std::uint8_t curve = static_cast<std::uint8_t>(sd["curve"].asInteger() & 0xff);
    auto real = [&sd](const char* key) { return static_cast<float>(sd[key].asReal()); };
    float begin = real("begin");
    float end = real("end");
    QDVector2 scale(real("scale_x"), real("scale_y"));
    QDVector2 shear(real("shear_x"), real("shear_y"));
    float twist_end = real("twist");
    float twist_begin = real("twist_begin");
    float radius_offset = real("radius_offset");
    QDVector2 taper(real("taper_x"), real("taper_y"));
    float revolutions = real("revolutions");
    float skew = real("skew");

    bool valid = qd_check_path_type(curve);
    // Each check stands to the left of && so that it runs whatever the earlier results were.
    // Scale, end and revolutions fall back to 1 and the other floats to 0 when they are not finite
    // numbers.
    bool in_range = qd_sanitize(begin, 0.f, 1.f, 0.f);
    in_range = qd_sanitize(end, 0.f, 1.f, 1.f) && in_range;
    in_range = qd_sanitize(scale, QD_RATIO_MIN, QD_RATIO_MAX, 1.f) && in_range;
    in_range = qd_sanitize(shear, QD_SHEAR_MIN, QD_SHEAR_MAX, 0.f) && in_range;
    in_range = qd_sanitize(twist_end, QD_TWIST_MIN, QD_TWIST_MAX, 0.f) && in_range;
    in_range = qd_sanitize(twist_begin, QD_TWIST_MIN, QD_TWIST_MAX, 0.f) && in_range;
    in_range = qd_sanitize(radius_offset, QD_RADIUS_OFFSET_MIN, QD_RADIUS_OFFSET_MAX, 0.f) && in_range;
    in_range = qd_sanitize(taper, QD_TAPER_MIN, QD_TAPER_MAX, 0.f) && in_range;
    in_range = qd_sanitize(revolutions, QD_REV_MIN, QD_REV_MAX, 1.f) && in_range;
    in_range = qd_sanitize(skew, QD_SKEW_MIN, QD_SKEW_MAX, 0.f) && in_range;
    if (!in_range)
    {
        QD_LOG_WARN() << "QDPathParams::fromQDSD clamped out of range path values";
    }

    mCurveType = curve;
    mBegin = begin;
    mEnd = end;
    mScale = scale;
    mShear = shear;
    mTwistEnd = twist_end;
    mTwistBegin = twist_begin;
    mRadiusOffset = radius_offset;
    mTaper = taper;
    mRevolutions = revolutions;
    mSkew = skew;
    return valid && in_range;
}

std::ostream& operator<<(std::ostream& s, const QDPathParams& params)
{
    s << "{type=" << static_cast<unsigned>(params.mCurveType) << ", begin=" << params.mBegin
      << ", end=" << params.mEnd << ", twist=" << params.mTwistEnd << ", scale="
      << "{ " << params.mScale.mV[VX] << ", " << params.mScale.mV[VY] << " }"
      << ", shear="
      << "{ " << params.mShear.mV[VX] << ", " << params.mShear.mV[VY] << " }"
      << ", twist_begin=" << params.mTwistBegin << ", radius_offset=" << params.mRadiusOffset << ", taper="
      << "{ " << params.mTaper.mV[VX] << ", " << params.mTaper.mV[VY] << " }"
      << ", revolutions=" << params.mRevolutions << ", skew=" << params.mSkew << "}";
    return s;
}

// The sculpt type counts even when the sculpt id is null, so two otherwise equal volumes can
// differ by it alone.
bool QDVolumeParams::operator==(const QDVolumeParams& rhs) const
{
    return mPathParams == rhs.mPathParams && mProfileParams == rhs.mProfileParams &&
           mSculptID == rhs.mSculptID && mSculptType == rhs.mSculptType;
}

// Compares the path first, then the profile fields, then the sculpt id and type. It covers the
// same fields as operator==, which a sorted container needs to tell different volumes apart.
bool QDVolumeParams::operator<(const QDVolumeParams& rhs) const
{
    if (mPathParams != rhs.mPathParams)
    {
        return mPathParams < rhs.mPathParams;
    }
    if (mProfileParams.mCurveType != rhs.mProfileParams.mCurveType)
    {
        return mProfileParams.mCurveType < rhs.mProfileParams.mCurveType;
    }
    if (mProfileParams.mBegin != rhs.mProfileParams.mBegin)
    {
        return mProfileParams.mBegin < rhs.mProfileParams.mBegin;
    }
    if (mProfileParams.mEnd != rhs.mProfileParams.mEnd)
    {
        return mProfileParams.mEnd < rhs.mProfileParams.mEnd;
    }
    if (mProfileParams.mHollow != rhs.mProfileParams.mHollow)
    {
        return mProfileParams.mHollow < rhs.mProfileParams.mHollow;
    }
    if (mSculptID != rhs.mSculptID)
    {
        return mSculptID < rhs.mSculptID;
    }
    return mSculptType < rhs.mSculptType;
}

// Both bytes are checked even if the first one fails, and the corrected values are stored. Call
// this before setHollow, setRatio and setRadiusOffset, because their limits depend on the types.
bool QDVolumeParams::setType(std::uint8_t profile, std::uint8_t path)
{
    bool result = qd_check_profile_type(profile);
    result = qd_check_path_type(path) && result;
    mProfileParams.setCurveType(profile);
    mPathParams.setCurveType(path);
    return result;
}

bool QDVolumeParams::setBeginAndEndS(float begin, float end)
{
    // Order matters in the next steps: begin is bounded on its own, then end, and only then is
    // begin pulled back to leave the minimum cut before the final end. The &= operator does not
    // short-circuit, so every limit is applied even after a failure.
    bool valid = qd_limit(begin, 0.f, 1.f - QD_MIN_CUT_DELTA, 0.001f);
    // An end in this band is raised to the minimum without counting as a failure, although it may
    // lie further below it than the 0.001 tolerance of the next call allows.
    if (end >= 0.0149f && end < QD_MIN_CUT_DELTA)
    {
        end = QD_MIN_CUT_DELTA;
    }
    valid &= qd_limit(end, QD_MIN_CUT_DELTA, 1.f, 0.001f);
    // If begin is too close to end or past it, begin gives way and end stays. The tolerance is
    // wider here, 0.01 instead of 0.001.
    valid &= qd_limit(begin, 0.f, end - QD_MIN_CUT_DELTA, 0.01f);
    mProfileParams.setBegin(qd_quantize_begin(begin));
    mProfileParams.setEnd(qd_quantize_end(end));
    return valid;
}

// The same three steps for the path, but without the raised band for small ends, and the results
// are stored without quantizing.
bool QDVolumeParams::setBeginAndEndT(float begin, float end)
{
    bool valid = qd_limit(begin, 0.f, 1.f - QD_MIN_CUT_DELTA, 0.001f);
    valid &= qd_limit(end, QD_MIN_CUT_DELTA, 1.f, 0.001f);
    valid &= qd_limit(begin, 0.f, end - QD_MIN_CUT_DELTA, 0.01f);
    mPathParams.setBegin(begin);
    mPathParams.setEnd(end);
    return valid;
}

bool QDVolumeParams::setHollow(float hollow)
{
    float max_hollow = QD_HOLLOW_MAX;
    std::uint8_t profile = mProfileParams.getCurveType();
    // A square hole in a circle, a half circle or this triangle type has its own maximum. The
    // limit uses the profile stored at this moment, so setting the type later does not apply it to
    // a hollow already stored.
    if ((profile & QD_PCODE_HOLE_MASK) == QD_PCODE_HOLE_SQUARE)
    {
        std::uint8_t curve = profile & QD_PCODE_PROFILE_MASK;
        if (curve == QD_PCODE_PROFILE_CIRCLE || curve == QD_PCODE_PROFILE_TRIANGLE_B ||
            curve == QD_PCODE_PROFILE_CIRCLE_HALF)
        {
            max_hollow = QD_HOLLOW_MAX_SQUARE;
        }
    }
    bool valid = qd_limit(hollow, QD_HOLLOW_MIN, max_hollow, 0.001f);
    mProfileParams.setHollow(qd_quantize(hollow));
    return valid;
}

bool QDVolumeParams::setTwistBegin(float twist)
{
    bool valid = qd_limit(twist, QD_TWIST_MIN, QD_TWIST_MAX, 0.001f);
    mPathParams.setTwistBegin(twist);
    return valid;
}

bool QDVolumeParams::setTwistEnd(float twist)
{
    bool valid = qd_limit(twist, QD_TWIST_MIN, QD_TWIST_MAX, 0.001f);
    mPathParams.setTwistEnd(twist);
    return valid;
}

// The allowed scale depends on the types already stored. The general ratio limits hold unless the
// path is a circle; there a half circle profile may use 0 to 2 on both axes, and other profiles
// use the hole size limits, which are separate for X and Y.
bool QDVolumeParams::setRatio(float x, float y)
{
    float min_x = QD_RATIO_MIN;
    float max_x = QD_RATIO_MAX;
    float min_y = QD_RATIO_MIN;
    float max_y = QD_RATIO_MAX;
    if (mPathParams.getCurveType() == QD_PCODE_PATH_CIRCLE)
    {
        if ((mProfileParams.getCurveType() & QD_PCODE_PROFILE_MASK) == QD_PCODE_PROFILE_CIRCLE_HALF)
        {
            min_x = min_y = 0.f;
            max_x = max_y = 2.f;
        }
        else
        {
            min_x = QD_HOLE_X_MIN;
            max_x = QD_HOLE_X_MAX;
            min_y = QD_HOLE_Y_MIN;
            max_y = QD_HOLE_Y_MAX;
        }
    }
    bool valid = qd_limit(x, min_x, max_x, 0.001f);
    valid &= qd_limit(y, min_y, max_y, 0.001f);
    mPathParams.setScale(x, y);
    return valid;
}

bool QDVolumeParams::setShear(float x, float y)
{
    bool valid = qd_limit(x, QD_SHEAR_MIN, QD_SHEAR_MAX, 0.001f);
    valid &= qd_limit(y, QD_SHEAR_MIN, QD_SHEAR_MAX, 0.001f);
    mPathParams.setShear(x, y);
    return valid;
}

bool QDVolumeParams::setTaperX(float taper)
{
    bool valid = qd_limit(taper, QD_TAPER_MIN, QD_TAPER_MAX, 0.001f);
    mPathParams.setTaperX(taper);
    return valid;
}

bool QDVolumeParams::setTaperY(float taper)
{
    bool valid = qd_limit(taper, QD_TAPER_MIN, QD_TAPER_MAX, 0.001f);
    mPathParams.setTaperY(taper);
    return valid;
}

bool QDVolumeParams::setRevolutions(float revolutions)
{
    bool valid = qd_limit(revolutions, QD_REV_MIN, QD_REV_MAX, 0.001f);
    mPathParams.setRevolutions(revolutions);
    return valid;
}

bool QDVolumeParams::setRadiusOffset(float offset)
{
    // An offset only applies to a circle path whose profile is not a half circle. Otherwise it is
    // reset to 0, and this counts as success whatever was passed in.
    if (mPathParams.getCurveType() != QD_PCODE_PATH_CIRCLE ||
        (mProfileParams.getCurveType() & QD_PCODE_PROFILE_MASK) == QD_PCODE_PROFILE_CIRCLE_HALF)
    {
        mPathParams.setRadiusOffset(0.f);
        return true;
    }

    float taper_y = mPathParams.getTaperY();
    float taper = std::fabs(taper_y);
    // Taper only widens the limit when it has the same sign as the offset; with opposite signs it
    // is counted as 0.
    if ((offset > 0.f && taper_y < 0.f) || (offset < 0.f && taper_y > 0.f))
    {
        taper = 0.f;
    }
    float scale_y = std::fabs(mPathParams.getScaleY());
    // With scale_y 0.25 and no taper the limit is 1 - 0.25 / 0.75, about 0.667. A taper of 0.5
    // with the sign of the offset raises it to 1 - 0.5 * 0.25 / 0.75, about 0.833.
    float max_offset = 1.f - (1.f - taper) * scale_y / (1.f - scale_y);
    // A hole scale at or beyond 1 (only reachable without the ratio setter)
    // leaves no room for an offset; never store an infinite or negative limit.
    if (!(max_offset >= 0.f) || !std::isfinite(max_offset))
    {
        max_offset = 0.f;
    }

    bool valid = true;
    if (std::fabs(offset) > max_offset)
    {
        // Measured before offset is overwritten. Against a limit of 0.667, an offset of 0.7 is cut
        // back but still returns true, while 0.9 is cut back and returns false. The sign is kept.
        valid = std::fabs(offset) - max_offset <= 0.1f;
        offset = offset < 0.f ? -max_offset : max_offset;
    }
    mPathParams.setRadiusOffset(offset);
    return valid;
}

bool QDVolumeParams::setSkew(float skew)
{
    // This clamp does not affect the result, which only tells whether the minimum below was met.
    skew = qd_clamp(skew, QD_SKEW_MIN, QD_SKEW_MAX);

    float revolutions = mPathParams.getRevolutions();
    float scale_x = mPathParams.getScaleX();
    float min_skew = 0.f;
    // Within 0.001 of a single revolution no skew is required. Beyond that a minimum size applies:
    // 2 revolutions with scale_x 0.25 give 1 - 1 / 1.5, about 0.333. Set revolutions and ratio
    // first, since both are read here.
    if (std::fabs(revolutions - 1.f) >= 0.001f)
    {
        min_skew = 1.f - 1.f / (revolutions * scale_x + 1.f);
    }

    bool valid = true;
    if (std::fabs(skew) < min_skew)
    {
        valid = min_skew - std::fabs(skew) <= 0.01f;
        // Skew is pushed outwards to the minimum on its own side: with a minimum of 0.333, -0.1
        // becomes -0.333. A skew of exactly 0 goes to the positive side.
        skew = skew < 0.f ? -min_skew : min_skew;
    }
    mPathParams.setSkew(skew);
    return valid;
}

bool QDVolumeParams::setSculptID(const QDUUID& id, std::uint8_t type)
{
    mSculptID = id;
    mSculptType = type;
    return true;
}

// The id alone decides; with a null id the stored sculpt type has no effect here or in
// isMeshSculpt.
bool QDVolumeParams::isSculpt() const
{
    return mSculptID.notNull();
}

bool QDVolumeParams::isMeshSculpt() const
{
    // The mask drops the other bits of the type byte, so a mesh with extra bits set is still
    // recognised.
    return isSculpt() && (mSculptType & QD_SCULPT_TYPE_MASK) == QD_SCULPT_TYPE_MESH;
}

// Goes through the reasons against convexity one by one: sculpt, twist or hollow along a longer
// path, the outline, and last the sweep of the path.
bool QDVolumeParams::isConvex() const
{
    if (isSculpt())
    {
        return false;
    }

    const float path_length = mPathParams.getEnd() - mPathParams.getBegin();
    const float hollow = mProfileParams.getHollow();
    const std::uint8_t path_type = mPathParams.getCurveType();
    // A path of at most 0.111111, about a ninth of the full length, skips the twist and hollow
    // tests. On a longer one any twist difference rules convexity out, and so does a hollow unless
    // the path is a line.
    if (path_length > 0.111111f)
    {
        if (mPathParams.getTwistEnd() != mPathParams.getTwistBegin())
        {
            return false;
        }
        if (hollow != 0.f && path_type != QD_PCODE_PATH_LINE)
        {
            return false;
        }
    }

    const float profile_length = mProfileParams.getEnd() - mProfileParams.getBegin();
    const std::uint8_t profile_type = mProfileParams.getCurveType() & QD_PCODE_PROFILE_MASK;
    const std::uint8_t hole_type = mProfileParams.getCurveType() & QD_PCODE_HOLE_MASK;
    const bool half_circle = profile_type == QD_PCODE_PROFILE_CIRCLE_HALF;
    const float max_cut = half_circle ? 0.25f : 0.125f;

    // A solid outline passes when it is complete or covers at most half, so a length of 0.75
    // fails. With a hollow, only a short piece whose hole has the outline's own shape passes: up
    // to 0.125, or 0.25 for a half circle.
    bool convex_profile = (hollow == 0.f && (profile_length <= 0.5f || profile_length == 1.f)) ||
                          ((hollow == 0.f || hole_type == QD_PCODE_HOLE_SAME) && profile_length <= max_cut);
    if (!convex_profile)
    {
        return false;
    }

    if (path_type == QD_PCODE_PATH_LINE)
    {
        return true;
    }
    // From here on the path is not a line. A sweep of more than half but less than the whole is
    // rejected even for a half circle.
    if (path_length > 0.5f && path_length < 1.f)
    {
        return false;
    }
    // A half circle passes with a sweep of up to one half or a complete one; other outlines need
    // the short path of at most 0.111111.
    return half_circle || path_length <= 0.111111f;
}

QDSD QDVolumeParams::asQDSD() const
{
    QDSD sd;
    sd["path"] = mPathParams.asQDSD();
    sd["profile"] = mProfileParams.asQDSD();
    QDSD sculpt;
    sculpt["id"] = mSculptID;
    sculpt["type"] = static_cast<int>(mSculptType);
    sd["sculpt"] = sculpt;
    return sd;
}

// Both parts are read even if the path needed repairs, and the result covers only these two. The
// sculpt id and type are taken without a range check, the type cut to its low eight bits.
bool QDVolumeParams::fromQDSD(const QDSD& sd)
{
    bool valid = mPathParams.fromQDSD(sd["path"]);
    valid = mProfileParams.fromQDSD(sd["profile"]) && valid;
    mSculptID = sd["sculpt"]["id"].asUUID();
    mSculptType = static_cast<std::uint8_t>(sd["sculpt"]["type"].asInteger());
    return valid;
}

std::ostream& operator<<(std::ostream& s, const QDVolumeParams& params)
{
    // The sculpt id and type are not printed, so volumes that differ only in them give the same
    // text.
    s << "{profileparams = " << params.mProfileParams << ", pathparams = " << params.mPathParams << "}";
    return s;
}
