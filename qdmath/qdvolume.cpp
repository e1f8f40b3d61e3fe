/*
 * Builds the vertex grid and faces of a solid by sweeping a 2D outline along a path. QDPath and
 * QDProfile turn parameters and a detail level into point lists; QDVolume::generate combines them
 * into mMeshPoints, one row per path point, and createVolumeFaces turns the profile's face list
 * into QDVolumeFace objects that build their own geometry. The path must be generated before the
 * profile, because an open path is what gives the profile its caps. sculpt() replaces the swept
 * positions with ones read from an image, on a grid whose size still comes from the two point
 * lists.
 */
#include "qdvolume.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "qderror.h"
#include "qdmatrix3.h"
#include "qdquaternion.h"

namespace
{

// Radius of an outline by its number of sides over a full turn.
float qd_ngon_scale(int index)
{
    // Entry 4 is half the diagonal of a unit square, so a four-sided outline has corners at ±0.5.
    // Entry 3 is larger than 0.5, so a triangle reaches outside that square.
    static const float SCALE[] = {1.f, 1.f, 1.f, 0.5f, 0.707107f, 0.53f, 0.525f, 0.5f};
    if (index < 0)
    {
        return 1.f;
    }
    return index < 8 ? SCALE[index] : 0.5f;
}

// Works on all four lanes, so the outline parameter kept in z is interpolated together with the
// position.
QDVector4a qd_lerp4(const QDVector4a& a, const QDVector4a& b, float u)
{
    QDVector4a d;
    d.setSub(b, a);
    d.mul(u);
    d.add(a);
    return d;
}

// Copies the 3x3 rotation row by row and completes it to a 4x4 matrix without translation.
// QDVolume::generate later reads rows 0 and 1 as the axes of the outline's plane.
void qd_set_rotation(QDMatrix4a& out, const QDQuaternion& q)
{
    QDMatrix3 m = q.getMatrix3();
    for (int i = 0; i < 3; ++i)
    {
        out.mMatrix[i].set(m.mMatrix[i][0], m.mMatrix[i][1], m.mMatrix[i][2], 0.f);
    }
    out.mMatrix[3].set(0.f, 0.f, 0.f, 1.f);
}

// Straight paths twist about z. Ring paths twist about z and sweep about x.
const QDVector3 Z_AXIS(0.f, 0.f, 1.f);
const QDVector3 X_AXIS(1.f, 0.f, 0.f);

} // namespace

// Appends the part of a regular outline between begin and end to mPoints without clearing it,
// which lets addHole put a second outline behind the first. The outline is cut on the straight
// edges of the full shape, not on the circle, so cutting never moves the remaining corners. offset
// is in full turns, and ang_scale is the share of a turn that t from 0 to 1 covers, 0.5 for the
// half circle.
void QDProfile::genNGon(const QDProfileParams& params, int sides, float offset, float, float ang_scale,
                        int split)
{
    // No side to draw (a detail too small for a curve): leave the outline empty
    // rather than divide by zero.
    if (sides < 1)
    {
        mIsOpen = false;
        mIsConcave = false;
        mPointCount = static_cast<std::int32_t>(mPoints.size());
        return;
    }

    const float fsides = static_cast<float>(sides);
    // The radius is looked up by the side count of a full turn, not of the arc. Three sides with
    // ang_scale 0.5 give floor(6 + 0.5) = 6, the radius of a hexagon.
    const float scale = qd_ngon_scale(static_cast<int>(std::floor(fsides / ang_scale + 0.5f)));
    const float begin = params.getBegin();
    const float end = params.getEnd();

    const float t_step = 1.f / fsides;
    const float ang_step = 2.f * QD_PI * t_step * ang_scale;

    // x and y hold the position; z holds t, the place along the outline, and is no coordinate in
    // space.
    auto point = [scale](float ang, float t)
    { return QDVector4a(scale * std::cos(ang), scale * std::sin(ang), t, 0.f); };
    // Puts split evenly spaced points between the last stored point and the next one, leaving out
    // both ends. With split 2 they lie at 1/3 and 2/3. The start is copied before anything is
    // appended, so the inserted points share the same base.
    auto add_split = [this, split](const QDVector4a& to)
    {
        if (split > 0 && mPoints.size() > 0)
        {
            QDVector4a from = mPoints[static_cast<int>(mPoints.size()) - 1];
            for (int i = 1; i <= split; ++i)
            {
                mPoints.push_back(qd_lerp4(from, to, static_cast<float>(i) / static_cast<float>(split + 1)));
            }
        }
    };

    // Snaps begin down to the corner at or before it. With 4 sides and begin 0.125, t_first is 0
    // and t_fraction becomes 0.5, so the outline starts halfway along the first edge.
    const float t_first = std::floor(begin * fsides) / fsides;
    float t = t_first;
    float ang = 2.f * QD_PI * (t * ang_scale + offset);
    QDVector4a pt1 = point(ang, t);
    t += t_step;
    ang += ang_step;
    QDVector4a pt2 = point(ang, t);

    float t_fraction = (begin - t_first) * fsides;
    // A fraction of almost 1 means begin practically lies on the next corner. The loop below adds
    // that corner itself, so adding the start here too would give a duplicate point.
    if (t_fraction < 0.9999f)
    {
        mPoints.push_back(qd_lerp4(pt1, pt2, t_fraction));
    }

    // Adds the whole corners strictly before end. pt1 follows the last corner passed, and stays at
    // t_first when begin and end lie on the same edge.
    while (t < end)
    {
        QDVector4a pt = point(ang, t);
        add_split(pt);
        mPoints.push_back(pt);
        pt1 = pt;
        t += t_step;
        ang += ang_step;
    }

    // The end is interpolated from the last corner passed. With 4 sides and end 0.625, t has
    // reached 0.75 and the fraction is (0.625 - 0.5) * 4 = 0.5. A full outline ends with fraction
    // 1, which repeats the first position with t = 1, so a square has 5 points, not 4.
    t_fraction = (end - (t - t_step)) * fsides;
    if (t_fraction > 0.0001f)
    {
        QDVector4a last = qd_lerp4(pt1, point(ang, t), t_fraction);
        add_split(last);
        mPoints.push_back(last);
    }

    // The outline counts as open when it covers less than a full turn, and as concave when it
    // covers more than half of one. A solid open outline gets the centre as its last point;
    // QDProfile::generate relies on that position when it sets up the cut faces.
    if ((end - begin) * ang_scale < 0.99f)
    {
        mIsOpen = true;
        mIsConcave = (end - begin) * ang_scale > 0.5f;
        if (params.getHollow() <= 0.f)
        {
            mPoints.push_back(QDVector4a(0.f, 0.f, 0.f, 0.f));
        }
    }
    else
    {
        mIsOpen = false;
        mIsConcave = false;
    }

    // Counts the whole list, including an outline that was there before a hole was appended.
    mPointCount = static_cast<std::int32_t>(mPoints.size());
}

// Takes the point count at the time of the call. A cap added before the hole covers only the
// outline and has to be corrected later; one added after the hole needs no correction.
void QDProfile::addCap(std::uint16_t face_bit)
{
    Face face;
    face.mFirst = 0;
    face.mCount = mPointCount;
    face.mTexScaleU = 1.f;
    face.mIsCap = true;
    face.mIsFlat = false;
    face.mFaceBit = face_bit;
    mFaceList.push_back(face);
}

