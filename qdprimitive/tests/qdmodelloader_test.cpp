/*
 * A recording subclass of the model loader is driven against files in a temporary home to check
 * when a saved import replaces the source file. The fixture builds a saved import as structured
 * data, writes it in binary form and sets file times, so that the choice between the two depends
 * on known values. Calling run() only queues the load callback, which reaches the shared Owner
 * record once gIdleCallbacks is called. Loaders that were run delete themselves at that point, so
 * their members must be read before it, while the other loaders are deleted by the test.
 */
#include "qdmodelloader.h"

#include "qdcallbacklist.h"
#include "qdlogcapture.h"
#include "qdsdserialize.h"
#include "qdtemphome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <sstream>

namespace
{

// A format reader that only records that it ran.
class RecordingLoader : public QDModelLoader
{
public:
    // Receives what the callbacks report through the opaque pointer. It lives in the fixture and
    // not in the loader, so the results can still be read after the loader has deleted itself.
    struct Owner
    {
        int loads = 0;
        // Starts at -2 because both LOD_HIGH and -1 are values that a load can report, so an
        // untouched field stays recognisable.
        std::int32_t lod = -2;
        std::size_t instances = 0;
        std::vector<std::uint32_t> states;
    };

    // The lambdas capture nothing and reach the Owner only through the opaque argument. The final
    // 3 is the joint limit, kept small so that RigChecks can exceed it with four names.
    RecordingLoader(const std::string& file, Owner& owner, JointTransformMap& transforms, JointNameSet& names,
                    JointMap& joints)
        : QDModelLoader(
              file, QDModel::LOD_HIGH,
              [](scene& s, model_list&, std::int32_t lod, void* opaque)
              {
                  auto* o = static_cast<Owner*>(opaque);
                  ++o->loads;
                  o->lod = lod;
                  for (const auto& [t, list] : s)
                  {
                      o->instances += list.size();
                  }
              },
              [](const std::string&, void*) -> QDJoint* { return nullptr; },
              [](QDImportMaterial&, void*) -> std::uint32_t { return 1; },
              [](std::uint32_t state, void* opaque) { static_cast<Owner*>(opaque)->states.push_back(state); },
              &owner, transforms, names, joints, 3)
    {
    }

    // Counting the calls shows whether the loader fell back to the source format. Returning false
    // leaves the scene empty, yet the load callback still arrives after run().
    bool OpenFile(const std::string&) override
    {
        ++mOpenFileCalls;
        return false;
    }

    int mOpenFileCalls = 0;
};

QDVolumeParams boxParams()
{
    QDVolumeParams params;
    params.setType(QD_PCODE_PROFILE_SQUARE, QD_PCODE_PATH_LINE);
    return params;
}

// A mesh asset of one triangle with a high level and a lowest level.
std::string triangleAsset(bool rigged)
{
    QDPointer<QDModel> model(new QDModel(boxParams(), QDModel::LOD_HIGH));
    model->setNumVolumeFaces(1);
    QDVolumeFace& face = model->getVolumeFace(0);
    face.resizeVertices(3);
    face.resizeIndices(3);
    for (int i = 0; i < 3; ++i)
    {
        // Gives the corners (0,0,0), (1,0,0) and (0,1,0).
        face.mPositions[i].set(float(i == 1), float(i == 2), 0.f);
        face.mNormals[i].set(0.f, 0.f, 1.f);
        face.mTexCoords[i].set(0.f, 0.f);
        face.mIndices[i] = std::uint16_t(i);
    }
    // Set by hand to the bounds of the three corners. Keep them in step with the positions,
    // because the scene extents checked later build on this size.
    face.mExtents[0].set(0.f, 0.f, 0.f);
    face.mExtents[1].set(1.f, 1.f, 0.f);
    if (rigged)
    {
        // The weights are keyed by vertex position, so this key has to match a corner exactly. It
        // binds the first corner fully to joint 0.
        model->mSkinWeights[QDVector3(0.f, 0.f, 0.f)] = {{0, 1.f}};
        // The fixture's joint map knows mPelvis but not mTail, which lets a rigged asset load and
        // still raise the unknown joints flag. The numbers and the bind matrices need one entry
        // per name.
        model->mSkinInfo.mJointNames = {"mPelvis", "mTail"};
        model->mSkinInfo.mJointNums = {-1, -1};
        model->mSkinInfo.mInvBindMatrix.resize(2);
    }
    std::ostringstream out;
    // One model serves as both the high and the lowest level, and the null arguments leave the
    // others out. That is why a loaded instance has LOD_HIGH and LOD_IMPOSTOR but no LOD_LOW.
    QDModel::writeModel(out, nullptr, model.get(), nullptr, nullptr, model.get(), QDModel::Decomposition(),
                        rigged, false, false);
    return out.str();
}

class QDModelLoaderTest : public qdtest::TempHomeFileTest
{
protected:
    // The caller owns the result until run() is called. After run(), the loader is released by the
    // idle callbacks and must not be deleted by hand.
    RecordingLoader* makeLoader(const std::string& file)
    {
        return new RecordingLoader(file, mOwner, mTransforms, mNames, mJoints);
    }

