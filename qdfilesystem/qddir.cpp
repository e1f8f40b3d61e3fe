/*
 * Turns a kind of location plus subdirectory and file names into a full path, and finds skin files
 * by skin and language. The setters derive directories from root members, so those roots must be
 * filled in before setQuarveUserDir or setSkinFolder runs. getExpandedFilename picks a prefix from
 * these members and joins the subdirectories through add, append and needSep. Account, skin and
 * language names go through getScrubbedFileName before they are used as directory names.
 * setSkinFolder fills the search list from general to specific, and the findSkinned methods depend
 * on that order.
 */
#include "qddir.h"

#include "qdfile.h"
#include "qduuid.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>

#include <sys/stat.h>

const std::string QDDir::XUI = "xui";
const std::string QDDir::TEXTURES = "textures";
const std::string QDDir::SKINBASE;

// Shared by all instances and empty until getDumpDir first runs; dumpDirExists tests just that
// emptiness.
std::string QDDir::sDumpDir;

namespace
{

std::string EQDPathToString(EQDPath location)
{
    static const std::map<int, std::string> sNames = {
        {QD_PATH_NONE, "QD_PATH_NONE"},
        {QD_PATH_USER_SETTINGS, "QD_PATH_USER_SETTINGS"},
        {QD_PATH_APP_SETTINGS, "QD_PATH_APP_SETTINGS"},
        {QD_PATH_PER_VN_ACCOUNT, "QD_PATH_PER_VN_ACCOUNT"},
        {QD_PATH_CACHE, "QD_PATH_CACHE"},
        {QD_PATH_CHARACTER, "QD_PATH_CHARACTER"},
        {QD_PATH_HELP, "QD_PATH_HELP"},
        {QD_PATH_LOGS, "QD_PATH_LOGS"},
        {QD_PATH_TEMP, "QD_PATH_TEMP"},
        {QD_PATH_SKINS, "QD_PATH_SKINS"},
        {QD_PATH_TOP_SKIN, "QD_PATH_TOP_SKIN"},
        {QD_PATH_CHAT_LOGS, "QD_PATH_CHAT_LOGS"},
        {QD_PATH_PER_ACCOUNT_CHAT_LOGS, "QD_PATH_PER_ACCOUNT_CHAT_LOGS"},
        {QD_PATH_USER_SKIN, "QD_PATH_USER_SKIN"},
        {QD_PATH_LOCAL_ASSETS, "QD_PATH_LOCAL_ASSETS"},
        {QD_PATH_EXECUTABLE, "QD_PATH_EXECUTABLE"},
        {QD_PATH_DEFAULT_SKIN, "QD_PATH_DEFAULT_SKIN"},
        {QD_PATH_FONTS, "QD_PATH_FONTS"},
        {QD_PATH_LAST, "QD_PATH_LAST"},
    };
    auto found = sNames.find(static_cast<int>(location));
    if (found != sNames.end())
    {
        return found->second;
    }
    // The type admits any number, so an unlisted one still gets a readable text: 13, a gap in the
    // enum, gives "Invalid EQDPath value 13".
    return "Invalid EQDPath value " + std::to_string(static_cast<int>(location));
}

// The account name as a directory name: lower case, spaces as underscores,
// and scrubbed so that it stays inside the directory it is joined onto.
std::string accountDirName(const std::string& name)
{
    std::string result(name);
    for (char& c : result)
    {
        // tolower is undefined for negative values other than EOF, and bytes above 0x7f are
        // negative where char is signed, hence the cast to unsigned char.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (c == ' ')
        {
            c = '_';
        }
    }
    // Scrubbing comes last and also handles delimiters, so "A/b C" ends up as the single name
    // "a_b_c".
    return QDDir::getScrubbedFileName(result);
}

// Makes sure dir_name exists, creating it only when stat says it is absent. Problems are reported
// through the log and nothing is returned, so a caller cannot tell from the call whether the
// directory is there.
void dir_exists_or_crash(const std::string& dir_name)
{
    struct stat dir_stat;
    if (QDFile::stat(dir_name, &dir_stat) == 0)
    {
        if (!S_ISDIR(dir_stat.st_mode))
        {
            QD_LOG_ERROR() << "Data directory collision: " << dir_name;
        }
        return;
    }
    // Copied at once, because the logging calls below may change errno before it is printed.
    int stat_errno = errno;
    if (stat_errno != ENOENT)
    {
        QD_LOG_ERROR() << "Unable to stat: " << dir_name << " errno = " << stat_errno;
        return;
    }
    // Mode 0700 gives access to the owner alone.
    if (QDFile::mkdir(dir_name, 0700) != 0)
    {
        QD_LOG_ERROR() << "Unable to create directory: " << dir_name;
    }
}

} // namespace

