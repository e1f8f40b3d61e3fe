/*
 * Runs an import on a worker thread and delivers the result through a callback queued for the main
 * thread. run() calls doLoadModel, which takes a saved .vnm file when that is preferred and fresh
 * enough, and otherwise the format's own OpenFile. Either way the results gather in the members,
 * above all mScene, until loadModelCallback hands them over and then deletes the loader. Loaders
 * must therefore be created with new, on the main thread. Rig checks collect flags and warnings
 * along the way, and stretch_extents keeps the bounding box of the placed models.
 */
#include "qdmodelloader.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "qdapp.h"
#include "qdcallbacklist.h"
#include "qderror.h"
#include "qdfile.h"
#include "qdsdserialize.h"

std::list<QDModelLoader*> QDModelLoader::sActiveLoaderList;

namespace
{

// A saved import is user data from disk: its nesting is bounded.
constexpr std::int32_t VNM_MAX_DEPTH = 64;
// Matched exactly: a file with another version is rejected, and doLoadModel falls back to the
// source file.
constexpr std::int32_t VNM_VERSION = 3;

} // namespace

// The joint name map is copied, but joint_transform_map and joints_from_nodes are kept as
// references and must outlive the loader.
QDModelLoader::QDModelLoader(std::string filename, std::int32_t lod, load_callback_t load_cb,
                             joint_lookup_func_t joint_lookup_func, texture_load_func_t texture_load_func,
                             state_callback_t state_cb, void* opaque_userdata,
                             JointTransformMap& joint_transform_map, JointNameSet& joints_from_nodes,
                             JointMap& legal_joint_names, std::uint32_t max_joints_per_mesh)
    : QDThread("Model Loader"), mFilename(std::move(filename)), mLod(lod), mJointMap(legal_joint_names),
      mJointTransforms(joint_transform_map), mNodeJointNames(joints_from_nodes),
      mMaxJointsPerMesh(max_joints_per_mesh), mLoadCallback(std::move(load_cb)),
      mJointLookup(std::move(joint_lookup_func)), mTextureLoad(std::move(texture_load_func)),
      mStateCallback(std::move(state_cb)), mOpaque(opaque_userdata), mWarnings(QDSD::emptyArray())
{
    assert_main_thread();
    sActiveLoaderList.push_back(this);
}

QDModelLoader::~QDModelLoader()
{
    assert_main_thread();
    sActiveLoaderList.remove(this);
}

void QDModelLoader::run()
{
    mWarnings.clear();
    doLoadModel();
    // Queued whether or not the load succeeded, since the callback is also what frees the loader.
    // The owner can thus receive an empty scene.
    doOnIdleOneTime([this]() { loadModelCallback(); });
}

// Cuts at the last dot, so "chair.v2.dae" becomes "chair.v2.vnm". Without a dot it returns false,
// with vnm_filename already overwritten by the model's name.
bool QDModelLoader::getVNMFilename(const std::string& model_filename, std::string& vnm_filename)
{
    vnm_filename = model_filename;
    const std::string::size_type dot = vnm_filename.rfind('.');
    if (dot == std::string::npos)
    {
        return false;
    }
    vnm_filename.replace(dot, std::string::npos, ".vnm");
    return true;
}

bool QDModelLoader::doLoadModel()
{
    std::string vnm;
    if (mPreferVNM && getVNMFilename(mFilename, vnm))
    {
        struct stat vnm_status = {};
        if (QDFile::stat(vnm, &vnm_status) == 0)
        {
            struct stat model_status = {};
            const bool model_missing = QDFile::stat(mFilename, &model_status) != 0;
            // The saved file must be strictly newer, so on equal times the source is read again.
            // If the source is gone, the saved file is used whatever its age.
            if (model_missing || model_status.st_mtime < vnm_status.st_mtime)
            {
                if (loadFromVNM(vnm))
                {
                    // The saved file brings its own set of levels, so the load callback gets -1 in
                    // place of the single level asked for.
                    mLod = -1;
                    return true;
                }
            }
        }
    }
    return OpenFile(mFilename);
}

