// Decodes a sound asset as the decode manager's pool work does: the input is
// written into the asset cache and read back through the cache's file object.

#include "qdaudiodecodemgr.h"
#include "qdaudioengine.h"
#include "qdaudioengine_openal.h"
#include "qddir.h"
#include "qddiskcache.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{

const QDUUID sAssetId("6a4f3c8e-0d1b-4e7a-9c2f-1b3d5e7f9a0c");
std::string sAssetPath;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::string base = std::filesystem::temp_directory_path().string() + "/qdaudio-fuzz-XXXXXX";
    if (!mkdtemp(base.data()))
    {
        std::abort();
    }
    gDirUtilp->initAppDirs("Vantomere");
    std::filesystem::create_directories(base + "/cache");
    gDirUtilp->setCacheDir(base + "/cache");
    QDDiskCache::initParamSingleton(base + "/assets", 1024ull * 1024 * 1024, false);
    sAssetPath = QDDiskCache::getInstance()->metaDataToFilepath(sAssetId.asString(), QD_SOUND_ASSET_TYPE, "");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        std::ofstream out(sAssetPath, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    QDPointer<QDVorbisDecodeState> state = new QDVorbisDecodeState(sAssetId, sAssetPath + ".dsf");
    if (state->initDecode())
    {
        while (!state->decodeSection())
        {
        }
        if (state->isValid())
        {
            std::vector<std::uint8_t> wav = state->getWAVBuffer();
            QDVorbisDecodeState::fadeEnds(wav);
            QDWavData parsed;
            std::string reason;
            qdParseWav(wav.data(), wav.size(), parsed, reason);
        }
    }
    // The buffer loader's parser reads decoded files, which could be anything.
    QDWavData parsed;
    std::string reason;
    qdParseWav(data, size, parsed, reason);
    return 0;
}
