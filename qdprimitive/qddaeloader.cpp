/*
 * Reads a COLLADA 1.4 document and turns its meshes into QDModels of up to eight faces each, then
 * adds skin data and places instances in mScene. OpenFile drives it all in a fixed order: check
 * the XML, verify controllers, set the unit and axis transform, build models, process skins, walk
 * the visual scene. mMeshModels links the stages, since skins and geometry instances both use it
 * to find the models made from a mesh. mTransform is the other shared state: skins read it while
 * it holds just the base transform, and the scene walk then changes and restores it node by node.
 */
#include "qddaeloader.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include <boost/regex.hpp>
#include <expat.h>

#include <dae.h>
#include <dae/daeDatabase.h>
#include <dae/daeSIDResolver.h>
#include <dae/daeURI.h>
#include <dom/domCOLLADA.h>
#include <dom/domConstants.h>
#include <dom/domController.h>
#include <dom/domEffect.h>
#include <dom/domGeometry.h>
#include <dom/domImage.h>
#include <dom/domInstance_controller.h>
#include <dom/domInstance_geometry.h>
#include <dom/domInstance_node.h>
#include <dom/domMaterial.h>
#include <dom/domMatrix.h>
#include <dom/domMesh.h>
#include <dom/domNode.h>
#include <dom/domProfile_COMMON.h>
#include <dom/domRotate.h>
#include <dom/domScale.h>
#include <dom/domSkin.h>
#include <dom/domSource.h>
#include <dom/domTranslate.h>
#include <dom/domVertices.h>
#include <dom/domVisual_scene.h>

#include "qderror.h"
#include "qdjoint.h"
#include "qdstring.h"
#include "qduri.h"

using namespace ColladaDOM141;

// Indexed by the version number clamped to 2, so the last entry stands in for anything newer than
// the first two.
const char* const QDDAELoader::colladaVersion[3] = {"1.4.0", "1.4.1", "Unsupported"};
// Indexed by the level of detail clamped to this array. Index 3 has an empty suffix, so models
// loaded at that level keep a plain label.
const char* const QDDAELoader::lod_suffix[QDModel::NUM_LODS] = {"_LOD0", "_LOD1", "_LOD2", "", "_PHYS"};

// Appends a warning record that holds just a "Message" key. Warnings that also need a "LABEL" are
// built by hand in processElement.
void qdAddDAEWarning(QDSD& warnings, const char* message)
{
    QDSD args;
    args["Message"] = message;
    warnings.append(args);
}

namespace
{

// Row-vector form of a COLLADA matrix given row by row for column vectors.
QDMatrix4 qdTransposed16(const domListOfFloats& values)
{
    // A COLLADA matrix has its translation at positions 3, 7 and 11. Since k is i + 4 * j, these
    // land in mMatrix[3][0], [3][1] and [3][2], the row that the translation code reads.
    QDMatrix4 m;
    for (int i = 0; i < 4; ++i)
    {
        for (int j = 0; j < 4; ++j)
        {
            const std::size_t k = std::size_t(i + 4 * j);
            // A list with fewer than 16 numbers leaves zeros in the missing cells instead of
            // reading past its end.
            m.mMatrix[i][j] = k < values.getCount() ? float(values[k]) : 0.f;
        }
    }
    return m;
}

// Returns a * b and leaves both inputs alone. With row vectors the left factor acts first, so
// qdMultiply(local, parent) applies local and then parent; swapping the arguments changes the
// result.
QDMatrix4 qdMultiply(const QDMatrix4& a, const QDMatrix4& b)
{
    QDMatrix4 r = a;
    r *= b;
    return r;
}

QDMatrix4 qdScaleMatrix(const QDVector3& s)
{
    // Only the three diagonal cells are written, so this relies on a new QDMatrix4 starting as the
    // identity.
    QDMatrix4 m;
    m.mMatrix[0][0] = s.mV[0];
    m.mMatrix[1][1] = s.mV[1];
    m.mMatrix[2][2] = s.mV[2];
    return m;
}

QDMatrix4 qdTranslationMatrix(const QDVector3& t)
{
    QDMatrix4 m;
    m.setTranslation(t);
    return m;
}

// Reads a missing component as 0, so a vector or color that is too short in the file can't cause a
// read past the end of the list.
float qdValue(const domListOfFloats& values, std::size_t i)
{
    return i < values.getCount() ? float(values[i]) : 0.f;
}

// collada-dom's reader can loop without end on some malformed documents, so
// a document must be well-formed XML before the library sees it.
class QDXmlWellFormedCheck
{
public:
    // XML_ParserCreate returns null when it runs out of memory. feed then reports failure, and the
    // document counts as not well formed.
    QDXmlWellFormedCheck() : mParser(XML_ParserCreate(nullptr)) {}
    ~QDXmlWellFormedCheck() { XML_ParserFree(mParser); }
    // The destructor frees mParser, so a copy would free the same parser twice.
    QDXmlWellFormedCheck(const QDXmlWellFormedCheck&) = delete;
    QDXmlWellFormedCheck& operator=(const QDXmlWellFormedCheck&) = delete;

    // Hands one piece of the document to expat, which keeps its state between calls, so pieces
    // must come in order. The flag last must be true exactly once, on the final piece; that is
    // when expat reports elements left open. Sizes must fit in an int, which both callers ensure
    // with small fixed chunks.
    bool feed(const char* data, std::size_t size, bool last)
    {
        return mParser && XML_Parse(mParser, data, int(size), last ? 1 : 0) == XML_STATUS_OK;
    }

private:
    XML_Parser mParser;
};

// Feeds the text in pieces of at most 1 MiB, since expat takes an int length. A text of 2.5 MiB
// makes three calls, and only the third, where at + n reaches the size, is marked last.
bool qdIsWellFormedXml(const std::string& text)
{
    QDXmlWellFormedCheck check;
    std::size_t at = 0;
    constexpr std::size_t CHUNK = 1 << 20;
    // The body runs at least once, so empty text also gets a final call, and expat rejects it for
    // having no root element.
    do
    {
        const std::size_t n = std::min(CHUNK, text.size() - at);
        if (!check.feed(text.data() + at, n, at + n == text.size()))
        {
            return false;
        }
        at += n;
    } while (at < text.size());
    return true;
}

// The same check straight from disk, used when preprocessing is off, so the whole file needn't be
// held in memory. A file that can't be opened counts as malformed.
bool qdIsWellFormedXmlFile(const std::string& filename)
{
    std::ifstream in(filename, std::ios::binary);
    if (!in)
    {
        return false;
    }
    QDXmlWellFormedCheck check;
    std::vector<char> buffer(1 << 16);
    while (true)
    {
        in.read(buffer.data(), std::streamsize(buffer.size()));
        const std::size_t n = std::size_t(in.gcount());
        // A short read sets the stream's fail state, which marks the last piece. If the file
        // length is an exact multiple of the buffer, the next read yields 0 bytes and that empty
        // piece closes the document.
        const bool last = !in;
        if (!check.feed(buffer.data(), n, last))
        {
            return false;
        }
        if (last)
        {
            return true;
        }
    }
}

// A joint's translation, addressed by the "translate" or else the
// "location" scoped id.
domTranslate* jointTranslate(daeElement* joint)
{
    // The resolver searches for a scoped id rather than an element name, so a translate element
    // without a matching sid is missed here. Callers then try the child element by name.
    daeSIDResolver translate_resolver(joint, "./translate");
    if (domTranslate* translate = daeSafeCast<domTranslate>(translate_resolver.getElement()))
    {
        return translate;
    }
    daeSIDResolver location_resolver(joint, "./location");
    return daeSafeCast<domTranslate>(location_resolver.getElement());
}

} // namespace