    void writeVNM(const std::string& relative, const QDSD& data)
    {
        std::ostringstream out;
        QDSDSerialize::toBinary(data, out);
        writeFile(relative, out.str());
    }

    // Must come after the file is written, since writing updates the modification time. A failed
    // assertion only leaves this helper, and the calling test carries on.
    static void setTime(const std::string& file, time_t when)
    {
        utimbuf times{when, when};
        ASSERT_EQ(0, utime(file.c_str(), &times));
    }

    // Builds a saved import with one good mesh, one unreadable mesh and two instances. The second
    // instance names mesh 7, which is past the end of the list, so both fallbacks are exercised by
    // every load that gets that far.
    QDSD vnm(int version, bool rigged)
    {
        QDSD data;
        data["version"] = version;
        data["mesh"].append(triangleAsset(rigged));
        data["mesh"].append(std::string("broken"));
        QDSD instance;
        instance["mesh_id"] = 0;
        instance["label"] = "chair";
        QDSD transform = QDSD::emptyArray();
        for (int i = 0; i < 16; ++i)
        {
            // Multiples of 5 are the diagonal of a flattened 4 by 4 matrix (0, 5, 10, 15), so this
            // is the identity.
            transform.append(i % 5 == 0 ? 1.0 : 0.0);
        }
        instance["transform"] = transform;
        data["instance"].append(instance);
        QDSD far = instance;
        far["mesh_id"] = 7;
        // Element 12 is the x translation. Moving this instance also gives it its own key in
        // mScene, which is sorted by transform.
        far["transform"][12] = 5.0;
        data["instance"].append(far);
        data["name"] = "Chair";
        return data;
    }

    RecordingLoader::Owner mOwner;
    QDModelLoader::JointTransformMap mTransforms;
    QDModelLoader::JointNameSet mNames;
    QDModelLoader::JointMap mJoints{{"mPelvis", "mPelvis"}, {"mTorso", "mTorso"}};
};

} // namespace

TEST(QDModelLoaderNameTest, VNMFileName)
{
    std::string out;
    EXPECT_TRUE(QDModelLoader::getVNMFilename("/a/house.dae", out));
    EXPECT_EQ("/a/house.vnm", out);
    EXPECT_TRUE(QDModelLoader::getVNMFilename("/a.b/house", out));
    EXPECT_EQ("/a.vnm", out);
    // With no dot anywhere in the path there is no extension to replace, and the call reports
    // failure.
    EXPECT_FALSE(QDModelLoader::getVNMFilename("/a/house", out));
}

