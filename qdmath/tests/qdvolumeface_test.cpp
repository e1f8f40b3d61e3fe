/*
 * Exercises the geometry container behind one face of a volume, from raw storage up to generated
 * caps and sides. The earlier tests fill a face by hand from a short vertex list, run one
 * operation on it, and read the raw arrays and counts back. The tangent tests call the free
 * function on plain arrays, without a face. The build tests instead construct a whole volume from
 * profile and path parameters, pick a face by its kind bits, and compare counts, indices and edge
 * neighbours with formulas in the profile's point count. Faces picked this way belong to their
 * volume, so each test keeps the volume in a local pointer while it reads them.
 */
#include "qdvolumeface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "qdlogcapture.h"
#include "qdpointer.h"
#include "qdvolume.h"

namespace
{

// Plain aggregate, so a vertex can be written as eight numbers in braces: position, normal, then
// texture coordinate. The order of the fields is what gives those lists their meaning.
struct Vert
{
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};

// A face filled through the legacy records, the plainest way in.
void fill(QDVolumeFace& face, const std::vector<Vert>& verts, const std::vector<std::uint16_t>& indices)
{
    std::vector<QDVolumeFace::VertexData> records(verts.size());
    for (std::size_t i = 0; i < verts.size(); ++i)
    {
        records[i].setPosition(QDVector4a(verts[i].x, verts[i].y, verts[i].z));
        records[i].setNormal(QDVector4a(verts[i].nx, verts[i].ny, verts[i].nz));
        records[i].mTexCoord.set(verts[i].u, verts[i].v);
    }
    // The call gets a local copy of the indices, so the caller's const list stays out of its
    // reach.
    std::vector<std::uint16_t> idx(indices);
    face.fillFromLegacyData(records, idx);
}

// Reads mNumIndices entries through the raw pointer, so the count and the array must agree. After
// freeData() they do not: the count stays while the pointer is null.
std::vector<std::uint16_t> indicesOf(const QDVolumeFace& face)
{
    return std::vector<std::uint16_t>(face.mIndices, face.mIndices + face.mNumIndices);
}

// Compares x, y and z but not the fourth component. With the default tolerance of 0 the values
// must match exactly.
void expectVec(const QDVector4a& v, float x, float y, float z, float tolerance = 0.f)
{
    EXPECT_NEAR(x, v[0], tolerance);
    EXPECT_NEAR(y, v[1], tolerance);
    EXPECT_NEAR(z, v[2], tolerance);
}

// Unit square in the z = 0 plane with normals along +z and texture coordinates equal to x and y.
// The index list 0, 1, 2, 0, 2, 3 used with it splits the square along the diagonal from vertex 0
// to vertex 2.
const std::vector<Vert> kQuad = {
    {0, 0, 0, 0, 0, 1, 0, 0}, {1, 0, 0, 0, 0, 1, 1, 0}, {1, 1, 0, 0, 0, 1, 1, 1}, {0, 1, 0, 0, 0, 1, 0, 1}};

TEST(QDVolumeFaceTest, DefaultFaceIsEmptyWithUnitBox)
{
    QDVolumeFace face;
    EXPECT_EQ(0, face.mNumVertices);
    EXPECT_EQ(0, face.mNumIndices);
    EXPECT_EQ(nullptr, face.mPositions);
    EXPECT_EQ(nullptr, face.mIndices);
    EXPECT_EQ(nullptr, face.mOctree);
    EXPECT_FALSE(face.mOptimized);
    // Four components are checked, so the unused w of the box corners must hold -0.5 and 0.5 as
    // well.
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(-0.5f, face.mExtents[0][i]);
        EXPECT_EQ(0.5f, face.mExtents[1][i]);
    }
}

