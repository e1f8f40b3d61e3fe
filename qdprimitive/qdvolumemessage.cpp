/*
 * Turns the path and profile of a prim's shape into small integers for a message and back again.
 * The pack functions divide the floats by their quantum and round. The unpack functions, for
 * messages and for data packers, collect the raw integers and pass them to shared decoders, so
 * both sources are scaled by the same code. The unpackVolumeParams functions then run
 * constrainVolumeParams over the filled object, which needs path and profile both in place; the
 * smaller unpackers leave that step out.
 */
#include "qdvolumemessage.h"

#include <cmath>

#include "qddatapacker.h"
#include "qderror.h"
#include "qdformat.h"
#include "qdmessageprehash.h"
#include "qdmessagesystem.h"

namespace
{

// One unit is 1/50000, so 1.0 becomes 50000 and fits in 16 bits with room to spare. The readers
// can therefore meet values up to 65535, about 1.31, and have to deal with them.
constexpr float CUT_QUANTA = 0.00002f;
constexpr float SCALE_QUANTA = 0.01f;
constexpr float SHEAR_QUANTA = 0.01f;
constexpr float TAPER_QUANTA = 0.01f;
constexpr float REV_QUANTA = 0.015f;
constexpr float HOLLOW_QUANTA = 0.00002f;

// Rounds to the nearest integer with halves going up, so 2.5 gives 3 and -2.5 gives -2. NaN and
// both infinities give 0, while finite values beyond the 32-bit range stop at its ends.
std::int32_t qdNearest(float v)
{
    const float r = std::floor(v + 0.5f);
    if (!std::isfinite(r))
    {
        return 0;
    }
    // The conversion below is undefined for values an int32 cannot hold, so both ends are caught
    // first. 2147483520 is the largest float under 2 to the 31st; the next float up would already
    // overflow.
    if (r >= 2147483520.f)
    {
        return 2147483647;
    }
    if (r <= -2147483648.f)
    {
        return -2147483647 - 1;
    }
    return std::int32_t(r);
}

// Cuts towards zero after five decimals: 0.123456 becomes 0.12345. The product has to fit an
// int32, which holds here because the callers pass values from 0 to 1.
float qdTruncate5(float v)
{
    return float(std::int32_t(v * 100000.f)) / 100000.f;
}

// The path fields as they travel. They start at zero so that a read which leaves its argument
// alone still hands a defined number to the decoder.
struct PathWire
{
    std::uint8_t curve = 0;
    std::uint16_t begin = 0;
    std::uint16_t end = 0;
    std::uint8_t scale_x = 0;
    std::uint8_t scale_y = 0;
    std::int8_t shear_x = 0;
    std::int8_t shear_y = 0;
    std::int8_t twist = 0;
    std::int8_t twist_begin = 0;
    std::int8_t radius_offset = 0;
    std::int8_t taper_x = 0;
    std::int8_t taper_y = 0;
    std::uint8_t revolutions = 0;
    std::int8_t skew = 0;
};

// Undoes the scaling of packPathParams and checks no range. A raw value out of range gives a float
// out of range, which is left for constrainVolumeParams to settle.
void qdDecodePath(QDPathParams* params, const PathWire& w)
{
    params->setCurveType(w.curve);
    params->setBegin(float(w.begin) * CUT_QUANTA);
    // The end travels as its distance from 1.0: a raw 0 means 1.0, and 12500 leaves 37500 units,
    // or 0.75. Raw values above 50000 come out negative.
    params->setEnd(float(50000 - std::int32_t(w.end)) * CUT_QUANTA);
    // Scale travels as its distance from 2.0 in hundredths: 0 gives 2.0, 100 gives 1.0 and 255
    // gives -0.55.
    params->setScale(float(200 - std::int32_t(w.scale_x)) * SCALE_QUANTA,
                     float(200 - std::int32_t(w.scale_y)) * SCALE_QUANTA);
    params->setShear(float(w.shear_x) * SHEAR_QUANTA, float(w.shear_y) * SHEAR_QUANTA);
    params->setTwistEnd(float(w.twist) * SCALE_QUANTA);
    params->setTwistBegin(float(w.twist_begin) * SCALE_QUANTA);
    params->setRadiusOffset(float(w.radius_offset) * SCALE_QUANTA);
    params->setTaper(float(w.taper_x) * TAPER_QUANTA, float(w.taper_y) * TAPER_QUANTA);
    params->setRevolutions(float(w.revolutions) * REV_QUANTA + 1.f);
    params->setSkew(float(w.skew) * SCALE_QUANTA);
}

// packer_form adds the second warning line of the data packer readers.
bool qdDecodeProfile(QDProfileParams* params, std::uint8_t curve, std::uint16_t begin_w, std::uint16_t end_w,
                     std::uint16_t hollow_w, bool packer_form)
{
    // Turns false once a field had to be replaced, but the decoding goes on, so params ends up
    // complete in either case.
    bool ok = true;
    params->setCurveType(curve);

    float temp = float(begin_w) * CUT_QUANTA;
    if (temp > 1.f)
    {
        QD_LOG_WARN() << "Profile begin out of range: " << temp << (packer_form ? "" : ". Clamping to 0.0.");
        if (packer_form)
        {
            QD_LOG_WARN() << "Clamping to 0.0";
        }
        temp = 0.f;
        ok = false;
    }
    // A raw 50000 makes exactly 1.0, which passes the test above; it is stored as 0 with no
    // warning, and the result stays true.
    params->setBegin(temp == 1.f ? 0.f : qdTruncate5(temp));

    temp = float(end_w) * CUT_QUANTA;
    if (temp > 1.f)
    {
        QD_LOG_WARN() << "Profile end out of range: " << 1.f - temp
                      << (packer_form ? "" : ". Clamping to 1.0.");
        if (packer_form)
        {
            QD_LOG_WARN() << "Clamping to 1.0";
        }
        // temp is a distance from 1.0, so this makes the end 0, which setEnd below turns into 1.0.
        // A raw 50000 ends up the same way, but without a warning.
        temp = 1.f;
        ok = false;
    }
    const float end = 1.f - temp;
    params->setEnd(end <= 0.f ? 1.f : qdTruncate5(end));

    temp = float(hollow_w) * HOLLOW_QUANTA;
    if (temp > 1.f)
    {
        QD_LOG_WARN() << "Profile hollow out of range: " << temp << (packer_form ? "" : ". Clamping to 0.0.");
        if (packer_form)
        {
            QD_LOG_WARN() << "Clamping to 0.0";
        }
        temp = 0.f;
        ok = false;
    }
    params->setHollow(qdTruncate5(temp));
    return ok;
}

} // namespace

