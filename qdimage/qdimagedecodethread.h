#ifndef QD_QDIMAGEDECODETHREAD_H
#define QD_QDIMAGEDECODETHREAD_H

#include "qdimage.h"
#include "qdqueuedthread.h"

#include <cstdint>
#include <list>
#include <memory>

class QDMutex;

// The "imagedecode" thread: decodes encoded images into raw images, highest
// priority first, in slices of 0.1 seconds, and reports each result to the
// order's responder. Orders may come from any thread.
class QDImageDecodeThread : public QDQueuedThread
{
public:
    // Told on the decode thread, under the queue's data lock, how an order
    // ended: it must not call back into this thread's queue.
    class Responder : public QDThreadSafeRefCount
    {
    public:
        virtual void completed(bool success, QDImageRaw* raw, QDImageRaw* aux) = 0;

    protected:
        ~Responder() override = default;
    };

    class ImageRequest : public QDQueuedThread::QueuedRequest
    {
    public:
        ImageRequest(handle_t handle, QDImageFormatted* image, std::uint32_t priority, std::int32_t discard,
                     bool needs_aux, Responder* responder);

        bool processRequest() override;
        void finishRequest(bool completed) override;

    protected:
        ~ImageRequest() override;

    private:
        QDPointer<QDImageFormatted> mFormattedImage;
        std::int32_t mDiscardLevel;
        std::uint32_t mNeedsAux;
        QDPointer<QDImageRaw> mDecodedImageRaw;
        QDPointer<QDImageRaw> mDecodedImageAux;
        bool mDecodedRaw = false;
        bool mDecodedAux = false;
        QDPointer<Responder> mResponder;
    };

    explicit QDImageDecodeThread(bool threaded = true);
    ~QDImageDecodeThread() override;

    // Any thread; the handle is known to the queue after the next update().
    handle_t decodeImage(QDImageFormatted* image, std::uint32_t priority, std::int32_t discard,
                         bool needs_aux, Responder* responder);
    // Cancels an order: one not yet queued is dropped without a word to its
    // responder; a queued one ends as a failure and never hands back images.
    void abortDecode(handle_t handle);

    std::size_t update(float max_time_ms) override;

    // Orders waiting for the next update().
    std::size_t getCreationListSize();

private:
    struct Creation
    {
        handle_t mHandle;
        QDPointer<QDImageFormatted> mImage;
        std::uint32_t mPriority;
        std::int32_t mDiscard;
        bool mNeedsAux;
        QDPointer<Responder> mResponder;
    };

    std::list<Creation> mCreationList;
    std::unique_ptr<QDMutex> mCreationMutex;
};

#endif
