#ifndef QD_QDWINDOW_H
#define QD_QDWINDOW_H

#include "qdcoord.h"
#include "qdcursortype.h"
#include "qdinstancetracker.h"
#include "qdkeyboard.h"
#include "qdsd.h"
#include "qdstring.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

class QDPreeditor;
class QDWindowCallbacks;

// The application's one platform window with its GL drawable. Events reach the
// application through its callbacks. Two implementations: QDWindowHeadless
// (no display, for tests and headless runs) and QDWindowSDL (SDL2 with an
// OpenGL compatibility-profile context).
class QDWindow : public QDInstanceTracker<QDWindow>
{
public:
    struct QDWindowResolution
    {
        std::int32_t mWidth = 0;
        std::int32_t mHeight = 0;
    };

    enum ESwapMethod
    {
        SWAP_METHOD_UNDEFINED = 0,
        SWAP_METHOD_EXCHANGE,
        SWAP_METHOD_COPY
    };

    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void close() = 0;
    virtual bool getVisible() const = 0;
    virtual bool getMinimized() const = 0;
    virtual bool getMaximized() const = 0;
    virtual bool maximize() = 0;
    virtual void minimize() = 0;
    virtual void restore() = 0;
    virtual bool getPosition(QDCoordScreen* position) const = 0;
    virtual bool getSize(QDCoordScreen* size) const = 0;
    virtual bool getSize(QDCoordWindow* size) const = 0;
    virtual bool setPosition(QDCoordScreen position) = 0;
    // Raises each dimension to its minimum unless the window is maximized.
    bool setSize(QDCoordWindow size);
    virtual void setMinSize(std::uint32_t min_width, std::uint32_t min_height,
                            bool enforce_immediately = true);
    virtual bool switchContext(bool fullscreen, const QDCoordScreen& size, bool enable_vsync,
                               const QDCoordScreen* const posp = nullptr) = 0;
    // A GL context sharing objects with the window's context, for a worker
    // thread: create it on the main thread, make it current on the worker,
    // destroy it from the worker when done. Null without GL.
    virtual void* createSharedContext() = 0;
    virtual void makeContextCurrent(void* context) = 0;
    virtual void destroySharedContext(void* context) = 0;
    virtual void toggleVSync(bool enable_vsync) = 0;
    virtual bool setCursorPosition(QDCoordWindow position) = 0;
    virtual bool getCursorPosition(QDCoordWindow* position) = 0;
    virtual void showCursor() = 0;
    virtual void hideCursor() = 0;
    virtual bool isCursorHidden() = 0;
    virtual void showCursorFromMouseMove() = 0;
    virtual void hideCursorUntilMouseMove() = 0;

    virtual void setTitle(const std::string&) {}

    virtual void incBusyCount();
    virtual void decBusyCount();
    virtual void resetBusyCount() { mBusyCount = 0; }
    virtual std::int32_t getBusyCount() const { return mBusyCount; }

    virtual void setCursor(ECursorType cursor) { mNextCursor = cursor; }
    virtual ECursorType getCursor() const { return mCursor; }
    virtual ECursorType getNextCursor() const { return mNextCursor; }
    // Shows the shape asked for last; run once per frame.
    virtual void updateCursor() = 0;

    virtual void captureMouse() = 0;
    virtual void releaseMouse() = 0;
    virtual void setMouseClipping(bool b) = 0;

    virtual bool isClipboardTextAvailable() = 0;
    virtual bool pasteTextFromClipboard(QDWString& dst) = 0;
    virtual bool copyTextToClipboard(const QDWString& src) = 0;

    virtual bool isPrimaryTextAvailable() { return false; }
    virtual bool pasteTextFromPrimary(QDWString&) { return false; }
    virtual bool copyTextToPrimary(const QDWString&) { return false; }

    virtual void flashIcon(float seconds) = 0;
    virtual float getGamma() const = 0;
    virtual bool setGamma(const float gamma) = 0;
    virtual void setFSAASamples(const std::uint32_t fsaa_samples) = 0;
    virtual std::uint32_t getFSAASamples() const = 0;
    virtual bool restoreGamma() = 0;
    virtual std::int32_t getSwapMethod() { return mSwapMethod; }
    virtual void processMiscNativeEvents() {}
    // Delivers the pending platform events to the callbacks and keyboard.
    virtual void gatherInput() = 0;
    virtual void delayInputProcessing() = 0;
    virtual void swapBuffers() = 0;
    virtual void bringToFront() = 0;
    virtual void focusClient() {}
    virtual void setOldResize(bool) {}

    virtual bool convertCoords(QDCoordScreen from, QDCoordWindow* to) const = 0;
    virtual bool convertCoords(QDCoordWindow from, QDCoordScreen* to) const = 0;
    virtual bool convertCoords(QDCoordWindow from, QDCoordGL* to) const = 0;
    virtual bool convertCoords(QDCoordGL from, QDCoordWindow* to) const = 0;
    virtual bool convertCoords(QDCoordScreen from, QDCoordGL* to) const = 0;
    virtual bool convertCoords(QDCoordGL from, QDCoordScreen* to) const = 0;

    // The display modes worth offering, built once; null when there are none.
    virtual QDWindowResolution* getSupportedResolutions(std::int32_t& num_resolutions) = 0;
    virtual float getNativeAspectRatio() = 0;
    virtual float getPixelAspectRatio() = 0;
    virtual void setNativeAspectRatio(float aspect) = 0;

