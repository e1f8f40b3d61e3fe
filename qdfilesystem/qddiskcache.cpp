/*
 * Trims a folder of cache files to a size limit, with the files' names, sizes and last write times
 * as its only record. metaDataToFilepath builds names that isCacheFilename recognises, and
 * walk_files applies that test for sizing, purging and clearing. updateFileAccessTime renews the
 * write time of a file in use, so that the purge, which favours the newest files, drops the long
 * unused ones. QDPurgeDiskCacheThread purges about once a minute while the application runs, and
 * its shutdown cuts the wait short.
 */
#include "qddiskcache.h"

#include "qdapp.h"
#include "qddir.h"
#include "qderror.h"
#include "qdfile.h"
#include "qdtimer.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <iomanip>
#include <sstream>
#include <tuple>
#include <vector>

namespace fs = boost::filesystem;

namespace
{

const std::string CACHE_FILENAME_EXTENSION = ".asset";

// Seconds since the epoch, by the clock that every timer reads.
std::time_t now_seconds()
{
    return static_cast<std::time_t>(get_clock_count() / 1000000);
}

// Whether the directory exists and is one; a failing test counts as no.
bool is_existing_dir(const std::string& dir)
{
    boost::system::error_code ec;
    return fs::is_directory(fs::path(dir), ec) && !ec;
}

// Whether the entry is a regular file, following links; an entry whose
// status cannot be read is not.
bool is_regular_entry(const fs::directory_entry& entry)
{
    boost::system::error_code ec;
    const fs::file_status status = entry.status(ec);
    return !ec && fs::is_regular_file(status);
}

// Calls fn(entry) for every regular file directly in dir whose name passes
// accept; stops at the first failure to advance.
template <typename ACCEPT, typename FN> void walk_files(const std::string& dir, ACCEPT accept, FN fn)
{
    if (!is_existing_dir(dir))
    {
        return;
    }
    // With the error_code overloads, a folder that cannot be opened or read further ends the walk
    // instead of throwing. Entry status has its own error code, so a failure there skips only that
    // entry.
    boost::system::error_code ec;
    fs::directory_iterator iter(fs::path(dir), ec);
    const fs::directory_iterator end_iter;
    while (!ec && iter != end_iter)
    {
        if (is_regular_entry(*iter) && accept(iter->path().filename().string()))
        {
            // fn runs before the step to the next entry and may delete the current one, as
            // clearCache does; returning false ends the walk.
            if (!fn(*iter))
            {
                return;
            }
        }
        iter.increment(ec);
    }
}

// Deletes a file, logging a failure with the path quoted.
void remove_quoted(const fs::path& path)
{
    boost::system::error_code ec;
    fs::remove(path, ec);
    if (ec)
    {
        std::ostringstream quoted;
        // A quote or ampersand inside the path gets an "&" before it, so a"b is logged as "a&"b".
        quoted << std::quoted(path.string(), '"', '&');
        QD_LOG_WARN() << "Failed to delete cache file " << quoted.str() << ": " << ec.message();
    }
}

std::uint64_t cache_dir_size(const std::string& dir)
{
    std::uint64_t total_file_size = 0;
    walk_files(dir, &QDDiskCache::isCacheFilename,
               [&total_file_size](const fs::directory_entry& entry)
               {
                   boost::system::error_code ec;
                   const std::uintmax_t file_size = fs::file_size(entry.path(), ec);
                   if (!ec)
                   {
                       total_file_size += static_cast<std::uint64_t>(file_size);
                   }
                   return true;
               });
    return total_file_size;
}

} // namespace

QDDiskCache::QDDiskCache(const std::string& cache_dir, std::uint64_t max_size_bytes,
                         bool enable_cache_debug_info)
    : mMaxSizeBytes(max_size_bytes), mCacheDir(cache_dir), mCacheFilenamePrefix(CACHE_FILENAME_PREFIX),
      mEnableCacheDebugInfo(enable_cache_debug_info)
{
    // Mode 0700 asks for a folder that only its owner can enter. The size limit is merely stored
    // here; nothing is trimmed before a purge runs.
    QDFile::mkdir(cache_dir, 0700);
}

bool QDDiskCache::isCacheFilename(const std::string& filename)
{
    const std::string head = std::string(CACHE_FILENAME_PREFIX) + "_";
    // The length test demands at least one character between head and extension and keeps the
    // subtraction below from wrapping. With a head of "p_", "p_.asset" has 8 characters, equal to
    // 2 + 6, and fails, while "p_x.asset" passes with 9.
    return filename.size() > head.size() + CACHE_FILENAME_EXTENSION.size() &&
           filename.compare(0, head.size(), head) == 0 &&
           filename.compare(filename.size() - CACHE_FILENAME_EXTENSION.size(), std::string::npos,
                            CACHE_FILENAME_EXTENSION) == 0;
}

