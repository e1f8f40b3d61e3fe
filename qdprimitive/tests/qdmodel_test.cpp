/*
 * Exercises mesh models both as stored assets and in memory. Asset tests build small faces, write
 * them to a byte string, split that into header and body, unzip single blocks to compare exact
 * bytes, and load the whole string into a fresh model. Offsets in the header count from where the
 * header ends, which is why a body can be reused behind an altered header. The remaining tests
 * cover skin data, hull lists, face sorting, normalising, normals and validation, mostly on
 * hand-built values with results that can be worked out on paper.
 */
#include "qdmodel.h"

#include "qdlogcapture.h"
#include "qdsdserialize.h"
#include "qduziphelper.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{
using Bytes = std::vector<std::uint8_t>;

QDVolumeParams meshParams()
{
    QDVolumeParams params;
    params.setType(QD_PCODE_PROFILE_SQUARE, QD_PCODE_PATH_LINE);
    params.setSculptID(QDUUID("11111111-2222-3333-4444-555555555555"), QD_SCULPT_TYPE_MESH);
    return params;
}

// The face list is emptied explicitly, so a test sees just the faces it adds or loads. The detail
// given here decides which level block loadModel picks from an asset.
QDPointer<QDModel> makeModel(float detail = QDModel::LOD_HIGH)
{
    QDPointer<QDModel> model(new QDModel(meshParams(), detail));
    model->setNumVolumeFaces(0);
    return model;
}

// Fills a face from points (x, y, z) and an index list; normals point up,
// texture coordinates follow x and y.
void fillFace(QDVolumeFace& face, const std::vector<QDVector3>& points,
              const std::vector<std::uint16_t>& indices)
{
    face.resizeVertices(std::int32_t(points.size()));
    face.resizeIndices(std::int32_t(indices.size()));
    for (std::size_t i = 0; i < points.size(); ++i)
    {
        face.mPositions[i].set(points[i].mV[0], points[i].mV[1], points[i].mV[2]);
        face.mNormals[i].set(0.f, 0.f, 1.f);
        face.mTexCoords[i].set(points[i].mV[0], points[i].mV[1]);
    }
    for (std::size_t i = 0; i < indices.size(); ++i)
    {
        face.mIndices[i] = indices[i];
    }
    // With no points there is no first position to start from, so the extents are left alone.
    // Starting at a real point and not at zero gives the quad a z range of 5 to 5.
    if (!points.empty())
    {
        QDVector4a min = face.mPositions[0];
        QDVector4a max = min;
        for (std::size_t i = 1; i < points.size(); ++i)
        {
            min.setMin(min, face.mPositions[i]);
            max.setMax(max, face.mPositions[i]);
        }
        face.mExtents[0] = min;
        face.mExtents[1] = max;
    }
}

// x spans 0 to 2 and y 0 to 4, while z is constant at 5, which gives the quantising tests an axis
// of zero width.
const std::vector<QDVector3> kQuad = {{0.f, 0.f, 5.f}, {2.f, 0.f, 5.f}, {2.f, 4.f, 5.f}, {0.f, 4.f, 5.f}};
const std::vector<std::uint16_t> kQuadIndices = {0, 1, 2, 0, 2, 3};

// A model whose faces are all the quad.
QDPointer<QDModel> makeQuadModel(std::int32_t faces = 1, float detail = QDModel::LOD_HIGH)
{
    QDPointer<QDModel> model = makeModel(detail);
    model->setNumVolumeFaces(faces);
    for (std::int32_t i = 0; i < faces; ++i)
    {
        fillFace(model->getVolumeFace(i), kQuad, kQuadIndices);
    }
    return model;
}

struct Asset
{
    std::string bytes;
    QDSD header;
    std::size_t header_size = 0;
};

Asset parse(const std::string& bytes)
{
    Asset asset;
    asset.bytes = bytes;
    std::istringstream in(bytes);
    EXPECT_GT(QDSDSerialize::fromBinary(asset.header, in, 1 << 20), 0);
    // Relies on the reader consuming exactly the header, so the stream position is its length.
    asset.header_size = std::size_t(in.tellg());
    return asset;
}

