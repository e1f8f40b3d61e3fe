/*
 * Holds the platform-independent part of the window: size limits, the busy count, coordinate
 * conversion through a live window, and the creation and destruction of windows. QDWindowManager
 * picks the implementation and records each valid window in a set, which later decides whether a
 * pointer may be destroyed. The splash screen and the message box share gSplashScreenp: the box
 * takes the splash down before it asks and puts one up again afterwards.
 */
#include "qdwindow.h"

#include "qderror.h"
#include "qdwindowcallbacks.h"
#include "qdwindowheadless.h"
#include "qdwindowsdl.h"

#include <algorithm>

QDWindowCallbacks QDWindow::sDefaultCallbacks;
// Holds plain pointers and does not own them in the C++ sense: dropping an entry frees nothing, so
// windows have to be ended through destroyWindow.
std::set<QDWindow*> QDWindowManager::sWindowList;
QDSplashScreen* gSplashScreenp = nullptr;
QDSplashScreen::Factory QDSplashScreen::sFactory;

namespace
{

// A function-local static is built on first use, so a replacement can be installed even while
// other globals are still being initialized.
QDOSMessageBoxFunction& messageBoxFunction()
{
    static QDOSMessageBoxFunction sFunction;
    return sFunction;
}

} // namespace

QDWindow::QDWindow(QDWindowCallbacks* callbacks, bool fullscreen, std::uint32_t flags)
    : mCallbacks(callbacks), mFullscreen(fullscreen), mFlags(flags)
{
}

QDWindow::~QDWindow()
{
    // Whatever fills mResolutions must allocate it with new[]; a list that was never built is
    // null, which delete[] accepts.
    delete[] mResolutions;
}

// Each dimension is raised on its own: with a minimum of 800 by 600, a request for 640 by 700
// becomes 800 by 700.
bool QDWindow::setSize(QDCoordWindow size)
{
    if (!getMaximized())
    {
        size.mX = std::max(size.mX, mMinWidth);
        size.mY = std::max(size.mY, mMinHeight);
    }
    return setSizeImpl(size);
}

void QDWindow::setMinSize(std::uint32_t min_width, std::uint32_t min_height, bool enforce_immediately)
{
    // The minimum is stored before any early return, so later setSize calls respect it even when
    // the current size is left alone.
    mMinWidth = static_cast<std::int32_t>(min_width);
    mMinHeight = static_cast<std::int32_t>(min_height);
    if (!enforce_immediately || getMaximized())
    {
        return;
    }
    QDCoordScreen cur_size;
    if (!getSize(&cur_size))
    {
        return;
    }
    if (cur_size.mX < mMinWidth || cur_size.mY < mMinHeight)
    {
        // Only a dimension that is too small grows; the other keeps its current value.
        setSizeImpl(QDCoordScreen(std::max(cur_size.mX, mMinWidth), std::max(cur_size.mY, mMinHeight)));
    }
}

void QDWindow::incBusyCount()
{
    ++mBusyCount;
}

void QDWindow::decBusyCount()
{
    // Stops at zero, so a surplus decrement cannot cancel a later increment.
    if (mBusyCount > 0)
    {
        --mBusyCount;
    }
}

std::vector<std::string> QDWindow::getDynamicFallbackFontList()
{
    return std::vector<std::string>();
}

std::vector<std::string> QDWindow::getDisplaysResolutionList()
{
    return QDWindowSDL::getDisplaysResolutionList();
}

QDCoordCommon QD_COORD_TYPE_WINDOW::convertToCommon(const QDCoordWindow& window_coord)
{
    QDWindow::instance_snapshot windows;
    // The loop returns in its first pass: one live window is enough to do the conversion, and the
    // rest of the snapshot is not visited.
    for (QDWindow& window : windows)
    {
        QDCoordGL out;
        window.convertCoords(window_coord, &out);
        return out;
    }
    // No window: every window of ours lays window space out as GL space.
    return QDCoordCommon(window_coord.mX, window_coord.mY);
}

void QD_COORD_TYPE_WINDOW::convertFromCommon(const QDCoordCommon& from, QDCoordWindow& to)
{
    QDWindow::instance_snapshot windows;
    for (QDWindow& window : windows)
    {
        QDCoordWindow out;
        window.convertCoords(from, &out);
        to = out;
        return;
    }
    // Without a window the values are copied as they are, which mirrors the fallback in
    // convertToCommon.
    to.set(from.mX, from.mY);
}

