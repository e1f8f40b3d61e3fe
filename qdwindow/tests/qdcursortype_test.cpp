/*
 * Checks the two lookups between cursor shapes and text. Names are matched exactly, case and
 * trailing space included, and anything unmatched gives the arrow. The image names are a separate
 * set: UI_CURSOR_TOOLPATHFINDING yields "UI_CURSOR_PATHFINDING", which the name lookup doesn't
 * know, so the lookups aren't inverses.
 */
#include "qdcursortype.h"

#include "qderror.h"
#include "qdlogcapture.h"

#include <gtest/gtest.h>

#include <cstdio>

TEST(QDCursorType, NamesGiveShapes)
{
    struct Case
    {
        const char* name;
        ECursorType shape;
    };
    const Case cases[] = {
        {"UI_CURSOR_ARROW", UI_CURSOR_ARROW},
        {"UI_CURSOR_WAIT", UI_CURSOR_WAIT},
        {"UI_CURSOR_HAND", UI_CURSOR_HAND},
        {"UI_CURSOR_TOOLPATHFINDINGPATHENDADD", UI_CURSOR_TOOLPATHFINDING_PATH_END_ADD},
        {"UI_CURSOR_TOOLNO", UI_CURSOR_TOOLNO},
        {"ui_cursor_hand", UI_CURSOR_ARROW},
        {"UI_CURSOR_HAND ", UI_CURSOR_ARROW},
        {"UI_CURSOR_PATHFINDING", UI_CURSOR_ARROW},
        {"", UI_CURSOR_ARROW},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(getCursorFromString(c.name), c.shape) << c.name;
    }
    // The fatal test below depends on this value: its id 44 is unknown only while no shape follows
    // 43.
    EXPECT_EQ(UI_CURSOR_TOOLNO, 43);
}

TEST(QDCursorType, ImageNames)
{
    EXPECT_STREQ(cursorIDToName(UI_CURSOR_ARROW), "UI_CURSOR_ARROW");
    EXPECT_STREQ(cursorIDToName(UI_CURSOR_TOOLPATHFINDING), "UI_CURSOR_PATHFINDING");
    EXPECT_STREQ(cursorIDToName(UI_CURSOR_TOOLPATHFINDING_PATH_END_ADD), "UI_CURSOR_PATHFINDING_END_ADD");
    EXPECT_STREQ(cursorIDToName(UI_CURSOR_TOOLNO), "UI_CURSOR_NO");
}

TEST(QDCursorTypeDeathTest, UnknownShapeIsFatal)
{
    auto report = []
    {
        qdtest::reportFatalOnStderr();
    };
    EXPECT_DEATH((report(), cursorIDToName(44)), "cursorIDToName: unknown cursor id44");
    EXPECT_DEATH((report(), cursorIDToName(-1)), "cursorIDToName: unknown cursor id-1");
}
