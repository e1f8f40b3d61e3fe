/*
 * Turns the triangles, polylist and polygons elements of a COLLADA mesh into volume faces, pushing
 * one material name with each face. A loader finds the float arrays behind the element's inputs,
 * walks the interleaved index list one tuple per vertex, merges equal vertices and builds 16-bit
 * triangle indices. The triangles and polylist loaders share FaceBuilder and start another face
 * when one is nearly full, while the polygons loader gathers all corners first and makes a single
 * face. Results are appended to the caller's lists, so faces finished before an error stay there
 * beside the returned error status.
 */
#include "qddaeloader.h"

#include <cmath>
#include <map>

#include <dae.h>
#include <dom/domConstants.h>
#include <dom/domMesh.h>
#include <dom/domPolygons.h>
#include <dom/domPolylist.h>
#include <dom/domSource.h>
#include <dom/domTriangles.h>
#include <dom/domVertices.h>

#include "qderror.h"

using namespace ColladaDOM141;

namespace
{

constexpr std::uint32_t STATUS_OK = QDModel::NO_ERRORS;
constexpr std::uint32_t STATUS_OVERFLOW = QDModel::VERTEX_NUMBER_OVERFLOW;
constexpr std::uint32_t STATUS_BAD = QDModel::BAD_ELEMENT;

// A face vertex list may reach this many vertices before it is refused.
constexpr std::size_t MAX_FACE_VERTICES = 65535;
// A multiple of three (3 * 21844), a little below the vertex limit. The triangles loader compares
// it with the vertex count, the polylist loader with the index count.
constexpr std::size_t FACE_SPLIT_AT = 65532;

// Null stands for a missing source as well as for one without a float array; the loaders then
// treat that attribute as absent.
const domListOfFloats* qdFloats(domSource* source)
{
    if (!source || !source->getFloat_array())
    {
        return nullptr;
    }
    return &source->getFloat_array()->getValue();
}

// Values of a source read as three or two floats; false when the index would
// read past the array.
bool qdRead3(const domListOfFloats& values, std::uint64_t index, QDVector4a& out)
{
    // The division comes first because 3 * index could wrap around for a huge 64-bit index and
    // seem to be in range. With 7 floats, index 1 reads elements 3 to 5, while index 2 passes the
    // first test (7 / 3 = 2) but fails the second, as 3 * 2 + 2 = 8. On failure out is left
    // unchanged.
    if (index > (values.getCount() / 3) || 3 * index + 2 >= values.getCount())
    {
        return false;
    }
    out.set(float(values[3 * index]), float(values[3 * index + 1]), float(values[3 * index + 2]));
    return true;
}

bool qdRead2(const domListOfFloats& values, std::uint64_t index, QDVector2& out)
{
    // Same two-step test as in qdRead3: the division catches indices whose product could wrap, the
    // second test catches an incomplete last pair.
    if (index > (values.getCount() / 2) || 2 * index + 1 >= values.getCount())
    {
        return false;
    }
    out.set(float(values[2 * index]), float(values[2 * index + 1]));
    return true;
}

// Drops the fourth component, so that only x, y and z decide where a vertex is filed in the point
// map.
QDVector3 qdKey(const QDVector4a& p)
{
    return QDVector3(p[0], p[1], p[2]);
}

// A face under construction by the triangles and polylist loaders.
struct FaceBuilder
{
    // The vertices of the face so far; an index is a position in this list, so entries must not be
    // moved or removed before flush.
    std::vector<QDVolumeFace::VertexData> verts;
    std::vector<std::uint16_t> indices;
    // Finds vertices by position. Each entry is a list because several different vertices can lie
    // at one point, for example where two normals meet at a hard edge.
    std::map<QDVector3, std::vector<QDVolumeFace::VertexMapData>,
             QDVolumeFace::VertexMapData::ComparePosition>
        point_map;
    QDVector4a min;
    QDVector4a max;

    // Must run before the first vertex and again after each flush, since flush copies the face out
    // but clears nothing. The bounding box starts as the single point given and addNew only widens
    // it.
    void reset(const QDVector4a& first)
    {
        verts.clear();
        indices.clear();
        point_map.clear();
        min = first;
        max = first;
    }