// The decompressed value of a block, found by its header entry alone.
QDSD block(const Asset& asset, const char* name)
{
    // Offset and size are used without a range check, so this helper is for well-formed assets;
    // altered headers go through load instead.
    const std::size_t offset = std::size_t(asset.header[name]["offset"].asInteger());
    const std::int32_t size = asset.header[name]["size"].asInteger();
    QDSD out;
    EXPECT_EQ(QDUZipHelper::UNZIP_OK,
              QDUZipHelper::unzip_qdsd(
                  out, reinterpret_cast<const std::uint8_t*>(asset.bytes.data()) + asset.header_size + offset,
                  size));
    return out;
}

// The three level slots after the high one stay null, so their blocks are left out. The header is
// also returned through the pointer, which is the way to get at it when nowrite leaves the output
// empty.
std::string write(QDModel* high, const QDModel::Decomposition& decomp = QDModel::Decomposition(),
                  bool skin = false, QDModel* physics = nullptr, std::int32_t submodel = 0,
                  bool nowrite = false, QDSD* header = nullptr)
{
    std::ostringstream out;
    const QDSD h = QDModel::writeModel(out, physics, high, nullptr, nullptr, nullptr, decomp, skin, false,
                                       false, nowrite, false, submodel);
    if (header)
    {
        *header = h;
    }
    return out.str();
}

QDPointer<QDModel> load(const std::string& bytes, float detail, bool expect = true)
{
    QDPointer<QDModel> model = makeModel(detail);
    std::istringstream in(bytes);
    EXPECT_EQ(expect, model->loadModel(in));
    return model;
}

} // namespace

TEST(QDModelAssetTest, LevelBlockQuantisesAgainstTheBox)
{
    QDPointer<QDModel> high = makeModel();
    high->setNumVolumeFaces(2);
    fillFace(high->getVolumeFace(0), kQuad, kQuadIndices);
    // Two distinct points cannot span a triangle, so this face is written as a NoGeometry marker
    // with no other keys.
    fillFace(high->getVolumeFace(1), {{1.f, 1.f, 5.f}, {1.f, 2.f, 5.f}}, {0, 1, 0});

    const Asset asset = parse(write(high.get()));
    EXPECT_FALSE(asset.header.has("skin"));
    EXPECT_FALSE(asset.header.has("lowest_lod"));
    EXPECT_EQ(0, asset.header["high_lod"]["offset"].asInteger());
    EXPECT_EQ(asset.bytes.size() - asset.header_size,
              std::size_t(asset.header["high_lod"]["size"].asInteger()));

    const QDSD faces = block(asset, "high_lod");
    ASSERT_EQ(2u, faces.size());
    // A corner takes six bytes, three 16-bit values with the low byte first. For (2, 0, 5) that is
    // 65535 * (2 - 0) / (2 - 0) = FFFF for x, then 0 and 0.
    const Bytes positions = faces[0]["Position"].asBinary();
    // x 0..2, y 0..4, z flat at 5: corners at 0 and 65535, flat axis 0.
    const Bytes expected_positions = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00,
                                      0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00};
    EXPECT_EQ(expected_positions, positions);
    // Normals map -1..1 onto 0..65535: 0 lands on 32767.5 and is cut to 7FFF, 1 becomes FFFF.
    const Bytes expected_normal = {0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0xFF};
    EXPECT_EQ(expected_normal,
              Bytes(faces[0]["Normal"].asBinary().begin(), faces[0]["Normal"].asBinary().begin() + 6));
    EXPECT_EQ(Bytes({0, 0, 1, 0, 2, 0, 0, 0, 2, 0, 3, 0}), faces[0]["TriangleList"].asBinary());
    EXPECT_EQ(5.0, faces[0]["PositionDomain"]["Min"][2].asReal());
    EXPECT_TRUE(faces[1]["NoGeometry"].asBoolean());
    EXPECT_EQ(1u, faces[1].size());

    QDPointer<QDModel> back = load(asset.bytes, QDModel::LOD_HIGH);
    ASSERT_EQ(2, back->getNumVolumeFaces());
    const QDVolumeFace& face = back->getVolumeFace(0);
    ASSERT_EQ(4, face.mNumVertices);
    // Vertices may be reordered for the vertex cache: check the set.
    bool found_max = false;
    for (std::int32_t i = 0; i < face.mNumVertices; ++i)
    {
        EXPECT_EQ(5.f, face.mPositions[i][2]) << "a flat axis decodes to its minimum exactly";
        found_max |= face.mPositions[i][0] == 2.f && face.mPositions[i][1] == 4.f;
    }
    EXPECT_TRUE(found_max);
    // The marker loads as one vertex with three zero indices, so the face keeps its slot and the
    // numbering of faces is preserved.
    const QDVolumeFace& empty = back->getVolumeFace(1);
    EXPECT_EQ(1, empty.mNumVertices);
    ASSERT_EQ(3, empty.mNumIndices);
    EXPECT_EQ(0, empty.mIndices[2]);
}