// The root directories start out empty here; only the delimiter, the language and a placeholder
// user name have values from the start.
QDDir::QDDir() : mDirDelimiter("/"), mLanguage("en"), mUserName("undefined")
{
}

QDDir::~QDDir() = default;

const std::string& QDDir::getQuarveUserDir() const
{
    // Empty means that no account has been set yet. getExpandedFilename relies on getting the
    // empty string in that case.
    if (mQuarveUserDir.empty())
    {
        QD_LOG_DEBUG()
            << "getQuarveUserDir() called early, we don't have the user name yet - returning empty "
               "string to caller";
    }
    return mQuarveUserDir;
}

std::string QDDir::getCacheDir(bool get_default) const
{
    if (mCacheDir.empty() || get_default)
    {
        return buildVNOSCacheDir();
    }
    return mCacheDir;
}

// Prefers the system's cache root, then a "cache" directory below the user's application
// directory. When neither root is known the result is "data", relative to the current directory.
std::string QDDir::buildVNOSCacheDir() const
{
    if (!mOSCacheDir.empty())
    {
        return add(mOSCacheDir, "Vantomere");
    }
    if (mOSUserAppDir.empty())
    {
        return "data";
    }
    return add(mOSUserAppDir, "cache");
}

// The name is chosen once and kept in a static member, so later calls return the same directory
// even through this const method.
const std::string& QDDir::getDumpDir() const
{
    if (sDumpDir.empty())
    {
        QDUUID uid;
        uid.generate();
        // The empty file name makes the expansion end in a delimiter, so "dump-" can be added
        // directly: "/u/logs/" becomes "/u/logs/dump-" plus the id.
        sDumpDir = getExpandedFilename(QD_PATH_LOGS, "") + "dump-" + uid.asString();
        dir_exists_or_crash(sDumpDir);
    }
    return sDumpDir;
}

std::string QDDir::getDumpLogsDirPath(const std::string& file_name)
{
    // A static method has no object of its own, so it goes through the global instance, which must
    // be set up before the call.
    return gDirUtilp->getExpandedFilename(QD_PATH_LOGS, "", "dump_logs", file_name);
}

std::string QDDir::getExpandedFilename(EQDPath location, const std::string& filename) const
{
    // The empty subdirectory arguments add nothing, because append puts in neither text nor
    // delimiter for an empty name.
    return getExpandedFilename(location, "", "", filename);
}

std::string QDDir::getExpandedFilename(EQDPath location, const std::string& subdir,
                                       const std::string& filename) const
{
    return getExpandedFilename(location, "", subdir, filename);
}