    // Appends the material and the face together, so the two lists grow in step. A null normal or
    // texture coordinate pointer on the finished face tells its users that the source had none.
    void flush(std::vector<QDVolumeFace>& face_list, std::vector<std::string>& materials,
               const std::string& material, bool has_normals, bool has_tc)
    {
        materials.push_back(material);
        face_list.emplace_back();
        QDVolumeFace& face = face_list.back();
        face.fillFromLegacyData(verts, indices);
        face.mExtents[0] = min;
        face.mExtents[1] = max;
        if (!has_normals)
        {
            face.mNormals = nullptr;
        }
        if (!has_tc)
        {
            face.mTexCoords = nullptr;
        }
    }

    // The vertex already in the face that equals cv, if any.
    const QDVolumeFace::VertexMapData* findSame(const QDVolumeFace::VertexData& cv) const
    {
        const auto point = point_map.find(qdKey(cv.getPosition()));
        if (point == point_map.end())
        {
            return nullptr;
        }
        for (const QDVolumeFace::VertexMapData& candidate : point->second)
        {
            if (candidate == cv)
            {
                return &candidate;
            }
        }
        return nullptr;
    }

    // Returns the new vertex's index, or -1 when the face is full.
    std::int32_t addNew(const QDVolumeFace::VertexData& cv)
    {
        // The vertex is stored and counted before the limit is tested. When the 65535th arrives,
        // the result is -1 and the vertex has no entry in the map, so callers must give up on the
        // face. The highest index handed out is therefore 65533, which fits 16 bits.
        min.setMin(min, cv.getPosition());
        max.setMax(max, cv.getPosition());
        verts.push_back(cv);
        if (verts.size() >= MAX_FACE_VERTICES)
        {
            return -1;
        }
        const std::uint16_t index = std::uint16_t(verts.size() - 1);
        QDVolumeFace::VertexMapData d;
        d.setPosition(cv.getPosition());
        d.setNormal(cv.getNormal());
        d.mTexCoord = cv.mTexCoord;
        d.mIndex = index;
        // Filing the vertex here is what lets findSame return its index to later corners.
        point_map[qdKey(cv.getPosition())].push_back(d);
        return index;
    }
};

std::string qdMaterialName(const char* name)
{
    return name ? std::string(name) : std::string();
}

// Reads a tuple of three that must be in range and finite; warns and logs
// nan_message for one that is not finite.
bool qdReadFinite3(const domListOfFloats& values, std::uint64_t index, QDVector4a& out,
                   const char* range_warning, const char* nan_warning, const char* nan_message, QDSD& log_msg)
{
    if (!qdRead3(values, index, out))
    {
        // An index out of range only goes to the log; log_msg, which the caller gets back,
        // receives an entry just for values that are not finite.
        QD_LOG_WARN() << range_warning;
        return false;
    }
    // Infinities are refused as well as NaN. By now out has been overwritten, so a caller must not
    // use it after a false result.
    if (!std::isfinite(out[0]) || !std::isfinite(out[1]) || !std::isfinite(out[2]))
    {
        QD_LOG_WARN() << nan_warning;
        qdAddDAEWarning(log_msg, nan_message);
        return false;
    }
    return true;
}

// Resolves the inputs of a triangles or polylist element to their sources and to their offsets
// within an index tuple. Offsets and sources without a matching input keep the caller's values, so
// callers preset them to -1 and null. When two inputs have the same semantic, the later one wins.
// False means that a VERTEX input did not lead to a vertices element.
bool get_dom_sources(const domInputLocalOffset_Array& inputs, std::int32_t& pos_offset,
                     std::int32_t& tc_offset, std::int32_t& norm_offset, std::int32_t& idx_stride,
                     domSource*& pos_source, domSource*& tc_source, domSource*& norm_source)
{
    idx_stride = 0;
    for (std::size_t j = 0; j < inputs.getCount(); ++j)
    {
        const std::int32_t offset = std::int32_t(inputs[j]->getOffset());
        // Inputs of every semantic count here, also those that are not loaded, because their
        // indices still take up room in each tuple.
        idx_stride = std::max(idx_stride, offset);
        const std::string semantic = inputs[j]->getSemantic() ? inputs[j]->getSemantic() : "";
        if (semantic == COMMON_PROFILE_INPUT_VERTEX)
        {
            domVertices* vertices = daeSafeCast<domVertices>(inputs[j]->getSource().getElement());
            if (!vertices)
            {
                return false;
            }
            const domInputLocal_Array& v_inp = vertices->getInput_array();
            // A VERTEX input names no data itself: it leads to a vertices element whose own inputs
            // name the sources. Whatever is found there is read with the VERTEX input's offset, so
            // positions and normals then share one index.
            for (std::size_t k = 0; k < v_inp.getCount(); ++k)
            {
                const std::string v_sem = v_inp[k]->getSemantic() ? v_inp[k]->getSemantic() : "";
                if (v_sem == COMMON_PROFILE_INPUT_POSITION)
                {
                    pos_offset = offset;
                    pos_source = daeSafeCast<domSource>(v_inp[k]->getSource().getElement());
                }
                if (v_sem == COMMON_PROFILE_INPUT_NORMAL)
                {
                    norm_offset = offset;
                    norm_source = daeSafeCast<domSource>(v_inp[k]->getSource().getElement());
                }
            }
        }
        if (semantic == COMMON_PROFILE_INPUT_NORMAL)
        {
            norm_offset = offset;
            norm_source = daeSafeCast<domSource>(inputs[j]->getSource().getElement());
        }
        if (semantic == COMMON_PROFILE_INPUT_TEXCOORD)
        {
            tc_offset = offset;
            tc_source = daeSafeCast<domSource>(inputs[j]->getSource().getElement());
        }
    }
    // Offsets count from zero, so offsets 0, 1 and 2 make tuples of three indices. An element
    // without inputs ends with a stride of 1.
    idx_stride += 1;
    return true;
}

} // namespace

