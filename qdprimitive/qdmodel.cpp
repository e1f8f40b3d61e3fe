/*
 * Converts a model between faces in memory and a mesh asset made of a binary header followed by
 * compressed blocks. Writing gathers skin, convex physics and quantized faces per detail level,
 * then compresses the blocks and records where they lie. Loading parses the header, picks one
 * detail level, reads skin and physics where that level calls for them, and then unpacks the
 * faces. Block offsets count from the end of the header, so the stream is put back there between
 * reads. Other methods prepare faces before writing (normalizing, normals, material order) or
 * check them.
 */
#include "qdmodel.h"

#include <algorithm>
#include <cmath>
#include <istream>
#include <ostream>
#include <set>
#include <sstream>

#include "qderror.h"
#include "qdhash.h"
#include "qdsdserialize.h"
#include "qdstring.h"
#include "qduziphelper.h"

// The order must match the model array in writeModel and the index that loadModel derives from the
// detail value. The strings are keys inside stored assets, so renaming one makes existing assets
// unreadable.
const char* const QDModel::sLODHeaderNames[QDModel::NUM_LODS] = {"lowest_lod", "low_lod", "medium_lod",
                                                                 "high_lod", "physics_mesh"};

namespace
{

// The header of an asset from the grid is parsed with bounded nesting.
constexpr std::int64_t MESH_HEADER_MAX_BYTES = 1073741824;
constexpr std::int32_t MESH_HEADER_MAX_DEPTH = 32;

// Maps min..min + range onto 0..65535 and truncates: 0.5 in a range from 0 to 1 gives 32767.5 and
// is stored as 32767. Values outside the range are not clamped but wrap in the low 16 bits, so the
// range has to enclose the data.
std::uint16_t qdQuantize(float value, float min, float range)
{
    // A flat axis would divide by zero. Code 0 loses nothing here, because it decodes to exactly
    // min.
    if (range == 0.f)
    {
        return 0;
    }
    const float q = ((value - min) / range) * 65535.f;
    // Casting a float that does not fit an int32 is undefined in C++, so NaN, infinity and huge
    // values become 0 before the cast. 2147483520 is the largest float below 2^31.
    if (!std::isfinite(q) || q <= -2147483648.f || q >= 2147483520.f)
    {
        return 0;
    }
    return std::uint16_t(std::uint32_t(std::int32_t(q)) & 0xFFFF);
}

// Takes the upper bound, not the range that qdQuantize takes. With bounds 0 and 1, code 32767
// returns about 0.49999, so a round trip loses less than one step of range / 65535.
float qdDequantize(std::uint16_t q, float min, float max)
{
    return float(q) / 65535.f * (max - min) + min;
}

// Low byte first whatever the host's byte order: 0x1234 is stored as 0x34, 0x12. qdGetU16 depends
// on that order.
void qdPutU16(std::vector<std::uint8_t>& out, std::uint16_t v)
{
    out.push_back(std::uint8_t(v & 0xFF));
    out.push_back(std::uint8_t(v >> 8));
}

std::uint16_t qdGetU16(const std::uint8_t* p)
{
    return std::uint16_t(p[0] | (p[1] << 8));
}

QDSD qdVec3SD(const QDVector3& v)
{
    QDSD sd = QDSD::emptyArray();
    for (int i = 0; i < 3; ++i)
    {
        sd.append(double(v.mV[i]));
    }
    return sd;
}

QDVector3 qdVec3FromSD(const QDSD& sd)
{
    return QDVector3(float(sd[0].asReal()), float(sd[1].asReal()), float(sd[2].asReal()));
}

// Writes the sixteen floats in memory order. qdMatrixFromSD reads them back in the same order, so
// neither side transposes.
QDSD qdMatrixSD(const QDMatrix4a& m)
{
    QDSD sd = QDSD::emptyArray();
    const float* f = m.getF32ptr();
    for (int i = 0; i < 16; ++i)
    {
        sd.append(double(f[i]));
    }
    return sd;
}

QDMatrix4a qdMatrixFromSD(const QDSD& sd)
{
    float f[16];
    for (int i = 0; i < 16; ++i)
    {
        f[i] = float(sd[i].asReal());
    }
    QDMatrix4a m;
    m.loadu(f);
    return m;
}

// Both corners must start from a real point of the set. Starting from zero would pull the origin
// into the box and waste quantization steps.
void qdGrowBox(QDVector3& min, QDVector3& max, const QDVector3& p)
{
    for (int i = 0; i < 3; ++i)
    {
        min.mV[i] = std::min(min.mV[i], p.mV[i]);
        max.mV[i] = std::max(max.mV[i], p.mV[i]);
    }
}

// Stores six bytes per point, x, y and z as 16-bit codes. The box must already enclose the points,
// and the same box must be written beside the data, or qdDecodePoint cannot restore them.
QDSD qdQuantizedPoints(const std::vector<QDVector3>& points, const QDVector3& min, const QDVector3& max)
{
    std::vector<std::uint8_t> out;
    out.reserve(points.size() * 6);
    const QDVector3 range = max - min;
    for (const QDVector3& p : points)
    {
        for (int i = 0; i < 3; ++i)
        {
            qdPutU16(out, qdQuantize(p.mV[i], min.mV[i], range.mV[i]));
        }
    }
    return QDSD(QDSD::Binary(std::move(out)));
}

// Reads six bytes at p without a length check. The callers make sure that the block is long
// enough.
QDVector3 qdDecodePoint(const std::uint8_t* p, const QDVector3& min, const QDVector3& max)
{
    QDVector3 v;
    for (int i = 0; i < 3; ++i)
    {
        v.mV[i] = qdDequantize(qdGetU16(p + 2 * i), min.mV[i], max.mV[i]);
    }
    return v;
}

QDVector3 qdToVec3(const QDVector4a& v)
{
    return QDVector3(v[0], v[1], v[2]);
}

} // namespace

QDMeshSkinInfo::QDMeshSkinInfo()
{
    mBindShapeMatrix.setIdentity();
}

QDMeshSkinInfo::QDMeshSkinInfo(const QDUUID& mesh_id, const QDSD& skin) : mMeshID(mesh_id)
{
    // Set before fromQDSD, which replaces the matrix only when the skin data has one.
    mBindShapeMatrix.setIdentity();
    fromQDSD(skin);
}

