#ifndef QD_QDAPR_H
#define QD_QDAPR_H

#include <apr_errno.h>
#include <apr_file_io.h>
#include <apr_pools.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

// The root APR pool; null until qd_init_apr() creates it.
extern apr_pool_t* gAPRPoolp;
extern bool gAPRInitialized;

// Starts APR and creates the root pool and the shared file pool; a repeated
// call creates nothing new.
void qd_init_apr();
void qd_cleanup_apr();
bool qd_apr_is_initialized();

// Logs a failing APR status at WARN with the caller's location; true when
// the status is a failure.
bool _qd_apr_warn_status(apr_status_t status, const char* file, int line);
#define qd_apr_warn_status(status) _qd_apr_warn_status(status, __FILE__, __LINE__)

// Owns one APR pool, created at construction. A pool with a parent is left
// to its parent at release unless the release flag is set.
class QDAPRPool
{
public:
    explicit QDAPRPool(apr_pool_t* parent = nullptr, size_t size = 0, bool release_pool_flag = true);
    virtual ~QDAPRPool();
    QDAPRPool(const QDAPRPool&) = delete;
    QDAPRPool& operator=(const QDAPRPool&) = delete;

    virtual apr_pool_t* getAPRPool() { return mPool; }
    apr_status_t getStatus() const { return mStatus; }

protected:
    void createAPRPool();
    void releaseAPRPool();

    apr_pool_t* mPool;
    apr_pool_t* mParent;
    size_t mMaxSize;
    apr_status_t mStatus;
    bool mReleasePoolFlag;
};

// A pool shared by short-lived users: each use is taken with
// getVolatileAPRPool() and ended with clearVolatileAPRPool(). The memory is
// freed when the last user is done, and the pool itself is rebuilt after
// more than 1024 uses. A pool that is not local has a mutex and may be used
// from any thread.
class QDVolatileAPRPool : public QDAPRPool
{
public:
    explicit QDVolatileAPRPool(bool is_local = true, apr_pool_t* parent = nullptr, size_t size = 0,
                               bool release_pool_flag = true);
    ~QDVolatileAPRPool() override;

    apr_pool_t* getAPRPool() override;
    apr_pool_t* getVolatileAPRPool();
    void clearVolatileAPRPool();

    // APR pools are not thread-safe: whoever allocates from or releases
    // objects in the APR pool of a shared volatile pool holds this lock
    // meanwhile. Empty for a local pool.
    std::unique_lock<std::mutex> lockAPRPool();

    int32_t getNumActiveRef() const { return mNumActiveRef; }
    int32_t getNumTotalRef() const { return mNumTotalRef; }

    // Whether an APR pool exists right now (it is rebuilt on the next use
    // after a release).
    bool hasAPRPool() const { return mPool != nullptr; }

private:
    int32_t mNumActiveRef;
    int32_t mNumTotalRef;
    std::unique_ptr<std::mutex> mMutexp;
};

// A file over APR. Object operations use one use of a volatile pool while the
// file is open; the static operations open, act and close in one call. Sizes,
// offsets and byte counts are signed 32-bit; values beyond 0x7fffffff are
// refused.
class QDAPRFilePoolScope;

class QDAPRFile
{
public:
    QDAPRFile();
    QDAPRFile(const std::string& filename, apr_int32_t flags, QDVolatileAPRPool* pool = nullptr);
    ~QDAPRFile();
    QDAPRFile(const QDAPRFile&) = delete;
    QDAPRFile& operator=(const QDAPRFile&) = delete;

    // With a null pool the shared file pool is used. The size output, when
    // given, receives the file's size (0 on failure).
    apr_status_t open(const std::string& filename, apr_int32_t flags, QDVolatileAPRPool* pool = nullptr,
                      int32_t* sizep = nullptr);
    // Opens in the root pool; use_global_pool must be true.
    apr_status_t open(const std::string& filename, apr_int32_t flags, bool use_global_pool);
    apr_status_t close();

    // The number of bytes read or written; 0 on failure.
    int32_t read(void* buf, int32_t nbytes);
    int32_t write(const void* buf, int32_t nbytes);

    // The resulting position, or -1.
    int32_t seek(apr_seek_where_t where, int32_t offset);

    apr_status_t eof() { return mFile ? apr_file_eof(mFile) : APR_SUCCESS; }
    bool isOpen() const { return mFile != nullptr; }
    apr_file_t* getFileHandle() { return mFile; }

    // A negative offset seeks to the end. Returns the position, or -1.
    static int32_t seek(apr_file_t* file, apr_seek_where_t where, int32_t offset);
    // Logs and returns null when the file cannot be opened.
    static apr_file_t* open(const std::string& filename, apr_pool_t* pool, apr_int32_t flags);

    // Reads or writes a whole block at an offset. readEx with a negative
    // offset reads nothing; writeEx with a negative offset appends, and never
    // truncates the file.
    static int32_t readEx(const std::string& filename, void* buf, int32_t offset, int32_t nbytes,
                          QDVolatileAPRPool* pool = nullptr);
    static int32_t writeEx(const std::string& filename, const void* buf, int32_t offset, int32_t nbytes,
                           QDVolatileAPRPool* pool = nullptr);
    static bool remove(const std::string& filename, QDVolatileAPRPool* pool = nullptr);
    static bool isExist(const std::string& filename, QDVolatileAPRPool* pool = nullptr,
                        apr_int32_t flags = APR_READ);
    static int32_t size(const std::string& filename, QDVolatileAPRPool* pool = nullptr);

    // The pool that file operations share when given none.
    static QDVolatileAPRPool* sAPRFilePoolp;

private:
    static apr_file_t* openIn(QDAPRFilePoolScope& scope, const std::string& filename, apr_int32_t flags,
                              bool warn);
    static void closeIn(QDAPRFilePoolScope& scope, apr_file_t* file_handle);

    apr_file_t* mFile;
    QDVolatileAPRPool* mCurrentFilePoolp;
};

// Holds one use of a volatile pool for the length of a scope.
class QDAPRFilePoolScope
{
public:
    QDAPRFilePoolScope();
    explicit QDAPRFilePoolScope(QDVolatileAPRPool* poolp);
    ~QDAPRFilePoolScope();
    QDAPRFilePoolScope(const QDAPRFilePoolScope&) = delete;
    QDAPRFilePoolScope& operator=(const QDAPRFilePoolScope&) = delete;

    apr_pool_t* getVolatileAPRPool(QDVolatileAPRPool* poolp = nullptr);
    QDVolatileAPRPool* getPool() const { return mPool; }

private:
    QDVolatileAPRPool* mPool;
    bool mInitialized;
};

#endif