// The other overloads end here. With mOSUserAppDir "/u/app", QD_PATH_LOGS, an empty subdir1,
// subdir2 "dump_logs" and file "a.txt", the prefix is "/u/app/logs" and the result
// "/u/app/logs/dump_logs/a.txt".
std::string QDDir::getExpandedFilename(EQDPath location, const std::string& subdir1,
                                       const std::string& subdir2, const std::string& filename) const
{
    // A root that is not known leaves the prefix empty, so the expansion is
    // reported rather than silently relative to the current directory.
    auto under = [this](const std::string& root, const char* subdir)
    { return root.empty() ? std::string() : add(root, subdir); };
    std::string prefix;
    switch (location)
    {
    case QD_PATH_NONE:
        break;
    case QD_PATH_USER_SETTINGS:
        prefix = under(mOSUserAppDir, "user_settings");
        break;
    case QD_PATH_APP_SETTINGS:
        prefix = under(mAppRODataDir, "app_settings");
        break;
    case QD_PATH_PER_VN_ACCOUNT:
        prefix = getQuarveUserDir();
        // Asking before the account is known yields an empty string and a debug message. Without
        // this return, an empty prefix and no subdirectories would give "/" plus the file name, a
        // path in the root directory.
        if (prefix.empty())
        {
            QD_LOG_DEBUG("QDDir") << "getQuarveUserDir() not yet set: " << EQDPathToString(location) << ", '"
                                  << subdir1 << "', '" << subdir2 << "', '" << filename << "' => ''";
            return std::string();
        }
        break;
    case QD_PATH_CACHE:
        prefix = getCacheDir();
        break;
    case QD_PATH_CHARACTER:
        prefix = under(mAppRODataDir, "character");
        break;
    case QD_PATH_HELP:
        prefix = "help";
        break;
    case QD_PATH_LOGS:
        prefix = under(mOSUserAppDir, "logs");
        break;
    case QD_PATH_TEMP:
        prefix = mTempDir;
        break;
    case QD_PATH_SKINS:
        prefix = mSkinBaseDir;
        break;
    case QD_PATH_TOP_SKIN:
        prefix = mSkinDir;
        break;
    case QD_PATH_CHAT_LOGS:
        prefix = mChatLogsDir;
        break;
    case QD_PATH_PER_ACCOUNT_CHAT_LOGS:
        prefix = mPerAccountChatLogsDir;
        // The directory stays empty until updatePerAccountChatLogsDir runs, so this case also
        // answers with an empty string.
        if (prefix.empty())
        {
            QD_LOG_DEBUG("QDDir") << "Conversation log directory is not yet set";
            return std::string();
        }
        break;
    case QD_PATH_USER_SKIN:
        prefix = mUserSkinDir;
        break;
    case QD_PATH_LOCAL_ASSETS:
        prefix = under(mAppRODataDir, "local_assets");
        break;
    case QD_PATH_EXECUTABLE:
        prefix = mExecutableDir;
        break;
    case QD_PATH_DEFAULT_SKIN:
        prefix = mDefaultSkinDir;
        break;
    case QD_PATH_FONTS:
        prefix = under(mAppRODataDir, "fonts");
        break;
    case QD_PATH_DUMP:
        // This call may create the directory. It also re-enters this function with QD_PATH_LOGS, a
        // case that does not ask for the dump directory, so the recursion stops there.
        prefix = getDumpDir();
        break;
    case QD_PATH_LAST:
        break;
    }

    if (prefix.empty())
    {
        QD_LOG_WARN() << EQDPathToString(location) << ", '" << subdir1 << "', '" << subdir2 << "', '"
                      << filename << "': prefix is empty, possible bad filename";
    }

    std::string expanded_filename = add(prefix, subdir1, subdir2);
    // Without this check, an expansion with no parts at all would come out as a lone delimiter,
    // which names the root directory.
    if (expanded_filename.empty() && filename.empty())
    {
        return std::string();
    }
    // Plain concatenation: an empty file name leaves a trailing delimiter that
    // callers rely on to append a name later.
    expanded_filename += mDirDelimiter;
    expanded_filename += filename;

    QD_LOG_DEBUG("QDDir") << EQDPathToString(location) << ", '" << subdir1 << "', '" << subdir2 << "', '"
                          << filename << "' => '" << expanded_filename << "'";
    return expanded_filename;
}

