/*
 * Checks spelling with Hunspell and manages the dictionaries behind it. A map, read from files in
 * the user or application folder, lists the known dictionaries and records which are installed;
 * the engine is then built from one primary dictionary, the user's own words and any secondary
 * word lists. The map has to be loaded before a language is chosen, because initHunspell() looks
 * the language up there. Added and ignored words go both into memory and into files, which the
 * next engine build reads again. Listeners on a static signal are told when settings change.
 */
#include "qdspellcheck.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include <hunspell.hxx>
#include <unistd.h>

#include "qddir.h"
#include "qderror.h"
#include "qdfile.h"
#include "qdsdserialize.h"

QDSpellChecker::settings_change_signal_t QDSpellChecker::sSettingsChangeSignal;
std::string QDSpellChecker::sSystemDictionaryPath = "/usr/share/hunspell/";

namespace
{
std::string lowerCased(const std::string& word)
{
    // Works byte by byte. The cast to unsigned char is needed because tolower() is undefined for
    // negative values, which bytes above 127 can be.
    std::string lower(word);
    for (char& c : lower)
    {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower;
}

bool readFile(const std::string& path, std::string& contents)
{
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open())
    {
        return false;
    }
    contents.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Writes a whole file through a temporary file in the same folder that then
// replaces it, so that a failed or interrupted write never leaves a truncated
// file behind.
bool replaceFile(const std::string& path, const std::string& contents)
{
    // The name is built from the target path so that the temporary file lies in the same folder,
    // where a rename can replace the target in one step. mkstemp() fills in the X characters in
    // place.
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
    {
        return false;
    }
    ::fchmod(fd, 0600);
    bool written = true;
    std::size_t offset = 0;
    // write() may take only part of the data, so the loop goes on from the offset until everything
    // is out.
    while (offset < contents.size())
    {
        const ssize_t n = ::write(fd, contents.data() + offset, contents.size() - offset);
        if (n <= 0)
        {
            written = false;
            break;
        }
        offset += static_cast<std::size_t>(n);
    }
    // Some write errors show up only on close, so a failed close also keeps the old file in place.
    if (::close(fd) != 0)
    {
        written = false;
    }
    if (!written || QDFile::rename(temp, path) != 0)
    {
        QD_LOG_WARN() << "Could not write " << path;
        QDFile::remove(temp);
        return false;
    }
    return true;
}

bool parseMapFile(const std::string& path, QDSD& result)
{
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open())
    {
        return false;
    }
    // Parsed into a local first, so a file that does not parse leaves the caller's result
    // untouched.
    QDSD parsed;
    if (QDSDSerialize::fromXMLDocument(parsed, in, false) < 0)
    {
        return false;
    }
    result = parsed;
    return true;
}
} // namespace

QDSpellChecker::QDSpellChecker() = default;

QDSpellChecker::~QDSpellChecker() = default;

void QDSpellChecker::initSingleton()
{
    refreshDictionaryMap();
}

bool QDSpellChecker::getUseSpellCheck()
{
    return instanceExists() && getInstance()->mHunspell != nullptr;
}

void QDSpellChecker::setUseSpellCheck(const std::string& language)
{
    // Turning spell checking off when it is already off needs no work and does not touch the
    // instance.
    if (language.empty() && !getUseSpellCheck())
    {
        return;
    }
    QDSpellChecker* checker = getInstance();
    // An empty language differs from the active one, so it reaches initHunspell(), which drops the
    // engine. After a failed load mDictLanguage is empty, so asking for the same language tries
    // again.
    if (checker && checker->mDictLanguage != language)
    {
        checker->initHunspell(language);
    }
}

// Creates the folder on the way, open to its owner only, so that callers can write into it
// straight away. Callers append file names directly to the result.
std::string QDSpellChecker::getDictionaryUserPath()
{
    const std::string path = gDirUtilp->getExpandedFilename(QD_PATH_USER_SETTINGS, DICT_DIR, "");
    if (!path.empty())
    {
        QDFile::mkdir(path, 0700);
    }
    return path;
}

