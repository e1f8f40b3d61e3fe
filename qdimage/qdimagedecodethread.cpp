/*
 * Takes decode orders on a mutex-guarded waiting list, moves them to the base class queue in
 * update(), and decodes them there slice by slice. An order passes through decodeImage(),
 * update(), one or more calls of processRequest() and then finishRequest(), which tells the
 * responder. The waiting list is the state shared between callers, and it is touched under the
 * creation mutex. Progress between slices lives in the request itself.
 */
#include "qdimagedecodethread.h"

#include "qderror.h"
#include "qdmutex.h"

namespace
{

// Slice length of one decode step, in seconds.
constexpr float DECODE_SLICE = 0.1f;

// Holds a QDMutex for a scope.
class CreationLock
{
public:
    explicit CreationLock(QDMutex* mutex) : mMutex(mutex) { mMutex->lock(); }
    ~CreationLock() { mMutex->unlock(); }
    CreationLock(const CreationLock&) = delete;
    CreationLock& operator=(const CreationLock&) = delete;

private:
    QDMutex* mMutex;
};

} // namespace

QDImageDecodeThread::QDImageDecodeThread(bool threaded)
    : QDQueuedThread("imagedecode", threaded, false), mCreationMutex(std::make_unique<QDMutex>())
{
}

QDImageDecodeThread::~QDImageDecodeThread()
{
    {
        // The inner scope gives the mutex back before shutdown() runs. Orders still waiting are
        // dropped here without a call to their responders.
        CreationLock lock(mCreationMutex.get());
        mCreationList.clear();
    }
    shutdown();
}

// The list entry holds the image and the responder through QDPointers while the order waits. The
// handle is made under the same lock that adds the entry.
QDQueuedThread::handle_t QDImageDecodeThread::decodeImage(QDImageFormatted* image, std::uint32_t priority,
                                                          std::int32_t discard, bool needs_aux,
                                                          Responder* responder)
{
    CreationLock lock(mCreationMutex.get());
    const handle_t handle = generateHandle();
    mCreationList.push_back({handle, image, priority, discard, needs_aux, responder});
    return handle;
}

void QDImageDecodeThread::abortDecode(handle_t handle)
{
    {
        // update() holds this mutex while it moves orders, so an order is seen either still
        // waiting or already handed over, not halfway. The lock is released before abortRequest()
        // is called.
        CreationLock lock(mCreationMutex.get());
        for (auto it = mCreationList.begin(); it != mCreationList.end(); ++it)
        {
            if (it->mHandle == handle)
            {
                mCreationList.erase(it);
                return;
            }
        }
    }
    abortRequest(handle, true);
}

std::size_t QDImageDecodeThread::getCreationListSize()
{
    CreationLock lock(mCreationMutex.get());
    return mCreationList.size();
}

std::size_t QDImageDecodeThread::update(float max_time_ms)
{
    // The lock stays held through the base class update as well, so decodeImage() and
    // abortDecode() on other threads wait until this function returns.
    CreationLock lock(mCreationMutex.get());
    for (Creation& order : mCreationList)
    {
        auto* request = new ImageRequest(order.mHandle, order.mImage.get(), order.mPriority, order.mDiscard,
                                         order.mNeedsAux, order.mResponder.get());
        if (!addRequest(request))
        {
            // The destructor of ImageRequest is protected, so a refused request is disposed of
            // through deleteRequest() instead of a plain delete.
            request->deleteRequest();
            QD_LOG_ERROR() << "request added after QDLFSThread::cleanupClass()";
        }
    }
    mCreationList.clear();
    return QDQueuedThread::update(max_time_ms);
}

QDImageDecodeThread::ImageRequest::ImageRequest(handle_t handle, QDImageFormatted* image,
                                                std::uint32_t priority, std::int32_t discard, bool needs_aux,
                                                Responder* responder)
    : QueuedRequest(handle, priority, FLAG_AUTO_COMPLETE), mFormattedImage(image), mDiscardLevel(discard),
      mNeedsAux(needs_aux ? 1 : 0), mResponder(responder)
{
}

QDImageDecodeThread::ImageRequest::~ImageRequest() = default;

// Returning true means the order is over, whether it worked or not; false asks for another slice.
// Success is kept apart, in mDecodedRaw and mDecodedAux, which finishRequest() reads.
bool QDImageDecodeThread::ImageRequest::processRequest()
{
    if (mFormattedImage.isNull())
    {
        return true;
    }
    bool done = true;
    if (!mDecodedRaw)
    {
        // A null raw image marks the first slice. Header parsing and allocation happen once, and
        // later slices go on filling the same buffer.
        if (mDecodedImageRaw.isNull())
        {
            if (!mFormattedImage->updateData())
            {
                return true;
            }
            if (std::int32_t(mFormattedImage->getWidth()) * mFormattedImage->getHeight() *
                    mFormattedImage->getComponents() ==
                0)
            {
                return true;
            }
            // A negative discard level leaves the image's own level as it is.
            if (mDiscardLevel >= 0)
            {
                mFormattedImage->setDiscardLevel(std::int8_t(mDiscardLevel));
            }
            mDecodedImageRaw = new QDImageRaw(mFormattedImage->getWidth(), mFormattedImage->getHeight(),
                                              mFormattedImage->getComponents());
        }
        done = mFormattedImage->decode(mDecodedImageRaw.get(), DECODE_SLICE);
        if (!done && mFormattedImage->getCodec() != IMAGE_CODEC_J2C)
        {
            // The codecs that finish in one call report a failure this way:
            // the order ends rather than being queued again forever.
            mDecodedImageRaw->deleteData();
            done = true;
        }
        // A J2C image alone can still be unfinished here. Its partly filled buffer is kept for the
        // next call.
        if (!done)
        {
            mDecodedRaw = false;
            return false;
        }
        // Being done is not yet success: a failed decode had its data deleted above, and the null
        // test turns that into a failure.
        mDecodedRaw = mDecodedImageRaw->getData() != nullptr;
    }
    // Once the raw image is decoded, later slices skip straight to this part, which follows the
    // same pattern with a one-component image.
    if (mNeedsAux && !mDecodedAux)
    {
        if (mDecodedImageAux.isNull())
        {
            mDecodedImageAux = new QDImageRaw(mFormattedImage->getWidth(), mFormattedImage->getHeight(), 1);
        }
        done = mFormattedImage->decodeChannels(mDecodedImageAux.get(), DECODE_SLICE, 4, 4);
        if (!done && mFormattedImage->getCodec() != IMAGE_CODEC_J2C)
        {
            mDecodedImageAux->deleteData();
            done = true;
        }
        mDecodedAux = done && mDecodedImageAux->getData() != nullptr;
        return done;
    }
    return true;
}

void QDImageDecodeThread::ImageRequest::finishRequest(bool completed)
{
    if (mResponder.isNull())
    {
        return;
    }
    // A cancelled order never hands back images, even when its last slice
    // finished after the cancellation.
    if (getFlags() & FLAG_ABORT)
    {
        mResponder->completed(false, nullptr, nullptr);
        return;
    }
    // An order that asked for the auxiliary image succeeds only with both. On failure the pointers
    // may be null or lead to images without data, so a responder has to look at success first.
    const bool success = completed && mDecodedRaw && (!mNeedsAux || mDecodedAux);
    mResponder->completed(success, mDecodedImageRaw.get(), mDecodedImageAux.get());
}