std::pair<bool, std::size_t> QDDir::needSep(const std::string& path, const std::string& name) const
{
    // An empty side needs no delimiter: "" joined with "b" stays the relative "b" and does not
    // become "/b", and "a" joined with "" stays "a".
    if (path.empty() || name.empty())
    {
        return {false, 0};
    }
    const std::size_t delim_len = mDirDelimiter.length();
    // The length test must come first, since the subtraction is unsigned and would wrap for a path
    // shorter than the delimiter.
    bool path_ends =
        path.length() >= delim_len && path.compare(path.length() - delim_len, delim_len, mDirDelimiter) == 0;
    bool name_starts = name.compare(0, delim_len, mDirDelimiter) == 0;
    // Both sides bring a delimiter, so the one in name is skipped: "a/" and "/b" give {false, 1}
    // and join as "a/b". With one delimiter, as in "a/" and "b", the answer is {false, 0}; with
    // none it is {true, 0}.
    if (path_ends && name_starts)
    {
        return {false, delim_len};
    }
    if (path_ends || name_starts)
    {
        return {false, 0};
    }
    return {true, 0};
}

void QDDir::append(std::string& destpath, const std::string& name) const
{
    auto [insert_delim, skip] = needSep(destpath, name);
    if (insert_delim)
    {
        destpath += mDirDelimiter;
    }
    // skip is either 0 or the length of a delimiter that name was found to start with, so it
    // cannot lie past the end of name.
    destpath.append(name, skip, std::string::npos);
}

std::string QDDir::getBaseFileName(const std::string& filepath, bool strip_exten) const
{
    std::size_t offset = filepath.find_last_of(mDirDelimiter);
    // Without a delimiter the whole string is the base name. A path that ends in a delimiter, such
    // as "a/b/", gives an empty one.
    offset = (offset == std::string::npos) ? 0 : offset + 1;
    std::string basename = filepath.substr(offset);
    if (strip_exten)
    {
        std::size_t dot = basename.find_last_of('.');
        // A dot in first position marks a hidden file and not an extension, so ".profile" stays
        // whole. Only the last extension goes: "b.tar.gz" becomes "b.tar".
        if (dot != std::string::npos && dot != 0)
        {
            basename.erase(dot);
        }
    }
    return basename;
}

std::string QDDir::getDirName(const std::string& filepath) const
{
    std::size_t offset = filepath.find_last_of(mDirDelimiter);
    // An entry directly below the root, such as "/a", gives an empty string and not "/", the same
    // answer as a name without a directory.
    if (offset == std::string::npos || offset == 0)
    {
        return std::string();
    }
    return filepath.substr(0, offset);
}

std::string QDDir::getExtension(const std::string& filepath) const
{
    if (filepath.empty())
    {
        return std::string();
    }
    // Searching the base name alone keeps a dot in a directory from counting: "a.d/b" has no
    // extension, while "a.d/B.TXT" has "txt".
    std::string basename = getBaseFileName(filepath, false);
    std::size_t dot = basename.find_last_of('.');
    if (dot == std::string::npos || dot == 0)
    {
        return std::string();
    }
    std::string exten = basename.substr(dot + 1);
    for (char& c : exten)
    {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return exten;
}

// Replaces byte for byte, so the length stays the same and an empty name stays empty. Different
// inputs can meet in one result: "a:b" and "a?b" both become "a_b".
std::string QDDir::getScrubbedFileName(const std::string& uncleanFileName)
{
    static const std::string sIllegal = "\\/:*?\"<>|";
    std::string name(uncleanFileName);
    for (char& c : name)
    {
        // Compared as unsigned, so that bytes of 0x80 and above, as in UTF-8 text, are not taken
        // for negative values below 0x20 and replaced.
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || sIllegal.find(c) != std::string::npos)
        {
            c = '_';
        }
    }
    // With every delimiter gone, only a name made of dots alone can still
    // climb or stay in place.
    if (name == "." || name == "..")
    {
        name.assign(name.size(), '_');
    }
    return name;
}