// first and count select a run in mPoints. Neighbouring runs may share their end point.
void QDProfile::addFace(std::int32_t first, std::int32_t count, float scale_u, std::uint16_t face_bit,
                        bool flat)
{
    Face face;
    face.mFirst = first;
    face.mCount = count;
    face.mTexScaleU = scale_u;
    face.mIsCap = false;
    face.mIsFlat = flat;
    face.mFaceBit = face_bit;
    mFaceList.push_back(face);
}

// Appends the hole as a second outline behind the first. genNGon sets mIsOpen and mIsConcave again
// here, with the same cut and the same ang_scale as the outline, so the result stays the same.
void QDProfile::addHole(const QDProfileParams& params, bool flat, float sides, float offset, float box_hollow,
                        float ang_scale, int split)
{
    // Has to be saved before genNGon raises mPointCount: it marks where the outline ends and the
    // hole begins.
    mOuterCount = mPointCount;
    genNGon(params, static_cast<int>(std::floor(sides)), offset, 0.f, ang_scale, split);

    addFace(mOuterCount, mPointCount - mOuterCount, 0.f, PROFILE_FACE_INNER, flat);

    // The hole runs the opposite way to the outline.
    const QDVector4a hollow(box_hollow);
    // The factor is in all four lanes, so the t value in z shrinks along with the position.
    for (std::int32_t i = mOuterCount; i < mPointCount; ++i)
    {
        mPoints[i].mul(hollow);
    }
    // After the reversal the hole's end point follows directly on the outline's end point, and the
    // hole's start point is last in the list. The cut faces in generate depend on this order.
    for (std::int32_t lo = mOuterCount, hi = mPointCount - 1; lo < hi; ++lo, --hi)
    {
        std::swap(mPoints[lo], mPoints[hi]);
    }

    for (Face& face : mFaceList)
    {
        if (face.mIsCap)
        {
            face.mCount *= 2;
        }
    }
}

// Rebuilds points and faces and returns whether it did so. A clean profile is left alone unless it
// is sculpted, because sculpt_size can change without the profile being marked dirty.
bool QDProfile::generate(const QDProfileParams& params, bool path_open, float detail, int split,
                         bool is_sculpted, int sculpt_size)
{
    if (!mDirty && !is_sculpted)
    {
        return false;
    }
    mDirty = false;

    if (detail < 0.f)
    {
        QD_LOG_INFO() << "Generating profile with LOD < MIN_LOD.  CLAMPING";
        detail = 0.f;
    }

    mPoints.resize(0);
    mFaceList.clear();

    const float begin = params.getBegin();
    const float end = params.getEnd();
    const float hollow = params.getHollow();

    // Needs a cut of at least about 0.01 of the outline; with less, both lists stay empty.
    if (begin > end - 0.01f)
    {
        QD_LOG_WARN() << "QDProfile::generate() assertion failed (begin >= end)";
        return false;
    }

    const std::uint8_t hole_type = params.getCurveType() & QD_PCODE_HOLE_MASK;
    // Distance in the point list between two corners of a straight-sided outline: the corner
    // itself plus its split points.
    const int side_first = split + 1;
    // Adds one face for each side that the cut leaves, wholly or in part. With 4 sides, begin
    // 0.125 and end 0.625, first is 0 and last is floor(2.5 + 0.999) = 3, so sides 0 to 2 remain.
    // The position in the list counts from the first remaining side (k), but the face bit from the
    // uncut shape (i), so a side keeps its bit however the outline is cut.
    auto add_straight_sides = [&](int count_per_turn)
    {
        const int first = static_cast<int>(std::floor(begin * count_per_turn));
        const int last = static_cast<int>(std::floor(end * count_per_turn + 0.999f));
        for (int i = first, k = 0; i < last; ++i, ++k)
        {
            addFace(k * side_first, split + 2, 1.f, static_cast<std::uint16_t>(PROFILE_FACE_OUTER_0 << i),
                    true);
        }
    };
    // Stretches t so that one side of the shape spans one whole unit. It runs before the hole is
    // appended and therefore reaches the outline alone.
    auto scale_t = [this](float factor)
    {
        for (std::uint32_t i = 0; i < mPoints.size(); ++i)
        {
            mPoints[static_cast<int>(i)].getF32ptr()[VZ] *= factor;
        }
    };
    auto add_outer_circle_side = [&]()
    {
        std::int32_t count = mPointCount;
        if (mIsOpen && hollow == 0.f)
        {
            // The centre point closes the cap, not the side.
            --count;
        }
        addFace(0, count, 0.f, PROFILE_FACE_OUTER_0, false);
    };

    switch (params.getCurveType() & QD_PCODE_PROFILE_MASK)
    {
    case QD_PCODE_PROFILE_SQUARE:
    {
        // An offset of -0.375 turns puts the first corner at -135 degrees, which with radius
        // 0.707107 is (-0.5, -0.5), so the sides are parallel to the axes.
        genNGon(params, 4, -0.375f, 0.f, 1.f, split);
        if (path_open)
        {
            addCap(PROFILE_FACE_CAP_TOP);
        }
        add_straight_sides(4);
        scale_t(4.f);
        if (hollow != 0.f)
        {
            switch (hole_type)
            {
            case QD_PCODE_HOLE_CIRCLE:
                // A round hole is never split, since its side count already follows the detail;
                // holes with straight sides take the same split as the outline.
                addHole(params, false, detail * 6.f, -0.375f, hollow, 1.f, 0);
                break;
            case QD_PCODE_HOLE_TRIANGLE:
                addHole(params, true, 3.f, -0.375f, hollow, 1.f, split);
                break;
            default:
                addHole(params, true, 4.f, -0.375f, hollow, 1.f, split);
                break;
            }
        }
        if (path_open)
        {
            // The top cap is the first face here, and its count becomes the real total of outline
            // and hole. Doubling in addHole matches that only when both have the same number of
            // points: a 5-point outline with a 25-point hole needs 30, not 10.
            mFaceList[0].mCount = mPointCount;
        }
        break;
    }
    case QD_PCODE_PROFILE_TRIANGLE_A:
    case QD_PCODE_PROFILE_TRIANGLE_B:
    case QD_PCODE_PROFILE_TRIANGLE_C:
    {
        genNGon(params, 3, 0.f, 0.f, 1.f, split);
        scale_t(3.f);
        if (path_open)
        {
            addCap(PROFILE_FACE_CAP_TOP);
        }
        add_straight_sides(3);
        if (hollow != 0.f)
        {
            // The triangle's hole is half as large.
            const float triangle_hollow = hollow / 2.f;
            switch (hole_type)
            {
            case QD_PCODE_HOLE_SQUARE:
                addHole(params, true, 4.f, 0.f, triangle_hollow, 1.f, split);
                break;
            case QD_PCODE_HOLE_CIRCLE:
                addHole(params, false, detail * 6.f, 0.f, triangle_hollow, 1.f, 0);
                break;
            default:
                addHole(params, true, 3.f, 0.f, triangle_hollow, 1.f, split);
                break;
            }
        }
        break;
    }
    case QD_PCODE_PROFILE_CIRCLE:
    {
        float circle_detail = detail * 6.f;
        if (hollow != 0.f && hole_type == QD_PCODE_HOLE_SQUARE)
        {
            // Corners of the square hole meet outline points.
            circle_detail = std::ceil(circle_detail / 4.f) * 4.f;
        }
        // A sculpted profile takes its side count from the grid size worked out in
        // QDVolume::sculpt instead of from the detail.
        const int sides = is_sculpted ? sculpt_size : static_cast<int>(circle_detail);
        genNGon(params, sides, 0.f, 0.f, 1.f, 0);
        if (path_open)
        {
            addCap(PROFILE_FACE_CAP_TOP);
        }
        add_outer_circle_side();
        if (hollow != 0.f)
        {
            switch (hole_type)
            {
            case QD_PCODE_HOLE_TRIANGLE:
                addHole(params, true, 3.f, 0.f, hollow, 1.f, split);
                break;
            case QD_PCODE_HOLE_SQUARE:
                addHole(params, true, 4.f, 0.f, hollow, 1.f, split);
                break;
            default:
                addHole(params, false, circle_detail, 0.f, hollow, 1.f, 0);
                break;
            }
        }
        break;
    }
    case QD_PCODE_PROFILE_CIRCLE_HALF:
    {
        float circle_detail = detail * 3.f;
        if (hollow != 0.f && hole_type == QD_PCODE_HOLE_SQUARE)
        {
            // The square hole has two sides over half a turn, so a multiple of 2 is enough: detail
            // 1 gives 3, rounded up to 4.
            circle_detail = std::ceil(circle_detail / 2.f) * 2.f;
        }
        genNGon(params, static_cast<int>(std::floor(circle_detail)), 0.5f, 0.f, 0.5f, 0);
        if (path_open)
        {
            addCap(PROFILE_FACE_CAP_TOP);
        }
        add_outer_circle_side();
        if (hollow != 0.f)
        {
            switch (hole_type)
            {
            case QD_PCODE_HOLE_TRIANGLE:
                addHole(params, true, 3.f, 0.5f, hollow, 0.5f, split);
                break;
            case QD_PCODE_HOLE_SQUARE:
                addHole(params, true, 2.f, 0.5f, hollow, 0.5f, split);
                break;
            default:
                addHole(params, false, circle_detail, 0.5f, hollow, 0.5f, 0);
                break;
            }
        }

        // genNGon marks a half circle as open in any case, since it covers at most half a turn. An
        // uncut solid one is really closed by its diameter, so the first point is repeated after
        // the centre and no cut faces are made. An uncut hollow one stays open and gets them.
        if (end - begin < 1.f)
        {
            mIsOpen = true;
        }
        else if (hollow == 0.f && mPoints.size() > 0)
        {
            mIsOpen = false;
            mPoints.push_back(mPoints[0]);
            ++mPointCount;
        }
        break;
    }
    default:
        // Codes above the half circle never pass the parameter setters; one
        // that arrives by another road is refused, not fatal.
        QD_LOG_WARN() << "Unknown profile: getCurveType()=" << static_cast<char>(params.getCurveType());
        mPoints.resize(0);
        mFaceList.clear();
        mPointCount = 0;
        mOuterCount = 0;
        mIsOpen = false;
        mIsConcave = false;
        return false;
    }

    if (path_open)
    {
        // Added after the hole, so its count already covers the complete list.
        addCap(PROFILE_FACE_CAP_BOTTOM);
    }

    // The two flat faces where the outline was cut. The start face runs from the last point, which
    // is the centre or the hole's start, and its second point lies past the end of the list, so a
    // reader has to wrap round to point 0. The end face joins the outline's last point to the one
    // after it: the centre of a solid shape, or the hole's end point of a hollow one.
    if (mIsOpen)
    {
        addFace(mPointCount - 1, 2, 0.5f, PROFILE_FACE_CUT_START, true);
        addFace(hollow != 0.f ? mOuterCount - 1 : mPointCount - 2, 2, 0.5f, PROFILE_FACE_CUT_END, true);
    }

    return true;
}

