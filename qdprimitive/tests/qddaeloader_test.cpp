/*
 * Runs the COLLADA loader on small documents, nearly all built in memory, and looks at the models,
 * scene, warnings and states it leaves behind. The string builders supply geometry, materials and
 * skins, and tests bend them with text replacements to get broken or unusual input. The fixture's
 * makeLoader() connects the callbacks: states go to mStates in order, and joint lookups go to
 * mRig. A test writes its file, makes a loader, calls OpenFile(), checks the results and only then
 * deletes the loader, as the models are reached through it.
 */
#include "qddaeloader.h"

#include "qdjoint.h"
#include "qdlogcapture.h"
#include "qdtemphome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace
{

// Wraps the given parts in a complete document. The scene instance at the end points at the id
// Scene, so both have to be changed together; a test that needs no placed nodes passes an empty
// scene.
std::string document(const std::string& library_body, const std::string& scene, const std::string& asset = "")
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n"
           "<asset>" +
           asset + "</asset>\n" + library_body + "<library_visual_scenes><visual_scene id=\"Scene\">" +
           scene +
           "</visual_scene></library_visual_scenes>\n"
           "<scene><instance_visual_scene url=\"#Scene\"/></scene>\n</COLLADA>\n";
}

// Corners (0, 0, 0), (2, 0, 0) and (0, 4, 0), flat in Z. Other tests find and replace exact pieces
// of this text, such as the index list, the name and the VERTEX input, so a change in wording here
// breaks them.
const char* const kTriangleGeometry =
    "<library_geometries><geometry id=\"tri-mesh\" name=\"tri\"><mesh>"
    "<source id=\"tri-pos\"><float_array id=\"tri-pos-array\" count=\"9\">0 0 0 2 0 0 0 4 0</float_array>"
    "<technique_common><accessor source=\"#tri-pos-array\" count=\"3\" stride=\"3\">"
    "<param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/><param name=\"Z\" type=\"float\"/>"
    "</accessor></technique_common></source>"
    "<vertices id=\"tri-verts\"><input semantic=\"POSITION\" source=\"#tri-pos\"/></vertices>"
    "<triangles count=\"1\" material=\"wood\"><input semantic=\"VERTEX\" source=\"#tri-verts\" offset=\"0\"/>"
    "<p>0 1 2</p></triangles>"
    "</mesh></geometry></library_geometries>\n";

// The diffuse texture names the image by its id, and the image names wood.png without a folder.
// The fullbright check of TriangleWithMaterial depends on the emission of 0.3.
const char* const kWoodMaterial =
    "<library_images><image id=\"wood-image\"><init_from>wood.png</init_from></image></library_images>"
    "<library_effects><effect id=\"wood-effect\"><profile_COMMON><technique sid=\"common\"><lambert>"
    "<emission><color>0.3 0.3 0.3 1</color></emission>"
    "<diffuse><texture texture=\"wood-image\" texcoord=\"UV\"/></diffuse>"
    "</lambert></technique></profile_COMMON></effect></library_effects>"
    "<library_materials><material id=\"wood-material\" name=\"wood\">"
    "<instance_effect url=\"#wood-effect\"/></material></library_materials>\n";

// A quad of two triangles skinned to two joints: the left pair of corners
// to mPelvis, the right pair shared half and half with mTorso.
const char* const kSkinnedQuad =
    "<library_geometries><geometry id=\"quad-mesh\" name=\"quad\"><mesh>"
    "<source id=\"quad-pos\"><float_array id=\"quad-pos-array\" count=\"12\">0 0 0 1 0 0 1 1 0 0 1 "
    "0</float_array>"
    "<technique_common><accessor source=\"#quad-pos-array\" count=\"4\" stride=\"3\"/></technique_common>"
    "</source>"
    "<vertices id=\"quad-verts\"><input semantic=\"POSITION\" source=\"#quad-pos\"/></vertices>"
    "<polylist count=\"1\"><input semantic=\"VERTEX\" source=\"#quad-verts\" offset=\"0\"/>"
    "<vcount>4</vcount><p>0 1 2 3</p></polylist>"
    "</mesh></geometry></library_geometries>\n"
    "<library_controllers><controller id=\"quad-skin\"><skin source=\"#quad-mesh\">"
    "<bind_shape_matrix>1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</bind_shape_matrix>"
    "<source id=\"quad-joints\"><Name_array id=\"quad-joints-array\" count=\"2\">pelvis torso</Name_array>"
    "<technique_common><accessor source=\"#quad-joints-array\" count=\"2\"/></technique_common></source>"
    "<source id=\"quad-binds\"><float_array id=\"quad-binds-array\" count=\"32\">"
    "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 1 0 0 -1 0 1 0 0 0 0 1 0 0 0 0 1</float_array>"
    "<technique_common><accessor source=\"#quad-binds-array\" count=\"2\" stride=\"16\"/></technique_common>"
    "</source>"
    "<source id=\"quad-weights\"><float_array id=\"quad-weights-array\" count=\"2\">1 0.5</float_array>"
    "<technique_common><accessor source=\"#quad-weights-array\" count=\"2\"/></technique_common></source>"
    "<joints><input semantic=\"JOINT\" source=\"#quad-joints\"/>"
    "<input semantic=\"INV_BIND_MATRIX\" source=\"#quad-binds\"/></joints>"
    "<vertex_weights count=\"4\"><input semantic=\"JOINT\" source=\"#quad-joints\" offset=\"0\"/>"
    "<input semantic=\"WEIGHT\" source=\"#quad-weights\" offset=\"1\"/>"
    "<vcount>1 2 2 1</vcount><v>0 0 0 1 1 1 0 1 1 1 0 0</v></vertex_weights>"
    "</skin></controller></library_controllers>\n";