// Name i, joint number i and inverse bind matrix i describe the same joint, so the three lists
// have to stay equally long. Keys that are absent leave the matching member as it was, except the
// scale lock, which becomes false.
void QDMeshSkinInfo::fromQDSD(const QDSD& skin)
{
    const QDSD& names = skin["joint_names"];
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        mJointNames.push_back(names[i].asString());
        // The skin data holds names but no joint numbers, so -1 fills the slot and keeps the lists
        // in step.
        mJointNums.push_back(-1);
    }
    if (skin.has("inverse_bind_matrix"))
    {
        const QDSD& matrices = skin["inverse_bind_matrix"];
        for (std::size_t i = 0; i < matrices.size(); ++i)
        {
            mInvBindMatrix.push_back(qdMatrixFromSD(matrices[i]));
        }
        // With unequal counts there is no telling which matrix belongs to which name, so the three
        // lists are emptied together. The bind shape matrix and the values after it are still
        // read.
        if (mJointNames.size() != mInvBindMatrix.size())
        {
            QD_LOG_WARN("MESHSKININFO") << "Joints vs bind matrix count mismatch. Dropping joint bindings.";
            mJointNames.clear();
            mJointNums.clear();
            mInvBindMatrix.clear();
        }
    }
    if (skin.has("bind_shape_matrix"))
    {
        mBindShapeMatrix = qdMatrixFromSD(skin["bind_shape_matrix"]);
    }
    if (skin.has("alt_inverse_bind_matrix"))
    {
        const QDSD& matrices = skin["alt_inverse_bind_matrix"];
        for (std::size_t i = 0; i < matrices.size(); ++i)
        {
            mAlternateBindMatrix.push_back(qdMatrixFromSD(matrices[i]));
        }
    }
    if (skin.has("pelvis_offset"))
    {
        mPelvisOffset = float(skin["pelvis_offset"].asReal());
    }
    mLockScaleIfJointPosition =
        skin.has("lock_scale_if_joint_position") && skin["lock_scale_if_joint_position"].asBoolean();
    // Has to come last, since the hash covers the lists filled or emptied above.
    updateHash();
}

// Produces the layout that fromQDSD reads. Joint numbers are left out, and the scale lock is taken
// from the argument, not from the member. It is written only along with alternate matrices.
QDSD QDMeshSkinInfo::asQDSD(bool include_joints, bool lock_scale_if_joint_position) const
{
    QDSD ret = QDSD::emptyMap();
    // An imported skin may name more joints than it has matrices; such a
    // binding would be dropped by every reader, so it is not written.
    if (mJointNames.size() != mInvBindMatrix.size())
    {
        QD_LOG_WARN("MESHSKININFO") << "Joints vs bind matrix count mismatch. Dropping joint bindings.";
    }
    else
    {
        for (std::size_t i = 0; i < mJointNames.size(); ++i)
        {
            ret["joint_names"].append(mJointNames[i]);
            ret["inverse_bind_matrix"].append(qdMatrixSD(mInvBindMatrix[i]));
        }
    }
    ret["bind_shape_matrix"] = qdMatrixSD(mBindShapeMatrix);
    if (include_joints && !mAlternateBindMatrix.empty())
    {
        // The alternate matrices are not checked against the names on loading, so the loop stops
        // at the shorter list.
        for (std::size_t i = 0; i < mJointNames.size() && i < mAlternateBindMatrix.size(); ++i)
        {
            ret["alt_inverse_bind_matrix"].append(qdMatrixSD(mAlternateBindMatrix[i]));
        }
        if (lock_scale_if_joint_position)
        {
            ret["lock_scale_if_joint_position"] = true;
        }
        ret["pelvis_offset"] = double(mPelvisOffset);
    }
    return ret;
}

// Hashes names, then joint numbers, then inverse bind matrices, so the order of the joints changes
// the result. The bind shape matrix, alternate matrices and pelvis offset do not enter it. Code
// that edits the hashed lists must call this again.
void QDMeshSkinInfo::updateHash()
{
    NRXXH64 hash;
    for (const std::string& name : mJointNames)
    {
        hash.update(name);
    }
    for (std::int32_t num : mJointNums)
    {
        hash.update(&num, sizeof(num));
    }
    for (const QDMatrix4a& m : mInvBindMatrix)
    {
        const float* f = m.getF32ptr();
        for (int i = 0; i < 16; ++i)
        {
            // Rounding to four decimals lets matrices that differ by tiny float noise share a
            // hash: 0.12341 and 0.12344 both become 1234.
            const std::int32_t t = std::int32_t(std::lround(f[i] * 10000.f));
            hash.update(&t, sizeof(t));
        }
    }
    mHash = hash.digest();
}

// An estimate from element counts, not from allocated capacity; a matrix counts as 16 floats of 4
// bytes. Two joints named "a" and "bc" with two inverse matrices and no alternates give 183 + 48 +
// 3 + 8 + 128 = 370.
std::uint32_t QDMeshSkinInfo::sizeBytes() const
{
    std::uint32_t res = 183 + 24 * std::uint32_t(mJointNames.size());
    for (const std::string& name : mJointNames)
    {
        res += std::uint32_t(name.size());
    }
    res += 4 * std::uint32_t(mJointNums.size());
    res += 64 * std::uint32_t(mInvBindMatrix.size());
    res += 64 * std::uint32_t(mAlternateBindMatrix.size());
    return res;
}

std::uint32_t QDModel::PhysicsMesh::sizeBytes() const
{
    return 12 * std::uint32_t(mPositions.size() + mNormals.size());
}

QDModel::Decomposition::Decomposition(const QDSD& data)
{
    fromQDSD(data);
}

// Hulls arrive as two parallel blocks: HullList has one byte per hull with its point count, and
// Positions has the points of the hulls back to back, six bytes each. The bounding points share
// the same box but are stored apart.
void QDModel::Decomposition::fromQDSD(const QDSD& decomp)
{
    const auto box = [&decomp](QDVector3& min, QDVector3& max)
    {
        // Min and Max are written as a pair, so finding Min is enough to read both. Without them
        // the codes span a unit cube centred on the origin.
        if (decomp.has("Min"))
        {
            min = qdVec3FromSD(decomp["Min"]);
            max = qdVec3FromSD(decomp["Max"]);
        }
        else
        {
            min.set(-0.5f, -0.5f, -0.5f);
            max.set(0.5f, 0.5f, 0.5f);
        }
    };

    if (decomp.has("HullList") && decomp.has("Positions"))
    {
        const QDSD::Binary& hulls = decomp["HullList"].asBinary();
        const QDSD::Binary& position = decomp["Positions"].asBinary();
        QDVector3 min;
        QDVector3 max;
        box(min, max);
        mHull.clear();
        std::size_t at = 0;
        for (std::uint8_t count_byte : hulls)
        {
            // A byte cannot hold 256, so 0 stands for it. Counts 3 and 0 therefore need 18 + 1536
            // = 1554 bytes of positions; with fewer, the first hull is kept and the second
            // dropped.
            const std::size_t count = count_byte == 0 ? 256 : count_byte;
            // A hull list that promises more points than the block holds
            // keeps only the hulls that are complete.
            if (position.size() < at + count * 6)
            {
                QD_LOG_WARN("MESHSKININFO")
                    << "Convex hull list exceeds its point data; extra hulls dropped.";
                break;
            }
            hull points;
            points.reserve(count);
            for (std::size_t j = 0; j < count; ++j, at += 6)
            {
                points.push_back(qdDecodePoint(position.data() + at, min, max));
            }
            mHull.push_back(std::move(points));
        }
    }

    if (decomp.has("BoundingVerts"))
    {
        const QDSD::Binary& position = decomp["BoundingVerts"].asBinary();
        QDVector3 min;
        QDVector3 max;
        box(min, max);
        // Integer division ignores a trailing partial point, so the loop does not read past the
        // block.
        const std::size_t count = std::uint16_t(position.size() / 6);
        for (std::size_t j = 0; j < count; ++j)
        {
            mBaseHull.push_back(qdDecodePoint(position.data() + j * 6, min, max));
        }
    }
    else
    {
        mBaseHullMesh.clear();
    }
}