// Estimates the size of the point list without building it, for getLoDTriangleCounts. Split points
// are not counted, and the path and split arguments are ignored.
std::int32_t QDProfile::getNumPoints(const QDProfileParams& params, bool, float detail, int, bool is_sculpted,
                                     int sculpt_size)
{
    if (detail < 0.f)
    {
        detail = 0.f;
    }

    const float begin = params.getBegin();
    const float end = params.getEnd();
    const float hollow = params.getHollow();
    const std::uint8_t hole_type = params.getCurveType() & QD_PCODE_HOLE_MASK;

    // Takes the same steps and limits as genNGon, so a change to either loop or its tolerances has
    // to be made in both. A full square gives 1 + 3 + 1 = 5.
    auto count_ngon = [&](int sides, float ang_scale) -> std::int32_t
    {
        if (sides < 1)
        {
            return 0;
        }
        const float fsides = static_cast<float>(sides);
        const float step = 1.f / fsides;
        const float t_first = std::floor(begin * fsides) / fsides;
        std::int32_t count = (begin - t_first) * fsides < 0.9999f ? 1 : 0;
        float last = t_first;
        for (float t = t_first + step; t < end; t += step)
        {
            ++count;
            last = t;
        }
        if ((end - last) * fsides > 0.0001f)
        {
            ++count;
        }
        if ((end - begin) * ang_scale < 0.99f && hollow <= 0.f)
        {
            ++count;
        }
        return count;
    };

    std::int32_t points = 0;
    switch (params.getCurveType() & QD_PCODE_PROFILE_MASK)
    {
    case QD_PCODE_PROFILE_SQUARE:
        points = count_ngon(4, 1.f);
        break;
    case QD_PCODE_PROFILE_TRIANGLE_A:
    case QD_PCODE_PROFILE_TRIANGLE_B:
    case QD_PCODE_PROFILE_TRIANGLE_C:
        points = count_ngon(3, 1.f);
        break;
    case QD_PCODE_PROFILE_CIRCLE:
    {
        float circle_detail = detail * 6.f;
        if (hollow != 0.f && hole_type == QD_PCODE_HOLE_SQUARE)
        {
            circle_detail = std::ceil(circle_detail / 4.f) * 4.f;
        }
        points = count_ngon(is_sculpted ? sculpt_size : static_cast<int>(std::floor(circle_detail)), 1.f);
        break;
    }
    case QD_PCODE_PROFILE_CIRCLE_HALF:
    {
        float circle_detail = detail * 3.f;
        if (hollow != 0.f && hole_type == QD_PCODE_HOLE_SQUARE)
        {
            circle_detail = std::ceil(circle_detail / 2.f) * 2.f;
        }
        points = count_ngon(static_cast<int>(std::floor(circle_detail)), 0.5f);
        break;
    }
    default:
        return 0;
    }

    // A hole is taken to have as many points as the outline, whatever its own shape. Without a
    // hole, an uncut half circle has the repeated closing point in addition.
    if (hollow != 0.f)
    {
        points *= 2;
    }
    else if ((params.getCurveType() & QD_PCODE_PROFILE_MASK) == QD_PCODE_PROFILE_CIRCLE_HALF &&
             end - begin >= 1.f)
    {
        ++points;
    }
    return points;
}