// The torso is a child of the pelvis, so its 0.5 is an offset from the parent at height 1, and the
// tests expect that local value.
const char* const kSkeletonNodes = "<node id=\"pelvis\" name=\"pelvis\" sid=\"pelvis\" "
                                   "type=\"JOINT\"><translate sid=\"translate\">0 0 1</translate>"
                                   "<node id=\"torso\" name=\"torso\" sid=\"torso\" "
                                   "type=\"JOINT\"><translate sid=\"translate\">0 0 0.5</translate>"
                                   "</node></node>";

// The containers below are handed to the loader and read by the tests after the load, so they have
// to outlive it. They are not reset between two loaders of one test, except where the test does so
// itself.
class QDDAELoaderTest : public qdtest::TempHomeFileTest
{
protected:
    // The caller owns the returned loader and has to delete it. One lambda captures the fixture,
    // and mStates goes in as a plain pointer, so the loader must not outlive either.
    QDDAELoader* makeLoader(const std::string& file, std::int32_t lod = QDModel::LOD_HIGH,
                            std::uint32_t model_limit = 768, bool preprocess = false)
    {
        return new QDDAELoader(
            path(file), lod, [](QDModelLoader::scene&, QDModelLoader::model_list&, std::int32_t, void*) {},
            [this](const std::string& name, void*) -> QDJoint*
            {
                const auto it = mRig.find(name);
                return it == mRig.end() ? nullptr : it->second;
            },
            [](QDImportMaterial&, void*) -> std::uint32_t { return 0; },
            [](std::uint32_t state, void* opaque)
            { static_cast<std::vector<std::uint32_t>*>(opaque)->push_back(state); },
            &mStates, mTransforms, mNames, mJoints, 110, model_limit, preprocess);
    }

    static std::size_t countWarnings(const QDDAELoader& loader, const std::string& message)
    {
        std::size_t count = 0;
        for (std::size_t i = 0; i < loader.mWarnings.size(); ++i)
        {
            count += loader.mWarnings[i]["Message"].asString() == message;
        }
        return count;
    }

    // Each state the loader reports is appended, so back() is the final outcome of the last load.
    std::vector<std::uint32_t> mStates;
    // The preview avatar's joints the loader may move, by looked-up name.
    std::map<std::string, QDJoint*> mRig;
    QDModelLoader::JointTransformMap mTransforms;
    QDModelLoader::JointNameSet mNames;
    // Maps the names a file may use to those of the rig. The rig's own names map to themselves, so
    // that both spellings are known.
    QDModelLoader::JointMap mJoints{
        {"pelvis", "mPelvis"}, {"torso", "mTorso"}, {"mPelvis", "mPelvis"}, {"mTorso", "mTorso"}};
};

} // namespace

