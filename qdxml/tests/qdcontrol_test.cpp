/*
 * Tests settings variables, the named groups that hold them, typed and cached access, access
 * profiling, and loading and saving of files. The tests drive the public calls and watch three
 * things: the values read back, the commits recorded by CommitLog, and the messages held by a
 * LogCapture. Groups sit in a process-wide registry that refuses a second group of the same name,
 * so the tests use distinct names. The profile tests also share a hand-driven clock and static
 * counters, which their fixture resets, while the file tests work under a temporary home.
 */
#include "qdcontrol.h"

#include "qddir.h"
#include "qdlogcapture.h"
#include "qdquaternion.h"
#include "qdsdserialize.h"
#include "qdtemphome.h"
#include "qdtimer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// One commit, with the value in force after it and the value it replaced.
struct CommitRecord
{
    QDSD newValue;
    QDSD previousValue;
};

// Records every commit of a variable.
class CommitLog
{
public:
    // Recording starts here, so commits made while the variable was being set up are not in the
    // log.
    explicit CommitLog(QDControlVariable* control)
    {
        mConnection = control->getSignal()->connect(
            [this](QDControlVariable*, const QDSD& new_value, const QDSD& previous) {
                mRecords.push_back({new_value, previous});
            });
    }

    const std::vector<CommitRecord>& records() const { return mRecords; }

private:
    std::vector<CommitRecord> mRecords;
    // The slot captures this, so it must be gone before mRecords is. Members are destroyed in
    // reverse order of declaration, which disconnects the slot first; keep this field last.
    boost::signals2::scoped_connection mConnection;
};

// Reads in binary mode so that line ends stay as written, which the byte-for-byte comparisons
// need. A file that cannot be opened gives an empty string, the same as an empty file.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces what the file held before. The stream closes on return, so the text is on disk before a
// test loads it.
void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Builds a value from its text form, so that "[i1,i2,i3]" gives an array of three integers and
// "[r1]" an array with one real. The parse result is not checked here, so the text has to be well
// formed.
QDSD notation(const std::string& text)
{
    std::istringstream in(text);
    QDSD value;
    QDSDSerialize::fromNotation(value, in, -1);
    return value;
}

// Wraps setting entries in the document and outer map that the loader expects. The body supplies
// the pairs of key and inner map.
std::string settingsXml(const std::string& body)
{
    return "<?xml version=\"1.0\" ?>\n<qdsd>\n<map>\n" + body + "</map>\n</qdsd>\n";
}

// Supplies a comment text because a persisted setting without one ends the process, as
// PersistedSettingNeedsComment shows.
QDPointer<QDControlVariable> makeVariable(e_control_type type, const QDSD& initial)
{
    return new QDControlVariable("Var", type, initial, "comment");
}

} // namespace

// Follows the value stack through its sizes: one entry is the default alone, two are default and
// saved value, three add an unsaved value on top. A commit is expected just when the value in
// force changes.
TEST(QDControlVariableTest, ValueStackKeepsDefaultSavedAndUnsaved)
{
    QDPointer<QDControlVariable> var = makeVariable(TYPE_S32, QDSD(5));
    CommitLog log(var.get());

    // Setting the value already in force adds no entry and commits nothing, even when it is to be
    // saved.
    var->setValue(QDSD(5), true);
    EXPECT_EQ(var->getValueCount(), 1u);
    EXPECT_FALSE(var->shouldSave(true));
    EXPECT_TRUE(log.records().empty());

    // An unsaved value needs a saved one beneath it, so the stack goes from one entry to three:
    // default 5, saved 5, unsaved 7. The saved value still equals the default, hence
    // shouldSave(true) is false although 7 is in force.
    var->setValue(QDSD(7), false);
    ASSERT_EQ(var->getValueCount(), 3u);
    EXPECT_EQ(var->getSaveValue().asInteger(), 5);
    EXPECT_EQ(var->getValue().asInteger(), 7);
    EXPECT_FALSE(var->shouldSave(true));

    // A second unsaved value takes the place of the first, so the count stays at three and the
    // commit names 7 as the previous value.
    var->setValue(QDSD(9), false);
    ASSERT_EQ(var->getValueCount(), 3u);
    ASSERT_EQ(log.records().size(), 2u);
    EXPECT_EQ(log.records()[1].newValue.asInteger(), 9);
    EXPECT_EQ(log.records()[1].previousValue.asInteger(), 7);

    var->setValue(QDSD(9), false);
    EXPECT_EQ(log.records().size(), 2u);

    // Saving the current unsaved value moves it to the saved position quietly.
    var->setValue(QDSD(9), true);
    ASSERT_EQ(var->getValueCount(), 2u);
    EXPECT_EQ(var->getSaveValue().asInteger(), 9);
    EXPECT_EQ(log.records().size(), 2u);
    EXPECT_TRUE(var->shouldSave(true));
}

// Values of this type never compare as equal, so setting 1 over 1 commits both times. The second
// call still replaces the saved entry, which keeps the stack at two.
TEST(QDControlVariableTest, QDSDSettingsAlwaysChange)
{
    QDPointer<QDControlVariable> var = makeVariable(TYPE_QDSD, QDSD(1));
    CommitLog log(var.get());
    var->setValue(QDSD(1), true);
    var->setValue(QDSD(1), true);
    EXPECT_EQ(log.records().size(), 2u);
    EXPECT_EQ(var->getValueCount(), 2u);
}

TEST(QDControlVariableTest, StoredForms)
{
    struct Case
    {
        e_control_type type;
        QDSD proposed;
        std::string expectedNotation;
    };
    // The expected text shows the stored type as well as the value: "1" is a boolean, "i1" an
    // integer, and quotes mark a string. A boolean setting turns strings into booleans, with
    // "perhaps" read as false, but keeps an integer as it is. A TYPE_QDSD setting parses a string
    // that is valid notation, while the unfinished "[i1," stays a string.
    const std::vector<Case> cases = {
        {TYPE_BOOLEAN, QDSD("True"), "1"},   {TYPE_BOOLEAN, QDSD("t"), "1"},
        {TYPE_BOOLEAN, QDSD("0"), "0"},      {TYPE_BOOLEAN, QDSD("perhaps"), "0"},
        {TYPE_BOOLEAN, QDSD(1), "i1"},       {TYPE_QDSD, QDSD("{'a':i3}"), "{'a':i3}"},
        {TYPE_QDSD, QDSD("[i1,"), "'[i1,'"}, {TYPE_STRING, QDSD("True"), "'True'"},
    };
    for (const Case& c : cases)
    {
        QDPointer<QDControlVariable> var = makeVariable(c.type, QDSD());
        std::ostringstream text;
        text << var->getComparableValue(c.proposed);
        EXPECT_EQ(text.str(), c.expectedNotation) << c.proposed;
    }
}

