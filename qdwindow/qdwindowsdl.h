#ifndef QD_QDWINDOWSDL_H
#define QD_QDWINDOWSDL_H

#include "qdwindow.h"
#include "qdwindowsdlinput.h"

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct SDL_Cursor;
struct SDL_Window;

// The window on Linux: an SDL2 window with an OpenGL context.
//
// GL context. The context is a compatibility-profile context (no profile is
// asked for a core context) with double buffering, 24-bit colour, 8-bit
// alpha, 24-bit depth and 8-bit stencil, plus multisampling when samples are
// asked for (retried without them when the system refuses). It is current on
// the main thread from construction until close(). Shared contexts for worker
// threads come from createSharedContext(): each has a hidden 1 x 1 window
// of its own to be current with, since EGL lets a surface be current on one
// thread only. The worker destroys its context when it is done with GL
// (which also frees SDL's records of that thread); the hidden window goes on
// the main thread at the next gatherInput().
//
// Video driver. SDL picks the driver ("x11" or "wayland" on a desktop) unless
// sVideoDriver names one before the window is made. With "offscreen" there is
// no display at all: SDL makes its GL context through EGL (Mesa's llvmpipe),
// which gives drawing tests and headless GL runs a real context without an X
// server; that driver has no cursors and no gamma, and its clipboard stays
// inside the process. The window tests also run under Xvfb with "x11".
//
// GL set-up. This library sits below the GL layer and cannot call it, so the
// GL layer registers what the window runs once its context is current
// (initGL; a false result makes the window invalid after the driver message
// box) and what it runs before the context goes (shutdownGL). GL entry points
// come from Mesa through GLVND's libGL/libOpenGL, or SDL_GL_GetProcAddress.
//
// Events. gatherInput() pumps SDL's queue; QDWindowSDLInput turns each event
// into keyboard and callback calls. SDL reports no drag-over: dropped files
// and text arrive as a drop only.
class QDWindowSDL : public QDWindow, private QDWindowSDLInput::Host
{
public:
    struct GLHooks
    {
        std::function<bool()> initGL;
        std::function<void()> shutdownGL;
    };

    // Launches a program with its argument list (no shell); true when it started.
    using Launcher = std::function<bool(const std::vector<std::string>& argv)>;

    struct DisplayModeInfo
    {
        std::int32_t mWidth;
        std::int32_t mHeight;
        std::int32_t mBytesPerPixel;
    };

    QDWindowSDL(QDWindowCallbacks* callbacks, const std::string& title, const std::string& name,
                std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, std::uint32_t flags,
                bool fullscreen, bool clear_background, bool enable_vsync, bool use_gl,
                bool ignore_pixel_depth, std::uint32_t fsaa_samples);
    ~QDWindowSDL() override;

    void show() override;
    void hide() override;
    void close() override;
    bool getVisible() const override;
    bool getMinimized() const override;
    bool getMaximized() const override;
    bool maximize() override;
    void minimize() override;
    void restore() override;
    bool getPosition(QDCoordScreen* position) const override;
    bool getSize(QDCoordScreen* size) const override;
    bool getSize(QDCoordWindow* size) const override;
    bool setPosition(QDCoordScreen position) override;
    bool setSizeImpl(const QDCoordScreen size) override;
    bool setSizeImpl(const QDCoordWindow size) override;
    bool switchContext(bool, const QDCoordScreen&, bool, const QDCoordScreen* const) override
    {
        return false;
    }
    void* createSharedContext() override;
    void makeContextCurrent(void* context) override;
    void destroySharedContext(void* context) override;
    void toggleVSync(bool enable_vsync) override;
    bool setCursorPosition(QDCoordWindow position) override;
    bool getCursorPosition(QDCoordWindow* position) override;
    void showCursor() override;
    void hideCursor() override;
    bool isCursorHidden() override { return mCursorHidden; }
    void showCursorFromMouseMove() override;
    void hideCursorUntilMouseMove() override;
    void setTitle(const std::string& title) override;
    void updateCursor() override;
    void captureMouse() override;
    void releaseMouse() override;
    void setMouseClipping(bool b) override;
    bool isClipboardTextAvailable() override;
    bool pasteTextFromClipboard(QDWString& dst) override;
    bool copyTextToClipboard(const QDWString& src) override;
    bool isPrimaryTextAvailable() override;
    bool pasteTextFromPrimary(QDWString& dst) override;
    bool copyTextToPrimary(const QDWString& src) override;
    void flashIcon(float seconds) override;
    float getGamma() const override;
    bool setGamma(const float gamma) override;
    void setFSAASamples(const std::uint32_t fsaa_samples) override { mFSAASamples = fsaa_samples; }
    std::uint32_t getFSAASamples() const override { return mFSAASamples; }
    bool restoreGamma() override;
    void gatherInput() override;
    void delayInputProcessing() override {}
    void swapBuffers() override;
    void bringToFront() override;
    void afterDialog() override;
    bool convertCoords(QDCoordScreen from, QDCoordWindow* to) const override;
    bool convertCoords(QDCoordWindow from, QDCoordScreen* to) const override;
    bool convertCoords(QDCoordWindow from, QDCoordGL* to) const override;
    bool convertCoords(QDCoordGL from, QDCoordWindow* to) const override;
    bool convertCoords(QDCoordScreen from, QDCoordGL* to) const override;
    bool convertCoords(QDCoordGL from, QDCoordScreen* to) const override;
    QDWindowResolution* getSupportedResolutions(std::int32_t& num_resolutions) override;
    float getNativeAspectRatio() override;
    float getPixelAspectRatio() override { return 1.f; }
    void setNativeAspectRatio(float aspect) override { mNativeAspectRatio = aspect; }
    void* getPlatformWindow() override { return mWindow; }
    void allowLanguageTextInput(QDPreeditor* preeditor, bool allow) override;
    void setLanguageTextInput(const QDCoordGL& position) override;
    void interruptLanguageTextInput() override;
    void spawnWebBrowser(const std::string& escaped_url, bool async) override;
    QDSD getNativeKeyData() override { return mInput.getNativeKeyData(); }
    float getSystemUISize() override;
    bool isValid() override { return mWindow != nullptr; }

