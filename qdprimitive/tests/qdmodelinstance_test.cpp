/*
 * These tests check how a model instance is turned into structured data and read back. The first
 * builds an instance by hand, writes it with asQDSD() and constructs a second one from the result,
 * checking both what survives and what is dropped. The second feeds hand-made, incomplete data
 * straight to the reading constructors to pin down the defaults.
 */
#include "qdmodelinstance.h"

#include <gtest/gtest.h>

TEST(QDModelInstanceTest, RoundTripKeepsWhatTheFormCarries)
{
    QDVolumeParams params;
    params.setSculptID(QDUUID("11111111-2222-3333-4444-555555555555"), QD_SCULPT_TYPE_MESH);
    QDModelInstance instance;
    instance.mModel = new QDModel(params, QDModel::LOD_HIGH);
    // This local number is what ends up under "mesh_id". The reader puts it in mLocalMeshID and
    // leaves mModel null, so a caller has to attach the model afterwards.
    instance.mModel->mLocalID = 4;
    instance.mLabel = "chair";
    instance.mTransform.mMatrix[3][0] = 2.f;
    instance.mMeshID = QDUUID("11111111-2222-3333-4444-555555555555");
    EXPECT_FALSE(instance.asQDSD().has("material")) << "no materials, no key";

    QDImportMaterial wood;
    wood.mBinding = "wood";
    wood.mDiffuseMapFilename = "wood.png";
    wood.mDiffuseColor = QDColor4(0.5f, 0.25f, 1.f, 1.f);
    wood.mFullbright = true;
    wood.mDiffuseMapID = QDUUID("11111111-2222-3333-4444-555555555555");
    instance.mMaterial["wood"] = wood;
    const QDSD sd = instance.asQDSD();
    EXPECT_EQ(4, sd["mesh_id"].asInteger());
    // The matrix is flattened row by row, so mMatrix[3][0] lands at 3 * 4 + 0 = 12.
    EXPECT_EQ(2.0, sd["transform"][12].asReal());

    const QDModelInstance back(sd);
    EXPECT_EQ(4, back.mLocalMeshID);
    EXPECT_EQ("chair", back.mLabel);
    EXPECT_EQ(2.f, back.mTransform.mMatrix[3][0]);
    EXPECT_EQ(1.f, back.mTransform.mMatrix[0][0]);
    EXPECT_TRUE(back.mModel.isNull());
    EXPECT_TRUE(back.mMeshID.isNull());
    ASSERT_EQ(1u, back.mMaterial.size());
    const QDImportMaterial& m = back.mMaterial.at("wood");
    EXPECT_EQ("wood.png", m.mDiffuseMapFilename);
    EXPECT_EQ(0.25f, m.mDiffuseColor.mV[1]);
    EXPECT_TRUE(m.mFullbright);
    // The map's ID was set before writing but does not travel. The file name does.
    EXPECT_TRUE(m.mDiffuseMapID.isNull());
}

TEST(QDModelInstanceTest, LenientReading)
{
    QDSD sd;
    QDSD first;
    first["binding"] = "b";
    first["diffuse"]["label"] = "first";
    QDSD second;
    second["binding"] = "b";
    second["diffuse"]["label"] = "second";
    second["diffuse"]["color"].append(1.0);
    second["diffuse"]["color"].append(1.0);
    second["diffuse"]["color"].append(1.0);
    sd["material"].append(first);
    sd["material"].append(second);
    const QDModelInstance instance(sd);
    EXPECT_EQ(0.f, instance.mTransform.mMatrix[0][0]) << "a missing transform reads as zeros";
    ASSERT_EQ(1u, instance.mMaterial.size());
    EXPECT_EQ("second", instance.mMaterial.at("b").mDiffuseMapLabel);
    // Only three colour components were supplied, so the fourth, alpha, reads as 0 and not as 1.
    EXPECT_EQ(0.f, instance.mMaterial.at("b").mDiffuseColor.mV[3]);
    EXPECT_EQ(0.f, QDImportMaterial(first).mDiffuseColor.mV[0]) << "no colour reads as zeros";
}