bool QDModelLoader::loadFromVNM(const std::string& filename)
{
    struct stat status = {};
    if (QDFile::stat(filename, &status) != 0)
    {
        return false;
    }
    QDSD data;
    {
        std::ifstream in(filename, std::ios::binary);
        if (!in)
        {
            return false;
        }
        const std::int64_t limit = std::min<std::int64_t>(std::int64_t(status.st_size), 0x7FFFFFFF);
        // Zero counts as failure too, so an empty file is turned down here.
        if (QDSDSerialize::fromBinary(data, in, limit, VNM_MAX_DEPTH) <= 0)
        {
            return false;
        }
    }
    if (data["version"].asInteger() != VNM_VERSION)
    {
        return false;
    }

    QDVolumeParams params;
    params.setType(QD_PCODE_PROFILE_SQUARE, QD_PCODE_PATH_LINE);

    std::vector<QDPointer<QDModel>> models[QDModel::NUM_LODS];
    const QDSD& meshes = data["mesh"];
    for (std::int32_t lod = 0; lod < QDModel::NUM_LODS; ++lod)
    {
        for (std::size_t i = 0; i < meshes.size(); ++i)
        {
            if (isCancelled())
            {
                return false;
            }
            QDPointer<QDModel> model(new QDModel(params, float(lod)));
            const std::string bytes = meshes[i].asString();
            std::istringstream stream(bytes);
            if (!model->loadModel(stream))
            {
                continue;
            }
            model->mLocalID = std::int32_t(i);
            models[lod].push_back(model);
            // Joints are checked at the high level only, so a mesh does not repeat its warnings
            // for each level.
            if (lod == QDModel::LOD_HIGH)
            {
                if (!model->mSkinInfo.mJointNames.empty())
                {
                    mLegacyRigFlags |= determineRigLegacyFlags(model->mSkinInfo.mJointNames);
                }
                else if (mVNMOnlyIfRigged)
                {
                    // A single unrigged mesh rejects the whole saved file. mScene has not been
                    // touched yet, so OpenFile starts with no placements from here.
                    return false;
                }
            }
        }
    }
    // The code below falls back to the first high model and names it without checking, so there
    // must be at least one.
    if (models[QDModel::LOD_HIGH].empty())
    {
        return false;
    }

    // Indexed by level: an instance labelled "chair" gives "chair" at the high level and
    // "chair_PHYS" for physics.
    static const char* const suffix[QDModel::NUM_LODS] = {"_LOD0", "_LOD1", "_LOD2", "", "_PHYS"};
    std::vector<QDModelInstance> instances;
    const QDSD& instance_data = data["instance"];
    for (std::size_t i = 0; i < instance_data.size(); ++i)
    {
        QDModelInstance instance(instance_data[i]);
        // A negative id turns into a huge index, -1 into 4294967295. It then fails the size checks
        // below and gets the first model of each level.
        const std::uint32_t idx = std::uint32_t(instance.mLocalMeshID);
        for (std::int32_t lod = 0; lod < QDModel::NUM_LODS; ++lod)
        {
            if (models[lod].empty())
            {
                continue;
            }
            if (idx < models[lod].size())
            {
                QDPointer<QDModel>& model = models[lod][idx];
                // Models are shared between instances, so the first labelled instance to reach an
                // unnamed model names it and later ones leave it alone.
                if (model && model->mLabel.empty() && !instance.mLabel.empty())
                {
                    model->mLabel = instance.mLabel + suffix[lod];
                }
                instance.mLOD[lod] = model;
            }
            else
            {
                instance.mLOD[lod] = models[lod][0];
            }
        }
        // The QDSD constructor fills mLocalMeshID but not mModel, so the pointer is set here.
        if (instance.mModel.isNull())
        {
            const auto& high = models[QDModel::LOD_HIGH];
            instance.mModel = idx < high.size() ? high[idx] : high[0];
        }
        instances.push_back(instance);
    }

    const std::string name = data["name"].asString();
    if (!name.empty())
    {
        models[QDModel::LOD_HIGH][0]->mRequestedLabel = name;
    }

    // Makes the first corner seed mExtents afresh; stretch_extents clears the flag, and the later
    // instances then widen the same box.
    mFirstTransform = true;
    for (const QDModelInstance& instance : instances)
    {
        mScene[instance.mTransform].push_back(instance);
        stretch_extents(instance.mModel.get(), instance.mTransform, mExtents[0], mExtents[1],
                        mFirstTransform);
    }
    setLoadState(LOAD_DONE);
    return true;
}