std::string QDDir::getTempFilename() const
{
    QDUUID random;
    random.generate();
    // If mTempDir is empty the join adds no delimiter, and the result is a bare file name.
    return add(mTempDir, random.asString() + ".tmp");
}

void QDDir::setChatLogsDir(const std::string& path)
{
    if (path.empty())
    {
        QD_LOG_WARN() << "Invalid name for QDDir::setChatLogsDir";
        return;
    }
    // The per-account directory is not derived again here; updatePerAccountChatLogsDir must run
    // for it to follow the new path.
    mChatLogsDir = path;
}

void QDDir::setPerAccountChatLogsDir(const std::string& username)
{
    if (username.empty())
    {
        QD_LOG_ERROR() << "NULL name for QDDir::setPerAccountChatLogsDir";
        return;
    }
    // What is stored is the directory form of the name, so getUserName returns that form and not
    // the text passed in.
    mUserName = accountDirName(username);
    updatePerAccountChatLogsDir();
}

void QDDir::updatePerAccountChatLogsDir()
{
    // Uses the values of the moment, so it has to run again after either one changes. Until an
    // account is set, mUserName is the constructor's "undefined".
    mPerAccountChatLogsDir = add(mChatLogsDir, mUserName);
}

void QDDir::setQuarveUserDir(const std::string& username)
{
    if (username.empty())
    {
        QD_LOG_ERROR() << "NULL name for QDDir::setQuarveUserDir";
    }
    else
    {
        // mOSUserAppDir is read now; a later change to that root does not reach the stored path.
        // An empty user name leaves the previous directory in place.
        mQuarveUserDir = add(mOSUserAppDir, accountDirName(username));
    }
    dumpCurrentDirectories(QDError::LEVEL_DEBUG);
}

// Accepts a directory only after a file could be created in it. On failure it returns false and
// keeps the earlier choice; an empty path succeeds and brings back the default that getCacheDir
// computes.
bool QDDir::setCacheDir(const std::string& path)
{
    if (path.empty())
    {
        mCacheDir.clear();
        return true;
    }
    // The result is not checked, because the directory may exist already and the probe below
    // decides whether it can be used.
    QDFile::mkdir(path, 0700);
    // The probe must never truncate a file of the user's: it is created
    // exclusively, under a unique name when "temp" already exists.
    std::string probe = add(path, "temp");
    FILE* file = QDFile::fopen(probe, "wx");
    // Only a name that is already taken deserves a second try; other errors, such as missing
    // permission, would not go away under a new name.
    if (!file && errno == EEXIST)
    {
        QDUUID random;
        random.generate();
        probe = add(path, "temp-" + random.asString());
        file = QDFile::fopen(probe, "wx");
    }
    if (!file)
    {
        return false;
    }
    QDFile::close(file);
    // Only the probe file made above is removed, since exclusive creation ensures that it was not
    // there before.
    QDFile::remove(probe);
    mCacheDir = path;
    return true;
}

std::string QDDir::getSkinFolder() const
{
    return mSkinName;
}

std::string QDDir::getLanguage() const
{
    return mLanguage;
}

