/*
 * Checks an iterator that lists the names in one directory that match a shell-style mask. The mask
 * is first translated to a regular expression, which then has to match a whole name. The tests
 * compare both the expression and the names found, then cover masks, directories and expressions
 * that leave the iterator invalid. Callers loop on next() until it returns false, which also
 * empties the name.
 */
#include "qddiriterator.h"

#include "qdlogcapture.h"
#include "qdtemphome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{

class QDDirIteratorTest : public qdtest::TempHomeTest
{
protected:
    void SetUp() override
    {
        mDir = mHome.path("masks");
        std::filesystem::create_directory(mDir);
        // The names come in near pairs, such as file1.txt and file10.txt, so a mask that matches
        // too much or too little changes the result.
        for (const char* name :
             {"settings.xml", ".xml", "settings.xml.bak", "ab", "a_long_b", "file1.txt", "file10.txt",
              "a.log", "b.log", "c.log", "a,b.log", "0abc", "*.txt", "price$", ".hidden"})
        {
            std::ofstream(mDir + "/" + name) << "x";
        }
        // Folders are listed like files, so "sub" appears in the results of the wide masks.
        std::filesystem::create_directory(mDir + "/sub");
    }

    // Sorts the names because a directory is read in no particular order. The check after the loop
    // requires the last, failing call to clear the name.
    std::vector<std::string> matches(const std::string& mask)
    {
        QDDirIterator iter(mDir, mask);
        std::vector<std::string> names;
        std::string name;
        while (iter.next(name))
        {
            names.push_back(name);
        }
        EXPECT_EQ(name, "");
        std::sort(names.begin(), names.end());
        return names;
    }

    std::size_t warnings(const qdtest::LogCapture& capture) const
    {
        std::vector<qdtest::LogCapture::Line> lines = capture.lines();
        return static_cast<std::size_t>(std::count_if(
            lines.begin(), lines.end(), [](const auto& line) { return line.level >= QDError::LEVEL_WARN; }));
    }

    std::string mDir;
};

TEST_F(QDDirIteratorTest, MasksBecomeExpressionsMatchingWholeNames)
{
    struct Case
    {
        const char* mask;
        const char* regex;
        std::vector<std::string> names;
    };
    // A star at the start becomes "[^.].*", which skips hidden names and needs one character, so
    // "*.xml" does not match ".xml". A star elsewhere is just ".*", which is why "[!0-9]*" does
    // list hidden names. A comma separates alternatives only within braces, and the empty mask
    // matches no name.
    const std::vector<Case> cases = {
        {"*",
         "[^.].*",
         {"*.txt", "0abc", "a,b.log", "a.log", "a_long_b", "ab", "b.log", "c.log", "file1.txt", "file10.txt",
          "price$", "settings.xml", "settings.xml.bak", "sub"}},
        {".*", "\\..*", {".hidden", ".xml"}},
        {"*.xml", "[^.].*\\.xml", {"settings.xml"}},
        {"a*b", "a.*b", {"a_long_b", "ab"}},
        {"file?.txt", "file.\\.txt", {"file1.txt"}},
        {"{a,b}.log", "(a|b)\\.log", {"a.log", "b.log"}},
        {"a,b.log", "a,b\\.log", {"a,b.log"}},
        {"[!0-9]*",
         "[^0-9].*",
         {"*.txt", ".hidden", ".xml", "a,b.log", "a.log", "a_long_b", "ab", "b.log", "c.log", "file1.txt",
          "file10.txt", "price$", "settings.xml", "settings.xml.bak", "sub"}},
        {"[0-9]*", "[0-9].*", {"0abc"}},
        {"\\*.txt", "\\*\\.txt", {"*.txt"}},
        {"price$", "price\\$", {"price$"}},
        {"{a,{b,c}}.log", "(a|(b|c))\\.log", {"a.log", "b.log", "c.log"}},
        {"", "", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mask);
        std::string regex;
        EXPECT_TRUE(QDDirIterator::globToRegex(c.mask, regex));
        EXPECT_EQ(regex, c.regex);

        qdtest::LogCapture capture;
        EXPECT_EQ(matches(c.mask), c.names);
        EXPECT_EQ(warnings(capture), 0u);
    }
}

TEST_F(QDDirIteratorTest, UnbalancedBracesAreRejected)
{
    struct Case
    {
        const char* mask;
        const char* warning;
    };
    // "}{" has as many opening as closing braces and is still refused, because the order counts
    // too.
    const Case cases[] = {
        {"{a,b.log", "glob_to_regex: Unterminated brace expression: {a,b.log"},
        {"a}.log", "glob_to_regex: Closing brace without an equivalent opening brace: a}.log"},
        {"}{", "glob_to_regex: Closing brace without an equivalent opening brace: }{"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mask);
        qdtest::LogCapture capture;
        // A stale value shows that a failed translation clears its output.
        std::string regex = "stale";
        EXPECT_FALSE(QDDirIterator::globToRegex(c.mask, regex));
        EXPECT_EQ(regex, "");

        QDDirIterator iter(mDir, c.mask);
        EXPECT_FALSE(iter.isValid());
        std::string name = "stale";
        EXPECT_FALSE(iter.next(name));
        EXPECT_EQ(name, "");
        EXPECT_TRUE(capture.contains(QDError::LEVEL_WARN, c.warning));
        EXPECT_TRUE(capture.contains(QDError::LEVEL_WARN, "The iterator is not correctly initialized."));
    }
}

TEST_F(QDDirIteratorTest, BadDirectoryOrExpressionLeavesItInvalid)
{
    struct Case
    {
        std::string dir;
        const char* mask;
        std::string warning;
    };
    // The last mask has no braces to unbalance; it fails only when the expression is compiled.
    const std::vector<Case> cases = {
        {mDir + "/missing", "*", "Invalid path: \"" + mDir + "/missing\""},
        {mDir + "/ab", "*", "Invalid path: \"" + mDir + "/ab\""},
        {mDir, "[abc", "\"[abc\" is not a valid regular expression: "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.dir + " " + c.mask);
        qdtest::LogCapture capture;
        QDDirIterator iter(c.dir, c.mask);
        EXPECT_FALSE(iter.isValid());
        EXPECT_TRUE(capture.contains(QDError::LEVEL_WARN, c.warning));

        std::string name;
        // Calling next() on an invalid iterator is allowed and fails each time with its own
        // warning, hence the count of 2.
        EXPECT_FALSE(iter.next(name));
        EXPECT_FALSE(iter.next(name));
        EXPECT_EQ(capture.count("The iterator is not correctly initialized."), 2u);
    }
}

TEST_F(QDDirIteratorTest, ResumesBehindEachMatchAndStaysExhausted)
{
    QDDirIterator iter(mDir, "*.log");
    std::vector<std::string> names;
    std::string name;
    while (iter.next(name))
    {
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a,b.log", "a.log", "b.log", "c.log"}));
    // After the end, another call must fail again and not start over.
    EXPECT_FALSE(iter.next(name));
    EXPECT_EQ(name, "");
}

} // namespace
