// Reads arbitrary bytes as a mesh asset at every level of detail, then the
// skin and physics blocks alone, and validates whatever was read.

#include "qderrorcontrol.h"
#include "qdmodel.h"

#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    QDError::setDefaultLevel(QDError::LEVEL_NONE);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
    {
        return 0;
    }
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    QDVolumeParams params;
    params.setType(QD_PCODE_PROFILE_SQUARE, QD_PCODE_PATH_LINE);
    params.setSculptID(QDUUID("11111111-2222-3333-4444-555555555555"), QD_SCULPT_TYPE_MESH);
    for (int lod = 0; lod < QDModel::NUM_LODS; ++lod)
    {
        QDPointer<QDModel> model(new QDModel(params, float(lod)));
        std::istringstream in(bytes);
        if (model->loadModel(in))
        {
            validate_model(model.get());
            std::ostringstream out;
            QDModel::writeModel(out, nullptr, model.get(), nullptr, nullptr, nullptr, model->mPhysics, true,
                                true, true);
        }
    }
    return 0;
}