// Returns a default value when there are no points to describe. Otherwise hulls and bounding
// points are quantized against one common box, which must be fully grown before the first point is
// encoded.
QDSD QDModel::Decomposition::asQDSD() const
{
    QDSD ret;
    if (mHull.empty() && mBaseHull.empty())
    {
        return ret;
    }
    QDVector3 min;
    // The box is seeded from a point that exists: the first hull's first point, or else the first
    // bounding point.
    if (!mHull.empty() && !mHull[0].empty())
    {
        min = mHull[0][0];
    }
    else if (!mBaseHull.empty())
    {
        min = mBaseHull[0];
    }
    QDVector3 max = min;
    std::vector<std::uint8_t> hull_list;
    std::vector<QDVector3> points;
    for (const hull& h : mHull)
    {
        // Keeps the low eight bits, so 256 points become 0, which fromQDSD reads as 256. A hull
        // must have 1 to 256 points to survive the round trip.
        hull_list.push_back(std::uint8_t(h.size()));
        for (const QDVector3& p : h)
        {
            qdGrowBox(min, max, p);
            points.push_back(p);
        }
    }
    for (const QDVector3& p : mBaseHull)
    {
        qdGrowBox(min, max, p);
    }
    ret["Min"] = qdVec3SD(min);
    ret["Max"] = qdVec3SD(max);
    if (!hull_list.empty())
    {
        ret["HullList"] = QDSD::Binary(std::move(hull_list));
    }
    if (!points.empty())
    {
        ret["Positions"] = qdQuantizedPoints(points, min, max);
    }
    if (!mBaseHull.empty())
    {
        ret["BoundingVerts"] = qdQuantizedPoints(mBaseHull, min, max);
    }
    return ret;
}

// Fills gaps from rhs without replacing what is complete here. A null rhs or a merge with itself
// changes nothing.
void QDModel::Decomposition::merge(const Decomposition* rhs)
{
    if (!rhs)
    {
        return;
    }
    if (mMeshID != rhs->mMeshID)
    {
        QD_LOG_ERROR("MESHSKININFO") << "Attempted to merge with decomposition of some other mesh.";
    }
    if (rhs == this)
    {
        return;
    }
    // An empty base hull decides for four members at once. Hulls, base hull and their meshes are
    // taken together, so they keep describing the same shape.
    if (mBaseHull.empty())
    {
        mHull = rhs->mHull;
        mBaseHull = rhs->mBaseHull;
        mMesh = rhs->mMesh;
        mBaseHullMesh = rhs->mBaseHullMesh;
    }
    // Tested apart from the hulls, so a decomposition with its own base hull can still receive a
    // physics shape mesh.
    if (mPhysicsShapeMesh.empty())
    {
        mPhysicsShapeMesh = rhs->mPhysicsShapeMesh;
    }
}

// Counts points at 12 bytes, three floats each, and adds fixed amounts per hull and per mesh. Like
// the skin estimate it ignores spare capacity.
std::uint32_t QDModel::Decomposition::sizeBytes() const
{
    std::uint32_t res = 232 + 24 * std::uint32_t(mHull.size());
    for (const hull& h : mHull)
    {
        res += 12 * std::uint32_t(h.size());
    }
    res += 12 * std::uint32_t(mBaseHull.size());
    for (const PhysicsMesh& mesh : mMesh)
    {
        res += 72 + mesh.sizeBytes();
    }
    res += mBaseHullMesh.sizeBytes() + mPhysicsShapeMesh.sizeBytes();
    return res;
}

// Orders by x, then y, then z, so (1, 5, 0) comes before (2, 0, 0). The comparison is exact, with
// no tolerance, and a NaN coordinate would break the strict ordering that std::map needs.
bool QDModel::ComparePositions::operator()(const QDVector3& a, const QDVector3& b) const
{
    if (a.mV[0] != b.mV[0])
    {
        return a.mV[0] < b.mV[0];
    }
    if (a.mV[1] != b.mV[1])
    {
        return a.mV[1] < b.mV[1];
    }
    return a.mV[2] < b.mV[2];
}

QDModel::QDModel(const QDVolumeParams& params, float detail) : QDVolume(params, detail)
{
}

// Codes 0 to 2 index the table; larger ones give an empty string and do not read past its end.
std::string QDModel::getStatusString(std::uint32_t status)
{
    static const char* const names[] = {"status_no_error", "status_vertex_number_overflow", "bad_element"};
    return status < 3 ? names[status] : std::string();
}

// A negative count is treated as 0. Growing adds default faces, shrinking drops faces from the
// end.
void QDModel::setNumVolumeFaces(std::int32_t count)
{
    mFaces.resize(std::size_t(std::max(count, 0)));
}

// Sorts pairs of face index and name, then rebuilds the faces in that order, so a face keeps its
// material. Names {"b", "a"} sort to indices 1, 0, and the new face 0 is the old face 1. std::sort
// is not stable, so names that compare equal may end up in either order.
void QDModel::sortVolumeFacesByMaterialName()
{
    struct MaterialBinding
    {
        std::int32_t index;
        std::string material;
    };
    std::vector<MaterialBinding> bindings;
    bindings.reserve(mFaces.size());
    for (std::size_t i = 0; i < mFaces.size(); ++i)
    {
        bindings.push_back({std::int32_t(i), i < mMaterialList.size() ? mMaterialList[i] : std::string()});
    }
    std::sort(bindings.begin(), bindings.end(),
              [](const MaterialBinding& a, const MaterialBinding& b)
              { return QDStringUtil::compareInsensitive(a.material, b.material) < 0; });
    // Built in a second list because writing in place would overwrite faces that a later index
    // still has to fetch.
    std::vector<QDVolumeFace> faces(mFaces.size());
    for (std::size_t i = 0; i < bindings.size(); ++i)
    {
        faces[i] = mFaces[std::size_t(bindings[i].index)];
        if (i < mMaterialList.size())
        {
            mMaterialList[i] = bindings[i].material;
        }
    }
    mFaces.swap(faces);
}

// A count of 0 means no trimming, not removal of the faces. With 10 faces and a count of 8,
// remainder receives faces 8 and 9; when nothing is trimmed, remainder is left untouched. The
// material list is not shortened.
void QDModel::trimVolumeFacesToSize(std::uint32_t new_count, std::vector<QDVolumeFace>* remainder)
{
    if (new_count == 0 || mFaces.size() <= new_count)
    {
        return;
    }
    if (remainder)
    {
        // Must copy before the resize below destroys these faces.
        remainder->assign(mFaces.begin() + new_count, mFaces.end());
    }
    mFaces.resize(new_count);
}

void QDModel::remapVolumeFaces()
{
    for (QDVolumeFace& face : mFaces)
    {
        face.remap();
    }
}

