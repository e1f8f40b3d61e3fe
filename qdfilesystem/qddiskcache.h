#ifndef QD_QDDISKCACHE_H
#define QD_QDDISKCACHE_H

#include "qdassettype.h"
#include "qdsingleton.h"
#include "qdthread.h"

#include <cstdint>
#include <string>

// The directory of downloaded assets, one plain file per asset. It names the
// file of every cached asset, keeps the directory below its size limit by
// deleting the least recently written files, and empties it on request.
//
// A cache file is a regular file (or a link to one) directly inside the
// directory whose name follows the cache's own pattern: the prefix "vn_cache",
// "_", and ending in ".asset". Nothing else in the directory is ever counted
// or deleted.
class QDDiskCache : public QDParamSingleton<QDDiskCache>
{
    QDSINGLETON_C11(QDDiskCache);

    // Creates the directory (mode 0700) when it is missing.
    QDDiskCache(const std::string& cache_dir, std::uint64_t max_size_bytes, bool enable_cache_debug_info);

public:
    static constexpr const char* CACHE_FILENAME_PREFIX = "vn_cache";

    // <cache dir>/vn_cache_<id>_<extra info, or "0">.asset. The asset type
    // takes no part: two types with the same id share one file.
    std::string metaDataToFilepath(const std::string& id, QDAssetType::EType at,
                                   const std::string& extra_info) const;

    // Deletes the oldest cache files until the rest fit in the size limit.
    void purge();

    // "Max size <MB> MB (<percent>% used)".
    std::string getCacheInfo() const;

    // Deletes every cache file.
    void clearCache();

    // Deletes the leftovers of the older cache format from the cache root.
    void removeOldVFSFiles();

    // The summed size of the cache files directly in the directory; 0 for a
    // missing directory.
    std::uint64_t dirFileSize(const std::string& dir) const;

    // Sets the file's last-write time to now when it is more than an hour
    // old, so that a file in use moves to the back of the purge order.
    void updateFileAccessTime(const std::string& file_path) const;

    // Trims any directory by the cache's rules, newest files kept first:
    // once the running total of sizes passes max_size_bytes, that file and
    // every older one are deleted. purge() applies it to the cache's own
    // directory.
    static void purgeDirectory(const std::string& cache_dir, std::uint64_t max_size_bytes,
                               bool enable_cache_debug_info);

    // Whether a file name follows the cache files' pattern.
    static bool isCacheFilename(const std::string& filename);

    const std::string& getCacheDirectory() const { return mCacheDir; }
    std::uint64_t getMaxSizeBytes() const { return mMaxSizeBytes; }

private:
    const std::uint64_t mMaxSizeBytes;
    const std::string mCacheDir;
    const std::string mCacheFilenamePrefix;
    const bool mEnableCacheDebugInfo;
};

// Purges the cache every 60 seconds while the application is running; stops
// within one wait once the application's status leaves running.
class QDPurgeDiskCacheThread : public QDThread
{
public:
    QDPurgeDiskCacheThread();
    ~QDPurgeDiskCacheThread() override;

    // Also wakes a thread that waits for its next purge.
    void shutdown() override;

protected:
    void run() override;

    // Waits until the application leaves the running status, this thread is
    // asked to quit, or 60 seconds pass; true when the purge is due.
    virtual bool waitForNextPurge();
};

#endif