TEST_F(QDDAELoaderTest, TriangleWithMaterial)
{
    writeFile("tri.dae", document(std::string(kWoodMaterial) + kTriangleGeometry,
                                  "<node id=\"n\" name=\"n\"><translate>1 2 3</translate>"
                                  "<instance_geometry url=\"#tri-mesh\"><bind_material><technique_common>"
                                  "<instance_material symbol=\"wood\" target=\"#wood-material\"/>"
                                  "</technique_common></bind_material></instance_geometry></node>",
                                  "<unit meter=\"0.01\"/><up_axis>Z_UP</up_axis>"));
    QDDAELoader* loader = makeLoader("tri.dae");
    EXPECT_TRUE(loader->OpenFile(path("tri.dae")));
    EXPECT_EQ((std::vector<std::uint32_t>{QDModelLoader::LOAD_READING_FILE, QDModelLoader::LOAD_DONE}),
              mStates);
    ASSERT_EQ(1u, loader->mModelList.size());
    const QDModel* model = loader->mModelList[0].get();
    EXPECT_EQ("tri", model->mLabel);
    ASSERT_EQ(1, model->getNumVolumeFaces());
    EXPECT_EQ(3, model->getVolumeFace(0).mNumVertices);
    EXPECT_EQ(std::vector<std::string>{"wood"}, model->mMaterialList);
    QDVector3 scale;
    QDVector3 translation;
    model->getNormalizedScaleTranslation(scale, translation);
    // The triangle has no depth, yet the expected Z scale is 1 rather than 0.
    EXPECT_EQ(QDVector3(2.f, 4.f, 1.f), scale);

    ASSERT_EQ(1u, loader->mScene.size());
    const QDModelInstance& instance = loader->mScene.begin()->second[0];
    EXPECT_EQ("tri", instance.mLabel);
    ASSERT_EQ(1u, instance.mMaterial.size());
    const QDImportMaterial& wood = instance.mMaterial.at("wood");
    EXPECT_EQ(path("wood.png"), wood.mDiffuseMapFilename) << "relative to the document";
    EXPECT_TRUE(wood.mFullbright) << "emission 0.3 is bright";
    EXPECT_EQ("wood", wood.mBinding);
    // Z up keeps the axes; the unit scales the node's translation and the
    // instance undoes the normalisation (size 2 x 4 x 1 about (1, 2, 0)).
    EXPECT_NEAR(0.02f, instance.mTransform.mMatrix[0][0], 1e-6f);
    EXPECT_NEAR(0.04f, instance.mTransform.mMatrix[1][1], 1e-6f);
    // Row 3 holds the translation: the node's (1, 2, 3) plus the centre (1, 2, 0), times 0.01,
    // makes (0.02, 0.04, 0.03). The diagonal checked above is the size, 2 and 4, times the same
    // unit.
    EXPECT_NEAR(0.02f, instance.mTransform.mMatrix[3][0], 1e-6f);
    EXPECT_NEAR(0.04f, instance.mTransform.mMatrix[3][1], 1e-6f);
    EXPECT_NEAR(0.03f, instance.mTransform.mMatrix[3][2], 1e-6f);
    delete loader;
}

TEST_F(QDDAELoaderTest, SkinnedQuadWithTwoJoints)
{
    writeFile("quad.dae",
              document(kSkinnedQuad,
                       std::string(kSkeletonNodes) +
                           "<node id=\"q\" name=\"q\"><instance_controller url=\"#quad-skin\"/></node>"));
    QDDAELoader* loader = makeLoader("quad.dae");
    EXPECT_TRUE(loader->OpenFile(path("quad.dae")));
    EXPECT_EQ(QDModelLoader::LOAD_DONE, mStates.back());
    ASSERT_EQ(1u, loader->mModelList.size());
    const QDModel* model = loader->mModelList[0].get();
    ASSERT_EQ(1, model->getNumVolumeFaces());
    EXPECT_EQ(6, model->getVolumeFace(0).mNumIndices) << "the quad fans into two triangles";
    EXPECT_EQ((std::vector<std::string>{"mPelvis", "mTorso"}), model->mSkinInfo.mJointNames);
    ASSERT_EQ(2u, model->mSkinInfo.mInvBindMatrix.size());
    // The file writes the -1 as the fourth number of the torso's matrix, index 3; in row form the
    // translation sits in the last row, at index 12.
    EXPECT_EQ(-1.f, model->mSkinInfo.mInvBindMatrix[1].getF32ptr()[12]) << "transposed into row form";
    EXPECT_EQ(2u, model->mSkinInfo.mAlternateBindMatrix.size());
    // Keyed by the names in the file, not by mPelvis and mTorso, and holding each joint's local
    // translation.
    EXPECT_EQ(1.f, mTransforms["pelvis"].getTranslation().mV[2]);
    EXPECT_EQ(0.5f, mTransforms["torso"].getTranslation().mV[2]);
    EXPECT_EQ((QDModelLoader::JointNameSet{"torso", "pelvis"}), mNames);
    EXPECT_EQ(0u, loader->mLegacyRigFlags);

    ASSERT_EQ(4u, model->mSkinWeights.size());
    // Corners 0 and 3 carry a single weight of 1, corners 1 and 2 two of 0.5, so each list has to
    // add up to 1.
    for (const auto& [position, weights] : model->mSkinWeights)
    {
        float total = 0.f;
        for (const QDModel::JointWeight& w : weights)
        {
            total += w.mWeight;
        }
        EXPECT_FLOAT_EQ(1.f, total);
    }
    // The skin pass places the model once with the document transform.
    std::size_t instances = 0;
    // The scene groups instances by transform, so the lists are added up; counting the map's
    // entries would miss two instances at one place.
    for (const auto& [transform, list] : loader->mScene)
    {
        instances += list.size();
    }
    EXPECT_EQ(1u, instances);

    // The model survives a mesh asset round trip with its skin.
    std::ostringstream out;
    QDModel::writeModel(out, nullptr, loader->mModelList[0].get(), nullptr, nullptr, nullptr,
                        QDModel::Decomposition(), true, true, false);
    QDVolumeParams params;
    params.setType(QD_PCODE_PROFILE_SQUARE, QD_PCODE_PATH_LINE);
    QDPointer<QDModel> back(new QDModel(params, QDModel::LOD_HIGH));
    std::istringstream in(out.str());
    ASSERT_TRUE(back->loadModel(in));
    EXPECT_EQ(2u, back->mSkinInfo.mJointNames.size());
    EXPECT_EQ(4u, back->mSkinWeights.size());
    delete loader;
}

