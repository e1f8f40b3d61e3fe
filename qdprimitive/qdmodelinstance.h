#ifndef QD_QDMODELINSTANCE_H
#define QD_QDMODELINSTANCE_H

#include <cstdint>
#include <map>
#include <string>

#include "qdcolor4.h"
#include "qdmatrix4.h"
#include "qdmodel.h"
#include "qdpointer.h"
#include "qdsd.h"
#include "qduuid.h"

// A material found in an imported file.
class QDImportMaterial
{
public:
    QDImportMaterial() = default;
    explicit QDImportMaterial(const QDSD& data);
    virtual ~QDImportMaterial() = default;
    QDImportMaterial(const QDImportMaterial&) = default;
    QDImportMaterial& operator=(const QDImportMaterial&) = default;

    QDSD asQDSD() const;

    std::string mDiffuseMapFilename;
    std::string mDiffuseMapLabel;
    std::string mBinding;
    QDColor4 mDiffuseColor{1.f, 1.f, 1.f, 1.f};
    bool mFullbright = false;
    QDUUID mDiffuseMapID;
    // Filled by the upload's texture loading with its own texture reference.
    void* mOpaqueData = nullptr;
};

// One placement of a model in an imported scene.
class QDModelInstanceBase
{
public:
    QDModelInstanceBase() = default;

    QDPointer<QDModel> mModel;
    QDPointer<QDModel> mLOD[QDModel::NUM_LODS];
    QDUUID mMeshID;
    QDMatrix4 mTransform;
    std::map<std::string, QDImportMaterial> mMaterial;
};

class QDModelInstance : public QDModelInstanceBase
{
public:
    QDModelInstance() = default;
    explicit QDModelInstance(const QDSD& data);

    // The placed model must be set: its local id is written.
    QDSD asQDSD() const;

    std::string mLabel;
    QDUUID mModelMeshID;
    std::int32_t mLocalMeshID = -1;
};

#endif
