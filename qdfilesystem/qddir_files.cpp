/*
 * Lists, deletes and looks up files for QDDir, logging listing and deletion failures and reporting
 * them through a short list or a count. Mask deletion takes its names from QDDirIterator and joins
 * each to the folder, while deletion of a whole tree must first pass is_deletable_tree. The
 * findFile overloads share one search that relies on the platform class's fileExists. That search
 * and the mask check read mDirDelimiter, which the Linux class sets in discoverRoots, so the roots
 * must be discovered first.
 */
#include "qddir.h"

#include "qddiriterator.h"
#include "qderror.h"
#include "qdfile.h"
#include "qdtimer.h"

#include <boost/filesystem.hpp>

#include <cerrno>
#include <cstdlib>

namespace fs = boost::filesystem;

namespace
{

// A tree deletion must stay inside the folder its path names: a path whose
// ".." components climb out of it, the root of the file system and the user's
// home folder (what an empty layout root expands onto) are refused.
bool is_deletable_tree(const std::string& dir_name)
{
    if (dir_name.empty())
    {
        return false;
    }
    const fs::path path(dir_name);
    // This looks at the path as given, because normalising would fold the component away: "a/../b"
    // becomes "b". Any ".." is refused, even one that stays inside the folder.
    for (const fs::path& part : path)
    {
        if (part == "..")
        {
            return false;
        }
    }
    const fs::path normal = path.lexically_normal();
    if (normal.empty() || normal == "." || normal == normal.root_path())
    {
        return false;
    }
    const char* home = std::getenv("HOME");
    if (home && *home)
    {
        boost::system::error_code ec;
        // The comparison goes by file identity, not spelling, so a link to the home folder is
        // refused too.
        if (fs::equivalent(path, fs::path(home), ec) && !ec)
        {
            return false;
        }
    }
    return true;
}

} // namespace

std::vector<std::string> QDDir::getFilesInDir(const std::string& dirname)
{
    std::vector<std::string> files;
    try
    {
        const fs::path p(dirname);
        if (!fs::exists(p) || !fs::is_directory(p))
        {
            return files;
        }
        const fs::directory_iterator end_iter;
        for (fs::directory_iterator dir_itr(p); dir_itr != end_iter; ++dir_itr)
        {
            // A failed status skips this one entry, whereas an exception from the iteration ends
            // the listing and returns the names found so far.
            boost::system::error_code ec;
            if (fs::is_regular_file(dir_itr->status(ec)) && !ec)
            {
                files.push_back(dir_itr->path().filename().string());
            }
        }
    }
    catch (const fs::filesystem_error& e)
    {
        QD_LOG_WARN("QDDir") << "Failed to list " << dirname << ": " << e.code().message();
    }
    return files;
}

std::uint32_t QDDir::deleteFilesInDir(const std::string& dirname, const std::string& mask)
{
    constexpr int max_attempts = 5;

    if (!mask.empty() && mask.compare(0, mDirDelimiter.size(), mDirDelimiter) == 0)
    {
        QD_LOG_WARN("QDDir") << "Invalid file mask: " << mask;
    }

    QDDirIterator iter(dirname, mask);
    std::uint32_t count = 0;
    std::string filename;
    while (iter.next(filename))
    {
        const std::string fullpath = add(dirname, filename);
        if (!QDFile::isdir(fullpath))
        {
            int attempt = 0;
            while (QDFile::remove(fullpath) != 0)
            {
                // errno is saved before logging, which could overwrite it.
                const int err = errno;
                ++attempt;
                QD_LOG_WARN("QDDir") << "Problem removing " << fullpath << " - errorcode: " << err
                                     << " attempt " << attempt;
                // The fifth failure ends the whole call, after four pauses of 100 ms, and the
                // files not yet reached stay in place.
                if (attempt >= max_attempts)
                {
                    QD_LOG_WARN("QDDir") << "Failed to remove " << fullpath;
                    return count;
                }
                ms_sleep(100);
            }
            if (attempt > 0)
            {
                QD_LOG_WARN("QDDir") << "Successfully removed " << fullpath;
            }
        }
        ++count;
    }
    return count;
}

std::uint32_t QDDir::deleteDirAndContents(const std::string& dir_name)
{
    if (!is_deletable_tree(dir_name))
    {
        QD_LOG_WARN("QDDir") << "Refusing to delete " << dir_name << ": it is not a folder of its own";
        return 0;
    }

    std::uint32_t num_deleted = 0;
    try
    {
        const fs::path dir_path(dir_name);
        if (fs::exists(dir_path))
        {
            if (fs::is_empty(dir_path))
            {
                fs::remove(dir_path);
            }
            else
            {
                // remove_all counts the folder itself, so one holding three files gives 4. An
                // empty folder, removed above, leaves the count at 0, as does a missing one.
                num_deleted = static_cast<std::uint32_t>(fs::remove_all(dir_path));
            }
        }
    }
    catch (const fs::filesystem_error& e)
    {
        QD_LOG_WARN("QDDir") << "Failed to delete " << dir_name << " with error " << e.code().message();
        return 0;
    }
    return num_deleted;
}

std::string QDDir::findFile(const std::string& filename, const std::vector<std::string>& search_paths) const
{
    for (const std::string& dir : search_paths)
    {
        // An empty folder would otherwise become a path at the root of the file system: "" and
        // "a.xml" give "/a.xml".
        if (dir.empty())
        {
            continue;
        }
        std::string candidate = dir;
        // Without a file name, the folder itself is what gets tested.
        if (!filename.empty())
        {
            candidate += mDirDelimiter + filename;
        }
        if (fileExists(candidate))
        {
            return candidate;
        }
    }
    return "";
}

std::string QDDir::findFile(const std::string& filename, const std::string& path1, const std::string& path2,
                            const std::string& path3) const
{
    return findFile(filename, std::vector<std::string>{path1, path2, path3});
}