// Rebuilds the skin paths and the search list. The order is default skin, chosen skin, user's
// default skin, user's chosen skin, and a later entry overrides an earlier one in a CURRENT_SKIN
// search.
void QDDir::setSkinFolder(const std::string& skin_folder, const std::string& language)
{
    QD_LOG_DEBUG("QDDir") << "Setting skin '" << skin_folder << "', language '" << language << "'";
    // Both names come from settings files: keep them inside the skin roots.
    mSkinName = skin_folder.empty() ? skin_folder : getScrubbedFileName(skin_folder);
    mLanguage = language.empty() ? language : getScrubbedFileName(language);

    mSearchSkinDirs.clear();

    mDefaultSkinDir = add(mSkinBaseDir, "default");
    addSearchSkinDir(mDefaultSkinDir);

    mSkinDir = add(mSkinBaseDir, mSkinName);
    // When the chosen skin is "default", this path equals the one added above and addSearchSkinDir
    // drops it.
    addSearchSkinDir(mSkinDir);

    // mUserSkinDir first holds the parent of the user's skins, so that the default can be derived
    // from it, and only then gets the skin name. With "/u" as root and skin "x" this gives
    // "/u/skins/default" and "/u/skins/x"; appending earlier would put the default below "x".
    mUserSkinDir = add(mOSUserAppDir, "skins");
    mUserDefaultSkinDir = add(mUserSkinDir, "default");
    append(mUserSkinDir, mSkinName);
    addSearchSkinDir(mUserDefaultSkinDir);
    addSearchSkinDir(mUserSkinDir);
}

void QDDir::addSearchSkinDir(const std::string& skindir)
{
    // A repeated directory would make walkSearchSkinDirs report the same files twice. The first
    // position is kept, so adding a directory again does not raise its priority.
    for (const std::string& existing : mSearchSkinDirs)
    {
        if (existing == skindir)
        {
            return;
        }
    }
    QD_LOG_DEBUG("QDDir") << "search skin: '" << skindir << "'";
    mSearchSkinDirs.push_back(skindir);
}

std::vector<std::string> QDDir::findSkinnedFilenames(const std::string& subdir, const std::string& filename,
                                                     ESkinConstraint constraint) const
{
    static const std::set<std::string> sUnlocalized = {"", "textures"};
    // Remembers for each subdir which base language directory it has, with an empty string for
    // none. The table lasts for the whole process and is shared by all instances, so the first
    // lookup of a subdir settles the answer even if the skin changes later.
    static std::map<std::string, std::string> sLocalized;
    static std::mutex sLocalizedMutex;

    QD_LOG_DEBUG("QDDir") << "subdir '" << subdir << "', filename '" << filename << "', constraint "
                          << (constraint ? "ALL_SKINS" : "CURRENT_SKIN");

    // The test is broad: it also refuses a harmless name such as "a..b", because any ".." in the
    // text counts.
    if (filename.find("..") != std::string::npos)
    {
        QD_LOG_WARN("QDDir") << "Ignoring potentially relative filename '" << filename << "'";
        return {};
    }

    std::string base_language;
    {
        // Held during the file checks too, so two threads cannot decide the same subdir at once.
        // It is released before the search itself.
        std::lock_guard<std::mutex> lock(sLocalizedMutex);
        auto found = sLocalized.find(subdir);
        if (found == sLocalized.end())
        {
            std::string decided;
            if (!sUnlocalized.count(subdir))
            {
                std::string subdir_path = add(mDefaultSkinDir, subdir);
                if (fileExists(add(subdir_path, "en")))
                {
                    decided = "en";
                }
                else if (fileExists(add(subdir_path, "en-us")))
                {
                    decided = "en-us";
                }
            }
            found = sLocalized.emplace(subdir, decided).first;
        }
        base_language = found->second;
    }

    std::vector<std::string> subsubdirs;
    // An empty entry adds no path level, so files are looked for directly in subdir. Otherwise the
    // base language goes first and the current one second, for example "en" then "de", which puts
    // the more specific copy last.
    if (base_language.empty())
    {
        subsubdirs.push_back("");
    }
    else
    {
        subsubdirs.push_back(base_language);
        if (mLanguage != base_language)
        {
            subsubdirs.push_back(mLanguage);
        }
    }

    std::vector<std::string> results;
    if (constraint != CURRENT_SKIN)
    {
        // Keeps every match in walking order: skin by skin, and within a skin language by
        // language.
        walkSearchSkinDirs(subdir, subsubdirs, filename,
                           [&results](const std::string&, const std::string& path)
                           { results.push_back(path); });
    }
    else
    {
        std::map<std::string, std::string> by_language;
        // Overwriting keeps just the copy from the last skin that has the file, separately for
        // each language. If "en" exists in the default and the user's skin but "de" only in the
        // default one, the results are the user's "en" and the default's "de".
        walkSearchSkinDirs(subdir, subsubdirs, filename,
                           [&by_language](const std::string& lang, const std::string& path)
                           { by_language[lang] = path; });
        // Read back in subsubdirs order, because the map sorts by name and would put "de" before
        // "en", while the callers below rely on the base language coming first.
        for (const std::string& lang : subsubdirs)
        {
            auto path = by_language.find(lang);
            if (path != by_language.end())
            {
                results.push_back(path->second);
            }
        }
    }

    std::string listing;
    for (const std::string& path : results)
    {
        if (!listing.empty())
        {
            listing += ", ";
        }
        listing += "'" + path + "'";
    }
    QD_LOG_DEBUG("QDDir") << listing;
    return results;
}