// Moves and scales the whole model into a unit cube centred on the origin, with one transform for
// all faces so they stay aligned. It trusts the extents of the faces, which must be current. Run
// again on a normalized model, it would store a scale of 1 and a translation of 0 over the
// original values.
void QDModel::normalizeVolumeFaces()
{
    if (mFaces.empty())
    {
        return;
    }
    QDVector4a min = mFaces[0].mExtents[0];
    QDVector4a max = mFaces[0].mExtents[1];
    for (std::size_t i = 1; i < mFaces.size(); ++i)
    {
        QDVolumeFace& face = mFaces[i];
        min.setMin(min, face.mExtents[0]);
        max.setMax(max, face.mExtents[1]);
        if (face.mTexCoords && face.mNumVertices > 0)
        {
            QDVector2& tmin = face.mTexCoordExtents[0];
            QDVector2& tmax = face.mTexCoordExtents[1];
            tmin = tmax = face.mTexCoords[0];
            for (std::int32_t j = 1; j < face.mNumVertices; ++j)
            {
                tmin.mV[0] = std::min(tmin.mV[0], face.mTexCoords[j].mV[0]);
                tmin.mV[1] = std::min(tmin.mV[1], face.mTexCoords[j].mV[1]);
                tmax.mV[0] = std::max(tmax.mV[0], face.mTexCoords[j].mV[0]);
                tmax.mV[1] = std::max(tmax.mV[1], face.mTexCoords[j].mV[1]);
            }
        }
        else
        {
            face.mTexCoordExtents[0].set(0.f, 0.f);
            face.mTexCoordExtents[1].set(1.f, 1.f);
        }
    }

    QDVector4a trans;
    // For x from 2 to 6 the translation is -(2 + 6) / 2 = -4, the size 4 and the scale 0.25. So 2
    // maps to -0.5 and 6 to 0.5.
    trans.setAdd(min, max);
    trans.mul(-0.5f);
    QDVector4a size;
    size.setSub(max, min);
    for (int i = 0; i < 3; ++i)
    {
        // A flat axis would divide by zero below. Size 1 leaves it unscaled and only centred.
        if (std::fabs(size[i]) < 1e-5f)
        {
            size.setScalarAt(i, 1.f);
        }
    }
    // The fourth component is not a dimension but takes part in the divisions, so it gets a
    // harmless 1.
    size.setScalarAt(3, 1.f);
    QDVector4a scale(1.f, 1.f, 1.f, 1.f);
    scale.div(size);
    QDVector4a inv_scale(1.f, 1.f, 1.f, 1.f);
    inv_scale.div(scale);

    for (QDVolumeFace& face : mFaces)
    {
        for (int c = 0; c < 2; ++c)
        {
            face.mExtents[c].add(trans);
            face.mExtents[c].mul(scale);
        }
        for (std::int32_t j = 0; j < face.mNumVertices; ++j)
        {
            face.mPositions[j].add(trans);
            face.mPositions[j].mul(scale);
            if (face.mNormals)
            {
                QDVector4a& n = face.mNormals[j];
                // A zero normal has no direction and cannot be normalized, so it stays as it is.
                if (std::fabs(n[0]) >= 1e-5f || std::fabs(n[1]) >= 1e-5f || std::fabs(n[2]) >= 1e-5f)
                {
                    // Normals need the inverse of the position scale to stay perpendicular to a
                    // surface that was stretched unevenly. The result no longer has unit length
                    // and is normalized again.
                    n.mul(inv_scale);
                    n.normalize3();
                }
            }
        }
    }
    // Stored as the way back: original = normalized * scale + translation. In the example above,
    // 0.5 * 4 + 4 = 6.
    mNormalizedScale.set(inv_scale[0], inv_scale[1], inv_scale[2]);
    mNormalizedTranslation.set(-trans[0], -trans[1], -trans[2]);
}

void QDModel::getNormalizedScaleTranslation(QDVector3& scale_out, QDVector3& translation_out) const
{
    scale_out = mNormalizedScale;
    translation_out = mNormalizedTranslation;
}

namespace
{

// The direction follows the winding of p0, p1, p2. Left unnormalized, the length is twice the
// triangle's area, which generateNormals uses as a weight.
QDVector4a qdFacetNormal(const QDVector4a& p0, const QDVector4a& p1, const QDVector4a& p2, bool normalise)
{
    QDVector4a e1;
    QDVector4a e2;
    e1.setSub(p1, p0);
    e2.setSub(p2, p0);
    QDVector4a n;
    n.setCross3(e1, e2);
    if (normalise)
    {
        n.normalize3();
    }
    return n;
}

// The welding of a face keys its vertices by their place in the extents.
void qdUpdateExtents(QDVolumeFace& face)
{
    // Without vertices there is no first position to start from, so the extents keep their old
    // values.
    if (face.mNumVertices <= 0)
    {
        return;
    }
    QDVector4a min = face.mPositions[0];
    QDVector4a max = min;
    for (std::int32_t i = 1; i < face.mNumVertices; ++i)
    {
        min.setMin(min, face.mPositions[i]);
        max.setMax(max, face.mPositions[i]);
    }
    face.mExtents[0] = min;
    face.mExtents[1] = max;
}

} // namespace

