/*
 * Runs a desktop window through SDL: its OpenGL context, cursors, gamma, clipboard, message boxes
 * and the opening of URLs. The constructor starts SDL video, makes window and context, runs the GL
 * hook and loads the cursors; the destructor releases them, with SDL video after the objects that
 * depend on it. gatherInput feeds SDL events to mInput and then applies the cursor shape last
 * asked for. mInput also holds the scale between SDL points and drawable pixels that the
 * coordinate conversions rely on. Worker threads get shared contexts, whose hidden windows are
 * queued for the main thread to destroy.
 */
#include "qdwindowsdl.h"

#include "qddir.h"
#include "qderror.h"
#include "qdkeyboardsdl.h"
#include "qdwindowcallbacks.h"

#include <SDL.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <thread>

// The environment of this process, which spawnProgram passes on to the child.
extern char** environ;

// The window built last. OSMessageBoxSDL takes it as the parent of its boxes, and the destructor
// clears it only if it still points to the window being destroyed.
QDWindowSDL* gWindowImplementation = nullptr;
// Read when the window is created, so a later change does not alter the drawable of an existing
// window, though getSystemUISize sees it at once.
bool gHiDPISupport = false;

// Read by initVideo before SDL starts. An empty string leaves the choice of driver to SDL.
std::string QDWindowSDL::sVideoDriver;
bool QDWindowSDL::sUseMultGL = false;
const char* const QDWindowSDL::sURLProtocolWhitelist[] = {
    "vantomere:", "http:", "https:", "data:", "mailto:"};
// Must match the number of entries above, because isURLAllowed uses it as its loop bound.
const std::size_t QDWindowSDL::sURLProtocolWhitelistCount = 5;

