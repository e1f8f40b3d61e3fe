/*
 * Carries out local file reads and writes as prioritised requests on a queue that is either a
 * worker thread or pumped by updateClass(). write() wraps its arguments in a Request and queues
 * it; processRequest() opens the file, seeks, moves the bytes and leaves their count in
 * mBytesRead, which finishRequest() hands to the responder. initClass() must come before the other
 * static calls, since they use the shared instance directly, and cleanupClass() ends its life.
 */
#include "qdlfsthread.h"

#include "qdapr.h"
#include "qderror.h"

QDLFSThread* QDLFSThread::sLocal = nullptr;

void QDLFSThread::initClass(bool local_is_threaded)
{
    sLocal = new QDLFSThread(local_is_threaded);
}

std::int32_t QDLFSThread::updateClass(std::uint32_t ms_elapsed)
{
    sLocal->update(static_cast<float>(ms_elapsed));
    return static_cast<std::int32_t>(sLocal->getPending());
}

void QDLFSThread::cleanupClass()
{
    sLocal->setQuitting();
    // Unthreaded, the queue never runs as a thread and so never quits: the
    // passes carry out what is still queued. A worker takes nothing more once
    // quitting, so its leftovers are aborted by the shut-down below and their
    // responders told 0.
    while (!sLocal->getThreaded() && sLocal->getPending())
    {
        sLocal->update(0);
    }
    // The destructor shuts the queue down, so the shared pointer is cleared only after the
    // remaining requests have been dealt with.
    delete sLocal;
    sLocal = nullptr;
}

QDLFSThread::QDLFSThread(bool threaded) : QDQueuedThread("LFS", threaded), mPriorityCounter(PRIORITY_LOWBITS)
{
    // processRequest() opens its files in this pool, so one must be in place before any request
    // runs.
    if (!getLocalAPRFilePool())
    {
        setLocalAPRFilePool(new QDVolatileAPRPool(true, nullptr, 0, true));
    }
}

QDLFSThread::~QDLFSThread()
{
    shutdown();
}

QDLFSThread::handle_t QDLFSThread::write(const std::string& filename, std::uint8_t* buffer,
                                         std::int32_t offset, std::int32_t numbytes, Responder* responder,
                                         std::uint32_t priority)
{
    handle_t handle = generateHandle();

    if (priority == 0)
    {
        // Atomic, so that writers on several threads never share a priority.
        priority = PRIORITY_AUTO | (mPriorityCounter.fetch_sub(1) & PRIORITY_LOWBITS);
    }

    Request* req =
        new Request(this, handle, priority, FILE_WRITE, filename, buffer, offset, numbytes, responder);

    if (!addRequest(req))
    {
        QD_LOG_ERROR() << "QDLFSThread::write called after QDLFSThread::cleanupClass()";
        // The queue did not take the request, so it is disposed of here. Its responder hears 0
        // before this method returns the null handle.
        req->deleteRequest();
        handle = nullHandle();
    }
    return handle;
}

QDLFSThread::Responder::~Responder() = default;

QDLFSThread::Request::Request(QDLFSThread* thread, handle_t handle, std::uint32_t priority, operation_t op,
                              const std::string& filename, std::uint8_t* buffer, std::int32_t offset,
                              std::int32_t numbytes, Responder* responder)
    : QueuedRequest(handle, priority, FLAG_AUTO_COMPLETE), mThread(thread), mOperation(op),
      mFileName(filename), mBuffer(buffer), mOffset(offset), mBytes(numbytes), mBytesRead(0),
      mResponder(responder)
{
    // Only logged: the request is still built and queued with the count as given.
    if (numbytes <= 0)
    {
        QD_LOG_WARN() << "QDLFSThread: Request with numbytes = " << numbytes;
    }
}

QDLFSThread::Request::~Request() = default;

void QDLFSThread::Request::deleteRequest()
{
    if (getStatus() == STATUS_QUEUED)
    {
        QD_LOG_ERROR() << "Attempt to delete a queued QDLFSThread::Request!";
    }
    // Reaches a responder that finishRequest() has not told yet. Both methods clear the pointer
    // after the call, which keeps the notification to one per request and drops the reference.
    if (mResponder)
    {
        mResponder->completed(0);
        mResponder = nullptr;
    }
    QueuedRequest::deleteRequest();
}

void QDLFSThread::Request::finishRequest(bool completed)
{
    if (mResponder)
    {
        // mBytesRead holds the count for writes as well as reads; an aborted request reports 0
        // whatever it holds.
        mResponder->completed(completed ? mBytesRead : 0);
        mResponder = nullptr;
    }
}

// True means that the request is finished, not that it succeeded: a failed open or seek also
// returns true, with mBytesRead at 0 to tell the responder.
bool QDLFSThread::Request::processRequest()
{
    bool complete = false;
    QDVolatileAPRPool* pool = mThread->getLocalAPRFilePool();
    if (mOperation == FILE_READ)
    {
        QDAPRFile infile;
        infile.open(mFileName, APR_READ | APR_BINARY, pool);
        if (!infile.isOpen())
        {
            QD_LOG_WARN() << "QDLFS: Unable to read file: " << mFileName;
            mBytesRead = 0;
            return true;
        }
        // A position that cannot be reached is a failure of the file, not of
        // the caller: the request completes with nothing read.
        const std::int32_t off = mOffset < 0 ? infile.seek(APR_END, 0) : infile.seek(APR_SET, mOffset);
        if (off < 0)
        {
            QD_LOG_WARN() << "QDLFS: Unable to read file (seek failed): " << mFileName;
            mBytesRead = 0;
            return true;
        }
        mBytesRead = infile.read(mBuffer, mBytes);
        complete = true;
    }
    else if (mOperation == FILE_WRITE)
    {
        // Without a truncate flag, writing 4 bytes at offset 8 of a 20-byte file leaves the other
        // 16 as they were. A missing file is created.
        apr_int32_t flags = APR_WRITE | APR_CREATE | APR_BINARY;
        if (mOffset < 0)
        {
            // In append mode the system places the bytes at the end, so the seek below is skipped.
            flags |= APR_APPEND;
        }
        QDAPRFile outfile;
        outfile.open(mFileName, flags, pool);
        if (!outfile.isOpen())
        {
            QD_LOG_WARN() << "QDLFS: Unable to write file: " << mFileName;
            mBytesRead = 0;
            return true;
        }
        if (mOffset >= 0)
        {
            const std::int32_t seek = outfile.seek(APR_SET, mOffset);
            if (seek < 0)
            {
                QD_LOG_WARN() << "QDLFS: Unable to write file (seek failed): " << mFileName;
                mBytesRead = 0;
                return true;
            }
        }
        mBytesRead = outfile.write(mBuffer, mBytes);
        complete = true;
    }
    else
    {
        QD_LOG_ERROR() << "QDLFSThread::unknown operation: " << static_cast<int>(mOperation);
    }
    return complete;
}
