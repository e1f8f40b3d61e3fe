/*
 * Declares the reader that turns a COLLADA document into QDModel objects, along with free
 * functions that turn triangles, polylists and polygons into volume faces. OpenFile overrides a
 * virtual of the QDModelLoader base. The other methods split the work into mesh geometry, joints
 * and skins, scene nodes and materials, and take DOM pointers as their input. mMeshModels ties
 * each mesh to a list of models, since one mesh can give several.
 */
#ifndef QD_QDDAELOADER_H
#define QD_QDDAELOADER_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "qdmodelloader.h"

// Forward declarations are enough for the pointers used here, so this header needs no COLLADA DOM
// include of its own. Code that looks inside one of these objects must include the DOM headers
// itself.
class DAE;
class daeElement;
namespace ColladaDOM141
{
class domController;
class domMesh;
class domNode;
class domSkin;
class domTriangles;
class domPolylist;
class domPolygons;
class domInstance_geometry;
class domProfile_COMMON;
class domSource;
class domTranslate;
class domInputLocalOffset;
} // namespace ColladaDOM141

// Adds a message for the user, by its key, to a load log.
void qdAddDAEWarning(QDSD& warnings, const char* message);

// Face loaders for the primitive elements of a COLLADA mesh: each appends
// faces and one material name per face, and returns a model status.
std::uint32_t load_face_from_dom_triangles(std::vector<QDVolumeFace>& face_list,
                                           std::vector<std::string>& materials,
                                           ColladaDOM141::domTriangles* tri, QDSD& log_msg);
std::uint32_t load_face_from_dom_polylist(std::vector<QDVolumeFace>& face_list,
                                          std::vector<std::string>& materials,
                                          ColladaDOM141::domPolylist* poly, QDSD& log_msg);
// Unlike the other two loaders, this one takes no log, so the caller has just the returned status
// to go by.
std::uint32_t load_face_from_dom_polygons(std::vector<QDVolumeFace>& face_list,
                                          std::vector<std::string>& materials,
                                          ColladaDOM141::domPolygons* poly);

// The format reader for COLLADA 1.4 model files.
class QDDAELoader : public QDModelLoader
{
public:
    using dae_model_map = std::map<ColladaDOM141::domMesh*, std::vector<QDPointer<QDModel>>>;

    static const char* const colladaVersion[3];
    static const char* const lod_suffix[QDModel::NUM_LODS];

    // Bounds on what a user's file may ask of the reader.
    static constexpr std::int32_t MAX_SCENE_DEPTH = 256;

    // The three joint containers arrive as non-const references, so the reader can change the
    // caller's own objects rather than copies.
    QDDAELoader(std::string filename, std::int32_t lod, load_callback_t load_cb,
                joint_lookup_func_t joint_lookup_func, texture_load_func_t texture_load_func,
                state_callback_t state_cb, void* opaque_userdata, JointTransformMap& joint_transform_map,
                JointNameSet& joints_from_nodes, JointMap& legal_joint_names,
                std::uint32_t max_joints_per_mesh, std::uint32_t model_limit, bool preprocess);
    ~QDDAELoader() override;

    bool OpenFile(const std::string& filename) override;

    std::string preprocessDAE(std::string filename);
    bool verifyController(ColladaDOM141::domController* controller);
    bool loadModelsFromDomMesh(ColladaDOM141::domMesh* mesh, std::vector<QDModel*>& models_out,
                               std::uint32_t submodel_limit);
    // An outside caller leaves depth out and starts at 0. A nested call must pass its own depth
    // plus one, since the default would restart the count and defeat a bound such as
    // MAX_SCENE_DEPTH.
    void processElement(daeElement* element, bool& badElement, DAE* dae, std::int32_t depth = 0);
    void processDomModel(QDModel* model, DAE* dae, daeElement* root, ColladaDOM141::domMesh* mesh,
                         ColladaDOM141::domSkin* skin);
    void processJointNode(ColladaDOM141::domNode* node, JointTransformMap& jointTransforms,
                          std::int32_t depth = 0);

    void buildJointToNodeMappingFromScene(daeElement* root);
    void processJointToNodeMapping(ColladaDOM141::domNode* node, std::int32_t depth = 0);
    bool isNodeAJoint(ColladaDOM141::domNode* node);
    void extractTranslation(ColladaDOM141::domTranslate* translate, QDMatrix4& transform);
    void extractTranslationViaElement(daeElement* translate_element, QDMatrix4& transform);
    void extractTranslationViaSID(daeElement* element, QDMatrix4& transform);
    daeElement* getChildFromElement(daeElement* element, const std::string& name);
    static bool verifyCount(std::int64_t expected, std::int64_t result);
    static std::string getElementLabel(daeElement* element);
    static std::size_t getSuffixPosition(const std::string& label);
    static std::string getLodlessLabel(daeElement* element);
    std::map<std::string, QDImportMaterial>
    getMaterials(QDModel* model, ColladaDOM141::domInstance_geometry* instance_geo, DAE* dae);
    QDImportMaterial profileToMaterial(ColladaDOM141::domProfile_COMMON* material, DAE* dae);
    static bool addVolumeFacesFromDomMesh(QDModel* model, ColladaDOM141::domMesh* mesh, QDSD& log_msg);

    // The keys are plain DOM pointers that own nothing and serve as identity. An entry is
    // meaningful only while its mesh is alive, because a later mesh could be given the same
    // address.
    dae_model_map mMeshModels;
    std::uint32_t mModelLimit;
    bool mPreprocess;
};

#endif