// With no slot connected a value is accepted. With two, both are called and a single refusal is
// enough to keep the old value.
TEST(QDControlVariableTest, ValidateSlotsAllMustAccept)
{
    QDPointer<QDControlVariable> var = makeVariable(TYPE_S32, QDSD(0));
    var->setValue(QDSD(1), true);
    EXPECT_EQ(var->getValue().asInteger(), 1);

    int calls = 0;
    // The refusing slot is connected first on purpose. Slots run in order of connection, so a
    // combiner that simply kept the last result, as the boost default does, would see true and let
    // 2 through.
    var->getValidateSignal()->connect(
        [&](QDControlVariable*, const QDSD&)
        {
            ++calls;
            return false;
        });
    var->getValidateSignal()->connect(
        [&](QDControlVariable*, const QDSD&)
        {
            ++calls;
            return true;
        });
    CommitLog log(var.get());
    var->setValue(QDSD(2), true);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(var->getValue().asInteger(), 1);
    EXPECT_TRUE(log.records().empty());
}

TEST(QDControlVariableTest, ResetAndReplaceDefault)
{
    QDPointer<QDControlVariable> var = makeVariable(TYPE_S32, QDSD(0));
    CommitLog log(var.get());
    // The argument decides whether a commit is signalled: false resets quietly, while true signals
    // even though the value is already the default.
    var->resetToDefault(false);
    EXPECT_TRUE(log.records().empty());
    var->resetToDefault(true);
    ASSERT_EQ(log.records().size(), 1u);

    var->setValue(QDSD(4), true);
    var->setValue(QDSD(6), false);
    // Two commits came from setting 4 and 6, making three in total. The new default 6 equals the
    // value in force, so the stack shrinks to one entry without a fourth commit. Changing the
    // default to 8 does alter the value, and that commit reports 6 as the previous one.
    var->setDefaultValue(QDSD(6));
    EXPECT_EQ(var->getValueCount(), 1u);
    EXPECT_EQ(log.records().size(), 3u);
    var->setDefaultValue(QDSD(8));
    ASSERT_EQ(log.records().size(), 4u);
    EXPECT_EQ(log.records()[3].previousValue.asInteger(), 6);
    EXPECT_EQ(var->getValue().asInteger(), 8);
}

TEST(QDControlVariableTest, ShouldSaveByPersistMode)
{
    struct Case
    {
        QDControlVariable::ePersist persist;
        bool changed;
        bool nondefaultOnly;
        bool expected;
    };
    // The fields are persist mode, whether a value other than the default is saved, the
    // nondefaultOnly argument, and the expected answer. PERSIST_NO refuses even a changed value
    // and PERSIST_ALWAYS keeps an unchanged one. PERSIST_NONDFT depends on the argument: an
    // unchanged value is left out only when nondefaultOnly is true.
    const std::vector<Case> cases = {
        {QDControlVariable::PERSIST_NO, true, false, false},
        {QDControlVariable::PERSIST_ALWAYS, false, true, true},
        {QDControlVariable::PERSIST_NONDFT, false, false, true},
        {QDControlVariable::PERSIST_NONDFT, false, true, false},
        {QDControlVariable::PERSIST_NONDFT, true, true, true},
    };
    for (const Case& c : cases)
    {
        QDPointer<QDControlVariable> var = new QDControlVariable("Var", TYPE_S32, QDSD(0), "c", c.persist);
        if (c.changed)
        {
            var->setValue(QDSD(3), true);
        }
        EXPECT_EQ(var->shouldSave(c.nondefaultOnly), c.expected)
            << c.persist << c.changed << c.nondefaultOnly;
    }
}

TEST(QDControlVariableTest, CompareByType)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        e_control_type type;
        QDSD a;
        QDSD b;
        bool equal;
    };
    // Pins what counts as equal for a type, which in turn decides whether a set commits. NaN
    // differs from itself, integer 1 equals boolean true, strings are case-sensitive, and a vector
    // of integers equals the same vector of reals. The TYPE_QDSD row expects false for identical
    // values, the reason such settings commit on repeated sets.
    const std::vector<Case> cases = {
        {TYPE_U32, QDSD(-1), QDSD(-1), true},
        {TYPE_S32, QDSD(1), QDSD(2), false},
        {TYPE_F32, QDSD(0.5), QDSD(0.5), true},
        {TYPE_F32, QDSD(nan), QDSD(nan), false},
        {TYPE_BOOLEAN, QDSD(1), QDSD(true), true},
        {TYPE_STRING, QDSD("a"), QDSD("A"), false},
        {TYPE_VEC3, notation("[r1,r2,r3]"), notation("[i1,i2,i3]"), true},
        {TYPE_VEC3D, notation("[r1,r2,r3]"), notation("[r1,r2,r4]"), false},
        {TYPE_QUAT, notation("[r0,r0,r0,r1]"), notation("[r0,r0,r0,r1]"), true},
        {TYPE_RECT, notation("[i1,i2,i3,i4]"), notation("[i1,i2,i3,i5]"), false},
        {TYPE_COL4, notation("[r1,r0,r0,r1]"), notation("[r1,r0,r0,r1]"), true},
        {TYPE_COL3, notation("[r1,r0,r0]"), notation("[r1,r0,r1]"), false},
        {TYPE_QDSD, QDSD(1), QDSD(1), false},
    };
    for (const Case& c : cases)
    {
        QDPointer<QDControlVariable> var = makeVariable(c.type, QDSD());
        EXPECT_EQ(var->qdsd_compare(c.a, c.b), c.equal) << QDControlGroup::typeEnumToString(c.type);
    }
}

// Fatal reports print their message before the process ends, so that the
// death tests can match it.
class QDControlDeathTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The threadsafe style runs the test binary again for the dying statement, and that child
        // passes through SetUp as well. Both calls therefore have to come before EXPECT_DEATH,
        // which matches its pattern against what the child prints on stderr.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        qdtest::reportFatalOnStderr();
    }
};

TEST_F(QDControlDeathTest, PersistedSettingNeedsComment)
{
    EXPECT_DEATH(QDPointer<QDControlVariable>(new QDControlVariable("NoComment", TYPE_S32, QDSD(0), "")),
                 "Must supply a comment for control NoComment");
}

TEST(QDControlGroupTest, TypeNames)
{
    // The order must follow e_control_type, since the loop uses the enum value as an index. A new
    // type needs its name added here at the same position, or the loop would read past the end of
    // the array.
    const char* names[] = {"U32",      "S32",        "F32",  "Boolean", "String", "Vector3",
                           "Vector3D", "Quaternion", "Rect", "Color4",  "Color3", "QDSD"};
    for (int i = 0; i < TYPE_COUNT; ++i)
    {
        EXPECT_EQ(QDControlGroup::typeEnumToString(static_cast<e_control_type>(i)), names[i]);
        // Starts at a value that is no real type, so a conversion that returned true without
        // writing its result would still fail the next check.
        e_control_type back = TYPE_COUNT;
        EXPECT_TRUE(QDControlGroup::typeStringToEnum(names[i], back));
        EXPECT_EQ(back, i);
    }
    e_control_type unknown = TYPE_S32;
    // Type names are case-sensitive: "Boolean" is known and "boolean" is not.
    EXPECT_FALSE(QDControlGroup::typeStringToEnum("boolean", unknown));
    EXPECT_EQ(QDControlGroup::typeEnumToString(TYPE_COUNT), "");
}

