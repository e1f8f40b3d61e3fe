#include "qdcursortype.h"

#include "qderror.h"

#include <map>

namespace
{

// Names as they appear in layout files, in shape order.
const char* const sCursorNames[UI_CURSOR_COUNT] = {
    "UI_CURSOR_ARROW",
    "UI_CURSOR_WAIT",
    "UI_CURSOR_HAND",
    "UI_CURSOR_IBEAM",
    "UI_CURSOR_CROSS",
    "UI_CURSOR_SIZENWSE",
    "UI_CURSOR_SIZENESW",
    "UI_CURSOR_SIZEWE",
    "UI_CURSOR_SIZENS",
    "UI_CURSOR_SIZEALL",
    "UI_CURSOR_NO",
    "UI_CURSOR_WORKING",
    "UI_CURSOR_TOOLGRAB",
    "UI_CURSOR_TOOLLAND",
    "UI_CURSOR_TOOLFOCUS",
    "UI_CURSOR_TOOLCREATE",
    "UI_CURSOR_ARROWDRAG",
    "UI_CURSOR_ARROWCOPY",
    "UI_CURSOR_ARROWDRAGMULTI",
    "UI_CURSOR_ARROWCOPYMULTI",
    "UI_CURSOR_NOLOCKED",
    "UI_CURSOR_ARROWLOCKED",
    "UI_CURSOR_GRABLOCKED",
    "UI_CURSOR_TOOLTRANSLATE",
    "UI_CURSOR_TOOLROTATE",
    "UI_CURSOR_TOOLSCALE",
    "UI_CURSOR_TOOLCAMERA",
    "UI_CURSOR_TOOLPAN",
    "UI_CURSOR_TOOLZOOMIN",
    "UI_CURSOR_TOOLZOOMOUT",
    "UI_CURSOR_TOOLPICKOBJECT3",
    "UI_CURSOR_TOOLPLAY",
    "UI_CURSOR_TOOLPAUSE",
    "UI_CURSOR_TOOLMEDIAOPEN",
    "UI_CURSOR_PIPETTE",
    "UI_CURSOR_TOOLSIT",
    "UI_CURSOR_TOOLBUY",
    "UI_CURSOR_TOOLOPEN",
    "UI_CURSOR_TOOLPATHFINDING",
    "UI_CURSOR_TOOLPATHFINDINGPATHSTART",
    "UI_CURSOR_TOOLPATHFINDINGPATHSTARTADD",
    "UI_CURSOR_TOOLPATHFINDINGPATHEND",
    "UI_CURSOR_TOOLPATHFINDINGPATHENDADD",
    "UI_CURSOR_TOOLNO",
};

// Image file names; they differ from the layout names for the pathfinding
// tools, and the "no" tool shares the image of UI_CURSOR_NO.
const char* const sCursorImageNames[UI_CURSOR_COUNT] = {
    "UI_CURSOR_ARROW",
    "UI_CURSOR_WAIT",
    "UI_CURSOR_HAND",
    "UI_CURSOR_IBEAM",
    "UI_CURSOR_CROSS",
    "UI_CURSOR_SIZENWSE",
    "UI_CURSOR_SIZENESW",
    "UI_CURSOR_SIZEWE",
    "UI_CURSOR_SIZENS",
    "UI_CURSOR_SIZEALL",
    "UI_CURSOR_NO",
    "UI_CURSOR_WORKING",
    "UI_CURSOR_TOOLGRAB",
    "UI_CURSOR_TOOLLAND",
    "UI_CURSOR_TOOLFOCUS",
    "UI_CURSOR_TOOLCREATE",
    "UI_CURSOR_ARROWDRAG",
    "UI_CURSOR_ARROWCOPY",
    "UI_CURSOR_ARROWDRAGMULTI",
    "UI_CURSOR_ARROWCOPYMULTI",
    "UI_CURSOR_NOLOCKED",
    "UI_CURSOR_ARROWLOCKED",
    "UI_CURSOR_GRABLOCKED",
    "UI_CURSOR_TOOLTRANSLATE",
    "UI_CURSOR_TOOLROTATE",
    "UI_CURSOR_TOOLSCALE",
    "UI_CURSOR_TOOLCAMERA",
    "UI_CURSOR_TOOLPAN",
    "UI_CURSOR_TOOLZOOMIN",
    "UI_CURSOR_TOOLZOOMOUT",
    "UI_CURSOR_TOOLPICKOBJECT3",
    "UI_CURSOR_TOOLPLAY",
    "UI_CURSOR_TOOLPAUSE",
    "UI_CURSOR_TOOLMEDIAOPEN",
    "UI_CURSOR_PIPETTE",
    "UI_CURSOR_TOOLSIT",
    "UI_CURSOR_TOOLBUY",
    "UI_CURSOR_TOOLOPEN",
    "UI_CURSOR_PATHFINDING",
    "UI_CURSOR_PATHFINDING_START",
    "UI_CURSOR_PATHFINDING_START_ADD",
    "UI_CURSOR_PATHFINDING_END",
    "UI_CURSOR_PATHFINDING_END_ADD",
    "UI_CURSOR_NO",
};

} // namespace

ECursorType getCursorFromString(const std::string& cursor_string)
{
    static std::map<std::string, ECursorType> cursor_string_table;
    if (cursor_string_table.empty())
    {
        for (int i = 0; i < UI_CURSOR_COUNT; ++i)
        {
            cursor_string_table[sCursorNames[i]] = static_cast<ECursorType>(i);
        }
    }
    auto found = cursor_string_table.find(cursor_string);
    return found == cursor_string_table.end() ? UI_CURSOR_ARROW : found->second;
}

const char* cursorIDToName(int id)
{
    if (id >= 0 && id < UI_CURSOR_COUNT)
    {
        return sCursorImageNames[id];
    }
    QD_LOG_ERROR() << "cursorIDToName: unknown cursor id" << id;
    return "UI_CURSOR_ARROW";
}