// The asset type plays no part in the path, and an empty extra_info is written as "0". The name
// has to keep the shape isCacheFilename tests, or purging and clearing would pass the file over.
std::string QDDiskCache::metaDataToFilepath(const std::string& id, QDAssetType::EType,
                                            const std::string& extra_info) const
{
    std::string file_path;
    file_path.reserve(mCacheDir.size() + mCacheFilenamePrefix.size() + id.size() + extra_info.size() + 16);
    file_path += mCacheDir;
    file_path += gDirUtilp->getDirDelimiter();
    file_path += mCacheFilenamePrefix;
    file_path += "_";
    file_path += id;
    file_path += "_";
    file_path += extra_info.empty() ? "0" : extra_info;
    file_path += CACHE_FILENAME_EXTENSION;
    return file_path;
}

void QDDiskCache::purge()
{
    purgeDirectory(mCacheDir, mMaxSizeBytes, mEnableCacheDebugInfo);
}

void QDDiskCache::purgeDirectory(const std::string& cache_dir, std::uint64_t max_size_bytes,
                                 bool enable_cache_debug_info)
{
    if (enable_cache_debug_info)
    {
        QD_LOG_INFO() << "Total dir size before purge is " << cache_dir_size(cache_dir);
    }

    // A steady clock is unaffected by changes to the system time. Starting here leaves the debug
    // size scan above out of the measurement.
    const auto start_time = std::chrono::steady_clock::now();

    using file_info_t = std::tuple<std::time_t, std::uint64_t, fs::path>;
    std::vector<file_info_t> file_info;

    walk_files(cache_dir, &QDDiskCache::isCacheFilename,
               [&file_info](const fs::directory_entry& entry)
               {
                   boost::system::error_code ec;
                   const std::uintmax_t file_size = fs::file_size(entry.path(), ec);
                   if (ec)
                   {
                       return false;
                   }
                   const std::time_t file_time = fs::last_write_time(entry.path(), ec);
                   if (ec)
                   {
                       return false;
                   }
                   file_info.emplace_back(file_time, static_cast<std::uint64_t>(file_size), entry.path());
                   return true;
               });

    // Newest first, so that the limit is spent on recently used files; files with equal times come
    // in no fixed order.
    std::sort(file_info.begin(), file_info.end(),
              [](const file_info_t& x, const file_info_t& y) { return std::get<0>(x) > std::get<0>(y); });

    QD_LOG_INFO() << "Purging cache to a maximum of " << max_size_bytes << " bytes";

    std::vector<bool> file_removed;
    if (enable_cache_debug_info)
    {
        file_removed.reserve(file_info.size());
    }
    std::uint64_t file_size_total = 0;
    for (const file_info_t& entry : file_info)
    {
        // Removed files still count towards the total, so once it passes the limit all older files
        // go as well. With a limit of 100 and sizes 60, 30, 20 and 5, the totals are 60, 90, 110
        // and 115: the first two stay, and the 5 goes although it would fit. A total equal to the
        // limit is kept.
        file_size_total += std::get<1>(entry);
        const bool should_remove = file_size_total > max_size_bytes;
        if (enable_cache_debug_info)
        {
            file_removed.push_back(should_remove);
        }
        if (should_remove)
        {
            boost::system::error_code ec;
            fs::remove(std::get<2>(entry), ec);
            if (ec)
            {
                QD_LOG_WARN() << "Failed to delete cache file " << std::get<2>(entry).string() << ": "
                              << ec.message();
            }
        }
    }

    if (enable_cache_debug_info)
    {
        const auto elapsed = std::chrono::steady_clock::now() - start_time;
        const auto execute_time = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();

        for (std::size_t i = 0; i < file_info.size(); ++i)
        {
            const file_info_t& entry = file_info[i];
            std::ostringstream line;
            line << (file_removed[i] ? "DELETE:" : "KEEP:") << "  "
                 << static_cast<std::int64_t>(std::get<0>(entry)) << "  " << std::get<1>(entry) << "  "
                 << std::get<2>(entry).string() << " (" << file_size_total << "/" << max_size_bytes << ")";
            QD_LOG_INFO() << line.str();
        }

        QD_LOG_INFO() << "Total dir size after purge is " << cache_dir_size(cache_dir);
        QD_LOG_INFO() << "Cache purge took " << execute_time << " ms to execute for " << file_info.size()
                      << " files";
    }
}

