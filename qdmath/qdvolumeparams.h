/*
 * Describes a swept shape as plain data: a profile, the path it follows, and an asset id with a
 * type byte. The two inner classes store whatever they are given without checks, while the outer
 * class holds one of each and adds range-limiting setters and read shortcuts. New values should
 * therefore enter through the outer setters, because writing to the inner objects or the public
 * fields goes past the limits. In method names S refers to the profile and T to the path. The
 * profile curve byte and the sculpt type byte pack several fields, so mask them before comparing.
 */
#ifndef QD_QDVOLUMEPARAMS_H
#define QD_QDVOLUMEPARAMS_H

#include <cstdint>
#include <ostream>

#include "qduuid.h"
#include "qdvector2.h"

// A forward declaration is enough here because QDSD appears only as a reference parameter or a
// return type. Code that calls asQDSD or fromQDSD needs the full definition from its own include.
class QDSD;

// Profile curve codes (low four bits of the profile byte).
constexpr std::uint8_t QD_PCODE_PROFILE_MASK = 0x0f;
// MIN and MAX bound the curve after masking, not the whole byte. A byte of 0x21 splits into 0x01,
// a square curve, and 0x20, a square hole; compared unmasked, it would exceed MAX although its
// curve is valid.
constexpr std::uint8_t QD_PCODE_PROFILE_MIN = 0x00;
constexpr std::uint8_t QD_PCODE_PROFILE_CIRCLE = 0x00;
constexpr std::uint8_t QD_PCODE_PROFILE_SQUARE = 0x01;
constexpr std::uint8_t QD_PCODE_PROFILE_TRIANGLE_A = 0x02;
constexpr std::uint8_t QD_PCODE_PROFILE_TRIANGLE_B = 0x03;
constexpr std::uint8_t QD_PCODE_PROFILE_TRIANGLE_C = 0x04;
constexpr std::uint8_t QD_PCODE_PROFILE_CIRCLE_HALF = 0x05;
constexpr std::uint8_t QD_PCODE_PROFILE_MAX = 0x05;

// Hole codes (high four bits of the profile byte).
constexpr std::uint8_t QD_PCODE_HOLE_MASK = 0xf0;
// The hole codes keep their place in the high bits, so the masked byte compares with them directly
// and must not be shifted. Since this one is zero, a bare curve code such as 0x01 already means a
// hole of the same shape.
constexpr std::uint8_t QD_PCODE_HOLE_SAME = 0x00;
constexpr std::uint8_t QD_PCODE_HOLE_CIRCLE = 0x10;
constexpr std::uint8_t QD_PCODE_HOLE_SQUARE = 0x20;
constexpr std::uint8_t QD_PCODE_HOLE_TRIANGLE = 0x30;
constexpr std::uint8_t QD_PCODE_HOLE_MAX = 0x30;

// Path codes; path generation looks only at the high four bits.
constexpr std::uint8_t QD_PCODE_PATH_IGNORE = 0x00;
// The range starts above QD_PCODE_PATH_IGNORE, so a path byte of 0x00 lies outside it.
constexpr std::uint8_t QD_PCODE_PATH_MIN = 0x10;
constexpr std::uint8_t QD_PCODE_PATH_LINE = 0x10;
constexpr std::uint8_t QD_PCODE_PATH_CIRCLE = 0x20;
constexpr std::uint8_t QD_PCODE_PATH_CIRCLE2 = 0x30;
constexpr std::uint8_t QD_PCODE_PATH_TEST = 0x40;
constexpr std::uint8_t QD_PCODE_PATH_FLEXIBLE = 0x80;
// The low four bits are set so that the upper bound takes in 0x80 to 0x8f; a flexible path with
// low bits in use still lies within the range.
constexpr std::uint8_t QD_PCODE_PATH_MAX = 0x8f;