std::string QDSpellChecker::getDictionaryAppPath()
{
    return gDirUtilp->getExpandedFilename(QD_PATH_APP_SETTINGS, DICT_DIR, "");
}

void QDSpellChecker::setDictionarySystemPath(const std::string& path)
{
    sSystemDictionaryPath = path;
    // File names are appended directly, so "/opt/dicts" is stored as "/opt/dicts/".
    if (!sSystemDictionaryPath.empty() && sSystemDictionaryPath.back() != '/')
    {
        sSystemDictionaryPath += '/';
    }
}

boost::signals2::connection QDSpellChecker::setSettingsChangeCallback(
    const settings_change_signal_t::slot_type& cb)
{
    return sSettingsChangeSignal.connect(cb);
}

// Dictionary names come from map files and are joined to folder paths for reading and deleting.
// Allowing no slash and no leading dot keeps them from pointing elsewhere: "en_US" passes,
// "../en_US" does not.
bool QDSpellChecker::isSafeDictionaryName(const std::string& name)
{
    if (name.empty() || name.size() > 255 || name.front() == '.')
    {
        return false;
    }
    return std::all_of(name.begin(), name.end(),
                       [](char c)
                       {
                           const unsigned char u = static_cast<unsigned char>(c);
                           return std::isalnum(u) || c == '_' || c == '-' || c == '.' || c == '@' || c == '+';
                       });
}

std::string QDSpellChecker::findDictionaryFolder(const std::string& file)
{
    // The order sets the priority: a user's file hides one of the same name in the application or
    // system folder. An empty result means that none has it.
    for (const std::string& folder : {getDictionaryUserPath(), getDictionaryAppPath(), sSystemDictionaryPath})
    {
        if (!folder.empty() && QDFile::isfile(folder + file))
        {
            return folder;
        }
    }
    return std::string();
}

void QDSpellChecker::signalChange()
{
    sSettingsChangeSignal();
}

// The file starts with a line holding the word count, followed by one word per line. The old count
// is skipped and a new one written: "2, foo, bar" plus "baz" becomes "3, foo, bar, baz", each on
// its own line.
void QDSpellChecker::addToDictFile(const std::string& file, const std::string& word)
{
    std::vector<std::string> words;
    if (QDFile::isfile(file))
    {
        std::string contents;
        if (!readFile(file, contents))
        {
            // An existing file that cannot be read is left alone; going on would replace it with
            // the new word only.
            return;
        }
        std::istringstream lines(contents);
        std::string line;
        bool first = true;
        while (std::getline(lines, line))
        {
            if (!first)
            {
                words.push_back(line);
            }
            first = false;
        }
    }
    words.push_back(word);

    std::string out = std::to_string(words.size()) + "\n";
    for (const std::string& entry : words)
    {
        out += entry;
        out += '\n';
    }
    replaceFile(file, out);
}

QDSD QDSpellChecker::loadUserDictionaryMap()
{
    QDSD dict_map;
    if (!parseMapFile(getDictionaryUserPath() + DICT_FILE_USER, dict_map))
    {
        return QDSD();
    }
    return dict_map;
}

void QDSpellChecker::saveUserDictionaryMap(const QDSD& dict_map)
{
    std::ostringstream out;
    QDSDSerialize::toPrettyXML(dict_map, out);
    replaceFile(getDictionaryUserPath() + DICT_FILE_USER, out.str());
}

// Without an engine, or for words shorter than three bytes, everything counts as correct. The
// ignore list is asked only after Hunspell has rejected the word.
bool QDSpellChecker::checkSpelling(const std::string& word) const
{
    if (!mHunspell || word.size() < 3)
    {
        return true;
    }
    if (mHunspell->spell(word))
    {
        return true;
    }
    if (mIgnoreList.empty())
    {
        return false;
    }
    // Entries are stored in lower case, so the word is lowered too; ignoring "Foo" also covers
    // "FOO".
    const std::string lower = lowerCased(word);
    return std::find(mIgnoreList.begin(), mIgnoreList.end(), lower) != mIgnoreList.end();
}

