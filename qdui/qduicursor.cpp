/*
 * Passes a cursor choice to the window, checking for the UI before fetching it.
 */
#include "qduicursor.h"

#include "qdui.h"
#include "qdwindow.h"

void qdSetUICursor(ECursorType cursor)
{
    if (!QDUI::instanceExists())
    {
        return;
    }
    if (QDWindow* window = QDUI::getInstance()->getWindow())
    {
        window->setCursor(cursor);
    }
}