// Appends path points on a ring or spiral in the y-z plane, with x as the axis. The begin and end
// points are always added, with the whole steps between them, so 4 sides from 0 to 1 give 5
// points.
void QDPath::genNGon(const QDPathParams& params, int sides, float, float end_scale, float twist_scale)
{
    if (sides < 1)
    {
        mPointCount = static_cast<std::int32_t>(mPoints.size());
        return;
    }

    const float skew = params.getSkew();
    const float skew_mag = std::fabs(skew);
    // Skew shifts the path along x, and the outline gets narrower by the same share: skew 0.25
    // leaves 75 percent of the x scale.
    const float hole_x = params.getScaleX() * (1.f - skew_mag);
    const float hole_y = params.getScaleY();

    const float taper_x = params.getTaperX();
    const float taper_y = params.getTaperY();
    // The sign of a taper picks the end that shrinks. A taper of -0.3 starts at 0.7 and ends at 1;
    // a taper of 0.3 starts at 1 and ends at 0.7.
    const float taper_x_begin = taper_x < 0.f ? 1.f + taper_x : 1.f;
    const float taper_x_end = taper_x > 0.f ? 1.f - taper_x : 1.f;
    const float taper_y_begin = taper_y < 0.f ? 1.f + taper_y : 1.f;
    const float taper_y_end = taper_y > 0.f ? 1.f - taper_y : 1.f;

    // The ring's radius shrinks as the outline's y scale grows. The sign of the radius offset
    // works as for the taper: -0.5 halves the radius at the start, 0.5 at the end.
    const float radius = (1.f - hole_y) * qd_ngon_scale(sides);
    const float radius_offset = params.getRadiusOffset();
    const float radius_start = radius_offset < 0.f ? radius * (1.f + radius_offset) : radius;
    const float radius_end = radius_offset < 0.f ? radius : radius * (1.f - radius_offset);

    const float begin = params.getBegin();
    const float end = params.getEnd();
    // Both ends meet only if the path runs its full length and skew, taper and radius leave no
    // difference between start and end. A difference in twist is dealt with at the end of
    // QDPath::generate.
    mIsOpen = skew_mag > 0.001f || end_scale * end - begin < 1.f ||
              std::fabs(taper_x_end - taper_x_begin) > 0.001f ||
              std::fabs(taper_y_end - taper_y_begin) > 0.001f ||
              std::fabs(radius_end - radius_start) > 0.001f;

    const float fsides = static_cast<float>(sides);
    const float step = 1.f / fsides;
    const float revolutions = 2.f * QD_PI * params.getRevolutions();
    const float twist_begin = params.getTwistBegin() * twist_scale;
    const float twist_end = params.getTwistEnd() * twist_scale;

    auto add_point = [&](float t)
    {
        const float ang = revolutions * t;
        const float r = radius_start + (radius_end - radius_start) * t;
        const float c = r * std::cos(ang);
        const float z = r * std::sin(ang);

        PathPt pt;
        // The skew part moves x from -skew / 2 at t = 0 to +skew / 2 at t = 1. Shear adds a share
        // of z to x and y.
        pt.mPosition.set((2.f * skew * t - skew) * 0.5f + params.getShearX() * z, params.getShearY() * z + c,
                         z, 0.f);
        pt.mPointScale.set((taper_x_begin + (taper_x_end - taper_x_begin) * t) * hole_x,
                           (taper_y_begin + (taper_y_end - taper_y_begin) * t) * hole_y, 0.f, 1.f);
        pt.mTexCoordT = t;

        // Twist counts in full turns here, whereas 1 means half a turn on the straight path. The
        // fixed -π means that no twist still gives a rotation by half a turn, not the identity.
        const float twist = (twist_begin + (twist_end - twist_begin) * t) * 2.f * QD_PI - QD_PI;
        QDQuaternion twist_rot(twist, Z_AXIS);
        QDQuaternion sweep_rot(ang, X_AXIS);
        // The order of the factors matters, as quaternion products do not commute.
        qd_set_rotation(pt.mOrientation, twist_rot * sweep_rot);
        mPoints.push_back(pt);
    };

    add_point(begin);
    // First whole step after begin. With 4 sides and begin 0.1, (0.1 + 0.25) * 4 = 1.4 is cut to
    // 1, giving t = 0.25; begin 0 gives 0.25 as well, so the begin point is not added twice.
    float t = static_cast<float>(static_cast<std::int32_t>((begin + step) * fsides)) / fsides;
    while (t < end)
    {
        add_point(t);
        t += step;
    }
    add_point(end);

    mPointCount = static_cast<std::int32_t>(mPoints.size());
}

// Rebuilds the path points if they are dirty or sculpted. A return of true means that the path was
// regenerated, not that it has points: with too little detail a ring can end up with none.
bool QDPath::generate(const QDPathParams& params, float detail, int split, bool is_sculpted, int sculpt_size)
{
    if (!mDirty && !is_sculpted)
    {
        return false;
    }
    if (detail < 0.f)
    {
        QD_LOG_INFO() << "Generating path with LOD < MIN_LOD.  CLAMPING";
        detail = 0.f;
    }

    mDirty = false;
    mPoints.resize(0);
    mIsOpen = true;

    const float twist_delta = std::fabs(params.getTwistBegin() - params.getTwistEnd());
    // The upper four bits select the case: 0x20 gives 1, 0x30 gives 2 and 0x40 gives 3. 0x10 gives
    // 0, and 0x00 wraps round to a huge unsigned number, so both end up in the default branch.
    const std::uint32_t branch = (static_cast<std::uint32_t>(params.getCurveType() & 0xf0) - 0x10u) / 16u;
    switch (branch)
    {
    case 1:
    {
        int sides;
        if (is_sculpted)
        {
            sides = std::max(sculpt_size, 1);
        }
        else
        {
            // Twist adds steps, and revolutions multiply them. Detail 1 with a twist difference of
            // 1 gives floor(1.75 + 6) = 7 steps per revolution, so 14 for two revolutions.
            sides = static_cast<int>(std::floor(
                std::floor((detail - 0.5f) * twist_delta * 3.5f + 6.f * detail) * params.getRevolutions()));
        }
        if (sides > 0)
        {
            genNGon(params, sides, 0.f, 1.f, 1.f);
        }
        break;
    }
    case 2:
    {
        genNGon(params, static_cast<int>(std::floor(6.f * detail)), 0.f, 1.f, 1.f);
        // Overwrites the x positions from genNGon with +0.5 and -0.5 in turn, so the path zigzags
        // between two planes.
        float x = 0.5f;
        for (std::uint32_t i = 0; i < mPoints.size(); ++i)
        {
            mPoints[static_cast<int>(i)].mPosition.setScalarAt(VX, x);
            x = -x;
        }
        break;
    }
    case 3:
    {
        // Always five points at t = 0, 0.25, 0.5, 0.75 and 1; detail, begin and end have no
        // influence. Without twist, z runs from -0.5 to 0.5.
        mStep = 0.25f;
        for (int i = 0; i < 5; ++i)
        {
            const float t = static_cast<float>(i) * mStep;
            const float ang = params.getTwistEnd() * QD_PI * t;
            PathPt pt;
            pt.mPosition.set(0.f, -0.5f * std::sin(ang) * t, (0.5f * std::cos(ang) + 0.5f) * t - 0.5f, 0.f);
            pt.mPointScale.set(1.f + (params.getScaleX() - 1.f) * t, 1.f + (params.getScaleY() - 1.f) * t,
                               0.f, 1.f);
            pt.mTexCoordT = t;
            qd_set_rotation(pt.mOrientation, QDQuaternion(ang, X_AXIS));
            mPoints.push_back(pt);
        }
        break;
    }
    default:
    {
        // Two points are enough for a straight path, and twist adds more: detail 4 with a twist
        // difference of 1 gives 12 + 2 = 14. Below detail 0.5 the twist term is negative, so the
        // lower limit of split + 2 is also needed to keep the step's divisor from reaching zero.
        int np = static_cast<int>(std::floor((detail - 0.5f) * twist_delta * 3.5f)) + 2;
        if (np < split + 2)
        {
            np = split + 2;
        }
        mStep = 1.f / static_cast<float>(np - 1);
        mPoints.resize(static_cast<std::uint32_t>(np));

        const float begin = params.getBegin();
        const float end = params.getEnd();
        const QDVector2 begin_scale = params.getBeginScale();
        const QDVector2 end_scale = params.getEndScale();
        const float twist_begin = QD_PI * params.getTwistBegin();
        const float twist_end = QD_PI * params.getTwistEnd();
        for (int i = 0; i < np; ++i)
        {
            // Points are spread between begin and end, but position, twist and scale are computed
            // from t on the uncut path. A cut path is therefore a true section of the full one and
            // is not squeezed into the shorter range.
            const float t = begin + (end - begin) * (static_cast<float>(i) * mStep);
            PathPt& pt = mPoints[i];
            pt.mPosition.set(params.getShearX() * t, params.getShearY() * t, t - 0.5f, 0.f);
            qd_set_rotation(pt.mOrientation,
                            QDQuaternion(twist_begin + (twist_end - twist_begin) * t, Z_AXIS));
            pt.mPointScale.set(begin_scale.mV[VX] + (end_scale.mV[VX] - begin_scale.mV[VX]) * t,
                               begin_scale.mV[VY] + (end_scale.mV[VY] - begin_scale.mV[VY]) * t, 0.f, 1.f);
            pt.mTexCoordT = t;
        }
        break;
    }
    }

    // A twist difference turns the two ends against each other, so even a full ring needs caps.
    if (params.getTwistEnd() != params.getTwistBegin())
    {
        mIsOpen = true;
    }
    return true;
}

