// Reads arbitrary bytes as a COLLADA model file, with and without the
// name-joining pass, and validates and writes back whatever models result.

#include "qddaeloader.h"
#include "qderrorcontrol.h"

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// Logging is silenced once, and each input is then written to a file because the loader opens its
// model by path. The file is loaded twice by separate loaders, first without and then with
// preprocessing, and each resulting model is written to a string that is thrown away. The
// callbacks are stubs, and the file is removed at the end.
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
    // The process id keeps parallel fuzzers from overwriting each other's file.
    static const std::string file = (std::filesystem::temp_directory_path() /
                                     ("qdprimitive_collada_fuzz_" + std::to_string(::getpid()) + ".dae"))
                                        .string();
    {
        // The inner scope closes the stream, so all bytes are flushed before OpenFile reads them.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    for (bool preprocess : {false, true})
    {
        // Declared inside the loop so that the second pass starts without results of the first.
        QDModelLoader::JointTransformMap transforms;
        QDModelLoader::JointNameSet names;
        QDModelLoader::JointMap joints{{"mPelvis", "mPelvis"}, {"mTorso", "mTorso"}};
        auto* loader = new QDDAELoader(
            file, QDModel::LOD_HIGH,
            [](QDModelLoader::scene&, QDModelLoader::model_list&, std::int32_t, void*) {},
            [](const std::string&, void*) -> QDJoint* { return nullptr; },
            [](QDImportMaterial&, void*) -> std::uint32_t { return 0; }, [](std::uint32_t, void*) {}, nullptr,
            transforms, names, joints, 110, 16, preprocess);
        loader->OpenFile(file);
        for (const QDPointer<QDModel>& model : loader->mModelList)
        {
            std::ostringstream out;
            QDModel::writeModel(out, nullptr, model.get(), nullptr, nullptr, nullptr, model->mPhysics, true,
                                true, false);
        }
        delete loader;
    }
    std::filesystem::remove(file);
    return 0;
}
