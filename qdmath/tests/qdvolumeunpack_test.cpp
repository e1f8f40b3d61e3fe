/*
 * Checks how QDVolume turns a compressed block of mesh faces into vertex arrays. Each test builds
 * faces as QDSD maps holding quantised 16-bit data; unpack() zips them and hands the bytes to
 * QDVolume::unpackVolumeFaces, and the resulting QDVolumeFace is compared with values worked out
 * by hand. Malformed input is covered as well: the tests pin down what is dropped, what is
 * replaced by defaults and what is logged. A LogCapture has to exist before the unpacking whose
 * warnings it is asked about.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "qdlogcapture.h"
#include "qdpointer.h"
#include "qdsd.h"
#include "qduuid.h"
#include "qduziphelper.h"
#include "qdvolume.h"

namespace
{

// Writes each value low byte first, the order the face data uses: 16384, which is 0x4000, becomes
// the bytes 00 40.
QDSD::Binary u16s(const std::vector<std::uint16_t>& values)
{
    QDSD::Binary out;
    for (std::uint16_t v : values)
    {
        out.push_back(static_cast<std::uint8_t>(v & 0xFF));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return out;
}

QDSD array(std::initializer_list<double> values)
{
    QDSD out = QDSD::emptyArray();
    for (double v : values)
    {
        out.append(v);
    }
    return out;
}

// A face map with the given quantised positions and triangle list over the
// position box (-1, -2, 0) to (1, 2, 4).
QDSD faceMap(const std::vector<std::uint16_t>& positions, const std::vector<std::uint16_t>& triangles)
{
    QDSD face;
    face["Position"] = u16s(positions);
    // A stored q decodes to min + q / 65535 * (max - min) on each axis, so x covers 2 units while
    // y and z cover 4.
    face["PositionDomain"]["Min"] = array({-1.0, -2.0, 0.0});
    face["PositionDomain"]["Max"] = array({1.0, 2.0, 4.0});
    face["TriangleList"] = u16s(triangles);
    return face;
}

// The sculpt type byte also carries the mirror and invert flags, which is why MirrorAndInvertFlags
// passes its own value.
QDPointer<QDVolume> meshVolume(std::uint8_t sculptType = QD_SCULPT_TYPE_MESH)
{
    QDVolumeParams params;
    QDUUID id;
    id.generate();
    params.setSculptID(id, sculptType);
    return new QDVolume(params, 1.f);
}

bool unpack(QDVolume& volume, const QDSD& faces)
{
    const std::string block = zip_qdsd(faces);
    // The decoder gets a pointer into block, which stays alive until the call has returned.
    return volume.unpackVolumeFaces(reinterpret_cast<const std::uint8_t*>(block.data()),
                                    static_cast<std::int32_t>(block.size()));
}

// With the default tolerance of 0 the values have to match exactly. The fourth component is not
// looked at, so a test that cares about it checks it separately.
void expectVec(const QDVector4a& v, float x, float y, float z, float tolerance = 0.f)
{
    EXPECT_NEAR(x, v[0], tolerance);
    EXPECT_NEAR(y, v[1], tolerance);
    EXPECT_NEAR(z, v[2], tolerance);
}

TEST(QDVolumeUnpackTest, DecodesPositionsNormalsAndTextureCoordinates)
{
    // The third vertex tests values between the ends: x is 32768 / 65535 * 2 - 1, about 0.000015,
    // and y is 16384 / 65535 * 4 - 2, about -0.99998.
    QDSD face = faceMap({0, 0, 0, 65535, 65535, 65535, 32768, 16384, 0}, {0, 1, 2});
    // Normals come without a domain and span -1 to 1, so no 16-bit value gives an exact zero:
    // 32767 decodes to about -0.0000153 and 32768 to about +0.0000153.
    face["Normal"] = u16s({0, 65535, 32767, 32768, 65535, 0, 32767, 32767, 65535});
    face["TexCoord0"] = u16s({0, 65535, 65535, 0, 32768, 32768});
    face["TexCoord0Domain"]["Min"] = array({0.0, -1.0});
    face["TexCoord0Domain"]["Max"] = array({2.0, 1.0});
    QDSD faces = QDSD::emptyArray();
    faces.append(face);

    QDPointer<QDVolume> volume = meshVolume();
    // A fatal assertion, because the lines below index arrays that are filled only by a successful
    // unpack.
    ASSERT_TRUE(unpack(*volume, faces));
    ASSERT_EQ(1, volume->getNumVolumeFaces());
    const QDVolumeFace& f = volume->getVolumeFace(0);
    ASSERT_EQ(3, f.mNumVertices);
    ASSERT_EQ(3, f.mNumIndices);
    EXPECT_TRUE(f.mOptimized);
    EXPECT_EQ(0, volume->getSculptLevel());

    // 0 and 65535 give the domain's ends exactly.
    expectVec(f.mPositions[0], -1.f, -2.f, 0.f);
    expectVec(f.mPositions[1], 1.f, 2.f, 4.f);
    EXPECT_EQ(0.f, f.mPositions[1][3]);
    expectVec(f.mPositions[2], 32768.f / 65535.f * 2.f - 1.f, 16384.f / 65535.f * 4.f - 2.f, 0.f);

    expectVec(f.mNormals[0], -1.f, 1.f, -0.0000153f, 0.0000001f);
    expectVec(f.mNormals[1], 0.0000153f, 1.f, -1.f, 0.0000001f);
    // The ends of the range must be exact, which the tolerance used above would not prove.
    EXPECT_EQ(-1.f, f.mNormals[0][0]);
    EXPECT_EQ(1.f, f.mNormals[0][1]);

    EXPECT_EQ(QDVector2(0.f, 1.f), f.mTexCoords[0]);
    EXPECT_EQ(QDVector2(2.f, -1.f), f.mTexCoords[1]);
    EXPECT_NEAR(1.f, f.mTexCoords[2].mV[VX], 0.0001f);

    // The vertices reach both corners of the domain, so the extents equal the whole box.
    expectVec(f.mExtents[0], -1.f, -2.f, 0.f);
    expectVec(f.mExtents[1], 1.f, 2.f, 4.f);
    // Each axis has its own minimum: u = 0 comes from vertex 0 and v = -1 from vertex 1.
    EXPECT_EQ(QDVector2(0.f, -1.f), f.mTexCoordExtents[0]);
    EXPECT_EQ(QDVector2(2.f, 1.f), f.mTexCoordExtents[1]);
}

TEST(QDVolumeUnpackTest, FaceWithoutNormalsOrTextureCoordinates)
{
    QDSD faces = QDSD::emptyArray();
    faces.append(faceMap({0, 0, 0, 65535, 0, 0, 0, 65535, 0}, {0, 1, 2}));
    QDPointer<QDVolume> volume = meshVolume();
    ASSERT_TRUE(unpack(*volume, faces));
    const QDVolumeFace& f = volume->getVolumeFace(0);
    for (int i = 0; i < 3; ++i)
    {
        // Missing attributes are filled with zeros, so both arrays can still be read for each
        // vertex.
        EXPECT_TRUE(f.mNormals[i].equals4(QDVector4a(0.f, 0.f, 0.f, 0.f), 0.f));
        EXPECT_EQ(QDVector2(), f.mTexCoords[i]);
    }
    // The texture extents are the unit square here, not the empty range that the zero coordinates
    // would give.
    EXPECT_EQ(QDVector2(0.f, 0.f), f.mTexCoordExtents[0]);
    EXPECT_EQ(QDVector2(1.f, 1.f), f.mTexCoordExtents[1]);
}

TEST(QDVolumeUnpackTest, RejectsEmptyAndCorruptBlocks)
{
    QDPointer<QDVolume> volume = meshVolume();
    // A rejected block must leave the existing face list alone, so the count is compared after
    // each failure.
    const std::int32_t facesBefore = volume->getNumVolumeFaces();

    qdtest::LogCapture log;
    // The empty list zips and unzips without trouble; it is refused for holding no faces, with a
    // warning.
    EXPECT_FALSE(unpack(*volume, QDSD::emptyArray()));
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "found no faces!"));
    EXPECT_EQ(facesBefore, volume->getNumVolumeFaces());

    const std::uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_FALSE(volume->unpackVolumeFaces(junk, sizeof(junk)));
    EXPECT_EQ(facesBefore, volume->getNumVolumeFaces());

    // The stream form reads exactly the bytes it is told.
    QDSD faces = QDSD::emptyArray();
    faces.append(faceMap({0, 0, 0, 65535, 0, 0, 0, 65535, 0}, {0, 1, 2}));
    const std::string block = zip_qdsd(faces);
    // The extra text would spoil the block if the reader ran to the end of the stream instead of
    // stopping at the given size.
    std::istringstream in(block + "trailing");
    EXPECT_TRUE(volume->unpackVolumeFaces(in, static_cast<std::int32_t>(block.size())));
    // The two refused blocks before it do not stop the same volume from accepting a good one.
    EXPECT_EQ(1, volume->getNumVolumeFaces());
}

TEST(QDVolumeUnpackTest, TriangleListProblems)
{
    QDSD noGeometry;
    // The flag wins over the position data beside it: the face becomes a single vertex at the
    // origin with one degenerate triangle.
    noGeometry["NoGeometry"] = true;
    noGeometry["Position"] = u16s({1, 2, 3});

    QDSD faces = QDSD::emptyArray();
    faces.append(noGeometry);
    // Seven indices make two whole triangles, so six are kept and the last one is dropped.
    faces.append(faceMap({0, 0, 0, 65535, 0, 0, 0, 65535, 0}, {0, 1, 2, 2, 1, 0, 1}));
    // A single index makes no whole triangle, which leaves the face with no indices at all.
    faces.append(faceMap({0, 0, 0, 65535, 0, 0, 0, 65535, 0}, {2}));

    qdtest::LogCapture log;
    QDPointer<QDVolume> volume = meshVolume();
    ASSERT_TRUE(unpack(*volume, faces));
    // Faces with problems stay in the list, so the faces after them keep their numbers.
    ASSERT_EQ(3, volume->getNumVolumeFaces());

    const QDVolumeFace& empty = volume->getVolumeFace(0);
    ASSERT_EQ(1, empty.mNumVertices);
    ASSERT_EQ(3, empty.mNumIndices);
    EXPECT_EQ((std::vector<std::uint16_t>{0, 0, 0}),
              std::vector<std::uint16_t>(empty.mIndices, empty.mIndices + 3));
    EXPECT_TRUE(empty.mPositions[0].equals4(QDVector4a(0.f, 0.f, 0.f, 0.f), 0.f));
    EXPECT_TRUE(empty.mNormals[0].equals4(QDVector4a(0.f, 0.f, 0.f, 0.f), 0.f));
    EXPECT_EQ(QDVector2(), empty.mTexCoords[0]);

    EXPECT_EQ(6, volume->getVolumeFace(1).mNumIndices);
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN,
                             "Incomplete triangle discarded from face! Indices count 7 was not "
                             "divisible by 3. face index: 1 Total: 3"));

    EXPECT_EQ(0, volume->getVolumeFace(2).mNumIndices);
    EXPECT_TRUE(log.contains(QDError::LEVEL_WARN, "Empty face present! Face index: 2 Total: 3"));
}

// One weight stream for two vertices and the result expected from it. An influence is a joint byte
// followed by a 16-bit weight, low byte first, and 0xFF ends a vertex that has fewer than four.
// Each decoded component is joint plus weight, where a full weight reads as 0.999 and a zero
// weight as 0.001.
struct WeightCase
{
    const char* name;
    std::vector<std::uint8_t> bytes;
    QDVector4a vertex0, vertex1;
    bool warns;
};

TEST(QDVolumeUnpackTest, DecodesSkinWeights)
{
    // Without its end marker, vertex 0 takes the bytes 02 00 80 as a second influence, and vertex
    // 1 finds nothing left. A vertex with no influence gets joint 0 at 0.999. Four influences need
    // no end marker, so the third case does not warn. In the last case joint 7 has one weight byte
    // only and is dropped.
    const WeightCase cases[] = {
        {"one influence each",
         {0x05, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 0x80, 0xFF},
         QDVector4a(5.999f, 0.f, 0.f, 0.f),
         QDVector4a(2.f + 32768.f / 65535.f, 0.f, 0.f, 0.f),
         false},
        {"missing end marker runs into the next vertex",
         {0x05, 0xFF, 0xFF, 0x02, 0x00, 0x80, 0xFF},
         QDVector4a(5.999f, 2.f + 32768.f / 65535.f, 0.f, 0.f),
         QDVector4a(0.999f, 0.f, 0.f, 0.f),
         true},
        {"no influence and four influences",
         {0xFF, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x03, 0x00, 0x00, 0x04, 0x00, 0x00},
         QDVector4a(0.999f, 0.f, 0.f, 0.f),
         QDVector4a(1.001f, 2.001f, 3.001f, 4.001f),
         false},
        {"weight cut off by the block's end",
         {0xFF, 0x07, 0x10},
         QDVector4a(0.999f, 0.f, 0.f, 0.f),
         QDVector4a(0.999f, 0.f, 0.f, 0.f),
         true},
    };
    for (const WeightCase& cs : cases)
    {
        // The third index repeats vertex 1 to make a whole triangle out of two vertices.
        QDSD face = faceMap({0, 0, 0, 65535, 65535, 65535}, {0, 1, 1});
        face["Weights"] = QDSD::Binary(cs.bytes);
        QDSD faces = QDSD::emptyArray();
        faces.append(face);

        qdtest::LogCapture log;
        QDPointer<QDVolume> volume = meshVolume();
        ASSERT_TRUE(unpack(*volume, faces)) << cs.name;
        const QDVolumeFace& f = volume->getVolumeFace(0);
        ASSERT_NE(nullptr, f.mWeights) << cs.name;
        EXPECT_TRUE(f.mWeights[0].equals4(cs.vertex0, 0.00001f)) << cs.name << " " << f.mWeights[0];
        EXPECT_TRUE(f.mWeights[1].equals4(cs.vertex1, 0.00001f)) << cs.name << " " << f.mWeights[1];
        EXPECT_EQ(cs.warns,
                  log.contains(QDError::LEVEL_WARN, "Vertex weight count does not match vertex count!"))
            << cs.name;

        // Two vertices get the small fixed box.
        EXPECT_TRUE(f.mExtents[0].equals4(QDVector4a(-0.005f), 0.f)) << cs.name;
        EXPECT_TRUE(f.mExtents[1].equals4(QDVector4a(0.005f), 0.f)) << cs.name;
    }
}

// Signs expected for the x positions and z normals, and whether the triangle's winding is turned
// round.
struct FlagCase
{
    const char* name;
    std::uint8_t sculptType;
    float positionSign, normalSign;
    bool reversed;
};

TEST(QDVolumeUnpackTest, MirrorAndInvertFlags)
{
    // Only the mirror flag negates x. Each flag flips the normal and the winding, so the two
    // together cancel out there.
    const FlagCase cases[] = {
        {"plain", QD_SCULPT_TYPE_MESH, 1.f, 1.f, false},
        {"mirror", QD_SCULPT_TYPE_MESH | QD_SCULPT_FLAG_MIRROR, -1.f, -1.f, true},
        {"invert", QD_SCULPT_TYPE_MESH | QD_SCULPT_FLAG_INVERT, 1.f, -1.f, true},
        {"both", QD_SCULPT_TYPE_MESH | QD_SCULPT_FLAG_MIRROR | QD_SCULPT_FLAG_INVERT, -1.f, 1.f, false},
    };
    for (const FlagCase& cs : cases)
    {
        // Corner k sits at x = k - 1 with a normal along +z.
        QDSD face = faceMap({0, 32768, 0, 32768, 32768, 0, 65535, 32768, 0}, {0, 1, 2});
        // The value 32768 stands for 0.0000153 rather than 0, which the tolerance of 0.0001 below
        // absorbs.
        face["Normal"] = u16s({32768, 32768, 65535, 32768, 32768, 65535, 32768, 32768, 65535});
        QDSD faces = QDSD::emptyArray();
        faces.append(face);

        QDPointer<QDVolume> volume = meshVolume(cs.sculptType);
        ASSERT_TRUE(unpack(*volume, faces)) << cs.name;
        const QDVolumeFace& f = volume->getVolumeFace(0);
        ASSERT_EQ(3, f.mNumIndices);
        // Reversed winding swaps the second and third corners, so x runs -1, 1, 0 instead of -1,
        // 0, 1.
        const float cornerX[3] = {-1.f, cs.reversed ? 1.f : 0.f, cs.reversed ? 0.f : 1.f};
        for (int k = 0; k < 3; ++k)
        {
            // Reading through the indices keeps the check independent of the order in which the
            // vertices are stored.
            const QDVector4a& p = f.mPositions[f.mIndices[k]];
            EXPECT_NEAR(cs.positionSign * cornerX[k], p[0], 0.0001f) << cs.name << " corner " << k;
            EXPECT_NEAR(cs.normalSign, f.mNormals[f.mIndices[k]][2], 0.0001f) << cs.name;
        }
    }
}

TEST(QDVolumeUnpackTest, ShortAttributeBlocksAreNotOverrun)
{
    QDSD face = faceMap({0, 0, 0, 65535, 0, 0, 0, 65535, 0, 65535, 65535, 0}, {0, 1, 2, 2, 1, 3});
    // Enough normal data for one of the four vertices, and below it three texture values, which
    // make one whole pair and a half.
    face["Normal"] = u16s({65535, 32768, 32768});
    face["TexCoord0"] = u16s({65535, 65535, 0});
    face["TexCoord0Domain"]["Min"] = array({0.0, 0.0});
    face["TexCoord0Domain"]["Max"] = array({1.0, 1.0});
    QDSD faces = QDSD::emptyArray();
    faces.append(face);

    QDPointer<QDVolume> volume = meshVolume();
    ASSERT_TRUE(unpack(*volume, faces));
    const QDVolumeFace& f = volume->getVolumeFace(0);
    ASSERT_EQ(4, f.mNumVertices);
    int withNormal = 0;
    int withTexCoord = 0;
    for (int i = 0; i < 4; ++i)
    {
        // The comparison adds 1 for a match. Counting matches avoids relying on which slot the
        // vertex ends up in.
        withNormal += f.mNormals[i][0] == 1.f;
        withTexCoord += f.mTexCoords[i] == QDVector2(1.f, 1.f);
        if (f.mNormals[i][0] != 1.f)
        {
            EXPECT_TRUE(f.mNormals[i].equals4(QDVector4a(0.f, 0.f, 0.f, 0.f), 0.f));
        }
    }
    EXPECT_EQ(1, withNormal);
    EXPECT_EQ(1, withTexCoord);
}

TEST(QDVolumeUnpackTest, IndicesPastFewVerticesArePinned)
{
    QDSD faces = QDSD::emptyArray();
    // Only vertices 0 and 1 exist, so index 5 becomes 1, the last valid one.
    faces.append(faceMap({0, 0, 0, 65535, 0, 0}, {0, 1, 5}));
    QDPointer<QDVolume> volume = meshVolume();
    ASSERT_TRUE(unpack(*volume, faces));
    const QDVolumeFace& f = volume->getVolumeFace(0);
    EXPECT_EQ((std::vector<std::uint16_t>{0, 1, 1}), std::vector<std::uint16_t>(f.mIndices, f.mIndices + 3));
}

} // namespace