std::string QDDir::findSkinnedFilename(const std::string& subdir, const std::string& filename,
                                       ESkinConstraint constraint) const
{
    std::vector<std::string> found = findSkinnedFilenames(subdir, filename, constraint);
    // The current language outranks the skin under CURRENT_SKIN: a translated copy in the default
    // skin is chosen over a base language copy in the user's skin.
    return found.empty() ? std::string() : found.back();
}

std::string QDDir::findSkinnedFilenameBaseLang(const std::string& subdir, const std::string& filename,
                                               ESkinConstraint constraint) const
{
    std::vector<std::string> found = findSkinnedFilenames(subdir, filename, constraint);
    // If only the current language has the file, that copy is the first and is returned. Under
    // ALL_SKINS the first match comes from the most general skin that has it.
    return found.empty() ? std::string() : found.front();
}

void QDDir::dumpCurrentDirectories(QDError::ELevel level)
{
    QD_LOG_LEVEL(level, "AppInit", "Directories") << "Current Directories:";
    QD_LOG_LEVEL(level, "AppInit", "Directories") << "  CurPath:               " << getCurPath();
    QD_LOG_LEVEL(level, "AppInit", "Directories") << "  AppName:               " << mAppName;
    QD_LOG_LEVEL(level, "AppInit", "Directories") << "  ExecutableFilename:    " << mExecutableFilename;
    QD_LOG_LEVEL(level, "AppInit", "Directories") << "  ExecutableDir:         " << mExecutableDir;
    QD_LOG_LEVEL(level, "AppInit", "Directories") << "  ExecutablePathAndName: " << mExecutablePathAndName;
    QD_LOG_LEVEL(level, "AppInit", "Directories") << "  WorkingDir:            " << mWorkingDir;
    QD_LOG_LEVEL(level, "AppInit", "Directories") << "  AppRODataDir:          " << mAppRODataDir;
    QD_LOG_LEVEL(level, "AppInit", "Directories") << "  OSUserDir:             " << mOSUserDir;
    QD_LOG_LEVEL(level, "AppInit", "Directories") << "  OSUserAppDir:          " << mOSUserAppDir;
    // Uses the getter, which adds a debug message of its own while no account is set.
    QD_LOG_LEVEL(level, "AppInit", "Directories") << "  QuarveUserDir:         " << getQuarveUserDir();
    QD_LOG_LEVEL(level, "AppInit", "Directories") << "  TempDir:               " << mTempDir;
    QD_LOG_LEVEL(level, "AppInit", "Directories") << "  CAFile:                " << mCAFile;
    QD_LOG_LEVEL(level, "AppInit", "Directories") << "  SkinBaseDir:           " << getSkinBaseDir();
    QD_LOG_LEVEL(level, "AppInit", "Directories") << "  SkinDir:               " << mSkinDir;
}