TEST(QDControlGroupTest, RedeclarationRules)
{
    QDControlGroup group("RedeclarationRules");
    QDControlVariable* first = group.declareS32("Count", 1, "count");

    qdtest::LogCapture logs;
    // Asking for PERSIST_NO or for another type does not change an existing setting. Both calls
    // return the first variable and log the same message, and its type stays TYPE_S32.
    EXPECT_EQ(group.declareS32("Count", 1, "count", QDControlVariable::PERSIST_NO), first);
    EXPECT_EQ(group.declareF32("Count", 1.f, "count"), first);
    EXPECT_EQ(logs.count("Control named Count already exists, ignoring new declaration."), 2u);
    EXPECT_EQ(first->type(), TYPE_S32);

    // A value present before the declaration survives as the saved value.
    first->setValue(QDSD(9), true);
    CommitLog commits(first);
    int validations = 0;
    first->getValidateSignal()->connect(
        [&](QDControlVariable*, const QDSD&)
        {
            ++validations;
            return true;
        });
    // Same type and still persisted, so this declaration is taken up: the default becomes 3 and
    // the earlier 9 is put back on top. That shows as two commits, 3 and then 9, with a single
    // validation call between them.
    EXPECT_EQ(group.declareS32("Count", 3, "count"), first);
    EXPECT_EQ(first->getDefault().asInteger(), 3);
    EXPECT_EQ(first->getValue().asInteger(), 9);
    ASSERT_EQ(commits.records().size(), 2u);
    EXPECT_EQ(commits.records()[0].newValue.asInteger(), 3);
    EXPECT_EQ(commits.records()[1].newValue.asInteger(), 9);
    EXPECT_EQ(validations, 1);
}

TEST(QDControlGroupTest, TypedDeclarationsStoreTheirForms)
{
    QDControlGroup group("TypedDeclarations");
    QDControlVariable* flag = group.declareBOOL("Flag", 1, "flag");
    // declareBOOL stores the number it was given rather than a boolean, so a type check sees an
    // integer although it compares as equal to true.
    EXPECT_EQ(flag->getValue().type(), QDSD::TypeInteger);
    EXPECT_TRUE(flag->qdsd_compare(flag->getValue(), QDSD(true)));
    // The integer in a QDSD is signed and 32 bits wide, so the largest unsigned value, 4294967295,
    // is held as -1.
    EXPECT_EQ(group.declareU32("Big", 4294967295u, "big")->getValue().asInteger(), -1);
    EXPECT_EQ(group.declareF32("Real", 0.25f, "real")->getValue().asReal(), 0.25);
    EXPECT_EQ(group.declareQDSD("Any", notation("{'k':i1}"), "any")->getValue()["k"].asInteger(), 1);
    EXPECT_EQ(group.declareS32("Hidden", 0, "h")->isHiddenFromSettingsEditor(), false);
}

TEST(QDControlGroupTest, SnapshotSkipsStringsAndDefaults)
{
    QDControlGroup group("Snapshot");
    group.declareControl("Name", TYPE_STRING, QDSD("x"), "name", QDControlVariable::PERSIST_NONDFT);
    // The one setting is a string, which the snapshot leaves out. With nothing to report the
    // result is an empty array rather than an empty map, so callers cannot rely on isMap.
    QDSD empty = group.asQDSD(false);
    EXPECT_TRUE(empty.isArray());
    EXPECT_EQ(empty.size(), 0);

    group.declareS32("A", 1, "a");
    group.declareS32("B", 2, "b")->setValue(QDSD(5), false);
    QDSD all = group.asQDSD(false);
    ASSERT_TRUE(all.isMap());
    EXPECT_EQ(all.size(), 2);
    // B holds 5 as an unsaved value over a default of 2 and is still listed, so the comparison
    // uses the value in force and not the saved one. A equals its default and drops out.
    QDSD diffs = group.asQDSD(true);
    EXPECT_EQ(diffs.size(), 1);
    EXPECT_EQ(diffs["B"].asInteger(), 5);
}

TEST(QDControlGroupTest, ApplyToAllVisitsInNameOrder)
{
    struct Collect : QDControlGroup::ApplyFunctor
    {
        std::vector<std::string> names;
        void apply(const std::string& name, QDControlVariable* control) override
        {
            names.push_back(name + ":" + control->getName());
        }
    };
    QDControlGroup group("ApplyToAll");
    // Declared out of order on purpose. Names are visited by character code, so upper-case "B"
    // comes before "a" and "b", and names differing only in case are separate settings.
    group.declareS32("b", 0, "b");
    group.declareS32("B", 0, "B");
    group.declareS32("a", 0, "a");
    Collect collect;
    group.applyToAll(&collect);
    EXPECT_EQ(collect.names, (std::vector<std::string>{"B:B", "a:a", "b:b"}));
}

TEST(QDControlGroupTest, RegistryAndCleanup)
{
    // Declared outside the block so that it outlives the group. The last check reads through it
    // after both cleanup and the group's destruction, which shows that the pointer keeps the
    // variable alive by itself.
    QDPointer<QDControlVariable> kept;
    {
        QDControlGroup group("RegistryAndCleanup");
        EXPECT_EQ(QDControlGroup::getInstance("RegistryAndCleanup").get(), &group);
        kept = group.declareS32("Kept", 1, "kept");
        group.cleanup();
        EXPECT_FALSE(group.controlExists("Kept"));
        EXPECT_TRUE(group.getControl("Kept").isNull());
        // A cleaned group can still be used for new declarations and keeps its place in the
        // registry.
        group.declareS32("Again", 1, "again");
        // Renaming moves the registration: the old name no longer finds the group and the new one
        // does. Destroying the group at the end of the block then removes the entry under the new
        // name.
        group.setKey("Renamed");
        EXPECT_EQ(QDControlGroup::getInstance("RegistryAndCleanup").get(), nullptr);
        EXPECT_EQ(QDControlGroup::getInstance("Renamed").get(), &group);
    }
    EXPECT_EQ(QDControlGroup::getInstance("Renamed").get(), nullptr);
    EXPECT_EQ(kept->getValue().asInteger(), 1);
}

