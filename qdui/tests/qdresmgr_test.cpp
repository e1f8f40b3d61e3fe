/*
 * Tests how amounts and integers become text, and how QDLocale switches the locale and puts it
 * back. The format tests pass hand-made conventions or use the C locale, while the last test
 * compiles real locales into a temporary folder. The locale and the LOCPATH variable belong to the
 * whole process, so LOCPATH is set before a locale is looked up and unset at the end, and the
 * tests check that "C" is in force again.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <spawn.h>
#include <sys/wait.h>

#include "qdlogcapture.h"
#include "qdresmgr.h"
#include "qdtemphome.h"

extern char** environ;

namespace
{
// Overrides three fields of the current conventions. The result only borrows the two strings, so
// the caller's arrays must outlive it.
std::lconv conventions(const char* grouping, const char* negative_sign, char sign_position)
{
    // Copied because localeconv returns shared storage that later calls may overwrite.
    std::lconv lc = *std::localeconv();
    lc.mon_grouping = const_cast<char*>(grouping);
    lc.negative_sign = const_cast<char*>(negative_sign);
    lc.n_sign_posn = sign_position;
    return lc;
}

// Compiles a locale into the folder with the system's locale compiler.
bool compileLocale(const std::string& folder, const char* input, const char* charmap, const std::string& name)
{
    const std::string output = folder + "/" + name;
    // The slash in the output path makes localedef write to that folder instead of the system's
    // locale archive.
    const char* argv[] = {"localedef", "-i", input, "-f", charmap, output.c_str(), nullptr};
    pid_t pid = 0;
    // posix_spawnp returns an error number directly. A missing program may instead show up as a
    // child that exits with 127, which the status test below turns into false.
    if (posix_spawnp(&pid, "localedef", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
    {
        return false;
    }
    int status = 0;
    // Exit status 1 means localedef gave warnings but still wrote the locale, so it counts as
    // success.
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) <= 1;
}
} // namespace

TEST(QDResMgrFormat, MonetaryGroupingAndSignFromConventions)
{
    const char threes[] = {3, 3, 0};
    const char three_two[] = {3, 2, 0};
    const char negative[] = {-1, 0};
    struct Case
    {
        std::int32_t amount;
        const char* grouping;
        char position;
        const char* expected;
    };
    // Sign position 2 puts the sign last, while 0 and 1 both put it first. A first group size of
    // -1 and an empty grouping both leave the digits ungrouped. INT32_MIN has no positive
    // counterpart in 32 bits, so its row catches a plain negation.
    const Case cases[] = {
        {1234567, threes, 1, "1,234,567"},
        {-1234, threes, 1, "-1,234"},
        {-1234, threes, 2, "1,234-"},
        {-1234, threes, 0, "-1,234"},
        {0, threes, 1, "0"},
        {999, threes, 1, "999"},
        {1000, threes, 1, "1,000"},
        {12345678, three_two, 1, "12,345,678"},
        {1234567, negative, 1, "1234567"},
        {1234567, "", 1, "1234567"},
        {INT32_MIN, threes, 1, "-2,147,483,648"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(QDResMgr::formatMonetary(c.amount, conventions(c.grouping, "-", c.position), ','),
                  c.expected)
            << c.amount;
    }
}

TEST(QDResMgrFormat, IntegerGroupsInTheCLocale)
{
    // 1000001 checks that inner groups keep their leading zeros. The C locale has no thousands
    // separator of its own, so the comma is a substitute.
    const std::pair<std::int32_t, const char*> cases[] = {
        {1000001, "1,000,001"}, {5, "5"}, {0, "0"}, {1234567, "1,234,567"}, {999, "999"}, {1000, "1,000"}};
    for (const auto& c : cases)
    {
        std::string out;
        QDResMgr::getInstance()->getIntegerString(out, c.first);
        EXPECT_EQ(out, c.second);
    }
    std::string untouched = "x";
    // A negative number leaves the caller's string as it was; it is not even cleared.
    QDResMgr::getInstance()->getIntegerString(untouched, -5);
    EXPECT_EQ(untouched, "x");
    EXPECT_EQ(QDResMgr::getInstance()->getDecimalPoint(), '.');
}

TEST(QDResMgrFormat, CLocaleMoneyUsesSubstituteConventions)
{
    // Without the user locale the C locale stays, whose negative sign is empty.
    qdtest::TempHome home;
    setenv("LOCPATH", home.path("nolocales").c_str(), 1);
    qdtest::LogCapture log;
    EXPECT_EQ(QDResMgr::getInstance()->getMonetaryString(-5000), "-5,000");
    EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
    unsetenv("LOCPATH");
}

TEST(QDResMgrFormat, NamedLocalesCompiledForTheTest)
{
    qdtest::TempHome home;
    const std::string folder = home.path("locales");
    std::filesystem::create_directories(folder);
    if (!compileLocale(folder, "de_DE", "UTF-8", "de_DE.UTF-8") ||
        !compileLocale(folder, "en_US", "ISO-8859-1", "en_US.iso8859-1"))
    {
        GTEST_SKIP() << "localedef could not build the test locales";
    }
    // Set only after the skip above, so a skipped run leaves no LOCPATH behind.
    setenv("LOCPATH", folder.c_str(), 1);
    {
        QDLocale german("de_DE.UTF-8");
        std::string out;
        QDResMgr::getInstance()->getIntegerString(out, 1234567);
        EXPECT_EQ(out, "1.234.567");
        EXPECT_EQ(QDResMgr::getInstance()->getDecimalPoint(), ',');
        // The user locale is switched in for money and german is back after.
        EXPECT_EQ(QDResMgr::getInstance()->getMonetaryString(-1234567), "-1,234,567");
        EXPECT_EQ(QDResMgr::getInstance()->getDecimalPoint(), ',');
    }
    EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
    {
        // The warning is logged once per name in a process: a fresh name each run.
        static int sRun = 0;
        const std::string name = "xx_NOWHERE" + std::to_string(++sRun) + ".UTF-8";
        // Must exist before the QDLocale below, whose constructor logs the warning.
        qdtest::LogCapture log;
        QDLocale missing(name);
        EXPECT_TRUE(log.contains("Failed to set locale " + name));
        EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), QDLocale::SYSTEM_LOCALE.c_str());
    }
    EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
    unsetenv("LOCPATH");
}
