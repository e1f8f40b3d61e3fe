/*
 * Holds an imported mesh in memory as one object per level of detail, together with its joint
 * binding, vertex weights and collision hulls. A model starts out as a volume and gets its
 * contents either from a format reader or from loadModel, which reads a stream. Skin and physics
 * data are held by value, so they live and die with their model. The static writeModel goes the
 * other way, taking the separate level objects and a decomposition together.
 */
#ifndef QD_QDMODEL_H
#define QD_QDMODEL_H

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "qdmatrix4a.h"
#include "qdrefcount.h"
#include "qdsd.h"
#include "qduuid.h"
#include "qdvector3.h"
#include "qdvolume.h"
#include "qdvolumeface.h"

// The joint binding of a skinned mesh: joint names, their inverse bind
// matrices and the bind-shape matrix.
class QDMeshSkinInfo : public QDRefCount
{
public:
    QDMeshSkinInfo();
    QDMeshSkinInfo(const QDUUID& mesh_id, const QDSD& skin);
    ~QDMeshSkinInfo() override = default;

    void fromQDSD(const QDSD& skin);
    QDSD asQDSD(bool include_joints, bool lock_scale_if_joint_position) const;
    void updateHash();
    std::uint32_t sizeBytes() const;

    QDUUID mMeshID;
    // An empty list is how the loader tells that a mesh is not rigged.
    std::vector<std::string> mJointNames;
    std::vector<std::int32_t> mJointNums;
    std::vector<QDMatrix4a> mInvBindMatrix;
    std::vector<QDMatrix4a> mAlternateBindMatrix;
    QDMatrix4a mBindShapeMatrix;
    float mPelvisOffset = 0.f;
    bool mLockScaleIfJointPosition = false;
    bool mInvalidJointsScrubbed = false;
    bool mJointNumsInitialized = false;
    std::uint64_t mHash = 0;
};

// One imported mesh at one level of detail: a volume whose faces each carry
// one material, with the skin, the physics decomposition and the names that
// identify it within an upload.
class QDModel : public QDVolume
{
public:
    enum
    {
        // These values are array indices: sLODHeaderNames, QDModelInstanceBase::mLOD and the
        // loader's suffix table are sized by NUM_LODS, which is 5. Reordering them changes what
        // each slot means, such as slot 3 for LOD_HIGH and slot 4 for LOD_PHYSICS.
        LOD_IMPOSTOR = 0,
        LOD_LOW,
        LOD_MEDIUM,
        LOD_HIGH,
        LOD_PHYSICS,
        NUM_LODS
    };

    enum EModelStatus : std::uint32_t
    {
        NO_ERRORS = 0,
        VERTEX_NUMBER_OVERFLOW,
        BAD_ELEMENT,
        INVALID_STATUS
    };

    // An entry left out of the initializer would be a null pointer, not an empty name.
    static const char* const sLODHeaderNames[NUM_LODS];

    struct JointWeight
    {
        JointWeight() = default;
        JointWeight(std::int32_t joint, float weight) : mJointIdx(joint), mWeight(weight) {}
        // Weight decides first and the joint index only breaks ties, so {9, 0.25} < {2, 0.5} < {5,
        // 0.5}. A NaN weight would break the strict ordering that std::sort needs.
        bool operator<(const JointWeight& rhs) const
        {
            return mWeight == rhs.mWeight ? mJointIdx < rhs.mJointIdx : mWeight < rhs.mWeight;
        }

        std::int32_t mJointIdx = 0;
        float mWeight = 0.f;
    };
    using weight_list = std::vector<JointWeight>;

    // Strongest first; on equal weights the higher joint first.
    struct CompareWeightGreater
    {
        // Swapping the operands reverses operator<: joints 2, 5 and 9 with weights 0.5, 0.5 and
        // 0.25 sort as 5, 2, 9.
        bool operator()(const JointWeight& lhs, const JointWeight& rhs) const { return rhs < lhs; }
    };

    struct ComparePositions
    {
        // Orders the keys of weight_map, so two positions it finds equivalent share one weight
        // list. It has to be a strict weak ordering, or lookups in the map break.
        bool operator()(const QDVector3& a, const QDVector3& b) const;
    };
    using weight_map = std::map<QDVector3, weight_list, ComparePositions>;