int QDSpellChecker::getSuggestions(const std::string& word, std::vector<std::string>& suggestions) const
{
    // Cleared before the early return, so that a caller never sees suggestions for an earlier
    // word.
    suggestions.clear();
    if (!mHunspell || word.size() < 3)
    {
        return 0;
    }
    suggestions = mHunspell->suggest(word);
    return static_cast<int>(suggestions.size());
}

void QDSpellChecker::addToCustomDictionary(const std::string& word)
{
    if (mHunspell)
    {
        // Makes the word count at once; the file below makes it count again after the next engine
        // build.
        mHunspell->add(word);
    }
    addToDictFile(getDictionaryUserPath() + DICT_FILE_CUSTOM, word);
    signalChange();
}

void QDSpellChecker::addToIgnoreList(const std::string& word)
{
    const std::string lower = lowerCased(word);
    // A word already on the list is neither written a second time nor signalled.
    if (std::find(mIgnoreList.begin(), mIgnoreList.end(), lower) != mIgnoreList.end())
    {
        return;
    }
    mIgnoreList.push_back(lower);
    addToDictFile(getDictionaryUserPath() + DICT_FILE_IGNORE, lower);
    signalChange();
}

// Rebuilds the list from disk in three steps: load the main map, merge the user's entries over it,
// then mark which ones are installed. If neither main map can be used, the present list stays as
// it is.
void QDSpellChecker::refreshDictionaryMap()
{
    const std::string app_path = getDictionaryAppPath();
    const std::string user_path = getDictionaryUserPath();

    QDSD dict_map;
    // The user's copy of the main map comes first; a missing, unreadable or empty one falls back
    // to the application's.
    if (!parseMapFile(user_path + DICT_FILE_MAIN, dict_map) || dict_map.size() == 0)
    {
        dict_map = QDSD();
        if (app_path.empty() || !parseMapFile(app_path + DICT_FILE_MAIN, dict_map) || dict_map.size() == 0)
        {
            return;
        }
    }
    mDictMap = dict_map.isArray() ? dict_map : QDSD::emptyArray();

    QDSD user_map;
    if (parseMapFile(user_path + DICT_FILE_USER, user_map) && user_map.isArray())
    {
        for (std::size_t i = 0; i < user_map.size(); ++i)
        {
            QDSD entry = user_map[i];
            if (!entry.isMap())
            {
                continue;
            }
            // This mark is what canRemoveDictionary() looks for; entries from the main map do not
            // get it here.
            entry["user_installed"] = true;
            // Replaces the main entry for the same language, or appends the entry if there is
            // none.
            setDictionaryData(entry);
        }
    }

    // Runs after the merge so that user entries are covered too, and overwrites any installed flag
    // the files carried.
    for (std::size_t i = 0; i < mDictMap.size(); ++i)
    {
        QDSD& entry = mDictMap[i];
        bool installed = false;
        if (entry.isMap() && entry.has("name"))
        {
            const std::string name = entry["name"].asString();
            if (isSafeDictionaryName(name))
            {
                // Only the word list is looked for, which is all a secondary dictionary needs;
                // initHunspell() checks for the affix file itself.
                installed = !findDictionaryFolder(name + ".dic").empty();
            }
            else
            {
                QD_LOG_WARN() << "Ignoring the dictionary '" << entry["language"].asString()
                              << "': its file name '" << name << "' is not a plain name";
            }
        }
        if (entry.isMap())
        {
            entry["installed"] = installed;
        }
    }
    signalChange();
}

