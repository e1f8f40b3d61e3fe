#ifndef QD_QDMODELLOADER_H
#define QD_QDMODELLOADER_H

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "qdmatrix4.h"
#include "qdmatrix4a.h"
#include "qdmodel.h"
#include "qdmodelinstance.h"
#include "qdsd.h"
#include "qdthread.h"
#include "qdvector3.h"
#include "qdvector4a.h"

class QDJoint;

// The base of the model importers: a worker thread that turns one model file
// into placed instances and models and hands them to its owner on the main
// thread.
class QDModelLoader : public QDThread
{
public:
    using scene = std::map<QDMatrix4, std::vector<QDModelInstance>>;
    using model_list = std::vector<QDPointer<QDModel>>;
    using JointTransformMap = std::map<std::string, QDMatrix4>;
    using JointNameSet = std::deque<std::string>;
    using JointMap = std::map<std::string, std::string>;

    using load_callback_t = std::function<void(scene&, model_list&, std::int32_t, void*)>;
    using joint_lookup_func_t = std::function<QDJoint*(const std::string&, void*)>;
    using texture_load_func_t = std::function<std::uint32_t(QDImportMaterial&, void*)>;
    using state_callback_t = std::function<void(std::uint32_t, void*)>;

    enum eLoadState : std::uint32_t
    {
        LOAD_IDLE = 0,
        LOAD_READING_FILE = 1,
        LOAD_DONE = 5,
        LOAD_WARNING_BIND_SHAPE = 6,
        LOAD_ERROR_PARSING = 7,
        LOAD_ERROR_MATERIALS = 8,
        LOAD_ERROR_MODEL = 16
    };

    static constexpr std::uint32_t RIG_FLAG_TOO_MANY_JOINTS = 1;
    static constexpr std::uint32_t RIG_FLAG_UNKNOWN_JOINTS = 2;

    static std::list<QDModelLoader*> sActiveLoaderList;

    QDModelLoader(std::string filename, std::int32_t lod, load_callback_t load_cb,
                  joint_lookup_func_t joint_lookup_func, texture_load_func_t texture_load_func,
                  state_callback_t state_cb, void* opaque_userdata, JointTransformMap& joint_transform_map,
                  JointNameSet& joints_from_nodes, JointMap& legal_joint_names,
                  std::uint32_t max_joints_per_mesh);
    ~QDModelLoader() override;

    void run() override;
    virtual void setNoNormalize() { mNoNormalize = true; }
    virtual void setNoOptimize() { mNoOptimize = true; }
    virtual bool doLoadModel();
    // The format reader.
    virtual bool OpenFile(const std::string& filename) = 0;

    static bool getVNMFilename(const std::string& model_filename, std::string& vnm_filename);
    bool loadFromVNM(const std::string& filename);

    void loadModelCallback();
    void loadTextures();
    void setLoadState(std::uint32_t state);

    // The owner is going away: no callback reaches it after this call, and
    // the reader stops at its next check.
    void cancel() { mCancelled = true; }
    bool isCancelled() const { return mCancelled.load(); }

    void critiqueRigForUploadApplicability(const std::vector<std::string>& joint_list);
    std::uint32_t determineRigLegacyFlags(const std::vector<std::string>& joint_list);
    bool isNodeAJoint(const char* name) const;

    std::string mFilename;
    std::int32_t mLod;
    QDMatrix4 mTransform;
    bool mFirstTransform = true;
    QDVector3 mExtents[2];
    bool mPreferVNM = false;
    bool mVNMOnlyIfRigged = false;
    model_list mModelList;
    scene mScene;
    JointMap mJointMap;
    JointTransformMap& mJointTransforms;
    JointNameSet& mNodeJointNames;
    std::uint32_t mMaxJointsPerMesh;
    std::int32_t mFetchingTextures = 0;

    load_callback_t mLoadCallback;
    joint_lookup_func_t mJointLookup;
    texture_load_func_t mTextureLoad;
    state_callback_t mStateCallback;
    void* mOpaque;

    bool mRigValidForJointUpload = true;
    std::uint32_t mLegacyRigFlags = 0;
    bool mNoNormalize = false;
    bool mNoOptimize = false;
    QDSD mWarnings;

private:
    std::atomic<bool> mCancelled{false};
};

// Grows the box (min, max) by the eight transformed corners of each face's
// bounding box; the first corner seeds the box while first is set.
void stretch_extents(const QDModel* model, const QDMatrix4a& mat, QDVector4a& min, QDVector4a& max,
                     bool& first);
void stretch_extents(const QDModel* model, const QDMatrix4& mat, QDVector3& min, QDVector3& max, bool& first);

#endif