// Sculpt type byte: kind in the low three bits, flags above.
constexpr std::uint8_t QD_SCULPT_TYPE_NONE = 0;
constexpr std::uint8_t QD_SCULPT_TYPE_SPHERE = 1;
constexpr std::uint8_t QD_SCULPT_TYPE_TORUS = 2;
constexpr std::uint8_t QD_SCULPT_TYPE_PLANE = 3;
constexpr std::uint8_t QD_SCULPT_TYPE_CYLINDER = 4;
constexpr std::uint8_t QD_SCULPT_TYPE_MESH = 5;
// Separates the kind from the flags: 0x85 & 7 gives 5, a mesh, and 0x85 & 0x80 shows the mirror
// flag. Comparing the whole byte with QD_SCULPT_TYPE_MESH would miss this mesh because of its
// flag.
constexpr std::uint8_t QD_SCULPT_TYPE_MASK = 7;
constexpr std::uint8_t QD_SCULPT_FLAG_INVERT = 0x40;
constexpr std::uint8_t QD_SCULPT_FLAG_MIRROR = 0x80;

// Bounds the volume parameter setters clamp to.
constexpr float QD_MIN_CUT_DELTA = 0.02f;
constexpr float QD_HOLLOW_MIN = 0.f;
constexpr float QD_HOLLOW_MAX = 0.95f;
constexpr float QD_HOLLOW_MAX_SQUARE = 0.7f;
constexpr float QD_TWIST_MIN = -1.f;
constexpr float QD_TWIST_MAX = 1.f;
// The ratio is read back as the path scale, whose default of 1 sits in the middle of this range.
constexpr float QD_RATIO_MIN = 0.f;
constexpr float QD_RATIO_MAX = 2.f;
constexpr float QD_HOLE_X_MIN = 0.05f;
constexpr float QD_HOLE_X_MAX = 1.f;
constexpr float QD_HOLE_Y_MIN = 0.05f;
constexpr float QD_HOLE_Y_MAX = 0.5f;
constexpr float QD_SHEAR_MIN = -0.5f;
constexpr float QD_SHEAR_MAX = 0.5f;
constexpr float QD_REV_MIN = 1.f;
constexpr float QD_REV_MAX = 4.f;
constexpr float QD_TAPER_MIN = -1.f;
constexpr float QD_TAPER_MAX = 1.f;
constexpr float QD_SKEW_MIN = -0.95f;
constexpr float QD_SKEW_MAX = 0.95f;
constexpr float QD_RADIUS_OFFSET_MIN = -1.f;
constexpr float QD_RADIUS_OFFSET_MAX = 1.f;

// The profile half of a shape: the curve and hole code, the cut and the
// hollow.
class QDProfileParams
{
public:
    QDProfileParams() = default;
    QDProfileParams(std::uint8_t curve, float begin, float end, float hollow)
        : mCurveType(curve), mBegin(begin), mEnd(end), mHollow(hollow)
    {
    }

    bool operator==(const QDProfileParams& rhs) const;
    // Derived from operator== so the two can't disagree; a new field has to be added to the
    // equality alone.
    bool operator!=(const QDProfileParams& rhs) const { return !(*this == rhs); }

    void setCurveType(std::uint8_t type) { mCurveType = type; }
    void setBegin(float begin) { mBegin = begin; }
    void setEnd(float end) { mEnd = end; }
    void setHollow(float hollow) { mHollow = hollow; }

    // Returns the whole byte, hole bits included; apply QD_PCODE_PROFILE_MASK or
    // QD_PCODE_HOLE_MASK before comparing it with a code.
    std::uint8_t getCurveType() const { return mCurveType; }
    float getBegin() const { return mBegin; }
    float getEnd() const { return mEnd; }
    float getHollow() const { return mHollow; }

    QDSD asQDSD() const;
    bool fromQDSD(const QDSD& sd);

    // The defaults give a full, solid square: cut from 0 to 1, no hollow, and hole bits of zero.
    std::uint8_t mCurveType = QD_PCODE_PROFILE_SQUARE;
    float mBegin = 0.f;
    float mEnd = 1.f;
    float mHollow = 0.f;
};

std::ostream& operator<<(std::ostream& s, const QDProfileParams& params);

// The path half of a shape: the sweep's curve and the transforms applied
// along it.
class QDPathParams
{
public:
    QDPathParams() = default;