// Works in two passes per face. The first welds a bare copy of the triangles within the cutoff
// angle and computes a smooth normal per welded vertex. The second rebuilds the face with its
// texture coordinates and gives each corner the smooth normal closest to its own facet. The angle
// is in radians: pi / 3 gives a cutoff cosine of 0.5.
void QDModel::generateNormals(float angle_cutoff)
{
    const float cutoff = std::cos(angle_cutoff);
    for (QDVolumeFace& vol_face : mFaces)
    {
        // Both passes give each index a vertex of its own, numbered in 16 bits, so the index count
        // is what must stay below 65536. Such a face keeps its old normals.
        if (vol_face.mNumIndices >= 65536)
        {
            QD_LOG_WARN("MESHSKININFO") << "Too many vertices for normal generation to work.";
            continue;
        }
        if (vol_face.mNumIndices == 0)
        {
            continue;
        }
        const std::int32_t n = vol_face.mNumIndices;

        QDVolumeFace faceted;
        faceted.resizeVertices(n);
        faceted.resizeIndices(n);
        for (std::int32_t j = 0; j < n; ++j)
        {
            faceted.mPositions[j] = vol_face.mPositions[vol_face.mIndices[j]];
            faceted.mNormals[j].clear();
            // Equal texture coordinates keep seams from telling corners apart, so smoothing can
            // run across a seam.
            faceted.mTexCoords[j].set(0.f, 0.f);
            faceted.mIndices[j] = std::uint16_t(j);
        }
        for (std::int32_t j = 0; j + 2 < n; j += 3)
        {
            const QDVector4a normal = qdFacetNormal(faceted.mPositions[j], faceted.mPositions[j + 1],
                                                    faceted.mPositions[j + 2], true);
            faceted.mNormals[j] = faceted.mNormals[j + 1] = faceted.mNormals[j + 2] = normal;
        }
        // The extents must be set before optimize, which relies on them for welding.
        qdUpdateExtents(faceted);
        faceted.optimize(cutoff);

        // The facet normals were needed just to decide the welding. They are cleared so that the
        // sums below start from zero.
        for (std::int32_t j = 0; j < faceted.mNumVertices; ++j)
        {
            faceted.mNormals[j].clear();
        }
        for (std::int32_t j = 0; j + 2 < faceted.mNumIndices; j += 3)
        {
            const std::uint16_t* idx = faceted.mIndices + j;
            // Not normalized on purpose: a triangle with twice the area pulls twice as hard on the
            // shared normal.
            const QDVector4a normal = qdFacetNormal(faceted.mPositions[idx[0]], faceted.mPositions[idx[1]],
                                                    faceted.mPositions[idx[2]], false);
            for (int k = 0; k < 3; ++k)
            {
                faceted.mNormals[idx[k]].add(normal);
            }
        }
        for (std::int32_t j = 0; j < faceted.mNumVertices; ++j)
        {
            faceted.mNormals[j].normalize3();
        }

        // One position can carry several normals, since corners beyond the cutoff angle are not
        // welded. A cube corner may have three.
        std::map<QDVector3, std::vector<QDVector4a>, ComparePositions> smooth;
        for (std::int32_t j = 0; j < faceted.mNumVertices; ++j)
        {
            smooth[qdToVec3(faceted.mPositions[j])].push_back(faceted.mNormals[j]);
        }

        // Starts again from the source indices, so texture seams lost in the first copy come back.
        QDVolumeFace result;
        result.resizeVertices(n);
        result.resizeIndices(n);
        const bool has_tc = vol_face.mTexCoords != nullptr;
        for (std::int32_t j = 0; j < n; ++j)
        {
            const std::uint16_t src = vol_face.mIndices[j];
            result.mPositions[j] = vol_face.mPositions[src];
            result.mTexCoords[j] = has_tc ? vol_face.mTexCoords[src] : QDVector2(0.f, 0.f);
            result.mIndices[j] = std::uint16_t(j);
        }
        for (std::int32_t j = 0; j + 2 < n; j += 3)
        {
            const QDVector4a normal =
                qdFacetNormal(result.mPositions[j], result.mPositions[j + 1], result.mPositions[j + 2], true);
            result.mNormals[j] = result.mNormals[j + 1] = result.mNormals[j + 2] = normal;
        }
        for (std::int32_t j = 0; j < n; ++j)
        {
            // Needs exact equality of the floats, which holds for positions copied from the same
            // source vertex. If a position is not found, the corner keeps its facet normal.
            const auto found = smooth.find(qdToVec3(result.mPositions[j]));
            if (found == smooth.end())
            {
                continue;
            }
            // Below -1, the smallest dot product of two unit vectors, so the first candidate is
            // accepted even if it points the other way.
            float best = -2.f;
            QDVector4a chosen = result.mNormals[j];
            for (const QDVector4a& candidate : found->second)
            {
                const float d = candidate.dot3(result.mNormals[j]);
                if (d > best)
                {
                    best = d;
                    chosen = candidate;
                }
            }
            result.mNormals[j] = chosen;
        }
        qdUpdateExtents(result);
        // 2 is above any dot product of unit normals, unlike the real cosine passed in the first
        // pass, where the angle was meant to merge differing normals.
        result.optimize(2.f);
        if (!has_tc && result.mTexCoords)
        {
            // The input had no texture coordinates; the result keeps none.
            for (std::int32_t j = 0; j < result.mNumVertices; ++j)
            {
                result.mTexCoords[j].set(0.f, 0.f);
            }
        }
        vol_face = result;
    }
}

// Returns the influences stored for a position, by reference, so a change made by the caller
// changes the model. It looks for a key within 1e-5 on each axis and otherwise takes the nearest
// one, so a model with weights yields a list even for a position it does not know. The scan is
// linear, which makes a call per vertex costly on large models.
QDModel::weight_list& QDModel::getJointInfluences(const QDVector3& pos)
{
    static weight_list sEmpty;
    if (mSkinWeights.empty())
    {
        // The static list is shared between calls and handed out as mutable, so anything a caller
        // added is removed first.
        sEmpty.clear();
        return sEmpty;
    }
    for (auto& [key, list] : mSkinWeights)
    {
        // Positions that went through quantization or scaling rarely match to the last bit, hence
        // the tolerance.
        if (std::fabs(key.mV[0] - pos.mV[0]) < 1e-5f && std::fabs(key.mV[1] - pos.mV[1]) < 1e-5f &&
            std::fabs(key.mV[2] - pos.mV[2]) < 1e-5f)
        {
            return list;
        }
    }
    auto best = mSkinWeights.begin();
    float best_distance = dist_vec_squared(best->first, pos);
    for (auto it = std::next(best); it != mSkinWeights.end(); ++it)
    {
        const float d = dist_vec_squared(it->first, pos);
        if (d < best_distance)
        {
            best_distance = d;
            best = it;
        }
    }
    return best->second;
}

// Names are compared exactly, including case. An empty list is a subset of any reference; ref must
// not be null.
bool QDModel::isMaterialListSubset(const QDModel* ref) const
{
    for (const std::string& name : mMaterialList)
    {
        if (std::find(ref->mMaterialList.begin(), ref->mMaterialList.end(), name) == ref->mMaterialList.end())
        {
            QD_LOG_INFO("MESHSKININFO")
                << "Could not find material " << name << " in reference model " << ref->mLabel;
            return false;
        }
    }
    return true;
}

// Brings the faces into the material order of ref. A true result means the names are compatible,
// not that the order now matches: if the leading names of ref are a different set, nothing is
// moved. The two integer arguments are unused.
bool QDModel::matchMaterialOrder(const QDModel* ref, std::int32_t&, std::int32_t&)
{
    if (!isMaterialListSubset(ref))
    {
        QD_LOG_INFO("MESHSKININFO") << "Material of model is not a subset of reference.";
        return false;
    }
    // Repeated names can pass the subset test, as {"a", "a"} does against {"a"}. This check keeps
    // the indexing of the reference list below within bounds.
    if (mMaterialList.size() > ref->mMaterialList.size())
    {
        QD_LOG_INFO("MESHSKININFO") << "Material of model has more materials than a reference.";
        return false;
    }
    std::map<std::string, std::size_t> index_map;
    std::set<std::string> base_mat;
    std::set<std::string> cur_mat;
    bool reorder = false;
    for (std::size_t i = 0; i < mMaterialList.size(); ++i)
    {
        index_map[ref->mMaterialList[i]] = i;
        reorder |= ref->mMaterialList[i] != mMaterialList[i];
        base_mat.insert(ref->mMaterialList[i]);
        cur_mat.insert(mMaterialList[i]);
    }
    // With reference {"a", "b"} and own names {"b", "a"} the sets agree and the order differs.
    // Face 0 then goes to slot 1 and face 1 to slot 0.
    if (reorder && base_mat == cur_mat)
    {
        std::vector<QDVolumeFace> new_faces(mMaterialList.size());
        std::vector<std::string> new_names(mMaterialList.size());
        for (std::size_t i = 0; i < mMaterialList.size(); ++i)
        {
            const std::size_t target = index_map[mMaterialList[i]];
            // There may be fewer faces than names; the slots without a source keep default faces.
            if (i < mFaces.size())
            {
                new_faces[target] = mFaces[i];
            }
            new_names[target] = mMaterialList[i];
        }
        mFaces.swap(new_faces);
        mMaterialList = ref->mMaterialList;
    }
    return true;
}

// The meshes belonged to the previous hulls and are dropped. The centres are derived from the
// hulls and must be refreshed after each change to them.
void QDModel::setConvexHullDecomposition(const Decomposition::convex_hull_decomposition& decomp)
{
    mPhysics.mHull = decomp;
    mPhysics.mMesh.clear();
    updateHullCenters();
}