// Passes the shared loading state to QDModelLoader and keeps two settings of its own: model_limit,
// which OpenFile divides among the meshes, and preprocess, which selects whether names are
// rewritten before parsing.
QDDAELoader::QDDAELoader(std::string filename, std::int32_t lod, load_callback_t load_cb,
                         joint_lookup_func_t joint_lookup_func, texture_load_func_t texture_load_func,
                         state_callback_t state_cb, void* opaque_userdata,
                         JointTransformMap& joint_transform_map, JointNameSet& joints_from_nodes,
                         JointMap& legal_joint_names, std::uint32_t max_joints_per_mesh,
                         std::uint32_t model_limit, bool preprocess)
    : QDModelLoader(std::move(filename), lod, std::move(load_cb), std::move(joint_lookup_func),
                    std::move(texture_load_func), std::move(state_cb), opaque_userdata, joint_transform_map,
                    joints_from_nodes, legal_joint_names, max_joints_per_mesh),
      mModelLimit(model_limit), mPreprocess(preprocess)
{
}

QDDAELoader::~QDDAELoader() = default;

// The result doesn't tell success from failure by itself: a bad controller, a lacking visual scene
// or a failed scene walk returns true with the load state set to LOAD_ERROR_PARSING. Cancelling
// and model errors return false.
bool QDDAELoader::OpenFile(const std::string& filename)
{
    setLoadState(LOAD_READING_FILE);

    const std::string allowed = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789%-._~:\"|\\/";
    // The escaped name is the key under which the library files the document. getDoc below must be
    // given the same string, or it won't find what was opened.
    const std::string uri_filename = QDURI::escape(filename, allowed, false);

    // The reader speaks the 1.4 schema; the library would otherwise take 1.5.
    DAE dae(nullptr, nullptr, "1.4.1");
    domCOLLADA* dom = nullptr;
    if (mPreprocess)
    {
        // The rewritten text exists only in memory, so it is opened from there under the file's
        // own URI. Empty text means the file couldn't be read and falls through to the
        // corrupt-file error below.
        const std::string text = preprocessDAE(filename);
        if (!text.empty() && qdIsWellFormedXml(text))
        {
            dom = static_cast<domCOLLADA*>(dae.openFromMemory(uri_filename, text.c_str()));
        }
    }
    else
    {
        QD_LOG_INFO() << "Skipping dae preprocessing";
        if (qdIsWellFormedXmlFile(filename))
        {
            dom = static_cast<domCOLLADA*>(dae.open(uri_filename));
        }
    }
    if (!dom)
    {
        QD_LOG_INFO() << " Error with dae - traditionally indicates a corrupt file.";
        qdAddDAEWarning(mWarnings, "ParsingErrorCorrupt");
        setLoadState(LOAD_ERROR_PARSING);
        return false;
    }

    // Clamped to 2, the last index of colladaVersion, before it is used as an index.
    const std::uint32_t version = std::min<std::uint32_t>(std::uint32_t(dom->getVersion()), 2);
    QD_LOG_INFO() << "Collada Importer Version: " << dae.getDomVersion();
    QD_LOG_INFO() << "Dae version " << colladaVersion[version];

    daeDatabase* db = dae.getDatabase();
    const daeUInt count = db->getElementCount(nullptr, COLLADA_TYPE_MESH);

    daeDocument* doc = dae.getDoc(uri_filename);
    if (!doc)
    {
        QD_LOG_WARN() << "can't find internal doc";
        qdAddDAEWarning(mWarnings, "ParsingErrorNoDoc");
        return false;
    }
    daeElement* root = doc->getDomRoot();
    if (!root)
    {
        QD_LOG_WARN() << "document has no root";
        qdAddDAEWarning(mWarnings, "ParsingErrorNoRoot");
        return false;
    }

    // Controllers are checked before any model is built, because one with inconsistent weight
    // counts makes the whole file unusable. A single failure ends the load.
    const daeUInt controllers = db->getElementCount(nullptr, COLLADA_TYPE_CONTROLLER);
    for (daeUInt i = 0; i < controllers; ++i)
    {
        daeElement* element = nullptr;
        db->getElement(&element, daeInt(i), nullptr, COLLADA_TYPE_CONTROLLER);
        domController* controller = daeSafeCast<domController>(element);
        if (controller && !verifyController(controller))
        {
            QD_LOG_INFO() << "Could not verify controller";
            qdAddDAEWarning(mWarnings, "ParsingErrorBadElement");
            setLoadState(LOAD_ERROR_PARSING);
            return true;
        }
    }

    // Start of the base transform that everything in the scene inherits. With a unit of 0.01
    // meter, a coordinate of 250 in the file becomes 2.5. Without a unit element the scale stays
    // 1.
    mTransform.setIdentity();
    if (domAsset::domUnit* unit = daeSafeCast<domAsset::domUnit>(
            root->getDescendant(daeElement::matchType(domAsset::domUnit::ID()))))
    {
        const float meter = float(unit->getMeter());
        mTransform.mMatrix[0][0] = meter;
        mTransform.mMatrix[1][1] = meter;
        mTransform.mMatrix[2][2] = meter;
    }
    QDMatrix4 rotation;
    // Y-up is the default when the file has no up_axis element. A Z-up file matches neither branch
    // below and so gets no turn.
    domUpAxisType up = UPAXISTYPE_Y_UP;
    if (domAsset::domUp_axis* up_axis = daeSafeCast<domAsset::domUp_axis>(
            root->getDescendant(daeElement::matchType(domAsset::domUp_axis::ID()))))
    {
        up = up_axis->getValue();
    }
    if (up == UPAXISTYPE_X_UP)
    {
        rotation.initRotation(0.f, float(M_PI_2), 0.f);
    }
    else if (up == UPAXISTYPE_Y_UP)
    {
        rotation.initRotation(float(M_PI_2), 0.f, 0.f);
    }
    // Rotation acts first and unit scale second. The scale is the same on all three axes, so the
    // order makes no difference to the result here.
    mTransform = qdMultiply(rotation, mTransform);
    mTransform.condition();

    // Shares the model limit evenly among the meshes, rounding down: a limit of 1000 over 300
    // meshes gives 3 each. The test keeps a file without meshes from dividing by zero.
    const std::uint32_t submodel_limit = count > 0 ? mModelLimit / count : 0;
    for (daeUInt idx = 0; idx < count; ++idx)
    {
        // Checked once per mesh, so a cancel takes effect between meshes and not in the middle of
        // one.
        if (isCancelled())
        {
            return false;
        }
        daeElement* element = nullptr;
        db->getElement(&element, daeInt(idx), nullptr, COLLADA_TYPE_MESH);
        domMesh* mesh = daeSafeCast<domMesh>(element);
        if (!mesh)
        {
            continue;
        }
        std::vector<QDModel*> models;
        loadModelsFromDomMesh(mesh, models, submodel_limit);
        // loadModelsFromDomMesh hands back plain pointers made with new. Wrapping them at once
        // gives each model an owner, including those that validate_model turns down or that remain
        // when an error returns early.
        std::vector<QDPointer<QDModel>> held(models.begin(), models.end());
        for (QDModel* model : models)
        {
            if (model->mStatus != QDModel::NO_ERRORS)
            {
                // Adds the model's status to LOAD_ERROR_MODEL, so the load state also tells which
                // model error occurred.
                setLoadState(std::uint32_t(LOAD_ERROR_MODEL) + std::uint32_t(model->mStatus));
                return false;
            }
            if (validate_model(model))
            {
                mModelList.push_back(model);
                // Keyed by mesh, because skins and geometry instances refer to the mesh and must
                // reach each of the models it was split into. A mesh without valid models has no
                // entry and is passed over later.
                mMeshModels[mesh].push_back(model);
            }
        }
    }

    // Orders by submodel number first and label second, ignoring case. All first parts thus come
    // before all second parts: "table" with number 0 precedes "chairb" with number 1. mMeshModels
    // keeps its own order.
    std::sort(mModelList.begin(), mModelList.end(),
              [](const QDPointer<QDModel>& a, const QDPointer<QDModel>& b)
              {
                  if (a->mSubmodelID != b->mSubmodelID)
                  {
                      return a->mSubmodelID < b->mSubmodelID;
                  }
                  return QDStringUtil::compareInsensitive(a->mLabel, b->mLabel) < 0;
              });
    for (const QDPointer<QDModel>& model : mModelList)
    {
        QD_LOG_INFO() << "Importing " << model->mLabel << " model with " << model->mMaterialList.size()
                      << " material references";
        // Logs at most 12 material names per model to keep the log short.
        for (std::size_t i = 0; i < model->mMaterialList.size() && i < 12; ++i)
        {
            QD_LOG_INFO() << model->mLabel << " references " << model->mMaterialList[i];
        }
    }

    // Skins must come after the meshes, as they look up finished models, and before the scene
    // walk, as processDomModel needs mTransform to hold only the unit and axis transform.
    const daeUInt skin_count = db->getElementCount(nullptr, COLLADA_TYPE_SKIN);
    for (daeUInt i = 0; i < skin_count; ++i)
    {
        daeElement* element = nullptr;
        db->getElement(&element, daeInt(i), nullptr, COLLADA_TYPE_SKIN);
        domSkin* skin = daeSafeCast<domSkin>(element);
        if (!skin)
        {
            continue;
        }
        // A skin may also name another controller as its source. That isn't a geometry, so the
        // skin is passed over.
        domGeometry* geom = daeSafeCast<domGeometry>(skin->getSource().getElement());
        if (!geom || !geom->getMesh())
        {
            continue;
        }
        domMesh* mesh = geom->getMesh();
        const auto found = mMeshModels.find(mesh);
        if (found == mMeshModels.end())
        {
            continue;
        }
        for (const QDPointer<QDModel>& model : found->second)
        {
            processDomModel(model.get(), &dae, root, mesh, skin);
        }
    }
    QD_LOG_INFO() << "Collada skins processed: " << skin_count;

    daeElement* scene = root->getDescendant("visual_scene");
    if (!scene)
    {
        QD_LOG_WARN() << "document has no visual_scene";
        qdAddDAEWarning(mWarnings, "ParsingErrorNoScene");
        setLoadState(LOAD_ERROR_PARSING);
        return true;
    }

    setLoadState(LOAD_DONE);
    // One flag is shared by the whole walk. A bad element sets it, but the walk goes on, so a
    // single load can gather the warnings for several problems.
    bool badElement = false;
    processElement(scene, badElement, &dae);
    if (badElement)
    {
        QD_LOG_INFO() << "Scene could not be parsed";
        qdAddDAEWarning(mWarnings, "ParsingErrorCantParseScene");
        setLoadState(LOAD_ERROR_PARSING);
    }
    return true;
}