TEST(QDVolumeFaceTest, CopiesAreDeepAndSkipEdgesAndTextureExtents)
{
    QDVolumeFace src;
    fill(src, kQuad, {0, 1, 2, 0, 2, 3});
    src.mFaceID = 7;
    src.mKindMask = QDVolumeFace::FACE_SIDE;
    src.mExtents[1].set(2.f, 3.f, 4.f, 0.f);
    src.mEdge = {1, -1, 2};
    src.mTexCoordExtents[1].set(5.f, 6.f);
    ASSERT_TRUE(src.allocateTangents(4));
    ASSERT_TRUE(src.allocateWeights(4));
    for (int i = 0; i < 4; ++i)
    {
        // The vertex number goes into a different component of each array, so a shifted or partial
        // copy shows up: tangent 3 must end in w = 3 and weight 2 must begin with 2.5.
        src.mTangents[i].set(1.f, 0.f, 0.f, float(i));
        src.mWeights[i].set(float(i) + 0.5f, 0.f, 0.f, 0.f);
    }
    src.mWeightsCleaned = true;
    src.mOptimized = true;

    QDVolumeFace copy(src);
    QDVolumeFace assigned;
    // A value the source does not have, to tell an edge list left alone from one that was copied
    // or cleared.
    assigned.mEdge = {9};
    assigned = src;
    for (const QDVolumeFace* face : {&copy, &assigned})
    {
        EXPECT_EQ(7, face->mFaceID);
        EXPECT_EQ(std::uint32_t(QDVolumeFace::FACE_SIDE), face->mKindMask);
        EXPECT_EQ(4, face->mNumVertices);
        EXPECT_EQ(indicesOf(src), indicesOf(*face));
        EXPECT_NE(src.mPositions, face->mPositions);
        EXPECT_NE(src.mIndices, face->mIndices);
        expectVec(face->mPositions[2], 1, 1, 0);
        expectVec(face->mNormals[3], 0, 0, 1);
        EXPECT_EQ(QDVector2(0.f, 1.f), face->mTexCoords[3]);
        EXPECT_EQ(3.f, face->mTangents[3][3]);
        EXPECT_EQ(2.5f, face->mWeights[2][0]);
        EXPECT_TRUE(face->mWeightsCleaned);
        EXPECT_TRUE(face->mOptimized);
        EXPECT_EQ(3.f, face->mExtents[1][1]);
        // The source holds (5, 6) here, but both copies must keep the default value.
        EXPECT_EQ(QDVector2(), face->mTexCoordExtents[1]);
    }
    // Neither path takes the source's edges {1, -1, 2}: a constructed copy starts with none, and
    // an assigned face keeps the list it had. Code that needs edges on a copy has to supply them
    // itself.
    EXPECT_TRUE(copy.mEdge.empty());
    EXPECT_EQ(std::vector<std::int32_t>{9}, assigned.mEdge);

    // Writing through the copy must not reach the source, which proves separate storage and not
    // just a different pointer value.
    copy.mPositions[0].set(9.f, 9.f, 9.f);
    expectVec(src.mPositions[0], 0, 0, 0);

    // Assigning a face without tangents or weights drops ours.
    QDVolumeFace plain;
    fill(plain, kQuad, {0, 1, 2});
    assigned = plain;
    EXPECT_EQ(nullptr, assigned.mTangents);
    EXPECT_EQ(nullptr, assigned.mWeights);
    EXPECT_FALSE(assigned.mWeightsCleaned);
    EXPECT_EQ(3, assigned.mNumIndices);

    QDVolumeFace& self = assigned;
    // Self-assignment has to leave the arrays intact. Releasing the target's storage before
    // reading the source would lose the three indices and vertex 1 here.
    assigned = self;
    EXPECT_EQ(3, assigned.mNumIndices);
    expectVec(assigned.mPositions[1], 1, 0, 0);
}

// Freeing clears the array pointers but leaves the counts at 4 and 6, so a count above zero does
// not prove that there is data. Code that may run after freeData() has to test the pointers.
TEST(QDVolumeFaceTest, FreeDataKeepsCounts)
{
    QDVolumeFace face;
    fill(face, kQuad, {0, 1, 2, 0, 2, 3});
    face.allocateWeights(4);
    face.freeData();
    EXPECT_EQ(4, face.mNumVertices);
    EXPECT_EQ(6, face.mNumIndices);
    EXPECT_EQ(nullptr, face.mPositions);
    EXPECT_EQ(nullptr, face.mNormals);
    EXPECT_EQ(nullptr, face.mTexCoords);
    EXPECT_EQ(nullptr, face.mIndices);
    EXPECT_EQ(nullptr, face.mWeights);

    // Nothing is left to copy or reorder.
    QDVolumeFace copy(face);
    // The copy drops to zero counts because the source has no arrays, even though the source
    // itself still reports 4 and 6.
    EXPECT_EQ(0, copy.mNumVertices);
    EXPECT_EQ(0, copy.mNumIndices);
    // Reordering reports success on null arrays instead of following the stale index count.
    EXPECT_TRUE(face.cacheOptimize());
}

TEST(QDVolumeFaceTest, PushVertexGrowsDoublingAndKeepsVertices)
{
    QDVolumeFace face;
    // When a vertex does not fit, the new capacity is twice the count then needed: vertex 1 gives
    // 2, vertex 3 gives 6 and vertex 7 gives 14. The pushes in between reuse the free slots.
    const std::int32_t expectedCapacity[] = {2, 2, 6, 6, 6, 6, 14};
    for (int i = 0; i < 7; ++i)
    {
        face.pushVertex(QDVector4a(float(i), 0.f, 0.f), QDVector4a(0.f, 0.f, float(i)),
                        QDVector2(float(i), 1.f));
        EXPECT_EQ(i + 1, face.mNumVertices);
        EXPECT_EQ(expectedCapacity[i], face.mNumAllocatedVertices);
        // After the second push the block of 2 is full, so the push at i = 2 has to reallocate
        // while tangents are present.
        if (i == 1)
        {
            // Growing the block drops tangents.
            ASSERT_TRUE(face.allocateTangents(2));
        }
    }
    EXPECT_EQ(nullptr, face.mTangents);
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_EQ(float(i), face.mPositions[i][0]);
        EXPECT_EQ(float(i), face.mNormals[i][2]);
        EXPECT_EQ(QDVector2(float(i), 1.f), face.mTexCoords[i]);
    }
    // Texture coordinates start after room for 14 positions and 14 normals, at 16 bytes each, so
    // 448 bytes in. The offset follows the capacity of 14 and not the 7 vertices in use, so it
    // moves whenever the block grows.
    EXPECT_EQ(reinterpret_cast<char*>(face.mPositions) + 14 * 32, reinterpret_cast<char*>(face.mTexCoords));
}