// The first group has to be alive when the second is built, so both sit in the dying statement.
// They exist in the child process alone and leave this process's registry as it was.
TEST_F(QDControlDeathTest, DuplicateGroupName)
{
    EXPECT_DEATH(
        {
            QDControlGroup first("Duplicate");
            QDControlGroup second("Duplicate");
        },
        "instance with key 'Duplicate' already exists!");
}

namespace
{

// The time in microseconds that testClock reports. Tests move it forward by hand and nothing sets
// it back, so they may depend on elapsed time but not on the absolute value.
std::uint64_t gTestClockMicros = 1000000;

std::uint64_t testClock()
{
    return gTestClockMicros;
}

class QDControlProfileTest : public qdtest::TempHomeTest
{
protected:
    // Prepares profiling before a test builds its group: the environment variable that turns it
    // on, the fixed clock, and a logs directory for the profile file. The counters and start time
    // are static, so they are reset here and again in TearDown to keep one test's reads out of the
    // next.
    void SetUp() override
    {
        setenv("QD_SETTINGS_PROFILE", "", 1);
        gClockCountFunction = &testClock;
        gDirUtilp->initAppDirs("Vantomere");
        mLogsDir = gDirUtilp->getExpandedFilename(QD_PATH_LOGS, "");
        std::filesystem::create_directories(mLogsDir);
        QDControlGroup::getCount = QDSD::emptyMap();
        QDControlGroup::start_time = 0.0;
    }

    void TearDown() override
    {
        unsetenv("QD_SETTINGS_PROFILE");
        gClockCountFunction = nullptr;
        QDControlGroup::getCount = QDSD::emptyMap();
        QDControlGroup::start_time = 0.0;
    }

    // Looks the name up the given number of times. Look-ups are counted by name even when no such
    // setting exists, so the tests need not declare what they read.
    void readTimes(QDControlGroup& group, const std::string& name, int times)
    {
        for (int i = 0; i < times; ++i)
        {
            group.getControl(name);
        }
    }

    std::string profileText() const
    {
        return readFile(gDirUtilp->getExpandedFilename(QD_PATH_LOGS, QDControlGroup::SETTINGS_PROFILE));
    }

    std::string mLogsDir;
};

} // namespace

// Checks which names reach the profile and how they are laid out. A name is listed when its reads
// divided by whole seconds give more than one.
TEST_F(QDControlProfileTest, ListsSettingsReadMoreThanOncePerSecond)
{
    QDControlGroup group("Profile");
    ASSERT_TRUE(group.isProfiling());
    readTimes(group, "Often", 2400);
    readTimes(group, "Twice", 4);
    readTimes(group, "Rare", 3);
    EXPECT_TRUE(group.getControl("Missing").isNull());
    EXPECT_EQ(QDControlGroup::getCount["Missing"].asInteger(), 1);

    // 2.5 s of run time count as 2 whole seconds.
    gTestClockMicros += 2500000;
    // Cleanup writes the profile. Over 2 seconds, 2400 reads give 1200 per second and 4 reads give
    // 2. The 3 reads of Rare come to 1 in whole numbers, which is not more than one, so it is left
    // out, and so is Missing with a single read.
    group.cleanup();
    EXPECT_EQ(profileText(), "Runtime (seconds): 2\n\n No. accesses   Avg. accesses/sec  Name\n"
                             "         2400           1200       Often\n"
                             "            4              2       Twice\n");
    // After a successful write the counts start afresh.
    EXPECT_EQ(QDControlGroup::getCount.size(), 0);
}

TEST_F(QDControlProfileTest, ShortRunWritesHeaderOnly)
{
    QDControlGroup group("ProfileShort");
    readTimes(group, "Often", 100);
    // Only 0.9 s pass, which is 0 whole seconds. The rate cannot be computed then, so even 100
    // reads produce no row and the header stands alone.
    gTestClockMicros += 900000;
    group.cleanup();
    EXPECT_EQ(profileText(), "Runtime (seconds): 0\n\n No. accesses   Avg. accesses/sec  Name\n");
}

TEST_F(QDControlProfileTest, UnopenableProfileKeepsCounts)
{
    QDControlGroup group("ProfileUnopenable");
    group.declareS32("Kept", 0, "kept");
    // Taking the directory away makes the profile file impossible to open. The group must still
    // drop its settings, but the counts stay, unlike after a successful write. The count of 1 for
    // Kept comes without a look-up in this test, so declaring a setting counts as an access too.
    std::filesystem::remove_all(mLogsDir);
    qdtest::LogCapture logs;
    group.cleanup();
    EXPECT_TRUE(logs.contains(QDError::LEVEL_WARN, "Error opening settings_profile.log"));
    EXPECT_EQ(QDControlGroup::getCount["Kept"].asInteger(), 1);
    EXPECT_FALSE(group.controlExists("Kept"));
}

TEST(QDControlTypedTest, MismatchesAndFallbacks)
{
    QDControlGroup group("TypedMismatch");
    group.declareS32("Int", 7, "int");
    group.declareF32("Real", 1.5f, "real");
    group.declareControl("Vec3d", TYPE_VEC3D, notation("[r1,r2,r3]"), "v", QDControlVariable::PERSIST_NONDFT);
    group.declareControl("Col3", TYPE_COL3, notation("[r0,r0,r0]"), "c", QDControlVariable::PERSIST_NONDFT);

    qdtest::LogCapture logs;
    // Reading a setting as the wrong type yields a fallback and a warning that names the setting,
    // its real type and its value. The fallback depends on the getter: zero for a number, an empty
    // string for text, white for a colour. TYPE_VEC3D does not pass as TYPE_VEC3, although both
    // hold three reals.
    EXPECT_EQ(group.getF32("Int"), 0.f);
    EXPECT_TRUE(logs.contains(QDError::LEVEL_WARN, "Invalid F32 value for Int: S32 i7"));
    EXPECT_EQ(group.getVector3("Vec3d"), QDVector3());
    EXPECT_TRUE(logs.contains("Invalid QDVector3 value for Vec3d: Vector3D [r1,r2,r3]"));
    EXPECT_EQ(group.getString("Int"), "");
    EXPECT_EQ(group.getColor3("Int"), QDColor3::white);

    // Clearing the capture keeps the counts below free of the messages from the block above.
    logs.clear();
    // A setter neither converts nor creates: a type mismatch and an unknown name both log "Invalid
    // control", and Real keeps 1.5.
    group.setS32("Real", 3);
    group.setBOOL("Nothing", 1);
    EXPECT_EQ(logs.count("Invalid control Real"), 1u);
    EXPECT_EQ(logs.count("Invalid control Nothing"), 1u);
    EXPECT_EQ(group.getF32("Real"), 1.5f);

    logs.clear();
    // A missing setting logs a different message from a mismatched one, and the colour fallback
    // differs too: opaque black here, against white for a setting of the wrong type.
    EXPECT_EQ(group.getS32("Absent"), 0);
    EXPECT_EQ(group.getColor4("Absent"), QDColor4(0.f, 0.f, 0.f, 1.f));
    EXPECT_TRUE(group.getQDSD("Absent").isUndefined());
    EXPECT_EQ(logs.count("Control Absent not found."), 3u);

    logs.clear();
    EXPECT_EQ(group.getColor4("Col3"), QDColor4::white);
    EXPECT_TRUE(logs.contains("Control Col3 not a color"));
    // getQDSD accepts settings of other types and returns the stored value without a complaint.
    EXPECT_EQ(group.getQDSD("Real").asReal(), 1.5);
    EXPECT_EQ(group.getQDSD("Col3").size(), 3);
    EXPECT_FALSE(logs.contains("Invalid"));
}