// Estimates the number of path points from the same formulas as generate, without building
// anything. The split minimum of the straight path is not applied, as no split is passed in.
std::int32_t QDPath::getNumPoints(const QDPathParams& params, float detail)
{
    if (detail < 0.f)
    {
        detail = 0.f;
    }
    const float twist_delta = std::fabs(params.getTwistBegin() - params.getTwistEnd());
    const std::uint32_t branch = (static_cast<std::uint32_t>(params.getCurveType() & 0xf0) - 0x10u) / 16u;
    switch (branch)
    {
    case 1:
        return static_cast<std::int32_t>(std::floor(
            std::floor((detail - 0.5f) * twist_delta * 3.5f + 6.f * detail) * params.getRevolutions()));
    case 2:
    {
        const int sides = static_cast<int>(std::floor(6.f * detail));
        if (sides < 1)
        {
            return 0;
        }
        const float fsides = static_cast<float>(sides);
        const float step = 1.f / fsides;
        // Starts at 2 for the begin and end points; the loop counts the steps between them as
        // genNGon does.
        std::int32_t count = 2;
        for (float t =
                 static_cast<float>(static_cast<std::int32_t>((params.getBegin() + step) * fsides)) / fsides;
             t < params.getEnd(); t += step)
        {
            ++count;
        }
        return count;
    }
    case 3:
        return 5;
    default:
        return static_cast<std::int32_t>(std::floor((detail - 0.5f) * twist_delta * 3.5f)) + 2;
    }
}

// Fills in two neutral points only when the list is empty and otherwise leaves the existing points
// as they are, so positions set from elsewhere survive. It returns true even then, which makes
// QDVolume::generate recompute the mesh on each call.
bool QDDynamicPath::generate(const QDPathParams&, float, int, bool, int)
{
    mIsOpen = true;
    if (mPoints.size() == 0)
    {
        mPoints.resize(2);
        for (int i = 0; i < 2; ++i)
        {
            PathPt& pt = mPoints[i];
            pt.mPosition.clear();
            pt.mOrientation.setIdentity();
            pt.mPointScale.set(1.f, 1.f, 0.f, 1.f);
            pt.mTexCoordT = 0.f;
        }
    }
    return true;
}

// Running total of the mesh points held by existing volumes. It stays right only if mMeshPoints is
// resized through resizeMeshPoints.
std::int64_t QDVolume::sNumMeshPoints = 0;

// generate() has to come before createVolumeFaces(), which reads the path and profile lists. A
// volume with a sculpt other than a mesh gets no faces here; sculpt() creates them once there is
// map data.
QDVolume::QDVolume(const QDVolumeParams& params, float detail, bool generate_single_face, bool is_unique)
    : mIsUnique(is_unique), mDetail(detail), mParams(params), mSingleFaceOnly(generate_single_face)
{
    if (params.getPathParams().getCurveType() == QD_PCODE_PATH_FLEXIBLE)
    {
        mPathp = new QDDynamicPath;
    }
    else
    {
        mPathp = new QDPath;
    }
    mProfilep = new QDProfile;

    generate();

    if ((mParams.getSculptID().isNull() && mParams.getSculptType() == QD_SCULPT_TYPE_NONE) ||
        mParams.getSculptType() == QD_SCULPT_TYPE_MESH)
    {
        createVolumeFaces();
    }
}

// Takes its points off the shared total while mMeshPoints still has its size. The hull arrays are
// released with std::free, so code that fills them has to allocate with malloc or its relatives.
QDVolume::~QDVolume()
{
    sNumMeshPoints -= mMeshPoints.size();
    delete mPathp;
    mPathp = nullptr;
    delete mProfilep;
    mProfilep = nullptr;
    mFaces.clear();
    std::free(mHullPoints);
    mHullPoints = nullptr;
    std::free(mHullIndices);
    mHullIndices = nullptr;
}

// With the flag set, mFaces itself decides the number of faces; without it, the profile does.
// getNumFaces and createVolumeFaces both follow it.
void QDVolume::setMeshAssetLoaded(bool loaded)
{
    mMeshAssetLoaded = loaded;
}

bool QDVolume::isMeshAssetLoaded() const
{
    return mMeshAssetLoaded;
}

// Subtracts the old size and adds the size the array really has afterwards, not the requested one.
void QDVolume::resizeMeshPoints(std::uint32_t count)
{
    sNumMeshPoints -= mMeshPoints.size();
    mMeshPoints.resize(count);
    sNumMeshPoints += mMeshPoints.size();
}