namespace
{

// A function-local static is built on first use, so the hooks can be set from start-up code in any
// order.
QDWindowSDL::GLHooks& glHooks()
{
    static QDWindowSDL::GLHooks sHooks;
    return sHooks;
}

// Starts the program without a shell and reaps it once it ends, so that no
// zombie is left behind.
bool spawnProgram(const std::vector<std::string>& argv)
{
    // The pointers refer to the strings in argv, which outlive the spawn call. posix_spawnp takes
    // non-const pointers for historical C reasons but does not write through them, hence the cast.
    std::vector<char*> args;
    for (const std::string& arg : argv)
    {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    // The argument array must end with a null pointer, or the spawn would read past its end.
    args.push_back(nullptr);
    pid_t pid = 0;
    // Looks the program up on PATH and returns the error code instead of setting errno. The code
    // is copied to errno below because openURL logs it from there. Success means the program was
    // started, not that it did its work.
    const int result = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
    if (result != 0)
    {
        errno = result;
        return false;
    }
    // Waiting here would block the caller until the child ends, so a detached thread waits
    // instead. It holds its own copy of pid, as this function has returned by then.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return true;
}

// Starts out as spawnProgram and can be replaced through setBrowserLauncher.
QDWindowSDL::Launcher& browserLauncher()
{
    static QDWindowSDL::Launcher sLauncher = spawnProgram;
    return sLauncher;
}

// Ties a cursor shape to the hot spot of its image, counted in pixels from the top left corner.
// UI_CURSOR_TOOLGRAB, for example, points with the pixel 2 across and 14 down.
struct CursorImage
{
    ECursorType shape;
    int hot_x;
    int hot_y;
};

// Shapes drawn from the skin's images, with their hot spots, in load order.
const CursorImage sCursorImages[] = {
    {UI_CURSOR_NO, 8, 8},
    {UI_CURSOR_WORKING, 1, 1},
    {UI_CURSOR_TOOLGRAB, 2, 14},
    {UI_CURSOR_TOOLLAND, 13, 8},
    {UI_CURSOR_TOOLFOCUS, 7, 6},
    {UI_CURSOR_TOOLCREATE, 7, 7},
    {UI_CURSOR_ARROWDRAG, 1, 1},
    {UI_CURSOR_ARROWCOPY, 1, 1},
    {UI_CURSOR_NOLOCKED, 8, 8},
    {UI_CURSOR_ARROWLOCKED, 1, 1},
    {UI_CURSOR_GRABLOCKED, 2, 14},
    {UI_CURSOR_PIPETTE, 3, 29},
    {UI_CURSOR_TOOLTRANSLATE, 1, 1},
    {UI_CURSOR_TOOLROTATE, 1, 1},
    {UI_CURSOR_TOOLSCALE, 1, 1},
    {UI_CURSOR_TOOLCAMERA, 7, 6},
    {UI_CURSOR_TOOLPAN, 7, 6},
    {UI_CURSOR_TOOLZOOMIN, 7, 6},
    {UI_CURSOR_TOOLZOOMOUT, 7, 6},
    {UI_CURSOR_TOOLPICKOBJECT3, 1, 1},
    {UI_CURSOR_TOOLPLAY, 1, 1},
    {UI_CURSOR_TOOLPAUSE, 1, 1},
    {UI_CURSOR_TOOLMEDIAOPEN, 1, 1},
    {UI_CURSOR_TOOLSIT, 20, 15},
    {UI_CURSOR_TOOLBUY, 20, 15},
    {UI_CURSOR_TOOLOPEN, 20, 15},
    {UI_CURSOR_TOOLPATHFINDING, 16, 16},
    {UI_CURSOR_TOOLPATHFINDING_PATH_START, 16, 16},
    {UI_CURSOR_TOOLPATHFINDING_PATH_START_ADD, 16, 16},
    {UI_CURSOR_TOOLPATHFINDING_PATH_END, 16, 16},
    {UI_CURSOR_TOOLPATHFINDING_PATH_END_ADD, 16, 16},
    {UI_CURSOR_TOOLNO, 8, 8},
    {UI_CURSOR_SIZENWSE, 10, 10},
    {UI_CURSOR_SIZENESW, 10, 10},
    {UI_CURSOR_SIZEWE, 10, 10},
    {UI_CURSOR_SIZENS, 10, 10},
    {UI_CURSOR_SIZEALL, 10, 10},
};

// The system cursor standing for a shape, or -1 for none.
int systemCursorFor(ECursorType shape)
{
    // A shape that ends at the default, such as UI_CURSOR_TOOLGRAB, has no cursor until its image
    // loads. If the image is missing too, showShape falls back to the arrow.
    switch (shape)
    {
    case UI_CURSOR_ARROW:
        return SDL_SYSTEM_CURSOR_ARROW;
    case UI_CURSOR_HAND:
        return SDL_SYSTEM_CURSOR_HAND;
    case UI_CURSOR_IBEAM:
        return SDL_SYSTEM_CURSOR_IBEAM;
    case UI_CURSOR_CROSS:
        return SDL_SYSTEM_CURSOR_CROSSHAIR;
    case UI_CURSOR_SIZENWSE:
        return SDL_SYSTEM_CURSOR_SIZENWSE;
    case UI_CURSOR_SIZENESW:
        return SDL_SYSTEM_CURSOR_SIZENESW;
    case UI_CURSOR_SIZEWE:
        return SDL_SYSTEM_CURSOR_SIZEWE;
    case UI_CURSOR_SIZENS:
        return SDL_SYSTEM_CURSOR_SIZENS;
    case UI_CURSOR_SIZEALL:
        return SDL_SYSTEM_CURSOR_SIZEALL;
    case UI_CURSOR_NO:
    case UI_CURSOR_NOLOCKED:
    case UI_CURSOR_TOOLNO:
        return SDL_SYSTEM_CURSOR_NO;
    case UI_CURSOR_WORKING:
        return SDL_SYSTEM_CURSOR_WAITARROW;
    default:
        return -1;
    }
}

} // namespace

// Failure does not throw: the object then lives on without a window, which is why the methods
// below test mWindow. Every way out must put the real callbacks back in mCallbacks, or later
// events would go on reaching the default ones. The building thread is recorded as the main
// thread, which destroySharedContext compares against.
QDWindowSDL::QDWindowSDL(QDWindowCallbacks* callbacks, const std::string& title, const std::string&,
                         std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                         std::uint32_t flags, bool fullscreen, bool, bool enable_vsync, bool, bool,
                         std::uint32_t fsaa_samples)
    : QDWindow(nullptr, fullscreen, flags), mTitle(title), mFSAASamples(fsaa_samples),
      mMainThread(std::this_thread::get_id()), mInput(*this)
{
    // Events during set-up reach nobody.
    mCallbacks = &sDefaultCallbacks;

    // The keyboard is one per process and the new one takes over from the old. Unlike the window,
    // it gets the real callbacks straight away.
    delete gKeyboard;
    gKeyboard = new QDKeyboardSDL();
    gKeyboard->setCallbacks(callbacks);
    gWindowImplementation = this;

    if (!initVideo())
    {
        QD_LOG_WARN("Window") << "Cannot start the video system: " << SDL_GetError();
        mCallbacks = callbacks;
        return;
    }
    // Set only after a successful start, so that the destructor gives back exactly the one SDL
    // video reference taken here.
    mVideoInitialised = true;

    SDL_DisplayMode desktop;
    // The height test prevents a division by zero. A desktop of 1920 by 1080 gives about 1.78,
    // which getNativeAspectRatio uses when nothing more specific is known.
    if (SDL_GetDesktopDisplayMode(0, &desktop) == 0 && desktop.h > 0)
    {
        mOriginalAspectRatio = static_cast<double>(desktop.w) / static_cast<double>(desktop.h);
    }

    if (createContext(x, y, width, height, 32, fullscreen, enable_vsync))
    {
        SDL_RaiseWindow(mWindow);
        // The hook needs the context that createContext has just made current. An unset hook
        // counts as success.
        if (glHooks().initGL && !glHooks().initGL())
        {
            // Window and context go before the message appears, so the box is not left competing
            // with a dead GL window.
            destroyContext();
            OSMessageBox("Vantomere is unable to run because your video card drivers\n"
                         "are out of date or unsupported. Please make sure you have\n"
                         "the latest video card drivers installed.\n"
                         "If you continue to receive this message, contact customer service.",
                         "Error", OS_BOX_OK);
            mCallbacks = callbacks;
            return;
        }
        // Cursors must exist before a shape is chosen, and SDL can create them only once its video
        // system is running.
        initCursors();
        setCursor(UI_CURSOR_ARROW);
        allowLanguageTextInput(nullptr, false);
    }
    mCallbacks = callbacks;
}

// SDL reads both hints while it starts, so they must be set before SDL_InitSubSystem. SDL counts
// the starts of a subsystem: each successful call here needs one SDL_QuitSubSystem, which the
// destructor and getDisplaysResolutionList each supply for their own call.
bool QDWindowSDL::initVideo()
{
    // The application keeps its own signal handling.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (sVideoDriver.empty())
    {
        // Drops a driver set by an earlier call, which would otherwise stay in force for the
        // process.
        SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    }
    else
    {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, sVideoDriver.c_str());
    }
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

QDWindowSDL::~QDWindowSDL()
{
    // The order matters: the context and all windows, including those retired by workers, and the
    // cursors must be gone before the video system that owns them shuts down.
    destroyContext();
    destroyRetiredWindows();
    for (SDL_Cursor*& cursor : mCursors)
    {
        if (cursor)
        {
            SDL_FreeCursor(cursor);
            cursor = nullptr;
        }
    }
    if (mVideoInitialised)
    {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    // A newer window may have taken the global over already, and its entry must survive the end of
    // this one.
    if (gWindowImplementation == this)
    {
        gWindowImplementation = nullptr;
    }
}

// Returns true with the context current and the geometry passed to mInput. On failure both mWindow
// and mContext are null again. The colour depth argument is ignored; the buffer sizes are fixed
// below.
bool QDWindowSDL::createContext(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                std::int32_t, bool fullscreen, bool enable_vsync)
{
    mFullscreen = fullscreen;
    // GL attributes are global in SDL and apply to the next window and context, so values left
    // from an earlier one are cleared first and the new ones set before SDL_CreateWindow.
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);

    Uint32 window_flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE;
    if (gHiDPISupport)
    {
        window_flags |= SDL_WINDOW_ALLOW_HIGHDPI;
    }
    if (fullscreen)
    {
        window_flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    }
    // Zero counts as unset, like a negative value: x = 0 centres the window instead of placing it
    // at the left edge. A width or height of zero or less falls back to 1024 or 768 in the same
    // way.
    const int pos_x = x > 0 ? x : static_cast<int>(SDL_WINDOWPOS_CENTERED);
    const int pos_y = y > 0 ? y : static_cast<int>(SDL_WINDOWPOS_CENTERED);
    const int w = width > 0 ? width : 1024;
    const int h = height > 0 ? height : 768;

    // Tries the requested samples first and then none. With mFSAASamples = 4 the passes use 4 and
    // 0; with 0 the second pass would repeat the first and is skipped. The loop ends once a window
    // with a context exists.
    for (int attempt = 0; attempt < 2 && !mWindow; ++attempt)
    {
        const std::uint32_t samples = attempt == 0 ? mFSAASamples : 0;
        if (attempt == 1 && mFSAASamples == 0)
        {
            break;
        }
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, samples > 0 ? 1 : 0);
        SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, static_cast<int>(samples));
        mWindow = SDL_CreateWindow(mTitle.c_str(), pos_x, pos_y, w, h, window_flags);
        if (mWindow)
        {
            mContext = SDL_GL_CreateContext(mWindow);
            if (!mContext)
            {
                // The sample count is part of the window's pixel format, so the window cannot be
                // reused for the next try. Clearing mWindow is also what lets the loop go on.
                SDL_DestroyWindow(mWindow);
                mWindow = nullptr;
            }
        }
        if (!mWindow)
        {
            QD_LOG_WARN("Window") << "Cannot make a GL window with " << samples
                                  << " samples: " << SDL_GetError();
        }
    }
    if (!mWindow)
    {
        return false;
    }

    if (SDL_GL_MakeCurrent(mWindow, mContext) != 0)
    {
        // The window is destroyed before the box is shown, and the caller sees the same false as
        // for a window that was never made.
        const std::string error = "Can't activate GL rendering context";
        destroyContext();
        OSMessageBox(error, "Error", OS_BOX_OK);
        return false;
    }

    SDL_DisplayMode mode;
    // A negative index means SDL could not tell the display, and the first one is used instead.
    const int display = SDL_GetWindowDisplayIndex(mWindow);
    mRefreshRate = 0;
    if (SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &mode) == 0)
    {
        mRefreshRate = mode.refresh_rate;
    }
    // SDL reports 0 for an unknown refresh rate; 60 keeps mRefreshRate positive for its readers.
    if (mRefreshRate <= 0)
    {
        mRefreshRate = 60;
    }

    // The swap interval applies to the current context, so this has to follow SDL_GL_MakeCurrent.
    toggleVSync(enable_vsync);
    if (sUseMultGL)
    {
        QD_LOG_INFO("GLInit") << "Multi-threaded OpenGL not available.";
    }
    // Needs the finished window: the ID ties mInput to it, and refreshGeometry supplies the size
    // and scale for converting coordinates.
    mInput.setWindowID(SDL_GetWindowID(mWindow));
    refreshGeometry();
    return true;
}