bool QDVolumeMessage::packPathParams(const QDPathParams* params, QDMessageSystem* mesgsys)
{
    // Sent when params is null. A scale of 2 and one revolution both pack to a raw 0.
    std::uint8_t curve = 0x10;
    float begin = 0.f;
    float end = 100.f * CUT_QUANTA;
    float scale_x = 2.f;
    float scale_y = 2.f;
    float shear_x = 0.f;
    float shear_y = 0.f;
    float twist = 0.f;
    float twist_begin = 0.f;
    float radius_offset = 0.f;
    float taper_x = 0.f;
    float taper_y = 0.f;
    float revolutions = 1.f;
    float skew = 0.f;
    if (params)
    {
        curve = params->getCurveType();
        begin = params->getBegin();
        end = params->getEnd();
        scale_x = params->getScaleX();
        scale_y = params->getScaleY();
        shear_x = params->getShearX();
        shear_y = params->getShearY();
        twist = params->getTwistEnd();
        twist_begin = params->getTwistBegin();
        radius_offset = params->getRadiusOffset();
        taper_x = params->getTaperX();
        taper_y = params->getTaperY();
        revolutions = params->getRevolutions();
        skew = params->getSkew();
    }
    mesgsys->addU8Fast(_PREHASH_PathCurve, curve);
    // The cast keeps the low 16 bits and clamps nothing, so the shape has to be in range before it
    // is packed. 0.25 goes out as 12500.
    mesgsys->addU16Fast(_PREHASH_PathBegin, std::uint16_t(qdNearest(begin / CUT_QUANTA)));
    mesgsys->addU16Fast(_PREHASH_PathEnd, std::uint16_t(50000 - qdNearest(end / CUT_QUANTA)));
    mesgsys->addU8Fast(_PREHASH_PathScaleX, std::uint8_t(200 - qdNearest(scale_x / SCALE_QUANTA)));
    mesgsys->addU8Fast(_PREHASH_PathScaleY, std::uint8_t(200 - qdNearest(scale_y / SCALE_QUANTA)));
    // A negative shear goes out as its two's complement byte, -0.5 as 206, and the readers take
    // the same bits back as a signed -50.
    mesgsys->addU8Fast(_PREHASH_PathShearX, std::uint8_t(qdNearest(shear_x / SHEAR_QUANTA)));
    mesgsys->addU8Fast(_PREHASH_PathShearY, std::uint8_t(qdNearest(shear_y / SHEAR_QUANTA)));
    mesgsys->addS8Fast(_PREHASH_PathTwist, std::int8_t(qdNearest(twist / SCALE_QUANTA)));
    mesgsys->addS8Fast(_PREHASH_PathTwistBegin, std::int8_t(qdNearest(twist_begin / SCALE_QUANTA)));
    mesgsys->addS8Fast(_PREHASH_PathRadiusOffset, std::int8_t(qdNearest(radius_offset / SCALE_QUANTA)));
    mesgsys->addS8Fast(_PREHASH_PathTaperX, std::int8_t(qdNearest(taper_x / TAPER_QUANTA)));
    mesgsys->addS8Fast(_PREHASH_PathTaperY, std::int8_t(qdNearest(taper_y / TAPER_QUANTA)));
    // One revolution is the zero point. 2.5 revolutions give 1.5 / 0.015, a raw 100, and decode to
    // 2.5 again; the largest byte, 255, stands for 4.825.
    mesgsys->addU8Fast(_PREHASH_PathRevolutions, std::uint8_t(qdNearest((revolutions - 1.f) / REV_QUANTA)));
    mesgsys->addS8Fast(_PREHASH_PathSkew, std::int8_t(qdNearest(skew / SCALE_QUANTA)));
    return true;
}