// Regenerates path and profile and, if either changed, sweeps the outline along the path into
// mMeshPoints. Returns false when nothing was rebuilt. The faces are not touched; regen() does
// both steps.
bool QDVolume::generate()
{
    if (!mProfilep)
    {
        QD_LOG_ERROR() << "ASSERT ("
                       << "mProfilep"
                       << ")";
        return false;
    }

    const QDProfileParams& profile_params = mParams.getProfileParams();
    const QDPathParams& path_params = mParams.getPathParams();
    const std::uint8_t profile_type = profile_params.getCurveType();
    const std::uint8_t path_type = path_params.getCurveType();

    // Extra points per straight side, rounded down: detail 1.5 gives 0, 2.5 gives 1 and 4 gives 2.
    int split = static_cast<int>(0.66f * mDetail);
    // Stretched boxes and prisms on a straight path keep hard, unsplit sides.
    if (path_type == QD_PCODE_PATH_LINE &&
        (path_params.getScaleX() != 1.f || path_params.getScaleY() != 1.f) &&
        (profile_type == QD_PCODE_PROFILE_SQUARE || profile_type == QD_PCODE_PROFILE_TRIANGLE_A ||
         profile_type == QD_PCODE_PROFILE_TRIANGLE_B || profile_type == QD_PCODE_PROFILE_TRIANGLE_C))
    {
        split = 0;
    }

    mDetailScaleBias.set(0.5f, 0.5f, 0.5f);
    if ((mParams.getSculptType() & QD_SCULPT_TYPE_MASK) != QD_SCULPT_TYPE_MESH)
    {
        if (path_type == QD_PCODE_PATH_LINE && profile_type == QD_PCODE_PROFILE_CIRCLE)
        {
            mDetailScaleBias.set(0.6f, 0.6f, 0.f);
        }
        else if (path_type == QD_PCODE_PATH_CIRCLE)
        {
            mDetailScaleBias.set(0.6f, 0.6f, 0.6f);
        }
    }

    // The path goes first because the profile needs its isOpen() to decide on caps. Both results
    // are stored before they are tested, so a rebuilt path does not keep the profile from being
    // generated.
    const bool path_regen = mPathp->generate(path_params, mDetail, split);
    const bool profile_regen = mProfilep->generate(profile_params, mPathp->isOpen(), mDetail, split);
    if (!path_regen && !profile_regen)
    {
        return false;
    }

    // size_t is a local variable in this function, the number of outline points, and hides the
    // type of that name.
    const std::uint32_t size_s = mPathp->mPoints.size();
    const std::uint32_t size_t = mProfilep->mPoints.size();
    resizeMeshPoints(size_s * size_t);

    for (std::uint32_t s = 0; s < size_s; ++s)
    {
        const QDPath::PathPt& pt = mPathp->mPoints[static_cast<int>(s)];
        // Only two axes are needed: the outline is flat, and its z lane holds the outline
        // parameter, which must not go into the position.
        QDVector4a x_axis = pt.mOrientation.mMatrix[0];
        x_axis.mul(pt.mPointScale.getScalarAt(VX));
        QDVector4a y_axis = pt.mOrientation.mMatrix[1];
        y_axis.mul(pt.mPointScale.getScalarAt(VY));
        QDVector4a offset = pt.mPosition;
        // A NaN or infinite path position is replaced by the origin, so it does not spread through
        // the whole row.
        if (!offset.isFinite3())
        {
            offset.clear();
        }

        for (std::uint32_t t = 0; t < size_t; ++t)
        {
            const QDVector4a& profile_pt = mProfilep->mPoints[static_cast<int>(t)];
            QDVector4a a;
            a.setMul(x_axis, profile_pt.getScalarAt(VX));
            QDVector4a b;
            b.setMul(y_axis, profile_pt.getScalarAt(VY));
            a.add(b);
            a.add(offset);
            // Row s is a path point and column t an outline point. The sculpt functions use the
            // same layout.
            mMeshPoints[static_cast<int>(s * size_t + t)] = a;
        }
    }

    for (const QDProfile::Face& face : mProfilep->mFaceList)
    {
        mFaceBits |= face.mFaceBit;
    }
    return true;
}

// Before a mesh asset is loaded the answer comes from the profile, so it is available even if no
// QDVolumeFace has been created.
std::int32_t QDVolume::getNumFaces() const
{
    return mMeshAssetLoaded ? static_cast<std::int32_t>(mFaces.size()) : mProfilep->getNumFaces();
}

// Describes the faces from the profile's list in a first pass and lets them build their geometry
// in a second. create() chooses its method by the kind mask, so the mask has to be complete by
// then.
void QDVolume::createVolumeFaces()
{
    if (mSingleFaceOnly)
    {
        return;
    }

    const std::size_t num_faces = mMeshAssetLoaded ? mFaces.size() : mProfilep->mFaceList.size();
    // The build counts as partial when the number of faces has not changed and the existing
    // objects are reused.
    bool partial_build = true;
    if (num_faces != mFaces.size())
    {
        partial_build = false;
        mFaces.resize(num_faces);
    }

    const std::uint32_t path_count = mPathp->mPoints.size();
    const float hollow = mParams.getProfileParams().getHollow();
    // With a mesh asset there may be more faces than profile faces; those
    // keep what the mesh gave them.
    const std::size_t described = std::min(num_faces, mProfilep->mFaceList.size());
    for (std::size_t i = 0; i < described; ++i)
    {
        QDVolumeFace& vf = mFaces[i];
        const QDProfile::Face& face = mProfilep->mFaceList[i];
        vf.mFaceID = static_cast<std::int32_t>(i);
        // S runs along the outline and T along the path. A face covers a run of outline points
        // over the full length of the path.
        vf.mStartS = face.mFirst;
        vf.mCountS = face.mCount;
        if (vf.mCountS < 0)
        {
            QD_LOG_ERROR() << "Volume face corruption detected.";
        }
        vf.mStartT = 0;
        vf.mCountT = static_cast<std::int32_t>(path_count);

        std::uint32_t mask = vf.mKindMask;
        if (hollow > 0.f)
        {
            mask |= QDVolumeFace::FACE_HOLLOW;
        }
        if (mProfilep->isOpen())
        {
            mask |= QDVolumeFace::FACE_OPEN;
        }
        if (face.mIsCap)
        {
            mask |= QDVolumeFace::FACE_CAP;
            mask |=
                face.mFaceBit == PROFILE_FACE_CAP_TOP ? QDVolumeFace::FACE_TOP : QDVolumeFace::FACE_BOTTOM;
        }
        else if (face.mFaceBit == PROFILE_FACE_CUT_START || face.mFaceBit == PROFILE_FACE_CUT_END)
        {
            // Cut faces are flat strips along the path, so create() hands them to createSide like
            // the ordinary sides.
            mask |= QDVolumeFace::FACE_END | QDVolumeFace::FACE_FLAT;
        }
        else
        {
            mask |= QDVolumeFace::FACE_SIDE;
            if (face.mIsFlat)
            {
                mask |= QDVolumeFace::FACE_FLAT;
            }
            if (face.mFaceBit == PROFILE_FACE_INNER)
            {
                mask |= QDVolumeFace::FACE_INNER;
                // The doubling is for flat inner faces with more than one edge: an unsplit square
                // hole with 5 points gets 10. A round hole keeps its count and shares its
                // vertices.
                if (face.mIsFlat && vf.mCountS > 2)
                {
                    // Every inner corner gets its own pair of vertices.
                    vf.mCountS *= 2;
                }
            }
            else
            {
                mask |= QDVolumeFace::FACE_OUTER;
            }
        }
        vf.mKindMask = mask;
    }

    for (std::size_t i = 0; i < described; ++i)
    {
        mFaces[i].create(this, partial_build);
    }
}

// Rebuilds the faces even when generate() reports no change.
void QDVolume::regen()
{
    generate();
    createVolumeFaces();
}

// Drops the faces and marks both generators dirty but rebuilds nothing itself. The volume has no
// faces until regen() or another call of createVolumeFaces().
void QDVolume::resizePath(std::int32_t length)
{
    mPathp->resizePath(length);
    mFaces.clear();
    mPathp->setDirty();
    mProfilep->mDirty = true;
}

// Computes the tangents of one face on first use. Existing tangents are kept, so they have to be
// freed before a new calculation, as resizeVertices does.
void QDVolume::genTangents(std::int32_t face)
{
    if (face < 0 || face >= static_cast<std::int32_t>(mFaces.size()))
    {
        QD_LOG_WARN() << "genTangents: no face " << face;
        return;
    }
    QDVolumeFace& vf = mFaces[static_cast<std::size_t>(face)];
    if (vf.mTangents || vf.mNumVertices <= 0)
    {
        return;
    }
    if (!vf.allocateTangents(vf.mNumVertices))
    {
        QD_LOG_WARN() << "Failed to allocate " << vf.mNumVertices << " tangents";
        return;
    }
    for (std::int32_t i = 0; i < vf.mNumVertices; ++i)
    {
        vf.mTangents[i].clear();
    }
    CalculateTangentArray(static_cast<std::uint32_t>(vf.mNumVertices), vf.mPositions, vf.mNormals,
                          vf.mTexCoords, static_cast<std::uint32_t>(vf.mNumIndices / 3), vf.mIndices,
                          vf.mTangents);
    for (std::int32_t i = 0; i < vf.mNumVertices; ++i)
    {
        // The normals go into the calculation as they are and are normalised only afterwards, with
        // the fast approximation, so their length is close to 1 but not exact.
        vf.mNormals[i].normalize3fast();
    }
}