// May be called repeatedly, as from close and then the destructor: once both pointers are null it
// returns at once.
void QDWindowSDL::destroyContext()
{
    if (!mContext && !mWindow)
    {
        return;
    }
    QD_LOG_DEBUG("Window") << "destroyContext: unhooking drawable ";
    if (mContext)
    {
        if (glHooks().shutdownGL)
        {
            // Runs while the context still exists, so that the hook can free its GL objects before
            // the context is deleted.
            glHooks().shutdownGL();
        }
        SDL_GL_MakeCurrent(mWindow, nullptr);
        SDL_GL_DeleteContext(mContext);
        mContext = nullptr;
    }
    if (mWindow)
    {
        // Relative mode is global to SDL and hides and holds the pointer, so it must not outlast
        // the window.
        if (SDL_GetRelativeMouseMode())
        {
            SDL_SetRelativeMouseMode(SDL_FALSE);
        }
        SDL_DestroyWindow(mWindow);
        mWindow = nullptr;
    }
}

// Compares the size in points with the drawable size in pixels. A window 1280 points wide with a
// drawable of 2560 pixels gives a scale of 2; a width of 0 gives 1 instead of a division by zero.
// In fullscreen the pixel size is also kept, for getSize and getNativeAspectRatio.
void QDWindowSDL::refreshGeometry()
{
    if (!mWindow)
    {
        return;
    }
    int points_w = 0;
    int points_h = 0;
    int pixels_w = 0;
    int pixels_h = 0;
    SDL_GetWindowSize(mWindow, &points_w, &points_h);
    SDL_GL_GetDrawableSize(mWindow, &pixels_w, &pixels_h);
    const float scale = points_w > 0 ? static_cast<float>(pixels_w) / static_cast<float>(points_w) : 1.f;
    mInput.setGeometry(pixels_w, pixels_h, scale);
    if (mFullscreen)
    {
        mFullscreenWidth = pixels_w;
        mFullscreenHeight = pixels_h;
    }
}

// Call this on the main thread, since it creates a window and switches the main context. The
// result is never null: after a failure it is a cell without a context, which makeContextCurrent
// ignores. Each cell must be given back through destroySharedContext.
void* QDWindowSDL::createSharedContext()
{
    auto* cell = new SharedContext();
    if (!mWindow || !mContext)
    {
        return cell;
    }
    // Each shared context draws to a hidden window of its own: EGL forbids
    // one surface current on two threads.
    cell->mWindow = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!cell->mWindow)
    {
        QD_LOG_WARN("Window") << "Cannot make a window for a shared GL context: " << SDL_GetError();
        return cell;
    }
    // SDL shares with whichever context is current at creation, so the main one has to be bound
    // first. The share attribute is cleared again right after, to keep later contexts from sharing
    // by accident.
    SDL_GL_MakeCurrent(mWindow, mContext);
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
    cell->mContext = SDL_GL_CreateContext(cell->mWindow);
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    if (!cell->mContext)
    {
        QD_LOG_WARN("Window") << "Cannot make a shared GL context: " << SDL_GetError();
    }
    // Making a context makes it current: the main thread keeps its own.
    SDL_GL_MakeCurrent(mWindow, mContext);
    return cell;
}

// Call this on the worker that will use the context, because a GL context is current per thread. A
// null or empty cell leaves the thread's binding as it is.
void QDWindowSDL::makeContextCurrent(void* context)
{
    auto* cell = static_cast<SharedContext*>(context);
    if (cell && cell->mContext && SDL_GL_MakeCurrent(cell->mWindow, cell->mContext) != 0)
    {
        QD_LOG_WARN("Window") << "Cannot make the shared GL context current: " << SDL_GetError();
    }
}

// Frees the cell, so the pointer is invalid afterwards. The context is unbound from this thread
// first if it is current here; it must not be current on another thread. The hidden window is only
// queued, and goes in the next gatherInput or in the destructor.
void QDWindowSDL::destroySharedContext(void* context)
{
    auto* cell = static_cast<SharedContext*>(context);
    if (!cell)
    {
        return;
    }
    if (cell->mContext)
    {
        if (SDL_GL_GetCurrentContext() == cell->mContext)
        {
            SDL_GL_MakeCurrent(cell->mWindow, nullptr);
        }
        SDL_GL_DeleteContext(cell->mContext);
    }
    if (cell->mWindow)
    {
        // Called on the worker: windows are destroyed on the main thread.
        std::lock_guard<std::mutex> lock(mRetiredMutex);
        mRetiredWindows.push_back(cell->mWindow);
    }
    delete cell;
    // The worker is done with GL: SDL's per-thread records go with it (SDL
    // frees them by itself only for threads it started).
    if (std::this_thread::get_id() != mMainThread)
    {
        SDL_TLSCleanup();
    }
}