    // Hands a URL dragged onto the window to the callbacks and picks the
    // cursor the verdict asks for.
    void handleDragNDrop(const std::string& url, QDWindowCallbacks::DragNDropAction action);

    void* getGLContext() const { return mContext; }
    QDWindowSDLInput& getInput() { return mInput; }
    std::int32_t getDragCursorOverride() const { return mDragCursorOverride; }
    // True when the shape's cursor was made from the skin's image
    // ("cursors_sdl/<image name>.bmp" in the read-only data folder).
    bool hasCursorImage(ECursorType shape) const
    {
        return shape >= 0 && shape < UI_CURSOR_COUNT && mCursorFromImage[shape];
    }

    static std::vector<std::string> getDisplaysResolutionList();

    // The modes worth offering: at least 800 x 600, four bytes per pixel,
    // each size once, at most 32, in the order given.
    static std::vector<QDWindowResolution> filterResolutions(const std::vector<DisplayModeInfo>& modes);
    // True when the URL begins with one of the schemes the browser may open.
    static bool isURLAllowed(const std::string& url);
    // The gamma a ramp of 256 entries stands for; 0 when it tells none.
    static float gammaFromRamp(const std::uint16_t* ramp);

    // Opens a URL of an allowed scheme with the desktop's handler, started
    // without a shell.
    static void openURL(const std::string& escaped_url);

    static void setGLHooks(GLHooks hooks);
    static void setBrowserLauncher(Launcher launcher);

    // The SDL video driver to use; empty lets SDL choose.
    static std::string sVideoDriver;
    // Asks for a multi-threaded GL engine; SDL offers none, which is logged.
    static bool sUseMultGL;
    // The schemes a browser may be asked to open.
    static const char* const sURLProtocolWhitelist[];
    static const std::size_t sURLProtocolWhitelistCount;

private:
    // Starts SDL's video with the chosen driver; true on success.
    static bool initVideo();
    bool createContext(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                       std::int32_t bits, bool fullscreen, bool enable_vsync);
    void destroyContext();
    void initCursors();
    void showShape(ECursorType shape);
    void applyRecoupling();
    void refreshGeometry();
    void destroyRetiredWindows();

    struct SharedContext
    {
        SDL_Window* mWindow = nullptr;
        void* mContext = nullptr;
    };

    QDWindow* inputWindow() override { return this; }
    void inputDragNDrop(const std::string& url, QDWindowCallbacks::DragNDropAction action) override;

    SDL_Window* mWindow = nullptr;
    void* mContext = nullptr;
    bool mVideoInitialised = false;
    std::string mTitle;
    double mOriginalAspectRatio = 1.0;
    float mNativeAspectRatio = 0.f;
    std::uint32_t mFSAASamples;
    std::thread::id mMainThread;
    std::int32_t mDragCursorOverride = -1;
    bool mMouseCaptured = false;
    bool mHaveSavedGamma = false;
    std::array<std::uint16_t, 256 * 3> mSavedGamma{};
    std::array<SDL_Cursor*, UI_CURSOR_COUNT> mCursors{};
    std::array<bool, UI_CURSOR_COUNT> mCursorFromImage{};
    // Windows of shared contexts destroyed on other threads.
    std::mutex mRetiredMutex;
    std::vector<SDL_Window*> mRetiredWindows;
    QDWindowSDLInput mInput;
};

// The window made last, for the message box's parent; null when none lives.
extern QDWindowSDL* gWindowImplementation;
// Set from "RenderHiDPI" before the window is made: a full-resolution
// drawable, with sizes and mouse positions in drawable pixels.
extern bool gHiDPISupport;

// The SDL message box under OSMessageBox.
std::int32_t OSMessageBoxSDL(const std::string& text, const std::string& caption, std::uint32_t type);
// The answer of OSMessageBox for the index of the button pressed (-1: the box
// was closed or could not be shown, which counts as the negative answer).
std::int32_t qdMessageBoxAnswer(std::uint32_t type, std::int32_t button);

#endif