TEST_F(QDDAELoaderTest, JointPositionsOfTheFileMoveThePreviewJoints)
{
    writeFile("quad.dae",
              document(kSkinnedQuad,
                       std::string(kSkeletonNodes) +
                           "<node id=\"q\" name=\"q\"><instance_controller url=\"#quad-skin\"/></node>"));
    {
        QDJoint pelvis;
        QDJoint torso;
        // mRig stores bare pointers to these locals, so the loader is deleted inside the block
        // while the joints still exist.
        mRig = {{"pelvis", &pelvis}, {"torso", &torso}};
        QDDAELoader* loader = makeLoader("quad.dae");
        ASSERT_TRUE(loader->OpenFile(path("quad.dae")));
        delete loader;

        QDVector3 pos;
        QDUUID pelvis_id;
        QDUUID torso_id;
        ASSERT_TRUE(pelvis.hasAttachmentPosOverride(pos, pelvis_id));
        EXPECT_EQ(QDVector3(0.f, 0.f, 1.f), pos);
        ASSERT_TRUE(torso.hasAttachmentPosOverride(pos, torso_id));
        EXPECT_EQ(QDVector3(0.f, 0.f, 0.5f), pos);
        EXPECT_FALSE(pelvis_id.isNull());
        EXPECT_EQ(pelvis_id, torso_id) << "one id for all the joints of one skin";
        QDVector3 scale;
        EXPECT_FALSE(torso.hasAttachmentScaleOverride(scale, torso_id)) << "scale is locked only on request";
    }
    {
        // A joint already where the file puts it is left alone; a joint the
        // rig lacks is reported and skipped.
        QDJoint pelvis;
        // The file puts the pelvis at height 1, and the default differs by only 0.00005. The test
        // pins down that such a gap counts as no move.
        pelvis.setDefaultPosition(QDVector3(0.f, 0.f, 1.00005f));
        mRig = {{"pelvis", &pelvis}};
        // Set up before the load so that the warning about the torso, which is absent from mRig
        // here, is caught.
        qdtest::LogCapture log;
        QDDAELoader* loader = makeLoader("quad.dae");
        ASSERT_TRUE(loader->OpenFile(path("quad.dae")));
        delete loader;
        QDVector3 pos;
        QDUUID id;
        EXPECT_FALSE(pelvis.hasAttachmentPosOverride(pos, id));
        EXPECT_TRUE(log.contains(QDError::LEVEL_WARN,
                                 "Tried to apply joint position from .dae, but it did not exist in the avatar rig."));
    }
    // The joints of the last block are gone by now; this removes the pointer to them before
    // anything else can follow it.
    mRig.clear();
}