// Recomputes the values derived from the hulls from scratch. The overall centre is the mean of the
// points, not of the hull centres: 4 points around x = 0 and 12 around x = 4 give 48 / 16 = 3, not
// 2.
void QDModel::updateHullCenters()
{
    mHullCenter.assign(mPhysics.mHull.size(), QDVector3());
    mHullPoints = 0;
    mCenterOfHullCenters.clear();
    for (std::size_t i = 0; i < mPhysics.mHull.size(); ++i)
    {
        QDVector3 sum;
        for (const QDVector3& p : mPhysics.mHull[i])
        {
            sum += p;
        }
        mCenterOfHullCenters += sum;
        // An empty hull keeps the default centre, which avoids a division by zero.
        if (!mPhysics.mHull[i].empty())
        {
            mHullCenter[i] = sum * (1.f / float(mPhysics.mHull[i].size()));
        }
        mHullPoints += std::uint32_t(mPhysics.mHull[i].size());
    }
    if (mHullPoints > 0)
    {
        mCenterOfHullCenters *= 1.f / float(mHullPoints);
    }
}

// Builds one tree with the skin, physics and detail levels, then hands it to writeModelToStream
// and returns the resulting header. Detail levels may be null and are then left out.
QDSD QDModel::writeModel(std::ostream& ostr, QDModel* physics, QDModel* high, QDModel* medium, QDModel* low,
                         QDModel* impostor, const Decomposition& decomp, bool upload_skin, bool upload_joints,
                         bool lock_scale_if_joint_position, bool nowrite, bool as_slm,
                         std::int32_t submodel_id)
{
    QDModel* model[NUM_LODS] = {impostor, low, medium, high, physics};
    QDSD mdl;
    bool skinning = false;

    // The skin is taken from the high model alone. The other levels store weights against its
    // joints, and without it no level gets a Weights block.
    if (upload_skin && high && !high->mSkinWeights.empty())
    {
        mdl["skin"] = high->mSkinInfo.asQDSD(upload_joints, lock_scale_if_joint_position);
        skinning = true;
    }

    if (!decomp.mBaseHull.empty() || !decomp.mHull.empty())
    {
        mdl["physics_convex"] = decomp.asQDSD();
        // Hulls replace the physics mesh, so that level is not written as well, unless as_slm asks
        // to keep it.
        if (!decomp.mHull.empty() && !as_slm)
        {
            model[LOD_PHYSICS] = nullptr;
        }
    }
    else if (submodel_id)
    {
        // A submodel without hulls of its own writes no physics mesh. On loading, a nonzero id
        // also makes loadModel skip skin and physics.
        mdl["submodel_id"] = int(submodel_id);
        mdl["physics_convex"] = Decomposition().asQDSD();
        model[LOD_PHYSICS] = nullptr;
    }

    if (as_slm && high)
    {
        for (const std::string& name : high->mMaterialList)
        {
            mdl["material_list"].append(name);
        }
    }

    for (std::int32_t idx = 0; idx < NUM_LODS; ++idx)
    {
        QDModel* m = model[idx];
        if (!m || m->getNumVolumeFaces() == 0 || !m->getVolumeFace(0).mPositions)
        {
            continue;
        }

        // One box spans all faces of the level, so equal positions on neighbouring faces get equal
        // codes and no cracks open between them. Texture coordinates get a box per face instead.
        QDVector3 min = qdToVec3(m->getVolumeFace(0).mPositions[0]);
        QDVector3 max = min;
        for (std::int32_t i = 0; i < m->getNumVolumeFaces(); ++i)
        {
            const QDVolumeFace& face = m->getVolumeFace(i);
            for (std::int32_t j = 0; j < face.mNumVertices; ++j)
            {
                qdGrowBox(min, max, qdToVec3(face.mPositions[j]));
            }
        }
        const QDVector3 range = max - min;

        QDSD faces = QDSD::emptyArray();
        for (std::int32_t i = 0; i < m->getNumVolumeFaces(); ++i)
        {
            const QDVolumeFace& face = m->getVolumeFace(i);
            QDSD out = QDSD::emptyMap();
            // Fewer than three vertices cannot form a triangle. The marker keeps the face's place
            // in the array, so later faces keep their numbers.
            if (face.mNumVertices < 3)
            {
                out["NoGeometry"] = true;
                faces.append(out);
                continue;
            }

            std::vector<std::uint8_t> verts;
            std::vector<std::uint8_t> normals;
            std::vector<std::uint8_t> tc;
            std::vector<std::uint8_t> indices;
            verts.reserve(std::size_t(face.mNumVertices) * 6);

            QDVector2 tc_min;
            QDVector2 tc_max;
            if (face.mTexCoords)
            {
                tc_min = tc_max = face.mTexCoords[0];
                for (std::int32_t j = 1; j < face.mNumVertices; ++j)
                {
                    tc_min.mV[0] = std::min(tc_min.mV[0], face.mTexCoords[j].mV[0]);
                    tc_min.mV[1] = std::min(tc_min.mV[1], face.mTexCoords[j].mV[1]);
                    tc_max.mV[0] = std::max(tc_max.mV[0], face.mTexCoords[j].mV[0]);
                    tc_max.mV[1] = std::max(tc_max.mV[1], face.mTexCoords[j].mV[1]);
                }
            }
            const float tc_range[2] = {tc_max.mV[0] - tc_min.mV[0], tc_max.mV[1] - tc_min.mV[1]};

            for (std::int32_t j = 0; j < face.mNumVertices; ++j)
            {
                for (int k = 0; k < 3; ++k)
                {
                    qdPutU16(verts, qdQuantize(face.mPositions[j][k], min.mV[k], range.mV[k]));
                }
                if (face.mNormals)
                {
                    for (int k = 0; k < 3; ++k)
                    {
                        // Components of a unit normal lie in -1..1, so the range is fixed and
                        // needs no domain entry. A component of 0 gives 32767.5 and is stored as
                        // 32767.
                        qdPutU16(normals, qdQuantize(face.mNormals[j][k], -1.f, 2.f));
                    }
                }
                if (face.mTexCoords)
                {
                    for (int k = 0; k < 2; ++k)
                    {
                        qdPutU16(tc, qdQuantize(face.mTexCoords[j].mV[k], tc_min.mV[k], tc_range[k]));
                    }
                }
            }
            for (std::int32_t j = 0; j < face.mNumIndices; ++j)
            {
                qdPutU16(indices, face.mIndices[j]);
            }

            QDSD domain = QDSD::emptyMap();
            domain["Min"] = qdVec3SD(min);
            domain["Max"] = qdVec3SD(max);
            out["PositionDomain"] = domain;
            out["Position"] = QDSD::Binary(std::move(verts));
            if (face.mNormals)
            {
                out["Normal"] = QDSD::Binary(std::move(normals));
            }
            if (face.mTexCoords)
            {
                QDSD tc_domain = QDSD::emptyMap();
                QDSD tmin = QDSD::emptyArray();
                QDSD tmax = QDSD::emptyArray();
                tmin.append(double(tc_min.mV[0]));
                tmin.append(double(tc_min.mV[1]));
                tmax.append(double(tc_max.mV[0]));
                tmax.append(double(tc_max.mV[1]));
                tc_domain["Min"] = tmin;
                tc_domain["Max"] = tmax;
                out["TexCoord0Domain"] = tc_domain;
                out["TexCoord0"] = QDSD::Binary(std::move(tc));
            }
            out["TriangleList"] = QDSD::Binary(std::move(indices));

            if (skinning)
            {
                if (!m->mSkinWeights.empty())
                {
                    std::vector<std::uint8_t> weights;
                    for (std::int32_t j = 0; j < face.mNumVertices; ++j)
                    {
                        // Weights are looked up by position, so vertices that share a position get
                        // the same influences.
                        const weight_list& list = m->getJointInfluences(qdToVec3(face.mPositions[j]));
                        std::int32_t count = 0;
                        for (const JointWeight& w : list)
                        {
                            if (count >= 4)
                            {
                                break;
                            }
                            // The joint number takes one byte, and 255 is kept free as the end
                            // mark. Joints outside 0..254 are skipped and do not use up one of the
                            // four places.
                            if (w.mJointIdx >= 0 && w.mJointIdx < 255)
                            {
                                weights.push_back(std::uint8_t(w.mJointIdx));
                                // A weight of 0.25 gives 16383.75 and is stored as 16383. The
                                // clamp and the finite test below keep the cast to int32 defined.
                                const float q = w.mWeight * 65535.f;
                                const std::int32_t qi =
                                    std::isfinite(q)
                                        ? std::int32_t(std::clamp(q, -2147483648.f, 2147483520.f))
                                        : 0;
                                qdPutU16(weights, std::uint16_t(std::uint32_t(qi) & 0xFFFF));
                                ++count;
                            }
                        }
                        // A list shorter than four ends with 0xFF; a full list has no end mark.
                        // Two influences take 2 * 3 + 1 = 7 bytes, four take 12.
                        if (count < 4)
                        {
                            weights.push_back(0xFF);
                        }
                    }
                    out["Weights"] = QDSD::Binary(std::move(weights));
                }
                else if (idx == LOD_PHYSICS)
                {
                    QD_LOG_DEBUG("MESHSKININFO") << "Using physics model without skin weights";
                }
                else
                {
                    QD_LOG_WARN("MESHSKININFO") << "Attempting to use skinning without having skin weights";
                }
            }
            faces.append(out);
        }
        mdl[sLODHeaderNames[idx]] = faces;
    }

    return writeModelToStream(ostr, mdl, nowrite, as_slm);
}