// Loads a list in which every three tuples form a triangle. An index out of range in any attribute
// ends the load with BAD_ELEMENT. A face is closed only at a triangle's end, and the rest of the
// list goes on in a new face with the same material.
std::uint32_t load_face_from_dom_triangles(std::vector<QDVolumeFace>& face_list,
                                           std::vector<std::string>& materials, domTriangles* tri,
                                           QDSD& log_msg)
{
    std::int32_t pos_offset = -1;
    std::int32_t tc_offset = -1;
    std::int32_t norm_offset = -1;
    std::int32_t idx_stride = 0;
    domSource* pos_source = nullptr;
    domSource* tc_source = nullptr;
    domSource* norm_source = nullptr;

    if (!get_dom_sources(tri->getInput_array(), pos_offset, tc_offset, norm_offset, idx_stride, pos_source,
                         tc_source, norm_source))
    {
        qdAddDAEWarning(log_msg, "ParsingErrorBadElement");
        return STATUS_BAD;
    }
    if (!pos_source || !pos_source->getFloat_array())
    {
        QD_LOG_WARN() << "Unable to process mesh without position data; invalid model;  invalid model.";
        qdAddDAEWarning(log_msg, "ParsingErrorPositionInvalidModel");
        return STATUS_BAD;
    }
    if (!tri->getP())
    {
        return STATUS_BAD;
    }
    const domListOfUInts& idx = tri->getP()->getValue();
    const domListOfFloats& v = pos_source->getFloat_array()->getValue();
    const domListOfFloats* tc = qdFloats(tc_source);
    const domListOfFloats* n = qdFloats(norm_source);
    // At least one whole position must exist, as its three floats are read below to start the
    // bounding box.
    if (v.getCount() < 3)
    {
        return STATUS_BAD;
    }
    // Keeps every offset that is used inside its tuple, so that i plus an offset stays below i +
    // idx_stride, which the loop has checked against the list's length.
    if (idx_stride <= 0 || pos_offset < 0 || pos_offset >= idx_stride || (tc && tc_offset >= idx_stride) ||
        (n && norm_offset >= idx_stride))
    {
        QD_LOG_WARN() << "Invalid pos_offset " << pos_offset << ", tc_offset " << tc_offset
                      << " or norm_offset " << norm_offset;
        return STATUS_BAD;
    }

    const QDVector4a first{float(v[0]), float(v[1]), float(v[2])};
    const std::string material = qdMaterialName(tri->getMaterial());
    FaceBuilder builder;
    builder.reset(first);

    const std::size_t count = idx.getCount();
    // An incomplete tuple at the end is not read: 20 indices with a stride of 3 give six vertices,
    // and the last two indices are left over.
    for (std::size_t i = 0; i + std::size_t(idx_stride) <= count; i += std::size_t(idx_stride))
    {
        QDVolumeFace::VertexData cv;
        QDVector4a p;
        if (!qdRead3(v, idx[i + std::size_t(pos_offset)], p))
        {
            QD_LOG_WARN() << "Position index out of range in triangles.";
            return STATUS_BAD;
        }
        cv.setPosition(p);
        if (tc && !qdRead2(*tc, idx[i + std::size_t(tc_offset)], cv.mTexCoord))
        {
            QD_LOG_WARN() << "Texture coordinate index out of range in triangles.";
            return STATUS_BAD;
        }
        if (n)
        {
            QDVector4a normal;
            if (!qdRead3(*n, idx[i + std::size_t(norm_offset)], normal))
            {
                QD_LOG_WARN() << "Normal index out of range in triangles.";
                return STATUS_BAD;
            }
            cv.setNormal(normal);
        }

        bool found = false;
        if (const QDVolumeFace::VertexMapData* same = builder.findSame(cv))
        {
            const std::uint16_t s = same->mIndex;
            // A shared index is refused if the triangle being built already holds it; the corner
            // then gets its own copy of the vertex. Corners A, A, B become indices 0, 1, 2 and not
            // 0, 0, 1, so no triangle names one vertex twice. in_tri is the number of corners the
            // current triangle has so far.
            const std::size_t in_tri = builder.indices.size() % 3;
            const bool used = (in_tri >= 1 && builder.indices.back() == s) ||
                              (in_tri == 2 && builder.indices[builder.indices.size() - 2] == s);
            if (!used)
            {
                builder.indices.push_back(s);
                found = true;
            }
        }
        if (!found)
        {
            const std::int32_t index = builder.addNew(cv);
            if (index < 0)
            {
                return STATUS_OVERFLOW;
            }
            builder.indices.push_back(std::uint16_t(index));
        }

        // Waiting for a whole triangle keeps its three indices in one face. There is always room
        // for it: a face left open has at most 65531 vertices, and three more make 65534, still
        // under the limit of 65535.
        if (builder.indices.size() % 3 == 0 && builder.verts.size() >= FACE_SPLIT_AT)
        {
            builder.flush(face_list, materials, material, n != nullptr, tc != nullptr);
            builder.reset(first);
        }
    }
    // Hands over the last face, which did not reach the split size. Right after a split the
    // builder is empty, and no empty face is added.
    if (!builder.verts.empty())
    {
        builder.flush(face_list, materials, material, n != nullptr, tc != nullptr);
    }
    return STATUS_OK;
}