// Swaps the list out under the lock and destroys the windows after releasing it, so a worker that
// is retiring a window does not wait for SDL. Must run on the main thread.
void QDWindowSDL::destroyRetiredWindows()
{
    std::vector<SDL_Window*> retired;
    {
        std::lock_guard<std::mutex> lock(mRetiredMutex);
        retired.swap(mRetiredWindows);
    }
    for (SDL_Window* window : retired)
    {
        SDL_DestroyWindow(window);
    }
}

// Acts on the context current on the calling thread. An interval of 1 waits for the display's
// refresh, 0 swaps at once.
void QDWindowSDL::toggleVSync(bool enable_vsync)
{
    if (mContext)
    {
        SDL_GL_SetSwapInterval(enable_vsync ? 1 : 0);
    }
}

void QDWindowSDL::swapBuffers()
{
    if (mWindow)
    {
        SDL_GL_SwapWindow(mWindow);
    }
}

// GL calls go to whichever context is current, so the window's own is bound again in case the
// dialog changed it.
void QDWindowSDL::afterDialog()
{
    if (mWindow && mContext)
    {
        SDL_GL_MakeCurrent(mWindow, mContext);
    }
}

void QDWindowSDL::show()
{
    if (mWindow)
    {
        SDL_ShowWindow(mWindow);
    }
}

void QDWindowSDL::hide()
{
    // Ending the clipping makes applyRecoupling leave relative mouse mode, so a hidden window does
    // not keep hold of the pointer. minimize and close do the same and also show the cursor.
    setMouseClipping(false);
    if (mWindow)
    {
        SDL_HideWindow(mWindow);
    }
}

void QDWindowSDL::minimize()
{
    setMouseClipping(false);
    showCursor();
    if (mWindow)
    {
        SDL_MinimizeWindow(mWindow);
    }
}

void QDWindowSDL::restore()
{
    if (mWindow)
    {
        SDL_RestoreWindow(mWindow);
    }
}

bool QDWindowSDL::maximize()
{
    if (!mWindow)
    {
        return false;
    }
    SDL_MaximizeWindow(mWindow);
    return true;
}

// Destroys window and context but keeps the object, the cursors and SDL video, which last until
// the destructor.
void QDWindowSDL::close()
{
    setMouseClipping(false);
    showCursor();
    destroyContext();
}

bool QDWindowSDL::getVisible() const
{
    return mFullscreen || (mWindow && (SDL_GetWindowFlags(mWindow) & SDL_WINDOW_SHOWN));
}

bool QDWindowSDL::getMinimized() const
{
    return mWindow && (SDL_GetWindowFlags(mWindow) & SDL_WINDOW_MINIMIZED);
}

bool QDWindowSDL::getMaximized() const
{
    return mWindow && (SDL_GetWindowFlags(mWindow) & SDL_WINDOW_MAXIMIZED);
}

bool QDWindowSDL::getPosition(QDCoordScreen* position) const
{
    if (mFullscreen)
    {
        // A fullscreen window covers the desktop, so its origin is taken as the corner without
        // asking SDL.
        position->set(0, 0);
        return true;
    }
    if (mWindow)
    {
        SDL_GetWindowPosition(mWindow, &position->mX, &position->mY);
        return true;
    }
    QD_LOG_ERROR() << "QDWindowSDL::getPosition(): no window and not fullscreen!";
    return false;
}

bool QDWindowSDL::getSize(QDCoordScreen* size) const
{
    if (mFullscreen)
    {
        size->set(mFullscreenWidth, mFullscreenHeight);
        return true;
    }
    if (mWindow)
    {
        SDL_GetWindowSize(mWindow, &size->mX, &size->mY);
        return true;
    }
    QD_LOG_ERROR() << "QDWindowSDL::getSize(): no window and not fullscreen!";
    return false;
}

// Answers in drawable pixels, whereas the screen version above asks SDL for points when windowed.
// At a scale of 2 a window of 800 by 600 points gives 1600 by 1200 here.
bool QDWindowSDL::getSize(QDCoordWindow* size) const
{
    if (mFullscreen)
    {
        size->set(mFullscreenWidth, mFullscreenHeight);
        return true;
    }
    if (mWindow)
    {
        SDL_GL_GetDrawableSize(mWindow, &size->mX, &size->mY);
        return true;
    }
    QD_LOG_ERROR() << "QDWindowSDL::getSize(): no window and not fullscreen!";
    return false;
}

bool QDWindowSDL::setPosition(QDCoordScreen position)
{
    if (mWindow)
    {
        SDL_SetWindowPosition(mWindow, position.mX, position.mY);
    }
    return true;
}

bool QDWindowSDL::setSizeImpl(const QDCoordScreen size)
{
    if (!mWindow)
    {
        return false;
    }
    SDL_SetWindowSize(mWindow, size.mX, size.mY);
    // The scale and size in mInput would otherwise stay stale until the next gatherInput.
    refreshGeometry();
    return true;
}

bool QDWindowSDL::setSizeImpl(const QDCoordWindow size)
{
    if (!mWindow)
    {
        return false;
    }
    // Window space counts drawable pixels, SDL sizes count points.
    const float scale = mInput.getPixelsPerPoint();
    // A request for 1600 by 1200 pixels at a scale of 2 becomes 800 by 600 points. The cast cuts
    // off fractions.
    SDL_SetWindowSize(mWindow, static_cast<int>(static_cast<float>(size.mX) / scale),
                      static_cast<int>(static_cast<float>(size.mY) / scale));
    refreshGeometry();
    return true;
}

void QDWindowSDL::setTitle(const std::string& title)
{
    mTitle = title;
    if (mWindow)
    {
        SDL_SetWindowTitle(mWindow, title.c_str());
    }
}

bool QDWindowSDL::convertCoords(QDCoordWindow from, QDCoordGL* to) const
{
    // Window and GL coordinates are the same numbers in this class, which lets other methods copy
    // one into the other directly.
    to->set(from.mX, from.mY);
    return true;
}