// Measures the folder anew on each call, so the share can exceed 100% between purges. A limit of
// 104857600 bytes with 52428800 in use gives "Max size 100.0 MB (50.0% used)".
std::string QDDiskCache::getCacheInfo() const
{
    std::ostringstream cache_info;
    const float max_in_mb = static_cast<float>(mMaxSizeBytes) / (1024.0f * 1024.0f);
    const float percent_used =
        static_cast<float>(dirFileSize(mCacheDir)) / static_cast<float>(mMaxSizeBytes) * 100.0f;
    cache_info << std::fixed << std::setprecision(1) << "Max size " << max_in_mb << " MB "
               << "(" << percent_used << "% used)";
    return cache_info.str();
}

// Deletion goes by name, so the folder and other files in it remain; a failed deletion is logged
// and the walk goes on.
void QDDiskCache::clearCache()
{
    walk_files(mCacheDir, &QDDiskCache::isCacheFilename,
               [](const fs::directory_entry& entry)
               {
                   remove_quoted(entry.path());
                   return true;
               });
}

void QDDiskCache::removeOldVFSFiles()
{
    static const char CACHE_FORMAT[] = "inv.qdsd";
    static const char DB_FORMAT[] = "db2.x";

    // Only the names decide, so a cache root whose own path happens to
    // contain one of the markers does not lose every file in it.
    const std::string cache_dir = gDirUtilp->getExpandedFilename(QD_PATH_CACHE, "");
    // This walks the expanded QD_PATH_CACHE folder rather than mCacheDir, and a marker anywhere in
    // the name is enough.
    walk_files(
        cache_dir,
        [](const std::string& filename) {
            return filename.find(CACHE_FORMAT) != std::string::npos ||
                   filename.find(DB_FORMAT) != std::string::npos;
        },
        [](const fs::directory_entry& entry)
        {
            remove_quoted(entry.path());
            return true;
        });
}

std::uint64_t QDDiskCache::dirFileSize(const std::string& dir) const
{
    return cache_dir_size(dir);
}

void QDDiskCache::updateFileAccessTime(const std::string& file_path) const
{
    constexpr std::time_t time_threshold = 60 * 60;

    const std::time_t cur_time = now_seconds();

    boost::system::error_code ec;
    const std::time_t last_write_time = fs::last_write_time(fs::path(file_path), ec);
    if (ec)
    {
        QD_LOG_WARN() << "Failed to read last write time for cache file " << file_path << ": "
                      << ec.message();
        return;
    }

    // The threshold saves a write when a file is used often: at an age of 3600 seconds it is left
    // alone, at 3601 it is renewed. The purge order is therefore exact only to about an hour.
    if (cur_time - last_write_time > time_threshold)
    {
        fs::last_write_time(fs::path(file_path), cur_time, ec);
        if (ec)
        {
            QD_LOG_WARN() << "Failed to update last write time for cache file " << file_path << ": "
                          << ec.message();
        }
    }
}

QDPurgeDiskCacheThread::QDPurgeDiskCacheThread() : QDThread("PurgeDiskCacheThread", nullptr)
{
}

QDPurgeDiskCacheThread::~QDPurgeDiskCacheThread()
{
    // Called while this class's part still exists; once the base destructor runs, a virtual
    // shutdown would no longer reach this override and its wake-up.
    QDPurgeDiskCacheThread::shutdown();
}

void QDPurgeDiskCacheThread::shutdown()
{
    // The flag must be set before the wake-up, or the waiting thread could find nothing changed
    // and sleep on for the rest of its 60 seconds.
    setQuitting();
    // A thread waiting on the application's status re-checks its wait now.
    QDApp::sStatus.update_all([](QDApp::EAppStatus&) {});
    QDThread::shutdown();
}

bool QDPurgeDiskCacheThread::waitForNextPurge()
{
    QDApp::sStatus.wait_for(std::chrono::seconds(60), [this](QDApp::EAppStatus status)
                            { return status != QDApp::APP_STATUS_RUNNING || isQuitting(); });
    // The wait ends on the timeout or on a change of state, so both conditions are read afresh to
    // tell these apart.
    return QDApp::isRunning() && !isQuitting();
}

void QDPurgeDiskCacheThread::run()
{
    // Waiting comes first, so the first purge is about a minute after the start. A quit request is
    // noticed between purges, not during one.
    while (waitForNextPurge())
    {
        QDParamSingleton<QDDiskCache>::getInstance()->purge();
    }
}