    virtual void beforeDialog() {}
    virtual void afterDialog() {}
    virtual bool dialogColorPicker(float*, float*, float*) { return false; }

    virtual void* getPlatformWindow() = 0;
    virtual void* getMediaWindow() { return getPlatformWindow(); }

    virtual void allowLanguageTextInput(QDPreeditor*, bool) {}
    virtual void setLanguageTextInput(const QDCoordGL&) {}
    virtual void updateLanguageTextInputArea() {}
    virtual void interruptLanguageTextInput() {}
    virtual void spawnWebBrowser(const std::string&, bool) {}
    virtual QDSD getNativeKeyData() { return QDSD::emptyMap(); }
    virtual float getSystemUISize() { return 1.f; }

    virtual void* getDirectInput8() { return nullptr; }
    virtual bool getInputDevices(std::uint32_t, void*, void*) { return false; }
    virtual std::int32_t getRefreshRate() { return mRefreshRate; }

    virtual bool isValid() { return true; }
    virtual bool canDelete() { return true; }

    virtual bool setSizeImpl(const QDCoordScreen size) = 0;
    virtual bool setSizeImpl(const QDCoordWindow size) = 0;

    // Font files for glyphs the configured fonts lack; none on this platform.
    static std::vector<std::string> getDynamicFallbackFontList();
    // "WIDTHxHEIGHT" of every active display, in the system's order.
    static std::vector<std::string> getDisplaysResolutionList();

    QDWindowCallbacks* getCallbacks() const { return mCallbacks; }

    ~QDWindow() override;

protected:
    QDWindow(QDWindowCallbacks* callbacks, bool fullscreen, std::uint32_t flags);

    // Events that arrive before a window has installed its real callbacks
    // reach this object, which does nothing with them.
    static QDWindowCallbacks sDefaultCallbacks;

    QDWindowCallbacks* mCallbacks;
    bool mFullscreen;
    std::int32_t mFullscreenWidth = 0;
    std::int32_t mFullscreenHeight = 0;
    QDWindowResolution* mResolutions = nullptr;
    std::int32_t mResolutionCount = 0;
    ECursorType mCursor = UI_CURSOR_ARROW;
    ECursorType mNextCursor = UI_CURSOR_ARROW;
    bool mCursorHidden = false;
    std::int32_t mBusyCount = 0;
    bool mMouseClipping = false;
    std::int32_t mSwapMethod = SWAP_METHOD_UNDEFINED;
    bool mHiddenByRequest = false;
    std::uint32_t mFlags;
    std::int32_t mMinWidth = 0;
    std::int32_t mMinHeight = 0;
    std::int32_t mRefreshRate = 0;

    friend class QDWindowManager;
};

// Creates and destroys the window and keeps the set of live windows.
class QDWindowManager
{
public:
    // With use_gl the SDL window, otherwise a headless one. Null, with a
    // warning, when the window could not be made.
    static QDWindow* createWindow(QDWindowCallbacks* callbacks, const std::string& title,
                                  const std::string& name, std::int32_t x, std::int32_t y, std::int32_t width,
                                  std::int32_t height, std::uint32_t flags = 0, bool fullscreen = false,
                                  bool clear_background = false, bool enable_vsync = false,
                                  bool use_gl = true, bool ignore_pixel_depth = false,
                                  std::uint32_t fsaa_samples = 0);
    // Fatal for a pointer that is not a live window of ours.
    static bool destroyWindow(QDWindow* window);
    static bool isWindowValid(QDWindow* window);

private:
    static std::set<QDWindow*> sWindowList;
};

// The start-up picture shown before the window exists. At most one lives, in
// gSplashScreenp.
class QDSplashScreen
{
public:
    virtual ~QDSplashScreen() = default;

    static void show();
    static void update(const std::string& string);
    static void hide();
    static bool isVisible();

    // Makes the platform splash screen; tests give their own.
    using Factory = std::function<QDSplashScreen*()>;
    static void setFactory(Factory factory);

protected:
    virtual void showImpl() = 0;
    virtual void updateImpl(const std::string& string) = 0;
    virtual void hideImpl() = 0;

private:
    static QDSplashScreen* create();
    static Factory sFactory;
};

extern QDSplashScreen* gSplashScreenp;

constexpr std::uint32_t OS_BOX_OK = 0;
constexpr std::uint32_t OS_BOX_OK_CANCEL = 1;
constexpr std::uint32_t OS_BOX_YES_NO = 2;
constexpr std::int32_t OS_BUTTON_YES = 0;
constexpr std::int32_t OS_BUTTON_NO = 1;
constexpr std::int32_t OS_BUTTON_CANCEL = 2;
constexpr std::int32_t OS_BUTTON_OKAY = 3;
// The answer of a one-button box.
constexpr std::int32_t OS_BUTTON_FIRST = 1000;

// A modal message box; hides the splash screen while it is up. Returns one
// of the answers above.
std::int32_t OSMessageBox(const std::string& text, const std::string& caption, std::uint32_t type);

// The platform box underneath OSMessageBox; tests replace it.
using QDOSMessageBoxFunction =
    std::function<std::int32_t(const std::string& text, const std::string& caption, std::uint32_t type)>;
void qdSetOSMessageBoxFunction(QDOSMessageBoxFunction function);

#endif