bool QDWindowSDL::convertCoords(QDCoordGL from, QDCoordWindow* to) const
{
    to->set(from.mX, from.mY);
    return true;
}

bool QDWindowSDL::convertCoords(QDCoordScreen from, QDCoordWindow* to) const
{
    if (!mWindow)
    {
        return false;
    }
    int window_x = 0;
    int window_y = 0;
    SDL_GetWindowPosition(mWindow, &window_x, &window_y);
    // SDL counts screen positions in points. For a window at 400, 250 the screen point 500, 300 is
    // the point 100, 50 inside it, which mInput then turns into GL coordinates.
    const QDCoordGL gl = mInput.pointsToGL(from.mX - window_x, from.mY - window_y);
    to->set(gl.mX, gl.mY);
    return true;
}

bool QDWindowSDL::convertCoords(QDCoordWindow from, QDCoordScreen* to) const
{
    if (!mWindow)
    {
        return false;
    }
    int window_x = 0;
    int window_y = 0;
    SDL_GetWindowPosition(mWindow, &window_x, &window_y);
    int x = 0;
    int y = 0;
    // The way back runs in reverse order: first GL coordinates to points within the window, then
    // the window's position is added.
    mInput.glToPoints(QDCoordGL(from.mX, from.mY), &x, &y);
    to->set(x + window_x, y + window_y);
    return true;
}

bool QDWindowSDL::convertCoords(QDCoordScreen from, QDCoordGL* to) const
{
    QDCoordWindow window_coord;
    // Goes through window coordinates. Without a window the first step fails, and the second is
    // not run on an unset value.
    return convertCoords(from, &window_coord) && convertCoords(window_coord, to);
}

bool QDWindowSDL::convertCoords(QDCoordGL from, QDCoordScreen* to) const
{
    QDCoordWindow window_coord;
    return convertCoords(from, &window_coord) && convertCoords(window_coord, to);
}

float QDWindowSDL::getSystemUISize()
{
    return gHiDPISupport ? mInput.getPixelsPerPoint() : 1.f;
}

// Picks the first known ratio: the fullscreen drawable, then mNativeAspectRatio if positive, then
// the desktop ratio measured in the constructor.
float QDWindowSDL::getNativeAspectRatio()
{
    if (mFullscreen && mFullscreenHeight > 0)
    {
        return static_cast<float>(mFullscreenWidth) / static_cast<float>(mFullscreenHeight);
    }
    if (mNativeAspectRatio > 0.f)
    {
        return mNativeAspectRatio;
    }
    return static_cast<float>(mOriginalAspectRatio);
}

// Keeps modes of at least 800 by 600 with 4 bytes per pixel, in the order given and once per size.
// Two modes of 1920 by 1080 that differ in refresh rate yield one entry, while 1024 by 500 is
// dropped for its height.
std::vector<QDWindow::QDWindowResolution>
QDWindowSDL::filterResolutions(const std::vector<DisplayModeInfo>& modes)
{
    std::vector<QDWindowResolution> kept;
    for (const DisplayModeInfo& mode : modes)
    {
        // This limit must not exceed the size of the array that getSupportedResolutions allocates.
        if (kept.size() >= 32)
        {
            break;
        }
        if (mode.mHeight < 600 || mode.mWidth < 800 || mode.mBytesPerPixel != 4)
        {
            continue;
        }
        bool seen = false;
        for (const QDWindowResolution& res : kept)
        {
            seen = seen || (res.mWidth == mode.mWidth && res.mHeight == mode.mHeight);
        }
        if (!seen)
        {
            kept.push_back({mode.mWidth, mode.mHeight});
        }
    }
    return kept;
}

QDWindow::QDWindowResolution* QDWindowSDL::getSupportedResolutions(std::int32_t& num_resolutions)
{
    // The list is built once and then reused, so it does not follow a move to another display. If
    // there is no window or no mode yet, nothing is stored and a later call tries again. The same
    // pointer is returned each time, so callers must not delete it.
    if (!mResolutions && mWindow)
    {
        const int display = SDL_GetWindowDisplayIndex(mWindow);
        const int count = SDL_GetNumDisplayModes(display < 0 ? 0 : display);
        if (count > 0)
        {
            std::vector<DisplayModeInfo> modes;
            for (int i = 0; i < count; ++i)
            {
                SDL_DisplayMode mode;
                if (SDL_GetDisplayMode(display < 0 ? 0 : display, i, &mode) == 0)
                {
                    modes.push_back(
                        {mode.w, mode.h, static_cast<std::int32_t>(SDL_BYTESPERPIXEL(mode.format))});
                }
            }
            const std::vector<QDWindowResolution> kept = filterResolutions(modes);
            // Room for the most that filterResolutions can return; the count tells how many
            // entries are filled.
            mResolutions = new QDWindowResolution[32];
            mResolutionCount = static_cast<std::int32_t>(kept.size());
            for (std::size_t i = 0; i < kept.size(); ++i)
            {
                mResolutions[i] = kept[i];
            }
        }
    }
    num_resolutions = mResolutionCount;
    return mResolutions;
}