TEST(QDControlTypedTest, RoundTripsThroughSetters)
{
    QDControlGroup group("TypedRoundTrip");
    group.declareBOOL("Flag", 1, "flag");
    group.declareU32("Big", 0, "big");
    group.declareS32("Int", 0, "int");
    group.declareF32("Real", 0.f, "real");
    group.declareControl("Text", TYPE_STRING, QDSD(""), "t", QDControlVariable::PERSIST_NONDFT);
    group.declareControl("Vec", TYPE_VEC3, QDVector3().getValue(), "v", QDControlVariable::PERSIST_NONDFT);
    group.declareControl("Vecd", TYPE_VEC3D, QDVector3d().getValue(), "v", QDControlVariable::PERSIST_NONDFT);
    group.declareQDSD("Any", QDSD(), "any");

    EXPECT_TRUE(group.getBOOL("Flag"));
    // The setter stores a real boolean, while declareBOOL left an integer in place, so the stored
    // type changes on the first set.
    group.setBOOL("Flag", 0);
    EXPECT_FALSE(group.getBOOL("Flag"));
    EXPECT_EQ(group.getControl("Flag")->getValue().type(), QDSD::TypeBoolean);

    // The largest unsigned value passes through the signed form: it is stored as -1 and turned
    // back on reading.
    group.setU32("Big", 4294967295u);
    EXPECT_EQ(group.getU32("Big"), 4294967295u);
    EXPECT_EQ(group.getQDSD("Big").asInteger(), -1);

    group.setS32("Int", -12);
    EXPECT_EQ(group.getS32("Int"), -12);
    // 0.125 is a power of two and exact in both float and double, so the check can ask for strict
    // equality.
    group.setF32("Real", 0.125f);
    EXPECT_EQ(group.getF32("Real"), 0.125f);
    group.setString("Text", "hello");
    EXPECT_EQ(group.getString("Text"), "hello");
    group.setVector3("Vec", QDVector3(1.f, 2.f, 3.f));
    EXPECT_EQ(group.getVector3("Vec"), QDVector3(1.f, 2.f, 3.f));
    group.setVector3d("Vecd", QDVector3d(1.0, 2.0, 3.5));
    EXPECT_EQ(group.getVector3d("Vecd"), QDVector3d(1.0, 2.0, 3.5));
    group.setQDSD("Any", notation("[i1]"));
    EXPECT_EQ(group.getQDSD("Any")[0].asInteger(), 1);
}

TEST(QDControlTypedTest, RectanglesRoundTripAndRejectShortValues)
{
    QDControlGroup group("TypedRect");
    group.declareRect("Box", QDRect(1, 20, 30, 4), "box");
    EXPECT_EQ(group.getRect("Box"), QDRect(1, 20, 30, 4));
    // The constructor takes left, top, right and bottom. The printed form gives left, bottom,
    // width and height instead: 15 - (-5) is 20 and 10 - (-20) is 30. Negative coordinates are
    // used so that a mistake in sign or order shows up.
    group.setRect("Box", QDRect(-5, 10, 15, -20));
    EXPECT_EQ(group.getRect("Box"), QDRect(-5, 10, 15, -20));
    EXPECT_EQ(group.getQDSD("Box").size(), 4);

    std::ostringstream text;
    text << group.getRect("Box");
    EXPECT_EQ(text.str(), "{ L -5 B -20 W 20 H 30 }");
    EXPECT_EQ(QDRect::null, QDRect(0, 0, 0, 0));
}

TEST(QDControlTypedTest, ColourRangeReportsFirstComponentOnly)
{
    QDControlGroup group("ColourRange");
    // Red at 1.5 and blue at -1 both lie outside the range of 0 to 1, yet one message is expected,
    // for red. The colour comes back unclamped, so callers have to cope with such components.
    group.declareControl("Tint", TYPE_COL4, notation("[r1.5,r0.5,r-1,r1]"), "tint",
                         QDControlVariable::PERSIST_NONDFT);
    qdtest::LogCapture logs;
    EXPECT_EQ(group.getColor4("Tint"), QDColor4(1.5f, 0.5f, -1.f, 1.f));
    EXPECT_EQ(logs.count("value out of range"), 1u);
    EXPECT_TRUE(logs.contains(QDError::LEVEL_WARN, "Color Tint red value out of range: { 1.5, 0.5, -1, 1 }"));
}

TEST(QDControlTypedTest, CachedControlsFollowChanges)
{
    QDControlGroup group("CachedFollow");
    group.declareS32("Shared", 4, "shared");
    // The setting exists already, so the 0 given here is ignored and the cache reads 4.
    QDCachedControl<std::int32_t> first(group, "Shared", 0);
    QDCachedControl<std::int32_t> second(group, "Shared");
    EXPECT_EQ(first(), 4);
    group.setS32("Shared", 8);
    EXPECT_EQ(first(), 8);
    EXPECT_EQ(static_cast<const std::int32_t&>(second), 8);
    // Both caches refer to the same stored object, not to copies, which is why one set call
    // reaches both.
    EXPECT_EQ(&first(), &second());

    // A setting made by a cache takes the default and is never saved.
    QDCachedControl<bool> made(group, "MadeByCache", true, "made");
    EXPECT_TRUE(made());
    QDControlVariablePtr var = group.getControl("MadeByCache");
    ASSERT_TRUE(var.notNull());
    EXPECT_EQ(var->getPersist(), QDControlVariable::PERSIST_NO);
    // Even an unsaved change reaches the cache, so it follows the value in force.
    var->setValue(QDSD(false), false);
    EXPECT_FALSE(made());
}

TEST_F(QDControlDeathTest, CachedControlWithoutSetting)
{
    QDControlGroup group("CachedMissing");
    // The cache gets neither a default nor a comment here, so it cannot create the setting and the
    // process ends.
    EXPECT_DEATH(QDCachedControl<float>(group, "NoSuchSetting"), "Control named NoSuchSettingnot found.");
}

class QDControlFileTest : public qdtest::TempHomeTest
{
protected:
    std::string file(const std::string& name) const { return mHome.path(name); }
};

