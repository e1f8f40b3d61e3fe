/*
 * Checks the spell checker against small dictionaries written to a temporary home, covering word
 * checks, suggestions, the user's custom and ignore lists, the dictionary map and the choice of
 * primary and secondary dictionaries. The map says which languages exist; choosing a primary loads
 * its word list and affix rules, and user lists and secondaries add to that. Files changed behind
 * the checker's back count only after a refresh of the map or a new initHunspell, so the tests
 * write first and reload after. A signal counter shows which calls announce a change of settings.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "qddir.h"
#include "qdlogcapture.h"
#include "qdspellcheck.h"
#include "qdtemphome.h"

namespace
{
// Hunspell affix rules: TRY lists the letters tried when making suggestions, and suffix flag S
// strips nothing (0) and adds "s" to a word with any ending (.).
const char* const TINY_AFF = "SET UTF-8\nTRY esianrtolcdugmphbyfvkwzESIANRTOLCDUGMPHBYFVKWZ\n"
                             "SFX S Y 1\nSFX S 0 s .\n";
// The first line is the word count. The /S flag applies the suffix rule, so "world" also makes
// "worlds" right.
const char* const TINY_DIC = "4\nhello\nworld/S\ncolour\nvantomere\n";

// The texts go into the XML unescaped, so they must not hold markup characters.
std::string mapEntry(const std::string& language, const std::string& name, bool primary)
{
    return "<map><key>language</key><string>" + language + "</string><key>name</key><string>" + name +
           "</string><key>is_primary</key><boolean>" + (primary ? "1" : "0") + "</boolean></map>";
}

std::string mapFile(const std::vector<std::string>& entries)
{
    std::string out = "<?xml version=\"1.0\" ?>\n<qdsd><array>";
    for (const std::string& entry : entries)
    {
        out += entry;
    }
    return out + "</array></qdsd>\n";
}

// Each test gets its own program and user folders (under a temporary home), an
// empty system folder and a fresh checker. The program folder holds the
// "tiny" primary dictionary and an "extra" secondary word list.
class SpellCheckTest : public qdtest::TempHomeFileTest
{
protected:
    void SetUp() override
    {
        // An instance left by another test would still hold that test's dictionaries. The new one
        // must not read its files until the paths and folders below are in place.
        QDSpellChecker::deleteSingleton();
        gDirUtilp->initAppDirs("Vantomere", path("app"));
        std::filesystem::create_directories(path("system"));
        std::filesystem::create_directories(path("app/app_settings/dictionaries"));
        QDSpellChecker::setDictionarySystemPath(path("system"));
        // "Absent" is in the map but has no word list, which makes it known yet not installed.
        writeFile("app/app_settings/dictionaries/dictionaries.xml",
                  mapFile({mapEntry("Tiny", "tiny", true), mapEntry("Extra", "extra", false),
                           mapEntry("Absent", "absent", true)}));
        writeFile("app/app_settings/dictionaries/tiny.aff", TINY_AFF);
        writeFile("app/app_settings/dictionaries/tiny.dic", TINY_DIC);
        writeFile("app/app_settings/dictionaries/extra.dic", "1\nzorbly\n");
        mConnection = QDSpellChecker::setSettingsChangeCallback([this]() { ++mSignals; });
    }

    void TearDown() override
    {
        // The callback holds this fixture, so it has to be disconnected before the fixture goes
        // away.
        mConnection.disconnect();
        QDSpellChecker::deleteSingleton();
        // The system path is static and outlives the checker, so later tests must not be left with
        // the temporary folder.
        QDSpellChecker::setDictionarySystemPath("/usr/share/hunspell");
    }

    // Creates the checker on first use. Tests delete and recreate it, so call this each time and
    // do not keep the reference.
    QDSpellChecker& checker() { return *QDSpellChecker::getInstance(); }
    // readFile wants a path relative to the temporary home, so the root and the slash after it are
    // cut off. This needs the user's dictionary folder to lie under that home.
    std::string userFile(const std::string& name) const
    {
        return readFile(userPath(name).substr(mHome.root().size() + 1));
    }
    void writeUserFile(const std::string& name, const std::string& contents) const
    {
        writeFile(userPath(name).substr(mHome.root().size() + 1), contents);
    }
    static std::string userPath(const std::string& name)
    {
        // The folder path already ends in a separator, so the name is simply appended.
        return QDSpellChecker::getDictionaryUserPath() + name;
    }

    // Counts settings signals since SetUp. Tests compare it with an earlier reading, as the setup
    // calls of a test may signal too.
    int mSignals = 0;
    boost::signals2::connection mConnection;
};
} // namespace

TEST_F(SpellCheckTest, WithoutPrimaryEveryWordIsRightAndCustomWordsAreStillKept)
{
    EXPECT_FALSE(QDSpellChecker::getUseSpellCheck());
    EXPECT_TRUE(checker().checkSpelling("qwzxv"));
    // The stale entry shows that the list is emptied even when there is nothing to suggest.
    std::vector<std::string> suggestions{"stale"};
    EXPECT_EQ(checker().getSuggestions("helo", suggestions), 0);
    EXPECT_TRUE(suggestions.empty());

    checker().addToCustomDictionary("Blorp");
    EXPECT_EQ(userFile("user_custom.dic"), "1\nBlorp\n");

    // Turning off while already off does not even create the checker.
    QDSpellChecker::deleteSingleton();
    QDSpellChecker::setUseSpellCheck("");
    EXPECT_FALSE(QDSpellChecker::instanceExists());
}

TEST_F(SpellCheckTest, PrimaryDictionaryChecksAndSuggests)
{
    QDSpellChecker::setUseSpellCheck("Tiny");
    ASSERT_TRUE(QDSpellChecker::getUseSpellCheck());
    EXPECT_EQ(checker().getPrimaryDictionary(), "Tiny");

    struct Case
    {
        const char* word;
        bool right;
    };
    // "worlds" is right through the suffix rule. The two-letter "xq" and "zz" pass though no list
    // holds them, and "zorbly" is wrong because the extra list is not switched on.
    const Case cases[] = {{"hello", true}, {"worlds", true}, {"helo", false}, {"qwzxv", false},
                          {"xq", true},    {"zz", true},     {"zorbly", false}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(checker().checkSpelling(c.word), c.right) << c.word;
    }

    std::vector<std::string> suggestions;
    EXPECT_GT(checker().getSuggestions("helo", suggestions), 0);
    // Hunspell may offer more words and in its own order, so the test only looks for the expected
    // one.
    EXPECT_NE(std::find(suggestions.begin(), suggestions.end(), "hello"), suggestions.end());
    EXPECT_EQ(checker().getSuggestions("xq", suggestions), 0);
    EXPECT_TRUE(suggestions.empty());

    // The same language again changes nothing; an empty one turns checking off.
    const int before = mSignals;
    QDSpellChecker::setUseSpellCheck("Tiny");
    EXPECT_EQ(mSignals, before);
    QDSpellChecker::setUseSpellCheck("");
    EXPECT_FALSE(QDSpellChecker::getUseSpellCheck());
    EXPECT_EQ(mSignals, before + 1);
    EXPECT_TRUE(checker().checkSpelling("qwzxv"));
}

TEST_F(SpellCheckTest, PrimaryThatCannotLoadLeavesCheckingOff)
{
    // Not a primary dictionary, not installed, unknown: off, and signalled.
    checker();
    // Each name fails for its own reason: "Extra" is marked as not primary, "Absent" has no word
    // list, and "Nothing" is not in the map.
    for (const char* language : {"Extra", "Absent", "Nothing"})
    {
        const int before = mSignals;
        checker().initHunspell(language);
        EXPECT_FALSE(QDSpellChecker::getUseSpellCheck()) << language;
        EXPECT_EQ(mSignals, before + 1) << language;
    }
    // Installed (the word list exists) but the affix rules are missing
    // everywhere: off, and nothing signalled.
    writeFile("app/app_settings/dictionaries/absent.dic", "1\nword\n");
    // Whether a dictionary is installed is worked out when the map is read, so the new word list
    // goes unseen until this refresh.
    checker().refreshDictionaryMap();
    EXPECT_TRUE(checker().hasDictionary("Absent", true));
    const int before = mSignals;
    checker().initHunspell("Absent");
    EXPECT_FALSE(QDSpellChecker::getUseSpellCheck());
    EXPECT_TRUE(checker().getPrimaryDictionary().empty());
    EXPECT_EQ(mSignals, before);
}

TEST_F(SpellCheckTest, IgnoreListIsLowerCasedKeptOnceAndReloaded)
{
    QDSpellChecker::setUseSpellCheck("Tiny");
    EXPECT_FALSE(checker().checkSpelling("Qwzxv"));
    checker().addToIgnoreList("qwzxv");
    const int after_first = mSignals;
    // Differs only in case from the word already kept, so neither the file nor the signal count
    // changes.
    checker().addToIgnoreList("QwZxV");
    EXPECT_EQ(mSignals, after_first);
    EXPECT_EQ(userFile("user_ignore.dic"), "1\nqwzxv\n");
    EXPECT_TRUE(checker().checkSpelling("QWZXV"));

    // A count line that is wrong is skipped on reading and mended on writing.
    writeUserFile("user_ignore.dic", "7\nqwzxv\nFRESH\n");
    checker().initHunspell("Tiny");
    // Words are lower-cased in memory as they are read, so FRESH becomes "fresh".
    EXPECT_EQ(checker().getIgnoreList(), (std::vector<std::string>{"qwzxv", "fresh"}));
    checker().addToIgnoreList("Third");
    // The line already in the file keeps its capitals; only the added word is written in lower
    // case, and the count of 7 becomes 3.
    EXPECT_EQ(userFile("user_ignore.dic"), "3\nqwzxv\nFRESH\nthird\n");

    QDSpellChecker::setUseSpellCheck("");
    // Turning checking off empties the list in memory.
    EXPECT_TRUE(checker().getIgnoreList().empty());
}

TEST_F(SpellCheckTest, CustomWordsCountAtOnceAndAfterReload)
{
    QDSpellChecker::setUseSpellCheck("Tiny");
    EXPECT_FALSE(checker().checkSpelling("Blorp"));
    checker().addToCustomDictionary("Blorp");
    // Unlike the ignore list, the custom list keeps a repeated word, so the count becomes 2.
    checker().addToCustomDictionary("Blorp");
    EXPECT_TRUE(checker().checkSpelling("Blorp"));
    EXPECT_EQ(userFile("user_custom.dic"), "2\nBlorp\nBlorp\n");

    checker().initHunspell("Tiny");
    EXPECT_TRUE(checker().checkSpelling("Blorp"));

    // Empty lines are kept as they are.
    writeUserFile("user_custom.dic", "99\nalpha\n\nbeta\n");
    checker().addToCustomDictionary("gamma");
    // The blank line counts as an entry: alpha, blank, beta and gamma make 4.
    EXPECT_EQ(userFile("user_custom.dic"), "4\nalpha\n\nbeta\ngamma\n");
}

TEST_F(SpellCheckTest, WordListsAreReplacedNotRewrittenInPlace)
{
    QDSpellChecker::setUseSpellCheck("Tiny");
    checker().addToCustomDictionary("first");
    // A second name for the old file keeps its content: the new list was
    // written beside it and moved over the old name.
    const std::string custom = userPath("user_custom.dic");
    const std::string linked = path("linked.dic");
    // A hard link shares the file's content, so writing in place would change linked.dic as well.
    ASSERT_EQ(::link(custom.c_str(), linked.c_str()), 0);
    checker().addToCustomDictionary("second");
    EXPECT_EQ(userFile("user_custom.dic"), "2\nfirst\nsecond\n");
    EXPECT_EQ(readFile("linked.dic"), "1\nfirst\n");

    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(QDSpellChecker::getDictionaryUserPath()))
    {
        names.push_back(entry.path().filename().string());
    }
    // Just one name in the folder means that no temporary file was left behind.
    EXPECT_EQ(names, (std::vector<std::string>{"user_custom.dic"}));
}

TEST_F(SpellCheckTest, DictionaryMapSourcesAndUserEntries)
{
    EXPECT_TRUE(checker().hasDictionary("Tiny", true));
    EXPECT_TRUE(checker().hasDictionary("Absent"));
    // The second argument asks for an installed dictionary, not merely one named in the map.
    EXPECT_FALSE(checker().hasDictionary("Absent", true));
    EXPECT_FALSE(checker().hasDictionary("Nothing"));

    // An empty or broken map in the user folder is ignored.
    for (const char* text : {"<?xml version=\"1.0\" ?>\n<qdsd><array></array></qdsd>\n", "<qdsd><array><map>"})
    {
        writeUserFile("dictionaries.xml", text);
        checker().refreshDictionaryMap();
        EXPECT_TRUE(checker().hasDictionary("Tiny")) << text;
    }
    // A non-empty one replaces the installed map.
    writeUserFile("dictionaries.xml", mapFile({mapEntry("Own", "own", true)}));
    checker().refreshDictionaryMap();
    EXPECT_FALSE(checker().hasDictionary("Tiny"));
    EXPECT_TRUE(checker().hasDictionary("Own"));
    EXPECT_FALSE(checker().hasDictionary("Own", true));
    // Without this file the next refresh falls back to the program's own map.
    std::filesystem::remove(userPath("dictionaries.xml"));

    // A user entry replaces the installed one of its language and may be removed.
    writeUserFile("user_dictionaries.xml", mapFile({mapEntry("Tiny", "mine", true)}));
    writeUserFile("mine.dic", "1\nmineword\n");
    writeUserFile("mine.aff", "SET UTF-8\n");
    // The refresh comes after the word list and affix file are written, so the entry is found as
    // installed.
    checker().refreshDictionaryMap();
    EXPECT_EQ(checker().getDictionaryData("Tiny")["name"].asString(), "mine");
    EXPECT_TRUE(checker().getDictionaryData("Tiny")["user_installed"].asBoolean());
    // "Extra" comes from the program folder, and only entries the user installed can be removed.
    EXPECT_FALSE(checker().canRemoveDictionary("Extra"));
    ASSERT_TRUE(checker().canRemoveDictionary("Tiny"));

    QDSpellChecker::setUseSpellCheck("Tiny");
    EXPECT_TRUE(checker().checkSpelling("mineword"));
    // A dictionary in use cannot be removed, which is why checking is turned off before the
    // removal.
    EXPECT_FALSE(checker().canRemoveDictionary("Tiny"));
    QDSpellChecker::setUseSpellCheck("");

    checker().removeDictionary("Tiny");
    EXPECT_FALSE(std::filesystem::exists(userPath("mine.dic")));
    EXPECT_FALSE(std::filesystem::exists(userPath("mine.aff")));
    // With the user's entry gone, the program's entry for the same language shows again, and that
    // one cannot be removed.
    EXPECT_EQ(checker().getDictionaryData("Tiny")["name"].asString(), "tiny");
    EXPECT_FALSE(checker().canRemoveDictionary("Tiny"));
    EXPECT_EQ(QDSpellChecker::loadUserDictionaryMap().size(), 0u);
}

TEST_F(SpellCheckTest, DataEntriesAreReplacedOrAppended)
{
    QDSD entry = QDSD::emptyMap();
    entry["language"] = "Tiny";
    entry["name"] = "other";
    checker().setDictionaryData(entry);
    EXPECT_EQ(checker().getDictionaryData("Tiny")["name"].asString(), "other");
    entry["language"] = "New";
    checker().setDictionaryData(entry);
    entry["language"] = "";
    checker().setDictionaryData(entry);
    // Three entries come from the program's map and "New" makes four: "Tiny" was replaced in place
    // and the entry with an empty language was ignored.
    EXPECT_EQ(checker().getDictionaryMap().size(), 4u);
    EXPECT_TRUE(checker().getDictionaryData("Nothing").isUndefined());
}

TEST_F(SpellCheckTest, SecondaryDictionaries)
{
    // Given while checking is off, the list is not kept.
    checker().setSecondaryDictionaries({"Extra"});
    EXPECT_TRUE(checker().getSecondaryDictionaries().empty());

    QDSpellChecker::setUseSpellCheck("Tiny");
    EXPECT_FALSE(checker().checkSpelling("zorbly"));
    // Adding keeps the running checker: the ignore file is not read again.
    writeUserFile("user_ignore.dic", "1\nlater\n");
    // "Absent" has no word list, yet it stays in the list of secondaries without harming "Extra".
    // The list comes back sorted, not in the order given.
    checker().setSecondaryDictionaries({"Extra", "Absent"});
    EXPECT_TRUE(checker().checkSpelling("zorbly"));
    // Had the checker been rebuilt, "later" would be in the ignore list by now.
    EXPECT_TRUE(checker().getIgnoreList().empty());
    EXPECT_EQ(checker().getSecondaryDictionaries(), (std::vector<std::string>{"Absent", "Extra"}));
    EXPECT_TRUE(checker().isActiveDictionary("Extra"));
    EXPECT_FALSE(checker().canRemoveDictionary("Extra"));

    const int before = mSignals;
    checker().setSecondaryDictionaries({"Extra", "Absent"});
    // Giving the same list again is no change and sends no signal.
    EXPECT_EQ(mSignals, before);

    // Removing one rebuilds the checker, which reads the ignore file again.
    checker().setSecondaryDictionaries({"Extra"});
    EXPECT_EQ(checker().getIgnoreList(), (std::vector<std::string>{"later"}));
    EXPECT_TRUE(checker().checkSpelling("zorbly"));
    checker().setSecondaryDictionaries({});
    EXPECT_FALSE(checker().checkSpelling("zorbly"));
}

TEST_F(SpellCheckTest, DictionaryNamesNeverLeaveTheDictionaryFolders)
{
    // Word lists that sit outside every dictionary folder.
    writeFile("app/app_settings/escape.dic", "1\nescaped\n");
    writeFile("app/app_settings/escape.aff", "SET UTF-8\n");
    // Three ways to leave the plain names: a parent folder, an absolute path and a leading dot.
    // The files behind the first two do exist, so only the check of the name can keep them from
    // loading.
    writeUserFile("user_dictionaries.xml",
                  mapFile({mapEntry("Up", "../escape", true), mapEntry("Abs", path("app/app_settings/escape"), true),
                           mapEntry("Dot", ".hidden", true)}));
    {
        qdtest::LogCapture log;
        checker().refreshDictionaryMap();
        EXPECT_TRUE(log.contains("is not a plain name"));
    }
    for (const char* language : {"Up", "Abs", "Dot"})
    {
        EXPECT_FALSE(checker().hasDictionary(language, true)) << language;
        checker().initHunspell(language);
        EXPECT_FALSE(QDSpellChecker::getUseSpellCheck()) << language;
    }
    // Removing such an entry deletes nothing outside the folder.
    checker().removeDictionary("Up");
    // The entry "Up" points at this very file, so a removal that followed the name would have
    // deleted it.
    EXPECT_TRUE(std::filesystem::exists(path("app/app_settings/escape.dic")));

    struct Case
    {
        const char* name;
        bool safe;
    };
    // Hyphen, underscore and @ occur in real locale names and are allowed. Refused are the empty
    // name, a leading dot and both kinds of slash.
    const Case cases[] = {{"en_US", true}, {"de_DE-frami", true}, {"sr@latin", true}, {"", false},
                          {"..", false},   {"a/b", false},        {"a\\b", false},    {".x", false}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(QDSpellChecker::isSafeDictionaryName(c.name), c.safe) << c.name;
    }
}

TEST_F(SpellCheckTest, InstalledSystemDictionarySuggests)
{
    if (!std::filesystem::exists("/usr/share/hunspell/en_US.dic"))
    {
        GTEST_SKIP() << "the en_US hunspell dictionary is not installed";
    }
    // SetUp pointed the system path at an empty folder. The path and the map must both be in place
    // before the refresh looks for en_US.
    QDSpellChecker::setDictionarySystemPath("/usr/share/hunspell");
    writeFile("app/app_settings/dictionaries/dictionaries.xml",
              mapFile({mapEntry("English (United States)", "en_US", true)}));
    checker().refreshDictionaryMap();
    QDSpellChecker::setUseSpellCheck("English (United States)");
    ASSERT_TRUE(QDSpellChecker::getUseSpellCheck());
    EXPECT_TRUE(checker().checkSpelling("receive"));
    EXPECT_FALSE(checker().checkSpelling("recieve"));
    std::vector<std::string> suggestions;
    checker().getSuggestions("recieve", suggestions);
    EXPECT_NE(std::find(suggestions.begin(), suggestions.end(), "receive"), suggestions.end());
}