void QDModelLoader::loadModelCallback()
{
    // A cancelled load or a closing application skips only the owner's callback; the cleanup below
    // still takes place.
    if (!QDApp::isExiting() && !isCancelled())
    {
        mLoadCallback(mScene, mModelList, mLod, mOpaque);
    }
    // This can run while the worker is still on its way out of run(). Deleting the object before
    // the thread has stopped would pull it away from under that thread.
    while (!isStopped())
    {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    if (std::find(sActiveLoaderList.begin(), sActiveLoaderList.end(), this) != sActiveLoaderList.end())
    {
        delete this;
    }
}

void QDModelLoader::loadTextures()
{
    // Read before pause(), so that a thread already paused or stopped is not set running at the
    // end.
    const bool was_paused = isStopped() || isPaused();
    pause();
    for (auto& [transform, instances] : mScene)
    {
        for (QDModelInstance& instance : instances)
        {
            for (auto& [binding, material] : instance.mMaterial)
            {
                if (!material.mDiffuseMapFilename.empty())
                {
                    // Asked once per material of each instance, so a file shared by two materials
                    // is requested twice and both results are added.
                    mFetchingTextures += std::int32_t(mTextureLoad(material, mOpaque));
                }
            }
        }
    }
    if (!was_paused)
    {
        unpause();
    }
}

void QDModelLoader::setLoadState(std::uint32_t state)
{
    if (!isCancelled())
    {
        // Called directly on the current thread, which is the worker when the load comes through
        // run(). The callback must be fit to run there.
        mStateCallback(state, mOpaque);
    }
}

void QDModelLoader::critiqueRigForUploadApplicability(const std::vector<std::string>& joint_list)
{
    mLegacyRigFlags |= determineRigLegacyFlags(joint_list);
}

std::uint32_t QDModelLoader::determineRigLegacyFlags(const std::vector<std::string>& joint_list)
{
    if (joint_list.empty())
    {
        return 0;
    }
    const std::uint32_t count = std::uint32_t(joint_list.size());
    // Exactly the maximum is still accepted: with a limit of 4, four joints pass and five are
    // refused. Returning here skips the name check, so one call yields at most one flag; callers
    // OR the results of several calls together.
    if (count > mMaxJointsPerMesh)
    {
        QD_LOG_WARN("MESHSKININFO") << "Rigged to " << count << " joints, max is " << mMaxJointsPerMesh;
        QD_LOG_WARN("MESHSKININFO") << "Skinning disabled due to too many joints";
        QDSD warning;
        warning["Message"] = "TooManyJoint";
        warning["[JOINTS]"] = int(count);
        warning["[MAX]"] = int(mMaxJointsPerMesh);
        mWarnings.append(warning);
        return RIG_FLAG_TOO_MANY_JOINTS;
    }
    std::int32_t unknown = 0;
    for (const std::string& name : joint_list)
    {
        if (mJointMap.find(name) == mJointMap.end())
        {
            QD_LOG_WARN("MESHSKININFO") << "Rigged to unrecognized joint name " << name;
            QDSD warning;
            // Each unknown name gets its own warning and the total follows as one more, so two
            // unknown names add three entries.
            warning["Message"] = "UnrecognizedJoint";
            warning["[NAME]"] = name;
            mWarnings.append(warning);
            ++unknown;
        }
    }
    if (unknown > 0)
    {
        QD_LOG_WARN("MESHSKININFO") << "Skinning disabled due to unknown joints";
        QDSD warning;
        warning["Message"] = "UnknownJoints";
        warning["[COUNT]"] = int(unknown);
        mWarnings.append(warning);
        return RIG_FLAG_UNKNOWN_JOINTS;
    }
    return 0;
}

bool QDModelLoader::isNodeAJoint(const char* name) const
{
    // The null test must come first, because find() builds a std::string from the pointer.
    return name && mJointMap.find(name) != mJointMap.end();
}

void stretch_extents(const QDModel* model, const QDMatrix4a& mat, QDVector4a& min, QDVector4a& max,
                     bool& first)
{
    if (!model)
    {
        return;
    }
    static const float signs[8][3] = {{1, 1, 1},  {-1, 1, 1},  {1, -1, 1},  {-1, -1, 1},
                                      {1, 1, -1}, {-1, 1, -1}, {1, -1, -1}, {-1, -1, -1}};
    for (std::int32_t i = 0; i < model->getNumVolumeFaces(); ++i)
    {
        const QDVolumeFace& face = model->getVolumeFace(i);
        QDVector4a center;
        // Corners are rebuilt as center plus or minus half the size: an x range of 2 to 6 gives
        // center 4 and half 2, hence 6 and 2. All eight are transformed because a rotation can
        // make any of them the outermost.
        center.setAdd(face.mExtents[0], face.mExtents[1]);
        center.mul(0.5f);
        QDVector4a half;
        half.setSub(face.mExtents[1], face.mExtents[0]);
        half.mul(0.5f);
        for (const auto& sign : signs)
        {
            QDVector4a corner(sign[0], sign[1], sign[2]);
            corner.mul(half);
            corner.add(center);
            QDVector4a t;
            mat.affineTransform(corner, t);
            // Seeding from a real corner keeps the starting values of min and max, such as the
            // origin, out of the box.
            if (first)
            {
                min = t;
                max = t;
                first = false;
            }
            else
            {
                min.setMin(min, t);
                max.setMax(max, t);
            }
        }
    }
}

void stretch_extents(const QDModel* model, const QDMatrix4& mat, QDVector3& min, QDVector3& max, bool& first)
{
    // The current box is loaded first so that this call extends it. A null model or one without
    // faces leaves the box and the flag as they were.
    QDVector4a mina(min.mV[0], min.mV[1], min.mV[2]);
    QDVector4a maxa(max.mV[0], max.mV[1], max.mV[2]);
    const QDMatrix4a m(mat);
    stretch_extents(model, m, mina, maxa, first);
    min.set(mina[0], mina[1], mina[2]);
    max.set(maxa[0], maxa[1], maxa[2]);
}
