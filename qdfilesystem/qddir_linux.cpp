#include "qddir_linux.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

QDDir_Linux gDirUtil(QDDir_Linux::DEFER_ROOTS);
QDDir* gDirUtilp = &gDirUtil;

namespace
{

std::string getEnv(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// Creates parent/child (the last component only) unless it is already a
// directory; optionally reports the full path.
bool CreateDirectory(const std::string& parent, const std::string& child, std::string* fullname = nullptr)
{
    std::filesystem::path path = std::filesystem::path(parent) / child;
    if (fullname)
    {
        *fullname = path.string();
    }
    if (::mkdir(path.c_str(), 0700) == 0)
    {
        return true;
    }
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

// Creates the directory with every missing parent, new ones private to the
// user as the XDG base-directory rules ask.
void createDirectories(const std::string& dir)
{
    std::string partial;
    std::size_t pos = 0;
    while (pos != std::string::npos)
    {
        pos = dir.find('/', pos + 1);
        partial = dir.substr(0, pos);
        if (!partial.empty())
        {
            ::mkdir(partial.c_str(), 0700);
        }
    }
}

std::string getSystemExecutableFolder()
{
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.string();
}

std::string getHomeFolder()
{
    std::string home = getEnv("HOME");
    if (!home.empty())
    {
        return home;
    }
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd pwd;
    struct passwd* result = nullptr;
    if (getpwuid_r(geteuid(), &pwd, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir)
    {
        return result->pw_dir;
    }
    return std::string();
}

// An XDG base directory: the variable when it holds an absolute path (relative
// values are invalid and ignored), else the default below the home folder.
std::string findXDGDirectory(const char* variable, const char* home_relative)
{
    std::string dir = getEnv(variable);
    if (dir.empty() || dir[0] != '/')
    {
        std::string home = getHomeFolder();
        if (home.empty())
        {
            return std::string();
        }
        dir = home + "/" + home_relative;
    }
    while (dir.size() > 1 && dir.back() == '/')
    {
        dir.pop_back();
    }
    createDirectories(dir);
    return dir;
}

std::string getSystemApplicationSupportFolder()
{
    return findXDGDirectory("XDG_DATA_HOME", ".local/share");
}

std::string getSystemCacheFolder()
{
    return findXDGDirectory("XDG_CACHE_HOME", ".cache");
}

std::string getSystemTempFolder()
{
    std::string dir = getEnv("TMPDIR");
    if (dir.empty() || dir[0] != '/')
    {
        dir = "/tmp";
    }
    while (dir.size() > 1 && dir.back() == '/')
    {
        dir.pop_back();
    }
    return dir;
}

// A directory that only this user can enter: a real directory (not a link),
// owned by us, with no group or other permissions (tightened when we own it).
bool isPrivateDirectory(const std::string& dir)
{
    struct stat st;
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
    {
        return false;
    }
    if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
    {
        return false;
    }
    return true;
}

// The per-user temporary folder: <tmp>/Vantomere-<uid>, which the shared
// temporary folder lets anyone pre-create, so it is used only when it proves
// private; otherwise a fresh unique folder is made.
std::string makePrivateTempFolder(const std::string& tmp)
{
    std::string dir = tmp + "/Vantomere-" + std::to_string(geteuid());
    ::mkdir(dir.c_str(), 0700);
    if (isPrivateDirectory(dir))
    {
        return dir;
    }
    std::string pattern = dir + "-XXXXXX";
    if (::mkdtemp(pattern.data()))
    {
        QD_LOG_WARN("QDDir") << "Temporary folder " << dir << " is not private to this user, using "
                             << pattern;
        return pattern;
    }
    QD_LOG_WARN("QDDir") << "Unable to create a private temporary folder in " << tmp << " (errno " << errno
                         << "): " << std::strerror(errno);
    return std::string();
}

} // namespace

QDDir_Linux::QDDir_Linux()
{
    discoverRoots();
}

QDDir_Linux::QDDir_Linux(EDeferRoots)
{
}

QDDir_Linux::~QDDir_Linux() = default;

void QDDir_Linux::discoverRoots()
{
    mDirDelimiter = "/";
    mExecutablePathAndName.clear();
    mExecutableFilename.clear();
    mExecutableDir.clear();
    mAppRODataDir.clear();
    mSkinBaseDir.clear();
    mOSUserDir.clear();
    mOSUserAppDir.clear();
    mOSCacheDir.clear();
    mTempDir.clear();
    mWorkingDir.clear();
    mQDPluginDir.clear();

    std::string executable = getSystemExecutableFolder();
    if (executable.empty())
    {
        return;
    }
    std::filesystem::path exe_path(executable);
    mExecutablePathAndName = executable;
    mExecutableFilename = exe_path.filename().string();
    mExecutableDir = exe_path.parent_path().string();

    mAppRODataDir = getEnv("QD_APP_RO_DATA_DIR");
    if (mAppRODataDir.empty())
    {
        mAppRODataDir = mExecutableDir;
    }
    while (mAppRODataDir.size() > 1 && mAppRODataDir.back() == '/')
    {
        mAppRODataDir.pop_back();
    }
    mSkinBaseDir = mAppRODataDir + "/" + "skins";

    std::string app_support = getSystemApplicationSupportFolder();
    if (!app_support.empty())
    {
        std::string user_dir;
        if (CreateDirectory(app_support, "Vantomere", &user_dir))
        {
            mOSUserDir = user_dir;
            CreateDirectory(mOSUserDir, "data");
            CreateDirectory(mOSUserDir, "logs");
            CreateDirectory(mOSUserDir, "user_settings");
            CreateDirectory(mOSUserDir, "browser_profile");
        }
    }

    std::string cache = getSystemCacheFolder();
    if (!cache.empty())
    {
        mOSCacheDir = cache;
        CreateDirectory(mOSCacheDir, "Vantomere");
    }

    mOSUserAppDir = mOSUserDir;

    mTempDir = makePrivateTempFolder(getSystemTempFolder());

    mWorkingDir = getCurPath();
    mQDPluginDir = mAppRODataDir + "/" + "qdplugin";
}

void QDDir_Linux::initAppDirs(const std::string& app_name, const std::string& app_read_only_data_dir)
{
    discoverRoots();
    mAppName = app_name;
    if (!app_read_only_data_dir.empty())
    {
        mAppRODataDir = app_read_only_data_dir;
        mSkinBaseDir = add(mAppRODataDir, "skins");
    }
    mCAFile = add(mAppRODataDir, "ca-bundle.crt");
}

std::string QDDir_Linux::getCurPath()
{
    std::error_code ec;
    std::filesystem::path current = std::filesystem::current_path(ec);
    return ec ? std::string() : current.string();
}

bool QDDir_Linux::fileExists(const std::string& filename) const
{
    // A status query that fails for another reason than absence (no search
    // permission on a parent, say) counts as absent rather than throwing.
    std::error_code ec;
    std::filesystem::file_status status = std::filesystem::status(filename, ec);
    return !ec && status.type() != std::filesystem::file_type::not_found &&
           status.type() != std::filesystem::file_type::none;
}

std::string QDDir_Linux::getQDPluginLauncher()
{
    return mAppRODataDir + mDirDelimiter + "VNPlugin";
}

std::string QDDir_Linux::getQDPluginFilename(const std::string& base_name)
{
    return mQDPluginDir + mDirDelimiter + base_name + ".so";
}
