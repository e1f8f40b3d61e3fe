/*
 * Stands in for a real audio back end, so that tests can follow the engine's own logic. The
 * engine's factory methods hand out the fake channels and buffers. A channel gains a voice in
 * updateBuffer, can then start in play, and loses both states in cleanup. Counters and recorded
 * gains are public, for tests to read directly.
 */
#ifndef QD_FAKEAUDIOENGINE_H
#define QD_FAKEAUDIOENGINE_H

#include "audiotestenv.h"
#include "qdaudioengine.h"
#include "qdlistener.h"

#include <string>
#include <vector>

namespace qdaudiotest
{

// A back end that plays nothing: channels play while they hold a loaded
// buffer, buffers load any non-empty file, gains and wind are recorded.
class FakeChannel : public QDAudioChannel
{
public:
    void play() override
    {
        // Without a voice from an earlier updateBuffer the channel stays stopped, yet the call
        // still counts in mPlays.
        mPlaying = mHasVoice;
        if (mPlaying && mCurrentSourcep)
        {
            mCurrentSourcep->setPlayedOnce(true);
        }
        ++mPlays;
    }
    void playSynced(QDAudioChannel*) override
    {
        ++mSyncedPlays;
        // Goes through play, so a synced start raises both mSyncedPlays and mPlays.
        play();
    }
    void cleanup() override
    {
        mPlaying = false;
        mHasVoice = false;
        mCurrentBufferp = nullptr;
    }
    bool isPlaying() override { return mPlaying; }
    bool updateBuffer() override
    {
        if (!mCurrentSourcep)
        {
            return false;
        }
        // The base class's result decides only whether a voice is gained; with a source set, the
        // caller gets true either way.
        if (QDAudioChannel::updateBuffer())
        {
            mHasVoice = true;
        }
        return true;
    }
    void update3DPosition() override {}
    void updateLoop() override {}

    bool mPlaying = false;
    bool mHasVoice = false;
    int mPlays = 0;
    int mSyncedPlays = 0;
};

class FakeBuffer : public QDAudioBuffer
{
public:
    bool loadWAV(const std::string& filename) override { return !readFileBytes(filename).empty(); }
    std::uint32_t getLength() override { return 1000; }
};

class FakeEngine : public QDAudioEngine
{
public:
    std::string getDriverName(bool) override { return "fake"; }
    void updateWind(QDVector3, float) override {}
    void shutdown() override
    {
        // The base shutdown runs while the listener still exists; deleting it afterwards and
        // clearing the pointer leaves nothing dangling.
        QDAudioEngine::shutdown();
        delete mListenerp;
        mListenerp = nullptr;
    }

    std::vector<float> mInternalGains;
    int mWindInits = 0;
    int mWindCleanups = 0;

    // The unchecked cast holds because createChannel makes nothing but FakeChannel objects.
    FakeChannel* channel(int slot) { return static_cast<FakeChannel*>(getChannel(slot)); }
    using QDAudioEngine::getFreeChannel;

protected:
    QDAudioBuffer* createBuffer() override { return new FakeBuffer; }
    QDAudioChannel* createChannel() override { return new FakeChannel; }
    bool initWind() override
    {
        ++mWindInits;
        return true;
    }
    void cleanupWind() override { ++mWindCleanups; }
    void setInternalGain(float gain) override { mInternalGains.push_back(gain); }
    void allocateListener() override { mListenerp = new QDListener; }
};

} // namespace qdaudiotest

#endif