// Loads polygons of any size from one flat index list, with vcount giving the number of corners of
// each. Every polygon is cut into a fan of triangles around its first corner. Bad positions or
// normals end the load, whereas bad texture coordinates only cause a warning.
std::uint32_t load_face_from_dom_polylist(std::vector<QDVolumeFace>& face_list,
                                          std::vector<std::string>& materials, domPolylist* poly,
                                          QDSD& log_msg)
{
    // An element without indices counts as loaded and adds no face.
    if (!poly->getP() || poly->getP()->getValue().getCount() == 0)
    {
        return STATUS_OK;
    }
    std::int32_t pos_offset = -1;
    std::int32_t tc_offset = -1;
    std::int32_t norm_offset = -1;
    std::int32_t idx_stride = 0;
    domSource* pos_source = nullptr;
    domSource* tc_source = nullptr;
    domSource* norm_source = nullptr;
    if (!get_dom_sources(poly->getInput_array(), pos_offset, tc_offset, norm_offset, idx_stride, pos_source,
                         tc_source, norm_source))
    {
        QD_LOG_WARN() << "Bad element.";
        qdAddDAEWarning(log_msg, "ParsingErrorBadElement");
        return STATUS_BAD;
    }
    const domListOfUInts& idx = poly->getP()->getValue();
    const domListOfFloats* v = qdFloats(pos_source);
    const domListOfFloats* tc = qdFloats(tc_source);
    const domListOfFloats* n = qdFloats(norm_source);
    if (!poly->getVcount())
    {
        return STATUS_BAD;
    }
    const domListOfUInts& vcount = poly->getVcount()->getValue();

    // The bounding box starts at the origin when there is no complete position to start from.
    QDVector4a first(0.f, 0.f, 0.f);
    if (v && v->getCount() >= 3)
    {
        first.set(float((*v)[0]), float((*v)[1]), float((*v)[2]));
    }
    const std::string material = qdMaterialName(poly->getMaterial());
    FaceBuilder builder;
    builder.reset(first);
    // Limits the warning about texture coordinates to one per call, however many vertices are
    // affected.
    bool log_tc_msg = true;

    // Runs on through all polygons and is not reset, since their tuples follow one another in the
    // same list.
    std::size_t cur_idx = 0;
    const std::size_t stride = std::size_t(idx_stride);
    for (std::size_t i = 0; i < vcount.getCount(); ++i)
    {
        const std::uint64_t vert_count = vcount[i];
        std::int32_t first_index = 0;
        std::int32_t last_index = 0;
        for (std::uint64_t j = 0; j < vert_count; ++j)
        {
            // The vertex counts may promise more tuples than the list holds.
            if (cur_idx + stride > idx.getCount())
            {
                QD_LOG_WARN() << "Polygon list shorter than its vertex counts.";
                return STATUS_BAD;
            }
            QDVolumeFace::VertexData cv;
            if (v && pos_offset >= 0)
            {
                QDVector4a p;
                if (!qdReadFinite3(*v, idx[cur_idx + std::size_t(pos_offset)], p,
                                   "Position index out of range in polylist.",
                                   "Found NaN while loading position data from DAE-Model, invalid model.",
                                   "PositionNaN", log_msg))
                {
                    return STATUS_BAD;
                }
                cv.setPosition(p);
            }
            if (tc && tc_offset >= 0)
            {
                const std::uint64_t tc_index = idx[cur_idx + std::size_t(tc_offset)];
                // A failed read leaves the coordinate as it was constructed, and the vertex is
                // kept.
                if (!qdRead2(*tc, tc_index, cv.mTexCoord) && log_tc_msg)
                {
                    QD_LOG_WARN() << "Texture coordinates data is not complete.";
                    qdAddDAEWarning(log_msg, "IncompleteTC");
                    log_tc_msg = false;
                }
            }
            if (n && norm_offset >= 0)
            {
                QDVector4a normal;
                if (!qdReadFinite3(*n, idx[cur_idx + std::size_t(norm_offset)], normal,
                                   "Normal index out of range in polylist.",
                                   "Found NaN while loading normals from DAE-Model, invalid model.",
                                   "NormalsNaN", log_msg))
                {
                    return STATUS_BAD;
                }
                cv.setNormal(normal);
            }
            cur_idx += stride;

            const QDVolumeFace::VertexMapData* same = builder.findSame(cv);
            // Copies the index out at once, because addNew below may move the entry that same
            // points to.
            std::int32_t index = same ? std::int32_t(same->mIndex) : -1;
            if (index < 0)
            {
                index = builder.addNew(cv);
                if (index < 0)
                {
                    // A polygon is not spread over two faces, so one that fills up the face before
                    // its last corner ends the load here.
                    return STATUS_OVERFLOW;
                }
            }

            // The first two corners are only remembered; each later one closes a triangle with the
            // first corner and the one before it. Corners a, b, c, d give a b c and a c d, so n
            // corners make n - 2 triangles, and one or two corners make none.
            if (j == 0)
            {
                first_index = index;
            }
            else if (j == 1)
            {
                last_index = index;
            }
            else
            {
                builder.indices.push_back(std::uint16_t(first_index));
                builder.indices.push_back(std::uint16_t(last_index));
                builder.indices.push_back(std::uint16_t(index));
                last_index = index;
            }

            // Faces are closed only between polygons, so that a polygon's fan
            // never names vertices of the face before it.
            if (j + 1 == vert_count && builder.indices.size() >= FACE_SPLIT_AT &&
                builder.indices.size() % 3 == 0)
            {
                // The size is counted in indices here: a face is closed once it has 65532 of them,
                // that is 21844 triangles, even if shared corners leave it with far fewer
                // vertices.
                builder.flush(face_list, materials, material, n != nullptr, tc != nullptr);
                builder.reset(first);
            }
        }
    }
    if (!builder.verts.empty())
    {
        builder.flush(face_list, materials, material, n != nullptr, tc != nullptr);
    }
    return STATUS_OK;
}