// Returns a copy of the first entry for the language, or an undefined value if there is none.
QDSD QDSpellChecker::getDictionaryData(const std::string& language) const
{
    for (std::size_t i = 0; i < mDictMap.size(); ++i)
    {
        const QDSD& entry = mDictMap[i];
        if (entry.isMap() && entry.has("language") && entry["language"].asString() == language)
        {
            return entry;
        }
    }
    return QDSD();
}

void QDSpellChecker::setDictionaryData(const QDSD& dict_info)
{
    const std::string language = dict_info["language"].asString();
    // Entries are matched by language, so one without a language could not be found again and is
    // dropped.
    if (language.empty())
    {
        return;
    }
    if (!mDictMap.isArray())
    {
        mDictMap = QDSD::emptyArray();
    }
    for (std::size_t i = 0; i < mDictMap.size(); ++i)
    {
        QDSD& entry = mDictMap[i];
        if (entry.isMap() && entry.has("language") && entry["language"].asString() == language)
        {
            entry = dict_info;
            return;
        }
    }
    mDictMap.append(dict_info);
}

bool QDSpellChecker::hasDictionary(const std::string& language, bool check_installed) const
{
    const QDSD entry = getDictionaryData(language);
    if (!entry.has("language"))
    {
        return false;
    }
    return !check_installed || entry["installed"].asBoolean();
}

bool QDSpellChecker::isActiveDictionary(const std::string& language) const
{
    return mDictLanguage == language ||
           std::find(mDictSecondary.begin(), mDictSecondary.end(), language) != mDictSecondary.end();
}

// Only entries from the user's map can be removed, and not while the engine uses them. With no
// engine running, a language still listed as secondary does not block removal.
bool QDSpellChecker::canRemoveDictionary(const std::string& language) const
{
    const QDSD entry = getDictionaryData(language);
    return entry["user_installed"].asBoolean() && (!mHunspell || !isActiveDictionary(language));
}

void QDSpellChecker::removeDictionary(const std::string& language)
{
    if (!canRemoveDictionary(language))
    {
        return;
    }
    QDSD user_map = loadUserDictionaryMap();
    if (user_map.isArray())
    {
        for (std::size_t i = 0; i < user_map.size(); ++i)
        {
            const QDSD& entry = user_map[i];
            if (entry.isMap() && entry["language"].asString() == language)
            {
                const std::string name = entry["name"].asString();
                if (isSafeDictionaryName(name))
                {
                    const std::string user_path = getDictionaryUserPath();
                    // Both files are deleted from the user folder only; copies in the application
                    // or system folder stay.
                    for (const char* suffix : {".dic", ".aff"})
                    {
                        if (QDFile::isfile(user_path + name + suffix))
                        {
                            QDFile::remove(user_path + name + suffix);
                        }
                    }
                }
                user_map.erase(static_cast<int>(i));
                // The erase shifts the later entries and ends the life of the one being looked at,
                // so the loop must stop here.
                break;
            }
        }
    }
    else
    {
        user_map = QDSD::emptyArray();
    }
    saveUserDictionaryMap(user_map);
    // Has to follow the save, because it reads the user map back from disk.
    refreshDictionaryMap();
}

// Adds the word list of one more language to the running engine; its affix file is not loaded. The
// engine must exist, which both callers make sure of.
void QDSpellChecker::addSecondaryWords(const std::string& language)
{
    const QDSD entry = getDictionaryData(language);
    if (entry.isUndefined() || !entry["installed"].asBoolean())
    {
        return;
    }
    const std::string name = entry["name"].asString();
    if (!isSafeDictionaryName(name))
    {
        return;
    }
    const std::string folder = findDictionaryFolder(name + ".dic");
    if (!folder.empty())
    {
        mHunspell->add_dic((folder + name + ".dic").c_str());
    }
}