// Replaces spaces with underscores inside quoted values, so that "My Box" becomes "My_Box".
// Returns an empty string if the file can't be opened, which OpenFile treats as a parse failure.
std::string QDDAELoader::preprocessDAE(std::string filename)
{
    std::ifstream in(filename);
    if (!in)
    {
        return std::string();
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    QD_LOG_INFO() << "Preprocessing dae file to remove spaces from the names, ids, etc.";
    try
    {
        // Matches a quoted run of word characters and . @ # $ - that has at least one whitespace
        // character in it. A quoted value with other characters, such as a slash or colon, doesn't
        // match and is left alone.
        const boost::regex re("\"[\\w\\.@#$-]*(\\s[\\w\\.@#$-]*)+\"");
        boost::sregex_iterator next(text.begin(), text.end(), re);
        const boost::sregex_iterator end;
        while (next != end)
        {
            const std::string match = next->str();
            QD_LOG_INFO() << match << " found";
            std::string replacement = match;
            // Only the space character changes. Tabs and line breaks, which the pattern also
            // accepts as whitespace, stay as they are.
            std::replace(replacement.begin(), replacement.end(), ' ', '_');
            QD_LOG_INFO() << "Replacing with " << replacement;
            // Same length: the iterator's positions stay valid.
            for (std::size_t pos = text.find(match); pos != std::string::npos;
                 pos = text.find(match, pos + replacement.size()))
            {
                text.replace(pos, match.size(), replacement);
            }
            ++next;
        }
    }
    catch (const std::exception&)
    {
        QD_LOG_INFO() << "Regex error";
    }
    return text;
}

// Takes 64-bit values so that callers can pass products of file counts without overflow.
bool QDDAELoader::verifyCount(std::int64_t expected, std::int64_t result)
{
    if (expected != result)
    {
        QD_LOG_INFO() << "Error: (expected/got)" << expected << "/" << result << "verts";
        return false;
    }
    return true;
}

// Checks that the weight data of a skin is consistent: as many weighted vertices as mesh vertices,
// as many vcount entries as weighted vertices, and an index list of matching length. Controllers
// without a skin pass, as there is nothing to compare.
bool QDDAELoader::verifyController(domController* controller)
{
    domSkin* skin = controller->getSkin();
    if (!skin)
    {
        return true;
    }
    daeElement* source = skin->getSource().getElement();
    if (!source)
    {
        QD_LOG_INFO() << "Can't resolve skin source";
        return false;
    }
    const std::string type = source->getTypeName() ? source->getTypeName() : "";
    // A skin on top of another controller has no mesh of its own to count against, so it is
    // accepted unchecked.
    if (QDStringUtil::compareInsensitive(type, "geometry") != 0)
    {
        return true;
    }
    domSkin::domVertex_weights* weights = skin->getVertex_weights();
    if (!weights)
    {
        return false;
    }
    const std::int64_t count = std::int32_t(weights->getCount());
    domGeometry* geometry = daeSafeCast<domGeometry>(source);
    if (geometry && geometry->getMesh())
    {
        domVertices* vertices = geometry->getMesh()->getVertices();
        if (!vertices)
        {
            QD_LOG_INFO() << "No vertices!";
            return false;
        }
        const domInputLocal_Array& inputs = vertices->getInput_array();
        // The vertex count is taken from the accessor of the first input of the vertices element,
        // whatever its semantic.
        domSource* vsource =
            inputs.getCount() > 0 ? daeSafeCast<domSource>(inputs[0]->getSource().getElement()) : nullptr;
        if (!vsource || !vsource->getTechnique_common() || !vsource->getTechnique_common()->getAccessor())
        {
            return false;
        }
        if (!verifyCount(count, std::int64_t(vsource->getTechnique_common()->getAccessor()->getCount())))
        {
            return false;
        }
    }
    if (!weights->getVcount() || !weights->getV())
    {
        return false;
    }
    const domListOfUInts& vcount = weights->getVcount()->getValue();
    if (!verifyCount(count, std::int64_t(vcount.getCount())))
    {
        return false;
    }
    // The index list holds one number per input for each influence. With vcount 2 1 3 the sum is
    // 6, and with two inputs, joint and weight, the list must have 12 entries.
    std::int32_t sum = 0;
    for (std::size_t i = 0; i < vcount.getCount(); ++i)
    {
        sum += std::int32_t(vcount[i]);
    }
    return verifyCount(std::int64_t(sum) * std::int64_t(weights->getInput_array().getCount()),
                       std::int64_t(weights->getV()->getValue().getCount()));
}

// Appends the faces of all triangles, polylist and polygons elements, in that order, to the model.
// It stops at the first element that fails.
bool QDDAELoader::addVolumeFacesFromDomMesh(QDModel* model, domMesh* mesh, QDSD& log_msg)
{
    // Faces and material names are filled side by side by the load functions, so a failure clears
    // both; a partly loaded mesh is never kept.
    const auto fail = [model]()
    {
        model->mFaces.clear();
        model->mMaterialList.clear();
        return false;
    };
    const domTriangles_Array& tris = mesh->getTriangles_array();
    for (std::size_t i = 0; i < tris.getCount(); ++i)
    {
        const std::uint32_t status =
            load_face_from_dom_triangles(model->mFaces, model->mMaterialList, tris[i], log_msg);
        // OpenFile tests this status after the mesh is built and ends the whole load if it isn't
        // NO_ERRORS.
        model->mStatus = QDModel::EModelStatus(status);
        if (status != QDModel::NO_ERRORS)
        {
            return fail();
        }
    }
    const domPolylist_Array& polys = mesh->getPolylist_array();
    for (std::size_t i = 0; i < polys.getCount(); ++i)
    {
        if (load_face_from_dom_polylist(model->mFaces, model->mMaterialList, polys[i], log_msg) !=
            QDModel::NO_ERRORS)
        {
            return fail();
        }
    }
    const domPolygons_Array& polygons = mesh->getPolygons_array();
    for (std::size_t i = 0; i < polygons.getCount(); ++i)
    {
        if (load_face_from_dom_polygons(model->mFaces, model->mMaterialList, polygons[i]) !=
            QDModel::NO_ERRORS)
        {
            return fail();
        }
    }
    return true;
}

// Loads all faces into one model, then splits it into a chain of models of at most 8 faces. A mesh
// with 20 faces gives three models with 8, 8 and 4. The caller takes ownership of the pointers in
// models_out.
bool QDDAELoader::loadModelsFromDomMesh(domMesh* mesh, std::vector<QDModel*>& models_out,
                                        std::uint32_t submodel_limit)
{
    models_out.clear();
    QDVolumeParams params;
    params.setType(QD_PCODE_PROFILE_SQUARE, QD_PCODE_PATH_LINE);

    // Clamped because lod indexes lod_suffix here and again for every further part.
    const std::int32_t lod = std::clamp(mLod, 0, std::int32_t(QDModel::NUM_LODS) - 1);
    const std::string label = getLodlessLabel(mesh);
    QDModel* ret = new QDModel(params, 0.f);
    ret->setNumVolumeFaces(0);
    ret->mLabel = label + lod_suffix[lod];
    addVolumeFacesFromDomMesh(ret, mesh, mWarnings);
    const std::uint32_t face_count = std::uint32_t(ret->getNumVolumeFaces());
    // Sorting comes before the cut and the split, so faces are dropped or shared out in material
    // order and not in file order.
    ret->sortVolumeFacesByMaterialName();

    // Room for submodel_limit extra parts plus the first. A limit of 3 allows 32 faces, and a
    // limit of 0 still allows 8. The sum is done in 64 bits so that a limit near the 32-bit
    // maximum can't wrap to a small number.
    const std::uint64_t face_limit = (std::uint64_t(submodel_limit) + 1) * 8;
    if (face_limit < face_count)
    {
        ret->setNumVolumeFaces(std::int32_t(face_limit));
    }

    QDModel* next = ret;
    std::int32_t submodel = 0;
    bool first = true;
    while (next)
    {
        QDModel* model = next;
        next = nullptr;
        // Normalizing happens once, while the first model still holds all the faces. Doing it
        // again for each part would give every part its own scale and the pieces would no longer
        // line up.
        if (first && !mNoNormalize)
        {
            model->normalizeVolumeFaces();
        }
        first = false;
        std::vector<QDVolumeFace> remainder;
        // Keeps the first 8 faces in this model and moves the others into remainder, which seeds
        // the next model. An empty remainder ends the loop.
        model->trimVolumeFacesToSize(8, &remainder);
        if (!mNoOptimize)
        {
            model->remapVolumeFaces();
        }
        models_out.push_back(model);
        if (!remainder.empty())
        {
            ++submodel;
            next = new QDModel(params, 0.f);
            next->setNumVolumeFaces(0);
            next->mSubmodelID = submodel;
            // The first part has no letter, so the letters begin with b: "chair" at level 1 is
            // split into "chair_LOD1", "chairb_LOD1" and "chairc_LOD1".
            next->mLabel = label + char('a' + submodel) + lod_suffix[lod];
            next->mFaces = remainder;
            // Later parts inherit the scale and translation of the full mesh, because their faces
            // were normalized with them. processElement uses these values to put each part back in
            // place.
            next->mNormalizedScale = model->mNormalizedScale;
            next->mNormalizedTranslation = model->mNormalizedTranslation;
            if (model->mMaterialList.size() > 8)
            {
                // Material names run parallel to faces, so the next part starts with the ninth
                // name.
                next->mMaterialList.assign(model->mMaterialList.begin() + 8, model->mMaterialList.end());
            }
        }
    }
    return true;
}

// Walks the scene depth first with mTransform as the running transform. Transform elements are
// children of a node, so each one changes mTransform for the siblings after it, and the node puts
// the old value back when it ends. A bad element sets badElement without stopping the walk.
void QDDAELoader::processElement(daeElement* element, bool& badElement, DAE* dae, std::int32_t depth)
{
    // Nodes may instance their own ancestors: the walk is bounded.
    if (depth > MAX_SCENE_DEPTH)
    {
        QD_LOG_WARN() << "Scene hierarchy too deep; branch skipped.";
        badElement = true;
        return;
    }
    QDMatrix4 saved_transform;
    domNode* node = daeSafeCast<domNode>(element);
    if (node)
    {
        // Only nodes save and restore. If transform elements did so too, their effect would be
        // gone before the next sibling was reached.
        saved_transform = mTransform;
    }

    if (domTranslate* translate = daeSafeCast<domTranslate>(element))
    {
        const domFloat3& v = translate->getValue();
        const QDMatrix4 m = qdTranslationMatrix(QDVector3(qdValue(v, 0), qdValue(v, 1), qdValue(v, 2)));
        // The new matrix goes on the left, so the transform listed last acts on a point first. For
        // a translate followed by a rotate, a point is rotated and then moved, as COLLADA orders
        // them. The other transform kinds below follow the same rule.
        mTransform = qdMultiply(m, mTransform);
        mTransform.condition();
    }
    if (domRotate* rotate = daeSafeCast<domRotate>(element))
    {
        const domFloat4& v = rotate->getValue();
        QDMatrix4 m;
        // The first three values are the axis and the fourth is the angle in degrees, so 90
        // becomes about 1.5708 radians. The product is computed in double and then narrowed.
        m.initRotTrans(float(double(qdValue(v, 3)) * 0.017453292),
                       QDVector3(qdValue(v, 0), qdValue(v, 1), qdValue(v, 2)), QDVector3(0.f, 0.f, 0.f));
        mTransform = qdMultiply(m, mTransform);
        mTransform.condition();
    }
    if (domScale* scale = daeSafeCast<domScale>(element))
    {
        const domFloat3& v = scale->getValue();
        // The sign of each factor is dropped, so a scale of -1 acts as 1 and a scale element can't
        // mirror the geometry. A matrix element still can, which is what the determinant tests
        // below look for.
        const QDMatrix4 m = qdScaleMatrix(
            QDVector3(std::fabs(qdValue(v, 0)), std::fabs(qdValue(v, 1)), std::fabs(qdValue(v, 2))));
        mTransform = qdMultiply(m, mTransform);
        mTransform.condition();
    }
    if (domMatrix* matrix = daeSafeCast<domMatrix>(element))
    {
        const QDMatrix4 m = qdTransposed16(matrix->getValue());
        mTransform = qdMultiply(m, mTransform);
        mTransform.condition();
    }

    // Places every model made from the referenced mesh. A mesh absent from mMeshModels, because
    // none of its models passed validation, is skipped without a warning.
    if (domInstance_geometry* instance_geo = daeSafeCast<domInstance_geometry>(element))
    {
        domGeometry* geo = daeSafeCast<domGeometry>(instance_geo->getUrl().getElement());
        if (!geo)
        {
            QD_LOG_INFO() << "Unable to resolve geometry URL.";
            qdAddDAEWarning(mWarnings, "CantResolveGeometryUrl");
            badElement = true;
        }
        else if (domMesh* mesh =
                     daeSafeCast<domMesh>(geo->getDescendant(daeElement::matchType(domMesh::ID()))))
        {
            const auto found = mMeshModels.find(mesh);
            if (found != mMeshModels.end())
            {
                for (const QDPointer<QDModel>& model : found->second)
                {
                    QDMatrix4 transformation = mTransform;
                    const std::string label = getElementLabel(instance_geo);
                    // A negative determinant means the transform mirrors the geometry. The
                    // instance is still added to the scene, but badElement makes OpenFile report
                    // an error at the end.
                    if (mTransform.determinant() < 0.f)
                    {
                        QD_LOG_INFO()
                            << "Negative scale detected, unsupported transform.  domInstance_geometry: "
                            << label;
                        QDSD args;
                        args["Message"] = "NegativeScaleTrans";
                        args["LABEL"] = label;
                        mWarnings.append(args);
                        badElement = true;
                    }
                    std::map<std::string, QDImportMaterial> materials =
                        getMaterials(model.get(), instance_geo, dae);

                    QDVector3 mesh_scale;
                    QDVector3 mesh_translation;
                    model->getNormalizedScaleTranslation(mesh_scale, mesh_translation);
                    // The model's faces are normalized, so scale and then translation must be
                    // undone before the scene transform acts. With scale 4 and translation 10, a
                    // stored 0.5 becomes 0.5 * 4 + 10 = 12. Scale is multiplied in last and is
                    // therefore applied first.
                    transformation = qdMultiply(qdTranslationMatrix(mesh_translation), transformation);
                    transformation = qdMultiply(qdScaleMatrix(mesh_scale), transformation);
                    if (transformation.determinant() < 0.f)
                    {
                        QD_LOG_INFO()
                            << "Negative scale detected, unsupported post-normalization transform.  "
                               "domInstance_geometry: "
                            << label;
                        QDSD args;
                        args["Message"] = "NegativeScaleNormTrans";
                        args["LABEL"] = label;
                        mWarnings.append(args);
                        badElement = true;
                    }

                    std::string instance_label;
                    if (!model->mLabel.empty())
                    {
                        // Drops the level suffix, so "chair_LOD1" gives an instance labeled
                        // "chair" and the levels of one object share an instance name.
                        const std::size_t pos = getSuffixPosition(model->mLabel);
                        instance_label =
                            pos == std::string::npos ? model->mLabel : model->mLabel.substr(0, pos);
                    }
                    else
                    {
                        // A model without a label takes one from this instance. The label is
                        // stored on the model too, so later instances of it go through the branch
                        // above.
                        instance_label = getLodlessLabel(instance_geo);
                        if (model->mSubmodelID)
                        {
                            instance_label += char('a' + model->mSubmodelID);
                        }
                        model->mLabel = instance_label + lod_suffix[std::clamp(mLod, 0, 4)];
                    }

                    QDModelInstance instance;
                    instance.mModel = model;
                    instance.mLabel = instance_label;
                    instance.mTransform = transformation;
                    instance.mMaterial = materials;
                    // Instances are grouped by transform, so models placed with equal matrices,
                    // such as the parts of one split mesh, can end up in the same list.
                    mScene[transformation].push_back(instance);
                    // Widens the scene's bounds by this model as placed. The skin path passes the
                    // same mFirstTransform and extents, so both kinds of instance count toward one
                    // box.
                    stretch_extents(model.get(), transformation, mExtents[0], mExtents[1], mFirstTransform);
                }
            }
        }
    }

    if (domInstance_node* instance_node = daeSafeCast<domInstance_node>(element))
    {
        if (daeElement* instance = instance_node->getUrl().getElement())
        {
            // The referenced node is walked in place, as if it were a child here, and so inherits
            // the current mTransform. The depth grows with each reference, which is what ends a
            // cycle.
            processElement(instance, badElement, dae, depth + 1);
        }
    }

    daeTArray<daeSmartRef<daeElement>> children = element->getChildren();
    for (std::size_t i = 0; i < children.getCount(); ++i)
    {
        processElement(children[i], badElement, dae, depth + 1);
    }

    if (node)
    {
        mTransform = saved_transform;
    }
}

// Follows each material name from the symbol bound at the instance to the material, its effect and
// the common profile. If a link is absent, the name still gets an entry with default values, so
// every name in mMaterialList can be found in the result.
std::map<std::string, QDImportMaterial>
QDDAELoader::getMaterials(QDModel* model, domInstance_geometry* instance_geo, DAE* dae)
{
    std::map<std::string, QDImportMaterial> materials;
    for (const std::string& name : model->mMaterialList)
    {
        QDImportMaterial import_material;
        domInstance_material* instance_mat = nullptr;
        domBind_material::domTechnique_common* technique = daeSafeCast<domBind_material::domTechnique_common>(
            instance_geo->getDescendant(daeElement::matchType(domBind_material::domTechnique_common::ID())));
        if (technique)
        {
            const domInstance_material_Array& inst_materials = technique->getInstance_material_array();
            for (std::size_t j = 0; j < inst_materials.getCount(); ++j)
            {
                const char* symbol = inst_materials[j]->getSymbol();
                // The symbol is the name used by the mesh's faces, while the target is the actual
                // material. The first instance_material with the right symbol wins.
                if (symbol && name == symbol)
                {
                    instance_mat = inst_materials[j];
                    break;
                }
            }
        }
        if (instance_mat)
        {
            domMaterial* material = daeSafeCast<domMaterial>(instance_mat->getTarget().getElement());
            if (material)
            {
                domInstance_effect* instance_effect = daeSafeCast<domInstance_effect>(
                    material->getDescendant(daeElement::matchType(domInstance_effect::ID())));
                if (instance_effect)
                {
                    domEffect* effect = daeSafeCast<domEffect>(instance_effect->getUrl().getElement());
                    if (effect)
                    {
                        domProfile_COMMON* profile = daeSafeCast<domProfile_COMMON>(
                            effect->getDescendant(daeElement::matchType(domProfile_COMMON::ID())));
                        if (profile)
                        {
                            import_material = profileToMaterial(profile, dae);
                        }
                    }
                }
            }
        }
        // Set after profileToMaterial because that call replaces the whole object, and set for
        // unresolved names as well.
        import_material.mBinding = name;
        materials[name] = import_material;
    }
    return materials;
}

// Takes the diffuse texture or color and a full-bright flag from a common profile. Values that the
// profile doesn't give keep the defaults of QDImportMaterial.
QDImportMaterial QDDAELoader::profileToMaterial(domProfile_COMMON* material, DAE* dae)
{
    QDImportMaterial mat;
    mat.mFullbright = false;

    if (daeElement* diffuse = material->getDescendant("diffuse"))
    {
        // Texture and color are looked up separately, so a diffuse entry with only a texture
        // leaves the default color untouched.
        domCommon_color_or_texture_type::domTexture* texture =
            daeSafeCast<domCommon_color_or_texture_type::domTexture>(diffuse->getDescendant("texture"));
        if (texture)
        {
            const domCommon_newparam_type_Array& newparams = material->getNewparam_array();
            if (newparams.getCount())
            {
                for (std::size_t i = 0; i < newparams.getCount(); ++i)
                {
                    domFx_surface_common* surface = newparams[i]->getSurface();
                    if (!surface || !surface->getFx_surface_init_common())
                    {
                        continue;
                    }
                    const domFx_surface_init_from_common_Array& init_from =
                        surface->getFx_surface_init_common()->getInit_from_array();
                    if (init_from.getCount() > i)
                    {
                        domImage* image = daeSafeCast<domImage>(init_from[i]->getValue().getElement());
                        if (image && image->getInit_from())
                        {
                            mat.mDiffuseMapFilename =
                                cdom::uriToNativePath(image->getInit_from()->getValue().str());
                            mat.mDiffuseMapLabel = getElementLabel(material);
                        }
                    }
                }
            }
            else if (texture->getTexture())
            {
                daeElement* element = nullptr;
                // Without newparam elements there is no surface to go through, so the texture
                // attribute is taken directly as the id of an image.
                dae->getDatabase()->getElement(&element, 0, texture->getTexture(), "image");
                domImage* image = daeSafeCast<domImage>(element);
                if (image && image->getInit_from())
                {
                    mat.mDiffuseMapFilename = cdom::uriToNativePath(image->getInit_from()->getValue().str());
                    mat.mDiffuseMapLabel = getElementLabel(material);
                }
            }
        }
        domCommon_color_or_texture_type::domColor* color =
            daeSafeCast<domCommon_color_or_texture_type::domColor>(diffuse->getDescendant("color"));
        if (color)
        {
            const domFx_color_common& value = color->getValue();
            mat.mDiffuseColor.set(qdValue(value, 0), qdValue(value, 1), qdValue(value, 2), qdValue(value, 3));
        }
    }

    if (daeElement* emission = material->getDescendant("emission"))
    {
        float r = 0.f;
        float g = 0.f;
        float b = 0.f;
        domCommon_color_or_texture_type::domColor* color =
            daeSafeCast<domCommon_color_or_texture_type::domColor>(emission->getDescendant("color"));
        if (color)
        {
            const domFx_color_common& value = color->getValue();
            r = qdValue(value, 0);
            g = qdValue(value, 1);
            b = qdValue(value, 2);
        }
        // The flag depends on the mean of the three channels being above 0.25. An emission of 0.3
        // 0.3 0.3 sets it, while 0.75 0 0 has a mean of exactly 0.25 and doesn't. Without an
        // emission color the mean is 0.
        if ((r + g + b) / 3.f > 0.25f)
        {
            mat.mFullbright = true;
        }
    }
    return mat;
}

void QDDAELoader::buildJointToNodeMappingFromScene(daeElement* root)
{
    daeElement* scene = root->getDescendant("visual_scene");
    if (!scene)
    {
        return;
    }
    daeTArray<daeSmartRef<daeElement>> children = scene->getChildren();
    for (std::size_t i = 0; i < children.getCount(); ++i)
    {
        // Children of the scene that aren't nodes are cast to null here; processJointToNodeMapping
        // logs and ignores them.
        processJointToNodeMapping(daeSafeCast<domNode>(children[i]));
    }
}

// Collects the names of joint nodes into mNodeJointNames, going down through nodes that aren't
// joints too, since a joint may sit beneath a plain group node.
void QDDAELoader::processJointToNodeMapping(domNode* node, std::int32_t depth)
{
    if (depth > MAX_SCENE_DEPTH)
    {
        QD_LOG_WARN() << "Scene hierarchy too deep; branch skipped.";
        return;
    }
    if (!node)
    {
        QD_LOG_INFO() << "Node is NULL";
        return;
    }
    if (isNodeAJoint(node))
    {
        const std::string name = node->getAttribute("name");
        if (!name.empty())
        {
            // Names go in at the front, so a child visited after its parent ends up before it in
            // the list.
            mNodeJointNames.push_front(name);
        }
    }
    daeTArray<daeSmartRef<daeElement>> children = node->getChildren();
    for (std::size_t i = 0; i < children.getCount(); ++i)
    {
        if (domNode* child = daeSafeCast<domNode>(children[i]))
        {
            processJointToNodeMapping(child, depth + 1);
        }
    }
}

// A node must have a name to be a joint, as the base class decides by comparing the name. Null and
// nameless nodes are answered here with false.
bool QDDAELoader::isNodeAJoint(domNode* node)
{
    if (!node || node->getAttribute("name").empty())
    {
        QD_LOG_INFO() << "Created node is NULL or invalid";
        return false;
    }
    return QDModelLoader::isNodeAJoint(node->getAttribute("name").c_str());
}

void QDDAELoader::extractTranslation(domTranslate* translate, QDMatrix4& transform)
{
    const domFloat3& v = translate->getValue();
    // Only the translation part of transform is replaced; the caller's other cells stay as they
    // were.
    transform.setTranslation(QDVector3(qdValue(v, 0), qdValue(v, 1), qdValue(v, 2)));
}

void QDDAELoader::extractTranslationViaElement(daeElement* translate_element, QDMatrix4& transform)
{
    if (domTranslate* translate = daeSafeCast<domTranslate>(translate_element))
    {
        extractTranslation(translate, transform);
    }
}

// Last resort for a joint with no translate element: take the position from a matrix whose scoped
// id is "transform". Its rotation and scale are ignored. If there is no such matrix, transform
// isn't touched, so a new matrix keeps its starting value.
void QDDAELoader::extractTranslationViaSID(daeElement* element, QDMatrix4& transform)
{
    if (!element)
    {
        QD_LOG_WARN() << "Element is nonexistent - empty/unsupported node.";
        return;
    }
    daeSIDResolver resolver(element, "./transform");
    domMatrix* matrix = daeSafeCast<domMatrix>(resolver.getElement());
    if (!matrix)
    {
        return;
    }
    const QDMatrix4 working = qdTransposed16(matrix->getValue());
    // qdTransposed16 has put the translation into the last row, which is why it is read from index
    // 3.
    transform.setTranslation(QDVector3(working.mMatrix[3][0], working.mMatrix[3][1], working.mMatrix[3][2]));
}

daeElement* QDDAELoader::getChildFromElement(daeElement* element, const std::string& name)
{
    daeElement* child = element->getChild(name.c_str());
    if (!child)
    {
        QD_LOG_DEBUG("Mesh") << "Could not find a child [" << name << "] for the element: \""
                             << (element->getAttribute("id")) << "\"";
    }
    return child;
}

// Finds where a level suffix begins, or npos if the label has none. The suffix is expected at the
// end, so the last underscore marks it: "chair_LOD1" gives 5.
std::size_t QDDAELoader::getSuffixPosition(const std::string& label)
{
    if (label.find("_LOD") != std::string::npos || label.find("_PHYS") != std::string::npos)
    {
        return label.rfind('_');
    }
    return std::string::npos;
}

// Picks a label from the best source there is: the name, then the id, then the parent's name or id
// with this element's position, and finally the type name.
std::string QDDAELoader::getElementLabel(daeElement* element)
{
    std::string name = element->getAttribute("name");
    if (!name.empty())
    {
        return name;
    }
    if (element->getID())
    {
        return element->getID();
    }
    std::string index_string;
    if (daeElement* parent = element->getParent())
    {
        std::size_t index = 0;
        daeTArray<daeSmartRef<daeElement>> siblings = parent->getChildren();
        for (std::size_t i = 0; i < siblings.getCount(); ++i)
        {
            if (siblings[i] == element)
            {
                index = i;
                break;
            }
        }
        // The first child gets no number, so an only child simply takes its parent's label. This
        // is the usual case for a mesh, which has no name or id of its own and is labeled after
        // its geometry.
        if (index > 0)
        {
            index_string = "_" + std::to_string(index);
        }
        std::string label = parent->getAttribute("name");
        if (label.empty())
        {
            label = parent->getID() ? parent->getID() : "";
        }
        if (!label.empty())
        {
            const std::size_t pos = getSuffixPosition(label);
            if (pos == std::string::npos)
            {
                return label + index_string;
            }
            // The number goes before the level suffix so that the suffix stays at the end, where
            // getSuffixPosition expects it. The third child of "chair_LOD1" is labeled
            // "chair_2_LOD1".
            label.insert(pos, index_string);
            return label;
        }
    }
    const char* type = element->getTypeName();
    return std::string(type ? type : "object") + index_string;
}

std::string QDDAELoader::getLodlessLabel(daeElement* element)
{
    const std::string label = getElementLabel(element);
    const std::size_t pos = getSuffixPosition(label);
    return pos == std::string::npos ? label : label.substr(0, pos);
}

// Records the local transform of each joint in a node tree under the node's own name.
// processDomModel uses it when the file has no resolvable skeleton. A node without a name is
// skipped together with everything below it.
void QDDAELoader::processJointNode(domNode* node, JointTransformMap& jointTransforms, std::int32_t depth)
{
    if (depth > MAX_SCENE_DEPTH)
    {
        QD_LOG_WARN() << "Scene hierarchy too deep; branch skipped.";
        return;
    }
    if (node->getName() == nullptr)
    {
        QD_LOG_WARN() << "nameless node, can't process";
        return;
    }
    if (isNodeAJoint(node))
    {
        QDMatrix4 working;
        // Sources are tried in order: a translate found by scoped id, a translate child element,
        // then a matrix with the scoped id "matrix". If all are absent, a warning is logged and
        // the joint is stored with the matrix as constructed.
        if (domTranslate* translate = jointTranslate(node))
        {
            extractTranslation(translate, working);
        }
        else if (domTranslate* child = daeSafeCast<domTranslate>(node->getChild("translate")))
        {
            extractTranslationViaElement(child, working);
        }
        else
        {
            daeSIDResolver matrix_resolver(node, "./matrix");
            if (domMatrix* matrix = daeSafeCast<domMatrix>(matrix_resolver.getElement()))
            {
                working = qdTransposed16(matrix->getValue());
            }
            else
            {
                QD_LOG_WARN()
                    << "The found element is not translate or matrix node - most likely a corrupt export!";
            }
        }
        jointTransforms[node->getName()] = working;
    }
    daeTArray<daeSmartRef<daeElement>> children = node->getChildren();
    for (std::size_t i = 0; i < children.getCount(); ++i)
    {
        if (domNode* child = daeSafeCast<domNode>(children[i]))
        {
            processJointNode(child, jointTransforms, depth + 1);
        }
    }
}

// Fills the model's skin information, vertex positions and weights from one skin, sets joint
// position overrides, and adds the model to the scene. The order matters: joint positions must be
// known before the alternate bind matrices are made, and vertex positions before the weights that
// are stored under them.
void QDDAELoader::processDomModel(QDModel* model, DAE* dae, daeElement* root, domMesh* mesh, domSkin* skin)
{
    if (!model)
    {
        return;
    }
    QDVector3 mesh_scale;
    QDVector3 mesh_translation;
    model->getNormalizedScaleTranslation(mesh_scale, mesh_translation);
    // Takes normalized model coordinates to file coordinates, and its inverse goes the other way.
    // With scale 2 and translation 1, a file value of 5 is stored as 2, since 2 * 2 + 1 = 5.
    const QDMatrix4 normalized = qdMultiply(qdScaleMatrix(mesh_scale), qdTranslationMatrix(mesh_translation));
    QDMatrix4 inverse_normalized = normalized;
    inverse_normalized.invert();

    if (domSkin::domBind_shape_matrix* bind = skin->getBind_shape_matrix())
    {
        const QDMatrix4 b = qdTransposed16(bind->getValue());
        // The file's bind matrix expects file coordinates, but the model's faces are normalized.
        // Putting normalized on the left undoes that first.
        model->mSkinInfo.mBindShapeMatrix.loadu(qdMultiply(normalized, b));
    }

    std::vector<domInstance_controller::domSkeleton*> skeletons;
    daeDatabase* db = dae->getDatabase();
    // Searches the whole database, not just the controller that owns this skin, so each skeleton
    // reference in the document that resolves to an element is used.
    const daeUInt skeleton_count = db->getElementCount(nullptr, "skeleton");
    for (daeUInt i = 0; i < skeleton_count; ++i)
    {
        daeElement* element = nullptr;
        db->getElement(&element, daeInt(i), nullptr, "skeleton");
        domInstance_controller::domSkeleton* skeleton =
            daeSafeCast<domInstance_controller::domSkeleton>(element);
        if (skeleton && skeleton->getValue().getElement())
        {
            skeletons.push_back(skeleton);
        }
    }

    // Set when joint positions can't be read reliably. It later keeps all position overrides from
    // being applied, since moving only some joints would distort the avatar.
    bool missing = false;
    if (skeletons.empty())
    {
        daeElement* scene = root->getDescendant("visual_scene");
        if (!scene)
        {
            QD_LOG_WARN() << "No visual scene - unable to parse bone offsets ";
            missing = true;
        }
        else
        {
            daeTArray<daeSmartRef<daeElement>> children = scene->getChildren();
            for (std::size_t i = 0; i < children.getCount(); ++i)
            {
                if (domNode* node = daeSafeCast<domNode>(children[i]))
                {
                    // With no skeleton to start from, the top-level nodes of the scene are
                    // searched for anything that bears a joint's name.
                    processJointNode(node, mJointTransforms);
                }
            }
        }
    }
    else
    {
        for (domInstance_controller::domSkeleton* skeleton : skeletons)
        {
            daeElement* skeleton_root = skeleton->getValue().getElement();
            // Each key is a name that the file may use, and value is the joint name it stands for.
            // Results are stored under value, so different spellings of one joint share an entry
            // and the last one found wins.
            for (const auto& [key, value] : mJointMap)
            {
                daeSIDResolver resolver(skeleton_root, ("./" + key).c_str());
                domNode* joint = daeSafeCast<domNode>(resolver.getElement());
                // A known joint that the file doesn't contain is normal, as a skeleton may use
                // only part of the rig. It doesn't count as missing.
                if (!joint)
                {
                    continue;
                }
                QDMatrix4 working;
                if (domTranslate* translate = jointTranslate(joint))
                {
                    extractTranslation(translate, working);
                }
                else if (daeElement* child = getChildFromElement(joint, "translate"))
                {
                    if (daeSafeCast<domTranslate>(child))
                    {
                        extractTranslationViaElement(child, working);
                    }
                    else
                    {
                        QD_LOG_WARN() << "The found element is not a translate node";
                        missing = true;
                    }
                }
                else
                {
                    // If this finds no matrix either, the joint is still stored, with the
                    // translation that working was constructed with.
                    extractTranslationViaSID(joint, working);
                }
                mJointTransforms[value] = working;
            }
            if (missing)
            {
                QD_LOG_WARN() << "Partial jointmap found in asset - did you mean to just have a partial map?";
            }
        }
    }

    QDMeshSkinInfo& skin_info = model->mSkinInfo;
    if (domSkin::domJoints* joints = skin->getJoints())
    {
        const domInputLocal_Array& inputs = joints->getInput_array();
        for (std::size_t i = 0; i < inputs.getCount(); ++i)
        {
            const std::string semantic = inputs[i]->getSemantic() ? inputs[i]->getSemantic() : "";
            domSource* source = daeSafeCast<domSource>(inputs[i]->getSource().getElement());
            if (!source)
            {
                continue;
            }
            if (semantic == COMMON_PROFILE_INPUT_JOINT)
            {
                std::vector<std::string> names;
                // Exporters list joints either as plain names or as id references. Both forms are
                // gathered into names in file order.
                if (domName_array* name_array = source->getName_array())
                {
                    const auto& values = name_array->getValue();
                    for (std::size_t j = 0; j < values.getCount(); ++j)
                    {
                        names.emplace_back(values[j] ? values[j] : "");
                    }
                }
                else if (domIDREF_array* idref_array = source->getIDREF_array())
                {
                    const auto& values = idref_array->getValue();
                    for (std::size_t j = 0; j < values.getCount(); ++j)
                    {
                        names.emplace_back(values[j].getID() ? values[j].getID() : "");
                    }
                }
                for (std::string& name : names)
                {
                    // Translates the file's name to the rig's name where one is known. Unknown
                    // names are kept as they are, because the position in mJointNames is the joint
                    // index that the weights and the inverse bind matrices refer to.
                    const auto mapped = mJointMap.find(name);
                    if (mapped != mJointMap.end())
                    {
                        name = mapped->second;
                    }
                    skin_info.mJointNames.push_back(name);
                    // Grows in step with mJointNames, so that both lists have one entry per joint.
                    skin_info.mJointNums.push_back(-1);
                }
            }
            else if (semantic == COMMON_PROFILE_INPUT_INV_BIND_MATRIX && source->getFloat_array())
            {
                const domListOfFloats& values = source->getFloat_array()->getValue();
                // Integer division ignores an incomplete matrix at the end: 40 numbers give two
                // matrices. It also guarantees that every index read below lies inside the list.
                for (std::size_t k = 0; k < values.getCount() / 16; ++k)
                {
                    QDMatrix4 m;
                    for (int r = 0; r < 4; ++r)
                    {
                        for (int c = 0; c < 4; ++c)
                        {
                            // Turns rows into columns in the same way as qdTransposed16, but
                            // starting at the k-th block of 16.
                            m.mMatrix[r][c] = float(values[k * 16 + std::size_t(r + 4 * c)]);
                        }
                    }
                    skin_info.mInvBindMatrix.emplace_back(m);
                }
            }
        }
    }

    buildJointToNodeMappingFromScene(root);
    // Runs once the skin's names have been mapped to rig names, which is the form it has to judge.
    critiqueRigForUploadApplicability(skin_info.mJointNames);

    // Move the preview avatar's joints to where the file puts them, unless
    // the file's skeleton was only partly found.
    if (!missing)
    {
        // One id is shared by all overrides set in this pass, so that they belong together.
        const QDUUID override_id = QDUUID::generateNewID();
        for (const auto& [key, value] : mJointMap)
        {
            const auto transform = mJointTransforms.find(key);
            if (transform == mJointTransforms.end())
            {
                continue;
            }
            const QDVector3 pos = transform->second.getTranslation();
            QDJoint* joint = mJointLookup(key, mOpaque);
            if (!joint)
            {
                QD_LOG_WARN() << "Tried to apply joint position from .dae, but it did not exist in the avatar rig.";
                continue;
            }
            // Only positions that the joint judges far enough away become overrides, so tiny
            // differences in an export don't count as a custom skeleton.
            if (joint->aboveJointPosThreshold(pos))
            {
                bool override_changed = false;
                joint->addAttachmentPosOverride(pos, override_id, "", override_changed);
                if (skin_info.mLockScaleIfJointPosition)
                {
                    // Pins the joint to its default scale under the same id, so the position
                    // override comes with a fixed scale.
                    joint->addAttachmentScaleOverride(joint->getDefaultScale(), override_id, "");
                }
            }
        }
    }

    // The alternate bind matrix is the inverse bind matrix with its translation replaced by the
    // joint's position from the file. Joints that are unknown or have no inverse bind matrix add
    // nothing, so the list can end up shorter than mJointNames.
    for (std::size_t i = 0; i < skin_info.mJointNames.size(); ++i)
    {
        const std::string& name = skin_info.mJointNames[i];
        if (mJointMap.find(name) != mJointMap.end() && i < skin_info.mInvBindMatrix.size())
        {
            QDMatrix4 inverse;
            for (int r = 0; r < 4; ++r)
            {
                for (int c = 0; c < 4; ++c)
                {
                    inverse.mMatrix[r][c] = skin_info.mInvBindMatrix[i].getF32ptr()[r * 4 + c];
                }
            }
            const QDMatrix4& joint_transform = mJointTransforms[name];
            inverse.setTranslation(joint_transform.getTranslation());
            skin_info.mAlternateBindMatrix.emplace_back(inverse);
        }
        else
        {
            QD_LOG_DEBUG("Mesh") << "Possibly misnamed/missing joint [" << name << "] ";
        }
    }
    // Alternate matrices are matched to joints by index, so a list of another length can't be
    // paired up. This is only logged; an empty list is fine and just means that there are none.
    if (!skin_info.mAlternateBindMatrix.empty() &&
        skin_info.mAlternateBindMatrix.size() != skin_info.mJointNames.size())
    {
        QD_LOG_WARN("Mesh") << "Model " << model->mLabel << " has invalid joint bind matrix list.";
    }

    if (domVertices* verts = mesh->getVertices())
    {
        const domInputLocal_Array& inputs = verts->getInput_array();
        // Stops as soon as positions are present. That picks the first usable POSITION input and
        // also keeps a second skin on the same mesh from appending the vertices again.
        for (std::size_t i = 0; i < inputs.getCount() && model->mPosition.empty(); ++i)
        {
            const std::string semantic = inputs[i]->getSemantic() ? inputs[i]->getSemantic() : "";
            if (semantic != COMMON_PROFILE_INPUT_POSITION)
            {
                continue;
            }
            domSource* pos_source = daeSafeCast<domSource>(inputs[i]->getSource().getElement());
            if (!pos_source || !pos_source->getFloat_array())
            {
                continue;
            }
            const domListOfFloats& pos = pos_source->getFloat_array()->getValue();
            for (std::size_t j = 0; j < pos.getCount(); j += 3)
            {
                // A leftover of one or two numbers at the end is logged and ignored; the complete
                // vertices before it are kept.
                if (j + 2 >= pos.getCount())
                {
                    QD_LOG_WARN() << "Invalid position array size.";
                    break;
                }
                const QDVector3 v{float(pos[j]), float(pos[j + 1]), float(pos[j + 2])};
                // Stored in normalized coordinates like the model's faces, because positions serve
                // as the key for skin weights below. File order is kept so that vertex n here
                // matches entry n of vcount.
                model->mPosition.push_back(v * inverse_normalized);
            }
        }
    }

    if (domSkin::domVertex_weights* weights = skin->getVertex_weights())
    {
        const domInputLocalOffset_Array& inputs = weights->getInput_array();
        const domListOfFloats* weight_values = nullptr;
        for (std::size_t i = 0; i < inputs.getCount(); ++i)
        {
            const std::string semantic = inputs[i]->getSemantic() ? inputs[i]->getSemantic() : "";
            if (semantic == COMMON_PROFILE_INPUT_WEIGHT)
            {
                domSource* source = daeSafeCast<domSource>(inputs[i]->getSource().getElement());
                if (source && source->getFloat_array())
                {
                    weight_values = &source->getFloat_array()->getValue();
                }
            }
        }
        if (weight_values && weights->getVcount() && weights->getV())
        {
            const domListOfUInts& vcount = weights->getVcount()->getValue();
            const domListOfInts& v = weights->getV()->getValue();
            // Runs through the whole index list without being reset per vertex. With vcount 2 1
            // and indices 0 0 1 1 0 2, vertex 0 takes the pairs (0,0) and (1,1), and vertex 1
            // takes (0,2).
            std::size_t c_idx = 0;
            // Counts and indices come from the file: every read is checked
            // against the list it reads.
            for (std::size_t vc_idx = 0; vc_idx < vcount.getCount() && vc_idx < model->mPosition.size();
                 ++vc_idx)
            {
                QDModel::weight_list weight_list;
                for (std::uint64_t i = 0; i < vcount[vc_idx] && c_idx + 1 < v.getCount(); ++i)
                {
                    // Both numbers are consumed before any test, so a skipped pair can't throw off
                    // the pairs after it. The joint comes first and the weight index second.
                    const std::int64_t joint_idx = v[c_idx++];
                    const std::int64_t weight_idx = v[c_idx++];
                    // COLLADA uses -1 for an influence tied to the bind shape and not to a joint,
                    // so there is no joint to record.
                    if (joint_idx == -1)
                    {
                        continue;
                    }
                    // Drops a pair whose weight index lies outside the weight list. The upper
                    // bound on the joint index makes the cast to 32 bits below exact.
                    if (weight_idx < 0 || std::uint64_t(weight_idx) >= weight_values->getCount() ||
                        joint_idx < 0 || joint_idx > 0x7FFFFFFF)
                    {
                        continue;
                    }
                    weight_list.emplace_back(std::int32_t(joint_idx),
                                             float((*weight_values)[std::size_t(weight_idx)]));
                }
                // The heaviest influences come first, so that the cut to four per vertex drops the
                // least important ones.
                std::sort(weight_list.begin(), weight_list.end(), QDModel::CompareWeightGreater());
                QDModel::weight_list kept;
                float total = 0.f;
                for (std::size_t i = 0; i < std::min<std::size_t>(4, weight_list.size()); ++i)
                {
                    if (weight_list[i].mWeight > 0.f)
                    {
                        kept.push_back(weight_list[i]);
                        total += weight_list[i].mWeight;
                    }
                }
                // Makes the kept weights sum to 1 again. From 0.5, 0.3, 0.1, 0.06 and 0.04 the
                // first four add up to 0.96 and become about 0.521, 0.3125, 0.104 and 0.0625. If
                // nothing was kept, total is 0, but the loop below then has no entries to scale.
                const float scale = 1.f / total;
                if (scale != 1.f)
                {
                    for (QDModel::JointWeight& w : kept)
                    {
                        w.mWeight *= scale;
                    }
                }
                // Keyed by position and not by index, so vertices at the same spot share one entry
                // and the last one written stays.
                model->mSkinWeights[model->mPosition[vc_idx]] = kept;
            }
        }
    }

    // Scale with the translation set in its last row equals scale followed by translation, so this
    // undoes the normalization. mTransform holds just the unit and axis transform at this point,
    // so a skinned model is placed without the transforms of scene nodes.
    QDMatrix4 transformation = qdScaleMatrix(mesh_scale);
    transformation.setTranslation(mesh_translation);
    transformation = qdMultiply(transformation, mTransform);
    std::map<std::string, QDImportMaterial> materials;
    for (const std::string& name : model->mMaterialList)
    {
        // No geometry instance is at hand to resolve bindings, so each material name gets a
        // default entry.
        materials[name] = QDImportMaterial();
    }
    QDModelInstance instance;
    instance.mModel = model;
    instance.mLabel = model->mLabel;
    instance.mTransform = transformation;
    instance.mMaterial = materials;
    mScene[transformation].push_back(instance);
    stretch_extents(model, transformation, mExtents[0], mExtents[1], mFirstTransform);
}
