/*
 * Converts materials and model placements to and from QDSD, the form in which a saved import keeps
 * them. The constructors and the asQDSD methods share their keys, so a key changed on one side
 * must change on the other. The link to a mesh is saved as a number, which the loader turns back
 * into model pointers.
 */
#include "qdmodelinstance.h"

QDImportMaterial::QDImportMaterial(const QDSD& data)
{
    const QDSD& diffuse = data["diffuse"];
    mDiffuseMapFilename = diffuse["filename"].asString();
    mDiffuseMapLabel = diffuse["label"].asString();
    for (int i = 0; i < 4; ++i)
    {
        mDiffuseColor.mV[i] = float(diffuse["color"][i].asReal());
    }
    mFullbright = data["fullbright"].asBoolean();
    mBinding = data["binding"].asString();
}

QDSD QDImportMaterial::asQDSD() const
{
    QDSD ret = QDSD::emptyMap();
    ret["diffuse"]["filename"] = mDiffuseMapFilename;
    ret["diffuse"]["label"] = mDiffuseMapLabel;
    for (int i = 0; i < 4; ++i)
    {
        ret["diffuse"]["color"].append(double(mDiffuseColor.mV[i]));
    }
    ret["fullbright"] = mFullbright;
    ret["binding"] = mBinding;
    return ret;
}

QDModelInstance::QDModelInstance(const QDSD& data)
{
    mLocalMeshID = data["mesh_id"].asInteger();
    mLabel = data["label"].asString();
    for (int i = 0; i < 16; ++i)
    {
        // Row by row: element 6 goes to row 1, column 2. asQDSD writes the same order.
        mTransform.mMatrix[i / 4][i % 4] = float(data["transform"][i].asReal());
    }
    const QDSD& materials = data["material"];
    for (std::size_t i = 0; i < materials.size(); ++i)
    {
        QDImportMaterial material(materials[i]);
        // Of two materials with the same binding, the later one stays.
        mMaterial[material.mBinding] = material;
    }
}

QDSD QDModelInstance::asQDSD() const
{
    QDSD ret = QDSD::emptyMap();
    ret["mesh_id"] = int(mModel->mLocalID);
    ret["label"] = mLabel;
    QDSD transform = QDSD::emptyArray();
    for (int i = 0; i < 16; ++i)
    {
        transform.append(double(mTransform.mMatrix[i / 4][i % 4]));
    }
    ret["transform"] = transform;
    for (const auto& [binding, material] : mMaterial)
    {
        ret["material"].append(material.asQDSD());
    }
    return ret;
}