// Saves one setting of each type and loads the file into an empty group, so that the types must
// come from the file. The settings are named after their types, which gives them unique names.
// Their default is undefined, so the values differ from it and the save of non-default settings
// writes the full list.
TEST_F(QDControlFileTest, EveryTypeRoundTrips)
{
    const std::vector<std::pair<e_control_type, QDSD>> values = {
        {TYPE_U32, QDSD(-1)},
        {TYPE_S32, QDSD(-42)},
        {TYPE_F32, QDSD(0.125)},
        {TYPE_BOOLEAN, QDSD(true)},
        {TYPE_STRING, QDSD("text & <markup>")},
        {TYPE_VEC3, notation("[r1,r-2,r3.5]")},
        {TYPE_VEC3D, notation("[r1.25,r2,r3]")},
        {TYPE_QUAT, notation("[r0,r0,r0.5,r0.75]")},
        {TYPE_RECT, notation("[i1,i20,i30,i4]")},
        {TYPE_COL4, notation("[r0.5,r0.25,r1,r1]")},
        {TYPE_COL3, notation("[r0.5,r0.25,r1]")},
        {TYPE_QDSD, notation("{'list':[i1,'two'],'n':r2.5}")},
    };
    const std::string path = file("user.xml");
    {
        QDControlGroup group("RoundTripSave");
        for (const auto& [type, value] : values)
        {
            group
                .declareControl(QDControlGroup::typeEnumToString(type), type, QDSD(), "comment",
                                QDControlVariable::PERSIST_NONDFT)
                ->setValue(value, true);
        }
        EXPECT_EQ(group.saveToFile(path, true), values.size());
    }
    // Saving goes through a temporary file beside the target, which must be gone once the save has
    // succeeded.
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

    QDControlGroup loaded("RoundTripLoad");
    EXPECT_EQ(loaded.loadFromFile(path), values.size());
    for (const auto& [type, value] : values)
    {
        QDControlVariablePtr var = loaded.getControl(QDControlGroup::typeEnumToString(type));
        ASSERT_TRUE(var.notNull());
        EXPECT_EQ(var->type(), type);
        // The second group had declared nothing, so the loaded settings are unknown to it and
        // become PERSIST_ALWAYS, although they were declared as PERSIST_NONDFT. A later save
        // therefore does not lose them.
        EXPECT_EQ(var->getPersist(), QDControlVariable::PERSIST_ALWAYS);
        // Values are compared by their text form because two TYPE_QDSD values never compare as
        // equal. The text also reveals a changed type, such as an integer that came back as a
        // real.
        std::ostringstream expected;
        std::ostringstream actual;
        expected << value;
        actual << var->getValue();
        EXPECT_EQ(actual.str(), expected.str());
    }
}

TEST_F(QDControlFileTest, FileFormByteForByte)
{
    QDControlGroup group("FileForm");
    group.declareBOOL("Flag", 0, "A flag")->setValue(QDSD("true"), true);
    group.declareS32("Unchanged", 3, "Left alone");
    group.declareS32("Temp", 3, "Unsaved only")->setValue(QDSD(4), false);
    group.declareS32("Never", 3, "Not persisted", QDControlVariable::PERSIST_NO)->setValue(QDSD(5), true);
    group.declareS32("Always", 3, "Always kept", QDControlVariable::PERSIST_ALWAYS);
    const std::string path = file("form.xml");
    // Two of the five settings qualify: Flag, whose saved value differs from its default, and
    // Always, kept at its default by its persist mode. Unchanged equals its default, Temp has its
    // new value unsaved, and Never is not persisted.
    EXPECT_EQ(group.saveToFile(path, true), 2u);
    // Entries are sorted by name and so are the fields within them. The text "true" given to Flag
    // appears as a boolean element, since it was converted when it was set.
    EXPECT_EQ(readFile(path), "<qdsd>\n"
                              "    <map>\n"
                              "    <key>Always</key>\n"
                              "        <map>\n"
                              "        <key>Comment</key>\n"
                              "            <string>Always kept</string>\n"
                              "        <key>Type</key>\n"
                              "            <string>S32</string>\n"
                              "        <key>Value</key>\n"
                              "            <integer>3</integer>\n"
                              "        </map>\n"
                              "    <key>Flag</key>\n"
                              "        <map>\n"
                              "        <key>Comment</key>\n"
                              "            <string>A flag</string>\n"
                              "        <key>Type</key>\n"
                              "            <string>Boolean</string>\n"
                              "        <key>Value</key>\n"
                              "            <boolean>1</boolean>\n"
                              "        </map>\n"
                              "    </map>\n"
                              "</qdsd>\n");
}

TEST_F(QDControlFileTest, EmptyGroupWritesUndefinedDocument)
{
    QDControlGroup group("EmptyGroup");
    const std::string path = file("empty.xml");
    EXPECT_EQ(group.saveToFile(path, true), 0u);
    // With no settings the document holds an undefined value in place of a map. Loading it back
    // must cope with that and report no settings.
    EXPECT_EQ(readFile(path), "<qdsd>\n    <undef />\n</qdsd>\n");
    EXPECT_EQ(group.loadFromFile(path), 0u);
}

TEST_F(QDControlFileTest, FailedSaveKeepsOldFile)
{
    QDControlGroup group("FailedSave");
    group.declareS32("A", 1, "a", QDControlVariable::PERSIST_ALWAYS);
    qdtest::LogCapture logs;
    // The parent directories do not exist, so no file can be opened for writing and the count
    // returned is 0.
    const std::string missing_dir = file("no/such/dir/settings.xml");
    EXPECT_EQ(group.saveToFile(missing_dir, true), 0u);
    EXPECT_TRUE(logs.contains(QDError::LEVEL_WARN, "Unable to open settings file: " + missing_dir));

    // A directory in the file's place cannot be replaced: the save fails and
    // leaves no temporary file behind.
    const std::string dir_path = file("taken");
    // The directory has something in it, so a rename cannot put a file in its place. The failure
    // comes late, after the temporary file was written, which is why its removal is checked here.
    std::filesystem::create_directories(dir_path + "/inside");
    EXPECT_EQ(group.saveToFile(dir_path, true), 0u);
    EXPECT_FALSE(std::filesystem::exists(dir_path + ".tmp"));
    EXPECT_TRUE(std::filesystem::exists(dir_path + "/inside"));

    const std::string path = file("ok.xml");
    writeFile(path, "old");
    EXPECT_EQ(group.saveToFile(path, true), 1u);
    EXPECT_NE(readFile(path), "old");
    EXPECT_TRUE(logs.contains(QDError::LEVEL_INFO, "Saved to " + path));
}