void QDSpellChecker::setSecondaryDictionaries(std::vector<std::string> languages)
{
    if (!getUseSpellCheck())
    {
        return;
    }
    // set_difference() needs both ranges sorted. With {de, fr} active and {en, fr} requested,
    // added is {en} and removed is {de}.
    std::sort(languages.begin(), languages.end());
    std::sort(mDictSecondary.begin(), mDictSecondary.end());

    std::vector<std::string> added;
    std::vector<std::string> removed;
    std::set_difference(languages.begin(), languages.end(), mDictSecondary.begin(), mDictSecondary.end(),
                        std::back_inserter(added));
    std::set_difference(mDictSecondary.begin(), mDictSecondary.end(), languages.begin(), languages.end(),
                        std::back_inserter(removed));

    // Words already merged into the engine cannot be withdrawn by dictionary, so a removal means
    // building it anew, while additions alone are loaded on top. If nothing differs, nothing
    // happens.
    if (!removed.empty())
    {
        // Must be stored before the rebuild, which reads its secondary languages from this member.
        mDictSecondary = std::move(languages);
        initHunspell(mDictLanguage);
    }
    else if (!added.empty())
    {
        for (const std::string& language : added)
        {
            addSecondaryWords(language);
        }
        mDictSecondary = std::move(languages);
        signalChange();
    }
}

void QDSpellChecker::initHunspell(const std::string& requested)
{
    // A copy: the caller may pass the primary language, which is cleared below.
    const std::string language = requested;
    // The old engine goes before the new language is checked, so a language that cannot be used
    // leaves spell checking off instead of keeping the previous one.
    if (mHunspell)
    {
        mHunspell.reset();
        mDictLanguage.clear();
        mDictFile.clear();
        mIgnoreList.clear();
    }

    const QDSD entry = getDictionaryData(language);
    // Only entries marked is_primary can carry the engine; the others serve as secondary word
    // lists.
    if (entry.isUndefined() || !entry["installed"].asBoolean() || !entry["is_primary"].asBoolean() ||
        !entry.has("name"))
    {
        signalChange();
        return;
    }
    const std::string name = entry["name"].asString();
    if (!isSafeDictionaryName(name))
    {
        signalChange();
        return;
    }

    const std::string aff = name + ".aff";
    const std::string dic = name + ".dic";
    std::string folder;
    // Both files must lie in the same folder, so this does its own search: a user folder with just
    // the .dic file is passed over for the next one that has the pair.
    for (const std::string& candidate : {getDictionaryUserPath(), getDictionaryAppPath(), sSystemDictionaryPath})
    {
        if (!candidate.empty() && QDFile::isfile(candidate + aff) && QDFile::isfile(candidate + dic))
        {
            folder = candidate;
            break;
        }
    }
    if (folder.empty())
    {
        return;
    }
    mHunspell = std::make_unique<Hunspell>((folder + aff).c_str(), (folder + dic).c_str());
    mDictLanguage = language;
    mDictFile = name;

    const std::string user_path = getDictionaryUserPath();
    if (QDFile::isfile(user_path + DICT_FILE_CUSTOM))
    {
        mHunspell->add_dic((user_path + DICT_FILE_CUSTOM).c_str());
    }
    std::string ignored;
    if (QDFile::isfile(user_path + DICT_FILE_IGNORE) && readFile(user_path + DICT_FILE_IGNORE, ignored))
    {
        std::istringstream lines(ignored);
        std::string line;
        // The first line is the word count written by addToDictFile(), not a word.
        bool first = true;
        while (std::getline(lines, line))
        {
            if (!first)
            {
                // Lowered again on loading, since checkSpelling() compares with lower-case words
                // and the file may have been edited by hand.
                mIgnoreList.push_back(lowerCased(line));
            }
            first = false;
        }
    }

    // A new engine knows only its primary dictionary and the custom words, so the secondary lists
    // are loaded again.
    for (const std::string& secondary : mDictSecondary)
    {
        addSecondaryWords(secondary);
    }
    signalChange();
}
