#ifndef QD_QDLFSTHREAD_H
#define QD_QDLFSTHREAD_H

#include "qdpointer.h"
#include "qdqueuedthread.h"
#include "qdrefcount.h"

#include <atomic>
#include <cstdint>
#include <string>

// Reads and writes local files as queued requests: the caller hands over a
// buffer and learns later, through its responder, how many bytes moved.
// Unthreaded, the requests run inside updateClass() on the caller's thread.
class QDLFSThread : public QDQueuedThread
{
public:
    enum operation_t : std::int32_t
    {
        FILE_READ = 0,
        FILE_WRITE = 1
    };

    // Told once how many bytes a request moved (0 when it failed or was
    // aborted), on the thread that carried it out.
    class Responder : public QDThreadSafeRefCount
    {
    public:
        ~Responder() override;
        virtual void completed(std::int32_t bytes) = 0;
    };

    class Request : public QDQueuedThread::QueuedRequest
    {
    public:
        // A negative offset means the end of the file. The buffer is the
        // caller's and must stay valid until the responder has been called.
        Request(QDLFSThread* thread, handle_t handle, std::uint32_t priority, operation_t op,
                const std::string& filename, std::uint8_t* buffer, std::int32_t offset, std::int32_t numbytes,
                Responder* responder);

        bool processRequest() override;
        void finishRequest(bool completed) override;
        void deleteRequest() override;

        operation_t getOperation() const { return mOperation; }
        const std::string& getFilename() const { return mFileName; }
        std::uint8_t* getBuffer() const { return mBuffer; }
        std::int32_t getOffset() const { return mOffset; }
        std::int32_t getBytes() const { return mBytes; }
        std::int32_t getBytesRead() const { return mBytesRead; }

    protected:
        ~Request() override;

    private:
        QDLFSThread* mThread;
        operation_t mOperation;
        std::string mFileName;
        std::uint8_t* mBuffer;
        std::int32_t mOffset;
        std::int32_t mBytes;
        std::int32_t mBytesRead;
        QDPointer<Responder> mResponder;
    };

    explicit QDLFSThread(bool threaded = true);
    ~QDLFSThread() override;

    // Queues a write of numbytes from buffer at offset (negative: append) and
    // returns its handle. A priority of 0 asks for one after every earlier
    // automatic write.
    handle_t write(const std::string& filename, std::uint8_t* buffer, std::int32_t offset,
                   std::int32_t numbytes, Responder* responder, std::uint32_t priority = 0);

    static void initClass(bool local_is_threaded = true);
    // Carries out queued requests for up to that many milliseconds (all of
    // them for 0); the number still queued.
    static std::int32_t updateClass(std::uint32_t ms_elapsed);
    static void cleanupClass();

    static QDLFSThread* sLocal;

private:
    // Automatic priorities lie between 0x10000000 and 0x1FFFFFFF, earlier
    // writes higher.
    static constexpr std::uint32_t PRIORITY_AUTO = 0x10000000;
    static constexpr std::uint32_t PRIORITY_LOWBITS = 0x0FFFFFFF;

    std::atomic<std::uint32_t> mPriorityCounter;
};

#endif
