#ifndef QD_QDDIR_H
#define QD_QDDIR_H

#include "qderror.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The kinds of file location. The numbers are fixed, gaps included: they
// travel as numbers (the file-transfer protocol carries one in an 8-bit field),
// so any number may arrive and must stay a valid value of the type.
enum EQDPath : int
{
    QD_PATH_NONE = 0,
    QD_PATH_USER_SETTINGS = 1,
    QD_PATH_APP_SETTINGS = 2,
    QD_PATH_PER_VN_ACCOUNT = 3,
    QD_PATH_CACHE = 4,
    QD_PATH_CHARACTER = 5,
    QD_PATH_HELP = 6,
    QD_PATH_LOGS = 7,
    QD_PATH_TEMP = 8,
    QD_PATH_SKINS = 9,
    QD_PATH_TOP_SKIN = 10,
    QD_PATH_CHAT_LOGS = 11,
    QD_PATH_PER_ACCOUNT_CHAT_LOGS = 12,
    QD_PATH_USER_SKIN = 14,
    QD_PATH_LOCAL_ASSETS = 15,
    QD_PATH_EXECUTABLE = 16,
    QD_PATH_DEFAULT_SKIN = 17,
    QD_PATH_FONTS = 18,
    QD_PATH_DUMP = 19,
    QD_PATH_LAST = 20
};

// Knows where every kind of file lives and offers the path-string helpers.
// The platform subclass discovers the roots and answers the file-system
// questions; there is one instance, reached through gDirUtilp.
class QDDir
{
public:
    enum ESkinConstraint
    {
        CURRENT_SKIN = 0,
        ALL_SKINS = 1
    };

    // Sub-directory names for callers.
    static const std::string XUI;
    static const std::string TEXTURES;
    static const std::string SKINBASE;

    QDDir();
    virtual ~QDDir();
    QDDir(const QDDir&) = delete;
    QDDir& operator=(const QDDir&) = delete;

    virtual void initAppDirs(const std::string& app_name, const std::string& app_read_only_data_dir = "") = 0;
    // Deletes the files of the directory that match the glob mask; returns the
    // number of matching entries handled.
    virtual std::uint32_t deleteFilesInDir(const std::string& dirname, const std::string& mask);
    virtual std::string getCurPath() = 0;
    virtual bool fileExists(const std::string& filename) const = 0;
    virtual std::string getQDPluginLauncher() = 0;
    virtual std::string getQDPluginFilename(const std::string& base_name) = 0;
    virtual void setChatLogsDir(const std::string& path);
    virtual void setPerAccountChatLogsDir(const std::string& username);
    virtual void setQuarveUserDir(const std::string& username);
    virtual void setSkinFolder(const std::string& skin_folder, const std::string& language);
    virtual std::string getSkinFolder() const;
    virtual std::string getLanguage() const;
    virtual bool setCacheDir(const std::string& path);
    virtual void updatePerAccountChatLogsDir();
    virtual void dumpCurrentDirectories(QDError::ELevel level = QDError::LEVEL_DEBUG);

    // Names of the regular files directly in the directory.
    std::vector<std::string> getFilesInDir(const std::string& dirname);
    // Deletes the directory and everything below it.
    std::uint32_t deleteDirAndContents(const std::string& dir_name);
    // The first existing directory/filename of the list, or "".
    std::string findFile(const std::string& filename, const std::vector<std::string>& search_paths) const;
    std::string findFile(const std::string& filename, const std::string& path1, const std::string& path2,
                         const std::string& path3) const;

    const std::string& getDirDelimiter() const { return mDirDelimiter; }
    const std::string& getAppName() const { return mAppName; }
    const std::string& getExecutablePathAndName() const { return mExecutablePathAndName; }
    const std::string& getExecutableFilename() const { return mExecutableFilename; }
    const std::string& getExecutableDir() const { return mExecutableDir; }
    const std::string& getWorkingDir() const { return mWorkingDir; }
    const std::string& getAppRODataDir() const { return mAppRODataDir; }
    const std::string& getOSUserDir() const { return mOSUserDir; }
    const std::string& getOSUserAppDir() const { return mOSUserAppDir; }
    const std::string& getQuarveUserDir() const;
    const std::string& getChatLogsDir() const { return mChatLogsDir; }
    const std::string& getPerAccountChatLogsDir() const { return mPerAccountChatLogsDir; }
    const std::string& getTempDir() const { return mTempDir; }
    const std::string& getOSCacheDir() const { return mOSCacheDir; }
    const std::string& getCAFile() const { return mCAFile; }
    const std::string& getQDPluginDir() const { return mQDPluginDir; }
    const std::string& getUserName() const { return mUserName; }