// Each row gives a bad document and the last state it must lead to, with a warning where one is
// looked for. That the loader returns at all matters too, above all for the node that instances
// itself.
TEST_F(QDDAELoaderTest, HostileDocuments)
{
    struct Case
    {
        const char* what;
        std::string text;
        std::uint32_t state;
        const char* warning;
    };
    const std::string out_of_range = std::string(kTriangleGeometry);
    std::string bad_index = out_of_range;
    // Index 99 lies past the three positions of the triangle; 12 is the length of the text being
    // replaced.
    bad_index.replace(bad_index.find("<p>0 1 2</p>"), 12, "<p>0 1 99</p>");
    std::string no_positions = out_of_range;
    // The only input becomes NORMAL, so the triangle list is left with no VERTEX input at all. The
    // count 37 covers both attributes.
    no_positions.replace(no_positions.find("semantic=\"VERTEX\" source=\"#tri-verts\""), 37,
                         "semantic=\"NORMAL\" source=\"#tri-pos\"");
    std::string short_list = kSkinnedQuad;
    // Far more vertices than the four indices in the list, and above the largest int32, so a
    // signed count would turn negative.
    short_list.replace(short_list.find("<vcount>4</vcount>"), 18, "<vcount>4000000000</vcount>");
    std::string cyclic = "<node id=\"loop\" name=\"loop\"><instance_node url=\"#loop\"/></node>";
    const Case cases[] = {
        {"not xml", "this is not a document", QDModelLoader::LOAD_ERROR_PARSING, "ParsingErrorCorrupt"},
        {"index past the positions", document(bad_index, ""), QDModelLoader::LOAD_ERROR_MODEL + 2, nullptr},
        {"no positions", document(no_positions, ""), QDModelLoader::LOAD_ERROR_MODEL + 2,
         "ParsingErrorPositionInvalidModel"},
        // The polylist fails, its model has no faces and is dropped.
        {"vertex count past the list", document(short_list, ""), QDModelLoader::LOAD_DONE, nullptr},
        {"node instancing itself", document(kTriangleGeometry, cyclic), QDModelLoader::LOAD_ERROR_PARSING,
         "ParsingErrorCantParseScene"},
        {"geometry url that resolves nowhere",
         document(kTriangleGeometry, "<node><instance_geometry url=\"#nothing\"/></node>"),
         QDModelLoader::LOAD_ERROR_PARSING, "CantResolveGeometryUrl"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        mStates.clear();
        writeFile("bad.dae", c.text);
        QDDAELoader* loader = makeLoader("bad.dae");
        // The return value is not checked, because the rows include one that ends in LOAD_DONE;
        // the last state decides.
        loader->OpenFile(path("bad.dae"));
        ASSERT_FALSE(mStates.empty());
        EXPECT_EQ(c.state, mStates.back());
        if (c.warning)
        {
            EXPECT_NE(0u, countWarnings(*loader, c.warning)) << c.warning;
        }
        delete loader;
    }
}

TEST_F(QDDAELoaderTest, MalformedMarkupNeverReachesTheLibrary)
{
    // Found by fuzzing: the COLLADA library's reader loops without end on it.
    const char* source = std::getenv("QD_TEST_SOURCE_DIR");
    // Without the variable the path is taken from the current directory. Binary mode keeps the
    // bytes as they are on disk.
    std::ifstream in(std::string(source ? source : ".") +
                         "/fuzz/corpus/qdprimitive_collada/malformed-attribute.dae",
                     std::ios::binary);
    ASSERT_TRUE(in) << "run from the source tree or set QD_TEST_SOURCE_DIR";
    writeFile("bad.dae", std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    for (bool preprocess : {false, true})
    {
        mStates.clear();
        QDDAELoader* loader = makeLoader("bad.dae", QDModel::LOD_HIGH, 768, preprocess);
        EXPECT_FALSE(loader->OpenFile(path("bad.dae")));
        EXPECT_EQ(QDModelLoader::LOAD_ERROR_PARSING, mStates.back());
        EXPECT_EQ("ParsingErrorCorrupt", loader->mWarnings[0]["Message"].asString());
        delete loader;
    }
}

TEST_F(QDDAELoaderTest, SubModelsAndNames)
{
    // Twenty one-triangle faces of distinct materials.
    std::string prims;
    for (int i = 0; i < 20; ++i)
    {
        prims += "<triangles count=\"1\" material=\"m" + std::string(i < 10 ? "0" : "") + std::to_string(i) +
                 "\"><input semantic=\"VERTEX\" source=\"#tri-verts\" offset=\"0\"/><p>0 1 2</p></triangles>";
    }
    std::string geometry = kTriangleGeometry;
    const std::size_t start = geometry.find("<triangles");
    // 12 is the length of the closing tag, so the cut takes in the whole element and the twenty
    // new ones go in its place.
    const std::size_t end = geometry.find("</triangles>") + 12;
    geometry.replace(start, end - start, prims);
    geometry.replace(geometry.find("name=\"tri\""), 10, "name=\"chair_LOD1\"");
    writeFile("many.dae", document(geometry, ""));

    // Each pair holds a model limit and the expected faces per model. A model takes at most 8
    // faces and the limit counts the extra models, so 20 faces make 8, 8 and 4 with a limit of 2,
    // while limits of 1 and 0 leave 4 and 12 faces out.
    const std::pair<std::uint32_t, std::vector<std::int32_t>> limits[] = {
        {0, {8}}, {1, {8, 8}}, {2, {8, 8, 4}}};
    for (const auto& [limit, faces] : limits)
    {
        SCOPED_TRACE(limit);
        QDDAELoader* loader = makeLoader("many.dae", QDModel::LOD_LOW, limit);
        loader->OpenFile(path("many.dae"));
        ASSERT_EQ(faces.size(), loader->mModelList.size());
        for (std::size_t i = 0; i < faces.size(); ++i)
        {
            EXPECT_EQ(faces[i], loader->mModelList[i]->getNumVolumeFaces());
        }
        EXPECT_EQ("chair_LOD1", loader->mModelList[0]->mLabel);
        if (faces.size() > 1)
        {
            // The letter for the second model goes in front of the LOD suffix, so the suffix is
            // still at the end of the name.
            EXPECT_EQ("chairb_LOD1", loader->mModelList[1]->mLabel);
        }
        delete loader;
    }
    // The search minds case, so _lod2 is not found. In the second name 10 is the index just past
    // _LOD2, not its start.
    EXPECT_EQ(std::string::npos, QDDAELoader::getSuffixPosition("house_lod2"));
    EXPECT_EQ(10u, QDDAELoader::getSuffixPosition("house_LOD2_a"));
}

TEST_F(QDDAELoaderTest, PreprocessingJoinsSpacedNames)
{
    std::string geometry = kTriangleGeometry;
    // Changes the id and the reference alike. The loop ends because the new text no longer
    // contains the old one.
    for (std::size_t pos = geometry.find("tri-verts"); pos != std::string::npos;
         pos = geometry.find("tri-verts"))
    {
        geometry.replace(pos, 9, "tri verts");
    }
    writeFile("spaced.dae", document(geometry, "<node><instance_geometry url=\"#tri-mesh\"/></node>"));
    // The control: without preprocessing the same file gives no model, which shows that the second
    // load owes its success to the extra step.
    QDDAELoader* plain = makeLoader("spaced.dae");
    plain->OpenFile(path("spaced.dae"));
    EXPECT_TRUE(plain->mModelList.empty()) << "the spaced reference does not resolve";
    delete plain;

    mStates.clear();
    QDDAELoader* preprocessed = makeLoader("spaced.dae", QDModel::LOD_HIGH, 768, true);
    EXPECT_TRUE(preprocessed->OpenFile(path("spaced.dae")));
    EXPECT_EQ(1u, preprocessed->mModelList.size());
    EXPECT_EQ(QDModelLoader::LOAD_DONE, mStates.back());
    delete preprocessed;
}

namespace
{

// A document of one mesh whose primitive element is given; positions are
// the five corners of a pentagon-like fan and two texture coordinates.
std::string meshDocument(const std::string& primitive)
{
    // The sources carry no accessor, only their arrays. The scene is empty, so nothing is placed,
    // yet the tests still find the model in mModelList.
    return document("<library_geometries><geometry id=\"m\" name=\"m\"><mesh>"
                    "<source id=\"pos\"><float_array id=\"pa\" count=\"15\">"
                    "0 0 0 1 0 0 1 1 0 0 1 0 -1 0.5 0</float_array></source>"
                    "<source id=\"uv\"><float_array id=\"ua\" count=\"4\">0 0 1 1</float_array></source>"
                    "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#pos\"/></vertices>" +
                        primitive + "</mesh></geometry></library_geometries>\n",
                    "");
}

std::vector<std::uint16_t> indicesOf(const QDVolumeFace& face)
{
    return std::vector<std::uint16_t>(face.mIndices, face.mIndices + face.mNumIndices);
}

} // namespace

TEST_F(QDDAELoaderTest, FaceLoadersShareAndFanAsSpecified)
{
    struct Case
    {
        const char* what;
        std::string primitive;
        std::int32_t vertices;
        std::vector<std::uint16_t> indices;
    };
    const std::string vertex_input = "<input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>";
    // A polygon fans out from its first corner: n corners make n - 2 triangles, so the pentagon
    // gives 3 triangles and 9 indices. In the two-triangle case the corners 0 and 2 are used
    // again, which leaves 4 vertices for 6 corners.
    const Case cases[] = {
        {"pentagon of polygons",
         "<polygons count=\"1\">" + vertex_input + "<p>0 1 2 3 4</p></polygons>",
         5,
         {0, 1, 2, 0, 2, 3, 0, 3, 4}},
        {"quad of a polylist",
         "<polylist count=\"1\">" + vertex_input + "<vcount>4</vcount><p>0 1 2 3</p></polylist>",
         4,
         {0, 1, 2, 0, 2, 3}},
        {"two triangles sharing an edge",
         "<triangles count=\"2\">" + vertex_input + "<p>0 1 2 0 2 3</p></triangles>",
         4,
         {0, 1, 2, 0, 2, 3}},
        {"identical tuples in triangles",
         "<triangles count=\"1\">" + vertex_input + "<p>1 1 1</p></triangles>",
         3,
         {0, 1, 2}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        writeFile("m.dae", meshDocument(c.primitive));
        QDDAELoader* loader = makeLoader("m.dae");
        // Both switches have to be thrown before OpenFile(), which does the work. The rows compare
        // exact vertex counts and index order, so later steps that could rearrange the face are
        // kept out.
        loader->setNoOptimize();
        loader->setNoNormalize();
        loader->OpenFile(path("m.dae"));
        ASSERT_EQ(1u, loader->mModelList.size());
        const QDVolumeFace& face = loader->mModelList[0]->getVolumeFace(0);
        EXPECT_EQ(c.vertices, face.mNumVertices);
        EXPECT_EQ(c.indices, indicesOf(face));
        EXPECT_EQ(nullptr, face.mTexCoords) << "no texture coordinate input";
        EXPECT_EQ(std::vector<std::string>{""}, loader->mModelList[0]->mMaterialList);
        delete loader;
    }

    // The polylist shares an identical tuple even within a triangle.
    writeFile("m.dae", meshDocument("<polylist count=\"1\">" + vertex_input +
                                    "<vcount>3</vcount><p>1 1 1</p></polylist>"));
    QDDAELoader* loader = makeLoader("m.dae");
    loader->setNoOptimize();
    loader->OpenFile(path("m.dae"));
    ASSERT_EQ(1u, loader->mModelList.size());
    EXPECT_EQ(1, loader->mModelList[0]->getVolumeFace(0).mNumVertices);
    EXPECT_EQ((std::vector<std::uint16_t>{0, 0, 0}), indicesOf(loader->mModelList[0]->getVolumeFace(0)));
    delete loader;
}

TEST_F(QDDAELoaderTest, TextureCoordinatesAndTheirGaps)
{
    // The offsets 0 and 1 make each corner a pair in the index list: 0 0, 1 1 and 2 5, position
    // first and texture coordinate second.
    const std::string inputs = "<input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>"
                               "<input semantic=\"TEXCOORD\" source=\"#uv\" offset=\"1\" set=\"0\"/>";
    // Index 5 lies past the two coordinates: (0, 0) and one warning.
    writeFile("m.dae", meshDocument("<polylist count=\"1\">" + inputs +
                                    "<vcount>3</vcount><p>0 0 1 1 2 5</p></polylist>"));
    QDDAELoader* loader = makeLoader("m.dae");
    loader->setNoOptimize();
    loader->setNoNormalize();
    loader->OpenFile(path("m.dae"));
    ASSERT_EQ(1u, loader->mModelList.size());
    const QDVolumeFace& face = loader->mModelList[0]->getVolumeFace(0);
    ASSERT_NE(nullptr, face.mTexCoords);
    // Corner 1 takes the second coordinate, (1, 1). Corner 2 asked for number 5 and gets zeros
    // instead, while the face itself is kept.
    EXPECT_EQ(1.f, face.mTexCoords[1].mV[0]);
    EXPECT_EQ(0.f, face.mTexCoords[2].mV[0]);
    EXPECT_EQ(1u, countWarnings(*loader, "IncompleteTC"));
    delete loader;
}

TEST_F(QDDAELoaderTest, NonFinitePolylistDataIsRefused)
{
    // Both inputs have offset 0, so one index picks position and normal together, and either array
    // can be spoiled on its own.
    const auto mesh = [](const char* positions, const char* normals)
    {
        return document(
            std::string("<library_geometries><geometry id=\"m\" name=\"m\"><mesh>"
                        "<source id=\"pos\"><float_array id=\"pa\" count=\"9\">") +
                positions +
                "</float_array></source>"
                "<source id=\"nrm\"><float_array id=\"na\" count=\"9\">" +
                normals +
                "</float_array></source>"
                "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#pos\"/></vertices>"
                "<polylist count=\"1\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>"
                "<input semantic=\"NORMAL\" source=\"#nrm\" offset=\"0\"/>"
                "<vcount>3</vcount><p>0 1 2</p></polylist></mesh></geometry></library_geometries>\n",
            "");
    };
    struct Case
    {
        const char* what;
        std::string text;
        const char* warning;
    };
    const char* finite = "0 0 0 1 0 0 1 1 0";
    // 1e999 is past the range of float and double alike, so it cannot be read as a finite number.
    // It stands in the Y of the third corner.
    const char* infinite = "0 0 0 1 0 0 1 1e999 0";
    const Case cases[] = {
        {"position", mesh(infinite, finite), "PositionNaN"},
        {"normal", mesh(finite, infinite), "NormalsNaN"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        writeFile("m.dae", c.text);
        QDDAELoader* loader = makeLoader("m.dae");
        loader->setNoOptimize();
        loader->OpenFile(path("m.dae"));
        EXPECT_TRUE(loader->mModelList.empty()) << "the face is refused and its model dropped";
        EXPECT_NE(0u, countWarnings(*loader, c.warning)) << c.warning;
        delete loader;
    }
}

TEST_F(QDDAELoaderTest, InfluencesAreSortedCutAndScaled)
{
    std::string quad = kSkinnedQuad;
    // Replaces the first match. The texts have to match kSkinnedQuad exactly: when find() fails,
    // replace() throws out_of_range.
    const auto swap = [&quad](const std::string& from, const std::string& to)
    { quad.replace(quad.find(from), from.size(), to); };
    swap("count=\"2\">1 0.5</float_array>", "count=\"6\">0.4 0.3 0.2 0.05 0.5 0</float_array>");
    // Pairs of joint and weight number. Corner 0 has joints 0 to 4 with 0.4, 0.3, 0.2, 0.05 and
    // 0.05; corner 1 has joints 2 and 7 with 0.5 each and joint 3 with 0; corner 2 has joint -1;
    // corner 3 has joint 0 with 0.5.
    swap("<vcount>1 2 2 1</vcount><v>0 0 0 1 1 1 0 1 1 1 0 0</v>",
         "<vcount>5 3 1 1</vcount><v>0 0 1 1 2 2 3 3 4 3 2 4 7 4 3 5 -1 0 0 4</v>");
    writeFile("w.dae",
              document(quad, "<node id=\"q\" name=\"q\"><instance_controller url=\"#quad-skin\"/></node>"));
    QDDAELoader* loader = makeLoader("w.dae");
    loader->OpenFile(path("w.dae"));
    ASSERT_EQ(1u, loader->mModelList.size());
    const QDModel::weight_map& weights = loader->mModelList[0]->mSkinWeights;

    // The weights are looked up by normalised position: the quad's corner (0, 0, 0) becomes (-0.5,
    // -0.5, 0) once the unit square is centred on the origin.
    const QDModel::weight_list& five = weights.at(QDVector3(-0.5f, -0.5f, 0.f));
    ASSERT_EQ(4u, five.size()) << "the strongest four of five";
    EXPECT_EQ(0, five[0].mJointIdx);
    // The four that stay add up to 0.4 + 0.3 + 0.2 + 0.05 = 0.95, and each is divided by that, so
    // the first is about 0.421.
    EXPECT_FLOAT_EQ(0.4f / 0.95f, five[0].mWeight);
    // Joints 3 and 4 tie at 0.05 for the last place, and joint 4 gets it.
    EXPECT_EQ(4, five[3].mJointIdx) << "equal weights: the higher joint first";

    const QDModel::weight_list& pair = weights.at(QDVector3(0.5f, -0.5f, 0.f));
    ASSERT_EQ(2u, pair.size()) << "the zero weight is dropped";
    // Joint 7 lies past the two names the skin lists and is still expected to come through
    // unchanged.
    EXPECT_EQ(7, pair[0].mJointIdx);
    EXPECT_EQ(2, pair[1].mJointIdx);
    EXPECT_EQ(0.5f, pair[0].mWeight);

    // at() throws for a missing key, so the corner must keep an entry even though its list is
    // empty.
    EXPECT_TRUE(weights.at(QDVector3(0.5f, 0.5f, 0.f)).empty()) << "only a binding to the bind shape";
    const QDModel::weight_list& single = weights.at(QDVector3(-0.5f, 0.5f, 0.f));
    ASSERT_EQ(1u, single.size());
    // The lone 0.5 is scaled up to 1.
    EXPECT_EQ(1.f, single[0].mWeight);
    delete loader;
}