TEST(QDModelAssetTest, SkinWeightsBytesAndReadBack)
{
    QDPointer<QDModel> high = makeModel();
    high->setNumVolumeFaces(1);
    fillFace(high->getVolumeFace(0), {{0.f, 0.f, 0.f}, {1.f, 0.f, 0.f}, {0.f, 1.f, 0.f}}, {0, 1, 2});
    // The three vertices cover no influence, more than four, and one. Joint 300 cannot be held in
    // the single joint byte and is left out, which brings the second list down to four.
    high->mSkinWeights[QDVector3(0.f, 0.f, 0.f)] = {};
    high->mSkinWeights[QDVector3(1.f, 0.f, 0.f)] = {{0, 1.f}, {1, 0.f}, {300, 0.5f}, {2, 0.25f}, {3, 0.5f}};
    high->mSkinWeights[QDVector3(0.f, 1.f, 0.f)] = {{7, 0.5f}};
    high->mSkinInfo.mJointNames = {"mPelvis"};
    high->mSkinInfo.mJointNums = {-1};
    // One matrix per joint name: if the counts differ, the joint bindings are dropped on writing
    // and reading.
    high->mSkinInfo.mInvBindMatrix.resize(1);
    high->mSkinInfo.mInvBindMatrix[0].setIdentity();
    high->mSkinInfo.mPelvisOffset = 0.5f;

    const Asset asset = parse(write(high.get(), QDModel::Decomposition(), true));
    EXPECT_EQ(0, asset.header["skin"]["offset"].asInteger());
    EXPECT_EQ(asset.header["skin"]["size"].asInteger(), asset.header["high_lod"]["offset"].asInteger());
    const Bytes weights = block(asset, "high_lod")[0]["Weights"].asBinary();
    // An influence is a joint byte and a 16-bit weight, low byte first, with 0xFF closing a list
    // shorter than four. 0.25 * 65535 = 16383.75 is cut to 3FFF and 0.5 to 7FFF.
    const Bytes expected = {0xFF, // no influences
                            0x00, 0xFF, 0xFF, 0x01, 0x00, 0x00,
                            0x02, 0xFF, 0x3F, 0x03, 0xFF, 0x7F, // four, no end
                            0x07, 0xFF, 0x7F, 0xFF};
    EXPECT_EQ(expected, weights);
    const QDSD skin = block(asset, "skin");
    EXPECT_EQ("mPelvis", skin["joint_names"][0].asString());
    EXPECT_EQ(16u, skin["bind_shape_matrix"].size());
    EXPECT_FALSE(skin.has("pelvis_offset")) << "joint positions were not uploaded";

    QDPointer<QDModel> back = load(asset.bytes, QDModel::LOD_HIGH);
    ASSERT_EQ(1u, back->mSkinInfo.mJointNames.size());
    EXPECT_EQ(-1, back->mSkinInfo.mJointNums[0]);
    // The keys are decoded positions and at() needs an exact match; these corners lie on the ends
    // of the box, so they survive quantising unchanged. The empty list comes back with joint 0 as
    // its one influence.
    const QDModel::weight_list& none = back->mSkinWeights.at(QDVector3(0.f, 0.f, 0.f));
    ASSERT_EQ(1u, none.size());
    EXPECT_EQ(0, none[0].mJointIdx);
    EXPECT_FLOAT_EQ(0.999f, none[0].mWeight);
    const QDModel::weight_list& four = back->mSkinWeights.at(QDVector3(1.f, 0.f, 0.f));
    ASSERT_EQ(4u, four.size());
    EXPECT_NEAR(0.999f, four[0].mWeight, 1e-4f) << "a full weight reads back below one";
    EXPECT_EQ(1, four[1].mJointIdx);
    EXPECT_NEAR(0.001f, four[1].mWeight, 1e-4f) << "a zero weight reads back as the floor";
}

