/*
 * Wraps APR files and memory pools behind calls whose byte counts and positions are signed 32-bit.
 * A file handle lives in a pool, so a QDAPRFile, or a QDAPRFilePoolScope inside the helpers that
 * take a file name, counts a use of a QDVolatileAPRPool, works in it under its lock and gives the
 * use back; the pool is recycled when no use is left. The shared sAPRFilePoolp serves callers that
 * name no pool, while one overload of open() uses the root pool. qd_init_apr() must come before
 * the first file and qd_cleanup_apr() after the last one is closed.
 */
#include "qdapr.h"

#include "qderror.h"

#include <apr_general.h>
#include <apr_strings.h>

#include <climits>

apr_pool_t* gAPRPoolp = nullptr;
bool gAPRInitialized = false;
QDVolatileAPRPool* QDAPRFile::sAPRFilePoolp = nullptr;

namespace
{

const int MAX_VOLATILE_USES = 1024;

// Logs and returns: execution goes on after a failed QD_APR_ASSERT.
void assert_failed(const char* expression)
{
    QD_LOG_ERROR() << "ASSERT (" << expression << ")";
}

#define QD_APR_ASSERT(expr)                                                                                  \
    do                                                                                                       \
    {                                                                                                        \
        if (!(expr))                                                                                         \
        {                                                                                                    \
            assert_failed(#expr);                                                                            \
        }                                                                                                    \
    } while (0)

// Files opened in the root pool allocate from it; APR pools are not
// thread-safe.
std::mutex sRootPoolMutex;

// Results of this layer are signed 32-bit: larger positions and sizes are
// refused instead of being cut.
bool fits_s32(apr_off_t value)
{
    // 2147483647 passes and 2147483648 does not. Negative values are refused too, which keeps -1
    // free as the error result of seek().
    return value >= 0 && value <= INT32_MAX;
}

} // namespace

void qd_init_apr()
{
    apr_initialize();
    if (!gAPRPoolp)
    {
        qd_apr_warn_status(apr_pool_create_ex(&gAPRPoolp, nullptr, nullptr, nullptr));
    }
    if (!QDAPRFile::sAPRFilePoolp)
    {
        // Not local, so it gets a mutex and threads can share it. Without a parent it does not
        // depend on gAPRPoolp.
        QDAPRFile::sAPRFilePoolp = new QDVolatileAPRPool(false, nullptr, 0, true);
    }
    gAPRInitialized = true;
}

// A QDAPRFile that is still open would keep pointers into pools destroyed here, and its destructor
// would then use them.
void qd_cleanup_apr()
{
    gAPRInitialized = false;
    QD_LOG_DEBUG("APR") << "Cleaning up APR";
    if (gAPRPoolp)
    {
        apr_pool_destroy(gAPRPoolp);
        gAPRPoolp = nullptr;
    }
    delete QDAPRFile::sAPRFilePoolp;
    QDAPRFile::sAPRFilePoolp = nullptr;
    // Comes last because the pools above must be destroyed while APR is still up.
    apr_terminate();
}

bool qd_apr_is_initialized()
{
    return gAPRInitialized;
}

// Returns true on failure, so callers can log and branch in one step.
bool _qd_apr_warn_status(apr_status_t status, const char* file, int line)
{
    if (status == APR_SUCCESS)
    {
        return false;
    }
    char buf[255];
    apr_strerror(status, buf, sizeof(buf));
    QD_LOG_WARN("APR") << "APR: " << file << ":" << line << " " << buf;
    return true;
}

QDAPRPool::QDAPRPool(apr_pool_t* parent, size_t size, bool release_pool_flag)
    : mPool(nullptr), mParent(parent), mMaxSize(size), mStatus(APR_SUCCESS),
      mReleasePoolFlag(release_pool_flag)
{
    createAPRPool();
}

QDAPRPool::~QDAPRPool()
{
    releaseAPRPool();
}

// Does nothing while a pool exists, so it can also bring back one that releaseAPRPool() destroyed.
void QDAPRPool::createAPRPool()
{
    if (mPool)
    {
        return;
    }
    mStatus = apr_pool_create_ex(&mPool, mParent, nullptr, nullptr);
    if (qd_apr_warn_status(mStatus))
    {
        mPool = nullptr;
        return;
    }
    if (mMaxSize > 0)
    {
        apr_allocator_t* allocator = apr_pool_allocator_get(mPool);
        if (allocator)
        {
            // Caps the freed memory the allocator keeps for reuse; a size of 0 leaves its setting
            // alone.
            apr_allocator_max_free_set(allocator, mMaxSize);
        }
    }
}

// A pool that has a parent but no release flag is left alone and goes when the parent is
// destroyed.
void QDAPRPool::releaseAPRPool()
{
    if (mPool && (!mParent || mReleasePoolFlag))
    {
        apr_pool_destroy(mPool);
        mPool = nullptr;
    }
}

QDVolatileAPRPool::QDVolatileAPRPool(bool is_local, apr_pool_t* parent, size_t size, bool release_pool_flag)
    : QDAPRPool(parent, size, release_pool_flag), mNumActiveRef(0), mNumTotalRef(0)
{
    // A local pool has no mutex, so only one thread at a time may use it.
    if (!is_local)
    {
        mMutexp = std::make_unique<std::mutex>();
    }
}

QDVolatileAPRPool::~QDVolatileAPRPool()
{
    mMutexp.reset();
    // Where this destroys the pool it also nulls mPool, so the second call in the base destructor
    // does nothing.
    releaseAPRPool();
}

// Held around APR calls that allocate in the pool. The mutex is not recursive: calling
// getVolatileAPRPool() or clearVolatileAPRPool() while holding it would deadlock. For a local pool
// the returned lock is empty.
std::unique_lock<std::mutex> QDVolatileAPRPool::lockAPRPool()
{
    return mMutexp ? std::unique_lock<std::mutex>(*mMutexp) : std::unique_lock<std::mutex>();
}

// This counts as a use as well, so it must be paired with clearVolatileAPRPool().
apr_pool_t* QDVolatileAPRPool::getAPRPool()
{
    return getVolatileAPRPool();
}

apr_pool_t* QDVolatileAPRPool::getVolatileAPRPool()
{
    std::unique_lock<std::mutex> lock;
    if (mMutexp)
    {
        lock = std::unique_lock<std::mutex>(*mMutexp);
    }
    // Counted even when the pool cannot be created, so a caller that gets null still owes a
    // clearVolatileAPRPool().
    ++mNumTotalRef;
    ++mNumActiveRef;
    if (!mPool)
    {
        createAPRPool();
    }
    return mPool;
}

void QDVolatileAPRPool::clearVolatileAPRPool()
{
    std::unique_lock<std::mutex> lock;
    if (mMutexp)
    {
        lock = std::unique_lock<std::mutex>(*mMutexp);
    }
    QD_APR_ASSERT(mNumActiveRef > 0);
    // While other uses remain, their file handles live in this pool and clearing it would pull
    // them away.
    if (--mNumActiveRef > 0)
    {
        return;
    }
    // Clearing keeps the memory for the next use. Past the limit the pool is released instead, and
    // if that destroys it, the next use creates a new one. The count is checked only when the pool
    // falls idle: 1024 uses still clear it, 1025 release it.
    if (mNumTotalRef > MAX_VOLATILE_USES)
    {
        mNumTotalRef = 0;
        releaseAPRPool();
    }
    else if (mPool)
    {
        apr_pool_clear(mPool);
    }
}

QDAPRFile::QDAPRFile() : mFile(nullptr), mCurrentFilePoolp(nullptr)
{
}

QDAPRFile::QDAPRFile(const std::string& filename, apr_int32_t flags, QDVolatileAPRPool* pool)
    : mFile(nullptr), mCurrentFilePoolp(nullptr)
{
    // The status is dropped here; after a failed open mFile is null, and read() and write() return
    // 0.
    open(filename, flags, pool);
}

QDAPRFile::~QDAPRFile()
{
    close();
}

apr_status_t QDAPRFile::close()
{
    apr_status_t ret = APR_SUCCESS;
    if (mFile)
    {
        // Without a volatile pool the file was opened in the root pool. The lock ends with this
        // block because clearVolatileAPRPool() below takes the same mutex.
        std::unique_lock<std::mutex> lock = mCurrentFilePoolp ? mCurrentFilePoolp->lockAPRPool()
                                                              : std::unique_lock<std::mutex>(sRootPoolMutex);
        ret = apr_file_close(mFile);
        mFile = nullptr;
    }
    if (mCurrentFilePoolp)
    {
        // Follows the close, since clearing the pool frees the memory behind the handle.
        mCurrentFilePoolp->clearVolatileAPRPool();
        mCurrentFilePoolp = nullptr;
    }
    return ret;
}

// A file opened here holds one use of the pool until close(), so other users falling idle cannot
// clear the pool under it.
apr_status_t QDAPRFile::open(const std::string& filename, apr_int32_t flags, QDVolatileAPRPool* pool,
                             int32_t* sizep)
{
    QD_APR_ASSERT(!mFile);
    QD_APR_ASSERT(!mCurrentFilePoolp);

    mCurrentFilePoolp = pool ? pool : sAPRFilePoolp;
    if (!mCurrentFilePoolp)
    {
        QD_LOG_ERROR("APR") << "APR file used before qd_init_apr()";
        return APR_EINIT;
    }
    apr_pool_t* apr_pool = mCurrentFilePoolp->getVolatileAPRPool();
    apr_status_t s = APR_ENOPOOL;
    if (apr_pool)
    {
        // getVolatileAPRPool() has already let go of the mutex, so it is taken again for the
        // allocations inside apr_file_open().
        std::unique_lock<std::mutex> lock = mCurrentFilePoolp->lockAPRPool();
        s = apr_file_open(&mFile, filename.c_str(), flags, APR_OS_DEFAULT, apr_pool);
    }
    if (s != APR_SUCCESS || !mFile)
    {
        mFile = nullptr;
        if (sizep)
        {
            *sizep = 0;
        }
        // Balances getVolatileAPRPool(), also when that returned null.
        mCurrentFilePoolp->clearVolatileAPRPool();
        mCurrentFilePoolp = nullptr;
        return s;
    }

    if (sizep)
    {
        int32_t file_size = 0;
        apr_off_t offset = 0;
        // The size is the position at the end of the file: 300 bytes give offset 300, and the
        // second seek goes back to the start. A file too large is reported as 0 but stays open,
        // and the call still succeeds.
        if (apr_file_seek(mFile, APR_END, &offset) == APR_SUCCESS)
        {
            if (fits_s32(offset))
            {
                file_size = static_cast<int32_t>(offset);
            }
            else
            {
                QD_LOG_WARN("APR") << "File too large for this layer: " << filename;
            }
            offset = 0;
            apr_file_seek(mFile, APR_SET, &offset);
        }
        *sizep = file_size;
    }
    return s;
}

// Leaves mCurrentFilePoolp null, which tells close() to take the root mutex. Closing does not
// return the handle's memory to the root pool, so repeated opens make that pool grow.
apr_status_t QDAPRFile::open(const std::string& filename, apr_int32_t flags, bool use_global_pool)
{
    QD_APR_ASSERT(!mFile);
    QD_APR_ASSERT(!mCurrentFilePoolp);
    QD_APR_ASSERT(use_global_pool);
    if (!gAPRPoolp)
    {
        QD_LOG_ERROR("APR") << "APR file used before qd_init_apr()";
        return APR_EINIT;
    }

    apr_status_t s;
    {
        std::lock_guard<std::mutex> lock(sRootPoolMutex);
        s = apr_file_open(&mFile, filename.c_str(), flags, APR_OS_DEFAULT, gAPRPoolp);
    }
    if (s != APR_SUCCESS || !mFile)
    {
        mFile = nullptr;
    }
    return s;
}

// May return fewer bytes than asked for. An error, the end of the file and a file that is not open
// all give 0, so 0 alone does not tell them apart.
int32_t QDAPRFile::read(void* buf, int32_t nbytes)
{
    if (!mFile)
    {
        QD_LOG_WARN() << "apr mFile is removed by somebody else. Can not read.";
        return 0;
    }
    // The cast to the unsigned apr_size_t would turn -1 into the largest size there is.
    if (nbytes < 0)
    {
        QD_LOG_WARN("APR") << "Refusing to read a negative byte count " << nbytes;
        return 0;
    }
    apr_size_t sz = static_cast<apr_size_t>(nbytes);
    apr_status_t s = apr_file_read(mFile, buf, &sz);
    if (s != APR_SUCCESS)
    {
        qd_apr_warn_status(s);
        return 0;
    }
    return static_cast<int32_t>(sz);
}

int32_t QDAPRFile::write(const void* buf, int32_t nbytes)
{
    if (!mFile)
    {
        QD_LOG_WARN() << "apr mFile is removed by somebody else. Can not write.";
        return 0;
    }
    if (nbytes < 0)
    {
        QD_LOG_WARN("APR") << "Refusing to write a negative byte count " << nbytes;
        return 0;
    }
    apr_size_t sz = static_cast<apr_size_t>(nbytes);
    apr_status_t s = apr_file_write(mFile, buf, &sz);
    // After an error the result is 0 even if part of the data reached the file.
    if (s != APR_SUCCESS)
    {
        qd_apr_warn_status(s);
        return 0;
    }
    return static_cast<int32_t>(sz);
}

int32_t QDAPRFile::seek(apr_seek_where_t where, int32_t offset)
{
    return QDAPRFile::seek(mFile, where, offset);
}

// Returns the new position, or -1 on failure. A negative offset means the end of the file whatever
// the origin: APR_SET with -1 on a 300 byte file gives 300.
int32_t QDAPRFile::seek(apr_file_t* file_handle, apr_seek_where_t where, int32_t offset)
{
    if (!file_handle)
    {
        return -1;
    }
    apr_off_t apr_offset = offset;
    if (offset < 0)
    {
        where = APR_END;
        apr_offset = 0;
    }
    apr_status_t s = apr_file_seek(file_handle, where, &apr_offset);
    if (s != APR_SUCCESS)
    {
        qd_apr_warn_status(s);
        return -1;
    }
    // The file position has already moved at this point; only the result is refused.
    if (!fits_s32(apr_offset))
    {
        QD_LOG_WARN("APR") << "File position beyond 0x7fffffff: " << static_cast<long long>(apr_offset);
        return -1;
    }
    return static_cast<int32_t>(apr_offset);
}

// Takes no lock and counts no use: the caller keeps the pool alive and other threads out of it,
// and closes the handle.
apr_file_t* QDAPRFile::open(const std::string& filename, apr_pool_t* pool, apr_int32_t flags)
{
    apr_file_t* file_handle = nullptr;
    apr_status_t s = apr_file_open(&file_handle, filename.c_str(), flags, APR_OS_DEFAULT, pool);
    if (s != APR_SUCCESS || !file_handle)
    {
        qd_apr_warn_status(s);
        QD_LOG_WARN("APR") << " Attempting to open filename: " << filename;
        return nullptr;
    }
    return file_handle;
}

// Takes the scope's one use of its pool; the scope's destructor gives it back, also after a failed
// open. isExist() and size() turn warn off because a missing file is an ordinary answer there.
apr_file_t* QDAPRFile::openIn(QDAPRFilePoolScope& scope, const std::string& filename, apr_int32_t flags,
                              bool warn)
{
    apr_pool_t* apr_pool = scope.getVolatileAPRPool();
    apr_file_t* file_handle = nullptr;
    apr_status_t s = APR_ENOPOOL;
    if (apr_pool)
    {
        std::unique_lock<std::mutex> lock = scope.getPool()->lockAPRPool();
        s = apr_file_open(&file_handle, filename.c_str(), flags, APR_OS_DEFAULT, apr_pool);
    }
    if (s != APR_SUCCESS || !file_handle)
    {
        if (warn)
        {
            qd_apr_warn_status(s);
            QD_LOG_WARN("APR") << " Attempting to open filename: " << filename;
        }
        return nullptr;
    }
    return file_handle;
}

// Must run before the scope ends, because its destructor may clear the pool that holds the handle.
// The lock is dropped on return, before that destructor needs the mutex.
void QDAPRFile::closeIn(QDAPRFilePoolScope& scope, apr_file_t* file_handle)
{
    std::unique_lock<std::mutex> lock = scope.getPool()->lockAPRPool();
    apr_file_close(file_handle);
}

int32_t QDAPRFile::readEx(const std::string& filename, void* buf, int32_t offset, int32_t nbytes,
                          QDVolatileAPRPool* pool)
{
    QDAPRFilePoolScope scope(pool);
    apr_file_t* file_handle = openIn(scope, filename, APR_READ | APR_BINARY, true);
    if (!file_handle)
    {
        return 0;
    }

    int32_t bytes_read = 0;
    if (offset > 0)
    {
        // seek() gives the position or -1, so the test below also catches a failed seek. A
        // negative offset from the caller reads nothing and gives 0.
        offset = seek(file_handle, APR_SET, offset);
    }
    if (offset >= 0)
    {
        if (nbytes < 0)
        {
            QD_LOG_WARN("APR") << "Refusing to read a negative byte count " << nbytes;
        }
        else
        {
            apr_size_t sz = static_cast<apr_size_t>(nbytes);
            apr_status_t s = apr_file_read(file_handle, buf, &sz);
            if (s != APR_SUCCESS)
            {
                QD_LOG_WARN("APR") << " Attempting to read filename: " << filename;
                qd_apr_warn_status(s);
            }
            else
            {
                bytes_read = static_cast<int32_t>(sz);
            }
        }
    }
    closeIn(scope, file_handle);
    return bytes_read;
}

// A negative offset appends. Otherwise a missing file is created and an existing one is not
// truncated: 4 bytes at offset 2 of a 10 byte file replace bytes 2 to 5 and leave the size at 10.
int32_t QDAPRFile::writeEx(const std::string& filename, const void* buf, int32_t offset, int32_t nbytes,
                           QDVolatileAPRPool* pool)
{
    apr_int32_t flags = APR_CREATE | APR_WRITE | APR_BINARY;
    if (offset < 0)
    {
        flags |= APR_APPEND;
        offset = 0;
    }

    QDAPRFilePoolScope scope(pool);
    apr_file_t* file_handle = openIn(scope, filename, flags, true);
    if (!file_handle)
    {
        return 0;
    }

    int32_t bytes_written = 0;
    if (offset > 0)
    {
        offset = seek(file_handle, APR_SET, offset);
    }
    if (offset >= 0)
    {
        // The file has been opened with APR_CREATE by now, so a refused count can leave a new
        // empty file behind.
        if (nbytes < 0)
        {
            QD_LOG_WARN("APR") << "Refusing to write a negative byte count " << nbytes;
        }
        else
        {
            apr_size_t sz = static_cast<apr_size_t>(nbytes);
            apr_status_t s = apr_file_write(file_handle, buf, &sz);
            if (s != APR_SUCCESS)
            {
                QD_LOG_WARN("APR") << " Attempting to write filename: " << filename;
                qd_apr_warn_status(s);
            }
            else
            {
                bytes_written = static_cast<int32_t>(sz);
            }
        }
    }
    closeIn(scope, file_handle);
    return bytes_written;
}

// A file that does not exist counts as a failure and gives a warning and false.
bool QDAPRFile::remove(const std::string& filename, QDVolatileAPRPool* pool)
{
    QDAPRFilePoolScope scope(pool);
    apr_pool_t* apr_pool = scope.getVolatileAPRPool();
    apr_status_t s;
    {
        std::unique_lock<std::mutex> lock = scope.getPool()->lockAPRPool();
        s = apr_file_remove(filename.c_str(), apr_pool);
    }
    if (s != APR_SUCCESS)
    {
        qd_apr_warn_status(s);
        QD_LOG_WARN("APR") << " Attempting to remove filename: " << filename;
        return false;
    }
    return true;
}

// Tests by opening, so a file that exists but cannot be opened with these flags gives false.
bool QDAPRFile::isExist(const std::string& filename, QDVolatileAPRPool* pool, apr_int32_t flags)
{
    QDAPRFilePoolScope scope(pool);
    apr_file_t* file_handle = openIn(scope, filename, flags, false);
    if (!file_handle)
    {
        return false;
    }
    closeIn(scope, file_handle);
    return true;
}

// 0 stands for an empty file, one that cannot be opened or queried, and one too large for the
// result.
int32_t QDAPRFile::size(const std::string& filename, QDVolatileAPRPool* pool)
{
    QDAPRFilePoolScope scope(pool);
    apr_file_t* file_handle = openIn(scope, filename, APR_READ, false);
    if (!file_handle)
    {
        return 0;
    }
    apr_finfo_t info;
    apr_status_t s = apr_file_info_get(&info, APR_FINFO_SIZE, file_handle);
    // Closed before the status is tested, so both outcomes release the handle; info is a local
    // copy.
    closeIn(scope, file_handle);
    if (s != APR_SUCCESS)
    {
        return 0;
    }
    if (!fits_s32(info.size))
    {
        QD_LOG_WARN("APR") << "File too large for this layer: " << filename;
        return 0;
    }
    return static_cast<int32_t>(info.size);
}

QDAPRFilePoolScope::QDAPRFilePoolScope() : mPool(QDAPRFile::sAPRFilePoolp), mInitialized(false)
{
}

// Only notes the pool; no use is counted until getVolatileAPRPool().
QDAPRFilePoolScope::QDAPRFilePoolScope(QDVolatileAPRPool* poolp)
    : mPool(poolp ? poolp : QDAPRFile::sAPRFilePoolp), mInitialized(false)
{
}

QDAPRFilePoolScope::~QDAPRFilePoolScope()
{
    if (mInitialized)
    {
        mPool->clearVolatileAPRPool();
    }
}

// Call it once per scope, since the destructor gives back a single use. poolp matters only when
// the scope has no pool yet, as when it was built before qd_init_apr().
apr_pool_t* QDAPRFilePoolScope::getVolatileAPRPool(QDVolatileAPRPool* poolp)
{
    if (!mPool)
    {
        mPool = poolp ? poolp : QDAPRFile::sAPRFilePoolp;
    }
    if (mInitialized)
    {
        QD_LOG_ERROR() << "QDAPRFilePoolScope is not supposed to be initialized twice";
    }
    if (!mPool)
    {
        QD_LOG_ERROR("APR") << "APR file used before qd_init_apr()";
        return nullptr;
    }
    mInitialized = true;
    return mPool->getVolatileAPRPool();
}