QDWindow* QDWindowManager::createWindow(QDWindowCallbacks* callbacks, const std::string& title,
                                        const std::string& name, std::int32_t x, std::int32_t y,
                                        std::int32_t width, std::int32_t height, std::uint32_t flags,
                                        bool fullscreen, bool clear_background, bool enable_vsync,
                                        bool use_gl, bool ignore_pixel_depth, std::uint32_t fsaa_samples)
{
    QDWindow* new_window;
    if (use_gl)
    {
        new_window =
            new QDWindowSDL(callbacks, title, name, x, y, width, height, flags, fullscreen, clear_background,
                            enable_vsync, use_gl, ignore_pixel_depth, fsaa_samples);
    }
    else
    {
        new_window = new QDWindowHeadless(callbacks, title, name, x, y, width, height, flags, fullscreen,
                                          clear_background, enable_vsync, false, ignore_pixel_depth);
    }
    // Validity is tested before the window is listed, so a failed one is deleted here and its
    // pointer never reaches sWindowList.
    if (!new_window->isValid())
    {
        delete new_window;
        QD_LOG_WARN() << "QDWindowManager::create() : Error creating window.";
        return nullptr;
    }
    sWindowList.insert(new_window);
    return new_window;
}

bool QDWindowManager::destroyWindow(QDWindow* window)
{
    // The pointer is only compared with the set and not dereferenced until it is found, so null or
    // an already destroyed window ends here with false.
    if (sWindowList.find(window) == sWindowList.end())
    {
        QD_LOG_ERROR()
            << "QDWindowManager::destroyWindow() : Window pointer not valid, this window doesn't exist!";
        return false;
    }
    // The window is closed while it is still listed, so isWindowValid holds for it during close;
    // it leaves the set before its memory is freed.
    window->close();
    sWindowList.erase(window);
    delete window;
    return true;
}

bool QDWindowManager::isWindowValid(QDWindow* window)
{
    return sWindowList.find(window) != sWindowList.end();
}

namespace
{

// The platform splash screen: the window system has none to show, so it has
// no visible effect.
class QDSplashScreenSDL : public QDSplashScreen
{
protected:
    void showImpl() override {}
    void updateImpl(const std::string&) override {}
    void hideImpl() override {}
};

} // namespace

// An empty factory selects the platform splash screen. hide() ends the result with delete, so a
// factory must return an object made with new.
QDSplashScreen* QDSplashScreen::create()
{
    return sFactory ? sFactory() : new QDSplashScreenSDL();
}

void QDSplashScreen::setFactory(Factory factory)
{
    sFactory = std::move(factory);
}

void QDSplashScreen::show()
{
    if (!gSplashScreenp)
    {
        gSplashScreenp = create();
        gSplashScreenp->showImpl();
    }
}

void QDSplashScreen::update(const std::string& str)
{
    // Makes sure a splash screen exists before the text is passed on, so callers need not call
    // show() first.
    show();
    gSplashScreenp->updateImpl(str);
}

void QDSplashScreen::hide()
{
    if (gSplashScreenp)
    {
        gSplashScreenp->hideImpl();
        delete gSplashScreenp;
        gSplashScreenp = nullptr;
    }
}

bool QDSplashScreen::isVisible()
{
    return gSplashScreenp != nullptr;
}

void qdSetOSMessageBoxFunction(QDOSMessageBoxFunction function)
{
    messageBoxFunction() = std::move(function);
}

std::int32_t OSMessageBox(const std::string& text, const std::string& caption, std::uint32_t type)
{
    // Must be read before hide(), which resets the pointer to null.
    const bool splash_was_up = gSplashScreenp != nullptr;
    QDSplashScreen::hide();
    const std::int32_t answer = messageBoxFunction() ? messageBoxFunction()(text, caption, type)
                                                     : OSMessageBoxSDL(text, caption, type);
    // The pointer is tested again because a splash screen may have been put up while the box was
    // open. The one shown here is a new object, and the text last given to update() is not passed
    // to it.
    if (splash_was_up && !gSplashScreenp)
    {
        QDSplashScreen::show();
    }
    return answer;
}