TEST_F(QDControlFileTest, UserFileIntoDeclaredGroup)
{
    const std::string path = file("user.xml");
    writeFile(path,
              settingsXml("<key>Flag</key><map><key>Type</key><string>Boolean</string>"
                          "<key>Comment</key><string>c</string><key>Value</key><string>t</string></map>\n"
                          "<key>Word</key><map><key>Value</key><string>maybe</string></map>\n"
                          "<key>Fixed</key><map><key>Value</key><integer>9</integer></map>\n"
                          "<key>Extra</key><map><key>Type</key><string>S32</string>"
                          "<key>Comment</key><string>e</string><key>Value</key><integer>2</integer>"
                          "<key>Persist</key><integer>0</integer></map>\n"));
    QDControlGroup group("Global");
    group.declareBOOL("Flag", 0, "flag");
    group.declareBOOL("Word", 1, "word");
    group.declareS32("Fixed", 1, "fixed", QDControlVariable::PERSIST_NO);
    qdtest::LogCapture logs;
    // The count covers the entries handled, not the settings changed. Fixed is among the four, yet
    // it keeps 1 because a user file does not override a setting declared as PERSIST_NO.
    EXPECT_EQ(group.loadFromFile(path), 4u);
    EXPECT_TRUE(group.getBOOL("Flag"));
    // The text "maybe" is no boolean and reads as false, so the declared default of 1 is
    // overridden rather than kept.
    EXPECT_FALSE(group.getBOOL("Word"));
    EXPECT_EQ(group.getS32("Fixed"), 1);
    // The file says Persist 0 for Extra, but a setting the group has not declared is kept as
    // PERSIST_ALWAYS, so that the user's file does not lose it on the next save.
    EXPECT_EQ(group.getControl("Extra")->getPersist(), QDControlVariable::PERSIST_ALWAYS);
    EXPECT_TRUE(logs.contains(QDError::LEVEL_INFO, "preserving unrecognized Global settings variable Extra"));

    // Unsaved loading leaves the saved value alone.
    writeFile(path, settingsXml("<key>Fixed</key><map><key>Value</key><integer>9</integer></map>"
                                "<key>Flag</key><map><key>Value</key><boolean>0</boolean></map>"));
    // The last argument false loads the values as unsaved ones: Flag reads as false while its
    // saved value is still the true from the first load.
    EXPECT_EQ(group.loadFromFile(path, false, false), 2u);
    EXPECT_FALSE(group.getBOOL("Flag"));
    EXPECT_TRUE(group.getControl("Flag")->getSaveValue().asBoolean());
}

TEST_F(QDControlFileTest, DefaultsFileReplacesDeclarations)
{
    const std::string path = file("defaults.xml");
    writeFile(path,
              settingsXml("<key>Speed</key><map><key>Type</key><string>F32</string>"
                          "<key>Comment</key><string>new comment</string><key>Value</key><real>2.5</real>"
                          "<key>Persist</key><integer>2</integer>"
                          "<key>HideFromEditor</key><integer>1</integer></map>\n"
                          "<key>Fresh</key><map><key>Type</key><string>S32</string>"
                          "<key>Comment</key><string>fresh</string><key>Value</key><integer>6</integer>"
                          "<key>Persist</key><integer>0</integer></map>\n"));
    QDControlGroup group("Defaults");
    QDControlVariable* speed = group.declareF32("Speed", 1.f, "old comment");
    // Gives the setting both a saved and an unsaved value, so that the load has a full stack to
    // clear.
    speed->setValue(QDSD(7.0), true);
    speed->setValue(QDSD(8.0), false);
    CommitLog commits(speed);
    qdtest::LogCapture logs;
    // The second argument true loads the file as defaults. The existing variable is changed in
    // place, so the speed pointer stays valid: its stack falls to the new default 2.5, and
    // comment, persist mode and editor flag come from the file. Going from 8 to 2.5 is one commit.
    EXPECT_EQ(group.loadFromFile(path, true), 2u);
    EXPECT_EQ(speed->getValueCount(), 1u);
    EXPECT_EQ(group.getF32("Speed"), 2.5f);
    EXPECT_EQ(speed->getComment(), "new comment");
    EXPECT_EQ(speed->getPersist(), QDControlVariable::PERSIST_NONDFT);
    EXPECT_TRUE(speed->isHiddenFromSettingsEditor());
    EXPECT_EQ(commits.records().size(), 1u);
    QDControlVariablePtr fresh = group.getControl("Fresh");
    ASSERT_TRUE(fresh.notNull());
    // In a defaults file the Persist entry is obeyed, so 0 gives PERSIST_NO. The same entry for an
    // unknown setting in a user file is overruled.
    EXPECT_EQ(fresh->getPersist(), QDControlVariable::PERSIST_NO);
    EXPECT_FALSE(logs.contains("preserving"));
}

TEST_F(QDControlFileTest, MalformedEntriesAreSkipped)
{
    const std::string path = file("bad.xml");
    // Six entries are unusable for one reason each: no type, an unknown type name, no value, a
    // vector with one component, no comment, and an entry that is not a map. Good stands last, so
    // the test also shows that a bad entry does not stop the load.
    writeFile(path, settingsXml(
                        "<key>NoType</key><map><key>Comment</key><string>c</string>"
                        "<key>Value</key><integer>1</integer></map>\n"
                        "<key>BadType</key><map><key>Type</key><string>Integer</string>"
                        "<key>Comment</key><string>c</string><key>Value</key><integer>1</integer></map>\n"
                        "<key>NoValue</key><map><key>Type</key><string>S32</string>"
                        "<key>Comment</key><string>c</string></map>\n"
                        "<key>ShortVec</key><map><key>Type</key><string>Vector3</string>"
                        "<key>Comment</key><string>c</string><key>Value</key>"
                        "<array><real>1</real></array></map>\n"
                        "<key>NoComment</key><map><key>Type</key><string>S32</string>"
                        "<key>Value</key><integer>1</integer></map>\n"
                        "<key>NotAMap</key><integer>3</integer>\n"
                        "<key>Good</key><map><key>Type</key><string>S32</string>"
                        "<key>Comment</key><string>c</string><key>Value</key><integer>4</integer></map>\n"));
    QDControlGroup group("Malformed");
    qdtest::LogCapture logs;
    EXPECT_EQ(group.loadFromFile(path), 1u);
    EXPECT_EQ(group.getNameTable().size(), 1u);
    EXPECT_EQ(group.getS32("Good"), 4);
    EXPECT_EQ(logs.count("Skipping setting"), 6u);

    // Declared settings: a wrong-typed value or a mismatching defaults entry
    // leaves the setting alone.
    QDControlGroup declared("MalformedDeclared");
    declared.declareS32("Good", 1, "good");
    declared.declareControl("Vec", TYPE_VEC3, QDVector3().getValue(), "v", QDControlVariable::PERSIST_NONDFT);
    writeFile(path, settingsXml("<key>Good</key><map><key>Type</key><string>F32</string>"
                                "<key>Value</key><string>2</string></map>\n"
                                "<key>Vec</key><map><key>Type</key><string>Vector3</string>"
                                "<key>Value</key><string>1 2 3</string></map>\n"));
    logs.clear();
    // Good is declared as S32 while the file calls it F32, which the defaults load reports as a
    // mismatch. The user load objects to its value instead, a string where an integer belongs. Vec
    // holds a string in both loads and is skipped twice. Both calls still return 2, so for
    // declared settings the count includes entries that changed nothing.
    EXPECT_EQ(declared.loadFromFile(path, true), 2u);
    EXPECT_EQ(declared.loadFromFile(path, false), 2u);
    EXPECT_TRUE(
        logs.contains(QDError::LEVEL_WARN,
                      "Mismatched type of control variable 'Good' found while loading '" + path + "'."));
    EXPECT_EQ(logs.count("Skipping setting Vec"), 2u);
    EXPECT_EQ(logs.count("Skipping setting Good"), 1u);
    EXPECT_EQ(declared.getS32("Good"), 1);
    EXPECT_EQ(declared.getVector3("Vec"), QDVector3());
}