    class PhysicsMesh
    {
    public:
        void clear()
        {
            mPositions.clear();
            mNormals.clear();
        }
        // Positions alone decide: a mesh with normals but no positions still counts as empty.
        bool empty() const { return mPositions.empty(); }
        std::uint32_t sizeBytes() const;

        std::vector<QDVector3> mPositions;
        std::vector<QDVector3> mNormals;
    };

    class Decomposition
    {
    public:
        using convex_hull_decomposition = std::vector<std::vector<QDVector3>>;
        using hull = std::vector<QDVector3>;

        Decomposition() = default;
        explicit Decomposition(const QDSD& data);

        void fromQDSD(const QDSD& data);
        QDSD asQDSD() const;
        // Looks at mHull alone, so it stays false when only mBaseHull is filled.
        bool hasHullList() const { return !mHull.empty(); }
        void merge(const Decomposition* rhs);
        std::uint32_t sizeBytes() const;

        QDUUID mMeshID;
        convex_hull_decomposition mHull;
        hull mBaseHull;
        std::vector<PhysicsMesh> mMesh;
        PhysicsMesh mBaseHullMesh;
        PhysicsMesh mPhysicsShapeMesh;
    };

    // The loader's loadFromVNM passes the level number as the detail, for example 3.0 for
    // LOD_HIGH.
    QDModel(const QDVolumeParams& params, float detail);
    ~QDModel() override = default;

    static std::string getStatusString(std::uint32_t status);
    // With mLabel "chair_LOD2" and mRequestedLabel "sofa" the name is "sofa".
    std::string getName() const { return mRequestedLabel.empty() ? mLabel : mRequestedLabel; }

    void setNumVolumeFaces(std::int32_t count);
    void sortVolumeFacesByMaterialName();
    void trimVolumeFacesToSize(std::uint32_t new_count = 8, std::vector<QDVolumeFace>* remainder = nullptr);
    void remapVolumeFaces();
    void normalizeVolumeFaces();
    void getNormalizedScaleTranslation(QDVector3& scale_out, QDVector3& translation_out) const;
    void generateNormals(float angle_cutoff);

    weight_list& getJointInfluences(const QDVector3& pos);
    bool isMaterialListSubset(const QDModel* ref) const;
    bool matchMaterialOrder(const QDModel* ref, std::int32_t& ref_face_count, std::int32_t& model_face_count);

    void setConvexHullDecomposition(const Decomposition::convex_hull_decomposition& decomp);
    void updateHullCenters();

    // Mesh asset writer and readers.
    static QDSD writeModel(std::ostream& ostr, QDModel* physics, QDModel* high, QDModel* medium, QDModel* low,
                           QDModel* impostor, const Decomposition& decomp, bool upload_skin,
                           bool upload_joints, bool lock_scale_if_joint_position, bool nowrite = false,
                           bool as_slm = false, std::int32_t submodel_id = 0);
    static QDSD writeModelToStream(std::ostream& ostr, QDSD& mdl, bool nowrite = false, bool as_slm = false);

    // loadFromVNM calls this once per level on a fresh stream over the same bytes, and takes false
    // to mean that the mesh has no such level to offer.
    bool loadModel(std::istream& is);
    bool loadSkinInfo(const QDSD& header, std::istream& is);
    bool loadDecomposition(const QDSD& header, std::istream& is);

    std::vector<std::string> mMaterialList;
    std::vector<QDVector3> mPosition;
    weight_map mSkinWeights;
    QDMeshSkinInfo mSkinInfo;
    std::string mRequestedLabel;
    std::string mLabel;
    QDVector3 mNormalizedScale{1.f, 1.f, 1.f};
    QDVector3 mNormalizedTranslation;
    float mPelvisOffset = 0.f;
    std::int32_t mDecompID = -1;
    QDVector3 mCenterOfHullCenters;
    std::vector<QDVector3> mHullCenter;
    std::uint32_t mHullPoints = 0;
    // Set by loadFromVNM to the mesh's position in the saved list. QDModelInstance::asQDSD writes
    // it as "mesh_id", which comes back as the instance's mLocalMeshID.
    std::int32_t mLocalID = -1;
    Decomposition mPhysics;
    EModelStatus mStatus = NO_ERRORS;
    std::int32_t mSubmodelID = 0;
};

bool validate_face(const QDVolumeFace& face);
bool validate_model(const QDModel* mdl);
bool qd_is_degenerate(const QDVector4a& a, const QDVector4a& b, const QDVector4a& c,
                      float tolerance = 1e-10f);

#endif