    // Skins and languages.
    const std::string& getSkinDir() const { return mSkinDir; }
    std::string getSkinBaseDir() const { return mSkinBaseDir; }
    const std::string& getDefaultSkinDir() const { return mDefaultSkinDir; }
    const std::string& getUserDefaultSkinDir() const { return mUserDefaultSkinDir; }
    const std::string& getUserSkinDir() const { return mUserSkinDir; }
    const std::vector<std::string>& getSearchSkinDirs() const { return mSearchSkinDirs; }
    void addSearchSkinDir(const std::string& skindir);
    // Every existing copy of subdir/filename in the skins, most general first.
    std::vector<std::string> findSkinnedFilenames(const std::string& subdir, const std::string& filename,
                                                  ESkinConstraint constraint = CURRENT_SKIN) const;
    // The last of those paths (the current language's copy when present), or "".
    std::string findSkinnedFilename(const std::string& subdir, const std::string& filename,
                                    ESkinConstraint constraint = CURRENT_SKIN) const;
    // The first of those paths (the base language's copy), or "".
    std::string findSkinnedFilenameBaseLang(const std::string& subdir, const std::string& filename,
                                            ESkinConstraint constraint = CURRENT_SKIN) const;
    // Calls function(language subdir, path) for every existing
    // skin/subdir/language/filename, in search order.
    template <typename FUNCTION>
    void walkSearchSkinDirs(const std::string& subdir, const std::vector<std::string>& subsubdirs,
                            const std::string& filename, const FUNCTION& function) const
    {
        for (const std::string& skindir : mSearchSkinDirs)
        {
            std::string subdir_path = add(skindir, subdir);
            for (const std::string& subsubdir : subsubdirs)
            {
                std::string full_path = add(subdir_path, subsubdir, filename);
                if (fileExists(full_path))
                {
                    function(subsubdir, full_path);
                }
            }
        }
    }

    // The cache location: the user's choice unless empty or get_default is set.
    std::string getCacheDir(bool get_default = false) const;
    std::string buildVNOSCacheDir() const;

    // The crash-dump directory of this run, created on first use.
    const std::string& getDumpDir() const;
    bool dumpDirExists() const { return !sDumpDir.empty(); }
    static std::string getDumpLogsDirPath(const std::string& file_name = "");

    std::string getExpandedFilename(EQDPath location, const std::string& filename) const;
    std::string getExpandedFilename(EQDPath location, const std::string& subdir,
                                    const std::string& filename) const;
    std::string getExpandedFilename(EQDPath location, const std::string& subdir1, const std::string& subdir2,
                                    const std::string& filename) const;

    // A copy of path with each name joined on in turn.
    template <typename... NAMES> std::string add(const std::string& path, NAMES&&... names) const
    {
        std::string result(path);
        (append(result, std::string(std::forward<NAMES>(names))), ...);
        return result;
    }
    // Joins name onto destpath with exactly one delimiter between them.
    void append(std::string& destpath, const std::string& name) const;
    // Whether to insert a delimiter, and how many leading characters of name
    // to skip, when joining name onto path.
    std::pair<bool, std::size_t> needSep(const std::string& path, const std::string& name) const;

    std::string getBaseFileName(const std::string& filepath, bool strip_exten = false) const;
    std::string getDirName(const std::string& filepath) const;
    std::string getExtension(const std::string& filepath) const;

    // A copy in which characters that cannot stand in a file name, control
    // characters included, become "_", and "." or ".." become underscores, so
    // the result always names an entry inside its parent.
    static std::string getScrubbedFileName(const std::string& uncleanFileName);
    // A unique name inside the temporary directory; nothing is created.
    std::string getTempFilename() const;

protected:
    std::string mAppName;
    std::string mExecutablePathAndName;
    std::string mExecutableFilename;
    std::string mExecutableDir;
    std::string mWorkingDir;
    std::string mAppRODataDir;
    std::string mOSUserDir;
    std::string mOSUserAppDir;
    std::string mQuarveUserDir;
    std::string mPerAccountChatLogsDir;
    std::string mChatLogsDir;
    std::string mCAFile;
    std::string mTempDir;
    std::string mCacheDir;
    std::string mOSCacheDir;
    std::string mDirDelimiter;
    std::string mSkinName;
    std::string mSkinBaseDir;
    std::string mDefaultSkinDir;
    std::string mSkinDir;
    std::string mUserDefaultSkinDir;
    std::string mUserSkinDir;
    std::vector<std::string> mSearchSkinDirs;
    std::string mLanguage;
    std::string mQDPluginDir;
    std::string mUserName;

    static std::string sDumpDir;
};

class QDDir_Linux;

// The platform object and the pointer every caller uses; both exist from
// static initialisation, but the roots are read from the environment only
// when initAppDirs (or QDDir_Linux::discoverRoots) runs.
extern QDDir_Linux gDirUtil;
extern QDDir* gDirUtilp;

#endif
