/*
 * Starts two virtual X servers side by side and checks the environment during and after their
 * lives.
 */
#include "qdxvfb.h"

#include "qdscopedenv.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(XvfbServer, NamesItsDisplayWhileItLives)
{
    // Known values are set first so that the restoring at the end can be seen.
    qdtest::ScopedEnv display("DISPLAY", ":4242");
    qdtest::ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-9");
    {
        qdtest::XvfbServer first;
        ASSERT_TRUE(first.started()) << first.error();
        qdtest::XvfbServer second;
        ASSERT_TRUE(second.started()) << second.error();
        // Servers started side by side pick different displays.
        EXPECT_NE(first.display(), second.display());
        // The server started last decides DISPLAY.
        EXPECT_EQ(std::string(std::getenv("DISPLAY")), second.display());
        EXPECT_EQ(std::getenv("WAYLAND_DISPLAY"), nullptr);
    }
    EXPECT_EQ(std::string(std::getenv("DISPLAY")), ":4242");
    EXPECT_EQ(std::string(std::getenv("WAYLAND_DISPLAY")), "wayland-9");
}