// Loads polygons that each have an index list of their own. All corners are first written out as
// plain triangles in vert_data, then numbered so that equal ones share an index. Indices beyond a
// source are clamped instead of refused, and the result is one face that is never split.
std::uint32_t load_face_from_dom_polygons(std::vector<QDVolumeFace>& face_list,
                                          std::vector<std::string>& materials, domPolygons* poly)
{
    const domInputLocalOffset_Array& inputs = poly->getInput_array();
    std::uint64_t offset = 0;
    std::int32_t pos_offset = -1;
    std::int32_t norm_offset = -1;
    std::int32_t tc_offset = -1;
    const domListOfFloats* v = nullptr;
    const domListOfFloats* n = nullptr;
    const domListOfFloats* t = nullptr;
    for (std::size_t i = 0; i < inputs.getCount(); ++i)
    {
        // The largest offset of all inputs fixes the tuple size, also when the input itself is not
        // loaded.
        offset = std::max<std::uint64_t>(offset, inputs[i]->getOffset());
        const std::string semantic = inputs[i]->getSemantic() ? inputs[i]->getSemantic() : "";
        if (semantic == COMMON_PROFILE_INPUT_VERTEX)
        {
            pos_offset = std::int32_t(inputs[i]->getOffset());
            domVertices* vertex = daeSafeCast<domVertices>(inputs[i]->getSource().getElement());
            if (!vertex)
            {
                return STATUS_BAD;
            }
            const domInputLocal_Array& v_inp = vertex->getInput_array();
            for (std::size_t k = 0; k < v_inp.getCount(); ++k)
            {
                const std::string v_sem = v_inp[k]->getSemantic() ? v_inp[k]->getSemantic() : "";
                // Only positions are taken from the vertices element in this loader; normals come
                // from an input of their own.
                if (v_sem == COMMON_PROFILE_INPUT_POSITION)
                {
                    domSource* src = daeSafeCast<domSource>(v_inp[k]->getSource().getElement());
                    if (!src)
                    {
                        return STATUS_BAD;
                    }
                    v = qdFloats(src);
                }
            }
        }
        else if (semantic == COMMON_PROFILE_INPUT_NORMAL)
        {
            norm_offset = std::int32_t(inputs[i]->getOffset());
            domSource* src = daeSafeCast<domSource>(inputs[i]->getSource().getElement());
            if (!src)
            {
                return STATUS_BAD;
            }
            n = qdFloats(src);
        }
        else if (semantic == COMMON_PROFILE_INPUT_TEXCOORD && inputs[i]->getSet() == 0)
        {
            // Just texture set 0 is loaded. Inputs of other sets have already been counted in the
            // tuple size above.
            tc_offset = std::int32_t(inputs[i]->getOffset());
            domSource* src = daeSafeCast<domSource>(inputs[i]->getSource().getElement());
            if (!src)
            {
                return STATUS_BAD;
            }
            t = qdFloats(src);
        }
    }
    const std::uint64_t stride = offset + 1;

    // The clamp keeps every read inside the array: the last whole value
    // group at most.
    const auto read = [](const domListOfFloats* values, std::uint64_t index, std::uint64_t width, float* out)
    {
        const std::uint64_t count = values ? values->getCount() : 0;
        for (std::uint64_t k = 0; k < width; ++k)
        {
            out[k] = 0.f;
        }
        // An array too short for one value group, or a missing one, yields zeros.
        if (count < width)
        {
            return;
        }
        // With 9 floats and a width of 3, index 5 asks for element 15 and is clamped to 9 - 3 = 6,
        // the third group. Callers cut the index to 32 bits, so the product cannot overflow 64
        // bits.
        const std::uint64_t m = std::min(index * width, count - width);
        for (std::uint64_t k = 0; k < width; ++k)
        {
            out[k] = float((*values)[m + k]);
        }
    };

    std::vector<QDVolumeFace::VertexData> vert_data;
    const domP_Array& p_array = poly->getP_array();
    for (std::size_t i = 0; i < p_array.getCount(); ++i)
    {
        const domListOfUInts& idx = p_array[i]->getValue();
        // A list shorter than one tuple holds no corner and is passed over.
        if (idx.getCount() < stride)
        {
            continue;
        }
        const std::uint64_t tuples = idx.getCount() / stride;
        for (std::uint64_t j = 0; j < tuples; ++j)
        {
            if (j > 2)
            {
                // From the fourth corner on, the fan's first corner and the latest one are
                // repeated before the new one is added. After a b c, corner d appends a c d; the
                // next corner e finds a three from the end and d last, and appends a d e. Both are
                // copied before the first push, which shifts positions counted from the end.
                const QDVolumeFace::VertexData v0 = vert_data[vert_data.size() - 3];
                const QDVolumeFace::VertexData v1 = vert_data[vert_data.size() - 1];
                vert_data.push_back(v0);
                vert_data.push_back(v1);
            }
            QDVolumeFace::VertexData vert;
            float f[3];
            if (v && pos_offset >= 0)
            {
                read(v, std::uint32_t(idx[j * stride + std::uint64_t(pos_offset)]), 3, f);
                vert.getPosition().set(f[0], f[1], f[2]);
            }
            if (n && norm_offset >= 0 && n->getCount() > 0)
            {
                read(n, std::uint32_t(idx[j * stride + std::uint64_t(norm_offset)]), 3, f);
                vert.getNormal().set(f[0], f[1], f[2]);
            }
            if (t && tc_offset >= 0 && t->getCount() > 0)
            {
                read(t, std::uint32_t(idx[j * stride + std::uint64_t(tc_offset)]), 2, f);
                vert.mTexCoord.set(f[0], f[1]);
            }
            vert_data.push_back(vert);
        }
    }
    if (vert_data.empty())
    {
        return STATUS_OK;
    }

    struct Less
    {
        bool operator()(const QDVolumeFace::VertexData& a, const QDVolumeFace::VertexData& b) const
        {
            return a < b;
        }
    };
    // Gives each distinct vertex its number, which is also its place in new_verts.
    std::map<QDVolumeFace::VertexData, std::uint32_t, Less> numbers;
    std::vector<QDVolumeFace::VertexData> new_verts;
    std::vector<std::uint16_t> indices;
    indices.reserve(vert_data.size());
    QDVector4a min = vert_data[0].getPosition();
    QDVector4a max = min;
    for (const QDVolumeFace::VertexData& vd : vert_data)
    {
        // The size before insertion is the number a new vertex would get; for a known vertex
        // emplace changes nothing and returns the old entry. Corners a b c a c d yield the indices
        // 0 1 2 0 2 3 and four vertices.
        auto [it, inserted] = numbers.emplace(vd, std::uint32_t(new_verts.size()));
        if (inserted)
        {
            // Refuses the 65535th distinct vertex, so the highest index is 65533. Nothing has been
            // appended to the caller's lists at this point, so an overflow leaves them unchanged.
            if (new_verts.size() + 1 >= MAX_FACE_VERTICES)
            {
                return STATUS_OVERFLOW;
            }
            new_verts.push_back(vd);
            min.setMin(min, vd.getPosition());
            max.setMax(max, vd.getPosition());
        }
        indices.push_back(std::uint16_t(it->second));
    }

    // Material and face are added only after all corners were numbered, and always as a pair.
    materials.push_back(qdMaterialName(poly->getMaterial()));
    face_list.emplace_back();
    QDVolumeFace& face = face_list.back();
    face.fillFromLegacyData(new_verts, indices);
    face.mExtents[0] = min;
    face.mExtents[1] = max;
    if (norm_offset < 0)
    {
        face.mNormals = nullptr;
    }
    if (tc_offset < 0)
    {
        face.mTexCoords = nullptr;
    }
    return STATUS_OK;
}
