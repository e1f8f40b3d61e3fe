/*
 * Checks how an entry derives its display name and how a dictionary finds, orders, owns and
 * refuses entries. Test entries report their own deletion through a counter in the test, which
 * makes ownership visible.
 */
#include "qddictionary.h"

#include "qderror.h"
#include "qdlogcapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace
{

struct CountedEntry : public QDDictionaryEntry
{
    explicit CountedEntry(const std::string& name, int* deleted) : QDDictionaryEntry(name), mDeleted(deleted)
    {
    }
    // Writes through the pointer, so the counter must outlive the entry. The tests declare it
    // before the dictionary, which is therefore destroyed first.
    ~CountedEntry() override { ++*mDeleted; }
    int* mDeleted;
};

typedef QDDictionary<int, CountedEntry> TestDictionary;

TEST(QDDictionaryEntry, CapitalisedName)
{
    // Underscores and hyphens turn into spaces one for one, so a__b gets two, and letters that are
    // already capital stay so.
    struct
    {
        const char* name;
        const char* capitalised;
    } cases[] = {
        {"CALLINGCARD", "CALLINGCARD"},
        {"TEXTURE_TGA", "TEXTURE TGA"},
        {"sym-folder-link", "Sym Folder Link"},
        {"mixed Case_name", "Mixed Case Name"},
        {"a__b", "A  B"},
        {"_lead", " Lead"},
        {"", ""},
    };
    for (const auto& c : cases)
    {
        QDDictionaryEntry entry(c.name);
        EXPECT_EQ(c.name, entry.mName);
        EXPECT_EQ(c.capitalised, entry.mNameCapitalized) << c.name;
    }
}

TEST(QDDictionary, LookupsAndOwnership)
{
    int deleted = 0;
    {
        TestDictionary dict;
        dict.addEntry(5, new CountedEntry("five", &deleted));
        dict.addEntry(-3, new CountedEntry("same", &deleted));
        dict.addEntry(2, new CountedEntry("same", &deleted));

        ASSERT_NE(nullptr, dict.lookup(5));
        EXPECT_EQ("five", dict.lookup(5)->mName);
        EXPECT_EQ(nullptr, dict.lookup(4));
        // By name: the first match in ascending index order, exact case.
        EXPECT_EQ(-3, dict.lookup(std::string("same")));
        EXPECT_EQ(5, dict.lookup(std::string("five")));
        EXPECT_EQ(-1, dict.lookup(std::string("FIVE")));
        // Iteration starts at the lowest index, although 5 was added first.
        EXPECT_EQ(-3, dict.begin()->first);
        EXPECT_EQ(0, deleted);
    }
    EXPECT_EQ(3, deleted);
}

TEST(QDDictionaryDeathTest, DuplicateEntryIsFatal)
{
    // The fatal path ends the process, so the second add runs in a child process that repeats this
    // test up to that statement.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    int deleted = 0;
    TestDictionary dict;
    dict.addEntry(1, new CountedEntry("one", &deleted));
    EXPECT_DEATH(
        {
            qdtest::reportFatalOnStderr();
            dict.addEntry(1, new CountedEntry("again", &deleted));
        },
        "fatal: Dictionary entry already added \\(attempted to add duplicate entry\\)");
}

} // namespace