    bool operator==(const QDPathParams& rhs) const;
    bool operator!=(const QDPathParams& rhs) const { return !(*this == rhs); }
    bool operator<(const QDPathParams& rhs) const;

    void setCurveType(std::uint8_t type) { mCurveType = type; }
    void setBegin(float begin) { mBegin = begin; }
    void setEnd(float end) { mEnd = end; }
    void setScale(float x, float y) { mScale.set(x, y); }
    // Writes one axis and leaves the other as it was, unlike setScale, which replaces both. The
    // shear and taper setters follow the same pattern.
    void setScaleX(float x) { mScale.mV[VX] = x; }
    void setScaleY(float y) { mScale.mV[VY] = y; }
    void setShear(float x, float y) { mShear.set(x, y); }
    void setShearX(float x) { mShear.mV[VX] = x; }
    void setShearY(float y) { mShear.mV[VY] = y; }
    void setTwistBegin(float t) { mTwistBegin = t; }
    void setTwistEnd(float t) { mTwistEnd = t; }
    void setRadiusOffset(float r) { mRadiusOffset = r; }
    void setTaper(float x, float y) { mTaper.set(x, y); }
    void setTaperX(float x) { mTaper.mV[VX] = x; }
    void setTaperY(float y) { mTaper.mV[VY] = y; }
    void setRevolutions(float r) { mRevolutions = r; }
    void setSkew(float s) { mSkew = s; }

    std::uint8_t getCurveType() const { return mCurveType; }
    float getBegin() const { return mBegin; }
    float getEnd() const { return mEnd; }
    // The reference points into this object: it shows later setter calls and must not outlive the
    // object. Copy the vector to keep a snapshot.
    const QDVector2& getScale() const { return mScale; }
    float getScaleX() const { return mScale.mV[VX]; }
    float getScaleY() const { return mScale.mV[VY]; }
    const QDVector2& getShear() const { return mShear; }
    float getShearX() const { return mShear.mV[VX]; }
    float getShearY() const { return mShear.mV[VY]; }
    float getTwistBegin() const { return mTwistBegin; }
    float getTwistEnd() const { return mTwistEnd; }
    // Same value as getTwistEnd. It is not the difference between the two ends, so code that needs
    // the twist along the path must read getTwistBegin as well.
    float getTwist() const { return mTwistEnd; }
    float getRadiusOffset() const { return mRadiusOffset; }
    const QDVector2& getTaper() const { return mTaper; }
    float getTaperX() const { return mTaper.mV[VX]; }
    float getTaperY() const { return mTaper.mV[VY]; }
    float getRevolutions() const { return mRevolutions; }
    float getSkew() const { return mSkew; }

    // The profile scale at the path's start and end that a scale above or
    // below 1 makes.
    QDVector2 getBeginScale() const;
    QDVector2 getEndScale() const;

    QDSD asQDSD() const;
    bool fromQDSD(const QDSD& sd);

    // Together with the default profile this is a plain box: a straight path over its full length,
    // with unit scale and no shear, twist or taper.
    std::uint8_t mCurveType = QD_PCODE_PATH_LINE;
    float mBegin = 0.f;
    float mEnd = 1.f;
    QDVector2 mScale{1.f, 1.f};
    QDVector2 mShear{0.f, 0.f};
    float mTwistBegin = 0.f;
    float mTwistEnd = 0.f;
    float mRadiusOffset = 0.f;
    QDVector2 mTaper{0.f, 0.f};
    float mRevolutions = 1.f;
    float mSkew = 0.f;
};

std::ostream& operator<<(std::ostream& s, const QDPathParams& params);

// A primitive's whole shape: profile, path and the sculpt or mesh asset that
// replaces the procedural surface. The setters clamp to the valid ranges and
// tell whether the value had to change.
class QDVolumeParams
{
public:
    QDVolumeParams() = default;
    // Copies the arguments as they are, without the range limits of the setters, so the caller
    // must pass values that are already valid.
    QDVolumeParams(const QDProfileParams& profile, const QDPathParams& path,
                   const QDUUID& sculpt_id = QDUUID(), std::uint8_t sculpt_type = 0)
        : mProfileParams(profile), mPathParams(path), mSculptID(sculpt_id), mSculptType(sculpt_type)
    {
    }