TEST_F(QDControlFileTest, MissingFile)
{
    QDControlGroup group("MissingFile");
    qdtest::LogCapture logs;
    const std::string path = file("absent.xml");
    EXPECT_EQ(group.loadFromFile(path), 0u);
    EXPECT_TRUE(logs.contains(QDError::LEVEL_WARN, "Cannot find file " + path + " to load."));
}

TEST_F(QDControlFileTest, LegacyFormUpdatesDeclaredSettings)
{
    const std::string path = file("legacy.xml");
    // This older layout has one element per setting with its text in a value attribute. It is not
    // a QDSD document, so loadFromFile first fails on it, logs that, and then tries the legacy
    // reader.
    writeFile(path, "<settings version=\"101\">\n"
                    "  <Window value=\"10 20 100 50\"/>\n"
                    "  <Short value=\"1 2 3\"/>\n"
                    "  <Volume value=\"0.5\"/>\n"
                    "  <Muted value=\"true\"/>\n"
                    "  <Tint value=\"0.5, 0.25, 1, 1\"/>\n"
                    "  <Shade value=\"0.5 0.25 1\"/>\n"
                    "  <Blob value=\"ignored\"/>\n"
                    "  <Unknown value=\"1\"/>\n"
                    "</settings>\n");
    QDControlGroup group("Legacy");
    group.declareControl("Window", TYPE_RECT, notation("[i0,i0,i0,i0]"), "w",
                         QDControlVariable::PERSIST_NONDFT);
    group.declareControl("Short", TYPE_RECT, notation("[i1,i1,i1,i1]"), "s",
                         QDControlVariable::PERSIST_NONDFT);
    group.declareF32("Volume", 1.f, "v");
    group.declareBOOL("Muted", 0, "m");
    group.declareControl("Tint", TYPE_COL4, QDColor4::white.getValue(), "t",
                         QDControlVariable::PERSIST_NONDFT);
    group.declareControl("Shade", TYPE_COL3, QDColor3::white.getValue(), "s",
                         QDControlVariable::PERSIST_NONDFT);
    group.declareQDSD("Blob", QDSD(1), "b");

    qdtest::LogCapture logs;
    // Five of the eight elements count. Short has three numbers where a rectangle needs four, Blob
    // has a type this reader does not fill, and Unknown is not declared.
    EXPECT_EQ(group.loadFromFile(path), 5u);
    EXPECT_TRUE(logs.contains("Unable to parse QDSD control file " + path + ". Trying Legacy Method."));
    EXPECT_TRUE(
        logs.contains("QDControlGroup::loadFromFile() : Trying to set \"Unknown\", setting doesn't exist."));
    std::ostringstream rect;
    rect << group.getQDSD("Window");
    // The legacy text gives left, bottom, width and height, while the stored array is left, top,
    // right and bottom. From "10 20 100 50" the right edge is 10 + 100 = 110 and the top is 20 +
    // 50 = 70.
    EXPECT_EQ(rect.str(), "[i10,i70,i110,i20]");
    EXPECT_EQ(group.getQDSD("Short")[0].asInteger(), 1);
    EXPECT_EQ(group.getF32("Volume"), 0.5f);
    // The legacy reader stores "true" as an integer, unlike the QDSD reader, so the type differs
    // although getBOOL gives the same answer.
    EXPECT_EQ(group.getControl("Muted")->getValue().type(), QDSD::TypeInteger);
    EXPECT_TRUE(group.getBOOL("Muted"));
    // Colour components may be separated by commas, as in Tint, or by blanks alone, as in Shade.
    EXPECT_EQ(group.getColor4("Tint"), QDColor4(0.5f, 0.25f, 1.f, 1.f));
    EXPECT_EQ(group.getColor3("Shade"), QDColor3(0.5f, 0.25f, 1.f));
    EXPECT_EQ(group.getQDSD("Blob").asInteger(), 1);
    EXPECT_FALSE(group.controlExists("Unknown"));

    // Without required declarations, unknown names become settings that are
    // never saved.
    QDControlGroup open_group("LegacyOpen");
    // The arguments drop the need for declarations and name the type for new settings. The group
    // starts empty, so all eight elements create settings, and Unknown becomes a TYPE_COL4
    // whatever its text looks like.
    EXPECT_EQ(open_group.loadFromFileLegacy(path, false, TYPE_COL4), 8u);
    EXPECT_EQ(open_group.getControl("Unknown")->type(), TYPE_COL4);
    EXPECT_EQ(open_group.getControl("Unknown")->getPersist(), QDControlVariable::PERSIST_NO);
}

TEST_F(QDControlFileTest, LegacyHeaderChecks)
{
    struct Case
    {
        std::string text;
        std::string message;
    };
    // A wrong version, a missing version and unfinished markup each give their own message. In the
    // last one the header and the A element have been read before the text breaks off, yet nothing
    // of it may be applied.
    const std::vector<Case> cases = {
        {"<settings version=\"100\"><A value=\"2\"/></settings>",
         "does not appear to be a version 101 controls file"},
        {"<settings><A value=\"2\"/></settings>", "No valid settings header found in control file"},
        {"<settings version=\"101\"><A value=\"2\">", "Unable to open control file"},
    };
    const std::string path = file("legacy.xml");
    for (const Case& c : cases)
    {
        // Built inside the loop so that the group leaves the registry before the next round uses
        // the name again. A fresh variable and log capture also keep the cases independent.
        QDControlGroup group("LegacyHeader");
        group.declareS32("A", 1, "a");
        writeFile(path, c.text);
        qdtest::LogCapture logs;
        EXPECT_EQ(group.loadFromFileLegacy(path, true, TYPE_STRING), 0u) << c.text;
        EXPECT_TRUE(logs.contains(c.message)) << c.text;
        // Each file offers 2 for A, so a value still at 1 proves that the refusal came before any
        // setting was touched.
        EXPECT_EQ(group.getS32("A"), 1);
    }
}
