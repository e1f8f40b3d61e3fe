/*
 * Translates between cursor names in layout files, cursor ids and cursor image names. One constant
 * table, indexed by the cursor id, serves both directions: a map built from it on first use turns
 * a layout name into an id, and a direct index turns an id into an image name. Either direction
 * falls back to the arrow for unknown input.
 */
#include "qdcursortype.h"

#include "qderror.h"

#include <map>

namespace
{

// A null mImage means that the layout name is the image name as well.
struct QDCursorNames
{
    // The name in layout files.
    const char* mLayout;
    // The image file name where it differs from the layout name: the
    // pathfinding tools have their own, and the "no" tool shares the image of
    // UI_CURSOR_NO.
    const char* mImage;
};

// In shape order.
const QDCursorNames sCursorNames[UI_CURSOR_COUNT] = {
    {"UI_CURSOR_ARROW", nullptr},
    {"UI_CURSOR_WAIT", nullptr},
    {"UI_CURSOR_HAND", nullptr},
    {"UI_CURSOR_IBEAM", nullptr},
    {"UI_CURSOR_CROSS", nullptr},
    {"UI_CURSOR_SIZENWSE", nullptr},
    {"UI_CURSOR_SIZENESW", nullptr},
    {"UI_CURSOR_SIZEWE", nullptr},
    {"UI_CURSOR_SIZENS", nullptr},
    {"UI_CURSOR_SIZEALL", nullptr},
    {"UI_CURSOR_NO", nullptr},
    {"UI_CURSOR_WORKING", nullptr},
    {"UI_CURSOR_TOOLGRAB", nullptr},
    {"UI_CURSOR_TOOLLAND", nullptr},
    {"UI_CURSOR_TOOLFOCUS", nullptr},
    {"UI_CURSOR_TOOLCREATE", nullptr},
    {"UI_CURSOR_ARROWDRAG", nullptr},
    {"UI_CURSOR_ARROWCOPY", nullptr},
    {"UI_CURSOR_ARROWDRAGMULTI", nullptr},
    {"UI_CURSOR_ARROWCOPYMULTI", nullptr},
    {"UI_CURSOR_NOLOCKED", nullptr},
    {"UI_CURSOR_ARROWLOCKED", nullptr},
    {"UI_CURSOR_GRABLOCKED", nullptr},
    {"UI_CURSOR_TOOLTRANSLATE", nullptr},
    {"UI_CURSOR_TOOLROTATE", nullptr},
    {"UI_CURSOR_TOOLSCALE", nullptr},
    {"UI_CURSOR_TOOLCAMERA", nullptr},
    {"UI_CURSOR_TOOLPAN", nullptr},
    {"UI_CURSOR_TOOLZOOMIN", nullptr},
    {"UI_CURSOR_TOOLZOOMOUT", nullptr},
    {"UI_CURSOR_TOOLPICKOBJECT3", nullptr},
    {"UI_CURSOR_TOOLPLAY", nullptr},
    {"UI_CURSOR_TOOLPAUSE", nullptr},
    {"UI_CURSOR_TOOLMEDIAOPEN", nullptr},
    {"UI_CURSOR_PIPETTE", nullptr},
    {"UI_CURSOR_TOOLSIT", nullptr},
    {"UI_CURSOR_TOOLBUY", nullptr},
    {"UI_CURSOR_TOOLOPEN", nullptr},
    {"UI_CURSOR_TOOLPATHFINDING", "UI_CURSOR_PATHFINDING"},
    {"UI_CURSOR_TOOLPATHFINDINGPATHSTART", "UI_CURSOR_PATHFINDING_START"},
    {"UI_CURSOR_TOOLPATHFINDINGPATHSTARTADD", "UI_CURSOR_PATHFINDING_START_ADD"},
    {"UI_CURSOR_TOOLPATHFINDINGPATHEND", "UI_CURSOR_PATHFINDING_END"},
    {"UI_CURSOR_TOOLPATHFINDINGPATHENDADD", "UI_CURSOR_PATHFINDING_END_ADD"},
    {"UI_CURSOR_TOOLNO", "UI_CURSOR_NO"},
};

} // namespace

// The match is exact and case-sensitive, and an unknown name gives the arrow without a log entry.
// Image names are not keys, so "UI_CURSOR_PATHFINDING" gives the arrow while
// "UI_CURSOR_TOOLPATHFINDING" finds its tool.
ECursorType getCursorFromString(const std::string& cursor_string)
{
    static std::map<std::string, ECursorType> cursor_string_table;
    if (cursor_string_table.empty())
    {
        for (int i = 0; i < UI_CURSOR_COUNT; ++i)
        {
            // The row number becomes the id, so the table must keep the order of the enumeration.
            // Every row needs a layout name, because a missing row would be zero-filled and a
            // string cannot be made from a null pointer.
            cursor_string_table[sCursorNames[i].mLayout] = static_cast<ECursorType>(i);
        }
    }
    auto found = cursor_string_table.find(cursor_string);
    return found == cursor_string_table.end() ? UI_CURSOR_ARROW : found->second;
}

// The result points at a string literal, so it stays valid and must not be freed.
const char* cursorIDToName(int id)
{
    // UI_CURSOR_COUNT is itself out of range, being one past the last row.
    if (id >= 0 && id < UI_CURSOR_COUNT)
    {
        const QDCursorNames& names = sCursorNames[id];
        return names.mImage ? names.mImage : names.mLayout;
    }
    QD_LOG_ERROR() << "cursorIDToName: unknown cursor id" << id;
    return "UI_CURSOR_ARROW";
}