TEST(QDModelAssetTest, HeaderOnlySubmodelsAndPhysics)
{
    QDPointer<QDModel> high = makeQuadModel();
    QDPointer<QDModel> physics = makeQuadModel(1, QDModel::LOD_PHYSICS);

    QDSD header_only;
    EXPECT_EQ("", write(high.get(), QDModel::Decomposition(), false, physics.get(), 0, true, &header_only));
    const Asset real = parse(write(high.get(), QDModel::Decomposition(), false, physics.get()));
    EXPECT_EQ(real.header["high_lod"]["size"].asInteger(), header_only["high_lod"]["size"].asInteger());
    EXPECT_EQ(real.header["physics_mesh"]["offset"].asInteger(),
              header_only["physics_mesh"]["offset"].asInteger());

    // A nonzero submodel id suppresses the physics level even though a physics model is passed.
    // The convex block is still there, but unzips to an undefined value and loads as no hulls.
    const Asset sub = parse(write(high.get(), QDModel::Decomposition(), false, physics.get(), 3));
    EXPECT_EQ(3, sub.header["submodel_id"].asInteger());
    EXPECT_FALSE(sub.header.has("physics_mesh"));
    ASSERT_TRUE(sub.header.has("physics_convex"));
    EXPECT_TRUE(block(sub, "physics_convex").isUndefined());
    QDPointer<QDModel> sub_back = load(sub.bytes, QDModel::LOD_HIGH);
    EXPECT_EQ(3, sub_back->mSubmodelID);
    EXPECT_TRUE(sub_back->mPhysics.mHull.empty());

    QDModel::Decomposition decomp;
    decomp.mHull.push_back({});
    // 256 points is the most one hull's count byte can express: 256 wraps to 0, and the reader
    // takes 0 as 256. The points repeat after 105 steps, yet the repeats count as points of their
    // own.
    for (int i = 0; i < 256; ++i)
    {
        decomp.mHull[0].emplace_back(float(i % 7), float(i % 5), float(i % 3));
    }
    decomp.mBaseHull = {{0.f, 0.f, 0.f}, {6.f, 4.f, 2.f}};
    const Asset hulls = parse(write(high.get(), decomp, false, physics.get(), 3));
    EXPECT_FALSE(hulls.header.has("physics_mesh")) << "hulls replace the physics level";
    // Submodel 3 was passed here too, but with real hulls present the id is not written.
    EXPECT_FALSE(hulls.header.has("submodel_id"));
    const QDSD convex = block(hulls, "physics_convex");
    EXPECT_EQ(Bytes({0x00}), convex["HullList"].asBinary());
    QDPointer<QDModel> hull_back = load(hulls.bytes, QDModel::LOD_HIGH);
    ASSERT_EQ(1u, hull_back->mPhysics.mHull.size());
    EXPECT_EQ(256u, hull_back->mPhysics.mHull[0].size());
    // Point 6 is (6, 1, 0); its x is the upper end of the box and so decodes exactly.
    EXPECT_EQ(6.f, hull_back->mPhysics.mHull[0][6].mV[0]);
    EXPECT_EQ(256u, hull_back->mHullPoints);

    std::ostringstream slm;
    QDModel::writeModel(slm, physics.get(), high.get(), nullptr, nullptr, nullptr, decomp, false, false,
                        false, false, true);
    EXPECT_TRUE(parse(slm.str()).header.has("physics_mesh")) << "kept in the save-file form";
}

TEST(QDModelAssetTest, LevelSelectionByDetail)
{
    QDPointer<QDModel> high = makeQuadModel();
    // The physics model has two faces and the other one, so the face count shows which block was
    // read. A detail of 7 reaches the physics level; no medium level was written, so asking for it
    // fails.
    QDPointer<QDModel> physics = makeQuadModel(2, QDModel::LOD_PHYSICS);
    std::ostringstream out;
    QDModel::writeModel(out, physics.get(), high.get(), nullptr, nullptr, high.get(),
                        QDModel::Decomposition(), false, false, false);
    EXPECT_EQ(2, load(out.str(), 7.f)->getNumVolumeFaces());
    EXPECT_EQ(1, load(out.str(), -1.f)->getNumVolumeFaces());
    qdtest::LogCapture log;
    load(out.str(), QDModel::LOD_MEDIUM, false);
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "LoD data is invalid!"));
}