void QDVolume::copyFacesTo(std::vector<QDVolumeFace>& faces) const
{
    if (&faces != &mFaces)
    {
        faces = mFaces;
    }
}

// Takes over a copy of the faces and resets the sculpt level, which happens even when the list
// passed in is the volume's own.
void QDVolume::copyFacesFrom(const std::vector<QDVolumeFace>& faces)
{
    if (&faces != &mFaces)
    {
        mFaces = faces;
    }
    mSculptLevel = 0;
}

// For a null pointer or the volume itself the faces stay as they are, but the sculpt level is
// still reset.
void QDVolume::copyVolumeFaces(const QDVolume* volume)
{
    if (volume && volume != this)
    {
        mFaces = volume->mFaces;
    }
    mSculptLevel = 0;
}

// Writes four estimates, from the lowest detail to the highest, so counts must have room for four
// values. No geometry is built.
void QDVolume::getLoDTriangleCounts(const QDVolumeParams& params, std::int32_t* counts)
{
    static const float DETAILS[] = {1.f, 1.5f, 2.5f, 4.f};
    for (int i = 0; i < 4; ++i)
    {
        const std::int32_t path_points = QDPath::getNumPoints(params.getPathParams(), DETAILS[i]);
        const std::int32_t profile_points =
            QDProfile::getNumPoints(params.getProfileParams(), false, DETAILS[i], 0, false, 0);
        // The first term is two triangles per outline edge and path step; the second is an
        // allowance for the ends. An untwisted full box with 2 path points and 5 outline points
        // gives 1 * 8 + 10 = 18.
        counts[i] = (path_points - 1) * (2 * profile_points - 2) + 2 * profile_points;
    }
}

// Drops the octree first, since it refers to the geometry about to be rebuilt. The cap flag is
// tested before the others; a face without any of these flags is logged and refused.
bool QDVolumeFace::create(QDVolume* volume, bool partial_build)
{
    destroyOctree();

    if (mKindMask & FACE_CAP)
    {
        return createCap(volume, partial_build);
    }
    if (mKindMask & (FACE_END | FACE_SIDE))
    {
        return createSide(volume, partial_build);
    }
    QD_LOG_ERROR() << "Unknown/uninitialized face type!";
    return false;
}

// Replaces the swept mesh with positions read from an image whose pixels hold x, y and z. Without
// usable data the level becomes -1, and the volume shows either the placeholder or a mesh shrunk
// to a single point.
void QDVolume::sculpt(std::uint16_t sculpt_width, std::uint16_t sculpt_height, std::int8_t sculpt_components,
                      const std::uint8_t* sculpt_data, std::int32_t sculpt_level, bool visible_placeholder)
{
    const std::uint8_t sculpt_type = mParams.getSculptType();

    bool data_is_empty = false;
    if (sculpt_width == 0 || sculpt_height == 0 || sculpt_components < 3 || !sculpt_data)
    {
        sculpt_level = -1;
        data_is_empty = true;
    }

    int sides = 32;
    if (mDetail <= 1.f)
    {
        sides = 6;
    }
    else if (mDetail <= 2.f)
    {
        sides = 8;
    }
    else if (mDetail <= 3.f)
    {
        sides = 16;
    }

    // A small map gets at most one grid point per four pixels.
    int vertices = sides * sides;
    // Multiplied in 64 bits because 65535 * 65535 does not fit into an int. A 32 x 32 map allows
    // 1024 / 4 = 256 grid points, even where the detail asks for 1024.
    const std::int64_t quarter_pixels =
        (static_cast<std::int64_t>(sculpt_width) * static_cast<std::int64_t>(sculpt_height)) / 4;
    if (quarter_pixels > 0 && quarter_pixels < vertices)
    {
        vertices = static_cast<int>(quarter_pixels);
    }

    float ratio = 1.f;
    if (sculpt_width != 0 && sculpt_height != 0)
    {
        ratio = static_cast<float>(sculpt_width) / static_cast<float>(sculpt_height);
    }
    // Shares out the points in the map's proportions, so a wide map gets more columns than rows.
    // For 128 x 32 pixels and 1024 points the ratio is 4, giving sqrt(256) = 16 rows and 1024 / 16
    // = 64 columns.
    int size_s = static_cast<int>(std::sqrt(static_cast<float>(vertices) / ratio));
    size_s = std::max(size_s, 4);
    int size_t = std::max(vertices / size_s, 4);
    // Worked out again from the final column count to stay within the point limit, which can undo
    // the minimum of 4: with 4 points in total, size_t is 4 and size_s drops to 1.
    size_s = vertices / size_t;

    // The sculpted flag forces both lists to be rebuilt although nothing is marked dirty. The
    // sizes passed are side counts, and an uncut ring has one more point than sides, so the real
    // grid size is read back from the lists.
    mPathp->generate(mParams.getPathParams(), mDetail, 0, true, size_s);
    mProfilep->generate(mParams.getProfileParams(), mPathp->isOpen(), mDetail, 0, true, size_t);

    const std::uint32_t rows = mPathp->mPoints.size();
    const std::uint32_t cols = mProfilep->mPoints.size();
    if (rows == 0 || cols == 0)
    {
        QD_LOG_WARN() << "sculpt bad mesh size " << rows << " " << cols;
    }
    resizeMeshPoints(rows * cols);

    if (data_is_empty)
    {
        if (visible_placeholder)
        {
            sculptGeneratePlaceholder();
        }
        else
        {
            for (std::uint32_t i = 0; i < mMeshPoints.size(); ++i)
            {
                QDVector4a& p = mMeshPoints[static_cast<int>(i)];
                // Puts the points at the origin, so there is nothing to see, but keeps the w lane.
                p.set(0.f, 0.f, 0.f, p.getScalarAt(VW));
            }
        }
    }
    else
    {
        sculptGenerateMapVertices(sculpt_width, sculpt_height, sculpt_components, sculpt_data, sculpt_type);

        // A surface far too small or too large comes from a broken map.
        if (mDetail > 1.f)
        {
            // Measured after the vertices are in place. Up to detail 1 the check is skipped, so a
            // rejected map can still show its own shape at that level.
            mArea = sculptGetSurfaceArea();
            if (rows < 2 || cols < 2 || mArea < 0.002f || mArea > 384.f)
            {
                sculptGeneratePlaceholder();
            }
        }
    }

    for (const QDProfile::Face& face : mProfilep->mFaceList)
    {
        mFaceBits |= face.mFaceBit;
    }
    mSculptLevel = sculpt_level;

    // An empty list makes createVolumeFaces see a changed face count and do a full build instead
    // of a partial one.
    mFaces.clear();
    createVolumeFaces();
}

