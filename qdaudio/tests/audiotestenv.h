#ifndef QD_AUDIOTESTENV_H
#define QD_AUDIOTESTENV_H

#include "nouploadstorage.h"
#include "qdassetstorage.h"
#include "qdaudioengine.h"
#include "qdaudioengine_openal.h"
#include "qdlistener.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace qdaudiotest
{

// The folders this test program shares: a temporary home kept for the whole
// run, the cache directory (decoded sound files) and the asset cache, the
// local file I/O thread, the "General" pool (2 threads) and the "mainloop"
// work queue.
const std::string& cacheDir();
// Deletes every file of the cache directory and of the asset cache.
void emptyCaches();
// Writes a sound asset (Ogg Vorbis bytes) into the asset cache.
void putSoundAsset(const QDUUID& id, const std::string& bytes);
// Writes a decoded sound file for the id.
void putDecodedFile(const QDUUID& id, const std::string& bytes);
std::string readFileBytes(const std::string& path);
// Closes the "General" pool (its queue refuses work), then makes a new one.
void closeGeneralPool();
void restartGeneralPool();
// The pool closes when a frame runner ends its coroutines; tests that decode
// make sure it runs.
void ensureGeneralPool();
// Sets the granule position of the last page of an Ogg stream, so that the
// stream claims another length, and mends the page's checksum.
std::string withLastGranule(std::string ogg, std::int64_t granule);

// Makes an OpenAL engine on a loopback device the engine (gAudiop), unmuted
// and without wind; false when it does not start.
bool startLoopbackEngine(std::unique_ptr<QDAudioEngine_OpenAL>& engine);
// Stops the engine's internet stream, shuts it down and frees its stream
// player.
void stopLoopbackEngine(QDAudioEngine_OpenAL& engine);
// Interleaved stereo output of that many frames.
std::vector<float> renderLoopback(QDAudioEngine_OpenAL& engine, std::size_t frames);

// An asset store that records what is asked of it and answers when told.
class FakeAssetStorage : public NoUploadStorage
{
public:
    FakeAssetStorage() { gAssetStorage = this; }
    ~FakeAssetStorage() override
    {
        if (gAssetStorage == this)
        {
            gAssetStorage = nullptr;
        }
    }

    // Ends the pending fetch of the id; a success writes the asset first.
    void complete(const QDUUID& id, std::int32_t status, const std::string& bytes = std::string());

    std::vector<QDUUID> mRequested;

protected:
    void _queueDataRequest(const QDUUID& uuid, QDAssetType::EType type, QDGetAssetCallback callback,
                           void* user_data, bool duplicate, bool is_priority) override;
};

} // namespace qdaudiotest

#endif