TEST(QDVolumeFaceTest, VertexDataIsDeepAndOrdered)
{
    QDVolumeFace::VertexData a;
    a.setPosition(QDVector4a(1.f, 2.f, 3.f));
    a.setNormal(QDVector4a(0.f, 0.f, 1.f));
    a.mTexCoord.set(0.5f, 0.5f);

    QDVolumeFace::VertexData b(a);
    // Changes b through the reference returned by getPosition(); a must keep x = 1, so the two
    // records do not share storage.
    b.getPosition().set(7.f, 2.f, 3.f);
    EXPECT_EQ(1.f, a.getPosition()[0]);

    QDVolumeFace::VertexData c;
    c = a;
    const QDVolumeFace::VertexData& sameAsC = c;
    c = sameAsC;
    EXPECT_EQ(3.f, c.getPosition()[2]);

    // The flags give the expected results of a < other and other < a. Both false means that the
    // ordering treats the two records as equivalent.
    struct Case
    {
        const char* name;
        QDVector4a pos, normal;
        QDVector2 tc;
        bool less, greater;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The rows pin the priority of the comparison: position, then normal, then u, then v. In
    // "position x" 1 < 2 decides although the remaining fields of a are larger or equal, and in "u
    // before v" 0.5 < 0.6 decides although a has the larger v. Comparisons with NaN are false both
    // ways, so the last row falls through to fields that are equal.
    const Case cases[] = {
        {"equal", QDVector4a(1, 2, 3), QDVector4a(0, 0, 1), QDVector2(0.5f, 0.5f), false, false},
        {"position x", QDVector4a(2, 0, 0), QDVector4a(0, 0, 0), QDVector2(0, 0), true, false},
        {"normal z", QDVector4a(1, 2, 3), QDVector4a(0, 0, 0.5f), QDVector2(0.5f, 0.5f), false, true},
        {"u before v", QDVector4a(1, 2, 3), QDVector4a(0, 0, 1), QDVector2(0.6f, 0.f), true, false},
        {"v", QDVector4a(1, 2, 3), QDVector4a(0, 0, 1), QDVector2(0.5f, 0.4f), false, true},
        {"nan is never smaller", QDVector4a(nan, 2, 3), QDVector4a(0, 0, 1), QDVector2(0.5f, 0.5f), false,
         false},
    };
    for (const Case& cs : cases)
    {
        QDVolumeFace::VertexData other;
        other.setPosition(cs.pos);
        other.setNormal(cs.normal);
        other.mTexCoord = cs.tc;
        EXPECT_EQ(cs.less, a < other) << cs.name;
        EXPECT_EQ(cs.greater, other < a) << cs.name;
    }
}

TEST(QDVolumeFaceTest, VertexMapDataMatchesWithinTolerance)
{
    QDVolumeFace::VertexMapData m;
    m.setPosition(QDVector4a(1.f, 1.f, 1.f));
    m.setNormal(QDVector4a(0.f, 0.f, 1.f));
    m.mTexCoord.set(0.25f, 0.75f);

    QDVolumeFace::VertexData d;
    // Position and normal are each off by about 0.000005 in one component, which still counts as a
    // match. Further down, an offset of 0.00002 does not, so the limit lies between the two.
    d.setPosition(QDVector4a(1.000005f, 1.f, 1.f));
    d.setNormal(QDVector4a(0.f, 0.000005f, 1.f));
    d.mTexCoord.set(0.25f, 0.75f);
    EXPECT_TRUE(m == d);

    // Texture coordinates get no such tolerance: a difference of about 0.0000001 in v is enough to
    // keep the vertices apart.
    d.mTexCoord.set(0.25f, 0.7500001f);
    EXPECT_FALSE(m == d);
    // Puts v back first, so that the position is what makes the next comparison fail.
    d.mTexCoord.set(0.25f, 0.75f);
    d.getPosition().set(1.f, 1.f, 1.00002f);
    EXPECT_FALSE(m == d);

    // Orders by x, then y, then z: (0, 5, 5) comes before (1, 0, 0) because x settles it. Equal
    // positions must give false, as the strict ordering of a sorted container requires.
    QDVolumeFace::VertexMapData::ComparePosition less;
    EXPECT_TRUE(less(QDVector3(0, 5, 5), QDVector3(1, 0, 0)));
    EXPECT_TRUE(less(QDVector3(1, 0, 5), QDVector3(1, 1, 0)));
    EXPECT_TRUE(less(QDVector3(1, 1, 0), QDVector3(1, 1, 1)));
    EXPECT_FALSE(less(QDVector3(1, 1, 1), QDVector3(1, 1, 1)));
}

// Filling neither sorts nor welds: the index list 3, 2, 1 comes back as given, and vertex 0 stays
// although no index uses it.
TEST(QDVolumeFaceTest, FillFromLegacyDataCopiesRecordsInOrder)
{
    QDVolumeFace face;
    fill(face, kQuad, {3, 2, 1});
    EXPECT_EQ(4, face.mNumVertices);
    EXPECT_EQ(4, face.mNumAllocatedVertices);
    EXPECT_EQ((std::vector<std::uint16_t>{3, 2, 1}), indicesOf(face));
    expectVec(face.mPositions[2], 1, 1, 0);
    EXPECT_EQ(QDVector2(1.f, 0.f), face.mTexCoords[1]);

    // Refilling with empty lists must discard the earlier contents, leaving no vertices and a null
    // index pointer.
    fill(face, {}, {});
    EXPECT_EQ(0, face.mNumVertices);
    EXPECT_EQ(nullptr, face.mIndices);
}

// ---------------------------------------------------------------------------
// Welding

struct WeldCase
{
    const char* name;
    float angleCutoff;
    QDVector4a secondNormal;
    // Vertices expected to remain out of four. A result of 3 means that vertex 1 stayed apart; 2
    // means that vertices 0, 1 and 3 became one.
    std::int32_t vertices;
};

TEST(QDVolumeFaceTest, OptimizeWeldsByNormalCutoff)
{
    // Vertices 0, 1 and 3 share position and texture coordinate; 1 has a
    // normal given by the case, 3 a copy of 0's normal.
    const WeldCase cases[] = {
        {"right angle stays apart at 0.5", 0.5f, QDVector4a(1, 0, 0), 3},
        {"equal normals weld at 0.5", 0.5f, QDVector4a(0, 0, 1), 2},
        {"cutoff above 1 wants equal normals", 2.f, QDVector4a(0, 0.000005f, 1), 2},
        {"cutoff above 1 keeps nearby normals apart", 2.f, QDVector4a(0, 0.1f, 0.995f), 3},
    };
    for (const WeldCase& cs : cases)
    {
        QDVolumeFace face;
        fill(face,
             {{0, 0, 0, 0, 0, 1, 0, 0},
              {0, 0, 0, cs.secondNormal[0], cs.secondNormal[1], cs.secondNormal[2], 0, 0},
              {1, 1, 1, 0, 0, 1, 1, 1},
              {0, 0, 0, 0, 0, 1, 0, 0}},
             {0, 1, 2, 3, 2, 1});
        // Vertex 2 lies at (1, 1, 1), while the default box ends at 0.5, so the box is set to the
        // range of the points before optimizing.
        face.mExtents[0].set(0.f, 0.f, 0.f);
        face.mExtents[1].set(1.f, 1.f, 1.f);
        face.optimize(cs.angleCutoff);
        EXPECT_EQ(cs.vertices, face.mNumVertices) << cs.name;
        // Stops the test on a wrong count, because the checks below read index slots up to 4.
        ASSERT_EQ(6, face.mNumIndices) << cs.name;
        // Vertex 3 always welds onto vertex 0.
        EXPECT_EQ(face.mIndices[0], face.mIndices[3]) << cs.name;
        // Slots 2 and 4 both named vertex 2, so they must still name one common vertex after
        // renumbering. Later checks look that vertex up through the index, since its new number
        // depends on how many others merged.
        EXPECT_EQ(face.mIndices[2], face.mIndices[4]) << cs.name;
        expectVec(face.mPositions[face.mIndices[2]], 1, 1, 1);
        // Welding keeps the normals and texture coordinates of the face.
        ASSERT_NE(nullptr, face.mNormals) << cs.name;
        ASSERT_NE(nullptr, face.mTexCoords) << cs.name;
        expectVec(face.mNormals[face.mIndices[2]], 0, 0, 1);
        EXPECT_EQ(1.f, face.mTexCoords[face.mIndices[2]].mV[0]) << cs.name;
    }
}

TEST(QDVolumeFaceTest, OptimizeWithCutoffOneKeepsFace)
{
    QDVolumeFace face;
    fill(face, kQuad, {0, 1, 2, 0, 2, 3});
    face.mExtents[0].set(0.f, 0.f, 0.f);
    face.mExtents[1].set(1.f, 1.f, 1.f);
    // Remembers the address of the storage, so that a face rebuilt with equal contents would be
    // noticed too.
    const QDVector4a* before = face.mPositions;
    face.optimize(1.f);
    EXPECT_EQ(before, face.mPositions);
    EXPECT_EQ(4, face.mNumVertices);
    EXPECT_EQ((std::vector<std::uint16_t>{0, 1, 2, 0, 2, 3}), indicesOf(face));
}

TEST(QDVolumeFaceTest, OptimizeSubstitutesOutOfRangeIndexFirst)
{
    QDVolumeFace face;
    // Four vertices allow indices 0 to 3, so 4 is one past the end.
    fill(face, kQuad, {0, 1, 4});
    face.mExtents[0].set(0.f, 0.f, 0.f);
    face.mExtents[1].set(1.f, 1.f, 1.f);
    face.optimize(0.95f);
    // The bad index resolves to vertex 3, the last valid one, found at (0, 1, 0). The result holds
    // vertices 0, 1 and 3; vertex 2 is gone because no index refers to it.
    ASSERT_EQ(3, face.mNumVertices);
    expectVec(face.mPositions[face.mIndices[2]], 0, 1, 0);
}

TEST(QDVolumeFaceTest, CopiesKeepAbsentArraysAbsent)
{
    QDVolumeFace face;
    fill(face, kQuad, {0, 1, 2, 0, 2, 3});
    // An absent array is marked by its null pointer while the vertex count stays at 4. A copy has
    // to carry the null over and not create an array to match the count.
    face.mTexCoords = nullptr;
    QDVolumeFace copy(face);
    EXPECT_EQ(nullptr, copy.mTexCoords);
    ASSERT_NE(nullptr, copy.mNormals);
    // The copy still owns normals at this point, so the assignment has to remove an array that the
    // target has and the source lacks.
    face.mNormals = nullptr;
    copy = face;
    EXPECT_EQ(nullptr, copy.mNormals);
    EXPECT_EQ(nullptr, copy.mTexCoords);
    expectVec(copy.mPositions[2], kQuad[2].x, kQuad[2].y, kQuad[2].z);
}

TEST(QDVolumeFaceTest, OptimizeWithoutTextureCoordinatesEndsWithout)
{
    QDVolumeFace face;
    // Vertices 0 and 2 differ in u alone, 0.3 against 0.9. With texture coordinates present that
    // would keep them apart.
    fill(face, {{0, 0, 0, 0, 0, 1, 0.3f, 0}, {1, 0, 0, 0, 0, 1, 0, 0}, {0, 0, 0, 0, 0, 1, 0.9f, 0}},
         {0, 1, 2});
    face.mTexCoords = nullptr;
    face.mExtents[0].set(0.f, 0.f, 0.f);
    face.mExtents[1].set(1.f, 1.f, 1.f);
    face.optimize(0.95f);
    EXPECT_EQ(nullptr, face.mTexCoords);
    EXPECT_EQ(2, face.mNumVertices);
    // Without texture coordinates the two vertices at the origin are equal, so index 2 becomes 0
    // and two vertices remain.
    EXPECT_EQ((std::vector<std::uint16_t>{0, 1, 0}), indicesOf(face));
}

TEST(QDVolumeFaceTest, RemapDropsDuplicateVerticesAndTangents)
{
    QDVolumeFace face;
    fill(face,
         {{0, 0, 0, 0, 0, 1, 0, 0},
          {1, 0, 0, 0, 0, 1, 1, 0},
          {0, 0, 0, 0, 0, 1, 0, 0},
          {1, 1, 0, 0, 0, 1, 1, 1}},
         {0, 1, 3, 2, 3, 1});
    face.allocateTangents(4);
    // Remapping takes just the face itself, without a cutoff or a box set beforehand.
    face.remap();
    EXPECT_EQ(3, face.mNumVertices);
    EXPECT_EQ(3, face.mNumAllocatedVertices);
    // The four tangents were laid out for the old numbering, so they cannot stay beside three
    // renumbered vertices.
    EXPECT_EQ(nullptr, face.mTangents);
    // Vertices are numbered as they are first met and vertex 2 repeats vertex 0, so the old
    // numbers 0, 1, 2, 3 become 0, 1, 0, 2. That turns 0, 1, 3, 2, 3, 1 into 0, 1, 2, 0, 2, 1.
    EXPECT_EQ((std::vector<std::uint16_t>{0, 1, 2, 0, 2, 1}), indicesOf(face));
    expectVec(face.mPositions[2], 1, 1, 0);
    expectVec(face.mNormals[1], 0, 0, 1);
    EXPECT_EQ(QDVector2(1.f, 1.f), face.mTexCoords[2]);
}

// ---------------------------------------------------------------------------
// Tangents

TEST(QDVolumeFaceTest, TangentsFollowTextureMappingAndHandedness)
{
    const QDVector4a positions[4] = {QDVector4a(0, 0, 0), QDVector4a(1, 0, 0), QDVector4a(0, 1, 0),
                                     QDVector4a(5, 5, 5)};
    const QDVector4a normals[4] = {QDVector4a(0, 0, 1), QDVector4a(0, 0, 1), QDVector4a(0, 0, 1),
                                   QDVector4a(0, 0, 1)};
    const std::uint16_t indices[3] = {0, 1, 2};

    struct Case
    {
        const char* name;
        QDVector2 tc[3];
        // Expected x of the tangent and expected handedness in w; y and z are zero in both cases.
        float x, w;
    };
    // In the second row u falls as x grows, so the tangent is (-1, 0, 0). The normal crossed with
    // it points along -y while v grows along +y, which gives w = -1. In the first row the cross
    // product agrees with v and w is 1.
    const Case cases[] = {
        {"u along x", {QDVector2(0, 0), QDVector2(1, 0), QDVector2(0, 1)}, 1.f, 1.f},
        {"u against x", {QDVector2(1, 0), QDVector2(0, 0), QDVector2(1, 1)}, -1.f, -1.f},
    };
    for (const Case& cs : cases)
    {
        const QDVector2 tc[4] = {cs.tc[0], cs.tc[1], cs.tc[2], QDVector2()};
        QDVector4a tangents[4];
        CalculateTangentArray(4, positions, normals, tc, 1, indices, tangents);
        for (int i = 0; i < 3; ++i)
        {
            expectVec(tangents[i], cs.x, 0.f, 0.f, 0.001f);
            EXPECT_EQ(cs.w, tangents[i][3]) << cs.name;
        }
        // A vertex no triangle uses keeps a zero sum.
        EXPECT_EQ(0.f, tangents[3][0]);
        // With nothing accumulated there is no direction to normalize, so the result is the fixed
        // fallback (0, 0, 1) with w = 1.
        EXPECT_EQ(1.f, tangents[3][2]);
        EXPECT_EQ(1.f, tangents[3][3]);
    }
}

TEST(QDVolumeFaceTest, DegenerateTangentsFallBackToUp)
{
    const QDVector4a positions[3] = {QDVector4a(0, 0, 0), QDVector4a(1, 0, 0), QDVector4a(0, 1, 0)};
    const std::uint16_t indices[3] = {0, 1, 2};
    QDVector4a tangents[3];

    // Equal texture coordinates: no direction at all.
    const QDVector4a up[3] = {QDVector4a(0, 0, 1), QDVector4a(0, 0, 1), QDVector4a(0, 0, 1)};
    const QDVector2 same[3] = {QDVector2(0.5f, 0.5f), QDVector2(0.5f, 0.5f), QDVector2(0.5f, 0.5f)};
    CalculateTangentArray(3, positions, up, same, 1, indices, tangents);
    for (const QDVector4a& t : tangents)
    {
        EXPECT_TRUE(t.equals4(QDVector4a(0, 0, 1, 1), 0.f));
    }

    // Accumulated tangent along the normal itself.
    const QDVector4a alongX[3] = {QDVector4a(1, 0, 0), QDVector4a(1, 0, 0), QDVector4a(1, 0, 0)};
    const QDVector2 tc[3] = {QDVector2(0, 0), QDVector2(1, 0), QDVector2(0, 1)};
    CalculateTangentArray(3, positions, alongX, tc, 1, indices, tangents);
    for (const QDVector4a& t : tangents)
    {
        EXPECT_TRUE(t.equals4(QDVector4a(0, 0, 1, 1), 0.f));
    }

    // A triangle with a corner past the arrays is skipped.
    const std::uint16_t bad[3] = {0, 1, 9};
    CalculateTangentArray(3, positions, up, tc, 1, bad, tangents);
    EXPECT_TRUE(tangents[0].equals4(QDVector4a(0, 0, 1, 1), 0.f));
}

// ---------------------------------------------------------------------------
// Builders, through the volumes that use them

QDPointer<QDVolume> makeVolume(std::uint8_t profile, std::uint8_t path, float detail = 1.f,
                               float hollow = 0.f, float cutEnd = 1.f)
{
    QDVolumeParams params;
    params.setType(profile, path);
    params.setHollow(hollow);
    // The profile runs from 0 to cutEnd: 1 keeps it whole, 0.5 stops it halfway and leaves it
    // open.
    params.setBeginAndEndS(0.f, cutEnd);
    return new QDVolume(params, detail);
}

// Returns the first face that carries every bit of the mask, so FACE_CAP | FACE_TOP passes over a
// bottom cap. The result is null when nothing matches, and it points into the volume, so it must
// not outlive it.
const QDVolumeFace* findFace(const QDVolume& volume, std::uint32_t mask)
{
    for (std::int32_t i = 0; i < volume.getNumVolumeFaces(); ++i)
    {
        if ((volume.getVolumeFace(i).mKindMask & mask) == mask)
        {
            return &volume.getVolumeFace(i);
        }
    }
    return nullptr;
}

// The limit is exclusive, matching a vertex count. A face without indices passes.
bool indicesBelow(const QDVolumeFace& face, std::int32_t limit)
{
    for (std::int32_t i = 0; i < face.mNumIndices; ++i)
    {
        if (face.mIndices[i] >= limit)
        {
            return false;
        }
    }
    return true;
}

TEST(QDVolumeFaceBuildTest, UncutBoxCapsAreRegularGrids)
{
    for (float detail : {1.f, 4.f})
    {
        QDPointer<QDVolume> box = makeVolume(QD_PCODE_PROFILE_SQUARE, QD_PCODE_PATH_LINE, detail);
        // Grid cells along one side of the square. The profile repeats its first point at the end,
        // so one point is taken off before dividing by four sides: 5 points give g = 1, hence 4
        // vertices and 6 indices.
        const std::int32_t g = (box->getProfile().count() - 1) / 4;
        for (std::uint32_t which :
             {std::uint32_t(QDVolumeFace::FACE_TOP), std::uint32_t(QDVolumeFace::FACE_BOTTOM)})
        {
            const QDVolumeFace* cap = findFace(*box, QDVolumeFace::FACE_CAP | which);
            ASSERT_NE(nullptr, cap) << detail;
            EXPECT_EQ((g + 1) * (g + 1), cap->mNumVertices) << detail;
            EXPECT_EQ(6 * g * g, cap->mNumIndices) << detail;
            // One neighbour entry per triangle edge, which comes to the same number as the
            // indices: two triangles of three edges in each cell.
            EXPECT_EQ(std::size_t(6 * g * g), cap->mEdge.size()) << detail;
            EXPECT_TRUE(indicesBelow(*cap, cap->mNumVertices));
            const float z = which == QDVolumeFace::FACE_TOP ? 1.f : -1.f;
            for (std::int32_t i = 0; i < cap->mNumVertices; ++i)
            {
                expectVec(cap->mNormals[i], 0.f, 0.f, z, 0.001f);
                EXPECT_EQ(z * 0.5f, cap->mPositions[i][2]);
            }
            // The grid spans the whole unit square.
            expectVec(cap->mExtents[0], -0.5f, -0.5f, z * 0.5f, 0.00001f);
            expectVec(cap->mExtents[1], 0.5f, 0.5f, z * 0.5f, 0.00001f);
        }
    }
}

TEST(QDVolumeFaceBuildTest, CapsFanOrZigZagByShape)
{
    struct Case
    {
        const char* name;
        float hollow, cutEnd;
        // Offsets from the profile's point count n: vertices added beyond the profile, and how far
        // the number of triangles falls short of n. The solid circle adds a centre and makes one
        // triangle for each of the n - 1 gaps between neighbouring points. The other two use just
        // the profile points, and n points give n - 2 triangles.
        std::int32_t extraVertices, triangleDeficit;
        bool fanAroundLast;
    };
    const Case cases[] = {
        {"solid circle fans around its centre", 0.f, 1.f, 1, 1, true},
        {"open circle fans around its last point", 0.f, 0.5f, 0, 2, true},
        {"hollow circle zig-zags", 0.5f, 1.f, 0, 2, false},
    };
    for (const Case& cs : cases)
    {
        QDPointer<QDVolume> cyl =
            makeVolume(QD_PCODE_PROFILE_CIRCLE, QD_PCODE_PATH_LINE, 1.f, cs.hollow, cs.cutEnd);
        const std::int32_t n = cyl->getProfile().count();
        const QDVolumeFace* cap = findFace(*cyl, QDVolumeFace::FACE_CAP | QDVolumeFace::FACE_TOP);
        ASSERT_NE(nullptr, cap) << cs.name;
        EXPECT_EQ(n + cs.extraVertices, cap->mNumVertices) << cs.name;
        EXPECT_EQ(3 * (n - cs.triangleDeficit), cap->mNumIndices) << cs.name;
        EXPECT_TRUE(indicesBelow(*cap, cap->mNumVertices)) << cs.name;
        for (std::int32_t t = 0; t < cap->mNumIndices; t += 3)
        {
            const std::uint16_t* tri = cap->mIndices + t;
            EXPECT_TRUE(tri[0] != tri[1] && tri[1] != tri[2] && tri[0] != tri[2]) << cs.name;
            // A fan stores its shared corner first in each triangle, and that corner is the last
            // vertex in the array. In the solid case this is the added centre, in the open case
            // the last profile point.
            if (cs.fanAroundLast)
            {
                EXPECT_EQ(cap->mNumVertices - 1, tri[0]) << cs.name;
            }
        }
        expectVec(cap->mNormals[0], 0.f, 0.f, 1.f, 0.001f);
    }

    QDPointer<QDVolume> cyl = makeVolume(QD_PCODE_PROFILE_CIRCLE, QD_PCODE_PATH_LINE);
    const QDVolumeFace* cap = findFace(*cyl, QDVolumeFace::FACE_CAP | QDVolumeFace::FACE_BOTTOM);
    ASSERT_NE(nullptr, cap);
    const QDVector4a& centre = cap->mPositions[cap->mNumVertices - 1];
    EXPECT_TRUE(centre.equals3(*cap->mCenter, 0.f));
    EXPECT_EQ(QDVector2(0.5f, 0.5f), cap->mTexCoords[cap->mNumVertices - 1]);
    expectVec(cap->mNormals[0], 0.f, 0.f, -1.f, 0.001f);
}

TEST(QDVolumeFaceBuildTest, DegenerateCapTakesTheUpAxis)
{
    // A path scale of zero shrinks the top cap to one point.
    QDVolumeParams params;
    params.setType(QD_PCODE_PROFILE_CIRCLE, QD_PCODE_PATH_LINE);
    params.setRatio(0.f, 0.f);
    QDPointer<QDVolume> cone = new QDVolume(params, 1.f);
    const QDVolumeFace* cap = findFace(*cone, QDVolumeFace::FACE_CAP | QDVolumeFace::FACE_TOP);
    ASSERT_NE(nullptr, cap);
    for (std::int32_t i = 0; i < cap->mNumVertices; ++i)
    {
        // The points coincide, so the cap's triangles have no area from which to derive a normal.
        // An exact (0, 0, 1) is expected in its place.
        EXPECT_TRUE(cap->mNormals[i].equals3(QDVector4a(0.f, 0.f, 1.f), 0.f));
    }
}

TEST(QDVolumeFaceBuildTest, StraightSideHasOpenBordersAndUnweldedSeam)
{
    QDPointer<QDVolume> cyl = makeVolume(QD_PCODE_PROFILE_CIRCLE, QD_PCODE_PATH_LINE);
    const QDVolumeFace* side = findFace(*cyl, QDVolumeFace::FACE_SIDE);
    ASSERT_NE(nullptr, side);
    const std::int32_t S = side->mCountS;
    ASSERT_EQ(2, side->mCountT);
    ASSERT_EQ(S * 2, side->mNumVertices);
    // S columns leave S - 1 quads, each with two triangles and so six index entries and six edge
    // entries.
    ASSERT_EQ(6 * (S - 1), side->mNumIndices);
    ASSERT_EQ(std::size_t(side->mNumIndices), side->mEdge.size());
    for (std::int32_t q = 0; q < S - 1; ++q)
    {
        // Two rows: nothing above or below any quad.
        EXPECT_EQ(-1, side->mEdge[6 * q + 1]);
        EXPECT_EQ(-1, side->mEdge[6 * q + 3]);
        // Quad q owns triangles 2q and 2q + 1, with edge entries 0 to 2 for the first and 3 to 5
        // for the second. Entries 0 and 5 are their shared diagonal, so each names the other
        // triangle.
        EXPECT_EQ(2 * q + 1, side->mEdge[6 * q]);
        EXPECT_EQ(2 * q, side->mEdge[6 * q + 5]);
    }
    // The closed profile wraps around its seam.
    EXPECT_EQ(2 * S - 3, side->mEdge[2]);
    EXPECT_EQ(0, side->mEdge[6 * (S - 2) + 4]);

    // Rows 0 and T - 2 coincide, so the first and last columns, which sit at
    // the same place, keep their own normals.
    EXPECT_FALSE(side->mNormals[0].equals3(side->mNormals[S - 1], 0.001f));
    QDVector4a seam;
    seam.setSub(side->mPositions[0], side->mPositions[S - 1]);
    EXPECT_LT(seam.getLengthSquared3(), 0.000001f);
}

TEST(QDVolumeFaceBuildTest, PartialSideRebuildKeepsIndicesAndEdges)
{
    QDPointer<QDVolume> cyl = makeVolume(QD_PCODE_PROFILE_CIRCLE, QD_PCODE_PATH_LINE);
    QDVolumeFace& side = cyl->getVolumeFace(1);
    // Face 1 is taken by position, so its kind is confirmed before the rebuild relies on it.
    ASSERT_TRUE(side.mKindMask & QDVolumeFace::FACE_SIDE);
    const std::vector<std::uint16_t> indices = indicesOf(side);
    const std::vector<std::int32_t> edges = side.mEdge;
    const std::uint16_t* indexArray = side.mIndices;
    // Marks the live index array after the good list was saved. A partial rebuild has to leave the
    // mark in place, and a full rebuild has to replace it with the saved list.
    side.mIndices[0] = 1;

    ASSERT_TRUE(side.createSide(cyl.get(), true));
    // The address must not change either: a partial rebuild keeps the index array itself, not
    // merely equal contents.
    EXPECT_EQ(indexArray, side.mIndices);
    EXPECT_EQ(1, side.mIndices[0]);
    EXPECT_EQ(edges, side.mEdge);

    ASSERT_TRUE(side.createSide(cyl.get(), false));
    EXPECT_EQ(indices, indicesOf(side));
    EXPECT_EQ(edges, side.mEdge);
}

TEST(QDVolumeFaceBuildTest, FlatInnerSideDuplicatesItsPoints)
{
    QDPointer<QDVolume> box = makeVolume(QD_PCODE_PROFILE_SQUARE, QD_PCODE_PATH_LINE, 1.f, 0.5f);
    const QDVolumeFace* inner = findFace(*box, QDVolumeFace::FACE_INNER | QDVolumeFace::FACE_FLAT);
    ASSERT_NE(nullptr, inner);
    const std::int32_t S = inner->mCountS;
    ASSERT_EQ(S * inner->mCountT, inner->mNumVertices);
    // Each row: the first point once, every later point twice, then the
    // closing point, which comes back to the first.
    for (std::int32_t k = 1; k + 1 < S - 1; k += 2)
    {
        EXPECT_TRUE(inner->mPositions[k].equals3(inner->mPositions[k + 1], 0.f)) << k;
        EXPECT_EQ(inner->mTexCoords[k], inner->mTexCoords[k + 1]) << k;
    }
    EXPECT_TRUE(inner->mPositions[0].equals3(inner->mPositions[S - 1], 0.f));
    EXPECT_TRUE(indicesBelow(*inner, inner->mNumVertices));
}

} // namespace
