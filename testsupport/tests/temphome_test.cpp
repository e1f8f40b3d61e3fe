/*
 * Checks that TempHome redirects the home, temporary and XDG folders into a new directory, then
 * deletes it and restores HOME when it goes out of scope.
 */
#include "qdtemphome.h"

#include <cstdlib>
#include <filesystem>
#include <string>

using qdtest::TempHome;

TEST(TempHome, PointsEveryFolderInsideAFreshRootAndRestoresAfterwards)
{
    const char* before = std::getenv("HOME");
    // Copied at once, because changing the environment can invalidate the pointer from getenv().
    const std::string beforeHome = before ? before : "";
    std::string root;
    {
        TempHome home;
        root = home.root();
        for (const char* name : {"HOME", "TMPDIR", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
        {
            const std::string value = std::getenv(name);
            // A match at position 0 means that the path starts with root.
            EXPECT_EQ(value.rfind(root, 0), 0u) << name << "=" << value;
            EXPECT_TRUE(std::filesystem::is_directory(value)) << name;
        }
        EXPECT_NE(root, beforeHome);
    }
    EXPECT_FALSE(std::filesystem::exists(root));
    const char* after = std::getenv("HOME");
    EXPECT_EQ(after ? std::string(after) : std::string(), beforeHome);
}

TEST(TempHome, EachInstanceGetsItsOwnRoot)
{
    TempHome a;
    const std::string first = a.root();
    TempHome b;
    EXPECT_NE(first, b.root());
}