TEST(QDModelAssetTest, HostileAssetsAreRefused)
{
    QDPointer<QDModel> high = makeQuadModel();
    const Asset good = parse(write(high.get()));

    // Puts a different header in front of the good body. Its length may change freely because
    // offsets count from its end; keep_body below the full size cuts the block short.
    const auto with_header = [&good](const QDSD& header, std::size_t keep_body)
    {
        std::ostringstream out;
        QDSDSerialize::toBinary(header, out);
        out << good.bytes.substr(good.header_size, keep_body);
        return out.str();
    };
    // A negative offset is turned away before reading, while one beyond the data passes that check
    // and fails when the block is unpacked, hence the two warnings below.
    QDSD negative = good.header;
    negative["high_lod"]["offset"] = -5;
    QDSD beyond = good.header;
    beyond["high_lod"]["offset"] = 1 << 30;
    const std::size_t body = good.bytes.size() - good.header_size;

    struct Case
    {
        const char* what;
        std::string bytes;
        const char* warning;
    };
    const Case cases[] = {
        {"garbage", "not a mesh at all", "Mesh header parse error.  Not a valid mesh asset!"},
        {"empty", "", "Mesh header parse error.  Not a valid mesh asset!"},
        {"negative offset", with_header(negative, body), "LoD data is invalid!"},
        {"offset past the end", with_header(beyond, body), "unpackVolumeFaces failed!"},
        {"cut block", with_header(good.header, body / 2), "unpackVolumeFaces failed!"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        qdtest::LogCapture log;
        QDPointer<QDModel> model = load(c.bytes, QDModel::LOD_HIGH, false);
        EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, c.warning));
        EXPECT_EQ(-1, model->getSculptLevel());
    }

    // A size beyond the bytes present reads only what is there.
    QDSD huge = good.header;
    // The compressed data marks its own end, so an overstated size still yields the face.
    huge["high_lod"]["size"] = 0x7FFFFFFF;
    EXPECT_EQ(1, load(with_header(huge, body), QDModel::LOD_HIGH)->getNumVolumeFaces());
}

TEST(QDMeshSkinInfoTest, ReadingRules)
{
    QDSD skin;
    // Two names against a single matrix: both lists are dropped with a warning, while the shape
    // matrix and pelvis offset are still read.
    skin["joint_names"].append("a");
    skin["joint_names"].append("b");
    QDSD m = QDSD::emptyArray();
    for (int i = 0; i < 16; ++i)
    {
        m.append(i == 0 || i == 5 || i == 10 || i == 15 ? 1.0 : 0.0);
    }
    skin["inverse_bind_matrix"].append(m);
    QDSD shape = m;
    shape[12] = 3.0;
    skin["bind_shape_matrix"] = shape;
    skin["pelvis_offset"] = 0.25;
    qdtest::LogCapture log;
    const QDMeshSkinInfo info(QDUUID("11111111-2222-3333-4444-555555555555"), skin);
    EXPECT_TRUE(
        log.contains(QDError::LEVEL_WARN, "Joints vs bind matrix count mismatch. Dropping joint bindings."));
    EXPECT_TRUE(info.mJointNames.empty());
    EXPECT_TRUE(info.mInvBindMatrix.empty());
    EXPECT_EQ(3.f, info.mBindShapeMatrix.getF32ptr()[12]);
    EXPECT_EQ(0.25f, info.mPelvisOffset);
    EXPECT_FALSE(info.mLockScaleIfJointPosition);

    skin["inverse_bind_matrix"].append(m);
    const QDMeshSkinInfo whole(QDUUID(), skin);
    EXPECT_EQ(2u, whole.mJointNames.size());
    EXPECT_EQ(183u + 48u + 2u + 8u + 128u, whole.sizeBytes());
    QDSD renamed = skin;
    renamed["joint_names"][1] = "c";
    EXPECT_NE(whole.mHash, QDMeshSkinInfo(QDUUID(), renamed).mHash);
    EXPECT_EQ(whole.mHash, QDMeshSkinInfo(QDUUID(), skin).mHash);
}

TEST(QDMeshSkinInfoTest, MismatchedBindingsAreNotWritten)
{
    QDMeshSkinInfo info;
    info.mJointNames = {"mPelvis", "mTorso"};
    info.mJointNums = {-1, -1};
    info.mInvBindMatrix.resize(1);
    // One alternate matrix for two names is a mismatch too, yet it is still written; only the
    // names and inverse matrices are held back.
    info.mAlternateBindMatrix.resize(1);
    qdtest::LogCapture log;
    const QDSD sd = info.asQDSD(true, false);
    EXPECT_TRUE(
        log.contains(QDError::LEVEL_WARN, "Joints vs bind matrix count mismatch. Dropping joint bindings."));
    EXPECT_FALSE(sd.has("joint_names"));
    EXPECT_FALSE(sd.has("inverse_bind_matrix"));
    EXPECT_TRUE(sd.has("bind_shape_matrix"));
    EXPECT_EQ(1u, sd["alt_inverse_bind_matrix"].size());
}