    bool operator==(const QDVolumeParams& rhs) const;
    bool operator!=(const QDVolumeParams& rhs) const { return !(*this == rhs); }
    bool operator<(const QDVolumeParams& rhs) const;

    bool setType(std::uint8_t profile, std::uint8_t path);
    bool setBeginAndEndS(float begin, float end);
    bool setBeginAndEndT(float begin, float end);
    bool setHollow(float hollow);
    bool setTwistBegin(float twist);
    bool setTwistEnd(float twist);
    // One argument applies to both axes, so setRatio(0.5) is the same as setRatio(0.5, 0.5) and
    // the result covers both.
    bool setRatio(float x) { return setRatio(x, x); }
    bool setRatio(float x, float y);
    bool setShear(float x) { return setShear(x, x); }
    bool setShear(float x, float y);
    // Both setters always run, so a valid y is kept even when x is refused.
    bool setTaper(float x, float y)
    {
        // The results go into locals first because joining the calls directly with && would skip
        // the y setter whenever the x setter returned false.
        const bool xSet = setTaperX(x);
        const bool ySet = setTaperY(y);
        return xSet && ySet;
    }
    bool setTaperX(float taper);
    bool setTaperY(float taper);
    bool setRevolutions(float revolutions);
    bool setRadiusOffset(float offset);
    bool setSkew(float skew);
    bool setSculptID(const QDUUID& id, std::uint8_t type);

    bool isSculpt() const;
    bool isMeshSculpt() const;
    bool isConvex() const;

    QDSD asQDSD() const;
    bool fromQDSD(const QDSD& sd);

    const QDProfileParams& getProfileParams() const { return mProfileParams; }
    // Gives write access to the stored profile. Changes made through it bypass the limits that
    // setHollow and the other setters of this class apply, so they must be in range beforehand.
    // The non-const getPathParams works alike.
    QDProfileParams& getProfileParams() { return mProfileParams; }
    const QDPathParams& getPathParams() const { return mPathParams; }
    QDPathParams& getPathParams() { return mPathParams; }
    const QDUUID& getSculptID() const { return mSculptID; }
    // Carries the mirror and invert flags together with the kind. Mask with QD_SCULPT_TYPE_MASK to
    // get the kind; the mesh unpacking code tests the flag bits of this value.
    std::uint8_t getSculptType() const { return mSculptType; }

    float getBeginS() const { return mProfileParams.getBegin(); }
    float getBeginT() const { return mPathParams.getBegin(); }
    float getEndS() const { return mProfileParams.getEnd(); }
    float getEndT() const { return mPathParams.getEnd(); }
    float getHollow() const { return mProfileParams.getHollow(); }
    // Reads the twist at the path's end, matching setTwistEnd; the twist at its start has its own
    // getter.
    float getTwist() const { return mPathParams.getTwistEnd(); }
    float getTwistBegin() const { return mPathParams.getTwistBegin(); }
    float getRatioX() const { return mPathParams.getScaleX(); }
    float getRatioY() const { return mPathParams.getScaleY(); }
    float getShearX() const { return mPathParams.getShearX(); }
    float getShearY() const { return mPathParams.getShearY(); }
    float getTaperX() const { return mPathParams.getTaperX(); }
    float getTaperY() const { return mPathParams.getTaperY(); }
    float getRevolutions() const { return mPathParams.getRevolutions(); }
    float getRadiusOffset() const { return mPathParams.getRadiusOffset(); }
    float getSkew() const { return mPathParams.getSkew(); }

    QDProfileParams mProfileParams;
    QDPathParams mPathParams;
    QDUUID mSculptID;
    // Zero is QD_SCULPT_TYPE_NONE with both flags clear, so a default volume has no sculpt kind.
    std::uint8_t mSculptType = 0;
};

std::ostream& operator<<(std::ostream& s, const QDVolumeParams& params);

#endif