TEST_F(QDModelLoaderTest, RigChecks)
{
    RecordingLoader* loader = makeLoader(path("model"));
    EXPECT_EQ(0u, loader->determineRigLegacyFlags({}));
    EXPECT_EQ(0u, loader->determineRigLegacyFlags({"mPelvis", "mTorso", "mPelvis"})) << "exactly the limit";
    // None of these four names is known, yet only one warning follows, so the names are not looked
    // up once the limit is exceeded.
    EXPECT_EQ(QDModelLoader::RIG_FLAG_TOO_MANY_JOINTS, loader->determineRigLegacyFlags({"x", "y", "z", "w"}));
    ASSERT_EQ(1u, loader->mWarnings.size());
    EXPECT_EQ("TooManyJoint", loader->mWarnings[0]["Message"].asString());
    EXPECT_EQ(4, loader->mWarnings[0]["[JOINTS]"].asInteger());
    EXPECT_EQ(QDModelLoader::RIG_FLAG_UNKNOWN_JOINTS, loader->determineRigLegacyFlags({"a", "b", "c"}));
    // Warnings add up across calls: one from the previous check, one for each of the three unknown
    // names, then a summary carrying the count, 1 + 3 + 1 = 5.
    ASSERT_EQ(5u, loader->mWarnings.size());
    EXPECT_EQ("UnrecognizedJoint", loader->mWarnings[3]["Message"].asString());
    EXPECT_EQ("UnknownJoints", loader->mWarnings[4]["Message"].asString());
    EXPECT_EQ(3, loader->mWarnings[4]["[COUNT]"].asInteger());
    EXPECT_TRUE(loader->isNodeAJoint("mTorso"));
    EXPECT_FALSE(loader->isNodeAJoint(nullptr));
    delete loader;
}

TEST_F(QDModelLoaderTest, SavedImportIsUsedWhenNewer)
{
    writeFile("chair.dae", "<COLLADA/>");
    writeVNM("chair.vnm", vnm(3, false));
    setTime(path("chair.dae"), 1000);
    setTime(path("chair.vnm"), 1000);

    RecordingLoader* same_second = makeLoader(path("chair.dae"));
    same_second->mPreferVNM = true;
    same_second->run();
    EXPECT_EQ(1, same_second->mOpenFileCalls) << "a saved import of the same second is not used";
    // Delivers the queued callback and frees same_second, which must not be touched from here on.
    gIdleCallbacks.callFunctions();
    EXPECT_EQ(1, mOwner.loads);
    EXPECT_EQ(QDModel::LOD_HIGH, mOwner.lod);

    setTime(path("chair.vnm"), 1001);
    RecordingLoader* newer = makeLoader(path("chair.dae"));
    newer->mPreferVNM = true;
    newer->run();
    EXPECT_EQ(0, newer->mOpenFileCalls);
    EXPECT_EQ(-1, newer->mLod);
    // The record is shared by both loaders, so this is the only state reported by the two runs
    // together.
    EXPECT_EQ(std::vector<std::uint32_t>{QDModelLoader::LOAD_DONE}, mOwner.states);
    EXPECT_TRUE(newer->mModelList.empty());
    ASSERT_EQ(2u, newer->mScene.size());
    // This reference points into the loader's own scene, so it is valid only until the idle
    // callbacks run below.
    const QDModelInstance& first = newer->mScene.begin()->second[0];
    ASSERT_TRUE(first.mModel.notNull());
    EXPECT_EQ("Chair", first.mModel->mRequestedLabel);
    EXPECT_EQ("chair", first.mModel->mLabel);
    ASSERT_TRUE(first.mLOD[QDModel::LOD_IMPOSTOR].notNull());
    EXPECT_EQ("chair_LOD0", first.mLOD[QDModel::LOD_IMPOSTOR]->mLabel);
    EXPECT_TRUE(first.mLOD[QDModel::LOD_LOW].isNull()) << "no models at that level";
    const QDModelInstance& far = std::next(newer->mScene.begin())->second[0];
    EXPECT_EQ(first.mLOD[QDModel::LOD_HIGH].get(), far.mLOD[QDModel::LOD_HIGH].get())
        << "an index past the list takes the first model";
    // The triangle reaches x = 1 and the second instance is shifted by 5, giving 6.
    EXPECT_EQ(6.f, newer->mExtents[1].mV[0]);
    gIdleCallbacks.callFunctions();
    EXPECT_EQ(2, mOwner.loads);
    EXPECT_EQ(-1, mOwner.lod);
    // One instance under each of the two transforms. The first loader added none, as its
    // OpenFile() produced nothing.
    EXPECT_EQ(2u, mOwner.instances);
}