bool QDVolumeMessage::packProfileParams(const QDProfileParams* params, QDMessageSystem* mesgsys)
{
    std::uint8_t curve = 0;
    float begin = 0.f;
    float end = 1.f;
    float hollow = 0.f;
    if (params)
    {
        curve = params->getCurveType();
        begin = params->getBegin();
        end = params->getEnd();
        hollow = params->getHollow();
    }
    mesgsys->addU8Fast(_PREHASH_ProfileCurve, curve);
    mesgsys->addU16Fast(_PREHASH_ProfileBegin, std::uint16_t(qdNearest(begin / CUT_QUANTA)));
    mesgsys->addU16Fast(_PREHASH_ProfileEnd, std::uint16_t(50000 - qdNearest(end / CUT_QUANTA)));
    mesgsys->addU16Fast(_PREHASH_ProfileHollow, std::uint16_t(qdNearest(hollow / HOLLOW_QUANTA)));
    return true;
}

bool QDVolumeMessage::packVolumeParams(const QDVolumeParams* params, QDMessageSystem* mesgsys)
{
    // A null volume is handed down as two null parts, so each packer sends its own defaults. Their
    // results are not looked at because both return true in all cases.
    packPathParams(params ? &params->getPathParams() : nullptr, mesgsys);
    packProfileParams(params ? &params->getProfileParams() : nullptr, mesgsys);
    return true;
}

bool QDVolumeMessage::unpackPathParams(QDPathParams* params, QDMessageSystem* mesgsys, const char* block_name,
                                       std::int32_t block_num)
{
    PathWire w;
    mesgsys->getU8Fast(block_name, _PREHASH_PathCurve, w.curve, block_num);
    mesgsys->getU16Fast(block_name, _PREHASH_PathBegin, w.begin, block_num);
    mesgsys->getU16Fast(block_name, _PREHASH_PathEnd, w.end, block_num);
    mesgsys->getU8Fast(block_name, _PREHASH_PathScaleX, w.scale_x, block_num);
    mesgsys->getU8Fast(block_name, _PREHASH_PathScaleY, w.scale_y, block_num);
    mesgsys->getS8Fast(block_name, _PREHASH_PathShearX, w.shear_x, block_num);
    mesgsys->getS8Fast(block_name, _PREHASH_PathShearY, w.shear_y, block_num);
    mesgsys->getS8Fast(block_name, _PREHASH_PathTwist, w.twist, block_num);
    mesgsys->getS8Fast(block_name, _PREHASH_PathTwistBegin, w.twist_begin, block_num);
    mesgsys->getS8Fast(block_name, _PREHASH_PathRadiusOffset, w.radius_offset, block_num);
    mesgsys->getS8Fast(block_name, _PREHASH_PathTaperX, w.taper_x, block_num);
    mesgsys->getS8Fast(block_name, _PREHASH_PathTaperY, w.taper_y, block_num);
    mesgsys->getU8Fast(block_name, _PREHASH_PathRevolutions, w.revolutions, block_num);
    mesgsys->getS8Fast(block_name, _PREHASH_PathSkew, w.skew, block_num);
    qdDecodePath(params, w);
    return true;
}

bool QDVolumeMessage::unpackProfileParams(QDProfileParams* params, QDMessageSystem* mesgsys,
                                          const char* block_name, std::int32_t block_num)
{
    std::uint8_t curve = 0;
    std::uint16_t begin = 0;
    std::uint16_t end = 0;
    std::uint16_t hollow = 0;
    mesgsys->getU8Fast(block_name, _PREHASH_ProfileCurve, curve, block_num);
    mesgsys->getU16Fast(block_name, _PREHASH_ProfileBegin, begin, block_num);
    mesgsys->getU16Fast(block_name, _PREHASH_ProfileEnd, end, block_num);
    mesgsys->getU16Fast(block_name, _PREHASH_ProfileHollow, hollow, block_num);
    return qdDecodeProfile(params, curve, begin, end, hollow, false);
}

