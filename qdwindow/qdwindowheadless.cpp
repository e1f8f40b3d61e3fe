#include "qdwindowheadless.h"

QDWindowHeadless::QDWindowHeadless(QDWindowCallbacks* callbacks, const std::string&, const std::string&,
                                   std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                   std::uint32_t flags, bool fullscreen, bool, bool, bool, bool)
    : QDWindow(callbacks, fullscreen, flags)
{
    // One keyboard per process: a new window's keyboard replaces the last.
    delete gKeyboard;
    gKeyboard = new QDKeyboardHeadless();
    gKeyboard->setCallbacks(callbacks);
}