// Compresses the blocks first, because the header stands in front of them yet must hold their
// sizes. Offsets start at 0 right behind the header. With a skin of 100 bytes and physics of 40,
// the first detail level gets offset 140.
QDSD QDModel::writeModelToStream(std::ostream& ostr, QDSD& mdl, bool nowrite, bool as_slm)
{
    QDSD header = QDSD::emptyMap();
    if (as_slm && mdl.has("material_list"))
    {
        header["material_list"] = mdl["material_list"];
    }

    std::string skin;
    std::string decomposition;
    std::string lods[NUM_LODS];
    std::int32_t cur_offset = 0;

    if (mdl.has("skin"))
    {
        skin = zip_qdsd(mdl["skin"]);
        // A block that compresses to nothing gets no header entry and leaves the running offset
        // alone.
        if (!skin.empty())
        {
            header["skin"]["offset"] = 0;
            header["skin"]["size"] = int(skin.size());
            cur_offset += std::int32_t(skin.size());
        }
    }
    if (mdl.has("physics_convex"))
    {
        decomposition = zip_qdsd(mdl["physics_convex"]);
        if (!decomposition.empty())
        {
            header["physics_convex"]["offset"] = int(cur_offset);
            header["physics_convex"]["size"] = int(decomposition.size());
            cur_offset += std::int32_t(decomposition.size());
        }
    }
    if (mdl.has("submodel_id"))
    {
        header["submodel_id"] = mdl["submodel_id"].asInteger();
    }
    for (std::int32_t i = 0; i < NUM_LODS; ++i)
    {
        if (mdl.has(sLODHeaderNames[i]))
        {
            lods[i] = zip_qdsd(mdl[sLODHeaderNames[i]]);
            header[sLODHeaderNames[i]]["offset"] = int(cur_offset);
            header[sLODHeaderNames[i]]["size"] = int(lods[i].size());
            cur_offset += std::int32_t(lods[i].size());
        }
    }

    // With nowrite set the stream stays untouched, and the caller still gets the header with the
    // sizes.
    if (!nowrite)
    {
        QDSDSerialize::toBinary(header, ostr);
        // This order must repeat the order in which the offsets were counted above, or the entries
        // would point into the wrong blocks.
        ostr.write(skin.data(), std::streamsize(skin.size()));
        ostr.write(decomposition.data(), std::streamsize(decomposition.size()));
        for (const std::string& lod : lods)
        {
            ostr.write(lod.data(), std::streamsize(lod.size()));
        }
    }
    return header;
}

// Reads the single detail level chosen by the model's detail value. The stream must stand at the
// start of the header. A false result can come after the material list, submodel id, skin or
// physics were already replaced, so the model is then not in its old state.
bool QDModel::loadModel(std::istream& is)
{
    mSculptLevel = -1;

    QDSD header;
    {
        const std::int32_t parsed =
            QDSDSerialize::fromBinary(header, is, MESH_HEADER_MAX_BYTES, MESH_HEADER_MAX_DEPTH);
        if (parsed <= 0 || !header.isMap())
        {
            QD_LOG_WARN("MESHSKININFO") << "Mesh header parse error.  Not a valid mesh asset!";
            return false;
        }
    }

    if (header.has("material_list"))
    {
        mMaterialList.clear();
        const QDSD& list = header["material_list"];
        for (std::size_t i = 0; i < list.size(); ++i)
        {
            mMaterialList.push_back(list[i].asString());
        }
    }
    mSubmodelID = header.has("submodel_id") ? header["submodel_id"].asInteger() : 0;

    const float detail = getDetail();
    // The detail value serves as an index: 2.7 is cut to 2, "medium_lod", and 9 is clamped to 5
    // and then to the physics level. Clamping before the cast keeps it defined for huge values;
    // NaN and infinity choose 0.
    std::int32_t lod = std::isfinite(detail) ? std::int32_t(std::clamp(detail, -1.f, 5.f)) : 0;
    lod = std::clamp(lod, std::int32_t(LOD_IMPOSTOR), std::int32_t(LOD_PHYSICS));
    const char* lod_name = sLODHeaderNames[lod];

    const std::int32_t offset = header[lod_name]["offset"].asInteger();
    const std::int32_t size = header[lod_name]["size"].asInteger();
    // Negative places and sizes would move the stream backwards or ask for
    // a negative read: both mean the entry cannot be used.
    if (offset < 0 || size <= 0)
    {
        QD_LOG_WARN("MESHSKININFO") << "LoD data is invalid!";
        return false;
    }

    const bool skinned = header["skin"]["offset"].asInteger() >= 0 && header["skin"]["size"].asInteger() > 0;

    if (lod == LOD_HIGH && !mSubmodelID)
    {
        // The position just behind the header, from which offsets count. Reading a block moves the
        // stream, so it is saved here and restored before the next read.
        const std::streampos cur_pos = is.tellg();
        loadSkinInfo(header, is);
        // A failed read leaves error flags that would make seekg fail. Clearing them means a
        // missing or broken skin does not stop the geometry from loading, and the result of
        // loadSkinInfo is not needed.
        is.clear();
        is.seekg(cur_pos);
    }
    if ((lod == LOD_HIGH || lod == LOD_PHYSICS) && !mSubmodelID)
    {
        const std::streampos cur_pos = is.tellg();
        loadDecomposition(header, is);
        is.clear();
        is.seekg(cur_pos);
    }

    is.seekg(offset, std::ios_base::cur);
    if (!is || !unpackVolumeFaces(is, size))
    {
        QD_LOG_WARN("MESHSKININFO") << "unpackVolumeFaces failed!";
        return false;
    }

    // Copies the weights of the unpacked faces into the map keyed by position, which
    // getJointInfluences and writeModel use.
    if (skinned)
    {
        for (std::int32_t i = 0; i < getNumVolumeFaces(); ++i)
        {
            const QDVolumeFace& face = getVolumeFace(i);
            if (!face.mWeights || face.mNumVertices <= 0)
            {
                continue;
            }
            for (std::int32_t j = 0; j < face.mNumVertices; ++j)
            {
                weight_list list;
                for (int k = 0; k < 4; ++k)
                {
                    const float w = face.mWeights[j][k];
                    // One float carries both values: 3.25 means joint 3 with weight 0.25. A
                    // fraction of 0 marks an unused slot, so a weight has to stay below 1.
                    const std::int32_t joint = std::int32_t(w);
                    const float fraction = w - float(joint);
                    if (fraction > 0.f)
                    {
                        list.emplace_back(joint, fraction);
                    }
                }
                if (!list.empty())
                {
                    // If several vertices share a position, the last one visited sets the list for
                    // all of them.
                    mSkinWeights[qdToVec3(face.mPositions[j])] = list;
                }
            }
        }
    }
    return true;
}

