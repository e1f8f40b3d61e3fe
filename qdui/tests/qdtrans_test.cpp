/*
 * Checks the string tables and the substitution of bracketed arguments, from loading XML files to
 * the text a caller receives. QDTrans keeps a current table, which each further layer overrides,
 * and a default table, which the first main load fills and later loads leave alone. Default
 * arguments are shared by lookups and by QDUIString. All of this is static and outlives a test, so
 * the fixture empties it and writes small English and French skin files before each one. A main
 * load must come before the language load, because it starts the current table afresh.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "qddir.h"
#include "qdlogcapture.h"
#include "qdtemphome.h"
#include "qdtrans.h"
#include "qduistring.h"

namespace
{
QDXMLNodePtr parse(const std::string& text)
{
    QDXMLNodePtr root;
    // Uses EXPECT because ASSERT needs a function that returns nothing. After a failed parse the
    // caller goes on with whatever root holds.
    EXPECT_TRUE(QDXMLNode::parseBuffer(text.data(), static_cast<std::uint32_t>(text.size()), root, nullptr));
    return root;
}

class QDTransTest : public qdtest::TempHomeFileTest
{
protected:
    void SetUp() override
    {
        // The tables are process-wide and other tests load strings too.
        QDTrans::sStringTemplates.clear();
        QDTrans::sDefaultStringTemplates.clear();
        QDTrans::sDefaultArgs.clear();
        // Lets the next main load fill the default table again; left true, the table just cleared
        // would stay empty.
        QDTrans::sDefaultsFilled = false;
        gDirUtilp->initAppDirs("Vantomere", path("app"));
        std::filesystem::create_directories(path("app/skins/default/xui/en"));
        std::filesystem::create_directories(path("app/skins/default/xui/fr"));
        writeFile("app/skins/default/xui/en/strings.xml",
                  "<strings>\n"
                  "<string name=\"APP_NAME\">Vantomere</string>\n"
                  "<string name=\"Greeting\">Hello [NAME] from [APP_NAME]</string>\n"
                  "<string name=\"ItemsA\">one item</string>\n"
                  "<string name=\"ItemsB\">[COUNT] items</string>\n"
                  "<string name=\"Empty\"/>\n"
                  "<string>nameless</string>\n"
                  "</strings>\n");
        // Overrides ItemsB alone, so that ItemsA must still be found in the English layer.
        writeFile("app/skins/default/xui/fr/strings.xml",
                  "<strings><string name=\"ItemsB\">[COUNT] articles</string></strings>\n");
        writeFile("app/skins/default/xui/fr/language_settings.xml",
                  "<strings><string name=\"Greeting\">Bonjour [NAME]</string>"
                  "<string name=\"" + mOnlyFrench + "\">oui</string></strings>\n");
        // The skin folders are searched as they exist when the skin is chosen.
        gDirUtilp->setSkinFolder("default", "fr");
    }

    // A missing string is reported once per name in a process: a fresh name each run.
    const std::string mOnlyFrench = "OnlyFrench" + std::to_string(++sRuns);
    // Static, because each test gets a new fixture object and a plain member would start from 0
    // again.
    inline static int sRuns = 0;
};
} // namespace

// The names looked up are missing on purpose: the reply then quotes the full name, and its last
// letter tells which plural form was chosen.
TEST(QDTransCount, PluralFormsByLanguage)
{
    struct Case
    {
        const char* language;
        std::vector<int> counts;
        char form;
    };
    // In Russian the last digit decides, except for 11 to 14: 21 and 101 take A, 22 and 104 take
    // B, but 11, 12 and 111 take C, as does -1. French counts 0 as singular. The code must match
    // exactly, so "rus" gets the plain rule where only 1 is singular.
    const Case cases[] = {
        {"ru", {1, 21, 101}, 'A'},
        {"ru", {2, 3, 4, 22, 104}, 'B'},
        {"ru", {0, 5, 11, 12, 14, 19, 111, 112, -1}, 'C'},
        {"fr", {0, 1}, 'A'},
        {"pt", {2, -1}, 'B'},
        {"en", {1}, 'A'},
        {"rus", {0, 2, -1}, 'B'},
        {"", {0}, 'B'},
    };
    for (const Case& c : cases)
    {
        for (int count : c.counts)
        {
            EXPECT_EQ(QDTrans::getCountString(c.language, "X", count),
                      std::string("MissingString(X") + c.form + ")")
                << c.language << " " << count;
        }
    }
}

TEST_F(QDTransTest, LayeredLoadsDefaultsAndLookups)
{
    // Loads the English file and lays the French one over it.
    ASSERT_TRUE(QDTransUtil::parseStrings("strings.xml", {"APP_NAME"}));
    QDTrans::setDefaultArg("[APP_NAME]", QDTrans::getString("APP_NAME"));
    ASSERT_TRUE(QDTransUtil::parseLanguageStrings("language_settings.xml"));

    QDStringUtil::format_map_t args;
    args["[NAME]"] = "Ann";
    // A default argument wins over the caller's value under the same bracketed key, so this text
    // appears in no result.
    args["[APP_NAME]"] = "ignored";
    // The French layer replaced the greeting in the current table only.
    EXPECT_EQ(QDTrans::getString("Greeting", args), "Bonjour Ann");
    EXPECT_EQ(QDTrans::getDefString("Greeting", args), "Hello Ann from Vantomere");
    EXPECT_EQ(QDTrans::getString(mOnlyFrench), "oui");
    // Opened just before the first failed lookup of this name, since a later miss would no longer
    // be logged.
    qdtest::LogCapture log;
    EXPECT_EQ(QDTrans::getDefString(mOnlyFrench, args), "MissingString(" + mOnlyFrench + ")");
    EXPECT_TRUE(log.contains("Missing String in strings.xml: [" + mOnlyFrench + "]"));

    // The structured-value form applies only the caller's arguments.
    QDSD sd_args;
    // Keys of this form carry no brackets. [APP_NAME] stays in the text below although a default
    // argument for it exists.
    sd_args["NAME"] = "Bo";
    EXPECT_EQ(QDTrans::getDefString("Greeting", sd_args), "Hello Bo from [APP_NAME]");

    EXPECT_EQ(QDTrans::getCountString("en", "Items", 1), "one item");
    // The language passed in picks the form, and the current table supplies the text. -3 takes
    // form B, whose entry is the French one.
    EXPECT_EQ(QDTrans::getCountString("en", "Items", -3), "-3 articles");
    EXPECT_EQ(QDTrans::getString("Empty"), "");
    EXPECT_EQ(QDTrans::getString(""), "nameless");
    // An unknown key name comes back as it is, not as a MissingString text.
    EXPECT_EQ(QDTrans::getKeyboardString("NoSuchKey"), "NoSuchKey");

    std::string found = "unchanged";
    // On failure the output string keeps its old content.
    EXPECT_FALSE(QDTrans::findString(found, "Nothing"));
    EXPECT_EQ(found, "unchanged");

    // A second main load rebuilds the current table and the default arguments.
    QDXMLNodePtr second = parse("<strings><string name=\"Y\">y2</string></strings>");
    QDXMLNodePtr language = parse("<strings><string name=\"L\">l</string></strings>");
    QDXMLNodePtr again =
        parse("<strings><string name=\"[X]\">x1</string><string name=\"Y\">y1</string></strings>");
    // The listed names become default arguments, and brackets are added where they are lacking:
    // "[X]" stays as it is and "Y" becomes "[Y]".
    ASSERT_TRUE(QDTrans::parseStrings(again, {"[X]", "Y"}));
    EXPECT_EQ(QDTrans::sDefaultArgs.count("[X]"), 1u);
    EXPECT_EQ(QDTrans::sDefaultArgs.count("[Y]"), 1u);
    ASSERT_TRUE(QDTrans::parseLanguageStrings(language));
    // Drops the L that the language load had added and, with an empty list, leaves no default
    // arguments.
    ASSERT_TRUE(QDTrans::parseStrings(second, {}));
    EXPECT_TRUE(QDTrans::sDefaultArgs.empty());
    EXPECT_EQ(QDTrans::getString("L", QDStringUtil::format_map_t()), "MissingString(L)");
    EXPECT_EQ(QDTrans::getString("Y", QDStringUtil::format_map_t()), "y2");
    // The default table stays as the first load filled it.
    EXPECT_EQ(QDTrans::getDefString("Y", QDStringUtil::format_map_t()), "MissingString(Y)");
    EXPECT_EQ(QDTrans::getDefString("ItemsA", QDStringUtil::format_map_t()), "one item");
}

TEST_F(QDTransTest, BadFilesAreRefusedWithoutStopping)
{
    // Well-formed XML, so it parses; the refusal comes from the root element's name.
    QDXMLNodePtr wrong = parse("<colors/>");
    qdtest::LogCapture log;
    EXPECT_FALSE(QDTrans::parseStrings(wrong, {}));
    EXPECT_TRUE(log.contains("Invalid root node name in (strings file): was colors, expected \"strings\""));
    EXPECT_FALSE(QDTransUtil::parseLanguageStrings("missing.xml"));
    EXPECT_TRUE(log.contains("Couldn't load localization table missing.xml"));
    EXPECT_FALSE(QDTransUtil::parseStrings("missing.xml", {}));
}

TEST(QDUIStringTest, SubstitutionCachingAndEdits)
{
    // These tables are shared by the process, so the one default argument that the cases rely on
    // is set from a clean start.
    QDTrans::sDefaultArgs.clear();
    QDTrans::setDefaultArg("[APP_NAME]", "Vantomere");

    QDUIString empty;
    empty.setArg("NAME", "x");
    EXPECT_EQ(empty.getString(), "");

    struct Case
    {
        const char* text;
        const char* key;
        const char* value;
        const char* expected;
    };
    // A key works with or without brackets, but the two differ against a default argument:
    // "[APP_NAME]" loses to it and gives Vantomere, while "APP_NAME" wins and gives Mine. Unknown
    // names stay as written, and in "[[NAME]]" only the inner pair is replaced, which leaves
    // "[x]".
    const Case cases[] = {
        {"Hello [NAME]", "NAME", "Ann", "Hello Ann"},
        {"Hello [NAME]", "[NAME]", "Ann", "Hello Ann"},
        {"[APP_NAME]", "[APP_NAME]", "Mine", "Vantomere"},
        {"[APP_NAME]", "APP_NAME", "Mine", "Mine"},
        {"[NOBODY]", "NAME", "x", "[NOBODY]"},
        {"[[NAME]]", "NAME", "x", "[x]"},
    };
    for (const Case& c : cases)
    {
        QDUIString text(c.text);
        text.setArg(c.key, c.value);
        EXPECT_EQ(text.getString(), c.expected) << c.text << " " << c.key;
    }

    QDUIString edited("abc [NAME]");
    edited.setArg("NAME", "d");
    EXPECT_EQ(edited.getWString().size(), 5u);
    // Edits work on the substituted text: "abc d" becomes "<abc d", and erasing up to 100
    // characters from position 2 stops at the end, leaving "<a".
    edited.insert(0, utf8str_to_wstring("<"));
    edited.erase(2, 100);
    EXPECT_EQ(edited.getString(), "<a");
    // Setting an argument builds the text again from "abc [NAME]", so the edits above are lost.
    edited.setArg("NAME", "e");
    EXPECT_EQ(edited.getString(), "abc e");

    QDUIString copy = edited;
    copy.setArg("NAME", "f");
    EXPECT_EQ(edited.getString(), "abc e");
    EXPECT_EQ(copy.getString(), "abc f");

    QDSD array = QDSD::emptyArray();
    array.append(QDSD("z"));
    // Neither an array nor a single value has argument names, so both are ignored. The map below
    // is applied, its number turned into text.
    copy.setArgs(array);
    copy.setArgs(QDSD("z"));
    EXPECT_EQ(copy.getString(), "abc f");
    QDSD map;
    map["NAME"] = 5;
    copy.setArgs(map);
    EXPECT_EQ(copy.getString(), "abc 5");
}