bool QDVolumeMessage::unpackVolumeParams(QDVolumeParams* params, QDMessageSystem* mesgsys,
                                         const char* block_name, std::int32_t block_num)
{
    unpackPathParams(&params->getPathParams(), mesgsys, block_name, block_num);
    const bool ok = unpackProfileParams(&params->getProfileParams(), mesgsys, block_name, block_num);
    // Runs even when the profile was bad, and its result is stored before the && so that
    // short-circuiting cannot skip it.
    const bool constrained = constrainVolumeParams(*params);
    return ok && constrained;
}

bool QDVolumeMessage::unpackPathParams(QDPathParams* params, QDDataPacker& dp)
{
    PathWire w;
    std::uint8_t b = 0;
    dp.unpackU8(w.curve, "Curve");
    dp.unpackU16(w.begin, "Begin");
    dp.unpackU16(w.end, "End");
    const auto u8 = [&](const char* name)
    {
        // Cleared before each read, so that a read which does not write cannot repeat the byte of
        // the field before.
        b = 0;
        dp.unpackU8(b, name);
        return b;
    };
    w.scale_x = u8("ScaleX");
    w.scale_y = u8("ScaleY");
    w.shear_x = std::int8_t(u8("ShearX"));
    w.shear_y = std::int8_t(u8("ShearY"));
    w.twist = std::int8_t(u8("Twist"));
    w.twist_begin = std::int8_t(u8("TwistBegin"));
    w.radius_offset = std::int8_t(u8("RadiusOffset"));
    w.taper_x = std::int8_t(u8("TaperX"));
    w.taper_y = std::int8_t(u8("TaperY"));
    w.revolutions = u8("Revolutions");
    w.skew = std::int8_t(u8("Skew"));
    qdDecodePath(params, w);
    return true;
}

bool QDVolumeMessage::unpackProfileParams(QDProfileParams* params, QDDataPacker& dp)
{
    std::uint8_t curve = 0;
    std::uint16_t begin = 0;
    std::uint16_t end = 0;
    std::uint16_t hollow = 0;
    dp.unpackU8(curve, "Curve");
    dp.unpackU16(begin, "Begin");
    dp.unpackU16(end, "End");
    dp.unpackU16(hollow, "Hollow");
    return qdDecodeProfile(params, curve, begin, end, hollow, true);
}

bool QDVolumeMessage::unpackVolumeParams(QDVolumeParams* params, QDDataPacker& dp)
{
    unpackPathParams(&params->getPathParams(), dp);
    const bool ok = unpackProfileParams(&params->getProfileParams(), dp);
    const bool constrained = constrainVolumeParams(*params);
    return ok && constrained;
}

// Feeds the values of params back through its own setters, which report false when they do not
// take a value as given. Every setter runs, and each failure adds its bit to bad, so one warning
// shows them all: a refused shear and skew together log 0x0880.
bool QDVolumeMessage::constrainVolumeParams(QDVolumeParams& params)
{
    std::uint32_t bad = 0;
    const QDProfileParams& profile = params.getProfileParams();
    const QDPathParams& path = params.getPathParams();
    bad |= params.setType(profile.getCurveType(), path.getCurveType()) ? 0 : 0x001;
    bad |= params.setBeginAndEndS(profile.getBegin(), profile.getEnd()) ? 0 : 0x002;
    bad |= params.setBeginAndEndT(path.getBegin(), path.getEnd()) ? 0 : 0x004;
    bad |= params.setHollow(profile.getHollow()) ? 0 : 0x008;
    bad |= params.setTwistBegin(path.getTwistBegin()) ? 0 : 0x010;
    bad |= params.setTwistEnd(path.getTwistEnd()) ? 0 : 0x020;
    bad |= params.setRatio(path.getScaleX(), path.getScaleY()) ? 0 : 0x040;
    bad |= params.setShear(path.getShearX(), path.getShearY()) ? 0 : 0x080;
    // Both calls are made before the test; joined directly with &&, a refused X taper would keep
    // the Y taper from being set.
    const bool taper_x = params.setTaperX(path.getTaperX());
    const bool taper_y = params.setTaperY(path.getTaperY());
    bad |= (taper_x && taper_y) ? 0 : 0x100;
    bad |= params.setRevolutions(path.getRevolutions()) ? 0 : 0x200;
    bad |= params.setRadiusOffset(path.getRadiusOffset()) ? 0 : 0x400;
    bad |= params.setSkew(path.getSkew()) ? 0 : 0x800;
    if (bad)
    {
        QD_LOG_WARN() << "QDVolumeMessage::constrainVolumeParams() - "
                      << "forced to constrain incoming volume params: " << qdformat("0x%04x", bad);
        return false;
    }
    return true;
}