// Needs no window: it takes its own SDL video reference and gives it back at the end, which leaves
// a running window's reference alone. Entries read like 1920x1080, for the first ten displays at
// most, and a display that cannot be queried is left out.
std::vector<std::string> QDWindowSDL::getDisplaysResolutionList()
{
    std::vector<std::string> list;
    if (!initVideo())
    {
        QD_LOG_WARN() << "Couldn't get a list of active displays";
        return list;
    }
    const int count = SDL_GetNumVideoDisplays();
    if (count < 1)
    {
        QD_LOG_WARN() << "Couldn't get a list of active displays";
    }
    for (int i = 0; i < count && i < 10; ++i)
    {
        SDL_DisplayMode mode;
        if (SDL_GetDesktopDisplayMode(i, &mode) == 0)
        {
            list.push_back(std::to_string(mode.w) + "x" + std::to_string(mode.h));
        }
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return list;
}

float QDWindowSDL::gammaFromRamp(const std::uint16_t* ramp)
{
    // A ramp of gamma g holds 65535 * (i / 256) ^ (1 / g) at entry i.
    const double value = ramp[128] / 65535.0;
    // At 0 the logarithm is undefined and at 1 it is zero, which would be the divisor. The result
    // 0 tells getGamma that the ramp is unusable.
    if (value <= 0.0 || value >= 1.0)
    {
        return 0.f;
    }
    // Solves the formula above for g at the middle entry. There i / 256 is 0.5, so a value of 0.5
    // gives 1, and a value near 0.73 gives about 2.2.
    return static_cast<float>(std::log(128.0 / 256.0) / std::log(value));
}

float QDWindowSDL::getGamma() const
{
    std::array<std::uint16_t, 256> red{};
    std::array<std::uint16_t, 256> green{};
    std::array<std::uint16_t, 256> blue{};
    if (mWindow && SDL_GetWindowGammaRamp(mWindow, red.data(), green.data(), blue.data()) == 0)
    {
        // One channel is enough, because setGamma writes the same ramp to all three. When the ramp
        // cannot be read or used, 2.2 is reported.
        const float gamma = gammaFromRamp(green.data());
        if (gamma > 0.f)
        {
            return gamma;
        }
    }
    return 2.2f;
}

bool QDWindowSDL::setGamma(const float gamma)
{
    if (!mWindow || gamma <= 0.f)
    {
        return false;
    }
    // The first call saves the ramps found on the window, red at 0, green at 256 and blue at 512.
    // Later calls must not save again, or restoreGamma would bring back a changed ramp. If saving
    // fails the gamma is left alone, as there would be no way back.
    if (!mHaveSavedGamma)
    {
        mHaveSavedGamma = SDL_GetWindowGammaRamp(mWindow, mSavedGamma.data(), mSavedGamma.data() + 256,
                                                 mSavedGamma.data() + 512) == 0;
        if (!mHaveSavedGamma)
        {
            return false;
        }
    }
    std::array<std::uint16_t, 256> ramp{};
    SDL_CalculateGammaRamp(gamma, ramp.data());
    return SDL_SetWindowGammaRamp(mWindow, ramp.data(), ramp.data(), ramp.data()) == 0;
}

bool QDWindowSDL::restoreGamma()
{
    if (mWindow && mHaveSavedGamma)
    {
        SDL_SetWindowGammaRamp(mWindow, mSavedGamma.data(), mSavedGamma.data() + 256,
                               mSavedGamma.data() + 512);
    }
    return true;
}

// Fills mCursors in two passes, system cursors first and images over them. A shape found in
// neither keeps a null entry, which showShape handles. Without a data directory the first pass is
// all there is.
void QDWindowSDL::initCursors()
{
    for (int shape = 0; shape < UI_CURSOR_COUNT; ++shape)
    {
        const int system = systemCursorFor(static_cast<ECursorType>(shape));
        if (system >= 0)
        {
            mCursors[shape] = SDL_CreateSystemCursor(static_cast<SDL_SystemCursor>(system));
        }
    }
    if (!gDirUtilp || gDirUtilp->getAppRODataDir().empty())
    {
        return;
    }
    // The skin's images take the place of the system's stand-ins.
    for (const CursorImage& image : sCursorImages)
    {
        const std::string path = gDirUtilp->add(gDirUtilp->getAppRODataDir(), "cursors_sdl",
                                                std::string(cursorIDToName(image.shape)) + ".bmp");
        SDL_Surface* surface = SDL_LoadBMP(path.c_str());
        if (!surface)
        {
            continue;
        }
        SDL_Cursor* cursor = SDL_CreateColorCursor(surface, image.hot_x, image.hot_y);
        // The cursor has its own copy of the pixels, so the surface can go whether or not the
        // cursor was made.
        SDL_FreeSurface(surface);
        if (cursor)
        {
            // The system cursor is freed only once its replacement exists; a missing or bad image
            // therefore leaves it in place.
            if (mCursors[image.shape])
            {
                SDL_FreeCursor(mCursors[image.shape]);
            }
            mCursors[image.shape] = cursor;
            mCursorFromImage[image.shape] = true;
        }
    }
}

// Falls back to the arrow for a shape out of range or without a cursor. If the arrow is missing
// too, the present cursor stays.
void QDWindowSDL::showShape(ECursorType shape)
{
    SDL_Cursor* cursor = shape >= 0 && shape < UI_CURSOR_COUNT ? mCursors[shape] : nullptr;
    if (!cursor)
    {
        cursor = mCursors[UI_CURSOR_ARROW];
    }
    if (cursor)
    {
        SDL_SetCursor(cursor);
    }
}

void QDWindowSDL::updateCursor()
{
    // A drag keeps the cursor its verdict chose.
    if (mDragCursorOverride != -1)
    {
        // The request is still recorded, so that handleDragNDrop can bring back the latest shape
        // when the drag ends.
        mCursor = mNextCursor;
        return;
    }
    // Only the plain arrow gives way to the busy cursor; a tool's own shape stays. The request
    // itself is overwritten, so the arrow returns when something asks for it again.
    if (mNextCursor == UI_CURSOR_ARROW && mBusyCount > 0)
    {
        mNextCursor = UI_CURSOR_WORKING;
    }
    if (mCursor != mNextCursor)
    {
        switch (mNextCursor)
        {
        case UI_CURSOR_WAIT:
            // Left as the system has it.
            break;
        case UI_CURSOR_ARROWDRAGMULTI:
            // The variant for several items is shown as the one for a single item. mNextCursor is
            // changed too, so that it matches mCursor and the next update does not set the shape
            // again.
            mNextCursor = UI_CURSOR_ARROWDRAG;
            showShape(UI_CURSOR_ARROWDRAG);
            break;
        case UI_CURSOR_ARROWCOPYMULTI:
            mNextCursor = UI_CURSOR_ARROWCOPY;
            showShape(UI_CURSOR_ARROWCOPY);
            break;
        default:
            showShape(mNextCursor);
            break;
        }
        mCursor = mNextCursor;
    }
    else if (mCursorHidden && mHiddenByRequest && SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE)
    {
        SDL_ShowCursor(SDL_DISABLE);
        applyRecoupling();
    }
}

// The pointer may stay detached only while clipping is on and the cursor hidden. Whatever changes
// either flag calls this, and once one of them is false it leaves relative mode and clears the
// anchor.
void QDWindowSDL::applyRecoupling()
{
    if (!(mMouseClipping && mCursorHidden) && mInput.getCursorDetached())
    {
        SDL_SetRelativeMouseMode(SDL_FALSE);
        mInput.setCursorDetached(false, QDCoordGL());
    }
}

void QDWindowSDL::hideCursor()
{
    if (!mCursorHidden)
    {
        mCursorHidden = true;
        mHiddenByRequest = true;
        SDL_ShowCursor(SDL_DISABLE);
    }
    applyRecoupling();
}

void QDWindowSDL::showCursor()
{
    // SDL's own state is checked as well, since the pointer can be hidden without mCursorHidden
    // being set.
    if (mCursorHidden || SDL_ShowCursor(SDL_QUERY) == SDL_DISABLE)
    {
        mCursorHidden = false;
        mHiddenByRequest = false;
        SDL_ShowCursor(SDL_ENABLE);
    }
    applyRecoupling();
}

// hideCursor marks the hiding as requested, and clearing the mark afterwards is what allows
// showCursorFromMouseMove to undo it. A cursor hidden through hideCursor itself ignores mouse
// movement and waits for showCursor.
void QDWindowSDL::hideCursorUntilMouseMove()
{
    if (!mHiddenByRequest)
    {
        hideCursor();
        mHiddenByRequest = false;
    }
}

void QDWindowSDL::showCursorFromMouseMove()
{
    if (!mHiddenByRequest)
    {
        showCursor();
    }
}

// Only records the wish and may end a detachment. The pointer is detached later, in
// setCursorPosition.
void QDWindowSDL::setMouseClipping(bool b)
{
    mMouseClipping = b;
    applyRecoupling();
}

void QDWindowSDL::captureMouse()
{
    if (!mMouseCaptured)
    {
        // The flag follows SDL's answer, so after a failed capture the next call tries again and
        // releaseMouse has nothing to undo.
        mMouseCaptured = SDL_CaptureMouse(SDL_TRUE) == 0;
    }
}

void QDWindowSDL::releaseMouse()
{
    if (mMouseCaptured)
    {
        SDL_CaptureMouse(SDL_FALSE);
        mMouseCaptured = false;
    }
}

// Warps the pointer and reports the new place to the callbacks at once, without waiting for an SDL
// event. With clipping on and the cursor hidden it also detaches the pointer: relative mode then
// delivers endless motion, counted from the given position.
bool QDWindowSDL::setCursorPosition(QDCoordWindow position)
{
    if (!mWindow)
    {
        return false;
    }
    const QDCoordGL gl(position.mX, position.mY);
    int x = 0;
    int y = 0;
    mInput.glToPoints(gl, &x, &y);
    SDL_WarpMouseInWindow(mWindow, x, y);
    if (mMouseClipping && mCursorHidden)
    {
        if (!mInput.getCursorDetached())
        {
            SDL_SetRelativeMouseMode(SDL_TRUE);
            // The warp's own motion is not the user's.
            mInput.skipNextDelta();
        }
        // Runs on every warp, not just the first, so that the anchor moves to the newest position.
        mInput.setCursorDetached(true, gl);
    }
    else
    {
        applyRecoupling();
    }
    if (mCallbacks)
    {
        mCallbacks->handleMouseMove(this, gl, MASK_NONE);
    }
    return true;
}

bool QDWindowSDL::getCursorPosition(QDCoordWindow* position)
{
    if (!mWindow)
    {
        return false;
    }
    // Read from the display server rather than the event stream, so that a
    // warp shows at once; without a global position the last event's stands.
    int x = 0;
    int y = 0;
    int window_x = 0;
    int window_y = 0;
    // The window check above also ensures that SDL has a driver name to compare. On x11 the global
    // position is taken and the window's subtracted below; elsewhere the position is already
    // relative to the window and the offset stays 0.
    if (std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0)
    {
        SDL_GetGlobalMouseState(&x, &y);
        SDL_GetWindowPosition(mWindow, &window_x, &window_y);
    }
    else
    {
        SDL_GetMouseState(&x, &y);
    }
    QDCoordGL gl = mInput.pointsToGL(x - window_x, y - window_y);
    if (mInput.getCursorDetached())
    {
        // The cursor stays where it was warped; motion piles up as deltas.
        gl = mInput.getCursorAnchor();
        gl.mX += mInput.getCursorDelta().mX;
        gl.mY += mInput.getCursorDelta().mY;
    }
    position->set(gl.mX, gl.mY);
    return true;
}

bool QDWindowSDL::isClipboardTextAvailable()
{
    return SDL_HasClipboardText() == SDL_TRUE;
}

// Returns false if nothing is left after sanitizedWide, and dst is then empty rather than
// unchanged. The text belongs to the caller and must be released with SDL_free.
bool QDWindowSDL::pasteTextFromClipboard(QDWString& dst)
{
    char* text = SDL_GetClipboardText();
    dst = QDWindowSDLInput::sanitizedWide(text);
    SDL_free(text);
    return !dst.empty();
}

bool QDWindowSDL::copyTextToClipboard(const QDWString& src)
{
    return SDL_SetClipboardText(wstring_to_utf8str(src).c_str()) == 0;
}

// The primary selection is the one X11 and Wayland fill when text is marked and paste with the
// middle button. It is separate from the clipboard, so copying to one leaves the other alone.
bool QDWindowSDL::isPrimaryTextAvailable()
{
    return SDL_HasPrimarySelectionText() == SDL_TRUE;
}

bool QDWindowSDL::pasteTextFromPrimary(QDWString& dst)
{
    char* text = SDL_GetPrimarySelectionText();
    dst = QDWindowSDLInput::sanitizedWide(text);
    SDL_free(text);
    return !dst.empty();
}

bool QDWindowSDL::copyTextToPrimary(const QDWString& src)
{
    return SDL_SetPrimarySelectionText(wstring_to_utf8str(src).c_str()) == 0;
}

// The duration is ignored; SDL decides how long a brief flash lasts.
void QDWindowSDL::flashIcon(float)
{
    if (mWindow)
    {
        SDL_FlashWindow(mWindow, SDL_FLASH_BRIEFLY);
    }
}

void QDWindowSDL::gatherInput()
{
    // Retired windows go first, on the thread allowed to destroy them. The geometry is refreshed
    // before the events, so that their positions are converted with the current size and scale.
    destroyRetiredWindows();
    refreshGeometry();
    SDL_PumpEvents();
    SDL_Event event;
    while (SDL_PollEvent(&event))
    {
        mInput.handleEvent(event);
        // SDL hands over ownership of the string in these two events. It is freed right after
        // handling, so handleEvent must copy whatever it wants to keep.
        if (event.type == SDL_DROPFILE || event.type == SDL_DROPTEXT)
        {
            SDL_free(event.drop.file);
        }
    }
    // Comes last, so that shapes requested by the event handlers show in the same pass.
    updateCursor();
}

void QDWindowSDL::bringToFront()
{
    if (mWindow)
    {
        SDL_RaiseWindow(mWindow);
    }
}

void QDWindowSDL::allowLanguageTextInput(QDPreeditor* preeditor, bool allow)
{
    mInput.allowLanguageTextInput(preeditor, allow);
}

void QDWindowSDL::setLanguageTextInput(const QDCoordGL& position)
{
    // The input method puts its candidate window at this point.
    SDL_Rect rect{0, 0, 0, 0};
    mInput.glToPoints(position, &rect.x, &rect.y);
    SDL_SetTextInputRect(&rect);
}

void QDWindowSDL::interruptLanguageTextInput()
{
    mInput.interruptLanguageTextInput();
}

void QDWindowSDL::inputDragNDrop(const std::string& url, QDWindowCallbacks::DragNDropAction action)
{
    handleDragNDrop(url, action);
}

// Asks the callbacks what a drag over the present cursor position may do and shows the answer as a
// cursor. While mDragCursorOverride is not -1, updateCursor leaves that cursor alone. An empty URL
// changes nothing.
void QDWindowSDL::handleDragNDrop(const std::string& url, QDWindowCallbacks::DragNDropAction action)
{
    const MASK mask = gKeyboard ? gKeyboard->currentMask(false) : MASK_NONE;
    QDCoordWindow window_pos;
    getCursorPosition(&window_pos);
    QDCoordGL gl_pos;
    convertCoords(window_pos, &gl_pos);
    if (url.empty() || !mCallbacks)
    {
        return;
    }
    const QDWindowCallbacks::DropVerdict verdict =
        mCallbacks->handleDragNDrop(this, gl_pos, mask, action, url);
    if (verdict == QDWindowCallbacks::DROP_NONE && action == QDWindowCallbacks::DRAG_TRACK)
    {
        mDragCursorOverride = UI_CURSOR_ARROW;
        showShape(UI_CURSOR_ARROW);
    }
    else if (verdict == QDWindowCallbacks::DROP_CONSUMED)
    {
        mDragCursorOverride = UI_CURSOR_NO;
        showShape(UI_CURSOR_NO);
    }
    else if (verdict == QDWindowCallbacks::DROP_COPY)
    {
        mDragCursorOverride = UI_CURSOR_ARROWCOPY;
        showShape(UI_CURSOR_ARROWCOPY);
    }
    else
    {
        // Forces the next update to show the shape asked for last.
        mDragCursorOverride = -1;
        // updateCursor kept mCursor up to date during the drag. UI_CURSOR_COUNT is no real shape,
        // so it differs from the shape asked for and the next update has to set it.
        const ECursorType wanted = mCursor;
        mCursor = UI_CURSOR_COUNT;
        setCursor(wanted);
    }
}

bool QDWindowSDL::isURLAllowed(const std::string& url)
{
    for (std::size_t i = 0; i < sURLProtocolWhitelistCount; ++i)
    {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. It respects case: a URL starting with HTTP: in capitals is refused.
        if (url.rfind(sURLProtocolWhitelist[i], 0) == 0)
        {
            return true;
        }
    }
    return false;
}

void QDWindowSDL::spawnWebBrowser(const std::string& escaped_url, bool)
{
    openURL(escaped_url);
}

// Passes the URL on only after the protocol and character checks. It travels as a single argument
// of its own, so no shell interprets it.
void QDWindowSDL::openURL(const std::string& escaped_url)
{
    if (!isURLAllowed(escaped_url))
    {
        QD_LOG_WARN() << "spawn_web_browser called for url with protocol not on whitelist: " << escaped_url;
        return;
    }
    QD_LOG_INFO() << "Opening URL " << escaped_url;
    // A URL never holds white space or control characters.
    for (unsigned char c : escaped_url)
    {
        if (c <= 0x20 || c == 0x7F)
        {
            QD_LOG_INFO() << "Error: couldn't create URL.";
            return;
        }
    }
    if (!browserLauncher() || !browserLauncher()({"xdg-open", escaped_url}))
    {
        QD_LOG_INFO() << "Error " << errno << " on open.";
    }
}

// Set the hooks before building a window, as the constructor calls initGL. shutdownGL is looked up
// when the context is destroyed.
void QDWindowSDL::setGLHooks(GLHooks hooks)
{
    glHooks() = std::move(hooks);
}

void QDWindowSDL::setBrowserLauncher(Launcher launcher)
{
    // An empty launcher restores the default, so the stored one stays callable.
    browserLauncher() = launcher ? std::move(launcher) : Launcher(spawnProgram);
}

// Button 0 is the affirmative one. Any other value, including the -1 of a box that was closed or
// could not be shown, counts as Cancel or No, so a question is never agreed to by accident. Boxes
// with a single button have one answer.
std::int32_t qdMessageBoxAnswer(std::uint32_t type, std::int32_t button)
{
    switch (type)
    {
    case OS_BOX_OK_CANCEL:
        return button == 0 ? OS_BUTTON_OKAY : OS_BUTTON_CANCEL;
    case OS_BOX_YES_NO:
        return button == 0 ? OS_BUTTON_YES : OS_BUTTON_NO;
    default:
        return OS_BUTTON_FIRST;
    }
}

std::int32_t OSMessageBoxSDL(const std::string& text, const std::string& caption, std::uint32_t type)
{
    // The ids must agree with qdMessageBoxAnswer: 0 for the first button, 1 for the second. Return
    // presses the first and Escape the second.
    SDL_MessageBoxButtonData buttons[2] = {};
    int count = 1;
    buttons[0].buttonid = 0;
    buttons[0].flags = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    buttons[0].text = "Okay";
    if (type == OS_BOX_OK_CANCEL || type == OS_BOX_YES_NO)
    {
        count = 2;
        buttons[0].text = type == OS_BOX_YES_NO ? "Yes" : "Okay";
        buttons[1].buttonid = 1;
        buttons[1].flags = SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        buttons[1].text = type == OS_BOX_YES_NO ? "No" : "Cancel";
    }
    else
    {
        // With a single button, Escape presses it just as Return does.
        buttons[0].flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    }
    SDL_MessageBoxData data = {};
    data.flags = SDL_MESSAGEBOX_INFORMATION;
    data.window = gWindowImplementation ? static_cast<SDL_Window*>(gWindowImplementation->getPlatformWindow())
                                        : nullptr;
    // The alert's title is the caption and its body the message.
    data.title = caption.c_str();
    data.message = text.c_str();
    data.numbuttons = count;
    data.buttons = buttons;
    // Stays -1 when the box is closed without a button.
    int pressed = -1;
    if (SDL_ShowMessageBox(&data, &pressed) != 0)
    {
        QD_LOG_WARN() << "Cannot show the message box \"" << caption << "\": " << text;
        pressed = -1;
    }
    return qdMessageBoxAnswer(type, pressed);
}