TEST(QDDecompositionTest, HostileHullListsStopAtTheData)
{
    QDSD sd;
    // A point takes six bytes, so the first hull uses 18 of the 30. The second asks for 1200 with
    // 12 left and is dropped whole instead of being cut to two points.
    sd["HullList"] = QDSD::Binary{3, 200};
    sd["Positions"] = QDSD::Binary(30, 0xFF);
    QDModel::Decomposition decomp(sd);
    ASSERT_EQ(1u, decomp.mHull.size()) << "the hull past the data is dropped";
    EXPECT_EQ(3u, decomp.mHull[0].size());
    EXPECT_TRUE(decomp.mBaseHull.empty());

    QDModel::Decomposition base_only;
    base_only.mBaseHull = {{-1.f, 0.f, 0.f}, {1.f, 2.f, 3.f}};
    const QDSD out = base_only.asQDSD();
    EXPECT_TRUE(out.has("BoundingVerts"));
    EXPECT_FALSE(out.has("HullList"));
    EXPECT_FALSE(out.has("Positions"));
    const QDModel::Decomposition back(out);
    ASSERT_EQ(2u, back.mBaseHull.size());
    EXPECT_EQ(3.f, back.mBaseHull[1].mV[2]);
    // With nothing to store the result is undefined, which is what the empty convex block of a
    // submodel unzips to.
    EXPECT_TRUE(QDModel::Decomposition().asQDSD().isUndefined());

    QDModel::Decomposition target;
    target.merge(&back);
    EXPECT_EQ(2u, target.mBaseHull.size());
    target.merge(nullptr);
}

TEST(QDModelTest, NamesAndStatus)
{
    EXPECT_EQ("status_no_error", QDModel::getStatusString(0));
    EXPECT_EQ("status_vertex_number_overflow", QDModel::getStatusString(1));
    EXPECT_EQ("bad_element", QDModel::getStatusString(2));
    EXPECT_EQ("", QDModel::getStatusString(3));
    EXPECT_EQ("", QDModel::getStatusString(42));
    QDPointer<QDModel> model = makeModel();
    model->mLabel = "file name";
    EXPECT_EQ("file name", model->getName());
    model->mRequestedLabel = "asked";
    EXPECT_EQ("asked", model->getName());
}

TEST(QDModelTest, SortTrimAndMatchMaterials)
{
    QDPointer<QDModel> model = makeModel();
    model->setNumVolumeFaces(4);
    // The x of the first vertex carries the original face number, which lets a face be followed
    // through sorting and trimming.
    for (int i = 0; i < 4; ++i)
    {
        fillFace(model->getVolumeFace(i), {{float(i), 0.f, 0.f}, {0.f, 1.f, 0.f}, {0.f, 0.f, 1.f}},
                 {0, 1, 2});
    }
    // Three names serve four faces. Sorted, the faces are 3 (no name), 1 (A), 2 (a2) and 0 (b),
    // and since the list stays at three entries, b falls off its end.
    model->mMaterialList = {"b", "A", "a2"};
    model->sortVolumeFacesByMaterialName();
    ASSERT_EQ(3u, model->mMaterialList.size());
    // Face 3 had no material name and sorts first; the list keeps its length.
    EXPECT_EQ(3.f, model->getVolumeFace(0).mPositions[0][0]);
    EXPECT_EQ((std::vector<std::string>{"", "A", "a2"}), model->mMaterialList);
    EXPECT_EQ(1.f, model->getVolumeFace(1).mPositions[0][0]);
    EXPECT_EQ(2.f, model->getVolumeFace(2).mPositions[0][0]);
    EXPECT_EQ(0.f, model->getVolumeFace(3).mPositions[0][0]);

    std::vector<QDVolumeFace> rest;
    // A size of 0 changes nothing; 3 moves the last face, originally number 0, into rest.
    model->trimVolumeFacesToSize(0, &rest);
    EXPECT_EQ(4, model->getNumVolumeFaces());
    model->trimVolumeFacesToSize(3, &rest);
    EXPECT_EQ(3, model->getNumVolumeFaces());
    ASSERT_EQ(1u, rest.size());
    EXPECT_EQ(0.f, rest[0].mPositions[0][0]);

    QDPointer<QDModel> ref = makeModel();
    ref->mMaterialList = {"a", "b"};
    QDPointer<QDModel> lod = makeModel();
    lod->setNumVolumeFaces(2);
    fillFace(lod->getVolumeFace(0), {{10.f, 0.f, 0.f}, {0.f, 1.f, 0.f}, {0.f, 0.f, 1.f}}, {0, 1, 2});
    fillFace(lod->getVolumeFace(1), {{20.f, 0.f, 0.f}, {0.f, 1.f, 0.f}, {0.f, 0.f, 1.f}}, {0, 1, 2});
    // The second face, x 20, has material a and must move to the front with it, so names and
    // geometry stay paired.
    lod->mMaterialList = {"b", "a"};
    std::int32_t a = 0;
    std::int32_t b = 0;
    EXPECT_TRUE(lod->matchMaterialOrder(ref.get(), a, b));
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), lod->mMaterialList);
    EXPECT_EQ(20.f, lod->getVolumeFace(0).mPositions[0][0]);

    // A subset of the reference materials is accepted, an unknown name is refused.
    lod->mMaterialList = {"a"};
    EXPECT_TRUE(lod->matchMaterialOrder(ref.get(), a, b));
    EXPECT_EQ((std::vector<std::string>{"a"}), lod->mMaterialList);
    lod->mMaterialList = {"c"};
    qdtest::LogCapture log;
    EXPECT_FALSE(lod->matchMaterialOrder(ref.get(), a, b));
    EXPECT_TRUE(log.contains(QDError::LEVEL_INFO, "Could not find material c in reference model"));
    ref->mMaterialList = {"b", "c", "a"};
    lod->mMaterialList = {"a", "b"};
    EXPECT_TRUE(lod->matchMaterialOrder(ref.get(), a, b));
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), lod->mMaterialList) << "sets differ: nothing reordered";
}