// Samples one pixel per grid point. The data must hold width * height * components bytes with at
// least three components per pixel; sculpt() checks the component count before calling, but has no
// length to compare.
void QDVolume::sculptGenerateMapVertices(std::uint16_t sculpt_width, std::uint16_t sculpt_height,
                                         std::int8_t sculpt_components, const std::uint8_t* sculpt_data,
                                         std::uint8_t sculpt_type)
{
    const int rows = static_cast<int>(mPathp->mPoints.size());
    const int cols = static_cast<int>(mProfilep->mPoints.size());
    const int width = sculpt_width;
    const int height = sculpt_height;
    const int components = sculpt_components;
    const std::uint8_t kind = sculpt_type & QD_SCULPT_TYPE_MASK;
    const bool invert = (sculpt_type & QD_SCULPT_FLAG_INVERT) != 0;
    const bool mirror = (sculpt_type & QD_SCULPT_FLAG_MIRROR) != 0;
    // Negating x turns the surface inside out, and so does reversing the columns. Mirror alone
    // does both and keeps the facing; invert alone only reverses the columns; with both flags only
    // x is negated, which leaves the surface inverted.
    const bool reverse_horizontal = invert ? !mirror : mirror;
    const bool wraps =
        kind == QD_SCULPT_TYPE_SPHERE || kind == QD_SCULPT_TYPE_TORUS || kind == QD_SCULPT_TYPE_CYLINDER;

    for (int s = 0; s < rows; ++s)
    {
        // A single row or column samples the map's first row or column.
        int y = rows > 1 ? static_cast<int>(static_cast<float>(s) / static_cast<float>(rows - 1) *
                                            static_cast<float>(height))
                         : 0;
        // The last row lands exactly one past the map: with 33 rows and 64 pixels, row 16 reads
        // pixel row 32 and row 32 would read 64. A torus goes back to row 0 so that its ends join;
        // other kinds repeat the last pixel row.
        if (y >= height)
        {
            y = kind == QD_SCULPT_TYPE_TORUS ? 0 : height - 1;
        }

        for (int t = 0; t < cols; ++t)
        {
            const int column = reverse_horizontal ? cols - 1 - t : t;
            int x = cols > 1 ? static_cast<int>(static_cast<float>(column) / static_cast<float>(cols - 1) *
                                                static_cast<float>(width))
                             : 0;
            // The first and last rows of a sphere read the same middle pixel for each column, so
            // the row shrinks to one point and leaves no hole.
            if (kind == QD_SCULPT_TYPE_SPHERE && (s == 0 || s == rows - 1))
            {
                // Close the poles.
                x = width / 2;
            }
            if (x >= width)
            {
                // Kinds that close sideways return to the first pixel column, so the seam falls on
                // identical positions. Others stop at the last column.
                x = wraps ? 0 : width - 1;
            }

            const std::uint8_t* pixel =
                sculpt_data + static_cast<std::size_t>(components) *
                                  (static_cast<std::size_t>(x) +
                                   static_cast<std::size_t>(y) * static_cast<std::size_t>(width));
            // Maps a byte to the range -0.5 to 0.5: 0 gives -0.5 and 255 gives 0.5.
            float px = static_cast<float>(pixel[0]) / 255.f - 0.5f;
            const float py = static_cast<float>(pixel[1]) / 255.f - 0.5f;
            const float pz = static_cast<float>(pixel[2]) / 255.f - 0.5f;
            if (mirror)
            {
                px = -px;
            }
            mMeshPoints[s * cols + t].set(px, py, pz, 0.f);
        }
    }
}

// Writes a sphere of radius 0.3 into the existing grid. Rows go once round the z axis, and columns
// run from one pole to the other.
void QDVolume::sculptGeneratePlaceholder()
{
    const int rows = static_cast<int>(mPathp->mPoints.size());
    const int cols = static_cast<int>(mProfilep->mPoints.size());
    // A single row or column would divide by zero; it stays at the first
    // angle instead.
    const float row_span = rows > 1 ? static_cast<float>(rows - 1) : 1.f;
    const float col_span = cols > 1 ? static_cast<float>(cols - 1) : 1.f;
    for (int s = 0; s < rows; ++s)
    {
        for (int t = 0; t < cols; ++t)
        {
            const float u = 2.f * QD_PI * static_cast<float>(s) / row_span;
            const float v = QD_PI * static_cast<float>(t) / col_span;
            mMeshPoints[s * cols + t].set(0.3f * std::cos(u) * std::sin(v), 0.3f * std::sin(u) * std::sin(v),
                                          0.3f * std::cos(v), 0.f);
        }
    }
}

// Adds up the grid cells, each split into two triangles along the p2-p3 diagonal. The length of a
// cross product is twice the triangle's area, hence the factor 0.5. A grid without cells gives 0,
// which sculpt() treats as too small.
float QDVolume::sculptGetSurfaceArea() const
{
    const int rows = static_cast<int>(mPathp->mPoints.size());
    const int cols = static_cast<int>(mProfilep->mPoints.size());
    float area = 0.f;
    if (rows < 2 || cols < 2)
    {
        return area;
    }
    for (int s = 0; s < rows - 1; ++s)
    {
        for (int t = 0; t < cols - 1; ++t)
        {
            const QDVector4a& p1 = mMeshPoints[s * cols + t];
            const QDVector4a& p2 = mMeshPoints[(s + 1) * cols + t];
            const QDVector4a& p3 = mMeshPoints[s * cols + t + 1];
            const QDVector4a& p4 = mMeshPoints[(s + 1) * cols + t + 1];

            QDVector4a v0, v1, v2, v3, cross1, cross2;
            v0.setSub(p1, p2);
            v1.setSub(p1, p3);
            v2.setSub(p4, p2);
            v3.setSub(p4, p3);
            cross1.setCross3(v0, v1);
            cross2.setCross3(v2, v3);
            area += (cross1.getLength3() + cross2.getLength3()) * 0.5f;
        }
    }
    return area;
}

// Replaces the index array without copying the old contents. If the allocation fails, the pointer
// is null and the count 0, so callers can tell by checking mNumIndices.
void QDVolumeFace::resizeIndices(std::int32_t num_indices)
{
    // The octree's triangles point into the index array.
    destroyOctree();
    qd_aligned_free(mIndices);
    mIndices = nullptr;
    mNumIndices = 0;
    if (num_indices > 0)
    {
        // Two bytes per index, rounded up to a multiple of 16: 9 indices need 18 bytes and get 32.
        const std::size_t bytes =
            (static_cast<std::size_t>(num_indices) * 2 + 0xf) & ~static_cast<std::size_t>(0xf);
        mIndices = static_cast<std::uint16_t*>(qd_aligned_malloc<16>(bytes));
        if (mIndices)
        {
            mNumIndices = num_indices;
        }
    }
}

// Replaces the vertex storage without keeping the old contents. Tangents and joint data go too,
// since they belong to the old vertices. After a failed allocation both counts are 0.
void QDVolumeFace::resizeVertices(std::int32_t num_verts)
{
    // The octree's triangles point into the vertex block.
    destroyOctree();
    freeVertexBlock();
    freeTangents();
    if (num_verts > 0)
    {
        // Positions, normals and texture coordinates share one block, at 16 + 16 + 8 bytes per
        // vertex with the last part rounded up to 16. For 3 vertices that is 96 + 32 = 128 bytes,
        // with normals at byte 48 and texture coordinates at 96.
        const std::size_t count = static_cast<std::size_t>(num_verts);
        const std::size_t tc_bytes = (count * 8 + 0xf) & ~static_cast<std::size_t>(0xf);
        void* block = qd_aligned_malloc<64>(count * 32 + tc_bytes);
        if (block)
        {
            // Only mPositions is the start of an allocation. The other two pointers lead into the
            // same block and must not be freed on their own.
            mPositions = static_cast<QDVector4a*>(block);
            mNormals = mPositions + count;
            mTexCoords = reinterpret_cast<QDVector2*>(mNormals + count);
        }
        else
        {
            num_verts = 0;
        }
    }
    else
    {
        num_verts = 0;
    }
    mNumVertices = num_verts;
    mNumAllocatedVertices = num_verts;
    mJointRiggingInfoTab.clear();
}
