#ifndef QD_QDSPELLCHECK_H
#define QD_QDSPELLCHECK_H

#include <memory>
#include <string>
#include <vector>

#include <boost/signals2.hpp>

#include "qdsd.h"
#include "qdsingleton.h"

class Hunspell;

// The process-wide spell checker of the text widgets. It keeps a catalogue of
// the dictionaries installed with the program or added by the user, loads one
// primary dictionary (word list and affix rules) into a hunspell checker, adds
// the word lists of any secondary dictionaries to it, and keeps the user's own
// word lists: words added to the dictionary and words to ignore.
//
// Dictionary files are looked for in the user dictionary folder, then the
// program's, then the system's hunspell folder. A dictionary's file name comes
// from its catalogue entry and must be a plain name: one that could reach
// outside those folders makes the dictionary count as not installed.
class QDSpellChecker : public QDSingleton<QDSpellChecker>
{
    QDSINGLETON(QDSpellChecker);

public:
    using settings_change_signal_t = boost::signals2::signal<void()>;

    static constexpr const char* DICT_DIR = "dictionaries";
    static constexpr const char* DICT_FILE_MAIN = "dictionaries.xml";
    static constexpr const char* DICT_FILE_USER = "user_dictionaries.xml";
    static constexpr const char* DICT_FILE_CUSTOM = "user_custom.dic";
    static constexpr const char* DICT_FILE_IGNORE = "user_ignore.dic";

    ~QDSpellChecker() override;

    static bool getUseSpellCheck();
    // An empty language turns spell checking off.
    static void setUseSpellCheck(const std::string& language);
    // The user's dictionary folder, created when missing; ends with '/'.
    static std::string getDictionaryUserPath();
    // The program's read-only dictionary folder; ends with '/'.
    static std::string getDictionaryAppPath();
    // The system's hunspell folder, searched after the other two; ends with
    // '/'. Empty turns it off.
    static const std::string& getDictionarySystemPath() { return sSystemDictionaryPath; }
    static void setDictionarySystemPath(const std::string& path);
    static boost::signals2::connection setSettingsChangeCallback(const settings_change_signal_t::slot_type& cb);

    // Appends a word to a word-list file: a count line, then one word per line.
    static void addToDictFile(const std::string& file, const std::string& word);
    static QDSD loadUserDictionaryMap();
    static void saveUserDictionaryMap(const QDSD& dict_map);
    // Whether a dictionary file name stays inside the folder it is joined to.
    static bool isSafeDictionaryName(const std::string& name);

    bool checkSpelling(const std::string& word) const;
    int getSuggestions(const std::string& word, std::vector<std::string>& suggestions) const;
    void addToCustomDictionary(const std::string& word);
    void addToIgnoreList(const std::string& word);

    void refreshDictionaryMap();
    QDSD getDictionaryData(const std::string& language) const;
    void setDictionaryData(const QDSD& dict_info);
    bool hasDictionary(const std::string& language, bool check_installed = false) const;
    bool isActiveDictionary(const std::string& language) const;
    bool canRemoveDictionary(const std::string& language) const;
    void removeDictionary(const std::string& language);

    void setSecondaryDictionaries(std::vector<std::string> languages);
    void initHunspell(const std::string& language);

    const std::string& getPrimaryDictionary() const { return mDictLanguage; }
    const std::vector<std::string>& getSecondaryDictionaries() const { return mDictSecondary; }
    const QDSD& getDictionaryMap() const { return mDictMap; }
    const std::vector<std::string>& getIgnoreList() const { return mIgnoreList; }

protected:
    void initSingleton() override;

private:
    // The first of the dictionary folders holding file, or "" when none does.
    static std::string findDictionaryFolder(const std::string& file);
    void addSecondaryWords(const std::string& language);
    void signalChange();

    std::unique_ptr<Hunspell> mHunspell;
    std::string mDictLanguage;
    std::string mDictFile;
    std::vector<std::string> mDictSecondary;
    std::vector<std::string> mIgnoreList;
    QDSD mDictMap;

    static settings_change_signal_t sSettingsChangeSignal;
    static std::string sSystemDictionaryPath;
};

#endif