TEST(QDModelTest, NormaliseIntoTheUnitCube)
{
    QDPointer<QDModel> model = makeQuadModel();
    // A zero-length normal would divide by zero if it were normalised without a check.
    model->getVolumeFace(0).mNormals[1].clear();
    model->normalizeVolumeFaces();
    QDVector3 scale;
    QDVector3 translation;
    model->getNormalizedScaleTranslation(scale, translation);
    // Scale is the size of the box and translation its centre. The flat z axis has size 0 and
    // takes scale 1, which avoids a division by zero; corner (2, 4, 5) becomes (0.5, 0.5, 0).
    EXPECT_EQ(QDVector3(2.f, 4.f, 1.f), scale);
    EXPECT_EQ(QDVector3(1.f, 2.f, 5.f), translation);
    const QDVolumeFace& face = model->getVolumeFace(0);
    for (std::int32_t i = 0; i < face.mNumVertices; ++i)
    {
        EXPECT_LE(std::fabs(face.mPositions[i][0]), 0.5f);
        EXPECT_LE(std::fabs(face.mPositions[i][1]), 0.5f);
        EXPECT_EQ(0.f, face.mPositions[i][2]);
    }
    EXPECT_EQ(0.f, face.mNormals[1].getLength3()) << "a zero normal stays zero";
    EXPECT_FLOAT_EQ(1.f, face.mNormals[0].getLength3());
}

TEST(QDModelTest, GeneratedNormalsFollowTheCutoff)
{
    // Two triangles folded 90 degrees along the x axis.
    const std::vector<QDVector3> points = {
        {0.f, 0.f, 0.f}, {1.f, 0.f, 0.f}, {0.f, 1.f, 0.f}, {0.f, 0.f, 1.f}};
    QDPointer<QDModel> flat = makeModel();
    flat->setNumVolumeFaces(1);
    // Triangle 0 1 2 lies in the plane z = 0 and 1 0 3 in y = 0, sharing edge 0-1. With a cutoff
    // of 0 that edge is not smoothed, so normals point along y or z alone.
    fillFace(flat->getVolumeFace(0), points, {0, 1, 2, 1, 0, 3});
    flat->generateNormals(0.f);
    const QDVolumeFace& f = flat->getVolumeFace(0);
    for (std::int32_t i = 0; i < f.mNumVertices; ++i)
    {
        const float nz = std::fabs(f.mNormals[i][2]);
        const float ny = std::fabs(f.mNormals[i][1]);
        EXPECT_TRUE((nz > 0.999f && ny < 1e-3f) || (ny > 0.999f && nz < 1e-3f)) << "flat normals only";
    }
    QDPointer<QDModel> smooth = makeModel();
    smooth->setNumVolumeFaces(1);
    fillFace(smooth->getVolumeFace(0), points, {0, 1, 2, 1, 0, 3});
    // The cutoff is in radians: 3 exceeds the fold of about 1.57, so the edge averages both face
    // normals and y and z come out equal in size.
    smooth->generateNormals(3.f);
    const QDVolumeFace& s = smooth->getVolumeFace(0);
    for (std::int32_t i = 0; i < s.mNumVertices; ++i)
    {
        if (s.mPositions[i][1] == 0.f && s.mPositions[i][2] == 0.f)
        {
            EXPECT_NEAR(std::fabs(s.mNormals[i][1]), std::fabs(s.mNormals[i][2]), 1e-4f)
                << "shared edge vertices take the smoothed normal";
        }
    }
}