TEST_F(QDModelLoaderTest, SavedImportRefusals)
{
    writeFile("chair.dae", "<COLLADA/>");
    setTime(path("chair.dae"), 1000);
    // Versions on either side of the accepted 3. The saved file is dated well after the source, so
    // its age cannot be the reason for the refusal.
    for (int version : {2, 4})
    {
        writeVNM("chair.vnm", vnm(version, false));
        setTime(path("chair.vnm"), 2000);
        RecordingLoader* loader = makeLoader(path("chair.dae"));
        loader->mPreferVNM = true;
        // Called directly instead of through run(), so nothing is queued and the test deletes the
        // loader itself.
        loader->doLoadModel();
        EXPECT_EQ(1, loader->mOpenFileCalls) << version;
        delete loader;
    }
    writeVNM("chair.vnm", vnm(3, false));
    setTime(path("chair.vnm"), 2000);
    RecordingLoader* unrigged = makeLoader(path("chair.dae"));
    unrigged->mPreferVNM = true;
    unrigged->mVNMOnlyIfRigged = true;
    unrigged->doLoadModel();
    EXPECT_EQ(1, unrigged->mOpenFileCalls);
    delete unrigged;

    writeVNM("chair.vnm", vnm(3, true));
    setTime(path("chair.vnm"), 2000);
    RecordingLoader* rigged = makeLoader(path("chair.dae"));
    rigged->mPreferVNM = true;
    rigged->mVNMOnlyIfRigged = true;
    // An unknown joint marks the rig but does not make the load fail.
    EXPECT_TRUE(rigged->doLoadModel());
    EXPECT_EQ(QDModelLoader::RIG_FLAG_UNKNOWN_JOINTS, rigged->mLegacyRigFlags) << "mTail is not a joint";
    delete rigged;

    writeFile("garbage.vnm", "not structured data");
    RecordingLoader* garbage = makeLoader(path("garbage.dae"));
    EXPECT_FALSE(garbage->loadFromVNM(path("garbage.vnm")));
    EXPECT_FALSE(garbage->loadFromVNM(path("missing.vnm")));
    delete garbage;
}

TEST_F(QDModelLoaderTest, CancelledLoadsNeverReachTheOwner)
{
    writeVNM("chair.vnm", vnm(3, false));
    RecordingLoader* loader = makeLoader(path("chair.dae"));
    loader->mPreferVNM = true;
    // Cancelling before run() suppresses both the state report and the load callback, even though
    // a usable saved import is present.
    loader->cancel();
    loader->run();
    EXPECT_TRUE(mOwner.states.empty());
    gIdleCallbacks.callFunctions();
    EXPECT_EQ(0, mOwner.loads);
    // The pointer may already be dangling here, so it is only compared by value and never
    // dereferenced.
    EXPECT_TRUE(std::find(QDModelLoader::sActiveLoaderList.begin(), QDModelLoader::sActiveLoaderList.end(),
                          loader) == QDModelLoader::sActiveLoaderList.end())
        << "the loader still deletes itself";
}

TEST_F(QDModelLoaderTest, TexturesAreRequestedForNamedMaps)
{
    RecordingLoader* loader = makeLoader(path("chair.dae"));
    QDModelInstance instance;
    QDImportMaterial with_map;
    with_map.mDiffuseMapFilename = "wood.png";
    instance.mMaterial["a"] = with_map;
    instance.mMaterial["b"] = QDImportMaterial();
    loader->mScene[instance.mTransform].push_back(instance);
    loader->loadTextures();
    // The texture callback returns 1 for each request. A total of 1 shows that material "b", which
    // has no file name, was skipped.
    EXPECT_EQ(1, loader->mFetchingTextures);
    EXPECT_TRUE(loader->isPaused()) << "a stopped thread counts as paused and stays marked";
    delete loader;
}