namespace
{

// Skips to a block named by the header and decompresses it; the stream is
// left where the block was read.
bool qdReadBlock(const QDSD& header, const char* name, std::istream& is, QDSD& out)
{
    const std::int32_t offset = header[name]["offset"].asInteger();
    const std::int32_t size = header[name]["size"].asInteger();
    if (offset < 0 || size <= 0)
    {
        return false;
    }
    // The offset is relative to the current position, so the caller must have the stream just
    // behind the header.
    is.seekg(offset, std::ios_base::cur);
    if (!is)
    {
        return false;
    }
    return QDUZipHelper::unzip_qdsd(out, is, size) == QDUZipHelper::UNZIP_OK;
}

} // namespace

// Returns false and leaves mSkinInfo unchanged if the block is absent or does not unpack.
bool QDModel::loadSkinInfo(const QDSD& header, std::istream& is)
{
    QDSD skin;
    if (!qdReadBlock(header, "skin", is, skin))
    {
        return false;
    }
    mSkinInfo.fromQDSD(skin);
    return true;
}

// Physics data is optional, so the result is true even when no block was read. After a read the
// hull centres are renewed to match the new hulls.
bool QDModel::loadDecomposition(const QDSD& header, std::istream& is)
{
    QDSD data;
    if (!mSubmodelID && qdReadBlock(header, "physics_convex", is, data))
    {
        mPhysics.fromQDSD(data);
        updateHullCenters();
    }
    return true;
}

// Checks that the indices stay inside the vertex array and form whole triangles, so code that
// follows them cannot read past the vertices.
bool validate_face(const QDVolumeFace& face)
{
    for (std::int32_t i = 0; i < face.mNumIndices; ++i)
    {
        if (face.mIndices[i] >= face.mNumVertices)
        {
            QD_LOG_WARN("MESHSKININFO") << "Face has invalid index.";
            return false;
        }
    }
    // 0 is divisible by 3, so an empty index list needs its own test.
    if (face.mNumIndices % 3 != 0 || face.mNumIndices == 0)
    {
        QD_LOG_WARN("MESHSKININFO") << "Face has invalid number of indices.";
        return false;
    }
    return true;
}

// Stops at the first face that fails. The checks for empty faces come before validate_face so the
// log names the exact cause. mdl must not be null.
bool validate_model(const QDModel* mdl)
{
    if (mdl->getNumVolumeFaces() == 0)
    {
        QD_LOG_WARN("MESHSKININFO") << "Model has no faces!";
        return false;
    }
    for (std::int32_t i = 0; i < mdl->getNumVolumeFaces(); ++i)
    {
        const QDVolumeFace& face = mdl->getVolumeFace(i);
        if (face.mNumVertices == 0)
        {
            QD_LOG_WARN("MESHSKININFO") << "Face has no vertices.";
            return false;
        }
        if (face.mNumIndices == 0)
        {
            QD_LOG_WARN("MESHSKININFO") << "Face has no indices.";
            return false;
        }
        if (!validate_face(face))
        {
            return false;
        }
    }
    return true;
}

// Tells whether a triangle is too thin or small to use. Three tests follow, since rounding can
// hide a collapse from one of them. With a tolerance of 0 the first two cannot succeed, and the
// exact test at the end decides alone.
bool qd_is_degenerate(const QDVector4a& a, const QDVector4a& b, const QDVector4a& c, float tolerance)
{
    QDVector4a ab;
    QDVector4a ac;
    QDVector4a cb;
    ab.setSub(a, b);
    ac.setSub(a, c);
    cb.setSub(c, b);
    const float l1 = ab.dot3(ab);
    const float l2 = ac.dot3(ac);
    const float l3 = cb.dot3(cb);
    // The lengths are squared, so 100 stands for a factor of 10 between edges. A well-proportioned
    // triangle gets a far smaller tolerance and may be tiny: with legs of 0.01 the squared cross
    // product is 1e-8, which passes a tolerance of 1e-7 once that is cut to 1e-11.
    if (l1 <= 100.f * l3 && l2 <= 100.f * l1 && l1 <= 100.f * l2 && l3 <= 100.f * l1)
    {
        tolerance *= 1e-4f;
    }

    QDVector4a cross;
    cross.setCross3(ab, ac);
    // The squared cross product is four times the squared area, so the tolerance is not a length.
    if (cross.dot3(cross) < tolerance)
    {
        return true;
    }
    // In exact arithmetic corner b gives the same area as corner a. With floats the two can
    // differ, so both have to pass.
    QDVector4a ba;
    QDVector4a bc;
    ba.setSub(b, a);
    bc.setSub(b, c);
    cross.setCross3(ba, bc);
    if (cross.dot3(cross) < tolerance)
    {
        return true;
    }

    QDVector4a q;
    QDVector4a r;
    q.setSub(a, b);
    r.setSub(c, b);
    const float qq = q.dot3(q);
    const float rr = r.dot3(r);
    const float qr = q.dot3(r);
    const float p1 = qq * rr;
    const float p2 = qr * qr;
    // qq * rr - qr * qr equals the squared cross product of the two edges and is 0 when they are
    // parallel or one has no length. This catches triangles that got past the tolerance.
    return p1 - p2 == 0.f;
}