TEST(QDModelTest, JointInfluencesAndHullCentres)
{
    QDPointer<QDModel> model = makeModel();
    model->mSkinWeights[QDVector3(0.f, 0.f, 0.f)] = {{1, 0.5f}};
    model->mSkinWeights[QDVector3(0.f, 0.f, 5e-6f)] = {{2, 0.5f}};
    model->mSkinWeights[QDVector3(3.f, 0.f, 0.f)] = {{3, 0.5f}};
    EXPECT_EQ(1, model->getJointInfluences(QDVector3(0.f, 0.f, 6e-6f))[0].mJointIdx)
        << "the first key within tolerance wins over a nearer later one";
    // No key is within tolerance here, so the nearest one is used: x = 3 is 1 away, the others
    // about 2.
    EXPECT_EQ(3, model->getJointInfluences(QDVector3(2.f, 0.f, 0.f))[0].mJointIdx);

    model->setConvexHullDecomposition({{{0.f, 0.f, 0.f}, {2.f, 0.f, 0.f}},
                                       {{0.f, 4.f, 0.f}, {0.f, 4.f, 0.f}, {0.f, 4.f, 0.f}, {0.f, 4.f, 6.f}}});
    EXPECT_EQ(6u, model->mHullPoints);
    EXPECT_EQ(QDVector3(1.f, 0.f, 0.f), model->mHullCenter[0]);
    // The overall centre averages the six points, not the two hull centres: y is 4 * 4 / 6.
    // Averaging the centres (1, 0, 0) and (0, 4, 1.5) would give y = 2.
    EXPECT_EQ(QDVector3(2.f / 6.f, 16.f / 6.f, 1.f), model->mCenterOfHullCenters);
}

TEST(QDModelTest, Validation)
{
    QDPointer<QDModel> model = makeModel();
    qdtest::LogCapture log;
    EXPECT_FALSE(validate_model(model.get()));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Model has no faces!"));

    model->setNumVolumeFaces(1);
    QDVolumeFace& face = model->getVolumeFace(0);
    fillFace(face, {{0.f, 0.f, 0.f}, {1.f, 0.f, 0.f}, {0.f, 1.f, 0.f}}, {0, 1, 2});
    EXPECT_TRUE(validate_model(model.get()));
    // With three vertices the highest valid index is 2.
    face.mIndices[2] = 3;
    EXPECT_FALSE(validate_face(face));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Face has invalid index."));
    // Refilling also restores the good indices, so the only thing wrong is the count of four,
    // which is not a multiple of three.
    fillFace(face, {{0.f, 0.f, 0.f}, {1.f, 0.f, 0.f}, {0.f, 1.f, 0.f}}, {0, 1, 2, 0});
    EXPECT_FALSE(validate_face(face));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Face has invalid number of indices."));
    fillFace(face, {{0.f, 0.f, 0.f}}, {});
    EXPECT_FALSE(validate_model(model.get()));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Face has no indices."));
    fillFace(face, {}, {0, 0, 0});
    EXPECT_FALSE(validate_model(model.get()));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Face has no vertices."));

    const QDVector4a o(0.f, 0.f, 0.f);
    // Three points on a line have no area and are degenerate even at a tiny tolerance; legs of 1
    // and 2 at a right angle are not.
    EXPECT_TRUE(qd_is_degenerate(o, QDVector4a(1.f, 0.f, 0.f), QDVector4a(2.f, 0.f, 0.f), 1e-20f));
    EXPECT_FALSE(qd_is_degenerate(o, QDVector4a(1.f, 0.f, 0.f), QDVector4a(0.f, 2.f, 0.f), 1e-7f));
}
